/*
 * Turns a square block of typed numbers into a result matrix of the same size by way of the
 * server. The dimension text drives everything: each change of it rebuilds both grids with ten
 * rows and zeros in the used block. Calculate commits the pending edit, copies the block into an
 * array, calls the server and writes either the result or a zeroed grid with a beep and a status
 * text. mDim is shared by filling and marking, so it has to be current before rows are added. The
 * server object is held only between LoadPage and UnloadPage.
 */
#include "ui/pages/analysis/frmAuxResistanceNetworkComputing.h"

#include "common/VBConv.h"
#include "interface/generated/clsAuxFcns.h"
#include "interface/generated/clsTestMgr.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;

namespace {
// Both grids hold ten rows whatever the dimension is; a smaller matrix uses the top left block.
constexpr int kRows = 10;
constexpr qint64 kHiliteColor = 0x80FF80;  // RGB 128, 255, 128
}  // namespace

// Builds one of the two grids and registers it in gridMatrix under its index: 0 for input, 1 for
// results. The eleven columns are the row number and ten values, so value column c belongs to
// matrix column c without an offset.
SSDBGrid* frmAuxResistanceNetworkComputing::MakeGrid(int index, int top, const QString& tip) {
    auto* grid = gridMatrix.Add(index, new SSDBGrid(QString(), FrameMain));
    grid->SetCols(11);
    grid->Columns(0).SetCaption(QStringLiteral("Row#"));
    grid->Columns(0).SetLocked(true);
    grid->Columns(0).SetWidth(700);
    for (int c = 1; c <= 10; ++c) {
        grid->Columns(c).SetCaption(QString::number(c));
        grid->Columns(c).SetWidth(950);
        grid->Columns(c).SetDataType(ssDataTypeDouble);
        // The input grid shows its numbers through the column format; the
        // result grid shows the four-digit texts as they are.
        if (index == 0) grid->Columns(c).SetNumberFormat(QStringLiteral("##0.0##"));
    }
    grid->setToolTip(tip);
    Twips::Move(grid, 300, top, 10600, 3700);
    // Lets through backspace (8), digits, minus and point; setting KeyAscii to 0 swallows the key.
    // Only single characters are judged, not the number they form, so CalculateClick still reads
    // the cell through Val.
    connect(grid, &SSDBGrid::KeyPress, this, [](int& KeyAscii) {
        const bool ok = KeyAscii == 8 || KeyAscii == '-' || KeyAscii == '.' || (KeyAscii >= '0' && KeyAscii <= '9');
        if (!ok) {
            KeyAscii = 0;
            modSound::AlertBeep();
        }
    });
    // Rows take their styles as they load, so a refilled grid is marked again without a separate
    // call.
    connect(grid, &SSDBGrid::RowLoaded, this, [this, grid](int bookmark) { MarkRow(grid, bookmark); });
    return grid;
}

frmAuxResistanceNetworkComputing::frmAuxResistanceNetworkComputing(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxResistanceNetworkComputing"),
                   QStringLiteral("Thermal Resistance Network Computing"), 11200, 9900, parent) {
    using namespace modPageFrame;
    QWidget* main = FrameMain;
    LabelDimMatrix = AddLabel(main, QStringLiteral("LabelDimMatrix"), QStringLiteral("Dimension of Matrix:"), 300, 200,
                              2200, 330);
    txtBoxDimMatrix = new TextBox(QStringLiteral("txtBoxDimMatrix"), main);
    Twips::Move(txtBoxDimMatrix, 2550, 160, 600, 360);
    // Set before the Change handler is connected below, because that handler needs both grids to
    // exist.
    txtBoxDimMatrix->SetText(QStringLiteral("0"));
    updwnDimMatrix = new UpDown(QStringLiteral("updwnDimMatrix"), main);
    Twips::Move(updwnDimMatrix, 3160, 160, 300, 360);
    updwnDimMatrix->SetMin(2);
    updwnDimMatrix->SetMax(10);
    updwnDimMatrix->SetIncrement(1);
    updwnDimMatrix->SetBuddy(txtBoxDimMatrix);
    modNumericEntry::Declare(txtBoxDimMatrix, {QStringLiteral("Matrix dimension"), updwnDimMatrix});
    lblMatrixIn = AddLabel(main, QStringLiteral("lblMatrixIn"), QStringLiteral("Superposition Matrix:"), 300, 700, 4000,
                           330);
    MakeGrid(0, 1050, QStringLiteral("Enter resistance values"));
    lblMatrixOut = AddLabel(main, QStringLiteral("lblMatrixOut"), QStringLiteral("Resistance Network Matrix:"), 300,
                            4950, 4000, 330);
    // The layout is stacked by hand: the first grid ends at 1050 + 3700 = 4750, above the label at
    // 4950, and this one at 5300 + 3700 = 9000, above the buttons at 9200.
    MakeGrid(1, 5300, QStringLiteral("Shows calculated network resistances"));
    gridMatrix(1)->Columns(0).SetLocked(true);
    SonicClickCalculateBtn = AddButton(main, QStringLiteral("SonicClickCalculateBtn"), QStringLiteral("Calculate"), 3400,
                                       9200, 1800, 550);
    SonicClickClearBtn = AddButton(main, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), 6000, 9200,
                                   1800, 550);
    connect(SonicClickCalculateBtn, &SonicClickButton::Click, this, [this] { CalculateClick(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { ClearClick(); });
    // Any edit of the dimension discards the typed values. Typing "10" into an empty field first
    // gives "1", which means no block, and then "10", which fills all ten columns.
    connect(txtBoxDimMatrix, &TextBox::Change, this, [this] {
        ResetGrid(gridMatrix(0), 0);
        ResetGrid(gridMatrix(1), 0);
    });
}

frmAuxResistanceNetworkComputing::~frmAuxResistanceNetworkComputing() = default;

int frmAuxResistanceNetworkComputing::DimensionOf(const QString& text) {
    const double v = VB::Val(text);
    // The range is tested before the conversion, so a huge or non-finite number never reaches
    // CInt. "7" gives 7, while "1" and "11" both give 0.
    if (!std::isfinite(v) || v < 1.5 || v >= 10.5) return 0;
    const int n = VB::CInt(Variant(v));
    return n >= 2 && n <= 10 ? n : 0;
}

QString frmAuxResistanceNetworkComputing::CellValueText(double value) {
    // Infinity gets its own sign because digit formatting is meant for finite numbers.
    if (std::isinf(value)) return QString(QChar(0x221E));
    return modNumFormat::FormatToDigits(Variant(value), 4);
}

void frmAuxResistanceNetworkComputing::SetStyleFonts(SSDBGrid* grid) {
    SSDBStyleSet& bold = grid->AddStyleSet(QStringLiteral("Bold"));
    bold.FontName = QStringLiteral("MS Sans Serif");
    bold.FontSize = 7.8;
    bold.FontBold = true;
    SSDBStyleSet& hilite = grid->AddStyleSet(QStringLiteral("Hilite"));
    hilite.FontName = QStringLiteral("MS Sans Serif");
    hilite.FontSize = 7.8;
    hilite.FontBold = false;
    hilite.BackColor = kHiliteColor;
}

// The row number is always bold; the green block waits until all ten rows are present. Bookmarks
// count from 0 and value columns from 1, so dimension 3 marks bookmarks 0 to 2 in columns 1 to 3.
void frmAuxResistanceNetworkComputing::MarkRow(SSDBGrid* grid, int bookmark) {
    grid->Columns(0).SetCellStyleSet(QStringLiteral("Bold"), bookmark);
    if (grid->Rows() != kRows || mDim < 2 || bookmark >= mDim) return;
    for (int c = 1; c <= mDim; ++c) grid->Columns(c).SetCellStyleSet(QStringLiteral("Hilite"), bookmark);
}

void frmAuxResistanceNetworkComputing::ResetGrid(SSDBGrid* grid, double value) {
    // Has to come before the rows are added, since MarkRow reads mDim while they load.
    mDim = DimensionOf(txtBoxDimMatrix->Text());
    grid->RemoveAll();
    // Ten tabs after the number make eleven fields, one for each column, with the values left
    // blank.
    for (int r = 1; r <= kRows; ++r) grid->AddItem(QString::number(r) + QString(10, QLatin1Char('\t')));
    const QString text = VB::CStr(Variant(value));
    // Does nothing for dimension 0, which leaves ten numbered but empty rows.
    for (int r = 1; r <= mDim; ++r)
        for (int c = 1; c <= mDim; ++c) grid->SetCellText(r - 1, c, text);
}

void frmAuxResistanceNetworkComputing::LoadPage() {
    mAuxFcns.reset();
    try {
        if (G().gTestMgr) mAuxFcns = G().gTestMgr->TaskAuxFcns();
    } catch (...) {
        // A failure here does not stop the page from opening; CalculateClick meets the null
        // pointer and reports it.
        mAuxFcns.reset();
    }
}

void frmAuxResistanceNetworkComputing::UnloadPage() { mAuxFcns.reset(); }

void frmAuxResistanceNetworkComputing::ActivatePage() {
    if (!mFirstTime) return;
    // The style sets must exist before the first fill, because MarkRow refers to them by name.
    // This setup runs once, so later activations keep the operator's entries.
    for (int i = 0; i <= 1; ++i) SetStyleFonts(gridMatrix(i));
    ResetGrid(gridMatrix(0), 0);
    ResetGrid(gridMatrix(1), 0);
    // The field starts at "0", so the resets above give blank rows; moving it to "2" fires Change,
    // which fills the 2 x 2 block with zeros.
    updwnDimMatrix->SetValue(updwnDimMatrix->Min());
    // The field follows the up-down; its change resets the grids for it.
    if (txtBoxDimMatrix->Text() != QString::number(updwnDimMatrix->Min()))
        txtBoxDimMatrix->SetText(QString::number(updwnDimMatrix->Min()));
    lblMatrixOut->setVisible(false);
    gridMatrix(1)->setVisible(false);
    mFirstTime = false;
}

void frmAuxResistanceNetworkComputing::ClearClick() {
    ResetGrid(gridMatrix(0), 0);
    ResetGrid(gridMatrix(1), 0);
}

void frmAuxResistanceNetworkComputing::CalculateClick() {
    modPageLayout::SetStatusText(QString(), this);
    lblMatrixOut->setVisible(true);
    gridMatrix(1)->setVisible(true);
    mDim = DimensionOf(txtBoxDimMatrix->Text());
    if (mDim == 0) return;
    SSDBGrid* in = gridMatrix(0);
    // A pending cell edit counts as typed.
    in->CommitEdit();
    VBArray m(VarType::Double, 1, mDim, 1, mDim);
    // The array counts from 1 in both directions but grid rows from 0, hence r - 1 for the row and
    // plain c for the column. A blank cell reads as 0.
    for (int r = 1; r <= mDim; ++r)
        for (int c = 1; c <= mDim; ++c) m.at<double>(r, c) = VB::Val(in->CellText(r - 1, c));
    mMatIn = Variant(m);
    // Emptied first, so a failed call cannot leave the previous result to be taken for the new
    // one.
    mMatOut = Variant();
    Variant err;
    try {
        // Thrown to its own handler below, so a missing server takes the same error path as a
        // failing call.
        if (!mAuxFcns) throw std::runtime_error("the test server is not available");
        mAuxFcns->GetResistMatrix(mMatIn, mMatOut, err);
    } catch (const std::exception& e) {
        err = Variant(QStringLiteral("Unknown error: ") + QString::fromLocal8Bit(e.what()));
    }
    const QString msg = err.isEmpty() || err.isNull() ? QString() : VB::CStr(err);
    SSDBGrid* out = gridMatrix(1);
    if (!msg.isEmpty() || !mMatOut.isArray()) {
        ResetGrid(out, 0);
        modSound::AlertBeep();
        modPageLayout::SetStatusText(msg, this);
        return;
    }
    out->RemoveAll();
    for (int r = 1; r <= kRows; ++r) out->AddItem(QString::number(r) + QString(10, QLatin1Char('\t')));
    const VBArray& res = mMatOut.array();
    // Lower bounds are taken from the result itself: for an array that starts at 0, r = 1 reads
    // index 0, and for one that starts at 1 it reads index 1.
    for (int r = 1; r <= mDim; ++r)
        for (int c = 1; c <= mDim; ++c)
            out->SetCellText(r - 1, c, CellValueText(res.get(res.LBound(1) + r - 1, res.LBound(2) + c - 1).toDouble()));
}
