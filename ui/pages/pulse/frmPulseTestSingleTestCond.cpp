/*
 * Edits the conditions of a power pulse test on one sense channel: sense parameter, eight bin
 * limits with relays, repeats, batch list and part handler. On activation the stored setup is read
 * into members, and InitPage carries these to the controls; saving goes back from the controls
 * through the members into the setup. bNewData and mTestType, taken from an existing data file if
 * there is one, decide what may be changed. While bReady is false, several click and change
 * handlers ignore the page being filled. Continue checks, saves, packs mTestInfo, prepares ticked
 * hardware and opens the run page.
 */
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsCommPartHandler.h"
#include "interface/generated/clsCommSwitchBox.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPulse.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/Label.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/pulse/frmPulseTestMultiTestCond.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmSystemHardwareError.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSetupControls.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modPulsePages::Elem;
using modPulsePages::Elem2;
using modSetupPage::Field;

namespace {
// The one shared page. Instance() builds it on first use and the destructor clears the pointer, so
// a later Instance() builds a fresh page instead of returning a dead one.
frmPulseTestSingleTestCond* gInstance = nullptr;

QString ShortNumber(float v) { return VB::CStr(Variant(v)); }
}  // namespace

frmPulseTestSingleTestCond& frmPulseTestSingleTestCond::Instance() {
    if (!gInstance) gInstance = new frmPulseTestSingleTestCond();
    return *gInstance;
}
bool frmPulseTestSingleTestCond::Exists() { return gInstance != nullptr; }

frmPulseTestSingleTestCond::frmPulseTestSingleTestCond(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPulseTestSingleTestCond"));
    BuildControls();
}

frmPulseTestSingleTestCond::~frmPulseTestSingleTestCond() {
    // A page constructed directly is not the shared one, so its end must leave the pointer alone.
    if (gInstance == this) gInstance = nullptr;
}

void frmPulseTestSingleTestCond::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Pulse Test - Conditions - Single Die Attach"));
    Banner.SonicClickHomeBtn->setToolTip(QStringLiteral("Return to Home Screen"));
    Banner.SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    Banner.SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));
    SonicClickMultiTestBtn = AddBannerButton(Banner, QStringLiteral("SonicClickMultiTestBtn"), QStringLiteral("Multi-Test"),
                                             1300);
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);

    FrameTestCriteria = AddFrame(FrameMain, QStringLiteral("FrameTestCriteria"), QStringLiteral("Active Test Selection"), 120,
                                 120, 11400, 1500);
    chkBoxUseDACrit = new CheckBox(QStringLiteral("chkBoxUseDACrit"), QStringLiteral("Use Die Attach Criteria"),
                                   FrameTestCriteria);
    Twips::Move(chkBoxUseDACrit, 240, 360, 2800, 300);
    LabelActiveCh = AddLabel(FrameTestCriteria, QStringLiteral("LabelActiveCh"), QStringLiteral("Sense Channel:"), 240, 880,
                             1500, 300);
    ComboActiveCh = new ComboBox(QStringLiteral("ComboActiveCh"), vbComboDropdownList, FrameTestCriteria);
    Twips::Move(ComboActiveCh, 1800, 840, 900, 330);
    frmSenseMode = AddFrame(FrameTestCriteria, QStringLiteral("frmSenseMode"), QStringLiteral("Sense Parameter:"), 3400, 240,
                            7800, 1100);
    const char* modes[3] = {"D", "Impedance (°C/W)", "D"};
    // The index of an option is also the sense mode it stands for: SenseMode_Click stores it in
    // mSenseMode, and SetSenseModeOptions uses mSenseMode to pick the option. The order here must
    // therefore match the kPulseSenseType values.
    for (int i = 0; i < 3; ++i) {
        auto* o = OptSenseMode.Add(i, new OptionButton(QString(), QString::fromUtf8(modes[i]), frmSenseMode));
        Twips::Move(o, 200 + i * 2500, 480, i == 1 ? 2300 : 600, 300);
        // The Greek capital delta before "Tj" and "Vj".
        if (i != 1) o->setText(QString(QChar(0x0394)));
    }
    lblSenseTj = new Label(QStringLiteral("lblSenseTj"), QStringLiteral("Tj (°C)"), frmSenseMode);
    Twips::Move(lblSenseTj, 800, 500, 1200, 300);
    lblSenseVj = new Label(QStringLiteral("lblSenseVj"), QStringLiteral("Vj (mV)"), frmSenseMode);
    Twips::Move(lblSenseVj, 5800, 500, 1200, 300);
    modPageFrame::ContinueCaption(OptSenseMode(0), lblSenseTj);
    modPageFrame::ContinueCaption(OptSenseMode(2), lblSenseVj);

    FrameDieCriteria = AddFrame(FrameMain, QStringLiteral("FrameDieCriteria"),
                                QStringLiteral("Die Attachment Criteria Specification"), 120, 1740, 11400, 4700);
    // One row of controls per bin, 500 twips apart: k = 0 starts at 360 and k = 7 at 3860. The
    // control arrays count from 0, while mCriteria and the row methods count bins from 1, so bin 3
    // has its controls at index 2.
    for (int k = 0; k < 8; ++k) {
        const int top = 360 + k * 500;
        LabelBinNum.Add(k, AddLabel(FrameDieCriteria, QString(), QStringLiteral("Bin #") + QString::number(k + 1), 300, top + 40,
                                    900, 300));
        LabelLessThan.Add(k, AddLabel(FrameDieCriteria, QString(), QStringLiteral("Less than"), 1300, top + 40, 1100, 300));
        auto* m = MaskEdBoxLessThan.Add(k, new MaskEdBox(QString(), FrameDieCriteria));
        Twips::Move(m, 2400, top, 1300, 330);
        LabelCritType.Add(k, AddLabel(FrameDieCriteria, QString(), QString(), 3800, top + 40, 900, 300));
        LabelActivate.Add(k, AddLabel(FrameDieCriteria, QString(), QStringLiteral("activate relay"), 4800, top + 40, 1500, 300));
        auto* t = TextChanSel.Add(k, new TextBox(QString(), FrameDieCriteria));
        Twips::Move(t, 6400, top, 600, 330);
        auto* u = UpDownChanSel.Add(k, new UpDown(QString(), FrameDieCriteria));
        Twips::Move(u, 7000, top, 260, 330);
        // These limits are also what ShowCriteria clamps a stored relay number to, and the minimum
        // is the value a cleared row gets.
        u->SetMin(0);
        u->SetMax(8);
        u->SetIncrement(1);
        u->SetBuddy(t);
        t->SetText(QStringLiteral("0"));
    }
    SonicClickClearBtn = AddButton(FrameDieCriteria, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), 9400, 3800,
                                   1600, 500);

    frameLifeTesting = AddFrame(FrameMain, QStringLiteral("frameLifeTesting"), QStringLiteral("Repetitive Testing"), 120, 6560,
                                11400, 1900);
    LabelTestRepeats = AddLabel(frameLifeTesting, QStringLiteral("LabelTestRepeats"), QStringLiteral("Total Tests:"), 240,
                                420, 1400, 300);
    TextTestRepeats = new TextBox(QStringLiteral("TextTestRepeats"), frameLifeTesting);
    Twips::Move(TextTestRepeats, 1700, 380, 1100, 330);
    UpDownTestRepeats = new UpDown(QStringLiteral("UpDownTestRepeats"), frameLifeTesting);
    Twips::Move(UpDownTestRepeats, 2800, 380, 260, 330);
    UpDownTestRepeats->SetMax(999999);
    UpDownTestRepeats->SetMin(1);
    UpDownTestRepeats->SetIncrement(1);
    UpDownTestRepeats->SetBuddy(TextTestRepeats);
    UpDownTestRepeats->SetValue(1);
    TextTestRepeats->SetText(QStringLiteral("1"));
    LabelTestInterval = AddLabel(frameLifeTesting, QStringLiteral("LabelTestInterval"), QStringLiteral("Test Interval:"), 240,
                                 1000, 1400, 300);
    TextTestInterval = new TextBox(QStringLiteral("TextTestInterval"), frameLifeTesting);
    Twips::Move(TextTestInterval, 1700, 960, 1100, 330);
    UpDownTestInterval = new UpDown(QStringLiteral("UpDownTestInterval"), frameLifeTesting);
    Twips::Move(UpDownTestInterval, 2800, 960, 260, 330);
    UpDownTestInterval->SetMin(1);
    UpDownTestInterval->SetMax(1000);
    UpDownTestInterval->SetIncrement(10);
    UpDownTestInterval->SetBuddy(TextTestInterval);
    UpDownTestInterval->SetValue(10);
    LabelTestIntervalUnits = AddLabel(frameLifeTesting, QStringLiteral("LabelTestIntervalUnits"), QStringLiteral("secs"),
                                      3200, 1000, 800, 300);
    chkBoxPPBatchActive = new CheckBox(QStringLiteral("chkBoxPPBatchActive"), QStringLiteral("Batch"), frameLifeTesting);
    Twips::Move(chkBoxPPBatchActive, 4800, 400, 1200, 300);
    ComboPPBatchFiles = new ComboBox(QStringLiteral("ComboPPBatchFiles"), vbComboDropdownList, frameLifeTesting);
    Twips::Move(ComboPPBatchFiles, 6100, 360, 3600, 330);
    ChkBoxHandler = new CheckBox(QStringLiteral("ChkBoxHandler"), QStringLiteral("Auto-Handler"), frameLifeTesting);
    Twips::Move(ChkBoxHandler, 4800, 1000, 2000, 300);

    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      9500, 2000, 600);

    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPulsePages::kHelpTopic); });
    // Home, Back and Multi-Test all go through Leave, so the conditions are stored before the page
    // changes and a refused save keeps this page open.
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Leave([] { modPageStack::GoHome(); }); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Leave([] { modPageStack::GoBack(); }); });
    connect(SonicClickMultiTestBtn, &SonicClickButton::Click, this,
            [this] { Leave([] { modPageStack::ShowPage(&frmPulseTestMultiTestCond::Instance()); }); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { Clear_Click(); });
    connect(chkBoxUseDACrit, &CheckBox::Click, this, [this] { UseDACrit_Click(); });
    OptSenseMode.On(&OptionButton::Click, [this](int i) { SenseMode_Click(i); });
    // The delta sign and the rest of the caption are separate widgets, so a click on the label has
    // to select its option as well.
    connect(lblSenseTj, &Label::Click, this, [this] { OptSenseMode(0)->SetValue(true); });
    connect(lblSenseVj, &Label::Click, this, [this] { OptSenseMode(2)->SetValue(true); });
    MaskEdBoxLessThan.On(&MaskEdBox::Change, [this](int i) { Threshold_Change(i); });
    // A relay typed into a bin's box is the relay the bin activates.
    for (int k = 0; k < 8; ++k) {
        modNumericEntry::Spec relay{QStringLiteral("Relay of bin #") + QString::number(k + 1), UpDownChanSel(k)};
        relay.live = true;
        modNumericEntry::Declare(TextChanSel(k), relay);
        modNumericEntry::Declare(MaskEdBoxLessThan(k), {QStringLiteral("Limit of bin #") + QString::number(k + 1)});
    }
    modNumericEntry::Declare(TextTestRepeats, {QStringLiteral("Total tests"), UpDownTestRepeats});
    modNumericEntry::Declare(TextTestInterval, {QStringLiteral("Test interval"), UpDownTestInterval});
    // The interval matters only between tests, so it is opened from two tests upwards. This
    // handler does not look at bReady and also follows values set by code.
    connect(UpDownTestRepeats, &UpDown::Change, this, [this] { EnableIntervalControls(UpDownTestRepeats->Value() >= 2); });
    connect(TextTestRepeats, &TextBox::Change, this, [this] {
        // While InitPage fills the box, the text change must not turn the test type into a repeat
        // test through TestRepeats_Change.
        if (!bReady) return;
        modEntryFields::AdaptUpDownStep(UpDownTestRepeats, int32_t(VB::Val(TextTestRepeats->Text())), mLastRepeats);
        TestRepeats_Change();
    });
    connect(TextTestInterval, &TextBox::Change, this, [this] {
        if (!bReady) return;
        modEntryFields::AdaptUpDownStep(UpDownTestInterval, int32_t(VB::Val(TextTestInterval->Text())), mLastInterval);
    });
    connect(chkBoxPPBatchActive, &CheckBox::Click, this, [this] { Batch_Click(); });
    connect(ChkBoxHandler, &CheckBox::Click, this, [this] { Handler_Click(); });
}

void frmPulseTestSingleTestCond::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {SonicClickMultiTestBtn});
    // Without a test manager the three pointers stay null. The page still opens: Form_Activate
    // then skips the data file query, and Continue reports a missing handler or switch box as a
    // setup error.
    if (G().gTestMgr) {
        mPulseEngine = G().gTestMgr->TestPulse();
        mPartHandler = G().gTestMgr->CommPartHandler();
        mSwitchBox = G().gTestMgr->CommSwitchBox();
    }
}

void frmPulseTestSingleTestCond::Form_Unload(int& Cancel) {
    (void)Cancel;
    mPulseEngine.reset();
    mPartHandler.reset();
    mSwitchBox.reset();
}

void frmPulseTestSingleTestCond::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The question is asked only when the user closes the window itself; other ways of unloading
    // go through without it. Setting Cancel to 1 keeps the page open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

// Hands the key to the spin control that belongs to the focused text box, so the arrow keys can
// step the number while typing. For the repeats box the test type is worked out again afterwards,
// because it depends on the count.
void frmPulseTestSingleTestCond::Form_KeyDown(int& KeyCode, int Shift) {
    (void)Shift;
    QWidget* focus = QApplication::focusWidget();
    if (!bReady) return;
    if (focus == TextTestRepeats) {
        modEntryFields::UpDownArrowKey(UpDownTestRepeats, int16_t(KeyCode));
        TestRepeats_Change();
    } else if (focus == TextTestInterval) {
        modEntryFields::UpDownArrowKey(UpDownTestInterval, int16_t(KeyCode));
    } else {
        for (int k = 0; k < 8; ++k)
            if (focus == TextChanSel(k)) modEntryFields::UpDownArrowKey(UpDownChanSel(k), int16_t(KeyCode));
    }
}

void frmPulseTestSingleTestCond::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    // Going back by key takes the same route as the Back button, including the save that can hold
    // the page.
    if (KeyCode == 113) Leave([] { modPageStack::GoBack(); });
    else if (KeyCode == 114) Continue_Click();
}

void frmPulseTestSingleTestCond::Leave(const std::function<void()>& go) {
    // Conditions the server refused stay on the page, where they can be mended.
    if (SaveDieAttachData()) go();
}

void frmPulseTestSingleTestCond::Form_Activate() {
    // Back from the hardware-error window: the page keeps its state and the
    // server's text in its status bar.
    if (mSkipActivate) {
        // The flag covers a single activation; the next one loads the setup again as usual.
        mSkipActivate = false;
        return;
    }
    auto& g = G();
    // The global setup is replaced by the server's copy, so the page starts from what is stored
    // and not from values left in memory.
    g.gSetupData = modSetupPage::FetchSetup(kTestPulse);
    const Variant da = Field(g.gSetupData, kSPDieAttachData);
    const Variant crit = Elem(da, kDACritParams);
    for (int k = 1; k <= 8; ++k) {
        // The try block is inside the loop, so one unreadable entry resets only its own bin and
        // the others keep their values.
        try {
            const Variant lo = Elem2(crit, k, 1), relay = Elem2(crit, k, 2);
            mCriteria[size_t(k)].lowLimit = lo.isEmpty() ? 0.0f : VB::CSng(lo);
            mCriteria[size_t(k)].relay = relay.isEmpty() ? int16_t(0) : VB::CInt(relay);
        } catch (...) {
            mCriteria[size_t(k)] = {};
        }
    }
    mSenseMode = int16_t(modPulsePages::ElemInt(da, kDASenseType, 0));
    mSenseCh = int16_t(modPulsePages::ElemInt(da, kDASenseCh, 1));
    bUseCrit = modPulsePages::ElemInt(da, kDAUseCrit, 0) == 1;
    bNotOperator = modPulsePages::SysParamInt(kSP_AnalyzerMode) > -1;
    modPageLayout::SetStatusText(QString(), this);
    // These are the assumptions for a setup without data: not recorded in mV, everything still
    // open to change. They are overwritten below when the engine returns information about an
    // existing data file.
    bMvFlag = false;
    bNewData = true;
    Banner.LabelBanner->setText(QStringLiteral("Power Pulse Test - Conditions - Single Die Attach"));
    Form* prev = modPageStack::GetPreviousPage();
    const bool fromRun = prev && prev->objectName() == QLatin1String("frmPulseTestRun");
    // Coming back from a run keeps the type that was run. From elsewhere the page starts as a
    // single test, unless a data file dictates its own type below.
    if (!fromRun) mTestType = kPPTestTypeSingle;
    bool avail = false;
    try {
        avail = VB::CBool(Field(g.gSetupData, kSPDataFileAvail));
    } catch (...) {
    }
    // Recorded data fixes the conditions: the file supplies the test type, the number of sub-tests
    // and the mV flag, and bNewData becomes false, which locks controls throughout the page. If
    // the engine returns no array, the setup goes on being treated as new.
    if (avail && mPulseEngine) {
        Variant info;
        mPulseEngine->GetDataFileInfo(info);
        if (info.isArray()) {
            bMvFlag = modPulsePages::ElemBool(info, kPDFileMvFlag);
            mTestType = modPulsePages::ElemInt(info, kPDFileTestType, kPPTestTypeSingle);
            mDataSubTests = modPulsePages::ElemInt(info, kPDFileNumSubTests, 1);
            bNewData = false;
        }
    }
    ToggleEnabled(SonicClickMultiTestBtn, bNewData);
    chkBoxUseDACrit->setEnabled(true);
    // After a run the controls keep what the user entered, so InitPage is left out and only the
    // parts that depend on newly written data are adjusted: repeats are closed for a recorded
    // single test, and the file list is refreshed for a recorded batch.
    if (fromRun) {
        if (mTestType == kPPTestTypeSingle && !bNewData) EnableRepeatControls(false);
        if (mTestType == kPPTestTypeBatch && !bNewData) RefreshBatchFiles();
    } else {
        // InitPage sets values whose handlers would otherwise act as if the user had clicked, for
        // instance by asking whether to clear the criteria.
        bReady = false;
        InitPage();
        bReady = true;
        for (int i = 0; i < 3; ++i)
            if (OptSenseMode(i)->Value() && OptSenseMode(i)->isEnabled()) OptSenseMode(i)->setFocus();
    }
}

// Fills the controls from the members, in a fixed order. SetSenseModeOptions comes first because
// it settles mSenseMode and mActiveCh, which the channel list and the units depend on.
// ShowCriteria must precede SetUseCriteria, which reads the limits back from the boxes to decide
// which rows are open.
void frmPulseTestSingleTestCond::InitPage() {
    SetSenseModeOptions();
    RefillChannelCombo();
    // The match is by the number shown, not by position, because a list of active channels can
    // have gaps. With channels 1, 3 and 5 listed, channel 3 is at index 1.
    for (int i = 0; i < ComboActiveCh->ListCount(); ++i)
        if (int(VB::Val(ComboActiveCh->List(i))) == mSenseCh) ComboActiveCh->SetListIndex(i);
    ShowCriteria();
    chkBoxUseDACrit->SetValue(bUseCrit ? vbChecked : vbUnchecked);
    // Called directly because the click handler of the check box does nothing while bReady is
    // false.
    SetUseCriteria(bUseCrit);
    // Repeats are open only for new data or a recorded repeat test, only when bNotOperator is set,
    // and never together with die attach criteria. The call also resets both counters, so the
    // recorded count has to be restored after it.
    EnableRepeatControls((bNewData || mTestType == kPPTestTypeRepeat) && bNotOperator && !bUseCrit);
    ChkBoxHandler->setEnabled(!(!bNewData && (mTestType == kPPTestTypeBatch || mTestType == kPPTestTypeSingle)));
    SetBatchMode(mTestType == kPPTestTypeBatch && !bNewData);
    mLastInterval = 10;
    UpDownTestInterval->SetValue(10);
    if (UpDownTestRepeats->isEnabled() && mTestType == kPPTestTypeRepeat) UpDownTestRepeats->SetValue(mDataSubTests);
    else UpDownTestRepeats->SetValue(UpDownTestRepeats->Min());
    UpDownTestRepeats->SetMax(1000000);
    mLastRepeats = 0;
    EnableIntervalControls(UpDownTestRepeats->Value() > 1);
    // SetBatchMode above cannot tick the box while the list is still empty, as on the first
    // activation. Filling the list here sets the box again from the test type, so a recorded batch
    // test shows as ticked.
    RefreshBatchFiles();
}

// Decides which sense parameters can be chosen, and corrects mSenseMode where the stored one is
// not possible. Without a calibrated channel only option 2 (Vj) is open. With calibrated channels,
// computation type 0 and new data, all three are open; with type 1 or recorded data, options 0 and
// 1 remain.
void frmPulseTestSingleTestCond::SetSenseModeOptions() {
    const auto& g = G();
    bool avail = false;
    try {
        avail = VB::CBool(Field(g.gSetupData, kSPDataFileAvail));
    } catch (...) {
    }
    const bool hasData = avail && !bNewData;
    int jt = 0;
    try {
        jt = VB::CInt(Field(g.gSetupData, kSJTCompType));
    } catch (...) {
    }
    bool anyCh = false;
    if (jt == 0) {
        anyCh = modNumFormat::GetCalibratedChannels(Field(g.gSetupData, kSCalibArray), mActiveCh);
    } else {
        mActiveCh.fill(false);
        // Tabular calibration comes from the setup page, which holds the active channels since its
        // last Continue. If that page does not exist or has no table, no channel counts as active
        // and the choice falls to Vj.
        const Variant table = frmPulseTestSetup::Exists() ? frmPulseTestSetup::Instance().tabActiveChs() : Variant();
        // The upper bound is capped at 8 to stay within the eight channels; a shorter table leaves
        // the remaining ones false from the fill above.
        if (table.isArray() && table.array().dims() == 1)
            for (int i = 1; i <= std::min(8, table.array().UBound()); ++i) {
                mActiveCh[size_t(i)] = modPulsePages::ElemBool(table, i);
                anyCh = anyCh || mActiveCh[size_t(i)];
            }
    }
    // The flag has two uses. In the first branch below it closes the two temperature options,
    // leaving Vj. In the second it is set for recorded data and closes Vj, since that data was not
    // recorded in mV.
    bool forceVj = false;
    if (!anyCh || bMvFlag) {
        mSenseMode = kPulseSenseTypeDeltaVj;
        forceVj = true;
    } else {
        forceVj = hasData;
        if (mSenseMode == kPulseSenseTypeDeltaVj) mSenseMode = kPulseSenseTypeDeltaTj;
    }
    // mSenseMode is used as an index into the three options at the end, so a stored value outside
    // 0 to 2 has to be replaced first.
    if (mSenseMode < 0 || mSenseMode > 2) mSenseMode = kPulseSenseTypeDeltaTj;
    if (mSenseMode != kPulseSenseTypeDeltaVj) {
        OptSenseMode(0)->setEnabled(true);
        OptSenseMode(1)->setEnabled(true);
        lblSenseTj->setEnabled(true);
        const bool vj = !(jt == 1 || forceVj);
        OptSenseMode(2)->setEnabled(vj);
        lblSenseVj->setEnabled(vj);
    } else {
        OptSenseMode(2)->setEnabled(true);
        lblSenseVj->setEnabled(true);
        OptSenseMode(0)->setEnabled(!forceVj);
        OptSenseMode(1)->setEnabled(!forceVj);
        lblSenseTj->setEnabled(!forceVj);
    }
    OptSenseMode(mSenseMode)->SetValue(true);
}

// Rebuilds the channel list for the current sense mode and tries to keep the channel that was
// selected. The temperature modes need calibration and list the active channels; Vj needs none and
// lists the plain numbers, so channel 5 is found at index 4. An empty selection is left for
// InitPage to settle.
void frmPulseTestSingleTestCond::RefillChannelCombo() {
    const QString sel = ComboActiveCh->ListIndex() >= 0 ? ComboActiveCh->Text() : QString();
    if (mSenseMode != kPulseSenseTypeDeltaVj) {
        modSetupControls::FillActiveChannelCombo(ComboActiveCh, mActiveCh, sel.isEmpty() ? -1 : int(VB::Val(sel)));
    } else {
        modSetupControls::FillChannelNumbers(ComboActiveCh);
        if (!sel.isEmpty()) {
            const int ch = int(VB::Val(sel));
            if (ch >= 1 && ch <= ComboActiveCh->ListCount()) ComboActiveCh->SetListIndex(ch - 1);
        }
    }
}

// Takes the index of the box, counted from 0, unlike the row methods. Val gives 0 for an empty
// box, so a blank limit and a limit of 0 mean the same throughout: the bin is not used.
double frmPulseTestSingleTestCond::Threshold(int k) const { return VB::Val(MaskEdBoxLessThan(k)->Text()); }

// Bins must be filled without gaps, so everything after the first empty limit is dropped, in
// mCriteria as well as on the page. Stored limits 5, 0 and 12 show 5 in bin 1 and blanks from bin
// 2 on; the 12 is discarded. The first empty bin still shows its own relay.
void frmPulseTestSingleTestCond::ShowCriteria() {
    bool afterEmpty = false;
    for (int k = 1; k <= 8; ++k) {
        PulseCriterion& c = mCriteria[size_t(k)];
        MaskEdBox* box = MaskEdBoxLessThan(k - 1);
        if (afterEmpty) {
            box->SetText(QString());
            c = {};
        } else if (c.lowLimit <= 0) {
            box->SetText(QString());
            afterEmpty = true;
        } else {
            box->SetText(ShortNumber(c.lowLimit));
        }
        UpDown* u = UpDownChanSel(k - 1);
        // A stored relay outside the range of the spin control is pulled to the nearest end: 12
        // shows as 8.
        u->SetValue(std::clamp<int>(c.relay, u->Min(), u->Max()));
        TextChanSel(k - 1)->SetText(QString::number(u->Value()));
    }
}

// The unit text must be set before the rows are updated, because EnableCriteriaRow copies it into
// each row. That is why a change of sense mode also ends here, even if the check box has not
// moved.
void frmPulseTestSingleTestCond::SetUseCriteria(bool b) {
    switch (mSenseMode) {
        case kPulseSenseTypeDeltaTj: mCritUnits = QStringLiteral("°C"); break;
        case kPulseSenseTypeImped: mCritUnits = QStringLiteral("°C/W"); break;
        case kPulseSenseTypeDeltaVj: mCritUnits = QStringLiteral("mV"); break;
        default: mCritUnits.clear(); break;
    }
    bUseCrit = b;
    mTestParams.useDACrit = b;
    UpdateCriteriaRows(b);
}

void frmPulseTestSingleTestCond::EnableCriteriaRow(int k, bool b) {
    // Bins outside 1 to 8 are ignored, which protects the control arrays from a bad index.
    if (k < 1 || k > 8) return;
    const int i = k - 1;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelBinNum(i), LabelLessThan(i), MaskEdBoxLessThan(i), LabelCritType(i),
                                                      LabelActivate(i), TextChanSel(i), UpDownChanSel(i)})
        w->setEnabled(b);
    LabelCritType(i)->setText(mCritUnits);
}

void frmPulseTestSingleTestCond::ClearCriteriaRow(int k) {
    MaskEdBoxLessThan(k - 1)->SetText(QString());
    UpDownChanSel(k - 1)->SetValue(UpDownChanSel(k - 1)->Min());
    TextChanSel(k - 1)->SetText(QString::number(UpDownChanSel(k - 1)->Value()));
}

// Opens the filled rows and the first empty one after them, and clears the rest, so the limits
// stay free of gaps. With 5, 10, blank and 20, rows 1 to 3 are open, row 3 being the next to fill,
// and row 4 loses its 20 and is closed. The clearing also happens when b is false.
void frmPulseTestSingleTestCond::UpdateCriteriaRows(bool b) {
    ToggleEnabled(SonicClickClearBtn, b);
    FrameDieCriteria->setEnabled(b);
    EnableCriteriaRow(1, b);
    int firstEmpty = Threshold(0) == 0 ? 1 : 0;
    for (int k = 2; k <= 8; ++k) {
        bool isFirstEmpty = false;
        if (firstEmpty) {
            ClearCriteriaRow(k);
        } else if (Threshold(k - 1) == 0) {
            firstEmpty = k;
            isFirstEmpty = true;
        }
        EnableCriteriaRow(k, b && (isFirstEmpty || Threshold(k - 1) != 0));
    }
}

void frmPulseTestSingleTestCond::Threshold_Change(int index) {
    MaskEdBox* box = MaskEdBoxLessThan(index);
    // The text is filtered before it is evaluated, so the test below sees the number that stays in
    // the box.
    modEntryFields::FilterNumericText(box);
    const int k = index + 1;
    // A limit above 0 opens the next row. Emptying one closes and clears all the rows below it:
    // blanking bin 3 removes bins 4 to 8 with their relays. For bin 8 there is nothing below and
    // the loop does not run.
    if (Threshold(index) > 0 && k < 8) {
        EnableCriteriaRow(k + 1, true);
    } else {
        for (int j = k + 1; j <= 8; ++j) {
            ClearCriteriaRow(j);
            EnableCriteriaRow(j, false);
        }
    }
}

void frmPulseTestSingleTestCond::Clear_Click() {
    for (int k = 1; k <= 8; ++k) ClearCriteriaRow(k);
}

void frmPulseTestSingleTestCond::UseDACrit_Click() {
    if (!bReady) return;
    const bool checked = chkBoxUseDACrit->Value() == vbChecked;
    SetUseCriteria(checked);
    // Criteria and repeats exclude each other. The call resets the count to its minimum and the
    // interval to 10 either way, so ticking the box discards a repeat count already entered.
    EnableRepeatControls((bNewData || mTestType == kPPTestTypeRepeat) && !checked);
}

void frmPulseTestSingleTestCond::SenseMode_Click(int index) {
    if (!bReady) return;
    mSenseMode = int16_t(index);
    // The limits carry no unit of their own, so they may make no sense in the new mode. If the
    // user answers no, the numbers stay and only the unit changes: a limit of 5 °C then reads 5
    // mV. Checking bin 1 is enough, because the other bins are blank when it is.
    if (Threshold(0) != 0 && bUseCrit &&
        Desktop::MsgBox(QStringLiteral("Do you want to clear the criteria information?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbYes)
        Clear_Click();
    RefillChannelCombo();
    SetUseCriteria(chkBoxUseDACrit->Value() == vbChecked);
}

void frmPulseTestSingleTestCond::EnableRepeatControls(bool b) {
    for (QWidget* w : std::initializer_list<QWidget*>{LabelTestRepeats, TextTestRepeats, UpDownTestRepeats, LabelTestInterval,
                                                      TextTestInterval, UpDownTestInterval})
        w->setEnabled(b);
    // The counters are reset on enabling as well as on disabling, so callers must set any other
    // value after this call.
    UpDownTestRepeats->SetValue(UpDownTestRepeats->Min());
    UpDownTestInterval->SetValue(10);
}

// b means that more than one test is to be run. The interval then applies, while the handler and
// the batch box are closed, since they are alternatives to manual repeats. With 5 tests the
// interval is open and both boxes are shut; with 1 test it is the other way round, unless recorded
// data locks them.
void frmPulseTestSingleTestCond::EnableIntervalControls(bool b) {
    for (QWidget* w : std::initializer_list<QWidget*>{LabelTestInterval, TextTestInterval, UpDownTestInterval,
                                                      LabelTestIntervalUnits})
        w->setEnabled(b);
    const bool locked = mTestType == kPPTestTypeSingle && !bNewData;
    ChkBoxHandler->setEnabled(!(mTestType == kPPTestTypeBatch && !bNewData) && !b && !locked);
    chkBoxPPBatchActive->setEnabled(!b && !locked);
}

void frmPulseTestSingleTestCond::TestRepeats_Change() {
    // Recorded data keeps the type it was recorded with; only a test still to be run takes its
    // type from the counter.
    if (bNewData) mTestType = UpDownTestRepeats->Value() != 0 ? kPPTestTypeRepeat : kPPTestTypeSingle;
}

bool frmPulseTestSingleTestCond::HaveBatchList() const { return ComboPPBatchFiles->ListCount() > 0; }

void frmPulseTestSingleTestCond::SetBatchMode(bool b) {
    // Without a batch list there is no batch to run: the box stays clear.
    const bool on = b && HaveBatchList();
    chkBoxPPBatchActive->setEnabled(on);
    chkBoxPPBatchActive->SetValue(on ? vbChecked : vbUnchecked);
    ComboPPBatchFiles->setEnabled(chkBoxPPBatchActive->Value() == vbChecked && on);
}

void frmPulseTestSingleTestCond::Batch_Click() {
    const bool checked = chkBoxPPBatchActive->Value() == vbChecked;
    EnableRepeatControls(!checked);
    ChkBoxHandler->setEnabled(!checked);
    // Set after the counters were reset, because a change of the repeats text runs
    // TestRepeats_Change, which sets the type itself for new data.
    if (checked) mTestType = kPPTestTypeBatch;
    ComboPPBatchFiles->setEnabled(checked);
}

void frmPulseTestSingleTestCond::Handler_Click() {
    const bool handler = ChkBoxHandler->Value() == vbChecked;
    // The handler rules out manual repeats and, through SetBatchMode below, a batch list. Ticking
    // it thus leaves the count at its minimum, and the run is sent as a repeat test.
    EnableRepeatControls(chkBoxUseDACrit->Value() != vbChecked && !handler);
    SetBatchMode(!handler);
    if (handler) mTestType = kPPTestTypeRepeat;
}

// Reads the batch folder again and shows the batch controls only if it holds a list. For a
// recorded batch test the box is ticked and locked; otherwise it starts clear and can be ticked.
// The file list itself opens in Batch_Click.
void frmPulseTestSingleTestCond::RefreshBatchFiles() {
    ComboPPBatchFiles->Clear();
    modFileLists::FillFileCombo(ComboPPBatchFiles, modPulsePages::TestDir(kDirPPBatch), QStringLiteral(".txt"), QString());
    const bool any = ComboPPBatchFiles->ListCount() > 0;
    chkBoxPPBatchActive->setVisible(any);
    ComboPPBatchFiles->setVisible(any);
    if (any) {
        ComboPPBatchFiles->SetListIndex(0);
        const bool locked = mTestType == kPPTestTypeBatch && !bNewData;
        chkBoxPPBatchActive->SetValue(locked ? vbChecked : vbUnchecked);
        chkBoxPPBatchActive->setEnabled(!locked);
        ComboPPBatchFiles->setEnabled(false);
    } else if (chkBoxPPBatchActive->Value() == vbChecked) {
        // A box that stayed ticked while hidden would still make Continue set up the switch box.
        chkBoxPPBatchActive->SetValue(vbUnchecked);
    }
}

// Reads the controls back into the members, writes them into the global setup and sends it to the
// server. The result tells Leave and Continue_Click whether they may go on. The members are
// updated even if the write fails, and BuildTestInfo relies on them.
bool frmPulseTestSingleTestCond::SaveDieAttachData() {
    auto& g = G();
    mTestParams.active = true;
    mTestParams.relay = 0;
    mSenseCh = int16_t(VB::Val(ComboActiveCh->Text()));
    mTestParams.Ch = mSenseCh;
    bUseCrit = chkBoxUseDACrit->Value() == vbChecked;
    mTestParams.useDACrit = bUseCrit;
    for (int i = 0; i < 3; ++i)
        if (OptSenseMode(i)->Value()) mSenseMode = int16_t(i);
    // One row per bin, counted from 1, with the limit in column 1 and the relay in column 2.
    // Form_Activate reads the same layout.
    VBArray crit(VarType::Variant, 1, 8, 1, 2);
    for (int k = 1; k <= 8; ++k) {
        mCriteria[size_t(k)].lowLimit = float(Threshold(k - 1));
        mCriteria[size_t(k)].relay = int16_t(UpDownChanSel(k - 1)->Value());
        crit.set(k, 1, Variant(mCriteria[size_t(k)].lowLimit));
        crit.set(k, 2, Variant(mCriteria[size_t(k)].relay));
    }
    VBArray da = VBArray::Variants(1, kDANumDataFlds);
    da.set(kDACritParams, Variant(crit));
    da.set(kDASenseType, Variant(mSenseMode));
    da.set(kDASenseCh, Variant(mSenseCh));
    // Stored as 1 or 0 because Form_Activate compares with 1; a Visual Basic True turned into a
    // number would be -1 and fail that test.
    da.set(kDAUseCrit, Variant(int16_t(bUseCrit ? 1 : 0)));
    modSetupPage::SetField(g.gSetupData, kSPDieAttachData, Variant(da));
    return modSetupPage::WriteSetup(kTestPulse, g.gSetupData, Variant());
}

// Packs the run's conditions into one array. The sense mode, channel, criteria flag and limits
// come from the members, so SaveDieAttachData must have run just before; the repeat, handler and
// batch settings are read from the controls. The test table has a single row, as this page
// describes one test.
Variant frmPulseTestSingleTestCond::BuildTestInfo() const {
    VBArray t(VarType::Variant, 1, 1, 1, 4);
    t.set(1, 1, Variant(mTestParams.active));
    t.set(1, 2, Variant(mTestParams.relay));
    t.set(1, 3, Variant(mTestParams.Ch));
    t.set(1, 4, Variant(mTestParams.useDACrit));
    VBArray crit(VarType::Variant, 1, 8, 1, 2);
    for (int k = 1; k <= 8; ++k) {
        crit.set(k, 1, Variant(mCriteria[size_t(k)].lowLimit));
        crit.set(k, 2, Variant(mCriteria[size_t(k)].relay));
    }
    const bool batch = chkBoxPPBatchActive->Value() == vbChecked;
    VBArray info = VBArray::Variants(1, kPPTestInfoFields);
    info.set(kPPTestInfoData, Variant(t));
    info.set(kPPTestInfoSenseMode, Variant(mSenseMode));
    info.set(kPPTestInfoCriteria, Variant(crit));
    info.set(kPPTestInfoChanMode, Variant(int32_t(kPPChannelMulti)));
    info.set(kPPTestInfoTestMode, Variant(mTestType));
    // For other test types the count and interval fields are left unset, so the receiver has to
    // look at the test mode first.
    if (mTestType == kPPTestTypeRepeat) {
        info.set(kPPTestInfoTestRepeats, Variant(int32_t(UpDownTestRepeats->Value())));
        info.set(kPPTestInfoTestRepeatInterval, Variant(int32_t(UpDownTestInterval->Value())));
    }
    info.set(kPPTestInfoHandlerActive, Variant(ChkBoxHandler->Value() == vbChecked));
    info.set(kPPTestInfoBatchActive, Variant(batch));
    info.set(kPPTestInfoBatchFileName, Variant(batch ? ComboPPBatchFiles->Text() : QString()));
    return Variant(info);
}

void frmPulseTestSingleTestCond::Continue_Click() {
    // Every filled threshold must not lie below the one above it.
    for (int k = 2; k <= 8; ++k) {
        // Limits of 5, 10 and 8 stop at k = 3, because 10 is above 8. Equal neighbours pass, and a
        // blank limit counts as 0 and is skipped.
        const double prev = Threshold(k - 2), cur = Threshold(k - 1);
        if (cur > 0 && prev > cur) {
            Desktop::MsgBox(QStringLiteral("Error: Bin Criteria are not in ascending order."), Desktop::vbOKOnly,
                            QStringLiteral("Invalid Criteria Sequence"));
            return;
        }
    }
    // A batch run needs its list.
    if (mTestType == kPPTestTypeBatch && !(chkBoxPPBatchActive->Value() == vbChecked && HaveBatchList())) {
        Desktop::MsgBox(QStringLiteral("Error: No Batch List File is selected."), Desktop::vbOKOnly,
                        QStringLiteral("Batch Test"));
        return;
    }
    // The save comes before the hardware is touched, so a failed handler or switch box loses no
    // entries and the user can simply press Continue again.
    if (!SaveDieAttachData()) return;
    mTestInfo = BuildTestInfo();
    if (ChkBoxHandler->Value() == vbChecked) {
        QString r;
        {
            WaitCursor wait;
            modPageLayout::SetStatusText(QStringLiteral("Setting up the Device Handler..."), this);
            r = mPartHandler ? mPartHandler->SetUp() : QStringLiteral("Error in Setup: no part handler");
        }
        // SetUp reports through its text, and a failure is recognised by the word "Error" in it.
        // The text used for a missing handler contains the word for that reason.
        if (r.contains(QStringLiteral("Error"))) {
            modPageLayout::SetStatusText(r, this);
            frmSystemHardwareError& w = frmSystemHardwareError::Instance();
            w.LabelError->setText(QStringLiteral(
                "The Device Handler Interface was Not Found. Please check Power and USB connections and try again..."));
            // Set before the modal window opens, because closing it activates this page again.
            // Without the flag, that activation would fetch the setup anew and wipe the error text
            // from the status bar.
            mSkipActivate = true;
            w.Show(vbModal);
            return;
        }
    }
    // Only a batch run uses the switch box. The steps mirror those for the handler, and since a
    // handler failure has already returned, at most one error window is shown for each Continue.
    if (chkBoxPPBatchActive->Value() == vbChecked) {
        QString r;
        {
            WaitCursor wait;
            modPageLayout::SetStatusText(QStringLiteral("Setting up Switch Box..."), this);
            r = mSwitchBox ? mSwitchBox->SetUp() : QStringLiteral("Error in Setup: no switch box");
        }
        if (r.contains(QStringLiteral("Error"))) {
            modPageLayout::SetStatusText(r, this);
            frmSystemHardwareError& w = frmSystemHardwareError::Instance();
            w.LabelError->setText(QStringLiteral(
                "The Switch Box Interface was Not Found. Please check Power and USB connections and try again..."));
            mSkipActivate = true;
            w.Show(vbModal);
            return;
        }
    }
    modPageStack::GoToPage(this, &frmPulseTestRun::Instance());
}
