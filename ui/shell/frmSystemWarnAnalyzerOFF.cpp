/*
 * Reports a hardware start-up fault and offers to repeat the check. DefineErrorType stores the
 * fault and fills in the texts; the caller then shows the form and reads okDasOperation when it
 * closes. Only a successful Try Again sets that flag, while Quit clears it. The fault type is kept
 * in mFaultType because the repeated check needs it.
 */
#include "ui/shell/frmSystemWarnAnalyzerOFF.h"

#include "platform/clock/Clock.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modWaitUtils.h"

#include <QLabel>
#include <QThread>

using namespace modDialogParts;

frmSystemWarnAnalyzerOFF& frmSystemWarnAnalyzerOFF::Instance() {
    static frmSystemWarnAnalyzerOFF* form = new frmSystemWarnAnalyzerOFF();
    return *form;
}

frmSystemWarnAnalyzerOFF::frmSystemWarnAnalyzerOFF(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemWarnAnalyzerOFF"));
    SetCaption(QStringLiteral("Hardware Initialization Error"));
    Twips::Move(this, 0, 0, 6600, 3600);
    lblInstructions1 = AddLabel(this, "lblInstructions1", QStringLiteral("Hardware Initialization Error"), 240, 120,
                                6000, 360, true);
    lblFaultType = AddLabel(this, "lblFaultType", QStringLiteral("(Analog-Input Fault)"), 240, 540, 6000, 360, true);
    lblInstructions2 = AddLabel(this, "lblInstructions2",
                                QStringLiteral("The Zuzedor Ararurer appears to be turned OFF.  Check Analyzer AC "
                                               "power connection and rear panel power switch ...  then try again.  "),
                                240, 960, 6000, 1800);
    cmdQuit = AddButton(this, "cmdQuit", QStringLiteral("Quit"), 3480, 2880, 1400, 480);
    cmdTryAgain = AddButton(this, "cmdTryAgain", QStringLiteral("Try Again"), 4980, 2880, 1400, 480);
    connect(cmdQuit, &SonicClickButton::Click, this, [this] { cmdQuit_Click(); });
    connect(cmdTryAgain, &SonicClickButton::Click, this, [this] { cmdTryAgain_Click(); });
}

QString frmSystemWarnAnalyzerOFF::TextA() {
    return QStringLiteral("Zuzedor Ararurer AC power appears to be OFF or USB-link is slow or absent ... ") +
           QStringLiteral("\r\n") +
           QStringLiteral("Try restarting Quorvane with Zuzedor Ararurer ON.  Quorvane is now aborting.");
}

QString frmSystemWarnAnalyzerOFF::TextB() {
    return QStringLiteral("Power Cycler AC power appears to be OFF or USB-links are are absent ... ") +
           QStringLiteral("\r\n") + QStringLiteral("Resolve issue and try restarting Quorvane.  Quorvane is now aborting.");
}

QString frmSystemWarnAnalyzerOFF::FaultTypeText(short faultType) {
    switch (faultType) {
    case 1: return QStringLiteral("Digital-Output Fault");
    case 2: return QStringLiteral("Analog-Input Fault");
    case 3: return QStringLiteral("OkDasOperation Fault");
    case 4: return QStringLiteral("Inadequate USB Speed");
    case 5: return QStringLiteral("Power Cycler DIO Comm Fault");
    case 6: return QStringLiteral("Power Cycler ClkTimer Comm Fault");
    case 7: return QStringLiteral("Power Cycler USB-Temp Comm Fault");
    default: return QString();
    }
}

void frmSystemWarnAnalyzerOFF::DefineErrorType(short faultType, const QString& message) {
    mFaultType = faultType;
    ShowFault(faultType, message);
}

// The heading comes from the fault type, while a message, if there is one, takes precedence over
// the built-in texts. Example: type 2 with an empty message shows "Analog-Input Fault" and TextA,
// type 5 shows TextB.
void frmSystemWarnAnalyzerOFF::ShowFault(short faultType, const QString& message) {
    lblFaultType->setText(FaultTypeText(faultType));
    if (!message.isEmpty()) {
        lblInstructions2->setText(message);
        // Inadequate USB speed is reported with a button that reads OK in place of Quit.
        if (faultType == 4) cmdQuit->SetCaption(QStringLiteral("OK"));
    } else if (faultType >= 1 && faultType <= 3) {
        lblInstructions2->setText(TextA());
    } else if (faultType == 5 || faultType == 6) {
        lblInstructions2->setText(TextB());
    }
}

// Cleared at each activation so that an earlier success cannot be taken for the present result; a
// value set before the form is shown is lost.
void frmSystemWarnAnalyzerOFF::Form_Activate() { mOkDasOperation = false; }

void frmSystemWarnAnalyzerOFF::cmdTryAgain_Click() {
    bool ok = false;
    QString message;
    {
        WaitCursor hourglass;
        modWaitUtils::Wait(0.5);
        // A further 4 s without processing window messages (the analyzer needs
        // the time to come up; the dialog does not repaint meanwhile).
        const double end = Clock::Timer() + 4.0;
        // In real time this is up to 400 sleeps of 10 ms. Under a virtual clock PollStep is called
        // instead, as sleeping the thread is no way to move simulated time.
        while (Clock::TimeLeft(end) > 0) {
            if (Clock::IsVirtual()) Clock::PollStep();
            else QThread::msleep(10);
        }
        // An exception from the server counts as a failed check, and its text becomes the message,
        // so it does not escape from the click handler.
        try {
            ok = modGlobals::TheSystem()->CheckDasOperation(mFaultType, message);
        } catch (const std::exception& e) {
            ok = false;
            message = QString::fromLocal8Bit(e.what());
        }
    }
    if (ok) {
        mOkDasOperation = true;
        Hide();
        return;
    }
    // The fault type and message are shown as they stand after the check, so the texts describe
    // the latest attempt and not the first one.
    ShowFault(mFaultType, message);
    // After a failed retry no second one is offered: the remaining button, now reading OK, closes
    // the form with the flag still false.
    ToggleEnabled(cmdTryAgain, false);
    cmdQuit->SetCaption(QStringLiteral("OK"));
}

void frmSystemWarnAnalyzerOFF::cmdQuit_Click() {
    mOkDasOperation = false;
    Hide();
}
