// A board whose digital outputs fail in the middle of a run (the bench's
// FailOutputs: every line, port and register write refused, the D/A going
// on), in every engine that drives current: the run ends with no current
// commanded, as the simulated analyzer records it, and the client is told
// what could not be switched. Once the board answers again, the client's
// switch-off leaves the stage off.
#include "tests/server/powerstage/PowerStageFixture.h"
#include "tests/server/powerstage/ResistRun.h"

#include "common/VBConv.h"
#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestPulse.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "interface/generated/clsTestResist.h"
#include "interface/generated/clsTestSurge.h"

namespace {

// A new engine needs a case in Name, Run and SwitchOff, its own event sink with a Reset in
// TearDown, and an entry in the Values list at the end; without that entry no test runs for it.
enum class Engine { Resistance, Heating, Pulse, Surge, PowerCycling, InstrCalib };

// The text becomes the last part of the test's name, where GoogleTest takes only letters, digits
// and underscores and wants each name once.
const char* Name(Engine e) {
    switch (e) {
    case Engine::Resistance: return "Resistance";
    case Engine::Heating: return "Heating";
    case Engine::Pulse: return "Pulse";
    case Engine::Surge: return "Surge";
    case Engine::PowerCycling: return "PowerCycling";
    case Engine::InstrCalib: return "InstrCalib";
    }
    // Reached only by a value outside the enumerators; it keeps every path returning a string.
    return "";
}

// Packs the items into a Variant array whose first index is lb: eight items with the default lb of
// 1 get the bounds 1 to 8, in the order given.
Variant Arr(std::initializer_list<Variant> items, int lb = 1) {
    VBArray a = VBArray::Variants(lb, lb + int(items.size()) - 1);
    int i = lb;
    for (const Variant& v : items) a.set(i++, v);
    return Variant(std::move(a));
}

// GoogleTest builds a new object for each engine, so the flags, counters and messages start fresh.
// The path is the same for all: SetUp starts a server, Run drives one engine until FailNow has
// struck and the run is over, the test body judges the bench, and SwitchOff acts on the engine its
// sink still holds.
class SafeStateRpcTest : public ::testing::TestWithParam<Engine>, protected PowerStageRpcFixture {
protected:
    void SetUp() override {
        QList<QPair<QByteArray, QByteArray>> sys;
        QByteArray ini = PowerStageIni();
        // Power cycling and the calibration need another bench than the plain diode; the other
        // four engines run on PowerStageIni and the shipped parameters unchanged.
        if (GetParam() == Engine::PowerCycling) {
            sys = {{"PwrCycTarnUnitCount", "1"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}};
            ini += "[Cycler]\r\nUnits=1\r\n";
        } else if (GetParam() == Engine::InstrCalib) {
            // The analyzer calibrator cabled in place of the devices.
            ini.replace("[Channel1]\r\n", "[Channel1]\r\nPresent=False\r\n");
            ini += "[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n";
        }
        // The data root has to be complete before the server starts on it. Prepare also clears an
        // output failure left on the bench.
        ASSERT_TRUE(Prepare(sys, ini));
        ASSERT_EQ(StartServer(), "");
    }
    // All six sinks are reset though a test sets only one, so Reset has to work on a sink that was
    // never set. The engines are let go before Finish drops the manager and stops the server;
    // Finish also lifts the output failure when a test gave up halfway.
    void TearDown() override {
        mResist.Reset();
        mHeating.Reset();
        mPulse.Reset();
        mSurge.Reset();
        mCycle.Reset();
        mCal.Reset();
        Finish();
    }

    // The outputs fail from now on; the current the analyzer drives at this
    // moment is noted (a run that drives none would prove nothing).
    void FailNow() {
        // Progress keeps coming after the failure. Without this guard a later event would
        // overwrite the noted current with the one after the shutdown, perhaps 0, and the test
        // would judge the wrong moment.
        if (mFailing) return;
        mFailing = true;
        // Read before FailOutputs, so the value is that of the undisturbed run.
        mAmpsAtFailure = CommandedAmps();
        mStageAtFailure = StageOn();
        Sim::Bench().FailOutputs(true);
    }
    QString Told() const { return mTold.join(" | "); }

    // ---- the engines' runs, each failing mid-run ----

    void RunResistance() {
        auto& ev = mResist.events();
        ev.onProgress = [this](Variant&, bool&) { FailNow(); };
        ev.onUserMsg = [this](const QString& m, bool) { mTold << m; };
        ev.onAbort = [this](Variant& m) {
            mTold << m.toString();
            mEnded = true;
        };
        ev.onCompleted = [this](bool) { mEnded = true; };
        ASSERT_EQ(StartResistanceRun(*mSys, mResist, mMgr->TestResist()), "");
        ASSERT_TRUE(Serve([this] { return mEnded; })) << Told().toStdString();
        // The end event can arrive while the engine still reports itself running, so the run gets
        // up to 10 s more to wind down before the bench is judged.
        Serve([this] { return !mResist->RUNNING(); }, 10000);
    }

    void RunHeating() {
        TestTypes type = kTestHeatingChar;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        FillHeatingSetup(a, 4.0f, "Dev1", "outputs fail");
        mSys->WriteSetupFile(type, info);
        auto& ev = mHeating.events();
        // Whichever of the two progress events comes first makes the outputs fail; FailNow ignores
        // the other.
        ev.onProgress = [this](Variant&, bool&) { FailNow(); };
        ev.onProgressPwr = [this](Variant&, bool&) { FailNow(); };
        ev.onUserMsg = [this](const QString& m, bool, bool&) { mTold << m; };
        ev.onAbort = [this](Variant& m) { mTold << m.toString(); };
        mHeating.Set(mMgr->TestHeatingChar());
        mHeating->let_ReviewMode(kHC_Create);
        auto phase = [this](std::initializer_list<Variant> items) {
            QString err;
            mHeating->SetUp(kestrel::test::Phase(items), err);
            // A refused phase is recorded as a failure but does not stop the set-up, so the later
            // phases are still tried.
            EXPECT_EQ(err, "");
        };
        phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(""), Variant(",,")});
        phase({Variant(int16_t(kHtCharSetupRecal))});
        phase({Variant(int16_t(kHtCharSetupRun)), Variant(true)});
        Variant run(true);
        mHeating->Run(run);
        // Not running is also the state before a run begins, so the wait asks for the failure as
        // well.
        ASSERT_TRUE(Serve([this] { return mFailing && !mHeating->RUNNING(); })) << Told().toStdString();
    }

    // A die-attach pulse of 2 A for 0.1 s on channel 1.
    void SetUpPulse() {
        TestTypes type = kTestPulse;
        Variant info;
        mSys->GetSetupData(type, info);
        // A reference into info: what the Fill function changes here is what WriteSetupFile then
        // stores.
        VBArray& a = info.array();
        FillDieAttachPulse(a, "outputs fail", 0.1f, 2.0f);
        mSys->WriteSetupFile(type, info);
    }
    void RunPulse() {
        SetUpPulse();
        auto& ev = mPulse.events();
        ev.onUserMsg = [this](QString& m, bool&) { mTold << m; };
        // This engine's progress carries a message text, which is gathered with the user messages
        // so that the final check finds it in either place.
        ev.onProgress = [this](Variant& u, bool&) { mTold << VB::CStr(u.array().get(kPPProgTestMsg)); };
        ev.onCompleted = [this](Variant&, bool) { mEnded = true; };
        mPulse.Set(mMgr->TestPulse());
        // Eight rows of two columns, both counted from 1. Row 1 holds 50 and 5, row 2 holds 100
        // and 6, and rows 3 to 8 hold 0 and 7 to 12.
        VBArray crit(VarType::Variant, 1, 8, 1, 2);
        for (int i = 1; i <= 8; ++i) {
            crit.set(i, 1, Variant(float(i == 1 ? 50.0 : i == 2 ? 100.0 : 0.0)));
            crit.set(i, 2, Variant(int16_t(i + 4)));
        }
        Variant in = PulseTestInfo(1, crit), out;
        mPulse->SetUp(in, out);
        ASSERT_TRUE(mPulse->PowerStart()) << Told().toStdString();
        // The board holds the engine as the pulse current is commanded on:
        // the outputs fail while it flows.
        Sim::Environment& bench = Sim::Bench();
        // Armed before Run, as the pulse lasts only 0.1 s and could be over before an event
        // reached the test.
        bench.HoldCurrentOn(20000);
        Variant rv = PulseRunInfo("101");
        mPulse->Run(rv);
        ASSERT_TRUE(Serve([&bench] { return bench.currentOnHeld.load() == 1; }, 30000)) << Told().toStdString();
        // The failure comes before the release: the other way round, the pulse could end with its
        // outputs still working.
        FailNow();
        bench.ReleaseCurrentOn();
        ASSERT_TRUE(Serve([this] { return mEnded; })) << Told().toStdString();
    }

    void RunSurge() {
        SetUpPulse();
        TestTypes type = kTestSurge;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        FillSurgeSetup(a, 2.0f);
        mSys->WriteSetupFile(type, info);
        auto& ev = mSurge.events();
        // The outputs fail while the steady current between surges flows.
        ev.onProgress = [this](Variant& u, bool&) {
            // Progress with no steady current is passed over, so the failure waits for a reading
            // above 0.
            if (VB::CDbl(u.array().get(kSDataSS_I)) > 0.0) FailNow();
        };
        ev.onUserMsg = [this](QString& m) { mTold << m; };
        ev.onAborted = [this](const QString& m) {
            mTold << m;
            mEnded = true;
        };
        ev.onCompleted = [this](bool, Variant&) { mEnded = true; };
        mSurge.Set(mMgr->TestSurge());
        mSurge->InitSurge();
        ASSERT_TRUE(mSurge->PowerStart()) << Told().toStdString();
        QString dev = "S1";
        mSurge->Run(dev);
        ASSERT_TRUE(Serve([this] { return mFailing && !mSurge->RUNNING(); })) << Told().toStdString();
    }

    void RunPowerCycling() {
        constexpr int kPorts = 2;
        TestTypes type = kTestPowerCycle;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        FillPowerCycleSetup(a, "one cycler unit", "outputs fail", kPorts, 1.0f, 5.0f);
        mSys->WriteSetupFile(type, info);
        auto& ev = mCycle.events();
        // The outputs fail while the aging current flows.
        ev.onUserMsg = [this](const QString& m, bool) {
            // The switching messages serve as the trigger and stay out of the gathered text; only
            // other messages count as something the client was told.
            if (m == "ON!") FailNow();
            else if (m != "OFF!") mTold << m;
        };
        ev.onCompleted = [this](Variant&, bool& canceled) {
            mEnded = true;
            // Completed before any "ON!" message means the outputs never failed; the handler then
            // answers with canceled set, and the wait below still fails because it needs both
            // flags.
            if (!mFailing) canceled = true;
        };
        mCycle.Set(mMgr->TestPwrCyc());
        Variant ti = PwrCycTestInfo(kPorts), setupInfo;
        mCycle->SetUp(ti, setupInfo);
        ASSERT_TRUE(mCycle->PowerStart()) << Told().toStdString();
        mCycle->EngageTarnCycling(true);
        Variant run = PwrCycRunInfo();
        mCycle->Run(run, false);
        ASSERT_TRUE(Serve([this] { return mFailing && mEnded; })) << Told().toStdString();
    }

    // The I-port current item: the analyzer drives the calibrator's load.
    void RunInstrCalib() {
        auto& ev = mCal.events();
        ev.onProgress = [this](int16_t& type, Variant&, bool&) {
            // The type is tested first, so other progress does not raise the count. The outputs
            // fail at the third reading.
            if (type == kProgTypeCalRead && ++mReads == 3) FailNow();
        };
        ev.onUserMsg = [this](QString& m) { mTold << m; };
        ev.onCompleted = [this](bool) { mEnded = true; };
        mCal.Set(mMgr->InstrCalib());
        mCal->SetUp();
        Sim::Bench().SetCalibrator(10.0, 5.0);
        Variant runMode{int32_t(kICalRunCmd)};
        Variant data = Arr({Variant(int32_t(kICalModeAdjust)), Variant(int32_t(kICalIportCurr)), Variant("4411"),
                            Variant("2207"), Variant("808"), Variant("909"), Variant(false), Variant(true)});
        mCal->CmdSetup(runMode, data);
        Variant none;
        mCal->Run(none);
        // Five readings mean two more after the failure at the third, unless the run ends sooner.
        // The test then asks the engine to leave its reading and waits for the end.
        ASSERT_TRUE(Serve([this] { return mReads >= 5 || mEnded; })) << Told().toStdString();
        mCal->ExitCalRead();
        ASSERT_TRUE(Serve([this] { return mEnded && !mCal->RUNNING(); })) << Told().toStdString();
    }

    // A fatal assertion inside a run method returns only from that method, so the caller has to
    // look at HasFatalFailure before going on.
    void Run(Engine e) {
        switch (e) {
        case Engine::Resistance: RunResistance(); break;
        case Engine::Heating: RunHeating(); break;
        case Engine::Pulse: RunPulse(); break;
        case Engine::Surge: RunSurge(); break;
        case Engine::PowerCycling: RunPowerCycling(); break;
        case Engine::InstrCalib: RunInstrCalib(); break;
        }
    }
    // The client's switch-off once the board answers again.
    void SwitchOff(Engine e) {
        // Each engine has its own call for this, made through the sink that the run method set, so
        // it has to come before TearDown resets the sinks.
        switch (e) {
        case Engine::Resistance: mResist->CleanupTests(); break;
        case Engine::Heating: {
            bool leaveOn = false;
            mHeating->CleanupTests(leaveOn);
            break;
        }
        case Engine::Pulse: mPulse->PowerFinish(); break;
        case Engine::Surge: mSurge->PowerFinish(); break;
        case Engine::PowerCycling: mCycle->PowerFinish(); break;
        case Engine::InstrCalib: mCal->Cleanup(); break;
        }
    }

    // The handlers capture this object and write to the members below, so the sinks must not
    // deliver events once it is gone; TearDown resets them.
    Rpc::WithEvents<_clsTestResist> mResist;
    Rpc::WithEvents<_clsTestHeatingChar> mHeating;
    Rpc::WithEvents<_clsTestPulse> mPulse;
    Rpc::WithEvents<_clsTestSurge> mSurge;
    Rpc::WithEvents<_clsTestPwrCycle> mCycle;
    Rpc::WithEvents<_clsInstrCalib> mCal;
    QStringList mTold;
    bool mFailing = false, mEnded = false, mStageAtFailure = false;
    double mAmpsAtFailure = 0.0;
    int mReads = 0;
};

TEST_P(SafeStateRpcTest, OutputsThatFailMidRunLeaveNoCurrentCommandedAndTheClientIsToldWhatStayedOn) {
    Run(GetParam());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mFailing) << "the run never reached the point of failure: " << Told().toStdString();
    ASSERT_GT(mAmpsAtFailure, 0.1) << "no current flowed when the outputs failed";
    // The D/A went on working: whatever else failed, no current is commanded.
    EXPECT_EQ(CommandedAmps(), 0.0) << Told().toStdString() << "\nlog: " << Log().right(1500).toStdString();
    // The client heard what the analyzer could not be switched to.
    EXPECT_TRUE(Told().contains("could not be put in its safe state")) << Told().toStdString();
    // Both phrases are sought in all messages joined together, so they may come from different
    // events.
    EXPECT_TRUE(Told().contains("power stage")) << Told().toStdString();

    // The board answers again: the client's switch-off leaves the stage off.
    Sim::Bench().FailOutputs(false);
    // Switching the stage needs the digital outputs, which the bench refuses until the line above;
    // called earlier, this could not turn the stage off.
    SwitchOff(GetParam());
    EXPECT_FALSE(StageOn());
    EXPECT_EQ(CommandedAmps(), 0.0);
}

// Makes one test per engine, each with its own server, named by Name: the first ends in
// /Resistance, which lets a filter pick a single engine.
INSTANTIATE_TEST_SUITE_P(EveryEngine, SafeStateRpcTest,
                         ::testing::Values(Engine::Resistance, Engine::Heating, Engine::Pulse, Engine::Surge,
                                           Engine::PowerCycling, Engine::InstrCalib),
                         [](const ::testing::TestParamInfo<Engine>& i) { return std::string(Name(i.param)); });

} // namespace
