// The folder picker: a folder-only file dialog with an instruction text that
// opens at a start folder. The chosen folder comes back without a trailing
// separator (except for the root); "" when the operator cancels.
#pragma once

#include <QString>

#include <functional>

namespace modBrowseForFolder {

QString BrowseForFolder(const QString& title, const QString& startFolder);

// Replaces the dialog (tests): gets title and start folder, returns the answer.
using Handler = std::function<QString(const QString& title, const QString& startFolder)>;
void SetHandler(Handler handler);

} // namespace modBrowseForFolder
