// The heating characterization road from the main page (a new setup typed
// on the set-up page, the recalibration against a thermocouple, the run to
// its end, the analysis graphs and their saved files) and the junction
// calibration road (the devices chosen on the set-up page, the bath, the run
// to its end, the result file and its graph), each judged against the
// simulated devices.
#include "HeatingRoad.h"
#include "QtTestRunner.h"
#include "StderrCapture.h"

#include "common/VBFormat.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/ChartControl.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/heating/frmJunctionCalibBathMsg.h"
#include "ui/pages/heating/frmJunctionCalibGraphT.h"
#include "ui/pages/heating/frmJunctionCalibRun.h"
#include "ui/pages/heating/frmJunctionCalibSetup.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <memory>

using namespace RoadSupport;

namespace {

// A diode on sense channel 1 with a three-stage ladder of 4 K/W; every
// other setting the simulator's own.
const QByteArray kHeatingIni =
    "[Channel1]\r\nDevType=1\r\nKFactor=-470\r\nVj25=0.62\r\nCauerR=0.4,1.2,2.4\r\nCauerC=0.05,0.25,2.5\r\n";


// A junction calibration's result file: the sense current, the range of
// junction voltages of its points and the final line.
struct CalResult {
    double senseMa = 0.0, slope = 0.0, offset = 0.0, vMin = 1e9, vMax = -1e9;
    int points = 0;
};

CalResult ReadCalResult(const QString& path) {
    CalResult r;
    for (const QString& line : QString::fromLatin1(ReadAll(path)).split("\r\n")) {
        const QString t = line.trimmed();
        if (t.startsWith("Sense current")) r.senseMa = VB::Val(t.section(':', 1));
        if (t.startsWith("Slope (")) r.slope = VB::Val(t.section(')', 1));
        if (t.startsWith("Offset (")) r.offset = VB::Val(t.section(')', 1));
        if (t.startsWith("Pt #")) {
            const double v = VB::Val(t.section(" at ", 1));
            r.vMin = std::min(r.vMin, v);
            r.vMax = std::max(r.vMax, v);
            ++r.points;
        }
    }
    return r;
}

}  // namespace

// Qt's warning for a file opened without a name.
constexpr char kUnnamedOpen[] = "No file name specified";

class HeatingRoads : public QObject {
    Q_OBJECT
    Road road;
    // The server's standard error stream during a road that watches it.
    std::unique_ptr<kestrel::test::StderrCapture> serverErr;

private slots:
    void cleanup() {
        road.TearDown();
        DropHeatingPages();
        if (serverErr) {
            const QByteArray text = serverErr->End();
            serverErr.reset();
            QVERIFY2(!text.contains(kUnnamedOpen), "the server opened a file without a name:\n" + text);
        }
    }

    // The analysis graphs show the device: from 1 ms on (where the junction
    // read follows the device) the measured impedance (the cooling, total -
    // Zth(t)) within 2 % of the total, the model's heating curve within 5 %;
    // the cumulative structure function ends at the resistance the system's
    // junction read finds (the total but for the die's fastest part); Save
    // writes the pictures and graph data files of the data set.
    void heatingCharacterizationRunsToItsAnalysisGraphs() {
        if (!road.Begin(kHeatingIni)) return;
        Characterize(road, {"RoadHeat", 1, "4"}, true);
        if (QTest::currentTestFailed()) return;
        frmHeatingCharTestGraphT* g = HcGraph();
        const double total = Truth::TotalRth(road.Truth(), 1);
        const auto zth = [this](double t) { return Truth::StepResponse(road.Truth(), 1, t); };
        // Back to the four analysis graphs.
        DoubleClickChart(g->TChart1(2));
        QVERIFY(!g->FullMode());
        // The model is the discretised time-constant spectrum, whose
        // resolution smooths the slowest stages: its curve is held to 5 %.
        struct Curve {
            int chart;
            std::function<double(double)> truth;
            double tolerance;
        } curves[] = {{0, [&](double t) { return total - zth(t); }, 0.02}, {1, zth, 0.05}};
        for (const Curve& c : curves) {
            const QList<QPointF> pts = PointsOf(g->TChart1(c.chart), 0);
            int checked = 0;
            for (const QPointF& p : pts) {
                if (p.x() < 1e-3) continue;
                ++checked;
                QVERIFY2(std::fabs(p.y() - c.truth(p.x())) <= c.tolerance * total,
                         qPrintable(QString("chart %1 at %2 s: %3 K/W, true %4").arg(c.chart).arg(p.x()).arg(p.y()).arg(c.truth(p.x()))));
            }
            QVERIFY2(checked >= 20, qPrintable(QString("chart %1: %2 points").arg(c.chart).arg(checked)));
        }
        // The structure function ends at the resistance the run's read finds.
        const QString folder = road.Data() + "Heating/RoadHeat/";
        const double delay = HeatingDelayUs(folder + "RoadHeat_Htgchar.txt");
        QVERIFY(delay >= 0.0);
        const double read = Truth::SteadyReadRth(road.Truth(), 1, 4.0, ReadAt(delay));
        const QList<QPointF> csf = PointsOf(g->TChart1(2), 0);
        QVERIFY(csf.size() > 10);
        double end = 0.0;
        for (const QPointF& p : csf) end = std::max(end, p.x());
        QVERIFY2(std::fabs(end - read) <= 0.02 * read, qPrintable(QString("%1 against %2 (total %3)").arg(end).arg(read).arg(total)));
        // The saved graphs beside the data file.
        for (const char* f : {"RoadHeat_Htgchar.txt", "RoadHeat_HtgSim.txt", "RoadHeat_RCModel.txt", "RoadHeat_CSF.dat",
                              "RoadHeat_DSF.dat", "RoadHeat_CSF.jpg", "RoadHeat_TZZModel.jpg"})
            QVERIFY2(QFileInfo::exists(folder + f), qPrintable(QString(f) + ": " + FilesBelow(road.Data()).join(" ")));
    }

    // Two devices in the bath: each result file's final line is the line
    // the channel's input shows of its device against the reference
    // thermocouple (its slope within 0.5 %, its temperatures over the
    // calibrated range within 0.5 degC); the run page's grid shows it and
    // the graph page draws each device's points on it. Neither program
    // opens a file without a name on the way.
    void junctionCalibrationInTheBathRunsToItsResultFile() {
        QTest::failOnWarning(QRegularExpression(kUnnamedOpen));
        serverErr = std::make_unique<kestrel::test::StderrCapture>();
        QVERIFY(serverErr->Capturing());
        if (!road.Begin(kBathIni)) return;
        const QList<BathDevice> devices = {{1, "RoadDevA"}, {3, "RoadDevB"}};
        CalibrateInTheBath(devices);
        if (QTest::currentTestFailed()) return;
        SSDBGrid* grid = JcRun()->SSDBGrid1;
        QCOMPARE(grid->Rows(), 2);
        for (int i = 0; i < 2; ++i) {
            const int ch = devices[i].ch;
            const QString file = road.Data() + "Calib/" + devices[i].name + "_Cal.txt";
            const CalResult r = ReadCalResult(file);
            QVERIFY2(r.senseMa > 0 && r.points >= 10, qPrintable(QString::fromLatin1(ReadAll(file))));
            const Truth::JunctionLine truth = Truth::CalibratedLine(road.Truth(), ch, r.senseMa / 1000.0);
            const QString what = QString("ch %1: %2 degC/V, %3 degC; true %4, %5").arg(ch).arg(r.slope).arg(r.offset).arg(truth.k)
                                     .arg(truth.b);
            QVERIFY2(std::fabs(r.slope - truth.k) <= 0.005 * std::fabs(truth.k), qPrintable(what));
            for (double vj : {r.vMin, r.vMax})
                QVERIFY2(std::fabs((r.slope * vj + r.offset) - (truth.k * vj + truth.b)) <= 0.5,
                         qPrintable(what + QString(" at %1 V").arg(vj)));
            QCOMPARE(grid->CellText(i, 0), QString::number(ch));
            QCOMPARE(VB::Val(grid->CellText(i, 1)), r.slope);
        }
        // The graph of the first device: its points on its line.
        Tick(JcRun()->CheckGraph(0));
        Click(JcRun()->SonicClickGraphBtn);
        QVERIFY2(WaitActive(JcGraph()), qPrintable(Situation()));
        const int drawn = CheckCalibrationGraph(road, 1);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(drawn >= 10, qPrintable(QString::number(drawn)));
    }
};

KESTREL_QTEST_REGISTER(HeatingRoads);
#include "test_HeatingRoads.moc"
