/*
 * Takes the server from an empty state to a running one: tables sized, folders found, analyzer
 * claimed, parameter file read, defaults set, board started. The steps hand results on through the
 * shared State(): the folder paths feed the lock and the file reads, and the sized tables receive
 * the values read. A step that fails puts its reason in errmsg and ends the start with false; the
 * wind-tunnel read is the exception and leaves a flag.
 */
#include "server/core/modGlobals.h"

#include "common/VBError.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "server/core/CoreEnums.h"
#include "server/core/DaqLink.h"
#include "server/core/ServerState.h"
#include "server/core/modIo.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/io/serial/modCommBooster.h"
#include "server/io/radiometer/frmSpectrILightILT950.h"

#include <QDir>
#include <QFileInfo>

namespace modGlobals {

bool GetOSVersion() { return true; }

bool DefineDisk(QString& errmsg) {
    errmsg.clear();
    auto& c = State().Core;
    try {
        const QString common = Folders::CommonAppData();
        // Thrown, not returned, so that the handler below words and logs it. With an empty root
        // the paths would be built from the relative name alone.
        if (common.isEmpty())
            throw VBError(76, QStringLiteral("modGlobals"), QStringLiteral("Path not found"));
        c.AppDataDir = Folders::Join(common, QStringLiteral("Quorvane")) + QLatin1Char('/');
        c.DataRoot = c.AppDataDir + QStringLiteral("Data/");
        c.DocDir = Folders::Join(Folders::ProgramDir(), QStringLiteral("Doc")) + QLatin1Char('/');
        c.LookupDir = c.AppDataDir + QStringLiteral("SerialLookup/");
        // The position here is the index in DataDirs, so a name inserted in the middle shifts the
        // folders after it. kNumDataDirs must agree with this list and with the bounds 0 to 10
        // below.
        static const char* const names[kNumDataDirs] = {
            "Calib\\", "Resist\\", "Pulse\\", "Heating\\", "Surge\\", "Waveform\\",
            "CalCerts\\", "TCLogging\\", "PPBatch\\", "Analysis\\", "PowerCycle\\"};
        c.DataDirs = VBArray::Strings(0, 10);
        for (int k = 0; k < kNumDataDirs; ++k) c.DataDirs.at<QString>(k) = QString::fromLatin1(names[k]);
        for (int k = 0; k < kNumDataDirs; ++k) {
            const QString name = c.DataDirs.at<QString>(k);
            const QString path = Folders::Join(c.DataRoot, name);
            const QString found = Folders::FindExisting(path);
            // A plain file of the same name does not count as the folder; mkdir then fails on it
            // and the start ends with the message below.
            if (!found.isEmpty() && QFileInfo(found).isDir()) continue;
            // One level only: the folders above come with the installation.
            if (!QDir().mkdir(path)) {
                errmsg = QStringLiteral("Directory ") + name + QStringLiteral(" does not exist.");
                modUtils::LogTest(errmsg);
                return false;
            }
        }
        return true;
    } catch (const VBError& e) {
        errmsg = QStringLiteral("Error in DefineDisk: ") + e.Description();
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in DefineDisk: ") + QString::fromLocal8Bit(e.what());
    }
    modUtils::LogTest(errmsg);
    return false;
}

// Must run after SizeTables, which creates SetupVals, and after the parameter file is read: item
// 10 copies the lowest current that modIo::DeriveSysLimits left in SysInfo.
void InitGlobals() {
    auto& s = State();
    s.Core.SeparatorLine = QString(77, QLatin1Char('-'));
    s.Calib.HeaterRelayState = 0;
    s.Heating.HeatingSetupActive = false;
    s.Instr.PwrCtrlMode = 0;
    s.Setup.CurSetupName.clear();
    s.Setup.DataFileName.clear();
    s.Setup.DataFileComment.clear();
    s.Setup.DataFileAvailable = false;
    s.Instr.SenseOn = false;
    s.Setup.PPParamTable = VBArray(VarType::Single, 1, 3, 0, 0);
    for (int i = 1; i <= 40; ++i) s.Setup.SetupVals.set(i, Variant(int16_t(0)));
    // A setup that no file has given values yet measures as one read from a
    // file would (a measurement delay of 0 us reads as 30 us there) and
    // pulses at the analyzer's lowest current, as the setup reset leaves it
    // (a pulse current of 0 lies outside the analyzer's range).
    s.Setup.SetupVals.set(6, Variant(int16_t(30)));
    s.Setup.SetupVals.set(10, s.Sys.SysInfo.get(kSysInfoCurrLo));
}

namespace {
// Gives the shared tables their bounds before anything is stored in them. The lower bounds differ:
// SysParams starts at 1, ScaleFactors at 0, and code elsewhere indexes by these numbers.
void SizeTables() {
    auto& s = State();
    s.Tables.TjLookupTable = VBArray(VarType::Single, 1, 8, 0, 510);
    s.Tables.TjSampleTable = VBArray(VarType::Single, 1, 8, 1, 750);
    s.Tables.PowerReadTable = VBArray(VarType::Single, 1, 5, 1, 325);
    s.Tables.ActiveChIndex = VBArray(VarType::Integer, 1, 30);
    s.Setup.SetupVals = VBArray::Variants(1, 40);
    s.Tables.CalPointTexts = VBArray(VarType::String, 0, 20, 0, 3);
    s.Sys.SysParams = VBArray::Variants(1, 26);
    s.Tables.TestChannelTable = VBArray(VarType::Integer, 1, 8, 0, 9);
    s.Setup.ChCalData = VBArray(VarType::Variant, 1, 8, 1, 2);
    s.Sys.ScaleFactors = VBArray::Singles(0, 24);
    s.Instr.PortReads = VBArray::Singles(0, 7);
    s.Instr.DevTypeFlags = VBArray(VarType::Integer, 1, 6);
    s.Core.DataDirs = VBArray::Strings(0, 10);
    s.Tables.TjCalTable = VBArray(VarType::Single, 1, 8, 1, 40);
    s.Booster.BoosterParams = VBArray::Variants(1, 13);
}
} // namespace

// Needs AppDataDir, so DefineDisk comes first. The lock object is part of the shared state and
// therefore outlives this call.
bool ClaimAnalyzer(QString& errmsg) {
    auto& c = State().Core;
    const QString path = c.AppDataDir + QStringLiteral("Analyzer.lock");
    QString why;
    switch (c.Analyzer.Take(path, why)) {
    case AnalyzerLock::Result::Taken:
        return true;
    case AnalyzerLock::Result::InUse:
        errmsg = kAnalyzerInUseMsg;
        return false;
    case AnalyzerLock::Result::Failed:
        break;
    }
    errmsg = QStringLiteral("Error in ClaimAnalyzer: ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + why;
    return false;
}

bool InitSystem(QString& errmsg) {
    auto& c = State().Core;
    // The booster and radiometer steps of the test-hardware preparation.
    modComm::InstallBoosterHooks();
    modRadiometer::InstallRadiometerHooks();
    try {
        c.IsNTFamily = GetOSVersion();
        SizeTables();
        // Ten steps, each about 1.26 times the one before, so that 8 is followed by 10 and the
        // same list fits the next decade.
        c.LogSpacingSteps = VBArray::From<double>(VarType::Double, 1,
                                                  {1, 1.3, 1.6, 2, 2.5, 3.2, 4, 5, 6.3, 8});
        if (!DefineDisk(errmsg)) return false;
        // Before anything is read, rewritten or switched: a second server on
        // the analyzer leaves it and the first server's files as they are.
        if (!ClaimAnalyzer(errmsg)) return false;
        // False means that the file is not there. A damaged file throws instead and is reported by
        // the handlers below with its own description.
        if (!modIo::ReadRewriteSysParamFile()) {
            errmsg = QStringLiteral("ReadSysFile failed. ") + QStringLiteral("sysparam.dat") +
                     QStringLiteral(" not found.");
            modUtils::LogTest(errmsg);
            return false;
        }
        c.AirFlowCalOk = modIo::ReadWindTunnelCal();
        InitGlobals();
        // In bypass mode the tables and files are ready, but the board is not touched.
        if (c.BypassMode) return true;
        QString boardText;
        if (DaqLink::InitDAS(boardText)) {
            DaqLink::EnableFuseChecks(true, true);
            DaqLink::SetAnalyzerPower(false);
            return true;
        }
        errmsg = QStringLiteral("DAS-USB Initialization Error: ") + boardText +
                 QStringLiteral(". Quorvane is terminating.");
        return false;
    } catch (const VBError& e) {
        errmsg = QStringLiteral("Error in InitSystem: ") + e.Description();
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in InitSystem: ") + QString::fromLocal8Bit(e.what());
    }
    // Reached after an exception, not by the early returns. The power stage is switched off as a
    // last attempt, and a failure of that is swallowed so that errmsg keeps the first cause.
    try {
        DaqLink::SetPowerStage(false);
    } catch (...) {
    }
    modSounds::RiseTone();
    return false;
}

} // namespace modGlobals
