// The real emberline process across the real socket.
#include "CoreTestSupport.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "server/core/CoreEnums.h"

#include <QThread>

namespace {

class RpcStartupTest : public CoreTest {
protected:
    RpcStartupTest() { mSetForm = false; }
    void SetUp() override {
        CoreTest::SetUp();
        State().Core.TestMgrForm = nullptr;
        ASSERT_FALSE(qEnvironmentVariable("EMBERLINE_EXE").isEmpty());
    }
    // The server writes its last line while it ends; give it a moment.
    QStringList LogLinesWhenStopped() {
        for (int i = 0; i < 200; ++i) {
            const QStringList l = LogLines();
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
    QString err = "x";
    bool bypass = true;
    mgr->Init(err, bypass);
    EXPECT_EQ(err, "");
    EXPECT_EQ(LogLines(), QStringList({"Test Manager (7.1.2) started"}));
    const VBArray p = sys->SysParams().array();
    EXPECT_EQ(p.LBound(), 1);
    EXPECT_EQ(p.UBound(), 26);
    EXPECT_EQ(p.get(kSP_CurrLimit), Variant(10.0));

    mgr->Init(err, bypass);
    EXPECT_EQ(err, "");
    EXPECT_EQ(LogLines(AppDir() + "TestLogs/TestLog1.txt"), QStringList({"Test Manager (7.1.2) started"}));

    QStringList events;
    Rpc::WithEvents<_clsSystem> sink;
    sink.events().onEmberlineErrMsg = [&](QString& msg) { events << msg; };
    sink.Set(sys);
    sys->let_SysParams(Variant(VBArray::Variants(1, 25)));
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith("System parameters not changed"));
    sink.Reset();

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
    WriteBytes(ini, "[Channel1]\r\nKFactor=-500\r\nCauerR=0.2,0.8\r\nCauerC=0.002\r\n");
    auto mgr = Rpc::CreateRemote<_clsTestMgr>();
    mgr->System()->let_QuorvaneVersionNum("7.1.2");
    QString err;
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
