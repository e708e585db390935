/*
 * Turns environment variables and paths in either separator style into paths with "/". The folder
 * functions choose a root from the environment and tidy it through Trimmed and Join, both of which
 * rest on FromSystem. FindExisting and Resolve share Walk, which reads directories to correct
 * letter case. Nothing is remembered between calls, so a changed variable or a renamed folder
 * shows up at the next call.
 */
#include "platform/folders/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace Folders {

namespace {

// An unset variable and one set to nothing both come back empty, so callers need just one isEmpty
// test.
QString Env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QString Home()
{
    QString h = Env("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString Trimmed(QString p)
{
    p = FromSystem(p);
    // The size test keeps the root "/" from being cut down to an empty path.
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

// A folder the shell would always have: created when it is missing.
QString Ensure(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

// KESTREL_ROOT outranks the XDG variable: with KESTREL_ROOT=/tmp/k/ and sub "AppData" the result
// is /tmp/k/AppData, whatever xdgVar holds.
QString UnderRoot(const char* sub, const char* xdgVar, const QString& xdgDefault)
{
    const QString root = Env("KESTREL_ROOT");
    if (!root.isEmpty())
        return Ensure(Join(Trimmed(root), QString::fromLatin1(sub)));
    QString p = Env(xdgVar);
    if (p.isEmpty() || !QDir::isAbsolutePath(p))   // XDG: relative values are ignored
        p = xdgDefault;
    return Ensure(Trimmed(p));
}

// Matches path component by component. With keepRest, a component that has no
// match ends the walk and the rest is appended as spelled; without, a miss
// gives an empty result.
QString Walk(const QString& path, bool keepRest)
{
    const QString p = FromSystem(path);
    if (p.isEmpty())
        return keepRest ? p : QString();
    // An exact match, trailing "/" included, is returned before any directory is read.
    if (QFileInfo::exists(p))
        return p;
    const bool absolute = p.startsWith(u'/');
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    QString cur = absolute ? QStringLiteral("/") : QString();
    // Avoids a double "/" after the root and keeps a relative path relative while cur is still
    // empty.
    auto joined = [&](const QString& name) {
        if (cur.isEmpty())
            return name;
        return cur.endsWith(u'/') ? cur + name : cur + u'/' + name;
    };
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        QString next = joined(part);
        // "." and ".." are taken as they stand, because the listing below leaves them out.
        if (part == u"." || part == u".." || QFileInfo::exists(next)) {
            cur = next;
            continue;
        }
        QString found;
        const QStringList entries =
            QDir(cur.isEmpty() ? QStringLiteral(".") : cur)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name);
        for (const QString& e : entries)
            if (e.compare(part, Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
        if (found.isEmpty()) {
            if (!keepRest)
                return QString();
            // joined reads cur afresh each time, so the rest is added piece by piece: with only
            // /data/TestLogs present, /data/testlogs/New/a.txt becomes /data/TestLogs/New/a.txt.
            for (int j = i; j < parts.size(); ++j)
                cur = joined(parts[j]);
            if (p.endsWith(u'/'))
                cur += u'/';
            return cur;
        }
        cur = joined(found);
    }
    // The split dropped a closing "/", so it is put back here for Resolve.
    if (keepRest && p.endsWith(u'/') && !cur.endsWith(u'/'))
        cur += u'/';
    return cur;
}

} // namespace

QString CommonAppData()
{
    return UnderRoot("CommonAppData", "XDG_DATA_HOME", Home() + QStringLiteral("/.local/share"));
}

QString AppData()
{
    return UnderRoot("AppData", "XDG_CONFIG_HOME", Home() + QStringLiteral("/.config"));
}

QString Documents()
{
    const QString root = Env("KESTREL_ROOT");
    if (!root.isEmpty())
        return Ensure(Join(Trimmed(root), QStringLiteral("Documents")));
    return Trimmed(Home());
}

QString ProgramDir()
{
    const QString share = Env("KESTREL_SHARE_DIR");
    if (!share.isEmpty())
        return Trimmed(share);
    // The link leads to the running executable, so /opt/app/bin/x gives /opt/app/share. If it
    // can't be resolved, the current directory stands in for the executable's.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
    return QDir::cleanPath(dir + QStringLiteral("/../share"));
}

QString SpecialFolder(int csidl)
{
    switch (csidl) {
    case kCsidlPersonal: return Documents();
    case kCsidlAppData: return AppData();
    case kCsidlCommonAppData: return CommonAppData();
    default: return QString();
    }
}

QString FromSystem(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (c == u'\\')
            c = u'/';
        // Compares with the output, not the input, so mixed runs such as "a\/\b" also collapse to
        // "a/b".
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out += c;
    }
    return out;
}

QString Join(const QString& base, const QString& rel)
{
    if (base.isEmpty())
        return FromSystem(rel);
    if (rel.isEmpty())
        return FromSystem(base);
    // A leading separator in rel does not make it replace base: "/a/" and "\b" give "/a/b".
    return FromSystem(base + u'/' + rel);
}

QString FindExisting(const QString& path)
{
    return Walk(path, false);
}

QString Resolve(const QString& path)
{
    return Walk(path, true);
}

} // namespace Folders
