/*
 * Runs the hub page from which the analyzer's calibrations are started and their status is
 * followed. A button or an Alt key leads to StartCalibration, which sends the mode, command,
 * calibrator numbers and switches to the server and then opens the page for that command. On each
 * return Form_Activate reads the server's status again, colours the indicators and enables the
 * buttons that suit the model and the booster. A complete set of adjustments enables the report,
 * which is made in the certificate dialog. LeaveHub ends the visit on the server and makes the
 * next activation initialize again.
 */
#include "ui/pages/calib/frmInstCalibMenu.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/frmInstCalibCertificate.h"
#include "ui/pages/calib/frmInstCalibKeyMap.h"
#include "ui/pages/calib/frmInstCalibOutput.h"
#include "ui/pages/calib/frmInstCalibResetSimplified.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpressionValidator>

using modGlobals::G;
using namespace modCalibPages;
using modPageFrame::AddButton;
using modPageFrame::AddFrame;
using modPageFrame::AddLabel;

namespace {

// Registered by the first object constructed and cleared by its destructor. The certificate dialog
// tests it through Exists() before it asks for the hub's numbers.
frmInstCalibMenu* gInstance = nullptr;

// Windows virtual-key codes, as Form_KeyUp receives them.
constexpr int kF1 = 112, kF2 = 113, kF3 = 114, kF4 = 115, kF10 = 121, kHome = 36;
const QString kModel = QStringLiteral("Kestrel 7");

// The number boxes take digits only: typed characters are refused as the
// operator types them, and anything else that reaches the box is filtered.
void MakeDigitBox(TextBox* box) {
    // A serial or certificate number names something: it is no value.
    modNumericEntry::Spec number{QStringLiteral("Number")};
    number.identifier = true;
    modNumericEntry::Declare(box, number);
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    // The box is also the context object of the connection, so the handler goes away together with
    // the box it captures.
    QObject::connect(box, &TextBox::Change, box,
                     [box] { modEntryFields::FilterAllowedChars(box, QStringLiteral("0123456789")); });
}

}  // namespace

// Creates the hub on first use; use Exists() where a hub should not come into being as a side
// effect.
frmInstCalibMenu& frmInstCalibMenu::Instance() {
    if (!gInstance) gInstance = new frmInstCalibMenu();
    return *gInstance;
}

bool frmInstCalibMenu::Exists() { return gInstance != nullptr; }

frmInstCalibMenu::frmInstCalibMenu(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibMenu"));
    if (!gInstance) gInstance = this;
    BuildControls();
}

frmInstCalibMenu::~frmInstCalibMenu() {
    if (gInstance == this) gInstance = nullptr;
}

// Creates the controls and wires them, once, from the constructor. What depends on the model, the
// booster or the mode is set again at each activation, so the captions and colours here are
// starting values.
void frmInstCalibMenu::BuildControls() {
    // The banner creates its own label and buttons; the members below point to those same objects,
    // so they can be used like the page's other controls.
    Banner = modPageFrame::BuildPage(this, QStringLiteral("Instrument Calibration"));
    Label1 = Banner.LabelBanner;
    Label1->setObjectName(QStringLiteral("Label1"));
    SonicClickHomeBtn = Banner.SonicClickHomeBtn;
    SonicClickBackArrowBtn = Banner.SonicClickBackArrowBtn;
    SonicClickHelpBtn = Banner.SonicClickHelpBtn;

    auto* main = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 800, 11700, 9600);
    main->setFlat(true);
    FrameMain = main;

    LabelSerialNumber = AddLabel(main, QStringLiteral("LabelSerialNumber"), QStringLiteral("Instrument Serial No.:"), 240,
                                 120, 2600, 300);
    LabelSerialNumberFld = AddLabel(main, QStringLiteral("LabelSerialNumberFld"), QString(), 2900, 120, 1800, 300);
    LabelCalDate = AddLabel(main, QStringLiteral("LabelCalDate"), QStringLiteral("Date of Last Calibration:"), 5400,
                            120, 2800, 300);
    LabelCalDateFld = AddLabel(main, QStringLiteral("LabelCalDateFld"), QString(), 8300, 120, 2400, 300);

    auto box = [main](const QString& name, int left, int top) {
        auto* b = new TextBox(name, main);
        Twips::Move(b, left, top, 1800, 330);
        MakeDigitBox(b);
        SetBackColor(b, kLightYellow);
        return b;
    };
    LabelCalSerNum = AddLabel(main, QStringLiteral("LabelCalSerNum"), QStringLiteral("Calibrator Serial No.:"), 240,
                              600, 3400, 330);
    txtBoxCalSerialNum = box(QStringLiteral("txtBoxCalSerialNum"), 3700, 600);
    LabelCalCertNum = AddLabel(main, QStringLiteral("LabelCalCertNum"), QStringLiteral("Calibrator Cert. #:"), 240,
                               1020, 3400, 330);
    txtBoxCalCertNum = box(QStringLiteral("txtBoxCalCertNum"), 3700, 1020);
    LabelTCCalSerNum = AddLabel(main, QStringLiteral("LabelTCCalSerNum"), QStringLiteral("TC Calibrator Serial No.:"),
                                240, 1440, 3400, 330);
    txtBoxTCCalSerialNum = box(QStringLiteral("txtBoxTCCalSerialNum"), 3700, 1440);
    LabelTCCalCertNum = AddLabel(main, QStringLiteral("LabelTCCalCertNum"), QStringLiteral("TC Calibrator Cert. #:"),
                                 240, 1860, 3400, 330);
    txtBoxTCCalCertNum = box(QStringLiteral("txtBoxTCCalCertNum"), 3700, 1860);

    FrameCalibrationType = AddFrame(main, QStringLiteral("FrameCalibrationType"), QStringLiteral("Calibration Type"),
                                    6000, 600, 2600, 1600);
    // The index doubles as the calibration mode: OptionCalibTypeClick stores it directly in
    // mCalMode, while Form_Activate uses the constants. So 1 has to stay equal to kICalModeAdjust
    // and 0 to kICalModeVerify.
    OptionCalibType.Add(1, new OptionButton(QString(), QStringLiteral("Adjust"), FrameCalibrationType));
    OptionCalibType.Add(0, new OptionButton(QString(), QStringLiteral("Verify"), FrameCalibrationType));
    Twips::Move(OptionCalibType(1), 240, 420, 2000, 330);
    Twips::Move(OptionCalibType(0), 240, 900, 2000, 330);
    OptionCalibType.On(&OptionButton::Click, [this](int index) { OptionCalibTypeClick(index); });

    imgNoDCCheck = AddLabel(main, QStringLiteral("imgNoDCCheck"), QStringLiteral("No DC Check"), 9000, 700, 1500, 330);
    imgNoRangeShift =
        AddLabel(main, QStringLiteral("imgNoRangeShift"), QStringLiteral("No Range Shift"), 9000, 1100, 1500, 330);
    for (QLabel* img : {imgNoDCCheck, imgNoRangeShift}) {
        img->setAlignment(Qt::AlignCenter);
        img->setFrameStyle(QFrame::Box | QFrame::Plain);
        SetBackColor(img, 0x00FFFF);
        SetForeColor(img, kRed);
        img->hide();
    }

    FrameStatusTitle = AddFrame(main, QStringLiteral("FrameStatusTitle"), QString(), 120, 2400, 11460, 1300);
    LabelStatusFrameTitle = modDialogParts::AddLabel(FrameStatusTitle, QStringLiteral("LabelStatusFrameTitle"),
                                                     QStringLiteral("Calibration Status Indicators"), 120, 60, 6000,
                                                     300, true);
    // The position in this list is the index of the item in the server's status array, so the
    // order is fixed. ShowStatus replaces several of these captions later, depending on the
    // booster and the model.
    const char* initial[9] = {"Vport V",   "Vport I, Hi", "Vport I, Lo", "Alignment", "Iport V",
                              "Iport I, Hi", "Iport I, Lo", "Sense Ch",  "TCs"};
    for (int i = 0; i <= 8; ++i) {
        auto* t = TextCalStatus.Add(i, new TextBox(QString(), FrameStatusTitle));
        t->SetText(QString::fromLatin1(initial[i]));
        // The boxes serve as indicators: locked against typing and left out of the focus order.
        t->SetLocked(true);
        t->setFocusPolicy(Qt::NoFocus);
        t->setAlignment(Qt::AlignCenter);
        // Nine boxes just fill the frame: the last one starts at 90 + 8 * 1260 = 10170 and ends at
        // 11370, inside the width of 11460.
        Twips::Move(t, 90 + i * 1260, 480, 1200, 480);
        SetBackColor(t, kGrey);
    }

    FrameSenseChannelCal = AddFrame(main, QStringLiteral("FrameSenseChannelCal"), QStringLiteral("Tj Sensing Calibration"),
                                    120, 3900, 2800, 1300);
    SonicClickSenseChBtn =
        AddButton(FrameSenseChannelCal, QStringLiteral("SonicClickSenseChBtn"), QStringLiteral("Sense Channels"), 150,
                  420, 2500, 600);
    FrameVoltageCal = AddFrame(main, QStringLiteral("FrameVoltageCal"), QStringLiteral("Voltage Calibration"), 3100,
                               3900, 2800, 2100);
    SonicClickVportVoltageBtn = AddButton(FrameVoltageCal, QStringLiteral("SonicClickVportVoltageBtn"),
                                          QStringLiteral("Vport Voltage"), 150, 420, 2500, 600);
    SonicClickIportVoltageBtn = AddButton(FrameVoltageCal, QStringLiteral("SonicClickIportVoltageBtn"),
                                          QStringLiteral("Iport Voltage"), 150, 1200, 2500, 600);
    FrameCurrentCal = AddFrame(main, QStringLiteral("FrameCurrentCal"), QStringLiteral("Current Calibration"), 6080,
                               3900, 2800, 4500);
    SonicClickVportCurrentBtn = AddButton(FrameCurrentCal, QStringLiteral("SonicClickVportCurrentBtn"),
                                          QStringLiteral("Vport Current"), 150, 420, 2500, 600);
    SonicClickIportCurrentBtn = AddButton(FrameCurrentCal, QStringLiteral("SonicClickIportCurrentBtn"),
                                          QStringLiteral("Iport Current"), 150, 1200, 2500, 600);
    SonicClickAutoCurrAlignBtn = AddButton(FrameCurrentCal, QStringLiteral("SonicClickAutoCurrAlignBtn"),
                                           QStringLiteral("Autocurrent Alignment"), 150, 1980, 2500, 600);
    SonicClickBoosterCurrentBtn = AddButton(FrameCurrentCal, QStringLiteral("SonicClickBoosterCurrentBtn"),
                                            QStringLiteral("Booster Current"), 150, 2760, 2500, 600);
    SonicClickBoosterAlignmentBtn = AddButton(FrameCurrentCal, QStringLiteral("SonicClickBoosterAlignmentBtn"),
                                              QStringLiteral("Booster Alignment"), 150, 3540, 2500, 600);
    FrameThermocoupleVerification = AddFrame(main, QStringLiteral("FrameThermocoupleVerification"),
                                             QStringLiteral("Thermocouples"), 9060, 3900, 2520, 1300);
    SonicClickThermocouplesBtn = AddButton(FrameThermocoupleVerification, QStringLiteral("SonicClickThermocouplesBtn"),
                                           QStringLiteral("Thermocouples"), 210, 420, 2100, 600);
    SonicClickGenerateReportBtn = AddButton(main, QStringLiteral("SonicClickGenerateReportBtn"),
                                            QStringLiteral("Generate Report"), 9060, 7800, 2520, 600);

    // A button with its server command for the standard model and for the B model. Where both are
    // the same, the model makes no difference.
    struct Cmd {
        SonicClickButton* button;
        int code, codeB;
    };
    const Cmd cmds[] = {
        {SonicClickVportVoltageBtn, kICalVportV, kICalKs7BVportV},
        {SonicClickVportCurrentBtn, kICalVportCurr, kICalKs7BCurr},
        {SonicClickIportVoltageBtn, kICalIportV, kICalKs7BIportV},
        {SonicClickIportCurrentBtn, kICalIportCurr, kICalIportCurr},
        {SonicClickBoosterCurrentBtn, kICalBoosterCurr, kICalBoosterCurr},
        {SonicClickAutoCurrAlignBtn, kICalAutoCurrAlign, kICalKs7B_ACAlign},
        {SonicClickSenseChBtn, kICalSenseCh, kICalSenseCh},
        {SonicClickThermocouplesBtn, kICalTcTemp, kICalTcTemp},
        {SonicClickBoosterAlignmentBtn, kICalBoosterACAlign, kICalBoosterACAlign},
    };
    // The entry is captured by value because the array is gone when this method returns. The model
    // is read at the click and not here, so a change of gModelIsB after the page was built still
    // selects the right command.
    for (const Cmd& c : cmds)
        connect(c.button, &SonicClickButton::Click, this,
                [this, c] { StartCalibration(G().gModelIsB ? c.codeB : c.code); });
    connect(SonicClickGenerateReportBtn, &SonicClickButton::Click, this, [this] { GenerateReportClick(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { LeaveHub(true); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { LeaveHub(false); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
}

void frmInstCalibMenu::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

// Prepares the page and fetches the server object. A missing test manager or a failing call leaves
// mInstrCalib empty, and the methods that use it test for that before each call.
void frmInstCalibMenu::Form_Load() {
    // Selecting Adjust below can run OptionCalibTypeClick. While this flag is set, that handler
    // stops before it arranges the fields and reads the status.
    mLoading = true;
    SetKeyPreview(true);
    mInitDone = false;
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    OptionCalibType(1)->SetValue(true);
    mInstrCalib.reset();
    try {
        if (G().gTestMgr) mInstrCalib = G().gTestMgr->InstrCalib();
    } catch (...) {
        mInstrCalib.reset();
    }
    mLoading = false;
}

// Releases the page's share of the server object; Form_Load fetches it again.
void frmInstCalibMenu::Form_Unload(int&) { mInstrCalib.reset(); }

// Marks that the page has really been shown again, for Form_Activate to use up. The flag is set
// ahead of the base class's handling, so whatever that sets off already sees it.
void frmInstCalibMenu::showEvent(QShowEvent* event) {
    mShownAfresh = true;
    Form::showEvent(event);
}

// Puts a visit back to its starting state: report off, nothing calibrated yet, both switches at
// their defaults and Adjust selected. A failing SetUp is ignored, so the page opens even without a
// working server.
void frmInstCalibMenu::FirstTimeInit() {
    try {
        if (mInstrCalib) mInstrCalib->SetUp();
    } catch (...) {
    }
    ToggleEnabled(SonicClickGenerateReportBtn, false);
    mReportDone = false;
    mCalDone = false;
    // The setting is held in hundredths of a milliampere: 2500 gives 25.0 and brings the message,
    // 2000 gives exactly 20.0 and does not. It is a warning and does not stop the calibration.
    if (SysParam(kSP_AdjSense) / 100.0 > 20.0)
        Desktop::MsgBox(QStringLiteral("Sense currents higher than 20 mA cannot be used during calibration. ") +
                            QStringLiteral("\r\n") +
                            QStringLiteral("Change adjustable Sense Current to 20mA from Main Menu, System Options"),
                        Desktop::vbOKOnly, QStringLiteral("Sense Current Setting Problem"));
    mEnableDCCheck = true;
    // The B model starts with range shifting off, and Alt-F4 is ignored there, so it stays off.
    // Its badge is hidden all the same, because it marks a change made by the operator.
    mEnableRangeShift = !G().gModelIsB;
    imgNoDCCheck->hide();
    imgNoRangeShift->hide();
    OptionCalibType(1)->SetValue(true);
    // Set last, because until then ShowStatus does not record a finished calibration and the type
    // options cannot be locked.
    mInitDone = true;
}

// Runs on arrival and on each return to the page. The order counts: the mode must be known before
// RefreshCalStatus, which colours by it, and the status must be read before
// ArrangeCalibratorFields, which locks the type options by the mCalDone found there.
void frmInstCalibMenu::Form_Activate() {
    // A new visit from the main page starts afresh; the return from a modal
    // dialog of this page is no new visit.
    const Form* previous = modPageStack::GetPreviousPage();
    const bool fromMain = mShownAfresh && previous && previous->objectName() == QLatin1String("frmSystemMainPage");
    mShownAfresh = false;
    // Initialization is also due when the hub has been loaded anew or was left through LeaveHub,
    // whichever page came before.
    if (fromMain || !mInitDone) FirstTimeInit();

    // The boxes are refilled from the stored numbers, which StartCalibration and the two Read
    // methods take from the boxes. With the booster active the TC boxes are shown blank, while the
    // stored TC numbers are not changed here.
    txtBoxCalSerialNum->SetText(mCalSerNum);
    txtBoxCalCertNum->SetText(mCalCertNum);
    if (!BoosterActive()) {
        txtBoxTCCalSerialNum->SetText(mTCCalSerNum);
        txtBoxTCCalCertNum->SetText(mTCCalCertNum);
    } else {
        txtBoxTCCalSerialNum->SetText(QString());
        txtBoxTCCalCertNum->SetText(QString());
    }
    QString date;
    try {
        if (mInstrCalib) date = mInstrCalib->CalDate();
    } catch (...) {
    }
    // The global date is replaced in each case, also by an empty one. An empty date shows as
    // "never done".
    G().gCalDate = Variant(date);
    LabelCalDateFld->setText(date.isEmpty() ? QStringLiteral("never done") : date);
    LabelSerialNumberFld->setText(QString::number(G().gSerialNum));
    mCalMode = OptionCalibType(0)->Value() ? kICalModeVerify : kICalModeAdjust;
    RefreshCalStatus();
    ArrangeCalibratorFields();
    ArrangeCalButtons();
}

// Reads the status array from the server, updates the indicators and enables the report when
// everything needed is done. Without a server, after a failed call or with anything but a
// one-dimensional array it returns and leaves the display as it was.
void frmInstCalibMenu::RefreshCalStatus() {
    VBArray status;
    try {
        if (!mInstrCalib) return;
        mInstrCalib->GetStatus(status);
    } catch (...) {
        return;
    }
    if (status.dims() != 1) return;
    bool allDone = true;
    // Starts at 0 whatever the lower bound is: ShowStatus passes over indexes below it, and
    // allDone looks just at items inside the bounds.
    for (int i = 0; i <= status.UBound(); ++i) {
        ShowStatus(i, status);
        if (i >= status.LBound() && !VB::CBool(status.get(i))) allDone = false;
    }
    // The bounds are tested before the array is read, so an item the server did not deliver counts
    // as not done.
    auto item = [&](int i) { return i >= status.LBound() && i <= status.UBound() && VB::CBool(status.get(i)); };
    const bool booster = BoosterActive();
    // An active booster needs just its two items; otherwise each item delivered must be done. With
    // items 0 to 8 all done but item 4, the analyzer's set is incomplete.
    const bool complete = booster ? item(kICalStatAutoI) && item(kICalStatSenseChBoostI) : allDone;
    // This method can switch the report on but not off; that is left to FirstTimeInit. Verify mode
    // does not enable it, even with a complete status.
    if (mCalMode == kICalModeAdjust && complete) {
        ToggleEnabled(SonicClickGenerateReportBtn, true);
        if (booster) G().gBoosterCalDate = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    }
}

// Updates the caption and colour of one indicator. Errors are caught per item, so one failing item
// brings a message and the loop in RefreshCalStatus goes on with the next.
void frmInstCalibMenu::ShowStatus(int i, const VBArray& status) {
    if (i < 0 || i > status.UBound() || i < status.LBound()) return;
    try {
        TextBox* t = TextCalStatus(i);
        if (!t) return;
        const bool noAccessory = SysParam(kSp_PwrAccType) == double(kNoPwrAccessory);
        const bool booster = BoosterActive();
        const bool boosterCurrent = SysParam(kSP_BoosterCurr) > 0.0;
        // Some positions mean something else with a booster or without a power accessory, so the
        // caption is set anew each time. "--" marks the low Vport and both Iport current ranges
        // when a booster current is set.
        switch (i) {
        case kICalStatVportIHi:
            t->SetText(noAccessory && G().gModelIsB ? QStringLiteral("Current") : QStringLiteral("VportI, Hi"));
            break;
        case kICalStatVportILo: t->SetText(boosterCurrent ? QStringLiteral("--") : QStringLiteral("VportI, Lo")); break;
        case kICalStatIportIHi: t->SetText(boosterCurrent ? QStringLiteral("--") : QStringLiteral("IportI, Hi")); break;
        case kICalStatIportILo: t->SetText(boosterCurrent ? QStringLiteral("--") : QStringLiteral("IportI, Lo")); break;
        case kICalStatSenseChBoostI:
            t->SetText(booster ? QStringLiteral("Booster I") : QStringLiteral("Sense Ch."));
            break;
        default: break;
        }
        const bool done = VB::CBool(status.get(i));
        int color;
        // Grey means that the item does not count at present, and these tests come before done or
        // not done. With the booster active in Adjust mode a finished Vport voltage stays grey,
        // while a finished kICalStatAutoI turns green; an unfinished one is red.
        if (mCalMode != kICalModeAdjust) color = kGrey;
        else if (booster && i != kICalStatAutoI && i != kICalStatSenseChBoostI) color = kGrey;
        else if (noAccessory && G().gModelIsB &&
                 (i == kICalStatVportILo || i == kICalStatIportIHi || i == kICalStatIportILo))
            color = kGrey;
        else {
            color = done ? kGreen : kRed;
            // Remembers that something that counts has been calibrated in this visit. It is not
            // taken back here; FirstTimeInit clears it.
            if (done && mInitDone && !mCalDone) mCalDone = true;
        }
        SetBackColor(t, color);
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error in ShowStatus: ") + ErrorText::ToVBError(std::current_exception()).Description(),
                        Desktop::vbExclamation);
    }
}

// Adapts captions, colours and enabled states of the number boxes to the booster: the first pair
// then names the booster's calibrator, and the TC pair is switched off because thermocouples are
// not calibrated in that case.
void frmInstCalibMenu::ArrangeCalibratorFields() {
    const bool booster = BoosterActive();
    FrameSenseChannelCal->setEnabled(true);
    ToggleEnabled(SonicClickSenseChBtn, !booster);
    ToggleEnabled(SonicClickThermocouplesBtn, !booster);
    for (TextBox* b : {txtBoxCalSerialNum, txtBoxCalCertNum}) {
        b->setEnabled(true);
        SetBackColor(b, kLightYellow);
    }
    LabelCalSerNum->setText(booster ? QStringLiteral("Booster Calibrator Serial No.:")
                                    : kModel + QStringLiteral(" Calibrator Serial No.:"));
    LabelCalCertNum->setText(booster ? QStringLiteral("Booster Calibrator Cert. #:")
                                     : kModel + QStringLiteral(" Calibrator Cert. #:"));
    for (TextBox* b : {txtBoxTCCalSerialNum, txtBoxTCCalCertNum}) {
        b->setEnabled(!booster);
        SetBackColor(b, booster ? kLightGrey : kLightYellow);
    }
    LabelTCCalSerNum->setEnabled(!booster);
    LabelTCCalCertNum->setEnabled(!booster);
    // Once an adjustment is recorded, the type can no longer be changed in this visit, so
    // verification and adjustment are not mixed. In Verify mode both options stay available.
    const bool locked = mCalMode == kICalModeAdjust && mInitDone && mCalDone;
    OptionCalibType(0)->setEnabled(!locked);
    OptionCalibType(1)->setEnabled(!locked);
}

// Enables the calibrations that suit the equipment: the two booster buttons or the analyzer's own,
// not both groups at once. The Thermocouples button is not in the list; ArrangeCalibratorFields
// and the type options handle it.
void frmInstCalibMenu::ArrangeCalButtons() {
    SonicClickVportCurrentBtn->SetCaption(QStringLiteral("Vport Current"));
    const QList<SonicClickButton*> ports{SonicClickVportVoltageBtn, SonicClickIportVoltageBtn, SonicClickVportCurrentBtn,
                                         SonicClickIportCurrentBtn, SonicClickAutoCurrAlignBtn, SonicClickSenseChBtn};
    if (BoosterActive()) {
        ToggleEnabled(SonicClickBoosterCurrentBtn, true);
        ToggleEnabled(SonicClickBoosterAlignmentBtn, true);
        for (SonicClickButton* b : ports) ToggleEnabled(b, false);
        return;
    }
    ToggleEnabled(SonicClickBoosterCurrentBtn, false);
    ToggleEnabled(SonicClickBoosterAlignmentBtn, false);
    for (SonicClickButton* b : ports) ToggleEnabled(b, true);
    // Must come after the loop that enables the whole group, which would otherwise switch the
    // Iport current button on again for the B model.
    if (G().gModelIsB) {
        SonicClickVportCurrentBtn->SetCaption(QStringLiteral("Heating Current"));
        ToggleEnabled(SonicClickIportCurrentBtn, false);
    }
}

// Yes or No with No as the default, so Enter pressed by habit does not pass a warning. Closing
// without Yes counts as No.
bool frmInstCalibMenu::Ask(const QString& question) {
    return Desktop::MsgBox(question, Desktop::vbYesNo | Desktop::vbExclamation | Desktop::vbDefaultButton2) ==
           Desktop::vbYes;
}

// Copies the boxes to the stored numbers. Trimming makes an entry of spaces count as blank in the
// questions that follow.
void frmInstCalibMenu::ReadCalibratorBoxes() {
    mCalSerNum = txtBoxCalSerialNum->Text().trimmed();
    mCalCertNum = txtBoxCalCertNum->Text().trimmed();
}

// The same for the thermocouple calibrator, kept apart because the report does not read these
// boxes with the booster active.
void frmInstCalibMenu::ReadTcCalibratorBoxes() {
    mTCCalSerNum = txtBoxTCCalSerialNum->Text().trimmed();
    mTCCalCertNum = txtBoxTCCalCertNum->Text().trimmed();
}

// Changes between Adjust (1) and Verify (0). Verify first asks about blank calibrator numbers; an
// answer of No selects Adjust again and returns before mCalMode takes the new value.
void frmInstCalibMenu::OptionCalibTypeClick(int index) {
    if (index == 1) {
        ToggleEnabled(SonicClickThermocouplesBtn, true);
    } else {
        // The questions about blank numbers are for a calibration of the
        // analyzer itself, not of an active booster.
        const bool ask = !BoosterActive();
        ReadCalibratorBoxes();
        // The question comes just when both numbers are blank; a serial number without a
        // certificate number, or the reverse, passes without asking.
        if (ask && mCalSerNum.isEmpty() && mCalCertNum.isEmpty() &&
            !Ask(QStringLiteral("The ") + kModel +
                 QStringLiteral(" Calibrator Serial and Certificate numbers are blank. Are you sure you want to continue?"))) {
            OptionCalibType(1)->SetValue(true);
            return;
        }
        ReadTcCalibratorBoxes();
        if (ask && mTCCalSerNum.isEmpty() && mTCCalCertNum.isEmpty() &&
            !Ask(QStringLiteral("The Thermocouple Calibrator Serial and Certificate numbers are blank. Are you sure you "
                                "want to continue?"))) {
            OptionCalibType(1)->SetValue(true);
            return;
        }
        ToggleEnabled(SonicClickThermocouplesBtn, false);
    }
    mCalMode = index;
    // The server is set up again for the changed type. A failure is ignored and the page carries
    // on with the new mode.
    try {
        if (mInstrCalib) mInstrCalib->SetUp();
    } catch (...) {
    }
    if (mLoading) return;
    ArrangeCalibratorFields();
    RefreshCalStatus();
}

// Stores the numbers, sends the whole setup to the server and then opens the page that carries out
// the command. Without a server object, or when CmdSetup fails, it returns without opening
// anything, so no calibration page starts on a command the server did not take.
void frmInstCalibMenu::StartCalibration(int code) {
    mCalCmd = code;
    mCalSerNum = txtBoxCalSerialNum->Text().trimmed();
    mCalCertNum = txtBoxCalCertNum->Text().trimmed();
    mTCCalSerNum = txtBoxTCCalSerialNum->Text().trimmed();
    mTCCalCertNum = txtBoxTCCalCertNum->Text().trimmed();
    // The server reads this array by position, through the kICSetupP_ constants. The upper bound
    // is inclusive, so there is one slot more than kICSetupP_NumParams.
    VBArray data = VBArray::Variants(0, kICSetupP_NumParams);
    data.set(kICSetupP_CalMode, Variant(int16_t(mCalMode)));
    data.set(kICSetupP_CalCmd, Variant(int16_t(mCalCmd)));
    data.set(kICSetupP_SerNum, Variant(mCalSerNum));
    data.set(kICSetupP_CertNum, Variant(mCalCertNum));
    data.set(kICSetupP_TCSerNum, Variant(mTCCalSerNum));
    data.set(kICSetupP_TCCertNum, Variant(mTCCalCertNum));
    // The two switches reach the server here, so Alt-F3 and Alt-F4 take effect with the next
    // command started and not at the key press.
    data.set(kICSetupP_EnableDCCheck, Variant(mEnableDCCheck));
    data.set(kICSetupP_EnableRangeShift, Variant(mEnableRangeShift));
    try {
        if (!mInstrCalib) return;
        Variant runMode{int32_t(kICalRunCmd)};
        Variant d(data);
        mInstrCalib->CmdSetup(runMode, d);
    } catch (...) {
        return;
    }
    switch (code) {
    case kICalTcTemp:
        // The page is looked up by name and may not be found; then the hub simply stays in front.
        if (Form* page = Page(QStringLiteral("frmInstCalibTc"))) modPageStack::GoToPage(this, page);
        break;
    case kICalCal:
        if (Form* page = Page(QStringLiteral("frmInstCalibCalibrator"))) modPageStack::GoToPage(this, page);
        break;
    case kICalResetScale: {
        frmInstCalibResetSimplified& dlg = frmInstCalibResetSimplified::Instance();
        dlg.Show(vbModal);
        // The status is read again just when the dialog reports a reset; after a cancelled one the
        // indicators still hold.
        if (dlg.Reset()) RefreshCalStatus();
        break;
    }
    default:
        // Codes from kICalWindTunnel upward open no page. The lower ones not named above, such as
        // the voltage and current calibrations, share the output page.
        if (code >= kICalWindTunnel) break;
        modPageStack::GoToPage(this, &frmInstCalibOutput::Instance());
        break;
    }
}

// Reads the boxes before the certificate dialog opens, since that dialog takes its numbers from
// the hub. An answer of No to a question about blank numbers ends the attempt; the TC numbers are
// asked about just without the booster.
void frmInstCalibMenu::GenerateReportClick() {
    if (BoosterActive()) {
        ReadCalibratorBoxes();
        if (mCalSerNum.isEmpty() && mCalCertNum.isEmpty() &&
            !Ask(QStringLiteral("The ") + kModel +
                 QStringLiteral(" Booster Calibrator Serial No. and Cert. No. are blank. Are you sure you want to continue?")))
            return;
    } else {
        ReadCalibratorBoxes();
        if (mCalSerNum.isEmpty() && mCalCertNum.isEmpty() &&
            !Ask(QStringLiteral("The ") + kModel +
                 QStringLiteral(" Calibrator Serial No. and Cert. No.are blank. Are you sure you want to continue?")))
            return;
        ReadTcCalibratorBoxes();
        if (mTCCalSerNum.isEmpty() && mTCCalCertNum.isEmpty() &&
            !Ask(QStringLiteral("The Thermocouple Calibrator Serial and Certificate numbers are blank. Are you sure you "
                                "want to continue?")))
            return;
    }
    frmInstCalibCertificate::Instance().Show(vbModal);
    mReportDone = true;
}

// The enabled report button serves as the sign that a full adjustment is done, so the question
// comes just when there is a report to lose.
bool frmInstCalibMenu::OkToLeave() {
    if (SonicClickGenerateReportBtn->isEnabled() && !mReportDone)
        return Ask(QStringLiteral("Are you sure you want to exit before generating the Instrument Calibration report?"));
    return true;
}

// The way out for Home, Back and F2. The operator's answer comes first, since Cleanup ends the
// calibration on the server; a failing Cleanup does not keep the operator on the page.
void frmInstCalibMenu::LeaveHub(bool home) {
    if (!OkToLeave()) return;
    try {
        if (mInstrCalib) mInstrCalib->Cleanup();
    } catch (...) {
    }
    // Cleared before the page changes, so that the next activation runs FirstTimeInit whichever
    // page it comes from.
    mInitDone = false;
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}

// F2 and Home are tested before the Alt key and so work with or without it; the remaining keys
// need Alt.
void frmInstCalibMenu::Form_KeyUp(int& KeyCode, int Shift) {
    const bool alt = (Shift & vbAltMask) != 0;
    if (KeyCode == kF2) {
        LeaveHub(false);
        return;
    }
    if (KeyCode == kHome) {
        frmInstCalibKeyMap::Instance().Show(vbModal);
        return;
    }
    if (!alt) return;
    switch (KeyCode) {
    case kF1: StartCalibration(kICalCal); break;
    case kF3:
        mEnableDCCheck = !mEnableDCCheck;
        // The badge shows the exception: it is visible while checking is switched off.
        imgNoDCCheck->setVisible(!mEnableDCCheck);
        break;
    case kF4:
        // The B model has range shifting off for good, so the key changes neither the switch nor
        // the badge.
        if (G().gModelIsB) break;
        mEnableRangeShift = !mEnableRangeShift;
        imgNoRangeShift->setVisible(!mEnableRangeShift);
        break;
    case kF10: StartCalibration(kICalResetScale); break;
    default: break;
    }
}
