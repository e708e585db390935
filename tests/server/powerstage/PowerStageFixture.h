// The power stage across the real RPC: the real emberline simulates the
// analyzer (the Simulator.ini the test writes) on the virtual clock, and the
// test judges by the simulated analyzer's own state, as the bench file
// SimBench.dat records it for other processes (the current the D/A commands,
// the stage lines), never by what the server believes.
#pragma once

#include "tests/server/powerstage/ChildProcesses.h"
#include "tests/support/ServerBench.h"
#include "tests/support/SetupRecords.h"
#include "tests/support/SimulatorIni.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "sim/Environment.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>

#include <unistd.h>

// A diode on channel 1 wired straight to the power stage, behind an external
// supply, the instrument's inputs without errors of their own, matched to the
// parameter file's scale items.
inline QByteArray PowerStageIni(const QByteArray& more = QByteArray()) {
    return "[Analyzer]\r\nNoise=0\r\nDirectChannel=1\r\nExtSupplyVolts=12\r\n"
           "[Thermal]\r\nSlopeTs=40\r\nSlopeTr=40\r\nSlopeTt=40\r\nTrPlace=Sink\r\n"
           "[Scale]\r\nVPortVSense=5.4333\r\nIPortVSense=5.4333\r\n"
           "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\n"
           "CauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n" +
           more + QByteArray(kNoChannelErrorsIni);
}

class PowerStageRpcFixture {
public:
    // The data root: the shipped parameter file with the given [General]
    // keys changed, the Simulator.ini, and serial ports that lead nowhere.
    bool Prepare(const QList<QPair<QByteArray, QByteArray>>& sysparams, const QByteArray& ini) {
        kestrel::test::BenchConfig config;
        config.simulatorIni = ini;
        config.sysparams = sysparams;
        config.serialPorts = mBench.PortsLeadingNowhere();
        if (!mBench.Prepare(config).isEmpty()) return false;
        Sim::Bench().FailOutputs(false);
        return true;
    }
    // Starts the server and calls Init; "" or the failure.
    QString StartServer() {
        const QString err = mBench.StartServer();
        mMgr = mBench.MgrPtr();
        mSys = mBench.SysPtr();
        return err;
    }
    void StopServer() {
        mSys.reset();
        mMgr.reset();
        mBench.Stop();
    }
    void Finish() {
        Sim::Bench().FailOutputs(false);
        StopServer();
    }

    QString AppDir() const { return mBench.AppDir(); }
    QString Log() const { return mBench.Log(); }
    // Serves the server's events until done() or the deadline; done() at the end.
    static bool Serve(const std::function<bool()>& done, int ms = 60000) { return kestrel::test::WaitUntil(done, ms); }
    // The analyzer as it is: the current its D/A commands and its stage lines.
    static double CommandedAmps() { return Sim::Bench().commandAmps.load(); }
    static bool StageOn() { return Sim::Bench().powerStage.load() != 0; }

    // The server this process started.
    static pid_t ServerPid() {
        const std::vector<pid_t> pids = ChildrenNamed(::getpid(), "emberline");
        return pids.size() == 1 ? pids.front() : pid_t(-1);
    }

    kestrel::test::ServerBench mBench;
    std::shared_ptr<_clsTestMgr> mMgr;
    std::shared_ptr<_clsSystem> mSys;
};

// The termination signals a server takes (the orderly shutdown).
struct TerminationSignal {
    int sig;
    const char* name;
};
inline constexpr TerminationSignal kTerminationSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// A server started on the power-stage bench, and its resistance engine held
// for its events.
class PowerStageResistTest : public ::testing::Test, protected PowerStageRpcFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Prepare({}, PowerStageIni()));
        ASSERT_EQ(StartServer(), "");
    }
    void TearDown() override {
        mResist.Reset();
        Finish();
    }
    Rpc::WithEvents<_clsTestResist> mResist;
};
