/*
 * Draws the Vj/Tj points of the selected channels with fit texts, and saves the chart as a
 * picture. UpdateData only stores the data, so a caller fills the page first and then shows it;
 * Form_Activate does the drawing. DrawCalibGraph turns the stored variants into point tables and
 * texts for the plot routines, and it can run again at any time from the same members. Saving a
 * negative picture relies on this: it changes mColorScheme, redraws, writes the file and redraws
 * in the normal scheme.
 */
#include "ui/pages/heating/frmJunctionCalibGraphT.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/ChartPicture.h"
#include "ui/graphing/GraphBanner.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/graphing/modGraphics.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QFrame>
#include <QLabel>

using namespace modGraphics;

namespace {

constexpr int kGraphType = 30;

// A cell of a two-dimensional variant array, Empty outside its bounds.
Variant Cell(const Variant& v, int i, int j) {
    // Yields Empty instead of failing on a missing table or index, so callers can ask for channels
    // 1 to 8 without knowing the array's size.
    if (!v.isArray() || v.array().dims() != 2) return Variant();
    const VBArray& a = v.array();
    if (i < a.LBound(1) || i > a.UBound(1) || j < a.LBound(2) || j > a.UBound(2)) return Variant();
    return a.get(i, j);
}

// The part (1 points, 2 fit texts) of a channel: the engine sends (channel,
// part); (part, channel) is read as well.
Variant PartOf(const Variant& grData, int ch, int part) {
    if (!grData.isArray() || grData.array().dims() != 2) return Variant();
    const VBArray& a = grData.array();
    // The order is told from the upper bounds: with bounds 2 and 8 the first index is the part,
    // while with 8 and 2 it is the channel.
    if (a.UBound(1) == 2 && a.UBound(2) >= 8) return Cell(grData, part, ch);
    return Cell(grData, ch, part);
}

// Points as (point, 1 Vj / 2 Tj); a (2, n) table is turned round.
GrArray PointsOf(const Variant& pts) {
    if (!pts.isArray() || pts.array().dims() != 2) return GrArray();
    const VBArray& a = pts.array();
    // The first index is taken as the Vj/Tj column only when the second dimension is not two wide.
    // A table of 2 by 5 is turned into five points; one of 2 by 2 is ambiguous and is read as
    // (point, column).
    const bool byRow = a.UBound(2) - a.LBound(2) + 1 == 2 ? false : a.UBound(1) - a.LBound(1) + 1 == 2;
    const int lb = byRow ? a.LBound(2) : a.LBound(1), ub = byRow ? a.UBound(2) : a.UBound(1);
    if (ub < lb) return GrArray();
    GrArray g = GrArray::Make2(lb, ub, 1, 2);
    for (int k = lb; k <= ub; ++k)
        for (int c = 1; c <= 2; ++c) {
            // Columns are counted from the array's own lower bound, so tables based at 0 or 1 both
            // end up in columns 1 and 2.
            const Variant v = byRow ? a.get(a.LBound(1) + c - 1, k) : a.get(k, a.LBound(2) + c - 1);
            // A missing value keeps its empty mark rather than being converted to a number that
            // would be plotted as a measurement.
            g(k, c) = v.isEmpty() || v.isNull() ? GrArray::Empty() : VB::CDbl(v);
        }
    return g;
}

}  // namespace

frmJunctionCalibGraphT& frmJunctionCalibGraphT::Instance() {
    static frmJunctionCalibGraphT* page = new frmJunctionCalibGraphT();
    return *page;
}

frmJunctionCalibGraphT::frmJunctionCalibGraphT(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmJunctionCalibGraphT"));
    resize(800, 600);
    const GraphBanner banner = AddGraphBanner(this);
    mShapeBannerBar = banner.ShapeBannerBar;
    LabelBanner = banner.LabelBanner;
    LabelBanner->setText(QStringLiteral("Junction Calibration - Graph"));
    SonicClickHelpBtn = banner.HelpBtn;
    SonicClickHelpBtn->setText(QStringLiteral("?"));
    SonicClickBackArrowBtn = banner.BackBtn;
    SonicClickSaveBtn = banner.SaveBtn;
    for (SonicClickButton* b : {SonicClickHelpBtn, SonicClickBackArrowBtn, SonicClickSaveBtn}) b->resize(80, 36);
    TChart1 = new ChartControl(this);
    TChart1->setObjectName(QStringLiteral("TChart1"));
    Status = new StatusBar(this, 0);
    Status->AddPanel(sbrText, QStringLiteral("Status Messages"));
    Status->AddPanel(sbrDate, QStringLiteral("Current Date"));
    Status->AddPanel(sbrTime, QStringLiteral("Time of Day"));
    connect(TChart1, &ChartControl::AfterDraw, this, FormHandlers::Guarded([this] { DrawDateStamp(*TChart1); }));
    connect(TChart1, &ChartControl::ClickLegend, this,
            FormHandlers::Guarded([this](int, int, int, int) { LegendClick(); }));
    connect(TChart1, &ChartControl::MouseMove, this, FormHandlers::Guarded([this](int, int x, int y) {
        TChart1->setToolTip(TChart1->LegendClicked(x, y) >= 0 ? QStringLiteral("Click to move legend.") : QString());
    }));
    connect(TChart1, &ChartControl::MarkTipGetText, this,
            FormHandlers::Guarded([this](int index, QString& text) { PointTipText(index, text); }));
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modJcnCalibPages::ShowHelp(10); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { SaveClick(); });
}

frmJunctionCalibGraphT::~frmJunctionCalibGraphT() = default;

void frmJunctionCalibGraphT::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

// Stores the data without drawing. It also sets the graph type, without which DrawCalibGraph plots
// nothing and leaves the banner empty, and marks the new graph as not saved. An Empty name gives a
// plot without a title suffix.
void frmJunctionCalibGraphT::UpdateData(const Variant& selChs, const Variant& grData, int nMaxPlot, const Variant& name) {
    mSelChs = selChs;
    mGrData = grData;
    mGraphType = kGraphType;
    mMaxPlotCh = nMaxPlot;
    mTitleSuffix = name.isEmpty() ? QString() : QStringLiteral("Junction Calibration Plot: ") + VB::CStr(name);
    mGrSaved = false;
}

void frmJunctionCalibGraphT::Form_Load() {
    SetKeyPreview(true);
    modPageLayout::FitPageToScreen(this);
    modPageStack::SetPageCaption(this);
    mShapeBannerBar->setGeometry(0, 0, width(), mShapeBannerBar->height());
    modPageLayout::RightAlignButtons(mShapeBannerBar, {nullptr, SonicClickHelpBtn, SonicClickBackArrowBtn, SonicClickSaveBtn});
    const int top = mShapeBannerBar->height();
    TChart1->setGeometry(0, top, width(), height() - top);
    mColorScheme = 4;
}

void frmJunctionCalibGraphT::Form_Activate() {
    Status->setVisible(false);
    TChart1->SetAutoRepaint(true);
    mColorScheme = 4;
    // The legend goes back to position 1 on the first activation of a visit only. Later
    // activations, for instance after a dialog closes, keep the place the user chose; Back clears
    // the flag for the next visit.
    if (!mActivated) {
        mLegendPos = 1;
        TChart1->setToolTip(QString());
        mActivated = true;
    }
    DrawCalibGraph();
}

void frmJunctionCalibGraphT::DrawCalibGraph() {
    if (!mGrInfo) mGrInfo = std::make_unique<clsGrInfo>();
    QString title;
    try {
        mGrInfo->SetColorScheme(mColorScheme, *TChart1);
        SetupGraph(*TChart1, mGraphType, mTitleSuffix, mGrInfo->ClrScheme(), true);
        if (mGraphType == kGraphType) {
            title = QStringLiteral("Junction Calibration Graph");
            // Nine entries let the channel number 1 to 8 serve as the index; entry 0 is unused.
            std::vector<bool> sel(9, false);
            std::vector<JunctionCalibChannel> data(9);
            for (int ch = 1; ch <= 8; ++ch) {
                // A channel outside the bounds of the selection array, or with an Empty entry,
                // stays unselected.
                if (mSelChs.isArray() && ch >= mSelChs.array().LBound() && ch <= mSelChs.array().UBound()) {
                    const Variant s = mSelChs.array().get(ch);
                    sel[size_t(ch)] = !s.isEmpty() && VB::CBool(s);
                }
                data[size_t(ch)].Points = PointsOf(PartOf(mGrData, ch, 1));
                const Variant fit = PartOf(mGrData, ch, 2);
                // Fit stays unset unless the part is a one-dimensional list; the search below
                // depends on telling unset from present.
                if (fit.isArray() && fit.array().dims() == 1) {
                    QStringList texts;
                    for (int i = fit.array().LBound(); i <= fit.array().UBound(); ++i) texts << VB::CStr(fit.array().get(i));
                    data[size_t(ch)].Fit = texts;
                }
            }
            // A file's fit texts come with its first channel only: they
            // belong to the channel drawn with its line.
            if (mMaxPlotCh >= 1 && mMaxPlotCh <= 8 && !data[size_t(mMaxPlotCh)].Fit)
                for (int ch = 1; ch <= 8; ++ch)
                    if (data[size_t(ch)].Fit) {
                        // The first channel that has texts supplies them. If mMaxPlotCh is 3 and
                        // only channel 1 has a fit, channel 3 gets a copy and channel 1 keeps its
                        // own.
                        data[size_t(mMaxPlotCh)].Fit = data[size_t(ch)].Fit;
                        break;
                    }
            PlotJunctionCalib(*TChart1, sel, data, mMaxPlotCh);
            FinishSeries(*TChart1);
            PlaceLegend(*TChart1, mLegendPos);
        }
    } catch (const std::exception& e) {
        Desktop::MsgBox(QStringLiteral("Error in frmJunctionCalibGraphT.DrawCalibGraph: ") + QString::fromUtf8(e.what()),
                        Desktop::vbExclamation);
    }
    LabelBanner->setText(title);
    SonicClickHelpBtn->setToolTip(title + QStringLiteral(" Help"));
}

// Rewrites the chart's tip text, two numbers parted by blanks, in place. "0.6512 25.04" becomes
// "Vj=0.65 V, Tj=25.04 ºC"; the blank before each unit comes from the end of the format string. An
// index below 0 or a text without any parts is left as it is.
void frmJunctionCalibGraphT::PointTipText(int index, QString& text) const {
    if (index < 0 || mGraphType != kGraphType) return;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return;
    auto fmt = [](const QString& s) { return VB::Format(Variant(VB::Val(s)), QStringLiteral("#0.00 ")); };
    text = QStringLiteral("Vj=") + fmt(parts.value(0)) + QStringLiteral("V") + QStringLiteral(", Tj=") +
           fmt(parts.value(1)) + QStringLiteral("\u00BAC");
}

void frmJunctionCalibGraphT::LegendClick() {
    // The mask keeps the position in 0 to 3, so clicks starting from 1 give 2, 3, 0 and then 1
    // again.
    mLegendPos = (mLegendPos + 1) & 3;
    PlaceLegend(*TChart1, mLegendPos);
}

void frmJunctionCalibGraphT::SaveClick() {
    frmSystemSaveOptions& dlg = frmSystemSaveOptions::Instance();
    dlg.SetCheckBoxLabels(QStringList{QStringLiteral("Vj vs. Tj Graph")});
    dlg.SetFileName(mSaveBmpName);
    dlg.Show(vbModal);
    // Cancel returns before the file name and the saved flag are touched.
    if (dlg.Canceled()) return;
    mSaveBmpName = dlg.FileName();
    const std::vector<bool> sel = dlg.GraphSelects();
    const int imgType = dlg.ImgType();
    const bool useNeg = dlg.UseNegImage();
    {
        WaitCursor wait;
        // Entry 0 of the selection is skipped: the check boxes count from 1, and the single label
        // set above is number 1.
        for (size_t i = 1; i < sel.size(); ++i)
            if (sel[i]) SaveGraphPicture(imgType, useNeg);
    }
    mGrSaved = true;
}

void frmJunctionCalibGraphT::SaveGraphPicture(int imgType, bool useNeg) {
    const QString ext = ChartPicture::Extension(imgType);
    const QString path = modDataFolders::SaveGraphFiles(mGraphType, mSaveBmpName, QString(), ext, 1, QString());
    // Without a path nothing has been changed yet, so the colour scheme needs no restoring.
    if (path.isEmpty()) return;
    if (useNeg) {
        // Automatic repainting is off while the chart holds the negative colours, and is turned on
        // again before the redraw in scheme 4. Both redraws use the same stored data and legend
        // position, so the picture differs from the page in its colours only.
        TChart1->SetAutoRepaint(false);
        mColorScheme = 5;
        DrawCalibGraph();
    }
    bool ok = false;
    if (imgType == 0) ok = TChart1->SaveToBitmapFile(path);
    else if (imgType == 1) ok = TChart1->SaveToJpegFile(path);
    if (useNeg) {
        TChart1->SetAutoRepaint(true);
        mColorScheme = 4;
        DrawCalibGraph();
    }
    if (ok) mSavedPictures << path;
    else if (imgType == 0 || imgType == 1)
        Desktop::MsgBox(QStringLiteral("The picture ") + path + QStringLiteral(" could not be written."),
                        Desktop::vbExclamation);
}

void frmJunctionCalibGraphT::Back() {
    // Makes the next activation count as a new visit, which resets the legend position.
    mActivated = false;
    modPageStack::GoBack();
}

void frmJunctionCalibGraphT::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only closing through the window's close box asks for confirmation; unloading from code goes
    // through without a question.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmJunctionCalibGraphT::Form_KeyUp(int& KeyCode, int) {
    // 113 is F2, which does the same as the back button.
    if (KeyCode == 113) Back();
}
