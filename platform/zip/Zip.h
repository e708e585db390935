// Zip archives on libzip: the integrity check and the flat extraction of an
// update package.
//
// An archive is accepted only when libzip's consistency check passes
// (ZIP_CHECKCONS), no member is encrypted, and every member name is a plain
// relative path: no absolute name, no drive letter, no ".." element, no link.
// Extraction writes each member under its last name element directly into the
// target folder (the stored folders are not re-created), replacing files of
// that name; a member is written to a temporary file and renamed into place, so
// a failed extraction leaves no half-written file.
#pragma once

#include <QString>
#include <QStringList>

namespace Zip {

struct Member {
    QString Name;        // as stored (folders separated by "/")
    qint64 Size = 0;
    bool IsFolder = false;
};

// True when the archive opens with the consistency check and holds only
// acceptable members; else False with the reason in `error`.
bool CheckArchive(const QString& zipPath, QString& error, QList<Member>* members = nullptr);

// True when the member name is a relative path that stays inside the folder.
bool IsSafeMemberName(const QString& name);

// Checks the archive, then extracts every file member into `targetDir`
// (flat). False with the reason in `error` when the archive is refused or a
// member cannot be written; `extracted` lists the files written.
bool ExtractFlat(const QString& zipPath, const QString& targetDir, QString& error,
                 QStringList* extracted = nullptr);

} // namespace Zip
