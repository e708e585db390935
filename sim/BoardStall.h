// A hung transaction of the analyzer's board: a USB transfer that the board
// acknowledges late. A test arms it through the bench
// (Sim::Bench().StallNextOutput(ms, writes = 1)); the next write (or that
// many writes) to the analyzer's outputs then returns only after that much
// real time each, whatever the clock of
// the process (a server on the virtual clock is held as hardware would hold
// it). Reads are never held: the engine's reading loop keeps answering.
// HangBoard(ms) hangs the whole board for ms from the next output write on:
// every write meanwhile waits for the board (a write the library gives up
// leaves the engine's next one to wait for the rest); StallCurrentOff(ms)
// hangs it so from the write that switches the current command off.
// HoldCurrentOn(ms) holds the write that switches the current on, after
// it has taken effect, until ms have passed or the bench lets it go;
// SlowOutputs(ms) holds every output write by ms until it is set back to 0 (a
// slow link: an engine's stop of many writes takes long).
// SlowTcScans(port, ms) holds instead every A/D scan that samples that
// thermocouple port (a thermocouple read that takes long).
//
// No write is held past its USB transfer's deadline (Daq::TransferDeadline,
// 5 s): there the library gives the transfer up and the board answers
// TIMEOUTERROR. A stalled or slow write that times out has not reached the
// outputs; the switch-on of the current, held after it took effect, has.
#pragma once

#include <vector>

namespace Sim {

struct Environment;

// Each takes the bench the board was made on (what Bench() gave it).

// Called by the board on every output write; holds it when a stall is armed
// or the board hangs.
// False when the write's transfer timed out meanwhile.
bool ServeOutputStall(Environment& bench);
// Called by the board on a D/A write that takes the current command from some
// current to none (Sim::Bench().StallCurrentOff(ms)): starts the hang and
// waits for it; false on a time-out.
bool ServeCurrentOffStall(Environment& bench);
// Called by the board as an A/D scan of these channels starts; holds it by the
// largest delay set for the thermocouple ports among them (channel 3 Tr,
// 0 Ts, 4 Tt); true when it was held.
bool ServeTcScanDelay(Environment& bench, const std::vector<int>& channels);
// Called by the board after a D/A write that takes the current command from
// zero to a current (Sim::Bench().HoldCurrentOn(ms)); false when the
// acknowledgement timed out (the current is on all the same).
bool ServeCurrentOnHold(Environment& bench);

}  // namespace Sim
