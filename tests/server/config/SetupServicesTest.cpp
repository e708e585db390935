// The setup members of clsSystem: arrays built for each test type, arrays
// taken back with their clamps, and bad arrays that change nothing.
#include "ConfigTestSupport.h"

#include "common/VBConv.h"
#include "server/core/clsSystem.h"
#include "server/core/config/modSetup.h"
#include "server/io/numeric/modFormat.h"

#include <cmath>
#include <limits>

namespace {

// Each test gets its own fixture object and so its own sys, but the setup itself lives in State().
// The tests drive sys and then read the effect from State(), from the array passed in, or from the
// files under DataDir().
class SetupServicesTest : public ConfigTest {
protected:
    // The array is built from the state at the time of the call, so a fetch after a save shows
    // what was stored. Fetching also makes the given type the current test type, as the first test
    // checks.
    Variant Array(TestTypes type) {
        Variant info;
        sys.GetSetupData(type, info);
        return info;
    }
    clsSystem sys;
};

TEST_F(SetupServicesTest, ArraysHaveTheFieldsOfTheirTestType) {
    modSetup::ResetSetupData();
    const struct {
        TestTypes type;
        // Highest field that the type uses. Fields above it must be Empty up to 31: a resist array
        // (15) is checked from 16 to 31, while for a power-cycle array (31) the loop starts at 32
        // and checks nothing.
        int last;
    } cases[] = {{kTestResist, 15}, {kTestSurge, 13}, {kTestHeatingChar, 18}, {kTestPulse, 18}, {kTestPowerCycle, 31}};
    for (const auto& c : cases) {
        const Variant info = Array(c.type);
        const VBArray& a = info.array();
        // Bounds are asserted rather than expected, because the reads below would run off an array
        // of another size.
        ASSERT_EQ(a.LBound(), 0);
        ASSERT_EQ(a.UBound(), 31);
        EXPECT_TRUE(a.get(0).isEmpty());
        for (int i = c.last + 1; i <= 31; ++i) EXPECT_TRUE(a.get(i).isEmpty()) << c.type << " field " << i;
        EXPECT_FALSE(a.get(9).isEmpty()) << c.type;
        EXPECT_EQ(State().Core.CurTestType, c.type);
    }
    const Variant pulse = Array(kTestPulse);
    EXPECT_EQ(pulse.array().get(kSPPreloadLimit), Variant(5.0));
    EXPECT_EQ(pulse.array().get(kSPDieAttachData).array().UBound(), 4);
    const Variant pc = Array(kTestPowerCycle);
    // A field below the last one may still be Empty: index 17 holds the die-attach criteria of a
    // pulse array but has no content in a power-cycle array.
    EXPECT_TRUE(pc.array().get(kSPDieAttachData).isEmpty());
    // The element type matters because WriteSetupFile refuses port states that are not an array of
    // Long.
    EXPECT_EQ(pc.array().get(kSPC_PortStatus).array().elemType(), VarType::Long);
}

TEST_F(SetupServicesTest, ResetGivesLowCurrentMinimumDurationAndEmptyCalibration) {
    // One calibration cell is filled first, so that finding it Empty afterwards proves the reset
    // cleared it.
    State().Setup.ChCalData.set(1, 1, Variant(3.0));
    modSetup::ResetSetupData();
    const auto& st = State().Setup;
    // Both sides are compared as Single: 0.2 held as a Double does not equal 0.2f, so without CSng
    // the result would depend on the stored type.
    EXPECT_EQ(VB::CSng(st.SetupVals.get(10)), 0.2f);
    EXPECT_EQ(VB::CSng(st.SetupVals.get(9)), 0.005f);
    for (int ch = 1; ch <= 8; ++ch) EXPECT_TRUE(st.ChCalData.get(ch, 1).isEmpty());
    EXPECT_EQ(st.RMAirFlowHdrs[1], "0");
    EXPECT_EQ(st.RMAirFlowHdrs[11], "1000");
}

TEST_F(SetupServicesTest, PulseCurrentAndDurationAreClamped) {
    Variant info = Array(kTestPulse);
    // Finite numbers beyond the pulse limits are pulled to the nearest limit instead of raising:
    // 1000 becomes 50 and 0.001 becomes 0.005. Text or infinity in these same fields is refused,
    // as the table of bad fields shows.
    info.array().set(kSPMagnitude, Variant(1000.0));
    info.array().set(kSPDur, Variant(0.001));
    sys.WriteSetupFile(kTestPulse, info);
    // The clamped value is written back into the caller's own array as well as into the state, so
    // the caller sees what was really accepted.
    EXPECT_EQ(VB::CDbl(info.array().get(kSPMagnitude)), 50.0);
    EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(10)), 50.0);
    EXPECT_EQ(VB::CSng(State().Setup.SetupVals.get(9)), 0.005f);
    EXPECT_EQ(State().Pulse.CurPulseIamps, 50.0f);
}

TEST_F(SetupServicesTest, DataFileNameGetsTheSuffixOfItsTestType) {
    // A known suffix is matched without regard to case and rewritten, so "Run1_res" gives
    // "Run1_Res.txt", yet a name already complete as "Run1_Res.TXT" keeps its spelling. Other text
    // after a dot, as in "Run1.dat" or "Run 1.5A", leaves the name alone. Surge names lose ".txt"
    // and gain no suffix.
    const struct {
        int type;
        const char* in;
        const char* out;
    } cases[] = {{kTestResist, "Run1", "Run1_Res.txt"},     {kTestResist, "Run1_res", "Run1_Res.txt"},
                 {kTestResist, "Run1.txt", "Run1_Res.txt"}, {kTestResist, "Run1_Res.TXT", "Run1_Res.TXT"},
                 {kTestResist, "Run1_Eqx", "Run1_Eqx.txt"}, {kTestResist, "Run1.dat", "Run1.dat"},
                 {kTestResist, "Run 1.5A", "Run 1.5A"},     {kTestSurge, "Run1.txt", "Run1"},
                 {kTestPulse, "P", "P_Pul.txt"},            {kTestPowerCycle, "C_PCyc", "C_PCyc.txt"}};
    for (const auto& c : cases) EXPECT_EQ(modNumeric::AddDataFileSuffix(c.type, c.in), c.out) << c.in;
    Variant info = Array(kTestResist);
    info.array().set(kSRDataFileName, Variant("Run1"));
    sys.WriteSetupFile(kTestResist, info);
    // A fresh array is fetched, so this checks the stored name and shows that WriteSetupFile
    // applies the suffix itself.
    EXPECT_EQ(Array(kTestResist).array().get(kSRDataFileName), Variant("Run1_Res.txt"));
}

TEST_F(SetupServicesTest, BadFieldRaisesAndAppliesNothing) {
    Variant good = Array(kTestResist);
    good.array().set(kSFileName, Variant("Good.stp"));
    good.array().set(kSFileComment, Variant("kept"));
    sys.WriteSetupFile(kTestResist, good);
    const QByteArray fileBefore = ReadBytes(DataDir() + "Good.stp");
    // This must be a copy; a reference would compare the live setup with itself and never fail.
    const SetupState before = State().Setup;

    Variant bad = Array(kTestResist);
    // The title and data file name change along with the bad condition source. If fields were
    // stored one by one as they were read, these two would leak into the setup before the error
    // was raised.
    bad.array().set(kSFileComment, Variant("changed"));
    bad.array().set(kSRDataFileName, Variant("Other"));
    bad.array().set(kSRConditions, Variant("not a number"));
    EXPECT_THROW(sys.WriteSetupFile(kTestResist, bad), VBError);
    EXPECT_EQ(State().Setup.SetupTitle, "kept");
    EXPECT_EQ(State().Setup.DataFileName, before.DataFileName);
    EXPECT_EQ(ReadBytes(DataDir() + "Good.stp"), fileBefore);

    Variant badCal = Array(kTestSurge);
    badCal.array().set(kSFileComment, Variant("changed"));
    badCal.array().set(kSCalibArray, Variant(VBArray::Variants(1, 8)));   // not an 8 x 2 table
    EXPECT_THROW(sys.WriteSetupFile(kTestSurge, badCal), VBError);
    EXPECT_EQ(State().Setup.SetupTitle, "kept");

    Variant badPorts = Array(kTestPowerCycle);
    // The changed current travels with the bad port array, which has the right bounds but the
    // wrong element type. PowerI staying at 0 shows that the refusal covers the whole array, not
    // just the bad field.
    badPorts.array().set(kSPC_PowerI, Variant(9.0f));
    badPorts.array().set(kSPC_PortStatus, Variant(VBArray::Singles(1, 32)));   // must be Long
    EXPECT_THROW(sys.WriteSetupFile(kTestPowerCycle, badPorts), VBError);
    EXPECT_EQ(State().Setup.PCycSetup.PowerI, 0.0f);
}

// Each bad field is refused with a text naming it, before anything is stored:
// the live setup and the file stay as the last good save left them.
struct BadField {
    TestTypes type;
    int field;
    Variant value;
    const char* why;   // the end of the error text
};

// Each row spoils a single field of an otherwise good array. Field numbers are per test type: 9 is
// the measurement delay for resist, the setup type for pulse, the active sense channel for heating
// and the duration for surge.
std::vector<BadField> BadFields() {
    // Right element type but 16 ports instead of 32, so the shape alone is at fault; badState has
    // the right shape and one state, 9 at port 5, above the limit of 6.
    VBArray shortPorts(VarType::Long, 1, 16);
    VBArray badState(VarType::Long, 1, 32);
    badState.set(5, Variant(int32_t(9)));
    VBArray cal(VarType::Variant, 1, 8, 1, 2);
    // Column 2 is the offset, so the error must name channel 3 and "offset", not just the field.
    cal.set(3, 2, Variant("warm"));
    VBArray da = VBArray::Variants(0, 4);
    // Element 1 gets a full criteria table so that the sense channel 12 in element 3 is what gets
    // reported.
    da.set(1, Variant(VBArray(VarType::Variant, 0, 8, 0, 2)));
    da.set(3, Variant(int16_t(12)));
    // NaN compares false with both ends of a range, so a plain "below or above" test would let it
    // through; it needs a check of its own.
    const double nan = std::nan("");
    return {
        {kTestResist, kSRMeasureDelay, Variant("soon"), "field 9 (measurement delay) \"soon\" is not a number"},
        {kTestResist, kSRMeasureDelay, Variant(-5.0), "field 9 (measurement delay) -5 lies outside 0 to 100000 µs"},
        {kTestResist, kSDevType, Variant(int16_t(13)), "field 3 (device type) 13 lies outside 0 to 12"},
        {kTestResist, kSDevType, Variant(2.5), "field 3 (device type) 2.5 is not a whole number"},
        {kTestResist, kSJTCompType, Variant(int16_t(2)), "field 5 (junction-temperature computation) 2 lies outside 0 to 1"},
        {kTestResist, kSSenseI, Variant(int16_t(3)), "field 6 (sense current) 3 lies outside 0 to 2"},
        {kTestResist, kSSenseICalVal, Variant(nan), "field 7 (calibration sense current) is not a finite number"},
        {kTestResist, kSHiSenseAmps, Variant(VBArray::Variants(1, 2)), "field 8 (high-current sense source) is not a number"},
        {kTestResist, kSCalibArray, Variant(cal), "field 4 (junction calibration) channel 3, offset \"warm\" is not a number"},
        {kTestResist, kSRConditions, Variant(int32_t(2)), "field 13 (condition source) 2 lies outside 0 to 1"},
        {kTestPulse, kSPDur, Variant(std::numeric_limits<double>::infinity()), "field 11 (pulse duration) is not a finite number"},
        {kTestPulse, kSPMagnitude, Variant("lots"), "field 12 (pulse current) \"lots\" is not a number"},
        {kTestPulse, kSPSetupType, Variant(int32_t(5)), "field 9 (pulse setup type) 5 lies outside 0 to 1"},
        {kTestPulse, kSPDieAttachData, Variant(da), "field 17 (die-attach criteria) sense channel 12 lies outside 0 to 8"},
        {kTestHeatingChar, kSHActiveSenseCh, Variant(int16_t(9)), "field 9 (active sense channel) 9 lies outside 0 to 8"},
        {kTestHeatingChar, kSHDesiredPower, Variant(-1.0), "field 15 (heating power) -1 lies below 0 W"},
        {kTestSurge, kSSNumSurges, Variant(int16_t(-3)), "field 11 (number of surges) -3 lies outside 0 to 10000"},
        {kTestSurge, kSSDuration, Variant(70000.0), "field 9 (surge duration) 70000 lies outside 0 to 6553 ms"},
        {kTestPowerCycle, kSPC_DC, Variant(int16_t(150)), "field 23 (duty cycle) 150 lies outside 0 to 100 %"},
        {kTestPowerCycle, kSPC_PortStatus, Variant(shortPorts), "field 27 (port states) is not an array of Long 1 to 32"},
        {kTestPowerCycle, kSPC_PortStatus, Variant(badState), "field 27 (port states) port 5, 9 lies outside 0 to 6"},
    };
}

TEST_F(SetupServicesTest, BadValueOfAnyFieldIsRefusedByName) {
    for (const BadField& c : BadFields()) {
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " field " + std::to_string(c.field));
        // State carries over from row to row, so each one starts with a good save that sets the
        // title and file to compare against.
        Variant good = Array(c.type);
        good.array().set(kSFileName, Variant("Good.stp"));
        good.array().set(kSFileComment, Variant("kept"));
        sys.WriteSetupFile(c.type, good);
        const QByteArray fileBefore = ReadBytes(DataDir() + "Good.stp");
        const SetupState before = State().Setup;
        // The port table is kept outside the Setup state, so the copy above does not cover it.
        const VBArray portsBefore = State().Tables.PortStatusTable;

        Variant bad = Array(c.type);
        bad.array().set(kSFileComment, Variant("changed"));
        bad.array().set(c.field, c.value);
        try {
            sys.WriteSetupFile(c.type, bad);
            // ADD_FAILURE does not leave the test, so the state checks below and the remaining
            // rows still run.
            ADD_FAILURE() << "refused nothing";
        } catch (const VBError& e) {
            // The whole text is compared, prefix included. toStdString gives UTF-8, so the row
            // with "µs" matches only if this source is compiled as UTF-8 too.
            EXPECT_EQ(e.Description().toStdString(), std::string("Error in WriteSetupFile: ") + c.why);
            EXPECT_EQ(e.Source(), "clsSystem.WriteSetupFile");
        }
        const auto& st = State().Setup;
        EXPECT_EQ(st.SetupTitle, "kept");
        EXPECT_EQ(st.SetupVals, before.SetupVals);
        EXPECT_EQ(st.ChCalData, before.ChCalData);
        EXPECT_EQ(st.ResistCondType, before.ResistCondType);
        EXPECT_EQ(st.PulseSetupType, before.PulseSetupType);
        EXPECT_EQ(st.HeatActiveSenseCh, before.HeatActiveSenseCh);
        EXPECT_EQ(st.SurgeCount, before.SurgeCount);
        EXPECT_EQ(st.DASenseCh, before.DASenseCh);
        EXPECT_EQ(st.PCycSetup.DC, before.PCycSetup.DC);
        EXPECT_EQ(State().Tables.PortStatusTable, portsBefore);
        EXPECT_EQ(ReadBytes(DataDir() + "Good.stp"), fileBefore);
    }
}

// Values the field can take are stored as numbers, also when they come as
// text; Empty counts as 0.
TEST_F(SetupServicesTest, NumericTextIsStoredAsANumber) {
    Variant info = Array(kTestResist);
    info.array().set(kSRMeasureDelay, Variant(" 150 "));
    info.array().set(kSDevType, Variant());
    info.array().set(kSSenseICalVal, Variant("12.5"));
    sys.WriteSetupFile(kTestResist, info);
    // Slots of SetupVals are not the field numbers of the array: the delay is field 9 but slot 6,
    // the device type field 3 but slot 1. The stored type is checked as well, Double for the delay
    // and a 16-bit integer for the device type.
    EXPECT_EQ(State().Setup.SetupVals.get(6), Variant(150.0));
    EXPECT_EQ(State().Setup.SetupVals.get(1), Variant(int16_t(0)));
    EXPECT_EQ(State().Setup.SetupVals.get(7), Variant(12.5));
}

TEST_F(SetupServicesTest, SetupChangesAreRefusedWhileAnEngineRuns) {
    Variant info = Array(kTestSurge);
    info.array().set(kSFileName, Variant("Run.stp"));
    State().Setup.EngineRunning = true;
    try {
        sys.WriteSetupFile(kTestSurge, info);
        FAIL() << "no error";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description(), "Error in WriteSetupFile: the setup cannot be changed while a test is running");
    }
    bool ok = true;
    // Reading is refused too, since loading a file would replace the setup under the running test.
    EXPECT_THROW(sys.ReadSetupFile(kTestSurge, info, ok), VBError);
    EXPECT_FALSE(QFile::exists(DataDir() + "Run.stp"));
    EXPECT_EQ(State().Setup.CurSetupName, "");
    // The same array is accepted once the flag is down, so the flag alone caused the refusal.
    State().Setup.EngineRunning = false;
    sys.WriteSetupFile(kTestSurge, info);
    EXPECT_TRUE(QFile::exists(DataDir() + "Run.stp"));
}

TEST_F(SetupServicesTest, ReadSetupFileFillsTheArrayOrLeavesIt) {
    Variant info = Array(kTestHeatingChar);
    info.array().set(kSFileName, Variant("H.stp"));
    info.array().set(kSHDesiredPower, Variant(4.5));
    sys.WriteSetupFile(kTestHeatingChar, info);
    // The reset wipes the live value, so the 4.5 read back below can only come from the file.
    modSetup::ResetSetupData();
    // The request carries just the file name, in field 1; ReadSetupFile fills in the rest.
    Variant req = VBArray::Variants(0, 31);
    req.array().set(1, Variant("H.stp"));
    bool ok = false;
    sys.ReadSetupFile(kTestHeatingChar, req, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(VB::CDbl(req.array().get(kSHDesiredPower)), 4.5);
    Variant missing = VBArray::Variants(0, 31);
    missing.array().set(1, Variant("none.stp"));
    missing.array().set(2, Variant("mine"));
    // A missing file is reported through ok, not by an error. Since ok is still true from the
    // first read, the call itself must set it to false, and the caller's array keeps its content.
    sys.ReadSetupFile(kTestHeatingChar, missing, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(missing.array().get(2), Variant("mine"));
}

TEST_F(SetupServicesTest, DeviceTypeChangeForcesTheDefaultGain) {
    Variant info = Array(kTestSurge);
    info.array().set(kSDevType, Variant(int16_t(1)));
    sys.WriteSetupFile(kTestSurge, info);
    // The gain is set by hand to a value that differs from the default, so that a forced default
    // can be told from a kept gain.
    State().Instr.ServoGain = 12;
    sys.WriteSetupFile(kTestSurge, info);   // same type: kept
    EXPECT_EQ(State().Instr.ServoGain, 12);
    info.array().set(kSDevType, Variant(int16_t(2)));
    sys.WriteSetupFile(kTestSurge, info);
    // Only the change away from 12 is checked; the default itself is not pinned here.
    EXPECT_NE(State().Instr.ServoGain, 12);
}

TEST_F(SetupServicesTest, DieAttachArrayOfWrongShapeChangesNothing) {
    State().Setup.DACriteria[2].lowLimit = 7.5f;
    Variant info = Array(kTestPulse);
    info.array().set(kSFileName, Variant("DA.stp"));
    // Four elements instead of the five, 0 to 4, that a pulse array carries. Unlike a bad sense
    // channel inside a well-formed array, a wrong shape raises no error: the criteria are skipped
    // and the 7.5 set above stays.
    info.array().set(kSPDieAttachData, Variant(VBArray::Variants(0, 3)));
    sys.WriteSetupFile(kTestPulse, info);
    EXPECT_EQ(State().Setup.DACriteria[2].lowLimit, 7.5f);
}

TEST_F(SetupServicesTest, DeleteSetupFileRemovesTheCurrentSetup) {
    // The call takes no name and works on the current setup, so it must cope with there being
    // none.
    sys.DeleteSetupFile();   // no current setup: nothing happens
    Variant info = Array(kTestSurge);
    info.array().set(kSFileName, Variant("Del.stp"));
    info.array().set(kSFileComment, Variant("x"));
    sys.WriteSetupFile(kTestSurge, info);
    // Without this check the later "file is gone" would also pass if the save had written nothing.
    ASSERT_TRUE(QFile::exists(DataDir() + "Del.stp"));
    sys.DeleteSetupFile();
    EXPECT_FALSE(QFile::exists(DataDir() + "Del.stp"));
    EXPECT_EQ(State().Setup.CurSetupName, "");
    EXPECT_EQ(State().Setup.SetupTitle, "");
}

TEST_F(SetupServicesTest, ExistingPowerCycleTestNeedsBothFiles) {
    ASSERT_TRUE(QDir().mkpath(DataDir() + "PowerCycle/S1"));
    WriteBytes(DataDir() + "PowerCycle/S1/run1_PCyc.dat", "x");
    // Starts as true so that the false result must come from the call: the data file alone,
    // without its .txt partner, does not count as a test.
    bool existing = true;
    QString name = DataDir() + "PowerCycle/S1/run1_PCyc.txt";
    sys.Check4ExistingPCycFile(name, existing);
    EXPECT_FALSE(existing);
    WriteBytes(DataDir() + "PowerCycle/S1/run1_PCyc.txt", "x");
    sys.Check4ExistingPCycFile(name, existing);
    EXPECT_TRUE(existing);
    // A name without suffix and extension finds the same pair, and the caller's string must come
    // back unchanged.
    QString bare = DataDir() + "PowerCycle/S1/run1";
    sys.Check4ExistingPCycFile(bare, existing);
    EXPECT_TRUE(existing);
    EXPECT_EQ(bare, DataDir() + "PowerCycle/S1/run1");
    // Both files exist here as well, so the false answer is due to their place: they do not lie
    // under the PowerCycle folder of the data directory.
    QString outside = mDir.path() + "/run1_PCyc.txt";
    WriteBytes(mDir.path() + "/run1_PCyc.txt", "x");
    WriteBytes(mDir.path() + "/run1_PCyc.dat", "x");
    sys.Check4ExistingPCycFile(outside, existing);
    EXPECT_FALSE(existing);
}

TEST_F(SetupServicesTest, NewTestSupplyVoltageFollowsThePowerDevice) {
    // The device type in the system parameters decides the voltage put into the array: 2 gives 18
    // V, 1 gives 12 V and 0 gives 0 V.
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(2.0));
    Variant info = Array(kTestPowerCycle);
    info.array().set(kSPDataFileName, Variant("pc1"));
    sys.NewTestSupplyVset(info);
    EXPECT_EQ(VB::CSng(info.array().get(kSPC_PowerSuppV)), 18.0f);
    // The data file name is stored as given, without the "_PCyc.txt" suffix that AddDataFileSuffix
    // would give it.
    EXPECT_EQ(State().Setup.DataFileName, "pc1");
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(1.0));
    sys.NewTestSupplyVset(info);
    EXPECT_EQ(VB::CSng(info.array().get(kSPC_PowerSuppV)), 12.0f);
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(0.0));
    // The array still holds 12 from the call before, so the 0 must be written actively and not
    // just left out.
    sys.NewTestSupplyVset(info);
    EXPECT_EQ(VB::CSng(info.array().get(kSPC_PowerSuppV)), 0.0f);
}

} // namespace
