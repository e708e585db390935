// The one clock of both programs: every reading of the time of day, every tick
// count, every wait and every Ticker goes through here.
//
// Two clocks stand behind the same functions:
//  - the real clock: wall time from the system, a monotonic clock for ticks and
//    deadlines; Wait runs a nested event loop until its deadline (no busy loop,
//    nothing breaks at midnight).
//  - the virtual clock, for tests and fast simulated runs: time stands still
//    until something moves it. Wait dispatches pending events, fires the
//    Tickers that fall due before its deadline (in order) and then jumps to the
//    deadline; PollStep (called by every board-status and serial poll) moves
//    time by a small fixed step so busy polls end as on hardware; an event loop
//    that is idle while a Ticker is armed jumps to the Ticker's deadline.
//
// Choosing the clock: KESTREL_CLOCK=virtual in the environment selects the
// virtual clock at first use; tests may switch with UseVirtual.
//
// Driving an event loop under the virtual clock: nothing special is needed.
// Arming a Ticker under the virtual clock posts an idle hook (a zero-time Qt
// timer) into the thread's event loop; when it runs and no Wait is in progress,
// virtual time jumps to the earliest Ticker deadline and the due Tickers fire.
// So app.exec(), a nested QEventLoop, or Clock::Exec() (the same as
// QCoreApplication::exec(), named so a virtual-clock main reads clearly) all
// advance virtual time while idle. Tests without a running loop call
// RunUntilIdle() or ProcessVirtualTimers().
//
// Readings are safe from any thread. Virtual waits and virtual Tickers belong
// to the application's main thread: in any other thread (simulated peers) Wait
// and Ticker always run in real time.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QtGlobal>

namespace Clock {

// VB's Timer: seconds since local midnight, with fractions, 0 <= t < 86400.
double Timer();
// Milliseconds of a monotonic clock; never wraps, never jumps at midnight.
qint64 GetTickCount();
// Seconds of the same monotonic clock, with fractions.
double Monotonic();
// The same clock in whole microseconds, the unit virtual time moves in.
qint64 MonotonicMicros();
// Local date and time, and the local date.
QDateTime Now();
QDate Date();

// Pauses for the given seconds (fractions allowed) while the event loop keeps
// running: client calls, events and Ticker ticks are dispatched meanwhile.
// Zero or negative seconds return at once. The server's waits exclude user
// input; the operator program passes QEventLoop::AllEvents so its pages stay
// responsive during a wait.
void Wait(double seconds,
          QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents);

// The operator program's wait: ends once SecondsLeft of its end time is no
// longer above 0, that is when at most half a second is left (a request of up
// to 0.5 s returns at once). Same event handling as Wait.
void WaitWholeSeconds(double seconds,
                      QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// Whole seconds from now to a target time of day (a Timer value, possibly
// above 86400 when it was computed before midnight): the difference rounded
// to the nearest whole number, halves to even, then corrected by one day when
// it lies more than 50000 s away, so deadlines across midnight stay correct.
// The difference is taken in single precision, as the timer is.
int SecondsLeft(double target);
// The same difference without the rounding to whole seconds.
double TimeLeft(double target);

// Called by every board-status or serial poll: on the virtual clock moves time
// by PollStepSeconds; on the real clock does nothing.
void PollStep();
constexpr double PollStepSeconds = 0.001;

// --- choosing and steering the clock (tests, simulator) ---
void UseVirtual(bool on);
bool IsVirtual();
// Sets the virtual wall time (switches to the virtual clock when the real one
// is in use). The monotonic readings keep running forward from where they are.
void SetVirtualNow(const QDateTime& localTime);
// Moves virtual time forward (no-op for s <= 0 or on the real clock). Tickers
// falling due are not fired here; the next Wait, idle hook, RunUntilIdle or
// ProcessVirtualTimers fires them.
void Advance(double seconds);

// Fires every virtual Ticker that is due at the current virtual time.
void ProcessVirtualTimers();
// Dispatches pending events and fires Tickers, jumping virtual time from one
// deadline to the next, until no Ticker is armed or maxSeconds of virtual time
// have passed (a Ticker that is never disabled would otherwise run forever).
// On the real clock only dispatches pending events.
void RunUntilIdle(double maxSeconds = 3600.0);
// QCoreApplication::exec(); the idle hook makes it advance virtual time.
int Exec();

// True on the thread of the application object (or when there is none).
bool OnMainThread();

// --- virtual timers (used by Ticker) ---
class VirtualTimer {
public:
    virtual ~VirtualTimer();
    // Called when the timer's virtual deadline has come. The timer is no longer
    // scheduled when this runs; it schedules itself again if it repeats.
    virtual void FireVirtual() = 0;
};
// Current virtual time in microseconds of the monotonic scale.
qint64 VirtualMicros();
// Schedules (or reschedules) a timer at an absolute virtual time in microseconds.
void ScheduleVirtual(VirtualTimer* timer, qint64 dueMicros);
void CancelVirtual(VirtualTimer* timer);

} // namespace Clock
