// The RPC layer between Quorvane and Emberline: the base of every interface
// of the type library, event sinks, the client's creation of the server and
// the server's entry. The generated headers (interface/generated/*.h) build on
// this; pages and server classes use the generated interfaces.
#pragma once

#include "common/VBError.h"
#include "common/Variant.h"

#include <QDebug>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Rpc {

class Connection;
class Reader;
class Writer;

// Base of every default interface (_clsX) of the type library.
class Object {
public:
    virtual ~Object() = default;
};

using Cookie = int32_t;

// What the runtime knows about one interface (filled by the generator).
struct InterfaceInfo {
    const char* name;   // "_clsX" or "__clsX"
    const char* iid;
    // Client side: a proxy for the peer's object `id` (as void* of the interface).
    std::shared_ptr<void> (*makeProxy)(const std::shared_ptr<Connection>& conn, uint32_t id);
    // Receiving side: runs member `member` of the local object `self`; writes
    // the reply into `out` and sends it with Connection::sendReply.
    void (*dispatch)(void* self, uint16_t member, Reader& in, Writer& out);
    // Objects with events: connects a remote sink (the peer's object sinkId).
    Cookie (*adviseRemote)(void* self, const std::shared_ptr<Connection>& conn, uint32_t sinkId);
    void (*unadvise)(void* self, Cookie cookie);
    // The event interface of an object with events (nullptr otherwise).
    const InterfaceInfo* events;
};

// Specialised by the generator for every _clsX: `static const InterfaceInfo& info()`,
// `using Events = __clsX; using Handlers = clsX_Events;` for classes with events.
template <class I> struct Traits;

// The error every call raises once the server process is gone.
VBError ServerUnavailable();

// The connected sinks of one object, called in connection order. A handler
// that raises an error does not stop the others (the error is logged).
template <class Sink>
class SinkList {
public:
    Cookie add(Sink* sink, std::shared_ptr<void> keep) {
        entries_.push_back({next_, sink, std::move(keep)});
        return next_++;
    }
    void remove(Cookie c) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->cookie == c) { entries_.erase(it); return; }
    }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    template <class F>
    void raise(const char* event, F&& f) {
        const auto snapshot = entries_;   // handlers may connect or disconnect
        for (const auto& e : snapshot) {
            if (!contains(e.cookie)) continue;
            try {
                f(e.sink);
            } catch (const std::exception& x) {
                qWarning("event %s: handler failed: %s", event, x.what());
            }
        }
    }

private:
    struct Entry {
        Cookie cookie;
        Sink* sink;
        std::shared_ptr<void> keep;
    };
    bool contains(Cookie c) const {
        for (const auto& e : entries_)
            if (e.cookie == c) return true;
        return false;
    }
    std::vector<Entry> entries_;
    Cookie next_ = 1;
};

// An object reference held for its events (VB's WithEvents member): Set
// connects a sink to the object's events, Reset (or destruction) disconnects.
// Without an explicit sink, the holder's own `events()` (std::function
// handlers) receive them.
template <class I>
class WithEvents {
public:
    using Events = typename Traits<I>::Events;
    using Handlers = typename Traits<I>::Handlers;

    WithEvents() : handlers_(std::make_shared<Handlers>()) {}
    WithEvents(const WithEvents&) = delete;
    WithEvents& operator=(const WithEvents&) = delete;
    ~WithEvents() { Reset(); }

    Handlers& events() { return *handlers_; }

    void Set(std::shared_ptr<I> obj) { Set(std::move(obj), nullptr); }
    // Connects `sink` (which must outlive the connection) instead of events().
    void Set(std::shared_ptr<I> obj, Events* sink) {
        Reset();
        obj_ = std::move(obj);
        if (!obj_) return;
        if (sink) cookie_ = obj_->Advise(sink, {});
        else cookie_ = obj_->Advise(handlers_.get(), handlers_);
    }
    void Reset() {
        if (obj_ && cookie_) {
            try {
                obj_->Unadvise(cookie_);
            } catch (const std::exception&) {   // a server that is gone has no sinks left
            }
        }
        cookie_ = 0;
        obj_.reset();
    }

    I* operator->() const { return obj_.get(); }
    I& operator*() const { return *obj_; }
    explicit operator bool() const { return bool(obj_); }
    const std::shared_ptr<I>& get() const { return obj_; }

private:
    std::shared_ptr<Handlers> handlers_;
    std::shared_ptr<I> obj_;
    Cookie cookie_ = 0;
};

// ---- client -----------------------------------------------------------------

// Starts the server program (EMBERLINE_EXE, or the `emberline` beside this
// executable, when `exe` is empty) on a private socket pair and returns its
// root object. Raises VBError when the server cannot be started or is not the
// expected one.
std::shared_ptr<void> CreateRemoteRoot(const QString& exe, const InterfaceInfo& info);
template <class I>
std::shared_ptr<I> CreateRemote(const QString& exe = QString()) {
    return std::static_pointer_cast<I>(CreateRemoteRoot(exe, Traits<I>::info()));
}

// Creates an object of a creatable class of the type library in the server
// that CreateRemote started and that is still running (as a second class of a
// running out-of-process server is created): the object lives in that
// process until its last proxy goes. Raises VBError 429 when no server is
// running or the server does not make the class.
std::shared_ptr<void> CreateInServer(const char* clsid, const InterfaceInfo& info);
template <class I>
std::shared_ptr<I> CreateObject() {
    static_assert(I::kCreatable, "the class is not creatable");
    return std::static_pointer_cast<I>(CreateInServer(I::kCLSID, Traits<I>::info()));
}

// Called once, from the event loop, when the connection to a server started
// by CreateRemote breaks; Quorvane says so and ends.
void SetServerLostHandler(std::function<void()> handler);

// A client's call waits for its reply in a nested event loop of its thread:
// the server's calls and events, paint and timer events are dispatched, user
// input waits until the call is over. When a call has had neither its reply
// nor any other traffic from the server for `seconds`, `keepWaiting` is asked
// (once at a time, however deeply calls nest): true waits as long again;
// false ends the server process, and every pending and later call fails with
// ServerUnavailable. Without a handler the call keeps waiting.
void SetNotRespondingHandler(double seconds, std::function<bool()> keepWaiting);
double NotRespondingSeconds();
constexpr double kDefaultNotRespondingSeconds = 60;

// Told, on the waiting thread, when a client's call has had neither its reply
// nor any other traffic from the server for `seconds` (true), and again once
// the server is heard from or the call is over (false): the program can show
// that it waits. Without a handler nothing is told.
void SetSilentServerHandler(double seconds, std::function<void(bool silent)> handler);

// ---- server -----------------------------------------------------------------

// Entry of a server program: serves the root made by `makeRoot` on the socket
// inherited from the client (--rpc-fd N). Creates the QCoreApplication when
// there is none. Never returns normally: the process ends when the client
// releases the root (after the root's destruction has run) or goes away.
int ServeChildRoot(int argc, char** argv, const InterfaceInfo& info,
                   std::function<std::shared_ptr<void>()> makeRoot);
template <class I>
int ServeChild(int argc, char** argv, std::function<std::shared_ptr<I>()> makeRoot) {
    return ServeChildRoot(argc, argv, Traits<I>::info(),
                          [makeRoot]() -> std::shared_ptr<void> {
                              std::shared_ptr<I> p = makeRoot();
                              return std::shared_ptr<void>(p, static_cast<void*>(p.get()));
                          });
}

// A server ends without a release when its client goes away, when its client
// leaves an answer it owes (to a call or an event of the server) or a frame
// unread for the peer deadline while sending nothing (a client frozen: see
// interface/rpc/Connection.h), or when a termination signal (SIGTERM, SIGINT,
// SIGHUP) comes, which it takes at once, idle or waiting for its client. Then
// nothing more is sent to the client, `handler` runs first, with the reason
// ("client lost", "client not answering", "SIGTERM" ...), and then the orderly
// shutdown of a release: every object the client held is dropped, then the
// root, whose destruction runs before the process ends. Set it before
// ServeChild.
void SetShutdownHandler(std::function<void(const QString& why)> handler);
// The peer deadline of a server: a healthy client answers the server's
// question whether it is alive within milliseconds from any turn of its event
// loop, so the deadline only has to outlast one stretch of the client's
// thread without one (a redraw, a file written), while it bounds how long a
// frozen client holds a run in the middle of its step (the current on, the
// engine's checks waiting). KESTREL_CLIENT_DEADLINE (seconds, 1 to 60) sets
// another for tests.
constexpr double kDefaultPeerDeadlineSeconds = 10;

// Makes the class `clsid` creatable by the client (CreateObject) in this
// server process; register before ServeChild.
void RegisterClassFactory(const char* clsid, const InterfaceInfo& info, std::function<std::shared_ptr<void>()> make);
template <class I>
void RegisterCreatable(std::function<std::shared_ptr<I>()> make) {
    static_assert(I::kCreatable, "the class is not creatable");
    RegisterClassFactory(I::kCLSID, Traits<I>::info(), [make]() -> std::shared_ptr<void> {
        std::shared_ptr<I> p = make();
        return std::shared_ptr<void>(p, static_cast<void*>(p.get()));
    });
}

// ---- used by the generated proxies and stubs ----------------------------------

// The client half of one remote object.
class ProxyBase {
public:
    ProxyBase(std::shared_ptr<Connection> conn, uint32_t id);
    virtual ~ProxyBase();
    ProxyBase(const ProxyBase&) = delete;
    ProxyBase& operator=(const ProxyBase&) = delete;

    const std::shared_ptr<Connection>& connection() const { return conn_; }
    uint32_t remoteId() const { return id_; }
    void addRemoteRef() { ++refs_; }
    Cookie adviseRemote(void* sink, std::shared_ptr<void> keep, const InterfaceInfo& events);
    void unadviseRemote(Cookie cookie);

private:
    std::shared_ptr<Connection> conn_;
    uint32_t id_;
    uint32_t refs_ = 1;
    std::vector<std::pair<Cookie, uint32_t>> sinks_;   // cookie, exported sink id
};

// One outgoing call: arguments go into `out`, invoke() sends and waits for the
// reply (dispatching the peer's calls meanwhile) and returns its reader;
// an error reply is raised as VBError.
class Call {
public:
    Call(const std::shared_ptr<Connection>& conn, uint32_t objectId, uint16_t member);
    Call(ProxyBase& proxy, uint16_t member) : Call(proxy.connection(), proxy.remoteId(), member) {}
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Writer& out() { return *out_; }
    Reader& invoke();
    const std::shared_ptr<Connection>& connection() const { return conn_; }

private:
    std::shared_ptr<Connection> conn_;
    Writer* out_;
    uint32_t callId_ = 0;
    std::unique_ptr<char[]> reply_;
    std::unique_ptr<Reader> in_;
};

// Sends the reply written into `out` by a stub (only inside dispatch).
void SendReply(Writer& out);

// Server side: the remote half of a sink connected by the peer.
class SinkProxyBase {
public:
    SinkProxyBase(const std::shared_ptr<Connection>& conn, uint32_t sinkId) : conn_(conn), id_(sinkId) {}
    // Null when the connection is gone (the event is then dropped).
    std::shared_ptr<Connection> connection() const { return conn_.lock(); }
    uint32_t sinkId() const { return id_; }
    static void reportFailure(const char* event, const std::exception& e);

private:
    std::weak_ptr<Connection> conn_;
    uint32_t id_;
};

}  // namespace Rpc
