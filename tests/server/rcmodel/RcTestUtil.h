// Shared helpers of the model-engine tests: Foster curves and a temporary
// data root.
#pragma once

#include "common/VBFile.h"
#include "common/Variant.h"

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

// The model variant of a request (stage count and the stage table, row 1 the
// time constants, row 2 the resistances).
inline Variant ModelVariant(const std::vector<double>& tau, const std::vector<double>& R) {
    VBArray table(VarType::Double, 1, 2, 1, int(tau.size()));
    for (int k = 1; k <= int(tau.size()); ++k) {
        table.at<double>(1, k) = tau[size_t(k) - 1];
        table.at<double>(2, k) = R[size_t(k) - 1];
    }
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, Variant(int16_t(tau.size())));
    m.set(2, Variant(std::make_shared<VBArray>(std::move(table))));
    return Variant(std::make_shared<VBArray>(std::move(m)));
}

// A model-curve request of the model variant (test type 9, no result file).
inline Variant ModelRequest(const Variant& model) {
    VBArray req = VBArray::Variants(1, 3);
    req.set(1, Variant(int16_t(9)));
    req.set(2, model);
    req.set(3, Variant(QString()));
    return Variant(std::make_shared<VBArray>(std::move(req)));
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

// Writes a heating result file of the curve to path, six significant digits
// per value.
inline void WriteHeatingFile(const QString& path, const modModel::CurveTable& c) {
    QString text = QStringLiteral(" \r\n Pt#| T(sec) | Z(\u00B0C/W)| Z ( % )|\r\n--------------------------------\r\n");
    for (int i = 0; i < c.Count(); ++i)
        text += QString::number(i + 1) + "|" + QString::number(c.t[size_t(i)], 'g', 6) + "|" +
                QString::number(c.z[size_t(i)], 'g', 6) + "|" + QString::number(100 * c.z[size_t(i)] / c.z.back(), 'g', 4) +
                "\r\n";
    text += QStringLiteral("--------------------------------\r\n");
    VB::WriteAllText(path, text);
}

// Writes a heating result file of a known two-stage network to path.
inline void WriteTwoStageHeatingFile(const QString& path) {
    WriteHeatingFile(path, FosterCurve({0.8, 2.5}, {1e-3, 0.5}, 60, 1e-5, 20.0));
}

}  // namespace rctest

#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
