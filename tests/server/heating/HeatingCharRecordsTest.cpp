// The records of the heating characterization engine: the fields of each
// state, the data file they make (a golden file, dates masked), the review
// that reads it back record by record, older seven-field files, the review's
// refusal of damaged files, and the de-duplicated user message.
#include "tests/server/config/ConfigTestSupport.h"
#include "tests/support/HeatingCharAccess.h"

#include "common/VBFile.h"
#include "server/engines/heating/modHeatingIo.h"

#include <memory>

namespace {

using A = HeatingCharAccess;

// Exercises the record path of the heating engine on disk and without an analyzer. A test puts
// readings straight into the engine's fields, has it format them as a record, writes the record to
// the data file and has the engine parse that file again. The fixture shares one engine and one
// event sink, whose handlers gather messages, reviewed lines and completions for the tests to
// compare. Order matters: a header must be pending before the first write for one to be made, and
// the record number decides whether a record is written or skipped.
class HeatingRecords : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        auto& st = State().Setup;
        st.CurSetupName = QStringLiteral("Dev1");
        st.SetupTitle = QStringLiteral("Heating bench");
        st.DataFileComment = QStringLiteral("Lot 9");
        st.HeatActiveSenseCh = 1;
        st.SetupVals.set(3, Variant(int16_t(0)));
        st.SetupVals.set(6, Variant(int16_t(100)));
        st.SetupVals.set(17, Variant(2.5f));
        st.DataFileAvailable = true;
        st.DataFileName = QStringLiteral("dev1_HtgChar.txt");
        State().Core.CurTestType = kTestHeatingChar;
        // Off here so that writing a record makes the text file alone; the spreadsheet test turns
        // it on for itself.
        State().Sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
        // The same folder as DataFolder below, which spells it with backslashes. The tests write
        // and read it through DataFile() while the engine goes through DataFolder, so the two must
        // stay in step.
        ASSERT_TRUE(QDir().mkpath(DataDir() + QStringLiteral("Heating/Dev1")));
        h = std::make_unique<clsTestHeatingChar>();
        sink = std::make_shared<clsTestHeatingChar_Events>();
        // The error flag becomes a prefix, so one string comparison checks both text and kind:
        // "E:" for an error, "I:" for information.
        sink->onUserMsg = [this](const QString& m, bool err, bool&) { messages << (err ? "E:" : "I:") + m; };
        // A later review replaces the lines of an earlier one; the count shows whether a review
        // was raised at all, even one without records.
        sink->onProgressReview = [this](VBArray& lines) { review = lines; ++reviews; };
        sink->onCompleted = [this](bool canceled) { completed << canceled; };
        // The sink stays a member so that a test can add or replace handlers after this call, as
        // the review test does with onStartTst and onProgress.
        h->Advise(sink.get(), sink);
        A::DataFolder(*h) = State().Core.DataRoot + QStringLiteral("Heating\\Dev1\\");
        A::BaseName(*h) = QStringLiteral("dev1");
        A::DataFileName(*h) = QStringLiteral("dev1_HtgChar.txt");
    }
    void TearDown() override {
        // The engine goes first, while the state set up by the base fixture still stands.
        h.reset();
        ConfigTest::TearDown();
    }
    QString DataFile() const { return DataDir() + QStringLiteral("Heating/Dev1/dev1_HtgChar.txt"); }

    // One reading and its record, written as the run loop writes it.
    struct Reading {
        HtCharState state;
        int16_t collect;
        bool atEquil;
        int16_t equilCount;
        float power, tj, vj, tref, zinst, zavg;
        bool repeat;   // a record that repeats the last reading (not written again)
    };
    // Loads one reading into the engine and returns the fields it formats from it. Nothing is
    // written here; a test passes the result to WriteDataRecord when it wants it in the file.
    VBArray Make(const Reading& r) {
        A::CurrState(*h) = r.state;
        A::CurrCollect(*h) = r.collect;
        A::AtEquil(*h) = r.atEquil;
        A::EquilCount(*h) = r.equilCount;
        // A repeat keeps the number of the record before it, and that is what makes the writer
        // skip it: in the review test the fourth reading keeps the third one's number.
        if (!r.repeat) A::RecordCount(*h) = A::RecordCount(*h) + 1;
        A::MeasuredPower(*h) = r.power;
        A::Tj(*h) = r.tj;
        A::Vj(*h) = r.vj;
        A::Tref(*h) = r.tref;
        // The reference goes into the instrument state as well as the engine, so a record shows
        // the same value whichever of the two it is taken from.
        State().Instr.PortReads.set(3, Variant(r.tref));
        A::Zinst(*h).set(0, Variant(r.zinst));
        A::Zavg(*h).set(0, Variant(r.zavg));
        VBArray fields;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(A::GetNewTableData(*h, fields));
        return fields;
    }

    std::unique_ptr<clsTestHeatingChar> h;
    std::shared_ptr<clsTestHeatingChar_Events> sink;
    QStringList messages;
    VBArray review;
    int reviews = 0;
    // One entry per completion, true when it was a canceled one, so a list comparison also checks
    // that completion came exactly once.
    QList<bool> completed;
};

TEST_F(HeatingRecords, EachStateGivesItsFieldsAndTag) {
    // The power column sets the format by size: 150 gives 150.0, 25 gives 25.00, 2.5 gives 2.500
    // and 0.5 gives 0.5000, while 0.05 loses its leading zero and becomes .05000. The tag takes an
    // EQ suffix with the equilibrium count only when atEquil is set, so a count of 3 without it
    // gives plain S4.
    struct Row {
        Reading r;
        QStringList fields;   // 2..8
    } rows[] = {
        {{kHCStateRampUp1, 0, false, 0, 0.5f, 45.26f, 0.612f, 25.0f, 8.1f, 8.0f, false},
         {" 0.5000", "45.3", " 0.612", " 25.0", "", "", "H1"}},
        {{kHCStateRampUp1, 0, true, 1, 2.5f, 45.2f, 0.612f, 25.0f, 8.1f, 8.0f, false},
         {" 2.500", "45.2", " 0.612", " 25.0", "", "", "H1EQ1"}},
        {{kHCStateEquil1, 2, false, 2, 25.0f, 45.2f, 0.0f, 25.0f, 8.1f, 8.0f, false},
         {" 25.00", "45.2", "  -  ", " 25.0", "", "", "S2"}},
        {{kHCStateRampUp2, 0, true, 3, 0.05f, 45.2f, 0.6f, 25.0f, 8.1f, 8.0f, false},
         {" .05000", "45.2", " 0.600", " 25.0", "", "", "S4EQ3"}},
        {{kHCStateEquil2, 1, false, 3, 0.1f, 45.2f, 0.6f, 25.0f, 8.1f, 8.0f, false},
         {" 0.10000", "45.2", " 0.600", " 25.0", "", "", "M1"}},
        {{kHCStateRampUp1, 1, false, 2, 0.005f, 25.1f, 0.6f, 25.0f, 8.1f, 8.0f, false},
         {" .00500", "25.1", " 0.600", " 25.0", "  -  ", "  -  ", "S1"}},
        {{kHCStateRampUp2, 0, false, 3, 150.0f, 45.2f, 0.6f, 25.0f, 8.1f, 8.0f, false},
         {" 150.0", "45.2", " 0.600", " 25.0", "", "", "S4"}},
        {{kHCStateEquil3, 0, false, 3, 2.5f, 45.2f, 0.6f, 25.04f, 8.1f, 8.0f, false},
         {"  -  ", "  -  ", "  -  ", "25.0", "  -  ", "  -  ", "F"}},
        {{kHCStateDone, 0, false, 3, 0.0f, 25.5f, 0.6f, 25.0f, 0.0f, 0.0f, false},
         {"  -  ", "25.5", " 0.600", " 25.0", "0.200", "  -  ", "D"}},
    };
    // The final-cooling impedance comes from this power and not from Zinst: the last row has Zinst
    // 0 but reads (25.5 - 25.0) / 2.5 = 0.200.
    A::AvgRunningPower(*h) = 2.5f;
    for (const Row& row : rows) {
        const VBArray f = Make(row.r);
        for (int i = 2; i <= 8; ++i) {
            // Field i stands at index i - 2, so the power (field 2) is entry 0 and the tag (field
            // 8) entry 6. An empty entry leaves its field unchecked.
            QString want = row.fields[i - 2];
            // The impedances of heating records are FormatSignedValue's.
            if (want.isEmpty()) continue;
            EXPECT_EQ(f.get(i).toString(), want) << "field " << i << " of " << row.fields.last().toStdString();
        }
    }
    // RampUp3 makes no record.
    A::CurrState(*h) = kHCStateRampUp3;
    VBArray f;
    EXPECT_FALSE(A::GetNewTableData(*h, f));
}

// With Tj one degree above Tref the impedance would be 1 / 0; the record shows a dash instead of
// an infinite number.
TEST_F(HeatingRecords, FinalCoolingRecordsOfNoRunningPowerShowNoImpedance) {
    A::AvgRunningPower(*h) = 0.0f;
    A::CurrState(*h) = kHCStateRampDown;
    A::Tj(*h) = 26.0f;
    A::Tref(*h) = 25.0f;
    VBArray f;
    ASSERT_TRUE(A::GetNewTableData(*h, f));
    EXPECT_EQ(f.get(6).toString(), QStringLiteral("  -  "));
}

TEST_F(HeatingRecords, AWrittenTestReviewsBackEveryRecord) {
    Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
    // Makes the first WriteDataRecord put the header ahead of its record.
    A::HeaderPending(*h) = true;
    A::AvgRunningPower(*h) = 2.5f;
    const Reading script[] = {
        {kHCStateRampUp1, 0, false, 0, 2.5f, 40.5f, 0.6012f, 25.0f, 6.2f, 6.0f, false},
        {kHCStateRampUp1, 0, false, 0, 2.49f, 44.9f, 0.5973f, 25.0f, 7.96f, 7.5f, false},
        {kHCStateRampUp1, 0, true, 1, 2.5f, 45.0f, 0.5971f, 25.0f, 8.0f, 7.99f, false},
        {kHCStateEquil1, 0, true, 2, 2.5f, 45.0f, 0.5971f, 25.0f, 8.0f, 7.99f, true},
        {kHCStateRampUp1, 1, true, 2, 2.5f, 45.0f, 0.5971f, 25.0f, 8.0f, 8.0f, false},
        // The supply sagged: a record at low power keeps its fields.
        {kHCStateRampUp1, 2, false, 2, 0.004f, 25.3f, 0.6118f, 25.0f, 0.0f, 0.0f, false},
        {kHCStateRampUp2, 0, true, 3, 2.5f, 45.1f, 0.5970f, 25.1f, 8.0f, 8.0f, false},
        {kHCStateEquil3, 0, false, 3, 0.0f, 30.0f, 0.59f, 25.1f, 0.0f, 0.0f, false},
        {kHCStateRampDown, 0, false, 3, 0.0f, 27.5f, 0.6074f, 25.1f, 0.0f, 0.0f, false},
        // Settled: (Tj - Tref) / P reads 0.000.
        {kHCStateRampDown, 0, true, 3, 0.0f, 25.1f, 0.6122f, 25.1f, 0.0f, 0.0f, false},
    };
    QList<QStringList> written;   // fields 2..8 of each written record, as written
    const int n = int(sizeof(script) / sizeof(script[0]));
    for (int i = 0; i < n; ++i) {
        VBArray fields = Make(script[i]);
        QString err;
        bool ok = false;
        const bool last = i == n - 1;
        // The success flag is true for a skipped repeat too, so only a change of the last written
        // number tells that a line reached the file.
        const int32_t before = A::LastWrittenRecord(*h);
        A::WriteDataRecord(*h, fields, err, last, ok);
        ASSERT_TRUE(ok) << err.toStdString();
        if (A::LastWrittenRecord(*h) != before) {
            // Read after the write, so these are the fields as WriteDataRecord left them.
            // GetNewTableData gives Tj one decimal, whereas a written record can carry two, as the
            // 45.00 in the spreadsheet test shows.
            QStringList f;
            for (int k = 2; k <= 8; ++k) f << fields.get(k).toString();
            written << f;
        }
    }
    ASSERT_EQ(written.size(), n - 1) << "the repeated record is not written again";
    QString err;
    // This closing note follows the last record. The review has to pass over it, or its count
    // would exceed the records written.
    ASSERT_TRUE(modHeatingIo::WriteHTData(A::DataFolder(*h) + A::DataFileName(*h),
                                          QStringLiteral("\r\nThis test data has been adjusted by 0.000\u00B0C/W to "
                                                         "reach zero delta T at final cooling."),
                                          err));
    const QByteArray bytes = MaskDates(ReadBytes(DataFile()));
    EXPECT_EQ(bytes, Golden(QStringLiteral("../heating/review_HtgChar.txt"), bytes));

    ASSERT_TRUE(A::ReadTestData(*h, err)) << err.toStdString();
    ASSERT_EQ(reviews, 1);
    ASSERT_EQ(review.UBound(), written.size()) << "every record, the first included";
    // Records are numbered from 1, and element 0 is an unused blank.
    EXPECT_TRUE(review.get(0).toString().isEmpty());
    for (int k = 1; k <= review.UBound(); ++k) {
        const QStringList got = review.get(k).toString().split(QLatin1Char('\t'));
        // The fields as the line holds them: the impedances with the blanks
        // around them, the tag trimmed.
        QStringList want = written[k - 1];
        // The reviewed line starts at field 2, so index 4 is field 6 and index 5 is field 7, the
        // two impedances.
        want[4] = QStringLiteral("  ") + want[4] + QStringLiteral("   ");
        want[5] = QStringLiteral("  ") + want[5];
        want.last() = want.last().trimmed();
        EXPECT_EQ(got, want) << "record " << k;
    }
    EXPECT_EQ(A::RecordCount(*h), written.size());
    EXPECT_EQ(A::CurrState(*h), kHCStateDone) << "a review that ends in final cooling ends done";
}

TEST_F(HeatingRecords, AnOlderSevenFieldFileReadsItsStatesFromTheEquilibriumMarks) {
    // Header lines, a heading, then records: the review reads H1, S1..S3, H2, M1, H3, F.
    QByteArray text = "Heating test\r\nSamp#|Power|Tj|Vj|Tr|I-Rjx|A-Rjx\r\n";
    // Tags follow from the run of marks. The first marked record after an unmarked one keeps its
    // heating state (H1EQ1), and each further mark moves to the next capture: S1EQ2, S2EQ3, S3EQ4.
    // An unmarked record then starts H2, and the marks go on through H2EQ5, M1EQ6 and H3EQ7, after
    // which an unmarked one is F. The EQ number counts marks over the whole file.
    const char* marks[] = {"", "<EQ", "<EQ", "<EQ", "<EQ", "", "<EQ", "<EQ", "<EQ", ""};
    for (int k = 1; k <= 10; ++k)
        text += QByteArray::number(k) + "|  2.500|   45.20|   .600|   25.00|    8.000   |   7.9" +
                QByteArray::number(k) + marks[k - 1] + "\r\n";
    WriteBytes(DataFile(), text);
    QString err;
    ASSERT_TRUE(A::ReadTestData(*h, err)) << err.toStdString();
    ASSERT_EQ(review.UBound(), 10);
    const char* tags[] = {"H1", "H1EQ1", "S1EQ2", "S2EQ3", "S3EQ4", "H2", "H2EQ5", "M1EQ6", "H3EQ7", "F"};
    for (int k = 1; k <= 10; ++k) {
        const QStringList got = review.get(k).toString().split(QLatin1Char('\t'));
        ASSERT_EQ(got.size(), 7) << k;
        EXPECT_EQ(got[6], QString::fromLatin1(tags[k - 1])) << "record " << k;
        // Unmarked, record 1 keeps its padding as "   7.91"; marked, record 2 turns "   7.92<EQ"
        // into a bare "7.92".
        if (QByteArray(marks[k - 1]).isEmpty()) EXPECT_EQ(got[5], QStringLiteral("   7.9") + QString::number(k));
        else EXPECT_EQ(got[5], QStringLiteral("7.9") + QString::number(k)) << "the mark gives way to the number";
    }
    EXPECT_EQ(A::CurrState(*h), kHCStateDone);
}

TEST_F(HeatingRecords, AShortRecordOfAnEarlierVersionKeepsItsFieldsAndTheStateBeforeIt) {
    // Earlier versions wrote a record of zero impedance with four fields.
    WriteBytes(DataFile(), "1|  2.500 |  45.00 |   .597 |  25.00 |    8.000    |    8.000 |  S1EQ2\r\n"
                           "2| .00400 |  25.30 |   .612\r\n"
                           "3|    -   |  25.10 |   .612 |  25.10 |    0.000    |      -   |  FEQ3\r\n");
    QString err;
    ASSERT_TRUE(A::ReadTestData(*h, err)) << err.toStdString();
    ASSERT_EQ(review.UBound(), 3);
    // Three values, three empty fields and a tag make up the usual seven. The tag is carried over
    // from record 1 without its equilibrium part, S1EQ2 becoming S1.
    EXPECT_EQ(review.get(2).toString(), QStringLiteral(" .00400 \t  25.30 \t   .612\t\t\t\tS1"));
    EXPECT_TRUE(review.get(3).toString().endsWith(QStringLiteral("\tFEQ3")));
}

TEST_F(HeatingRecords, DamagedFilesAreRefusedWithAClearError) {
    // A complete record that reads well by itself, so a row that adds to it is refused for the
    // added part alone.
    const QByteArray good = "1|  2.5000|   45.20|    .612|   25.00|    8.100   |    8.000|  H1\r\n";
    // The garbage row states its length, 18, because it contains a zero byte at which a plain C
    // string would end. Two fields are too few for a record, although four are accepted as a short
    // one, and 1e999 is beyond the range of a double.
    const struct {
        const char* name;
        QByteArray bytes;
        bool write;
        const char* text;   // in the message after "Error in ReadTestData: "
    } rows[] = {
        {"missing", "", false, "not found"},
        {"cut inside the last line", good + "2|  2.5000|   45.2", true, "cut short"},
        {"bytes that are no heating file", QByteArray("\x01\x02\xff\xfe garbage\r\n\x00\x07\r\n", 18), true,
         "holds no heating data"},
        {"empty", "", true, "holds no heating data"},
        {"a record of two fields", good + "2|  2.5000\r\n", true, "Record 2 of dev1_HtgChar.txt is damaged."},
        {"an equilibrium mark of a number out of range", "1|2.5|45|.6|25|8|1e999<EQ\r\n", true, "is damaged"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts without the file of the row before it.
        QFile::remove(DataFile());
        if (r.write) WriteBytes(DataFile(), r.bytes);
        QString err;
        EXPECT_FALSE(A::ReadTestData(*h, err));
        EXPECT_TRUE(err.startsWith(QStringLiteral("Error in ReadTestData: "))) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(r.text), Qt::CaseInsensitive)) << err.toStdString();
    }
    // A header alone is a test with no records yet.
    WriteBytes(DataFile(), "Lot 9\r\nSamp#  Power(W)  Tj(\xBA" "C)   State\r\n" + QByteArray(85, '-') + "\r\n");
    reviews = 0;
    QString err;
    EXPECT_TRUE(A::ReadTestData(*h, err)) << err.toStdString();
    // Unlike an empty file, a recognized header still raises a review, one that holds nothing but
    // the blank element 0.
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(review.UBound(), 0);
}

TEST_F(HeatingRecords, AFailedReviewSaysWhyAndCompletesCanceled) {
    // The line stops inside its third field with no line end, which the reader reports as cut
    // short.
    WriteBytes(DataFile(), "1|  2.5000|   45.2");
    h->let_ReviewMode(kHC_Review);
    A::ReviewTest(*h);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first(), QStringLiteral("I:Starting review -- please wait."));
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("E:Review failed: Error in ReadTestData: ")))
        << messages.last().toStdString();
    EXPECT_EQ(completed, QList<bool>{true});
}

TEST_F(HeatingRecords, AReviewRaisesItsStartTheRecordsTheGraphAndCompletes) {
    WriteBytes(DataFile(), "Lot 9\r\n1|  2.500 |  40.50 |   .601 |  25.00 |    6.200    |    6.000 |  H1\r\n"
                           "2|    -   |  27.50 |   .607 |  25.10 |    0.960    |      -   |  F\r\n");
    Variant start;
    int progress = 0;
    // The data is copied out because it is passed by reference for the event, while the checks run
    // after ReviewTest returns.
    sink->onStartTst = [&](Variant& data, bool&) { start = data; };
    sink->onProgress = [&](Variant& info, bool&) {
        ++progress;
        EXPECT_EQ(info.array().get(kHtCharProgDataState).toLong(), long(kHCStateDone));
        EXPECT_TRUE(info.array().get(kHtCharProgDataGr).isArray());
    };
    h->let_ReviewMode(kHC_Review);
    A::ReviewTest(*h);
    ASSERT_TRUE(start.isArray());
    EXPECT_EQ(start.array().get(kHtCharStartActiveCh).toInteger(), 1);
    EXPECT_EQ(start.array().get(kHtCharStartAirFlowKey).toString(), QStringLiteral("-1"));
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(review.UBound(), 2);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(completed, QList<bool>{false}) << messages.join(QStringLiteral(" / ")).toStdString();
    // The closing empty message replaces the request to wait.
    EXPECT_EQ(messages, (QStringList{"I:Starting review -- please wait.", "I:"}));
}

TEST_F(HeatingRecords, TheSpreadsheetTwinTakesEachRecordsFields) {
    State().Sys.SysParams.set(kSp_OutputXLSdata, Variant(true));
    A::HeaderPending(*h) = true;
    A::RecordCount(*h) = 0;
    VBArray fields = Make({kHCStateRampUp1, 0, false, 0, 2.5f, 45.0f, 0.6f, 25.0f, 8.0f, 8.0f, false});
    QString err;
    bool ok = false;
    A::WriteDataRecord(*h, fields, err, false, ok);
    ASSERT_TRUE(ok) << err.toStdString();
    // Despite its extension the twin is tab-separated text, so it can be read line by line; the
    // record is its last line, with the padding of the fields removed.
    const QStringList lines = VB::ReadAllLines(DataDir() + QStringLiteral("Heating/Dev1/dev1_HtgChar.xls"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("1\t2.500\t45.00\t.600\t25.00\t8.000\t8.000\tH1"));
}

// Only the text of the last message sent is compared. The second call is dropped although its
// flags differ, and the fourth goes out because "Hot" came between.
TEST_F(HeatingRecords, ARepeatedUserMessageIsSentOnce) {
    A::SendUserMsg(*h, QStringLiteral("Warming up"), false, false);
    A::SendUserMsg(*h, QStringLiteral("Warming up"), true, true);
    A::SendUserMsg(*h, QStringLiteral("Hot"), false, false);
    A::SendUserMsg(*h, QStringLiteral("Warming up"), false, false);
    EXPECT_EQ(messages, (QStringList{"I:Warming up", "I:Hot", "I:Warming up"}));
}

TEST_F(HeatingRecords, AHeaderThatCannotBeWrittenTurnsTheDataFileOff) {
    // A file where the test's folder should be.
    A::DataFolder(*h) = State().Core.DataRoot + QStringLiteral("Heating\\Blocked\\");
    WriteBytes(DataDir() + QStringLiteral("Heating/Blocked"), "x");
    A::HeaderPending(*h) = true;
    // Set by hand and paired with a repeat reading below, so the number stays 1 and counts as not
    // yet written.
    A::RecordCount(*h) = 1;
    VBArray fields = Make({kHCStateRampUp1, 0, false, 0, 2.5f, 45.0f, 0.6f, 25.0f, 8.0f, 8.0f, true});
    QString err;
    // Starts true, so the false below must come from the writer. The second write goes the other
    // way round, entering with ok false and an error text that it has to clear.
    bool ok = true;
    A::WriteDataRecord(*h, fields, err, false, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, QStringLiteral("Error in WriteDataRecord: Could not write data file header."));
    EXPECT_FALSE(State().Setup.DataFileAvailable);
    // The next record writes nothing and succeeds quietly.
    A::RecordCount(*h) = 2;
    A::WriteDataRecord(*h, fields, err, true, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(err.isEmpty());
}

TEST_F(HeatingRecords, TheGraphPacketCarriesTheReportTable) {
    for (int k = 1; k <= 3; ++k) {
        A::RecordCount(*h) = k;
        // Gives -1, 4 and 9 for records 1 to 3, so the smallest value is negative and the largest
        // comes last. The checks below find 4 at record 2, 9 as maximum and -1 as minimum.
        A::DeltaT(*h) = float(5 * k) - 6.0f;
        A::CalcZRptParams(*h);
    }
    QString err;
    const Variant p = A::PackGraphData(*h, false, err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_TRUE(p.isArray());
    const VBArray& a = p.array();
    EXPECT_EQ(a.UBound(), 4);
    // Kept in a local of its own because imped refers into it for the checks that follow.
    const Variant impedData = a.get(kHGrFld_ImpedData);
    const VBArray& imped = impedData.array();
    EXPECT_EQ(imped.get(1).array().at<float>(1, 2), 4.0f);
    EXPECT_EQ(imped.get(2).toSingle(), 9.0f);
    EXPECT_EQ(imped.get(3).toSingle(), -1.0f);
    EXPECT_EQ(imped.get(5).toLong(), 3);
    EXPECT_EQ(imped.get(6).toDouble(), 4.0);
    EXPECT_TRUE(a.get(4).isArray()) << "the sample graph";
    // The flag leaves out the sample graph only; slot 4 is then empty, and the impedance table is
    // still carried.
    EXPECT_TRUE(A::PackGraphData(*h, true, err).array().get(4).isEmpty());
    // Beyond the table's 668 records the table is left alone.
    A::RecordCount(*h) = 669;
    A::DeltaT(*h) = 100.0f;
    A::CalcZRptParams(*h);
    // The maximum is still 9 and not 100, so the record past the end changed neither the table nor
    // its extremes.
    EXPECT_EQ(A::PackGraphData(*h, true, err).array().get(kHGrFld_ImpedData).array().get(2).toSingle(), 9.0f);
}

}  // namespace
