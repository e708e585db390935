// The JEDEC Rjc page and the two comparison pages against the real emberline
// on the simulated analyzer (virtual clock). One simulated device is
// characterized twice through the real heating engine and the heating pages,
// with a dry and a greased case-to-sink contact (Simulator.ini's
// InterfaceR), and the heating graph page saves its analysis graphs as the
// operator would; the same two runs without noise first give what the JEDEC
// chain makes of the devices' own curves. The pages then find Rjc, draw,
// correct, report and save from the measured data sets. Pictures go to
// /tmp/shots-analysis/.
#include "AnalysisPagesSupport.h"
#include "../heatpages/HeatPagesSupport.h"
#include "QtTestRunner.h"

#include "DiodeSetup.h"
#include "SimulatorIni.h"
#include "common/VBFormat.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "platform/profile/Profile.h"
#include "sim/Device.h"
#include "sim/SimSettings.h"
#include "sim/ThermalNetwork.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/HeatingDataPicker.h"
#include "ui/pages/analysis/frmAuxAnalysisMenu.h"
#include "ui/pages/analysis/frmAuxHeatingComparison.h"
#include "ui/pages/analysis/frmAuxRjcJEDEC.h"
#include "ui/pages/analysis/frmAuxStructureFunctionComparison.h"
#include "ui/pages/analysis/modJedecRjc.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modRcModelFiles.h"
#include "ui/shell/modStartup.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <array>
#include <cmath>

using namespace AnalysisPagesSupport;

namespace {

// One device: junction to case three stages (0.2 + 0.5 + 1.0 K/W), then the
// contact, then the sink's 1.5 K/W. Its first stage stands for the die
// (DieR=0): the pages are judged here on data sets whose measurement follows
// the device closely. It sits on channel 1 with a dry contact and on channel
// 2 with a greased one; the fixture's channel switch carries the heating
// current to the selected one.
constexpr int kCaseStages = 3;
constexpr double kDryContact = 0.6;
constexpr double kGreasedContact = 0.03;   // under 2 % of Rjc
constexpr double kContactC = 8.0;   // the case: a copper base

QByteArray Channel(int ch, double contact) {
    return "[Channel" + QByteArray::number(ch) +
           "]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
           "DieR=0\r\nCauerR=0.2,0.5,1.0,1.5\r\nCauerC=0.002,0.02,0.1,0.5\r\nCaseStages=" +
           QByteArray::number(kCaseStages) +
           "\r\nInterfaceR=" + QByteArray::number(contact) + "\r\nInterfaceC=" + QByteArray::number(kContactC) + "\r\n";
}

// The analyzer with its input noise and the switching transient's, or
// (noisy false) the same analyzer and devices without any noise.
QByteArray SimIni(bool noisy = true) {
    return "[Analyzer]\r\nNoise=" + QByteArray(noisy ? "0.0001" : "0") + "\r\nDirectChannel=0\r\n" +
           "[Thermal]\r\nTrPlace=Sink\r\n" + Channel(1, kDryContact) + Channel(2, kGreasedContact) +
           "[Transient]\r\nAmplitude=0.01\r\nTimeConstant=0.00002\r\nNoise=" + QByteArray(noisy ? "0.0005" : "0") +
           "\r\n" + QByteArray(kNoChannelErrorsIni);
}

// The device of a channel as the settings make it: its die, and its ladder
// with the contact in.
const Sim::DeviceTruth& TrueDevice(int ch) {
    static const Sim::Settings s = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath("Simulator.ini");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(SimIni());
        f.close();
        return Sim::LoadSettings(path);
    }();
    return s.channel[size_t(ch)];
}

// The true junction-to-case resistance: the die (if any) and the stages to
// the case.
double TrueRjc() {
    const Sim::DeviceTruth& d = TrueDevice(1);
    double r = d.die.r;
    for (int i = 0; i < kCaseStages; ++i) r += d.cauerR[size_t(i)];
    return r;
}

// The cumulative structure functions' comparison on this device. Its lumped
// first stage (0.2 K/W, 0.4 ms) settles within the junction read's delay, so
// the read, and the structure functions after it, start short of the
// junction: on the noiseless data sets the chain gives 1.605 K/W, 5.6 % short
// of the true 1.700, hence a limit of 6 %.
constexpr double kMethodLimit = 0.06;
// The noise of the measured data sets moves the point of divergence by whole
// points of the curves (about 1 % apart there): over seeds 1 to 48 the page's
// Rjc lay from 2.1 % below to 3.7 % above the noiseless data sets' (1.572 to
// 1.666 K/W against 1.605), hence 5 %.
constexpr double kNoiseTolerance = 0.05;

// Rjc as the JEDEC page's chain finds it from two stored cumulative structure
// functions (the graph window gathers them, the comparison walks them); 0
// with the error text.
float CsfChainRjc(const QString& csf1, const QString& csf2, QString& err) {
    std::array<QVector<double>, 3> xs, ys;
    frmTestGraphTiles::Instance().GatherJedecRjcCSFdata({csf1, csf2}, xs, ys, err);
    float rjc = 0;
    if (err.isEmpty()) err = modJedecRjc::RjcJedecCSF({xs[1], ys[1]}, {xs[2], ys[2]}, rjc);
    return err.isEmpty() ? rjc : 0.0f;
}

// The exact Foster form of the device of a channel.
modJedecRjc::FosterModel ExactFoster(int ch) {
    const Sim::ThermalNetwork net = Sim::TrueNetwork(TrueDevice(ch));
    modJedecRjc::FosterModel m;
    for (size_t i = 0; i < net.Terms(); ++i) {
        m.R.push_back(net.FosterR()[i]);
        m.C.push_back(net.FosterTau()[i] / net.FosterR()[i]);
    }
    return m;
}

frmHeatingCharTestSetup* Setup() { return &frmHeatingCharTestSetup::Instance(); }
frmHeatingCharTestRecal* Recal() { return &frmHeatingCharTestRecal::Instance(); }
frmHeatingCharTestRun* Run() { return &frmHeatingCharTestRun::Instance(); }
frmHeatingCharTestGraphT* HeatGraph() { return &frmHeatingCharTestGraphT::Instance(); }
frmAuxRjcJEDEC* Jedec() { return &AnalysisPage::Instance<frmAuxRjcJEDEC>(); }
frmAuxHeatingComparison* HcCompare() { return &AnalysisPage::Instance<frmAuxHeatingComparison>(); }
frmAuxStructureFunctionComparison* SfCompare() { return &AnalysisPage::Instance<frmAuxStructureFunctionComparison>(); }
frmTestGraphTiles* Tiles() { return &frmTestGraphTiles::Instance(); }


QString FindFile(const QString& ending) {
    QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(ending, Qt::CaseInsensitive)) return f;
    }
    return QString();
}

int SeriesCount(ChartControl* c) { return c->ToJson(true)["series"].toArray().size(); }

// Picks the folder-file entries of those texts (in that order) into the
// selection with ">>".
void Pick(HeatingDataPicker* p, const QStringList& names) {
    for (const QString& n : names) {
        int row = -1;
        for (int i = 0; i < p->LstBoxDirFiles->ListCount() && row < 0; ++i)
            if (p->LstBoxDirFiles->List(i) == n) row = i;
        QVERIFY2(row >= 0, qPrintable(n));
        ClickRow(p->LstBoxDirFiles, row);
        Click(p->SonicClickAddFileBtn);
    }
}

void ChooseFolder(HeatingDataPicker* p, const QString& name) {
    for (int i = 0; i < p->cbDataFolder->ListCount(); ++i)
        if (p->cbDataFolder->List(i) == name) ChooseAt(p->cbDataFolder, i);
    QCOMPARE(p->cbDataFolder->Text(), name);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class AnalysisPagesTest : public QObject {
    Q_OBJECT

    QString mDryFolder, mGreasedFolder;
    // What the chain makes of the same devices' noiseless data sets.
    float mNoiselessRjc = 0;

    // The page's Rjc from the measured data sets: within the noise's
    // tolerance of the chain's noiseless answer, which lies within the
    // method's limit of the true Rjc.
    void CheckCsfRjc(float rjc) const {
        const double trueRjc = TrueRjc();
        qInfo("Cumulative SF: %.4f, noiseless data sets %.4f, true Rjc %.4f", rjc, mNoiselessRjc, trueRjc);
        QVERIFY2(std::fabs(mNoiselessRjc - trueRjc) < kMethodLimit * trueRjc,
                 qPrintable(QString::number(mNoiselessRjc) + " vs " + QString::number(trueRjc)));
        QVERIFY2(std::fabs(rjc - mNoiselessRjc) < kNoiseTolerance * mNoiselessRjc,
                 qPrintable(QString::number(rjc) + " vs " + QString::number(mNoiselessRjc) + " " +
                            BoxPrompts().join(" // ")));
    }

    // Ends the program (its server with it) and starts it again on the same
    // data root with that Simulator.ini.
    static bool Restart(const QByteArray& simulatorIni) {
        if (frmSystemMainPage::Exists() && frmSystemMainPage::Instance().IsLoaded())
            frmSystemMainPage::Instance().Unload();
        modStartup::AppCleanup();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Form*>(w); f && f->isVisible()) f->Hide();
        modStartup::ResetForTests();
        modGlobals::ResetProgramState();
        Profile::ClearCache();
        Env().WriteFile(Env().AppDir() + "Simulator.ini", simulatorIni);
        return StartProgram();
    }

    static bool WaitEnded(int ms = 90000) {
        return QTest::qWaitFor([] { return !Run()->IsRunning() && Run()->EventLog().contains("TestDataNowSaved"); }, ms);
    }

    // A heating characterization of the device on a channel from the main
    // page, its analysis graphs saved from the enlarged structure function
    // with every graph of the dialog ticked; back to the main page.
    void Characterize(const char* name, int channel) {
        HeatPagesSupport::ServerHeatingSetup(name, 4.0f, channel);
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickHeatingCharacterizationBtn");
        QVERIFY(b);
        Click(b);
        QVERIFY(WaitActive(Setup()));
        // The data set is named after its setup, as the operator types it.
        TypeInto(Setup()->DataBox(), QString::fromLatin1(name));
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(QTest::qWaitFor([] { return Recal()->LabelTcTempFld->isEnabled(); }, 5000));
        Click(Recal()->SonicClickRecalBtn);
        Click(Recal()->SonicClickBeginTestBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(Recal()->LabelError->text()));
        QVERIFY2(WaitEnded(), qPrintable(QString::fromLatin1(name) + ": " + Run()->EventLog().join(",") + " | " +
                                         Run()->LabelMsg->text() + " | " + BoxPrompts().join(" // ") + " | " +
                                         (modPageStack::ActivePage() ? modPageStack::ActivePage()->objectName() : QString())));
        Click(Run()->SonicClickGraphsBtn);
        QVERIFY2(WaitActive(HeatGraph()), qPrintable(Run()->LabelMsg->text()));
        frmHeatingCharTestGraphT* g = HeatGraph();
        DoubleClickChart(g->TChart1(2));
        QVERIFY(g->FullMode());
        g->SetGrSaved(false);
        WhenShown("frmSystemSaveOptions", [](Form* f) {
            auto* d = static_cast<frmSystemSaveOptions*>(f);
            for (int i = 0; i < frmSystemSaveOptions::kBoxes; ++i) TickTo(d->chkBoxGrType(i), true);
            TickTo(d->Parts().optImgType[1], true);
            Click(d->Parts().OK);
        });
        Click(g->SonicClickGraphCmdBtn(4));
        QVERIFY2(g->FailedFiles().isEmpty(), qPrintable(g->FailedFiles().join(" ")));
        modPageStack::GoHome();
        QVERIFY(WaitActive(modPageStack::MainPage()));
        DropHeatingPages();
    }

    // The heating pages are made anew for the next characterization, as at
    // a program start.
    static void DropHeatingPages() {
        for (Form* f : std::initializer_list<Form*>{frmHeatingCharTestGraphT::Exists() ? HeatGraph() : nullptr,
                                                    frmHeatingCharTestRun::Exists() ? Run() : nullptr,
                                                    frmHeatingCharTestRecal::Exists() ? Recal() : nullptr,
                                                    frmHeatingCharTestSetup::Exists() ? Setup() : nullptr})
            if (f && f->IsLoaded()) {
                f->Hide();
                f->Unload();
            }
        if (frmHeatingCharTestGraphT::Exists()) delete HeatGraph();
        if (frmHeatingCharTestRun::Exists()) delete Run();
        if (frmHeatingCharTestRecal::Exists()) delete Recal();
        if (frmHeatingCharTestSetup::Exists()) delete Setup();
    }

    void OpenFromMenu(Form* page, int transIndex) {
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickDataAnalysisBtn");
        QVERIFY(b);
        Click(b);
        frmAuxAnalysisMenu* m = &AnalysisPage::Instance<frmAuxAnalysisMenu>();
        QVERIFY(WaitActive(m));
        Click(m->SonicClickTransAnalysis(transIndex));
        QVERIFY(WaitActive(page));
    }

    int mMark = 0;
    // The message boxes since the mark.
    QStringList New() const { return BoxPrompts().mid(mMark); }
    QString Heating() const { return QFileInfo(mDryFolder).path() + "/"; }
    void Put(const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(Heating() + rel).path());
        QFile f(Heating() + rel);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void Copy(const QString& from, const QString& rel) { Put(rel, ReadAll(Heating() + from)); }
    // A heating data file the engine's check accepts but cannot read.
    static QByteArray UnreadableHtgSim() {
        QByteArray b = QByteArray(25, '-') + "\r\n";
        for (int i = 0; i < 30; ++i) b += "not a data line\r\n";
        return b + QByteArray(25, '-') + "\r\n";
    }

private slots:
    void initTestCase() {
        PrepareRoot(SimIni(false));
        frmHeatingCharTestGraphT::Register();
        QByteArray sys = Env().ReadFile(Env().AppDir() + "sysparam.dat");
        sys.replace("EquilCriterion=0.005", "EquilCriterion=0.01");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        QVERIFY(StartProgram());
        // The same two data sets without noise first, for what the chain
        // makes of the devices' own curves; they then give way to the
        // measured ones, which the pages are tested on.
        Characterize("DRY", 1);
        if (QTest::currentTestFailed()) return;
        Characterize("GREASED", 2);
        if (QTest::currentTestFailed()) return;
        {
            const QString dry = FindFile("DRY_CSF.dat"), greased = FindFile("GREASED_CSF.dat");
            QVERIFY2(!dry.isEmpty() && !greased.isEmpty(), "no noiseless structure functions saved");
            QString err;
            mNoiselessRjc = CsfChainRjc(dry, greased, err);
            QVERIFY2(mNoiselessRjc > 0, qPrintable(err));
            QVERIFY(QDir(QFileInfo(dry).path()).removeRecursively());
            QVERIFY(QDir(QFileInfo(greased).path()).removeRecursively());
        }
        QVERIFY(Restart(SimIni()));
        Characterize("DRY", 1);
        if (QTest::currentTestFailed()) return;
        Characterize("GREASED", 2);
        if (QTest::currentTestFailed()) return;
        const QString dry = FindFile("DRY_CSF.dat"), greased = FindFile("GREASED_CSF.dat");
        if (dry.isEmpty() || greased.isEmpty()) {
            QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) qInfo("%s", qPrintable(it.next()));
            qInfo("%s", qPrintable(BoxPrompts().join(" // ")));
        }
        QVERIFY2(!dry.isEmpty() && !greased.isEmpty(), "no structure functions saved");
        mDryFolder = QFileInfo(dry).path();
        mGreasedFolder = QFileInfo(greased).path();
        QVERIFY(QFileInfo::exists(mDryFolder + "/DRY_RCModel.txt"));
        QVERIFY(QFileInfo::exists(mDryFolder + "/DRY_HtgSim.txt"));
    }
    void cleanup() {
        for (Form* f : std::initializer_list<Form*>{Tiles()})
            if (f->IsLoaded()) f->Hide();
        modPageStack::GoHome();
        QTest::qWait(10);
    }
    void cleanupTestCase() {
        if (Tiles()->IsLoaded()) {
            Tiles()->Hide();
            Tiles()->Unload();
        }
        DropHeatingPages();
        AnalysisPage::Destroy<frmAuxRjcJEDEC>();
        AnalysisPage::Destroy<frmAuxHeatingComparison>();
        AnalysisPage::Destroy<frmAuxStructureFunctionComparison>();
        AnalysisPage::Destroy<frmAuxAnalysisMenu>();
        Env().TearDown();
        UnregisterAll();
    }

    // The JEDEC and comparison pages show their instructions, shipped with
    // the program.
    void pagesShowTheirInstructions_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("title");
        QTest::newRow("JEDEC Rjc") << 0 << "Rjc via Transient Methods";
        QTest::newRow("heating curves") << 1 << "Heating Curve Comparison";
        QTest::newRow("structure functions") << 2 << "Structure Function Comparison";
    }
    void pagesShowTheirInstructions() {
        QFETCH(int, button);
        QFETCH(QString, title);
        Form* pages[] = {Jedec(), HcCompare(), SfCompare()};
        OpenFromMenu(pages[button], button);
        RichTextBox* box = pages[button]->findChild<RichTextBox*>("rtfBoxInfo");
        QVERIFY(box);
        QVERIFY2(box->Text().startsWith(title), qPrintable(box->Text()));
        QVERIFY2(box->Text().count('\n') >= 3, qPrintable(box->Text()));
        QVERIFY(box->Text().contains("All Heating Data Folders"));
    }

    void cumulativeStructureFunctionsGiveTheJunctionToCaseResistance() {
        OpenFromMenu(Jedec(), 0);
        frmAuxRjcJEDEC* j = Jedec();
        QCOMPARE(j->LabelBanner->text(), QString("Rjc via Transient Methods (JEDEC 51-14) "));
        QCOMPARE(j->SonicClickSaveBtn->Caption(), QString("Simulate and Save Rjc"));
        QCOMPARE(j->TextJEDECRjc->Text(), QString("--"));
        HeatingDataPicker* p = j->Picker;
        QCOMPARE(p->cbDataFolder->List(0), HeatingDataPicker::kAllFolders);
        Pick(p, {"DRY", "GREASED"});
        QCOMPARE(p->SelectedCount(), 2);
        QVERIFY(!p->SonicClickAddFileBtn->isEnabled());
        QVERIFY(Shot(j, "frmAuxRjcJEDEC"));
        Click(j->SonicClickCalculateBtn);
        const float rjc = j->JEDEC_Rjc();
        CheckCsfRjc(rjc);
        QCOMPARE(j->TextJEDECRjc->Text(), VB::Format(Variant(rjc), "0.000"));
        // The report lands in the first data set's folder, naming the files
        // from there.
        const QByteArray report = ReadAll(mDryFolder + "/JedecRjcData.txt");
        QVERIFY(report.contains("  Comparison of cumulative structure functions:\r\n"));
        QVERIFY(report.contains("        DRY_CSF.dat\r\n"));
        QVERIFY(report.contains("Rjc = " + VB::Format(Variant(rjc), "0.0000").toLatin1() + " \xBA" "C/W"));

        // Graph: the two cumulative structure functions with the marker; a
        // click on a point corrects Rjc and appends the manual block.
        Click(j->SonicClickGraphBtn);
        QVERIFY(WaitActive(Tiles()));
        QCOMPARE(Tiles()->GrType(), 49);
        QCOMPARE(VB::CStr(G().gCompareFolder), QFileInfo(mDryFolder).fileName());
        ChartControl* chart = Tiles()->TChart1(Tiles()->FullIndex());
        QVERIFY(SeriesCount(chart) >= 2);
        QVERIFY(Shot(Tiles(), "frmTestGraphTiles-49"));
        Env().Answer("Do you want to modify the JEDEC Rjc", Desktop::vbYes);
        const int idx = DistinctPoint(chart, 0, chart->Series(0).Count() / 2);
        QVERIFY(idx >= 0);
        const float clicked = float(chart->Series(0).XValue(idx));
        ClickPoint(chart, 0, idx);
        QCoreApplication::processEvents();
        QVERIFY2(std::fabs(j->JEDEC_Rjc() - clicked) < 1e-4 * std::max(1.0f, clicked),
                 qPrintable(QString::number(j->JEDEC_Rjc()) + " " + QString::number(clicked)));
        QVERIFY(j->Overridden());
        QVERIFY(ReadAll(mDryFolder + "/JedecRjcData.txt").endsWith(
            "    ----------- Manual Override ------------\r\n              ------------------\r\n               Rjc = " +
            VB::Format(Variant(clicked), "0.0000").toLatin1() + " \xBA" "C/W\r\n              ------------------\r\n"));
        Click(Find<SonicClickButton>(Tiles(), "SonicClickBackArrowBtn"));
        QVERIFY(WaitActive(j));
        // Back on the page: the correction shows and gCompareFolder is empty.
        QCOMPARE(j->TextJEDECRjc->Text(), VB::Format(Variant(clicked), "0.000"));
        QVERIFY(VB::CStr(G().gCompareFolder).isEmpty());
    }

    void heatCurvesMatchTheDeterminationOnTheExactModels() {
        OpenFromMenu(Jedec(), 0);
        frmAuxRjcJEDEC* j = Jedec();
        TickTo(j->optCurveType(1), true);
        QCOMPARE(j->CurveMode(), 1);
        Pick(j->Picker, {"GREASED", "DRY"});
        Click(j->SonicClickCalculateBtn);
        const float rjc = j->JEDEC_Rjc();
        float exact = 0;
        QCOMPARE(modJedecRjc::RjcJedecHC_Mod(ExactFoster(1), ExactFoster(2), exact), QString());
        qInfo("Heat Curve (JEDEC): page %.4f, exact Foster forms %.4f, true Rjc %.4f", rjc, exact, TrueRjc());
        // The method takes Z a little before the two curves part; with this
        // device's heavy case that lies past the case (the exact forms give
        // 1.85 K/W). The measured models give the same within 2 %.
        QVERIFY2(rjc > 0, qPrintable(BoxPrompts().join(" // ")));
        QVERIFY2(std::fabs(rjc - exact) < 0.02 * exact, qPrintable(QString::number(rjc) + " vs " + QString::number(exact)));
        QVERIFY(ReadAll(mGreasedFolder + "/JedecRjcData.txt").contains("         Comparison of heating curves:\r\n"));

        Click(j->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(BoxPrompts().join(" // ")));
        QCOMPARE(Tiles()->GrType(), 48);
        QVERIFY(SeriesCount(Tiles()->TChart1(Tiles()->FullIndex())) >= 2);
        QVERIFY(Shot(Tiles(), "frmTestGraphTiles-48"));
        Click(Find<SonicClickButton>(Tiles(), "SonicClickBackArrowBtn"));
        QVERIFY(WaitActive(j));

        // Save: the model cut at Rjc beside the better-cooled data set, then
        // the RC model simulation page graphs it at once (type 31, the graph
        // saved by itself) and the operator lands back on this page.
        TypeInto(j->TransRjcModelFileName, "JEDEC Dev");
        QList<int> handedOver;
        QMetaObject::Connection seen =
            connect(Tiles(), &Form::Activated, this, [&handedOver] { handedOver << Tiles()->GrType(); });
        Click(j->SonicClickSaveBtn);
        QVERIFY2(QTest::qWaitFor([&] { return !handedOver.isEmpty() && !G().gJedecRjcFlag && WaitActive(j, 10); }, 60000),
                 qPrintable(BoxPrompts().join(" // ")));
        disconnect(seen);
        QCOMPARE(handedOver, QList<int>{31});
        QCOMPARE(j->TransRjcModelFileName->Text(), QString("JEDEC Dev"));
        const QString model = j->RjcPath() + "_RCModel.txt";
        QCOMPARE(QFileInfo(model).path(), mGreasedFolder);
        QVERIFY(QFileInfo::exists(j->RjcPath() + "_HtgSim.txt"));
        const QByteArray text = ReadAll(model);
        // The simulation rewrote the model with both sections; the Foster
        // stages add up to Rjc.
        QVERIFY2(text.startsWith("CauerRC:"), text.constData());
        QStringList lines = QString::fromLatin1(text.mid(text.indexOf("FosterRC:"))).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 2);
        const int stages = lines.takeFirst().mid(9).trimmed().toInt();
        QCOMPARE(lines.size(), stages);
        double sum = 0;
        for (const QString& l : lines) sum += l.simplified().section(' ', 0, 0).toDouble();
        QVERIFY2(std::fabs(sum - rjc) < 1e-4 * rjc, qPrintable(QString::number(sum) + " " + QString::number(rjc)));
    }
    void heatingComparisonDrawsThreeStoredDataSets() {
        Copy("DRY/DRY_HtgSim.txt", "COPY/THIRD_HtgSim.txt");
        Put("COPY/SHORT_HtgSim.txt", "too short for a heating data file\r\n");
        Put("COPY/BROKEN_HtgSim.txt", UnreadableHtgSim());
        OpenFromMenu(HcCompare(), 1);
        frmAuxHeatingComparison* h = HcCompare();
        HeatingDataPicker* p = h->Picker;
        QCOMPARE(h->LabelBanner->text(), QString("Heating Curve Comparison Plotting"));
        QStringList folders;
        for (int i = 0; i < p->cbDataFolder->ListCount(); ++i) folders << p->cbDataFolder->List(i);
        QCOMPARE(folders, QStringList({HeatingDataPicker::kAllFolders, "COPY", "DRY", "GREASED"}));
        QVERIFY(!h->chkBoxNormalizeYAxis->isEnabled());
        Pick(p, {"DRY"});
        QVERIFY(h->chkBoxNormalizeYAxis->isEnabled());
        TickTo(h->chkBoxNormalizeYAxis, true);
        Pick(p, {"GREASED"});
        QVERIFY(!h->chkBoxNormalizeYAxis->isEnabled());
        QCOMPARE(h->chkBoxNormalizeYAxis->Value(), vbUnchecked);
        Pick(p, {"THIRD"});
        QVERIFY(Shot(h, "frmAuxHeatingComparison"));
        Click(h->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(New().join(" // ")));
        QCOMPARE(Tiles()->GrType(), 26);
        QCOMPARE(SeriesCount(Tiles()->TChart1(Tiles()->FullIndex())), 3);
        QCOMPARE(VB::CStr(G().gCompareFolder), QString("DRY"));
        QVERIFY(Shot(Tiles(), "frmTestGraphTiles-26"));
        Click(Find<SonicClickButton>(Tiles(), "SonicClickBackArrowBtn"));
        QVERIFY(WaitActive(h));
        QVERIFY(VB::CStr(G().gCompareFolder).isEmpty());
        QCOMPARE(p->SelectedCount(), 3);
        TickTo(h->optYAxisLog(1), true);
        Click(h->SonicClickGraphBtn);
        QVERIFY(WaitActive(Tiles()));
        QCOMPARE(Tiles()->GrType(), 27);
        Click(Find<SonicClickButton>(Tiles(), "SonicClickBackArrowBtn"));
        QVERIFY(WaitActive(h));

        // No usable curve, and a file the server cannot read: the page says
        // so and stays.
        Click(p->SonicClickClearBtn);
        ChooseFolder(p, "COPY");
        Pick(p, {"SHORT"});
        mMark = int(BoxPrompts().size());
        Click(h->SonicClickGraphBtn);
        QCOMPARE(New(), QStringList({"Insufficient heating curve data."}));
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(h));
        Click(p->SonicClickClearBtn);
        Pick(p, {"BROKEN"});
        mMark = int(BoxPrompts().size());
        Click(h->SonicClickGraphBtn);
        QCOMPARE(New().size(), 1);
        QVERIFY2(New().first().startsWith("Insufficient heating curve data.\r\n") &&
                     New().first().size() > 40,
                 qPrintable(New().join(" // ")));
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(h));
        QVERIFY(h->SonicClickGraphBtn->isEnabled());
    }

    void structureFunctionComparisonDrawsBothKinds() {
        Copy("DRY/DRY_CSF.dat", "COPY/THIRD_CSF.dat");
        Copy("DRY/DRY_DSF.dat", "COPY/THIRD_DSF.dat");
        Put("COPY/BAD_CSF.dat", "[General]\r\nnothing here\r\n");
        OpenFromMenu(SfCompare(), 2);
        frmAuxStructureFunctionComparison* s = SfCompare();
        HeatingDataPicker* p = s->Picker;
        QCOMPARE(s->CurveType(), 44);
        Pick(p, {"DRY", "GREASED", "THIRD"});
        QVERIFY(Shot(s, "frmAuxStructureFunctionComparison"));
        Click(s->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(New().join(" // ")));
        QCOMPARE(Tiles()->GrType(), 46);
        QCOMPARE(SeriesCount(Tiles()->TChart1(Tiles()->FullIndex())), 3);
        QCOMPARE(VB::CStr(G().gCompareFolder), QString("DRY"));
        Click(Find<SonicClickButton>(Tiles(), "SonicClickBackArrowBtn"));
        QVERIFY(WaitActive(s));
        QVERIFY(VB::CStr(G().gCompareFolder).isEmpty());
        // The differential kind empties the selection and lists its files.
        TickTo(s->optCurveType(1), true);
        QCOMPARE(s->CurveType(), 40);
        QCOMPARE(p->SelectedCount(), 0);
        Pick(p, {"DRY", "THIRD"});
        Click(s->SonicClickGraphBtn);
        QVERIFY(WaitActive(Tiles()));
        QCOMPARE(Tiles()->GrType(), 42);
        QCOMPARE(SeriesCount(Tiles()->TChart1(Tiles()->FullIndex())), 2);
        Click(Find<SonicClickButton>(Tiles(), "SonicClickBackArrowBtn"));
        QVERIFY(WaitActive(s));
        TickTo(s->optCurveType(0), true);
        Pick(p, {"BAD"});
        mMark = int(BoxPrompts().size());
        Click(s->SonicClickGraphBtn);
        QCOMPARE(New(), QStringList({"Insufficient heating char. curve data."}));
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(s));
    }

    // The two characterizations lie in folders of their own: the operator
    // picks one in each folder, the selection staying across the change of
    // folder, and the comparison finds Rjc. The folder remembered for the
    // next visit is chosen in the list, which still offers every folder,
    // each once.
    void jedecComparisonOfDataSetsInTwoFolders() {
        G().gLastAnalysisDir.clear();
        OpenFromMenu(Jedec(), 0);
        frmAuxRjcJEDEC* j = Jedec();
        HeatingDataPicker* p = j->Picker;
        const QString dry = QFileInfo(mDryFolder).fileName(), greased = QFileInfo(mGreasedFolder).fileName();
        QVERIFY(dry != greased);
        ChooseFolder(p, dry);
        Pick(p, {"DRY"});
        ChooseFolder(p, greased);
        QCOMPARE(p->SelectedCount(), 1);
        QCOMPARE(p->LstBoxSelFiles->List(0), QString("DRY"));
        QVERIFY(p->SonicClickAddFileBtn->isEnabled());
        Pick(p, {"GREASED"});
        QCOMPARE(p->SelectedCount(), 2);
        QVERIFY(j->SonicClickCalculateBtn->isEnabled());
        Click(j->SonicClickCalculateBtn);
        CheckCsfRjc(j->JEDEC_Rjc());
        Click(j->SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        OpenFromMenu(Jedec(), 0);
        QCOMPARE(p->cbDataFolder->List(0), HeatingDataPicker::kAllFolders);
        QCOMPARE(p->ChosenFolder(), greased);
        QStringList folders;
        for (int i = 0; i < p->cbDataFolder->ListCount(); ++i) folders << p->cbDataFolder->List(i);
        QCOMPARE(folders.count(greased), 1);
        QCOMPARE(folders.count(dry), 1);
        QStringList listed;
        for (int i = 0; i < p->LstBoxDirFiles->ListCount(); ++i) listed << p->LstBoxDirFiles->List(i);
        QCOMPARE(listed, QStringList{"GREASED"});
        ChooseFolder(p, HeatingDataPicker::kAllFolders);
        QVERIFY(p->ListedCount() >= 2);
    }

    void jedecPageMends() {
        Copy("DRY/DRY_CSF.dat", "COPY/DRY_CSF.dat");
        Put("COPY/BAD_CSF.dat", "[General]\r\nnothing here\r\n");
        OpenFromMenu(Jedec(), 0);
        frmAuxRjcJEDEC* j = Jedec();
        HeatingDataPicker* p = j->Picker;
        // One base name in two folders: two data sets; the same one twice: refused.
        ChooseFolder(p, HeatingDataPicker::kAllFolders);
        ClickRow(p->LstBoxDirFiles, 1);   // COPY's DRY after COPY's BAD
        QCOMPARE(p->LstBoxDirFiles->Text(), QString("DRY"));
        Click(p->SonicClickAddFileBtn);
        ClickRow(p->LstBoxDirFiles, 1);
        Click(p->SonicClickAddFileBtn);
        QCOMPARE(p->SelectedCount(), 1);
        ClickRow(p->LstBoxDirFiles, 2);   // DRY's DRY
        QCOMPARE(p->LstBoxDirFiles->Text(), QString("DRY"));
        Click(p->SonicClickAddFileBtn);
        QCOMPARE(p->SelectedCount(), 2);

        // A good determination, then one that fails: Rjc goes back to 0 and
        // Save writes no model.
        Click(p->SonicClickClearBtn);
        ChooseFolder(p, HeatingDataPicker::kAllFolders);
        Pick(p, {"GREASED"});
        ClickRow(p->LstBoxDirFiles, 2);
        Click(p->SonicClickAddFileBtn);
        Click(j->SonicClickCalculateBtn);
        QVERIFY2(j->JEDEC_Rjc() > 1.0f, qPrintable(New().join(" // ")));
        Click(p->SonicClickClearBtn);
        Pick(p, {"GREASED", "BAD"});
        mMark = int(BoxPrompts().size());
        Click(j->SonicClickCalculateBtn);
        QCOMPARE(New().size(), 1);
        QCOMPARE(j->JEDEC_Rjc(), 0.0f);
        QCOMPARE(j->TextJEDECRjc->Text(), QString("-"));
        TypeInto(j->TransRjcModelFileName, "NOMODEL");
        Click(j->SonicClickSaveBtn);
        QVERIFY(FindFile("NOMODEL_RCModel.txt").isEmpty());

        // A report that cannot be written: the determination fails with its
        // text; an override keeps its value and shows the failure on the page.
        QDir().mkpath(Heating() + "COPY/JedecRjcData.txt");
        Click(p->SonicClickClearBtn);
        ChooseFolder(p, "COPY");
        Pick(p, {"DRY"});
        ChooseFolder(p, "GREASED");
        QCOMPARE(p->SelectedCount(), 1);   // a folder choice lists anew and keeps the selection
        Click(p->SonicClickClearBtn);
        ChooseFolder(p, HeatingDataPicker::kAllFolders);
        ClickRow(p->LstBoxDirFiles, 1);
        Click(p->SonicClickAddFileBtn);
        Pick(p, {"GREASED"});
        mMark = int(BoxPrompts().size());
        Click(j->SonicClickCalculateBtn);
        QVERIFY2(New().value(0).startsWith("Error in RjcJedecCSF: "), qPrintable(New().join(" // ")));
        QCOMPARE(j->JEDEC_Rjc(), 0.0f);
        j->OverRideRjc(1.5f);
        QCOMPARE(j->JEDEC_Rjc(), 1.5f);
        QVERIFY(j->Overridden());
        QVERIFY(!j->LabelError->text().isEmpty());

        // Heating curves: a simulation file the server cannot read.
        QVERIFY(QDir(Heating() + "COPY/JedecRjcData.txt").removeRecursively());
        Copy("DRY/DRY_RCModel.txt", "COPY/X_RCModel.txt");
        Put("COPY/X_HtgSim.txt", UnreadableHtgSim());
        TickTo(j->optCurveType(1), true);
        ChooseFolder(p, HeatingDataPicker::kAllFolders);
        Pick(p, {"X", "GREASED"});
        mMark = int(BoxPrompts().size());
        Click(j->SonicClickGraphBtn);
        QVERIFY2(New().size() == 1 && New().first().startsWith("Insufficient heating curve data.\r\n"),
                 qPrintable(New().join(" // ")));
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(j));

        // A failed Save completes no file: the earlier model stands.
        Click(p->SonicClickClearBtn);
        Pick(p, {"DRY", "GREASED"});
        G().gAutoSimulateJedecRjc = false;
        TypeInto(j->TransRjcModelFileName, "KEEP");
        Click(j->SonicClickSaveBtn);
        const QString kept = FindFile("KEEP_RCModel.txt");
        QVERIFY(!kept.isEmpty());
        const QByteArray before = ReadAll(kept);
        j->OverRideRjc(100.0f);   // more than either model holds
        mMark = int(BoxPrompts().size());
        Click(j->SonicClickSaveBtn);
        QVERIFY2(New().value(0).startsWith("Error in SaveRjcModel: "), qPrintable(New().join(" // ")));
        QCOMPARE(ReadAll(kept), before);
        // After Back the page reads 0 for the graph window.
        Click(j->SonicClickBackArrowBtn);
        QCOMPARE(j->JEDEC_Rjc(), 0.0f);
    }
    void alternateTypeTakesTheMeasuredRjcOfOneDataSet() {
        OpenFromMenu(Jedec(), 0);
        frmAuxRjcJEDEC* j = Jedec();
        TickTo(j->optCurveType(2), true);
        QCOMPARE(j->LabelJEDECRjc->text(), QString("Measured Steady State Rjc:"));
        QVERIFY(!j->TextJEDECRjc->Locked());
        QVERIFY(!j->SonicClickCalculateBtn->isEnabled());
        ChooseFolder(j->Picker, "DRY");
        Pick(j->Picker, {"DRY"});
        QVERIFY(j->SonicClickCalculateBtn->isEnabled());
        // The unit is the box's label: a reading typed with it is no number,
        // and the box keeps what it held.
        TypeInto(j->TextJEDECRjc, "1.234 C/W");
        QCOMPARE(j->TextJEDECRjc->Text(), QString("-"));
        auto* status = j->findChild<StatusBar*>(QStringLiteral("StatusBar"));
        QVERIFY(status && status->Panels(1));
        QCOMPARE(status->Panels(1)->Text(),
                 QString("\"1.234 C/W\" is not a number. Measured steady-state Rjc stays -."));
        TypeInto(j->TextJEDECRjc, "1.234");
        Click(j->SonicClickCalculateBtn);
        QCOMPARE(j->JEDEC_Rjc(), 1.234f);
        QCOMPARE(j->TextJEDECRjc->Text(), QString("1.234"));
        G().gAutoSimulateJedecRjc = false;
        TypeInto(j->TransRjcModelFileName, "MEASURED");
        Click(j->SonicClickSaveBtn);
        const QByteArray text = ReadAll(mDryFolder + "/MEASURED_RCModel.txt");
        QVERIFY2(text.startsWith("FosterRC:"), qPrintable(BoxPrompts().join(" // ")));
        double sum = 0;
        const QStringList lines = QString::fromLatin1(text).split("\r\n", Qt::SkipEmptyParts).mid(1);
        for (const QString& l : lines) sum += l.simplified().section(' ', 0, 0).toDouble();
        QVERIFY(std::fabs(sum - 1.234) < 1e-4);
        // An invalid name writes nothing.
        TypeInto(j->TransRjcModelFileName, "???");
        mMark = int(BoxPrompts().size());
        Click(j->SonicClickSaveBtn);
        QCOMPARE(New(), QStringList({"Invalid Model File Name"}));
    }
};

KESTREL_QTEST_MAIN(AnalysisPagesTest)
#include "test_AnalysisPages.moc"
