/*
 * Prompts for the interlock button of the oil bath or the oven and reports through TimeIsUp that
 * the wait is over. Activation takes the text from the setup page's choice and starts the timer.
 * The tick or the OK button, whichever comes first, stops the timer, emits the signal and takes
 * the prompt away.
 */
#include "ui/pages/heating/frmJunctionCalibBathMsg.h"

#include "ui/forms/FormHandlers.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/pages/heating/frmJunctionCalibSetup.h"

#include <QLabel>
#include <QTimer>

frmJunctionCalibBathMsg& frmJunctionCalibBathMsg::Instance() {
    static frmJunctionCalibBathMsg* form = new frmJunctionCalibBathMsg();
    return *form;
}

frmJunctionCalibBathMsg::frmJunctionCalibBathMsg(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmJunctionCalibBathMsg"));
    SetCaption(QStringLiteral("Heater Interlock Reminder"));
    resize(440, 150);
    auto* label = LabelKeyMap.Add(0, new QLabel(this));
    label->setGeometry(16, 16, 408, 60);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(11);
    f.setBold(true);
    label->setFont(f);
    SonicClickOKBtn = new SonicClickButton(QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), this);
    SonicClickOKBtn->setGeometry(170, 92, 100, 40);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, FormHandlers::Guarded([this] { TimerTick(); }));
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OKClick(); });
}

void frmJunctionCalibBathMsg::Form_Activate() {
    // Read again on activation, because the one lasting instance may be shown for a bath in one
    // run and an oven in the next.
    LabelKeyMap(0)->setText(frmJunctionCalibSetup::Instance().BathSelected()
                                ? QStringLiteral("Push Safety Interlock Button on Calibration Oil Bath")
                                : QStringLiteral("Push Safety Interlock Button on Grieve Calibration Oven"));
    Timer1->start();
}

void frmJunctionCalibBathMsg::TimerTick() {
    // The timer is not single-shot, so it is stopped before the signal goes out; left running, it
    // could raise TimeIsUp again for the same prompt.
    Timer1->stop();
    emit TimeIsUp();
    Hide();
}

void frmJunctionCalibBathMsg::OKClick() {
    Timer1->stop();
    emit TimeIsUp();
    Unload();
}
