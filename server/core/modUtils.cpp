/*
 * Keeps the test log and offers small helpers for waiting, file sizes, number texts and file
 * names. A log line passes through LogLineText, gets its time from LogDateTime and is appended to
 * the file in TestLogDir. LogTest also rotates the numbered logs, guided by StartLogMark in the
 * shared State: the first line of a start records where that start begins in the file, and the
 * next call with bNew uses the mark to move those lines into the new log.
 */
#include "server/core/modUtils.h"

#include "common/VBConv.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "server/core/ServerState.h"
#include "common/VBString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace modUtils {

// AppDataDir must end with a separator, since the folder name is joined to it directly.
QString TestLogDir() { return State().Core.AppDataDir + QStringLiteral("TestLogs/"); }

QString LogDateTime() {
    // The clock is read once, so date and time belong to the same instant even at midnight.
    const QDateTime now = Clock::Now();
    return now.toString(QStringLiteral("M/d/yyyy")) + QLatin1Char(' ') +
           now.toString(QStringLiteral("h:mm:ss AP"));
}

QString LogLineText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // A CR LF pair is a line break of the system's own texts, kept as it is.
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            out += QStringLiteral("\r\n");
            ++i;
            continue;
        }
        const bool control = (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F) || u == 0xFF;
        if (control) out += QStringLiteral("<%1>").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper();
        else out += text[i];
    }
    return out;
}

void LogTest(const QString& msg, bool bNew) {
    if (State().Core.TestMgrForm == nullptr || msg.trimmed().isEmpty()) return;
    // With an empty AppDataDir the log path would be relative to the working directory.
    if (State().Core.AppDataDir.isEmpty()) return;
    auto& core = State().Core;
    const QString line = LogLineText(msg) + QStringLiteral(" at ") + LogDateTime() + QStringLiteral("\r\n");
    try {
        const QString dir = TestLogDir();
        if (!QDir().mkpath(dir)) return;
        const QString cur = dir + QStringLiteral("TestLog.txt");
        if (bNew) {
            // The lines the start being logged wrote before this one (its
            // warnings) begin the new log instead of ending the old one.
            const qint64 mark = core.StartLogMark;
            // Reset before the files are touched, so a rotation that fails part way does not leave
            // an old mark for the next start.
            core.StartLogMark = kNoStartInProgress;
            QByteArray carried;
            if (mark >= 0) {
                QFile f(cur);
                if (f.open(QIODevice::ReadOnly) && f.seek(mark)) carried = f.readAll();
            }
            // Rotates unless this start's lines fill the whole log. A negative mark, or one with
            // no lines after it, leaves nothing to carry over.
            if (mark != 0 || carried.isEmpty()) {
                // Goes from the highest number down so that each name is free before the next file
                // moves into it: the old TestLog20 is deleted, then 19 becomes 20, and so on. A
                // failed step ends the call, and the line is not written.
                for (int i = 19; i >= 1; --i) {
                    const QString oldName = dir + QStringLiteral("TestLog%1.txt").arg(i);
                    const QString newName = dir + QStringLiteral("TestLog%1.txt").arg(i + 1);
                    if (QFileInfo::exists(newName) && !QFile::remove(newName)) return;
                    if (QFileInfo::exists(oldName) && !QFile::rename(oldName, newName)) return;
                }
                const QString first = dir + QStringLiteral("TestLog1.txt");
                if (QFileInfo::exists(cur) && !QFile::rename(cur, first)) return;
                if (!carried.isEmpty()) {
                    // Cuts the carried lines from the old log. With a mark of 500 in a log of 620
                    // bytes, TestLog1 keeps 500 and the new log begins with the other 120.
                    QFile::resize(first, mark);
                    QFile f(cur);
                    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(carried);
                }
            }
            // With a mark of 0 the whole log is this start's: it stays current.
        } else if (core.StartLogMark == kStartWithoutLines) {
            // Taken before the line is written, so the mark points at the first byte of this
            // start's first line.
            core.StartLogMark = QFileInfo(cur).exists() ? QFileInfo(cur).size() : 0;
        }
        QFile f(cur);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        f.write(VB::ToCp1252(line));
        f.close();
    } catch (...) {
        // A line that cannot be written is lost; the caller is never told.
    }
}

void Wait(float seconds) { Clock::Wait(double(seconds)); }

int32_t SecondsLeft(float target) { return Clock::SecondsLeft(double(target)); }

void FileSize(const QString& path, int32_t& size, Variant& errMsg) {
    errMsg = QString();
    size = 0;
    const QFileInfo fi(path);
    // A missing file or a folder is not an error here: the size is 0 and the error text stays
    // empty.
    if (!fi.exists() || !fi.isFile()) return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errMsg = QStringLiteral("modUtils.FileSize error: ") + f.errorString();
        return;
    }
    const qint64 n = f.size();
    f.close();
    if (n > 2147483647LL) {
        errMsg = QStringLiteral("modUtils.FileSize error: Overflow");
        return;
    }
    size = int32_t(n);
}

void FixedDecStr(const Variant& value, int16_t decimals, QString& text) {
    const double v = VB::CDbl(value);
    const double p = std::pow(10.0, decimals);
    double m = p * std::fabs(v);
    const double f = std::floor(m);
    // Rounds the magnitude, halves upwards, and the sign is added later: -1.234 with two decimals
    // gives 123 and then "-1.23".
    m = (m - f >= 0.5) ? f + 1.0 : f;
    const QString s = QString::number(m, 'f', 0);
    QString t;
    if (m >= p) {
        t = s.left(s.size() - decimals) + QLatin1Char('.') + s.right(decimals);
    } else {
        // Below 1 the digits are padded from the left: 0.056 with two decimals gives 6, then "06"
        // and " 0.06".
        t = QStringLiteral("0.") + (QStringLiteral("00000") + s).right(decimals);
    }
    t = (v < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + t;
    if (decimals == 0 && t.endsWith(QLatin1Char('.'))) t.chop(1);
    text = t;
}

float LimitDigits(const Variant& value, int16_t digits) {
    const float v = VB::CSng(value);
    const double d = VB::CDbl(value);
    if (d == 0.0) return v;
    // Format(value, "#.00000000"): eight decimals, no zero before the point.
    QString s = QString::number(std::fabs(d), 'f', 8);
    if (s.startsWith(QStringLiteral("0."))) s.remove(0, 1);
    if (d < 0) s.prepend(QLatin1Char('-'));
    int n = s.size();
    if (s.contains(QLatin1Char('.'))) --n;
    if (s.startsWith(QLatin1Char('-'))) --n;
    if (digits >= n || !s.contains(QLatin1Char('.'))) return v;
    // Cuts digits off without rounding: 1.23456789 limited to 4 becomes 1.234. Zeros after the
    // point count as digits, so 0.056789 becomes .0567.
    s.chop(n - digits);
    return VB::CSng(Variant(s));
}

namespace {
// The text before the last ".txt" (any case); the whole name when there is none.
QString StripTxt(const QString& name) {
    const int k = name.lastIndexOf(QStringLiteral(".txt"), -1, Qt::CaseInsensitive);
    return k >= 0 ? name.left(k) : name;
}
} // namespace

QString TempFileName(const QString& name) {
    // A blank name stays empty instead of becoming a bare extension.
    if (name.trimmed().isEmpty()) return QString();
    return StripTxt(name) + QStringLiteral(".~");
}

QString XlsFileName(const QString& name) {
    if (name.trimmed().isEmpty()) return QString();
    return StripTxt(name) + QStringLiteral(".xls");
}

void SplitFileExt(const QString& name, QString& base, QString& ext) {
    VB::SplitAtLastDot(name, base, ext);
}

} // namespace modUtils
