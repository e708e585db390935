/*
 * Holds the operator's choice of setup file, junction temperature sensing, pulse duration and
 * magnitude, and data file before a pulse test's conditions page opens. G().gSetupData is the
 * shared record behind the page: ShowSetupOnPage moves it into the controls, GatherPageSetup moves
 * the controls back into it, and SavePageSetup gathers and then writes it out. Leave and
 * Continue_Click both save before they change pages, and stay here when the save is refused.
 * Setting a control from code can raise the same events as a click, so mLoading and
 * mSettingOptions mark such stretches and the handlers test them.
 */
#include "ui/pages/pulse/frmPulseTestSetup.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPulse.h"
#include "platform/desktop/Desktop.h"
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
#include "ui/pages/pulse/frmPulseTestMultiTestCond.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/shell/frmSystemMainPage.h"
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
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modPulsePages::SysParamInt;
using modPulsePages::TestDir;
using modSetupPage::Field;
using modSetupPage::FieldText;
using modSetupPage::SetField;

namespace {
// Set by the first Instance() call and cleared by the destructor, so a later call builds a new
// page after the old one is destroyed.
frmPulseTestSetup* gInstance = nullptr;
// Ending of the data file names: a setup "abc" without a stored data file name is offered
// "abc_Pul.txt".
const QString kPulSuffix = QStringLiteral("_Pul.txt");
}  // namespace

frmPulseTestSetup& frmPulseTestSetup::Instance() {
    if (!gInstance) gInstance = new frmPulseTestSetup();
    return *gInstance;
}
// Lets a caller ask for the page without creating it, which Instance() would do.
bool frmPulseTestSetup::Exists() { return gInstance != nullptr; }

frmPulseTestSetup::frmPulseTestSetup(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPulseTestSetup"));
    BuildControls();
}

frmPulseTestSetup::~frmPulseTestSetup() {
    // A page constructed directly, not through Instance(), must not clear the pointer to the
    // shared one.
    if (gInstance == this) gInstance = nullptr;
}

// Runs once, from the constructor. The channel editor and the connections take control pointers,
// so they come after the controls they refer to.
void frmPulseTestSetup::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Pulse Test - Setup"));
    SonicClickSurgeBtn = AddBannerButton(Banner, QStringLiteral("SonicClickSurgeBtn"), QStringLiteral("Surge"), 1000,
                                         QStringLiteral("Show Surge Test Setup Screen"));
    SonicClickPwrCycBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPwrCycBtn"), QStringLiteral("Power Cycle"), 1300);
    SonicClickHeatingBtn = AddBannerButton(Banner, QStringLiteral("SonicClickHeatingBtn"), QStringLiteral("Heating"), 1100,
                                           QStringLiteral("Show Heating Characterization Setup Screen"));
    SonicClickResistanceBtn = AddBannerButton(Banner, QStringLiteral("SonicClickResistanceBtn"),
                                              QStringLiteral("Resistance"), 1300,
                                              QStringLiteral("Show Thermal Resistance Setup Screen"));

    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);

    BuildSetupFileOptions(FrameMain, {});
    BuildTjSensing(FrameMain, {.senseDesignCaptions = false, .calibDesignTexts = false});

    FrameTestConditions = AddFrame(FrameMain, QStringLiteral("FrameTestConditions"), QStringLiteral("Test Conditions"), 120,
                                   5460, 11400, 1300);
    LabelPPDuration = AddLabel(FrameTestConditions, QStringLiteral("LabelPPDuration"), QStringLiteral("Pulse Duration:"), 240,
                               420, 1700, 300);
    MaskEdBoxPPDuration = new MaskEdBox(QStringLiteral("MaskEdBoxPPDuration"), FrameTestConditions);
    Twips::Move(MaskEdBoxPPDuration, 2000, 380, 1200, 330);
    LabelUnitsPPDuration = AddLabel(FrameTestConditions, QStringLiteral("LabelUnitsPPDuration"),
                                    QStringLiteral("Seconds (.005 to 6.0 S)"), 3300, 420, 2300, 300);
    LabelPPMagnitude = AddLabel(FrameTestConditions, QStringLiteral("LabelPPMagnitude"), QStringLiteral("Pulse Magnitude:"),
                                5900, 420, 1700, 300);
    MaskEdBoxPPMagnitude = new MaskEdBox(QStringLiteral("MaskEdBoxPPMagnitude"), FrameTestConditions);
    Twips::Move(MaskEdBoxPPMagnitude, 7600, 380, 1200, 330);
    LabelUnitsPPMinMaxMag = AddLabel(FrameTestConditions, QStringLiteral("LabelUnitsPPMinMaxMag"),
                                     QStringLiteral("Amps (0.03A to 10A)"), 8900, 420, 2400, 300);

    BuildDataFileOptions(FrameMain, {});

    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      9500, 2000, 600);

    mChannels = std::make_unique<modSetupPage::ChannelEditor>(UpDownChanSel, TextChanSel, txtBoxSlope, txtBoxOffset,
                                                              SonicClickCopyToCh1Btn);

    // The last function hands a page change to Leave, so the setup is saved before the operator
    // gets away to another test area.
    modSetupPage::ConnectWaysOut(this, Banner, modPulsePages::kHelpTopic,
                                 {{SonicClickHeatingBtn, "frmHeatingCharTestSetup"}, {SonicClickResistanceBtn, "frmResistTestSetup"},
                                  {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"}, {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}},
                                 [](const QString& n) { return modPulsePages::OtherPage(n); },
                                 [this](const std::function<void()>& go) { Leave(go); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickDeleteSetupBtn, &SonicClickButton::Click, this, [this] { DeleteSetup_Click(); });
    connect(SonicClickWiringDiagramBtn, &SonicClickButton::Click, this,
            [this] { modFileUtils::ShowWiringDiagram(ComboDevType->Text()); });
    mChannels->ConnectControls({}, [this] { return mLoading; });
    // Entering one of these boxes selects its text, so typing replaces the old entry.
    for (TextBox* t : {txtBoxSlope, txtBoxOffset, TextChanSel, SetupFileComment, TextDataFileComment})
        FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });

    // The test-condition boxes.
    modSetupPage::ConnectPulseBoxes(this, MaskEdBoxPPDuration, MaskEdBoxPPMagnitude, mMagnitudeEdited);

    // This click is passed on unguarded because SenseCurrent_Click tests mSettingOptions itself,
    // along with its own flag for reverting.
    SenseCurrent.On(&OptionButton::Click, [this](int i) { SenseCurrent_Click(i); });
    // Without the guard, Form_Activate's own selection of an option would run the list handler as
    // if the operator had clicked.
    optSetupFList.On(&OptionButton::Click, [this](int i) {
        if (!mSettingOptions) SetupList_Click(i);
    });
    optDataFList.On(&OptionButton::Click, [this](int i) {
        if (!mSettingOptions) DataList_Click(i);
    });
    DataFileTypeBtn.On(&OptionButton::Click, [this](int i) {
        if (!mSettingOptions && !mLoading) ApplyDataFileType(i);
    });
    ResetGainOnDeviceTypeChange(this, mOpParams, [this] { return mLoading; });
    // The box is passed as a function because the combo box in use changes with mSetupListMode; a
    // pointer taken here would go stale.
    ConnectSetupBoxes(this, [this] { return SetupBox(); }, [this] { SetupBox_Change(); },
                      [this] { SetupBox_Click(); }, [this] { SetupBox_LostFocus(); });
}

// Two combo boxes share the place and one is in use at a time: mode 1 picks member 1, any other
// mode member 0. DataBox follows the same rule with mDataListMode.
ComboBox* frmPulseTestSetup::SetupBox() const { return ComboSetupFName(mSetupListMode == 1 ? 1 : 0); }
ComboBox* frmPulseTestSetup::DataBox() const { return ComboDataFileName(mDataListMode == 1 ? 1 : 0); }

// Hands out the channel table that Continue_Click loaded, but only while the setup's kSJTCompType
// is 1. A table left over from an earlier setup is thus not given to one that doesn't use it; a
// type that can't be read as a number also gives an empty result.
Variant frmPulseTestSetup::tabActiveChs() const {
    const Variant& s = G().gSetupData;
    if (s.isEmpty()) return Variant();
    try {
        if (VB::CInt(Field(s, kSJTCompType)) == 1) return mTabActiveChs;
    } catch (...) {
    }
    return Variant();
}

// Each setup has its own data folder, named after the setup file. G().gDataDir is not part of this
// path, unlike the one built in EnableTjComputeOptions.
QString frmPulseTestSetup::DataFolder() const {
    return TestDir(kDirPulse) + FieldText(G().gSetupData, kSFileName) + QStringLiteral("/");
}

void frmPulseTestSetup::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain,
                             {SonicClickSurgeBtn, SonicClickPwrCycBtn, SonicClickHeatingBtn, SonicClickResistanceBtn});
    FillDeviceTypes();
    MaskEdBoxPPDuration->SetText(QStringLiteral("0.1"));
    MaskEdBoxPPMagnitude->SetText(VB::CStr(Variant(G().gCurrLo)));
    // Collected once here; ShowSetupOnPage fills the header through this set on each call.
    mHeaderControls = modSetupPage::HeaderControlsOf(*this, *this);
    SenseCaptions();
    // Gives the field helpers a record with elements 1 to 18 to work on before the first setup is
    // fetched.
    G().gSetupData = Variant(VBArray::Variants(1, 18));
    // The other test areas' set-up pages come with their own parts of the
    // program; until then their buttons stay greyed.
    for (auto [b, page] : {std::pair{SonicClickHeatingBtn, "frmHeatingCharTestSetup"}, {SonicClickResistanceBtn, "frmResistTestSetup"},
                           {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"}, {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}})
        ToggleEnabled(b, modPulsePages::HasPage(QString::fromLatin1(page)));
    // Without a test manager the pointer stays null, so Continue_Click tests it before asking for
    // data file information.
    if (G().gTestMgr) mPulseEngine = G().gTestMgr->TestPulse();
}

void frmPulseTestSetup::Form_Unload(int& Cancel) {
    (void)Cancel;
    mPulseEngine.reset();
}

void frmPulseTestSetup::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only a close from the window's control menu asks for confirmation; other kinds of unload go
    // ahead. Setting Cancel to 1 keeps the page open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmPulseTestSetup::Form_KeyDown(int& KeyCode, int Shift) {
    (void)Shift;
    // With the channel box focused, keys step the channel and do not reach the setup list.
    // Otherwise mSavedListIndex carries the list position from key down to key up, so both
    // handlers must pass the same variable.
    QWidget* focus = QApplication::focusWidget();
    if (focus == TextChanSel) modEntryFields::UpDownArrowKey(UpDownChanSel, int16_t(KeyCode));
    else SetupBoxKeyDown(KeyCode, SetupBox(), mSavedListIndex);
}

void frmPulseTestSetup::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    SetupBoxKeyUp(KeyCode, SetupBox(), mSavedListIndex);
    // The keys act on release. Continue is tested for being enabled because a key press, unlike a
    // click, would get past a greyed button.
    switch (KeyCode) {
        case 113: Leave([] { modPageStack::GoBack(); }); break;
        case 114:
            if (SonicClickContinueBtn->isEnabled()) Continue_Click();
            break;
        default: break;
    }
}

// Coming back from a conditions page keeps the list choices and fetches the record without reading
// the setup file again. Coming from anywhere else selects list option 1 for both lists, reads the
// file and drops the data file choice.
void frmPulseTestSetup::Form_Activate() {
    auto& g = G();
    g.gCurrTestType = kTestPulse;
    g.gPartHandlerActive = Variant(false);
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    if (prevName == QLatin1String("frmPulseTestMultiTestCond") || prevName == QLatin1String("frmPulseTestSingleTestCond")) {
        ShowSetupOnPage(true, false);
        // The list is filled again because tests run in the meantime may have added data files. If
        // the box is still empty in mode 1, it gets the stored name with the suffix applied.
        if (DataFileTypeBtn(1)->Value()) {
            modFileLists::FillFileList(mDataListMode, ComboDataFileName, DataFolder(),
                                       FieldText(g.gSetupData, kSPDataFileName), kPulSuffix, 10);
            if (mDataListMode == 1 && ComboDataFileName(1)->Text().isEmpty())
                ComboDataFileName(1)->SetText(
                    modFileNameRules::ApplySuffix(FieldText(g.gSetupData, kSPDataFileName), kPulSuffix, true));
        }
    } else {
        // Stays set until the options, boxes and buttons below are in place. ShowSetupOnPage and
        // ResetDataFileOptions restore the value they found, so their use in between does not end
        // the protection early.
        mSettingOptions = true;
        SenseCaptions();
        mSetupListMode = 1;
        optSetupFList(1)->SetValue(true);
        modPageLayout::ShowOnlyArrayMember(1, ComboSetupFName);
        mDataListMode = 1;
        optDataFList(1)->SetValue(true);
        ShowSetupOnPage(true, true);
        LabelUnitsPPMinMaxMag->setText(QStringLiteral("Amps (") + VB::CStr(Variant(g.gCurrLo)) + QStringLiteral("A to ") +
                                       VB::CStr(Variant(g.gCurrHi)) + QStringLiteral("A)"));
        // Read after ShowSetupOnPage, since that call fetches the record the name comes from.
        const bool haveSetup = !FieldText(g.gSetupData, kSFileName).isEmpty();
        SetSetupControlsEnabled(haveSetup);
        // Has to follow SetSetupControlsEnabled, which enables the data file boxes along with the
        // rest.
        EnableDataFileControls(false, DataBox());
        for (SonicClickButton* b : {SonicClickContinueBtn, SonicClickDeleteSetupBtn, SonicClickCopyToCh1Btn,
                                    SonicClickWiringDiagramBtn})
            ToggleEnabled(b, haveSetup);
        mSettingOptions = false;
    }
    // Filling the magnitude box can count as an edit, so the flag is cleared last and from here on
    // stands for the operator's typing.
    mMagnitudeEdited = false;
}

// With reload the record is fetched anew, and with readFile its setup file is read too and the
// data file options are reset. With both false, G().gSetupData is shown as it stands. The catch
// sits inside the function, so both loading flags are cleared after a failure as well.
void frmPulseTestSetup::ShowSetupOnPage(bool reload, bool readFile) {
    mLoading = true;
    mChannels->SetLoading(true);
    auto& g = G();
    try {
        if (reload) {
            // The fetch and the file read work on a local copy; if either throws, G().gSetupData
            // keeps its previous contents.
            Variant info = modSetupPage::FetchSetup(kTestPulse);
            if (readFile && !FieldText(info, kSFileName).isEmpty()) {
                modSetupPage::ReadSetup(kTestPulse, info);
                modSetupPage::OfferCurrentRange(kTestPulse, info);
            }
            g.gSetupData = info;
        }
        mOpParams = modSetupPage::ReadOpParams();
        const int sense = modSetupPage::SenseIndexOf(g.gSetupData);
        mSenseIndex = sense;
        const modSetupControls::HeaderValues values = modSetupPage::HeaderValuesOf(g.gSetupData, sense);
        mRevertingSense = false;
        // Saved and restored, not just cleared, because Form_Activate calls this function with the
        // flag already set.
        const bool wasSetting = mSettingOptions;
        mSettingOptions = true;
        modSetupControls::LoadSetupHeaderControls(mHeaderControls, values);
        mSettingOptions = wasSetting;
        modSenseCurrent::LayoutSenseCurrentOptions(this);
        modSetupPage::FillSetupList(mSetupListMode, ComboSetupFName, FieldText(g.gSetupData, kSFileName));
        mChannels->Load(Field(g.gSetupData, kSCalibArray));
        modSetupPage::ShowPulse(g.gSetupData, MaskEdBoxPPDuration, MaskEdBoxPPMagnitude);
        // Without this, GatherPageSetup would take the number just displayed for an entry and
        // write it back over the stored magnitude.
        mMagnitudeEdited = false;
        EnableTjComputeOptions(mControlsEnabled || !FieldText(g.gSetupData, kSFileName).isEmpty());
        if (readFile) ResetDataFileOptions();
    } catch (...) {
        // What was shown so far stays.
    }
    mChannels->SetLoading(false);
    mLoading = false;
}

// Copies the controls into G().gSetupData without writing to the server. It also brings
// mSenseIndex into line with the selected sense current option.
void frmPulseTestSetup::GatherPageSetup() {
    auto& g = G();
    Variant& s = g.gSetupData;
    SetField(s, kSFileComment, Variant(SetupFileComment->Text()));
    const int dev = DeviceTypeShown();
    SetField(s, kSDevType, Variant(int16_t(dev)));
    SetField(s, kSCalibArray, mChannels->Table());
    SetField(s, kSJTCompType, Variant(int32_t(JcnTComp(0)->Value() ? 0 : 1)));
    // If none of the three options is selected, the stored sense current and mSenseIndex stay as
    // they are.
    for (int i = 0; i < 3; ++i)
        if (SenseCurrent(i)->Value()) {
            SetField(s, kSSenseI, Variant(int16_t(i)));
            mSenseIndex = i;
            break;
        }
    SetField(s, kSPSetupType, Variant(int32_t(0)));
    // Clamping comes before the text is read, so the record gets the limited value: an entry of 8
    // is stored as 6, and 0.001 as 0.005.
    modNumericEntry::ClampTextValue(MaskEdBoxPPDuration, 0.005f, 6.0f);
    SetField(s, kSPDur, Variant(float(VB::Val(MaskEdBoxPPDuration->Text()))));
    // An untouched magnitude is left alone in the record, so showing a setup and saving it doesn't
    // clamp its value or replace it with the displayed text.
    if (mMagnitudeEdited) {
        modNumericEntry::ClampTextValue(MaskEdBoxPPMagnitude, g.gCurrLo, g.gCurrHi);
        SetField(s, kSPMagnitude, Variant(float(VB::Val(MaskEdBoxPPMagnitude->Text()))));
    }
    SetField(s, kSPDataFileName, Variant(modDataNames::MakeDataFileName(kTestPulse, DataBox()->Text())));
    SetField(s, kSPDataFileComment, Variant(TextDataFileComment->Text()));
    // Option 0 means no data file, so the flag is the opposite of that button's value.
    SetField(s, kSPDataFileAvail, Variant(!DataFileTypeBtn(0)->Value()));
}

// Returns false when the setup was refused. G().gSetupData holds the page's values by then either
// way.
bool frmPulseTestSetup::SavePageSetup() {
    GatherPageSetup();
    return modSetupPage::WriteSetup(kTestPulse, G().gSetupData, mOpParams);
}

void frmPulseTestSetup::Leave(const std::function<void()>& go) {
    // A setup the server refused stays on the page, where it can be mended.
    if (SavePageSetup()) go();
}

void frmPulseTestSetup::SetupList_Click(int index) {
    // The mode is set first because SetupBox(), which the actions rely on, picks the combo box by
    // it.
    mSetupListMode = index;
    modSetupPage::SetupListShown(index, ComboSetupFName, SetupActions());
}

modSetupPage::SetupBoxActions frmPulseTestSetup::SetupActions() {
    modSetupPage::SetupBoxActions a{[this] { return mControlsEnabled; }, [this](bool on) { SetSetupControlsEnabled(on); },
                                    [this] { ClearPageSetup(); }, [this] { SelectSetupFile(); }};
    // The result of the save is dropped here, so code using this action isn't told of a refusal;
    // Leave and Continue_Click call SavePageSetup directly for that reason.
    a.save = [this] { SavePageSetup(); };
    return a;
}

void frmPulseTestSetup::SetupBox_Change() {
    modSetupPage::SetupBoxChanged(SetupBox(), SetupActions());
}

void frmPulseTestSetup::SetupBox_Click() {
    // The data file choice is reset only when a setup was really opened, because data files belong
    // to the folder of one setup.
    if (!modSetupPage::OpenTypedSetup(SetupBox(), [this] { SelectSetupFile(); })) return;
    ResetDataFileOptions();
}

void frmPulseTestSetup::SetupBox_LostFocus() {
    // Leaving the box opens a typed name as well, but the data file options are not reset here as
    // they are after a click.
    modSetupPage::OpenTypedSetup(SetupBox(), [this] { SelectSetupFile(); });
}

// Switches from the loaded setup to the one named in the box. Going from "A" to "B", the controls
// still show A and are saved under A; only then does the record take the name B and read B's file.
// Choosing the name already loaded skips the save, so the file's values replace unsaved edits.
void frmPulseTestSetup::SelectSetupFile() {
    modPageLayout::SetStatusText(QString(), FormRuntime::Instance().ActiveForm());
    auto& g = G();
    const QString name = SetupBox()->Text();
    // The setup being left is stored first, under its own name.
    if (name != FieldText(g.gSetupData, kSFileName)) SavePageSetup();
    // Must come after the save above, which would otherwise store the old setup's values under the
    // new name, and before ReadSetup, which is given only the record.
    SetField(g.gSetupData, kSFileName, Variant(name));
    if (name.isEmpty()) {
        SetSetupControlsEnabled(false);
        return;
    }
    SetSetupControlsEnabled(true);
    // When nothing can be read for the name, the values on the page stay as the starting point of
    // the new setup; only the gain, set to -1, and the data file options are reset.
    if (modSetupPage::ReadSetup(kTestPulse, g.gSetupData)) {
        ShowSetupOnPage(false, false);
    } else {
        if (mOpParams.isArray()) mOpParams.array().set(kOpPGain, Variant(int16_t(-1)));
        ResetDataFileOptions();
    }
}

void frmPulseTestSetup::DeleteSetup_Click() {
    // After a deletion the page can be cleared and the list filled again with no name selected.
    modSetupPage::DeleteShownSetup(
        kTestPulse, [this] { return SetupBox(); }, &mDeleting, [this] { SavePageSetup(); }, [this] { ClearPageSetup(); },
        [this] { modSetupPage::FillSetupList(mSetupListMode, ComboSetupFName, QString()); });
}

// Disabling greys every control the loop reaches. Enabling frees the "always" controls in any case
// and the others only when kSP_AnalyzerMode is above -1: at -1 the channel box can be used while
// the pulse duration stays greyed.
void frmPulseTestSetup::SetSetupControlsEnabled(bool enable) {
    // Left untouched by the loop. Disabling a Qt container also disables its children, so greying
    // FrameMain would lock the setup list needed to pick another file; JcnTComp is left to
    // EnableTjComputeOptions.
    static const QStringList never = {
        QStringLiteral("ComboSetupFName"),     QStringLiteral("FrameMain"),          QStringLiteral("LabelBanner"),
        QStringLiteral("FrameSetupFileOpts"),  QStringLiteral("LabelSetupFileName"), QStringLiteral("frmSetupFListOpt"),
        QStringLiteral("optSetupFList"),       QStringLiteral("JcnTComp"),           QStringLiteral("optDataFList"),
        QStringLiteral("ShapeBannerBar"),      QStringLiteral("StatusBar")};
    static const QStringList always = {
        QStringLiteral("FrameTJSensingOpts"),  QStringLiteral("FrameDataStoreOpts"), QStringLiteral("FrameDataFileType"),
        QStringLiteral("LabelDataFileType"),   QStringLiteral("DataFileTypeBtn"),    QStringLiteral("FrameDevCalib"),
        QStringLiteral("LabelDevCalib"),       QStringLiteral("LabelChanSel"),       QStringLiteral("UpDownChanSel"),
        QStringLiteral("TextChanSel"),         QStringLiteral("ComboDataFileName"),  QStringLiteral("TextDataFileComment"),
        QStringLiteral("LabelDataFileName"),   QStringLiteral("LabelDataFileComment")};
    const bool fullEdit = SysParamInt(kSP_AnalyzerMode) > -1;
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        // Buttons are skipped because the ones that depend on a setup are switched together after
        // the loop.
        if (!w || qobject_cast<SonicClickButton*>(w)) continue;
        if (w == Banner.ShapeBannerBar || w->parentWidget() == Banner.ShapeBannerBar) continue;
        if (w == static_cast<QWidget*>(Banner.Status)) continue;
        const QString name = FormControls::ControlName(w);
        if (never.contains(name)) continue;
        if (!enable) w->setEnabled(false);
        else w->setEnabled(always.contains(name) || fullEdit);
    }
    EnableTjComputeOptions(enable);
    for (SonicClickButton* b : {SonicClickDeleteSetupBtn, SonicClickContinueBtn, SonicClickCopyToCh1Btn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, enable);
    // Remembered for ShowSetupOnPage and for the setup box actions, which ask whether the page is
    // open for editing.
    mControlsEnabled = enable;
}

// Option 1 needs the setup's calibration file, so it is greyed first and freed only if that file
// exists: for setup "abc" the file is "abc_cal.~". Whichever option is selected stays selected.
void frmPulseTestSetup::EnableTjComputeOptions(bool enable) {
    JcnTComp(0)->setEnabled(enable);
    JcnTComp(1)->setEnabled(false);
    const QString name = FieldText(G().gSetupData, kSFileName);
    if (enable && !name.isEmpty()) {
        const QString path = G().gDataDir + TestDir(kDirCalib) + name + QStringLiteral("_cal.~");
        if (modFileUtils::FileExists(path)) JcnTComp(1)->setEnabled(true);
    }
}

void frmPulseTestSetup::ClearPageSetup() {
    // The old value is put back at the end, so a clear that happens during a load doesn't end the
    // loading state.
    const bool wasLoading = mLoading;
    mLoading = true;
    ClearSetupFileEntries();
    mChannels->Clear();
    JcnTComp(0)->SetValue(true);
    mSettingOptions = true;
    SenseCurrent(0)->SetValue(true);
    MaskEdBoxPPDuration->SetText(QStringLiteral("0.1"));
    MaskEdBoxPPMagnitude->SetText(VB::CStr(Variant(G().gCurrLo)));
    DataBox()->SetText(QString());
    TextDataFileComment->SetText(QString());
    DataFileTypeBtn(0)->SetValue(true);
    mSettingOptions = false;
    // The record is cleared as well as the controls, since GatherPageSetup doesn't overwrite every
    // field; the magnitude, for one, is written only after an edit.
    modSetupPage::ClearSetupFields(G().gSetupData, mOpParams, {});
    mLoading = wasLoading;
    SavePageSetup();
}

// Accepts or takes back a change of sense current. With option 0 in force and option 2 clicked, a
// check result of 2 selects option 0 again, and mSenseIndex stays 0; any other result makes 2 the
// new index.
void frmPulseTestSetup::SenseCurrent_Click(int index) {
    if (FieldText(G().gSetupData, kSFileName).isEmpty() || mSettingOptions) return;
    // Swallows the click raised by the selection being put back, which would otherwise run the
    // match check a second time.
    if (mRevertingSense) {
        mRevertingSense = false;
        return;
    }
    if (modSenseCurrent::CheckSenseCurrentMatch(true, index) == 2) {
        mRevertingSense = true;
        SenseCurrent(mSenseIndex)->SetValue(true);
        // Cleared here too, in case putting the option back raised no click; a flag left standing
        // would swallow the operator's next one.
        mRevertingSense = false;
    } else {
        mSenseIndex = index;
    }
}

// A data file needs a named setup, because both its folder and its default name come from the
// setup. Without one, or with option 0, the data file controls are greyed.
void frmPulseTestSetup::ApplyDataFileType(int index) {
    bool enable = false;
    if (index != 0) {
        if (!FieldText(G().gSetupData, kSFileName).isEmpty()) {
            FillDataFileList(true);
            enable = true;
        }
    } else {
        DataBox()->SetText(QString());
    }
    EnableDataFileControls(enable, DataBox());
}

// With fill set, a setup that has no data file name yet gets its own name plus the suffix. This is
// stored before the list is filled, so the list is asked to show that name.
void frmPulseTestSetup::FillDataFileList(bool fill) {
    auto& g = G();
    if (fill && !SetupBox()->Text().isEmpty() && FieldText(g.gSetupData, kSPDataFileName).trimmed().isEmpty())
        SetField(g.gSetupData, kSPDataFileName, Variant(SetupBox()->Text() + kPulSuffix));
    modPageLayout::ShowOnlyArrayMember(mDataListMode, ComboDataFileName);
    const QString stored = FieldText(g.gSetupData, kSPDataFileName);
    modFileLists::FillFileList(mDataListMode, ComboDataFileName, DataFolder(), stored, kPulSuffix, 10);
    if (mDataListMode == 1 && ComboDataFileName(1)->Text().isEmpty())
        ComboDataFileName(1)->SetText(modFileNameRules::ApplySuffix(stored, kPulSuffix, true));
}

void frmPulseTestSetup::DataList_Click(int index) {
    mDataListMode = index;
    modPageLayout::ShowOnlyArrayMember(index, ComboDataFileName);
    const QString stored = FieldText(G().gSetupData, kSPDataFileName);
    modFileLists::FillFileList(index, ComboDataFileName, DataFolder(), stored, kPulSuffix, 10);
    // Only the stored name is offered here; unlike FillDataFileList, no default is made up when
    // there is none.
    if (index == 1 && ComboDataFileName(1)->Text().isEmpty()) ComboDataFileName(1)->SetText(stored);
}

void frmPulseTestSetup::ResetDataFileOptions() {
    auto& g = G();
    SetField(g.gSetupData, kSPDataFileAvail, Variant(false));
    SetField(g.gSetupData, kSPDataFileName, Variant(QString()));
    const bool was = mSettingOptions;
    // Mutes the button's click handler, which is why ApplyDataFileType is called directly
    // afterwards. The earlier value is restored because Form_Activate may hold the flag set around
    // this call.
    mSettingOptions = true;
    DataFileTypeBtn(0)->SetValue(true);
    mSettingOptions = was;
    ApplyDataFileType(0);
    TextDataFileComment->SetText(QString());
}

// Runs the checks in order, each of which can keep the operator on the page, then opens the
// conditions page that suits the data file.
void frmPulseTestSetup::Continue_Click() {
    auto& g = G();
    if (FieldText(g.gSetupData, kSFileName).isEmpty()) {
        modPageLayout::SetStatusText(QStringLiteral("Error: No Setup File"), FormRuntime::Instance().ActiveForm());
        return;
    }
    if (modSenseCurrent::CheckSenseCurrentMatch(true, mSenseIndex) == 2) return;
    bool complete = DataFileTypeBtn(1)->Value();
    if (!modSetupControls::CheckDataFileGiven(complete, DataBox()->Text())) return;
    // The repaired name goes back into the box because SavePageSetup reads it from there.
    if (complete) {
        QString name = DataBox()->Text();
        if (!modSetupPage::RepairFileName(this, name) || !modFileNameRules::CheckReservedSuffix(name)) return;
        DataBox()->SetText(name);
    }
    // The save also gathers the controls, so the temperature option and data file flag read from
    // the record below match what the page shows.
    if (!SavePageSetup()) return;
    if (!modSetupControls::CheckDeviceType(ComboDevType->Text())) return;
    // A type that can't be read counts as 0, which skips loading the calibration table.
    int jt = 0;
    try {
        jt = VB::CInt(Field(g.gSetupData, kSJTCompType));
    } catch (...) {
    }
    if (jt == 1) {
        QString err;
        {
            // The inner block limits the wait cursor to the load, so it is gone before an error
            // message opens.
            WaitCursor wait;
            Variant ret;
            err = g.gTestMgr ? g.gTestMgr->System()->LoadCalTabData(ret) : QString();
            mTabActiveChs = ret;
        }
        if (!err.isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Error: ") + err, Desktop::vbExclamation);
            return;
        }
    }
    modSenseCurrent::CheckHiSenseSource(this, false);
    if (g.gHiSenseInUse) {
        // The range is worked out from the text of the setup file comment, so the wording there
        // matters when the high sense source is in use.
        const int16_t range = modSenseCurrent::HiSenseRangeIndex(SetupFileComment->Text());
        if (!frmSystemMainPage::Instance().okSetHiSense(range, false)) return;
    }
    bool avail = false;
    try {
        avail = VB::CBool(Field(g.gSetupData, kSPDataFileAvail));
    } catch (...) {
    }
    if (avail) {
        Variant info;
        if (mPulseEngine) mPulseEngine->GetDataFileInfo(info);
        mDataFileInfo = info;
        // Stays 0 if the engine is missing or returns no usable information. Only a data file of
        // the multiple-test type leads to the multiple-test page; other cases go on to the
        // single-test page.
        int type = 0;
        try {
            if (info.isArray()) type = VB::CInt(info.array().get(kPDFileTestType));
        } catch (...) {
        }
        if (type == kPPTestTypeMulti) {
            modPageStack::GoToPage(this, &frmPulseTestMultiTestCond::Instance());
            return;
        }
    } else {
        // Drops the information of an earlier data file, so the next page doesn't find it for a
        // run without one.
        mDataFileInfo = Variant();
    }
    modPageStack::GoToPage(this, &frmPulseTestSingleTestCond::Instance());
}
