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
