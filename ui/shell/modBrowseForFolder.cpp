/*
 * Asks for a folder, either through an installed handler or through Qt's own dialog. Both answers
 * pass through the same clean-up, so callers get one path form whichever source is used.
 */
#include "ui/shell/modBrowseForFolder.h"

#include "platform/folders/Folders.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace modBrowseForFolder {

namespace {
// An empty Handler means the real dialog, so passing an empty one to SetHandler brings the dialog
// back.
Handler& Installed() {
    static Handler h;
    return h;
}
} // namespace

void SetHandler(Handler handler) { Installed() = std::move(handler); }

QString BrowseForFolder(const QString& title, const QString& startFolder) {
    QString chosen;
    if (Installed()) {
        chosen = Installed()(title, startFolder);
    } else {
        QString start = startFolder.isEmpty() ? QString() : Folders::Resolve(startFolder);
        // A start folder that does not exist is dropped, not reported.
        if (!start.isEmpty() && !QFileInfo(start).isDir()) start.clear();   // the dialog's own default
        QFileDialog dialog(nullptr, title, start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty()) return QString();
    // "/data/exports/" becomes "/data/exports".
    QString clean = QDir::cleanPath(chosen);
    return clean;
}

} // namespace modBrowseForFolder
