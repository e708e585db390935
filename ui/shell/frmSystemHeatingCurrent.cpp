/*
 * Asks which of three maximum heating currents the instrument has and stores the answer in the
 * global system parameters. Loading selects the first option, and OK turns the chosen index into
 * amps through CurrentOfOption, changes one array slot and hides the window. The option index
 * links captions and amps, so both lists must keep the same order.
 */
#include "ui/shell/frmSystemHeatingCurrent.h"

#include "interface/generated/Enums.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"

#include <QLabel>

using namespace modDialogParts;

frmSystemHeatingCurrent& frmSystemHeatingCurrent::Instance() {
    static frmSystemHeatingCurrent* form = new frmSystemHeatingCurrent();
    return *form;
}

frmSystemHeatingCurrent::frmSystemHeatingCurrent(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemHeatingCurrent"));
    SetCaption(QStringLiteral("Specify System Heating Current"));
    Twips::Move(this, 0, 0, 6600, 3300);
    lblInstructions1 = AddLabel(this, "lblInstructions1", QStringLiteral("Specify System Heating Current"), 240, 120,
                                6000, 360, true);
    lblInstructions = AddLabel(this, "lblInstructions",
                               QStringLiteral("Please specify the maximum System Heating Current of your instrument.  "
                                              "Note: The maximum System Heating Current is determined by components "
                                              "inside your Kestrel 7 Zuzedor Ararurer. "),
                               240, 600, 6000, 1000);
    lblSerialNum = AddLabel(this, "lblSerialNum", QStringLiteral("Heating Current:"), 240, 1800, 1700, 360);
    static const char* const captions[3] = {"2A", "10A", "20A"};
    for (int k = 0; k < 3; ++k) {
        auto* o = OptionSystemHeatingCurrent.Add(k, new OptionButton(QString(), QString::fromLatin1(captions[k]), this));
        Twips::Move(o, 2000 + k * 1100, 1780, 1000, 360);
    }
    cmdOK = AddButton(this, "cmdOK", QStringLiteral("OK"), 4980, 2520, 1400, 480);
    cmdHelp = AddHelpButton(this, 240, 2580);
    connect(cmdOK, &SonicClickButton::Click, this, [this] { cmdOK_Click(); });
    connect(cmdHelp, &SonicClickButton::Click, this, [] { ShowHelpTopic(10); });
}

// Starts at 2A whatever the parameters hold; the stored limit is not read back.
void frmSystemHeatingCurrent::Form_Load() { OptionSystemHeatingCurrent(0)->SetValue(true); }

// Maps an index to the amps in its caption. The -1 that cmdOK_Click passes when no option is set
// ends in the default, 10.
int frmSystemHeatingCurrent::CurrentOfOption(int index) {
    switch (index) {
    case 0: return 2;
    case 1: return 10;
    case 2: return 20;
    default: return 10;
    }
}

void frmSystemHeatingCurrent::cmdOK_Click() {
    int chosen = -1;
    for (int k = 0; k < 3; ++k) {
        if (OptionSystemHeatingCurrent(k)->Value()) {
            chosen = k;
            break;
        }
    }
    modGlobals::QuorvaneState& g = modGlobals::G();
    if (g.gSysParams.isArray()) {
        // Changes a local array and stores it back as a whole. With 20A selected, chosen is 2 and
        // the slot receives the 16-bit integer 20. Without an array nothing is stored, yet the
        // window still hides.
        VBArray p = g.gSysParams.array();
        p.set(kSP_CurrLimit, Variant(int16_t(CurrentOfOption(chosen))));
        g.gSysParams = Variant(std::move(p));
    }
    Hide();
}
