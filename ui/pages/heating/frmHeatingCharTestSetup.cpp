/*
 * Lets the operator pick a named set-up, edit its calibration, sense current, active channel and
 * heating power, and go on to a new test or the replay of a stored one. The program-wide
 * gSetupData is the working copy: loading spreads it over the controls, CollectSetupFromPage
 * gathers them back, and Leave and Continue_Click write it to the server before moving on.
 * Controls set by code can raise the same events as the operator's actions, so mLoading,
 * mSuppressEvents, mSkipSenseCheck and mSetupControlsEnabled tell the handlers what to ignore.
 */
#include "ui/pages/heating/frmHeatingCharTestSetup.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestSenseCh.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/frmHeatingCharTestDataExists.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/pages/resist/modResistPages.h"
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

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modSetupPage::Field;
using modSetupPage::FieldText;
using modSetupPage::SetField;

namespace {
// Set by the first Instance() call and cleared by the destructor, so a later Instance() builds a
// new page instead of returning a dead pointer.
frmHeatingCharTestSetup* gInstance = nullptr;
const QString kHtgSuffix = QStringLiteral("_Htgchar.txt");

// The fallback covers both parameters that are not an array and an item that does not convert.
// With the default of 0, EnableSetupControls sees a missing analyzer mode as greater than -1 and
// leaves the controls usable.
int SysParamInt(int item, int fallback = 0) {
    const Variant& p = G().gSysParams;
    try {
        if (p.isArray()) return VB::CInt(p.array().get(item));
    } catch (...) {
    }
    return fallback;
}

// A missing folder list or entry gives an empty string, so paths built from it simply lack that
// part.
QString TestDir(int which) {
    try {
        return VB::CStr(G().gTestDirs.array().get(which));
    } catch (...) {
        return QString();
    }
}

// The other set-up pages: the resistance one is part of every program, the
// others are found by name once their area registers them.
Form* OtherSetupPage(const QString& name) {
    // Instance() creates the resistance page on demand, so that name never gives null; the other
    // names can, and callers must allow for it.
    if (name == QLatin1String("frmResistTestSetup")) return &frmResistTestSetup::Instance();
    return modResistPages::Page(name);
}

// Text that cannot be read counts as 0, so callers cannot tell it from a typed zero.
// Continue_Click relies on this to refuse an empty power box and a zero with one test.
double Num(const QString& text) {
    try {
        return VB::Val(text);
    } catch (...) {
        return 0.0;
    }
}
}  // namespace

frmHeatingCharTestSetup& frmHeatingCharTestSetup::Instance() {
    if (!gInstance) gInstance = new frmHeatingCharTestSetup();
    return *gInstance;
}
bool frmHeatingCharTestSetup::Exists() { return gInstance != nullptr; }

frmHeatingCharTestSetup::frmHeatingCharTestSetup(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmHeatingCharTestSetup"));
    BuildControls();
}

frmHeatingCharTestSetup::~frmHeatingCharTestSetup() {
    // The check keeps the destruction of some other page object from clearing the pointer to the
    // shared one.
    if (gInstance == this) gInstance = nullptr;
}

void frmHeatingCharTestSetup::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void frmHeatingCharTestSetup::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Heating Characterization Test - Setup"));
    SonicClickSurgeBtn = AddBannerButton(Banner, QStringLiteral("SonicClickSurgeBtn"), QStringLiteral("Surge"), 1000,
                                         QStringLiteral("Go to Surge Setup"));
    SonicClickPwrCycBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPwrCycBtn"), QStringLiteral("Power Cycle"), 1300,
                                          QStringLiteral("Go to Power Cycling Setup"));
    SonicClickPulseBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPulseBtn"), QStringLiteral("Pulse"), 1000,
                                         QStringLiteral("Go to Pulse Setup"));
    SonicClickResistanceBtn = AddBannerButton(Banner, QStringLiteral("SonicClickResistanceBtn"),
                                              QStringLiteral("Resistance"), 1300, QStringLiteral("Go to Resistance Setup"));

    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 9900);
    FrameMain->setFlat(true);

    BuildSetupFileOptions(FrameMain, {.promptBox = -1, .comment = false});
    SonicClickWiringDiagramBtn->setToolTip(QStringLiteral("Show Wiring Diagram for Selected Device Type"));

    BuildTjSensing(FrameMain, {.frameHeight = 2900,
                               .senseDesignCaptions = false,
                               .senseWidth = 1300,
                               .calibHeight = 1250,
                               .calibLabelTop = 480,
                               .channelText = false,
                               .calibDesignTexts = false,
                               .copyButton = false});
    LabelActiveChSel = AddLabel(FrameDevCalib, QStringLiteral("LabelActiveChSel"), QStringLiteral("Active Ch.:"), 6700, 480,
                                1200, 300);
    ComboActiveChSel = new ComboBox(QStringLiteral("ComboActiveChSel"), vbComboDropdownList, FrameDevCalib);
    Twips::Move(ComboActiveChSel, 7900, 440, 1000, 330);

    FrameTestConds = AddFrame(FrameMain, QStringLiteral("FrameTestConds"), QStringLiteral("Test Conditions"), 120, 5340,
                              11400, 900);
    lblHtgPower = AddLabel(FrameTestConds, QStringLiteral("lblHtgPower"), QStringLiteral("Desired Steady State Power:"), 240,
                           400, 2900, 300);
    txtBoxHtgPower = new TextBox(QStringLiteral("txtBoxHtgPower"), FrameTestConds);
    txtBoxHtgPower->setMaxLength(5);
    Twips::Move(txtBoxHtgPower, 3200, 360, 1000, 330);
    lblHtgPowerUnits = AddLabel(FrameTestConds, QStringLiteral("lblHtgPowerUnits"), QString(), 4300, 400, 3000, 300);

    BuildDataFileOptions(FrameMain, {.top = 6340, .height = 2200});

    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      8800, 2000, 600);

    // The last lambda sends each of these ways out through Leave, so the set-up is written before
    // the page changes and a refused write cancels the move.
    modSetupPage::ConnectWaysOut(this, Banner, 10,
                                 {{SonicClickPulseBtn, "frmPulseTestSetup"}, {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"},
                                  {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}, {SonicClickResistanceBtn, "frmResistTestSetup"}},
                                 [](const QString& n) { return OtherSetupPage(n); },
                                 [this](const std::function<void()>& go) { Leave(go); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickDeleteSetupBtn, &SonicClickButton::Click, this, [this] { DeleteSetup_Click(); });
    connect(SonicClickWiringDiagramBtn, &SonicClickButton::Click, this,
            [this] { modFileUtils::ShowWiringDiagram(ComboDevType->Text()); });
    connect(UpDownChanSel, &UpDown::Change, this, [this] { ChannelChanged(); });
    modSetupPage::DeclareChannelBoxes(UpDownChanSel, TextChanSel, txtBoxSlope, txtBoxOffset);
    modNumericEntry::Spec power{QStringLiteral("Heating power")};
    // The upper limit is read each time the lambda runs. The controls are built in the
    // constructor, before Form_Activate has worked out mMaxPower, so a copy taken here would be
    // stale.
    power.limits = [this] { return qMakePair(0.1, double(mMaxPower)); };
    modNumericEntry::Declare(txtBoxHtgPower, power);
    connect(txtBoxSlope, &TextBox::Change, this, [this] { modEntryFields::FilterNumericText(txtBoxSlope); });
    connect(txtBoxOffset, &TextBox::Change, this, [this] { modEntryFields::FilterNumericText(txtBoxOffset); });
    // Calibration goes into mCalTable when a box is left, not on each keystroke. The active
    // channels are then worked out again, because under linear compensation they come from that
    // table.
    for (TextBox* t : {txtBoxSlope, txtBoxOffset})
        FormFocus::SetLostFocus(t, [this] {
            if (mLoading) return;
            StoreChannelCalibration();
            RefreshActiveChannels();
        });
    FormFocus::SetLostFocus(txtBoxHtgPower, [this] { HtgPower_LostFocus(); });
    for (TextBox* t : {txtBoxSlope, txtBoxOffset, TextChanSel, SetupFileComment, TextDataFileComment, txtBoxHtgPower})
        FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
    SenseCurrent.On(&OptionButton::Click, [this](int i) { SenseCurrent_Click(i); });
    JcnTComp.On(&OptionButton::Click, [this](int i) { JcnTComp_Click(i); });
    // Form_Activate selects options by code while mSuppressEvents is up; without the test that
    // would run the list switch in the middle of loading.
    optSetupFList.On(&OptionButton::Click, [this](int i) {
        if (!mSuppressEvents) SetSetupListMode(i);
    });
    optDataFList.On(&OptionButton::Click, [this](int i) {
        if (mSuppressEvents) return;
        mDataListMode = i;
        RefillDataFileList(false);
    });
    DataFileTypeBtn.On(&OptionButton::Click, [this](int i) {
        if (!mSuppressEvents && !mLoading) ApplyDataFileType(i);
    });
    ConnectSetupBoxes(this, [this] { return SetupBox(); }, [this] { SetupBox_Change(); },
                      [this] { SetupBox_Click(); }, [this] { SetupBox_Click(); });
    for (int i = 0; i < 2; ++i) {
        ComboBox* d = ComboDataFileName(i);
        // Both data boxes carry this handler, but only the one now shown may change the stored
        // name. RefillDataListShown lowers mSetupControlsEnabled while it fills the list, which
        // keeps the filling from overwriting that name.
        auto store = [this, d] {
            if (mSetupControlsEnabled && d == DataBox()) SetField(G().gSetupData, kSHDataFileName, Variant(d->Text()));
        };
        connect(d, &ComboBox::Change, this, store);
        connect(d, &ComboBox::Click, this, store);
    }
}

// Each name has two combo boxes, one per list mode, and only one is shown. Mode 1 gives box 1 and
// any other value box 0, so go through SetupBox() and DataBox() rather than keep a pointer across
// a mode change.
ComboBox* frmHeatingCharTestSetup::SetupBox() const { return ComboSetupFName(mSetupListMode == 1 ? 1 : 0); }
ComboBox* frmHeatingCharTestSetup::DataBox() const { return ComboDataFileName(mDataListMode == 1 ? 1 : 0); }

// Elements 3 and 6 to 12 are not set here and keep the array's initial value.
Variant frmHeatingCharTestSetup::GetTestInfo() const {
    VBArray info = VBArray::Variants(1, 12);
    VBArray first = VBArray::Variants(1, 4);
    first.set(1, Variant(true));
    first.set(2, Variant(int16_t(0)));
    first.set(3, Variant(int16_t(1)));
    first.set(4, Variant(false));
    info.set(1, Variant(first));
    info.set(2, Variant(int16_t(0)));
    info.set(4, Variant(int16_t(0)));
    info.set(5, Variant(int16_t(1)));
    return Variant(info);
}

// Element n is channel n, for 1 to 8; slot 0 of mActiveChannels is not passed on. The array is
// built afresh on each call, so a caller cannot change the page's own flags through it.
Variant frmHeatingCharTestSetup::ActiveSenseChs() const {
    VBArray a(VarType::Boolean, 1, 8);
    for (int ch = 1; ch <= 8; ++ch) a.set(ch, Variant(mActiveChannels[size_t(ch)]));
    return Variant(a);
}

// Each set-up has its own folder, named after it: with "Heating/" as the test folder and a set-up
// "A1" the result is "Heating/A1/". Continue_Click puts gDataDir in front of the same parts, so
// the two must be changed together.
QString frmHeatingCharTestSetup::DataFolder() const {
    return TestDir(kDirHeating) + FieldText(G().gSetupData, kSFileName) + QStringLiteral("/");
}

// ---------------------------------------------------------------- life cycle

void frmHeatingCharTestSetup::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain,
                             {SonicClickSurgeBtn, SonicClickPwrCycBtn, SonicClickPulseBtn, SonicClickResistanceBtn});
    FillDeviceTypes();
    mHeaderControls = modSetupPage::HeaderControlsOf(*this, *this);
    SenseCaptions();
    // A button is usable only if its page can be found now. The resistance page is named outright,
    // so asking about it does not create it.
    for (auto [b, page] : {std::pair{SonicClickResistanceBtn, "frmResistTestSetup"}, {SonicClickPulseBtn, "frmPulseTestSetup"},
                           {SonicClickSurgeBtn, "frmSurgeBatchTestSetup"}, {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}})
        ToggleEnabled(b, QLatin1String(page) == QLatin1String("frmResistTestSetup") ||
                             modResistPages::Page(QString::fromLatin1(page)) != nullptr);
    // Without a test manager both handles stay empty; the page still opens, and Continue_Click
    // stops at "no server".
    if (G().gTestMgr) {
        mTestSenseCh = G().gTestMgr->TestSenseCh();
        mHeatingTest = G().gTestMgr->TestHeatingChar();
    }
    // A skip left over from an earlier dialog would make the first activation after loading show
    // an unfilled page.
    mSkipActivate = false;
}

void frmHeatingCharTestSetup::Form_Unload(int& Cancel) {
    (void)Cancel;
    mHeatingTest.reset();
    mTestSenseCh.reset();
}

void frmHeatingCharTestSetup::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only a close by the window's own menu or close box asks for confirmation; unloading by the
    // program goes through unasked.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmHeatingCharTestSetup::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    // The way back saves first, like the banner buttons. The other key tests isEnabled() itself,
    // because it calls the handler directly and a greyed button would not stop it.
    if (KeyCode == 113) Leave([] { modPageStack::GoBack(); });
    else if (KeyCode == 114 && SonicClickContinueBtn->isEnabled()) Continue_Click();
}

// There are three cases: the one activation after a dialog is ignored, a return from the run page
// refreshes only the data file list, and any other entry loads the whole set-up again.
void frmHeatingCharTestSetup::Form_Activate() {
    // Continue_Click raises this flag around its dialog. Without it the closing dialog would
    // reload the page while the checks are still under way.
    if (mSkipActivate) {
        mSkipActivate = false;
        return;
    }
    auto& g = G();
    g.gCurrTestType = kTestHeatingChar;
    try {
        mSysInfo = g.gTestMgr ? g.gTestMgr->System()->SysInfo() : Variant();
    } catch (...) {
        mSysInfo = Variant();
    }
    // Must come before the set-up is loaded, since loading formats the power with these limits.
    SetHeatingPowerLimits();
    Form* prev = modPageStack::GetPreviousPage();
    // The run may have added a data file, so the list is filled again. The rest of the page is
    // left as it stood when Continue was pressed.
    if (prev && prev->objectName() == QLatin1String("frmHeatingCharTestRun")) {
        RefillDataListShown();
        return;
    }
    mSuppressEvents = true;
    SenseCaptions();
    mSetupListMode = 1;
    optSetupFList(1)->SetValue(true);
    modPageLayout::ShowOnlyArrayMember(1, ComboSetupFName);
    mDataListMode = 1;
    optDataFList(1)->SetValue(true);
    LoadSetupIntoPage(true, true);
    // With no set-up name there is nothing to edit or run, so the controls stay greyed until a
    // name is chosen.
    const bool named = !FieldText(g.gSetupData, kSFileName).trimmed().isEmpty();
    EnableSetupControls(named);
    for (SonicClickButton* b : {SonicClickContinueBtn, SonicClickDeleteSetupBtn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, named);
    mSuppressEvents = false;
    SetupBox()->setFocus();
}

// With fetch the set-up comes from the server, and reread also reads its file again;
// OpenSelectedSetup passes false for both because it has already filled gSetupData. mLoading stays
// up throughout so that handlers store nothing from half-filled controls, and it is lowered even
// when a step throws.
void frmHeatingCharTestSetup::LoadSetupIntoPage(bool fetch, bool reread) {
    mLoading = true;
    auto& g = G();
    try {
        if (fetch) {
            Variant s = modSetupPage::FetchSetup(kTestHeatingChar);
            if (reread && !FieldText(s, kSFileName).trimmed().isEmpty()) modSetupPage::ReadSetup(kTestHeatingChar, s);
            g.gSetupData = s;
        }
        mOpParams = modSetupPage::ReadOpParams();
        const int sense = modSetupPage::SenseIndexOf(g.gSetupData);
        mSenseIndex = sense;
        const modSetupControls::HeaderValues values = modSetupPage::HeaderValuesOf(g.gSetupData, sense);
        // Loading the header selects a sense current option, and its Click would otherwise
        // question the operator. The flag is lowered by hand afterwards because an option already
        // selected may raise no Click, and a flag left up would swallow the operator's next
        // choice.
        mSkipSenseCheck = true;
        modSetupControls::LoadSetupHeaderControls(mHeaderControls, values);
        mSkipSenseCheck = false;
        modSenseCurrent::LayoutSenseCurrentOptions(this);
        mCalTable = Field(g.gSetupData, kSCalibArray);
        // The rest of the page expects a two-dimensional table: channel first, then 1 for slope
        // and 2 for offset. Anything else is replaced by a table of zeros.
        if (!mCalTable.isArray() || mCalTable.array().dims() != 2) mCalTable = modSetupPage::ZeroCalTable();
        modSetupPage::FillSetupList(mSetupListMode, ComboSetupFName, FieldText(g.gSetupData, kSFileName));
        // Moving the up-down calls ChannelChanged. As mLoading is up, that does not write the old
        // boxes into the table just loaded.
        UpDownChanSel->SetValue(1);
        mShownChannel = Variant(1);
        ShowChannel(1);
        // Needs the new set-up's name in gSetupData, and must come before RefreshActiveChannels,
        // which reads the channel flags it fetches.
        mTabularAvailable = LoadTabularCalibration();
        JcnTComp(1)->setEnabled(mTabularAvailable);
        float power = 0;
        try {
            power = VB::CSng(Field(g.gSetupData, kSHDesiredPower));
        } catch (...) {
        }
        txtBoxHtgPower->SetText(FormatHeatingPower(power));
        RefreshActiveChannels();
        const QString active = FieldText(g.gSetupData, kSHActiveSenseCh);
        // Channels are compared as numbers, so "3" and "3.0" match. If the stored channel is no
        // longer among the active ones, the choice made by RefreshActiveChannels stands.
        for (int i = 0; i < ComboActiveChSel->ListCount(); ++i)
            if (Num(ComboActiveChSel->List(i)) == Num(active)) {
                ComboActiveChSel->SetListIndex(i);
                break;
            }
        // The stored data file name and comment are not restored: each load begins with option 1
        // and a name taken from the set-up.
        ResetDataFileSection();
    } catch (...) {
    }
    mLoading = false;
}

// Gathers all but two things directly from the controls. The set-up name is kept up to date by
// OpenSelectedSetup and ClearSetup, and the calibration comes from mCalTable, so slope and offset
// must have been stored there first, by leaving their boxes or changing the channel.
void frmHeatingCharTestSetup::CollectSetupFromPage() {
    Variant& s = G().gSetupData;
    SetField(s, kSFileComment, Variant(SetupFileComment->Text()));
    const int dev = DeviceTypeShown();
    SetField(s, kSDevType, Variant(int16_t(dev)));
    SetField(s, kSCalibArray, mCalTable);
    SetField(s, kSJTCompType, Variant(int32_t(JcnTComp(0)->Value() ? kJTCompLinear : kJTCompTabular)));
    // If no option is selected, the stored sense current and mSenseIndex both keep their values.
    for (int i = 0; i < 3; ++i)
        if (SenseCurrent(i)->Value()) {
            SetField(s, kSSenseI, Variant(int16_t(i)));
            mSenseIndex = i;
            break;
        }
    SetField(s, kSHActiveSenseCh, Variant(Num(ComboActiveChSel->Text())));
    SetField(s, kSHDesiredPower, Variant(float(Num(txtBoxHtgPower->Text()))));
    // Continue_Click builds its file path from this field, not from the box, so the name must be
    // made complete here.
    SetField(s, kSHDataFileName, Variant(modDataNames::MakeDataFileName(kTestHeatingChar, DataBox()->Text())));
    SetField(s, kSHDataFileComment, Variant(TextDataFileComment->Text()));
    // True unless option 0 is selected, the same meaning ApplyDataFileType gives the field.
    SetField(s, kSHDataFileAvail, Variant(!DataFileTypeBtn(0)->Value()));
}

// Writes under the name now in gSetupData, so call it before that name is changed. The result is
// false when the write was refused; Leave and Continue_Click then stay on the page.
bool frmHeatingCharTestSetup::SaveSetup() {
    CollectSetupFromPage();
    return modSetupPage::WriteSetup(kTestHeatingChar, G().gSetupData, mOpParams);
}

void frmHeatingCharTestSetup::Leave(const std::function<void()>& go) {
    // A setup the server refused stays on the page, where it can be mended.
    if (SaveSetup()) go();
}

// Empties the page and then writes the result. The name is blanked before ResetDataFileSection on
// purpose: ApplyDataFileType then finds no name and leaves the data file controls greyed. The
// former mLoading is restored rather than cleared, so a call made during a load does not end that
// load's protection.
void frmHeatingCharTestSetup::ClearSetup() {
    const bool was = mLoading;
    mLoading = true;
    ClearSetupFileEntries();
    // A cleared table holds no calibration at all.
    if (mCalTable.isArray() && mCalTable.array().dims() == 2) {
        VBArray& t = mCalTable.array();
        for (int ch = t.LBound(1); ch <= t.UBound(1); ++ch) {
            t.set(ch, 1, Variant());
            t.set(ch, 2, Variant());
        }
    }
    UpDownChanSel->SetValue(UpDownChanSel->Min());
    mShownChannel = Variant(1);
    txtBoxSlope->SetText(QStringLiteral("0"));
    txtBoxOffset->SetText(QStringLiteral("0"));
    JcnTComp(0)->SetValue(true);
    // The skip is raised only if option 0 is not yet selected, for only then is a Click expected.
    // It is lowered at once in case the handler did not use it up.
    mSkipSenseCheck = !SenseCurrent(0)->Value();
    SenseCurrent(0)->SetValue(true);
    mSkipSenseCheck = false;
    txtBoxHtgPower->SetText(QString());
    SetField(G().gSetupData, kSFileName, Variant(QString()));
    ResetDataFileSection();
    // The same -1 is put in this slot when OpenSelectedSetup cannot read a set-up, so a cleared
    // and an unread one carry the same mark.
    if (mOpParams.isArray()) mOpParams.array().set(kOpPGain, Variant(int16_t(-1)));
    mLoading = was;
    SaveSetup();
}

void frmHeatingCharTestSetup::OpenSelectedSetup() {
    modPageLayout::SetStatusText(QString(), this);
    auto& g = G();
    const QString name = SetupBox()->Text();
    // The old set-up must be written while gSetupData still has its name. Going from "A" to "B"
    // writes A, changes the name to B and then reads B; written after the change, A's values would
    // land in B. Choosing "A" again writes nothing and only reads it.
    if (name != FieldText(g.gSetupData, kSFileName)) SaveSetup();
    SetField(g.gSetupData, kSFileName, Variant(name));
    if (name.trimmed().isEmpty()) {
        EnableSetupControls(false);
        return;
    }
    EnableSetupControls(true);
    // gSetupData is replaced only after a successful read. For a name that cannot be read, such as
    // a new one, the page keeps the settings it shows and they go on under the new name.
    Variant s = g.gSetupData;
    if (modSetupPage::ReadSetup(kTestHeatingChar, s)) {
        g.gSetupData = s;
        const int before = mSenseIndex;
        LoadSetupIntoPage(false, false);
        // Needed again here: the EnableSetupControls call above still used the previous set-up's
        // mTabularAvailable, and loading has since renewed it.
        EnableTjCompOptions(true);
        // A setup whose sense current differs from the one shown is checked as
        // an operator's choice; a cancel keeps the loaded option.
        if (mSenseIndex != before) modSenseCurrent::CheckSenseCurrentMatch(true, mSenseIndex);
    } else {
        if (mOpParams.isArray()) mOpParams.array().set(kOpPGain, Variant(int16_t(-1)));
        // The default data file name still belongs to the previous set-up, so it is derived again
        // from the new name.
        ResetDataFileSection();
    }
}

// These callbacks let the shared set-up box code work on this page. They capture the page itself,
// so the returned object must not outlive it.
modSetupPage::SetupBoxActions frmHeatingCharTestSetup::SetupActions() {
    modSetupPage::SetupBoxActions a{[this] { return mSetupControlsEnabled; }, [this](bool on) { EnableSetupControls(on); },
                                    [this] { ClearSetup(); }, [this] { OpenSelectedSetup(); }};
    a.blanksAreNone = true;
    a.save = [this] { SaveSetup(); };
    return a;
}

void frmHeatingCharTestSetup::SetupBox_Change() {
    modSetupPage::SetupBoxChanged(SetupBox(), SetupActions());
}

void frmHeatingCharTestSetup::SetupBox_Click() {
    modSetupPage::OpenTypedSetup(SetupBox(), [this] { OpenSelectedSetup(); });
}

void frmHeatingCharTestSetup::SetSetupListMode(int index) {
    // Set first, because the actions called from SetupListShown use SetupBox(), which picks the
    // box by this mode.
    mSetupListMode = index;
    modSetupPage::SetupListShown(index, ComboSetupFName, SetupActions(),
                                 [this] { ToggleEnabled(SonicClickDeleteSetupBtn, false); });
}

// Sorts the controls into three groups: those it never touches, those that follow enable alone,
// and all others, which also need an analyzer mode above -1. In mode -1 with enable true, the
// channel up-down works but the slope box and the test conditions stay greyed. A new control falls
// into the third group unless its name is added to a list.
void frmHeatingCharTestSetup::EnableSetupControls(bool enable) {
    // The set-up name box and the frames around it must stay usable, or no set-up could be chosen
    // from a greyed page; Qt disables the children of a disabled parent. JcnTComp and optDataFList
    // are left to their own methods.
    static const QStringList never = {
        QStringLiteral("ComboSetupFName"),    QStringLiteral("FrameMain"),          QStringLiteral("LabelBanner"),
        QStringLiteral("FrameSetupFileOpts"), QStringLiteral("LabelSetupFileName"), QStringLiteral("frmSetupFListOpt"),
        QStringLiteral("optSetupFList"),      QStringLiteral("JcnTComp"),           QStringLiteral("optDataFList"),
        QStringLiteral("ShapeBannerBar")};
    static const QStringList operatorControls = {
        QStringLiteral("FrameTJSensingOpts"), QStringLiteral("FrameDataStoreOpts"),  QStringLiteral("FrameDataFileType"),
        QStringLiteral("LabelDataFileType"),  QStringLiteral("DataFileTypeBtn"),     QStringLiteral("FrameDevCalib"),
        QStringLiteral("LabelDevCalib"),      QStringLiteral("LabelChanSel"),        QStringLiteral("UpDownChanSel"),
        QStringLiteral("TextChanSel"),        QStringLiteral("ComboDataFileName"),   QStringLiteral("TextDataFileComment"),
        QStringLiteral("LabelDataFileName"),  QStringLiteral("LabelDataFileComment")};
    const bool modeOK = SysParamInt(kSP_AnalyzerMode) > -1;
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        // Buttons are passed over here; the three that depend on a set-up go through ToggleEnabled
        // below, and the banner ones stay as Form_Load left them.
        if (!w || qobject_cast<SonicClickButton*>(w)) continue;
        if (w == Banner.ShapeBannerBar || w->parentWidget() == Banner.ShapeBannerBar) continue;
        if (w->inherits("StatusBar")) continue;
        const QString name = FormControls::ControlName(w);
        if (never.contains(name)) continue;
        w->setEnabled(enable && (operatorControls.contains(name) || modeOK));
    }
    EnableTjCompOptions(enable);
    for (SonicClickButton* b : {SonicClickDeleteSetupBtn, SonicClickContinueBtn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, enable);
    mSetupControlsEnabled = enable;
    // Must come last: the loop has just enabled the data file controls, and they have to be greyed
    // again when option 0 is selected.
    if (enable) EnableDataFileSelection(!DataFileTypeBtn(0)->Value());
}

void frmHeatingCharTestSetup::EnableTjCompOptions(bool enable) {
    JcnTComp(0)->setEnabled(enable);
    JcnTComp(1)->setEnabled(enable && mTabularAvailable);
}

// ---------------------------------------------------------------- Tj sensing

bool frmHeatingCharTestSetup::LoadTabularCalibration() {
    // Dropped before anything can fail, so the channel flags of the previous set-up never survive
    // a failed load.
    mTabActiveChs = Variant();
    if (FieldText(G().gSetupData, kSFileName).trimmed().isEmpty() || !G().gTestMgr) return false;
    QString err;
    {
        WaitCursor wait;
        try {
            Variant ret;
            // The channel flags come back through the argument and the result is an error text,
            // blank on success. An exception is turned into such a text, so both kinds of failure
            // end in the same test below.
            err = G().gTestMgr->System()->LoadCalTabData(ret);
            mTabActiveChs = ret;
        } catch (...) {
            err = QStringLiteral("no table");
        }
    }
    if (!err.trimmed().isEmpty()) {
        mTabActiveChs = Variant();
        return false;
    }
    return true;
}

void frmHeatingCharTestSetup::JcnTComp_Click(int index) {
    if (mLoading) return;
    // Stored at once because RefreshActiveChannels reads the compensation type from gSetupData,
    // not from the option buttons.
    SetField(G().gSetupData, kSJTCompType, Variant(int32_t(index)));
    RefreshActiveChannels();
}

// Works out which channels may be used: those calibrated in mCalTable under linear compensation,
// or else those flagged by the loaded table. Without such a table no channel is active and
// Continue_Click stops for want of one. Call it after any change to the calibration or the
// compensation type.
void frmHeatingCharTestSetup::RefreshActiveChannels() {
    int jt = 0;
    try {
        jt = VB::CInt(Field(G().gSetupData, kSJTCompType));
    } catch (...) {
    }
    mActiveChannels.fill(false);
    if (jt == kJTCompLinear) {
        modNumFormat::GetCalibratedChannels(mCalTable, mActiveChannels);
    } else if (mTabActiveChs.isArray()) {
        const VBArray& a = mTabActiveChs.array();
        // The table's bounds are cut to channels 1 to 8: bounds of 0 to 15 give 1 to 8, and bounds
        // of 1 to 4 leave channels 5 to 8 inactive.
        for (int i = std::max(1, a.LBound()); i <= std::min(8, a.UBound()); ++i) {
            try {
                mActiveChannels[size_t(i)] = VB::CBool(a.get(i));
            } catch (...) {
            }
        }
    }
    // Read before the combo is filled anew, so that the operator's channel can be selected again;
    // -1 means none was selected.
    const int selected = ComboActiveChSel->ListIndex() >= 0 ? int(Num(ComboActiveChSel->Text())) : -1;
    modSetupControls::FillActiveChannelCombo(ComboActiveChSel, mActiveChannels, selected);
}

// Acts only on the operator's own choice in a named set-up. mSenseIndex changes only once the
// choice is accepted, so it holds the option to go back to.
void frmHeatingCharTestSetup::SenseCurrent_Click(int index) {
    if (FieldText(G().gSetupData, kSFileName).trimmed().isEmpty() || mSuppressEvents) return;
    // The flag covers one Click and is used up here, before the mLoading test, so a Click raised
    // during loading does not leave it up.
    if (mSkipSenseCheck) {
        mSkipSenseCheck = false;
        return;
    }
    if (mLoading) return;
    try {
        // An answer of 2 is a cancel. The earlier option is then selected again with the skip
        // raised, or putting it back would ask the same question a second time.
        if (modSenseCurrent::CheckSenseCurrentMatch(true, index) == 2) {
            mSkipSenseCheck = true;
            SenseCurrent(mSenseIndex)->SetValue(true);
            mSkipSenseCheck = false;
        } else {
            mSenseIndex = index;
        }
    } catch (...) {
    }
}

void frmHeatingCharTestSetup::ShowChannel(int ch) {
    txtBoxSlope->SetText(modSetupPage::CalText(mCalTable, ch, 1));
    txtBoxOffset->SetText(modSetupPage::CalText(mCalTable, ch, 2));
}

// When this runs the up-down already has the new channel, while the boxes still hold the old one's
// values. Going from 2 to 3, mShownChannel is 2, so the boxes are stored in row 2 before row 3 is
// shown; storing by the up-down's value would write channel 2's numbers into channel 3.
void frmHeatingCharTestSetup::ChannelChanged() {
    const int v = UpDownChanSel->Value();
    if (mShownChannel.isEmpty() || mLoading) mShownChannel = Variant(1);
    if (!mLoading) {
        const int shown = int(Num(VB::CStr(mShownChannel)));
        if (shown >= 1 && shown <= 8 && shown != v && mCalTable.isArray()) {
            mCalTable.array().set(shown, 1, Variant(txtBoxSlope->Text()));
            mCalTable.array().set(shown, 2, Variant(txtBoxOffset->Text()));
            mShownChannel = Variant(v);
        }
    }
    ShowChannel(v);
    // The values just stored may have made the channel left behind calibrated or uncalibrated,
    // which changes the list of active channels.
    RefreshActiveChannels();
}

void frmHeatingCharTestSetup::StoreChannelCalibration() {
    // The channel is the up-down's: the channel box shows no other.
    const int ch = UpDownChanSel->Value();
    // Keeps a channel outside 1 to 8, or a missing table, from causing a write outside the table.
    if (ch < 1 || ch > 8 || !mCalTable.isArray()) return;
    VBArray& t = mCalTable.array();
    // A box that is not a number was refused as it was left; an empty one
    // stores 0.
    auto value = [](const QString& text) {
        double n = 0.0;
        modNumericEntry::WhollyNumber(text, &n);
        return Variant(float(n));
    };
    t.set(ch, 1, txtBoxSlope->Text().trimmed().isEmpty() ? Variant(0.0) : value(txtBoxSlope->Text()));
    t.set(ch, 2, txtBoxOffset->Text().trimmed().isEmpty() ? Variant(0.0) : value(txtBoxOffset->Text()));
}

// ---------------------------------------------------------------- power

void frmHeatingCharTestSetup::SetHeatingPowerLimits() {
    // Depends on mSysInfo, which Form_Activate fetches just before; that may be empty when there
    // is no server or the call failed.
    mMaxPower = modHeatingPages::HeatingPowerMax(mSysInfo);
    mMinPower = modHeatingPages::kHeatingPowerMin;
    lblHtgPowerUnits->setText(modHeatingPages::HeatingPowerCaption(mMaxPower));
}

QString frmHeatingCharTestSetup::FormatHeatingPower(float value) const {
    return modHeatingPages::FormatHeatingPower(value, mMinPower, mMaxPower);
}

// Cleans the text before reading it as a number, then shows it in the same form a loaded power
// gets. The flag is up while the box is rewritten, so handlers that test it do not take this for
// an entry.
void frmHeatingCharTestSetup::HtgPower_LostFocus() {
    if (mSuppressEvents || mLoading) return;
    modEntryFields::FilterNumericText(txtBoxHtgPower);
    mSuppressEvents = true;
    txtBoxHtgPower->SetText(FormatHeatingPower(float(Num(txtBoxHtgPower->Text()))));
    mSuppressEvents = false;
}

// ---------------------------------------------------------------- data storage

void frmHeatingCharTestSetup::ResetDataFileSection() {
    auto& s = G().gSetupData;
    SetField(s, kSHDataFileAvail, Variant(true));
    SetField(s, kSHDataFileName, Variant(QString()));
    const bool was = mSuppressEvents;
    // The option's Click is silenced and ApplyDataFileType called directly, because an option that
    // is already selected may raise no Click. The former value is put back since Form_Activate
    // calls this with the flag already up. For a set-up "B" the name goes from blank to "B" in
    // RefillDataFileList.
    mSuppressEvents = true;
    DataFileTypeBtn(1)->SetValue(true);
    mSuppressEvents = was;
    ApplyDataFileType(1);
    TextDataFileComment->SetText(QString());
}

// Option 1 fills the list and opens the controls, but only for a named set-up, as the data folder
// is made from that name. Any other option empties the box, and the box's own handler clears the
// stored name with it while the set-up controls are enabled.
void frmHeatingCharTestSetup::ApplyDataFileType(int index) {
    auto& s = G().gSetupData;
    SetField(s, kSHDataFileAvail, Variant(index == 1));
    bool enable = false;
    if (index == 1) {
        if (!FieldText(s, kSFileName).trimmed().isEmpty()) {
            RefillDataFileList(true);
            enable = true;
        }
    } else {
        DataBox()->SetText(QString());
    }
    EnableDataFileSelection(enable);
}

void frmHeatingCharTestSetup::EnableDataFileSelection(bool enable) {
    // Only the box now shown is included, so call this again after a change of list mode if the
    // other box must match. The file type buttons are left out so that the operator can switch
    // back.
    for (QWidget* w : std::initializer_list<QWidget*>{DataBox(), TextDataFileComment, LabelDataFileName, LabelDataFileComment,
                                                      frmDataFListOpt, optDataFList(0), optDataFList(1)})
        w->setEnabled(enable);
}

void frmHeatingCharTestSetup::RefillDataFileList(bool defaultName) {
    auto& s = G().gSetupData;
    // The set-up's name is only a default: a name already stored is never replaced. A change of
    // list mode passes false and so proposes nothing.
    if (defaultName && FieldText(s, kSHDataFileName).trimmed().isEmpty() && !SetupBox()->Text().isEmpty())
        SetField(s, kSHDataFileName, Variant(SetupBox()->Text()));
    modPageLayout::ShowOnlyArrayMember(mDataListMode, ComboDataFileName);
    RefillDataListShown();
}

void frmHeatingCharTestSetup::RefillDataListShown() {
    auto& s = G().gSetupData;
    const QString current = FieldText(s, kSHDataFileName);
    const bool was = mSetupControlsEnabled;
    // Filling the list is no operator's choice of a name.
    mSetupControlsEnabled = false;
    modFileLists::FillFileList(mDataListMode, ComboDataFileName, DataFolder(), current, kHtgSuffix, 10);
    // A data file that has not been written yet is not in the folder and would leave the box
    // blank. Its bare name is therefore put at the top of the list and shown.
    if (mDataListMode == 1 && DataBox()->Text().trimmed().isEmpty()) {
        const QString bare = modFileNameRules::ApplySuffix(current, kHtgSuffix, true);
        DataBox()->AddItem(bare, 0);
        DataBox()->SetText(bare);
    }
    mSetupControlsEnabled = was;
}

// ---------------------------------------------------------------- Continue

bool frmHeatingCharTestSetup::Stop(const QString& where) {
    // Keeps the place where Continue_Click gave up. The constant false is there for callers that
    // want to return it directly.
    mContinueStop = where;
    return false;
}

// Checks the set-up in a fixed order and leaves at the first failure. mContinueStop reads
// "running" during the checks, then names the stopping place, or is empty once the next page is
// opened.
void frmHeatingCharTestSetup::Continue_Click() {
    auto& g = G();
    mContinueStop = QStringLiteral("running");
    if (FieldText(g.gSetupData, kSFileName).trimmed().isEmpty()) {
        modPageLayout::SetStatusText(QStringLiteral("Error: No Setup File"), this);
        Stop(QStringLiteral("setup name"));
        return;
    }
    if (modSenseCurrent::CheckSenseCurrentMatch(true, mSenseIndex) == 2) {
        Stop(QStringLiteral("sense current"));
        return;
    }
    bool complete = DataFileTypeBtn(1)->Value();
    if (!modSetupControls::CheckDataFileGiven(complete, DataBox()->Text())) {
        Stop(QStringLiteral("data file name"));
        return;
    }
    if (complete) {
        QString name = DataBox()->Text();
        if (!modSetupPage::RepairFileName(this, name) || !modFileNameRules::CheckReservedSuffix(name)) {
            Stop(QStringLiteral("data file name"));
            return;
        }
        // The repaired name goes back into the box before the save, because CollectSetupFromPage
        // takes the name from there.
        DataBox()->SetText(name.trimmed());
    }
    // Saved before the remaining checks, so entries are kept even if one of those fails. It also
    // brings gSetupData up to date for the file path built below.
    if (!SaveSetup()) {
        Stop(QStringLiteral("setup refused"));
        return;
    }
    if (!modSetupControls::CheckDeviceType(ComboDevType->Text())) {
        Stop(QStringLiteral("device type"));
        return;
    }
    if (!modSetupControls::CheckSlopeOffset(mCalTable)) {
        Stop(QStringLiteral("calibration"));
        return;
    }
    if (ComboActiveChSel->Text().trimmed().isEmpty()) {
        Desktop::MsgBox(QStringLiteral("Error: No Active channel"), Desktop::vbExclamation);
        Stop(QStringLiteral("active channel"));
        return;
    }
    // Catches an empty box as well as a zero, since Num gives 0 for both.
    if (Num(txtBoxHtgPower->Text()) == 0) {
        Desktop::MsgBox(QStringLiteral("Error: No power specified"), Desktop::vbExclamation);
        Stop(QStringLiteral("power"));
        return;
    }
    modSenseCurrent::CheckHiSenseSource(this, false);
    if (g.gHiSenseInUse) {
        // The range is taken from the text of the set-up comment, so editing that comment can
        // change the range asked for here.
        const int16_t range = modSenseCurrent::HiSenseRangeIndex(SetupFileComment->Text());
        if (!frmSystemMainPage::Instance().okSetHiSense(range, false)) {
            Stop(QStringLiteral("high sense"));
            return;
        }
    }
    const QString path = g.gDataDir + TestDir(kDirHeating) + FieldText(g.gSetupData, kSFileName) + QStringLiteral("/") +
                         FieldText(g.gSetupData, kSHDataFileName);
    // A new test is the default. The dialog that can choose otherwise appears only if option 1 is
    // stored and the file already exists.
    int mode = kHC_Create;
    bool avail = false;
    try {
        avail = VB::CBool(Field(g.gSetupData, kSHDataFileAvail));
    } catch (...) {
    }
    if (avail && modFileUtils::FileExists(path)) {
        mSkipActivate = true;
        frmHeatingCharTestDataExists& dlg = frmHeatingCharTestDataExists::Instance();
        dlg.ShowFor(this);
        // Lowered by hand in case the dialog closed without activating this page; otherwise the
        // next real entry would be skipped and show old values.
        mSkipActivate = false;
        if (!dlg.OK()) {
            Stop(QStringLiteral("data exists"));
            return;
        }
        mode = dlg.SelReviewMode();
    }
    if (!mHeatingTest) {
        Stop(QStringLiteral("no server"));
        return;
    }
    // A new test: the engine prepares the heating set-up first; a set-up it
    // refuses (a register load the analyzer did not take) stops here with
    // its text, and nothing stored is forgotten.
    if (mode != kHC_Review) {
        VBArray in = VBArray::Variants(1, 4);
        in.set(1, Variant(int16_t(kHtCharSetup)));
        in.set(2, Variant(false));
        in.set(3, Variant(QString()));
        in.set(4, Variant(QStringLiteral(",,")));
        QString err;
        // An exception becomes an error text like the one a refused set-up returns, so both reach
        // the operator through the same message.
        try {
            mHeatingTest->SetUp(Variant(in), err);
        } catch (const std::exception& e) {
            err = QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what());
        }
        if (!err.trimmed().isEmpty()) {
            Desktop::MsgBox(err, Desktop::vbExclamation);
            Stop(QStringLiteral("set-up"));
            return;
        }
    }
    // Every check has passed: only now are the stored analysis parameters
    // forgotten.
    try {
        mHeatingTest->EraseMETSparams();
        // The mode is given to the engine before the page changes, so it is already in place when
        // the next page opens.
        mHeatingTest->let_ReviewMode(HeatingReviewTypes(mode));
    } catch (...) {
    }
    if (mode == kHC_Review) {
        mContinueStop.clear();
        // The run page is a lasting object and starts only on a fresh entry, so its flags must be
        // set before it is activated. A new test goes through the recalibration page instead.
        frmHeatingCharTestRun::Instance().ResetFirstTime();
        modPageStack::GoToPage(this, &frmHeatingCharTestRun::Instance());
        return;
    }
    mContinueStop.clear();
    modPageStack::GoToPage(this, &frmHeatingCharTestRecal::Instance());
}

void frmHeatingCharTestSetup::DeleteSetup_Click() {
    // The box is passed as a lambda, so the helper gets the one shown when it asks. ClearSetup
    // blanks the name and saves by itself; the last action fills the list again with no name
    // selected.
    modSetupPage::DeleteShownSetup(
        kTestHeatingChar, [this] { return SetupBox(); }, &mDeleting, [this] { SaveSetup(); }, [this] { ClearSetup(); },
        [this] { modSetupPage::FillSetupList(mSetupListMode, ComboSetupFName, QString()); });
}
