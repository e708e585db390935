// One device of the truth table on a bench of its own: the real server on
// the row's Simulator.ini (the device on channel 1, the analyzer's noise of
// the row), and how a reading is judged.
#pragma once

#include "tests/server/truth/DeviceTable.h"
#include "tests/support/ServerModes.h"
#include "tests/support/TruthModel.h"

#include <gtest/gtest.h>

#include <string>

namespace Truth {

class DeviceRowTest : public ::testing::TestWithParam<TableDevice> {
protected:
    void SetUp() override;
    const Sim::Settings& S() const { return bench.Truth(); }
    const TableDevice& Row() const { return GetParam(); }
    // The device's true thermal resistance, die and package (K/W).
    double Total() const { return TotalRth(S(), 1); }
    // The most power the device takes from the analyzer (its heated voltage
    // at 80 % of the analyzer's current, at most 50 W), and the power that
    // rises its junction by about riseK at steady state within that.
    double MaxWatts() const;
    double WattsForRise(double riseK, double zPerWatt) const;
    // The set-up fields of the device on channel 1.
    void Device(VBArray& setup, const char* name) const;

    kestrel::test::ServerBench bench;
};

// A reading judged against the truth: within 0.5 % of what the system's
// read makes of the device's true curve, always; and within 2 % of the
// truth itself wherever that read comes within 1.5 % of it. Where it does
// not (the device is one the method cannot follow), the departure is
// printed with the row.
void ExpectReading(const std::string& what, double measured, double truth, double chain);

// The line a junction calibration stored for a channel in a device setup
// file, judged against the line the channel's input shows of its device
// against the reference thermocouple: K within 0.5 %, and the temperature
// it gives the device's 25 degC junction voltage within 0.5 degC.
void ExpectCalibratedLine(const QString& setupFile, const Sim::Settings& s, int channel, const std::string& what);

// The printable name of a row for the parameterised tests.
struct RowNamer {
    std::string operator()(const ::testing::TestParamInfo<TableDevice>& info) const { return RowName(info.param); }
};

void PrintTo(const TableDevice& d, std::ostream* os);

} // namespace Truth
