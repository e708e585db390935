// INI files through the profile-string functions, with their semantics:
//  - section and key names match without regard to letter case; the first
//    matching section, and in it the first matching key, wins;
//  - blanks around names and values are ignored when reading; a value enclosed
//    in a pair of double or single quotes is read without them;
//  - a write replaces the key's line in place and leaves every other line of
//    the file byte for byte as it was (comments, blank lines, line ends);
//  - a new key goes after the last key of its section, a new section (with a
//    CR LF line end) at the end of the file; the file is created when missing,
//    but never a missing folder (the write then fails and nothing is written);
//  - lines starting with ";" are comments, lines without "=" are not keys.
// Text on disk: files are read as UTF-8 when valid, else as Windows-1252; they
// are written in Windows-1252 ("?" for a character outside it), except a file
// that was already UTF-8 with non-ASCII text, which stays UTF-8 so that its
// other lines keep their bytes. CR and LF inside a written name or value become
// blanks, so a value can never add lines of its own.
// Files are written whole to a temporary name and renamed into place. Parsed
// files are cached (by path, modification time, size and inode), so reading a
// file key by key costs one parse. File names may be given in the system's
// spelling with backslashes (Folders::Resolve is applied).
#pragma once

#include <QString>
#include <QStringList>

namespace Profile {

// The value of key in section, or def (without its trailing blanks) when the
// file, section or key is missing. With an empty key: the names of the keys of
// the section, each followed by a NUL character. With a null section: the names
// of the sections, each followed by a NUL character.
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file);
// As above, cut to at most size - 1 characters (a read buffer of size characters).
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file, int size);

// Writes key=value in section. A null value (QString()) deletes the key, a null
// key deletes the whole section; an empty but non-null value writes "key=".
// False when the file cannot be written.
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file);

// The key lines of a section as "key=value" (names and values trimmed, quotes
// kept), in file order.
QStringList GetPrivateProfileSection(const QString& section, const QString& file);
// Replaces the contents of a section with the given "key=value" lines (the
// header stays; blank lines after the section's last line are kept); creates
// the section at the end when missing. An empty list empties the section.
bool WritePrivateProfileSection(const QString& section, const QStringList& lines,
                                const QString& file);
// The same with the lines in one text, each ended by a NUL character.
bool WritePrivateProfileSection(const QString& section, const QString& nulSeparatedLines,
                                const QString& file);

// Convenience forms of the NUL-separated listings above.
QStringList SectionNames(const QString& file);
QStringList KeyNames(const QString& section, const QString& file);
// Explicit forms of the deleting writes.
bool DeleteKey(const QString& section, const QString& key, const QString& file);
bool DeleteSection(const QString& section, const QString& file);

// Holds the writes to one file in memory while it lives and writes the file
// once at the end (and on Flush). For writers that store thousands of keys one
// by one, as the graph data files do. Reads of the file inside the batch see
// the pending writes. Batches on one file may nest.
class Batch {
public:
    explicit Batch(const QString& file);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Writes pending changes now; false when the file could not be written.
    bool Flush();

private:
    QString mPath;
};

// Drops every cached file (tests; after a file is changed by other means in
// the same second without a change of size, which the cache cannot see).
void ClearCache();

} // namespace Profile
