// The real emberline process across the real socket.
#include "CoreTestSupport.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "server/core/CoreEnums.h"

#include <QThread>

namespace {

// The tests drive the server only through proxies from Rpc::CreateRemote. They judge it by the
// error text Init hands back, the events it raises, and the log and parameter files it leaves in
// the test's application folder.
class RpcStartupTest : public CoreTest {
protected:
    RpcStartupTest() { mSetForm = false; }
    void SetUp() override {
        CoreTest::SetUp();
        State().Core.TestMgrForm = nullptr;
        // A fatal failure in SetUp keeps the test body from running, so without the path to the
        // server each test fails here with a plain cause.
        ASSERT_FALSE(qEnvironmentVariable("EMBERLINE_EXE").isEmpty());
    }
    // The server writes its last line while it ends; give it a moment.
    QStringList LogLinesWhenStopped() {
        // 200 tries with 50 ms between them give the server about ten seconds. If the stop line
        // never comes, the log is returned as it stands, so the comparison in the test shows what
        // was written instead.
        for (int i = 0; i < 200; ++i) {
            const QStringList l = LogLines();
            // The empty check must come first, because last() may not be called on an empty list.
            if (!l.isEmpty() && l.last() == "Test Manager stopped") return l;
            QThread::msleep(50);
        }
        return LogLines();
    }
};

TEST_F(RpcStartupTest, BypassStartLogsAndRotatesAndStops) {
    WriteBytes(SysFile(), CanonicalSysParam());
    auto mgr = Rpc::CreateRemote<_clsTestMgr>();
    auto sys = mgr->System();
    sys->let_QuorvaneVersionNum("7.1.2");
    // The text starts as "x" so that the empty result below proves Init wrote to it.
    QString err = "x";
    bool bypass = true;
    mgr->Init(err, bypass);
    EXPECT_EQ(err, "");
    EXPECT_EQ(LogLines(), QStringList({"Test Manager (7.1.2) started"}));
    const VBArray p = sys->SysParams().array();
    EXPECT_EQ(p.LBound(), 1);
    EXPECT_EQ(p.UBound(), 26);
    EXPECT_EQ(p.get(kSP_CurrLimit), Variant(10.0));

    // A second start moves the log of the first to TestLog1.txt and begins a new one. That is why
    // the log read at the end holds a single start line although Init ran twice.
    mgr->Init(err, bypass);
    EXPECT_EQ(err, "");
    EXPECT_EQ(LogLines(AppDir() + "TestLogs/TestLog1.txt"), QStringList({"Test Manager (7.1.2) started"}));

    // The handler keeps a reference to this list, so the list is declared before the sink and
    // outlives it.
    QStringList events;
    Rpc::WithEvents<_clsSystem> sink;
    sink.events().onEmberlineErrMsg = [&](QString& msg) { events << msg; };
    sink.Set(sys);
    // The server handed out an array running from 1 to 26. This one ends at 25, one item short,
    // and is turned down with an event instead of being stored.
    sys->let_SysParams(Variant(VBArray::Variants(1, 25)));
    // This has to be an ASSERT, since the next line reads events[0] and would run past the end of
    // an empty list.
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith("System parameters not changed"));
    sink.Reset();

    // The test gives up both of its proxies before it waits for the stop line; one still held here
    // would be a client still using the server.
    sys.reset();
    mgr.reset();
    EXPECT_EQ(LogLinesWhenStopped(), QStringList({"Test Manager (7.1.2) started", "Test Manager stopped"}));
}

// A settings file the simulated analyzer refuses: the start ends with a clear
// error naming the file, the section and the key, written to the test log,
// and no simulated board takes the refused truth's place.
TEST_F(RpcStartupTest, RefusedSimulatorSettingsEndTheStartWithTheirReason) {
    WriteBytes(SysFile(), CanonicalSysParam());
    const QString ini = AppDir() + "Simulator.ini";
    // CauerR lists two values and CauerC only one. The error is expected to name CauerC as the key
    // at fault.
    WriteBytes(ini, "[Channel1]\r\nKFactor=-500\r\nCauerR=0.2,0.8\r\nCauerC=0.002\r\n");
    auto mgr = Rpc::CreateRemote<_clsTestMgr>();
    mgr->System()->let_QuorvaneVersionNum("7.1.2");
    QString err;
    // Bypass is off here, so the start has to bring up the analyzer, and the refused settings end
    // it at that step.
    bool bypass = false;
    mgr->Init(err, bypass);
    EXPECT_TRUE(err.startsWith("DAS-USB Initialization Error: ")) << err.toStdString();
    EXPECT_TRUE(err.contains(ini)) << err.toStdString();
    EXPECT_TRUE(err.contains("[Channel1] CauerC")) << err.toStdString();
    EXPECT_TRUE(err.endsWith(". Quorvane is terminating.")) << err.toStdString();
    mgr.reset();
    const QString log = LogLinesWhenStopped().join("\n");
    EXPECT_TRUE(log.contains("[Channel1] CauerC")) << log.toStdString();
    EXPECT_FALSE(log.contains("Test Manager (7.1.2) started"));
}

// A key of sysparam.dat that holds no number fit for its item: the start
// ends with the file and the key named, written to the test log, and the
// file stays as it was.
TEST_F(RpcStartupTest, DamagedKeyOfTheParameterFileStopsTheStart) {
    // The key tells EditLines which line to replace, line is the replacement, and why is the
    // middle part of the expected message. The numbers lie just outside what the item can hold or
    // far beyond it: 1e6 is above 32767, 7e12 above 2147483647 and 1e39 above 3.402823E+38.
    const struct {
        const char* key;
        const char* line;
        const char* why;
    } cases[] = {
        {"CurrentLimit", "CurrentLimit=nan", "key CurrentLimit in [General] is \"nan\", not a finite number"},
        {"CurrentLimit", "CurrentLimit=1e6", "key CurrentLimit in [General] is \"1e6\", outside the whole numbers "
                                             "-32768 to 32767 its item holds"},
        {"JcnTempLimit", "JcnTempLimit=150 degC", "key JcnTempLimit in [General] is \"150 degC\", not a number"},
        {"3TermDevBoosterV", "3TermDevBoosterV=1e39", "key 3TermDevBoosterV in [General] is \"1e39\", beyond the "
                                                      "largest number its item holds (3.402823E+38)"},
        {"Serial#", "Serial#=7e12", "key Serial# in [Calibration] is \"7e12\", outside the whole numbers "
                                    "-2147483648 to 2147483647 its item holds"},
        {"Scale1", "Scale1=abc : VPortVSense", "key Scale1 in [ScaleData] is \"abc\", not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QByteArray damaged = EditLines(CanonicalSysParam(), {{c.key, c.line}});
        WriteBytes(SysFile(), damaged);
        // Each round gets its own manager and waits for its stop line further down, so one server
        // has finished with the files before the next round overwrites them.
        auto mgr = Rpc::CreateRemote<_clsTestMgr>();
        mgr->System()->let_QuorvaneVersionNum("7.1.2");
        QString err;
        bool bypass = true;
        mgr->Init(err, bypass);
        const QString want = QStringLiteral("Error in InitSystem: File sysparam.dat is damaged: ") +
                             QString::fromUtf8(c.why) + QStringLiteral(". The file was left as it was.");
        EXPECT_EQ(err, want);
        EXPECT_EQ(ReadBytes(SysFile()), damaged);
        mgr.reset();
        const QStringList log = LogLinesWhenStopped();
        EXPECT_TRUE(log.contains(want)) << log.join("\n").toStdString();
        EXPECT_FALSE(log.contains("Test Manager (7.1.2) started"));
    }
}

// Loading a stored parameter set whose key is damaged: the server keeps
// every parameter it runs on, sysparam.dat and the set stay as they were.
TEST_F(RpcStartupTest, DamagedKeyOfAStoredParameterSetChangesNothing) {
    WriteBytes(SysFile(), CanonicalSysParam());
    auto mgr = Rpc::CreateRemote<_clsTestMgr>();
    auto sys = mgr->System();
    sys->let_QuorvaneVersionNum("7.1.2");
    QString err;
    bool bypass = true;
    mgr->Init(err, bypass);
    ASSERT_EQ(err, "");
    // These values are taken after a good start and compared again after the refused load.
    const Variant params = sys->SysParams();
    const Variant info = sys->SysInfo();
    const int32_t serial = sys->SerialNum();
    const QByteArray file = ReadBytes(SysFile());
    // Two of the three edits are valid. A load that stored values as it read them would leave
    // serial number 7003 or a current limit of 5 behind, and the comparisons below would catch it.
    const QByteArray stored = EditLines(CanonicalSysParam(), {{"Serial#", "Serial#=7003"},
                                                              {"CurrentLimit", "CurrentLimit=5"},
                                                              {"JcnTempLimit", "JcnTempLimit=inf"}});
    WriteBytes(AppDir() + "SysParam7001.bak", CanonicalSysParam());
    WriteBytes(AppDir() + "SysParam7003.bak", stored);

    QStringList events;
    Rpc::WithEvents<_clsSystem> sink;
    sink.events().onEmberlineErrMsg = [&](QString& msg) { events << msg; };
    sink.Set(sys);
    sys->LoadNewSysParams("7003");
    const QString want = QStringLiteral("File SysParam7003.bak is damaged: key JcnTempLimit in [General] is \"inf\", "
                                        "not a finite number. The file was left as it was.");
    EXPECT_EQ(events, QStringList({want}));
    sink.Reset();
    EXPECT_EQ(sys->SysParams(), params);
    EXPECT_EQ(sys->SysInfo(), info);
    EXPECT_EQ(sys->SerialNum(), serial);
    EXPECT_EQ(ReadBytes(SysFile()), file);
    EXPECT_EQ(ReadBytes(AppDir() + "SysParam7003.bak"), stored);
    sys.reset();
    mgr.reset();
    const QStringList log = LogLinesWhenStopped();
    EXPECT_TRUE(log.contains(want)) << log.join("\n").toStdString();
}

// The start fails before the log is rotated, so there is no TestLog1.txt. The same message is
// expected twice in the log, followed by the stop line.
TEST_F(RpcStartupTest, MissingParameterFileIsReported) {
    auto mgr = Rpc::CreateRemote<_clsTestMgr>();
    mgr->System()->let_QuorvaneVersionNum("7.1.2");
    QString err;
    bool bypass = true;
    mgr->Init(err, bypass);
    EXPECT_EQ(err, "ReadSysFile failed. sysparam.dat not found.");
    EXPECT_FALSE(QFile::exists(AppDir() + "TestLogs/TestLog1.txt"));
    mgr.reset();
    EXPECT_EQ(LogLinesWhenStopped(), QStringList({"ReadSysFile failed. sysparam.dat not found.",
                                                  "ReadSysFile failed. sysparam.dat not found.",
                                                  "Test Manager stopped"}));
}

} // namespace
