/*
 * Builds the simulator configuration for one engine and an object that plays the client's side of
 * that engine's run over RPC. Make picks the class; its Start hooks the event handlers, attaches
 * the remote object, sets it up and runs it. From then on the handlers carry the run: they note
 * texts with Tell, mark the middle with MidRun, hand control to the caller's hook with Event, and
 * most classes keep an ended flag that Ended reads. The caller's waiting loop alternates between
 * processing events, Pump and Ended, then calls SwitchOff. The runs share the simulated analyzer
 * behind Sim::Bench(), from which MidRun takes the commanded current.
 */
#include "tests/server/faults/FaultEngines.h"

#include "tests/support/SetupRecords.h"
#include "tests/support/SimulatorIni.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/clsTestCalib.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestPulse.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "interface/generated/clsTestResist.h"
#include "interface/generated/clsTestSenseCh.h"
#include "interface/generated/clsTestSurge.h"
#include "sim/Environment.h"

namespace faults {

using kestrel::test::BenchConfig;
using kestrel::test::Items;
using kestrel::test::Phase;

// These texts are also keys: EngineNamed compares against them, the killed-client row passes one
// to its client process, and the test names are built from them. They must therefore stay distinct
// and hold only characters a gtest name accepts. The return after the switch serves values outside
// the enumeration.
const char* Name(Engine e) {
    switch (e) {
    case Engine::Resistance: return "Resistance";
    case Engine::Heating: return "Heating";
    case Engine::Pulse: return "Pulse";
    case Engine::Surge: return "Surge";
    case Engine::PowerCycling: return "PowerCycling";
    case Engine::JunctionCalib: return "JunctionCalib";
    case Engine::InstrCalib: return "InstrCalib";
    }
    return "";
}

// Searches kEngines, so an engine missing from that list is not found even if Name knows it. The
// comparison is exact and case sensitive: "Surge" gives Engine::Surge, "surge" gives nullopt.
std::optional<Engine> EngineNamed(const QString& name) {
    for (Engine e : kEngines)
        if (name == QLatin1String(Name(e))) return e;
    return std::nullopt;
}

// The ini text is built by appending, and a key belongs to the section opened last. deviceKeys
// must therefore follow the [Channel1] keys before another section opens, and each key passed in
// must bring its own line end.
BenchConfig BenchFor(Engine e, const QByteArray& deviceKeys, const QByteArray& portKeys) {
    QByteArray ini = "[Analyzer]\r\nNoise=0\r\nDirectChannel=1\r\nExtSupplyVolts=12\r\n"
                     "[Thermal]\r\nSlopeTs=40\r\nSlopeTr=40\r\nSlopeTt=40\r\nTrPlace=Sink\r\n"
                     "[Scale]\r\nVPortVSense=5.4333\r\nIPortVSense=5.4333\r\n";
    BenchConfig c;
    // The calibrator takes the device's place, so channel 1 is declared absent and deviceKeys are
    // not used.
    if (e == Engine::InstrCalib) {
        ini += "[Channel1]\r\nPresent=False\r\n[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n";
    } else {
        ini += "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\n"
               "CauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n" +
               deviceKeys;
    }
    // The single cycler unit is stated twice, in the system parameters and in the simulator's
    // [Cycler] section; change both together. Without portKeys no section for port 1 is written.
    if (e == Engine::PowerCycling) {
        c.sysparams = {{"PwrCycTarnUnitCount", "1"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}};
        ini += "[Cycler]\r\nUnits=1\r\n";
        if (!portKeys.isEmpty()) ini += "[CyclerPort1]\r\n" + portKeys;
    }
    // A bath at room temperature whose heater warms it by 10 K a minute once
    // its element is warm, 90 s after it is switched on (so the first minute
    // is steady).
    if (e == Engine::JunctionCalib)
        ini += "[Bath]\r\nStartTemp=25\r\nRoomTemp=25\r\nHeatRate=10\r\nHeaterLag=90\r\n";
    c.simulatorIni = ini + kNoChannelErrorsIni;
    return c;
}

// Compares with the last text only: A, A, B, A is kept as A, B, A. Blank texts are dropped, but
// what is kept is stored untrimmed. Callers search the list as one joined string, so the order of
// arrival is preserved.
void EngineRun::Tell(const QString& text) {
    if (!text.trimmed().isEmpty() && (told.isEmpty() || told.back() != text)) told << text;
}

// Handlers may call this at every progress report; only the first call counts. The flag is set
// before the hook runs, so an event that arrives during the hook cannot inject the fault twice.
// The current is read before the hook too, since the fault itself may bring it down to 0.
void EngineRun::MidRun() {
    if (midRun) return;
    midRun = true;
    ampsAtMidRun = Sim::Bench().commandAmps.load();
    if (onMidRun) onMidRun();
}

namespace {

// Every channel's junction line moved by offset degC (a calibration typed off).
void OffsetLines(VBArray& setup, double offset) {
    // An offset of 0 leaves the array untouched instead of writing the same values back as
    // doubles.
    if (offset == 0.0) return;
    VBArray cal = setup.get(kSCalibArray).array();
    // Only column 2 is moved, for all eight channels: with an offset of -25 an entry of 160
    // becomes 135. The changed array is then put back into the set-up explicitly.
    for (int ch = 1; ch <= 8; ++ch) cal.set(ch, 2, Variant(VB::CDbl(cal.get(ch, 2)) + offset));
    setup.set(kSCalibArray, Variant(cal));
}

// Reads the set-up, lets edit change it in place and writes it back whole, so fields that edit
// leaves alone keep the values GetSetupData delivered. The runs call it before they attach their
// engine.
void WriteSetup(_clsSystem& sys, TestTypes type, const std::function<void(VBArray&)>& edit) {
    Variant info;
    sys.GetSetupData(type, info);
    edit(info.array());
    sys.WriteSetupFile(type, info);
}

// ---- resistance: one 2 W row on channel 1; mid-run at its first reading -----

class ResistRun : public EngineRun {
public:
    ResistRun(_clsTestMgr& mgr, _clsSystem& sys) : mgr_(mgr), sys_(sys) {}
    QString Start(double lineOffset) override {
        WriteSetup(sys_, kTestResist, [&](VBArray& a) {
            FillResistList(a, {QStringLiteral("1,2,,,1,0,0,0,0,0,0,0,")});
            OffsetLines(a, lineOffset);
        });
        auto& ev = sink_.events();
        // MidRun comes before Event on purpose: the hook behind MidRun may ask for the client to
        // freeze, and the hook behind Event then freezes it within this same event. In the other
        // order the server would get this answer and the freeze would wait for the next event.
        ev.onProgress = [this](Variant&, bool&) {
            MidRun();
            Event();
        };
        ev.onUserMsg = [this](const QString& m, bool) {
            Tell(m);
            Event();
        };
        ev.onAbort = [this](Variant& m) {
            Tell(m.toString());
            ended_ = true;
        };
        ev.onCompleted = [this](bool) { ended_ = true; };
        sink_.Set(mgr_.TestResist());
        QString err;
        // Each set-up phase reports a refusal through err. Start returns that text at once, so Run
        // is not reached after a refused phase; an empty string at the end means the run was
        // started.
        sink_->SetUp(Phase({Variant(int16_t(kResistSetup1)), Variant(false), Variant(int16_t(kPwrCtrlAutoWatt))}), err);
        if (!err.isEmpty()) return err;
        // The external-supply check on, as the run page starts a run.
        sink_->SetUp(Phase({Variant(int16_t(kResistSetup3)), Variant(true), Variant(false), Variant(int16_t(0))}), err);
        if (!err.isEmpty()) return err;
        sink_->Run(false);
        return QString();
    }
    bool Ended() override { return ended_; }
    void Stop() override { sink_->Abort_Run(); }
    void SwitchOff() override { sink_->CleanupTests(); }

private:
    _clsTestMgr& mgr_;
    _clsSystem& sys_;
    Rpc::WithEvents<_clsTestResist> sink_;
    bool ended_ = false;
};

// ---- heating characterization at 4 W; mid-run at its first progress --------

class HeatingRun : public EngineRun {
public:
    HeatingRun(_clsTestMgr& mgr, _clsSystem& sys) : mgr_(mgr), sys_(sys) {}
    QString Start(double lineOffset) override {
        WriteSetup(sys_, kTestHeatingChar, [&](VBArray& a) {
            FillHeatingSetup(a, 4.0f, "Dev1", "fault table");
            OffsetLines(a, lineOffset);
        });
        auto& ev = sink_.events();
        // Either kind of progress may come first. Both call MidRun, whose guard makes the earlier
        // one the middle of the run.
        ev.onProgress = [this](Variant&, bool&) {
            MidRun();
            Event();
        };
        ev.onProgressPwr = [this](Variant&, bool&) {
            MidRun();
            Event();
        };
        ev.onUserMsg = [this](const QString& m, bool, bool&) {
            Tell(m);
            Event();
        };
        ev.onAbort = [this](Variant& m) { Tell(m.toString()); };
        sink_.Set(mgr_.TestHeatingChar());
        sink_->let_ReviewMode(kHC_Create);
        QString err;
        // The phases go out in this order, and the first refusal ends the sequence before Run.
        for (const Variant& phase : {Phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(""), Variant(",,")}),
                                     Phase({Variant(int16_t(kHtCharSetupRecal))}),
                                     Phase({Variant(int16_t(kHtCharSetupRun)), Variant(true)})}) {
            sink_->SetUp(phase, err);
            if (!err.isEmpty()) return err;
        }
        Variant run(true);
        sink_->Run(run);
        return QString();
    }
    // The run is over when its tick is.
    bool Ended() override { return !sink_->RUNNING(); }
    void Stop() override { sink_->Abort_Run(); }
    void SwitchOff() override {
        bool leaveOn = false;
        sink_->CleanupTests(leaveOn);
    }

private:
    _clsTestMgr& mgr_;
    _clsSystem& sys_;
    Rpc::WithEvents<_clsTestHeatingChar> sink_;
};

// The pulse family's set-up: die-attach pulses of 2 A for 0.1 s on channel 1.
void WritePulseSetup(_clsSystem& sys, double lineOffset) {
    WriteSetup(sys, kTestPulse, [&](VBArray& a) {
        FillDieAttachPulse(a, "fault table", 0.1f, 2.0f);
        OffsetLines(a, lineOffset);
    });
}

// ---- power pulse: one device; mid-run while its pulse current flows ---------
// (the board holds the switch-on of the current until the fault is in)

class PulseRun : public EngineRun {
public:
    PulseRun(_clsTestMgr& mgr, _clsSystem& sys) : mgr_(mgr), sys_(sys) {}
    QString Start(double lineOffset) override {
        WritePulseSetup(sys_, lineOffset);
        auto& ev = sink_.events();
        ev.onUserMsg = [this](QString& m, bool&) {
            Tell(m);
            Event();
        };
        // Progress does not mark the middle here; Pump does, once the board reports that it holds
        // the current's switch-on.
        ev.onProgress = [this](Variant& u, bool&) {
            Tell(VB::CStr(u.array().get(kPPProgTestMsg)));
            Event();
        };
        ev.onCompleted = [this](Variant&, bool) { ended_ = true; };
        sink_.Set(mgr_.TestPulse());
        VBArray crit(VarType::Variant, 1, 8, 1, 2);
        for (int i = 1; i <= 8; ++i) {
            crit.set(i, 1, Variant(0.0f));
            crit.set(i, 2, Variant(int16_t(0)));
        }
        Variant in = PulseTestInfo(1, crit), out;
        sink_->SetUp(in, out);
        // The answer counts as a refusal only if it is an array whose message is more than blanks.
        const QString setupMsg = out.isArray() ? out.array().get(kPPSetupMsg).toString().trimmed() : QString();
        if (!setupMsg.isEmpty()) return setupMsg;
        // PowerStart returns only yes or no, so the texts told up to now are added as the likely
        // reason.
        if (!sink_->PowerStart()) return QStringLiteral("PowerStart refused: ") + told.join(" | ");
        // The hold must be armed before Run, or the pulse could switch on before Pump has a chance
        // to see it.
        Sim::Bench().HoldCurrentOn(20000);
        Variant rv = PulseRunInfo("101");
        sink_->Run(rv);
        return QString();
    }
    // Works from the waiting loop, not from an event handler: each turn looks for a held
    // switch-on, and a value other than 1 means there is nothing to do yet. The release must
    // follow MidRun, otherwise the engine could run on before the fault is in.
    void Pump() override {
        Sim::Environment& bench = Sim::Bench();
        if (midRun || bench.currentOnHeld.load() != 1) return;
        // The current flows: the fault goes in, then the board lets the engine go.
        MidRun();
        bench.ReleaseCurrentOn();
    }
    bool Ended() override { return ended_; }
    void Stop() override { sink_->AbortRun(); }
    void SwitchOff() override {
        // The run may have ended without Pump releasing the hold, so it is lifted before
        // PowerFinish.
        Sim::Bench().ReleaseCurrentOn();
        sink_->PowerFinish();
    }

private:
    _clsTestMgr& mgr_;
    _clsSystem& sys_;
    Rpc::WithEvents<_clsTestPulse> sink_;
    bool ended_ = false;
};

// ---- surge: five surges of 2 A with 0.5 A between; mid-run in the steady
// current between surges ------------------------------------------------------

class SurgeRun : public EngineRun {
public:
    SurgeRun(_clsTestMgr& mgr, _clsSystem& sys) : mgr_(mgr), sys_(sys) {}
    QString Start(double lineOffset) override {
        WritePulseSetup(sys_, lineOffset);
        WriteSetup(sys_, kTestSurge, [&](VBArray& a) {
            FillSurgeSetup(a, 2.0f);
            OffsetLines(a, lineOffset);
        });
        auto& ev = sink_.events();
        ev.onProgress = [this](Variant& u, bool&) {
            // Reports without steady current are passed over: with values of 0, 0 and 0.5 the
            // third one marks the middle.
            if (VB::CDbl(u.array().get(kSDataSS_I)) > 0.0) MidRun();
            Event();
        };
        ev.onUserMsg = [this](QString& m) {
            Tell(m);
            Event();
        };
        ev.onAborted = [this](const QString& m) {
            Tell(m);
            ended_ = true;
        };
        ev.onCompleted = [this](bool, Variant& info) {
            if (info.isArray()) Tell(VB::CStr(info.array().get(2)));
            ended_ = true;
        };
        sink_.Set(mgr_.TestSurge());
        sink_->InitSurge();
        if (!sink_->PowerStart()) return QStringLiteral("PowerStart refused: ") + told.join(" | ");
        QString dev = "S1";
        sink_->Run(dev);
        return QString();
    }
    // The last event alone is not enough, as the engine may still be running when it arrives.
    // RUNNING is a remote call and is made only once that event has come.
    bool Ended() override { return ended_ && !sink_->RUNNING(); }
    void Stop() override { sink_->AbortRun(); }
    void SwitchOff() override { sink_->PowerFinish(); }

private:
    _clsTestMgr& mgr_;
    _clsSystem& sys_;
    Rpc::WithEvents<_clsTestSurge> sink_;
    bool ended_ = false;
};

// ---- power cycling: a life test of two ports; mid-run while the aging
// current flows. The run page engages each next interval, until every device
// has failed.

class PowerCyclingRun : public EngineRun {
public:
    PowerCyclingRun(_clsTestMgr& mgr, _clsSystem& sys) : mgr_(mgr), sys_(sys) {}
    static constexpr int kPorts = 2;
    QString Start(double lineOffset) override {
        WriteSetup(sys_, kTestPowerCycle, [&](VBArray& a) {
            FillPowerCycleSetup(a, "one cycler unit", "fault table", kPorts, 1.0f, 5.0f);
            OffsetLines(a, lineOffset);
        });
        auto& ev = sink_.events();
        ev.onUserMsg = [this](const QString& m, bool) {
            // "ON!" and "OFF!" are treated as marks of the current's phases, not as messages, so
            // neither reaches told. The first "ON!" is the middle of the run.
            if (m == "ON!") MidRun();
            else if (m != "OFF!") Tell(m);
            Event();
        };
        ev.onProgress = [this](Variant& u, bool&) {
            evaluating_ = true;
            Tell(VB::CStr(u.array().get(kPPProgTestMsg)));
            const Variant states = u.array().get(kPPProgTestData).array().get(kPCyPortStatus);
            // Counted afresh from every report, since each carries the states of all ports. With
            // port 1 failed and port 2 active the result is 1 and the next interval is engaged;
            // with both failed it is 0 and the next Completed ends the run.
            active_ = 0;
            for (int p = 1; p <= kPorts; ++p)
                if (states.isArray() && VB::CLng(states.array().get(p)) == kPortActive) ++active_;
            Event();
        };
        // canceled works both ways: the server may send it as true, and setting it here answers
        // that the run is over. As active_ starts at kPorts, a Completed before any progress
        // report does not pass for all devices failed.
        ev.onCompleted = [this](Variant&, bool& canceled) {
            evaluating_ = false;
            // The engine ended the run, or the page ends it: every device has
            // failed ("Test terminated. All devices failed.").
            if (canceled || active_ == 0) {
                canceled = true;
                ended_ = true;
                return;
            }
            // The page engages the next interval.
            sink_->EngageTarnCycling(true);
        };
        sink_.Set(mgr_.TestPwrCyc());
        Variant ti = PwrCycTestInfo(kPorts), setupInfo;
        sink_->SetUp(ti, setupInfo);
        if (!sink_->PowerStart()) return QStringLiteral("PowerStart refused: ") + told.join(" | ");
        // The first interval is engaged here, before Run; later ones are engaged by the Completed
        // handler.
        sink_->EngageTarnCycling(true);
        Variant run = PwrCycRunInfo();
        sink_->Run(run, false);
        return QString();
    }
    bool Ended() override { return ended_; }
    // An abort while aging ends the run at once; an evaluation under way
    // ends after its port, with Completed.
    void Stop() override {
        sink_->AbortRun();
        if (!evaluating_) ended_ = true;
    }
    void SwitchOff() override { sink_->PowerFinish(); }

private:
    _clsTestMgr& mgr_;
    _clsSystem& sys_;
    Rpc::WithEvents<_clsTestPwrCycle> sink_;
    bool ended_ = false, evaluating_ = false;
    int active_ = kPorts;   // ports still active after the last evaluated one
};

// ---- junction calibration of channel 1 in the bath, heater on from the
// start; mid-run at its first step ---------------------------------------------

class JunctionCalibRun : public EngineRun {
public:
    JunctionCalibRun(_clsTestMgr& mgr, _clsSystem& sys) : mgr_(mgr), sys_(sys) {}
    // The offset is ignored, because this engine produces the junction lines itself.
    QString Start(double) override {
        Variant params = sys_.SysParams();
        // The end temperature must stay below the turn-off temperature. With the bath from
        // BenchFor, the heater lags 90 s and then needs (50 - 25) / 10 = 2.5 minutes, so 50 degC
        // comes after about 4 minutes of simulated time, well before 70.
        params.array().set(kSP_BathTurnOffTemp, Variant(int16_t(70)));
        params.array().set(kSp_TjCalEndTemp, Variant(int16_t(50)));
        sys_.let_SysParams(params);
        {
            // The set-up page: the monitor selects the 1 mA sense current.
            auto mon = mgr_.TestSenseCh();
            int16_t current = 0;
            QString msg;
            mon->SetSenseParams(current, msg);
        }
        auto& ev = sink_.events();
        ev.onProgress = [this](Variant&, bool&, bool&) {
            MidRun();
            Event();
        };
        ev.onCompleted = [this](bool) { ended_ = true; };
        ev.onAbort = [this](QString& m) {
            Tell(m);
            ended_ = true;
        };
        ev.onInfoBox = [this](QString& m) { Tell(m); };
        sink_.Set(mgr_.TestCalib());
        sink_->let_DuvirRelayState(false);
        // The arrays cover all eight channels, but only channel 1 gets a file name and a selection
        // of 1.
        VBArray names = VBArray::Variants(1, 8), sel = VBArray::Variants(1, 8);
        for (int i = 1; i <= 8; ++i) sel.set(i, Variant(int16_t(0)));
        names.set(1, Variant(QStringLiteral("Cal1.stp")));
        sel.set(1, Variant(int16_t(1)));
        VBArray s = VBArray::Variants(1, kSNumSetupFldsCalib);
        s.set(kSCFileName, Variant(names));
        s.set(kSCComment, Variant(QStringLiteral("fault table")));
        s.set(kSCSenseCurrent, Variant(int16_t(0)));
        s.set(kSCHeatingDir, Variant(int16_t(1)));
        s.set(kSCHeatingState, Variant(int16_t(1)));
        s.set(kSCSelActiveChs, Variant(sel));
        s.set(kSCHiSenseAmps, Variant(0.0));
        Variant info(s), errmsg;
        sink_->SetUp(info, errmsg);
        // Both an empty Variant and an empty string mean that the set-up was accepted.
        if (!errmsg.isEmpty() && !errmsg.toString().isEmpty()) return errmsg.toString();
        // Switched on only after an accepted set-up, so a refusal leaves the state at false;
        // SwitchOff sets it back to false after a run.
        sink_->let_DuvirRelayState(true);
        QString runErr;
        sink_->Run(runErr);
        return runErr;
    }
    bool Ended() override { return ended_ && !sink_->RUNNING(); }
    void Stop() override { sink_->AbortRun(); }
    void SwitchOff() override { sink_->let_DuvirRelayState(false); }

private:
    _clsTestMgr& mgr_;
    _clsSystem& sys_;
    Rpc::WithEvents<_clsTestCalib> sink_;
    bool ended_ = false;
};

// ---- instrument calibration of the I-port current: the analyzer drives the
// calibrator's load; mid-run at its third reading ------------------------------

class InstrCalibRun : public EngineRun {
public:
    InstrCalibRun(_clsTestMgr& mgr, _clsSystem&) : mgr_(mgr) {}
    QString Start(double) override {
        auto& ev = sink_.events();
        ev.onProgress = [this](int16_t& type, Variant& u, bool&) {
            // Reports of other types are only noted: they neither count as readings nor reach the
            // Event hook.
            if (type != kProgTypeCalRead) {
                Tell(VB::CStr(u.array().get(kCalUpdInfoStatusMsg)) + " " + VB::CStr(u.array().get(kCalUpdInfoMsg)));
                return;
            }
            Tell(VB::CStr(u.array().get(kCalUpdInfoMsg)));
            // Counting goes on after the middle, because the fault table stops this run by it: if
            // it first looks at 3 readings, it calls Stop at 6.
            if (++readings == 3) MidRun();
            Event();
        };
        ev.onUserMsg = [this](QString& m) {
            Tell(m);
            Event();
        };
        ev.onCompleted = [this](bool) { ended_ = true; };
        // The engine asks through this event, and the answer goes back through the reference.
        ev.onGetCalType = [](int16_t& type, bool&) { type = 4; };
        sink_.Set(mgr_.InstrCalib());
        sink_->SetUp();
        Sim::Bench().SetCalibrator(10.0, 5.0);
        Variant runMode{int32_t(kICalRunCmd)};
        Variant data = Items({Variant(int32_t(kICalModeAdjust)), Variant(int32_t(kICalIportCurr)), Variant("4411"),
                              Variant("2207"), Variant("808"), Variant("909"), Variant(false), Variant(true)});
        sink_->CmdSetup(runMode, data);
        Variant none;
        sink_->Run(none);
        return QString();
    }
    bool Ended() override { return ended_ && !sink_->RUNNING(); }
    // The page's end of a reading command.
    void Stop() override { sink_->ExitCalRead(); }
    void SwitchOff() override { sink_->Cleanup(); }

private:
    _clsTestMgr& mgr_;
    Rpc::WithEvents<_clsInstrCalib> sink_;
    bool ended_ = false;
};

} // namespace

// The run keeps references to mgr and, in most classes, sys, so both must outlive it. Its handlers
// capture this, which is why it lives on the heap at a fixed address. A new engine needs a case
// here as well as in Name, and an entry in kEngines; a value without a case gives nullptr.
std::unique_ptr<EngineRun> EngineRun::Make(Engine e, _clsTestMgr& mgr, _clsSystem& sys) {
    switch (e) {
    case Engine::Resistance: return std::make_unique<ResistRun>(mgr, sys);
    case Engine::Heating: return std::make_unique<HeatingRun>(mgr, sys);
    case Engine::Pulse: return std::make_unique<PulseRun>(mgr, sys);
    case Engine::Surge: return std::make_unique<SurgeRun>(mgr, sys);
    case Engine::PowerCycling: return std::make_unique<PowerCyclingRun>(mgr, sys);
    case Engine::JunctionCalib: return std::make_unique<JunctionCalibRun>(mgr, sys);
    case Engine::InstrCalib: return std::make_unique<InstrCalibRun>(mgr, sys);
    }
    return nullptr;
}

} // namespace faults
