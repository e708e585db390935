#include "ui/graphing/ChartNumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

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

// A non-negative number as decimal digits: the shortest text that reads back
// as the same double, so rounding works on the digits a user would write
// (999999.9996, not the binary value just below it).
struct Decimal {
  std::string digits;  // no leading zeros; "0" for zero
  int point = 1;       // digits before the decimal point (may be <= 0 or > size)
};

Decimal ToDecimal(double a) {
  Decimal d;
  if (a == 0) {
    d.digits = "0";
    return d;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const std::string text(buf, r.ptr);
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') d.digits += text[i];
  d.point = std::atoi(text.c_str() + e + 1) + 1;
  return d;
}

// Rounds half away from zero at `decimals` places after the point.
void RoundDecimal(Decimal& d, int decimals) {
  const int keep = d.point + decimals;
  if (keep >= int(d.digits.size())) return;
  if (keep < 0) {
    d.digits = "0";
    d.point = 1;
    return;
  }
  const bool up = d.digits[size_t(keep)] >= '5';
  d.digits.resize(size_t(keep));
  if (up) {
    int k = keep - 1;
    while (k >= 0 && d.digits[size_t(k)] == '9') d.digits[size_t(k--)] = '0';
    if (k < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[size_t(k)];
    }
  }
  if (d.digits.empty() || d.digits.find_first_not_of('0') == std::string::npos) {
    d.digits = "0";
    d.point = 1;
  }
}

QString FormatFixed(bool neg, Decimal d, const FixedPattern& s) {
  RoundDecimal(d, s.maxDec);
  QString ipart, dpart;
  for (int i = 0; i < d.point; ++i)
    ipart += i < int(d.digits.size()) ? QChar(d.digits[size_t(i)]) : QChar('0');
  for (int i = d.point; i < d.point + s.maxDec; ++i)
    dpart += i >= 0 && i < int(d.digits.size()) ? QChar(d.digits[size_t(i)]) : QChar('0');
  while (dpart.size() > s.minDec && dpart.endsWith('0')) dpart.chop(1);
  // Integer part: strip leading zeros down to the required count.
  while (ipart.size() > 1 && ipart.startsWith('0')) ipart.remove(0, 1);
  if (ipart.isEmpty()) ipart = QStringLiteral("0");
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
  if (e < 0) return FormatFixed(value < 0, ToDecimal(std::fabs(value)), ParseFixed(pattern));

  const FixedPattern mant = ParseFixed(pattern.left(e));
  const QChar expChar = pattern[e];
  const bool alwaysSign = pattern[e + 1] == '+';
  int expDigits = 0;
  for (QChar c : pattern.mid(e + 2))
    if (c == '0' || c == '#') ++expDigits;
  if (expDigits == 0) expDigits = 1;
  const int intDigits = std::max(1, mant.minInt);
  int exp = 0;
  Decimal m = ToDecimal(std::fabs(value));
  if (value != 0) {
    // The mantissa has intDigits digits before its point; rounding it can
    // carry into one more, which moves the exponent.
    exp = m.point - intDigits;
    m.point = intDigits;
    RoundDecimal(m, mant.maxDec);
    if (m.point > intDigits) {
      ++exp;
      m.point = intDigits;
    }
  }
  QString out = FormatFixed(value < 0, m, mant);
  QString es = QString::number(std::abs(exp));
  while (es.size() < expDigits) es.prepend('0');
  out += expChar;
  if (exp < 0) out += '-';
  else if (alwaysSign) out += '+';
  out += es;
  return out;
}

}  // namespace ChartNumberFormat
