/*
 * Checks zip archives through libzip and unpacks their files into one flat folder. Both public
 * entry points open the archive read-only with the consistency check and vet every member's name
 * and kind before any data is read. The full check then reads all data to compare checksums, while
 * extraction checks them as it copies. Failure travels up as false with a sentence in `error`,
 * which both entry points clear first. The owning archive handle closes itself on every return
 * path, but member handles are closed by hand.
 */
#include "platform/zip/Zip.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace Zip {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* z) const {
        // Discarding closes the archive without writing anything back, which suits a handle opened
        // read-only.
        if (z) zip_discard(z);
    }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

QString OpenError(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // The text belongs to the error object, so it is copied into a QString before zip_error_fini
    // releases it.
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

// Returns an empty handle and fills `error` when opening fails; on success `error` is left as it
// was.
Archive Open(const QString& zipPath, QString& error) {
    int code = 0;
    const QByteArray path = QFile::encodeName(zipPath);
    zip_t* z = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) error = QStringLiteral("The archive is damaged or not a zip file (") + OpenError(code) + QStringLiteral(").");
    return Archive(z);
}

bool IsLink(zip_t* z, zip_uint64_t i) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // A member whose attributes cannot be read counts as no link.
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // Unix archivers keep the file mode in the upper 16 bits. Attributes 0xA1FF0000 give mode
    // 0xA1FF, octal 120777, which is a symbolic link.
    const mode_t mode = mode_t(attributes >> 16);
    return S_ISLNK(mode);
}

// Checks every member; fills `members`.
bool CheckMembers(zip_t* z, QString& error, QList<Member>* members) {
    const zip_int64_t n = zip_get_num_entries(z, 0);
    if (n < 0) {
        error = QStringLiteral("The archive's directory cannot be read.");
        return false;
    }
    for (zip_uint64_t i = 0; i < zip_uint64_t(n); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The name must be present because the checks and messages below all use it.
        if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            error = QStringLiteral("Member %1 of the archive cannot be read.").arg(i + 1);
            return false;
        }
        const QString name = QString::fromUtf8(st.name);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            error = QStringLiteral("The archive is encrypted (member ") + name + QStringLiteral(").");
            return false;
        }
        if (!IsSafeMemberName(name)) {
            error = QStringLiteral("The archive holds a member outside its folder: ") + name + QLatin1Char('.');
            return false;
        }
        if (IsLink(z, i)) {
            error = QStringLiteral("The archive holds a link: ") + name + QLatin1Char('.');
            return false;
        }
        // Members are appended in archive order without gaps, so with a list that starts empty the
        // list position equals libzip's index. ExtractFlat relies on this.
        if (members) members->push_back({name, (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0, name.endsWith('/')});
    }
    return true;
}

} // namespace

bool IsSafeMemberName(const QString& name) {
    if (name.isEmpty()) return false;
    if (name.contains(QChar(0))) return false;
    QString n = name;
    // Backslashes count as separators too, so "a\..\b" is refused just like "a/../b".
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/'))) return false;
    if (n.size() >= 2 && n[1] == QLatin1Char(':')) return false;   // a drive letter
    // Whole elements are compared, so "a..b" passes while "a/../b" does not.
    for (const QString& part : n.split(QLatin1Char('/'))) {
        if (part == QLatin1String("..")) return false;
    }
    return true;
}

// Reads every member to its end: libzip compares each member's checksum
// then, so a changed byte anywhere in the data is found.
bool CheckData(zip_t* z, QString& error) {
    const zip_int64_t n = zip_get_num_entries(z, 0);
    char buffer[65536];
    // A negative count is clamped to 0 before the unsigned cast, which would otherwise make it a
    // huge loop limit.
    for (zip_uint64_t i = 0; i < zip_uint64_t(std::max<zip_int64_t>(n, 0)); ++i) {
        const char* name = zip_get_name(z, i, 0);
        zip_file_t* f = zip_fopen_index(z, i, 0);
        if (!f) {
            error = QStringLiteral("The member ") + QString::fromUtf8(name ? name : "?") + QStringLiteral(" cannot be read.");
            return false;
        }
        zip_int64_t got = 0;
        // The data is thrown away; the loop ends with 0 at the end of the member or a negative
        // value on an error.
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) {
        }
        const int closed = zip_fclose(f);
        if (got < 0 || closed != 0) {
            error = QStringLiteral("The member ") + QString::fromUtf8(name ? name : "?") + QStringLiteral(" is damaged.");
            return false;
        }
    }
    return true;
}

bool CheckArchive(const QString& zipPath, QString& error, QList<Member>* members) {
    error.clear();
    Archive z = Open(zipPath, error);
    if (!z) return false;
    // Data is read only once all members have passed the name, encryption and link checks.
    return CheckMembers(z.get(), error, members) && CheckData(z.get(), error);
}

bool ExtractFlat(const QString& zipPath, const QString& targetDir, QString& error, QStringList* extracted) {
    error.clear();
    Archive z = Open(zipPath, error);
    if (!z) return false;
    QList<Member> members;
    // All members are vetted before the first write, so a refused name at the end of the archive
    // still leaves the folder untouched.
    if (!CheckMembers(z.get(), error, &members)) return false;
    const QDir dir(targetDir);
    if (!dir.exists()) {
        error = QStringLiteral("The folder ") + targetDir + QStringLiteral(" does not exist.");
        return false;
    }
    for (int i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        if (m.IsFolder) continue;
        QString leaf = m.Name;
        leaf.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Keeps the last element: "pkg/bin/a.dat" becomes "a.dat". A name ending in a backslash is
        // not marked as a folder but yields an empty leaf, which is skipped next.
        leaf = leaf.section(QLatin1Char('/'), -1);
        if (leaf.isEmpty() || leaf == QLatin1String(".")) continue;
        zip_file_t* f = zip_fopen_index(z.get(), zip_uint64_t(i), 0);
        if (!f) {
            error = QStringLiteral("The member ") + m.Name + QStringLiteral(" cannot be read: ") +
                    QString::fromLocal8Bit(zip_strerror(z.get()));
            return false;
        }
        QSaveFile out(dir.filePath(leaf));
        if (!out.open(QIODevice::WriteOnly)) {
            // No handle class guards the member, so it has to be closed before this early return.
            zip_fclose(f);
            error = QStringLiteral("The file ") + out.fileName() + QStringLiteral(" cannot be written.");
            return false;
        }
        char buffer[65536];
        bool ok = true;
        for (;;) {
            const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0) break;
            if (out.write(buffer, got) != got) {
                ok = false;
                break;
            }
        }
        // Closing checks the member's CRC.
        if (zip_fclose(f) != 0) ok = false;
        if (!ok) {
            // Cancelling drops the temporary file, so an existing file of that name stays as it
            // was. Members committed earlier in the loop remain.
            out.cancelWriting();
            error = QStringLiteral("The member ") + m.Name + QStringLiteral(" is damaged.");
            return false;
        }
        // Only the commit moves the finished data to its final name, so it must follow the
        // checksum test.
        if (!out.commit()) {
            error = QStringLiteral("The file ") + out.fileName() + QStringLiteral(" cannot be written.");
            return false;
        }
        if (extracted) extracted->push_back(dir.filePath(leaf));
    }
    return true;
}

} // namespace Zip
