#include "DecimalCommaLocale.h"

#include "common/VBConv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <vector>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace kestrel::test {

namespace {

bool HoldsLocale(const QString& dir) {
    return QFileInfo(dir + QLatin1Char('/') + QLatin1String(kDecimalCommaLocale) + QStringLiteral("/LC_NUMERIC")).isFile();
}

// The locale as the C library loads it now (LOCPATH as it stands): true when
// its decimal mark is the comma.
bool LoadsWithAComma() {
    const locale_t l = newlocale(LC_NUMERIC_MASK, kDecimalCommaLocale, locale_t(nullptr));
    if (!l) return false;
    const bool comma = QByteArray(nl_langinfo_l(RADIXCHAR, l)) == ",";
    freelocale(l);
    return comma;
}

// Runs localedef into dir; empty on success.
QString Generate(const QString& dir) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
             dir + QLatin1Char('/') + QLatin1String(kDecimalCommaLocale)});
    if (!p.waitForStarted(10000)) return QStringLiteral("localedef could not be started");
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return QStringLiteral("localedef did not end within 60 s");
    }
    const QString out = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !HoldsLocale(dir))
        return QStringLiteral("localedef -i de_DE -f UTF-8 failed (exit %1): %2").arg(p.exitCode()).arg(out);
    return QString();
}

// The folder shared by the test programs of this user: made whole under a
// temporary name and renamed into place, so a reader never sees half of it.
QString SharedFolder(QString& error) {
    const QString dir = QDir::tempPath() + QStringLiteral("/kestrel-locales-") + QString::number(::getuid());
    auto ours = [&dir] {
        const QFileInfo fi(dir);
        return fi.isDir() && !fi.isSymLink() && fi.ownerId() == ::getuid();
    };
    if (ours() && HoldsLocale(dir)) return dir;
    if (QFileInfo::exists(dir) && !ours()) {
        error = dir + QStringLiteral(" exists and is not this user's folder");
        return QString();
    }
    QTemporaryDir made(dir + QStringLiteral(".XXXXXX"));
    if (!made.isValid()) {
        error = QStringLiteral("cannot make a folder in ") + QDir::tempPath();
        return QString();
    }
    error = Generate(made.path());
    if (!error.isEmpty()) return QString();
    // A folder is renamed into place whole, so one without the locale is
    // stale (an empty folder left behind) and goes.
    if (ours() && !HoldsLocale(dir)) QDir(dir).removeRecursively();
    if (::rename(QFile::encodeName(made.path()).constData(), QFile::encodeName(dir).constData()) == 0)
        made.setAutoRemove(false);
    // Another program may have renamed its own into place first: that one is used.
    if (!ours() || !HoldsLocale(dir)) {
        error = QStringLiteral("cannot put the generated locale at ") + dir;
        return QString();
    }
    return dir;
}

} // namespace

QString UseDecimalCommaLocale() {
    static const QString result = []() -> QString {
        const QString locpath = qEnvironmentVariable("LOCPATH");
        for (const QString& d : locpath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            if (HoldsLocale(d)) return LoadsWithAComma() ? QString() : d + QStringLiteral(" holds no decimal-comma ") + QLatin1String(kDecimalCommaLocale);
        QString error;
        const QString dir = SharedFolder(error);
        if (dir.isEmpty()) return error + QStringLiteral(" (scripts/setup.sh installs the locales package localedef needs)");
        // The C.UTF-8 of the system stays reachable behind it.
        qputenv("LOCPATH", QFile::encodeName(dir) + ':' + (locpath.isEmpty() ? QByteArray("/usr/lib/locale") : locpath.toLocal8Bit()));
        if (!LoadsWithAComma()) return QStringLiteral("the C library does not load ") + QLatin1String(kDecimalCommaLocale) + QStringLiteral(" from ") + dir;
        return QString();
    }();
    return result;
}

QString WithoutDates(const QString& text) {
    static const QRegularExpression stamp(
        QStringLiteral(R"((\d{1,4}[-/]\d{1,2}[-/]\d{2,4})|(\d{1,2}:\d{2}(:\d{2})?(\s?[AaPp][Mm])?)|(D:\d{14}))"));
    return QString(text).replace(stamp, QStringLiteral("<time>"));
}

namespace {

// Numbers as the programs write them: a sign, digits with a point, an exponent.
const QRegularExpression& NumberPattern() {
    static const QRegularExpression number(QStringLiteral(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)"));
    return number;
}

// Blanks between items count as one, since a Print # zone's padding follows
// the width of the number before it.
QString Layout(QString text) {
    static const QRegularExpression blanks(QStringLiteral("[ \t]+"));
    return text.replace(NumberPattern(), QStringLiteral("#")).replace(blanks, QStringLiteral(" "));
}

std::vector<double> Numbers(const QString& text) {
    std::vector<double> out;
    for (auto m = NumberPattern().globalMatch(text); m.hasNext();) out.push_back(VB::Val(m.next().captured()));
    return out;
}

// The line and column where two texts part (300 characters of each from
// just before it).
QString Where(const QString& a, const QString& b) {
    const QStringList la = a.split(QLatin1Char('\n')), lb = b.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const QString x = la.value(i), y = lb.value(i);
        if (x == y) continue;
        qsizetype k = 0;
        while (k < x.size() && k < y.size() && x[k] == y[k]) ++k;
        const qsizetype from = std::max<qsizetype>(0, k - 100);
        return QStringLiteral("line %1, column %2:\n  C:     %3\n  comma: %4")
            .arg(i + 1).arg(k + 1).arg(x.mid(from, 300), y.mid(from, 300));
    }
    return QStringLiteral("no line differs");
}

} // namespace

QString RunDifference(const QString& c, const QString& comma, bool deterministic) {
    if (c == comma) return QString();
    if (deterministic) return Where(c, comma);
    if (Layout(c) != Layout(comma)) return QStringLiteral("layout, ") + Where(Layout(c), Layout(comma));
    const std::vector<double> a = Numbers(c), b = Numbers(comma);
    double scale = 0;
    for (double x : a) scale = std::max(scale, std::fabs(x));
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= 0.01 * std::max(std::fabs(a[i]), std::fabs(b[i])) + 0.001 * scale))
            return QStringLiteral("number %1: %2 against %3, ").arg(i + 1).arg(a[i]).arg(b[i]) + Where(c, comma);
    return QString();
}

ScopedEnvironment::ScopedEnvironment(const QList<QPair<QByteArray, QByteArray>>& values) {
    for (const auto& [name, value] : values) {
        saved_.append({name, qEnvironmentVariableIsSet(name.constData()) ? std::optional<QByteArray>(qgetenv(name.constData()))
                                                                         : std::nullopt});
        if (value.isEmpty()) qunsetenv(name.constData());
        else qputenv(name.constData(), value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
        if (it->second) qputenv(it->first.constData(), *it->second);
        else qunsetenv(it->first.constData());
    }
}

QList<QPair<QByteArray, QByteArray>> NumericCommaEnvironment() {
    return {{"LC_ALL", QByteArray()}, {"LANG", "C.UTF-8"}, {"LC_NUMERIC", kDecimalCommaLocale}};
}

QList<QPair<QByteArray, QByteArray>> AllCommaEnvironment() { return {{"LC_ALL", kDecimalCommaLocale}}; }

QList<QPair<QByteArray, QByteArray>> CEnvironment() { return {{"LC_ALL", "C"}}; }

ScopedCLocale::ScopedCLocale(int category, const char* name) {
    const char* now = std::setlocale(LC_ALL, nullptr);
    saved_ = now ? QByteArray(now) : QByteArray("C");
    ok_ = std::setlocale(category, name) != nullptr;
}

ScopedCLocale::~ScopedCLocale() { std::setlocale(LC_ALL, saved_.constData()); }

} // namespace kestrel::test
