/*
 * Lets the operator pick sense channels, give each a setup file name, choose the sense current and
 * bath or oven, and start a K-factor calibration. While the page is shown, mTestSenseCh runs a
 * monitor whose progress events fill in the voltages and enable or disable each channel's
 * controls. Begin Calibration first hands the setup record to mTestCalib and stops the monitor,
 * then writes the temperatures to the server's parameters, switches the heater relay on and opens
 * the run page. These steps share mMonitorRunning: once it is cleared, the next progress event
 * cancels the monitor.
 */
#include "ui/pages/heating/frmJunctionCalibSetup.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBString.h"
#include "common/VBFormat.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/heating/frmJunctionCalibRun.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modEnvChecks.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSenseCurrent.h"

#include <QGroupBox>
#include <QLabel>
#include <QTimer>

using modGlobals::G;
using namespace modJcnCalibPages;

namespace {

constexpr int kHelpTopic = 20;

const QString kMonitorText = QStringLiteral(
    "Calibration utilizes the pre-heated, coolest temperature data to interpolate the "
    "final 5 cooling temperature data points, thus shortening the calibration duration.  "
    "This requires that device Tj and Vj be sufficiently stable prior to commencement of heating.  "
    "If the cool starting temperature is greater than 35C, or not sufficiently stable, "
    "the calibration cooling sweep will continue to 25C without interpolation.");

// The controls DisableSetupControls leaves as they are.
const QStringList kKeepEnabled = {QStringLiteral("FrameMain"),          QStringLiteral("SonicClickHomeBtn"),
                                  QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("SonicClickHelpBtn"),
                                  QStringLiteral("frmChSetup"),         QStringLiteral("SenseCurrent"),
                                  QStringLiteral("FrameSenseCurrent"),  QStringLiteral("FrameSenseVoltages"),
                                  QStringLiteral("LabelBanner")};

// Gives an empty Variant when the parameters are not an array or the index lies outside its
// bounds, so callers can test isEmpty instead of catching an error.
Variant SysParamOf(const Variant& params, int index) {
    if (!params.isArray()) return Variant();
    const VBArray& a = params.array();
    if (index < a.LBound() || index > a.UBound()) return Variant();
    return a.get(index);
}

// A name the operator typed holds a character no file name may hold: the
// "Illegal File Name" message names it. A three-letter extension is allowed.
bool NameIsLegal(const QString& name) {
    // The body is what remains without a dot and three characters at the end: "abc.dat" is checked
    // as "abc". A name of exactly four characters, such as ".dat", is checked whole.
    QString body = name;
    if (body.size() > 4 && body.at(body.size() - 4) == QLatin1Char('.')) body.chop(4);
    for (const QChar c : body)
        if (modFileNameRules::ForbiddenChars().contains(c)) {
            Desktop::MsgBox(QStringLiteral("File name cannot contain ' ") + c + QStringLiteral(" '"),
                            Desktop::vbExclamation, QStringLiteral("Illegal File Name"));
            return false;
        }
    // The cut above applies only to names longer than four characters and leaves at least one, so
    // the body is empty only for an empty name. That is refused without a message.
    return !body.isEmpty();
}

}  // namespace

// The page is created on the first call and held through a pointer that is not deleted here, so
// its destructor does not run with the other statics at exit. What the operator entered stays in
// the controls between visits unless Form_Activate resets it.
frmJunctionCalibSetup& frmJunctionCalibSetup::Instance() {
    static frmJunctionCalibSetup* page = new frmJunctionCalibSetup();
    return *page;
}

frmJunctionCalibSetup::frmJunctionCalibSetup(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmJunctionCalibSetup"));
    resize(800, 600);
    BuildControls();
}

frmJunctionCalibSetup::~frmJunctionCalibSetup() = default;

// Called once, from the constructor. The handlers are connected after all controls exist, so the
// initial values set while building raise none of them and no handler can meet a control that is
// not there yet.
void frmJunctionCalibSetup::BuildControls() {
    mFrame = AddPageFrame(this, QStringLiteral("Junction Calibration - Setup"), 780, 500);
    SonicClickHomeBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickHomeBtn"), QStringLiteral("Home"), 80,
                                        QStringLiteral("Return to Home Screen"));
    SonicClickHelpBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 40,
                                        QStringLiteral("Show Quorvane Help Topic"));
    SonicClickBackArrowBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("<<"),
                                             60, QStringLiteral("Return to Previous Screen"));
    QFrame* main = mFrame.FrameMain;

    FrameSenseVoltages = new QGroupBox(QStringLiteral("Sense Channel Voltages (Volts)"), main);
    FrameSenseVoltages->setObjectName(QStringLiteral("FrameSenseVoltages"));
    FrameSenseVoltages->setGeometry(0, 0, 230, 280);
    frmChSetup = new QGroupBox(QStringLiteral("Channel Setup File Names"), main);
    frmChSetup->setObjectName(QStringLiteral("frmChSetup"));
    frmChSetup->setGeometry(240, 0, 290, 280);
    for (int i = 0; i < 8; ++i) {
        // Rows are 31 pixels apart in both group boxes, which keeps a channel's check box, voltage
        // and file name on one line. The last row starts at 24 + 7 * 31 = 241 and ends at 265,
        // inside the box height of 280.
        const int y = 24 + i * 31;
        auto* chk = CheckSenseChannel.Add(i, new CheckBox(QString(), QStringLiteral("Ch%1").arg(i + 1), FrameSenseVoltages));
        chk->setGeometry(12, y, 70, 24);
        auto* v = LabelChVoltage.Add(i, new QLabel(QStringLiteral("0"), FrameSenseVoltages));
        v->setGeometry(90, y, 120, 24);
        v->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SetBackColor(v, 0xC0FFFF);
        auto* l = lblChSetup.Add(i, new QLabel(QStringLiteral("Ch%1 File: ").arg(i + 1), frmChSetup));
        l->setGeometry(10, y, 70, 24);
        auto* t = txtBoxChSetup.Add(i, new TextBox(QString(), frmChSetup));
        t->setGeometry(80, y, 195, 24);
    }

    FrameSenseCurrent = new QGroupBox(QStringLiteral("Sense Current Magnitude"), main);
    FrameSenseCurrent->setObjectName(QStringLiteral("FrameSenseCurrent"));
    FrameSenseCurrent->setGeometry(540, 0, 240, 130);
    const char* captions[4] = {"100 uA", "0.05A", "1.00A", "2.00A"};
    for (int i = 0; i < 4; ++i) {
        auto* o = SenseCurrent.Add(i, new OptionButton(QString(), QString::fromLatin1(captions[i]), FrameSenseCurrent));
        // Fills a grid of two columns: option 3 gets column 1 and row 1, so x is 122 and y is 52.
        o->setGeometry(12 + (i % 2) * 110, 24 + (i / 2) * 28, 105, 24);
    }
    // The fourth current exists only in high-sense mode; SetHiSenseMode shows and hides it.
    SenseCurrent(3)->hide();
    HiSenseChk = new CheckBox(QStringLiteral("HiSenseChk"), QStringLiteral("Hi-Sense Amp"), FrameSenseCurrent);
    HiSenseChk->setGeometry(12, 92, 200, 24);

    FrameCalibType = new QGroupBox(QStringLiteral("Environment Control"), main);
    FrameCalibType->setObjectName(QStringLiteral("FrameCalibType"));
    FrameCalibType->setGeometry(540, 140, 240, 140);
    CalibType.Add(0, new OptionButton(QString(), QStringLiteral("Oil  Bath"), FrameCalibType))->setGeometry(12, 24, 100, 24);
    CalibType.Add(1, new OptionButton(QString(), QStringLiteral("Oven-Cooling"), FrameCalibType))
        ->setGeometry(118, 24, 115, 24);
    LabStart = AddLabel(FrameCalibType, QStringLiteral("LabStart"), QStringLiteral("Maximum Bath Temp"), 12, 60, 210, 22);
    LabStartTemp = new TextBox(QStringLiteral("LabStartTemp"), FrameCalibType);
    LabStartTemp->setGeometry(12, 88, 60, 26);
    // The box only displays the temperature. The value used for the hazard check and the server's
    // parameters is read from UpDownStartTemp, its buddy, which runs from 75 to 300 in steps of 5.
    LabStartTemp->SetLocked(true);
    LabStartTemp->setAlignment(Qt::AlignRight);
    UpDownStartTemp = new UpDown(QStringLiteral("UpDownStartTemp"), FrameCalibType);
    UpDownStartTemp->setGeometry(74, 88, 20, 26);
    UpDownStartTemp->SetMin(75);
    UpDownStartTemp->SetMax(300);
    UpDownStartTemp->SetIncrement(5);
    UpDownStartTemp->SetBuddy(LabStartTemp);
    UpDownStartTemp->SetValue(125);
    LabStartC = AddLabel(FrameCalibType, QStringLiteral("LabStartC"), QStringLiteral("\u00B0C"), 100, 88, 30, 26);

    FrameBathTemp = new QGroupBox(QStringLiteral("Bath Temp."), main);
    FrameBathTemp->setObjectName(QStringLiteral("FrameBathTemp"));
    FrameBathTemp->setGeometry(540, 290, 240, 64);
    LabelBathTempField = AddLabel(FrameBathTemp, QStringLiteral("LabelBathTempField"), QStringLiteral("25.0"), 12, 26, 100, 26);
    LabelBathTempField->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LabelBathTempField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTempUnits = AddLabel(FrameBathTemp, QStringLiteral("lblTempUnits"), QStringLiteral("\u00B0C"), 118, 26, 30, 26);

    LabelMessage = AddLabel(main, QStringLiteral("LabelMessage"), QString(), 0, 292, 530, 150);
    LabelMessage->setWordWrap(true);
    LabelMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SonicClickBeginCalibrationBtn = new SonicClickButton(QStringLiteral("SonicClickBeginCalibrationBtn"),
                                                         QStringLiteral("Begin Calibration"), main);
    SonicClickBeginCalibrationBtn->SetFaceColor(QColor(0x14, 0x5a, 0x32));
    SonicClickBeginCalibrationBtn->setGeometry(560, 400, 200, 50);

    timerHelp = new QTimer(this);
    timerHelp->setObjectName(QStringLiteral("timerHelp"));
    timerHelp->setInterval(500);

    // Handlers.
    CheckSenseChannel.On(&CheckBox::Click, [this](int i) { CheckSenseChannelClick(i); });
    // A changed name can affect two things: whether the environment group is usable and whether
    // calibration may begin. Both are worked out again on each change and once more when editing
    // ends.
    txtBoxChSetup.On(&TextBox::Change, [this](int i) {
        OnSetupNameChanged(txtBoxChSetup(i)->Text());
        UpdateBeginButton();
    });
    txtBoxChSetup.On(&TextBox::editingFinished, [this](int i) {
        OnSetupNameChanged(txtBoxChSetup(i)->Text());
        UpdateBeginButton();
    });
    // Only an option that is now selected sends its current; a Click from an option that has just
    // been cleared is ignored.
    SenseCurrent.On(&OptionButton::Click, [this](int i) {
        if (SenseCurrent(i)->Value()) SenseCurrentClick(i);
    });
    CalibType.On(&OptionButton::Click, [this](int i) {
        if (CalibType(i)->Value()) CalibTypeClick(i);
    });
    connect(HiSenseChk, &CheckBox::Click, this, [this] { HiSenseChkClick(); });
    connect(SonicClickBeginCalibrationBtn, &SonicClickButton::Click, this, [this] { BeginCalibration(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [this] { Help(); });
    connect(timerHelp, &QTimer::timeout, this, FormHandlers::Guarded([this] { TimerHelpTick(); }));

    // Progress drives the display, while Completed and Abort just clear mMonitorRunning.
    // StopMonitorAndWait relies on that to learn that the monitor has ended.
    mTestSenseCh.events().onProgress = [this](Variant& info, bool& bCancel) { MonitorProgress(info, bCancel); };
    mTestSenseCh.events().onCompleted = [this](bool) { mMonitorRunning = false; };
    mTestSenseCh.events().onAbort = [this](Variant&) { mMonitorRunning = false; };
}

void frmJunctionCalibSetup::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

bool frmJunctionCalibSetup::BathSelected() const { return CalibType(0) && CalibType(0)->Value(); }

// Takes the two server objects from the test manager. Without a manager both stay unset, which is
// why the other methods test mTestCalib and mTestSenseCh before using them.
void frmJunctionCalibSetup::Form_Load() {
    LayoutPage(this, mFrame, {SonicClickHelpBtn, SonicClickHomeBtn, SonicClickBackArrowBtn});
    auto& g = G();
    if (g.gTestMgr) {
        mTestCalib = g.gTestMgr->TestCalib();
        mTestSenseCh.Set(g.gTestMgr->TestSenseCh());
    }
    mMonitorRunning = false;
    timerHelp->stop();
}

// The page object outlives its unloading because Instance keeps it, so the server objects are
// released here and taken again by the next Form_Load.
void frmJunctionCalibSetup::Form_Unload(int&) {
    timerHelp->stop();
    mTestSenseCh.Reset();
    mTestCalib.reset();
    mMonitorRunning = false;
}

void frmJunctionCalibSetup::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only closing by the window's control menu asks for confirmation; an unload for another
    // reason goes through without a question. Setting Cancel to 1 keeps the page open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

// Arriving from the main page starts afresh: captions, temperature, names and channel choices are
// all reset. Arriving from another page, such as the run page, keeps the names and choices and
// makes the environment controls usable at once. Both ways end with the relay off and the monitor
// running.
void frmJunctionCalibSetup::Form_Activate() {
    auto& g = G();
    g.gCurrTestType = kTestCalib;
    modPageLayout::SetStatusText(QString(), this);
    timerHelp->stop();
    Form* previous = modPageStack::GetPreviousPage();
    const bool fromMain = previous && previous->objectName() == QStringLiteral("frmSystemMainPage");
    try {
        if (!fromMain) {
            DisableSetupControls(false);
            EnableEnvControls(true);
            mEnvEnabled = true;
        } else {
            DisableSetupControls(true);
            SenseCurrent(0)->SetCaption(modSenseCurrent::FormatSenseCurrent(SysParamOf(g.gSysParams, kSP_FixedSense1)));
            SenseCurrent(1)->SetCaption(modSenseCurrent::FormatSenseCurrent(SysParamOf(g.gSysParams, kSP_FixedSense2)));
            SenseCurrent(2)->SetCaption(modSenseCurrent::FormatSenseCurrent(SysParamOf(g.gSysParams, kSP_AdjSense)));
            const Variant t = SysParamOf(g.gSysParams, kSP_BathTurnOffTemp);
            // A missing parameter leaves the up-down at its present value, which is 125 after
            // building.
            if (!t.isEmpty()) UpDownStartTemp->SetValue(VB::CInt(t));
            ResetSetupControls();
            if (mTestSenseCh) mTestSenseCh->SetUp();
        }
        UpdateBeginButton();
        // The relay is switched off on each activation because BeginCalibration turned it on
        // before leaving for the run page, and the page must not come back with the heater still
        // powered.
        if (mTestCalib) mTestCalib->let_DuvirRelayState(false);
        // Activation can happen while the monitor is already running, and the test keeps Run from
        // being called a second time.
        if (!mMonitorRunning) StartMonitor();
    } catch (const std::exception& e) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmJunctionCalibSetup.Form_Activate"));
    }
}

// The flag is set after Run returns, so a Run that throws leaves it false and a later activation
// or help tick can try again. Exceptions go to the caller.
void frmJunctionCalibSetup::StartMonitor() {
    if (!mTestSenseCh) return;
    mTestSenseCh->Run();
    mMonitorRunning = true;
    LabelMessage->setText(kMonitorText);
}

// Disables the setup controls except those in kKeepEnabled. The channel check boxes and name boxes
// come back one by one as MonitorProgress finds a voltage on their channel.
void frmJunctionCalibSetup::DisableSetupControls(bool fromMain) {
    for (QWidget* w : mFrame.FrameMain->findChildren<QWidget*>()) {
        // Members of a control array are created without an object name, so the array's name is
        // asked for first. One entry, such as SenseCurrent, can then keep the whole array enabled.
        QString name = ControlArrays::ControlNameOf(w);
        if (name.isEmpty()) name = w->objectName();
        if (kKeepEnabled.contains(name)) continue;
        // Skips widgets nested inside other controls. Qt keeps a child that was disabled on its
        // own disabled when its parent is enabled again, so touching these inner parts would leave
        // a composite control partly dead.
        if (qobject_cast<QGroupBox*>(w->parentWidget()) == nullptr && w->parentWidget() != mFrame.FrameMain) continue;
        w->setEnabled(false);
    }
    // The high-sense box is not in kKeepEnabled, so the loop has just disabled it. It is given
    // back only on arrival from the main page; on return from another page the earlier choice
    // stays and cannot be changed.
    if (fromMain) {
        HiSenseChk->SetValue(vbUnchecked);
        HiSenseChk->setEnabled(true);
    }
    ToggleEnabled(SonicClickBeginCalibrationBtn, false);
}

void frmJunctionCalibSetup::ResetSetupControls() {
    for (int i = 0; i < 8; ++i) txtBoxChSetup(i)->SetText(QString());
    SelectFirstSenseCurrent();
    CalibType(0)->SetValue(true);
    // Called directly because setting an option that is already selected may raise no Click, and
    // the titles must say "Bath" in either case.
    CalibTypeClick(0);
    SetHiSenseMode(false);
    for (int i = 0; i < 8; ++i) {
        CheckSenseChannel(i)->SetValue(vbUnchecked);
        LabelChVoltage(i)->setText(QString());
    }
}

// Sends sense current 0 whichever option was selected before. If option 0 is already on, setting
// it again would raise no Click, so the handler is called directly.
void frmJunctionCalibSetup::SelectFirstSenseCurrent() {
    if (SenseCurrent(0)->Value()) SenseCurrentClick(0);
    else SenseCurrent(0)->SetValue(true);   // its Click sets the sense current
}

// Each control is listed along with its group box because DisableSetupControls disables them one
// by one, and enabling only the box would leave its contents disabled.
void frmJunctionCalibSetup::EnableEnvControls(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{FrameCalibType, CalibType(0), CalibType(1), LabStart, LabStartTemp,
                                                      LabStartC, UpDownStartTemp, FrameBathTemp, LabelBathTempField,
                                                      lblTempUnits})
        w->setEnabled(on);
}

// The first name typed enables the environment group and clearing the last one disables it. With
// two channels named, clearing one changes nothing, since AnyNamedChannel still finds the other.
// mEnvEnabled remembers the state so the controls are switched only when it changes.
void frmJunctionCalibSetup::OnSetupNameChanged(const QString& text) {
    if (!VB::Trim(text).isEmpty() && !mEnvEnabled) {
        EnableEnvControls(true);
        mEnvEnabled = true;
    } else if (mEnvEnabled && !AnyNamedChannel()) {
        EnableEnvControls(false);
        mEnvEnabled = false;
    }
}

// Names in disabled boxes do not count: a channel that was unchecked keeps its text, but that text
// is not going to be used.
bool frmJunctionCalibSetup::AnyNamedChannel() const {
    for (int i = 0; i < 8; ++i)
        if (txtBoxChSetup(i)->isEnabled() && !VB::Trim(txtBoxChSetup(i)->Text()).isEmpty()) return true;
    return false;
}

// Calibration may begin when at least one channel is checked and each checked channel has a name.
// With Ch1 and Ch3 checked and only Ch1 named, any is true but named is false, so the button is
// disabled. Names of unchecked channels are ignored.
void frmJunctionCalibSetup::UpdateBeginButton() {
    bool any = false, named = true;
    for (int i = 0; i < 8; ++i) {
        if (CheckSenseChannel(i)->Value() != vbChecked) continue;
        any = true;
        if (VB::Trim(txtBoxChSetup(i)->Text()).isEmpty()) named = false;
    }
    ToggleEnabled(SonicClickBeginCalibrationBtn, any && named);
}

// The name is left in its box when the channel is unchecked, so it is there again if the channel
// is checked later.
void frmJunctionCalibSetup::CheckSenseChannelClick(int index) {
    const bool on = CheckSenseChannel(index)->Value() == vbChecked;
    lblChSetup(index)->setEnabled(on);
    txtBoxChSetup(index)->setEnabled(on);
    UpdateBeginButton();
}

// Changes the wording only. The choice itself is read from the options when the hazard check runs
// and the setup record is built.
void frmJunctionCalibSetup::CalibTypeClick(int index) {
    const QString word = index == 0 ? QStringLiteral("Bath") : QStringLiteral("Oven");
    FrameBathTemp->setTitle(word + QStringLiteral(" Temp."));
    LabStart->setText(QStringLiteral("Maximum ") + word + QStringLiteral(" Temp"));
}

// The code is the index of the sense current option, 0 to 3. An exception is reported and ends
// here, so click handlers calling this need no handling of their own.
void frmJunctionCalibSetup::SetSenseParams(int16_t code) {
    if (!mTestSenseCh) return;
    QString reply;
    try {
        mTestSenseCh->SetSenseParams(code, reply);
    } catch (const std::exception&) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmJunctionCalibSetup.SetSenseParams"));
    }
}

void frmJunctionCalibSetup::SenseCurrentClick(int index) { SetSenseParams(int16_t(index)); }

// Switches the meaning of the current options: high-sense captions with a fourth option, or the
// three currents of the system parameters. Both ways finish on option 0, except when the source is
// refused.
void frmJunctionCalibSetup::SetHiSenseMode(bool on) {
    auto& g = G();
    if (on) {
        for (int i = 0; i < 4; ++i) SenseCurrent(i)->SetCaption(g.gHiSenseRanges[size_t(i)]);
        SenseCurrent(3)->show();
    } else {
        SenseCurrent(0)->SetCaption(modSenseCurrent::FormatSenseCurrent(SysParamOf(g.gSysParams, kSP_FixedSense1)));
        SenseCurrent(1)->SetCaption(modSenseCurrent::FormatSenseCurrent(SysParamOf(g.gSysParams, kSP_FixedSense2)));
        SenseCurrent(2)->SetCaption(modSenseCurrent::FormatSenseCurrent(SysParamOf(g.gSysParams, kSP_AdjSense)));
        if (SenseCurrent(3)->Value()) SenseCurrent(0)->SetValue(true);
        SenseCurrent(3)->hide();
    }
    // The flag is cleared first and set only after okSetHiSense has succeeded. On refusal the
    // method returns with it false, which HiSenseChkClick reads as the sign to uncheck the box.
    g.gHiSenseInUse = false;
    if (on) {
        SenseCurrent(0)->SetValue(true);
        if (!frmSystemMainPage::Instance().okSetHiSense(0, false)) return;
        g.gHiSenseInUse = true;
    }
    SelectFirstSenseCurrent();
}

// Checking the box needs OK on two prompts in turn; the second appears only after the first was
// accepted. Cancelling either one unchecks the box, and the resulting Click comes back here
// through the unchecked branch, restoring the normal currents.
void frmJunctionCalibSetup::HiSenseChkClick() {
    if (mHiSenseBusy) return;
    if (HiSenseChk->Value() != vbChecked) {
        SetHiSenseMode(false);
        return;
    }
    const QString caption = QStringLiteral("Source Prompt");
    bool ok = Desktop::MsgBox(QStringLiteral("This selection requires the optional High Sense Current Source."),
                              Desktop::vbOKCancel, caption) == Desktop::vbOK;
    if (ok)
        ok = Desktop::MsgBox(QStringLiteral("Be sure the High Sense Current Source is connected to a USB port (COM6), "
                                            "and select the desired sense current."),
                             Desktop::vbOKCancel, caption) == Desktop::vbOK;
    if (ok) {
        SetHiSenseMode(true);
        if (!G().gHiSenseInUse) HiSenseChk->SetValue(vbUnchecked);   // its Click restores the normal options
        return;
    }
    HiSenseChk->SetValue(vbUnchecked);
}

void frmJunctionCalibSetup::MonitorProgress(Variant& updateInfo, bool& bCancel) {
    // Home, Back and Help clear the flag without waiting for the monitor to end. A progress event
    // that still arrives is answered with a cancel and leaves the controls alone.
    if (!mMonitorRunning) {
        bCancel = true;
        return;
    }
    if (!updateInfo.isArray()) return;
    const VBArray& info = updateInfo.array();
    // Element 1 holds the channel voltages and element 2 the bath temperature. An element outside
    // the bounds reads as empty, so a short update blanks the display instead of raising an error.
    auto element = [&](int i) { return i >= info.LBound() && i <= info.UBound() ? info.get(i) : Variant(); };
    const Variant volts = element(1);
    for (int i = 1; i <= 8; ++i) {
        QString text;
        if (volts.isArray() && i >= volts.array().LBound() && i <= volts.array().UBound())
            text = VB::CStr(volts.array().get(i));
        const int k = i - 1;
        LabelChVoltage(k)->setText(text);
        // A channel counts as present only with a voltage above zero: "0.652" makes its check box
        // usable, while "0", a negative value or a missing one unchecks and disables the channel.
        // A channel that loses its voltage thus drops out of the selection by itself.
        if (VB::Val(text) > 0) {
            CheckSenseChannel(k)->setEnabled(true);
            LabelChVoltage(k)->setEnabled(true);
            const bool on = CheckSenseChannel(k)->Value() == vbChecked;
            lblChSetup(k)->setEnabled(on);
            txtBoxChSetup(k)->setEnabled(on);
        } else {
            CheckSenseChannel(k)->SetValue(vbUnchecked);
            CheckSenseChannel(k)->setEnabled(false);
            LabelChVoltage(k)->setEnabled(false);
            lblChSetup(k)->setEnabled(false);
            txtBoxChSetup(k)->setEnabled(false);
        }
    }
    UpdateBeginButton();
    LabelBathTempField->setText(QString());
    const Variant t = element(2);
    // A missing or zero temperature leaves the field blank. Otherwise one decimal is shown, so
    // 85.24 appears as "85.2".
    if (!t.isEmpty() && VB::CDbl(t) != 0) LabelBathTempField->setText(VB::Format(t, QStringLiteral("##0.0")));
}

// The order matters: the setup is accepted and the monitor stopped, then the parameters are
// written, then the heater goes on, then the page changes. A failure after validation switches the
// relay off, restarts the monitor and stays on this page.
void frmJunctionCalibSetup::BeginCalibration() {
    if (!SonicClickBeginCalibrationBtn->isEnabled()) return;
    if (!ValidateAndStart()) return;
    // The two calibration temperatures go into the server's parameters as
    // they stand now, so nothing else is written back from an older copy.
    try {
        auto system = modGlobals::TheSystem();
        Variant params = system->SysParams();
        if (!params.isArray()) throw VBError(13, QStringLiteral("frmJunctionCalibSetup"), QStringLiteral("Type mismatch"));
        params.array().set(kSP_BathTurnOffTemp, Variant(int16_t(UpDownStartTemp->Value())));
        params.array().set(kSp_TjCalEndTemp, Variant(int16_t(50)));
        system->let_SysParams(params);
        // The local copy is replaced by what was just written, so pages reading gSysParams see the
        // same range, for example 125 down to 50.
        G().gSysParams = params;
        if (mTestSenseCh && mMonitorRunning) mTestSenseCh->StopRun();
        mMonitorRunning = false;
        // Switched on last, so a failure while writing the parameters happens before the heater
        // has been powered.
        if (mTestCalib) mTestCalib->let_DuvirRelayState(true);
    } catch (const std::exception& e) {
        Desktop::MsgBox(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), Desktop::vbExclamation,
                        QStringLiteral("Calibration Setup"));
        // A failure to switch the relay off is swallowed here so that the button and the monitor
        // are still restored below.
        try {
            if (mTestCalib) mTestCalib->let_DuvirRelayState(false);
        } catch (const std::exception&) {
        }
        UpdateBeginButton();
        if (!mMonitorRunning) StartMonitor();
        return;
    }
    modPageStack::GoToPage(this, &frmJunctionCalibRun::Instance());
}

// Each check may refuse by returning false, and the monitor keeps running until all have passed.
// The overwrite question comes after BuildCalibSetup because UniqueSetups is asked of the engine
// that has just received the record.
bool frmJunctionCalibSetup::ValidateAndStart() {
    if (!BuildCalibSetup()) return false;
    auto& g = G();
    const Variant unique = mTestCalib ? mTestCalib->UniqueSetups() : Variant();
    if (unique.isArray()) {
        const VBArray& u = unique.array();
        for (int i = u.LBound(); i <= u.UBound(); ++i) {
            const QString entry = VB::Trim(VB::CStr(u.get(i)));
            if (entry.isEmpty()) continue;
            const QString path = g.gDataDir + VB::CStr(g.gTestDirs.array().get(kDirCalib)) + entry;
            if (!modFileUtils::FileExists(path)) continue;
            if (Desktop::MsgBox(QStringLiteral("Setup file ") + entry +
                                    QStringLiteral(" already exists. Do you want to overwrite this file?"),
                                Desktop::vbYesNo, QStringLiteral("Zuzedor Ararurer Warning")) == Desktop::vbNo) {
                SetSenseParams(0);
                return false;
            }
        }
    }
    // The warning concerns the bath only; an oven may be set higher without a question. A setting
    // of 150 passes silently, and 155, the next step of the up-down, asks.
    if (BathSelected() && UpDownStartTemp->Value() > 150) {
        const QString text =
            QStringLiteral("WARNING: Operation of the calibration bath above 150C requires high-temperature oil.") +
            QStringLiteral("   It is HAZARADOUS to operate the bath above 150C with regular temperature oil!") +
            QStringLiteral("   Contact Brannock Labs for additional details and high-temperature-oil sourcing.") +
            QStringLiteral("\r\n\r\n") + QStringLiteral("Are you sure you want to continue with this setting?");
        if (Desktop::MsgBox(text, Desktop::vbYesNo | Desktop::vbExclamation, QStringLiteral("Oil Bath Hazard Warning")) ==
            Desktop::vbNo)
            return false;
    }
    ToggleEnabled(SonicClickBeginCalibrationBtn, false);
    StopMonitorAndWait();
    return true;
}

// StopRun only requests the end; onCompleted or onAbort clears the flag that the wait looks at. If
// neither arrives within the limit, the status line says so, the flag is cleared here and the
// start goes on, and a late progress event is then cancelled by MonitorProgress.
void frmJunctionCalibSetup::StopMonitorAndWait() {
    if (!mMonitorRunning || !mTestSenseCh) return;
    mTestSenseCh->StopRun();
    if (!WaitUntil([this] { return !mMonitorRunning; }, 5.0)) {
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."), this);
        mMonitorRunning = false;
    }
}

bool frmJunctionCalibSetup::BuildCalibSetup() {
    auto& g = G();
    VBArray rec = VBArray::Variants(1, 7);
    int sel = -1;
    for (int i = 0; i < 4; ++i)
        if (SenseCurrent(i)->Value()) {
            sel = i;
            break;
        }
    if (HiSenseChk->Value() != vbChecked) {
        rec.set(kSCHiSenseAmps, Variant(int16_t(0)));
    } else {
        QString range = sel >= 0 ? g.gHiSenseRanges[size_t(sel)] : QString();
        // Drops the last character, so a range text such as "10A" is read as 10. With no option
        // selected the text is empty and the value becomes 0.
        range.chop(1);
        rec.set(kSCHiSenseAmps, Variant(VB::Val(range)));
    }
    rec.set(kSCComment, Variant(QStringLiteral("Tj Cal: ") + Clock::Date().toString(QStringLiteral("MM-dd-yyyy"))));
    // With no option selected sel is -1, which is sent as option 0.
    rec.set(kSCSenseCurrent, Variant(int16_t(std::max(sel, 0))));
    rec.set(kSCHeatingDir, Variant(int16_t(BathSelected() ? 1 : 2)));
    rec.set(kSCHeatingState, Variant(int16_t(1)));
    // The two lists are filled side by side and packed from 1, so equal positions belong to the
    // same channel. With Ch2 and Ch5 checked, names holds their two names at 1 and 2, chans holds
    // 2 and 5, and the rest stay empty.
    VBArray names = VBArray::Variants(1, 8), chans = VBArray::Variants(1, 8);
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        if (!txtBoxChSetup(i)->isEnabled() || CheckSenseChannel(i)->Value() != vbChecked) continue;
        const QString name = VB::Trim(txtBoxChSetup(i)->Text());
        txtBoxChSetup(i)->SetText(name);
        if (!NameIsLegal(name)) continue;
        ++n;
        names.set(n, Variant(name));
        chans.set(n, Variant(int16_t(i + 1)));
    }
    if (n == 0) {
        Desktop::MsgBox(QStringLiteral("You must select at least one sense channel."), Desktop::vbExclamation,
                        QStringLiteral("Zuzedor Ararurer Error"));
        return false;
    }
    rec.set(kSCFileName, Variant(names));
    rec.set(kSCSelActiveChs, Variant(chans));
    Variant info(rec), errmsg;
    // A copy of its own: the call hands the record back by reference.
    VBArray kept = VBArray::Variants(1, 7);
    for (int i = 1; i <= 7; ++i) {
        const Variant v = rec.get(i);
        // The names and channel numbers are arrays inside the record, so they get a new array each
        // as well.
        kept.set(i, v.isArray() ? Variant(VBArray(v.array())) : v);
    }
    mLastSetup = Variant(kept);
    try {
        // The engine can refuse in two ways, by filling errmsg or by throwing. Both end up as text
        // in errmsg, and a text that is not empty shows one message and stops the start.
        if (mTestCalib) mTestCalib->SetUp(info, errmsg);
    } catch (const std::exception& e) {
        errmsg = Variant(QString::fromUtf8(e.what()));
    }
    const QString err = errmsg.isEmpty() ? QString() : VB::CStr(errmsg);
    if (!err.isEmpty()) {
        Desktop::MsgBox(QStringLiteral("Error: ") + err, Desktop::vbExclamation, QStringLiteral("Calibration Setup"));
        return false;
    }
    return true;
}

// Leaving does not wait for the monitor as a start does, and a failing AbortRun is ignored so that
// it cannot keep the operator on the page. The help timer is stopped first, or a later tick could
// start the monitor again after the page was left.
void frmJunctionCalibSetup::Home() {
    timerHelp->stop();
    try {
        if (mTestSenseCh) mTestSenseCh->AbortRun();
    } catch (const std::exception&) {
    }
    mMonitorRunning = false;
    modPageStack::GoHome();
}

void frmJunctionCalibSetup::Back() {
    timerHelp->stop();
    try {
        if (mTestSenseCh) mTestSenseCh->AbortRun();
    } catch (const std::exception&) {
    }
    mMonitorRunning = false;
    modPageStack::GoBack();
}

// The monitor is aborted while the help is being read. timerHelp then looks every 500 ms for the
// operator's return.
void frmJunctionCalibSetup::Help() {
    ShowHelp(kHelpTopic);
    try {
        if (mTestSenseCh) mTestSenseCh->AbortRun();
    } catch (const std::exception&) {
    }
    mMonitorRunning = false;
    timerHelp->start();
}

// While another application is in front, the tick returns and the timer goes on. The first tick
// with this application in front restarts the monitor and stops the timer, even if the restart
// failed, so there is one attempt per visit to the help.
void frmJunctionCalibSetup::TimerHelpTick() {
    if (!modEnvChecks::IsAppForeground()) return;
    try {
        if (!mMonitorRunning) StartMonitor();
    } catch (const std::exception&) {
    }
    timerHelp->stop();
}

// F3 follows the state of the Begin button, so the key cannot start a calibration that a click
// could not.
void frmJunctionCalibSetup::Form_KeyUp(int& KeyCode, int) {
    if (KeyCode == 113) Back();                                                   // F2
    else if (KeyCode == 114 && SonicClickBeginCalibrationBtn->isEnabled()) BeginCalibration();   // F3
}
