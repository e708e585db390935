/*
 * Edits four start options that live partly in flags of the global state and partly in slots of
 * its gSysParams array. Form_Activate copies the state into the check boxes, the original-defaults
 * button changes only the boxes, and Save carries them back to the state, the ini file and the
 * test manager. Cancel unloads without touching the state. The methods share the box indexes 0 to
 * 3, so the order of the captions must match them.
 */
#include "ui/shell/frmSystemDefaults.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"

#include <QGroupBox>

using modGlobals::G;

namespace {
// Reads one slot as a boolean. A missing array, or an exception from the lookup or conversion,
// counts as off, so the dialog can open before the parameters are there.
bool Flag(int item) {
    const Variant& p = G().gSysParams;
    if (!p.isArray()) return false;
    try {
        return VB::CBool(p.array().get(item));
    } catch (...) {
        return false;
    }
}
} // namespace

frmSystemDefaults& frmSystemDefaults::Instance() {
    static frmSystemDefaults* form = new frmSystemDefaults();
    return *form;
}

frmSystemDefaults::frmSystemDefaults(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemDefaults"));
    SetCaption(QStringLiteral("Operational Default Selections"));
    Twips::Move(this, 0, 0, 7800, 3900);
    auto* frame = new QGroupBox(QStringLiteral("Operation Default Options"), this);
    frame->setObjectName(QStringLiteral("frmPrintOptions"));
    Twips::Move(frame, 240, 120, 7300, 2500);
    const char* captions[4] = {"Default-Check Heating Characterization after Thermal Resistance",
                               "Create MS XLS Data Files", "Show Surge Test Button on Main Menu",
                               "Automatically Simulate JEDEC Rjc Model when Saved"};
    for (int i = 0; i < 4; ++i) {
        CheckBox* c = chkBoxDefault.Add(i, new CheckBox(QString(), QString::fromLatin1(captions[i]), frame));
        // Rows are 500 apart: the last box starts at 1860 and ends at 2220, inside the 2500-high
        // frame. A further row would need a taller one.
        Twips::Move(c, 200, 360 + i * 500, 6900, 360);
    }
    cmdSetOriginal = modDialogParts::AddButton(this, "cmdSetOriginal", QStringLiteral("Set Original Defaults"), 240,
                                               2900, 2600, 540);
    cmdSave = modDialogParts::AddButton(this, "cmdSave", QStringLiteral("Save Defaults"), 3000, 2900, 2200, 540);
    cmdCancel = modDialogParts::AddButton(this, "cmdCancel", QStringLiteral("Cancel"), 5400, 2900, 2100, 540);
    connect(cmdSetOriginal, &SonicClickButton::Click, this, [this] { SetOriginal_Click(); });
    connect(cmdSave, &SonicClickButton::Click, this, [this] { Save_Click(); });
    connect(cmdCancel, &SonicClickButton::Click, this, [this] { Unload(); });
}

// Replaces the ticks with the stored state each time it runs, so unsaved changes do not survive
// it.
void frmSystemDefaults::Form_Activate() {
    chkBoxDefault(0)->SetValue(G().gHcAfterRtDefault ? vbChecked : vbUnchecked);
    chkBoxDefault(1)->SetValue(Flag(kSp_OutputXLSdata) ? vbChecked : vbUnchecked);
    chkBoxDefault(2)->SetValue(Flag(kSP_ShowSurgeTest) ? vbChecked : vbUnchecked);
    chkBoxDefault(3)->SetValue(G().gAutoSimulateJedecRjc ? vbChecked : vbUnchecked);
}

void frmSystemDefaults::SetOriginal_Click() {
    // Ticks all four and then clears index 2, giving on, on, off, on. Nothing is stored until
    // Save.
    for (int i = 0; i < 4; ++i) chkBoxDefault(i)->SetValue(vbChecked);
    chkBoxDefault(2)->SetValue(vbUnchecked);
}

void frmSystemDefaults::Save_Click() {
    modGlobals::QuorvaneState& g = G();
    g.gHcAfterRtDefault = chkBoxDefault(0)->Value() == vbChecked;
    g.gAutoSimulateJedecRjc = chkBoxDefault(3)->Value() == vbChecked;
    const bool surge = chkBoxDefault(2)->Value() == vbChecked;
    // The surge choice is held twice, here and in the array slot below; both must be set from the
    // same value to agree.
    g.gIniGeneral.ShowSurgeTest = surge;
    if (g.gSysParams.isArray()) {
        g.gSysParams.array().set(kSp_OutputXLSdata, Variant(chkBoxDefault(1)->Value() == vbChecked));
        g.gSysParams.array().set(kSP_ShowSurgeTest, Variant(surge));
    }
    // Takes no arguments, so the globals have to hold the new values before this call.
    modIniFiles::WriteQuorvaneIni();
    try {
        // Sends the whole array, so slots this dialog does not edit go along as they are. An
        // exception does not keep the window from closing.
        if (g.gTestMgr && g.gSysParams.isArray()) g.gTestMgr->System()->let_SysParams(g.gSysParams);
    } catch (...) {
        // The server reports a failed store through its error event.
    }
    Unload();
}
