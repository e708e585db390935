/*
 * A modal dialog, kept as one shared instance, that lets the user rename the curves of a graph.
 * The caller sets the current names first, since their number decides which rows are usable when
 * the form activates. OK writes the typed texts back over those names, Cancel leaves them alone,
 * and the caller checks the canceled flag before taking the result.
 */
#include "ui/pages/analysis/frmAuxResistanceComparisonLegends.h"

#include "ui/forms/FormFonts.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"

#include <QGroupBox>
#include <QLabel>

namespace {
frmAuxResistanceComparisonLegends* gInstance = nullptr;
constexpr short kHelpTopic = 10;
// Matches the five plot numbers the comparison page accepts, so each curve has a row.
constexpr int kRows = 5;
}  // namespace

frmAuxResistanceComparisonLegends& frmAuxResistanceComparisonLegends::Instance() {
    if (!gInstance) gInstance = new frmAuxResistanceComparisonLegends();
    return *gInstance;
}

bool frmAuxResistanceComparisonLegends::Exists() { return gInstance != nullptr; }

frmAuxResistanceComparisonLegends::frmAuxResistanceComparisonLegends(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmAuxResistanceComparisonLegends"));
    // A dialog constructed directly also becomes the shared one if none exists yet.
    if (!gInstance) gInstance = this;
    SetCaption(QStringLiteral("Graph Plotting Legends "));
    setFont(FormFonts::PageFont());
    Twips::Move(this, 0, 0, 6600, 4500);
    auto* frame = modPageFrame::AddFrame(this, QStringLiteral("FrameLegends"), QStringLiteral("Legends"), 200, 150, 6200,
                                         3200);
    for (int i = 0; i < kRows; ++i) {
        // The last row starts at 400 + 540 * 4 = 2560 and ends at 2920, inside the frame height of
        // 3200; another row would not fit.
        const int top = 400 + 540 * i;
        LblLegendPlot.Add(i, modPageFrame::AddLabel(frame, QString(), QStringLiteral("Plot #%1").arg(i + 1), 200, top,
                                                    1700, 360));
        auto* t = TxtGraphLegend.Add(i, new TextBox(QString(), frame));
        Twips::Move(t, 2000, top, 3900, 360);
    }
    SonicClickClearAllBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickClearAllBtn"),
                                                    QStringLiteral("Clear All"), 300, 3550, 1500, 500);
    SonicClickOKBtn =
        modPageFrame::AddButton(this, QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), 2000, 3550, 1300, 500);
    SonicClickCancelBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"),
                                                  3500, 3550, 1300, 500);
    SonicClickHelpBtn =
        modPageFrame::AddButton(this, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 5000, 3550, 700, 500);
    connect(SonicClickClearAllBtn, &SonicClickButton::Click, this, [this] { ClearAllClick(); });
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OKClick(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { CancelClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
}

frmAuxResistanceComparisonLegends::~frmAuxResistanceComparisonLegends() {
    // Only the registered instance clears the pointer, so destroying a second dialog leaves the
    // shared one reachable.
    if (gInstance == this) gInstance = nullptr;
}

// Each activation starts with empty boxes and shows the current names as labels. With two names,
// rows 0 and 1 are enabled and the other three are blank and disabled.
void frmAuxResistanceComparisonLegends::Form_Activate() {
    for (int i = 0; i < kRows; ++i) {
        TxtGraphLegend(i)->SetText(QString());
        LblLegendPlot(i)->setText(QString());
        const bool used = i < mLegends.size();
        TxtGraphLegend(i)->setEnabled(used);
        LblLegendPlot(i)->setEnabled(used);
        if (used) LblLegendPlot(i)->setText(mLegends[i]);
    }
    TxtGraphLegend(0)->setFocus();
}

void frmAuxResistanceComparisonLegends::OKClick() {
    mCanceled = false;
    // Texts are stored by position, and a box left empty stores an empty text. Names beyond the
    // fifth have no box and stay unchanged.
    for (int k = 0; k < mLegends.size() && k < kRows; ++k) mLegends[k] = TxtGraphLegend(k)->Text();
    Hide();
}

void frmAuxResistanceComparisonLegends::CancelClick() {
    mCanceled = true;
    Hide();
}

void frmAuxResistanceComparisonLegends::ClearAllClick() {
    // Clears only the boxes; the labels and the stored names remain, so Cancel still works
    // afterwards.
    for (int i = 0; i < kRows; ++i) TxtGraphLegend(i)->SetText(QString());
}
