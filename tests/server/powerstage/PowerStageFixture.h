// The power stage across the real RPC: the real emberline simulates the
// analyzer (the Simulator.ini the test writes) on the virtual clock, and the
// test judges by the simulated analyzer's own state, as the bench file
// SimBench.dat records it for other processes (the current the D/A commands,
// the stage lines), never by what the server believes.
#pragma once

#include "tests/server/core/CoreTestSupport.h"
#include "tests/server/powerstage/ChildProcesses.h"
#include "tests/support/EmberlineClient.h"
#include "tests/support/SetupRecords.h"
#include "tests/support/SimulatorIni.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "sim/Environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <functional>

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
    // The data root, its parameter file and Simulator.ini; the serial ports
    // lead nowhere.
    bool Prepare(const QByteArray& sysparam, const QByteArray& ini) {
        if (!mDir.isValid() || qEnvironmentVariable("EMBERLINE_EXE").isEmpty()) return false;
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
        qputenv("KESTREL_SILENT", "1");
        qputenv("KESTREL_CLOCK", "virtual");
        for (const char* d : {"Data/Resist", "Data/Heating", "Data/Pulse", "Data/Surge", "Data/PowerCycle", "Data/CalCerts"})
            if (!QDir().mkpath(AppDir() + d)) return false;
        QByteArray ports = "[Ports]\r\n";
        for (int n = 1; n <= 16; ++n)
            ports += "COM" + QByteArray::number(n) + "=" + (mDir.path() + "/absent/tty" + QString::number(n)).toLocal8Bit() + "\r\n";
        if (!Write(AppDir() + "sysparam.dat", sysparam) || !Write(AppDir() + "Simulator.ini", ini) ||
            !Write(AppDir() + "SerialPorts.ini", ports))
            return false;
        Sim::Bench().Reset();
        Sim::Bench().FailOutputs(false);
        return true;
    }
    // Starts the server and calls Init; "" or the failure.
    QString StartServer() { return StartEmberline(mMgr, mSys); }
    void StopServer() { StopEmberline(mMgr, mSys, AppDir()); }
    void Finish() {
        Sim::Bench().FailOutputs(false);
        StopServer();
        qunsetenv("KESTREL_ROOT");
        qunsetenv("KESTREL_SILENT");
        qunsetenv("KESTREL_CLOCK");
    }

    QString AppDir() const { return mDir.path() + "/CommonAppData/Quorvane/"; }
    QString Log() const { return TestLogText(AppDir()); }
    static bool Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    // Serves the server's events until done() or the deadline; done() at the end.
    static bool Serve(const std::function<bool()>& done, int ms = 60000) {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return done();
    }
    // The analyzer as it is: the current its D/A commands and its stage lines.
    static double CommandedAmps() { return Sim::Bench().commandAmps.load(); }
    static bool StageOn() { return Sim::Bench().powerStage.load() != 0; }

    // The server this process started.
    static pid_t ServerPid() {
        const std::vector<pid_t> pids = ChildrenNamed(::getpid(), "emberline");
        return pids.size() == 1 ? pids.front() : pid_t(-1);
    }

    QTemporaryDir mDir;
    std::shared_ptr<_clsTestMgr> mMgr;
    std::shared_ptr<_clsSystem> mSys;
};
