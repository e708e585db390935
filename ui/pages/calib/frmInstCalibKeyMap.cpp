/*
 * Shows a small fixed list of the hub's Alt key combinations with Continue and Help buttons. It
 * handles none of those keys itself; the hub does so in its Form_KeyUp, and the texts here must be
 * kept in step with it.
 */
#include "ui/pages/calib/frmInstCalibKeyMap.h"

#include "ui/forms/FormFonts.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modDialogParts.h"

#include <QLabel>

namespace {
frmInstCalibKeyMap* gInstance = nullptr;
}

frmInstCalibKeyMap& frmInstCalibKeyMap::Instance() {
    if (!gInstance) gInstance = new frmInstCalibKeyMap();
    return *gInstance;
}

bool frmInstCalibKeyMap::Exists() { return gInstance != nullptr; }

frmInstCalibKeyMap::frmInstCalibKeyMap(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibKeyMap"));
    if (!gInstance) gInstance = this;
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    SetCaption(QStringLiteral("Instrument Calibration - Key Codes"));
    Twips::Move(this, 0, 0, 4800, 3300);
    // The number is the label's index in LabelKeyMap, where 3 is not used. The position comes from
    // row instead, so the gap does not show: index 4 is the fourth line, at 240 + 3 * 420 = 1500.
    const QPair<int, const char*> lines[] = {{0, "Alt-F1: Calibrator Calibration"},
                                             {1, "Alt-F3: Toggle Ext. DC Checking"},
                                             {2, "Alt-F4: Disable Low Range Shifting"},
                                             {4, "Alt-F10: Reset Scale Factors"}};
    int row = 0;
    for (const auto& l : lines) {
        auto* label = LabelKeyMap.Add(l.first, new QLabel(QString::fromLatin1(l.second), this));
        Twips::Move(label, 360, 240 + row++ * 420, 4000, 330);
    }
    SonicClickContinueBtn =
        modDialogParts::AddButton(this, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 1500, 2100, 1500, 495);
    SonicClickHelpBtn = modDialogParts::AddHelpButton(this, 3600, 2100);
    // Hides the dialog without destroying it, so Instance() returns the same object next time.
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Hide(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this,
            [] { modDialogParts::ShowHelpTopic(modCalibPages::kHelpTopic); });
}

frmInstCalibKeyMap::~frmInstCalibKeyMap() {
    if (gInstance == this) gInstance = nullptr;
}
