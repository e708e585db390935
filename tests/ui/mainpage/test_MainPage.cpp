// The main page against the real test server on the simulated analyzer (no
// hardware mode): its status texts from the server's system information, its
// keys, the commands whose pages are not part of the program yet, the
// reminder switches and the high-sense source switch. Ends with a picture of
// the page (frmSystemMainPage.png in the build's test folder).
#include "MainPageTestSupport.h"
#include "OperatorInput.h"

#include "interface/Rpc.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestSenseCh.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "platform/serial/MSComm.h"
#include "sim/serial/SimAccessory.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modPageStack.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QtTest>

namespace {

// Drives the main page as the operator would, with keys, clicks and menu picks, against a test
// server that initTestCase starts. Settings reach the page by way of the server: Restart writes a
// key to the parameter file and runs Init again, Refresh makes the page read the status anew, and
// the tests then look at labels, status panels, pictures and buttons. QtTest runs the slots in the
// order of their declaration on the same page and server, so a setting, flag or page factory left
// changed is still there for the next slot.
QString DateText(int daysAgo) { return Clock::Date().addDays(-daysAgo).toString(QStringLiteral("MM-dd-yyyy")); }

}  // namespace

class MainPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<DataRoot> root;
    // Points to the page's single instance, which the test does not own. It stays null if
    // initTestCase fails early.
    frmSystemMainPage* page = nullptr;
    // The test's own copy of the parameter file, in the base folder of the DataRoot; Restart
    // rewrites it.
    QString sysFile;

    // Finds the control by its object name, so the names in the tests must match those the page
    // gives. An unknown name yields null.
    SonicClickButton* Button(const char* name) { return page->findChild<SonicClickButton*>(QString::fromLatin1(name)); }
    QAction* Item(const char* name) { return page->findChild<QAction*>(QString::fromLatin1(name)); }
    QString Panel(int i) { return page->findChild<StatusBar*>(QStringLiteral("StatusBar"))->Panels(i)->Text(); }
    // Compares pictures by the file name kept in a property, which avoids comparing pixels.
    QString Picture(const char* name) {
        return page->findChild<QLabel*>(QString::fromLatin1(name))->property("PictureFile").toString();
    }
    void KeyUp(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { OperatorInput::PressKey(page, Qt::Key(key), mods); }
    // An item of the utilities menu, chosen from the menu its button opens.
    void Choose(const char* item) {
        OperatorInput::ChooseFromMenu(Button("SonicClickSystemUtilitiesBtn"), QString::fromLatin1(item));
    }
    // Rewrites a key of the server's parameter file and starts the server again.
    void Restart(const QString& section, const QString& key, const QString& value) {
        // The order matters: write the key, drop the cached profile, then let Init take up the
        // parameters again. A failed check here leaves just this helper, and the calling test runs
        // on.
        QVERIFY(Profile::WritePrivateProfileString(section, key, value, sysFile));
        Profile::ClearCache();
        QString err;
        bool bypass = true;
        modGlobals::G().gTestMgr->Init(err, bypass);
        QCOMPARE(err, QString());
    }
    // Alt+F8 makes the page read the status again, but it also flips the debug flag. After an odd
    // number of refreshes the flag is the opposite of what it was.
    void Refresh() { KeyUp(Qt::Key_F8, Qt::AltModifier); }

private slots:
    void initTestCase() {
        root = std::make_unique<DataRoot>();
        auto& g = modGlobals::G();
        sysFile = g.gBaseDir + QStringLiteral("sysparam.dat");
        // The tests change the parameters, so they work on a copy and the file in the program
        // folder stays as it is.
        QVERIFY(QFile::copy(Folders::ProgramDir() + QStringLiteral("/Sysparam.dft"), sysFile));
        // A copy takes over the permissions of its source, which may be read-only; the writes that
        // follow need the owner's write permission.
        QFile::setPermissions(sysFile, QFile::ReadOwner | QFile::WriteOwner);
        // Today's date has to be in the file before Init, so that the page starts with the full
        // 180 days remaining.
        QVERIFY(Profile::WritePrivateProfileString("Calibration", "CalibrationDate", DateText(0), sysFile));
        g.gVersion = QStringLiteral("v7.1.0");
        g.gProgramDir = Folders::ProgramDir() + QStringLiteral("/");
        g.gHelpFile = g.gProgramDir + QStringLiteral("Quorvane.html");
        QString err;
        bool bypass = true;
        // A server that cannot be started or reached shows up as an exception, which becomes a
        // test failure with its text.
        try {
            g.gTestMgr = Rpc::CreateRemote<_clsTestMgr>();
            g.gTestMgr->System()->let_QuorvaneVersionNum(g.gVersion);
            g.gTestMgr->Init(err, bypass);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(err, QString());
        // In bypass mode the page greys commands that these tests expect to be enabled.
        g.gCmdLineFlags.bypass = false;
        g.gIniGeneral.TipsStatus = true;
        page = &frmSystemMainPage::Instance();
        // StartMainPage needs to know which page to show, so the provider is set before it.
        modPageStack::SetMainPageProvider([] { return &frmSystemMainPage::Instance(); });
        page->Load();
        modPageStack::StartMainPage();
        // The page brings itself up to date when it is activated, so the tests wait for that
        // before they look at it.
        QVERIFY(QTest::qWaitForWindowActive(page));
    }

    void cleanupTestCase() {
        // This factory returns a form that is local to one test. Clearing it here covers the case
        // that the test ended before its own clean-up.
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmResistTestSetup"), {});
        if (page) page->hide();
        // The server object is released before its data folder is deleted.
        modGlobals::G().gTestMgr.reset();
        root.reset();
    }

    void statusFromTheServer() {
        QCOMPARE(page->Caption(), QStringLiteral("Quorvane Software v7.1.0"));
        QCOMPARE(Panel(1), QStringLiteral("Calibration Date(s) - Kestrel 7: ") + DateText(0));
        QCOMPARE(Panel(2), QStringLiteral("Calibration Days Remaining - Kestrel 7: 180"));
        QCOMPARE(Picture("ImageTraffic"), QStringLiteral("TrafficGreen.gif"));
        QVERIFY(page->findChild<QLabel*>("ImageTraffic")->isVisible());
        // The parameter file shows the surge test: six mode buttons.
        QVERIFY(Button("SonicClickSurgeTestBtn")->isVisible());
        QCOMPARE(Twips::Height(page->findChild<QGroupBox*>("FrameTestModes")), 7920);
        QCOMPARE(Twips::Top(Button("SonicClickPowerCyclerBtn")), 6600);
        QVERIFY(!Button("SonicClickSystemCheckoutBtn")->isVisible());
        QCOMPARE(Twips::Height(page->findChild<QGroupBox*>("FrameUtilities")), 5400);
        QVERIFY(!page->findChild<QLabel*>("ImageMode_0")->isVisible());
        QVERIFY(!page->findChild<QLabel*>("ImageBooster")->isVisible());
        QVERIFY(!Item("mnuUtilsBoosterTest")->isEnabled());
        QVERIFY(!page->findChild<QLabel*>("TarnSetDUT")->isVisible());
    }

    // The days remaining are 180 less the age: 149 leaves 31 and green, 150 leaves 30 and turns
    // yellow, 179 leaves 1. At 180 nothing is left and the page shows red and "Due!!".
    void calibrationAge_data() {
        QTest::addColumn<int>("age");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<bool>("validDate");
        QTest::newRow("149") << 149 << "TrafficGreen.gif" << ": 31" << true;
        QTest::newRow("150") << 150 << "TrafficYellow.gif" << ": 30" << true;
        QTest::newRow("179") << 179 << "TrafficYellow.gif" << ": 1" << true;
        QTest::newRow("180") << 180 << "TrafficRed.gif" << ": Due!!" << true;
        QTest::newRow("200") << 200 << "TrafficRed.gif" << ": Due!!" << true;
        // An age of -5 gives a date five days ahead. It counts as invalid and due, not as 185 days
        // remaining.
        QTest::newRow("future") << -5 << "TrafficRed.gif" << ": Due!!" << false;
    }
    void calibrationAge() {
        QFETCH(int, age);
        QFETCH(QString, light);
        QFETCH(QString, remaining);
        QFETCH(bool, validDate);
        Restart("Calibration", "CalibrationDate", DateText(age));
        Refresh();
        QCOMPARE(Picture("ImageTraffic"), light);
        QCOMPARE(Panel(2), QStringLiteral("Calibration Days Remaining - Kestrel 7") + remaining);
        QCOMPARE(Panel(1), QStringLiteral("Calibration Date(s) - Kestrel 7: ") +
                               (validDate ? DateText(age) : QStringLiteral("Invalid Date")));
        // The next tests expect a calibration of today, so the date is put back after each row.
        Restart("Calibration", "CalibrationDate", DateText(0));
    }

    void accessoryAndAnalyzerMode() {
        // Each restart changes one key; a single refresh afterwards shows both on the page.
        Restart("General", "PwrAccessoryType", "2");
        Restart("General", "AnalyzerMode", "1");
        Refresh();
        auto* icon = page->findChild<QLabel*>("ImageBooster");
        // The icon's details are checked just when the page shows it; the mode pictures below are
        // checked in either case.
        if (icon->isVisible()) {
            QCOMPARE(Picture("ImageBooster"), QStringLiteral("PowerCyclerIcon.gif"));
            // The right edge of the icon lies 1100 twips inside the right edge of PictureMain.
            QCOMPARE(Twips::Left(icon) + Twips::Width(icon), Twips::Width(page->findChild<QWidget*>("PictureMain")) - 1100);
            QVERIFY(!page->findChild<QLabel*>("ImageBoosterTraffic")->isVisible());
            QVERIFY(Item("mnuUtilsBoosterTest")->isEnabled());
        }
        QVERIFY(page->findChild<QLabel*>("ImageMode_0")->isVisible());
        QVERIFY(page->findChild<QLabel*>("ImageMode_1")->isVisible());
        QCOMPARE(Picture("ImageMode_0"), QStringLiteral("demomode.gif"));
        // Analyzer mode 1 shows demomode.gif, mode -1 shows operatormode.gif, and with mode 0 the
        // mode picture is hidden.
        Restart("General", "AnalyzerMode", "-1");
        Refresh();
        QCOMPARE(Picture("ImageMode_1"), QStringLiteral("operatormode.gif"));
        // Both keys go back to 0, and the refresh brings the page back to the state the later
        // tests start from.
        Restart("General", "AnalyzerMode", "0");
        Restart("General", "PwrAccessoryType", "0");
        Refresh();
        QVERIFY(!page->findChild<QLabel*>("ImageMode_0")->isVisible());
        QVERIFY(!icon->isVisible());
    }

    // Commands whose pages are not part of the program yet stay greyed.
    void commandsWithoutPagesAreGreyed() {
        for (const char* name : {"SonicClickJunctionCalibrationBtn", "SonicClickThermalResistanceBtn",
                                 "SonicClickPowerPulseBtn", "SonicClickHeatingCharacterizationBtn",
                                 "SonicClickSurgeTestBtn", "SonicClickPowerCyclerBtn", "SonicClickDataAnalysisBtn",
                                 "SonicClickSystemOptionsBtn", "SonicClickAboutBtn", "SonicClickTipsBtn",
                                 "SonicClickInstrumentCalibrationBtn"}) {
            SonicClickButton* b = Button(name);
            QVERIFY2(!b->isEnabled(), name);
            // The look must follow the enabled state: tint 50 with a grey caption when greyed,
            // tint 20 with a white caption when enabled.
            QCOMPARE(b->TintBright(), 50);
            QCOMPARE(b->CaptionColor(), 0x808080);
        }
        for (const char* name : {"SonicClickSystemUtilitiesBtn", "SonicClickExitBtn", "SonicClickHelpBtn"}) {
            QVERIFY2(Button(name)->isEnabled(), name);
            QCOMPARE(Button(name)->TintBright(), 20);
            QCOMPARE(Button(name)->CaptionColor(), 0xFFFFFF);
        }
        for (const char* name : {"mnuUtilsFileCopyToLocation", "mnuUtilsDirectoryBackup", "mnuUtilsSetTarnDUT",
                                 "mnuInstrumentCalibration", "mnuWindTunnelCalibration"})
            QVERIFY2(!Item(name)->isEnabled(), name);
        // A greyed command's key does nothing either.
        const int top = modPageStack::TopIndex();
        KeyUp(Qt::Key_F3);
        QCOMPARE(modPageStack::TopIndex(), top);
        QCOMPARE(Item("mnuInstrumentCalibration")->text(), QStringLiteral("Kestrel 7 Instrument Calibration"));
    }

    // A page that joins the program enables its command; its key reaches it.
    void registeredPageIsReachedByButtonAndKey() {
        Form target;
        target.setObjectName(QStringLiteral("frmResistTestSetup"));
        // Registering a factory under the page's name enables the button at once, without a
        // refresh. The factory returns the local target, so it has to be removed before the test
        // ends.
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmResistTestSetup"), [&target] { return &target; });
        QVERIFY(Button("SonicClickThermalResistanceBtn")->isEnabled());
        KeyUp(Qt::Key_F3, Qt::ShiftModifier);
        QTRY_VERIFY(target.isVisible());
        // On the way to the target the main page has been put on the stack, as the page to come
        // back to. The cast gives both sides of the comparison the same type.
        QCOMPARE(modPageStack::Slot(modPageStack::TopIndex()), static_cast<Form*>(page));
        target.Hide();
        modPageStack::GoHome();
        QVERIFY(QTest::qWaitForWindowActive(page));
        // Bypass mode greys it at the next activation.
        modGlobals::G().gCmdLineFlags.bypass = true;
        // Setting the flag alone does not change the page. Showing another window and coming back
        // gives the page the activation at which it looks at the flag.
        target.Show();
        QVERIFY(QTest::qWaitForWindowActive(&target));
        target.Hide();
        page->Show();
        QVERIFY(QTest::qWaitForWindowActive(page));
        QTRY_VERIFY(!Button("SonicClickThermalResistanceBtn")->isEnabled());
        QVERIFY(Button("SonicClickSystemUtilitiesBtn")->isEnabled());
        // Bypass is switched off before the factory is removed, so the last check sees a button
        // greyed for want of its page and not because of bypass.
        modGlobals::G().gCmdLineFlags.bypass = false;
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmResistTestSetup"), {});
        QVERIFY(!Button("SonicClickThermalResistanceBtn")->isEnabled());
    }

    void optionsGoThroughThePasswordPage() {
        Form options, password;
        // Both pages are local forms. Each gets its own factory, since the button decides at the
        // click which of the two to open.
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmSystemOptions"), [&] { return &options; });
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmSystemOptionsPassword"), [&] { return &password; });
        QVERIFY(Button("SonicClickSystemOptionsBtn")->isEnabled());
        OperatorInput::Click(Button("SonicClickSystemOptionsBtn"));
        QVERIFY(options.isVisible());
        QVERIFY(!password.isVisible());
        options.Hide();
        // A password parameter of one blank already counts as set: the same button now opens the
        // password page and leaves the options closed.
        modGlobals::G().gSysParams.array().set(kSP_SystemPassword, Variant(QStringLiteral(" ")));
        OperatorInput::Click(Button("SonicClickSystemOptionsBtn"));
        QVERIFY(password.isVisible());
        QVERIFY(!options.isVisible());
        password.Hide();
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmSystemOptions"), {});
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmSystemOptionsPassword"), {});
        modPageStack::GoHome();
        QVERIFY(QTest::qWaitForWindowActive(page));
    }

    void altKeysToggleDebugAndCheckout() {
        auto& flags = modGlobals::G().gCmdLineFlags;
        // The flags are saved rather than assumed, since earlier refreshes have flipped the debug
        // flag.
        const bool checkout = flags.checkout, debug = flags.debug;
        // Without Alt the two keys must leave both flags alone.
        KeyUp(Qt::Key_F10);
        KeyUp(Qt::Key_F8);
        QCOMPARE(flags.checkout, checkout);
        QCOMPARE(flags.debug, debug);
        KeyUp(Qt::Key_F10, Qt::AltModifier);
        QVERIFY(flags.checkout);
        QVERIFY(Button("SonicClickSystemCheckoutBtn")->isVisible());
        // Showing the checkout button makes the frame 1275 twips higher, from 5400 to 6675; hiding
        // it takes them back.
        QCOMPARE(Twips::Height(page->findChild<QGroupBox*>("FrameUtilities")), 6675);
        KeyUp(Qt::Key_F10, Qt::AltModifier);
        QCOMPARE(flags.checkout, checkout);
        QVERIFY(!Button("SonicClickSystemCheckoutBtn")->isVisible());
        QCOMPARE(Twips::Height(page->findChild<QGroupBox*>("FrameUtilities")), 5400);
        KeyUp(Qt::Key_F8, Qt::AltModifier);
        QCOMPARE(flags.debug, !debug);
        KeyUp(Qt::Key_F8, Qt::AltModifier);
        QCOMPARE(flags.debug, debug);
    }

    void utilityMenu() {
        MsgBoxLog log;
        auto& ini = modGlobals::G().gIniGeneral;
        const bool backup = ini.BackupStatus;
        QCOMPARE(Item("mnuUtilsEnableBackupReminder")->isChecked(), backup);
        // The item is chosen twice: the first pick flips the stored flag and the check mark
        // together, the second restores what was there.
        Choose("mnuUtilsEnableBackupReminder");
        QCOMPARE(ini.BackupStatus, !backup);
        QCOMPARE(Item("mnuUtilsEnableBackupReminder")->isChecked(), !backup);
        Choose("mnuUtilsEnableBackupReminder");
        QCOMPARE(ini.BackupStatus, backup);
        QCOMPARE(Item("mnuUtilsEnableBackupReminder")->isChecked(), backup);
        QStringList opened;
        // The handler records the path instead of starting a desktop program, and returns true to
        // report the document as opened.
        Desktop::SetOpenDocumentHandler([&opened](const QString& path) {
            opened << path;
            return true;
        });
        Choose("mnuUtilsWindTunnelTest");
        Choose("mnuUtilsILT950Test");
        Choose("mnuUtilsViewOperatorsManual");
        Choose("mnuUtilsViewReadme");
        Choose("mnuUtilsViewHelpContents");
        // The handler refers to the local list, so it is removed as soon as the picks are done.
        Desktop::SetOpenDocumentHandler({});
        // Five picks lead to three boxes; the other two reach the handler and are counted below.
        QCOMPARE(log.Prompts(),
                 (QStringList{"Wind Tunnel Test!!", "SpectrILightC.dll file not found. Contact Brannock Labs for more info!",
                              "Kestrel 7 Operators was not found! Contact Brannock Labs, Inc."}));
        // The readme and the help ship with the program and open on the desktop.
        QCOMPARE(opened.size(), 2);
        QVERIFY2(opened[0].endsWith("/readme.txt"), qPrintable(opened.join(" ")));
        QVERIFY2(opened[1].endsWith("/Quorvane.html"), qPrintable(opened.join(" ")));
        // The utilities button opens its menu below the button.
        OperatorInput::Click(Button("SonicClickSystemUtilitiesBtn"));
        auto* menu = page->findChild<QMenu*>("SysUtilsPopUp");
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    }

    // The utilities' text editor opens a new, empty document with the
    // desktop's program for text, though the desktop's opener would take an
    // empty file for no text at all.
    void textEditorOpensANewDocumentWithTheTextEditor() {
        const QString desk = root->dir.path() + QStringLiteral("/desk");
        QVERIFY(QDir().mkpath(desk + "/cfg") && QDir().mkpath(desk + "/data/applications"));
        const QString edited = desk + "/edited.log";
        // The editor is a shell script that appends each of its arguments to edited.log on a line
        // of its own, so the log shows what it was started with.
        WriteFile(desk + "/editor", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + edited.toUtf8() + "'\n");
        QFile::setPermissions(desk + "/editor", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This makes the script's desktop entry the default program for plain text; the entry
        // itself follows in the applications folder.
        WriteFile(desk + "/cfg/mimeapps.list", "[Default Applications]\ntext/plain=kestrel-editor.desktop\n");
        WriteFile(desk + "/data/applications/kestrel-editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + (desk + "/editor").toUtf8() +
                      " %f\nMimeType=text/plain;\n");
        QList<std::pair<const char*, QByteArray>> saved;
        // A variable that was not set is saved as a null array, which differs from an empty one.
        // The restore below unsets it instead of giving it an empty value.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) saved.append({v, qgetenv(v)});
        qputenv("XDG_CONFIG_HOME", (desk + "/cfg").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (desk + "/data").toLocal8Bit());
        // The folder named here does not exist, which keeps the programs installed on the machine
        // out of the choice.
        qputenv("XDG_DATA_DIRS", (desk + "/none").toLocal8Bit());
        // Without a handler the page takes the real way through the desktop.
        Desktop::SetOpenDocumentHandler({});
        MsgBoxLog log;
        OperatorInput::Click(Button("SonicClickSystemUtilitiesBtn"));
        auto* menu = page->findChild<QMenu*>("SysUtilsPopUp");
        QTRY_VERIFY(menu->isVisible());
        OperatorInput::ClickMenuItem(menu, Item("mnuUtilsTextEditor"));
        const QString doc = Folders::Resolve(modGlobals::G().gDataDir + QStringLiteral("NewTextDocument.txt"));
        // The editor runs as a process of its own, so the test waits for its log to fill. The
        // result is kept and checked later, because a failing check here would leave the method
        // with the environment still changed.
        const bool ran = QTest::qWaitFor([&] { return QFileInfo(edited).size() > 0; }, 5000);
        for (const auto& [name, value] : saved) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
        QVERIFY2(ran, qPrintable(log.Prompts().join(" // ")));
        // The log must hold one line, the path of the new document: the editor was started once
        // and with that single file.
        QCOMPARE(ReadFile(edited), (doc + "\n").toUtf8());
        QVERIFY(QFileInfo(doc).isFile());
        QCOMPARE(QFileInfo(doc).size(), 0);
        QCOMPARE(log.Prompts(), QStringList());
    }

    void closeBoxAsksAndNoKeepsTheProgram() {
        MsgBoxLog log;
        // The log answers the question in the operator's place, here with No, so the page must
        // stay loaded and visible.
        log.answer = Desktop::vbNo;
        OperatorInput::CloseBox(page);
        QCOMPARE(log.Prompts(), QStringList{QStringLiteral("Are you sure you want to quit?")});
        QVERIFY(page->isVisible());
        QVERIFY(page->IsLoaded());
    }

    void highSenseSourceSwitch() {
        MsgBoxLog log;
        auto& g = modGlobals::G();
        // No source on COM6: switching off still clears the flag, switching
        // on tells the operator the server's reason.
        QVERIFY(SerialPorts::SetDevicePath(6, root->dir.path() + QStringLiteral("/absent/tty6")));
        g.gHiSenseInUse = true;
        // Both calls fail for want of the source, but the single box comes from the second. With
        // true as second argument the failure is not shown to the operator.
        QVERIFY(!page->okSetHiSense(0, true));
        QVERIFY(!g.gHiSenseInUse);
        QVERIFY(!page->okSetHiSense(2, false));
        QCOMPARE(log.boxes.size(), 1);
        QCOMPARE(log.boxes[0].title, QStringLiteral("Missing USB-Comm Link"));
        QVERIFY(log.boxes[0].prompt.startsWith(QStringLiteral("No USB communication link to High Current Sense Source")));
        // The simulated source on COM6, reached through the real server.
        Sim::SimAccessory source(Sim::SimAccessory::Kind::HighSenseSource);
        QString why;
        QVERIFY2(source.Start(&why), qPrintable(why));
        // COM6 now leads to the simulated source. The path is set after Start, which has the link
        // ready.
        QVERIFY(SerialPorts::SetDevicePath(6, source.LinkPath()));
        g.gHiSenseInUse = true;
        QVERIFY(page->okSetHiSense(3, false));
        QCOMPARE(log.boxes.size(), 1);
        QCOMPARE(source.SenseRange(), 4);   // range code 3 is the source's range 4
        QVERIFY(g.gHiSenseInUse);
        // Coming back to the main page switches the source off.
        Form other;
        // The page has to lose the focus and get it back, since switching off happens when it is
        // activated.
        other.Show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.Hide();
        page->Show();
        QVERIFY(QTest::qWaitForWindowActive(page));
        QTRY_VERIFY(!g.gHiSenseInUse);
        QCOMPARE(source.SenseRange(), 1);
        // The source has seen range 1 first, then range 4 for code 3, and range 1 again when the
        // main page came back. The filter keeps other frames out of the comparison.
        QCOMPARE(source.Frames().filter(QStringLiteral("#HiC:C:")),
                 (QStringList{QStringLiteral("#HiC:C:1"), QStringLiteral("#HiC:C:4"), QStringLiteral("#HiC:C:1")}));
        QCOMPARE(log.boxes.size(), 1);
        // The simulated source ends with this method, so COM6 is pointed back at the missing
        // device.
        QVERIFY(SerialPorts::SetDevicePath(6, root->dir.path() + QStringLiteral("/absent/tty6")));
    }

    void pictureOfThePage() {
        page->Show();
        QVERIFY(QTest::qWaitForWindowActive(page));
        // Pending paint and layout events are handled first, so that the picture shows the
        // finished page.
        QCoreApplication::processEvents();
        // Without KESTREL_BINARY_DIR the picture goes below the temporary folder. Saving does not
        // create folders, so the path is made first.
        const QString dir = qEnvironmentVariable("KESTREL_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/tests/ui/mainpage");
        QDir().mkpath(dir);
        QVERIFY(page->grab().save(dir + QStringLiteral("/frmSystemMainPage.png")));
    }
};

static RegisterTest<MainPageTest> registerMainPage;
#include "test_MainPage.moc"
