// Temperature reads: A/D scaling, thermocouples, the junction-calibration and
// pre-pulse reads, and the junction lookup table.
#include "server/io/ops/modOps.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"

#include <algorithm>
#include <cmath>

namespace modOps {

namespace {

// 80040001 hex, the error number ReadAllTcs raises and the one GetTabTempWRecal throws and catches
// itself.
constexpr int32_t kErr = -2147221503;

float Scale(int i) { return State().Sys.ScaleFactors.at<float>(i); }

using SysValues::SysParam;
using SysValues::DemoMode;

// A reference into the shared store of last readings, in scaled units, so assigning to it
// publishes a value to whatever reads PortReads.
float& PortRead(int i) { return State().Instr.PortReads.at<float>(i); }

// One scan of channels first..last; false when it failed.
bool Scan(int16_t first, int16_t last, int32_t samples, float period, int16_t hwChannel, VBArray& data) {
    // The driver's own error text ends here in err; a caller learns only of the failure and words
    // its own message.
    ExecSeqSetupInfo info;
    info.startCh = first;
    info.EndCh = last;
    info.nSamples = samples;
    info.readPeriod = period;
    QString err;
    return modMCcalls::ExecSeqReads(info, data, hwChannel, err);
}

// Averages along the second dimension, one row per channel. An empty scan gives 0 instead of a
// division by zero.
double RowMean(const VBArray& data, int row) {
    const int lo = data.LBound(2), hi = data.UBound(2);
    if (hi < lo) return 0.0;
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i) sum += data.at<float>(row, i);
    return sum / double(hi - lo + 1);
}

// Item 1 is the slope in degC per V and item 2 the offset in degC of the linear calibration.
double ChCal(int16_t ch, int item) {
    return State().Setup.ChCalData.at<Variant>(ch, item).toDouble();
}

// A setup value that is missing or cannot be converted counts as linear calibration, so
// GetInitReads then uses slope and offset.
bool TabularCalibration() {
    try {
        return int(State().Setup.SetupVals.at<Variant>(3).toDouble()) == 1;   // kJTCompTabular
    } catch (...) {
        return false;
    }
}

QString Description(const std::exception& e) {
    if (const auto* vb = dynamic_cast<const VBError*>(&e)) return vb->Description();
    return QString::fromLocal8Bit(e.what());
}

enum class SenseRead { Device, Open, Short };

// What a sense channel's junction voltage says of its device: open (at the
// top of what the channel reads), shorted (no voltage), or a device.
SenseRead ClassifySenseRead(float vj) {
    // The limit follows the compliance setting. With a zero offset in Scale(24), Lo compliance
    // gives a top of 1.0 V, so 0.95 V and more is open; at Hi the top is 2.5 V and the limit 2.375
    // V.
    if (vj >= 0.95f * SenseTopVolts()) return SenseRead::Open;
    if (std::fabs(vj) < 0.05f) return SenseRead::Short;
    return SenseRead::Device;
}

} // namespace

float SenseTopVolts() {
    const bool hi = Regs().Compliance == 1;
    // The smaller of the two limits wins. At Lo compliance with an offset of 0.1 V the span ends
    // at (-0.2 + 5) / 5 = 0.96 V, well before the 2.6 V of the source.
    const float rail = (-2.0f * Scale(24) + 5.0f) / (hi ? 2.0f : 5.0f);
    return std::min(hi ? 5.6f : 2.6f, rail);
}

// The thermocouple channels 0, 3 and 4 have a gain and an offset, the offsets standing in entries
// 21 to 23. Other channels up to 24 have a gain only, and a channel outside the table gives 0
// without touching it.
float ScaleChannelRead(int16_t channel, float volts) {
    switch (channel) {
    case 3: return volts * Scale(3) + Scale(22);
    case 0: return volts * Scale(0) + Scale(21);
    case 4: return volts * Scale(4) + Scale(23);
    default: return channel >= 0 && channel <= 24 ? volts * Scale(channel) : 0.0f;
    }
}

// A normal read averages 300 samples over 30 ms, a fast one 150 samples over 7.5 ms. On any
// failure temp stays 0 and msg says why, so the return value must be tested before temp is used.
bool GetTempRead(int16_t channel, float& temp, QString& msg, bool& fast) {
    msg.clear();
    temp = 0.0f;
    const QString head = QStringLiteral("Error in GetTempRead: ");
    try {
        VBArray data;
        if (!Scan(channel, channel, fast ? 150 : 300, fast ? 0.00005f : 0.0001f, 0, data)) {
            // No stale value of an earlier read stays behind for this channel.
            if (channel >= 0 && channel <= 7) PortRead(channel) = 0.0f;
            msg = head + QStringLiteral("Channel ") + QString::number(channel) + QStringLiteral(" readings failed.");
            return false;
        }
        const float v = ScaleChannelRead(channel, float(RowMean(data, channel)));
        // Stored before the range check, so PortReads shows the odd value of a bad thermocouple
        // even though the caller gets 0. The limits 3 and 200 themselves still pass.
        PortRead(channel) = v;
        if (v < 3.0f || v > 200.0f) {
            msg = head + QStringLiteral("Temperature is out of range: ") + VB::SingleText(v);
            return false;
        }
        temp = v;
        return true;
    } catch (const std::exception& e) {
        msg = head + Description(e);
    }
    return false;
}

// The mean of count full-length reads. The first failed read ends the loop with temp at 0, so no
// partial mean gets out; a count of 0 or less succeeds with 0.
bool GetAvgTempRead(int16_t channel, int16_t count, float& temp, QString& msg) {
    temp = 0.0f;
    // In this mode nothing is read and temp is 0. msg has not been cleared yet, so the result
    // tells whether the caller passed it in empty.
    if (State().Ops.HcForPwrCycle && int(SysParam(kSp_PwrAccType)) == 2) return msg.isEmpty();
    double sum = 0.0;
    bool fast = false;
    for (int i = 0; i < count; ++i) {
        float t = 0.0f;
        if (!GetTempRead(channel, t, msg, fast)) return false;
        sum += t;
    }
    if (count > 0) temp = float(sum / count);
    return true;
}

// A type other than Ts or Tt falls through to channel 3, the one for Tr.
int16_t GetTcChannel(int16_t& tc) {
    if (tc == kTcTs) return 0;
    if (tc == kTcTt) return 4;
    return 3;
}

QString TcName(int16_t tc) {
    switch (tc) {
    case kTcTr: return QStringLiteral("Tr");
    case kTcTs: return QStringLiteral("Ts");
    case kTcTt: return QStringLiteral("Tt");
    default: return QString();
    }
}

// The detailed text of GetTempRead is dropped for one that names the thermocouple. The alarm
// sounds only for a failed read, not for an exception.
bool ReadTC(int32_t eTc, bool bBeep, float& retTemp, QString& retMsg) {
    retMsg.clear();
    retTemp = 0.0f;
    try {
        int16_t tc = int16_t(eTc);
        QString text;
        bool fast = false;
        if (!GetTempRead(GetTcChannel(tc), retTemp, text, fast)) {
            if (bBeep) modSounds::AlarmTone();
            retMsg = QStringLiteral("Error in ReadTC: ") + QStringLiteral("Selected ") + TcName(tc) +
                     QStringLiteral(" thermocouple is not operating.");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        retMsg = QStringLiteral("Error in ReadTC: ") + Description(e);
    }
    return false;
}

void ReadAllTcs(VBArray& results) {
    const QString src = QStringLiteral("modOps.ReadAllTcs");
    try {
        results = VBArray::Strings(1, 3);
        VBArray data;
        // One scan over channels 0 to 4 takes all three thermocouples together; the rows of
        // channels 1 and 2 are not used.
        if (!Scan(0, 4, 300, 0.0001f, 0, data)) {
            // A failed scan leaves no earlier temperature behind.
            for (int16_t tc = 1; tc <= 3; ++tc) PortRead(GetTcChannel(tc)) = 0.0f;
            throw VBError(kErr, src, QStringLiteral("Readings failed in ExecSeqReads from ReadAllTCs"));
        }
        for (int16_t tc = 1; tc <= 3; ++tc) {
            const int16_t ch = GetTcChannel(tc);
            const float t = ScaleChannelRead(ch, float(RowMean(data, ch)));
            // Both limits are exclusive here, so exactly 3.0 leaves the string empty. PortReads
            // gets the value either way.
            if (t > 3.0f && t < 200.0f) results.at<QString>(tc) = VB::Format(Variant(t), QStringLiteral("#.0"));
            PortRead(ch) = t;
        }
    } catch (const VBError& e) {
        // The error thrown above already carries this source and passes unchanged; errors from
        // deeper calls are raised again under it, so callers see a single source.
        if (e.Source() == src) throw;
        throw VBError(kErr, src, e.Description());
    } catch (const std::exception& e) {
        throw VBError(kErr, src, QString::fromLocal8Bit(e.what()));
    }
}

// In demo mode, and after a failed junction scan, vj and trTemp keep what the caller put in. If
// only Tr fails, vj is already valid, trTemp is -1 and failed is 1.
void GetCalRead(float& trTemp, float& vj, bool& readTr, int16_t& failed, QString& msg) {
    failed = 0;
    msg.clear();
    if (DemoMode()) return;
    VBArray data;
    // The junction voltage comes in on A/D channel 7, while the mean is taken from the row of the
    // selected sense channel, here 1.
    if (!Scan(7, 7, 300, 0.0001f, 1, data)) {
        failed = 1;
        msg = QStringLiteral("GetCalRead: Vj readings failed.");
        modUtils::LogTest(msg);
        return;
    }
    vj = float(RowMean(data, 1));
    if (readTr) {
        QString text;
        if (!GetAvgTempRead(3, 5, trTemp, text)) {
            failed = 1;
            trTemp = -1.0f;
            msg = QStringLiteral("Primary thermocouple Tr is not working: Check connections");
            modUtils::LogTest(msg);
        }
    }
}

void GetInitReads(float& tcInit, float& tjInit, int16_t& failed, QString& msg) {
    failed = 0;
    msg.clear();
    tcInit = 0.0f;
    tjInit = 0.0f;
    const int16_t ch = State().Setup.HeatActiveSenseCh;
    VBArray data;
    if (!Scan(7, 7, 100, 0.00001f, ch, data)) {
        failed = 1;
        msg = QStringLiteral("GetInitReads: Vj readings failed");
        modUtils::LogTest(msg);
        return;
    }
    float vj = float(RowMean(data, ch));
    // The note only improves: one read as a device sets Device for good, and NotADevice replaces
    // nothing but Unknown. A later bad read therefore cannot hide that a device was there, which
    // FailedDeviceCheck relies on.
    auto& seen = State().OpsPulse.PrePulseRead;
    if (ClassifySenseRead(vj) == SenseRead::Device) seen = OpsPulseState::PrePulse::Device;
    else if (seen == OpsPulseState::PrePulse::Unknown) seen = OpsPulseState::PrePulse::NotADevice;
    // A failed table lookup returns before the interlocks are checked, so its message is kept. The
    // linear way cannot fail: slope -500, offset 350 and 0.6 V give 50 degC.
    if (TabularCalibration()) {
        GetTabTemp(ch, vj, tjInit, true);
        if (State().Regs.TabLookupFailed) {
            QString v;
            modUtils::FixedDecStr(Variant(vj), 3, v);
            msg = QStringLiteral("Pre-pulse table lookup failure @ Vj=") + v + QStringLiteral("  ");
            failed = 1;
            return;
        }
    } else {
        tjInit = float(ChCal(ch, 1) * vj + ChCal(ch, 2));
    }
    bool readFirst = true, onePass = false;
    // CheckInterlocks writes its own text into msg; tjInit keeps the value just read.
    if (!CheckInterlocks(msg, readFirst, onePass)) failed = 1;
}

QString FailedDeviceCheck() {
    try {
        // A channel that never read as a device before the pulses (nothing
        // connected, or a device already open or shorted) has no device that
        // failed under them: the pulse's own failure stands.
        if (State().OpsPulse.PrePulseRead == OpsPulseState::PrePulse::NotADevice) return QString();
        const int16_t ch = State().Setup.HeatActiveSenseCh;
        VBArray data;
        // The channel is tested first, so no scan starts on an invalid one. The scan settings
        // equal those of GetInitReads, which keeps the reads before and after the pulse
        // comparable.
        if (ch < 1 || ch > 8 || !Scan(7, 7, 100, 0.00001f, ch, data)) return QString();
        const float vj = float(RowMean(data, ch));
        const QString reads = QStringLiteral("with the pulse off its sense channel reads ") +
                              VB::Format(Variant(double(vj)), QStringLiteral("0.00")) + QStringLiteral(" V");
        switch (ClassifySenseRead(vj)) {
        case SenseRead::Open:
            return QStringLiteral("The device failed open: ") + reads +
                   QStringLiteral(", the end of its range (no current flows through the device).");
        case SenseRead::Short:
            return QStringLiteral("The device failed short: ") + reads + QStringLiteral(" (its junction is shorted).");
        case SenseRead::Device: break;
        }
    } catch (...) {
    }
    return QString();
}

// Column i of the table holds the junction voltage at 5 * i degC, and entries of 0.05 V or less
// count as not filled. Values between two columns are interpolated linearly.
void GetTabTemp(int16_t channel, float& vj, float& tj, bool toTemp) {
    bool& failedFlag = State().Regs.TabLookupFailed;
    // Set first and cleared only where a result is stored, so each early return and each exception
    // reports a failure.
    failedFlag = true;
    try {
        const VBArray& t = State().Tables.TjCalTable;
        const int lo = t.LBound(2), hi = t.UBound(2);
        auto e = [&](int i) { return double(t.at<float>(channel, i)); };
        auto valid = [&](int i) { return e(i) > 0.05; };
        if (!toTemp) {
            const int b = int(std::floor(double(tj) / 5.0));
            // The interpolation needs column b + 1, so the last column cannot be a starting point
            // and a tj of exactly 5 * hi fails.
            if (b < lo || b > hi - 1) return;
            if (e(b) < 0.05 || e(b + 1) < 0.05) return;
            // For 52 degC b is 10 and the fraction 0.2 * 2 = 0.4; with 0.60 V and 0.59 V in
            // columns 10 and 11 this gives 0.596 V.
            vj = float(e(b) + (e(b + 1) - e(b)) * 0.2 * (double(tj) - 5.0 * b));
            failedFlag = false;
            return;
        }
        bool first = true, rising = false;
        for (int i = hi; i >= lo; --i) {
            if (!valid(i)) continue;
            if (first) {
                first = false;
                // The direction needs the entry below; at the lower bound there is none.
                if (i == lo) return;
                rising = e(i) > e(i - 1);
                // A voltage beyond the hottest filled entry is refused, not extrapolated.
                if (rising ? e(i) < vj : e(i) > vj) return;
            }
            // Coming down from the hot end, the first entry on the other side of vj closes the
            // bracket with the one above it. For 0.596 V that is column 10: (0.596 - 0.60) / -0.01
            // + 10 = 10.4, times 5 is 52 degC.
            if (rising ? e(i) < vj : e(i) > vj) {
                if (i + 1 > hi) return;
                const double d = e(i + 1) - e(i);
                // Two nearly equal entries would make the division blow up, so a flat piece of the
                // table counts as a failure.
                if (std::fabs(d) < 0.00001) return;
                tj = float(((double(vj) - e(i)) / d + i) * 5.0);
                failedFlag = false;
                return;
            }
        }
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error in GetTabTemp: ") + Description(e));
    }
}

void GetTabTempWRecal(int16_t channel, float& vj, float& tj, float recal, bool& toTemp) {
    int16_t& flags = State().Msg.TjSpanErrorFlags;
    // Cleared at each call, so the flags describe the latest conversion only; a loop over samples
    // does not collect them.
    flags = 0;
    bool& failedFlag = State().Regs.TabLookupFailed;
    try {
        const double slope = ChCal(channel, 1);
        if (slope == 0.0)
            throw VBError(kErr, QStringLiteral("modOps.GetTabTempWRecal"),
                          QStringLiteral("Channel ") + QString::number(channel) +
                              QStringLiteral(" has no calibration slope to convert the recalibration offset."));
        // The offset in degC becomes a shift in volts. With a slope of -500 and a recal of 2 the
        // shift is -0.004 V: 0.600 V is looked up as 0.596 V, and the way back subtracts the same
        // shift.
        const double dv = double(recal) / slope;
        if (toTemp) {
            float v = float(double(vj) + dv);
            GetTabTemp(channel, v, tj, true);
            if (failedFlag) {
                flags += 1;
                tj = 0.0f;
            }
        } else {
            GetTabTemp(channel, vj, tj, false);
            if (failedFlag) {
                flags += 2;
                vj = 0.0f;
            } else {
                vj = float(double(vj) - dv);
            }
        }
    } catch (const std::exception& e) {
        failedFlag = true;
        flags |= toTemp ? 1 : 2;
        if (toTemp) tj = 0.0f;
        else vj = 0.0f;
        modUtils::LogTest(QStringLiteral("Error in GetTabTempWRecal: ") + Description(e));
    }
}

} // namespace modOps
