// The JEDEC 51-14 dual-interface determination of the junction-to-case
// resistance, without widgets: the comparison of two cumulative structure
// functions, the comparison of the heating curves of two Foster models on a
// logarithmic time grid, the report block of "JedecRjcData.txt" and the
// transient Rjc model cut from a Foster model at Rjc. The JEDEC page reads the
// files and the graph window's curves and hands them in here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <vector>

namespace modJedecRjc {

// One cumulative structure function: x cumulative resistance (rising),
// y cumulative capacitance, zero-based, equal lengths.
struct CsfCurve {
    QVector<double> x, y;
};

// A Foster network, stage j = 0..n-1.
struct FosterModel {
    std::vector<double> R, C;
    int Stages() const { return int(R.size()); }
    double Total() const;
};

// The first k from LBound + margin to UBound - margin with x(k) > reference;
// 0 when there is none.
int FindIndexAbove(const QVector<double>& x, float reference, int margin);

// Rjc from two cumulative structure functions (in either order); returns the
// error text, empty on success (Rjc 0 with an error). The walk down from the
// far end of the shorter curve ends at 2 % of its length; curves that still
// disagree there count as a match at the floor, and the number of
// evaluations is bounded, so the search always ends.
QString RjcJedecCSF(const CsfCurve& curve1, const CsfCurve& curve2, float& rjc);
// The largest number of evaluations before the search gives up.
constexpr int kMaxCsfEvaluations = 20000;

// The heating-curve table: rows 1..N, columns 1..5 (time, divergence,
// divergence rate, Z of the reference model, Z of the other); index 0 unused.
struct HcTable {
    std::vector<std::array<float, 6>> rows;
    int N() const { return rows.empty() ? 0 : int(rows.size()) - 1; }
    float& at(int row, int col) { return rows.at(size_t(row)).at(size_t(col)); }
    float at(int row, int col) const { return rows.at(size_t(row)).at(size_t(col)); }
};

// Re-dimensions the table to N rows of 5 columns with the times in column 1:
// t(1) = start, t(k) = f * t(k-1), f = 10 ^ (1 / (pointsPerDecade - 1)).
void BuildLogTimeGrid(HcTable& table, float start, float end, float pointsPerDecade);
// Shifts columns 4 and 5 by half the mean difference over rows 1..n each
// (towards each other) and recomputes column 2 = column 5 - column 4, so the
// mean difference over those rows becomes zero. False when n is out of range.
bool AlignCurveOffsets(int n, HcTable& table);

// Rjc from two Foster models (in either order); returns the error text, empty
// on success. The table is left as the last pass made it (tests).
QString RjcJedecHC_Mod(const FosterModel& model1, const FosterModel& model2, float& rjc, HcTable* tableOut = nullptr);
// Z(t) of a Foster network.
double FosterZ(const FosterModel& m, double t);

// The folder of a selected path for the report and the model: up to and
// including the last separator ("\" or "/") found searching backwards from
// the fifth character from the end; empty without one.
QString ReportFolder(const QString& path);
// One block of "JedecRjcData.txt" in the system's ANSI code page, lines ended
// by CR LF: curveMode 0 (structure functions, also the alternate type) or 1
// (heating curves); computed lists the data sets (without the report folder),
// else the manual-override line.
QByteArray RjcReportBlock(int curveMode, const QStringList& selPaths, bool computed, float rjc);

// The transient Rjc model: of the selected models (one in the alternate
// analysis type, else two), the one with the smaller total resistance, or the
// other when that one has a negative stage; its stages sorted by time
// constant and cut where they add up to Rjc (the crossing stage keeps its
// time constant).
enum class CutStatus { Ok, RjcTooSmall, TooFewStages, Failed };
constexpr int kMinModelStages = 20;
CutStatus CutTransientModel(const std::vector<FosterModel>& models, bool altMode, float rjc, FosterModel& cut,
                            int& chosen, QString& errorText);

}  // namespace modJedecRjc
