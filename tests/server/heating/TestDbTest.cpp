// The resistance result reader on the files the resistance engine writes
// (a whole run on the simulated analyzer), on files of the block layout with
// labelled calibration lines, and as a task whose answer comes with Completed.
#include "tests/server/resist/ResistFixture.h"

#include "server/engines/heating/clsTestDb.h"

#include <QDir>

#include <cmath>

namespace {

// Stands in for a client of the task: it overrides the callback that the base class leaves to its
// user, and keeps what the last call brought. The counter lets a test tell no answer from one
// answer, and one from two.
class DbRecorder : public __clsTestDb {
public:
    int completed = 0;
    int16_t taskType = -1;
    Variant answer;
    // Both arguments come by reference, so they are copied here; the test reads them after the
    // callback has returned.
    void Completed(int16_t& type, Variant& out) override {
        ++completed;
        taskType = type;
        answer = out;
    }
};

class TestDbOnEngineOutput : public ResistFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.trPlace = QStringLiteral("Sink");
        s.sinkToAir = 1.0;
        s.sinkMass = 30.0;
    }
};

// Hands out a reference, not a copy, so the Variant passed in has to outlive the use of the
// result. The tests below therefore keep their record Variants in named locals.
const VBArray& Arr(const Variant& v) { return v.array(); }

TEST_F(TestDbOnEngineOutput, ReadsEveryBlockAndRowOfARunsEquilibriumFile) {
    AttachTunnel();
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,200,,1,0,0,0,0,0,0,0,"});
    Prepare();
    RunToEnd();
    // The checks below read the file this run leaves behind, so a run that aborted stops the test
    // here and shows its abort text.
    ASSERT_EQ(rec.Milestones(), QStringList({"StartTst", "EndTst+", "StartTst", "EndTst", "Completed"}))
        << rec.abortText.toStdString();
    // The simulated channel's resistances added up are the reference value for A-Rjx, both in the
    // block details and in the row records.
    const double truthR = SumR(truth.channel[1]);
    clsTestDb db;
    Variant blocks;
    ASSERT_TRUE(db.GetRecords(QStringLiteral("RT1\\Run1_Eqx.txt"), kRecTypeResist, blocks));
    ASSERT_TRUE(blocks.isArray());
    ASSERT_EQ(Arr(blocks).count(), 2);
    const float powers[2] = {2.0f, 3.0f};
    const float flows[2] = {0.0f, 200.0f};
    // The record arrays count from 1 and the C arrays from 0, hence b - 1: block 2 is compared
    // with 3 W and an air flow of 200.
    for (int b = 1; b <= 2; ++b) {
        SCOPED_TRACE(b);
        const Variant& block = Arr(blocks).at<Variant>(b);
        ASSERT_TRUE(block.isArray()) << "the block's serial-number line was not found";
        // Positions used in these tests: 1 title, 2 recalibration text, 5 measurement delay, 6 air
        // speed, 7 serial-number text, 8 the power line, 9 whether the channel table was read, 10
        // power, 13 the channel details.
        const VBArray& r = Arr(block);
        EXPECT_TRUE(r.at<Variant>(9).toBool()) << "channel table read";
        EXPECT_EQ(r.at<Variant>(1).toString(), QString()) << "a title with \"Test\" is no title";
        EXPECT_NEAR(r.at<Variant>(6).toSingle(), flows[b - 1], 1e-3);
        EXPECT_TRUE(r.at<Variant>(7).toString().contains(QStringLiteral("1042")));
        // The tolerance is relative: 0.04 W at 2 W and 0.06 W at 3 W.
        EXPECT_NEAR(r.at<Variant>(10).toSingle(), powers[b - 1], 0.02 * powers[b - 1]);
        EXPECT_TRUE(r.at<Variant>(5).toString().startsWith(QStringLiteral("100 "))) << r.at<Variant>(5).toString().toStdString();
        EXPECT_TRUE(r.at<Variant>(8).toString().startsWith(QStringLiteral("Power:")));
        const VBArray& details = Arr(r.at<Variant>(13));
        // Two is the least possible here: one channel row, and the empty element that the trailer
        // leaves at the end.
        ASSERT_GE(details.count(), 2);
        const VBArray& d1 = Arr(details.at<Variant>(1));
        EXPECT_EQ(d1.at<Variant>(kDbResistCh).toSingle(), 1.0f);
        EXPECT_NEAR(d1.at<Variant>(kDbResistARjx).toSingle(), truthR, 0.02 * truthR);
        // The Power: trailer ends the table, as the engine spells it.
        EXPECT_TRUE(details.at<Variant>(details.UBound()).isEmpty());
    }
    // Record type 4: one row record per channel row, with the row's power and A-Rjx.
    Variant lines;
    ASSERT_TRUE(db.GetRecords(QStringLiteral("RT1\\Run1_Eqx.txt"), kRecTypeResistLinesData, lines));
    // For this record type the rows are in element 2 of the result. In a row, 2 is the air speed,
    // 4 is A-Rjx and 5 tells whether the speed was metric.
    const VBArray& rows = Arr(Arr(lines).at<Variant>(2));
    ASSERT_GE(rows.count(), 2);
    for (int i = 1; i <= rows.count(); ++i)
        EXPECT_NEAR(Arr(rows.at<Variant>(i)).at<Variant>(4).toSingle(), truthR, 0.02 * truthR) << i;
    // Record type 3: the trailer is not a marked line.
    Variant marked;
    ASSERT_TRUE(db.GetRecords(QStringLiteral("RT1\\Run1_Eqx.txt"), kRecTypeResistLines, marked));
    for (int i = 1; i <= Arr(marked).count(); ++i) {
        // Each entry pairs the line's text (1) with its mark (2).
        const VBArray& l = Arr(Arr(marked).at<Variant>(i));
        if (l.at<Variant>(1).toString().startsWith(QStringLiteral("Power:"))) {
            EXPECT_FALSE(l.at<Variant>(2).toBool());
        }
    }
}

// These tests need no engine run: they write small files into a temporary data root and read them
// back through the same reader.
class TestDbFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        Clock::UseVirtual(true);
        // The server state is shared, so it is reset before the paths are set; the values that
        // stay are then those of this test's own folder.
        ResetServerState();
        State().Core.DataRoot = root.path() + QStringLiteral("/Data/");
        State().Core.DataDirs.set(kDirResist, Variant(QStringLiteral("Resist\\")));
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Data/Resist")));
    }
    // Opening with WriteOnly truncates, so a test can reuse a name for its next case. Without the
    // Text flag the CR LF pairs go to disk as given. The file is closed when f goes out of scope,
    // before the reader opens it.
    void Write(const char* name, const QByteArray& text) {
        QFile f(root.path() + QStringLiteral("/Data/Resist/") + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir root;
    clsTestDb db;
};

const QByteArray kSep = QByteArray(75, '-') + "\r\n";
const QByteArray kHead = "Ch# |Power(W)| Tj | Vj | Tr | Ts | Tt | I-Rjx | A-Rjx\r\n";

// The title, calibration lines and rows must bring their own line ends. As calLines may hold one
// line or five, the serial-number line has no fixed place in the block, and the reader has to cope
// with that.
QByteArray Block(const QByteArray& title, const QByteArray& calLines, const QByteArray& wind, const QByteArray& rows,
                 const QByteArray& trailer = "Power: (VportV, VportI, IportV, IportI) = 1V\r\n") {
    return kSep + title + calLines + " Wind       : " + wind + "   S/N: K7:1042\r\n" + kHead + rows + trailer +
           "Meas. Delay: 100 uSecs\r\n\r\n";
}

TEST_F(TestDbFiles, BlocksWithLabelledOrManyCalibrationLinesAndTheirAirFlow) {
    struct Case {
        const char* name;
        QByteArray cal, wind;
        float speed;
        bool metricRow;
        const char* recal;
    } cases[] = {
        {"three labels", "Recal      : 0.1\r\nCalib      : -500\r\nSense I    : 1 mA\r\n", "200 ft/min", 200.0f, false, "0.1"},
        {"one channel", " [Ch1 Cal & Recal: -500.0, 350.0, 0.0, @1 mA]\r\n", "still air", 0.0f, false,
         "Recal: -500.0, 350.0, 0.0, @1 mA]"},
        {"five channels", QByteArray(" [Ch1 Cal]\r\n").repeated(5), "1.5 m/sec", 1.5f, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("a_Res.txt", Block("Test #1 of 1:  diode\r\n", c.cal, c.wind,
                                 " 1  |  2.0 |   35.0 |  0.630 |   25.0 |        |        |    5.0    |    5.01\r\n"));
        Variant rec;
        ASSERT_TRUE(db.GetRecords(QStringLiteral("a_Res.txt"), kRecTypeResist, rec));
        const Variant& block = Arr(rec).at<Variant>(1);
        ASSERT_TRUE(block.isArray());
        const VBArray& r = Arr(block);
        EXPECT_FLOAT_EQ(r.at<Variant>(6).toSingle(), c.speed);
        if (*c.recal) {
            // The labelled form yields just the value, 0.1. The bracketed form yields the text
            // from "Recal:" to the end of its line, closing bracket included.
            EXPECT_EQ(r.at<Variant>(2).toString(), QString::fromLatin1(c.recal));
        }
        EXPECT_TRUE(r.at<Variant>(9).toBool());
        // The row has 5.0 for I-Rjx and 5.01 for A-Rjx, so a reader that took the neighbouring
        // column would fail here.
        EXPECT_FLOAT_EQ(Arr(Arr(r.at<Variant>(13)).at<Variant>(1)).at<Variant>(kDbResistARjx).toSingle(), 5.01f);
        Variant data;
        ASSERT_TRUE(db.GetRecords(QStringLiteral("a_Res.txt"), kRecTypeResistLinesData, data));
        const VBArray& row = Arr(Arr(Arr(data).at<Variant>(2)).at<Variant>(1));
        EXPECT_EQ(row.at<Variant>(5).toBool(), c.metricRow);
        // The number is kept in the unit of the file: "1.5 m/sec" gives 1.5 with the metric flag
        // set, not a figure in ft/min.
        EXPECT_FLOAT_EQ(row.at<Variant>(2).toSingle(), c.speed);
    }
}

TEST_F(TestDbFiles, ChannelRowsDetailsAndTheirLimits) {
    // Thermocouple type by the last filled column; 30 rows give 24 details.
    QByteArray rows;
    rows += " 1  | 2 | 35 | 0.63 |        |        |   26.0 |  5 |  5\r\n";
    // Ts and Tt are both filled, so the later column decides and the type is T. A-Rjx is left
    // blank for the two checks on missing values below.
    rows += " 2  | 2 | 35 | 0.63 |        |   25.5 |   26.0 |  5 |  \r\n";
    // These 28 rows bring the table to 30, past the limit of 24. Their Tr of 25.0 also shows up in
    // the delay field checked below, where the block's own delay line would give 100.
    for (int i = 3; i <= 30; ++i) rows += " 3  | 2 | 35 | 0.63 |   25.0 |        |        |  5 |  4\r\n";
    Write("b_Res.txt", Block("Test #1\r\n", "Recal      : 0\r\nCalib      : 1\r\nSense I    : 1\r\n", "none", rows));
    Variant rec;
    ASSERT_TRUE(db.GetRecords(QStringLiteral("b_Res.txt"), kRecTypeResist, rec));
    const VBArray& r = Arr(Arr(rec).at<Variant>(1));
    const VBArray& details = Arr(r.at<Variant>(13));
    EXPECT_EQ(details.count(), 24);
    EXPECT_EQ(Arr(details.at<Variant>(1)).at<Variant>(kDbResistTcType).toString(), QStringLiteral("T"));
    EXPECT_EQ(Arr(details.at<Variant>(2)).at<Variant>(kDbResistTcType).toString(), QStringLiteral("T"));
    // The block record leaves the blank field empty, while the row records read further down fill
    // it from the row before: 5 from row 1.
    EXPECT_TRUE(Arr(details.at<Variant>(2)).at<Variant>(kDbResistARjx).isEmpty());
    // The 25th row is read as the delay line.
    EXPECT_TRUE(r.at<Variant>(5).toString().contains(QStringLiteral("25.0")));
    // Type 4: an empty A-Rjx repeats the row before it.
    Variant data;
    ASSERT_TRUE(db.GetRecords(QStringLiteral("b_Res.txt"), kRecTypeResistLinesData, data));
    const VBArray& rr = Arr(Arr(data).at<Variant>(2));
    EXPECT_FLOAT_EQ(Arr(rr.at<Variant>(2)).at<Variant>(4).toSingle(), 5.0f);
    // ParseDetail: a trailer in any case is no row.
    Variant line(QStringLiteral("Power: 1 V")), detail(7);
    EXPECT_FALSE(db.ParseDetail(line, detail));
    // The 7 put in beforehand is still there, so a refused line leaves the output untouched.
    EXPECT_EQ(detail, Variant(7));
    line = Variant(QStringLiteral(""));
    EXPECT_TRUE(db.ParseDetail(line, detail));
    for (int k = 1; k <= 5; ++k) EXPECT_TRUE(Arr(detail).at<Variant>(k).isEmpty());
    // A number beyond a Double or a Single in a damaged row is a missing field.
    for (const char* bad : {"222222220000e01000", "1e39", "-4e38"}) {
        // The first number exceeds even a Double. 1e39 and -4e38 fit a Double but lie outside the
        // Single range of about 3.4e38 either way. The row itself still parses; its channel field
        // alone is checked as empty.
        line = Variant(QString::fromLatin1(bad) + QStringLiteral(" | 2 | 35 | 0.63"));
        ASSERT_TRUE(db.ParseDetail(line, detail)) << bad;
        EXPECT_TRUE(Arr(detail).at<Variant>(kDbResistCh).isEmpty()) << bad;
    }
}

TEST_F(TestDbFiles, WhatIsNotReadAndWhatIsRefused) {
    Write("plain.txt", "no separators\r\nat all\r\n");
    Write("empty.txt", "");
    // Starts out filled, so finding it empty after the call proves that the reader cleared it.
    Variant rec(1);
    EXPECT_TRUE(db.GetRecords(QStringLiteral("plain.txt"), kRecTypeResist, rec));
    EXPECT_TRUE(rec.isEmpty());
    EXPECT_TRUE(db.GetRecords(QStringLiteral("empty.txt"), kRecTypeResistLinesData, rec));
    EXPECT_TRUE(rec.isEmpty());
    for (int16_t t : {int16_t(kRecTypePulse), int16_t(kRecTypeHeating)}) {
        // The same file was read with success above, so the False comes from the record type and
        // not from the file.
        EXPECT_FALSE(db.GetRecords(QStringLiteral("plain.txt"), t, rec));
        EXPECT_TRUE(rec.isEmpty());
    }
    EXPECT_FALSE(db.GetRecords(QStringLiteral("missing.txt"), kRecTypeResist, rec));
    // Names from the client stay inside the resistance folder.
    QFile outside(root.path() + QStringLiteral("/Data/secret.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(kSep);
    outside.close();
    for (const char* name : {"..\\secret.txt", "../secret.txt", "/etc/passwd", "C:\\x.txt"})
        EXPECT_FALSE(db.GetRecords(QString::fromLatin1(name), kRecTypeResistLines, rec)) << name;
    // A block cut short is a read fault.
    Write("cut.txt", kSep + "Test #1\r\n");
    // A separator and a title open a block, but the file ends before the serial-number line. That
    // returns False, unlike a file without separators, which succeeds with an empty result.
    EXPECT_FALSE(db.GetRecords(QStringLiteral("cut.txt"), kRecTypeResist, rec));
}

TEST_F(TestDbFiles, TheTaskAnswersWithCompleted) {
    Write("c_Res.txt", Block("Test #1\r\n", " [Ch1]\r\n", "none", " 1  | 2 | 35 | 0.63 | 25 | | | 5 | 5\r\n"));
    DbRecorder sink;
    const Rpc::Cookie cookie = db.Advise(&sink, nullptr);
    // A request has the bounds 1 to 2: the file name, then the record type.
    VBArray req = VBArray::Variants(1, 2);
    req.set(1, Variant(QStringLiteral("c_Res.txt")));
    req.set(2, Variant(int16_t(kRecTypeResist)));
    db.Run(kTaskTypeGetRecs, Variant(req));
    EXPECT_EQ(sink.completed, 0) << "Run returns before the work starts";
    // Run has merely queued the work. Driving the virtual clock until nothing is left to do
    // carries it out and delivers the callback.
    Clock::RunUntilIdle(5.0);
    ASSERT_EQ(sink.completed, 1);
    EXPECT_EQ(sink.taskType, kTaskTypeGetRecs);
    // The answer has two elements: the success flag, then the records or, on failure, a text.
    EXPECT_TRUE(Arr(sink.answer).at<Variant>(1).toBool());
    EXPECT_EQ(Arr(Arr(sink.answer).at<Variant>(2)).count(), 1);
    // Another task type: False and an empty text.
    db.Run(5, Variant(req));
    Clock::RunUntilIdle(5.0);
    // The count runs on through the test, so 2 means exactly one more answer for this request.
    ASSERT_EQ(sink.completed, 2);
    EXPECT_FALSE(Arr(sink.answer).at<Variant>(1).toBool());
    EXPECT_EQ(Arr(sink.answer).at<Variant>(2), Variant(QString()));
    // A request that is no array: the fault's text.
    db.Run(kTaskTypeGetRecs, Variant(3));
    Clock::RunUntilIdle(5.0);
    ASSERT_EQ(sink.completed, 3);
    // A fault inside the task is thus still answered through Completed, and a waiting client is
    // not left without a reply.
    EXPECT_TRUE(Arr(sink.answer).at<Variant>(2).toString().startsWith(QStringLiteral("Error in TestDb: ")));
    // The sink is a local and db a member of the fixture that outlives it, so the connection is
    // dropped before the sink is destroyed.
    db.Unadvise(cookie);
}

} // namespace
