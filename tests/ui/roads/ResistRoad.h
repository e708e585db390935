// The thermal resistance road's steps as the operator takes them from the
// main page: a new setup typed on the set-up page, the conditions given on
// the matrix page or on the list page, the recalibration against a
// thermocouple and the run to its end; the equilibrium data file it leaves.
#pragma once

#include "RoadSupport.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"

#include <QTableWidget>

namespace RoadSupport {

// A diode on sense channel 1 on its heat sink; every other setting the
// simulator's own.
inline const QByteArray kResistIni =
    "[Channel1]\r\nDevType=1\r\nKFactor=-470\r\nVj25=0.62\r\nCauerR=0.4,1.2,2.4\r\nCauerC=0.05,0.25,2.5\r\n";

inline frmResistTestSetup* RtSetup() { return &frmResistTestSetup::Instance(); }
inline frmResistTestCondMatrix* RtMatrix() { return &frmResistTestCondMatrix::Instance(); }
inline frmResistTestCondList* RtList() { return &frmResistTestCondList::Instance(); }
inline frmResistTestRecalibration* RtRecal() { return &frmResistTestRecalibration::Instance(); }
inline frmResistTestRun* RtRun() { return &frmResistTestRun::Instance(); }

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

inline EquilFile ReadEquilFile(const QString& path) {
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

// From the main page to the set-up page, a new setup of the diode typed
// in: its name, device type and the line of channel 1 as its
// calibration sheet gives it.
inline void NewSetup(const Road& road, const QString& name) {
    Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickThermalResistanceBtn"));
    QVERIFY2(WaitActive(RtSetup()), qPrintable(Situation()));
    frmResistTestSetup* p = RtSetup();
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
inline void RecalibrateAndRun(int tests) {
    frmResistTestRecalibration* r = RtRecal();
    QVERIFY2(WaitActive(r), qPrintable(Situation()));
    QVERIFY2(Spin([r] { return r->TcConnected() > 0; }, 10000), qPrintable(r->MessageLine()));
    QVERIFY(r->OptionRecalib(kRecalTypeTc)->Value());
    // No heating characterization follows this run.
    if (r->ChkDoHcAfterResist->isEnabled() && r->ChkDoHcAfterResist->Value() == vbChecked) Tick(r->ChkDoHcAfterResist);
    QCOMPARE(r->ChkDoHcAfterResist->Value(), vbUnchecked);
    Click(r->SonicClickRecalBtn);
    QVERIFY2(r->SonicClickBeginTestBtn->isEnabled(), qPrintable(r->MessageLine() + " " + Situation()));
    Click(r->SonicClickBeginTestBtn);
    QVERIFY2(WaitActive(RtRun()), qPrintable(r->MessageLine() + " " + Situation()));
    QVERIFY2(Spin([] { return !RtRun()->IsRunning() && RtRun()->LabelEquilibrium->text() == "Test ended!"; }, 30000),
             qPrintable(RtRun()->EventLog().join(",") + " | " + RtRun()->LabelMsg->text() + " | " + Situation()));
    QVERIFY2(RtRun()->EventLog().count("StartTst") == tests, qPrintable(RtRun()->EventLog().join(",") + " | " + Situation()));
}

// From the main page, a new setup and its conditions on the list page: one
// row per power, channel 1 ticked on the first and repeated; the run to its
// end. Ends on the run page.
inline void RunListOfPowers(const Road& road, const QString& name, const QStringList& powers) {
    NewSetup(road, name);
    if (QTest::currentTestFailed()) return;
    Click(RtSetup()->SonicClickContinueBtn);
    QVERIFY2(WaitActive(RtMatrix()), qPrintable(Situation()));
    Click(RtMatrix()->SonicClickListBtn);
    frmResistTestCondList* l = RtList();
    QVERIFY2(WaitActive(l), qPrintable(Situation()));
    QVERIFY(l->OptBtnHPControl(0)->Value());
    SSDBGrid* g = l->SSDBGrid1;
    QCOMPARE(g->Rows(), 1);
    TypeCell(g, 0, 1, powers.value(0));
    QCOMPARE(g->CellText(0, 1), powers.value(0));
    TickCell(g, 0, 4);
    QCOMPARE(g->CellText(0, 4), QString("-1"));
    for (int i = 1; i < powers.size(); ++i) {
        Click(l->SonicClickRepeatBtn);
        QCOMPARE(g->Rows(), i + 1);
        TypeCell(g, i, 1, powers[i]);
        QCOMPARE(g->CellText(i, 1), powers[i]);
    }
    for (int i = 0; i < powers.size(); ++i) QCOMPARE(g->RowText(i).section(',', 1, 4), powers[i] + ",,,-1");
    Click(l->SonicClickContinueBtn);
    RecalibrateAndRun(int(powers.size()));
}

}  // namespace RoadSupport
