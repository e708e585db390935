/*
 * Saves a chart to a picture file along two routes that end in the same two export calls. Save
 * changes the colour scheme and the panel gradient around the export and reports failure only as
 * false, while Write exports the chart with its look untouched, catches a thrown exception and
 * shows the operator a message box.
 */
#include "ui/graphing/ChartPicture.h"

#include "ui/graphing/ChartControl.h"

#include "platform/desktop/Desktop.h"

namespace ChartPicture {

bool Save(ChartControl& chart, int& colorScheme, bool white, int format, const QString& path,
          const std::function<void()>& redraw) {
    const bool gradient = chart.Panel().Gradient.Visible;
    if (white) colorScheme = 5;
    redraw();
    // Switched off after the redraw, so the gradient is gone when the file is written whatever
    // redraw did to the panel.
    if (white) chart.Panel().Gradient.Visible = false;
    bool ok = false;
    if (!path.isEmpty() && (format == 0 || format == 1))
        ok = format == 1 ? chart.SaveToJpegFile(path) : chart.SaveToBitmapFile(path);
    if (white) {
        chart.Panel().Gradient.Visible = gradient;
        colorScheme = 4;
        redraw();
    }
    return ok;
}

QString SaveFailureText(const QString& path, const QString& reason) {
    return QStringLiteral("The picture ") + path + QStringLiteral(" could not be saved: ") + reason;
}

bool Write(ChartControl& chart, int format, const QString& path, const QString& name) {
    if (format != 0 && format != 1) return false;
    bool ok = false;
    // Stays the reason only for an empty path; after an export attempt the chart's error or the
    // exception text replaces it.
    QString reason = QStringLiteral("no data folder is known for it.");
    if (!path.isEmpty()) {
        try {
            ok = format == 1 ? chart.SaveToJpegFile(path) : chart.SaveToBitmapFile(path);
            reason = chart.LastExportError();
        } catch (const std::exception& e) {
            ok = false;
            reason = QString::fromUtf8(e.what());
        }
    }
    if (!ok)
        Desktop::MsgBox(SaveFailureText(path.isEmpty() ? name : path, reason), Desktop::vbExclamation);
    return ok;
}

QString Extension(int format) { return format == 0 ? QStringLiteral(".bmp") : QStringLiteral(".jpg"); }

}  // namespace ChartPicture
