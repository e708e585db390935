/*
 * Lets the operator view and edit the test server's system parameters as one array of numbered
 * items. Each activation fetches the array into mSysParams and spreads it over the controls; the
 * booster handlers write their choices back into that copy. Save builds a new array from the copy
 * and the controls, sends it, and leaves the page only if the server raised neither an exception
 * nor a message. The accessory type is the exception: it goes to the server as soon as the booster
 * handling runs. The server object and its event sink live from Form_Load to Form_Unload.
 */
#include "ui/shell/frmSystemOptions.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/shell/frmSystemDefaults.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modDialogParts::AddButton;
using modDialogParts::AddLabel;
using modGlobals::G;

namespace {

constexpr const char* kTitle = "Quorvane";
constexpr short kHelpTopic = 10;
// Equilibrium limits in the order of the tight, medium and loose entries of
// ComboDynamicEquilibrium; the list index picks the value, so the two must change together.
const double kDynamic[3] = {0.002, 0.005, 0.01};
// Sense currents in mA, in the order of the entries of ComboAdjSenseCurrent. Loading searches this
// table for the index and Save reads the value back by index, so index 2 has to stay the 10 mA
// entry used as the fallback.
const double kAdjSense[7] = {0.1, 0.5, 10, 20, 30, 40, 50};

// Position and size are in twips. The frame is a child of the given parent, which deletes it, so
// callers need not keep the pointer.
QGroupBox* Frame(QWidget* parent, const QString& name, const QString& caption, int l, int t, int w, int h) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(name);
    Twips::Move(f, l, t, w, h);
    return f;
}

// A value that cannot be converted counts as 0, so one odd item cannot stop the page from filling
// its other controls.
double Num(const Variant& v) {
    try {
        return VB::CDbl(v);
    } catch (...) {
        return 0;
    }
}

// The number a text begins with (0 for "-" or nothing).
double TextNumber(const QString& text) { return modIniFiles::LeadingNumber(text); }

// Rounds halves to the even neighbour: 2.5 gives "2" and 3.5 gives "4".
QString Whole(double v) { return QString::number(qlonglong(VB::RoundHalfEven(v))); }

} // namespace

// Made on first use and never deleted, so the reference stays valid until the program ends.
// Unloading the page drops its server connection but not the object.
frmSystemOptions& frmSystemOptions::Instance() {
    static frmSystemOptions* page = new frmSystemOptions();
    return *page;
}

// Only the controls are made here; the server is first touched in Form_Load.
frmSystemOptions::frmSystemOptions(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemOptions"));
    BuildControls();
}

// Covers a page destroyed without Form_Unload, which otherwise has already set mCookie to 0. The
// sink's callback holds a bare pointer to this page, so it must be dropped before the page goes.
// Errors are swallowed because an exception leaving a destructor ends the program.
frmSystemOptions::~frmSystemOptions() {
    try {
        if (mSystem && mCookie) mSystem->Unadvise(mCookie);
    } catch (...) {
    }
}

// Lays the page out for 15360 by 11520 twips, which is 1024 by 768 pixels at 15 twips to the
// pixel; Form_Load then fits it to the real screen. The handlers are connected last, so the
// starting values set on the way run none of them.
void frmSystemOptions::BuildControls() {
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    Twips::Move(this, 0, 0, 15360, 11520);

    ShapeBannerBar = new QWidget(this);
    // The style sheet below selects by this name. Renaming one without the other loses the colour,
    // and selecting by name keeps the colour off the buttons and label inside the bar.
    ShapeBannerBar->setObjectName(QStringLiteral("ShapeBannerBar"));
    ShapeBannerBar->setAutoFillBackground(true);
    ShapeBannerBar->setStyleSheet(QStringLiteral("#ShapeBannerBar { background-color: #0a1f40; }"));
    Twips::Move(ShapeBannerBar, 0, 0, 15360, 615);
    QLabel* title = AddLabel(ShapeBannerBar, "LabelSystemOptions", QStringLiteral("System Options"), 240, 60, 4200, 495, true);
    title->setStyleSheet(QStringLiteral("color: #ffffff;"));
    AddLabel(this, "Label2", QStringLiteral("System Options"), 240, 700, 4200, 360, true);
    // The banner buttons all start at left 0; RightAlignButtons in Form_Load gives them their real
    // places once the page width is known.
    SonicClickHomeBtn = AddButton(ShapeBannerBar, "SonicClickHomeBtn", QStringLiteral("Home"), 0, 60, 1200, 495);
    SonicClickHelpBtn = AddButton(ShapeBannerBar, "SonicClickHelpBtn", QStringLiteral("?"), 0, 60, 495, 495);
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    SonicClickBackArrowBtn = AddButton(ShapeBannerBar, "SonicClickBackArrowBtn", QStringLiteral("<"), 0, 60, 800, 495);
    SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));

    FrameMain = Frame(this, QStringLiteral("FrameMain"), QString(), 1000, 1100, 12200, 9000);

    FrameCalibrationStatus = Frame(FrameMain, QStringLiteral("FrameCalibrationStatus"),
                                   QStringLiteral("Instrument Calibration Status"), 240, 240, 5600, 1300);
    AddLabel(FrameCalibrationStatus, "LabelCalibDate", QStringLiteral("Calibration Date"), 120, 360, 2000, 300);
    AddLabel(FrameCalibrationStatus, "LabelSerialNumber", QStringLiteral("Model / Serial No."), 120, 800, 2000, 300);
    FrameBoosterCalibrationStatus = Frame(FrameMain, QStringLiteral("FrameBoosterCalibrationStatus"),
                                          QStringLiteral("Booster Calibration Status"), 6200, 240, 5600, 1300);
    AddLabel(FrameBoosterCalibrationStatus, "Label8", QStringLiteral("Calibration Date"), 120, 360, 2000, 300);
    AddLabel(FrameBoosterCalibrationStatus, "Label9", QStringLiteral("Booster Serial No."), 120, 800, 2000, 300);
    // Boxes 0 and 1 sit in the instrument frame, 2 and 3 in the booster frame. Within a frame the
    // even index is the upper row (320) and the odd one the lower (760). They are locked, being
    // for display only.
    for (int i = 0; i < 4; ++i) {
        QWidget* parent = i < 2 ? FrameCalibrationStatus : FrameBoosterCalibrationStatus;
        auto* t = TextBoxSysParam.Add(i, new TextBox(QString(), parent));
        t->SetLocked(true);
        Twips::Move(t, 2200, i % 2 == 0 ? 320 : 760, 3200, 330);
    }

    QGroupBox* opts = Frame(FrameMain, QStringLiteral("frmSystemOpts"), QStringLiteral("System Configuration"), 240,
                            1700, 5600, 6200);
    AddLabel(opts, "Label12", QStringLiteral("Tj Extrapolation"), 120, 360, 2000, 300);
    QGroupBox* frame2 = Frame(opts, QStringLiteral("Frame2"), QString(), 2200, 240, 3200, 480);
    MDextrapolation.Add(0, new OptionButton(QString(), QStringLiteral("Adaptive/Normal"), frame2));
    MDextrapolation.Add(1, new OptionButton(QString(), QStringLiteral("Sqrt time"), frame2));
    Twips::Move(MDextrapolation(0), 60, 100, 1700, 300);
    Twips::Move(MDextrapolation(1), 1800, 100, 1300, 300);
    QLabel* bw = AddLabel(opts, QString(), QStringLiteral("Tj B/W Limit"), 120, 900, 2000, 300);
    // This caption and the "Adj. Sense Current" one further down share one control array, as
    // members 1 and 0; hence neither gets an object name of its own.
    ControlArrays::SetMember(bw, QStringLiteral("LabelAdjSenseCurrent"), 1);
    ComboTjFilterMax = new ComboBox(QStringLiteral("ComboTjFilterMax"), vbComboDropdownList, opts);
    // The order matters: the server's item is the list index plus 1, so Lo is 1, Mid is 2 and Hi
    // is 3.
    for (const char* s : {"Lo", "Mid", "Hi"}) ComboTjFilterMax->AddItem(QString::fromLatin1(s));
    Twips::Move(ComboTjFilterMax, 2200, 860, 1200, 330);
    Label6 = AddLabel(opts, "Label6", QStringLiteral("Auto Measurement Delay"), 120, 1400, 2000, 300);
    chkBoxAutoAdjMeasureDelay = new CheckBox(QStringLiteral("chkBoxAutoAdjMeasureDelay"), QString(), opts);
    Twips::Move(chkBoxAutoAdjMeasureDelay, 2200, 1380, 400, 300);
    QLabel* adj = AddLabel(opts, QString(), QStringLiteral("Adj. Sense Current"), 120, 1900, 2000, 300);
    ControlArrays::SetMember(adj, QStringLiteral("LabelAdjSenseCurrent"), 0);
    ComboAdjSenseCurrent = new ComboBox(QStringLiteral("ComboAdjSenseCurrent"), vbComboDropdownList, opts);
    // The entries have to keep the order and number of kAdjSense, since only the index links a
    // caption to its current.
    for (const char* s : {".1", ".5", "10", "20", "30", "40", "50"}) ComboAdjSenseCurrent->AddItem(QString::fromLatin1(s));
    Twips::Move(ComboAdjSenseCurrent, 2200, 1860, 1200, 330);
    AddLabel(opts, "Label3", QStringLiteral("mA"), 3500, 1900, 600, 300);
    AddLabel(opts, "LabelSystemPassword", QStringLiteral("System Password"), 120, 2400, 2000, 300);
    TextSystemPasswordFld = new TextBox(QStringLiteral("TextSystemPasswordFld"), opts);
    TextSystemPasswordFld->setEchoMode(QLineEdit::Password);
    TextSystemPasswordFld->setMaxLength(8);
    Twips::Move(TextSystemPasswordFld, 2200, 2360, 1800, 330);
    AddLabel(opts, "LabelSystemOpsMode", QStringLiteral("System Mode"), 120, 2900, 2000, 300);
    QGroupBox* opMode = Frame(opts, QStringLiteral("FrameOpMode"), QString(), 2200, 2780, 3200, 480);
    // The button index is not the server's value: Normal is 0, Operator is -1 and Demo is 1.
    // ShowSystemParams and CollectSystemParams both hold this mapping.
    const char* modes[3] = {"Normal", "Operator", "Demo"};
    for (int i = 0; i < 3; ++i) {
        OptionSystemMode.Add(i, new OptionButton(QString(), QString::fromLatin1(modes[i]), opMode));
        Twips::Move(OptionSystemMode(i), 60 + i * 1050, 100, 1000, 300);
    }
    AddLabel(opts, "LabelMaxTjTemp", QStringLiteral("Max. Tj Limit"), 120, 3500, 2000, 300);
    LabelMaxJunctionTempFld = AddLabel(opts, "LabelMaxJunctionTempFld", QString(), 2200, 3500, 800, 300);
    UpDownMaxJunctionTemp = new UpDown(QStringLiteral("UpDownMaxJunctionTemp"), opts);
    // These bounds also limit what can be saved, as Save takes the limit from the label that
    // mirrors this spin.
    UpDownMaxJunctionTemp->SetMin(100);
    UpDownMaxJunctionTemp->SetMax(300);
    UpDownMaxJunctionTemp->SetIncrement(5);
    Twips::Move(UpDownMaxJunctionTemp, 3050, 3440, 255, 400);
    AddLabel(opts, "Label4", QStringLiteral("\u00B0C"), 3400, 3500, 600, 300);
    AddLabel(opts, "LabelMaxSystemCurrent", QStringLiteral("Max. Heating Current"), 120, 4100, 2000, 300);
    LabelMaxCurrent = AddLabel(opts, "LabelMaxCurrent", QString(), 2200, 4100, 800, 300);
    AddLabel(opts, "Label11", QStringLiteral("Amps"), 3100, 4100, 800, 300);
    AddLabel(opts, "LabelMaxHeatingVoltage", QStringLiteral("Max. Heating Voltage"), 120, 4600, 2000, 300);
    LabelMaxVoltage = AddLabel(opts, "LabelMaxVoltage", QString(), 2200, 4600, 800, 300);
    AddLabel(opts, "Label5", QStringLiteral("Volts"), 3100, 4600, 800, 300);
    QLabel* sense = AddLabel(opts, QString(), QStringLiteral("Sense Currents"), 120, 5100, 2000, 300);
    ControlArrays::SetMember(sense, QStringLiteral("LabelSenseCurrents"), 0);
    LabelSenseCurrentsFld = AddLabel(opts, "LabelSenseCurrentsFld", QString(), 2200, 5100, 1500, 300);
    AddLabel(opts, "Label7", QStringLiteral("mA"), 3800, 5100, 600, 300);

    QGroupBox* booster = Frame(FrameMain, QStringLiteral("frmBoosterOpts"), QStringLiteral("Power Booster"), 6200,
                               1700, 5600, 2000);
    BoosterOption.Add(0, new OptionButton(QString(), QStringLiteral("None"), booster));
    BoosterOption.Add(1, new OptionButton(QString(), QStringLiteral("Pwr Booster"), booster));
    Twips::Move(BoosterOption(0), 120, 360, 1200, 300);
    Twips::Move(BoosterOption(1), 120, 800, 1500, 300);
    LabelBoosterCurrent = AddLabel(booster, "LabelBoosterCurrent", QStringLiteral("Current"), 1900, 360, 900, 300);
    txtBoxBoosterI = new TextBox(QStringLiteral("txtBoxBoosterI"), booster);
    txtBoxBoosterI->SetLocked(true);
    Twips::Move(txtBoxBoosterI, 2900, 320, 900, 330);
    UpDownBoosterI = new UpDown(QStringLiteral("UpDownBoosterI"), booster);
    UpDownBoosterI->SetMin(100);
    UpDownBoosterI->SetMax(1000);
    // With a step of 0 the spin does not move by itself. The UpClick and DownClick handlers do the
    // stepping, because the booster sizes are not evenly spaced.
    UpDownBoosterI->SetIncrement(0);
    UpDownBoosterI->SetValue(100);
    Twips::Move(UpDownBoosterI, 3820, 280, 255, 400);
    lblAmp = AddLabel(booster, "lblAmp", QStringLiteral("A"), 4150, 360, 300, 300);
    lbl3TermDevTestV = AddLabel(booster, "lbl3TermDevTestV", QStringLiteral("Voltage"), 1900, 900, 900, 300);
    txtBoxPwrBoosterV = new TextBox(QStringLiteral("txtBoxPwrBoosterV"), booster);
    txtBoxPwrBoosterV->SetLocked(true);
    Twips::Move(txtBoxPwrBoosterV, 2900, 860, 900, 330);
    UpDownPwrBoosterV = new UpDown(QStringLiteral("UpDownPwrBoosterV"), booster);
    // No upper bound is given here, since it depends on the booster; UpdateBoosterVoltage sets it
    // from the booster's parameters.
    UpDownPwrBoosterV->SetMin(1);
    UpDownPwrBoosterV->SetBuddy(txtBoxPwrBoosterV);
    Twips::Move(UpDownPwrBoosterV, 3820, 820, 255, 400);
    lblPwrBoosterVUnits = AddLabel(booster, "lblPwrBoosterVUnits", QStringLiteral("V"), 4150, 900, 300, 300);

    QGroupBox* equil = Frame(FrameMain, QStringLiteral("frmEquilCritOpts"),
                             QStringLiteral("Thermal Resistance Equil. Criteria"), 6200, 3900, 5600, 1600);
    OptionEquilibriumCriterion.Add(0, new OptionButton(QString(), QStringLiteral("Dynamic"), equil));
    OptionEquilibriumCriterion.Add(1, new OptionButton(QString(), QStringLiteral("Fixed Dur."), equil));
    Twips::Move(OptionEquilibriumCriterion(0), 120, 360, 1400, 300);
    Twips::Move(OptionEquilibriumCriterion(1), 120, 900, 1400, 300);
    ComboDynamicEquilibrium = new ComboBox(QStringLiteral("ComboDynamicEquilibrium"), vbComboDropdownList, equil);
    for (const char* s : {"tight", "medium", "loose"}) ComboDynamicEquilibrium->AddItem(QString::fromLatin1(s));
    Twips::Move(ComboDynamicEquilibrium, 1600, 320, 1400, 330);
    AddLabel(equil, "Label1", QStringLiteral("(recommended)"), 3100, 360, 1500, 300);
    TextFixedEquilibrium = new TextBox(QStringLiteral("TextFixedEquilibrium"), equil);
    Twips::Move(TextFixedEquilibrium, 1600, 860, 900, 330);
    UpDownFixedEquil = new UpDown(QStringLiteral("UpDownFixedEquil"), equil);
    UpDownFixedEquil->SetMin(1);
    UpDownFixedEquil->SetMax(2000);
    UpDownFixedEquil->SetIncrement(1);
    UpDownFixedEquil->SetBuddy(TextFixedEquilibrium);
    Twips::Move(UpDownFixedEquil, 2520, 820, 255, 400);
    AddLabel(equil, "Label10", QStringLiteral("(15 sec intervals)"), 3100, 900, 1800, 300);

    QGroupBox* frame1 = Frame(FrameMain, QStringLiteral("Frame1"), QStringLiteral("Operational Settings"), 6200, 5700,
                              5600, 1000);
    SonicClickSetDefaults = AddButton(frame1, "SonicClickSetDefaults", QStringLiteral("Set Defaults"), 120, 360, 2000, 480);
    SonicClickSaveBtn = AddButton(FrameMain, "SonicClickSaveBtn", QStringLiteral("Save"), 6200, 7300, 1600, 600);
    SonicClickCancelBtn = AddButton(FrameMain, "SonicClickCancelBtn", QStringLiteral("Cancel"), 8000, 7300, 1600, 600);
    SonicClickDefaultBtn = AddButton(FrameMain, "SonicClickDefaultBtn", QStringLiteral("Default"), 9800, 7300, 1600, 600);

    Status = new StatusBar(this, 0);
    // Panels are numbered from 1 in the order added, so Panels(1) is the text panel that Save
    // writes to and that Form_Load makes the widest.
    Status->AddPanel(sbrText);
    Status->AddPanel(sbrDate);
    Status->AddPanel(sbrTime);
    Status->ShowIdle();
    Twips::Move(Status, 0, 11520 - 375, 15360, 375);

    // Handlers.
    OptionEquilibriumCriterion.On(&OptionButton::Click, [this](int i) { OptionEquilibriumCriterion_Click(i); });
    MDextrapolation.On(&OptionButton::Click, [this](int i) { MDextrapolation_Click(i); });
    BoosterOption.On(&OptionButton::Click, [this](int i) { BoosterOption_Click(i); });
    // The box shows its spin's value: a number typed is read back into the
    // spin (within its range) as the box is left, anything else refused.
    modNumericEntry::Declare(TextFixedEquilibrium, {QStringLiteral("Fixed number of data points"), UpDownFixedEquil});
    connect(ComboAdjSenseCurrent, &ComboBox::Click, this, [this] { ComboAdjSenseCurrent_Click(); });
    connect(TextSystemPasswordFld, &TextBox::Change, this, [this] { TextSystemPasswordFld_Change(); });
    connect(UpDownMaxJunctionTemp, &UpDown::Change, this,
            [this] { LabelMaxJunctionTempFld->setText(QString::number(UpDownMaxJunctionTemp->Value())); });
    // The clicks are handled rather than Change, so values set by code do not go through the
    // stepping.
    connect(UpDownBoosterI, &UpDown::UpClick, this, [this] { UpDownBoosterI_UpClick(); });
    connect(UpDownBoosterI, &UpDown::DownClick, this, [this] { UpDownBoosterI_DownClick(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { SonicClickSaveBtn_Click(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { SonicClickCancelBtn_Click(); });
    connect(SonicClickDefaultBtn, &SonicClickButton::Click, this, [this] { ResetToDefaults(); });
    connect(SonicClickSetDefaults, &SonicClickButton::Click, this, [this] { SonicClickSetDefaults_Click(); });
    // Home and Back leave without saving and without unloading the page. Unsaved edits are then
    // replaced by the server's values at the next Form_Activate.
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [] { modPageStack::GoHome(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [] { modPageStack::GoBack(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(kHelpTopic); });
}

// Reads the page's own copy of the parameters. Before the first fetch, or for an index the
// server's array does not have, the result is an empty Variant, which Num shows as 0.
Variant frmSystemOptions::Item(int index) const {
    if (!mSysParams.isArray()) return Variant();
    const VBArray& a = mSysParams.array();
    if (index < a.LBound() || index > a.UBound()) return Variant();
    return a.get(index);
}

// Changes only the page's copy; the server sees the value when Save sends the whole set. An index
// outside the array is dropped silently, so the copy never grows.
void frmSystemOptions::SetItem(int index, const Variant& value) {
    if (!mSysParams.isArray()) return;
    VBArray& a = mSysParams.array();
    if (index < a.LBound() || index > a.UBound()) return;
    a.set(index, value);
}

// Takes the server object and registers for its messages before the page is filled by
// Form_Activate. Without a test manager mSystem stays null, and the page then opens with its
// controls unfilled and Save sends nothing.
void frmSystemOptions::Form_Load() {
    modGlobals::QuorvaneState& g = G();
    if (g.gTestMgr) {
        mSystem = g.gTestMgr->System();
        mSink = std::make_shared<clsSystem_Events>();
        mSink->onEmberlineErrMsg = [this](QString& msg) { mSystem_EmberlineErrMsg(msg); };
        // The cookie identifies this registration and is needed to end it; 0 means there is none.
        mCookie = mSystem->Advise(mSink.get(), mSink);
    }
    modPageLayout::FitPageToScreen(this);
    modPageStack::SetPageCaption(this);
    // The status bar is placed again because the page height may have changed in FitPageToScreen;
    // it keeps its 375 twips at the bottom edge.
    Twips::Move(Status, 0, Twips::Height(this) - 375, Twips::Width(this), 375);
    Twips::SetLeft(FrameMain, (Twips::Width(this) - Twips::Width(FrameMain)) / 2);
    const int w = Twips::Width(this);
    // The shares 0.70, 0.15 and 0.15 add up to the full page width.
    Status->Panels(1)->SetWidth(int(w * 0.70));
    Status->Panels(2)->SetWidth(int(w * 0.15));
    Status->Panels(3)->SetWidth(int(w * 0.15));
    modPageLayout::RightAlignButtons(ShapeBannerBar, {nullptr, SonicClickHelpBtn, SonicClickHomeBtn, SonicClickBackArrowBtn});
}

// Ends the registration first and only then releases the sink and the server object. The cookie is
// cleared even if Unadvise failed, so the destructor does not try again.
void frmSystemOptions::Form_Unload(int& Cancel) {
    (void)Cancel;
    try {
        if (mSystem && mCookie) mSystem->Unadvise(mCookie);
    } catch (...) {
        // A server that is gone has no sink left to drop.
    }
    mCookie = 0;
    mSink.reset();
    mSystem.reset();
}

// The message is kept as well as shown: SonicClickSaveBtn_Click empties the list before sending
// and takes any entry afterwards as a refusal.
void frmSystemOptions::mSystem_EmberlineErrMsg(const QString& msg) {
    mServerMessages << msg;
    Desktop::MsgBox(msg, Desktop::vbExclamation, QStringLiteral("Quorvane Test Server Message"));
}

// Fills the controls afresh at each activation, which replaces unsaved edits. mLoading keeps the
// jumper warning of ComboAdjSenseCurrent_Click quiet meanwhile; the questions and messages of the
// booster handling do not look at it and can still appear. The catch ensures the flag is cleared
// after a failure too.
void frmSystemOptions::Form_Activate() {
    mLoading = true;
    try {
        ShowSystemParams();
    } catch (...) {
        // A server that cannot be asked leaves the controls as they are.
    }
    mLoading = false;
}

// Copies the server's values into the controls. Several steps depend on their order: the model
// flag is needed by the booster handling, and the delay box is set before the extrapolation option
// that may untick it.
void frmSystemOptions::ShowSystemParams() {
    modGlobals::QuorvaneState& g = G();
    if (!mSystem) return;
    mSysParams = mSystem->SysParams();
    g.gModelIsB = g.gModelName.contains(QLatin1Char('B'));
    modGlobals::RefreshSysInfo();
    TextBoxSysParam(0)->SetText(VB::CStr(g.gCalDate));
    TextBoxSysParam(1)->SetText(g.gModelName + QStringLiteral(": ") + QString::number(g.gSerialNum));
    // Taken from the program-wide parameters, not the page's copy. The booster calibration frame
    // appears only when this current is above 0 and the model is not a B.
    double boosterCurr = 0;
    if (g.gSysParams.isArray()) boosterCurr = Num(g.gSysParams.array().get(kSP_BoosterCurr));
    if (!g.gModelIsB && boosterCurr > 0) {
        TextBoxSysParam(2)->SetText(g.gBoosterCalDate);
        TextBoxSysParam(3)->SetText(g.gBoosterSerial);
        FrameBoosterCalibrationStatus->show();
    } else {
        FrameBoosterCalibrationStatus->hide();
    }
    // A limit outside the control's range shows at the range's end.
    UpDownMaxJunctionTemp->SetValue(int(VB::RoundHalfEven(Num(Item(kSP_JcnTempLimit)))));
    // Set directly as well, so the label is right even if the spin already had this value and
    // raised no Change. Save reads the label, not the spin.
    LabelMaxJunctionTempFld->setText(QString::number(UpDownMaxJunctionTemp->Value()));
    TextSystemPasswordFld->SetText(VB::CStr(Item(kSP_SystemPassword)));
    LabelMaxVoltage->setText(Whole(Num(Item(kSp_VoltLimit))));
    // Sense currents are held in hundredths of a mA: items of 1000 and 500 show as "10, 5".
    LabelSenseCurrentsFld->setText(VB::CStr(Variant(Num(Item(kSP_FixedSense1)) / 100.0)) + QStringLiteral(", ") +
                                   VB::CStr(Variant(Num(Item(kSP_FixedSense2)) / 100.0)));
    // Index 2, 10 mA, stands when no entry matches. A stored 50 is 0.5 mA and selects index 1. The
    // small tolerance absorbs rounding in the division by 100.
    int adj = 2;
    const double ma = Num(Item(kSP_AdjSense)) / 100.0;
    for (int i = 0; i < 7; ++i)
        if (std::fabs(ma - kAdjSense[i]) < 1e-9) adj = i;
    ComboAdjSenseCurrent->SetListIndex(adj);
    // One item holds both kinds of criterion: a value equal to one in kDynamic means Dynamic,
    // anything else is a fixed number of data points. So 0.005 selects "medium", while 120 selects
    // Fixed Dur. with 120.
    const double crit = Num(Item(kSP_EquilCrit));
    int dyn = -1;
    // Compared in single precision, because 0.002 that has passed through a float no longer equals
    // the double 0.002.
    for (int i = 0; i < 3; ++i)
        if (float(crit) == float(kDynamic[i])) dyn = i;
    if (dyn >= 0) {
        OptionEquilibriumCriterion(0)->SetValue(true);
        // Called by hand so that the enabling rules apply even if the option was already selected.
        // It comes before the list index is set, as it selects the first entry when none is
        // chosen.
        OptionEquilibriumCriterion_Click(0);
        ComboDynamicEquilibrium->SetListIndex(dyn);
    } else {
        OptionEquilibriumCriterion(1)->SetValue(true);
        OptionEquilibriumCriterion_Click(1);
        // Keeps the number within the spin's range: 0 becomes 1 and 5000 becomes 2000.
        const double fixed = std::clamp(crit, 1.0, 2000.0);
        UpDownFixedEquil->SetValue(int(VB::RoundHalfEven(fixed)));
        TextFixedEquilibrium->SetText(QString::number(UpDownFixedEquil->Value()));
    }
    // The server counts from 1 and the list from 0, so 2 selects "Mid". A value outside 1 to 3
    // leaves nothing selected.
    const int tj = int(Num(Item(kSP_TjFilterMaxFreq))) - 1;
    ComboTjFilterMax->SetListIndex(tj >= 0 && tj <= 2 ? tj : -1);
    LabelMaxCurrent->setText(VB::CStr(Item(kSP_CurrLimit)));
    BoosterActivation();
    const double mode = Num(Item(kSP_AnalyzerMode));
    // All three are cleared first, so an unknown mode leaves none selected; CollectSystemParams
    // then returns the server's own value instead of a guess.
    for (int i = 0; i < 3; ++i) OptionSystemMode(i)->SetValue(false);
    if (mode == 0) OptionSystemMode(0)->SetValue(true);
    else if (mode == -1) OptionSystemMode(1)->SetValue(true);
    else if (mode == 1) OptionSystemMode(2)->SetValue(true);
    // A value that cannot be read as a Boolean counts as off.
    bool autoDelay = false;
    try {
        autoDelay = VB::CBool(Item(kSP_AutoAdjMeasurementDelay));
    } catch (...) {
    }
    chkBoxAutoAdjMeasureDelay->SetValue(autoDelay ? vbChecked : vbUnchecked);
    bool sqrt = false;
    try {
        sqrt = VB::CBool(Item(kSp_MDextrapSqrt));
    } catch (...) {
    }
    MDextrapolation(sqrt ? 1 : 0)->SetValue(true);
    // Has to follow the setting of the delay box: with "Sqrt time" it unticks and greys that box,
    // whatever the server's item said.
    MDextrapolation_Click(sqrt ? 1 : 0);
}

// ---- editing rules ----

void frmSystemOptions::OptionEquilibriumCriterion_Click(int index) {
    // Exactly one of the two inputs is enabled. Choosing Dynamic also puts the fixed number back
    // to 100, so a number typed earlier is lost on switching. The list always ends up with an
    // entry selected, but an existing choice is kept.
    if (index == 1) {
        if (ComboDynamicEquilibrium->ListIndex() < 0) ComboDynamicEquilibrium->SetListIndex(0);
        TextFixedEquilibrium->setEnabled(true);
        UpDownFixedEquil->setEnabled(true);
        ComboDynamicEquilibrium->setEnabled(false);
    } else {
        TextFixedEquilibrium->setEnabled(false);
        UpDownFixedEquil->setEnabled(false);
        UpDownFixedEquil->SetValue(100);
        TextFixedEquilibrium->SetText(QStringLiteral("100"));
        ComboDynamicEquilibrium->setEnabled(true);
        if (ComboDynamicEquilibrium->ListIndex() < 0) ComboDynamicEquilibrium->SetListIndex(0);
    }
}

// The automatic delay does not go with "Sqrt time" (index 1): the box is unticked as well as
// greyed, so Save sends it as off. Going back to index 0 enables the box but does not restore the
// tick.
void frmSystemOptions::MDextrapolation_Click(int index) {
    if (index == 1) {
        chkBoxAutoAdjMeasureDelay->SetValue(vbUnchecked);
        chkBoxAutoAdjMeasureDelay->setEnabled(false);
        Label6->setEnabled(false);
    } else {
        chkBoxAutoAdjMeasureDelay->setEnabled(true);
        Label6->setEnabled(true);
    }
}

void frmSystemOptions::ComboAdjSenseCurrent_Click() {
    // Values put in by Form_Activate are not the operator's choice and need no jumper change.
    if (mLoading) return;
    modSound::WarningSound();
    Desktop::MsgBox(QStringLiteral("You must change the corresponding KB-7") + QStringLiteral("\r\n") +
                        QStringLiteral("Adj. Sense Current jumper to complete this action!!"),
                    Desktop::vbExclamation, kTitle);
}

void frmSystemOptions::TextSystemPasswordFld_Change() {
    // The SetText below changes the box again; the flag stops that change from starting a second
    // check.
    if (mCorrecting) return;
    mCorrecting = true;
    const QString text = TextSystemPasswordFld->Text();
    // The upper-case copy serves only the test, so the password keeps its typed case. Letters
    // outside A to Z, such as accented ones, are refused.
    const QString upper = text.toUpper();
    int bad = -1;
    for (int i = 0; i < upper.size(); ++i) {
        const QChar c = upper[i];
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!ok) {
            bad = i;
            break;
        }
    }
    if (bad >= 0) {
        Desktop::MsgBox(QStringLiteral("Only alphanumeric characters are allowed in a password!"), Desktop::vbExclamation,
                        kTitle);
        // Everything from the first refused character on is cut: "ab-9" becomes "ab", with the
        // caret placed behind the b.
        TextSystemPasswordFld->SetText(text.left(bad));
        TextSystemPasswordFld->SetSelStart(bad);
    }
    mCorrecting = false;
}

// ---- Save, Cancel, Default, Set Defaults ----

Variant frmSystemOptions::CollectSystemParams() {
    // Builds the complete set for Save. It is more than a read of the controls: it sends the
    // accessory type to the server and may update LastBoosterCurr in the ini settings, so it runs
    // only after the operator has confirmed.
    modGlobals::QuorvaneState& g = G();
    // The array starts at 1 and is as long as the program-wide set, or kSP_NumItems long when
    // there is none.
    const int n = g.gSysParams.isArray() ? g.gSysParams.array().UBound() : kSP_NumItems;
    VBArray p = VBArray::Variants(1, n);
    // Used for items this page does not show. Taking them from the program-wide set means a change
    // made there since the page was filled is not overwritten by the page's older copy.
    auto global = [&](int i) { return g.gSysParams.isArray() ? g.gSysParams.array().get(i) : Item(i); };
    // Items the page does not edit come back exactly as the server gave them.
    for (int i = 1; i <= n; ++i) p.set(i, Item(i));
    if (OptionEquilibriumCriterion(1)->Value()) {
        p.set(kSP_EquilCrit, Variant(double(UpDownFixedEquil->Value())));
    } else {
        const int d = ComboDynamicEquilibrium->ListIndex();
        // With nothing selected the loosest limit, 0.01, is sent.
        p.set(kSP_EquilCrit, Variant(kDynamic[d >= 0 && d <= 2 ? d : 2]));
    }
    const int adj = ComboAdjSenseCurrent->ListIndex();
    // Back from mA to hundredths: 0.5 becomes 50 and 50 becomes 5000, rounded to a whole number.
    // No selection gives 1000, which is 10 mA.
    p.set(kSP_AdjSense, Variant(adj >= 0 ? VB::RoundHalfEven(kAdjSense[adj] * 100) : 1000.0));
    p.set(kSP_JcnTempLimit, Variant(TextNumber(LabelMaxJunctionTempFld->text())));
    // The booster settings (items 4, 8, 12, 22); the accessory type goes to the server at once.
    const int accessory = BoosterOption(1)->Value() ? 1 : 0;
    p.set(kSp_PwrAccType, Variant(int16_t(accessory)));
    if (mSystem) {
        Variant v{int16_t(accessory)};
        mSystem->let_PwrAccType(v);
    }
    // A blank box or "-" counts as 0, which is how the absence of a booster is stored.
    p.set(kSP_BoosterCurr, Variant(TextNumber(txtBoxBoosterI->Text())));
    if (accessory == 1) {
        p.set(kSP_3TermDevBoosterV, Variant(TextNumber(txtBoxPwrBoosterV->Text())));
        // The size is remembered only when the booster is in use, so saving with "None" does not
        // wipe the last one.
        g.gIniGeneral.LastBoosterCurr = short(VB::RoundHalfEven(TextNumber(txtBoxBoosterI->Text())));
        p.set(kSP_LastBoosterUsed, Variant(int32_t(g.gIniGeneral.LastBoosterCurr)));
    } else {
        // A B model has a usable voltage box even without the booster option. On other models the
        // box shows "-" here, so the stored voltage is kept instead of being replaced by 0.
        p.set(kSP_3TermDevBoosterV, g.gModelIsB ? Variant(TextNumber(txtBoxPwrBoosterV->Text())) : Item(kSP_3TermDevBoosterV));
        p.set(kSP_LastBoosterUsed, Item(kSP_LastBoosterUsed));
    }
    // The current and voltage limits are only shown here: they go back as the
    // server gave them, never as the rounded text of the page, since a changed
    // limit resets the instrument's calibration scale.
    p.set(kSP_CurrLimit, Item(kSP_CurrLimit));
    p.set(kSp_VoltLimit, Item(kSp_VoltLimit));
    p.set(kSP_BathTurnOffTemp, global(kSP_BathTurnOffTemp));
    if (OptionSystemMode(0)->Value()) p.set(kSP_AnalyzerMode, Variant(int16_t(0)));
    else if (OptionSystemMode(1)->Value()) p.set(kSP_AnalyzerMode, Variant(int16_t(-1)));
    else if (OptionSystemMode(2)->Value()) p.set(kSP_AnalyzerMode, Variant(int16_t(1)));
    else p.set(kSP_AnalyzerMode, Item(kSP_AnalyzerMode));
    p.set(kSP_SystemPassword, Variant(TextSystemPasswordFld->Text()));
    p.set(kSp_OutputXLSdata, global(kSp_OutputXLSdata));
    p.set(kSP_AutoAdjMeasurementDelay, Variant(chkBoxAutoAdjMeasureDelay->Value() == vbChecked));
    // The reverse of the loading step: index 1, "Mid", is sent as 2, and no selection as 0.
    p.set(kSP_TjFilterMaxFreq, Variant(int16_t(ComboTjFilterMax->ListIndex() + 1)));
    p.set(kSP_ShowSurgeTest, global(kSP_ShowSurgeTest));
    p.set(kSp_MDextrapSqrt, Variant(MDextrapolation(1)->Value()));
    return Variant(std::move(p));
}

// A refusal can arrive in two ways, as an exception or as a message event during the call, and
// both have to be checked before the page is left.
void frmSystemOptions::SonicClickSaveBtn_Click() {
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to save system options?"),
                        Desktop::vbYesNo + Desktop::vbExclamation, kTitle) == Desktop::vbNo)
        return;
    if (!mSystem) return;
    modGlobals::QuorvaneState& g = G();
    // Messages from earlier calls must not count against this save.
    mServerMessages.clear();
    QString failure;
    try {
        const Variant set = CollectSystemParams();
        mSystem->SubstituteScaleFactors();
        mSystem->let_SysParams(set);
    } catch (const VBError& e) {
        failure = e.Description();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!failure.isEmpty())
        Desktop::MsgBox(failure, Desktop::vbExclamation, QStringLiteral("Quorvane Test Server Message"));
    // A set the server refused stays on the page, with the server's message
    // shown, so the operator can correct it.
    if (!failure.isEmpty() || !mServerMessages.isEmpty()) {
        Status->Panels(1)->SetText(QStringLiteral("System options not saved"));
        return;
    }
    // Read back so the program works with what the server holds now, not with what was sent. The
    // save has already succeeded, so a failure here does not keep the page open.
    try {
        g.gSysParams = mSystem->SysParams();
        modGlobals::RefreshSysInfo();
    } catch (...) {
    }
    // The previous page is brought back first, then this one is unloaded, which ends the event
    // registration; nothing after this may use mSystem.
    modPageStack::GoBack();
    Unload();
}

// The booster handling changes LastBoosterCurr in memory while the page is open, which is why the
// ini file is read again. The page stays loaded, and its controls are refilled at the next
// activation.
void frmSystemOptions::SonicClickCancelBtn_Click() {
    modIniFiles::ReadQuorvaneIni();
    modPageStack::GoBack();
}

// Changes the controls only; the defaults reach the server when Save is pressed. The list indexes
// stand for 10 mA (2), "medium" (1) and "Mid" (1).
void frmSystemOptions::ResetToDefaults() {
    ComboAdjSenseCurrent->SetListIndex(2);
    UpDownMaxJunctionTemp->SetValue(150);
    LabelMaxJunctionTempFld->setText(QStringLiteral("150"));
    txtBoxBoosterI->SetText(QStringLiteral("-"));
    UpDownBoosterI->setEnabled(false);
    UpDownBoosterI->SetValue(UpDownBoosterI->Min());
    txtBoxBoosterI->SetText(QStringLiteral("-"));
    OptionEquilibriumCriterion(0)->SetValue(true);
    OptionEquilibriumCriterion_Click(0);
    // Set after the click rule, which would only choose the first entry, "tight", if none was
    // selected.
    ComboDynamicEquilibrium->SetListIndex(1);
    UpDownFixedEquil->SetValue(100);
    OptionSystemMode(0)->SetValue(true);
    MDextrapolation(0)->SetValue(true);
    MDextrapolation_Click(0);
    TextSystemPasswordFld->SetText(QString());
    chkBoxAutoAdjMeasureDelay->SetValue(vbChecked);
    txtBoxPwrBoosterV->SetText(QString());
    ComboTjFilterMax->SetListIndex(1);
    ClearBoosterVoltage();
}

// Drops the booster's parameters and greys the voltage controls. They come back when the booster
// handling runs again, by an option click or the next activation.
void frmSystemOptions::ClearBoosterVoltage() {
    mBoosterParams = Variant();
    txtBoxPwrBoosterV->setEnabled(false);
    UpDownPwrBoosterV->setEnabled(false);
    lblPwrBoosterVUnits->setEnabled(false);
    txtBoxPwrBoosterV->SetText(QString());
}

void frmSystemOptions::SonicClickSetDefaults_Click() { frmSystemDefaults::Instance().Show(vbModal); }

// ---- power booster ----

QString frmSystemOptions::BoosterFileAmps(const QString& fileName) const {
    // Gets the current out of a definition file's name by cutting the four characters of the
    // extension and then the 9 or 11 of the prefix: "$$booster400.dat" gives "400". A name with
    // neither prefix comes back whole but for its extension.
    QString n = fileName.left(fileName.size() - 4);
    if (n.startsWith(QLatin1String("$$booster"), Qt::CaseInsensitive)) n = n.mid(9);
    else if (n.startsWith(QLatin1String("$$Kestrel7B"), Qt::CaseInsensitive)) n = n.mid(11);
    return n.trimmed();
}

void frmSystemOptions::BoosterActivation() {
    // Reconciles the last booster size of the ini settings with the server's, then selects the
    // matching option and runs its handling.
    modGlobals::QuorvaneState& g = G();
    // A reference, so assigning to it changes the program's ini settings at once.
    short& last = g.gIniGeneral.LastBoosterCurr;
    const double p22 = Num(Item(kSP_LastBoosterUsed));
    // L is the ini file's size and P the server's. If only one is above 0, it fills in the other.
    // If they differ, say 400 and 600, the operator is asked: Yes puts 400 into the page's copy,
    // No puts 600 into the ini settings. Equal sizes need nothing.
    const long L = last, P = long(VB::RoundHalfEven(p22));
    if (L > 0 && P == 0) {
        SetItem(kSP_LastBoosterUsed, Variant(int32_t(L)));
    } else if (L == 0 && P > 0) {
        last = short(P);
    } else if (P != L) {
        const int answer = Desktop::MsgBox(
            QStringLiteral("Last booster used was ") + QString::number(L) +
                QStringLiteral("A which is different than the selected booster of ") + QString::number(P) +
                QStringLiteral("A.  Do you want use previous booster?"),
            Desktop::vbYesNo, QStringLiteral("Booster Size Selection"));
        if (answer == Desktop::vbYes) SetItem(kSP_LastBoosterUsed, Variant(int32_t(L)));
        else last = short(P);
    }
    mBoosterParams = Variant();
    if (last > 0 && mSystem) mBoosterParams = mSystem->GetBoosterFParams(float(last));
    const int option = int(Num(Item(kSp_PwrAccType)));
    // A power cycler (2) has no option here; it shows as "None" and Save keeps
    // whatever option is then selected.
    const int index = option == 1 ? 1 : 0;
    if (!BoosterOption(index)->Value()) {
        BoosterOption(index)->SetValue(true);   // runs the click handling
    } else {
        // The option is already selected, so setting it would bring no click; the steps of
        // BoosterOption_Click are done here instead.
        SetItem(kSp_PwrAccType, Variant(int16_t(index)));
        CheckBoosterFile();
        UpdateBoosterVoltage();
        LabelBoosterCurrent->setEnabled(index == 1 || g.gModelIsB);
        lblAmp->setEnabled(index == 1 || g.gModelIsB);
        txtBoxBoosterI->setEnabled(true);
    }
}

void frmSystemOptions::BoosterOption_Click(int index) {
    // The order counts: the two calls below read the accessory type from this item, and
    // CheckBoosterFile fetches the parameters from which UpdateBoosterVoltage takes its highest
    // voltage.
    SetItem(kSp_PwrAccType, Variant(int16_t(index)));
    CheckBoosterFile();
    UpdateBoosterVoltage();
    const bool on = index == 1 || G().gModelIsB;
    LabelBoosterCurrent->setEnabled(on);
    lblAmp->setEnabled(on);
    txtBoxBoosterI->setEnabled(true);
}

// Finds the definition file for the chosen accessory, fetches its parameters, and sets the
// current's spin and box. It ends by sending the accessory type to the server, so choosing an
// option, or just activating the page, has effect there before Save.
void frmSystemOptions::CheckBoosterFile() {
    modGlobals::QuorvaneState& g = G();
    short& last = g.gIniGeneral.LastBoosterCurr;
    // A size below the spin's lowest, including 0 for none yet, becomes 100.
    if (last < UpDownBoosterI->Min()) last = short(UpDownBoosterI->Min());
    QString amps;
    const QDir base(Folders::Resolve(g.gBaseDir));
    if (int(Num(Item(kSp_PwrAccType))) == 1) {
        // Runs at most twice. If the file for 600 is missing, a message appears and 200 is tried;
        // if that is missing too, the option falls back to "None".
        for (;;) {
            const QString wanted = QStringLiteral("$$booster") + QString::number(last) + QStringLiteral(".dat");
            // The folder and name are joined without a separator, so gBaseDir has to end with one.
            const QString found = Folders::FindExisting(g.gBaseDir + wanted);
            amps = found.isEmpty() ? QString() : BoosterFileAmps(QFileInfo(found).fileName());
            if (amps.isEmpty() || TextNumber(amps) != last) {
                amps.clear();
                Desktop::MsgBox(QStringLiteral("Power Booster definition file does not exist."), Desktop::vbExclamation,
                                kTitle);
                if (last != 200) {
                    last = 200;
                    continue;
                }
                // The click runs this method again from within, now with type 0, before the loop
                // is left.
                BoosterOption(0)->SetValue(true);   // item 4 becomes 0 through its click
                break;
            }
            if (mSystem) {
                Variant v(int16_t(1));
                mSystem->let_PwrAccType(v);
                mBoosterParams = mSystem->GetBoosterFParams(float(TextNumber(amps)));
            }
            UpDownBoosterI->SetValue(int(TextNumber(amps)));
            UpDownBoosterI->setEnabled(true);
            break;
        }
    } else {
        if (g.gModelIsB) {
            // The first match in name order is used, and the current comes from its name. With no
            // match the text is empty and the parameters are asked for 0 A.
            const QStringList hits = base.entryList({QStringLiteral("$$Kestrel7B*")}, QDir::Files, QDir::Name);
            amps = hits.isEmpty() ? QString() : BoosterFileAmps(hits.first());
            if (mSystem) mBoosterParams = mSystem->GetBoosterFParams(float(TextNumber(amps)));
        }
        // Without the booster option the current cannot be stepped.
        UpDownBoosterI->SetValue(UpDownBoosterI->Min());
        UpDownBoosterI->setEnabled(false);
    }
    if (mSystem) {
        Variant v(int16_t(Num(Item(kSp_PwrAccType))));
        mSystem->let_PwrAccType(v);
    }
    // Blank when no file was found or none is needed; Save reads that as 0.
    txtBoxBoosterI->SetText(amps);
}

void frmSystemOptions::UpdateBoosterVoltage() {
    // Sets the voltage controls from mBoosterParams and the stored voltage, so it has to run after
    // CheckBoosterFile. They are usable with the booster option or on a B model.
    const bool b = G().gModelIsB;
    const bool e = !BoosterOption(0)->Value() || b;
    for (QWidget* w : std::initializer_list<QWidget*>{txtBoxPwrBoosterV, UpDownPwrBoosterV, lblPwrBoosterVUnits, lbl3TermDevTestV})
        w->setEnabled(e);
    if (!e) {
        txtBoxPwrBoosterV->SetText(QStringLiteral("-"));
        return;
    }
    double m = 0, v = 0;
    if (int(Num(Item(kSp_PwrAccType))) == 1 || b) {
        if (mBoosterParams.isArray()) m = Num(mBoosterParams.array().get(kBFP_MaxVoltage));
        v = Num(Item(kSP_3TermDevBoosterV));
        // A voltage of 0 or above the booster's highest becomes the highest. With 50 as the
        // highest, 0 and 80 both give 50, while 30 stays. Without parameters the highest is 0, and
        // so is the result.
        if (v == 0 || v > m) v = m;
        SetItem(kSP_3TermDevBoosterV, Variant(v));
    }
    // The bound goes in before the value, so a value allowed for the new booster is not held to
    // the previous one's limit.
    UpDownPwrBoosterV->SetMax(int(VB::RoundHalfEven(m)));
    UpDownPwrBoosterV->SetValue(int(VB::RoundHalfEven(v)));
    // Written last and from the unrounded number, as the spin holds whole volts only: 12.5 stays
    // "12.5" in the box, which is what Save reads.
    txtBoxPwrBoosterV->SetText(VB::CStr(Variant(v)));
}

void frmSystemOptions::UpDownBoosterI_UpClick() {
    // Sizes go 100, 200, 400, 600, 800, 1000. From 100 one step gives 200; from 200 the first step
    // gives 300, which is above 200, so another 100 makes 400. At the highest value nothing
    // changes.
    int v = UpDownBoosterI->Value();
    if (v < UpDownBoosterI->Max()) {
        v += 100;
        if (v > 200) v += 100;
    }
    UpDownBoosterI->SetValue(v);
    txtBoxBoosterI->SetText(QString::number(UpDownBoosterI->Value()));
}

void frmSystemOptions::UpDownBoosterI_DownClick() {
    // The same sizes downwards: 400 becomes 300, still above 200, and so 200; from 200 a single
    // step gives 100, where it stops.
    int v = UpDownBoosterI->Value();
    if (v > UpDownBoosterI->Min()) {
        v -= 100;
        if (v > 200) v -= 100;
    }
    UpDownBoosterI->SetValue(v);
    // Shown from the spin, not from v, so the box has the value the spin really took.
    txtBoxBoosterI->SetText(QString::number(UpDownBoosterI->Value()));
}
