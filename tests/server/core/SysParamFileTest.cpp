/*
 * Checks how modIo reads sysparam.dat into the tables of State().Sys and writes it back, without
 * going through Init. Most tests write a file, call the read or rewrite, and compare both the
 * tables and the exact bytes left on disk. The rewrite replaces values that break a rule, so the
 * file it leaves must pass a second run unchanged. A missing file gives false, while a damaged one
 * or implausible slopes throw a VBError and leave the file alone. The last tests add the booster
 * file, which supplies some of the scale items and can switch the booster off in memory while
 * sysparam.dat keeps it.
 */
#include "CoreTestSupport.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "server/core/CoreEnums.h"
#include "server/core/clsSystem.h"
#include "server/core/modIo.h"

namespace {

class SysParamFileTest : public CoreTest {};

// One rewrite to try: the bytes put on disk, the bytes that must be there afterwards, and a name
// for the failure trace.
struct RewriteCase {
    const char* name;
    QByteArray input;
    QByteArray expected;
};

// Works on its own copy of the text and puts the added line directly below the given one. The 2
// steps over the line end: in "A=1\r\nB=2\r\n" a line added after "A=1" goes in at position 5. A
// line that isn't found fails the test.
QByteArray InsertAfter(QByteArray text, const QByteArray& line, const QByteArray& added) {
    const int k = text.indexOf(line + "\r\n");
    EXPECT_GE(k, 0);
    text.insert(k + line.size() + 2, added + "\r\n");
    return text;
}

// Input and expected text both start from the canonical file. An item edited in the input but not
// in the expected text must therefore come back as its canonical line.
std::vector<RewriteCase> RewriteCases() {
    const QByteArray c = CanonicalSysParam();
    std::vector<RewriteCase> v;
    v.push_back({"canonical file is kept byte for byte", c, c});
    // The filter frequency goes from 5 to 2, a voltage limit of 0 becomes 50, and a booster
    // voltage of 75 is brought down to 50. Items not named in the expected text, such as
    // AnalyzerMode=-4 or SinglePassHC=False, return to the canonical line.
    v.push_back({"out-of-range items are coerced and written back",
                 EditLines(c, {{"TjFilterFreq", "TjFilterFreq=5"},
                               {"AnalyzerMode", "AnalyzerMode=-4"},
                               {"VoltageLimit", "VoltageLimit=0"},
                               {"3TermDevBoosterV", "3TermDevBoosterV=75"},
                               {"FixedSenseCurrent1In10MicroAmpUnits", "FixedSenseCurrent1In10MicroAmpUnits=0"},
                               {"FixedSenseCurrent2In10MicroAmpUnits", "FixedSenseCurrent2In10MicroAmpUnits="},
                               {"OutputExcelData", "OutputExcelData=yes"},
                               {"AutoAdjMeasurementDelay", "AutoAdjMeasurementDelay=true"},
                               {"TjMdExtrapSqrt", "TjMdExtrapSqrt=TRUE"},
                               {"SinglePassHC", "SinglePassHC=False"},
                               {"Scale24", "Scale24=-2.60 : OpAmpOffset"}}),
                 EditLines(c, {{"TjFilterFreq", "TjFilterFreq=2"},
                               {"VoltageLimit", "VoltageLimit=50"},
                               {"3TermDevBoosterV", "3TermDevBoosterV=50"},
                               {"AutoAdjMeasurementDelay", "AutoAdjMeasurementDelay=False"}})});
    // The offset isn't cut down to the limit. Its value is dropped, and the line stays with
    // nothing between the equals sign and the label.
    v.push_back({"a Tt offset above the limit is written back as absent",
                 EditLines(c, {{"Scale23", "Scale23=2.5 : TtOffset"}}),
                 EditLines(c, {{"Scale23", "Scale23= : TtOffset"}})});
    // The label is decided by the number of the item, so "Anything" after Scale21 becomes
    // TsOffset. Values are written in their short form too: -2.50 is accepted and becomes -2.5,
    // whereas the -2.60 of the earlier case was replaced.
    v.push_back({"scale lines get their labels whatever their spelling",
                 EditLines(c, {{"Scale10", "Scale10=0.5"},
                               {"Scale8", "Scale8=0.2:VPortILo"},
                               {"Scale21", "Scale21=0.3 : Anything"},
                               {"Scale24", "Scale24=-2.50 : OpAmpOffset"}}),
                 EditLines(c, {{"Scale10", "Scale10=0.5 : DAOffset"},
                               {"Scale21", "Scale21=0.3 : TsOffset"},
                               {"Scale24", "Scale24=-2.5 : OpAmpOffset"}})});
    // Both keys are taken out of the input. Only LastBoosterUsed comes back, as 0 below the last
    // key of its section.
    v.push_back({"a missing key is added at the end of its section, the unit count never",
                 EditLines(c, {{"LastBoosterUsed", ""}, {"PwrCycTarnUnitCount", ""}}),
                 InsertAfter(EditLines(c, {{"LastBoosterUsed", ""}, {"PwrCycTarnUnitCount", ""}}),
                             "SinglePassHC=True", "LastBoosterUsed=0")});
    v.push_back({"an absent Tt offset stays absent",
                 EditLines(c, {{"Scale23", "Scale23= : TtOffset"}}),
                 EditLines(c, {{"Scale23", "Scale23= : TtOffset"}})});
    return v;
}

TEST_F(SysParamFileTest, ReadRewriteGivesTheCanonicalBytes) {
    for (const RewriteCase& rc : RewriteCases()) {
        SCOPED_TRACE(rc.name);
        WriteBytes(SysFile(), rc.input);
        ASSERT_TRUE(modIo::ReadRewriteSysParamFile());
        const QByteArray out = ReadBytes(SysFile());
        EXPECT_EQ(out.toStdString(), rc.expected.toStdString());
        // A second start-up finds nothing left to change.
        Profile::ClearCache();
        ASSERT_TRUE(modIo::ReadRewriteSysParamFile());
        EXPECT_EQ(ReadBytes(SysFile()).toStdString(), rc.expected.toStdString());
    }
}

TEST_F(SysParamFileTest, ShippedDefaultIsCanonical) {
    const QString src = qEnvironmentVariable("KESTREL_SOURCE_DIR");
    ASSERT_FALSE(src.isEmpty());
    // This ties the text the tests build on to the file that is shipped. A change to one without
    // the other fails here.
    EXPECT_EQ(ReadBytes(src + "/data/share/Sysparam.dft").toStdString(), CanonicalSysParam().toStdString());
}

TEST_F(SysParamFileTest, ReadAppliesTheRulesToTheTables) {
    // These edits each touch one rule of the read. The call passes true, which reads only, so the
    // file isn't rewritten.
    WriteBytes(SysFile(), EditLines(CanonicalSysParam(),
                                    {{"TjMdExtrapSqrt", "TjMdExtrapSqrt=TRUE"},
                                     {"AutoAdjMeasurementDelay", "AutoAdjMeasurementDelay=true"},
                                     {"PwrCycTarnUnitCount", "PwrCycTarnUnitCount=3"},
                                     {"Serial#", "Serial#=7002.5"},
                                     {"Scale23", "Scale23=2.5 : TtOffset"},
                                     {"AnalyzerModel", "AnalyzerModel=K7b"}}));
    ASSERT_TRUE(modIo::ReadWriteSysParamFile("sysparam.dat", true));
    const auto& s = State().Sys;
    EXPECT_EQ(s.SysParams.get(kSP_AutoAdjMeasurementDelay), Variant(false));
    EXPECT_EQ(s.SysParams.get(kSp_MDextrapSqrt), Variant(true));
    EXPECT_EQ(s.SysParams.get(kSp_PwrCycTarnUnitCount), Variant(3.0));
    EXPECT_EQ(s.TarnUnitCount, 3);
    EXPECT_TRUE(s.SysParams.get(kSp_TjCalEndTemp).isEmpty());
    EXPECT_EQ(s.SysInfo.get(kSysInfoSerialNum), Variant(int32_t(7002)));   // halves to even
    // A rejected offset reads as 0, the same as a real offset of zero. Only the presence flag
    // tells the two apart, so code using the offset must look at both.
    EXPECT_FALSE(s.TcOffsetPresent[kTcTt]);
    EXPECT_TRUE(s.TcOffsetPresent[kTcTs]);
    EXPECT_EQ(s.ScaleFactors.at<float>(23), 0.0f);
    // The model name is compared with its case: "K7b" is not the B model, while "K7B" below is.
    EXPECT_FALSE(s.IsBModel);
    EXPECT_EQ(s.SysInfo.get(kSysInfoTcCalOk), Variant(false));
    // Derived limits without a booster.
    EXPECT_EQ(s.CurrHi, 10);
    EXPECT_FLOAT_EQ(s.CurrLo, 0.03f);
    EXPECT_EQ(s.StagePowerLimit, 85);
    EXPECT_EQ(s.SysInfo.get(kSysInfoHtgVoltMax), Variant(50.0));

    // The second file changes the model and the current limit together, and the stage power limit
    // falls from 85 to 30.
    WriteBytes(SysFile(), EditLines(CanonicalSysParam(), {{"AnalyzerModel", "AnalyzerModel=K7B"},
                                                          {"CurrentLimit", "CurrentLimit=2"}}));
    ASSERT_TRUE(modIo::ReadWriteSysParamFile("sysparam.dat", true));
    EXPECT_TRUE(State().Sys.IsBModel);
    EXPECT_EQ(State().Sys.StagePowerLimit, 30);
}

TEST_F(SysParamFileTest, OnlyCalibrationKeysReadAsDefaultsAndTheRewriteIsRefused) {
    // A file with one known section isn't treated as damaged. The missing items take their
    // defaults, which leaves the thermocouple slopes at 0, and the check before the write refuses
    // those.
    const QByteArray input = "[Calibration]\r\nSerial#=1234\r\nCalibrationDate=05-06-2020\r\n";
    WriteBytes(SysFile(), input);
    try {
        modIo::ReadRewriteSysParamFile();
        // Reaching this line means nothing was thrown. FAIL ends the test, because the checks
        // below assume a refused write.
        FAIL() << "the rewrite must be refused";
    } catch (const VBError& e) {
        // The number is vbObjectError + 1. The cast is needed because the error number is a signed
        // 32-bit value, and this one is negative there.
        EXPECT_EQ(e.Number(), int32_t(0x80040001u));
        EXPECT_EQ(e.Source().toStdString(), "modIo.ReadWriteSysParamFile.ReadWriteSysParamFile");
        EXPECT_EQ(e.Description().toStdString(),
                  "TC Calibration Parameter Error: Attempted invalid overwrite of TC calibration prevented.\r\n"
                  "Quorvane must be closed and relaunched.");
    }
    EXPECT_EQ(ReadBytes(SysFile()), input);
    // The read was complete before the write was refused, so the tables already hold the defaults.
    const auto& p = State().Sys.SysParams;
    EXPECT_EQ(p.get(kSP_EquilCrit), Variant(0.0));
    EXPECT_EQ(p.get(kSp_VoltLimit), Variant(50.0));
    EXPECT_EQ(p.get(kSP_FixedSense1), Variant(100.0));
    EXPECT_EQ(p.get(kSP_FixedSense2), Variant(500.0));
    EXPECT_EQ(p.get(kSP_TjFilterMaxFreq), Variant(2.0));
    EXPECT_EQ(p.get(kSP_AnalyzerMode), Variant(0.0));
    EXPECT_EQ(p.get(kSp_OutputXLSdata), Variant(true));
    EXPECT_EQ(p.get(kSP_AutoAdjMeasurementDelay), Variant(false));
    EXPECT_EQ(p.get(kSP_ShowSurgeTest), Variant(true));
    EXPECT_EQ(p.get(kSp_MDextrapSqrt), Variant(true));
    EXPECT_EQ(p.get(kSp_OnePassHC), Variant(true));
    EXPECT_EQ(State().Sys.SysInfo.get(kSysInfoSerialNum), Variant(int32_t(1234)));
    for (int i = 0; i <= 24; ++i) {
        // Item 24 is the one scale factor whose default isn't 0.
        if (i == 24) EXPECT_FLOAT_EQ(State().Sys.ScaleFactors.at<float>(i), -2.475f);
        else EXPECT_EQ(State().Sys.ScaleFactors.at<float>(i), 0.0f) << i;
    }
    EXPECT_FALSE(State().Sys.TcOffsetPresent[1] || State().Sys.TcOffsetPresent[2] || State().Sys.TcOffsetPresent[3]);
}

TEST_F(SysParamFileTest, MissingFileReadsAndWritesNothing) {
    EXPECT_FALSE(modIo::ReadWriteSysParamFile("sysparam.dat", true));
    // Passing false asks for a write. Without an existing file that gives false too and creates
    // nothing.
    EXPECT_FALSE(modIo::ReadWriteSysParamFile("sysparam.dat", false));
    EXPECT_FALSE(QFile::exists(SysFile()));
}

TEST_F(SysParamFileTest, FileIsFoundWhateverItsCase) {
    WriteBytes(AppDir() + "SYSPARAM.DAT", CanonicalSysParam());
    EXPECT_TRUE(modIo::ReadRewriteSysParamFile());
    // The rewrite has to go to the file that was found. A second file under the lower-case name
    // would show up here; the check relies on a file system that tells the two names apart.
    EXPECT_FALSE(QFile::exists(SysFile()));
}

TEST_F(SysParamFileTest, DamagedFileGivesAClearErrorAndStaysAsItWas) {
    const QByteArray c = CanonicalSysParam();
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"empty", QByteArray(), "it is empty"},
        {"zeros after a crash", c.left(300) + QByteArray(512, '\0'), "it is not a text file"},
        {"cut inside the scale section", c.left(c.indexOf("Scale13=")), "its [ScaleData] section ends before Scale13"},
        {"not a parameter file", "just some words\r\nand more\r\n",
         "it has no [General], [Calibration] or [ScaleData] section"},
    };
    for (const auto& dc : cases) {
        SCOPED_TRACE(dc.name);
        WriteBytes(SysFile(), dc.bytes);
        try {
            modIo::ReadRewriteSysParamFile();
            // This failure doesn't end the test, so the bytes are still compared and the remaining
            // cases still run.
            ADD_FAILURE() << "a damaged file must be refused";
        } catch (const VBError& e) {
            // modIo gives the bare sentence. The start tests see the same words behind "Error in
            // InitSystem: ".
            EXPECT_EQ(e.Description().toStdString(),
                      std::string("File sysparam.dat is damaged: ") + dc.why + ". The file was left as it was.");
        }
        EXPECT_EQ(ReadBytes(SysFile()), dc.bytes);
    }
}

TEST_F(SysParamFileTest, WriteRefusesImplausibleThermocoupleSlopes) {
    WriteBytes(SysFile(), CanonicalSysParam());
    // The write takes its values from the tables, so they have to be filled from a good file
    // first.
    ASSERT_TRUE(modIo::ReadWriteSysParamFile("sysparam.dat", true));
    // 34.9 is too low for a slope and stops the write, and the file keeps its old content. With 40
    // the write goes through, although item 1 is set to 1 at the same time.
    State().Sys.ScaleFactors.at<float>(4) = 34.9f;
    EXPECT_THROW(modIo::WriteSysParamFile(), VBError);
    EXPECT_EQ(ReadBytes(SysFile()), CanonicalSysParam());
    State().Sys.ScaleFactors.at<float>(4) = 40.0f;
    State().Sys.ScaleFactors.at<float>(1) = 1.0f;   // only Ts, Tr and Tt are checked
    EXPECT_TRUE(modIo::WriteSysParamFile());
}

TEST_F(SysParamFileTest, IniReadsAreCutAt99Characters) {
    const QString file = AppDir() + "x.ini";
    modIo::WriteIniKey(file, "S", "K", QString(150, 'a'));
    // Of the 150 characters written, 99 come back. Longer values are shortened without an error.
    EXPECT_EQ(modIo::ReadIniKey(file, "S", "K"), QString(99, 'a'));
    EXPECT_EQ(modIo::ReadIniKey(file, "S", "Missing"), QString());
    modIo::DeleteIniKey(file, "S", "K");
    EXPECT_EQ(modIo::ReadIniKey(file, "S", "K"), QString());
    modIo::WriteIniKey(file, "S", "A", "1");
    modIo::ClearIniSection(file, "S");
    EXPECT_EQ(modIo::ReadIniKey(file, "S", "A"), QString());
    // Clearing a section removes its keys but leaves the header in the file.
    EXPECT_TRUE(ReadBytes(file).contains("[S]"));
}

} // namespace

namespace {

TEST_F(SysParamFileTest, BoosterScaleItemsComeFromTheBoosterFile) {
    WriteBytes(SysFile(), EditLines(CanonicalSysParam(), {{"PowerAccessoryType", "PowerAccessoryType=1"},
                                                          {"BoosterRatedSteadyCurrent", "BoosterRatedSteadyCurrent=200"}}));
    const QString booster = AppDir() + "$$booster200.dat";
    // Several entries are wrong or missing on purpose. No supplies become 1, a maximum of 75 V
    // becomes 50, the empty shunt size takes the rated current of 200, the absent BoosterNetRdsON
    // becomes 0.002, and a command slope of 0.05 is replaced by 1.
    WriteBytes(booster,
               "[General]\r\nCommType=IEEE488\r\nAdapterType=prologix\r\nNumberOfSupplies=0\r\nMaxVoltage=75\r\n"
               "ShuntSize=\r\nMaxPwrHeatSink=400\r\n[Calibration]\r\nSerial#=555\r\nCalibrationDate=02-02-2025\r\n"
               "[ScaleFactors]\r\nPwrIPortISense=40\r\nNullServoBias=1.5\r\nPwrICmdOffset=0.01\r\nPwrICmdSlope=0.05\r\n");
    ASSERT_TRUE(modIo::ReadRewriteSysParamFile());
    const auto& bp = State().Booster.BoosterParams;
    EXPECT_EQ(bp.get(kBFP_CommType), Variant(int32_t(1)));
    EXPECT_EQ(bp.get(kBFP_AdaptType), Variant(int32_t(2)));
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_NumSupplies)), 1.0);
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_MaxVoltage)), 50.0);
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_ShuntSize)), 200.0);
    EXPECT_FLOAT_EQ(VB::CSng(bp.get(kBFP_NetRdsON)), 0.002f);
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_PwrICmdSlope)), 1.0);
    const auto& sf = State().Sys.ScaleFactors;
    // The booster's values land in items 14, 15, 19 and 20. Item 20 gets the corrected slope of 1
    // and not the 0.05 in the file.
    EXPECT_FLOAT_EQ(sf.at<float>(14), 40.0f);
    EXPECT_FLOAT_EQ(sf.at<float>(15), 1.5f);
    EXPECT_FLOAT_EQ(sf.at<float>(19), 0.01f);
    EXPECT_FLOAT_EQ(sf.at<float>(20), 1.0f);
    EXPECT_EQ(State().Sys.CurrHi, 200);
    EXPECT_FLOAT_EQ(State().Sys.CurrLo, 4.0f);
    EXPECT_EQ(State().Sys.SysInfo.get(kSysInfoBoosterSerNum), Variant(int32_t(555)));
    // The booster file is rewritten as well, with the replaced values filled in and IEEE488 in
    // lower case.
    const QByteArray b = ReadBytes(booster);
    EXPECT_TRUE(b.contains("BoosterNetRdsON=0.002\r\n"));
    EXPECT_TRUE(b.contains("ShuntSize=200\r\n"));
    EXPECT_TRUE(b.contains("CommType=ieee488\r\n"));
    // The rewrite of sysparam.dat comes after the booster file was read, so its scale lines
    // already carry the booster's values.
    EXPECT_TRUE(ReadBytes(SysFile()).contains("Scale15=1.5 : BoosterNullServoBias\r\n"));
}

// Without its booster file the analyzer runs without the booster; the file
// keeps its booster setting and the booster scale items for when the booster
// file is back.
TEST_F(SysParamFileTest, MissingBoosterFileTurnsTheBoosterOffAndKeepsTheFile) {
    const QByteArray in = EditLines(CanonicalSysParam(), {{"PowerAccessoryType", "PowerAccessoryType=1"},
                                                          {"BoosterRatedSteadyCurrent", "BoosterRatedSteadyCurrent=300"},
                                                          {"Scale15", "Scale15=1.5 : BoosterNullServoBias"}});
    WriteBytes(SysFile(), in);
    ASSERT_TRUE(modIo::ReadRewriteSysParamFile());
    // From here on memory and file differ on purpose: the rated current is 0 in the table while
    // the file still says 300.
    EXPECT_EQ(State().Sys.SysParams.get(kSP_BoosterCurr), Variant(0.0));
    EXPECT_FLOAT_EQ(State().Sys.ScaleFactors.at<float>(15), 1.5f);
    EXPECT_EQ(State().Sys.CurrHi, 10);
    EXPECT_EQ(ReadBytes(SysFile()), in);
    EXPECT_TRUE(LogLines().contains("Booster file $$booster300.dat not found. The booster calibration was kept as "
                                    "it was; the analyzer runs without the booster."));

    // Later writes keep the booster configured, until the client changes the
    // booster settings.
    ASSERT_TRUE(modIo::WriteSysParamFile());
    EXPECT_EQ(ReadBytes(SysFile()), in);
    clsSystem sys;
    // The array a client gets carries that 0 for the rated current. Sending it back with only
    // another item changed must not write the 0 over the 300 in the file.
    VBArray p = sys.SysParams().array();
    p.set(kSP_EquilCrit, Variant(0.2));
    sys.let_SysParams(Variant(p));
    const QByteArray kept = ReadBytes(SysFile());
    EXPECT_TRUE(kept.contains("EquilCriterion=0.2\r\n")) << kept.constData();
    EXPECT_TRUE(kept.contains("BoosterRatedSteadyCurrent=300\r\n"));
    // Now the client changes a booster setting itself. That ends the protection of the stored
    // value, and the 0 reaches the file.
    p.set(kSp_PwrAccType, Variant(0.0));
    sys.let_SysParams(Variant(p));
    EXPECT_TRUE(ReadBytes(SysFile()).contains("BoosterRatedSteadyCurrent=0\r\n"));
}

} // namespace
