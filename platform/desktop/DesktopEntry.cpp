/*
 * Turns a desktop id into a parsed entry, and an entry into an argument list ready to start.
 * FindDesktopEntry walks the applications folders and takes the first file that ReadEntry accepts;
 * OpenCommand splits that entry's Exec text with SplitExec and then fills in the field codes.
 * Escapes are undone in two layers, those of the string value while reading and those inside
 * quotes while splitting. Nothing is cached: files and environment are read afresh on each call.
 */
#include "platform/desktop/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Desktop {

namespace {

QStringList ApplicationFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    QStringList out;
    // The user's folder goes first, so a user's entry wins over a system one with the same id.
    for (const QString& d : QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out << QDir(d).filePath(QStringLiteral("applications"));
    return out;
}

// The escapes of a string value (\s \n \t \r \\).
QString Unescaped(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        // An unknown pair stays whole, so \" in an Exec value reaches SplitExec with its backslash
        // and is resolved there.
        default: out += c; out += n; break;
        }
    }
    return out;
}

bool ReadEntry(const QString& path, DesktopEntry& entry)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Filled locally, so the caller's entry stays unchanged when the file is refused.
    DesktopEntry e;
    e.Path = path;
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Other groups, such as those for extra actions, can have their own Name and Exec
            // lines, which must not replace the main ones.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = Unescaped(line.mid(eq + 1).trimmed());
        // Keys must match whole, so a localised Name[de] is passed over. A repeated key keeps its
        // last value.
        if (key == QLatin1String("Exec")) e.Exec = value;
        else if (key == QLatin1String("Name")) e.Name = value;
        else if (key == QLatin1String("Icon")) e.Icon = value;
        else if (key == QLatin1String("Terminal")) e.Terminal = value == QLatin1String("true");
    }
    if (e.Exec.trimmed().isEmpty())
        return false;
    entry = e;
    return true;
}

// The Exec line's arguments: blanks separate them outside double quotes;
// inside, a backslash takes the next ", `, $ or \ as it stands.
bool SplitExec(const QString& exec, QStringList& args)
{
    args.clear();
    QString cur;
    // inArg is kept apart from cur so that "" still counts as an argument, though an empty one.
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                // A closing quote does not end the argument: a"b c"d becomes the one argument ab
                // cd.
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                cur += exec[++i];
            } else {
                cur += c;
            }
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArg)
                args << cur;
            cur.clear();
            inArg = false;
        } else if (c == u'"') {
            quoted = inArg = true;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (quoted)
        return false;
    if (inArg)
        args << cur;
    return !args.isEmpty();
}

} // namespace

bool FindDesktopEntry(const QString& id, DesktopEntry& entry)
{
    const QString name = id.trimmed();
    // The id must be a plain file name; a slash or a leading dot could lead out of the
    // applications folders.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return false;
    QStringList candidates{name};
    // Only the first dash is turned into a folder: a-b-c.desktop is also tried as a/b-c.desktop.
    const qsizetype dash = name.indexOf(u'-');
    if (dash > 0)
        candidates << name.left(dash) + u'/' + name.mid(dash + 1);
    for (const QString& folder : ApplicationFolders())
        for (const QString& c : candidates) {
            const QString path = QDir(folder).filePath(c);
            // A file that ReadEntry refuses does not end the search; the next spelling or folder
            // is tried.
            if (QFileInfo(path).isFile() && ReadEntry(path, entry))
                return true;
        }
    return false;
}

QStringList OpenCommand(const DesktopEntry& entry, const QString& file)
{
    QStringList words;
    if (!SplitExec(entry.Exec, words))
        return {};
    QStringList args;
    bool named = false;
    // Codes are replaced after splitting, so blanks or quotes in the file's path cannot break it
    // into several arguments.
    for (const QString& w : words) {
        if (w == QLatin1String("%f") || w == QLatin1String("%F") || w == QLatin1String("%u") ||
            w == QLatin1String("%U")) {
            // The file is passed once, even when several words are file codes.
            if (!named)
                args << file;
            named = true;
            continue;
        }
        // As a word of its own %i gives two arguments, or none without an icon; inside a longer
        // word it is dropped below.
        if (w == QLatin1String("%i")) {
            if (!entry.Icon.isEmpty())
                args << QStringLiteral("--icon") << entry.Icon;
            continue;
        }
        QString a;
        for (qsizetype i = 0; i < w.size(); ++i) {
            if (w[i] != u'%' || i + 1 == w.size()) {
                a += w[i];
                continue;
            }
            const QChar code = w[++i];
            switch (code.unicode()) {
            case '%': a += u'%'; break;
            // A code inside a word is filled in place: --file=%f with /tmp/a.txt gives
            // --file=/tmp/a.txt.
            case 'f': case 'F': case 'u': case 'U': a += file; named = true; break;
            case 'c': a += entry.Name; break;
            case 'k': a += entry.Path; break;
            default: break;   // deprecated and unknown codes go
            }
        }
        // A word made only of dropped codes vanishes, while one written as "" stays as an empty
        // argument.
        if (!a.isEmpty() || w.isEmpty())
            args << a;
    }
    if (!named)
        args << file;
    // Tested before the terminal goes in front, which would hide a missing program name.
    if (args.isEmpty() || args.first().isEmpty())
        return {};
    if (entry.Terminal) {
        const QString terminal = qEnvironmentVariable("TERMINAL").trimmed();
        // A $TERMINAL of one word gets -e added. One with blanks is split and used as written, so
        // it must bring its own option for running a command.
        QStringList front;
        if (terminal.isEmpty())
            front << QStringLiteral("x-terminal-emulator") << QStringLiteral("-e");
        else if (!terminal.contains(QRegularExpression(QStringLiteral("\\s"))))
            front << terminal << QStringLiteral("-e");
        else
            front = terminal.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        args = front + args;
    }
    return args;
}

} // namespace Desktop
