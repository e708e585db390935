/*
 * Runs the power cycle test: it pulses the device on each listed port, turns the reading into an
 * impedance, follows its rise against the port's first evaluations and keeps a data file from
 * which a test can resume. The shared state is State().PwrCyc, where CurPortIdx, set by
 * NextActivePort, says which port the other functions work on. For each port EvaluatePort
 * measures, then RecordPortResult formats the result and buffers its row. WritePwrCycleData with
 * bWrite true afterwards appends the buffered rows of the evaluation together. GetPwrCycPower
 * measures the heating power beside this in two calls, the first starting a scan and the second
 * collecting it.
 */
#include "server/engines/pulse/modPwrCycle.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "interface/generated/Records.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "server/core/ServerState.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modSetupFile.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPCycTarn.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modDigFilter.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsSafety.h"
#include "server/io/ops/modOpsTiming.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace modPwrCycle {

namespace {

PwrCycleState& PC() { return State().PwrCyc; }
QString Fmt(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }
QString FixedDec(double v, int16_t d) {
    QString t;
    modUtils::FixedDecStr(Variant(v), d, t);
    return t;
}
QString CRLF() { return QStringLiteral("\r\n"); }
// An empty parameter counts as 0, so a setting that was not filled in reads as switched off.
double SysParam(int i) {
    const Variant& v = State().Sys.SysParams.get(i);
    return v.isEmpty() ? 0.0 : VB::CDbl(v);
}
bool XlsOn() { return SysParam(kSp_OutputXLSdata) != 0.0; }
// A port outside the table reads as inactive, so NextActivePort passes over it instead of indexing
// beyond the table.
int16_t PortState(int16_t port) {
    if (port < 1 || port > kPCycMaxPorts) return kPortInActive;
    return int16_t(State().Tables.PortStatusTable.at<int32_t>(port));
}
// A port number outside the table is ignored, as when CurrentPort has no port and returns 0.
void SetPortState(int16_t port, int32_t st) {
    if (port >= 1 && port <= kPCycMaxPorts) State().Tables.PortStatusTable.at<int32_t>(port) = st;
}
// The right end of blanks + text, cut to width.
QString Cell(const QString& text, int width) {
    const QString padded = QString(width, QLatin1Char(' ')) + text;
    return padded.right(width);
}
double Val(const QString& s) { return VB::Val(s); }

// Readings per pulse. It sizes the sample table and is given to the pulse as its reading count, so
// the two must stay equal.
constexpr int kNreads = 1200;

} // namespace

// ------------------------------------------------------- power settings --

void SelectSupplyVoltage() {
    auto& s = State();
    const auto& sp = s.Sys.SysParams;
    const double acc = sp.get(kSp_PwrAccType).isEmpty() ? 0.0 : VB::CDbl(sp.get(kSp_PwrAccType));
    float v = 0.0f;
    // Accessory type 2 is tested first, so it also wins on a B model. Type 1 or a B model takes
    // the booster voltage, and in all other cases the supply is 0.
    if (acc == 2) v = VB::CSng(sp.get(kSP_PwrCyclerV));
    else if (acc == 1 || s.Sys.IsBModel) v = VB::CSng(sp.get(kSP_3TermDevBoosterV));
    s.Setup.PCycSetup.PowerSuppV = v;
}

// Looks up gain and preload for a current in the table of earlier pulse tests and stores them for
// pulses (bPPul) or for aging. An empty text means they were found; otherwise the text tells the
// operator what is lacking. In each table column, row 1 is the current, row 2 the preload and row
// 3 the gain.
QString PPParamDataStatus(float current, bool bPPul) {
    auto& s = State();
    try {
        const VBArray& t = s.Setup.PPParamTable;
        if (t.dims() != 2 || t.UBound(2) < 1 || t.UBound(2) < t.LBound(2))
            return QStringLiteral("There is no existing pulse parameter data for this device.") + CRLF() +
                   QStringLiteral("Perform a Power Pulse test at this current level to establish pulse parameters.") +
                   modFiles::PPPrmMissText(current);
        // Floating-point division by zero would give infinity here, and infinity would pass the 1%
        // check below, so the zero is turned into an error first.
        if (s.Sys.CurrHi == 0) throw VBError::DivisionByZero();
        if (double(current) / double(s.Sys.CurrHi) < 0.01)
            return QStringLiteral("A pulse of ") + Fmt(current, "0.0") +
                   QStringLiteral(" amp is less than 1% of full-scale, too small for Power Cycle Testing.");
        // The tolerance widens from 1% to 9% in steps of 2, and a wider pass starts only when no
        // entry fits the narrower one. For 10 A, an entry of 10.05 A (0.5% off) is taken before
        // one of 9.8 A (2% off), wherever they stand. Within one pass the last entry in the table
        // wins.
        for (int tol = 1; tol <= 9; tol += 2) {
            for (int r = t.UBound(2); r >= t.LBound(2); --r) {
                const double amps = t.at<float>(1, r);
                if (!(std::fabs(double(current) - amps) / double(current) < tol / 100.0)) continue;
                const float pre = t.at<float>(2, r);
                const double gain = t.at<float>(3, r);
                PwrCycleState& pc = s.PwrCyc;
                if (bPPul) {
                    pc.PulseGain = VB::CInt(Variant(gain));
                    pc.PulsePreload = pre;
                } else {
                    // The aging gain lies four counts below the pulse's; a
                    // count below 1 does not exist on the analyzer.
                    pc.AgingGain = int16_t(std::max<int>(1, VB::CInt(Variant(gain - 4.0))));
                    pc.AgingPreload = s.Sys.BasalPreload;
                }
                return QString();
            }
        }
        return QStringLiteral("There is no existing pulse parameter data for a ") + Fmt(current, "0.0") +
               QStringLiteral(" amp pulse.") + CRLF() +
               QStringLiteral("Before performing a Power Cycle Test, perform a Power Pulse test at this current "
                              "level to establish pulse parameters.") +
               modFiles::PPPrmMissText(current);
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error in PPParamDataStatus:") +
                        ErrorText::ToVBError(std::current_exception()).Description());
        return QString();
    }
}

// Switches the analyzer between the pulse settings and the aging settings. It takes the gain and
// preload that PPParamDataStatus stored, or values from the setup if no lookup has filled them in,
// and passes them on to the hardware calls.
void SetPCycPwrMode(bool bPulse) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    // Settings never looked up: the setup's gain and preload for pulses, and
    // four counts less (at least 1) at the basal preload for aging.
    const int16_t setupGain = int16_t(std::clamp<int>(VB::CInt(s.Setup.SetupVals.get(2)), 1, 30));
    int16_t gain = bPulse ? pc.PulseGain : pc.AgingGain;
    float preload = bPulse ? pc.PulsePreload : pc.AgingPreload;
    // A gain below 1 marks settings that were not looked up, so gain and preload are then replaced
    // together and not mixed from two sources.
    if (gain < 1) {
        gain = bPulse ? setupGain : int16_t(std::max(1, setupGain - 4));
        preload = bPulse ? std::max(VB::CSng(s.Setup.SetupVals.get(8)), s.Sys.BasalPreload) : s.Sys.BasalPreload;
    }
    // Gain and preload are stored in the state before the calls below.
    s.Instr.ServoGain = std::clamp<int16_t>(gain, 1, 30);
    s.Sys.Preload = preload;
    modOps::SetBoosterLine();
    bool notForced = false;
    modOps::SetSenseRegister(notForced);
    modOps::LoadDevTypeFlags();
    bool f = false;
    modOps::SetDeviceConfig(0, f);
    // The aging phase forces the pulse line off; the pulse phase leaves it free.
    int16_t forceOff = bPulse ? 0 : 1;
    modOps::SetPulseModeLine(forceOff);
    int16_t high = 0;
    modOps::SetServoGain(high);
    bool raw = false;
    modOps::SetDA(preload, 1, raw);
}

// Seconds by which the background scan is past its due time; negative while it still has time
// left. With no scan pending, the large negative value reads as "not late".
double BgReadingLate() {
    const float due = State().Das.BgReadsDueTime;
    if (due <= 0.0f) return -1e9;
    double d = Clock::Timer() - double(due);
    // Seconds since midnight on both sides: a difference of more than half
    // a day is the other side of midnight.
    if (d > 43200.0) d -= 86400.0;
    else if (d < -43200.0) d += 86400.0;
    return d;
}

// A due time of 0 stands for "no scan", the state that ClearBgReading restores.
bool BgReadingPending() { return State().Das.BgReadsDueTime > 0.0f; }

void ClearBgReading() {
    // The due time is cleared first, so even if stopping the scan throws, which is ignored here,
    // the scan no longer counts as pending.
    State().Das.BgReadsDueTime = 0.0f;
    bool stop = true;
    try {
        modMCcalls::BackgroundOpClear(1, stop);
    } catch (...) {
    }
}

// Works in two calls. With no scan pending it starts one and returns true with BgBusy still set;
// with one pending it waits for the end, computes the means and clears BgBusy. True alone
// therefore does not mean that new power values are there.
bool GetPwrCycPower(QString& msg) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    try {
        const VBArray& pot = s.Tables.PowerReadTable;
        // Twenty more samples than the power table has columns; the last twenty are left out again
        // after filtering.
        const int32_t n = std::max(0, pot.UBound(2)) + 20;
        // Spreads n samples of two channels over 60% of Ton. With Ton 10 and n 120 the step is 10
        // * 0.6 / 120 / 2 = 0.025, and 240 readings at that step fill 6. The floor of 0.0025 means
        // a very short Ton gets a scan longer than that share.
        float interval = float(s.Setup.PCycSetup.Ton * 0.6 / double(n) / 2.0);
        if (interval < 0.0025f) interval = 0.0025f;
        pc.BgInterval = interval;
        pc.BgSamples = n;
        pc.BgBusy = true;
        msg.clear();
        // Voltage and current come from channels 5 and 6 when a Tarn unit is present or the saved
        // device flag is set, and otherwise from 1 and 2. The scale factors below must follow the
        // same choice.
        const bool iport = s.Sys.TarnUnitCount != 0 || pc.SavedDevFlag3 != 0;
        ExecSeqSetupInfo info;
        info.startCh = int16_t(iport ? 5 : 1);
        info.EndCh = int16_t(iport ? 6 : 2);
        info.nSamples = n;
        info.readPeriod = interval;
        info.bExtTrig = false;
        info.bPreReadPwrON = false;
        info.bPostReadPwrON = false;
        VBArray raw;
        QString err;
        // The last argument selects the step: true starts the scan, false fetches its readings.
        if (!BgReadingPending()) {
            if (modMCcalls::okBackGroundReads(info, raw, err, true)) return true;
            msg = QStringLiteral("GetPwrCycPower: multichannel power reading setup failed.");
        } else if (!modMCcalls::WaitSampling(float(double(interval) * n * 2 + 0.5), err) ||
                   !modMCcalls::okBackGroundReads(info, raw, err, false)) {
            // (Past its due time the scan has ended; the status poll makes
            // sure, and waits for a scan whose due time moved.)
            msg = QStringLiteral("GetPwrCycPower: multichannel power reading collection failed.");
        } else {
            const VBArray& sf = s.Sys.ScaleFactors;
            const float kv = sf.at<float>(iport ? 5 : 1), ki = sf.at<float>(iport ? 6 : 2);
            VBArray t(VarType::Single, 1, 3, 1, n);
            for (int i = 1; i <= n; ++i) {
                t.at<float>(1, i) = raw.at<float>(info.startCh, i) * kv;
                t.at<float>(2, i) = raw.at<float>(info.EndCh, i) * ki;
            }
            // The two channels take turns, so the readings of one channel lie two intervals apart.
            const Variant period(double(interval) * 2.0);
            modNumeric::DigFilterPower(t, 1, period, n);
            modNumeric::DigFilterPower(t, 2, period, n);
            // Power is the product of the filtered voltage and current, taken sample by sample,
            // and is then filtered itself.
            for (int i = 1; i <= n; ++i) t.at<float>(3, i) = t.at<float>(1, i) * t.at<float>(2, i);
            modNumeric::DigFilterPower(t, 3, period, n);
            // Leaves out the twenty extra samples, but keeps at least one so that the means have a
            // divisor.
            const int kept = std::max(1, n - 20);
            VBArray trace(VarType::Single, 0, kept);
            double sv = 0, si = 0, sp = 0;
            for (int i = 1; i <= kept; ++i) {
                trace.at<float>(i) = t.at<float>(3, i);
                sv += t.at<float>(1, i);
                si += t.at<float>(2, i);
                sp += t.at<float>(3, i);
            }
            // Element 0 of the trace holds the mean power, and the samples start at 1.
            trace.at<float>(0) = float(sp / kept);
            pc.PowerTrace = Variant(trace);
            pc.MeanV = float(sv / kept);
            pc.MeanI = float(si / kept);
            // The mean of the products, which differs from MeanV * MeanI when the two vary
            // together.
            pc.MeanP = float(sp / kept);
            pc.BgBusy = false;
            return true;
        }
        // Both failures above end here; a started scan and a collected one have returned already.
        modUtils::LogTest(msg + (err.isEmpty() ? QString() : QStringLiteral(" ") + err));
        return false;
    } catch (...) {
        msg = ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(msg);
        return false;
    }
}

// ------------------------------------------------------------ the test --

int16_t CurrentPort() {
    const PwrCycleState& pc = PC();
    if (pc.PortCount < 1) return 0;
    // The index is held within the list, so the table is not read beyond the ports in use. The
    // relay number of the port table counts if it is a valid port, otherwise the entry of the port
    // list; 0 means that no ports are listed.
    const int16_t j = std::clamp<int16_t>(pc.CurPortIdx, 1, pc.PortCount);
    const int16_t p = pc.PortTable[size_t(j)].relay;
    return p >= 1 && p <= kPCycMaxPorts ? p : pc.PortList[size_t(j)];
}

// Prepares a run: it takes the pulse settings from the setup, clears what the last run left and
// reads back an existing data file. prevTested and resume tell the caller how many evaluations
// that file holds and how many hours each port has behind it.
void InitPCyc(int16_t& prevTested, QString& msg, Variant& resume) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    try {
        pc.Pulse.noPulse = 0;
        pc.Pulse.firstPulse = 0;
        // Kept because SetPCycPwrMode reloads the device flags later; GetPwrCycPower chooses its
        // channels by this saved value.
        pc.SavedDevFlag3 = s.Instr.DevTypeFlags.at<int16_t>(3);
        pc.DevIdText.clear();
        pc.Pulse.pDur = VB::CSng(s.Setup.SetupVals.get(9));
        pc.Pulse.iamps = VB::CSng(s.Setup.SetupVals.get(10));
        pc.Pulse.dt = modOps::GetTjReadPeriod();
        NextActivePort(true);
        // These have to be cleared before InitDataFile, whose scan fills the hours, the reference
        // impedances and the evaluation count from the file. Cleared afterwards, a resumed test
        // would lose its history.
        pc.ResumeHours.fill(0.0f);
        pc.Zinit.fill(0.0f);
        pc.EvalCount = 0;
        pc.HighestLapsed = 0.0f;
        pc.NextPowerLineHour = 0;
        msg += QStringLiteral(" ") + InitDataFile(false);
        SetPCycPwrMode(true);
        if (!s.Setup.CurSetupName.isEmpty()) {
            bool rd = true;
            modSetupFile::ReadWriteSetupFile(s.Setup.CurSetupName, rd, Variant(s.Setup.ChCalData));
        }
        int16_t high = 0;
        modOps::SetServoGain(high);
        // The result has 16 bits, so a larger count is reported as 32767; EvalCount itself keeps
        // the full number.
        prevTested = int16_t(std::min<int32_t>(pc.EvalCount, 32767));
        VBArray hours(VarType::Single, 1, kPCycMaxPorts);
        for (int p = 1; p <= kPCycMaxPorts; ++p) hours.at<float>(p) = pc.ResumeHours[size_t(p)];
        // The hours of all ports go back as element 1 of a one-element array.
        VBArray r = VBArray::Variants(1, 1);
        r.set(1, Variant(hours));
        resume = Variant(r);
        float pre = VB::CSng(s.Setup.SetupVals.get(8));
        // The setup's preload applies only if it is at least the basal preload.
        if (pre < s.Sys.BasalPreload) pre = s.Sys.BasalPreload;
        s.Sys.Preload = pre;
    } catch (...) {
        msg = QStringLiteral("Error in subroutine InitPCyc:") + ErrorText::ToVBError(std::current_exception()).Description();
    }
}

// Sets the ports of the run and builds the reverse table: for the list 3, 7 PortSlot[7] is 2, and
// a port that is not listed has 0. A port listed twice keeps its later position.
void SetPortLists(const std::array<int16_t, kPCycMaxPorts + 1>& list, int16_t count) {
    PwrCycleState& pc = PC();
    pc.PortList = list;
    pc.PortCount = std::clamp<int16_t>(count, 0, kPCycMaxPorts);
    pc.PortSlot.fill(0);
    for (int16_t j = 1; j <= pc.PortCount; ++j) {
        const int16_t p = list[size_t(j)];
        if (p >= 1 && p <= kPCycMaxPorts) pc.PortSlot[size_t(p)] = j;
    }
}

int16_t PCycNumSubTests() { return PC().PortCount; }

// Moves to the next listed port that is still active, from the start of the list or after the
// current one. Ports that FormatPulseData has marked as failed are passed over this way.
bool NextActivePort(bool bRestart) {
    PwrCycleState& pc = PC();
    int16_t j = bRestart ? 1 : int16_t(pc.CurPortIdx + 1);
    for (; j <= pc.PortCount; ++j) {
        if (PortState(pc.PortList[size_t(j)]) == kPortActive) {
            pc.CurPortIdx = j;
            return true;
        }
    }
    // With no active port left, the index goes to the last entry, or to 1 for an empty list, so it
    // still is a usable index; only the false result tells the caller to stop.
    pc.CurPortIdx = std::max<int16_t>(1, pc.PortCount);
    return false;
}

// The IDs are indexed by port number less one, so port 3 takes element 2. If there is no such
// element the ID stays empty and does not keep the previous port's.
void SelectPortDevId(const Variant& devIds) {
    PwrCycleState& pc = PC();
    pc.DevIdText.clear();
    const int16_t p = CurrentPort();
    if (p < 1 || !devIds.isArray()) return;
    const VBArray& a = devIds.array();
    if (a.dims() != 1 || p - 1 < a.LBound(1) || p - 1 > a.UBound(1)) return;
    const Variant& v = a.get(p - 1);
    pc.DevIdText = v.isEmpty() || v.isNull() ? QString() : VB::CStr(v);
}

void LoadPortTable(const std::array<PCycPortParams, kPCycMaxPorts + 1>& params) {
    PwrCycleState& pc = PC();
    // Results are kept by position in the list, so those of the former table would be shown for
    // the wrong ports.
    pc.PortResults.fill(PCycPortResult{});
    pc.PortTable = params;
}

void SetPCycRunFlags(bool bTrial, bool bOutput) {
    PC().TrialMode = bTrial;
    PC().OutputData = bOutput;
}

void ResetPulseAbort() { modOps::SetPulseAbort(false); }

// Call once before the ports of an evaluation. A trial only zeroes the reference power, which
// EvaluatePort then adds up port by port.
void BeginEvaluation() {
    PwrCycleState& pc = PC();
    if (pc.TrialMode) {
        pc.RefPower = 0.0;
        return;
    }
    // EvalCount goes on from the number found in the data file and becomes the test number, while
    // EvalsThisRun starts at 0 in each run. LapsedHours uses the second, since earlier hours are
    // added separately.
    ++pc.EvalCount;
    ++pc.EvalsThisRun;
    // Empties the rows of all ports; otherwise a port that has since been eliminated would have
    // its last row written again.
    pc.RowBuffer.fill(QString());
}

// Pulses the current port and judges the result. FailKind tells the outcome to FormatPulseData: 0
// or 1 is good, 2 no pulse, 3 too little power, 4 too small a rise and 5 oscillation. False means
// that the port gave no usable measurement, and msg then says why.
bool EvaluatePort(QString& msg) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    msg.clear();
    if (pc.TrialMode) pc.PowerTrace = Variant();
    // A fresh table for each port, so that readings of the port before are not carried over.
    s.Tables.TjSampleTable = VBArray(VarType::Single, 1, 8, 1, kNreads);
    pc.Pulse.Nreads = kNreads;
    pc.Pulse.Power = 0.0f;
    pc.DeltaTj = 0.0f;
    const int16_t j = pc.CurPortIdx;
    const int16_t ch = std::max<int16_t>(1, pc.PortTable[size_t(j)].Ch);
    s.Setup.HeatActiveSenseCh = ch;
    bool raw = false;
    // Output 1, which SetPCycPwrMode put at the preload, is taken to 0 before the next port is
    // switched in, and the power line is enabled only after the switch.
    modOps::SetDA(0.0f, 1, raw);
    const int16_t port = CurrentPort();
    modPCycTarn::SetDUTCmd(port);
    modOps::SetPowerStage(0);
    modOps::SetPowerEnableLine(1);
    bool ok = false;
    QString pmsg;
    // Up to five tries, 1.5 s apart. An abort ends them at once, so the operator does not wait for
    // the rest.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int32_t failKind = 0;
        bool over = false, notDone = false;
        ok = modOps::Pulse(pc.Pulse, failKind, over, notDone, pmsg);
        if (ok || pc.Abort) break;
        modUtils::Wait(1.5f);
    }
    const QString name = QStringLiteral("DUT on Port #") + Fmt(port, "#");
    const QString elim = QStringLiteral(" and eliminated from further testing.");
    const double power = pc.Pulse.Power;
    // A pulse that did not succeed counts as an open device only if it came with a message.
    if (!ok && !pmsg.isEmpty()) {
        pc.FailKind = 2;
        msg = name + QStringLiteral(" has failed ") + QStringLiteral("OPEN") + elim;
        return false;
    }
    // Compares with the mean power of the trial: with a reference of 50 W, a port under 10 W has
    // failed. A reference of 0 disables the check.
    if (!pc.TrialMode && 0.2 * pc.RefPower > power) {
        pc.FailKind = 3;
        msg = name + QStringLiteral(" has failed ") + elim;
        return false;
    }
    if (modOps::DetectCurrentOscillation(0)) {
        // Oscillation does not end the evaluation. The port is still measured and the function can
        // return true, so a caller has to look at FailKind as well.
        pc.FailKind = 5;
        msg = name + QStringLiteral(" has failed ") + QStringLiteral("with power oscillations detected") + elim;
    } else {
        pc.FailKind = pc.TrialMode ? 1 : 0;
    }
    // The reference keeps its fraction: ports of less than half a watt each
    // still count.
    if (pc.TrialMode && pc.PortCount > 0) pc.RefPower += power / pc.PortCount;
    QString tjMsg;
    if (!ProcessTjData(tjMsg)) {
        msg = tjMsg;
        return false;
    }
    // A rise under 3 replaces an oscillation noted above, because FailKind holds one reason at a
    // time.
    if (pc.DeltaTj < 3.0f) {
        pc.FailKind = 4;
        msg = QStringLiteral("Delta Tj near zero") + name;
        return false;
    }
    return true;
}

// Turns the samples of the last pulse into the temperature rise and its extremes. It works on the
// shared sample table and needs the channel and the pulse data that EvaluatePort has set.
bool ProcessTjData(QString& msg) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    try {
        const int16_t ch = s.Setup.HeatActiveSenseCh;
        const int32_t k = modNumeric::GetMeasDelaySamples(pc.Pulse.dt);
        // The extremes are taken before the next call works on the delay samples at the start of
        // the table.
        modOps::GetMaxMinInRange(s.Tables.TjSampleTable, ch, k, pc.Pulse.Nreads, pc.TjMax, pc.TjMin);
        modNumeric::ExtrapolateMeasDelay(s.Tables.TjSampleTable, ch, k, false);
        pc.DeltaTj = modNumeric::CalcTj(0);
        // An infinite or undefined rise becomes an overflow error here and so does not reach the
        // impedance.
        if (!std::isfinite(pc.DeltaTj)) throw VBError(6, QString(), QStringLiteral("Overflow"));
        // The rise is computed after the extrapolation and can lie above the maximum found before
        // it, so the maximum is raised to match.
        if (pc.DeltaTj > pc.TjMax) pc.TjMax = pc.DeltaTj;
        return true;
    } catch (...) {
        msg = QStringLiteral("Error in ProcessTjData: ") + ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

QString PowerText(double p) {
    // The number of decimals falls as the power grows: 250 W gets one, 25 W two and 0.25 W three.
    // The factor 1.001 moves a value just under a power of ten into the next class, so 99.95 is
    // treated like 100. Values up to 0.001, zero included, skip the logarithm.
    const int n = p > 0.001 ? int(std::floor(std::log10(1.001 * p))) : -1;
    const int16_t dec = n > 1 ? 1 : (n >= 0 ? 2 : 3);
    QString t = FixedDec(p, dec);
    if (dec == 3) t = QStringLiteral(" ") + t.mid(2);
    return t;
}

QString ImpedanceText(double z) {
    // Aims at three significant digits: 123 gets no decimals, 12.3 one, 1.23 two and 0.5 three.
    // The clamp ends this at four decimals for small values, and zero or less gets one.
    int dec = z > 0 ? 2 - int(std::floor(std::log10(1.001 * z))) : 1;
    dec = std::clamp(dec, 0, 4);
    QString t = FixedDec(z, int16_t(dec));
    if (dec == 4) t = t.mid(2);
    return t;
}

// Hours of testing on a port, from the evaluations of this run and those read back from the file.
// An interval of 30 minutes, 5 evaluations and 12 earlier hours give 2.5 + 12 = 14.5.
float LapsedHours(int16_t port) {
    const PwrCycleState& pc = PC();
    // Minutes as a 64-bit product: a long test outgrows 16 and 32 bits.
    const double minutes = double(int64_t(State().Setup.PCycSetup.EvalInt) * int64_t(pc.EvalsThisRun));
    const float resume = port >= 1 && port <= kPCycMaxPorts ? pc.ResumeHours[size_t(port)] : 0.0f;
    return float(minutes / 60.0 + double(resume));
}

// Turns the last measurement into display texts and updates the port's state. It has to follow
// EvaluatePort directly, because it reads FailKind, Pulse and DeltaTj, which the next port
// overwrites.
void FormatPulseData() {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    PCycResultTexts& r = pc.Results;
    r = PCycResultTexts{};
    r.DevID = pc.DevIdText;
    const int16_t p = CurrentPort();
    try {
        r.LapsedTime = Fmt(LapsedHours(p), "0.00");
        const double P = pc.Pulse.Power;
        r.pwr = PowerText(P);
        // The failure's number less 2 selects the word shown instead of an impedance and the state
        // stored for the port. That state is what makes NextActivePort leave the port out from now
        // on.
        if (pc.FailKind >= 2 && pc.FailKind <= 5) {
            static const char* const words[] = {"No Pulse", "Shorted", "No DelTj", "Pwr Osc"};
            static const int32_t states[] = {kPortNoPulse, kPortShorted, kPortNoDeltaTj, kPortNoPulse};
            r.z = QString::fromLatin1(words[pc.FailKind - 2]);
            SetPortState(p, states[pc.FailKind - 2]);
            r.Zrel = QStringLiteral("-  ");
            return;
        }
        // The impedance is the rise divided by the power, so a power of zero or less is made an
        // error and logged instead of giving infinity.
        if (P <= 0.0) throw VBError::DivisionByZero();
        const double Z = pc.DeltaTj / P;
        r.z = ImpedanceText(Z);
        // Must come before the relative value: in the first evaluation it sets the reference to Z
        // itself, which makes the ratio 1.000.
        ComputeZinit(pc.EvalCount, p, float(Z));
        if (p >= 1 && pc.Zinit[size_t(p)] > 0) r.Zrel = Fmt(Z / pc.Zinit[size_t(p)], "0.000");
        // ZmaxRel is a percentage. With 120 the limit is 1.2, so a ratio of 1.250 marks the port.
        // The rounded text is compared, so the decision agrees with the figure shown. Without a
        // reference the text is empty and the check is skipped.
        if (!r.Zrel.isEmpty() && s.Setup.PCycSetup.ZmaxRel / 100.0 < Val(r.Zrel)) SetPortState(p, kPortExcessZ);
    } catch (...) {
        modUtils::LogTest(QStringLiteral("Error in FormatPulseData: ") +
                          ErrorText::ToVBError(std::current_exception()).Description());
    }
}

// Builds the reference impedance as the running mean of the first three evaluations; later ones
// leave it alone. Readings of 1.0, 1.2 and 1.4 give 1.0, then 1.1, then 1.1 * 2/3 + 1.4/3 = 1.2.
// ScanDataFile sends the rows of the file through here too, so a resumed test gets its reference
// back.
void ComputeZinit(int32_t evalNum, int16_t port, float z) {
    if (port < 1 || port > kPCycMaxPorts) return;
    float& zi = PC().Zinit[size_t(port)];
    if (evalNum == 1) zi = z;
    else if (evalNum == 2) zi = (zi + z) / 2.0f;
    else if (evalNum == 3) zi = zi * 2.0f / 3.0f + z / 3.0f;
}

void SavePortResult() {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    const int16_t j = pc.CurPortIdx;
    const int16_t p = CurrentPort();
    // A trial buffers a row only for a port that failed. The call with false just fills the
    // buffer; nothing goes to the file here.
    if ((!pc.TrialMode || pc.FailKind > 1) && pc.OutputData && s.Setup.DataFileAvailable) {
        QString msg;
        WritePwrCycleData(msg, false);
    }
    VBArray& t = s.Tables.TjSampleTable;
    if (p != j && p >= 1 && p <= 8 && j >= 1 && j <= 8 && t.dims() == 2 && t.UBound(1) >= 8)
        for (int i = t.LBound(2); i <= t.UBound(2); ++i) t.at<float>(j, i) = t.at<float>(p, i);
    if (j < 1 || j > kPCycMaxPorts) return;
    // Results are stored by list position, and GetPCycGraphData gets from port number to position
    // through PortSlot.
    PCycPortResult& r = pc.PortResults[size_t(j)];
    r.Zexp = Variant(pc.DeltaTj);
    r.zMin = Variant(pc.TjMin);
    r.Zmax = Variant(pc.TjMax);
    r.ZData = Variant(VBArray(t));
    r.xChs = Variant(VBArray(s.Instr.PortReads));
    r.zPow = Variant(VBArray(s.Tables.PowerReadTable));
}

void RecordPortResult() {
    // Formatting comes first because the buffered row is built from its texts and from the port
    // state it may have changed.
    FormatPulseData();
    SavePortResult();
}

// Reports the run in the layout of a pulse test: evaluations stand for tests and ports for
// sub-tests. The pulse flags have no counterpart here and go out as false or 0.
void GetTestState(Variant& state) {
    const PwrCycleState& pc = PC();
    VBArray a = VBArray::Variants(1, kPPNumDataItems);
    a.set(kPP1stPulse, Variant(int16_t(0)));
    a.set(kPPFlagLowPwr, Variant(false));
    a.set(kPPFlagOscil, Variant(false));
    a.set(kPPFlagRedo, Variant(false));
    a.set(kPPFlagNoPulse, Variant(int16_t(0)));
    a.set(kPPNumTested, Variant(int32_t(pc.EvalCount)));
    a.set(kPPNumNewTested, Variant(int32_t(pc.EvalsThisRun)));
    a.set(kPPNumSubTests, Variant(pc.PortCount));
    a.set(kPPCurrSubTest, Variant(pc.CurPortIdx));
    a.set(kPPNextDevId, Variant(pc.DevIdText));
    a.set(kPPFlagLowRise, Variant(false));
    state = Variant(a);
}

void GetTestData(Variant& data) {
    const PwrCycleState& pc = PC();
    const PCycResultTexts& r = pc.Results;
    VBArray a = VBArray::Variants(1, kPDataNumItems);
    a.set(kPDataPwr, Variant(r.pwr));
    a.set(kPDataDeltaVj, Variant(r.deltaVj));
    a.set(kPDataDeltaTj, Variant(r.deltaTj));
    a.set(kPDataZ, Variant(r.z));
    a.set(kPCyDevID, Variant(r.DevID));
    a.set(kPCyTestNum, Variant(int32_t(pc.EvalCount)));
    a.set(kPCyLapsedTime, Variant(r.LapsedTime));
    a.set(kPCyZrel, Variant(r.Zrel));
    a.set(kPCyPortStatus, Variant(VBArray(State().Tables.PortStatusTable)));
    data = Variant(a);
}

// Gathers the stored result of one port for the graph. While a power scan is under way, or for a
// port that is not in the run's list, it returns without touching retData, so the caller should
// set that beforehand.
void GetPCycGraphData(int16_t SelectedPortNum, bool bGetHisto, Variant& retData) {
    auto& s = State();
    const PwrCycleState& pc = s.PwrCyc;
    if (pc.BgBusy && BgReadingPending()) return;
    if (SelectedPortNum < 1 || SelectedPortNum > kPCycMaxPorts) return;
    const int16_t j = pc.PortSlot[size_t(SelectedPortNum)];
    if (j < 1) return;
    const PCycPortResult& r = pc.PortResults[size_t(j)];
    VBArray a = VBArray::Variants(1, kPGrDataItems);
    a.set(kPGrMvFlag, Variant(false));
    a.set(kPGrPlotCh, Variant(SelectedPortNum));
    a.set(kPGrCurrSubTest, Variant(j));
    a.set(kPGrNumSubTests, Variant(pc.PortCount));
    // Per-port tables cover all 32 ports (index = port number).
    VBArray hi = VBArray::Variants(0, kPCycMaxPorts + 1), lo = VBArray::Variants(0, kPCycMaxPorts + 1),
            ex = VBArray::Variants(0, kPCycMaxPorts), listed = VBArray::Variants(0, kPCycMaxPorts + 1);
    hi.set(SelectedPortNum, r.Zmax);
    lo.set(SelectedPortNum, r.zMin);
    ex.set(SelectedPortNum, r.Zexp);
    // Marks every port of the run, while the three tables above hold values for the selected port
    // only.
    for (int k = 1; k <= pc.PortCount; ++k) listed.set(pc.PortList[size_t(k)], Variant(int16_t(1)));
    VBArray d = VBArray::Variants(1, 8);
    d.set(1, r.ZData);
    d.set(2, Variant(hi));
    d.set(3, Variant(lo));
    d.set(4, Variant(ex));
    // After EvaluatePort has set the reading count to 1200 this is 1200 - 151 = 1049.
    d.set(5, Variant(int32_t(pc.Pulse.Nreads - 151)));
    d.set(6, Variant(pc.Pulse.dt));
    d.set(7, Variant(listed));
    d.set(8, s.Setup.SetupVals.get(6));
    a.set(kPGrDeltaData, Variant(d));
    VBArray w = VBArray::Variants(1, 6);
    w.set(1, r.xChs);
    w.set(2, r.zPow);
    w.set(3, Variant(int32_t(pc.Pulse.numReads)));
    w.set(4, Variant(double(pc.Pulse.PerOnReads) * 1.25));
    w.set(5, pc.PowerTrace);
    // The spacing of the trace's points: one channel is read at every second interval.
    w.set(6, Variant(float(pc.BgInterval * 2.0f)));
    a.set(kPGrPwrData, Variant(w));
    if (bGetHisto) {
        Variant hd;
        QString msg;
        // GetData provides a two-element array even when it finds nothing, so both elements can be
        // taken without a check.
        GetData(hd, msg);
        VBArray h = VBArray::Variants(1, 5);
        const VBArray& ha = hd.array();
        h.set(1, ha.get(1));
        h.set(2, ha.get(2));
        h.set(3, Variant(msg.isEmpty() && s.Setup.DataFileAvailable && !ha.get(1).isEmpty()));
        h.set(5, Variant(s.Setup.DataFileName));
        a.set(kPGrHistoData, Variant(h));
    }
    retData = Variant(a);
}

// ------------------------------------------------------------ data file --

QString DataFolder() {
    const auto& s = State();
    return s.Core.DataRoot + s.Core.DataDirs.get(kDirPwrCycle).toString() + s.Setup.CurSetupName + QStringLiteral("\\");
}

// The plain path, before OpenPath. Code that opens the file itself has to apply OpenPath first, as
// the functions below do.
QString DataFilePath() { return DataFolder() + State().Setup.DataFileName; }

// With bNewHeader false it takes up an existing file at the start of a run; with true it writes
// the header ahead of the first evaluation's rows. The returned text is empty unless the scan
// failed.
QString InitDataFile(bool bNewHeader) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    // The ports of one evaluation share the file, so only the first position in the list does this
    // work.
    if (pc.CurPortIdx > 1) return QString();
    if (!s.Setup.DataFileAvailable) {
        pc.EvalCount = 0;
        pc.EvalsThisRun = 0;
        return QString();
    }
    bool found = false;
    QString scanError;
    if (!bNewHeader) {
        ScanDataFile(found, &scanError);
        // The file's evaluations stay in EvalCount, but the hours of this run are counted from
        // zero.
        pc.EvalsThisRun = 0;
        if (pc.EvalCount > 0 && !s.Setup.CurSetupName.isEmpty()) {
            bool rd = true;
            modSetupFile::ReadWriteSetupFile(s.Setup.CurSetupName, rd, Variant(s.Setup.ChCalData));
        }
    } else if (pc.EvalCount == 1) {
        // Evaluation 1 means that no earlier test is being continued. A file that already has
        // content is therefore set aside, and an empty or new one is used as it is.
        QString msg;
        int32_t size = 0;
        Variant err;
        modUtils::FileSize(modFiles::OpenPath(DataFilePath()), size, err);
        WriteDataHeader(msg, size > 0);
        if (!msg.isEmpty()) modUtils::LogTest(msg);
    }
    // A scan that failed is reported; the file stays as it is.
    return scanError;
}

// The columns are 10, 6, 11, 10, 8, 8, 9 and 8 characters wide, the same as the cells in
// WritePwrCycleData, which makes 77 with separators. The underline made from this line is thus
// long enough for the 60-dash search of the readers.
QString HeadingLine() {
    return QStringLiteral("  Test #  ") + QStringLiteral("|") + QStringLiteral("Port #") + QStringLiteral("|") +
           QStringLiteral("  Dev ID#  ") + QStringLiteral("|") + QStringLiteral(" Dur. hrs ") + QStringLiteral("|") +
           QStringLiteral(" Tj max ") + QStringLiteral("|") + QStringLiteral(" Tj min ") + QStringLiteral("|") +
           QStringLiteral("  Z \u00BAC/W ") + QStringLiteral("|") + QStringLiteral("  Z Rel ");
}

// Creates the data file with its common header, heading and underline, and the companion's heading
// if spreadsheet output is on. msg is empty on success.
void WriteDataHeader(QString& msg, bool bKill) {
    auto& s = State();
    msg.clear();
    try {
        const QString heading = HeadingLine();
        const QString under(heading.size(), QLatin1Char('-'));
        QString derr;
        if (!modFiles::DirCheck(DataFolder(), derr)) {
            msg = derr;
            return;
        }
        QString path = DataFilePath();
        const QString file = modFiles::OpenPath(path);
        const QString twin = modFiles::OpenPath(modUtils::XlsFileName(path));
        if (bKill) {
            // A new test over an old file of the same name: the old one is
            // kept beside it, never lost.
            const QString stamp = QStringLiteral(".") + QString::number(qint64(Clock::Monotonic() * 1000.0)) +
                                  QStringLiteral(".old");
            // Both files get the same stamp, so the pair can be recognised later, and both are
            // moved before the new header is written to the old names.
            if (QFile::exists(file)) QFile::rename(file, file + stamp);
            if (QFile::exists(twin)) QFile::rename(twin, twin + stamp);
        }
        bool opened = false;
        QString herr;
        if (!modDataHdrs::WriteDataHdrs(path, false, opened, herr)) {
            msg = herr;
            return;
        }
        // Opened for append because the common header is already in the file.
        VB::TextFile out(file, VB::OpenMode::Append);
        out.PrintLine(QString());
        out.PrintLine(heading);
        out.PrintLine(under);
        out.Close();
        if (XlsOn()) {
            QString e;
            modFiles::AppendTabbedLine(twin, QStringList{QString()}, e);
            QStringList cells;
            for (const QString& c : heading.split(QLatin1Char('|'))) cells << VB::Trim(c);
            modFiles::AppendTabbedLine(twin, cells, e);
            modFiles::AppendTabbedLine(twin, QStringList{under}, e);
        }
        // Tells the next WritePwrCycleData to start the data with a power line.
        s.PwrCyc.NewDataFile = true;
    } catch (...) {
        msg = QStringLiteral("Error in modPowerPulse.WriteDataHeader: ") +
              ErrorText::ToVBError(std::current_exception()).Description();
    }
}

QString FormatPowerLine() {
    const PwrCycleState& pc = PC();
    // The cells have the widths of the first four columns and come to 41 characters. Staying at or
    // under 60 is necessary: GetData skips these lines by their length alone.
    return QStringLiteral(" >>Power<<") + QStringLiteral("|") + Cell(Fmt(pc.MeanP, "#") + QStringLiteral("W "), 6) +
           QStringLiteral("|") + Cell(Fmt(pc.MeanV, "0.00") + QStringLiteral("V "), 11) + QStringLiteral("|") +
           Cell(Fmt(pc.MeanI, "0.00") + QStringLiteral("A "), 10) + QStringLiteral("|");
}

// Works in two steps. With bWrite false it formats the current port's row into the buffer; with
// bWrite true it appends the buffered rows of all ports. Thus the file is opened once per
// evaluation and not once per port.
bool WritePwrCycleData(QString& msg, bool bWrite) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    msg.clear();
    if (!bWrite) {
        // The header has to be in place before the first rows; InitDataFile itself ignores the
        // call for later ports.
        if (pc.EvalCount == 1) InitDataFile(true);
        const int16_t j = pc.CurPortIdx;
        const int16_t p = CurrentPort();
        const PCycResultTexts& r = pc.Results;
        // A port over its impedance limit shows the failure in place of its ID, in the same 11
        // characters.
        QString id = PortState(p) == kPortExcessZ ? QStringLiteral(" Fail:Hi-Z ") : r.DevID.right(10) + QStringLiteral(" ");
        const float lapsed = float(Val(r.LapsedTime));
        // The longest time of any port decides when the next power line is due, since resumed
        // ports can have different hours.
        if (lapsed > pc.HighestLapsed) pc.HighestLapsed = lapsed;
        // ScanDataFile and GetData read this row by position: test number 0, port 1, hours 3 and
        // impedance 6. A column added or moved here must be changed there too.
        const QString row = Cell(QString::number(pc.EvalCount) + QStringLiteral(" "), 10) + QStringLiteral("|") +
                            Cell(QString::number(p) + QStringLiteral("   "), 6) + QStringLiteral("|") + Cell(id, 11) +
                            QStringLiteral("|") + Cell(r.LapsedTime + QStringLiteral(" "), 10) + QStringLiteral("|") +
                            Cell(QStringLiteral("-  "), 8) + QStringLiteral("|") + Cell(QStringLiteral("-  "), 8) +
                            QStringLiteral("|") + Cell(r.z + QStringLiteral(" "), 9) + QStringLiteral("|") +
                            Cell(r.Zrel + QStringLiteral(" "), 8);
        if (j >= 1 && j <= kPCycMaxPorts) pc.RowBuffer[size_t(j)] = row;
        return true;
    }
    // A trial, a run without output or one without a data file has nothing to write, which counts
    // as success.
    if (!pc.OutputData || !s.Setup.DataFileAvailable || pc.TrialMode) return true;
    try {
        QString derr;
        if (!modFiles::DirCheck(DataFolder(), derr)) throw VBError(76, QString(), derr);
        const QString path = DataFilePath();
        const QString file = modFiles::OpenPath(path);
        const QString twin = modFiles::OpenPath(modUtils::XlsFileName(path));
        const bool powerLine = pc.HighestLapsed > float(pc.NextPowerLineHour) || pc.NewDataFile;
        {
            VB::TextFile out(file, VB::OpenMode::Append);
            if (powerLine) {
                out.PrintLine(FormatPowerLine());
                // Ten hours on, rounded: a line written at 2.25 hours sets the mark to 12, and the
                // next one follows when the time exceeds 12.
                pc.NextPowerLineHour = int32_t(std::lround(pc.HighestLapsed + 10.0f));
            }
            // Eliminated ports have empty rows and leave no line in the text file.
            for (int j = 1; j <= pc.PortCount; ++j)
                if (!pc.RowBuffer[size_t(j)].isEmpty()) out.PrintLine(pc.RowBuffer[size_t(j)]);
            out.Close();
        }
        if (XlsOn()) {
            QString e;
            auto cells = [](const QString& line) {
                QStringList c;
                for (const QString& x : line.split(QLatin1Char('|'))) c << VB::Trim(x);
                return c;
            };
            // The companion gets the power line only at the start of a new file, not at the later
            // marks.
            if (pc.NewDataFile) modFiles::AppendTabbedLine(twin, cells(FormatPowerLine()), e);
            // Here an eliminated port gets a blank line instead of none, so an evaluation keeps
            // the same number of lines throughout the run.
            for (int j = 1; j <= pc.PortCount; ++j)
                modFiles::AppendTabbedLine(twin, pc.RowBuffer[size_t(j)].isEmpty() ? QStringList{QString()}
                                                                                     : cells(pc.RowBuffer[size_t(j)]),
                                           e);
        }
        // Cleared only after both files are written, so a write that failed tries the power line
        // again next time.
        pc.NewDataFile = false;
        return true;
    } catch (...) {
        msg = QStringLiteral("Error in WritePwrCycleData: ") + ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

// Reads an existing file back so that the test can go on: it restores the last evaluation number
// and, for each port, the hours and the reference impedance. found stays false for a file that has
// no data section.
void ScanDataFile(bool& found, QString* error) {
    auto& s = State();
    PwrCycleState& pc = s.PwrCyc;
    found = false;
    try {
        QString path = DataFilePath();
        const QString file = modFiles::OpenPath(path);
        int32_t size = 0;
        Variant err;
        modUtils::FileSize(file, size, err);
        if (size < 10) return;
        bool rd = true;
        modCondFiles::ReadWritePCycTestCondDat(path, rd);
        VB::TextFile in(file, VB::OpenMode::Input);
        const QString dashes(60, QLatin1Char('-'));
        bool under = false;
        while (!in.Eof()) {
            const QString l = in.LineInput();
            // An underline with nothing after it does not count, so such a file is treated as
            // having no data.
            if (l.contains(dashes) && !in.Eof()) {
                under = true;
                break;
            }
        }
        if (!under) return;
        found = true;
        int32_t last = 0;
        while (!in.Eof()) {
            const QString l = in.LineInput();
            // Leaves out power lines and other short lines; a data row has 77 characters.
            if (l.size() <= 60 || l.contains(QLatin1String(" >>Power<<"))) continue;
            const QStringList f = l.split(QLatin1Char('|'));
            const double test = Val(f.value(0));
            // The first long line without a positive test number ends the data.
            if (test <= 0) break;
            const int port = int(Val(f.value(1)));
            if (port >= 1 && port <= kPCycMaxPorts) {
                // Each row overwrites the hours of the one before, so the port ends with those of
                // its last row. LapsedHours adds them to the time of the new run.
                pc.ResumeHours[size_t(port)] = float(Val(f.value(3)));
                ComputeZinit(int32_t(test), int16_t(port), float(Val(f.value(6))));
            }
            last = int32_t(test);
        }
        // BeginEvaluation counts on from here, so a file ending at test 40 continues with 41. An
        // error while reading skips this line and leaves EvalCount as it was.
        pc.EvalCount = last;
    } catch (...) {
        const QString text =
            QStringLiteral("Error in ScanDataFile: ") + ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(text);
        // Callers that pass no pointer still get the error in the log.
        if (error) *error = text;
    }
}

void GetData(Variant& data, QString& msg) {
    auto& s = State();
    VBArray out = VBArray::Variants(1, 2);
    // Set before any early return, so that GetPCycGraphData can index both elements even without
    // data.
    data = Variant(out);
    msg.clear();
    try {
        if (s.Setup.DataFileName.isEmpty()) return;
        const QString file = modFiles::OpenPath(DataFilePath());
        if (!QFileInfo::exists(file)) return;
        VB::TextFile in(file, VB::OpenMode::Input);
        const QString dashes(60, QLatin1Char('-'));
        bool under = false;
        while (!in.Eof()) {
            if (in.LineInput().contains(dashes)) {
                under = true;
                break;
            }
        }
        if (!under) {
            msg = QStringLiteral("No data found");
            return;
        }
        // The history of every evaluation: the type library's arrays have
        // two dimensions, so the impedances (row x evaluation) go in
        // element 1 and the hours in element 2. A port's row is its
        // position in the run's port list, as the graph page asks for it: a
        // port that failed and is no longer written leaves its row empty,
        // the rows of the ports after it stay theirs. A port the run does
        // not list takes the next row of its evaluation.
        const PwrCycleState& pc = s.PwrCyc;
        struct Row {
            int row;
            double z, hours;
        };
        std::vector<std::vector<Row>> evals;
        double lastTest = -1;
        // The grid has at least one row per listed port, even if the file holds fewer, and grows
        // when a row lies beyond that.
        int rows = std::clamp<int>(pc.PortCount, 1, kPCycMaxPorts);
        while (!in.Eof()) {
            const QString l = in.LineInput();
            // Power lines are shorter than this and drop out here, so they do not start an
            // evaluation of their own.
            if (l.size() <= 60) continue;
            const QStringList f = l.split(QLatin1Char('|'));
            const double test = Val(f.value(0));
            // A change of the test number starts a new evaluation; all rows with the same number
            // in sequence belong together. The first row differs from the starting -1, so
            // evals.back() below has an element.
            if (test != lastTest) {
                evals.emplace_back();
                lastTest = test;
            }
            const int port = int(Val(f.value(1)));
            int row = port >= 1 && port <= kPCycMaxPorts ? pc.PortSlot[size_t(port)] : 0;
            if (row < 1 || row > kPCycMaxPorts) row = int(evals.back().size()) + 1;
            if (row > kPCycMaxPorts) continue;
            rows = std::max(rows, row);
            evals.back().push_back(Row{row, Val(f.value(6)), Val(f.value(3))});
        }
        if (evals.empty()) return;
        // Both grids have the same shape, and a port without a row in some evaluation simply has
        // no value set there.
        VBArray z(VarType::Variant, 1, rows, 1, int(evals.size())), h(VarType::Variant, 1, rows, 1, int(evals.size()));
        for (size_t i = 0; i < evals.size(); ++i)
            for (const Row& r : evals[i]) {
                z.set(r.row, int(i + 1), Variant(r.z));
                h.set(r.row, int(i + 1), Variant(r.hours));
            }
        out.set(1, Variant(z));
        out.set(2, Variant(h));
        data = Variant(out);
    } catch (...) {
        msg = QStringLiteral("Error in modPowerPulse.GetData: ") + ErrorText::ToVBError(std::current_exception()).Description();
    }
}

} // namespace modPwrCycle
