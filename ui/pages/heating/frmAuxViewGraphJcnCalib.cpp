/*
 * Shows the junction calibration text files of the data folder, lets the operator unlock and edit
 * one, delete it, or hand its data to the graph page. A change of list or name leads to
 * ShowSelectedCalFile, which resets the text box and loads the file through LoadBox. GraphClick
 * settles pending edits first, because the test object reads the data from the file by name and
 * not from the box. mFilling marks changes made by the code, so that the control handlers ignore
 * them; mEdited marks changes made by the operator. mInitOnActivate decides whether an activation
 * starts afresh or keeps the selection and text.
 */
#include "ui/pages/heating/frmAuxViewGraphJcnCalib.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBString.h"
#include "interface/generated/clsTestCalib.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/pages/heating/frmJunctionCalibGraphT.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>

using modGlobals::G;
using namespace modJcnCalibPages;

namespace {

constexpr int kHelpTopic = 10;
const QString kSuffix = QStringLiteral("_Cal.txt");

// The two parts are joined as they stand, so any separator between them has to come with one of
// the stored strings.
QString CalFolder() {
    auto& g = G();
    return g.gDataDir + VB::CStr(g.gTestDirs.array().get(kDirCalib));
}

// The file of that name in the folder, found without regard to case; the
// name as given when there is none.
QString FindInFolder(const QString& folder, const QString& name) {
    const QString dir = Folders::Resolve(folder);
    // Hidden files are listed too. Where the file system allows names differing only in case, the
    // first one listed wins.
    const QStringList all = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : all)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return QDir(dir).filePath(f);
    return QDir(dir).filePath(name);
}

}  // namespace

// The page is created at the first call and not deleted here, so its widgets are not torn down
// with the static objects at program exit.
frmAuxViewGraphJcnCalib& frmAuxViewGraphJcnCalib::Instance() {
    static frmAuxViewGraphJcnCalib* page = new frmAuxViewGraphJcnCalib();
    return *page;
}

frmAuxViewGraphJcnCalib::frmAuxViewGraphJcnCalib(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmAuxViewGraphJcnCalib"));
    resize(800, 600);
    mFrame = AddPageFrame(this, QStringLiteral("View/Graph Junction Calibration"), 780, 500);
    SonicClickHomeBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickHomeBtn"), QStringLiteral("Home"), 80,
                                        QStringLiteral("Return to Home Screen"));
    SonicClickHelpBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 40,
                                        QStringLiteral("Show Quorvane Help Topic"));
    SonicClickBackArrowBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("<<"),
                                             60, QStringLiteral("Return to Previous Screen"));
    QFrame* main = mFrame.FrameMain;
    frmSetupFListOpt = new QGroupBox(QStringLiteral("File Selection"), main);
    frmSetupFListOpt->setObjectName(QStringLiteral("frmSetupFListOpt"));
    frmSetupFListOpt->setGeometry(0, 0, 180, 56);
    optSetupFList.Add(0, new OptionButton(QString(), QStringLiteral("All"), frmSetupFListOpt))->setGeometry(12, 24, 60, 24);
    optSetupFList.Add(1, new OptionButton(QString(), QStringLiteral("Recent"), frmSetupFListOpt))->setGeometry(84, 24, 80, 24);
    LabelCalibFileName = AddLabel(main, QStringLiteral("LabelCalibFileName"), QStringLiteral("Calibration File Name: "),
                                  196, 24, 160, 26);
    // Both boxes take the same place; FillCalFileList shows the one that belongs to the list mode.
    for (int i = 0; i < 2; ++i) {
        auto* c = ComboSetupFName.Add(i, new ComboBox(QString(), vbComboDropdown, main));
        c->setGeometry(356, 22, 300, 28);
    }
    rtfBoxInfo = new RichTextBox(QStringLiteral("rtfBoxInfo"), main);
    rtfBoxInfo->setGeometry(0, 66, 650, 430);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(9);
    rtfBoxInfo->setFont(mono);
    // Without wrapping, and in a fixed-width font, each line of the file stays one row and its
    // columns stay aligned.
    rtfBoxInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    rtfBoxInfo->SetLocked(true);
    cmdBtnLock = new SonicClickButton(QStringLiteral("cmdBtnLock"), QStringLiteral("Press To Unlock File For Editing"), main);
    cmdBtnLock->setGeometry(660, 66, 120, 60);
    cmdBtnUnlock = new SonicClickButton(QStringLiteral("cmdBtnUnlock"), QStringLiteral("Press To Lock File For Editing"), main);
    // Same place as cmdBtnLock: UpdateLockButtons shows one of the two at a time.
    cmdBtnUnlock->setGeometry(660, 66, 120, 60);
    for (SonicClickButton* b : {cmdBtnLock, cmdBtnUnlock}) {
        QFont f = b->font();
        f.setPointSize(7);
        b->setFont(f);
        // Setting the unchanged style sheet again makes Qt polish the button anew after its font
        // was changed.
        b->setStyleSheet(b->styleSheet());
    }
    cmdBtnLock->setText(QStringLiteral("Press To Unlock\nFile For Editing"));
    cmdBtnUnlock->setText(QStringLiteral("Press To Lock\nFile For Editing"));
    SonicClickDeleteBtn = new SonicClickButton(QStringLiteral("SonicClickDeleteBtn"), QStringLiteral("Delete"), main);
    SonicClickDeleteBtn->setGeometry(660, 380, 120, 44);
    SonicClickGraphBtn = new SonicClickButton(QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), main);
    SonicClickGraphBtn->setGeometry(660, 440, 120, 44);

    // The Value test lets only the option being switched on refill the list, not the one being
    // switched off.
    optSetupFList.On(&OptionButton::Click, [this](int i) {
        if (!mFilling && optSetupFList(i)->Value()) FillCalFileList(i);
    });
    ComboSetupFName.On(&ComboBox::Click, [this](int) {
        if (!mFilling) ShowSelectedCalFile();
    });
    // Text put in by LoadBox or ShowSelectedCalFile also raises Change; mFilling keeps it from
    // counting as an edit.
    connect(rtfBoxInfo, &RichTextBox::Change, this, [this] {
        if (!mFilling) mEdited = true;
    });
    connect(cmdBtnLock, &SonicClickButton::Click, this, [this] {
        rtfBoxInfo->SetLocked(false);
        UpdateLockButtons();
    });
    connect(cmdBtnUnlock, &SonicClickButton::Click, this, [this] {
        rtfBoxInfo->SetLocked(true);
        UpdateLockButtons();
    });
    // The Shift state is read at the moment of the click, since Click itself carries no modifiers
    // here.
    connect(SonicClickDeleteBtn, &SonicClickButton::Click, this,
            [this] { DeleteClick((QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { GraphClick(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { ShowHelp(kHelpTopic); });
}

frmAuxViewGraphJcnCalib::~frmAuxViewGraphJcnCalib() = default;

void frmAuxViewGraphJcnCalib::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void frmAuxViewGraphJcnCalib::Form_Load() {
    LayoutPage(this, mFrame, {SonicClickHelpBtn, SonicClickHomeBtn, SonicClickBackArrowBtn});
    // Without a test manager no calibration object is fetched here; with none held, GraphClick
    // finds nothing to plot and stays on this page.
    if (G().gTestMgr) mTestCalib = G().gTestMgr->TestCalib();
    mInitOnActivate = true;
}

void frmAuxViewGraphJcnCalib::Form_Unload(int&) { mTestCalib.reset(); }

void frmAuxViewGraphJcnCalib::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only closing by the window's own menu or close box asks; other ways of unloading go through
    // without a question.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmAuxViewGraphJcnCalib::Form_Activate() {
    // Held during the whole set-up, so that setting the option and filling the list do not load
    // the file through the handlers; the explicit ShowSelectedCalFile below does it once.
    mFilling = true;
    try {
        if (mInitOnActivate) {
            optSetupFList(1)->SetValue(true);
            FillCalFileList(1);
            ShowSelectedCalFile();
            // Cleared last: when a step above throws, the flag stays set and the next activation
            // tries the set-up again.
            mInitOnActivate = false;
        }
    } catch (const std::exception&) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmAuxViewGraphJcnCalib.Form_Activate"));
    }
    ComboSetupFName(mListMode)->setFocus();
    mFilling = false;
}

QString frmAuxViewGraphJcnCalib::ListText() const { return ComboSetupFName(mListMode)->Text(); }

QString frmAuxViewGraphJcnCalib::SelectedCalFilePath() const {
    QString name = VB::Trim(ListText());
    if (name.isEmpty()) return QString();
    // The suffix is added only when missing, in whatever case: "Diode1" becomes "Diode1_Cal.txt",
    // while "Diode1_CAL.TXT" stays as it is.
    if (!name.endsWith(QStringLiteral("_cal.txt"), Qt::CaseInsensitive)) name += kSuffix;
    return FindInFolder(CalFolder(), name);
}

void frmAuxViewGraphJcnCalib::FillCalFileList(int mode) {
    // Set before the list is touched, because ListText reads the box of mListMode and a selection
    // made below can lead there.
    mListMode = mode;
    modPageLayout::ShowOnlyArrayMember(mode, ComboSetupFName);
    modFileLists::FillFileList(mode, ComboSetupFName, VB::CStr(G().gTestDirs.array().get(kDirCalib)), QString(), kSuffix,
                               5, QString(), true);
    ComboBox* combo = ComboSetupFName(mode);
    if (combo->ListCount() > 0) {
        // With entry 0 already selected there is no change to rely on, so the file is shown
        // directly; otherwise selecting entry 0 leaves the showing to the Click handler. While
        // mFilling is set neither path shows anything and the caller has to.
        if (combo->ListIndex() == 0) {
            if (!mFilling) ShowSelectedCalFile();
        } else {
            combo->SetListIndex(0);
        }
    }
}

bool frmAuxViewGraphJcnCalib::LoadBox(const QString& path) {
    // The former value is put back at the end instead of false, because Form_Activate reaches this
    // with mFilling already set and still needs it.
    const bool filling = mFilling;
    mFilling = true;
    bool ok = true;
    try {
        rtfBoxInfo->LoadFile(path);
    } catch (const std::exception& e) {
        Desktop::MsgBox(QStringLiteral("File '") + path + QStringLiteral("' could not be read: ") + QString::fromUtf8(e.what()),
                        Desktop::vbExclamation);
        ok = false;
    }
    mFilling = filling;
    return ok;
}

// The edited text goes to a temporary file beside the stored one, which is
// then renamed over it: a failed save leaves the stored file whole.
bool frmAuxViewGraphJcnCalib::SaveBox(const QString& path) {
    const QString temp = path + QStringLiteral(".saving");
    try {
        // Clears away a temporary file left by an earlier save before writing a new one.
        QFile::remove(temp);
        rtfBoxInfo->SaveFile(temp);
        // QFile::rename does not replace an existing file, so the stored one has to be removed
        // before the rename.
        if (QFile::exists(path) && !QFile::remove(path)) throw VBError(75, QStringLiteral("frmAuxViewGraphJcnCalib"),
                                                                       QStringLiteral("Path/File access error"));
        if (!QFile::rename(temp, path)) throw VBError(75, QStringLiteral("frmAuxViewGraphJcnCalib"),
                                                      QStringLiteral("Path/File access error"));
        return true;
    } catch (const std::exception& e) {
        QFile::remove(temp);
        Desktop::MsgBox(QStringLiteral("The edited data could not be saved to ") + path + QStringLiteral(": ") +
                            QString::fromUtf8(e.what()),
                        Desktop::vbExclamation);
        return false;
    }
}

// Brings the box, the lock and the buttons in line with the selected name. The text is emptied
// first, so a blank name or a missing file leaves an empty box and not the previous file's text.
void frmAuxViewGraphJcnCalib::ShowSelectedCalFile() {
    const bool filling = mFilling;
    mFilling = true;
    rtfBoxInfo->SetText(QString());
    mFilling = filling;
    rtfBoxInfo->SetLocked(true);
    // Graph starts greyed and comes back only after a load that gave some text; a missing,
    // unreadable or empty file leaves it off.
    ToggleEnabled(SonicClickGraphBtn, false);
    const QString path = SelectedCalFilePath();
    // A blank selection loads nothing and says nothing.
    if (!path.isEmpty()) {
        if (!modFileUtils::FileExists(path)) {
            Desktop::MsgBox(QStringLiteral("File '") + path + QStringLiteral("' does not exist"), Desktop::vbOKOnly);
        } else if (LoadBox(path)) {
            ToggleEnabled(SonicClickGraphBtn, !rtfBoxInfo->Text().isEmpty());
        }
    }
    UpdateLockButtons();
    // Reset last, once the box no longer holds anything the operator typed.
    mEdited = false;
}

// Each button carries the action it offers: cmdBtnLock is visible while the text is locked and
// unlocks it, cmdBtnUnlock the reverse. With an empty box both are greyed, so there is nothing to
// unlock. Call this after each change of the lock or of the loaded text.
void frmAuxViewGraphJcnCalib::UpdateLockButtons() {
    const bool locked = rtfBoxInfo->Locked();
    const bool any = !rtfBoxInfo->Text().isEmpty();
    cmdBtnLock->setVisible(locked);
    cmdBtnUnlock->setVisible(!locked);
    ToggleEnabled(cmdBtnLock, any);
    ToggleEnabled(cmdBtnUnlock, any);
}

void frmAuxViewGraphJcnCalib::DeleteClick(bool shift) {
    const QString entry = VB::Trim(ListText());
    if (entry.isEmpty()) return;
    // Both paths are worked out before the list is refilled, since the refill changes the
    // selection they come from.
    const QString path = SelectedCalFilePath();
    QString base = path;
    if (base.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) base.chop(4);
    // The table file shares the name up to the extension: "Diode1_Cal.txt" goes with
    // "Diode1_Cal.~", again found without regard to case.
    const QString table = FindInFolder(QFileInfo(path).absolutePath() + QLatin1Char('/'), QFileInfo(base).fileName() + QStringLiteral(".~"));
    // Shift held at the click skips the question.
    if (!shift &&
        Desktop::MsgBox(QStringLiteral("Do you really want to delete the calibration ") + entry + QStringLiteral(" (") +
                            QFileInfo(path).fileName() + QStringLiteral(" and its table file ") +
                            QFileInfo(table).fileName() + QStringLiteral(")?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return;
    bool failed = false;
    modFileUtils::RemoveFile(path, failed);
    bool failedTable = false;
    modFileUtils::RemoveFile(table, failedTable);
    FillCalFileList(mListMode);
    // Needed when the list has become empty: FillCalFileList then shows nothing, and this call
    // clears the deleted file's text and greys the buttons.
    ShowSelectedCalFile();
}

void frmAuxViewGraphJcnCalib::GraphClick() {
    // F4 calls this method without going through the button, so the button's state is checked here
    // too.
    if (!SonicClickGraphBtn->isEnabled()) return;
    const QString path = SelectedCalFilePath();
    if (path.isEmpty()) return;
    if (mEdited) {
        if (Desktop::MsgBox(QStringLiteral("Do you want to save the edited data?"), Desktop::vbYesNo | Desktop::vbExclamation) ==
            Desktop::vbYes) {
            // A failed save ends the graphing with mEdited still set, so the text stays in the box
            // and the next try asks again.
            if (!SaveBox(path)) return;
        } else {
            // Declining reloads the file, so that the box shows the data about to be graphed and
            // not the discarded edits.
            LoadBox(path);
        }
        mEdited = false;
    }
    Variant fileInfo, selChs, nMaxPlot, grData;
    try {
        // Only the bare file name is passed, not the path. The last three arguments are filled by
        // the call; nMaxPlot stays empty when there is no calibration object.
        if (mTestCalib) grData = mTestCalib->GetFileData(QFileInfo(path).fileName(), fileInfo, selChs, nMaxPlot);
    } catch (const std::exception&) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmAuxViewGraphJcnCalib.GraphClick"));
        return;
    }
    // An empty or zero plot count means there is nothing to draw, and the page stays without a
    // message.
    const int maxPlot = nMaxPlot.isEmpty() ? 0 : VB::CInt(nMaxPlot);
    if (maxPlot == 0) return;
    QString setupName;
    // The bound is checked first, so a shorter information array gives a blank setup name instead
    // of a read past its end.
    if (fileInfo.isArray() && fileInfo.array().UBound() >= kCalDataSetupFName)
        setupName = VB::CStr(fileInfo.array().get(kCalDataSetupFName));
    frmJunctionCalibGraphT& graph = frmJunctionCalibGraphT::Instance();
    graph.UpdateData(selChs, grData, maxPlot, Variant(setupName));
    QString pic = VB::Trim(ListText());
    // The picture name is the list entry without its extension: in "Diode1_Cal.txt" the cut is at
    // 10, giving "Diode1_Cal". An entry without ".txt" is used whole.
    const int cut = pic.lastIndexOf(QStringLiteral(".txt"), -1, Qt::CaseInsensitive);
    if (cut >= 0) pic = pic.left(cut);
    graph.SaveBmpName(pic);
    modPageStack::GoToPage(this, &graph);
}

void frmAuxViewGraphJcnCalib::Home() {
    // Leaving by Home or Back makes the next visit start with the Recent list again. GraphClick
    // leaves the flag alone, so coming back from the graph finds the same file and text.
    mInitOnActivate = true;
    modPageStack::GoHome();
}

void frmAuxViewGraphJcnCalib::Back() {
    mInitOnActivate = true;
    modPageStack::GoBack();
}

void frmAuxViewGraphJcnCalib::Form_KeyUp(int& KeyCode, int) {
    if (KeyCode == 113) Back();         // F2
    else if (KeyCode == 115) GraphClick();   // F4
}
