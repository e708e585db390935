/*
 * A page that goes from a folder choice to a file choice to a graph. Choosing a file only starts a
 * server task; mTestDb_Completed later stores the text lines and the data records in mDataLines
 * and mDataRecords and fills the grid with one row per line. The graph action reads the plot
 * numbers back from the record rows, groups the points into curves, optionally asks for legends,
 * and opens the graph window. The Line number of a record ties it to its grid row, so both lists
 * must come from the same load. mFirstTime, mLoading and mGraphShown decide which clicks and
 * activations do anything.
 */
#include "common/VariantAccess.h"
#include "ui/pages/analysis/frmAuxResistanceComparison.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/graphing/clsCurve.h"
#include "ui/pages/analysis/frmAuxResistanceComparisonLegends.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QGroupBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>

#include <array>
#include <cmath>
#include <memory>

using modGlobals::G;

namespace {
// Pure green, which reads the same in RGB and in BGR byte order.
constexpr qint64 kDetailColor = 0x00FF00;

using VariantAccess::ElementOf;
using VariantAccess::TextOf;
// No separator is added where this is joined to the data root or to a folder name, so the table
// entry has to bring its own.
QString ResistDir() { return TextOf(ElementOf(G().gTestDirs, kDirResist)); }
// A conversion that throws counts as "not a number", so grid handlers and the curve builder need
// no guard of their own.
bool IsNumber(const QString& s) {
    try {
        return VB::IsNumeric(Variant(s));
    } catch (...) {
        return false;
    }
}
}  // namespace

frmAuxResistanceComparison::frmAuxResistanceComparison(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxResistanceComparison"), QStringLiteral("Thermal Resistance Comparison Plotting"),
                   11800, 9800, parent) {
    using namespace modPageFrame;
    QWidget* main = FrameMain;
    // The completion handler is attached once here, while LoadPage and UnloadPage only exchange
    // the object behind mTestDb.
    mTestDb.events().onCompleted = [this](int16_t& t, Variant& o) { mTestDb_Completed(t, o); };
    AddLabel(main, QStringLiteral("LabelDataFolder"), QStringLiteral("Data Folder:"), 300, 150, 1600, 330);
    cbDataFolder = new ComboBox(QStringLiteral("cbDataFolder"), vbComboDropdownList, main);
    Twips::Move(cbDataFolder, 1800, 120, 3300, 360);
    AddLabel(main, QStringLiteral("LabelDataFNames"), QStringLiteral("Data File Name: "), 5300, 150, 1700, 330);
    cbDataFNames = new ComboBox(QStringLiteral("cbDataFNames"), vbComboDropdownList, main);
    Twips::Move(cbDataFNames, 7000, 120, 4500, 360);
    AddLabel(main, QStringLiteral("LabelSelectRows"), QStringLiteral("Select Data Rows: "), 300, 650, 2000, 330);

    gridData = new SSDBGrid(QStringLiteral("gridData"), main);
    gridData->SetCaption(QStringLiteral("Resistance Data Record"));
    gridData->SetCols(2);
    gridData->Columns(0).SetCaption(QStringLiteral("Plot #"));
    gridData->Columns(0).SetStyle(ssStyleComboBox);
    gridData->Columns(0).SetValueList({QStringLiteral("None"), QStringLiteral("1"), QStringLiteral("2"),
                                       QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    gridData->Columns(0).SetWidth(900);
    gridData->Columns(1).SetCaption(QStringLiteral("Data Record"));
    gridData->Columns(1).SetLocked(true);
    gridData->Columns(1).SetWidth(10200);
    // A fixed-pitch font keeps the text columns of the file lines aligned from row to row.
    gridData->setFont(QFont(QStringLiteral("Courier New"), 8));
    Twips::Move(gridData, 200, 1000, 11400, 6800);
    gridData->AddStyleSet(QStringLiteral("detail"));
    // Data rows are recognised by their Plot # cell alone: FillDataGrid puts "None" there and
    // leaves it empty for heading lines, which therefore keep the plain style.
    connect(gridData, &SSDBGrid::RowLoaded, this, [this](int bookmark) {
        const QString t = gridData->CellText(bookmark, 0);
        if (t == QLatin1String("None") || IsNumber(t))
            gridData->Columns(0).SetCellStyleSet(QStringLiteral("detail"), bookmark);
    });
    // A Plot # is "None" or a plot number 1 to 5 when the cell is committed.
    connect(gridData, &SSDBGrid::BeforeColUpdate, this, [](int col, const QString&, const QString& text, int& cancel) {
        if (col == 0 && !PlotNumberAccepted(text)) cancel = 1;
    });

    auto* type = AddFrame(main, QStringLiteral("FrameGrType"), QStringLiteral("Graph Type:"), 300, 8000, 4200, 1100);
    // The order matters: GraphClick tests only button 0 and takes its being off to mean the power
    // plot.
    const char* types[2] = {"\u00D8 Vs. Airflow", "\u00D8 Vs. Power"};
    for (int i = 0; i < 2; ++i) {
        auto* o = optGrType.Add(i, new OptionButton(QString(), QString::fromUtf8(types[i]), type));
        Twips::Move(o, 300 + 1900 * i, 450, 1800, 400);
    }
    ChkUseDefaults = new CheckBox(QStringLiteral("ChkUseDefaults"), QStringLiteral("Use Default Graph Legends "), main);
    Twips::Move(ChkUseDefaults, 4800, 8200, 3200, 400);
    AddLabel(main, QStringLiteral("LabelGrHeader"), QStringLiteral("Graph Header:"), 4800, 8750, 1500, 330);
    txtGrHeader = new TextBox(QStringLiteral("txtGrHeader"), main);
    Twips::Move(txtGrHeader, 6400, 8720, 5000, 360);
    SonicClickGraphBtn = AddButton(main, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), 8200, 9150,
                                   1600, 550);
    SonicClickClearBtn = AddButton(main, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), 10000, 9150,
                                   1600, 550);

    connect(cbDataFolder, &ComboBox::Click, this, [this] {
        if (mFirstTime || cbDataFolder->ListCount() == 0) return;
        // The trailing backslash stays part of mFolderName because FileChosen appends the file
        // name directly to it.
        mFolderName = cbDataFolder->Text() + QStringLiteral("\\");
        FillDataFileList(mFolderName);
        ToggleEnabled(SonicClickGraphBtn, false);
    });
    connect(cbDataFNames, &ComboBox::Click, this, [this] { FileChosen(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { GraphClick(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { ClearPlotSelections(); });
}

// The override cursor belongs to the whole application, so a page destroyed during a load must
// give it back.
frmAuxResistanceComparison::~frmAuxResistanceComparison() { Hourglass(false); }

// Qt stacks override cursors, and each set needs exactly one restore. The flag turns repeated
// calls with the same value into no-ops, so any exit path may call this with false.
void frmAuxResistanceComparison::Hourglass(bool on) {
    if (on == mHourglass) return;
    mHourglass = on;
    if (on) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else QGuiApplication::restoreOverrideCursor();
}

// If the server object can't be had, mTestDb stays empty and FileChosen returns before starting a
// load; the page itself still opens.
void frmAuxResistanceComparison::LoadPage() {
    mTestDb.Reset();
    try {
        if (G().gTestMgr) mTestDb.Set(G().gTestMgr->TestDb());
    } catch (...) {
        mTestDb.Reset();
    }
}

void frmAuxResistanceComparison::UnloadPage() {
    mTestDb.Reset();
    Hourglass(false);
    mLoading = false;
}

void frmAuxResistanceComparison::ActivatePage() {
    // Coming back from the graph window keeps the grid and its plot numbers as they were. Clearing
    // the flag here is also what lets GraphClick run again.
    if (!mFirstTime && mGraphShown) {
        mGraphShown = false;
        return;
    }
    modPageLayout::SetStatusText(QString(), this);
    mLoading = false;
    if (mFirstTime) {
        mGraphShown = false;
        ChkUseDefaults->SetValue(vbUnchecked);
        optGrType(0)->SetValue(true);
        txtGrHeader->SetText(QString());
        gridData->RemoveAll();
        gridData->StyleSet(QStringLiteral("detail"))->BackColor = kDetailColor;
        ToggleEnabled(SonicClickGraphBtn, false);
        ToggleEnabled(SonicClickClearBtn, false);
        mDataLines.clear();
        mDataRecords.clear();
        FillDataFolderList();
        // The folder click handler ignores clicks while mFirstTime is set, so the file list for
        // the preselected folder has to be filled explicitly.
        if (cbDataFolder->ListCount() > 0) FillDataFileList(mFolderName);
        mLoading = false;
        mFirstTime = false;
    }
    cbDataFolder->setFocus();
}

void frmAuxResistanceComparison::FillDataFolderList() {
    cbDataFolder->Clear();
    mFolderName.clear();
    QDir dir(Folders::Resolve(G().gDataDir + ResistDir()));
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    // These two folder names are left out of the list; the comparison is case-sensitive.
    for (const QString& e : entries)
        if (e != QLatin1String("Matrix") && e != QLatin1String("List")) cbDataFolder->AddItem(e);
    if (cbDataFolder->ListCount() > 0) {
        // Selected while mFirstTime holds: the click loads nothing yet.
        cbDataFolder->SetListIndex(0);
        mFolderName = cbDataFolder->List(0) + QStringLiteral("\\");
    }
}

// An empty folder name, as left by FillDataFolderList when it finds no folder, ends with an empty
// file list and no load.
void frmAuxResistanceComparison::FillDataFileList(const QString& folder) {
    cbDataFNames->Clear();
    mFileName.clear();
    if (folder.isEmpty()) return;
    modFileLists::FillFileCombo(cbDataFNames, ResistDir() + folder, QStringLiteral("_Eqx.txt"), QString());
    if (cbDataFNames->ListCount() > 0) {
        cbDataFNames->SetListIndex(0);
        // Selecting the first entry may already have run FileChosen through the Click signal.
        // mFileName was cleared above, so it is still empty only if that did not happen, and the
        // file is not requested twice.
        if (mFileName.isEmpty()) FileChosen();
    }
}

// Graph is switched off first and comes back only in FillDataGrid, so a failed load cannot be
// graphed. A load already running blocks a second one.
void frmAuxResistanceComparison::FileChosen() {
    ToggleEnabled(SonicClickGraphBtn, false);
    mFileName = cbDataFNames->Text();
    if (mFileName.isEmpty() || mLoading || !mTestDb) return;
    Hourglass(true);
    // The task input is a 1-based pair: the file path below the resistance folder, then the kind
    // of record wanted.
    VBArray in = VBArray::Variants(1, 2);
    in.set(1, Variant(mFolderName + mFileName));
    in.set(2, Variant(int16_t(kRecTypeResistLinesData)));
    try {
        mTestDb->Run(int16_t(kTaskTypeGetRecs), Variant(in));
    } catch (const std::exception&) {
        Hourglass(false);
        modPageLayout::SetStatusText(QStringLiteral("File Load failed!"), this);
        return;
    }
    modPageLayout::SetStatusText(QStringLiteral("Loading file..."), this);
    // Set only after Run has returned without an exception, so a failed start leaves the page
    // ready for another try.
    mLoading = true;
}

// outData holds a success flag and a result; the result holds the array of text lines and the
// array of records, each record with five fields in the order read below. When the flag is false
// the earlier lines, records and grid stay in place.
void frmAuxResistanceComparison::mTestDb_Completed(int16_t&, Variant& outData) {
    try {
        if (!VB::CBool(ElementOf(outData, 1))) {
            modPageLayout::SetStatusText(QStringLiteral("File Load failed!"), this);
        } else {
            const Variant result = ElementOf(outData, 2);
            const Variant lines = ElementOf(result, 1);
            const Variant records = ElementOf(result, 2);
            // Both lists are replaced together, since the record line numbers only make sense
            // against the lines of the same file.
            mDataLines.clear();
            mDataRecords.clear();
            if (lines.isArray())
                for (int i = lines.array().LBound(); i <= lines.array().UBound(); ++i) mDataLines << TextOf(lines.array().get(i));
            if (records.isArray())
                for (int j = records.array().LBound(); j <= records.array().UBound(); ++j) {
                    const Variant r = records.array().get(j);
                    DataRecord d;
                    d.Line = int(VB::CLng(ElementOf(r, 1)));
                    d.AirSpeed = VB::CSng(ElementOf(r, 2));
                    d.Power = VB::CSng(ElementOf(r, 3));
                    d.Resistance = VB::CSng(ElementOf(r, 4));
                    d.Metric = VB::CBool(ElementOf(r, 5));
                    mDataRecords.push_back(d);
                }
            modPageLayout::SetStatusText(QString(), this);
            FillDataGrid();
        }
    } catch (const std::exception& e) {
        QString what = QString::fromLocal8Bit(e.what());
        modPageLayout::SetStatusText(QStringLiteral("Error in TestDb Completion: ") + what, this);
    }
    // Reached after success, a reported failure and a caught exception alike, so none of them
    // leaves the wait cursor on or the next load blocked.
    Hourglass(false);
    mLoading = false;
}

void frmAuxResistanceComparison::FillDataGrid() {
    gridData->RemoveAll();
    if (mDataLines.isEmpty()) {
        ToggleEnabled(SonicClickClearBtn, false);
        ToggleEnabled(SonicClickGraphBtn, false);
        return;
    }
    size_t j = 0;
    for (int i = 1; i <= mDataLines.size(); ++i) {
        const bool dataRow = j < mDataRecords.size() && mDataRecords[j].Line == i;
        if (dataRow) ++j;
        gridData->AddItem(dataRow ? QStringLiteral("None") : QString());
        // Line numbers start at 1 and grid rows at 0, hence the offset here and wherever r.Line is
        // used as a row.
        gridData->SetCellText(i - 1, 1, mDataLines[i - 1]);
    }
    gridData->SetRow(0);
    ToggleEnabled(SonicClickClearBtn, true);
    ToggleEnabled(SonicClickGraphBtn, true);
}

// Goes through the records rather than the grid rows, so heading lines keep their empty Plot #
// cell and are not turned into data rows.
void frmAuxResistanceComparison::ClearPlotSelections() {
    for (const DataRecord& r : mDataRecords) gridData->SetCellText(r.Line - 1, 0, QStringLiteral("None"));
    gridData->SetRow(0);
}

bool frmAuxResistanceComparison::PlotNumberAccepted(const QString& text) {
    if (text.trimmed() == QLatin1String("None")) return true;
    if (!IsNumber(text)) return false;
    const double v = VB::Val(text);
    // The size limit comes before CInt because a VB Integer holds 16 bits and a larger value would
    // overflow. After rounding, "2.6" counts as 3, while "0.4" becomes 0 and "5.6" becomes 6, and
    // both are refused.
    if (!std::isfinite(v) || std::fabs(v) > 30000) return false;
    const int p = VB::CInt(Variant(v));
    return p >= 1 && p <= 5;
}

// Uses nothing but its arguments, with plotText[k] belonging to records[k]. Points are first
// gathered per plot number, then the curves are measured, and last they are packed into 1-based
// arrays.
ResistCompareData frmAuxResistanceComparison::CollectPlotCurves(const std::vector<DataRecord>& records,
                                                                const QStringList& plotText, bool vsAirflow,
                                                                bool& metric, bool& mixedUnits, bool& success) {
    success = false;
    metric = false;
    mixedUnits = false;
    ResistCompareData data;
    // Indexed directly by plot number, so slot 0 stays unused.
    std::array<std::unique_ptr<clsCurve>, 6> curves;
    int count = 0;
    bool anyMetric = false, anyFeet = false;
    for (size_t k = 0; k < records.size() && k < size_t(plotText.size()); ++k) {
        const QString s = plotText[int(k)];
        if (!IsNumber(s) || VB::Val(s) > 5) continue;
        const int p = VB::CInt(Variant(VB::Val(s)));
        if (p < 1) continue;
        const DataRecord& r = records[k];
        if (!curves[size_t(p)]) {
            curves[size_t(p)] = std::make_unique<clsCurve>();
            curves[size_t(p)]->SetLabel(QStringLiteral("Plot ") + s);
            ++count;
        }
        float x = r.Power;
        if (vsAirflow) {
            x = r.AirSpeed;
            // An air speed of zero is the same in either unit, so only moving-air rows decide it.
            // metric keeps the unit of the last such row and is meaningful only while mixedUnits
            // is false; with still air alone it stays false.
            if (r.AirSpeed != 0.0f) {
                metric = r.Metric;
                (r.Metric ? anyMetric : anyFeet) = true;
            }
        }
        curves[size_t(p)]->AddPt(x, r.Resistance);
    }
    data.NumCurves = count;
    if (count == 0) return data;
    mixedUnits = anyMetric && anyFeet;
    int m = 0;
    QStringList names;
    std::vector<int> counts;
    for (int p = 1; p <= 5; ++p)
        if (curves[size_t(p)] && curves[size_t(p)]->NumPts() > 0) {
            counts.push_back(curves[size_t(p)]->NumPts());
            names << curves[size_t(p)]->Label();
            m = std::max(m, int(curves[size_t(p)]->NumPts()));
        }
    if (m < 1) return data;
    data.Counts = GrArray::Make1(1, int(counts.size()));
    for (size_t i = 0; i < counts.size(); ++i) data.Counts(int(i) + 1) = counts[i];
    data.Names = names;
    // The dimensions are curve, then 1 for x or 2 for y, then point, sized for the longest curve.
    // Plots 2 and 4 with 3 and 5 points become curves 1 and 2 with Counts 3 and 5 in a 2 by 2 by 5
    // array; Counts tells where the shorter curve ends.
    data.Values = GrArray::Make3(1, int(counts.size()), 1, 2, 1, m);
    int c = 0;
    // Must visit the plots in the same order as the counting loop above, or Counts and Names would
    // no longer match Values.
    for (int p = 1; p <= 5; ++p) {
        if (!curves[size_t(p)] || curves[size_t(p)]->NumPts() == 0) continue;
        ++c;
        for (int k = 1; k <= curves[size_t(p)]->NumPts(); ++k) {
            float x = 0, y = 0;
            curves[size_t(p)]->GetPt(k, x, y);
            data.Values(c, 1, k) = float(x);
            data.Values(c, 2, k) = float(y);
        }
    }
    success = true;
    return data;
}

void frmAuxResistanceComparison::GraphClick() {
    if (mGraphShown) return;
    try {
        // Brings a plot number still being typed into the cell, through the usual check, before
        // the cells are read.
        gridData->CommitEdit();
        QStringList plots;
        for (const DataRecord& r : mDataRecords) plots << gridData->CellText(r.Line - 1, 0);
        const bool vsAirflow = optGrType(0)->Value();
        bool metric = false, mixed = false, ok = false;
        ResistCompareData data = CollectPlotCurves(mDataRecords, plots, vsAirflow, metric, mixed, ok);
        if (!ok) {
            Desktop::MsgBox(QStringLiteral("Please select some data points to graph."), Desktop::vbOKOnly);
            return;
        }
        // One x axis can carry only one speed unit. The power plot has no such limit, as air speed
        // is not drawn there.
        if (vsAirflow && mixed) {
            Desktop::MsgBox(QStringLiteral("Rows with air speeds in m/s and in ft/min cannot be plotted together."),
                            Desktop::vbOKOnly);
            return;
        }
        // Type 20 is the power plot, 21 airflow in ft/min and 22 airflow in m/s.
        const int type = !vsAirflow ? 20 : (metric ? 22 : 21);
        const QString header = txtGrHeader->Text().trimmed();
        if (ChkUseDefaults->Value() != vbChecked) {
            frmAuxResistanceComparisonLegends& dlg = frmAuxResistanceComparisonLegends::Instance();
            dlg.SetGraphLegends(data.Names.value_or(QStringList()));
            dlg.Show(vbModal);
            // Canceling the dialog does not cancel the graph: the curves keep their "Plot n"
            // names. After OK the legends replace the names by position.
            if (!dlg.Canceled()) {
                const QStringList legends = dlg.GraphLegends();
                QStringList names = data.Names.value_or(QStringList());
                for (int k = 0; k < names.size() && k < legends.size(); ++k) names[k] = legends[k];
                data.Names = names;
            }
        }
        // Cuts the name at the extension, in either case: "Part_Eqx.txt" gives "Part_Eqx".
        const int dot = mFileName.indexOf(QStringLiteral(".txt"), 0, Qt::CaseInsensitive);
        const QString save = dot < 0 ? mFileName : mFileName.left(dot);
        frmTestGraphTiles& graph = frmTestGraphTiles::Instance();
        if (cbDataFolder->ListIndex() >= 0) graph.SetupFileName(cbDataFolder->Text());
        mHandedType = type;
        mHanded = data;
        mHandedSave = save;
        graph.SetWindPowerCurves(type, header, save, data);
        modPageStack::GoToPage(this, &graph);
        // Set last, so an exception on the way leaves the Graph button usable.
        mGraphShown = true;
    } catch (...) {
        // Any failure of the graph action ends it without a word.
    }
}

bool frmAuxResistanceComparison::LeavePage() {
    mLoading = false;
    return true;
}
