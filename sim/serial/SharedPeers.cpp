#include "sim/serial/SharedPeers.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sim::SharedPeers {

constexpr int kSlots = 256;
constexpr size_t kPathBytes = 64;

struct Slot {
    std::atomic<uint64_t> owner;      // 0 free; else the process id above a serial number
    std::atomic<uint32_t> ready;      // the path is written
    std::atomic<uint32_t> busy;       // the device is handling bytes it took
    std::atomic<uint32_t> down;       // hung up or stopping
    uint32_t unused;
    std::atomic<uint64_t> written;    // bytes ports wrote to the device
    std::atomic<uint64_t> consumed;   // bytes the device took from the line
    char path[kPathBytes];
};

namespace {

constexpr uint32_t kMagic = 0x4B375031;   // "K7P1"

struct Table {
    std::atomic<uint32_t> magic;
    uint32_t unused;
    Slot entries[kSlots];
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the table is shared between processes and needs lock-free atomics");

Table* MapTable() {
    const QString path = QDir::temp().filePath(QStringLiteral("kestrel-sim-peers-%1.dat").arg(::getuid()));
    QString why;
    const int fd = OpenTableFile(path, &why);
    if (fd < 0) {
        qWarning("simulated serial devices: the shared table %s is refused: %s", qPrintable(path), qPrintable(why));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_size < off_t(sizeof(Table)) && ::ftruncate(fd, off_t(sizeof(Table))) != 0)) {
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    auto* t = static_cast<Table*>(p);
    uint32_t zero = 0;
    // A new file is all zeros: every entry free.
    if (!t->magic.compare_exchange_strong(zero, kMagic) && zero != kMagic) {
        ::munmap(p, sizeof(Table));
        return nullptr;
    }
    return t;
}

Table* Shared() {
    static Table* table = MapTable();
    return table;
}

pid_t PidOf(uint64_t owner) { return pid_t(owner >> 32); }

bool Alive(uint64_t owner) {
    const pid_t pid = PidOf(owner);
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

uint64_t NewOwner() {
    static std::atomic<uint32_t> serial{0};
    return (uint64_t(uint32_t(::getpid())) << 32) | uint64_t(++serial);
}

// The entry's path when it names one (read between two looks at the owner,
// so an entry taken over meanwhile does not count).
bool Serves(const Slot& s, const QByteArray& path, uint64_t* owner) {
    const uint64_t o = s.owner.load();
    if (o == 0 || s.ready.load() == 0) return false;
    char copy[kPathBytes];
    std::memcpy(copy, s.path, kPathBytes);
    copy[kPathBytes - 1] = 0;
    if (s.owner.load() != o || path != copy) return false;
    *owner = o;
    return true;
}

void Free(Slot& s, uint64_t owner) {
    if (s.owner.load() != owner) return;
    s.down.store(1);
    s.ready.store(0);
    uint64_t o = owner;
    s.owner.compare_exchange_strong(o, 0);
}

} // namespace

int OpenTableFile(const QString& path, QString* why) {
    auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return -1;
    };
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    bool created = true;
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(name.constData(), flags);
    }
    if (fd < 0)
        return refuse(errno == ELOOP ? QStringLiteral("it is a link") : QString::fromLocal8Bit(std::strerror(errno)));
    // The mode of a new file, whatever the umask; an old one is taken as it is.
    if (created && ::fchmod(fd, 0600) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return refuse(reason);
    }
    struct stat st {};
    QString reason;
    if (::fstat(fd, &st) != 0) reason = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode)) reason = QStringLiteral("it is not a plain file");
    else if (st.st_uid != ::geteuid()) reason = QStringLiteral("another user owns it");
    else if ((st.st_mode & 07777) != 0600)
        reason = QStringLiteral("its mode is %1, not 0600").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (!reason.isEmpty()) {
        ::close(fd);
        return refuse(reason);
    }
    return fd;
}

bool Entry::Open(const QString& slavePath) {
    Close();
    Table* t = Shared();
    const QByteArray path = QFile::encodeName(slavePath);
    if (!t || path.isEmpty() || path.size() >= qsizetype(kPathBytes)) return false;
    // A pseudo-terminal has one device at a time: an entry still naming it
    // was left by a device whose process ended.
    for (Slot& s : t->entries) {
        uint64_t o = 0;
        if (Serves(s, path, &o)) Free(s, o);
    }
    const uint64_t me = NewOwner();
    for (Slot& s : t->entries) {
        uint64_t o = s.owner.load();
        if (o != 0 && Alive(o)) continue;
        if (!s.owner.compare_exchange_strong(o, me)) continue;
        s.ready.store(0);
        s.busy.store(0);
        s.down.store(0);
        s.written.store(0);
        s.consumed.store(0);
        std::memset(s.path, 0, kPathBytes);
        std::memcpy(s.path, path.constData(), size_t(path.size()));
        s.ready.store(1);
        mSlot = &s;
        mOwner = me;
        return true;
    }
    return false;
}

void Entry::Close() {
    if (!mSlot) return;
    Free(*mSlot, mOwner);
    mSlot = nullptr;
    mOwner = 0;
}

void Entry::Took(quint64 n) {
    if (!mSlot) return;
    // Busy first: a port that sees the bytes taken sees them being handled.
    mSlot->busy.store(1);
    mSlot->consumed.fetch_add(n);
}

void Entry::Idle() {
    if (mSlot) mSlot->busy.store(0);
}

void Entry::Down() {
    if (mSlot) mSlot->down.store(1);
}

bool Sync(const QString& path, quint64 written, int timeoutMs) {
    Table* t = Shared();
    if (!t) return false;
    static QMutex mutex;
    static QHash<QString, quint64> seen;   // bytes written by the last call, by path
    static QHash<QString, int> where;      // the entry found last, by path
    quint64 delta = 0;
    int index = -1;
    const QByteArray name = QFile::encodeName(path);
    const uint64_t self = uint64_t(uint32_t(::getpid()));
    uint64_t owner = 0;
    {
        QMutexLocker lock(&mutex);
        // Every call counts what was written since the last one, whether a
        // device is there or not, so bytes written before a device came are
        // never taken for its own.
        quint64& last = seen[path];
        delta = written >= last ? written - last : written;
        last = written;
        const int cached = where.value(path, -1);
        if (cached >= 0 && Serves(t->entries[cached], name, &owner)) {
            index = cached;
        } else {
            for (int i = 0; i < kSlots; ++i)
                if (Serves(t->entries[i], name, &owner)) {
                    index = i;
                    break;
                }
            if (index >= 0) where.insert(path, index);
            else where.remove(path);
        }
    }
    // A device of this process is waited for through its own registry.
    if (index < 0 || (owner >> 32) == self) return false;
    Slot& s = t->entries[index];
    if (delta > 0) s.written.fetch_add(delta);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto until = start + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (s.owner.load() != owner || s.down.load() != 0) break;
        if (s.consumed.load() >= s.written.load() && s.busy.load() == 0) break;
        const auto now = Clock::now();
        if (now >= until) {
            if (!Alive(owner)) Free(s, owner);
            break;
        }
        // Fine steps first: a device answers within a millisecond or so.
        ::usleep(now - start < std::chrono::milliseconds(2) ? 20 : 200);
    }
    return true;
}

} // namespace Sim::SharedPeers
