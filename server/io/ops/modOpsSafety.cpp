// Safety, supply and connection checks. Every stop leaves the power stage off
// (and for a blown fuse the analyzer power off) before its text is returned.
#include "server/io/ops/modOps.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/io/ops/modOpsReads.h"


#include <algorithm>
#include <cmath>

namespace modOps {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kNoSupplyText = QStringLiteral("Error: No external power supply voltage detected. ");
constexpr int kTwoTermVoltLimit = 20;   // k2TermDevVoltLimit

using SysValues::SysParam;
using SysValues::DemoMode;
using SysValues::Booster;
using SysValues::DevType;

int16_t Flag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }
bool TwoTerminal() { return Flag(3) == 1; }
// Returns a copy of the latest average. Each power read replaces these values, so code that
// compares before and after must save the old value first.
float PR(int i) { return State().Instr.PortReads.at<float>(i); }
float Scale(int i) { return State().Sys.ScaleFactors.at<float>(i); }
// Serves as the floor for current: at or below it a port counts as carrying none, and a change has
// to exceed it to count as a drop or a recovery.
float CurrLo() { return State().Sys.CurrLo; }
int16_t TestType() { return State().Core.CurTestType; }

// A power read of n scans, period seconds apart; keep fills PowerReadTable.
bool Read(int32_t n, double period, bool keep, QString& err) {
    err.clear();
    return GetResistPower(n, Variant(period), keep, err);
}

// Each read overwrites PortReads, so the second one's averages remain. If the first fails, the
// second is not tried.
bool Read2(int32_t n, QString& err) { return Read(n, 0.00005, false, err) && Read(n, 0.00005, false, err); }

// Range state of port current channel 2 or 6 by its active scale item.
bool OnLoRange(int c) { return Scale(c) == Scale(c == 2 ? 8 : 12); }
// Channel 2 compares with items 8 (low) and 9 (high); any other c is treated as channel 6, with
// items 12 and 13. The range is inferred from the active factor, not from a separate flag.
bool OnHiRange(int c) { return Scale(c) == Scale(c == 2 ? 9 : 13); }

void BothHigh() {
    ShiftToHiRange(2);
    ShiftToHiRange(6);
}

// Needs both an absolute and a relative fall. With CurrLo at 0.05, going from 1.0 to 0.4 is a
// drop, 1.0 to 0.6 is not, and 0.04 to 0 is too small to count.
bool Dropped(float before, float now) { return before - now > CurrLo() && now < before / 2.0f; }

// Shifts channel c to its low range and back to look for a blown fuse.
// Returns 0 (nothing found), 1 (a read failed) or 4 (fuse fault, msg set).
struct RangeTestResult {
    // CheckRanCon copies this straight into its result, so the numbers have to stay in step with
    // the kRanCon values.
    int code = 0;
    bool dropped = false;
    // The same test applied to channel 2, whichever channel was shifted. CheckRanCon uses it after
    // testing channel 6.
    bool dropped2 = false;
};
// A current that survives the shift leaves the channel on its low range. One that collapses is
// tried again on the high range, and its return there points at the low-range path. With CurrLo
// 0.05, readings of 2.0, then 0.1 low, then 1.9 high lead to CheckFuses.
RangeTestResult RangeTest(int16_t c, int16_t n, QString& msg) {
    RangeTestResult r;
    const float i0 = PR(c), v0 = PR(2);
    ShiftToLoRange(c);
    if (!Read2(n, msg)) {
        r.code = 1;
        return r;
    }
    r.dropped = Dropped(i0, PR(c));
    r.dropped2 = Dropped(v0, PR(2));
    if (r.dropped) {
        const float i1 = PR(c);
        ShiftToHiRange(c);
        if (!Read2(n, msg)) {
            r.code = 1;
            return r;
        }
        // CheckFuses comes last because it waits and advances a counter; the comparisons must
        // already hold before it runs.
        if (PR(c) - i1 > CurrLo() && PR(c) > i0 / 2.0f && CheckFuses(c, msg)) r.code = 4;
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------------------

void CheckRanCon(int16_t mode, int16_t nSamples, bool checkSupply, int32_t& result, QString& msg,
                 int32_t& warnLevel, QString& warnText) {
    // Outputs are reset before the demo exit, so demo mode reports an OK result with no text and
    // no warning.
    msg.clear();
    warnText.clear();
    result = kRanConOk;
    warnLevel = 0;
    if (DemoMode()) return;
    try {
        const double period = 0.00005;
        // Lives in State between calls. Mode 1 rewrites it, and the other mode warns from what the
        // last mode 1 call left there.
        int16_t& flags = State().Msg.PortCurrentFlags;
        bool osc = false;
        if (mode == 1) {
            if (!Read(nSamples, period, true, msg)) {
                result = kRanConReadFailed;
                return;
            }
            bool readFirst = true, onePass = false;
            if (!CheckInterlocks(msg, readFirst, onePass)) {
                result = kRanConInterlockOpen;
                return;
            }
            // A two-terminal device on the booster is exempt from the supply check.
            if (!(Booster() && TwoTerminal()) && checkSupply) {
                QString text;
                if (Check2TermVoltage(text)) {
                    modUtils::Wait(0.6f);
                    // A suspected supply fault is looked at again after 0.6 s. If that second read
                    // fails, still stays true and the run is stopped as if the fault were
                    // confirmed.
                    bool still = true;
                    QString err;
                    if (Read(nSamples, period, true, err)) still = Check2TermVoltage(text);
                    if (still) {
                        SetPowerStage(0);
                        modSounds::AlarmTone();
                        msg = text.isEmpty() ? kNoSupplyText : text;
                        result = kRanConNoSupply;
                        return;
                    }
                }
            }
            const bool low = NoPortCurrent();
            const bool head = IportVoltageLow();
            // Still tests the flags of the previous call. The first low-current reading just moves
            // both channels to high range; if the flags were already set, the oscillation test
            // runs even with low current.
            if (low && flags == 0) BothHigh();
            else osc = DetectCurrentOscillation(nSamples);
            // Bit 1 means no port current, bit 2 low Iport voltage, and 3 both.
            flags = int16_t((low ? 1 : 0) + (head ? 2 : 0));
        } else {
            // This mode always takes 50 scans and keeps no table, so it makes no oscillation test.
            // nSamples applies only to the rereads after a range shift.
            const bool ok = Read(50, period, false, msg);
            // With the fuse check suppressed, the call ends here with an OK result, whether or not
            // the read succeeded.
            if (State().Regs.FuseCheckSuppress) {
                msg.clear();
                return;
            }
            if (!ok) {
                result = kRanConReadFailed;
                return;
            }
            bool readFirst = true, onePass = false;
            if (!CheckInterlocks(msg, readFirst, onePass)) {
                result = kRanConInterlockOpen;
                return;
            }
        }

        if (flags != 0 && !State().Ops.PortWarnMute) {
            warnText = modMessages::NoPortCurrentMsg();
            // Missing current outranks low voltage: flags 1 and 3 give level 2, flag 2 alone gives
            // level 1.
            warnLevel = (flags & 1) ? 2 : 1;
        }
        // Leaves before the range logic, which judges averages that an oscillating current would
        // make meaningless. A warning set just above still goes back with this result.
        if (osc) {
            BothHigh();
            result = kRanConOscillation;
            return;
        }

        const float limit = float(SysParam(kSP_CurrLimit));
        // The gap between the two thresholds prevents hopping between ranges. With a limit of 100,
        // a channel goes up above 9.9 and down below 9.5; between them it stays where it is.
        const float hiThr = 0.099f * limit, loThr = 0.095f * limit;
        const int16_t n = nSamples;

        // Vport current channel.
        if (!TwoTerminal() || DevType() == 11) {
            if (OnLoRange(2) && PR(2) > hiThr) {
                ShiftToHiRange(2);
                if (!Read(n, period, false, msg)) {
                    result = kRanConReadFailed;
                    return;
                }
            } else if (OnHiRange(2) && CurrLo() / 2.0f < PR(2) && PR(2) < loThr) {
                // Going down doubles as the fuse test. Channel 2 is tried only when it carries
                // more than half of CurrLo, since without current a drop could not be seen.
                const RangeTestResult r = RangeTest(2, n, msg);
                if (r.code != 0) {
                    result = r.code;
                    return;
                }
            }
        } else if (OnHiRange(2)) {
            // Channel 2 carries no device current here: keep its line and item high.
            ShiftToHiRange(2);
        }

        // Iport current channel.
        if (OnLoRange(6) && PR(6) > hiThr) {
            ShiftToHiRange(6);
            // The reread refreshes PortReads for the new range. Its failure is not reported and
            // the result stays OK.
            QString ignored;
            Read(n, period, false, ignored);
            return;
        }
        if (OnHiRange(6) && PR(6) < loThr && !(TwoTerminal() && PR(6) <= CurrLo() / 2.0f)) {
            // Saved here because the reads inside RangeTest overwrite PortReads.
            const float v0 = PR(2);
            const RangeTestResult r = RangeTest(6, n, msg);
            if (r.code != 0) {
                result = r.code;
                return;
            }
            // Shifting Iport can make the Vport current collapse even if Iport itself held.
            // Channel 6 goes back to high range, and the Vport current must recover: 5.0, then
            // 0.1, then 4.9 passes with CurrLo at 0.05, as 4.9 exceeds 2.5.
            if (!TwoTerminal() && r.dropped2) {
                const float v1 = PR(2);
                ShiftToHiRange(6);
                if (!Read2(n, msg)) {
                    result = kRanConReadFailed;
                    return;
                }
                if (PR(2) - v1 > CurrLo() && PR(2) > v0 / 2.0f && CheckFuses(6, msg)) {
                    result = kRanConFuseBlown;
                    return;
                }
            }
        }
    } catch (const std::exception& e) {
        const auto* vb = dynamic_cast<const VBError*>(&e);
        msg = QStringLiteral("Error in modOps.CheckRanCon:") +
              (vb ? vb->Description() : QString::fromLocal8Bit(e.what()));
        result = kRanConError;
    }
}

// True means closed. Below 200 no read is made at all; otherwise one good pass out of three (or
// one, with onePass) is enough. On failure the stage is already off and the alarm has sounded when
// this returns.
bool CheckInterlocks(QString& msg, bool& readFirst, bool& onePass) {
    readFirst = true;
    const double r = SysParam(kSP_BoosterCurr);
    if (r < 200.0) return true;
    const int passes = onePass ? 1 : 3;
    for (int p = 0; p < passes; ++p) {
        QString err;
        // A read that fails proves nothing: it counts as open.
        if (!Read(50, 0.00001, false, err)) continue;
        // Both currents must stay under 1.08 times the setting: 216 for a setting of 200.
        if (PR(2) < 1.08 * r && PR(6) < 1.08 * r) return true;
    }
    try {
        SetPowerStage(0);
    } catch (...) {
        // The stage could not be written; the fault text still goes back.
    }
    modSounds::AlarmTone();
    // Appended, not assigned, so pass in a cleared string unless earlier text should be kept.
    msg += InterlockFaultMsg();
    return false;
}

QString InterlockFaultMsg() {
    // CheckInterlocks gets here only from 200 up, so 200 to 250 inclusive means the enclosure and
    // anything higher the coolant.
    if (SysParam(kSP_BoosterCurr) > 250.0)
        return QStringLiteral("  Error:  Booster coolant flow is insufficient or reversed. ");
    return QStringLiteral("  Error:  Fixture safety-enclosure is open. Test aborted.") + kCrLf;
}

// True means a fault, and msg tells which: empty for no supply voltage, filled for too much
// voltage on a two-terminal device. It makes no read of its own and judges the latest PortReads.
bool Check2TermVoltage(QString& msg) {
    msg.clear();
    const int16_t t = TestType();
    bool noSupply;
    if (t == kTestResist || t == kTestHeatingChar || t == kTestInstCalib)
        noSupply = PR(1) < 0.5f && PR(2) < 0.1f && PR(6) < 0.1f;
    else
        noSupply = PR(1) < 0.5f && PR(2) < 0.01f * float(State().Sys.CurrHi);
    // Exactly 20 V still passes. Calibration runs and device types 2 and 11 are exempt from this
    // limit.
    if (t != kTestInstCalib && PR(1) > float(kTwoTermVoltLimit) && TwoTerminal() && DevType() != 2 &&
        DevType() != 11) {
        msg = QStringLiteral("Error: The voltage limit for 2 terminal devices is ") +
              VB::Format(Variant(int32_t(kTwoTermVoltLimit)), QStringLiteral("#")) + QStringLiteral(" volts!");
        return true;
    }
    return noSupply;
}

// An empty string means the supply is good. powerStage asks this function to switch the stage on
// for the check; it is then switched off again whatever the outcome.
QString CheckExtSupply(bool& powerStage) {
    QString result;
    const int16_t t = TestType();
    bool anyRead = false;
    try {
        bool readFirst = true, onePass = false;
        QString il;
        if (!CheckInterlocks(il, readFirst, onePass)) return il;
        if (TwoTerminal() && Booster()) return QString();
        bool noForce = false;
        // The preload is set before the stage goes on, so the stage comes up at the basal value,
        // or at zero for a pulse test.
        if (t == kTestResist) SetDA(State().Sys.BasalPreload, kDAChPreload, noForce);
        else if (t == kTestPulse) SetDA(0.0f, kDAChPreload, noForce);
        if (powerStage) {
            if (t == kTestPulse) SwitchPulsePowerOff();
            SetPowerStage(-1);
        }
        QString err;
        // Up to six tries with 0.3 s after each failure, so a dead board costs 1.8 s of waiting
        // before the last read's error is returned.
        for (int i = 0; i < 6 && !anyRead; ++i) {
            if (Read(50, 0.00001, false, err)) anyRead = true;
            else modUtils::Wait(0.3f);
        }
        if (!anyRead) {
            result = err;
        } else {
            QString text;
            if (Check2TermVoltage(text)) {
                SetPowerStage(0);
                modSounds::AlarmTone();
                result = (text.isEmpty() ? kNoSupplyText : text) + kCrLf +
                         QStringLiteral("Check external power supply connection to rear panel.") + kCrLf +
                         QStringLiteral("This could also indicate a failed sense-ground fuse on DIGI board.");
            }
        }
        // If the caller did not ask for the stage and nothing is wrong, the stage is left as it
        // was found.
        if (powerStage || !result.isEmpty() || !anyRead) {
            SetPowerStage(0);
            if (t == kTestResist || t == kTestHeatingChar) SetDA(State().Sys.BasalPreload, kDAChPreload, noForce);
        }
    } catch (const std::exception& e) {
        const auto* vb = dynamic_cast<const VBError*>(&e);
        result = QStringLiteral("Error in CheckExtSupply: ") +
                 (vb ? vb->Description() : QString::fromLocal8Bit(e.what()));
        // A second failure here must not hide the first: result already holds the original error
        // and is still logged and returned.
        try {
            SetPowerStage(0);
        } catch (...) {
        }
        modUtils::LogTest(result);
    }
    return result;
}

// The device current flows through channel 6 for two-terminal devices and channel 2 for the
// others. A value equal to CurrLo counts as none.
bool NoPortCurrent() { return (TwoTerminal() ? PR(6) : PR(2)) <= CurrLo(); }

bool IportVoltageLow() {
    try {
        if (Booster() || DevType() == 0) return false;
        // With this flag set, the headroom is the difference between channels 1 and 5: 5.23 and
        // 0.8 leave 4.43, which is enough. Without it, 0.8 alone is below 1.4 and counts as low.
        if (Flag(6) == 1) return PR(1) - PR(5) < 1.4f;
        return PR(5) < 1.4f;
    } catch (...) {
        return false;
    }
}

// Counts how often the kept current samples swing across a band around their mean. It works on
// PowerReadTable, so it judges the last read made with keep set.
bool DetectCurrentOscillation(int16_t nSamples) {
    const VBArray& t = State().Tables.PowerReadTable;
    const int16_t tt = TestType();
    int first, last;
    if (tt == kTestResist || tt == kTestHeatingChar) {
        // Skips the first tenth of the record: 150 samples start at 15. Other tests look at the
        // fixed window 60 to 200.
        first = int(0.1 * nSamples);
        last = nSamples;
    } else {
        first = 60;
        last = 200;
    }
    // Never sample 0, never past the kept reads.
    first = std::max(first, std::max(1, t.LBound(2)));
    last = std::min(last, t.UBound(2));
    if (last - first + 1 < 10) return false;
    const int row = TwoTerminal() ? 4 : 2;
    double sum = 0.0, peak = 0.0;
    for (int i = first; i <= last; ++i) {
        const double v = t.at<float>(row, i);
        sum += v;
        peak = std::max(peak, v);
    }
    const double m = sum / (last - first + 1);
    // Near the floor the swings would be mostly noise, so no verdict is given.
    if (m < 2.0 * CurrLo()) return false;
    const double limit = SysParam(kSP_CurrLimit);
    double high, low, thr;
    // Larger currents get a relative band, small ones a fixed one. With a limit of 50, a mean of
    // 10 gives 9 to 11 and a required peak above 12; a mean of 1 gives 0.75 to 1.25 and a peak
    // above 1.1.
    if (m > 0.05 * limit) {
        high = 1.1 * m;
        low = 0.9 * m;
        thr = 1.2 * m;
    } else {
        high = m + 0.005 * limit;
        low = m - 0.005 * limit;
        // A negative lower edge could hardly be crossed. CurrLo is still below the mean, which is
        // at least twice as large.
        if (low < 0.0) low = CurrLo();
        thr = m + 0.1;
    }
    int crossings = 0;
    bool above = false;
    for (int i = first; i <= last; ++i) {
        const double v = t.at<float>(row, i);
        // Counting starts below the band, and leaving one side counts only after the other was
        // left, so jitter around a single edge adds nothing.
        if (!above && v > high) {
            ++crossings;
            above = true;
        } else if (above && v < low) {
            ++crossings;
            above = false;
        }
    }
    // The fifth crossing is the third rise above the band, so at least two full swings are
    // required, along with one clear peak.
    return crossings > 4 && peak > thr;
}

// One suspicion is not enough: each suspect call adds one to a counter kept in State, and a fault
// is declared once it reaches five. Expect a delay of about a second per suspect call, and both
// channels on high range afterwards.
bool CheckFuses(int16_t channel, QString& msg) {
    if (State().Regs.FuseCheckSuppress) return false;
    BothHigh();
    QString err;
    if (!Read(50, 0.001, false, err)) return false;
    if (DetectCurrentOscillation(50)) return false;
    int16_t& count = State().Ops.FuseSuspectCount;
    ++count;
    modUtils::Wait(1.01f);
    if (count < 5) return false;
    // The outputs are brought down first, because FuseFaultMsg then cuts the analyzer power.
    SetSafeState(1);
    msg = FuseFaultMsg(channel);
    return true;
}

// More than a text builder: it sounds the alarm and switches the analyzer off, so call it only
// when the fault is established.
QString FuseFaultMsg(int16_t channel) {
    if (State().Regs.FuseCheckSuppress) return QString();
    modSounds::AlarmTone();
    SetAnalyzerPower(0);
    // Halves round to the even number: a limit of 50 names a 10 amp fuse, 52.5 also 10, and 57.5
    // names 12.
    const int amps = int(VB::RoundHalfEven(SysParam(kSP_CurrLimit) / 5.0));
    return (channel == 2 ? QStringLiteral("Blown Vport Fuse Detected: ") : QStringLiteral("Blown Iport Fuse Detected: ")) +
           QStringLiteral("Use a 3AG, ") + QString::number(amps) + QStringLiteral(" amp fast-blow fuse ") +
           QStringLiteral("located on the Shunt PWB (see Operations Manual). ");
}

// Raises the gain step by step until the current oscillates repeatedly, then backs off. gaveUp is
// set if it still oscillates at gain 1; status 3 means a read or a check failed.
void AutoServoGain(int16_t& gaveUp, int16_t& status, QString& msg) {
    msg.clear();
    gaveUp = 0;
    int16_t& gain = State().Instr.ServoGain;
    // Fixed at entry because the loop changes gain. Only a start at 0 or 1 searches upwards; a
    // higher start gets a single round.
    const bool startLow = gain <= 1;
    QString err;
    Read(150, 0.0002, true, err);
    if (!Read(150, 0.0001, true, err)) {
        status = 3;
        msg = err;
        return;
    }
    BothHigh();
    status = 0;
    int osc = 0, tries = 0;
    int16_t noMin = 0;
    // osc counts consecutive oscillating rounds. If 5 is the first gain to oscillate, each round
    // climbs to 5 and drops to 4; after five of them the loop ends at 4, and the step below leaves
    // 3.
    while (osc < 5 && gain < 30 && tries < 30) {
        ++tries;
        // The gain rises only while no low-current or low-voltage flag is set.
        if (startLow && State().Msg.PortCurrentFlags == 0) {
            ++gain;
            SetServoGain(noMin);
        }
        if (!Read(150, 0.0001, true, err)) {
            status = 3;
            msg = err;
            return;
        }
        int32_t result = 0, warnLevel = 0;
        QString text, warnText;
        CheckRanCon(1, 150, true, result, text, warnLevel, warnText);
        if (result != kRanConOk && result != kRanConOscillation) {
            status = 3;
            msg = text;
            if (warnLevel != 0) msg += warnText;
            return;
        }
        if (result == kRanConOscillation) {
            ++osc;
            if (gain > 1) --gain;
        } else {
            // One quiet round starts the count over.
            osc = 0;
        }
        if (!startLow) return;
    }
    if (osc > 2) {
        if (gain == 1) {
            SetPowerStage(0);
            gaveUp = 1;
            return;
        }
        if (gain > 1) --gain;
    }
    // The counter is always clocked in anew.
    int16_t zero = 0;
    SetServoGain(zero);
}

// Lowers the gain by one while there is room. At 0 it instead saves the current record and tells
// the caller to abort, and only then is row set.
void StepDownServoGain(int16_t& row, bool& stepped, int16_t nSamples, int16_t& aborted) {
    aborted = 0;
    int16_t& gain = State().Instr.ServoGain;
    if (gain > 0) {
        --gain;
        stepped = false;
        int16_t zero = 0;
        SetServoGain(zero);
        return;
    }
    row = TwoTerminal() ? 4 : 2;
    const VBArray& t = State().Tables.PowerReadTable;
    // The record is written whole through a temporary name, or not at all.
    QString text;
    // Limited to the columns the table has, so a larger nSamples cannot run past it.
    const int last = std::min<int>(nSamples, t.UBound(2));
    for (int i = std::max(1, t.LBound(2)); i <= last; ++i)
        text += QString::number(i).leftJustified(14, QLatin1Char(' ')) + VB::SingleText(t.at<float>(row, i)) + kCrLf;
    try {
        VB::WriteAllText(State().Core.DataRoot + QStringLiteral("ZPOW.OSC"), text);
    } catch (...) {
        // A record that cannot be written does not keep the oscillation from ending the test.
    }
    // Set whether or not the record could be written.
    aborted = 1;
}

// The outputs go down before the tone and the text; quiet silences only the tone.
QString OscillationAbort(bool& quiet) {
    SetSafeState(0);
    const QString text = modMessages::OscillationMsg(State().Instr.ServoGain == 1);
    if (!quiet) modSounds::AlarmTone();
    return text;
}

// Moves HeatActiveSenseCh on to the next active channel of the test, so repeated calls rotate
// through them. Test 0 uses row 1.
bool CheckActiveChannels(int16_t& test, QString& msg) {
    const int t = test == 0 ? 1 : test;
    int16_t& ch = State().Setup.HeatActiveSenseCh;
    const VBArray& table = State().Tables.TestChannelTable;
    for (int i = 0; i < 10; ++i) {
        // Steps 1 to 8 and wraps, so 8 is followed by 1. Ten tries cover all eight channels, and a
        // lone active channel is found again on the eighth.
        ch = int16_t(ch % 8 + 1);
        try {
            if (table.at<int16_t>(t, ch) != 0) return true;
        } catch (...) {
            // A test outside the table has no active channel.
        }
    }
    SetPowerStage(0);
    msg = QStringLiteral("No active channels present.  Test Aborted.");
    return false;
}

} // namespace modOps
