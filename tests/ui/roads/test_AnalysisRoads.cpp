// The analysis tools from the main page, each on data the system wrote in
// the same road: heating characterizations run through the heating pages
// (their graphs saved as the operator saves them), a junction calibration, a
// resistance run from a condition list, a thermocouple log recorded on its
// page. Data Analysis opens the menu, the tool's button its page; the data
// sets are picked from its lists, the result (a resistance, a graph, a model
// file) judged against the simulated devices. The calculators that take
// typed values (the safe operating area, power derating, the GaN test
// wizard) are given what the system measured, as the operator copies it off
// a graph, a data file or another tool; the network page, whose
// superposition matrix no single-device channel measures, a known network's.
#include "HeatingRoad.h"
#include "ResistRoad.h"
#include "QtTestRunner.h"

#include "sim/ThermalNetwork.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/RichTextBox.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/HeatingDataPicker.h"
#include "ui/pages/analysis/frmAuxAnalysisMenu.h"
#include "ui/pages/analysis/frmAuxCompactRCModelGeneration.h"
#include "ui/pages/analysis/frmAuxRcModelFileSimulation.h"
#include "ui/pages/analysis/frmAuxResistanceComparison.h"
#include "ui/pages/analysis/frmAuxResistanceComparisonLegends.h"
#include "ui/pages/analysis/frmAuxWaveFormSimulation.h"
#include "ui/pages/heating/frmAuxViewGraphJcnCalib.h"
#include "ui/pages/analysis/frmAuxHeatingComparison.h"
#include "ui/pages/analysis/frmAuxStructureFunctionComparison.h"
#include "ui/pages/analysis/frmAuxTcLogDataExists.h"
#include "ui/pages/analysis/frmAuxThermocoupleLogging.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/pages/analysis/frmAuxRjcJEDEC.h"
#include "ui/pages/analysis/frmAuxPowerDerating.h"
#include "ui/pages/analysis/frmAuxSOAplot.h"
#include "ui/pages/analysis/frmAuxGanWiz.h"
#include "ui/pages/analysis/frmAuxResistanceNetworkComputing.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/pages/pwrcycle/frmAuxPwrCycWizard.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <cmath>
#include <numeric>

using namespace RoadSupport;

namespace {

// One device in two fixtures, on channels 1 and 2: junction to case three
// stages, then the contact (dry on channel 1, greased on channel 2) at the
// case's copper base, then the sink.
constexpr int kCaseStages = 3;
QByteArray TwoContacts() {
    QByteArray ini = "[Thermal]\r\nTrPlace=Sink\r\n"
                     "[Transient]\r\nAmplitude=0.01\r\nTimeConstant=0.00002\r\n";
    for (const auto& [ch, contact] : {std::pair{1, "0.6"}, std::pair{2, "0.03"}})
        ini += "[Channel" + QByteArray::number(ch) +
               "]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
               "CauerR=0.2,0.5,1.0,1.5\r\nCauerC=0.002,0.02,0.1,0.5\r\nCaseStages=3\r\nInterfaceR=" +
               QByteArray(contact) + "\r\nInterfaceC=8\r\n";
    return ini;
}

// Two devices of different ladders on channels 1 and 2.
const QByteArray kTwoDevices =
    "[Channel1]\r\nDevType=1\r\nKFactor=-470\r\nVj25=0.62\r\nCauerR=0.4,1.2,2.4\r\nCauerC=0.05,0.25,2.5\r\n"
    "[Channel2]\r\nDevType=1\r\nKFactor=-520\r\nVj25=0.66\r\nCauerR=0.3,0.6,1.1\r\nCauerC=0.01,0.1,0.8\r\n";

// Tr on the sink 15 K above it, Tt 30 K above it, Ts unplugged.
const QByteArray kThermocouples = "[Thermal]\r\nSinkTemp=25\r\nTrPlace=Sink\r\nTrDelta=15\r\nTtDelta=30\r\nTsOpen=True\r\n";

frmAuxAnalysisMenu* Menu() { return &AnalysisPage::Instance<frmAuxAnalysisMenu>(); }
frmTestGraphTiles* Tiles() { return &frmTestGraphTiles::Instance(); }
ChartControl* ShownChart() { return Tiles()->TChart1(std::max(0, Tiles()->FullIndex())); }

// The last point of each series of a chart.
QList<QPointF> SeriesEnds(ChartControl* c) {
    QList<QPointF> out;
    for (int s = 0; s < SeriesOf(c).size(); ++s) {
        const QList<QPointF> pts = PointsOf(c, s);
        if (!pts.isEmpty()) out << pts.back();
    }
    return out;
}

// The stages of an RC model file's Foster section: resistance and
// capacitance.
QList<QPair<double, double>> FosterStages(const QString& path) {
    QList<QPair<double, double>> out;
    const QString text = QString::fromLatin1(ReadAll(path));
    const int at = text.indexOf("FosterRC:");
    if (at < 0) return out;
    QStringList lines = text.mid(at).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    const int n = int(VB::Val(lines.takeFirst().mid(9)));
    for (int i = 0; i < n && i < lines.size(); ++i) {
        const QStringList f = lines[i].simplified().split(' ');
        if (f.size() >= 2) out.append({VB::Val(f[0]), VB::Val(f[1])});
    }
    return out;
}

// A model's rise after a 1 W step (K/W).
double ModelStep(const QList<QPair<double, double>>& stages, double t) {
    double z = 0.0;
    for (const auto& [r, c] : stages) z += r * (1.0 - std::exp(-t / (r * c)));
    return z;
}

// Points from 1 ms on of a curve against the truth, within a share of the
// total; the number checked.
int CheckCurve(const QList<QPointF>& pts, const std::function<double(double)>& truth, double tolerance, const QString& what) {
    int checked = 0;
    for (const QPointF& p : pts) {
        if (p.x() < 1e-3) continue;
        ++checked;
        if (std::fabs(p.y() - truth(p.x())) > tolerance) {
            QTest::qFail(qPrintable(QString("%1 at %2 s: %3 K/W, true %4").arg(what).arg(p.x()).arg(p.y()).arg(truth(p.x()))),
                         __FILE__, __LINE__);
            return -1;
        }
    }
    return checked;
}

// The peak rise (K/W) of a network under a square wave of period and duty
// factor, in its steady cycle: each Foster term's rise at the end of the
// on-time.
double PeakRise(const Sim::ThermalNetwork& net, double period, double duty) {
    double z = 0.0;
    for (size_t i = 0; i < net.Terms(); ++i) {
        const double tau = net.FosterTau()[i];
        z += net.FosterR()[i] * std::expm1(-duty * period / tau) / std::expm1(-period / tau);
    }
    return z;
}

// The lowest rise (K/W) of a network under a square wave in its steady
// cycle: each Foster term's rise at the end of the off-time.
double TroughRise(const Sim::ThermalNetwork& net, double period, double duty) {
    double z = 0.0;
    for (size_t i = 0; i < net.Terms(); ++i) {
        const double tau = net.FosterTau()[i];
        z += net.FosterR()[i] * std::expm1(-duty * period / tau) / std::expm1(-period / tau) * std::exp(-(1.0 - duty) * period / tau);
    }
    return z;
}

// A curve's value at t, read between its points on logarithmic axes as
// the operator reads it off the graph (NaN outside the curve).
double ReadOff(const QList<QPointF>& pts, double t) {
    for (int i = 1; i < pts.size(); ++i) {
        const QPointF a = pts[i - 1], b = pts[i];
        if (a.x() > t || b.x() < t || a.x() <= 0.0 || a.y() <= 0.0 || b.y() <= 0.0) continue;
        if (b.x() == a.x()) return a.y();
        const double f = std::log(t / a.x()) / std::log(b.x() / a.x());
        return a.y() * std::pow(b.y() / a.y(), f);
    }
    return std::nan("");
}

// A square-wave result file's tables: per duty factor, the peak impedance
// at each cycle period.
QMap<double, QList<QPointF>> DutyTables(const QString& path) {
    QMap<double, QList<QPointF>> out;
    double duty = -1.0;
    static const QRegularExpression head("^Data for Dutyfactor ([0-9.]+)%");
    for (const QString& line : QString::fromLatin1(ReadAll(path)).split(QRegularExpression("[\r\n]+"))) {
        const auto m = head.match(line.trimmed());
        if (m.hasMatch()) duty = m.captured(1).toDouble() / 100.0;
        const QStringList f = line.split('|');
        bool okP = false, okZ = false;
        if (duty <= 0.0 || f.size() != 2) continue;
        const double p = f[0].trimmed().toDouble(&okP), z = f[1].trimmed().toDouble(&okZ);
        if (okP && okZ) out[duty] << QPointF(p, z);
    }
    return out;
}

}  // namespace

class AnalysisRoads : public QObject {
    Q_OBJECT
    Road road;

    // Data Analysis on the main page, then the tool's button.
    void OpenTool(const std::function<SonicClickButton*(frmAuxAnalysisMenu*)>& button, Form* page) {
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickDataAnalysisBtn"));
        QVERIFY2(WaitActive(Menu()), qPrintable(Situation()));
        Click(button(Menu()));
        QVERIFY2(WaitActive(page), qPrintable(Situation()));
    }

    // The data sets highlighted in the folder list one after the other, each
    // moved to the selection with ">>".
    static void PickData(HeatingDataPicker* p, const QStringList& names) {
        for (const QString& n : names) {
            ClickItem(p->LstBoxDirFiles, n);
            Click(p->SonicClickAddFileBtn);
        }
    }

    // Characterizations of the devices from the main page, each saved from
    // its graphs; back on the main page.
    void CharacterizeAll(const QList<Characterization>& runs) {
        for (const Characterization& c : runs) {
            Characterize(road, c, true);
            if (QTest::currentTestFailed()) return;
            HomeFromGraphs();
            if (QTest::currentTestFailed()) return;
        }
    }

    // From a fresh program: DEVA of kTwoDevices characterized, then the
    // transient tool `tool` of the menu with DEVA's model picked from its
    // folder. Ends on the tool's page.
    template <class Page>
    void DevaModelOn(Page* p, int tool) {
        if (!road.Begin(kTwoDevices)) return;
        CharacterizeAll({{"DEVA", 1, "4"}});
        if (QTest::currentTestFailed()) return;
        OpenTool([tool](frmAuxAnalysisMenu* m) { return m->SonicClickTransAnalysis(tool); }, p);
        if (QTest::currentTestFailed()) return;
        Choose(p->cbDataFolder, "DEVA");
        ClickItem(p->LstBoxDirFiles, "DEVA");
        Click(p->SonicClickAddFileBtn);
    }

    // The device's junction to case: the die and the stages to the case.
    double TrueRjc() const {
        const Sim::DeviceTruth& device = road.Truth().channel[1];
        return std::accumulate(device.cauerR.begin(), device.cauerR.begin() + kCaseStages, device.die.r);
    }

    // From a fresh program: the device of TwoContacts() characterized dry and
    // greased, both picked on the JEDEC page and its Rjc calculated (within
    // 5 % of the device's); ends on that page.
    void DetermineRjc() {
        if (!road.Begin(TwoContacts())) return;
        // The first setup of the fresh program measures as the second: both
        // fixtures at the 30 us delay of a new setup.
        CharacterizeAll({{"DRY", 1, "4"}, {"GREASED", 2, "4"}});
        if (QTest::currentTestFailed()) return;
        const QString heating = road.Data() + "Heating/";
        const double delay = HeatingDelayUs(heating + "DRY/DRY_Htgchar.txt");
        QVERIFY2(delay == 30.0 && HeatingDelayUs(heating + "GREASED/GREASED_Htgchar.txt") == delay,
                 "the two fixtures were not measured alike at 30 us");
        // The run page showed the delay its run was measured at, to the end.
        QCOMPARE(VB::Val(HcRun()->TextMeasureDelay->Text()), delay);
        frmAuxRjcJEDEC* j = &AnalysisPage::Instance<frmAuxRjcJEDEC>();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickTransAnalysis(0); }, j);
        if (QTest::currentTestFailed()) return;
        QVERIFY(j->optCurveType(0)->Value());
        PickData(j->Picker, {"DRY", "GREASED"});
        Click(j->SonicClickCalculateBtn);
        const double rjc = TrueRjc();
        QVERIFY2(std::fabs(j->JEDEC_Rjc() - rjc) <= 0.05 * rjc,
                 qPrintable(QString("%1 K/W, true %2; %3").arg(j->JEDEC_Rjc()).arg(rjc).arg(Situation())));
        QCOMPARE(VB::Val(j->TextJEDECRjc->Text()), std::round(j->JEDEC_Rjc() * 1000.0) / 1000.0);
    }

private slots:
    void cleanup() {
        road.TearDown();
        DropHeatingPages();
    }

    // The device measured dry and greased: the cumulative structure
    // functions part at the device's junction-to-case resistance (within
    // 5 %); the graph draws both ending at each fixture's total; the saved
    // transient model adds up to the result.
    void jedecRjcOfOneDeviceInTwoFixtures() {
        DetermineRjc();
        if (QTest::currentTestFailed()) return;
        frmAuxRjcJEDEC* j = &AnalysisPage::Instance<frmAuxRjcJEDEC>();
        const QString heating = road.Data() + "Heating/";
        const double rjc = TrueRjc();

        Click(j->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(Situation()));
        const QList<QPointF> ends = SeriesEnds(ShownChart());
        QVERIFY2(ends.size() >= 2, qPrintable(QString::number(ends.size())));
        for (int ch = 1; ch <= 2; ++ch) {
            const double total = Truth::TotalRth(road.Truth(), ch);
            QVERIFY2(std::fabs(ends[ch - 1].x() - total) <= 0.03 * total,
                     qPrintable(QString("ch %1 ends at %2 K/W, true %3").arg(ch).arg(ends[ch - 1].x()).arg(total)));
        }
        Click(Tiles()->findChild<SonicClickButton*>("SonicClickBackArrowBtn"));
        QVERIFY2(WaitActive(j), qPrintable(Situation()));

        // Save: the transient model, its graph drawn by the simulation page,
        // back on this page.
        TypeInto(j->TransRjcModelFileName, "ROADJ", j->TextJEDECRjc);
        Click(j->SonicClickSaveBtn);
        QVERIFY2(Spin([j] { return !G().gJedecRjcFlag && FormRuntime::Instance().ActiveForm() == j; }, 30000), qPrintable(Situation()));
        const QString model = FindFile(heating, "ROADJ_RCModel.txt");
        QVERIFY2(!model.isEmpty(), qPrintable(FilesBelow(road.Data()).join(" ")));
        const QString text = QString::fromLatin1(ReadAll(model));
        const QStringList foster = text.mid(text.indexOf("FosterRC:")).split("\r\n", Qt::SkipEmptyParts).mid(1);
        double sum = 0.0;
        for (const QString& l : foster) sum += VB::Val(l.simplified().section(' ', 0, 0));
        QVERIFY2(!foster.isEmpty() && std::fabs(sum - j->JEDEC_Rjc()) <= 1e-3 * rjc, qPrintable(text));
    }

    // The heating curves of two devices drawn together: each curve is its
    // device's impedance (from 1 ms on within 5 % of its total).
    void heatingCurvesOfTwoDevicesCompared() {
        if (!road.Begin(kTwoDevices)) return;
        CharacterizeAll({{"DEVA", 1, "4"}, {"DEVB", 2, "4"}});
        if (QTest::currentTestFailed()) return;
        frmAuxHeatingComparison* h = &AnalysisPage::Instance<frmAuxHeatingComparison>();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickTransAnalysis(1); }, h);
        if (QTest::currentTestFailed()) return;
        PickData(h->Picker, {"DEVB", "DEVA"});
        Click(h->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(Situation()));
        QCOMPARE(Tiles()->GrType(), 26);
        ChartControl* chart = ShownChart();
        const QJsonArray series = SeriesOf(chart);
        QCOMPARE(int(series.size()), 2);
        for (int i = 0; i < 2; ++i) {
            // Each curve named after its file (the larger one drawn first).
            const QString title = series[i].toObject()["title"].toString();
            QVERIFY2(title == "DEVA_HtgSim.txt" || title == "DEVB_HtgSim.txt", qPrintable(title));
            const int ch = title.startsWith("DEVA") ? 1 : 2;
            const double total = Truth::TotalRth(road.Truth(), ch);
            int checked = 0;
            for (const QPointF& p : PointsOf(chart, i)) {
                if (p.x() < 1e-3) continue;
                ++checked;
                const double z = Truth::StepResponse(road.Truth(), ch, p.x());
                QVERIFY2(std::fabs(p.y() - z) <= 0.05 * total,
                         qPrintable(QString("curve %1 at %2 s: %3 K/W, true %4").arg(i).arg(p.x()).arg(p.y()).arg(z)));
            }
            QVERIFY2(checked >= 20, qPrintable(QString("curve %1: %2 points").arg(i).arg(checked)));
        }
        Click(Tiles()->findChild<SonicClickButton*>("SonicClickBackArrowBtn"));
        QVERIFY2(WaitActive(h), qPrintable(Situation()));
    }

    // The cumulative structure functions of two devices drawn together:
    // each ends at the resistance its run's junction read finds of its
    // device; the differential kind draws both too.
    void structureFunctionsOfTwoDevicesCompared() {
        if (!road.Begin(kTwoDevices)) return;
        CharacterizeAll({{"DEVA", 1, "4"}, {"DEVB", 2, "4"}});
        if (QTest::currentTestFailed()) return;
        frmAuxStructureFunctionComparison* c = &AnalysisPage::Instance<frmAuxStructureFunctionComparison>();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickTransAnalysis(2); }, c);
        if (QTest::currentTestFailed()) return;
        QVERIFY(c->optCurveType(0)->Value());
        PickData(c->Picker, {"DEVA", "DEVB"});
        Click(c->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(Situation()));
        QCOMPARE(Tiles()->GrType(), 46);
        ChartControl* chart = ShownChart();
        QCOMPARE(int(SeriesOf(chart).size()), 2);
        const struct {
            const char* name;
            int ch;
        } sets[] = {{"DEVA", 1}, {"DEVB", 2}};
        for (int i = 0; i < 2; ++i) {
            const double delay = HeatingDelayUs(road.Data() + "Heating/" + sets[i].name + "/" + sets[i].name + "_Htgchar.txt");
            QVERIFY(delay >= 0.0);
            const double read = Truth::SteadyReadRth(road.Truth(), sets[i].ch, 4.0, ReadAt(delay));
            QCOMPARE(SeriesOf(chart)[i].toObject()["title"].toString(), QString(sets[i].name) + "_CSF.dat");
            double end = 0.0;
            for (const QPointF& p : PointsOf(chart, i)) end = std::max(end, p.x());
            QVERIFY2(std::fabs(end - read) <= 0.02 * read,
                     qPrintable(QString("%1 ends at %2 K/W, read %3").arg(sets[i].name).arg(end).arg(read)));
        }
        Click(Tiles()->findChild<SonicClickButton*>("SonicClickBackArrowBtn"));
        QVERIFY2(WaitActive(c), qPrintable(Situation()));
        // The differential kind lists its own files: picked anew.
        Tick(c->optCurveType(1));
        PickData(c->Picker, {"DEVA", "DEVB"});
        Click(c->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(Situation()));
        QCOMPARE(Tiles()->GrType(), 42);
        QCOMPARE(int(SeriesOf(ShownChart()).size()), 2);
    }

    // The model a characterization left simulated on its page: the heating
    // curve drawn is the device's (from 1 ms on within 5 % of its total) and
    // the model file holds both of its forms.
    void rcModelOfACharacterizationSimulated() {
        frmAuxRcModelFileSimulation* p = &AnalysisPage::Instance<frmAuxRcModelFileSimulation>();
        DevaModelOn(p, 3);
        if (QTest::currentTestFailed()) return;
        Click(p->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles(), 30000), qPrintable(p->LabelErrMsg->text() + " " + Situation()));
        QCOMPARE(Tiles()->GrType(), 31);
        const double total = Truth::TotalRth(road.Truth(), 1);
        const int checked = CheckCurve(PointsOf(ShownChart(), 0), [this](double t) { return Truth::StepResponse(road.Truth(), 1, t); },
                                       0.05 * total, "the simulated curve");
        if (QTest::currentTestFailed()) return;
        QVERIFY2(checked >= 20, qPrintable(QString::number(checked)));
        const QString text = QString::fromLatin1(ReadAll(road.Data() + "Heating/DEVA/DEVA_RCModel.txt"));
        QVERIFY2(text.startsWith("CauerRC:") && text.contains("FosterRC:"), qPrintable(text.left(200)));
        Click(Tiles()->findChild<SonicClickButton*>("SonicClickBackArrowBtn"));
        QVERIFY2(WaitActive(p), qPrintable(Situation()));
    }

    // A compact model of three stages fitted to a characterization's heating
    // curve: its file's stages add up to the resistance the run's read found
    // (within 2 %) and its step response is the device's (from 1 ms on
    // within 5 % of the total); the model view lists its stages.
    void compactModelOfACharacterizationFitted() {
        frmAuxCompactRCModelGeneration* p = &AnalysisPage::Instance<frmAuxCompactRCModelGeneration>();
        DevaModelOn(p, 4);
        if (QTest::currentTestFailed()) return;
        Tick(p->optNRC(1));
        TypeInto(p->txtFixedNRC, "3", p->txtBoxGrHeader);
        Click(p->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles(), 30000), qPrintable(p->lblStatusFld->text() + " " + Situation()));
        QCOMPARE(Tiles()->GrType(), 11);
        const QString folder = road.Data() + "Heating/DEVA/";
        const auto stages = FosterStages(folder + "DEVA_C_RCModel.txt");
        QVERIFY2(stages.size() == 3, qPrintable(FilesBelow(folder).join(" ") + "\n" + QString::fromLatin1(ReadAll(folder + "DEVA_C_RCModel.txt"))));
        double sum = 0.0;
        for (const auto& st : stages) sum += st.first;
        const double read = Truth::SteadyReadRth(road.Truth(), 1, 4.0, ReadAt(HeatingDelayUs(folder + "DEVA_Htgchar.txt")));
        QVERIFY2(std::fabs(sum - read) <= 0.02 * read, qPrintable(QString("%1 K/W, read %2").arg(sum).arg(read)));
        const double total = Truth::TotalRth(road.Truth(), 1);
        for (double t = 1e-3; t < 100.0; t *= 2.0)
            QVERIFY2(std::fabs(ModelStep(stages, t) - Truth::StepResponse(road.Truth(), 1, t)) <= 0.05 * total,
                     qPrintable(QString("at %1 s: %2, true %3").arg(t).arg(ModelStep(stages, t)).arg(Truth::StepResponse(road.Truth(), 1, t))));
        Click(Tiles()->findChild<SonicClickButton*>("SonicClickBackArrowBtn"));
        QVERIFY2(WaitActive(p), qPrintable(Situation()));
    }

    // A square wave over the model a characterization left: the peak
    // impedance at each cycle period and duty factor is the device's own
    // (within 5 % of its total).
    void squareWaveOverACharacterizationsModel() {
        frmAuxWaveFormSimulation* p = &AnalysisPage::Instance<frmAuxWaveFormSimulation>();
        DevaModelOn(p, 5);
        if (QTest::currentTestFailed()) return;
        QVERIFY(p->optSimul(0)->Value() && p->optXAxis(0)->Value());
        QCOMPARE(p->txtBoxFileName->Text(), QString("DEVA"));
        Click(p->SonicClickSimulationBtn);
        QVERIFY2(WaitActive(Tiles(), 30000), qPrintable(p->lblStatusFld->text() + " " + Situation()));
        QCOMPARE(Tiles()->GrType(), 14);
        // The result file: a table of peak impedances per duty factor, each
        // the device's.
        const QString file = road.Data() + "Heating/DEVA/DEVA_CPSq.txt";
        const QMap<double, QList<QPointF>> tables = DutyTables(file);
        QVERIFY2(tables.size() >= 7, qPrintable(QString::fromLatin1(ReadAll(file)).left(2000)));
        const Sim::ThermalNetwork net = Truth::DeviceOn(road.Truth(), 1).Network();
        const double total = Truth::TotalRth(road.Truth(), 1);
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            QVERIFY2(it.value().size() >= 50, qPrintable(QString::number(it.key())));
            for (const QPointF& p : it.value())
                QVERIFY2(std::fabs(p.y() - PeakRise(net, p.x(), it.key())) <= 0.05 * total,
                         qPrintable(QString("duty %1 at %2 s: %3 K/W, true %4").arg(it.key()).arg(p.x()).arg(p.y()).arg(PeakRise(net, p.x(), it.key()))));
        }
        // The graph draws the file's curves.
        const QJsonArray series = SeriesOf(ShownChart());
        QCOMPARE(int(series.size()), 7);
        for (int i = 0; i < series.size(); ++i) {
            const QList<QPointF> pts = PointsOf(ShownChart(), i);
            QVERIFY(pts.size() >= 50);
            for (const QPointF& p : pts) {
                bool found = false;
                for (const QList<QPointF>& t : tables)
                    for (const QPointF& q : t)
                        found = found || (std::fabs(q.x() - p.x()) <= 1e-3 * q.x() && std::fabs(q.y() - p.y()) <= 1e-3 * q.y() + 1e-3);
                QVERIFY2(found, qPrintable(QString("curve %1: %2 s, %3 K/W is in no table").arg(i).arg(p.x()).arg(p.y())));
            }
        }
    }

    // The power cycle wizard over the model a characterization left: 20 W
    // on for 1 s in a 2 s cycle from 25 degC swings the junction between
    // the device's own steady-cycle peak and trough (within 5 % of the
    // steady rise); the graph draws one cycle between the two.
    void powerCycleWizardOverACharacterizationsModel() {
        frmAuxPwrCycWizard* w = &frmAuxPwrCycWizard::Instance();
        DevaModelOn(w, 6);
        if (QTest::currentTestFailed()) return;
        QVERIFY(w->optParamSelect(0)->Value());
        QCOMPARE(w->LstBoxSelFiles->ListCount(), 1);
        QCOMPARE(w->BoxTon->Text(), QString("1.0"));
        QCOMPARE(w->BoxDC->Text(), QString("50"));
        QCOMPARE(VB::Val(w->BoxPwrCycPeriod->Text()), 2.0);
        TypeInto(w->BoxPower, "20", w->txtBoxGrHeader);
        TypeInto(w->BoxTref, "25", w->txtBoxGrHeader);
        Click(w->SonicClickCalculateBtn);
        QVERIFY2(w->LabelErrMsg->text().isEmpty(), qPrintable(w->LabelErrMsg->text()));
        const Sim::ThermalNetwork net = Truth::DeviceOn(road.Truth(), 1).Network();
        const double tolerance = 0.05 * 20.0 * Truth::TotalRth(road.Truth(), 1);
        const double tjMax = 25.0 + 20.0 * PeakRise(net, 2.0, 0.5), tjMin = 25.0 + 20.0 * TroughRise(net, 2.0, 0.5);
        const double shownMax = VB::Val(w->BoxTjMax->Text()), shownMin = VB::Val(w->BoxTjMin->Text());
        QVERIFY2(std::fabs(shownMax - tjMax) <= tolerance && std::fabs(shownMin - tjMin) <= tolerance,
                 qPrintable(QString("%1 to %2 degC, true %3 to %4").arg(w->BoxTjMin->Text(), w->BoxTjMax->Text()).arg(tjMin).arg(tjMax)));
        QCOMPARE(VB::Val(w->BoxDeltaTj->Text()), shownMax - shownMin);
        QVERIFY2(shownMax - shownMin > 2.0 * tolerance, qPrintable(w->BoxDeltaTj->Text()));

        TypeInto(w->txtBoxGrHeader, "DEVA at 20 W", w->BoxPower);
        Click(w->SonicClickGraphBtn);
        frmAuxGraphT* g = &frmAuxGraphT::Instance();
        QVERIFY2(WaitActive(g), qPrintable(w->LabelErrMsg->text() + " " + Situation()));
        QCOMPARE(g->GraphType(), 52);
        // The curve (beside the two level lines): one cycle from its start,
        // then the next cycle again up to the end of the time axis.
        QList<QPointF> pts;
        for (int s = 0; s < SeriesOf(g->TChart1()).size(); ++s)
            if (PointsOf(g->TChart1(), s).size() > pts.size()) pts = PointsOf(g->TChart1(), s);
        QVERIFY2(pts.size() >= 20, qPrintable(QString::number(pts.size())));
        double lo = 1e9, hi = -1e9, cycleEnd = 0.0;
        QMap<double, double> cycle;
        for (const QPointF& p : pts) {
            if (p.x() > 2.0 + 1e-6) continue;
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
            cycleEnd = std::max(cycleEnd, p.x());
            cycle[std::round(p.x() * 1e4) / 1e4] = p.y();
        }
        QVERIFY2(std::fabs(hi - shownMax) <= 1.0 && std::fabs(lo - shownMin) <= 1.0,
                 qPrintable(QString("drawn %1 to %2 degC").arg(lo).arg(hi)));
        QVERIFY2(pts.first().x() <= 0.05 && cycleEnd >= 1.95, qPrintable(QString("a cycle drawn from %1 to %2 s").arg(pts.first().x()).arg(cycleEnd)));
        for (const QPointF& p : pts) {
            if (p.x() <= 2.0 + 1e-6) continue;
            const auto at = cycle.constFind(std::round((p.x() - 2.0) * 1e4) / 1e4);
            QVERIFY2(at != cycle.constEnd() && std::fabs(at.value() - p.y()) <= 1e-3,
                     qPrintable(QString("%1 s: %2 degC is not the cycle's").arg(p.x()).arg(p.y())));
        }
        Click(g->findChild<SonicClickButton*>("SonicClickBackArrowBtn"));
        QVERIFY2(WaitActive(w), qPrintable(Situation()));
        QCOMPARE(w->BoxTjMax->Text(), QString::number(int(shownMax)));
    }

    // The safe operating area of a transistor whose impedances the operator
    // reads off a characterization's heating curve at four pulse durations
    // and at its end (DC): every power limit the plot draws between the
    // current and the voltage limit is the device's (the impedance it
    // implies within 5 % of the device's total of its true impedance).
    void safeOperatingAreaFromACharacterizationsCurve() {
        if (!road.Begin(kTwoDevices)) return;
        Characterize(road, {"DEVA", 1, "4"}, false);
        if (QTest::currentTestFailed()) return;
        const QList<QPointF> curve = PointsOf(HcGraph()->TChart1(1), 0);
        QVERIFY2(curve.size() > 20, qPrintable(QString::number(curve.size())));
        const double durationsMs[] = {10, 30, 100, 1000};
        QStringList read;
        for (double ms : durationsMs) {
            const double z = ReadOff(curve, ms / 1000.0);
            QVERIFY2(std::isfinite(z), qPrintable(QString("the curve does not reach %1 ms").arg(ms)));
            read << QString::number(z, 'f', 4);
        }
        const double dc = curve.back().y();
        HomeFromGraphs();
        if (QTest::currentTestFailed()) return;

        frmAuxSOAplot* p = &frmAuxSOAplot::Instance();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickPlotAnalysis(0); }, p);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());
        const char* limits[] = {"150", "25", "100", "50", "0.05"};
        for (int i = 1; i <= 5; ++i) TypeInto(p->txtBoxSOA_Parm(i), limits[i - 1], p->txtBoxGrHeader);
        TypeInto(p->txtBoxSOA_R(0), QString::number(dc, 'f', 4), p->txtBoxGrHeader);
        for (int i = 0; i < 4; ++i) {
            TypeInto(p->txtBoxSOA_T(i + 1), QString::number(durationsMs[i]), p->txtBoxGrHeader);
            TypeInto(p->txtBoxSOA_R(i + 1), read[i], p->txtBoxGrHeader);
        }
        TypeInto(p->txtBoxGrHeader, "DEVA", p->txtBoxSOA_Parm(1));
        Click(p->SonicClickGraphBtn);
        frmAuxGraphT* g = &frmAuxGraphT::Instance();
        QVERIFY2(WaitActive(g), qPrintable(p->LabelErrMsg->text() + " " + Situation()));
        QCOMPARE(g->GraphType(), 47);
        // One outline per impedance, shortest pulse first: from the current
        // limit (or the on-resistance line) along its power line to the
        // voltage limit; the power each line holds implies its impedance
        // at (150 - 25) degC.
        const double total = Truth::TotalRth(road.Truth(), 1);
        QList<double> truths;
        for (double ms : durationsMs) truths << Truth::StepResponse(road.Truth(), 1, ms / 1000.0);
        truths << total;
        const QJsonArray series = SeriesOf(g->TChart1());
        QCOMPARE(int(series.size()), int(truths.size()));
        for (int s = 0; s < series.size(); ++s) {
            const QList<QPointF> pts = PointsOf(g->TChart1(), s);
            double atVmax = 0.0;
            for (const QPointF& pt : pts)
                if (pt.x() == 100.0) atVmax = std::max(atVmax, pt.y());
            const double watts = 100.0 * atVmax;
            bool corner = false;
            for (const QPointF& pt : pts) corner = corner || (pt.x() < 100.0 && std::fabs(pt.x() * pt.y() - watts) <= 1e-3 * watts);
            QVERIFY2(watts > 0.0 && corner, qPrintable(QString("outline %1 holds no power line").arg(s)));
            const double z = 125.0 / watts;
            QVERIFY2(std::fabs(z - truths[s]) <= 0.05 * total,
                     qPrintable(QString("outline %1: %2 W, %3 K/W; true %4 K/W").arg(s).arg(watts).arg(z).arg(truths[s])));
        }
    }

    // Power derating curves of a device whose junction-to-sink resistance
    // a resistance run measured: each curve runs from the power the run's
    // resistance allows at 30 degC down to none at its Tj max.
    void powerDeratingOfAResistanceRunsDevice() {
        if (!road.Begin(kResistIni)) return;
        RunListOfPowers(road, "RoadDerate", {"5"});
        if (QTest::currentTestFailed()) return;
        Click(RtRun()->Banner.SonicClickHomeBtn);
        QVERIFY2(WaitActive(modPageStack::MainPage()), qPrintable(Situation()));
        const EquilFile file = ReadEquilFile(FindFile(road.Data(), "RoadDerate_Eqx.txt"));
        QVERIFY2(file.tests.size() == 1 && file.delayUs >= 0, qPrintable(file.text));
        const double read = Truth::SteadyReadRth(road.Truth(), 1, file.tests[0].watts, ReadAt(file.delayUs));
        QVERIFY2(std::fabs(file.tests[0].rth - read) <= 0.005 * read, qPrintable(file.text));

        frmAuxPowerDerating* p = &frmAuxPowerDerating::Instance();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickPlotAnalysis(1); }, p);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());
        Tick(p->optGrType(1));
        TypeInto(p->txtBoxThermResistance, QString::number(file.tests[0].rth, 'f', 3), p->txtBoxGrHeader);
        const double tjMax[] = {150, 125};
        for (int r = 0; r < 2; ++r) {
            TypeCell(p->SSDBGrid1, r, 2, QString::number(tjMax[r]));
            QCOMPARE(p->SSDBGrid1->CellText(r, 2), QString::number(tjMax[r]));
            TickCell(p->SSDBGrid1, r, 1);
            QCOMPARE(p->SSDBGrid1->CellText(r, 1), QString("-1"));
        }
        QVERIFY(p->SonicClickGraphBtn->isEnabled());
        Click(p->SonicClickGraphBtn);
        frmAuxGraphT* g = &frmAuxGraphT::Instance();
        QVERIFY2(WaitActive(g), qPrintable(Situation()));
        QCOMPARE(g->GraphType(), 18);
        QList<QList<QPointF>> curves;
        for (int s = 0; s < SeriesOf(g->TChart1()).size(); ++s)
            if (PointsOf(g->TChart1(), s).size() == 2) curves << PointsOf(g->TChart1(), s);
        QCOMPARE(int(curves.size()), 2);
        for (int i = 0; i < 2; ++i) {
            const QPointF hot = curves[i][0], off = curves[i][1];
            const double watts = (tjMax[i] - 30.0) / read;
            QVERIFY2(hot.x() == 30.0 && std::fabs(hot.y() - watts) <= 0.01 * watts && off.x() == tjMax[i] && off.y() == 0.0,
                     qPrintable(QString("curve %1: (%2, %3) to (%4, %5); true %6 W").arg(i).arg(hot.x()).arg(hot.y()).arg(off.x()).arg(off.y()).arg(watts)));
        }
    }

    // Three heat sources on one sink, each joined to the sink and to the
    // others by a thermal resistance: the superposition matrix (the rise
    // of each per watt into each, the inverse of the network's conductance
    // matrix) typed cell by cell into the grid gives back every resistance
    // of the network (within 0.1 %).
    void resistanceNetworkOfThreeSources() {
        if (!road.Begin(QByteArray())) return;
        const double toSink[3] = {2.0, 3.0, 4.0};
        const double between[3][3] = {{0, 5.0, 8.0}, {5.0, 0, 6.0}, {8.0, 6.0, 0}};
        // The conductance matrix and its inverse (by cofactors).
        double g[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) g[i][j] = i == j ? 1.0 / toSink[i] : -1.0 / between[i][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (j != i) g[i][i] += 1.0 / between[i][j];
        const auto m = [&g](int r, int c) { return g[r % 3][c % 3]; };
        double sup[3][3];
        const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                           g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                sup[j][i] = (m(i + 1, j + 1) * m(i + 2, j + 2) - m(i + 1, j + 2) * m(i + 2, j + 1)) / det;

        frmAuxResistanceNetworkComputing* p = &frmAuxResistanceNetworkComputing::Instance();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickPlotAnalysis(4); }, p);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(p->txtBoxDimMatrix->Text(), QString("2"));
        StepTo(p->updwnDimMatrix, 3);
        QCOMPARE(p->Dim(), 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                TypeCell(p->gridMatrix(0), r, c + 1, QString::number(sup[r][c], 'f', 6));
                QCOMPARE(p->gridMatrix(0)->CellText(r, c + 1), QString::number(sup[r][c], 'f', 6));
            }
        Click(p->SonicClickCalculateBtn);
        QVERIFY2(StatusOf(p).isEmpty(), qPrintable(StatusOf(p)));
        QVERIFY(p->gridMatrix(1)->isVisible());
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const double truth = r == c ? toSink[r] : between[r][c];
                const QString shown = p->gridMatrix(1)->CellText(r, c + 1);
                QVERIFY2(std::fabs(VB::Val(shown) - truth) <= 1e-3 * truth,
                         qPrintable(QString("row %1, column %2: %3, true %4").arg(r + 1).arg(c + 1).arg(shown).arg(truth)));
            }
    }

    // A GaN transistor's test planned on the Rjc the JEDEC page found of
    // the device: on the liquid fixture (0.8 K/W to the coolant) the
    // largest heating power is the one that brings the junction to 5 degC
    // below its limit through the device's true Rjc (within 5 %), and the
    // sense current's own heating is its I^2 Rds-on share of that power.
    void ganTestPlannedOnAMeasuredRjc() {
        DetermineRjc();
        if (QTest::currentTestFailed()) return;
        const QString measured = AnalysisPage::Instance<frmAuxRjcJEDEC>().TextJEDECRjc->Text();
        Click(AnalysisPage::Instance<frmAuxRjcJEDEC>().SonicClickHomeBtn);
        QVERIFY2(WaitActive(modPageStack::MainPage()), qPrintable(Situation()));
        frmAuxGanWiz* p = &frmAuxGanWiz::Instance();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickTransAnalysis(7); }, p);
        if (QTest::currentTestFailed()) return;
        QVERIFY(p->OptFixType(0)->Value());
        QVERIFY(p->rtfBoxInfo->TextRTF().contains("GaN MOSFET Test Wizard"));
        const QString boxes[8] = {"", "150", "0.05", "100", "30", measured, "25", "1"};
        for (int i = 1; i <= 7; ++i) TypeInto(p->DevParams(i), boxes[i], p->DevParams(i % 7 + 1));
        Click(p->SonicClickCalcBtn);
        QVERIFY2(!Prompts().contains("Input data is out of range"), qPrintable(Situation()));
        const double watts = (150.0 - 5.0 - 25.0) / (0.8 + TrueRjc());
        const double shown = VB::Val(p->OutputEst(2)->Text());
        QVERIFY2(std::fabs(shown - watts) <= 0.05 * watts, qPrintable(QString("%1 W, true %2 W").arg(p->OutputEst(2)->Text()).arg(watts)));
        const double share = 1.0 * 1.0 * 0.05 / watts * 100.0;
        QVERIFY2(std::fabs(VB::Val(p->OutputEst(3)->Text()) - share) <= 0.05 + 0.05 * share,
                 qPrintable(QString("%1 %, true %2 %").arg(p->OutputEst(3)->Text()).arg(share)));
        QVERIFY2(VB::Val(p->OutputEst(1)->Text()) > 0.0, qPrintable(p->OutputEst(1)->Text()));
    }

    // Two devices calibrated in the bath, then their result files from the
    // analysis menu's viewer: the newest listed first, its text shown, and
    // the graph of the other drawing its points on its device's line.
    void junctionCalibrationsViewedAndGraphed() {
        if (!road.Begin(kBathIni)) return;
        CalibrateInTheBath({{1, "RoadDevA"}, {3, "RoadDevB"}});
        if (QTest::currentTestFailed()) return;
        Click(JcRun()->SonicClickHomeBtn);
        QVERIFY2(WaitActive(modPageStack::MainPage()), qPrintable(Situation()));
        frmAuxViewGraphJcnCalib* v = &frmAuxViewGraphJcnCalib::Instance();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickPlotAnalysis(2); }, v);
        if (QTest::currentTestFailed()) return;
        QVERIFY(v->optSetupFList(1)->Value());
        ComboBox* recent = v->ComboSetupFName(1);
        QStringList listed;
        for (int i = 0; i < recent->count(); ++i) listed << recent->itemText(i);
        QVERIFY2(listed.contains("RoadDevA") && listed.contains("RoadDevB") && listed.size() == 2, qPrintable(listed.join(",")));
        Choose(recent, "RoadDevB");
        const QString file = QString::fromLatin1(ReadAll(road.Data() + "Calib/RoadDevB_Cal.txt"));
        QVERIFY2(!file.isEmpty() && v->rtfBoxInfo->Text().simplified() == file.simplified(), qPrintable(v->rtfBoxInfo->Text().left(300)));
        Click(v->SonicClickGraphBtn);
        QVERIFY2(WaitActive(JcGraph()), qPrintable(Situation()));
        const int drawn = CheckCalibrationGraph(road, 3);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(drawn >= 10, qPrintable(QString::number(drawn)));
    }

    // A resistance run of two powers from a condition list, then its
    // equilibrium file on the comparison page: the equilibrium row of each
    // test on plot 1 against power, a legend typed; the graph's points are the powers and the
    // resistances the run's read finds of the device.
    void resistanceRunComparedAgainstPower() {
        if (!road.Begin(kResistIni)) return;
        RunListOfPowers(road, "RoadCmp", {"2.5", "5"});
        if (QTest::currentTestFailed()) return;
        Click(RtRun()->Banner.SonicClickHomeBtn);
        QVERIFY2(WaitActive(modPageStack::MainPage()), qPrintable(Situation()));
        frmAuxResistanceComparison* p = &frmAuxResistanceComparison::Instance();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickPlotAnalysis(3); }, p);
        if (QTest::currentTestFailed()) return;
        // The only folder and its only file are loaded at once.
        QVERIFY2(Spin([p] { return !p->Loading() && p->gridData->Rows() > 0; }, 20000), qPrintable(StatusOf(p)));
        QCOMPARE(p->cbDataFolder->Text(), QString("RoadCmp"));
        QCOMPARE(p->cbDataFNames->Text(), QString("RoadCmp_Eqx.txt"));
        // The equilibrium row of each test goes to plot 1.
        int picked = 0;
        for (const auto& r : p->DataRecords()) {
            QCOMPARE(p->gridData->CellText(r.Line - 1, 0), QString("None"));
            if (!p->gridData->CellText(r.Line - 1, 1).contains("<EQ")) continue;
            ChooseInCell(p->gridData, r.Line - 1, 0, "1");
            QCOMPARE(p->gridData->CellText(r.Line - 1, 0), QString("1"));
            ++picked;
        }
        QCOMPARE(picked, 2);
        Tick(p->optGrType(1));
        QCOMPARE(p->ChkUseDefaults->Value(), vbUnchecked);
        auto legends = std::make_shared<bool>(false);
        WhenShown("frmAuxResistanceComparisonLegends", [legends](Form* f) {
            auto* d = static_cast<frmAuxResistanceComparisonLegends*>(f);
            QCOMPARE(d->LblLegendPlot(0)->text(), QString("Plot 1"));
            TypeInto(d->TxtGraphLegend(0), "diode on its sink", d->TxtGraphLegend(1));
            Click(d->SonicClickOKBtn);
            *legends = true;
        });
        Click(p->SonicClickGraphBtn);
        QVERIFY2(WaitActive(Tiles()), qPrintable(Situation()));
        QVERIFY(*legends);
        QCOMPARE(Tiles()->GrType(), 20);
        const QJsonArray series = SeriesOf(ShownChart());
        QCOMPARE(int(series.size()), 1);
        QCOMPARE(series[0].toObject()["title"].toString(), QString("diode on its sink"));
        const EquilFile file = ReadEquilFile(FindFile(road.Data(), "RoadCmp_Eqx.txt"));
        QVERIFY(file.delayUs >= 0);
        const QList<QPointF> pts = PointsOf(ShownChart(), 0);
        QCOMPARE(int(pts.size()), 2);
        const double powers[] = {2.5, 5.0};
        for (int i = 0; i < 2; ++i) {
            const double read = Truth::SteadyReadRth(road.Truth(), 1, pts[i].x(), ReadAt(file.delayUs));
            QVERIFY2(std::fabs(pts[i].x() - powers[i]) <= 0.02 * powers[i] && std::fabs(pts[i].y() - read) <= 0.005 * read,
                     qPrintable(QString("point %1: %2 W, %3 K/W; read %4").arg(i).arg(pts[i].x()).arg(pts[i].y()).arg(read)));
        }
    }

    // Tr and Tt logged for 20 s into a file on the logging page, the file
    // then reviewed on Start and graphed: every reading in the file, on the
    // page and on the graph is what the inputs show of the sink and the
    // thermocouples' places (within 0.1 degC).
    void thermocouplesLoggedReviewedAndGraphed() {
        if (!road.Begin(kThermocouples)) return;
        frmAuxThermocoupleLogging* p = &frmAuxThermocoupleLogging::Instance();
        OpenTool([](frmAuxAnalysisMenu* m) { return m->SonicClickThermocoupleLogging; }, p);
        if (QTest::currentTestFailed()) return;
        const Sim::Settings& s = road.Truth();
        const double tr = s.errors.tr.Apply(s.sinkTemp + s.trDelta), tt = s.errors.tt.Apply(s.sinkTemp + s.ttDelta);
        // The live readings: Tr ticked as the first that reads, Ts greyed.
        QVERIFY2(Spin([p] { return !p->lblDataTempFld(2)->text().isEmpty() && !p->chkBoxTc(1)->isEnabled(); }, 20000),
                 qPrintable(p->lblDataTempFld(0)->text()));
        QCOMPARE(p->chkBoxTc(0)->Value(), vbChecked);
        QVERIFY2(std::fabs(VB::Val(p->lblDataTempFld(0)->text()) - tr) <= 0.1, qPrintable(p->lblDataTempFld(0)->text()));
        QVERIFY2(std::fabs(VB::Val(p->lblDataTempFld(2)->text()) - tt) <= 0.1, qPrintable(p->lblDataTempFld(2)->text()));
        Tick(p->chkBoxTc(2));
        Tick(p->optDataOutput(1));
        QCOMPARE(p->ComboDataFileName->Text(), QString("TrTt_TcLog.txt"));
        TypeInto(p->TextDataFileComment, "sink and case", p->txtBoxGrHeader);
        // The duration with its arrows: 100 s down to 20 s.
        StepTo(p->UpDownMaxHeatDuration, 20);
        QCOMPARE(p->TextMaxHeatDuration->Text(), QString("20"));
        Click(p->SonicClickStartBtn);
        QVERIFY2(Spin([p] { return !p->IsRunning() && StatusOf(p).contains("completed"); }, 30000), qPrintable(StatusOf(p)));
        QCOMPARE(StatusOf(p), QString("Thermocouple logging completed successfully."));

        // The file: its header, then a point a second, each reading at the
        // truth, Ts not logged.
        const QString path = road.Data() + "TCLogging/TrTt_TcLog.txt";
        const QStringList lines = QString::fromLatin1(ReadAll(path)).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 16, qPrintable(lines.join("|")));
        QCOMPARE(lines[0].trimmed(), QString("sink and case"));
        QCOMPARE(lines[1].trimmed(), QString("Max Duration: 20"));
        int points = 0;
        double lastTime = -1.0;
        for (const QString& line : lines.mid(6)) {
            const QStringList w = line.simplified().split(' ');
            QVERIFY2(w.size() == 5 && w[3] == "-", qPrintable(line));
            QVERIFY2(VB::Val(w[1]) > lastTime, qPrintable(line));
            lastTime = VB::Val(w[1]);
            QVERIFY2(std::fabs(VB::Val(w[2]) - tr) <= 0.1 && std::fabs(VB::Val(w[4]) - tt) <= 0.1, qPrintable(line));
            ++points;
        }
        QVERIFY2(points >= 10 && lastTime <= 20.5, qPrintable(QString("%1 points to %2 s").arg(points).arg(lastTime)));

        // Start again: the file exists; Review, preselected, reads it back.
        auto reviewed = std::make_shared<bool>(false);
        WhenShown("frmAuxTcLogDataExists", [reviewed](Form* f) {
            auto* d = static_cast<frmAuxTcLogDataExists*>(f);
            QVERIFY(d->OptionTestFile(0)->Value());
            Click(d->SonicClickContinueBtn);
            *reviewed = true;
        });
        Click(p->SonicClickStartBtn);
        QVERIFY2(Spin([reviewed, p] { return *reviewed && !p->IsRunning(); }, 10000), qPrintable(Situation()));
        QCOMPARE(int(p->TcData(1).size()), points);
        QVERIFY(p->SonicClickGraphBtn->isEnabled());
        Click(p->SonicClickGraphBtn);
        frmAuxGraphT* g = &frmAuxGraphT::Instance();
        QVERIFY2(WaitActive(g), qPrintable(Situation()));
        QCOMPARE(g->GraphType(), 23);
        const QJsonArray series = SeriesOf(g->TChart1());
        QCOMPARE(int(series.size()), 2);
        const double truth[] = {tr, tt};
        for (int i = 0; i < 2; ++i) {
            const QList<QPointF> pts = PointsOf(g->TChart1(), i);
            QCOMPARE(int(pts.size()), points);
            for (const QPointF& pt : pts)
                QVERIFY2(std::fabs(pt.y() - truth[i]) <= 0.1, qPrintable(QString("curve %1 at %2: %3 degC").arg(i).arg(pt.x()).arg(pt.y())));
        }
    }
};

KESTREL_QTEST_REGISTER(AnalysisRoads);
#include "test_AnalysisRoads.moc"
