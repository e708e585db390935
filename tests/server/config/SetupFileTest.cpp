// Setup files: the file of each test type, the read-side clamps and the
// legacy-key migration, and damaged files that must change nothing.
#include "ConfigTestSupport.h"

#include "common/VBConv.h"
#include "server/core/config/modSetup.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modSetupFile.h"

#include <functional>

namespace {

// Gives channels 1 to 7 a reading and a temperature: channel 1 has -511.3 and 25.11, channel 7 has
// -505.3 and 25.71. Channel 8 stays Empty, which is not the same as 0 before the file has been
// written and read.
VBArray CalTable() {
    VBArray cal(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        if (ch == 8) continue;   // channel 8 never calibrated
        cal.set(ch, 1, Variant(float(-512.3 + ch)));
        cal.set(ch, 2, Variant(float(25.01 + ch / 10.0)));
    }
    return cal;
}

// Tests here build a setup array with BenchArray, change the fields that matter to the test type,
// write the file and compare its bytes or read it back. Later fixtures derive from it to read
// damaged files.
class SetupFileTest : public ConfigTest {
protected:
    // A setup array of the test type as the server builds it, with the
    // common fields of a bench setup.
    Variant BenchArray(TestTypes type, const QString& name) {
        // Starts from a reset setup, so that the array GetSetupData builds holds nothing from an
        // earlier setup.
        modSetup::ResetSetupData();
        Variant info;
        modSetup::GetSetupData(type, info);
        // A reference into info, so the assignments change the array that is returned.
        VBArray& a = info.array();
        a.set(kSFileName, Variant(name));
        a.set(kSFileComment, Variant("Bench setup"));
        a.set(kSDevType, Variant(int16_t(2)));
        a.set(kSCalibArray, Variant(CalTable()));
        a.set(kSJTCompType, Variant(int16_t(0)));
        // Selects the adjustable sense source with a calibration value of 0. Reading the written
        // file back gives 12.5 for it, as ReadOfWrittenSetupRestoresIt checks.
        a.set(kSSenseI, Variant(int16_t(kSenseMagAdj)));
        a.set(kSSenseICalVal, Variant(int16_t(0)));
        a.set(kSHiSenseAmps, Variant(0.0));
        return info;
    }
    QByteArray SetupBytes(const QString& name) { return MaskDates(ReadBytes(DataDir() + name)); }
};

TEST_F(SetupFileTest, ResistanceSetupFileMatchesGolden) {
    Variant info = BenchArray(kTestResist, "Dev1.stp");
    VBArray& a = info.array();
    a.set(kSRMeasureDelay, Variant(int16_t(100)));
    a.set(kSRDataFileName, Variant("Run1"));
    a.set(kSRDataFileComment, Variant("first run"));
    a.set(kSRFullDataFile, Variant(true));
    // Chooses the condition list as the source of the test conditions; the rows follow in the list
    // array below.
    a.set(kSRConditions, Variant(int32_t(kResistCondList)));
    VBArray list = VBArray::Variants(0, 8);
    VBArray rows = VBArray::Variants(0, 2);
    // Row 1 leaves its fourth field empty and row 2 fills it with 85, so the golden file covers
    // both forms.
    rows.set(1, Variant("T1,2.5,100,,1,0,0,0,0,0,0,0,R1"));
    rows.set(2, Variant("T2,5,200,85,1,1,0,0,0,0,0,0,R2"));
    list.set(1, Variant(int16_t(1)));
    list.set(2, Variant(rows));
    list.set(3, Variant(int16_t(0)));
    list.set(4, Variant(true));
    list.set(5, Variant(false));
    list.set(6, Variant(false));
    list.set(7, Variant("relays.rly"));
    list.set(8, Variant(int16_t(2)));
    a.set(kSRListSetup, Variant(list));
    modSetup::WriteSetupFile(kTestResist, info);
    const QByteArray got = SetupBytes("Dev1.stp");
    EXPECT_EQ(got, Golden("setup_resist.stp", got));
}

TEST_F(SetupFileTest, PulseSetupFileMatchesGolden) {
    Variant info = BenchArray(kTestPulse, "Pulse1.stp");
    VBArray& a = info.array();
    a.set(kSPMeasureDelay, Variant(int16_t(50)));
    a.set(kSPDur, Variant(0.02));
    a.set(kSPMagnitude, Variant(12.5));
    a.set(kSPDataFileName, Variant("P1"));
    a.set(kSPHCPower, Variant(15.5));
    VBArray da = VBArray::Variants(0, 4);
    // Eight criteria of a limit and a whole number, for example 1.5 with 3 in row 3. Index 0 is
    // unused in both dimensions.
    VBArray crit(VarType::Variant, 0, 8, 0, 2);
    for (int i = 1; i <= 8; ++i) {
        crit.set(i, 1, Variant(float(i * 0.5)));
        crit.set(i, 2, Variant(int16_t(i)));
    }
    da.set(1, Variant(crit));
    da.set(2, Variant(int16_t(kPulseSenseTypeImped)));
    da.set(3, Variant(int16_t(3)));
    da.set(4, Variant(int16_t(1)));
    a.set(kSPDieAttachData, Variant(da));
    modSetup::WriteSetupFile(kTestPulse, info);
    const QByteArray got = SetupBytes("Pulse1.stp");
    EXPECT_EQ(got, Golden("setup_pulse.stp", got));
}

TEST_F(SetupFileTest, SurgeSetupFileMatchesGolden) {
    Variant info = BenchArray(kTestSurge, "Surge1.stp");
    VBArray& a = info.array();
    a.set(kSSDuration, Variant(int16_t(10)));
    a.set(kSSMagnitude, Variant(30.5f));
    a.set(kSSNumSurges, Variant(int16_t(3)));
    // The 10, 30.5, 3, 5 and 0.25 in this setup are all exact in binary, so the golden text shows
    // them without rounding noise.
    a.set(kSSIntervalBetween, Variant(int16_t(5)));
    a.set(kSSSteadyCurrBetween, Variant(0.25f));
    modSetup::WriteSetupFile(kTestSurge, info);
    const QByteArray got = SetupBytes("Surge1.stp");
    EXPECT_EQ(got, Golden("setup_surge.stp", got));
}

TEST_F(SetupFileTest, HeatingSetupFileMatchesGolden) {
    Variant info = BenchArray(kTestHeatingChar, "Heat1.stp");
    VBArray& a = info.array();
    a.set(kSHActiveSenseCh, Variant(int16_t(2)));
    a.set(kSHMeasureDelay, Variant(int16_t(2500)));   // written as 2000
    a.set(kSHDesiredPower, Variant(7.75));
    a.set(kSHDataFileName, Variant("H1"));
    modSetup::WriteSetupFile(kTestHeatingChar, info);
    const QByteArray got = SetupBytes("Heat1.stp");
    EXPECT_EQ(got, Golden("setup_heating.stp", got));
    // The limit of 2000 applies to the server's own value too, not just to the text in the file.
    EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(6)), 2000.0);
}

TEST_F(SetupFileTest, PowerCycleSetupFileMatchesGolden) {
    Variant info = BenchArray(kTestPowerCycle, "PCyc1.stp");
    VBArray& a = info.array();
    // Duration and magnitude are stored under the pulse test's item numbers, which a power cycle
    // setup shares.
    a.set(kSPDur, Variant(0.01));
    a.set(kSPMagnitude, Variant(8.0));
    a.set(kSPC_PowerI, Variant(5.5f));
    // Port numbers run from 1 to 32. Port 3 alone is marked active; the others keep the default 0
    // of a Long array.
    VBArray ports(VarType::Long, 1, 32);
    ports.set(3, Variant(int32_t(kPortActive)));
    a.set(kSPC_PortStatus, Variant(ports));
    a.set(kSPC_PortNextHcZrel, Variant(VBArray::Singles(1, 32)));
    modSetup::WriteSetupFile(kTestPowerCycle, info);
    const QByteArray got = SetupBytes("PCyc1.stp");
    EXPECT_EQ(got, Golden("setup_pcycle.stp", got));
    // Writing the setup also brings the port states into the server table, so the write has an
    // effect beyond the file.
    EXPECT_EQ(State().Tables.PortStatusTable.at<int32_t>(3), kPortActive);
}

TEST_F(SetupFileTest, NumbersUseAPointWhateverTheLocale) {
    const QLocale saved;
    // German writes 7,75 for 7.75. As the Data lines separate their two values by a comma, a
    // decimal comma would make them unreadable.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Variant info = BenchArray(kTestHeatingChar, "Loc.stp");
    info.array().set(kSHDesiredPower, Variant(7.75));
    modSetup::WriteSetupFile(kTestHeatingChar, info);
    // The default locale belongs to the whole process, so it is restored before the checks and
    // before later tests run.
    QLocale::setDefault(saved);
    const QByteArray b = ReadBytes(DataDir() + "Loc.stp");
    EXPECT_TRUE(b.contains("HeatingWattage=7.75\r\n")) << b.constData();
    EXPECT_TRUE(b.contains("Data1=-511.3,25.11\r\n")) << b.constData();
}

// ---- read-side clamps and migration -------------------------------------------

struct ReadCase {
    const char* name;
    const char* general;   // extra [General] lines
    const char* power;     // [PowerPulse] lines
    std::function<void()> check;
};

// The parameter is an index into ReadCases().
class SetupReadClampTest : public SetupFileTest, public ::testing::WithParamInterface<int> {};

const std::vector<ReadCase>& ReadCases() {
    // A delay below 10 reads as 30 while 10 itself stays, and a duration of 0.001 is raised to
    // 0.005. A preload of 6 or 0.2 reads as the basal 0.5 and is not moved to the nearer limit.
    // DevGain=22.5 lies midway between 22 and 23 and goes to the even 22.
    static const std::vector<ReadCase> cases = {
        {"HoldOffBelow10Reads30", "HoldOffDuration=5\n", "",
         [] { EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(6)), 30.0); }},
        {"HoldOff10Stays", "HoldOffDuration=10\n", "",
         [] { EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(6)), 10.0); }},
        {"DurationBelowMinimumReads5ms", "", "Duration=0.001\n",
         [] {
             const Variant v = State().Setup.SetupVals.get(9);
             // The raised duration is stored as a Single, hence the comparison with 0.005f:
             // widened to a double it would not equal 0.005.
             EXPECT_EQ(v.type(), VarType::Single);
             EXPECT_EQ(VB::CSng(v), 0.005f);
         }},
        {"DurationKept", "", "Duration=0.25\n", [] { EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(9)), 0.25); }},
        {"PreloadAbove5ReadsBasal", "", "PPPreLoad=6\n",
         [] { EXPECT_EQ(VB::CSng(State().Setup.SetupVals.get(8)), 0.5f); }},
        {"PreloadBelowBasalReadsBasal", "", "PPPreLoad=0.2\n",
         [] { EXPECT_EQ(VB::CSng(State().Setup.SetupVals.get(8)), 0.5f); }},
        {"PreloadInRangeKept", "", "PPPreLoad=2.5\n",
         [] { EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(8)), 2.5); }},
        {"LegacySenseKeyGivesCalValue", "SenseCurrentMagnitudeAdj=0.5\n", "",
         [] { EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(7)), 0.5); }},
        {"CalValueWinsOverLegacyKey", "SenseCurrentMagnitudeAdj=0.5\nSenseCurrentCalVal=12.5\n", "",
         [] { EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(7)), 12.5); }},
        {"DevGainToNearestEven", "DevGain=22.5\n", "", [] { EXPECT_EQ(State().Instr.ServoGain, 22); }},
    };
    return cases;
}

TEST_P(SetupReadClampTest, ReadsTheValueAsTheRuleSays) {
    // An index without an entry would read past the end of the vector, so the Range in the
    // instantiation has to agree with the table.
    const ReadCase& c = ReadCases()[GetParam()];
    SCOPED_TRACE(c.name);
    QByteArray text = "[General]\nTitle=T\nDevType=1\n";
    text += c.general;
    // The section heading is written even when the case has no lines for it.
    text += "[PowerPulse]\n";
    text += c.power;
    WriteBytes(DataDir() + "clamp.stp", QByteArray(text).replace("\n", "\r\n"));
    bool rd = true;
    ASSERT_TRUE(modSetupFile::ReadWriteSetupFile("clamp.stp", rd));
    c.check();
}

// The end of Range is exclusive: 0 to 9 covers the ten cases. A new case in the table does not run
// until this number is raised.
INSTANTIATE_TEST_SUITE_P(Table, SetupReadClampTest, ::testing::Range(0, 10));

TEST_F(SetupFileTest, LegacySenseKeyIsRemovedFromTheFile) {
    WriteBytes(DataDir() + "old.stp", Crlf("[General]\nSenseCurrentMagnitudeAdj=0.5\nHoldOffDuration=40\n"));
    bool rd = true;
    ASSERT_TRUE(modSetupFile::ReadWriteSetupFile("old.stp", rd));
    // A successful read changes the file here: the old key disappears while the other line stays
    // as it was. DamagedSetupTest shows that a failed read leaves the key in place.
    EXPECT_EQ(ReadBytes(DataDir() + "old.stp"), Crlf("[General]\nHoldOffDuration=40\n"));
}

TEST_F(SetupFileTest, ReadOfWrittenSetupRestoresIt) {
    Variant info = BenchArray(kTestResist, "Round.stp");
    info.array().set(kSRMeasureDelay, Variant(int16_t(120)));
    modSetup::WriteSetupFile(kTestResist, info);
    // Reset and the cleared name remove what the write left in the state, so the checks below see
    // values from the file.
    modSetup::ResetSetupData();
    State().Setup.CurSetupName.clear();
    bool rd = true;
    ASSERT_TRUE(modSetupFile::ReadWriteSetupFile("Round.stp", rd));
    const auto& st = State().Setup;
    EXPECT_EQ(st.CurSetupName, "Round.stp");
    EXPECT_EQ(st.SetupTitle, "Bench setup");
    EXPECT_EQ(VB::CDbl(st.SetupVals.get(6)), 120.0);
    EXPECT_EQ(VB::CDbl(st.SetupVals.get(7)), 12.5);   // sense current of the adjustable source
    EXPECT_FLOAT_EQ(VB::CSng(st.ChCalData.get(1, 1)), -511.3f);
    EXPECT_FLOAT_EQ(VB::CSng(st.ChCalData.get(1, 2)), 25.11f);
    EXPECT_EQ(VB::CDbl(st.ChCalData.get(8, 1)), 0.0);   // never calibrated: 0 after a read
    // Channel 8 went in as Empty and comes back as a stored 0. Code that tests for Empty can
    // therefore not recognise an uncalibrated channel after a read.
    EXPECT_FALSE(st.ChCalData.get(8, 1).isEmpty());
}

TEST_F(SetupFileTest, CalibrationValuesAreCutToFourDigits) {
    WriteBytes(DataDir() + "cal.stp", Crlf("[General]\n[Calibration]\nData3=-512.3456,25.01234\nData4=\n"));
    bool rd = true;
    ASSERT_TRUE(modSetupFile::ReadWriteSetupFile("cal.stp", rd));
    // Four significant digits remain, not four decimals: -512.3456 becomes -512.3 and 25.01234
    // becomes 25.01. An entry with nothing after the equals sign reads as 0.
    EXPECT_FLOAT_EQ(VB::CSng(State().Setup.ChCalData.get(3, 1)), -512.3f);
    EXPECT_FLOAT_EQ(VB::CSng(State().Setup.ChCalData.get(3, 2)), 25.01f);
    EXPECT_EQ(VB::CDbl(State().Setup.ChCalData.get(4, 1)), 0.0);
}

TEST_F(SetupFileTest, ConditionsTextReadsAsItsType) {
    // The file may hold the word or the number: List and 1 both give 1, Matrix and 0 both give 0.
    const std::pair<const char*, int> cases[] = {{"List", 1}, {"Matrix", 0}, {"1", 1}, {"0", 0}};
    for (const auto& [text, want] : cases) {
        WriteBytes(DataDir() + "c.stp", "[General]\r\n[ResistanceTest]\r\nConditions=" + QByteArray(text) + "\r\n");
        bool rd = true;
        ASSERT_TRUE(modSetupFile::ReadWriteSetupFile("c.stp", rd));
        EXPECT_EQ(State().Setup.ResistCondType, want) << text;
    }
}

// ---- damaged files --------------------------------------------------------------

struct DamagedCase {
    const char* name;
    const char* text;
};

class DamagedSetupTest : public SetupFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSetupTest, FailsWithTheErrorAndChangesNothing) {
    const DamagedCase& c = GetParam();
    // A current setup to keep.
    Variant info = BenchArray(kTestResist, "Keep.stp");
    // The resistance log is kept in a folder named after the setup. It is made here so that the
    // error lands there and not in TestLog.txt.
    ASSERT_TRUE(QDir().mkpath(DataDir() + "Resist/Keep.stp"));
    modSetup::WriteSetupFile(kTestResist, info);
    // Copies the setup state after the good write. The servo gain is kept apart because it lives
    // in Instr and not in Setup.
    const SetupState before = State().Setup;
    const int16_t gain = State().Instr.ServoGain;
    const QByteArray bytes = QByteArray(c.text).replace("\n", "\r\n");
    WriteBytes(DataDir() + "bad.stp", bytes);
    bool rd = true;
    EXPECT_FALSE(modSetupFile::ReadWriteSetupFile("bad.stp", rd));
    const auto& st = State().Setup;
    EXPECT_EQ(st.CurSetupName, before.CurSetupName);
    EXPECT_EQ(st.SetupTitle, before.SetupTitle);
    EXPECT_EQ(st.SetupVals, before.SetupVals);
    EXPECT_EQ(st.ChCalData, before.ChCalData);
    // In the case without a comma, Criterion1=1,2 is well formed and only Criterion2 fails. The
    // first criterion must not have been stored by then.
    EXPECT_EQ(st.DACriteria[1].lowLimit, before.DACriteria[1].lowLimit);
    EXPECT_EQ(State().Instr.ServoGain, gain);
    // This also covers the old sense key in the first case: it is not removed from a file whose
    // read fails.
    EXPECT_EQ(ReadBytes(DataDir() + "bad.stp"), bytes);   // the file is left as it was
    const QByteArray log = ReadBytes(DataDir() + "Resist/Keep.stp/TestResist.log");
    EXPECT_TRUE(log.contains("Error in ReadWriteSetupFile: ")) << log.constData();
}

// The cut-off case ends in Data2=-49 with neither a second value nor a line end, as a file does
// when writing stops midway. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSetupTest,
    ::testing::Values(
        DamagedCase{"CriterionWithoutComma",
                    "[General]\nTitle=New\nDevGain=9\nSenseCurrentMagnitudeAdj=0.5\n[DieAttachCriteria]\nCriterion1=1,2\nCriterion2=1.5\n"},
        DamagedCase{"CriterionNotANumber", "[General]\nTitle=New\n[DieAttachCriteria]\nCriterion1=abc,2\n"},
        DamagedCase{"CalibrationCutOff", "[General]\nTitle=New\nDevType=4\n[Calibration]\nData1=-500.5,25\nData2=-49"},
        DamagedCase{"GarbledRelay", "[General]\nTitle=New\n[DieAttachCriteria]\nCriterion3=0.5,x7\n"}),
    [](const ::testing::TestParamInfo<DamagedCase>& i) { return std::string(i.param.name); });

// Files that cannot be a setup of the test type asked for: refused with the
// read's error text, and neither the setup, the client's array nor the file
// changes.
struct RefusedFile {
    const char* name;
    TestTypes type;
    std::function<QByteArray(const QByteArray&)> make;   // from a good file
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedFile. Failure messages then show the name instead of the raw bytes of the struct.
void PrintTo(const RefusedFile& f, std::ostream* os) { *os << f.name; }

class RefusedSetupTest : public SetupFileTest, public ::testing::WithParamInterface<RefusedFile> {};

// Keeps what stands before the first occurrence of the text, like a file whose writing stopped
// there.
QByteArray CutBefore(const QByteArray& b, const char* text) { return b.left(b.indexOf(text)); }
// The file with the value of the first line of key replaced.
QByteArray WithValue(const QByteArray& b, const char* key, const char* value) {
    // The line end in front ties the match to the start of a line, so a longer key ending in the
    // same letters is not taken. A key on the very first line is not found.
    const QByteArray head = QByteArray("\r\n") + key + "=";
    const int at = b.indexOf(head);
    // A key that is absent yields bytes that are no setup at all. The read then fails for another
    // reason than the one expected, so a renamed key shows up in the test.
    if (at < 0) return QByteArray("no key ") + key;
    // The search starts behind the equals sign, because from at it would find the line end that
    // belongs to head. For DevType=2 the 2 alone is replaced and the rest of the file stays.
    const int end = b.indexOf("\r\n", at + head.size());
    return b.left(at + head.size()) + value + b.mid(end);
}

TEST_P(RefusedSetupTest, ReadIsRefusedAndChangesNothing) {
    const RefusedFile& c = GetParam();
    Variant good = BenchArray(kTestResist, "Keep.stp");
    ASSERT_TRUE(QDir().mkpath(DataDir() + "Resist/Keep.stp"));
    modSetup::WriteSetupFile(kTestResist, good);
    const QByteArray goodBytes = ReadBytes(DataDir() + "Keep.stp");
    // Cases cut or edit the file at this section, so they would test nothing if the good file did
    // not have it.
    ASSERT_TRUE(goodBytes.contains("[Calibration]"));
    const SetupState before = State().Setup;
    const int16_t gain = State().Instr.ServoGain;

    // The changes start from real output of the writer, so the cases follow the file format when
    // it gains keys.
    const QByteArray bytes = c.make(goodBytes);
    WriteBytes(DataDir() + "bad.stp", bytes);
    Variant info = VBArray::Variants(0, 31);
    info.array().set(kSFileName, Variant("bad.stp"));
    // A text of the client's own, to show that a refused read does not fill the array halfway.
    info.array().set(kSFileComment, Variant("mine"));
    // Starts as true so that the check proves the refusal sets it to false.
    bool ok = true;
    modSetup::ReadSetupFile(c.type, info, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(info.array().get(kSFileComment), Variant("mine"));
    const auto& st = State().Setup;
    EXPECT_EQ(st.CurSetupName, "Keep.stp");
    EXPECT_EQ(st.SetupTitle, before.SetupTitle);
    EXPECT_EQ(st.SetupVals, before.SetupVals);
    EXPECT_EQ(st.ChCalData, before.ChCalData);
    // Checked apart from the setup because the gain belongs to the instrument state.
    EXPECT_EQ(State().Instr.ServoGain, gain);
    EXPECT_EQ(ReadBytes(DataDir() + "bad.stp"), bytes);
    // Whatever test type the read asked for, the error is found in the log of Keep.stp, the setup
    // that is still current.
    const QByteArray log = ReadBytes(DataDir() + "Resist/Keep.stp/TestResist.log");
    // The line end after the reason makes sure that the message stops there and names no second
    // fault.
    EXPECT_TRUE(log.contains(QByteArray("Error in ReadWriteSetupFile: File bad.stp is damaged: ") + c.why + "\r\n"))
        << log.constData();
}

// A cut before Data6 leaves Data1 to Data5, and the reason names the first key that is gone.
// DevType is tried just outside both ends of 0 to 12. Numbers must fit their item: 1e400 exceeds a
// double, 1e39 a Single and 70000 a 16-bit integer. Sections are demanded according to the type
// asked for, but a bad value is refused even in a section of another type, as with NumTests in a
// pulse read.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedSetupTest,
    ::testing::Values(
        RefusedFile{"Empty", kTestResist, [](const QByteArray&) { return QByteArray(); }, "it is empty"},
        RefusedFile{"Binary", kTestResist,
                    [](const QByteArray& g) { return g.left(60) + QByteArray(256, '\0') + g.mid(60); },
                    "it is not a text file"},
        RefusedFile{"Garbled", kTestSurge,
                    [](const QByteArray&) { return QByteArray("%$#@!~ 7f3a ]][[ Title ==== \r\nzzzz\r\n"); },
                    "it has no [General] section"},
        RefusedFile{"WithoutGeneral", kTestSurge,
                    [](const QByteArray& g) { return QByteArray(g).replace("[General]", "[Genera1]"); },
                    "it has no [General] section"},
        RefusedFile{"CutBeforeCalibration", kTestHeatingChar,
                    [](const QByteArray& g) { return CutBefore(g, "[Calibration]"); },
                    "it has no [Calibration] section"},
        RefusedFile{"CutInsideCalibration", kTestPulse,
                    [](const QByteArray& g) { return CutBefore(g, "Data6="); },
                    "its [Calibration] section ends before Data6"},
        RefusedFile{"ResistanceWithoutItsSection", kTestResist,
                    [](const QByteArray& g) { return QByteArray(g).replace("[ResistanceTest]", "[Other]"); },
                    "it has no [ResistanceTest] section"},
        RefusedFile{"SurgeWithoutItsSection", kTestSurge,
                    [](const QByteArray& g) { return QByteArray(g).replace("[Surge]", "[Other]"); },
                    "it has no [Surge] section"},
        RefusedFile{"DeviceTypeTooHigh", kTestResist,
                    [](const QByteArray& g) { return QByteArray(g).replace("DevType=2\r\n", "DevType=13\r\n"); },
                    "its DevType 13 lies outside 0 to 12"},
        RefusedFile{"DeviceTypeNegative", kTestPulse,
                    [](const QByteArray& g) { return QByteArray(g).replace("DevType=2\r\n", "DevType=-1\r\n"); },
                    "its DevType -1 lies outside 0 to 12"},
        // A key that holds no number fit for its item.
        RefusedFile{"DeviceTypeNotANumber", kTestPulse, [](const QByteArray& g) { return WithValue(g, "DevType", "abc"); },
                    "key DevType in [General] is \"abc\", not a number"},
        RefusedFile{"CalibrationNotFinite", kTestResist,
                    [](const QByteArray& g) { return WithValue(g, "Data1", "nan,inf"); },
                    "key Data1 in [Calibration] is \"nan\", not a finite number"},
        RefusedFile{"OffsetNotFinite", kTestHeatingChar,
                    [](const QByteArray& g) { return WithValue(g, "Data4", "-500,inf"); },
                    "key Data4 in [Calibration] is \"inf\", not a finite number"},
        RefusedFile{"DelayTooLargeForANumber", kTestHeatingChar,
                    [](const QByteArray& g) { return WithValue(g, "HoldOffDuration", "1e400"); },
                    "key HoldOffDuration in [General] is \"1e400\", not a finite number"},
        RefusedFile{"PulseCurrentBeyondASingle", kTestPulse,
                    [](const QByteArray& g) { return WithValue(g, "CurrentLevel", "1e39"); },
                    "key CurrentLevel in [PowerPulse] is \"1e39\", beyond the largest number its item holds "
                    "(3.402823E+38)"},
        RefusedFile{"SurgeCountBeyondAnInteger", kTestSurge,
                    [](const QByteArray& g) { return WithValue(g, "#ofSurges", "70000"); },
                    "key #ofSurges in [Surge] is \"70000\", outside the whole numbers -32768 to 32767 its item holds"},
        RefusedFile{"CriterionHalfNotANumber", kTestPulse,
                    [](const QByteArray& g) { return WithValue(g, "Criterion2", "1.5,x"); },
                    "key Criterion2 in [DieAttachCriteria] is \"x\", not a number"},
        RefusedFile{"MatrixRowNotANumber", kTestResist,
                    [](const QByteArray& g) { return WithValue(g, "TestRow3", "abc,0,0,0,0,0,0,0,0,0,0,0"); },
                    "key TestRow3 in [ResistMatrixSetup] is \"abc\", not a number"},
        RefusedFile{"ListRowCountNotANumber", kTestPulse,
                    [](const QByteArray& g) { return WithValue(g, "NumTests", "two"); },
                    "key NumTests in [ResistListSetup] is \"two\", not a number"},
        // A resistance setup runs from its matrix or list, the sections written last.
        RefusedFile{"ResistanceCutAfterDieAttach", kTestResist,
                    [](const QByteArray& g) { return CutBefore(g, "[ResistMatrixSetup]"); },
                    "it has no [ResistMatrixSetup] section"},
        RefusedFile{"ResistanceCutInsideItsList", kTestResist,
                    [](const QByteArray& g) { return CutBefore(g, "RelayLookup="); },
                    "its [ResistListSetup] section ends before RelayLookup"}),
    [](const ::testing::TestParamInfo<RefusedFile>& i) { return std::string(i.param.name); });

// The same file read whole as each test type loads.
TEST_F(SetupFileTest, CompleteFileReadsAsEveryTestType) {
    Variant good = BenchArray(kTestResist, "All.stp");
    modSetup::WriteSetupFile(kTestResist, good);
    // The file was written as a resistance setup, yet the other four types find their own sections
    // in it. RefusedSetupTest relies on this when it asks for a pulse or surge setup from such a
    // file.
    for (TestTypes t : {kTestResist, kTestPulse, kTestSurge, kTestHeatingChar, kTestPowerCycle}) {
        Variant info = VBArray::Variants(0, 31);
        info.array().set(kSFileName, Variant("All.stp"));
        // Starts as false, so a read that never sets it would fail here.
        bool ok = false;
        modSetup::ReadSetupFile(t, info, ok);
        EXPECT_TRUE(ok) << t;
        EXPECT_EQ(info.array().get(kSFileComment), Variant("Bench setup")) << t;
    }
}

// Setup errors are not lost when the setup's own data folder (where its
// per-test log lives) does not exist yet: they go to TestLog.txt then.
TEST_F(SetupFileTest, SetupErrorsWithoutALogFolderGoToTheTestLog) {
    Variant fresh = BenchArray(kTestResist, "Fresh.stp");
    modSetup::WriteSetupFile(kTestResist, fresh);   // no folder Resist/Fresh.stp yet
    // The premise of the test: had the write made this folder, the errors would go to the setup's
    // own log.
    ASSERT_FALSE(QFileInfo::exists(DataDir() + "Resist/Fresh.stp"));
    WriteBytes(DataDir() + "empty.stp", QByteArray());
    Variant info = VBArray::Variants(0, 31);
    info.array().set(kSFileName, Variant("empty.stp"));
    bool ok = true;
    modSetup::ReadSetupFile(kTestResist, info, ok);
    EXPECT_FALSE(ok);

    // The second error comes from a write, whose target folder does not exist and is not created.
    Variant nowhere = BenchArray(kTestResist, "NoSuchDir\\x.stp");
    modSetup::WriteSetupFile(kTestResist, nowhere);
    EXPECT_FALSE(QFile::exists(DataDir() + "NoSuchDir/x.stp"));

    const QString log = QString::fromLatin1(ReadBytes(LogFile()));
    // In this log the entry goes on after the reason, so the check ends in the word at and leaves
    // the rest open.
    EXPECT_TRUE(log.contains("Error in ReadWriteSetupFile: File empty.stp is damaged: it is empty at ")) << log.toStdString();
    // One entry from the refused read and one from the failed write, so neither error is lost or
    // logged twice.
    EXPECT_EQ(log.count("Error in ReadWriteSetupFile: "), 2) << log.toStdString();
}

TEST_F(SetupFileTest, MissingFileOnReadChangesNothing) {
    State().Setup.CurSetupName = "Cur.stp";
    bool rd = true;
    EXPECT_FALSE(modSetupFile::ReadWriteSetupFile("none.stp", rd));
    // The name is taken over only by a read that succeeds.
    EXPECT_EQ(State().Setup.CurSetupName, "Cur.stp");
}

TEST_F(SetupFileTest, WriteIntoMissingFolderFailsAndLeavesNoFile) {
    // The error goes to the log of the current test type. The surge log needs no setup folder, so
    // it can be written although no setup is in use.
    State().Core.CurTestType = kTestSurge;
    bool rd = false;
    // A direct write gets the calibration table as its third argument; the reads in these tests
    // leave it out.
    EXPECT_FALSE(modSetupFile::ReadWriteSetupFile("NoSuchDir\\x.stp", rd, Variant(State().Setup.ChCalData)));
    EXPECT_FALSE(QFile::exists(DataDir() + "NoSuchDir/x.stp"));
    EXPECT_TRUE(ReadBytes(DataDir() + "Surge/TestSurge.log").contains("Error in ReadWriteSetupFile: "));
}

TEST_F(SetupFileTest, NamesOutsideTheDataRootAreRefused) {
    bool rd = false;
    EXPECT_FALSE(modSetupFile::ReadWriteSetupFile("..\\..\\evil.stp", rd, Variant(State().Setup.ChCalData)));
    // Two steps up from Data lead to CommonAppData, which is the folder AppDir() + ".." names, so
    // this is where the file would appear.
    EXPECT_FALSE(QFile::exists(AppDir() + "../evil.stp"));
    rd = true;
    // Absolute names are refused as well, and a read is held to the same limit as a write.
    EXPECT_FALSE(modSetupFile::ReadWriteSetupFile("/etc/passwd", rd));
}

TEST_F(SetupFileTest, PulseWriteTakesStoredPulseParameters) {
    State().Core.CurTestType = kTestPulse;
    State().Setup.CurSetupName = "PP.stp";
    // The pulse current of 12.0 decides which section of the parameter file applies to this setup.
    State().Setup.SetupVals.set(10, Variant(12.0));
    WriteBytes(DataDir() + "PP.stp_PPPrm.dat", Crlf("[Amps12.0]\nPreload=2.345\nServoGain=17\n"));
    bool rd = true;
    float z = 0;
    // The stored parameters have to be loaded before the write, which takes them from the table in
    // the state.
    modFiles::ReadWritePPPrmFile(rd, z);
    bool wr = false;
    ASSERT_TRUE(modSetupFile::ReadWriteSetupFile("PP.stp", wr, Variant(State().Setup.ChCalData)));
    const QByteArray b = ReadBytes(DataDir() + "PP.stp");
    // The file gets 2.345 and 17 from the [Amps12.0] section, not the preload 1.25 and gain 20
    // that SetUp left in the state. The gain is also applied to the instrument state.
    EXPECT_TRUE(b.contains("PPPreLoad=2.345\r\n")) << b.constData();
    EXPECT_TRUE(b.contains("PPGain=17\r\n")) << b.constData();
    EXPECT_EQ(State().Instr.ServoGain, 17);
}

} // namespace
