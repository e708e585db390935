/*
 * Runs life tests on cycler ports from a timer: SetUp checks the client's tables and loads the
 * port table, and Run starts the clock. Each tick goes to PcycTimer_Timer, which collects a
 * pending reading, toggles the power stage or calls Evaluate. Evaluate stops the clock, measures
 * the ports in turn and hands over to Completion, which ends the run or calls Run again to
 * continue aging. Port lists, tables and register copies live in the shared server state, so
 * modPwrCycle and modOps work on the same values. The remaining methods select ports, save port
 * states and recalibrate them against a reference temperature.
 */
#include "server/engines/pulse/clsTestPwrCycle.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/config/modFiles.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPCycTarn.h"
#include "server/engines/pulse/modPwrCycle.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/ops/modOpsTiming.h"
#include "server/io/serial/modCommBooster.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

PwrCycleState& PC() { return State().PwrCyc; }
const QString kTerminated = QStringLiteral("Test terminated. No active port is left to test.");

// Sets the setup module's running flag while a run lasts.
void SetEngineRunning(bool on) { State().Setup.EngineRunning = on; }

int16_t ArrInt(const VBArray& a, int i, int j) { return VB::CInt(a.get(i, j)); }

} // namespace

clsTestPwrCycle::clsTestPwrCycle() = default;

// The tick may belong to the server form's timer, which is not owned here. It is stopped and
// disconnected so that no later tick calls into a destroyed engine.
clsTestPwrCycle::~clsTestPwrCycle() {
    if (mTimer) mTimer->setEnabled(false);
    QObject::disconnect(mTick);
    if (mRunning) SetEngineRunning(false);
}

// Finds the clock on first use and keeps it: the form's Timer1 if the form exists, otherwise the
// engine's own. The tick is connected in that same step, so repeated calls do not connect it
// twice. The const_cast lets a const call fill this cache.
Ticker* clsTestPwrCycle::Timer() const {
    if (mTimer) return mTimer;
    auto* self = const_cast<clsTestPwrCycle*>(this);
    frmTestMgr* form = State().Core.TestMgrForm;
    self->mTimer = form ? &form->Timer1 : &self->mOwnTimer;
    self->mTick = QObject::connect(self->mTimer, &Ticker::Tick, self->mTimer, [self] { self->PcycTimer_Timer(); });
    return mTimer;
}

// Splits a cycle of ten ticks into on and off ticks. A duty cycle of 30 gives 3 and 7; a duty
// cycle of 25 gives 2.5 and 7.5, which round to 2 and 8, so the sum stays ten.
void clsTestPwrCycle::DutyTicks(int16_t dc, int16_t& onTicks, int16_t& offTicks) {
    // Evaluated in double precision in this order, rounded half to even.
    const double on = (double(dc) / 0.1) / 100.0;
    const double off = (1.0 - double(dc) / 100.0) / 0.1;
    onTicks = VB::CInt(Variant(on));
    offTicks = VB::CInt(Variant(off));
}

// Takes a tenth of the period as the tick, in ms, or a twentieth when that exceeds 6000, with 6000
// as the ceiling. At a duty cycle of 50, an on-time of 10 s gives a period of 20 s and 2000 ms; 40
// s gives 8000, so 4000 is used; 100 s gives 20000, then 10000, and ends at 6000. The duty cycle
// must not be zero, which Run checks before calling.
int32_t clsTestPwrCycle::AgingInterval(float ton, int16_t dc) {
    const float period = float(double(ton) / (double(dc) / 100.0));
    int32_t interval = VB::CLng(Variant(double(period) * 1000.0 * 0.1));
    if (interval > 6000) interval = VB::CLng(Variant(double(period) * 1000.0 * 0.05));
    if (interval > 6000) interval = 6000;
    return interval;
}

// ------------------------------------------------------------ members --

Variant clsTestPwrCycle::pulseCurrent() { return State().Setup.SetupVals.get(10); }

int16_t clsTestPwrCycle::NumSubTests() { return modPwrCycle::PCycNumSubTests(); }

void clsTestPwrCycle::ResetTarnShorts() {
    modOps::Regs().CyclerDut = 0;
    modPCycTarn::ResetShortsCmd();
}

void clsTestPwrCycle::ResetDUTs() {
    modOps::Regs().CyclerDut = 0;
    modPCycTarn::ResetDUTsCmd();
}

// The recorded port is cleared first and set again after the command has returned. A refused
// number or a failing command therefore leaves 0 recorded, not the port selected before.
void clsTestPwrCycle::SetDUT(int16_t& DUTNum) {
    modOps::Regs().CyclerDut = 0;
    const int units = std::clamp<int>(State().Sys.TarnUnitCount, 0, kPCycMaxUnits);
    // With a known unit count the limit is eight ports per unit, so two units allow 1 to 16. A
    // count of zero leaves just the overall limit of the port tables.
    if (DUTNum < 1 || DUTNum > kPCycMaxPorts || (units > 0 && DUTNum > units * 8))
        throw VBError(380, QStringLiteral("clsTestPwrCycle.SetDUT"),
                      QStringLiteral("Cycler port number out of range: ") + QString::number(DUTNum));
    modPCycTarn::SetDUTCmd(DUTNum);
    modOps::Regs().CyclerDut = DUTNum;
}

void clsTestPwrCycle::EngageTarnCycling(bool bEnable) { modPCycTarn::EngageCyclingCmd(bEnable); }

// The array carries data both ways. Elements 1 to 3 go in as the file name and two further values;
// on success elements 1 and 2 are overwritten with the port status and Zrel tables. If the file is
// not accepted, the array and the stored file name stay as they were.
void clsTestPwrCycle::EditPwrCycDatFile(Variant& arrTemp) {
    auto& s = State();
    if (!arrTemp.isArray() || arrTemp.array().dims() != 1 || arrTemp.array().LBound(1) > 1 ||
        arrTemp.array().UBound(1) < 3)
        throw VBError(13, QStringLiteral("clsTestPwrCycle.EditPwrCycDatFile"), QStringLiteral("Type mismatch"));
    VBArray& a = arrTemp.array();
    const QString name = VB::CStr(a.get(1));
    QString first = VB::CStr(a.get(3));
    if (!modCondFiles::okEditPCycTestFile(name, a.get(2), first)) return;
    s.Setup.DataFileName = name;
    a.set(1, Variant(VBArray(s.Tables.PortStatusTable)));
    a.set(2, Variant(VBArray(s.Tables.PortNextHcZrelTable)));
}

// Takes both port tables from the client, makes them the server's current ones and writes them to
// the port data file. Problems are thrown as errors, not returned as text.
void clsTestPwrCycle::SavePwrCycDat(Variant& info) {
    auto& s = State();
    if (!info.isArray() || info.array().UBound(1) < kSPC_PortNextHcZrel)
        throw VBError(13, QStringLiteral("clsTestPwrCycle.SavePwrCycDat"), QStringLiteral("Type mismatch"));
    const VBArray& a = info.array();
    // Copies one client table into a typed array running from 1 to the port maximum, whatever
    // lower bound (0 or 1) the client used. A table that is too short is refused before its
    // elements are read.
    auto table = [](const Variant& v, VarType t) {
        if (!v.isArray() || v.array().dims() != 1 || v.array().LBound(1) > 1 || v.array().UBound(1) < kPCycMaxPorts)
            throw VBError(9, QStringLiteral("clsTestPwrCycle.SavePwrCycDat"), QStringLiteral("Subscript out of range"));
        VBArray out(t, 1, kPCycMaxPorts);
        for (int i = 1; i <= kPCycMaxPorts; ++i) out.set(i, v.array().get(i));
        return out;
    };
    VBArray st = table(a.get(kSPC_PortStatus), VarType::Long);
    VBArray nx = table(a.get(kSPC_PortNextHcZrel), VarType::Single);
    // Both tables are converted and the states range-checked before the shared tables are touched,
    // so bad input leaves the old ones in place.
    for (int i = 1; i <= kPCycMaxPorts; ++i)
        if (st.at<int32_t>(i) < kPortInActive || st.at<int32_t>(i) > kPortOverTemp)
            throw VBError(380, QStringLiteral("clsTestPwrCycle.SavePwrCycDat"),
                          QStringLiteral("Port state out of range at port ") + QString::number(i));
    // From here the new tables are in memory. A failure of the folder or the file below throws but
    // does not bring the old tables back.
    s.Tables.PortStatusTable = st;
    s.Tables.PortNextHcZrelTable = nx;
    // The folder of the data file, as its writer makes it: a trial run has
    // written no data file, so the folder may not be there yet.
    QString derr;
    if (!modFiles::DirCheck(modPwrCycle::DataFolder(), derr))
        throw VBError(76, QStringLiteral("clsTestPwrCycle.SavePwrCycDat"), derr);
    QString path = modCondFiles::PCycDatFileName(modPwrCycle::DataFilePath());
    bool wr = false;
    if (!modCondFiles::ReadWritePCycPortData(path, QString(), wr))
        throw VBError(75, QStringLiteral("clsTestPwrCycle.SavePwrCycDat"),
                      QStringLiteral("The port states could not be written to ") + modFiles::OpenPath(path));
}

void clsTestPwrCycle::SetPCPwrParams(QString& msg, float current, bool bPPul) {
    msg = modPwrCycle::PPParamDataStatus(current, bPPul);
}

// The supply is set up first. If that fails, the message goes to the user and the analyzer is not
// powered at all, so the caller must go by the return value.
bool clsTestPwrCycle::PowerStart() {
    auto& s = State();
    float limit = 0.0f;
    float volts = s.Setup.PCycSetup.PowerSuppV;
    QString msg;
    if (!modComm::Setup488Booster(false, limit, volts, msg)) {
        RaiseUserMsg(msg, true);
        return false;
    }
    modOps::SetAnalyzerPower(-1);
    modOps::InitDeviceSetup();
    return true;
}

void clsTestPwrCycle::PowerFinish() {
    // Every part is switched off whatever the one before did; the error of
    // the analyzer's switch-off (it names what could not be switched) is the
    // one the client receives.
    std::exception_ptr stage, analyzer;
    try {
        modOps::SetPowerStage(0);
    } catch (...) {
        stage = std::current_exception();
    }
    // Shows what the register copy says about the stage, so a switch-off that failed is not simply
    // announced as OFF.
    ShowPowerState();
    try {
        modOps::SetAnalyzerPower(0);
    } catch (...) {
        analyzer = std::current_exception();
    }
    if (State().Comm.BoosterSetUp) modComm::ShutdownBoosters();
    if (analyzer) std::rethrow_exception(analyzer);
    if (stage) std::rethrow_exception(stage);
}

// Validates the client's data, then builds the active-port list, the aging command, the supply
// limit and the port table, in that order. InitPCyc comes last because it works on what was loaded
// before it. The outcome is returned in setupInfo.
void clsTestPwrCycle::SetUp(Variant& data, Variant& setupInfo) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    VBArray info = VBArray::Variants(1, kPPSetupFields);
    info.set(kPPSetupMsg, Variant(QString()));
    info.set(kPPSetupPrevTested, Variant(int16_t(0)));
    info.set(kPPSetupHistoAvail, Variant(false));
    info.set(kPPSetupNextDevId, Variant(QString()));
    setupInfo = Variant(info);
    // These refusals reach the client as message text in setupInfo, not as an exception. The array
    // is assigned again so that the new message is in what the client receives.
    auto fail = [&](const QString& m) {
        info.set(kPPSetupMsg, Variant(m));
        setupInfo = Variant(info);
    };
    if (mRunning) return fail(QStringLiteral("Error in SetUp: a power cycling run is in progress."));
    s.Core.CurTestType = kTestPowerCycle;

    // The client's tables are checked before anything changes.
    if (!data.isArray() || data.array().UBound(1) < kPPTestInfoChanMode)
        return fail(QStringLiteral("Error in SetUp: the set-up array lacks its port data."));
    const VBArray& d = data.array();
    const Variant& ports = d.get(kPPTestInfoData);
    const int units = std::clamp<int>(s.Sys.TarnUnitCount, 0, kPCycMaxUnits);
    // Index 0 is unused here and in the other port arrays, so that an index equals a port or row
    // number counted from 1.
    std::array<PCycPortParams, kPCycMaxPorts + 1> params{};
    if (ports.isArray()) {
        const VBArray& t = ports.array();
        if (t.dims() != 2 || t.UBound(2) < 2)
            return fail(QStringLiteral("Error in SetUp: the port table needs two fields per row."));
        const int rows = t.UBound(1) - t.LBound(1) + 1;
        if (rows > kPCycMaxPorts)
            return fail(QStringLiteral("Error in SetUp: the port table holds ") + QString::number(rows) +
                        QStringLiteral(" rows, more than the 32 ports of four cycler units."));
        int row = 1;
        for (int i = t.LBound(1); i <= t.UBound(1); ++i, ++row) {
            const int16_t port = ArrInt(t, i, 2);
            const bool active = VB::CBool(t.get(i, 1));
            // Column 1 is the active flag and column 2 the port number. The number is checked for
            // active rows alone, so an unused row may hold 0 or another number that does not
            // exist.
            if (active && (port < 1 || port > kPCycMaxPorts || (units > 0 && port > units * 8)))
                return fail(QStringLiteral("Error in SetUp: cycler port ") + QString::number(port) +
                            QStringLiteral(" does not exist on ") + QString::number(units) +
                            QStringLiteral(" cycler unit(s)."));
            params[size_t(row)].active = active;
            params[size_t(row)].relay = port;
            params[size_t(row)].Ch = 1;
        }
    }

    // The active-port list, ascending.
    const int16_t count = std::clamp<int16_t>(s.Setup.PCycSetup.ActivePortCount, 0, kPCycMaxPorts);
    // The list comes from the server's port status table, not from the client's rows. If ports 2
    // and 5 are active, entry 1 is 2 and entry 2 is 5.
    std::array<int16_t, kPCycMaxPorts + 1> list{};
    int16_t n = 0;
    mPortUsed.fill(false);
    for (int16_t p = 1; p <= count; ++p)
        if (s.Tables.PortStatusTable.at<int32_t>(p) == kPortActive) {
            list[size_t(++n)] = p;
            mPortUsed[size_t(p)] = true;
        }
    if (n > 0) modPwrCycle::SetPortLists(list, n);
    // Every port is measured on sense channel 1: the test channel table says
    // so, as the pulse engine's set-up records its sub-tests' channels, so
    // that a heating characterization of a port finds its channel active.
    s.Tables.TestChannelTable = VBArray(VarType::Integer, 1, 8, 0, 9);
    s.Tables.TestChannelTable.set(1, 0, Variant(int16_t(0)));
    // -1 is the True value of Visual Basic, which these integer flag tables use; it marks channel
    // 1 as active.
    s.Tables.TestChannelTable.set(1, 1, Variant(int16_t(-1)));

    s.Accessory.PartHandlerInUse = false;
    s.Setup.SetupVals.set(5, d.get(kPPTestInfoChanMode));
    // Turns the aging current into the command voltage once. Run sends the kept value at the start
    // of each aging interval, so a changed current needs a new SetUp to reach the command.
    bool toAmps = false;
    float amps = s.Setup.PCycSetup.PowerI;
    float volts = 0.0f;
    modOps::ConvertICmd(volts, amps, toAmps);
    mAgingDA = volts;
    QString msg;
    if (!modComm::SetBoosterCurrentLimit(s.Setup.PCycSetup.PowerI, true, msg))
        return fail(msg.isEmpty() ? QStringLiteral("Error in SetUp: the supply current limit could not be set.") : msg);
    // Each list entry takes the client's row of its own port: rows in
    // another order, or rows of ports no longer active, never put one port's
    // measurement under another's number.
    std::array<PCycPortParams, kPCycMaxPorts + 1> byEntry{};
    for (int16_t j = 1; j <= pc.PortCount; ++j) {
        const int16_t port = pc.PortList[size_t(j)];
        // Default entry for an active port that the client sent no row for: it is measured on
        // sense channel 1 like the others. If a row with the same port number exists, that row
        // replaces it.
        byEntry[size_t(j)] = PCycPortParams{true, false, port, 1};
        for (int k = 1; k <= kPCycMaxPorts; ++k)
            if (params[size_t(k)].relay == port) {
                byEntry[size_t(j)] = params[size_t(k)];
                byEntry[size_t(j)].Ch = 1;
                break;
            }
    }
    params = byEntry;
    modPwrCycle::LoadPortTable(params);
    int16_t prev = 0;
    Variant resume;
    QString imsg;
    modPwrCycle::InitPCyc(prev, imsg, resume);
    info.set(kPPSetupPrevTested, Variant(prev));
    info.set(kPCSetupResumeDurations, resume);
    if (!imsg.isEmpty()) info.set(kPPSetupMsg, Variant(imsg));
    // Earlier results are offered when there is something to resume, a data file is available and
    // at least one previous test was counted.
    if (!resume.isEmpty() && s.Setup.DataFileAvailable) info.set(kPPSetupHistoAvail, Variant(prev > 0));
    setupInfo = Variant(info);
}

// Starts a run, or with bContinueRun starts the next aging interval of the same run. Continuing
// keeps the run info, the trial flag and the output flags of the first call, while the tick counts
// begin again. It returns once the timer is going; the work happens in the ticks.
void clsTestPwrCycle::Run(Variant& runInfo, bool bContinueRun) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    Ticker* timer = Timer();
    if (!bContinueRun) {
        mRunInfo = runInfo;
        mAbort = false;
        pc.Abort = false;
        modPwrCycle::ResetPulseAbort();
        const VBArray& r = mRunInfo.array();
        mTrial = VB::CInt(r.get(kPPRunTestType)) == 2;
        modPwrCycle::SetPCycRunFlags(mTrial, VB::CBool(r.get(kPPRunOutputData)));
    }
    // Asks for the first active port again on each call, so a life test whose last device failed
    // in the previous evaluation stops here before more power is applied.
    if (!modPwrCycle::NextActivePort(true)) {
        // Every device has failed or none was set up: nothing to age.
        RaiseUserMsg(kTerminated, true);
        EndRun();
        return;
    }
    mRunning = true;
    SetEngineRunning(true);
    // A trial has no aging phase: the tick handler treats it as due at once, so the first 55 ms
    // tick without a pending reading evaluates. The stage is not switched on here.
    if (mTrial) {
        modPwrCycle::SetPCycPwrMode(true);
        mTicksPerEval = 0;
        mTickCount = 0;
        timer->setInterval(55);
        timer->setEnabled(true);
        return;
    }
    const auto& ps = s.Setup.PCycSetup;
    // These values are divisors or multipliers of the tick calculation below. The negated
    // comparison also refuses an on-time that is not a number.
    if (ps.DC <= 0 || ps.DC > 100 || !(ps.Ton > 0.0f) || ps.EvalInt <= 0) {
        RaiseUserMsg(QStringLiteral("Error in Run: the duty cycle, on-time or evaluation interval is not set."), true);
        EndRun();
        return;
    }
    modPwrCycle::SetPCycPwrMode(false);
    bool raw = false;
    // The aging command is set, and the current limit after it, before the stage is switched on
    // further down, so the devices do not start on the command left by the last measurement.
    modOps::SetDA(mAgingDA, 0, raw);
    QString msg;
    if (!modComm::SetBoosterCurrentLimit(ps.PowerI, true, msg)) {
        // Reported, not silent: the run stops without aging.
        RaiseUserMsg(msg.isEmpty() ? QStringLiteral("Error in Run: the supply current limit could not be set.") : msg,
                     true);
        EndRun();
        return;
    }
    DutyTicks(ps.DC, mOnTicks, mOffTicks);
    mNextToggle = mOnTicks;
    mInterval = AgingInterval(ps.Ton, ps.DC);
    // Keeps the division below from dividing by zero when a very short on-time rounds to 0 ms.
    if (mInterval < 1) mInterval = 1;
    // Turns the evaluation interval from minutes into ticks: 5 minutes at 2000 ms per tick are
    // 300000 / 2000 = 150 ticks.
    mTicksPerEval = VB::CLng(Variant(double(ps.EvalInt) * 60000.0 / double(mInterval)));
    mTickCount = 0;
    timer->setInterval(mInterval);
    timer->setEnabled(true);
    modOps::SetPowerStage(-1);
    RaiseUserMsg(QStringLiteral("ON!"), true);
    // Drops a reading left over from before, so that the call below starts with none pending.
    modPwrCycle::ClearBgReading();
    QString pmsg;
    modPwrCycle::GetPwrCycPower(pmsg);
}

// One clock tick, with the pending reading served first, then the evaluation, then the toggle.
// Errors are caught here because the timer has no caller that could handle them.
void clsTestPwrCycle::PcycTimer_Timer() {
    try {
        // Counted even when the tick merely waits for a reading, so the evaluation interval keeps
        // running. A toggle or evaluation missed that way happens on a later tick, since the
        // counts are compared with >=.
        ++mTickCount;
        if (modPwrCycle::BgReadingPending()) {
            // A reading is collected once it is due, however late: it is
            // never left pending while the stage ages the devices.
            if (modPwrCycle::BgReadingLate() > 0.0) {
                QString msg;
                if (!modPwrCycle::GetPwrCycPower(msg)) modPwrCycle::ClearBgReading();
            }
            return;
        }
        // When an evaluation and a toggle fall on the same tick, the evaluation wins, as it
        // switches the stage off itself.
        const bool due = mTrial || mTickCount >= mTicksPerEval;
        if (mTickCount >= mNextToggle) {
            if (!due) {
                if ((modOps::Regs().PowerStageOn != 0)) {
                    modOps::SetPowerStage(0);
                    RaiseUserMsg(QStringLiteral("OFF!"), true);
                    // The next toggle is counted from the planned tick, not from the current one,
                    // so a late toggle does not shift the rhythm. With 3 on and 7 off ticks the
                    // stage goes off at tick 3, on at 10 and off at 13.
                    mNextToggle += mOffTicks;
                } else {
                    modOps::SetPowerStage(-1);
                    RaiseUserMsg(QStringLiteral("ON!"), true);
                    mNextToggle += mOnTicks;
                }
                return;
            }
        } else if (!due) {
            return;
        }
        Evaluate();
    } catch (...) {
        // Evaluate may have thrown halfway. Left set, this flag would make a later AbortRun wait
        // for an evaluation that no longer runs.
        mEvaluating = false;
        const QString m = ErrorText::ErrorInCurrent(QStringLiteral("PcycTimer_Timer"));
        modUtils::LogTest(m);
        // The aging power goes off; a board that cannot switch it ends the run.
        auto tell = [this](const QString& t) { RaiseUserMsg(t, true); };
        bool unsafe = !modOps::PowerOffOrSafeState(tell).isEmpty();
        // A write the board refused or gave up leaves the analyzer in a state
        // nobody knows: it goes to its safe state and the life test ends with
        // the write's error rather than aging on.
        const bool writeFailed = !modMCcalls::Das().WriteFailure.isEmpty();
        if (writeFailed && !unsafe) modOps::SafeStateOrTell(0, tell);
        if (unsafe) EndRun();
        // An error that left the stage switched off and no write failed is reported and the life
        // test goes on through Completion. A further exception from the message or the completion
        // is dropped, so that it does not escape into the timer.
        try {
            RaiseUserMsg(m, true);
            Completion(mAbort || unsafe || writeFailed);
        } catch (...) {
        }
    }
}

// Measures the active ports one after another with the aging stopped, reports progress after each
// and writes the data file at the end. Completion decides whether aging starts again.
void clsTestPwrCycle::Evaluate() {
    PwrCycleState& pc = PC();
    // The loop below processes events, so a running timer could start a second evaluation inside
    // this one. Run switches it on again for the next interval.
    Timer()->setEnabled(false);
    mEvaluating = true;
    // The aging current must be off before the power mode is changed for measuring.
    modOps::SetPowerStage(0);
    RaiseUserMsg(QStringLiteral("OFF!"), true);
    modPwrCycle::BeginEvaluation();
    modPwrCycle::SetPCycPwrMode(true);
    QString texts;
    bool any = modPwrCycle::NextActivePort(true);
    while (any && !mAbort) {
        // Lets an abort request arrive between ports. The flag is tested again after each step
        // that can let one in.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (mAbort) break;
        const VBArray& r = mRunInfo.array();
        modPwrCycle::SelectPortDevId(r.get(kPPRunDevId));
        QString text;
        modPwrCycle::EvaluatePort(text);
        if (mAbort) break;
        // Reached after the abort test, so a port whose measurement was interrupted is not
        // recorded as a result.
        modPwrCycle::RecordPortResult();
        Variant data, state;
        modPwrCycle::GetTestData(data);
        modPwrCycle::GetTestState(state);
        // The text grows from port to port, so each progress message repeats the ports already
        // done in this evaluation.
        texts += text;
        VBArray u = VBArray::Variants(1, kPPProgressInfoItems);
        u.set(kPPProgTestMsg, Variant(texts));
        u.set(kPPProgTestState, state);
        u.set(kPPProgTestData, data);
        Variant update(u);
        bool cancel = false;
        RaiseProgress(update, cancel);
        if (mAbort) break;
        any = modPwrCycle::NextActivePort(false);
    }
    QString msg;
    // Also runs after an abort, so the results of the ports finished before it are not lost.
    if (!modPwrCycle::WritePwrCycleData(msg, true)) {
        modUtils::LogTest(msg);
        RaiseUserMsg(msg, true);
    }
    mEvaluating = false;
    (void)pc;
    Completion(mAbort);
}

// Closes an evaluation: resets the abort flags and the hardware, tells the client and then either
// ends the run or starts the next aging interval. The test state is read first, before the resets.
void clsTestPwrCycle::Completion(bool bCanceled) {
    Variant state;
    modPwrCycle::GetTestState(state);
    mAbort = false;
    PC().Abort = false;
    // The board's resets are each tried; a board that fails one ends the run
    // (told), it never leaves the timer aging on.
    for (auto reset : {&modPwrCycle::ResetPulseAbort, &modPCycTarn::ResetDUTsCmd}) {
        try {
            reset();
        } catch (...) {
            const QString m = ErrorText::ErrorInCurrent(QStringLiteral("Completion"));
            modUtils::LogTest(m);
            RaiseUserMsg(m, true);
            bCanceled = true;
        }
    }
    // Kept in a local because the event handler below may start another run, which would change
    // the member.
    const bool trial = mTrial;
    // Ended before the event, so that the handler finds the engine idle and can call SetUp, which
    // refuses while a run is in progress.
    if (bCanceled || trial) EndRun();
    // The page's handler may cancel the next aging interval: it writes the
    // flag back (stop after this evaluation, all devices failed, a heating
    // characterization due).
    bool canceled = bCanceled;
    RaiseCompleted(state, canceled);
    // Ends the run if the handler asked for it. A run cancelled beforehand has been ended already,
    // and ending it again could stop one the handler has just started.
    if (canceled && !bCanceled) EndRun();
    // mRunning is tested as well because an AbortRun from within the handler ends the run without
    // changing the local flag.
    if (!canceled && !trial && mRunning) {
        // The automatic re-Run: a failure there (the supply's current limit
        // included) stops the run with its message and the power stage off.
        try {
            Run(mRunInfo, true);
        } catch (...) {
            const QString m = ErrorText::ErrorInCurrent(QStringLiteral("Run"));
            modUtils::LogTest(m);
            modOps::PowerOffOrSafeState([this](const QString& t) { RaiseUserMsg(t, true); });
            EndRun();
            RaiseUserMsg(m, true);
        }
    }
}

// Stops the clock and clears both running flags. It does not touch the power stage, so a caller
// that ends a run during aging must switch the stage off itself. Calling it twice does no harm.
void clsTestPwrCycle::EndRun() {
    if (mTimer) mTimer->setEnabled(false);
    mRunning = false;
    SetEngineRunning(false);
}

// Stops the clock and sets the flags before the hardware is switched, so the evaluation loop sees
// the abort at its next test.
void clsTestPwrCycle::AbortRun() {
    if (mTimer) mTimer->setEnabled(false);
    mAbort = true;
    PC().Abort = true;
    // The aging current goes: the stage off and the command at no current, so
    // that no later closing of the stage drives it (a board that cannot be
    // switched goes to its whole safe state, told).
    modOps::PowerOffOrSafeState([this](const QString& t) { RaiseUserMsg(t, true); });
    RaiseUserMsg(QStringLiteral("OFF!"), true);
    // During aging no further tick comes: the run ends here. An evaluation
    // ends after its port and raises Completed.
    if (!mEvaluating) EndRun();
}

void clsTestPwrCycle::ShowPowerState() {
    RaiseUserMsg((modOps::Regs().PowerStageOn != 0) ? QStringLiteral("ON!") : QStringLiteral("OFF!"), true);
}

void clsTestPwrCycle::GetGraphData(int16_t SelectedPortNum, bool bGetHisto, Variant& retData) {
    modPwrCycle::GetPCycGraphData(SelectedPortNum, bGetHisto, retData);
}

// ------------------------------------------------------ recalibration --

RecalTypes clsTestPwrCycle::RecalTypeTarn() { return RecalTypes(mRecalType); }

void clsTestPwrCycle::let_RecalTypeTarn(RecalTypes value) { mRecalType = int32_t(value); }

// Copies the recalibration values kept here in tenths into the shared table in degrees: 235
// becomes 23.5.
void clsTestPwrCycle::InitTarnRecals() {
    VBArray& t = PC().PortRecalVals;
    for (int i = t.LBound(1); i <= t.UBound(1) && i <= kPCycMaxPorts; ++i)
        t.set(i, Variant(float(mPortRecals[size_t(i)].recal / 10.0f)));
}

void clsTestPwrCycle::CleanupTarn() { modOps::PowerDownAll(); }

// Ports outside the bounds of the given table count as inactive. A table with the wrong number of
// dimensions changes no flag and leaves the hardware unprepared.
void clsTestPwrCycle::SetTarnActivePorts(VBArray& bPortStatus, QString& errmsg) {
    errmsg.clear();
    if (bPortStatus.dims() != 1) {
        errmsg = QStringLiteral("Error in SetTarnActivePorts: the port table must have one dimension.");
        return;
    }
    for (int i = 1; i <= kPCycMaxPorts; ++i)
        mPortRecals[size_t(i)].active =
            i >= bPortStatus.LBound(1) && i <= bPortStatus.UBound(1) && VB::CBool(bPortStatus.get(i));
    modOps::PrepTestHardware(errmsg);
}

// Recalibrates the ports flagged by SetTarnActivePorts, which therefore has to be called first.
// The array returned holds the reference temperature at index 0, filled for the thermocouple type,
// and the ports from index 1.
Variant clsTestPwrCycle::RecalAllTarn(const Variant& RecalType, int16_t tcCode, QString& RetMsg, int16_t TarnUnitCnt) {
    auto& s = State();
    RetMsg.clear();
    if (TarnUnitCnt < 0 || TarnUnitCnt > kPCycMaxUnits) {
        RetMsg = QStringLiteral("Error in RecalAllTarn: ") + QString::number(TarnUnitCnt) +
                 QStringLiteral(" cycler units; there are at most four.");
        return Variant(VBArray(VarType::Single, 0, 1));
    }
    mRecalType = VB::CInt(RecalType);
    // The unit count is stored for the whole server, so it also sets the port limit that SetDUT
    // and SetUp apply afterwards.
    s.Sys.TarnUnitCount = TarnUnitCnt;
    s.Sys.SysParams.set(kSp_PwrCycTarnUnitCount, Variant(TarnUnitCnt));
    // Two units give indexes 0 to 16. With no unit the array still has room for one port.
    VBArray result(VarType::Single, 0, TarnUnitCnt == 0 ? 1 : TarnUnitCnt * 8);
    RecalTarnPorts(result, tcCode, RetMsg);
    return Variant(result);
}

void clsTestPwrCycle::RecalTarnPorts(VBArray& result, int16_t tcCode, QString& RetMsg) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    const int m = result.UBound(1);
    // The reference temperature must be known before the ports are read. If the thermocouple
    // fails, its value is still stored, but no port is measured and the message goes back.
    if (mRecalType == kRecalTypeTc) {
        float t = 0.0f;
        QString msg;
        const bool ok = modOps::ReadTC(tcCode, true, t, msg);
        pc.RefTemp = t;
        s.OpsPulse.RecalRefTemp = t;
        result.at<float>(0) = t;
        if (!ok) {
            RetMsg = msg;
            return;
        }
    }
    if (mRecalType != kRecalTypePrev) {
        modPCycTarn::ResetShortsCmd();
        modPCycTarn::ResetDUTsCmd();
        for (int i = 1; i <= m && i <= kPCycMaxPorts; ++i) {
            // An inactive port is selected but not measured, and its last recalibration value
            // stays and is returned below.
            if (!mPortRecals[size_t(i)].active) {
                modPCycTarn::SelectPortCmd(int16_t(i));
                continue;
            }
            modPCycTarn::SetDUTCmd(int16_t(i));
            s.Setup.HeatActiveSenseCh = 1;
            VBArray tj(VarType::Single, 1, 8), vj(VarType::Single, 1, 8), off(VarType::Single, 1, 8),
                noise(VarType::Single, 1, 8);
            // Builds the tables for a reading with sense channel 1 as the single active channel,
            // because each port is measured on that channel.
            VBArray active(VarType::Integer, 1, 8);
            active.at<int16_t>(1) = -1;
            s.Tables.ActiveChIndex = VBArray(VarType::Integer, 1, 30);
            s.Tables.ActiveChIndex.at<int16_t>(1) = 1;
            QString err;
            bool recal = true, invert = false;
            modOps::GetResistReads(tj, vj, off, noise, 0, active, err, recal, invert);
            const float value = tj.at<float>(1);
            // Rounded to tenths here, while the shared table takes the full reading: 2.34 is kept
            // as 23 and returned as 2.3, but stored there as 2.34.
            mPortRecals[size_t(i)].recal = float(VB::CInt(Variant(double(value) * 10.0)));
            pc.PortRecalVals.set(i, Variant(value));
            // The first error is the one returned; the remaining ports are still measured.
            if (!err.isEmpty() && RetMsg.isEmpty()) RetMsg = err;
        }
        modPCycTarn::ResetDUTsCmd();
    }
    for (int i = 1; i <= m && i <= kPCycMaxPorts; ++i) {
        // For the previous type nothing is measured: the stored values are returned unrounded, and
        // ports that are inactive or have no stored value get zero.
        if (mRecalType == kRecalTypePrev) {
            const Variant v = pc.PortRecalVals.get(i);
            if (!v.isEmpty() && mPortRecals[size_t(i)].active) {
                result.at<float>(i) = VB::CSng(v);
                mPortRecals[size_t(i)].recal = float(VB::CInt(Variant(VB::CDbl(v) * 10.0)));
            } else {
                result.at<float>(i) = 0.0f;
                mPortRecals[size_t(i)].recal = 0.0f;
            }
        } else {
            result.at<float>(i) = mPortRecals[size_t(i)].recal / 10.0f;
        }
    }
    // The hint about large corrections is returned if no measurement error has been reported, so
    // it does not hide one.
    const QString hint = OffsetRecal(result);
    if (RetMsg.isEmpty()) RetMsg = hint;
}

// Judges the corrections of the active ports and returns a hint, or an empty text if none exceeds
// 20 degrees either way. Index 0 is skipped because it holds the reference temperature, not a
// port.
QString clsTestPwrCycle::OffsetRecal(const VBArray& result) {
    try {
        int flag = 0;
        for (int i = 1; i <= result.UBound(1) && i <= kPCycMaxPorts; ++i) {
            if (!mPortRecals[size_t(i)].active) continue;
            const float r = result.at<float>(i);
            if (std::fabs(r) > 20.0f) {
                // Beyond 150 degrees the connection is suspected rather than the temperature, and
                // that finding is kept whatever the port order: 25 and -160 give flag 2, as do
                // -160 and 25.
                if (r > 150.0f || r < -150.0f) flag = 2;
                else if (flag != 2) flag = 1;
            }
        }
        if (flag == 0) return QString();
        if (flag == 1)
            return QStringLiteral("One or more ports have excessive correction! ") +
                   QStringLiteral("Check to be sure that device is at the recalibration thermocouple temperature.");
        return QStringLiteral("One or more ports have excessive correction! ") +
               QStringLiteral("High positive Recal indicates no sense current is flowing (open).") +
               QStringLiteral("\r\n") +
               QStringLiteral("High negative Recal indicates no sense voltage is detected (shorted).") +
               QStringLiteral("\r\n") + QStringLiteral("Check the sensing ribbon cable and sense diode connections. ");
    } catch (...) {
        // The recalibration cannot be judged: that is said, not passed over.
        const QString text =
            QStringLiteral("Error in OffsetRecal: ") + ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(text);
        return text;
    }
}
