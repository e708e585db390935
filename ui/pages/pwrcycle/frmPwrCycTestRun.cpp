/*
 * Drives a power cycling test from the operator's side: activation sets the engine up, Trial Test
 * and Begin Test go through StartRun, and the engine answers with progress, message and completion
 * events that fill the rows and decide how the run goes on. mbTestIsRunning says that a test is
 * aging as the operator sees it, mbRunActive that the engine really has a run; they differ when
 * the engine refuses to continue. A heating characterization may interrupt the aging: the setup
 * record is saved, the heating page takes over, and gHcFromPwrCycState tells Form_Activate how it
 * came back.
 */
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/modGraphics.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/pwrcycle/frmPwrCycTerminate.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modRcModelFiles.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>

using modGlobals::G;
using modJcnCalibPages::SetBackColor;
using modPwrCycPages::Field;
using modPwrCycPages::FieldDbl;
using modPwrCycPages::FieldText;
using modPwrCycPages::PC;

namespace {
frmPwrCycTestRun* gInstance = nullptr;

const QString kHeatingRunPage = QStringLiteral("frmHeatingCharTestRun");
// Also searched for in OnCompleted, to tell this plain start text from a fault message worth
// keeping.
const QString kTestStarted = QStringLiteral(" Test started ...");
constexpr int kButtonFace = 0xC0C0C0;
// Rows kept for each port, numbered from 1; when they are used up the oldest row is dropped.
constexpr int kMaxRows = 200;

// Returns an Empty Variant for anything but a valid index into a one-dimensional array, so engine
// answers that are shorter than expected do no harm.
Variant Elem(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

// Text goes through Num and other types through CDbl. Missing, null, nested or unconvertible
// elements count as 0.
double ElemNum(const Variant& v, int i) {
    try {
        const Variant e = Elem(v, i);
        if (e.isEmpty() || e.isNull() || e.isArray()) return 0.0;
        if (e.type() == VarType::String) return modPwrCycPages::Num(e.toString());
        return VB::CDbl(e);
    } catch (...) {
        return 0.0;
    }
}

// A value that is missing or cannot be converted counts as false.
bool ElemTrue(const Variant& v, int i) {
    try {
        const Variant e = Elem(v, i);
        return !e.isEmpty() && !e.isArray() && VB::CBool(e);
    } catch (...) {
        return false;
    }
}

QString ElemText(const Variant& v, int i) {
    try {
        const Variant e = Elem(v, i);
        return e.isEmpty() || e.isNull() || e.isArray() ? QString() : VB::CStr(e);
    } catch (...) {
        return QString();
    }
}

QString Fmt(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }

// May be null when there is no graph page, so callers test it before use.
modPwrCycPages::GraphPageLink* GraphPage() { return modPwrCycPages::GraphLink(); }
}  // namespace

frmPwrCycTestRun& frmPwrCycTestRun::Instance() {
    if (!gInstance) gInstance = new frmPwrCycTestRun();
    return *gInstance;
}
bool frmPwrCycTestRun::Exists() { return gInstance != nullptr; }

frmPwrCycTestRun::frmPwrCycTestRun(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPwrCycTestRun"));
    BuildControls();
}

frmPwrCycTestRun::~frmPwrCycTestRun() {
    if (gInstance == this) gInstance = nullptr;
}

void frmPwrCycTestRun::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Cycle Test"));
    Banner.SonicClickHomeBtn->setToolTip(QStringLiteral("Return to Home Screen"));
    Banner.SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    Banner.SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 900, 11700, 9400);
    FrameMain->setFlat(true);

    frmTestControl = AddFrame(FrameMain, QStringLiteral("frmTestControl"), QStringLiteral("Test Conditions"), 120, 60, 5600, 2900);
    const char* caps[6] = {"Device Current:", "Power ON Duration:", "Heating Duty Cycle:", "Hc Eval. Threshold:",
                           "End-of-Life Criterion:", "Pulse Eval. Interval:"};
    const char* units[6] = {"Amps", "Sec", "%", "%", "%", "Min"};
    // The row order is shared with ShowConditions, which fills TextCond by the same index;
    // caption, unit and value must move together.
    for (int i = 0; i < 6; ++i) {
        AddLabel(frmTestControl, QStringLiteral("LabelCond%1").arg(i), QString::fromLatin1(caps[i]), 200, 360 + i * 420, 2300, 330);
        TextBox* t = TextCond.Add(i, new TextBox(QString(), frmTestControl));
        Twips::Move(t, 2600, 340 + i * 420, 1400, 340);
        t->SetLocked(true);
        AddLabel(frmTestControl, QStringLiteral("LabelCondUnit%1").arg(i), QString::fromLatin1(units[i]), 4100, 360 + i * 420, 1200,
                 330);
    }

    frmTestStatus = AddFrame(FrameMain, QStringLiteral("frmTestStatus"), QStringLiteral("Test Status"), 5900, 60, 5700, 2900);
    AddLabel(frmTestStatus, QStringLiteral("LabelPower"), QStringLiteral("Power:"), 200, 360, 1500, 330);
    PowerOnOff = AddLabel(frmTestStatus, QStringLiteral("PowerOnOff"), QStringLiteral("OFF"), 1800, 330, 900, 360);
    PowerOnOff->setAlignment(Qt::AlignCenter);
    PowerOnOff->setAutoFillBackground(true);
    AddLabel(frmTestStatus, QStringLiteral("LabelDevID"), QStringLiteral("Device ID:"), 2900, 360, 1200, 330);
    TxtDevID = new TextBox(QStringLiteral("TxtDevID"), frmTestStatus);
    Twips::Move(TxtDevID, 4200, 330, 1300, 340);
    TxtDevID->SetLocked(true);
    AddLabel(frmTestStatus, QStringLiteral("LabelTimeToNext"), QStringLiteral("Next Eval. (m:s):"), 200, 800, 1800, 330);
    txtTimeToNext = new TextBox(QStringLiteral("txtTimeToNext"), frmTestStatus);
    Twips::Move(txtTimeToNext, 2000, 770, 900, 340);
    txtTimeToNext->SetLocked(true);
    AddLabel(frmTestStatus, QStringLiteral("LabelLapsedHours"), QStringLiteral("Elapsed Hrs:"), 2900, 800, 1300, 330);
    BoxLapsedHours = new TextBox(QStringLiteral("BoxLapsedHours"), frmTestStatus);
    Twips::Move(BoxLapsedHours, 4200, 770, 1300, 340);
    BoxLapsedHours->SetLocked(true);
    AddLabel(frmTestStatus, QStringLiteral("LabelDataFile"), QStringLiteral("Data File:"), 200, 1240, 1500, 330);
    LabelDataFileFld = AddLabel(frmTestStatus, QStringLiteral("LabelDataFileFld"), QString(), 1800, 1240, 3700, 330);
    txtBoxTestMsg = new QPlainTextEdit(frmTestStatus);
    txtBoxTestMsg->setObjectName(QStringLiteral("txtBoxTestMsg"));
    txtBoxTestMsg->setReadOnly(true);
    Twips::Move(txtBoxTestMsg, 200, 1660, 5300, 1100);

    GridMeasure = new SSDBGrid(QStringLiteral("GridMeasure"), FrameMain);
    Twips::Move(GridMeasure, 120, 3060, 11480, 3500);
    GridMeasure->SetFieldSeparator(QStringLiteral(","));
    GridMeasure->SetCols(6);
    const char* cols[6] = {"Test #", "Dur. (hrs)", "Tj hi (°C)", "Tj lo (°C)", "Z  (°C/W)", "Z-Relative"};
    for (int c = 0; c < 6; ++c) {
        GridMeasure->Columns(c).SetCaption(QString::fromUtf8(cols[c]));
        GridMeasure->Columns(c).SetLocked(true);
        GridMeasure->Columns(c).SetWidth(1800);
    }
    GridMeasure->SetCaption(QStringLiteral("Measurement Data"));

    frmTestSummary = AddFrame(FrameMain, QStringLiteral("frmTestSummary"), QStringLiteral("Test Summary"), 120, 6660, 11480, 1500);
    LabelChanSel = AddLabel(frmTestSummary, QStringLiteral("LabelChanSel"), QStringLiteral("Unit"), 200, 300, 800, 300);
    TextUnit = new TextBox(QStringLiteral("TextUnit"), frmTestSummary);
    Twips::Move(TextUnit, 200, 640, 600, 340);
    TextUnit->SetLocked(true);
    UpDownUnitSel = new UpDown(QStringLiteral("UpDownUnitSel"), frmTestSummary);
    Twips::Move(UpDownUnitSel, 800, 640, 260, 340);
    UpDownUnitSel->SetMin(1);
    // Provisional; Form_Activate raises the limit to the number of cycler units.
    UpDownUnitSel->SetMax(1);
    UpDownUnitSel->SetIncrement(1);
    UpDownUnitSel->SetBuddy(TextUnit);
    // Eight columns for the eight positions of one unit; index i stands for position i + 1 of the
    // unit chosen in the selector.
    for (int i = 0; i < 8; ++i) {
        QLabel* l = LabPort.Add(i, new QLabel(QString::number(i + 1), frmTestSummary));
        l->setAlignment(Qt::AlignCenter);
        Twips::Move(l, 1400 + i * 1240, 220, 1100, 300);
        QLabel* z = labPortZ.Add(i, new QLabel(QString(), frmTestSummary));
        z->setAlignment(Qt::AlignCenter);
        z->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        z->setAutoFillBackground(true);
        Twips::Move(z, 1400 + i * 1240, 540, 1100, 360);
        auto* o = optPort.Add(i, new OptionButton(QString(), QString(), frmTestSummary));
        Twips::Move(o, 1800 + i * 1240, 980, 360, 340);
    }

    SonicClickTrialTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickTrialTestBtn"), QStringLiteral("Trial Test"), 120, 8400,
                                       2100, 700);
    SonicClickBeginTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickBeginTestBtn"), QStringLiteral("Begin Test"), 2465,
                                       8400, 2100, 700);
    SonicClickStopTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickStopTestBtn"), QStringLiteral("Stop Test"), 4810, 8400,
                                      2100, 700);
    SonicClickDoHCBtn =
        AddButton(FrameMain, QStringLiteral("SonicClickDoHCBtn"), QStringLiteral("HC Analysis"), 7155, 8400, 2100, 700);
    SonicClickGraphsBtn =
        AddButton(FrameMain, QStringLiteral("SonicClickGraphsBtn"), QStringLiteral("Graphs"), 9500, 8400, 2100, 700);

    TimerClock.setObjectName(QStringLiteral("TimerClock"));
    TimerClock.setParent(this);
    TimerClock.setInterval(1000);
    connect(&TimerClock, &Ticker::Tick, this, FormHandlers::Guarded([this] { TimerClock_Timer(); }));

    connect(SonicClickBeginTestBtn, &SonicClickButton::Click, this, [this] { BeginTest_Click(); });
    connect(SonicClickTrialTestBtn, &SonicClickButton::Click, this, [this] { TrialTest_Click(); });
    connect(SonicClickStopTestBtn, &SonicClickButton::Click, this, [this] { StopTest_Click(); });
    connect(SonicClickGraphsBtn, &SonicClickButton::Click, this, [this] { Graphs_Click(); });
    connect(SonicClickDoHCBtn, &SonicClickButton::Click, this, [this] { DoHC_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPwrCycPages::kHelpTopic); });
    optPort.On(&OptionButton::Click, [this](int i) { OptPort_Click(i); });
    connect(UpDownUnitSel, &UpDown::Change, this, [this] { UnitSel_Change(); });

    // The handlers are bound once here, while the engine object itself is attached in Form_Load
    // and dropped in Form_Unload.
    auto& ev = mPwrCycPulseTest.events();
    ev.onProgress = [this](Variant& u, bool& c) { OnProgress(u, c); };
    ev.onCompleted = [this](Variant& s, bool& c) { OnCompleted(s, c); };
    ev.onUserMsg = [this](const QString& m, bool e) { OnUserMsg(m, e); };
}

// ------------------------------------------------------------- texts --

QString frmPwrCycTestRun::CountdownText(float remaining) {
    // The two leading zeros and the cut to two digits pad the seconds: 125 gives 2 minutes and 5
    // seconds, "005" is cut to "05", and the text is "2:05".
    const double r = double(remaining);
    const double m = std::floor(r / 60.0);
    const QString mins = Fmt(m, "#");
    const QString secs = QStringLiteral("00") + Fmt(r - 60.0 * m, "#");
    return mins + QLatin1Char(':') + secs.right(2);
}

// Chooses the decimals by magnitude so that about three digits show: 250 gives "250", 25 gives
// "25.0", 2.5 gives "2.50" and 0.25 gives "0.250". The limits belong to the lower step, so exactly
// 100 reads "100.0".
QString frmPwrCycTestRun::OnTimeText(double seconds) {
    const float l = modGraphics::Log10OrZero(float(seconds));
    const char* f = l > 2 ? "#" : l > 1 ? "0.0" : l > 0 ? "0.00" : "0.000";
    return Fmt(seconds, f);
}

// Turns a port number from 1 to 32 into unit and position: port 8 is "1-8", port 11 is (10 / 8 +
// 1) and (10 % 8 + 1), so "2-3".
QString frmPwrCycTestRun::PortName(int n) {
    const int unit = (n - 1) / 8 + 1;
    const int pos = (n - 1) % 8 + 1;
    return QString::number(unit) + QLatin1Char('-') + QString::number(pos);
}

// An unknown code gives an empty text, on which SetTerminationCode leaves the message alone.
QString frmPwrCycTestRun::TermCodeMessage(int code) {
    switch (code) {
    case 0: return QStringLiteral("Test termination canceled");
    case 1: return QStringLiteral("Test terminated by user");
    case 2: return QStringLiteral("Test termination after next evaluation");
    default: return QString();
    }
}

QString frmPwrCycTestRun::MessageText() const { return txtBoxTestMsg->toPlainText(); }

void frmPwrCycTestRun::SetMessage(const QString& text) { txtBoxTestMsg->setPlainText(text); }

// The colour is also remembered in mbMsgRed, because OnCompleted uses it to tell whether a fault
// message is standing.
void frmPwrCycTestRun::SetMessageRed(bool red) {
    mbMsgRed = red;
    QPalette p = txtBoxTestMsg->palette();
    p.setColor(QPalette::Text, red ? QColor(255, 0, 0) : QApplication::palette().color(QPalette::ButtonText));
    txtBoxTestMsg->setPalette(p);
}

// --------------------------------------------------------- lifecycle --

void frmPwrCycTestRun::Form_Load() {
    SetKeyPreview(false);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    // Makes the first activation set the engine up; loading alone starts neither the supply nor a
    // run.
    mbInitOnActivate = true;
    mbArrivalReadied = false;
    TimerClock.setEnabled(false);
    if (G().gTestMgr) mPwrCycPulseTest.Set(G().gTestMgr->TestPwrCyc());
}

// Exists is asked first, since Instance would otherwise create the stop dialog just to close it.
void frmPwrCycTestRun::Form_Unload(int& Cancel) {
    (void)Cancel;
    TimerClock.setEnabled(false);
    mPwrCycPulseTest.Reset();
    if (frmPwrCycTerminate::Exists() && frmPwrCycTerminate::Instance().IsLoaded()) frmPwrCycTerminate::Instance().Unload();
}

void frmPwrCycTestRun::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

// A port count of 0 stands for a set-up without cycler units, which is treated as having one port.
int frmPwrCycTestRun::PortCount() const { return PC().gPwrCycPorts != 0 ? PC().gPwrCycPorts : 1; }

// Translates a position in the list of active ports, counted from 1, into a port number; 0 means
// there is no such position.
int16_t frmPwrCycTestRun::PortNum(int i) const {
    if (i < 1 || i > miActiveCount) return 0;
    return int16_t(mActivePorts[size_t(i)]);
}

// Reads the program-wide setup record, which OnProgress updates with the engine's port states, so
// the answer can change during a run.
int frmPwrCycTestRun::PortState(int port) const {
    return int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, port, 0));
}

void frmPwrCycTestRun::Form_Activate() {
    // The calls below turn the message loop (the server's calls): an
    // activation raised meanwhile finds this one under way and leaves the
    // return to it, so a characterization's return is taken once (its
    // threshold raised once).
    if (mbActivating) return;
    mbActivating = true;
    // Clears the flag on every way out, including the early returns below and an exception.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{mbActivating};
    auto& g = G();
    // The port table keeps its contents at the test's size.
    {
        // Two rows for the estimated temperature rises, one column for each port. Going from one
        // unit to two copies columns 1 to 8 and adds 9 to 16.
        const int ports = PC().gPwrCycUnits > 0 ? PC().gPwrCycUnits * 8 : 1;
        VBArray t(VarType::Integer, 1, 2, 1, ports);
        const Variant& old = PC().gPwrCycPortTable;
        if (old.isArray() && old.array().dims() == 2)
            for (int r = 1; r <= 2; ++r)
                for (int p = 1; p <= std::min(ports, old.array().UBound(2)); ++p) t.set(r, p, old.array().get(r, p));
        PC().gPwrCycPortTable = Variant(t);
    }
    bool wasRunning = false;
    // State 2 means a characterization came back with data, 1 or 3 that it came back without, and
    // 0 an ordinary activation. miHcPort separates a single port that was due from a sequence over
    // the active ports, for which it is 0.
    if (g.gHcFromPwrCycState == 2) {
        EstimateTjSwing(false);
        if (miHcPort == 0) {
            if (RunNextPortHc()) return;   // the next port's characterization has begun
        } else {
            // Has to precede ReturnFromHc, which clears miHcPort and restores the saved record
            // that this call updates.
            RaiseNextHcZrel(miHcPort);
        }
        // Remembered now because ResetRunState below clears mbTestIsRunning; the last line of this
        // method needs it to resume aging.
        wasRunning = mbTestIsRunning;
        ReturnFromHc();
    } else if (g.gHcFromPwrCycState == 1 || g.gHcFromPwrCycState == 3) {
        wasRunning = mbTestIsRunning;
        ReturnFromHc();
    } else {
        // A running test, or a return from the graph page, finds its display as it was left.
        if (mbTestIsRunning || mbSkipActivate) {
            mbSkipActivate = false;
            return;
        }
        Form* prev = modPageStack::GetPreviousPage();
        // Arriving from the recalibration readies the page; a window closed
        // over it later (the stop dialog, a message) leaves it as it is.
        if (prev && prev->objectName() == QLatin1String("frmPwrCycTestRecal") && !mbArrivalReadied)
            mbInitOnActivate = true;
    }

    if (mbInitOnActivate) {
        UpDownUnitSel->SetMax(std::max<int>(1, PC().gPwrCycUnits));
        miPort = 1;
        // Set before the selector, so that UnitSel_Change sees no difference and does not redraw
        // ports that have not been listed yet.
        miUnit = 1;
        UpDownUnitSel->SetValue(1);
        VBArray ids = VBArray::Strings(0, 31);
        for (int k = 0; k < 32; ++k) ids.set(k, Variant(PortName(k + 1)));
        mDevIds = Variant(ids);
    }
    ShowConditions();
    // Must come before ListActivePorts: it empties mRowTable, which that call then sizes for the
    // ports of this test.
    if (mbInitOnActivate) ResetRunState();
    ListActivePorts();
    InitPortDisplay();
    ShowPowerOnOff(false);

    if (mbInitOnActivate) {
        g.gHcFromPwrCycState = 0;
        if (auto* gr = GraphPage()) gr->SetGrSaved(true);
        SetMessage(QString());
        mbGraphStale = false;
        SetMessage(QStringLiteral("Initializing power supply ... please wait"));
        // Mode 0 leaves Begin Test greyed. It opens through mode 1, which OnCompleted sets after a
        // trial run.
        SetButtonState(0);
        {
            WaitCursor wait;
            // Needs the list made by ListActivePorts above, as it describes those ports to the
            // engine.
            BuildSetUpData();
            mSetupInfo = Variant();
            if (mPwrCycPulseTest) mPwrCycPulseTest->SetUp(mSetUpData, mSetupInfo);
            const QString m = ElemText(mSetupInfo, kPPSetupMsg);
            if (!m.trimmed().isEmpty()) SetMessage(m);
            SetMessageRed(false);
            mbDataExist = ElemTrue(mSetupInfo, kPPSetupHistoAvail);
            ToggleEnabled(SonicClickGraphsBtn, mbDataExist);
            ToggleEnabled(SonicClickDoHCBtn, true);
            // Hours already aged in earlier runs, by port; PortElapsedHours adds the present run
            // to them.
            mResumeHours = Elem(mSetupInfo, 5);
            ShowPortClock();
            LabelDataFileFld->setText(
                modPwrCycPages::FieldDbl(g.gSetupData, kSPDataFileAvail) != 0
                    ? modFileNameRules::ApplySuffix(FieldText(g.gSetupData, kSPDataFileName), QStringLiteral("_PCyc.txt"), true)
                    : QStringLiteral("No Data File"));
            modPageLayout::SetStatusText(QString(), this);
            mbInitOnActivate = false;
            // The recalibration page remains the previous page during the whole visit. This flag
            // keeps a later activation, such as after a closed dialog, from setting everything up
            // again.
            mbArrivalReadied = true;
            // A failure here is not final, as StartRun tries the supply again.
            mbPowerStarted = mPwrCycPulseTest && mPwrCycPulseTest->PowerStart();
            if (mbPowerStarted) SetMessage(QStringLiteral("... ready ..."));
        }
    }
    if (SonicClickBeginTestBtn->isEnabled()) SonicClickBeginTestBtn->setFocus();
    // Resumes the aging that a characterization interrupted, by the same path as the operator's
    // click.
    if (wasRunning) BeginTest_Click();
}

void frmPwrCycTestRun::ShowConditions() {
    const Variant& s = G().gSetupData;
    TextCond(0)->SetText(Fmt(FieldDbl(s, kSPC_PowerI), "#"));
    TextCond(1)->SetText(OnTimeText(FieldDbl(s, kSPC_Ton)));
    // Rounded down, so a duty cycle of 33.7 shows as 33; EstimateTjSwing passes it on in the same
    // form.
    TextCond(2)->SetText(Fmt(std::floor(FieldDbl(s, kSPC_DC)), "#"));
    TextCond(3)->SetText(FieldText(s, kSPC_HcThreshold));
    TextCond(4)->SetText(Fmt(FieldDbl(s, kSPC_ZmaxRel), "#"));
    TextCond(5)->SetText(Fmt(FieldDbl(s, kSPC_EvalInt), "#"));
    for (int i = 0; i < 6; ++i) TextCond(i)->SetLocked(true);
}

// Builds the engine's port list as 32 rows of four values. Rows up to the port count are first
// marked unused, then the active ports are packed at the top: with ports 2 and 5 active, rows 1
// and 2 are in use and hold 2 and 5.
void frmPwrCycTestRun::BuildSetUpData() {
    VBArray rows(VarType::Variant, 1, 32, 1, 4);
    for (int r = 1; r <= PortCount(); ++r) {
        rows.set(r, 1, Variant(false));
        rows.set(r, 2, Variant(int16_t(0)));
        rows.set(r, 3, Variant(int16_t(1)));
        rows.set(r, 4, Variant(false));
    }
    for (int i = 1; i <= miActiveCount; ++i) {
        rows.set(i, 1, Variant(true));
        rows.set(i, 2, Variant(int16_t(mActivePorts[size_t(i)])));
        rows.set(i, 3, Variant(int16_t(1)));
    }
    VBArray d = VBArray::Variants(1, 12);
    d.set(kPPTestInfoData, Variant(rows));
    d.set(kPPTestInfoChanMode, Variant(int32_t(0)));
    mSetUpData = Variant(d);
}

// Mode 0 is set up but not ready to age, 1 is idle with Begin Test open, 2 is running. Stop Test
// is open in mode 2 alone.
void frmPwrCycTestRun::SetButtonState(int mode) {
    // Qt stacks override cursors, so the former one is taken off before another is set; otherwise
    // repeated calls with mode 2 would leave wait cursors behind.
    QApplication::restoreOverrideCursor();
    if (mode == 2) QApplication::setOverrideCursor(Qt::WaitCursor);
    ToggleEnabled(Banner.SonicClickHelpBtn, mode != 2);
    ToggleEnabled(SonicClickStopTestBtn, mode == 2);
    // Open during a run too, because DoHC_Click then books or cancels a characterization instead
    // of starting one.
    ToggleEnabled(SonicClickDoHCBtn, true);
    ToggleEnabled(SonicClickTrialTestBtn, mode != 2);
    ToggleEnabled(SonicClickBeginTestBtn, mode == 1);
    if (mode == 1) SonicClickBeginTestBtn->setFocus();
}

void frmPwrCycTestRun::ShowPowerOnOff(bool bOn) {
    PowerOnOff->setText(bOn ? QStringLiteral("ON") : QStringLiteral("OFF"));
    SetBackColor(PowerOnOff, bOn ? 0x0000FF : 0x00C000);
}

// Starts or clears the countdown to the next evaluation. An interval of 5 minutes gives 300 ticks
// of one second. Clearing also zeroes the partial interval, so PortElapsedHours then counts
// finished evaluations only.
void frmPwrCycTestRun::EnableClock(bool bOn) {
    if (bOn) {
        miIntervalSecs = int(60 * FieldDbl(G().gSetupData, kSPC_EvalInt));
        miClockTicks = 0;
        TimerClock.setEnabled(true);
    } else {
        TimerClock.setEnabled(false);
        mfIntervalMinutes = 0;
        txtTimeToNext->SetText(QString());
        miClockTicks = 0;
        miIntervalSecs = 0;
    }
}

void frmPwrCycTestRun::TimerClock_Timer() {
    ++miClockTicks;
    const float r = float(miIntervalSecs - miClockTicks);
    // The countdown ends itself 2 seconds early, at tick 298 of 300; the next OnCompleted starts a
    // new one while the test goes on.
    if (r < 2.5f) TimerClock.setEnabled(false);
    txtTimeToNext->SetText(CountdownText(r));
    // Minutes already spent in this interval: with 5 minutes set and 150 seconds left, 5 - 2.5
    // gives 2.5.
    mfIntervalMinutes = float(FieldDbl(G().gSetupData, kSPC_EvalInt) - double(r) / 60.0);
    ShowPortClock();
    // A stop by the user takes effect on a tick, but not in the last 2 seconds, when the
    // evaluation is about to begin. It is then taken on the first tick after that evaluation.
    if (r > 2 && mlTermCode == 1) EndTest(false);
}

// Forgets the previous run's counts and rows. Callers that still need the elapsed hours must have
// stored them with StorePortHours before.
void frmPwrCycTestRun::ResetRunState() {
    EnableClock(false);
    mlTermCode = 0;
    mbTestIsRunning = false;
    mbWarnShown = false;
    mbFatalShown = false;
    miEvalCount = 0;
    miEvalsThisRun = 0;
    mlRowCount = 0;
    mlCurRow = 1;
    mRowTable.clear();
    GridMeasure->RemoveAll();
}

// -------------------------------------------------------------- runs --

void frmPwrCycTestRun::BeginTest_Click() {
    // Done before the start, since engine events can arrive while StartRun is still inside its
    // call.
    SetButtonState(2);
    StartRun(1);
    if (!mbPowerStarted || mbRunRefused) {
        // The supply did not start, or the engine refused the run (its
        // reason stands in the message): the page stays idle, so the
        // operator can try again or leave. A test aging before (back from a
        // characterization) ends here.
        if (mbTestIsRunning) {
            EndTest(true);
            return;
        }
        SetButtonState(1);
        ToggleEnabled(SonicClickBeginTestBtn, true);
        return;
    }
    EnableClock(true);
    mbTestIsRunning = true;
    if (mPwrCycPulseTest) mPwrCycPulseTest->EngageTarnCycling(true);
    // Drops a stop code left over from before, which the first tick would otherwise act on.
    mlTermCode = 0;
}

// Runs a single evaluation without aging. mbTestIsRunning stays false, so no countdown starts and
// OnCompleted returns the page to idle with Begin Test open.
void frmPwrCycTestRun::TrialTest_Click() {
    if (!mbPowerStarted) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        SetMessage(QStringLiteral("Initializing power supply ... please wait"));
        QApplication::restoreOverrideCursor();
    }
    SetMessageRed(false);
    ToggleEnabled(SonicClickTrialTestBtn, false);
    // While set, AddPortRow shows dashes in place of junction temperatures. It is cleared on
    // completion, on a fatal message and on a failed start.
    mbTrialRunning = true;
    if (auto* gr = GraphPage()) gr->ErasePPPwrDataArray();
    StartRun(2);
    ToggleEnabled(SonicClickTrialTestBtn, true);
}

// Common start for aging (mode 1) and trial (mode 2). It returns nothing: the caller learns of a
// failure from mbPowerStarted, which stays false, or from mbRunRefused.
void frmPwrCycTestRun::StartRun(int mode) {
    mbWarnShown = false;
    mbFatalShown = false;
    mbRunRefused = false;
    mlRunMode = mode;
    modPageLayout::SetStatusText(QString(), this);
    // Tries the supply again if the set-up could not start it or the page was left in between.
    if (!mbPowerStarted) mbPowerStarted = mPwrCycPulseTest && mPwrCycPulseTest->PowerStart();
    if (!mbPowerStarted) {
        mbTrialRunning = false;
        return;
    }
    SetMessage(kTestStarted);
    SetMessageRed(false);
    ToggleEnabled(Banner.SonicClickHelpBtn, false);
    ToggleEnabled(SonicClickGraphsBtn, true);
    VBArray r = VBArray::Variants(1, kPPRunInfoItems);
    r.set(kPPRunTestType, Variant(int32_t(mode)));
    r.set(kPPRunDevId, mDevIds);
    r.set(kPPRunUserGain, Variant(int16_t(0)));
    r.set(kPPRunDuration, Variant(int16_t(-1)));
    // Measurements are written out only when the setup record names a data file.
    r.set(kPPRunOutputData, Variant(FieldDbl(G().gSetupData, kSPDataFileAvail) != 0));
    r.set(kPPRunRepeatCnt, Variant(int16_t(0)));
    r.set(kPPRunBatchExecute, Variant(false));
    Variant run(r);
    mRunInfo = run;
    ToggleEnabled(SonicClickBeginTestBtn, false);
    // The engine answers a run it refuses with an error of its own while
    // the call lasts and starts nothing (no Completed follows).
    mbRunStarting = true;
    // Tells RunRefused that the refusal came from inside this call, where the caller handles it,
    // and not later after an evaluation.
    mbInStartRun = true;
    struct Done {
        bool& starting;
        bool& inCall;
        ~Done() { starting = inCall = false; }
    } done{mbRunStarting, mbInStartRun};
    if (mPwrCycPulseTest) mPwrCycPulseTest->Run(run, false);
    // Evaluated after the call, because a refusal is reported by an event during it.
    mbRunActive = mPwrCycPulseTest && !mbRunRefused;
    if (mbRunRefused) mbTrialRunning = false;
}

void frmPwrCycTestRun::StopTest_Click() { (void)RequestStop(); }

// Returns true when no test is running any more, so the page may be left, and false while the
// operator still has to decide in the dialog.
bool frmPwrCycTestRun::RequestStop() {
    if (!mbTestIsRunning) return true;
    // The engine runs no more (it refused to go on): the test ends now.
    if (!mbRunActive) {
        EndTest(false);
        return true;
    }
    frmPwrCycTerminate& dlg = frmPwrCycTerminate::Instance();
    // The dialog does not block; the test goes on behind it and the decision arrives separately as
    // a termination code.
    dlg.Show(vbModeless);
    return false;
}

// Stores the decision for later: code 1 is taken by the next suitable clock tick, code 2 by
// OnCompleted after the next evaluation, and 0 withdraws an earlier one.
void frmPwrCycTestRun::SetTerminationCode(int code) {
    mlTermCode = code;
    const QString m = TermCodeMessage(code);
    if (!m.isEmpty()) SetMessage(m);
    // No run goes on that a clock tick or an evaluation could end: now.
    if (code != 0 && mbTestIsRunning && !mbRunActive) EndTest(false);
}

// The common end of a test, whatever the cause. With bQuiet the message stays as it is, so a fault
// or refusal text is not covered by the plain note about the user.
void frmPwrCycTestRun::EndTest(bool bQuiet) {
    mlTermCode = 0;
    mbRunActive = false;
    // Cleared before AbortRun, so that an error message raised by the abort is not taken for a
    // refused start.
    mbRunStarting = false;
    ShowPowerOnOff(false);
    EnableClock(false);
    if (G().gTestMgr) G().gTestMgr->TestPwrCyc()->AbortRun();
    mbTestIsRunning = false;
    if (mPwrCycPulseTest) mPwrCycPulseTest->EngageTarnCycling(false);
    if (!bQuiet) SetMessage(QStringLiteral("Test terminated by user"));
    SetButtonState(1);
}

// Gatekeeper for Home and Back. When the stop dialog had to be opened it returns false and changes
// nothing else, so the operator has to ask again once the test has ended.
bool frmPwrCycTestRun::CanLeavePage() {
    if (!RequestStop()) return false;
    if (mPwrCycPulseTest) mPwrCycPulseTest->PowerFinish();
    if (auto* gr = GraphPage()) {
        gr->SetGrSaved(true);
        gr->RestoreQuadMode();
    }
    mbPowerStarted = false;
    mbSkipActivate = false;
    // Lets the next arrival from the recalibration set the engine up afresh.
    mbArrivalReadied = false;
    G().gHcFromPwrCycState = 0;
    return true;
}

void frmPwrCycTestRun::Home_Click() {
    if (!CanLeavePage()) return;
    G().gHcFromPwrCycState = 0;
    // Only a copy taken for a heating characterization brings the record
    // back; without one the program-wide record stays as it is.
    if (mSavedSetup.isArray()) G().gSetupData = mSavedSetup;
    modPageStack::GoHome();
}

void frmPwrCycTestRun::Back_Click() {
    if (!CanLeavePage()) return;
    G().gHcFromPwrCycState = 0;
    if (mSavedSetup.isArray()) G().gSetupData = mSavedSetup;
    modPageStack::GoBack();
}

// Takes the page back from the heating test: the saved power cycling record and test type are
// restored, and mbInitOnActivate forces a new set-up, as the engine was used for something else in
// between.
void frmPwrCycTestRun::ReturnFromHc() {
    auto& g = G();
    if (mSavedSetup.isArray()) g.gSetupData = mSavedSetup;
    g.gHcFromPwrCycState = 0;
    mbInitOnActivate = true;
    miHcPort = 0;
    g.gCurrTestType = kTestPowerCycle;
    if (mPwrCycPulseTest) mPwrCycPulseTest->EngageTarnCycling(true);
}

// ------------------------------------------------------------- ports --

void frmPwrCycTestRun::ListActivePorts() {
    // Builds two tables that mirror each other. With ports 2 and 5 active, mActivePorts holds 0,
    // 2, 5 and mPortListIndex gives 1 for port 2, 2 for port 5 and 0 for the rest. Slot 0 is
    // unused in the first, and 0 means not listed in the second.
    const int n = PortCount();
    mActivePorts.assign(size_t(n) + 1, 0);
    mPortListIndex.fill(0);
    miActiveCount = 0;
    if (PC().gPwrCycPorts != 0) {
        for (int p = 1; p <= n && p <= 32; ++p)
            if (PortState(p) == kPortActive) {
                mActivePorts[size_t(++miActiveCount)] = p;
                mPortListIndex[size_t(p)] = miActiveCount;
            }
        if (miActiveCount > 0) mActivePorts.resize(size_t(miActiveCount) + 1);
    } else {
        // Without cycler units port 1 stands at position 1, whatever its status.
        mActivePorts.assign(2, 1);
        miActiveCount = 1;
        mPortListIndex[1] = 1;
    }
    mRowTable.resize(size_t(miActiveCount) + 1);
    // Becomes 0 when the selected port is not listed, and ShowPortRows then shows an empty grid.
    miCol = mPortListIndex[size_t(std::clamp(miPort, 0, 32))];
}

// Searches the list from start, wrapping round, for a position whose port is still active. If the
// list is 2, 5, 7 and port 2 has failed, a search from 1 gives position 2. With none active it
// returns start unchanged.
int frmPwrCycTestRun::NextActiveIndex(int start) const {
    int pos = start;
    for (int k = 0; k < miActiveCount; ++k) {
        if (pos < 1 || pos > miActiveCount) pos = 1;
        if (PortState(mActivePorts[size_t(pos)]) == kPortActive) return pos;
        pos = pos % miActiveCount + 1;
    }
    return start;
}

// The eight labels and options show the ports of the unit the selector
// picks (the first unit without cycler units).
void frmPwrCycTestRun::InitPortDisplay() {
    const int n = PortCount();
    // Number of ports on the units before the chosen one: 0 for unit 1, 8 for unit 2, so unit 2
    // shows ports 9 to 16.
    const int first = (miUnit - 1) * 8;
    int last = -1;
    for (int i = 0; i < 8; ++i) {
        labPortZ(i)->setVisible(false);
        LabPort(i)->setVisible(false);
        SetBackColor(labPortZ(i), kButtonFace);
        labPortZ(i)->clear();
        optPort(i)->SetValue(false);
        optPort(i)->setVisible(false);
        optPort(i)->setEnabled(false);
        LabPort(i)->setText(PortName(first + i + 1));
    }
    const bool multi = n >= 2;
    UpDownUnitSel->setEnabled(multi);
    TextUnit->setEnabled(multi);
    LabelChanSel->setEnabled(multi);
    TextUnit->SetText(QString::number(miUnit));
    for (int i = 0; i < 8 && first + i < n; ++i) {
        const int port = first + i + 1;
        const int st = PortState(port);
        // A port that failed after the list was made keeps its place and turns red; one that is
        // neither active nor listed stays hidden.
        const bool known = mPortListIndex[size_t(port)] > 0;
        if (st != kPortActive && !known) continue;
        labPortZ(i)->setVisible(true);
        LabPort(i)->setVisible(true);
        SetBackColor(labPortZ(i), st > kPortActive ? modPwrCycPages::kLightRed : modPwrCycPages::kLightYellow);
        optPort(i)->setVisible(true);
        optPort(i)->setEnabled(n > 1);
        last = i;
        if (n == 1) break;
    }
    // Prefers the selected port if this unit shows it, and otherwise takes the last one shown.
    const int sel = miPort - first - 1;
    if (sel >= 0 && sel < 8 && optPort(sel)->isVisible()) optPort(sel)->SetValue(true);
    else if (last >= 0) optPort(last)->SetValue(true);
    ShowPortImpedances();
}

void frmPwrCycTestRun::ShowPortImpedances() {
    const int first = (miUnit - 1) * 8;
    for (int i = 1; i <= miActiveCount; ++i) {
        const int p = mActivePorts[size_t(i)];
        // Position within the shown unit: port 11 on unit 2 gives 11 - 1 - 8 = 2, the third label.
        // Ports of other units fall outside 0 to 7 and are passed over.
        const int k = p - 1 - first;
        if (k < 0 || k > 7) continue;
        const double z = modPwrCycPages::Num(mLastPortValues[size_t(p)][0]);
        // A label stays blank until its port has been measured. After that a value cleared for a
        // new round shows as a dash until the port reports again.
        const bool shown = !mLastPortValues[size_t(p)][0].isEmpty() || !labPortZ(k)->text().isEmpty();
        if (shown) labPortZ(k)->setText(z == 0 ? QStringLiteral("-") : Fmt(z, "0.00"));
        SetBackColor(labPortZ(k), PortState(p) > kPortActive ? modPwrCycPages::kLightRed : modPwrCycPages::kLightYellow);
    }
}

void frmPwrCycTestRun::OptPort_Click(int i) {
    if (!optPort(i)->Value()) return;
    SetSelectedPort(i + 1);
    miCol = mPortListIndex[size_t(std::clamp(miPort, 0, 32))];
    RefreshPortView();
}

// The new unit starts with its first port selected. Port, column and display have to be settled in
// this order, as each step uses the one before.
void frmPwrCycTestRun::UnitSel_Change() {
    const int v = UpDownUnitSel->Value();
    if (v == miUnit) return;
    miUnit = v;
    SetSelectedPort(1);
    miCol = mPortListIndex[size_t(std::clamp(miPort, 0, 32))];
    InitPortDisplay();
    RefreshPortView();
}

// Counts n from 1 within the unit: position 2 of unit 3 is port 18.
void frmPwrCycTestRun::SetSelectedPort(int n) { miPort = (miUnit - 1) * 8 + n; }

void frmPwrCycTestRun::RefreshPortView() {
    ShowPortRows();
    ShowPortClock();
}

// Gives an empty text for positions or rows outside the table instead of failing.
QString frmPwrCycTestRun::RowText(int position, int row) const {
    if (position < 1 || position >= int(mRowTable.size()) || row < 1 || row > kMaxRows) return QString();
    return mRowTable[size_t(position)][size_t(row)];
}

// Rebuilds the grid from the selected port's column and selects the newest row. A port outside the
// list leaves it empty under its caption.
void frmPwrCycTestRun::ShowPortRows() {
    GridMeasure->SetCaption(QStringLiteral("Measurement Data ") + QStringLiteral("( Port ") + PortName(miPort) +
                            QStringLiteral(" )"));
    GridMeasure->RemoveAll();
    if (miCol < 1 || miCol >= int(mRowTable.size())) return;
    // mlRowCount goes on counting past the table size, so it has to be capped before it serves as
    // an index.
    const int n = std::min(mlRowCount, kMaxRows);
    for (int r = 1; r <= n; ++r) GridMeasure->AddItem(mRowTable[size_t(miCol)][size_t(r)]);
    if (n > 0) GridMeasure->SelectRow(n - 1);
}

// Files one port's result in the row table and in mLastPortValues, then redraws. position is the
// place in the active list, not the port number.
void frmPwrCycTestRun::AddPortRow(int position, const Variant& data) {
    if (!data.isArray() || position < 1 || position > miActiveCount) return;
    // The first position that is still active opens a new row; the following ports write into the
    // same one. The last values are emptied here so that a new round does not mix with the
    // previous one.
    if (position == NextActiveIndex(1)) {
        for (auto& v : mLastPortValues) v = {};
        if (mlRowCount >= kMaxRows) {
            // With 200 rows used, rows 2 to 200 move up to 1 to 199 in each column, which loses
            // the oldest row and frees the last.
            for (auto& col : mRowTable)
                for (int r = 1; r < kMaxRows; ++r) col[size_t(r)] = col[size_t(r) + 1];
            mlCurRow = kMaxRows;
        } else {
            mlCurRow = mlRowCount + 1;
        }
        ++mlRowCount;
    }
    const int p = mActivePorts[size_t(position)];
    QString t = ElemText(data, kPCyTestNum);
    if (PortState(p) == kPortExcessZ) t = QStringLiteral(" Failed: Hi-Z");
    // Adds the estimated rise from the port table to the thermocouple reading taken at switching:
    // a rise of 62 and a reading of 25.3 give "87.3". If either is not above 0, or during a trial,
    // a dash is shown.
    auto tj = [this, p](int row, float ref) -> QString {
        double est = 0;
        try {
            const Variant& tab = PC().gPwrCycPortTable;
            if (tab.isArray() && p <= tab.array().UBound(2)) est = VB::CDbl(tab.array().get(row, p));
        } catch (...) {
        }
        const double v = est > 0 && ref > 0 ? est + double(ref) : 0.0;
        return v == 0 || mbTrialRunning ? QStringLiteral("-") : Fmt(v, "0.0");
    };
    const QStringList f{t, ElemText(data, kPCyLapsedTime), tj(1, mTrOffOn[0]), tj(2, mTrOffOn[1]), ElemText(data, kPDataZ),
                        ElemText(data, kPCyZrel)};
    const int q = PC().gPwrCycPorts == 0 || p == 0 ? 1 : p;
    // Order matters to the readers: ShowPortImpedances uses the first entry, and FindHcDuePort the
    // second for Z-Relative and the third for the test number.
    mLastPortValues[size_t(q)] = {ElemText(data, kPDataZ), ElemText(data, kPCyZrel), t};
    // The comma must match the field separator set on GridMeasure, and the six fields its column
    // order.
    mRowTable[size_t(position)][size_t(mlCurRow)] = f.join(QLatin1Char(','));
    ShowPortRows();
    ShowPortImpedances();
}

// Sums the hours from earlier runs, the finished intervals of this run and the current one. With
// 10 hours before, 3 evaluations at 20 minutes and 6 minutes since, it gives 10 + 1 + 0.1 = 11.1.
// Missing earlier hours count as 0.
float frmPwrCycTestRun::PortElapsedHours(int n) const {
    float base = 0;
    try {
        const Variant h = Elem(mResumeHours, 1);
        if (h.isArray() && n >= h.array().LBound() && n <= h.array().UBound()) base = float(VB::CDbl(h.array().get(n)));
    } catch (...) {
    }
    return base + float(miEvalsThisRun * FieldDbl(G().gSetupData, kSPC_EvalInt) / 60.0) + mfIntervalMinutes / 60.0f;
}

void frmPwrCycTestRun::ShowPortClock() {
    BoxLapsedHours->SetText(Fmt(PortElapsedHours(miPort), "0.0"));
    TxtDevID->SetText(PortName(miPort));
}

// Keeps the hours as text for the file names made by StartPortHc, because the counts behind them
// change once the run is set up again.
void frmPwrCycTestRun::StorePortHours() {
    for (int p = 1; p <= PortCount() && p <= 32; ++p) mPortHours[size_t(p) - 1] = Fmt(PortElapsedHours(p), "0.0");
}

// Every port of the test, on every unit, counts.
bool frmPwrCycTestRun::AllPortsFailed() const {
    for (int p = 1; p <= PortCount() && p <= 32; ++p)
        if (PortState(p) == kPortActive) return false;
    return true;
}

// Compares the port states with those of the last call and stores the new ones, so a second call
// in a row reports no change. The first call normally differs from the empty start value, which
// leads to a save.
bool frmPwrCycTestRun::PortStatesUnchanged() {
    QString s;
    for (int p = 1; p <= PortCount() && p <= 32; ++p) s += Fmt(PortState(p), "#");
    const bool same = s == msPortStates;
    msPortStates = s;
    return same;
}

// ------------------------------------------------------------ events --

void frmPwrCycTestRun::OnProgress(Variant& updateInfo, bool& bCancel) {
    // An evaluation is under way, so the countdown to it is over; OnCompleted starts the next.
    EnableClock(false);
    const int code = int(ElemNum(updateInfo, kPPProgTestCode));
    const QString msg = ElemText(updateInfo, kPPProgTestMsg);
    const Variant state = Elem(updateInfo, kPPProgTestState);
    const Variant data = Elem(updateInfo, kPPProgTestData);
    if (data.isArray()) {
        const Variant st = Elem(data, kPCyPortStatus);
        // The engine's port states are taken over before anything is drawn, so that the row text,
        // the colours and the search for active ports below already see a port that has just
        // failed.
        if (st.isArray()) modPwrCycPages::SetField(G().gSetupData, kSPC_PortStatus, st);
    }
    SetMessage(msg);
    // Sorts the engine's codes into no change, warning and fatal. Code 2 warns only if one of the
    // listed state entries is set, and codes without a case of their own are judged by the word in
    // their text.
    switch (code) {
    case 0:
    case 9: break;
    case 2:
        if (ElemNum(state, 1) != 0 || ElemNum(state, 5) != 0 || ElemTrue(state, 2) || ElemTrue(state, 3) ||
            ElemTrue(state, 4) || ElemTrue(state, 13))
            mbWarnShown = true;
        break;
    case 3:
    case 5:
    case 6:
    case 10:
    case 11:
    case 12: mbFatalShown = true; break;
    default: mbWarnShown = msg.contains(QLatin1String("Error"));
    }
    if (bCancel) mbFatalShown = true;
    SetMessageRed(mbWarnShown || mbFatalShown);
    // After a fatal code no row is added, as the data need not be a valid measurement.
    if (mbFatalShown) {
        mbTrialRunning = false;
        return;
    }
    if (ElemNum(state, 5) == 0) {
        // The counters are updated before the clock and the row, since the elapsed hours are
        // computed from them.
        miEvalCount = int(ElemNum(state, kPPNumTested));
        miEvalsThisRun = int(ElemNum(state, 9));
        ShowPortClock();
        AddPortRow(int(ElemNum(state, kPPCurrSubTest)), data);
    }
}

void frmPwrCycTestRun::OnUserMsg(const QString& msg, bool bErr) {
    // Leaves 0 when the reading fails, which AddPortRow turns into a dash instead of a wrong
    // temperature.
    auto readTr = [](float& into) {
        float t = 0;
        QString m;
        try {
            auto sys = G().gTestMgr ? G().gTestMgr->System() : nullptr;
            into = sys && sys->ReadTC(kTcTr, false, t, m) ? t : 0.0f;
        } catch (...) {
            into = 0;
        }
    };
    // Two texts serve as switching signals and are not shown. Each triggers a reading of the
    // reference thermocouple: ON fills entry 1, used for the low temperature, and OFF entry 0,
    // used for the high one.
    if (msg == QLatin1String("ON!")) {
        mbRunStarting = false;   // the aging has begun
        ShowPowerOnOff(true);
        readTr(mTrOffOn[1]);
    } else if (msg == QLatin1String("OFF!")) {
        ShowPowerOnOff(false);
        readTr(mTrOffOn[0]);
    } else {
        SetMessage(msg);
        SetMessageRed(bErr);
        // Checked after the message is set, so the engine's reason remains on the page.
        if (mbRunStarting && bErr) RunRefused();
    }
}

// Marks the run as refused. During StartRun the caller cleans up; after an evaluation the test is
// ended from here, and the flags are tested again at that time because they may have changed
// meanwhile.
void frmPwrCycTestRun::RunRefused() {
    mbRunStarting = false;
    mbRunRefused = true;
    mbRunActive = false;
    if (mbInStartRun) return;   // the start itself stays idle (StartRun's caller)
    // The engine would not go on after an evaluation: the test ends, its
    // reason kept, once the engine's event is over.
    QTimer::singleShot(0, this, [this] {
        if (mbTestIsRunning && !mbRunActive) EndTest(true);
    });
}

void frmPwrCycTestRun::OnCompleted(Variant& testState, bool& bCanceled) {
    auto& g = G();
    // A characterization has been handed control, so this completion must not restart the clock or
    // change the buttons.
    if (g.gHcFromPwrCycState == 1) return;
    mbInCompleted = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{mbInCompleted};
    miEvalCount = int(ElemNum(testState, kPPNumTested));
    miEvalsThisRun = int(ElemNum(testState, 9));
    mbTrialRunning = false;
    // Handles a cancelled run, the loss of the last active port and a normal evaluation in turn.
    // The first two go through EndTest, so mbTestIsRunning is already false when the clock and
    // buttons are settled further down.
    if (bCanceled) {
        if (mbDataExist) ToggleEnabled(SonicClickGraphsBtn, true);
        const QString cur = MessageText();
        const bool wasRed = mbMsgRed;
        SetMessageRed(true);
        // A standing fault text is kept and extended, as it tells why the run was aborted. The
        // start text or an empty message is replaced.
        if (wasRed && !cur.contains(kTestStarted.trimmed()) && !cur.isEmpty())
            SetMessage(cur + QStringLiteral("  Test aborted!"));
        else
            SetMessage(QStringLiteral(" Test aborted!"));
        EndTest(true);
    } else if (AllPortsFailed()) {
        SetMessage(QStringLiteral("Test terminated. All devices failed."));
        EndTest(true);
        // Tells the engine through the reference argument not to go on aging.
        bCanceled = true;
    } else {
        ToggleEnabled(SonicClickGraphsBtn, true);
        modPageLayout::SetStatusText(QString(), this);
        SetMessageRed(MessageText().contains(QLatin1String("Error")));
        // After a warning the message is left standing instead of being covered by the completion
        // text.
        if (!mbWarnShown)
            SetMessage(mlRunMode == 2 ? QStringLiteral(" Trial test completed.")
                                      : QStringLiteral(" Thermal evaluation completed.") + QStringLiteral("\r\n") +
                                            QStringLiteral(" Aging cycle in progress ..."));
    }
    mbGraphStale = true;
    if (mbTestIsRunning) EnableClock(true);
    else SetButtonState(1);
    if (mlRunMode == 2 || !mbTestIsRunning) mbRunActive = false;
    // Saves only when a port has changed state since the last evaluation.
    if (!PortStatesUnchanged()) SavePwrCycDat();
    if (FieldDbl(g.gSetupData, kSPDataFileAvail) != 0) PC().gPwrCycExisting = true;
    // The operator asked to stop after this evaluation, so the test ends now that its data is in.
    if (mlTermCode == 2) {
        bCanceled = true;
        EndTest(false);
    }
    // Heating characterizations due after this evaluation: the engine does
    // not go on, and the page leaves once the engine's event is over (the
    // heating engine is not called from inside it).
    if (mbHcRequested) {
        mbHcRequested = false;
        // Must be done while the counters of this run still hold, as the hours become part of the
        // characterization's file name.
        StorePortHours();
        // Stops the engine's run, but mbTestIsRunning is left alone, and so Form_Activate resumes
        // the aging after the characterization.
        bCanceled = true;
        QueuePortHc(0);
    } else if (miHcPort == 0 && mlRunMode != 2) {
        // Nobody asked for one, so the first port whose impedance has risen far enough is taken.
        // Trials do not trigger this, nor does an evaluation while a port is already booked.
        int port = 0;
        bool due = false;
        FindHcDuePort(port, due);
        if (due) {
            miHcPort = port;
            mbHcRequested = false;
            StorePortHours();
            bCanceled = true;
            QueuePortHc(port);
        }
    }
    // The engine ends the run on a cancel; otherwise it ages on with a
    // fresh start, which it may refuse.
    if (bCanceled) {
        mbRunActive = false;
    } else if (mbRunActive) {
        // Opens the window in which an error message counts as a refusal; the ON signal closes it
        // again.
        mbRunStarting = true;
        mbRunRefused = false;
    }
    if (mPwrCycPulseTest) mPwrCycPulseTest->EngageTarnCycling(true);
}

// Port 0 asks for the sequence over the active ports, another number for that port alone.
void frmPwrCycTestRun::QueuePortHc(int port) {
    QTimer::singleShot(0, this, [this, port] { StartQueuedHc(port); });
}

void frmPwrCycTestRun::StartQueuedHc(int port) {
    // A call the Completed handler makes turns the message loop: the
    // characterization waits until the handler has returned, so that the
    // engine has taken its cancelled interval first.
    if (mbInCompleted) {
        QTimer::singleShot(1, this, [this, port] { StartQueuedHc(port); });
        return;
    }
    const bool left = port == 0 ? RunNextPortHc() : StartPortHc(port, true, QString());
    if (left) return;
    // None started: the page comes back as from a characterization that
    // ended without data (set up again, and aging resumes when the test was
    // running).
    G().gHcFromPwrCycState = 3;
    Form_Activate();
}

void frmPwrCycTestRun::SavePwrCycDat() {
    if (!mPwrCycPulseTest) return;
    Variant copy = G().gSetupData;
    mPwrCycPulseTest->SavePwrCycDat(copy);
}

void frmPwrCycTestRun::Graphs_Click() {
    auto* gr = GraphPage();
    // Data is fetched again after a new evaluation, and also whenever the engine reported a stored
    // history at set-up.
    if (mbGraphStale || mbDataExist) {
        mGraphData = Variant();
        if (mPwrCycPulseTest) mPwrCycPulseTest->GetGraphData(int16_t(miPort), true, mGraphData);
        if (gr) {
            gr->UpdateData(mGraphData, true, false);
            gr->SetSetupFName(FieldText(G().gSetupData, kSFileName));
            gr->SetSaveBmpName(FieldDbl(G().gSetupData, kSPDataFileAvail) != 0
                                   ? FieldText(G().gSetupData, kSPDataFileName)
                                   : FieldText(G().gSetupData, kSFileName) + QStringLiteral("_PCyc.txt"));
        }
        mbGraphStale = false;
    }
    if (!mGraphData.isEmpty() && gr) {
        modPageStack::GoToPage(this, dynamic_cast<Form*>(gr));
        if (gr->isFullScreenMode()) gr->RestoreQuadMode();
        // The activation on return from the graphs should leave this page as it is instead of
        // redrawing it.
        mbSkipActivate = true;
    }
}

// ------------------------------------- heating characterization --

void frmPwrCycTestRun::DoHC_Click() {
    // Ignored while a characterization is in progress. During a run the click books one for the
    // next evaluation and a second click cancels the booking; when idle, the sequence starts at
    // once.
    if (G().gHcFromPwrCycState != 0) return;
    if (mbTestIsRunning) {
        mbHcRequested = !mbHcRequested;
        if (mbHcRequested) {
            SetMessage(QStringLiteral("Heating Characterization will be performed after next Evaluation."));
            ToggleEnabled(SonicClickGraphsBtn, true);
        } else {
            SetMessage(QStringLiteral("Heating Characterization canceled by user."));
            if (mbDataExist) ToggleEnabled(SonicClickGraphsBtn, true);
        }
        return;
    }
    // No port could be started, so the record saved for the sequence is put back.
    if (!RunNextPortHc() && G().gHcFromPwrCycState == 0 && mSavedSetup.isArray()) G().gSetupData = mSavedSetup;
}

// Starts the characterization of the next active port and returns true when the page has been
// handed over. With ports 2 and 5 active, the first call starts 2, the call after its return
// starts 5, and the one after that returns false.
bool frmPwrCycTestRun::RunNextPortHc() {
    auto& g = G();
    // State 0 marks the beginning of a sequence, where the record and file label are saved once;
    // later calls continue behind miHcSeqPort.
    if (g.gHcFromPwrCycState == 0) {
        miHcSeqPort = 0;
        mSavedSetup = g.gSetupData;
        g.gHcFromPwrCycState = 1;
        msHcDataLabel = LabelDataFileFld->text();
    }
    for (;;) {
        // The port states come from the saved record, since the program-wide one may have been
        // changed by the heating test.
        do {
            if (miHcSeqPort >= 32) {
                g.gHcFromPwrCycState = 0;
                return false;
            }
            ++miHcSeqPort;
        } while (int(modPwrCycPages::PortValue(mSavedSetup, kSPC_PortStatus, miHcSeqPort, 0)) != kPortActive);
        // A port whose start fails is skipped and the search goes on with the next.
        if (StartPortHc(miHcSeqPort, false, msHcDataLabel)) return true;
    }
}

// Hands one port to the heating test. bSaveSetup is set for a single due port; within a sequence
// the record has already been saved and must not be overwritten. Returns false, with record and
// test type restored, if the check fails.
bool frmPwrCycTestRun::StartPortHc(int port, bool bSaveSetup, QString label) {
    auto& g = G();
    if (bSaveSetup) {
        mSavedSetup = g.gSetupData;
        label = LabelDataFileFld->text();
    }
    g.gHcFromPwrCycState = 1;
    g.gCurrTestType = kTestHeatingChar;
    auto hc = g.gTestMgr ? g.gTestMgr->TestHeatingChar() : nullptr;
    QString err;
    if (hc) {
        VBArray check = VBArray::Variants(1, 2);
        check.set(1, Variant(int16_t(kHtCharSetupRecal)));
        hc->SetUp(Variant(check), err);
    }
    if (!hc || !err.isEmpty()) {
        // The supply check failed: this characterization is not started; the
        // text is shown and the caller goes on (aging resumes, or the next
        // port of the sequence).
        SetMessage(err.isEmpty() ? QStringLiteral("Error in StartPortHc: the heating engine is not available.") : err);
        SetMessageRed(true);
        g.gCurrTestType = kTestPowerCycle;
        if (mSavedSetup.isArray()) g.gSetupData = mSavedSetup;
        return false;
    }
    // For port 11 at 12.5 hours the label part is "2-3_12.5"; for the file name its dot becomes an
    // underscore, giving "2-3_12_5". Hours not stored yet count as "0".
    QString h = mPortHours[size_t(std::clamp(port, 1, 32)) - 1];
    if (h.isEmpty()) h = QStringLiteral("0");
    const QString d = PortName(port) + QLatin1Char('_') + h;
    QString n = d;
    const int dot = n.indexOf(QLatin1Char('.'));
    if (dot >= 0) n.replace(dot, 1, QLatin1Char('_'));
    // Kept as a member because EstimateTjSwing opens the model file under this name when the page
    // comes back.
    msHcFileName = label + QLatin1Char('_') + n;
    VBArray run = VBArray::Variants(1, 5);
    run.set(1, Variant(int16_t(kHtCharSetupRun)));
    run.set(2, Variant(false));
    run.set(3, Variant(msHcFileName));
    run.set(4, Variant(int16_t(port)));
    run.set(5, Variant(QStringLiteral("HC during Power Cycling on Device ID: ") + d + QStringLiteral(" @ ") + h +
                       QStringLiteral(" hrs")));
    // Only notes the port at this point; the estimate follows on return, when the thermal model
    // exists.
    EstimateTjSwing(true, port);
    g.gHcFromPwrCycState = 1;
    err.clear();
    hc->SetUp(Variant(run), err);
    if (Form* page = modResistPages::Page(kHeatingRunPage)) {
        // This hand-over is the heating run page's next entry.
        QMetaObject::invokeMethod(page, "ResetFirstTime");
        modPageStack::GoToPage(this, page);
    }
    return true;
}

// Packs the number of stages and a table with time constants in row 1 and resistances in row 2.
// The shorter list sets the count, and the table keeps one column even for an empty model so that
// its bounds stay valid.
Variant frmPwrCycTestRun::PackFosterModel(const std::vector<double>& R, const std::vector<double>& tau) const {
    const int n = int(std::min(R.size(), tau.size()));
    VBArray t(VarType::Double, 1, 2, 1, std::max(1, n));
    for (int i = 1; i <= n; ++i) {
        t.set(1, i, Variant(tau[size_t(i) - 1]));
        t.set(2, i, Variant(R[size_t(i) - 1]));
    }
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, Variant(int16_t(n)));
    m.set(2, Variant(t));
    return Variant(m);
}

// Works in two steps: with bRemember it stores the port, and without it computes that port's
// temperature rises from the finished characterization. If a step of the calculation fails, the
// port table keeps its earlier values.
void frmPwrCycTestRun::EstimateTjSwing(bool bRemember, int port) {
    auto& g = G();
    if (bRemember) {
        miWizardPort = port;
        return;
    }
    // The calculation below needs the power cycling conditions, so the saved record has to be back
    // first.
    if (mSavedSetup.isArray()) g.gSetupData = mSavedSetup;
    QString name = g.gDataDir + modPwrCycPages::TestDir(kDirHeating) + FieldText(g.gSetupData, kSFileName) +
                   QLatin1Char('\\') + msHcFileName;
    std::vector<double> R, C;
    int16_t n = 0;
    if (!modRcModelFiles::ReadRcModelFile(name, R, C, n, false).isEmpty()) return;
    // Turns each capacitance into a time constant: 0.5 times 4 gives 2 seconds. PackFosterModel
    // expects them in this form.
    for (size_t i = 0; i < R.size() && i < C.size(); ++i) C[i] = R[i] * C[i];
    VBArray req = VBArray::Variants(1, 6);
    req.set(1, Variant(Fmt(std::floor(FieldDbl(g.gSetupData, kSPC_DC)), "#")));
    req.set(2, PackFosterModel(R, C));
    req.set(3, Variant(QString()));
    req.set(4, Variant(Fmt(FieldDbl(g.gSetupData, kSPC_Ton), "0.00")));
    // Heating power as current times device voltage: 20 A at 1.5 V is passed as "30.000".
    req.set(5, Variant(Fmt(FieldDbl(g.gSetupData, kSPC_PowerI) * FieldDbl(g.gSetupData, kSPC_DevHeatV), "0.000")));
    req.set(6, Variant(QStringLiteral("0")));
    Variant in(req), result;
    try {
        if (!g.gTestMgr) return;
        g.gTestMgr->TaskRCModel()->RunPwrCycWizard(in, result);
    } catch (...) {
        return;
    }
    // Text in the second element reports a failed calculation, so its numbers are not used.
    if (!ElemText(result, 2).isEmpty()) return;
    const Variant tj = Elem(result, 1);
    if (!tj.isArray()) return;
    Variant& tab = PC().gPwrCycPortTable;
    if (!tab.isArray() || miWizardPort < 1 || miWizardPort > tab.array().UBound(2)) return;
    // Row 1 takes the high and row 2 the low temperature rise, as AddPortRow reads them; both are
    // rounded because the table holds whole numbers.
    tab.array().set(1, miWizardPort, Variant(int16_t(modPwrCycPages::RoundEven(ElemNum(tj, 1)))));
    tab.array().set(2, miWizardPort, Variant(int16_t(modPwrCycPages::RoundEven(ElemNum(tj, 2)))));
}

// Finds the lowest-numbered active port whose last Z-Relative exceeds its own threshold, provided
// its test number is above 10. With a threshold of 1.05, a value of 1.06 counts at test 12 but not
// at test 8. If none is due, port is left unchanged.
void frmPwrCycTestRun::FindHcDuePort(int& port, bool& bDue) const {
    bDue = false;
    for (int p = 1; p <= PortCount() && p <= 32; ++p) {
        if (PortState(p) != kPortActive) continue;
        const double zrel = modPwrCycPages::Num(mLastPortValues[size_t(p)][1]);
        const double next = modPwrCycPages::PortValue(G().gSetupData, kSPC_PortNextHcZrel, p, 0);
        const double test = modPwrCycPages::Num(mLastPortValues[size_t(p)][2]);
        if (zrel > next && test > 10) {
            port = p;
            bDue = true;
            return;
        }
    }
}

// Moves a port's threshold up after its characterization, so the next one waits for a further
// rise: with a setting of 5 percent, 1.05 becomes 1.10.
void frmPwrCycTestRun::RaiseNextHcZrel(int p) {
    auto& g = G();
    if (mSavedSetup.isArray()) g.gSetupData = mSavedSetup;
    const float next = float(modPwrCycPages::PortValue(g.gSetupData, kSPC_PortNextHcZrel, p, 0) +
                             FieldDbl(g.gSetupData, kSPC_HcThreshold) / 100.0);
    modPwrCycPages::SetPortValue(g.gSetupData, kSPC_PortNextHcZrel, p, Variant(next));
    // The saved copy needs the new threshold too, as ReturnFromHc restores the record from it and
    // would otherwise bring the old value back.
    mSavedSetup = g.gSetupData;
    SavePwrCycDat();
}
