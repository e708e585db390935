// Data-file headers of each test type with their spreadsheet companions.
#include "ConfigTestSupport.h"

#include "common/VBConv.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modSetup.h"

namespace {

// Fills the setup with distinct values before each test, so that a header line can be traced to
// the field it came from. Tests then change single fields and call Write.
class DataHdrsTest : public ConfigTest {
protected:
    void SetUp() override {
        // The base SetUp resets the server state, so it has to run before the values below are
        // stored.
        ConfigTest::SetUp();
        modSetup::ResetSetupData();
        auto& st = State().Setup;
        st.CurSetupName = "Dev1.stp";
        st.SetupTitle = "Bench setup";
        st.DataFileComment = "Lot 7 devices";
        // Channel 1 gets -501.25, 25.04 and offset 0.11; channel 8 gets -510, 25.32 and 0.88. No
        // two channels share a value, so a swapped channel shows in the golden text.
        for (int ch = 1; ch <= 8; ++ch) {
            st.ChCalData.set(ch, 1, Variant(float(-500 - ch * 1.25)));
            st.ChCalData.set(ch, 2, Variant(float(25 + ch * 0.04)));
            st.CalOffsetTemps.set(ch, Variant(float(ch * 0.11)));
        }
        st.SetupVals.set(2, Variant(int16_t(21)));
        st.SetupVals.set(3, Variant(1.0));
        st.SetupVals.set(4, Variant(int16_t(kSenseMag5mA)));
        st.SetupVals.set(6, Variant(int16_t(100)));
        st.SetupVals.set(8, Variant(1.5f));
        st.SetupVals.set(9, Variant(0.02));
        st.SetupVals.set(10, Variant(12.5));
        st.SetupVals.set(17, Variant(7.5));
        st.SurgeDuration = 10;
        st.SurgeMagnitude = 30.25f;
        st.SurgeCount = 3;
        st.SurgeInterval = 5;
        st.SurgeSteadyCurrent = 0.5f;
        st.HeatActiveSenseCh = 2;
        auto& pc = st.PCycSetup;
        pc.PowerI = 5.5f;
        pc.PowerSuppV = 12.0f;
        pc.DevHeatV = 1.75f;
        pc.Ton = 2.5f;
        pc.DC = 50;
        pc.SetPt = 25;
        pc.EvalInt = 30;
        pc.ZmaxRel = 120;
        pc.HcThreshold = 110;
        // Stands in for the heating engine when the header asks for its data. The third field is
        // the recalibration value that HeatingRecalSignAndUnit varies; the last one is 1 where
        // stored heating lines are to be copied.
        modDataHdrs::HeatingHdrHook() = [] { return modDataHdrs::HeatingHdrInfo{false, 0.0f, -1.24f, 0}; };
    }
    void TearDown() override {
        // The hook is reached through a reference that outlives the fixture, so a lambda left in
        // it would answer in later tests too.
        modDataHdrs::HeatingHdrHook() = nullptr;
        ConfigTest::TearDown();
    }
    // Writes the header of a test type; returns data and companion bytes, dates masked.
    std::pair<QByteArray, QByteArray> Write(int type, const QString& rel, bool newFile = true) {
        State().Core.CurTestType = int16_t(type);
        QString path = DataDir() + rel;
        bool opened = false;
        QString err;
        EXPECT_TRUE(modDataHdrs::WriteDataHdrs(path, newFile, opened, err)) << err.toStdString();
        EXPECT_TRUE(err.isEmpty());
        QString xls = path;
        // The companion lies beside the data file: Pulse/p1_Pul.txt pairs with Pulse/p1_Pul.xls.
        // If none was written, the second half of the pair is empty.
        xls.replace(".txt", ".xls");
        return {MaskDates(ReadBytes(path)), MaskDates(ReadBytes(xls))};
    }
};

TEST_F(DataHdrsTest, HeaderOfEachTestTypeMatchesGolden) {
    const struct {
        int type;
        const char* rel;
        const char* golden;
    } cases[] = {{kTestResist, "Resist/r1_Res.txt", "hdr_resist"},     {kTestPulse, "Pulse/p1_Pul.txt", "hdr_pulse"},
                 {kTestSurge, "Surge/s1.txt", "hdr_surge"},             {kTestHeatingChar, "Heating/h1_HtgSim.txt", "hdr_heating"},
                 {kTestPowerCycle, "PowerCycle/c1_PCyc.txt", "hdr_pcycle"}, {kTestCalib, "Calib/k1.txt", "hdr_calib"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const auto [data, xls] = Write(c.type, c.rel);
        EXPECT_EQ(data, Golden(QString(c.golden) + ".txt", data));
        // The heating case has no companion, so its actual bytes are empty here and match an empty
        // or absent golden file.
        EXPECT_EQ(xls, Golden(QString(c.golden) + ".xls", xls));
    }
}

TEST_F(DataHdrsTest, LabelsAreFiftyThreeCharacters) {
    const auto [data, xls] = Write(kTestPowerCycle, "PowerCycle/c2_PCyc.txt");
    int labelled = 0;
    for (const QByteArray& l : data.split('\n')) {
        // Finds the last four dots of the leader together with the blank after them. The match
        // starts at index 48, so 48 + 5 = 53 is the column where the value begins.
        const int k = l.indexOf(".... ");
        if (k < 0) continue;
        ++labelled;
        EXPECT_EQ(k + 5, 53) << l.constData();
    }
    // Without this the test would pass on a header that has no labelled line, because the loop
    // would then check nothing.
    EXPECT_GT(labelled, 10);
}

TEST_F(DataHdrsTest, SurgeCountAndSteadyCurrentSelectLines) {
    // The fixture sets 3 surges with a steady current of 0.5. At 0 the steady-current line goes
    // while the interval line stays; with 1 surge the interval line goes as well, and with 0
    // surges the count line keeps its label but has an empty value.
    State().Setup.SurgeSteadyCurrent = 0;
    auto [a, ax] = Write(kTestSurge, "Surge/s2.txt");
    EXPECT_TRUE(a.contains("Interval Between Surges"));
    EXPECT_FALSE(a.contains("Steady Current Between Surges"));
    State().Setup.SurgeCount = 1;
    auto [b, bx] = Write(kTestSurge, "Surge/s3.txt");
    EXPECT_FALSE(b.contains("Interval Between Surges"));
    State().Setup.SurgeCount = 0;
    auto [c, cx] = Write(kTestSurge, "Surge/s4.txt");
    EXPECT_TRUE(c.contains("Number of Repeated Surges  ......................... \r\n"));
}

TEST_F(DataHdrsTest, HeatingRecalSignAndUnit) {
    // One decimal is kept: -1.24 gives -1.2 and 1.26 gives +1.3. Only the positive case carries a
    // plus sign and the unit, and zero has neither. The literal is split after \xB0 because the C
    // would otherwise be read as one more hex digit of the escape.
    const std::pair<float, const char*> cases[] = {{-1.24f, ": -1.2\r\n"}, {1.26f, ": +1.3\xB0" "C\r\n"}, {0.0f, ": 0.0\r\n"}};
    int n = 0;
    for (const auto& [recal, want] : cases) {
        // The value is copied under a new name because, before C++20, a lambda may not capture a
        // structured binding.
        modDataHdrs::HeatingHdrHook() = [r = recal] { return modDataHdrs::HeatingHdrInfo{false, 0.0f, r, 0}; };
        const auto [data, xls] = Write(kTestHeatingChar, QString("Heating/h%1_HtgChar.txt").arg(++n));
        EXPECT_TRUE(data.contains(QByteArray("Recal .............................................. Ch2") + want)) << data.constData();
        EXPECT_TRUE(xls.isEmpty());   // a heating data file gets no companion
    }
}

// A pulse heading gives the servo gain the server applies (the run's), the
// setup's (21) only while no gain in 1..30 is applied.
TEST_F(DataHdrsTest, PulseServoGainIsTheAppliedGain) {
    const std::pair<int16_t, const char*> cases[] = {{17, "17"}, {30, "30"}, {0, "21"}, {-1, "21"}};
    int n = 0;
    for (const auto& [applied, want] : cases) {
        // The applied gain lives in Instr, apart from item 2 of SetupVals, which the fixture sets
        // to 21. So 17 and 30 are printed as they stand, while 0 and -1 fall back to 21.
        State().Instr.ServoGain = applied;
        const auto [data, xls] = Write(kTestPulse, QString("Pulse/g%1_Pul.txt").arg(++n));
        EXPECT_TRUE(data.contains(QByteArray("Pulse Servo Gain ................................... ") + want + "\r\n"))
            << applied << "\n" << data.constData();
    }
}

TEST_F(DataHdrsTest, NoCompanionWithoutExcelOutputButNewFileDeletesIt) {
    // A companion from an earlier run would describe other data than the new file, so it has to go
    // even though spreadsheet output is switched off.
    WriteBytes(DataDir() + "Pulse/p3_Pul.xls", "old");
    State().Sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
    const auto [data, xls] = Write(kTestPulse, "Pulse/p3_Pul.txt");
    EXPECT_FALSE(data.isEmpty());
    EXPECT_FALSE(QFile::exists(DataDir() + "Pulse/p3_Pul.xls"));
}

TEST_F(DataHdrsTest, AppendModeKeepsTheFileBefore) {
    WriteBytes(DataDir() + "Pulse/p4_Pul.txt", "earlier\r\n");
    const auto [data, xls] = Write(kTestPulse, "Pulse/p4_Pul.txt", false);
    // The header follows directly on the old bytes, and its first line is the data file comment
    // set by the fixture.
    EXPECT_TRUE(data.startsWith("earlier\r\nLot 7 devices\r\n"));
}

TEST_F(DataHdrsTest, UnknownTypeFailsAndLeavesNoFile) {
    for (int type : {0, 4, 8}) {
        State().Core.CurTestType = int16_t(type);
        QString path = DataDir() + "Pulse/u.txt";
        // Starts as true so that the check below proves the failing call clears it.
        bool opened = true;
        QString err;
        EXPECT_FALSE(modDataHdrs::WriteDataHdrs(path, true, opened, err));
        EXPECT_EQ(err, "Error in WriteDataHdrs: Unknown Test Type");
        EXPECT_FALSE(opened);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(DataDir() + "Pulse/u.xls"));
    }
}

TEST_F(DataHdrsTest, MissingParentFolderFailsWithDirCheckText) {
    State().Core.CurTestType = kTestPulse;
    // Two folder levels are absent here. DirCheck creates one level at most, so the write stops
    // with its text, which names the whole folder with a closing slash.
    QString path = DataDir() + "Nope/Deeper/x.txt";
    bool opened = true;
    QString err;
    EXPECT_FALSE(modDataHdrs::WriteDataHdrs(path, true, opened, err));
    EXPECT_EQ(err, "Error in WriteDataHdrs: Could not create data directory: " + DataDir() + "Nope/Deeper/");
    EXPECT_FALSE(opened);
}

TEST_F(DataHdrsTest, ReviewHeaderCopiesTheStoredHeatingLines) {
    const auto [stored, sx] = Write(kTestHeatingChar, "Heating/rv_HtgChar.txt");
    // The last field is now 1, and item 17 changes from 7.5 to 99 below. A header that still says
    // 7.50 watts must have taken the line from the stored rv_HtgChar.txt and not from the setup.
    modDataHdrs::HeatingHdrHook() = [] { return modDataHdrs::HeatingHdrInfo{false, 0.0f, 0.0f, 1}; };
    State().Setup.SetupVals.set(17, Variant(99.0));
    const auto [review, rx] = Write(kTestHeatingChar, "Heating/rv_HtgSim.txt");
    EXPECT_TRUE(review.contains("Heating Power ...................................... 7.50 watts\r\n"));
    EXPECT_TRUE(review.contains("Date/Time: "));
    EXPECT_FALSE(rx.contains("--------------------------------"));
}

TEST_F(DataHdrsTest, SenseCurrentText) {
    auto& sv = State().Setup.SetupVals;
    sv.set(4, Variant(int16_t(0)));
    EXPECT_EQ(modDataHdrs::SenseCurrentMAStr(), "1");
    sv.set(4, Variant(int16_t(1)));
    EXPECT_EQ(modDataHdrs::SenseCurrentMAStr(), "5");
    sv.set(4, Variant(int16_t(2)));
    EXPECT_EQ(modDataHdrs::SenseCurrentMAStr(), "12.5");
    // Codes 0 and 1 gave the constants 1 and 5 above, whereas code 2 follows this system value:
    // 1000 yields 10.
    State().Sys.SysParams.set(kSP_AdjSense, Variant(1000.0));
    EXPECT_EQ(modDataHdrs::SenseCurrentMAStr(), "10");
}

} // namespace
