/*
 * Keeps the bench in a small file mapped shared, so processes with the same data root work on the
 * same values. Bench() finds the path, maps the file on first use, resets it if the magic is
 * absent and caches the pointer. Mappings are never released here, so a returned reference stays
 * usable until the process ends.
 */
#include "sim/Environment.h"

#include "platform/folders/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Sim {

namespace {

constexpr uint32_t kMagic = 0x4B374245;   // "K7BE"
constexpr size_t kSize = 4096;
static_assert(sizeof(Environment) <= kSize, "the bench must fit in its file");

// An atomic that is not lock-free relies on a lock in its own process's memory, which would not
// hold off another process.
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
                  std::atomic<uint64_t>::is_always_lock_free,
              "the bench is shared between processes and needs lock-free atomics");

Environment* MapBench(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return nullptr;
    // Extends a new file with zeros to the mapped size, since touching a mapped page beyond the
    // end of a file raises SIGBUS. A file already this long keeps its contents.
    if (::ftruncate(fd, off_t(kSize)) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The mapping outlives the descriptor, which can therefore be closed straight away.
    void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    return static_cast<Environment*>(p);
}

} // namespace

void Environment::Reset() {
    // Level 0 is a real output byte, so "no command yet" needs -1, and a zero-filled file is not a
    // valid starting state.
    windLevel = -1;
    chamberSetPoint = 0.0;
    chamberGeneration = 0;
    devicePower = 0.0;
    deviceType = 0;
    boosterVolts = 0.0;
    boosterAmps = 0.0;
    boosterOutput = -1;
    tcCalTemp = 0.0;
    tcCalSet = 0;
    tcCalPort = 0;
    tcOpenPorts = 0;
    extSupplyOff = 0;
    scansFail = 0;
    outputsFail = 0;
    calVolts = 0.0;
    calAmps = 0.0;
    calSet = 0;
    relayByte = 0;
    relayLoads = 0;
    for (auto& c : cyclerCmds) c = 0;
    cyclerCmdCount = 0;
    outputStallMs = 0;
    outputStallWrites = 0;
    outputStalls = 0;
    currentOffStallMs = 0;
    hangNextMs = 0;
    hangEndNs = 0;
    currentOnHoldMs = 0;
    currentOnHeld = 0;
    outputDelayMs = 0;
    powerStage = 0;
    commandAmps = 0.0;
    senseChannelByte = 0;
    senseChannelLoads = 0;
    senseBits = 0;
    senseLoads = 0;
    devConfigByte = 0;
    devConfigLoads = 0;
    servoCount = 0;
    servoResets = 0;
    for (auto& v : daVolts) v = 0.0;
    daWrites = 0;
    for (auto& d : tcScanDelayMs) d = 0;
    tcScanHeld = 0;
    tcScansHeld = 0;
    magic = kMagic;
}

Environment& Bench() {
    static QMutex mutex;
    static QHash<QString, Environment*> benches;
    static Environment local;
    // Guards the hash and the first mapping among this process's threads; the bench's values are
    // atomics and are used without it.
    QMutexLocker lock(&mutex);
    const QString path = Folders::Join(Folders::CommonAppData(), "Quorvane/SimBench.dat");
    // A reference into the hash, so the pointer assigned below is cached for this path. That
    // includes the local fallback: once a mapping has failed, later calls for the path do not try
    // again.
    Environment*& e = benches[path];
    if (!e) {
        e = MapBench(path);
        if (!e) e = &local;
        // A fresh file is all zeros: give it its starting values once.
        if (e->magic != kMagic) e->Reset();
    }
    return *e;
}

} // namespace Sim
