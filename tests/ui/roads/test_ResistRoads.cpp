// The thermal resistance roads from the main page: a new setup typed on the
// set-up page, the conditions given on the matrix page or on the list page,
// the recalibration against a thermocouple, the run to its end and the
// equilibrium data file, whose thermal resistances are the simulated
// device's.
#include "ResistRoad.h"
#include "QtTestRunner.h"

#include "common/VBFormat.h"
#include "ui/forms/UpDown.h"

#include <cmath>

using namespace RoadSupport;

class ResistRoads : public QObject {
    Q_OBJECT
    Road road;

    // The equilibrium file of the run: one test per power, each at its
    // power, its thermal resistance within 2 % of the device's true total
    // (less what the read cannot follow of its die) and within 0.5 % of
    // what the system's junction read makes of the device's cooling (at the
    // run's measurement delay).
    void CheckDataFile(const QString& name, const QList<double>& powers) {
        const QString file = FindFile(road.Data(), name);
        QVERIFY2(!file.isEmpty(), qPrintable(FilesBelow(road.Data()).join(" ")));
        const EquilFile d = ReadEquilFile(file);
        QVERIFY2(d.tests.size() == powers.size() && d.delayUs >= 0, qPrintable(d.text));
        const double total = Truth::TotalRth(road.Truth(), 1);
        const Truth::Read read = ReadAt(d.delayUs);
        // The read follows the device but for its die's fastest part.
        const double missed = road.Truth().channel[1].die.r;
        for (int i = 0; i < powers.size(); ++i) {
            const EquilTest& t = d.tests[i];
            const double chain = Truth::SteadyReadRth(road.Truth(), 1, t.watts, read);
            const QString what = QString("test %1: %2 W, %3 K/W; true total %4, read %5\n").arg(i + 1).arg(t.watts).arg(t.rth)
                                     .arg(total).arg(chain) + d.text;
            QVERIFY2(std::fabs(t.watts - powers[i]) <= 0.02 * powers[i], qPrintable(what));
            QVERIFY2(std::fabs(t.rth - total) <= 0.02 * total + missed, qPrintable(what));
            QVERIFY2(std::fabs(t.rth - chain) <= 0.005 * chain, qPrintable(what));
        }
    }

private slots:
    void cleanup() { road.TearDown(); }

    void matrixOfTwoPowersRunsToItsDataFile() {
        if (!road.Begin(kResistIni)) return;
        NewSetup(road, "RoadMatrix");
        Click(RtSetup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(RtMatrix()), qPrintable(Situation()));
        frmResistTestCondMatrix* m = RtMatrix();
        Tick(m->CheckChannel(0));
        Tick(m->OptBtnHPControl(kPwrCtrlAutoWatt));
        TypeInto(m->txtBoxControl(0), "3", m->txtBoxControl(1));
        TypeInto(m->txtBoxControl(1), "6", m->txtBoxControl(2));
        Click(m->SonicClickContinueBtn);
        RecalibrateAndRun(2);
        CheckDataFile("RoadMatrix_Eqx.txt", {3.0, 6.0});
    }

    // From the matrix page's List button: two rows typed into the grid.
    void listOfTwoPowersRunsToItsDataFile() {
        if (!road.Begin(kResistIni)) return;
        RunListOfPowers(road, "RoadList", {"2.5", "5"});
        if (QTest::currentTestFailed()) return;
        CheckDataFile("RoadList_Eqx.txt", {2.5, 5.0});
    }
};

KESTREL_QTEST_REGISTER(ResistRoads);
#include "test_ResistRoads.moc"
