/*
 * Drives the system object of a test manager through its getters and setters and checks what each
 * call leaves behind. The evidence comes from three places: the values read back from the object
 * or from State(), the lines of the parameter file, and the messages raised through the object's
 * event, which the fixture gathers in mMessages. Setters report a refusal by that event and not by
 * a return value, so tests look at the message count as well as at the data. Tests of refused
 * input also compare the whole file, byte for byte, with a copy taken before the call.
 */
#include "CoreTestSupport.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "server/core/CoreEnums.h"
#include "server/core/clsSystem.h"
#include "server/core/clsTestMgr.h"

namespace {

class SystemObjectTest : public CoreTest {
protected:
    SystemObjectTest() { mSetForm = false; }
    void SetUp() override {
        CoreTest::SetUp();
        State().Core.TestMgrForm = nullptr;
        // The file has to be in place before Init runs, since the tests count on its values
        // afterwards, such as serial number 7001 and a current limit of 10.
        WriteBytes(SysFile(), CanonicalSysParam());
        mRoot = std::make_shared<clsTestMgr>();
        mSys = mRoot->System();
        mSys->let_QuorvaneVersionNum("7.1.2");
        QString err;
        bool bypass = true;
        mRoot->Init(err, bypass);
        ASSERT_EQ(err, "");
        // The handler is connected only after Init, so mMessages starts empty and holds just what
        // the test's own calls raise.
        mEvents.events().onEmberlineErrMsg = [this](QString& msg) { mMessages << msg; };
        mEvents.Set(mSys);
    }
    void TearDown() override {
        // The event link goes first because its handler captures this fixture; the system object
        // and its manager are then released before the base class cleans up.
        mEvents.Reset();
        mSys.reset();
        mRoot.reset();
        CoreTest::TearDown();
    }
    // Changing the returned array does not change the object: a test edits its copy and hands it
    // back with let_SysParams.
    VBArray Params() { return mSys->SysParams().array(); }
    // Reads the file anew on each call and returns the first line for the key, without its line
    // end. The "=" belongs to the match, so "Scale1" cannot find a line of "Scale10". A missing
    // key gives an empty array, which fails the comparison.
    QByteArray FileLine(const QByteArray& key) {
        for (const QByteArray& l : ReadBytes(SysFile()).split('\n'))
            if (l.startsWith(key + "=")) return l.trimmed();
        return QByteArray();
    }

    std::shared_ptr<clsTestMgr> mRoot;
    std::shared_ptr<_clsSystem> mSys;
    Rpc::WithEvents<_clsSystem> mEvents;
    QStringList mMessages;
};

TEST_F(SystemObjectTest, OpParamsPreloadIsClampedAndReadBack) {
    VBArray op = mSys->OpParams().array();
    EXPECT_EQ(op.LBound(), 0);
    EXPECT_EQ(op.UBound(), 5);
    EXPECT_EQ(op.get(kOpPBasalPreload), Variant(1.0f));
    EXPECT_EQ(op.get(kOpPMaxPreload), Variant(5.0));
    // The preload is held between the basal preload, 1, and the maximum, 5: 7.0 comes back as 5
    // and, further down, 0.2 comes back as 1. The delay of 0.0001 passes unchanged and also lands
    // in item 6 of SetupVals.
    op.set(kOpPPreload, Variant(7.0));
    op.set(kOpPMeasDelay, Variant(0.0001));
    Variant v(op);
    mSys->let_OpParams(v);
    VBArray back = mSys->OpParams().array();
    EXPECT_EQ(VB::CSng(back.get(kOpPPreload)), 5.0f);
    EXPECT_EQ(back.get(kOpPMeasDelay), Variant(0.0001));
    EXPECT_EQ(State().Setup.SetupVals.get(6), Variant(0.0001));
    op.set(kOpPPreload, Variant(0.2));
    v = Variant(op);
    mSys->let_OpParams(v);
    EXPECT_EQ(VB::CSng(mSys->OpParams().array().get(kOpPPreload)), 1.0f);
    EXPECT_EQ(State().Pulse.OperatorPreload, 0.0f);   // only during a pulse test
    State().Core.CurTestType = kTestPulse;
    op.set(kOpPPreload, Variant(2.5));
    v = Variant(op);
    mSys->let_OpParams(v);
    EXPECT_EQ(State().Pulse.OperatorPreload, 2.5f);
}

TEST_F(SystemObjectTest, SysParamsWrongSizeChangesNothingAndSaysWhy) {
    const QByteArray before = ReadBytes(SysFile());
    // One item short of the required 26. The array is refused as a whole, so even items that are
    // present are not taken over.
    VBArray p = VBArray::Variants(1, 25);
    mSys->let_SysParams(Variant(p));
    ASSERT_EQ(mMessages.size(), 1);
    EXPECT_EQ(mMessages[0], "System parameters not changed: the array must hold items 1 to 26, not items 1 to 25.");
    EXPECT_EQ(ReadBytes(SysFile()), before);
    EXPECT_EQ(Params().get(kSP_CurrLimit), Variant(10.0));
}

TEST_F(SystemObjectTest, SysParamsVoltageLimitChangeOnlyMarksTheCalibrationDue) {
    VBArray p = Params();
    // The new limit is not stored: 50 still reads back after 20 was sent, and no message is
    // raised.
    p.set(kSp_VoltLimit, Variant(20.0));
    mSys->let_SysParams(Variant(p));
    EXPECT_TRUE(mMessages.isEmpty());
    EXPECT_EQ(Params().get(kSp_VoltLimit), Variant(50.0));
    EXPECT_EQ(mSys->SysInfo().array().get(kSysInfoCalData), Variant("01-01-2000"));
    EXPECT_EQ(FileLine("CalibrationDate"), "CalibrationDate=01-01-2000");
    EXPECT_EQ(FileLine("Scale1"), "Scale1=5.4333 : VPortVSense");
}

TEST_F(SystemObjectTest, SysParamsCurrentLimitChangeResetsTheScales) {
    VBArray p = Params();
    // Unlike the voltage limit, this one is stored, and it rewrites the scales that depend on it:
    // at 20, Scale9 becomes 4 and Scale8 a tenth of that.
    p.set(kSP_CurrLimit, Variant(20.0));
    p.set(kSP_EquilCrit, Variant(0.25));
    mSys->let_SysParams(Variant(p));
    EXPECT_TRUE(mMessages.isEmpty());
    EXPECT_EQ(VB::CSng(Params().get(kSP_CurrLimit)), 20.0f);
    EXPECT_EQ(FileLine("CurrentLimit"), "CurrentLimit=20");
    EXPECT_EQ(FileLine("EquilCriterion"), "EquilCriterion=0.25");
    EXPECT_EQ(FileLine("Scale9"), "Scale9=4 : VPortIHi");
    EXPECT_EQ(FileLine("Scale8"), "Scale8=0.4 : VPortILo");
    EXPECT_EQ(FileLine("CalibrationDate"), "CalibrationDate=01-01-2000");
    EXPECT_EQ(State().Sys.CurrHi, 20);
}

TEST_F(SystemObjectTest, SysParamsItemsAreConvertedAndCheckedBeforeAnythingIsStored) {
    VBArray p = Params();
    // Numbers above their range are cut to the upper bound, here 9 to 2 and "80" to 50, and text
    // is converted to the item's own type, so "175" is stored as a number and "false" as a
    // Boolean.
    p.set(kSP_TjFilterMaxFreq, Variant(9.0));
    p.set(kSP_3TermDevBoosterV, Variant("80"));
    p.set(kSP_JcnTempLimit, Variant("175"));
    p.set(kSp_OutputXLSdata, Variant("false"));
    p.set(kSp_AnalyzerModel, Variant("K7B"));
    p.set(kSP_SystemPassword, Variant("s3cret"));
    mSys->let_SysParams(Variant(p));
    EXPECT_TRUE(mMessages.isEmpty());
    VBArray q = Params();
    EXPECT_EQ(q.get(kSP_TjFilterMaxFreq), Variant(2.0));
    EXPECT_EQ(q.get(kSP_3TermDevBoosterV), Variant(50.0f));
    EXPECT_EQ(q.get(kSP_JcnTempLimit), Variant(175.0));
    EXPECT_EQ(q.get(kSp_OutputXLSdata), Variant(false));
    EXPECT_EQ(q.get(kSp_AnalyzerModel), Variant("K7"));   // the model is not changed here
    EXPECT_EQ(FileLine("TjFilterFreq"), "TjFilterFreq=2");
    EXPECT_EQ(FileLine("3TermDevBoosterV"), "3TermDevBoosterV=50");
    EXPECT_EQ(FileLine("OutputExcelData"), "OutputExcelData=False");

    const QByteArray before = ReadBytes(SysFile());
    p = Params();
    // This item is valid by itself, but the bad current limit in the same array must keep it from
    // being stored: the criterion stays 0.005.
    p.set(kSP_EquilCrit, Variant(0.5));
    p.set(kSP_CurrLimit, Variant("ten"));
    mSys->let_SysParams(Variant(p));
    ASSERT_EQ(mMessages.size(), 1);
    EXPECT_EQ(mMessages[0], "System parameters not changed: item 5 (CurrentLimit) is not a number.");
    EXPECT_EQ(ReadBytes(SysFile()), before);
    EXPECT_EQ(Params().get(kSP_EquilCrit), Variant(0.005));
    // The password was part of an accepted call above; it must not reach the log as readable text.
    EXPECT_FALSE(QString::fromLatin1(ReadBytes(LogFile())).contains("s3cret"));
}

TEST_F(SystemObjectTest, LoadNewSysParamsSwitchesInstruments) {
    // Same serial: nothing happens.
    mSys->LoadNewSysParams("7001");
    EXPECT_FALSE(QFile::exists(AppDir() + "SysParam7001.bak"));
    // No backup of the current instrument: nothing changes, no event.
    mSys->LoadNewSysParams("7002");
    EXPECT_TRUE(mMessages.isEmpty());
    EXPECT_EQ(mSys->SerialNum(), 7001);

    // A switch needs a backup of the current instrument to exist. This one has no CurrentLimit
    // line, so finding CurrentLimit=10 in it later proves that the switch rewrote it.
    WriteBytes(AppDir() + "SysParam7001.bak", "[Calibration]\r\nSerial#=7001\r\n");
    WriteBytes(AppDir() + "SysParam7002.bak",
               EditLines(CanonicalSysParam(), {{"Serial#", "Serial#=7002"}, {"CurrentLimit", "CurrentLimit=5"}}));
    mSys->LoadNewSysParams("7002");
    EXPECT_TRUE(mMessages.isEmpty());
    EXPECT_EQ(mSys->SerialNum(), 7002);
    EXPECT_EQ(FileLine("Serial#"), "Serial#=7002");
    EXPECT_EQ(FileLine("CurrentLimit"), "CurrentLimit=5");
    // The old instrument's parameters went into its backup.
    Profile::ClearCache();
    EXPECT_TRUE(ReadBytes(AppDir() + "SysParam7001.bak").contains("CurrentLimit=10"));

    const VBArray names = mSys->SysParamFileNames().array();
    EXPECT_EQ(names.LBound(), 0);
    EXPECT_EQ(names.UBound(), 2);
    EXPECT_TRUE(names.get(0).isEmpty());
    // Item 0 is an unused empty entry and the names start at 1. Their order is not fixed, hence
    // the sort.
    QStringList got{names.get(1).toString(), names.get(2).toString()};
    got.sort();
    EXPECT_EQ(got, QStringList({"7001", "7002"}));
}

TEST_F(SystemObjectTest, LoadNewSysParamsStaysInTheApplicationDataFolder) {
    // Without this backup the call would return silently, as in the test above, and the bad names
    // would never be put to the test.
    WriteBytes(AppDir() + "SysParam7001.bak", CanonicalSysParam());
    const QByteArray before = ReadBytes(SysFile());
    for (const char* bad : {"../../etc/x", "/tmp/x", "..\\x", "7\\..\\8"}) {
        // Cleared on each pass so that the count of 1 holds for a single name.
        mMessages.clear();
        mSys->LoadNewSysParams(bad);
        ASSERT_EQ(mMessages.size(), 1) << bad;
        EXPECT_TRUE(mMessages[0].startsWith("Error in LoadNewSysParams: ")) << bad;
    }
    EXPECT_EQ(ReadBytes(SysFile()), before);
}

TEST_F(SystemObjectTest, DamagedBackupIsReportedAndNothingChanges) {
    WriteBytes(AppDir() + "SysParam7001.bak", CanonicalSysParam());
    // The backup exists but holds only zero bytes, so it is refused for its content, before the
    // current file is touched.
    WriteBytes(AppDir() + "SysParam7003.bak", QByteArray(64, '\0'));
    const QByteArray before = ReadBytes(SysFile());
    mSys->LoadNewSysParams("7003");
    ASSERT_EQ(mMessages.size(), 1);
    EXPECT_EQ(mMessages[0], "File SysParam7003.bak is damaged: it is not a text file. The file was left as it was.");
    EXPECT_EQ(ReadBytes(SysFile()), before);
    EXPECT_EQ(mSys->SerialNum(), 7001);
}

TEST_F(SystemObjectTest, NoBackupsGiveTwoEmptyNames) {
    const VBArray names = mSys->SysParamFileNames().array();
    EXPECT_EQ(names.LBound(), 0);
    // Item 1 exists even when there is nothing to list, so a caller can read it without checking
    // the bounds.
    EXPECT_EQ(names.UBound(), 1);
    EXPECT_TRUE(names.get(0).isEmpty() && names.get(1).isEmpty());
}

TEST_F(SystemObjectTest, SerialNumberIsSavedWithTheModel) {
    mSys->let_SerialNum(7100);
    EXPECT_EQ(mSys->SerialNum(), 7100);
    EXPECT_EQ(FileLine("Serial#"), "Serial#=7100");
    const QByteArray text = ReadBytes(SysFile());
    const int cal = text.indexOf("[Calibration]");
    // The search starts at the section header. A missing model line gives -1, which is not greater
    // than cal, so that fails too.
    EXPECT_GT(text.indexOf("AnalyzerModel=K7", cal), cal);
}

TEST_F(SystemObjectTest, BoardCheckWithoutABoardFails) {
    int16_t iType = 0;
    QString msg;
    EXPECT_FALSE(mSys->CheckDasOperation(iType, msg));
    // The type is set to 1 even though the check fails.
    EXPECT_EQ(iType, 1);
}

TEST_F(SystemObjectTest, ThermocoupleReadsWithoutABoardRaiseTheEvent) {
    Variant arr("unchanged");
    mSys->ReadTCs(arr);
    // A failed read leaves the caller's variable as it was and reports through the event alone.
    EXPECT_EQ(arr, Variant("unchanged"));
    EXPECT_EQ(mMessages.size(), 1);
}

TEST_F(SystemObjectTest, SmallMembers) {
    EXPECT_EQ(mSys->NumDevTerminals(), 3);
    // Setting the flag at index 3 is what turns the three terminals into two.
    State().Instr.DevTypeFlags.at<int16_t>(3) = 1;
    EXPECT_EQ(mSys->NumDevTerminals(), 2);
    Variant stores(VBArray::Strings(1, 2));
    mSys->let_RemoteStoreLocations(stores);
    EXPECT_EQ(mSys->RemoteStoreLocations(), stores);
    Variant acc(2.0);
    mSys->let_PwrAccType(acc);
    EXPECT_EQ(Params().get(kSp_PwrAccType), Variant(2.0));
    EXPECT_TRUE(mSys->GetBoosterFParams(0.0f).isEmpty());
    int16_t other = 9;
    EXPECT_EQ(mSys->GetTaskInfo(other), "");
    EXPECT_EQ(mSys->BoosterFParams().array().UBound(), 13);
}

TEST_F(SystemObjectTest, TabularCalibrationIsLoadedAndExtended) {
    Variant ret("x");
    EXPECT_EQ(mSys->LoadCalTabData(ret), "Required file for tabular computation is missing.");
    // The result is emptied on failure too, so the old "x" does not survive.
    EXPECT_TRUE(ret.isEmpty());
    State().Setup.CurSetupName = "Dev1.stp";
    QByteArray table;
    for (int t = 20; t <= 150; t += 5) table += QByteArray("3, ") + QByteArray::number(t) + ", " +
                                                QByteArray::number(0.7 - 0.002 * t) + "\r\n";
    WriteBytes(AppDir() + "Data/Calib/Dev1_Cal.~", table);
    EXPECT_EQ(mSys->LoadCalTabData(ret), "");
    const VBArray flags = ret.array();
    EXPECT_EQ(flags.get(3), Variant(true));
    EXPECT_EQ(flags.get(2), Variant(false));
    const VBArray& t = State().Tables.TjCalTable;
    // Column i stands for t = 5 * i, and the line is extended beyond the data at both ends: column
    // 0 gives 0.7, and column 34, t = 170, gives 0.36. Column 35 is past the extension and stays
    // 0.
    EXPECT_NEAR(t.at<float>(3, 0), 0.7f, 1e-4);
    EXPECT_NEAR(t.at<float>(3, 34), 0.7f - 0.002f * 170, 1e-4);
    EXPECT_EQ(t.at<float>(3, 35), 0.0f);
    // One unreadable line makes the whole table count as damaged, although the first line is good.
    WriteBytes(AppDir() + "Data/Calib/Dev1_Cal.~", "3, 20, 0.66\r\nbroken line\r\n");
    EXPECT_EQ(mSys->LoadCalTabData(ret), "Required file for tabular computation is damaged.");
}

} // namespace
