/*
 * Runs the open or save dialog and stores the operator's choice in the public fields. ShowOpen and
 * ShowSave both end in Run, which asks the installed handler if there is one and otherwise a
 * QFileDialog set up from the fields. Both ways then share the same handling of an empty choice, a
 * missing extension and the resulting names.
 */
#include "ui/forms/CommonDialog.h"

#include "ui/forms/FormRuntime.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {
// Shared by every CommonDialog and built on first use. Setting an empty handler brings the
// QFileDialog back.
CommonDialog::Handler& TheHandler() {
    static CommonDialog::Handler handler;
    return handler;
}
}  // namespace

void CommonDialog::SetHandler(Handler handler) { TheHandler() = std::move(handler); }

QStringList CommonDialog::NameFilters() const {
    QStringList out;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    // Takes label and pattern in pairs, so "Logs (*.log)|*.log;*.txt" gives "Logs (*.log *.txt)".
    // A last label without a pattern is dropped, and an empty Filter gives an empty list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString label = parts[i];
        // A description that already shows its patterns is kept as it is.
        out << (label.contains(QLatin1Char('(')) ? label.left(label.indexOf(QLatin1Char('('))).trimmed() : label.trimmed()) +
                   QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')');
    }
    return out;
}

bool CommonDialog::ShowOpen(QWidget* parent) { return Run(parent, false); }
bool CommonDialog::ShowSave(QWidget* parent) { return Run(parent, true); }

bool CommonDialog::Run(QWidget* parent, bool save) {
    QString chosen;
    if (TheHandler()) {
        chosen = TheHandler()(*this, save);
    } else {
        QFileDialog dialog(parent ? parent : FormRuntime::Instance().FrontWindow(), DialogTitle);
        dialog.setObjectName(QStringLiteral("CommonDialog"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        const QStringList filters = NameFilters();
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // FilterIndex is held within the list: with two filters, 0 selects the first and 9 the
            // second.
            dialog.selectNameFilter(filters.value(std::clamp(FilterIndex, 1, int(filters.size())) - 1));
        }
        if (!DefaultExt.isEmpty()) dialog.setDefaultSuffix(DefaultExt);
        const QFileInfo current(FileName);
        // InitDir wins over the folder of FileName. The directory has to be set before selectFile,
        // which gets the bare name.
        if (!InitDir.isEmpty()) dialog.setDirectory(InitDir);
        else if (!FileName.isEmpty() && current.dir().exists()) dialog.setDirectory(current.absolutePath());
        if (!FileName.isEmpty()) dialog.selectFile(current.fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        chosen = dialog.selectedFiles().first();
        const int index = int(filters.indexOf(dialog.selectedNameFilter()));
        if (index >= 0) FilterIndex = index + 1;
    }
    if (chosen.isEmpty()) return false;
    // Covers a handler's path too, which no default suffix has touched: "report" with DefaultExt
    // "txt" becomes "report.txt".
    if (save && !DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + DefaultExt;
    FileName = chosen;
    FileTitle = QFileInfo(chosen).fileName();
    return true;
}
