/*
 * Takes a thermal resistance and a small grid of maximum junction temperatures and hands them to
 * the single-chart graph page as derating curves. Changes in the grid are mirrored in mCurves,
 * which serves to decide whether the Graph button may be used. GraphClick() does not rely on that
 * mirror: it commits the open edit, reads the grid again and builds the array from it. What was
 * handed over is also kept in members, apart from the controls, so the accessors report the last
 * graph even after the entries change.
 */
#include "ui/pages/analysis/frmAuxPowerDerating.h"
#include "ui/forms/FormHandlers.h"
#include "ui/pages/analysis/modAnalysisPages.h"

#include "common/VBConv.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageStack.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

namespace {
constexpr int16_t kTaskPowerDerating = 2;
constexpr int kCurveRows = 6;
// The handed array has ten elements although the grid offers six rows, so with this grid elements
// 7 to 10 stay Empty.
constexpr int kCurveSlots = 10;

// Treats an exception from the check as "not a number", so half-typed text cannot throw out of the
// change handler of the text box.
bool IsNumericText(const QString& t) {
    try {
        return VB::IsNumeric(Variant(t));
    } catch (...) {
        return false;
    }
}
}  // namespace

frmAuxPowerDerating::frmAuxPowerDerating(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxPowerDerating"), QStringLiteral("Power Derating Plotting"), 11800, 9800,
                   parent) {
    using namespace modPageFrame;
    QWidget* main = FrameMain;
    // The helper is given the folder combo array and mDataFolder to work with; ActivatePage()
    // passes the same two when it refills the list.
    txtBoxGrHeader = AddFolderAndHeaderRows(ComboSetupFName, mDataFolder);

    SSDBGrid1 = new SSDBGrid(QStringLiteral("SSDBGrid1"), main);
    SSDBGrid1->SetCaption(QStringLiteral("Enter curve data for plot"));
    SSDBGrid1->SetCols(3);
    SSDBGrid1->Columns(0).SetCaption(QStringLiteral("Curve #"));
    SSDBGrid1->Columns(0).SetLocked(true);
    SSDBGrid1->Columns(0).SetWidth(1100);
    SSDBGrid1->Columns(1).SetCaption(QStringLiteral("Graph?"));
    SSDBGrid1->Columns(1).SetStyle(ssStyleCheckBox);
    SSDBGrid1->Columns(1).SetWidth(1000);
    SSDBGrid1->Columns(2).SetCaption(QStringLiteral("Tj Max (\u00BAC)"));
    SSDBGrid1->Columns(2).SetNumberFormat(QStringLiteral("###.##"));
    SSDBGrid1->Columns(2).SetDataType(ssDataTypeSingle);
    SSDBGrid1->Columns(2).SetWidth(1600);
    Twips::Move(SSDBGrid1, 300, 1200, 4200, 3200);
    connect(SSDBGrid1, &SSDBGrid::Change, this, [this] { GridChanged(); });

    auto* type = AddFrame(main, QStringLiteral("FrameGrType"), QStringLiteral("Graph Type"), 300, 4700, 4200, 1300);
    const char* types[2] = {"\u00D8ja (junction-to-ambient)", "\u00D8jc (junction-to-case)"};
    for (int i = 0; i < 2; ++i) {
        auto* o = optGrType.Add(i, new OptionButton(QString(), QString::fromUtf8(types[i]), type));
        Twips::Move(o, 300, 350 + 450 * i, 3700, 400);
    }
    optGrType(0)->SetValue(true);
    AddLabel(main, QStringLiteral("LabelThermResistance"), QStringLiteral("Thermal Resistance:"), 300, 6300, 2100, 330);
    txtBoxThermResistance = new TextBox(QStringLiteral("txtBoxThermResistance"), main);
    Twips::Move(txtBoxThermResistance, 2450, 6270, 1200, 360);
    AddLabel(main, QStringLiteral("LabelThermResUnit"), QStringLiteral("\u00B0C/W"), 3750, 6300, 800, 330);
    modNumericEntry::Declare(txtBoxThermResistance, {QStringLiteral("Thermal resistance")});
    connect(txtBoxThermResistance, &TextBox::Change, this, [this] {
        // The filter comes first, so that the button state is judged on the text it leaves behind.
        modEntryFields::FilterNumericText(txtBoxThermResistance);
        UpdateGraphButton();
    });
    // The signal belongs to the application, but the text box is the context object: the
    // connection ends with the box. Selecting the whole text on focus lets a new entry replace the
    // old one.
    connect(qApp, &QApplication::focusChanged, txtBoxThermResistance,
            FormHandlers::Guarded([this](QWidget*, QWidget* now) {
        if (now == txtBoxThermResistance) txtBoxThermResistance->SelectAllText();
    }));

    rtfBoxInfo = AddInstructions(6800, 100, 4800, 7400);
    SonicClickGraphBtn = AddButton(main, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), 8300, 8400,
                                   1800, 550);
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { GraphClick(); });
}

frmAuxPowerDerating::~frmAuxPowerDerating() = default;

void frmAuxPowerDerating::ActivatePage() {
    if (mFirstTime) {
        txtBoxGrHeader->SetText(QString());
        optGrType(0)->SetValue(true);
        txtBoxThermResistance->SetText(QString());
        SSDBGrid1->RemoveAll();
        // The fields are separated by tabs: row 3 is added as "3", "0", "0", that is curve 3,
        // unticked, with a Tj max of 0.
        for (int r = 1; r <= kCurveRows; ++r) SSDBGrid1->AddItem(QString::number(r) + QStringLiteral("\t0\t0"));
        rtfBoxInfo->SetTextRTF(modAnalysisPages::TaskInfoText(kTaskPowerDerating));
        // Sized from the grid, so it has to follow the adding of the rows. GridChanged() writes
        // only as many entries as both the grid and this vector have.
        mCurves.assign(size_t(SSDBGrid1->Rows()), DerateCurve{});
        mFirstTime = false;
    }
    // Outside the first-time block, so folders that have been added or removed meanwhile show up
    // at the next activation.
    RefillFolderList(ComboSetupFName, mDataFolder);
    UpdateGraphButton();
}

// Tests the button instead of repeating the conditions, so the key cannot start a graph that the
// button would refuse.
void frmAuxPowerDerating::Graph() {
    if (SonicClickGraphBtn->isEnabled()) GraphClick();
}

void frmAuxPowerDerating::GridChanged() {
    // Every row is taken again: a check box changed by a click has no
    // current row of its own.
    const int rows = std::min(SSDBGrid1->Rows(), int(mCurves.size()));
    for (int r = 0; r < rows; ++r) {
        // A ticked box reads as "-1"; the starting text "0" counts as unticked.
        mCurves[size_t(r)].Graph = SSDBGrid1->CellText(r, 1) == QLatin1String("-1");
        mCurves[size_t(r)].TjMax = float(VB::Val(SSDBGrid1->CellText(r, 2)));
    }
    UpdateGraphButton();
}

// A row counts only with both a tick and a temperature above zero, so ticking a fresh row, still
// at 0, does not yet enable the Graph button.
bool frmAuxPowerDerating::AnyCurveChecked() const {
    for (const DerateCurve& c : mCurves)
        if (c.Graph && c.TjMax > 0.0f) return true;
    return false;
}

void frmAuxPowerDerating::UpdateGraphButton() {
    ToggleEnabled(SonicClickGraphBtn, false);
    const QString t = txtBoxThermResistance->Text();
    if (IsNumericText(t) && VB::Val(t) > 0.0 && AnyCurveChecked()) ToggleEnabled(SonicClickGraphBtn, true);
}

// Keeps each curve at the position of its grid row instead of closing the gaps. Rows of 150
// ticked, 125 unticked and 175 ticked give element 1 = 150, element 2 Empty and element 3 = 175.
// Rows past the tenth are dropped.
GrArray frmAuxPowerDerating::CurveArray(const std::vector<DerateCurve>& rows) {
    GrArray a = GrArray::Make1(1, kCurveSlots);
    for (int i = 1; i <= kCurveSlots; ++i) a(i) = GrArray::Empty();
    for (size_t r = 0; r < rows.size() && r < size_t(kCurveSlots); ++r)
        if (rows[r].Graph) a(int(r) + 1) = double(rows[r].TjMax);
    return a;
}

void frmAuxPowerDerating::GraphClick() {
    const bool caseFlag = !optGrType(0)->Value();
    const QString t = txtBoxThermResistance->Text();
    // Text that is not a number becomes 0 and so ends in the same message as a real zero.
    const float r = IsNumericText(t) ? float(VB::Val(t)) : 0.0f;
    if (r <= 0.0f) {
        Desktop::MsgBox(QStringLiteral("Thermal resistance cannot be zero."), Desktop::vbOKOnly | Desktop::vbExclamation);
        return;
    }
    // Must come before the loop: a value still being typed in a cell would otherwise be missing
    // from the rows read below.
    SSDBGrid1->CommitEdit();
    std::vector<DerateCurve> rows;
    for (int i = 0; i < SSDBGrid1->Rows(); ++i)
        rows.push_back({SSDBGrid1->CellText(i, 1) == QLatin1String("-1"), float(VB::Val(SSDBGrid1->CellText(i, 2)))});
    mCaseFlag = caseFlag;
    mResistance = r;
    mHanded = CurveArray(rows);
    frmAuxGraphT& graph = frmAuxGraphT::Instance();
    graph.SetPwrDeratingCurves(caseFlag, r, mHanded, txtBoxGrHeader->Text().trimmed());
    modPageStack::GoToPage(this, &graph);
}

bool frmAuxPowerDerating::LeavePage() {
    if (LeavingHome()) frmAuxGraphT::Instance().SetGrSaved(true);
    return true;
}

void frmAuxPowerDerating::LeftPage() {
    // With Back neither this hook nor LeavePage() does anything, so the entries stay on the page.
    if (LeavingHome()) Unload();
}
