/*
 * Runs the set-up page of a power cycle test, whose entries live in the shared record
 * G().gSetupData. Form_Load creates the record, Form_Activate shows it through LoadSetupIntoPage,
 * and GatherSetup takes the entries back before SaveSetup hands them to the server. Changing the
 * setup or leaving the page saves first. Continue_Click checks the entries, asks the new-or-resume
 * question if a data file is wanted, and moves on to frmPwrCycTestCond. The flags mbActivating,
 * mbLoadingSetup and mbRevertingSense keep handlers quiet while code sets the controls.
 */
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPulse.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "interface/generated/clsTestSenseCh.h"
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
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSenseCurrent.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modPwrCycPages::Field;
using modPwrCycPages::FieldText;
using modPwrCycPages::SetField;
using modPwrCycPages::TestDir;

namespace {
frmPwrCycPulseSetup* gInstance = nullptr;
// Ending of this test's data files. The page shows names without it, and the default name made
// from the setup name gets it appended.
const QString kPCycSuffix = QStringLiteral("_PCyc.txt");
const QString kHiSenseRefusal = QStringLiteral("ERROR: The Hi-Sense Current Source is NOT compabible with the Power Cycler");
}  // namespace

frmPwrCycPulseSetup& frmPwrCycPulseSetup::Instance() {
    if (!gInstance) gInstance = new frmPwrCycPulseSetup();
    return *gInstance;
}
bool frmPwrCycPulseSetup::Exists() { return gInstance != nullptr; }

frmPwrCycPulseSetup::frmPwrCycPulseSetup(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPwrCycPulseSetup"));
    BuildControls();
}

frmPwrCycPulseSetup::~frmPwrCycPulseSetup() {
    // Only the shared form clears the pointer; one built directly through the public constructor
    // leaves it alone.
    if (gInstance == this) gInstance = nullptr;
}

void frmPwrCycPulseSetup::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Cycler Pulse Setup"));
    SonicClickSurgeBtn = AddBannerButton(Banner, QStringLiteral("SonicClickSurgeBtn"), QStringLiteral("Surge"), 1000,
                                         QStringLiteral("Show Surge Test Setup Screen"));
    SonicClickPulseBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPulseBtn"), QStringLiteral("Pulse"), 1000,
                                         QStringLiteral("Show Power Pulse Test Setup Screen"));
    SonicClickHeatingBtn = AddBannerButton(Banner, QStringLiteral("SonicClickHeatingBtn"), QStringLiteral("Heating"), 1100,
                                           QStringLiteral("Show Heating Characterization Setup Screen"));
    SonicClickResistanceBtn = AddBannerButton(Banner, QStringLiteral("SonicClickResistanceBtn"),
                                              QStringLiteral("Resistance"), 1300,
                                              QStringLiteral("Show Thermal Resistance Setup Screen"));

    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);

    BuildSetupFileOptions(FrameMain, {});
    BuildTjSensing(FrameMain, {});

    FrameTestConds = AddFrame(FrameMain, QStringLiteral("FrameTestConds"), QStringLiteral("Test Conditions"), 120, 5460,
                              11400, 1900);
    LabelPPMagnitude = AddLabel(FrameTestConds, QStringLiteral("LabelPPMagnitude"), QStringLiteral("Pulse Magnitude:"), 240,
                                420, 1700, 300);
    MaskEdBoxPPMagnitude = new MaskEdBox(QStringLiteral("MaskEdBoxPPMagnitude"), FrameTestConds);
    Twips::Move(MaskEdBoxPPMagnitude, 2000, 380, 1200, 330);
    LabelUnitsPPMinMaxMag = AddLabel(FrameTestConds, QStringLiteral("LabelUnitsPPMinMaxMag"),
                                     QStringLiteral("Amps (0.03A to 10A)"), 3300, 420, 2400, 300);
    LabelPPDuration = AddLabel(FrameTestConds, QStringLiteral("LabelPPDuration"), QStringLiteral("Pulse Duration:"), 5900,
                               420, 1700, 300);
    MaskEdBoxPPDuration = new MaskEdBox(QStringLiteral("MaskEdBoxPPDuration"), FrameTestConds);
    Twips::Move(MaskEdBoxPPDuration, 7600, 380, 1200, 330);
    LabelUnitsPPDuration = AddLabel(FrameTestConds, QStringLiteral("LabelUnitsPPDuration"),
                                    QStringLiteral("Seconds (.005 to 6.0 S)"), 8900, 420, 2400, 300);
    ChkEnableTarn = new CheckBox(QStringLiteral("ChkEnableTarn"), QStringLiteral("Enable Tarn Power Cycler"), FrameTestConds);
    Twips::Move(ChkEnableTarn, 240, 1080, 3200, 330);
    LabNTarn = AddLabel(FrameTestConds, QStringLiteral("LabNTarn"), QStringLiteral("Number of Tarn Units"), 3600, 1100,
                        2300, 300);
    NumberOfTarns = new TextBox(QStringLiteral("NumberOfTarns"), FrameTestConds);
    NumberOfTarns->SetText(QStringLiteral("1"));
    Twips::Move(NumberOfTarns, 5900, 1060, 600, 330);
    UpDownTarns = new UpDown(QStringLiteral("UpDownTarns"), FrameTestConds);
    Twips::Move(UpDownTarns, 6500, 1060, 260, 330);
    // The range 1 to 4 is a starting value: Form_Activate sets the upper end to the number of Tarn
    // units in gTarnUnitCount.
    UpDownTarns->SetMin(1);
    UpDownTarns->SetMax(4);
    UpDownTarns->SetBuddy(NumberOfTarns);
    UpDownTarns->SetValue(1);
    modNumericEntry::Declare(NumberOfTarns, {QStringLiteral("Number of Tarn units"), UpDownTarns});

    BuildDataFileOptions(FrameMain, {.top = 7480, .height = 2000, .commentDesignText = true, .compact = true});

    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      9600, 2000, 600);

    // The editor is handed the channel, slope and offset controls themselves, so it can be made
    // only after the frames that hold them.
    mChannels = std::make_unique<modSetupPage::ChannelEditor>(UpDownChanSel, TextChanSel, txtBoxSlope, txtBoxOffset,
                                                              SonicClickCopyToCh1Btn);

    // The banner buttons find their page by name and go through Leave, which saves the setup
    // first. The last function blocks them while the new-or-resume question is open.
    modSetupPage::ConnectWaysOut(this, Banner, modPwrCycPages::kHelpTopic,
                                 {{SonicClickHeatingBtn, "frmHeatingCharTestSetup"}, {SonicClickResistanceBtn, "frmResistTestSetup"},
                                  {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"}, {SonicClickPulseBtn, "frmPulseTestSetup"}},
                                 [](const QString& n) { return modPwrCycPages::Page(n); },
                                 [this](const std::function<void()>& go) { Leave(go); },
                                 [this] { return mbInitResPending; });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickDeleteSetupBtn, &SonicClickButton::Click, this, [this] { DeleteSetup_Click(); });
    connect(SonicClickWiringDiagramBtn, &SonicClickButton::Click, this, [this] {
        if (!mbInitResPending) modFileUtils::ShowWiringDiagram(ComboDevType->Text());
    });
    mChannels->ConnectControls([this] { return mbInitResPending; }, [this] { return mbLoadingSetup; });
    // Entering one of these boxes selects its text, so that typing replaces the old entry.
    for (TextBox* t : {txtBoxSlope, txtBoxOffset, TextChanSel, SetupFileComment, TextDataFileComment})
        FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
    modSetupPage::ConnectPulseBoxes(this, MaskEdBoxPPDuration, MaskEdBoxPPMagnitude, mbMagnitudeEdited);
    connect(ChkEnableTarn, &CheckBox::Click, this, [this] { EnableTarnUnitControls(ChkEnableTarn->Value() == vbChecked); });

    SenseCurrent.On(&OptionButton::Click, [this](int i) { SenseCurrent_Click(i); });
    // The list and data file options ignore clicks while the page is being activated, because
    // setting an option in code may raise the same event as the operator's click.
    // SenseCurrent_Click makes that test itself.
    optSetupFList.On(&OptionButton::Click, [this](int i) {
        if (!mbActivating) SetupList_Click(i);
    });
    optDataFList.On(&OptionButton::Click, [this](int i) {
        if (!mbActivating) DataList_Click(i);
    });
    DataFileTypeBtn.On(&OptionButton::Click, [this](int i) {
        // Index 1 asks for a data file and index 0 for none. Loading a setup is shut out as well,
        // since it would otherwise refill or clear the data file entries halfway.
        if (!mbActivating && !mbLoadingSetup) SetDataFileType(i == 1);
    });
    // The box is passed as a function and not as a pointer, because SetupBox() changes with the
    // list mode.
    ConnectSetupBoxes(this, [this] { return SetupBox(); }, [this] { SetupBox_Change(); },
                      [this] { SetupBox_Click(); }, [this] { SetupBox_LostFocus(); });
}

// Two combo boxes share one place: mode 1 uses box 1 and any other mode box 0. Callers should ask
// here again after a mode change instead of keeping the pointer.
ComboBox* frmPwrCycPulseSetup::SetupBox() const { return ComboSetupFName(miSetupListMode == 1 ? 1 : 0); }
ComboBox* frmPwrCycPulseSetup::DataBox() const { return ComboDataFileName(miDataListMode == 1 ? 1 : 0); }

Variant frmPwrCycPulseSetup::tabActiveChs() const {
    const Variant& s = G().gSetupData;
    if (s.isEmpty()) return Variant();
    // Type 1 is the Tabular computation, whose table Continue_Click loads into mCalTable. Any
    // other type yields an empty Variant, even if a table from an earlier Continue is still held.
    return modPwrCycPages::FieldInt(s, kSJTCompType) == 1 ? mCalTable : Variant();
}

QString frmPwrCycPulseSetup::DataFolder() const {
    // The path is relative to the data directory and has one folder per setup: setup "Lot3" gives
    // the power cycle folder followed by "Lot3/".
    return TestDir(kDirPwrCycle) + FieldText(G().gSetupData, kSFileName) + QStringLiteral("/");
}

// ---------------------------------------------------------------- life cycle

void frmPwrCycPulseSetup::Form_Load() {
    // Key preview lets the form see keys before the focused control, which Form_KeyDown and
    // Form_KeyUp rely on.
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain,
                             {SonicClickSurgeBtn, SonicClickPulseBtn, SonicClickHeatingBtn, SonicClickResistanceBtn});
    FillDeviceTypes();
    // Starting values until a setup is shown: 0.1 s and the lowest current of the present range.
    // ClearSetupPage goes back to the same two.
    MaskEdBoxPPDuration->SetText(VB::CStr(Variant(0.1)));
    MaskEdBoxPPMagnitude->SetText(VB::CStr(Variant(G().gCurrLo)));
    mHeaderControls = modSetupPage::HeaderControlsOf(*this, *this);
    SenseCaptions();
    // A fresh record with entries 1 to 31 replaces whatever the shared record held before, and
    // Form_Activate then fills it from the server.
    G().gSetupData = Variant(VBArray::Variants(1, 31));
    // The other test areas' set-up pages come with their own parts of the
    // program; until then their buttons stay greyed.
    for (auto [b, page] : {std::pair{SonicClickHeatingBtn, "frmHeatingCharTestSetup"}, {SonicClickResistanceBtn, "frmResistTestSetup"},
                           {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"}, {SonicClickPulseBtn, "frmPulseTestSetup"}})
        ToggleEnabled(b, modPwrCycPages::Page(QString::fromLatin1(page)) != nullptr);
    if (G().gTestMgr) {
        mTestSenseCh = G().gTestMgr->TestSenseCh();
        mTestPulse = G().gTestMgr->TestPulse();
    }
}

void frmPwrCycPulseSetup::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestPulse.reset();
    mTestSenseCh.reset();
}

void frmPwrCycPulseSetup::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only the window's own close box asks for confirmation; an unload started by code goes
    // through. Setting Cancel to 1 keeps the page open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmPwrCycPulseSetup::Form_KeyDown(int& KeyCode, int Shift) {
    (void)Shift;
    QWidget* focus = QApplication::focusWidget();
    // In the channel box the arrow keys step the channel. Other keys go to the setup box handling,
    // which shares mSavedListIndex between key down and key up.
    if (focus == TextChanSel) modEntryFields::UpDownArrowKey(UpDownChanSel, int16_t(KeyCode));
    else SetupBoxKeyDown(KeyCode, SetupBox(), mSavedListIndex);
}

void frmPwrCycPulseSetup::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    SetupBoxKeyUp(KeyCode, SetupBox(), mSavedListIndex);
    switch (KeyCode) {
        // Key 113 leaves the page backwards, saving first. Key 114 acts as Continue and must test
        // the button itself, because a key reaches the form even when the button is greyed.
        case 113: Leave([] { modPageStack::GoBack(); }); break;
        case 114:
            if (SonicClickContinueBtn->isEnabled()) Continue_Click();
            break;
        default: break;
    }
}

void frmPwrCycPulseSetup::Form_Activate() {
    // A late activation of a page that has already handed over to the next
    // one (it lies on the page stack below it) is no entry of its own.
    if (modPageStack::Slot(modPageStack::TopIndex()) == this) return;
    auto& g = G();
    g.gCurrTestType = kTestPowerCycle;
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    // Return from the conditions page is told apart from a fresh entry: it skips the current range
    // offer and keeps the data file choice, both of which hang on bCheckRange below.
    const bool backFromCond = prevName == QLatin1String("frmPwrCycTestCond");
    // Coming back from the new-or-resume question is no fresh entry: the page
    // keeps its record and Continue goes on where it stopped.
    if (prevName == QLatin1String("frmPwrCycInitResume") || mbBackFromDialog) {
        mbBackFromDialog = false;
        mbInitResPending = false;
        return;
    }
    // Held while options and lists are set by code, so that their click handlers do not save,
    // refill or ask anything.
    mbActivating = true;
    SenseCaptions();
    miSetupListMode = 1;
    optSetupFList(1)->SetValue(true);
    modPageLayout::ShowOnlyArrayMember(1, ComboSetupFName);
    // Coming back with a data file name in the record opens the data file entries again, so the
    // operator finds the earlier choice.
    if (backFromCond && !FieldText(g.gSetupData, kSPDataFileName).trimmed().isEmpty()) SetDataFileType(true);
    miDataListMode = 1;
    optDataFList(1)->SetValue(true);
    LoadSetupIntoPage(true, !backFromCond);
    LabelUnitsPPMinMaxMag->setText(QStringLiteral("Amps (") + VB::CStr(Variant(g.gCurrLo)) + QStringLiteral("A to ") +
                                   VB::CStr(Variant(g.gCurrHi)) + QStringLiteral("A)"));
    const bool haveSetup = !FieldText(g.gSetupData, kSFileName).isEmpty();
    EnableSetupControls(haveSetup);
    // Must follow EnableSetupControls, which switches nearly all widgets alike and would undo the
    // finer state of the data file entries. The Tarn controls are set further down for the same
    // reason.
    EnableDataFileControls(DataFileTypeBtn(1)->Value(), DataBox());
    for (SonicClickButton* b : {SonicClickContinueBtn, SonicClickDeleteSetupBtn, SonicClickCopyToCh1Btn,
                                SonicClickWiringDiagramBtn})
        ToggleEnabled(b, haveSetup);
    mbActivating = false;
    mbMagnitudeEdited = false;
    // A fresh entry counts as a new test until Continue_Click finds the named data file on the
    // server.
    modPwrCycPages::PC().gPwrCycExisting = false;
    EnableTarnUnitControls(false);
    if (g.gTarnUnitCount < 1) {
        ChkEnableTarn->setEnabled(false);
        // Without Tarn units the range shrinks to its lower end, so the count cannot be stepped
        // up; with 3 units the box runs from 1 to 3.
        UpDownTarns->SetMax(UpDownTarns->Min());
    } else {
        ChkEnableTarn->setEnabled(true);
        UpDownTarns->SetMax(g.gTarnUnitCount);
    }
    ChkEnableTarn->SetValue(vbUnchecked);
}

void frmPwrCycPulseSetup::EnableTarnUnitControls(bool bEnable) {
    LabNTarn->setEnabled(bEnable);
    NumberOfTarns->setEnabled(bEnable);
    UpDownTarns->setEnabled(bEnable);
}

// ---------------------------------------------------------------- loading and saving

void frmPwrCycPulseSetup::LoadSetupIntoPage(bool bReload, bool bCheckRange) {
    // Shows the record on the page. bReload first fetches the setup from the server; bCheckRange
    // also reads its file again, offers a change of current range and drops the data file choice.
    // SelectSetupFile passes false for both, as it has just read the file.
    mbLoadingSetup = true;
    mChannels->SetLoading(true);
    auto& g = G();
    try {
        if (bReload) {
            Variant info = modSetupPage::FetchSetup(kTestPowerCycle);
            // The file is read and the range offered only for a setup that has a name.
            if (bCheckRange && !FieldText(info, kSFileName).isEmpty()) {
                modSetupPage::ReadSetup(kTestPowerCycle, info);
                modSetupPage::OfferCurrentRange(kTestPowerCycle, info);
            }
            // A reply that is no array is ignored, so the record keeps its fields.
            if (info.isArray()) g.gSetupData = info;
        }
        mOpParams = modSetupPage::ReadOpParams();
        const int sense = modSetupPage::SenseIndexOf(g.gSetupData);
        // Remembered as the last accepted choice, to which SenseCurrent_Click goes back when a new
        // one is refused.
        miSenseIndex = sense;
        const modSetupControls::HeaderValues values = modSetupPage::HeaderValuesOf(g.gSetupData, sense);
        mbRevertingSense = false;
        // Filling the header sets the sense current options, and SenseCurrent_Click must not take
        // that for a choice of the operator. The former value is put back because Form_Activate
        // calls this with the flag already set.
        const bool wasActivating = mbActivating;
        mbActivating = true;
        modSetupControls::LoadSetupHeaderControls(mHeaderControls, values);
        mbActivating = wasActivating;
        modSenseCurrent::LayoutSenseCurrentOptions(this);
        mChannels->Load(Field(g.gSetupData, kSCalibArray));
        // The channel selector stays as the setup entries are (a loaded
        // setup's channels are browsed with its arrows as with its box).
        modSetupPage::FillSetupList(miSetupListMode, ComboSetupFName, FieldText(g.gSetupData, kSFileName));
        modSetupPage::ShowPulse(g.gSetupData, MaskEdBoxPPDuration, MaskEdBoxPPMagnitude);
        // Cleared after the boxes are filled, so that showing the stored magnitude does not count
        // as an edit.
        mbMagnitudeEdited = false;
        ChkEnableTarn->setEnabled(g.gTarnUnitCount > 0);
        EnableTarnUnitControls(ChkEnableTarn->Value() == vbChecked);
        const QString name = FieldText(g.gSetupData, kSFileName);
        // Tabular can be chosen only if the setup has its own calibration file: setup "Lot3" needs
        // "Lot3_cal.~" in the calibration folder.
        JcnTComp(1)->setEnabled(!name.isEmpty() &&
                                modFileUtils::FileExists(g.gDataDir + TestDir(kDirCalib) + name + QStringLiteral("_cal.~")));
        if (bCheckRange) ClearDataFileChoice();
    } catch (...) {
        // What was shown so far stays.
    }
    // Both loading flags are cleared after the catch, so a failed load does not leave the handlers
    // switched off.
    mChannels->SetLoading(false);
    mbLoadingSetup = false;
}

// Copies the page into the record. For a new test the page decides ports, duration and magnitude;
// for a resumed one the stored test does, and its values are read in over the page's.
void frmPwrCycPulseSetup::GatherSetup() {
    auto& g = G();
    Variant& s = g.gSetupData;
    SetField(s, kSFileComment, Variant(SetupFileComment->Text()));
    const int dev = DeviceTypeShown();
    SetField(s, kSDevType, Variant(int16_t(dev)));
    SetField(s, kSCalibArray, mChannels->Table());
    SetField(s, kSJTCompType, Variant(int32_t(JcnTComp(0)->Value() ? 0 : 1)));
    // The option that is set gives the index 0 to 2. If none is set, the record and miSenseIndex
    // keep their former value.
    for (int i = 0; i < 3; ++i)
        if (SenseCurrent(i)->Value()) {
            SetField(s, kSSenseI, Variant(int16_t(i)));
            miSenseIndex = i;
            break;
        }
    SetField(s, kSPDataFileName, Variant(modDataNames::MakeDataFileName(kTestPowerCycle, DataBox()->Text())));
    SetField(s, kSPDataFileComment, Variant(TextDataFileComment->Text()));
    // Option 0 means "no data file", so the field holds its opposite.
    SetField(s, kSPDataFileAvail, Variant(!DataFileTypeBtn(0)->Value()));
    if (!modPwrCycPages::PC().gPwrCycExisting) {
        if (g.gTestMgr) g.gTestMgr->System()->NewTestSupplyVset(s);
        // A refused resume of another test says nothing of a new one.
        SetField(s, kSPC_ErrMess, Variant(QString()));
        // No tick means 0 units, and then the port table below is left as it is.
        modPwrCycPages::PC().gPwrCycUnits = ChkEnableTarn->Value() == vbChecked ? short(modPwrCycPages::Num(NumberOfTarns->Text())) : short(0);
        // The ports of the units in use take part; every port above them is
        // out of the test, whatever a former test of more units left there.
        if (modPwrCycPages::PC().gPwrCycUnits > 0) {
            for (int p = 1; p <= modPwrCycPages::kPorts; ++p) {
                // Each unit has 8 ports: with 2 units, ports 1 to 16 become active, and those from
                // 17 up become inactive with their next value set to 0.
                const bool in = p <= modPwrCycPages::PC().gPwrCycUnits * 8;
                modPwrCycPages::SetPortValue(s, kSPC_PortStatus, p, Variant(int32_t(in ? kPortActive : kPortInActive)));
                if (!in) modPwrCycPages::SetPortValue(s, kSPC_PortNextHcZrel, p, Variant(0.0f));
            }
        }
    } else {
        modPwrCycPages::ReadWriteOnGoing(s, true);
        // A refused resume stops here, before the page's duration could be written over the stored
        // test. SaveSetup looks at the same message.
        if (!FieldText(s, kSPC_ErrMess).isEmpty()) return;
        // The units of the stored test, as its port count tells them.
        const int ports = modPwrCycPages::FieldInt(s, kSPC_ActivePortCount);
        // 16 ports give 2 units. A count below 8 makes no full unit and leaves the number as it
        // was.
        if (ports >= 8) modPwrCycPages::PC().gPwrCycUnits = short(ports / 8);
        // The stored duration goes into the box first, because the lines below read the box back
        // into the record; otherwise the page's old entry would replace it.
        MaskEdBoxPPDuration->SetText(VB::Format(Field(s, kSPDur), QStringLiteral("0.000")));
        mOpParams = modSetupPage::ReadOpParams();
    }
    SetField(s, kSPSetupType, Variant(int32_t(0)));
    // The entry is forced into 0.005 to 6 seconds before it is stored, so a typed 10 becomes 6.
    modNumericEntry::ClampTextValue(MaskEdBoxPPDuration, 0.005f, 6.0f);
    SetField(s, kSPDur, Variant(float(VB::Val(MaskEdBoxPPDuration->Text()))));
    // The magnitude is taken from the box only after an edit and only for a new test. Otherwise
    // the value in the record stands, and a resumed test keeps its own.
    if (mbMagnitudeEdited && !modPwrCycPages::PC().gPwrCycExisting) {
        modNumericEntry::ClampTextValue(MaskEdBoxPPMagnitude, g.gCurrLo, g.gCurrHi);
        SetField(s, kSPMagnitude, Variant(float(VB::Val(MaskEdBoxPPMagnitude->Text()))));
    }
}

bool frmPwrCycPulseSetup::SaveSetup() {
    GatherSetup();
    // A refused resume also returns true, but writes nothing. Callers that need to know must look
    // at kSPC_ErrMess, as GoToTestCondPage does; false means that the setup could not be written.
    if (!FieldText(G().gSetupData, kSPC_ErrMess).isEmpty()) return true;
    return modSetupPage::WriteSetup(kTestPowerCycle, G().gSetupData, mOpParams);
}

void frmPwrCycPulseSetup::Leave(const std::function<void()>& go) {
    // While the new-or-resume question is open the page must not be left, since Continue_Click is
    // still waiting for the answer.
    if (mbInitResPending) return;
    // Cleared so that the next activation is treated as a real entry and loads the page again.
    mbBackFromDialog = false;
    // A setup the server refused stays on the page, where it can be mended.
    if (SaveSetup()) go();
}

// ---------------------------------------------------------------- setup files

void frmPwrCycPulseSetup::SetupList_Click(int index) {
    // Set before the call below, because SetupBox() and what follows from it depend on the mode.
    miSetupListMode = index;
    modSetupPage::SetupListShown(index, ComboSetupFName, SetupActions());
}

modSetupPage::SetupBoxActions frmPwrCycPulseSetup::SetupActions() {
    modSetupPage::SetupBoxActions a{[this] { return mbSetupControlsEnabled; }, [this](bool on) { EnableSetupControls(on); },
                                    [this] { ClearSetupPage(); }, [this] { SelectSetupFile(); }};
    // The result of the save is dropped here, so a refused write does not stop these box actions.
    a.save = [this] { SaveSetup(); };
    return a;
}

void frmPwrCycPulseSetup::SetupBox_Change() {
    modSetupPage::SetupBoxChanged(SetupBox(), SetupActions());
}

void frmPwrCycPulseSetup::SetupBox_Click() {
    // When a setup has been opened by picking it, the former data file choice is cleared.
    // SetupBox_LostFocus opens a typed name in the same way but leaves that choice alone.
    if (!modSetupPage::OpenTypedSetup(SetupBox(), [this] { SelectSetupFile(); })) return;
    ClearDataFileChoice();
}

void frmPwrCycPulseSetup::SetupBox_LostFocus() {
    modSetupPage::OpenTypedSetup(SetupBox(), [this] { SelectSetupFile(); });
}

void frmPwrCycPulseSetup::SelectSetupFile() {
    modPageLayout::SetStatusText(QString(), this);
    auto& g = G();
    const QString name = SetupBox()->Text();
    // The setup shown so far is saved while the record still carries its name. Once the next line
    // has stored the new name, the old entries would be saved under it.
    if (name != FieldText(g.gSetupData, kSFileName)) SaveSetup();
    SetField(g.gSetupData, kSFileName, Variant(name));
    if (name.isEmpty()) {
        EnableSetupControls(false);
        return;
    }
    EnableSetupControls(true);
    if (modSetupPage::ReadSetup(kTestPowerCycle, g.gSetupData)) {
        // The record has just been read, so the page is filled from it without asking the server
        // again.
        LoadSetupIntoPage(false, false);
        bool quiet = true;
        modSenseCurrent::CheckHiSenseSource(this, quiet);
        // The Hi-Sense source cannot be used for this test, so the operator is told and the flag
        // is taken back. Continue_Click repeats the check before going on.
        if (g.gHiSenseInUse) {
            Desktop::MsgBox(kHiSenseRefusal, Desktop::vbOKOnly);
            g.gHiSenseInUse = false;
        }
    } else {
        // When the setup cannot be read, the pulse and device entries stay as shown, while the
        // gain is set to -1 and the data file choice is cleared.
        if (mOpParams.isArray()) mOpParams.array().set(kOpPGain, Variant(int16_t(-1)));
        ClearDataFileChoice();
    }
}

void frmPwrCycPulseSetup::DeleteSetup_Click() {
    if (mbInitResPending) return;
    // The box is again passed as a function. The last function refills the list with no name
    // selected.
    modSetupPage::DeleteShownSetup(
        kTestPowerCycle, [this] { return SetupBox(); }, &mbDeleting, [this] { SaveSetup(); }, [this] { ClearSetupPage(); },
        [this] { modSetupPage::FillSetupList(miSetupListMode, ComboSetupFName, QString()); });
}

void frmPwrCycPulseSetup::EnableSetupControls(bool bEnable) {
    // These controls are left alone by the loop: the setup name and its list options must stay
    // usable without a setup, or none could be picked. JcnTComp is left to EnableChannelControls,
    // which also looks for the calibration file.
    static const QStringList never = {
        QStringLiteral("ComboSetupFName"),    QStringLiteral("FrameMain"),          QStringLiteral("LabelBanner"),
        QStringLiteral("FrameSetupFileOpts"), QStringLiteral("LabelSetupFileName"), QStringLiteral("frmSetupFListOpt"),
        QStringLiteral("optSetupFList"),      QStringLiteral("JcnTComp"),           QStringLiteral("optDataFList"),
        QStringLiteral("ShapeBannerBar"),     QStringLiteral("StatusBar")};
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        // Objects that are no widgets are passed over. Buttons are skipped too, because they are
        // switched through ToggleEnabled below.
        if (!w || qobject_cast<SonicClickButton*>(w)) continue;
        if (w == Banner.ShapeBannerBar || w->parentWidget() == Banner.ShapeBannerBar) continue;
        if (w == static_cast<QWidget*>(Banner.Status)) continue;
        if (never.contains(FormControls::ControlName(w))) continue;
        w->setEnabled(bEnable);
    }
    // The Pulse button follows the setup entries; the other banner buttons stay.
    ToggleEnabled(SonicClickPulseBtn, bEnable && modPwrCycPages::Page(QStringLiteral("frmPulseTestSetup")) != nullptr);
    EnableChannelControls(bEnable);
    for (SonicClickButton* b : {SonicClickDeleteSetupBtn, SonicClickContinueBtn, SonicClickCopyToCh1Btn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, bEnable);
    // SetupActions reads this flag to tell the setup box handling whether the entries are switched
    // on.
    mbSetupControlsEnabled = bEnable;
}

void frmPwrCycPulseSetup::EnableChannelControls(bool bEnable) {
    JcnTComp(0)->setEnabled(bEnable);
    // Tabular is switched off first and comes back only with a named setup whose calibration file
    // exists.
    JcnTComp(1)->setEnabled(false);
    const QString name = FieldText(G().gSetupData, kSFileName);
    if (bEnable && !name.isEmpty() &&
        modFileUtils::FileExists(G().gDataDir + TestDir(kDirCalib) + name + QStringLiteral("_cal.~")))
        JcnTComp(1)->setEnabled(true);
}

void frmPwrCycPulseSetup::ClearSetupPage() {
    // Both flags are saved and put back, because the page may be cleared while a load or
    // activation is under way.
    const bool wasLoading = mbLoadingSetup;
    mbLoadingSetup = true;
    ClearSetupFileEntries();
    mChannels->Clear();
    const bool wasActivating = mbActivating;
    // Keeps SenseCurrent_Click from checking the option that is set here by code.
    mbActivating = true;
    JcnTComp(0)->SetValue(true);
    SenseCurrent(0)->SetValue(true);
    MaskEdBoxPPDuration->SetText(QStringLiteral("0.1"));
    MaskEdBoxPPMagnitude->SetText(VB::CStr(Variant(G().gCurrLo)));
    DataBox()->SetText(QString());
    TextDataFileComment->SetText(QString());
    DataFileTypeBtn(0)->SetValue(true);
    mbActivating = wasActivating;
    modSetupPage::ClearSetupFields(G().gSetupData, mOpParams, {});
    mbLoadingSetup = wasLoading;
    // Comes last, since GatherSetup reads the controls: they must already show the cleared values,
    // or the old ones would return to the record.
    SaveSetup();
}

void frmPwrCycPulseSetup::SenseCurrent_Click(int index) {
    // Without a named setup, or while code sets the options, there is nothing to check.
    if (FieldText(G().gSetupData, kSFileName).isEmpty() || mbActivating) return;
    if (mbRevertingSense) {
        mbRevertingSense = false;
        return;
    }
    try {
        bool offerCancel = true;
        // A result of 2 refuses the choice. Going from option 0 to 2, miSenseIndex is still 0, so
        // option 0 is set again.
        if (modSenseCurrent::CheckSenseCurrentMatch(offerCancel, index) == 2) {
            // Setting the option back can raise Click again; the flag makes that inner call return
            // at once. It is cleared afterwards too, in case no click was raised.
            mbRevertingSense = true;
            SenseCurrent(miSenseIndex)->SetValue(true);
            mbRevertingSense = false;
        } else {
            miSenseIndex = index;
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- data files

void frmPwrCycPulseSetup::SetDataFileType(bool bComplete) {
    // Stays false if no setup is named: without one there is no folder to list, so the data file
    // entries remain greyed even when a data file is asked for.
    bool flag = false;
    if (bComplete) {
        if (!FieldText(G().gSetupData, kSFileName).isEmpty()) {
            FillDataFileList(true);
            flag = true;
        }
    } else {
        DataBox()->SetText(QString());
        TextDataFileComment->SetText(QString());
    }
    EnableDataFileControls(flag, DataBox());
}

void frmPwrCycPulseSetup::FillDataFileList(bool bDefaultName) {
    auto& g = G();
    // A default is made only if the record has no name yet: setup "Lot3" proposes "Lot3_PCyc.txt".
    // A name already chosen is kept.
    if (bDefaultName && FieldText(g.gSetupData, kSPDataFileName).trimmed().isEmpty() && !SetupBox()->Text().isEmpty())
        SetField(g.gSetupData, kSPDataFileName, Variant(SetupBox()->Text() + kPCycSuffix));
    DataList_Click(miDataListMode);
}

void frmPwrCycPulseSetup::DataList_Click(int index) {
    miDataListMode = index;
    modPageLayout::ShowOnlyArrayMember(index, ComboDataFileName);
    const QString stored = FieldText(G().gSetupData, kSPDataFileName);
    modFileLists::FillFileList(index, ComboDataFileName, DataFolder(), stored, kPCycSuffix, 10);
    // The stored name may belong to a file that is not in the folder yet. If filling the list
    // leaves box 1 empty, that name is put there so that it is not lost.
    if (index == 1 && ComboDataFileName(1)->Text().isEmpty())
        ComboDataFileName(1)->SetText(modFileNameRules::ApplySuffix(stored, kPCycSuffix, true));
}

void frmPwrCycPulseSetup::ClearDataFileChoice() {
    auto& g = G();
    SetField(g.gSetupData, kSPDataFileAvail, Variant(false));
    SetField(g.gSetupData, kSPDataFileName, Variant(QString()));
    // Either way the option is set with mbActivating on, so its handler stays quiet and
    // SetDataFileType is called directly below. During an activation this also ends the activating
    // state; otherwise the former value returns.
    if (mbActivating) {
        DataFileTypeBtn(0)->SetValue(true);
        mbActivating = false;
    } else {
        const bool was = mbActivating;
        mbActivating = true;
        DataFileTypeBtn(0)->SetValue(true);
        mbActivating = was;
    }
    SetDataFileType(false);
    TextDataFileComment->SetText(QString());
}

// ---------------------------------------------------------------- Continue

void frmPwrCycPulseSetup::Continue_Click() {
    // Checks run from the cheap ones on the page to those that need the server, and a failed one
    // returns with the page still open. Only then is the new-or-resume question asked.
    if (mbInitResPending) return;
    auto& g = G();
    Variant& s = g.gSetupData;
    if (FieldText(s, kSFileName).isEmpty()) {
        modPageLayout::SetStatusText(QStringLiteral("Error: No Setup File"));
        return;
    }
    bool offerCancel = true;
    // A result of 2 means the sense current choice was not accepted, so the test does not go on.
    if (modSenseCurrent::CheckSenseCurrentMatch(offerCancel, miSenseIndex) == 2) return;
    bool complete = DataFileTypeBtn(1)->Value();
    if (!modSetupControls::CheckDataFileGiven(complete, DataBox()->Text())) return;
    if (complete) {
        QString name = DataBox()->Text();
        if (!modSetupPage::RepairFileName(this, name, true)) return;
        // A name typed with the data file's own suffix names the same test
        // (the lists show the files without it).
        name = modPwrCycPages::DataFileBase(name);
        if (!modFileNameRules::CheckReservedSuffix(name)) return;
        DataBox()->SetText(name);
    }
    if (!modSetupControls::CheckDeviceType(ComboDevType->Text())) return;
    // The Tj computation is the one the page shows (the record has it from
    // the last load or save): a Tabular choice loads the table, a Linear one
    // needs none.
    SetField(s, kSJTCompType, Variant(int32_t(JcnTComp(0)->Value() ? 0 : 1)));
    if (modPwrCycPages::FieldInt(s, kSJTCompType) == 1) {
        QString err;
        {
            // The inner block ends the wait cursor before a message box can appear.
            WaitCursor wait;
            Variant ret;
            err = g.gTestMgr ? g.gTestMgr->System()->LoadCalTabData(ret) : QString();
            mCalTable = ret;
        }
        if (!err.isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Error: ") + err, Desktop::vbExclamation);
            return;
        }
    }
    bool quiet = true;
    modSenseCurrent::CheckHiSenseSource(this, quiet);
    if (g.gHiSenseInUse) {
        Desktop::MsgBox(kHiSenseRefusal, Desktop::vbOKOnly);
        g.gHiSenseInUse = false;
        return;
    }
    // GatherSetup stores the magnitude only after an edit, so it is stored here as well: the
    // server's check and the question below must use the value the page shows.
    SetField(s, kSPMagnitude, Variant(float(VB::Val(MaskEdBoxPPMagnitude->Text()))));
    if (g.gTestMgr) {
        QString msg;
        g.gTestMgr->TestPwrCyc()->SetPCPwrParams(msg, float(modPwrCycPages::FieldDbl(s, kSPMagnitude)), true);
        // An empty message means that the server accepted the pulse magnitude.
        if (!msg.isEmpty()) {
            Desktop::MsgBox(modPwrCycPages::WithPulseParamsRoad(msg), Desktop::vbOKOnly,
                            QStringLiteral("Missing Pulse Parameters"));
            return;
        }
    }
    // The heating power comes from an earlier characterization; a value below 1 W counts as none.
    // So 0.5 stops here and 1.0 passes.
    if (modPwrCycPages::FieldDbl(s, kSPHCPower) < 1.0) {
        Desktop::MsgBox(QStringLiteral("Heating Characterization power level is invalid. Heating Characterization must be "
                                       "performed prior to Power Cycling."),
                        Desktop::vbOKOnly, QStringLiteral("Heating Characterization Error"));
        return;
    }
    // Without a data file there is nothing to resume, so the question is skipped.
    if (!DataFileTypeBtn(1)->Value()) {
        GoToTestCondPage();
        return;
    }
    const QString name = DataBox()->Text();
    SetField(s, kSPDataFileName, Variant(name));
    bool existing = false;
    if (g.gTestMgr) {
        // The name in this path has no suffix, since it was cut above; the server reports through
        // existing whether such a test is stored.
        QString path = g.gDataDir + TestDir(kDirPwrCycle) + FieldText(s, kSFileName) + QStringLiteral("/") + name;
        g.gTestMgr->System()->Check4ExistingPCycFile(path, existing);
    }
    // Set before the question, because GatherSetup uses it to choose between the page's values and
    // the stored test's.
    modPwrCycPages::PC().gPwrCycExisting = existing;
    // Taken before ReadWriteOnGoing fills the record from the stored test, so that a declined
    // resume can be undone.
    const Variant pageRecord = s;
    // The record is captured by reference, so the text shows its values at the time of the call.
    // For a resume that is after ReadWriteOnGoing, which gives the stored test's pulse and heating
    // power.
    auto question = [&s](const QString& head, const QString& last) {
        return head + QStringLiteral("\r\n") + QStringLiteral("            Power Pulse @ ") +
               VB::Format(Field(s, kSPMagnitude), QStringLiteral("0.0")) + QStringLiteral("Amps, ") +
               VB::Format(Field(s, kSPDur), QStringLiteral("0.000")) + QStringLiteral(" seconds") + QStringLiteral("\r\n") +
               QStringLiteral("            Heating Characterization @ ") +
               VB::Format(Field(s, kSPHCPower), QStringLiteral("#")) + QStringLiteral("Watts") + QStringLiteral("\r\n") +
               last;
    };
    frmPwrCycInitResume& dlg = frmPwrCycInitResume::Instance();
    dlg.Load();
    if (!existing) {
        dlg.SetupFormInfo(true, question(QStringLiteral("Initiating a new test named '") + name +
                                             QStringLiteral("' with test parameters:"),
                                         QStringLiteral("Do you want to initiate this new test?")));
    } else {
        modPwrCycPages::ReadWriteOnGoing(s, true);
        dlg.SetupFormInfo(false, question(QStringLiteral("Resuming test by appending datafile '") + name +
                                              QStringLiteral("' using previous test parameters:"),
                                          QStringLiteral("Do you want to resume this test?")));
    }
    // While this is set, Continue, Delete, the banner buttons and the wiring diagram do nothing.
    mbInitResPending = true;
    // Reset so that a 6 left from an earlier question cannot pass for a Yes to this one.
    mlInitResOut = 0;
    mbInitResYes = false;
    // Tells Form_Activate that the page returns from the dialog, so it keeps the record instead of
    // loading it anew.
    mbBackFromDialog = true;
    dlg.Show(vbModal);
    // However the dialog closed, the page works again.
    mbInitResPending = false;
    // The modal Show returns after the dialog has closed, and by then its Answer has stored the
    // result here.
    if (mlInitResOut == 6) {
        GoToTestCondPage();
        return;
    }
    if (existing) {
        // A declined resume keeps the page's own record: no later save may
        // write the stored test's conditions into this setup file.
        s = pageRecord;
        modPwrCycPages::PC().gPwrCycExisting = false;
    }
}

void frmPwrCycPulseSetup::GoToTestCondPage() {
    mbBackFromDialog = false;
    // False means the setup was not written and the page stays. A refused resume comes through as
    // true, so its message is looked up separately below.
    if (!SaveSetup()) return;
    const QString err = FieldText(G().gSetupData, kSPC_ErrMess);
    if (!err.isEmpty()) {
        Desktop::MsgBox(err, Desktop::vbOKOnly, QStringLiteral("Test-Resume is Invalid"));
        return;
    }
    // The test's folder, where the conditions page writes the condition file
    // before the run writes the data file.
    if (DataFileTypeBtn(1)->Value()) QDir().mkpath(Folders::Resolve(G().gDataDir + DataFolder()));
    // Comes last: the conditions page works on the shared record, which SaveSetup has just brought
    // up to date.
    modPageStack::GoToPage(this, &frmPwrCycTestCond::Instance());
}
