// The file open and save dialog of the pages, on QFileDialog (never the
// desktop's native dialog, so it looks and behaves the same everywhere).
// Filter is written as the pages write it: "Text Files (*.txt)|*.txt|All
// Files (*.*)|*.*"; FilterIndex counts from 1. ShowOpen and ShowSave return
// false when the operator cancels (FileName is then left as it was).
#pragma once

#include <QString>

#include <functional>

class QWidget;

class CommonDialog {
public:
    QString FileName;
    QString FileTitle;   // the name without its folder, after a choice
    QString Filter;
    int FilterIndex = 1;
    QString InitDir;
    QString DialogTitle;
    QString DefaultExt;  // added to a saved name that has no extension
    bool OverwritePrompt = true;

    bool ShowOpen(QWidget* parent = nullptr);
    bool ShowSave(QWidget* parent = nullptr);

    // The Qt name filters of Filter ("Text Files (*.txt)", ...).
    QStringList NameFilters() const;

    // Replaces the dialog (tests): gets the dialog and whether it saves,
    // returns the chosen path or an empty text for Cancel.
    using Handler = std::function<QString(const CommonDialog& dialog, bool save)>;
    static void SetHandler(Handler handler);

private:
    bool Run(QWidget* parent, bool save);
};
