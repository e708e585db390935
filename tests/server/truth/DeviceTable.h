// The devices the truth tests run every test mode on: a table drawn from a
// fixed seed, so that every run meets the same devices and a failing row can
// be run again alone, and the devices on which the system's junction read
// cannot follow the true curve (the tests judge those against what the read
// makes of it).
//
// A row is a device as a Simulator.ini section describes it: its junction
// (type, K-factor, voltage at 25 degC), its heated voltage, its die (a
// silicon slab of a chosen thickness and area: resistance thickness / (k A),
// capacity c_v A thickness, time constant thickness^2 / diffusivity) and the
// package's Cauer ladder behind it (3 to 24 stages whose time constants rise
// geometrically from a few times the die's, the ladder's slowest term set),
// with the analyzer's noise its own. The table covers the totals from 0.2 to
// 20 K/W and the stage counts from 3 to 24 in even steps, each row with some
// jitter of its own.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace Truth {

struct TableDevice {
    QString name;
    int devType = 1;               // the system's device-type number
    double kFactor = -500.0;       // degC/V
    double vj25 = 0.65;            // V
    double heatVolts = 1.5;        // V across the heated terminals
    double dieR = 0.0, dieC = 0.0; // K/W, J/K (0: no die)
    std::vector<double> cauerR, cauerC;
    double noise = 0.0002;         // V rms at every A/D input
    uint64_t noiseSeed = 1;
    double total = 0.0;            // K/W, die and package

    double DieTimeConstant() const { return dieR * dieC; }
    // The keys of the device in a [ChannelN] or [CyclerPortN] section.
    QByteArray Keys() const;
    // A Simulator.ini with the row's analyzer noise and the device on
    // channel 1, and nothing else.
    QByteArray SimulatorIni() const;
};

// The seeded table: devices whose die has a time constant of 1 ms or more,
// on a cold plate (the slowest term of the ladder from 5 to 40 s).
std::vector<TableDevice> SeededTable();

// Devices of the same kind for the cycler's ports: one junction for all (a
// lot of one device type, which the power cycling converts with the one
// calibration of its set-up), each port's network settling within a
// fraction of a second on the cycler's plate (its slowest term from 60 to
// 150 ms), so that an evaluation pulse of a second outlasts it and the
// off-time of an aging cycle lets it cool.
std::vector<TableDevice> SeededCyclerTable(int ports);

// Devices on which the read's square-root extrapolation from the
// measurement delay does not follow the true curve: a small LED die (1 x 1 x
// 0.15 mm of silicon carrier, a time constant of 0.25 ms) and a ladder
// without a die whose first, lumped stage settles in 30 us, inside a
// 100 us delay.
std::vector<TableDevice> MethodLimitDevices();

// The row's name for a parameterised test.
inline std::string RowName(const TableDevice& d) { return d.name.toStdString(); }

} // namespace Truth
