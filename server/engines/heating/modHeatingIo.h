// File routines around heating characterization results: the check and the
// review read of a heating result file (simulated heating file or compact
// model fit file) and the joining of result-row fields.
#pragma once

#include <QString>
#include <QStringList>

#include "common/Variant.h"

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

// The routines below read the server state and are built into the server
// library only. Paths are in the system's spelling.

// Appends text and CR LF to the file; false with "Error in WriteTerminator: "
// or "Error in WriteHTData: " + the description.
bool WriteTerminator(const QString& path, const QString& text, QString& errmsg);
bool WriteHTData(const QString& path, const QString& text, QString& errmsg);
// Appends the "|"-joined fields of line, trimmed and TAB-separated, to the
// spreadsheet companion at path.
bool WriteHTExcelData(const QString& path, const QString& line, QString& errmsg);
// Writes dataDir + baseName + "_HtgSim.txt": the header, one row per point
// but the last, the closing dash line; with its companion when the system
// writes spreadsheet twins (and the decimated table with the marker file).
bool WriteHTSimFile(const QString& dataDir, const QString& baseName, const std::vector<double>& t,
                    const std::vector<double>& z, QString& errmsg);
// The uncertainty text of a row ("± 1.2%"), empty where it has no meaning.
QString FormatZUncertainty(double z, float zref);
// The graph packets of the readable heating result files of pathlist
// (1-based Variant array of system paths); raises VBError 80040001 hex with
// source "modHeatingChar.PackHeatCurves" on a file that does not review.
void PackHeatCurves(const VBArray& pathlist, Variant& outData, bool bNormalize);

}  // namespace modHeatingIo
