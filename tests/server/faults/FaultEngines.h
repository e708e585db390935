// The engines that drive current into a device, each run as its pages run it
// across the real RPC on the simulated analyzer, with the moment in the
// middle of its run at which the fault table injects a fault. The fault
// table and the client program that dies mid-run (FaultClient.cpp) share
// them.
#pragma once

#include "tests/support/ServerBench.h"

#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace faults {

// Every engine whose run drives current into a device (the heating current,
// pulses and surges, the aging current of the cycler, the analyzer
// calibrator's load current) or, for the junction calibration, the sense
// current and the bath's heater. The system checkout is no run: it writes
// single outputs at the operator's command.
enum class Engine { Resistance, Heating, Pulse, Surge, PowerCycling, JunctionCalib, InstrCalib };
inline constexpr Engine kEngines[] = {Engine::Resistance,   Engine::Heating,       Engine::Pulse,     Engine::Surge,
                                      Engine::PowerCycling, Engine::JunctionCalib, Engine::InstrCalib};
const char* Name(Engine e);
std::optional<Engine> EngineNamed(const QString& name);

// The analyzer an engine runs on: one diode on channel 1 wired straight to
// the power stage behind a 12 V supply, inputs without errors of their own;
// deviceKeys go into that device's section. The power cycler's engine gets
// one cycler unit (its ports carry the devices, portKeys into the section of
// port 1), the junction calibration an oil bath, the instrument calibration
// the analyzer calibrator cabled in place of the device.
kestrel::test::BenchConfig BenchFor(Engine e, const QByteArray& deviceKeys, const QByteArray& portKeys);

class EngineRun {
public:
    static std::unique_ptr<EngineRun> Make(Engine e, _clsTestMgr& mgr, _clsSystem& sys);
    virtual ~EngineRun() = default;

    // The set-up the engine's pages make and the start of its run (the
    // junction line of every channel lineOffset degC off the device's own);
    // "" or why a set-up step was refused.
    virtual QString Start(double lineOffset) = 0;
    // Called by the waiting loop between its turns of the server's events.
    virtual void Pump() {}
    // The run's end came (its last event).
    virtual bool Ended() = 0;
    // The operator's stop of the run.
    virtual void Stop() = 0;
    // The page's clean-up once the run has ended.
    virtual void SwitchOff() = 0;

    // Called once at the engine's moment in the middle of its run (inside an
    // event handler, while the server waits for its answer, unless the board
    // holds the engine there): the current the analyzer commands then is kept.
    std::function<void()> onMidRun;
    // Called at the end of every event the client receives (a frozen client
    // stops answering there).
    std::function<void()> onEvent;
    bool midRun = false;
    double ampsAtMidRun = 0.0;
    // Everything the client was told: user messages, aborts, the texts of
    // progress reports.
    QStringList told;
    // The readings of the instrument calibration's reading command so far.
    int readings = 0;

protected:
    void MidRun();
    void Event() {
        if (onEvent) onEvent();
    }
    // Notes a text the client was told (not an empty one, nor a repeat of the last).
    void Tell(const QString& text);
};

} // namespace faults
