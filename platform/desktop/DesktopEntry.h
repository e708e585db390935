// Desktop entries (the .desktop files of the freedesktop.org desktop entry
// format): finding an application's entry by its id and turning its
// Exec line into a program and arguments for one file, without a shell.
#pragma once

#include <QString>
#include <QStringList>

namespace Desktop {

struct DesktopEntry {
    QString Path;      // the .desktop file
    QString Exec;      // its Exec line, as written
    QString Name;
    QString Icon;
    bool Terminal = false;
};

// The entry of a desktop id ("org.gnome.gedit.desktop") in the applications
// folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, searched in that order (an id
// "vendor-app.desktop" is also looked for as vendor/app.desktop); false when
// none is readable or it has no Exec line.
bool FindDesktopEntry(const QString& id, DesktopEntry& entry);

// The command line that opens `file` with the entry: the Exec line split into
// arguments (quoting and escapes as the desktop-entry format gives them), its field
// codes replaced (%f %F %u %U the file, as one argument; %c the name; %i the
// icon option; %k the entry's file; %% a percent sign; the deprecated ones
// dropped), the file appended when the line names none, and the desktop's
// terminal in front for an entry that runs in one ($TERMINAL, else
// x-terminal-emulator). Empty for a line that cannot be split (an unclosed
// quote) or names no program.
QStringList OpenCommand(const DesktopEntry& entry, const QString& file);

} // namespace Desktop
