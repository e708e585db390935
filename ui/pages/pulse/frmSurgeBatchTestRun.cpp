#include "ui/pages/pulse/frmSurgeBatchTestRun.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modPulsePages::Elem;

namespace {
frmSurgeBatchTestRun* gInstance = nullptr;
const QColor kAbortRed(0xFF, 0, 0), kResultGreen(0, 0x80, 0), kServerRed(0x80, 0, 0);

float ElemSingle(const Variant& a, int i) {
    try {
        const Variant v = Elem(a, i);
        return v.isEmpty() ? 0.0f : float(VB::Val(VB::CStr(v)));
    } catch (...) {
        return 0.0f;
    }
}

// The data file's field and row separators may not stand in a device ID.
bool IsSeparator(QChar c) { return c == QLatin1Char('|') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'); }
}  // namespace

frmSurgeBatchTestRun& frmSurgeBatchTestRun::Instance() {
    if (!gInstance) gInstance = new frmSurgeBatchTestRun();
    return *gInstance;
}
bool frmSurgeBatchTestRun::Exists() { return gInstance != nullptr; }

frmSurgeBatchTestRun::frmSurgeBatchTestRun(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSurgeBatchTestRun"));
    BuildControls();
}

frmSurgeBatchTestRun::~frmSurgeBatchTestRun() {
    if (gInstance == this) gInstance = nullptr;
}

void frmSurgeBatchTestRun::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Surge Batch Test"));
    Banner.SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    Banner.SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);

    Frame1 = AddFrame(FrameMain, QStringLiteral("Frame1"), QStringLiteral("Test Status"), 1500, 600, 8600, 3400);
    auto pair = [&](const char* name, const char* caption, const char* field, const char* fieldText, int top, QLabel*& l,
                    QLabel*& f) {
        l = AddLabel(Frame1, QString::fromLatin1(name), QString::fromLatin1(caption), 300, top, 3600, 340);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        f = AddLabel(Frame1, QString::fromLatin1(field), QString::fromLatin1(fieldText), 4100, top, 2200, 340);
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        f->setAlignment(Qt::AlignCenter);
    };
    pair("LabelTimeToSurge", "Time to Next Surge:", "LabelTimeToSurgeFld", "", 500, LabelTimeToSurge0, LabelTimeToSurgeFld);
    LabelSurgeIntervalUnits = AddLabel(Frame1, QStringLiteral("LabelSurgeIntervalUnits"), QStringLiteral("Seconds"), 6500, 500,
                                       1600, 340);
    pair("LabelTimeToSurge", "Steady Current/Power:", "LabelSsCurrPow", "5.1A / 6.3W", 1200, LabelTimeToSurge1,
         LabelSsCurrPow);
    pair("LabelNumSurgesCompleted", "Number of Surges Completed:", "LabelNumSurgesCompletedFld", "0 of 0", 1900,
         LabelNumSurgesCompleted, LabelNumSurgesCompletedFld);
    pair("LabelNumParts", "Number of Parts Tested:", "LabelNumPartsFld", "", 2600, LabelNumParts, LabelNumPartsFld);
    LabelTimeToSurge0->setObjectName(QString());
    LabelTimeToSurge1->setObjectName(QString());

    Label1 = AddLabel(FrameMain, QStringLiteral("Label1"), QStringLiteral("Next Device ID Number:"), 1800, 4400, 3600, 340);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TxtBoxDevId = new TextBox(QStringLiteral("TxtBoxDevId"), FrameMain);
    Twips::Move(TxtBoxDevId, 5600, 4380, 2200, 380);
    LabelTestMsg = AddLabel(FrameMain, QStringLiteral("LabelTestMsg"), QString(), 1500, 5200, 8600, 1600);
    LabelTestMsg->setWordWrap(true);
    LabelTestMsg->setAlignment(Qt::AlignCenter);
    QFont f = LabelTestMsg->font();
    f.setBold(true);
    LabelTestMsg->setFont(f);
    SonicClickBeginTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickBeginTestBtn"), QStringLiteral("Begin Test"), 2800,
                                       7400, 2400, 800);
    SonicClickStopTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickStopTestBtn"), QStringLiteral("Stop Test"), 6400,
                                      7400, 2400, 800);

    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [this] {
        if (!bRunning) modPageFrame::ShowHelp(modPulsePages::kHelpTopic);
    });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(SonicClickBeginTestBtn, &SonicClickButton::Click, this, [this] { BeginTest_Click(); });
    connect(SonicClickStopTestBtn, &SonicClickButton::Click, this, [this] { StopTest_Click(); });
    modNumericEntry::Spec deviceId{QStringLiteral("Device ID")};
    deviceId.identifier = true;
    modNumericEntry::Declare(TxtBoxDevId, deviceId);
    connect(TxtBoxDevId, &TextBox::Change, this, [this] {
        const QString t = TxtBoxDevId->Text();
        QString kept;
        for (QChar c : t)
            if (!IsSeparator(c)) kept += c;
        if (kept.size() == t.size()) return;
        const int at = std::max(0, TxtBoxDevId->SelStart() - int(t.size() - kept.size()));
        TxtBoxDevId->SetText(kept);
        TxtBoxDevId->SetSelStart(std::min(at, int(kept.size())));
        modSound::ErrorSound();
    });

    auto& ev = mTestSurge.events();
    ev.onProgress = [this](Variant& u, bool& c) { OnProgress(u, c); };
    ev.onUserMsg = [this](QString& m) { OnUserMsg(m); };
    ev.onCompleted = [this](bool c, Variant& info) { OnCompleted(c, info); };
    ev.onAborted = [this](const QString& m) { OnAborted(m); };
}

void frmSurgeBatchTestRun::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    if (G().gTestMgr) mTestSurge.Set(G().gTestMgr->TestSurge());
}

void frmSurgeBatchTestRun::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestSurge.Reset();
}

void frmSurgeBatchTestRun::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

QColor frmSurgeBatchTestRun::MessageColour() const { return LabelTestMsg->palette().color(QPalette::WindowText); }

void frmSurgeBatchTestRun::SetMessage(const QString& text, const QColor& colour) {
    QPalette p = LabelTestMsg->palette();
    p.setColor(QPalette::WindowText, colour);
    LabelTestMsg->setPalette(p);
    LabelTestMsg->setText(text);
}

void frmSurgeBatchTestRun::SetIdleButtons(bool idle) {
    // While an aborted run has not ended on the server, no new one starts.
    ToggleEnabled(SonicClickBeginTestBtn, idle && !bStopping);
    ToggleEnabled(SonicClickStopTestBtn, !idle);
}

void frmSurgeBatchTestRun::EnableTimeToSurge(bool enable) {
    LabelTimeToSurgeFld->setEnabled(enable);
    LabelSurgeIntervalUnits->setEnabled(enable);
}

bool frmSurgeBatchTestRun::ConfirmStopTest() {
    if (Desktop::MsgBox(QStringLiteral("Do you really want to stop the test?"), Desktop::vbYesNo | Desktop::vbExclamation) ==
        Desktop::vbNo)
        return false;
    bStopping = true;
    if (mTestSurge) mTestSurge->AbortRun();
    return true;
}

void frmSurgeBatchTestRun::Form_Activate() {
    if (bRunning) return;
    mPartsTested = 0;
    bStopping = false;
    SetMessage(QString(), kServerRed);
    TxtBoxDevId->SetText(QStringLiteral("1"));
    if (mTestSurge) mTestSurge->InitSurge();
    LabelTimeToSurgeFld->clear();
    LabelNumSurgesCompletedFld->clear();
    LabelSsCurrPow->clear();
    LabelSsCurrPow->setEnabled(false);
    LabelNumPartsFld->setText(QString::number(mPartsTested));
    modPageLayout::SetStatusText(QString(), this);
    bPowerStartNeeded = false;
    SetIdleButtons(true);
    EnableTimeToSurge(frmSurgeBatchTestSetup::Exists() && frmSurgeBatchTestSetup::Instance().SurgeRepeats() >= 2);
    WaitCursor wait;
    bPowerOn = mTestSurge ? mTestSurge->PowerStart() : false;
}

void frmSurgeBatchTestRun::BeginTest_Click() {
    SetIdleButtons(false);
    modPageLayout::SetStatusText(QStringLiteral("Surge Test started."), this);
    LabelTimeToSurgeFld->clear();
    LabelNumSurgesCompletedFld->clear();
    LabelNumPartsFld->setText(QString::number(mPartsTested));
    SetMessage(QString(), kServerRed);
    if (!mTestSurge) return;
    if (bPowerStartNeeded || !bPowerOn) {
        {
            WaitCursor wait;
            bPowerOn = mTestSurge->PowerStart();
        }
        if (!bPowerOn) return;
        bPowerStartNeeded = false;
    }
    bRunning = true;
    QString id = TxtBoxDevId->Text();
    mTestSurge->Run(id);
}

void frmSurgeBatchTestRun::StopTest_Click() {
    if (bRunning && !ConfirmStopTest()) return;
    SetIdleButtons(true);
}

void frmSurgeBatchTestRun::LeavePage(bool home) {
    if (bRunning && !ConfirmStopTest()) return;
    if (mTestSurge) mTestSurge->PowerFinish();
    bPowerOn = false;
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}
void frmSurgeBatchTestRun::Home_Click() { LeavePage(true); }
void frmSurgeBatchTestRun::Back_Click() { LeavePage(false); }

void frmSurgeBatchTestRun::Form_KeyPress(int& KeyAscii) {
    if (KeyAscii == 32 && SonicClickBeginTestBtn->isEnabled()) KeyAscii = 0;
}

void frmSurgeBatchTestRun::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    if (KeyCode == 32 && SonicClickBeginTestBtn->isEnabled() && !bRunning) {
        KeyCode = 0;
        BeginTest_Click();
    }
}

void frmSurgeBatchTestRun::OnProgress(Variant& updateInfo, bool& bCancel) {
    (void)bCancel;
    const float left = ElemSingle(updateInfo, kSDataTimeLeft);
    const float amps = ElemSingle(updateInfo, kSDataSS_I);
    const float watts = ElemSingle(updateInfo, kSDataSS_P);
    LabelTimeToSurgeFld->setText(VB::Format(Variant(left), QStringLiteral("###0")));
    if (amps >= 0.01f) {
        const QString fmt = amps <= 100.0f && watts <= 100.0f ? QStringLiteral("0.0") : QStringLiteral("#");
        LabelSsCurrPow->setText(VB::Format(Variant(amps), fmt) + QStringLiteral("A / ") + VB::Format(Variant(watts), fmt) +
                                QStringLiteral("W"));
        LabelSsCurrPow->setEnabled(true);
    } else if (!LabelSsCurrPow->text().isEmpty()) {
        LabelSsCurrPow->clear();
        LabelSsCurrPow->setEnabled(false);
    }
    mSurgeNum = Elem(updateInfo, kSDataCurrNum);
    mSurgeCount = Elem(updateInfo, kSDataMax);
    LabelNumSurgesCompletedFld->setText(VB::CStr(mSurgeNum) + QStringLiteral(" of ") + VB::CStr(mSurgeCount));
    modPageLayout::SetStatusText(QString(), this);
}

void frmSurgeBatchTestRun::OnUserMsg(QString& msg) {
    if (!msg.contains(QStringLiteral("Test completed"))) SetMessage(msg, kServerRed);
}

void frmSurgeBatchTestRun::OnCompleted(bool bCanceled, Variant& testInfo) {
    bRunning = false;
    // The run has ended on the server, whichever way: a stop asked for is over.
    bStopping = false;
    SetIdleButtons(true);
    if (bCanceled) {
        modPageLayout::SetStatusText(QStringLiteral("Test aborted due to error."), this);
        bPowerStartNeeded = true;
        return;
    }
    SetMessage(modPulsePages::ElemText(testInfo, 2), kResultGreen);
    ++mPartsTested;
    LabelNumPartsFld->setText(QString::number(mPartsTested));
    LabelNumSurgesCompletedFld->setText(VB::CStr(mSurgeNum) + QStringLiteral(" of ") + VB::CStr(mSurgeCount));
    const double id = VB::Val(TxtBoxDevId->Text());
    if (id != 0) TxtBoxDevId->SetText(VB::Format(Variant(id + 1), QStringLiteral("#")));
}

void frmSurgeBatchTestRun::OnAborted(const QString& errmsg) {
    bRunning = false;
    bStopping = false;
    SetIdleButtons(true);
    SetMessage(errmsg, kAbortRed);
    bPowerStartNeeded = true;
    modPageLayout::SetStatusText(QStringLiteral("User aborted test."), this);
}
