// One end of the private socket between Quorvane and Emberline: frames in and
// out, the objects this side exports, the proxies it holds of the peer's,
// synchronous calls that dispatch the peer's calls while they wait, and the
// hook into the Qt event loop that receives calls and events while idle.
//
// A client's call waits as a COM client apartment does: in a nested event
// loop that dispatches the server's calls and events, paint and timer events,
// but no user input; a call that hears nothing from the server for the
// not-responding time asks the handler of SetNotRespondingHandler whether to
// keep waiting or to end the server. Without an event loop (no application
// object, or another thread) the wait blocks on the socket and dispatches
// only the peer's calls.
//
// The server's waits on its client (for the answer to a call or an event it
// sent, for room for a frame the client does not read) dispatch the client's
// calls, serve the interrupt descriptor beside the socket (the termination
// signals' pipe) and have a deadline: a client that has sent nothing for the
// peer deadline counts as lost. While it waits for an answer the server asks
// a silent client every second whether it is alive (kMsgPing); a client
// answers from any turn of its event loop or any wait of its own, so one busy
// in a modal dialog or a long wait inside an event handler stays alive, and
// only a client whose thread neither runs its event loop nor reads its socket
// (stopped, hung, or frozen in a handler) runs into the deadline.
#pragma once

#include "interface/Rpc.h"
#include "interface/rpc/WireCodec.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class QObject;

namespace Rpc {

class Connection;
// The server's half of CreateObject (interface/rpc/ClassFactory.cpp): reads
// the class from `in`, creates and exports the object, writes its reference.
void ServeCreate(Connection& conn, Reader& in, Writer& out);
// The client's connection to the server that CreateRemote started last.
void NoteRunningServer(const std::shared_ptr<Connection>& conn);

struct Frame {
    std::unique_ptr<char[]> data;   // payload (without the length prefix)
    uint32_t len = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Side { Client, Server };

    // Takes ownership of the connected socket fd.
    Connection(int fd, Side side);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Side side() const { return side_; }
    bool dead() const { return dead_; }
    // Receives calls and events from the Qt event loop while idle (needs a
    // QCoreApplication in this thread).
    void attachToEventLoop();
    // Called once when the connection breaks (peer gone or malformed input).
    void setOnClosed(std::function<void()> f) { onClosed_ = std::move(f); }
    // Closes the connection, logging why.
    void close(const QString& why);

    // Server: the longest the client may stay silent while this side waits
    // for it (see above); past it the connection closes and peerLost() holds.
    void setPeerDeadline(double seconds);
    double peerDeadline() const { return peerDeadline_; }
    bool peerLost() const { return peerLost_; }
    // Server: a descriptor every wait for the client serves beside the socket;
    // when it is readable, `f` runs (it may end the process).
    void setInterrupt(int fd, std::function<void()> f);

    // ---- objects ----
    uint32_t exportObject(void* ptr, std::shared_ptr<void> keep, const InterfaceInfo* info);
    void unexport(uint32_t id);
    // Drops every exported object, `last` after all the others (the client's
    // references as its release would drop them, then its root).
    void unexportAll(uint32_t last);
    // Drops one reference of an export (a sink connected more than once stays).
    void releaseExport(uint32_t id);
    std::shared_ptr<void> importObject(uint32_t id, const InterfaceInfo* info);
    std::shared_ptr<void> localObject(uint32_t id, const InterfaceInfo* info);
    void proxyGone(uint32_t id, uint32_t refs);
    void noteNewProxy(ProxyBase* p) { lastNewProxy_ = p; }
    size_t exportedCount() const { return exports_.size(); }
    // The client's root: its release ends the server (and is awaited here).
    void setRootId(uint32_t id) { rootId_ = id; }
    uint32_t rootId() const { return rootId_; }
    // Server: called when the peer releases the root.
    void setOnRootReleased(std::function<void()> f) { onRootReleased_ = std::move(f); }
    // Client: the server process, reaped when the connection goes.
    void setChildPid(int pid) { childPid_ = pid; }

    // ---- messages ----
    Writer* acquireWriter();
    void releaseWriter(Writer* w);
    uint32_t nextCallId() { return ++lastCallId_; }
    // Sends a call written into w and waits for its reply frame.
    Frame call(Writer& w, uint32_t callId);
    void sendFrame(Writer& w);
    void sendReply(Writer& w);
    // Waits (up to timeoutMs) for the Hello of a freshly started server.
    Frame waitHello(int timeoutMs);
    // Reads what has arrived and handles every complete frame.
    void pump();
    // Feeds bytes as if received (tests and fuzzing without a peer process).
    void feed(const char* p, size_t n);

private:
    struct Export {
        void* ptr;
        std::shared_ptr<void> keep;
        const InterfaceInfo* info;
        uint32_t refs;
    };
    struct Import {
        std::weak_ptr<void> obj;
        ProxyBase* base;
    };

    bool readSome(bool block);
    bool growBig();
    void extractFrames();
    void handleFrame(Frame f);
    void dispatchCall(Frame f);
    void handleRelease(Reader& r);
    void schedulePump();
    void sendFrame(Writer& w, bool owesAnswer);
    void sendSignal(MsgKind kind);
    short awaitPeer(short events, bool askAlive);
    bool waitsInEventLoop() const;
    void waitInEventLoop(std::chrono::steady_clock::time_point& since, bool& quick);
    void askNotResponding(std::chrono::steady_clock::time_point& since);
    void markDead(const QString& why);
    void waitForPeerExit(int timeoutMs);

    int fd_;
    Side side_;
    bool dead_ = false;
    std::function<void()> onClosed_;
    std::function<void()> onRootReleased_;
    uint32_t rootId_ = 0;
    int childPid_ = -1;

    std::unordered_map<uint32_t, Export> exports_;
    std::unordered_map<void*, uint32_t> exportIds_;
    uint32_t lastExportId_ = 0;
    std::unordered_map<uint32_t, Import> imports_;
    ProxyBase* lastNewProxy_ = nullptr;

    uint32_t lastCallId_ = 0;
    // When bytes from the peer last arrived.
    std::chrono::steady_clock::time_point lastTraffic_{};
    // Server: when this side last sent the peer something it owes an answer
    // to or moved a frame on (the peer's silence counts from the later of
    // the two), when it last asked whether the peer is alive, and the peer's
    // deadline.
    std::chrono::steady_clock::time_point lastOwed_{};
    std::chrono::steady_clock::time_point lastAsked_{};
    double peerDeadline_ = kDefaultPeerDeadlineSeconds;
    bool peerLost_ = false;
    int interruptFd_ = -1;
    std::function<void()> onInterrupt_;
    // The not-responding question about this server is on screen (since).
    bool asking_ = false;
    std::chrono::steady_clock::time_point askedAt_{};
    std::set<uint32_t> pending_;
    std::unordered_map<uint32_t, Frame> replies_;
    std::unique_ptr<Frame> hello_;

    std::vector<std::unique_ptr<Writer>> freeWriters_;

    // receiving
    std::unique_ptr<char[]> stage_;   // small frames gather here
    size_t sBeg_ = 0, sEnd_ = 0;
    Frame big_;
    uint32_t bigHave_ = 0;
    uint32_t bigCap_ = 0;
    bool bigActive_ = false;
    std::deque<Frame> queue_;

    QObject* notifier_ = nullptr;
    QObject* helper_ = nullptr;
    bool pumpScheduled_ = false;
};

}  // namespace Rpc
