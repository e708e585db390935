// The thermal resistance roads from the main page: a new setup typed on the
// set-up page, the conditions given on the matrix page or on the list page,
// the recalibration against a thermocouple, the run to its end and the
// equilibrium data file, whose thermal resistances are the simulated
// device's.
#include "RoadSupport.h"
#include "QtTestRunner.h"

#include "common/VBFormat.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"

#include <QTableWidget>

#include <cmath>

using namespace RoadSupport;

namespace {

// A diode on sense channel 1 on its heat sink; every other setting the
// simulator's own.
const QByteArray kSimulatorIni =
    "[Channel1]\r\nDevType=1\r\nKFactor=-470\r\nVj25=0.62\r\nCauerR=0.4,1.2,2.4\r\nCauerC=0.05,0.25,2.5\r\n";

frmResistTestSetup* Setup() { return &frmResistTestSetup::Instance(); }
frmResistTestCondMatrix* Matrix() { return &frmResistTestCondMatrix::Instance(); }
frmResistTestCondList* List() { return &frmResistTestCondList::Instance(); }
frmResistTestRecalibration* Recal() { return &frmResistTestRecalibration::Instance(); }
frmResistTestRun* Run() { return &frmResistTestRun::Instance(); }

// One test of an equilibrium data file: its channel's power and average
// thermal resistance at equilibrium (the row the engine marks "<EQ").
struct EquilTest {
    double watts = 0.0, rth = 0.0;
};
struct EquilFile {
    QList<EquilTest> tests;
    int delayUs = -1;
    QString text;
};

EquilFile ReadEquilFile(const QString& path) {
    EquilFile d;
    d.text = QString::fromLatin1(ReadAll(path));
    for (const QString& line : d.text.split("\r\n")) {
        if (line.contains("<EQ")) {
            const QStringList f = line.section('<', 0, 0).split('|');
            if (f.size() == 9) d.tests << EquilTest{VB::Val(f[1]), VB::Val(f[8])};
        }
        if (line.startsWith("Meas. Delay: ")) d.delayUs = int(VB::Val(line.mid(13)));
    }
    return d;
}

}  // namespace

class ResistRoads : public QObject {
    Q_OBJECT
    Road road;

    // From the main page to the set-up page, a new setup of the diode typed
    // in: its name, device type and the line of channel 1 as its
    // calibration sheet gives it.
    void NewSetup(const QString& name) {
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickThermalResistanceBtn"));
        QVERIFY2(WaitActive(Setup()), qPrintable(Situation()));
        frmResistTestSetup* p = Setup();
        TypeInto(p->SetupBox(), name, p->SetupFileComment);
        TypeInto(p->SetupFileComment, "diode on channel 1", p->txtBoxSlope);
        Choose(p->ComboDevType, "Diode");
        const Truth::JunctionLine line = Truth::ChannelLine(road.Truth(), 1, road.Truth().senseAmps1);
        QCOMPARE(p->TextChanSel->Text(), QString("1"));
        TypeInto(p->txtBoxSlope, QString::number(line.k, 'f', 1), p->txtBoxOffset);
        TypeInto(p->txtBoxOffset, QString::number(line.b, 'f', 1), p->SetupFileComment);
        QVERIFY(p->SonicClickContinueBtn->isEnabled());
    }

    // The recalibration page: Recal against the thermocouple it offers,
    // Begin Test, the run to its end.
    void RecalibrateAndRun(int tests) {
        frmResistTestRecalibration* r = Recal();
        QVERIFY2(WaitActive(r), qPrintable(Situation()));
        QVERIFY2(Spin([r] { return r->TcConnected() > 0; }, 10000), qPrintable(r->MessageLine()));
        QVERIFY(r->OptionRecalib(kRecalTypeTc)->Value());
        // No heating characterization follows this run.
        if (r->ChkDoHcAfterResist->isEnabled() && r->ChkDoHcAfterResist->Value() == vbChecked) Tick(r->ChkDoHcAfterResist);
        QCOMPARE(r->ChkDoHcAfterResist->Value(), vbUnchecked);
        Click(r->SonicClickRecalBtn);
        QVERIFY2(r->SonicClickBeginTestBtn->isEnabled(), qPrintable(r->MessageLine() + " " + Situation()));
        Click(r->SonicClickBeginTestBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(r->MessageLine() + " " + Situation()));
        QVERIFY2(Spin([] { return !Run()->IsRunning() && Run()->LabelEquilibrium->text() == "Test ended!"; }, 30000),
                 qPrintable(Run()->EventLog().join(",") + " | " + Run()->LabelMsg->text() + " | " + Situation()));
        QVERIFY2(Run()->EventLog().count("StartTst") == tests, qPrintable(Run()->EventLog().join(",") + " | " + Situation()));
    }

    // Double-clicks a grid cell, types the text and leaves the cell with Tab.
    static void TypeCell(SSDBGrid* g, int row, int col, const QString& text) {
        QTableWidget* t = g->Table();
        t->scrollToItem(t->item(row, col));
        const QPoint at = t->visualRect(t->model()->index(row, col)).center();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
        QWidget* editor = QApplication::focusWidget();
        QVERIFY2(editor && editor != t, "the cell opened no editor");
        if (auto* e = qobject_cast<QLineEdit*>(editor)) e->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QCOMPARE(g->CellText(row, col), text);
    }
    // Ticks a check-box cell with the space bar.
    static void TickCell(SSDBGrid* g, int row, int col) {
        QTableWidget* t = g->Table();
        t->setFocus();
        const QPoint at = t->visualRect(t->model()->index(row, col)).center();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
        if (g->CellText(row, col) != "-1") QTest::keyClick(t, Qt::Key_Space);
        QCOMPARE(g->CellText(row, col), QString("-1"));
    }

    // The equilibrium file of the run: one test per power, each at its
    // power, its thermal resistance within 2 % of the device's true total
    // (less what the read cannot follow of its die) and within 0.5 % of what the system's junction read makes of the
    // device's cooling (at the run's measurement delay).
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
        if (!road.Begin(kSimulatorIni)) return;
        NewSetup("RoadMatrix");
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Matrix()), qPrintable(Situation()));
        frmResistTestCondMatrix* m = Matrix();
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
        if (!road.Begin(kSimulatorIni)) return;
        NewSetup("RoadList");
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Matrix()), qPrintable(Situation()));
        Click(Matrix()->SonicClickListBtn);
        frmResistTestCondList* l = List();
        QVERIFY2(WaitActive(l), qPrintable(Situation()));
        QVERIFY(l->OptBtnHPControl(0)->Value());
        SSDBGrid* g = l->SSDBGrid1;
        QCOMPARE(g->Rows(), 1);
        TypeCell(g, 0, 1, "2.5");
        TickCell(g, 0, 4);
        Click(l->SonicClickRepeatBtn);
        QCOMPARE(g->Rows(), 2);
        TypeCell(g, 1, 1, "5");
        QCOMPARE(g->RowText(0).section(',', 1, 4), QString("2.5,,,-1"));
        QCOMPARE(g->RowText(1).section(',', 1, 4), QString("5,,,-1"));
        Click(l->SonicClickContinueBtn);
        RecalibrateAndRun(2);
        CheckDataFile("RoadList_Eqx.txt", {2.5, 5.0});
    }
};

KESTREL_QTEST_REGISTER(ResistRoads);
#include "test_ResistRoads.moc"
