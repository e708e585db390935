/*
 * Lets the operator choose a setup, the extra kinds of files and the destinations, then copies to
 * each destination in turn. Click handlers save the choices in members as they are made, and
 * Form_Activate puts them back into the controls when the window is shown again. One index, 0 for
 * All and 1 for Recent, selects the option button, the combo box and the way the list is filled.
 * mLoading and mActivating tell changes made by code from those of the operator.
 */
#include "ui/shell/frmSystemCopyFilesToLocations.h"

#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/shell/frmDataStorageOptions.h"
#include "ui/shell/modBrowseForFolder.h"
#include "ui/shell/modCopyFiles.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QGroupBox>

using modGlobals::G;

namespace {
// Position and size are in twips and count from the parent, so a frame inside another frame is
// placed relative to the outer one.
QGroupBox* Frame(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    Twips::Move(f, l, t, w, h);
    return f;
}
} // namespace

frmSystemCopyFilesToLocations& frmSystemCopyFilesToLocations::Instance() {
    static frmSystemCopyFilesToLocations* form = new frmSystemCopyFilesToLocations();
    return *form;
}

frmSystemCopyFilesToLocations::frmSystemCopyFilesToLocations(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemCopyFilesToLocations"));
    SetCaption(QStringLiteral("Copy Setup Data/Graphic Files To Locations"));
    Twips::Move(this, 0, 0, 7800, 6000);
    QGroupBox* frameSetup = Frame(this, "FrameSetupFile", QStringLiteral("Specify Setup File"), 120, 120, 7500, 1800);
    QGroupBox* sel = Frame(frameSetup, "FrameSetupSelection", QStringLiteral("Setup Selection"), 120, 300, 2200, 1300);
    optSetupFList.Add(0, new OptionButton(QString(), QStringLiteral("All"), sel));
    optSetupFList.Add(1, new OptionButton(QString(), QStringLiteral("Recent"), sel));
    Twips::Move(optSetupFList(0), 120, 320, 1800, 330);
    Twips::Move(optSetupFList(1), 120, 760, 1800, 330);
    modDialogParts::AddLabel(frameSetup, "LabelSetupFName", QStringLiteral("Setup File Name: "), 2500, 420, 1800, 330);
    // Both combo boxes lie on the same spot, one for each list mode. FillList shows the one in use
    // and hides the other.
    for (int i = 0; i < 2; ++i) {
        ComboBox* c = ComboSetupFName.Add(i, new ComboBox(QString(), vbComboDropdownList, frameSetup));
        Twips::Move(c, 2500, 800, 4800, 360);
    }
    QGroupBox* opts = Frame(this, "FrameCopyOptions", QStringLiteral("Specify Copy Options"), 120, 2000, 7500, 1200);
    chkBoxCpyOpt.Add(0, new CheckBox(QString(), QStringLiteral("Include XLS Data"), opts));
    chkBoxCpyOpt.Add(1, new CheckBox(QString(), QStringLiteral("Include Graphics Files"), opts));
    Twips::Move(chkBoxCpyOpt(0), 200, 340, 2600, 330);
    Twips::Move(chkBoxCpyOpt(1), 200, 760, 2600, 330);
    SonicClickSelectAllBtn = modDialogParts::AddButton(opts, "SonicClickSelectAllBtn", QStringLiteral("Select All"), 4000, 340, 1500, 480);
    SonicClickClearAllBtn = modDialogParts::AddButton(opts, "SonicClickClearAllBtn", QStringLiteral("Clear All"), 5700, 340, 1500, 480);
    QGroupBox* store = Frame(this, "FrameStorageOptions", QStringLiteral("Specify Data Storage Options"), 120, 3300, 7500, 1600);
    chkBoxDataStorageOpt.Add(0, new CheckBox(QString(), QStringLiteral("Copy to Data Store"), store));
    chkBoxDataStorageOpt.Add(1, new CheckBox(QString(), QStringLiteral("Copy to Other Loc."), store));
    Twips::Move(chkBoxDataStorageOpt(0), 200, 340, 2400, 330);
    Twips::Move(chkBoxDataStorageOpt(1), 200, 900, 2400, 330);
    SonicClickDataStoreBtn = modDialogParts::AddButton(store, "SonicClickDataStoreBtn", QStringLiteral("Data Store"), 2700, 300, 1400, 420);
    SonicClickDataAdHocBtn = modDialogParts::AddButton(store, "SonicClickDataAdHocBtn", QStringLiteral("Other"), 2700, 860, 1400, 420);
    TxtBoxOtherPath = new TextBox(QStringLiteral("TxtBoxOtherPath"), store);
    Twips::Move(TxtBoxOtherPath, 4200, 880, 3100, 360);
    SonicClickOKBtn = modDialogParts::AddButton(this, "SonicClickOKBtn", QStringLiteral("OK"), 4400, 5100, 1500, 480);
    SonicClickCancelBtn = modDialogParts::AddButton(this, "SonicClickCancelBtn", QStringLiteral("Cancel"), 6100, 5100, 1500, 480);
    SonicClickHelpBtn = modDialogParts::AddHelpButton(this, 240, 5150);
    SonicClickHelpBtn->setObjectName(QStringLiteral("SonicClickHelpBtn"));

    // The handlers are attached last because they index the control arrays and use the buttons
    // built above.
    optSetupFList.On(&OptionButton::Click, [this](int i) { ListMode_Click(i); });
    ComboSetupFName.On(&ComboBox::Click, [this](int i) { Combo_Click(i); });
    chkBoxCpyOpt.On(&CheckBox::Click, [this](int i) { mCopyOpt[i] = chkBoxCpyOpt(i)->Value(); });
    chkBoxDataStorageOpt.On(&CheckBox::Click, [this](int i) { StorageOpt_Click(i); });
    connect(SonicClickSelectAllBtn, &SonicClickButton::Click, this, [this] {
        // The saved value is set together with the box, so mCopyOpt is right whether or not
        // SetValue raises a Click.
        for (int i = 0; i < 2; ++i) chkBoxCpyOpt(i)->SetValue(vbChecked), mCopyOpt[i] = vbChecked;
    });
    connect(SonicClickClearAllBtn, &SonicClickButton::Click, this, [this] {
        for (int i = 0; i < 2; ++i) chkBoxCpyOpt(i)->SetValue(vbUnchecked), mCopyOpt[i] = vbUnchecked;
    });
    connect(SonicClickDataAdHocBtn, &SonicClickButton::Click, this, [this] { Other_Click(); });
    connect(SonicClickDataStoreBtn, &SonicClickButton::Click, this,
            [] { frmDataStorageOptions::Instance().Show(vbModal); });
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OK_Click(); });
    // Cancel does not roll anything back: ticks and the setup chosen before it were already saved
    // by the click handlers and return at the next activation.
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { Hide(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(10); });
}

// Changes only the look, pale yellow for in use and grey for not in use. Enabling the box is a
// separate step in StorageOpt_Click.
void frmSystemCopyFilesToLocations::SetOtherBackground(bool ticked) {
    TxtBoxOtherPath->setStyleSheet(ticked ? QStringLiteral("background-color: rgb(255, 255, 192);")
                                          : QStringLiteral("background-color: rgb(224, 224, 224);"));
}

// Sets the state that fits two unticked destinations, which is how mStorageOpt starts: both
// destination buttons are off and no other folder is known.
void frmSystemCopyFilesToLocations::Form_Load() {
    mLoading = true;
    SetOtherBackground(false);
    modPageLayout::ToggleButtonEnabled(SonicClickDataStoreBtn, false);
    modPageLayout::ToggleButtonEnabled(SonicClickDataAdHocBtn, false);
    mOtherFolder.clear();
    mLoading = false;
}

// Shows the combo box of this mode and fills it with setup files. Callers select an entry
// afterwards and then set the OK button to match.
void frmSystemCopyFilesToLocations::FillList(int mode) {
    modPageLayout::ShowOnlyArrayMember(mode, ComboSetupFName);
    modFileLists::FillFileList(mode, ComboSetupFName, QString(), QString(), modFileLists::kSetupSuffix, 5);
}

void frmSystemCopyFilesToLocations::Form_Activate() {
    // While this is set, ListMode_Click does nothing and Combo_Click does not record a setup, so
    // restoring the controls cannot overwrite what is being restored.
    mActivating = true;
    for (int i = 0; i < 2; ++i) {
        chkBoxCpyOpt(i)->SetValue(mCopyOpt[i]);
        chkBoxDataStorageOpt(i)->SetValue(mStorageOpt[i]);
    }
    // With no remembered setup the window opens on Recent. Otherwise it opens on All, even if the
    // setup was picked from Recent, because the search below looks through the full list.
    mListMode = mLastSetup.isEmpty() ? 1 : 0;
    optSetupFList(mListMode)->SetValue(true);
    FillList(mListMode);
    ComboBox* shown = ComboSetupFName(mListMode);
    if (!mLastSetup.isEmpty()) {
        ComboBox* all = ComboSetupFName(0);
        for (int i = 0; i < all->ListCount(); ++i)
            if (all->List(i).trimmed() == mLastSetup) {
                all->SetListIndex(i);
                break;
            }
    } else if (shown->ListCount() > 0) {
        shown->SetListIndex(0);
    }
    // OK needs a setup name. It stays off when the list is empty or nothing is selected, for
    // example when the remembered setup has been deleted.
    modPageLayout::ToggleButtonEnabled(SonicClickOKBtn, !shown->Text().isEmpty());
    mActivating = false;
}

// Acts only on the operator's own change of mode. Form_Activate sets the option button too, but
// fills the list and picks the entry itself.
void frmSystemCopyFilesToLocations::ListMode_Click(int index) {
    if (mLoading || mActivating) return;
    mListMode = index;
    FillList(index);
    if (ComboSetupFName(index)->ListCount() > 0) ComboSetupFName(index)->SetListIndex(0);
    // An empty list skips the selection above and so raises no combo click; this line is what
    // turns OK off in that case.
    modPageLayout::ToggleButtonEnabled(SonicClickOKBtn, !ComboSetupFName(index)->Text().isEmpty());
}

void frmSystemCopyFilesToLocations::Combo_Click(int index) {
    modPageLayout::ToggleButtonEnabled(SonicClickOKBtn, !ComboSetupFName(index)->Text().isEmpty());
    // A default picked by code during activation is not remembered. mLastSetup therefore stays
    // empty until the operator chooses, and the next activation opens on Recent again.
    if (!mActivating) mLastSetup = ComboSetupFName(index)->Text();
}

// Index 1 is the other folder and index 0 the data stores. Each tick enables the button that sets
// up its own destination, and the new state is saved for the next activation.
void frmSystemCopyFilesToLocations::StorageOpt_Click(int index) {
    const bool ticked = chkBoxDataStorageOpt(index)->Value() == vbChecked;
    if (index == 1) {
        modPageLayout::ToggleButtonEnabled(SonicClickDataAdHocBtn, ticked);
        TxtBoxOtherPath->setEnabled(ticked);
        SetOtherBackground(ticked);
        // Unticking forgets the folder, so a later tick starts without one until Other has been
        // used.
        if (!ticked) mOtherFolder.clear();
        TxtBoxOtherPath->SetText(QString());
    } else {
        modPageLayout::ToggleButtonEnabled(SonicClickDataStoreBtn, ticked);
    }
    mStorageOpt[index] = chkBoxDataStorageOpt(index)->Value();
}

// The result of the browse replaces the earlier folder, even when it is empty. A missing end
// separator is added, so "/lab/copies" becomes "/lab/copies/"; an empty result stays empty, since
// a lone "/" would mean the root folder.
void frmSystemCopyFilesToLocations::Other_Click() {
    mOtherFolder = modBrowseForFolder::BrowseForFolder(QStringLiteral("Select Default Data Directory"), QString());
    if (!mOtherFolder.isEmpty() && !mOtherFolder.endsWith(QLatin1Char('/')) && !mOtherFolder.endsWith(QLatin1Char('\\')))
        mOtherFolder += QLatin1Char('/');
    TxtBoxOtherPath->SetText(mOtherFolder);
}

// Packs the stores to the front: "", "/a", "", "/b/" becomes "/a/", "/b/", "", "". Unused places
// stay empty and callers must skip them. At most four stores may be non-empty, the size of the
// result.
std::array<QString, 4> frmSystemCopyFilesToLocations::GetDataStoreFolders() {
    std::array<QString, 4> out;
    size_t k = 0;
    for (const QString& s : G().gRemoteStores) {
        if (s.isEmpty()) continue;
        out[k++] = s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\')) ? s : s + QLatin1Char('/');
    }
    return out;
}

void frmSystemCopyFilesToLocations::OK_Click() {
    // Starts a new report, so LastFailures speaks of this run only.
    mFailures.clear();
    {
        WaitCursor busy;
        const QString setup = ComboSetupFName(mListMode)->Text();
        modCopyFiles::CopyOptions o{false, chkBoxCpyOpt(0)->Value() == vbChecked, chkBoxCpyOpt(1)->Value() == vbChecked};
        // Copies the setup to one folder and notes a failure without stopping, so one unreachable
        // destination does not keep the others from their copy.
        auto copy = [&](const QString& folder) {
            QString error;
            if (!modCopyFiles::CopySetupFiles(setup, folder, o, error))
                mFailures << QStringLiteral("Copy to ") + folder + QStringLiteral(" failed: ") + error;
        };
        // The destination comes from mOtherFolder, which Other_Click fills; a tick without a
        // chosen folder is passed over. This copy runs before those to the data stores.
        if (chkBoxDataStorageOpt(1)->Value() == vbChecked && !mOtherFolder.isEmpty()) copy(mOtherFolder);
        if (chkBoxDataStorageOpt(0)->Value() == vbChecked)
            for (const QString& f : GetDataStoreFolders())
                if (!f.isEmpty()) copy(f);
    }
    // A destination that could not take the copy is told on the main page's status bar.
    if (Form* main = modPageStack::MainPage())
        modPageLayout::SetStatusText(mFailures.isEmpty() ? QStringLiteral("Status Messages") : mFailures.join(QStringLiteral("  |  ")), main);
    // The window closes even after failures. The list of them is kept until the next OK, and a run
    // without failures puts the neutral text back on the status bar, which removes an older
    // failure message.
    Hide();
}
