// Connects the model engine to the server: test log, spreadsheet writer,
// system parameters, data folders and the current setup's display values.
#pragma once

namespace modModelServices {

// Refreshes the engine's services from the server state (called at the start
// of every request of clsRCModel and clsSimul).
void Wire();

}  // namespace modModelServices
