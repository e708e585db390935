/*
 * Holds the caller for the warm-up by running a loop inside the dialog's activation. Each pass
 * handles events, waits half a second on the program's clock and redraws the time left, until the
 * time is up or mWaiting is cleared. The buttons and the close box only change flags; the loop
 * itself unloads the dialog and derives the cancel flag from mWaiting. The manual dialog runs the
 * same loop but keeps moving the end time forward until Continue is clicked.
 */
#include "ui/pages/calib/frmTcCalWait.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "platform/clock/Clock.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modWaitUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace {
frmTcCalWait* gWait = nullptr;
frmTcCalWaitMan* gWaitMan = nullptr;
const QString kSettle = QStringLiteral(
    "Tc Amplifiers must be allowed to stabilize after being connected to the Tc Calibrator.   After this 3 minute "
    "\"warm-up\" period, the calibration will commence.");
// A shorter pass than one second keeps the seconds display from skipping and lets an abort take
// effect within about one pass.
constexpr double kPassSeconds = 0.5;

// The end of the warm-up: the time of day plus its length, in whole seconds.
int32_t EndTime() { return int32_t(std::nearbyint(Clock::Timer() + modTcCalWait::kWarmUpSeconds)); }

// The screen's pointer back to the default.
void DefaultPointer() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

QLabel* Title(QWidget* parent) {
    QLabel* l = modDialogParts::AddLabel(parent, QStringLiteral("Label1"), QStringLiteral("Tc Amplifier Settling Period"),
                                         240, 180, 5400, 360);
    QFont f = l->font();
    f.setBold(true);
    // Scaled from the label's own size, so the heading follows the page font.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
}  // namespace

namespace modTcCalWait {
// 125 seconds give 2 and 5, shown as "2:05"; 45 seconds show as ":45". Callers clamp a negative
// rest to 0 first.
QString CountdownText(int secondsLeft) {
    const int m = secondsLeft / 60, s = secondsLeft - 60 * m;
    return QStringLiteral("Warm-up Left:   ") + VB::Format(Variant(int32_t(m)), QStringLiteral("#")) +
           QStringLiteral(":") + VB::Format(Variant(int32_t(s)), QStringLiteral("00"));
}

// Ports count from 1, hence the base one letter before "r".
QString PortLetter(int tcChan) { return QString(QChar(char16_t(u'q' + tcChan))); }
}  // namespace modTcCalWait

// ---------------------------------------------------------------- frmTcCalWait

frmTcCalWait& frmTcCalWait::Instance() {
    if (!gWait) gWait = new frmTcCalWait();
    return *gWait;
}

bool frmTcCalWait::Exists() { return gWait != nullptr; }

frmTcCalWait::frmTcCalWait(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmTcCalWait"));
    if (!gWait) gWait = this;
    // Topmost, so the operator sees the countdown over every page.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    SetCaption(QStringLiteral("Starting Tc Calibration"));
    Twips::Move(this, 0, 0, 6000, 3600);
    Label1 = Title(this);
    // Stands until the loop's first pass rewrites it, so it has to agree with kWarmUpSeconds.
    lblTimeLeft = modDialogParts::AddLabel(this, QStringLiteral("lblTimeLeft"), QStringLiteral("Warm-up Left:   3:00"),
                                           240, 700, 5400, 360);
    lblTimeLeft->setAlignment(Qt::AlignCenter);
    lblSaveOrNot = modDialogParts::AddLabel(this, QStringLiteral("lblSaveOrNot"), kSettle, 360, 1200, 5200, 1000);
    lblSaveOrNot->setWordWrap(true);
    SonicClickCancelBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickCancelBtn"),
                                                    QStringLiteral("Abort Calibration"), 1900, 2500, 2200, 495);
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { AbortClick(); });
}

frmTcCalWait::~frmTcCalWait() {
    if (gWait == this) gWait = nullptr;
}

void frmTcCalWait::Form_Activate() {
    DefaultPointer();
    // Canceled is the assumption until the countdown has run out.
    mCanceled = true;
    // Returns only when the wait is over, so the activation event stays open for the whole
    // warm-up.
    RunCountdown();
}

void frmTcCalWait::RunCountdown() {
    // Fixed once, before the loop, so that slow passes do not lengthen the warm-up.
    mEndTime = EndTime();
    mWaiting = true;
    int r = modTcCalWait::kWarmUpSeconds;
    do {
        // Events come before the test, so an abort already queued ends the loop without another
        // wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!mWaiting) break;
        Clock::Wait(kPassSeconds, QEventLoop::AllEvents);
        r = modWaitUtils::SecondsLeft(mEndTime);
        // A pass can finish after the end time; the clamp lets the display stop at ":00".
        lblTimeLeft->setText(modTcCalWait::CountdownText(std::max(r, 0)));
    } while (r > 0 && mWaiting);
    // If mWaiting still stands, the time ran out; if not, someone aborted. It must be read before
    // the next line clears it.
    mCanceled = !mWaiting;
    mWaiting = false;
    // Marks the unload as the loop's own, so Form_QueryUnload lets it through. The form has to
    // outlive Unload, since the flag is reset afterwards.
    mFinishing = true;
    Unload();
    mFinishing = false;
}

// Only the window's close box is refused; an unload of another mode passes with Cancel untouched.
void frmTcCalWait::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The close box during the countdown is the abort button: the countdown
    // ends at its next pass and unloads the dialog itself.
    if (!mFinishing && mWaiting && UnloadMode == vbFormControlMenu) {
        mWaiting = false;
        Cancel = 1;
    }
}

// ---------------------------------------------------------------- frmTcCalWaitMan

frmTcCalWaitMan& frmTcCalWaitMan::Instance() {
    if (!gWaitMan) gWaitMan = new frmTcCalWaitMan();
    return *gWaitMan;
}

bool frmTcCalWaitMan::Exists() { return gWaitMan != nullptr; }

frmTcCalWaitMan::frmTcCalWaitMan(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmTcCalWaitMan"));
    if (!gWaitMan) gWaitMan = this;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    SetCaption(QStringLiteral("Starting Tc Calibration"));
    Twips::Move(this, 0, 0, 6000, 3900);
    Label1 = Title(this);
    lblTimeLeft = modDialogParts::AddLabel(this, QStringLiteral("lblTimeLeft"),
                                           QStringLiteral("Warm-up Time Left:   3:00"), 240, 700, 5400, 360);
    lblTimeLeft->setAlignment(Qt::AlignCenter);
    // Covers the same area as steps 1 and 2, so the settling text and those steps take turns: the
    // steps before Continue, this text after it.
    auto* l0 = LabInstr.Add(0, modDialogParts::AddLabel(this, QString(), kSettle, 360, 1150, 5200, 1000));
    l0->setWordWrap(true);
    // Left empty because the port letter depends on the channel; Form_Activate fills it in.
    LabInstr.Add(1, modDialogParts::AddLabel(this, QString(), QString(), 600, 1150, 5000, 330));
    LabInstr.Add(2, modDialogParts::AddLabel(this, QString(), QStringLiteral("2)  Set calibrator to 20 deg. C"), 600,
                                             1550, 5000, 330));
    LabInstr.Add(3, modDialogParts::AddLabel(this, QString(), QStringLiteral("3)  Hit Continue button"), 600, 1950,
                                             5000, 330));
    SonicClickContinueBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickContinueBtn"),
                                                      QStringLiteral("Continue"), 1000, 2800, 1800, 495);
    SonicClick1Abort = modDialogParts::AddButton(this, QStringLiteral("SonicClick1Abort"), QStringLiteral("Abort"), 3200,
                                                 2800, 1800, 495);
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { ContinueClick(); });
    connect(SonicClick1Abort, &SonicClickButton::Click, this, [this] { AbortClick(); });
}

frmTcCalWaitMan::~frmTcCalWaitMan() {
    if (gWaitMan == this) gWaitMan = nullptr;
}

void frmTcCalWaitMan::Form_Activate() {
    DefaultPointer();
    mCanceled = true;
    SonicClickContinueBtn->setFocus();
    // An earlier run may have hidden steps 1 and 2 and overwritten step 3, so the labels are put
    // back to their starting state at each activation.
    LabInstr(1)->show();
    LabInstr(3)->show();
    // SetTcChan has to come before the dialog is shown; channel 2 gives "port Ts".
    LabInstr(1)->setText(QStringLiteral("1)  Connect calibrator to tester thermocouple port T") +
                         modTcCalWait::PortLetter(mTcChan));
    LabInstr(2)->setText(QStringLiteral("2)  Set calibrator to 20 deg. C"));
    LabInstr(2)->show();
    LabInstr(3)->setText(QStringLiteral("3)  Hit Continue button"));
    modPageLayout::ToggleButtonEnabled(SonicClickContinueBtn, true);
    LabInstr(0)->hide();
    // Must be reset before the loop starts, or a second run would count down without waiting for
    // Continue.
    mStarted = false;
    lblTimeLeft->setVisible(false);
    RunManualWait();
}

void frmTcCalWaitMan::RunManualWait() {
    mWaiting = true;
    int r = modTcCalWait::kWarmUpSeconds;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!mWaiting) break;
        // The countdown stands at its start until Continue.
        if (!mStarted) mEndTime = EndTime();
        lblTimeLeft->setVisible(mStarted);
        Clock::Wait(kPassSeconds, QEventLoop::AllEvents);
        r = modWaitUtils::SecondsLeft(mEndTime);
        // Before Continue the rest is held at 1 or more, so the loop cannot end by time, even
        // after a long pass.
        if (!mStarted) r = std::max(r, 1);
        lblTimeLeft->setText(modTcCalWait::CountdownText(std::max(r, 0)));
    } while (r > 0 && mWaiting);
    mCanceled = !mWaiting;
    mWaiting = false;
    mFinishing = true;
    Unload();
    mFinishing = false;
    DefaultPointer();
}

void frmTcCalWaitMan::ContinueClick() {
    // Continue is accepted once per run; Form_Activate enables the button again.
    modPageLayout::ToggleButtonEnabled(SonicClickContinueBtn, false);
    LabInstr(0)->show();
    LabInstr(1)->hide();
    LabInstr(2)->hide();
    // Step 3's label is reused for the wait text, and the leading spaces move it towards the
    // middle.
    LabInstr(3)->setText(QString(36, QLatin1Char(' ')) + QStringLiteral("... Please wait ..."));
    // The running loop sees this on its next pass, shows the time label and stops moving the end
    // time.
    mStarted = true;
}

void frmTcCalWaitMan::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (!mFinishing && mWaiting && UnloadMode == vbFormControlMenu) {
        // The window stays because RunManualWait is still running on it; that loop ends at its
        // next test and unloads the form as canceled.
        mWaiting = false;
        Cancel = 1;
    }
}
