// The truth of the simulated Kestrel 7: which device sits on each sense
// channel and how the analyzer's amplifiers scale what they measure. Read from
// Simulator.ini (plain INI) in the all-users application-data folder of the
// system (the folder that holds sysparam.dat); every key is optional.
#pragma once

#include <QString>

#include <array>
#include <vector>

namespace Sim {

struct DeviceTruth {
    bool present = false;
    int devType = 1;              // the system's device-type number (1 Diode, ...)
    double kFactor = -500.0;      // junction calibration slope, degC per volt (Tj = K x Vj + b)
    double vj25 = 0.65;           // junction voltage at the sense current at 25 degC, volts
    double heatVolts = 1.2;       // device voltage at the heating current (Iport for a
                                  // 2-terminal device, Vport otherwise), volts
    double gateVolts = 5.0;       // Iport voltage of a 3-terminal device (gate/base drive)
    std::vector<double> cauerR{0.2, 0.8, 2.0};      // K/W, junction first
    std::vector<double> cauerC{0.002, 0.05, 1.5};   // J/K
};

struct Settings {
    // [Analyzer]
    QString model = QStringLiteral("K7");   // "K7.1" takes the current command unmapped
    bool powered = true;
    double currLimit = 10.0;                // A at full current command
    double icmdSlope = 1.0;
    double icmdOffset = 0.0;
    double opAmpOffset = -2.475;            // sense amplifier offset, volts
    double noise = 0.0002;                  // rms noise at every A/D input, volts
    double servoBase = 2.0;                 // servo output at no current, volts
    double servoPerAmp = 0.1;               // servo output rise per ampere
    int outputPorts = 3;                    // output ports the analyzer board reports
    double extSupplyVolts = 0.0;            // external supply voltage the Vport reads with a
                                            // 2-terminal device on the powered channel
    // [Thermal]
    double sinkTemp = 25.0;                 // heat sink / cold plate / chamber, degC
    double trTemp = 25.0;                   // reference thermocouple Tr
    double ttTemp = 25.0;                   // Tt thermocouple
    // Thermocouple amplifiers: degC per volt and offset in degC (Ts, Tr, Tt).
    double slopeTs = 100.0, slopeTr = 100.0, slopeTt = 100.0;
    double offsetTs = 0.0, offsetTr = 0.0, offsetTt = 0.0;
    // [Scale]: engineering unit per A/D volt of the port channels.
    double vportVSense = 10.0;
    double iportVSense = 10.0;
    double vportIHi = 2.0, vportILo = 0.2;
    double iportIHi = 2.0, iportILo = 0.2;
    // [Channel1] .. [Channel8]
    std::array<DeviceTruth, 9> channel{};   // index 1..8
    // [Cycler]
    bool cyclerBoards = true;
    std::array<double, 8> usbTemp{25, 25, 25, 25, 25, 25, 25, 25};
};

// Defaults: one diode on channel 1.
Settings DefaultSettings();
// Reads a settings file over the defaults; a missing file gives the defaults.
// A malformed value keeps the default of its key.
Settings LoadSettings(const QString& path);
// <all-users application data>/Quorvane/Simulator.ini
QString SettingsPath();

} // namespace Sim
