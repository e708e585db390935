// The analyzer's power stage: the heating current it drives, through the
// current regulator (sim/ServoLoop), into one string of devices in series
// (the heating path), and what its V and I ports read.
//
// The heating path: the devices of the relay drivers that are on (driver r:
// the device on channel r); with none on, those the fixture wires straight to
// the stage ([Analyzer] DirectChannel), or without such wiring the device of
// the selected sense channel. With cycler units the relay register carries
// their commands and the path is their measurement line (channel 1).
//
// The stage drives the path while the supplies (line 18, latched), the power
// enable (line 12) and the stage lines (13 and 14) are on, until a pulse of
// set duration has run out. Every device of the string carries the one
// current and dissipates it at its own voltage; an open device opens the
// string, a shorted one adds only its series resistance, and the compliance
// limits the current where the string's voltage reaches what the stage can
// hold. Through the booster ([Booster] Coupled) its supply and pass stage set
// what flows. The port calibrators and the booster calibrator, when cabled,
// take the devices' place on the ports; the cycler units' ports age under the
// commanded current.
#pragma once

#include "sim/BoosterCoupling.h"
#include "sim/CyclerUnits.h"
#include "sim/Device.h"
#include "sim/DeviceFailure.h"
#include "sim/ServoLoop.h"
#include "sim/SimSettings.h"

#include <array>
#include <cstdint>

namespace Sim {

// What flows through the stage now and what its ports read.
struct Electrical {
    double current = 0.0;     // A through the heating path
    int path = 0;             // its devices (bit c for channel c)
    int heated = 0;           // its lowest channel, 0 none
    double power = 0.0;       // W in the path's devices
    std::array<double, 9> chPower{};   // W in each device of the path
    std::array<double, 9> chHeat{};    // W of it that heats its junction
    double vportV = 0, vportI = 0, iportV = 0, iportI = 0;
    double servo = 0.0;
    double aging = 0.0;       // A through each cycling port of the cycler units
    bool driving = false;     // the regulator drives the powered device
    bool flowing = false;     // and is set to carry current
    double boosterSinkPower = 0.0;   // W on the booster's heat sink
    double boosterVolts = 0.0;       // its supply's voltage
    double heat = 0.0;               // W of the power that heats the devices (an LED's light leaves)
};

// What the board's lines and outputs, its failures and the bench set for the
// stage at present.
struct StageControls {
    uint32_t lines = 0;        // the three output banks, line n at bit n
    bool mains = false;        // the analyzer powered and not switched off
    bool supplies = false;     // and its supplies latched on
    bool pulseExpired = false; // a pulse of set duration has run out
    double commandAmps = 0.0;  // the current command (D/A 0)
    double preload = 0.0;      // V of the servo preload (D/A 1 driven negative, >= 0)
    int servoGain = 1;         // from the counter and its range line
    int relayByte = 0;         // the relay driver register
    int senseChannel = 0;      // the sense channel register (1..8, 0 none)
    bool interlockOpen = false, noPortCurrent = false, fuseBlown = false, noExtSupply = false;
    double calVolts = 0.0, calAmps = 0.0;   // the port calibrator's dials
    BoosterSupply booster;     // the booster's supply as its bus set it
    bool Line(int n) const { return (lines >> n) & 1u; }
};

class PowerStage {
public:
    // The devices on the fixture's channels, as the board holds them.
    class Fixture {
    public:
        // The device wired on a channel: with cycler units, channel 1 is the
        // units' measurement line (the DUT a set-DUT command connected).
        virtual const Device& Dev(int channel) const = 0;
        // The device mounted on a channel's own socket.
        virtual const Device& Mounted(int channel) const = 0;
        virtual DeviceFailure& FailureOf(int channel) = 0;
        // Where a channel's device case sits, degC.
        virtual double CaseTemp(int channel) const = 0;
        virtual CyclerUnits* Units() const = 0;

    protected:
        ~Fixture() = default;
    };

    PowerStage(const Settings& st, const BoosterCoupling& booster, Fixture& fixture)
        : st_(st), booster_(booster), fix_(fixture), loop_(st.servo) {}
    PowerStage(const PowerStage&) = delete;
    PowerStage& operator=(const PowerStage&) = delete;

    static bool InPath(int path, int channel) { return channel >= 1 && channel <= 8 && ((path >> channel) & 1); }
    // The lowest channel of a path (0 none): its device's terminals decide
    // which port carries the current.
    static int Lead(int path);
    // A channel on the cycler units' measurement line with a DUT connected.
    static bool CyclerDutOn(const CyclerUnits* units, int channel) {
        return units && channel == 1 && units->DutPort() > 0;
    }
    // The devices the heating current flows through (bit c for channel c),
    // as the relay driver and sense channel registers select them.
    int Path(int relayByte, int senseChannel) const;
    int Path(const StageControls& c) const { return Path(c.relayByte, c.senseChannel); }
    // Every device of the path is there to conduct.
    bool PathPresent(int path) const;
    // A device's voltage at a current, and the path's devices in series.
    double DeviceVolts(int channel, double amps) const;
    double PathVolts(int path, double amps) const;
    // The port readings of the powered device at a current and servo drive.
    void Ports(Electrical& e, double amps, double drive, const StageControls& c) const;

    // The stage at time now: the regulator takes any change of its inputs
    // then, and a device whose current limit the current passes fails.
    const Electrical& Update(double now, const StageControls& c);

    // What the last Update found.
    const Electrical& Last() const { return elec_; }
    const ServoLoop& Loop() const { return loop_; }
    // When a driven device breaks by its current (< 0 none), and its break.
    double FailAt() const { return failAt_; }
    void FailDue();

private:
    ServoLoop::Inputs LoopInputs(int path, const StageControls& c) const;

    const Settings& st_;
    const BoosterCoupling& booster_;
    Fixture& fix_;
    ServoLoop loop_;
    int loopPath_ = 0;                  // the devices the regulator drives
    double failAt_ = -1.0;              // when a driven device breaks by its current, or < 0
    int failChannel_ = 0;               // which one
    Electrical elec_;
};

} // namespace Sim
