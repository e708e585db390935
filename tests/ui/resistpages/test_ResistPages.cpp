// The thermal resistance set-up, condition list and condition matrix pages,
// driven as the operator drives them, against the real emberline on the
// simulated analyzer (virtual clock) across the real RPC: the main road from
// the main page to an accepted stage 1, the set-up page's checks and names,
// the grid commands, limits, units and lookups of the list page, the matrix
// page's modes, validation and files, and the mended faults. Each page is
// rendered to <test folder>/<page>.png.
#include "ResistPagesSupport.h"
#include "QtTestRunner.h"

#include "common/VBFormat.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/StatusBar.h"

#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>

using namespace ResistPagesSupport;

// Walks the thermal resistance pages from the main page, with a fixture started before each case
// and torn down after it. The private helpers bring a case to the page it needs; the case then
// works the controls through the shared input helpers and checks the page, the setup data held by
// the program, the engine and the files in the data folder. Answers to questions are scripted
// ahead of the action that asks them, and the boxes raised are read back afterwards. The pages are
// shared instances, so a case reaches its page through the set-up page and sets the state it
// relies on.
class ResistPagesTest : public QObject {
    Q_OBJECT
    Fixture fx;

    frmResistTestSetup* Setup() { return &frmResistTestSetup::Instance(); }
    frmResistTestCondMatrix* Matrix() { return &frmResistTestCondMatrix::Instance(); }
    frmResistTestCondList* List() { return &frmResistTestCondList::Instance(); }

    // The main page's Thermal Resistance button opens the set-up page.
    void OpenSetupPage() {
        Form* main = modPageStack::MainPage();
        auto* b = Find<SonicClickButton>(main, "SonicClickThermalResistanceBtn");
        // A failed check in a helper records the failure and returns from the helper only. The
        // test that called it runs on, so the failure to look at first is the earliest one.
        QVERIFY(b && b->isEnabled());
        Click(b);
        QVERIFY(WaitActive(Setup()));
    }
    // A new setup named on the set-up page: device type 1, the channels given
    // calibrated (slope -500, offset 350), complete data "Dev" when asked.
    void NewSetup(const QString& name, QList<int> channels, bool complete = false) {
        frmResistTestSetup* p = Setup();
        TypeInto(p->SetupBox(), name, p->SetupFileComment);
        // The name has to be in the setup data before the rest is typed, because the device type,
        // calibration and data file entered below are meant for the setup of that name.
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), name);
        ChooseAt(p->ComboDevType, 1);
        // The slope and offset boxes show one channel at a time, so the selector is stepped to
        // each channel before its pair is typed. An empty list leaves the setup with no calibrated
        // channel, which is how the case "no calibrated channel" is made.
        for (int ch : channels) {
            StepTo(p->UpDownChanSel, ch);
            TypeInto(p->txtBoxSlope, "-500", p->txtBoxOffset);
            TypeInto(p->txtBoxOffset, "350", p->SetupFileComment);
        }
        // Brings the page back to channel 1 whichever channel was filled last, so callers start
        // from a known channel.
        StepTo(p->UpDownChanSel, 1);
        if (complete) {
            TickTo(p->DataFileTypeBtn(1), true);
            // Only the bare name is typed. The suffix is added on Continue, where "Dev" becomes
            // "Dev_Res.txt".
            TypeInto(p->DataBox(), "Dev");
        }
    }
    void Shot(QWidget* page) {
        // Pending events are handled first, so that layout and painting caused by the last action
        // are in the picture. The file is named after the page object, so a later shot of the same
        // page in the same folder replaces the earlier one.
        QCoreApplication::processEvents();
        const QString file = QDir::currentPath() + "/" + page->objectName() + ".png";
        QVERIFY(page->grab().save(file));
    }

private slots:
    // QtTest calls this before each test function and again before each data row, so the six rows
    // of gridCommands make six separate starts and no row sees the setup files of another.
    void init() { fx.SetUp(); QVERIFY(fx.Start()); }
    void cleanup() { fx.TearDown(); }

    // ------------------------------------------------------------ main road

    void mainRoadMatrixReachesStageOneAndComesBack() {
        OpenSetupPage();
        NewSetup("RT1", {1, 2}, true);
        Shot(Setup());
        Click(Setup()->SonicClickContinueBtn);
        // The boxes raised so far go into the failure text, because a Continue that was refused
        // gives its reason there.
        QVERIFY2(WaitActive(Matrix()), qPrintable(BoxPrompts().join(" // ")));
        frmResistTestCondMatrix* m = Matrix();
        // A cleared setup has no matrix yet: no error, the default air flows.
        QVERIFY(!BoxPrompts().contains("Error: Invalid Matrix File"));
        // Air flow boxes count from 0 and cell columns from 1, so box 10 is the head of column 11,
        // the last one.
        QCOMPARE(m->MaskEdBoxAirFlow(10)->Text(), QString("1000"));
        // The channel boxes count from 0 as well: boxes 0 and 1 are channels 1 and 2, which
        // NewSetup calibrated. Box 2 is channel 3, which has no calibration and must be greyed.
        QVERIFY(m->CheckChannel(0)->isEnabled() && m->CheckChannel(1)->isEnabled());
        QVERIFY(!m->CheckChannel(2)->isEnabled());
        TickTo(m->CheckChannel(0), true);
        TickTo(m->CheckChannel(1), true);
        TickTo(m->OptBtnHPControl(2), true);
        TypeInto(m->txtBoxControl(0), "2", m->txtBoxControl(1));
        TypeInto(m->txtBoxControl(1), "3", m->CheckAirFlow(0));
        // The entry is formatted once it is left: in wattage mode "2" becomes "2.00".
        QCOMPARE(m->txtBoxControl(0)->Text(), QString("2.00"));
        // Cells are addressed by row and column from 1, and row r takes its control value from
        // txtBoxControl(r - 1). The ticks below therefore mean 2 W at the first two air flows and
        // 3 W at the third, three tests in all.
        TickTo(m->Cell(1, 1), true);
        TickTo(m->Cell(1, 2), true);
        TickTo(m->Cell(2, 3), true);
        Shot(m);
        Click(m->SonicClickContinueBtn);
        QVERIFY2(WaitActive(fx.Recal()), qPrintable(BoxPrompts().join(" // ")));
        // The count shows that one Continue activated the page once. WaitActive alone would also
        // be satisfied by a page that was activated twice.
        QCOMPARE(fx.Recal()->activations, 1);
        // The setup file the server wrote holds the matrix.
        const QString file = fx.Data("RT1");
        // Ticks are stored as -1 and empty boxes as 0, one field for each of the eight channels.
        QCOMPARE(Ini(file, "ResistMatrixSetup", "ActiveChannels"), QString("-1,-1,0,0,0,0,0,0"));
        QCOMPARE(Ini(file, "ResistMatrixSetup", "PwrCtrlUnits"), QString("2"));
        // A stored row is the control value as a plain number, not in its "2.00" form, followed by
        // eleven cell flags. Row 1 with columns 1 and 2 ticked gives "2,-1,-1" and nine zeros.
        QCOMPARE(Ini(file, "ResistMatrixSetup", "TestRow1"), QString("2,-1,-1,0,0,0,0,0,0,0,0,0"));
        QCOMPARE(Ini(file, "ResistMatrixSetup", "TestRow2"), QString("3,0,0,-1,0,0,0,0,0,0,0,0"));
        // The engine took the conditions: three tests.
        QCOMPARE(G().gTestMgr->TestResist()->ConditionsType(), int16_t(kResistCondMatrix));
        // Back through the set-up page and Continue: a full activation shows every value.
        modPageStack::GoBack();
        QVERIFY(WaitActive(m));
        // Leaving by the set-up page matters: the next Continue then has to fill the matrix page
        // from the setup again, which a plain return from the recalibration page would not prove.
        Click(m->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(Setup()));
        QCOMPARE(Setup()->DataFileTypeBtn(1)->Value(), true);
        QCOMPARE(Setup()->txtBoxSlope->Text(), QString("-500"));
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(m));
        QCOMPARE(m->CheckChannel(0)->Value(), vbChecked);
        QCOMPARE(m->CheckChannel(1)->Value(), vbChecked);
        QCOMPARE(m->CheckChannel(2)->Value(), vbUnchecked);
        QVERIFY(m->OptBtnHPControl(2)->Value());
        QCOMPARE(m->txtBoxControl(0)->Text(), QString("2.00"));
        QCOMPARE(m->txtBoxControl(1)->Text(), QString("3.00"));
        // A row without a control value must come back blank, not as "0.00", because the matrix
        // page treats a filled row as part of the sequence.
        QCOMPARE(m->txtBoxControl(2)->Text(), QString());
        // All 66 cells are compared, not just the three ticked ones, so a tick restored in the
        // wrong place is caught too.
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 11; ++c) {
                const bool want = (r == 1 && (c == 1 || c == 2)) || (r == 2 && c == 3);
                QCOMPARE(m->Cell(r, c)->Value() == vbChecked, want);
            }
        // The data file of complete data got its suffix.
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSRDataFileName), QString("Dev_Res.txt"));
    }

    void mainRoadListReachesStageOneAndRoundTripsAListFile() {
        OpenSetupPage();
        NewSetup("RT2", {1, 2});
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Matrix()));
        Click(Matrix()->SonicClickListBtn);
        frmResistTestCondList* l = List();
        QVERIFY(WaitActive(l));
        SSDBGrid* g = l->SSDBGrid1;
        QCOMPARE(g->Rows(), 1);
        // Channels 3..8 have no calibration: greyed text cells.
        QVERIFY(g->Columns(4).Style() == ssStyleCheckBox && !g->Columns(4).Locked());
        // Channel n stands in grid column n + 3, so column 4 is channel 1 and column 6 is channel
        // 3.
        QVERIFY(g->Columns(6).Locked());
        TypeCell(g, 0, 1, "2");
        TickCell(g, 0, 4);
        // Each Repeat adds a copy of the current test under the next number. Two clicks on a list
        // of one give tests 1 to 3, all with the 2 and the channel 1 tick typed above.
        Click(l->SonicClickRepeatBtn);
        Click(l->SonicClickRepeatBtn);
        QCOMPARE(g->Rows(), 3);
        TypeCell(g, 1, 1, "3");
        TypeCell(g, 2, 1, "4");
        TickCell(g, 2, 5);
        // A grid row is thirteen fields parted by commas: the test number, the control value, the
        // air flow in column 2, the eight channels in columns 4 to 11 and the relay key in column
        // 12. Test 3 thus reads number 3, value 4, channels 1 and 2 ticked.
        QCOMPARE(g->RowText(2), QString("3,4,,,-1,-1,,,,,,,"));
        Shot(l);
        Click(l->SonicClickContinueBtn);
        QVERIFY2(WaitActive(fx.Recal()), qPrintable(BoxPrompts().join(" // ")));
        QCOMPARE(G().gTestMgr->TestResist()->ConditionsType(), int16_t(kResistCondList));
        const QString file = fx.Data("RT2");
        QCOMPARE(Ini(file, "ResistListSetup", "NumTests"), QString("3"));
        // The setup file counts tests from 1 while the grid counts rows from 0, so Test3 holds
        // grid row 2, field for field.
        QCOMPARE(Ini(file, "ResistListSetup", "Test3"), QString("3,4,,,-1,-1,,,,,,,"));
        // Back from the recalibration page the grid is as it was; through the
        // set-up page (the setup now records the list) it is rebuilt from the setup.
        modPageStack::GoBack();
        QVERIFY(WaitActive(l));
        QCOMPARE(g->Rows(), 3);
        // The list page took the matrix page's place on the stack: Back leads to
        // the set-up page, whose Continue now opens the list page at once.
        Click(l->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(Setup()));
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(l));
        QCOMPARE(g->Rows(), 3);
        // In a rebuilt row an open channel that is not ticked reads 0, as channel 2 does here,
        // while the locked channels stay empty.
        QCOMPARE(g->RowText(1), QString("2,3,,,-1,0,,,,,,,"));
        QCOMPARE(g->RowText(2), QString("3,4,,,-1,-1,,,,,,,"));
        // Save to a list file, clear, load back.
        TypeInto(l->ComboListFName, "three");
        Click(l->SonicClickSaveBtn);
        QVERIFY(QFile::exists(fx.Data("Resist/List/three.lstdef")));
        // The answer has to be in place before the click, since the question comes up while the
        // click is being handled.
        Env().Answer("Are you sure you want to clear all tests?", Desktop::vbYes);
        Click(l->SonicClickDeleteAllBtn);
        // Clearing leaves one blank test, not an empty grid. With the list known to be gone, the
        // three rows seen after the load can have come only from the file.
        QCOMPARE(g->Rows(), 1);
        TypeInto(l->ComboListFName, "three");
        Click(l->SonicClickLoadBtn);
        QCOMPARE(g->Rows(), 3);
        QCOMPARE(g->RowText(0), QString("1,2,,,-1,0,,,,,,,"));
        QCOMPARE(g->RowText(2), QString("3,4,,,-1,-1,,,,,,,"));
        QVERIFY(l->ClearRecalPending());
    }

    // ------------------------------------------------------------ set-up page

    void choosingAnotherSetupSavesTheOneLeftFirst() {
        // The two setups are calibrated on different channels, A on 1 and B on 2, so the slope box
        // tells which of them the page is showing.
        ServerSetup("SetA", "comment of A", {1}, 0);
        ServerSetup("SetB", "comment of B", {2}, 0);
        ServerSetup("", "", {}, 0);
        OpenSetupPage();
        frmResistTestSetup* p = Setup();
        ComboBox* box = p->SetupBox();
        const int a = box->findText("SetA"), b = box->findText("SetB");
        QVERIFY(a >= 0 && b >= 0);
        Choose(box, "SetA");
        QCOMPARE(p->SetupFileComment->Text(), QString("comment of A"));
        // No save command is given after this edit. Choosing SetB must therefore write it to the
        // file of SetA before the data of SetB takes its place on the page.
        TypeInto(p->SetupFileComment, "A edited", p->txtBoxSlope);
        Choose(box, "SetB");
        QCOMPARE(Ini(fx.Data("SetA"), "Setup", "Comment").isEmpty(), false);
        // A's file holds the edit; the page shows B, channel 1 of B.
        QVERIFY(Env().ReadFile(fx.Data("SetA")).contains("A edited"));
        QCOMPARE(p->SetupFileComment->Text(), QString("comment of B"));
        QCOMPARE(p->txtBoxSlope->Text(), QString("0"));
        // Channel 1 of SetB shows slope 0 and channel 2 shows -500. Both are checked because a
        // page still holding the data of SetA would show them the other way round.
        StepTo(p->UpDownChanSel, 2);
        QCOMPARE(p->txtBoxSlope->Text(), QString("-500"));
    }

    // Each row breaks one condition and meets the others: S1 has a calibrated channel but device
    // type 0, S2 a device but no channel, S3 both but no table file. The last column says whether
    // the setup file must exist even though Continue was refused.
    void continueStopsInOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<bool>("tabularMissing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("saved");
        QTest::newRow("blank name") << "" << 1 << true << false << "Error: No Setup File" << false;
        QTest::newRow("undesignated") << "S1" << 0 << true << false
                                      << "You must specify a device type to continue. \"Undesignated\" is not allowed!" << true;
        QTest::newRow("no calibrated channel")
            << "S2" << 1 << false << false
            << "You must specify a calibration slope and offset for at least 1 channel to continue." << true;
        QTest::newRow("tabular file missing") << "S3" << 1 << true << true
                                              << "Error: Required file for tabular computation is missing." << true;
    }
    void continueStopsInOrder() {
        QFETCH(QString, name);
        QFETCH(int, device);
        QFETCH(bool, calibrated);
        QFETCH(bool, tabularMissing);
        QFETCH(QString, message);
        QFETCH(bool, saved);
        OpenSetupPage();
        frmResistTestSetup* p = Setup();
        // The blank row takes the other branch: with no setup the button is greyed, so there is no
        // click and no box to look for.
        if (!name.isEmpty()) {
            // The table file has to exist before the name is entered, because the page offers
            // tabular computation only for a setup that has one.
            if (tabularMissing) Env().WriteFile(fx.Data("Calib/" + name + "_Cal.~"), "1,25,0.6\r\n");
            NewSetup(name, calibrated ? QList<int>{1} : QList<int>{});
            // NewSetup has already chosen device type 1. The row's own value goes on top of it,
            // which for S1 is 0, "Undesignated".
            ChooseAt(p->ComboDevType, device);
            TypeInto(p->SetupFileComment, "stop " + name, p->txtBoxSlope);
            if (tabularMissing) {
                QVERIFY(p->JcnTComp(1)->isEnabled());
                TickTo(p->JcnTComp(1), true);
                // The file is taken away after the option is ticked, so that Continue is the step
                // that finds it gone. Removed any earlier, the option would be greyed and could
                // not be ticked.
                QFile::remove(fx.Data("Calib/" + name + "_Cal.~"));
            }
            Click(p->SonicClickContinueBtn);
            QVERIFY2(BoxPrompts().contains(message), qPrintable(BoxPrompts().join(" // ")));
        } else {
            // No setup: Continue is greyed and F3 does nothing.
            QVERIFY(!p->SonicClickContinueBtn->isEnabled());
            // The status panel is the sign watched here: F3 must leave its text as it was.
            const QString before = p->Banner.Status->Panels(1)->Text();
            PressKey(p, Qt::Key_F3);
            QCOMPARE(p->Banner.Status->Panels(1)->Text(), before);
        }
        QVERIFY(FormRuntime::Instance().ActiveForm() == p);
        // With a blank name the path can be that of the data folder itself, which does exist, so
        // the test on the name is needed to get false for that row.
        QCOMPARE(QFile::exists(fx.Data(name)) && !name.isEmpty(), saved);
        // The comment typed in this case must be in the file. That proves the page was saved
        // before the refusal, which the mere presence of a file would not.
        if (saved) QVERIFY(Env().ReadFile(fx.Data(name)).contains("stop " + name.toLatin1()));
    }

    void operatorModeLocksTheDeviceButNotTheChoiceOfSetupAndDataFile() {
        // Two setups are on the server so that switching from one to another can be tried in
        // operator mode.
        ServerSetup("OP1", "locked", {1}, 0);
        ServerSetup("OP0", "first", {1}, 0);
        OpenSetupPage();
        // The program's copy of the parameters says operator mode.
        G().gSysParams.array().set(kSP_AnalyzerMode, Variant(int16_t(kSM_Operator)));
        frmResistTestSetup* p = Setup();
        ComboBox* box = p->SetupBox();
        Choose(box, "OP1");
        QCOMPARE(p->SetupFileComment->Text(), QString("locked"));
        QVERIFY(box->isEnabled());
        QVERIFY(p->DataBox()->isEnabled());
        QVERIFY(p->TextDataFileComment->isEnabled());
        QVERIFY(p->DataFileTypeBtn(1)->isEnabled());
        // The channel selector stays open so that the operator can look through the calibration,
        // while the slope box below it is greyed against changes.
        QVERIFY(p->UpDownChanSel->isEnabled());
        QVERIFY(!p->ComboDevType->isEnabled());
        QVERIFY(!p->SetupFileComment->isEnabled());
        QVERIFY(!p->SenseCurrent(1)->isEnabled());
        QVERIFY(!p->JcnTComp(0)->isEnabled());
        QVERIFY(!p->txtBoxSlope->isEnabled());
        QVERIFY(p->SonicClickContinueBtn->isEnabled());
        // The condition pages grey everything but Continue and the navigation.
        Click(p->SonicClickContinueBtn);
        QVERIFY(WaitActive(Matrix()));
        // Disabling a frame in Qt disables the widgets inside it as well, so one check covers
        // whatever the frame holds.
        QVERIFY(!Matrix()->FrameAirFlowBody->isEnabled());
        QVERIFY(!Matrix()->OptBtnHPControl(2)->isEnabled());
        QVERIFY(Matrix()->SonicClickContinueBtn->isEnabled());
        QVERIFY(Matrix()->SonicClickListBtn->isEnabled());
        Click(Matrix()->SonicClickListBtn);
        QVERIFY(WaitActive(List()));
        QVERIFY(List()->SonicClickContinueBtn->isEnabled());
        QVERIFY(!List()->SSDBGrid1->isEnabled());
        QVERIFY(!List()->OptBtnHPControl(1)->isEnabled());
        QVERIFY(!List()->SonicClickRepeatBtn->isEnabled());
        QVERIFY(!List()->SonicClickDeleteBtn->isEnabled());
    }

    void copyToChannelOneOnlyIntoAnEmptyChannelOne() {
        // Only channel 3 has a calibration. The button is offered when the channel shown has a
        // pair and channel 1 has none, so it is hidden on channel 1 and appears on channel 3.
        ServerSetup("CP1", "", {3}, 0);
        OpenSetupPage();
        frmResistTestSetup* p = Setup();
        ComboBox* box = p->SetupBox();
        Choose(box, "CP1");
        QVERIFY(!p->SonicClickCopyToCh1Btn->isVisible());
        StepTo(p->UpDownChanSel, 3);
        QVERIFY(p->SonicClickCopyToCh1Btn->isVisible());
        QCOMPARE(p->SonicClickCopyToCh1Btn->Caption(), QString("Copy Ch. 3 Slope & Offset to Ch. 1"));
        // The text given to Answer is the beginning of the question; the full wording, with the
        // channel number filled in, is checked after the click.
        Env().Answer("Are you sure you want to copy", Desktop::vbYes);
        Click(p->SonicClickCopyToCh1Btn);
        QVERIFY(BoxPrompts().contains("Are you sure you want to copy the Slope and Offset from Ch. 3 to Ch. 1?"));
        // The button has to go as soon as the copy is made, before the channel is stepped, because
        // channel 1 is no longer empty.
        QVERIFY(!p->SonicClickCopyToCh1Btn->isVisible());
        StepTo(p->UpDownChanSel, 1);
        QCOMPARE(p->TextChanSel->Text(), QString("1"));
        QCOMPARE(p->txtBoxSlope->Text(), QString("-500"));
        QCOMPARE(p->txtBoxOffset->Text(), QString("350"));
        // Channel 1 now holds a pair: no copy offered from channel 3 any more.
        StepTo(p->UpDownChanSel, 3);
        QVERIFY(!p->SonicClickCopyToCh1Btn->isVisible());
    }

    void completeDataTakesTheNextFreeName() {
        OpenSetupPage();
        NewSetup("RT3", {1}, true);
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Matrix()));
        // The setup is fetched from the server here instead of being read from the program's copy,
        // so the check covers the name that was really sent.
        QCOMPARE(modSetupPage::FieldText(modSetupPage::FetchSetup(kTestResist), kSRDataFileName), QString("Dev_Res.txt"));
        // A name counts as taken once its file stands in the folder of the setup, Resist/RT3. With
        // this file there the same entry "Dev" gives "Dev_1_Res.txt" on the next Continue.
        Env().WriteFile(fx.Data("Resist/RT3/Dev_Res.txt"), "data");
        Click(Matrix()->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(Setup()));
        // The bare name is typed again so that the suffix and number are worked out from "Dev" and
        // not from the name stored by the first Continue.
        TypeInto(Setup()->DataBox(), "Dev");
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Matrix()));
        QCOMPARE(modSetupPage::FieldText(modSetupPage::FetchSetup(kTestResist), kSRDataFileName), QString("Dev_1_Res.txt"));
    }

    void tabularIsOfferedWhateverTheCaseOfTheTableFile() {
        // The junction calibration writes "_Cal.~"; a copied file may be "_CAL.~".
        Env().WriteFile(fx.Data("Calib/RT4_CAL.~"), "1,25,0.6\r\n");
        ServerSetup("RT4", "", {1}, 0);
        ServerSetup("RT5", "", {1}, 0);
        OpenSetupPage();
        ComboBox* box = Setup()->SetupBox();
        Choose(box, "RT4");
        QVERIFY(Setup()->JcnTComp(1)->isEnabled());
        // RT5 has no table file in any spelling. Choosing it after RT4 shows that the option is
        // greyed again and not left enabled from the setup before.
        Choose(box, "RT5");
        QVERIFY(!Setup()->JcnTComp(1)->isEnabled());
    }

    // The server deletes the setup it last read or wrote. A new name typed
    // on the page has no file yet (the server's current setup is still the
    // one before it): Delete Setup must leave that other setup alone.
    void deletingANewSetupNameKeepsTheSetupBefore() {
        ServerSetup("DL1", "kept", {1}, 0);
        OpenSetupPage();
        frmResistTestSetup* p = Setup();
        ComboBox* box = p->SetupBox();
        Choose(box, "DL1");
        QCOMPARE(p->SetupFileComment->Text(), QString("kept"));
        TypeInto(p->SetupBox(), "DL9", p->SetupFileComment);
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), QString("DL9"));
        // The whole content is kept for a byte-for-byte comparison, so that a DL1 that was
        // rewritten fails the case just as a deleted one would.
        const QByteArray before = Env().ReadFile(fx.Data("DL1"));
        QVERIFY(!before.isEmpty());
        Env().Answer("Do you really want to delete", Desktop::vbYes);
        Click(p->SonicClickDeleteSetupBtn);
        QVERIFY(BoxPrompts().contains("Do you really want to delete the current setup file?"));
        QCOMPARE(Env().ReadFile(fx.Data("DL1")), before);
        QVERIFY(!QFile::exists(fx.Data("DL9")));
        QCOMPARE(p->SetupBox()->Text(), QString());
        // The setup shown is the one deleted.
        box = p->SetupBox();
        // Now DL1 is both the setup on the page and the one the server read last, so the same
        // button must really remove the file and its entry in the box.
        Choose(box, "DL1");
        QCOMPARE(p->SetupFileComment->Text(), QString("kept"));
        Click(p->SonicClickDeleteSetupBtn);
        QVERIFY(!QFile::exists(fx.Data("DL1")));
        QVERIFY(p->SetupBox()->findText("DL1") < 0);
    }

    // ------------------------------------------------------------ list page

  private:
    // Stores a setup whose conditions are already of the list kind, so Continue on the set-up page
    // leads straight to the list page without passing the matrix. Rows are given as grid row texts
    // of up to thirteen fields. By default channels 1 and 2 are calibrated, which leaves columns 4
    // and 5 open for ticks, and relays are off.
    void OpenList(const QStringList& rows, QList<int> channels = {1, 2}, bool relay = false, const QString& relayFile = {}) {
        ServerSetup("LS", "", channels, kResistCondList, PackedList(rows, relay, relayFile));
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(List()), qPrintable(BoxPrompts().join(" // ")));
    }

  private slots:
    void gridCommands_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<int>("currentAfter");
        // Current rows count from 0 and test numbers from 1. Repeating test 3 of 5, row 2, gives
        // six rows and makes the copy, row 3, the current one.
        QTest::newRow("repeat test 3 of 5") << 5 << "Repeat" << 2 << 6 << QStringList{"1", "2", "3", "4", "5", "6"} << 3;
        QTest::newRow("reset test 2") << 3 << "Reset" << 1 << 3 << QStringList{"1", "2", "3"} << 1;
        QTest::newRow("delete the only row") << 1 << "Delete" << 0 << 1 << QStringList{"1"} << 0;
        // After the deletion the former test 3 moves up to row 1 and is renumbered 2, and the
        // current row stays at 1.
        QTest::newRow("delete test 2 of 3") << 3 << "Delete" << 1 << 2 << QStringList{"1", "2"} << 1;
        // These two rows fix the limit of 200 tests: Tab at the end of 199 rows adds one and moves
        // to it, at 200 rows it adds nothing. The list of numbers is left empty, which skips the
        // check of each number.
        QTest::newRow("tab at 199 rows") << 199 << "Tab" << 198 << 200 << QStringList{} << 199;
        QTest::newRow("tab at 200 rows") << 200 << "Tab" << 199 << 200 << QStringList{} << 199;
    }
    void gridCommands() {
        QFETCH(int, rows);
        QFETCH(QString, command);
        QFETCH(int, current);
        QFETCH(int, rowsAfter);
        QFETCH(QStringList, numbers);
        QFETCH(int, currentAfter);
        QStringList stored;
        // Test i carries the value i + 1, so a row can be told by its value after it has been
        // renumbered.
        for (int i = 1; i <= rows; ++i) stored << QString("%1,%2,,,-1,0,,,,,,,").arg(i).arg(i + 1);
        OpenList(stored);
        SSDBGrid* g = List()->SSDBGrid1;
        QCOMPARE(g->Rows(), rows);
        ClickCell(g, current, 0);
        if (command == "Repeat") Click(List()->SonicClickRepeatBtn);
        else if (command == "Reset") Click(List()->SonicClickResetBtn);
        else if (command == "Delete") Click(List()->SonicClickDeleteBtn);
        else {
            // Column 11 is channel 8, the last of the sense channels. Tab pressed there on the
            // last row is what asks for a new test.
            ClickCell(g, current, 11);
            PressKeyIn(g->Table(), Qt::Key_Tab);
        }
        QCOMPARE(g->Rows(), rowsAfter);
        QCOMPARE(g->Row(), currentAfter);
        for (int i = 0; i < numbers.size(); ++i) QCOMPARE(g->CellText(i, 0), numbers[i]);
        // Number 4 with value 4 is the copy of test 3, whose value was 4. The former test 4 had
        // the value 5 and has moved down one row.
        if (command == "Repeat") QCOMPARE(g->RowText(3), QString("4,4,,,-1,0,,,,,,,"));
        // Reset keeps the number and empties the rest: the value is blank, the two open channels
        // go to 0 and the locked ones stay empty.
        if (command == "Reset") QCOMPARE(g->RowText(1), QString("2,,,,0,0,,,,,,,"));
        if (command == "Delete" && rows == 1) QCOMPARE(g->RowText(0), QString("1,,,,0,0,,,,,,,"));
        if (command == "Tab" && rows == 199) QCOMPARE(g->RowText(199), QString("200,,,,0,0,,,,,,,"));
    }

    void controlLimitsAtBothEnds_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // The limits sit slightly below the range shown to the operator: 0.099 W passes where the
        // message says 0.1, and 79.99 passes where it says 80. An empty entry is refused as out of
        // range.
        QTest::newRow("power 0.099") << 0 << "0.099" << true;
        QTest::newRow("power 0.098") << 0 << "0.098" << false;
        QTest::newRow("power upper") << 0 << "upper" << true;
        QTest::newRow("power just above upper") << 0 << "above" << false;
        QTest::newRow("power empty") << 0 << "" << false;
        QTest::newRow("tj 79.99") << 1 << "79.99" << true;
        QTest::newRow("tj 79.98") << 1 << "79.98" << false;
        QTest::newRow("tj 200") << 1 << "200" << true;
        QTest::newRow("tj 200.01") << 1 << "200.01" << false;
        QTest::newRow("tj empty") << 1 << "" << false;
    }
    void controlLimitsAtBothEnds() {
        QFETCH(int, mode);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        // No relay file in the list folder: the limit comes from the activation.
        OpenList({"1,1,,,-1,0,,,,,,,"});
        frmResistTestCondList* l = List();
        const Variant info = G().gTestMgr->System()->SysInfo();
        // The highest power is the top heating voltage times the top current that the analyzer
        // reports, so the test works it out instead of holding a fixed number.
        const float upper = VB::CSng(info.array().get(kSysInfoHtgVoltMax)) * VB::CSng(info.array().get(kSysInfoCurrHi));
        // Guards the rows "upper" and "above": with a limit of zero from the analyzer they would
        // say nothing about the page.
        QVERIFY(upper > 1);
        TickTo(l->OptBtnHPControl(mode), true);
        // The two words stand for values known only at run time: the limit itself, which must
        // pass, and the limit plus 0.01, which must not.
        if (value == "upper") value = VB::CStr(Variant(upper));
        if (value == "above") value = VB::CStr(Variant(upper + 0.01f));
        TypeCell(l->SSDBGrid1, 0, 1, value);
        // Channel 1 has to be ticked, otherwise the list could be refused for want of a sense
        // channel and the limit would not be what was tested.
        TickCell(l->SSDBGrid1, 0, 4);
        // Returns an empty text for a valid list and the message for the operator otherwise, so
        // the limits can be tried without leaving the page.
        const QString problem = l->ValidateList();
        QCOMPARE(problem.isEmpty(), accepted);
        if (!accepted) {
            // The upper power limit is printed as a whole number by the "#" format, so the range
            // in the message can differ a little from the value compared.
            const QString range = mode == 0 ? "0.1-" + VB::Format(Variant(upper), "#") + " W" : QString("80-200ºC");
            const QString head = mode == 0 ? "Power " : "Target Tj- ";
            QCOMPARE(problem, head + "specified in Test #1 is out-of-range.\r\n\r\n    Allowable range is  " + range);
        }
    }

    void noSenseChannelStopsContinue() {
        // The first test has a control value but both open channels at 0, and the second is
        // complete. The message must name test 1, not just say that something is wrong.
        OpenList({"1,2,,,0,0,,,,,,,", "2,2,,,-1,0,,,,,,,"});
        Click(List()->SonicClickContinueBtn);
        QVERIFY(BoxPrompts().contains("No sense channel selected in Test #1"));
        QVERIFY(FormRuntime::Instance().ActiveForm() == List());
    }

    void airFlowUnitsConvertByTwoHundred() {
        // 1000 ft/min divided by 200 is 5.00 m/sec, and multiplied back it is 1000 again. The
        // second test has no air flow and must stay blank instead of turning into "0.00".
        OpenList({"1,2,1000,,-1,0,,,,,,,", "2,2,,,-1,0,,,,,,,"});
        frmResistTestCondList* l = List();
        TickTo(l->OptBtnAirFlowUnits(1), true);
        QCOMPARE(l->SSDBGrid1->CellText(0, 2), QString("5.00"));
        QCOMPARE(l->SSDBGrid1->CellText(1, 2), QString());
        QCOMPARE(l->SSDBGrid1->Columns(2).Caption(), QString("AirFlow (m/sec)"));
        TickTo(l->OptBtnAirFlowUnits(0), true);
        QCOMPARE(l->SSDBGrid1->CellText(0, 2), QString("1000"));
    }

    void metricWindTableMakesTheAirFlowColumnADropDown() {
        Env().WriteFile(Env().AppDir() + "SerialLookup/$$Init.232", "");
        Env().WriteFile(Env().AppDir() + "SerialLookup/$$wind.232", "@units=metric\r\n1.5:FLOW 300\r\n2.5:FLOW 500\r\n");
        // The lookup files are written before the page is opened, since the check box is expected
        // to be enabled as soon as it shows. The first test has 1.5, a key of the table; the
        // second has 7, which is not.
        OpenList({"1,2,1.5,,-1,0,,,,,,,", "2,2,7,,-1,0,,,,,,,"});
        frmResistTestCondList* l = List();
        QVERIFY(l->chkBoxWindLookup->isEnabled());
        TickTo(l->chkBoxWindLookup, true);
        // The table is in metric units, so ticking the lookup forces metres per second and greys
        // the other choice until the lookup is switched off.
        QVERIFY(l->OptBtnAirFlowUnits(1)->Value());
        QVERIFY(!l->OptBtnAirFlowUnits(0)->isEnabled());
        SSDBColumn col = l->SSDBGrid1->Columns(2);
        QCOMPARE(col.Style(), ssStyleComboBox);
        // The list begins with a blank entry, so a test can still be given no air flow.
        QCOMPARE(col.ValueList(), (QStringList{"", "1.5", "2.5"}));
        // A key stays (never converted as a number); a non-key is blanked.
        QCOMPARE(l->SSDBGrid1->CellText(0, 2), QString("1.5"));
        QCOMPARE(l->SSDBGrid1->CellText(1, 2), QString());
        TickTo(l->chkBoxWindLookup, false);
        QCOMPARE(l->SSDBGrid1->Columns(2).Style(), ssStyleEdit);
        QVERIFY(l->OptBtnAirFlowUnits(0)->isEnabled());
    }

    void relayFileChangeAnsweredNoKeepsEveryCode() {
        // The two relay files share no key, so a code left over from A would be seen at once after
        // the change to B.
        Env().WriteFile(fx.Data("Resist/List/A.relay"), "K1:1\r\nK2:2\r\n");
        Env().WriteFile(fx.Data("Resist/List/B.relay"), "K9:9\r\n");
        OpenList({"1,2,,,-1,0,,,,,,,K1", "2,2,,,-1,0,,,,,,,K2"}, {1, 2}, true, "A");
        frmResistTestCondList* l = List();
        QVERIFY(l->SSDBGrid1->Columns(12).Visible());
        QCOMPARE(l->SSDBGrid1->Columns(12).ValueList(), (QStringList{"", "K1", "K2"}));
        Env().Answer("Changing the relay file", Desktop::vbNo);
        Choose(l->cbBoxRelayFile, "B");
        QVERIFY(BoxPrompts().contains("Changing the relay file will clear your current relays! Continue?"));
        // Choosing B has already changed the text of the box, so a refusal must put A back as well
        // as keep the codes.
        QCOMPARE(l->cbBoxRelayFile->Text(), QString("A"));
        QCOMPARE(l->SSDBGrid1->CellText(0, 12), QString("K1"));
        QCOMPARE(l->SSDBGrid1->CellText(1, 12), QString("K2"));
        // With Yes the codes are cleared, because K1 and K2 are not in file B, and the column now
        // offers K9 alone after the blank entry.
        Env().Answer("Changing the relay file", Desktop::vbYes);
        Choose(l->cbBoxRelayFile, "B");
        QCOMPARE(l->SSDBGrid1->CellText(0, 12), QString());
        QCOMPARE(l->SSDBGrid1->Columns(12).ValueList(), (QStringList{"", "K9"}));
    }

    void lifeTestingWithThreeRowsAsksAndKeepsTheFirst() {
        OpenList({"1,2,,,-1,0,,,,,,,", "2,3,,,-1,0,,,,,,,", "3,4,,,-1,0,,,,,,,"});
        frmResistTestCondList* l = List();
        Env().Answer("Selecting Life Testing", Desktop::vbNo);
        // Any repeat count above 0 turns life testing on. The No must take the counter back to 0
        // and leave all three tests.
        StepTo(l->UpDownTestRepeats, 1);
        QCOMPARE(l->UpDownTestRepeats->Value(), 0);
        QCOMPARE(l->SSDBGrid1->Rows(), 3);
        Env().Answer("Selecting Life Testing", Desktop::vbYes);
        StepTo(l->UpDownTestRepeats, 2);
        QVERIFY(BoxPrompts().contains("Selecting Life Testing will delete existing Condition List!\r\nAre you sure you want to continue?"));
        // Life testing repeats a single test, so the first row is kept and the Repeat button is
        // greyed.
        QCOMPARE(l->SSDBGrid1->Rows(), 1);
        QCOMPARE(l->SSDBGrid1->RowText(0), QString("1,2,,,-1,0,,,,,,,"));
        QVERIFY(!l->SonicClickRepeatBtn->isEnabled());
        QVERIFY(!l->OptBtnHPControl(1)->isEnabled());
        QVERIFY(l->TextTestInterval->isEnabled());
        Click(l->SonicClickContinueBtn);
        QVERIFY2(WaitActive(fx.Recal()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(l->ListRepeatsEngaged());
        auto resist = G().gTestMgr->TestResist();
        QVERIFY(resist->RepeatList());
        QCOMPARE(resist->RepeatListCnt(), int16_t(2));
        // The test types no interval, so 10 is the value in force when the operator leaves it
        // alone. The count of 2 comes from the counter stepped above.
        QCOMPARE(resist->RepeatListInterval(), int16_t(10));
    }

    void listGridGroupHeaderAndGreyedChannelsByPixels() {
        OpenList({"1,2,,,-1,0,,,,,,,", "2,2,,,-1,0,,,,,,,"}, {1, 2});
        frmResistTestCondList* l = List();
        SSDBGrid* g = l->SSDBGrid1;
        // Row 1 is looked at; row 0 carries the selection.
        ClickCell(g, 0, 0);
        // Both ends of the group are checked, channel 1 in column 4 and channel 8 in column 11,
        // and column 3 just outside it, so a header shifted by one column fails.
        QCOMPARE(g->GroupHeader(4), QString("Sense Channels"));
        QCOMPARE(g->GroupHeader(11), QString("Sense Channels"));
        QCOMPARE(g->GroupHeader(3), QString());
        QVERIFY(g->GroupHeaderBar()->isVisible());
        Shot(l);
        const QImage img = l->grab().toImage();
        // A cell of channel 3 (locked) shows the grey 0xC0C0C0 background;
        // channel 1's cell does not.
        QTableWidget* t = g->Table();
        // The point is moved a third of the cell width to the right of the centre, away from a
        // check box drawn in the middle. It is mapped to the page because the picture is of the
        // whole page, and it is used directly as a pixel position, which holds at a device pixel
        // ratio of 1.
        auto cellCentre = [&](int col) {
            const QRect r = t->visualRect(t->model()->index(1, col));
            return t->viewport()->mapTo(l, r.center() + QPoint(r.width() / 3, 0));
        };
        QCOMPARE(img.pixelColor(cellCentre(6)), QColor(0xC0, 0xC0, 0xC0));
        QVERIFY(img.pixelColor(cellCentre(4)) != QColor(0xC0, 0xC0, 0xC0));
        // The group caption stands over the channel columns: text pixels there.
        QWidget* bar = g->GroupHeaderBar();
        const QImage barImg = bar->grab().toImage();
        const QHeaderView* h = t->horizontalHeader();
        // The span of the group runs from the left edge of column 4 to the right edge of column
        // 11. Header positions are measured inside the table's frame, so the frame width is added.
        const int x0 = t->frameWidth() + h->sectionViewportPosition(4);
        const int x1 = t->frameWidth() + h->sectionViewportPosition(11) + h->sectionSize(11);
        int dark = 0, darkOutside = 0;
        // Counts dark pixels, with a lightness below 80 of 255, inside and outside that span. More
        // than ten inside shows that the caption is drawn, and none outside shows that it does not
        // run over the neighbouring columns.
        for (int x = 0; x < barImg.width(); ++x)
            for (int y = 0; y < barImg.height(); ++y)
                if (barImg.pixelColor(x, y).lightness() < 80) (x >= x0 && x < x1 ? dark : darkOutside)++;
        QVERIFY(dark > 10);
        QCOMPARE(darkOutside, 0);
    }

    // ------------------------------------------------------------ list mends

    void listMends_keyWithCommaIsRefusedAndShortRowsArePadded() {
        Env().WriteFile(fx.Data("Resist/List/A.relay"), "K1:1\r\nK,2:2\r\n");
        // Rows are stored as text parted by commas, so a key such as "K,2" would be split into two
        // fields. The first row has just two of the thirteen fields and must be filled up: open
        // channels with 0, the rest blank.
        OpenList({"1,2", "2,3,,,-1,0,,,,,,,K1"}, {1, 2}, true, "A");
        frmResistTestCondList* l = List();
        QVERIFY(BoxPrompts().contains("The relay key \"K,2\" holds a comma and cannot be used."));
        QCOMPARE(l->SSDBGrid1->Columns(12).ValueList(), (QStringList{"", "K1"}));
        QCOMPARE(l->SSDBGrid1->Rows(), 2);
        QCOMPARE(l->SSDBGrid1->RowText(0), QString("1,2,,,0,0,,,,,,,"));
        QCOMPARE(l->SSDBGrid1->RowText(1), QString("2,3,,,-1,0,,,,,,,K1"));
    }

    void listMends_definitionFilesSayWhatFailedAndMatchTheSuffixInAnyCase() {
        OpenList({"1,2,,,-1,0,,,,,,,", "2,3,,,-1,0,,,,,,,"});
        frmResistTestCondList* l = List();
        // Missing file: said, the list as it was.
        TypeInto(l->ComboListFName, "nothere");
        Click(l->SonicClickLoadBtn);
        // The name was typed without a suffix; the message shows the one the page added, so the
        // operator sees which file was looked for.
        QVERIFY(BoxPrompts().contains("Error: List File nothere.lstdef is missing, empty or damaged; the list is unchanged."));
        QCOMPARE(l->SSDBGrid1->Rows(), 2);
        // Empty file: the same.
        Env().WriteFile(fx.Data("Resist/List/empty.lstdef"), "");
        // An empty file must not be taken for an empty list, which would wipe the two tests on the
        // page.
        TypeInto(l->ComboListFName, "empty");
        Click(l->SonicClickLoadBtn);
        QCOMPARE(l->SSDBGrid1->Rows(), 2);
        // Saved as "Two.LSTDEF" and loaded as "Two.lstdef": one file.
        TypeInto(l->ComboListFName, "Two.LSTDEF");
        Click(l->SonicClickSaveBtn);
        QVERIFY(QFile::exists(fx.Data("Resist/List/Two.LSTDEF")));
        // A suffix already typed in capitals counts as the suffix, so no second one may be added
        // to it.
        QVERIFY(!QFile::exists(fx.Data("Resist/List/Two.LSTDEF.lstdef")));
        // The list is cleared so that the two rows found after the load must come from the file.
        // Where file names are case-sensitive, "Two.lstdef" does not exist, so the load has to
        // find "Two.LSTDEF" by comparing without regard to case.
        Click(l->SonicClickDeleteAllBtn);
        TypeInto(l->ComboListFName, "Two.lstdef");
        Click(l->SonicClickLoadBtn);
        QCOMPARE(l->SSDBGrid1->Rows(), 2);
        // A save the server cannot write says so.
        QDir(fx.Data("Resist/List")).removeRecursively();
        // A plain file with the name of the folder makes the write fail whatever rights the user
        // has, which a folder marked read-only would not do for an administrator.
        Env().WriteFile(fx.Data("Resist/List"), "a file where the folder belongs");
        TypeInto(l->ComboListFName, "blocked");
        Click(l->SonicClickSaveBtn);
        QVERIFY2(BoxPrompts().contains("Error: List File save failed!\r\n" + G().gDataDir + "Resist/List/blocked.lstdef"
                                  " could not be written: a file stands where its folder belongs."),
                 qPrintable(BoxPrompts().join(" // ")));
    }

    void listMends_editorGetsThePathAsOneArgumentAndRelayNamesStayInTheFolder() {
        Env().WriteFile(fx.Data("Resist/List/relays1.relay"), "K1:1\r\n");
        OpenList({"1,2,,,-1,0,,,,,,,K1"}, {1, 2}, true, "relays1");
        frmResistTestCondList* l = List();
        QVERIFY2(l->SonicClickEditRelayBtn->isEnabled(), qPrintable(BoxPrompts().join(" // ") + " relay " + l->cbBoxRelayFile->Text()));
        Click(l->SonicClickEditRelayBtn);
        // The fixture records each launch with its argument list. One argument means the path went
        // over whole, so a blank in a folder name cannot split it.
        QCOMPARE(fx.Launched().calls.size(), 1);
        const QStringList args = fx.Launched().calls[0].second;
        QCOMPARE(args.size(), 1);
        QVERIFY2(args[0].endsWith("/Resist/List/relays1.relay"), qPrintable(args[0]));
        // A typed name with a path in it stays in the list folder.
        TypeInto(l->cbBoxRelayFile, "../../etc/passwd");
        Click(l->SonicClickEditRelayBtn);
        QCOMPARE(fx.Launched().calls.size(), 2);
        // value(0) gives an empty text when there is no argument, so the checks below fail cleanly
        // instead of reading past the end of the list.
        const QString path = fx.Launched().calls[1].second.value(0);
        QVERIFY2(path.startsWith(QDir(fx.Data("Resist/List")).absolutePath() + "/") || path.contains("/Resist/List/"),
                 qPrintable(path));
        // Needed besides the check above: a path such as "Resist/List/../../etc" contains the
        // folder name and yet leads out of it.
        QVERIFY2(!path.contains(".."), qPrintable(path));
    }

    // ------------------------------------------------------------ matrix page

  private:
    // Helpers with no arguments must stay in a plain private section, because QtTest runs each
    // private slot of that form as a test. No conditions are passed here, so the page opens with
    // an empty matrix and channels 1 and 2 calibrated.
    void OpenMatrix() {
        ServerSetup("MX", "", {1, 2}, kResistCondMatrix);
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Matrix()), qPrintable(BoxPrompts().join(" // ")));
    }

  private slots:
    void modeLimitsAndRangeLabel_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kind");
        QTest::newRow("current") << 1 << " Current";
        QTest::newRow("wattage") << 2 << " Wattage";
        QTest::newRow("target tj") << 3 << " Target-Tj";
    }
    void modeLimitsAndRangeLabel() {
        QFETCH(int, mode);
        QFETCH(QString, kind);
        OpenMatrix();
        frmResistTestCondMatrix* m = Matrix();
        const Variant info = G().gTestMgr->System()->SysInfo();
        const float hi = VB::CSng(info.array().get(kSysInfoCurrHi));
        const float volts = VB::CSng(info.array().get(kSysInfoHtgVoltMax));
        TickTo(m->OptBtnHPControl(mode), true);
        // The top of the range follows the mode: the highest current, the highest voltage times
        // that current, or 200 degrees.
        const float max = mode == 1 ? hi : mode == 2 ? volts * hi : 200.0f;
        // The lowest value accepted lies just under the one shown. With a top current of 20 A it
        // is 0.1 - 0.001 = 0.099 A.
        const float min = mode == 1 ? hi * 0.005f - 0.001f : mode == 2 ? 0.099f : 59.99f;
        QCOMPARE(m->CtrlMax(), max);
        QCOMPARE(m->CtrlMin(), min);
        // Adding 0.01 before rounding to one decimal brings the shown limit back: 0.099 becomes
        // 0.109 and prints as "0.1". Target Tj prints 60 directly, though values from 59.99 are
        // accepted.
        const QString lower = mode == 3 ? QString("60") : VB::Format(Variant(double(min) + 0.01), "0.0");
        const QString unit = mode == 1 ? "A" : mode == 2 ? "W" : "C";
        QCOMPARE(m->LabelControlUnits->text(),
                 kind + "\r\n Control\r\n" + lower + "-" + VB::Format(Variant(max), "#") + unit);
    }

    void formatControlValue_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        // Watts show two decimals at 5 and one at 50, and target Tj shows none, so 85.4 becomes
        // "85". A value below the lower limit gives a blank, while one above the upper limit is
        // brought down to it, as 250 becomes "200".
        QTest::newRow("watts 5") << 2 << 5.0f << "5.00";
        QTest::newRow("watts 50") << 2 << 50.0f << "50.0";
        QTest::newRow("watts 0") << 2 << 0.0f << "";
        QTest::newRow("watts below min") << 2 << 0.05f << "";
        QTest::newRow("tj 59") << 3 << 59.0f << "";
        QTest::newRow("tj 250") << 3 << 250.0f << "200";
        QTest::newRow("tj 85.4") << 3 << 85.4f << "85";
        QTest::newRow("tj 150") << 3 << 150.0f << "150";
    }
    void formatControlValue() {
        QFETCH(int, mode);
        QFETCH(float, value);
        QFETCH(QString, text);
        OpenMatrix();
        // The mode is set first because it decides both the limits and the number of decimals used
        // by FormatControlValue.
        TickTo(Matrix()->OptBtnHPControl(mode), true);
        QCOMPARE(Matrix()->FormatControlValue(value), text);
    }

    void gapsInTheMatrixAreMisplaced() {
        OpenMatrix();
        frmResistTestCondMatrix* m = Matrix();
        TickTo(m->CheckChannel(0), true);
        TickTo(m->OptBtnHPControl(2), true);
        TypeInto(m->txtBoxControl(0), "2", m->txtBoxControl(1));
        // Rows 1 and 3 get a control value and row 2 stays empty. Filled rows must follow one
        // another from the top, so this gap alone has to stop Continue.
        TypeInto(m->txtBoxControl(2), "3", m->txtBoxControl(3));
        TickTo(m->Cell(1, 1), true);
        Click(m->SonicClickContinueBtn);
        QVERIFY(BoxPrompts().contains("Misplaced or non-sequential parameters."));
        QCOMPARE(fx.Recal()->activations, 0);
        // Ticks in rows 1 and 3 with row 2 empty, in manual mode as well.
        Click(m->SonicClickClearBtn);
        TickTo(m->Cell(1, 1), true);
        TickTo(m->Cell(3, 1), true);
        // The first Continue raised the same message, so the record is emptied. Otherwise the next
        // check would pass on the old box.
        Env().Boxes().clear();
        Click(m->SonicClickContinueBtn);
        QVERIFY(BoxPrompts().contains("Misplaced or non-sequential parameters."));
    }

    void boosterGreysManual() {
        ServerSetup("MX", "", {1}, kResistCondMatrix);
        OpenSetupPage();
        // The program's copy of the parameters names a booster.
        G().gSysParams.array().set(kSP_BoosterCurr, Variant(int16_t(200)));
        // The matrix page is opened after the booster value is in place, so it finds the booster
        // when it sets up its mode buttons.
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Matrix()));
        QVERIFY(!Matrix()->OptBtnHPControl(0)->isEnabled());
        // A stored manual mode opens as current.
        QVERIFY(Matrix()->OptBtnHPControl(1)->Value());
    }

    void matdefRoundTripRestoresEverything() {
        OpenMatrix();
        frmResistTestCondMatrix* m = Matrix();
        // The state to be saved differs from a cleared page in channel, mode, values and cells,
        // and reaches the last column, 11, so that a field lost in the file shows up.
        TickTo(m->CheckChannel(0), false);
        TickTo(m->CheckChannel(1), true);
        TickTo(m->OptBtnHPControl(2), true);
        TypeInto(m->txtBoxControl(0), "4", m->txtBoxControl(1));
        TypeInto(m->txtBoxControl(1), "12", m->txtBoxControl(2));
        TickTo(m->Cell(1, 4), true);
        TickTo(m->Cell(2, 11), true);
        TypeInto(m->cboMatrixFileName, "Round.MATDEF");
        Click(m->SonicClickSaveBtn);
        QVERIFY(QFile::exists(fx.Data("Resist/Matrix/Round.MATDEF")));
        Click(m->SonicClickClearBtn);
        // Clear is followed by the opposite channel ticks, so each value found after the load must
        // have been restored from the file.
        TickTo(m->CheckChannel(1), false);
        TickTo(m->CheckChannel(0), true);
        QVERIFY(m->OptBtnHPControl(0)->Value());
        // Loaded as "Round": the same file, whatever the case of the suffix.
        TypeInto(m->cboMatrixFileName, "Round.matdef");
        Click(m->SonicClickLoadBtn);
        QVERIFY2(BoxPrompts().isEmpty(), qPrintable(BoxPrompts().join(" // ") + Env().ReadFile(fx.Data("Resist/Matrix/Round.MATDEF"))));
        QCOMPARE(m->CheckChannel(0)->Value(), vbUnchecked);
        QCOMPARE(m->CheckChannel(1)->Value(), vbChecked);
        QVERIFY(m->OptBtnHPControl(2)->Value());
        QCOMPARE(m->txtBoxControl(0)->Text(), QString("4.00"));
        // Entries from the file get the same formatting as typed ones: 4 shows two decimals and 12
        // shows one.
        QCOMPARE(m->txtBoxControl(1)->Text(), QString("12.0"));
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 11; ++c)
                QCOMPARE(m->Cell(r, c)->Value() == vbChecked, (r == 1 && c == 4) || (r == 2 && c == 11));
        // A file that is not there: said, and the matrix stays.
        TypeInto(m->cboMatrixFileName, "absent");
        Click(m->SonicClickLoadBtn);
        QVERIFY(BoxPrompts().contains("Error: Matrix File absent.matdef is missing, empty or damaged; the matrix is unchanged."));
        QCOMPARE(m->Cell(1, 4)->Value(), vbChecked);
    }

    void airFlowEntriesClampConvertAndDefault() {
        OpenMatrix();
        frmResistTestCondMatrix* m = Matrix();
        MaskEdBox* e = m->MaskEdBoxAirFlow(1);
        // In feet per minute an entry above 1000 is brought down to 1000, and an emptied box
        // becomes 0 rather than staying blank.
        TypeInto(e, "1500", m->MaskEdBoxAirFlow(2));
        QCOMPARE(e->Text(), QString("1000"));
        TypeInto(e, "", m->MaskEdBoxAirFlow(2));
        QCOMPARE(e->Text(), QString("0"));
        TypeInto(e, "100", m->MaskEdBoxAirFlow(2));
        // "." cannot be typed in feet per minute.
        PressKeyIn(e, Qt::Key_End);
        PressKeyIn(e, Qt::Key_Period);
        QCOMPARE(e->Text(), QString("100"));
        TickTo(m->OptionAirFlow(1), true);
        // 100 ft/min divided by 200 is 0.50 m/sec, and the 1000 of the last column becomes 5.00.
        // Switching back must give 100 again with no loss from rounding.
        QCOMPARE(e->Text(), QString("0.50"));
        QCOMPARE(m->MaskEdBoxAirFlow(10)->Text(), QString("5.00"));
        TickTo(m->OptionAirFlow(0), true);
        QCOMPARE(e->Text(), QString("100"));
        TickTo(m->OptionAirFlow(1), true);
        Click(m->SonicClickDefaultBtn);
        // The defaults are filled in using the units chosen at that moment: 100 ft/min for the
        // second column appears as 0.50 and the 0 of the first as 0.00.
        QCOMPARE(m->MaskEdBoxAirFlow(1)->Text(), QString("0.50"));
        QCOMPARE(m->MaskEdBoxAirFlow(0)->Text(), QString("0.00"));
    }

    void matrixSaveThatCannotBeWrittenSaysSo() {
        OpenMatrix();
        Env().WriteFile(fx.Data("Resist/Matrix"), "a file where the folder belongs");
        // The plain file was put in place before the first save, so the server has no folder to
        // write into and must report the full path of the file it could not write.
        TypeInto(Matrix()->cboMatrixFileName, "blocked");
        Click(Matrix()->SonicClickSaveBtn);
        QVERIFY2(BoxPrompts().contains("Error: Matrix File save failed!\r\n" + G().gDataDir + "Resist/Matrix/blocked.matdef"
                                  " could not be written: a file stands where its folder belongs."),
                 qPrintable(BoxPrompts().join(" // ")));
    }

    void windLookupColumnsWithoutAKeyCannotBeTicked() {
        Env().WriteFile(Env().AppDir() + "SerialLookup/$$Init.232", "");
        Env().WriteFile(Env().AppDir() + "SerialLookup/$$wind.232", "@units=english\r\n100:FLOW 100\r\n200:FLOW 200\r\n");
        OpenMatrix();
        frmResistTestCondMatrix* m = Matrix();
        TickTo(m->chkBoxWindLookup, true);
        // The table has two keys, which fill the first two of the eleven columns. The others show
        // "-" and their cells are greyed.
        QCOMPARE(m->MaskEdBoxAirFlow(0)->Text(), QString("100"));
        QCOMPARE(m->MaskEdBoxAirFlow(1)->Text(), QString("200"));
        QCOMPARE(m->MaskEdBoxAirFlow(2)->Text(), QString("-"));
        QVERIFY(m->Cell(1, 1)->isEnabled());
        QVERIFY(!m->Cell(1, 3)->isEnabled());
        TickTo(m->CheckChannel(0), true);
        TickTo(m->OptBtnHPControl(2), true);
        TypeInto(m->txtBoxControl(0), "2", m->txtBoxControl(1));
        TickTo(m->Cell(1, 2), true);
        // Even a tick set behind the page's back never makes "-" an air flow.
        m->Cell(1, 3)->SetValue(vbChecked);
        // SetValue works on a greyed cell too, so the tick in column 3 is really set and Continue
        // itself has to leave it out.
        Click(m->SonicClickContinueBtn);
        QVERIFY2(WaitActive(fx.Recal()), qPrintable(BoxPrompts().join(" // ")));
        const QString file = fx.Data("MX");
        // Column 2 is the only tick stored, although the cell of column 3 was set as well. The air
        // flow list must likewise hold no "-", which is a mark on the page and not a number.
        QCOMPARE(Ini(file, "ResistMatrixSetup", "TestRow1"), QString("2,0,-1,0,0,0,0,0,0,0,0,0"));
        QVERIFY(!Ini(file, "ResistMatrixSetup", "AirFlowValues").contains("-"));
    }

    void matrixPageRendered() {
        OpenMatrix();
        TickTo(Matrix()->OptBtnHPControl(3), true);
        Shot(Matrix());
        // The target Tj limits do not depend on the analyzer, so the whole label can be compared
        // with a fixed text.
        QCOMPARE(Matrix()->LabelControlUnits->text(), QString(" Target-Tj\r\n Control\r\n60-200C"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the code generated by moc has to be included
// after it; without that the meta-object would be undefined when the program is linked.
KESTREL_QTEST_MAIN(ResistPagesTest)
#include "test_ResistPages.moc"
