/*
 * Turns measured heating curves into compact thermal RC models and computes how a given model
 * behaves under a step, square waves, an arbitrary wave or power cycling. The fit path cleans and
 * scales the curve, fits Foster stages, converts them to a Cauer ladder and writes the files; the
 * request path reads a client's model, lays a time grid and computes one answer from it. Both
 * share one engine state: run mode, point range, stage count and total resistance are set by
 * earlier steps and read by later ones, so the graph packets show what was computed last.
 */
#include "server/analysis/modModel.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "server/analysis/Aux_Math.h"
#include "server/analysis/FosterRcOpt.h"
#include "server/io/numeric/modNumText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace modModel {

namespace {

// The one engine state of the process. As a local static it is built on first use, so it exists
// whichever caller comes first.
EngineState& EngineStorage() {
    static EngineState s;
    return s;
}

// Fit compares a trial's message with this text to tell an abort from a fit that did not converge,
// so the places that report an abort of the fit must use this constant.
const QString kUserAbort = QStringLiteral("User abort!");
const QString kSimAborted = QStringLiteral("User aborted simulation.");
const QString kDegC = QStringLiteral("\u00B0C");

void Log(const QString& msg) {
    if (Engine().services.LogTest) Engine().services.LogTest(msg);
}

// --- Text helpers of the number columns ------------------------------------

QString AlignNumText(const QString& text, int width) { return modNumeric::AlignNumText(text, int16_t(width)); }

// Four significant digits (zeroDecimals for a zero value), aligned to width.
QString FormatSigFig(double value, int zeroDecimals, int width) {
    int16_t zd = int16_t(zeroDecimals), w = int16_t(width);
    return modNumeric::FormatSigFig(Variant(value), zd, w);
}

QString JoinFields(const QStringList& fields) { return fields.join(QLatin1Char('|')); }

// Name of the spreadsheet twin: "a.txt" gives "a.xls", while another extension is kept, "a.dat"
// giving "a.dat.xls". A blank name gives an empty one, which LineWriter takes as "no twin".
QString XlsName(const QString& name) {
    if (name.trimmed().isEmpty()) return QString();
    QString base = name;
    if (base.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) base.chop(4);
    return base + QStringLiteral(".xls");
}

void KillIfExists(const QString& path) {
    if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
}

// A client-given name stays inside its folder: relative, no drive, no "..".
bool StaysInside(const QString& rel) {
    // An empty name passes here, so callers that need a real file check for that themselves.
    // Backslashes count as separators, and ".." is refused wherever it stands, even in "a/../b",
    // which would end up inside again.
    if (rel.isEmpty()) return true;
    QString s = rel;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (s.startsWith(QLatin1Char('/')) || (s.size() > 1 && s[1] == QLatin1Char(':'))) return false;
    for (const QString& part : s.split(QLatin1Char('/')))
        if (part == QStringLiteral("..")) return false;
    return true;
}

QString Cells(const QString& line, QStringList& out) {
    out = line.split(QLatin1Char('|'));
    for (QString& c : out) c = c.trimmed();
    return QString();
}

// Writes lines to a text file and, while the spreadsheet output is on, the
// same lines cut at "|" to its twin.
class LineWriter {
public:
    // The text file is opened once with the given mode, but the twin is only ever appended to,
    // line by line. A caller that starts a new file must therefore delete an old twin first, or
    // the new rows would follow the old ones.
    LineWriter(const QString& path, VB::OpenMode mode, const QString& twin)
        : file_(path, mode), twin_(twin) {}
    void Line(const QString& line) {
        file_.PrintLine(line);
        const Services& sv = Engine().services;
        if (sv.OutputXLSdata && !twin_.isEmpty()) {
            QStringList cells;
            Cells(line, cells);
            QString err;
            const bool ok = sv.AppendTabbedLine ? sv.AppendTabbedLine(twin_, cells, err) : AppendLocal(cells, err);
            // A twin that cannot be written ends the whole output with an error, so the two files
            // do not drift apart unnoticed.
            if (!ok) throw VBError(75, QString(), err.isEmpty() ? QStringLiteral("Path/File access error") : err);
        }
    }
    void Close() { file_.Close(); }

private:
    bool AppendLocal(const QStringList& cells, QString& err) {
        QFile f(twin_);
        if (!f.open(QIODevice::Append)) {
            err = QStringLiteral("Path/File access error");
            return false;
        }
        // Written in code page 1252, in which the degree sign of the headings is a single byte,
        // with the cells separated by tabs so that a spreadsheet splits them into columns.
        f.write(VB::ToCp1252(cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n")));
        return true;
    }
    VB::TextFile file_;
    QString twin_;
};

// Two significant digits, halves to even, as the grid builder rounds.
std::vector<double> MakeLogSpacedArray(double start, double stop, double perDecade) {
    // The count per decade includes both ends of the decade, so 15 means 14 steps and q =
    // 10^(1/14), about 1.179. The small addition to the quotient keeps a whole number of steps
    // from being cut by one when the logarithms come out just below it.
    const double q = std::pow(10.0, 1.0 / (perDecade - 1.0));
    const int m = int(std::floor(std::log(stop / start) / std::log(q) + 1e-9));
    std::vector<double> v(size_t(m) + 1);
    v[0] = start;
    for (int i = 1; i <= m; ++i) v[size_t(i)] = v[size_t(i) - 1] * q;
    for (double& x : v) {
        // f is the decade of x and p its power of ten, so x / p * 10 has two digits before the
        // point and rounding it keeps two significant digits. On the model grid the second point
        // is 1.179e-6, which becomes 1.2e-6.
        const double f = std::floor(std::log(x) / 2.3025851);
        const double p = std::pow(10.0, f);
        x = VB::RoundHalfEven(x / p * 10.0) / 10.0 * p;
        // Remove the representation noise of the scaling so decades are exact.
        x = QByteArray::number(x, 'g', 15).toDouble();
    }
    return v;
}

// Whether a text begins with a number as the leading-number rule reads it
// (blanks, then a sign, then a digit, a point and a digit, or &H / &O): a
// text without one reads as 0.
bool StartsWithNumber(const QString& text) {
    // "-.5" and "&H1F" pass; "abc" and a lone "." do not. The test exists because VB::Val gives 0
    // both for "0" and for a text without a number, and the power-cycling request must tell them
    // apart.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\s*(\\d|\\.\\d|&[HhOo])"));
    return number.match(text).hasMatch();
}

// A negative time constant turns a decay into a growing exponential. Once that leaves the range of
// a double it is reported as an overflow here, instead of an infinite value spreading through the
// sums.
double CheckedExp(double x) {
    const double e = std::exp(x);
    if (!std::isfinite(e)) throw VBError::Overflow();
    return e;
}

// The peak of the periodic steady state of a first-order stage per unit of
// its full rise, on for on / tau and off for off / tau: (1 - a) / (1 - a b),
// a = exp(-on / tau), b = exp(-off / tau), formed from expm1 so that a stage
// far slower than the cycle (both terms below a rounding step of 1) gives its
// limit on / (on + off) instead of 0 / 0.
double PeriodicPeak(double on, double off) {
    const double cycle = on + off;
    // Written as a negated comparison so that a NaN is refused along with a cycle of length 0. For
    // on = off = 1 the result is 0.632 / 0.865 = 0.731: the stage peaks at 73 % of its full rise.
    // With off = 0 it is exactly 1, the steady value under constant power.
    if (!(cycle > 0)) throw VBError::DivisionByZero();
    return Aux_Math::Div(std::expm1(-on), std::expm1(-cycle));
}

}  // namespace

EngineState& Engine() { return EngineStorage(); }

QString ErrorDescription(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromUtf8(e.what());
}

// Puts every member back to its default, the services and both task links included, so these have
// to be wired and registered again before the next run.
void ResetEngine() { EngineStorage() = EngineState(); }

// --- Callbacks ---------------------------------------------------------------

namespace {
// Run mode 0 belongs to the model task and 1 to the simulation task. Mode 2, the power-cycling
// estimate, has no task here, so during it messages are dropped and a poll for an abort answers
// no.
TaskLink* TaskOfMode() {
    EngineState& s = Engine();
    if (s.runMode == 0) return s.modelTask.registered ? &s.modelTask : nullptr;
    if (s.runMode == 1) return s.simTask.registered ? &s.simTask : nullptr;
    return nullptr;
}
}  // namespace

// The result is the handler's answer, and false when there is no task or no handler. False
// therefore does not prove an abort; RunCompactModel ignores it and relies on the polls instead.
bool ReportUserMsg(const QString& msg) {
    TaskLink* t = TaskOfMode();
    if (!t) return false;
    if (t->Pump) t->Pump();
    return t->RaiseUserMsg ? t->RaiseUserMsg(msg) : false;
}

// Events are pumped before the flag is read, since the abort call may be waiting among them; the
// other order would notice it one poll late.
bool IsAbortRequested() {
    TaskLink* t = TaskOfMode();
    if (!t) return false;
    if (t->Pump) t->Pump();
    return t->GetAbortFlag ? t->GetAbortFlag() : false;
}

// True means go on, the opposite sense to IsAbortRequested. Without a registered task or a
// progress handler nobody can stop the fit, so the answer is true. Unlike the two functions above
// it looks at the model task directly, whatever the run mode.
bool ReportFitProgress() {
    EngineState& s = Engine();
    if (!s.modelTask.registered) return true;
    if (s.modelTask.Pump) s.modelTask.Pump();
    if (!s.modelTask.RaiseProgressData) return true;
    // Elements 1 to 3 carry the fit error, the pass number and the stage count, in the order in
    // which RunOptimizer fills the progress fields.
    VBArray a = VBArray::Singles(1, 3);
    for (int i = 0; i < 3; ++i) a.at<float>(i + 1) = s.progress[size_t(i)];
    return s.modelTask.RaiseProgressData(Variant(std::make_shared<VBArray>(std::move(a))));
}

// Same convention as ReportFitProgress: true lets the simulation go on, also when no one listens.
// The event carries an empty value, so it marks a step of the run and gives no figures.
bool ReportSimProgress() {
    EngineState& s = Engine();
    if (!s.simTask.registered) return true;
    if (s.simTask.Pump) s.simTask.Pump();
    return s.simTask.RaiseProgressData ? s.simTask.RaiseProgressData(Variant()) : true;
}

// --- Model curves -------------------------------------------------------------

void SortStagesByTau(StageTable& table, int n) {
    // A bubble sort of the first n stages by row 1, the time constant, with the resistance in row
    // 2 moved along so that each pair stays together. The strict comparison leaves equal time
    // constants in place, without which the loop would swap them forever. It suits Foster stages,
    // whose order does not matter, but not a ladder.
    n = std::min(n, table.Count());
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (table.row1[size_t(i)] > table.row1[size_t(i) + 1]) {
                std::swap(table.row1[size_t(i)], table.row1[size_t(i) + 1]);
                std::swap(table.row2[size_t(i)], table.row2[size_t(i) + 1]);
                swapped = true;
            }
        }
    }
}

// Adds in single precision, each term rounded first. The sum is the model's steady-state
// impedance, by which the graph packets normalise. A count above the table's size adds just the
// stages that are there.
float SumStageR(int n, const StageTable& table) {
    float sum = 0.0f;
    for (int k = 0; k < n && k < table.Count(); ++k) sum = float(sum + float(table.row2[size_t(k)]));
    return sum;
}

void DynaModel(const std::vector<double>& t, int N, StageTable& model, std::vector<double>& Z, int n,
               QString& msg) {
    // Step response of a Foster network: each stage adds R (1 - exp(-t / tau)). With R = 2 K/W and
    // tau = 1 s the value at t = 1 s is 2 x 0.632 = 1.264 K/W. Failures come back in msg and are
    // not thrown, so a caller must look at msg before it uses Z, which may be half filled by then.
    msg.clear();
    try {
        if (n > model.Count() || N > int(t.size())) throw VBError::SubscriptOutOfRange();
        // Sorts the caller's table itself, so the stages are in rising time constant afterwards.
        // CalcModelCurves passes a copy because the client's order has to survive.
        SortStagesByTau(model, n);
        std::vector<double> R(static_cast<size_t>(n)), C(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            R[size_t(k)] = model.row2[size_t(k)];
            // A stage with resistance 0 has no capacitance and fails here. The product C R taken
            // in the loop below gives the time constant back.
            C[size_t(k)] = Aux_Math::Div(model.row1[size_t(k)], model.row2[size_t(k)]);
        }
        Z.assign(size_t(std::max(N, 0)), 0.0);
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < n; ++k)
                Z[size_t(j)] += (1.0 - CheckedExp(-Aux_Math::Div(t[size_t(j)], C[size_t(k)] * R[size_t(k)]))) *
                                R[size_t(k)];
    } catch (const std::exception& e) {
        msg = QStringLiteral("modModel.DynaModel: ") + ErrorDescription(e);
    }
}

void FormatModelTable(int n, std::vector<QString>& tauText, std::vector<QString>& rText) {
    const StageTable& m = Engine().record.model;
    if (n > m.Count()) throw VBError::SubscriptOutOfRange();
    tauText.assign(static_cast<size_t>(n), QString());
    rText.assign(static_cast<size_t>(n), QString());
    for (int k = 0; k < n; ++k) {
        const double tau = m.row1[size_t(k)];
        const double r = m.row2[size_t(k)];
        // Time constants under 1e-8 s and resistances up to 1e-8 K/W print as a padded 0. This is
        // a matter of display; the table keeps its values.
        tauText[size_t(k)] = tau >= 1e-8 ? VB::Format(Variant(tau), QStringLiteral("0.000e+0")) : QStringLiteral("   0  ");
        if (r > 1e-8) {
            // Decimals for four significant digits: 12.34 has its first digit in the tens, so d =
            // 3 - 1 = 2, and 0.05 gives d = 3 + 2 = 5 and the text 0.05000. A resistance of 20000
            // would need d = -1, which no format can express, so it is refused.
            const int d = 3 - int(std::floor(std::log(r) / 2.3025851));
            if (d < 0) throw VBError::InvalidProcedureCall();
            rText[size_t(k)] = VB::Format(Variant(r), QStringLiteral("0.") + QString(d, QLatin1Char('0')));
        } else {
            rText[size_t(k)] = QStringLiteral("   0  ");
        }
    }
}

// Twelve decades of 14 steps give 169 points from 1 microsecond to 1e6 s, which fits the 16-bit
// point range kept in the engine state.
std::vector<double> ModelTimeGrid() { return MakeLogSpacedArray(1e-6, 1e6, 15.0); }

// --- Compact fit ----------------------------------------------------------------

bool RunCompactModel(int16_t& n, bool& createdFlag, QString& msg) {
    // n goes in and out: 0 asks Fit to choose the count, which then comes back in n. The curve and
    // the first and last point must already be in the engine state, put there by StoreReviewData
    // and SetRcModelTask. False always comes with a reason in msg.
    EngineState& s = Engine();
    s.n = n;
    createdFlag = false;
    s.runMode = 0;
    msg.clear();
    s.scale = 1.0f;
    // Fills s.scaled with the curve scaled to about 100 at its end and sets s.scale. Fit works on
    // that copy; the measured curve in the record stays untouched.
    PrepareFitCurve(msg);
    if (!msg.isEmpty()) return false;
    Fit(n, s.scaled, s.record.model, s.modelCurve, msg);
    if (!msg.isEmpty()) return false;
    s.n = n;
    s.record.modelStages = n;
    // Scaling a curve scales its resistances but not its time constants, so only row 2 is divided
    // back. With an end value of 0.5 K/W the scale is 200, and a fitted resistance of 60 becomes
    // 0.3 K/W.
    if (s.scale != 1.0f)
        for (int j = 0; j < n; ++j) s.record.model.row2[size_t(j)] /= double(s.scale);
    ReportUserMsg(QString());
    const int L = s.lastPoint;
    // Replaces the scaled curve that Fit left with one in K/W over the used points. This has to
    // happen before the ladder conversion below, because DynaModel reads the table as independent
    // Foster stages.
    DynaModel(s.record.curve.t, L, s.record.model, s.modelCurve, n, msg);
    s.totalR = SumStageR(n, s.record.model);
    ReportUserMsg(msg);
    if (!msg.isEmpty()) return false;

    // Cauer ladder of the fitted Foster network. A failed conversion ends
    // the run with its reason, the Foster model left in the table.
    try {
        // The arrays of the conversion run from 0 to n - 1, like the rows of the table.
        Aux_Math::DArray tau(0, n - 1), r(0, n - 1), rC, cC;
        for (int j = 0; j < n; ++j) {
            tau(j) = s.record.model.row1[size_t(j)];
            r(j) = s.record.model.row2[size_t(j)];
        }
        Aux_Math::Cauer(tau, r, rC, cC);
        // From here on the record's model is the ladder in its own order, and row 1 holds the
        // product C x R of each ladder stage. That product is not a time constant of the response,
        // so this table must not go through SortStagesByTau or DynaModel. WriteHCData expects the
        // ladder here.
        for (int j = 0; j < n; ++j) {
            s.record.model.row2[size_t(j)] = rC(j);
            s.record.model.row1[size_t(j)] = cC(j) * rC(j);
        }
    } catch (const std::exception& e) {
        msg = QStringLiteral("Error in modModel.RunCompactModel: The fitted network has no Cauer form (") +
              ErrorDescription(e) +
              QStringLiteral("): its stages' time constants lie too close together or too far apart; fit fewer stages");
        return false;
    }
    PutFitData(msg);
    return msg.isEmpty();
}

void PrepareFitCurve(QString& msg) {
    EngineState& s = Engine();
    s.scaled.Resize(s.record.curve.Count());
    TunnelBump(s.record.curve, s.scaled, s.firstPoint, s.lastPoint, msg);
}

// Prepares a curve for the fit: scales it so that its reference level becomes 100 and, where it
// overshoots its end value, replaces the overshoot by a smooth rise to that value. A sum of Foster
// stages with positive resistances only rises, so it could not follow an overshoot. M is read
// only, S receives the result, and f and L are the first and last point, counted from 1.
void TunnelBump(const CurveTable& M, CurveTable& S, int f, int L, QString& msg) {
    EngineState& st = Engine();
    msg.clear();
    try {
        // Both accessors translate the 1-based point numbers and refuse those outside the table,
        // so a range too short for the offsets used below ends as an error message instead of a
        // read outside the vector.
        auto Z = [&](int j) -> double {
            if (j < 1 || j > M.Count()) throw VBError::SubscriptOutOfRange();
            return M.z[size_t(j) - 1];
        };
        auto SZ = [&](int j) -> double& {
            if (j < 1 || j > S.Count()) throw VBError::SubscriptOutOfRange();
            return S.z[size_t(j) - 1];
        };
        // The largest single point and its position. The position later sets the width of the
        // bridge, and the value is the scaling reference when there is no overshoot.
        double zMax = 0.0;
        int jMax = 0;
        for (int j = f; j <= L; ++j)
            if (Z(j) > 0.0 && Z(j) > zMax) {
                zMax = Z(j);
                jMax = j;
            }
        // The end level is a mean of five points so that noise on the last one does not shift it.
        // It needs a curve whose last point is number 5 or later.
        const double zEnd = (Z(L - 4) + Z(L - 3) + Z(L - 2) + Z(L - 1) + Z(L)) / 5.0;
        // Whether the curve overshoots is told by the peak of its trend: the
        // largest mean of kPeakWindow neighbouring points, which must stand
        // above the end level by more than its noise, so that noise on a
        // flat end is no overshoot.
        constexpr int kPeakWindow = 9;
        double peak = 0.0;
        for (int j = f; j <= L; ++j) {
            // The window is cut at both ends of the range, so the mean there is taken over fewer
            // points, down to five at the first and last point.
            const int lo = std::max(f, j - kPeakWindow / 2), hi = std::min(L, j + kPeakWindow / 2);
            double sum = 0.0;
            for (int i = lo; i <= hi; ++i) sum += Z(i);
            peak = std::max(peak, sum / (hi - lo + 1));
        }
        std::vector<double> span(M.z.begin() + (f - 1), M.z.begin() + L);
        // Kept in the engine state for Fit, which takes it as the lower limit of the noise when it
        // chooses the stage count. It comes from the measured digits, so it is taken before any
        // scaling.
        st.roundingNoise = FosterRcOpt::RoundingVariance(int(span.size()), span.data());
        std::vector<double> spanT(M.t.begin() + (f - 1), M.t.begin() + L);
        // NoiseVariance is in percent squared, so its root divided by 100 and multiplied by the
        // maximum is the noise in the curve's own unit.
        const double noise = std::sqrt(FosterRcOpt::NoiseVariance(int(span.size()), spanT.data(), span.data())) / 100.0 *
                             zMax;
        // Three standard deviations of the difference between a mean of 9 points and a mean of 5:
        // the root of 1/9 + 1/5 is 0.558, so the peak must stand about 1.67 times the noise of one
        // point above the end level.
        const double noiseOfDifference = 3.0 * noise * std::sqrt(1.0 / kPeakWindow + 1.0 / 5.0);
        // A peak of 0 makes the quotient infinite or undefined; the reference
        // then fails below with the division by zero.
        const bool bump = std::fabs(zEnd - peak) / peak > 0.03 && peak - zEnd > noiseOfDifference;
        // An overshooting curve is scaled by its end level, since its maximum is the part to be
        // removed. A reference of 0.8 K/W gives a factor of 125, and the error of the fit then
        // reads in percent of that reference.
        const double ref = bump ? zEnd : zMax;
        // The quotient is formed in every case, so a reference of 0 fails.
        const double q = Aux_Math::Div(100.0, ref);
        const float s = ref > 0.0 ? float(q) : 1.0f;
        st.scale = s;
        // Starts at point 1, not at f, so that the points before the used range carry the same
        // scale.
        for (int i = 1; i <= L; ++i) {
            if (i > S.Count() || i > M.Count()) throw VBError::SubscriptOutOfRange();
            S.t[size_t(i) - 1] = M.t[size_t(i) - 1];
            S.z[size_t(i) - 1] = double(s) * M.z[size_t(i) - 1];
        }
        if (IsAbortRequested()) {
            msg = kUserAbort;
            return;
        }
        if (!bump) return;
        // e is the first point above the end level. From there to the end the curve is set to that
        // level, which already removes the overshoot but leaves a corner at e.
        int e = L;
        for (int j = f; j <= L; ++j)
            if (Z(j) > zEnd) {
                e = j;
                break;
            }
        for (int k = e; k <= L; ++k) SZ(k) = double(s) * zEnd;
        // With so few points before the corner there is no room for a bridge, and the flattened
        // curve is used as it is.
        if (e <= 32) return;
        // The bridge's window stays inside the data: it starts at least four
        // points after the first (its slope is taken over the four before it)
        // and ends at the last point at the latest.
        const int w = int(VB::RoundHalfEven(0.6 * (jMax - e)));
        const int start = e - w;
        const int stop = std::min(2 * jMax - e - w, L);
        if (start - 4 < f || stop < start + 5) return;
        // Searches for the power p of the bridge top - A (stop - i)^p, which meets the curve at
        // start and the end level at stop for every p. The first value tried is 0.6, because the
        // step is added before use.
        double p = 0.5;
        for (;;) {
            if (IsAbortRequested()) {
                msg = kUserAbort;
                return;
            }
            // No power up to 20 gave a steep enough start. The curve stays flat from e on, and the
            // corner is softened a little instead: by 1.5 % at e, 1 % at its neighbours and 0.5 %
            // two points away.
            if (p > 20.0) {
                for (int k = e; k <= L; ++k) SZ(k) = double(s) * zEnd;
                SZ(e) *= 0.985;
                SZ(e - 1) *= 0.99;
                SZ(e + 1) *= 0.99;
                SZ(e - 2) *= 0.995;
                SZ(e + 2) *= 0.995;
                return;
            }
            p += 0.1;
            const double span = double(stop - start);
            const double A = (SZ(stop) - SZ(start)) / std::pow(span, p);
            const double slope = (SZ(start) - SZ(start - 4)) / 4.0;
            // Slope of the bridge at its start, which equals p times its rise divided by its span,
            // so it grows with p. The first p whose slope reaches that of the curve before the
            // start is taken. A rise of 20 over 100 points against a slope of 0.45 needs p of at
            // least 2.25, so 2.3 is the one used.
            const double D = p * A * std::pow(span, p - 1.0);
            if (slope > D) continue;
            // Read before the loop overwrites point stop along with the others.
            const double top = SZ(stop);
            for (int i = start; i <= stop; ++i) SZ(i) = top - A * std::pow(double(stop - i), p);
            return;
        }
    } catch (const std::exception& e) {
        msg = QStringLiteral("Error in modModel.TunnelBump: ") + ErrorDescription(e);
    }
}

void RunOptimizer(int k, int P, const std::vector<double>& t, const std::vector<double>& z,
                  std::vector<double>& R, std::vector<double>& C, QString& msg, double& err, double& aux) {
    // Calls the optimiser repeatedly, each pass going on from the R and C the one before left,
    // until the error changes by less than 1e-9. Afterwards R, C, err and aux hold the last pass,
    // also after an abort or a fit that did not settle, so msg alone tells whether they are a
    // result.
    EngineState& s = Engine();
    msg.clear();
    bool go = true;
    int pass = 0;
    // No real error lies near this value, so the first pass can't look converged and at least two
    // are made.
    double previous = 1.79e308;
    while (go && pass < 50) {
        const double e = s.optimizer(k, R.data(), C.data(), P, t.data(), z.data(), &aux);
        err = e;
        if (std::fabs(e - previous) < 1e-9) go = false;
        ++pass;
        s.progress[1] = float(pass);
        // The displayed error is cut to three significant digits, 0.0123456 becoming 0.0123. The
        // convergence test works on the full value.
        s.progress[0] = float(QByteArray::number(e, 'e', 2).toDouble());
        s.progress[2] = float(k);
        if (!ReportFitProgress()) {
            msg = kUserAbort;
            return;
        }
        previous = e;
    }
    // A network that is still moving after the last pass is no result.
    if (go) msg = QStringLiteral("No convergence after 50 iterations\r\n");
}

namespace {

// The automatic choice judges each fit by its error per point, the mean
// squared deviation from the curve in percent of its final value, against the
// curve's own noise (FosterRcOpt::NoiseVariance, same unit):
// - a curve that the best count reproduces down to its noise (at most
//   kNoiseMargin times it, or below kExactErrorPerPoint, 10 ppm rms, on a
//   curve without noise) is that many exponentials plus noise: it gets the
//   smallest count that the best one does not beat by more than the noise
//   explains;
// - any other curve (a smoothed model curve, a structure of spread time
//   constants) gets the smallest count that reproduces it to within
//   kAccuracyGoal (1 % rms of the final value) above its noise.
constexpr double kNoiseMargin = 1.5;
// These limits are compared with mean squares in percent squared: the root of 1e-6 is 0.001 %,
// which is the 10 ppm named above. The accuracy goal is added to the noise in the same squared
// unit.
constexpr double kExactErrorPerPoint = 1e-6;
constexpr double kAccuracyGoal = 1.0;
// Significance of the test that tells whether more stages fit a curve at its
// noise better than the noise explains.
constexpr double kSignificance = 0.001;

// One fitted stage count: where it started, the network and how it ended.
struct Trial {
    std::vector<double> startR, startC;
    std::vector<double> R, C;
    double err = 0.0, aux = 0.0;
    QString msg;   // empty when it converged
};

// A start for one stage more than the fitted network: a stage added where
// the network's step response leaves the curve furthest (the deviation
// averaged over neighbouring points), that time its time constant and twice
// that deviation (at least 2 % of the total) its resistance, taken from the
// other stages in proportion. From there the optimiser finds a network the
// evenly spread starts can miss, where two stages lie close together and
// others far apart.
void Grown(const Trial& from, const std::vector<double>& t, const std::vector<double>& z, std::vector<double>& R,
           std::vector<double>& C) {
    // Needs a fitted network with positive R and C, since their products are divided by here; Fit
    // calls it just for a count that converged.
    const size_t P = t.size();
    double total = 0.0;
    for (double r : from.R) total += r;
    std::vector<double> dev(P, 0.0);
    for (size_t i = 0; i < P; ++i) {
        double m = 0.0;
        for (size_t j = 0; j < from.R.size(); ++j) m += from.R[j] * -std::expm1(-t[i] / (from.R[j] * from.C[j]));
        dev[i] = z[i] - m;
    }
    constexpr size_t kHalfWindow = 4;
    size_t at = 0;
    double worst = -1.0;
    for (size_t i = 0; i < P; ++i) {
        const size_t lo = i >= kHalfWindow ? i - kHalfWindow : 0, hi = std::min(P - 1, i + kHalfWindow);
        double sum = 0.0;
        for (size_t j = lo; j <= hi; ++j) sum += dev[j];
        // The absolute value is taken after averaging, so noise of alternating sign cancels while
        // a deviation that keeps its sign over nine points counts in full, whether the network
        // lies above or below the curve.
        const double mean = std::fabs(sum / double(hi - lo + 1));
        if (mean > worst) {
            worst = mean;
            at = i;
        }
    }
    // With a total of 100 and a worst mean deviation of 3 the new stage gets max(6, 2) = 6 and the
    // others are multiplied by 0.94, which leaves the total at 100. The limit of half the total
    // makes sure the old stages keep a positive share.
    const double added = std::min(0.5 * total, std::max(2.0 * worst, 0.02 * total));
    const double keep = total > 0.0 ? (total - added) / total : 1.0;
    R.clear();
    C.clear();
    for (size_t j = 0; j < from.R.size(); ++j) {
        const double tau = from.R[j] * from.C[j];
        R.push_back(from.R[j] * keep);
        // The resistance shrinks and the capacitance grows by the same factor, so each old stage
        // keeps its time constant and just its weight changes.
        C.push_back(tau / R.back());
    }
    // A curve may begin at time 0, which would give the new stage a time constant of 0, so the
    // time has a lower limit.
    const double tau = P ? std::max(t[at], 1e-12) : 1e-3;
    R.push_back(added);
    C.push_back(tau / added);
}

// The network without the stages that carry nothing of their own: those
// below a small share of the total go (the others are scaled to keep the
// total), and neighbours whose time constants lie closer than the optimiser
// can tell apart become one stage (resistances added, time constants
// averaged in the logarithm).
void Prune(const Trial& fit, std::vector<double>& R, std::vector<double>& C) {
    std::vector<std::pair<double, double>> stages;   // tau, R
    double total = 0.0;
    for (size_t j = 0; j < fit.R.size(); ++j) {
        stages.emplace_back(fit.R[j] * fit.C[j], fit.R[j]);
        total += fit.R[j];
    }
    // Sorting by time constant puts stages that are candidates for merging next to each other.
    std::sort(stages.begin(), stages.end());
    std::vector<std::pair<double, double>> kept;
    double keptTotal = 0.0;
    for (const auto& st : stages)
        if (st.second >= FosterRcOpt::kMinStageShare * total) {
            kept.push_back(st);
            keptTotal += st.second;
        }
    // Should no stage pass the share test, the largest one stays so that the network never becomes
    // empty. Nothing was added to the kept total in that case, so the next line sets it to this
    // one resistance, which then receives the whole total.
    if (kept.empty()) kept.push_back(*std::max_element(stages.begin(), stages.end(),
                                                       [](const auto& a, const auto& b) { return a.second < b.second; }));
    if (keptTotal <= 0.0) keptTotal = kept.front().second;
    std::vector<std::pair<double, double>> merged;
    for (const auto& st : kept) {
        // The comparison is with the stage merged so far, so a run of close neighbours can
        // collapse into one. The mean is weighted by resistance: time constants 1 and 1.1 with
        // equal resistances would merge to the root of 1.1, about 1.049, with the resistances
        // added.
        if (!merged.empty() && st.first < FosterRcOpt::kMinTauRatio * merged.back().first) {
            auto& m = merged.back();
            const double r = m.second + st.second;
            m.first = std::exp((m.second * std::log(m.first) + st.second * std::log(st.first)) / r);
            m.second = r;
        } else {
            merged.push_back(st);
        }
    }
    R.clear();
    C.clear();
    for (const auto& m : merged) {
        // Gives the share of the dropped stages back to the rest in proportion. If stages of 99
        // out of 100 were kept, each grows by 100 / 99 and the steady value of the network is
        // unchanged.
        const double r = m.second * total / keptTotal;
        R.push_back(r);
        C.push_back(m.first / r);
    }
}

}  // namespace

// Fits S with n stages, or with a count of 2 to 6 chosen here when n is 0, and leaves time
// constants and resistances in model, still in the scale of S. On failure msg carries the reason,
// and model must not be used.
void Fit(int16_t& n, const CurveTable& S, StageTable& model, std::vector<double>& modelCurve, QString& msg) {
    EngineState& s = Engine();
    msg.clear();
    try {
        const int P = S.Count();
        const std::vector<double>& t = S.t;
        const std::vector<double>& z = S.z;
        if (n < 0) throw VBError::InvalidProcedureCall();
        // Fits k stages from R, C; false when the user aborted (msg says so).
        auto fit = [&](int k, std::vector<double> R, std::vector<double> C, Trial& out) -> bool {
            // R and C arrive by value, so a caller may pass the starting values of the very trial
            // that is being overwritten. The start is saved before the vectors are moved, since a
            // later refit has to begin from exactly the same point.
            out.startR = R;
            out.startC = C;
            out.R = std::move(R);
            out.C = std::move(C);
            s.progress = {0.0f, 0.0f, 0.0f};
            RunOptimizer(k, P, t, z, out.R, out.C, out.msg, out.err, out.aux);
            // An abort ends the whole choice at once. A fit that did not converge is still a
            // returned trial, with its message set, and the code below judges or skips it.
            if (out.msg == kUserAbort) {
                msg = out.msg;
                return false;
            }
            if (!s.memoryReportDone) {
                s.memoryReportDone = true;
                if (s.services.LogMemoryStatus) s.services.LogMemoryStatus(true);
            }
            return true;
        };
        auto fromStart = [&](int k, Trial& out) {
            // Gives every stage the same starting values, R = 1 and C = 0.001, whatever the count.
            return fit(k, std::vector<double>(size_t(k), 1.0), std::vector<double>(size_t(k), 0.001), out);
        };
        // The curve was scaled to 100, so this mean square is in percent squared, the unit of the
        // noise and of the limits it is compared with.
        auto errorPerPoint = [&](const Trial& tr) { return tr.err / P; };
        Trial kept;
        if (n == 0) {
            // The noise the points show, or the rounding of their digits
            // where that is more (a flat stretch hides its rounding).
            const double noise = std::max(FosterRcOpt::NoiseVariance(P, t.data(), z.data()), s.roundingNoise);
            const double atNoise = std::max(kNoiseMargin * noise, kExactErrorPerPoint);
            // Indexed directly by stage count. Entries 0 and 1 stay unused, and as their message
            // is empty they would pass as converged; this is why the loops begin at 2 and the
            // growing step at 3.
            std::array<Trial, 7> trials;
            auto valid = [&](int k) { return trials[size_t(k)].msg.isEmpty(); };
            // Each count from the start, and from the count below it with a
            // stage added; the better of the two is that count's fit.
            for (int k = 2; k <= 6; ++k) {
                if (!fromStart(k, trials[size_t(k)])) return;
                if (k > 2 && valid(k - 1)) {
                    Trial grown;
                    std::vector<double> R, C;
                    Grown(trials[size_t(k) - 1], t, z, R, C);
                    if (!fit(k, std::move(R), std::move(C), grown)) return;
                    // The grown fit wins if it converged and either the plain one did not or its
                    // error is larger. Moving the whole trial keeps its start with it, so a refit
                    // of the winner follows the same way.
                    if (grown.msg.isEmpty() && (!valid(k) || grown.err < trials[size_t(k)].err))
                        trials[size_t(k)] = std::move(grown);
                }
            }
            // The count that reproduces the curve best; the curve is at its
            // noise when that one gets there.
            int best = 0;
            for (int k = 2; k <= 6; ++k)
                if (valid(k) && (!best || trials[size_t(k)].err < trials[size_t(best)].err)) best = k;
            const bool atNoiseLevel = best && errorPerPoint(trials[size_t(best)]) <= atNoise;
            // The largest error per point the choice accepts.
            const double accepted = atNoiseLevel ? atNoise : noise + kAccuracyGoal;
            auto acceptable = [&](const Trial& tr) { return tr.msg.isEmpty() && errorPerPoint(tr) <= accepted; };
            // On a curve at its noise, fewer stages than the best count
            // suffice when the best lowers the error by no more than noise
            // explains: the extra-sum-of-squares F test on the 2 unknowns per
            // stage, at significance kSignificance. The errors are floored at
            // kExactErrorPerPoint, where a curve without noise is exact.
            auto explainedByNoise = [&](int k) {
                const double floor = kExactErrorPerPoint * P;
                // Without the floor, two practically exact fits would be compared by the ratio of
                // their rounding errors, and the larger count could win for no reason.
                const double ek = std::max(trials[size_t(k)].err, floor), eb = std::max(trials[size_t(best)].err, floor);
                const double d1 = 2.0 * (best - k), d2 = double(P - 2 * best);
                // With no more points than unknowns the test has no degrees of freedom left, so
                // the smaller count is not accepted on its account.
                if (!(d2 > 0)) return false;
                // For 200 points, best = 5 and k = 4, d1 is 2 and d2 is 190. Errors of 10.5 and 10
                // give (0.5 / 2) / (10 / 190) = 4.75, below the critical value of about 7, so the
                // fifth stage is not worth having.
                return (ek - eb) / d1 / (eb / d2) < FosterRcOpt::FCritical(d1, d2, kSignificance);
            };
            int chosen = 0;
            for (int k = 2; k <= 6 && !chosen; ++k) {
                const Trial& tr = trials[size_t(k)];
                // Skips counts that did not converge or whose auxiliary value from the optimiser
                // is not below 1. The negated form skips a NaN as well.
                if (!valid(k) || !(tr.aux < 1.0)) continue;
                // The F test is applied just below the best count of a curve at its noise. The
                // best count itself passes the plain limit there, because that limit is the one
                // that put the curve at its noise. The loop stops at the first hit and so yields
                // the smallest count.
                if (atNoiseLevel && k < best ? explainedByNoise(k) : acceptable(tr)) chosen = k;
            }
            if (chosen) {
                // The chosen count is fitted once more from where its fit
                // started, as the client's progress display expects.
                n = int16_t(chosen);
                const Trial& tr = trials[size_t(chosen)];
                if (!fit(n, tr.startR, tr.startC, kept)) return;
            } else {
                // No count qualifies: the six stages, without those that
                // carry nothing of their own, refitted until none is left.
                kept = trials[6];
                for (int round = 0; round < 6; ++round) {
                    std::vector<double> R, C;
                    Prune(kept, R, C);
                    // Equal size means that nothing was dropped or merged, so the network is
                    // final. Each further round has at least one stage fewer, so six rounds are
                    // enough to get from six stages down to one.
                    if (R.size() == kept.R.size()) break;
                    Trial next;
                    const int k = int(R.size());
                    if (!fit(k, std::move(R), std::move(C), next)) return;
                    kept = std::move(next);
                }
                // When pruning removed nothing, the six stages are fitted again from their start,
                // which gives the progress display the same closing run as a chosen count.
                if (kept.R.size() == 6 && !fit(6, trials[6].startR, trials[6].startC, kept)) return;
                n = int16_t(kept.R.size());
                // The model is judged by what its refusal promises: the
                // curve's noise and the accuracy goal added in quadrature,
                // whether or not the curve is at its noise. A model the
                // optimiser did not settle is refused below with its reason.
                const double allowed = noise + kAccuracyGoal;
                // Negated so that an error of NaN is refused too. For a noise of 0.04 the limit is
                // 1.04, which the message shows as its root, 1.02 % rms.
                if (kept.msg.isEmpty() && !(errorPerPoint(kept) <= allowed)) {
                    auto pct = [](double v) { return QString::number(v, 'g', 3); };
                    msg = QStringLiteral("Error in modModel.Fit: No model of 2 to 6 stages fits the curve: the best, of ") +
                          QString::number(int(kept.R.size())) + QStringLiteral(" stages, deviates from it by ") +
                          pct(std::sqrt(errorPerPoint(kept))) + QStringLiteral(" % rms of its final value, more than the ") +
                          pct(std::sqrt(allowed)) + QStringLiteral(" % rms that its noise (") + pct(std::sqrt(noise)) +
                          QStringLiteral(" % rms) and the ") + pct(std::sqrt(kAccuracyGoal)) +
                          QStringLiteral(" % a compact model may add to it allow. Check that the file holds one heating "
                                         "curve rising from 0 to a steady end, or fit a chosen number of stages.");
                    return;
                }
                if (!kept.msg.isEmpty()) {
                    // The optimiser's own reason, and what the client can do.
                    msg = QStringLiteral("Error in modModel.Fit: The best model, of ") +
                          QString::number(int(kept.R.size())) + QStringLiteral(" stages, did not settle: ") +
                          kept.msg.trimmed() + QStringLiteral(". Fit a chosen number of stages.");
                    return;
                }
            }
        } else {
            if (!fromStart(n, kept)) return;
        }
        // Reached with a message mainly when the client fixed the count: the optimiser's text then
        // goes out as it is, and the model table stays as it was.
        if (!kept.msg.isEmpty()) {
            msg = kept.msg;
            return;
        }
        model.Resize(n);
        for (int j = 0; j < n; ++j) {
            model.row2[size_t(j)] = kept.R[size_t(j)];
            model.row1[size_t(j)] = kept.C[size_t(j)] * kept.R[size_t(j)];
        }
        // The sum of squares on the scaled curve, so in percent squared and not in K/W.
        // WriteHCData prints this value.
        s.finalFitError = kept.err;
        // Also sorts the fitted stages by time constant, the order in which RunCompactModel hands
        // them to the ladder conversion.
        DynaModel(S.t, P, model, modelCurve, n, msg);
    } catch (const std::exception& e) {
        msg = QStringLiteral("Error in modModel.Fit: ") + ErrorDescription(e);
    }
}

void PutFitData(QString& msg) {
    EngineState& s = Engine();
    msg.clear();
    // No result file means that no file is wanted, which is a success with an empty message.
    if (s.record.resultFile.isEmpty()) return;
    try {
        msg = WriteHCData(s.record.resultFile, s.n, false);
        if (!msg.isEmpty()) msg = QStringLiteral("Error in PutFitData: ") + msg;
    } catch (const std::exception& e) {
        msg = QStringLiteral("Error in PutFitData: ") + ErrorDescription(e);
    }
}

// --- Cauer to Foster --------------------------------------------------------------

namespace {

// Not derived from std::exception, so the general handler in Cr2Fstr can't catch it and report an
// abort as a failed conversion.
struct AbortSignal {};

}  // namespace

// Converts a Cauer ladder to the Foster network with the same response at its input, by an
// eigenvalue decomposition. R and C are replaced at the very end, so after an error or an abort
// they still hold the ladder. A single stage comes back unchanged: R = 2 and C = 3 give lambda =
// -1/6 and x = 1/3, hence C = 3 and R = 2.
void Cr2Fstr(std::vector<double>& R, std::vector<double>& C, bool checkAbort, QString& msg) {
    msg.clear();
    auto poll = [&]() {
        if (checkAbort && IsAbortRequested()) throw AbortSignal{};
    };
    try {
        poll();
        const int n = int(R.size());
        if (n < 1 || int(C.size()) != n) throw VBError::SubscriptOutOfRange();
        // State matrix of the ladder (transposed), 1-based in the loops.
        Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n, n);
        // Each resistance e joins node e to node e + 1, the last one joins its node to the
        // reference, so it adds up to four entries: negative on the diagonal, positive beside it,
        // each divided by the capacitance of its column. For two stages K(1,1) is -1 / (R1 C1) and
        // K(2,2) is -1 / (R1 C2) - 1 / (R2 C2).
        for (int e = 1; e <= n; ++e)
            for (int i = e; i <= e + 1 && i <= n; ++i)
                for (int j = e; j <= e + 1 && j <= n; ++j) {
                    const double sign = ((i + j - 1) % 2 == 0) ? 1.0 : -1.0;
                    K(i - 1, j - 1) += Aux_Math::Div(sign, R[size_t(e) - 1] * C[size_t(j) - 1]);
                }
        poll();
        // Scaling factors that make K symmetric. The ratio of the two entries beside the diagonal
        // is a ratio of neighbouring capacitances, so v for stage f is C1 / Cf and begins with 1.
        std::vector<double> v(static_cast<size_t>(n), 1.0);
        for (int f = 1; f < n; ++f)
            v[size_t(f)] = v[size_t(f) - 1] * Aux_Math::Div(K(f - 1, f), K(f, f - 1));
        Eigen::MatrixXd D = Eigen::MatrixXd::Zero(n, n), Dinv = Eigen::MatrixXd::Zero(n, n);
        for (int i = 0; i < n; ++i) {
            // The root needs a positive number. As v is a ratio of capacitances, this refuses a
            // ladder whose capacitances differ in sign.
            if (!(v[size_t(i)] > 0.0)) throw VBError::InvalidProcedureCall();
            D(i, i) = std::pow(v[size_t(i)], 0.5);
            Dinv(i, i) = Aux_Math::Div(1.0, D(i, i));
        }
        poll();
        const Eigen::MatrixXd S = (D * K) * Dinv;
        poll();
        // S = Q diag(lambda) Q' by the QL/QR iteration for symmetric
        // tridiagonal matrices; the eigenvectors of K are then z = D^-1 Q.
        Eigen::VectorXd diag(n), sub(std::max(n - 1, 0));
        // The symmetric matrix is zero beyond the entries next to the diagonal, so these two
        // vectors describe it completely.
        for (int k = 0; k < n; ++k) diag[k] = S(k, k);
        for (int k = 1; k < n; ++k) sub[k - 1] = S(k - 1, k);
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es;
        es.computeFromTridiagonal(diag, sub, Eigen::ComputeEigenvectors);
        if (es.info() != Eigen::Success) {
            msg = QStringLiteral("Error in TQLI: Too many iterations");
            return;
        }
        poll();
        // The eigenvalues are the negative reciprocals of the Foster time constants. The solver
        // returns them in rising order, the most negative first, so the Foster stages come out
        // from the shortest time constant to the longest.
        const Eigen::VectorXd& lambda = es.eigenvalues();
        const Eigen::MatrixXd& Q = es.eigenvectors();
        if (!lambda.allFinite() || !Q.allFinite()) throw VBError::Overflow();
        // The residues need no inverse: W = z^-1 = Q' D; N divides each row
        // of W by its first element, so M = N^-1 = z diag(W(:, 1)) and
        // M(1, k) = z(1, k) W(k, 1) = Q(1, k)^2 (D(1, 1) = 1). Stage k of the
        // Foster network: x = M(1, k) / C(1), C = 1 / x, R = -x / lambda.
        std::vector<double> rOut(static_cast<size_t>(n)), cOut(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            // The squares of the first row of Q add up to 1, so the reciprocals of the Foster
            // capacitances add up to 1 / C1 of the ladder. This is a quick check after any change
            // here.
            const double x = Aux_Math::Div(Q(0, k) * Q(0, k), C[0]);
            cOut[size_t(k)] = Aux_Math::Div(1.0, x);
            rOut[size_t(k)] = Aux_Math::Div(-x, lambda[k]);
        }
        R = rOut;
        C = cOut;
    } catch (const AbortSignal&) {
        msg = kUserAbort;
    } catch (const std::exception& ex) {
        msg = QStringLiteral("Error in modModel.Cr2Fstr: ") + ErrorDescription(ex);
    }
}

// In both tables row 1 is the product R x C and row 2 the resistance. Success leaves errFlag at 0
// and msg empty. In every other case errFlag is 1, msg is logged, and foster has not been filled.
void GetFosterRCmodel(const StageTable& cauer, StageTable& foster, int n, int16_t& errFlag, QString& msg) {
    errFlag = 0;
    msg.clear();
    try {
        if (n > cauer.Count()) throw VBError::SubscriptOutOfRange();
        // The ladder is converted in its own order, stage 1 at the junction:
        // reordering its stages would describe another ladder.
        std::vector<double> R(static_cast<size_t>(n)), C(static_cast<size_t>(n));
        for (int i = 1; i <= n; ++i) {
            R[size_t(i) - 1] = cauer.row2[size_t(i) - 1];
            if (R[size_t(i) - 1] < 0.0) {
                msg = QStringLiteral("Tau #") + QString::number(i) + QStringLiteral(" too small at") +
                      VB::DoubleText(R[size_t(i) - 1]);
                break;
            }
            // The ladder's capacitance is recovered from the stored product. A resistance of 0
            // passes the sign test above but fails in this division.
            C[size_t(i) - 1] = Aux_Math::Div(cauer.row1[size_t(i) - 1], R[size_t(i) - 1]);
        }
        if (msg.isEmpty()) {
            QString convMsg;
            Cr2Fstr(R, C, true, convMsg);
            if (!convMsg.isEmpty()) {
                msg = QStringLiteral("Data unsuitable for modeling.");
            } else {
                foster.Resize(n);
                for (int j = 0; j < n; ++j) {
                    foster.row2[size_t(j)] = R[size_t(j)];
                    foster.row1[size_t(j)] = C[size_t(j)] * R[size_t(j)];
                }
                return;
            }
        }
    } catch (const std::exception& e) {
        msg = QStringLiteral("Error in GetFosterRCmodel: ") + ErrorDescription(e);
    }
    Log(msg);
    errFlag = 1;
}

// --- Files ----------------------------------------------------------------------------

QString RCModelFileName(const QString& name, bool addC) {
    // The markers are looked for in an upper-case copy, while the cut is made in the original, so
    // the case of the rest survives: "Part_HtgChar.txt" with addC gives "Part_C_RCModel.txt".
    const QString up = name.toUpper();
    // The order matters: the markers beginning with "_C" come before their shorter forms.
    // Otherwise "x_C_HTGCHAR" would be cut behind its "_C", and adding another would give "x_C_C".
    const QString markers[] = {QStringLiteral("_C_HTGCHAR"), QStringLiteral("_HTGCHAR"), QStringLiteral("_C_HTGSIM"),
                               QStringLiteral("_HTGSIM")};
    QString base = name;
    for (const QString& m : markers) {
        const int k = up.indexOf(m);
        if (k >= 0) {
            base = name.left(k);
            break;
        }
    }
    return base + (addC ? QStringLiteral("_C") : QString()) + QStringLiteral("_RCModel.txt");
}

void WriteCauerFosterRCModelFile(StageTable& cauer, StageTable& foster, int n, const QString& name,
                                 bool toCapacitance, bool addC) {
    // Expects the rows in file order, the resistance in row 1 and R x C in row 2, which is why
    // WriteHCData swaps them first. With toCapacitance the second row is divided down to the
    // capacitance in the caller's own tables, so a second call on the same tables would divide
    // again.
    try {
        const QString file = RCModelFileName(name, addC);
        if (n > cauer.Count() || n > foster.Count()) throw VBError::SubscriptOutOfRange();
        if (toCapacitance)
            for (int k = 0; k < n; ++k) {
                cauer.row2[size_t(k)] = Aux_Math::Div(cauer.row2[size_t(k)], cauer.row1[size_t(k)]);
                foster.row2[size_t(k)] = Aux_Math::Div(foster.row2[size_t(k)], foster.row1[size_t(k)]);
            }
        VB::TextFile f(file, VB::OpenMode::Output);
        f.Print({Variant(QStringLiteral("CauerRC:")), VB::PrintComma, Variant(int16_t(n))});
        for (int k = 0; k < n; ++k)
            f.Print({Variant(cauer.row1[size_t(k)]), VB::PrintComma, Variant(cauer.row2[size_t(k)])});
        f.Print({Variant(QStringLiteral("FosterRC:")), VB::PrintComma, Variant(int16_t(n))});
        for (int k = 0; k < n; ++k)
            f.Print({Variant(foster.row1[size_t(k)]), VB::PrintComma, Variant(foster.row2[size_t(k)])});
        f.Close();
    } catch (const std::exception& e) {
        // Failures of any kind leave with this one error number and the name of the routine, and
        // the original description is kept as the text.
        throw VBError(Aux_Math::kCauerErrNumber, QStringLiteral("modModel.WriteCauerFosterRCModelFile"), ErrorDescription(e));
    }
}

// Writes a model and its curve. With isModelCurve false it is the report of a fit: the record's
// model must then be a Cauer ladder, and a second file with both network forms is written as well.
// Returns an empty text on success or for an empty name.
QString WriteHCData(const QString& name, int n, bool isModelCurve) {
    EngineState& s = Engine();
    QString result;
    if (name.isEmpty()) return result;
    try {
        const QString twin = XlsName(name);
        if (name == s.record.resultFile || isModelCurve) {
            // The twin is only appended to, so an old one has to go before the first line is
            // written.
            KillIfExists(name);
            KillIfExists(twin);
        }
        {
            LineWriter w(name, VB::OpenMode::Output, twin);
            w.Line(QStringLiteral(" "));
            // The count also decides the layout: more than 5 stages change the heading, and more
            // than 8 leave out the stage table.
            if (n > 5)
                w.Line(QStringLiteral("Results of RC Model Simulation: "));
            else if (isModelCurve)
                w.Line(QStringLiteral("Results of Compact RC Model Simulation using: "));
            else
                w.Line(QStringLiteral("Compact RC Model:"));
            w.Line(QStringLiteral(" "));
            if (n <= 8) {
                w.Line(QStringLiteral("  Impedance (\u00B0C/Watt)           Time constant (sec)"));
                std::vector<QString> tauText, rText;
                FormatModelTable(n, tauText, rText);
                for (int k = 0; k < n; ++k)
                    w.Line(VB::Left(VB::Space(6) + rText[size_t(k)] + VB::Space(35), 36) + tauText[size_t(k)]);
                w.Line(QStringLiteral(" "));
                if (!isModelCurve) {
                    w.Line(QStringLiteral("Final least squares error =") + VB::DoubleText(s.finalFitError));
                    w.Line(s.services.DataFileComment);
                }
            }
            w.Line(QStringLiteral(" "));
            w.Line(QStringLiteral(" Pt#| T(sec) | Z(\u00B0C/W)| Z ( % )|"));
            w.Line(QString(32, QLatin1Char('-')));
            const int L = s.lastPoint;
            if (L > s.record.curve.Count() || L > int(s.modelCurve.size())) throw VBError::SubscriptOutOfRange();
            // The percent column refers to the last point of the model curve. A curve that ends at
            // 0 has no such reference, and the division in the loop fails.
            const double zL = L >= 1 ? s.modelCurve[size_t(L) - 1] : 0.0;
            for (int i = 1; i <= L; ++i) {
                double z = s.modelCurve[size_t(i) - 1];
                if (z < 0.0) z = 0.0;
                QStringList f;
                f << AlignNumText(QString::number(i), 4)
                  << AlignNumText(VB::DoubleText(s.record.curve.t[size_t(i) - 1]), 8)
                  << FormatSigFig(z, 4, 8) << FormatSigFig(100.0 * Aux_Math::Div(z, zL), 4, 8);
                w.Line(JoinFields(f));
            }
            w.Line(QString(32, QLatin1Char('-')));
            w.Close();
        }
        if (!isModelCurve) {
            // Works on copies, because the rows are swapped and divided for the file while the
            // record must keep its ladder for the graph data.
            StageTable cauer = s.record.model;
            StageTable foster;
            int16_t failed = 0;
            QString msg;
            GetFosterRCmodel(cauer, foster, n, failed, msg);
            if (!msg.isEmpty() || failed) return msg;
            // After the swap row 1 is the resistance and row 2 is R x C, as the file writer
            // expects for its division into a capacitance.
            std::swap(cauer.row1, cauer.row2);
            std::swap(foster.row1, foster.row2);
            WriteCauerFosterRCModelFile(cauer, foster, n, name, true, true);
        }
    } catch (const std::exception& e) {
        result = QStringLiteral("Error in WriteHCData: ") + ErrorDescription(e);
    }
    return result;
}

// --- Square-wave simulation --------------------------------------------------------------

QString CustomDutyFactorFile() { return Engine().services.AppDataDir + QStringLiteral("$$CustomDutyFactors.dat"); }

// Fills the engine's duty factors either from the custom file or with the ten built-in ones. count
// changes just when the file is used, so the caller presets it to 10. A file that is refused still
// leaves the built-in factors in place, and errText is then a note for the log and no failure.
void okCustomDutyFactors(QString& errText, int& count) {
    EngineState& s = Engine();
    errText.clear();
    const QString path = CustomDutyFactorFile();
    bool useFile = false;
    std::vector<float> vals;
    if (QFile::exists(path)) {
        try {
            VB::TextFile f(path, VB::OpenMode::Input);
            while (!f.Eof() && vals.size() < 10) {
                const QString line = f.LineInput();
                // Blank lines and lines that begin with an apostrophe are comments and do not
                // count towards the ten entries that are read at most.
                if (line.isEmpty() || line.startsWith(QLatin1Char('\''))) continue;
                vals.push_back(float(VB::Val(line)));
            }
        } catch (const std::exception&) {
            vals.clear();
        }
        // One value out of range rejects the whole file, whatever the others are. A text without a
        // number reads as 0 and so has the same effect.
        bool bad = false;
        for (float v : vals)
            if (v < 0.0001f || v > 0.9999f) bad = true;
        const int c = int(vals.size());
        if (bad) {
            errText = QStringLiteral(
                "Invalid entry in Custom Duty Factor file: duty factors must be between 0.0001 and 0.9999");
        } else if (c >= 5) {
            useFile = true;
        } else if (c >= 2) {
            errText = QStringLiteral("Custom duty factors file is has ") + QString::number(c) +
                      QStringLiteral(" valid entries.\r\nThis file must have at least 5 valid duty factors to be used.");
        }
    }
    if (useFile) {
        // Brings the file's factors into the falling order of the built-in list, so the sections
        // and result slots always run from the largest duty factor to the smallest.
        std::stable_sort(vals.begin(), vals.end(), [](float a, float b) { return a > b; });
        count = int(vals.size());
        s.dutyFactors = vals;
        return;
    }
    s.dutyFactors = {0.9f, 0.7f, 0.5f, 0.3f, 0.1f, 0.05f, 0.02f, 0.01f, 0.005f, 0.002f};
}

namespace {

QString DutyLabel(float D) {
    // Below 1 % the label keeps decimals, 0.005 giving .5, because whole percents would show 0.
    // From 1 % up it is a whole number with halves to even: 0.125 is 12.5 % and reads 12.
    const float pct = float(D * 100.0f);
    if (D < 0.01f) return VB::Format(Variant(pct), QStringLiteral(".0#"));
    return QString::number(int(VB::RoundHalfEven(double(pct))));
}

QString GridRow(double x, double z) {
    return VB::Left(QStringLiteral("    ") + VB::DoubleText(x) + VB::Space(21), 21) + QStringLiteral("|") +
           VB::Space(5) + FormatSigFig(z, 4, 8);
}

void WriteSection(LineWriter& w, const QString& title, bool pulseType, const CurveTable& table, int first,
                  int last) {
    w.Line(QString(42, QLatin1Char('-')));
    w.Line(title);
    w.Line(QString(42, QLatin1Char('-')));
    w.Line(pulseType ? QStringLiteral("Pulse Duration (sec) |   Peak Impedance")
                     : QStringLiteral(" Cycle Period (sec)  |   Peak Impedance"));
    w.Line(QString(21, QLatin1Char('=')) + QStringLiteral("|") + QString(20, QLatin1Char('=')));
    for (int i = first; i <= last; ++i) w.Line(GridRow(table.t[size_t(i) - 1], table.z[size_t(i) - 1]));
    w.Line(QString());
    w.Line(QString());
}

}  // namespace

// Peak impedance in the periodic steady state for each duty factor at every grid time. For simType
// 2 the grid time is the pulse duration, otherwise the cycle period. Expects the grid and model
// that SetRcModelParams has left in the engine state. Results go to the slot of each factor and,
// if there is a name, to the file.
void SqSimulate(int simType, int first, int last, const StageTable& model, int n, const QString& fileName,
                int16_t& errFlag, QString& msg) {
    EngineState& s = Engine();
    errFlag = 0;
    msg.clear();
    s.dutyFactors.clear();
    try {
        const CurveTable& grid = s.record.curve;
        if (first < 1 || last > grid.Count() || n > model.Count()) throw VBError::SubscriptOutOfRange();
        CurveTable W;
        W.Resize(grid.Count());
        for (int i = first; i <= last; ++i) W.t[size_t(i) - 1] = grid.t[size_t(i) - 1];
        int count = 10;
        QString errText;
        okCustomDutyFactors(errText, count);
        if (count < int(s.dutyFactors.size())) s.dutyFactors.resize(static_cast<size_t>(count));
        if (!errText.isEmpty()) Log(errText);
        const QString twin = XlsName(fileName);
        const bool pulseType = simType == 2;
        // Unit power, so the summed temperature rise is an impedance in K/W.
        const double P = double(1.0f);
        for (int k = 1; k <= int(s.dutyFactors.size()); ++k) {
            const double D = s.dutyFactors[size_t(k) - 1];
            for (int i = first; i <= last; ++i) {
                const double x = W.t[size_t(i) - 1];
                double tp, toff;
                if (pulseType) {
                    tp = x;
                    // Off time from the duty factor: D = 0.1 and a pulse of 1 s give 9 s off, a
                    // cycle of 10 s. For the period type below, x = 1 s is split into 0.1 s on and
                    // 0.9 s off.
                    toff = Aux_Math::Div((1.0 - D) * tp, D);
                } else {
                    tp = x * D;
                    toff = x - tp;
                }
                double sum = 0.0;
                for (int m = 0; m < n; ++m) {
                    const double tau = model.row1[size_t(m)];
                    // The stages can be added because they all peak at the same moment, the end of
                    // the pulse.
                    sum += P * model.row2[size_t(m)] * PeriodicPeak(Aux_Math::Div(tp, tau), Aux_Math::Div(toff, tau));
                }
                W.z[size_t(i) - 1] = sum / P;
            }
            // W is reused for the next factor, so the slot takes a copy. The filled mark tells
            // PackSimGraphData which slots hold a curve, which matters when an abort leaves the
            // later ones untouched.
            s.dutyResults[size_t(k) - 1] = W;
            s.dutyFilled[size_t(k) - 1] = true;
            if (!fileName.isEmpty()) {
                // The old file goes with the first factor, since every section is opened for
                // appending. Closing the file before each poll means that an abort leaves complete
                // sections behind.
                if (k == 1) {
                    KillIfExists(fileName);
                    if (s.services.OutputXLSdata) KillIfExists(twin);
                }
                LineWriter w(fileName, VB::OpenMode::Append, twin);
                WriteSection(w, QStringLiteral("Data for Dutyfactor ") + DutyLabel(float(D)) + QStringLiteral("%"),
                             pulseType, W, first, last);
                w.Close();
            }
            if (!ReportSimProgress()) {
                msg = kSimAborted;
                Log(msg);
                errFlag = 1;
                return;
            }
        }
        if (!fileName.isEmpty() && pulseType) {
            LineWriter w(fileName, VB::OpenMode::Append, twin);
            // The grid table carries the model's own step response, put there by CalcModelCurves.
            // A single pulse is the limit of a duty factor of 0, so no separate computation is
            // needed.
            WriteSection(w, QStringLiteral("Data for single pulse"), true, grid, first, last);
            w.Close();
        }
    } catch (const std::exception& e) {
        msg = QStringLiteral("Error in SqSimulate: ") + ErrorDescription(e);
        Log(msg);
        errFlag = 1;
    }
}

// --- Arbitrary waveform ---------------------------------------------------------------------

bool ReadWaveFile(std::vector<float>& powers, int& stepCount, float& stepDuration, const QString& waveName,
                  QString& msg) {
    msg.clear();
    const QString prefix = QStringLiteral("Wavefile ") + waveName + QStringLiteral(" error: ");
    try {
        if (!StaysInside(waveName) || waveName.trimmed().isEmpty())
            throw VBError(52, QString(), QStringLiteral("Bad file name or number"));
        QString rel = waveName;
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = Engine().services.DataRoot + Engine().services.WaveformDir + rel;
        if (!QFile::exists(path)) throw VBError(53, QString(), QStringLiteral("File not found"));
        const QString text = VB::ReadAllText(path);
        const QStringList items =
            text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        // Item i of the file, what it stands for named in a refusal.
        auto what = [](int i) {
            return i == 0 ? QStringLiteral("the step count")
                          : i == 1 ? QStringLiteral("the step duration")
                                   : QStringLiteral("the power of step ") + QString::number(i - 1);
        };
        auto number = [&](int i) -> double {
            if (i >= items.size())
                throw VBError(62, QString(),
                              QStringLiteral("The file ends before ") + what(i) +
                                  QStringLiteral(": it begins with the step count and the step duration (s), then a "
                                                 "power (W) per step"));
            const auto v = VB::ParseNumber(items[i]);
            if (!v)
                throw VBError(13, QString(),
                              QStringLiteral("Item ") + QString::number(i + 1) + QStringLiteral(", ") + what(i) +
                                  QStringLiteral(", \"") + items[i] + QStringLiteral("\" is not a number"));
            return *v;
        };
        const double cnt = number(0);
        const float dt = float(number(1));
        // Tested before the rounding, so a huge count never reaches the conversion to int.
        if (cnt > 500) {
            msg = prefix + QStringLiteral("More than 500 steps!");
            return false;
        }
        const int c = int(VB::RoundHalfEven(cnt));
        if (c < 1)
            throw VBError(5, QString(),
                          QStringLiteral("The step count ") + VB::DoubleText(cnt) +
                              QStringLiteral(" gives no step: a wave has 1 to 500 steps"));
        // A wave that cannot heat anything is no wave.
        if (!(dt > 0.0f)) throw VBError(5, QString(), QStringLiteral("The step duration must be greater than 0"));
        if (!std::isfinite(dt)) throw VBError(6, QString(), QStringLiteral("The step duration is not a finite number"));
        std::vector<float> p(static_cast<size_t>(c), 0.0f);
        // Powers missing at the end stay 0 and surplus items are ignored: "3, 0.5, 10, 20" is a
        // wave of three steps with 10, 20 and 0 W. An item that is present must be a finite
        // number.
        for (int k = 0; k < c && 2 + k < items.size(); ++k) {
            p[size_t(k)] = float(number(2 + k));
            if (!std::isfinite(p[size_t(k)]))
                throw VBError(6, QString(),
                              QStringLiteral("The power of step %1 is not a finite number").arg(k + 1));
        }
        powers = std::move(p);
        stepCount = c;
        stepDuration = dt;
        return true;
    } catch (const std::exception& e) {
        msg = prefix + ErrorDescription(e);
        return false;
    }
}

namespace {

// The arbitrary wave on one Foster model: per stage the step decay, the
// cycle decay a = exp(-cycle / tau) and the stage's rise after one cycle from
// 0, from which the periodic steady state follows in closed form.
struct WaveModel {
    int n = 0;
    std::vector<double> R, decay, cycleOverTau, oneCycle, steady;
    const std::vector<float>* powers = nullptr;
    int steps = 0;

    // Keeps a pointer to the powers and no copy, so that vector must outlive the object.
    WaveModel(const StageTable& model, int stages, int stepCount, float stepDuration, const std::vector<float>& p)
        : n(stages), powers(&p), steps(stepCount) {
        for (int i = 0; i < n; ++i) {
            const double tau = model.row1[size_t(i)];
            R.push_back(model.row2[size_t(i)]);
            // The part of the gap to its target that a stage closes in one step. Power is constant
            // within a step, so this update is exact whatever the step length. For a step as long
            // as the time constant it is 0.632.
            decay.push_back(1.0 - CheckedExp(-Aux_Math::Div(double(stepDuration), tau)));
            cycleOverTau.push_back(Aux_Math::Div(double(stepCount) * double(stepDuration), tau));
        }
        oneCycle.assign(size_t(n), 0.0);
        for (int k = 0; k < steps; ++k)
            for (int i = 0; i < n; ++i) oneCycle[size_t(i)] += ((*powers)[size_t(k)] * R[size_t(i)] - oneCycle[size_t(i)]) * decay[size_t(i)];
        // x0 = g / (1 - a): the start of every cycle once the stage has settled.
        for (int i = 0; i < n; ++i) {
            const double oneMinusA = -std::expm1(-cycleOverTau[size_t(i)]);
            // If the cycle is so short against the time constant that the difference vanishes,
            // there is no quotient to form, and the stage counts as 0.
            steady.push_back(oneMinusA > 0.0 ? oneCycle[size_t(i)] / oneMinusA : 0.0);
        }
    }
    // Peak of one cycle from the stage values x (left at the cycle's end), the
    // totals summed in single precision as the cycle-by-cycle run sums them.
    float Cycle(std::vector<double>& x) const {
        // Starting at 0 means that a wave which only cools reports a peak of 0.
        float peak = 0.0f;
        for (int k = 0; k < steps; ++k) {
            float total = 0.0f;
            const double pk = (*powers)[size_t(k)];
            for (int i = 0; i < n; ++i) {
                // Moves stage i towards its steady value for this power. With a target of 10, a
                // value of 4 and a decay of 0.5 it goes to 7. The values stay in x, so the next
                // call continues with the next cycle.
                x[size_t(i)] += (pk * R[size_t(i)] - x[size_t(i)]) * decay[size_t(i)];
                total = float(total + float(x[size_t(i)]));
            }
            peak = std::max(peak, total);
        }
        return peak;
    }
    // Peak of cycle c of a cold start, without running the cycles before it:
    // each stage starts the cycle at x0 (1 - a^(c - 1)).
    float PeakOfCycle(double c) const {
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            x[size_t(i)] = -steady[size_t(i)] * std::expm1(-(c - 1.0) * cycleOverTau[size_t(i)]);
        return Cycle(x);
    }
    float SteadyPeak() const {
        std::vector<double> x = steady;
        return Cycle(x);
    }
};

// The end of the run: the peak grew by less than 0.1 % over the last ten
// cycles, and it lies within 0.1 % of the periodic steady state (a stage far
// slower than the cycle grows by less than that long before it settles).
bool Settled(float before10, float now, float steadyPeak) {
    return float(before10 * 1.001) > now && std::fabs(double(now) - double(steadyPeak)) <= 1e-3 * std::fabs(double(steadyPeak));
}

}  // namespace

// Runs the wave cycle by cycle from cold until the peaks settle or the table of 10000 rows is
// full. In the second case it may rewrite the later half of the table to reach the settled state.
// result and s.waveCycles are parallel: the peak and the cycle number of each row.
void ArbitSim(std::vector<float>& result, int16_t& cycleCount, const StageTable& model, int n, int stepCount,
              float stepDuration, const std::vector<float>& powers, const QString& fileName,
              const QString& waveName, int16_t& errFlag, QString& msg) {
    EngineState& s = Engine();
    errFlag = 0;
    msg.clear();
    cycleCount = 0;
    try {
        if (n > model.Count() || stepCount > int(powers.size())) throw VBError::SubscriptOutOfRange();
        constexpr int kMaxRows = 10000, kFirstHalf = kMaxRows / 2;
        const WaveModel wave(model, n, stepCount, stepDuration, powers);
        const float steadyPeak = wave.SteadyPeak();
        std::vector<double> x(static_cast<size_t>(n), 0.0);
        // One element more than there are rows, so that cycle c sits at index c. Index 0 is no
        // cycle, and the settling test therefore begins at cycle 20.
        std::vector<float> peak(size_t(kMaxRows) + 1, 0.0f);
        int cycles = kMaxRows;
        bool settled = false;
        for (int c = 1; c <= kMaxRows; ++c) {
            peak[size_t(c)] = wave.Cycle(x);
            if (c % 10 == 0 && c > 10 && Settled(peak[size_t(c) - 10], peak[size_t(c)], steadyPeak)) {
                cycles = c;
                settled = true;
                break;
            }
            if (!ReportSimProgress()) {
                // An abort is a failure the client must see as such.
                errFlag = 1;
                msg = kSimAborted;
                Log(msg);
                return;
            }
        }
        // Drops the unused index 0 and the part behind the last cycle that was run.
        std::vector<float> cycleNo(static_cast<size_t>(cycles)), peaks(peak.begin() + 1, peak.begin() + 1 + cycles);
        for (int c = 1; c <= cycles; ++c) cycleNo[size_t(c) - 1] = float(c);
        // A peak that still grows with the table full belongs to a stage far
        // slower than the cycle: find the cycle where it settles (closed form,
        // doubling then halving over multiples of ten) and end the table
        // there, its second half at cycles spaced evenly in the logarithm.
        const double steadyAbs = std::fabs(double(steadyPeak));
        // A run that stopped growing just short of the test, yet lies within 0.1 % of the steady
        // peak, keeps its plain table.
        if (!settled && std::fabs(double(peak[size_t(kMaxRows)]) - double(steadyPeak)) > 1e-3 * steadyAbs) {
            constexpr double kLastCycle = 1e9;
            auto settledAt = [&](double c) { return Settled(wave.PeakOfCycle(c - 10), wave.PeakOfCycle(c), steadyPeak); };
            double lo = kMaxRows, hi = kMaxRows;
            // Doubling brackets the settling cycle. If it is 35000, hi goes from 10000 to 20000
            // and 40000, and lo stays at 20000. At the last cycle allowed the search stops,
            // settled or not.
            while (hi < kLastCycle && !settledAt(hi)) {
                lo = hi;
                hi = std::min(kLastCycle, 2 * hi);
            }
            while (hi - lo > 10) {
                // The midpoint rounded down to a multiple of ten: 20000 and 40000 give 30000.
                // Should rounding bring it down to lo, no progress is possible and the loop ends.
                const double mid = 10.0 * std::floor((lo + hi) / 20.0);
                if (mid <= lo) break;
                if (settledAt(mid)) hi = mid;
                else lo = mid;
            }
            double prev = kFirstHalf;
            for (int r = kFirstHalf; r < kMaxRows; ++r) {
                const double f = double(r - kFirstHalf + 1) / double(kMaxRows - kFirstHalf);
                // Spaces the rows evenly in the logarithm from cycle 5001 to hi. For hi = 40000
                // the row in the middle lies at the root of 5001 x 40000, about cycle 14144.
                double c = std::round((kFirstHalf + 1) * std::pow(hi / (kFirstHalf + 1), f));
                // When hi is not far away, neighbouring rows would round to the same cycle. This
                // keeps the numbers strictly rising, and the line below makes the table end at hi.
                c = std::max(c, prev + 1);
                if (r == kMaxRows - 1) c = std::max(hi, prev + 1);
                cycleNo[size_t(r)] = float(c);
                peaks[size_t(r)] = wave.PeakOfCycle(c);
                prev = c;
            }
            if (!ReportSimProgress()) {
                errFlag = 1;
                msg = kSimAborted;
                Log(msg);
                return;
            }
        }
        // True when the last row's cycle number exceeds the number of rows, which means that the
        // table skips cycles.
        const bool spread = cycleNo.back() > float(cycles);
        cycleCount = int16_t(cycles);
        // The results are stored before the file is written, so they remain available if the
        // writing fails.
        result = std::move(peaks);
        s.waveCycleReached = spread ? int32_t(std::lround(double(cycleNo.back()))) : cycles;
        s.waveCycles = std::move(cycleNo);
        if (!fileName.isEmpty()) {
            const QString twin = XlsName(fileName);
            KillIfExists(fileName);
            KillIfExists(twin);
            LineWriter w(fileName, VB::OpenMode::Output, twin);
            w.Line(QString(40, QLatin1Char('-')));
            w.Line(QStringLiteral("Data for Arbitrary Waveform file: ") + waveName);
            // Rows that do not run cycle by cycle say so, and how far they go.
            if (spread)
                w.Line(QStringLiteral("Cycles run: ") + QString::number(s.waveCycleReached) +
                       QStringLiteral(" (one row per cycle to cycle ") + QString::number(kFirstHalf) +
                       QStringLiteral(", then rows at cycles spaced evenly in the logarithm)"));
            w.Line(QString(40, QLatin1Char('-')));
            w.Line(QStringLiteral("# of Cycles  |  Delta Tj (") + kDegC + QStringLiteral(")"));
            w.Line(QStringLiteral("===========  |  ============="));
            for (int r = 0; r < cycles; ++r)
                w.Line(VB::Left(QStringLiteral("   ") + QString::number(qint64(s.waveCycles[size_t(r)])) + VB::Space(13), 13) +
                       QStringLiteral("|") + VB::Space(4) + FormatSigFig(result[size_t(r)], 4, 8));
            w.Close();
        }
    } catch (const std::exception& e) {
        msg = QStringLiteral("ArbitSim error: ") + ErrorDescription(e);
        Log(msg);
        errFlag = 1;
    }
}

// --- Power cycling ------------------------------------------------------------------------------

void PwrCycTmaxTmin(const StageTable& model, int n, const PwrCycRequest& request, PwrCycResult& result) {
    result.msg.clear();
    try {
        float D = float(VB::Val(request.duty));
        const float ton = float(VB::Val(request.onTime));
        const float P = float(VB::Val(request.power));
        const float tref = float(VB::Val(request.refTemp));
        // Values above 1 are taken as percent: "25" and "0.25" both mean a quarter. "1" is not
        // above 1 and therefore means 100 %, so one percent has to be given as 0.01.
        if (D > 1.0f) D = D / 100.0f;
        // A duty cycle outside (0, 100 %] (0 also for a text without a
        // number), an on time that is not positive and a number beyond a
        // Single have no power cycle to compute.
        auto refuse = [](const char* text) { throw VBError(5, QString(), QString::fromUtf8(text)); };
        if (!(D > 0.0f) || D > 1.0f) refuse("The duty cycle must lie above 0 and at most 100 %");
        if (!(ton > 0.0f)) refuse("The on time must be greater than 0");
        if (!std::isfinite(ton)) refuse("The on time is not a finite number");
        // A power or temperature without a number reads as 0, a cycle of
        // no power at 0 degC that nobody asked for; a negative power cools.
        if (!StartsWithNumber(request.power) || P < 0.0f) refuse("The power must be a number of watts, 0 or more");
        if (!std::isfinite(P)) refuse("The power is not a finite number");
        if (!StartsWithNumber(request.refTemp)) refuse("The reference temperature must be a number of \u00B0C");
        if (!std::isfinite(tref)) refuse("The reference temperature is not a finite number");
        // An on time of 2 s at 25 % gives 2 x 0.75 / 0.25 = 6 s off. At 100 % the off time is 0,
        // and the maximum and minimum coincide.
        const float toff = float(Aux_Math::Div(double(ton) * (1.0 - double(D)), double(D)));
        if (n > model.Count()) throw VBError::SubscriptOutOfRange();
        std::vector<float> mx(static_cast<size_t>(n)), mn(static_cast<size_t>(n));
        float sumMx = 0.0f, sumMn = 0.0f;
        for (int j = 0; j < n; ++j) {
            const double tau = model.row1[size_t(j)];
            const double b = CheckedExp(-Aux_Math::Div(toff, tau));
            // The peak of one stage at the end of the on time, which then decays over the off time
            // to its minimum. For P R = 10 K, tau = 2 s, 2 s on and 6 s off the maximum is 0.632 /
            // 0.982 x 10 = 6.44 K and the minimum 0.0498 times that, 0.32 K.
            mx[size_t(j)] = float(P * model.row2[size_t(j)] * PeriodicPeak(Aux_Math::Div(ton, tau), Aux_Math::Div(toff, tau)));
            mn[size_t(j)] = float(b * mx[size_t(j)]);
            sumMx += mx[size_t(j)];
            sumMn += mn[size_t(j)];
        }
        // Finite inputs can still overflow a Single (a huge power on a large
        // resistance).
        if (!std::isfinite(tref + sumMx) || !std::isfinite(tref + sumMn))
            refuse("The temperatures are beyond a Single: the power or the model's resistances are too large");
        result.tMax = tref + sumMx;
        result.tMin = tref + sumMn;
        // A cycle of 400 steps, so the profile has 401 points with both ends included: 8 s give a
        // step of 0.02 s.
        result.dt = float((ton + toff) / 400.0f);
        result.profile.assign(401, 0.0f);
        result.profile[0] = result.tMin;
        for (int i = 1; i <= 400; ++i) {
            const float t = float(i * result.dt);
            double sum = 0.0;
            for (int j = 0; j < n; ++j) {
                const double tau = model.row1[size_t(j)];
                // While the power is on, each stage rises from its minimum towards P R; afterwards
                // it decays from its maximum. Both branches give the maximum at the end of the on
                // time, so the profile has no jump there.
                if (t <= ton)
                    sum += mn[size_t(j)] + (P * model.row2[size_t(j)] - mn[size_t(j)]) * (1.0 - CheckedExp(-t / tau));
                else
                    sum += mx[size_t(j)] * CheckedExp(-(t - ton) / tau);
            }
            result.profile[size_t(i)] = float(tref + sum);
        }
        QString errText;
        // A file that can't be written sets the message but leaves the computed temperatures in
        // place, so the client can still get them.
        WritePwrCycSimData(result, request, errText);
        if (!errText.isEmpty()) {
            Log(errText);
            result.msg = errText;
        }
    } catch (const std::exception& e) {
        result.msg = QStringLiteral("Error in PwrCycTmaxTmin: ") + ErrorDescription(e);
        Log(result.msg);
    }
}

void WritePwrCycSimData(const PwrCycResult& result, const PwrCycRequest& request, QString& errText) {
    errText.clear();
    try {
        QStringList lines;
        lines << QString(24, QLatin1Char('-')) << QStringLiteral("Power Cycle Description:") << QString(24, QLatin1Char('-'))
              << QStringLiteral("On-Power: ") + request.power + QStringLiteral("W")
              << QStringLiteral("Duration: ") + request.onTime + QStringLiteral("sec")
              << QStringLiteral("Duty Cycle: ") + request.duty + QStringLiteral("%")
              << QStringLiteral("Reference Temp: ") + request.refTemp + kDegC << QString(19, QLatin1Char('-'))
              << QStringLiteral("Simulation Summary:") << QString(19, QLatin1Char('-'))
              << QStringLiteral("Tj Max: ") + VB::Format(Variant(result.tMax), QStringLiteral("0.0")) + kDegC
              << QStringLiteral("Tj Man: ") + VB::Format(Variant(result.tMin), QStringLiteral("0.0")) + kDegC
              << QStringLiteral("Delta Tj: ") + VB::Format(Variant(float(result.tMax - result.tMin)), QStringLiteral("#")) +
                     kDegC;
        // Thins the profile for the file: 401 points give a step of 4, so rows 0, 4, up to 400,
        // 101 in all. An empty profile would give 0 or less, which is why the loop has a minimum
        // step of 1.
        const int stepRow = int(VB::RoundHalfEven((int(result.profile.size()) - 1) / 100.0));
        // Without a name nothing is written, and that counts as success.
        if (request.name.isEmpty()) return;
        // Tested before any folder is created, so a refused name leaves no trace on the disk.
        if (!StaysInside(request.name)) throw VBError(52, QString(), QStringLiteral("Bad file name or number"));
        const Services& sv = Engine().services;
        const QString folder = sv.DataRoot + sv.PwrCycleDir;
        QDir().mkpath(folder);
        QString rel = request.name;
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const int slash = rel.indexOf(QLatin1Char('/'));
        if (slash >= 0) QDir().mkpath(folder + rel.left(slash + 1));
        const QString file = folder + rel + QStringLiteral("_PwrCycSim.txt");
        LineWriter w(file, VB::OpenMode::Output, XlsName(file));
        for (const QString& l : lines) w.Line(l);
        w.Line(QString(42, QLatin1Char('-')));
        w.Line(QStringLiteral("Time versus Junction Temperature"));
        w.Line(QStringLiteral("(One cycle shown, power-on starts @ time = 0)"));
        w.Line(QString(42, QLatin1Char('-')));
        w.Line(QStringLiteral("     Time (sec)      |       Tj (") + kDegC + QStringLiteral(")"));
        w.Line(QString(21, QLatin1Char('=')) + QStringLiteral("|") + QString(20, QLatin1Char('=')));
        for (int i = 0; i < int(result.profile.size()); i += std::max(stepRow, 1))
            w.Line(VB::Left(VB::Space(6) + VB::Format(Variant(float(i * result.dt)), QStringLiteral("0.000")) +
                                VB::Space(21),
                            21) +
                   QStringLiteral("|") + VB::Space(8) +
                   VB::Format(Variant(result.profile[size_t(i)]), QStringLiteral("0.0")));
        w.Line(QString());
        w.Close();
    } catch (const std::exception& e) {
        errText = QStringLiteral("Error in WritePwrCycSimData: ") + ErrorDescription(e);
    }
}

}  // namespace modModel

// --- Request entry points ----------------------------------------------------------------------

namespace modModel {

namespace {

const VBArray& ArrayOf(const Variant& v) { return v.array(); }

Variant Element(const Variant& arr, int i) { return ArrayOf(arr).get(i); }

Variant MakeArray(VBArray&& a) { return Variant(std::make_shared<VBArray>(std::move(a))); }

VBArray StageArray(const StageTable& m, int n) {
    // Row 1 takes the table's first row and row 2 the second, with one column per stage from 1,
    // the same layout that ReadModelVariant accepts from a client.
    if (n > m.Count()) throw VBError::SubscriptOutOfRange();
    VBArray a(VarType::Double, 1, 2, 1, n);
    for (int k = 1; k <= n; ++k) {
        a.at<double>(1, k) = m.row1[size_t(k) - 1];
        a.at<double>(2, k) = m.row2[size_t(k) - 1];
    }
    return a;
}

VBArray CurveArray(const CurveTable& c) {
    VBArray a(VarType::Double, 1, 2, 1, c.Count());
    for (int k = 1; k <= c.Count(); ++k) {
        a.at<double>(1, k) = c.t[size_t(k) - 1];
        a.at<double>(2, k) = c.z[size_t(k) - 1];
    }
    return a;
}

VBArray DoubleVector(const std::vector<double>& v) {
    VBArray a = VBArray::Doubles(1, int(v.size()));
    for (size_t k = 0; k < v.size(); ++k) a.at<double>(int(k) + 1) = v[k];
    return a;
}

}  // namespace

// Gives a refusal something to show for a value of any kind. It catches a failed conversion
// itself, as an error here would replace the message that is being built.
QString ShownValue(const Variant& v) {
    if (v.isArray()) return QStringLiteral("an array");
    if (v.isEmpty()) return QStringLiteral("empty");
    if (v.type() == VarType::String) return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    try {
        return v.toString();
    } catch (const std::exception&) {
        return QStringLiteral("a value of another kind");
    }
}

double RequestNumber(const Variant& v, const QString& what) {
    // An empty value is refused separately, as it can pass for the number 0 in a numeric test.
    // Text that holds a number is accepted.
    if (v.isArray() || !VB::IsNumeric(v) || v.isEmpty())
        throw VBError(13, QString(), what + QStringLiteral(" ") + ShownValue(v) + QStringLiteral(" is not a number"));
    try {
        return v.toDouble();
    } catch (const std::exception&) {
        throw VBError(6, QString(), what + QStringLiteral(" ") + ShownValue(v) + QStringLiteral(" is beyond a number"));
    }
}

int16_t RequestTestType(const Variant& v) {
    const double type = VB::RoundHalfEven(RequestNumber(v, QStringLiteral("The test type")));
    // The negated comparison also catches a NaN, and the limit keeps the conversion below inside
    // 16 bits. Halves were rounded to even before, so 2.5 is type 2.
    if (!(std::fabs(type) <= 32767.0))
        throw VBError(6, QString(),
                      QStringLiteral("The test type ") + VB::DoubleText(type) +
                          QStringLiteral(" is beyond the numbers of the test types"));
    return int16_t(type);
}

const VBArray& RequestArray(const Variant& v, int count, const QString& layout) {
    // A lower bound of 0 is accepted as well as 1, since the elements are read from 1 in either
    // case. The reference returned points into v, so v must stay alive and unchanged while it is
    // used.
    if (!v.isArray() || v.array().dims() != 1 || v.array().LBound() > 1 || v.array().UBound() < count)
        throw VBError(9, QString(),
                      QStringLiteral("The request is not an array of ") + QString::number(count) +
                          QStringLiteral(" elements from 1 (") + layout + QStringLiteral(")"));
    return v.array();
}

// Checks and copies a client's model: a pair of stage count and table. n and model are written
// step by step, so after a refusal they may hold part of the new model and must not be used.
void ReadModelVariant(const Variant& m, StageTable& model, int16_t& n) {
    auto refuse = [](const QString& text) { throw VBError(5, QString(), text); };
    if (!m.isArray() || m.array().dims() != 1 || m.array().LBound() > 1 || m.array().UBound() < 2)
        refuse(QStringLiteral("The model is not the pair of its stage count (element 1) and its stage table "
                              "(element 2)"));
    const VBArray& pair = m.array();
    const double count = RequestNumber(pair.get(1), QStringLiteral("The model's stage count"));
    const Variant tableV = pair.get(2);
    if (!tableV.isArray() || tableV.array().dims() != 2 || tableV.array().LBound(1) != 1 ||
        tableV.array().UBound(1) != 2 || tableV.array().LBound(2) != 1)
        refuse(QStringLiteral("The model's stage table is not a table of 2 rows (time constants in s, resistances in "
                              "K/W) by a column per stage, from column 1"));
    const VBArray& table = tableV.array();
    const int u = table.UBound(2);
    const double stages = VB::RoundHalfEven(count);
    // The count is rounded half to even before the tests, so 2.5 gives two stages and 0.5 gives
    // none and is refused. The negation catches a NaN.
    if (!(stages >= 1))
        refuse(QStringLiteral("The model has ") + VB::DoubleText(stages) +
               QStringLiteral(" stages: it needs 1 stage or more"));
    if (stages > u)
        refuse(QStringLiteral("The model has ") + VB::DoubleText(stages) + QStringLiteral(" stages, but its stage table holds ") +
               QString::number(u) + QStringLiteral(": give a count of at most ") + QString::number(u) +
               QStringLiteral(", or a column for every stage"));
    n = int16_t(stages);
    model.Resize(u);
    for (int k = 1; k <= u; ++k) {
        // The columns beyond the count are kept as they are, not used.
        const QString stage = QStringLiteral("Stage ") + QString::number(k) + QStringLiteral(": ");
        auto value = [&](int row, const char* what) {
            const Variant v = table.get(row, k);
            // Spare columns may hold anything: what is not a number becomes 0, without an error. A
            // stage within the count goes through the strict check instead.
            if (k > n) return VB::IsNumeric(v) && !v.isArray() ? v.toDouble() : 0.0;
            return RequestNumber(v, stage + QString::fromUtf8(what));
        };
        const double tau = value(1, "the time constant"), r = value(2, "the resistance");
        model.row1[size_t(k) - 1] = tau;
        model.row2[size_t(k) - 1] = r;
        if (k > n) continue;
        // A stage's capacitance is its time constant over its resistance:
        // both must be finite and above 0.
        if (!std::isfinite(tau) || !(tau > 0.0))
            refuse(stage + QStringLiteral("the time constant ") + VB::DoubleText(tau) +
                   QStringLiteral(" s is not a finite number above 0"));
        if (!std::isfinite(r) || !(r > 0.0))
            refuse(stage + QStringLiteral("the resistance ") + VB::DoubleText(r) +
                   QStringLiteral(" K/W is not a finite number above 0"));
    }
}

void CheckFosterNetwork(const std::vector<double>& R, const std::vector<double>& C) {
    auto refuse = [](const QString& text) { throw VBError(5, QString(), text); };
    if (R.size() != C.size())
        refuse(QStringLiteral("The network has ") + QString::number(R.size()) + QStringLiteral(" resistances and ") +
               QString::number(C.size()) + QStringLiteral(" capacitances: give one capacitance per resistance"));
    if (R.empty()) refuse(QStringLiteral("The network has no stage: give it 1 stage or more"));
    std::vector<std::pair<double, int>> taus;
    for (size_t k = 0; k < R.size(); ++k) {
        const QString stage = QStringLiteral("Stage ") + QString::number(k + 1) + QStringLiteral(" (element ") +
                              QString::number(k) + QStringLiteral("): ");
        if (!std::isfinite(R[k]) || !(R[k] > 0.0))
            refuse(stage + QStringLiteral("the resistance ") + VB::DoubleText(R[k]) +
                   QStringLiteral(" K/W is not a finite number above 0"));
        if (!std::isfinite(C[k]) || !(C[k] > 0.0))
            refuse(stage + QStringLiteral("the capacitance ") + VB::DoubleText(C[k]) +
                   QStringLiteral(" J/K is not a finite number above 0"));
        // Two valid factors can still overflow or vanish in the product: 1e200 x 1e200 is infinite
        // and 1e-200 x 1e-200 is 0. For that reason the time constant gets its own test.
        const double tau = R[k] * C[k];
        if (!std::isfinite(tau) || !(tau > 0.0))
            refuse(stage + QStringLiteral("the time constant R x C = ") + VB::DoubleText(tau) +
                   QStringLiteral(" s is not a finite number above 0"));
        taus.emplace_back(tau, int(k));
    }
    // After sorting, equal time constants are neighbours, so one pass finds them. The stage index
    // goes along for the message, which names the lower stage first. Just exact equality is
    // refused here; close values pass.
    std::sort(taus.begin(), taus.end());
    for (size_t k = 1; k < taus.size(); ++k)
        if (taus[k].first == taus[k - 1].first)
            refuse(QStringLiteral("Stages ") + QString::number(std::min(taus[k - 1].second, taus[k].second) + 1) +
                   QStringLiteral(" and ") + QString::number(std::max(taus[k - 1].second, taus[k].second) + 1) +
                   QStringLiteral(" share the time constant ") + VB::DoubleText(taus[k].first) +
                   QStringLiteral(" s: a Foster network's stages each need a time constant of their own; make them "
                                  "one stage of their resistances added"));
}

// Takes the point range from the record, so StoreReviewData has to come first; otherwise the range
// would be that of the record before it.
void SetRcModelTask(const TaskLink& task) {
    EngineState& s = Engine();
    s.modelTask = task;
    s.modelTask.registered = true;
    s.firstPoint = s.record.firstRow;
    s.lastPoint = s.record.lastRow;
    s.runMode = 0;
    s.scale = 1.0f;
}

void StoreReviewData(const QString& name, const CurveRecord& record) {
    Engine().record = record;
    // Set after the copy, which brings a result file name of its own. PutFitData later writes to
    // this name.
    Engine().record.resultFile = name;
}

void StartModelData(const Variant& indata, Variant& retData) {
    // Clears the name in the record, so PutFitData has no file to write until a new record is
    // stored. The request's own file name goes to s.resultFile instead.
    Engine().record.resultFile.clear();
    Engine().runMode = 0;
    SetRcModelParams(indata, retData);
}

void StartPwrCycModel(const Variant& indata, Variant& retData) {
    // The mode must be set before the call, as SetRcModelParams chooses by it both what it
    // computes and the form of its answer.
    Engine().runMode = 2;
    SetRcModelParams(indata, retData);
}

// Shared start of the requests on a given model: clears the old results, reads the model, lays the
// time grid and then acts by run mode. Modes 0 and 1 answer with a message, empty on success. Mode
// 2 answers with an array of four elements, whose second is the message.
void SetRcModelParams(const Variant& indata, Variant& retData) {
    EngineState& s = Engine();
    try {
        const VBArray& req = RequestArray(indata, 3, QStringLiteral("its test type, its model and its result file"));
        const Variant m = req.get(2);
        s.resultFile = req.get(3).toString();
        s.record.model = StageTable();
        s.record.curve = CurveTable();
        // Old curves and their filled marks are cleared together, so the graph packet can't show
        // slots of an earlier model.
        for (auto& slot : s.dutyResults) slot = CurveTable();
        s.dutyFilled.assign(10, false);
        ReadModelVariant(m, s.record.model, s.n);
        s.totalR = SumStageR(s.n, s.record.model);
        const std::vector<double> grid = ModelTimeGrid();
        s.record.curve.Resize(int(grid.size()));
        s.record.curve.t = grid;
        switch (s.runMode) {
        case 0:
        case 1: {
            // A simulation passes no name here: it writes its result file itself later, and the
            // curve table should not go into it.
            const QString name = s.runMode == 0 ? s.resultFile : QString();
            retData = Variant(CalcModelCurves(s.record.model, s.n, s.record.curve, s.modelCurve, s.firstPoint,
                                              s.lastPoint, s.record.maxImped, name));
            break;
        }
        case 2: {
            VBArray out = VBArray::Variants(1, 4);
            // In this mode element 1 is the duty cycle, and three more elements are needed, so the
            // array is checked again for six.
            RequestArray(indata, 6,
                         QStringLiteral("its duty cycle, its model, its result name, its on time, its power and its "
                                        "reference temperature"));
            PwrCycRequest r;
            r.duty = req.get(1).toString();
            r.name = s.resultFile;
            r.onTime = req.get(4).toString();
            r.power = req.get(5).toString();
            r.refTemp = req.get(6).toString();
            PwrCycResult res;
            PwrCycTmaxTmin(s.record.model, s.n, r, res);
            VBArray tmm = VBArray::Singles(1, 2);
            tmm.at<float>(1) = res.tMax;
            tmm.at<float>(2) = res.tMin;
            out.set(1, MakeArray(std::move(tmm)));
            out.set(2, Variant(res.msg));
            out.set(3, Variant(res.dt));
            // After a refusal there is no profile, and element 4 stays empty.
            if (!res.profile.empty()) {
                VBArray prof(VarType::Single, 1, 1, 0, int(res.profile.size()) - 1);
                for (int i = 0; i < int(res.profile.size()); ++i) prof.at<float>(1, i) = res.profile[size_t(i)];
                out.set(4, MakeArray(std::move(prof)));
            }
            retData = MakeArray(std::move(out));
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        // Logged, and returned where the request's answer carries its message.
        const QString msg = QStringLiteral("Error in SetRcModelParams: ") + ErrorDescription(e);
        Log(msg);
        // Even an error keeps the array form in mode 2, with just the message set, so the client
        // reads it at the same place as after a computed cycle.
        if (s.runMode == 2) {
            VBArray out = VBArray::Variants(1, 4);
            out.set(2, Variant(msg));
            retData = MakeArray(std::move(out));
        } else {
            retData = Variant(msg);
        }
    }
}

QString CalcModelCurves(const StageTable& model, int n, CurveTable& grid, std::vector<double>& Z, int16_t& first,
                        int16_t& last, float& maximum, const QString& name) {
    // Computes the step response of a given model over the whole grid and puts it both into Z and
    // into the grid's impedance column. The point range is set to the full grid through first and
    // last. Returns an empty text on success, else the message of the step that failed.
    first = 1;
    last = int16_t(grid.Count());
    maximum = 0.0f;
    Z.assign(size_t(last), 0.0);
    Engine().scale = 1.0f;
    // DynaModel sorts the table it gets. With a copy the stages in the record keep the order in
    // which the client gave them, and so do the file and the graph data.
    StageTable copy;
    copy.Resize(std::max(n, 0));
    for (int k = 0; k < n && k < model.Count(); ++k) {
        copy.row1[size_t(k)] = model.row1[size_t(k)];
        copy.row2[size_t(k)] = model.row2[size_t(k)];
    }
    if (n > model.Count()) return QStringLiteral("modModel.DynaModel: Subscript out of range");
    SortStagesByTau(copy, n);
    QString msg;
    DynaModel(grid.t, last, copy, Z, n, msg);
    if (!msg.isEmpty()) return msg;
    Engine().totalR = SumStageR(n, copy);
    for (int i = 0; i < last; ++i) grid.z[size_t(i)] = Z[size_t(i)];
    return WriteHCData(name, n, true);
}

// Runs one simulation request from the checks to the file. retData ends as a message, empty on
// success. The simulation type is read first and the model after it, since SetRcModelParams also
// clears the results of the previous run.
void RunWaveSimulation(const Variant& indata, Variant& retData) {
    EngineState& s = Engine();
    s.runMode = 1;
    retData = Variant(QString());
    QString msg;
    try {
        const VBArray& req = RequestArray(indata, 5,
                                          QStringLiteral("its test type, its model, its result file, its simulation "
                                                         "type and its wave file"));
        const double type = RequestNumber(req.get(4), QStringLiteral("The simulation type"));
        // A type of none of the simulations computes nothing.
        s.simType = std::fabs(type) < 32767.0 ? int16_t(VB::RoundHalfEven(type)) : int16_t(-1);
    } catch (const std::exception& e) {
        retData = Variant(QStringLiteral("Error in RunWaveSimulation: ") + ErrorDescription(e));
        return;
    }
    SetRcModelParams(indata, retData);
    // A text in the answer at this point is the reason why the model was not accepted, and it goes
    // back to the client as it is.
    if (!retData.toString().isEmpty()) return;
    int16_t failed = 0;
    switch (s.simType) {
    case 0:
    case 2:
        SqSimulate(s.simType, s.firstPoint, s.lastPoint, s.record.model, s.n, s.resultFile, failed, msg);
        break;
    case 1: {
        std::vector<float> powers;
        int steps = 0;
        float dt = 0.0f;
        QString wave;
        try {
            // Read just for this type, so the square-wave types can carry anything as their fifth
            // element.
            wave = Element(indata, 5).toString();
        } catch (const std::exception& e) {
            msg = QStringLiteral("Wavefile  error: ") + ErrorDescription(e);
            break;
        }
        if (!ReadWaveFile(powers, steps, dt, wave, msg)) {
            retData = Variant(msg);
            return;
        }
        // The number of rows comes back through s.lastPoint, which until then held the last point
        // of the time grid.
        ArbitSim(s.waveResult, s.lastPoint, s.record.model, s.n, steps, dt, powers, s.resultFile, wave, failed, msg);
        break;
    }
    default:
        break;
    }
    retData = Variant(msg);
}

// --- Graph packets ---------------------------------------------------------------------------

void PackModelGraphData(const Variant& indata, Variant& retData) {
    // Packs the current model for the client's graph in eleven fixed positions. Element 1 of the
    // request asks for normalised curves. The stage table in element 8 stays in K/W either way.
    EngineState& s = Engine();
    const bool normalise = Element(indata, 1).toBool();
    VBArray out = VBArray::Variants(1, 11);
    out.set(1, Variant(s.services.MvFlag));
    out.set(2, Variant(s.services.HeatChannel));
    VBArray curve = CurveArray(s.record.curve);
    VBArray model = StageArray(s.record.model, s.n);
    VBArray zModel = DoubleVector(s.modelCurve);
    // A model of one stage gets neither the text table in element 11 nor the normalisation.
    if (s.n >= 2) {
        std::vector<QString> tauText, rText;
        FormatModelTable(s.n, tauText, rText);
        VBArray text = VBArray::Strings(1, s.n + 1);
        text.at<QString>(1) = QStringLiteral("Imped (") + kDegC + QStringLiteral("/W)    Tau (sec)");
        for (int k = 1; k <= s.n; ++k)
            text.at<QString>(k + 1) =
                VB::Left(QStringLiteral("  ") + rText[size_t(k) - 1] + VB::Space(20), 16) + tauText[size_t(k) - 1];
        out.set(11, MakeArray(std::move(text)));
        if (normalise) {
            // Divides by the total resistance, so a curve that ends at the model's steady value
            // ends at 1. The measured curve is divided within the used range, the model curve
            // throughout.
            for (int j = s.firstPoint; j <= s.lastPoint; ++j)
                curve.at<double>(2, j) = curve.at<double>(2, j) / double(s.totalR);
            for (double& v : zModel.vec<double>()) v /= double(s.totalR);
        }
    }
    out.set(3, MakeArray(std::move(curve)));
    out.set(4, Variant(s.firstPoint));
    out.set(5, Variant(s.lastPoint));
    out.set(6, Variant(s.record.maxImped));
    out.set(7, Variant(true));
    out.set(8, MakeArray(std::move(model)));
    out.set(9, Variant(s.n));
    out.set(10, MakeArray(std::move(zModel)));
    retData = MakeArray(std::move(out));
}

void PackSimGraphData(const Variant& indata, Variant& retData) {
    EngineState& s = Engine();
    const bool normalise = Element(indata, 1).toBool();
    // Emptied first, so a type without a simulation leaves an empty answer and no leftover.
    retData = Variant();
    if (s.simType != 0 && s.simType != 1 && s.simType != 2) return;
    if (s.simType == 1) {
        VBArray out = VBArray::Variants(1, 4);
        out.set(1, Variant(s.services.MvFlag));
        out.set(2, Variant(s.services.HeatChannel));
        const int C = int(s.waveResult.size());
        VBArray w(VarType::Single, 1, 2, 1, C);
        for (int c = 1; c <= C; ++c) {
            // Takes the row's own cycle number where there is one, since the rows may skip cycles.
            // Without one the row number serves as the cycle.
            w.at<float>(1, c) = c <= int(s.waveCycles.size()) ? s.waveCycles[size_t(c) - 1] : float(c);
            w.at<float>(2, c) = s.waveResult[size_t(c) - 1];
        }
        out.set(3, MakeArray(std::move(w)));
        // The cycle the run reached (the table's rows may skip cycles).
        out.set(4, Variant(s.waveCycleReached));
        retData = MakeArray(std::move(out));
        return;
    }
    const int count = int(s.dutyFactors.size());
    const int first = s.firstPoint, last = s.lastPoint;
    VBArray out = VBArray::Variants(1, s.simType == 2 ? 9 : 6);
    out.set(1, Variant(s.services.MvFlag));
    out.set(2, Variant(s.services.HeatChannel));
    VBArray slotArr = VBArray::Variants(1, 10);
    for (int k = 1; k <= 10; ++k) {
        // An unfilled slot stays empty in the packet, which keeps each curve at the position of
        // its duty factor in element 6.
        if (!s.dutyFilled[size_t(k) - 1]) continue;
        const CurveTable& w = s.dutyResults[size_t(k) - 1];
        // The columns keep the point numbers of the grid, from first to last, and do not restart
        // at 1.
        VBArray t(VarType::Variant, 1, 2, first, last);
        const double div = normalise && k <= count ? double(s.totalR) : 1.0;
        for (int i = first; i <= last; ++i) {
            t.at<Variant>(1, i) = Variant(w.t[size_t(i) - 1]);
            t.at<Variant>(2, i) = Variant(w.z[size_t(i) - 1] / div);
        }
        slotArr.set(k, MakeArray(std::move(t)));
    }
    out.set(3, MakeArray(std::move(slotArr)));
    out.set(4, Variant(s.firstPoint));
    out.set(5, Variant(s.lastPoint));
    VBArray duty = VBArray::Singles(1, count);
    for (int k = 1; k <= count; ++k) duty.at<float>(k) = s.dutyFactors[size_t(k) - 1];
    out.set(6, MakeArray(std::move(duty)));
    // The pulse type adds the single-pulse curve as elements 7 to 9. Element 7 stays in K/W even
    // when normalising; element 8 is the same response divided by the total resistance.
    if (s.simType == 2) {
        out.set(7, MakeArray(CurveArray(s.record.curve)));
        VBArray z = DoubleVector(s.modelCurve);
        if (normalise)
            for (double& v : z.vec<double>()) v /= double(s.totalR);
        out.set(8, MakeArray(std::move(z)));
        out.set(9, Variant(QString()));
    }
    retData = MakeArray(std::move(out));
}

}  // namespace modModel
