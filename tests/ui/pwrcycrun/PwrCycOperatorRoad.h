// The operator's road to the power-cycling run page of a new test, acted
// through tests/support/OperatorInput.h only: the set-up page (the server's
// current setup, the cycler units ticked, a data file named), the new-test
// question answered Yes, the conditions of one unit's eight ports (4 A at
// 1.2 V, 1 s ON at 50 %, a 1-minute interval), the recalibration against
// the thermocouple, Begin Test. The server holds the setup "PC1" of earlier
// tests (PwrCycPagesSupport::ServerPwrCycSetup).
#pragma once

#include "EventSpin.h"
#include "OperatorInput.h"

#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QTimer>

#include <functional>

namespace PwrCycOperatorRoad {

// From the main page to the conditions page of a new test "Run1" on one
// unit; inFront tells that a page stands in front.
inline void ToConditions(const std::function<bool(Form*)>& inFront) {
    using namespace OperatorInput;
    Click(modPageStack::MainPage()->findChild<SonicClickButton*>(QStringLiteral("SonicClickPowerCyclerBtn")));
    frmPwrCycPulseSetup* setup = &frmPwrCycPulseSetup::Instance();
    QVERIFY(inFront(setup));
    QCOMPARE(setup->SetupBox()->Text(), QString("PC1"));
    Tick(setup->ChkEnableTarn);
    StepTo(setup->UpDownTarns, 1);
    Tick(setup->DataFileTypeBtn(1));
    TypeInto(setup->DataBox(), "Run1", setup->SetupFileComment);
    auto asked = std::make_shared<bool>(false);
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, asked] {
        if (!frmPwrCycInitResume::Exists() || !frmPwrCycInitResume::Instance().isVisible()) return;
        poll->stop();
        poll->deleteLater();
        *asked = true;
        Click(frmPwrCycInitResume::Instance().SonicClickYesBtn);
    });
    poll->start();
    Click(setup->SonicClickContinueBtn);
    frmPwrCycTestCond* c = &frmPwrCycTestCond::Instance();
    QVERIFY(inFront(c));
    QVERIFY(*asked);
    for (int k = 0; k < 8; ++k) {
        if (!c->CheckChannel(k)->isChecked()) Tick(c->CheckChannel(k));
        QVERIFY2(c->CheckChannel(k)->isChecked(), qPrintable(QString("port %1").arg(k + 1)));
    }
    TypeInto(c->BoxHeatI, "4", c->BoxDevHeatV);
    TypeInto(c->BoxDevHeatV, "1.2", c->BoxHeatI);
    StepTo(c->UpDownTestInterval, 1);
}

// From the conditions page through the recalibration to the run page.
inline void ToRunPage(const std::function<bool(Form*)>& inFront) {
    using namespace OperatorInput;
    Click(frmPwrCycTestCond::Instance().SonicClickContinueBtn);
    frmPwrCycTestRecal* recal = &frmPwrCycTestRecal::Instance();
    QVERIFY(inFront(recal));
    Tick(recal->OptionRecalib(2));
    QVERIFY(kestrel::test::Spin([recal] { return recal->SonicClickRecalBtn->isEnabled(); }, 30000));
    Click(recal->SonicClickRecalBtn);
    QVERIFY(kestrel::test::Spin([recal] { return recal->SonicClickBeginTestBtn->isEnabled(); }, 30000));
    Click(recal->SonicClickBeginTestBtn);
    frmPwrCycTestRun* run = &frmPwrCycTestRun::Instance();
    QVERIFY(inFront(run));
    QVERIFY2(kestrel::test::Spin([run] { return run->SonicClickTrialTestBtn->isEnabled(); }, 30000),
             qPrintable(run->MessageText()));
}

}  // namespace PwrCycOperatorRoad
