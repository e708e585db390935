/*
 * Edits the conditions of a power cycling test and keeps the boxes and the setup record gSetupData
 * in step. On entry Form_Activate fetches the record and SyncConditions(true) fills the page;
 * Continue, Home and Back store it with SyncConditions(false) and stay on the page if that fails.
 * Between the two, each change of current, voltage, ON time, duty cycle or interval recalculates
 * the read-only boxes from the texts shown. A resumed test (gPwrCycExisting) has most of its
 * definition locked, and both directions of the sync respect that.
 */
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/pwrcycle/frmPwrCycCondEdit.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using modJcnCalibPages::SetBackColor;
using modPwrCycPages::Field;
using modPwrCycPages::FieldDbl;
using modPwrCycPages::FieldInt;
using modPwrCycPages::Num;
using modPwrCycPages::RoundEven;
using modPwrCycPages::SetField;

namespace {
frmPwrCycTestCond* gInstance = nullptr;
constexpr int kButtonFace = -1;   // the system colour: the box's own palette

void SetFace(QWidget* w, int colour) {
    if (colour == kButtonFace) {
        // A widget without a colour of its own is left alone, which spares it a needless style
        // sheet reset at each recalculation.
        if (modJcnCalibPages::BackColorOf(w) == -1) return;
        // An invalid QVariant removes the dynamic property, so the widget counts as uncoloured
        // again.
        w->setProperty("vbBackColor", QVariant());
        w->setStyleSheet(QString());
    } else {
        SetBackColor(w, colour);
    }
}

QString Fmt(double v, const char* f) { return VB::Format(Variant(v), QString::fromLatin1(f)); }

// A field in its general text form ("2.5", "4"; 0 shows as an empty box).
QString General(const Variant& v) {
    try {
        // An array is no single value and a zero field means nothing was entered, so both leave
        // the box empty, as does a value that fails to convert.
        if (v.isEmpty() || v.isArray() || VB::CDbl(v) == 0.0) return QString();
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}
}  // namespace

frmPwrCycTestCond& frmPwrCycTestCond::Instance() {
    if (!gInstance) gInstance = new frmPwrCycTestCond();
    return *gInstance;
}
bool frmPwrCycTestCond::Exists() { return gInstance != nullptr; }

frmPwrCycTestCond::frmPwrCycTestCond(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPwrCycTestCond"));
    BuildControls();
}

frmPwrCycTestCond::~frmPwrCycTestCond() {
    // Only the registered page clears the pointer; after that Instance() builds a new one.
    if (gInstance == this) gInstance = nullptr;
}

void frmPwrCycTestCond::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Cycler Test Conditions"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);

    FrameSenseChannels = AddFrame(FrameMain, QStringLiteral("FrameSenseChannels"), QStringLiteral("Active Port Selection"),
                                  120, 120, 11400, 2500);
    // The grid has one column for each of 8 channels and one row for each of 4 units.
    for (int c = 0; c < 8; ++c) {
        QLabel* l = ChLabel.Add(c, new QLabel(QString::number(c + 1), FrameSenseChannels));
        l->setAlignment(Qt::AlignCenter);
        Twips::Move(l, 1500 + c * 1200, 300, 600, 300);
    }
    for (int u = 0; u < 4; ++u) {
        QLabel* l = LabUnit.Add(u, new QLabel(QStringLiteral("Unit %1").arg(u + 1), FrameSenseChannels));
        Twips::Move(l, 240, 640 + u * 420, 1100, 300);
        for (int c = 0; c < 8; ++c) {
            // Ports are numbered through the units: unit 3, channel 2 gives k = 2 * 8 + 1 = 17,
            // which is port 18 in the record. Box indexes start at 0 and record ports at 1, and
            // the loops over kPorts rely on all of these boxes existing.
            const int k = u * 8 + c;
            auto* b = CheckChannel.Add(k, new CheckBox(QString(), QString(), FrameSenseChannels));
            Twips::Move(b, 1650 + c * 1200, 620 + u * 420, 360, 340);
        }
    }

    FrPwrCycDefintion = AddFrame(FrameMain, QStringLiteral("FrPwrCycDefintion"), QStringLiteral("Power-Cycle Definition"),
                                 120, 2740, 11400, 3300);
    // Lays out caption, box and unit from one left edge and returns the box for the caller to
    // name. An up-down beside such a box must repeat the sums: for left = 240 the box ends at 240
    // + 2850 + 1000 = 4090, where UpDownSetPt is placed.
    auto row = [](QWidget* parent, const QString& caption, int left, int top, const QString& unit, int unitWidth = 1500) {
        AddLabel(parent, QString(), caption, left, top + 40, 2800, 300);
        auto* box = new TextBox(QString(), parent);
        Twips::Move(box, left + 2850, top, 1000, 330);
        if (!unit.isEmpty()) AddLabel(parent, QString(), unit, left + 4150, top + 40, unitWidth, 300);
        return box;
    };
    BoxHeatI = row(FrPwrCycDefintion, QStringLiteral("Device Heating Current:"), 240, 360, QStringLiteral("Amps"));
    BoxHeatI->setObjectName(QStringLiteral("BoxHeatI"));
    BoxDevHeatV = row(FrPwrCycDefintion, QStringLiteral("Device Heating V:"), 240, 800, QStringLiteral("Volts"));
    BoxDevHeatV->setObjectName(QStringLiteral("BoxDevHeatV"));
    BoxDevPower = row(FrPwrCycDefintion, QStringLiteral("Heating Power:"), 240, 1240, QStringLiteral("Watts"));
    BoxDevPower->setObjectName(QStringLiteral("BoxDevPower"));
    BoxDevPower->setReadOnly(true);
    BoxChillerSetPt = row(FrPwrCycDefintion, QStringLiteral("Reference Chiller Setpoint"), 240, 1680, QString::fromUtf8("°C"));
    BoxChillerSetPt->setObjectName(QStringLiteral("BoxChillerSetPt"));
    UpDownSetPt = new UpDown(QStringLiteral("UpDownSetPt"), FrPwrCycDefintion);
    Twips::Move(UpDownSetPt, 4090, 1680, 260, 330);
    UpDownSetPt->SetMin(15);
    UpDownSetPt->SetMax(40);
    UpDownSetPt->SetBuddy(BoxChillerSetPt);
    UpDownSetPt->SetValue(18);

    AddLabel(FrPwrCycDefintion, QString(), QStringLiteral("Power-ON Duration:"), 5300, 400, 2300, 300);
    BoxTon = new TextBox(QStringLiteral("BoxTon"), FrPwrCycDefintion);
    Twips::Move(BoxTon, 7650, 360, 1000, 330);
    UpDownTon = new UpDown(QStringLiteral("UpDownTon"), FrPwrCycDefintion);
    Twips::Move(UpDownTon, 8650, 360, 260, 330);
    // The up-down counts milliseconds while BoxTon shows seconds. It therefore has no buddy, and
    // ShowOnTime writes the text instead.
    UpDownTon->SetMin(1000);
    UpDownTon->SetMax(100000);
    UpDownTon->SetIncrement(100);
    UpDownTon->SetValue(1000);
    // Just the label with index 2 is used; it carries the unit and minimum that InitOnTimeControl
    // writes.
    for (int i = 0; i < 3; ++i) {
        QLabel* l = LabelTestLimit.Add(i, new QLabel(QString(), FrPwrCycDefintion));
        l->hide();
    }
    LabelTestLimit(2)->show();
    Twips::Move(LabelTestLimit(2), 9000, 400, 2300, 300);
    LabelTestLimit(2)->setWordWrap(false);
    AddLabel(FrPwrCycDefintion, QString(), QStringLiteral("Power-ON Duty Cycle:"), 5300, 840, 2300, 300);
    BoxDC = new TextBox(QStringLiteral("BoxDC"), FrPwrCycDefintion);
    Twips::Move(BoxDC, 7650, 800, 1000, 330);
    UpDownDutyCycle = new UpDown(QStringLiteral("UpDownDutyCycle"), FrPwrCycDefintion);
    Twips::Move(UpDownDutyCycle, 8650, 800, 260, 330);
    UpDownDutyCycle->SetMin(5);
    // The range runs to 100 although values between 51 and 99 are not kept: DutyCycleChanged turns
    // them into 50 or 100, and 100 means continuous power.
    UpDownDutyCycle->SetMax(100);
    UpDownDutyCycle->SetIncrement(5);
    UpDownDutyCycle->SetValue(50);
    AddLabel(FrPwrCycDefintion, QString(), QStringLiteral("%  (5-50)"), 9000, 840, 1500, 300);
    AddLabel(FrPwrCycDefintion, QString(), QStringLiteral("Power Cycle Period:"), 5300, 1280, 2300, 300);
    BoxPwrCycPeriod = new TextBox(QStringLiteral("BoxPwrCycPeriod"), FrPwrCycDefintion);
    BoxPwrCycPeriod->setReadOnly(true);
    Twips::Move(BoxPwrCycPeriod, 7650, 1240, 1000, 330);
    AddLabel(FrPwrCycDefintion, QString(), QStringLiteral("seconds"), 9000, 1280, 1500, 300);
    AddLabel(FrPwrCycDefintion, QString(), QStringLiteral("Power-OFF Duration:"), 5300, 1720, 2300, 300);
    BoxToff = new TextBox(QStringLiteral("BoxToff"), FrPwrCycDefintion);
    BoxToff->setReadOnly(true);
    Twips::Move(BoxToff, 7650, 1680, 1000, 330);
    AddLabel(FrPwrCycDefintion, QString(), QStringLiteral("seconds"), 9000, 1720, 1500, 300);

    frameLifeTesting = AddFrame(FrameMain, QStringLiteral("frameLifeTesting"), QStringLiteral("Data Collection Specifications"),
                                120, 6160, 11400, 2300);
    // The box and up-down come in by reference, so the call itself fills the page's members. Range
    // and buddy are set before the starting value, so that this value meets the limits and the box
    // already in place.
    auto upRow = [](QWidget* parent, const char* boxName, const char* udName, const QString& caption, int left, int top,
                    const QString& unit, int lo, int hi, int step, int value, TextBox*& box, UpDown*& ud) {
        AddLabel(parent, QString(), caption, left, top + 40, 3300, 300);
        box = new TextBox(QString::fromLatin1(boxName), parent);
        Twips::Move(box, left + 3350, top, 1000, 330);
        ud = new UpDown(QString::fromLatin1(udName), parent);
        Twips::Move(ud, left + 4350, top, 260, 330);
        ud->SetMin(lo);
        ud->SetMax(hi);
        ud->SetIncrement(step);
        ud->SetBuddy(box);
        ud->SetValue(value);
        AddLabel(parent, QString(), unit, left + 4700, top + 40, 1600, 300);
    };
    upRow(frameLifeTesting, "BoxEvalInt", "UpDownTestInterval", QStringLiteral("Pulse-Evaluation Interval:"), 240, 360,
          QStringLiteral("minutes (1-100)"), 1, 100, 1, 10, BoxEvalInt, UpDownTestInterval);
    upRow(frameLifeTesting, "BoxZrelLim", "UpDownZrelLim", QStringLiteral("End-of-Life Relative Impedance:"), 240, 800,
          QStringLiteral("% (110-300)"), 110, 300, 10, 150, BoxZrelLim, UpDownZrelLim);
    upRow(frameLifeTesting, "BoxHcRel", "UpDownHcRel", QStringLiteral("Incremental HC Test Threshold:"), 240, 1240,
          QStringLiteral("% (1-10)"), 1, 10, 1, 5, BoxHcRel, UpDownHcRel);
    AddLabel(frameLifeTesting, QString(), QStringLiteral("Power Cycles per Interval:"), 6600, 400, 2600, 300);
    BoxPwrCycPerInterval = new TextBox(QStringLiteral("BoxPwrCycPerInterval"), frameLifeTesting);
    BoxPwrCycPerInterval->setReadOnly(true);
    Twips::Move(BoxPwrCycPerInterval, 9300, 360, 1200, 330);

    SonicClickEditPorts = AddButton(FrameMain, QStringLiteral("SonicClickEditPorts"), QStringLiteral("Edit Active Ports"), 120,
                                    8700, 2400, 600);
    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      8700, 2000, 600);

    // The boxes of up-downs show their values (read back as they are left);
    // the current and voltage, which the page reads only at Continue, are
    // refused there when they hold no power it can set.
    modNumericEntry::Spec current{QStringLiteral("Device heating current")};
    current.checkedBy = SonicClickContinueBtn;
    modNumericEntry::Declare(BoxHeatI, current);
    modNumericEntry::Spec voltage{QStringLiteral("Device heating voltage")};
    voltage.checkedBy = SonicClickContinueBtn;
    modNumericEntry::Declare(BoxDevHeatV, voltage);
    modNumericEntry::Spec onTime{QStringLiteral("Power-ON duration"), UpDownTon};
    // Ties the two units together: 2.5 seconds in the box stand for 2500 on the up-down.
    onTime.scale = [] { return 1000.0; };
    // The up-down cannot show itself in this box, so the text comes from ApplyOnTimeStep, which
    // picks the decimals to suit the size.
    onTime.showSpin = [this] { ApplyOnTimeStep(); };
    modNumericEntry::Declare(BoxTon, onTime);
    modNumericEntry::Spec dutyCycle{QStringLiteral("Power-ON duty cycle"), UpDownDutyCycle};
    dutyCycle.showSpin = [this] { DutyCycleChanged(); };
    modNumericEntry::Declare(BoxDC, dutyCycle);
    modNumericEntry::Declare(BoxChillerSetPt, {QStringLiteral("Chiller set point"), UpDownSetPt});
    modNumericEntry::Declare(BoxEvalInt, {QStringLiteral("Pulse-evaluation interval"), UpDownTestInterval});
    modNumericEntry::Declare(BoxZrelLim, {QStringLiteral("End-of-life relative impedance"), UpDownZrelLim});
    modNumericEntry::Declare(BoxHcRel, {QStringLiteral("Incremental HC test threshold"), UpDownHcRel});
    // The handlers are connected after all controls are built, because they reach across the
    // frames: a change of the ON time ends in UpdateCyclesPerInterval, which reads BoxEvalInt from
    // the lower frame. Connected where UpDownTon is created, its first SetValue could run them
    // before that box exists.
    connect(BoxHeatI, &TextBox::Change, this, [this] { UpdateHeatingPower(); });
    connect(BoxDevHeatV, &TextBox::Change, this, [this] { UpdateHeatingPower(); });
    connect(UpDownTon, &UpDown::Change, this, [this] {
        ApplyOnTimeStep();
        UpdateCycleTiming();
    });
    connect(UpDownDutyCycle, &UpDown::Change, this, [this] { DutyCycleChanged(); });
    connect(UpDownTestInterval, &UpDown::Change, this, [this] { UpdateCyclesPerInterval(); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickEditPorts, &SonicClickButton::Click, this, [this] { EditPorts_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPwrCycPages::kHelpTopic); });
}

void frmPwrCycTestCond::Form_Load() {
    // As in VB, key preview lets the form see keys while a box has the focus; the shortcuts in
    // Form_KeyUp depend on it.
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
}

void frmPwrCycTestCond::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The question is put only when the user closes the window itself. An unload from code passes
    // without it, and a refusal sets Cancel, which keeps the page open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmPwrCycTestCond::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    if (KeyCode == 113) Back_Click();
    else if (KeyCode == 114) Continue_Click();
}

void frmPwrCycTestCond::Form_Activate() {
    // A late activation of a page that has already handed over to the next
    // one (it lies on the page stack below it) is no entry of its own.
    if (modPageStack::Slot(modPageStack::TopIndex()) == this) return;
    // Back from the condition-edit dialog: the page shows what it left.
    if (mbSkipActivate) {
        mbSkipActivate = false;
        return;
    }
    auto& g = G();
    // Each unit brings 8 ports, so 2 units give 16. With no units the count is 0 and
    // SyncPortSelection falls back to a single port.
    modPwrCycPages::PC().gPwrCycPorts = short(modPwrCycPages::PC().gPwrCycUnits * 8);
    g.gCurrTestType = kTestPowerCycle;
    Variant info = modSetupPage::FetchSetup(kTestPowerCycle);
    // A fetch that brings no record leaves the current one in place instead of replacing it with
    // an empty value.
    if (info.isArray()) g.gSetupData = info;
    modPageLayout::SetStatusText(QString(), this);
    SonicClickEditPorts->setVisible(modPwrCycPages::PC().gPwrCycExisting);
    // The ON time limits must be set before the fill, as SyncConditions raises a short stored time
    // to the minimum of UpDownTon.
    InitOnTimeControl();
    SyncConditions(true);
    UpdateCycleTiming();
}

// ---------------------------------------------------------------- derived values

void frmPwrCycTestCond::UpdateHeatingPower() {
    // The product is rounded to whole watts: 12.5 A at 3.1 V is 38.75 and shows as 39. A product
    // of 0 leaves the box empty.
    BoxDevPower->SetText(Fmt(Num(BoxHeatI->Text()) * Num(BoxDevHeatV->Text()), "#"));
}

void frmPwrCycTestCond::InitOnTimeControl() {
    UpDownTon->SetMin(1000);
    UpDownTon->SetIncrement(100);
    LabelTestLimit(2)->setText(QStringLiteral("seconds ") + QStringLiteral(" (1.0 minimum)"));
}

// Chooses the step in milliseconds from the size of the ON time, so the spin moves in sensible
// amounts: 2500 ms steps by 100, 7000 ms by 1000 and 30000 ms by 10000. The result also fixes how
// many decimals OnTimeText shows.
int frmPwrCycTestCond::OnTimeStep(int v) {
    if (v < 50) return 1;
    if (v < 500) return 10;
    if (v < 5000) return 100;
    if (v < 20000) return 1000;
    return 10000;
}

QString frmPwrCycTestCond::OnTimeText(int ms, int step) {
    // Rounds to whole steps before turning to seconds. With 2540 ms and a step of 100, 25.4
    // becomes 25 and the text is "2.5"; the up-down itself keeps 2540. SyncConditions depends on
    // this function giving the same text for the same input when it looks for an untouched box.
    const double k = RoundEven(double(ms) / step);
    const float s = float(step * k / 1000.0);
    const char* f = step == 1 ? "0.000" : step == 10 ? "0.00" : step == 100 ? "0.0" : "#";
    return VB::Format(Variant(s), QString::fromLatin1(f));
}

void frmPwrCycTestCond::ApplyOnTimeStep() {
    // The step is stored first because ShowOnTime formats with mOnTimeStep; with an old step the
    // text would have the wrong number of decimals.
    mOnTimeStep = OnTimeStep(UpDownTon->Value());
    UpDownTon->SetIncrement(mOnTimeStep);
    ShowOnTime(UpDownTon->Value());
}

void frmPwrCycTestCond::ShowOnTime(int ms) { BoxTon->SetText(OnTimeText(ms, mOnTimeStep)); }

void frmPwrCycTestCond::DutyCycleChanged() {
    // SetValue below raises Change, which is connected to this same method. The flag stops that
    // inner call, and the outer one finishes the update with the corrected value.
    static bool busy = false;
    if (busy) return;
    busy = true;
    int d = UpDownDutyCycle->Value();
    // Makes the spin jump across the gap between 50 and 100. One step of 5 up from 50 gives 55,
    // which becomes 100, and one step down from 100 gives 95, which becomes 50. Typed values are
    // treated alike: 70 becomes 50.
    if (d >= 51 && d <= 59) d = 100;
    else if (d >= 60 && d <= 99) d = 50;
    if (d != UpDownDutyCycle->Value()) UpDownDutyCycle->SetValue(d);
    busy = false;
    BoxDC->SetText(Fmt(d, "#"));
    if (Num(BoxDC->Text()) == 100) {
        // Continuous power has no cycle, so neither a time nor a count applies.
        for (TextBox* b : {BoxTon, BoxPwrCycPeriod, BoxPwrCycPerInterval, BoxToff}) b->SetText(QStringLiteral("-"));
    } else {
        UpdateCycleTiming();
    }
}

// Works out period and OFF time from the ON time and duty cycle, then passes on to the cycle
// count, which needs the new period. It reads the texts in the boxes, not the up-downs, so the
// results match what the operator sees, rounding included.
void frmPwrCycTestCond::UpdateCycleTiming() {
    const double dc = Num(BoxDC->Text());
    if (dc == 100) {
        BoxPwrCycPeriod->SetText(QStringLiteral("-"));
        BoxToff->SetText(QStringLiteral("-"));
    } else if (UpDownTon->Value() >= 1 && dc > 0) {
        ApplyOnTimeStep();
        const float ton = float(Num(BoxTon->Text()));
        // The ON time is the duty cycle's share of the period: 2.5 s at 50 % gives 2.5 / 50 * 100
        // = 5 s, and the OFF time is the remaining 2.5 s.
        const float p = float(ton / dc * 100.0);
        const float off = p - ton;
        // Both results take their decimals from the period, so a 5 s period shows "5.00" beside an
        // OFF time of "2.50".
        const char* f = p < 1 ? "0.000" : p < 10 ? "0.00" : p < 100 ? "0.0" : "#";
        BoxPwrCycPeriod->SetText(VB::Format(Variant(p), QString::fromLatin1(f)));
        BoxToff->SetText(VB::Format(Variant(off), QString::fromLatin1(f)));
    } else {
        BoxPwrCycPeriod->SetText(QStringLiteral("-"));
        BoxToff->SetText(QStringLiteral("-"));
    }
    UpdateCyclesPerInterval();
}

bool frmPwrCycTestCond::CyclesAreInteger(double intervalMinutes, double periodSeconds) {
    const float p = float(periodSeconds);
    if (p == 0.0f) return true;
    const float n = float(intervalMinutes * 60.0 / p);
    if (n == 0.0f) return false;
    const float k = float(RoundEven(n));
    return float(std::fabs(n - k) / n) <= 0.02f;
}

bool frmPwrCycTestCond::CyclesPerIntervalIsInteger() const {
    return CyclesAreInteger(Num(BoxEvalInt->Text()), Num(BoxPwrCycPeriod->Text()));
}

// Shows how many cycles fit between two evaluations: 10 minutes at a 5 s period is 600 / 5 = 120.
// A count that Continue would refuse turns the box light red at once, by the same test. Without a
// period, or below 0.1 cycles, the box shows "-" and loses the colour.
void frmPwrCycTestCond::UpdateCyclesPerInterval() {
    const float p = float(Num(BoxPwrCycPeriod->Text()));
    float n = 0.0f;
    if (p != 0.0f) n = float(Num(BoxEvalInt->Text()) * 60.0 / p);
    if (p != 0.0f && n >= 0.1f) {
        const char* f = n >= 100 ? "#" : n >= 10 ? "0.0" : "0.00";
        BoxPwrCycPerInterval->SetText(VB::Format(Variant(n), QString::fromLatin1(f)));
        SetFace(BoxPwrCycPerInterval, CyclesPerIntervalIsInteger() ? kButtonFace : modPwrCycPages::kLightRed);
    } else {
        BoxPwrCycPerInterval->SetText(QStringLiteral("-"));
        SetFace(BoxPwrCycPerInterval, kButtonFace);
    }
}

// ---------------------------------------------------------------- ports and record

bool frmPwrCycTestCond::AnyPortSelected() const {
    for (int k = 0; k < modPwrCycPages::kPorts; ++k)
        if (CheckChannel(k)->Value() == vbChecked) return true;
    return false;
}

// Handles the setup without cycler units, where port 1 is the only one.
void frmPwrCycTestCond::SyncSinglePort(bool bToPage) {
    auto& g = G();
    Variant& s = g.gSetupData;
    if (bToPage) {
        // SyncPortSelection has just disabled every box, because the port count is 0 here, so this
        // one is enabled again.
        CheckChannel(0)->setEnabled(true);
        CheckChannel(0)->SetValue(vbChecked);
        if (!modPwrCycPages::PC().gPwrCycExisting) {
            // For a new test, showing the page already marks port 1 active in the record. A
            // resumed test keeps its stored status and has the box locked instead.
            modPwrCycPages::SetPortValue(s, kSPC_PortStatus, 1, Variant(int32_t(kPortActive)));
        } else if (Field(s, kSPC_PortStatus).isArray()) {
            CheckChannel(0)->setEnabled(false);
            if (modPwrCycPages::PortValue(s, kSPC_PortStatus, 1) > 0) SetBackColor(CheckChannel(0), modPwrCycPages::kRed);
        }
    } else if (CheckChannel(0)->Value() == vbChecked && modPwrCycPages::PortValue(s, kSPC_PortStatus, 1) == 0) {
        modPwrCycPages::SetPortValue(s, kSPC_PortStatus, 1, Variant(int32_t(kPortActive)));
        // The first threshold lies the given percentage above the starting impedance: 5 % gives
        // 1.05.
        modPwrCycPages::SetPortValue(s, kSPC_PortNextHcZrel, 1,
                                     Variant(float(1.0 + FieldDbl(s, kSPC_HcThreshold) / 100.0)));
    }
}

// Carries the port ticks between the record and the boxes, one way per call. Towards the page it
// first clears and recolours every box and enables those the units provide; towards the record it
// leaves the boxes as they are.
void frmPwrCycTestCond::SyncPortSelection(bool bToPage) {
    auto& g = G();
    Variant& s = g.gSetupData;
    if (bToPage) {
        for (int k = 0; k < modPwrCycPages::kPorts; ++k) {
            CheckChannel(k)->SetValue(vbUnchecked);
            CheckChannel(k)->setEnabled(k + 1 <= modPwrCycPages::PC().gPwrCycPorts);
            SetFace(CheckChannel(k), kButtonFace);
        }
        for (int u = 0; u < 4; ++u) LabUnit(u)->setEnabled(u + 1 <= modPwrCycPages::PC().gPwrCycUnits);
    }
    if (modPwrCycPages::PC().gPwrCycUnits == 0) {
        SyncSinglePort(bToPage);
        return;
    }
    if (!bToPage) {
        // This is still the threshold held in the record, since SyncConditions stores the one from
        // the box later. Continue_Click makes up the difference.
        const float t = float(1.0 + FieldDbl(s, kSPC_HcThreshold) / 100.0);
        for (int i = 1; i <= modPwrCycPages::PC().gPwrCycPorts; ++i) {
            const bool ticked = CheckChannel(i - 1)->Value() == vbChecked;
            if (!ticked) {
                modPwrCycPages::SetPortValue(s, kSPC_PortStatus, i, Variant(int32_t(kPortInActive)));
                // An unticked port loses its threshold too, so nothing remains from an earlier
                // selection.
                modPwrCycPages::SetPortValue(s, kSPC_PortNextHcZrel, i, Variant(0.0f));
            } else if (modPwrCycPages::PortValue(s, kSPC_PortStatus, i) == 0) {
                // Only a port with status 0 is newly activated. Another status is left alone, so a
                // resumed port keeps both its state and the threshold it has reached.
                modPwrCycPages::SetPortValue(s, kSPC_PortStatus, i, Variant(int32_t(kPortActive)));
                modPwrCycPages::SetPortValue(s, kSPC_PortNextHcZrel, i, Variant(t));
            }
        }
        return;
    }
    // Without a status array there is nothing to tick, and the boxes stay cleared.
    if (!Field(s, kSPC_PortStatus).isArray()) return;
    for (int i = 1; i <= modPwrCycPages::PC().gPwrCycPorts; ++i)
        if (modPwrCycPages::PortValue(s, kSPC_PortStatus, i) > 0) {
            CheckChannel(i - 1)->SetValue(vbChecked);
            // The ports of a resumed test cannot be changed here; the Edit Active Ports dialog is
            // offered for that.
            CheckChannel(i - 1)->setEnabled(!modPwrCycPages::PC().gPwrCycExisting);
        }
}

// Both limits are allowed: 110 and 300 pass, 109 is refused. Continue checks this early, and
// SyncConditions checks again because Home and Back store the page without going through Continue.
bool frmPwrCycTestCond::CheckZrelLimit() {
    const float z = float(Num(BoxZrelLim->Text()));
    if (z >= 110.0f && z <= 300.0f) return true;
    Desktop::MsgBox(QStringLiteral("Error: The End-of-Life Relative Impedance must be between 110 and 300 %."),
                    Desktop::vbOKOnly, QStringLiteral("Bad Parameter Selection"));
    return false;
}

bool frmPwrCycTestCond::RefuseEmptyBox() {
    // An empty box reads as 0, which no test runs with. The ON duration is
    // not asked for at a duty cycle of 100 (continuous power: it shows "-");
    // a box the page locks (a resumed test) shows what the test keeps.
    const bool continuous = Num(BoxDC->Text()) == 100;
    const std::pair<TextBox*, const char*> boxes[] = {
        {continuous ? nullptr : BoxTon, "a Power-ON Duration"}, {BoxDC, "a Power-ON Duty Cycle"},
        {BoxChillerSetPt, "a Reference Chiller Setpoint"},       {BoxEvalInt, "a Pulse-Evaluation Interval"},
        {BoxZrelLim, "an End-of-Life Relative Impedance"},       {BoxHcRel, "an Incremental HC Test Threshold"}};
    // Stops at the first empty box and puts the focus there, so the operator is led through them
    // one message at a time.
    for (const auto& [box, what] : boxes) {
        if (!box || !box->isEnabled() || !box->Text().trimmed().isEmpty()) continue;
        Desktop::MsgBox(QStringLiteral("Error: You must specify ") + QLatin1String(what) + QStringLiteral("!"),
                        Desktop::vbOKOnly, QStringLiteral("Bad Parameter Selection"));
        box->setFocus();
        return true;
    }
    return false;
}

// The current and the voltage as the Tarn power cycler can be set: a number
// above 0 up to the analyzer's current and the device's 10 V. A text that is
// no number is refused whole, not read as its leading number. An empty box
// is left to the caller (Continue asks for it; storing keeps it as 0).
bool frmPwrCycTestCond::CheckHeatingBoxes() {
    struct Box {
        TextBox* box;
        const char* name;
        const char* unit;
        double most;
        QString note;
    };
    const Box boxes[] = {
        {BoxHeatI, "Device Heating Current", "A", double(G().gCurrHi), QString()},
        {BoxDevHeatV, "Device Heating Voltage", "V", 10.0,
         QStringLiteral("\r\n") + QStringLiteral("Note: this is hardware setting on the Tarn Power Cycler")},
    };
    // Reports the first bad box and stops there. The upper limit itself is accepted, so 10 V
    // passes and 10.1 V does not.
    for (const Box& b : boxes) {
        // A resumed test keeps its stored current (the box is locked).
        if (!b.box->isEnabled()) continue;
        const QString text = b.box->Text().trimmed();
        if (text.isEmpty()) continue;
        double v = 0.0;
        QString error;
        if (!modNumericEntry::WhollyNumber(text, &v))
            error = QStringLiteral("Error: The ") + QString::fromLatin1(b.name) + QStringLiteral(" \"") + text +
                    QStringLiteral("\" is not a number!");
        else if (!(v > 0.0) || v > b.most)
            error = QStringLiteral("Error: The ") + QString::fromLatin1(b.name) + QStringLiteral(" must be above 0 ") +
                    QString::fromLatin1(b.unit) + QStringLiteral(" and at most ") + VB::SingleText(float(b.most)) +
                    QStringLiteral(" ") + QString::fromLatin1(b.unit) + QStringLiteral("!");
        if (error.isEmpty()) continue;
        Desktop::MsgBox(error + b.note, Desktop::vbOKOnly, QStringLiteral("Bad Current Selection"));
        return false;
    }
    return true;
}

// Fills the page from the record (true) or stores the page into it (false). Storing changes
// gSetupData field by field and reaches the file only at WriteSetup, so a false result can leave
// earlier fields already updated in memory while the file has not been written. Filling returns
// true in every case.
bool frmPwrCycTestCond::SyncConditions(bool bToPage) {
    auto& g = G();
    Variant& s = g.gSetupData;
    SyncPortSelection(bToPage);
    const bool resumed = modPwrCycPages::PC().gPwrCycExisting;
    if (!bToPage) {
        int ticked = 0;
        for (int k = 0; k < modPwrCycPages::kPorts; ++k)
            if (CheckChannel(k)->Value() == vbChecked) ++ticked;
        if (ticked == 0) {
            Desktop::MsgBox(QStringLiteral("At least 1 active port MUST be used."), Desktop::vbOKOnly,
                            QStringLiteral("Invalid Parameter Selection"));
            return false;
        }
        if (!CheckHeatingBoxes()) return false;
        // This counts the ports the units provide, not the ticked ones: 2 units store 16 however
        // many are ticked, and a setup without units stores 1.
        SetField(s, kSPC_ActivePortCount, Variant(int16_t(modPwrCycPages::PC().gPwrCycUnits > 0 ? modPwrCycPages::PC().gPwrCycUnits * 8 : 1)));
        // The locked definition of a resumed test stays as stored; a box the
        // operator left alone keeps its field with all its decimals.
        if (!resumed && BoxHeatI->Text() != mShownHeatI) SetField(s, kSPC_PowerI, Variant(Num(BoxHeatI->Text())));
        // The voltage is stored for a resumed test as well, because its box is not locked.
        SetField(s, kSPC_DevHeatV, Variant(Num(BoxDevHeatV->Text())));
        // The ON time box keeps an untouched field only where the field is what
        // it shows (an empty or too short field is shown at the minimum).
        const double storedTon = FieldDbl(s, kSPC_Ton);
        // Compares the field, formatted as the page would show it, with the box. A stored 2.54 s
        // shows as "2.5" and is kept while the text stays the same. A stored 0 was shown as 1 s,
        // so it fails the test and the shown value is written.
        const bool tonShowsField =
            storedTon > 0 && OnTimeText(int(std::lround(storedTon * 1000.0)), mOnTimeStep) == BoxTon->Text();
        if (BoxTon->Text() != mShownTon || !tonShowsField) {
            const double ton = Num(BoxTon->Text());
            // A text that reads as 0 is stored as 1 second, so the record does not end up with an
            // ON time of 0.
            if (ton == 0) SetField(s, kSPC_Ton, Variant(int16_t(1)));
            else SetField(s, kSPC_Ton, Variant(std::round(ton * 1000.0) / 1000.0));
        }
        if (!resumed) {
            SetField(s, kSPC_DC, Variant(int16_t(RoundEven(Num(BoxDC->Text())))));
            SetField(s, kSPC_SetPt, Variant(Num(BoxChillerSetPt->Text())));
        }
        SetField(s, kSPC_HcThreshold, Variant(int32_t(UpDownHcRel->Value())));
        if (!CheckZrelLimit()) return false;
        SetField(s, kSPC_ZmaxRel, Variant(int16_t(RoundEven(Num(BoxZrelLim->Text())))));
        SetField(s, kSPC_EvalInt, Variant(Num(BoxEvalInt->Text())));
        if (g.gTestMgr) {
            // Without a test manager only the record in memory is updated, and the call still
            // counts as a success.
            if (!modSetupPage::WriteSetup(kTestPowerCycle, s, Variant())) return false;
            if (modPwrCycPages::FieldDbl(s, kSPDataFileAvail) != 0) {
                // The run appends to the test's condition file: one that
                // cannot be written stops here, with the server's reason.
                modPwrCycPages::ReadWriteOnGoing(s, false);
                const QString err = modPwrCycPages::FieldText(s, kSPC_ErrMess);
                if (!err.isEmpty()) {
                    Desktop::MsgBox(err, Desktop::vbOKOnly, QStringLiteral("Test Conditions Not Saved"));
                    return false;
                }
            }
        }
        return true;
    }
    mbFilling = true;
    BoxHeatI->SetText(General(Field(s, kSPC_PowerI)));
    BoxDevHeatV->SetText(Fmt(FieldDbl(s, kSPC_DevHeatV), "0.0"));
    UpdateHeatingPower();
    BoxHeatI->setEnabled(!resumed);
    double ton = FieldDbl(s, kSPC_Ton);
    // A missing ON time is shown as 1 s, and one below the minimum is raised: 0.4 s becomes 400 ms
    // and then 1000. The record is not changed by this.
    if (ton == 0) ton = 1.0;
    int ms = int(std::lround(ton * 1000.0));
    if (ms < UpDownTon->Min()) ms = UpDownTon->Min();
    for (QWidget* w : std::initializer_list<QWidget*>{BoxTon, BoxDC, BoxChillerSetPt, UpDownDutyCycle, UpDownSetPt})
        w->setEnabled(!resumed);
    int dc = FieldInt(s, kSPC_DC);
    if (dc == 0) dc = 50;
    UpDownDutyCycle->SetValue(dc);
    // Called directly, so that BoxDC is filled even if setting the value raises no Change.
    DutyCycleChanged();
    UpDownTon->SetValue(ms);
    ApplyOnTimeStep();
    int sp = FieldInt(s, kSPC_SetPt);
    // The box is locked in a resumed test but still shows a value; a field of 0 means none is
    // stored and gives 18.
    UpDownSetPt->SetValue(sp == 0 ? 18 : sp);
    BoxChillerSetPt->SetText(QString::number(UpDownSetPt->Value()));
    UpDownZrelLim->SetMin(110);
    BoxZrelLim->setEnabled(true);
    UpDownZrelLim->setEnabled(true);
    double z = FieldDbl(s, kSPC_ZmaxRel);
    if (z < 110) {
        z = 110;
        // Unlike the other defaults, this one is also put into the record at once, so the limit
        // there is at least 110 even before the page is stored.
        SetField(s, kSPC_ZmaxRel, Variant(int16_t(110)));
    }
    UpDownZrelLim->SetValue(int(z));
    BoxZrelLim->SetText(VB::CStr(Variant(z)));
    const int hc = FieldInt(s, kSPC_HcThreshold);
    // A stored value outside the spin range falls back to the minimum, not to the nearer limit:
    // both 0 and 15 give 1. The evaluation interval below follows the same rule.
    UpDownHcRel->SetValue(hc >= UpDownHcRel->Min() && hc <= UpDownHcRel->Max() ? hc : UpDownHcRel->Min());
    BoxHcRel->SetText(QString::number(UpDownHcRel->Value()));
    const int ev = FieldInt(s, kSPC_EvalInt);
    UpDownTestInterval->SetValue(ev >= UpDownTestInterval->Min() && ev <= UpDownTestInterval->Max() ? ev
                                                                                                   : UpDownTestInterval->Min());
    BoxEvalInt->SetText(QString::number(UpDownTestInterval->Value()));
    // Comes after the interval is set, because the cycle count is worked out from it too.
    UpdateCycleTiming();
    // Taken after the last formatting step, since storing compares these texts with the boxes to
    // find out what the operator changed.
    mShownHeatI = BoxHeatI->Text();
    mShownTon = BoxTon->Text();
    mbFilling = false;
    return true;
}

// ---------------------------------------------------------------- buttons

void frmPwrCycTestCond::Continue_Click() {
    // Checks the whole page, asks the test manager about the power parameters, stores the
    // conditions and goes on to the next page. The order matters: the heating boxes are tested for
    // empty text first, because CheckHeatingBoxes passes over an empty box.
    auto& g = G();
    Variant& s = g.gSetupData;
    if (!AnyPortSelected()) {
        Desktop::MsgBox(QStringLiteral("Error: You must specify at least one Active Port!"), Desktop::vbOKOnly,
                        QStringLiteral("Bad Port Selection"));
        return;
    }
    if (BoxHeatI->Text().trimmed().isEmpty()) {
        Desktop::MsgBox(QStringLiteral("Error: You must specify a Device Heating Current!"), Desktop::vbOKOnly,
                        QStringLiteral("Bad Current Selection"));
        return;
    }
    if (BoxDevHeatV->Text().trimmed().isEmpty()) {
        Desktop::MsgBox(QStringLiteral("Error: You must specify a Device Heating Voltage!") + QStringLiteral("\r\n") +
                            QStringLiteral("Note: this is hardware setting on the Tarn Power Cycler"),
                        Desktop::vbOKOnly, QStringLiteral("Bad Current Selection"));
        return;
    }
    if (!CheckHeatingBoxes()) return;
    if (RefuseEmptyBox()) return;
    // Every check comes before anything is written: a refused Continue leaves
    // the setup file and the test's condition file as they were.
    if (!CheckZrelLimit()) return;
    // Continuous power has no cycles to count, so the whole number test is left out and the ON
    // time is taken as 1 s below.
    const bool continuous = Num(BoxDC->Text()) == 100;
    if (!continuous && !CyclesPerIntervalIsInteger()) {
        Desktop::MsgBox(QStringLiteral("Error: The number of Power Cycles per Interval must be an integer.") +
                            QStringLiteral("\r\n") +
                            QStringLiteral("Adjust the Power-ON Duration and Power-ON Duty Cycle accordingly."),
                        Desktop::vbOKOnly, QStringLiteral("Bad Parameter Selection"));
        return;
    }
    // The heating current the test will run at, with its decimals.
    const float current = float(modPwrCycPages::PC().gPwrCycExisting ? FieldDbl(s, kSPC_PowerI) : Num(BoxHeatI->Text()));
    const float ton = continuous ? 1.0f : float(Num(BoxTon->Text()));
    if (g.gTestMgr) {
        QString msg;
        g.gTestMgr->TestPwrCyc()->SetPCPwrParams(msg, current, false);
        // A message stops the test only for ON times of 1 s or more; at 0.5 s it is passed over.
        // Continuous power counts as 1 s and is therefore held to it.
        if (!msg.isEmpty() && ton >= 1.0f) {
            Desktop::MsgBox(modPwrCycPages::WithPulseParamsRoad(msg), Desktop::vbOKOnly,
                            QStringLiteral("Missing Power Parameters"));
            return;
        }
    }
    if (!SyncConditions(false)) return;
    // A duty cycle of 100 has no ON time of its own, so a fixed 1 s is stored with it.
    if (FieldInt(s, kSPC_DC) == 100) SetField(s, kSPC_Ton, Variant(int16_t(1)));
    const float t = float(1.0 + FieldDbl(s, kSPC_HcThreshold) / 100.0);
    // Raises active ports that lie below the threshold just stored. If it went from 5 to 8 %, a
    // port ticked before the change has 1.05 and gets 1.08. Ports already higher are left alone,
    // so a resumed test does not fall back.
    for (int i = 1; i <= modPwrCycPages::kPorts; ++i)
        if (modPwrCycPages::PortValue(s, kSPC_PortStatus, i) == int(kPortActive) &&
            modPwrCycPages::PortValue(s, kSPC_PortNextHcZrel, i) < t)
            modPwrCycPages::SetPortValue(s, kSPC_PortNextHcZrel, i, Variant(t));
    // SyncConditions wrote the record before the two corrections above, so it is written once more
    // to include them.
    if (!modSetupPage::WriteSetup(kTestPowerCycle, s, Variant())) return;
    // Clears a leftover flag, so a later return to this page loads the record afresh.
    mbSkipActivate = false;
    modPageStack::GoToPage(this, &frmPwrCycTestRecal::Instance());
}

void frmPwrCycTestCond::EditPorts_Click() {
    frmPwrCycCondEdit& dlg = frmPwrCycCondEdit::Instance();
    // Set before the dialog opens, because its closing activates this page again. A normal
    // activation would fetch the record and overwrite entries not yet stored.
    mbSkipActivate = true;
    dlg.Show(vbModal);
    // Refreshes only the ports after the dialog closes and leaves the other boxes as typed.
    SyncPortSelection(true);
}

void frmPwrCycTestCond::Home_Click() {
    mbSkipActivate = false;
    // Leaving stores the page first; if a check or the write fails, the operator stays here with
    // the entries still on screen. Back_Click works the same way.
    if (SyncConditions(false)) modPageStack::GoHome();
}

void frmPwrCycTestCond::Back_Click() {
    mbSkipActivate = false;
    if (SyncConditions(false)) modPageStack::GoBack();
}
