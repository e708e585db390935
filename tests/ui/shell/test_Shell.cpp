// The frame of Quorvane: start-up against the real server on the simulated
// analyzer, its fatal paths, the page stack, the settings files, the small
// file routines and the start-up dialogs.
#include "ShellTestSupport.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "platform/sound/Sound.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormMsgBox.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/WaitCursor.h"
#include "ui/shell/frmSystemBoosterSerialNum.h"
#include "ui/shell/frmSystemHeatingCurrent.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/frmSystemSerialNum.h"
#include "ui/shell/frmSystemSysparamCheck.h"
#include "ui/shell/frmSystemTcCalWarning.h"
#include "ui/shell/frmSystemTips.h"
#include "ui/shell/frmSystemWarnAnalyzerOFF.h"
#include "ui/shell/modCDUtils.h"
#include "ui/shell/modEnvChecks.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modOsFacts.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modShellPages.h"
#include "ui/shell/modStartup.h"
#include "ui/shell/modWaitUtils.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

#include "DialogAnswer.h"
#include "OperatorInput.h"
#include "QtTestRunner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using modGlobals::G;
using namespace ShellTestSupport;
using namespace OperatorInput;

// Runs the program's shell from start-up to exit and then tries its page stack, settings files,
// file routines and dialogs one by one. Tests that need a server install a parameter file, script
// their answers, call modStartup::Main and then look at G(), at the page stack and at the recorded
// boxes; the others fill the fields of G() they need and call one module directly. Answers and
// WhenShown actions have to be in place before the call that opens a box or modal dialog, because
// that call does not return until it is answered. Recorded boxes are compared as text, button
// number and title joined by bars.
class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Start-up against the real server.
    void startupReachesMainPageWithServerInformation();
    void missingSysparamIsRecoveredFromDefaultCopy();
    void missingSysparamWithoutDefaultIsFatal();
    void serverProgramMissingIsFatal();
    void analyzerOffEndsProgramThroughWarning();
    void hungServerIsAskedAboutRetryWaitsCancelEndsServerAndProgram();
    void silentServerShowsTheWaitCursorAndAStatusText();
    void damagedSysparamIsRestoredAndKept_data();
    void damagedSysparamIsRestoredAndKept();
    void documentsWithoutAProgramSaySo();
    void secondInstanceIsRefused();
    void exitAnsweredNoWritesIniAndStays();
    void closeBoxEndsTheProgramAsExitDoes();
    void identityDialogsSettleSerialAndCurrentLimit();
    void uncalibratedThermocouplesWarnAndCloseByThemselves();

    // Pieces of the start-up.
    void commandLineSetsAtMostOneFlag_data();
    void commandLineSetsAtMostOneFlag();
    void liveUpdateFolderKeepsOnlyOtherFiles();
    void certificateFilesMoveToTheServersCertificateFolder();
    void freshDataRootHasTheServersFoldersOnly();
    void daqConfigMovesAndOverwrites();
    void displayNeedsSevenHundredSixtyEightPixels();
    void regionalCheckWantsPointAsMonetarySeparator();
    void osNames_data();
    void osNames();

    // Page stack.
    void backWalksTheStackDownToTheMainPage();
    void overflowAtTwentyOneReplacesTopSlot();
    void showPageDoesNotPush();
    void lateActivationOfAPageLeftSinceRaisesNothing();
    void captionAndQuitQuestion();

    // Settings files.
    void iniDefaultsWithoutFile();
    void iniWrittenAndReadBack();
    void iniBadValueKeepsItsDefaultAndReadingGoesOn();
    void iniBadValueIsReportedOncePerRun();
    void iniIntegersRoundHalfToEven();
    void iniSurgeKeyWrittenOnlyWithSysParams();
    void iniLongRemoteStorePathsStayWhole();
    void handlerDelaysAndHiSenseRanges();
    void tipsWrapToFirstLine();
    void senseCurrentTexts();

    // File routines and error box.
    void fileRoutines();
    void removeFileFailureShowsErrorBox();
    void errorMsgTakesTheHandledError();
    void daysSinceAndSecondsLeft();

    // Dialogs.
    void warnAnalyzerOffShowsFaultTexts();
    void analyzerFaultDialogOpensCentredOnItsPage();
    void serialNumberDialogs();
    void heatingCurrentDefaultsToTwoAmps();
    void sysparamCheckSelectsAndChanges();
    void defaultSysparamCopyNeedsExactName();
    void cdCopyFindsDiscByLabel();
};

// Qt Test calls this before each test function and before each data row, so every row of a
// data-driven test has its own empty temporary data root, empty box list and reset G().
void ShellTest::init() { Env().SetUp(); }
// Runs after a failed check as well. A failing QVERIFY leaves the test function at once, so a main
// page or server still up at that moment is taken down here and not by the test's own last lines.
void ShellTest::cleanup() { Env().TearDown(); }

// ---------------------------------------------------------------- start-up

// Starts the program and expects the main page to be up.
// A call to the server while its process is stopped; the process goes on
// once goOn (asked from another thread every 50 ms) says so, or after 20 s.
// True when the call got its answer.
bool CallWhileServerStopped(int pid, const std::function<bool()>& goOn) {
    ::kill(pid, SIGSTOP);
    // The test's own thread is held in the server call below, so the process has to be resumed
    // from a second thread. goOn runs on that thread: one caller hands in a read of an atomic
    // flag, the other a time point copied into the lambda. Keep to that pattern, since plain
    // variables written by the test thread would be a data race.
    std::thread resume([pid, goOn] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!goOn() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(pid, SIGCONT);
    });
    // Stays false when the call throws or returns something other than an array. The exception is
    // caught here so that control reaches the join below in that case too.
    bool answered = false;
    try {
        answered = modGlobals::TheSystem()->SysParams().isArray();
    } catch (const std::exception&) {
    }
    // A std::thread destroyed while still joinable ends the whole process, so the join must come
    // before the return. The deadline in the loop bounds how long it can take when goOn never
    // turns true.
    resume.join();
    return answered;
}

// A macro and not a function, because QVERIFY2 fails a test by returning from the function it
// stands in; inside a helper it would leave just the helper. It therefore fits functions that
// return void, and a braced argument with a comma in it would be split in two by the preprocessor.
// On failure the recorded boxes are printed, which usually name the reason the start gave up.
#define START_OR_FAIL(args) QVERIFY2(modStartup::Main(args), qPrintable(Env().Boxes().join(" // ")))

// Follows one whole life of the program: the start fills G() from the server, the main page
// becomes slot 0 of the stack, and unloading that page ends program and server together. Other
// tests rely on this last step to shut down.
void ShellTest::startupReachesMainPageWithServerInformation() {
    Env().InstallSysparam();
    START_OR_FAIL({});
    QVERIFY(!modStartup::ProgramEnded());
    QVERIFY(G().gTestMgr);
    QCOMPARE(G().gVersion, QStringLiteral("v7.0.0"));
    // The number comes from the default parameter file, whose line Serial#=7001 the identity test
    // replaces by 0 to provoke the question for it.
    QCOMPARE(G().gSerialNum, 7001);
    QCOMPARE(G().gModelName, QStringLiteral("K7"));
    QVERIFY(G().gDataDir.endsWith(QLatin1String("/Quorvane/Data/")));
    QVERIFY(G().gSysParams.isArray());
    // The main page is up as the only entry of the stack.
    Form* main = modPageStack::MainPage();
    QVERIFY(main->isVisible());
    QCOMPARE(modPageStack::TopIndex(), 0);
    QCOMPARE(modPageStack::Slot(0), main);
    // The status texts of the main page come from the server's information.
    auto* status = main->findChild<StatusBar*>();
    QVERIFY(status);
    // Just the year is pinned here. The panel text below is built from the same G() value, so the
    // comparison holds for whatever form the date is delivered in.
    QVERIFY2(VB::CStr(G().gCalDate).contains("2026"), qPrintable(VB::CStr(G().gCalDate)));
    QCOMPARE(status->Panels(1)->Text(), "Calibration Date(s) - Kestrel 7: " + VB::CStr(G().gCalDate));
    QVERIFY2(status->Panels(2)->Text().startsWith("Calibration Days Remaining - Kestrel 7: "),
             qPrintable(status->Panels(2)->Text()));
    // The main page's unload ends the program and the server.
    main->Unload();
    QVERIFY(modStartup::ProgramEnded());
    QVERIFY(!G().gTestMgr);
    // The process may end a moment after the program has let go of it, so NoServerLeft looks
    // through /proc up to 200 times with 50 ms between, about 10 s in all. A zombie already counts
    // as ended there.
    QVERIFY(NoServerLeft());
}

// One server process is stopped twice. The first time the operator retries and the very same call
// completes; the second time the operator cancels and the call fails. The order matters, since
// after Cancel there is no server left to try again with.
void ShellTest::hungServerIsAskedAboutRetryWaitsCancelEndsServerAndProgram() {
    Env().InstallSysparam();
    QDir().mkpath(Env().AppDir());
    // Has to be written before the start, which reads it. With 0.5 s as the limit the question
    // appears soon enough for a stop of 1.5 s to be caught by it.
    Env().WriteFile(Env().AppDir() + "Quorvane.ini", "[General]\r\nServerNotRespondingSeconds=0.5\r\n");
    START_OR_FAIL({});
    QCOMPARE(G().gIniGeneral.ServerNotRespondingSeconds, 0.5);
    const int pid = ServerPid();
    QVERIFY(pid > 0);
    // In the form the message box handler records: the prompt, the button number as it was passed,
    // and the title. The whole entry is compared, so a change of buttons or title shows as well as
    // one of wording.
    const QString question = QStringLiteral(
        "The Test Server is not responding.\r\n\r\nClick Retry to keep waiting for it, or Cancel to end the "
        "Test Server and quit Quorvane.|53|Quorvane");
    // Retry: the call waits on and gets its answer once the server goes on.
    Env().Answer("The Test Server is not responding.", Desktop::vbRetry);
    // Taken before the process is stopped. The server is resumed once 1.5 s have gone by since
    // this moment, three times the configured 0.5 s, so the call cannot be answered without
    // passing through the question.
    const auto stopped = std::chrono::steady_clock::now();
    QVERIFY(CallWhileServerStopped(
        pid, [stopped] { return std::chrono::steady_clock::now() - stopped >= std::chrono::milliseconds(1500); }));
    // Looks for presence and not for a number, because each Retry starts another wait and the
    // question may come up again while the server is still stopped. After Cancel further down it
    // must have come exactly once.
    QVERIFY2(Env().Boxes().contains(question), qPrintable(Env().Boxes().join(" // ")));
    QVERIFY(!modStartup::ProgramEnded());
    // Cancel: the server is ended, the call fails and the program ends
    // without the lost-server message.
    Env().Boxes().clear();
    // Answer overwrites the entry stored for the same prefix, so Cancel takes the place of Retry.
    // The prefix has to be spelled exactly as before: with a different one both entries would
    // stay, and the handler uses the first that matches.
    Env().Answer("The Test Server is not responding.", Desktop::vbCancel);
    ::kill(pid, SIGSTOP);
    // A guard lets a server that was not ended go on, so the test cannot hang.
    std::thread guard([pid] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        ::kill(pid, SIGCONT);
    });
    // Turns true just for a VBError with this exact text. A call that returns normally, or one
    // that fails with another description, leaves it false and fails the check below.
    bool failed = false;
    try {
        modGlobals::TheSystem()->SysParams();
    } catch (const VBError& e) {
        failed = e.Description() == QStringLiteral("The RPC server is unavailable.");
    }
    // Joining would hold the test for the rest of the guard's 20 s. The thread works on its own
    // copy of pid and touches no local of this function, so it can outlive it.
    guard.detach();
    QVERIFY(failed);
    QCOMPARE(Env().Boxes().count(question), 1);
    // The program may end from the event loop after the failed call has come back, so the check is
    // repeated while events are processed.
    QTRY_VERIFY(modStartup::ProgramEnded());
    for (const QString& b : Env().Boxes()) QVERIFY2(!b.startsWith("Fatal Error"), qPrintable(b));
    QVERIFY(NoServerLeft());
}

// A call to a server that has gone silent shows the wait cursor and says so
// in the active page's status bar, until the server answers.
void ShellTest::silentServerShowsTheWaitCursorAndAStatusText() {
    Env().InstallSysparam();
    START_OR_FAIL({});
    const int pid = ServerPid();
    QVERIFY(pid > 0);
    auto* status = modPageStack::MainPage()->findChild<StatusBar*>("StatusBar");
    QVERIFY(status);
    const QString before = status->Panels(1)->Text();
    QVERIFY(!WaitCursor::IsShown());
    // What the program shows while the call waits, looked at from a timer.
    std::atomic<bool> seen{false};
    QString shownText;
    bool cursorShown = false;
    QTimer look;
    look.setInterval(50);
    // The slot runs on the test's own thread, so it can fire just because the waiting call goes on
    // processing timers. It stores the text first and sets seen last: seen is what lets the other
    // thread resume the server, and once the server answers the panel has its old text again.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (seen || !WaitCursor::IsShown()) return;
        cursorShown = true;
        shownText = status->Panels(1)->Text();
        seen = true;
    });
    look.start();
    // The server goes on once the signs were seen.
    const bool answered = CallWhileServerStopped(pid, [&seen] { return bool(seen); });
    look.stop();
    QVERIFY(answered);
    QVERIFY(cursorShown);
    QCOMPARE(shownText, modStartup::kServerWaitText);
    // Answered: the cursor and the page's own text are back.
    QVERIFY(!WaitCursor::IsShown());
    QCOMPARE(status->Panels(1)->Text(), before);
    modPageStack::MainPage()->Unload();
    QVERIFY(NoServerLeft());
}

// Three kinds of damage with a default copy at hand and one without. The last row is what reaches
// the branch where the start gives up, so the two outcomes below are both exercised.
void ShellTest::damagedSysparamIsRestoredAndKept_data() {
    QTest::addColumn<QByteArray>("damage");   // "cut", "empty" or "binary"
    QTest::addColumn<bool>("withDefault");
    QTest::newRow("cut before its scale section") << QByteArray("cut") << true;
    QTest::newRow("empty") << QByteArray("empty") << true;
    QTest::newRow("not a text file") << QByteArray("binary") << true;
    QTest::newRow("cut, and no default copy") << QByteArray("cut") << false;
}

// A damaged (not missing) parameter file gets the same offer as a missing
// one; the restored copy takes its place and the damaged file is kept.
void ShellTest::damagedSysparamIsRestoredAndKept() {
    QFETCH(QByteArray, damage);
    QFETCH(bool, withDefault);
    // Checked for content at once, because an unreadable default file gives an empty array; the
    // damaged variants made from it would then all be the same empty file.
    const QByteArray good = Env().DefaultSysparam();
    QVERIFY(!good.isEmpty());
    QByteArray bad;
    // "cut" keeps what stands before the [ScaleData] heading. "binary" keeps the first 200 bytes
    // and adds 40 zero bytes, 240 in all. "empty" matches neither branch, so bad stays an empty
    // array and an empty file is written.
    if (damage == "cut") bad = good.left(good.indexOf("[ScaleData]"));
    else if (damage == "binary") bad = good.left(200) + QByteArray(40, '\0');
    Env().WriteFile(Env().AppDir() + "sysparam.dat", bad);
    if (withDefault) Env().InstallDefaultCopy();
    // Cancel turns down the CD and not the recovery as such: the default copy in the program's
    // folder is used next if there is one. The answer is matched by prefix, so it holds whatever
    // reason the server adds to the text.
    Env().Answer("The Sysparam.dat file is damaged!", Desktop::vbCancel);
    // Kept in a variable instead of using START_OR_FAIL, because the row without a default copy
    // expects the start to fail.
    const bool started = modStartup::Main({});
    QVERIFY(!Env().Boxes().isEmpty());
    const QString question = Env().Boxes().first();
    QVERIFY2(question.startsWith("The Sysparam.dat file is damaged! Do you want to read it from the CD?\r\n\r\n"),
             qPrintable(question));
    // The server's reason, and where the damaged file goes.
    QVERIFY2(question.contains("File sysparam.dat is damaged: "), qPrintable(question));
    QVERIFY2(question.contains("The damaged file is kept as sysparam.dat.damaged.|49|Quorvane"), qPrintable(question));
    if (withDefault) {
        QVERIFY2(started, qPrintable(Env().Boxes().join(" // ")));
        QCOMPARE(Env().ReadFile(Env().AppDir() + "sysparam.dat.damaged"), bad);
        // The search is made with a small s and must come back with a capital one. The damaged
        // sysparam.dat has been moved away, so the file found under that name, letter case aside,
        // is the restored Sysparam.dat.
        QVERIFY(Folders::FindExisting(Env().AppDir() + "sysparam.dat").endsWith("/Sysparam.dat"));
        QVERIFY(VB::CDbl(G().gSysParams.array().get(kSP_CurrLimit)) > 0);
        modPageStack::MainPage()->Unload();
    } else {
        // Nothing to restore from: the start ends, the file stays as it was.
        QVERIFY(!started);
        QVERIFY2(Env().Boxes().last().startsWith("Fatal Error: Initialization of Test Services failed: "),
                 qPrintable(Env().Boxes().last()));
        // With no copy to put in its place the damaged file must not be renamed: it keeps its name
        // and its bytes, and no .damaged file appears beside it.
        QCOMPARE(Env().ReadFile(Env().AppDir() + "sysparam.dat"), bad);
        QVERIFY(!QFileInfo::exists(Env().AppDir() + "sysparam.dat.damaged"));
    }
    QVERIFY(NoServerLeft());
}

// Help, readme, the text editor and the file manager wait for the desktop's
// opener and say so when no program takes the file.
void ShellTest::documentsWithoutAProgramSaySo() {
    Env().InstallSysparam();
    START_OR_FAIL({});
    // The real opener, on a desktop of nothing but the browser it is given.
    Desktop::SetOpenDocumentHandler({});
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing. The restore below uses that difference to unset the former and put the
    // latter back.
    QList<QPair<QByteArray, QByteArray>> saved;
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                          "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"}) {
        saved.push_back({v, qgetenv(v)});
        qunsetenv(v);
    }
    // A scope guard, so that the variables come back even when a check leaves the function early.
    // TearDown does not restore these, and later tests in the same process would otherwise run on
    // the stripped desktop.
    auto restore = qScopeGuard([&saved] {
        for (const auto& s : saved)
            if (s.second.isNull()) qunsetenv(s.first.constData());
            else qputenv(s.first.constData(), s.second);
    });
    // The command false ends with a failure code whatever it is given, so the one opener left on
    // this desktop refuses each file.
    qputenv("BROWSER", "false");
    auto* main = modPageStack::MainPage();
    const QList<QPair<QString, QString>> items = {{"mnuUtilsViewReadme", G().gProgramDir + "readme.txt"},
                                                  {"mnuUtilsViewHelpContents", G().gHelpFile},
                                                  {"mnuUtilsTextEditor", G().gDataDir + "NewTextDocument.txt"}};
    for (const auto& item : items) {
        Env().Boxes().clear();
        QVERIFY2(main->findChild<QAction*>(item.first), qPrintable(item.first));
        ChooseFromMenu(main->findChild<SonicClickButton*>("SonicClickSystemUtilitiesBtn"), item.first);
        // The whole list is compared, so each menu item must bring exactly one box. The box names
        // the path after Folders::Resolve, hence the same call on the expected side.
        QCOMPARE(Env().Boxes(),
                 QStringList({"No program is set up to open " + Folders::Resolve(item.second) + ".|48|Quorvane"}));
    }
    // A program that takes the file: nothing to say, and it got the file.
    const QString taken = Env().Root() + "/taken.txt";
    const QString opener = Env().Root() + "/opener.sh";
    // The script writes its first argument to the file without a line end, so the content can
    // later be compared with the expected path as it is.
    Env().WriteFile(opener, ("#!/bin/sh\nprintf '%s' \"$1\" > '" + taken + "'\n").toLocal8Bit());
    // A file written through QFile is not executable, and without this the opener script could not
    // be started.
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("BROWSER", opener.toLocal8Bit());
    Env().Boxes().clear();
    ChooseFromMenu(main->findChild<SonicClickButton*>("SonicClickSystemUtilitiesBtn"), "mnuUtilsViewReadme");
    QVERIFY2(Env().Boxes().isEmpty(), qPrintable(Env().Boxes().join(" // ")));
    // The file can be read straight after the menu choice because the program waits for the opener
    // to finish; the script has done its writing by then.
    QCOMPARE(QString::fromLocal8Bit(Env().ReadFile(taken)), Folders::Resolve(G().gProgramDir + "readme.txt"));
    main->Unload();
    QVERIFY(NoServerLeft());
}

// Covers a file that is missing, where the damaged case has its own test. Main may return either
// way here: what must hold is that the copy was made, that no initialization error was shown and
// that the server logged its start.
void ShellTest::missingSysparamIsRecoveredFromDefaultCopy() {
    Env().InstallDefaultCopy();   // Sysparam.dft beside the missing sysparam.dat
    Env().Answer("The Sysparam.dat file is missing!", Desktop::vbCancel);
    const bool started = modStartup::Main({});
    QCOMPARE(Env().Boxes().first(),
             QStringLiteral("The Sysparam.dat file is missing! Do you want to read it from the CD?|49|Quorvane"));
    QVERIFY(QFile::exists(Env().AppDir() + "Sysparam.dat"));
    for (const QString& b : Env().Boxes()) QVERIFY2(!b.startsWith("Fatal Error: Initialization"), qPrintable(b));
    // The second Init ran to its end on the recovered file.
    const QString log = QString::fromLatin1(Env().ReadFile(Env().AppDir() + "TestLogs/TestLog.txt"));
    // This line is the evidence that the server accepted the recovered file; it is read from the
    // log and does not depend on how the rest of the start went.
    QVERIFY2(log.contains("Test Manager (v7.0.0) started"), qPrintable(log));
    // Read just after a successful start, since otherwise G() may hold no parameter array. The 10
    // is the CurrentLimit=10 of the default file.
    if (started) QCOMPARE(VB::CStr(G().gSysParams.array().get(kSP_CurrLimit)), QStringLiteral("10"));
    // Called by hand and not through the main page's unload, because the page need not be up if
    // Main returned false. Both outcomes then end without a server.
    modStartup::AppCleanup();
    modStartup::EndProgram();
    QVERIFY(NoServerLeft());
}

// The data root is a fresh temporary folder, so neither the parameter file nor its default copy
// exists. Declining the CD leaves nothing to recover from, and the last box has to carry the
// server's own reason.
void ShellTest::missingSysparamWithoutDefaultIsFatal() {
    Env().Answer("The Sysparam.dat file is missing!", Desktop::vbCancel);
    QVERIFY(!modStartup::Main({}));
    QVERIFY(modStartup::ProgramEnded());
    QCOMPARE(Env().Boxes().last(),
             QStringLiteral("Fatal Error: Initialization of Test Services failed: ReadSysFile failed. "
                            "sysparam.dat not found.|16|Quorvane"));
    QVERIFY(!G().gTestMgr);
    QVERIFY(NoServerLeft());
}

void ShellTest::serverProgramMissingIsFatal() {
    Env().InstallSysparam();
    // Points the program at a path that does not exist. TearDown puts the saved value back, so the
    // tests after this one find the real server again.
    qputenv("EMBERLINE_EXE", QByteArray(Env().Root().toLocal8Bit() + "/no/such/emberline"));
    // With the debug argument the start announces its steps in message boxes, which is why the
    // first box is the one about initializing. In the start without arguments on a missing
    // parameter file the question about that file comes first.
    QVERIFY(!modStartup::Main({"debug"}));
    QVERIFY(modStartup::ProgramEnded());
    QCOMPARE(Env().Boxes().first(), QStringLiteral("Initializing the Emberline...|0|Quorvane"));
    // The main page was loaded before the server, with its calibration menu caption.
    QVERIFY(frmSystemMainPage::Instance().mnuInstrumentCalibration);
    QCOMPARE(frmSystemMainPage::Instance().mnuInstrumentCalibration->text(),
             QStringLiteral("Kestrel 7 Instrument Calibration"));
    const QString last = Env().Boxes().last();
    QVERIFY2(last.startsWith("Fatal Error: Could not create Test Server: Cannot create object: the server program "),
             qPrintable(last));
    QVERIFY(last.endsWith("|16|Quorvane"));
    // The page was loaded early enough to have its menu caption, yet a start that fails must not
    // leave it on the screen.
    QVERIFY(!modPageStack::MainPage()->isVisible());
}

void ShellTest::analyzerOffEndsProgramThroughWarning() {
    Env().InstallSysparam();
    // Switches the simulated analyzer off. It must be in place before Main, during which the fault
    // is found and the warning comes up.
    Env().WriteFile(Env().AppDir() + "Simulator.ini", "[Analyzer]\r\nPowered=False\r\n");
    QString faultText, instructions, quitCaption, afterRetryCaption;
    // Starts as true so that the check for a disabled retry button also fails when the warning
    // never came up and the action never ran. The locals are captured by reference, which works
    // because Main does not return while the dialog is open.
    bool retryLeft = true;
    WhenShown("frmSystemWarnAnalyzerOFF", [&](Form* f) {
        faultText = f->findChild<QLabel*>("lblFaultType")->text();
        instructions = f->findChild<QLabel*>("lblInstructions2")->text();
        auto* quit = f->findChild<SonicClickButton*>("cmdQuit");
        auto* retry = f->findChild<SonicClickButton*>("cmdTryAgain");
        quitCaption = quit->Caption();
        // A retry with the analyzer still off leaves only the way out.
        Click(retry);
        retryLeft = retry->isEnabled();
        afterRetryCaption = quit->Caption();
        Click(quit);
    });
    QVERIFY(!modStartup::Main({}));
    QVERIFY(modStartup::ProgramEnded());
    QVERIFY2(!faultText.isEmpty(), qPrintable(Env().Boxes().join(" // ")));
    // The label read while the dialog was open is compared with the text for the fault type the
    // instance still holds after it closed. Type 4 is excluded below because that is the USB speed
    // fault, which has its own text and an OK button from the start.
    QCOMPARE(faultText, frmSystemWarnAnalyzerOFF::FaultTypeText(frmSystemWarnAnalyzerOFF::Instance().FaultType()));
    QVERIFY(frmSystemWarnAnalyzerOFF::Instance().FaultType() != 4);
    QCOMPARE(quitCaption, QStringLiteral("Quit"));
    QVERIFY(!retryLeft);
    QCOMPARE(afterRetryCaption, QStringLiteral("OK"));
    QVERIFY(!instructions.isEmpty());
    // The quit path writes the ini file and releases the server.
    QVERIFY(QFile::exists(Env().AppDir() + "Quorvane.ini"));
    QVERIFY(!G().gTestMgr);
    QVERIFY(NoServerLeft());
}

void ShellTest::secondInstanceIsRefused() {
    Env().InstallSysparam();
    // Takes the lock under the program's own name, as a running session would. The parameter file
    // is installed so that the lock is the one thing in the way of the start.
    Desktop::SingleInstanceLock other(QStringLiteral("Quorvane"));
    QVERIFY(other.TryLock());
    QVERIFY(!modStartup::Main({}));
    // Comparing the complete list also shows that the start stopped at the lock: any later step
    // that put up a box would add to it.
    QCOMPARE(Env().Boxes(),
             QStringList({"Error: Only one Quorvane session allowed!|0|Multiple Quorvane Instance Warning"}));
    QVERIFY(!G().gTestMgr);
}

void ShellTest::exitAnsweredNoWritesIniAndStays() {
    Env().InstallSysparam();
    START_OR_FAIL({});
    Form* main = modPageStack::MainPage();
    // A value that the file from the start does not hold, and then the file itself is deleted. If
    // it exists afterwards with LastTip=7, it was written by the click on Exit, although the
    // question was answered No.
    G().gIniGeneral.LastTip = 7;
    QFile::remove(Env().AppDir() + "Quorvane.ini");
    Env().Answer("Are you sure you want to quit?", Desktop::vbNo);
    auto* exit = main->findChild<SonicClickButton*>("SonicClickExitBtn");
    QVERIFY(exit);
    Click(exit);
    QVERIFY(Env().Boxes().contains("Are you sure you want to quit?|52|Quorvane"));
    QVERIFY(main->isVisible());
    QVERIFY(!modStartup::ProgramEnded());
    QCOMPARE(modIniFiles::ReadIniValue(Env().AppDir() + "Quorvane.ini", "General", "LastTip"), QStringLiteral("7"));
    // Replaces the No stored under the same prefix. The same button on the same running program
    // now goes through to the end, which shows that the refused exit left the program in working
    // order.
    Env().Answer("Are you sure you want to quit?", Desktop::vbYes);
    Click(exit);
    QVERIFY(modStartup::ProgramEnded());
    QVERIFY(NoServerLeft());
}

// Both ways out of the program, the Exit button and the main window's close
// box, each answered Yes in the program's own question box, leave the same
// Quorvane.ini: the settings the operator changed since the start (the tips
// shown again and moved on, the update reminder switched off in the utilities
// menu) and the value the start found bad written whole again.
void ShellTest::closeBoxEndsTheProgramAsExitDoes() {
    // Plays one complete session and returns the bytes of the settings file it leaves. Every step
    // that goes wrong returns an empty array, which the callers test for; QVERIFY cannot be used
    // in here because it returns without a value. Set-up and tear-down are called by hand so that
    // both sessions begin from equal, empty data roots.
    auto road = [](bool closeBox) -> QByteArray {
        Env().TearDown();
        Env().SetUp();
        Env().InstallSysparam();
        modShellPages::RegisterPages();   // the tips window, as the program has it
        // Today's date for the backup and the update keeps the reminders away, so no dialog stands
        // between the start and the main page.
        const QByteArray today = modWaitUtils::TodayText().toLatin1();
        Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                        "[General]\r\nTipsStatus=False\r\nLastTip=3\r\nBackupDate=" + today + "\r\nUpdate Date=" +
                            today + "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n"
                            "AutoSimulateJEDEC_RjcOnSave=perhaps\r\n");
        if (!modStartup::Main({})) {
            // Records the failure with the boxes shown, which the empty return value alone could
            // not explain.
            QTest::qFail(qPrintable(Env().Boxes().join(" // ")), __FILE__, __LINE__);
            return {};
        }
        Form* main = modPageStack::MainPage();
        // The main page must be the active one before its buttons are clicked; Main may come back
        // before that is so.
        if (!QTest::qWaitFor([main] { return modPageStack::ActivePage() == main; }, 10000)) return {};
        const QString ini = Env().AppDir() + "Quorvane.ini";
        // The tips, shown again from their button: the next one, then Close.
        auto tips = kestrel::test::AnswerDialog<frmSystemTips>([](frmSystemTips* t) {
            OperatorInput::Click(t->cmdNextTip);
            OperatorInput::Click(t->cmdClose);
        });
        // The answerer was set up before this click, so it is already waiting when the tips window
        // opens. Done is waited for first and Answered checked after it, since the answerer can
        // finish without having met its dialog.
        OperatorInput::Click(main->findChild<SonicClickButton*>("SonicClickTipsBtn"));
        if (!QTest::qWaitFor([&] { return tips->Done(); }, 10000) || !tips->Answered()) return {};
        // The update reminder off, in the utilities menu.
        OperatorInput::Click(main->findChild<SonicClickButton*>("SonicClickSystemUtilitiesBtn"));
        // May be null if the menu has not been built. The wait below tests for that on every
        // round, so a missing menu runs into the 5 s limit and returns empty instead of being
        // dereferenced.
        auto* menu = main->findChild<QMenu*>("SysUtilsPopUp");
        if (!QTest::qWaitFor([menu] { return menu && menu->isVisible(); }, 5000)) return {};
        OperatorInput::ClickMenuItem(menu, main->findChild<QAction*>("mnuUtilsEnableUpdateReminder"));
        // Nothing of it is in the file before the way out.
        if (modIniFiles::ReadIniValue(ini, "General", "LastTip") != QStringLiteral("3")) return {};
        // Out, answered in the program's own box.
        FormMsgBox::Install();
        QString question;
        // The quit question is to appear as a real QMessageBox here, so it is answered by a click
        // on its Yes button and not by an entry made with Env().Answer. The text is kept so that
        // an unrelated box answered Yes by chance does not pass.
        auto yes = kestrel::test::AnswerDialog<QMessageBox>([&question](QMessageBox* box) {
            question = box->text();
            OperatorInput::Click(box->button(QMessageBox::Yes));
        });
        if (closeBox) OperatorInput::CloseBox(main);
        else OperatorInput::Click(main->findChild<SonicClickButton*>("SonicClickExitBtn"));
        if (!QTest::qWaitFor([&] { return yes->Done(); }, 10000) || !yes->Answered()) return {};
        if (question != QStringLiteral("Are you sure you want to quit?")) return {};
        // The file is read after both the program and the server have ended, so nothing can still
        // be writing to it.
        if (!QTest::qWaitFor([] { return modStartup::ProgramEnded(); }, 10000) || !NoServerLeft()) return {};
        return Env().ReadFile(ini);
    };
    const QByteArray byExit = road(false);
    QVERIFY(!byExit.isEmpty());
    const QByteArray byCloseBox = road(true);
    modShellPages::UnregisterPages();
    QVERIFY(!byCloseBox.isEmpty());
    // Byte for byte, so the order of keys, the line ends and the dates must agree too, and not
    // just the settings checked one by one below.
    QCOMPARE(byCloseBox, byExit);
    const QString ini = Env().AppDir() + "Quorvane.ini";
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "TipsStatus"), QStringLiteral("True"));
    // The file began with LastTip=3; opening the tips from their button and one click on Next have
    // brought it to 5 by the time it is written.
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "LastTip"), QStringLiteral("5"));
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "Update Status"), QStringLiteral("False"));
    // The file held "perhaps", which is neither True nor False. The start fell back to the default
    // True, and the way out wrote that value over the bad one.
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "AutoSimulateJEDEC_RjcOnSave"), QStringLiteral("True"));
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "RemoteStore4"), QString());
    // Reading an empty text does not tell an empty value from an absent key, so the raw bytes are
    // searched for the line itself.
    QVERIFY(byCloseBox.contains("\r\nRemoteStore4=\r\n"));
}

// A serial number of 0 and a current limit of 0 in the parameter file are what make the start ask
// for them. Both dialogs are modal and open inside Main, one after the other.
void ShellTest::identityDialogsSettleSerialAndCurrentLimit() {
    QByteArray sys = Env().DefaultSysparam();
    sys.replace("Serial#=7001", "Serial#=0");
    sys.replace("CurrentLimit=10", "CurrentLimit=0");
    Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
    // The watcher for the second dialog is started from within the action for the first, after its
    // OK. Each watcher acts once, so each dialog needs its own.
    WhenShown("frmSystemSerialNum", [](Form* f) {
        TypeInto(f->findChild<TextBox*>("txtBoxSerialNum"), "7042");
        Click(f->findChild<SonicClickButton*>("cmdOK"));
        WhenShown("frmSystemHeatingCurrent", [](Form* h) {
            // Option 1 stands for 10, the value expected from the server below; the dialog's own
            // test shows option 2 to be 20.
            TickTo(h->findChild<OptionButton*>("OptionSystemHeatingCurrent_1"), true);
            Click(h->findChild<SonicClickButton*>("cmdOK"));
        });
    });
    START_OR_FAIL({});
    QCOMPARE(G().gSerialNum, 7042);
    // Both answers reached the server before the main page was shown.
    QCOMPARE(modGlobals::TheSystem()->SerialNum(), 7042);
    QCOMPARE(VB::CDbl(modGlobals::TheSystem()->SysParams().array().get(kSP_CurrLimit)), 10.0);
    QVERIFY(modPageStack::MainPage()->isVisible());
}

void ShellTest::uncalibratedThermocouplesWarnAndCloseByThemselves() {
    QByteArray sys = Env().DefaultSysparam();
    sys.replace("Scale23=0 : TtOffset", "Scale23=5 : TtOffset");   // beyond 1.8: no offset
    Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
    bool shown = false;
    // The dialog is a shared instance that outlives this function, while the lambda refers to a
    // local. The connection is therefore kept and cut as soon as the start is through.
    QMetaObject::Connection c = QObject::connect(&frmSystemTcCalWarning::Instance(), &Form::Activated, [&] {
        shown = true;
        // Inside a lambda QCOMPARE returns from the lambda alone, but the failure is still
        // recorded against the test. Whether the lambda ran at all is what shown tells afterwards.
        QCOMPARE(frmSystemTcCalWarning::Instance().findChild<QLabel*>("lblInstructions1")->text(),
                 QStringLiteral("Warning: System Thermocouples Are Uncalibrated!"));
    });
    START_OR_FAIL({});   // nothing closes the warning but its own timer
    QObject::disconnect(c);
    QVERIFY(shown);
    // Missing calibration is a warning and not a reason to stop: the flag stays false while the
    // start goes on to the main page.
    QVERIFY(!G().gTcCalOk);
    QVERIFY(!frmSystemTcCalWarning::Instance().isVisible());
    QVERIFY(modPageStack::MainPage()->isVisible());
}

// ------------------------------------------------------- pieces of start-up

void ShellTest::commandLineSetsAtMostOneFlag_data() {
    // The line is compared as a whole with letter case ignored. "CHECKOUT" therefore counts, while
    // "checkout debug" and " bypass" with its leading blank match no word and set nothing.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("flags");
    QTest::newRow("checkout") << "checkout" << "c";
    QTest::newRow("capitals") << "CHECKOUT" << "c";
    QTest::newRow("debug") << "Debug" << "d";
    QTest::newRow("bypass") << "bypass" << "b";
    QTest::newRow("two words") << "checkout debug" << "";
    QTest::newRow("blank around") << " bypass" << "";
    QTest::newRow("other") << "fast" << "";
}

void ShellTest::commandLineSetsAtMostOneFlag() {
    QFETCH(QString, line);
    QFETCH(QString, flags);
    // All three flags start out set, so the result shows that the parser clears the ones it does
    // not find and does not merely add to what is there.
    G().gCmdLineFlags = {true, true, true};
    modStartup::ParseCommandLine(line);
    // One letter per flag that is set. Two flags at once would give two letters, which no row
    // expects.
    QString got;
    if (G().gCmdLineFlags.checkout) got += 'c';
    if (G().gCmdLineFlags.debug) got += 'd';
    if (G().gCmdLineFlags.bypass) got += 'b';
    QCOMPARE(got, flags);
}

void ShellTest::liveUpdateFolderKeepsOnlyOtherFiles() {
    Env().InstallSysparam();
    const QString lu = Env().AppDir() + "LiveUpdate/";
    QDir().mkpath(lu);
    // Every file gets the same content, so what is kept and what goes is decided by the names
    // alone: of the six just notes.txt stays.
    for (const char* n : {"notes.txt", "QVU7-1.ZIP", "QVU7-2.zip", "page.htm", "Setup.exe", "a.inf"})
        Env().WriteFile(lu + n, "x");
    // The folder is cleaned before the server is created (here: cannot be).
    // The package search ignores case, and so does the clean-up: the package
    // with the capital extension goes too and is not offered again.
    qputenv("EMBERLINE_EXE", QByteArray(Env().Root().toLocal8Bit() + "/no/such/emberline"));
    bool offered = false;
    // Not expected to run. If the installer page did come up, this closes it, so the test fails on
    // offered instead of waiting for ever in a modal dialog.
    WhenShown("frmSystemSoftwareInstall", [&offered](Form* f) {
        offered = true;
        Click(f->findChild<SonicClickButton*>("SonicClickCloseBtn"));
    });
    QVERIFY(!modStartup::Main({}));
    QVERIFY(!offered);
    QStringList left = QDir(lu).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, QStringList({"notes.txt"}));
}

// Calls the routine by itself, so the base folder that Main would have set is set by hand.
void ShellTest::certificateFilesMoveToTheServersCertificateFolder() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    Env().WriteFile(Env().AppDir() + "KS7CAL_0001.txt", "one");
    Env().WriteFile(Env().AppDir() + "KS7CAL_0002.txt", "two");
    Env().WriteFile(Env().AppDir() + "debug.txt", "dbg");
    QVERIFY(modOsFacts::CopyCalibrationFiles());
    // debug.txt is there to show that the files are chosen by their name and not by the .txt
    // ending: the two certificates go and it remains.
    QCOMPARE(QDir(Env().AppDir()).entryList({"*.txt"}, QDir::Files), QStringList({"debug.txt"}));
    QCOMPARE(QDir(Env().AppDir() + "Data/CalCerts").entryList(QDir::Files),
             QStringList({"KS7CAL_0001.txt", "KS7CAL_0002.txt"}));
    // The data folder must hold the one certificate folder and nothing else, so a second folder
    // under a slightly different name would fail here.
    QCOMPARE(QDir(Env().AppDir() + "Data").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"CalCerts"}));
    QVERIFY(!modStartup::ProgramEnded());
}

// A start on a fresh data root: once it is through, the data folder holds
// the server's folders and no other, one certificate folder among them, and
// the certificate moved at start-up lies where the server writes them.
void ShellTest::freshDataRootHasTheServersFoldersOnly() {
    Env().InstallSysparam();
    Env().WriteFile(Env().AppDir() + "KS7CAL_C7.txt", "certificate seven");
    // Makes sure that whatever stands in the data folder later was created by this start.
    QVERIFY(!QFileInfo::exists(Env().AppDir() + "Data"));
    START_OR_FAIL({});
    const VBArray dirs = G().gTestDirs.array();
    // The count is taken from the bounds, upper minus lower plus one, and so holds whether the
    // array begins at 0 or at 1.
    QCOMPARE(dirs.UBound() - dirs.LBound() + 1, 11);
    QStringList expected;
    // The server's entries end in a separator that QDir's names do not have, so the last character
    // is dropped. Both lists are then sorted in the same way, because the server's order is not
    // alphabetical by any promise.
    for (int k = dirs.LBound(); k <= dirs.UBound(); ++k) expected << VB::CStr(dirs.get(k)).chopped(1);
    expected.sort(Qt::CaseInsensitive);
    QStringList present = QDir(Env().AppDir() + "Data").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    present.sort(Qt::CaseInsensitive);
    QCOMPARE(present, expected);
    // The certificate folder is looked up through the server's own list and not spelled out, so
    // the check follows the place where the server itself writes certificates.
    const QString certDir = Folders::FromSystem(G().gDataDir + VB::CStr(dirs.get(kDirCalCerts)));
    QCOMPARE(Env().ReadFile(QDir(certDir).filePath("KS7CAL_C7.txt")), QByteArray("certificate seven"));
    QVERIFY(!QFileInfo::exists(Env().AppDir() + "KS7CAL_C7.txt"));
    modPageStack::MainPage()->Unload();
}

// Goes through the three states the start can meet: no file to move, a file to move with an older
// one at the target, and a file already moved. All three have to report success, and none may end
// the program.
void ShellTest::daqConfigMovesAndOverwrites() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    const QString target = Env().Root() + "/CommonAppData/Measurement Computing/DAQ/CB.cfg";
    QVERIFY(modEnvChecks::MoveDaqConfig());   // nothing to move: folder made, nothing else
    QVERIFY(QFileInfo(target).dir().exists());
    Env().WriteFile(target, "old");
    // Different contents on the two sides, so the comparison after the move tells a replaced
    // target from one left alone.
    Env().WriteFile(Env().AppDir() + "CB.cfg", "new");
    QVERIFY(modEnvChecks::MoveDaqConfig());
    QCOMPARE(Env().ReadFile(target), QByteArray("new"));
    QVERIFY(!QFile::exists(Env().AppDir() + "CB.cfg"));
    QVERIFY(modEnvChecks::MoveDaqConfig());   // second start: nothing left to do
    QVERIFY(!modStartup::ProgramEnded());
}

// 768 is the lowest height accepted and 720 is refused. The height comes from a replaceable
// source, so the test does not depend on the machine's own screen.
void ShellTest::displayNeedsSevenHundredSixtyEightPixels() {
    modEnvChecks::SetScreenHeightSource([] { return 768; });
    QVERIFY(modEnvChecks::CheckDisplaySettings());
    // This source stays in force for the call of Main further down, which is what makes the start
    // run into the error page.
    modEnvChecks::SetScreenHeightSource([] { return 720; });
    QVERIFY(!modEnvChecks::CheckDisplaySettings());
    // A low screen ends the start-up after its error page.
    Env().InstallSysparam();
    WhenShown("frmSystemDisplaySettingsError",
              [](Form* f) { Click(f->findChild<SonicClickButton*>("cmdOK")); });
    QVERIFY(!modStartup::Main({}));
    QVERIFY(modStartup::ProgramEnded());
    QVERIFY(!G().gTestMgr);
}

// The separator must be exactly one point. The case with two points shows that the whole text is
// compared and not just its first character.
void ShellTest::regionalCheckWantsPointAsMonetarySeparator() {
    modEnvChecks::SetMonetaryDecimalSource([] { return QStringLiteral("."); });
    QVERIFY(modEnvChecks::CheckRegionalSettings());
    modEnvChecks::SetMonetaryDecimalSource([] { return QStringLiteral(","); });
    QVERIFY(!modEnvChecks::CheckRegionalSettings());
    modEnvChecks::SetMonetaryDecimalSource([] { return QStringLiteral(".."); });
    QVERIFY(!modEnvChecks::CheckRegionalSettings());
    // The warning's OK ends the program before anything else happens.
    modEnvChecks::SetMonetaryDecimalSource([] { return QStringLiteral(","); });
    WhenShown("frmSystemRegionalSettingsWarning",
              [](Form* f) { Click(f->findChild<SonicClickButton*>("cmdOK")); });
    QVERIFY(!modStartup::Main({}));
    QVERIFY(modStartup::ProgramEnded());
    // The base folder is still empty, so the start ended before it had worked out where its files
    // are.
    QVERIFY(G().gBaseDir.isEmpty());
}

// Each row gives platform, major and minor number and the name expected for them. Under platform 1
// the minor number matters: 4 with 10 is Windows 98 and 4 with 0 is Windows 95, while the same
// major number under platform 2 is WinNT.
void ShellTest::osNames_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("name");
    QTest::newRow("6.1") << 2 << 6 << 1 << "WinXP";
    QTest::newRow("10.0") << 2 << 10 << 0 << "Win2K";
    QTest::newRow("5.0") << 2 << 5 << 0 << "Win2K";
    QTest::newRow("4.x") << 2 << 4 << 9 << "WinNT";
    QTest::newRow("3.x") << 2 << 3 << 1 << "Unknown OS";
    QTest::newRow("me") << 1 << 5 << 0 << "Windows ME";
    QTest::newRow("98") << 1 << 4 << 10 << "Windows 98";
    QTest::newRow("95") << 1 << 4 << 0 << "Windows 95";
}

void ShellTest::osNames() {
    QFETCH(int, platform);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, name);
    QCOMPARE(modOsFacts::OSName(platform, major, minor), name);
}

// --------------------------------------------------------------- page stack

void ShellTest::backWalksTheStackDownToTheMainPage() {
    // Supplies a main page and two more, and names the main page to the page stack. It has to be
    // made before StartMainPage; its destructor takes the provider back and deletes the forms.
    Pages p;
    modPageStack::StartMainPage();
    QVERIFY(!modPageStack::GetPreviousPage());
    QCOMPARE(G().gDeviceTypes.array().get(12).toString(), QStringLiteral("LED-Compensated"));
    QCOMPARE(G().gPreferredNumbers.array().get(8).toDouble(), 6.3);
    modPageStack::GoToPage(p.main, p.a);
    modPageStack::GoToPage(p.a, p.b);
    // GoToPage pushes the page that is left and not the one that is shown. The stack starts as
    // main; going from main to a adds main, and going from a to b adds a, so the slots hold main,
    // main, a and the top index is 2.
    QCOMPARE(modPageStack::TopIndex(), 2);
    QCOMPARE(modPageStack::Slot(0), p.main);
    QCOMPARE(modPageStack::Slot(1), p.main);
    QCOMPARE(modPageStack::Slot(2), p.a);
    QCOMPARE(modPageStack::GetPreviousPage(), p.a);
    // The new page opens where the page before it stood, so moving between pages does not make the
    // window jump.
    QCOMPARE(p.b->pos(), p.a->pos());
    modPageStack::GoBack();
    QCOMPARE(modPageStack::ActivePage(), p.a);
    // The previous page is the one just left, whichever direction was taken: after going back from
    // b to a it is b, although b was never on the stack.
    QCOMPARE(modPageStack::GetPreviousPage(), p.b);
    modPageStack::GoBack();
    QCOMPARE(modPageStack::ActivePage(), p.main);
    QCOMPARE(modPageStack::TopIndex(), 0);
    modPageStack::GoBack();   // the main page is never popped
    QCOMPARE(modPageStack::ActivePage(), p.main);
    QCOMPARE(modPageStack::TopIndex(), 0);
    QCOMPARE(modPageStack::Slot(0), p.main);
    modPageStack::GoToPage(p.main, p.a);
    // Going home empties the stack down to slot 0 and forgets the previous page too, unlike
    // GoBack, which remembers the page it came from.
    modPageStack::GoHome();
    QCOMPARE(modPageStack::TopIndex(), 0);
    QVERIFY(!modPageStack::GetPreviousPage());
    QVERIFY(p.a->isVisible());   // the page left is neither hidden nor unloaded
}

// The stack has room for 21 entries, slots 0 to 20. The main page takes slot 0, and twenty moves
// fill the other twenty.
void ShellTest::overflowAtTwentyOneReplacesTopSlot() {
    Pages p;
    modPageStack::StartMainPage();
    QList<Form*> pages;
    for (int k = 0; k < 21; ++k) pages << p.Make(QStringLiteral("frmPage%1").arg(k));
    Form* caller = p.main;
    for (int k = 0; k < 20; ++k) {
        modPageStack::GoToPage(caller, pages[k]);
        caller = pages[k];
    }
    QCOMPARE(modPageStack::TopIndex(), 20);
    QCOMPARE(Env().Boxes(), QStringList());
    // Move number k, counted from 0, puts the page it leaves into slot k+1. The first one pushes
    // the main page, so from then on slot k+1 holds pages[k-1], and after the twentieth move slot
    // 20 holds pages[18].
    QCOMPARE(modPageStack::Slot(20), pages[18]);
    modPageStack::GoToPage(pages[19], pages[20]);
    QCOMPARE(Env().Boxes(), QStringList({"Error: Page Stack Overflow|0|Quorvane"}));
    QCOMPARE(modPageStack::TopIndex(), 20);
    // The move beyond the limit still shows its page, but its caller pages[19] is written over
    // pages[18] in the top slot. Going back therefore leads to pages[19] and then to pages[17]
    // from slot 19.
    QCOMPARE(modPageStack::Slot(20), pages[19]);
    modPageStack::GoBack();
    QCOMPARE(modPageStack::ActivePage(), pages[19]);
    modPageStack::GoBack();   // the overwritten page is skipped
    QCOMPARE(modPageStack::ActivePage(), pages[17]);
}

void ShellTest::showPageDoesNotPush() {
    Pages p;
    modPageStack::StartMainPage();
    Form* c = p.Make("frmC");
    modPageStack::GoToPage(p.main, p.a);
    modPageStack::ShowPage(c);
    // The top index stays at 1, the entry pushed by the move from main to a. The previous page
    // does follow along and is now a, so the two records differ: GoBack uses the stack and lands
    // on the main page, not on a.
    QCOMPARE(modPageStack::TopIndex(), 1);
    QCOMPARE(modPageStack::GetPreviousPage(), p.a);
    modPageStack::GoBack();
    QCOMPARE(modPageStack::ActivePage(), p.main);
}

// The window system hands out activations some time after the program asked
// for them, and a page left stays visible behind the page shown on top of it:
// an activation that comes for a page left since is out of date. It raises
// nothing and the page shown last stays active. The page shown last still
// takes the window system's activations.
void ShellTest::lateActivationOfAPageLeftSinceRaisesNothing() {
    Pages p;
    QStringList log;
    // Every activation a form raises is written down by name, so the tests below can see both that
    // nothing was raised and that something was raised exactly once.
    for (Form* f : {p.main, p.a, p.b})
        QObject::connect(f, &Form::Activated, [&log, f] { log << f->objectName(); });
    modPageStack::StartMainPage();
    modPageStack::GoToPage(p.main, p.a);
    modPageStack::GoBack();
    QCOMPARE(modPageStack::ActivePage(), p.main);
    QVERIFY(p.a->isVisible());
    log.clear();
    // sendEvent delivers the event before it returns, so the result can be checked on the next
    // line. A real window system would bring it at a time the test cannot choose.
    QEvent late(QEvent::WindowActivate);
    QApplication::sendEvent(p.a, &late);
    QCOMPARE(modPageStack::ActivePage(), p.main);
    QCOMPARE(log, QStringList());

    // On to page B through page A: neither the main page nor A takes a
    // late activation; B, the page shown last, stays active.
    modPageStack::GoToPage(p.main, p.a);
    modPageStack::GoToPage(p.a, p.b);
    QVERIFY(p.main->isVisible() && p.a->isVisible());
    log.clear();
    for (Form* left : {p.main, p.a}) {
        QEvent stale(QEvent::WindowActivate);
        QApplication::sendEvent(left, &stale);
    }
    QCOMPARE(modPageStack::ActivePage(), p.b);
    QCOMPARE(log, QStringList());

    // Another window of the program (no page) in front, then the page shown
    // last again.
    Form tool;
    tool.setObjectName("frmTool");
    tool.Show();
    // With the tool window in front the active form is no longer page b, although b is still the
    // page shown last. The activation sent to b below is therefore a real change and has to raise
    // Activated once.
    QVERIFY(QTest::qWaitForWindowActive(&tool));
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &tool);
    log.clear();
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(p.b, &back);
    QCOMPARE(modPageStack::ActivePage(), p.b);
    QCOMPARE(log, QStringList{"frmB"});
    // The same out-of-date event for the main page once more, now after another window has been in
    // front: the detour must not make an old page acceptable, so the log keeps its single entry.
    QApplication::sendEvent(p.main, &late);
    QCOMPARE(modPageStack::ActivePage(), p.b);
    QCOMPARE(log, QStringList{"frmB"});
}

void ShellTest::captionAndQuitQuestion() {
    Pages p;
    G().gVersion = "v7.0.3";
    modPageStack::SetPageCaption(p.a);
    QCOMPARE(p.a->Caption(), QStringLiteral("Kestrel 7 Zuzedor Ararurer v7.0.3"));
    // Answers are matched by the beginning of the prompt, so these few words are enough. Setting
    // the same prefix again two lines down turns the No into a Yes.
    Env().Answer("Are you sure", Desktop::vbNo);
    QVERIFY(!modPageStack::ConfirmQuit());
    Env().Answer("Are you sure", Desktop::vbYes);
    QVERIFY(modPageStack::ConfirmQuit());
    QCOMPARE(Env().Boxes().first(), QStringLiteral("Are you sure you want to quit?|52|Quorvane"));
}

// ------------------------------------------------------------ settings files

void ShellTest::iniDefaultsWithoutFile() {
    G().gBaseDir = Env().AppDir();
    // Each field is given something other than its default first, for example 9 for LastTip whose
    // default is 1. A field that the reader left untouched would show up with this value.
    G().gIniGeneral = {false, 9, false, "x", false, "y", 3, false, false, false, true};
    G().gRemoteStores = {"a", "b", "c", "d"};
    modIniFiles::ReadQuorvaneIni();
    const modGlobals::IniGeneral& i = G().gIniGeneral;
    QVERIFY(i.TipsStatus && i.BackupStatus && i.UpdateStatus && i.ShareReminder);
    QVERIFY(i.KillPrintShares && i.KillFileShares && !i.ShowSurgeTest);
    QCOMPARE(i.LastTip, short(1));
    QCOMPARE(i.LastBoosterCurr, short(0));
    // With no file both dates default to today, so a first run counts as freshly backed up and
    // updated.
    QCOMPARE(i.BackupDate, modWaitUtils::TodayText());
    QCOMPARE(i.UpdateDate, modWaitUtils::TodayText());
    QVERIFY(G().gHcAfterRtDefault && G().gAutoSimulateJedecRjc);
    QCOMPARE(G().gRemoteStores, (std::array<QString, 4>{"", "", "", ""}));
    QCOMPARE(Env().Boxes(), QStringList());
}

void ShellTest::iniWrittenAndReadBack() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    // The last field, ShowSurgeTest, is false here while the parameter array below says true. The
    // file must come out with True, which shows that this one key is written from the system
    // parameters and not from this structure.
    G().gIniGeneral = {false, 4, false, "11/2/2026", false, "10/1/2026", 25, false, true, false, false};
    G().gHcAfterRtDefault = false;
    G().gAutoSimulateJedecRjc = false;
    G().gRemoteStores = {"/srv/one/", "", "/srv/three/", ""};
    VBArray p = VBArray::Variants(1, 26);
    p.set(kSP_ShowSurgeTest, Variant(true));
    G().gSysParams = Variant(p);
    modIniFiles::WriteQuorvaneIni();
    const QString text = QString::fromLatin1(Env().ReadFile(Env().AppDir() + "Quorvane.ini"));
    // Compared as one text, which fixes the order of the keys, their spelling with or without
    // blanks, the CRLF line ends and the empty remote stores being written as well.
    QCOMPARE(text,
             QStringLiteral("[General]\r\nTipsStatus=False\r\nLastTip=4\r\nBackupStatus=False\r\n"
                            "BackupDate=11/2/2026\r\nUpdate Status=False\r\nUpdate Date=10/1/2026\r\n"
                            "LastBoosterCurr=25\r\nShareReminder=False\r\nKillPrintShares=True\r\n"
                            "KillFileShares=False\r\nShowSurgeTest=True\r\nHcAfterRtDefault=False\r\n"
                            "AutoSimulateJEDEC_RjcOnSave=False\r\nRemoteStore1=/srv/one/\r\nRemoteStore2=\r\n"
                            "RemoteStore3=/srv/three/\r\nRemoteStore4=\r\n"));
    // Clears everything in memory, so the values checked below can come from the file alone. The
    // base folder goes with it and has to be set again for the reader to find the file.
    modGlobals::ResetProgramState();
    G().gBaseDir = Env().AppDir();
    modIniFiles::ReadQuorvaneIni();
    const modGlobals::IniGeneral& i = G().gIniGeneral;
    QVERIFY(!i.TipsStatus && !i.BackupStatus && !i.UpdateStatus && !i.ShareReminder);
    QVERIFY(i.KillPrintShares && !i.KillFileShares && i.ShowSurgeTest);
    QCOMPARE(i.LastTip, short(4));
    QCOMPARE(i.LastBoosterCurr, short(25));
    QCOMPARE(i.BackupDate, QStringLiteral("11/2/2026"));
    QCOMPARE(i.UpdateDate, QStringLiteral("10/1/2026"));
    QVERIFY(!G().gHcAfterRtDefault && !G().gAutoSimulateJedecRjc);
    QCOMPARE(G().gRemoteStores, (std::array<QString, 4>{"/srv/one/", "", "/srv/three/", ""}));
}

void ShellTest::iniBadValueKeepsItsDefaultAndReadingGoesOn() {
    G().gBaseDir = Env().AppDir();
    // A value that cannot be converted takes the setting's documented default;
    // the keys after it are still read, and the failures are reported in one box.
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=yes\r\nLastTip=5\r\nLastBoosterCurr=abc\r\nKillFileShares=maybe\r\n"
                    "ShareReminder=False\r\n");
    // Set to the opposite of its default, as are the other settings with bad values below. That
    // tells a setting put back to its default from one that merely kept what it had before.
    G().gIniGeneral.TipsStatus = false;
    G().gIniGeneral.LastTip = 3;
    G().gIniGeneral.LastBoosterCurr = 400;
    G().gIniGeneral.KillFileShares = false;
    modIniFiles::ReadQuorvaneIni();
    QVERIFY(G().gIniGeneral.TipsStatus);                       // default True
    QCOMPARE(G().gIniGeneral.LastTip, short(5));               // read on
    QCOMPARE(G().gIniGeneral.LastBoosterCurr, short(0));       // default 0
    QVERIFY(G().gIniGeneral.KillFileShares);                   // default True
    QVERIFY(!G().gIniGeneral.ShareReminder);
    // All three bad keys share one box, each with the value used instead. The word "yes" is not
    // taken for True, and LastTip=5 between them is read normally and not mentioned.
    QCOMPARE(Env().Boxes(),
             QStringList({"Error in modIO.ReadQuorvaneIni - Error #13.   Type mismatch\rIn " +
                          Folders::Resolve(Env().AppDir() + "Quorvane.ini") +
                          ", section [General]:\r\nTipsStatus=yes is not True or False; True is used.\r\n"
                          "LastBoosterCurr=abc is not a whole number from -32768 to 32767; 0 is used.\r\n"
                          "KillFileShares=maybe is not True or False; True is used.|16|Quorvane"}));
    QCOMPARE(Sound::Recorded().size(), 1);   // the alert tone
    // A text without a number keeps the default of an integer setting, not 0.
    Env().Boxes().clear();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini", "[General]\r\nLastTip=abc\r\n");
    modIniFiles::ReadQuorvaneIni();
    QCOMPARE(G().gIniGeneral.LastTip, short(1));
    QCOMPARE(Env().Boxes().size(), 1);
    // A missing or empty ShowSurgeTest reads False and the keys after it are read.
    Env().Boxes().clear();
    // An empty value for this key is no error and brings no box, in contrast to a bad word. The
    // second key shows that 0 is accepted for False.
    Env().WriteFile(Env().AppDir() + "Quorvane.ini", "[General]\r\nShowSurgeTest=\r\nHcAfterRtDefault=0\r\n");
    G().gIniGeneral.ShowSurgeTest = true;
    modIniFiles::ReadQuorvaneIni();
    QVERIFY(!G().gIniGeneral.ShowSurgeTest);
    QVERIFY(!G().gHcAfterRtDefault);
    QVERIFY(Env().Boxes().isEmpty());
}

// The start-up reads the file twice: a bad value is reported once, in one
// box that names the file and every bad key.
void ShellTest::iniBadValueIsReportedOncePerRun() {
    Env().InstallSysparam();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nShareReminder=yes\r\nKillPrintShares=False\r\n"
                    "KillFileShares=False\r\nLastBoosterCurr=lots\r\n");
    START_OR_FAIL({});
    // Filtered by the reader's name, because a full start may show other boxes that are of no
    // interest here.
    const QStringList boxes = Env().Boxes().filter("modIO.ReadQuorvaneIni");
    QCOMPARE(boxes.size(), 1);
    // The bad keys are listed in the order in which the program reads them and not as they stand
    // in the file: ShareReminder comes first in the file above, but LastBoosterCurr is reported
    // first.
    QCOMPARE(boxes.first(), "Error in modIO.ReadQuorvaneIni - Error #13.   Type mismatch\r" "In " +
                                Folders::Resolve(Env().AppDir() + "Quorvane.ini") +
                                ", section [General]:\r\n"
                                "LastBoosterCurr=lots is not a whole number from -32768 to 32767; 0 is used.\r\n"
                                "ShareReminder=yes is not True or False; True is used.|16|Quorvane");
    modPageStack::MainPage()->Unload();
    QVERIFY(NoServerLeft());
}

// A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, -1.5 gives -2 and .5 gives 0. In "
// 7x" the leading blanks and the text after the digits are ignored. All of these count as valid,
// hence no box at the end.
void ShellTest::iniIntegersRoundHalfToEven() {
    G().gBaseDir = Env().AppDir();
    const QList<QPair<QString, short>> cases = {{"2.5", 2}, {"3.5", 4}, {"  7x", 7}, {"-1.5", -2}, {".5", 0}};
    for (const auto& c : cases) {
        Env().WriteFile(Env().AppDir() + "Quorvane.ini", ("[General]\r\nLastTip=" + c.first + "\r\n").toLatin1());
        modIniFiles::ReadQuorvaneIni();
        QCOMPARE(G().gIniGeneral.LastTip, c.second);
    }
    QCOMPARE(Env().Boxes(), QStringList());
}

void ShellTest::iniLongRemoteStorePathsStayWhole() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    // Folder paths of 120 and 300 characters: read whole, written back whole.
    const QString longStore = "/srv/" + QString(115, QLatin1Char('s'));
    // Ten characters of path and 290 letters make the 300; the shorter one is 5 and 115, which
    // makes 120.
    const QString longer = "/mnt/data/" + QString(290, QLatin1Char('d'));
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    ("[General]\r\nRemoteStore2=" + longStore + "\r\nRemoteStore4=" + longer + "\r\n").toLatin1());
    modIniFiles::ReadQuorvaneIni();
    QCOMPARE(G().gRemoteStores[1], longStore);
    QCOMPARE(G().gRemoteStores[3], longer);
    // The index counts from 0 while the keys count from 1, so index 3 is RemoteStore4.
    QCOMPARE(modIniFiles::GetRemoteStore(3), longer);
    modIniFiles::WriteQuorvaneIni();
    modGlobals::ResetProgramState();
    G().gBaseDir = Env().AppDir();
    modIniFiles::ReadQuorvaneIni();
    QCOMPARE(G().gRemoteStores[1], longStore);
    QCOMPARE(G().gRemoteStores[3], longer);
    QVERIFY(Env().ReadFile(Env().AppDir() + "Quorvane.ini").contains(("RemoteStore4=" + longer + "\r\n").toLatin1()));
    QCOMPARE(Env().Boxes(), QStringList());
}

void ShellTest::iniSurgeKeyWrittenOnlyWithSysParams() {
    G().gBaseDir = Env().AppDir();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini", "[General]\r\nShowSurgeTest=True\r\n");
    // No system parameters have been loaded, so there is no value to write for this key. The
    // writer leaves the existing line alone, which means it updates the file key by key and does
    // not start a new one.
    modIniFiles::WriteQuorvaneIni();
    QCOMPARE(modIniFiles::ReadIniValue(Env().AppDir() + "Quorvane.ini", "General", "ShowSurgeTest"),
             QStringLiteral("True"));
}

void ShellTest::handlerDelaysAndHiSenseRanges() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    modIniFiles::ReadHandlerDelays();
    QCOMPARE(G().gHandlerDelays, (std::array<short, 5>{5, 5, 2, 5, 10}));
    // 7.5 becomes 8 by the rounding to the even neighbour. 40000 is more than a 16-bit integer can
    // hold, so it is reported as an overflow and the delay it was meant for keeps its value.
    Env().WriteFile(Env().AppDir() + "HandlerDelays.ini", "[General]\r\nPost-BIN-Delay=7.5\r\nPart-Change-Delay=40000\r\n");
    modIniFiles::ReadHandlerDelays();
    QCOMPARE(G().gHandlerDelays, (std::array<short, 5>{5, 8, 2, 5, 10}));
    QCOMPARE(Env().Boxes(), QStringList({"Error in modIO.ReadHandlerDelays - Error #6.   Overflow\r|16|Quorvane"}));

    modIniFiles::ReadHiSenseSources();
    QCOMPARE(G().gHiSenseRanges, (std::array<QString, 4>{"0.25A", "0.50A", "1.00A", "2.50A"}));
    // Fields are parted by commas and by line ends alike, and blanks and quotes around them fall
    // away. The first three are rewritten, such as 250mA to 0.25A; the plain 10 has no such form
    // and stays as it is.
    Env().WriteFile(Env().AppDir() + "$$HiSenseSource.dat", "250mA, 500mA\r\n\"1A\",10\r\n");
    modIniFiles::ReadHiSenseSources();
    QCOMPARE(G().gHiSenseRanges, (std::array<QString, 4>{"0.25A", "0.50A", "1.00A", "10"}));
    // Two fields where four are expected. The first is taken over as it was read, and the fourth
    // range keeps the 10 from the read before.
    Env().WriteFile(Env().AppDir() + "$$HiSenseSource.dat", "2.5A,3A\r\n");   // too few fields
    modIniFiles::ReadHiSenseSources();
    QCOMPARE(G().gHiSenseRanges[0], QStringLiteral("2.5A"));
    QCOMPARE(G().gHiSenseRanges[3], QStringLiteral("10"));
}

void ShellTest::tipsWrapToFirstLine() {
    G().gProgramDir = Env().Root() + "/prog/";
    QDir().mkpath(G().gProgramDir);
    QString tip = "x";
    modIniFiles::ReadLineFile(tip);
    QCOMPARE(tip, QString());   // no tips file
    // Three lines, the middle one empty. LastTip is the number of the line wanted, counted from 1.
    Env().WriteFile(G().gProgramDir + "tips.txt", "first\r\n\r\nthird\r\n");
    G().gIniGeneral.LastTip = 2;
    modIniFiles::ReadLineFile(tip);
    QCOMPARE(tip, QString());   // an empty line counts as a line
    G().gIniGeneral.LastTip = 3;
    modIniFiles::ReadLineFile(tip);
    QCOMPARE(tip, QStringLiteral("third"));
    // Beyond the third and last line, so reading starts over at the top. LastTip is set back to 1
    // as well, or the next tip would be looked for beyond the end again.
    G().gIniGeneral.LastTip = 5;
    modIniFiles::ReadLineFile(tip);
    QCOMPARE(tip, QStringLiteral("first"));
    QCOMPARE(G().gIniGeneral.LastTip, short(1));
}

void ShellTest::senseCurrentTexts() {
    VBArray p = VBArray::Variants(1, 26);
    p.set(kSP_FixedSense1, Variant(100));
    p.set(kSP_FixedSense2, Variant(0));
    p.set(kSP_AdjSense, Variant(150));
    G().gSysParams = Variant(p);
    // The parameters hold hundredths of the current shown: 100 gives 1 and 150 gives 1.5, without
    // trailing zeros. A stored 0 gives an empty text instead of a zero.
    QCOMPARE(modIniFiles::SenseCurrentMaText(0), QStringLiteral("1"));
    QCOMPARE(modIniFiles::SenseCurrentMaText(1), QString());
    QCOMPARE(modIniFiles::SenseCurrentMaText(2), QStringLiteral("1.5"));
    p.set(kSP_AdjSense, Variant(200));
    G().gSysParams = Variant(p);
    QCOMPARE(modIniFiles::SenseCurrentMaText(2), QStringLiteral("2"));
}

// ----------------------------------------------------------- file routines

void ShellTest::fileRoutines() {
    const QString d = Env().Root() + "/files/";
    QDir().mkpath(d + "sub");
    Env().WriteFile(d + "QVU7-3.zip", "z");
    Env().WriteFile(d + "Dev.txt", "t");
    Env().WriteFile(d + "Dev_1.txt", "t");
    // The name may carry the wildcards * and ?, as the line below shows with a question mark for
    // the single digit.
    QVERIFY(modFileUtils::FileExists(d + "QVU7-*.zip"));
    QVERIFY(modFileUtils::FileExists(d + "qvu7-?.ZIP"));   // letter case does not matter here
    QVERIFY(!modFileUtils::FileExists(d + "QVU8-*.zip"));
    QVERIFY(!modFileUtils::FileExists(""));
    QVERIFY(!modFileUtils::FileExists(d + "sub"));
    QVERIFY(modFileUtils::DirExists(d + "sub"));
    QVERIFY(modFileUtils::DirExists(d + "Dev.txt"));   // a file answers too
    QVERIFY(!modFileUtils::DirExists(""));
    QVERIFY(modFileUtils::IsDirectory(d + "sub"));
    QVERIFY(!modFileUtils::IsDirectory(d + "Dev.txt"));
    // Unlike the two existence checks, which answer false, this one throws when the path does not
    // exist. Callers have to check first or be ready for the error.
    QVERIFY_THROWS_EXCEPTION(VBError, modFileUtils::IsDirectory(d + "none"));
    // Dev.txt and Dev_1.txt are both taken, so the first free number is 2. A name that is free is
    // returned without a number.
    QCOMPARE(modFileUtils::UniqueFileName(d + "Dev", ".txt"), d + "Dev_2.txt");
    QCOMPARE(modFileUtils::UniqueFileName(d + "New", ".txt"), d + "New.txt");

    QString base, ext;
    modFileUtils::SplitFileName("name.", base, ext);
    QCOMPARE(base, QStringLiteral("name"));
    QCOMPARE(ext, QString());
    // Splits at the last dot, so the base may contain dots itself. A dot at the very end gives an
    // empty extension.
    modFileUtils::SplitFileName("a.b.txt", base, ext);
    QCOMPARE(base, QStringLiteral("a.b"));
    QCOMPARE(ext, QStringLiteral("txt"));
    modFileUtils::SplitFileName("plain", base, ext);
    QCOMPARE(base, QStringLiteral("plain"));
    // Cuts at the first dot and not at the last, after trimming blanks: a.tar.gz gives tar.gz
    // here, where SplitFileName would give gz. The two cannot be swapped for names with several
    // dots.
    QCOMPARE(modFileUtils::GetExtension(" a.tar.gz "), QStringLiteral("tar.gz"));
    QCOMPARE(modFileUtils::GetExtension("none"), QString());
    QString n = "  dev_12_b  ";
    // Works on the string in place: trims it and keeps what stands before the first underscore, so
    // dev_12_b becomes dev. CutAtDot does the same with the first dot.
    modFileUtils::CutAtUnderscore(n);
    QCOMPARE(n, QStringLiteral("dev"));
    n = " x.y.z";
    modFileUtils::CutAtDot(n);
    QCOMPARE(n, QStringLiteral("x"));
    QCOMPARE(modFileUtils::FileNameFromPath("C:\\Data\\Resist\\a_Res.txt"), QStringLiteral("a_Res.txt"));
    QCOMPARE(modFileUtils::FileNameFromPath("   "), QString());
    QCOMPARE(modFileUtils::FileNameFromPath("plain"), QStringLiteral("plain"));
    // A drive is what stands in front of the colon, together with it. A path in the Unix form has
    // none and gives an empty text.
    G().gDataDir = "C:\\Data\\";
    QCOMPARE(modFileUtils::GetDataDrive(), QStringLiteral("C:"));
    G().gDataDir = "/data/";
    QCOMPARE(modFileUtils::GetDataDrive(), QString());
}

void ShellTest::removeFileFailureShowsErrorBox() {
    const QString d = Env().Root() + "/files/";
    QDir().mkpath(d);
    Env().WriteFile(d + "gone.txt", "x");
    // Set to true beforehand, so the first call has to clear it; a routine that only ever set the
    // flag would not pass.
    bool failed = true;
    modFileUtils::RemoveFile(d + "gone.txt", failed);
    QVERIFY(!failed);
    QVERIFY(!QFile::exists(d + "gone.txt"));
    // The same name again. The file is gone by now, which is the simplest way to make the deletion
    // fail.
    modFileUtils::RemoveFile(d + "gone.txt", failed);
    QVERIFY(failed);
    // The gap after "Error in" is where the name of the failing procedure would stand; none is
    // given in this case.
    QCOMPARE(Env().Boxes(), QStringList({"Error in  - Error #53.   File not found\rCould not delete " + d +
                                         "gone.txt.\rFile(s) may be in use by another program.|16|Quorvane"}));
}

void ShellTest::errorMsgTakesTheHandledError() {
    try {
        throw VBError(9, "x", "Subscript out of range");
    } catch (...) {
        // With mode 0 the number and text come from the exception being handled at that moment, so
        // the call has to stand inside the catch block. The place shown is the name passed here,
        // not the "x" the error carries.
        modFileUtils::ErrorMsg(0, "modUtils.TransferArray", QString());
    }
    // Mode 1 shows the text alone as a notice and drops the name, and mode 2 shows nothing, so the
    // three calls leave two boxes.
    modFileUtils::ErrorMsg(1, "ignored", "Just a notice");
    modFileUtils::ErrorMsg(2, "ignored", "Nothing");
    QCOMPARE(Env().Boxes(), QStringList({"Error in modUtils.TransferArray - Error #9.   Subscript out of range\r|16|Quorvane",
                                         "Just a notice|48|Quorvane"}));
}

void ShellTest::daysSinceAndSecondsLeft() {
    // One second before midnight, so that day differences prove to be counted by date and not by
    // hours, and so that the wait further down crosses into the next day.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 16), QTime(23, 59, 59)));
    QCOMPARE(modWaitUtils::DaysSince("12/15/2026"), short(1));
    QCOMPARE(modWaitUtils::DaysSince("12/20/2026"), short(-4));
    QCOMPARE(modWaitUtils::DaysSince(""), short(7000));
    QCOMPARE(modWaitUtils::DaysSince("not a date"), short(7000));
    // More than 80,000 days back, which does not fit a 16-bit integer. It gets the same 7000 as an
    // empty or unreadable date, so callers see one large number for all of these.
    QCOMPARE(modWaitUtils::DaysSince("1/1/1800"), short(7000));   // beyond an Integer
    // A wait set up one second before midnight ends after it.
    const double end = Clock::Timer() + 3.0;
    QCOMPARE(modWaitUtils::SecondsLeft(end), 3);
    // Moves the clock to 00:00:01 of the next day. Of the 3 seconds 2 have passed, and the change
    // of day must not turn the 1 that is left into something else.
    Clock::Advance(2.0);
    QCOMPARE(modWaitUtils::SecondsLeft(end), 1);
}

// ------------------------------------------------------------------ dialogs

void ShellTest::analyzerFaultDialogOpensCentredOnItsPage() {
    Form page;
    page.setObjectName("frmSomePage");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Three quarters of the screen and close to its upper left corner, so the page's centre is
    // well away from the screen's. On a width of 1000 they are at about 395 and 500, and a dialog
    // centred on the screen would be found out.
    page.setGeometry(screen.left() + 20, screen.top() + 10, screen.width() * 3 / 4, screen.height() * 3 / 4);
    page.Show();
    // The dialog takes its place from the page that is active, so showing it earlier could centre
    // it on something else.
    QTRY_COMPARE(FormRuntime::Instance().ActiveForm(), &page);
    frmSystemWarnAnalyzerOFF& dialog = frmSystemWarnAnalyzerOFF::Instance();
    dialog.DefineErrorType(2, QString());
    QRect at;
    // The frame is read while the dialog is still up, and the click on Quit then lets the modal
    // Show below return. If the action never ran, the rectangle stays empty and the next check
    // fails.
    WhenShown("frmSystemWarnAnalyzerOFF", [&](Form* f) {
        at = f->frameGeometry();
        Click(f->findChild<SonicClickButton*>("cmdQuit"));
    });
    dialog.Show(vbModal);
    QVERIFY(!at.isEmpty());
    const QPoint off = at.center() - page.frameGeometry().center();
    // One pixel either way is allowed, because the centres of rectangles with even and odd sizes
    // are rounded to whole pixels.
    QVERIFY2(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1,
             qPrintable(QString("dialog centre off the page's by %1, %2").arg(off.x()).arg(off.y())));
    page.Hide();
}

void ShellTest::warnAnalyzerOffShowsFaultTexts() {
    // An object of its own and not the shared instance, so its labels still have the texts they
    // were built with. The first check relies on that.
    frmSystemWarnAnalyzerOFF f;
    auto* fault = f.findChild<QLabel*>("lblFaultType");
    auto* text = f.findChild<QLabel*>("lblInstructions2");
    auto* quit = f.findChild<SonicClickButton*>("cmdQuit");
    QCOMPARE(fault->text(), QStringLiteral("(Analog-Input Fault)"));
    f.DefineErrorType(2, QString());
    QCOMPARE(fault->text(), QStringLiteral("Analog-Input Fault"));
    QCOMPARE(text->text(), frmSystemWarnAnalyzerOFF::TextA());
    QCOMPARE(quit->Caption(), QStringLiteral("Quit"));
    f.DefineErrorType(6, QString());
    QCOMPARE(fault->text(), QStringLiteral("Power Cycler ClkTimer Comm Fault"));
    QCOMPARE(text->text(), frmSystemWarnAnalyzerOFF::TextB());
    // A type without instructions of its own: the text of the type before it stays in place.
    f.DefineErrorType(7, QString());
    QCOMPARE(text->text(), frmSystemWarnAnalyzerOFF::TextB());   // unchanged
    // For this type the instructions are the message passed in, taken over unchanged down to its
    // trailing blanks, and the button says OK instead of Quit.
    f.DefineErrorType(4, "USB Port-Speed is 12% below the necessary benchmark.  ");
    QCOMPARE(fault->text(), QStringLiteral("Inadequate USB Speed"));
    QCOMPARE(text->text(), QStringLiteral("USB Port-Speed is 12% below the necessary benchmark.  "));
    QCOMPARE(quit->Caption(), QStringLiteral("OK"));
    // A number without a known fault clears the fault label, so no earlier fault is left standing.
    f.DefineErrorType(9, QString());
    QCOMPARE(fault->text(), QString());
}

void ShellTest::serialNumberDialogs() {
    frmSystemSerialNum& s = frmSystemSerialNum::Instance();
    WhenShown("frmSystemSerialNum", [](Form* f) {
        // Just the whole number counts: from 7042.5x the serial number becomes 7042.
        TypeInto(f->findChild<TextBox*>("txtBoxSerialNum"), "7042.5x");
        Click(f->findChild<SonicClickButton*>("cmdOK"));
    });
    s.Show(vbModal);
    QCOMPARE(G().gSerialNum, 7042);
    QCOMPARE(G().gModelName, QStringLiteral("K7"));

    frmSystemBoosterSerialNum& b = frmSystemBoosterSerialNum::Instance();
    int clicks = 0;
    WhenShown("frmSystemBoosterSerialNum", [&](Form* f) {
        auto* box = f->findChild<TextBox*>("txtBoxSerialNum");
        auto* ok = f->findChild<SonicClickButton*>("cmdOK");
        TypeInto(box, "abc");
        Click(ok);
        ++clicks;
        QVERIFY(f->isVisible());   // refused with the alert tone
        // The sound list was emptied in the set-up and the dialog before made no sound, so the one
        // entry belongs to the refused "abc".
        QCOMPARE(Sound::Recorded().size(), 1);
        // Typed into the same dialog, which stayed open after the refusal. The leading zeros are
        // dropped, and the serial is kept as the text 123.
        TypeInto(box, "00123");
        Click(ok);
        ++clicks;
    });
    b.Show(vbModal);
    QCOMPARE(clicks, 2);
    QCOMPARE(G().gBoosterSerial, QStringLiteral("123"));
}

void ShellTest::heatingCurrentDefaultsToTwoAmps() {
    // An array with no values in it, so the dialog finds no current limit to preselect and has to
    // fall back on its own choice.
    G().gSysParams = Variant(VBArray::Variants(1, 26));
    frmSystemHeatingCurrent& h = frmSystemHeatingCurrent::Instance();
    // The instance is shared, and an option ticked by an earlier test could still be selected.
    h.Unload();   // each opening starts from a fresh load
    WhenShown("frmSystemHeatingCurrent", [](Form* f) { Click(f->findChild<SonicClickButton*>("cmdOK")); });
    h.Show(vbModal);
    QCOMPARE(G().gSysParams.array().get(kSP_CurrLimit).toDouble(), 2.0);
    WhenShown("frmSystemHeatingCurrent", [](Form* f) {
        TickTo(f->findChild<OptionButton*>("OptionSystemHeatingCurrent_2"), true);
        Click(f->findChild<SonicClickButton*>("cmdOK"));
    });
    h.Show(vbModal);
    QCOMPARE(G().gSysParams.array().get(kSP_CurrLimit).toDouble(), 20.0);
    // An index that belongs to no option gives 10. This is a different fallback from the 2 that an
    // untouched dialog stores.
    QCOMPARE(frmSystemHeatingCurrent::CurrentOfOption(-1), 10);
}

void ShellTest::sysparamCheckSelectsAndChanges() {
    frmSystemSysparamCheck& c = frmSystemSysparamCheck::Instance();
    VBArray names = VBArray::Strings(1, 3);
    names.set(1, Variant("7001"));
    names.set(2, Variant("7002"));
    names.set(3, Variant("7003"));
    c.SetSysparamFileNames(Variant(names));
    // The second of three names. The array counts from 1 and the list's rows from 0, so row 1 is
    // expected to be selected.
    G().gSerialNum = 7002;
    QString label;
    int selected = -1;
    WhenShown("frmSystemSysparamCheck", [&](Form* f) {
        label = f->findChild<QLabel*>("LabelCurrentSystemSN")->text();
        selected = f->findChild<QListWidget*>("LstBoxSerialNumList")->currentRow();
        Click(f->findChild<SonicClickButton*>("cmdChange"));   // the present one: nothing happens
        QVERIFY(f->isVisible());
        Click(f->findChild<SonicClickButton*>("cmdNoChange"));
    });
    c.Show(vbModal);
    QCOMPARE(label, QStringLiteral("Present System Serial #: 7002"));
    QCOMPARE(selected, 1);
    // Leaving with No Change gives an empty new number, which is how a caller tells that nothing
    // was chosen.
    QCOMPARE(c.NewSerialNum(), QString());
    // The fallback selection can be confirmed without touching the list: Change then takes the
    // first name, and G() receives 7001 as a number.
    G().gSerialNum = 9999;   // not in the list: the first entry is selected
    WhenShown("frmSystemSysparamCheck", [&](Form* f) {
        selected = f->findChild<QListWidget*>("LstBoxSerialNumList")->currentRow();
        Click(f->findChild<SonicClickButton*>("cmdChange"));
    });
    c.Show(vbModal);
    QCOMPARE(selected, 0);
    QCOMPARE(c.NewSerialNum(), QStringLiteral("7001"));
    QCOMPARE(G().gSerialNum, 7001);
}

void ShellTest::defaultSysparamCopyNeedsExactName() {
    QDir().mkpath(Env().AppDir());
    QVERIFY(!modCDUtils::CopyDefaultSysparam("Sysparam.dft", "Sysparam.dat"));
    // The same letters in capitals do not count as the default copy. The later call succeeds once
    // a file with the exact name lies beside it.
    Env().WriteFile(Env().AppDir() + "SYSPARAM.DFT", "caps");
    QVERIFY(!modCDUtils::CopyDefaultSysparam("Sysparam.dft", "Sysparam.dat"));
    Env().WriteFile(Env().AppDir() + "Sysparam.dft", "dft");
    // An existing target is replaced and does not stop the copy.
    Env().WriteFile(Env().AppDir() + "Sysparam.dat", "old");
    QVERIFY(modCDUtils::CopyDefaultSysparam("Sysparam.dft", "Sysparam.dat"));
    QCOMPARE(Env().ReadFile(Env().AppDir() + "Sysparam.dat"), QByteArray("dft"));
}

void ShellTest::cdCopyFindsDiscByLabel() {
    const QString empty = Env().Root() + "/cdrom0/";
    const QString disc = Env().Root() + "/cdrom1/";
    QDir().mkpath(disc + "System Specific Files");
    QDir().mkpath(empty);
    modCDUtils::SetCdDriveSource([=] {
        // The first drive has no label, as one without a disc would, and the search must pass over
        // it to the second.
        return QList<modCDUtils::CdDrive>{{empty, QString()}, {disc, "QUORVANE 7"}};
    });
    QString drive = "unchanged";
    // When no label fits, the result is empty and the drive argument keeps what it held, so a
    // caller has to look at the result first.
    QCOMPARE(modCDUtils::FindCdDrive("Other", drive), QString());
    QCOMPARE(drive, QStringLiteral("unchanged"));
    // The label is QUORVANE 7, so the search ignores letter case and is content with a part of the
    // label. The full label is returned, and the drive's path goes to the argument.
    QCOMPARE(modCDUtils::FindCdDrive("Quorvane", drive), QStringLiteral("QUORVANE 7"));
    QCOMPARE(drive, disc);
    QCOMPARE(modCDUtils::ListCdDrives(), QStringList({empty, disc}));
    // The target folder must exist, and the name must match exactly.
    QVERIFY(!modCDUtils::CopySysparamFromCD("Sysparam.dat"));
    QDir().mkpath(Env().AppDir());
    // The target folder exists from here on, so the refusal that follows can be put down to the
    // capital letters of the name alone.
    Env().WriteFile(disc + "System Specific Files/SYSPARAM.DAT", "caps");
    QVERIFY(!modCDUtils::CopySysparamFromCD("Sysparam.dat"));
    Env().WriteFile(disc + "System Specific Files/Sysparam.dat", "cd");
    QVERIFY(modCDUtils::CopySysparamFromCD("Sysparam.dat"));
    QCOMPARE(Env().ReadFile(Env().AppDir() + "Sysparam.dat"), QByteArray("cd"));
}

// The include after this line brings in the meta-object code that Qt's moc makes for ShellTest.
// Because the class is declared in a source file and not in a header, the build needs that include
// here, after the declaration.
KESTREL_QTEST_MAIN(ShellTest)
#include "test_Shell.moc"
