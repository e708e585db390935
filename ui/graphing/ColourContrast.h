// Relative luminance and contrast ratio of two colours, as screen text is
// judged: below 3 a label is hard to read against what stands behind it.
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace ColourContrast {

inline double Luminance(const QColor& c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

inline double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kLegibleContrast = 3.0;

}  // namespace ColourContrast
