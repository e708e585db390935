/*
 * Shows the key codes of the heating graph page as a column of labels built from one table. The
 * table's order sets the place on the screen, while each entry's index sets its number in
 * LabelKeyMap, so the two orders differ. ShownLines goes back from the control array to the screen
 * order by sorting on the labels' positions. Continue unloads the form and nothing is handed back.
 */
#include "ui/pages/heating/frmHeatingCharTestGrKeyMap.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modPageLayout.h"

#include <QLabel>

#include <algorithm>

namespace {
frmHeatingCharTestGrKeyMap* gInstance = nullptr;

struct KeyText {
    int index;  // LabelKeyMap index
    const char* caption;
};
// Top to bottom.
constexpr KeyText kTexts[frmHeatingCharTestGrKeyMap::kKeyTexts] = {
    {2, "Home: View this key map"},    {0, "Alt-F1: View Heating Curve"}, {1, "Alt-F2: View Cooling Curve"},
    {3, "F3: View Upper Left Graph"},  {4, "F4: View Upper Right Graph"}, {5, "F5: View Lower Right Graph"},
    {6, "F6: View Lower Left Graph"},
};
}  // namespace

frmHeatingCharTestGrKeyMap& frmHeatingCharTestGrKeyMap::Instance() {
    if (!gInstance) gInstance = new frmHeatingCharTestGrKeyMap();
    return *gInstance;
}
bool frmHeatingCharTestGrKeyMap::Exists() { return gInstance != nullptr; }

frmHeatingCharTestGrKeyMap::frmHeatingCharTestGrKeyMap(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmHeatingCharTestGrKeyMap"));
    SetCaption(QStringLiteral("Heating Characterization Test Graph Key Codes"));
    Twips::Move(this, 0, 0, 5400, 4800);
    // The selector names the form's class, so the dark background stays with the form and is not
    // passed down to its buttons; the labels get their white text from the second rule.
    setStyleSheet(QStringLiteral("frmHeatingCharTestGrKeyMap { background-color: #004080; } QLabel { color: #ffffff; }"));
    for (int row = 0; row < kKeyTexts; ++row) {
        // Row and index are separate: row 0 holds label 2 at 300 twips, row 1 holds label 0 at
        // 800. The seventh row starts at 3300 and ends at 3660, above the buttons at 3900.
        auto* l = LabelKeyMap.Add(kTexts[row].index, new QLabel(QString::fromLatin1(kTexts[row].caption), this));
        Twips::Move(l, 600, 300 + row * 500, 4400, 360);
        QFont f = l->font();
        f.setPointSize(11);
        f.setBold(true);
        l->setFont(f);
    }
    SonicClickContinueBtn = new SonicClickButton(QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), this);
    Twips::Move(SonicClickContinueBtn, 1800, 3900, 1800, 600);
    SonicClickHelpBtn = new SonicClickButton(QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), this);
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    Twips::Move(SonicClickHelpBtn, 4400, 3900, 600, 600);
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Unload(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(10); });
}

frmHeatingCharTestGrKeyMap::~frmHeatingCharTestGrKeyMap() {
    if (gInstance == this) gInstance = nullptr;
}

void frmHeatingCharTestGrKeyMap::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

QStringList frmHeatingCharTestGrKeyMap::ShownLines() const {
    QList<QLabel*> labels;
    // This fetch needs the table's indexes to be 0 to 6 without a gap or a repeat.
    for (int i = 0; i < kKeyTexts; ++i) labels << LabelKeyMap(i);
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    QStringList out;
    for (QLabel* l : labels) out << l->text();
    return out;
}
