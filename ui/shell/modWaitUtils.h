// Waiting in place while the message loop keeps turning, and whole days since
// a stored date. Times go through the program's one clock (platform/clock).
#pragma once

#include <QString>

namespace modWaitUtils {

// Whole seconds from now to an end time of day (a Timer value, possibly above
// 86400), rounded half to even and corrected by a day across midnight.
int32_t SecondsLeft(double endTime);
// Returns once SecondsLeft of (now + seconds) is no longer above 0, so up to
// half a second early; 0.5 s or less returns at once. Pages stay responsive.
void Wait(double seconds);
// Waits n tenths of a second (nothing when n < 1), without whole-second rounding.
void WaitTenths(short n);
// Whole days from the date text to today; 7000 when the text is not a date or
// the difference does not fit a 16-bit integer.
short DaysSince(const QString& dateText);
// Today's date as the program writes it into its settings (the short date form).
QString TodayText();

} // namespace modWaitUtils
