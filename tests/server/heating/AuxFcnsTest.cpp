// The auxiliary tasks: the thermocouple logger on the simulated analyzer's
// thermocouples on the virtual clock and the review of its log, the network
// resistances of a superposition matrix, and the radiometer pass-through
// across the real RPC to the simulated radiometer.
#include "HeatingBench.h"

#include "common/VBFile.h"
#include "server/engines/heating/clsAuxFcns.h"
#include "sim/Environment.h"
#include "tests/server/rcmodel/RealServer.h"

#include "interface/generated/clsAuxFcns.h"
#include "interface/generated/clsTestDb.h"

#include <QFile>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Event sink for the logger, connected by TcLogger::SetUp. It keeps what the tests check after a
// run: the event counts, the messages and one time per sample.
class AuxRecorder : public __clsAuxFcns {
public:
    int progress = 0;
    int completed = 0;
    bool canceled = false;
    QStringList msgs;
    std::vector<float> sampleTimes;
    // Runs at the end of Progress, after the counts and sampleTimes are updated, so a hook can act
    // on the sample just reported. Left empty, it is skipped.
    std::function<void()> onProgress;
    void Progress(Variant& u, bool&) override {
        ++progress;
        const int k = u.array().get(1).toLong();
        // Element 1 is the sample number and element 3 its time. The same number can be reported
        // again during a wait, so a time is stored only for a new one: with three times held,
        // number 3 adds nothing and number 4 is appended.
        if (k > int(sampleTimes.size())) sampleTimes.push_back(u.array().get(3).toSingle());
        if (onProgress) onProgress();
    }
    void Completed(bool c) override {
        ++completed;
        canceled = c;
    }
    void UserMsg(const QString& m) override { msgs << m; }
};

// Connects a clsAuxFcns object to the recorder on a bench with known thermocouple temperatures. A
// test builds its request with Request, drives it to the end with RunLog, then reads rec and the
// file at LogPath.
class TcLogger : public HeatingBench {
protected:
    void Customize(Sim::Settings& s) override {
        HeatingBench::Customize(s);
        // Without noise the logged values can be held to 0.02 degrees. The offsets are relative to
        // the sink, so Tr reads 31.5, Ts 30 and Tt 28, three values that would expose swapped
        // columns.
        s.noise = 0.0;
        s.sinkTemp = 30.0;
        s.trDelta = 1.5;
        s.ttDelta = -2.0;
    }
    void SetUp() override {
        HeatingBench::SetUp();
        Prepare();
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Data/TCLogging")));
        cookie = aux.Advise(&rec, nullptr);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, rec before aux, so the connection is ended here
        // while both still exist.
        aux.Unadvise(cookie);
        HeatingBench::TearDown();
    }
    // Builds the parameter array that Run takes, indexed from 1. The flags select Tr, Ts and Tt in
    // that order, and the interval is passed as text whose unit is given separately: "500" with
    // kTcIntervalMilliSecs is half a second.
    Variant Request(const QString& name, const char* interval, int unit, int dur, int logType, bool tr, bool ts, bool tt) {
        VBArray sel(VarType::Boolean, 1, 3);
        sel.set(1, Variant(tr));
        sel.set(2, Variant(ts));
        sel.set(3, Variant(tt));
        VBArray r = VBArray::Variants(1, kTcDataNumParams);
        r.set(kTcDataSelTcs, Variant(sel));
        r.set(kTcDataSampleInterval, Variant(QString::fromLatin1(interval)));
        r.set(kTcDataMaxDur, Variant(int32_t(dur)));
        r.set(kTcDataFName, Variant(name));
        r.set(kTcDataComment, Variant(QStringLiteral("bench log")));
        r.set(kTcDataIntervalUnits, Variant(int16_t(unit)));
        r.set(kTCDataLogType, Variant(int16_t(logType)));
        return Variant(r);
    }
    // Starts a log and turns the message loop until it ends. Run returns with the log still going,
    // so nothing is sampled to the end unless the loop is driven here.
    void RunLog(Variant req) {
        aux.Run(req);
        EXPECT_TRUE(aux.RUNNING());
        // This limit is 30 s of real time, while the log itself runs on the virtual clock; it
        // keeps a log that never ends from hanging the test. The assertion after the loop leaves
        // only this helper, so the calling test goes on to its own checks.
        QDeadlineTimer deadline(30000);
        while (aux.RUNNING() && !deadline.hasExpired()) Clock::RunUntilIdle(120.0);
        ASSERT_FALSE(aux.RUNNING()) << "the log did not end";
    }
    QString LogPath(const char* name) const { return root.path() + QStringLiteral("/Data/TCLogging/") + name; }

    clsAuxFcns aux;
    AuxRecorder rec;
    Rpc::Cookie cookie{};
};

TEST_F(TcLogger, TwentySecondsOfLoggingAreWrittenAndTheReviewGivesThemBack) {
    RunLog(Request(QStringLiteral("bench_TcLog.txt"), "1", kTcIntervalSecs, 20, kTCLogTypeLinear, true, true, true));
    EXPECT_EQ(rec.completed, 1);
    EXPECT_FALSE(rec.canceled);
    const QStringList lines = VB::ReadAllLines(LogPath("bench_TcLog.txt"));
    // Six heading lines come before the rows, so the sample count is the line count less 6.
    ASSERT_GE(lines.size(), 6 + 5);
    EXPECT_EQ(lines[0], QStringLiteral("bench log"));
    EXPECT_EQ(lines[1], QStringLiteral("Max Duration: 20"));
    EXPECT_EQ(lines[2], QStringLiteral("Log Type: Linear"));
    EXPECT_EQ(lines[3], QStringLiteral("Interval: 1 sec"));
    EXPECT_EQ(lines[4], QStringLiteral("Pt#           Time           Tr            Ts            Tt "));
    // A sample every second plus the time its fifteen readings take, until
    // 20 s have passed.
    const int samples = int(lines.size()) - 6;
    EXPECT_EQ(int(rec.sampleTimes.size()), samples);
    // A sample is stamped after its readings, so the first stamp is the reading time itself.
    const double read = rec.sampleTimes[0];
    // Sample i, counted from 0, starts at i * (1 + read) and is taken while that is within 20 s.
    // With a reading time of 0.1 s, 20 / 1.1 gives 18 whole steps and so 19 samples.
    EXPECT_EQ(samples, int(std::floor(20.0 / (1.0 + read))) + 1) << "reading time " << read;
    for (size_t i = 1; i < rec.sampleTimes.size(); ++i)
        EXPECT_NEAR(rec.sampleTimes[i] - rec.sampleTimes[i - 1], 1.0 + read, 0.01) << i;
    // The last sample may start as late as 20 s and gets its stamp one reading time later.
    EXPECT_LE(rec.sampleTimes.back(), 20.0 + read);
    // Progress comes for each sample and again at whole seconds of the waits.
    EXPECT_GE(rec.progress, samples);

    Variant data;
    aux.Review(QStringLiteral("bench_TcLog.txt"), data);
    // value(0) gives an empty string when no message came, so a silent review fails here before
    // data is read as an array.
    ASSERT_EQ(rec.msgs.value(0), QStringLiteral("Review of TC data succeeded."));
    const VBArray& d = data.array();
    EXPECT_EQ(d.at<Variant>(kTcDataMaxDur).toLong(), 20);
    EXPECT_EQ(d.at<Variant>(kTcDataIntervalUnits).toInteger(), kTcIntervalSecs);
    const VBArray& table = d.at<Variant>(kTcDataReview).array();
    ASSERT_EQ(table.count(1), 3);
    ASSERT_EQ(table.count(2), samples);
    const double expected[3] = {truth.sinkTemp + truth.trDelta, truth.sinkTemp, truth.sinkTemp + truth.ttDelta};
    for (int k = 1; k <= samples; ++k)
        for (int tc = 1; tc <= 3; ++tc) EXPECT_NEAR(table.at<double>(tc, k), expected[tc - 1], 0.02) << tc << "," << k;
}

TEST_F(TcLogger, ALogarithmicLogWaitsLongerAfterEachSample) {
    RunLog(Request(QStringLiteral("log_TcLog.txt"), "1", kTcIntervalSecs, 20, kTCLogTypeLog, true, false, false));
    // Waits of 1, 1.3, 1.6, 2, 2.5, 3.2, 4, 5 s after samples 1 to 8.
    const double waits[] = {1, 1.3, 1.6, 2, 2.5, 3.2, 4};
    // Seven gaps need eight samples. The waits before the eighth add up to 15.6 s, which leaves
    // room for the reading times within the 20 s duration.
    ASSERT_GE(rec.sampleTimes.size(), 8u);
    // Each sample also takes the reading time of its thermocouple.
    const double read = rec.sampleTimes[0];
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(rec.sampleTimes[i + 1] - rec.sampleTimes[i], waits[i] + read, 0.01) << i + 1;
    // Only Tr: the others stand as " -" and in brackets in the heading.
    const QStringList lines = VB::ReadAllLines(LogPath("log_TcLog.txt"));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("(Ts)")));
    EXPECT_TRUE(lines[6].trimmed().endsWith(QStringLiteral("-")));
}

TEST_F(TcLogger, AnAbortedLogKeepsItsSamplesAndALogWithoutAFileStillReports) {
    // The hook sees the third sample already recorded, and the abort falls in or before the wait
    // that follows it. The file must then hold exactly three rows under its heading.
    rec.onProgress = [&] {
        if (rec.sampleTimes.size() == 3) aux.AbortRun();
    };
    RunLog(Request(QStringLiteral("cut_TcLog.txt"), "500", kTcIntervalMilliSecs, 60, kTCLogTypeLinear, true, true, false));
    EXPECT_TRUE(rec.canceled);
    EXPECT_EQ(VB::ReadAllLines(LogPath("cut_TcLog.txt")).size(), 6 + 3);
    // Assigning a fresh recorder clears the counts and also the hook, which would otherwise abort
    // the next log at its third sample. The object stays at the same address, so it remains
    // connected.
    rec = AuxRecorder();
    RunLog(Request(QString(), "1", kTcIntervalSecs, 3, kTCLogTypeLinear, true, false, false));
    EXPECT_EQ(rec.completed, 1);
    EXPECT_GE(rec.sampleTimes.size(), 3u);
}

// A slow thermocouple read does not hold an abort for the whole sample: the
// logger takes it before the next thermocouple's reads, and the sample is
// still taken whole.
TEST_F(TcLogger, AnAbortIsTakenBetweenThermocouplesAndTheSampleStaysWhole) {
    // The counter runs on across scans, so the test works with the difference from its value at
    // the start.
    const uint64_t start = Sim::Bench().tcScansHeld.load();
    Sim::Bench().SlowTcScans(1, 2);  // Tr
    Sim::Bench().SlowTcScans(3, 2);  // Tt
    uint64_t heldAtAbort = 0;
    QTimer turn;  // runs at every turn of the message loop the logger yields to
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const uint64_t held = Sim::Bench().tcScansHeld.load() - start;
        // Until a slowed scan has been held there is no sample under way to interrupt. The first
        // turn that sees one notes the count, aborts and stops the timer, so heldAtAbort keeps the
        // value of that moment.
        if (held == 0) return;
        heldAtAbort = held;
        aux.AbortRun();
        turn.stop();
    });
    turn.start();
    RunLog(Request(QString(), "1", kTcIntervalSecs, 60, kTCLogTypeLinear, true, false, true));
    // The slowing is set on the bench and not on this run, so it is taken back before the checks.
    // A failed assertion inside RunLog does not skip these lines.
    Sim::Bench().SlowTcScans(1, 0);
    Sim::Bench().SlowTcScans(3, 0);
    EXPECT_TRUE(rec.canceled);
    EXPECT_EQ(heldAtAbort, 5u) << "the abort waited for more than Tr's five reads";
    // Five reads of Tr and five of Tt make 10; Ts is not selected and adds none. A count of 5
    // would mean that the sample ended with Tr.
    EXPECT_EQ(Sim::Bench().tcScansHeld.load() - start, 10u) << "the sample was cut short";
    ASSERT_EQ(rec.sampleTimes.size(), 1u);
}

TEST_F(TcLogger, ALogThatCannotBeCreatedIsReportedAndEndsWithCompleted) {
    // The first name needs a folder that does not exist; the second climbs from Data/TCLogging to
    // the bench's root, where the last check looks for a stray file.
    for (const char* name : {"NoSuchFolder/x_TcLog.txt", "../../outside_TcLog.txt"}) {
        SCOPED_TRACE(name);
        rec = AuxRecorder();
        RunLog(Request(QString::fromLatin1(name), "1", kTcIntervalSecs, 5, kTCLogTypeLinear, true, false, false));
        EXPECT_EQ(rec.completed, 1);
        EXPECT_EQ(rec.progress, 0) << "nothing is logged without its file";
        ASSERT_EQ(rec.msgs.size(), 1);
        EXPECT_TRUE(rec.msgs[0].startsWith(QStringLiteral("Error in "))) << rec.msgs[0].toStdString();
    }
    EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("/outside_TcLog.txt")));
}

TEST(TcLogReview, ParseFailuresAndAFractionalInterval) {
    // A log with only Tr selected: bracketed names in the heading mark the columns left out, so
    // the review table has its one value at (1, 1). Each case below replaces a single line of this
    // text.
    const QStringList good{"c", "Max Duration: 10", "Log Type: Linear", "Interval: 0.5 sec",
                           "Pt#           Time           Tr            (Ts)          (Tt)",
                           "---           ----           ----          ----          ----",
                           " 1            0.00           25.50          -             -"};
    Variant data;
    QString err;
    clsAuxFcns::ParseTcLogText(QStringLiteral("g"), good, data, err);
    ASSERT_EQ(err, QString());
    EXPECT_DOUBLE_EQ(data.array().at<Variant>(kTcDataSampleInterval).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(data.array().at<Variant>(kTcDataReview).array().at<double>(1, 1), 25.5);
    struct Case {
        int line;
        const char* text;
        const char* error;
    } cases[] = {
        {1, "Duration 10", "Missing Max Duration parameter/value pair."},
        {1, "Max Duration:", "Missing Max Duration value."},
        {1, "Max Duration: 0", "Bad Max Duration: 0"},
        {3, "Interval:", "Missing Sample Interval"},
        {4, "Pt# Time (Tr) (Ts) (Tt)", "No Thermocouples selected."},
    };
    for (const Case& c : cases) {
        QStringList l = good;
        l[c.line] = QString::fromLatin1(c.text);
        clsAuxFcns::ParseTcLogText(QStringLiteral("g"), l, data, err);
        EXPECT_EQ(err, QStringLiteral("Error in ParseTcLogData: ") + QString::fromLatin1(c.error)) << c.text;
        // For the first case data still holds the result of the good text, so this shows that a
        // failed parse clears it.
        EXPECT_TRUE(data.isEmpty());
    }
    clsAuxFcns::ParseTcLogText(QStringLiteral("g"), good.mid(0, 3), data, err);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Error in ParseTcLogData: "))) << "a file cut short";
}

Variant Matrix2(double a, double b, double c, double d) {
    VBArray m(VarType::Double, 1, 2, 1, 2);
    m.at<double>(1, 1) = a;
    m.at<double>(1, 2) = b;
    m.at<double>(2, 1) = c;
    m.at<double>(2, 2) = d;
    return Variant(m);
}

TEST(ResistMatrix, NetworkResistancesOfASuperpositionMatrix) {
    Variant out, err;
    clsAuxFcns aux;
    // The inverse is [2, -1; -1, 2] / 3. The resistor between the nodes is 3, the negative
    // reciprocal of the off-diagonal term, and each node's own resistor is 3, the reciprocal of
    // its row sum 2/3 - 1/3.
    Variant m = Matrix2(2, 1, 1, 2);
    aux.GetResistMatrix(m, out, err);
    ASSERT_EQ(err.toString(), QString());
    const VBArray& r = out.array();
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_NEAR(r.at<double>(i, j), 3.0, 1e-12) << i << j;
    // Without coupling the nodes are joined by no resistor at all.
    m = Matrix2(2, 0, 0, 4);
    aux.GetResistMatrix(m, out, err);
    ASSERT_EQ(err.toString(), QString());
    EXPECT_EQ(out.array().at<double>(1, 2), std::numeric_limits<double>::infinity());
    // The inverse is diagonal with 0.5 and 0.25, so each node keeps just its own resistor, 1 / 0.5
    // = 2 and 1 / 0.25 = 4.
    EXPECT_NEAR(out.array().at<double>(1, 1), 2.0, 1e-12);
    EXPECT_NEAR(out.array().at<double>(2, 2), 4.0, 1e-12);
    m = Matrix2(1, 1, 1, 1);
    aux.GetResistMatrix(m, out, err);
    EXPECT_EQ(err.toString(), QStringLiteral("Error: Matrix determinant = 0 - no inverse exists!"));
    m = Variant(3.0);
    aux.GetResistMatrix(m, out, err);
    EXPECT_EQ(err.toString(), QStringLiteral("Error: input matrix is not an array"));
}

class RadiometerRpc : public RealServer {};

TEST_F(RadiometerRpc, ARequestAcrossTheRpcReturnsTheSimulatedRadiantPower) {
    std::shared_ptr<_clsAuxFcns> aux = mMgr->TaskAuxFcns();
    // Sends one command in element 1 and returns the same array after the call has filled it in:
    // element 3 holds the error text, empty on success, and element 4 the answer.
    auto request = [&](int cmd) {
        VBArray r = VBArray::Variants(1, 4);
        r.set(1, Variant(int16_t(cmd)));
        aux->RunSpectriLightTestForm(r);
        return r;
    };
    VBArray open = request(0);
    EXPECT_EQ(open.get(3).toString(), QString());
    EXPECT_EQ(open.get(4).toString(), QStringLiteral("SIM950-0001"));
    VBArray power = request(4);
    EXPECT_EQ(power.get(3).toString(), QString());
    EXPECT_EQ(power.get(4).toString(), QStringLiteral("25.0"));
    VBArray close = request(99);
    EXPECT_EQ(close.get(3).toString(), QString());
}

TEST_F(RadiometerRpc, TheResultReaderAnswersAcrossTheRpc) {
    ASSERT_TRUE(QDir().mkpath(AppDir() + "Data/Resist/RT1"));
    // QFile::copy does not overwrite, so the target folder must not already hold this file.
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("KESTREL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/resist/Run1_Eqx.txt"),
                            AppDir() + "Data/Resist/RT1/Run1_Eqx.txt"));
    std::shared_ptr<_clsTestDb> db = mMgr->TestDb();
    Variant rec;
    ASSERT_TRUE(db->GetRecords(QStringLiteral("RT1\\Run1_Eqx.txt"), kRecTypeResist, rec));
    ASSERT_EQ(rec.array().count(), 2);
    const VBArray& block = rec.array().at<Variant>(1).array();
    EXPECT_TRUE(block.at<Variant>(9).toBool());
    EXPECT_NEAR(block.at<Variant>(13).array().at<Variant>(1).array().at<Variant>(kDbResistARjx).toSingle(), 5.071, 1e-4);
    // A path that climbs out of the results folder must be refused, even when a different record
    // type is asked for.
    EXPECT_FALSE(db->GetRecords(QStringLiteral("..\\sysparam.dat"), kRecTypeResistLines, rec));
}

} // namespace
