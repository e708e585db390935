/*
 * Builds the simulated boards from a Settings value, registers them with Daq under their board
 * numbers, and keeps shared pointers to them in one record. The accessors return copies of those
 * pointers, empty until something is installed. EnsureInstalled is the lazy way in: it loads the
 * settings file and calls Install unless the record is already marked done.
 */
#include "sim/SimInstall.h"

#include <cstdio>

namespace Sim {

namespace {

struct Installed {
    // Stays false when Install throws on refused settings, so the next EnsureInstalled reads the
    // file again.
    bool done = false;
    std::shared_ptr<Kestrel7> analyzer;
    std::shared_ptr<CyclerDioBoard> dio;
    std::shared_ptr<CyclerCtrBoard> ctr;
    std::shared_ptr<CyclerTempBoard> temp;
};

Installed& Inst() {
    static Installed i;
    return i;
}

} // namespace

void Install(const Settings& s) {
    // Refused settings leave whatever was installed as it was.
    auto analyzer = std::make_shared<Kestrel7>(s);
    Installed& in = Inst();
    // Clearing the library first matters when cyclerBoards is false: otherwise an earlier
    // simulator's cycler boards would stay registered.
    Daq::RemoveAllBoards();
    in = Installed{};
    in.done = true;
    in.analyzer = std::move(analyzer);
    Daq::InstallBoard(kAnalyzerBoardNum, in.analyzer);
    if (s.cyclerBoards) {
        in.dio = std::make_shared<CyclerDioBoard>();
        in.ctr = std::make_shared<CyclerCtrBoard>();
        in.temp = std::make_shared<CyclerTempBoard>();
        in.temp->temps = s.usbTemp;
        // Channel u - 1 sits on the cold plate of cycler unit u.
        std::weak_ptr<Kestrel7> weak = in.analyzer;
        // The weak pointer keeps this callback from holding the analyzer alive. With two units,
        // channels 0 and 1 read plates 1 and 2, while channel 2 returns false and leaves *t
        // untouched.
        in.temp->live = [weak](int chan, double* t) {
            auto k7 = weak.lock();
            if (!k7 || !k7->Cycler() || chan >= k7->Cycler()->Units()) return false;
            k7->Sync();
            *t = k7->Cycler()->PlateTemp(chan + 1);
            return true;
        };
        Daq::InstallBoard(kCyclerDioBoardNum, in.dio);
        Daq::InstallBoard(kCyclerCtrBoardNum, in.ctr);
        Daq::InstallBoard(kCyclerTempBoardNum, in.temp);
    }
}

void EnsureInstalled() {
    if (Inst().done) return;
    try {
        Install(LoadSettings(SettingsPath()));
    } catch (const SettingsError& e) {
        // Nothing is installed: the library then finds no analyzer board.
        for (const QString& m : e.Messages()) std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
        std::fflush(stderr);
        throw;
    }
}

void Uninstall() {
    Daq::RemoveAllBoards();
    Inst() = Installed{};
}

std::shared_ptr<Kestrel7> Analyzer() { return Inst().analyzer; }
std::shared_ptr<CyclerDioBoard> CyclerDio() { return Inst().dio; }
std::shared_ptr<CyclerTempBoard> CyclerTemp() { return Inst().temp; }

void SetAnalyzerMissing(bool missing) {
    Installed& in = Inst();
    // Marking the record done keeps a later EnsureInstalled from loading the file over the
    // injected state. The record keeps its analyzer pointer, so passing false registers the same
    // object again.
    in.done = true;
    Daq::InstallBoard(kAnalyzerBoardNum, missing ? nullptr : in.analyzer);
}

} // namespace Sim
