// The device under test on one sense channel: its wiring (2- or 3-terminal),
// its electrical behaviour at the heating current, its junction as the sense
// channel sees it, and its thermal network to the sink: the die (sim/Die)
// followed by the package's Cauer ladder.
//
// The junction follows the diode law at the sense current I:
//   Vj(I, Tj) = Vj25 + (Tj - 25) / K + n (k / q) (Tj + 273.15) ln(I / Iref)
// so at the reference current Iref the calibration line Tj = K x Vj + b holds
// exactly, and a larger current raises Vj by n kT/q per e-fold (which also
// makes the slope at another current differ from K, as a real junction's
// does).
#pragma once

#include "sim/SimSettings.h"
#include "sim/ThermalNetwork.h"

namespace Sim {

class Device {
public:
    Device() = default;
    // Builds the device's network; the truth must have been checked.
    explicit Device(const DeviceTruth& truth);
    // The same with its network already built from that truth (at rest).
    Device(const DeviceTruth& truth, const ThermalNetwork& network) : truth_(truth), net_(network) { net_.Reset(); }

    const DeviceTruth& Truth() const { return truth_; }
    bool Present() const { return truth_.present; }
    // Power flows through the Iport only (of a device of this type).
    bool TwoTerminal() const { return TwoTerminal(truth_.devType); }
    static bool TwoTerminal(int devType);
    double HeatVolts() const { return truth_.heatVolts; }
    // What the Iport reads of a 3-terminal device whose main terminals are at
    // mainVolts: GateVolts when given, else its control terminal at its
    // drive. An NPN's base stands one junction (0.7 V) above its emitter; a
    // PNP's one junction below its emitter, which the Vport carries (a
    // P-Darlington's two); an N-channel MOSFET's or IGBT's gate at 5 V, a
    // P-channel MOSFET's 5 V below its source.
    double ControlVolts(double mainVolts) const;
    // The voltage across the heated terminals at a heating current and
    // junction temperature: HeatVolts + SeriesOhms x I + TempCoVolts x
    // (Tj - 25), never below 0.
    double HeatingVolts(double amps, double tj) const;
    // Whether that voltage depends on the junction temperature.
    bool TempDependent() const { return truth_.tempCoVolts != 0.0; }

    // The junction voltage at a sense current as a + b x Tj (Tj in degC).
    void JunctionLine(double senseAmps, double* a, double* b) const;

    // The junction's thermal network, die and package: its TotalR() and
    // StepResponse() are the device's true thermal resistance and impedance.
    const ThermalNetwork& Network() const { return net_; }
    ThermalNetwork& Network() { return net_; }

private:
    DeviceTruth truth_;
    ThermalNetwork net_;
};

// The network of a device's truth (the die in front of the package ladder);
// the truth must have been checked.
ThermalNetwork TrueNetwork(const DeviceTruth& truth);

} // namespace Sim
