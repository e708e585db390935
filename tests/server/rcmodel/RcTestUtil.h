// Shared helpers of the model-engine tests: Foster curves and a temporary
// data root.
#pragma once

#include "server/analysis/modModel.h"

#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace rctest {

// Step response of a Foster network on n log-spaced times from t0 to t1.
inline modModel::CurveTable FosterCurve(const std::vector<double>& R, const std::vector<double>& tau, int n,
                                        double t0, double t1) {
    modModel::CurveTable c;
    c.Resize(n);
    for (int i = 0; i < n; ++i) {
        const double t = t0 * std::pow(t1 / t0, double(i) / (n - 1));
        double z = 0.0;
        for (size_t k = 0; k < R.size(); ++k) z += R[k] * (1.0 - std::exp(-t / tau[k]));
        c.t[size_t(i)] = t;
        c.z[size_t(i)] = z;
    }
    return c;
}

// Puts a measured curve into the engine as SetUp does.
inline void LoadCurve(const modModel::CurveTable& c, const QString& resultFile = QString()) {
    modModel::ResetEngine();
    auto& e = modModel::Engine();
    e.record.curve = c;
    e.record.firstRow = 1;
    e.record.lastRow = int16_t(c.Count());
    e.record.resultFile = resultFile;
    e.firstPoint = 1;
    e.lastPoint = int16_t(c.Count());
}

}  // namespace rctest

#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
