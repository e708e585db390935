// The debug window: trace lines appended by a running page, saved to a text
// file on request; and the general file routines it carries (file choice,
// path splitting, opening a file, centring a row of controls).
#pragma once

#include "ui/forms/CommonDialog.h"
#include "ui/forms/Form.h"

#include <QList>

class QPlainTextEdit;
class SonicClickButton;
class TextBox;
namespace VB {
class TextFile;
}

class frmSystemDebug : public Form {
    Q_OBJECT
public:
    explicit frmSystemDebug(QWidget* parent = nullptr);
    static frmSystemDebug& Instance();

    void UpdateText(const QString& text);
    void SelectFile(bool open, QString& fileName, CommonDialog& dialog, const QString& filter,
                    const QString& defaultPath = QString(), TextBox* textControl = nullptr);
    void CenterControls(QWidget* container, const QList<QWidget*>& controls);
    bool IsFile(const QString& path);
    // mode "Append", "Output" or "Input"; failed = 1 when the file cannot be opened.
    void OpenFile(const QString& fileName, const QString& mode, VB::TextFile& file, int& failed);
    void GetPathAndFilename(const QString& path, QString& folder, QString& fileName, QString& baseName,
                            QString& extension);
    // Lays the window out for its present size (also on every resize).
    void LayoutControls();

    QPlainTextEdit* TextBox1 = nullptr;
    SonicClickButton* SonicClickCloseBtn = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    CommonDialog CommonDialog1;

protected:
    void Form_Load() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Save_Click();
};
