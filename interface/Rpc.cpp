/*
 * Carries out the calling side of a remote call and ties exported sinks to the proxy that
 * connected them. A Call borrows a writer from the connection and writes the header, the caller
 * appends the arguments, and invoke sends the frame and sorts an error reply from a result. A
 * reply that cannot be parsed closes the connection and is raised as ServerUnavailable, the same
 * error a dead connection gives.
 */
#include "interface/Rpc.h"

#include "interface/rpc/Connection.h"
#include "interface/rpc/Marshal.h"

namespace Rpc {

VBError ServerUnavailable() {
    return VBError(-2147023174, QStringLiteral("Emberline"), QStringLiteral("The RPC server is unavailable."));
}

// ---- ProxyBase ----------------------------------------------------------------

ProxyBase::ProxyBase(std::shared_ptr<Connection> conn, uint32_t id) : conn_(std::move(conn)), id_(id) {
    // The connection must not be null here; only the constructor of Call tests for that.
    conn_->noteNewProxy(this);
}

ProxyBase::~ProxyBase() {
    // Sinks still connected lose their exports here without an Unadvise call to the server.
    for (const auto& s : sinks_) conn_->releaseExport(s.second);
    try {
        conn_->proxyGone(id_, refs_);
    } catch (...) {   // a destructor never throws; a dead server needs no release
    }
}

Cookie ProxyBase::adviseRemote(void* sink, std::shared_ptr<void> keep, const InterfaceInfo& events) {
    // Exported before the call because the id is its argument; the outer catch takes the export
    // back if a later step fails.
    const uint32_t sinkId = conn_->exportObject(sink, std::move(keep), &events);
    try {
        Call call(*this, kMemberAdvise);
        call.out().putU32(sinkId);
        Reader& in = call.invoke();
        Cookie c = 0;
        try {
            c = in.getI32();
            in.end();
        } catch (const ProtocolError& e) {
            MalformedReply(call, e);
        }
        sinks_.push_back({c, sinkId});
        return c;
    } catch (...) {
        conn_->releaseExport(sinkId);
        throw;
    }
}

void ProxyBase::unadviseRemote(Cookie cookie) {
    // The sink's export is dropped after the server has let it go, so an event
    // already on its way still finds it.
    uint32_t sinkId = 0;
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
        if (it->first == cookie) {
            sinkId = it->second;
            sinks_.erase(it);
            break;
        }
    // Declared before the call so that it is destroyed after it, also when invoke raises. An
    // unknown cookie leaves the id at 0: nothing is released, but the server is still asked.
    struct Drop {
        Connection* c;
        uint32_t id;
        ~Drop() {
            if (id) c->releaseExport(id);
        }
    } drop{conn_.get(), sinkId};
    Call call(*this, kMemberUnadvise);
    call.out().putI32(cookie);
    call.invoke();
}

// ---- Call -----------------------------------------------------------------------

Call::Call(const std::shared_ptr<Connection>& conn, uint32_t objectId, uint16_t member) : conn_(conn) {
    // Tested before a writer is acquired, since the destructor that returns it does not run when
    // the constructor throws.
    if (!conn_ || conn_->dead()) throw ServerUnavailable();
    out_ = conn_->acquireWriter();
    out_->reset();
    callId_ = conn_->nextCallId();
    out_->putU8(kMsgCall);
    out_->putU32(callId_);
    out_->putU32(objectId);
    out_->putU16(member);
}

Call::~Call() { conn_->releaseWriter(out_); }

Reader& Call::invoke() {
    Frame f = conn_->call(*out_, callId_);
    reply_ = std::move(f.data);
    // The reader works on the bytes held by reply_, so the reference returned below is valid only
    // while this Call lives.
    in_ = std::make_unique<Reader>(reply_.get(), f.len, conn_.get());
    try {
        const uint8_t kind = in_->getU8();
        in_->getU32();
        if (kind == kMsgError) {
            const int32_t number = in_->getI32();
            QString source = in_->getRawString();
            QString description = in_->getRawString();
            in_->end();
            throw VBError(number, std::move(source), std::move(description));
        }
    } catch (const ProtocolError& e) {
        MalformedReply(*this, e);
    }
    return *in_;
}

void MalformedReply(Call& call, const std::exception& e) {
    call.connection()->close(QStringLiteral("malformed reply: %1").arg(QString::fromUtf8(e.what())));
    throw ServerUnavailable();
}

void SendReply(Writer& out) { out.connection()->sendReply(out); }

void SinkProxyBase::reportFailure(const char* event, const std::exception& e) {
    qWarning("event %s not delivered: %s", event, e.what());
}

}  // namespace Rpc
