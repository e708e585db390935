// The pulse and surge engines in the test process on the simulated analyzer
// (virtual clock): the ways a run ends, the data-file rules and the stored
// pulse parameters.
#include "tests/server/pulseops/PulseOpsFixture.h"

#include "common/VBConv.h"
#include "common/VBFile.h"
#include <QRegularExpression>
#include "server/core/config/modFiles.h"
#include "server/engines/pulse/clsTestPulse.h"
#include "server/engines/pulse/clsTestSurge.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "platform/serial/MSComm.h"
#include "server/core/frmTestMgr.h"
#include "server/io/serial/modComm.h"
#include "server/io/serial/modCommBooster.h"
#include "sim/serial/BoosterBus.h"
#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

class PulseEngine : public PulseOpsFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override { s.extSupplyVolts = 12.0; }
    void SetUp() override {
        PulseOpsFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QDir().mkpath(root.path() + "/Data/Pulse"));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/Data/Surge"));
        auto& st = State();
        st.Core.DataDirs.set(kDirPulse, Variant("Pulse\\"));
        st.Core.DataDirs.set(kDirSurge, Variant("Surge\\"));
        st.Setup.CurSetupName = "PP1.stp";
        st.Setup.DataFileName = "Lot1_Pul.txt";
        st.Setup.DataFileAvailable = true;
        st.Sys.SysParams.set(kSp_OutputXLSdata, Variant(true));
        st.Setup.SetupVals.set(9, Variant(0.05f));    // pulse duration, s
        st.Setup.SetupVals.set(10, Variant(2.0f));    // pulse current, A
        modOps::SetAnalyzerPower(-1);
        modOps::InitDeviceSetup();
    }
    QString Folder() const { return root.path() + "/Data/Pulse/PP1.stp/"; }
    static Variant Setup(int subTests, int32_t testType) {
        VBArray sub(VarType::Variant, 1, subTests, 1, 4);
        for (int i = 1; i <= subTests; ++i) {
            sub.set(i, 1, Variant(true));
            sub.set(i, 2, Variant(int16_t(i)));
            sub.set(i, 3, Variant(int16_t(i)));
            sub.set(i, 4, Variant(false));
        }
        VBArray d = VBArray::Variants(1, kPPTestInfoFields);
        d.set(kPPTestInfoData, Variant(sub));
        d.set(kPPTestInfoSenseMode, Variant(int32_t(kPulseSenseTypeDeltaTj)));
        d.set(kPPTestInfoChanMode, Variant(int16_t(kPPChannelMulti)));
        d.set(kPPTestInfoTestMode, Variant(testType));
        d.set(kPPTestInfoTrialPulses, Variant(false));
        d.set(kPPTestInfoTestRepeats, Variant(int32_t(0)));
        d.set(kPPTestInfoTestRepeatInterval, Variant(int32_t(0)));
        d.set(kPPTestInfoHandlerActive, Variant(false));
        d.set(kPPTestInfoBatchActive, Variant(false));
        d.set(kPPTestInfoBatchFileName, Variant(""));
        return Variant(d);
    }
    static Variant RunInfo(const QString& id) {
        VBArray r = VBArray::Variants(1, kPPRunInfoItems);
        r.set(kPPRunTestType, Variant(int32_t(kTestStartManual)));
        r.set(kPPRunDevId, Variant(id));
        r.set(kPPRunUserGain, Variant(int16_t(20)));
        r.set(kPPRunDuration, Variant(-1.0f));
        r.set(kPPRunOutputData, Variant(true));
        r.set(kPPRunRepeatCnt, Variant(int32_t(1)));
        r.set(kPPRunBatchExecute, Variant(false));
        return Variant(r);
    }
    // Runs the armed tick to its end on the virtual clock.
    void RunUntilCompleted(bool& completed) {
        for (int i = 0; i < 200 && !completed; ++i) Clock::RunUntilIdle(600.0);
        ASSERT_TRUE(completed) << "no Completed";
    }
    bool StageOff() { return !(K7().Line(13) && K7().Line(14)) && K7().HeatingCurrent() == 0.0; }
    static QStringList Lines(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }
    // The data rows: the lines after the dash line under the column heading.
    static QStringList Rows(const QStringList& lines) {
        QStringList out;
        bool data = false;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith("Tst#")) {
                data = true;
                ++i;
                continue;
            }
            if (data && lines[i].size() > 70) out << lines[i];
        }
        return out;
    }
};

// An abort raised in the Progress of sub-test 1 of the second device: no
// further Progress, Completed canceled, the power stage off, and the data
// file holds the first device's rows whole and nothing of the second.
TEST_F(PulseEngine, AnAbortMidDeviceLeavesThePowerStageOffAndTheDataFileWhole) {
    clsTestPulse eng;
    clsTestPulse_Events ev;
    int progress = 0;
    bool completed = false, canceled = false, abortAtFirst = false;
    ev.onProgress = [&](Variant& u, bool&) {
        ++progress;
        EXPECT_EQ(VB::CInt(u.array().get(kPPProgTestCode)), kErrPPOK) << u.array().get(kPPProgTestMsg).toString().toStdString();
        if (abortAtFirst) eng.AbortRun();
    };
    ev.onCompleted = [&](Variant&, bool c) {
        completed = true;
        canceled = c;
    };
    eng.Advise(&ev, nullptr);
    Variant in = Setup(2, kPPTestTypeMulti), out;
    eng.SetUp(in, out);
    ASSERT_EQ(out.array().get(kPPSetupMsg).toString().trimmed(), "");
    ASSERT_TRUE(eng.PowerStart());
    Variant r1 = RunInfo("7");
    eng.Run(r1);
    EXPECT_TRUE(eng.RUNNING());
    EXPECT_TRUE(State().Setup.EngineRunning);
    RunUntilCompleted(completed);
    EXPECT_FALSE(canceled);
    EXPECT_EQ(progress, 2);
    EXPECT_FALSE(State().Setup.EngineRunning);
    const QStringList first = Rows(Lines(Folder() + "Lot1_Pul.txt"));
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first[0].startsWith("1/1")) << first[0].toStdString();
    EXPECT_TRUE(first[1].startsWith("1/2")) << first[1].toStdString();
    // Both rows of the device carry its own ID, not the next one.
    EXPECT_EQ(first[0].split('|')[1].trimmed(), "7");
    EXPECT_EQ(first[1].split('|')[1].trimmed(), "7");

    completed = false;
    progress = 0;
    abortAtFirst = true;
    Variant r2 = RunInfo("8");
    eng.Run(r2);
    RunUntilCompleted(completed);
    EXPECT_TRUE(canceled);
    EXPECT_EQ(progress, 1);
    EXPECT_TRUE(StageOff());
    EXPECT_FALSE(eng.RUNNING());
    EXPECT_EQ(Rows(Lines(Folder() + "Lot1_Pul.txt")), first);
    EXPECT_EQ(Rows(Lines(Folder() + "Lot1_Pul.xls")).size(), 0);   // the companion is tabbed
    EXPECT_EQ(Lines(Folder() + "Lot1_Pul.xls").filter("\t7\t").size(), 2);
}

// Junction samples that give no extrapolated rise fail the processing
// (code 14 in the engine, which then evaluates nothing and writes no row).
TEST_F(PulseEngine, JunctionProcessingWithoutARiseToExtrapolateFails) {
    auto& p = State().Pulse;
    p.CurPulse.dt = 1.0f;
    p.CurPulse.Nreads = 1200;
    p.ActiveSenseChannel = 3;
    State().Tables.TjSampleTable = VBArray(VarType::Single, 1, 2, 1, 1200);   // no row for channel 3
    QString msg;
    EXPECT_FALSE(modPowerPulse::ProcessTjData(msg));
    EXPECT_TRUE(msg.startsWith("Error in ProcessTjData: ")) << msg.toStdString();
    // The same samples on a channel the table holds: a rise of 10 degC that
    // falls as the square root of time.
    p.ActiveSenseChannel = 1;
    for (int i = 1; i <= 1200; ++i)
        State().Tables.TjSampleTable.at<float>(1, i) = float(10.0 - 0.05 * std::sqrt(double(i)));
    EXPECT_TRUE(modPowerPulse::ProcessTjData(msg)) << msg.toStdString();
    EXPECT_NEAR(p.DeltaTj, 10.0, 0.05);
}

// An error in the lookup of the stored parameters is never taken for a find:
// the text comes back, is logged, and nothing is taken over.
TEST_F(PulseEngine, AStoredParameterLookupErrorIsReportedNotFound) {
    auto& st = State();
    st.Setup.PPParamTable = VBArray(VarType::Single, 1, 3, 1, 1);
    st.Setup.PPParamTable.at<float>(1, 1) = 2.0f;
    st.Setup.PPParamTable.at<float>(2, 1) = 3.3f;
    st.Setup.PPParamTable.at<float>(3, 1) = 12.0f;
    st.Sys.CurrHi = 0;   // the full-scale current the lookup divides by
    st.Sys.Preload = 1.0f;
    bool all = true;
    const QString msg = modPowerPulse::PPParamDataStatus(2.0f, all);
    EXPECT_TRUE(msg.startsWith("Error in PPParamDataStatus:")) << msg.toStdString();
    EXPECT_FALSE(st.Pulse.ParamsFound);
    EXPECT_EQ(st.Sys.Preload, 1.0f);
    st.Sys.CurrHi = 10;
    EXPECT_EQ(modPowerPulse::PPParamDataStatus(2.0f, all), "");
    EXPECT_TRUE(st.Pulse.ParamsFound);
    EXPECT_EQ(st.Sys.Preload, 3.3f);
}

// Trimming the last test rewrites the data file and its companion whole,
// each without the removed rows; a number below the count changes nothing.
TEST_F(PulseEngine, TrimmingRemovesTheLastTestFromTheFileAndItsCompanion) {
    clsTestPulse eng;
    clsTestPulse_Events ev;
    bool completed = false;
    ev.onCompleted = [&](Variant&, bool) { completed = true; };
    eng.Advise(&ev, nullptr);
    Variant in = Setup(1, kPPTestTypeSingle), out;
    eng.SetUp(in, out);
    ASSERT_TRUE(eng.PowerStart());
    for (const char* id : {"1", "2", "3"}) {
        completed = false;
        Variant r = RunInfo(id);
        eng.Run(r);
        RunUntilCompleted(completed);
    }
    const QString data = Folder() + "Lot1_Pul.txt", twin = Folder() + "Lot1_Pul.xls";
    ASSERT_EQ(Rows(Lines(data)).size(), 3);
    const QStringList twinBefore = Lines(twin);
    EXPECT_FALSE(eng.TrimDataFileAt(2) && Rows(Lines(data)).size() != 3);
    EXPECT_EQ(Rows(Lines(data)).size(), 3);
    ASSERT_TRUE(eng.TrimDataFileAt(3));
    const QStringList rows = Rows(Lines(data));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith("2")) << rows[1].toStdString();
    const QStringList twinAfter = Lines(twin);
    EXPECT_EQ(twinAfter.size(), twinBefore.size() - 1);
    EXPECT_EQ(twinAfter, twinBefore.mid(0, twinBefore.size() - 1));
    EXPECT_EQ(State().Pulse.NumTested, 2);
    // Nothing is left beside them.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files).filter(QRegularExpression("tmp|\\$pp|~")).size(), 0)
        << QDir(Folder()).entryList(QDir::Files).join(",").toStdString();
    // The next device is numbered after the remaining tests.
    completed = false;
    Variant r = RunInfo("9");
    eng.Run(r);
    RunUntilCompleted(completed);
    EXPECT_TRUE(Rows(Lines(data)).last().startsWith("3")) << Rows(Lines(data)).last().toStdString();
}

// Rows of test 1000 and later keep their sub-test; a batch counts a device
// once even when its ID holds an "A".
TEST_F(PulseEngine, LargeTestNumbersKeepTheirSubTestAndBatchIdsCountOnce) {
    auto& p = State().Pulse;
    p.TestType = kPPTestTypeMulti;
    p.NumSubTests = 2;
    p.NumTested = 1000;
    p.NextDevId = "55";
    QString msg;
    for (int16_t sub : {int16_t(1), int16_t(2)}) {
        p.CurSubTest = sub;
        ASSERT_TRUE(modPowerPulse::WriteData(msg)) << msg.toStdString();
        p.NextDevId = "56";
    }
    const QStringList rows = Lines(Folder() + "Lot1_Pul.txt");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("1000/1")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith("1000/2")) << rows[1].toStdString();
    EXPECT_EQ(rows[1].split('|')[1].trimmed(), "55");

    // A batch file of devices "A7" and "18", three repeats each.
    const QString batch = Folder() + "Batch_Pul.txt";
    QStringList lines{"header", QString(77, '-'), "Tst# |    ID#   |", QString(77, '-')};
    for (const char* id : {"A7A", "A7B", "A7C", "18A", "18B", "18C"})
        lines << QString("1    |%1 |").arg(id, 9) + QString(70, ' ') + "|";
    QFile f(batch);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join("\r\n").toLatin1() + "\r\n");
    f.close();
    State().Setup.DataFileName = "Batch_Pul.txt";
    p.TestType = kPPTestTypeBatch;
    p.Repeats = 3;
    bool found = false;
    modPowerPulse::ScanDataFile(found);
    EXPECT_TRUE(found);
    EXPECT_EQ(p.NumTested, 2);
    EXPECT_EQ(p.NextDevId, "19");
}

// In delta-Vj sense mode with a tabular calibration the bins sort by the
// junction voltage's fall, as with a linear one.
TEST_F(PulseEngine, DeltaVjBinningWithATabularCalibrationUsesTheMeasuredFall) {
    auto& p = State().Pulse;
    State().Core.CurTestType = kTestPulse;
    for (int16_t jt : {int16_t(0), int16_t(1)}) {
        State().Setup.SetupVals.set(3, Variant(jt));
        p.SenseType = kPulseSenseTypeDeltaVj;
        p.DeltaVjMode = true;
        p.CritCount = 2;
        p.Criteria[1].lowLimit = 10.0f;
        p.Criteria[2].lowLimit = 20.0f;
        p.CurPulse.Power = 5.0f;
        p.DeltaTj = 14.0f;   // mV in this mode
        p.FlagLowPwr = p.FlagLowRise = false;
        modPowerPulse::FormatPulseData();
        modPowerPulse::FindSortBin();
        EXPECT_EQ(p.Results.deltaVj, "14") << "calibration type " << jt;
        EXPECT_EQ(p.Bin, 2) << "calibration type " << jt;
    }
}

// AbortRun of the surge engine between two surges cancels the armed tick:
// no surge fires after it, and the run ends with Aborted at once.
TEST_F(PulseEngine, ASurgeAbortStopsTheSeriesBeforeTheNextSurge) {
    auto& st = State();
    st.Setup.SurgeDuration = 20;
    st.Setup.SurgeMagnitude = 3.0f;
    st.Setup.SurgeCount = 5;
    st.Setup.SurgeInterval = 2;
    st.Setup.SurgeSteadyCurrent = 0.5f;
    clsTestSurge eng;
    clsTestSurge_Events ev;
    int surges = 0, aborted = 0, completed = 0;
    ev.onUserMsg = [&](QString& m) {
        if (m.startsWith("Pulse Power:")) surges = int(m.count("   ")) ;
    };
    ev.onAborted = [&](const QString& m) {
        ++aborted;
        EXPECT_EQ(m, "User aborted the test!");
    };
    ev.onCompleted = [&](bool, Variant&) { ++completed; };
    eng.Advise(&ev, nullptr);
    eng.InitSurge();
    ASSERT_TRUE(eng.PowerStart());
    QString id = "S1";
    eng.Run(id);
    // Two surges, then the abort while the next tick is armed.
    for (int i = 0; i < 50 && surges < 2; ++i) Clock::RunUntilIdle(0.06);
    ASSERT_EQ(surges, 2);
    const int strobes = K7().Regs().strobes;
    eng.AbortRun();
    EXPECT_EQ(aborted, 1);
    EXPECT_FALSE(eng.RUNNING());
    Clock::RunUntilIdle(60.0);
    EXPECT_EQ(K7().Regs().strobes, strobes) << "a surge fired after the abort";
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(StageOff());
    EXPECT_FALSE(State().Setup.EngineRunning);
}

// A series of five surges: five rows numbered 1/5 .. 5/5, Completed once
// with the pulse powers, the power stage off.
TEST_F(PulseEngine, AFiveSurgeSeriesCompletesWithFiveRows) {
    auto& st = State();
    st.Setup.SurgeDuration = 20;
    st.Setup.SurgeMagnitude = 3.0f;
    st.Setup.SurgeCount = 5;
    st.Setup.SurgeInterval = 1;
    st.Setup.SurgeSteadyCurrent = 0.5f;
    clsTestSurge eng;
    clsTestSurge_Events ev;
    int completed = 0, progress = 0;
    bool canceled = true;
    Variant info;
    ev.onProgress = [&](Variant&, bool&) { ++progress; };
    ev.onCompleted = [&](bool c, Variant& i) {
        ++completed;
        canceled = c;
        info = i;
    };
    eng.Advise(&ev, nullptr);
    eng.InitSurge();
    ASSERT_TRUE(eng.PowerStart());
    QString id = "S9";
    eng.Run(id);
    for (int i = 0; i < 400 && completed == 0; ++i) Clock::RunUntilIdle(0.5);
    ASSERT_EQ(completed, 1);
    EXPECT_FALSE(canceled);
    EXPECT_GT(progress, 4);
    ASSERT_TRUE(info.isArray());
    EXPECT_EQ(VB::CInt(info.array().get(1)), 0);
    EXPECT_EQ(info.array().get(2).toString().count("   "), 5) << info.array().get(2).toString().toStdString();
    const QStringList rows = Lines(eng.DataFilePath()).filter(QRegularExpression("^\\s+\\d/5 \\|"));
    ASSERT_EQ(rows.size(), 5) << Lines(eng.DataFilePath()).join("\n").toStdString();
    EXPECT_TRUE(rows[0].contains("      --    ")) << rows[0].toStdString();
    EXPECT_TRUE(rows[4].trimmed().startsWith("5/5"));
    EXPECT_TRUE(StageOff());
    EXPECT_FALSE(eng.RUNNING());
}

// Pulse tests of a high-current two-terminal device through a 400 A booster:
// the analyzer's power port is coupled to the simulated booster supply
// behind its Prologix controller on COM5, so the pulse current flows only
// as far as the supply its bus set allows.
class PulseBooster : public PulseEngine {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        PulseEngine::CustomizeMore(s);
        Sim::DeviceTruth& d = s.channel[1];
        d.heatVolts = 1.2;
        d.seriesOhms = 0.005;
        d.cauerR = {0.02, 0.05, 0.1};
        d.cauerC = {0.5, 2.0, 10.0};
        s.iportIHi = 40.0;   // the booster's current sense, A per volt
        s.booster.coupled = true;
        s.booster.fullScaleAmps = 400.0;
        s.booster.rdsOn = 0.002;
    }
    void SetUp() override {
        PulseEngine::SetUp();
        if (HasFatalFailure()) return;
        ServerState& st = State();
        auto sp = [&](int i, double v) { st.Sys.SysParams.set(i, Variant(v)); };
        auto bp = [&](int i, double v) { st.Booster.BoosterParams.set(i, Variant(v)); };
        sp(kSP_BoosterCurr, 400.0);
        sp(kSP_3TermDevBoosterV, 10.0);
        bp(kBFP_AdaptType, kCommAdapterPrologix);
        bp(kBFP_NumSupplies, 1);
        bp(kBFP_MaxVoltage, 20.0);
        bp(kBFP_ShuntSize, 400.0);
        bp(kBFP_MaxPwrHeatSink, 300.0);
        bp(kBFP_NetRdsON, 0.002);
        st.Sys.ScaleFactors.at<float>(14) = 40.0f;   // booster current sense, A per volt
        st.Sys.ScaleFactors.at<float>(19) = 0.0f;    // booster current command
        st.Sys.ScaleFactors.at<float>(20) = 1.0f;
        st.Sys.CurrHi = 400;
        st.Sys.CurrLo = 8.0f;
        st.Sys.SysInfo.set(kSysInfoCurrLo, Variant(st.Sys.CurrLo));
        st.Setup.SetupVals.set(1, Variant(int16_t(1)));   // a diode: two terminals
        st.Setup.SetupVals.set(10, Variant(100.0f));      // pulse current, A
        modOps::InitDeviceSetup();
        ASSERT_EQ(st.Instr.DevTypeFlags.at<int16_t>(3), 1);
        form = std::make_unique<frmTestMgr>();
        st.Core.TestMgrForm = form.get();
        for (int n = 1; n <= SerialPorts::kMaxPort; ++n)
            SerialPorts::SetDevicePath(n, root.path() + QStringLiteral("/absent/tty%1").arg(n));
        modComm::InstallBoosterHooks();
        Sim::SimSupply supply;
        supply.address = 5;
        bus = std::make_unique<Sim::BoosterBus>(Sim::BoosterBus::Link::Prologix, std::vector<Sim::SimSupply>{supply});
        QString err;
        ASSERT_TRUE(bus->Start(&err)) << err.toStdString();
        SerialPorts::SetDevicePath(5, bus->LinkPath());
    }
    void TearDown() override {
        modOps::Hooks().setupBooster = nullptr;
        modOps::BoosterCurrentLimitHook() = nullptr;
        State().Core.TestMgrForm = nullptr;
        form.reset();
        PulseEngine::TearDown();
        bus.reset();
    }
    // The supply once the link's device has handled what was sent.
    Sim::SimSupply Supply() {
        try {
            form->MSComm1.InBufferCount();
        } catch (...) {
        }
        return bus->Supply(5);
    }
    std::unique_ptr<frmTestMgr> form;
    std::unique_ptr<Sim::BoosterBus> bus;
};

// PowerStart sets the supply up at the two-terminal 8 V; the pulse of 100 A
// flows through the booster, and the adjustment after the pulse lowers the
// supply towards the heat sink's share (the supply's 8 V would put some
// 600 W on it); PowerFinish shuts the supply down.
TEST_F(PulseBooster, APulseRunsThroughTheBoosterWhichIsAdjustedAndShutDown) {
    clsTestPulse eng;
    clsTestPulse_Events ev;
    std::vector<Variant> progress;
    QStringList msgs;
    bool completed = false, canceled = true;
    ev.onProgress = [&](Variant& u, bool&) { progress.push_back(u); };
    ev.onCompleted = [&](Variant&, bool c) {
        completed = true;
        canceled = c;
    };
    ev.onUserMsg = [&](QString& m, bool& err) { msgs << QString(err ? "error: " : "") + m; };
    eng.Advise(&ev, nullptr);
    Variant in = Setup(1, kPPTestTypeSingle), out;
    eng.SetUp(in, out);
    ASSERT_EQ(out.array().get(kPPSetupMsg).toString().trimmed(), "");
    EXPECT_TRUE(modComm::Comm().TwoTermBooster);
    ASSERT_TRUE(eng.PowerStart()) << msgs.join(" | ").toStdString();
    EXPECT_NEAR(Supply().volts, 8.0, 1e-6);
    EXPECT_TRUE(Supply().output);
    bus->ClearTranscript();

    Variant r = RunInfo("21");
    eng.Run(r);
    RunUntilCompleted(completed);
    EXPECT_FALSE(canceled) << msgs.join(" | ").toStdString();
    ASSERT_EQ(progress.size(), 1u);
    const VBArray& u = progress[0].array();
    EXPECT_EQ(VB::CInt(u.get(kPPProgTestCode)), kErrPPOK) << u.get(kPPProgTestMsg).toString().toStdString();
    // The booster passed the pulse's current: the row's I-port current.
    const QStringList rows = Rows(Lines(Folder() + "Lot1_Pul.txt"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_NEAR(VB::Val(rows[0].split('|')[5].trimmed()), 100.0, 2.0) << rows[0].toStdString();
    // After the pulse the supply was set lower, within the booster's limits.
    const QStringList volts = bus->Frames().filter(QRegularExpression("^VOLT \\d"));
    ASSERT_FALSE(volts.isEmpty()) << bus->Frames().join("|").toStdString();
    EXPECT_LT(Supply().volts, 8.0);
    EXPECT_GE(Supply().volts, 1.0);
    EXPECT_TRUE(msgs.isEmpty()) << msgs.join(" | ").toStdString();
    EXPECT_TRUE(StageOff());

    eng.PowerFinish();
    EXPECT_FALSE(Supply().output);
    EXPECT_NEAR(Supply().volts, 0.0, 1e-9);
}

// A booster whose controller does not answer: PowerStart reports it and
// powers nothing.
TEST_F(PulseBooster, ABoosterThatDoesNotAnswerFailsPowerStartWithItsText) {
    bus->HangUp();
    clsTestPulse eng;
    clsTestPulse_Events ev;
    QStringList msgs;
    bool errFlag = false;
    ev.onUserMsg = [&](QString& m, bool& err) {
        msgs << m;
        errFlag = err;
    };
    eng.Advise(&ev, nullptr);
    Variant in = Setup(1, kPPTestTypeSingle), out;
    eng.SetUp(in, out);
    modOps::SetAnalyzerPower(0);
    EXPECT_FALSE(eng.PowerStart());
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0], "Prologix IEEE488 Adapter on COM5 was not found or is not working!");
    EXPECT_TRUE(errFlag);
    EXPECT_FALSE(modComm::Comm().BoosterSetUp);
    EXPECT_TRUE(StageOff());
}

} // namespace
