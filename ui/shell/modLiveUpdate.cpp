/*
 * Supplies the parts of the online update that need no network: addresses, version texts, package
 * names and the LiveUpdate folder below gBaseDir. A version read from the server's page can be
 * compared with CurrentVersion and turned into a package name, which PackageUrl makes into an
 * address. Packages in the folder are then found by PendingPackages and removed by
 * DeleteDownloads. The last attempt is kept in memory only and starts as None in each run.
 */
#include "ui/shell/modLiveUpdate.h"

#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modStartup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace modLiveUpdate {

namespace {
UpdateAttempt& Attempt() {
    static UpdateAttempt a = UpdateAttempt::None;
    return a;
}

// Names the folder without creating it, so searching and deleting leave no empty folder behind;
// Folder() is the one that creates it.
QDir LiveUpdateDir() { return QDir(Folders::Resolve(modGlobals::G().gBaseDir + QStringLiteral("LiveUpdate/"))); }

bool EndsWithAny(const QString& name, const QStringList& endings) {
    for (const QString& e : endings)
        if (name.endsWith(e, Qt::CaseInsensitive)) return true;
    return false;
}
} // namespace

QString DefaultServer() { return QStringLiteral("https://updates.brannocklabs.example"); }

QString Server() {
    const QString configured = modIniFiles::ReadIniValue(modGlobals::G().gBaseDir + QStringLiteral("Quorvane.ini"),
                                                         QStringLiteral("General"), QStringLiteral("UpdateServer"))
                                   .trimmed();
    // Closing slashes are cut because the paths added to the server text begin with one.
    QString s = configured.isEmpty() ? DefaultServer() : configured;
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

QUrl VersionPageUrl() { return QUrl(Server() + QStringLiteral("/wp-content/versions/Quorvane_Version.htm")); }

QUrl PackageUrl(const QString& packageName) { return QUrl(Server() + QStringLiteral("/wp-content/downloads/") + packageName); }

// Drops the first character, so a text like "v7.0.0" becomes "7.0.0", the form VersionNumbers
// accepts.
QString CurrentVersion() { return modStartup::VersionText().mid(1); }

QList<int> VersionNumbers(const QString& text) {
    // Exactly three groups are required, so "7.0" gives an empty list. Six digits at most keep
    // each group within the range of toInt.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,6})\\.(\\d{1,6})\\.(\\d{1,6})$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
}

int CompareVersions(const QString& a, const QString& b) {
    const QList<int> x = VersionNumbers(a), y = VersionNumbers(b);
    // An unreadable version ranks below a readable one, and two unreadable ones count as equal.
    // Readable ones are compared as numbers, so 7.0.10 is above 7.0.9, which a text comparison
    // would reverse.
    if (x.isEmpty() || y.isEmpty()) return x.isEmpty() == y.isEmpty() ? 0 : (x.isEmpty() ? -1 : 1);
    for (int i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

QString VersionFromPage(const QByteArray& page) {
    const QString text = QString::fromLatin1(page);
    for (const QString& field : text.split(QRegularExpression(QStringLiteral("[,\r\n]")))) {
        const int p = field.indexOf(QLatin1String("Ver. "), 0, Qt::CaseInsensitive);
        if (p < 0) continue;
        QString v;
        // The 5 is the length of "Ver. ". From "Ver. 7.0.2. New" the loop takes "7.0.2." up to the
        // blank, and the closing point is cut afterwards. The first field with the mark decides,
        // even when no digits follow it.
        for (int i = p + 5; i < field.size() && (field[i].isDigit() || field[i] == QLatin1Char('.')); ++i) v += field[i];
        while (v.endsWith(QLatin1Char('.'))) v.chop(1);
        return v;
    }
    return QString();
}

QString PackageName(const QString& version) {
    QString digits;
    // The numbers are joined without points: "7.0.2" gives "qvu7-702.zip". An unreadable version
    // adds no digits, so check it with VersionNumbers first.
    for (int n : VersionNumbers(version)) digits += QString::number(n);
    return QStringLiteral("qvu7-") + digits + QStringLiteral(".zip");
}

bool MakePrivateFolder(const QString& path) {
    const QString p = Folders::Resolve(path);
    // mkpath also succeeds for a folder that is already there, so the owner-only permissions are
    // set again on an existing one.
    if (!QDir().mkpath(p)) return false;
    return QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString Folder() {
    const QString f = modGlobals::G().gBaseDir + QStringLiteral("LiveUpdate/");
    MakePrivateFolder(f);
    return Folders::Resolve(f);
}

QStringList PendingPackages() {
    const QDir dir = LiveUpdateDir();
    QStringList out;
    if (!dir.exists()) return out;
    for (const QString& n : dir.entryList(QDir::Files, QDir::Name)) {
        // The prefix and ending must fit what PackageName builds; case is ignored, so the
        // lower-case "qvu7-" matches.
        if (n.startsWith(QLatin1String("QVU7-"), Qt::CaseInsensitive) && n.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            out << dir.filePath(n);
    }
    return out;
}

QString PendingPackage() {
    const QStringList all = PendingPackages();
    return all.isEmpty() ? QString() : all.first();
}

// Returns the bare names that could not be removed. An empty list means that nothing was left
// over, also when the folder does not exist.
QStringList DeleteDownloads(bool installersToo) {
    QStringList endings{QStringLiteral(".zip"), QStringLiteral(".sig"), QStringLiteral(".htm")};
    if (installersToo) endings << QStringLiteral(".exe") << QStringLiteral(".inf");
    const QDir dir = LiveUpdateDir();
    QStringList failed;
    if (!dir.exists()) return failed;
    // Every package the search finds ends in ".zip" whatever its case, so
    // nothing that is offered can stay behind.
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (EndsWithAny(n, endings) && !QFile::remove(dir.filePath(n))) failed << n;
    return failed;
}

// Gives the end of a sentence, to be put after a subject supplied by the caller; the list is the
// one DeleteDownloads returns.
QString DeletionOutcome(const QStringList& notDeleted) {
    if (notDeleted.isEmpty()) return QStringLiteral("was deleted");
    return QStringLiteral("could not be deleted (") + notDeleted.join(QStringLiteral(", ")) +
           QStringLiteral(" in ") + LiveUpdateDir().path() + QStringLiteral(")");
}

UpdateAttempt LastAttempt() { return Attempt(); }
void SetLastAttempt(UpdateAttempt attempt) { Attempt() = attempt; }

} // namespace modLiveUpdate
