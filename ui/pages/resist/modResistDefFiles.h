// The definition files of the condition list and matrix pages (".lstdef",
// ".matdef" in their folders below gDataDir): the file a name in the page's
// file box stands for, and the Save of the page's setup to it.
#pragma once

#include <QString>

#include <functional>

namespace modResistDefFiles {

struct DefFile {
    QString SubFolder;  // below gDataDir, ending in "/"
    QString Suffix;     // with its dot
    QString Kind;       // as the messages name it: "List", "Matrix"
};

// The file named `name`: the suffix added unless the name holds it in any
// case, spelt as the file in the folder is (a definition file copied from
// another instrument may differ in case), so Load and Save reach one file.
QString FileName(const DefFile& def, const QString& name);

// Saves to the file named `name`: a blank name is asked for; an existing
// file is overwritten only when the operator agrees; gather puts the page's
// setup in place, the folder is made when the data folder has none yet,
// write exports the file and saved follows a written file. Any failure is
// said ("Error: <Kind> File save failed!"). True when the file was written.
bool Save(const DefFile& def, const QString& name, const std::function<void()>& gather,
          const std::function<bool(const QString& file)>& write, const std::function<void()>& saved);

}  // namespace modResistDefFiles
