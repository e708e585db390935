/*
 * Shows a fixed list of key commands and greys those that do not apply to the page it was opened
 * from. The constructor builds one label per row of the text table. At each activation
 * Form_Activate looks at the previous page and picks a mode, and SetKeyMapMode recolours the
 * labels and rewords the Continue tip to match. Leaving by the button or by its key just hides the
 * form, so Instance() hands out the same one next time.
 */
#include "ui/pages/resist/frmResistTestKeyMap.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QLabel>

namespace {

// The pointer sits behind a function so that it is set up at first use. The destructor puts it
// back to null, and a later Instance() then builds a new form.
frmResistTestKeyMap*& Slot() {
    static frmResistTestKeyMap* form = nullptr;
    return form;
}

// The row number is an index into kRowTops, not a distance; group decides in which mode the text
// is lit.
struct KeyText {
    const char* caption;
    int left, row;  // twips from the left, row 1..7
    int group;      // 0 always, 1 run, 2 recalibration
};

// Alt+F2 stops the current test on the run page, as Alt+F1 does.
constexpr KeyText kTexts[frmResistTestKeyMap::kKeyTexts] = {
    {"F1: Thermal Help", 750, 1, 0},
    {"F2: Previous Menu", 750, 2, 0},
    {"F3: Channel Toggle", 750, 3, 1},
    {"F4: Graphs", 750, 4, 1},
    {"Alt-F1: End Current Test", 750, 5, 1},
    {"Alt-F2: End Current Test", 750, 6, 1},
    {"Cntl-F3: Inc. Meas. Delay", 5400, 1, 1},
    {"Cntl-F4: Dec. Meas. Delay", 5400, 2, 1},
    {"Cntl-F7: Inc. Servo Gain", 5400, 3, 1},
    {"Cntl-F8: Dec. Servo Gain", 5400, 4, 1},
    {"Page Up: Accuracy Estimate", 5400, 5, 1},
    {"Alt-F3: Disable Ext. DC Check", 5400, 6, 2},
    {"Alt-F4: Disable Range Shifting", 720, 7, 2},
    {"Alt-F5: Tj Hi-Range Lock", 5400, 7, 2},
};
// Entry 0 is a filler because rows count from 1: row 3 lies at 1900 twips.
constexpr int kRowTops[8] = {0, 600, 1250, 1900, 2550, 3200, 3850, 4500};

}  // namespace

frmResistTestKeyMap& frmResistTestKeyMap::Instance() {
    if (!Slot()) Slot() = new frmResistTestKeyMap();
    return *Slot();
}

bool frmResistTestKeyMap::Exists() { return Slot() != nullptr; }

frmResistTestKeyMap::frmResistTestKeyMap(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestKeyMap"));
    SetCaption(QStringLiteral("Thermal Resistance Test -  Key Codes"));
    Twips::Move(this, 0, 0, 9900, 6300);
    setStyleSheet(QStringLiteral("frmResistTestKeyMap { background-color: #004080; }"));
    for (int i = 0; i < kKeyTexts; ++i) {
        auto* l = LabelKeyMap.Add(i, new QLabel(QString::fromLatin1(kTexts[i].caption), this));
        Twips::Move(l, kTexts[i].left, kRowTops[kTexts[i].row], 4000, 360);
        QFont f = l->font();
        f.setPointSize(11);
        f.setBold(true);
        l->setFont(f);
    }
    SonicClickContinueBtn = new SonicClickButton(QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), this);
    Twips::Move(SonicClickContinueBtn, 3750, 5250, 1800, 600);
    SonicClickHelpBtn = new SonicClickButton(QStringLiteral("SonicClickHelpBtn"), QStringLiteral(" ?"), this);
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    Twips::Move(SonicClickHelpBtn, 8700, 5250, 600, 600);
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { ContinueClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });
}

frmResistTestKeyMap::~frmResistTestKeyMap() {
    // A form built directly with the constructor must not drop the shared pointer.
    if (Slot() == this) Slot() = nullptr;
}

void frmResistTestKeyMap::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void frmResistTestKeyMap::Form_Activate() {
    // The recalibration page is reached from the condition pages and
    // re-entered from the run page; the run page from the recalibration page.
    const Form* prev = modPageStack::GetPreviousPage();
    // Without a previous page the name is empty, matches none of the names below and gives mode 1.
    const QString n = prev ? prev->objectName() : QString();
    const bool recal = n == QLatin1String("frmResistTestCondList") || n == QLatin1String("frmResistTestCondMatrix") ||
                       n == QLatin1String("frmResistTestRun");
    SetKeyMapMode(recal ? 0 : 1);
    SetKeyPreview(true);
    const modResistPages::RunPageLink* run = modResistPages::RunPage();
    // Help is blocked while a run is in progress; without a run page link it stays available.
    ToggleEnabled(SonicClickHelpBtn, !(run && run->IsRunning()));
}

void frmResistTestKeyMap::SetKeyMapMode(int mode) {
    mMode = mode;
    for (int i = 0; i < kKeyTexts; ++i) {
        const int g = kTexts[i].group;
        // In mode 0 group 2 is lit and group 1 greyed, in mode 1 the reverse; group 0 is lit in
        // both.
        const bool on = g == 0 || (g == 1 && mode == 1) || (g == 2 && mode == 0);
        LabelKeyMap(i)->setEnabled(on);
        LabelKeyMap(i)->setStyleSheet(on ? QStringLiteral("color: #FFFFFF;") : QStringLiteral("color: #808080;"));
    }
    SonicClickContinueBtn->setToolTip(mode == 0 ? QStringLiteral("Return to Recalibration (F3)")
                                                : QStringLiteral("Return to Thermal Resistance (F3)"));
}

void frmResistTestKeyMap::ContinueClick() { Hide(); }

void frmResistTestKeyMap::Form_KeyUp(int& KeyCode, int) {
    // 114 is the key code of F3, the key named in the Continue tip.
    if (KeyCode == 114) ContinueClick();
}
