// The program's event handlers run inside the window system's event loop,
// which cannot carry a C++ exception. Every place where the form runtime (or a
// page, for a timer or a signal of Qt's own) hands an event to the program's
// code runs it through Run: an error the handler raises (a server refusal, a
// raised runtime error) stops that handler, is shown in a message box and goes
// no further, so the program keeps running.
#pragma once

#include <QString>

#include <cstddef>
#include <exception>
#include <tuple>
#include <type_traits>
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

namespace detail {
template <class F, class Tuple, std::size_t... I>
constexpr bool TakesFirst(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}
// Calls f with as many of the leading arguments as it takes (a signal may
// carry more than the handler wants, as connect allows).
template <std::size_t N, class F, class Tuple>
void CallWithFirst(F& f, Tuple& args) {
    if constexpr (TakesFirst<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            f(std::get<I>(args)...);
        }(std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "the handler takes none of the signal's arguments");
        if constexpr (N > 0) CallWithFirst<N - 1>(f, args);
    }
}
}  // namespace detail

// A handler for connect() that runs f through Run.
template <class F>
auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) mutable noexcept {
        std::tuple<decltype(args)...> all(std::forward<decltype(args)>(args)...);
        Run([&] { detail::CallWithFirst<sizeof...(args)>(f, all); });
    };
}

}  // namespace FormHandlers
