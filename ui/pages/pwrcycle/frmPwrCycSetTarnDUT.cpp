/*
 * Lets the operator pick one device of the cycler, connects it and shows which one is in force.
 * The choice lives in the global gTarnDut, where 0 means none, so it outlasts the page, and
 * ShowSelection redraws both texts from it. Form_Load fetches the cycler object into mPwrCyc, and
 * activation, Set and Reset drive the hardware through it when it is there. Set and Reset update
 * the global before they redraw, as the display would otherwise show the old device.
 */
#include "ui/pages/pwrcycle/frmPwrCycSetTarnDUT.h"

#include "common/VBFormat.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QGroupBox>
#include <QLabel>

using modGlobals::G;

namespace {
frmPwrCycSetTarnDUT* gInstance = nullptr;
}

// Creates the page on first use, so a caller that must not bring it into being asks Exists()
// first.
frmPwrCycSetTarnDUT& frmPwrCycSetTarnDUT::Instance() {
    if (!gInstance) gInstance = new frmPwrCycSetTarnDUT();
    return *gInstance;
}
bool frmPwrCycSetTarnDUT::Exists() { return gInstance != nullptr; }

frmPwrCycSetTarnDUT::frmPwrCycSetTarnDUT(QWidget* parent) : Form(parent) {
    using namespace modPageFrame;
    setObjectName(QStringLiteral("frmPwrCycSetTarnDUT"));
    Banner = BuildPage(this, QStringLiteral("Setting Single DUT on Tarn Power Cycler"));
    Label2 = Banner.LabelBanner;
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 1200, 8000, 5200);
    FrameMain->setFlat(true);
    LabelErrMsg = AddLabel(FrameMain, QStringLiteral("LabelErrMsg"),
                           QStringLiteral("This utility will set a selected device connected to the Tarn Power Cycler for "
                                          "individual testing.  This selection will apply to all tests performed until this "
                                          "device is Reset or Quorvane is closed."),
                           240, 240, 7500, 1200);
    LabelErrMsg->setWordWrap(true);
    LabNTarn = AddLabel(FrameMain, QStringLiteral("LabNTarn"), QStringLiteral("Desired Tarn DUT Number"), 240, 1800, 3000, 340);
    SelectedTarnDUT = new TextBox(QStringLiteral("SelectedTarnDUT"), FrameMain);
    Twips::Move(SelectedTarnDUT, 3400, 1760, 900, 380);
    SelectedTarnDUT->setAlignment(Qt::AlignCenter);
    SelectedTarnDUT->SetLocked(true);
    UpDownTarn = new UpDown(QStringLiteral("UpDownTarn"), FrameMain);
    Twips::Move(UpDownTarn, 4300, 1760, 260, 380);
    // The value 0 stands for no device and is shown as "-", while 1 to 32 are device numbers.
    UpDownTarn->SetMin(0);
    UpDownTarn->SetMax(32);
    UpDownTarn->SetIncrement(1);
    UpDownTarn->SetBuddy(SelectedTarnDUT);
    UpDownTarn->SetValue(1);
    SonicClickSetBtn = AddButton(FrameMain, QStringLiteral("SonicClickSetBtn"), QStringLiteral("Set"), 4900, 1700, 1300, 560);
    SonicClickResetBtn = AddButton(FrameMain, QStringLiteral("SonicClickResetBtn"), QStringLiteral("Reset"), 6400, 1700, 1300, 560);
    lblSelectedDut = AddLabel(FrameMain, QStringLiteral("lblSelectedDut"), QString(), 240, 2800, 7500, 400);
    QFont f = lblSelectedDut->font();
    f.setBold(true);
    f.setPointSize(12);
    lblSelectedDut->setFont(f);

    // The buddy box would show a plain 0, so this puts "-" in its place. Other values are left as
    // the up-down shows them.
    connect(UpDownTarn, &UpDown::Change, this, [this] {
        if (UpDownTarn->Value() == 0) SelectedTarnDUT->SetText(QStringLiteral("-"));
    });
    connect(SonicClickSetBtn, &SonicClickButton::Click, this, [this] { Set_Click(); });
    connect(SonicClickResetBtn, &SonicClickButton::Click, this, [this] { Reset_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPwrCycPages::kHelpTopic); });
}

frmPwrCycSetTarnDUT::~frmPwrCycSetTarnDUT() {
    // The constructor is public, so a page made outside Instance() can be destroyed without
    // clearing the shared pointer.
    if (gInstance == this) gInstance = nullptr;
}

void frmPwrCycSetTarnDUT::Form_Load() {
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    // Without a test manager mPwrCyc stays empty, which is why each later use checks it first.
    if (!mPwrCyc && G().gTestMgr) mPwrCyc = G().gTestMgr->TestPwrCyc();
}

void frmPwrCycSetTarnDUT::Form_Unload(int& Cancel) {
    (void)Cancel;
    // Gives up this page's share of the cycler object; the next Form_Load fetches it again.
    mPwrCyc.reset();
}

void frmPwrCycSetTarnDUT::Form_Activate() {
    // An activation that arrives while this one is still running returns here, so the reset calls
    // below are not nested.
    if (mbActivating) return;
    mbActivating = true;
    UpDownTarn->SetValue(G().gTarnDut);
    ShowSelection();
    if (mPwrCyc) {
        mPwrCyc->ResetTarnShorts();
        // With no device chosen the hardware is brought into the same state as the global.
        if (G().gTarnDut == 0) mPwrCyc->ResetDUTs();
    }
    mbActivating = false;
}

void frmPwrCycSetTarnDUT::ShowSelection() {
    const short dut = G().gTarnDut;
    if (dut == 0) {
        lblSelectedDut->setText(QStringLiteral("No Device is Currently Set"));
        SelectedTarnDUT->SetText(QStringLiteral("-"));
    } else {
        const QString n = VB::Format(Variant(int16_t(dut)), QStringLiteral("#"));
        lblSelectedDut->setText(QStringLiteral("Currently Selected Device:  #") + n);
        SelectedTarnDUT->SetText(n);
    }
}

void frmPwrCycSetTarnDUT::Set_Click() {
    const int v = UpDownTarn->Value();
    // A value of 0 changes neither hardware nor global, and the page goes back to showing the
    // device still in force.
    if (v > 0 && mPwrCyc) {
        // The earlier device is released before the new one is set: going from 3 to 7 resets
        // first, then sets 7.
        if (G().gTarnDut > 0) mPwrCyc->ResetDUTs();
        G().gTarnDut = short(v);
        int16_t dut = int16_t(v);
        mPwrCyc->SetDUT(dut);
    }
    ShowSelection();
}

void frmPwrCycSetTarnDUT::Reset_Click() {
    if (mPwrCyc) mPwrCyc->ResetDUTs();
    // The selection is cleared even without a cycler object, so later tests see no chosen device.
    G().gTarnDut = 0;
    UpDownTarn->SetValue(0);
    ShowSelection();
}

void frmPwrCycSetTarnDUT::Home_Click() {
    modPageStack::GoHome();
    // Clears the guard on leaving, so the next entry is not taken for a nested activation and
    // skipped.
    mbActivating = false;
}

void frmPwrCycSetTarnDUT::Back_Click() {
    modPageStack::GoBack();
    mbActivating = false;
}
