#include "platform/clock/Ticker.h"

Ticker::Ticker(QObject* parent) : QObject(parent)
{
    mTimer.setSingleShot(false);
    connect(&mTimer, &QTimer::timeout, this, &Ticker::Tick);
}

Ticker::~Ticker()
{
    Disarm();
}

void Ticker::setInterval(int ms)
{
    mInterval = ms;
    // As with a form timer, a new interval restarts the count.
    if (mEnabled)
        Arm();
}

void Ticker::setEnabled(bool on)
{
    if (on == mEnabled)
        return;
    mEnabled = on;
    if (on)
        Arm();
    else
        Disarm();
}

void Ticker::Arm()
{
    Disarm();
    if (mInterval <= 0)
        return;
    if (Clock::IsVirtual() && Clock::OnMainThread()) {
        mVirtualArmed = true;
        mDue = Clock::VirtualMicros() + qint64(mInterval) * 1000;
        Clock::ScheduleVirtual(this, mDue);
    } else {
        mTimer.start(mInterval);
    }
}

void Ticker::Disarm()
{
    mTimer.stop();
    if (mVirtualArmed) {
        mVirtualArmed = false;
        Clock::CancelVirtual(this);
    }
}

void Ticker::FireVirtual()
{
    // No longer scheduled: schedule the next tick before the handler runs, so a
    // handler that disables or re-arms the timer has the last word.
    qint64 next = mDue + qint64(mInterval) * 1000;
    const qint64 now = Clock::VirtualMicros();
    if (next <= now)
        next = now + qint64(mInterval) * 1000;   // missed ticks are skipped, as a QTimer does
    mDue = next;
    Clock::ScheduleVirtual(this, mDue);

    emit Tick();
}
