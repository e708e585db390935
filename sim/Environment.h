// The bench around the simulated analyzer: what the simulated wind tunnel and
// temperature chamber were last set to through their serial links, the power
// of the device the analyzer drives (which the spectroradiometer of an LED
// device reads its light from), what the booster's supply was set to over its
// bus (which the analyzer's power port sees through the booster), and the
// analyzer's relay drivers as last loaded (relay driver 1 switches the heater
// of a calibration bath or oven) and its power stage, which a test in another
// process than the server can look at.
//
// The accessories run in threads of their own behind pseudo-terminals, often
// in another process than the analyzer model (a test drives the real
// emberline, which simulates the analyzer, while the test process hosts the
// accessories). So the bench is a small file in the all-users
// application-data folder mapped shared into every process that uses it, and
// its values are lock-free atomics: a wind-tunnel command written before the
// tunnel's reply is seen by the analyzer as soon as the server has the reply.
#pragma once

#include <atomic>
#include <cstdint>

namespace Sim {

struct Environment {
    uint32_t magic;
    // Output byte of the wind tunnel's D/A (0..255); -1 before any command.
    std::atomic<int32_t> windLevel;
    // Chamber or cold-plate set point in degC, counted by generation so a
    // repeated set point is still seen; generation 0 means none was sent.
    std::atomic<double> chamberSetPoint;
    std::atomic<uint64_t> chamberGeneration;
    // Electrical power (W) of the device the analyzer drives now, and its
    // device type (0 none).
    std::atomic<double> devicePower;
    std::atomic<int32_t> deviceType;
    // The booster's supply (the first supply on the booster bus): the voltage
    // and current limit it was set to, and its output (1 on, 0 off; -1 no
    // booster bus has run).
    std::atomic<double> boosterVolts;
    std::atomic<double> boosterAmps;
    std::atomic<int32_t> boosterOutput;
    // The thermocouple calibrator: its set point in degC (tcCalSet 0 until
    // the first command), the port its cable is on (TcTypes 1 Tr, 2 Ts, 3 Tt;
    // 0 none) and the ports whose own thermocouple is unplugged (bit p for
    // port p), which read open-circuit.
    std::atomic<double> tcCalTemp;
    std::atomic<uint64_t> tcCalSet;
    std::atomic<int32_t> tcCalPort;
    std::atomic<int32_t> tcOpenPorts;
    // The analyzer calibrator's dials as the operator set them (calSet 0:
    // never, the settings' Volts and Amps hold).
    std::atomic<double> calVolts;
    std::atomic<double> calAmps;
    std::atomic<uint64_t> calSet;

    void SetCalibrator(double volts, double amps) {
        calVolts.store(volts);
        calAmps.store(amps);
        calSet.fetch_add(1);
    }

    // A new set point of the thermocouple calibrator: a serial one when it
    // takes a command, or the operator's manual calibrator (a test dials it
    // when the page prompts for a temperature).
    void DialTcCalibrator(double degC) {
        tcCalTemp.store(degC);
        tcCalSet.fetch_add(1);
    }

    // The operator's cabling for a thermocouple calibration: every port's
    // thermocouple unplugged and the calibrator on port (0: thermocouples
    // plugged back, no calibrator).
    void CableTcCalibrator(int port) {
        tcCalPort.store(port);
        tcOpenPorts.store(port == 0 ? 0 : (2 | 4 | 8));
    }

    // The external supply behind the analyzer's rear panel switched off
    // (1) or on (0): the Vport reads no supply and no current flows, as with
    // the failure switch of a test in the server's process.
    std::atomic<int32_t> extSupplyOff;
    // The analyzer's A/D scans fail (1) as a broken USB transfer does: every
    // scan started is refused with a communication error; single reads and
    // outputs go on.
    std::atomic<int32_t> scansFail;

    // The relay driver register as last loaded (bit r-1 drives relay r) and
    // how many loads there were.
    std::atomic<int32_t> relayByte;
    std::atomic<uint64_t> relayLoads;
    // The power stage as the analyzer's lines 13 and 14 last set it (1 on,
    // both high; 0 off), so a test in another process sees a stop leave it off.
    std::atomic<int32_t> powerStage;
    // The current the analyzer's D/A channel 0 last commanded (A).
    std::atomic<double> commandAmps;

    // A hung transaction of the analyzer's board: the next write to its
    // outputs (digital lines or D/A) after StallNextOutput is acknowledged
    // only after that many milliseconds of real time (see sim/BoardStall.h);
    // with writes > 1, so is each of that many writes in a row (a stop of
    // several writes that takes longer than one transfer may).
    std::atomic<int32_t> outputStallMs;
    std::atomic<int32_t> outputStallWrites;   // writes still to hold
    std::atomic<uint64_t> outputStalls;   // stalls served (one per held write)

    void StallNextOutput(int ms, int writes = 1) {
        outputStallMs.store(ms);
        outputStallWrites.store(ms > 0 ? writes : 0);
    }
    // A hung board: from the next write to its outputs on, the board
    // acknowledges no write for that many milliseconds of real time. Each
    // write meanwhile waits for it, at most to its own transfer's deadline,
    // where it is given up without reaching the outputs; the engine's next
    // write waits for the rest. The write that outlasts the hang serves it
    // (one in outputStalls). hangEndNs: the end of the hang in progress on
    // the system's monotonic clock (0: none), shared by every process.
    std::atomic<int32_t> hangNextMs;
    std::atomic<int64_t> hangEndNs;
    void HangBoard(int ms) { hangNextMs.store(ms); }
    // The same hang, from the next D/A write that takes the current command
    // (D/A 0) from some current to none: the moment an engine stops a device
    // it was driving, whatever it wrote to the board before. The current is
    // judged by the amps the command asks for (10 V asks for none on an
    // inverted command input).
    std::atomic<int32_t> currentOffStallMs;
    void StallCurrentOff(int ms) { currentOffStallMs.store(ms); }
    // The next D/A write that switches the current on (from no current to
    // some) takes effect at once but is acknowledged only after that many
    // milliseconds of real time, or as soon as ReleaseCurrentOn is called
    // (which also disarms a hold not yet served): the board holds the engine
    // while the current flows. currentOnHeld is 1 while the write is held.
    std::atomic<int32_t> currentOnHoldMs;
    std::atomic<int32_t> currentOnHeld;
    void HoldCurrentOn(int ms) { currentOnHoldMs.store(ms); }
    void ReleaseCurrentOn() {
        currentOnHoldMs.store(0);
        currentOnHeld.store(0);
    }
    // A slow link: every output write is acknowledged that many milliseconds
    // of real time late until SlowOutputs(0), so an engine that makes several
    // writes to stop takes that many times as long.
    std::atomic<int32_t> outputDelayMs;
    void SlowOutputs(int ms) { outputDelayMs.store(ms); }

    // The analyzer's other output registers and D/A channels as last written,
    // with load counts, for checks from another process: the sense channel
    // register (bit c-1 for channel c), the sense bits (sense off, source 2,
    // 5 mA, Lo compliance), the device configuration (charge-dump lines), the
    // servo-gain counter and its resets, and the D/A output volts.
    std::atomic<int32_t> senseChannelByte;
    std::atomic<uint64_t> senseChannelLoads;
    std::atomic<int32_t> senseBits;
    std::atomic<uint64_t> senseLoads;
    std::atomic<int32_t> devConfigByte;
    std::atomic<uint64_t> devConfigLoads;
    std::atomic<int32_t> servoCount;
    std::atomic<uint64_t> servoResets;
    std::atomic<double> daVolts[4];
    std::atomic<uint64_t> daWrites;
    // The cycler units' command bytes as they took them (at each strobe),
    // the latest 32 in a ring: command k (from 0) is cyclerCmds[k % 32].
    std::atomic<int32_t> cyclerCmds[32];
    std::atomic<uint64_t> cyclerCmdCount;

    // A slow thermocouple input (a settling amplifier, a long cable): every
    // A/D scan that samples thermocouple port p (1 Tr, 2 Ts, 3 Tt) is
    // acknowledged tcScanDelayMs[p] of real time late, whatever clock the
    // server runs on, until SlowTcScans(p, 0) (see sim/BoardStall.h).
    // tcScanHeld is the port whose scan is being held now (0 none) and
    // tcScansHeld counts the scans held.
    std::atomic<int32_t> tcScanDelayMs[4];
    std::atomic<int32_t> tcScanHeld;
    std::atomic<uint64_t> tcScansHeld;
    void SlowTcScans(int port, int ms) {
        if (port >= 1 && port <= 3) tcScanDelayMs[port].store(ms);
    }

    // The analyzer's digital outputs fail as a broken USB transfer does
    // (FailOutputs(true)): every write to its output ports (a line, a port or
    // a digital scan of register loads) is refused with a communication
    // error; inputs and the D/A go on. The switch is on only while the word
    // holds its own key, so a bench file that a build without it wrote there
    // leaves it off.
    static constexpr int32_t kOutputsFailOn = 0x4F555446;   // "FTUO"
    std::atomic<int32_t> outputsFail;
    void FailOutputs(bool on) { outputsFail.store(on ? kOutputsFailOn : 0); }
    bool OutputsFail() const { return outputsFail.load() == kOutputsFailOn; }

    void SetChamber(double degC) {
        chamberSetPoint.store(degC);
        chamberGeneration.fetch_add(1);
    }
    bool HeaterRelayOn() const { return (relayByte.load() & 1) != 0; }
    void Reset();
};

// The bench of the present data root (<all-users application data>/Quorvane/
// SimBench.dat, created on first use); a process-local bench when that file
// cannot be mapped. The same root always gives the same bench.
Environment& Bench();

} // namespace Sim
