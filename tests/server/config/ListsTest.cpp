// Condition lists and the condition matrix: arrays, sections and the
// definition files, with damaged input that must change nothing.
#include "ConfigTestSupport.h"

#include "common/VBConv.h"
#include "server/core/clsSystem.h"
#include "server/core/config/modLists.h"
#include "server/core/config/modSetup.h"

namespace {

// Gives builders for a complete matrix and a complete list, which tests unpack into the server
// state, export and import again through sys, or spoil in one place to see them refused.
class ListsTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        modSetup::ResetSetupData();
        // The exports do not create their folder, so it has to stand ready for the tests that
        // expect success.
        ASSERT_TRUE(QDir().mkpath(DataDir() + "Resist/List"));
        ASSERT_TRUE(QDir().mkpath(DataDir() + "Resist/Matrix"));
        ASSERT_TRUE(QDir().mkpath(DataDir() + "Heating/List"));
    }
    // Builds the matrix in the array layout that unpacking expects, with item 0 unused: active
    // channels in 1, the power control mode in 2, six test rows in 4 and eleven header texts in 5.
    // Channels 1 and 3 are on, and the headers run from 50 to 550.
    static Variant Matrix() {
        VBArray a = VBArray::Variants(0, 6);
        VBArray chs(VarType::Boolean, 1, 8);
        chs.set(1, Variant(true));
        chs.set(3, Variant(true));
        a.set(1, Variant(chs));
        a.set(2, Variant(int16_t(2)));
        a.set(3, Variant(int16_t(1)));
        VBArray rows(VarType::Variant, 0, 6, 0, 2);
        // Each row differs from the others. Row 3 has the value 7.5 and only cell 3 set; row 4 has
        // the value 10 with cells 4 and 11 set, because cell 11 is true in even rows.
        for (int r = 1; r <= 6; ++r) {
            rows.set(r, 1, Variant(float(r * 2.5)));
            VBArray cells(VarType::Boolean, 0, 11);
            cells.set(r, Variant(true));
            cells.set(11, Variant(r % 2 == 0));
            rows.set(r, 2, Variant(cells));
        }
        a.set(4, Variant(rows));
        VBArray hdrs = VBArray::Strings(1, 11);
        for (int c = 1; c <= 11; ++c) hdrs.set(c, Variant(QString::number(c * 50)));
        a.set(5, Variant(hdrs));
        a.set(6, Variant(true));
        return Variant(a);
    }
    static Variant List(int rows) {
        VBArray a = VBArray::Variants(0, 8);
        VBArray r = VBArray::Variants(0, rows);
        // The first arg fills both places marked %1 and the second fills %2, so row 2 reads
        // T2,3,100,,1,0,0,0,0,0,0,0,R2. The number 3 appears without decimals.
        for (int i = 1; i <= rows; ++i) r.set(i, Variant(QString("T%1,%2,100,,1,0,0,0,0,0,0,0,R%1").arg(i).arg(i * 1.5)));
        a.set(1, Variant(int16_t(1)));
        a.set(2, rows ? Variant(r) : Variant());
        a.set(3, Variant(int16_t(1)));
        a.set(4, Variant(true));
        a.set(5, Variant(false));
        a.set(6, Variant(true));
        a.set(7, Variant("relay1.rly"));
        a.set(8, Variant(int16_t(3)));
        return Variant(a);
    }
    clsSystem sys;
};

TEST_F(ListsTest, MatrixDefinitionMatchesGoldenAndReadsBack) {
    Variant m = Matrix();
    ASSERT_TRUE(modLists::RMSetupUnpack(m));
    ASSERT_TRUE(sys.ExportRMSetupData("m1.matdef"));
    const QByteArray got = ReadBytes(DataDir() + "Resist/Matrix/m1.matdef");
    EXPECT_EQ(got, Golden("matrix.matdef", got));
    // Clears the setup so that equality below can come only from what the import read.
    modSetup::ResetSetupData();
    Variant back;
    ASSERT_TRUE(sys.ImportRMSetupData("m1.matdef", back));
    // Compares the nested arrays whole, so a change of an element or its type in the file format
    // has to keep this round trip.
    EXPECT_EQ(back, m);
    EXPECT_EQ(State().Instr.PwrCtrlMode, 2);
}

TEST_F(ListsTest, ConditionListRoundTrips) {
    Variant l = List(3);
    ASSERT_TRUE(sys.RLSetupUnpack(l));
    ASSERT_TRUE(sys.ExportRLSetupData("l1.lstdef"));
    const QByteArray got = ReadBytes(DataDir() + "Resist/List/l1.lstdef");
    EXPECT_EQ(got, Golden("list.lstdef", got));
    modSetup::ResetSetupData();
    Variant back;
    // The import returns the list in the layout of List(), so the checks below use the same item
    // numbers.
    ASSERT_TRUE(sys.ImportRLSetupData("l1.lstdef", back));
    const VBArray& b = back.array();
    EXPECT_EQ(b.UBound(), 8);
    EXPECT_EQ(b.get(2).array().UBound(), 3);
    EXPECT_EQ(b.get(2).array().get(2), Variant("T2,3,100,,1,0,0,0,0,0,0,0,R2"));
    EXPECT_EQ(b.get(7), Variant("relay1.rly"));
    // Compared as a number, so the test does not depend on the numeric type the import returns.
    EXPECT_EQ(VB::CInt(b.get(8)), 3);
    EXPECT_EQ(b.get(4), Variant(true));
    EXPECT_EQ(b.get(6), Variant(true));
}

TEST_F(ListsTest, HeatingListRoundTrips) {
    VBArray h = VBArray::Variants(0, 4);
    VBArray rows = VBArray::Variants(0, 2);
    rows.set(1, Variant("a,1"));
    rows.set(2, Variant("b,2"));
    h.set(1, Variant(rows));
    h.set(2, Variant(int16_t(1)));
    h.set(3, Variant(true));
    h.set(4, Variant(" r.rly "));
    // Unlike the two resistance exports, this one gets its list as an argument and needs no
    // unpacking first.
    ASSERT_TRUE(sys.ExportHLSetupData("h.lstdef", Variant(h)));
    modSetup::ResetSetupData();
    Variant back;
    ASSERT_TRUE(sys.ImportHLSetupData("h.lstdef", back));
    EXPECT_EQ(back.array().get(1).array().get(2), Variant("b,2"));
    // The blanks around the relay file name do not survive the round trip.
    EXPECT_EQ(back.array().get(4), Variant("r.rly"));
}

TEST_F(ListsTest, ActiveChannelFieldsRepeatTheLastOne) {
    const struct {
        const char* value;
        // A single -1 switches on all channels, since the last field given serves the channels
        // after it. In the second case channels 2 to 8 take the 0. The third shows that 1 does not
        // count as true.
        bool ch1, ch2, ch8;
    } cases[] = {{"-1", true, true, true}, {"-1,0", true, false, false}, {"1,1,1,1,1,1,1,1", false, false, false}};
    for (const auto& c : cases) {
        QByteArray text = "[ResistMatrixSetup]\r\nActiveChannels=" + QByteArray(c.value) + "\r\n";
        // Six rows are needed for the import to succeed at all; a matrix without rows is refused.
        for (int r = 1; r <= 6; ++r) text += "TestRow" + QByteArray::number(r) + "=1,0\r\n";
        WriteBytes(DataDir() + "Resist/Matrix/a.matdef", text);
        Variant out;
        ASSERT_TRUE(sys.ImportRMSetupData("a.matdef", out)) << c.value;
        EXPECT_EQ(State().Setup.RMActiveChs[1], c.ch1) << c.value;
        EXPECT_EQ(State().Setup.RMActiveChs[2], c.ch2) << c.value;
        EXPECT_EQ(State().Setup.RMActiveChs[8], c.ch8) << c.value;
    }
}

TEST_F(ListsTest, WindLookupReadsTrueOnlyForTheWordTrue) {
    // The -1 that switches a channel on in ActiveChannels reads as false here, so the two keys
    // cannot share one conversion. Letter case does not matter.
    const std::pair<const char*, bool> cases[] = {{"TRUE", true}, {"true", true}, {"yes", false}, {"-1", false}};
    for (const auto& [v, want] : cases) {
        QByteArray text = "[ResistMatrixSetup]\r\nWindLookup=" + QByteArray(v) + "\r\n";
        for (int r = 1; r <= 6; ++r) text += "TestRow" + QByteArray::number(r) + "=1,0\r\n";
        WriteBytes(DataDir() + "Resist/Matrix/w.matdef", text);
        Variant out;
        ASSERT_TRUE(sys.ImportRMSetupData("w.matdef", out));
        EXPECT_EQ(State().Setup.RMLookupWind, want) << v;
    }
}

TEST_F(ListsTest, DamagedDefinitionsFailAndChangeNothing) {
    Variant m = Matrix();
    ASSERT_TRUE(modLists::RMSetupUnpack(m));
    Variant l = List(2);
    ASSERT_TRUE(modLists::RLSetupUnpack(l));
    // A full copy of the setup taken after both unpacks, to compare with after the failed imports.
    const SetupState before = State().Setup;
    // A matrix cut off before its rows, a list that names more rows than it holds,
    // a list without rows.
    WriteBytes(DataDir() + "Resist/Matrix/cut.matdef", Crlf("[ResistMatrixSetup]\nActiveChannels=0\nPwrCtrlUnits=1\nAirFlowUnits=0\n"));
    // NumTests promises three rows and the file holds two. The relay file x comes before that
    // point and must not reach the setup.
    WriteBytes(DataDir() + "Resist/List/cut.lstdef", Crlf("[ResistListSetup]\nAirFlowUnits=0\nRelayFile=x\nNumTests=3\nTest1=a\nTest2=b\n"));
    WriteBytes(DataDir() + "Resist/List/none.lstdef", Crlf("[ResistListSetup]\nAirFlowUnits=0\nNumTests=0\n"));
    // Filled beforehand so that an empty result proves the failed import cleared it.
    Variant out = Variant(1);
    EXPECT_FALSE(sys.ImportRMSetupData("cut.matdef", out));
    EXPECT_TRUE(out.isEmpty());
    out = Variant(1);
    EXPECT_FALSE(sys.ImportRLSetupData("cut.lstdef", out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(sys.ImportRLSetupData("none.lstdef", out));
    EXPECT_TRUE(out.isEmpty());
    const auto& st = State().Setup;
    EXPECT_EQ(st.RMActiveChs[1], before.RMActiveChs[1]);
    EXPECT_EQ(st.RMPwrCtrl, before.RMPwrCtrl);
    EXPECT_EQ(st.RMAirFlowHdrs[2], before.RMAirFlowHdrs[2]);
    EXPECT_EQ(st.RLRelayFile, before.RLRelayFile);
    EXPECT_EQ(st.RLTests, before.RLTests);
}

TEST_F(ListsTest, WrongShapesAndBadFieldsAreRefusedWhole) {
    Variant m = Matrix();
    ASSERT_TRUE(modLists::RMSetupUnpack(m));
    Variant short5 = Matrix();
    // Ten headers in place of eleven. The same array is also offered as a condition list, which
    // has to fail too.
    short5.array().set(5, Variant(VBArray::Strings(1, 10)));
    EXPECT_FALSE(sys.RLSetupUnpack(short5));
    EXPECT_FALSE(modLists::RMSetupUnpack(short5));
    Variant badCell = Matrix();
    // This is a copy, so the spoiled rows have to be put back into the matrix below.
    VBArray rows = badCell.array().get(4).array();
    // The fault sits in the last row while row 1 gets the changed value 99. If rows were stored
    // one by one, 99 would already be in the setup; it must still hold 1 * 2.5 = 2.5.
    rows.set(6, 2, Variant(VBArray(VarType::Boolean, 0, 12)));   // one cell too many
    rows.set(1, 1, Variant(99.0f));
    badCell.array().set(4, Variant(rows));
    EXPECT_FALSE(modLists::RMSetupUnpack(badCell));
    EXPECT_EQ(State().Setup.RMTestRows[1].Value, 2.5f);
    Variant badList = List(2);
    badList.array().set(7, Variant("changed"));
    // Item 8 is no number and stands after the changed relay file name, so the name shows whether
    // anything was stored before the fault was found.
    badList.array().set(8, Variant("x"));
    EXPECT_FALSE(sys.RLSetupUnpack(badList));
    EXPECT_NE(State().Setup.RLRelayFile, "changed");
}

TEST_F(ListsTest, ExportsIntoMissingFoldersOrOutsideTheRootFail) {
    ASSERT_TRUE(QDir(DataDir() + "Resist/Matrix").removeRecursively());
    EXPECT_FALSE(sys.ExportRMSetupData("m.matdef"));
    EXPECT_FALSE(QFile::exists(DataDir() + "Resist/Matrix/m.matdef"));
    EXPECT_TRUE(ReadBytes(LogFile()).contains("Error in ExportRMSetupData: Path not found"));
    // Two levels above Resist/List lies Data itself. Leaving the list folder that way is refused,
    // and no file appears there.
    EXPECT_FALSE(sys.ExportRLSetupData("..\\..\\l.lstdef"));
    EXPECT_FALSE(QFile::exists(DataDir() + "l.lstdef"));
    Variant out;
    EXPECT_FALSE(sys.ImportRLSetupData("../../../etc/passwd", out));
}

TEST_F(ListsTest, SetupFileCarriesMatrixAndList) {
    Variant info;
    // A non-const variable, later reused as the type for both the write and the read of this
    // setup.
    TestTypes t = kTestResist;
    sys.GetSetupData(t, info);
    info.array().set(kSFileName, Variant("ML.stp"));
    info.array().set(kSRMatrixSetup, Matrix());
    info.array().set(kSRListSetup, List(2));
    sys.WriteSetupFile(kTestResist, info);
    // The export gets no list, so its rows must come from the state that WriteSetupFile filled.
    // NumTests=2 in the file confirms this at the end.
    ASSERT_TRUE(sys.ExportRLSetupData("from_setup.lstdef"));
    modSetup::ResetSetupData();
    // A request carries just the file name; the read fills in the other items, among them the
    // matrix and the list.
    Variant req = VBArray::Variants(0, 31);
    req.array().set(1, Variant("ML.stp"));
    bool ok = false;
    sys.ReadSetupFile(kTestResist, req, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(req.array().get(kSRMatrixSetup), Matrix());
    EXPECT_EQ(req.array().get(kSRListSetup).array().get(2).array().UBound(), 2);
    EXPECT_TRUE(ReadBytes(DataDir() + "Resist/List/from_setup.lstdef").contains("NumTests=2\r\n"));
}

} // namespace
