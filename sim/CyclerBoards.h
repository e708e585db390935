// The power cycler's data-acquisition modules: a 24-line digital board (four
// ports, configured by the server, outputs kept), a counter board (present,
// unused) and a temperature module with eight thermocouple inputs.
#pragma once

#include "platform/daq/DaqBoard.h"

#include <array>
#include <functional>

namespace Sim {

class CyclerDioBoard : public Daq::IBoard {
public:
    QString Name() const override { return QStringLiteral("USB-DIO24"); }
    int DConfigPort(int port, int direction) override;
    int DOut(int port, uint16_t value) override;
    int DIn(int port, uint16_t* value) override;
    int Direction(int port) const;          // 0 unset, 1 out, 2 in (ports 10..13)
    uint16_t Output(int port) const;
    bool failConfig = false;

private:
    std::array<int, 4> dir_{0, 0, 0, 0};
    std::array<uint16_t, 4> out_{0, 0, 0, 0};
};

class CyclerCtrBoard : public Daq::IBoard {
public:
    QString Name() const override { return QStringLiteral("USB-CTR"); }
};

class CyclerTempBoard : public Daq::IBoard {
public:
    QString Name() const override { return QStringLiteral("USB-TEMP"); }
    int TIn(int chan, int scale, float* value, int options) override;
    std::array<double, 8> temps{25, 25, 25, 25, 25, 25, 25, 25};
    bool fail = false;
    // A channel wired to a cold plate of the cycler units answers from it
    // (true and the temperature in degC); the others read temps.
    std::function<bool(int chan, double* degC)> live;
};

} // namespace Sim
