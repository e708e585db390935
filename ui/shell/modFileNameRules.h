// Rules for the set-up and data-file names the operator types: no ending that
// collides with the fixed tags of the data files, no character a file name
// cannot hold, and adding or cutting a tag.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <QStringList>

namespace modFileNameRules {

// The 29 characters a typed name may not hold (the space is allowed).
const QString& ForbiddenChars();
// The reserved data-file endings, in the order they are tested.
const QStringList& ReservedSuffixes();

// True when the name may be used; an empty name is refused silently, a name
// ending in a reserved tag with the "Illegal File Name" box.
bool CheckReservedSuffix(const Variant& name);
bool CheckReservedSuffix(const QString& name);

// Repairs the name in place: blanks become "-", forbidden characters are
// removed; a three-letter extension is kept unless dropExtension. False for an
// empty name, and (with a message) for a name that is one forbidden character.
bool CheckIllegalChars(QString& name, bool& dropExtension);
inline bool CheckIllegalChars(QString& name, bool&& dropExtension = false) {
    bool d = dropExtension;
    return CheckIllegalChars(name, d);
}

// The name cut before the first occurrence of the suffix (any case).
QString CutAtSuffix(const QString& name, const QString& suffix);

// Removes every forbidden character in place; no message.
void CleanFileName(QString& name);

// Adds the suffix when it is missing; with remove, cuts the name before it.
// A suffix shorter than 4 characters after trimming changes nothing.
QString ApplySuffix(const QString& name, const QString& suffix, bool remove = false);

}  // namespace modFileNameRules
