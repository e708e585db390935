// File routines around heating characterization results: the check and the
// review read of a heating result file (simulated heating file or compact
// model fit file) and the joining of result-row fields.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace modHeatingIo {

// One data row of a reviewed file.
struct HtgReviewRow {
    int16_t row = 0;
    double time = 0.0;
    double z = 0.0;
};

// Review record of a heating result file. Tables are kept as vectors:
// ZTable element k-1 is data row k; ModelTable index k (0..8, 0 unused)
// holds model row k.
struct HtgReviewData {
    std::vector<double> ZTime;          // ZTable(1, k)
    std::vector<double> ZValue;         // ZTable(2, k)
    std::vector<double> ModelTau;       // ModelTable(1, 0..8)
    std::vector<double> ModelR;         // ModelTable(2, 0..8)
    int16_t ModelCount = 0;
    int16_t FirstRow = 0;
    int16_t LastRow = 0;
    QString FileName;
    float MaxZ = 0.0f;
    std::vector<HtgReviewRow> Rows;

    // An empty record with its model table sized to stages 0..8.
    static HtgReviewData Empty() {
        HtgReviewData r;
        r.ModelTau.assign(9, 0.0);
        r.ModelR.assign(9, 0.0);
        return r;
    }
};

// True when the file holds at least 29 data rows between its two dash
// lines; else errmsg "Error in HeatingDataFileOK: ...".
bool HeatingDataFileOK(const QString& path, QString& errmsg);
// Reads the data table and the model tables after it into rec.
// logTest receives the failure text (may be empty).
bool CompReview(const QString& path, HtgReviewData& rec, QString& errmsg,
                void (*logTest)(const QString&) = nullptr);
// The fields joined by "|" (no trailing bar).
QString JoinFields(const QStringList& fields);

}  // namespace modHeatingIo
