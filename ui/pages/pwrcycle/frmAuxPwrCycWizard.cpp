/*
 * Works out the highest and lowest junction temperature of a device under repeated heating pulses,
 * from a thermal model file the operator picks. A folder choice fills the file list, one file
 * moves to the selection, and CalculateTj reads it and sends it with timing, power and reference
 * temperature to the RC model task. Calculate shows the answer in the boxes; Graph repeats the
 * calculation and hands the result to the graph page. The timing boxes are worked out from one
 * another's text, so duty cycle, ON time and period must be written in that order.
 */
#include "ui/pages/pwrcycle/frmAuxPwrCycWizard.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/pages/analysis/modRTauModelFile.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modRcModelFiles.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using modPwrCycPages::Num;

namespace {
frmAuxPwrCycWizard* gInstance = nullptr;
// ListModelFiles compares the selected text with this constant to tell the all-folders entry from
// a folder name, so the entry and the test must share it.
const QString kAllFolders = QStringLiteral("All Heating Data Folders");
const QString kNoFiles = QStringLiteral("No Datafiles Present");

QString Fmt(double v, const char* f) { return VB::Format(Variant(v), QString::fromLatin1(f)); }

// Gives Empty for a value that is not a one-dimensional array and for an index outside its bounds.
// Calls can therefore be chained on a short or missing reply: an element of Empty is again Empty.
Variant Elem(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}
}  // namespace

frmAuxPwrCycWizard& frmAuxPwrCycWizard::Instance() {
    if (!gInstance) gInstance = new frmAuxPwrCycWizard();
    return *gInstance;
}
bool frmAuxPwrCycWizard::Exists() { return gInstance != nullptr; }

// The spin buttons get their ranges and start values before their signals are connected further
// down, so building the page does not run the timing handlers on boxes that do not exist yet.
frmAuxPwrCycWizard::frmAuxPwrCycWizard(QWidget* parent) : Form(parent) {
    using namespace modPageFrame;
    setObjectName(QStringLiteral("frmAuxPwrCycWizard"));
    Banner = BuildPage(this, QStringLiteral("Power Cycle Wizard"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 900, 11400, 8600);
    FrameMain->setFlat(true);

    AddLabel(FrameMain, QStringLiteral("LabelDataFolder"), QStringLiteral("Data Folder:"), 120, 120, 2400, 300);
    cbDataFolder = new ComboBox(QStringLiteral("cbDataFolder"), vbComboDropdownList, FrameMain);
    Twips::Move(cbDataFolder, 120, 420, 4200, 360);
    AddLabel(FrameMain, QStringLiteral("LabelDirFiles"), QStringLiteral("Folder Files:"), 120, 900, 2400, 300);
    LstBoxDirFiles = new ListBox(QStringLiteral("LstBoxDirFiles"), FrameMain);
    Twips::Move(LstBoxDirFiles, 120, 1200, 4200, 3200);
    SonicClickAddFileBtn = AddButton(FrameMain, QStringLiteral("SonicClickAddFileBtn"), QStringLiteral(">>"), 4450, 2400, 800, 500);
    AddLabel(FrameMain, QStringLiteral("LabelSelFiles"), QStringLiteral("Selected File:"), 5400, 900, 2400, 300);
    LstBoxSelFiles = new ListBox(QStringLiteral("LstBoxSelFiles"), FrameMain);
    Twips::Move(LstBoxSelFiles, 5400, 1200, 4200, 600);
    SonicClickClearBtn = AddButton(FrameMain, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), 9750, 1200, 1300, 500);

    Frame1 = AddFrame(FrameMain, QStringLiteral("Frame1"), QStringLiteral("Input Model Type"), 5400, 2000, 4200, 1300);
    // The index is the model type: 0 lists the RC model files, 1 the R,Tau files.
    // ParamSelect_Click relies on this order.
    const char* kinds[2] = {"Capacitance (joule/K)", "Tau (seconds)"};
    for (int i = 0; i < 2; ++i) {
        auto* o = optParamSelect.Add(i, new OptionButton(QString(), QString::fromLatin1(kinds[i]), Frame1));
        Twips::Move(o, 240, 360 + i * 420, 3600, 340);
    }

    FramePwrDef = AddFrame(FrameMain, QStringLiteral("FramePwrDef"), QStringLiteral("Power-Cycle Definition"), 120, 4600, 6200,
                           3200);
    // Boxes made with locked set are filled from the spin buttons and the timing arithmetic; power
    // and reference temperature stay open for typing.
    auto row = [this](const char* name, const char* caption, const char* unit, int top, bool locked) {
        AddLabel(FramePwrDef, QString::fromLatin1(name) + QStringLiteral("Label"), QString::fromUtf8(caption), 200, top + 30, 2600,
                 300);
        auto* t = new TextBox(QString::fromLatin1(name), FramePwrDef);
        Twips::Move(t, 2900, top, 1300, 340);
        t->SetLocked(locked);
        AddLabel(FramePwrDef, QString::fromLatin1(name) + QStringLiteral("Unit"), QString::fromUtf8(unit), 4600, top + 30, 1400, 300);
        return t;
    };
    BoxTon = row("BoxTon", "Power-ON Duration:", "seconds", 360, true);
    UpDownTon = new UpDown(QStringLiteral("UpDownTon"), FramePwrDef);
    Twips::Move(UpDownTon, 4200, 360, 260, 340);
    // The spin value counts milliseconds while the box shows seconds: 10 to 100000 means 0.01 s to
    // 100 s, and the start value 1000 is 1 s. The step of 100 holds until ApplyOnTimeStep replaces
    // it.
    UpDownTon->SetMin(10);
    UpDownTon->SetMax(100000);
    UpDownTon->SetIncrement(100);
    UpDownTon->SetValue(1000);
    BoxDC = row("BoxDC", "Power-ON Duty Cycle:", "%", 820, true);
    UpDownDutyCycle = new UpDown(QStringLiteral("UpDownDutyCycle"), FramePwrDef);
    Twips::Move(UpDownDutyCycle, 4200, 820, 260, 340);
    // The lower limit keeps the duty cycle off zero, since UpdateCycleTiming divides by it. The
    // upper limit, 100, means continuous power, with no OFF time to show.
    UpDownDutyCycle->SetMin(5);
    UpDownDutyCycle->SetMax(100);
    UpDownDutyCycle->SetIncrement(5);
    UpDownDutyCycle->SetValue(50);
    BoxPwrCycPeriod = row("BoxPwrCycPeriod", "Cycle Period:", "seconds", 1280, true);
    BoxToff = row("BoxToff", "OFF Duration:", "seconds", 1740, true);
    BoxPower = row("BoxPower", "Device Heating Power:", "Watts", 2200, false);
    BoxTref = row("BoxTref", "Reference Temperature:", "°C", 2660, false);

    Frame2 = AddFrame(FrameMain, QStringLiteral("Frame2"), QStringLiteral("Junction Temperature Excursion"), 6500, 4600, 4700,
                      2000);
    auto res = [this](const char* name, const char* caption, int top) {
        AddLabel(Frame2, QString::fromLatin1(name) + QStringLiteral("Label"), QString::fromUtf8(caption), 200, top + 30, 1800, 300);
        auto* t = new TextBox(QString::fromLatin1(name), Frame2);
        Twips::Move(t, 2100, top, 1300, 340);
        t->SetLocked(true);
        AddLabel(Frame2, QString::fromLatin1(name) + QStringLiteral("Unit"), QString::fromUtf8("°C"), 3500, top + 30, 600, 300);
        return t;
    };
    BoxTjMax = res("BoxTjMax", "Maximum:", 360);
    BoxTjMin = res("BoxTjMin", "Minimum:", 820);
    BoxDeltaTj = res("BoxDeltaTj", "Delta:", 1280);

    AddLabel(FrameMain, QStringLiteral("LabelGrHeader"), QStringLiteral("Graph Header:"), 6500, 6800, 1600, 300);
    txtBoxGrHeader = new TextBox(QStringLiteral("txtBoxGrHeader"), FrameMain);
    Twips::Move(txtBoxGrHeader, 8100, 6770, 3100, 340);
    LabelErrMsg = AddLabel(FrameMain, QStringLiteral("LabelErrMsg"), QString(), 120, 7900, 8000, 600);
    LabelErrMsg->setWordWrap(true);
    modJcnCalibPages::SetForeColor(LabelErrMsg, modPwrCycPages::kRed);
    SonicClickCalculateBtn =
        AddButton(FrameMain, QStringLiteral("SonicClickCalculateBtn"), QStringLiteral("Calculate"), 8300, 7300, 1400, 560);
    SonicClickGraphBtn = AddButton(FrameMain, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), 9850, 7300, 1400, 560);

    modNumericEntry::Declare(BoxPower, {QStringLiteral("Device heating power")});
    modNumericEntry::Declare(BoxTref, {QStringLiteral("Reference temperature")});
    // The shown temperatures belong to the inputs they were calculated from, so typing a new power
    // or reference temperature empties them.
    connect(BoxPower, &TextBox::Change, this, [this] { ClearTjResults(); });
    connect(BoxTref, &TextBox::Change, this, [this] { ClearTjResults(); });
    // mFirstActivate stays true until Form_Activate has filled the page, so a Click raised by that
    // filling does not list the files a second time.
    connect(cbDataFolder, &ComboBox::Click, this, [this] {
        if (!mFirstActivate) ListModelFiles();
    });
    optParamSelect.On(&OptionButton::Click, [this](int i) {
        if (optParamSelect(i)->Value()) ParamSelect_Click(i);
    });
    connect(UpDownTon, &UpDown::Change, this, [this] {
        ApplyOnTimeStep();
        UpdateCycleTiming();
    });
    connect(UpDownDutyCycle, &UpDown::Change, this, [this] { DutyCycle_Change(); });
    connect(SonicClickAddFileBtn, &SonicClickButton::Click, this, [this] { AddFile_Click(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { Clear_Click(); });
    connect(SonicClickCalculateBtn, &SonicClickButton::Click, this, [this] { Calculate_Click(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { Graph_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPwrCycPages::kHelpTopic); });
}

frmAuxPwrCycWizard::~frmAuxPwrCycWizard() {
    if (gInstance == this) gInstance = nullptr;
}

void frmAuxPwrCycWizard::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    // Without a test manager the task stays null. The page still opens, and CalculateTj returns
    // false before it would send a request.
    if (G().gTestMgr) mTaskRCModel = G().gTestMgr->TaskRCModel();
    mFirstActivate = true;
}

void frmAuxPwrCycWizard::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTaskRCModel.reset();
}

// The first activation starts with the RC model type and fresh lists; later ones keep what was
// chosen. Coming back from the graph returns early, because UpdateCycleTiming ends in
// ClearTjResults and would wipe the temperatures that were just graphed.
void frmAuxPwrCycWizard::Form_Activate() {
    G().gCurrTestType = kTestRCModel;
    if (mFirstActivate) {
        ClearTjResults();
        optParamSelect(0)->SetValue(true);
        mRTauInput = false;
        InitFileSelection();
        mFirstActivate = false;
    }
    if (mBackFromGraph) {
        mBackFromGraph = false;
        return;
    }
    ApplyOnTimeStep();
    BoxDC->SetText(Fmt(UpDownDutyCycle->Value(), "#"));
    UpdateCycleTiming();
}

QString frmAuxPwrCycWizard::HeatingDir() const { return G().gDataDir + modPwrCycPages::TestDir(kDirHeating); }

void frmAuxPwrCycWizard::ClearTjResults() {
    BoxDeltaTj->SetText(QString());
    BoxTjMax->SetText(QString());
    BoxTjMin->SetText(QString());
}

// Signals are blocked while the list is rebuilt, so the Click handler does not list files from a
// half-filled box. The selection is dropped as well, and the caller has to run ListModelFiles
// afterwards.
void frmAuxPwrCycWizard::FillDataFolders() {
    cbDataFolder->blockSignals(true);
    cbDataFolder->Clear();
    const QDir dir(Folders::Resolve(HeatingDir()));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (name.compare(QLatin1String("List"), Qt::CaseInsensitive) != 0) cbDataFolder->AddItem(name);
    // Inserted in front of the sorted names, so the folders begin at index 1, where the loop in
    // ListModelFiles starts.
    cbDataFolder->AddItem(kAllFolders, 0);
    cbDataFolder->SetListIndex(0);
    cbDataFolder->blockSignals(false);
    mSelFile.clear();
}

void frmAuxPwrCycWizard::InitFileSelection() {
    LstBoxSelFiles->Clear();
    ToggleEnabled(SonicClickGraphBtn, false);
    FillDataFolders();
    const QString& last = G().gLastAnalysisDir;
    if (!last.isEmpty()) {
        cbDataFolder->blockSignals(true);
        cbDataFolder->setItemText(0, last);
        cbDataFolder->blockSignals(false);
    }
    ListModelFiles();
}

void frmAuxPwrCycWizard::ListModelFiles() {
    mDirFiles.clear();
    mFolders.clear();
    LstBoxDirFiles->Clear();
    mModelSuffix = (mRTauInput ? QStringLiteral("_RTModel") : QStringLiteral("_RCModel")) + QStringLiteral(".txt");
    // One counter runs through all the folders listed, which keeps the keys of mDirFiles unique
    // even when two folders hold files of the same name.
    int counter = 0;
    const QString sel = cbDataFolder->Text();
    if (sel != kAllFolders) {
        AddFolderFiles(sel, counter);
        G().gLastAnalysisDir = sel;
    } else {
        for (int i = 1; i < cbDataFolder->ListCount(); ++i) AddFolderFiles(cbDataFolder->List(i), counter);
    }
    if (LstBoxDirFiles->ListCount() == 0) LstBoxDirFiles->AddItem(kNoFiles);
    ToggleEnabled(SonicClickAddFileBtn, !mDirFiles.empty());
    // Clear_Click enables the add button, so it runs only when there is a file to add; with an
    // empty list the button stays disabled as set above.
    if (!mDirFiles.empty()) Clear_Click();
}

// An empty folder name means the heating folder itself. The list shows the name without its suffix
// and mDirFiles keeps the path in the same form: pump_RCModel.txt is listed as pump and stored as
// the folder path plus pump, the base name the model readers are given. The item data ties the
// list line to that path.
void frmAuxPwrCycWizard::AddFolderFiles(const QString& folder, int& counter) {
    const QString d = HeatingDir() + (folder.isEmpty() ? QString() : folder + QLatin1Char('\\'));
    mFolders << folder;
    const QDir dir(Folders::Resolve(d));
    const QStringList files = dir.entryList({QStringLiteral("*") + mModelSuffix}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files) {
        const QString name = modFileNameRules::CutAtSuffix(f, mModelSuffix);
        LstBoxDirFiles->AddItem(name);
        LstBoxDirFiles->SetItemData(LstBoxDirFiles->NewIndex(), counter);
        mDirFiles[counter] = d + name;
        ++counter;
    }
}

// Takes the first marked line, or the current line if none is marked. Only one model can be
// selected, so a pick is ignored while mSelFile is set; the buttons are then set from mSelFile,
// whether or not something was added.
void frmAuxPwrCycWizard::AddFile_Click() {
    int pick = -1;
    for (int i = 0; i < LstBoxDirFiles->ListCount(); ++i)
        if (LstBoxDirFiles->Selected(i)) {
            pick = i;
            break;
        }
    if (pick < 0 && LstBoxDirFiles->ListIndex() >= 0) pick = LstBoxDirFiles->ListIndex();
    if (pick >= 0 && mSelFile.isEmpty()) {
        LstBoxDirFiles->SetSelected(pick, false);
        const auto it = mDirFiles.find(LstBoxDirFiles->ItemData(pick));
        if (it != mDirFiles.end() && LstBoxDirFiles->List(pick) != kNoFiles) {
            mSelFile = it->second;
            LstBoxSelFiles->AddItem(LstBoxDirFiles->List(pick));
        }
    }
    const bool has = !mSelFile.isEmpty();
    ToggleEnabled(SonicClickClearBtn, has);
    ToggleEnabled(SonicClickAddFileBtn, !has);
    ToggleEnabled(SonicClickGraphBtn, has);
}

void frmAuxPwrCycWizard::Clear_Click() {
    LstBoxSelFiles->Clear();
    mSelFile.clear();
    ClearTjResults();
    LabelErrMsg->clear();
    ToggleEnabled(SonicClickClearBtn, false);
    ToggleEnabled(SonicClickAddFileBtn, true);
    ToggleEnabled(SonicClickGraphBtn, false);
}

QString frmAuxPwrCycWizard::SelectedModel() const { return mSelFile; }

// The two types have different file suffixes, so a switch rebuilds the lists and drops the
// selected file. CalculateTj also calls this after converting an R,Tau file.
void frmAuxPwrCycWizard::ParamSelect_Click(int index) {
    mRTauInput = index == 1;
    InitFileSelection();
    ClearTjResults();
}

// The analysis pages' R,Tau reader: the stage count after the header's own
// label, and a stage whose R is not positive refuses the whole conversion.
QString frmAuxPwrCycWizard::ReadRTauFile(const QString& base) { return modRTauModelFile::ReadRTauFile(base); }

// Packs the model as a stage count and a table of two rows, time constants in row 1 and
// resistances in row 2, one column per stage. The table keeps one column even with no stages, so
// its upper bound never falls below its lower one. The count comes from mR, so mTau must be at
// least as long.
Variant frmAuxPwrCycWizard::PackData() const {
    const int n = int(mR.size());
    VBArray t(VarType::Double, 1, 2, 1, std::max(1, n));
    for (int i = 1; i <= n; ++i) {
        t.set(1, i, Variant(mTau[size_t(i) - 1]));
        t.set(2, i, Variant(mR[size_t(i) - 1]));
    }
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, Variant(int16_t(n)));
    m.set(2, Variant(t));
    return Variant(m);
}

// Returns true only when the task gave temperatures without an error text; request and result are
// then filled for Graph_Click. Messages from reading the file and from the task go to LabelErrMsg,
// while a missing selection or task returns false without a message.
bool frmAuxPwrCycWizard::CalculateTj(Variant& result, Variant& request) {
    LabelErrMsg->clear();
    if (mSelFile.isEmpty()) return false;
    // The path and the list entry are copied first, because the switch to the RC model type below
    // empties both mSelFile and the selection box.
    const QString p = mSelFile;
    const QString entry = LstBoxSelFiles->ListCount() > 0 ? LstBoxSelFiles->List(0) : QString();
    QString fileName;
    modDataFolders::SplitFolderAndName(p, mModelFolder, fileName);
    if (mRTauInput) {
        const QString m = ReadRTauFile(p);
        if (!m.isEmpty()) {
            LabelErrMsg->setText(m);
            return false;
        }
        // After a successful conversion the page moves to the RC model type, and the same base
        // name is read below as an RC model. The selection is empty from here on, so another
        // calculation needs a file picked again.
        optParamSelect(0)->SetValue(true);
        ParamSelect_Click(0);
    }
    int16_t n = 0;
    const QString m = modRcModelFiles::ReadRcModelFile(p, mR, mTau, n, false);
    if (!m.isEmpty()) {
        LabelErrMsg->setText(m);
        return false;
    }
    // Resistance times capacitance gives the stage's time constant, which PackData sends: 0.5 K/W
    // and 2 joule/K make 1 second. From here mTau no longer holds the values read from the file.
    for (size_t i = 0; i < mR.size() && i < mTau.size(); ++i) mTau[i] = mR[i] * mTau[i];
    // The label keeps the model's name also when the conversion emptied the
    // selection.
    mModelLabel = mModelFolder + QLatin1Char('\\') + entry;
    // At 100 % the ON-duration box shows "-": the request carries the
    // duration itself (continuous power).
    const QString ton = BoxTon->Text() == QLatin1String("-")
                            ? Fmt(UpDownTon->Value() / 1000.0, mOnTimeStep == 1 ? "0.000" : mOnTimeStep == 10 ? "0.00" : "0.0")
                            : BoxTon->Text();
    // The positions are fixed: duty cycle, packed model, label, ON time, power, reference
    // temperature. Apart from the model they travel as text, and Graph_Click passes the same six
    // on to the graph page.
    VBArray req = VBArray::Variants(1, 6);
    req.set(1, Variant(BoxDC->Text()));
    req.set(2, PackData());
    req.set(3, Variant(mModelLabel));
    req.set(4, Variant(ton));
    req.set(5, Variant(BoxPower->Text()));
    req.set(6, Variant(BoxTref->Text()));
    request = Variant(req);
    result = Variant();
    if (!mTaskRCModel) return false;
    mTaskRCModel->RunPwrCycWizard(request, result);
    // Element 2 of the reply is the error text and is checked before the temperatures in element 1
    // are converted.
    const QString err = Elem(result, 2).isEmpty() ? QString() : VB::CStr(Elem(result, 2));
    if (!err.isEmpty()) {
        LabelErrMsg->setText(err);
        return false;
    }
    const Variant tj = Elem(result, 1);
    const double mx = VB::CDbl(Elem(tj, 1)), mn = VB::CDbl(Elem(tj, 2));
    BoxTjMax->SetText(Fmt(mx, "#"));
    BoxTjMin->SetText(Fmt(mn, "#"));
    // The difference is taken before rounding, so it can differ by one from the boxes: 100.4 and
    // 50.6 show as 100 and 51, but the delta 49.8 shows as 50.
    BoxDeltaTj->SetText(Fmt(mx - mn, "#"));
    return true;
}

void frmAuxPwrCycWizard::Calculate_Click() {
    Variant result, request;
    CalculateTj(result, request);
}

void frmAuxPwrCycWizard::Graph_Click() {
    Variant result, request;
    if (!CalculateTj(result, request)) return;
    // Raised before the page change, so that the next activation of this page keeps its results.
    mBackFromGraph = true;
    QString header = txtBoxGrHeader->Text().trimmed();
    if (header.isEmpty()) header = mModelLabel;
    modGraphics::PwrCycSimResults sim;
    const Variant tj = Elem(result, 1);
    sim.TjMax = float(VB::CDbl(Elem(tj, 1)));
    sim.TjMin = float(VB::CDbl(Elem(tj, 2)));
    sim.TimeStep = Elem(result, 3).isEmpty() ? 0.0f : float(VB::CDbl(Elem(result, 3)));
    const Variant prof = Elem(result, 4);
    if (prof.isArray() && prof.array().dims() == 2) {
        const VBArray& a = prof.array();
        // The sample array takes over the bounds of the reply, so its indexes match without
        // shifting.
        sim.Samples = GrArray::Make2(a.LBound(1), a.UBound(1), a.LBound(2), a.UBound(2));
        for (int i = a.LBound(1); i <= a.UBound(1); ++i)
            for (int j = a.LBound(2); j <= a.UBound(2); ++j) sim.Samples(i, j) = VB::CDbl(a.get(i, j));
    }
    // Seven places with the first unused, so that params[i] is element i of the request.
    std::vector<Variant> params(7);
    for (int i = 1; i <= 6; ++i) params[size_t(i)] = Elem(request, i);
    frmAuxGraphT& gr = frmAuxGraphT::Instance();
    gr.SetPwrCycWizData(sim, params, header);
    modPageStack::GoToPage(this, &gr);
}

void frmAuxPwrCycWizard::Home_Click() {
    // Makes the next activation start over with fresh file lists and the RC model type.
    mFirstActivate = true;
    Unload();
    modPageStack::GoHome();
}

void frmAuxPwrCycWizard::Back_Click() {
    mFirstActivate = true;
    Unload();
    modPageStack::GoBack();
}

// The step is chosen from the current duration, so it is set again after each change. At a duty
// cycle of 100 the ON box keeps its dash and only the step is updated; BoxDC must therefore
// already hold the new duty cycle.
void frmAuxPwrCycWizard::ApplyOnTimeStep() {
    mOnTimeStep = frmPwrCycTestCond::OnTimeStep(UpDownTon->Value());
    UpDownTon->SetIncrement(mOnTimeStep);
    if (Num(BoxDC->Text()) != 100) BoxTon->SetText(frmPwrCycTestCond::OnTimeText(UpDownTon->Value(), mOnTimeStep));
}

// Leaving 100 % has to restore the ON time before the period is worked out, because
// UpdateCycleTiming reads the number from BoxTon, which still shows a dash at that point.
void frmAuxPwrCycWizard::DutyCycle_Change() {
    BoxDC->SetText(Fmt(UpDownDutyCycle->Value(), "#"));
    if (Num(BoxDC->Text()) == 100) {
        for (TextBox* b : {BoxTon, BoxPwrCycPeriod, BoxToff}) b->SetText(QStringLiteral("-"));
        ClearTjResults();
    } else {
        ApplyOnTimeStep();
        UpdateCycleTiming();
    }
}

// Period and OFF time follow from the ON time as shown: 1 second at 50 % gives 1 / 50 * 100 = 2,
// shown as 2.00 with an OFF time of 1.00. At 5 % it gives 20.0 and 19.0. Both use the format
// picked by the period's size, so their decimals agree. A duty cycle of 100, or a value that is
// not positive, shows dashes instead.
void frmAuxPwrCycWizard::UpdateCycleTiming() {
    const double dc = Num(BoxDC->Text());
    const double ton = UpDownTon->Value() / 1000.0;
    if (dc == 100 || !(ton > 0) || !(dc > 0)) {
        BoxPwrCycPeriod->SetText(QStringLiteral("-"));
        BoxToff->SetText(QStringLiteral("-"));
    } else {
        const double shown = Num(BoxTon->Text());
        const double p = shown / dc * 100.0;
        const char* f = p < 1 ? "0.000" : p < 10 ? "0.00" : p < 100 ? "0.0" : "#";
        BoxPwrCycPeriod->SetText(Fmt(p, f));
        BoxToff->SetText(Fmt(p - shown, f));
    }
    // Runs in both cases, since new timing makes the temperatures on show out of date.
    ClearTjResults();
}
