/*
 * Carries a thermal resistance setup between the shared Variant G().gSetupData and the controls of
 * one page. Activation or the setup box brings a setup into gSetupData, and LoadSetupIntoPage
 * shows it. CollectSetupFromPage copies the controls back, and SaveSetup then writes the result.
 * Leaving goes through Leave or Continue_Click, and both stop when that write fails. Setting a
 * control from code can run the same handlers as a click, so mActivating and mSkipSenseCheck mark
 * the stretches where handlers must hold back.
 */
#include "ui/pages/resist/frmResistTestSetup.h"

#include "common/VBConv.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "interface/generated/clsTestSenseCh.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSenseCurrent.h"

#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modSetupPage::Field;
using modSetupPage::FieldText;

namespace {
frmResistTestSetup* gInstance = nullptr;

// Gives the fallback when the parameters are not an array or the item does not convert. With the
// default 0, an unreadable analyzer mode passes the "> -1" test in EnableSetupControls, so the
// fields stay editable.
int SysParamInt(int item, int fallback = 0) {
    const Variant& p = G().gSysParams;
    try {
        if (p.isArray()) return VB::CInt(p.array().get(item));
    } catch (...) {
    }
    return fallback;
}

// An unreadable entry gives an empty string, so a path built from it merely lacks that part and
// the caller sees no exception.
QString TestDir(int which) {
    try {
        return VB::CStr(G().gTestDirs.array().get(which));
    } catch (...) {
        return QString();
    }
}

// Names one control of the page's own.
template <class T>
T* Named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}
}  // namespace

// The page is built on first use and then kept. Exists() lets a caller ask for it without building
// it.
frmResistTestSetup& frmResistTestSetup::Instance() {
    if (!gInstance) gInstance = new frmResistTestSetup();
    return *gInstance;
}
bool frmResistTestSetup::Exists() { return gInstance != nullptr; }

frmResistTestSetup::frmResistTestSetup(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestSetup"));
    BuildControls();
}

frmResistTestSetup::~frmResistTestSetup() {
    // Only the shared page clears the pointer. A second page made directly through the constructor
    // must not make Instance() forget the first.
    if (gInstance == this) gInstance = nullptr;
}

void frmResistTestSetup::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Thermal Resistance Test - Setup"));
    SonicClickSurgeBtn = AddBannerButton(Banner, QStringLiteral("SonicClickSurgeBtn"), QStringLiteral("Surge"), 1000,
                                         QStringLiteral("Show Surge Test Setup Screen"));
    SonicClickPwrCycBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPwrCycBtn"), QStringLiteral("Power Cycle"), 1300);
    SonicClickPulseBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPulseBtn"), QStringLiteral("Pulse"), 1000,
                                         QStringLiteral("ShowPulse Test Setup Screen"));
    SonicClickHeatingBtn = AddBannerButton(Banner, QStringLiteral("SonicClickHeatingBtn"), QStringLiteral("Heating"), 1100,
                                           QStringLiteral("Show Heating Characterization Setup Screen"));

    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 9900);
    FrameMain->setFlat(true);

    // These builders create the controls that the page inherits as members. They have to run
    // before the channel editor is made and before handlers are connected, since both use those
    // pointers.
    BuildSetupFileOptions(FrameMain, {.promptBox = 1});
    BuildTjSensing(FrameMain, {});
    BuildDataFileOptions(FrameMain,
                         {.top = 5460, .firstType = QStringLiteral("Equilibrium Data "), .commentDesignText = true});

    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      8100, 2000, 600);

    mChannels = std::make_unique<modSetupPage::ChannelEditor>(UpDownChanSel, TextChanSel, txtBoxSlope, txtBoxOffset,
                                                              SonicClickCopyToCh1Btn);

    // Handlers.
    modSetupPage::ConnectWaysOut(this, Banner, modPageFrame::kResistHelpTopic,
                                 {{SonicClickHeatingBtn, "frmHeatingCharTestSetup"}, {SonicClickPulseBtn, "frmPulseTestSetup"},
                                  {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"}, {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}},
                                 [](const QString& n) { return modResistPages::Page(n); },
                                 [this](const std::function<void()>& go) { Leave(go); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickDeleteSetupBtn, &SonicClickButton::Click, this, [this] { DeleteSetup_Click(); });
    connect(SonicClickWiringDiagramBtn, &SonicClickButton::Click, this,
            [this] { modFileUtils::ShowWiringDiagram(ComboDevType->Text()); });
    mChannels->ConnectControls();
    for (TextBox* t : {txtBoxSlope, txtBoxOffset, TextChanSel, SetupFileComment, TextDataFileComment})
        FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
    SenseCurrent.On(&OptionButton::Click, [this](int i) { SenseCurrent_Click(i); });
    // Form_Activate and ResetDataFileSection select list options themselves. The mActivating test
    // here and in the next handler keeps that from switching and refilling the lists as a user's
    // click would.
    optSetupFList.On(&OptionButton::Click, [this](int i) {
        if (!mActivating) SetSetupListMode(i);
    });
    optDataFList.On(&OptionButton::Click, [this](int i) {
        if (!mActivating) SetDataListMode(i);
    });
    DataFileTypeBtn.On(&OptionButton::Click, [this](int i) { DataFileType_Click(i); });
    // Nothing happens at the click: CollectSetupFromPage reads the chosen option when the setup is
    // saved.
    JcnTComp.On(&OptionButton::Click, [](int) {});
    // The box is passed as a function, not a pointer, because which of the two setup boxes is in
    // use changes with the list mode.
    ConnectSetupBoxes(this, [this] { return SetupBox(); }, [this] { SetupBox_Change(); },
                      [this] { SetupBox_Click(); }, [this] { SetupBox_LostFocus(); });
}

// Mode 0 is the full file list and mode 1 the recent files, each with its own combo box. A mode
// other than 1 falls back to box 0, so the index stays within the array.
ComboBox* frmResistTestSetup::SetupBox() const { return ComboSetupFName(mSetupListMode == 1 ? 1 : 0); }
ComboBox* frmResistTestSetup::DataBox() const { return ComboDataFileName(mDataListMode == 1 ? 1 : 0); }

// The type is tested at each call, so a table loaded at an earlier Continue is not handed out once
// the setup has become linear. An unreadable type also gives Empty.
Variant frmResistTestSetup::tabActiveChs() const {
    const Variant& s = G().gSetupData;
    if (s.isEmpty()) return Variant();
    try {
        if (VB::CInt(Field(s, kSJTCompType)) == kJTCompTabular) return mTabActiveChs;
    } catch (...) {
    }
    return Variant();
}

// Each setup has a data folder named after it, so the result changes as soon as gSetupData holds
// another setup. Lists filled from it must be refilled after that.
QString frmResistTestSetup::DataFolder() const {
    return TestDir(kDirResist) + FieldText(G().gSetupData, kSFileName) + QStringLiteral("/");
}

void frmResistTestSetup::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain,
                             {SonicClickSurgeBtn, SonicClickPwrCycBtn, SonicClickPulseBtn, SonicClickHeatingBtn});
    FillDeviceTypes();
    mHeaderControls = modSetupPage::HeaderControlsOf(*this, *this);
    SenseCaptions();
    // The other test areas' set-up pages come with their own parts of the
    // program; until then their buttons stay greyed.
    for (auto [b, page] : {std::pair{SonicClickHeatingBtn, "frmHeatingCharTestSetup"}, {SonicClickPulseBtn, "frmPulseTestSetup"},
                           {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"}, {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}})
        ToggleEnabled(b, modResistPages::Page(QString::fromLatin1(page)) != nullptr);
    // Without a test manager both pointers stay null and the page still loads.
    if (G().gTestMgr) {
        mTestSenseCh = G().gTestMgr->TestSenseCh();
        mTestResist = G().gTestMgr->TestResist();
    }
}

void frmResistTestSetup::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestResist.reset();
    mTestSenseCh.reset();
}

void frmResistTestSetup::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only closing by the window's own control asks the user. Setting Cancel keeps the page open
    // when the answer is no; unloading from code is not questioned.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmResistTestSetup::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    // Codes 112 to 114 are F1 to F3. F1 is swallowed here, F2 goes back only if the save succeeds,
    // and F3 tests the Continue button first because a key press would otherwise get past a greyed
    // button.
    switch (KeyCode) {
        case 112: KeyCode = 0; break;
        case 113: Leave([] { modPageStack::GoBack(); }); break;
        case 114:
            if (SonicClickContinueBtn->isEnabled()) Continue_Click();
            break;
        default: break;
    }
}

void frmResistTestSetup::Form_Activate() {
    G().gCurrTestType = kTestResist;
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    // Coming back from a condition page, the setup is fetched again but not read from its file,
    // and the list modes and data file type stay as the user left them. Arriving from elsewhere
    // takes the full reset below.
    if (prevName == QLatin1String("frmResistTestCondMatrix") || prevName == QLatin1String("frmResistTestCondList")) {
        LoadSetupIntoPage(true, false);
        RefillDataList(DataFileTypeBtn(1)->Value());
        // The recent list can leave its box blank. The setup's stored name then fills it, with the
        // suffix of the chosen data type.
        if (mDataListMode == 1 && DataBox()->Text().trimmed().isEmpty()) {
            const QString suffix = DataFileTypeBtn(1)->Value() ? QStringLiteral("_Res.txt") : QStringLiteral("_Eqx.txt");
            DataBox()->SetText(modFileNameRules::ApplySuffix(FieldText(G().gSetupData, kSRDataFileName), suffix, true));
        }
        return;
    }
    // From here to the end of the method, option changes come from code. SenseCurrent_Click and
    // the two list handlers do nothing while this is set.
    mActivating = true;
    frmResistTestCondList::Instance().SetClearRecal(true);
    SenseCaptions();
    // The mode must be set before LoadSetupIntoPage, which fills the setup list for the current
    // mode.
    mSetupListMode = 1;
    optSetupFList(1)->SetValue(true);
    modPageLayout::ShowOnlyArrayMember(1, ComboSetupFName);
    LoadSetupIntoPage(true, true);
    const bool hasSetup = !FieldText(G().gSetupData, kSFileName).trimmed().isEmpty();
    // This comes before ResetDataFileSection, which has the last word on whether the data file box
    // and its list options can be used.
    EnableSetupControls(hasSetup);
    ResetDataFileSection();
    if (!SetupBox()->Text().trimmed().isEmpty()) DataFileType_Click(0);
    for (SonicClickButton* b : {SonicClickContinueBtn, SonicClickDeleteSetupBtn, SonicClickCopyToCh1Btn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, hasSetup);
    mActivating = false;
}

// Activation fetches the setup and reads its file, the return from a condition page only fetches,
// and a setup just opened needs neither because gSetupData already holds it.
void frmResistTestSetup::LoadSetupIntoPage(bool fetch, bool fileRead) {
    mLoading = true;
    mChannels->SetLoading(true);
    try {
        auto& g = G();
        if (fetch) {
            Variant s = modSetupPage::FetchSetup(kTestResist);
            // A setup without a name has no file to read and is shown as fetched.
            if (fileRead && !FieldText(s, kSFileName).trimmed().isEmpty()) modSetupPage::ReadSetup(kTestResist, s);
            g.gSetupData = s;
        }
        mOpParams = modSetupPage::ReadOpParams();
        const int sense = modSetupPage::SenseIndexOf(g.gSetupData, 2);
        // Remembered so that SenseCurrent_Click can go back to this option when a new choice is
        // turned down.
        mSenseIndex = sense;
        const modSetupControls::HeaderValues values = modSetupPage::HeaderValuesOf(g.gSetupData, sense);
        // The sense option selected here is the setup's own: not checked.
        mSkipSenseCheck = true;
        modSetupControls::LoadSetupHeaderControls(mHeaderControls, values);
        // Lowered here too, since SenseCurrent_Click returns before clearing the flag while the
        // page is activating or no setup is named. Left set, it would let the user's next choice
        // through unchecked.
        mSkipSenseCheck = false;
        modSenseCurrent::LayoutSenseCurrentOptions(this);
        modSetupPage::FillSetupList(mSetupListMode, ComboSetupFName, FieldText(g.gSetupData, kSFileName));
        mChannels->Load(Field(g.gSetupData, kSCalibArray));
        EnableTjCompOptions(mSetupControlsEnabled || !FieldText(g.gSetupData, kSFileName).trimmed().isEmpty());
        // Its own flag, not the frame's: the operator modes grey the frame
        // without making a tabular setup linear.
        if (JcnTComp(1)->Value() && !JcnTComp(1)->isEnabledTo(FrameJcnTComp)) JcnTComp(0)->SetValue(true);
    } catch (...) {
        // What was loaded so far stays.
    }
    // Placed after the catch so that a failed load cannot leave the page or the channel editor in
    // its loading state.
    mChannels->SetLoading(false);
    mLoading = false;
}

// Bundles the page's own steps for the shared setup box code, so that typing in the box and
// switching the list act in the same way.
modSetupPage::SetupBoxActions frmResistTestSetup::SetupActions() {
    modSetupPage::SetupBoxActions a{[this] { return mSetupControlsEnabled; }, [this](bool on) { EnableSetupControls(on); },
                                    [this] { ClearSetup(); }, [this] { OpenSelectedSetup(); }};
    a.named = [this](bool named) { ToggleEnabled(SonicClickDeleteSetupBtn, named); };
    a.blanksAreNone = true;
    a.save = [this] { SaveSetup(); };
    return a;
}

void frmResistTestSetup::SetupBox_Change() {
    modSetupPage::SetupBoxChanged(SetupBox(), SetupActions());
}

void frmResistTestSetup::SetupBox_Click() {
    // The data file list depends on the opened setup's name and folder, so it is refilled only
    // when the box really led to a setup.
    if (!modSetupPage::OpenTypedSetup(SetupBox(), [this] { OpenSelectedSetup(); })) return;
    DataFileType_Click(0);
}

void frmResistTestSetup::SetupBox_LostFocus() {
    // Passing through an empty box opens nothing and leaves the current setup alone.
    if (SetupBox()->Text().trimmed().isEmpty()) return;
    modSetupPage::OpenTypedSetup(SetupBox(), [this] { OpenSelectedSetup(); });
}

// The shared OpenSetup does the work and calls back into the page through these hooks, so the page
// supplies the steps but not their order.
void frmResistTestSetup::OpenSelectedSetup() {
    modPageLayout::SetStatusText(QString(), this);
    modSetupPage::SetupPageHooks hooks;
    hooks.type = kTestResist;
    hooks.save = [this] { SaveSetup(); };
    hooks.enableControls = [this](bool on) { EnableSetupControls(on); };
    hooks.loadIntoPage = [this] {
        // Neither fetching nor reading: a fetch here would replace the setup that is being opened.
        LoadSetupIntoPage(false, false);
        EnableTjCompOptions(true);
    };
    hooks.resetDataSection = [this] { ResetDataFileSection(); };
    modSetupPage::OpenSetup(SetupBox()->Text(), mOpParams, hooks);
}

// Overwrites the setup's fields with whatever the controls show at that moment. Code that changes
// gSetupData directly must bring the matching controls into line before the next save, or the
// change is lost.
void frmResistTestSetup::CollectSetupFromPage() {
    auto& g = G();
    Variant& s = g.gSetupData;
    modSetupPage::SetField(s, kSFileComment, Variant(SetupFileComment->Text()));
    const int dev = DeviceTypeShown();
    // The casts fix the integer type held in the Variant: 16 bits for the device type and sense
    // current, 32 bits for the Tj computation type.
    modSetupPage::SetField(s, kSDevType, Variant(int16_t(dev)));
    modSetupPage::SetField(s, kSCalibArray, mChannels->Table());
    modSetupPage::SetField(s, kSJTCompType, Variant(int32_t(JcnTComp(0)->Value() ? kJTCompLinear : kJTCompTabular)));
    // The first selected option wins, and 0 is stored when none is selected.
    int sense = 0;
    for (int i = 0; i < 3; ++i)
        if (SenseCurrent(i)->Value()) {
            sense = i;
            break;
        }
    modSetupPage::SetField(s, kSSenseI, Variant(int16_t(sense)));
    mSenseIndex = sense;
    const bool equilibrium = DataFileTypeBtn(0)->Value();
    // The final name goes into the setup only and the box keeps its text. Each save therefore
    // starts again from what the box shows, and for a complete data file the name is passed on to
    // NextResDataFileName.
    QString name = modDataNames::MakeDataFileName(kTestResist, DataBox()->Text(), equilibrium);
    if (!equilibrium) name = modDataFolders::NextResDataFileName(name);
    modSetupPage::SetField(s, kSRDataFileName, Variant(name));
    modSetupPage::SetField(s, kSRDataFileComment, Variant(TextDataFileComment->Text()));
    modSetupPage::SetField(s, kSRFullDataFile, Variant(!equilibrium));
}

// The result decides whether Leave and Continue_Click may go on, so a failed write has to come
// back as false.
bool frmResistTestSetup::SaveSetup() {
    CollectSetupFromPage();
    return modSetupPage::WriteSetup(kTestResist, G().gSetupData, mOpParams);
}

void frmResistTestSetup::ClearSetup() {
    // The earlier value is put back at the end, so that clearing in the middle of a load does not
    // end the loading state too soon.
    const bool wasLoading = mLoading;
    mLoading = true;
    ClearSetupFileEntries();
    mChannels->Clear();
    JcnTComp(0)->SetValue(true);
    // Going back to option 0 is not the user's choice and needs no check. If option 0 is already
    // on there is no change to let through, so the flag is dropped at once.
    mSkipSenseCheck = true;
    if (SenseCurrent(0)->Value()) mSkipSenseCheck = false;
    SenseCurrent(0)->SetValue(true);
    mSkipSenseCheck = false;
    DataBox()->SetText(QString());
    TextDataFileComment->SetText(QString());
    DataFileTypeBtn(0)->SetValue(true);
    // The conditions type goes back to matrix and both condition sets become Empty, so Continue
    // opens the matrix page for a cleared setup.
    modSetupPage::ClearSetupFields(G().gSetupData, mOpParams,
                                   {{kSRConditions, Variant(int32_t(kResistCondMatrix))},
                                    {kSRMatrixSetup, Variant()},
                                    {kSRListSetup, Variant()}});
    mLoading = wasLoading;
    // Saving must come last: it collects from the controls, and values not yet cleared would go
    // straight back into the setup.
    SaveSetup();
}

void frmResistTestSetup::EnableSetupControls(bool enable) {
    // Names left untouched: controls that stay usable without a setup, such as the setup box, and
    // those switched elsewhere, such as JcnTComp and the data file box.
    static const QStringList never = {
        QStringLiteral("ComboSetupFName"),    QStringLiteral("FrameMain"),        QStringLiteral("LabelBanner"),
        QStringLiteral("FrameSetupFileOpts"), QStringLiteral("LabelSetupFileName"), QStringLiteral("frmSetupFListOpt"),
        QStringLiteral("optSetupFList"),      QStringLiteral("ComboDataFileName"), QStringLiteral("JcnTComp"),
        QStringLiteral("optDataFList"),       QStringLiteral("ShapeBannerBar")};
    // Names that need only an open setup. The rest also need an analyzer mode above -1: at mode
    // -1, for example, TextChanSel can still be used to step through the channels while
    // SetupFileComment is greyed.
    static const QStringList always = {
        QStringLiteral("FrameTJSensingOpts"), QStringLiteral("FrameDataStoreOpts"), QStringLiteral("FrameDataFileType"),
        QStringLiteral("LabelDataFileType"),  QStringLiteral("DataFileTypeBtn"),    QStringLiteral("FrameDevCalib"),
        QStringLiteral("LabelDevCalib"),      QStringLiteral("LabelChanSel"),       QStringLiteral("UpDownChanSel"),
        QStringLiteral("TextChanSel"),        QStringLiteral("TextDataFileComment"), QStringLiteral("LabelDataFileComment"),
        QStringLiteral("LabelDataFileName")};
    const bool allowed = SysParamInt(kSP_AnalyzerMode) > -1;
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        // Click buttons are skipped here because those that depend on a setup go through
        // ToggleEnabled below.
        if (!w || qobject_cast<SonicClickButton*>(w)) continue;
        // The banner's own parts stay as they are.
        if (w == Banner.ShapeBannerBar || w->parentWidget() == Banner.ShapeBannerBar) continue;
        const QString name = FormControls::ControlName(w);
        if (never.contains(name)) continue;
        if (!enable) w->setEnabled(false);
        else w->setEnabled(always.contains(name) || allowed);
    }
    EnableTjCompOptions(enable);
    for (SonicClickButton* b : {SonicClickDeleteSetupBtn, SonicClickContinueBtn, SonicClickCopyToCh1Btn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, enable);
    // Later setup box changes and LoadSetupIntoPage consult this, so it must match what was just
    // applied.
    mSetupControlsEnabled = enable;
}

// Linear follows the argument, while tabular also needs the setup's calibration file. For a setup
// named Demo that is Demo_cal.~ in the calibration folder. Only availability changes here;
// LoadSetupIntoPage moves the selection to linear when tabular is not available.
void frmResistTestSetup::EnableTjCompOptions(bool enable) {
    JcnTComp(0)->setEnabled(enable);
    JcnTComp(1)->setEnabled(false);
    const QString name = FieldText(G().gSetupData, kSFileName).trimmed();
    if (!name.isEmpty() && enable) {
        // The junction calibration writes "_Cal.~"; FileExists finds the file
        // whatever the case of its letters.
        const QString path = G().gDataDir + TestDir(kDirCalib) + name + QStringLiteral("_cal.~");
        if (modFileUtils::FileExists(path)) JcnTComp(1)->setEnabled(true);
    }
}

void frmResistTestSetup::SetSetupListMode(int index) {
    // Set first, because SetupBox() and the actions passed on pick their box by this mode.
    mSetupListMode = index;
    modSetupPage::SetupListShown(index, ComboSetupFName, SetupActions(),
                                 [this] { ToggleEnabled(SonicClickDeleteSetupBtn, false); });
}

void frmResistTestSetup::ResetDataFileSection() {
    DataFileTypeBtn(0)->SetValue(true);
    mDataListMode = 1;
    // Form_Activate calls this with the flag already set, so the old value is restored rather than
    // false, which would end its protection early.
    const bool was = mActivating;
    mActivating = true;
    optDataFList(1)->SetValue(true);
    mActivating = was;
    modPageLayout::ShowOnlyArrayMember(1, ComboDataFileName);
    ComboDataFileName(1)->Clear();
    const QString name = FieldText(G().gSetupData, kSFileName).trimmed();
    if (!name.isEmpty()) {
        // A setup named Demo is offered Demo_Eqx.txt, matching the equilibrium type selected
        // above.
        ComboDataFileName(1)->SetText(name + QStringLiteral("_Eqx.txt"));
        EnableDataFileSelection(true);
    } else {
        // Without a setup there is no name to build a data file name from, so the choice is
        // greyed.
        EnableDataFileSelection(false);
    }
    TextDataFileComment->SetText(QString());
}

void frmResistTestSetup::RefillDataList(bool complete) {
    // The suffix tells the two data types apart: _Res.txt for complete data and _Eqx.txt for
    // equilibrium data. The other type's suffix is excluded so that the list offers one kind only.
    const QString suffix = complete ? QStringLiteral("_Res.txt") : QStringLiteral("_Eqx.txt");
    const QString excluded = complete ? QStringLiteral("_Eqx.txt") : QStringLiteral("_Res.txt");
    modFileLists::FillFileList(mDataListMode, ComboDataFileName, DataFolder(), FieldText(G().gSetupData, kSRDataFileName),
                               suffix, 10, excluded, true);
}

void frmResistTestSetup::DataFileType_Click(int index) {
    // The name starts afresh from the setup box, replacing the stored data file name. With Demo in
    // the box and index 1, Demo and _Res.txt are what ApplySuffix gets below.
    modSetupPage::SetField(G().gSetupData, kSRDataFileName, Variant(SetupBox()->Text()));
    RefillDataList(index == 1);
    // Only a blank recent box gets the default name; a name put there by the refill stays.
    if (mDataListMode == 1 && DataBox()->Text().trimmed().isEmpty())
        DataBox()->SetText(modFileNameRules::ApplySuffix(FieldText(G().gSetupData, kSRDataFileName),
                                                         index == 1 ? QStringLiteral("_Res.txt") : QStringLiteral("_Eqx.txt"),
                                                         true));
    EnableDataFileSelection(true);
}

void frmResistTestSetup::SetDataListMode(int index) {
    mDataListMode = index;
    modPageLayout::ShowOnlyArrayMember(index, ComboDataFileName);
    const QString current = FieldText(G().gSetupData, kSRDataFileName);
    modFileLists::FillFileList(index, ComboDataFileName, DataFolder(), current, QStringLiteral(".txt"), 10,
                               QStringLiteral("_Eqx.txt"), true);
    // If the recent list leaves the box blank, the stored name is shown so that the next save does
    // not collect an empty one.
    if (index == 1 && DataBox()->Text().trimmed().isEmpty()) DataBox()->SetText(current);
}

void frmResistTestSetup::EnableDataFileSelection(bool enable) {
    // DataBox() follows mDataListMode, so the mode has to be set before this is called.
    DataBox()->setEnabled(enable);
    frmDataFListOpt->setEnabled(enable);
    for (int i = 0; i < 2; ++i) optDataFList(i)->setEnabled(enable);
}

void frmResistTestSetup::SenseCurrent_Click(int index) {
    if (FieldText(G().gSetupData, kSFileName).trimmed().isEmpty() || mActivating) return;
    try {
        // A selection made from code uses up the flag and goes unchecked.
        if (mSkipSenseCheck) {
            mSkipSenseCheck = false;
            return;
        }
        const int r = modSenseCurrent::CheckSenseCurrentMatch(true, index);
        // A result of 2 takes the click back. With mSenseIndex 0 and a click on option 2, option 0
        // is selected again and mSenseIndex stays 0; other results make 2 the new index. The flag
        // keeps the reselection from starting another check.
        if (r == 2) {
            mSkipSenseCheck = true;
            SenseCurrent(mSenseIndex)->SetValue(true);
            mSkipSenseCheck = false;
        } else {
            mSenseIndex = index;
        }
    } catch (...) {
    }
}

void frmResistTestSetup::Leave(const std::function<void()>& go) {
    // A setup the server refused stays on the page, where it can be mended.
    if (SaveSetup()) go();
}

// Checks run one after another, and a failed one leaves the user on the page. The save comes
// before the device, slope and data file checks, so a setup that fails those has already been
// written.
void frmResistTestSetup::Continue_Click() {
    auto& g = G();
    if (FieldText(g.gSetupData, kSFileName).trimmed().isEmpty()) {
        modPageLayout::SetStatusText(QStringLiteral("Error: No Setup File"), this);
        return;
    }
    if (modSenseCurrent::CheckSenseCurrentMatch(true, mSenseIndex) == 2) return;
    QString name = DataBox()->Text();
    if (!modSetupPage::RepairFileName(this, name) || !modFileNameRules::CheckReservedSuffix(name)) return;
    // The repaired name must be in the box before SaveSetup, which reads the box and not this
    // local variable.
    DataBox()->SetText(name);
    if (!SaveSetup()) return;
    if (!modSetupControls::CheckDeviceType(ComboDevType->Text())) return;
    if (!modSetupControls::CheckSlopeOffset(mChannels->Table())) return;
    bool complete = DataFileTypeBtn(1)->Value();
    if (!modSetupControls::CheckDataFileGiven(complete, DataBox()->Text())) return;
    int jt = 0;
    try {
        jt = VB::CInt(Field(g.gSetupData, kSJTCompType));
    } catch (...) {
    }
    if (jt == kJTCompTabular) {
        QString err;
        {
            // The inner block ends the wait cursor before the message box can open.
            WaitCursor wait;
            Variant ret;
            err = g.gTestMgr ? g.gTestMgr->System()->LoadCalTabData(ret) : QString();
            // The table is kept only if the load reported no error. Otherwise it becomes Empty, so
            // channels from an earlier load cannot pass for current ones.
            mTabActiveChs = err.trimmed().isEmpty() ? ret : Variant();
        }
        if (!err.trimmed().isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Error: ") + err, Desktop::vbExclamation);
            return;
        }
    }
    modSenseCurrent::CheckHiSenseSource(this, false);
    if (g.gHiSenseInUse) {
        // The range is worked out from the setup's comment text, so editing that comment can
        // change what is asked of the hardware.
        const int16_t range = modSenseCurrent::HiSenseRangeIndex(SetupFileComment->Text());
        if (!frmSystemMainPage::Instance().okSetHiSense(range, false)) return;
    }
    int cond = 0;
    try {
        cond = VB::CInt(Field(g.gSetupData, kSRConditions));
    } catch (...) {
    }
    // Only the list type leads to the list page. Other values, and a type that cannot be read, go
    // to the matrix page.
    if (cond == kResistCondList) modPageStack::GoToPage(this, &frmResistTestCondList::Instance());
    else modPageStack::GoToPage(this, &frmResistTestCondMatrix::Instance());
}

void frmResistTestSetup::DeleteSetup_Click() {
    modSetupPage::DeleteShownSetup(kTestResist, [this] { return SetupBox(); }, &mDeleting, [this] { SaveSetup(); },
                                   [this] { ClearSetup(); }, [this] {
                                       // Shows the box of the current mode again and refills it,
                                       // from the full file list in mode 0 and from the recent
                                       // files otherwise, with no name preselected.
                                       modPageLayout::ShowOnlyArrayMember(mSetupListMode, ComboSetupFName);
                                       if (mSetupListMode == 0)
                                           modFileLists::FillFileCombo(SetupBox(), QString(), modFileLists::kSetupSuffix,
                                                                       QString());
                                       else
                                           modFileLists::FillRecentFileCombo(SetupBox(), QString(),
                                                                             modFileLists::kSetupSuffix, QString());
                                   });
}
