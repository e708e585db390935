/*
 * Owns the single ServerState; ResetServerState destroys the old object, so references taken from
 * State() before it must be fetched again.
 */
#include "server/core/ServerState.h"

#include <memory>

namespace {
std::unique_ptr<ServerState>& Holder() {
    static std::unique_ptr<ServerState> s;
    return s;
}
} // namespace

ServerState& State() {
    auto& h = Holder();
    if (!h) h = std::make_unique<ServerState>();
    return *h;
}

void ResetServerState() { Holder() = std::make_unique<ServerState>(); }
