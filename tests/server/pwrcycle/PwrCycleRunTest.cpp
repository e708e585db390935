// The power cycling engine in the test process on the simulated cycler units:
// the aging clock, the evaluation and its failure kinds, the data file, the
// background power reading across midnight and late, the serialised cycler
// commands, the power settings and the port recalibration.
#include "PwrCycleFixture.h"

#include "tests/server/checkout/CheckoutFixture.h"

#include "server/io/daq/modMCcalls.h"
#include "sim/Device.h"
#include "platform/serial/MSComm.h"
#include "server/io/daq/modOpsRegisters.h"

#include <QRegularExpression>

#include <cmath>
#include <map>

namespace {

using namespace modPwrCycle;

QStringList Lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
}

class PwrCycleRun : public PwrCycleFixture {};

} // namespace

// The tick interval and ON/OFF tick counts of the aging clock.
TEST(PwrCycleClock, DutyCycleTicks) {
    struct Case {
        float ton;
        int16_t dc;
        int32_t interval;
        int16_t on, off;
    };
    const Case cases[] = {
        {1.0f, 50, 200, 5, 5},     {40.0f, 50, 4000, 5, 5},  {100.0f, 50, 6000, 5, 5}, {1.0f, 25, 400, 2, 8},
        {1.0f, 65, 154, 6, 3},     {1.0f, 95, 105, 10, 1},   {1.0f, 5, 2000, 0, 9},    {2.0f, 100, 200, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ton << " s at " << c.dc << " %");
        int16_t on = -1, off = -1;
        clsTestPwrCycle::DutyTicks(c.dc, on, off);
        EXPECT_EQ(on, c.on);
        EXPECT_EQ(off, c.off);
        EXPECT_EQ(clsTestPwrCycle::AgingInterval(c.ton, c.dc), c.interval);
    }
}

// Aging switches the simulated stage on and off for the times the duty
// cycle gives, and every ON ages each port by one cycle.
TEST_F(PwrCycleRun, AgingOnAndOffTimesFollowTheDutyCycle) {
    struct Case {
        float ton;
        int16_t dc;
        double on, off;   // seconds
    };
    for (const Case c : {Case{1.0f, 50, 1.0, 1.0}, Case{1.0f, 25, 0.8, 3.2}, Case{40.0f, 40, 20.0, 30.0}}) {
        SCOPED_TRACE(testing::Message() << c.ton << " s at " << c.dc << " %");
        auto& pc = State().Setup.PCycSetup;
        pc.Ton = c.ton;
        pc.DC = c.dc;
        pc.EvalInt = 10;
        ASSERT_EQ(SetUpEngine(8), "");
        rec.power.clear();
        const long cycles0 = Units().Cycles(1);
        ASSERT_TRUE(engine->PowerStart());
        engine->EngageTarnCycling(true);
        Variant run = RunInfo(false);
        engine->Run(run, false);
        EXPECT_TRUE(State().Setup.EngineRunning);
        EXPECT_EQ(engine->TicksPerEval(), VB::CLng(Variant(10 * 60000.0 / engine->TickInterval())));
        QDeadlineTimer deadline(20000);
        while (rec.power.size() < 12 && !deadline.hasExpired()) Clock::RunUntilIdle(5.0 * (c.on + c.off));
        engine->AbortRun();
        EXPECT_FALSE(State().Setup.EngineRunning);
        ASSERT_GE(rec.power.size(), 12u);
        // From the third cycle on: while the first power reading is pending
        // the ticks only count, and the toggles due meanwhile catch up.
        for (size_t i = 4; i + 1 < 12; ++i) {
            const double d = rec.power[i + 1].first - rec.power[i].first;
            EXPECT_NEAR(d, rec.power[i].second == "ON!" ? c.on : c.off, 0.01) << "step " << i;
        }
        K7().Sync();
        int ons = 0;
        for (size_t i = 0; i < rec.power.size(); ++i) ons += rec.power[i].second == "ON!";
        EXPECT_EQ(Units().Cycles(1) - cycles0, ons);
        EXPECT_FALSE(K7().Line(13) && K7().Line(14)) << "an abort leaves the stage off";
    }
}

// Two evaluations of eight ports: their rows, the heading and a power line
// in the data file, and the counters.
TEST_F(PwrCycleRun, LifeTestWritesEachEvaluation) {
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(2)) << Diagnose();
    ASSERT_EQ(rec.progress.size(), 16u);
    const VBArray& last = rec.progress.back().array();
    EXPECT_EQ(VB::CLng(last.get(kPPProgTestData).array().get(kPCyTestNum)), 2);
    EXPECT_EQ(last.get(kPPProgTestData).array().get(kPCyLapsedTime).toString(), "0.03");
    // Each port (all carry the same device): Z near its truth, its
    // network's step response at the end of the pulse.
    const double truth =
        Sim::TrueNetwork(K7().Truth().cycler.port[1].device).StepResponse(double(State().Setup.PCycSetup.Ton));
    for (const Variant& u : rec.progress) {
        const double z = u.array().get(kPPProgTestData).array().get(kPDataZ).toString().toDouble();
        EXPECT_NEAR(z, truth, 0.03 * truth);
    }
    EXPECT_EQ(Units().Cycles(1), 60);
    const QStringList lines = Lines(DataPath());
    const int head = int(lines.indexOf(HeadingLine()));
    ASSERT_GE(head, 0);
    EXPECT_TRUE(lines[head + 2].startsWith(" >>Power<<|")) << lines[head + 2].toStdString();
    EXPECT_EQ(lines[head + 2].size(), 41);
    EXPECT_TRUE(lines[head + 2].contains("   5W |")) << "4 A at 1.2 V: " << lines[head + 2].toStdString();
    const QString row = lines[head + 3];
    EXPECT_EQ(row.size(), 77);
    EXPECT_TRUE(row.startsWith("        1 |  1   |")) << row.toStdString();
    EXPECT_TRUE(row.contains("|        D1 |     0.02 |     -  |     -  |")) << row.toStdString();
    EXPECT_TRUE(row.endsWith(" 1.000 ")) << row.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^ +2 \\|")).size(), 8);
    EXPECT_FALSE(State().Setup.EngineRunning);
}

// A trial run evaluates on its first tick, writes nothing and stops.
TEST_F(PwrCycleRun, TrialRunEvaluatesOnceAndWritesNothing) {
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(1, true)) << Diagnose();
    Clock::RunUntilIdle(30.0);
    EXPECT_EQ(rec.completed, 1);
    EXPECT_EQ(rec.progress.size(), 8u);
    EXPECT_FALSE(QFile::exists(DataPath()));
    EXPECT_EQ(Units().Cycles(1), 0);
    EXPECT_NEAR(State().PwrCyc.RefPower, 5.0 * 1.2, 0.1);
}

namespace {

// Ports whose devices fail each way, behind a trial that sets the
// reference power.
class PwrCycleFailures : public PwrCycleFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.cycler.port[2].openAtCycle = 1;
        s.cycler.port[4].noHeatAtCycle = 1;
        s.cycler.port[5].rippleFraction = 0.3;
        s.cycler.port[5].rippleHz = 100.0;
        s.cycler.port[6].shortAtCycle = 1;
    }
};

// Port devices with a resistance large enough that a pulse of under half a
// watt still heats them well over 3 K.
class PwrCycleLowPower : public PwrCycleFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        for (int p = 1; p <= 16; ++p)
            for (double& r : s.cycler.port[size_t(p)].device.cauerR) r *= 10.0;
        s.cycler.port[3].shortAtCycle = 1;
    }
};

} // namespace

TEST_F(PwrCycleFailures, EachFailureKindMarksItsPort) {
    ASSERT_EQ(SetUpEngine(8), "");
    // The trial sets the reference power; an oscillating port fails there
    // already, the others age one interval and fail at its evaluation.
    ASSERT_TRUE(RunEvaluations(1, true)) << Diagnose();
    std::map<int, Variant> last;   // port -> its last progress
    QString texts;
    auto take = [&] {
        for (const Variant& u : rec.progress)
            last[VB::CInt(u.array().get(kPPProgTestState).array().get(kPPCurrSubTest))] = u;
        if (!rec.progress.empty()) texts += rec.progress.back().array().get(kPPProgTestMsg).toString();
        rec.progress.clear();
        rec.completed = 0;
    };
    take();
    ASSERT_TRUE(RunEvaluations(1)) << Diagnose();
    take();
    struct Case {
        int port;
        const char* z;
        int32_t state;
        const char* text;
    };
    const Case cases[] = {
        {1, nullptr, kPortActive, nullptr},
        {2, "No Pulse", kPortNoPulse, "DUT on Port #2 has failed OPEN and eliminated from further testing."},
        {4, "No DelTj", kPortNoDeltaTj, "Delta Tj near zeroDUT on Port #4"},
        {5, "Pwr Osc", kPortNoPulse,
         "DUT on Port #5 has failed with power oscillations detected and eliminated from further testing."},
        {6, "Shorted", kPortShorted, "DUT on Port #6 has failed  and eliminated from further testing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_TRUE(last.count(c.port));
        const VBArray d = last[c.port].array().get(kPPProgTestData).array();
        if (c.z) {
            EXPECT_EQ(d.get(kPDataZ).toString(), c.z);
            EXPECT_EQ(d.get(kPCyZrel).toString(), "-  ");
            EXPECT_TRUE(texts.contains(c.text)) << texts.toStdString();
        }
        EXPECT_EQ(State().Tables.PortStatusTable.at<int32_t>(c.port), c.state);
    }
    // A failed port's row is in the file; the next set-up leaves it out.
    EXPECT_TRUE(Lines(DataPath()).filter(QRegularExpression("^ +1 \\| +2   \\|")).value(0).contains("No Pulse"));
    ASSERT_EQ(SetUpEngine(8), "");
    EXPECT_EQ(engine->NumSubTests(), 4);
}

// The reference power keeps its fraction: ports of under half a watt build
// a reference a shorted port falls below.
TEST_F(PwrCycleLowPower, ReferencePowerKeepsItsFraction) {
    State().Setup.SetupVals.set(10, Variant(0.3f));
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(1, true)) << Diagnose();
    EXPECT_NEAR(State().PwrCyc.RefPower, 0.3 * 1.2, 0.01);
    rec.progress.clear();
    rec.completed = 0;
    ASSERT_TRUE(RunEvaluations(1)) << Diagnose();
    ASSERT_EQ(rec.progress.size(), 8u);
    EXPECT_EQ(rec.progress[2].array().get(kPPProgTestData).array().get(kPDataZ).toString(), "Shorted");
    EXPECT_EQ(State().Tables.PortStatusTable.at<int32_t>(3), kPortShorted);
    EXPECT_EQ(State().Tables.PortStatusTable.at<int32_t>(1), kPortActive);
}

// A background reading that falls due just before midnight is collected
// just after it, and aging goes on.
TEST_F(PwrCycleRun, BackgroundReadingAcrossMidnight) {
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(engine->PowerStart());
    engine->EngageTarnCycling(true);
    Variant run = RunInfo(false);
    engine->Run(run, false);
    ASSERT_TRUE(BgReadingPending());
    // The reading falls due 50 ms before midnight; the next tick comes
    // 100 ms after it.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 2), QTime(23, 59, 59, 900)));
    State().Das.BgReadsDueTime = 86399.95f;
    QDeadlineTimer deadline(10000);
    while (rec.power.size() < 4 && !deadline.hasExpired()) Clock::RunUntilIdle(1.0);
    EXPECT_LT(Clock::Timer(), 100.0) << "midnight was crossed";
    EXPECT_FALSE(BgReadingPending());
    EXPECT_NEAR(State().PwrCyc.MeanP, 4.0 * 1.2, 0.1);
    EXPECT_NEAR(State().PwrCyc.MeanI, 4.0, 0.05);
    ASSERT_GE(rec.power.size(), 4u);
    EXPECT_EQ(rec.power[1].second, "OFF!");
}

// A reading missed by far more than its window (the server was held up) is
// taken late, never left pending with the stage on.
TEST_F(PwrCycleRun, LateBackgroundReadingIsTakenLate) {
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(engine->PowerStart());
    engine->EngageTarnCycling(true);
    Variant run = RunInfo(false);
    engine->Run(run, false);
    ASSERT_TRUE(BgReadingPending());
    double late = Clock::Timer() - 150.0;
    if (late < 0) late += 86400.0;
    State().Das.BgReadsDueTime = float(late);
    QDeadlineTimer deadline(10000);
    while (rec.power.size() < 3 && !deadline.hasExpired()) Clock::RunUntilIdle(1.0);
    EXPECT_FALSE(BgReadingPending());
    EXPECT_GE(rec.power.size(), 3u) << "the stage goes on toggling";
}

// A command started while another one strobes waits for it: the bytes and
// strobes of the two never interleave.
TEST_F(PwrCycleRun, CyclerCommandsAreSerialised) {
    auto recorder = std::make_shared<RecordingBoard>(Sim::Analyzer());
    Daq::InstallBoard(Sim::kAnalyzerBoardNum, recorder);
    auto cmd = [](int v) { return QStringList{QStringLiteral("R%1").arg(v), "S+", "S-"}; };
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { modPCycTarn::SelectPortCmd(5); ran = true; }, Qt::QueuedConnection);
    modPCycTarn::SetDUTCmd(3);
    EXPECT_TRUE(ran) << "the second command ran before the first returned";
    EXPECT_EQ(recorder->log, cmd(192) + cmd(130) + cmd(164));
    EXPECT_EQ(Units().DutPort(), 3);
    EXPECT_EQ(Units().SelectedPort(), 5);
    EXPECT_FALSE(modPCycTarn::CommandBusy());
    // Engaging writes the byte without a strobe.
    recorder->Clear();
    modPCycTarn::EngageCyclingCmd(true);
    EXPECT_EQ(recorder->log, QStringList{"R36"}) << "the select-port value of the last command, engaged";
    EXPECT_TRUE(Units().Engaged());
}

// Stored pulse parameters: the tolerance search, the texts, the gains.
TEST_F(PwrCycleRun, PulseParameterLookUp) {
    auto& t = State().Setup.PPParamTable;
    t = VBArray(VarType::Single, 1, 3, 0, 3);
    const float rows[3][3] = {{10.0f, 0.9f, 12.0f}, {10.4f, 1.1f, 14.0f}, {2.0f, 0.7f, 3.0f}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) t.at<float>(k + 1, r + 1) = rows[r][k];
    PwrCycleState& pc = State().PwrCyc;
    EXPECT_EQ(PPParamDataStatus(10.3f, true), "");
    EXPECT_EQ(pc.PulseGain, 14);
    EXPECT_FLOAT_EQ(pc.PulsePreload, 1.1f);
    EXPECT_EQ(PPParamDataStatus(10.0f, false), "");
    EXPECT_EQ(pc.AgingGain, 8);
    EXPECT_EQ(PPParamDataStatus(2.0f, false), "");
    EXPECT_EQ(pc.AgingGain, 1) << "the aging gain never drops below 1";
    EXPECT_EQ(PPParamDataStatus(0.05f, true),
              "A pulse of 0.1 amp is less than 1% of full-scale, too small for Power Cycle Testing.");
    EXPECT_TRUE(PPParamDataStatus(5.0f, true).startsWith("There is no existing pulse parameter data for a 5.0 amp pulse."));
    t = VBArray(VarType::Single, 1, 3, 0, 0);
    EXPECT_TRUE(PPParamDataStatus(5.0f, true).startsWith("There is no existing pulse parameter data for this device."));
}

// Result texts and the initial impedance.
TEST(PwrCycleTexts, PowerImpedanceAndInitialImpedance) {
    ResetServerState();
    const std::pair<double, const char*> powers[] = {{0.0456, " .046"}, {12.3456, " 12.35"}, {150.0, " 150.0"}};
    for (const auto& p : powers) EXPECT_EQ(PowerText(p.first), p.second) << p.first;
    const std::pair<double, const char*> zs[] = {{0.0123, ".0123"}, {0.456, " 0.456"}, {45.6, " 45.6"}, {456.0, " 456"}};
    for (const auto& z : zs) EXPECT_EQ(ImpedanceText(z.first), z.second) << z.first;
    ComputeZinit(1, 7, 2.0f);
    ComputeZinit(2, 7, 2.2f);
    EXPECT_NEAR(State().PwrCyc.Zinit[7], 2.1f, 1e-6);
    ComputeZinit(3, 7, 2.4f);
    EXPECT_NEAR(State().PwrCyc.Zinit[7], 2.2f, 1e-6);
    ComputeZinit(4, 7, 9.0f);
    EXPECT_NEAR(State().PwrCyc.Zinit[7], 2.2f, 1e-6);
    // Lapsed time past 32767 minutes.
    State().Setup.PCycSetup.EvalInt = 600;
    State().PwrCyc.EvalsThisRun = 100;
    State().PwrCyc.ResumeHours[7] = 5.0f;
    EXPECT_FLOAT_EQ(LapsedHours(7), 1005.0f);
}

// Client tables out of range are refused with a message, nothing changed.
TEST_F(PwrCycleRun, ClientArraysAndUnitCountsAreRangeChecked) {
    ASSERT_EQ(SetUpEngine(8), "");
    EXPECT_EQ(engine->NumSubTests(), 8);
    VBArray rows(VarType::Variant, 1, 33, 1, 2);
    VBArray d = VBArray::Variants(1, kPPTestInfoFields);
    d.set(kPPTestInfoData, Variant(rows));
    Variant info(d), answer;
    engine->SetUp(info, answer);
    EXPECT_TRUE(answer.array().get(kPPSetupMsg).toString().contains("more than the 32 ports")) ;
    VBArray one(VarType::Variant, 1, 1, 1, 2);
    one.set(1, 1, Variant(true));
    one.set(1, 2, Variant(int16_t(20)));
    d.set(kPPTestInfoData, Variant(one));
    info = Variant(d);
    engine->SetUp(info, answer);
    EXPECT_TRUE(answer.array().get(kPPSetupMsg).toString().contains("cycler port 20")) ;
    QString msg;
    Variant r = engine->RecalAllTarn(Variant(int16_t(kRecalTypeNone)), 0, msg, 5);
    EXPECT_TRUE(msg.contains("at most four")) << msg.toStdString();
    EXPECT_EQ(State().Sys.TarnUnitCount, 2);
    int16_t dut = 17;
    EXPECT_THROW(engine->SetDUT(dut), VBError);
    EXPECT_EQ(modOps::Regs().CyclerDut, 0);
    dut = 12;
    engine->SetDUT(dut);
    EXPECT_EQ(modOps::Regs().CyclerDut, 12);
    EXPECT_EQ(Units().DutPort(), 12);
}

// An old file of the test's name that the scan could not read is kept
// beside the new one, never deleted.
TEST_F(PwrCycleRun, AnUnreadableOldDataFileIsKept) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(DataPath()).path()));
    const QByteArray old = "old results of another test, no heading\r\n";
    {
        QFile f(DataPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(1)) << Diagnose();
    const QStringList kept = QDir(QFileInfo(DataPath()).path()).entryList({"Life1_PCyc.txt.*.old"});
    ASSERT_EQ(kept.size(), 1);
    QFile f(QFileInfo(DataPath()).path() + "/" + kept[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_GE(Lines(DataPath()).indexOf(HeadingLine()), 0);
}

// Graph data of a port above 9: the per-port tables reach all 32 ports.
TEST_F(PwrCycleRun, GraphDataCoversEveryPort) {
    SetActivePorts(16);
    ASSERT_EQ(SetUpEngine(16), "");
    ASSERT_TRUE(RunEvaluations(1)) << Diagnose();
    Variant g;
    engine->GetGraphData(12, true, g);
    ASSERT_TRUE(g.isArray());
    const VBArray& a = g.array();
    EXPECT_EQ(VB::CInt(a.get(kPGrCurrSubTest)), 12);
    const VBArray delta = a.get(kPGrDeltaData).array();
    EXPECT_GT(VB::CDbl(delta.get(2).array().get(12)), 3.0);
    EXPECT_EQ(VB::CInt(delta.get(7).array().get(16)), 1);
    const VBArray histo = a.get(kPGrHistoData).array();
    EXPECT_TRUE(VB::CBool(histo.get(3)));
    EXPECT_EQ(histo.get(1).array().UBound(1), 16) << "all 16 rows of the evaluation";
    Variant none;
    engine->GetGraphData(33, false, none);
    EXPECT_TRUE(none.isEmpty());
}

namespace {

// A port that opens in the second evaluation interval (30 cycles each) and,
// after it, one whose device heats more than the others (a row that slipped
// to a neighbour's port would show).
class PwrCycleHistory : public PwrCycleFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.cycler.port[2].openAtCycle = 40;
        for (double& r : s.cycler.port[5].device.cauerR) r *= 1.5;
    }
};

} // namespace

// The history a graph shows of a port is that port's rows of the data file,
// also after a port before it has failed and is no longer written.
TEST_F(PwrCycleHistory, HistoryRowsStayWithTheirPorts) {
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(3)) << Diagnose();
    ASSERT_EQ(State().Tables.PortStatusTable.at<int32_t>(2), kPortNoPulse);
    // (port, evaluation) -> the cells of its row in the file.
    std::map<std::pair<int, int>, QStringList> file;
    for (const QString& l : Lines(DataPath())) {
        const QStringList f = l.split(QLatin1Char('|'));
        if (l.size() <= 60 || f.size() < 8 || f[0].trimmed().toInt() < 1) continue;
        file[{f[1].trimmed().toInt(), f[0].trimmed().toInt()}] = f;
    }
    ASSERT_FALSE(file.count({2, 3})) << "the open port is not evaluated after it failed";
    for (int port : {1, 5, 8}) {
        SCOPED_TRACE(port);
        Variant g;
        engine->GetGraphData(int16_t(port), true, g);
        ASSERT_TRUE(g.isArray());
        const int row = VB::CInt(g.array().get(kPGrCurrSubTest));
        const VBArray histo = g.array().get(kPGrHistoData).array();
        ASSERT_TRUE(VB::CBool(histo.get(3)));
        const VBArray z = histo.get(1).array(), h = histo.get(2).array();
        ASSERT_EQ(z.UBound(2), 3);
        for (int e = 1; e <= 3; ++e) {
            SCOPED_TRACE(e);
            ASSERT_TRUE(file.count({port, e}));
            const QStringList& f = file[{port, e}];
            EXPECT_DOUBLE_EQ(VB::CDbl(z.get(row, e)), VB::Val(f[6]));
            EXPECT_DOUBLE_EQ(VB::CDbl(h.get(row, e)), VB::Val(f[3]));
        }
    }
    Variant g;
    engine->GetGraphData(1, true, g);
    const VBArray z1 = g.array().get(kPGrHistoData).array().get(1).array();
    EXPECT_TRUE(z1.get(2, 3).isEmpty()) << "the failed port's row stays empty";
}

// Port recalibration: one correction per port of the units, the published
// table, the checks of implausible corrections.
TEST_F(PwrCycleRun, PortRecalibration) {
    VBArray ports(VarType::Boolean, 1, 32);
    for (int p = 1; p <= 16; ++p) ports.set(p, Variant(true));
    QString err;
    engine->SetTarnActivePorts(ports, err);
    engine->let_RecalTypeTarn(RecalTypes(kRecalTypeTc));
    QString msg;
    const Variant r = engine->RecalAllTarn(Variant(int16_t(kRecalTypeTc)), kTcTr, msg, 2);
    ASSERT_TRUE(r.isArray());
    EXPECT_EQ(r.array().UBound(1), 16);
    EXPECT_EQ(msg, "");
    EXPECT_NEAR(r.array().at<float>(0), 25.0, 0.1) << "element 0 is the reference thermocouple";
    for (int p = 1; p <= 16; ++p) EXPECT_NEAR(r.array().at<float>(p), 0.0, 0.15) << "port " << p;
    engine->InitTarnRecals();
    EXPECT_FALSE(State().PwrCyc.PortRecalVals.get(16).isEmpty());
    // Prev with an empty entry gives 0 for that port.
    State().PwrCyc.PortRecalVals.set(4, Variant());
    State().PwrCyc.PortRecalVals.set(5, Variant(1.26f));
    State().PwrCyc.PortRecalVals.set(6, Variant(180.0f));
    const Variant prev = engine->RecalAllTarn(Variant(int16_t(kRecalTypePrev)), 0, msg, 2);
    EXPECT_EQ(prev.array().at<float>(4), 0.0f);
    EXPECT_NEAR(prev.array().at<float>(5), 1.26f, 1e-6);
    EXPECT_TRUE(msg.contains("High positive Recal indicates no sense current is flowing (open).")) << msg.toStdString();
    State().PwrCyc.PortRecalVals.set(6, Variant(-25.0f));
    engine->RecalAllTarn(Variant(int16_t(kRecalTypePrev)), 0, msg, 2);
    EXPECT_TRUE(msg.endsWith("Check to be sure that device is at the recalibration thermocouple temperature.")) << msg.toStdString();
    State().PwrCyc.PortRecalVals.set(6, Variant(1.0f));
    engine->InitTarnRecals();
    EXPECT_NEAR(VB::CDbl(State().PwrCyc.PortRecalVals.get(5)), 1.3, 1e-6);
}

// A supply current limit that cannot be set stops the set-up with the
// supply's message, never silently.
TEST_F(PwrCycleRun, CurrentLimitFailureIsReported) {
    for (int n = 1; n <= SerialPorts::kMaxPort; ++n)
        SerialPorts::SetDevicePath(n, root.path() + QStringLiteral("/absent/tty%1").arg(n));
    State().Sys.SysParams.set(kSP_BoosterCurr, Variant(20.0));
    Variant info = TestInfo(8), answer;
    engine->SetUp(info, answer);
    EXPECT_EQ(answer.array().get(kPPSetupMsg).toString(), "Power Booster communication failed!");
    EXPECT_EQ(VB::CInt(answer.array().get(kPPSetupPrevTested)), 0);
}

// The supply's current limit fails when the engine starts aging again after
// an evaluation (the booster's link goes dead between two evaluations): the
// run stops with the supply's message and the power stage off, never
// silently, and the devices are not aged again.
TEST_F(PwrCycleRun, CurrentLimitFailureInTheAutomaticRerunIsReported) {
    ASSERT_EQ(SetUpEngine(8), "");
    qsizetype atCompletion = -1;
    rec.onCompleted = [&] {
        if (rec.completed != 1) return;
        atCompletion = rec.userMsgs.size();
        for (int n = 1; n <= SerialPorts::kMaxPort; ++n)
            SerialPorts::SetDevicePath(n, root.path() + QStringLiteral("/absent/tty%1").arg(n));
        State().Sys.SysParams.set(kSP_BoosterCurr, Variant(20.0));
        State().Booster.BoosterParams.set(kBFP_AdaptType, Variant(double(kCommAdapterPrologix)));
        State().Booster.BoosterParams.set(kBFP_ShuntSize, Variant(20.0));
    };
    powered = engine->PowerStart();
    ASSERT_TRUE(powered);
    engine->EngageTarnCycling(true);
    Variant run = RunInfo(false);
    engine->Run(run, false);
    QDeadlineTimer deadline(40000);
    while (rec.completed < 1 && !deadline.hasExpired()) Clock::RunUntilIdle(600.0);
    ASSERT_GE(rec.completed, 1) << Diagnose();
    Clock::RunUntilIdle(600.0);
    // No second evaluation: the devices were not aged again.
    EXPECT_EQ(rec.progress.size(), 8u) << Diagnose();
    ASSERT_GE(atCompletion, 0);
    const QStringList after = rec.userMsgs.mid(atCompletion);
    EXPECT_FALSE(after.contains("ON!")) << Diagnose();
    QStringList texts = after;
    texts.removeAll("OFF!");
    ASSERT_FALSE(texts.isEmpty()) << "the failure was silent: " << Diagnose();
    EXPECT_FALSE(texts.last().trimmed().isEmpty()) << after.join(" / ").toStdString();
    EXPECT_FALSE(State().Setup.EngineRunning);
    EXPECT_EQ(modOps::Regs().PowerStageOn, 0);
    EXPECT_FALSE(K7().Line(13) && K7().Line(14));
}

// PowerFinish after a run: the power stage and the analyzer supplies off.
TEST_F(PwrCycleRun, PowerFinishSwitchesTheStageAndTheAnalyzerOff) {
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(1)) << Diagnose();
    modOps::SetPowerStage(-1);
    ASSERT_TRUE(K7().Line(13) && K7().Line(14));
    engine->PowerFinish();
    EXPECT_EQ(modOps::Regs().PowerStageOn, 0);
    EXPECT_FALSE(K7().Line(13) && K7().Line(14));
    EXPECT_FALSE(K7().SuppliesOn());
}

// With the spreadsheet output on, the twin holds, cell by cell, the heading,
// the power line and every row of the text file.
TEST_F(PwrCycleRun, TheSpreadsheetTwinHoldsTheRowsOfTheTextFile) {
    State().Sys.SysParams.set(kSp_OutputXLSdata, Variant(true));
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(2)) << Diagnose();
    auto cells = [](const QString& line) {
        QStringList c;
        for (const QString& x : line.split('|')) c << x.trimmed();
        return c;
    };
    const QStringList text = Lines(DataPath());
    QString twinPath = DataPath();
    twinPath.replace(".txt", ".xls");
    QStringList twin;
    for (const QString& l : Lines(twinPath)) twin << l;
    auto inTwin = [&](const QStringList& want) {
        for (const QString& l : twin) {
            QStringList got = l.split('\t');
            while (!got.isEmpty() && got.last().isEmpty() && got.size() > want.size()) got.removeLast();
            if (got == want) return true;
        }
        return false;
    };
    const int head = int(text.indexOf(HeadingLine()));
    ASSERT_GE(head, 0);
    EXPECT_TRUE(inTwin(cells(text[head]))) << "heading";
    const QStringList rows = text.filter(QRegularExpression("^ +[12] \\|"));
    ASSERT_EQ(rows.size(), 16);
    for (const QString& r : rows) EXPECT_TRUE(inTwin(cells(r))) << r.toStdString() << "\n" << twin.join("\n").toStdString();
    const QStringList power = text.filter(QRegularExpression("^ >>Power<<\\|"));
    ASSERT_FALSE(power.isEmpty());
    EXPECT_TRUE(inTwin(cells(power.first()))) << power.first().toStdString();
}

// EditPwrCycDatFile moves the test to a new data file without the ports over
// their limit: the comment heads the new file, the failed port's rows are
// left out, the others kept, and the port tables come back with the port
// inactive; the old file stays as it was.
TEST_F(PwrCycleRun, EditPwrCycDatFileMovesTheTestWithoutTheFailedPorts) {
    ASSERT_EQ(SetUpEngine(8), "");
    ASSERT_TRUE(RunEvaluations(2)) << Diagnose();
    const QStringList before = Lines(DataPath());
    State().Tables.PortStatusTable.at<int32_t>(3) = kPortNoPulse;
    VBArray limits(VarType::Long, 1, 32);
    for (int p = 1; p <= 32; ++p) limits.set(p, Variant(int32_t(kPortActive)));
    VBArray a = VBArray::Variants(1, 3);
    a.set(1, Variant("Life2_PCyc.txt"));
    a.set(2, Variant(limits));
    a.set(3, Variant("Life test continued without port 3"));
    Variant arr(a);
    engine->EditPwrCycDatFile(arr);
    EXPECT_EQ(State().Setup.DataFileName, "Life2_PCyc.txt");
    ASSERT_TRUE(arr.isArray());
    const Variant status = arr.array().get(1);
    ASSERT_TRUE(status.isArray());
    EXPECT_EQ(VB::CLng(status.array().get(3)), kPortInActive);
    EXPECT_EQ(VB::CLng(status.array().get(2)), kPortActive);
    const QString newPath = root.path() + "/Data/PowerCycle/PC1/Life2_PCyc.txt";
    const QStringList after = Lines(newPath);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.first(), "Life test continued without port 3");
    const QRegularExpression port3("^ +\\d+ \\| +3   \\|"), anyRow("^ +\\d+ \\| +\\d+   \\|");
    EXPECT_EQ(after.filter(port3).size(), 0);
    EXPECT_EQ(after.filter(anyRow).size(), 14);
    EXPECT_EQ(before.filter(port3).size(), 2);
    EXPECT_EQ(Lines(DataPath()), before);
}
