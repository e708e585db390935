// The server's ports wait for the simulated serial devices of the program
// that drives it only on the test bench's word: without KESTREL_SIM_PEERS=1
// the server never opens the devices' shared table in its temporary folder.
#include "tests/support/ServerBench.h"

#include "interface/generated/clsCommPartHandler.h"
#include "interface/generated/clsTestMgr.h"
#include "sim/serial/SimAccessory.h"

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

TEST(PeerSwitchRpcTest, TheServerOpensTheDevicesTableOnlyWhenTheBenchAsks) {
    // The device's own table is in this program's temporary folder.
    Sim::SimAccessory handler(Sim::SimAccessory::Kind::PartHandler);
    QString why;
    ASSERT_TRUE(handler.Start(&why)) << why.toStdString();
    const QByteArray savedTmp = qgetenv("TMPDIR"), savedSwitch = qgetenv("KESTREL_SIM_PEERS");
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        // The server's temporary folder is one of its own.
        QTemporaryDir serverTmp;
        ASSERT_TRUE(serverTmp.isValid());
        qputenv("TMPDIR", serverTmp.path().toLocal8Bit());
        if (asked) qputenv("KESTREL_SIM_PEERS", "1");
        else qunsetenv("KESTREL_SIM_PEERS");
        {
            kestrel::test::ServerBench bench;
            kestrel::test::BenchConfig config;
            config.bypass = true;
            config.serialPorts = bench.PortsLeadingNowhere();
            config.serialPorts[1] = handler.LinkPath();
            ASSERT_EQ(bench.Start(config), "");
            // Port writes and reads: the part handler found and set.
            auto h = bench.Mgr().CommPartHandler();
            EXPECT_EQ(h->SetUp(), QString());
        }
        const QString table = QStringLiteral("kestrel-sim-peers-%1.dat").arg(::getuid());
        EXPECT_EQ(QDir(serverTmp.path()).exists(table), asked);
    }
    qputenv("TMPDIR", savedTmp);
    if (savedTmp.isNull()) qunsetenv("TMPDIR");
    qputenv("KESTREL_SIM_PEERS", savedSwitch);
    if (savedSwitch.isNull()) qunsetenv("KESTREL_SIM_PEERS");
}

} // namespace
