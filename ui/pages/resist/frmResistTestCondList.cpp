/*
 * Edits a list of thermal resistance test conditions in a grid, one row per test, and hands the
 * accepted list to the test object. The rows exist twice: as grid cells and as comma-joined text
 * in mListRows. GatherListSetup reads the page into the members and PackListSetup puts these into
 * the shared setup data; UnpackListSetup goes the other way, and RefreshListControls then refills
 * the grid. Form_Activate runs that load path with mPageReady false, so that several handlers
 * ignore changes made by loading. Home, Back, Matrix and Continue store the list first, and
 * Continue then validates it. mClearRecal collects whether an edit calls for the recalibration to
 * be cleared and goes to the test object with the next SetUp.
 */
#include "ui/pages/resist/frmResistTestCondList.h"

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
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/pages/resist/modResistDefFiles.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QHeaderView>
#include <QTableWidget>

using modGlobals::G;
using modSetupPage::Field;

namespace {
frmResistTestCondList* gInstance = nullptr;
const QString kCrLf = QStringLiteral("\r\n");
const QString kListFolder = QStringLiteral("Resist/List/");
const modResistDefFiles::DefFile kListFile{kListFolder, QStringLiteral(".lstdef"), QStringLiteral("List")};
// Column numbers double as field positions in a row's text. The eight sense channels fill columns
// 4 to 11, so channel ch sits in column ch + 3.
constexpr int kColPower = 1, kColAirFlow = 2, kColTemp = 3, kColCh1 = 4, kColRelay = 12;
// The three bytes of each grey are equal, so it makes no difference whether the grid reads them as
// RGB or BGR.
constexpr qint64 kGreyBack = 0xC0C0C0, kGreyFore = 0x808080;

// The commas stand for the empty fields behind the test number, so their count is tied to the
// number of grid columns.
QString BlankRow(int number) { return QString::number(number) + QStringLiteral(",,,,,,,,,,,,"); }

// Falls back when the parameters are no array or the item cannot be read, so a page can ask before
// the system parameters are loaded.
double SysParamNumber(int item, double fallback = 0) {
    const Variant& p = G().gSysParams;
    try {
        if (p.isArray()) return VB::Val(VB::CStr(p.array().get(item)));
    } catch (...) {
    }
    return fallback;
}

// An unreadable item becomes 0, which GetControlLimits turns into an upper power limit of 0.
float SysInfoSingle(const Variant& info, int item) {
    try {
        if (info.isArray()) return VB::CSng(info.array().get(item));
    } catch (...) {
    }
    return 0.0f;
}

// Reads from index 1, as the key arrays of the test object are 1-based. Anything that is not an
// array gives an empty list, so callers that must tell "no table" from "empty table" test isArray
// themselves.
QStringList KeyList(const Variant& keys) {
    QStringList out;
    if (!keys.isArray()) return out;
    const VBArray& k = keys.array();
    for (int i = 1; i <= k.UBound(); ++i) out << VB::CStr(k.get(i));
    return out;
}
}  // namespace

frmResistTestCondList& frmResistTestCondList::Instance() {
    if (!gInstance) gInstance = new frmResistTestCondList();
    return *gInstance;
}
bool frmResistTestCondList::Exists() { return gInstance != nullptr; }

frmResistTestCondList::frmResistTestCondList(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestCondList"));
    BuildControls();
}

frmResistTestCondList::~frmResistTestCondList() {
    // Lets Instance build a new page after this one is destroyed, and leaves the pointer alone if
    // another instance holds it.
    if (gInstance == this) gInstance = nullptr;
}

// Splits a row into at least kFields fields, so callers may index any column without a check:
// "1,5" gives the two values followed by empty fields. A longer row keeps its extra fields.
QStringList frmResistTestCondList::RowFields(const QString& row) {
    QStringList f = row.split(QLatin1Char(','));
    // A hand-edited row may be short: the missing fields are empty.
    while (f.size() < kFields) f << QString();
    return f;
}

// Creates the controls first and connects the handlers last, so the initial option values set on
// the way do not run the page's own click handlers. Positions are in twips, relative to the frame
// that holds the control.
void frmResistTestCondList::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Thermal Resistance Test - Conditions List"));
    SonicClickMatrixBtn = AddBannerButton(Banner, QStringLiteral("SonicClickMatrixBtn"), QStringLiteral("Matrix"), 1000,
                                          QStringLiteral("Show Conditions Matrix Screen"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 700, 11800, 10300);
    FrameMain->setFlat(true);

    SSDBGrid1 = new SSDBGrid(QStringLiteral("SSDBGrid1"), FrameMain);
    SSDBGrid1->SetFieldSeparator(QStringLiteral(","));
    SSDBGrid1->SetCols(kFields);
    Twips::Move(SSDBGrid1, 60, 120, 7760, 6600);
    const char* headers[kFields] = {"Test #", "Power (W)", "Air Flow (ft/min)", "Temp (°C)", "1", "2", "3", "4", "5", "6",
                                    "7",      "8",         "Relay Code"};
    // Needs one entry per column in the same order as the headers, since both are read with the
    // same index.
    const int widths[kFields] = {600, 1000, 1300, 900, 360, 360, 360, 360, 360, 360, 360, 360, 1000};
    for (int c = 0; c < kFields; ++c) {
        SSDBGrid1->Columns(c).SetCaption(QString::fromUtf8(headers[c]));
        SSDBGrid1->Columns(c).SetWidth(widths[c]);
    }
    SSDBGrid1->Columns(0).SetNumberFormat(QStringLiteral("####"));
    SSDBGrid1->Columns(0).SetLocked(true);
    SSDBGrid1->Columns(kColPower).SetNumberFormat(QStringLiteral("####0.00"));
    SSDBGrid1->Columns(kColAirFlow).SetNumberFormat(QStringLiteral("####0.##"));
    SSDBGrid1->Columns(kColTemp).SetNumberFormat(QStringLiteral("####0"));
    SSDBGrid1->SetGroupHeader(kColCh1, kColCh1 + 7, QStringLiteral("Sense Channels"));
    SSDBGrid1->Table()->verticalHeader()->setVisible(false);

    // Common left edge of the frames stacked beside the grid.
    const int right = 7900;
    FramePowerControl = AddFrame(FrameMain, QStringLiteral("FramePowerControl"), QStringLiteral("Power Control"), right, 120,
                                 3840, 700);
    for (int i = 0; i < 2; ++i) {
        auto* o = OptBtnHPControl.Add(
            i, new OptionButton(QString(), i == 0 ? QStringLiteral("Wattage (Watts)") : QStringLiteral("Target Tj  (°C)"),
                                FramePowerControl));
        Twips::Move(o, 120 + i * 1800, 320, 1750, 300);
    }
    FrameSenseCurrent = AddFrame(FrameMain, QStringLiteral("FrameSenseCurrent"), QStringLiteral("Air Flow Units"), right, 900,
                                 3840, 700);
    for (int i = 0; i < 2; ++i) {
        auto* o = OptBtnAirFlowUnits.Add(
            i, new OptionButton(QString(), i == 0 ? QStringLiteral("feet/min") : QStringLiteral("meters/sec"), FrameSenseCurrent));
        Twips::Move(o, 120 + i * 1250, 320, 1250, 300);
    }
    OptBtnAirFlowUnits(0)->SetValue(true);
    LabelAirFlowCalMsg = AddLabel(FrameSenseCurrent, QStringLiteral("LabelAirFlowCalMsg"), QStringLiteral("Uncalibrated"), 2650,
                                  320, 1150, 300);
    frmTestMode = AddFrame(FrameMain, QStringLiteral("frmTestMode"), QStringLiteral("Test Mode"), right, 1680, 3840, 700);
    for (int i = 0; i < 2; ++i) {
        auto* o = OptTestMode.Add(
            i, new OptionButton(QString(), i == 0 ? QStringLiteral("MultiChannel") : QStringLiteral("Single Channel"), frmTestMode));
        Twips::Move(o, 120 + i * 1800, 320, 1750, 300);
    }
    OptTestMode(0)->SetValue(true);
    FrameLookupTables = AddFrame(FrameMain, QStringLiteral("FrameLookupTables"), QStringLiteral("Lookup Tables"), right, 2460,
                                 3840, 1100);
    chkBoxTempLookup = new CheckBox(QStringLiteral("chkBoxTempLookup"), QStringLiteral("Temperature"), FrameLookupTables);
    Twips::Move(chkBoxTempLookup, 160, 300, 1800, 300);
    chkBoxWindLookup = new CheckBox(QStringLiteral("chkBoxWindLookup"), QStringLiteral("Air Flow"), FrameLookupTables);
    Twips::Move(chkBoxWindLookup, 160, 680, 1800, 300);
    SonicClickEditTempBtn = AddButton(FrameLookupTables, QStringLiteral("SonicClickEditTempBtn"), QStringLiteral("Edit"), 2200,
                                      260, 1000, 360);
    SonicClickEditAirFlowBtn = AddButton(FrameLookupTables, QStringLiteral("SonicClickEditAirFlowBtn"), QStringLiteral("Edit"),
                                         2200, 640, 1000, 360);
    Frame1 = AddFrame(FrameMain, QStringLiteral("Frame1"), QStringLiteral("Relay Lookup"), right, 3640, 3840, 1100);
    chkBoxRelayLookup = new CheckBox(QStringLiteral("chkBoxRelayLookup"), QString(), Frame1);
    Twips::Move(chkBoxRelayLookup, 160, 480, 300, 300);
    cbBoxRelayFile = new ComboBox(QStringLiteral("cbBoxRelayFile"), vbComboDropdown, Frame1);
    Twips::Move(cbBoxRelayFile, 500, 440, 2100, 340);
    SonicClickEditRelayBtn = AddButton(Frame1, QStringLiteral("SonicClickEditRelayBtn"), QStringLiteral("Edit"), 2700, 420,
                                       1000, 360);
    FrameListImportExport = AddFrame(FrameMain, QStringLiteral("FrameListImportExport"), QStringLiteral("Resistance List I/O"),
                                     right, 4820, 3840, 1300);
    LabelSetupFileName = AddLabel(FrameListImportExport, QStringLiteral("LabelSetupFileName"), QStringLiteral("List File Name: "),
                                  160, 320, 1500, 300);
    ComboListFName = new ComboBox(QStringLiteral("ComboListFName"), vbComboDropdown, FrameListImportExport);
    Twips::Move(ComboListFName, 1600, 280, 2100, 340);
    // Both buttons under the name box, inside the frame.
    SonicClickSaveBtn = AddButton(FrameListImportExport, QStringLiteral("SonicClickSaveBtn"), QStringLiteral("Save"), 1600, 760,
                                  1000, 400);
    SonicClickLoadBtn = AddButton(FrameListImportExport, QStringLiteral("SonicClickLoadBtn"), QStringLiteral("Load"), 2700, 760,
                                  1000, 400);
    frameLifeTesting = AddFrame(FrameMain, QStringLiteral("frameLifeTesting"), QStringLiteral("Life Testing"), right, 6200, 3840,
                                1200);
    LabelTestRepeats = AddLabel(frameLifeTesting, QStringLiteral("LabelTestRepeats"), QStringLiteral("Test Repeats:"), 160, 320,
                                1400, 300);
    TextTestRepeats = new TextBox(QStringLiteral("TextTestRepeats"), frameLifeTesting);
    Twips::Move(TextTestRepeats, 1600, 280, 800, 340);
    UpDownTestRepeats = new UpDown(QStringLiteral("UpDownTestRepeats"), frameLifeTesting);
    Twips::Move(UpDownTestRepeats, 2400, 280, 260, 340);
    // A count of 0 means no life testing; Repeats_Change treats 1 and above as engaged.
    UpDownTestRepeats->SetMin(0);
    UpDownTestRepeats->SetMax(100);
    UpDownTestRepeats->SetBuddy(TextTestRepeats);
    LabelTestInterval = AddLabel(frameLifeTesting, QStringLiteral("LabelTestInterval"), QStringLiteral("Test Interval:"), 160,
                                 740, 1400, 300);
    TextTestInterval = new TextBox(QStringLiteral("TextTestInterval"), frameLifeTesting);
    Twips::Move(TextTestInterval, 1600, 700, 800, 340);
    UpDownTestInterval = new UpDown(QStringLiteral("UpDownTestInterval"), frameLifeTesting);
    Twips::Move(UpDownTestInterval, 2400, 700, 260, 340);
    UpDownTestInterval->SetMin(1);
    UpDownTestInterval->SetMax(1000);
    UpDownTestInterval->SetIncrement(10);
    UpDownTestInterval->SetBuddy(TextTestInterval);
    LabelTestIntervalUnits = AddLabel(frameLifeTesting, QStringLiteral("LabelTestIntervalUnits"), QStringLiteral("secs"), 2800,
                                      740, 800, 300);

    SonicClickRepeatBtn = AddButton(FrameMain, QStringLiteral("SonicClickRepeatBtn"), QStringLiteral("Repeat"), 120, 6900, 1500, 500);
    SonicClickResetBtn = AddButton(FrameMain, QStringLiteral("SonicClickResetBtn"), QStringLiteral("Reset"), 1800, 6900, 1500, 500);
    SonicClickDeleteBtn = AddButton(FrameMain, QStringLiteral("SonicClickDeleteBtn"), QStringLiteral("Delete"), 3480, 6900, 1500, 500);
    SonicClickDeleteAllBtn = AddButton(FrameMain, QStringLiteral("SonicClickDeleteAllBtn"), QStringLiteral("Delete All"), 5160,
                                       6900, 1500, 500);
    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9900, 7600,
                                      1800, 600);

    // Handlers.
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });
    // Home, Back and Matrix store the list before they leave, because Form_Activate rebuilds the
    // page from the setup data and edits still on the grid would be lost.
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] {
        SaveListSetup();
        modPageStack::GoHome();
    });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] {
        SaveListSetup();
        modPageStack::GoBack();
    });
    connect(SonicClickMatrixBtn, &SonicClickButton::Click, this, [this] {
        SaveListSetup();
        modPageStack::ShowPage(&frmResistTestCondMatrix::Instance());
    });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickRepeatBtn, &SonicClickButton::Click, this, [this] { Repeat_Click(); });
    connect(SonicClickResetBtn, &SonicClickButton::Click, this, [this] { Reset_Click(); });
    connect(SonicClickDeleteBtn, &SonicClickButton::Click, this, [this] { Delete_Click(); });
    connect(SonicClickDeleteAllBtn, &SonicClickButton::Click, this, [this] { DeleteAll_Click(); });
    connect(SonicClickLoadBtn, &SonicClickButton::Click, this, [this] { Load_Click(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { Save_Click(); });
    // The path is asked for at each click, so the file opened is the one the test object uses at
    // that moment.
    connect(SonicClickEditTempBtn, &SonicClickButton::Click, this, [this] {
        if (mResistTest) modPageFrame::EditTextFile(mResistTest->GetTempLookupFilePath());
    });
    connect(SonicClickEditAirFlowBtn, &SonicClickButton::Click, this, [this] {
        if (mResistTest) modPageFrame::EditTextFile(mResistTest->GetWindLookupFilePath());
    });
    connect(SonicClickEditRelayBtn, &SonicClickButton::Click, this, [this] {
        QString name = cbBoxRelayFile->Text().trimmed();
        // The relay file stays in the list folder whatever is typed.
        if (!modFileNameRules::CheckIllegalChars(name, false)) return;
        modPageFrame::EditTextFile(G().gDataDir + kListFolder + name + QStringLiteral(".relay"));
    });
    connect(cbBoxRelayFile, &ComboBox::Click, this, [this] { RelayFile_Click(); });
    // A typed name that differs from mRelayFile and is accepted by ComboTextIndex takes the same
    // path as a click in the list once the focus leaves the box.
    FormFocus::SetLostFocus(cbBoxRelayFile, [this] {
        if (cbBoxRelayFile->Text().trimmed() != mRelayFile && modFileLists::ComboTextIndex(cbBoxRelayFile)) RelayFile_Click();
    });
    connect(chkBoxRelayLookup, &CheckBox::Click, this, [this] { RelayLookup_Click(); });
    // Clicks that come while Form_Activate is loading are ignored; RefreshListControls sets up the
    // column later in the same run.
    connect(chkBoxWindLookup, &CheckBox::Click, this, [this] {
        if (!mPageReady) return;
        mWindLookup = chkBoxWindLookup->Value() == vbChecked;
        // Must come before SetupAirFlowColumn, as it refreshes mUseWindTable, which decides
        // between a list and free entry.
        CheckSerialComm();
        SetupAirFlowColumn(mUseWindTable && mWindLookup);
        LabelAirFlowCalMsg->setVisible(!mWindLookup);
    });
    connect(chkBoxTempLookup, &CheckBox::Click, this, [this] {
        if (!mPageReady) return;
        mTempLookup = chkBoxTempLookup->Value() == vbChecked;
        // Refreshes mUseTempTable for the next line, as in the air-flow handler.
        CheckSerialComm();
        SetupTempColumn(mUseTempTable && mTempLookup);
    });
    OptBtnHPControl.On(&OptionButton::Click, [this](int i) { PwrCtrl_Click(i); });
    OptBtnAirFlowUnits.On(&OptionButton::Click, [this](int i) { AirFlowUnits_Click(i); });
    OptTestMode.On(&OptionButton::Click, [this](int i) { mTestMode = i; });
    modNumericEntry::Declare(TextTestRepeats, {QStringLiteral("Number of repeats"), UpDownTestRepeats});
    modNumericEntry::Declare(TextTestInterval, {QStringLiteral("Repeat interval"), UpDownTestInterval});
    connect(UpDownTestRepeats, &UpDown::Change, this, [this] { Repeats_Change(); });
    // Skipped during loading, when Form_Activate sets both the interval and mIntervalLast to 10
    // itself.
    connect(TextTestInterval, &TextBox::Change, this, [this] {
        if (mPageReady)
            modEntryFields::AdaptUpDownStep(UpDownTestInterval, int32_t(VB::Val(TextTestInterval->Text())), mIntervalLast);
    });
    connect(SSDBGrid1, &SSDBGrid::KeyDown, this, [this](int& k, int s) { Grid_KeyDown(k, s); });
    connect(SSDBGrid1, &SSDBGrid::KeyPress, this, [this](int& k) { Grid_KeyPress(k); });
    // The row index has to be noted before the deletion; AfterDelete needs it to renumber from the
    // gap and to place the selection.
    connect(SSDBGrid1, &SSDBGrid::BeforeDelete, this, [this](int&, int&) { mDeletedRow = SSDBGrid1->Row(); });
    connect(SSDBGrid1, &SSDBGrid::AfterDelete, this, [this](int&) { AfterDelete(); });
    // Rows are added by this page alone, with a number and a full set of fields, so the grid's own
    // add row is turned off.
    connect(SSDBGrid1, &SSDBGrid::InitColumnProps, this, [this] {
        SSDBGrid1->SetAllowAddNew(false);
        ResetToSingleTest();
    });
}

// A parameter that is missing or cannot be read counts as 0 and so as allowed; editing is locked
// from -1 downwards.
bool frmResistTestCondList::Allowed() const { return SysParamNumber(kSP_AnalyzerMode) > -1; }

// ---- page events

void frmResistTestCondList::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {SonicClickMatrixBtn});
    // The page holds the test object from here until Form_Unload. With no test manager it stays
    // null, which the handlers check before use.
    if (G().gTestMgr) mResistTest = G().gTestMgr->TestResist();
    // The width is remembered while the column still has its built size, because SetupGridColumns
    // sets it again on every pass.
    mRelayColWidth = SSDBGrid1->Columns(kColRelay).Width();
}

void frmResistTestCondList::Form_Unload(int& Cancel) {
    (void)Cancel;
    mResistTest.reset();
}

void frmResistTestCondList::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Asks for confirmation when the operator closes the window itself; other ways of unloading go
    // through unasked. Setting Cancel to 1 keeps the page open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

// Code 113 does what the Back button does, including the save. Code 114 stands for Continue and
// respects that button's enabled state.
void frmResistTestCondList::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    if (KeyCode == 113) {
        SaveListSetup();
        modPageStack::GoBack();
    } else if (KeyCode == 114 && SonicClickContinueBtn->isEnabled()) {
        Continue_Click();
    }
}

// Rebuilds the whole page from the setup data at each activation, except on return from the
// recalibration page. The order matters: channel data and communication flags first, then the
// stored list, then the grid, because each step reads what the former ones set.
void frmResistTestCondList::Form_Activate() {
    auto& g = G();
    g.gSetupData = modSetupPage::FetchSetup(kTestResist);
    mCalibArray = Field(g.gSetupData, kSCalibArray);
    // Marks the list, not the matrix, as the source of conditions in the setup data.
    modSetupPage::SetField(g.gSetupData, kSRConditions, Variant(int32_t(kResistCondList)));
    // The validation needs the power limit whether or not a relay file is
    // selected later: read at every activation.
    mSysInfo = g.gTestMgr ? g.gTestMgr->System()->SysInfo() : Variant();
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    // Coming back from recalibration the grid still holds the operator's list, so nothing is
    // reloaded. The next Continue asks for the recalibration to be cleared.
    if (prevName == QLatin1String("frmResistTestRecalibration")) {
        mClearRecal = true;
        return;
    }
    // From here to the end of the method, changes to the controls are loading and not the
    // operator's: air flows are not converted and the lookup handlers return at once.
    mPageReady = false;
    if (prevName == QLatin1String("frmResistTestCondMatrix")) {
        mClearRecal = true;
        // Writes the switch from matrix to list at once, so it holds even if the operator changes
        // nothing here.
        modSetupPage::WriteSetup(kTestResist, g.gSetupData, Variant());
    }
    // ChannelUsable reads these flags, so they must be current before any grid column is set up.
    mActiveChs = frmResistTestSetup::Instance().tabActiveChs();
    modPageLayout::SetStatusText(QString(), this);
    // Sets the broad enabled state first; the calls below narrow it for life testing, lookups and
    // relays and would be undone if this ran after them.
    EnablePageControls(true);
    mIntervalLast = 10;
    UpDownTestInterval->SetValue(10);
    // The guard keeps the change of value from running Repeats_Change, which is then called once
    // by hand so that it also runs when the count was 0 already.
    mRepeatGuard = true;
    UpDownTestRepeats->SetValue(0);
    mRepeatGuard = false;
    Repeats_Change();
    EnableListFileControls(true);
    EnableIntervalControls(false);
    // Supplies mUseWindTable, mUseTempTable and mCommFlags, on which the column styles and the
    // lookup boxes depend.
    CheckSerialComm();
    ApplyListSetup();
    RefreshListControls();
    SSDBGrid1->Columns(kColPower).SetCaption(OptBtnHPControl(0)->Value() ? QStringLiteral("Power (W)")
                                                                          : QStringLiteral("Targ. Tj (°C)"));
    mPageReady = true;
}

// ---- grid

void frmResistTestCondList::ResetToSingleTest() {
    SSDBGrid1->RemoveAll();
    SetupGridColumns();
    SSDBGrid1->AddItem(BlankRow(1));
    SSDBGrid1->SetRow(0);
    SSDBGrid1->SelectRow(0);
}

// Applies the current lookup and channel settings to the columns without changing cell text. A
// lookup column turns into a list when the test object reports a table and the operator has ticked
// its box; one of the two is not enough.
void frmResistTestCondList::SetupGridColumns() {
    const bool windTable = mUseWindTable && mWindLookup;
    const bool tempTable = mUseTempTable && mTempLookup;
    SSDBGrid1->Columns(kColAirFlow).SetStyle(windTable ? ssStyleComboBox : ssStyleEdit);
    SSDBGrid1->Columns(kColTemp).SetStyle(tempTable ? ssStyleComboBox : ssStyleEdit);
    // Without setup data there is no way to tell which channels are usable, so all eight are left
    // open.
    if (G().gSetupData.isEmpty()) {
        for (int ch = 1; ch <= 8; ++ch) SSDBGrid1->Columns(ch + 3).SetLocked(false);
    } else {
        SetupChannelColumns();
    }
    SSDBGrid1->Columns(kColPower).SetNumberFormat(QStringLiteral("###0"));
    SSDBGrid1->Columns(kColRelay).SetWidth(mRelayColWidth);
    // Only the visibility changes with the lookup, so relay codes remain in their cells while the
    // column is hidden.
    SSDBGrid1->Columns(kColRelay).SetVisible(mRelayLookup);
    SSDBGrid1->Columns(kColRelay).SetStyle(ssStyleComboBox);
}

// For the linear type a channel counts as usable unless slope and offset are both 0: slope -2 with
// offset 0 is usable, 0 and 0 is not. For other types the active flag from the setup page decides.
// A type that cannot be read is taken as 0, and a flag that cannot be read as unusable.
bool frmResistTestCondList::ChannelUsable(int ch) const {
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
    if (!mActiveChs.isArray()) return false;
    try {
        return VB::CBool(mActiveChs.array().get(ch));
    } catch (...) {
        return false;
    }
}

// Usable channels become check boxes, the others grey locked text cells. The lock does more than
// block typing: BlankUnusableChannels reads it to decide which fields of a stored row to drop.
void frmResistTestCondList::SetupChannelColumns() {
    mCalibArray = Field(G().gSetupData, kSCalibArray);
    for (int ch = 1; ch <= 8; ++ch) {
        SSDBColumn col = SSDBGrid1->Columns(ch + 3);
        if (ChannelUsable(ch)) {
            col.SetStyle(ssStyleCheckBox);
            col.SetLocked(false);
            col.SetBackColor(ssColorDefault);
            col.SetForeColor(ssColorDefault);
        } else {
            col.SetStyle(ssStyleEdit);
            col.SetLocked(true);
            col.SetBackColor(kGreyBack);
            col.SetForeColor(kGreyFore);
        }
    }
}

// Relies on SetupChannelColumns having run for the current setup, because the column locks stand
// in for the list of unusable channels. Fields 4 to 11 match the columns of the same number.
QString frmResistTestCondList::BlankUnusableChannels(const QString& row) const {
    QStringList f = RowFields(row);
    for (int k = 4; k <= 11; ++k)
        if (SSDBGrid1->Columns(k).Locked()) f[k] = QString();
    return f.join(QLatin1Char(','));
}

// Keeps the field if it equals one of the keys exactly and empties it otherwise: with the keys
// "Low" and "High", a stored air flow of "300" becomes blank. Without a key array the row is
// returned unchanged.
QString frmResistTestCondList::BlankUnlistedField(const QString& row, int field, const Variant& keys) {
    if (!keys.isArray()) return row;
    QStringList f = RowFields(row);
    if (KeyList(keys).contains(f[field])) return f.join(QLatin1Char(','));
    f[field] = QString();
    return f.join(QLatin1Char(','));
}

// Puts row i of mListRows, counted from 1, at the end of the grid after dropping what the present
// setup cannot take. Column locks and key lists must be up to date. The stored row itself stays as
// it was; a number outside the list is ignored.
void frmResistTestCondList::AddListRow(int i) {
    if (i < 1 || i > mListRows.size()) return;
    QString row = BlankUnusableChannels(mListRows[i - 1]);
    if (mUseWindTable && mWindLookup) row = BlankUnlistedField(row, kColAirFlow, mWindKeys);
    if (mUseTempTable && mTempLookup) row = BlankUnlistedField(row, kColTemp, mTempKeys);
    if (!mRelayKeys.isEmpty()) row = BlankUnlistedField(row, kColRelay, mRelayKeys);
    SSDBGrid1->AddItem(row);
}

// The test number is the row index plus 1, so after an insertion or a deletion it is enough to
// start at the first row that moved.
void frmResistTestCondList::Renumber(int from) {
    for (int r = std::max(0, from); r < SSDBGrid1->Rows(); ++r) SSDBGrid1->SetCellText(r, 0, QString::number(r + 1));
}

// Restricts typing in the power, air-flow and temperature columns to digits, the point and code 8;
// other columns are left alone. A minus sign is therefore refused. Setting KeyAscii to 0 swallows
// the key.
void frmResistTestCondList::Grid_KeyPress(int& KeyAscii) {
    const int col = SSDBGrid1->Col();
    if (col < kColPower || col > kColTemp) return;
    if ((KeyAscii >= '0' && KeyAscii <= '9') || KeyAscii == '.' || KeyAscii == 8) return;
    KeyAscii = 0;
    modSound::AlertBeep();
}

// Adds a blank test when key code 9 arrives in the last reachable cell of the last row; in any
// other cell the key keeps its normal effect.
void frmResistTestCondList::Grid_KeyDown(int& KeyCode, int Shift) {
    (void)Shift;
    if (KeyCode != 9) return;
    // The last column the operator can reach: the relay code, or channel 8
    // while the relay column is hidden.
    const int lastCol = SSDBGrid1->Columns(kColRelay).Visible() ? kColRelay : kColCh1 + 7;
    const int r = SSDBGrid1->Row();
    if (r != SSDBGrid1->Rows() - 1 || SSDBGrid1->Col() != lastCol) return;
    // The cell being edited must be stored before a new row takes over the current position.
    SSDBGrid1->CommitEdit();
    // The key is used up even when the row limit below stops the new row.
    KeyCode = 0;
    if (SSDBGrid1->Rows() >= kMaxTabRows) return;
    // r is the index of the last row, so its test number is r + 1 and the new one gets r + 2: with
    // a single row, r = 0 and the new test is 2.
    SSDBGrid1->AddItem(BlankRow(r + 2));
    SSDBGrid1->SetRow(SSDBGrid1->Rows() - 1);
    SSDBGrid1->SelectRow(SSDBGrid1->Rows() - 1);
    SSDBGrid1->setFocus();
}

// Swaps the current row for a blank one at the same index, so no other test number changes: at r =
// 2 a fresh test 3 takes the place of the old one.
void frmResistTestCondList::Reset_Click() {
    const int r = SSDBGrid1->Row();
    if (r < 0) return;
    SSDBGrid1->CommitEdit();
    SSDBGrid1->RemoveItem(r);
    SSDBGrid1->AddItem(BlankRow(r + 1), r);
    SSDBGrid1->SetRow(r);
    SSDBGrid1->SelectRow(r);
    SSDBGrid1->setFocus();
    mClearRecal = true;
}

// Inserts a copy of the current row directly below it. Repeating test 2 (r = 1) gives the copy
// number 3, and Renumber starts at index 3, where the former test 3 becomes 4.
void frmResistTestCondList::Repeat_Click() {
    SSDBGrid1->CommitEdit();
    const int r = SSDBGrid1->Row();
    // A negative row means there is no current row to copy.
    if (r < 0) return;
    QStringList f = RowFields(SSDBGrid1->RowText(r));
    f[0] = QString::number(r + 2);
    SSDBGrid1->AddItem(f.join(QLatin1Char(',')), r + 1);
    Renumber(r + 2);
    SSDBGrid1->SetRow(r + 1);
    SSDBGrid1->SelectRow(r + 1);
}

// The grid raises BeforeDelete and AfterDelete around the removal, and the renumbering happens
// there, so a deletion started in the grid itself is treated the same way.
void frmResistTestCondList::Delete_Click() {
    SSDBGrid1->CommitEdit();
    mClearRecal = true;
    SSDBGrid1->DeleteSelected();
}

// The page does not stay without a test, so an emptied grid gets a blank one.
void frmResistTestCondList::AfterDelete() {
    if (SSDBGrid1->Rows() == 0) {
        ResetToSingleTest();
        return;
    }
    // If the last row went, the numbers above it still fit and the selection moves up one.
    // Otherwise the rows from the gap on are renumbered: deleting index 1 of four leaves 1, 3, 4,
    // which become 1, 2, 3.
    if (mDeletedRow > SSDBGrid1->Rows() - 1) mDeletedRow = SSDBGrid1->Rows() - 1;
    else Renumber(mDeletedRow);
    SSDBGrid1->SetRow(mDeletedRow);
    SSDBGrid1->SelectRow(mDeletedRow);
}

void frmResistTestCondList::DeleteAll_Click() {
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to clear all tests?"), Desktop::vbYesNo | Desktop::vbExclamation) ==
        Desktop::vbNo)
        return;
    mClearRecal = true;
    ResetToSingleTest();
    SSDBGrid1->setFocus();
}

// ---- modes and units

void frmResistTestCondList::PwrCtrl_Click(int index) {
    if (SSDBGrid1->Rows() > 0 && index != mPwrCtrlMode) {
        SSDBGrid1->CommitEdit();
        // The rows are copied out as text first, because RemoveAll empties the grid they come
        // from.
        QStringList rows;
        for (int r = 0; r < SSDBGrid1->Rows(); ++r) {
            QStringList f = RowFields(SSDBGrid1->RowText(r));
            f[kColPower] = QString();
            rows << f.join(QLatin1Char(','));
        }
        SSDBGrid1->RemoveAll();
        SetupGridColumns();
        for (const QString& row : rows) SSDBGrid1->AddItem(row);
        SSDBGrid1->SetRow(0);
        SSDBGrid1->SelectRow(0);
    }
    // Set after the comparison above, which needs the former mode.
    mPwrCtrlMode = index;
    SSDBGrid1->Columns(kColPower).SetCaption(index == 0 ? QStringLiteral("Power (W)") : QStringLiteral("Targ. Tj (°C)"));
}

void frmResistTestCondList::AirFlowUnits_Click(int index) {
    SSDBGrid1->Columns(kColAirFlow).SetCaption(index == 0 ? QStringLiteral("AirFlow (ft/min)") : QStringLiteral("AirFlow (m/sec)"));
    // While a stored list is being loaded its numbers are in the stored unit already, so
    // converting them then would scale them a second time.
    if (mPageReady) ConvertAirFlowUnits(index != 0);
}

void frmResistTestCondList::SetAirFlowFormat(bool metric) {
    SSDBGrid1->Columns(kColAirFlow).SetNumberFormat(metric ? QStringLiteral("###0.0") : QStringLiteral("####0"));
}

// Converts with a factor of 200: 400 ft/min becomes 2.00 m/s and turns back into 400. The metric
// text has two decimals, so a finer value does not survive the round trip: 300.4 gives 1.50 and
// then 300.
void frmResistTestCondList::ConvertAirFlowUnits(bool toMetric) {
    if (SSDBGrid1->Rows() == 0) return;
    SetAirFlowFormat(toMetric);
    // Keys of the lookup table name air flows; they are not numbers to convert.
    if (SSDBGrid1->Columns(kColAirFlow).Style() == ssStyleComboBox) return;
    SSDBGrid1->CommitEdit();
    const int current = SSDBGrid1->Row();
    for (int r = 0; r < SSDBGrid1->Rows(); ++r) {
        const QString t = SSDBGrid1->CellText(r, kColAirFlow).trimmed();
        // Blank cells stay blank; Val would read them as 0 and write a number nobody entered.
        if (t.isEmpty()) continue;
        const float v = float(VB::Val(t));
        SSDBGrid1->SetCellText(r, kColAirFlow, toMetric ? VB::Format(Variant(double(v) / 200.0), QStringLiteral("Fixed"))
                                                        : VB::Format(Variant(double(v) * 200.0), QStringLiteral("General Number")));
    }
    SSDBGrid1->SetRow(current);
}

// ---- the list setup

void frmResistTestCondList::UnpackListSetup() {
    const Variant d = Field(G().gSetupData, kSRListSetup);
    mListRows.clear();
    if (!d.isArray()) {
        mAirFlowUnits = QStringLiteral("0");
        mTestMode = 0;
        mTempLookup = mWindLookup = mRelayLookup = false;
        mRelayFile.clear();
        mPwrCtrlMode = 0;
        return;
    }
    const VBArray& a = d.array();
    // Reads past the ends of the array give Empty, so a shorter stored array leaves the remaining
    // settings at their defaults.
    auto item = [&a](int i) { return i >= a.LBound() && i <= a.UBound() ? a.get(i) : Variant(); };
    // A value that cannot be converted becomes empty text here, and false in the next helper, so
    // one damaged item does not stop the rest from loading.
    auto text = [](const Variant& v) {
        try {
            return v.isEmpty() ? QString() : VB::CStr(v);
        } catch (...) {
            return QString();
        }
    };
    auto flag = [](const Variant& v) {
        try {
            return !v.isEmpty() && VB::CBool(v);
        } catch (...) {
            return false;
        }
    };
    mAirFlowUnits = text(item(kRLAirFlowUnits));
    const Variant rows = item(kRLTestParams);
    if (rows.isArray())
        for (int i = 1; i <= rows.array().UBound(); ++i) mListRows << text(rows.array().get(i));
    mTestMode = int(VB::Val(text(item(kRLTestMode))));
    mTempLookup = flag(item(kRLLookupTemp));
    mWindLookup = flag(item(kRLLookupWind));
    mRelayLookup = flag(item(kRLLookupRelay));
    mRelayFile = text(item(kRLRelayFName));
    // The power mode is stored as the page's index plus 2: 2 gives option 0 and 3 gives option 1.
    // A missing item reads as 0, becomes -2 and is set to 0 by the next line.
    mPwrCtrlMode = int(VB::Val(text(item(kRLPowerMode)))) - 2;
    if (mPwrCtrlMode < 0 || mPwrCtrlMode > 1) mPwrCtrlMode = 0;
}

// Brings the stored options onto the page; the rows follow later through RefreshListControls. On a
// ready page the unit option may convert the old grid values, which does no harm as those rows are
// about to be replaced from mListRows.
void frmResistTestCondList::ApplyListSetup() {
    UnpackListSetup();
    // A stored number outside the options falls back to 0, so the control arrays are not indexed
    // with an element they lack.
    auto pick = [](int v, int count) { return v < 0 || v >= count ? 0 : v; };
    const int u = pick(int(VB::Val(mAirFlowUnits)), 2);
    OptBtnAirFlowUnits(u)->SetValue(true);
    SetAirFlowFormat(u != 0);
    OptTestMode(pick(mTestMode, 2))->SetValue(true);
    // The stored mode is already the page's: its click only sets the header.
    const int mode = mPwrCtrlMode;
    OptBtnHPControl(mode)->SetValue(true);
    // Called by hand so the header is right whether or not setting the option raised a click.
    PwrCtrl_Click(mode);
    // True for a list loaded from a file by the operator; Form_Activate comes through here with
    // mPageReady false and leaves the flag as it was.
    if (mPageReady) mClearRecal = true;
}

// Overwrites the settings and mListRows with what the page shows. The pending edit is committed
// first, or the last typed cell would be missing from its row.
void frmResistTestCondList::GatherListSetup() {
    SSDBGrid1->CommitEdit();
    mAirFlowUnits = OptBtnAirFlowUnits(1)->Value() ? QStringLiteral("1") : QStringLiteral("0");
    mTestMode = OptTestMode(1)->Value() ? 1 : 0;
    // With neither option chosen the mode is 2. It is stored as 4, and UnpackListSetup turns that
    // back into 0.
    mPwrCtrlMode = OptBtnHPControl(0)->Value() ? 0 : OptBtnHPControl(1)->Value() ? 1 : 2;
    mTempLookup = chkBoxTempLookup->Value() == vbChecked;
    mWindLookup = chkBoxWindLookup->Value() == vbChecked;
    mRelayLookup = chkBoxRelayLookup->Value() == vbChecked;
    mListRows.clear();
    for (int r = 0; r < SSDBGrid1->Rows(); ++r) {
        QStringList f;
        for (int c = 0; c < kFields; ++c) {
            QString t = SSDBGrid1->CellText(r, c);
            // A ticked box holds "-1". Everything else in a check box column is written as "0", so
            // an untouched cell and an unticked one are stored alike. Locked channels are text
            // columns and keep their blank.
            if (SSDBGrid1->Columns(c).Style() == ssStyleCheckBox && t != QLatin1String("-1")) t = QStringLiteral("0");
            f << t;
        }
        mListRows << f.join(QLatin1Char(','));
    }
}

// Builds the 1-based array that UnpackListSetup reads back; index names and the offset of 2 on the
// power mode must agree in both.
void frmResistTestCondList::PackListSetup() {
    VBArray d = VBArray::Variants(1, 8);
    d.set(kRLAirFlowUnits, Variant(mAirFlowUnits));
    if (mListRows.isEmpty()) {
        // An empty list is stored as Empty instead of an array without elements, and
        // UnpackListSetup then finds no rows to read.
        d.set(kRLTestParams, Variant());
    } else {
        VBArray rows = VBArray::Strings(1, int(mListRows.size()));
        for (int i = 0; i < mListRows.size(); ++i) rows.set(i + 1, Variant(mListRows[i]));
        d.set(kRLTestParams, Variant(rows));
    }
    d.set(kRLTestMode, Variant(int16_t(mTestMode)));
    d.set(kRLLookupWind, Variant(mWindLookup));
    d.set(kRLLookupTemp, Variant(mTempLookup));
    d.set(kRLLookupRelay, Variant(mRelayLookup));
    d.set(kRLRelayFName, Variant(mRelayFile));
    d.set(kRLPowerMode, Variant(int16_t(mPwrCtrlMode + 2)));
    modSetupPage::SetField(G().gSetupData, kSRListSetup, Variant(d));
}

// Page to members, members to shared data, shared data to storage: each step reads what the one
// before has written, so the order is fixed.
void frmResistTestCondList::SaveListSetup() {
    GatherListSetup();
    PackListSetup();
    modSetupPage::WriteSetup(kTestResist, G().gSetupData, Variant());
}

// ---- validation and Continue

void frmResistTestCondList::GetControlLimits(float& lower, float& upper) const {
    const float x = SysInfoSingle(mSysInfo, kSysInfoCurrHi);
    if (mPwrCtrlMode != 0) {
        // Lies a little under the 80 the message shows, so an entry of 80 is not lost to float
        // rounding. The 0.099 below does the same for 0.1.
        lower = 79.99f;
        upper = 200.0f;
    } else {
        lower = 0.099f;
        upper = SysInfoSingle(mSysInfo, kSysInfoHtgVoltMax) * x;
    }
}

// Returns the message for the first problem, or an empty string. The current row moves down as
// tests pass, so after a failure the grid stands on the test named in the message.
QString frmResistTestCondList::ValidateList() {
    SSDBGrid1->CommitEdit();
    float lower = 0, upper = 0;
    GetControlLimits(lower, upper);
    SSDBGrid1->SetRow(0);
    for (int i = 1; i <= SSDBGrid1->Rows(); ++i) {
        const int r = i - 1;
        // A blank cell reads as 0, which lies below the lower limit of both modes, so a test
        // without a value is refused here.
        const float v = float(VB::Val(SSDBGrid1->CellText(r, kColPower)));
        if (v < lower || v > upper) {
            const bool power = mPwrCtrlMode == 0;
            return (power ? QStringLiteral("Power ") : QStringLiteral("Target Tj- ")) + QStringLiteral("specified in Test #") +
                   QString::number(i) + QStringLiteral(" is out-of-range.") + kCrLf + kCrLf +
                   QStringLiteral("    Allowable range is ") + QStringLiteral(" ") +
                   VB::Format(Variant(lower), power ? QStringLiteral("0.0") : QStringLiteral("#")) + QStringLiteral("-") +
                   VB::Format(Variant(upper), QStringLiteral("#")) + (power ? QStringLiteral(" W") : QStringLiteral("ºC"));
        }
        bool ticked = false;
        // One ticked channel is enough. Val makes the comparison numeric, with -1 as the ticked
        // state.
        for (int c = kColCh1; c <= kColCh1 + 7; ++c) ticked = ticked || VB::Val(SSDBGrid1->CellText(r, c)) == -1;
        if (!ticked) return QStringLiteral("No sense channel selected in Test #") + QString::number(i);
        if (r + 1 < SSDBGrid1->Rows()) SSDBGrid1->SetRow(r + 1);
    }
    return QString();
}

void frmResistTestCondList::Continue_Click() {
    // mGuard is set while GoToPage runs, so a second Continue during the page change does nothing.
    if (mGuard) return;
    // Stored before it is checked, so a list that fails validation is still kept for the operator
    // to correct.
    SaveListSetup();
    const QString problem = ValidateList();
    if (!problem.isEmpty()) {
        Desktop::MsgBox(problem, Desktop::vbExclamation);
        return;
    }
    const bool engaged = UpDownTestRepeats->Value() > 0;
    if (mResistTest) {
        // Also called with false, which takes back an earlier repeat setting in the test object.
        mResistTest->let_RepeatList(engaged);
        if (engaged)
            mResistTest->SetRepeatList(int16_t(VB::Val(TextTestRepeats->Text())), int16_t(VB::Val(TextTestInterval->Text())));
    }
    mRepeatsEngaged = engaged;
    // The three items are the setup step, whether to clear the recalibration, and the power mode
    // in its stored form (index plus 2).
    VBArray in = VBArray::Variants(1, 3);
    in.set(1, Variant(int32_t(kResistSetup1)));
    in.set(2, Variant(mClearRecal));
    in.set(3, Variant(int16_t(mPwrCtrlMode + 2)));
    mClearRecal = false;
    QString err;
    if (mResistTest) mResistTest->SetUp(Variant(in), err);
    if (!err.isEmpty()) {
        Desktop::MsgBox(QStringLiteral("Resist Test: Setup failed - ") + err, Desktop::vbExclamation);
        return;
    }
    // Without a recalibration page to go to, the operator stays here and gets the confirmation in
    // the status bar.
    if (Form* recal = modResistPages::Page(QStringLiteral("frmResistTestRecalibration"))) {
        mGuard = true;
        modPageStack::GoToPage(this, recal);
        mGuard = false;
    } else {
        modPageLayout::SetStatusText(QStringLiteral("Test conditions accepted."), this);
    }
}

void frmResistTestCondList::EnablePageControls(bool enable) {
    // These controls keep whatever state they have. FrameMain must be among them: disabling a Qt
    // parent disables its children, and the Continue button is one of them.
    const QStringList kept = {QStringLiteral("ComboListFName"),    QStringLiteral("FrameMain"),
                              QStringLiteral("FramePowerControl"), QStringLiteral("SonicClickHomeBtn"),
                              QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("SonicClickHelpBtn"),
                              QStringLiteral("SonicClickMatrixBtn"), QStringLiteral("LabelBanner"),
                              QStringLiteral("LabelSetupFileName"), QStringLiteral("ShapeBannerBar"), QStringLiteral("StatusBar")};
    const bool en = Allowed();
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        if (!w || kept.contains(FormControls::ControlName(w)) || qobject_cast<StatusBar*>(w)) continue;
        // Continue is enabled even where editing is not allowed, so a locked list can still be
        // run.
        const bool on = !enable ? false : (w == SonicClickContinueBtn ? true : en);
        if (auto* b = qobject_cast<SonicClickButton*>(w)) ToggleEnabled(b, on);
        else w->setEnabled(on);
    }
    mControlsEnabled = enable;
}

// ---- lookups

void frmResistTestCondList::CheckSerialComm() {
    WaitCursor wait;
    modPageLayout::SetStatusText(QStringLiteral("Checking serial communications..."), this);
    if (!mResistTest) return;
    QString msg;
    mResistTest->CheckComm(msg);
    modPageLayout::SetStatusText(msg, this);
    mCommFlags = mResistTest->CommFlags();
    mUseWindTable = mResistTest->UseWindTable();
    mUseTempTable = mResistTest->UseTempTable();
}

// The calibration state concerns typed air flows, so the label is hidden while the lookup table is
// in use.
void frmResistTestCondList::UpdateCalLabel() {
    LabelAirFlowCalMsg->setVisible(!mWindLookup);
    if (G().gAirFlowCalOk) {
        LabelAirFlowCalMsg->setText(QStringLiteral("Calibrated"));
        LabelAirFlowCalMsg->setStyleSheet(QStringLiteral("color: rgb(0, 255, 0);"));
    } else {
        LabelAirFlowCalMsg->setText(QStringLiteral("Uncalibrated"));
        LabelAirFlowCalMsg->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    }
}

// Shows the unpacked settings and refills the grid. The relay controls come before the rows,
// because choosing a relay file settles which relay keys are valid and whether the rows may keep
// their codes.
void frmResistTestCondList::RefreshListControls() {
    EnableLookupControls(mCommFlags != 0);
    FillListFileCombo();
    FillRelayFileCombo();
    const bool noRelay = UpdateRelayControls();
    ReloadGridRows(noRelay);
    UpdateCalLabel();
}

// A box shows the stored choice even while it is disabled. It can be changed when communication is
// up and the test object has a table of that kind; the Edit buttons follow their boxes.
void frmResistTestCondList::EnableLookupControls(bool enable) {
    FrameLookupTables->setEnabled(enable);
    chkBoxWindLookup->SetValue(mWindLookup ? vbChecked : vbUnchecked);
    chkBoxTempLookup->SetValue(mTempLookup ? vbChecked : vbUnchecked);
    chkBoxWindLookup->setEnabled(mUseWindTable && enable);
    chkBoxTempLookup->setEnabled(mUseTempTable && enable);
    ToggleEnabled(SonicClickEditAirFlowBtn, chkBoxWindLookup->isEnabled());
    ToggleEnabled(SonicClickEditTempBtn, chkBoxTempLookup->isEnabled());
}

QStringList frmResistTestCondList::UsableKeys(const Variant& keys, const QString& what) {
    // The list starts with an empty entry, which lets the operator clear a cell again.
    QStringList out{QString()};
    QStringList refused;
    for (const QString& k : KeyList(keys)) {
        // Rows are comma-separated without quoting: such a key would shift
        // every later field of the row.
        if (k.contains(QLatin1Char(','))) refused << k;
        else out << k;
    }
    // All refused keys are named in one message, so the operator is not asked to confirm them one
    // by one.
    if (!refused.isEmpty())
        Desktop::MsgBox(QStringLiteral("The ") + what + QStringLiteral(" key \"") + refused.join(QStringLiteral("\", \"")) +
                            QStringLiteral("\" holds a comma and cannot be used."),
                        Desktop::vbExclamation);
    return out;
}

// Acts on the rows already on the grid, while BlankUnlistedField does the same for stored rows on
// their way in. Switching a table on therefore wipes typed numbers that are not keys of that
// table.
void frmResistTestCondList::ClearUnlistedLookupValues(int col, const Variant& keys) {
    if (SSDBGrid1->Rows() == 0) return;
    const QStringList k = KeyList(keys);
    const int current = SSDBGrid1->Row();
    for (int r = 0; r < SSDBGrid1->Rows(); ++r)
        if (!k.contains(SSDBGrid1->CellText(r, col).trimmed())) SSDBGrid1->SetCellText(r, col, QString());
    SSDBGrid1->SetRow(current);
}

// Switches the air-flow column between free entry and the keys of the table. If the test object
// gives no key array, the column stays a list without entries. An exception ends the setup at that
// point and the page goes on.
void frmResistTestCondList::SetupAirFlowColumn(bool useTable) {
    try {
        SSDBColumn col = SSDBGrid1->Columns(kColAirFlow);
        if (col.Style() == ssStyleComboBox) col.SetValueList({});
        col.SetStyle(useTable ? ssStyleComboBox : ssStyleEdit);
        if (!useTable) {
            // With free entry both units are open again, after a table may have fixed one of them.
            for (int i = 0; i < 2; ++i) OptBtnAirFlowUnits(i)->setEnabled(Allowed());
            return;
        }
        mWindKeys = mResistTest ? mResistTest->WindKeys() : Variant();
        if (!mWindKeys.isArray()) return;
        col.SetValueList(UsableKeys(mWindKeys, QStringLiteral("air-flow")));
        ClearUnlistedLookupValues(kColAirFlow, mWindKeys);
        mWindUnits = mResistTest->WindUnits();
        // The table dictates the unit: its option is selected and the other one disabled.
        OptBtnAirFlowUnits(0)->setEnabled(mWindUnits == 0);
        OptBtnAirFlowUnits(1)->setEnabled(mWindUnits == 1);
        // The click this may cause does not alter the cells, since ConvertAirFlowUnits stops at a
        // list column.
        if (mWindUnits == 0 || mWindUnits == 1) OptBtnAirFlowUnits(mWindUnits)->SetValue(true);
    } catch (...) {
    }
}

// Same pattern as the air-flow column, without units. The old list is emptied before the style
// changes, and mTempKeys is kept for AddListRow to check rows against.
void frmResistTestCondList::SetupTempColumn(bool useTable) {
    try {
        SSDBColumn col = SSDBGrid1->Columns(kColTemp);
        if (col.Style() == ssStyleComboBox) col.SetValueList({});
        col.SetStyle(useTable ? ssStyleComboBox : ssStyleEdit);
        if (!useTable) return;
        mTempKeys = mResistTest ? mResistTest->TempKeys() : Variant();
        if (!mTempKeys.isArray()) return;
        col.SetValueList(UsableKeys(mTempKeys, QStringLiteral("temperature")));
        ClearUnlistedLookupValues(kColTemp, mTempKeys);
    } catch (...) {
    }
}

// The relay file must have reached the test object first, which SelectRelayFile does. The column
// is a list whether or not it is visible, so the keys are fetched even with the lookup off.
void frmResistTestCondList::SetupRelayColumn() {
    SSDBGrid1->Columns(kColRelay).SetValueList({});
    mRelayKeys = mResistTest ? mResistTest->RelayKeys() : Variant();
    if (!mRelayKeys.isArray()) return;
    SSDBGrid1->Columns(kColRelay).SetValueList(UsableKeys(mRelayKeys, QStringLiteral("relay")));
}

void frmResistTestCondList::FillRelayFileCombo() {
    cbBoxRelayFile->Clear();
    for (const QString& f : modFileLists::ListDataFiles(kListFolder, QStringLiteral(".relay"))) {
        // A file whose whole name is the suffix would give an empty entry.
        if (f.trimmed().compare(QStringLiteral(".relay"), Qt::CaseInsensitive) == 0) continue;
        cbBoxRelayFile->AddItem(modFileNameRules::CutAtSuffix(f, QStringLiteral(".relay")));
    }
    // Leaves nothing selected, which is what makes SelectRelayFile look for the stored name.
    cbBoxRelayFile->SetListIndex(-1);
}

// Returns true if there is no relay file at all. With nothing selected it looks for mRelayFile in
// the list and takes the first file if the stored one is gone. The resulting name goes to the test
// object in every case, even when empty, so both agree.
bool frmResistTestCondList::SelectRelayFile() {
    bool none = false;
    if (cbBoxRelayFile->ListCount() == 0) {
        none = true;
        mRelayFile.clear();
    } else if (cbBoxRelayFile->ListIndex() < 0) {
        int found = -1;
        for (int i = 0; i < cbBoxRelayFile->ListCount(); ++i)
            if (cbBoxRelayFile->List(i) == mRelayFile) found = i;
        if (found >= 0) {
            cbBoxRelayFile->SetListIndex(found);
        } else {
            cbBoxRelayFile->SetListIndex(0);
            mRelayFile = cbBoxRelayFile->List(0);
        }
    }
    if (mResistTest) mResistTest->let_RelayFile(mRelayFile);
    return none;
}

bool frmResistTestCondList::UpdateRelayControls() {
    const bool none = SelectRelayFile();
    // A stored lookup cannot stay on without a file to look in.
    if (none) mRelayLookup = false;
    const bool en = Allowed();
    chkBoxRelayLookup->setEnabled(cbBoxRelayFile->ListCount() > 0 && en);
    chkBoxRelayLookup->SetValue(mRelayLookup ? vbChecked : vbUnchecked);
    // The file box opens only once the lookup is ticked, so the tick box is the way in.
    cbBoxRelayFile->setEnabled(en && mRelayLookup);
    ToggleEnabled(SonicClickEditRelayBtn, en && mRelayLookup);
    UpdateTestModeControls();
    return none;
}

// Shows or hides the relay column and opens or closes the file controls to match the tick. The
// test mode is settled first, as it depends on the lookup.
void frmResistTestCondList::RelayLookup_Click() {
    mRelayLookup = chkBoxRelayLookup->Value() == vbChecked;
    UpdateTestModeControls();
    SetupGridColumns();
    mClearRecal = true;
    cbBoxRelayFile->setEnabled(mRelayLookup);
    ToggleEnabled(SonicClickEditRelayBtn, mRelayLookup);
}

// Single Channel is available only with the relay lookup. Switching the lookup off while that mode
// is active falls back to MultiChannel, so a disabled option does not remain selected.
void frmResistTestCondList::UpdateTestModeControls() {
    OptTestMode(1)->setEnabled(mRelayLookup);
    if (!mRelayLookup && mTestMode == 1) {
        mTestMode = 0;
        OptTestMode(0)->SetValue(true);
    }
}

// Changing the file makes the relay codes in the rows meaningless, so the operator is asked first
// if a file was in use. The guard stops the text and selection changes made here from starting the
// method again.
void frmResistTestCondList::RelayFile_Click() {
    if (mRelayGuard) return;
    mRelayGuard = true;
    if (G().gTestMgr) mSysInfo = G().gTestMgr->System()->SysInfo();
    QString text = cbBoxRelayFile->Text().trimmed();
    // A typed name follows the file-name rules, so it stays in the list folder.
    if (!text.isEmpty() && !modFileNameRules::CheckIllegalChars(text, false)) text.clear();
    if (text != mRelayFile) {
        if (!mRelayFile.isEmpty() &&
            Desktop::MsgBox(QStringLiteral("Changing the relay file will clear your current relays! Continue?"),
                            Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo) {
            // After a No the box shows the old name again, and neither the rows nor the test
            // object have been changed.
            cbBoxRelayFile->SetText(mRelayFile);
            mRelayGuard = false;
            return;
        }
        mRelayFile = text;
        // The new file goes to the test object before the grid is rebuilt, because
        // SetupRelayColumn asks for the keys that belong to it.
        SelectRelayFile();
        // Brings current edits into mListRows; the reload fills the grid from there and would
        // otherwise restore an older list.
        GatherListSetup();
        ReloadGridRows(true);
    }
    mRelayGuard = false;
}

// Rebuilds the grid from mListRows. Columns come before rows, since AddListRow checks each row
// against the locks and keys set up here. With an empty list the blank test stays as the only row
// and the loop adds nothing.
void frmResistTestCondList::ReloadGridRows(bool stripRelayCodes) {
    if (mListRows.isEmpty()) {
        ResetToSingleTest();
    } else {
        SSDBGrid1->RemoveAll();
        SetupGridColumns();
    }
    SetupAirFlowColumn(mUseWindTable && mWindLookup);
    SetupTempColumn(mUseTempTable && mTempLookup);
    SetupRelayColumn();
    // Changes mListRows itself, so it has to run before the rows are added.
    if (stripRelayCodes) StripRelayCodes();
    for (int i = 1; i <= mListRows.size(); ++i) AddListRow(i);
    if (SSDBGrid1->Rows() > 0) SSDBGrid1->SetRow(0);
}

void frmResistTestCondList::StripRelayCodes() {
    for (QString& row : mListRows) {
        QStringList f = RowFields(row);
        f[kColRelay] = QString();
        // Cuts a row that was too long back to the grid's columns as well.
        row = f.mid(0, kFields).join(QLatin1Char(','));
    }
}

// ---- list files

void frmResistTestCondList::FillListFileCombo() {
    // mListFileName is passed along as the name of the current list, so Load and Save set it
    // before the box is filled again.
    modFileLists::FillFileCombo(ComboListFName, kListFolder, QStringLiteral(".lstdef"), mListFileName, QString(), true);
}

QString frmResistTestCondList::ListFileName() const {
    return modResistDefFiles::FileName(kListFile, ComboListFName->Text().trimmed());
}

void frmResistTestCondList::EnableListFileControls(bool enable) {
    FrameListImportExport->setEnabled(enable);
    LabelSetupFileName->setEnabled(enable);
    ComboListFName->setEnabled(enable);
    ToggleEnabled(SonicClickSaveBtn, enable);
    ToggleEnabled(SonicClickLoadBtn, enable);
}

void frmResistTestCondList::EnableIntervalControls(bool enable) {
    // The list type is spelled out because the four controls are of different classes and share
    // only QWidget.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelTestInterval, TextTestInterval, UpDownTestInterval, LabelTestIntervalUnits})
        w->setEnabled(enable);
}

// Replaces the list by one from a file. Until the import has succeeded nothing on the page or in
// the setup data is touched, so a bad file costs the operator nothing.
void frmResistTestCondList::Load_Click() {
    try {
        const QString name = ComboListFName->Text().trimmed();
        if (name.isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Please enter or select a file name."), Desktop::vbExclamation);
            return;
        }
        const QString file = ListFileName();
        Variant data;
        const bool ok = G().gTestMgr && G().gTestMgr->System()->ImportRLSetupData(file, data);
        if (!ok || !data.isArray()) {
            // The page keeps its list; the operator learns why nothing changed.
            Desktop::MsgBox(QStringLiteral("Error: List File ") + file +
                                QStringLiteral(" is missing, empty or damaged; the list is unchanged."),
                            Desktop::vbExclamation);
            return;
        }
        mListFileName = name;
        // The data goes into the shared setup first, because ApplyListSetup reads it from there.
        // It is written to storage later, with the next SaveListSetup.
        modSetupPage::SetField(G().gSetupData, kSRListSetup, data);
        ApplyListSetup();
        RefreshListControls();
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error: List File load failed!") + QStringLiteral("\r\n") +
                            ErrorText::ToVBError(std::current_exception()).Description(),
                        Desktop::vbExclamation);
    }
}

void frmResistTestCondList::Save_Click() {
    const QString name = ComboListFName->Text().trimmed();
    modResistDefFiles::Save(
        kListFile, name, [this] { SaveListSetup(); },
        [](const QString& file) { return G().gTestMgr && G().gTestMgr->System()->ExportRLSetupData(file); },
        [this, name] {
            mListFileName = name;
            FillListFileCombo();
        });
}

// ---- life testing

void frmResistTestCondList::KeepFirstTestOnly() {
    SSDBGrid1->RemoveAll();
    if (mListRows.isEmpty()) return;
    AddListRow(1);
    mListRows = mListRows.mid(0, 1);
    SSDBGrid1->SetRow(0);
    SSDBGrid1->SelectRow(0);
}

// Life testing repeats one single test, so raising the count from 0 with several rows on the grid
// asks before it drops all but the first. With three rows and a count of 1, Yes leaves test 1
// alone; No puts the count back to 0.
void frmResistTestCondList::Repeats_Change() {
    if (mRepeatGuard) return;
    // Setting the count back to 0 below would raise this handler again; the guard is released on
    // each way out.
    mRepeatGuard = true;
    try {
        const bool engaged = UpDownTestRepeats->Value() >= 1;
        if (engaged && SSDBGrid1->Rows() > 1) {
            if (Desktop::MsgBox(QStringLiteral("Selecting Life Testing will delete existing Condition List!") + kCrLf +
                                    QStringLiteral("Are you sure you want to continue?"),
                                Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo) {
                UpDownTestRepeats->SetValue(0);
                mRepeatGuard = false;
                return;
            }
            // The rows on the grid are the list: the first of them is kept.
            GatherListSetup();
            KeepFirstTestOnly();
            // Life testing runs in watts. The option is chosen here before the target option is
            // disabled further down.
            OptBtnHPControl(0)->SetValue(true);
        }
        // The operator modes keep these greyed whatever the repeat count.
        const bool allowed = Allowed();
        // From here on the controls follow the count in both directions: list editing and list
        // files are closed while repeats are engaged and open again at 0, and the interval fields
        // do the reverse.
        OptBtnHPControl(1)->setEnabled(!engaged && allowed);
        EnableListFileControls(!engaged);
        EnableIntervalControls(engaged && allowed);
        for (SonicClickButton* b : {SonicClickRepeatBtn, SonicClickDeleteAllBtn, SonicClickDeleteBtn})
            ToggleEnabled(b, !engaged && allowed);
    } catch (...) {
    }
    mRepeatGuard = false;
}
