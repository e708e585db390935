// The heating characterization across the real RPC: the real emberline
// simulates the analyzer (Simulator.ini in its data root) on the virtual
// clock, with a device of a known Cauer ladder and the switching transient
// at turn-off, and a client drives the engine as the heating pages do.
#include "tests/server/core/CoreTestSupport.h"
#include "tests/support/EmberlineClient.h"
#include "tests/support/SetupRecords.h"
#include "tests/support/SimulatorIni.h"

#include "common/VBFile.h"
#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "sim/Environment.h"
#include "sim/Device.h"
#include "sim/SimSettings.h"
#include "sim/ThermalNetwork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float kPower = 4.0f;

class HeatingCharRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        ASSERT_FALSE(qEnvironmentVariable("EMBERLINE_EXE").isEmpty());
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
        qputenv("KESTREL_SILENT", "1");
        qputenv("KESTREL_CLOCK", "virtual");
        ASSERT_TRUE(QDir().mkpath(AppDir() + "Data/Heating"));
        ASSERT_TRUE(QDir().mkpath(AppDir() + "Data/Resist"));
        QByteArray sys = CanonicalSysParam();
        sys.replace("EquilCriterion=0.005", "EquilCriterion=0.01");
        sys.replace("SinglePassHC=True", "SinglePassHC=False");
        sys.replace("JcnTempLimit=150", "JcnTempLimit=" + TjLimit());
        if (Cycler()) {
            sys.replace("PwrCycTarnUnitCount=0", "PwrCycTarnUnitCount=1");
            sys.replace("PowerAccessoryType=0", "PowerAccessoryType=2");
            sys.replace("PwrCyclerV=0", "PwrCyclerV=12");
        }
        Write(AppDir() + "sysparam.dat", sys);
        Write(AppDir() + "Simulator.ini",
              QByteArray(Cycler() ? "[Cycler]\r\nUnits=1\r\n" : "") +
              "[Analyzer]\r\nNoise=0.0001\r\nDirectChannel=1\r\n"
              "[Thermal]\r\nTrPlace=Sink\r\n"
              "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
              "CauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n"
              "[Transient]\r\nAmplitude=0.01\r\nTimeConstant=0.00002\r\nNoise=0.0005\r\n" +
                  QByteArray(kNoChannelErrorsIni));
        Sim::Bench().Reset();
        ASSERT_EQ(StartEmberline(mMgr, mSys), "");
    }
    // One cycler unit of eight ports (the default cycler diode on each)
    // behind the analyzer.
    virtual bool Cycler() const { return false; }
    virtual QByteArray TjLimit() const { return "150"; }
    void TearDown() override {
        mHc.Reset();
        mRt.Reset();
        StopEmberline(mMgr, mSys, AppDir());
        qunsetenv("KESTREL_ROOT");
        qunsetenv("KESTREL_SILENT");
        qunsetenv("KESTREL_CLOCK");
    }
    QString AppDir() const { return mDir.path() + "/CommonAppData/Quorvane/"; }
    QString HeatingDir(const QString& setup = "HC1.stp") const { return AppDir() + "Data/Heating/" + setup + "/"; }
    QString Log() const { return TestLogText(AppDir()); }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The heating setup of the simulated diode at kPower, saved through clsSystem.
    void WriteHeatingSetup(const char* dataFile = "Dev1") {
        TestTypes type = kTestHeatingChar;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        FillHeatingSetup(a, kPower, dataFile, "main road");
        mSys->WriteSetupFile(type, info);
    }

    // A resistance list of the given rows in watts mode, saved through clsSystem.
    void WriteResistSetup(const QStringList& rows) {
        TestTypes type = kTestResist;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        FillResistList(a, rows);
        mSys->WriteSetupFile(type, info);
    }

    // Records the engine's events; the state changes as "state/count".
    void Listen() {
        auto& ev = mHc.events();
        ev.onStartTst = [&](Variant&, bool&) { events << "StartTst"; };
        ev.onProgressState = [&](HtCharState& s, int16_t& k) { states << QString("%1/%2").arg(int(s)).arg(k); };
        ev.onProgress = [&](Variant& u, bool&) {
            ++progress;
            lastRecord = u.array().get(kHtCharProgDataNew).toString();
        };
        ev.onProgressPwr = [&](Variant&, bool&) { ++powerProgress; };
        ev.onUserMsg = [&](const QString& m, bool err, bool&) {
            if (err) errors << m;
            messages << m;
        };
        ev.onEndTst = [&]() { events << "EndTst"; };
        ev.onTestDataNowSaved = [&]() { events << "TestDataNowSaved"; };
        ev.onCompleted = [&](bool c) { events << (c ? "Completed+" : "Completed"); };
        ev.onAbort = [&](Variant& m) {
            events << "Abort";
            abortText << m.toString();
        };
        mHc.Set(mMgr->TestHeatingChar());
    }
    void Phase(std::initializer_list<Variant> items) {
        VBArray in = VBArray::Variants(0, int(items.size()));
        int i = 1;
        for (const Variant& v : items) in.set(i++, v);
        QString err;
        mHc->SetUp(Variant(in), err);
        ASSERT_EQ(err, "");
    }
    // The phases the heating pages send, then Run.
    void RunHeating() {
        mHc->let_ReviewMode(kHC_Create);
        Phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(""), Variant(",,")});
        Phase({Variant(int16_t(kHtCharSetupRecal))});
        Phase({Variant(int16_t(kHtCharSetupRun)), Variant(true)});
        Variant info(true);
        mHc->Run(info);
        WaitEnd();
    }
    // Until the run's tick is over (saved, refused or aborted).
    void WaitEnd() {
        QDeadlineTimer deadline(55000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!mHc->RUNNING()) break;
            QThread::msleep(20);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    template <class Done>
    void WaitFor(Done done, int ms = 50000) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && !done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
    }
    QString Trace() const {
        return (events.join(",") + " | " + states.join(",") + " | " + errors.join(" / ") + " | " +
                abortText.join(" / "))
            .toStdString()
            .c_str();
    }
    // The state changes with repeats of one state in a row shown once.
    QString StateRoad() const {
        QStringList road;
        for (const QString& s : states)
            if (road.isEmpty() || road.back() != s) road << s;
        return road.join(",");
    }
    // The peak resident size (VmHWM) of the emberline process this test
    // started, bytes; 0 when it cannot be found.
    static double ServerPeakBytes() {
        QDirIterator tasks("/proc/self/task", QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            QFile children(tasks.next() + "/children");
            if (!children.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& pid : children.readAll().split(' ')) {
                if (pid.trimmed().isEmpty()) continue;
                QFile exe("/proc/" + pid.trimmed() + "/comm");
                if (!exe.open(QIODevice::ReadOnly) || !exe.readAll().startsWith("emberline")) continue;
                QFile status("/proc/" + pid.trimmed() + "/status");
                if (!status.open(QIODevice::ReadOnly)) continue;
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmHWM:"))
                        return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
            }
        }
        return 0.0;
    }
    // The total of the Cauer ladder in the RC model file the analysis wrote.
    static double CauerTotal(const QString& path) {
        double sum = 0.0;
        bool in = false;
        for (const QString& l : VB::ReadAllLines(path)) {
            if (l.startsWith("CauerRC:")) in = true;
            else if (l.startsWith("FosterRC:")) in = false;
            else if (in) sum += l.split(' ', Qt::SkipEmptyParts).value(0).toDouble();
        }
        return sum;
    }

    QTemporaryDir mDir;
    std::shared_ptr<_clsTestMgr> mMgr;
    std::shared_ptr<_clsSystem> mSys;
    Rpc::WithEvents<_clsTestHeatingChar> mHc;
    Rpc::WithEvents<_clsTestResist> mRt;
    QStringList events, states, errors, messages, abortText;
    int progress = 0, powerProgress = 0;
    bool aborted = false;
    QString lastRecord;
};

TEST_F(HeatingCharRpcTest, RunsThroughEveryStateStoresTheCoolingAndAnalysesToTheNetworksTotal) {
    WriteHeatingSetup();
    Listen();
    RunHeating();
    ASSERT_TRUE(events.contains("TestDataNowSaved")) << Trace().toStdString();
    EXPECT_EQ(events.join(","), "StartTst,EndTst,TestDataNowSaved") << Trace().toStdString();
    // The system takes the cooling in one pass: the first equilibrium, the
    // 30-s capture at 1 us (which also gives the short curve), the final
    // cooling (raised at each of its records at equilibrium) and the end.
    EXPECT_EQ(StateRoad(), "1/0,3/0,6/0,7/0") << Trace().toStdString();
    // That capture of 30 million samples is held once, converted in place.
    const double peak = ServerPeakBytes();
    std::printf("server peak resident memory: %.0f MB, %.1f bytes per captured sample\n", peak / 1e6, peak / 30e6);
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(peak / 30e6, 12.0);
    EXPECT_GT(progress, 10);
    EXPECT_GT(powerProgress, 3);
    EXPECT_TRUE(abortText.isEmpty());
    bool leaveOn = false;
    mHc->CleanupTests(leaveOn);
    WaitFor([&] { return events.contains("Completed"); }, 10000);
    EXPECT_TRUE(events.contains("Completed"));

    // The heating data file: header, records, closing line and the note.
    const QString data = HeatingDir() + "Dev1_HtgChar.txt";
    ASSERT_TRUE(QFile::exists(data)) << data.toStdString();
    const QStringList lines = VB::ReadAllLines(data);
    ASSERT_GT(lines.size(), 10);
    EXPECT_TRUE(lines.back().startsWith("This test data has been adjusted by ")) << lines.back().toStdString();
    EXPECT_TRUE(lines.filter("|").filter("H1EQ1").size() == 1) << lines.join("\n").toStdString();

    // The stored cooling curves, after the measurement-delay treatment, are
    // the network's response: Z(t) = Rth - Zheat(t) within 0.5 % of the rise.
    Variant grData;
    QString err;
    mHc->PackTData(grData, err);
    ASSERT_EQ(err, "");
    // The truth: the device's die and ladder as the settings give them.
    const Sim::ThermalNetwork net = Sim::TrueNetwork(Sim::LoadSettings(AppDir() + "Simulator.ini").channel[1]);
    const double kTruthR = net.TotalR();
    const VBArray& sets = grData.array();
    struct Set { int index; double from; const char* name; };
    for (const Set& s : {Set{1, 100e-6, "short"}, Set{2, 0.0, "mid"}, Set{3, 0.0, "final"}}) {
        SCOPED_TRACE(s.name);
        const Variant& tv = sets.get(s.index, 0);
        const Variant& zv = sets.get(s.index, 1);
        ASSERT_TRUE(tv.isArray() && zv.isArray());
        const VBArray& t = tv.array();
        const VBArray& z = zv.array();
        ASSERT_GT(t.count(), 10);
        double worst = 0.0, at = 0.0;
        for (int i = t.LBound(); i <= t.UBound(); i += std::max(1, t.count() / 2000)) {
            const double ti = t.get(i).toDouble();
            if (ti <= s.from) continue;
            const double e = std::fabs(z.get(i).toDouble() - (kTruthR - net.StepResponse(ti)));
            if (e > worst) {
                worst = e;
                at = ti;
            }
        }
        EXPECT_LT(worst, 0.005 * kTruthR) << "at t = " << at;
    }

    // The analysis of the stored data finds the network's total within 2 %.
    Variant curves;
    err.clear();
    ASSERT_TRUE(mHc->AnalyzeTData(curves, err)) << err.toStdString();
    const QString model = HeatingDir() + "Dev1_RCModel.txt";
    ASSERT_TRUE(QFile::exists(model)) << model.toStdString();
    EXPECT_NEAR(CauerTotal(model), kTruthR, 0.02 * kTruthR);
    EXPECT_TRUE(QFile::exists(HeatingDir() + "Dev1_HtgSim.txt"));
}

TEST_F(HeatingCharRpcTest, AbortDuringTheFinalCoolingRestoresTheDelayAndSavesNothing) {
    WriteHeatingSetup("Dev2");
    Listen();
    mHc.events().onProgress = [&](Variant& u, bool&) {
        ++progress;
        if (u.array().get(kHtCharProgDataState).toLong() == kHCStateRampDown && !aborted) {
            aborted = true;
            mHc->Abort_Run();
        }
    };
    RunHeating();
    ASSERT_TRUE(aborted) << Trace().toStdString();
    EXPECT_EQ(abortText.join(" / "), "Test aborted by user!") << Trace().toStdString();
    EXPECT_FALSE(events.contains("TestDataNowSaved"));
    EXPECT_FALSE(QFile::exists(HeatingDir() + "Dev2_TDat.xml"));
    // The measurement delay of the setup is the one it had before the run.
    TestTypes type = kTestHeatingChar;
    Variant info;
    mSys->GetSetupData(type, info);
    EXPECT_EQ(info.array().get(kSHMeasureDelay).toInteger(), 100);
}

// The cold plate, and Tr on it, moves 7 degC during the final cooling: the
// curves are still stored, and the operator is warned that Tr is not the
// coolant's.
TEST_F(HeatingCharRpcTest, AReferenceDriftAtTheEndKeepsTheDataAndWarns) {
    WriteHeatingSetup("Dev4");
    Listen();
    mHc.events().onProgress = [&](Variant& u, bool&) {
        ++progress;
        if (u.array().get(kHtCharProgDataState).toLong() == kHCStateRampDown && !aborted) {
            aborted = true;   // (here: the plate has been moved)
            Sim::Bench().SetChamber(32.0);
        }
    };
    RunHeating();
    ASSERT_TRUE(aborted) << Trace().toStdString();
    EXPECT_TRUE(events.contains("TestDataNowSaved")) << Trace().toStdString();
    EXPECT_TRUE(abortText.isEmpty()) << Trace().toStdString();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.back().startsWith("WARNING: Reference thermocouple is attached to device case"))
        << messages.back().toStdString();
    EXPECT_TRUE(QFile::exists(HeatingDir() + "Dev4_TDat.xml"));
}

// A resistance list whose tests each hand over to a heating characterization
// at the test's power: the first resumes with the next test, the last ends
// the sequence. Each heating characterization writes its own files.
TEST_F(HeatingCharRpcTest, AResistanceTestHandsOverAndResumesAfterTheHeatingCharacterization) {
    WriteResistSetup({"1,3,,,1,0,0,0,0,0,0,0,", "2,4,,,1,0,0,0,0,0,0,0,"});
    Listen();
    QStringList rt;
    std::vector<Variant> passes;
    auto& ev = mRt.events();
    ev.onStartTst = [&](Variant&, bool&) { rt << "StartTst"; };
    ev.onEndTst = [&](bool more) { rt << (more ? "EndTst+" : "EndTst"); };
    ev.onCompleted = [&](bool) { rt << "Completed"; };
    ev.onAbort = [&](Variant& m) { rt << "Abort: " + m.toString(); };
    ev.onStartHCafterRT = [&](Variant& p) {
        rt << "StartHCafterRT";
        passes.push_back(p);
    };
    mRt.Set(mMgr->TestResist());
    auto phase = [&](std::initializer_list<Variant> items) {
        VBArray in = VBArray::Variants(0, int(items.size()));
        int i = 1;
        for (const Variant& v : items) in.set(i++, v);
        QString err;
        mRt->SetUp(Variant(in), err);
        ASSERT_EQ(err, "");
    };
    phase({Variant(int16_t(kResistSetup1)), Variant(false), Variant(int16_t(kPwrCtrlAutoWatt))});
    phase({Variant(int16_t(kResistSetup3)), Variant(false), Variant(false), Variant(int16_t(0))});
    bool on = true;
    mRt->SetHcAfterRtStatus(on);
    mRt->Run(false);
    const char* bases[] = {"Run1", "Run1_1"};
    const float powers[] = {3.0f, 4.0f};
    for (size_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        WaitFor([&] { return passes.size() >= n || !rt.filter("Abort").isEmpty(); });
        ASSERT_EQ(passes.size(), n) << rt.join(",").toStdString();
        QDeadlineTimer idle(20000);
        while (mRt->RUNNING() && !idle.hasExpired()) QThread::msleep(2);
        const VBArray& pass = passes.back().array();
        EXPECT_EQ(pass.get(1).toInteger(), 1);
        EXPECT_EQ(pass.get(2).toString(), bases[n - 1]);
        EXPECT_NEAR(pass.get(3).toSingle(), powers[n - 1], 0.05 * powers[n - 1]);
        // The heating characterization follows at the handed-over power.
        events.clear();
        states.clear();
        errors.clear();
        Variant info(true);
        mHc->Run(info);
        WaitEnd();
        ASSERT_TRUE(events.contains("TestDataNowSaved")) << Trace().toStdString();
        EXPECT_EQ(StateRoad(), "1/0,3/0,6/0,7/0") << Trace().toStdString();
        EXPECT_TRUE(QFile::exists(HeatingDir("RT1.stp") + bases[n - 1] + "_HtgChar.txt"));
        EXPECT_TRUE(QFile::exists(HeatingDir("RT1.stp") + bases[n - 1] + "_TDat.xml"));
        const bool resumed = mRt->ResumeAfterHc();
        EXPECT_EQ(resumed, n == 1);
        if (resumed) mRt->Run(false);
    }
    WaitFor([&] { return rt.filter("Completed").size() >= 3; }, 10000);
    EXPECT_EQ(rt.join(","), "StartTst,Completed,StartHCafterRT,StartTst,Completed,StartHCafterRT,Completed");
}

// A junction limit the first heating passes (25 degC + 4 W x 5 K/W).
class HeatingCharTjLimitRpcTest : public HeatingCharRpcTest {
protected:
    QByteArray TjLimit() const override { return "35"; }
};

// The limit ends the heating at its first reading: the closing record is
// written, the limit is reported, and the run, which has no capture to
// store, ends with one Abort and nothing reported as saved.
TEST_F(HeatingCharTjLimitRpcTest, ALimitReachedBeforeAnyCaptureEndsWithOneAbortAndNothingSaved) {
    WriteHeatingSetup("Dev3");
    Listen();
    RunHeating();
    EXPECT_EQ(events.filter("Abort").size(), 1) << Trace().toStdString();
    EXPECT_FALSE(events.contains("TestDataNowSaved"));
    EXPECT_TRUE(events.contains("EndTst"));
    EXPECT_FALSE(errors.filter("temperature limit reached").isEmpty()) << Trace().toStdString();
    ASSERT_EQ(abortText.size(), 1);
    EXPECT_TRUE(abortText[0].startsWith("Test aborted by system! Error in clsTestHeatingChar.RunTest"))
        << abortText[0].toStdString();
    EXPECT_FALSE(QFile::exists(HeatingDir() + "Dev3_TDat.xml"));
    const QStringList lines = VB::ReadAllLines(HeatingDir() + "Dev3_HtgChar.txt");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().startsWith("-----")) << lines.back().toStdString();
}

class HeatingCharCyclerRpcTest : public HeatingCharRpcTest {
protected:
    bool Cycler() const override { return true; }
};

// The power-cycling pages' heating characterization of one cycler port: the
// port's device is selected on the unit, its curves are stored under the
// given base name, and they show the port device's own ladder.
TEST_F(HeatingCharCyclerRpcTest, OneCyclerPortIsCharacterizedUnderItsOwnName) {
    WriteHeatingSetup();
    Listen();
    mHc->let_ReviewMode(kHC_Create);
    Phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(""), Variant(",,")});
    Phase({Variant(int16_t(kHtCharSetupRecal))});
    Phase({Variant(int16_t(kHtCharSetupRun)), Variant(false), Variant("Port5"), Variant(int16_t(5)),
           Variant("cycler port 5")});
    Variant info(true);
    mHc->Run(info);
    WaitEnd();
    ASSERT_TRUE(events.contains("TestDataNowSaved")) << Trace().toStdString();
    EXPECT_TRUE(QFile::exists(HeatingDir() + "Port5_HtgChar.txt"));
    EXPECT_FALSE(QFile::exists(HeatingDir() + "Dev1_HtgChar.txt"));
    Variant grData;
    QString err;
    mHc->PackTData(grData, err);
    ASSERT_EQ(err, "");
    // The port's device as the settings give it (the default cycler diode).
    const Sim::ThermalNetwork port =
        Sim::TrueNetwork(Sim::LoadSettings(AppDir() + "Simulator.ini").cycler.port[5].device);
    const Variant tv = grData.array().get(2, 0), zv = grData.array().get(2, 1);
    ASSERT_TRUE(tv.isArray() && zv.isArray());
    const VBArray& t = tv.array();
    const VBArray& z = zv.array();
    ASSERT_GT(t.count(), 1000);
    for (int i = t.LBound(); i <= t.UBound(); i += 5000) {
        const double ti = t.get(i).toDouble();
        EXPECT_NEAR(z.get(i).toDouble(), port.TotalR() - port.StepResponse(ti), 0.005 * port.TotalR()) << ti;
    }
}

}  // namespace
