/*
 * Builds the common frame of the analysis pages and turns form events into page hooks. The
 * constructor makes the banner, status bar and FrameMain; Form_Load lays them out and then calls
 * LoadPage. Home and Back, from a button or a key, ask LeavePage first, move the page stack and
 * end with LeftPage. The helpers below them fill FrameMain with rows that several pages share.
 */
#include "ui/pages/analysis/AnalysisPage.h"

#include "ui/forms/ComboBox.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QFrame>
#include <QLabel>

namespace {
constexpr int kMainTop = 700;
constexpr int kKeyF2 = 113;
constexpr int kKeyF4 = 115;
}  // namespace

AnalysisPage::AnalysisPage(const QString& pageName, const QString& title, int mainWidthTwips, int mainHeightTwips,
                           QWidget* parent)
    : Form(parent) {
    setObjectName(pageName);
    const modPageFrame::Banner b = modPageFrame::BuildPage(this, title);
    ShapeBannerBar = b.ShapeBannerBar;
    LabelBanner = b.LabelBanner;
    SonicClickHelpBtn = b.SonicClickHelpBtn;
    SonicClickHomeBtn = b.SonicClickHomeBtn;
    SonicClickBackArrowBtn = b.SonicClickBackArrowBtn;
    Status = b.Status;
    FrameMain = new QFrame(this);
    FrameMain->setObjectName(QStringLiteral("FrameMain"));
    Twips::Move(FrameMain, 0, kMainTop, mainWidthTwips, mainHeightTwips);
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [this] { Help(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back(); });
}

AnalysisPage::~AnalysisPage() = default;

// The button is also kept in mMoreButtons, the list Form_Load hands to the layout, so a page has
// to add its buttons before it is loaded.
SonicClickButton* AnalysisPage::AddBannerButton(const QString& name, const QString& caption, int widthTwips,
                                                const QString& tip) {
    modPageFrame::Banner b;
    b.ShapeBannerBar = ShapeBannerBar;
    SonicClickButton* button = modPageFrame::AddBannerButton(b, name, caption, widthTwips, tip);
    mMoreButtons << button;
    return button;
}

RichTextBox* AnalysisPage::AddInstructions(int left, int top, int width, int boxHeight) {
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelInfo"), QStringLiteral("Instructions:"), left, top, 3000, 330);
    auto* box = new RichTextBox(QStringLiteral("rtfBoxInfo"), FrameMain);
    box->SetLocked(true);
    Twips::Move(box, left, top + 350, width, boxHeight);
    return box;
}

TextBox* AnalysisPage::AddFolderAndHeaderRows(ControlArray<ComboBox>& list, QString& folder) {
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelDataFolder"), QStringLiteral("Data Folder:"), 300, 150, 1500,
                           330);
    auto* combo = list.Add(0, new ComboBox(QString(), vbComboDropdownList, FrameMain));
    Twips::Move(combo, 1850, 120, 4000, 360);
    // The handler keeps a reference to the caller's string, not a copy. The string must live as
    // long as the combo box, so pass a member of the page and not a local.
    connect(combo, &ComboBox::Click, this, [combo, &folder] { folder = combo->Text(); });
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelGrHeader"), QStringLiteral("Graph Header:"), 300, 650, 1500,
                           330);
    auto* header = new TextBox(QStringLiteral("txtBoxGrHeader"), FrameMain);
    Twips::Move(header, 1850, 620, 4000, 360);
    return header;
}

void AnalysisPage::RefillFolderList(ControlArray<ComboBox>& list, QString& folder) {
    modPageLayout::ShowOnlyArrayMember(0, list);
    // Copied before the refill because a Click of this list writes to the same string.
    const QString keep = folder;
    modFileLists::FillFileList(0, list, QString(), QString(), modFileLists::kSetupSuffix, 5);
    ComboBox* combo = list(0);
    // The first entry is the fallback and -1 stands for an empty list. The loop replaces it when
    // the kept name, trimmed, matches an entry exactly, including case.
    int pick = combo->ListCount() > 0 ? 0 : -1;
    for (int i = 0; i < combo->ListCount(); ++i)
        if (combo->List(i) == keep.trimmed()) pick = i;
    combo->SetListIndex(pick);
    // With nothing to pick, the remembered name is put back, so it is still there when folders
    // appear later.
    if (pick < 0) folder = keep;
}

void AnalysisPage::AddNumberRows(QWidget* frame, ControlArray<TextBox>& boxes, const QString& labelName,
                                 const QString& unitName, const char* const captions[], const char* const units[],
                                 int count, const NumberRowsAt& at) {
    // Counts from 1, so both tables need count + 1 elements. With a pitch of 450, row 3 sits at
    // 400 + 450 * 2 = 1300.
    for (int i = 1; i <= count; ++i) {
        const int top = 400 + at.pitch * (i - 1);
        modPageFrame::AddLabel(frame, labelName + QString::number(i), QString::fromUtf8(captions[i]), at.labelLeft, top,
                               at.labelWidth, 360)
            ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* box = boxes.Add(i, new TextBox(QString(), frame));
        Twips::Move(box, at.boxLeft, top, at.boxWidth, 360);
        modNumericEntry::Declare(box, {QString::fromUtf8(captions[i]).trimmed()});
        modPageFrame::AddLabel(frame, unitName + QString::number(i), QString::fromUtf8(units[i]),
                               at.boxLeft + at.boxWidth + 100, top, 800, 360);
    }
}

void AnalysisPage::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void AnalysisPage::SetStatus(const QString& text) { modPageLayout::SetStatusText(text, this); }

void AnalysisPage::Help() { modPageFrame::ShowHelp(kHelpTopic); }

void AnalysisPage::Home() {
    // Set before LeavePage, since the hook may ask LeavingHome() which way the page is being left.
    mLeavingHome = true;
    if (!LeavePage()) return;
    // Reached after LeavePage has agreed; a refused Home leaves the first-time flag as it was.
    mFirstTime = true;
    modPageStack::GoHome();
    LeftPage();
}

void AnalysisPage::Back() {
    mLeavingHome = false;
    if (!LeavePage()) return;
    mFirstTime = true;
    modPageStack::GoBack();
    // Comes after the stack has moved, so a page that unloads itself here is no longer the one
    // being left.
    LeftPage();
}

void AnalysisPage::Form_Load() {
    SetKeyPreview(true);
    // The constructor's Banner was a local, so it is put together again from the members for the
    // layout call.
    modPageFrame::Banner b;
    b.ShapeBannerBar = ShapeBannerBar;
    b.LabelBanner = LabelBanner;
    b.SonicClickHelpBtn = SonicClickHelpBtn;
    b.SonicClickHomeBtn = SonicClickHomeBtn;
    b.SonicClickBackArrowBtn = SonicClickBackArrowBtn;
    b.Status = Status;
    modPageFrame::LayoutPage(this, b, FrameMain, mMoreButtons);
    mFirstTime = true;
    // Last, so that the page's own load steps find the frame laid out and mFirstTime already true.
    LoadPage();
}

void AnalysisPage::Form_Activate() { ActivatePage(); }

void AnalysisPage::Form_Unload(int&) { UnloadPage(); }

void AnalysisPage::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The question is asked just for a close from the window's control menu; an unload by code
    // goes through without it. Setting Cancel to 1 keeps the form open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void AnalysisPage::Form_KeyUp(int& KeyCode, int) {
    if (!mHandlesKeys) return;
    // F2 takes the same way as the Back button, so LeavePage can refuse it too.
    if (KeyCode == kKeyF2) Back();
    else if (KeyCode == kKeyF4) Graph();
}
