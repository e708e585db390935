// Helpers of the generated proxies and stubs: object references of a typed
// interface on the wire.
#pragma once

#include "interface/Rpc.h"
#include "interface/rpc/WireCodec.h"

namespace Rpc {

template <class I>
void PutObject(Writer& w, const std::shared_ptr<I>& p) {
    w.putObject(static_cast<void*>(p.get()), dynamic_cast<ProxyBase*>(p.get()),
                std::shared_ptr<void>(p, static_cast<void*>(p.get())), &Traits<I>::info());
}

template <class I>
void GetObject(Reader& r, std::shared_ptr<I>& p) {
    p = std::static_pointer_cast<I>(r.getObject(&Traits<I>::info()));
}

// Closes the connection of a call whose reply broke the wire format and
// raises the server-unavailable error.
[[noreturn]] void MalformedReply(Call& call, const std::exception& e);

}  // namespace Rpc
