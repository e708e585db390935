// A number format with the decimal comma for the tests of number texts:
// de_DE.UTF-8 (decimal ",", thousands "."), made with localedef from the
// definitions of Debian's `locales` package into a folder the C library finds
// through LOCPATH, so no test depends on the locales a machine happens to
// have installed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace kestrel::test {

inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

// Makes the locale available to this process and to every program started
// from it: a folder of LOCPATH that holds it already is used as it is (a
// whole test run under that locale), else it is made once per user in the
// temporary folder (test programs share it) and put in front of LOCPATH.
// Empty on success, else why it could not be made; call before the
// application object when the process itself is to start under the locale.
QString UseDecimalCommaLocale();

// Environment variables set (an empty value: unset) while the object lives,
// for the programs started meanwhile; each is restored afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const QList<QPair<QByteArray, QByteArray>>& values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved_;
};

// The environment of a user whose language is C.UTF-8 with the decimal-comma
// number format (LANG=C.UTF-8, LC_NUMERIC=de_DE.UTF-8, LC_ALL unset), and of
// one whose whole locale is de_DE.UTF-8 (LC_ALL).
QList<QPair<QByteArray, QByteArray>> NumericCommaEnvironment();
QList<QPair<QByteArray, QByteArray>> AllCommaEnvironment();
// The C locale throughout (LC_ALL=C).
QList<QPair<QByteArray, QByteArray>> CEnvironment();

// Two runs of one road, in the C locale and under the decimal comma, as
// texts: dates and times of day (of the virtual clock, which starts at the
// real time) replaced, so that the runs compare.
QString WithoutDates(const QString& text);
// Empty when the two texts are the same, else where they part. A run that
// is not deterministic (the engine's reads follow the virtual clock, which
// moves on while a program waits for the other in real time) compares by
// its layout, numbers as "#" and blanks between items as one, and its
// numbers, each within 1 % of its counterpart or 0.1 % of the text's
// largest.
QString RunDifference(const QString& c, const QString& comma, bool deterministic);

// The C library's categories of this process set to a locale while the
// object lives (the categories of a setlocale call: LC_NUMERIC, LC_ALL) and
// restored afterwards; ok() is false when the locale could not be set.
class ScopedCLocale {
public:
    ScopedCLocale(int category, const char* name);
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;
    bool ok() const { return ok_; }

private:
    QByteArray saved_;
    bool ok_ = false;
};

} // namespace kestrel::test
