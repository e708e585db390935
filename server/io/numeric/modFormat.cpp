/*
 * Turns analyzer values into display text, completes and takes apart file names, and builds
 * log-spaced point lists. Text positions come from the VB helpers, which count from 1 and give 0
 * for not found. The sense-current functions share SetupVals entry 11: parsing a title fills it,
 * and later labels read it first. DmaFailureMsg also acts on the hardware before it returns its
 * text.
 */
#include "server/io/numeric/modFormat.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"

#include <algorithm>
#include <cmath>

namespace modNumeric {

namespace {

QString F(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }

// The whole number not above log10(x), as the column formats compute it.
double Decade(double x) { return std::floor(std::log(x) / 2.3025851); }

}  // namespace

QString SenseCurrentText() {
    auto& s = ::State();
    const auto& sp = s.Sys.SysParams;
    switch (VB::CInt(s.Setup.SetupVals.get(4))) {
    case kSenseMag1mA: {
        // A current above 0 in entry 11 wins over the title. Parsing the title stores one, so the
        // wording can change between calls: a title ending in "@:2.5A" gives "2.5A" first and
        // "2.50A" afterwards.
        const double hi = VB::CDbl(s.Setup.SetupVals.get(11));
        if (hi > 0.0) return F(hi, "0.00") + QStringLiteral("A");
        QString title = s.Setup.SetupTitle;
        const QString adj = ParseAdjSenseCurrent(title);
        if (!adj.isEmpty()) return adj;
        return F(VB::CDbl(sp.get(kSP_FixedSense1)) / 100.0, "#") + QStringLiteral(" mA");
    }
    case kSenseMag5mA: return F(VB::CDbl(sp.get(kSP_FixedSense2)) / 100.0, "#") + QStringLiteral(" mA");
    case kSenseMagAdj: {
        // The parameter counts hundredths of a mA: 200 gives "2 mA", 50 gives "500 uA" (10 x 50)
        // and 250 gives "2.500 mA".
        const double v = VB::CDbl(sp.get(kSP_AdjSense));
        if (std::fmod(v, 100.0) == 0.0) return F(v / 100.0, "#") + QStringLiteral(" mA");
        if (v / 100.0 < 1.0) return F(10.0 * v, "#") + QStringLiteral(" uA");
        return F(v / 100.0, "#.000") + QStringLiteral(" mA");
    }
    default: return QString();
    }
}

// Returns what follows the first "@:" and stores its number in SetupVals entry 11, the last
// character dropped as the unit. Without the marker the entry keeps its value; text itself is not
// changed.
QString ParseAdjSenseCurrent(QString& text) {
    if (text.isEmpty()) return QString();
    const int p = VB::InStr(text, QStringLiteral("@:"));
    if (p == 0) return QString();
    const QString tail = VB::Mid(text, p + 2);
    // A marker with nothing after it would ask Left for a length of -1.
    if (tail.isEmpty()) throw VBError::InvalidProcedureCall(QStringLiteral("ParseAdjSenseCurrent"));
    ::State().Setup.SetupVals.set(11, Variant(VB::Val(VB::Left(tail, tail.size() - 1))));
    return tail;
}

// Ignores case and outer blanks. stem is cleared before text is read, so the two must not be the
// same string; it stays empty when text is the suffix alone.
bool EndsWithSuffix(const QString& text, const QString& suffix, QString& stem) {
    stem.clear();
    try {
        const QString t = VB::Trim(text);
        if (t.isEmpty() || suffix.isEmpty()) return false;
        const int p = VB::InStrRev(VB::LCase(t), VB::LCase(suffix));
        // The last occurrence must start where a suffix would: for "_Res.txt" in "Run1_RES.txt" at
        // 12 - 8 + 1 = 5. Not found is tested apart, because a text one character shorter than the
        // suffix also makes that position 0.
        if (p == 0 || p != t.size() - suffix.size() + 1) return false;
        if (p > 1) stem = VB::Left(t, p - 1);
        return true;
    } catch (const VBError&) {
        return false;
    }
}

QString AddDataFileSuffix(int32_t testType, const QString& name) {
    // Every result is built from the trimmed name, so a data file never gets
    // a name with surrounding blanks.
    const QString n = VB::Trim(name);
    if (n.isEmpty()) return QString();
    QString full, bare;
    switch (testType) {
    case kTestResist: full = QStringLiteral("_Res.txt"); bare = QStringLiteral("_Res"); break;
    case kTestPulse: full = QStringLiteral("_Pul.txt"); bare = QStringLiteral("_Pul"); break;
    case kTestHeatingChar: full = QStringLiteral("_HtgChar.txt"); bare = QStringLiteral("_HtgChar"); break;
    case kTestPowerCycle: full = QStringLiteral("_PCyc.txt"); bare = QStringLiteral("_PCyc"); break;
    default: break;
    }
    QString stem;
    // Tested before the plain ".txt" rule, which would turn "Run1_Eqx.txt" into
    // "Run1_Eqx_Res.txt".
    if (testType == kTestResist) {
        if (EndsWithSuffix(n, QStringLiteral("_Eqx.txt"), stem)) return n;
        if (EndsWithSuffix(n, QStringLiteral("_Eqx"), stem)) return stem + QStringLiteral("_Eqx.txt");
    }
    if (EndsWithSuffix(n, full, stem)) return n;
    if (EndsWithSuffix(n, bare, stem)) return stem + full;
    if (EndsWithSuffix(n, QStringLiteral(".txt"), stem)) return stem + full;
    // A name with another extension, such as "Run1.dat", is kept; a dot at the very end does not
    // count as one.
    const int dot = VB::InStr(n, QStringLiteral("."));
    if (dot > 0 && dot < n.size()) return n;
    return n + full;
}

// Cuts at the last match, which goes too: "a.b.c" with "." gives "a.b". Only the early return
// trims the text.
QString StripAfterLast(const QString& text, const QString& find) {
    if (VB::Trim(text).isEmpty() || VB::Trim(find).isEmpty()) return VB::Trim(text);
    const int p = VB::InStrRev(VB::LCase(text), VB::LCase(find));
    return p > 0 ? VB::Left(text, p - 1) : text;
}

QString GetFileNamePart(const QString& path) {
    if (VB::Trim(path).isEmpty()) return QString();
    const int p = VB::InStrRev(path, QStringLiteral("\\"));
    return p == 0 ? path : VB::Mid(path, p + 1);
}

QString GetTextAfterDot(const QString& text) {
    const QString t = VB::Trim(text);
    const int p = VB::InStr(t, QStringLiteral("."));
    return p == 0 ? QString() : VB::Mid(t, p + 1);
}

QString GetDateCode() {
    const QDate d = Clock::Date();
    return QStringLiteral("1") + QString::number(d.year() % 100).rightJustified(2, QLatin1Char('0')) +
           QString::number(d.month()).rightJustified(2, QLatin1Char('0')) +
           QString::number(d.day()).rightJustified(2, QLatin1Char('0'));
}

// Rounds, then steps back if that went up: 2.7 gives 3, then 2; -2.5 gives -2, then -3.
Variant FloorVal(const Variant& value) {
    const double v = VB::CDbl(value);
    const double r = VB::RoundHalfEven(v);
    return Variant(r > v ? r - 1.0 : r);
}

// perDecade counts both ends of a decade, so 3 means two steps of 3.162. From 1 to 50 this gives
// 1, 3.2, 10 and 32; last is an upper bound, not necessarily a point.
void MakeLogSpacedArray(VBArray& values, double first, double last, double perDecade) {
    if (!(first > 0.0) || !(last > 0.0) || perDecade == 1.0)
        throw VBError::InvalidProcedureCall(QStringLiteral("MakeLogSpacedArray"));
    const double ratio = std::pow(10.0, 1.0 / (perDecade - 1.0));
    const double lr = std::log(ratio);
    if (!(lr > 0.0)) throw VBError::InvalidProcedureCall(QStringLiteral("MakeLogSpacedArray"));
    const double count = VB::CDbl(FloorVal(Variant(std::log(last / first) / lr)));
    // A last below first gives a negative count; the upper limit bounds the allocation and keeps
    // the conversion to int in range.
    if (count < 0.0 || count > 1e7) throw VBError::SubscriptOutOfRange(QStringLiteral("MakeLogSpacedArray"));
    const int n = int(count);
    VBArray a = VBArray::Doubles(0, n);
    double x = first;
    a.at<double>(0) = x;
    for (int i = 1; i <= n; ++i) {
        x = ratio * x;
        a.at<double>(i) = x;
    }
    for (int i = 0; i <= n; ++i) {
        const double v = a.at<double>(i);
        // Scaling to the decade makes one decimal mean two significant digits: 31.62 becomes
        // 3.162, then 3.2, then 32.
        const double scale = std::pow(10.0, Decade(v));
        a.at<double>(i) = scale * VB::Round(v / scale, 1);
    }
    values = std::move(a);
}

QString FormatFixedWidth(const Variant& value, int16_t digits) {
    const double v = VB::CDbl(value);
    const double a = std::fabs(v);
    const int b = a < 1.0 ? digits + 1 : digits;
    // Must precede Decade, since the logarithm of zero has no int value.
    if (a < 0.0001) return QStringLiteral("  0   ");
    const int e = int(Decade(a));
    int decimals = std::min(b - 1, b - 1 - e);
    if (decimals < 0) decimals = 0;
    if (a > 31000.0) return VB::CStr(value);
    // Fraction cut off, not rounded, and blanks on the right: 1234.7 gives "1234" and two blanks.
    if (a > 1000.0) return VB::Left(VB::CStr(Variant(VB::Fix(v))) + QStringLiteral("   "), 6);
    QString t;
    modUtils::FixedDecStr(Variant(v), int16_t(decimals), t);
    // A text longer than the column gives up decimals rather than its sign
    // or its leading digits (the blank before a positive number may go).
    auto core = [&] { return v < 0.0 ? t : VB::LTrim(t); };
    while (core().size() > 6 && decimals > 0) {
        --decimals;
        modUtils::FixedDecStr(Variant(v), int16_t(decimals), t);
    }
    return VB::Right(QStringLiteral("      ") + t, 6);
}

QString SpecialFolder(int32_t& folderId) {
    const QString p = Folders::SpecialFolder(int(folderId));
    if (p.isEmpty())
        throw VBError(513, QStringLiteral("SpecialFolder"), QStringLiteral("The folder path could not be detected"));
    return p;
}

bool FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    // Any failure of the check counts as absent, so false does not prove that the file is missing.
    try {
        return modFiles::FileExists(path);
    } catch (...) {
        return false;
    }
}

// The power goes off before the message is built; if that raises, nothing is logged or returned.
QString DmaFailureMsg() {
    modOps::SetAnalyzerPower(0);
    const QString msg = QStringLiteral("DMA failure during collection of Tj readings.") + QStringLiteral("\r\n") +
                        QStringLiteral("Cause: DAS failure or EXT_TRIG issue on KTX-5");
    modUtils::LogTest(msg);
    return msg;
}

}  // namespace modNumeric
