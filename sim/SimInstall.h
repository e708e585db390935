// Puts the simulated instrument behind the data-acquisition library.
//
// Board numbers: 0 the analyzer, 1 the cycler's digital board, 2 its counter
// board, 3 its temperature module (the cycler boards only when the settings
// ask for them).
#pragma once

#include "sim/CyclerBoards.h"
#include "sim/Kestrel7.h"
#include "sim/SimSettings.h"

#include <memory>

namespace Sim {

constexpr int kAnalyzerBoardNum = 0;
constexpr int kCyclerDioBoardNum = 1;
constexpr int kCyclerCtrBoardNum = 2;
constexpr int kCyclerTempBoardNum = 3;

// Replaces every installed board by a fresh simulator with these settings;
// throws SettingsError (and changes nothing) for settings it cannot honour.
void Install(const Settings& s);
// Installs from the settings file (SettingsPath) unless a simulator is
// installed already; the server calls it before its first board access. A
// file the simulator refuses is named, with every reason, on standard error,
// nothing is installed (the library finds no board), and the SettingsError
// is thrown on, so the caller reports it.
void EnsureInstalled();
// Removes every board (and forgets the simulator).
void Uninstall();

// The installed boards (nullptr when none).
std::shared_ptr<Kestrel7> Analyzer();
std::shared_ptr<CyclerDioBoard> CyclerDio();
std::shared_ptr<CyclerTempBoard> CyclerTemp();

// Failure injection: the analyzer board missing from the library (its board
// number answers BADBOARD) or present again.
void SetAnalyzerMissing(bool missing);

} // namespace Sim
