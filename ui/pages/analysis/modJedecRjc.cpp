/*
 * Determines Rjc from two structure functions or from two Foster models, formats the report of it
 * and shortens a Foster model to that resistance. RjcJedecCSF walks down a resistance axis until
 * the curves agree in height and slope. RjcJedecHC_Mod computes both heating curves on a
 * logarithmic time grid and looks for the point where they part. Helpers signal trouble by
 * throwing Failure; the determinations and the model cut catch standard exceptions and turn them
 * into an error text. Both determinations return an empty text on success.
 */
#include "ui/pages/analysis/modJedecRjc.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "common/Variant.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace modJedecRjc {

namespace {

// A failure inside a determination, reported as "Error in <name>: " + text.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The negated test also rejects NaN, which a plain y <= 0 would let through.
float Ln(float y) {
    if (!(y > 0.0f)) throw Failure("the capacitance " + VB::SingleText(y).toStdString() + " has no logarithm.");
    return std::log(y);
}

// Rejects a zero divisor and an infinite or NaN quotient, so the comparisons made with the result
// work on finite numbers.
float Div(float a, float b, const char* what) {
    if (b == 0.0f) throw Failure(std::string("division by zero (") + what + ").");
    const float q = a / b;
    if (!std::isfinite(q)) throw Failure(std::string("the ") + what + " is not a finite number.");
    return q;
}

// Least-squares slope of ln y against x over the five points k-2 .. k+2.
float Slope(const CsfCurve& c, int k) {
    // FindIndexAbove with margin 2 already keeps the window inside x; this check also covers a y
    // vector shorter than x. The caller reads y[k] only after this has passed.
    if (k - 2 < 0 || k + 2 >= c.x.size() || k + 2 >= c.y.size())
        throw Failure("a curve is too short for the five-point window.");
    float sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int i = k - 2; i <= k + 2; ++i) {
        const float x = float(c.x[i]);
        const float ly = Ln(float(c.y[i]));
        sx += x;
        sy += ly;
        sxy += float(x * ly);
        sxx += float(x * x);
    }
    // The usual formula (n*Sxy - Sx*Sy) / (n*Sxx - Sx*Sx) with n = 5. Five equal x values make the
    // divisor zero, which Div reports.
    return Div(float(5.0f * sxy) - float(sx * sy), float(5.0f * sxx) - float(sx * sx), "slope");
}

QString ErrorIn(const char* name, const std::exception& e) {
    return QStringLiteral("Error in ") + QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromStdString(e.what());
}

}  // namespace

double FosterModel::Total() const {
    double s = 0;
    for (double r : R) s += r;
    return s;
}

// Leaves out margin points at either end: 10 points with margin 2 search indexes 2 to 7. The
// result 0 means none found, which is unambiguous only for a margin of at least 1.
int FindIndexAbove(const QVector<double>& x, float reference, int margin) {
    const int lo = margin;
    const int hi = int(x.size()) - 1 - margin;
    for (int k = lo; k <= hi; ++k)
        if (float(x[k]) > reference) return k;
    return 0;
}

QString RjcJedecCSF(const CsfCurve& curve1, const CsfCurve& curve2, float& rjc) {
    rjc = 0;
    try {
        if (curve1.x.isEmpty() || curve2.x.isEmpty()) throw Failure("a curve has no points.");
        const CsfCurve* c[3] = {nullptr, &curve1, &curve2};
        // From here c[1] is the curve that ends at the lower resistance. The walk starts at its
        // end, and the result is read from it.
        if (float(c[1]->x.last()) > float(c[2]->x.last())) std::swap(c[1], c[2]);
        const float xMax = float(c[1]->x.last());
        const float floorX = float(0.02f * xMax);
        float dx = float(0.02f * xMax);
        float tol = 0.02f;
        float xRef = xMax;
        // A match sets tol back to 0.01 and a walk without result widens it again, so the two
        // could alternate without end; the cap turns that into an error.
        for (int evaluation = 0; evaluation < kMaxCsfEvaluations; ++evaluation) {
            // With xMax = 2.0 the floor and the first step are both 0.04, so the first reference
            // tested is 1.96.
            if (floorX < xRef) xRef = xRef - dx;
            int k[3] = {0, 0, 0};
            float S[3] = {0, 0, 0};
            for (int i = 1; i <= 2; ++i) {
                k[i] = FindIndexAbove(c[i]->x, xRef, 2);
                if (k[i] == 0) throw Failure("no point of a curve lies above the reference resistance.");
            }
            // Index 2 is the lowest the search can return, so both curves already lie above the
            // reference at their first usable point and there is nothing left to compare.
            if (k[1] == 2 && k[2] == 2)
                return QStringLiteral("These curves are not suitable for Rjc determination.") + QStringLiteral("\r\n") +
                       QStringLiteral("To see why, do a Structure Function Comparison plot.");
            for (int i = 1; i <= 2; ++i) S[i] = Slope(*c[i], k[i]);
            const float ly1 = Ln(float(c[1]->y[k[1]]));
            const float ly2 = Ln(float(c[2]->y[k[2]]));
            const float dY = std::fabs(Div(float(ly1 - ly2), ly1, "logarithmic capacitance"));
            const float dS = std::fabs(Div(float(S[1] - S[2]), S[1], "slope difference"));
            // The height must agree within 3 * tol in any case; beyond that either a close slope
            // or a closer height is enough. With tol = 0.02, dY = 0.05 passes only if dS is at
            // most 0.06, and dY = 0.07 fails whatever the slope.
            const bool match = (dS <= float(3.0f * tol) || dY <= tol) && dY <= float(3.0f * tol);
            const bool aboveFloor = floorX < xRef;
            if (aboveFloor) {
                if (!match) continue;
                // A match found with a coarse step is refined: go back up one step, halve the step
                // and tighten the tolerance. Near xRef = 1.0 a step of 0.04 is halved five times,
                // to 0.00125, before it is no longer above 0.002 and the match is accepted.
                if (float(0.002f * xRef) < dx) {
                    xRef = xRef + dx;
                    dx = dx / 2.0f;
                    tol = 0.01f;
                    continue;
                }
                rjc = float(c[1]->x[k[1] - 1]);
                return QString();
            }
            // At the floor, matching or not: widen the tolerance and walk
            // again from the top, or give up.
            if (tol < 0.15f) {
                tol = tol + 0.02f;
                dx = float(0.1f * xMax);
                xRef = xMax;
                continue;
            }
            return QStringLiteral("Error: CSF curves are not sufficiently similar.");
        }
        throw Failure("no result after " + std::to_string(kMaxCsfEvaluations) + " evaluations.");
    } catch (const std::exception& e) {
        rjc = 0;
        return ErrorIn("RjcJedecCSF", e);
    }
}

// Rows 1 to n get a time in column 1, each f times the one before. From 1e-4 to 10 with 30 points,
// f is 10^(1/29) and n is 145; the last time is about 9.24, one step short of the end. Start and
// end must be positive and pointsPerDecade above 1. A range giving n below 1 leaves no times.
void BuildLogTimeGrid(HcTable& table, float start, float end, float pointsPerDecade) {
    const float f = float(std::pow(10.0, 1.0 / double(pointsPerDecade - 1.0f)));
    const int n = int(std::lround(std::log(double(end) / double(start)) / std::log(double(f))));
    table.rows.assign(size_t(std::max(n, 0) + 1), std::array<float, 6>{});
    if (n < 1) return;
    table.at(1, 1) = start;
    for (int k = 2; k <= n; ++k) table.at(k, 1) = float(f * table.at(k - 1, 1));
}

// Moves columns 4 and 5 towards each other by half their mean gap over rows 1 to n, but applies
// the shift to the whole table. Means of 1.0 and 1.2 give off = 0.1 and both become 1.1. Column 2
// is rebuilt to match; column 3 is left to the caller. An n outside the table changes nothing and
// returns false.
bool AlignCurveOffsets(int n, HcTable& table) {
    if (n < 1 || n > table.N()) return false;
    float s = 0;
    for (int r = 1; r <= n; ++r) s += float(table.at(r, 4) - table.at(r, 5));
    const float off = float(std::fabs(s) * 0.5f / float(n));
    for (int r = 1; r <= table.N(); ++r) {
        if (s > 0) {
            table.at(r, 5) += off;
            table.at(r, 4) -= off;
        } else {
            table.at(r, 4) += off;
            table.at(r, 5) -= off;
        }
        table.at(r, 2) = float(table.at(r, 5) - table.at(r, 4));
    }
    return true;
}

double FosterZ(const FosterModel& m, double t) {
    double z = 0;
    for (size_t j = 0; j < m.R.size(); ++j) {
        const double tau = m.R[j] * m.C[j];
        // A stage without a positive time constant has no delay and counts with its full
        // resistance at once.
        if (tau > 0) z += m.R[j] * (1.0 - std::exp(-t / tau));
        else z += m.R[j];
    }
    return z;
}

QString RjcJedecHC_Mod(const FosterModel& model1, const FosterModel& model2, float& rjc, HcTable* tableOut) {
    rjc = 0;
    try {
        if (model1.Stages() < 1 || model2.Stages() < 1) throw Failure("a model has no stages.");
        const float rtot[3] = {0, float(model1.Total()), float(model2.Total())};
        const FosterModel* m[3] = {nullptr, &model1, &model2};
        const float dR = std::fabs(float(rtot[1] - rtot[2]));
        const int ref = rtot[1] < rtot[2] ? 1 : 2;
        const int other = 3 - ref;
        if (!(rtot[ref] > 0)) throw Failure("a model's total resistance is not positive.");
        if (float(dR / rtot[ref]) < 0.05f)
            return QStringLiteral("Error: Heating curves are less than 5% divergent - too similar for Rjc determination.");
        // This equals the larger total and scales the thresholds below. Totals of 1.0 and 1.2
        // diverge by 20 %, and the thresholds become 0.0012 and 0.0024.
        const float rBig = float(dR + rtot[ref]);
        HcTable t;
        BuildLogTimeGrid(t, 1e-4f, 10.0f, 30.0f);
        const int N = t.N();
        if (N < 3) throw Failure("the time grid has too few rows.");
        // Column 4 holds the curve of the model with the lower total, column 5 the other one and
        // column 2 their difference.
        for (int r = 1; r <= N; ++r) {
            const double zr = FosterZ(*m[ref], double(t.at(r, 1)));
            const double zo = FosterZ(*m[other], double(t.at(r, 1)));
            t.at(r, 4) = float(zr);
            t.at(r, 5) = float(zo);
            t.at(r, 2) = float(zo - zr);
        }
        float maxRate = 0;
        int kMax = 0;
        float tMax = 0;
        float previous = 0;
        // The first two passes align the curves on the rows before the divergence, and the next
        // pass searches again. The steepest row carries over, since a uniform shift leaves the
        // differences in column 3 unchanged apart from rounding. The last pass does not align, so
        // the table handed out is the one rjc was read from.
        for (int pass = 0; pass <= 2; ++pass) {
            t.at(1, 3) = 0;
            t.at(N, 3) = 0;
            for (int r = 2; r <= N - 1; ++r) t.at(r, 3) = float((t.at(r + 1, 2) - t.at(r - 1, 2)) * 1000.0f);
            for (int r = 2; r <= N - 1; ++r)
                if (t.at(r, 3) > maxRate) {
                    maxRate = t.at(r, 3);
                    kMax = r;
                    tMax = t.at(r, 1);
                }
            if (kMax == 0 || tMax < 0.0005f) {
                rjc = pass == 0 ? 0.0f : previous;
                if (tableOut) *tableOut = t;
                return QStringLiteral("Error: Heating curves are not sufficiently similar.");
            }
            // Walk back from the steepest divergence to where the difference last fell, but no
            // further than row 29. A kMax below 30 stays where it is.
            int j0 = kMax;
            while (j0 >= 30 && !(t.at(j0, 3) < 0)) --j0;
            int mRow = kMax + 1;
            for (int r = j0; r <= kMax; ++r) {
                if (r + 1 > N) throw Failure("the divergence runs past the last row of the time grid.");
                // The parting row is the first where the difference has risen noticeably since j0,
                // is still growing in size and is itself large enough. If none qualifies, mRow
                // stays at kMax + 1. Rjc is then read two rows earlier, before the curves part.
                if (float(t.at(r, 2) - t.at(j0, 2)) > float(0.001f * rBig) &&
                    std::fabs(t.at(r + 1, 2)) > std::fabs(t.at(r, 2)) && std::fabs(t.at(r, 2)) > float(0.002f * rBig)) {
                    mRow = r;
                    break;
                }
            }
            if (mRow - 2 < 1 || mRow - 2 > N) throw Failure("the divergence point lies outside the time grid.");
            previous = t.at(mRow - 2, 4);
            rjc = previous;
            if (pass < 2) AlignCurveOffsets(mRow - 2, t);
        }
        if (tableOut) *tableOut = t;
        return QString();
    } catch (const std::exception& e) {
        rjc = 0;
        return ErrorIn("RjcJedecHC_Mod", e);
    }
}

QString ReportFolder(const QString& path) {
    // The search starts at the fifth character from the end, passing over an ending such as
    // ".txt". For "C:\a\b.txt" it returns "C:\a\", separator included; a path under five
    // characters gives an empty text.
    for (int i = int(path.size()) - 5; i >= 0; --i)
        if (path.at(i) == QLatin1Char('\\') || path.at(i) == QLatin1Char('/')) return path.left(i + 1);
    return QString();
}

QByteArray RjcReportBlock(int curveMode, const QStringList& selPaths, bool computed, float rjc) {
    QStringList lines;
    lines << QString();
    lines << QStringLiteral("******  JEDEC Transient Rjc Determination  ******");
    if (curveMode == 1) {
        lines << QStringLiteral("         Comparison of heating curves:");
        lines << QStringLiteral("         ") + QString(28, QLatin1Char('-'));
    } else {
        lines << QStringLiteral("  Comparison of cumulative structure functions:");
        lines << QStringLiteral("    ") + QString(40, QLatin1Char('-'));
    }
    const QString folder = selPaths.isEmpty() ? QString() : ReportFolder(selPaths.first());
    if (computed) {
        // The first path's folder length is cut from each path, so the selected files are expected
        // to share one folder.
        for (const QString& p : selPaths) lines << QString(8, QLatin1Char(' ')) + p.mid(folder.size());
    } else {
        lines << QStringLiteral("    ----------- Manual Override ------------");
    }
    const QString dashes = QString(14, QLatin1Char(' ')) + QString(18, QLatin1Char('-'));
    lines << dashes;
    lines << QString(15, QLatin1Char(' ')) + QStringLiteral("Rjc = ") +
                 VB::Format(Variant(rjc), QStringLiteral("0.0000")) + QStringLiteral(" ") + QChar(0x00BA) +
                 QStringLiteral("C") + QStringLiteral("/W");
    lines << dashes;
    QByteArray out;
    for (const QString& l : lines) out += l.toLatin1() + "\r\n";
    return out;
}

// On Ok, cut holds the shortened model; otherwise it is left untouched. The 1-based chosen may
// already be set when a later step fails.
CutStatus CutTransientModel(const std::vector<FosterModel>& models, bool altMode, float rjc, FosterModel& cut,
                            int& chosen, QString& errorText) {
    errorText.clear();
    chosen = 0;
    if (rjc < 0.001f) return CutStatus::RjcTooSmall;
    try {
        const int count = int(models.size());
        if (count < 1) throw Failure("no model is selected.");
        int bad = 0;
        for (int i = 1; i <= count; ++i) {
            const FosterModel& m = models[size_t(i - 1)];
            for (int j = 0; j < m.Stages(); ++j)
                if (m.R[size_t(j)] < 0 || m.C[size_t(j)] < 0) bad = i;
        }
        // In altMode both candidates are the first model, so that one is used whatever the others
        // hold.
        const int k = altMode ? 1 : 2;
        if (k > count) throw Failure("the second model is missing.");
        const FosterModel& m1 = models[0];
        const FosterModel& mk = models[size_t(k - 1)];
        if (m1.Stages() < kMinModelStages || mk.Stages() < kMinModelStages) {
            errorText = QStringLiteral("The original models have too few stages to create an transient Rc model");
            return CutStatus::TooFewStages;
        }
        int s = 0;
        if (bad == 0) s = float(m1.Total()) <= float(mk.Total()) ? 1 : k;
        else s = bad == 1 ? k : 1;
        chosen = s;
        // A copy, so sorting and cutting leave the caller's models as they were. The stages are
        // sorted by rising R * C, keeping each R with its C, because the cut keeps the fastest
        // ones.
        FosterModel m = models[size_t(s - 1)];
        const int n = m.Stages();
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int j = 0; j + 1 < n; ++j)
                if (m.R[size_t(j + 1)] * m.C[size_t(j + 1)] < m.R[size_t(j)] * m.C[size_t(j)]) {
                    std::swap(m.R[size_t(j)], m.R[size_t(j + 1)]);
                    std::swap(m.C[size_t(j)], m.C[size_t(j + 1)]);
                    swapped = true;
                }
        }
        double sum = 0;
        int j = 0;
        // With R = 0.2, 0.3, 0.5 and rjc = 0.4 the sum passes rjc at the second stage. Stepping
        // back leaves sum = 0.2, and that stage is cut to 0.2. As rjc is at least 0.001 here, the
        // loop runs at least once and j cannot go below 0.
        while (float(sum) < rjc) {
            if (j >= n) throw Failure("the model's resistances add up to less than Rjc.");
            sum += m.R[size_t(j)];
            ++j;
        }
        --j;
        sum -= m.R[size_t(j)];
        const float rOld = float(m.R[size_t(j)]);
        m.R[size_t(j)] = double(rjc) - sum;
        if (!(m.R[size_t(j)] > 0)) throw Failure("the stage that crosses Rjc has no resistance left.");
        // C grows as R shrinks, keeping the stage's time constant: cutting 0.3 to 0.2 multiplies C
        // by 1.5.
        m.C[size_t(j)] = double(rOld) * m.C[size_t(j)] / m.R[size_t(j)];
        m.R.resize(size_t(j + 1));
        m.C.resize(size_t(j + 1));
        cut = m;
        return CutStatus::Ok;
    } catch (const std::exception& e) {
        errorText = ErrorIn("SaveRjcModel", e);
        return CutStatus::Failed;
    }
}

}  // namespace modJedecRjc
