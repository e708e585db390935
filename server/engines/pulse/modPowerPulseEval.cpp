// Evaluation of a measured pulse: the operator's texts and the stop decision,
// the formatted results, the pass/fail bin and its relay, counting, the data
// row, the next device ID and the arrays the engines send with their events.
#include "server/engines/pulse/modPowerPulse.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"

#include <algorithm>
#include <cmath>

namespace modPowerPulse {

namespace {

PowerPulseState& P() { return State().Pulse; }

// A set-up value that is absent or cannot be converted reads as 0.0 instead of throwing, so
// callers such as GetPassFailText need no handling of their own.
double SetupVal(int i) {
    try {
        return VB::CDbl(State().Setup.SetupVals.get(i));
    } catch (...) {
        return 0.0;
    }
}

bool Tabular() { return SetupVal(3) == double(kJTCompTabular); }

QString Fixed(double v, int decimals) {
    QString t;
    modUtils::FixedDecStr(Variant(v), int16_t(decimals), t);
    return t;
}

} // namespace

// Turns a result code into the operator's text and two decisions: retest asks for the device to be
// pulsed again, stop ends the run. The OK codes leave both false and return no text. A code that
// cannot be converted is handled as kErrPPHandler, so it ends in a safe stop instead of an
// exception.
QString PPStartTests(const Variant& code, bool& retest, bool& stop) {
    retest = false;
    stop = false;
    PowerPulseState& p = P();
    int c = 0;
    try {
        c = VB::CInt(code);
    } catch (...) {
        c = kErrPPHandler;
    }
    QString text;
    // Shared ending of the fatal codes: it sets both flags, switches the analyzer off through
    // PulseSafeStop and appends whatever could not be switched, so that news reaches the operator
    // together with the error itself.
    auto stopAndSafe = [&](const QString& t) {
        retest = true;
        stop = true;
        const QString unsafe = PulseSafeStop();
        return unsafe.isEmpty() ? t : t + QStringLiteral(" ") + unsafe;
    };
    switch (c) {
    case kErrPPOK: case kErrPPOKVerify: case kErrPPOKTrial: return QString();
    // A flagged pulse is repeated without any error text. Only a failed switch to the safe state
    // after an oscillation turns the repeat into a stop.
    case kErrPPOKFlags:
        retest = true;
        if (p.CurPulse.noPulse != 0) modSounds::RiseTone();
        if (p.FlagOscil) {
            // A board that cannot be switched safe stops the test with what it
            // could not switch.
            const QString unsafe = modOps::SafeStateOrTell(0, nullptr);
            if (!unsafe.isEmpty()) {
                stop = true;
                return unsafe;
            }
        }
        return QString();
    case kErrPPOscilMinGain: return stopAndSafe(QStringLiteral("Error: Oscillations detected. Gain at minimum."));
    case kErrPPTCoupleBad: return stopAndSafe(QStringLiteral("Error: Bad thermocouple detected."));
    case kErrPPOverwattage: return stopAndSafe(QStringLiteral("Error: "));
    case kErrPPNoActiveCh: return stopAndSafe(QStringLiteral("Error: No active channels present."));
    case kErrPPHandler: return stopAndSafe(QStringLiteral("Error in PPStartTests:") + p.HandlerError);
    case kErrPPAPNoCurrFlow:
        return stopAndSafe(QStringLiteral("Error: Preload failed - No current flow. ") +
                           QStringLiteral("Check external power supply settings."));
    case kErrPPAPLowCurrFlow:
        return stopAndSafe(QStringLiteral("Error: Preload failed - Low current flow. ") +
                           QStringLiteral("Check external power supply settings."));
    case kErrPPPulse: return stopAndSafe(QStringLiteral("Error: No Power Pulse generated. "));
    // Unlike the fatal codes, a failed measurement only asks for a retest; the run goes on and
    // PulseSafeStop is not called.
    case kErrPPPulseDMA:
        retest = true;
        return QStringLiteral("Error: Pulse measurement failed.");
    default: return text;
    }
}

// Builds the result texts from the measured power and DeltaTj, and raises the low-power and
// low-rise flags that FindSortBin and ApplyPulseResult read afterwards. The texts are emptied
// first, so a value that does not apply stays blank instead of showing the last pulse's figure.
// The flags are only raised here, never cleared.
void FormatPulseData() {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    try {
        p.Results.pwr.clear();
        p.Results.deltaTj.clear();
        p.Results.z.clear();
        p.Results.deltaVj.clear();
        const double P_ = p.CurPulse.Power;
        int dec = 3;
        if (P_ > 0.001) {
            // n is the power of ten of the reading, 2.3025851 being ln 10, and it sets the
            // decimals so that the digits shown stay about equal: 150 gives n = 2 and one decimal,
            // 25 gives n = 1 and two. The factor 1.001 lifts values just below a power of ten, so
            // 99.95 is already treated as 100.
            const int n = int(std::floor(std::log(1.001 * P_) / 2.3025851));
            dec = n >= 2 ? 1 : (n >= 0 ? 2 : 3);
        }
        p.Results.pwr = Fixed(P_, dec);
        if (dec == 3) p.Results.pwr = QStringLiteral(" ") + p.Results.pwr.mid(2);
        // A surge test reports power only; the rise, impedance and junction voltage texts stay
        // empty and neither flag is raised.
        if (s.Core.CurTestType == kTestSurge) return;

        p.Results.deltaTj = VB::Format(Variant(double(p.DeltaTj)), QStringLiteral("0.0"));
        // The asterisk marks a temperature rise for which the table lookup failed. In DeltaVjMode
        // the value is a voltage, so the mark does not apply.
        if (Tabular() && s.Regs.TabLookupFailed && !p.DeltaVjMode) p.Results.deltaTj += QStringLiteral("*");
        if (P_ > 0.02 && p.DeltaTj > 1.0f) {
            const double Z = double(p.DeltaTj) / P_;
            // Keeps about three significant digits: a rise of 30 at 60 W gives Z = 0.5, whose
            // logarithm floors to -1, hence 2 + 1 = 3 decimals. The clamp holds large and very
            // small impedances to between 0 and 4 decimals.
            int zd = Z > 0.0 ? 2 - int(std::floor(std::log(1.001 * Z) / std::log(10.0))) : 1;
            zd = std::clamp(zd, 0, 4);
            p.Results.z = Fixed(Z, zd);
            if (zd == 4) p.Results.z = p.Results.z.mid(2);
            // A rise above 1 but below 10 still gives a usable impedance, so it only raises an
            // advisory, which GetLowRiseMsg turns into text, and not FlagLowRise, which would keep
            // the device from being binned.
            p.LowRiseAdvisory = p.DeltaTj < 10.0f;
        } else if (P_ <= 0.02) {
            // At 0.02 W or less the quotient would be meaningless, so a marker text stands in for
            // it and the flag keeps the pulse out of the bins.
            p.Results.z = QStringLiteral(" ovrfl");
            p.FlagLowPwr = true;
        } else {
            p.Results.z = QStringLiteral(" undfl");
            p.FlagLowRise = true;
        }
        if (p.DeltaVjMode) {
            // The samples hold the fall of the junction voltage in mV, with a
            // linear or a tabular calibration alike.
            p.Results.deltaVj = VB::Format(Variant(double(p.DeltaTj)), QStringLiteral("0"));
        } else if (!Tabular()) {
            // Converts the rise back to millivolts with the sense channel's calibration slope: a
            // rise of 50 with a slope of -500 gives 100. A slope of zero leaves the text empty.
            const double slope = VB::CDbl(s.Setup.ChCalData.get(p.ActiveSenseChannel, 1));
            if (slope != 0.0)
                p.Results.deltaVj = VB::Format(Variant(-1000.0 * double(p.DeltaTj) / slope), QStringLiteral("0"));
        }
    } catch (...) {
        // An exception ends the formatting but not the evaluation: texts already built are kept,
        // and EvaluatePulse goes on to binning and the result code.
        modUtils::LogTest(QStringLiteral("Error in FormatPulseData: ") +
                          ErrorText::ToVBError(std::current_exception()).Description());
    }
}

// Picks the first criterion whose limit lies above the reading, so lowLimit acts as an upper bound
// and the limits must ascend. With limits 20 and 30, a reading of 25 goes to bin 2, and one of
// exactly 30 to none. Bin 0 means failed, which is also the outcome for a low-power or low-rise
// pulse; BinLimit then keeps its earlier value.
void FindSortBin() {
    PowerPulseState& p = P();
    p.Passed = true;
    p.Bin = 0;
    double x = 0.0;
    switch (p.SenseType) {
    // The reading is taken from the formatted text, so the device is judged by the rounded figure
    // the operator sees: 24.96 is shown as 25.0 and is not below a limit of 25.
    case kPulseSenseTypeDeltaTj: x = VB::Val(p.Results.deltaTj); break;
    case kPulseSenseTypeImped: x = VB::Val(p.Results.z); break;
    case kPulseSenseTypeDeltaVj: x = VB::Val(p.Results.deltaVj); break;
    default: x = 0.0; break;
    }
    if (!p.FlagLowPwr && !p.FlagLowRise) {
        for (int i = 1; i <= p.CritCount && i <= 8; ++i) {
            if (x < double(p.Criteria[size_t(i)].lowLimit)) {
                p.Bin = int16_t(i);
                p.BinLimit = p.Criteria[size_t(i)].lowLimit;
                break;
            }
        }
    }
    if (p.Bin == 0) p.Passed = false;
}

// Acts on the evaluated pulse: selects the relay, chooses the result code and, for a valid
// measurement, counts the device, writes its row and moves the ID on. It relies on the flags and
// Bin already being set, so it must run after FormatPulseData and FindSortBin.
void ApplyPulseResult(int16_t& code) {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    code = 0;
    p.BinRelay = (p.Bin >= 1 && p.Bin <= p.CritCount && p.Bin <= 8) ? p.Criteria[size_t(p.Bin)].relay : int16_t(0);
    if (!p.FlagOscil && p.CritCount > 0) {
        try {
            // The bin's relay is selected only at stage 1 and for a pulse without flags; pulses to
            // be repeated or flagged select relay 0. A relay that throws does not hold up the
            // result.
            if (p.FlagRedo || p.CurPulse.noPulse != 0) modOps::SelectRelay(0, 0, 0);
            else if (p.PulseStage == 1) modOps::SelectRelay((p.FlagLowPwr || p.FlagLowRise) ? int16_t(0) : p.BinRelay, 0, 0);
            else if (p.FlagLowPwr || p.FlagLowRise) modOps::SelectRelay(0, 0, 0);
        } catch (...) {
        }
    }
    if (s.Core.CurTestType == kTestPulse && (p.FlagLowPwr || p.FlagLowRise)) modSounds::RiseTone();

    // The order of these branches is their priority: repeats and trial pulses come before
    // everything that counts or stores, so none of them reaches the data file.
    if (p.FlagRedo || p.CurPulse.noPulse != 0 || p.CurPulse.firstPulse > 1) {
        // An oscillation puts the trial counter back to its full number, so the trial pulses are
        // run again before the next real one.
        if (p.FlagOscil) p.CurPulse.firstPulse = p.CurPulse.numFirstPulses;
        if (p.CurPulse.noPulse == 1) s.Sys.Preload = p.SavedPreload;
        code = kErrPPOKFlags;
    } else if (p.FlagOscil) {
        p.CurPulse.firstPulse = p.CurPulse.numFirstPulses;
        code = kErrPPOKFlags;
    } else if (p.CurPulse.firstPulse == 1) {
        code = kErrPPOKTrial;
    } else if (p.VerifyRun) {
        code = kErrPPOKVerify;
    } else if (p.FlagLowPwr || p.FlagLowRise) {
        code = kErrPPOKFlags;
    } else if (p.BatchActive && !p.BatchExecute) {
        code = kErrPPOKVerify;
    } else {
        bool counted = false;
        // A device counts once, at the first stage of its first sub-test, however many sub-tests
        // follow. Executed batches with several repeats are left out of this count.
        if (p.PulseStage == 1 && p.CurSubTest == 1 && !(p.RepeatCount > 1 && p.BatchActive && p.BatchExecute)) {
            ++p.NumTested;
            ++p.NumNewTested;
            counted = true;
        }
        // The row is written before DevId moves on below, while the ID of the device just measured
        // is still in place.
        if (p.OutputData && s.Setup.DataFileAvailable && p.PulseStage == 1) {
            QString msg;
            WriteData(msg);
        }
        // While a batch executes, the ID moves on only at the last repeat, so all repeats of a
        // device share one ID; otherwise it moves together with the count.
        const bool advance = (p.BatchActive && p.BatchExecute) ? p.Repeats == p.RepeatCount : counted;
        if (advance) {
            p.DevId = p.NextDevId;
            p.NextDevId = NextDevIdText(p.DevId);
        }
    }
    // Slot 0 is unused, so only sub-tests 1 to 8 are stored. This runs for every outcome, trial
    // and flagged pulses included.
    if (p.CurSubTest >= 1 && p.CurSubTest <= 8) {
        PulseTestData& d = p.SubTestData[size_t(p.CurSubTest)];
        d.Zexp = Variant(p.DeltaTj);
        d.zMin = Variant(p.TjMin);
        d.Zmax = Variant(p.TjMax);
        d.ZData = Variant(s.Tables.TjSampleTable);
        d.xChs = Variant(s.Instr.PortReads);
        d.zPow = Variant(p.PowerOnSamples);
    }
    // Leaving stage 1 keeps a further pass from counting the device or writing its row again until
    // the stage is set back. It must follow the stage checks above.
    p.PulseStage = 2;
    p.CurPulseFirstPulse = p.CurPulse.firstPulse;
}

// The order matters: binning reads the formatted texts, and the result step reads the bin. Without
// criteria, or in a surge test, FindSortBin is skipped and Bin and Passed keep their earlier
// values.
void EvaluatePulse(int16_t& code) {
    auto& s = State();
    code = 0;
    FormatPulseData();
    if (s.Core.CurTestType == kTestPulse && s.Pulse.CritCount > 0) FindSortBin();
    ApplyPulseResult(code);
}

QString GetSenseUnits() {
    switch (P().SenseType) {
    // The degree sign is given as its UTF-8 bytes, and the literal is split because a C directly
    // after \xB0 would be read as another hex digit.
    case kPulseSenseTypeDeltaTj: return QString::fromUtf8("\xC2\xB0" "C");
    case kPulseSenseTypeImped: return QString::fromUtf8("\xC2\xB0" "C") + QStringLiteral("/watt");
    case kPulseSenseTypeDeltaVj: return QStringLiteral("mV");
    default: return QString();
    }
}

// With criteria set, the text names the pulse length and, if above zero, the limit of the bin;
// without them it only reports a failed table lookup. SurgeDuration is divided by 1000 to give
// seconds, so 500 reads as 0.500.
QString GetPassFailText() {
    auto& s = State();
    const PowerPulseState& p = s.Pulse;
    const double d = s.Core.CurTestType == kTestPulse ? SetupVal(9) : double(s.Setup.SurgeDuration) / 1000.0;
    const QString a = Fixed(d, 3);
    const QString b = Fixed(double(p.BinLimit), 3);
    if (p.CritCount > 0) {
        if (p.BinLimit <= 0.0f) return QStringLiteral("Power pulse of ") + a + QStringLiteral(" seconds.");
        return QStringLiteral("Power pulse of ") + a + QStringLiteral(" seconds with pass/fail criterion of ") +
               VB::Format(Variant(VB::Val(b)), QStringLiteral("#0.0")) + QStringLiteral(" ") + GetSenseUnits() +
               QStringLiteral(".");
    }
    if (Tabular() && s.Regs.TabLookupFailed && !p.DeltaVjMode) return QStringLiteral(" Out Of Range in Tj-Table.");
    return QString();
}

// Has a side effect: unless HandlerQuiet is set, a plain pass or fail sounds its tone on each
// call, so call it once per result. Sorting into one of several bins is silent.
QString GetBinResultText() {
    const PowerPulseState& p = P();
    if (p.Bin > 0 && p.CritCount > 1)
        return QStringLiteral("Device Sorted to Bin ") + QString::number(p.Bin) + QStringLiteral(". ");
    if (p.Passed) {
        if (!p.HandlerQuiet) modSounds::RiseTone();
        return QStringLiteral("Device Passed! ");
    }
    if (!p.HandlerQuiet) modSounds::FailTone();
    return QStringLiteral("Device Failed! ");
}

// Without criteria there is nothing to sort, so relay 0 is selected and the text goes out without
// a verdict; a relay error is ignored.
QString GetPassFailResult() {
    const QString t = GetPassFailText();
    if (P().CritCount <= 0) {
        try {
            modOps::SelectRelay(0, 0, 0);
        } catch (...) {
        }
        return t;
    }
    return t + QStringLiteral(" ") + GetBinResultText();
}

QString GetLowRiseMsg() { return P().LowRiseAdvisory ? modMessages::DeltaTjLowMsg() : QString(); }

// The array starts at 1 and is indexed by the kPP constants, so a new item needs an index within
// kPPNumDataItems.
void GetTestState(Variant& state) {
    const PowerPulseState& p = P();
    VBArray a = VBArray::Variants(1, kPPNumDataItems);
    a.set(kPP1stPulse, Variant(p.CurPulse.firstPulse));
    a.set(kPPFlagLowPwr, Variant(p.FlagLowPwr));
    a.set(kPPFlagOscil, Variant(p.FlagOscil));
    a.set(kPPFlagRedo, Variant(p.FlagRedo));
    a.set(kPPFlagNoPulse, Variant(p.CurPulse.noPulse));
    a.set(kPPNumTested, Variant(p.NumTested));
    a.set(kPPDevId, Variant(p.DevId));
    a.set(kPPPassFailCrit, Variant(p.CritCount));
    a.set(kPPNumNewTested, Variant(p.NumNewTested));
    a.set(kPPNumSubTests, Variant(p.NumSubTests));
    a.set(kPPCurrSubTest, Variant(p.CurSubTest));
    a.set(kPPNextDevId, Variant(p.NextDevId));
    a.set(kPPFlagLowRise, Variant(p.FlagLowRise));
    state = Variant(a);
}

void GetTestData(Variant& data) {
    const PowerPulseState& p = P();
    VBArray a = VBArray::Variants(1, kPDataNumItems);
    a.set(kPDataPwr, Variant(p.Results.pwr));
    a.set(kPDataDeltaVj, Variant(p.Results.deltaVj));
    // In DeltaVjMode DeltaTj holds millivolts, so a temperature rise and an impedance derived from
    // it would mislead; both items are left unset.
    if (!p.DeltaVjMode) {
        a.set(kPDataDeltaTj, Variant(p.Results.deltaTj));
        a.set(kPDataZ, Variant(p.Results.z));
    }
    data = Variant(a);
}

void GetPassFailData(Variant& data) {
    const PowerPulseState& p = P();
    VBArray a = VBArray::Variants(1, kPFDataNumItems);
    a.set(kPFDataNumBins, Variant(p.CritCount));
    a.set(kPFDataBin, Variant(p.Bin));
    // With several criteria, landing in any bin counts as passed, in step with GetBinResultText.
    a.set(kPFDataPassed, Variant((p.Bin > 0 && p.CritCount > 1) || p.Passed));
    data = Variant(a);
}

QString GetSortBinText() { return QString::number(P().BinRelay); }

QString HandlerBinText(int32_t requested) {
    if (requested == 0) return QStringLiteral("0");
    // The requested number only selects the case. With three criteria, 4 goes out as "4", while 2
    // and 3 both return the relay of the last device's bin.
    if (requested > P().CritCount) return QString::number(requested);
    return GetSortBinText();
}

// Counts the ID up as a number, so leading zeros are lost: "007" becomes "8". A blank ID stays
// blank, which leaves numbering off. Only the last eight characters are kept, so "99999999" wraps
// to "00000000".
QString NextDevIdText(const QString& id) {
    if (id.trimmed().isEmpty()) return QString();
    const double v = VB::Val(id);
    QString t = VB::CStr(Variant(v + 1.0));
    if (t.size() > 8) t = t.right(8);
    return t;
}

} // namespace modPowerPulse
