// libFuzzer target of the RPC receiver: arbitrary bytes are decoded as one
// value, then fed as a byte stream to a connection that serves an object.
// Malformed, truncated or oversized input must close the connection (with a
// logged error) and never crash.
#include "FuzzTarget.h"

#include "interface/Rpc.h"
#include "interface/rpc/Connection.h"
#include "interface/rpc/WireCodec.h"

#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An object whose members read every argument as a value and send them back.
void dispatchEcho(void*, uint16_t member, Rpc::Reader& in, Rpc::Writer& out) {
    if (member == 7) {
        in.getObject(nullptr);   // an object reference (ours or the peer's)
    }
    std::vector<Variant> args;
    while (!in.atEnd()) {
        Variant v;
        in.get(v);
        args.push_back(std::move(v));
    }
    if (member == 3) throw VBError(5, QStringLiteral("Fuzz"), QStringLiteral("Invalid procedure call or argument"));
    for (const auto& v : args) out.put(v);
    Rpc::SendReply(out);
}

const Rpc::InterfaceInfo kEchoInfo{"_clsFuzzEcho", "{00000000-0000-0000-0000-0000000000F0}", nullptr,
                                   &dispatchEcho, nullptr, nullptr, nullptr};

int gObject;

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    // 1. One value.
    try {
        Rpc::Reader r(reinterpret_cast<const char*>(data), size);
        Variant v;
        r.get(v);
    } catch (const Rpc::ProtocolError&) {
    } catch (const VBError&) {
    }

    // 2. A byte stream of frames to a serving connection.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    {
        auto conn = std::make_shared<Rpc::Connection>(sv[0], Rpc::Connection::Side::Server);
        const uint32_t id = conn->exportObject(&gObject, nullptr, &kEchoInfo);
        conn->setRootId(id);
        // Fed in two pieces, as the socket may deliver it.
        const size_t half = size / 2;
        conn->feed(reinterpret_cast<const char*>(data), half);
        conn->feed(reinterpret_cast<const char*>(data) + half, size - half);
    }
    ::close(sv[1]);
}

}  // namespace

KESTREL_FUZZ_TARGET(fuzz_frame_decoder, Init, FuzzOne)
