// The resistance engine in the test process on the simulated analyzer: a
// diode on sense channel 1 whose voltage follows its current and junction,
// the junction calibration matched to it, the wind tunnel on COM1, the
// virtual clock, and an event recorder on the engine.
#pragma once

#include "tests/server/io/DaqFixture.h"
#include "tests/common/TestPrint.h"

#include "interface/generated/clsTestResist.h"
#include "platform/serial/MSComm.h"
#include "server/core/frmTestMgr.h"
#include "server/engines/resist/clsTestResist.h"
#include "server/io/serial/modCommAccessory.h"
#include "sim/Environment.h"
#include "sim/serial/SimAccessory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

// gtest finds this overload when it prints a failed comparison, so a mismatch in events reads as
// {StartTst,EndTst,Completed}.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(QLatin1Char(',')).toStdString() << '}'; }

// Every event of one engine, in order, with what a test looks at.
class ResistRecorder : public __clsTestResist {
public:
    // Messages never enter this list: UserMsg fills only userMsgs, so a test that compares
    // Milestones() isn't upset by message texts.
    QStringList events;
    QStringList userMsgs;
    QString abortText;
    std::vector<Variant> progress;
    std::vector<Variant> startData;
    // Each callback is a single slot, so a second assignment replaces the first. It runs after the
    // event has been recorded, and its references let a test alter the event's arguments, such as
    // setting cancel.
    std::function<void(Variant&, bool&)> onStartTst;
    std::function<void(Variant&)> onProgress;
    void StartTst(Variant& d, bool& cancel) override {
        events << QStringLiteral("StartTst");
        startData.push_back(d);
        if (onStartTst) onStartTst(d, cancel);
    }
    void Progress(Variant& u, bool&) override {
        events << QStringLiteral("Progress");
        progress.push_back(u);
        if (onProgress) onProgress(u);
    }
    void ProgressPwr(Variant&, bool&) override { events << QStringLiteral("ProgressPwr"); }
    void UserMsg(const QString& msg, bool bErr) override {
        // An empty message counts only when it is flagged as an error, and then it is stored as a
        // bare "E:".
        if (!msg.isEmpty() || bErr) userMsgs << (bErr ? QStringLiteral("E:") : QStringLiteral("I:")) + msg;
    }
    void Completed(bool) override { events << QStringLiteral("Completed"); }
    void Abort(Variant& msg) override {
        events << QStringLiteral("Abort");
        abortText = msg.toString();
    }
    // The plus sign marks an end with more tests to follow, so events.contains("EndTst") matches
    // only an end without that flag.
    void EndTst(bool more) override { events << (more ? QStringLiteral("EndTst+") : QStringLiteral("EndTst")); }
    void StartHCafterRT(Variant&) override { events << QStringLiteral("StartHCafterRT"); }
    // The events without the progress ones, each kind of run once in a row.
    QStringList Milestones() const {
        QStringList out;
        for (const QString& e : events)
            if (e != QLatin1String("Progress") && e != QLatin1String("ProgressPwr")) out << e;
        return out;
    }
};

class ResistFixture : public DaqFixture {
protected:
    void Customize(Sim::Settings& s) override {
        Sim::DeviceTruth& d = s.channel[1];
        d.present = true;
        d.devType = 1;
        // The reciprocal of tempCoVolts below: 1 / -0.002 V per degree = -500 degrees per volt.
        // Change both together, or the calibration computed in SetUp no longer matches the
        // simulated junction.
        d.kFactor = -500.0;
        d.vj25 = 0.65;
        d.heatVolts = 1.2;
        d.seriesOhms = 0.05;
        d.tempCoVolts = -0.002;
        d.cauerR = {0.5, 1.5, 3.0};
        d.cauerC = {0.01, 0.1, 0.5};
        s.extSupplyVolts = 12.0;   // the external supply of the 2-terminal device
        s.directChannels = {1};   // a fixture without relays
        // Runs last so that a derived fixture's values win; whatever it leaves alone, such as
        // kFactor, keeps the value set above.
        CustomizeMore(s);
    }
    virtual void CustomizeMore(Sim::Settings&) {}

    void SetUp() override {
        DaqFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked before going on. Derived fixtures need the same check after calling this one.
        if (HasFatalFailure()) return;
        ServerState& st = State();
        CoreState& c = st.Core;
        c.AppDataDir = root.path() + QStringLiteral("/CommonAppData/Quorvane/");
        c.LookupDir = c.AppDataDir + QStringLiteral("SerialLookup/");
        c.DataRoot = c.AppDataDir + QStringLiteral("Data/");
        ASSERT_TRUE(QDir().mkpath(c.LookupDir));
        ASSERT_TRUE(QDir().mkpath(c.DataRoot + QStringLiteral("Resist")));
        const char* dirs[] = {"", "Calib\\", "Resist\\", "Pulse\\", "Heating\\"};
        for (int i = 0; i <= 4; ++i) c.DataDirs.set(i, Variant(QString::fromLatin1(dirs[i])));
        c.DataDirs.set(kDirResist, Variant(QStringLiteral("Resist\\")));
        c.DataDirs.set(kDirHeating, Variant(QStringLiteral("Heating\\")));
        form = std::make_unique<frmTestMgr>();
        c.TestMgrForm = form.get();
        // Every port first gets a path under the test's own root, so no test opens a real port of
        // the host. A simulated device must therefore be mapped after this loop, or its path is
        // overwritten.
        for (int n = 1; n <= SerialPorts::kMaxPort; ++n)
            SerialPorts::SetDevicePath(n, root.path() + QStringLiteral("/absent/tty%1").arg(n));
        modComm::InstallAccessoryHooks();
        Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0)));
        // The bench of this root starts quiet; the analyzer was made on it.
        Sim::Bench().Reset();
        ASSERT_TRUE(Init());
        st.Sys.StagePowerLimit = 85;
        // SysInfo holds its own copy of CurrLo; a fixture that changes Sys.CurrLo later has to
        // store it here again, as the booster one does.
        st.Sys.SysInfo.set(kSysInfoCurrLo, Variant(st.Sys.CurrLo));
        st.Sys.SysInfo.set(kSysInfoKs7Model, Variant(QStringLiteral("K7")));
        st.Sys.SysInfo.set(kSysInfoSerialNum, Variant(QStringLiteral("  1042")));
        st.Core.QuorvaneVersionNum = QStringLiteral("7.1.2");
        for (int ch = 1; ch <= 8; ++ch) {
            const Sim::DeviceTruth& d = truth.channel[size_t(ch)];
            const double k = d.present ? d.kFactor : -500.0;
            const double vj25 = d.present ? d.vj25 : 0.65;
            st.Setup.ChCalData.set(ch, 1, Variant(k));
            // The intercept of Tj = k * V + b, chosen to give 25 degrees at vj25: with k = -500
            // and 0.65 V, b = 25 + 325 = 350, and 350 - 500 * 0.65 = 25.
            st.Setup.ChCalData.set(ch, 2, Variant(25.0 - k * vj25));
        }
        st.Setup.SetupVals.set(3, Variant(int16_t(0)));     // linear junction calibration
        st.Setup.SetupVals.set(6, Variant(int16_t(100)));   // measurement delay, us
        st.Setup.SetupVals.set(8, Variant(0.0));
        st.Setup.DataFileAvailable = false;
        st.Setup.CurSetupName = QStringLiteral("RT1");
        st.Setup.DataFileName = QStringLiteral("Run1_Eqx.txt");
        st.Setup.DataFileComment = QStringLiteral("simulated diode");
        st.Sys.SysParams.set(kSP_FixedSense1, Variant(100.0));   // 1 mA in 10 uA units
        st.Sys.SysParams.set(kSP_EquilCrit, Variant(0.01));
        st.Sys.SysParams.set(kSP_JcnTempLimit, Variant(175.0));
        st.Sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
        st.Booster.AirFlowSlope = 0.01f;   // 1 V per 100 ft/min
        st.Booster.AirFlowOffset = 0.0f;
        engine = std::make_shared<clsTestResist>();
        // The engine is handed the address of rec, a member of this fixture, so the cookie is kept
        // for TearDown to end the subscription while rec still exists.
        cookie = engine->Advise(&rec, nullptr);
    }
    void TearDown() override {
        // gtest calls TearDown even after a fatal failure in SetUp, when the engine may not have
        // been created yet.
        if (engine) engine->Unadvise(cookie);
        engine.reset();
        tunnel.reset();
        // Cleared before the form is destroyed, so that the shared state never holds a dangling
        // pointer.
        State().Core.TestMgrForm = nullptr;
        form.reset();
        DaqFixture::TearDown();
    }

    // Call after SetUp, which points port 1 at an absent path. A failed start returns only from
    // this helper, and the test body carries on unless it checks for the failure.
    void AttachTunnel() {
        tunnel = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::WindTunnel);
        QString err;
        ASSERT_TRUE(tunnel->Start(&err)) << err.toStdString();
        SerialPorts::SetDevicePath(1, tunnel->LinkPath());
    }

    // A list of "id,power,flow,temp,ch1..ch8,relay" lines in watts mode.
    void LoadList(const QStringList& lines, int16_t pwrMode = 2) {
        ServerState& st = State();
        st.Setup.ResistCondType = 1;
        VBArray a = VBArray::Strings(1, int(lines.size()));
        // The array's lower bound is 1, so the first line of the list becomes row 1.
        for (int i = 0; i < lines.size(); ++i) a.set(i + 1, Variant(lines[i]));
        st.Setup.RLTests = Variant(a);
        st.Setup.RLAirFlowUnits = 0;
        st.Setup.RLRelayLookup = false;
        st.Setup.RLPowerMode = pwrMode;
        // Comes last because the engine's SetUp is called in here, and the list and its modes
        // should be in the shared state by then.
        Phase1(pwrMode);
    }
    void Phase1(int16_t pwrMode) {
        VBArray in = VBArray::Variants(0, 3);
        // Element 1 carries the phase number, 1 here and 3 in Prepare; element 0 is left unset.
        in.set(1, Variant(int16_t(1)));
        in.set(2, Variant(false));
        in.set(3, Variant(pwrMode));
        QString err;
        engine->SetUp(Variant(in), err);
        ASSERT_EQ(err, "");
    }
    // Phase 3 without the external-supply check, fuse checks on, Hi compliance.
    void Prepare() {
        VBArray in = VBArray::Variants(0, 4);
        in.set(1, Variant(int16_t(3)));
        in.set(2, Variant(false));
        in.set(3, Variant(false));
        in.set(4, Variant(int16_t(0)));
        QString err;
        engine->SetUp(Variant(in), err);
        ASSERT_EQ(err, "");
    }
    // Runs the tick to its end (the whole sequence) on the virtual clock.
    void RunToEnd(bool listRun = false) {
        engine->Run(listRun);
        // The limit is 120 s of real time, while the run itself advances on the virtual clock. An
        // engine that never finishes thus fails the assertion below instead of looping forever.
        QDeadlineTimer deadline(120000);
        while (engine->RUNNING() && !deadline.hasExpired()) Clock::RunUntilIdle(60.0);
        ASSERT_FALSE(engine->RUNNING()) << "the run did not end";
    }
    // The total thermal resistance from junction to sink, which gives the steady-state rise as
    // power times this sum. The default device has 0.5 + 1.5 + 3.0 = 5, so 2 W warms its junction
    // by 10 degrees.
    static double SumR(const Sim::DeviceTruth& d) {
        double s = 0.0;
        for (double r : d.cauerR) s += r;
        return s;
    }
    // The smoothed resistance of channel 1 in the last Progress of each test.
    QString ReadText(const Variant& progress, int ch) const {
        // Element 1 of the progress data is itself an array, and ch indexes that inner one.
        return progress.array().get(1).array().get(ch).toString();
    }
    // One of the two lines may still be set: the stage counts as on only with both, but the
    // current must also be exactly zero.
    bool PowerStageOff() { return !(K7().Line(13) && K7().Line(14)) && K7().HeatingCurrent() == 0.0; }
    QString ResistFile(const QString& name) const {
        // RT1 repeats the CurSetupName given in SetUp; a test that renames the setup can't use
        // this path.
        return State().Core.DataRoot + QStringLiteral("Resist/RT1/") + name;
    }

    std::unique_ptr<frmTestMgr> form;
    std::unique_ptr<Sim::SimAccessory> tunnel;
    std::shared_ptr<clsTestResist> engine;
    // Declared after engine, so it would be destroyed first; TearDown releases the engine
    // explicitly before that can matter.
    ResistRecorder rec;
    Rpc::Cookie cookie{};
};
