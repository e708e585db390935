/*
 * Checks a typed entry against a salted PBKDF2 hash held in a small key=value text file, and
 * writes that file. The entry throttle is a separate part with its own state for the whole
 * process. Matches neither asks nor updates it, so a caller takes SecondsToWait first, then
 * Matches, then reports the outcome with RecordFailure or RecordSuccess.
 */
#include "ui/shell/modMasterCode.h"

#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace modMasterCode {

namespace {

constexpr int kIterations = 200000;
constexpr int kFreeTries = 3;
constexpr double kFirstWait = 30;
constexpr double kLongestWait = 3600;

struct Throttle {
    int failures = 0;
    double blockedUntil = 0;   // Clock::Monotonic()
};
Throttle& T() {
    static Throttle t;
    return t;
}

bool FourDigits(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}$"));
    return re.match(s).hasMatch();
}

QByteArray Derive(const QString& code, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code.toUtf8(), salt, iterations, 32);
}

// Compares without an early exit.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Every byte pair is folded in, so the time taken does not tell where the first difference
    // lies.
    for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString FilePath() { return modGlobals::G().gProgramDir + QStringLiteral("MasterCode.dat"); }

bool Matches(const QString& entry) {
    if (!FourDigits(entry)) return false;
    const QString path = Folders::FindExisting(FilePath());
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray salt, hash;
    int iterations = 0;
    // Trimming drops the CR of the CRLF line ends; the section heading has no "=" and is passed
    // over.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq).trimmed().toLower(), value = line.mid(eq + 1).trimmed();
        if (key == "iterations") iterations = value.toInt();
        else if (key == "salt") salt = QByteArray::fromHex(value);
        else if (key == "hash") hash = QByteArray::fromHex(value);
    }
    // A missing or unreadable key leaves 0 or an empty array, which ends here as no match. 32 is
    // the length Derive gives.
    if (iterations < 1000 || salt.size() < 8 || hash.size() != 32) return false;
    return SameBytes(Derive(entry, salt, iterations), hash);
}

bool Store(const QString& code, const QString& path) {
    if (!FourDigits(code)) return false;
    QByteArray salt(16, '\0');
    for (char& c : salt) c = char(QRandomGenerator::system()->bounded(256));
    const QByteArray hash = Derive(code, salt, kIterations);
    // QSaveFile replaces the file only at commit, so a failed write leaves an earlier hash in
    // place.
    QSaveFile f(path.isEmpty() ? Folders::Resolve(FilePath()) : path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("[MasterCode]\r\nAlgorithm=PBKDF2-SHA256\r\nIterations=" + QByteArray::number(kIterations) +
            "\r\nSalt=" + salt.toHex() + "\r\nHash=" + hash.toHex() + "\r\n");
    return f.commit();
}

int SecondsToWait() {
    const double left = T().blockedUntil - Clock::Monotonic();
    // Rounded up, so that 0.2 s left still reports 1 and not 0.
    return left > 0 ? int(std::ceil(left)) : 0;
}

void RecordFailure() {
    Throttle& t = T();
    ++t.failures;
    if (t.failures < kFreeTries) return;
    const int extra = t.failures - kFreeTries;
    // The third failure waits 30 s, the fourth 60 s; the tenth would give 30 * 2^7 = 3840 s and is
    // cut to 3600.
    const double wait = std::min(kLongestWait, kFirstWait * std::pow(2.0, std::min(extra, 20)));
    t.blockedUntil = Clock::Monotonic() + wait;
}

void RecordSuccess() { T() = Throttle(); }
void ResetThrottle() { T() = Throttle(); }

} // namespace modMasterCode
