/*
 * Turns captured junction voltages into temperatures, by the lookup table or by slope and offset
 * as the setup says, and names a junction voltage that sits at a rail. ComputeTjDat fills a
 * separate array, with the rise over the initial temperature, the absolute temperature or the fall
 * in millivolts depending on test and mode. ConvertVjToTj overwrites the capture itself with
 * absolute temperatures. Both filter before they convert, and both turn exceptions into a logged
 * message and a false result. A failed table lookup is passed on through the shared
 * TabLookupFailed flag.
 */
#include "server/io/ops/modOpsTj.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/numeric/modDigFilter.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOpsTemps.h"

namespace modOps {

namespace {

QString Describe(const std::exception& e) {
    if (const auto* vb = dynamic_cast<const VBError*>(&e)) return vb->Description();
    return QString::fromLocal8Bit(e.what());
}

// Stops the conversion with a description that the trap below prefixes.
[[noreturn]] void Fail(const QString& description) { throw VBError(5, QString(), description); }

// The slope of a channel's linear calibration, degC per V; a channel without
// one cannot turn a temperature into a voltage.
double CalSlope(int16_t ch) {
    const double slope = VB::CDbl(State().Setup.ChCalData.get(ch, 1));
    if (slope == 0.0) Fail(QStringLiteral("the calibration slope of channel %1 is 0").arg(ch));
    return slope;
}

double CalOffsetOf(int16_t ch) { return VB::CDbl(State().Setup.ChCalData.get(ch, 2)); }

// Every setting other than linear counts as tabular. A value that cannot be read or converted is
// not caught here but by the calling conversion.
bool IsTabular() { return VB::CInt(State().Setup.SetupVals.get(3)) != kJTCompLinear; }

// The first of rows 1..nReads of channel ch in a two-dimensional Single
// table (rows are count(1) floats apart), or nullptr when the table has
// another shape, so that the caller takes the checked element path.
float* SingleColumn(VBArray& a, int16_t ch, int32_t nReads) {
    if (a.dims() != 2 || a.elemType() != VarType::Single || nReads < 1) return nullptr;
    if (ch < a.LBound(1) || ch > a.UBound(1) || a.LBound(2) > 1 || a.UBound(2) < nReads) return nullptr;
    // The pointer goes straight into the array's storage, so the array must not be resized or
    // replaced while it is in use.
    return &a.at<float>(ch, 1);
}

}  // namespace

// The top depends on the compliance in force, so the voltage must be judged under the setting it
// was read with. With a top of 1.0 V, 0.96 V is open and 0.94 V is not; zero and negative voltages
// count as shorted.
JunctionRail RailOf(double volts) {
    constexpr double kShortRail = 0.01;     // V: no diode drop left
    constexpr double kOpenMargin = 0.05;    // V below the top the channel reads
    if (volts <= kShortRail) return JunctionRail::Shorted;
    if (volts >= double(SenseTopVolts()) - kOpenMargin) return JunctionRail::Open;
    return JunctionRail::None;
}

QString JunctionRailText(JunctionRail rail, double volts, const QString& when) {
    // No rail gives an empty text, so a caller can use the text itself as the test. The argument
    // when follows the word rail directly and has to bring its own leading space.
    if (rail == JunctionRail::None) return QString();
    return QStringLiteral("Junction voltage at the rail") + when + QStringLiteral(" (") +
           VB::Format(Variant(volts), QStringLiteral("0.000")) + QStringLiteral(" V): the device is ") +
           (rail == JunctionRail::Shorted ? QStringLiteral("shorted.") : QStringLiteral("open."));
}

// For the resistance test only, puts the samples of one channel into an array of 8 channels by n
// samples, so that later code can index by channel number. Other channels are not copied. The
// caller's array is replaced at the very end, so an error leaves it as it was; errMsg is written
// only on an error.
void RebuildVdataArray(const Variant& ch, VBArray& vData, QString& errMsg) {
    try {
        if (State().Core.CurTestType != kTestResist) return;
        if (vData.LBound(1) == 1 && vData.UBound(1) == 8) return;
        const int16_t c = VB::CInt(ch);
        const int n = vData.UBound(2);
        VBArray work(VarType::Single, 1, 8, 1, n);
        for (int i = 1; i <= n; ++i) work.set(c, i, Variant(vData.get(c, i).toSingle()));
        vData = std::move(work);
    } catch (const std::exception& e) {
        errMsg = QStringLiteral("Error in RebuildVdataArray: ") + Describe(e);
    }
}

// The result goes to row ch of tjData, elements 1 to nReads. vData may come back changed, since it
// can be given a new shape and be filtered in place.
bool ComputeTjDat(int16_t ch, float readPeriod, int32_t nReads, float& calOffset, float tInit, VBArray& vData,
                  VBArray& tjData, bool bDigFilter, QString& errMsg) {
    errMsg.clear();
    auto& s = State();
    try {
        if (nReads == 0) Fail(QStringLiteral("Zero reads specified."));
        if (tjData.UBound(2) < nReads) Fail(QStringLiteral("TData array is too small for number of reads."));
        const int32_t nDelay = modNumeric::GetMeasDelaySamples(readPeriod);
        QString rebuildMsg;
        RebuildVdataArray(Variant(ch), vData, rebuildMsg);
        if (!rebuildMsg.isEmpty()) Fail(rebuildMsg);
        if (bDigFilter) modNumeric::DigFilter(vData, ch, readPeriod, nReads);

        const bool deltaVj = s.NumericTj.PulseSenseDeltaVj;
        // The millivolt mode needs only the calibration line, so it goes past the table even when
        // the setup is tabular.
        if (IsTabular() && !deltaVj) {
            const int16_t type = s.Core.CurTestType;
            // These tests get the rise over tInit without the recalibration offset, and the first
            // failed lookup ends the conversion; the elements before it are already written. The
            // other two get absolute temperatures with the offset, and a failed sample becomes 0
            // while the loop goes on.
            if (type != kTestResist && type != kTestHeatingChar) {
                for (int32_t i = 1; i <= nReads; ++i) {
                    float v = vData.get(ch, i).toSingle();
                    float t = 0.0f;
                    GetTabTemp(ch, v, t, true);
                    if (s.Regs.TabLookupFailed) {
                        errMsg = QStringLiteral("Post-pulse table lookup failure @ Vj=") +
                                 VB::Format(Variant(v), QStringLiteral("0.000")) + QStringLiteral("  ");
                        return false;
                    }
                    tjData.set(ch, i, Variant(float(double(t) - double(tInit))));
                }
            } else {
                bool toTemp = true;
                for (int32_t i = 1; i <= nReads; ++i) {
                    float v = vData.get(ch, i).toSingle();
                    float t = 0.0f;
                    GetTabTempWRecal(ch, v, t, calOffset, toTemp);
                    tjData.set(ch, i, Variant(t));
                }
            }
            // The result is still true here, so a caller has to look at the flag as well. It is
            // set when a capture long enough to reach the measurement delay ends at 0 or below.
            if (double(tjData.get(ch, nReads).toSingle()) < 0.001 && nReads + 1 >= nDelay)
                s.Regs.TabLookupFailed = true;
            return true;
        }

        if (deltaVj) {
            // The junction voltage at tInit; the table holds the fall from it in mV.
            const double vInit = (double(tInit) - CalOffsetOf(ch)) / CalSlope(ch);
            for (int32_t i = 1; i <= nReads; ++i)
                tjData.set(ch, i, Variant(float((double(vData.get(ch, i).toSingle()) - vInit) * -1000.0)));
        } else {
            const double slope = VB::CDbl(s.Setup.ChCalData.get(ch, 1));
            // All constant terms are joined once before the loop. Slope -500, offset 350, no
            // recalibration and tInit 50 give t0 = 300, so 0.55 V becomes a rise of 25 degC.
            const float t0 = float(CalOffsetOf(ch) + double(calOffset) - double(tInit));
            for (int32_t i = 1; i <= nReads; ++i)
                tjData.set(ch, i, Variant(float(double(vData.get(ch, i).toSingle()) * slope + double(t0))));
        }
        return true;
    } catch (const std::exception& e) {
        errMsg = QStringLiteral("Error in ComputeTjDat: ") + Describe(e);
        modUtils::LogTest(errMsg);
        return false;
    }
}

bool ConvertVjToTj(VBArray& data, float readPeriod, int32_t& nReads, QString& errMsg) {
    errMsg.clear();
    auto& s = State();
    try {
        const int16_t ch = s.Setup.HeatActiveSenseCh;
        // The period arrives in seconds and is handed to the filter in microseconds. The filter
        // runs before the column pointer is taken, so the pointer refers to the array as the
        // filter left it.
        modNumeric::DigFilter(data, ch, float(double(readPeriod) * 1000000.0), nReads);
        const float recal = s.NumericTj.HcRecalOffset;
        // A capture of junction volts (Single, 1..nReads on the channel) is
        // converted in place through its storage: a one-pass capture holds
        // tens of millions of samples, too many to pass through a Variant each.
        float* col = SingleColumn(data, ch, nReads);
        // Samples of one channel lie a full set of channels apart: in an array of 8 channels,
        // sample i (from 0) is at col[i * 8].
        const size_t stride = col ? size_t(data.count(1)) : 0;
        if (col && IsTabular()) {
            bool toTemp = true;
            for (int32_t i = 0; i < nReads; ++i) {
                float& cell = col[size_t(i) * stride];
                float v = cell;
                float t = 0.0f;
                // A sample outside the table is overwritten with 0 and the loop goes on, so the
                // function still returns true.
                GetTabTempWRecal(ch, v, t, recal, toTemp);
                cell = t;
            }
        } else if (col) {
            const double slope = VB::CDbl(s.Setup.ChCalData.get(ch, 1));
            // No initial temperature is subtracted here, so the result is absolute: slope -500,
            // offset 350 and recal 2 turn 0.6 V into 52 degC.
            const float t0 = float(CalOffsetOf(ch) + double(recal));
            for (int32_t i = 0; i < nReads; ++i) {
                float& cell = col[size_t(i) * stride];
                cell = float(double(cell) * slope + double(t0));
            }
        } else if (IsTabular()) {
            // The same arithmetic as above through checked element access, for arrays of another
            // type or shape. A change to one path has to be made in the other too, or the result
            // would depend on the array type.
            bool toTemp = true;
            for (int32_t i = 1; i <= nReads; ++i) {
                float v = data.get(ch, i).toSingle();
                float t = 0.0f;
                GetTabTempWRecal(ch, v, t, recal, toTemp);
                data.set(ch, i, Variant(t));
            }
        } else {
            const double slope = VB::CDbl(s.Setup.ChCalData.get(ch, 1));
            const float t0 = float(CalOffsetOf(ch) + double(recal));
            for (int32_t i = 1; i <= nReads; ++i)
                data.set(ch, i, Variant(float(double(data.get(ch, i).toSingle()) * slope + double(t0))));
        }
        return true;
    } catch (const std::exception& e) {
        errMsg = QStringLiteral("Error in ConvertVjToTj: ") + Describe(e);
        modUtils::LogTest(errMsg);
        return false;
    }
}

}  // namespace modOps
