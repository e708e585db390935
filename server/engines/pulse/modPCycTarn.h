// The Tarn power-cycler units: each command byte goes to the analyzer's relay
// register and the units take it on a strobe of the sense-source-on bit of the
// sense register. Byte: port index (port - 1) in bits 0-4, command in bits 5-6
// (0 set DUT, 1 select port, 2 reset DUTs, 3 reset shorts), bit 7 set while
// cycling is not engaged. No command does anything without a cycler unit.
#pragma once

#include <cstdint>

namespace modPCycTarn {

// Connects the device of one port (1..32) for a measurement: releases
// cycling and resets the DUTs first.
void SetDUTCmd(int16_t port);
void SelectPortCmd(int16_t port);
// Reset the DUTs, or the shorts, at the port of the last set-DUT or
// select-port command.
void ResetDUTsCmd();
void ResetShortsCmd();

// Sets or clears the engaged flag and writes the byte (no strobe).
void EngageCyclingCmd(bool bEnable);
// A command is on the register (its strobe may be yielding): commands that
// arrive meanwhile are queued and run after it, in order.
bool CommandBusy();

// The exercise run of the first unit that the system checkout starts, so a
// technician can watch the unit respond. Errors reach the caller.
void ExecuteTarnTests();

// The command value with the engaged bit, as written to the relay register.
void WriteCycCmdByte();
// Lowers the strobe when it is high.
void ReleaseCmdLatch();
// One strobe: release, high, low.
void StrobeCmdLatch();

} // namespace modPCycTarn
