// The heating characterization graph page against the real emberline on the
// simulated analyzer (virtual clock): after a finished test Graphs shows the
// analysis quad drawn from the engine's curves, the saves write the pictures
// and graph data files of the chosen graphs (and say so when they cannot),
// and a heating run handed over by a resistance run saves its analysis graphs
// by itself and goes back. The page is rendered to /tmp/shots-heat/.
#include "../resistpages/ResistPagesSupport.h"
#include "QtTestRunner.h"

#include "DiodeSetup.h"
#include "SimulatorIni.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "sim/Environment.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmGrSimpleSaveOptions.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/TextBox.h"
#include "ui/shell/modWaitUtils.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace ResistPagesSupport;

namespace {

// The simulated diode on channel 1 with a Cauer ladder of 0.5 + 1.5 + 3 K/W:
// the structure function ends at 5 K/W.
constexpr double kLadderTotal = 5.0;
QByteArray SimIni() {
    return "[Analyzer]\r\nNoise=0.0001\r\nDirectChannel=1\r\nExtSupplyVolts=12\r\n"
           "[Thermal]\r\nSlopeTs=40\r\nSlopeTr=40\r\nSlopeTt=40\r\nTrPlace=Sink\r\n"
           "[Scale]\r\nVPortVSense=5.4333\r\nIPortVSense=5.4333\r\n"
           "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
           "CauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n"
           "[Transient]\r\nAmplitude=0.01\r\nTimeConstant=0.00002\r\nNoise=0.0005\r\n" +
           QByteArray(kNoChannelErrorsIni);
}

frmHeatingCharTestSetup* Setup() { return &frmHeatingCharTestSetup::Instance(); }
frmHeatingCharTestRecal* Recal() { return &frmHeatingCharTestRecal::Instance(); }
frmHeatingCharTestRun* Run() { return &frmHeatingCharTestRun::Instance(); }
frmHeatingCharTestGraphT* Graph() { return &frmHeatingCharTestGraphT::Instance(); }

void ServerHeatingSetup(const char* name, float power) {
    TestTypes type = kTestHeatingChar;
    Variant info;
    auto sys = G().gTestMgr->System();
    sys->GetSetupData(type, info);
    VBArray& a = info.array();
    SetDiodeSetup(a, name, "simulated diode");
    a.set(kSHActiveSenseCh, Variant(1.0));
    a.set(kSHMeasureDelay, Variant(int16_t(100)));
    a.set(kSHDesiredPower, Variant(power));
    a.set(kSHDataFileName, Variant(QString::fromLatin1(name) + "_Htgchar.txt"));
    a.set(kSHDataFileAvail, Variant(true));
    sys->WriteSetupFile(type, info);
}

// The files below the data folder whose names end with one of the endings.
QStringList FilesEndingWith(const QStringList& endings) {
    QStringList out;
    QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        for (const QString& e : endings)
            if (f.endsWith(e, Qt::CaseInsensitive)) out << QFileInfo(f).fileName();
    }
    out.sort();
    return out;
}

QJsonArray SeriesOf(ChartControl* c) { return c->ToJson(true)["series"].toArray(); }
QList<QPair<double, double>> PointsOf(const QJsonObject& series) {
    QList<QPair<double, double>> out;
    for (const auto& p : series["points"].toArray()) out.append({p.toArray().at(0).toDouble(), p.toArray().at(1).toDouble()});
    return out;
}
QVector<double> Doubles(const Variant& v) {
    QVector<double> out;
    if (!v.isArray()) return out;
    for (int i = v.array().LBound(); i <= v.array().UBound(); ++i) out << v.array().get(i).toDouble();
    return out;
}
// 0x00BBGGRR as a Qt colour.
QColor OleToQColor(double ole) {
    const uint32_t c = uint32_t(ole);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
// Pixels of the widget's picture near the colour.
int PixelsNear(const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 24 && std::abs(p.green() - c.green()) < 24 && std::abs(p.blue() - c.blue()) < 24) ++n;
        }
    return n;
}

}  // namespace

class HeatingGraphsTest : public QObject {
    Q_OBJECT

    void StartProgram() {
        Env().WriteFile(Env().AppDir() + "Simulator.ini", SimIni());
        QByteArray sys = Env().ReadFile(Env().AppDir() + "sysparam.dat");
        sys.replace("EquilCriterion=0.1", "EquilCriterion=0.01");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        QVERIFY(modStartup::Main({}));
        QVERIFY(QTest::qWaitFor([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    }
    void Shot(QWidget* page, const QString& name) {
        QCoreApplication::processEvents();
        QDir().mkpath("/tmp/shots-heat");
        QVERIFY(page->grab().save("/tmp/shots-heat/" + name + ".png"));
    }
    static bool WaitEnded(int ms = 50000) {
        return QTest::qWaitFor(
            [] { return !Run()->IsRunning() && Run()->EventLog().contains("TestDataNowSaved"); }, ms);
    }
    // From the main page to a finished new test on the simulated diode, then
    // Graphs to the analysis quad.
    void RunNewTestToGraphs(const char* name) {
        StartProgram();
        ServerHeatingSetup(name, 4.0f);
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickHeatingCharacterizationBtn");
        QVERIFY(b);
        emit b->Click();
        QVERIFY(WaitActive(Setup()));
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(QTest::qWaitFor([] { return Recal()->LabelTcTempFld->isEnabled(); }, 5000));
        Click(Recal()->SonicClickRecalBtn);
        Click(Recal()->SonicClickBeginTestBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(Recal()->LabelError->text()));
        QVERIFY2(WaitEnded(), qPrintable(Run()->EventLog().join(",")));
        Click(Run()->SonicClickGraphsBtn);
        QVERIFY2(WaitActive(Graph()), qPrintable(Run()->LabelMsg->text()));
    }
    // Saves the enlarged analysis graph with every graph of the dialog ticked.
    void SaveAllAnalysisGraphs() {
        WhenShown("frmSystemSaveOptions", [](Form* f) {
            auto* d = static_cast<frmSystemSaveOptions*>(f);
            for (int i = 0; i < frmSystemSaveOptions::kBoxes; ++i) d->chkBoxGrType(i)->SetValue(true);
            d->Parts().optImgType[1]->SetValue(true);
            emit d->Parts().OK->Click();
        });
        Click(Graph()->SonicClickGraphCmdBtn(4));
    }

private slots:
    void init() {
        Env().SetUp();
        modShellPages::RegisterPages();
        modResistPages::RegisterPages();
        modHeatingPages::RegisterPages();
        frmHeatingCharTestGraphT::Register();
        Env().InstallSysparam();
        const QByteArray today = modWaitUtils::TodayText().toLatin1();
        Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                        "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                            "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    }
    void cleanup() {
        for (Form* f : std::initializer_list<Form*>{
                 frmHeatingCharTestGraphT::Exists() ? Graph() : nullptr,
                 frmHeatingCharTestRun::Exists() ? Run() : nullptr, frmHeatingCharTestRecal::Exists() ? Recal() : nullptr,
                 frmHeatingCharTestSetup::Exists() ? Setup() : nullptr,
                 frmResistTestRun::Exists() ? &frmResistTestRun::Instance() : nullptr,
                 frmResistTestRecalibration::Exists() ? &frmResistTestRecalibration::Instance() : nullptr,
                 frmResistTestCondList::Exists() ? &frmResistTestCondList::Instance() : nullptr,
                 frmResistTestSetup::Exists() ? &frmResistTestSetup::Instance() : nullptr})
            if (f && f->IsLoaded()) {
                f->Hide();
                f->Unload();
            }
        Env().TearDown();
        if (frmHeatingCharTestGraphT::Exists()) delete Graph();
        if (frmHeatingCharTestRun::Exists()) delete Run();
        if (frmHeatingCharTestRecal::Exists()) delete Recal();
        if (frmHeatingCharTestSetup::Exists()) delete Setup();
        if (frmResistTestRun::Exists()) delete &frmResistTestRun::Instance();
        if (frmResistTestRecalibration::Exists()) delete &frmResistTestRecalibration::Instance();
        if (frmResistTestCondList::Exists()) delete &frmResistTestCondList::Instance();
        if (frmResistTestSetup::Exists()) delete &frmResistTestSetup::Instance();
        modHeatingPages::UnregisterPages();
        modResistPages::UnregisterPages();
        modShellPages::UnregisterPages();
    }

    void analysisQuadShowsTheEnginesCurvesAndSavesThem() {
        RunNewTestToGraphs("HC1");
        frmHeatingCharTestGraphT* g = Graph();
        QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeAnalysis));
        QVERIFY(!g->FullMode());
        QCOMPARE(g->LabelBanner->text(), QString("Heating Characterization Graphs"));
        QVERIFY(g->SonicClickGraphCmdBtn(3)->isVisible());
        QVERIFY(!g->SonicClickGraphCmdBtn(4)->isVisible());
        for (int i = 0; i < 4; ++i) QVERIFY2(!SeriesOf(g->TChart1(i)).isEmpty(), qPrintable(QString::number(i)));

        // Chart 2, the cumulative structure function, plots the engine's
        // curve point for point (with a midpoint between neighbours) and ends
        // at the ladder's total.
        const VBArray sets = Run()->AnalysisData().array();
        const QVector<double> x = Doubles(sets.get(6, 0)), y = Doubles(sets.get(6, 1));
        QVERIFY(x.size() > 10 && x.size() == y.size());
        const QList<QPair<double, double>> pts = PointsOf(SeriesOf(g->TChart1(2)).at(0).toObject());
        QCOMPARE(pts.size(), 2 * (x.size() - 1));
        for (int i = 0; i + 1 < x.size(); ++i) {
            QCOMPARE(pts[2 * i].first, x[i]);
            QCOMPARE(pts[2 * i].second, y[i]);
        }
        QVERIFY2(std::fabs(x.back() - kLadderTotal) < 0.02 * kLadderTotal, qPrintable(QString::number(x.back())));
        double largest = 0;
        for (const auto& p : pts) largest = std::max(largest, p.first);
        QVERIFY2(std::fabs(largest - kLadderTotal) < 0.02 * kLadderTotal, qPrintable(QString::number(largest)));

        // Every chart of the quad shows its curve in its own colour.
        for (int i = 0; i < 4; ++i) {
            const QImage img = g->TChart1(i)->grab().toImage();
            const QColor c = OleToQColor(SeriesOf(g->TChart1(i)).at(0).toObject()["color"].toDouble());
            QVERIFY2(PixelsNear(img, c) > 50, qPrintable(QString("chart %1 colour %2").arg(i).arg(c.name())));
        }
        Shot(g, "frmHeatingCharTestGraphT-analysis");

        // "Next" shows the spectrum page and back.
        Click(g->SonicClickGraphCmdBtn(3));
        QCOMPARE(g->FullType(), 35);
        QVERIFY(!SeriesOf(g->TChart1(0)).isEmpty() && SeriesOf(g->TChart1(1)).isEmpty());
        Click(g->SonicClickGraphCmdBtn(3));
        QCOMPARE(g->FullType(), 43);

        // Enlarged, the structure function offers Save; all five graphs give
        // five pictures and the three graph data files, no XML.
        g->ChartDblClick(2);
        QVERIFY(g->FullMode());
        QCOMPARE(g->FullType(), 44);
        QCOMPARE(g->LabelBanner->text(), QString("Cumulative Structure Function Graph"));
        QVERIFY(g->SonicClickGraphCmdBtn(4)->isVisible());
        g->SetGrSaved(false);
        SaveAllAnalysisGraphs();
        QVERIFY2(g->FailedFiles().isEmpty(), qPrintable(g->FailedFiles().join(" ")));
        QVERIFY(g->GrSaved());
        QCOMPARE(FilesEndingWith({".jpg"}), QStringList({"HC1_CSF.jpg", "HC1_DSF.jpg", "HC1_HtgSim.jpg", "HC1_TZMets.jpg",
                                                         "HC1_TZZModel.jpg"}));
        QCOMPARE(FilesEndingWith({".dat"}), QStringList({"HC1_CSF.dat", "HC1_DSF.dat", "HC1_TZMets.dat"}));
        // The engine's own stored data are the only XML file.
        QCOMPARE(FilesEndingWith({".xml"}), QStringList({"HC1_TDat.xml"}));
        QCOMPARE(g->FullType(), 44);
        Shot(g, "frmHeatingCharTestGraphT-csf");

        // The cooling mode (Alt+F2) draws the cooling data and its save
        // writes the cooling-data graph.
        int key = 113;
        g->RaiseKeyUp(key, vbAltMask);
        QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeCooling));
        QCOMPARE(g->FullType(), 37);
        QVERIFY(SeriesOf(g->TChart1(g->FullChart())).size() >= 3);
        Shot(g, "frmHeatingCharTestGraphT-cooling");
        WhenShown("frmGrSimpleSaveOptions", [](Form* f) {
            auto* d = static_cast<frmGrSimpleSaveOptions*>(f);
            d->Parts().optImgType[1]->SetValue(true);
            emit d->Parts().OK->Click();
        });
        Click(g->SonicClickGraphCmdBtn(4));
        QVERIFY2(g->FailedFiles().isEmpty(), qPrintable(g->FailedFiles().join(" ")));
        QCOMPARE(FilesEndingWith({"_CoolDowns.jpg"}), QStringList({"HC1_CoolDowns.jpg"}));
        QVERIFY(FilesEndingWith({"_dTj.jpg"}).isEmpty());
    }

    void filesThatCannotBeWrittenAreReportedAndNotCountedAsSaved() {
        RunNewTestToGraphs("HC2");
        frmHeatingCharTestGraphT* g = Graph();
        // A plain file where the setup's graph folder belongs: no picture or
        // data file can be written below it.
        QString data;
        QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && data.isEmpty()) {
            const QString f = it.next();
            if (f.endsWith("HC2_Htgchar.txt", Qt::CaseInsensitive)) data = f;
        }
        QVERIFY(!data.isEmpty());
        QDir heating = QFileInfo(data).dir();
        QVERIFY(heating.cdUp());
        QFile blocker(heating.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("in the way");
        blocker.close();
        g->SetSetupFName("blocked");
        g->ChartDblClick(2);
        QVERIFY(g->FullMode());
        g->SetGrSaved(false);
        SaveAllAnalysisGraphs();
        QVERIFY(!g->FailedFiles().isEmpty());
        QVERIFY(!g->GrSaved());
        QVERIFY2(BoxPrompts().join(" ").contains("could not be written"), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY2(FilesEndingWith({".jpg", ".bmp", ".dat"}).isEmpty(), qPrintable(FilesEndingWith({".jpg", ".bmp", ".dat"}).join(" ")));
    }

    void resistanceHandOverSavesTheAnalysisGraphsAndReturns() {
        StartProgram();
        ServerSetup("RT1", "simulated diode", {1}, kResistCondList, PackedList({"1,3,,,1,0,0,0,0,0,0,0,"}));
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickThermalResistanceBtn");
        QVERIFY(b && b->isEnabled());
        emit b->Click();
        frmResistTestSetup* rs = &frmResistTestSetup::Instance();
        QVERIFY(WaitActive(rs));
        Click(rs->SonicClickContinueBtn);
        QVERIFY2(WaitActive(&frmResistTestCondList::Instance()), qPrintable(BoxPrompts().join(" // ")));
        Click(frmResistTestCondList::Instance().SonicClickContinueBtn);
        frmResistTestRecalibration* rr = &frmResistTestRecalibration::Instance();
        QVERIFY2(WaitActive(rr), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(QTest::qWaitFor([rr] { return rr->TcConnected() > 0; }, 5000));
        rr->ChkDoHcAfterResist->SetValue(vbChecked);
        if (rr->ExtDcCheck()) {
            int key = 114;
            rr->RaiseKeyUp(key, vbAltMask);
        }
        Click(rr->SonicClickRecalBtn);
        Click(rr->SonicClickBeginTestBtn);
        frmResistTestRun* rt = &frmResistTestRun::Instance();
        QVERIFY2(QTest::qWaitFor([rt] { return !rt->IsRunning() && rt->LabelEquilibrium->text() == "Test ended!" &&
                                               G().gHcFromResistState == 0; },
                                 80000),
                 qPrintable(rt->EventLog().join(",") + " | " +
                            (frmHeatingCharTestRun::Exists() ? Run()->EventLog().join(",") : QString())));
        QVERIFY(WaitActive(rt));
        QVERIFY(rt->EventLog().back() == "Completed");
        // The graph page saved the model heating impedance and the cumulative
        // structure function as pictures, and the latter's data file.
        const QStringList saved = FilesEndingWith({".jpg", ".bmp", ".dat"});
        QCOMPARE(saved.filter("_HtgSim.jpg").size(), 1);
        QCOMPARE(saved.filter("_CSF.jpg").size(), 1);
        QCOMPARE(saved.filter("_CSF.dat").size(), 1);
        QVERIFY2(saved.size() == 3, qPrintable(saved.join(" ")));
        QVERIFY(!Graph()->IsLoaded());
    }
};

KESTREL_QTEST_MAIN(HeatingGraphsTest)
#include "test_HeatingGraphs.moc"
