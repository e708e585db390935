/*
 * Edits four folder rows on screen and exchanges them with the settings kept by modIniFiles.
 * Form_Activate loads the rows through GetRemoteStore, Browse_Click and Clear_Click then change
 * nothing but the controls, and OK_Click hands the four texts to SetRemoteStore before the ini
 * file is written. The text boxes are therefore the working copy, and the enabled state of the
 * buttons decides which row can be filled next.
 */
#include "ui/shell/frmDataStorageOptions.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modBrowseForFolder.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modPageLayout.h"

#include <QLabel>

// Built on the first call, so the QApplication must exist by then. The form has no parent and is
// not deleted here, so one object with its controls serves every later showing.
frmDataStorageOptions& frmDataStorageOptions::Instance() {
    static frmDataStorageOptions* form = new frmDataStorageOptions();
    return *form;
}

frmDataStorageOptions::frmDataStorageOptions(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmDataStorageOptions"));
    SetCaption(QStringLiteral("Quorvane - Data File Storage Options"));
    Twips::Move(this, 0, 0, 9000, 3600);
    for (int n = 0; n < 4; ++n) {
        // Rows start at 200, 760, 1320 and 1880; the last box ends at 2240, clear of the buttons
        // at 2600.
        const int top = 200 + n * 560;
        LabelDir.Add(n, modDialogParts::AddLabel(this, QString(), QStringLiteral("Remote Data Store #%1:").arg(n + 1),
                                                 120, top + 40, 2000, 330));
        TextBox* t = TxtDataDir.Add(n, new TextBox(QString(), this));
        t->setToolTip(QStringLiteral("Enter the default data directory"));
        Twips::Move(t, 2200, top, 4700, 360);
        SonicClickButton* b = cmdDataDir.Add(n, modDialogParts::AddButton(this, QString(), QStringLiteral("..."), 7000, top, 480, 360));
        b->setToolTip(QStringLiteral("Click to choose data directory"));
        SonicClickButton* c = SonicClickClearBtn.Add(n, modDialogParts::AddButton(this, QString(), QStringLiteral("Clear"), 7600, top, 1100, 360));
        c->setToolTip(QStringLiteral("Clear Data Store #%1 Entry").arg(n + 1));
    }
    SonicClickOKBtn = modDialogParts::AddButton(this, "SonicClickOKBtn", QStringLiteral("OK"), 5200, 2600, 1600, 480);
    SonicClickCancelSmlBtn = modDialogParts::AddButton(this, "SonicClickCancelSmlBtn", QStringLiteral("Cancel"), 7000, 2600, 1600, 480);
    SonicClickHelpBtn = modDialogParts::AddHelpButton(this, 240, 2650);
    SonicClickHelpBtn->setObjectName(QStringLiteral("SonicClickHelpBtn"));
    cmdDataDir.On(&SonicClickButton::Click, [this](int n) { Browse_Click(n); });
    SonicClickClearBtn.On(&SonicClickButton::Click, [this](int n) { Clear_Click(n); });
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OK_Click(); });
    // Cancel just hides the form: the edited texts stay in the boxes until the next Form_Activate
    // overwrites them from the settings.
    connect(SonicClickCancelSmlBtn, &SonicClickButton::Click, this, [this] { Hide(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(10); });
}

void frmDataStorageOptions::Form_Activate() {
    int count = 0;
    for (int n = 0; n < 4; ++n) {
        const QString folder = modIniFiles::GetRemoteStore(n);
        if (!folder.isEmpty()) {
            TxtDataDir(n)->SetText(folder);
            LabelDir(n)->setEnabled(true);
            TxtDataDir(n)->setEnabled(true);
            modPageLayout::ToggleButtonEnabled(SonicClickClearBtn(n), true);
            ++count;
        } else {
            TxtDataDir(n)->SetText(QString());
            LabelDir(n)->setEnabled(false);
            TxtDataDir(n)->setEnabled(false);
            modPageLayout::ToggleButtonEnabled(cmdDataDir(n), false);
            modPageLayout::ToggleButtonEnabled(SonicClickClearBtn(n), false);
        }
    }
    // Opens the filled rows plus the next free one: with folders in rows 0 and 1, count is 2 and
    // rows 0 to 2 can browse. With all four filled, min() stops at 3, the last valid index.
    for (int n = 0; n <= std::min(count, 3); ++n) modPageLayout::ToggleButtonEnabled(cmdDataDir(n), true);
}

void frmDataStorageOptions::Browse_Click(int n) {
    const QString path = modBrowseForFolder::BrowseForFolder(QStringLiteral("Select Default Data Directory"), TxtDataDir(0)->Text());
    // An empty path means no folder was chosen, and the row keeps its text and state.
    if (path.isEmpty()) return;
    TxtDataDir(n)->SetText(path);
    TxtDataDir(n)->SetSelStart(int(path.size()));
    LabelDir(n)->setEnabled(true);
    TxtDataDir(n)->setEnabled(true);
    TxtDataDir(n)->setFocus();
    modPageLayout::ToggleButtonEnabled(SonicClickClearBtn(n), true);
    // Row 3 has no successor, hence the bound.
    if (n < 3) modPageLayout::ToggleButtonEnabled(cmdDataDir(n + 1), true);
}

void frmDataStorageOptions::Clear_Click(int n) {
    modPageLayout::ToggleButtonEnabled(SonicClickClearBtn(n), false);
    TxtDataDir(n)->SetText(QString());
    LabelDir(n)->setEnabled(false);
    TxtDataDir(n)->setEnabled(false);
    if (n < 3) modPageLayout::ToggleButtonEnabled(cmdDataDir(n + 1), false);
}

void frmDataStorageOptions::OK_Click() {
    Hide();
    // Empty boxes are passed on too, which is how a cleared row reaches the settings. All four
    // must be set before the ini file is written.
    for (int n = 0; n < 4; ++n) modIniFiles::SetRemoteStore(n, TxtDataDir(n)->Text());
    modIniFiles::WriteQuorvaneIni();
}
