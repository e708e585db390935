// The real emberline on its simulated Kestrel 7, across the real RPC, for
// the tests that judge an engine against the simulator's settings.
//
// A bench owns a data root of its own (KESTREL_ROOT, set while it lives, so
// the simulated accessories a test starts afterwards share its bench file)
// and the virtual clock. Start writes the data root as scripts/run.sh leaves
// it (the shipped Sysparam.dft as sysparam.dat and beside it, Data/), then
// the files the test gives (a Simulator.ini, or none for the simulator's
// defaults; changed system parameters; the serial-port table of the
// accessories), starts the server and initialises it. The truth is read from
// the very Simulator.ini the server's simulator reads. Every wait has a
// deadline.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "sim/SimSettings.h"
#include "tests/support/TruthModel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace kestrel::test {

struct BenchConfig {
    // The simulator's settings file; none: the simulator's defaults.
    std::optional<QByteArray> simulatorIni;
    // System parameters of the [General] section that differ from the
    // shipped file: key and value.
    QList<QPair<QByteArray, QByteArray>> sysparams;
    // Serial ports of simulated accessories: COM number and device path.
    QMap<int, QString> serialPorts;
    // Further files below the application-data folder: relative path, bytes.
    QMap<QString, QByteArray> files;
    // Init in no-hardware (bypass) mode.
    bool bypass = false;
};

class ServerBench {
public:
    ServerBench();
    ~ServerBench();
    ServerBench(const ServerBench&) = delete;
    ServerBench& operator=(const ServerBench&) = delete;

    // Writes the data root and starts and initialises the server; an empty
    // text on success, else what went wrong.
    QString Start(const BenchConfig& config);
    // Writes the data root only (for a server another program starts, or
    // StartServer later); an empty text on success.
    QString Prepare(const BenchConfig& config);
    // Releases the server and waits (with a deadline) until it has logged its
    // stop. Safe to call more than once.
    void Stop();
    // Starts and initialises the server (again, after Stop) on the data root
    // as Prepare or the run before left it; an empty text on success.
    QString StartServer();

    // The serial-port table's entries of a bench without accessories: every
    // port leads to a path where no device is.
    QMap<int, QString> PortsLeadingNowhere() const;

    _clsTestMgr& Mgr() const { return *mgr_; }
    const std::shared_ptr<_clsTestMgr>& MgrPtr() const { return mgr_; }
    _clsSystem& Sys() const { return *sys_; }
    const std::shared_ptr<_clsSystem>& SysPtr() const { return sys_; }

    // The data root (KESTREL_ROOT), for a test's own files beside it.
    QString Root() const { return dir_.path(); }

    // <root>/CommonAppData/Quorvane/ and its data folder of a test type
    // ("Resist", "Heating", ...).
    QString AppDir() const;
    QString DataDir(const QString& kind) const;
    QString Log() const;
    // The settings the server's simulator runs on.
    const Sim::Settings& Truth() const { return truth_; }

    // A setup of a test type as a setup page writes it: the server's set-up
    // array for the type, changed by edit, written through clsSystem.
    void WriteSetup(TestTypes type, const std::function<void(VBArray&)>& edit);
    Variant SetupData(TestTypes type);
    // A setup page's selection of a stored setup: the file of the name the
    // array holds read into it; false when it could not be read.
    bool ReadSetup(TestTypes type, Variant& setup);

    // The shipped system parameters (the build's Sysparam.dft).
    static QByteArray ShippedSysparam();

    // The system's junction read of samples at a measurement delay, as the
    // server's system parameters set its smoothing.
    Truth::Read JunctionRead(int samples, int delayUs) const;

private:
    QMap<QByteArray, QByteArray> savedEnv_;
    QTemporaryDir dir_;
    bool bypass_ = false;
    std::shared_ptr<_clsTestMgr> mgr_;
    std::shared_ptr<_clsSystem> sys_;
    Sim::Settings truth_;
};

// Dispatches the test process's events (the server's events arrive through
// them) until done() holds or ms of real time have passed; true when done.
bool WaitUntil(const std::function<bool()>& done, int ms);

// An array of variants of the items from lowerBound on.
Variant Items(std::initializer_list<Variant> items, int lowerBound = 1);
// A set-up phase's input as the pages build it: an array from 0 whose items
// (the phase first) stand from 1 on.
Variant Phase(std::initializer_list<Variant> items);

// The linear junction calibration of channels 1..8 in a setup array: the
// line each channel's input shows of its simulated device at the sense
// current (channels without a device get the default diode's line).
void SetTrueCalibration(VBArray& setup, const Sim::Settings& truth, double senseAmps);

// The set-up fields of the device on a channel: the setup's name and
// comment, the device's type and the line its input shows of it at the
// first sense current (every channel calibrated so).
void SetDeviceFields(VBArray& setup, const Sim::Settings& truth, int channel, const QString& name,
                     const QString& comment);

// The heating current that gives a device a power at 25 degC.
double AmpsFor(const Sim::Settings& truth, int channel, double watts);

} // namespace kestrel::test
