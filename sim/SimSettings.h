// The truth of the simulated Kestrel 7: which device sits on each sense
// channel, how the analyzer's sources and amplifiers behave, and where the
// thermocouples sit. Read from Simulator.ini (plain INI) in the all-users
// application-data folder of the system (the folder that holds sysparam.dat);
// every key is optional, and a file the simulator cannot honour is refused
// whole (SettingsError), never replaced by defaults.
#pragma once

#include "sim/AirFlowSensor.h"
#include "sim/Bath.h"
#include "sim/ChannelErrors.h"
#include "sim/Die.h"
#include "sim/PortCalibrator.h"
#include "sim/DeviceFailure.h"
#include "sim/ServoLoop.h"
#include "sim/BoosterCalibrator.h"
#include "sim/BoosterCoupling.h"
#include "sim/SimIni.h"
#include "sim/ThermocoupleTable.h"
#include "sim/SwitchingTransient.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Sim {

// The largest ladder a device may have: the network's modes come from an
// eigen-decomposition, and every sample of a scan adds up one term per stage.
constexpr size_t kMaxCauerStages = 256;

struct DeviceTruth {
    bool present = false;
    int devType = 1;              // the system's device-type number (1 Diode, ...)
    double kFactor = -500.0;      // junction calibration slope at the reference sense
                                  // current, degC per volt (Tj = K x Vj + b)
    double vj25 = 0.65;           // junction voltage at the reference sense current at 25 degC, volts
    double senseRefAmps = 0.001;  // the reference sense current, A
    double ideality = 1.0;        // diode-law ideality factor n: Vj rises by n kT/q ln(I / Iref)
    double heatVolts = 1.2;       // device voltage at the heating current (Iport for a
                                  // 2-terminal device, Vport otherwise), volts; a
                                  // 3-terminal device read from a file without the key
                                  // takes the external supply across its main terminals
    // Iport voltage of a 3-terminal device, volts; none: what its base or gate
    // reads at its drive (Device::ControlVolts).
    std::optional<double> gateVolts;
    // The device voltage at the heating current I and junction temperature Tj:
    // heatVolts + seriesOhms x I + tempCoVolts x (Tj - 25), so the power at a
    // fixed current drifts as the junction warms.
    double seriesOhms = 0.0;      // ohms (>= 0)
    double tempCoVolts = 0.0;     // V per K (negative: the voltage falls as it warms)
    // The package's Cauer ladder from the die attach to the sink (sim/Die:
    // the die lies between the junction and its first stage).
    std::vector<double> cauerR{0.2, 0.8, 2.0};      // K/W, die attach first
    std::vector<double> cauerC{0.002, 0.05, 1.5};   // J/K
    DieTruth die;                 // DieR, DieC, DieSegments (sim/Die)
    FailureTruth failure;         // FailAtPulse, FailAboveAmps, FailMode (sim/DeviceFailure)
};

} // namespace Sim

#include "sim/CyclerTruth.h"

namespace Sim {

struct Settings {
    // [Analyzer]
    QString model = QStringLiteral("K7");   // "K7.1" takes the current command unmapped
    bool powered = true;
    double currLimit = 10.0;                // A at full current command
    double icmdSlope = 1.0;
    double icmdOffset = 0.0;
    double opAmpOffset = -2.475;            // sense amplifier offset, volts
    double noise = 0.0002;                  // rms noise at every A/D input, volts
    uint64_t noiseSeed = 1;                 // seed of the noise generator
    double servoBase = 2.0;                 // servo output at no current, volts
    double servoPerAmp = 0.1;               // servo output rise per ampere
    int outputPorts = 3;                    // output ports the analyzer board reports
    // The channels whose devices are wired straight to the power stage, in
    // series, while no relay driver is on. Empty: a channel switch that
    // routes the heating current with the sense lines, so the device of the
    // selected sense channel is the one wired. Relay driver r on puts the
    // device of channel r in the path.
    std::vector<int> directChannels;
    // The external supply behind the rear panel, which the Vport reads while
    // the supplies are on (unless a 3-terminal device conducts). None: the
    // supply set for the device that is heated (SupplyVolts), so that every
    // device type runs its tests without a supply, headroom or power-stage
    // stop.
    std::optional<double> extSupplyVolts;
    double senseAmps1 = 0.001;              // the first sense source, A
    double senseAmps2 = 0.005;              // the second source on its 5 mA setting, A
    double senseAmpsAdj = 0.010;            // the second source on its adjustable setting, A
    double senseOpenVolts = 2.6;            // the sense channel with no sense current (the
                                            // Lo compliance level), volts
    // [Thermal]
    double sinkTemp = 25.0;                 // heat sink / cold plate / chamber, degC
    // The sink and its ambient (sim/HeatSink): the ambient follows its set
    // point through chamberLag; the sink is sinkMass behind sinkToAir (still
    // air) that the wind tunnel's flow lowers as 1 / (1 + v / sinkFlowRef).
    double chamberLag = 0.0;                // s
    double sinkMass = 0.0;                  // J/K
    double sinkToAir = 0.0;                 // K/W
    double sinkFlowRef = 200.0;             // ft/min
    // Where Tr sits: on the sink or cold plate ("Sink"), or in the air of the
    // wind tunnel or chamber ("Air").
    QString trPlace = QStringLiteral("Sink");
    // [WindTunnel]: air speed per volt of the tunnel's output (0..10 V for
    // the output byte 0..255), ft/min.
    double windFtPerMinPerVolt = 100.0;
    // The rest of the fan's curve and the reference sensor (sim/AirFlowSensor).
    double windFlowOffset = 0.0;            // ft/min
    double windFlowCurvature = 0.0;         // ft/min per V^2
    double windSensorGain = 0.0;            // fraction ([WindTunnel] SensorGain in %)
    WindTunnelTruth Wind() const { return {windFtPerMinPerVolt, windFlowOffset, windFlowCurvature, windSensorGain}; }
    // The reference (Tr) and extra (Tt) thermocouples sit on the sink: they
    // read its temperature plus their offset, through a first-order lag.
    double trDelta = 0.0, trLag = 0.0;      // K, s
    double ttDelta = 0.0, ttLag = 0.0;
    // Thermocouple amplifiers: degC per volt and offset in degC (Ts, Tr, Tt),
    // as the shipped system parameters and a calibration reset describe them.
    double slopeTs = 40.0, slopeTr = 40.0, slopeTt = 40.0;
    double offsetTs = 0.0, offsetTr = 0.0, offsetTt = 0.0;
    // Thermocouples left unplugged: their inputs read open-circuit (up-scale).
    bool trOpen = false, tsOpen = false, ttOpen = false;
    // [Scale]: engineering unit per A/D volt of the port channels: the items
    // of a 10 A, 50 V analyzer after a calibration reset (the shipped ones).
    double vportVSense = 5.4333;
    double iportVSense = 5.4333;
    double vportIHi = 2.0, vportILo = 0.2;
    double iportIHi = 2.0, iportILo = 0.2;
    // [ChannelErrors]: the input stages' own gain and offset errors, as small
    // as the factory's calibration leaves them.
    ChannelErrors errors = FactoryChannelErrors();
    // [Calibrator]: the analyzer calibrator accessory (absent unless given).
    CalibratorTruth calibrator;
    // [TcCalibrator]: the thermocouple calibrator's table and error.
    TcCalibratorTruth tcCalibrator;
    // [Channel1] .. [Channel8]
    std::array<DeviceTruth, 9> channel{};   // index 1..8
    // [Cycler]
    bool cyclerBoards = true;
    std::array<double, 8> usbTemp{25, 25, 25, 25, 25, 25, 25, 25};
    // [Cycler] Units, [CyclerUnitN], [CyclerPortN] (sim/CyclerUnits)
    CyclerTruth cycler;
    // [Bath], with the BathLag and VjCurvature keys of the channel sections
    BathTruth bath;
    // [Servo]: the current regulator (sim/ServoLoop)
    ServoTruth servo;
    // [Booster]: the power port fed through the booster (sim/BoosterCoupling)
    BoosterTruth booster;
    // [BoosterCalibrator]: the shunt across the booster's output (sim/BoosterCalibrator)
    BoosterCalibratorTruth boosterCalibrator;
    // [Radiometer] Efficiency: the share of an LED-compensated device's
    // (type 12) electrical power that leaves it as light, which the simulated
    // radiometer reads; the rest heats the junction (-1: none leaves).
    double lightEfficiency = -1.0;
    // [Transient]: the switching transient and the sense current's self-heating
    SwitchingTruth switching;
};

// Defaults: one diode on channel 1.
Settings DefaultSettings();
// The external supply a device of a type stands on: ExtSupplyVolts when the
// settings give it, else what the system gives the type: 12 V to a
// 3-terminal device, whose main terminals carry its power (the system
// parameters' supply for 3-terminal devices), 8 V to a 2-terminal device,
// whose power stage then stays within its 85 W at the analyzer's full 10 A
// (the system's heating-voltage maximum for 2-terminal devices).
double SupplyVolts(const Settings& s, int devType);
// Reads a settings file over the defaults; a missing file gives the defaults.
// Throws SettingsError naming the file, line, section and key of every value
// it cannot honour, and every key or section it does not know.
Settings LoadSettings(const QString& path);
// The problems of settings made in code (empty when they can be honoured);
// section and key are those of the file.
std::vector<SettingProblem> Check(const Settings& s);
std::vector<SettingProblem> CheckDevice(const DeviceTruth& d, const QString& section);
// Throws SettingsError for problems of settings made in code.
void ThrowIfProblems(const std::vector<SettingProblem>& problems);
// <all-users application data>/Quorvane/Simulator.ini
QString SettingsPath();

} // namespace Sim
