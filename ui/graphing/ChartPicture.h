// A graph page's chart written as a picture file, in its screen colours or,
// for printing, dark on white.
#pragma once

#include <QString>

#include <functional>

class ChartControl;

namespace ChartPicture {

// Writes chart to path as a BMP (format 0) or JPEG (format 1), drawn by
// redraw in the page's colour scheme. White: drawn in the dark-on-white
// scheme (5) without the panel's gradient, then the gradient and the screen
// scheme (4) are put back and the chart drawn again. True when the file was
// written; false for an empty path or another format.
bool Save(ChartControl& chart, int& colorScheme, bool white, int format, const QString& path,
          const std::function<void()>& redraw);

// What the operator is told when a picture could not be written: the path
// and the reason (the chart's LastExportError).
QString SaveFailureText(const QString& path, const QString& reason);

// Writes the chart as it stands to path as a BMP (format 0) or JPEG (1) and,
// when that fails, tells the operator which picture and why (an empty path:
// no folder for it; name stands for it then). True when written; another
// format writes nothing and says nothing.
bool Write(ChartControl& chart, int format, const QString& path, const QString& name);

// The file extension of a picture format: ".bmp" for the BMP (0), ".jpg" for
// any other, a format that writes no file included.
QString Extension(int format);

}  // namespace ChartPicture
