/*
 * Runs the server's start inside the test process, by building a clsTestMgr and calling its Init
 * directly. A test first lays out sysparam.dat and, where needed, booster files, old logs and data
 * folders under AppDir(). It then checks the error text, the log, the files on disk and the tables
 * in State(). That state is shared by the whole process, so tests that start several times in a
 * loop call ResetServerState() before each round. The version has to be set on the system object
 * before Init, because the start line in the log carries it.
 */
#include "CoreTestSupport.h"

#include "common/VBConv.h"
#include "server/core/CoreEnums.h"
#include "server/core/clsSystem.h"
#include "server/core/clsTestMgr.h"
#include "server/core/frmTestMgr.h"
#include "sim/SimInstall.h"

#include <QFileInfo>

namespace {

class StartupTest : public CoreTest {
protected:
    // No form is set up for these tests, and SetUp clears the pointer as well, so the form they
    // look at is the one reached through the root object. ReleaseLogsTheStopLast checks that the
    // pointer is null again once the root is gone.
    StartupTest() { mSetForm = false; }
    void SetUp() override {
        CoreTest::SetUp();
        State().Core.TestMgrForm = nullptr;
    }
    // The root is held by a shared_ptr, and releasing the last one is what ends the server: the
    // destructor run then logs "Test Manager stopped".
    std::shared_ptr<clsTestMgr> MakeRoot(const QString& version = "7.1.2") {
        auto root = std::make_shared<clsTestMgr>();
        root->System()->let_QuorvaneVersionNum(version);
        return root;
    }
    // The text starts as "not set", so a start that never writes its result can't pass for one
    // that succeeded with an empty error.
    QString Init(clsTestMgr& root, bool bypass = true) {
        QString err = "not set";
        root.Init(err, bypass);
        return err;
    }
};

TEST_F(StartupTest, GettersWorkBeforeInitAndAlwaysGiveTheSameObject) {
    auto root = MakeRoot();
    ASSERT_TRUE(root->System());
    // Two calls must give the same object, or a client could set the version on one system object
    // while the start reads another.
    EXPECT_EQ(root->System(), root->System());
    EXPECT_TRUE(root->TestBasic() && root->TestSenseCh() && root->TestCalib() && root->InstrCalib() &&
                root->TaskAuxFcns() && root->TestResist() && root->TestPulse() && root->TestPwrCyc() &&
                root->TestSurge() && root->TestHeatingChar() && root->TaskRCModel() && root->TaskSimul() &&
                root->TestDb() && root->CommPartHandler() && root->CommSwitchBox());
    // Nothing is touched before Init.
    EXPECT_FALSE(QFile::exists(AppDir() + "TestLogs"));
    // The parameter array already exists before Init, but its items are still empty; the values
    // come only with the file.
    EXPECT_TRUE(root->System()->SysParams().array().get(kSP_CurrLimit).isEmpty());
    EXPECT_FALSE(root->Form()->Loaded());
}

TEST_F(StartupTest, BypassStartWithoutBoardLogsTheStart) {
    WriteBytes(SysFile(), CanonicalSysParam());
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "");
    EXPECT_EQ(LogLines(), QStringList({"Test Manager (7.1.2) started"}));
    EXPECT_EQ(root->Form()->lblErrMsg, "Welcome to the Quillfen Test Server!");
    EXPECT_EQ(root->Form()->lblAIData, "");
    EXPECT_EQ(root->Form()->Caption, "Thermal Test Manager");
    // The array counts from 1, so the kSysInfo constants serve as indexes without an offset.
    const VBArray info = root->System()->SysInfo().array();
    EXPECT_EQ(info.LBound(), 1);
    EXPECT_EQ(info.UBound(), 15);
    EXPECT_EQ(info.get(kSysInfoSerialNum), Variant(int32_t(7001)));
    EXPECT_EQ(info.get(kSysInfoKs7Model), Variant("K7"));
    EXPECT_EQ(info.get(kSysInfoDataDir).toString(), AppDir() + "Data/");
    // This item is itself an array of folder names. They are stored with a trailing backslash, the
    // form that also appears in the "does not exist" messages of the folder tests below.
    EXPECT_EQ(info.get(kSysInfoTestDirs).array().get(10), Variant("PowerCycle\\"));
    EXPECT_EQ(info.get(kSysInfoTcCalOk), Variant(true));
    EXPECT_EQ(info.get(kSysInfoAirFlowCalOk), Variant(false));
    // The start makes these folders below Data where they are missing. Data itself must already be
    // there, as MissingDataRootNamesTheFirstFolder shows.
    for (const char* d : {"Calib", "Resist", "Pulse", "Heating", "Surge", "Waveform", "CalCerts", "TCLogging",
                          "PPBatch", "Analysis", "PowerCycle"})
        EXPECT_TRUE(QFileInfo(AppDir() + "Data/" + d).isDir()) << d;
}

TEST_F(StartupTest, SecondInitRotatesTheLog) {
    WriteBytes(SysFile(), CanonicalSysParam());
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "");
    // The second start uses the same root object, so a client may call Init again without making a
    // new manager. Each of the two logs then holds one start line.
    EXPECT_EQ(Init(*root), "");
    EXPECT_EQ(LogLines(AppDir() + "TestLogs/TestLog1.txt"), QStringList({"Test Manager (7.1.2) started"}));
    EXPECT_EQ(LogLines(), QStringList({"Test Manager (7.1.2) started"}));
}

TEST_F(StartupTest, MissingParameterFileIsTheOnlyThingLogged) {
    QDir().mkpath(AppDir() + "TestLogs");
    // LogLines gives back the text without the time: this line is compared as "earlier line"
    // below.
    WriteBytes(LogFile(), "earlier line at 1/1/2026 1:00:00 PM\r\n");
    WriteBytes(AppDir() + "Data/Resist/TestResist.log", "keep");
    QDir().mkpath(AppDir() + "Data/Resist");
    WriteBytes(AppDir() + "Data/Resist/TestResist.log", "keep");
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "ReadSysFile failed. sysparam.dat not found.");
    // The earlier line is still at the top, so a start without a parameter file adds to the
    // current log instead of rotating it. The message itself is logged twice.
    EXPECT_EQ(LogLines(), QStringList({"earlier line", "ReadSysFile failed. sysparam.dat not found.",
                                       "ReadSysFile failed. sysparam.dat not found."}));
    EXPECT_FALSE(QFile::exists(AppDir() + "TestLogs/TestLog1.txt"));
    // The per-test logs are cleared only by a start that gets past the parameter file; compare
    // SuccessfulStartDeletesThePerTestLogs.
    EXPECT_TRUE(QFile::exists(AppDir() + "Data/Resist/TestResist.log"));
    EXPECT_FALSE(QFile::exists(SysFile()));   // the server never creates it
    // The objects still work.
    EXPECT_TRUE(root->TestPulse());
}

TEST_F(StartupTest, SuccessfulStartDeletesThePerTestLogs) {
    WriteBytes(SysFile(), CanonicalSysParam());
    // The folder has to exist before the old log can be written into it.
    QDir().mkpath(AppDir() + "Data/Pulse");
    WriteBytes(AppDir() + "Data/Pulse/TestPulseChar.log", "old");
    WriteBytes(AppDir() + "error.log", "old");
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "");
    EXPECT_FALSE(QFile::exists(AppDir() + "Data/Pulse/TestPulseChar.log"));
    EXPECT_FALSE(QFile::exists(AppDir() + "error.log"));
}

TEST_F(StartupTest, WithoutBypassAMissingBoardEndsTheStart) {
    WriteBytes(SysFile(), CanonicalSysParam());
    Sim::EnsureInstalled();
    // This switch belongs to the simulator and not to the root object, so it would carry over to
    // later tests. It is put back right after Init, before the result is checked.
    Sim::SetAnalyzerMissing(true);
    auto root = MakeRoot();
    const QString err = Init(*root, false);
    Sim::SetAnalyzerMissing(false);
    // The two full stops after InstaCal are expected: the analyzer's message ends with one, and
    // the start's closing words ". Quorvane is terminating." begin with another.
    EXPECT_EQ(err.toStdString(),
              "DAS-USB Initialization Error: Zuzedor Ararurer USB connection is not initialized.\r\n"
              "Check USB connection to Kestrel 7 and run InstaCal.. Quorvane is terminating.");
}

TEST_F(StartupTest, WithoutBypassTheSimulatedAnalyzerStartsWithItsSuppliesOff) {
    WriteBytes(SysFile(), CanonicalSysParam());
    // Removing the simulator and installing it again gives this test a fresh one, whatever earlier
    // tests did to it.
    Sim::Uninstall();
    Sim::EnsureInstalled();
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root, false).toStdString(), "");
    EXPECT_TRUE(LogLines().last().startsWith("Test Manager ("));
}

TEST_F(StartupTest, DamagedParameterFileStopsTheStartAndIsKept) {
    // The cut falls right before Scale20, so the lines up to there are whole and the file looks
    // sound until the section ends too early. The expected message names the first key that is
    // gone.
    const QByteArray cut = CanonicalSysParam().left(CanonicalSysParam().indexOf("Scale20="));
    WriteBytes(SysFile(), cut);
    auto root = MakeRoot();
    const QString err = Init(*root);
    EXPECT_EQ(err.toStdString(), "Error in InitSystem: File sysparam.dat is damaged: its [ScaleData] section "
                                 "ends before Scale20. The file was left as it was.");
    EXPECT_EQ(ReadBytes(SysFile()), cut);
    EXPECT_TRUE(LogLines().contains(err));
}

TEST_F(StartupTest, ImplausibleSlopesRefuseTheRewriteAtStart) {
    // A slope of 12 is a readable number, so the file doesn't count as damaged. It is too low for
    // a thermocouple slope, and it is the write back to the file that refuses it; SysParamFileTest
    // has 34.9 refused and 40 accepted.
    const QByteArray in = EditLines(CanonicalSysParam(), {{"Scale3", "Scale3=12 : SlopeTr"}});
    WriteBytes(SysFile(), in);
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root).toStdString(),
              "Error in InitSystem: TC Calibration Parameter Error: Attempted invalid overwrite of TC "
              "calibration prevented.\r\nQuorvane must be closed and relaunched.");
    EXPECT_EQ(ReadBytes(SysFile()), in);
    // The tables were filled from the file before the refusal.
    EXPECT_FLOAT_EQ(State().Sys.ScaleFactors.at<float>(3), 12.0f);
}

TEST_F(StartupTest, ParameterFileCutInsideGeneralIsReportedAsDamaged) {
    // This cut is in the [General] section, so no [ScaleData] header follows at all. The message
    // therefore names the section and not a single key.
    const QByteArray cut = CanonicalSysParam().left(CanonicalSysParam().indexOf("AnalyzerModel="));
    WriteBytes(SysFile(), cut);
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root).toStdString(), "Error in InitSystem: File sysparam.dat is damaged: it ends before its "
                                         "[ScaleData] section. The file was left as it was.");
    EXPECT_EQ(ReadBytes(SysFile()), cut);
}

// A parameter file (or application-data folder) the server may not write:
// the start goes on with the values read, says so in the log, and the file
// stays as it was.
TEST_F(StartupTest, ParameterFileThatCannotBeWrittenIsLoggedAndTheStartGoesOn) {
    // A filter frequency of 5 is read as 2, which leaves the start with a change to write back.
    // The failing write is thus one the server has a reason to try.
    const QByteArray in = EditLines(CanonicalSysParam(), {{"TjFilterFreq", "TjFilterFreq=5"}});
    const auto r = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto x = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const auto w = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // The first round makes the file read-only in a writable folder. The second takes write access
    // from the folder instead. Both must end the same way.
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
        // Tables filled in the first round would otherwise still be there in the second.
        ResetServerState();
        WriteBytes(SysFile(), in);
        ASSERT_TRUE(QDir().mkpath(AppDir() + "TestLogs"));
        // Everything the start reads stays readable, the log writable.
        ASSERT_TRUE(QFile::setPermissions(mDir.path(), r | x | QFile::WriteOwner));
        ASSERT_TRUE(QFile::setPermissions(AppDir() + "TestLogs", r | w | x));
        // The log is compared as a whole below, so it has to begin empty. Removing the old one
        // also lets the start create its own in a folder it may write.
        QFile::remove(LogFile());
        // The restrictions come last, after everything the round needs has been written.
        ASSERT_TRUE(QFile::setPermissions(AppDir(), folder ? r | x : r | w | x));
        ASSERT_TRUE(QFile::setPermissions(SysFile(), folder ? r | QFile::WriteOwner : r));
        QString err;
        double filter = 0;
        {
            // The block ends the root before the change of user, since locals are destroyed in
            // reverse order. The stop line is thus written under the same rights as the rest of
            // the start. The error text and the filter value live outside and are checked
            // afterwards.
            AsUnprivileged user;
            auto root = MakeRoot();
            err = Init(*root);
            filter = VB::CDbl(root->System()->SysParams().array().get(kSP_TjFilterMaxFreq));
        }
        // Write access is restored before any check, so that the next round can write its files
        // again and the folder can be cleared away.
        QFile::setPermissions(AppDir(), r | x | QFile::WriteOwner);
        QFile::setPermissions(SysFile(), r | QFile::WriteOwner);
        EXPECT_EQ(err, "");
        EXPECT_EQ(filter, 2.0);
        EXPECT_EQ(ReadBytes(SysFile()), in);
        // The warning begins the log of the start it belongs to.
        EXPECT_EQ(LogLines(), QStringList({"Error in ReadRewriteSysParamFile: File sysparam.dat cannot be written. "
                                           "The start goes on with the values read; the file was left as it was.",
                                           "Test Manager (7.1.2) started", "Test Manager stopped"}));
    }
}

// A damaged or missing booster file: the start goes on without the booster,
// the log names the file, and neither the booster scale items nor
// sysparam.dat change.
TEST_F(StartupTest, DamagedBoosterFileKeepsTheBoosterCalibration) {
    // The rated current of 400 picks the file $$booster400.dat. The four scale items differ from
    // those in the good booster file (40 against 41, 1.5 against 1.25, 0.01 against 0.02, 0.98
    // against 0.99), so a value taken from the booster file by mistake would show.
    const QByteArray sys = EditLines(CanonicalSysParam(), {{"PowerAccessoryType", "PowerAccessoryType=1"},
                                                           {"BoosterRatedSteadyCurrent", "BoosterRatedSteadyCurrent=400"},
                                                           {"Scale14", "Scale14=40 : BoosterCurrent"},
                                                           {"Scale15", "Scale15=1.5 : BoosterNullServoBias"},
                                                           {"Scale19", "Scale19=0.01 : BoosterICmdOffset"},
                                                           {"Scale20", "Scale20=0.98 : BoosterICmdSlope"}});
    const QByteArray good =
        "[General]\r\nCommType=ieee488\r\nAdapterType=prologix\r\nNumberOfSupplies=2\r\nMaxVoltage=20\r\n"
        "ShuntSize=400\r\nMaxPwrHeatSink=1500\r\nBoosterNetRdsON=0.002\r\n[Calibration]\r\nSerial#=555\r\n"
        "CalibrationDate=02-02-2025\r\n[ScaleFactors]\r\nPwrIPortISense=41\r\nNullServoBias=1.25\r\n"
        "PwrICmdOffset=0.02\r\nPwrICmdSlope=0.99\r\n";
    // The logged text is only the beginning of the expected line. A file that ends early is
    // reported as a damaged booster file, and a bad value by its key and section.
    const struct {
        const char* name;
        bool present;
        QByteArray bytes;
        const char* logged;
    } cases[] = {
        {"truncated", true, good.left(good.indexOf("PwrICmdOffset")),
         "Booster file $$booster400.dat is damaged: its [ScaleFactors] section ends before PwrICmdOffset. "},
        {"empty", true, QByteArray(), "Booster file $$booster400.dat is damaged: it is empty. "},
        {"a scale factor not a number", true, QByteArray(good).replace("PwrIPortISense=41", "PwrIPortISense=abc"),
         "File $$booster400.dat is damaged: key PwrIPortISense in [ScaleFactors] is \"abc\", not a number. "},
        {"a scale factor beyond a Single", true, QByteArray(good).replace("PwrIPortISense=41", "PwrIPortISense=1e39"),
         "File $$booster400.dat is damaged: key PwrIPortISense in [ScaleFactors] is \"1e39\", beyond the largest "
         "number its item holds (3.402823E+38). "},
        {"a shunt beyond the current range", true, QByteArray(good).replace("ShuntSize=400", "ShuntSize=1e9"),
         "File $$booster400.dat is damaged: key ShuntSize in [General] is \"1e9\", outside the whole numbers "
         "-32768 to 32767 its item holds. "},
        {"a slope not finite", true, QByteArray(good).replace("PwrICmdSlope=0.99", "PwrICmdSlope=nan"),
         "File $$booster400.dat is damaged: key PwrICmdSlope in [ScaleFactors] is \"nan\", not a finite number. "},
        {"missing", false, QByteArray(), "Booster file $$booster400.dat not found. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetServerState();
        WriteBytes(SysFile(), sys);
        // The file of the round before would still be there, and the "missing" case needs it gone.
        QFile::remove(AppDir() + "$$booster400.dat");
        if (c.present) WriteBytes(AppDir() + "$$booster400.dat", c.bytes);
        auto root = MakeRoot();
        EXPECT_EQ(Init(*root), "");
        EXPECT_EQ(ReadBytes(SysFile()), sys);
        const auto& sf = State().Sys.ScaleFactors;
        // Items 14, 15, 19 and 20 are the ones a booster file supplies. In the truncated case two
        // good scale factors stand before the cut, and even those must not be taken.
        EXPECT_FLOAT_EQ(sf.at<float>(14), 40.0f);
        EXPECT_FLOAT_EQ(sf.at<float>(15), 1.5f);
        EXPECT_FLOAT_EQ(sf.at<float>(19), 0.01f);
        EXPECT_FLOAT_EQ(sf.at<float>(20), 0.98f);
        // Without its booster the analyzer keeps to its own current range.
        EXPECT_EQ(State().Sys.CurrHi, 10);
        const QStringList lines = LogLines();
        bool found = false;
        for (const QString& l : lines) found = found || l.startsWith(c.logged);
        EXPECT_TRUE(found) << lines.join("\n").toStdString();
        if (c.present) {
            EXPECT_EQ(ReadBytes(AppDir() + "$$booster400.dat"), c.bytes);
        }
    }
    // The intact file is taken.
    ResetServerState();
    WriteBytes(SysFile(), sys);
    WriteBytes(AppDir() + "$$booster400.dat", good);
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "");
    // With the intact file, item 14 changes from the 40 of sysparam.dat to the booster's 41, and
    // the upper current limit rises from 10 to the rated 400.
    EXPECT_FLOAT_EQ(State().Sys.ScaleFactors.at<float>(14), 41.0f);
    EXPECT_EQ(State().Sys.CurrHi, 400);
}

TEST_F(StartupTest, MissingDataRootNamesTheFirstFolder) {
    // Without Data no folder below it can be made, and Calib is the first one tried.
    QDir(AppDir() + "Data").removeRecursively();
    WriteBytes(SysFile(), CanonicalSysParam());
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "Directory Calib\\ does not exist.");
}

TEST_F(StartupTest, OnlyTheMissingFolderIsCreated) {
    QDir(AppDir() + "Data/Resist").removeRecursively();
    QDir(AppDir() + "Data/Pulse").removeRecursively();
    // This file shows that a folder which already exists is left alone and not made anew.
    WriteBytes(AppDir() + "Data/Calib/keep.txt", "x");
    WriteBytes(SysFile(), CanonicalSysParam());
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "");
    EXPECT_TRUE(QFileInfo(AppDir() + "Data/Resist").isDir());
    EXPECT_TRUE(QFileInfo(AppDir() + "Data/Pulse").isDir());
    EXPECT_TRUE(QFile::exists(AppDir() + "Data/Calib/keep.txt"));
}

TEST_F(StartupTest, AFolderThatCannotBeMadeStopsTheLoop) {
    QDir(AppDir() + "Data/Pulse").removeRecursively();
    QDir(AppDir() + "Data/Heating").removeRecursively();
    // A plain file with the folder's name makes it impossible to create the folder, even with full
    // rights.
    WriteBytes(AppDir() + "Data/Pulse", "a file where the folder belongs");
    WriteBytes(SysFile(), CanonicalSysParam());
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "Directory Pulse\\ does not exist.");
    // Heating comes after Pulse in the order of creation and was removed as well, so its absence
    // shows that the loop ended at Pulse.
    EXPECT_FALSE(QFileInfo(AppDir() + "Data/Heating").exists());
}

TEST_F(StartupTest, SecondStartResetsTheSetupState) {
    WriteBytes(SysFile(), CanonicalSysParam());
    auto root = MakeRoot();
    EXPECT_EQ(Init(*root), "");
    // Three different parts of the setup are changed here, so that the second start has something
    // to clear in each.
    State().Setup.SetupVals.set(3, Variant(12.5));
    State().Setup.PPParamTable = VBArray(VarType::Single, 1, 3, 0, 4);
    State().Setup.CurSetupName = "Old.stp";
    EXPECT_EQ(Init(*root), "");
    // Back to the state of a setup no file has given values: every item 0
    // but the measurement delay (30 us, as a file without one reads) and
    // the pulse current (the analyzer's lowest).
    for (int i = 1; i <= 40; ++i) {
        const double want = i == 6 ? 30.0 : i == 10 ? double(State().Sys.CurrLo) : 0.0;
        EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(i)), want) << "item " << i;
    }
    // If the lowest current were 0, the check of item 10 in the loop could not tell it from a
    // cleared item.
    EXPECT_GT(State().Sys.CurrLo, 0.0f);
    // The second dimension ran from 0 to 4 above; its upper bound is back at 0.
    EXPECT_EQ(State().Setup.PPParamTable.UBound(2), 0);
    EXPECT_EQ(State().Setup.CurSetupName, "");
    EXPECT_EQ(State().Core.SeparatorLine, QString(77, '-'));
    EXPECT_EQ(State().Core.LogSpacingSteps.get(6), Variant(3.2));
}

TEST_F(StartupTest, ReleaseLogsTheStopLast) {
    WriteBytes(SysFile(), CanonicalSysParam());
    {
        auto root = MakeRoot();
        EXPECT_EQ(Init(*root), "");
        auto sys = root->System();   // a client may still hold an object
        // This ends the manager although sys is still held. The call on sys afterwards must still
        // work, and it must add nothing to the log after the stop line.
        root.reset();
        sys->let_QuorvaneVersionNum("later");
    }
    EXPECT_EQ(LogLines(), QStringList({"Test Manager (7.1.2) started", "Test Manager stopped"}));
    EXPECT_EQ(State().Core.TestMgrForm, nullptr);
}

} // namespace
