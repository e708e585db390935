/*
 * Asks how a running test is to stop and hands the answer to the run page as a number: 1 for at
 * once, 2 for after the next evaluation, 0 for a cancelled stop. Both buttons pass their code on
 * and then unload the dialog, which stops nothing itself.
 */
#include "ui/pages/pwrcycle/frmPwrCycTerminate.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"

#include <QGroupBox>

namespace {
frmPwrCycTerminate* gInstance = nullptr;
}

frmPwrCycTerminate& frmPwrCycTerminate::Instance() {
    if (!gInstance) gInstance = new frmPwrCycTerminate();
    return *gInstance;
}
bool frmPwrCycTerminate::Exists() { return gInstance != nullptr; }

frmPwrCycTerminate::frmPwrCycTerminate(QWidget* parent) : Form(parent) {
    using namespace modPageFrame;
    setObjectName(QStringLiteral("frmPwrCycTerminate"));
    SetCaption(QStringLiteral("Options for Stopping Test"));
    resize(Twips::ToPixels(5200), Twips::ToPixels(3000));
    Frame1 = AddFrame(this, QStringLiteral("Frame1"), QStringLiteral("Test Termination Options"), 240, 120, 4700, 1600);
    auto* now = Option1.Add(0, new OptionButton(QString(), QStringLiteral("Stop Test Immediately"), Frame1));
    Twips::Move(now, 300, 400, 4100, 340);
    auto* after = Option1.Add(1, new OptionButton(QString(), QStringLiteral("Stop Test After Next Evaluation"), Frame1));
    Twips::Move(after, 300, 900, 4100, 340);
    SonicClickOKBtn = AddButton(this, QStringLiteral("SonicClickOKBtn"), QStringLiteral("Stop Test"), 480, 1950, 1900, 560);
    SonicClickCancelBtn =
        AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel Stop"), 2820, 1950, 1900, 560);
    // Selects the clicked button explicitly; OK_Click later reads the choice from the buttons, as
    // no other copy is kept.
    Option1.On(&OptionButton::Click, [this](int i) { Option1(i)->SetValue(true); });
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OK_Click(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { Cancel_Click(); });
}

frmPwrCycTerminate::~frmPwrCycTerminate() {
    if (gInstance == this) gInstance = nullptr;
}

// Each load starts again at the immediate stop, whatever was chosen before.
void frmPwrCycTerminate::Form_Load() { Option1(0)->SetValue(true); }

void frmPwrCycTerminate::OK_Click() {
    const int code = Option1(1)->Value() ? 2 : 1;
    // Instance() would build a run page if there were none, so Exists() is asked first.
    if (frmPwrCycTestRun::Exists()) frmPwrCycTestRun::Instance().SetTerminationCode(code);
    Unload();
}

void frmPwrCycTerminate::Cancel_Click() {
    // Code 0 also withdraws a stop code set earlier.
    if (frmPwrCycTestRun::Exists()) frmPwrCycTestRun::Instance().SetTerminationCode(0);
    Unload();
}
