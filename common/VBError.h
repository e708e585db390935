// The raised error of the automation runtime: number, source and description.
// Routines that raise (the data-acquisition layer, a few instrument routines)
// throw VBError; each routine on the way may append "." + its name to the
// source before rethrowing. It never crosses the RPC as a C++ exception: the
// RPC turns it into an error reply carrying the same three values.
#pragma once

#include <QString>
#include <exception>

class VBError : public std::exception {
public:
    VBError(int32_t number, QString source, QString description)
        : number_(number), source_(std::move(source)), description_(std::move(description)),
          what_(description_.toLocal8Bit()) {}

    int32_t Number() const { return number_; }
    const QString& Source() const { return source_; }
    const QString& Description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

    // Appends "." + name to the source (the chaining each routine does on the way out).
    VBError& Chain(const QString& name) {
        source_ += QLatin1Char('.') + name;
        return *this;
    }

    // Errors of the automation runtime raised by the conversions and arrays.
    static VBError TypeMismatch(const QString& src = QString()) { return VBError(13, src, QStringLiteral("Type mismatch")); }
    static VBError Overflow(const QString& src = QString()) { return VBError(6, src, QStringLiteral("Overflow")); }
    static VBError SubscriptOutOfRange(const QString& src = QString()) { return VBError(9, src, QStringLiteral("Subscript out of range")); }
    static VBError InvalidUseOfNull(const QString& src = QString()) { return VBError(94, src, QStringLiteral("Invalid use of Null")); }
    static VBError InvalidProcedureCall(const QString& src = QString()) { return VBError(5, src, QStringLiteral("Invalid procedure call or argument")); }
    static VBError DivisionByZero(const QString& src = QString()) { return VBError(11, src, QStringLiteral("Division by zero")); }

private:
    int32_t number_;
    QString source_;
    QString description_;
    QByteArray what_;
};
