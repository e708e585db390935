/*
 * Runs the server's test engines from test code and turns their event callbacks into plain fields
 * a test can check. Each driver's constructor fills in its event handlers before attaching the
 * sink to the engine obtained from the bench manager. A run method then starts the engine and
 * blocks in WaitUntil, whose condition reads the fields those handlers change or the engine's
 * running flag. Set-up has to be accepted before a run, and several drivers stop early with the
 * engine's message when it is refused. Handlers capture the driver itself, so it must stay in
 * place while events can arrive.
 */
#include "tests/support/ServerModes.h"

#include "tests/support/SetupRecords.h"

#include "common/VBConv.h"
#include "common/VBFile.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace kestrel::test {

namespace {

// After the run's last event the tick clears its running flag.
template <class E>
void WaitIdle(const E& engine, int ms) {
    // The outcome of this wait is dropped, so an engine still running after ms does not change
    // what the calling driver returns.
    WaitUntil([&] { return !engine->RUNNING(); }, ms);
}

} // namespace

// ---- resistance -------------------------------------------------------------

ResistDriver::ResistDriver(ServerBench& bench) : bench_(bench) {
    auto& ev = sink_.events();
    ev.onStartTst = [this](Variant&, bool&) {
        milestones << "StartTst";
        // Cleared per test, so a channel that reports nothing in this test does not show the
        // previous test's values when last_ is stored at EndTst.
        last_ = {};
    };
    ev.onProgress = [this](Variant& u, bool&) {
        const Variant texts = u.array().get(1);
        if (!texts.isArray()) return;
        for (int ch = 1; ch <= 8; ++ch) {
            const QString t = texts.array().get(ch).toString();
            // An empty text leaves the channel's earlier reading in place, so last_ ends up with
            // the latest non-empty text. Slot 0 stays unused because channels index the array
            // directly from 1 to 8.
            if (!t.isEmpty()) last_[size_t(ch)] = t;
        }
        ++progressEvents;
    };
    ev.onProgressPwr = [this](Variant&, bool&) { ++powerProgressEvents; };
    ev.onStartHCafterRT = [this](Variant& pass) {
        milestones << "StartHCafterRT";
        hcPasses.push_back(pass);
    };
    ev.onUserMsg = [this](const QString& m, bool err) { userMsgs << (err ? "E: " : "") + m; };
    ev.onEndTst = [this](bool more) {
        // Both spellings contain "EndTst", which RunOne relies on: its substring filter counts a
        // test's end whether or not more tests follow.
        milestones << (more ? "EndTst+" : "EndTst");
        readings.push_back(last_);
    };
    ev.onCompleted = [this](bool) { milestones << "Completed"; };
    ev.onAbort = [this](Variant& m) {
        milestones << "Abort";
        abortText = m.toString();
    };
    sink_.Set(bench_.Mgr().TestResist());
}

void ResistDriver::WriteListSetup(const QStringList& rows, int16_t powerMode,
                                  const std::function<void(VBArray&)>& edit) {
    bench_.WriteSetup(kTestResist, [&](VBArray& a) {
        FillResistConditions(a, rows, powerMode);
        // The caller's edit comes last, so it can override anything FillResistConditions wrote.
        // The check matters because calling an empty std::function throws.
        if (edit) edit(a);
    });
}

void ResistDriver::WriteMatrixSetup(const Variant& matrix, const std::function<void(VBArray&)>& edit) {
    bench_.WriteSetup(kTestResist, [&](VBArray& a) {
        a.set(kSRConditions, Variant(int32_t(kResistCondMatrix)));
        a.set(kSRMatrixSetup, matrix);
        if (edit) edit(a);
    });
}

QString ResistDriver::Prepare(int16_t powerMode, bool checkSupply) {
    QString err;
    sink_->SetUp(Phase({Variant(int16_t(kResistSetup1)), Variant(false), Variant(powerMode)}), err);
    // The second phase is sent only when the first left no error text, so the returned message
    // belongs to the phase that failed.
    if (!err.isEmpty()) return err;
    sink_->SetUp(Phase({Variant(int16_t(kResistSetup3)), Variant(checkSupply), Variant(false), Variant(int16_t(0))}),
                 err);
    return err;
}

bool ResistDriver::Run(int timeoutMs) {
    sink_->Run(false);
    // The search covers the whole of milestones, which the driver never clears. A Completed or
    // Abort left from an earlier run would end the wait at once, so a caller that reuses the
    // driver clears the list first.
    const bool ended =
        WaitUntil([&] { return milestones.contains("Completed") || milestones.contains("Abort"); }, timeoutMs);
    WaitIdle(sink_, 10000);
    return ended;
}

bool ResistDriver::RunOne(int timeoutMs) {
    // Counted before the start so that only a new end satisfies the wait. With two ends already
    // listed, ends is 2 and the wait needs a third entry. Abort is not counted this way: one
    // already in milestones ends the wait immediately.
    const qsizetype ends = milestones.filter("EndTst").size();
    sink_->Run(true);
    const bool ended = WaitUntil(
        [&] { return milestones.filter("EndTst").size() > ends || milestones.contains("Abort"); }, timeoutMs);
    WaitIdle(sink_, 10000);
    return ended;
}

double ResistDriver::Field(size_t test, int channel, int field) const {
    // A missing test or channel reads as 0.0, the same as a true zero or a text that is not a
    // number, so check readings.size() when the difference matters. For a reading of "2.0", TAB, "
    // 85.5", field 0 gives 2.0 and field 1 gives 85.5.
    if (test >= readings.size() || channel < 1 || channel > 8) return 0.0;
    return readings[test][size_t(channel)].split(QChar(9)).value(field).trimmed().toDouble();
}

// ---- heating characterization -------------------------------------------------

HeatingDriver::HeatingDriver(ServerBench& bench) : bench_(bench) {
    auto& ev = sink_.events();
    ev.onStartTst = [this](Variant&, bool&) { events << "StartTst"; };
    ev.onProgressState = [this](HtCharState& s, int16_t& k) { states << QString("%1/%2").arg(int(s)).arg(k); };
    ev.onProgress = [this](Variant& u, bool&) {
        // The record is stored before the hook runs, so the hook already finds it as the last
        // entry of records.
        records << u.array().get(kHtCharProgDataNew).toString();
        if (onProgress) onProgress(u);
    };
    ev.onProgressPwr = [this](Variant&, bool&) { ++powerProgress; };
    ev.onUserMsg = [this](const QString& m, bool err, bool&) {
        if (err) errors << m;
        messages << m;
    };
    ev.onEndTst = [this]() { events << "EndTst"; };
    ev.onTestDataNowSaved = [this]() { events << "TestDataNowSaved"; };
    ev.onCompleted = [this](bool c) { events << (c ? "Completed+" : "Completed"); };
    ev.onAbort = [this](Variant& m) {
        events << "Abort";
        aborts << m.toString();
    };
    sink_.Set(bench_.Mgr().TestHeatingChar());
}

bool HeatingDriver::Run(int timeoutMs, const Variant& runPhase) {
    // The review mode is set ahead of the phases, and Start does not set it: a caller that goes
    // straight to Start runs in whatever mode the engine is in.
    sink_->let_ReviewMode(kHC_Create);
    QString err;
    // The phases go out in list order and the first refusal ends the sequence without a run. A
    // runPhase that is not an array, such as the default empty Variant, selects the standard run
    // phase.
    for (const Variant& phase :
         {Phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(""), Variant(",,")}),
          Phase({Variant(int16_t(kHtCharSetupRecal))}),
          runPhase.isArray() ? runPhase : Phase({Variant(int16_t(kHtCharSetupRun)), Variant(true)})}) {
        sink_->SetUp(phase, err);
        if (!err.isEmpty()) {
            errors << "SetUp: " + err;
            return false;
        }
    }
    return Start(timeoutMs);
}

bool HeatingDriver::Start(int timeoutMs) {
    Variant info(true);
    sink_->Run(info);
    // Only the running flag is watched, not Completed or Abort, so true means the run is over, not
    // that it succeeded. Look in events, errors and aborts for how it ended.
    const bool over = WaitUntil([&] { return !sink_->RUNNING(); }, timeoutMs);
    // The events the run sent before its tick ended.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return over;
}

QStringList HeatingDriver::EquilibriumRecord() const {
    QStringList equil;
    for (const QString& r : records) {
        const QStringList f = r.split(QChar(9));
        // The size test guards f[6], the state tag. Later matches overwrite earlier ones, so the
        // last qualifying record is returned, and the power test leaves out records tagged EQ at
        // zero power.
        if (f.size() >= 7 && f[6].contains(QLatin1String("EQ")) && VB::Val(f[0]) > 0.0) equil = f;
    }
    return equil;
}

double HeatingDriver::ModelCauerTotal(const QString& rcModelFile) {
    double sum = 0.0;
    bool in = false;
    for (const QString& l : VB::ReadAllLines(rcModelFile)) {
        // The header lines only switch the section on or off and are not summed. Within the Cauer
        // section the first column counts: lines "0.5 0.01" and "1.5 0.2" add up to 2.0. A blank
        // or non-numeric first column adds 0.
        if (l.startsWith(QLatin1String("CauerRC:"))) in = true;
        else if (l.startsWith(QLatin1String("FosterRC:"))) in = false;
        else if (in) sum += l.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toDouble();
    }
    return sum;
}

bool HeatingDriver::StoredCurve(int set, std::vector<double>& t, std::vector<double>& z, QString* err) {
    Variant grData;
    QString e;
    sink_->PackTData(grData, e);
    if (err) *err = e;
    // The outputs are cleared before the checks, so a failed call leaves them empty instead of
    // holding an earlier curve.
    t.clear();
    z.clear();
    if (!e.isEmpty() || !grData.isArray()) return false;
    const Variant tv = grData.array().get(set, 0), zv = grData.array().get(set, 1);
    if (!tv.isArray() || !zv.isArray()) return false;
    // The time array's bounds drive both reads, so the impedance array must cover the same index
    // range for the points to pair up.
    for (int i = tv.array().LBound(); i <= tv.array().UBound(); ++i) {
        t.push_back(tv.array().get(i).toDouble());
        z.push_back(zv.array().get(i).toDouble());
    }
    return !t.empty();
}

// ---- power pulse --------------------------------------------------------------

PulseDriver::PulseDriver(ServerBench& bench) : bench_(bench) {
    auto& ev = sink_.events();
    ev.onProgress = [this](Variant& u, bool&) { progress.push_back(u); };
    ev.onCompleted = [this](Variant& s, bool c) {
        completed = true;
        canceled = c;
        state = s;
    };
    ev.onUserMsg = [this](QString& m, bool&) { userMsgs << m; };
    sink_.Set(bench_.Mgr().TestPulse());
}

Variant PulseDriver::SetupInput(const std::vector<SubTest>& subTests, bool trialPulses) {
    VBArray sub(VarType::Variant, 1, int(subTests.size()), 1, 4);
    for (size_t i = 0; i < subTests.size(); ++i) {
        const int r = int(i) + 1;
        sub.set(r, 1, Variant(true));
        sub.set(r, 2, Variant(int16_t(subTests[i].channel)));
        sub.set(r, 3, Variant(int16_t(subTests[i].relay)));
        sub.set(r, 4, Variant(false));   // no bin criteria
    }
    VBArray crit(VarType::Variant, 1, 8, 1, 2);
    // Eight zero rows keep the criteria array at its full shape although column 4 above switches
    // binning off for each sub-test.
    for (int i = 1; i <= 8; ++i) {
        crit.set(i, 1, Variant(0.0f));
        crit.set(i, 2, Variant(int16_t(0)));
    }
    VBArray d = VBArray::Variants(1, kPPTestInfoFields);
    d.set(kPPTestInfoData, Variant(sub));
    d.set(kPPTestInfoSenseMode, Variant(int32_t(kPulseSenseTypeDeltaTj)));
    d.set(kPPTestInfoCriteria, Variant(crit));
    // The channel mode and the test mode are chosen by the same size test and must agree. One
    // sub-test gives the single constants in both, two or more give the multi constants.
    d.set(kPPTestInfoChanMode, Variant(int16_t(subTests.size() > 1 ? kPPChannelMulti : kPPChannelSingle)));
    d.set(kPPTestInfoTestMode, Variant(int32_t(subTests.size() > 1 ? kPPTestTypeMulti : kPPTestTypeSingle)));
    d.set(kPPTestInfoTrialPulses, Variant(trialPulses));
    d.set(kPPTestInfoAutoCurr, Variant(false));
    d.set(kPPTestInfoTestRepeats, Variant(int32_t(0)));
    d.set(kPPTestInfoTestRepeatInterval, Variant(int32_t(0)));
    d.set(kPPTestInfoHandlerActive, Variant(false));
    d.set(kPPTestInfoBatchActive, Variant(false));
    d.set(kPPTestInfoBatchFileName, Variant(""));
    return Variant(d);
}

QString PulseDriver::SetUp(const Variant& input) {
    Variant in = input;
    // Emptied first, so that an engine that fills in nothing is reported below instead of the
    // previous answer being read again.
    setupInfo = Variant();
    sink_->SetUp(in, setupInfo);
    if (!setupInfo.isArray()) return QStringLiteral("SetUp gave no set-up information");
    return setupInfo.array().get(kPPSetupMsg).toString().trimmed();
}

bool PulseDriver::RunDevice(const QString& id, int timeoutMs, int16_t gain, int32_t repeat, bool execute) {
    // Reset before the start, otherwise the previous device's Completed would end the wait at
    // once. A canceled run also sets completed, so true does not mean the device was measured;
    // check canceled.
    completed = false;
    progress.clear();
    Variant rv = PulseRunInfo(id, repeat, execute);
    // PulseRunInfo fills in a gain of 20, which the caller's gain replaces here.
    rv.array().set(kPPRunUserGain, Variant(gain));
    sink_->Run(rv);
    const bool done = WaitUntil([&] { return completed; }, timeoutMs);
    WaitIdle(sink_, 10000);
    return done;
}

// ---- junction calibration -----------------------------------------------------

CalibDriver::CalibDriver(ServerBench& bench) : bench_(bench) {
    auto& ev = sink_.events();
    ev.onCompleted = [this](bool c) { events << QString("Completed:%1").arg(c ? 1 : 0); };
    ev.onAbort = [this](QString& m) { events << "Abort:" + m; };
    ev.onInfoBox = [this](QString& m) { events << "InfoBox:" + m; };
    sink_.Set(bench_.Mgr().TestCalib());
}

Variant CalibDriver::Setup(const QStringList& files, const std::vector<int>& channels, int heatingDir) {
    VBArray names = VBArray::Variants(1, 8);
    VBArray sel = VBArray::Variants(1, 8);
    // Unused places hold 0. Channels {1, 3} give 1, 3, 0, 0, 0, 0, 0, 0, with files matched to
    // them by position. Both lists may have at most 8 entries, the size of the arrays.
    for (int i = 0; i < 8; ++i) sel.set(i + 1, Variant(int16_t(0)));
    for (int i = 0; i < files.size(); ++i) names.set(i + 1, Variant(files[i]));
    for (size_t i = 0; i < channels.size(); ++i) sel.set(int(i) + 1, Variant(int16_t(channels[i])));
    VBArray s = VBArray::Variants(1, kSNumSetupFldsCalib);
    s.set(kSCFileName, Variant(names));
    s.set(kSCComment, Variant(QStringLiteral("K-factor run")));
    s.set(kSCSenseCurrent, Variant(int16_t(0)));
    s.set(kSCHeatingDir, Variant(int16_t(heatingDir)));
    s.set(kSCHeatingState, Variant(int16_t(1)));
    s.set(kSCSelActiveChs, Variant(sel));
    s.set(kSCHiSenseAmps, Variant(0.0));
    return Variant(s);
}

bool CalibDriver::Run(const Variant& setup, int maxTemp, bool heaterOn, int timeoutMs,
                      const std::function<void(Variant&)>& onProgress) {
    Variant params = bench_.Sys().SysParams();
    if (!params.isArray()) {
        setupError = QStringLiteral("no system parameters");
        return false;
    }
    // The parameters are read, changed in two places and written back whole, so the other system
    // parameters keep their values. The change stays in the system after the run.
    params.array().set(kSP_BathTurnOffTemp, Variant(int16_t(maxTemp)));
    params.array().set(kSp_TjCalEndTemp, Variant(int16_t(50)));
    bench_.Sys().let_SysParams(params);
    // The set-up page: the monitor selects the 1 mA sense current.
    {
        auto mon = bench_.Mgr().TestSenseCh();
        int16_t current = 0;
        QString msg;
        mon->SetSenseParams(current, msg);
    }
    // Installed on each run because the hook differs by call. It is captured by value, since the
    // handler stays in the sink after this method returns.
    sink_.events().onProgress = [this, onProgress](Variant& info, bool&, bool&) {
        ++progressCount;
        if (onProgress) onProgress(info);
    };
    // The relay is off while the set-up is checked and takes the requested state only once the
    // set-up is accepted, so a refusal leaves it off.
    sink_->let_DuvirRelayState(false);
    Variant info = setup, errmsg;
    sink_->SetUp(info, errmsg);
    setupError = errmsg.isEmpty() ? QString() : errmsg.toString();
    if (!setupError.isEmpty()) return false;
    sink_->let_DuvirRelayState(heaterOn);
    QString runErr;
    sink_->Run(runErr);
    if (!runErr.isEmpty()) {
        setupError = runErr;
        return false;
    }
    const bool ended = WaitUntil(
        [&] { return !events.filter(QRegularExpression("^(Completed|Abort)")).isEmpty(); }, timeoutMs);
    WaitIdle(sink_, 10000);
    return ended;
}

bool CalibDriver::RunInOven(const Variant& setup, int maxTemp, int timeoutMs) {
    double chamber = maxTemp;
    Sim::Bench().SetChamber(chamber);
    return Run(setup, maxTemp, false, timeoutMs, [&](Variant& info) {
        const Variant next = info.array().get(kTCalDTypeNextTemp);
        if (next.isEmpty()) return;
        const double below = VB::CDbl(next) - 0.5;
        // The chamber only ever moves down. From 125, a next target of 100 sets it to 99.5; when
        // 100 is named again, 99.5 is not below 99.5 and nothing is sent.
        if (below < chamber) Sim::Bench().SetChamber(chamber = below);
    });
}

bool CalibDriver::StoredLine(const QString& setupFile, int channel, double* k, double* b) {
    const QString v =
        Profile::GetPrivateProfileString("Calibration", "Data" + QString::number(channel), "", setupFile);
    // With no entry for the channel, *k and *b are left untouched, so use them only after a true
    // return. The value is comma-separated, slope first: "-2.5,300" gives k = -2.5 and b = 300.
    if (v.isEmpty()) return false;
    *k = VB::Val(v.section(',', 0, 0));
    *b = VB::Val(v.section(',', 1, 1));
    return true;
}

// ---- power cycling ------------------------------------------------------------

PwrCycleDriver::PwrCycleDriver(ServerBench& bench) : bench_(bench) {
    auto& ev = sink_.events();
    ev.onUserMsg = [this](const QString& m, bool err) { userMsgs << (err ? "E: " : "") + m; };
    ev.onProgress = [this](Variant& u, bool&) {
        const VBArray& a = u.array();
        const VBArray data = a.get(kPPProgTestData).array();
        const VBArray state = a.get(kPPProgTestState).array();
        Row r;
        r.eval = VB::CInt(data.get(kPCyTestNum));
        r.subTest = VB::CInt(state.get(kPPCurrSubTest));
        r.pwr = data.get(kPDataPwr).toString();
        r.z = data.get(kPDataZ).toString();
        r.zrel = data.get(kPCyZrel).toString();
        r.lapsed = data.get(kPCyLapsedTime).toString();
        rows.push_back(r);
        const QString msg = a.get(kPPProgTestMsg).toString();
        if (!msg.isEmpty()) texts << msg;
        // Kept for the evaluation step in Run, which writes these states into the set-up when
        // Completed arrives.
        lastStates = data.get(kPCyPortStatus).array();
    };
    ev.onCompleted = [this](Variant&, bool& canceled) {
        ++completed;
        // The flag is the engine's own argument, so setting it answers the event. The count has
        // already gone up, so Run's wait still finishes even though nothing is saved or engaged.
        if (cancelInCompleted) canceled = true;
        if (canceled) return;
        if (evaluation_) evaluation_();
    };
    sink_.Set(bench_.Mgr().TestPwrCyc());
}

Variant PwrCycleDriver::TestInfo(int ports) { return PwrCycTestInfo(ports); }

Variant PwrCycleDriver::RunInfo() { return PwrCycRunInfo(); }

QString PwrCycleDriver::SetUp(const Variant& testInfo) {
    Variant in = testInfo;
    setupInfo = Variant();
    sink_->SetUp(in, setupInfo);
    if (!setupInfo.isArray()) return QStringLiteral("SetUp gave no set-up information");
    return setupInfo.array().get(kPPSetupMsg).toString().trimmed();
}

bool PwrCycleDriver::Run(Variant& setup, int evaluations, int timeoutMs) {
    completed = 0;
    if (!sink_->PowerStart()) return false;
    // Installed before the engine starts so that the first Completed finds it. It holds setup by
    // reference, which is why it is emptied again before Run returns; a later Completed is then
    // only counted.
    evaluation_ = [this, &setup, evaluations] {
        if (evaluated) evaluated(completed);
        setup.array().set(kSPC_PortStatus, Variant(lastStates));
        sink_->SavePwrCycDat(setup);
        // With evaluations = 3, the first two Completed events engage the next interval and the
        // third aborts the run. The states are saved first in either case, so the last evaluation
        // is stored as well.
        if (completed >= evaluations) sink_->AbortRun();
        else sink_->EngageTarnCycling(true);
    };
    sink_->EngageTarnCycling(true);
    Variant run = RunInfo();
    sink_->Run(run, false);
    const bool done = WaitUntil([&] { return completed >= evaluations; }, timeoutMs);
    evaluation_ = {};
    return done;
}

// ---- instrument calibration -----------------------------------------------------

InstrCalibDriver::InstrCalibDriver(ServerBench& bench) : bench_(bench) {
    auto& ev = sink_.events();
    ev.onProgress = [this](int16_t& type, Variant& info, bool&) {
        const VBArray& a = info.array();
        // Only calibration readings raise reads, the count RunForReadings waits on. Sense-channel
        // results and other progress types are kept apart so they cannot pass for readings.
        if (type == kProgTypeCalRead) {
            ++reads;
            lastReadMsg = VB::CStr(a.get(kCalUpdInfoMsg));
            lastReading = VB::CStr(a.get(kCalUpdInfoRetValue));
        } else if (type == kProgTypeSenseCh) {
            senseMsg = VB::CStr(a.get(kCalUpdInfoMsg));
            senseFailed = VB::CBool(a.get(kCalUpdInfoErrFlag));
        } else {
            progressMsgs << VB::CStr(a.get(kCalUpdInfoStatusMsg)) + " " + VB::CStr(a.get(kCalUpdInfoMsg));
        }
    };
    ev.onUserMsg = [this](QString& m) { userMsgs << m; };
    ev.onCompleted = [this](bool c) { completed << (c ? "canceled" : "done"); };
    ev.onGetCalType = [this](int16_t& type, bool&) { type = calType; };
    ev.onTcCalWait = [](bool&) {};
    ev.onTcCalManWait = [](int16_t&, bool&) {};
    ev.onSetManTemp = [](int16_t& t, bool&) { Sim::Bench().DialTcCalibrator(t); };
    ev.onTcProgress = [this](Variant& info) {
        if (VB::CBool(info.array().get(3))) ++tcPortsDone;
    };
    sink_.Set(bench_.Mgr().InstrCalib());
}

void InstrCalibDriver::Command(int32_t mode, int32_t cmd, bool dcCheck, bool rangeShift) {
    Variant runMode{int32_t(kICalRunCmd)};
    Variant data = Items({Variant(mode), Variant(cmd), Variant("4411"), Variant("2207"), Variant("808"),
                          Variant("909"), Variant(dcCheck), Variant(rangeShift)});
    sink_->CmdSetup(runMode, data);
}

bool InstrCalibDriver::RunToEnd(const Variant& params, int timeoutMs) {
    // completed grows over the driver's life, so the wait looks for a new entry, not for a
    // non-empty list. "canceled" counts as an end just like "done".
    const qsizetype before = completed.size();
    Variant p = params;
    sink_->Run(p);
    return WaitUntil([&] { return completed.size() > before; }, timeoutMs);
}

bool InstrCalibDriver::RunForReadings(int n, int timeoutMs) {
    reads = 0;
    const qsizetype before = completed.size();
    Variant none;
    sink_->Run(none);
    // Completed also ends the wait, so a command that finishes early does not use up the whole
    // timeout. The count is then tested again: with n = 3 and a finish after two readings, the
    // result is false.
    return WaitUntil([&] { return reads >= n || completed.size() > before; }, timeoutMs) && reads >= n;
}

QPair<QString, QString> InstrCalibDriver::Enter(double value) {
    Variant in = Items({Variant(), Variant(value)}), out;
    sink_->UpdateSetting(in, out);
    // No answer array gives two empty texts, which looks the same as an answer whose two texts are
    // empty.
    if (!out.isArray()) return {};
    return {VB::CStr(out.array().get(1)), VB::CStr(out.array().get(3))};
}

QPair<QString, int> InstrCalibDriver::Save() {
    Variant saved;
    sink_->SaveSetting(saved);
    if (!saved.isArray()) return {QString(), -1};
    return {VB::CStr(saved.array().get(1)), VB::CInt(saved.array().get(2))};
}

bool InstrCalibDriver::Exit(int timeoutMs) {
    const qsizetype before = completed.size();
    sink_->ExitCalRead();
    // The running flag is checked as well, so the call returns promptly when the reading has
    // already stopped and no further Completed will come.
    return WaitUntil([&] { return completed.size() > before || !sink_->RUNNING(); }, timeoutMs);
}

} // namespace kestrel::test
