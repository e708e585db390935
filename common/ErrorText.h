// The error-text convention of the system's routines: a routine that stops an
// error returns False (or a text) and gives "Error in " + its name + ": " + the
// error's description. Also turns any C++ exception into the raised-error form
// (number, source, description) where an error must stop: at the RPC, in a Qt
// slot or timer handler.
#pragma once

#include "common/VBConv.h"
#include "common/VBError.h"

#include <QString>
#include <exception>
#include <new>

namespace ErrorText {

// The description VB gives an error raised without one.
inline QString DefaultDescription() { return QStringLiteral("Application-defined or object-defined error"); }

// "Error in " + name + ": " + description
inline QString ErrorIn(const QString& name, const QString& description) {
    return QStringLiteral("Error in ") + name + QStringLiteral(": ") + description;
}
inline QString ErrorIn(const QString& name, const VBError& e) { return ErrorIn(name, e.Description()); }
inline QString ErrorIn(const QString& name, const std::exception& e) {
    if (const auto* vb = dynamic_cast<const VBError*>(&e)) return ErrorIn(name, vb->Description());
    return ErrorIn(name, QString::fromLocal8Bit(e.what()));
}

// The error the data-acquisition layer and a few instrument routines raise:
// number vbObjectError + 1 (-2147221503) and a source naming the module and
// routine ("modOps.WriteBoolArr"); each caller on the way appends its name
// with VBError::Chain.
inline VBError ObjectError(const QString& source, const QString& description) {
    return VBError(VB::vbObjectError + 1, source, description);
}

// Any exception as a raised error: a VBError as it is, out of memory as error
// 7, anything else as error 440 (automation error) with its message.
inline VBError ToVBError(std::exception_ptr p, const QString& source = QString()) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const VBError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return VBError(7, source, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        const QString d = QString::fromLocal8Bit(e.what());
        return VBError(440, source, d.isEmpty() ? DefaultDescription() : d);
    } catch (...) {
        return VBError(440, source, DefaultDescription());
    }
    return VBError(440, source, DefaultDescription());
}

// ErrorIn for the exception being handled: use inside a catch (...) block.
inline QString ErrorInCurrent(const QString& name) {
    return ErrorIn(name, ToVBError(std::current_exception()).Description());
}

}  // namespace ErrorText
