#include "ui/graphing/ChartNumberFormat.h"

#include <cmath>

namespace ChartNumberFormat {

namespace {

struct FixedPattern {
  int minInt = 0;       // '0' placeholders before the point
  int minDec = 0;       // '0' placeholders after the point
  int maxDec = 0;       // all placeholders after the point
  bool thousands = false;
};

FixedPattern ParseFixed(const QString& p) {
  FixedPattern s;
  const int dot = p.indexOf('.');
  const QString ip = dot < 0 ? p : p.left(dot);
  const QString dp = dot < 0 ? QString() : p.mid(dot + 1);
  for (QChar c : ip) {
    if (c == '0') ++s.minInt;
    else if (c == ',') s.thousands = true;
  }
  bool optionalSeen = false;
  for (QChar c : dp) {
    if (c == '0') {
      if (!optionalSeen) ++s.minDec;
      ++s.maxDec;
    } else if (c == '#') {
      optionalSeen = true;
      ++s.maxDec;
    }
  }
  return s;
}

QString FormatFixed(double v, const FixedPattern& s) {
  const bool neg = v < 0;
  double a = std::fabs(v);
  // Round half away from zero at the last shown decimal.
  const double scale = std::pow(10.0, s.maxDec);
  double r = std::floor(a * scale + 0.5 + 1e-9 * a * scale);
  QString digits = QString::number(r, 'f', 0);
  while (digits.size() <= s.maxDec) digits.prepend('0');
  QString ipart = digits.left(digits.size() - s.maxDec);
  QString dpart = digits.mid(digits.size() - s.maxDec);
  while (dpart.size() > s.minDec && dpart.endsWith('0')) dpart.chop(1);
  // Integer part: strip leading zeros down to the required count.
  while (ipart.size() > 1 && ipart.startsWith('0')) ipart.remove(0, 1);
  if (ipart == QLatin1String("0") && s.minInt == 0) ipart.clear();
  while (ipart.size() < s.minInt) ipart.prepend('0');
  if (s.thousands && ipart.size() > 3) {
    QString t;
    int n = 0;
    for (int i = ipart.size() - 1; i >= 0; --i) {
      t.prepend(ipart[i]);
      if (++n % 3 == 0 && i > 0) t.prepend(',');
    }
    ipart = t;
  }
  QString out = ipart;
  if (!dpart.isEmpty()) out += '.' + dpart;
  if (out.isEmpty()) out = QStringLiteral("0");
  bool allZero = true;
  for (QChar c : out)
    if (c != '0' && c != '.' && c != ',') allZero = false;
  if (neg && !allZero) out.prepend('-');
  return out;
}

}  // namespace

QString Format(double value, const QString& patternIn) {
  if (!std::isfinite(value)) return QString::number(value);
  QString pattern = patternIn;
  const int sect = pattern.indexOf(';');
  if (sect >= 0) pattern = pattern.left(sect);
  if (pattern.isEmpty()) return QString::number(value, 'g', 15);
  int e = -1;
  for (int i = 0; i + 1 < pattern.size(); ++i) {
    const QChar c = pattern[i].toUpper();
    if (c == 'E' && (pattern[i + 1] == '-' || pattern[i + 1] == '+')) { e = i; break; }
  }
  if (e < 0) return FormatFixed(value, ParseFixed(pattern));

  const FixedPattern mant = ParseFixed(pattern.left(e));
  const QChar expChar = pattern[e];
  const bool alwaysSign = pattern[e + 1] == '+';
  int expDigits = 0;
  for (QChar c : pattern.mid(e + 2))
    if (c == '0' || c == '#') ++expDigits;
  if (expDigits == 0) expDigits = 1;
  const int intDigits = std::max(1, mant.minInt);
  int exp = 0;
  double m = value;
  if (value != 0) {
    exp = static_cast<int>(std::floor(std::log10(std::fabs(value)))) - (intDigits - 1);
    m = value / std::pow(10.0, exp);
    // Rounding of the mantissa can carry into another digit.
    const double scale = std::pow(10.0, mant.maxDec);
    const double rounded = std::floor(std::fabs(m) * scale + 0.5) / scale;
    if (rounded >= std::pow(10.0, intDigits)) {
      ++exp;
      m /= 10.0;
    }
  }
  QString out = FormatFixed(m, mant);
  QString es = QString::number(std::abs(exp));
  while (es.size() < expDigits) es.prepend('0');
  out += expChar;
  if (exp < 0) out += '-';
  else if (alwaysSign) out += '+';
  out += es;
  return out;
}

}  // namespace ChartNumberFormat
