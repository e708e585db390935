// The surge road of a new operator through the pages alone, from the main
// page on a fresh data root: power pulse tests of the surge setup, what the
// surge set-up tells the operator while they have stored no parameters, then
// a surge batch to its end, with the simulator as shipped and with an NPN
// transistor.
#include "PulseRoad.h"
#include "QtTestRunner.h"

#include "ui/pages/pulse/frmSurgeBatchTestRun.h"
#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"

#include <cmath>

using namespace RoadSupport;

class PulseRoads : public QObject {
    Q_OBJECT
    Road road;

private slots:
    void cleanup() { road.TearDown(); }

    // A surge batch on a fresh bench, its device on the analyzer's
    // external supply as shipped and as an NPN transistor.
    void surgeBatchAfterPulseTestsFromAFreshBench_data() {
        QTest::addColumn<QByteArray>("simulatorIni");
        QTest::newRow("simulator as shipped") << QByteArray();
        QTest::newRow("NPN transistor") << QByteArray("[Channel1]\r\nDevType=3\r\n");
    }
    void surgeBatchAfterPulseTestsFromAFreshBench() {
        QFETCH(QByteArray, simulatorIni);
        road.SetUp(simulatorIni);
        if (QTest::currentTestFailed()) return;
        const Sim::Settings& truth = road.Truth();
        const Truth::JunctionLine line = Truth::ChannelLine(truth, 1, truth.senseAmps1);
        road.Start();
        if (QTest::currentTestFailed()) return;

        // The surge set-up as a new operator fills it in: Continue is held
        // back, no pulse test has stored pulse parameters yet.
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickSurgeTestBtn"));
        frmSurgeBatchTestSetup* ss = &frmSurgeBatchTestSetup::Instance();
        QVERIFY2(WaitActive(ss), qPrintable(Situation()));
        TypeInto(ss->SetupBox(), "SG1", ss->SetupFileComment);
        ChooseAt(ss->ComboDevType, truth.channel[1].devType);
        StepTo(ss->UpDownSPDuration, 20);
        TypeInto(ss->MaskEdBoxSPMagnitude, "1.5", ss->SetupFileComment);
        StepTo(ss->UpDownSurgeRepeats, 5);
        TypeInto(ss->MaskEdBoxSurgeInterval, "1", ss->SetupFileComment);
        TypeInto(ss->MaskEdBoxSurgeCurrent, "0.5", ss->SetupFileComment);
        Click(ss->SonicClickContinueBtn);
        QVERIFY2(ss->LabelSetupMsg->text().startsWith("There is no existing pulse parameter data for this device.") &&
                     !ss->LabelSetupMsg->text().contains("stored none"),
                 qPrintable(ss->LabelSetupMsg->text()));
        QCOMPARE(Active(), static_cast<Form*>(ss));

        // Runs of the pulse pages at the surge current: while a run stored
        // nothing the surge set-up says why; a run of three tests stores
        // the parameters and Continue proceeds.
        struct PulseRunCase {
            int tests;
            const char* told;   // nullptr: stored
        };
        const PulseRunCase runs[] = {
            {1, "stored none: its pulses were the trial pulses that begin a run. Pulse parameters are stored by a good "
                "test that follows a good test on the same run page"},
            {2, "stored none: the test before it on its run page gave no good test pulse."},
            {3, nullptr},
        };
        frmPulseTestSetup* ps = &frmPulseTestSetup::Instance();
        for (const PulseRunCase& run : runs) {
            Click(ss->SonicClickPulseBtn);
            QVERIFY2(WaitActive(ps), qPrintable(Situation()));
            QCOMPARE(ps->SetupBox()->Text(), QString("SG1"));
            if (run.tests == 1) {
                ChooseAt(ps->ComboDevType, truth.channel[1].devType);
                TypeCalibration(*ps, ps->SetupFileComment, line);
                TypeInto(ps->MaskEdBoxPPDuration, "0.05", ps->SetupFileComment);
            }
            QStringList said;
            ROAD_STEP(PulseRun("1.5", run.tests, said));
            QVERIFY2(!said.join(' ').contains("Error"), qPrintable(said.join(" / ")));
            QCOMPARE(StoresAmps("SG1", "1.5"), !run.told);
            Click(ps->SonicClickSurgeBtn);
            QVERIFY2(WaitActive(ss), qPrintable(Situation()));
            QCOMPARE(ss->SetupBox()->Text(), QString("SG1"));
            QCOMPARE(ss->MaskEdBoxSPMagnitude->Text(), QString("1.5"));
            Click(ss->SonicClickContinueBtn);
            if (!run.told) break;
            const QString told = ss->LabelSetupMsg->text();
            QVERIFY2(told.contains("\r\nThe last power pulse test of this setup at 1.5 A " + QString(run.told)), qPrintable(told));
            QCOMPARE(Active(), static_cast<Form*>(ss));
        }

        // One part of five surges, each at the device's power at the surge
        // current.
        frmSurgeBatchTestRun* sr = &frmSurgeBatchTestRun::Instance();
        QVERIFY2(WaitActive(sr), qPrintable(Situation() + " " + ss->LabelSetupMsg->text()));
        QVERIFY(ss->LabelSetupMsg->text().isEmpty());
        Click(sr->SonicClickBeginTestBtn);
        QVERIFY2(Spin([sr] { return !sr->Running(); }, 30000), qPrintable(sr->LabelTestMsg->text()));
        const QString result = sr->LabelTestMsg->text();
        QVERIFY2(result.startsWith("Pulse Power:"), qPrintable(result));
        QCOMPARE(sr->MessageColour(), QColor(0, 0x80, 0));
        const QStringList powers = result.mid(QString("Pulse Power:").size()).simplified().split(' ');
        QCOMPARE(powers.size(), 5);
        const double watts = Truth::HeatingPower(truth, 1, 1.5, 25.0);
        for (const QString& p : powers)
            QVERIFY2(std::fabs(VB::Val(p) - watts) <= 0.02 * watts + 0.05, qPrintable(p + " W against " + QString::number(watts)));
        QCOMPARE(sr->PartsTested(), 1);
        QCOMPARE(sr->LabelNumPartsFld->text(), QString("1"));
        Click(sr->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }
};

KESTREL_QTEST_REGISTER(PulseRoads);
#include "test_PulseRoads.moc"
