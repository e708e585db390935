// Special folders and path names.
//
// Paths are QStrings with "/" separators (the rest of the code works in
// QString). The system spells its relative names with backslashes
// ("TestLogs\TestLog.txt"); FromSystem/Join/Resolve turn them into paths, and
// nothing else in the code should replace separators itself.
//
// Special folders (without a trailing separator, as the shell gives them):
//   all-users application data  -> $XDG_DATA_HOME   (default ~/.local/share)
//   per-user application data   -> $XDG_CONFIG_HOME (default ~/.config)
//   documents                   -> $HOME
//   program folder (read-only)  -> $KESTREL_SHARE_DIR, else <executable dir>/../share
// With KESTREL_ROOT set, the first three are $KESTREL_ROOT/CommonAppData,
// $KESTREL_ROOT/AppData and $KESTREL_ROOT/Documents (created on first use);
// the program folder stays the share folder.
#pragma once

#include <QString>

namespace Folders {

// Shell folder numbers the system asks for.
constexpr int kCsidlPersonal = 5;         // documents
constexpr int kCsidlAppData = 26;         // per-user application data
constexpr int kCsidlCommonAppData = 35;   // all-users application data

QString CommonAppData();
QString AppData();
QString Documents();
QString ProgramDir();
// The folder for a shell folder number (see above), or an empty text for a
// number that has no place here. The caller raises its own error on empty.
QString SpecialFolder(int csidl);

// Backslashes become "/", runs of separators collapse to one (a leading "//"
// is kept as "/"). Letters are left as they are.
QString FromSystem(const QString& path);
// base + "/" + rel, both in either spelling, with exactly one separator between.
QString Join(const QString& base, const QString& rel);

// The real-case path of an existing file or folder that matches path without
// regard to letter case, or an empty text when there is none. An exact match
// is preferred; among several case variants the first in name order wins.
QString FindExisting(const QString& path);
// FromSystem, then the longest existing leading part is matched without regard
// to case and the rest is kept as spelled: the path to open or create.
QString Resolve(const QString& path);

} // namespace Folders
