#include "ui/graphing/ChartPicture.h"

#include "ui/graphing/ChartControl.h"

namespace ChartPicture {

bool Save(ChartControl& chart, int& colorScheme, bool white, int format, const QString& path,
          const std::function<void()>& redraw) {
    const bool gradient = chart.Panel().Gradient.Visible;
    if (white) colorScheme = 5;
    redraw();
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

QString Extension(int format) { return format == 0 ? QStringLiteral(".bmp") : QStringLiteral(".jpg"); }

}  // namespace ChartPicture
