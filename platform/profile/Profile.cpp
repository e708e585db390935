/*
 * Edits INI files as lists of lines that keep their original bytes, so untouched lines are written
 * back unchanged. A read or write locks gMutex, settles the path with CanonicalPath and gets a Doc
 * from Load, which returns the cached one or parses the file. Edits alter that shared Doc in
 * place, and Commit then saves it at once or leaves it pending for a Batch. The helpers that use
 * gCache expect the mutex to be held already. The mutex is not recursive, so public functions that
 * hand over to another public function do so without locking.
 */
#include "platform/profile/Profile.h"

#include "platform/folders/Folders.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include "common/VBString.h"


#include <sys/stat.h>

#include <memory>
#include <vector>

namespace Profile {

namespace {

// ---------------------------------------------------------------- document

enum class Eol : quint8 { None, LF, CRLF };
// Header lines are marked Other, so that they are never taken for keys.
enum class Kind : quint8 { Blank, Comment, Key, Other };

// Either raw or text is what gets written, depending on dirty. Code that changes text must set
// dirty, or the old bytes go back to disk.
struct Line {
    QByteArray raw;        // bytes as read, without the line end (unused when dirty)
    QString text;          // decoded text
    Eol eol = Eol::CRLF;
    bool dirty = false;    // text changed: encode it when writing
    Kind kind = Kind::Other;
    QString key;           // trimmed key name of a key line
};

// Sections that repeat a name stay separate entries. keyIndex holds positions in body, so it must
// be rebuilt whenever lines are erased or moved.
struct Section {
    Line header;
    QString name;                  // trimmed name between the brackets
    std::vector<Line> body;
    QHash<QString, int> keyIndex;  // folded key -> first body line with it
};

// Tells whether the disk file is still the one that was parsed. Two stamps of a missing file are
// equal, so its empty document is reused until the file appears.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && size == o.size && mtimeNs == o.mtimeNs && inode == o.inode &&
               device == o.device;
    }
};

// stamp describes the disk file this content was read from or last saved to. batchDepth counts the
// live Batch objects on the file; above zero, the document must stay in the cache.
struct Doc {
    std::vector<Line> preamble;    // lines before the first section
    std::vector<Section> sections;
    QHash<QString, int> sectionIndex;   // folded name -> first section with it
    bool utf8 = false;
    bool bom = false;
    FileStamp stamp;
    int batchDepth = 0;
    bool pending = false;          // changes not yet on disk (inside a batch)
};

// The indexes are keyed by trimmed, case-folded names, so lookups have to fold the same way: "
// Port " finds "port".
QString Fold(const QString& s)
{
    return s.trimmed().toCaseFolded();
}

// Each character is replaced singly, so a CR LF pair becomes two blanks.
QString Sanitized(QString s)
{
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// The ";" test comes before the search for "=", so "; a=b" is a comment and not a key. A line such
// as "=x" counts as a key with an empty name.
void Classify(Line& line)
{
    const QString t = line.text.trimmed();
    line.key.clear();
    if (t.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (t.startsWith(u';')) {
        line.kind = Kind::Comment;
    } else {
        const qsizetype eq = t.indexOf(u'=');
        if (eq < 0) {
            line.kind = Kind::Other;
        } else {
            line.kind = Kind::Key;
            line.key = t.left(eq).trimmed();
        }
    }
}

// Text after the first "]" is ignored, and a missing "]" is tolerated: both "[Main] x" and "[Main"
// give the name "Main".
bool IsHeader(const QString& text, QString* name)
{
    const QString t = text.trimmed();
    if (!t.startsWith(u'['))
        return false;
    qsizetype close = t.indexOf(u']', 1);
    if (close < 0)
        close = t.size();
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Meant for key lines only: without "=" the whole line would come back. The first "=" splits, so
// "a=b=c" yields "b=c".
QString ValueOf(const Line& line)
{
    const QString t = line.text.trimmed();
    QString v = t.mid(t.indexOf(u'=') + 1).trimmed();
    // The length test stops a lone quote from counting as both ends of a pair. One pair is removed
    // and blanks inside it survive.
    if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') ||
                          (v.front() == u'\'' && v.back() == u'\'')))
        v = v.mid(1, v.size() - 2);
    return v;
}

// The contains test lets the first of several equal keys win, since a plain insert would replace
// it with the last. Clearing first drops positions that an erase has made stale.
void IndexSection(Section& s)
{
    s.keyIndex.clear();
    for (int i = 0; i < int(s.body.size()); ++i)
        if (s.body[i].kind == Kind::Key) {
            const QString k = s.body[i].key.toCaseFolded();
            if (!s.keyIndex.contains(k))
                s.keyIndex.insert(k, i);
        }
}

void IndexSections(Doc& d)
{
    d.sectionIndex.clear();
    for (int i = 0; i < int(d.sections.size()); ++i) {
        const QString k = d.sections[i].name.toCaseFolded();
        if (!d.sectionIndex.contains(k))
            d.sectionIndex.insert(k, i);
    }
}

// Settles the encoding for the whole file before splitting it, because every line is decoded by
// the same flag. The indexes are built last, when the positions are final.
void Parse(const QByteArray& allBytes, Doc& d)
{
    QByteArray bytes = allBytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        d.bom = true;
        bytes = bytes.mid(3);
    }
    bool nonAscii = false;
    for (char c : bytes)
        if (uchar(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    if (nonAscii) {
        // The whole file must be UTF-8: a sequence cut off at its end counts
        // as not UTF-8, or a line appended after it would turn the file into
        // Windows-1252 and change how every other line reads.
        d.utf8 = bytes.isValidUtf8();
    } else {
        // Pure ASCII reads the same in both encodings, so here the flag only decides how later
        // changes are encoded.
        d.utf8 = d.bom;
    }

    // Points to the list that receives the next line. Adding a section can move the earlier ones
    // in memory, so the pointer is taken again after each new section.
    std::vector<Line>* target = &d.preamble;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        // Only LF ends a line; a CR counts as part of the line end just when it stands directly
        // before it. "a=1\r\nb=2" gives "a=1" with CRLF and "b=2" with None, and a closing LF adds
        // no empty line.
        qsizetype nl = bytes.indexOf('\n', pos);
        Line line;
        if (nl < 0) {
            line.raw = bytes.mid(pos);
            line.eol = Eol::None;
            pos = n;
        } else {
            qsizetype end = nl;
            line.eol = Eol::LF;
            if (end > pos && bytes[end - 1] == '\r') {
                --end;
                line.eol = Eol::CRLF;
            }
            line.raw = bytes.mid(pos, end - pos);
            pos = nl + 1;
        }
        line.text = d.utf8 ? QString::fromUtf8(line.raw) : VB::FromCp1252(line.raw);
        QString name;
        // Headers are tested first, since "[a=b]" would otherwise be classified as a key.
        if (IsHeader(line.text, &name)) {
            Section s;
            s.name = name;
            line.kind = Kind::Other;
            s.header = std::move(line);
            d.sections.push_back(std::move(s));
            target = &d.sections.back().body;
        } else {
            Classify(line);
            target->push_back(std::move(line));
        }
    }
    for (Section& s : d.sections)
        IndexSection(s);
    IndexSections(d);
}

// Writes in the order Parse read: preamble, then each header with its body. Unchanged lines go out
// as raw bytes without being encoded again, and Eol::None adds nothing, so an unedited document
// reproduces its file.
QByteArray Serialize(const Doc& d)
{
    QByteArray out;
    if (d.bom)
        out += "\xEF\xBB\xBF";
    auto put = [&](const Line& l) {
        if (l.dirty)
            out += d.utf8 ? l.text.toUtf8() : VB::ToCp1252(l.text);
        else
            out += l.raw;
        if (l.eol == Eol::CRLF)
            out += "\r\n";
        else if (l.eol == Eol::LF)
            out += '\n';
    };
    for (const Line& l : d.preamble)
        put(l);
    for (const Section& s : d.sections) {
        put(s.header);
        for (const Line& l : s.body)
            put(l);
    }
    return out;
}

// raw stays empty, so dirty has to be set for the text to be written at all. Classify fills in
// kind and key, which the indexes depend on.
Line NewLine(const QString& text)
{
    Line l;
    l.text = text;
    l.dirty = true;
    l.eol = Eol::CRLF;
    Classify(l);
    return l;
}

// The line that comes before body position pos of section si (its header for pos 0).
Line& LineBefore(Doc& d, int si, int pos)
{
    Section& s = d.sections[si];
    return pos == 0 ? s.header : s.body[pos - 1];
}

// A line is going to follow this one: it needs a line end of its own.
void EndLine(Line& l)
{
    if (l.eol == Eol::None)
        l.eol = Eol::CRLF;
}

// The header counts as the last line of a section with an empty body. Null means the document has
// no lines.
Line* LastLine(Doc& d)
{
    if (!d.sections.empty()) {
        Section& s = d.sections.back();
        return s.body.empty() ? &s.header : &s.body.back();
    }
    return d.preamble.empty() ? nullptr : &d.preamble.back();
}

int FindSection(const Doc& d, const QString& section)
{
    return d.sectionIndex.value(Fold(section), -1);
}

int AppendSection(Doc& d, const QString& section)
{
    // Without a line end the new header would be glued to the old last line, as in "b=2[New]".
    // This must come before the section is added, or LastLine would return the new header.
    if (Line* last = LastLine(d))
        EndLine(*last);
    Section s;
    s.name = Sanitized(section).trimmed();
    s.header = NewLine(QStringLiteral("[") + s.name + QStringLiteral("]"));
    // Overrides what NewLine classified, for a section name that contains "=".
    s.header.kind = Kind::Other;
    d.sections.push_back(std::move(s));
    const int si = int(d.sections.size()) - 1;
    const QString k = d.sections[si].name.toCaseFolded();
    if (!d.sectionIndex.contains(k))
        d.sectionIndex.insert(k, si);
    return si;
}

// Where a new key goes: after the last key line of the section, or when it has
// none, after its last line that is not blank.
int InsertPosition(const Section& s)
{
    int lastNonBlank = -1;
    // Searching from the end meets the last key first. A body of "; note" and a blank line gives
    // 1, just below the comment; an empty or all-blank body gives 0, directly under the header.
    for (int i = int(s.body.size()) - 1; i >= 0; --i) {
        const Kind k = s.body[i].kind;
        if (k == Kind::Key)
            return i + 1;
        if (k != Kind::Blank && lastNonBlank < 0)
            lastNonBlank = i;
    }
    return lastNonBlank + 1;
}

// Returns true when the document changed.
bool SetKey(Doc& d, const QString& section, const QString& key, const QString& value)
{
    int si = FindSection(d, section);
    if (si < 0)
        si = AppendSection(d, section);
    // Taken only after AppendSection, which may move the sections in memory.
    Section& s = d.sections[si];
    const QString v = Sanitized(value);
    const int li = s.keyIndex.value(Fold(key), -1);
    if (li >= 0) {
        Line& l = s.body[li];
        // Keeps the key's spelling from the file but not the blanks around "=": writing 1 over
        // "Port = 1" yields "Port=1" and counts as a change, while "Port=1" already there does
        // not. Later duplicates of the key are left alone.
        const QString text = l.key + QStringLiteral("=") + v;
        if (l.text == text)
            return false;
        l.text = text;
        l.dirty = true;
        return true;
    }
    const int pos = InsertPosition(s);
    // The line above may be the unterminated end of the file, so it gets its line end before the
    // new key follows it.
    EndLine(LineBefore(d, si, pos));
    Line l = NewLine(Sanitized(key).trimmed() + QStringLiteral("=") + v);
    s.body.insert(s.body.begin() + pos, std::move(l));
    // Only blank or comment lines follow pos, so the key index stays valid.
    s.keyIndex.insert(s.body[pos].key.toCaseFolded(), pos);
    return true;
}

// Removes every duplicate of the key, as a later one would otherwise come into effect once the
// first is gone.
bool RemoveKey(Doc& d, const QString& section, const QString& key)
{
    const int si = FindSection(d, section);
    if (si < 0)
        return false;
    Section& s = d.sections[si];
    const QString k = Fold(key);
    bool changed = false;
    // Runs backwards so that an erase does not shift lines still to be checked.
    for (int i = int(s.body.size()) - 1; i >= 0; --i)
        if (s.body[i].kind == Kind::Key && s.body[i].key.toCaseFolded() == k) {
            s.body.erase(s.body.begin() + i);
            changed = true;
        }
    if (changed)
        IndexSection(s);
    return changed;
}

// Takes out every section of that name together with its comments and blank lines, so no later
// duplicate takes its place.
bool RemoveSection(Doc& d, const QString& section)
{
    const QString k = Fold(section);
    bool changed = false;
    for (int i = int(d.sections.size()) - 1; i >= 0; --i)
        if (d.sections[i].name.toCaseFolded() == k) {
            d.sections.erase(d.sections.begin() + i);
            changed = true;
        }
    if (changed)
        IndexSections(d);
    return changed;
}

bool ReplaceSection(Doc& d, const QString& section, const QStringList& lines)
{
    int si = FindSection(d, section);
    if (si < 0)
        si = AppendSection(d, section);
    Section& s = d.sections[si];
    // For a body of "a=1", blank, "; c", blank, blank this stops at 3: the first three lines are
    // replaced and the last two move behind the new ones.
    int keepFrom = int(s.body.size());   // trailing blank lines stay
    while (keepFrom > 0 && s.body[keepFrom - 1].kind == Kind::Blank)
        --keepFrom;
    std::vector<Line> body;
    for (const QString& t : lines)
        body.push_back(NewLine(Sanitized(t)));
    for (int i = keepFrom; i < int(s.body.size()); ++i)
        body.push_back(std::move(s.body[i]));
    // A header that ended the file without a line end needs one now that lines follow it.
    if (!body.empty())
        EndLine(s.header);
    s.body = std::move(body);
    IndexSection(s);
    return true;
}

// ---------------------------------------------------------------- cache

QMutex gMutex;
// Keyed by the result of CanonicalPath and guarded by gMutex. Shared ownership lets a caller go on
// using a document after its entry is dropped.
QHash<QString, std::shared_ptr<Doc>> gCache;
// A soft limit: reaching it drops all documents outside a batch at once, while those in a batch
// stay and may exceed it.
constexpr int kCacheLimit = 64;

// Resolve brings different spellings of an existing file to one cache entry.
QString CanonicalPath(const QString& file)
{
    // A file already in the cache under this spelling needs no case lookup.
    const QString direct = QFileInfo(Folders::FromSystem(file)).absoluteFilePath();
    auto it = gCache.constFind(direct);
    // A document cached for a missing file does not qualify, because the file may since have been
    // created in another letter case. Inside a batch the path has to stay put, so there it does.
    if (it != gCache.constEnd() && ((*it)->stamp.exists || (*it)->batchDepth > 0))
        return direct;
    return QFileInfo(Folders::Resolve(file)).absoluteFilePath();
}

// Anything but a regular file, a folder for instance, counts as missing. The time is joined into
// nanoseconds: 5 s and 20 ns give 5000000020.
FileStamp Stamp(const QString& path)
{
    FileStamp st;
    struct stat sb;
    if (::stat(QFile::encodeName(path).constData(), &sb) == 0 && S_ISREG(sb.st_mode)) {
        st.exists = true;
        st.size = sb.st_size;
        st.mtimeNs = qint64(sb.st_mtim.tv_sec) * 1000000000LL + sb.st_mtim.tv_nsec;
        st.inode = sb.st_ino;
        st.device = sb.st_dev;
    }
    return st;
}

// The parsed file at path (an empty document when it does not exist).
std::shared_ptr<Doc> Load(const QString& path)
{
    auto it = gCache.find(path);
    if (it != gCache.end() && (*it)->batchDepth > 0)
        return *it;   // inside a batch the memory copy is the truth
    const FileStamp st = Stamp(path);
    if (it != gCache.end() && (*it)->stamp == st)
        return *it;
    auto d = std::make_shared<Doc>();
    // The stamp is from before the read, so a change made while reading shows as a difference at
    // the next Load and the file is parsed again.
    d->stamp = st;
    if (st.exists) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            Parse(f.readAll(), *d);
    }
    if (gCache.size() >= kCacheLimit) {
        // Documents in a batch are skipped, since they may hold changes that exist nowhere else.
        for (auto c = gCache.begin(); c != gCache.end();)
            c = (*c)->batchDepth > 0 ? std::next(c) : gCache.erase(c);
    }
    gCache.insert(path, d);
    return d;
}

// The old file stays in place until commit renames the new one over it, so a failed write leaves
// it whole.
bool Save(const QString& path, Doc& d)
{
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = Serialize(d);
        ok = f.write(bytes) == bytes.size();
        // commit stands on the left so that it runs even after a short write; ok still carries
        // that failure.
        ok = f.commit() && ok;
    }
    if (!ok) {
        // Memory and disk now differ: forget the memory copy.
        if (d.batchDepth == 0)
            gCache.remove(path);
        return false;
    }
    d.pending = false;
    // Takes in the new time and inode, or the next Load would treat our own save as a foreign
    // change and parse again.
    d.stamp = Stamp(path);
    return true;
}

// Writes a changed document now, or marks it pending inside a batch.
bool Commit(const QString& path, Doc& d)
{
    // True here means only that the change is held in memory; a failed write shows when Flush is
    // called.
    if (d.batchDepth > 0) {
        d.pending = true;
        return true;
    }
    return Save(path, d);
}

// "a" and "b" become "a", NUL, "b", NUL; an empty list gives an empty text.
QString NulList(const QStringList& names)
{
    QString out;
    for (const QString& n : names) {
        out += n;
        out += QChar(0);
    }
    return out;
}

QStringList SectionNamesOf(const Doc& d)
{
    QStringList out;
    for (const Section& s : d.sections)
        out << s.name;
    return out;
}

// Lists the first section of that name only, with names as spelled in the file and duplicates
// repeated.
QStringList KeyNamesOf(const Doc& d, const QString& section)
{
    QStringList out;
    const int si = FindSection(d, section);
    if (si >= 0)
        for (const Line& l : d.sections[si].body)
            if (l.kind == Kind::Key)
                out << l.key;
    return out;
}

// Leading blanks are kept, and tabs count as blanks.
QString StripTrailingBlanks(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

} // namespace

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file)
{
    QMutexLocker lock(&gMutex);
    const auto d = Load(CanonicalPath(file));
    // Only a null section asks for the list; an empty but non-null one is looked up as a name. For
    // the key, null and empty both ask for the list.
    if (section.isNull())
        return NulList(SectionNamesOf(*d));
    if (key.isEmpty())
        return NulList(KeyNamesOf(*d, section));
    const int si = FindSection(*d, section);
    if (si >= 0) {
        const Section& s = d->sections[si];
        const int li = s.keyIndex.value(Fold(key), -1);
        // A key that is present without a value returns an empty text and not def.
        if (li >= 0)
            return ValueOf(s.body[li]);
    }
    return StripTrailingBlanks(def);
}

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file, int size)
{
    if (size <= 0)
        return QString();
    // One character is set aside for the terminator, so size 5 cuts "abcdef" to "abcd" and size 1
    // gives an empty text.
    return GetPrivateProfileString(section, key, def, file).left(size - 1);
}

bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file)
{
    if (section.isNull())
        return false;
    QMutexLocker lock(&gMutex);
    const QString path = CanonicalPath(file);
    const auto d = Load(path);
    bool changed;
    // The key is tested before the value, so with a null key the value has no effect.
    if (key.isNull())
        changed = RemoveSection(*d, section);
    else if (value.isNull())
        changed = RemoveKey(*d, section, key);
    else
        changed = SetKey(*d, section, key, value) || !d->stamp.exists;
    // Deleting something absent or writing the same value succeeds without touching the disk, so a
    // delete never creates a file.
    if (!changed)
        return true;
    return Commit(path, *d);
}

QStringList GetPrivateProfileSection(const QString& section, const QString& file)
{
    QMutexLocker lock(&gMutex);
    const auto d = Load(CanonicalPath(file));
    QStringList out;
    const int si = FindSection(*d, section);
    if (si >= 0)
        for (const Line& l : d->sections[si].body)
            if (l.kind == Kind::Key) {
                // Cuts the value out here because ValueOf would strip the quotes: ` a = "x" `
                // becomes `a="x"`.
                const QString t = l.text.trimmed();
                out << l.key + QStringLiteral("=") + t.mid(t.indexOf(u'=') + 1).trimmed();
            }
    return out;
}

bool WritePrivateProfileSection(const QString& section, const QStringList& lines,
                                const QString& file)
{
    if (section.isNull())
        return false;
    QMutexLocker lock(&gMutex);
    const QString path = CanonicalPath(file);
    const auto d = Load(path);
    // The new lines are not compared with the old ones, so this commits on every call, even for
    // equal content.
    ReplaceSection(*d, section, lines);
    return Commit(path, *d);
}

bool WritePrivateProfileSection(const QString& section, const QString& nulSeparatedLines,
                                const QString& file)
{
    QStringList lines = nulSeparatedLines.split(QChar(0));
    // Drops the empty pieces the closing NULs leave behind: "a=1", NUL, "b=2", NUL, NUL splits
    // into four and two remain. An empty piece in the middle stays and becomes a blank line.
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return WritePrivateProfileSection(section, lines, file);
}

QStringList SectionNames(const QString& file)
{
    QMutexLocker lock(&gMutex);
    return SectionNamesOf(*Load(CanonicalPath(file)));
}

QStringList KeyNames(const QString& section, const QString& file)
{
    QMutexLocker lock(&gMutex);
    return KeyNamesOf(*Load(CanonicalPath(file)), section);
}

bool DeleteKey(const QString& section, const QString& key, const QString& file)
{
    // Passed on, a null key would delete the whole section.
    if (key.isNull())
        return true;
    return WritePrivateProfileString(section, key, QString(), file);
}

bool DeleteSection(const QString& section, const QString& file)
{
    return WritePrivateProfileString(section, QString(), QString(), file);
}

Batch::Batch(const QString& file)
{
    QMutexLocker lock(&gMutex);
    mPath = CanonicalPath(file);
    // Raising the depth pins the document: Load then returns it without looking at the disk, and
    // evictions pass it by.
    ++Load(mPath)->batchDepth;
}

Batch::~Batch()
{
    QMutexLocker lock(&gMutex);
    auto it = gCache.find(mPath);
    if (it == gCache.end())
        return;
    // This copy keeps the document alive if Save fails and removes the cache entry.
    std::shared_ptr<Doc> d = *it;
    // The depth drops whether or not anything is pending. With nested batches only the last one to
    // end writes.
    if (--d->batchDepth == 0 && d->pending)
        Save(mPath, *d);
}

// Writes at any nesting depth and leaves the batch open. After a failure the changes stay pending.
bool Batch::Flush()
{
    QMutexLocker lock(&gMutex);
    auto it = gCache.find(mPath);
    if (it == gCache.end() || !(*it)->pending)
        return true;
    return Save(mPath, **it);
}

void ClearCache()
{
    QMutexLocker lock(&gMutex);
    // Documents in a batch stay, as their unsaved changes and depth count would be lost with them.
    for (auto c = gCache.begin(); c != gCache.end();)
        c = (*c)->batchDepth > 0 ? std::next(c) : gCache.erase(c);
}

} // namespace Profile
