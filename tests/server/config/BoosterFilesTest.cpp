// Booster definition, wind-tunnel calibration and IEEE-488 delay files.
#include "ConfigTestSupport.h"

#include "common/VBConv.h"

#include "server/core/config/modFiles.h"
#include "server/core/modIo.h"

namespace {

// Gives each test a system with accessory type 1 and a 200 A booster. Tests that need another
// current set it themselves and pass the matching file name and argument.
class BoosterFilesTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // A failed ASSERT in the base SetUp merely returns from that function. Without this check
        // the lines below would go on with a state that was not prepared.
        if (HasFatalFailure()) return;
        auto& sp = State().Sys.SysParams;
        sp.set(kSp_PwrAccType, Variant(1.0));
        sp.set(kSP_BoosterCurr, Variant(200.0));
    }
    // The current is part of the name: the default gives "$$booster200.dat" in the application
    // folder.
    QString BoosterFile(const QString& amps = "200") const { return AppDir() + "$$booster" + amps + ".dat"; }
    static QByteArray Fixture(const QString& name) {
        return ReadBytes(QString::fromLocal8Bit(qgetenv("KESTREL_SOURCE_DIR")) + "/tests/fixtures/config/" + name);
    }
};

TEST_F(BoosterFilesTest, BoosterFileRoundTripKeepsTheExactBytes) {
    const QByteArray bytes = Fixture("booster200.dat");
    // An empty fixture must stop the test here, or the byte comparisons below would say nothing
    // about a real file.
    ASSERT_FALSE(bytes.isEmpty());
    WriteBytes(BoosterFile(), bytes);
    // True reads the file into the shared table and False writes the table back; the second
    // argument selects the file by its current.
    ASSERT_TRUE(modIo::ReadWriteBoosterFile(true, 200.0f));
    const auto& bp = State().Booster.BoosterParams;
    // The values given as Long or text are compared as Variants. The others pass through CDbl
    // first, so the test fixes their number and not the type they are held in.
    EXPECT_EQ(bp.get(kBFP_CommType), Variant(int32_t(1)));
    EXPECT_EQ(bp.get(kBFP_AdaptType), Variant(int32_t(2)));
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_NumSupplies)), 2.0);
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_MaxVoltage)), 20.0);
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_ShuntSize)), 200.0);
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_MaxPwrHeatSink)), 1500.0);
    EXPECT_DOUBLE_EQ(VB::CDbl(bp.get(kBFP_NetRdsON)), 0.0025);
    EXPECT_EQ(bp.get(kBFP_SerialNum), Variant(int32_t(4711)));
    EXPECT_EQ(bp.get(kBFP_CalDate), Variant("12/01/2026"));
    EXPECT_DOUBLE_EQ(VB::CDbl(bp.get(kBFP_PwrIPortISense)), 1.0025);
    EXPECT_DOUBLE_EQ(VB::CDbl(bp.get(kBFP_NullServoBias)), -0.0125);
    EXPECT_DOUBLE_EQ(VB::CDbl(bp.get(kBFP_PwrICmdOffset)), 0.004);
    EXPECT_DOUBLE_EQ(VB::CDbl(bp.get(kBFP_PwrICmdSlope)), 0.9975);
    EXPECT_EQ(ReadBytes(BoosterFile()), bytes) << "a complete file is not rewritten on read";
    const QByteArray log = ReadBytes(LogFile());
    EXPECT_TRUE(log.contains("File: MaxVoltage=20")) << log.constData();
    EXPECT_TRUE(log.contains("File: MaxPwrHeatSink=1500"));
    EXPECT_TRUE(log.contains("File: BoosterNetRdsON=0.0025"));

    ASSERT_TRUE(modIo::ReadWriteBoosterFile(false, 200.0f));
    // Writing straight after reading must give the same bytes, so key order, line ends and the way
    // numbers are printed all have to match the file that was read.
    EXPECT_EQ(ReadBytes(BoosterFile()), bytes);
}

TEST_F(BoosterFilesTest, WriteClampsTheVoltageAndNeverCreatesTheFile) {
    WriteBytes(BoosterFile(), Fixture("booster200.dat"));
    ASSERT_TRUE(modIo::ReadWriteBoosterFile(true, 200.0f));
    auto& bp = State().Booster.BoosterParams;
    // Three values outside their range: 75 V is cut to 50, and 0 supplies and 0 resistance are
    // replaced by 1 and 0.002. The held table takes the corrected voltage as well, so memory and
    // file agree afterwards.
    bp.set(kBFP_MaxVoltage, Variant(75.0));
    bp.set(kBFP_NumSupplies, Variant(0.0));
    bp.set(kBFP_NetRdsON, Variant(0.0));
    ASSERT_TRUE(modIo::ReadWriteBoosterFile(false, 200.0f));
    const QByteArray b = ReadBytes(BoosterFile());
    EXPECT_TRUE(b.contains("MaxVoltage=50\r\n"));
    EXPECT_TRUE(b.contains("NumberOfSupplies=1\r\n"));
    EXPECT_TRUE(b.contains("BoosterNetRdsON=0.002\r\n"));
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_MaxVoltage)), 50.0);

    // There is no file for 400 A. The write answers False and leaves none behind, so a booster
    // file has to exist before it can be updated.
    EXPECT_FALSE(modIo::ReadWriteBoosterFile(false, 400.0f));
    EXPECT_FALSE(QFile::exists(BoosterFile("400")));
}

TEST_F(BoosterFilesTest, OlderFileWithoutRdsOnAndShuntIsCompleted) {
    State().Sys.SysParams.set(kSP_BoosterCurr, Variant(400.0));
    QByteArray bytes = Fixture("booster200.dat");
    // Takes out two whole lines, line ends included, so the keys are missing and not merely blank.
    bytes.replace("ShuntSize=200\r\n", "").replace("BoosterNetRdsON=0.0025\r\n", "");
    WriteBytes(BoosterFile("400"), bytes);
    ASSERT_TRUE(modIo::ReadWriteBoosterFile(true, 400.0f));
    const auto& bp = State().Booster.BoosterParams;
    // The missing shunt size becomes 400, the current of this booster, although the fixture comes
    // from a 200 A one. The resistance gets 0.002, the same value that replaces a 0 on writing.
    EXPECT_EQ(VB::CDbl(bp.get(kBFP_ShuntSize)), 400.0);
    EXPECT_FLOAT_EQ(VB::CSng(bp.get(kBFP_NetRdsON)), 0.002f);
    // Here the read does write: the two completed keys go into the file, while a key that was
    // present, such as PwrIPortISense, keeps its value.
    const QByteArray b = ReadBytes(BoosterFile("400"));
    EXPECT_TRUE(b.contains("ShuntSize=400\r\n"));
    EXPECT_TRUE(b.contains("BoosterNetRdsON=0.002\r\n"));
    EXPECT_TRUE(b.contains("PwrIPortISense=1.0025\r\n"));
}

// A damaged booster file is refused: the result is False, the held table
// and the file stay exactly as they were.
TEST_F(BoosterFilesTest, DamagedBoosterFileChangesNothing) {
    const QByteArray good = Fixture("booster200.dat");
    const int cut = good.indexOf("PwrICmdOffset");
    // The key's position is used to cut the file below, so it has to be found; indexOf gives -1
    // when it is not.
    ASSERT_GT(cut, 0);
    struct Case { const char* what; QByteArray bytes; };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"truncated in the scale factors", good.left(cut + 5)},
        {"truncated before the scale factors", good.left(good.indexOf("[ScaleFactors]"))},
        {"binary", QByteArray("[General]\r\nCommType=ieee488\r\n\0\0\x01\xff\xfe garbage", 40) + good.mid(40)},
        {"garbled text", QByteArray("%$#@!~ 7f3a 99 ]][[ CommType ==== \r\nzzzz\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& bp = State().Booster.BoosterParams;
        bp = VBArray::Variants(1, 13);
        // Fills the table with 1.5, 3.0, up to 19.5, so that a single item taken over from the
        // damaged file before the refusal would show.
        for (int i = 1; i <= 13; ++i) bp.set(i, Variant(double(i) * 1.5));
        const VBArray before = bp;
        WriteBytes(BoosterFile(), c.bytes);
        EXPECT_FALSE(modIo::ReadWriteBoosterFile(true, 200.0f));
        // A damaged file is not completed with defaults the way an older file is; its bytes stay
        // for inspection.
        EXPECT_EQ(ReadBytes(BoosterFile()), c.bytes);
        for (int i = 1; i <= 13; ++i) EXPECT_EQ(bp.get(i), before.get(i)) << "item " << i;
    }
}

TEST_F(BoosterFilesTest, WindTunnelCalibrationReadAndWrite) {
    auto& b = State().Booster;
    const QString path = AppDir() + "$$WindTunnel.dat";
    // 7 is neither default. Without a file the read answers False but still puts 0.01 and 0.05 in
    // place, so the values held before are not kept.
    b.AirFlowSlope = b.AirFlowOffset = 7.0f;
    EXPECT_FALSE(modIo::ReadWindTunnelCal());
    EXPECT_FLOAT_EQ(b.AirFlowSlope, 0.01f);
    EXPECT_FLOAT_EQ(b.AirFlowOffset, 0.05f);

    // Blanks around a number are ignored, and an empty offset does not make the read fail.
    WriteBytes(path, "[Calibration]\r\nAirFlowSlope= 0.0234 \r\nAirFlowOffset=\r\n");
    EXPECT_TRUE(modIo::ReadWindTunnelCal());
    EXPECT_FLOAT_EQ(b.AirFlowSlope, 0.0234f);
    EXPECT_FLOAT_EQ(b.AirFlowOffset, 0.05f);

    QFile::remove(path);
    // The file was removed behind the profile code's back, so its cache is emptied too; otherwise
    // the old keys could still be found.
    Profile::ClearCache();
    b.AirFlowSlope = 0.125f;
    b.AirFlowOffset = -0.5f;
    // Unlike the booster file, this one is created when it is missing.
    EXPECT_TRUE(modIo::WriteWindTunnelCal());
    EXPECT_EQ(ReadBytes(path), "[Calibration]\r\nAirFlowSlope=0.125\r\nAirFlowOffset=-0.5\r\n");
    // Both values are cleared first, so the numbers checked below can only have come from the
    // file.
    b.AirFlowSlope = b.AirFlowOffset = 0.0f;
    EXPECT_TRUE(modIo::ReadWindTunnelCal());
    EXPECT_FLOAT_EQ(b.AirFlowSlope, 0.125f);
    EXPECT_FLOAT_EQ(b.AirFlowOffset, -0.5f);
}

// A delay that is no number is damage: the log names the file and the key,
// and the commands keep the delay of an empty key.
TEST_F(BoosterFilesTest, PostIeeeCommandDelayIsInTenthsOfASecond) {
    EXPECT_FLOAT_EQ(modIo::GetPostIEEECmdDelay(), 0.8f) << "no file";
    // The text is divided by ten: "25" gives 2.5 s and "3" gives 0.3 s. "12abc" is refused as a
    // whole and not read as 12, which would give 1.2 s. An empty key gives 0.8 s without counting
    // as damage.
    const struct { const char* text; float seconds; bool damaged; } cases[] = {
        {"25", 2.5f, false}, {"", 0.8f, false}, {"3", 0.3f, false}, {"12abc", 0.8f, true}, {"abc", 0.8f, true},
        {"nan", 0.8f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts without a log, so a damage line from an earlier case cannot be taken
        // for one of its own.
        QFile::remove(LogFile());
        WriteBytes(AppDir() + "IEEEDelay.ini", QByteArray("[General]\r\nPost-IEEECMD-Delay=") + c.text + "\r\n");
        EXPECT_FLOAT_EQ(modIo::GetPostIEEECmdDelay(), c.seconds);
        EXPECT_EQ(ReadBytes(LogFile()).contains("File IEEEDelay.ini is damaged: key Post-IEEECMD-Delay in [General] is \"" +
                                                QByteArray(c.text) + "\""),
                  c.damaged)
            << ReadBytes(LogFile()).constData();
    }
}

TEST_F(BoosterFilesTest, RadiometerPreparationGivesNoError) {
    // The result is an error text; empty means that the preparation succeeded.
    EXPECT_TRUE(modFiles::SpectrILightIni().isEmpty());
}

} // namespace
