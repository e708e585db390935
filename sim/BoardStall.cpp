#include "sim/BoardStall.h"

#include "sim/Environment.h"

#include <QThread>

namespace Sim {

void ServeOutputStall() {
    Environment& bench = Bench();
    const int ms = bench.outputStallMs.exchange(0);
    if (ms <= 0) return;
    QThread::msleep(unsigned(ms));
    bench.outputStalls.fetch_add(1);
}

}  // namespace Sim
