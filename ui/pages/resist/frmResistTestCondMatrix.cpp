/*
 * Runs the page on which up to six tests, the rows, are set against eleven air flow velocities,
 * the columns, with the sense channels and the kind of heating power control. The matrix record
 * inside gSetupData is the stored form: UnpackMatrixSetup copies it into the member fields,
 * LoadMatrixSetup and RefreshMatrixView put those on the controls, and SaveMatrixSetup goes the
 * other way through ReadMatrixControls and PackMatrixSetup. mPageReady is false while controls are
 * being filled, so that handlers do not take the program's own changes for the operator's.
 * mShowingKeys does the same for the air flow heads while they show lookup table keys instead of
 * typed numbers.
 */
#include "ui/pages/resist/frmResistTestCondMatrix.h"

#include <algorithm>

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/pages/resist/modResistDefFiles.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <cmath>

using modGlobals::G;
using modSetupPage::Field;

namespace {
// Set by Instance and cleared by the destructor, so a page that was destroyed is built anew at the
// next call instead of leaving a dangling pointer.
frmResistTestCondMatrix* gInstance = nullptr;
const QString kCrLf = QStringLiteral("\r\n");
const QString kMatrixFolder = QStringLiteral("Resist/Matrix/");
// Objects in one source file are initialised in the order of their definition, so kMatrixFolder
// has to stand above this line.
const modResistDefFiles::DefFile kMatrixFile{kMatrixFolder, QStringLiteral(".matdef"), QStringLiteral("Matrix")};

// Reads one system parameter as a number. If the parameters are not an array, or the item cannot
// be read, the caller gets the fallback, so a missing parameter behaves like 0 in the tests on
// this page.
double SysParamNumber(int item, double fallback = 0) {
    const Variant& p = G().gSysParams;
    try {
        if (p.isArray()) return VB::Val(VB::CStr(p.array().get(item)));
    } catch (...) {
    }
    return fallback;
}

// Returns 0 when the system information is absent or the item does not convert, so callers need no
// error handling of their own.
float SysInfoSingle(const Variant& info, int item) {
    try {
        if (info.isArray()) return VB::CSng(info.array().get(item));
    } catch (...) {
    }
    return 0.0f;
}

float Number(const QString& text) { return float(VB::Val(text)); }

QString Fmt(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }

// Builds the blank test table, indexed from 1: column 1 holds the control value as text or number,
// column 2 a nested array of eleven Booleans, one for each air flow. Each row gets an array of its
// own.
Variant EmptyTestRows() {
    VBArray rows(VarType::Variant, 1, 6, 1, 2);
    for (int r = 1; r <= 6; ++r) {
        rows.set(r, 1, Variant(QString()));
        rows.set(r, 2, Variant(VBArray(VarType::Boolean, 1, 11)));
    }
    return Variant(rows);
}
}  // namespace

// Creates the page on first use. Code that must not bring the page into being by asking for it can
// test Exists first.
frmResistTestCondMatrix& frmResistTestCondMatrix::Instance() {
    if (!gInstance) gInstance = new frmResistTestCondMatrix();
    return *gInstance;
}
bool frmResistTestCondMatrix::Exists() { return gInstance != nullptr; }

frmResistTestCondMatrix::frmResistTestCondMatrix(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestCondMatrix"));
    // The table must have its full 6 by 2 shape before anything else runs, because
    // UnpackMatrixSetup, ShowControlValues and ReadMatrixControls write into its cells without
    // allocating it.
    mTestRows = EmptyTestRows();
    BuildControls();
}

frmResistTestCondMatrix::~frmResistTestCondMatrix() {
    if (gInstance == this) gInstance = nullptr;
}

// Creates the controls in code, with positions in twips, and then wires the handlers. Control
// arrays count from 0, while the matrix fields count from 1, hence the many n - 1 and r - 1
// conversions further down.
void frmResistTestCondMatrix::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Thermal Resistance Test - Conditions Matrix"));
    SonicClickListBtn = AddBannerButton(Banner, QStringLiteral("SonicClickListBtn"), QStringLiteral("List"), 1000,
                                        QStringLiteral("Show Conditions List Screen"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 700, 11800, 10300);
    FrameMain->setFlat(true);

    FrameSenseChannels = AddFrame(FrameMain, QStringLiteral("FrameSenseChannels"), QStringLiteral("Active Sense Channels"),
                                  120, 60, 5200, 900);
    for (int i = 0; i < 8; ++i) {
        QLabel* l = ChLabel.Add(i, new QLabel(QString::number(i + 1), FrameSenseChannels));
        l->setAlignment(Qt::AlignCenter);
        Twips::Move(l, 200 + i * 610, 280, 400, 240);
        CheckBox* c = CheckChannel.Add(i, new CheckBox(QString(), QString(), FrameSenseChannels));
        Twips::Move(c, 280 + i * 610, 540, 300, 280);
    }
    FramePowerControl = AddFrame(FrameMain, QStringLiteral("FramePowerControl"), QStringLiteral("Heating Power Control"),
                                 5400, 60, 6280, 900);
    const char* modes[4] = {"Manual", "Current (Amps)", "Wattage (Watts)", "Target Tj  (°C)"};
    // Each option as wide as its caption needs, the four spread evenly over
    // the frame, so that no caption runs under the next option's mark.
    int needed = 0;
    for (int i = 0; i < 4; ++i) {
        auto* o = OptBtnHPControl.Add(i, new OptionButton(QString(), QString::fromUtf8(modes[i]), FramePowerControl));
        needed += Twips::FromPixels(o->sizeHint().width());
    }
    // Leaves 120 twips free at both ends and shares the rest among the three gaps. With captions
    // needing 4800 twips in total, the gap is (6280 - 240 - 4800) / 3 = 413. If the captions need
    // more than the frame offers, the gap stays at 0 rather than turning negative.
    const int gap = std::max(0, (6280 - 2 * 120 - needed) / 3);
    for (int i = 0, left = 120; i < 4; ++i) {
        OptionButton* o = OptBtnHPControl(i);
        const int width = Twips::FromPixels(o->sizeHint().width());
        Twips::Move(o, left, 400, width, 300);
        left += width + gap;
    }

    // The air-flow column heads.
    gbGoodWindTunnelFile = AddFrame(FrameMain, QStringLiteral("gbGoodWindTunnelFile"), QStringLiteral("Air Flow Velocity"),
                                    1700, 1080, 9980, 1500);
    for (int i = 0; i < 2; ++i) {
        auto* o = OptionAirFlow.Add(
            i, new OptionButton(QString(), i == 0 ? QStringLiteral("feet/min") : QStringLiteral("meters/sec"), gbGoodWindTunnelFile));
        Twips::Move(o, 240 + i * 1600, 300, 1500, 300);
    }
    LabelAirFlowCalMsg = AddLabel(gbGoodWindTunnelFile, QStringLiteral("LabelAirFlowCalMsg"), QStringLiteral("Uncalibrated"),
                                  3600, 300, 1800, 300);
    SonicClickDefaultBtn = AddButton(gbGoodWindTunnelFile, QStringLiteral("SonicClickDefaultBtn"), QStringLiteral("Default"),
                                     8300, 220, 1500, 400);
    for (int i = 0; i < 11; ++i) {
        MaskEdBox* e = MaskEdBoxAirFlow.Add(i, new MaskEdBox(QString(), gbGoodWindTunnelFile));
        e->setAlignment(Qt::AlignCenter);
        // The column pitch of 880 is shared with the check boxes below. A head starts at 150 and
        // is 800 wide, a box starts at 390 and is 320 wide, so both are centred on 550. Changing
        // one position means changing the other.
        Twips::Move(e, 150 + i * 880, 900, 800, 360);
    }

    FrameTestPwr = AddFrame(FrameMain, QStringLiteral("FrameTestPwr"), QString(), 120, 2640, 1500, 3300);
    Label1 = AddLabel(FrameTestPwr, QStringLiteral("Label1"), QStringLiteral("Test"), 100, 120, 600, 300);
    for (int r = 0; r < 6; ++r) {
        QLabel* n = LabTstNum.Add(r, new QLabel(QString::number(r + 1), FrameTestPwr));
        Twips::Move(n, 120, 540 + r * 450, 300, 300);
        TextBox* t = txtBoxControl.Add(r, new TextBox(QString(), FrameTestPwr));
        // Offset 500 and pitch 450 match those of the check box rows, and both frames start at
        // 2640, so each control value sits beside the boxes of its own test.
        Twips::Move(t, 420, 500 + r * 450, 960, 360);
    }
    LabelControlUnits = AddLabel(FrameMain, QStringLiteral("LabelControlUnits"), QStringLiteral("Control in watts"), 120, 6000,
                                 1700, 900);
    LabelControlUnits->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    FrameAirFlowBody = AddFrame(FrameMain, QStringLiteral("FrameAirFlowBody"), QString(), 1700, 2640, 9980, 3300);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 11; ++c) {
            // The grid is stored row by row: test 3 with air flow 5 has r = 2 and c = 4, which
            // gives index 2 * 11 + 4 = 26. The 66 boxes are addressed by this flat index in the
            // loops that treat them all alike.
            CheckBox* b = CheckAirFlow.Add(r * 11 + c, new CheckBox(QString(), QString(), FrameAirFlowBody));
            b->setAutoFillBackground(true);
            Twips::Move(b, 390 + c * 880, 500 + r * 450, 320, 340);
        }

    FrameLookupTables = AddFrame(FrameMain, QStringLiteral("FrameLookupTables"), QStringLiteral("Lookup Tables"), 120, 7000,
                                 3600, 1100);
    chkBoxWindLookup = new CheckBox(QStringLiteral("chkBoxWindLookup"), QStringLiteral("Air Flow"), FrameLookupTables);
    Twips::Move(chkBoxWindLookup, 240, 460, 1600, 300);
    SonicClickEditAirFlowBtn = AddButton(FrameLookupTables, QStringLiteral("SonicClickEditAirFlowBtn"), QStringLiteral("Edit"),
                                         2000, 400, 1200, 420);
    FrameMatrixImportExport = AddFrame(FrameMain, QStringLiteral("FrameMatrixImportExport"),
                                       QStringLiteral("Resistance Matrix I/O"), 3800, 7000, 5800, 1100);
    lblMatrixFileName = AddLabel(FrameMatrixImportExport, QStringLiteral("lblMatrixFileName"),
                                 QStringLiteral("Matrix File Name:"), 240, 480, 1600, 300);
    cboMatrixFileName = new ComboBox(QStringLiteral("cboMatrixFileName"), vbComboDropdown, FrameMatrixImportExport);
    Twips::Move(cboMatrixFileName, 1700, 440, 2000, 340);
    SonicClickLoadBtn = AddButton(FrameMatrixImportExport, QStringLiteral("SonicClickLoadBtn"), QStringLiteral("Load"), 3800, 400, 900, 420);
    SonicClickSaveBtn = AddButton(FrameMatrixImportExport, QStringLiteral("SonicClickSaveBtn"), QStringLiteral("Save"), 4800, 400, 900, 420);
    SonicClickClearBtn = AddButton(FrameMain, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), 9800, 7000, 1800, 500);
    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9800, 7600, 1800, 600);

    // Handlers.
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });
    // Leaving by way of the banner stores the matrix first, since the next full activation reloads
    // the controls from the stored setup and would drop unsaved entries.
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] {
        SaveMatrixSetup();
        modPageStack::GoHome();
    });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] {
        SaveMatrixSetup();
        modPageStack::GoBack();
    });
    connect(SonicClickListBtn, &SonicClickButton::Click, this, [this] {
        SaveMatrixSetup();
        modPageStack::ShowPage(&frmResistTestCondList::Instance());
    });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { Clear_Click(); });
    connect(SonicClickLoadBtn, &SonicClickButton::Click, this, [this] { Load_Click(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { Save_Click(); });
    // The defaults go into mAirFlows first and then to the boxes; SetDefaultAirFlows does not
    // touch the controls itself.
    connect(SonicClickDefaultBtn, &SonicClickButton::Click, this, [this] {
        SetDefaultAirFlows();
        ShowAirFlows();
    });
    connect(SonicClickEditAirFlowBtn, &SonicClickButton::Click, this, [this] {
        if (mTestResist) modPageFrame::EditTextFile(mTestResist->GetWindLookupFilePath());
    });
    connect(chkBoxWindLookup, &CheckBox::Click, this, [this] {
        // EnableLookupTables sets this box while the page loads, and that must not be read back as
        // a choice by the operator.
        if (!mPageReady) return;
        mWindLookup = chkBoxWindLookup->Value() == vbChecked;
        ApplyWindLookup();
    });
    OptBtnHPControl.On(&OptionButton::Click, [this](int i) { PwrCtrl_Click(i); });
    OptionAirFlow.On(&OptionButton::Click, [this](int i) { AirFlowUnit_Click(i); });
    // The loop variable is captured by value, so each handler keeps the row it was created for.
    for (int r = 0; r < 6; ++r) {
        modNumericEntry::Spec control{QStringLiteral("Control value of test %1").arg(r + 1)};
        // The range as the control-value column's caption names it.
        control.limits = [this] {
            // Evaluated when asked for, so it follows the selected mode. The stored minimum lies
            // slightly under the displayed one: 59.99 is rounded to 60 for the target temperature,
            // and 0.099 becomes 0.109, then 1.09, then 1, then 0.1 in the other modes.
            const double lower = mPwrCtrlMode == 3 ? std::round(double(mCtrlMin)) : std::round((double(mCtrlMin) + 0.01) * 10.0) / 10.0;
            return qMakePair(lower, double(mCtrlMax));
        };
        modNumericEntry::Declare(txtBoxControl(r), control);
        FormFocus::SetLostFocus(txtBoxControl(r), [this, r] { ControlBox_LostFocus(r); });
    }
    for (int i = 0; i < 11; ++i) {
        MaskEdBox* e = MaskEdBoxAirFlow(i);
        modNumericEntry::Declare(e, {QStringLiteral("Air flow %1").arg(i + 1)});
        connect(e, &MaskEdBox::Change, this, [this, e] {
            // Lookup keys may hold characters that the filter would strip, among them the "-" that
            // marks a column without a key.
            if (mShowingKeys) return;
            // Feet per minute are entered as whole numbers, so the decimal point is accepted for
            // meters per second alone.
            modEntryFields::FilterAllowedChars(e, FeetPerMinute() ? QStringLiteral("0123456789") : QStringLiteral("0123456789."));
        });
        FormFocus::SetGotFocus(e, [this, e] {
            if (mShowingKeys) return;
            // Selects the whole entry, so that typing replaces it.
            e->SetSelStart(0);
            e->SetSelLength(int(e->Text().size()) + 1);
        });
        FormFocus::SetLostFocus(e, [this, e] {
            if (mShowingKeys) return;
            // The limits 1000 and 5 are the same as in ClampAirFlows, which applies them again
            // when the matrix is stored. The two places have to agree.
            modNumericEntry::ClampTextValue(e, 0, FeetPerMinute() ? 1000.0f : 5.0f, false);
        });
    }
    for (int k = 0; k < 66; ++k) {
        CheckBox* b = CheckAirFlow(k);
        // A check box without a caption shows little sign of focus, so the focused cell is
        // coloured while the operator moves through the grid; the empty style sheet on leaving
        // restores its normal look.
        FormFocus::SetGotFocus(b, [b] { b->setStyleSheet(QStringLiteral("background-color: rgb(128, 0, 0);")); });
        FormFocus::SetLostFocus(b, [b] { b->setStyleSheet(QString()); });
    }
}

// Takes the unit from the option button and not from mAirFlowUnits. Code that limits or fills air
// flows must therefore set the option first.
bool frmResistTestCondMatrix::FeetPerMinute() const { return OptionAirFlow(0)->Value(); }
// A missing analyzer mode reads as 0, which is above -1 and so leaves the controls available.
bool frmResistTestCondMatrix::Allowed() const { return SysParamNumber(kSP_AnalyzerMode) > -1; }

// ---- public members

int16_t frmResistTestCondMatrix::TargetTj(int16_t row) const {
    // Works on the matrix fields, not on the live controls, so it gives what was last loaded or
    // stored. Rows count from 1 to 6. Any other row, or a power control other than target
    // temperature, yields 0.
    if (mPwrCtrl != QLatin1String("3") || row < 1 || row > 6) return 0;
    try {
        // A blank cell becomes 0 through Val. A number too large for a 16-bit integer makes CInt
        // throw, and the handler below turns that into 0 as well.
        return VB::CInt(Variant(VB::Val(VB::CStr(mTestRows.array().get(row, 1)))));
    } catch (...) {
        return 0;
    }
}

bool frmResistTestCondMatrix::ManualPowerControl() const { return mPwrCtrl == QLatin1String("0"); }

// Reports the check boxes as they stand now, including ticks not yet stored. Element 0 is unused
// and stays false, so that channel n is found at index n.
void frmResistTestCondMatrix::GetActiveChs(std::array<bool, 9>& arrChan) const {
    arrChan = {};
    for (int n = 1; n <= 8; ++n) arrChan[size_t(n)] = CheckChannel(n - 1)->Value() == vbChecked;
}

void frmResistTestCondMatrix::DisableAirFlowTable() {
    for (int i = 0; i < 11; ++i) MaskEdBoxAirFlow(i)->setEnabled(false);
    for (int i = 0; i < 2; ++i) OptionAirFlow(i)->setEnabled(false);
    for (int k = 0; k < 66; ++k) {
        // The tick is removed as well as the box disabled, because ReadMatrixControls looks at the
        // value and not at the enabled state; a tick left behind would still be stored as a test.
        CheckAirFlow(k)->SetValue(vbUnchecked);
        CheckAirFlow(k)->setEnabled(false);
    }
}

// ---- page events

void frmResistTestCondMatrix::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {SonicClickListBtn});
    // Without a test manager mTestResist stays empty. Its users on this page check for that before
    // calling it.
    if (G().gTestMgr) mTestResist = G().gTestMgr->TestResist();
}

void frmResistTestCondMatrix::Form_Unload(int& Cancel) {
    (void)Cancel;
    // Gives up the page's hold on the test object; Form_Load fetches it again.
    mTestResist.reset();
}

void frmResistTestCondMatrix::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The question is put to the operator when the window is closed from its own control menu.
    // Unloading for another reason goes through without asking.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmResistTestCondMatrix::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    // This key does the same as the back arrow, including the save. The next one stands for
    // Continue and respects its enabled state, so the keyboard cannot get past a disabled button.
    if (KeyCode == 113) {
        SaveMatrixSetup();
        modPageStack::GoBack();
    } else if (KeyCode == 114 && SonicClickContinueBtn->isEnabled()) {
        Continue_Click();
    }
}

// Refreshes the setup, calibration and system data at each activation, and then rebuilds the page
// unless the operator comes back from the recalibration page.
void frmResistTestCondMatrix::Form_Activate() {
    auto& g = G();
    g.gSetupData = modSetupPage::FetchSetup(kTestResist);
    mCalibArray = Field(g.gSetupData, kSCalibArray);
    // Records in the setup that the conditions come from the matrix, as opposed to the conditions
    // list.
    modSetupPage::SetField(g.gSetupData, kSRConditions, Variant(int32_t(kResistCondMatrix)));
    mSysInfo = g.gTestMgr ? g.gTestMgr->System()->SysInfo() : Variant();
    Form* prev = modPageStack::GetPreviousPage();
    // On return from recalibration the controls still show what the operator entered, so just the
    // file list is renewed. A full reload would also repeat the check of the serial link.
    if (prev && prev->objectName() == QLatin1String("frmResistTestRecalibration")) {
        FillMatrixFileList();
        return;
    }
    mPageReady = false;
    mTabActiveChs = frmResistTestSetup::Instance().tabActiveChs();
    modPageLayout::SetStatusText(QString());
    // The order from here on matters. This call sets the general enabled state, which
    // LoadMatrixSetup then narrows for channels and power modes. CheckSerialComm has to precede
    // RefreshMatrixView, which uses the communication flags and the availability of the wind
    // table.
    EnablePageControls(true);
    mPwrCtrlMode = 0;
    CheckSerialComm();
    LoadMatrixSetup();
    RefreshMatrixView();
    mPageReady = true;
}

// ---- the matrix record

bool frmResistTestCondMatrix::UnpackMatrixSetup() {
    const Variant m = Field(G().gSetupData, kSRMatrixSetup);
    // A setup that never had a matrix (a new or cleared one) starts empty.
    if (m.isEmpty()) {
        mActiveChs = {};
        mPwrCtrl = QStringLiteral("0");
        mAirFlowUnits = QStringLiteral("0");
        mTestRows = EmptyTestRows();
        mAirFlows = {};
        mWindLookup = false;
        return true;
    }
    try {
        const VBArray& a = m.array();
        // The locals own the nested values, so the references taken from them below stay valid
        // throughout the block.
        const Variant chV = a.get(1), rowsV = a.get(4);
        const VBArray& ch = chV.array();
        // An upper bound above 8 would write past the last channel slot, so such a record is
        // rejected as damaged.
        if (ch.UBound() > 8) throw VBError::SubscriptOutOfRange();
        // A record with a zero-based array is accepted too; its element 0 is passed over.
        for (int n = ch.LBound(); n <= ch.UBound(); ++n)
            if (n >= 1) mActiveChs[size_t(n)] = VB::CBool(ch.get(n));
        mPwrCtrl = VB::CStr(a.get(2));
        mAirFlowUnits = VB::CStr(a.get(3));
        const VBArray& rows = rowsV.array();
        VBArray& mine = mTestRows.array();
        for (int r = 1; r <= 6; ++r)
            for (int k = 1; k <= 2; ++k) mine.set(r, k, rows.get(r, k));
        // Clearing first means that a shorter stored list leaves blanks, and LoadMatrixSetup
        // answers a blank by filling in the defaults.
        mAirFlows = {};
        const Variant flows = a.get(5);
        if (!flows.isEmpty()) {
            const VBArray& f = flows.array();
            if (f.UBound() > 11) throw VBError::SubscriptOutOfRange();
            for (int i = std::max(1, f.LBound()); i <= f.UBound(); ++i) mAirFlows[size_t(i)] = VB::CStr(f.get(i));
        }
        mWindLookup = VB::CBool(a.get(6));
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error: Invalid Matrix File"), Desktop::vbExclamation);
        return false;
    }
    return true;
}

// Brings the record onto the channel, unit, air flow and grid controls and settles the power mode.
// The control values follow later in RefreshMatrixView. Callers set mPageReady to false
// beforehand, so the handlers do not convert or clear what is being loaded.
void frmResistTestCondMatrix::LoadMatrixSetup() {
    try {
        UnpackMatrixSetup();
        SetupChannelBoxes();
        const bool allowed = Allowed();
        const bool strictEquil = SysParamNumber(kSP_EquilCrit) > 1.0;
        OptBtnHPControl(3)->setEnabled(strictEquil ? false : allowed);
        int mode = int(VB::Val(mPwrCtrl));
        // ReadMatrixControls stores "4" when no option is selected; that and other values out of
        // range fall back to 0, manual control.
        if (mode < 0 || mode > 3) mode = 0;
        // These two corrections must run in this order. With strict equilibrium and a booster both
        // present, a stored mode 3 first becomes 0, and 0 then becomes 1, since manual control is
        // not offered with a booster. The other way round it would end at the disabled mode 0.
        if (strictEquil && mode == 3) mode = 0;
        const bool booster = SysParamNumber(kSP_BoosterCurr) > 0;
        OptBtnHPControl(0)->setEnabled(booster ? false : allowed);
        if (mode == 0 && booster) mode = 1;
        mPwrCtrlMode = mode;
        int u = int(VB::Val(mAirFlowUnits));
        if (u < 0 || u > 1) u = 0;
        mAirFlowUnits = QString::number(u);
        // Has to come before the air flows are limited or filled, because both steps ask
        // FeetPerMinute, which reads this option.
        OptionAirFlow(u)->SetValue(true);
        // The heads are taken as a set: a single blank among the eleven replaces them all by the
        // defaults.
        if (AllAirFlowsGiven()) ClampAirFlows();
        else SetDefaultAirFlows();
        ShowAirFlows();
        const VBArray& rows = mTestRows.array();
        for (int r = 1; r <= 6; ++r) {
            const Variant cells = rows.get(r, 2);
            for (int c = 1; c <= 11; ++c) {
                bool on = false;
                // Each cell has its own handler, so one that cannot be read, or that lies outside
                // the stored bounds, becomes unticked without stopping the rest of the grid.
                try {
                    if (cells.isArray() && c >= cells.array().LBound() && c <= cells.array().UBound())
                        on = VB::CBool(cells.array().get(c));
                } catch (...) {
                }
                Cell(r, c)->SetValue(on ? vbChecked : vbUnchecked);
            }
        }
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error reading setup data!"), Desktop::vbExclamation);
    }
}

// Decides whether a channel may be selected. With linear compensation it needs a calibration, and
// a slope and offset that are both 0 count as none. With other compensation types the active
// channels of the test setup page decide, and an unreadable entry means not usable.
bool frmResistTestCondMatrix::ChannelUsable(int ch) const {
    int jt = 0;
    try {
        jt = VB::CInt(Field(G().gSetupData, kSJTCompType));
    } catch (...) {
    }
    if (jt == kJTCompLinear) {
        const double slope = VB::Val(modSetupPage::CalText(mCalibArray, ch, 1));
        const double offset = VB::Val(modSetupPage::CalText(mCalibArray, ch, 2));
        return !(slope == 0 && offset == 0);
    }
    if (!mTabActiveChs.isArray()) return false;
    try {
        return VB::CBool(mTabActiveChs.array().get(ch));
    } catch (...) {
        return false;
    }
}

// Unusable channels are unticked as well as disabled, so a channel stored earlier does not stay
// selected after its calibration or setup has gone.
void frmResistTestCondMatrix::SetupChannelBoxes() {
    const bool allowed = Allowed();
    for (int n = 1; n <= 8; ++n) {
        CheckBox* box = CheckChannel(n - 1);
        if (ChannelUsable(n)) {
            box->setEnabled(allowed);
            ChLabel(n - 1)->setEnabled(allowed);
            box->SetValue(mActiveChs[size_t(n)] ? vbChecked : vbUnchecked);
        } else {
            box->setEnabled(false);
            ChLabel(n - 1)->setEnabled(false);
            box->SetValue(vbUnchecked);
        }
    }
}

void frmResistTestCondMatrix::RefreshMatrixView() {
    // First, because it can switch mWindLookup off, and ShowCalibrationState at the end depends on
    // that flag.
    EnableLookupTables(mCommFlags != 0);
    LayoutPwrCtrlMode();
    // Follows the layout step, which reformats whatever text the boxes still hold; this call then
    // replaces it with the values of the loaded rows. That works because mPageReady is false here.
    ShowControlValues(false);
    OptBtnHPControl(mPwrCtrlMode)->SetValue(true);
    FillMatrixFileList();
    ShowCalibrationState();
}

// ---- power control

void frmResistTestCondMatrix::SetControlLimits() {
    const float x = SysInfoSingle(mSysInfo, kSysInfoCurrHi);
    switch (mPwrCtrlMode) {
        case 1:
            mCtrlMax = x;
            mCtrlMin = x * 0.005f - 0.001f;
            break;
        case 2:
            // Highest power is the highest heating voltage times the highest current; 5 volts and
            // 20 amps give 100 watts.
            mCtrlMax = SysInfoSingle(mSysInfo, kSysInfoHtgVoltMax) * x;
            mCtrlMin = 0.099f;
            break;
        case 3:
            mCtrlMax = 200.0f;
            mCtrlMin = 59.99f;
            break;
        default: break;
    }
}

void frmResistTestCondMatrix::LayoutPwrCtrlMode() {
    SetControlLimits();
    // Shows the rounded lower limit: 59.99 appears as 60, and 0.099 plus 0.01 as 0.1. The limits
    // declared for the entry boxes are worked out to match this caption.
    const QString lower = mPwrCtrlMode == 3 ? Fmt(mCtrlMin, "#") : Fmt(double(mCtrlMin) + 0.01, "0.0");
    const QString upper = Fmt(mCtrlMax, "#");
    const QString t = kCrLf + QStringLiteral(" Control") + kCrLf + lower + QStringLiteral("-") + upper;
    QString caption;
    switch (mPwrCtrlMode) {
        case 1: caption = QStringLiteral(" Current") + t + QStringLiteral("A"); break;
        case 2: caption = QStringLiteral(" Wattage") + t + QStringLiteral("W"); break;
        case 3: caption = QStringLiteral(" Target-Tj") + t + QStringLiteral("C"); break;
        default: break;
    }
    LabelControlUnits->setText(caption);
    const bool visible = mPwrCtrlMode != 0;
    FrameTestPwr->setVisible(visible);
    Label1->setVisible(visible);
    for (int r = 0; r < 6; ++r) {
        txtBoxControl(r)->setEnabled(visible);
        LabTstNum(r)->setVisible(visible);
        // Entries are checked against the limits of the new mode, so one below its minimum goes
        // blank and one above its maximum is cut back.
        txtBoxControl(r)->SetText(FormatControlValue(Number(txtBoxControl(r)->Text())));
    }
}

// Limits the value first and then picks the number of decimals by size. In wattage mode with
// limits 0.099 and 100, an entry of 0.05 gives a blank, 7.256 gives 7.26, 45.67 gives 45.7 and 250
// gives 100. Target temperatures are shown as whole numbers.
QString frmResistTestCondMatrix::FormatControlValue(float v) const {
    QString t;
    if (v < mCtrlMin) t = QString();
    else if (v > mCtrlMax) t = Fmt(mCtrlMax, "#");
    else if (mPwrCtrlMode == 3) t = Fmt(v, "#");
    else if (v <= 10) t = Fmt(v, "0.00");
    else if (v < 100) t = Fmt(v, "0.0");
    else t = Fmt(v, "#");
    // Zero is shown as a blank, which the rest of the page reads as "no test in this row".
    if (VB::Val(t) == 0) return QString();
    return t;
}

// With clear set, empties both the stored values and the boxes. Otherwise it fills the boxes from
// the rows, but just while the page is loading; once mPageReady is true, what the operator typed
// is left alone.
void frmResistTestCondMatrix::ShowControlValues(bool clear) {
    SetControlLimits();
    VBArray& rows = mTestRows.array();
    for (int r = 1; r <= 6; ++r) {
        float v = 0;
        if (clear) rows.set(r, 1, Variant(QString()));
        else v = Number(VB::CStr(rows.get(r, 1)));
        if (clear || !mPageReady) txtBoxControl(r - 1)->SetText(clear ? QString() : FormatControlValue(v));
    }
}

void frmResistTestCondMatrix::PwrCtrl_Click(int index) {
    if (!mPageReady) return;
    mPwrCtrlMode = index;
    LayoutPwrCtrlMode();
    // The old figures were in another unit, so they are dropped instead of being carried over: 20
    // amps must not turn into 20 watts.
    ShowControlValues(true);
}

void frmResistTestCondMatrix::ControlBox_LostFocus(int index) {
    if (!mPageReady) return;
    TextBox* box = txtBoxControl(index);
    modEntryFields::FilterNumericText(box);
    // Rewriting the text counts as a change by the program, so the flag is lowered around it.
    mPageReady = false;
    box->SetText(FormatControlValue(Number(box->Text())));
    mPageReady = true;
}

// Walks through the form's controls and sets their enabled state, leaving out the names in the
// list. FrameMain must be among those, since Qt disables all children of a disabled widget.
void frmResistTestCondMatrix::EnablePageControls(bool enable) {
    const QStringList kept = {QStringLiteral("FrameMain"), QStringLiteral("SonicClickHomeBtn"),
                              QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("SonicClickListBtn"),
                              QStringLiteral("LabelBanner"), QStringLiteral("CheckAirFlow"), QStringLiteral("ShapeBannerBar"),
                              QStringLiteral("StatusBar")};
    const bool allowed = Allowed();
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        if (!w || kept.contains(FormControls::ControlName(w)) || qobject_cast<StatusBar*>(w)) continue;
        // Continue stays available even when the analyzer mode locks the other controls, so the
        // operator can still move on with the stored matrix.
        const bool on = !enable ? false : (w == SonicClickContinueBtn ? true : allowed);
        if (auto* b = qobject_cast<SonicClickButton*>(w)) ToggleEnabled(b, on);
        else w->setEnabled(on);
    }
    // The loop above has enabled all channels alike, so those without a calibration are disabled
    // again here. During activation SetupChannelBoxes later applies the finer rule of
    // ChannelUsable.
    if (enable && allowed)
        for (int n = 1; n <= 8; ++n) {
            const double slope = VB::Val(modSetupPage::CalText(mCalibArray, n, 1));
            const double offset = VB::Val(modSetupPage::CalText(mCalibArray, n, 2));
            const bool on = !(slope == 0 && offset == 0);
            CheckChannel(n - 1)->setEnabled(on);
            ChLabel(n - 1)->setEnabled(on);
        }
}

// Collects the controls into the fields, ready for PackMatrixSetup. The air flow entries are read
// before the rows, because a column's "-" decides whether its ticks count.
void frmResistTestCondMatrix::ReadMatrixControls() {
    for (int n = 1; n <= 8; ++n) mActiveChs[size_t(n)] = CheckChannel(n - 1)->Value() == vbChecked;
    // Stands for "no option selected"; loading turns it back into mode 0. The "2" for the air flow
    // unit below works the same way and loads as feet per minute.
    mPwrCtrl = QStringLiteral("4");
    for (int i = 0; i < 4; ++i)
        if (OptBtnHPControl(i)->Value()) {
            mPwrCtrl = QString::number(i);
            break;
        }
    mAirFlowUnits = QStringLiteral("2");
    for (int i = 0; i < 2; ++i)
        if (OptionAirFlow(i)->Value()) {
            mAirFlowUnits = QString::number(i);
            break;
        }
    ReadAirFlowEntries();
    VBArray& rows = mTestRows.array();
    for (int r = 1; r <= 6; ++r) {
        const float v = Number(txtBoxControl(r - 1)->Text());
        // A blank or zero entry is stored as empty text, so that an unused row does not look like
        // a test with the value 0.
        rows.set(r, 1, v == 0 ? Variant(QString()) : Variant(v));
        VBArray cells(VarType::Boolean, 1, 11);
        for (int c = 1; c <= 11; ++c) {
            // A lookup column without a key is no air flow: never a test.
            const bool noKey = mWindLookup && mAirFlows[size_t(c)].trimmed() == QLatin1String("-");
            cells.set(c, Variant(!noKey && Cell(r, c)->Value() == vbChecked));
        }
        rows.set(r, 2, Variant(cells));
    }
    // "-" marks an entry without a key; it is stored as no air flow.
    for (int c = 1; c <= 11; ++c)
        if (mAirFlows[size_t(c)].trimmed() == QLatin1String("-")) mAirFlows[size_t(c)] = QString();
    ClampAirFlows();
}

// Builds the six-slot record and puts it into gSetupData in memory; writing it out is left to
// SaveMatrixSetup. UnpackMatrixSetup reads the slots by plain number, so a change of layout has to
// be made in both methods.
void frmResistTestCondMatrix::PackMatrixSetup() {
    VBArray rec = VBArray::Variants(1, 6);
    VBArray ch(VarType::Boolean, 1, 8);
    for (int n = 1; n <= 8; ++n) ch.set(n, Variant(mActiveChs[size_t(n)]));
    rec.set(kRMSetupActiveChs, Variant(ch));
    rec.set(kRMSetupPwrCtrl, Variant(mPwrCtrl));
    rec.set(kRMSetupAirFlowCtrl, Variant(mAirFlowUnits));
    rec.set(kRMSetupTestRows, mTestRows);
    VBArray flows = VBArray::Variants(1, 11);
    for (int i = 1; i <= 11; ++i) flows.set(i, Variant(mAirFlows[size_t(i)]));
    rec.set(kRMSetupAirFlowHdrs, Variant(flows));
    rec.set(kRMSetupLookupWind, Variant(mWindLookup));
    modSetupPage::SetField(G().gSetupData, kSRMatrixSetup, Variant(rec));
}

// Errors end here in a message, and none is passed on, so a handler that saves before changing
// pages carries on afterwards.
void frmResistTestCondMatrix::SaveMatrixSetup() {
    try {
        ReadMatrixControls();
        PackMatrixSetup();
        modSetupPage::WriteSetup(kTestResist, G().gSetupData, Variant());
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error writing setup file!"), Desktop::vbExclamation);
    }
}

// Control values must fill the rows from the top without a gap: tests 1 and 2 pass, tests 1 and 3
// do not. No values at all also pass here. Manual control has no values to check.
bool frmResistTestCondMatrix::ControlValuesSequential() const {
    if (OptBtnHPControl(0)->Value()) return true;
    bool gap = false;
    for (int r = 0; r < 6; ++r) {
        const bool has = Number(txtBoxControl(r)->Text()) != 0;
        if (has && gap) return false;
        if (!has) gap = true;
    }
    return true;
}

// Applies the same rule to the ticks: once a row has none, no later row may have one. Within a row
// the ticked columns may lie apart.
bool frmResistTestCondMatrix::AirFlowRowsContiguous() const {
    bool gap = false;
    for (int r = 1; r <= 6; ++r) {
        bool any = false;
        for (int c = 1; c <= 11; ++c) any = any || Cell(r, c)->Value() == vbChecked;
        if (any && gap) return false;
        if (!any) gap = true;
    }
    return true;
}

// Saves, checks, and then lets the test object judge the setup before going to the recalibration
// page. Saving comes first so that SetUp is called with the current matrix in place, which also
// means that a matrix failing the checks below has already been stored.
void frmResistTestCondMatrix::Continue_Click() {
    if (mGuard) return;
    SaveMatrixSetup();
    bool anyChannel = false;
    for (int n = 0; n < 8; ++n) anyChannel = anyChannel || CheckChannel(n)->Value() == vbChecked;
    if (!anyChannel) {
        Desktop::MsgBox(QStringLiteral("Please select 1 or more active channels!"), Desktop::vbExclamation);
        return;
    }
    if (!ControlValuesSequential() || !AirFlowRowsContiguous()) {
        Desktop::MsgBox(QStringLiteral("Misplaced or non-sequential parameters."), Desktop::vbOKOnly);
        return;
    }
    VBArray in = VBArray::Variants(1, 1);
    in.set(1, Variant(int32_t(kResistSetup1)));
    QString err;
    if (mTestResist) mTestResist->SetUp(Variant(in), err);
    // The error text is the sign of failure. It is extended by the name of the control value that
    // the selected mode asks for.
    if (!err.isEmpty()) {
        int mode = 0;
        for (int i = 0; i < 4; ++i)
            if (OptBtnHPControl(i)->Value()) mode = i;
        const char* names[4] = {"", "Current", "Wattage", "Target Tj"};
        Desktop::MsgBox(err + kCrLf + QStringLiteral("Please enter ") + QString::fromLatin1(names[mode]) +
                            QStringLiteral(" control value"),
                        Desktop::vbExclamation);
        return;
    }
    if (Form* recal = modResistPages::Page(QStringLiteral("frmResistTestRecalibration"))) {
        // Keeps a second Continue from starting another page change while this one is still in
        // progress.
        mGuard = true;
        modPageStack::GoToPage(this, recal);
        mGuard = false;
    } else {
        // With no recalibration page to go to, the operator stays here and gets a confirmation in
        // the status bar.
        modPageLayout::SetStatusText(QStringLiteral("Test conditions accepted."), this);
    }
}

// Clears the grid and the control values and returns to manual control. Channels and air flows
// keep their settings, and nothing is stored until the next save.
void frmResistTestCondMatrix::Clear_Click() {
    for (int k = 0; k < 66; ++k) CheckAirFlow(k)->SetValue(vbUnchecked);
    for (int r = 0; r < 6; ++r) txtBoxControl(r)->SetText(QString());
    OptBtnHPControl(0)->SetValue(true);
}

// ---- air flows

void frmResistTestCondMatrix::ShowAirFlows() {
    for (int i = 1; i <= 11; ++i) MaskEdBoxAirFlow(i - 1)->SetText(mAirFlows[size_t(i)]);
}

void frmResistTestCondMatrix::ReadAirFlowEntries() {
    for (int i = 1; i <= 11; ++i) mAirFlows[size_t(i)] = MaskEdBoxAirFlow(i - 1)->Text();
}

bool frmResistTestCondMatrix::AllAirFlowsGiven() const {
    for (int i = 1; i <= 11; ++i)
        if (mAirFlows[size_t(i)].trimmed().isEmpty()) return false;
    return true;
}

// Limits the heads to 0 through 1000 feet per minute or 0 through 5 meters per second. Blanks and
// "-" are passed over, as Val would read them as 0 and turn them into a real air flow.
void frmResistTestCondMatrix::ClampAirFlows() {
    const float max = FeetPerMinute() ? 1000.0f : 5.0f;
    for (int i = 1; i <= 11; ++i) {
        QString& t = mAirFlows[size_t(i)];
        if (t.trimmed().isEmpty() || t.trimmed() == QLatin1String("-")) continue;
        const double v = VB::Val(t);
        if (v < 0) t = QStringLiteral("0");
        else if (float(v) > max) t = FeetPerMinute() ? QStringLiteral("1000") : QStringLiteral("5");
    }
}

// Eleven even steps starting at zero: 0, 100, up to 1000 in feet per minute, or 0.00, 0.50, up to
// 5.00 in meters per second.
void frmResistTestCondMatrix::SetDefaultAirFlows() {
    for (int i = 0; i <= 10; ++i)
        mAirFlows[size_t(i + 1)] = FeetPerMinute() ? VB::Format(Variant(double(i * 100)), QStringLiteral("General Number"))
                                                   : VB::Format(Variant(i * 0.5), QStringLiteral("Fixed"));
}

void frmResistTestCondMatrix::AirFlowUnit_Click(int index) {
    // Loading sets the option along with entries already in that unit, so converting them then
    // would scale them by mistake.
    if (mPageReady) ConvertAirFlowUnits(index == 1);
    ShowAirFlows();
}

// Uses the round ratio of 200 feet per minute to 1 meter per second, which agrees with the limits
// and default steps of both units: 500 becomes 2.50 and 2.50 becomes 500. Because the metric text
// has two decimals, an odd figure in feet per minute can come back one off after a round trip.
void frmResistTestCondMatrix::ConvertAirFlowUnits(bool toMetric) {
    // Picks up what is in the boxes now, so that entries not yet stored are converted too.
    ReadAirFlowEntries();
    for (int i = 1; i <= 11; ++i) {
        QString& t = mAirFlows[size_t(i)];
        // A key shown while the lookup is on is no number: kept as it is.
        if (!VB::ParseNumber(t.trimmed())) continue;
        const double v = VB::Val(t);
        t = toMetric ? VB::Format(Variant(v / 200.0), QStringLiteral("Fixed"))
                     : VB::Format(Variant(v * 200.0), QStringLiteral("General Number"));
    }
}

// Asks the test object about the link and keeps its flags and the availability of the wind table
// for the lookup controls. Without a test object both keep their earlier values. The wait cursor
// lasts until the method returns.
void frmResistTestCondMatrix::CheckSerialComm() {
    WaitCursor wait;
    modPageLayout::SetStatusText(QStringLiteral("Checking serial communications..."), this);
    QString msg;
    if (mTestResist) {
        mTestResist->CheckComm(msg);
        modPageLayout::SetStatusText(msg, this);
        mCommFlags = mTestResist->CommFlags();
        mUseWindTable = mTestResist->UseWindTable();
    } else {
        modPageLayout::SetStatusText(QString(), this);
    }
}

void frmResistTestCondMatrix::EnableLookupTables(bool enable) {
    FrameLookupTables->setEnabled(enable);
    // The tick needs both the stored wish and an available table; without the table
    // ApplyWindLookup also resets the wish itself.
    chkBoxWindLookup->SetValue(mWindLookup && mUseWindTable ? vbChecked : vbUnchecked);
    chkBoxWindLookup->setEnabled(enable && mUseWindTable);
    ToggleEnabled(SonicClickEditAirFlowBtn, chkBoxWindLookup->isEnabled());
    ApplyWindLookup();
}

// Switches the column heads between lookup keys and typed velocities. It asks for the
// communication state again, since the table may have become unavailable since the page was
// loaded.
void frmResistTestCondMatrix::ApplyWindLookup() {
    CheckSerialComm();
    if (!mUseWindTable) {
        mWindLookup = false;
        chkBoxWindLookup->setEnabled(false);
    }
    if (mWindLookup) {
        ShowWindKeys();
    } else {
        for (int i = 0; i < 2; ++i) OptionAirFlow(i)->setEnabled(true);
        // Brings back the unit and velocities last loaded or stored, replacing the keys that the
        // boxes were showing.
        OptionAirFlow(int(VB::Val(mAirFlowUnits)) == 1 ? 1 : 0)->SetValue(true);
        ShowAirFlows();
    }
    for (int i = 0; i < 11; ++i) MaskEdBoxAirFlow(i)->setEnabled(!mWindLookup);
    ToggleEnabled(SonicClickDefaultBtn, !mWindLookup);
    LabelAirFlowCalMsg->setVisible(!mWindLookup);
    // Comes last because it reads the texts that the branches above have just put into the heads.
    EnableKeyColumns();
}

void frmResistTestCondMatrix::EnableKeyColumns() {
    // With the lookup on, a column without a key cannot be ticked.
    for (int c = 1; c <= 11; ++c) {
        const bool noKey = mWindLookup && MaskEdBoxAirFlow(c - 1)->Text().trimmed() == QLatin1String("-");
        // The other branch matters too: columns disabled under an earlier set of keys become
        // available again.
        for (int r = 1; r <= 6; ++r) {
            if (noKey) Cell(r, c)->SetValue(vbUnchecked);
            Cell(r, c)->setEnabled(!noKey);
        }
    }
}

// Puts the keys of the lookup table into the heads and offers just the unit the table uses. An
// error part way leaves the remaining heads at "-" and still reaches the last line, without which
// filtering and limiting would stay switched off.
void frmResistTestCondMatrix::ShowWindKeys() {
    mShowingKeys = true;
    try {
        const int u = mTestResist ? mTestResist->WindUnits() : 0;
        OptionAirFlow(0)->setEnabled(u == 0);
        OptionAirFlow(1)->setEnabled(u == 1);
        if (u == 0 || u == 1) OptionAirFlow(u)->SetValue(true);
        // All heads start as "without a key" and are then overwritten as far as keys exist: three
        // keys fill columns 1 to 3, and columns 4 to 11 keep the mark.
        for (int i = 0; i < 11; ++i) MaskEdBoxAirFlow(i)->SetText(QStringLiteral("-"));
        mWindKeys = mTestResist ? mTestResist->WindKeys() : Variant();
        if (mWindKeys.isArray()) {
            const VBArray& k = mWindKeys.array();
            for (int i = 1; i - 1 < k.UBound() && i <= 11; ++i) MaskEdBoxAirFlow(i - 1)->SetText(VB::CStr(k.get(i)));
        }
    } catch (...) {
    }
    mShowingKeys = false;
}

void frmResistTestCondMatrix::ShowCalibrationState() {
    // The lookup table counts as calibrated here, whatever the state of the air flow calibration.
    if (G().gAirFlowCalOk || mWindLookup) {
        LabelAirFlowCalMsg->setText(QStringLiteral("Calibrated"));
        LabelAirFlowCalMsg->setStyleSheet(QStringLiteral("color: rgb(0, 255, 0);"));
    } else {
        LabelAirFlowCalMsg->setText(QStringLiteral("Uncalibrated"));
        LabelAirFlowCalMsg->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    }
}

// ---- definition files

void frmResistTestCondMatrix::FillMatrixFileList() {
    modFileLists::FillFileCombo(cboMatrixFileName, kMatrixFolder, QStringLiteral(".matdef"), mMatrixFileName, QString(), true);
}

QString frmResistTestCondMatrix::MatrixFileName() const {
    return modResistDefFiles::FileName(kMatrixFile, cboMatrixFileName->Text().trimmed());
}

void frmResistTestCondMatrix::Save_Click() {
    const QString name = cboMatrixFileName->Text().trimmed();
    // Hands over three steps: storing the page into the setup, exporting the setup to the given
    // file, and remembering the name with a refreshed list. The export reports failure when there
    // is no test manager. The name is captured by value, so later typing in the box does not
    // affect it.
    modResistDefFiles::Save(
        kMatrixFile, name, [this] { SaveMatrixSetup(); },
        [](const QString& file) { return G().gTestMgr && G().gTestMgr->System()->ExportRMSetupData(file); },
        [this, name] {
            mMatrixFileName = name;
            FillMatrixFileList();
        });
}

void frmResistTestCondMatrix::Load_Click() {
    try {
        const QString name = cboMatrixFileName->Text().trimmed();
        if (name.isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Please enter or select a file name."), Desktop::vbExclamation);
            return;
        }
        Variant data;
        const bool ok = G().gTestMgr && G().gTestMgr->System()->ImportRMSetupData(MatrixFileName(), data);
        // Import goes into a local value, and the setup is changed after this check, so a failed
        // import leaves both the setup and the page as they were.
        if (!ok || data.isEmpty()) {
            // The page keeps its matrix; the operator learns why nothing changed.
            Desktop::MsgBox(QStringLiteral("Error: Matrix File ") + MatrixFileName() +
                                QStringLiteral(" is missing, empty or damaged; the matrix is unchanged."),
                            Desktop::vbExclamation);
            return;
        }
        mMatrixFileName = name;
        modSetupPage::SetField(G().gSetupData, kSRMatrixSetup, data);
        // Loading then follows the same path as activation, with the handlers held off until the
        // controls are filled.
        mPageReady = false;
        LoadMatrixSetup();
        RefreshMatrixView();
        mPageReady = true;
    } catch (...) {
        // Repeated here because an exception skips the line above; otherwise the page would go on
        // ignoring the operator's clicks.
        mPageReady = true;
        Desktop::MsgBox(QStringLiteral("Error: Matrix File load failed!") + QStringLiteral("\r\n") +
                            ErrorText::ToVBError(std::current_exception()).Description(),
                        Desktop::vbExclamation);
    }
}
