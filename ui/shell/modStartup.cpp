#include "ui/shell/modStartup.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/Rpc.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/modGraphics.h"
#include "ui/shell/frmSystemAcrobatInstallPrompt.h"
#include "ui/shell/frmSystemDisplaySettingsError.h"
#include "ui/shell/frmSystemHeatingCurrent.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/frmSystemRegionalSettingsWarning.h"
#include "ui/shell/frmSystemSerialNum.h"
#include "ui/shell/frmSystemSysparamCheck.h"
#include "ui/shell/frmSystemTcCalWarning.h"
#include "ui/shell/modCDUtils.h"
#include "ui/shell/modEnvChecks.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modOsFacts.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/frmSystemSoftwareInstall.h"
#include "ui/shell/frmSystemSoftwareUpdate.h"
#include "ui/shell/modLiveUpdate.h"
#include "ui/shell/modNet.h"
#include "ui/shell/modWaitUtils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace modStartup {

namespace {

// The program's version: major, minor and revision.
constexpr int kVersionMajor = 7;
constexpr int kVersionMinor = 0;
constexpr int kVersionRevision = 0;

constexpr const char* kTitle = "Quorvane";
// A call that has heard nothing from the server for this long shows that it waits.
constexpr double kServerWaitSeconds = 1.5;

struct StartupState {
    std::unique_ptr<Desktop::SingleInstanceLock> instanceLock;
    bool ended = false;
    int exitCode = 0;
    std::function<void(int)> exitAction;
    bool serverEndedByOperator = false;   // Cancel of the not-responding question
    // While a call waits on a silent server: the wait cursor, and the status
    // panel that shows the waiting text with the text it had before.
    std::unique_ptr<WaitCursor> serverWait;
    QPointer<StatusPanel> waitPanel;
    QString textBeforeWait;
};

StartupState& S() {
    static StartupState s;
    return s;
}

void OkBox(const QString& text) { Desktop::MsgBox(text, Desktop::vbOKOnly, kTitle); }

QString WithSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('/');
}

// The LiveUpdate folder: made when missing, else emptied of downloads and
// installers (names ending in .htm, .zip, .sig, .exe or .inf, any case: the
// package search ignores case, so its deletion does too).
void LiveUpdateHousekeeping() {
    const QString folder = modGlobals::G().gBaseDir + QStringLiteral("LiveUpdate");
    // Downloads and installers live in a folder only this user can reach.
    const bool existed = modFileUtils::DirExists(folder);
    modLiveUpdate::MakePrivateFolder(folder);
    if (!existed) return;
    // An extraction left by an earlier installation attempt goes too.
    QDir(Folders::Resolve(folder + QStringLiteral("/Install"))).removeRecursively();
    (void)modLiveUpdate::DeleteDownloads(true);   // a failed deletion is ignored
}

// Init of the server, with the recovery of a missing or damaged system
// parameter file: from the CD (OK) or from the default copy (Cancel).
QString InitServer() {
    modGlobals::QuorvaneState& g = modGlobals::G();
    bool bypass = g.gCmdLineFlags.bypass;
    QString err;
    g.gTestMgr->Init(err, bypass);
    const bool missing = err.contains(QLatin1String("sysparam.dat not found"));
    // The server refuses a damaged file ("File sysparam.dat is damaged: ...")
    // and leaves it as it was.
    const bool damaged = !missing && err.contains(QLatin1String("sysparam.dat is damaged"), Qt::CaseInsensitive);
    const QString file = Folders::FindExisting(g.gBaseDir + QStringLiteral("sysparam.dat"));
    // The free name beside it under which a damaged file is kept
    // ("sysparam.dat.damaged", then "sysparam.dat_1.damaged", ...).
    const QString keepAs =
        damaged && !file.isEmpty() ? modFileUtils::UniqueFileName(file, QStringLiteral(".damaged")) : QString();
    if (!err.isEmpty() && (missing || (damaged && !keepAs.isEmpty()))) {
        const QString question =
            missing ? QStringLiteral("The Sysparam.dat file is missing! Do you want to read it from the CD?")
                    : QStringLiteral("The Sysparam.dat file is damaged! Do you want to read it from the CD?") +
                          QStringLiteral("\r\n\r\n") + err + QStringLiteral("\r\n\r\n") +
                          QStringLiteral("Cancel restores the default parameters. The damaged file is kept as ") +
                          QFileInfo(keepAs).fileName() + QStringLiteral(".");
        const int answer = Desktop::MsgBox(question, Desktop::vbOKCancel + Desktop::vbExclamation, kTitle);
        // A restored copy takes the damaged file's place; the file is kept.
        const QString kept = damaged && QFile::rename(file, keepAs) ? keepAs : QString();
        const bool copied = (!damaged || !kept.isEmpty()) &&
                            (answer == Desktop::vbOK
                                 ? modCDUtils::CopySysparamFromCD(QStringLiteral("Sysparam.dat"))
                                 : modCDUtils::CopyDefaultSysparam(QStringLiteral("Sysparam.dft"),
                                                                   QStringLiteral("Sysparam.dat")));
        if (copied) {
            QString second;
            bypass = g.gCmdLineFlags.bypass;
            g.gTestMgr->Init(second, bypass);
            err = second;
        } else if (!kept.isEmpty()) {
            // Nothing came in its place: the damaged file goes back.
            QFile::rename(kept, file);
        }
    }
    return err;
}

// The signs that a call waits for a server that has gone silent.
void ShowServerWait(bool waiting) {
    StartupState& s = S();
    if (waiting) {
        if (!s.serverWait) s.serverWait = std::make_unique<WaitCursor>();
        Form* active = FormRuntime::Instance().ActiveForm();
        auto* bar = active ? active->findChild<StatusBar*>(QStringLiteral("StatusBar")) : nullptr;
        if (bar && bar->Panels(1) && !s.waitPanel) {
            s.waitPanel = bar->Panels(1);
            s.textBeforeWait = s.waitPanel->Text();
            s.waitPanel->SetText(kServerWaitText);
        }
        return;
    }
    s.serverWait.reset();
    if (s.waitPanel && s.waitPanel->Text() == kServerWaitText) s.waitPanel->SetText(s.textBeforeWait);
    s.waitPanel = nullptr;
}

bool Fatal(const QString& text) {
    Desktop::MsgBox(text, Desktop::vbCritical + Desktop::vbOKOnly, kTitle);
    AppCleanup();
    EndProgram(1);
    return false;
}

bool RunMain(const QStringList& arguments) {
    modGlobals::QuorvaneState& g = modGlobals::G();

    // 1. One session at a time.
    if (!S().instanceLock) S().instanceLock = std::make_unique<Desktop::SingleInstanceLock>(QStringLiteral("Quorvane"));
    if (!S().instanceLock->TryLock()) {
        Desktop::MsgBox(QStringLiteral("Error: Only one Quorvane session allowed!"), Desktop::vbOKOnly,
                        QStringLiteral("Multiple Quorvane Instance Warning"));
        S().instanceLock.reset();
        EndProgram(1);
        return false;
    }

    // 2. Version.
    g.gVersion = VersionText();
    modGraphics::SetShellInfo({g.gVersion, {}});

    // 3. Regional settings (the warning's OK ends the program).
    if (!modEnvChecks::CheckRegionalSettings()) {
        frmSystemRegionalSettingsWarning::Instance().Show(vbModal);
        if (ProgramEnded()) return false;
    }

    // 4. Folders.
    int32_t csidl = 35;
    const QString common = modOsFacts::SpecialFolder(csidl);
    g.gProgramDir = WithSlash(Folders::ProgramDir());
    g.gBaseDir = WithSlash(common) + QStringLiteral("Quorvane/");
    g.gDataDir = g.gBaseDir + QStringLiteral("Data/");
    // The help is an HTML document opened in the desktop's browser.
    g.gHelpFile = g.gProgramDir + QStringLiteral("Quorvane.html");
    // The base folder holds the settings files; the installation makes it on
    // a new computer, and so does the first start.
    QDir().mkpath(Folders::Resolve(g.gBaseDir));

    // 5. The main page is created and loaded here, before the server exists.
    if (Form* main = modPageStack::MainPage()) {
        main->Load();
        QAction* item = main->findChild<QAction*>(QStringLiteral("mnuInstrumentCalibration"));
        if (auto* page = qobject_cast<frmSystemMainPage*>(main); page && page->mnuInstrumentCalibration)
            item = page->mnuInstrumentCalibration;
        if (item) item->setText(QStringLiteral("Kestrel 7") + QStringLiteral(" Instrument Calibration"));
    }

    // 6. Operating system and priority.
    modOsFacts::GetOSVersion(g.gOSInfo.Name, g.gOSInfo.Version, g.gOSInfo.IsNT);
    modEnvChecks::RaisePriority();

    // 7. Command line.
    ParseCommandLine(arguments.join(QLatin1Char(' ')));

    // 8. Display.
    if (!modEnvChecks::CheckDisplaySettings()) {
        frmSystemDisplaySettingsError::Instance().Show(vbModal);
        AppCleanup();
        EndProgram(1);
        return false;
    }

    // 9. Certificate files into the data folder.
    if (!modOsFacts::CopyCalibrationFiles() || ProgramEnded()) return false;

    // 10. PDF reader (the prompt's Close ends the program).
    if (!modEnvChecks::PdfReaderInstalled()) {
        frmSystemAcrobatInstallPrompt::Instance().Show(vbModal);
        EndProgram(1);
        return false;
    }

    // 11. LiveUpdate folder.
    LiveUpdateHousekeeping();

    // 12. Settings.
    modIniFiles::ReadQuorvaneIni();
    modIniFiles::ReadHiSenseSources();
    Rpc::SetNotRespondingHandler(modGlobals::G().gIniGeneral.ServerNotRespondingSeconds, &KeepWaitingForServer);
    Rpc::SetSilentServerHandler(kServerWaitSeconds, &ShowServerWait);

    // Shares that an earlier run deleted and could not restore come back first.
    modNet::RestoreRecordedShares();

    // 13. Update reminder after 90 days.
    if (modWaitUtils::DaysSince(g.gIniGeneral.UpdateDate) >= 90 && g.gIniGeneral.UpdateStatus) {
        frmSystemSoftwareUpdate& reminder = frmSystemSoftwareUpdate::Instance();
        reminder.SetUpdateReminder(g.gIniGeneral.UpdateStatus);
        modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::None);
        reminder.Unload();
        reminder.Show(vbModal);
        if (ProgramEnded()) return false;
        g.gIniGeneral.UpdateStatus = reminder.UpdateReminder();
        // A Close, or a live update that ended as it should, moves the date
        // on; one that was tried and failed leaves it, so the reminder comes
        // again at the next start.
        if (modLiveUpdate::LastAttempt() != modLiveUpdate::UpdateAttempt::Failed)
            g.gIniGeneral.UpdateDate = modWaitUtils::TodayText();
        modIniFiles::WriteQuorvaneIni();
    }

    // 14. A downloaded update package: installed only after the operator's
    // Yes and from its checked extraction.
    if (!modLiveUpdate::PendingPackage().isEmpty()) {
        frmSystemSoftwareInstall& install = frmSystemSoftwareInstall::Instance();
        install.Unload();
        install.Show(vbModal);
        if (ProgramEnded()) return false;
        if (install.Updating() && !install.InstallerPath().isEmpty()) {
            modIniFiles::WriteQuorvaneIni();
            if (!frmSystemSoftwareInstall::Launch(install.InstallerPath()))
                OkBox(QStringLiteral("The installer could not be started: ") + install.InstallerPath());
            EndProgram(0);
            return false;
        }
    }

    // 15.
    if (g.gCmdLineFlags.debug) OkBox(QStringLiteral("Initializing the Emberline..."));

    // 16. The test server.
    try {
        g.gTestMgr = Rpc::CreateRemote<_clsTestMgr>();
    } catch (const VBError& e) {
        g.gTestMgr.reset();
        return Fatal(QStringLiteral("Fatal Error: Could not create Test Server: ") + e.Description());
    }
    if (!g.gTestMgr) return Fatal(QStringLiteral("Fatal Error: Could not create Test Server: "));

    // 17.
    modGlobals::TheSystem()->let_QuorvaneVersionNum(g.gVersion);

    // 18. Initialisation, with the recovery of a missing parameter file.
    const QString err = InitServer();
    if (!err.isEmpty()) return Fatal(QStringLiteral("Fatal Error: Initialization of Test Services failed: ") + err);

    // 19. Analyzer check (its Quit ends the program).
    modFileUtils::CheckAnalyzerOn();
    if (ProgramEnded()) return false;

    // 20. Remote data stores.
    VBArray stores = VBArray::Strings(0, 3);
    for (int k = 0; k < 4; ++k) stores.set(k, Variant(g.gRemoteStores[size_t(k)]));
    modGlobals::TheSystem()->let_RemoteStoreLocations(Variant(std::move(stores)));

    // 21.
    modGlobals::RefreshSysInfo();

    // 22. Serial number.
    if (g.gSerialNum == 0) {
        frmSystemSerialNum::Instance().Show(vbModal);
        if (ProgramEnded()) return false;
        modGlobals::TheSystem()->let_SerialNum(g.gSerialNum);
    }

    // 23. Choice among several instruments' parameter files.
    const Variant names = modGlobals::TheSystem()->SysParamFileNames();
    if (names.isArray() && names.array().UBound() > 1) {
        frmSystemSysparamCheck& check = frmSystemSysparamCheck::Instance();
        check.SetSysparamFileNames(names);
        check.Show(vbModal);
        if (ProgramEnded()) return false;
        if (!check.NewSerialNum().isEmpty()) modGlobals::TheSystem()->LoadNewSysParams(check.NewSerialNum());
    }

    // 24. System parameters, with the surge-test setting of the ini file.
    {
        VBArray p = modGlobals::TheSystem()->SysParams().array();
        p.set(kSP_ShowSurgeTest, Variant(g.gIniGeneral.ShowSurgeTest));
        g.gSysParams = Variant(std::move(p));
    }

    // 25. Heating-current limit.
    if (VB::CDbl(g.gSysParams.array().get(kSP_CurrLimit)) == 0) {
        frmSystemHeatingCurrent::Instance().Show(vbModal);
        if (ProgramEnded()) return false;
        modGlobals::TheSystem()->let_SysParams(g.gSysParams);
    }

    // 26. Thermocouples.
    if (!g.gTcCalOk) {
        frmSystemTcCalWarning::Instance().Show(vbModal);
        if (ProgramEnded()) return false;
    }

    // 27. Board configuration file.
    if (!modEnvChecks::MoveDaqConfig() || ProgramEnded()) return false;

    // 28., 29.
    if (g.gCmdLineFlags.debug) OkBox(QStringLiteral("Reading Quorvane.ini..."));
    modIniFiles::ReadQuorvaneIni();

    // 30.
    modPageStack::StartMainPage();
    return !ProgramEnded();
}

} // namespace

QString VersionText() {
    return QStringLiteral("v%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

void ParseCommandLine(const QString& commandLine) {
    modGlobals::CmdLineFlags& f = modGlobals::G().gCmdLineFlags;
    f = modGlobals::CmdLineFlags();
    const QString line = commandLine.toLower();
    if (line == QLatin1String("checkout")) f.checkout = true;
    else if (line == QLatin1String("debug")) f.debug = true;
    else if (line == QLatin1String("bypass")) f.bypass = true;
}

bool KeepWaitingForServer() {
    const int answer = Desktop::MsgBox(
        QStringLiteral("The Test Server is not responding.") + QStringLiteral("\r\n\r\n") +
            QStringLiteral("Click Retry to keep waiting for it, or Cancel to end the Test Server and quit Quorvane."),
        Desktop::vbRetryCancel + Desktop::vbExclamation, kTitle);
    if (answer == Desktop::vbRetry) return true;
    S().serverEndedByOperator = true;
    return false;
}

bool Main(const QStringList& arguments) {
    // A server that goes away while the program runs: say so and end.
    Rpc::SetServerLostHandler([] {
        // A server released by the program itself is not a lost one, and a
        // notice about an earlier connection does not concern a server that
        // still answers.
        if (ProgramEnded() || !modGlobals::G().gTestMgr) return;
        if (S().serverEndedByOperator) {
            // The operator chose to end the server that did not respond.
            AppCleanup();
            EndProgram(1);
            return;
        }
        try {
            modGlobals::G().gTestMgr->System();
            return;
        } catch (...) {
        }
        Desktop::MsgBox(QStringLiteral("Fatal Error: The Test Server has stopped. Quorvane will close."),
                        Desktop::vbCritical + Desktop::vbOKOnly, kTitle);
        AppCleanup();
        EndProgram(1);
    });
    try {
        return RunMain(arguments);
    } catch (const std::exception& e) {
        const VBError* vb = dynamic_cast<const VBError*>(&e);
        OkBox(QStringLiteral("Fatal Error in Main: ") +
              (vb ? vb->Description() : QString::fromLocal8Bit(e.what())));
        // The server is released on this way out too (EndProgram), so that no
        // server process stays behind.
        modGlobals::G().gTestMgr.reset();
        EndProgram(1);
        return false;
    }
}

void AppCleanup() {
    modGlobals::QuorvaneState& g = modGlobals::G();
    if (g.gTestMgr) {
        try {
            g.gTestMgr.reset();
        } catch (...) {
            // A server that is already gone has nothing left to release.
        }
    }
    const modGlobals::IniGeneral& ini = g.gIniGeneral;
    if (ini.KillPrintShares || ini.KillFileShares) modNet::RestoreShares(ini.KillPrintShares, ini.KillFileShares);
}

void EndProgram(int exitCode) {
    StartupState& s = S();
    const bool first = !s.ended;
    s.ended = true;
    if (first) s.exitCode = exitCode;
    // Never leave the server behind, whatever way the program ends.
    if (modGlobals::G().gTestMgr) {
        try {
            modGlobals::G().gTestMgr.reset();
        } catch (...) {
        }
    }
    // Hiding the forms ends their modal loops; their callers see ProgramEnded.
    if (QApplication::instance()) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* f = qobject_cast<Form*>(w); f && f->isVisible()) f->Hide();
        }
    }
    if (first && s.exitAction) s.exitAction(s.exitCode);
}

bool ProgramEnded() { return S().ended; }
int ExitCode() { return S().exitCode; }

void SetExitAction(std::function<void(int)> action) { S().exitAction = std::move(action); }

void ResetForTests() {
    StartupState& s = S();
    s.instanceLock.reset();
    s.ended = false;
    s.exitCode = 0;
    s.exitAction = nullptr;
    s.serverEndedByOperator = false;
    Rpc::SetSilentServerHandler(kServerWaitSeconds, {});
    s.serverWait.reset();
    s.waitPanel = nullptr;
}

} // namespace modStartup
