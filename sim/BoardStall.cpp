#include "sim/BoardStall.h"

#include "platform/daq/DaqBoard.h"
#include "sim/Environment.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdint>
#include <ctime>

namespace Sim {

namespace {

// Holds the write ms of real time, at most until its transfer's deadline;
// false when the deadline came first.
bool HoldWrite(int ms) {
    if (ms <= 0) return true;
    const QDeadlineTimer deadline = Daq::TransferDeadline();
    const qint64 left = deadline.remainingTime();   // -1: no deadline
    if (left >= 0 && left < ms) {
        QThread::msleep(unsigned(left));
        return false;
    }
    QThread::msleep(unsigned(ms));
    return true;
}

int64_t MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void StartHang(Environment& bench, int ms) { bench.hangEndNs.store(MonotonicNs() + int64_t(ms) * 1000000); }

// A write during a hang waits for its end, at most to the write's deadline;
// false when the write was given up first. The write that outlasts the hang
// serves it.
bool WaitOutHang(Environment& bench) {
    int64_t end = bench.hangEndNs.load();
    if (end == 0) return true;
    const int64_t leftNs = end - MonotonicNs();
    if (leftNs > 0 && !HoldWrite(int((leftNs + 999999) / 1000000))) return false;
    if (bench.hangEndNs.compare_exchange_strong(end, 0)) bench.outputStalls.fetch_add(1);
    return true;
}

} // namespace

bool ServeOutputStall(Environment& bench) {
    const int hang = bench.hangNextMs.exchange(0);
    if (hang > 0) StartHang(bench, hang);
    if (!WaitOutHang(bench)) return false;
    if (!HoldWrite(bench.outputDelayMs.load())) return false;
    int left = bench.outputStallWrites.load();
    while (left > 0 && !bench.outputStallWrites.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0) return true;
    // The last held write disarms the stall.
    const int ms = left == 1 ? bench.outputStallMs.exchange(0) : bench.outputStallMs.load();
    if (ms <= 0) return true;
    const bool acknowledged = HoldWrite(ms);
    bench.outputStalls.fetch_add(1);
    return acknowledged;
}

bool ServeCurrentOffStall(Environment& bench) {
    const int ms = bench.currentOffStallMs.exchange(0);
    if (ms <= 0) return true;
    StartHang(bench, ms);
    return WaitOutHang(bench);
}

bool ServeTcScanDelay(Environment& bench, const std::vector<int>& channels) {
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

bool ServeCurrentOnHold(Environment& bench) {
    const int ms = bench.currentOnHoldMs.exchange(0);
    if (ms <= 0) return true;
    const QDeadlineTimer deadline = Daq::TransferDeadline();
    bench.currentOnHeld.store(1);
    QElapsedTimer held;
    held.start();
    bool acknowledged = true;
    while (bench.currentOnHeld.load() == 1 && held.elapsed() < ms) {
        if (deadline.hasExpired()) {
            acknowledged = false;
            break;
        }
        QThread::msleep(1);
    }
    bench.currentOnHeld.store(0);
    bench.outputStalls.fetch_add(1);
    return acknowledged;
}

}  // namespace Sim
