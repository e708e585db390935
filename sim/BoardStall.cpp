#include "sim/BoardStall.h"

#include "sim/Environment.h"

#include <QElapsedTimer>
#include <QThread>

namespace Sim {

void ServeOutputStall() {
    Environment& bench = Bench();
    const int slow = bench.outputDelayMs.load();
    if (slow > 0) QThread::msleep(unsigned(slow));
    const int ms = bench.outputStallMs.exchange(0);
    if (ms <= 0) return;
    QThread::msleep(unsigned(ms));
    bench.outputStalls.fetch_add(1);
}

void ServeCurrentOffStall() {
    Environment& bench = Bench();
    const int ms = bench.currentOffStallMs.exchange(0);
    if (ms <= 0) return;
    QThread::msleep(unsigned(ms));
    bench.outputStalls.fetch_add(1);
}

bool ServeTcScanDelay(const std::vector<int>& channels) {
    Environment& bench = Bench();
    int ms = 0, port = 0;
    for (int c : channels) {
        const int p = c == 3 ? 1 : c == 0 ? 2 : c == 4 ? 3 : 0;
        if (p == 0) continue;
        const int d = bench.tcScanDelayMs[p].load();
        if (d > ms) {
            ms = d;
            port = p;
        }
    }
    if (ms <= 0) return false;
    bench.tcScanHeld.store(port);
    bench.tcScansHeld.fetch_add(1);
    QThread::msleep(unsigned(ms));
    bench.tcScanHeld.store(0);
    return true;
}

void ServeCurrentOnHold() {
    Environment& bench = Bench();
    const int ms = bench.currentOnHoldMs.exchange(0);
    if (ms <= 0) return;
    bench.currentOnHeld.store(1);
    QElapsedTimer held;
    held.start();
    while (bench.currentOnHeld.load() == 1 && held.elapsed() < ms) QThread::msleep(1);
    bench.currentOnHeld.store(0);
    bench.outputStalls.fetch_add(1);
}

}  // namespace Sim
