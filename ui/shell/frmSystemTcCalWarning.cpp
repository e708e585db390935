/*
 * Shows a fixed warning and takes it away by timer. Activation starts Timer1, and its first tick
 * stops the timer, hides the form and waits briefly. The texts are set once in the constructor, so
 * the shared instance can be shown again without preparation.
 */
#include "ui/shell/frmSystemTcCalWarning.h"

#include "platform/clock/Ticker.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modWaitUtils.h"

#include <QLabel>

using namespace modDialogParts;

frmSystemTcCalWarning& frmSystemTcCalWarning::Instance() {
    static frmSystemTcCalWarning* form = new frmSystemTcCalWarning();
    return *form;
}

frmSystemTcCalWarning::frmSystemTcCalWarning(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemTcCalWarning"));
    SetCaption(QStringLiteral("Thermocouple Calibration Warning"));
    Twips::Move(this, 0, 0, 6600, 2700);
    lblInstructions1 = AddLabel(this, "lblInstructions1",
                                QStringLiteral("Warning: System Thermocouples Are Uncalibrated!"), 240, 120, 6000, 360,
                                true);
    lblInstructions2 = AddLabel(
        this, "lblInstructions2",
        QStringLiteral("Run Instrument Calibration, and calibrate thermocouples with the Brannock Labs Thermocouple "
                       "Calibrator before using this system. Contact Brannock Labs, Inc. for details."),
        240, 600, 6000, 1600);
    Timer1 = new Ticker(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &Ticker::Tick, this, [this] { Timer1_Timer(); });
}

void frmSystemTcCalWarning::Form_Activate() {
    // The interval is in milliseconds and is set before the timer is enabled, so the countdown
    // starts with the full time.
    Timer1->setInterval(5000);
    Timer1->setEnabled(true);
}

void frmSystemTcCalWarning::Timer1_Timer() {
    // Stopped first so that the timer fires once per activation and cannot tick again during the
    // wait below.
    Timer1->setEnabled(false);
    Hide();
    modWaitUtils::Wait(0.5);
}
