// The heating data file as a review reads it back (CompReview).
#include "server/engines/heating/modHeatingIo.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using modHeatingIo::CompReview;
using modHeatingIo::HtgReviewData;

// WriteFile puts this line both before and after the rows, so a case supplies only the rows.
const QByteArray kDashes(25, '-');

// The open is checked with EXPECT because a fatal assertion needs a void function. The file closes
// as f goes out of scope, so the bytes are written out before CompReview opens the path.
QString WriteFile(const QTemporaryDir& dir, const QByteArray& rows) {
    const QString path = dir.filePath("dev_HtgChar.txt");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Heating characterization\r\n" + kDashes + "\r\n" + rows + kDashes + "\r\n");
    return path;
}

TEST(CompReview, ReadsTheRowsInOrder) {
    QTemporaryDir dir;
    HtgReviewData rec = HtgReviewData::Empty();
    QString err;
    ASSERT_TRUE(CompReview(WriteFile(dir, "1|0.001|0.5\r\n2|0.01|1.5\r\n3|0.1|2.25\r\n"), rec, err)) << err.toStdString();
    ASSERT_EQ(rec.Rows.size(), 3u);
    EXPECT_EQ(rec.FirstRow, 1);
    EXPECT_EQ(rec.LastRow, 3);
    EXPECT_FLOAT_EQ(rec.MaxZ, 2.25f);
    // ZTime counts from 0 while FirstRow and LastRow count from 1, so element 1 is the time of row
    // 2.
    EXPECT_DOUBLE_EQ(rec.ZTime[1], 0.01);
}

// 65538 is 65536 + 2, so cut to 16 bits it would pass for the row after row 1. A first row of 2
// fits an integer and is refused with the other error.
TEST(CompReview, RowNumbersBeyondAnIntegerAreCorrupt) {
    // 65537 once wrapped round to row 1 and was taken as the first row.
    struct Case {
        const char* rows;
        const char* error;
    } cases[] = {
        {"65537|0.001|0.5\r\n", "Error in CompReview: Corrupt HC data file"},
        {"1|0.001|0.5\r\n65538|0.01|1.5\r\n", "Error in CompReview: Corrupt HC data file"},
        {"1e300|0.001|0.5\r\n", "Error in CompReview: Corrupt HC data file"},
        {"2|0.001|0.5\r\n", "Error in CompReview: Subscript out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        QTemporaryDir dir;
        HtgReviewData rec = HtgReviewData::Empty();
        QString err;
        EXPECT_FALSE(CompReview(WriteFile(dir, c.rows), rec, err));
        EXPECT_EQ(err, QString::fromLatin1(c.error));
    }
}

} // namespace
