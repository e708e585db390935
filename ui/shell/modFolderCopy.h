// Copying a whole folder tree, for the data backup: every file and sub-folder
// of the source arrives below the target, which must not exist yet. The copy
// can be cancelled between two files. A copy that fails or is cancelled
// removes what it had written, so no partial backup is left that looks whole.
#pragma once

#include <QString>

#include <functional>

namespace modFolderCopy {

enum class Result { Copied, Failed, Aborted };

// `cancelled` is asked before each file (null: never). On Failed, `error`
// says what went wrong.
Result CopyTree(const QString& source, const QString& target, QString& error,
                const std::function<bool(int filesDone)>& cancelled = {});

} // namespace modFolderCopy
