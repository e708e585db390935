#include "platform/clock/Clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace Clock {

namespace {

qint64 RealMonoMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 RealWallMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Virtual time: a monotonic count of microseconds and the wall time that goes
// with its zero, so every reading comes from the one count.
std::atomic<bool> gVirtual{false};
std::atomic<qint64> gVMonoUs{0};
std::atomic<qint64> gVWallBaseUs{0};   // wall microseconds since the epoch at VMono = 0
std::once_flag gInitOnce;

struct Scheduled {
    VirtualTimer* timer;
    qint64 due;
    quint64 seq;
};
// Owned by the event-loop thread.
std::vector<Scheduled> gSchedule;
quint64 gSeq = 0;
int gDriveDepth = 0;          // Waits / RunUntilIdle in progress on the virtual clock
bool gIdlePending = false;

void EnterVirtual()
{
    // Start where the real clock stands (or where virtual time already was,
    // when that is later), so monotonic readings never run backwards.
    const qint64 mono = std::max(RealMonoMicros(), gVMonoUs.load());
    gVMonoUs.store(mono);
    gVWallBaseUs.store(RealWallMicros() - mono);
    gVirtual.store(true);
}

void EnsureInit()
{
    std::call_once(gInitOnce, [] {
        const QByteArray mode = qgetenv("KESTREL_CLOCK").trimmed().toLower();
        if (mode == "virtual")
            EnterVirtual();
    });
}

qint64 MonoMicros()
{
    EnsureInit();
    return gVirtual.load() ? gVMonoUs.load() : RealMonoMicros();
}

qint64 WallMicros()
{
    EnsureInit();
    return gVirtual.load() ? gVWallBaseUs.load() + gVMonoUs.load() : RealWallMicros();
}

void MoveVirtualTo(qint64 us)
{
    qint64 cur = gVMonoUs.load();
    while (us > cur && !gVMonoUs.compare_exchange_weak(cur, us)) {
    }
}

QDateTime LocalFromMicros(qint64 us)
{
    qint64 ms = us / 1000;
    if (us % 1000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

const Scheduled* Earliest()
{
    const Scheduled* best = nullptr;
    for (const Scheduled& s : gSchedule)
        if (!best || s.due < best->due || (s.due == best->due && s.seq < best->seq))
            best = &s;
    return best;
}

// Fires every scheduled timer whose deadline has come, earliest first. A timer
// that repeats schedules itself beyond the current time, so this ends.
void FireDue()
{
    for (;;) {
        const qint64 now = gVMonoUs.load();
        const Scheduled* e = Earliest();
        if (!e || e->due > now)
            return;
        VirtualTimer* t = e->timer;
        gSchedule.erase(gSchedule.begin() + (e - gSchedule.data()));
        t->FireVirtual();
    }
}

void PostIdleHook();

void IdleHook()
{
    gIdlePending = false;
    if (!gVirtual.load() || gDriveDepth > 0)
        return;   // a Wait in progress drives time; it re-posts the hook when it ends
    const Scheduled* e = Earliest();
    if (!e)
        return;
    MoveVirtualTo(e->due);
    FireDue();
    if (!gSchedule.empty())
        PostIdleHook();
}

void PostIdleHook()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (gIdlePending || !app || gSchedule.empty())
        return;
    gIdlePending = true;
    QTimer::singleShot(0, app, [] { IdleHook(); });
}

void ProcessPending(QEventLoop::ProcessEventsFlags flags)
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(flags);
}

void WaitVirtual(double seconds, QEventLoop::ProcessEventsFlags flags)
{
    // Virtual time moves in whole microseconds; a positive wait moves it by
    // one at least, so a loop waiting out the rounding residue of a deadline
    // (end - now in seconds, a few 1e-13 above zero) still ends.
    const qint64 deadline = gVMonoUs.load() + std::max<qint64>(1, std::llround(seconds * 1e6));
    ++gDriveDepth;
    for (;;) {
        ProcessPending(flags);
        FireDue();
        const qint64 now = gVMonoUs.load();
        if (now >= deadline)
            break;
        const Scheduled* e = Earliest();
        MoveVirtualTo(e && e->due <= deadline ? e->due : deadline);
    }
    --gDriveDepth;
    if (gDriveDepth == 0)
        PostIdleHook();
}

void WaitReal(double seconds, QEventLoop::ProcessEventsFlags flags)
{
    const qint64 deadline = RealMonoMicros() + std::llround(seconds * 1e6);
    if (!QCoreApplication::instance()) {
        // No event loop to keep alive: just sleep.
        qint64 left;
        while ((left = deadline - RealMonoMicros()) > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(left));
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    qint64 left;
    while ((left = deadline - RealMonoMicros()) > 0) {
        timer.start(int((left + 999) / 1000));
        loop.exec(flags);
        timer.stop();
    }
}

} // namespace

bool OnMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

VirtualTimer::~VirtualTimer()
{
    CancelVirtual(this);
}

namespace {

qint64 FloorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b) < 0)
        --q;
    return q;
}

// The local time's offset from UTC at a moment, in ms. Zones change their
// offset only on quarter hours of UTC, so one conversion (which consults the
// zone files) serves a whole quarter hour: the busy polls read the timer
// thousands of times a second.
qint64 LocalOffsetMs(qint64 ms)
{
    constexpr qint64 kQuarter = 15 * 60 * 1000;
    static std::mutex mutex;
    static qint64 cachedQuarter = std::numeric_limits<qint64>::min();
    static qint64 cachedOffset = 0;
    const qint64 quarter = FloorDiv(ms, kQuarter);
    std::lock_guard<std::mutex> lock(mutex);
    if (quarter != cachedQuarter) {
        cachedOffset = qint64(QDateTime::fromMSecsSinceEpoch(quarter * kQuarter, Qt::LocalTime).offsetFromUtc()) * 1000;
        cachedQuarter = quarter;
    }
    return cachedOffset;
}

} // namespace

double Timer()
{
    const qint64 us = WallMicros();
    const qint64 ms = FloorDiv(us, 1000);
    const qint64 sub = us - ms * 1000;
    constexpr qint64 kDay = 86400000;
    const qint64 local = ms + LocalOffsetMs(ms);
    return double(local - FloorDiv(local, kDay) * kDay) / 1000.0 + double(sub) / 1e6;
}

qint64 GetTickCount()
{
    return MonoMicros() / 1000;
}

double Monotonic()
{
    return MonoMicros() / 1e6;
}

qint64 MonotonicMicros()
{
    return MonoMicros();
}

QDateTime Now()
{
    return LocalFromMicros(WallMicros());
}

QDate Date()
{
    return Now().date();
}

void Wait(double seconds, QEventLoop::ProcessEventsFlags flags)
{
    if (!(seconds > 0))   // also NaN
        return;
    EnsureInit();
    if (gVirtual.load() && OnMainThread())
        WaitVirtual(seconds, flags);
    else
        WaitReal(seconds, flags);
}

void WaitWholeSeconds(double seconds, QEventLoop::ProcessEventsFlags flags)
{
    // SecondsLeft rounds halves to even: a remainder of exactly 0.5 counts as 0.
    Wait(seconds - 0.5, flags);
}

double TimeLeft(double target)
{
    double d = double(float(target) - float(Timer()));
    if (d > 50000)
        d -= 86400;
    if (d < -50000)
        d += 86400;
    return d;
}

int SecondsLeft(double target)
{
    const float d = float(target) - float(Timer());
    int n = int(std::nearbyint(d));   // default rounding: halves to even
    if (n > 50000)
        n -= 86400;
    if (n < -50000)
        n += 86400;
    return n;
}

void PollStep()
{
    EnsureInit();
    if (gVirtual.load())
        gVMonoUs.fetch_add(std::llround(PollStepSeconds * 1e6));
}

void UseVirtual(bool on)
{
    EnsureInit();
    if (on == gVirtual.load())
        return;
    if (on) {
        EnterVirtual();
    } else {
        gVirtual.store(false);
    }
}

bool IsVirtual()
{
    EnsureInit();
    return gVirtual.load();
}

void SetVirtualNow(const QDateTime& localTime)
{
    UseVirtual(true);
    gVWallBaseUs.store(localTime.toMSecsSinceEpoch() * 1000 - gVMonoUs.load());
}

void Advance(double seconds)
{
    if (!(seconds > 0) || !IsVirtual())
        return;
    gVMonoUs.fetch_add(std::llround(seconds * 1e6));
}

void ProcessVirtualTimers()
{
    if (IsVirtual())
        FireDue();
}

void RunUntilIdle(double maxSeconds)
{
    if (!IsVirtual()) {
        ProcessPending(QEventLoop::AllEvents);
        return;
    }
    const qint64 limit = gVMonoUs.load() + std::llround(std::max(0.0, maxSeconds) * 1e6);
    ++gDriveDepth;
    for (;;) {
        ProcessPending(QEventLoop::AllEvents);
        FireDue();
        const Scheduled* e = Earliest();
        if (!e || e->due > limit)
            break;
        MoveVirtualTo(e->due);
    }
    --gDriveDepth;
    ProcessPending(QEventLoop::AllEvents);
    if (gDriveDepth == 0)
        PostIdleHook();
}

int Exec()
{
    if (!QCoreApplication::instance())
        return -1;
    PostIdleHook();
    return QCoreApplication::exec();
}

qint64 VirtualMicros()
{
    EnsureInit();
    return gVMonoUs.load();
}

void ScheduleVirtual(VirtualTimer* timer, qint64 dueMicros)
{
    if (!timer)
        return;
    for (Scheduled& s : gSchedule)
        if (s.timer == timer) {
            s.due = dueMicros;
            s.seq = ++gSeq;
            PostIdleHook();
            return;
        }
    gSchedule.push_back({timer, dueMicros, ++gSeq});
    PostIdleHook();
}

void CancelVirtual(VirtualTimer* timer)
{
    for (auto it = gSchedule.begin(); it != gSchedule.end(); ++it)
        if (it->timer == timer) {
            gSchedule.erase(it);
            return;
        }
}

} // namespace Clock
