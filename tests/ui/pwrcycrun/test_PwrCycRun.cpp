// The power cycling run page and its termination dialog, driven as the
// operator drives them, against the real emberline on the simulated
// analyzer and simulated cycler units (virtual clock) across the real RPC:
// the main road of a 16-port life test with a port failing open and one
// whose thermal resistance rises past the end of life, four units with
// ports 9 to 32, a supply that does not start, and the page's texts. Each
// page is rendered to <test folder>/<page>.png.
#include "PwrCycRunSupport.h"
#include "QtTestRunner.h"
#include "OperatorInput.h"

#include "common/VBFile.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ListBox.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/pages/pwrcycle/frmAuxPwrCycWizard.h"
#include "ui/pages/pwrcycle/frmPwrCycSetTarnDUT.h"
#include "ui/graphing/ChartControl.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/pwrcycle/frmPwrCycTestGraphT.h"
#include "platform/profile/Profile.h"
#include "sim/serial/BoosterBus.h"
#include "ui/shell/modRcModelFiles.h"

#include <QAction>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

using namespace PwrCycRunSupport;

namespace {
// One aging cycle is 3 s (1.5 s ON at 50 %), so a 1-minute interval holds
// 20 cycles: port 3 opens during the fifth interval; port 7's thermal
// resistance grows by 10 times its first value per 1000 cycles, so its
// impedance passes 130 % of its first evaluation at the seventh.
const QByteArray kFailingPorts = "[CyclerPort3]\r\nOpenAtCycle=90\r\n"
                                 "[CyclerPort7]\r\nRthRisePerKCycle=10\r\n";

QString Field(const QString& row, int i) { return row.section(QLatin1Char(','), i, i); }

bool WaitMessage(frmPwrCycTestRun* r, const QString& text, int ms = 60000) {
    return kestrel::test::Spin([r, text] { return r->MessageText().contains(text); }, ms);
}
}  // namespace

class PwrCycRunTest : public QObject {
    Q_OBJECT
    RunFixture fx;
    bool mStarted = false;

    static QString HeatingSys(const QString& rel) { return G().gDataDir + modPwrCycPages::TestDir(kDirHeating) + rel; }
    static QString HeatingPath(const QString& rel) { return Folders::Resolve(HeatingSys(QString(rel).replace('/', '\\'))); }
    static void WriteModel(const QString& folder, const QString& file, const QByteArray& text) {
        QDir().mkpath(HeatingPath(folder));
        Env().WriteFile(HeatingPath(folder + "/" + file), text);
    }
    static frmAuxPwrCycWizard* OpenWizard() {
        // The main page's utilities menu has the wizard.
        ChooseFromMenu(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickSystemUtilitiesBtn"),
                       "mnuUtilsPwrCycWizard");
        if (QTest::currentTestFailed()) return nullptr;
        frmAuxPwrCycWizard* w = frmAuxPwrCycWizard::Exists() ? &frmAuxPwrCycWizard::Instance() : nullptr;
        return w && WaitActive(w) ? w : nullptr;
    }
    static bool SelectModel(frmAuxPwrCycWizard* w, const QString& name) {
        if (!w) return false;
        for (int i = 0; i < w->LstBoxDirFiles->ListCount(); ++i)
            if (w->LstBoxDirFiles->List(i) == name) {
                ClickRow(w->LstBoxDirFiles, i);
                Click(w->SonicClickAddFileBtn);
                return w->LstBoxSelFiles->ListCount() == 1 && w->LstBoxSelFiles->List(0) == name;
            }
        return false;
    }

    void StartWith(int units, const QByteArray& ports = QByteArray()) {
        fx.SetUp(units, ports);
        mStarted = true;
        QVERIFY2(fx.Start(), qPrintable(BoxPrompts().join(" // ")));
    }
    // The trial run from a freshly entered run page.
    void Trial(frmPwrCycTestRun* r) {
        QVERIFY2(kestrel::test::Spin([r] { return r->SonicClickTrialTestBtn->isEnabled(); }, 30000), qPrintable(r->MessageText()));
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        Click(r->SonicClickTrialTestBtn);
        QVERIFY2(WaitMessage(r, " Trial test completed."), qPrintable(r->MessageText()));
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
    }
    // Rows of the evaluations of an aging run counted by the engine.
    static bool WaitRows(frmPwrCycTestRun* r, int n, int ms = 120000) {
        return kestrel::test::Spin([r, n] { return r->RowCount() >= n || !r->TestIsRunning(); }, ms) && r->RowCount() >= n;
    }
    // One unit whose ports 2 to 8 hold no device (the trial fails them):
    // port 1 alone goes on, with its own keys.
    static QByteArray OnlyPort1(const QByteArray& port1Keys = QByteArray()) {
        QByteArray s = port1Keys.isEmpty() ? QByteArray() : "[CyclerPort1]\r\n" + port1Keys;
        for (int p = 2; p <= 8; ++p) s += "[CyclerPort" + QByteArray::number(p) + "]\r\nPresent=False\r\n";
        return s;
    }
    // What the operator saw of a hand-over: the heating run page's data
    // name while it was shown, until the run page is back with nothing
    // handed over.
    struct HandOver {
        QString heatingName;
        bool heatingShown = false;
    };
    static bool WaitHandOverBack(frmPwrCycTestRun* r, HandOver& seen, int ms = 120000) {
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, [&seen] {
            if (frmHeatingCharTestRun::Exists() && modPageStack::ActivePage() == &frmHeatingCharTestRun::Instance()) {
                seen.heatingShown = true;
                seen.heatingName = frmHeatingCharTestRun::Instance().LabelDataFile->text();
            }
        });
        look.start();
        return kestrel::test::Spin(
            [r, &seen] {
                return seen.heatingShown && G().gHcFromPwrCycState == 0 && modPageStack::ActivePage() == r &&
                       r->HcPort() == 0;
            },
            ms);
    }
    // Junction rises at the end of the ON and of the OFF phase of a square
    // wave of power on a Foster network, above the reference, periodic state.
    static std::pair<double, double> FosterSwing(const std::vector<double>& R, const std::vector<double>& C, double watts,
                                                 double tOn, double duty) {
        const double period = tOn / (duty / 100.0), tOff = period - tOn;
        double hi = 0, lo = 0;
        for (size_t i = 0; i < R.size() && i < C.size(); ++i) {
            const double tau = R[i] * C[i];
            if (tau <= 0) continue;
            const double h = watts * R[i] * (1 - std::exp(-tOn / tau)) / (1 - std::exp(-period / tau));
            hi += h;
            lo += h * std::exp(-tOff / tau);
        }
        return {hi, lo};
    }
    static void HcPages() {
        modHeatingPages::RegisterPages();
        frmHeatingCharTestGraphT::Register();
    }
    // The estimate of port p the run page holds (row 1 ON, row 2 OFF).
    static int TableEntry(int row, int p) {
        const Variant& t = modPwrCycPages::PC().gPwrCycPortTable;
        return t.isArray() ? VB::CInt(t.array().get(row, p)) : -1;
    }

private slots:
    void cleanup() {
        if (mStarted) fx.TearDown();
        mStarted = false;
    }

    // ------------------------------------------------------------ main road

    void mainRoadTwoUnitsTenEvaluations() {
        StartWith(2, kFailingPorts);
        // End of life at 130 % of the first evaluation.
        QVERIFY(NewTestToRunPage("Run7", 2, 1, 130));
        frmPwrCycTestRun* r = RunPage();
        QCOMPARE(r->ActiveCount(), 16);
        QCOMPARE(r->TextCond(1)->Text(), QString("1.50"));
        QCOMPARE(r->TextCond(2)->Text(), QString("50"));
        QCOMPARE(r->TextCond(5)->Text(), QString("1"));
        QCOMPARE(r->LabelDataFileFld->text(), QString("Run7"));
        QVERIFY(r->PowerStarted());
        Trial(r);
        QCOMPARE(r->RowCount(), 1);
        // A trial shows no Tj estimates.
        QCOMPARE(Field(r->RowText(1, 1), 2), QString("-"));
        QCOMPARE(Field(r->RowText(1, 1), 3), QString("-"));

        Click(r->SonicClickBeginTestBtn);
        QVERIFY(r->TestIsRunning());
        QVERIFY(r->ClockRunning());
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->SonicClickStopTestBtn->isEnabled());
        // The stop is asked for during the tenth evaluation (the trial's row
        // is the first): it ends when that evaluation completes.
        QVERIFY2(WaitRows(r, 11), qPrintable(r->MessageText()));
        Shot(r);

        // Stop after the next evaluation, through the dialog.
        Click(r->SonicClickStopTestBtn);
        frmPwrCycTerminate& d = frmPwrCycTerminate::Instance();
        QVERIFY(d.isVisible());
        QVERIFY(!d.IsModalShown());
        QVERIFY(d.Option1(0)->Value());
        Shot(&d);
        TickTo(d.Option1(1), true);
        // (The engine's next messages replace the line.)
        QCOMPARE(ClickAndLook(d.SonicClickOKBtn, [r] { return r->MessageText(); }),
                 QString("Test termination after next evaluation"));
        QVERIFY(!d.isVisible());
        QCOMPARE(r->TermCode(), 2);
        QVERIFY(r->TestIsRunning());
        QVERIFY(kestrel::test::Spin([r] { return !r->TestIsRunning(); }, 120000));
        QCOMPARE(r->MessageText(), QString("Test terminated by user"));
        QCOMPARE(r->RowCount(), 11);
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->SonicClickTrialTestBtn->isEnabled());
        QVERIFY(!r->ClockRunning());

        // The engine went no further: its Completed was cancelled by the page.
        const int rows = r->RowCount();
        ServerAnswered();
        QCOMPARE(r->RowCount(), rows);

        // Ports 3 and 7 have failed; the others are still active.
        const auto& s = G().gSetupData;
        QVERIFY(int(modPwrCycPages::PortValue(s, kSPC_PortStatus, 3)) > int(kPortActive));
        QCOMPARE(int(modPwrCycPages::PortValue(s, kSPC_PortStatus, 7)), int(kPortExcessZ));
        for (int p : {1, 2, 4, 8, 9, 16}) QCOMPARE(int(modPwrCycPages::PortValue(s, kSPC_PortStatus, p)), int(kPortActive));
        const int pos7 = 7;
        QCOMPARE(r->PwrCycChannel(pos7), int16_t(7));
        // Its row of the evaluation that found it past the end of life is
        // marked; a failed port is evaluated no more.
        int marked = 0;
        for (int k = 1; k <= rows; ++k)
            if (Field(r->RowText(pos7, k), 0) == " Failed: Hi-Z") marked = k;
        QVERIFY(marked >= 3);
        QVERIFY(Field(r->RowText(pos7, marked - 1), 0).toInt() > 0);
        QVERIFY(r->RowText(pos7, rows).isEmpty());
        QCOMPARE(Field(r->RowText(1, rows), 0).toInt(), Field(r->RowText(1, 2), 0).toInt() + 9);
        QVERIFY(!Field(r->RowText(1, rows), 4).isEmpty());
        // Port labels: yellow for active, red for the failed.
        QCOMPARE(BackColour(r->labPortZ(0)), modPwrCycPages::kLightYellow);
        QCOMPARE(BackColour(r->labPortZ(2)), modPwrCycPages::kLightRed);
        QCOMPARE(BackColour(r->labPortZ(6)), modPwrCycPages::kLightRed);
        Shot(r, "frmPwrCycTestRun_ended");
        const QImage img = r->grab().toImage();
        const QPoint z0 = r->labPortZ(0)->mapTo(r, r->labPortZ(0)->rect().center());
        const QPoint z6 = r->labPortZ(6)->mapTo(r, QPoint(3, 3));
        QCOMPARE(img.pixelColor(z6 * img.devicePixelRatio()), QColor(255, 192, 192));
        QVERIFY(img.pixelColor(QPoint(z0.x(), z0.y() - r->labPortZ(0)->height() / 2 + 3) * img.devicePixelRatio()) ==
                QColor(255, 255, 192));

        // The condition file holds the new port states.
        Variant rec = G().gSetupData;
        bool read = true;
        G().gTestMgr->System()->ReadWritePCyc4OnGoing(rec, read);
        QCOMPARE(int(modPwrCycPages::PortValue(rec, kSPC_PortStatus, 7)), int(kPortExcessZ));
        QVERIFY(int(modPwrCycPages::PortValue(rec, kSPC_PortStatus, 3)) > int(kPortActive));
        QVERIFY(modPwrCycPages::PC().gPwrCycExisting);

        // The unit selector shows the second unit's ports.
        StepTo(r->UpDownUnitSel, 2);
        QCOMPARE(r->SelectedPort(), 9);
        QCOMPARE(r->LabPort(0)->text(), QString("2-1"));
        QCOMPARE(r->TxtDevID->Text(), QString("2-1"));
        QVERIFY(r->GridMeasure->Caption().contains("( Port 2-1 )"));
        QCOMPARE(r->GridMeasure->Rows(), rows);

        // Graphs: port 2-1's data on the graph page; stepping skips the
        // failed ports and wraps.
        StepTo(r->UpDownUnitSel, 1);
        TickTo(r->optPort(1), true);
        QCOMPARE(r->SelectedPort(), 2);
        QVERIFY(r->SonicClickGraphsBtn->isEnabled());
        Click(r->SonicClickGraphsBtn);
        frmPwrCycTestGraphT& g = frmPwrCycTestGraphT::Instance();
        QVERIFY(WaitActive(&g, 30000));
        QCOMPARE(g.PortNum(), 2);
        QCOMPARE(g.PortCount(), 16);
        QCOMPARE(g.GraphTitleText(1), QString::fromUtf8("Port 2 Delta Junction Temp. (\u00BAC)"));
        QVERIFY(g.TChart1(0)->SeriesCount() > 0);
        // The Z-Rel history of the evaluations so far, drawn in the fourth graph.
        QVERIFY(g.TChart1(3)->SeriesCount() > 0);
        Shot(&g);
        Click(g.SonicClickGraphCmdBtn(4));
        QCOMPARE(g.PortNum(), 4);   // port 3 has failed
        Click(g.SonicClickGraphCmdBtn(5));
        Click(g.SonicClickGraphCmdBtn(5));
        QCOMPARE(g.PortNum(), 1);
        Click(g.SonicClickGraphCmdBtn(5));
        QCOMPARE(g.PortNum(), 16);  // wrapped
        // The heating power's time axis: the engine's sample interval.
        const Variant p = g.PowerDataForTest();
        QVERIFY(p.isArray());
        DoubleClickChart(g.TChart1(2));
        QVERIFY(g.isFullScreenMode());
        QCOMPARE(g.FullGraphType(), 51);
        Shot(&g, "frmPwrCycTestGraphT_power");
        ChartControl* c = g.TChart1(2);
        // The engine's trace of the last aging interval's power is drawn,
        // one sample interval (half of element 6, s) between samples, in ms.
        const Variant pw = p.array().get(5);
        QVERIFY(pw.isArray());
        QVERIFY(c->SeriesCount() > 0);
        const double step = VB::CDbl(p.array().get(6)) / 2.0 * 1000.0;
        const auto& s0 = c->Series(0);
        QCOMPARE(s0.Count(), pw.array().UBound());
        QVERIFY2(std::fabs((s0.XValue(2) - s0.XValue(1)) - step) < 1e-6 * std::max(1.0, step),
                 qPrintable(QString("%1 vs %2").arg(s0.XValue(2) - s0.XValue(1)).arg(step)));
        // 4 A through the port diode's 1.2 V: the trace holds its 4.8 W.
        QVERIFY2(std::fabs(s0.YValue(s0.Count() / 2) - 4.8) < 0.05 * 4.8, qPrintable(QString::number(s0.YValue(s0.Count() / 2))));
        // F5 in the one-graph layout: the Z-Rel history, drawn (not a type
        // this page has no data for, which left the chart blank).
        {
            PressKey(&g, Qt::Key_F5);
            QCOMPARE(g.FullGraphType(), 50);
            QVERIFY(c->SeriesCount() > 0);
            PressKey(&g, Qt::Key_F6);
            QCOMPARE(g.FullGraphType(), 51);
        }
        // Picture names by graph type.
        QStringList caps;
        QList<int> types;
        g.BuildSaveList(caps, types);
        QCOMPARE(caps, QStringList({"Power - Watts", "Power - Amps", "Delta Tj", "Z-Rel vs Time"}));
        QVERIFY(g.GraphFilePath(1, "Run7", ".jpg").endsWith("Run7_dTj.jpg"));
        QVERIFY(g.GraphFilePath(3, "Run7", ".jpg").endsWith("Run7_I.jpg"));
        QVERIFY(g.GraphFilePath(50, "Run7", ".jpg").endsWith("Run7_PCycZrel.jpg"));
        QVERIFY(g.GraphFilePath(51, "Run7", ".jpg").endsWith("Run7.jpg"));
        DoubleClickChart(g.TChart1(2));
        QVERIFY(!g.isFullScreenMode());
        Click(g.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(r));

        // Home leaves once no test runs; the record stays as it was.
        const Variant before = G().gSetupData;
        Click(r->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), modPwrCycPages::FieldText(before, kSFileName));
        QCOMPARE(G().gHcFromPwrCycState, 0);
    }

    // Stop Test Immediately ends the running test at the next tick; Cancel
    // Stop leaves it running.
    void stopImmediatelyAndCancelStop() {
        StartWith(2);
        QVERIFY(NewTestToRunPage("Run8", 2, 2));
        frmPwrCycTestRun* r = RunPage();
        Trial(r);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(WaitRows(r, 2));
        // Home while running opens the dialog instead of leaving.
        Click(r->Banner.SonicClickHomeBtn);
        frmPwrCycTerminate& d = frmPwrCycTerminate::Instance();
        QVERIFY(d.isVisible());
        QVERIFY(modPageStack::ActivePage() == r || r->isVisible());
        QCOMPARE(ClickAndLook(d.SonicClickCancelBtn, [r] { return r->MessageText(); }), QString("Test termination canceled"));
        QVERIFY2(r->TestIsRunning(), qPrintable(r->MessageText()));
        QVERIFY2(r->SonicClickStopTestBtn->isEnabled(), qPrintable(r->MessageText()));
        Click(r->SonicClickStopTestBtn);
        QVERIFY(frmPwrCycTerminate::Instance().Option1(0)->Value());
        Click(frmPwrCycTerminate::Instance().SonicClickOKBtn);
        QCOMPARE(r->TermCode(), 1);
        QVERIFY(kestrel::test::Spin([r] { return !r->TestIsRunning(); }, 60000));
        QCOMPARE(r->MessageText(), QString("Test terminated by user"));
        QVERIFY(!r->ClockRunning());
        const int rows = r->RowCount();
        ServerAnswered();
        QCOMPARE(r->RowCount(), rows);
        // With no test running Stop is greyed: nothing to stop.
        QVERIFY(!r->SonicClickStopTestBtn->isEnabled());
        QVERIFY(!frmPwrCycTerminate::Instance().isVisible());
    }

    // Four units with ports 9 to 32 active: unit 3's ports are shown, and
    // only when every port has failed does the page end the test.
    void fourUnitsHigherPorts() {
        QByteArray absent;
        for (int p = 1; p <= 8; ++p) absent += "[CyclerPort" + QByteArray::number(p) + "]\r\nPresent=False\r\n";
        for (int p = 9; p <= 32; ++p) absent += "[CyclerPort" + QByteArray::number(p) + "]\r\nOpenAtCycle=30\r\n";
        StartWith(4, absent);
        QVERIFY(NewTestToRunPage("Run9", 4));
        frmPwrCycTestRun* r = RunPage();
        // The set-up page made all 32 ports active; the conditions page
        // keeps what the operator ticks: untick unit 1 on a second entry
        // is not needed, the absent devices fail at the trial.
        QVERIFY(r->ActiveCount() >= 24);
        Trial(r);
        StepTo(r->UpDownUnitSel, 3);
        QCOMPARE(r->SelectedUnit(), 3);
        QCOMPARE(r->LabPort(0)->text(), QString("3-1"));
        QCOMPARE(r->LabPort(7)->text(), QString("3-8"));
        QVERIFY(r->labPortZ(0)->isVisible());
        Shot(r, "frmPwrCycTestRun_unit3");
        Click(r->SonicClickBeginTestBtn);
        // The devices of ports 9 to 32 open in the second interval: the
        // page then ends the test.
        QVERIFY2(WaitMessage(r, "Test terminated. All devices failed.", 120000), qPrintable(r->MessageText()));
        QVERIFY(!r->TestIsRunning());
        for (int p = 1; p <= 32; ++p) QVERIFY(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, p)) != int(kPortActive));
    }

    // ------------------------------------------- heating characterization

    // HC Analysis with no test running hands port 1 to the heating run page
    // under the data file's name, the port's name and its hours; the heating
    // characterization runs to its analysis, whose RC model lands in the
    // folder of the setup, where the run page reads its Foster network back
    // for the port's Tj hi and lo estimates; the record comes back.
    void hcAnalysisHandsThePortOverAndEstimatesItsSwing() {
        StartWith(1, OnlyPort1());
        HcPages();
        QVERIFY(NewTestToRunPage("Run7", 1));
        frmPwrCycTestRun* r = RunPage();
        Trial(r);
        QCOMPARE(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, 1)), int(kPortActive));
        for (int p = 2; p <= 8; ++p)
            QVERIFY(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, p)) > int(kPortActive));
        QCOMPARE(TableEntry(1, 1), 0);
        QVERIFY(r->SonicClickDoHCBtn->isEnabled());
        HandOver seen;
        Click(r->SonicClickDoHCBtn);
        QVERIFY2(WaitHandOverBack(r, seen),
                 qPrintable(r->MessageText() + " | state " + QString::number(G().gHcFromPwrCycState) + " | " +
                            (frmHeatingCharTestRun::Exists() ? frmHeatingCharTestRun::Instance().EventLog().join(",")
                                                             : QString())));
        QCOMPARE(r->HcFromPwrCycFname(), QString("Run7_1-1_0"));
        QCOMPARE(seen.heatingName, QString("Run7_1-1_0"));
        QVERIFY2(frmHeatingCharTestRun::Instance().EventLog().contains("TestDataNowSaved"),
                 qPrintable(frmHeatingCharTestRun::Instance().EventLog().join(",") + " | " +
                            frmHeatingCharTestRun::Instance().LabelMsg->text() + " | " + r->MessageText()));
        // The heating data file and its RC model, in the setup's folder.
        const QStringList data = VB::ReadAllLines(HeatingPath("PC1/Run7_1-1_0_HtgChar.txt"));
        QVERIFY2(!data.isEmpty(), qPrintable(HeatingPath("PC1/Run7_1-1_0_HtgChar.txt")));
        QVERIFY2(!data.filter("HC during Power Cycling on Device ID: 1-1_0 @ 0 hrs").isEmpty(),
                 qPrintable(data.mid(0, 12).join(" / ")));
        QVERIFY(QFile::exists(HeatingPath("PC1/Run7_1-1_0_RCModel.txt")));
        std::vector<double> R, C;
        int16_t n = 0;
        const QString err = modRcModelFiles::ReadRcModelFile(HeatingSys("PC1\\Run7_1-1_0"), R, C, n, false);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QVERIFY(n > 0);
        // 4 A x 1.2 V, 1.5 s ON at 50 %: the estimates are the Foster
        // network's, to the whole degree.
        const auto [hi, lo] = FosterSwing(R, C, 4.0 * 1.2, 1.5, 50);
        QVERIFY2(std::fabs(TableEntry(1, 1) - hi) <= 0.5 + 1e-9, qPrintable(QString("%1 vs %2").arg(TableEntry(1, 1)).arg(hi)));
        QVERIFY2(std::fabs(TableEntry(2, 1) - lo) <= 0.5 + 1e-9, qPrintable(QString("%1 vs %2").arg(TableEntry(2, 1)).arg(lo)));
        // The simulated port diode: 2 K/W in all, so about 9.6 K at the end
        // of the ON phase.
        QVERIFY2(TableEntry(1, 1) >= 9 && TableEntry(1, 1) <= 10, qPrintable(QString::number(TableEntry(1, 1))));
        // Back as it was: the power-cycling record, test type, a fresh set-up.
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), QString("PC1"));
        QCOMPARE(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, 1)), int(kPortActive));
        QCOMPARE(G().gCurrTestType, int32_t(kTestPowerCycle));
        QVERIFY(!r->TestIsRunning());
        QVERIFY(kestrel::test::Spin([r] { return r->SonicClickTrialTestBtn->isEnabled(); }, 30000));
        Shot(r, "frmPwrCycTestRun_afterHc");
    }

    // The automatic characterization: port 1's relative impedance passes
    // its threshold of 1.10 before the 11th evaluation; after that one the
    // engine stops, the port is characterized, its threshold rises by the
    // 10 % step to 1.20 and is saved, and aging resumes with the estimates
    // in the rows.
    void automaticHcPastThePortsThreshold() {
        // The resistance grows 1.8 times its first value per 1000 cycles
        // (20 a minute): Zrel passes 1.10 by the 9th evaluation and stays
        // below 1.20 for several more.
        StartWith(1, OnlyPort1("RthRisePerKCycle=1.8\r\n"));
        HcPages();
        QVERIFY(NewTestToRunPage("Run6", 1, 1, 150, 10));
        frmPwrCycTestRun* r = RunPage();
        QCOMPARE(float(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortNextHcZrel, 1)), 1.10f);
        Trial(r);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(r->TestIsRunning());
        int zrelAt10 = 0;
        QVERIFY2(kestrel::test::Spin([r, &zrelAt10] {
                     if (r->RowCount() == 11) zrelAt10 = int(1000 * VB::Val(Field(r->RowText(1, 11), 5)));
                     return G().gHcFromPwrCycState == 1 || !r->TestIsRunning();
                 }, 120000),
                 qPrintable(r->MessageText()));
        QCOMPARE(r->HcPort(), 1);
        // Evaluation 11 (the trial's row is the first) made it due.
        QCOMPARE(r->RowCount(), 12);
        QVERIFY2(zrelAt10 > 1100, qPrintable(QString::number(zrelAt10)));
        QCOMPARE(Field(r->RowText(1, 12), 0).toInt(), 11);
        // Aging resumes on the virtual clock as fast as the two processes
        // go, so a look after the hand-over may find further evaluations, or
        // the next characterization, done: what the page held is taken at the
        // first turn of the event loop where it is back, and its first row
        // after that (the rows start again on the return).
        struct {
            bool heating = false, back = false, clockRan = false, running = false;
            float nextZrel = 0, savedNextZrel = 0;
            int hi = -1, lo = -1;
            QString firstRow;
        } after;
        bool inWatch = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (inWatch) return;
            if (frmHeatingCharTestRun::Exists() && modPageStack::ActivePage() == &frmHeatingCharTestRun::Instance())
                after.heating = true;
            const bool backNow = after.heating && modPageStack::ActivePage() == r && G().gHcFromPwrCycState == 0 &&
                                 r->HcPort() == 0;
            if (!after.back) {
                if (!backNow) return;
                inWatch = true;
                after.back = true;
                after.nextZrel = float(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortNextHcZrel, 1));
                Variant rec = G().gSetupData;
                bool read = true;
                G().gTestMgr->System()->ReadWritePCyc4OnGoing(rec, read);
                after.savedNextZrel = float(modPwrCycPages::PortValue(rec, kSPC_PortNextHcZrel, 1));
                after.hi = TableEntry(1, 1);
                after.lo = TableEntry(2, 1);
                inWatch = false;
                return;
            }
            if (!after.firstRow.isEmpty()) return;
            after.clockRan = after.clockRan || r->ClockRunning();
            after.running = after.running || r->TestIsRunning();
            if (r->RowCount() >= 1 && r->RowCount() < 12) after.firstRow = r->RowText(1, 1);
        });
        watch.start();
        HandOver seen;
        QVERIFY2(WaitHandOverBack(r, seen), qPrintable(r->MessageText()));
        QVERIFY(r->HcFromPwrCycFname().startsWith("Run6_1-1_0_"));
        QCOMPARE(seen.heatingName, r->HcFromPwrCycFname());
        QVERIFY(QFile::exists(HeatingPath("PC1/" + r->HcFromPwrCycFname() + "_RCModel.txt")));
        QVERIFY(kestrel::test::Spin([&after] { return after.back; }, 10000));
        // The threshold rose once (an activation of the page while it takes
        // the return takes it no second time) and the condition file holds it.
        QCOMPARE(after.nextZrel, 1.20f);
        QCOMPARE(after.savedNextZrel, 1.20f);
        QVERIFY(after.hi >= 9);
        // Aging resumed: its clock runs, and the next evaluation's row
        // carries the estimate above the reference thermocouple.
        QVERIFY2(kestrel::test::Spin([&after, r] { return !after.firstRow.isEmpty() || !r->TestIsRunning(); }, 120000),
                 qPrintable(r->MessageText()));
        QVERIFY2(after.running, qPrintable(r->MessageText()));
        QVERIFY(after.clockRan);
        const QString row = after.firstRow;
        QCOMPARE(Field(row, 0).toInt(), 12);
        QVERIFY2(VB::Val(Field(row, 2)) > after.hi, qPrintable(row));
        // The port diode cools within the OFF phase: no OFF estimate, "-".
        if (after.lo == 0) QCOMPARE(Field(row, 3), QString("-"));
        else QVERIFY2(VB::Val(Field(row, 3)) > after.lo, qPrintable(row));
        watch.stop();
        // A characterization that came due meanwhile hands the page back first.
        QVERIFY(kestrel::test::Spin([r] { return modPageStack::ActivePage() == r && G().gHcFromPwrCycState == 0; }, 120000));
        Click(r->SonicClickStopTestBtn);
        Click(frmPwrCycTerminate::Instance().SonicClickOKBtn);
        QVERIFY(kestrel::test::Spin([r] { return !r->TestIsRunning(); }, 60000));
    }

    // One device on the analyzer, powered through the booster, whose supply
    // (behind the Prologix controller on COM5) is switched off after the
    // recalibration: the run page's power start fails on entry and again
    // when Begin Test resumes aging (as after a heating characterization);
    // the page stays idle with no clock, HC Analysis's supply check fails
    // and starts nothing, and Home leaves.
    void switchedOffSupplyLeavesThePageIdle() {
        Sim::SimSupply supply;
        supply.address = 5;
        Sim::BoosterBus bus(Sim::BoosterBus::Link::Prologix, {supply});
        QString err;
        QVERIFY2(bus.Start(&err), qPrintable(err));
        fx.SetUp(0);
        mStarted = true;
        const QString sys = Env().AppDir() + "sysparam.dat";
        QVERIFY(Profile::WritePrivateProfileString("General", "PowerAccessoryType", "1", sys));
        QVERIFY(Profile::WritePrivateProfileString("General", "BoosterRatedSteadyCurrent", "25", sys));
        Profile::ClearCache();
        Env().WriteFile(Env().AppDir() + "$$booster25.dat",
                        "[General]\r\nCommType=ieee488\r\nAdapterType=prologix\r\nNumberOfSupplies=1\r\n"
                        "MaxVoltage=20\r\nShuntSize=25\r\nMaxPwrHeatSink=300\r\nBoosterNetRdsON=0.002\r\n"
                        "[Calibration]\r\nSerial#=7788\r\nCalibrationDate=02-02-2026\r\n[ScaleFactors]\r\n"
                        "PwrIPortISense=40\r\nNullServoBias=1.25\r\nPwrICmdOffset=0\r\nPwrICmdSlope=1\r\n");
        QByteArray ports = "[Ports]\r\n";
        for (int n = 1; n <= 16; ++n)
            ports += "COM" + QByteArray::number(n) + "=" +
                     (n == 5 ? bus.LinkPath() : Env().Root() + "/absent/tty" + QString::number(n)).toLocal8Bit() + "\r\n";
        Env().WriteFile(Env().AppDir() + "SerialPorts.ini", ports);
        HcPages();
        QVERIFY2(fx.Start(), qPrintable(BoxPrompts().join(" // ")));
        auto switchOff = [&bus] { bus.Modify(5, [](Sim::SimSupply& s) { s.powered = false; }); };
        QVERIFY2(NewTestToRunPage("Run5", 0, 1, 150, 5, switchOff),
                 qPrintable(BoxPrompts().join(" // ") + " @ " + modPageStack::ActivePage()->objectName() + " " +
                            (frmPwrCycTestRecal::Exists() ? RecalPage()->LabelError->text() : QString())));
        frmPwrCycTestRun* r = RunPage();
        QVERIFY2(!r->PowerStarted(), qPrintable(r->MessageText()));
        QVERIFY2(r->MessageText().contains("Booster Initial Setup Failed: Unable to communicate with Booster Power Supply"), qPrintable(r->MessageText()));
        QVERIFY(r->MessageRed());
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        // Begin Test, as the page performs it to resume aging.
        r->BeginTest_Click();
        QVERIFY(!r->PowerStarted());
        QVERIFY(!r->TestIsRunning());
        QVERIFY(!r->ClockRunning());
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->SonicClickTrialTestBtn->isEnabled());
        QVERIFY(!r->SonicClickStopTestBtn->isEnabled());
        QVERIFY(r->Banner.SonicClickHomeBtn->isEnabled());
        QVERIFY2(r->MessageText().contains("Booster Initial Setup Failed: Unable to communicate with Booster Power Supply"), qPrintable(r->MessageText()));
        Shot(r, "frmPwrCycTestRun_noSupply");
        // The heating engine's supply check fails the same way.
        const Variant before = G().gSetupData;
        Click(r->SonicClickDoHCBtn);
        QCoreApplication::processEvents();
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(r));
        QVERIFY2(r->MessageText().contains("Booster Initial Setup Failed: Unable to communicate with Booster Power Supply"), qPrintable(r->MessageText()));
        QVERIFY(r->MessageRed());
        QCOMPARE(G().gHcFromPwrCycState, 0);
        QCOMPARE(G().gCurrTestType, int32_t(kTestPowerCycle));
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), modPwrCycPages::FieldText(before, kSFileName));
        QVERIFY(r->HcFromPwrCycFname().isEmpty());
        QVERIFY(!frmHeatingCharTestRun::Exists() || !frmHeatingCharTestRun::Instance().isVisible());
        Click(r->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }

    // A life test stopped after two evaluations; the program and its server
    // end and start again on the same data root; the operator chooses the
    // test again and resumes it: the engine reads the evaluations and the
    // port's hours back from the test's files, and the next evaluation
    // carries the numbers and the hours on.
    void resumeAfterRestartCarriesTheTestOn() {
        StartWith(1, OnlyPort1());
        QVERIFY(NewTestToRunPage("Run4", 1));
        frmPwrCycTestRun* r = RunPage();
        Trial(r);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY2(WaitRows(r, 3), qPrintable(r->MessageText()));
        Click(r->SonicClickStopTestBtn);
        Click(frmPwrCycTerminate::Instance().SonicClickOKBtn);
        QVERIFY(kestrel::test::Spin([r] { return !r->TestIsRunning(); }, 60000));
        const int evals = Field(r->RowText(1, r->RowCount()), 0).toInt();
        const double hours = VB::Val(Field(r->RowText(1, r->RowCount()), 1));
        QVERIFY2(evals >= 2 && hours > 0, qPrintable(r->RowText(1, r->RowCount())));
        Click(r->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));

        QVERIFY2(fx.Restart(), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(!frmPwrCycTestRun::Exists());
        QVERIFY(OpenSetupPage());
        frmPwrCycPulseSetup* p = SetupPage();
        TypeInto(p->SetupBox(), "PC1", p->SetupFileComment);
        TickTo(p->ChkEnableTarn, true);
        StepTo(p->UpDownTarns, 1);
        TickTo(p->DataFileTypeBtn(1), true);
        TypeInto(p->DataBox(), "Run4");
        QString header;
        WhenShown("frmPwrCycInitResume", [&header](Form* f) {
            auto* d = static_cast<frmPwrCycInitResume*>(f);
            header = d->HeaderLabel->text();
            Click(d->SonicClickYesBtn);
        });
        Click(p->SonicClickContinueBtn);
        QVERIFY2(WaitActive(CondPage()), qPrintable(BoxPrompts().join(" // ")));
        QCOMPARE(header, QString("Resuming an Existing Test"));
        QVERIFY(modPwrCycPages::PC().gPwrCycExisting);
        Click(CondPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(RecalPage()));
        frmPwrCycTestRecal* rc = RecalPage();
        TickTo(rc->OptionRecalib(2), true);
        QVERIFY(kestrel::test::Spin([rc] { return rc->SonicClickRecalBtn->isEnabled(); }, 30000));
        Click(rc->SonicClickRecalBtn);
        QVERIFY(kestrel::test::Spin([rc] { return rc->SonicClickBeginTestBtn->isEnabled(); }, 30000));
        Click(rc->SonicClickBeginTestBtn);
        r = RunPage();
        QVERIFY(WaitActive(r, 30000));
        // The stored evaluations: graphs at once, the port's hours so far.
        QVERIFY(r->SonicClickGraphsBtn->isEnabled());
        QVERIFY2(std::fabs(r->PortElapsedHours(1) - hours) < 0.051,
                 qPrintable(QString("%1 vs %2").arg(r->PortElapsedHours(1)).arg(hours)));
        Trial(r);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY2(WaitRows(r, 2), qPrintable(r->MessageText()));
        const QString row = r->RowText(1, 2);
        QCOMPARE(Field(row, 0).toInt(), evals + 1);
        QVERIFY2(VB::Val(Field(row, 1)) > hours, qPrintable(row + " after " + QString::number(hours)));
        Click(r->SonicClickStopTestBtn);
        Click(frmPwrCycTerminate::Instance().SonicClickOKBtn);
        QVERIFY(kestrel::test::Spin([r] { return !r->TestIsRunning(); }, 60000));
        // The data file holds both runs' evaluations of port 1 under one
        // heading.
        const QStringList lines = VB::ReadAllLines(Folders::Resolve(G().gDataDir + modPwrCycPages::TestDir(kDirPwrCycle) +
                                                                    "PC1\\Run4_PCyc.txt"));
        QVERIFY2(!lines.isEmpty(), qPrintable(G().gDataDir));
        QCOMPARE(lines.filter(QRegularExpression("^  Test #  \\|")).size(), 1);
        QCOMPARE(lines.filter(QRegularExpression("^ +" + QString::number(evals + 1) + " \\|")).size(), 1);
    }

    // ------------------------------------------------ single device

    // Set 5, then 12: the units reset their devices before selecting 12; a
    // Set of 0 changes nothing; Reset releases the device.
    void singleDeviceSetAndReset() {
        StartWith(2);
        frmPwrCycSetTarnDUT& d = frmPwrCycSetTarnDUT::Instance();
        G().gTarnDut = 0;
        modPageStack::GoToPage(modPageStack::MainPage(), &d);
        QVERIFY(WaitActive(&d));
        QCOMPARE(d.lblSelectedDut->text(), QString("No Device is Currently Set"));
        QCOMPARE(d.SelectedTarnDUT->Text(), QString("-"));
        Shot(&d);
        auto& b = Sim::Bench();
        auto cmdsSince = [&b](uint64_t from) {
            QList<int> out;
            for (uint64_t k = from; k < b.cyclerCmdCount.load(); ++k) out << int(b.cyclerCmds[k % 32].load());
            return out;
        };
        StepTo(d.UpDownTarn, 5);
        Click(d.SonicClickSetBtn);
        QCOMPARE(int(G().gTarnDut), 5);
        uint64_t mark = b.cyclerCmdCount.load();
        StepTo(d.UpDownTarn, 12);
        Click(d.SonicClickSetBtn);
        QCOMPARE(int(G().gTarnDut), 12);
        QCOMPARE(d.lblSelectedDut->text(), QString("Currently Selected Device:  #12"));
        QCOMPARE(d.SelectedTarnDUT->Text(), QString("12"));
        // Command bits 5-6: 0 set DUT, 2 reset DUTs; bits 0-4 the port index.
        const QList<int> cmds = cmdsSince(mark);
        QVERIFY2(cmds.size() >= 2, qPrintable(QString::number(cmds.size())));
        QCOMPARE((cmds.last() >> 5) & 3, 0);
        QCOMPARE(cmds.last() & 0x1F, 11);
        QCOMPARE((cmds.at(cmds.size() - 2) >> 5) & 3, 2);
        // 0 changes nothing.
        mark = b.cyclerCmdCount.load();
        StepTo(d.UpDownTarn, 0);
        QCOMPARE(d.SelectedTarnDUT->Text(), QString("-"));
        Click(d.SonicClickSetBtn);
        QCOMPARE(int(G().gTarnDut), 12);
        QCOMPARE(b.cyclerCmdCount.load(), mark);
        QCOMPARE(d.lblSelectedDut->text(), QString("Currently Selected Device:  #12"));
        Shot(&d, "frmPwrCycSetTarnDUT_12");
        Click(d.SonicClickResetBtn);
        QCOMPARE(int(G().gTarnDut), 0);
        QCOMPARE(d.lblSelectedDut->text(), QString("No Device is Currently Set"));
        QCOMPARE((cmdsSince(mark).last() >> 5) & 3, 2);
        Click(d.Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }

    // ------------------------------------------------------------ wizard

    void wizardSwingOfOneStage_data() {
        QTest::addColumn<int>("duty");
        QTest::addColumn<QString>("tjMax");
        QTest::addColumn<QString>("tjMin");
        QTest::addColumn<QString>("delta");
        QTest::newRow("50 %") << 50 << "7" << "3" << "5";
        // Continuous power: Tj max = Tj min = P x R (a delta of 0 reads ""
        // in the box's "#" format).
        QTest::newRow("100 %") << 100 << "10" << "10" << "";
    }
    void wizardSwingOfOneStage() {
        QFETCH(int, duty);
        StartWith(0);
        WriteModel("Lot1", "OneStage_RCModel.txt", "CauerRC: 1\r\n 1  1 \r\nFosterRC: 1\r\n 1  1 \r\n");
        frmAuxPwrCycWizard* w = OpenWizard();
        QVERIFY(SelectModel(w, "OneStage"));
        StepTo(w->UpDownTon, 1000);
        StepTo(w->UpDownDutyCycle, duty);
        TypeInto(w->BoxPower, "10");
        TypeInto(w->BoxTref, "0");
        if (duty == 100) QCOMPARE(w->BoxTon->Text(), QString("-"));
        Click(w->SonicClickCalculateBtn);
        QVERIFY2(w->LabelErrMsg->text().isEmpty(), qPrintable(w->LabelErrMsg->text()));
        QTEST(w->BoxTjMax->Text(), "tjMax");
        QTEST(w->BoxTjMin->Text(), "tjMin");
        QTEST(w->BoxDeltaTj->Text(), "delta");
        QCOMPARE(w->saveFName(), QString("Lot1\\OneStage"));
        Shot(w, QString("frmAuxPwrCycWizard_%1").arg(duty));
        if (duty == 50) {
            Click(w->SonicClickGraphBtn);
            QVERIFY(WaitActive(&frmAuxGraphT::Instance()));
            QCOMPARE(frmAuxGraphT::Instance().GraphType(), 52);
            Shot(&frmAuxGraphT::Instance(), "frmAuxGraphT_wizard");
            modPageStack::GoBack();
            QVERIFY(WaitActive(w));
            QCOMPARE(w->BoxTjMax->Text(), QString("7"));
        }
    }

    // A power or a reference temperature typed that is no number, and a
    // negative power: the page shows the server's refusal and no result.
    void wizardShowsTheRefusalOfAPowerOrTemperatureThatIsNoNumber_data() {
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("tref");
        QTest::addColumn<QString>("refusal");
        const QString power = "Error in PwrCycTmaxTmin: The power must be a number of watts, 0 or more";
        QTest::newRow("power abc") << "abc" << "25" << power;
        QTest::newRow("power -10") << "-10" << "25" << power;
        QTest::newRow("temperature abc") << "10" << "abc"
                                         << QString::fromUtf8("Error in PwrCycTmaxTmin: The reference temperature "
                                                              "must be a number of \u00B0C");
    }
    void wizardShowsTheRefusalOfAPowerOrTemperatureThatIsNoNumber() {
        QFETCH(QString, power);
        QFETCH(QString, tref);
        QFETCH(QString, refusal);
        StartWith(0);
        WriteModel("Lot1", "OneStage_RCModel.txt", "CauerRC: 1\r\n 1  1 \r\nFosterRC: 1\r\n 1  1 \r\n");
        frmAuxPwrCycWizard* w = OpenWizard();
        QVERIFY(w);
        OperatorInput::ClickItem(w->LstBoxDirFiles, "OneStage");
        OperatorInput::Click(w->SonicClickAddFileBtn);
        QCOMPARE(w->LstBoxSelFiles->ListCount(), 1);
        OperatorInput::TypeInto(w->BoxPower, power);
        OperatorInput::TypeInto(w->BoxTref, tref);
        OperatorInput::Click(w->SonicClickCalculateBtn);
        QCOMPARE(w->LabelErrMsg->text(), refusal);
        QVERIFY(w->LabelErrMsg->isVisible());
        QCOMPARE(w->BoxTjMax->Text(), QString());
        QCOMPARE(w->BoxTjMin->Text(), QString());
    }

    // R,Tau files: the count follows "CauerRC:" (12 stages); a stage with a
    // negative R writes no RC file.
    void wizardRTauConversion() {
        StartWith(0);
        QByteArray twelve = "CauerRC:12\r\n";
        for (int i = 1; i <= 12; ++i) twelve += " 0.5  " + QByteArray::number(0.01 * i) + "\r\n";
        WriteModel("Lot2", "Twelve_RTModel.txt", twelve);
        const QString rc = HeatingPath("Lot2/Twelve_RCModel.txt");
        QString m = frmAuxPwrCycWizard::ReadRTauFile(HeatingSys("Lot2\\Twelve"));
        QVERIFY2(m.isEmpty(), qPrintable(m));
        std::vector<double> R, C;
        int16_t n = 0;
        const QString err = modRcModelFiles::ReadRcModelFile(HeatingSys("Lot2\\Twelve"), R, C, n, true);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(int(n), 12);
        QVERIFY(std::fabs(C[11] - 0.12 / 0.5) < 1e-6);

        WriteModel("Lot2", "Bad_RTModel.txt", "FosterRC: 2\r\n 0.5  0.01\r\n -0.2  0.1\r\n");
        m = frmAuxPwrCycWizard::ReadRTauFile(HeatingSys("Lot2\\Bad"));
        QCOMPARE(m, QStringLiteral("Error: R,Tau model file stage 2 does not have a positive resistance."));
        QVERIFY(!QFile::exists(HeatingPath("Lot2/Bad_RCModel.txt")));
        QVERIFY(QFile::exists(rc));

        // Through the page: the conversion switches to RC models and keeps
        // the model's name in the label.
        WriteModel("Lot2", "Two_RTModel.txt", "FosterRC: 2\r\n 0.5  0.01\r\n 0.8  0.5\r\n");
        frmAuxPwrCycWizard* w = OpenWizard();
        TickTo(w->optParamSelect(1), true);
        QVERIFY(SelectModel(w, "Two"));
        TypeInto(w->BoxPower, "10");
        TypeInto(w->BoxTref, "25");
        Click(w->SonicClickCalculateBtn);
        QVERIFY2(w->LabelErrMsg->text().isEmpty(), qPrintable(w->LabelErrMsg->text()));
        QVERIFY(w->optParamSelect(0)->Value());
        QCOMPARE(w->saveFName(), QString("Lot2\\Two"));
        QVERIFY(!w->BoxTjMax->Text().isEmpty());
    }

    // ----------------------------------------------------------- texts

    void countdownTexts_data() {
        QTest::addColumn<float>("remaining");
        QTest::addColumn<QString>("text");
        QTest::newRow("7 s") << 7.0f << ":07";
        QTest::newRow("0 s") << 0.0f << ":00";
        QTest::newRow("15 min") << 900.0f << "15:00";
        QTest::newRow("1 min 5 s") << 65.0f << "1:05";
    }
    void countdownTexts() {
        QFETCH(float, remaining);
        QFETCH(QString, text);
        QCOMPARE(frmPwrCycTestRun::CountdownText(remaining), text);
    }
    void onTimeTexts_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("150") << 150.0 << "150";
        QTest::newRow("14.5") << 14.5 << "14.5";
        QTest::newRow("1.5") << 1.5 << "1.50";
        QTest::newRow("0.5") << 0.5 << "0.500";
    }
    void onTimeTexts() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(frmPwrCycTestRun::OnTimeText(seconds), text);
    }
    void portNamesAndTermCodes() {
        QCOMPARE(frmPwrCycTestRun::PortName(1), QString("1-1"));
        QCOMPARE(frmPwrCycTestRun::PortName(8), QString("1-8"));
        QCOMPARE(frmPwrCycTestRun::PortName(9), QString("2-1"));
        QCOMPARE(frmPwrCycTestRun::PortName(32), QString("4-8"));
        QCOMPARE(frmPwrCycTestRun::TermCodeMessage(0), QString("Test termination canceled"));
        QCOMPARE(frmPwrCycTestRun::TermCodeMessage(1), QString("Test terminated by user"));
        QCOMPARE(frmPwrCycTestRun::TermCodeMessage(2), QString("Test termination after next evaluation"));
        QCOMPARE(frmPwrCycTestRun::TermCodeMessage(3), QString());
    }
};

KESTREL_QTEST_MAIN(PwrCycRunTest)
#include "test_PwrCycRun.moc"
