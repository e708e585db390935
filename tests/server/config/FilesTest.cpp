// Per-test logs, folder checks, information texts, the pulse-parameter file
// and the spreadsheet line writer.
#include "ConfigTestSupport.h"

#include "server/core/config/modFiles.h"
#include "server/engines/pulse/modPowerPulse.h"

namespace {

class FilesTest : public ConfigTest {};

// DirCheck looks at the path up to its last separator, so run.txt is ignored while a trailing
// backslash makes S2 itself the folder. Resist and Pulse exist after SetUp and only the last level
// has to be made; below the absent Nope the call fails.
TEST_F(FilesTest, DirCheckCreatesOneLevel) {
    QString err = "untouched";
    EXPECT_TRUE(modFiles::DirCheck(DataDir() + "Resist/Setup1/run.txt", err));
    EXPECT_TRUE(QFileInfo(DataDir() + "Resist/Setup1").isDir());
    // Success leaves the caller's error text alone, so the text must not be used to tell whether
    // the call worked.
    EXPECT_EQ(err, "untouched");
    EXPECT_FALSE(modFiles::DirCheck(DataDir() + "Nope/Setup1/run.txt", err));
    EXPECT_EQ(err, "Could not create data directory: " + DataDir() + "Nope/Setup1/");
    EXPECT_TRUE(modFiles::DirCheck(DataDir() + "Pulse\\S2\\", err));
    EXPECT_TRUE(QFileInfo(DataDir() + "Pulse/S2").isDir());
    EXPECT_FALSE(modFiles::DirCheck("", err));
    EXPECT_EQ(err, "Null path name in DirCheck");
}

TEST_F(FilesTest, LogsGoToTheFolderOfTheirTestType) {
    State().Setup.CurSetupName = "S1";
    // A resistance log belongs in the folder of the current setup, which has to exist before the
    // line is written. The surge log lies directly in the Surge folder.
    ASSERT_TRUE(QDir().mkpath(DataDir() + "Resist/S1"));
    modFiles::WriteTestLog(kTestResist, "Equilibrium detected in NewTables");
    modFiles::WriteTestLog(kTestSurge, "surge line");
    modFiles::WriteTestLog(kTestInstCalib, "dropped");
    EXPECT_EQ(ReadBytes(DataDir() + "Resist/S1/TestResist.log"), "Equilibrium detected in NewTables\r\n");
    EXPECT_EQ(ReadBytes(DataDir() + "Surge/TestSurge.log"), "surge line\r\n");
    // The reset removes the surge log but spares the one inside a setup's own folder.
    modFiles::ResetLogFiles();
    EXPECT_FALSE(QFile::exists(DataDir() + "Surge/TestSurge.log"));
    EXPECT_TRUE(QFile::exists(DataDir() + "Resist/S1/TestResist.log"));
}

TEST_F(FilesTest, RtfReaderJoinsLinesAndReportsMissingFiles) {
    QString text = "x", err = "x";
    // A blank name is no error: the call succeeds and clears the text left from before.
    EXPECT_TRUE(modFiles::RtfFileReader("   ", text, err));
    EXPECT_TRUE(text.isEmpty());
    State().Core.DocDir = mDir.path() + "/Doc/";
    WriteBytes(mDir.path() + "/Doc/RecalNone.rtf", "line1\nline2");
    EXPECT_TRUE(modFiles::RtfFileReader("RecalNone.rtf", text, err));
    // Each line gets a CR LF, including the last one, which has no line end in the file.
    EXPECT_EQ(text, "line1\r\nline2\r\n");
    EXPECT_FALSE(modFiles::RtfFileReader("Missing.rtf", text, err));
    EXPECT_TRUE(err.startsWith("Error in RtfFileReader: ")) << err.toStdString();
    EXPECT_TRUE(ReadBytes(LogFile()).contains("Error in RtfFileReader: "));
    EXPECT_FALSE(modFiles::RtfFileReader("../../x.rtf", text, err));
}

TEST_F(FilesTest, DeleteDataFileStaysInsideTheRoot) {
    WriteBytes(DataDir() + "a.stp", "x");
    WriteBytes(mDir.path() + "/outside.stp", "x");
    EXPECT_TRUE(modFiles::DeleteDataFile("a.stp"));
    EXPECT_FALSE(QFile::exists(DataDir() + "a.stp"));
    // From Data three steps up pass Quorvane and CommonAppData and end in the temporary folder,
    // exactly where outside.stp lies. The name would therefore hit a real file if it were
    // followed.
    EXPECT_FALSE(modFiles::DeleteDataFile("..\\..\\..\\outside.stp"));
    EXPECT_TRUE(QFile::exists(mDir.path() + "/outside.stp"));
}

TEST_F(FilesTest, TabbedLineTrimsCellsAndNeedsLowerBoundZero) {
    VBArray v = VBArray::Variants(0, 2);
    v.set(0, Variant(" a"));
    v.set(1, Variant("b "));
    v.set(2, Variant(int16_t(3)));
    QString err;
    const QString path = DataDir() + "t.xls";
    ASSERT_TRUE(modFiles::AppendTabbedLine(path, v, err));
    EXPECT_EQ(ReadBytes(path), "a\tb\t3\r\n");
    // The same kind of array starting at 1 is refused with the Visual Basic error text, and the
    // file keeps the single line written before.
    VBArray one = VBArray::Variants(1, 2);
    EXPECT_FALSE(modFiles::AppendTabbedLine(path, one, err));
    EXPECT_EQ(err, "Subscript out of range");
    EXPECT_EQ(ReadBytes(path), "a\tb\t3\r\n");
}

// Works on the parameter file of setup P.stp, whose name is the setup name followed by _PPPrm.dat.
// Tests that store set the setup name first, because without one nothing is written.
class PPPrmTest : public ConfigTest {
protected:
    // Passes only the current. The preload and the servo gain come from State(), which SetUp
    // leaves at 1.25 and 20.
    void Store(float amps) {
        bool rd = false;
        modFiles::ReadWritePPPrmFile(rd, amps);
    }
    QString File() const { return DataDir() + "P.stp_PPPrm.dat"; }
};

TEST_F(PPPrmTest, WritesAreSuppressedForTheSameWholeCurrent) {
    State().Setup.CurSetupName = "P.stp";
    Store(12.0f);
    const QByteArray first = ReadBytes(File());
    EXPECT_EQ(first, Crlf("[Amps12.0]\nPreload=1.250\nServoGain=20\n"));
    // 12.4 rounds to 12 like the 12.0 before it, so the write is skipped; 12.6 rounds to 13 and
    // gets a section of its own, named with one decimal.
    Store(12.4f);   // same whole current, preload and gain: nothing written
    EXPECT_EQ(ReadBytes(File()), first);
    Store(12.6f);   // 13 A
    EXPECT_EQ(ReadBytes(File()), Crlf("[Amps12.0]\nPreload=1.250\nServoGain=20\n[Amps12.6]\nPreload=1.250\nServoGain=20\n"));
    State().Sys.Preload = 1.5f;
    Store(12.0f);   // a new preload writes again, into the same section
    EXPECT_EQ(ReadBytes(File()), Crlf("[Amps12.0]\nPreload=1.500\nServoGain=20\n[Amps12.6]\nPreload=1.250\nServoGain=20\n"));
}

// A current of the same whole number that the lookup would not find in the
// last section gets its own.
TEST_F(PPPrmTest, ANearbyCurrentTheLookupWouldMissIsWritten) {
    State().Setup.CurSetupName = "P.stp";
    Store(2.0f);
    // Comparing whole numbers alone would skip this write, since 1.5 rounds to 2 as well. The
    // section is needed because a lookup at 1.5 A would not accept the one for 2.0 A.
    Store(1.5f);   // 2 A as a whole number, 25 % below the last section
    EXPECT_EQ(ReadBytes(File()), Crlf("[Amps2.0]\nPreload=1.250\nServoGain=20\n[Amps1.5]\nPreload=1.250\nServoGain=20\n"));
    bool rd = true, upd = true;
    float z = 0;
    // Loads the file into the table that the lookup searches. An empty status text means that
    // parameters were found.
    modFiles::ReadWritePPPrmFile(rd, z);
    EXPECT_EQ(modPowerPulse::PPParamDataStatus(1.5f, upd), "");
}

// A write refused for its preload or servo gain is told where the
// parameters are asked for, at that current of that setup, until a write
// there succeeds.
TEST_F(PPPrmTest, ARefusedWriteIsToldUntilAWriteSucceeds) {
    struct Case {
        float preload;
        int16_t gain;
        const char* told;
    };
    const Case cases[] = {
        {0.4f, 20, "stored none: its preload of 0.400 V lay below the basal preload of "},
        {1.25f, 2, "stored none: its servo gain of 2 lay below 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        State().Setup.CurSetupName = "P.stp";
        State().Sys.Preload = c.preload;
        State().Instr.ServoGain = c.gain;
        Store(5.0f);
        EXPECT_FALSE(QFile::exists(File()));
        bool upd = true;
        // Asking at 5.2 A still meets the refusal recorded at 5.0 A. 7.0 A is too far away, and
        // setup Q.stp has no refusal of its own, so neither is told of it.
        const QString told = modPowerPulse::PPParamDataStatus(5.2f, upd);
        EXPECT_TRUE(told.startsWith("There is no existing pulse parameter data for this device.")) << told.toStdString();
        EXPECT_TRUE(told.contains("\r\nThe last power pulse test of this setup at 5.0 A " + QString(c.told)))
            << told.toStdString();
        EXPECT_FALSE(modPowerPulse::PPParamDataStatus(7.0f, upd).contains("stored none"));
        State().Setup.CurSetupName = "Q.stp";
        EXPECT_FALSE(modPowerPulse::PPParamDataStatus(5.0f, upd).contains("stored none"));
        State().Setup.CurSetupName = "P.stp";
        State().Sys.Preload = 1.25f;
        State().Instr.ServoGain = 20;
        Store(5.0f);
        // The successful Store created the file. Removing it makes the lookup fail again, so the
        // absent notice must be due to the cleared refusal and not to found data.
        ASSERT_TRUE(QFile::remove(File()));
        EXPECT_FALSE(modPowerPulse::PPParamDataStatus(5.0f, upd).contains("stored none"));
        // The record lives in the setup state and would otherwise carry this case's successful
        // write into the next one.
        State().Setup.PPPrmLastWrite = PPPrmWriteRecord{};
    }
}

TEST_F(PPPrmTest, LowGainOrPreloadOrNoSetupWritesNothing) {
    Store(5.0f);   // no setup in use
    // With an empty setup name the file would be called just _PPPrm.dat.
    EXPECT_FALSE(QFile::exists(DataDir() + "_PPPrm.dat"));
    State().Setup.CurSetupName = "P.stp";
    State().Instr.ServoGain = 2;
    Store(5.0f);
    // Back to a valid gain, so that the next refusal can come only from the preload.
    State().Instr.ServoGain = 20;
    State().Sys.Preload = 0.4f;   // below the basal preload
    Store(5.0f);
    EXPECT_FALSE(QFile::exists(File()));
}

TEST_F(PPPrmTest, ReadGivesColumnsInFileOrderAndLookupFindsThem) {
    State().Setup.CurSetupName = "P.stp";
    WriteBytes(File(), Crlf("[Amps5.0]\nPreload=0.750\nServoGain=12\n[Amps12.5]\nPreload=2.000\nServoGain=18\n"));
    bool rd = true;
    float z = 0;
    modFiles::ReadWritePPPrmFile(rd, z);
    const VBArray& t = State().Setup.PPParamTable;
    // The second dimension counts the sections, one column for each. Row 1 holds the current and
    // row 3 the servo gain.
    ASSERT_EQ(t.UBound(2), 2);
    EXPECT_EQ(t.at<float>(1, 1), 5.0f);
    EXPECT_EQ(t.at<float>(1, 2), 12.5f);
    EXPECT_EQ(t.at<float>(3, 2), 18.0f);
    bool upd = true;
    // 12.4 A finds the section of 12.5 A, and the lookup also puts that section's preload and gain
    // into the server state. 30 A is near neither section.
    EXPECT_EQ(modPowerPulse::PPParamDataStatus(12.4f, upd), "");
    EXPECT_EQ(State().Sys.Preload, 2.0f);
    EXPECT_EQ(State().Instr.ServoGain, 18);
    EXPECT_TRUE(modPowerPulse::PPParamDataStatus(30.0f, upd).startsWith("There is no existing pulse parameter data for a 30.0 amp pulse."));
}

TEST_F(PPPrmTest, GarbledFileLogsTheError) {
    State().Setup.CurSetupName = "P.stp";
    WriteBytes(File(), Crlf("[Amps5.0]\nPreload=abc\nServoGain=12\n"));
    bool rd = true;
    float z = 0;
    // The text abc cannot become a number. The failure ends in the log and does not reach the
    // caller as an exception.
    modFiles::ReadWritePPPrmFile(rd, z);
    EXPECT_TRUE(ReadBytes(LogFile()).contains("Error in ReadWritePPPrmFile: "));
}

} // namespace
