/*
 * Runs the thermocouple logging page: live readings, logging runs on the test server, review of
 * stored logs and the hand-over to the graph page. While idle, TimerTc polls the server every
 * second; StartClick stops it and either reviews a file or starts a run. Progress events then fill
 * mTcData, one row per selected thermocouple, until mTcLogger_Completed clears mRunning and
 * restarts the timer. mRunning marks the page as busy, mRecording tells a real run from a review,
 * and mActivating silences handlers while code fills the controls.
 */
#include "common/VariantAccess.h"
#include "ui/forms/FormHandlers.h"
#include "ui/pages/analysis/frmAuxThermocoupleLogging.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/pages/analysis/frmAuxTcLogDataExists.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using modPageFrame::AddFrame;
using modPageFrame::AddLabel;

namespace {
constexpr int kF3 = 114;
// How long Stop waits for the logger's Completed (real time: the server is a peer).
constexpr double kAbortWaitSeconds = 5.0;
// These captions also serve as curve labels and as parts of the default file name. They count from
// 0, while mTcSel and the server's arrays count from 1, hence the i - 1 and i + 1 below.
const char* kTcCaptions[3] = {"Tr", "Ts", "Tt"};

using VariantAccess::ElementOf;
using VariantAccess::TextOf;
// The parts are joined without a separator, and callers append the file name the same way, so both
// settings must bring their own.
QString TcLogFolder() {
    return G().gDataDir + TextOf(ElementOf(G().gTestDirs, kDirTcLogging));
}
}  // namespace

frmAuxThermocoupleLogging::frmAuxThermocoupleLogging(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxThermocoupleLogging"), QStringLiteral("Thermocouple Logging"), 11900, 9800,
                   parent) {
    // The controls must exist before the timer and the logger events are wired, since those
    // handlers write to them. The timer does not poll until ActivatePage enables it.
    BuildControls();
    TimerTc.setInterval(1000);
    connect(&TimerTc, &Ticker::Tick, this, FormHandlers::Guarded([this] { TimerTc_Timer(); }));
    auto& ev = mTcLogger.events();
    // The handlers are attached once here, while LoadPage and UnloadPage set and release the
    // logger object itself.
    ev.onProgress = [this](Variant& u, bool& c) { mTcLogger_Progress(u, c); };
    ev.onCompleted = [this](bool c) { mTcLogger_Completed(c); };
    ev.onUserMsg = [this](const QString& m) { mTcLogger_UserMsg(m); };
}

frmAuxThermocoupleLogging::~frmAuxThermocoupleLogging() { TimerTc.setEnabled(false); }

// Creates the controls first and connects their handlers at the end, because the handlers reach
// across groups: a tick box, for example, goes through ResetReadouts to the Graph button and the
// data fields.
void frmAuxThermocoupleLogging::BuildControls() {
    QWidget* main = FrameMain;

    // Readings.
    auto* data = AddFrame(main, QStringLiteral("FrameDataCollection"), QStringLiteral("Data Collection"), 300, 100,
                          5600, 3000);
    const char* tempNames[3] = {"Tr Temp.:", "Ts Temp.:", "Tt Temp.:"};
    for (int i = 0; i < 3; ++i) {
        const int top = 400 + 480 * i;
        auto* l = lblDataTemp.Add(i, AddLabel(data, QString(), QString::fromLatin1(tempNames[i]), 200, top, 1500, 360));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* f = lblDataTempFld.Add(i, AddLabel(data, QString(), QString(), 1800, top, 1300, 360));
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        AddLabel(data, QStringLiteral("lblDataTempUnit") + QString::number(i), QStringLiteral("\u00B0C"), 3200, top, 500,
                 360);
    }
    AddLabel(data, QStringLiteral("lblDataPt"), QStringLiteral("Data Pt:"), 200, 1900, 1500, 360)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblDataPtFld = AddLabel(data, QStringLiteral("lblDataPtFld"), QString(), 1800, 1900, 1300, 360);
    lblDataPtFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblDataPtFld->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddLabel(data, QStringLiteral("lblElapsedTime"), QStringLiteral("Elapsed Time:"), 200, 2380, 1500, 360)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblElapsedTimeFld = AddLabel(data, QStringLiteral("lblElapsedTimeFld"), QString(), 1800, 2380, 1300, 360);
    lblElapsedTimeFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblElapsedTimeFld->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddLabel(data, QStringLiteral("lblElapsedTimeUnit"), QStringLiteral("S"), 3200, 2380, 500, 360);

    // Interval and units.
    auto* params = AddFrame(main, QStringLiteral("FrameLoggingParams"), QStringLiteral("Logging Parameters"), 6200, 100,
                            5900, 3000);
    lblSampleInterval = AddLabel(params, QStringLiteral("lblSampleInterval"), QStringLiteral("Interval:"), 200, 450, 1500,
                                 360);
    lblSampleInterval->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtSampleInterval = new TextBox(QStringLiteral("txtSampleInterval"), params);
    Twips::Move(txtSampleInterval, 1800, 420, 1000, 360);
    UpDownSampleInterval = new UpDown(QStringLiteral("UpDownSampleInterval"), params);
    Twips::Move(UpDownSampleInterval, 2810, 420, 300, 360);
    UpDownSampleInterval->SetMin(1);
    UpDownSampleInterval->SetMax(1000);
    UpDownSampleInterval->SetBuddy(txtSampleInterval);
    // Shares its place with the interval box and its arrows. SetLogTypeControls shows one or the
    // other: the list for log sampling, the box for linear.
    cbBoxLogStartInterval = new ComboBox(QStringLiteral("cbBoxLogStartInterval"), vbComboDropdownList, params);
    Twips::Move(cbBoxLogStartInterval, 1800, 420, 1300, 360);
    cbBoxLogStartInterval->setVisible(false);
    lblSampleIntervalUnits = AddLabel(params, QStringLiteral("lblSampleIntervalUnits"), QStringLiteral("mS"), 3250, 450,
                                      600, 360);
    FrameIntervalUnits = AddFrame(params, QStringLiteral("FrameIntervalUnits"), QStringLiteral("Interval Units:"), 200,
                                  1100, 5400, 900);
    // The option index is also the unit code sent to the logger, 1 for msec and 2 for sec, so
    // element 0 is unused.
    const char* units[3] = {"", "msec", "sec"};
    for (int i = 1; i <= 2; ++i) {
        auto* o = optIntervalUnits.Add(i, new OptionButton(QString(), QString::fromLatin1(units[i]), FrameIntervalUnits));
        Twips::Move(o, 300 + 2000 * (i - 1), 400, 1600, 400);
    }

    // Options.
    auto* opts = AddFrame(main, QStringLiteral("FrameTcOptions"), QStringLiteral("TC Logging Options"), 300, 3300, 11800,
                          2600);
    AddLabel(opts, QStringLiteral("LabelLogType"), QStringLiteral("Logging Type:"), 200, 400, 1500, 360);
    const char* types[2] = {"Linear", "Log"};
    for (int i = 0; i < 2; ++i) {
        auto* o = optLogType.Add(i, new OptionButton(QString(), QString::fromLatin1(types[i]), opts));
        Twips::Move(o, 1800 + 1300 * i, 400, 1200, 360);
    }
    AddLabel(opts, QStringLiteral("LabelMaxDuration"), QStringLiteral("Max. Duration:"), 200, 950, 1500, 360);
    TextMaxHeatDuration = new TextBox(QStringLiteral("TextMaxHeatDuration"), opts);
    Twips::Move(TextMaxHeatDuration, 1800, 920, 1000, 360);
    UpDownMaxHeatDuration = new UpDown(QStringLiteral("UpDownMaxHeatDuration"), opts);
    Twips::Move(UpDownMaxHeatDuration, 2810, 920, 300, 360);
    UpDownMaxHeatDuration->SetMin(1);
    UpDownMaxHeatDuration->SetMax(20000);
    UpDownMaxHeatDuration->SetBuddy(TextMaxHeatDuration);
    AddLabel(opts, QStringLiteral("LabelMaxDurUnit"), QStringLiteral("Secs."), 3250, 950, 700, 360);
    FrameTcSelect = AddFrame(opts, QStringLiteral("FrameTcSelect"), QStringLiteral("Select Thermocouples:"), 6000, 250,
                             5500, 900);
    for (int i = 0; i < 3; ++i) {
        auto* c = chkBoxTc.Add(i, new CheckBox(QString(), QString::fromLatin1(kTcCaptions[i]), FrameTcSelect));
        Twips::Move(c, 300 + 1600 * i, 400, 1200, 360);
    }
    AddLabel(opts, QStringLiteral("LabelGrHeader"), QStringLiteral("Graph Header:"), 200, 1700, 1500, 360);
    txtBoxGrHeader = new TextBox(QStringLiteral("txtBoxGrHeader"), opts);
    Twips::Move(txtBoxGrHeader, 1800, 1670, 9600, 360);

    // Storage.
    auto* store = AddFrame(main, QStringLiteral("FrameDataStorage"), QStringLiteral("Data Storage Options"), 300, 6100,
                           11800, 2300);
    AddLabel(store, QStringLiteral("LabelDataOutput"), QStringLiteral("Data Output:"), 200, 400, 1500, 360);
    const char* outs[2] = {"None", "Complete Data"};
    for (int i = 0; i < 2; ++i) {
        auto* o = optDataOutput.Add(i, new OptionButton(QString(), QString::fromLatin1(outs[i]), store));
        Twips::Move(o, 1800 + 1300 * i, 400, 1800, 360);
    }
    LabelDataFileName = AddLabel(store, QStringLiteral("LabelDataFileName"), QStringLiteral("Data File Name:"), 200, 950,
                                 1500, 360);
    ComboDataFileName = new ComboBox(QStringLiteral("ComboDataFileName"), vbComboDropdown, store);
    Twips::Move(ComboDataFileName, 1800, 920, 5000, 360);
    SonicClickEditBtn = modPageFrame::AddButton(store, QStringLiteral("SonicClickEditBtn"), QStringLiteral("Edit"), 7000,
                                                900, 1200, 420);
    LabelDataFileComment = AddLabel(store, QStringLiteral("LabelDataFileComment"), QStringLiteral("Data File Comment:"),
                                    200, 1500, 1600, 360);
    TextDataFileComment = new TextBox(QStringLiteral("TextDataFileComment"), store);
    Twips::Move(TextDataFileComment, 1800, 1470, 9600, 360);

    SonicClickStartBtn = modPageFrame::AddButton(main, QStringLiteral("SonicClickStartBtn"), QStringLiteral("Start"), 2600,
                                                 8800, 1800, 550);
    SonicClickStopBtn = modPageFrame::AddButton(main, QStringLiteral("SonicClickStopBtn"), QStringLiteral("Stop"), 5300,
                                                8800, 1800, 550);
    SonicClickGraphBtn = modPageFrame::AddButton(main, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"),
                                                 8000, 8800, 1800, 550);

    connect(SonicClickStartBtn, &SonicClickButton::Click, this, [this] { StartClick(); });
    connect(SonicClickStopBtn, &SonicClickButton::Click, this, [this] { StopClick(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { GraphClick(); });
    connect(SonicClickEditBtn, &SonicClickButton::Click, this, [this] { EditClick(); });
    chkBoxTc.On(&CheckBox::Click, [this](int i) {
        const bool on = chkBoxTc(i)->Value() == vbChecked;
        lblDataTemp(i)->setEnabled(on);
        lblDataTempFld(i)->setEnabled(on);
        // The collected curves belong to the earlier choice of thermocouples, so Graph is closed
        // until a new run or review.
        ResetReadouts();
    });
    optLogType.On(&OptionButton::Click, [this](int i) { SetLogTypeControls(i); });
    connect(cbBoxLogStartInterval, &ComboBox::Click, this, [this] { ResetReadouts(); });
    optIntervalUnits.On(&OptionButton::Click, [this](int i) {
        lblSampleIntervalUnits->setText(i == 1 ? QStringLiteral("mS") : QStringLiteral("S"));
        ResetReadouts();
    });
    modNumericEntry::Declare(txtSampleInterval, {QStringLiteral("Sample interval"), UpDownSampleInterval});
    modNumericEntry::Declare(TextMaxHeatDuration, {QStringLiteral("Maximum heating duration"), UpDownMaxHeatDuration});
    connect(txtSampleInterval, &TextBox::Change, this, [this] {
        // Until InitPage is done, mLastInterval has no valid starting value for the step
        // adjustment.
        if (mFirstTime) return;
        modEntryFields::AdaptUpDownStep(UpDownSampleInterval, int32_t(VB::Val(txtSampleInterval->Text())), mLastInterval);
        ResetReadouts();
    });
    connect(TextMaxHeatDuration, &TextBox::Change, this, [this] {
        // Initial values set during activation must not count as edits; InitPage records
        // mLastMaxDur itself.
        if (mActivating) return;
        modEntryFields::AdaptUpDownStep(UpDownMaxHeatDuration, int32_t(VB::Val(TextMaxHeatDuration->Text())),
                                        mLastMaxDur);
    });
    optDataOutput.On(&OptionButton::Click, [this](int i) {
        if (mRunning) return;
        SetDataOutputControls(i == 1);
        if (i == 0) {
            ComboDataFileName->SetText(QString());
        } else {
            // mFileName is set before the box text, so nameChanged finds both equal and does not
            // treat the proposed name as a new one.
            mFileName = DefaultLogFileName();
            ComboDataFileName->SetText(mFileName);
        }
        TextDataFileComment->SetText(QString());
        ResetReadouts();
    });
    // Shared by typing and by choosing from the list. A different name means another log, so the
    // comment and the temperatures shown are dropped; the same name arriving again changes
    // nothing. It is silent during a run and while FillFileList rebuilds the list under
    // mActivating.
    auto nameChanged = [this] {
        if (mRunning || mActivating) return;
        modPageLayout::SetStatusText(QString(), this);
        if (ComboDataFileName->Text() != mFileName) {
            TextDataFileComment->SetText(QString());
            mFileName = ComboDataFileName->Text();
            for (int i = 0; i < 3; ++i) lblDataTempFld(i)->setText(QString());
            ResetReadouts();
        }
    };
    connect(ComboDataFileName, &ComboBox::Change, this, nameChanged);
    connect(ComboDataFileName, &ComboBox::Click, this, nameChanged);
    connect(txtBoxGrHeader, &TextBox::Change, this, [this] {
        if (!mRunning) ResetReadouts();
    });
}

// Packs the run settings into one array whose positions are the kTcData constants; ReviewTcLog
// reads a stored log through the same positions. Element 0 of sel is ignored, as the flags run
// from 1 to 3.
Variant frmAuxThermocoupleLogging::BuildRunArray(const std::array<bool, 4>& sel, double interval, int32_t maxDur,
                                                 const QString& fileName, const QString& comment, int16_t units,
                                                 int16_t logType) {
    VBArray flags(VarType::Boolean, 1, 3);
    for (int i = 1; i <= 3; ++i) flags.set(i, Variant(sel[size_t(i)]));
    VBArray a = VBArray::Variants(1, kTcDataNumParams);
    a.set(kTcDataSelTcs, Variant(std::move(flags)));
    a.set(kTcDataSampleInterval, Variant(interval));
    a.set(kTcDataMaxDur, Variant(maxDur));
    a.set(kTcDataFName, Variant(fileName));
    a.set(kTcDataComment, Variant(comment));
    a.set(kTcDataIntervalUnits, Variant(units));
    a.set(kTCDataLogType, Variant(logType));
    return Variant(std::move(a));
}

QString frmAuxThermocoupleLogging::ElapsedText(double t) {
    const char* f = t >= 1000     ? "0.0E+00"
                    : t >= 1      ? "#0"
                    : t >= 0.1    ? "0.0"
                    : t >= 0.01   ? "0.00"
                    : t >= 0.001  ? "0.000"
                    : t >= 0.0001 ? "0.0000"
                    : t >= 0.00001 ? "0.00000"
                                   : "0.000000";
    return VB::Format(Variant(t), QString::fromLatin1(f));
}

// Joins the captions of the ticked boxes: Tr and Tt give TrTt_TcLog.txt, and no tick gives just
// _TcLog.txt.
QString frmAuxThermocoupleLogging::DefaultLogFileName() const {
    QString name;
    for (int i = 0; i < 3; ++i)
        if (chkBoxTc(i)->Value() == vbChecked) name += chkBoxTc(i)->Caption();
    return name + QStringLiteral("_TcLog.txt");
}

void frmAuxThermocoupleLogging::LoadPage() {
    TimerTc.setEnabled(false);
    cbBoxLogStartInterval->Clear();
    for (const char* v : {"0.001", "0.01", "0.1"}) cbBoxLogStartInterval->AddItem(QString::fromLatin1(v));
    mTcLogger.Reset();
    // A missing or failing server leaves mTcLogger empty but still lets the page open;
    // StartLogging then reports it.
    try {
        if (G().gTestMgr) mTcLogger.Set(G().gTestMgr->TaskAuxFcns());
    } catch (...) {
        mTcLogger.Reset();
    }
    mRunning = false;
    mRecording = false;
}

// Stops polling before the logger is released. The flags are cleared too, because no Completed
// event can be counted on once the logger is gone.
void frmAuxThermocoupleLogging::UnloadPage() {
    TimerTc.setEnabled(false);
    mTcLogger.Reset();
    mRunning = false;
    mRecording = false;
}

void frmAuxThermocoupleLogging::FillFileList(bool selectCurrent) {
    modFileLists::FillFileCombo(ComboDataFileName, TextOf(ElementOf(G().gTestDirs, kDirTcLogging)), QStringLiteral(".txt"),
                                selectCurrent ? mFileName : QString());
    // The list keeps the names whole: the current one is chosen with its ending.
    if (selectCurrent && !mFileName.isEmpty()) modFileLists::SelectComboText(mFileName, ComboDataFileName);
}

// During a run it returns at once, so coming back to the page leaves the running log's controls
// and state untouched.
void frmAuxThermocoupleLogging::ActivatePage() {
    if (mRunning) return;
    mActivating = true;
    if (mFirstTime) {
        // InitPage unticks all the boxes, so the name built next is just the bare ending. Choosing
        // Complete Data later builds it again from the boxes ticked by then.
        InitPage();
        mFileName = DefaultLogFileName();
        mFirstTime = false;
        // Data output starts as None, so no name is selected in the list yet.
        FillFileList(false);
    } else {
        FillFileList(true);
    }
    mActivating = false;
    // Polling starts last, when the controls are consistent and mActivating is off again.
    TimerTc.setEnabled(true);
}

void frmAuxThermocoupleLogging::InitPage() {
    ToggleEnabled(SonicClickStartBtn, true);
    ToggleEnabled(SonicClickStopBtn, false);
    ToggleEnabled(SonicClickGraphBtn, false);
    SetRunControls(true);
    lblDataPtFld->setText(QString());
    lblElapsedTimeFld->setText(QString());
    for (int i = 0; i < 3; ++i) {
        // Leaves nothing selected; the first timer tick that brings readings ticks the first
        // thermocouple that answers.
        chkBoxTc(i)->SetValue(vbUnchecked);
        lblDataTempFld(i)->setText(QString());
    }
    optIntervalUnits(1)->SetValue(true);
    lblSampleIntervalUnits->setText(QStringLiteral("mS"));
    optDataOutput(0)->SetValue(true);
    optLogType(0)->SetValue(true);
    // Called directly, as is the next line, so the controls match the options whether or not
    // SetValue raised a click.
    SetLogTypeControls(0);
    SetDataOutputControls(false);
    TextDataFileComment->SetText(QString());
    txtBoxGrHeader->SetText(QString());
    modEntryFields::SetUpDownValue(UpDownSampleInterval, Variant(int32_t(1000)), true);
    modEntryFields::SetUpDownValue(UpDownMaxHeatDuration, Variant(int32_t(100)), true);
    // Taken after the values are set, so the first user edit is compared with the real starting
    // value.
    mLastInterval = UpDownSampleInterval->Value();
    mLastMaxDur = UpDownMaxHeatDuration->Value();
    mTcData.clear();
    mPointNum = 0;
}

// Run by most handlers that change a setting. It closes Graph and clears the point and time fields
// but keeps mTcData; only a finished run or a successful review opens Graph again.
void frmAuxThermocoupleLogging::ResetReadouts() {
    ToggleEnabled(SonicClickGraphBtn, false);
    lblDataPtFld->setText(QString());
    lblElapsedTimeFld->setText(QString());
    modPageLayout::SetStatusText(QString(), this);
}

void frmAuxThermocoupleLogging::SetLogTypeControls(int index) {
    lblSampleInterval->setText(index == 1 ? QStringLiteral("Start Value:") : QStringLiteral("Interval:"));
    txtSampleInterval->setVisible(index == 0);
    UpDownSampleInterval->setVisible(index == 0);
    cbBoxLogStartInterval->setVisible(index == 1);
    // Each switch of type goes back to the first start value, 0.001. ReviewTcLog therefore chooses
    // its stored value after it has switched the type.
    cbBoxLogStartInterval->SetListIndex(0);
    ResetReadouts();
}

void frmAuxThermocoupleLogging::SetDataOutputControls(bool on) {
    LabelDataFileName->setEnabled(on);
    ComboDataFileName->setEnabled(on);
    LabelDataFileComment->setEnabled(on);
    TextDataFileComment->setEnabled(on);
    ToggleEnabled(SonicClickEditBtn, on);
}

void frmAuxThermocoupleLogging::SetRunControls(bool on) {
    UpDownSampleInterval->setEnabled(on);
    FrameIntervalUnits->setEnabled(on);
    FrameTcSelect->setEnabled(on);
}

// Lists the names in the order of the mTcData rows: with 1 and 3 selected, the names are Tr and Tt
// and mNumSel is 2. Call it after each change of mTcSel, as the graph pairs labels with rows by
// position.
void frmAuxThermocoupleLogging::BuildTcNames() {
    mTcNames.clear();
    for (int i = 1; i <= 3; ++i)
        if (mTcSel[size_t(i)]) mTcNames << QString::fromLatin1(kTcCaptions[i - 1]);
    mNumSel = int(mTcNames.size());
}

void frmAuxThermocoupleLogging::Form_KeyUp(int& KeyCode, int Shift) {
    if (KeyCode == kF3) {
        // Start is disabled during a run or a review, so the key cannot begin a second one.
        if (SonicClickStartBtn->isEnabled()) StartClick();
        return;
    }
    AnalysisPage::Form_KeyUp(KeyCode, Shift);
}

void frmAuxThermocoupleLogging::Graph() {
    if (SonicClickGraphBtn->isEnabled()) GraphClick();
}

// Shows the live temperatures and keeps the tick boxes in step with the thermocouples that answer.
// An empty text for a channel means no reading: its box is unticked and disabled until one
// arrives.
void frmAuxThermocoupleLogging::TimerTc_Timer() {
    // Guards against a second tick arriving while ReadTCs is still busy, should the call let
    // events through.
    if (mInTick) return;
    mInTick = true;
    try {
        Variant arr;
        if (G().gTestMgr) G().gTestMgr->System()->ReadTCs(arr);
        // Without a test manager arr stays empty, and the readings and boxes keep their last
        // state.
        if (arr.isArray()) {
            for (int i = 0; i < 3; ++i) {
                const QString t = TextOf(ElementOf(arr, i + 1));
                if (!t.trimmed().isEmpty()) {
                    chkBoxTc(i)->setEnabled(true);
                    lblDataTempFld(i)->setText(VB::Format(Variant(VB::Val(t)), QStringLiteral("##0.0")));
                } else {
                    chkBoxTc(i)->SetValue(vbUnchecked);
                    chkBoxTc(i)->setEnabled(false);
                    lblDataTempFld(i)->setText(QString());
                }
            }
            bool any = false;
            for (int i = 0; i < 3; ++i) {
                const bool on = chkBoxTc(i)->Value() == vbChecked;
                lblDataTemp(i)->setEnabled(on);
                lblDataTempFld(i)->setEnabled(on);
                if (on && chkBoxTc(i)->isEnabled()) any = true;
            }
            // Makes sure one usable thermocouple is ticked. If only Ts and Tt answer and neither
            // is ticked, Ts is chosen; likewise, if the user unticks the last box, the next tick
            // sets one again.
            if (!any)
                for (int i = 0; i < 3; ++i)
                    if (chkBoxTc(i)->isEnabled()) {
                        chkBoxTc(i)->SetValue(vbChecked);
                        break;
                    }
        }
    } catch (...) {
        // A failed reading is reported by the server's own error event.
    }
    // Reached after an exception too, since the catch swallows it; otherwise one failed reading
    // would end polling for good.
    mInTick = false;
}

// Gives the sampling interval for linear logging or the start value for log. The unit is not
// applied: it travels separately as a code.
double frmAuxThermocoupleLogging::CurrentInterval() const {
    if (optLogType(0)->Value()) return VB::Val(txtSampleInterval->Text());
    return VB::Val(cbBoxLogStartInterval->Text());
}

// Checks the input, settles the file name and then reviews or logs. Everything that can refuse or
// be cancelled comes before Start is disabled, so those exits leave the controls as they were and
// just restart polling through finish.
void frmAuxThermocoupleLogging::StartClick() {
    modPageLayout::SetStatusText(QString(), this);
    // Polling stops before the boxes are read, because a tick can change them.
    TimerTc.setEnabled(false);
    // Run on each way out. It restarts polling unless a run is under way, in which case Completed
    // does that.
    auto finish = [this] {
        if (!mRunning) TimerTc.setEnabled(true);
    };
    mNumSel = 0;
    for (int i = 1; i <= 3; ++i) {
        // The selection is copied here and used for the whole run, so the data rows do not depend
        // on the boxes afterwards.
        mTcSel[size_t(i)] = chkBoxTc(i - 1)->Value() == vbChecked;
        if (mTcSel[size_t(i)]) ++mNumSel;
    }
    if (mNumSel == 0) {
        Desktop::MsgBox(QStringLiteral("At least one Thermocouple must be selected."),
                        Desktop::vbOKOnly | Desktop::vbExclamation);
        finish();
        return;
    }
    mFileName = ComboDataFileName->Text();
    bool review = false;
    if (optDataOutput(1)->Value()) {
        if (mFileName.trimmed().isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Data output file name needs to be filled in."),
                            Desktop::vbOKOnly | Desktop::vbExclamation);
            finish();
            return;
        }
        // The name follows the file-name rules, so the log stays in its folder.
        QString name = modDataNames::EnsureSuffix(mFileName.trimmed(), QStringLiteral("_TcLog"), QStringLiteral("_TcLog.txt"));
        if (!modFileNameRules::CheckIllegalChars(name) || name.trimmed().isEmpty()) {
            finish();
            return;
        }
        // Applied again so that the ending holds whatever the character check did to the name.
        name = modDataNames::EnsureSuffix(name, QStringLiteral("_TcLog"), QStringLiteral("_TcLog.txt"));
        mFileName = name;
        ComboDataFileName->SetText(mFileName);
        if (modFileUtils::FileExists(Folders::Resolve(TcLogFolder() + mFileName))) {
            frmAuxTcLogDataExists& dlg = frmAuxTcLogDataExists::Instance();
            dlg.Show(vbModal);
            // Cancel ends the start without touching the existing file or the data in memory.
            if (!dlg.OKed()) {
                finish();
                return;
            }
            review = dlg.DataOptSelected() == 1;
        }
    }
    ToggleEnabled(SonicClickStartBtn, false);
    ResetReadouts();
    SetRunControls(false);
    if (review) {
        // Marks the page as busy while stored values go into the controls. mRecording stays false,
        // so LeavePage has no run to ask about.
        mRunning = true;
        bool ok = false;
        {
            WaitCursor wait;
            ok = ReviewTcLog();
        }
        // Set after the review, because the handlers it sets off close Graph through
        // ResetReadouts.
        ToggleEnabled(SonicClickGraphBtn, ok);
        ToggleEnabled(SonicClickStartBtn, true);
        SetRunControls(true);
        mRunning = false;
    } else {
        StartLogging();
        // StartLogging returns nothing; mRunning tells whether the run began and is still going.
        // If not, the controls are opened again.
        if (mRunning) {
            ToggleEnabled(SonicClickStopBtn, true);
            ToggleEnabled(SonicClickHelpBtn, false);
        } else {
            ToggleEnabled(SonicClickStartBtn, true);
            SetRunControls(true);
        }
    }
    finish();
}

// Clears the old data, packs the settings and calls Run. If there is no logger or Run throws,
// mRunning is false on return and the reason is in the status text.
void frmAuxThermocoupleLogging::StartLogging() {
    const int16_t logType = optLogType(0)->Value() ? 0 : 1;
    const double interval = CurrentInterval();
    int16_t units = 2;
    for (int i = 1; i <= 2; ++i)
        if (optIntervalUnits(i)->Value()) {
            units = int16_t(i);
            break;
        }
    // Rounded to whole seconds, so 2.6 becomes 3.
    const int32_t maxDur = int32_t(VB::CLng(Variant(VB::Val(TextMaxHeatDuration->Text()))));
    mPointNum = 0;
    mTcData.clear();
    BuildTcNames();
    // Both stay empty when the data output is None.
    QString name, comment;
    if (optDataOutput(1)->Value()) {
        name = mFileName.trimmed();
        comment = TextDataFileComment->Text();
    }
    // Stored before the logger is tested, so the settings are on record even when no run can
    // start.
    mLastRunArray = BuildRunArray(mTcSel, interval, maxDur, name, comment, units, logType);
    if (!mTcLogger) {
        modPageLayout::SetStatusText(QStringLiteral("The test server is not available."), this);
        return;
    }
    try {
        // Run is handed a copy, so mLastRunArray keeps what was asked for.
        Variant info = mLastRunArray;
        // Both flags are raised before the call because events may arrive while Run is still
        // executing; the catch lowers them again.
        mRunning = true;
        mRecording = true;
        mTcLogger->Run(info);
    } catch (const std::exception& e) {
        mRunning = false;
        mRecording = false;
        modPageLayout::SetStatusText(QString::fromLocal8Bit(e.what()), this);
    }
}

// Reads a stored log into the controls and mTcData, as if it had just been recorded, and returns
// whether there are curves to draw. The settings are applied before the readings are checked, so a
// false result can still leave the log's settings on the page.
bool frmAuxThermocoupleLogging::ReviewTcLog() {
    Variant out;
    try {
        if (mTcLogger) mTcLogger->Review(mFileName, out);
    } catch (...) {
        out = Variant();
    }
    if (!out.isArray()) {
        modPageLayout::SetStatusText(QStringLiteral("Review failed."), this);
        return false;
    }
    const Variant sel = ElementOf(out, kTcDataSelTcs);
    for (int i = 1; i <= 3; ++i) {
        const Variant f = ElementOf(sel, i);
        // The selection comes from the log, because its reading rows follow the thermocouples
        // recorded then. A missing flag counts as not selected.
        mTcSel[size_t(i)] = !f.isEmpty() && VB::CBool(f);
    }
    BuildTcNames();
    const double interval = VB::Val(TextOf(ElementOf(out, kTcDataSampleInterval)));
    // The arrows hold whole numbers, so a log start value such as 0.01 would be lost here. The
    // unrounded interval is used again below for the list.
    modEntryFields::SetUpDownValue(UpDownSampleInterval, Variant(int32_t(VB::CLng(Variant(interval)))));
    modEntryFields::SetUpDownValue(UpDownMaxHeatDuration, ElementOf(out, kTcDataMaxDur));
    TextDataFileComment->SetText(TextOf(ElementOf(out, kTcDataComment)));
    const bool isLog = VB::Val(TextOf(ElementOf(out, kTCDataLogType))) != 0.0;
    // Must come before the search below, since switching the type sets the list back to its first
    // entry.
    optLogType(isLog ? 1 : 0)->SetValue(true);
    if (isLog) {
        // The start value keeps its fraction: the matching entry is chosen
        // (or added), so the graph's time axis starts from it.
        int match = -1;
        // Compares as numbers, so 0.010 finds 0.01. The tolerance is 1e-9 for values up to 1 and
        // grows in proportion above that.
        for (int i = 0; i < cbBoxLogStartInterval->ListCount(); ++i)
            if (std::fabs(VB::Val(cbBoxLogStartInterval->List(i)) - interval) <= 1e-9 * std::max(1.0, interval))
                match = i;
        if (match < 0 && interval > 0.0) {
            cbBoxLogStartInterval->AddItem(VB::CStr(Variant(interval)));
            match = cbBoxLogStartInterval->ListCount() - 1;
        }
        if (match >= 0) cbBoxLogStartInterval->SetListIndex(match);
    }
    const int unit = int(VB::Val(TextOf(ElementOf(out, kTcDataIntervalUnits))));
    // Another code leaves the current unit as it is.
    if (unit == 1 || unit == 2) optIntervalUnits(unit)->SetValue(true);
    const Variant readings = ElementOf(out, kTcDataReview);
    if (!readings.isArray() || readings.array().dims() != 2) return false;
    const VBArray& r = readings.array();
    const int n = r.UBound(2);
    // Filled in only now, because the interval, type and unit handlers set off above clear this
    // field through ResetReadouts.
    lblDataPtFld->setText(QString::number(n));
    lblElapsedTimeFld->setText(QString());
    // The rows start as zeros, so a selected thermocouple without a stored row keeps a flat zero
    // curve and the row count still matches the labels.
    mTcData.assign(size_t(mNumSel), std::vector<float>(size_t(std::max(0, n)), 0.0f));
    int k = 0;
    for (int i = 1; i <= 3; ++i) {
        lblDataTempFld(i - 1)->setText(QString());
        if (!mTcSel[size_t(i)]) continue;
        // k counts the selected thermocouples only and is the row in the stored readings: with Ts
        // and Tt selected, i = 2 gives row 1 and i = 3 gives row 2.
        ++k;
        if (k < r.LBound(1) || k > r.UBound(1)) continue;
        for (int p = 1; p <= n; ++p) mTcData[size_t(k - 1)][size_t(p - 1)] = float(r.get(k, p).toDouble());
        if (n >= 1) lblDataTempFld(i - 1)->setText(VB::CStr(Variant(mTcData[size_t(k - 1)][size_t(n - 1)])));
    }
    mPointNum = n;
    return true;
}

// Takes an array of three elements: the point number, the readings and the elapsed time. Any other
// shape is ignored, and an error while unpacking drops that update without ending the run.
void frmAuxThermocoupleLogging::mTcLogger_Progress(Variant& updateInfo, bool&) {
    if (!updateInfo.isArray() || updateInfo.array().dims() != 1 || updateInfo.array().UBound() != 3) return;
    try {
        mPointNum = long(VB::CLng(ElementOf(updateInfo, 1)));
        lblDataPtFld->setText(QString::number(mPointNum));
        const Variant readings = ElementOf(updateInfo, 2);
        if (mPointNum >= 1) {
            // StartLogging empties mTcData, so the first point creates the rows, one for each
            // selected thermocouple.
            if (int(mTcData.size()) != mNumSel) mTcData.assign(size_t(mNumSel), {});
            int k = 0;
            for (int i = 1; i <= 3; ++i) {
                if (!mTcSel[size_t(i)]) continue;
                // Rows are packed but the readings here are indexed by thermocouple: with Ts and
                // Tt selected, reading 3 goes to row 1, counted from 0. The stored readings in
                // ReviewTcLog are packed already.
                std::vector<float>& row = mTcData[size_t(k++)];
                // A row grows by doubling its room: a long fast log stays one
                // cheap append per point.
                if (row.size() < size_t(mPointNum)) row.resize(size_t(mPointNum), 0.0f);
                const float v = float(ElementOf(readings, i).toDouble());
                // The point number is the position, so a repeated point overwrites itself and a
                // skipped one stays 0: after points 1 and 3, point 2 reads 0.
                row[size_t(mPointNum - 1)] = v;
                lblDataTempFld(i - 1)->setText(VB::Format(Variant(v), QStringLiteral("##0.0")));
            }
        }
        lblElapsedTimeFld->setText(ElapsedText(ElementOf(updateInfo, 3).toDouble()));
    } catch (...) {
    }
}

// The one place where a started run ends, whether it finished or was cancelled. It opens the
// controls, lists the files again so that a new log appears, and hands over to live polling.
void frmAuxThermocoupleLogging::mTcLogger_Completed(bool bCanceled) {
    ToggleEnabled(SonicClickStartBtn, true);
    ToggleEnabled(SonicClickStopBtn, false);
    ToggleEnabled(SonicClickGraphBtn, true);
    ToggleEnabled(SonicClickHelpBtn, true);
    SetRunControls(true);
    modPageLayout::SetStatusText(bCanceled ? QStringLiteral("User aborted thermocouple logging.")
                                           : QStringLiteral("Thermocouple logging completed successfully."),
                                 this);
    // Keeps nameChanged quiet while the list is rebuilt, so the comment and the last temperatures
    // stay.
    mActivating = true;
    FillFileList(true);
    mActivating = false;
    // This is what StopClick waits for, so it is cleared once the controls and the file list are
    // up to date.
    mRunning = false;
    mRecording = false;
    TimerTc.setEnabled(true);
}

void frmAuxThermocoupleLogging::mTcLogger_UserMsg(const QString& sMsg) { modPageLayout::SetStatusText(sMsg, this); }

// Asks the logger to stop and waits for Completed to clear mRunning. An exception from AbortRun is
// ignored, and the wait still decides whether the stop worked.
void frmAuxThermocoupleLogging::StopClick() {
    // Disabled before the wait, so a second click cannot send another abort meanwhile.
    ToggleEnabled(SonicClickStopBtn, false);
    try {
        if (mTcLogger) mTcLogger->AbortRun();
    } catch (...) {
    }
    if (!modCalibPages::WaitUntil([this] { return !mRunning; }, kAbortWaitSeconds)) {
        // The logger may still be sampling: the page keeps its recording
        // state (no live readings) until Completed arrives.
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."));
        return;
    }
    TimerTc.setEnabled(true);
}

// Copies the collected rows into a table for the graph page. It does nothing during a run, when
// the rows are still growing.
void frmAuxThermocoupleLogging::GraphClick() {
    if (mRunning) return;
    ToggleEnabled(SonicClickGraphBtn, false);
    TcLogDataList data;
    data.Interval = float(CurrentInterval());
    int n = 0;
    for (const auto& row : mTcData) n = std::max(n, int(row.size()));
    // Uses the longest row but never more than mPointNum: a row of 500 values with mPointNum at
    // 480 gives 480 points. A negative count becomes 0.
    n = std::min<long>(n, std::max<long>(mPointNum, 0));
    // Without data Temps is left as created, and the graph page is still opened.
    if (mNumSel >= 1 && n >= 1) {
        data.Temps = GrArray::Make2(1, mNumSel, 1, n);
        // Moves from rows and points counted from 0 to a table counted from 1. A row shorter than
        // n is filled up with zeros.
        for (int k = 1; k <= mNumSel && k <= int(mTcData.size()); ++k)
            for (int p = 1; p <= n; ++p)
                data.Temps(k, p) = p <= int(mTcData[size_t(k - 1)].size()) ? double(mTcData[size_t(k - 1)][size_t(p - 1)]) : 0.0;
    }
    data.Title = txtBoxGrHeader->Text();
    data.Labels = mTcNames;
    data.LogType = optLogType(0)->Value() ? 0 : 1;
    // The graph type carries the time unit: 23 for milliseconds, 24 for seconds.
    const int type = optIntervalUnits(1)->Value() ? 23 : 24;
    frmAuxGraphT& graph = frmAuxGraphT::Instance();
    graph.SetTcLogData(type, data);
    const QString name = ComboDataFileName->Text().trimmed();
    // The picture is named after the log: TrTs_TcLog.txt gives TrTs_TcLog, and an empty box gives
    // TCLogging.
    graph.SaveBmpName(name.isEmpty() ? QStringLiteral("TCLogging") : modDataNames::StripSuffix(name, QStringLiteral(".txt")));
    modPageStack::GoToPage(this, &graph);
    // Graph was disabled on entry against a second click during the page change, and is ready
    // again when the user returns.
    ToggleEnabled(SonicClickGraphBtn, true);
}

// Applies the same naming steps as StartClick, so the file opened is the one a run with this text
// would write. The completed name goes back into the box for the user to see.
void frmAuxThermocoupleLogging::EditClick() {
    QString name = ComboDataFileName->Text().trimmed();
    if (name.isEmpty()) return;
    name = modDataNames::EnsureSuffix(name, QStringLiteral("_TcLog"), QStringLiteral("_TcLog.txt"));
    if (!modFileNameRules::CheckIllegalChars(name) || name.trimmed().isEmpty()) return;
    name = modDataNames::EnsureSuffix(name, QStringLiteral("_TcLog"), QStringLiteral("_TcLog.txt"));
    ComboDataFileName->SetText(name);
    modPageFrame::EditTextFile(Folders::Resolve(TcLogFolder() + name));
}

// Returning false keeps the user on the page. The question comes up only while a real run is
// recording.
bool frmAuxThermocoupleLogging::LeavePage() {
    const bool recording = mRunning && mRecording;
    if (recording &&
        Desktop::MsgBox(QStringLiteral("Do you really want to stop logging data?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return false;
    if (recording) {
        try {
            // Just requests the stop and does not wait for Completed, unlike StopClick. Errors are
            // ignored so that a failing server cannot hold the user here.
            if (mTcLogger) mTcLogger->AbortRun();
        } catch (...) {
        }
    }
    frmAuxGraphT::Instance().SetGrSaved(true);
    // No live polling while the page is left; ActivatePage starts it again.
    TimerTc.setEnabled(false);
    return true;
}
