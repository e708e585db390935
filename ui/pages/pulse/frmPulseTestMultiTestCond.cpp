/*
 * Collects up to eight sub-tests and packs them into one Variant for the run page. Activation
 * reads the setup and, if a data file is available, asks the pulse engine how many sub-tests it
 * holds; InitPage then sets channels, sense mode and rows. After that the click handlers keep the
 * rows consistent, and Continue_Click reads the controls back into the test array. Rows count from
 * 0 in the control arrays but from 1 in the parameter and result arrays. bNewData and bMvFlag, set
 * on activation, decide what the operator may change.
 */
#include "ui/pages/pulse/frmPulseTestMultiTestCond.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPulse.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/Label.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSetupControls.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modSetupPage::Field;

namespace {
// The page that Instance() hands out. A form built directly through the public constructor is not
// recorded here.
frmPulseTestMultiTestCond* gInstance = nullptr;
}

frmPulseTestMultiTestCond& frmPulseTestMultiTestCond::Instance() {
    if (!gInstance) gInstance = new frmPulseTestMultiTestCond();
    return *gInstance;
}
bool frmPulseTestMultiTestCond::Exists() { return gInstance != nullptr; }

frmPulseTestMultiTestCond::frmPulseTestMultiTestCond(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPulseTestMultiTestCond"));
    BuildControls();
}

frmPulseTestMultiTestCond::~frmPulseTestMultiTestCond() {
    // Destroying some other instance leaves the shared pointer alone; destroying the shared one
    // clears it, so the next Instance() builds a new page instead of returning a dead one.
    if (gInstance == this) gInstance = nullptr;
}

void frmPulseTestMultiTestCond::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Pulse Test - Conditions - Multi Die Attach"));
    SonicClickSingleTestBtn = AddBannerButton(Banner, QStringLiteral("SonicClickSingleTestBtn"), QStringLiteral("Single-Test"),
                                              1300);
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);
    FrameTestCriteria = AddFrame(FrameMain, QStringLiteral("FrameTestCriteria"), QStringLiteral("Active Test Selection"), 120,
                                 120, 7000, 5600);
    const char* heads[5] = {"Sub-Test", "Relay", "Driver", "Sense", "Channel"};
    const int headX[5] = {240, 2000, 2000, 4200, 4200};
    const int headY[5] = {300, 200, 440, 200, 440};
    for (int i = 0; i < 5; ++i)
        AddLabel(FrameTestCriteria, QStringLiteral("Label3"), QString::fromLatin1(heads[i]), headX[i], headY[i], 1400, 260);
    for (int i = 0; i < 8; ++i) {
        // Rows are 580 apart and 520 high, which leaves a gap of 60. Row 7 starts at 4860 and ends
        // at 5380, inside the 5600 of the surrounding frame.
        const int top = 800 + i * 580;
        auto* f = FrameTest.Add(i, AddFrame(FrameTestCriteria, QString(), QString(), 120, top, 6700, 520));
        f->setFlat(true);
        LabelTest.Add(i, AddLabel(f, QString(), QString::number(i + 1), 200, 120, 400, 300));
        // The box stands beside its row's frame, not in it: greying a row
        // leaves the box that re-opens it usable.
        auto* c = CheckTest.Add(i, new CheckBox(QString(), QString(), FrameTestCriteria));
        Twips::Move(c, 120 + 800, top + 120, 400, 300);
        // The box and the row frame are siblings that overlap, so the box must lie on top to be
        // seen and clicked.
        c->raise();
        auto* t = TextRelaySel.Add(i, new TextBox(QString(), f));
        Twips::Move(t, 1900, 80, 600, 330);
        t->SetText(QStringLiteral("0"));
        auto* u = UpDownRelaySel.Add(i, new UpDown(QString(), f));
        Twips::Move(u, 2500, 80, 260, 330);
        u->SetMin(0);
        u->SetMax(8);
        u->SetIncrement(1);
        u->SetBuddy(t);
        modNumericEntry::Declare(t, {QStringLiteral("Relay of test ") + QString::number(i + 1), u});
        auto* cb = ComboActiveCh.Add(i, new ComboBox(QString(), vbComboDropdownList, f));
        Twips::Move(cb, 4100, 80, 900, 330);
    }
    // The first sub-test cannot be switched off: its box is checked and locked here, EnableTestRow
    // and CheckTest_Click skip index 0, and Continue_Click counts it as active.
    CheckTest(0)->SetValue(vbChecked);
    CheckTest(0)->setEnabled(false);

    frmSenseMode = AddFrame(FrameMain, QStringLiteral("frmSenseMode"), QStringLiteral("Sense Parameter:"), 7300, 120, 4200,
                            1900);
    // The button index is used directly as the sense mode, so the order must match the
    // kPulseSenseType values. Buttons 0 and 2 carry just a delta sign; the labels beside them hold
    // the rest of the text and pass their clicks on.
    for (int i = 0; i < 3; ++i) {
        auto* o = OptSenseMode.Add(i, new OptionButton(QString(), i == 1 ? QStringLiteral("Impedance (°C/W)") : QString(QChar(0x0394)),
                                                       frmSenseMode));
        Twips::Move(o, 240, 400 + i * 450, i == 1 ? 2600 : 600, 300);
    }
    lblSenseTj = new Label(QStringLiteral("lblSenseTj"), QStringLiteral("Tj (°C)"), frmSenseMode);
    Twips::Move(lblSenseTj, 840, 420, 1400, 300);
    lblSenseVj = new Label(QStringLiteral("lblSenseVj"), QStringLiteral("Vj (mV)"), frmSenseMode);
    Twips::Move(lblSenseVj, 840, 1320, 1400, 300);
    modPageFrame::ContinueCaption(OptSenseMode(0), lblSenseTj);
    modPageFrame::ContinueCaption(OptSenseMode(2), lblSenseVj);
    lblTestMode = AddLabel(FrameMain, QStringLiteral("lblTestMode"), QStringLiteral("Test Mode:"), 7400, 2200, 1400, 300);
    for (int i = 0; i < 2; ++i) {
        auto* o = OptTestMode.Add(i, new OptionButton(QString(), i == 0 ? QStringLiteral("MultiChannel")
                                                                         : QStringLiteral("Single Channel"),
                                                      FrameMain));
        Twips::Move(o, 7600, 2600 + i * 400, 2400, 300);
    }
    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      9500, 2000, 600);

    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPulsePages::kHelpTopic); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [] { modPageStack::GoHome(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [] { modPageStack::GoBack(); });
    connect(SonicClickSingleTestBtn, &SonicClickButton::Click, this,
            [] { modPageStack::ShowPage(&frmPulseTestSingleTestCond::Instance()); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    // The channel lists depend on the sense mode, so they are refilled after the new mode is
    // stored.
    OptSenseMode.On(&OptionButton::Click, [this](int i) {
        mSenseMode = int16_t(i);
        FillChannelCombos();
    });
    OptTestMode.On(&OptionButton::Click, [this](int i) { mTestMode = int16_t(i); });
    connect(lblSenseTj, &Label::Click, this, [this] { OptSenseMode(0)->SetValue(true); });
    connect(lblSenseVj, &Label::Click, this, [this] { OptSenseMode(2)->SetValue(true); });
    CheckTest.On(&CheckBox::Click, [this](int i) { CheckTest_Click(i); });
    for (int i = 0; i < 8; ++i) FormFocus::SetGotFocus(TextRelaySel(i), [t = TextRelaySel(i)] { t->SelectAllText(); });
}

void frmPulseTestMultiTestCond::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {SonicClickSingleTestBtn});
    // Without a test manager the engine pointer stays empty, and Form_Activate then treats the
    // page as having no data file.
    if (G().gTestMgr) mPulseEngine = G().gTestMgr->TestPulse();
}

void frmPulseTestMultiTestCond::Form_Unload(int& Cancel) {
    (void)Cancel;
    mPulseEngine.reset();
}

void frmPulseTestMultiTestCond::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The question is asked when the user closes the window itself; an unload for another reason
    // goes through without it.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmPulseTestMultiTestCond::Form_KeyDown(int& KeyCode, int Shift) {
    (void)Shift;
    QWidget* focus = QApplication::focusWidget();
    // The key goes to the spinner whose relay box has the focus; with the focus elsewhere nothing
    // happens.
    for (int i = 0; i < 8; ++i)
        if (focus == TextRelaySel(i)) modEntryFields::UpDownArrowKey(UpDownRelaySel(i), int16_t(KeyCode));
}

void frmPulseTestMultiTestCond::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    // 113 is F2 (back) and 114 is F3, the same as the Continue button.
    if (KeyCode == 113) modPageStack::GoBack();
    else if (KeyCode == 114) Continue_Click();
}

void frmPulseTestMultiTestCond::Form_Activate() {
    auto& g = G();
    g.gSetupData = modSetupPage::FetchSetup(kTestPulse);
    // Defaults for entry without a data file: one sub-test, rows open. They stand if the
    // availability field cannot be read, there is no engine, or the engine returns no array.
    bMvFlag = false;
    bNewData = true;
    mDataSubTests = 1;
    bool avail = false;
    try {
        avail = VB::CBool(Field(g.gSetupData, kSPDataFileAvail));
    } catch (...) {
    }
    if (avail && mPulseEngine) {
        Variant info;
        mPulseEngine->GetDataFileInfo(info);
        if (info.isArray()) {
            // The count must fit the eight rows: 0 becomes 1 and 12 becomes 8.
            mDataSubTests = std::clamp(modPulsePages::ElemInt(info, kPDFileNumSubTests, 1), 1, 8);
            bMvFlag = modPulsePages::ElemBool(info, kPDFileMvFlag);
            bNewData = false;
        }
    }
    ToggleEnabled(SonicClickSingleTestBtn, bNewData);
    Form* prev = modPageStack::GetPreviousPage();
    // Coming back from the run page keeps the operator's entries; any other previous page, or
    // none, starts the page afresh.
    if (!(prev && prev->objectName() == QLatin1String("frmPulseTestRun"))) InitPage();
}

void frmPulseTestMultiTestCond::InitPage() {
    const auto& g = G();
    int jt = 0;
    try {
        // A value that cannot be read leaves jt at 0, which takes the calibrated-channel branch.
        jt = VB::CInt(Field(g.gSetupData, kSJTCompType));
    } catch (...) {
    }
    bool anyCh = false;
    if (jt == 0) {
        anyCh = modNumFormat::GetCalibratedChannels(Field(g.gSetupData, kSCalibArray), mActiveCh);
    } else {
        // Cleared first because the table may be missing or short: with an upper bound of 4,
        // channels 5 to 8 stay off. Entries above 8 are not read.
        mActiveCh.fill(false);
        const Variant table = frmPulseTestSetup::Exists() ? frmPulseTestSetup::Instance().tabActiveChs() : Variant();
        if (table.isArray() && table.array().dims() == 1)
            for (int i = 1; i <= std::min(8, table.array().UBound()); ++i) {
                mActiveCh[size_t(i)] = modPulsePages::ElemBool(table, i);
                anyCh = anyCh || mActiveCh[size_t(i)];
            }
    }
    mTestMode = 0;
    OptTestMode(0)->SetValue(true);
    // The delta Tj mode needs at least one active channel and data that are not flagged by
    // bMvFlag; otherwise the page starts in delta Vj.
    mSenseMode = (!anyCh || bMvFlag) ? int16_t(kPulseSenseTypeDeltaVj) : int16_t(kPulseSenseTypeDeltaTj);
    // The order matters: the options and lists depend on mSenseMode, and ResetTestRows can select
    // a first entry only in lists that are already filled.
    SetSenseModeOptions();
    FillChannelCombos();
    ResetTestRows();
}

// Opens the sense options that suit mSenseMode and selects the current one. In delta Vj mode that
// is the one choice left, so the operator cannot switch to a mode that lacks channels or does not
// fit the data.
void frmPulseTestMultiTestCond::SetSenseModeOptions() {
    bool avail = false;
    try {
        avail = VB::CBool(Field(G().gSetupData, kSPDataFileAvail));
    } catch (...) {
    }
    if (mSenseMode != kPulseSenseTypeDeltaVj) {
        OptSenseMode(0)->setEnabled(true);
        OptSenseMode(1)->setEnabled(true);
        lblSenseTj->setEnabled(true);
        // Delta Vj is closed when a data file is in use and its bMvFlag is false; with new data it
        // stays open.
        const bool vj = !(avail && !bNewData && !bMvFlag);
        OptSenseMode(2)->setEnabled(vj);
        lblSenseVj->setEnabled(vj);
    } else {
        OptSenseMode(0)->setEnabled(false);
        OptSenseMode(1)->setEnabled(false);
        lblSenseTj->setEnabled(false);
        OptSenseMode(2)->setEnabled(true);
        lblSenseVj->setEnabled(true);
    }
    // The mode is held in a local while the button is set, because the button's Click handler
    // writes mSenseMode too.
    const int16_t mode = mSenseMode;
    OptSenseMode(mode)->SetValue(true);
    mSenseMode = mode;
}

void frmPulseTestMultiTestCond::FillChannelCombos() {
    for (int i = 0; i < 8; ++i) {
        // The delta Vj list does not depend on mActiveCh, so it can be filled even when no channel
        // is active.
        if (mSenseMode == kPulseSenseTypeDeltaVj) modSetupControls::FillChannelNumbers(ComboActiveCh(i));
        else modSetupControls::FillActiveChannelCombo(ComboActiveCh(i), mActiveCh);
    }
}

// Takes the row index from 0; the first row and indexes out of range are ignored. The row's check
// box is switched as well, so a caller that closes a row must re-open the box the operator may
// tick next.
void frmPulseTestMultiTestCond::EnableTestRow(int i, bool b) {
    if (i < 1 || i > 7) return;
    for (QWidget* w : std::initializer_list<QWidget*>{FrameTest(i), CheckTest(i), TextRelaySel(i), UpDownRelaySel(i),
                                                      ComboActiveCh(i)})
        w->setEnabled(b);
}

// Checks the first mDataSubTests rows, closes the rest, and puts relays and channels back to their
// first choice. Rows that come from a data file are shown checked but locked.
void frmPulseTestMultiTestCond::ResetTestRows() {
    const bool wasBusy = bCheckBusy;
    // Keeps CheckTest_Click from reacting to the values set here. The old flag is restored at the
    // end, so a caller that had already set it keeps it.
    bCheckBusy = true;
    for (int i = 1; i <= 8; ++i) {
        if (i > mDataSubTests) {
            CheckTest(i - 1)->SetValue(vbUnchecked);
            EnableTestRow(i - 1, false);
        } else if (i > 1) {
            CheckTest(i - 1)->SetValue(vbChecked);
            EnableTestRow(i - 1, bNewData);
        }
        // The spinner and its box are reset together: the relay sent is the
        // one shown.
        UpDownRelaySel(i - 1)->SetValue(0);
        TextRelaySel(i - 1)->SetText(QStringLiteral("0"));
        if (ComboActiveCh(i - 1)->ListCount() > 0) ComboActiveCh(i - 1)->SetListIndex(0);
    }
    // Opens the next box so that a sub-test can be added: with new data and one sub-test this is
    // index 1, the second test. With eight there is no next box.
    if (mDataSubTests < 8) CheckTest(mDataSubTests)->setEnabled(bNewData);
    bCheckBusy = wasBusy;
}

// Keeps the active sub-tests in one unbroken run from the first. Checking a box opens its row and
// the next box; clicks caused by the code's own changes are stopped by bCheckBusy.
void frmPulseTestMultiTestCond::CheckTest_Click(int i) {
    if (bCheckBusy || i < 1) return;
    bCheckBusy = true;
    if (CheckTest(i)->Value() == vbChecked) {
        EnableTestRow(i, true);
        if (i < 7) CheckTest(i + 1)->setEnabled(true);
    } else {
        // Clearing a box also clears the rows after it: with five tests active, clearing index 2
        // leaves the first two.
        for (int j = i; j <= 7; ++j) {
            EnableTestRow(j, false);
            UpDownRelaySel(j)->SetValue(UpDownRelaySel(j)->Min());
            TextRelaySel(j)->SetText(QString::number(UpDownRelaySel(j)->Value()));
            if (ComboActiveCh(j)->ListCount() > 0) ComboActiveCh(j)->SetListIndex(0);
            CheckTest(j)->SetValue(vbUnchecked);
        }
        // EnableTestRow has just disabled this box along with its row; without this line the
        // operator could not add the test again.
        CheckTest(i)->setEnabled(true);
    }
    bCheckBusy = false;
}

void frmPulseTestMultiTestCond::Continue_Click() {
    // One row per sub-test, with the columns active, relay, channel and useDACrit. Unchecked rows
    // are written too, so a reader must look at column 1.
    VBArray t(VarType::Variant, 1, 8, 1, 4);
    for (int i = 1; i <= 8; ++i) {
        PulseTestParams& p = mTestParams[size_t(i)];
        p.active = i == 1 || CheckTest(i - 1)->Value() == vbChecked;
        // The box shows the relay: a typed number counts as the spinner would.
        UpDownRelaySel(i - 1)->SetValue(int(VB::Val(TextRelaySel(i - 1)->Text())));
        p.relay = int16_t(UpDownRelaySel(i - 1)->Value());
        // Val reads the number at the start of the text; an empty list selection gives channel 0.
        p.Ch = int16_t(VB::Val(ComboActiveCh(i - 1)->Text()));
        p.useDACrit = false;
        t.set(i, 1, Variant(p.active));
        t.set(i, 2, Variant(p.relay));
        t.set(i, 3, Variant(p.Ch));
        t.set(i, 4, Variant(p.useDACrit));
    }
    // The buttons have the last word over the values stored by the click handlers; if none is on,
    // the stored mode stands.
    for (int i = 0; i < 3; ++i)
        if (OptSenseMode(i)->Value()) mSenseMode = int16_t(i);
    for (int i = 0; i < 2; ++i)
        if (OptTestMode(i)->Value()) mTestMode = int16_t(i);
    VBArray info = VBArray::Variants(1, kPPTestInfoFields);
    info.set(kPPTestInfoData, Variant(t));
    info.set(kPPTestInfoSenseMode, Variant(mSenseMode));
    // Two different modes: this field takes the operator's choice, 0 for MultiChannel or 1 for
    // Single Channel, while the test-mode field below takes a constant that marks the multi-test
    // kind.
    info.set(kPPTestInfoChanMode, Variant(mTestMode));
    info.set(kPPTestInfoTestMode, Variant(int32_t(kPPTestTypeMulti)));
    // Stored before the page change, so testInfo() already returns the new conditions while the
    // run page opens.
    mTestInfo = Variant(info);
    modPageStack::GoToPage(this, &frmPulseTestRun::Instance());
}
