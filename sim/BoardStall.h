// A hung transaction of the analyzer's board: a USB transfer that the board
// acknowledges late. A test arms it through the bench
// (Sim::Bench().StallNextOutput(ms)); the next write to the analyzer's
// outputs then returns only after that much real time, whatever the clock of
// the process (a server on the virtual clock is held as hardware would hold
// it). Reads are never held: the engine's reading loop keeps answering.
#pragma once

namespace Sim {

// Called by the board on every output write; holds it when a stall is armed.
void ServeOutputStall();

}  // namespace Sim
