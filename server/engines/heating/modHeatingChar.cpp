/*
 * Takes heating and cooling captures from the measurement hardware, shapes them into time and
 * impedance curves and turns the stored curves into a thermal model. Both collectors settle the
 * radiant power and set the terminal mode before the read sequence; one converts the samples to
 * temperatures, the other hands them back raw. The unpowered equilibrium check leaves a zero
 * offset in the server state, which GetZAdjust returns negated. AnalyzeTData takes up to four
 * stored curves through the clsMETS stages in a fixed order, writes the RC model file and packs
 * the result curves. Most routines report failure by a return value and a message, but
 * SaveRcModelFile throws and relies on its caller to catch.
 */
#include "server/engines/heating/modHeatingChar.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "server/analysis/clsMETS.h"
#include "server/analysis/modModel.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"
#include "server/engines/heating/clsTData.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsTj.h"
#include "server/io/radiometer/frmSpectrILightILT950.h"

#include <algorithm>
#include <cmath>

namespace modHeatingChar {

namespace {

using DArray = Aux_Math::DArray;

QString Describe(const std::exception& e) {
    // A VBError carries its text in Description, so that is preferred to what().
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromLocal8Bit(e.what());
}

int16_t ActiveChannel() { return State().Setup.HeatActiveSenseCh; }

bool StageOn() { return State().Regs.PowerStageOn != 0; }

// The LED radiant-power step of both collections: for an LED-compensated
// device with the power stage on, the radiant power (W) and the device power
// net of it; otherwise no radiant power and power unchanged.
void RadiantPowerStep(float& power) {
    auto& s = State();
    if (VB::CInt(s.Setup.SetupVals.get(1)) == 12 && StageOn()) {
        int16_t absolute = 1;
        QString msg;
        // The reading is divided by 1000 to give watts. It is stored before CalcDevicePower runs,
        // so that the state already holds the new radiant power when the device power is worked
        // out.
        s.Ops.LedRadiantPower = RadiometerForm().RadiantPower(absolute, msg) / 1000.0;
        modOps::CalcDevicePower(power);
    } else {
        // Zeroed so that a value from an earlier LED collection does not stay in the state.
        s.Ops.LedRadiantPower = 0.0;
    }
}

void TermModeLine(bool on) {
    // The line is switched with VB's Boolean values, -1 for True and 0 for False.
    int16_t force = on ? -1 : 0;
    modOps::SetTermModeLine(force);
}

ExecSeqSetupInfo ReadSequence(const TCollectParams& p, bool extTrig, bool preOn, bool postOn) {
    ExecSeqSetupInfo info;
    info.Gain = 0;
    // Start and end are the same, so the sequence covers a single channel; the sense channel goes
    // to ExecSeqReads as an argument of its own.
    info.startCh = 7;
    info.EndCh = 7;
    info.nSamples = p.numReads;
    info.readPeriod = p.readPeriod;
    info.bExtTrig = extTrig;
    info.bPreReadPwrON = preOn;
    info.bPostReadPwrON = postOn;
    return info;
}

// The result is zero-based, which the analysis counts on when it reads the first point as y(0).
DArray ToDArray(const std::vector<double>& v) { return DArray(0, v); }
// The end pointer is one past the element at the upper bound, so the whole range is copied
// whatever its lower bound. An unsized array has no bounds to ask for and gives an empty vector.
std::vector<double> FromDArray(const DArray& a) { return a.IsSized() ? std::vector<double>(a.At(a.LBound()), a.At(a.UBound()) + 1) : std::vector<double>(); }
Variant ToVariant(const DArray& a) {
    // Bounds 0 to -1 make an array without elements, so a reader of the result still finds a
    // Double array.
    if (!a.IsSized()) return Variant(VBArray::Doubles(0, -1));
    return Variant(VBArray::From(VarType::Double, a.LBound(), FromDArray(a)));
}

} // namespace

bool CollectTData(TCollectParams& params, VBArray& table, float& tj, float& vj, float& power, QString& errmsg) {
    errmsg.clear();
    try {
        RadiantPowerStep(power);
        if (params.bServoToggle) TermModeLine(true);
        const bool on = StageOn();
        // Trigger and pre-read power follow the power stage, and power is resumed only if the
        // stage was on to begin with. An unpowered reading therefore never switches power on
        // through these flags.
        ExecSeqSetupInfo info = ReadSequence(params, on, on, on && params.bResumePwr);
        VBArray samples;
        QString seqMsg;
        const int16_t ch = ActiveChannel();
        const bool ok = modMCcalls::ExecSeqReads(info, samples, ch, seqMsg);
        // Switched back before ok is tested, so a sequence that returns false does not leave the
        // line on.
        if (params.bServoToggle) TermModeLine(false);
        if (!ok) {
            errmsg = QStringLiteral("CollectTData: Vj readings failed. ");
            modUtils::LogTest(errmsg);
            return false;
        }
        float& recal = State().NumericTj.HcRecalOffset;
        // The sample period is passed in microseconds, so 0.00001 s goes in as 10. The samples
        // become temperatures less tjInit in table, which the extrapolation below needs.
        if (!modOps::ComputeTjDat(ch, float(double(params.readPeriod) * 1e6), params.numReads, recal, params.tjInit,
                                  samples, table, params.bUseDigFilter, errmsg))
            return false;
        const int32_t n = modNumeric::GetMeasDelaySamples(float(double(params.readPeriod) * 1e6));
        // Has to come before CalcTj, which is given only a sample index and so depends on the
        // extrapolation prepared here. Index 0 is the start of the sequence, ahead of the first
        // sample.
        modNumeric::ExtrapolateMeasDelay(table, ch, n, false);
        tj = modNumeric::CalcTj(0);
        vj = modNumeric::CalcVj(Variant(ch), tj, params.Recal);
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in CollectTData: ") + Describe(e);
        modUtils::LogTest(errmsg);
        return false;
    }
}

// Unlike CollectTData, this asks for the trigger and for power before the read without looking at
// the power stage, and leaves the samples unconverted. Delay correction and scaling are left to
// later steps such as BlendMeasDelay and MakeZCurve.
bool CollectVjDat(TCollectParams& params, VBArray& samples, float& power, QString& errmsg) {
    errmsg.clear();
    try {
        RadiantPowerStep(power);
        if (params.bServoToggle) TermModeLine(true);
        ExecSeqSetupInfo info = ReadSequence(params, true, true, params.bResumePwr);
        QString seqMsg;
        const bool ok = modMCcalls::ExecSeqReads(info, samples, ActiveChannel(), seqMsg);
        if (params.bServoToggle) TermModeLine(false);
        if (!ok) {
            errmsg = QStringLiteral("CollectVjDat: Vj readings failed. ") + seqMsg;
            modUtils::LogTest(errmsg);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in CollectVjDat: ") + Describe(e);
        modUtils::LogTest(errmsg);
        return false;
    }
}

void BlendMeasDelay(VBArray& table, const Variant& period) {
    const int16_t ch = ActiveChannel();
    const int32_t n = modNumeric::GetMeasDelaySamples(VB::CSng(period));
    modNumeric::ExtrapolateMeasDelay(table, ch, n, false);
    const int ub = table.UBound(2);
    // The first dimension varies fastest in memory, so successive samples of one channel lie
    // count(1) floats apart. The pointer starts at the lowest sample index, and row() steps from
    // there.
    float* col = &table.at<float>(ch, table.LBound(2));
    const int lb = table.LBound(2);
    auto row = [&](int k) -> float& {
        // Pointer arithmetic has no bounds check of its own, so a delay longer than the table must
        // be stopped here.
        if (k < lb || k > ub) throw VBError::SubscriptOutOfRange(QStringLiteral("BlendMeasDelay"));
        return col[size_t(k - lb) * size_t(table.count(1))];
    };
    for (int32_t k = 1; k <= n - 1; ++k) row(k) = modNumeric::CalcTj(k);
    // Fades from the extrapolation to the measurement over six samples, so the curve has no step
    // where the two meet. The measured share rises from 1/7 to 6/7: with 50 measured and 43
    // extrapolated, the first of the six becomes 50/7 + 43 * 6/7 = 44.
    for (int e = 0; e <= 5; ++e) {
        const int32_t k = n + e;
        // A short table ends the blend early and is no error, unlike in the loop above.
        if (k > ub) break;
        row(k) = float(double(e + 1) / 7.0 * double(row(k)) + double(6 - e) / 7.0 * double(modNumeric::CalcTj(k)));
    }
}

// Keeps the readings newest first, with index 1 the latest, and judges the slope of a straight
// line through them. The history and count live in the server state, so a new cooling has to begin
// with bReset; the reset leaves ZeroOffset as it was.
bool UnpoweredEquiNew(float value, bool bReset) {
    auto& h = State().Heating;
    try {
        if (bReset) {
            h.EquiHistory.fill(0.0f);
            for (int k = 1; k <= 16; ++k) h.EquiAbscissa[size_t(k)] = float(k);
            h.EquiCount = 0;
            return false;
        }
        const float threshold = float(8.0 * VB::CDbl(State().Sys.SysParams.get(1)));
        h.EquiCount = h.EquiCount + 1;
        // Runs downward so that each entry is copied before it is overwritten. Once the count has
        // been held at 12, every call raises it to 13 and so still moves entries 2 to 13.
        for (int32_t k = std::min<int32_t>(h.EquiCount, 16); k >= 2; --k)
            h.EquiHistory[size_t(k)] = h.EquiHistory[size_t(k - 1)];
        h.EquiHistory[1] = value;
        // Six readings are needed, both for the fit and for the fallback, which compares entry 6
        // with entry 1.
        if (h.EquiCount < 6) return false;
        if (h.EquiCount > 12) h.EquiCount = 12;
        const std::vector<float> x(h.EquiAbscissa.begin(), h.EquiAbscissa.end());
        const std::vector<float> y(h.EquiHistory.begin(), h.EquiHistory.end());
        QString err;
        modNumeric::PolynomialFit(x, y, 1, 6, 1, err);
        if (!err.isEmpty()) {
            // Without a fit, the newest reading and the one five before it must agree within 20 %
            // of the newest. With 0.50 now and 0.58 then the change is 0.16 and passes; with 0.62
            // it is 0.24 and does not. A newest value of 0 is refused, as it would be the divisor.
            if (h.EquiHistory[1] != 0.0f && std::fabs((h.EquiHistory[6] - h.EquiHistory[1]) / h.EquiHistory[1]) < 0.2f) {
                h.ZeroOffset = h.EquiHistory[1];
                return true;
            }
            return false;
        }
        float v = 0.0f, slope = 0.0f;
        // The newest reading sits at abscissa 1 and older ones at higher values, so 0 is one
        // reading ahead of the newest. The line's value there becomes the zero offset.
        modNumeric::CalcPolyVal(0.0f, v, slope, err, false);
        if (!err.isEmpty()) return false;
        if (std::fabs(slope) < threshold) {
            h.ZeroOffset = v;
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error In UnpoweredEquiNew: ") + Describe(e));
        return false;
    }
}

// Returns the offset of the last equilibrium found with its sign turned, so adding it to a value
// takes the offset away.
float GetZAdjust() { return -State().Heating.ZeroOffset; }

// The first time is dt and not 0, which keeps the axis usable for FrameTZDecades, where times of 0
// are refused. Upper 2 with dt 0.5 gives 0.5, 1.0 and 1.5; upper -1 gives an empty axis.
std::vector<double> MakeTimeAxis(int32_t upper, float dt) {
    std::vector<double> t(size_t(std::max<int32_t>(upper + 1, 0)));
    double v = 0.0;
    for (double& x : t) {
        v += double(dt);
        x = v;
    }
    return t;
}

std::vector<double> MakeZCurve(int32_t count, const VBArray& samples, float power, float offset) {
    try {
        // With no power the divisor becomes 1, so the curve holds plain differences from offset
        // instead of impedances.
        if (power == 0.0f) power = 1.0f;
        const int16_t ch = ActiveChannel();
        if (count <= 0) return {};
        // Bounds of the whole range checked once, then the column is read in place.
        (void)samples.offset(ch, 1);
        (void)samples.offset(ch, count);
        const float* base = &samples.at<float>(ch, 1);
        const size_t stride = size_t(samples.count(1));
        std::vector<double> z(static_cast<size_t>(count));
        // Difference and quotient are taken in single precision and widened only afterwards. An
        // index outside the samples has already thrown above, which makes the result an empty
        // vector.
        for (int32_t i = 0; i < count; ++i) z[size_t(i)] = double((base[size_t(i) * stride] - offset) / power);
        return z;
    } catch (const std::exception&) {
        return {};
    }
}

QString SetHcFileName(const QString& name) {
    State().Heating.HcFileName = name;
    return name;
}

bool FrameTZDecades(std::vector<double>& t, std::vector<double>& z, const Variant& nPtsPerDecade) {
    QString why;
    return FrameTZDecades(t, z, nPtsPerDecade, why);
}

// The curve is framed in copies and written back only on success, so after a refusal t and z are
// as the caller passed them.
bool FrameTZDecades(std::vector<double>& t, std::vector<double>& z, const Variant& nPtsPerDecade, QString& why) {
    why.clear();
    try {
        if (t.empty()) {
            why = QStringLiteral("the curve holds no points");
            return false;
        }
        if (t.size() != z.size()) {
            why = QStringLiteral("the curve has ") + QString::number(t.size()) + QStringLiteral(" times and ") +
                  QString::number(z.size()) + QStringLiteral(" values");
            return false;
        }
        // Decades are logarithmic, so each time must be above 0. Written as a negated comparison,
        // the test also catches NaN.
        if (std::any_of(t.begin(), t.end(), [](double x) { return !(x > 0.0); })) {
            why = QStringLiteral("the curve holds a time of 0 s or less");
            return false;
        }
        const int16_t n = VB::CInt(nPtsPerDecade);
        DArray dt = ToDArray(t), dz = ToDArray(z);
        if (!clsMETS::FrameTZDecades(dt, dz, n)) {
            // The one way left: the points the frame adds beyond the curve's
            // rise (or before it) lie outside the curve.
            why = QStringLiteral("the curve's rise lies within ") + QString::number(n) +
                  QStringLiteral(" points of its ends");
            return false;
        }
        t = FromDArray(dt);
        z = FromDArray(dz);
        return true;
    } catch (const std::exception& e) {
        why = Describe(e);
        return false;
    }
}

// The power-cycling name wins even if the characterization also follows a resistance test; the
// setup's data file name is used when neither applies.
QString RcModelBasePath() {
    auto& s = State();
    QString name;
    if (s.Ops.HcForPwrCycle) name = s.Heating.HcFileName;
    else if (s.Heating.HcAfterRtActive) name = s.Resist.HcFileBase;
    else name = s.Setup.DataFileName;
    return s.Core.DataRoot + s.Core.DataDirs.at<QString>(kDirHeating) + s.Setup.CurSetupName + QStringLiteral("\\") + name;
}

void SaveRcModelFile(clsMETS& mets) {
    try {
        DArray R, C;
        mets.GetRCFoster(R, C);
        const int n = R.Count();
        // The Foster stage count sizes both tables and also bounds the reading of the Cauer values
        // below.
        if (n > 500) throw VBError::SubscriptOutOfRange();
        modModel::StageTable foster, cauer;
        foster.Resize(n);
        cauer.Resize(n);
        for (int i = 1; i <= n; ++i) {
            foster.row1[size_t(i - 1)] = R(R.LBound() + i - 1);
            foster.row2[size_t(i - 1)] = C(C.LBound() + i - 1);
        }
        mets.GetRCCauer(R, C);
        for (int i = 1; i <= n; ++i) {
            cauer.row1[size_t(i - 1)] = R(R.LBound() + i - 1);
            cauer.row2[size_t(i - 1)] = C(C.LBound() + i - 1);
        }
        const QString rel = RcModelBasePath();
        // The path below the data root is checked before anything is opened, because setup and
        // file names go into it. A path that would leave the root raises error 75.
        if (!modFiles::StaysInside(rel.mid(State().Core.DataRoot.size())))
            throw VBError(75, QString(), QStringLiteral("Path/File access error"));
        modModel::WriteCauerFosterRCModelFile(cauer, foster, n, modFiles::OpenPath(rel), false, false);
    } catch (VBError& e) {
        // A VBError is rethrown as the same object with this routine added; other exceptions
        // become VB error 5.
        e.Chain(QStringLiteral("in SaveRcModelFile"));
        throw;
    } catch (const std::exception& e) {
        throw VBError(5, QStringLiteral("modHeatingChar in SaveRcModelFile"), Describe(e));
    }
}

// Where nothing can be judged the answer is True: no final cooling, unequal lengths, fewer than
// three points in the curve or its window, or no spread in time. The cooling counts as unsettled
// only when a fitted fall exceeds the allowance.
bool FinalCoolingSettled(const clsTData& store, double criterion, double& fall, double& allowed) {
    fall = 0.0;
    allowed = 0.0;
    const std::vector<double>* t = store.TDataT(3);
    const std::vector<double>* z = store.TDataZ(3);
    if (!t || !z || t->size() != z->size() || t->size() < 3) return true;
    double top = z->front();
    for (int s : {1, 2}) {
        const std::vector<double>* zs = store.TDataZ(s);
        if (zs && !zs->empty()) {
            top = zs->front();
            break;
        }
    }
    // With a criterion of 0.005 and 20 K/W at the start of the cooling, a fall of 0.1 K/W is
    // allowed.
    allowed = criterion * std::fabs(top);
    // The least-squares line through the points of the window.
    const double tEnd = t->back();
    // Walks back from the end, which needs ascending times. A curve ending at 300 s is judged on
    // its points from 210 s on.
    size_t first = t->size() - 1;
    while (first > 0 && (*t)[first - 1] >= tEnd - kSettleWindow) --first;
    const size_t n = t->size() - first;
    if (n < 3) return true;
    double st = 0.0, sz = 0.0;
    for (size_t i = first; i < t->size(); ++i) {
        st += (*t)[i];
        sz += (*z)[i];
    }
    const double mt = st / double(n), mz = sz / double(n);
    double stt = 0.0, stz = 0.0;
    for (size_t i = first; i < t->size(); ++i) {
        stt += ((*t)[i] - mt) * ((*t)[i] - mt);
        stz += ((*t)[i] - mt) * ((*z)[i] - mz);
    }
    if (!(stt > 0.0)) return true;
    // The slope times the time actually covered, with the sign turned so that a fall is positive.
    // A slope of -0.001 K/W per second over 90 s gives 0.09; a rising curve gives a negative value
    // and counts as settled.
    fall = -(stz / stt) * (tEnd - (*t)[first]);
    return !(fall > allowed);
}

QString UnsettledCoolingText(double fall, double allowed) {
    return QStringLiteral("its last ") + QString::number(int(kSettleWindow)) + QStringLiteral(" s still fell by ") +
           VB::Format(Variant(fall), QStringLiteral("0.000")) + QStringLiteral("°C/W, more than the ") +
           VB::Format(Variant(allowed), QStringLiteral("0.000")) +
           QStringLiteral("°C/W the equilibrium criterion allows");
}

// Each clsMETS stage works on what the one before left in mets, so the order must stay and the
// first failure ends the run. grData is emptied at the start and filled in steps, so a False
// result can still come with some curves in it.
bool AnalyzeTData(Variant& grData, clsMETS& mets, const clsTData& store, QString& errmsg, const Variant& thermR) {
    errmsg.clear();
    grData = Variant();
    try {
        bool anyT = false;
        for (int s = 0; s < clsTData::kNumSets; ++s) anyT = anyT || store.TDataT(s) != nullptr;
        if (!anyT) {
            errmsg = QStringLiteral("All 4 data files are missing.");
            return false;
        }
        DArray t[4], y[4];
        bool present[4] = {};
        // A set counts only if it has both times and values; otherwise its arrays stay unsized and
        // present stays false.
        for (int s = 0; s < 4; ++s) {
            const std::vector<double>* ts = store.TDataT(s);
            const std::vector<double>* zs = store.TDataZ(s);
            if (ts && zs && !ts->empty() && !zs->empty()) {
                t[s] = ToDArray(*ts);
                y[s] = ToDArray(*zs);
                present[s] = true;
            }
        }
        if (!mets.HeuristicFilter(t[0], y[0], t[1], y[1], t[2], y[2], t[3], y[3], true, errmsg)) return false;
        double r = 1.0;
        // A resistance given by the caller comes first, then the last value of set 0, then the
        // first value of set 1. Without these it stays 1.
        if (!thermR.isEmpty()) r = VB::CDbl(thermR);
        else if (present[0]) r = y[0](y[0].UBound());
        else if (present[1]) r = y[1](0);
        mets.let_ThermResist(double(float(r)));
        if (!mets.DecAdd(2, true, errmsg)) return false;
        const int16_t perDecade = mets.ExpsPerDecade();
        if (!mets.FrameTZData(perDecade)) {
            errmsg = QStringLiteral("Error in AnalyzeTData: ") + QStringLiteral("the curve could not be framed to its decades");
            return false;
        }
        if (!mets.LowPassFilter(errmsg)) return false;
        if (!mets.METS(true, false, errmsg)) return false;
        if (!mets.DiscreteModel(errmsg)) return false;
        mets.let_RemoveBelowFract(1e-6);
        if (!mets.Foster(true, errmsg)) return false;
        if (!mets.FosterToCauer(errmsg)) return false;
        if (!mets.StructureFunction(errmsg)) return false;
        // Throws on failure, which the catch below turns into a False result. The curves are not
        // packed yet at this point, so grData is then still Empty.
        SaveRcModelFile(mets);

        VBArray out(VarType::Variant, 0, kANumDataTypes - 1, 0, 1);
        auto put = [&](int row, const DArray& a, const DArray& b) {
            out.at<Variant>(row, 0) = ToVariant(a);
            out.at<Variant>(row, 1) = ToVariant(b);
        };
        DArray a, b;
        mets.GetTZData(a, b);
        // Kept as a copy because a and b are reused for the following curves. The model curve is
        // computed on these same times, so it can be compared point by point with the measured
        // one.
        const DArray mergedT = a;
        put(kADataHeuristicF, a, b);
        mets.GetTZFilteredData(a, b);
        put(kADataLowPassF, a, b);
        mets.GetTZMetsData(a, b);
        put(kADataMETS, a, b);
        mets.GetRoKStruct(a, b);
        put(kADataStructFcn, a, b);
        mets.GetRoCStruct(a, b);
        put(kADataCumStructFcn, a, b);
        // Assigned before the model curves are computed, so a failure there still leaves the first
        // five rows with the caller.
        grData = Variant(out);

        DArray R, C, tau, zF, Z;
        mets.GetRCFoster(R, C);
        if (!mets.RCtoTZ(R, C, tau, zF, errmsg)) return false;
        if (!mets.CalcZCurve(false, tau, zF, mergedT, Z, errmsg)) return false;
        put(kADataModel, mergedT, Z);
        grData = Variant(out);
        VBArray grid;
        modNumeric::MakeLogSpacedArray(grid, 1e-6, 1e6, double(perDecade));
        const DArray g(grid.LBound(), grid.vec<double>());
        QString ignored;
        DArray H;
        // The heating curve of the model is optional: if it fails, its row stays unfilled, the
        // message is dropped and the analysis still succeeds.
        if (mets.CalcZCurve(true, tau, zF, g, H, ignored)) put(kADataHtgModel, g, H);
        grData = Variant(out);
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in AnalyzeTData: ") + Describe(e);
        return false;
    }
}

}  // namespace modHeatingChar
