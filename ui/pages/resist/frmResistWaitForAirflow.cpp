/*
 * Shows a notice for 60 seconds while the wind tunnel settles, then hides itself. Each activation
 * restarts the timer and notes the start time; the tick stores the time waited and hides the form,
 * which stays in memory for the next display. Closing the window by hand is refused, so the timer
 * normally ends the wait.
 */
#include "ui/pages/resist/frmResistWaitForAirflow.h"

#include "interface/generated/clsTestMgr.h"
#include "platform/clock/Clock.h"
#include "interface/generated/clsTestResist.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modGlobals.h"

#include <QLabel>

namespace {
frmResistWaitForAirflow* gInstance = nullptr;
}

frmResistWaitForAirflow& frmResistWaitForAirflow::Instance() {
    if (!gInstance) gInstance = new frmResistWaitForAirflow();
    return *gInstance;
}
bool frmResistWaitForAirflow::Exists() { return gInstance != nullptr; }

frmResistWaitForAirflow::frmResistWaitForAirflow(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistWaitForAirflow"));
    SetCaption(QStringLiteral("Waiting For Wind Tunnel... "));
    SetStartUpPosition(vbStartUpScreen);
    // Sizes are in twips: at 15 to the pixel, 6000 by 2400 gives 400 by 160 pixels.
    resize(Twips::ToPixels(6000), Twips::ToPixels(2400));
    LabelMessage = modPageFrame::AddLabel(this, QStringLiteral("LabelMessage"),
                                          QStringLiteral("Waiting for Wind Tunnel to Stabilize..."), 240, 240, 5520, 420);
    QFont f = LabelMessage->font();
    f.setBold(true);
    LabelMessage->setFont(f);
    LabelMessage->setAlignment(Qt::AlignCenter);
    Label1 = modPageFrame::AddLabel(this, QStringLiteral("Label1"),
                                    QStringLiteral("Ensure that the Wind Tunnel damper settings are adequate for the specified "
                                                   "airflow velocity range. Consult the Wind Tunnel  Operators Manual for more "
                                                   "information."),
                                    240, 800, 5520, 1200);
    Label1->setWordWrap(true);
    TimerTc.setObjectName(QStringLiteral("TimerTc"));
    TimerTc.setInterval(60000);
    connect(&TimerTc, &Ticker::Tick, this, FormHandlers::Guarded([this] {
        // Stopping the timer makes it fire once per display. The wait is measured on the monotonic
        // clock, which a change of the system time does not disturb.
        TimerTc.setEnabled(false);
        mLastWait = Clock::Monotonic() - mShownAt;
        Hide();
    }));
}

frmResistWaitForAirflow::~frmResistWaitForAirflow() {
    if (gInstance == this) gInstance = nullptr;
}

void frmResistWaitForAirflow::Form_Load() {
    TimerTc.setEnabled(false);
    if (modGlobals::G().gTestMgr) mTestResist = modGlobals::G().gTestMgr->TestResist();
}

void frmResistWaitForAirflow::Form_Activate() {
    // A fresh 60 s at every display.
    ++mDisplays;
    mShownAt = Clock::Monotonic();
    // Off and on again restarts the interval: activated at 0 s and again at 40 s, the form hides
    // at 100 s, not at 60 s.
    TimerTc.setEnabled(false);
    TimerTc.setEnabled(true);
}

void frmResistWaitForAirflow::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The wait cannot be cut short: the tunnel must settle before the run.
    if (UnloadMode == vbFormControlMenu) Cancel = 1;
}

void frmResistWaitForAirflow::Form_Unload(int& Cancel) {
    (void)Cancel;
    // Stops a pending tick from acting on a form that has been unloaded.
    TimerTc.setEnabled(false);
    mTestResist.reset();
}
