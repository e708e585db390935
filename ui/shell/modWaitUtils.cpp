#include "ui/shell/modWaitUtils.h"

#include "common/VBConv.h"
#include "platform/clock/Clock.h"

#include <QCoreApplication>

#include <cmath>

namespace modWaitUtils {

int32_t SecondsLeft(double endTime) { return Clock::SecondsLeft(endTime); }

void Wait(double seconds) {
    // The clock's wait of the operator program ends once SecondsLeft of its end
    // time is no longer above 0, and keeps pages, timers and server events going.
    Clock::WaitWholeSeconds(seconds, QEventLoop::AllEvents);
}

void WaitTenths(short n) {
    for (short k = 0; k < n; ++k) Clock::Wait(0.1, QEventLoop::AllEvents);
}

QString TodayText() { return VB::CStr(Variant::Date(VB::DateSerial(Clock::Date().year(), Clock::Date().month(), Clock::Date().day()))); }

short DaysSince(const QString& dateText) {
    const std::optional<double> today = VB::ParseDate(TodayText());
    const std::optional<double> then = VB::ParseDate(dateText);
    if (!today || !then) return 7000;
    const double d = VB::RoundHalfEven(*today) - VB::RoundHalfEven(*then);
    if (d < -32768 || d > 32767) return 7000;
    return short(d);
}

} // namespace modWaitUtils
