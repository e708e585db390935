#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestSurge.h"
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
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/pulse/frmSurgeBatchTestRun.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using modSetupPage::Field;
using modSetupPage::FieldText;
using modSetupPage::SetField;

namespace {
frmSurgeBatchTestSetup* gInstance = nullptr;
constexpr int kDurMin = 5, kDurMax = 20, kSurgesMin = 1, kSurgesMax = 100;

double FieldNumber(int index, bool& empty) {
    const Variant v = Field(G().gSetupData, index);
    empty = v.isEmpty() || v.isNull();
    if (empty) return 0;
    try {
        return VB::CDbl(v);
    } catch (...) {
        empty = true;
        return 0;
    }
}
}  // namespace

frmSurgeBatchTestSetup& frmSurgeBatchTestSetup::Instance() {
    if (!gInstance) gInstance = new frmSurgeBatchTestSetup();
    return *gInstance;
}
bool frmSurgeBatchTestSetup::Exists() { return gInstance != nullptr; }

frmSurgeBatchTestSetup::frmSurgeBatchTestSetup(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSurgeBatchTestSetup"));
    BuildControls();
}

frmSurgeBatchTestSetup::~frmSurgeBatchTestSetup() {
    if (gInstance == this) gInstance = nullptr;
}

void frmSurgeBatchTestSetup::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Surge Batch Test - Setup"));
    Banner.SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    Banner.SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));
    SonicClickPwrCycBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPwrCycBtn"), QStringLiteral("Power Cycle"), 1300);
    SonicClickPulseBtn = AddBannerButton(Banner, QStringLiteral("SonicClickPulseBtn"), QStringLiteral("Pulse"), 1000,
                                         QStringLiteral("Show Power Pulse Test Setup Screen"));
    SonicClickHeatingBtn = AddBannerButton(Banner, QStringLiteral("SonicClickHeatingBtn"), QStringLiteral("Heating"), 1100,
                                           QStringLiteral("Show Heating Characterization Setup Screen"));
    SonicClickResistanceBtn = AddBannerButton(Banner, QStringLiteral("SonicClickResistanceBtn"),
                                              QStringLiteral("Resistance"), 1300,
                                              QStringLiteral("Show Thermal Resistance Setup Screen"));

    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);

    BuildSetupFileOptions(FrameMain, {.deleteButton = false});

    Frame1 = AddFrame(FrameMain, QStringLiteral("Frame1"), QStringLiteral("Test Conditions"), 120, 2400, 11400, 3600);
    auto label = [&](const char* name, const char* caption, int top, int left = 240, int width = 3000) {
        return AddLabel(Frame1, QString::fromLatin1(name), QString::fromLatin1(caption), left, top + 40, width, 300);
    };
    LabelSPDuration = label("LabelSPDuration", "Surge-Pulse Duration:", 400);
    TextSPDuration = new TextBox(QStringLiteral("TextSPDuration"), Frame1);
    Twips::Move(TextSPDuration, 3400, 400, 1000, 330);
    UpDownSPDuration = new UpDown(QStringLiteral("UpDownSPDuration"), Frame1);
    Twips::Move(UpDownSPDuration, 4400, 400, 260, 330);
    UpDownSPDuration->SetMin(kDurMin);
    UpDownSPDuration->SetMax(kDurMax);
    UpDownSPDuration->SetIncrement(1);
    UpDownSPDuration->SetBuddy(TextSPDuration);
    UpDownSPDuration->SetValue(8);
    LabelUnitsSPDuration = label("LabelUnitsSPDuration", "mS (5mS to 20mS)", 400, 4800, 3000);
    LabelSPMagnitude = label("LabelSPMagnitude", "Surge-Pulse Magnitude:", 1000);
    MaskEdBoxSPMagnitude = new MaskEdBox(QStringLiteral("MaskEdBoxSPMagnitude"), Frame1);
    Twips::Move(MaskEdBoxSPMagnitude, 3400, 1000, 1260, 330);
    LabelUnitsSPMagnitude = label("LabelUnitsSPMagnitude", "Amps", 1000, 4800, 3400);
    LabelSurgeRepeats = label("LabelSurgeRepeats", "Number of Surges:", 1600);
    TextSurgeRepeats = new TextBox(QStringLiteral("TextSurgeRepeats"), Frame1);
    Twips::Move(TextSurgeRepeats, 3400, 1600, 1000, 330);
    UpDownSurgeRepeats = new UpDown(QStringLiteral("UpDownSurgeRepeats"), Frame1);
    Twips::Move(UpDownSurgeRepeats, 4400, 1600, 260, 330);
    UpDownSurgeRepeats->SetMin(kSurgesMin);
    UpDownSurgeRepeats->SetMax(kSurgesMax);
    UpDownSurgeRepeats->SetIncrement(1);
    UpDownSurgeRepeats->SetBuddy(TextSurgeRepeats);
    UpDownSurgeRepeats->SetValue(1);
    LabelSurgeInterval = label("LabelSurgeInterval", "Interval Between Surges:", 2200);
    MaskEdBoxSurgeInterval = new MaskEdBox(QStringLiteral("MaskEdBoxSurgeInterval"), Frame1);
    Twips::Move(MaskEdBoxSurgeInterval, 3400, 2200, 1260, 330);
    LabelSurgeIntervalUnits = label("LabelSurgeIntervalUnits", "Seconds (0 to 1000S)", 2200, 4800, 3400);
    LabelSurgeCurrent = label("LabelSurgeCurrent", "Steady Current Between Surges:", 2800);
    MaskEdBoxSurgeCurrent = new MaskEdBox(QStringLiteral("MaskEdBoxSurgeCurrent"), Frame1);
    Twips::Move(MaskEdBoxSurgeCurrent, 3400, 2800, 1260, 330);
    LabelSurgeCurrentUnits = label("LabelSurgeCurrentUnits", "Amps", 2800, 4800, 3400);

    LabelSetupMsg = AddLabel(FrameMain, QStringLiteral("LabelSetupMsg"), QString(), 120, 6200, 11400, 1400);
    LabelSetupMsg->setWordWrap(true);
    LabelSetupMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette mp = LabelSetupMsg->palette();
    mp.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    LabelSetupMsg->setPalette(mp);
    SonicClickDeleteSetupBtn = AddButton(FrameMain, QStringLiteral("SonicClickDeleteSetupBtn"), QStringLiteral("Delete Setup"),
                                         7300, 9500, 2000, 600);
    SonicClickContinueBtn = AddButton(FrameMain, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 9520,
                                      9500, 2000, 600);

    modSetupPage::ConnectWaysOut(this, Banner, modPulsePages::kHelpTopic,
                                 {{SonicClickPulseBtn, "frmPulseTestSetup"}, {SonicClickHeatingBtn, "frmHeatingCharTestSetup"},
                                  {SonicClickResistanceBtn, "frmResistTestSetup"}, {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}},
                                 [](const QString& n) { return modPulsePages::OtherPage(n); },
                                 [this](const std::function<void()>& go) { Leave(go); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickDeleteSetupBtn, &SonicClickButton::Click, this, [this] { DeleteSetup_Click(); });
    connect(SonicClickWiringDiagramBtn, &SonicClickButton::Click, this,
            [this] { modFileUtils::ShowWiringDiagram(ComboDevType->Text()); });

    modNumericEntry::Declare(TextSPDuration, {QStringLiteral("Surge-pulse duration"), UpDownSPDuration});
    modNumericEntry::Declare(MaskEdBoxSPMagnitude, {QStringLiteral("Surge-pulse magnitude")});
    modNumericEntry::Declare(TextSurgeRepeats, {QStringLiteral("Number of surges"), UpDownSurgeRepeats});
    modNumericEntry::Declare(MaskEdBoxSurgeInterval, {QStringLiteral("Interval between surges")});
    modNumericEntry::Declare(MaskEdBoxSurgeCurrent, {QStringLiteral("Steady current between surges")});
    for (MaskEdBox* m : {MaskEdBoxSPMagnitude, MaskEdBoxSurgeInterval, MaskEdBoxSurgeCurrent}) {
        connect(m, &MaskEdBox::Change, this, [m] { modEntryFields::FilterNumericText(m); });
        FormFocus::SetGotFocus(m, [m] {
            m->SetSelStart(0);
            m->SetSelLength(int(m->Text().size()) + 1);
        });
    }
    for (TextBox* t : {SetupFileComment, TextSurgeRepeats, TextSPDuration}) FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
    FormFocus::SetValidate(MaskEdBoxSPMagnitude, [this](bool& Cancel) {
        const float before = float(VB::Val(MaskEdBoxSPMagnitude->Text()));
        modNumericEntry::ClampTextValue(MaskEdBoxSPMagnitude, G().gCurrLo, G().gCurrHi);
        if (float(VB::Val(MaskEdBoxSPMagnitude->Text())) != before) Cancel = true;
    });
    FormFocus::SetValidate(MaskEdBoxSurgeCurrent, [this](bool& Cancel) {
        const float before = float(VB::Val(MaskEdBoxSurgeCurrent->Text()));
        modNumericEntry::ClampTextValue(MaskEdBoxSurgeCurrent, 0.0f, float(VB::Val(MaskEdBoxSPMagnitude->Text())));
        if (float(VB::Val(MaskEdBoxSurgeCurrent->Text())) != before) Cancel = true;
    });
    FormFocus::SetLostFocus(MaskEdBoxSurgeInterval,
                            [this] { modNumericEntry::ClampTextValue(MaskEdBoxSurgeInterval, 0.0f, 1000.0f); });
    connect(TextSurgeRepeats, &TextBox::Change, this, [this] {
        if (!mActivating) EnableSurgeSeriesFields(ManySurges());
    });
    optSetupFList.On(&OptionButton::Click, [this](int i) {
        if (!mActivating) SetupList_Click(i);
    });
    ResetGainOnDeviceTypeChange(this, mOpParams, [this] { return mLoading; });
    ConnectSetupBoxes(this, [this] { return SetupBox(); }, [this] { SetupBox_Change(); },
                      [this] { SetupBox_ClickOrLeave(); }, [this] { SetupBox_ClickOrLeave(); });
}

ComboBox* frmSurgeBatchTestSetup::SetupBox() const { return ComboSetupFName(mListMode == 1 ? 1 : 0); }

int32_t frmSurgeBatchTestSetup::SurgeRepeats() const {
    return int32_t(std::nearbyint(VB::Val(TextSurgeRepeats->Text())));
}

bool frmSurgeBatchTestSetup::ManySurges() const { return VB::Val(TextSurgeRepeats->Text()) > 1; }

void frmSurgeBatchTestSetup::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain,
                             {SonicClickPwrCycBtn, SonicClickPulseBtn, SonicClickHeatingBtn, SonicClickResistanceBtn});
    FillDeviceTypes();
    mHeaderControls = {nullptr, nullptr, ComboDevType, SetupFileComment, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (auto [b, page] : {std::pair{SonicClickPulseBtn, "frmPulseTestSetup"}, {SonicClickHeatingBtn, "frmHeatingCharTestSetup"},
                           {SonicClickResistanceBtn, "frmResistTestSetup"}, {SonicClickPwrCycBtn, "frmPwrCycPulseSetup"}})
        ToggleEnabled(b, modPulsePages::HasPage(QString::fromLatin1(page)));
    if (G().gTestMgr) mSurge = G().gTestMgr->TestSurge();
}

void frmSurgeBatchTestSetup::Form_Unload(int& Cancel) {
    (void)Cancel;
    mSurge.reset();
}

void frmSurgeBatchTestSetup::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmSurgeBatchTestSetup::Form_KeyDown(int& KeyCode, int Shift) {
    (void)Shift;
    QWidget* focus = QApplication::focusWidget();
    if (focus == TextSPDuration) modEntryFields::UpDownArrowKey(UpDownSPDuration, int16_t(KeyCode));
    else if (focus == TextSurgeRepeats) modEntryFields::UpDownArrowKey(UpDownSurgeRepeats, int16_t(KeyCode));
}

void frmSurgeBatchTestSetup::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    if (KeyCode == 113) Leave([] { modPageStack::GoBack(); });
    else if (KeyCode == 114 && SonicClickContinueBtn->isEnabled()) Continue_Click();
}

void frmSurgeBatchTestSetup::Form_Activate() {
    auto& g = G();
    g.gCurrTestType = kTestSurge;
    mActivating = true;
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    const bool fromMain = prevName == QLatin1String("frmSystemMainPage");
    if (prevName != QLatin1String("frmSurgeBatchTestRun")) {
        mListMode = 1;
        optSetupFList(1)->SetValue(true);
    }
    ShowSetupOnPage(true, fromMain);
    const QString range = QStringLiteral("Amps (") + VB::CStr(Variant(g.gCurrLo)) + QStringLiteral("A to ") +
                          VB::CStr(Variant(g.gCurrHi)) + QStringLiteral("A)");
    LabelUnitsSPMagnitude->setText(range);
    LabelSurgeCurrentUnits->setText(range);
    const bool haveSetup = !FieldText(g.gSetupData, kSFileName).isEmpty();
    SetSetupControlsEnabled(haveSetup);
    modPageLayout::ShowOnlyArrayMember(mListMode, ComboSetupFName);
    EnableSurgeSeriesFields(ManySurges());
    for (SonicClickButton* b : {SonicClickContinueBtn, SonicClickDeleteSetupBtn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, haveSetup);
    mActivating = false;
    SetupBox()->setFocus();
}

void frmSurgeBatchTestSetup::ShowSetupOnPage(bool reload, bool readFile) {
    const bool wasLoading = mLoading;
    mLoading = true;
    auto& g = G();
    try {
        if (reload) {
            Variant info = modSetupPage::FetchSetup(kTestSurge);
            if (readFile && !FieldText(info, kSFileName).isEmpty()) modSetupPage::ReadSetup(kTestSurge, info);
            g.gSetupData = info;
        }
        mOpParams = modSetupPage::ReadOpParams();
        modSetupControls::HeaderValues values{Variant(), Field(g.gSetupData, kSFileName), Field(g.gSetupData, kSDevType),
                                              Field(g.gSetupData, kSFileComment), Variant(), Variant()};
        modSetupControls::LoadSetupHeaderControls(mHeaderControls, values);
        modSetupPage::FillSetupList(mListMode, ComboSetupFName, FieldText(g.gSetupData, kSFileName));
        bool empty = false;
        const double dur = FieldNumber(kSSDuration, empty);
        UpDownSPDuration->SetValue(empty ? kDurMin : std::clamp(int(std::nearbyint(dur)), kDurMin, kDurMax));
        const double mag = FieldNumber(kSSMagnitude, empty);
        MaskEdBoxSPMagnitude->SetText(empty ? VB::CStr(Variant(g.gCurrLo))
                                            : VB::Format(Variant(float(mag)), QStringLiteral("0.0")));
        modNumericEntry::ClampTextValue(MaskEdBoxSPMagnitude, g.gCurrLo, g.gCurrHi, true);
        const double surges = FieldNumber(kSSNumSurges, empty);
        UpDownSurgeRepeats->SetValue(empty ? kSurgesMin
                                           : std::clamp(int(std::nearbyint(surges)), kSurgesMin, kSurgesMax));
        const double interval = FieldNumber(kSSIntervalBetween, empty);
        MaskEdBoxSurgeInterval->SetText(empty ? QStringLiteral("0") : VB::Format(Variant(interval), QStringLiteral("###0")));
        modNumericEntry::ClampTextValue(MaskEdBoxSurgeInterval, 0.0f, 1000.0f, true);
        const double steady = FieldNumber(kSSSteadyCurrBetween, empty);
        MaskEdBoxSurgeCurrent->SetText(empty ? QStringLiteral("0") : VB::Format(Variant(steady), QStringLiteral("##0.00#")));
        modNumericEntry::ClampTextValue(MaskEdBoxSurgeCurrent, 0.0f, float(VB::Val(MaskEdBoxSPMagnitude->Text())), true);
        EnableSurgeSeriesFields(ManySurges());
    } catch (...) {
        // What was shown so far stays.
    }
    mLoading = wasLoading;
}

void frmSurgeBatchTestSetup::GatherPageSetup() {
    auto& g = G();
    Variant& s = g.gSetupData;
    SetField(s, kSFileComment, Variant(SetupFileComment->Text()));
    const int dev = DeviceTypeShown();
    SetField(s, kSDevType, Variant(int16_t(dev)));
    SetField(s, kSSDuration, Variant(int32_t(UpDownSPDuration->Value())));
    modNumericEntry::ClampTextValue(MaskEdBoxSPMagnitude, g.gCurrLo, g.gCurrHi);
    SetField(s, kSSMagnitude, Variant(float(VB::Val(MaskEdBoxSPMagnitude->Text()))));
    SetField(s, kSSNumSurges, Variant(int32_t(UpDownSurgeRepeats->Value())));
    modNumericEntry::ClampTextValue(MaskEdBoxSurgeInterval, 0.0f, 1000.0f, true);
    SetField(s, kSSIntervalBetween, Variant(VB::Val(MaskEdBoxSurgeInterval->Text())));
    modNumericEntry::ClampTextValue(MaskEdBoxSurgeCurrent, 0.0f, float(VB::Val(MaskEdBoxSPMagnitude->Text())));
    SetField(s, kSSSteadyCurrBetween, Variant(VB::Val(MaskEdBoxSurgeCurrent->Text())));
}

bool frmSurgeBatchTestSetup::SavePageSetup() {
    auto& g = G();
    if (FieldText(g.gSetupData, kSFileName).isEmpty()) return true;
    GatherPageSetup();
    if (!modSetupPage::WriteSetup(kTestSurge, g.gSetupData, mOpParams)) return false;
    QString msg;
    if (mSurge) {
        float mag = 0;
        try {
            mag = VB::CSng(Field(g.gSetupData, kSSMagnitude));
        } catch (...) {
        }
        mSurge->CheckPulseParams(msg, mag);
    }
    LabelSetupMsg->setText(msg);
    return true;
}

void frmSurgeBatchTestSetup::Leave(const std::function<void()>& go) {
    // A setup the server refused stays on the page, where it can be mended.
    if (SavePageSetup()) go();
}

void frmSurgeBatchTestSetup::Continue_Click() {
    auto& g = G();
    if (FieldText(g.gSetupData, kSFileName).isEmpty()) {
        modPageLayout::SetStatusText(QStringLiteral("Error: No Setup File"), FormRuntime::Instance().ActiveForm());
        return;
    }
    if (!SavePageSetup()) return;
    if (!modSetupControls::CheckDeviceType(ComboDevType->Text())) return;
    // A missing pulse-parameter table for the surge current keeps the page.
    if (LabelSetupMsg->text().isEmpty()) modPageStack::GoToPage(this, &frmSurgeBatchTestRun::Instance());
}

void frmSurgeBatchTestSetup::SelectSetupFile() {
    modPageLayout::SetStatusText(QString(), FormRuntime::Instance().ActiveForm());
    auto& g = G();
    const QString name = SetupBox()->Text();
    // The setup being left is written first, under its own name.
    if (name != FieldText(g.gSetupData, kSFileName)) SavePageSetup();
    SetField(g.gSetupData, kSFileName, Variant(name));
    if (name.isEmpty()) {
        SetSetupControlsEnabled(false);
        return;
    }
    SetSetupControlsEnabled(true);
    if (modSetupPage::ReadSetup(kTestSurge, g.gSetupData)) ShowSetupOnPage(false, false);
}

modSetupPage::SetupBoxActions frmSurgeBatchTestSetup::SetupActions() {
    modSetupPage::SetupBoxActions a{[this] { return mControlsEnabled; }, [this](bool on) { SetSetupControlsEnabled(on); },
                                    [this] { ClearPageSetup(); }, [this] { SelectSetupFile(); }};
    a.save = [this] { SavePageSetup(); };
    return a;
}

void frmSurgeBatchTestSetup::SetupBox_Change() {
    modSetupPage::SetupBoxChanged(SetupBox(), SetupActions());
    EnableSurgeSeriesFields(ManySurges());
}

void frmSurgeBatchTestSetup::SetupBox_ClickOrLeave() {
    modSetupPage::OpenTypedSetup(SetupBox(), [this] {
        try {
            SelectSetupFile();
        } catch (...) {
        }
    });
}

void frmSurgeBatchTestSetup::SetupList_Click(int index) {
    mListMode = index;
    modSetupPage::SetupListShown(index, ComboSetupFName, SetupActions(),
                                 [this] { ToggleEnabled(SonicClickDeleteSetupBtn, false); });
}

void frmSurgeBatchTestSetup::ClearPageSetup() {
    const bool wasLoading = mLoading;
    mLoading = true;
    ClearSetupFileEntries();
    UpDownSPDuration->SetValue(kDurMin);
    MaskEdBoxSPMagnitude->SetText(VB::CStr(Variant(G().gCurrLo)));
    UpDownSurgeRepeats->SetValue(kSurgesMin);
    MaskEdBoxSurgeInterval->SetText(QString());
    MaskEdBoxSurgeCurrent->SetText(QString());
    modSetupPage::ClearSetupFields(G().gSetupData, mOpParams, {});
    GatherPageSetup();
    EnableSurgeSeriesFields(ManySurges());
    mLoading = wasLoading;
}

void frmSurgeBatchTestSetup::DeleteSetup_Click() {
    modSetupPage::DeleteShownSetup(
        kTestSurge, [this] { return SetupBox(); }, nullptr, [this] { SavePageSetup(); }, [this] { ClearPageSetup(); },
        [this] { modSetupPage::FillSetupList(mListMode, ComboSetupFName, QString()); });
}

void frmSurgeBatchTestSetup::EnableSurgeSeriesFields(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{LabelSurgeInterval, MaskEdBoxSurgeInterval, LabelSurgeIntervalUnits,
                                                      LabelSurgeCurrent, MaskEdBoxSurgeCurrent, LabelSurgeCurrentUnits})
        w->setEnabled(enable && mControlsEnabled && modPulsePages::SysParamInt(kSP_AnalyzerMode) > -1);
}

void frmSurgeBatchTestSetup::SetSetupControlsEnabled(bool enable) {
    static const QStringList never = {
        QStringLiteral("ComboSetupFName"),    QStringLiteral("FrameMain"),          QStringLiteral("FrameSetupFileOpts"),
        QStringLiteral("frmSetupFListOpt"),   QStringLiteral("optSetupFList"),      QStringLiteral("LabelBanner"),
        QStringLiteral("LabelSetupFileName"), QStringLiteral("ShapeBannerBar"),     QStringLiteral("StatusBar")};
    const bool fullAccess = modPulsePages::SysParamInt(kSP_AnalyzerMode) > -1;
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        if (!w || qobject_cast<SonicClickButton*>(w)) continue;
        if (w == Banner.ShapeBannerBar || w->parentWidget() == Banner.ShapeBannerBar) continue;
        if (w == static_cast<QWidget*>(Banner.Status)) continue;
        if (never.contains(FormControls::ControlName(w))) continue;
        w->setEnabled(enable && fullAccess);
    }
    for (SonicClickButton* b : {SonicClickDeleteSetupBtn, SonicClickContinueBtn, SonicClickWiringDiagramBtn})
        ToggleEnabled(b, enable);
    mControlsEnabled = enable;
    EnableSurgeSeriesFields(ManySurges());
}
