// The task timer of every server task object: Run sets Interval and Enabled,
// the Tick handler disables it as its first action, so each start gives one
// handled tick. While Enabled stays True it ticks again every Interval.
//
// On the real clock it is a repeating QTimer; on the virtual clock it is fired
// by virtual time (Clock::Wait, the idle hook, Clock::RunUntilIdle), always on
// the thread that owns it and only through the event loop or a Wait, never
// from inside the call that enables it. An Interval of 0 or less never ticks.
#pragma once

#include "platform/clock/Clock.h"

#include <QObject>
#include <QTimer>

class Ticker : public QObject, private Clock::VirtualTimer {
    Q_OBJECT
    Q_PROPERTY(int Interval READ Interval WRITE setInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)

public:
    explicit Ticker(QObject* parent = nullptr);
    ~Ticker() override;

    int Interval() const { return mInterval; }
    void setInterval(int ms);
    bool Enabled() const { return mEnabled; }
    void setEnabled(bool on);

signals:
    void Tick();

private:
    void Arm();
    void Disarm();
    void FireVirtual() override;

    QTimer mTimer;
    int mInterval = 0;
    bool mEnabled = false;
    bool mVirtualArmed = false;
    qint64 mDue = 0;
};
