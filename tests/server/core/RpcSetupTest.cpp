// Setup arrays handed to the real emberline process across the real socket.
#include "CoreTestSupport.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "server/core/CoreEnums.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Drives the server through remote proxies, so State() in this process is not the state under
// test; the tests look at it through calls, files and logs. The files are read below AppDir(), so
// both processes must share one KESTREL_ROOT, which the base SetUp sets before the remote object
// is created.
class RpcSetupTest : public CoreTest {
protected:
    // Set in the constructor because the base SetUp reads the flag, and the test framework
    // constructs the fixture before it calls SetUp.
    RpcSetupTest() { mSetForm = false; }
    void SetUp() override {
        CoreTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before going on.
        if (HasFatalFailure()) return;
        State().Core.TestMgrForm = nullptr;
        ASSERT_FALSE(qEnvironmentVariable("EMBERLINE_EXE").isEmpty());
        // Written before Init so that the server finds known limits. CurrentLimit=10,
        // VoltageLimit=50 and JcnTempLimit=150 match the 10 A, 50 V and 150 K in the range
        // messages tested below.
        WriteBytes(SysFile(), CanonicalSysParam());
        mMgr = Rpc::CreateRemote<_clsTestMgr>();
        mSys = mMgr->System();
        mSys->let_QuorvaneVersionNum("7.1.2");
        // Starts as a non-empty text, so the check after Init proves that the call itself set it
        // to empty.
        QString err = "x";
        bool bypass = true;
        mMgr->Init(err, bypass);
        ASSERT_EQ(err, "");
    }
    // Lets go of the proxies in reverse order of their creation, the system before the manager it
    // came from, and both before the base class unsets the data root.
    void TearDown() override {
        mSys.reset();
        mMgr.reset();
        CoreTest::TearDown();
    }
    // Asks the server anew on each call, so a comparison of two results shows whether the live
    // setup changed in between.
    Variant Current(TestTypes type) {
        Variant info;
        mSys->GetSetupData(type, info);
        return info;
    }
    QString SetupFile() const { return AppDir() + "Data/Bench.stp"; }

    std::shared_ptr<_clsTestMgr> mMgr;
    std::shared_ptr<_clsSystem> mSys;
};

// A measurement delay of "soon" is refused with a clear error: the live setup,
// the operating parameters and the file keep what the last good save left,
// and the next good save still works.
TEST_F(RpcSetupTest, BadSetupValueReachesTheClientAndChangesNothing) {
    // Starting from the live array leaves every field that the test does not name at a value the
    // server itself supplied.
    Variant good = Current(kTestResist);
    good.array().set(kSFileName, Variant("Bench.stp"));
    good.array().set(kSFileComment, Variant("first"));
    good.array().set(kSRMeasureDelay, Variant(int16_t(100)));
    mSys->WriteSetupFile(kTestResist, good);
    const QByteArray fileBefore = ReadBytes(SetupFile());
    // Proves that the save reached the file. ReadBytes returns an empty array for a file it cannot
    // open, and two empty arrays would make the later comparison pass for nothing.
    ASSERT_TRUE(fileBefore.contains("Title=first\r\n"));

    Variant bad = good;
    // The comment is changed along with the bad value so that a half-done save shows: if valid
    // fields were stored before the bad one is met, "second" would turn up in the setup or the
    // file.
    bad.array().set(kSFileComment, Variant("second"));
    bad.array().set(kSRMeasureDelay, Variant("soon"));
    try {
        mSys->WriteSetupFile(kTestResist, bad);
        // Reached only if the call returns normally; FAIL then leaves the test at once.
        FAIL() << "the bad value was taken";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description().toStdString(),
                  "Error in WriteSetupFile: field 9 (measurement delay) \"soon\" is not a number");
    }

    // The refused save is checked in three places that could drift apart: the live setup, the
    // operating parameters and the bytes of the file.
    const Variant now = Current(kTestResist);
    EXPECT_EQ(now.array().get(kSFileComment), Variant("first"));
    EXPECT_EQ(now.array().get(kSRMeasureDelay), Variant(int16_t(100)));
    const Variant op = mSys->OpParams();
    EXPECT_EQ(op.array().get(kOpPMeasDelay), Variant(int16_t(100)));
    EXPECT_EQ(ReadBytes(SetupFile()), fileBefore);

    // A third comment text tells this save apart from the first one, so the check cannot be met by
    // the old file.
    good.array().set(kSFileComment, Variant("third"));
    mSys->WriteSetupFile(kTestResist, good);
    EXPECT_TRUE(ReadBytes(SetupFile()).contains("Title=third\r\n"));
}

// Values no instrument takes, one table per test type: each is refused with
// the field, its limits and its unit; the live setup and the file keep what
// the last good save left.
TEST_F(RpcSetupTest, ValueOutsideItsFieldsRangeIsRefusedWithTheLimits) {
    // The numeric type of a value decides how the message prints it: the double 1e9 appears as
    // 1000000000, while the float 1e7f appears as 1E+07. Changing a literal's type therefore
    // changes the expected text.
    const struct {
        TestTypes type;
        int field;
        Variant value;
        const char* why;
    } cases[] = {
        {kTestResist, kSRMeasureDelay, Variant(1e9), "field 9 (measurement delay) 1000000000 lies outside 0 to 100000 µs"},
        {kTestResist, kSSenseICalVal, Variant(1e12), "field 7 (calibration sense current) 1000000000000 lies outside 0 to 100000 mA"},
        {kTestPulse, kSPDur, Variant(1e30), "field 11 (pulse duration) 1E+30 lies outside 0.005 to 6.5535 s"},
        {kTestSurge, kSSMagnitude, Variant(1e30), "field 10 (surge current) 1E+30 lies outside 0 to 10 A"},
        {kTestSurge, kSSIntervalBetween, Variant(int16_t(30000)), "field 12 (interval between surges) 30000 lies outside 0 to 3600 s"},
        {kTestHeatingChar, kSHMaxCurrent, Variant(1e30), "field 12 (highest heating current) 1E+30 lies outside 0 to 10 A"},
        {kTestHeatingChar, kSHPkDeltaTemp, Variant(1e6), "field 11 (peak temperature rise) 1000000 lies outside 0 to 150 K"},
        {kTestHeatingChar, kSHMaxHeatDuration, Variant(1e9), "field 14 (longest heating time) 1000000000 lies outside 0 to 86400 s"},
        {kTestPowerCycle, kSPC_PowerSuppV, Variant(1e30f), "field 20 (supply voltage) 1E+30 lies outside 0 to 50 V"},
        {kTestPowerCycle, kSPC_PowerI, Variant(-2.0f), "field 19 (heating current) -2 lies outside 0 to 10 A"},
        {kTestPowerCycle, kSPC_Ton, Variant(1e7f), "field 22 (power-on time) 1E+07 lies outside 0 to 3600 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " field " + std::to_string(c.field));
        Variant good = Current(c.type);
        good.array().set(kSFileName, Variant("Bench.stp"));
        good.array().set(kSFileComment, Variant("first"));
        // Each row saves a good setup of its own type under the same file name, so what it
        // compares against does not depend on the rows before it.
        mSys->WriteSetupFile(c.type, good);
        const Variant before = Current(c.type);
        const QByteArray fileBefore = ReadBytes(SetupFile());

        Variant bad = good;
        bad.array().set(kSFileComment, Variant("second"));
        bad.array().set(c.field, c.value);
        try {
            mSys->WriteSetupFile(c.type, bad);
            // Unlike FAIL this does not return, so the checks below and the remaining rows still
            // run.
            ADD_FAILURE() << "the value was taken";
        } catch (const VBError& e) {
            EXPECT_EQ(e.Description().toStdString(), std::string("Error in WriteSetupFile: ") + c.why);
        }
        // The whole array is compared, so the changed comment would be noticed as well as the
        // refused field.
        EXPECT_EQ(Current(c.type), before);
        EXPECT_EQ(ReadBytes(SetupFile()), fileBefore);
    }
}

// A setup file with a key that holds no number fit for its item: the read is
// refused, the reason naming the file and the key goes to the test log, and
// the live setup and the file stay as they were.
TEST_F(RpcSetupTest, DamagedKeyOfASetupFileIsRefusedAndChangesNothing) {
    // The log of the test type when its folder exists, else the test log.
    const QString surgeLog = AppDir() + "Data/Surge/TestSurge.log";
    // The rows fail in three ways: text after the digits, a value that is not finite, and a proper
    // number, 1e6 = 1000000, that exceeds the 16-bit limit of 32767.
    const struct {
        TestTypes type;
        const char* from;
        const char* to;
        const char* why;
        QString log;
    } cases[] = {
        {kTestResist, "DevType=", "DevType=2x", "key DevType in [General] is \"2x\", not a number", LogFile()},
        {kTestPulse, "CurrentLevel=", "CurrentLevel=nan",
         "key CurrentLevel in [PowerPulse] is \"nan\", not a finite number", LogFile()},
        {kTestSurge, "#ofSurges=", "#ofSurges=1e6",
         "key #ofSurges in [Surge] is \"1e6\", outside the whole numbers -32768 to 32767 its item holds", surgeLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        Variant good = Current(c.type);
        good.array().set(kSFileName, Variant("Bench.stp"));
        good.array().set(kSFileComment, Variant("first"));
        mSys->WriteSetupFile(c.type, good);
        const Variant before = Current(c.type);
        QByteArray bytes = ReadBytes(SetupFile());
        // The line end in front ties the match to the start of a line, so a longer key that merely
        // ends in the same name is not hit.
        const int at = bytes.indexOf(QByteArray("\r\n") + c.from);
        ASSERT_GE(at, 0);
        // Swaps one whole line: the text up to and including the line end at "at", then the
        // damaged line, then everything from the next line end on. "DevType=" plus its old value
        // thus becomes "DevType=2x", and the CR LF stays.
        bytes = bytes.left(at + 2) + c.to + bytes.mid(bytes.indexOf("\r\n", at + 2));
        // The damaged copy gets its own name, so Bench.stp stays good and the log must name
        // Bad.stp.
        const QString bad = AppDir() + "Data/Bad.stp";
        WriteBytes(bad, bytes);

        Variant info = Current(c.type);
        info.array().set(kSFileName, Variant("Bad.stp"));
        // Starts as true so that the false below can only come from the call. The refusal is
        // reported through this flag and not as an exception.
        bool ok = true;
        mSys->ReadSetupFile(c.type, info, ok);
        EXPECT_FALSE(ok);
        // The live setup was saved under Bench.stp, so even taking over just the file name Bad.stp
        // from the request would show here.
        EXPECT_EQ(Current(c.type), before);
        EXPECT_EQ(ReadBytes(bad), bytes);
        const QString want = QStringLiteral("Error in ReadWriteSetupFile: File Bad.stp is damaged: ") +
                             QString::fromUtf8(c.why);
        // LogLines has cut the time stamps off, and contains() compares whole entries, so the
        // logged line must match the text exactly.
        EXPECT_TRUE(LogLines(c.log).contains(want)) << LogLines(c.log).join("\n").toStdString();
    }
}

// The conditions of a power-cycling test in progress with a damaged key: the
// resume is refused, the next setup array carries the reason naming the file
// and the key (as does the test log), and the conditions and the file stay.
TEST_F(RpcSetupTest, DamagedKeyOfAPowerCyclingTestIsRefusedAndChangesNothing) {
    // Builds the conditions of a running test; the values set here are the ones that later appear
    // in the .dat file, such as the 50 found as DutyCycle.
    Variant info = Current(kTestPowerCycle);
    VBArray& a = info.array();
    a.set(kSFileName, Variant("PC1"));
    a.set(kSFileComment, Variant("cycling"));
    a.set(kSPDur, Variant(0.1f));
    a.set(kSPMagnitude, Variant(1.0f));
    a.set(kSPDataFileName, Variant("Life1_PCyc.txt"));
    a.set(kSPDataFileAvail, Variant(true));
    a.set(kSPC_PowerI, Variant(4.0f));
    a.set(kSPC_PowerSuppV, Variant(12.0f));
    a.set(kSPC_Ton, Variant(1.0f));
    a.set(kSPC_DC, Variant(int16_t(50)));
    a.set(kSPC_ZmaxRel, Variant(int16_t(150)));
    a.set(kSPC_EvalInt, Variant(int16_t(1)));
    a.set(kSPC_SetPt, Variant(int16_t(25)));
    a.set(kSPC_ActivePortCount, Variant(int16_t(8)));
    mSys->WriteSetupFile(kTestPowerCycle, info);
    ASSERT_TRUE(QDir().mkpath(AppDir() + "Data/PowerCycle/PC1"));
    // The flag gives the direction: false writes the conditions to the .dat file, true further
    // down reads them back for a resume.
    bool read = false;
    mSys->ReadWritePCyc4OnGoing(info, read);
    const QString dat = AppDir() + "Data/PowerCycle/PC1/Life1_PCyc.dat";
    const QByteArray good = ReadBytes(dat);
    // Guards the table below, which needs a real conditions file to damage.
    ASSERT_TRUE(good.contains("DutyCycle=50")) << good.constData();

    // The values are near misses that a lenient parser could accept: a letter O in place of a
    // zero, a signed infinity, nothing after the equals sign, and a decimal comma.
    const struct {
        const char* from;
        const char* to;
        const char* why;
    } cases[] = {
        {"DutyCycle=", "DutyCycle=5O", "key DutyCycle in [PowerCycleConditionData] is \"5O\", not a number"},
        {"HeatingCurrent=", "HeatingCurrent=-inf",
         "key HeatingCurrent in [PowerCycleConditionData] is \"-inf\", not a finite number"},
        {"PortStatus3=", "PortStatus3=", "key PortStatus3 in [PowerCycleConditionData] holds no number"},
        {"PulseDuration=", "PulseDuration=0,1", "key PulseDuration in [PowerCycleConditionData] is \"0,1\", not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // Taken anew for each row, because a refusal leaves its reason in the setup array and the
        // previous row's text may still be there.
        const Variant before = Current(kTestPowerCycle);
        // Starts from the good bytes each time, so the file has exactly one damaged key and the
        // message can name no other.
        QByteArray bytes = good;
        const int at = bytes.indexOf(QByteArray("\n") + c.from);
        ASSERT_GE(at, 0);
        const int end = bytes.indexOf("\r\n", at + 1);
        bytes = bytes.left(at + 1) + c.to + bytes.mid(end);
        WriteBytes(dat, bytes);

        Variant resume = before;
        resume.array().set(kSFileName, Variant("PC1"));
        resume.array().set(kSPDataFileName, Variant("Life1_PCyc.txt"));
        resume.array().set(kSPDataFileAvail, Variant(true));
        // The flag is passed to the call by name as a variable and was false for the write above,
        // so it is set again before every resume.
        read = true;
        mSys->ReadWritePCyc4OnGoing(resume, read);
        const QString want = QStringLiteral("Error in ReadWritePCycTestCondDat: File Life1_PCyc.dat is damaged: ") +
                             QString::fromUtf8(c.why);
        Variant now = Current(kTestPowerCycle);
        // The reason reaches the client through a field of the next setup array; the call itself
        // is not expected to throw.
        EXPECT_EQ(now.array().get(kSPC_ErrMess).toString(), want);
        // The error text is the one field allowed to differ. Putting the earlier value back lets
        // the next line compare all the others at once.
        now.array().set(kSPC_ErrMess, before.array().get(kSPC_ErrMess));
        EXPECT_EQ(now, before);
        EXPECT_EQ(ReadBytes(dat), bytes);
        EXPECT_TRUE(LogLines().contains(want)) << LogLines().join("\n").toStdString();
    }
}

// Condition matrices and lists stored apart from a setup, with a key that
// holds no number fit for its item: the import is refused with the file and
// the key in the test log, and the live setup keeps what it had.
TEST_F(RpcSetupTest, DamagedKeyOfAConditionDefinitionIsRefusedAndChangesNothing) {
    // Picks the import call for a row, since each kind of definition has its own method.
    enum Kind { kMatrix, kList, kHeating };
    const struct {
        Kind kind;
        const char* file;
        const char* text;
        const char* want;
    } cases[] = {
        {kMatrix, "Resist/Matrix/m.matdef",
         "[ResistMatrixSetup]\r\nActiveChannels=-1,0,0,0,0,0,0,0\r\nPwrCtrlUnits=1e9\r\nAirFlowUnits=0\r\n",
         "Error in ImportRMSetupData: File m.matdef is damaged: key PwrCtrlUnits in [ResistMatrixSetup] is \"1e9\", "
         "outside the whole numbers -32768 to 32767 its item holds"},
        {kList, "Resist/List/l.lstdef",
         "[ResistListSetup]\r\nAirFlowUnits=0\r\nTestMode=1\r\nNumTests=2 rows\r\nTest1=a\r\nTest2=b\r\n",
         "Error in ImportRLSetupData: File l.lstdef is damaged: key NumTests in [ResistListSetup] is \"2 rows\", "
         "not a number"},
        {kHeating, "Heating/List/h.lstdef",
         "[HeatingListSetup]\r\nTestMode=nan\r\nNumTests=1\r\nTest1=a,1\r\n",
         "Error in ImportHLSetupData: File h.lstdef is damaged: key TestMode in [HeatingListSetup] is \"nan\", "
         "not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = AppDir() + "Data/" + c.file;
        // The definitions lie in subfolders such as Resist/Matrix, which must exist before
        // WriteBytes can open the file.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        WriteBytes(path, c.text);
        // Both setups are kept and compared in every row, so an import that touched the wrong test
        // type would be caught too.
        const Variant resist = Current(kTestResist), heating = Current(kTestHeatingChar);
        // Only the bare name is handed over, as in "m.matdef" for Resist/Matrix/m.matdef; the
        // folder is left to the import method.
        const QString name = QFileInfo(path).fileName();
        // Holds a number at first, so that isEmpty() below proves the refused import cleared it
        // and did not just leave it alone.
        Variant out(1.0);
        bool ok = true;
        switch (c.kind) {
        case kMatrix: ok = mSys->ImportRMSetupData(name, out); break;
        case kList: ok = mSys->ImportRLSetupData(name, out); break;
        case kHeating: ok = mSys->ImportHLSetupData(name, out); break;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(Current(kTestResist), resist);
        EXPECT_EQ(Current(kTestHeatingChar), heating);
        EXPECT_EQ(ReadBytes(path), QByteArray(c.text));
        EXPECT_TRUE(LogLines().contains(QString::fromUtf8(c.want))) << LogLines().join("\n").toStdString();
    }
}

} // namespace
