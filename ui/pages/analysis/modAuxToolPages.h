// The plotting, calculating and logging tools of the analysis menu: the
// thermocouple logging, resistance comparison, SOA, power derating, network
// and GaN pages, registered by name in the program's page registry, with
// the data-folder names the shell's graph saving reads from the SOA and
// derating pages.
#pragma once

namespace modAuxToolPages {
void RegisterPages();
// Removes them again (tests).
void UnregisterPages();
}  // namespace modAuxToolPages
