// Quorvane's program-wide state: the one reference to the test server, the
// folders, version and command-line flags, copies of the server's system
// parameters and system information, the settings of Quorvane.ini, the fixed
// lists and the values one page leaves for another. Exactly one instance
// exists (G()); pages read and write its members directly. Folders end with a
// separator ("/"); names below them may be given in the system's spelling with
// backslashes (file access resolves them through Folders::Resolve).
#pragma once

#include "common/Variant.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"

#include <QString>

#include <array>
#include <memory>

namespace modGlobals {

struct CmdLineFlags {
    bool checkout = false;
    bool debug = false;
    bool bypass = false;
};

struct OSInfo {
    QString Name;
    QString Version;
    bool IsNT = false;
};

// The [General] settings of Quorvane.ini that have no g-name of their own;
// the members carry the names of their keys.
struct IniGeneral {
    bool TipsStatus = true;
    short LastTip = 1;
    bool BackupStatus = true;
    QString BackupDate;
    bool UpdateStatus = true;      // key "Update Status"
    QString UpdateDate;            // key "Update Date"
    short LastBoosterCurr = 0;
    bool ShareReminder = true;
    bool KillPrintShares = true;
    bool KillFileShares = true;
    bool ShowSurgeTest = false;
    // Read only (not written back): how long a server call may hear nothing
    // from the test server before the operator is asked whether to wait on.
    double ServerNotRespondingSeconds = 60;
};

struct QuorvaneState {
    // Start-up and server.
    std::shared_ptr<_clsTestMgr> gTestMgr;   // released by modStartup::AppCleanup
    QString gVersion;                        // "v7.0.0"
    OSInfo gOSInfo;
    CmdLineFlags gCmdLineFlags;
    QString gProgramDir;                     // program folder + "/"
    QString gBaseDir;                        // common application data + "/Quorvane/"
    QString gDataDir;                        // data folder + "/"
    QString gHelpFile;
    short gHelpTopic = 0;
    std::array<QString, 4> gRemoteStores;    // RemoteStore1..4 in entries 0..3

    // Copies of the server's system parameters and information.
    Variant gSysParams;                      // one-based array indexed by SysParamConst; Empty until fetched
    QString gModelName;
    bool gModelIsB = false;
    Variant gCalDate;
    int32_t gSerialNum = 0;
    Variant gTestDirs;                       // array indexed by TestDataDirs, names ending with "/"
    float gCurrLo = 0;
    float gCurrHi = 0;
    short gTarnUnitCount = 0;
    bool gTcCalOk = false;
    bool gAirFlowCalOk = false;
    QString gBoosterSerial;
    QString gBoosterCalDate;

    // Settings of Quorvane.ini.
    IniGeneral gIniGeneral;
    // Quorvane.ini values already reported as unreadable in this run
    // ("key=value"): the file is read more than once, the operator told once.
    QStringList gIniFaultsReported;
    bool gHcAfterRtDefault = true;
    bool gAutoSimulateJedecRjc = true;

    // Fixed lists (built by modPageStack::StartMainPage).
    Variant gPreferredNumbers;               // indices 0..9
    Variant gDeviceTypes;                    // indices 0..12

    // Values shared between pages.
    int32_t gCurrTestType = 0;
    Variant gSetupData;
    bool gHiSenseInUse = false;
    std::array<QString, 4> gHiSenseRanges;
    std::array<short, 5> gHandlerDelays{};
    // A Boolean: the pulse run uses the automatic part handler (set False by
    // the pulse set-up page, from the test conditions by the run page).
    Variant gPartHandlerActive{false};
    int32_t gHcFromResistState = 0;
    int32_t gHcFromPwrCycState = 0;
    bool gLedMode = false;
    double gLedOutputPower = 0;
    bool gJedecRjcFlag = false;
    bool gWaveSimFlag = false;
    QString gLastAnalysisDir;
    Variant gCompareFolder;
    short gTarnDut = 0;
};

// The program's one instance.
QuorvaneState& G();
// Back to the empty start values (tests). Does not release a server still
// held: callers release it first (modStartup::AppCleanup).
void ResetProgramState();

// The server's clsSystem (fetched through gTestMgr each time). Raises VBError
// when no server is held.
std::shared_ptr<_clsSystem> TheSystem();

// Copies the server's system information into the variables above. Traps
// nothing: a failing call or conversion raises to the caller.
void RefreshSysInfo();

} // namespace modGlobals
