// The program's event handlers run inside the window system's event loop,
// which cannot carry a C++ exception. Every place where the form runtime (or a
// page, for a timer or a signal of Qt's own) hands an event to the program's
// code runs it through Run: an error the handler raises (a server refusal, a
// raised runtime error) stops that handler, is shown in a message box and goes
// no further, so the program keeps running.
#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace FormHandlers {

// The text a message box shows for an error description: an "Error in ..."
// text of the system as it is, any other with "Error: " before it.
QString ErrorBoxText(const QString& description);
// The description of an error raised as an exception (a VBError's own, any
// other exception's message).
QString DescriptionOf(std::exception_ptr error);
// Shows the error that stopped a handler (exclamation icon).
void ShowError(std::exception_ptr error);

template <class F>
void Run(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        try {
            ShowError(std::current_exception());
        } catch (...) {
            // Nothing is left to tell it with.
        }
    }
}

// A handler for connect() that runs f through Run.
template <class F>
auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) mutable noexcept {
        Run([&] { f(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace FormHandlers
