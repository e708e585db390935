// The power-cycler units: up to four units of eight ports, each port a device
// under test on its own Cauer network above its unit's cold plate.
//
// The units listen on the analyzer's relay-driver register and take the byte
// there whenever the sense-source-on bit of the sense register rises (the
// strobe). Byte: port index (port - 1) in bits 0-4, command in bits 5-6
// (0 set DUT: the device of the port is switched onto the analyzer's channel 1
// for a measurement; 1 select port; 2 reset DUTs: no device on channel 1;
// 3 reset shorts: the short latch of the port cleared). Bit 7 is a level, not
// a command: while it is low the units cycle, so every present port that is
// not open carries the aging current whenever the analyzer's power stage is
// on (each port has its own regulator slaved to the current command).
//
// Each cold plate is a thermal mass behind a resistance to its coolant
// (HeatSink); the USB-TEMP module's channel u - 1 reads the plate of unit u.
//
// Ageing, per port, counted in aging cycles (each start of the aging current
// is one cycle):
//   - the Cauer resistances rise by RthRisePerKCycle of their first value per
//     1000 cycles (the capacitances stay);
//   - the heating voltage rises by VoltRisePerKCycle volts per 1000 cycles;
//   - from OpenAtCycle on the bond is open: no current flows;
//   - from ShortAtCycle on the device is shorted: ShortVolts across it, and
//     its junction reads ShortVolts too;
//   - from NoHeatAtCycle on the junction no longer heats (the die has
//     lifted: the power goes straight into the plate);
//   - RippleFraction makes the port's current oscillate around its mean at
//     RippleHz (peak amplitude as a fraction of the current).
#pragma once

#include "sim/Device.h"
#include "sim/HeatSink.h"
#include "sim/SimIni.h"
#include "sim/SimSettings.h"

#include <array>
#include <vector>

namespace Sim {

// The device a cycler port holds unless its section says otherwise: a diode
// whose network settles well inside a second.
DeviceTruth DefaultCyclerDevice();
// Reads [Cycler] Units, [CyclerUnitN] and [CyclerPortN]; the known section
// names are added to known.
CyclerTruth ReadCyclerSettings(SimIni& ini, QStringList& known);
std::vector<SettingProblem> CheckCycler(const CyclerTruth& c);

class CyclerUnits {
public:
    CyclerUnits() = default;
    explicit CyclerUnits(const CyclerTruth& t);

    int Units() const { return truth_.units; }
    const CyclerTruth& Truth() const { return truth_; }

    // --- the command side ---
    // A rising strobe with this byte on the relay register.
    void Strobe(int byte);
    // The level of bit 7: the units cycle while it is low.
    void SetEngagedLevel(bool engaged) { engaged_ = engaged; }
    bool Engaged() const { return engaged_; }
    int DutPort() const { return dut_; }           // 0 none
    int SelectedPort() const { return selected_; } // 0 none
    long CommandCount(int command) const { return cmdCount_[size_t(command & 3)]; }
    bool ShortLatched(int port) const;

    // --- the physics ---
    bool PortPresent(int port) const;
    // The device on the port as it has aged so far (nullptr when none).
    const Device* PortDevice(int port) const;
    // The device switched onto channel 1, or nullptr.
    const Device* Dut() const { return PortDevice(dut_); }
    double PlateTemp(int unit) const;
    double CaseTemp(int port) const { return PlateTemp(UnitOf(port)); }
    double JunctionTemp(int port) const;
    long Cycles(int port) const;
    bool Open(int port) const;
    bool Shorted(int port) const;
    bool Heats(int port) const;
    // The voltage across a port at a current (its junction as it stands).
    double PortVolts(int port, double amps) const;
    double RippleFraction(int port) const;
    double RippleHz(int port) const;
    // Whether the current through a port can flow.
    bool Conducts(int port) const { return PortPresent(port) && !Open(port); }

    // Aging current starts flowing (amps > 0) or stops; each start is one
    // cycle of every port that conducts.
    void SetAgingCurrent(double amps);
    double AgingCurrent() const { return agingAmps_; }
    // Power and mean voltage of the aging ports now.
    double AgingPower(int port) const;
    double MeanAgingVolts() const;
    // dt seconds with the aging current as set and dutPower in the DUT.
    void Advance(double dt, double dutPower);
    // Whether anything changes by itself (plates with mass, warm junctions).
    bool Dynamic() const;

    static int UnitOf(int port) { return (port - 1) / kCyclerPortsPerUnit + 1; }

private:
    struct Port {
        Device dev;
        long cycles = 0;
        bool shortLatch = false;
        double rFactor = 1.0;
    };
    void Age(int port);

    CyclerTruth truth_;
    // The last aged network, for the ports of the same device and cycle
    // count that age with it (its eigen-decomposition is the cost of ageing).
    DeviceTruth agedTruth_;
    ThermalNetwork agedNet_;
    std::array<Port, kCyclerMaxPorts + 1> ports_{};
    std::array<HeatSink, kCyclerMaxUnits + 1> plates_{};
    bool engaged_ = false;
    int dut_ = 0, selected_ = 0;
    std::array<long, 4> cmdCount_{0, 0, 0, 0};
    double agingAmps_ = 0.0;
};

} // namespace Sim
