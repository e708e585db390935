// A heating characterization as the operator runs it from the main page: a
// new setup typed on the set-up page (its name, the device type, the
// channel's line as the device's calibration sheet gives it, the active
// channel and the power), the recalibration against the thermocouple the
// page offers, the run to its end, Graphs, and the enlarged structure
// function saved with every graph of the save dialog. The heating and
// analysis roads start here.
#pragma once

#include "RoadSupport.h"

#include "ui/forms/OptionButton.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/SaveOptionsParts.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/heating/frmJunctionCalibGraphT.h"
#include "ui/pages/heating/frmJunctionCalibRun.h"
#include "ui/pages/heating/frmJunctionCalibSetup.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <qcustomplot.h>

namespace RoadSupport {

inline frmHeatingCharTestSetup* HcSetup() { return &frmHeatingCharTestSetup::Instance(); }
inline frmHeatingCharTestRecal* HcRecal() { return &frmHeatingCharTestRecal::Instance(); }
inline frmHeatingCharTestRun* HcRun() { return &frmHeatingCharTestRun::Instance(); }
inline frmHeatingCharTestGraphT* HcGraph() { return &frmHeatingCharTestGraphT::Instance(); }

inline QJsonArray SeriesOf(ChartControl* c) { return c->ToJson(true)["series"].toArray(); }
// The points of a chart's series as (x, y).
inline QList<QPointF> PointsOf(ChartControl* c, int series) {
    QList<QPointF> out;
    const QJsonArray s = SeriesOf(c);
    if (series >= s.size()) return out;
    for (const auto& p : s[series].toObject()["points"].toArray()) out << QPointF(p.toArray()[0].toDouble(), p.toArray()[1].toDouble());
    return out;
}

// The measurement delay a heating data file's header gives (µs; -1 when
// none).
inline double HeatingDelayUs(const QString& path) {
    static const QRegularExpression line(QStringLiteral("\r\nMeasurement Delay \\.+ (\\d+(?:\\.\\d*)?) "));
    const auto m = line.match(QString::fromLatin1(ReadAll(path)));
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

struct Characterization {
    QString name;        // setup and data set
    int channel = 1;
    QString watts = QStringLiteral("4");
};

// From the main page to the analysis graphs of a finished characterization;
// with `save` the enlarged structure function's Save writes every graph of
// the dialog (pictures as JPEG). Ends on the graph page.
inline void Characterize(const Road& road, const Characterization& c, bool save) {
    Click(modPageStack::MainPage()->findChild<SonicClickButton*>(QStringLiteral("SonicClickHeatingCharacterizationBtn")));
    QVERIFY2(WaitActive(HcSetup()), qPrintable(Situation()));
    frmHeatingCharTestSetup* s = HcSetup();
    TypeInto(s->SetupBox(), c.name, s->SetupFileComment);
    TypeInto(s->SetupFileComment, QStringLiteral("device on channel %1").arg(c.channel), s->txtBoxSlope);
    Choose(s->ComboDevType, QStringLiteral("Diode"));
    // The channel's line in the channel boxes, then the active channel.
    StepTo(s->UpDownChanSel, c.channel);
    QCOMPARE(s->TextChanSel->Text(), QString::number(c.channel));
    const Truth::JunctionLine line = Truth::ChannelLine(road.Truth(), c.channel, road.Truth().senseAmps1);
    TypeInto(s->txtBoxSlope, QString::number(line.k, 'f', 1), s->txtBoxOffset);
    TypeInto(s->txtBoxOffset, QString::number(line.b, 'f', 1), s->SetupFileComment);
    Choose(s->ComboActiveChSel, QString::number(c.channel));
    TypeInto(s->txtBoxHtgPower, c.watts, s->SetupFileComment);
    QCOMPARE(s->DataBox()->Text(), c.name);
    Click(s->SonicClickContinueBtn);
    frmHeatingCharTestRecal* r = HcRecal();
    QVERIFY2(WaitActive(r), qPrintable(s->ContinueStop() + " " + Situation()));
    QVERIFY2(Spin([r] { return r->LabelTcTempFld->isEnabled(); }, 10000), qPrintable(r->LabelError->text()));
    Click(r->SonicClickRecalBtn);
    QVERIFY2(r->SonicClickBeginTestBtn->isEnabled(), qPrintable(r->LabelError->text()));
    Click(r->SonicClickBeginTestBtn);
    QVERIFY2(WaitActive(HcRun()), qPrintable(r->LabelError->text() + " " + Situation()));
    QVERIFY2(Spin([] { return !HcRun()->IsRunning() && HcRun()->EventLog().contains(QStringLiteral("TestDataNowSaved")); },
                  30000),
             qPrintable(HcRun()->EventLog().join(",") + " | " + HcRun()->LabelMsg->text() + " | " + Situation()));
    Click(HcRun()->SonicClickGraphsBtn);
    frmHeatingCharTestGraphT* g = HcGraph();
    QVERIFY2(WaitActive(g), qPrintable(HcRun()->LabelMsg->text() + " " + Situation()));
    QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeAnalysis));
    if (!save) return;
    DoubleClickChart(g->TChart1(2));
    QVERIFY(g->FullMode());
    auto answered = std::make_shared<bool>(false);
    WhenShown(QStringLiteral("frmSystemSaveOptions"), [answered](Form* f) {
        auto* d = static_cast<frmSystemSaveOptions*>(f);
        for (int i = 0; i < frmSystemSaveOptions::kBoxes; ++i)
            if (d->chkBoxGrType(i)->Value() != vbChecked) Tick(d->chkBoxGrType(i));
        Tick(d->Parts().optImgType[1]);
        Click(d->Parts().OK);
        *answered = true;
    });
    Click(g->SonicClickGraphCmdBtn(4));
    QVERIFY2(Spin([answered] { return *answered; }, 10000), qPrintable(Situation()));
    QVERIFY2(g->FailedFiles().isEmpty(), qPrintable(g->FailedFiles().join(" ")));
}

// The heating pages gone, as at the program's end: the next road's program
// makes them anew (the roads of one test program share its process).
inline void DropHeatingPages() {
    if (frmHeatingCharTestGraphT::Exists()) delete HcGraph();
    if (frmHeatingCharTestRun::Exists()) delete HcRun();
    if (frmHeatingCharTestRecal::Exists()) delete HcRecal();
    if (frmHeatingCharTestSetup::Exists()) delete HcSetup();
}

// From the graph page back to its run page and Home to the main page.
inline void HomeFromGraphs() {
    Click(HcGraph()->SonicClickBackArrowBtn);
    QVERIFY2(WaitActive(HcRun()), qPrintable(Situation()));
    Click(HcRun()->Banner.SonicClickHomeBtn);
    QVERIFY2(WaitActive(modPageStack::MainPage()), qPrintable(Situation()));
}

// Two devices in an oil bath that relay driver 1 heats, in a lab at 20 degC
// with the bath at 25 degC when it starts, as the calibration tests have it.
// (The calibration's last point is at 25 degC: a bath cooling towards a room
// at 25 degC would reach it only on its asymptote, the engine asking the page
// all that while.)
inline const QByteArray kBathIni =
    "[Bath]\r\nHeatRate=20\r\nLossTime=1500\r\nStartTemp=25\r\nRoomTemp=20\r\n"
    "[Channel1]\r\nKFactor=-500\r\nVj25=0.65\r\nBathLag=5\r\n"
    "[Channel3]\r\nKFactor=-430\r\nVj25=0.61\r\nBathLag=5\r\n";

inline frmJunctionCalibSetup* JcSetup() { return &frmJunctionCalibSetup::Instance(); }
inline frmJunctionCalibRun* JcRun() { return &frmJunctionCalibRun::Instance(); }
inline frmJunctionCalibGraphT* JcGraph() { return &frmJunctionCalibGraphT::Instance(); }

struct BathDevice {
    int ch;
    QString name;   // its result file's name
};

// From the main page: the devices ticked and named on the set-up page, the
// bath calibration begun (its message answered) and run to its end. Ends on
// the run page.
inline void CalibrateInTheBath(const QList<BathDevice>& devices) {
    Click(modPageStack::MainPage()->findChild<SonicClickButton*>(QStringLiteral("SonicClickJunctionCalibrationBtn")));
    QVERIFY2(WaitActive(JcSetup()), qPrintable(Situation()));
    frmJunctionCalibSetup* s = JcSetup();
    // The live monitor shows the devices.
    for (const BathDevice& d : devices)
        QVERIFY2(Spin([s, d] { return VB::Val(s->LabelChVoltage(d.ch - 1)->text()) > 0.3; }, 20000),
                 qPrintable(s->LabelChVoltage(d.ch - 1)->text()));
    for (const BathDevice& d : devices) {
        Tick(s->CheckSenseChannel(d.ch - 1));
        TypeInto(s->txtBoxChSetup(d.ch - 1), d.name, s->txtBoxChSetup(7));
    }
    Tick(s->CalibType(0));
    auto bath = std::make_shared<bool>(false);
    WhenShown(QStringLiteral("frmJunctionCalibBathMsg"), [bath](Form* f) {
        Click(f->findChild<SonicClickButton*>(QStringLiteral("SonicClickOKBtn")));
        *bath = true;
    });
    Click(s->SonicClickBeginCalibrationBtn);
    QVERIFY2(Spin([] { return JcRun()->isVisible() && !JcRun()->LabelCalibProgress->text().isEmpty(); }, 15000),
             qPrintable(Situation()));
    QVERIFY(*bath);
    QVERIFY2(Spin([] { return !JcRun()->IsRunning(); }, 30000), qPrintable(JcRun()->LabelCalibProgress->text()));
    QCOMPARE(JcRun()->LabelCalibProgress->text(), QStringLiteral("Calibration completed."));
}

// The points a junction calibration graph draws of a channel's device, each
// on the line its input shows of the device (within 1 degC); the number
// checked.
inline int CheckCalibrationGraph(const Road& road, int ch) {
    const Truth::JunctionLine truth = Truth::CalibratedLine(road.Truth(), ch, road.Truth().senseAmps1);
    int drawn = 0;
    for (const auto& series : SeriesOf(JcGraph()->TChart1))
        if (series.toObject()[QStringLiteral("title")].toString() == QStringLiteral("Ch%1").arg(ch))
            for (const auto& p : series.toObject()[QStringLiteral("points")].toArray()) {
                const double vj = p.toArray()[0].toDouble(), tj = p.toArray()[1].toDouble();
                if (std::fabs(tj - (truth.k * vj + truth.b)) > 1.0) {
                    QTest::qFail(qPrintable(QStringLiteral("Ch%1: %2 V, %3 degC; true %4 degC").arg(ch).arg(vj).arg(tj).arg(truth.k * vj + truth.b)),
                                 __FILE__, __LINE__);
                    return -1;
                }
                ++drawn;
            }
    return drawn;
}

}  // namespace RoadSupport
