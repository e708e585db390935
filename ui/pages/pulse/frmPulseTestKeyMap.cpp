/*
 * Shows twelve key labels and greys the parameter entries to match the run page. The labels are
 * built once from a table, and a label's position in that table is also its index in the control
 * array; the enabled state is read again on activation. The shared form is made on first use, and
 * its destructor clears the pointer so that a later Instance() builds a new one.
 */
#include "ui/pages/pulse/frmPulseTestKeyMap.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/modPulsePages.h"

#include <QLabel>

namespace {
frmPulseTestKeyMap* gInstance = nullptr;
// The order matters: the index decides the label's place on the form, and FollowsKeysEnabled picks
// its entries by index.
const char* kKeys[12] = {"F1: Thermal Help",          "Space Bar: Begin Test",     "F4: Graphs",
                         "Cntl-F1: Inc. Preload",     "Alt-F1: Stop Test",         "Cntl-F3: Inc. Meas. Delay",
                         "Cntl-F4: Dec. Meas. Delay", "Cntl-F7: Inc. Servo Gain",  "Cntl-F8: Dec. Servo Gain",
                         "F2: Previous Menu",         "Cntl-F2: Dec. Preload",     "F6: Verify"};
// The entries of the parameter keys.
bool FollowsKeysEnabled(int i) { return i == 3 || i == 10 || (i >= 5 && i <= 8); }
}  // namespace

frmPulseTestKeyMap& frmPulseTestKeyMap::Instance() {
    if (!gInstance) gInstance = new frmPulseTestKeyMap();
    return *gInstance;
}
bool frmPulseTestKeyMap::Exists() { return gInstance != nullptr; }

frmPulseTestKeyMap::frmPulseTestKeyMap(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPulseTestKeyMap"));
    SetCaption(QStringLiteral("Power Pulse Test - Key Codes"));
    resize(520, 380);
    for (int i = 0; i < 12; ++i) {
        auto* l = LabelKeyMap.Add(i, new QLabel(QString::fromLatin1(kKeys[i]), this));
        // Two columns, filled row by row: entry 5 goes to column 1, row 2, at x 274 and y 104.
        l->setGeometry(24 + (i % 2) * 250, 20 + (i / 2) * 42, 240, 32);
    }
    SonicClickContinueBtn = new SonicClickButton(QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), this);
    SonicClickContinueBtn->setGeometry(150, 300, 120, 44);
    SonicClickHelpBtn = new SonicClickButton(QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), this);
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    SonicClickHelpBtn->setGeometry(290, 300, 80, 44);
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Hide(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPulsePages::kHelpTopic); });
}

frmPulseTestKeyMap::~frmPulseTestKeyMap() {
    if (gInstance == this) gInstance = nullptr;
}

void frmPulseTestKeyMap::Form_Load() { SetKeyPreview(true); }

void frmPulseTestKeyMap::Form_Activate() {
    SetKeyPreview(true);
    // Exists() comes first because Instance() would create the run page just to ask it. Without a
    // run page the parameter keys are grey.
    const bool keys = frmPulseTestRun::Exists() && frmPulseTestRun::Instance().KeysEnabled();
    for (int i = 0; i < 12; ++i) LabelKeyMap(i)->setEnabled(FollowsKeysEnabled(i) ? keys : true);
}

void frmPulseTestKeyMap::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    // 114 is F3, which hides the form as Continue does; the object stays for the next showing.
    if (KeyCode == 114) Hide();
}
