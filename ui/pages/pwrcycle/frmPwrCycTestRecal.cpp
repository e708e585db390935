/*
 * Runs the recalibration page around the engine object mTestPwrCyc. Activation reads the setup
 * record, works out which of the 32 ports take part and selects a recalibration type; selecting a
 * type resets the offset boxes and, on a good link, starts the thermocouple watch. The Recal
 * buttons and the previous-values type lead to RunRecal, which fetches the offsets and has
 * ShowOffsetTemps draw them. These paths share mbRecalDone and miTcCount, from which
 * UpdateRecalButtons derives what the operator may press. SelectRecalType has to store the type
 * before ApplyRecalType runs, because the latter branches on it.
 */
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using modJcnCalibPages::SetBackColor;
using modPwrCycPages::kGrey;
using modPwrCycPages::kLightRed;
using modPwrCycPages::kLightYellow;

namespace {
// Set by Instance and cleared by the destructor of the same object, so a later Instance call
// builds a new page instead of handing out a deleted one.
frmPwrCycTestRecal* gInstance = nullptr;

const QString kNoTcMsg =
    QStringLiteral("All reference thermocouples are disconnected. Please connect a thermocouple to continue.");
// Used both to look the run page up and to recognise a return from it by the object name of the
// previous page.
const QString kRunPage = QStringLiteral("frmPwrCycTestRun");

QString Fmt1(double v) { return VB::Format(Variant(v), QStringLiteral("###0.0")); }

// Bounds-checked read from a one-dimensional array: no array, another number of dimensions or an
// index out of range all give an Empty Variant instead of an error.
Variant Elem(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

// Reads an element as a number; a missing element and one that cannot be converted both count as
// 0, so a caller that must tell them from a true 0 has to test Elem itself.
double ElemDbl(const Variant& v, int i) {
    try {
        const Variant e = Elem(v, i);
        return e.isEmpty() ? 0.0 : VB::CDbl(e);
    } catch (...) {
        return 0.0;
    }
}

}  // namespace

frmPwrCycTestRecal& frmPwrCycTestRecal::Instance() {
    if (!gInstance) gInstance = new frmPwrCycTestRecal();
    return *gInstance;
}
bool frmPwrCycTestRecal::Exists() { return gInstance != nullptr; }

frmPwrCycTestRecal::frmPwrCycTestRecal(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPwrCycTestRecal"));
    BuildControls();
}

frmPwrCycTestRecal::~frmPwrCycTestRecal() {
    if (gInstance == this) gInstance = nullptr;
}

void frmPwrCycTestRecal::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Cycle Test - Device Recalibration"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 900, 11000, 9000);
    FrameMain->setFlat(true);

    FrameRecalibrationOptions = AddFrame(FrameMain, QStringLiteral("FrameRecalibrationOptions"),
                                         QStringLiteral("Offset Recalibration Options"), 120, 60, 5200, 1500);
    const char* types[2] = {"Use Previous Recalibration Values", "Recalibration with Thermocouple"};
    // The options are numbered from 1 because their index is stored unchanged in miRecalType; the
    // caption table is numbered from 0.
    for (int i = 1; i <= 2; ++i) {
        auto* o = OptionRecalib.Add(i, new OptionButton(QString(), QString::fromLatin1(types[i - 1]), FrameRecalibrationOptions));
        Twips::Move(o, 240, 360 + (i - 1) * 480, 4700, 340);
    }
    // ActivatePage sets the options and calls SelectRecalType itself. Without the mbActivating
    // test a Click raised meanwhile would select the type a second time.
    OptionRecalib.On(&OptionButton::Click, [this](int i) {
        if (!mbActivating && OptionRecalib(i)->Value()) SelectRecalType(i);
    });

    FrameOptTC = AddFrame(FrameMain, QStringLiteral("FrameOptTC"), QStringLiteral("Select Thermocouple"), 5500, 60, 5300, 1900);
    const char* tcs[3] = {"Tr", "Ts", "Tt"};
    for (int i = 0; i < 3; ++i) {
        auto* o = OptionRecalTC.Add(i, new OptionButton(QString(), QString::fromLatin1(tcs[i]), FrameOptTC));
        Twips::Move(o, 360, 380 + i * 480, 900, 340);
        QLabel* v = LabelRecalTC.Add(i, new QLabel(QString(), FrameOptTC));
        v->setAlignment(Qt::AlignCenter);
        v->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        SetBackColor(v, kLightYellow);
        Twips::Move(v, 1500, 360 + i * 480, 1200, 360);
        QLabel* u = LabelTempC.Add(i, new QLabel(QString::fromUtf8("°C"), FrameOptTC));
        Twips::Move(u, 2800, 380 + i * 480, 600, 340);
    }
    // Of the options in the group, the one being switched off is ignored; only the newly chosen
    // one counts.
    OptionRecalTC.On(&OptionButton::Click, [this](int i) {
        if (OptionRecalTC(i)->Value()) OptionRecalTC_Click(i);
    });

    FrameOffsetTemp = AddFrame(FrameMain, QStringLiteral("FrameOffsetTemp"), QString::fromUtf8("Offset Temperatures (°C)"),
                               120, 2100, 10680, 2700);
    for (int c = 0; c < 8; ++c) {
        QLabel* l = DUT.Add(c, new QLabel(QString::number(c + 1), FrameOffsetTemp));
        l->setAlignment(Qt::AlignCenter);
        Twips::Move(l, 1300 + c * 1150, 300, 1000, 300);
    }
    for (int u = 0; u < 4; ++u) {
        QLabel* l = UnitNum.Add(u, new QLabel(QStringLiteral("Unit %1").arg(u + 1), FrameOffsetTemp));
        Twips::Move(l, 240, 680 + u * 480, 1000, 340);
        for (int c = 0; c < 8; ++c) {
            // Box index is port number minus 1: the third box of unit 2 (u = 1, c = 2) gets k = 10
            // and belongs to port 11.
            const int k = u * 8 + c;
            MaskEdBox* e = MaskEdBoxOffsetTemp.Add(k, new MaskEdBox(QString(), FrameOffsetTemp));
            e->setAlignment(Qt::AlignCenter);
            Twips::Move(e, 1300 + c * 1150, 640 + u * 480, 1000, 380);
            modEntryFields::SelectAllOnFocus(e);
        }
    }
    for (int i = 0; i < MaskEdBoxOffsetTemp.Count(); ++i)
        modNumericEntry::Declare(MaskEdBoxOffsetTemp(i), {QStringLiteral("Offset temperature of port %1").arg(i + 1)});
    MaskEdBoxOffsetTemp.On(&MaskEdBox::Change, [this](int i) { modEntryFields::FilterNumericText(MaskEdBoxOffsetTemp(i)); });

    SonicClickRecalBtn = AddButton(FrameMain, QStringLiteral("SonicClickRecalBtn"), QStringLiteral("Recal"), 240, 5000, 1800, 560);
    SonicClickRepeatRecalBtn = AddButton(FrameMain, QStringLiteral("SonicClickRepeatRecalBtn"), QStringLiteral("Repeat Recal"),
                                         2200, 5000, 1800, 560);
    SonicClickBeginTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickBeginTestBtn"), QStringLiteral("Begin Test"), 8800,
                                       5000, 1900, 560);
    imgNoDCCheck = AddLabel(FrameMain, QStringLiteral("imgNoDCCheck"), QStringLiteral("DC"), 6400, 5000, 520, 520);
    imgNoDCCheck->setAlignment(Qt::AlignCenter);
    imgNoDCCheck->setFrameStyle(QFrame::Box);
    imgNoDCCheck->setToolTip(QStringLiteral("DC check off"));
    modJcnCalibPages::SetForeColor(imgNoDCCheck, 0x0000C0);
    imgNoDCCheck->hide();
    LabelError = AddLabel(FrameMain, QStringLiteral("LabelError"), QString(), 120, 5700, 10680, 1200);
    LabelError->setWordWrap(true);
    modJcnCalibPages::SetForeColor(LabelError, 0x0000FF);

    TimerTc.setObjectName(QStringLiteral("TimerTc"));
    TimerTc.setParent(this);
    TimerTc.setInterval(1000);
    connect(&TimerTc, &Ticker::Tick, this, FormHandlers::Guarded([this] { TimerTc_Timer(); }));

    connect(SonicClickRecalBtn, &SonicClickButton::Click, this, [this] { Recal_Click(); });
    connect(SonicClickRepeatRecalBtn, &SonicClickButton::Click, this, [this] { RepeatRecal_Click(); });
    connect(SonicClickBeginTestBtn, &SonicClickButton::Click, this, [this] { BeginTest_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPwrCycPages::kHelpTopic); });
}

// The watch stays off until ApplyRecalType starts it. mbFreshEntry makes the next activation
// choose the thermocouple type whatever page came before. Without a test manager mTestPwrCyc stays
// null, which is why its users test it.
void frmPwrCycTestRecal::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    TimerTc.setEnabled(false);
    mbFreshEntry = true;
    if (G().gTestMgr) mTestPwrCyc = G().gTestMgr->TestPwrCyc();
}

// The timer stops before the engine object is released, so no tick runs on a page that is being
// taken down.
void frmPwrCycTestRecal::Form_Unload(int& Cancel) {
    (void)Cancel;
    TimerTc.setEnabled(false);
    mTestPwrCyc.reset();
}

void frmPwrCycTestRecal::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

// Ports count from 1 to 32 and index mPortActive directly, hence its 33 entries with slot 0
// unused; other numbers are simply not active.
bool frmPwrCycTestRecal::PortActive(int port) const { return port >= 1 && port <= 32 && mPortActive[port]; }

// The limit works on the magnitude and includes 20 itself: 20.0 and -20.0 turn red, 19.9 stays
// yellow.
int frmPwrCycTestRecal::OffsetColour(float value) { return std::fabs(value) >= 20.0f ? kLightRed : kLightYellow; }

// Filters out activations that are not a real entry before ActivatePage does its work. The stack
// test stands before the mbSkipActivate test so that a late activation does not use up a skip
// meant for the next one.
void frmPwrCycTestRecal::Form_Activate() {
    if (mbActivating) return;
    // A late activation of a page that has already handed over to the next
    // one (it lies on the page stack below it) is no entry of its own.
    if (modPageStack::Slot(modPageStack::TopIndex()) == this) return;
    if (mbSkipActivate) {
        mbSkipActivate = false;
        return;
    }
    mbActivating = true;
    try {
        ActivatePage();
    } catch (...) {
        // A failed server call leaves the page as far as it came.
    }
    // Reached after a failed call as well, since the catch above swallows the error; otherwise
    // later activations would all be turned away.
    mbActivating = false;
}

// Order matters here: the setup record is fetched before the port states are read from it, the
// port states are known before the engine is told of them, and the link result is known before a
// type is selected, as ApplyRecalType starts the watch only on a good link.
void frmPwrCycTestRecal::ActivatePage() {
    auto& g = G();
    LabelError->clear();
    msRecalMsg.clear();
    msTcMsg.clear();
    if (mTestPwrCyc) mTestPwrCyc->CleanupTarn();
    WaitCursor wait;
    Variant info = modSetupPage::FetchSetup(kTestPowerCycle);
    // An answer that is no array leaves the program-wide record as it was, so the port states
    // below then come from the earlier one.
    if (info.isArray()) g.gSetupData = info;
    modPageLayout::SetStatusText(QString(), this);
    // Blocks the boxes first and opens those of active ports below, so a port active on an earlier
    // visit does not stay editable.
    for (int k = 0; k < 32; ++k) {
        MaskEdBoxOffsetTemp(k)->SetText(QString());
        MaskEdBoxOffsetTemp(k)->setEnabled(false);
        SetBackColor(MaskEdBoxOffsetTemp(k), kGrey);
    }
    for (int u = 1; u <= 4; ++u) UnitNum(u - 1)->setEnabled(u <= modPwrCycPages::PC().gPwrCycUnits);
    VBArray bPortStatus(VarType::Boolean, 1, 32);
    for (int p = 1; p <= 32; ++p) {
        // Without cycler units the status table is not consulted and port 1 alone takes part.
        const bool active = modPwrCycPages::PC().gPwrCycUnits > 0
                                ? modPwrCycPages::PortValue(g.gSetupData, kSPC_PortStatus, p) == int(kPortActive)
                                : p == 1;
        mPortActive[p] = active;
        bPortStatus.set(p, Variant(active));
        if (active) {
            MaskEdBoxOffsetTemp(p - 1)->setEnabled(true);
            SetBackColor(MaskEdBoxOffsetTemp(p - 1), kLightYellow);
        }
    }
    mbRecalDone = false;
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    QString errmsg;
    mbLinkFailed = false;
    // On a return from the run page the ports are not announced again; errmsg then stays empty and
    // the link counts as good.
    if (prevName != kRunPage && mTestPwrCyc) {
        if (modPwrCycPages::FieldDbl(g.gSysParams, kSP_BoosterCurr) > 0 || g.gModelIsB)
            LabelError->setText(QStringLiteral("Establishing power supply comm-link.  Please wait ..."));
        mTestPwrCyc->SetTarnActivePorts(bPortStatus, errmsg);
        LabelError->clear();
        // The radiometer's greeting on a good link is information, not a fault.
        mbLinkFailed = !errmsg.isEmpty() && !errmsg.startsWith(QLatin1String("Ok Communication"));
        if (mbLinkFailed) TimerTc.setEnabled(false);
    }
    OptionRecalib(1)->setEnabled(true);
    // A fresh entry, or one from the conditions page, starts with the thermocouple type and waits
    // for Recal. Other returns take the previous values, which ApplyRecalType fetches at once.
    if (prevName == QLatin1String("frmPwrCycTestCond") || mbFreshEntry) {
        ApplyRecalType(true);
        OptionRecalib(2)->SetValue(true);
        SelectRecalType(2);
        mbDcCheck = true;
        imgNoDCCheck->hide();
        mbFreshEntry = false;
    } else {
        OptionRecalib(1)->SetValue(true);
        SelectRecalType(1);
    }
    // Done after the type selection because that clears the messages and may let RunRecal write to
    // LabelError; set earlier, the link error would be lost.
    if (mbLinkFailed) {
        TimerTc.setEnabled(false);
        LabelError->setText(errmsg);
        for (SonicClickButton* b : {SonicClickRecalBtn, SonicClickRepeatRecalBtn, SonicClickBeginTestBtn}) ToggleEnabled(b, false);
    } else if (!errmsg.isEmpty()) {
        // Kept in msRecalMsg as well, so ShowMessage goes on showing it at the next ticks.
        msRecalMsg = errmsg;
        LabelError->setText(errmsg);
    }
}

// The done flag is cleared before ApplyRecalType, not after: for the previous-values type that
// call already runs the recalibration, which sets the flag again.
void frmPwrCycTestRecal::SelectRecalType(int index) {
    msRecalMsg.clear();
    msTcMsg.clear();
    mbRecalDone = false;
    miRecalType = index;
    ApplyRecalType(true);
}

// The names listed are left as they are. FrameMain must be among them, since a disabled parent
// widget disables its children too. The Recal, Repeat Recal and Begin Test buttons are not listed,
// so UpdateRecalButtons has to open them again.
void frmPwrCycTestRecal::EnablePageControls(bool bEnable) {
    FormControls::SetAllEnabled(this, bEnable,
                                {QStringLiteral("FrameMain"), QStringLiteral("SonicClickHomeBtn"),
                                 QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("SonicClickHelpBtn"),
                                 QStringLiteral("LabelBanner"), QStringLiteral("OptionRecalib"), QStringLiteral("LabelError"),
                                 QStringLiteral("FrameOffsetTemp"), QStringLiteral("FrameRecalibrationOptions"),
                                 QStringLiteral("UnitNum"), QStringLiteral("DUT"), QStringLiteral("ShapeBannerBar"),
                                 QStringLiteral("StatusBar"), QStringLiteral("MaskEdBoxOffsetTemp")});
}

// Puts the page into the state of miRecalType. The watch is stopped while controls change and
// started again near the end. RunRecal comes last because the engine must have been told the type
// first.
void frmPwrCycTestRecal::ApplyRecalType(bool bReset) {
    TimerTc.setEnabled(false);
    EnablePageControls(false);
    if (bReset) {
        ClearOffsetBoxes();
        // mRecalValues is not cleared with it, so the last offsets can be shown again if the next
        // recalibration returns nothing.
        mRecalResult = Variant();
    }
    if (miRecalType == kRecalTypeTc) {
        FrameOptTC->setEnabled(true);
        // The three options start out disabled; the next tick enables those whose thermocouple
        // gives a reading.
        for (int i = 0; i < 3; ++i) {
            OptionRecalTC(i)->setEnabled(false);
            LabelRecalTC(i)->setEnabled(false);
            LabelTempC(i)->setEnabled(false);
        }
        // With the first thermocouple already chosen, its handler is called directly so that
        // mbRecalDone is cleared and the buttons are refreshed.
        if (OptionRecalTC(0)->Value()) OptionRecalTC_Click(0);
        else OptionRecalTC(0)->SetValue(true);
        LabelRecalTC(0)->setEnabled(true);
        LabelTempC(0)->setEnabled(true);
    }
    if (bReset) ShadeOffsetBoxes();
    else ShowOffsetTemps();
    if (mTestPwrCyc) mTestPwrCyc->let_RecalTypeTarn(RecalTypes(miRecalType));
    if (!mbLinkFailed) TimerTc.setEnabled(true);
    if (miRecalType == kRecalTypePrev) RunRecal();
}

void frmPwrCycTestRecal::ClearOffsetBoxes() {
    for (int k = 0; k < 32; ++k) {
        MaskEdBoxOffsetTemp(k)->SetText(QString());
        SetBackColor(MaskEdBoxOffsetTemp(k), kLightYellow);
    }
}

// Follows ClearOffsetBoxes, which paints the whole grid yellow, and turns the boxes of inactive
// ports grey.
void frmPwrCycTestRecal::ShadeOffsetBoxes() {
    for (int p = 1; p <= 32; ++p) SetBackColor(MaskEdBoxOffsetTemp(p - 1), mPortActive[p] ? kLightYellow : kGrey);
}

void frmPwrCycTestRecal::ShowRecalValues(const Variant& values) {
    mRecalValues = values;
    ShowOffsetTemps();
}

// Draws mRecalValues, where element p belongs to port p. The colour is chosen from the unrounded
// value: 19.96 reads 20.0 but stays yellow.
void frmPwrCycTestRecal::ShowOffsetTemps() {
    for (int p = 1; p <= 32; ++p) {
        MaskEdBox* box = MaskEdBoxOffsetTemp(p - 1);
        QFont f = box->font();
        if (!mRecalValues.isEmpty() && mPortActive[p] && !Elem(mRecalValues, p).isEmpty()) {
            const float v = float(ElemDbl(mRecalValues, p));
            box->SetText(Fmt1(v));
            f.setBold(true);
            SetBackColor(box, OffsetColour(v));
        } else {
            box->SetText(QString());
            f.setBold(false);
            SetBackColor(box, kGrey);
        }
        box->setFont(f);
    }
}

// Element 0 of the result is the reference temperature; it goes to label n - 1 and is shown only
// when above 0. With n = 4, which RunRecal passes when no thermocouple is chosen, the labels stay
// untouched.
void frmPwrCycTestRecal::ShowRecalTcTemp(int n) {
    if (miRecalType == kRecalTypeTc) {
        if (n >= 1 && n <= 3) {
            LabelRecalTC(n - 1)->clear();
            const double t = ElemDbl(mRecalResult, 0);
            if (t > 0) LabelRecalTC(n - 1)->setText(Fmt1(t));
        }
    } else {
        for (int i = 0; i < 3; ++i) LabelRecalTC(i)->clear();
    }
}

// Stops the watch and greys both recalibration buttons for the length of the engine call. The
// buttons are not opened again here; that is left to UpdateRecalButtons, called by the click
// handlers and by the next tick.
void frmPwrCycTestRecal::RunRecal() {
    TimerTc.setEnabled(false);
    ToggleEnabled(SonicClickRecalBtn, false);
    ToggleEnabled(SonicClickRepeatRecalBtn, false);
    msRecalMsg.clear();
    msTcMsg.clear();
    try {
        int tcCode = 0;
        if (miRecalType == kRecalTypeTc) {
            // The engine gets 1 to 3 for the first chosen thermocouple, 4 when none is chosen, and
            // 0 for the previous-values type.
            tcCode = 4;
            for (int i = 0; i < 3; ++i)
                if (OptionRecalTC(i)->Value()) {
                    tcCode = i + 1;
                    break;
                }
        }
        QString retMsg;
        if (mTestPwrCyc)
            mRecalResult = mTestPwrCyc->RecalAllTarn(Variant(int16_t(miRecalType)), int16_t(tcCode), retMsg,
                                                     int16_t(modPwrCycPages::PC().gPwrCycUnits));
        mbRecalDone = true;
        msRecalMsg = retMsg;
        LabelError->setText(retMsg);
        ShowRecalTcTemp(tcCode);
        // An empty result keeps the offsets shown before.
        if (!mRecalResult.isEmpty()) mRecalValues = mRecalResult;
        ShowOffsetTemps();
    } catch (...) {
        // The watch goes on; the page shows what it had.
    }
    // Stands outside the try block so that the watch also resumes after a failed call.
    if (!mbLinkFailed) TimerTc.setEnabled(true);
}

// Reads the thermocouples and brings options, message and buttons in line with them. mbTicking
// turns away a tick that arrives while the server call of an earlier one is still under way.
void frmPwrCycTestRecal::TimerTc_Timer() {
    if (mbTicking) return;
    mbTicking = true;
    // Starting from blanks means that a failed read counts as three disconnected thermocouples.
    QStringList readings{QString(), QString(), QString()};
    try {
        Variant arr;
        if (G().gTestMgr) G().gTestMgr->System()->ReadTCs(arr);
        for (int i = 1; i <= 3; ++i) {
            const Variant v = Elem(arr, i);
            readings[i - 1] = v.isEmpty() || v.isNull() ? QString() : VB::CStr(v).trimmed();
        }
    } catch (...) {
    }
    miTcCount = 0;
    for (int i = 1; i <= 3; ++i) {
        const QString& r = readings[i - 1];
        LabelRecalTC(i - 1)->setText(r.isEmpty() ? QString() : Fmt1(modPwrCycPages::Num(r)));
        OptionRecalTC(i - 1)->setEnabled(!r.isEmpty() && miRecalType == kRecalTypeTc);
        if (!r.isEmpty()) ++miTcCount;
    }
    // Drops a choice whose thermocouple has gone and falls back on the first usable one. With
    // readings for the second and third only, a choice of the first moves to the second. It relies
    // on the enabled states set in the loop above.
    bool anySelected = false;
    for (int i = 0; i < 3; ++i) {
        if (!OptionRecalTC(i)->Value()) continue;
        if (readings[i].isEmpty()) OptionRecalTC(i)->SetValue(false);
        else anySelected = true;
    }
    if (!anySelected)
        for (int i = 0; i < 3; ++i)
            if (OptionRecalTC(i)->isEnabled()) {
                OptionRecalTC(i)->SetValue(true);
                break;
            }
    msTcMsg = miTcCount == 0 ? kNoTcMsg : QString();
    // Without a thermocouple the recalibration message gives way, so the warning stands alone.
    if (!msTcMsg.isEmpty()) msRecalMsg.clear();
    ShowMessage();
    UpdateRecalButtons();
    mbTicking = false;
}

void frmPwrCycTestRecal::ShowMessage() {
    const QString msg = msRecalMsg.isEmpty() ? msTcMsg : msRecalMsg + QStringLiteral(" ") + msTcMsg;
    if (!msg.isEmpty() && msg != LabelError->text()) LabelError->setText(msg);
}

// Nothing can be started without a connected thermocouple. For the thermocouple type, Recal is
// offered before a recalibration and Repeat Recal with Begin Test after it; Recal itself was
// greyed by RunRecal and is not touched in that case.
void frmPwrCycTestRecal::UpdateRecalButtons() {
    const bool bTc = miTcCount >= 1;
    // Begin Test leads to the run page; without one in the program it stays greyed.
    const bool haveRun = modResistPages::Page(kRunPage) != nullptr;
    if (miRecalType == kRecalTypePrev) {
        ToggleEnabled(SonicClickBeginTestBtn, bTc && mbRecalDone && haveRun);
        mbRecalDone = true;
    } else if (mbRecalDone) {
        ToggleEnabled(SonicClickRepeatRecalBtn, bTc);
        ToggleEnabled(SonicClickBeginTestBtn, bTc && haveRun);
    } else {
        ToggleEnabled(SonicClickRecalBtn, bTc);
        ToggleEnabled(SonicClickRepeatRecalBtn, false);
        ToggleEnabled(SonicClickBeginTestBtn, false);
    }
}

// Offsets taken against another thermocouple no longer count, so the page falls back to offering
// Recal.
void frmPwrCycTestRecal::OptionRecalTC_Click(int index) {
    (void)index;
    mbRecalDone = false;
    UpdateRecalButtons();
}

void frmPwrCycTestRecal::Recal_Click() {
    WaitCursor wait;
    // Set ahead of the call, so that even a failed one leaves Repeat Recal as the way to try
    // again.
    mbRecalDone = true;
    RunRecal();
    UpdateRecalButtons();
    // The previous-values type opens once Recal has turned grey, that is, after a recalibration
    // was made.
    OptionRecalib(1)->setEnabled(!SonicClickRecalBtn->isEnabled());
}

void frmPwrCycTestRecal::RepeatRecal_Click() {
    WaitCursor wait;
    RunRecal();
    UpdateRecalButtons();
}

// Without a run page it returns before anything is changed. Otherwise the watch is stopped,
// because this page stays on the stack, and InitTarnRecals is called before the run page is
// activated.
void frmPwrCycTestRecal::BeginTest_Click() {
    Form* run = modResistPages::Page(kRunPage);
    if (!run) return;
    msRecalMsg.clear();
    msTcMsg.clear();
    LabelError->clear();
    mbSkipActivate = false;
    TimerTc.setEnabled(false);
    if (mTestPwrCyc) mTestPwrCyc->InitTarnRecals();
    modPageStack::GoToPage(this, run);
}

// Shared by Home and Back. Besides releasing the engine's state it marks the next visit as a fresh
// entry, so that visit starts with the thermocouple type again.
void frmPwrCycTestRecal::LeaveRecalPage() {
    TimerTc.setEnabled(false);
    if (mTestPwrCyc) mTestPwrCyc->CleanupTarn();
    mbFreshEntry = true;
    mbSkipActivate = false;
}

void frmPwrCycTestRecal::Home_Click() {
    LeaveRecalPage();
    modPageStack::GoHome();
}

void frmPwrCycTestRecal::Back_Click() {
    LeaveRecalPage();
    modPageStack::GoBack();
}

void frmPwrCycTestRecal::Form_KeyUp(int& KeyCode, int Shift) {
    const bool alt = (Shift & 4) != 0;
    switch (KeyCode) {
        case 113: Back_Click(); break;
        case 114:
            if (alt) {
                mbDcCheck = !mbDcCheck;
                imgNoDCCheck->setVisible(!mbDcCheck);
            } else if (SonicClickBeginTestBtn->isEnabled()) {
                BeginTest_Click();
            } else if (SonicClickRecalBtn->isEnabled()) {
                Recal_Click();
            }
            break;
        case 115:
            // As its button: no recalibration without a connected thermocouple.
            if (SonicClickRepeatRecalBtn->isEnabled()) RepeatRecal_Click();
            break;
        case 36:
            if (Form* keys = modResistPages::Page(QStringLiteral("frmResistTestKeyMap"))) {
                // Set before the modal window opens, so the activation after it closes does not
                // start the page over.
                mbSkipActivate = true;
                keys->Show(vbModal);
            }
            break;
        default: break;
    }
}
