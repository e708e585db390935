#include "interface/rpc/Connection.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Rpc {

namespace {
constexpr size_t kStageSize = 64 * 1024;
// A large frame's buffer starts at this size (or the frame's size, if
// smaller) and grows as its bytes arrive, so a length prefix alone never
// makes the receiver allocate much.
constexpr uint32_t kBigInitial = 256u << 10;
constexpr int kMaxIov = 512;

struct NotResponding {
    double seconds = kDefaultNotRespondingSeconds;
    std::function<bool()> keepWaiting;
    bool asking = false;   // the question is on screen
};
NotResponding& notResponding() {
    static NotResponding n;
    return n;
}

struct SilentServer {
    double seconds = 2;
    std::function<void(bool)> handler;
    bool told = false;   // told silent, not yet told the silence is over
};
SilentServer& silentServer() {
    static SilentServer s;
    return s;
}

void tellSilence(bool silent) {
    SilentServer& s = silentServer();
    if (!s.handler || s.told == silent) return;
    s.told = silent;
    try {
        s.handler(silent);
    } catch (...) {
    }
}
}  // namespace

void SetSilentServerHandler(double seconds, std::function<void(bool silent)> handler) {
    SilentServer& s = silentServer();
    if (s.told) tellSilence(false);
    s.seconds = seconds > 0 ? seconds : 2;
    s.handler = std::move(handler);
}

void SetNotRespondingHandler(double seconds, std::function<bool()> keepWaiting) {
    NotResponding& n = notResponding();
    n.seconds = seconds > 0 ? seconds : kDefaultNotRespondingSeconds;
    n.keepWaiting = std::move(keepWaiting);
}

double NotRespondingSeconds() { return notResponding().seconds; }

Connection::Connection(int fd, Side side) : fd_(fd), side_(side), stage_(new char[kStageSize]) {
    // Frames and arrays of several megabytes come and go with every call;
    // served from the heap and kept there, they are not faulted in afresh
    // each time (which costs more than the transfer itself).
    static std::once_flag heapTuned;
    std::call_once(heapTuned, [] {
        ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    });
    // Larger socket buffers: fewer wake-ups for large arrays.
    int sz = 1 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
}

Connection::~Connection() {
    delete notifier_;
    delete helper_;
    if (fd_ >= 0) ::close(fd_);
    if (childPid_ > 0) {
        // The server ends when its socket closes; give it time for its shutdown.
        waitForPeerExit(5000);
    }
}

void Connection::waitForPeerExit(int timeoutMs) {
    if (childPid_ <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(childPid_, &status, WNOHANG);
        if (r == childPid_ || (r < 0 && errno != EINTR)) {
            childPid_ = -1;
            return;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        ::usleep(2000);
    }
    qWarning("Emberline did not end; stopping it");
    ::kill(childPid_, SIGKILL);
    ::waitpid(childPid_, nullptr, 0);
    childPid_ = -1;
}

void Connection::attachToEventLoop() {
    if (notifier_ || dead_ || !QCoreApplication::instance()) return;
    helper_ = new QObject();
    auto* n = new QSocketNotifier(fd_, QSocketNotifier::Read);
    notifier_ = n;
    std::weak_ptr<Connection> weak = weak_from_this();
    QObject::connect(n, &QSocketNotifier::activated, helper_, [weak]() {
        if (auto self = weak.lock()) self->pump();
    });
}

void Connection::schedulePump() {
    if (!helper_ || pumpScheduled_ || dead_) return;
    pumpScheduled_ = true;
    std::weak_ptr<Connection> weak = weak_from_this();
    QMetaObject::invokeMethod(
        helper_,
        [weak]() {
            if (auto self = weak.lock()) {
                self->pumpScheduled_ = false;
                self->pump();
            }
        },
        Qt::QueuedConnection);
}

void Connection::close(const QString& why) { markDead(why); }

void Connection::setPeerDeadline(double seconds) {
    if (seconds > 0) peerDeadline_ = seconds;
}

void Connection::setInterrupt(int fd, std::function<void()> f) {
    interruptFd_ = fd;
    onInterrupt_ = std::move(f);
}

void Connection::markDead(const QString& why) {
    if (dead_) return;
    dead_ = true;
    if (!why.isEmpty()) qWarning("RPC connection closed: %s", qPrintable(why));
    if (notifier_) static_cast<QSocketNotifier*>(notifier_)->setEnabled(false);
    ::shutdown(fd_, SHUT_RDWR);
    queue_.clear();
    if (onClosed_) {
        auto f = std::move(onClosed_);
        onClosed_ = nullptr;
        f();
    }
}

// ---- objects ------------------------------------------------------------------

uint32_t Connection::exportObject(void* ptr, std::shared_ptr<void> keep, const InterfaceInfo* info) {
    auto it = exportIds_.find(ptr);
    if (it != exportIds_.end()) {
        Export& e = exports_.at(it->second);
        if (e.info == info) {
            ++e.refs;
            return it->second;
        }
    }
    const uint32_t id = ++lastExportId_;
    exports_.emplace(id, Export{ptr, std::move(keep), info, 1});
    exportIds_[ptr] = id;
    return id;
}

void Connection::unexport(uint32_t id) {
    auto it = exports_.find(id);
    if (it == exports_.end()) return;
    auto p = exportIds_.find(it->second.ptr);
    if (p != exportIds_.end() && p->second == id) exportIds_.erase(p);
    std::shared_ptr<void> keep = std::move(it->second.keep);   // released after the tables are consistent
    exports_.erase(it);
}

void Connection::unexportAll(uint32_t last) {
    std::vector<uint32_t> ids;
    ids.reserve(exports_.size());
    for (const auto& e : exports_)
        if (e.first != last) ids.push_back(e.first);
    for (uint32_t id : ids) unexport(id);   // an object already gone is skipped
    unexport(last);
}

void Connection::releaseExport(uint32_t id) {
    auto it = exports_.find(id);
    if (it == exports_.end()) return;
    if (it->second.refs > 1) --it->second.refs;
    else unexport(id);
}

std::shared_ptr<void> Connection::importObject(uint32_t id, const InterfaceInfo* info) {
    auto it = imports_.find(id);
    if (it != imports_.end()) {
        if (auto p = it->second.obj.lock()) {
            it->second.base->addRemoteRef();
            return p;
        }
    }
    if (!info || !info->makeProxy) throw ProtocolError("object of an interface without proxy");
    lastNewProxy_ = nullptr;
    std::shared_ptr<void> p = info->makeProxy(shared_from_this(), id);
    // The proxy's ProxyBase constructor announced itself through noteNewProxy.
    if (lastNewProxy_) imports_[id] = Import{p, lastNewProxy_};
    lastNewProxy_ = nullptr;
    return p;
}

std::shared_ptr<void> Connection::localObject(uint32_t id, const InterfaceInfo* info) {
    auto it = exports_.find(id);
    if (it == exports_.end() || it->second.info != info) throw ProtocolError("unknown object reference");
    return std::shared_ptr<void>(it->second.keep, it->second.ptr);
}

void Connection::proxyGone(uint32_t id, uint32_t refs) {
    auto it = imports_.find(id);
    if (it != imports_.end()) imports_.erase(it);
    if (dead_) return;
    Writer* w = acquireWriter();
    w->reset();
    w->putU8(kMsgRelease);
    w->putU32(id);
    w->putU32(refs);
    try {
        sendFrame(*w);
    } catch (const std::exception&) {
    }
    releaseWriter(w);
    if (side_ == Side::Client && id == rootId_ && !dead_) {
        // Releasing the root ends the server: wait until it has gone, reading
        // and discarding what it still sends.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!dead_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                markDead(QString());
                break;
            }
        }
        queue_.clear();
        waitForPeerExit(5000);
    }
}

// ---- writers ------------------------------------------------------------------

Writer* Connection::acquireWriter() {
    if (freeWriters_.empty()) return new Writer(this);
    Writer* w = freeWriters_.back().release();
    freeWriters_.pop_back();
    return w;
}

void Connection::releaseWriter(Writer* w) {
    if (!w) return;
    if (w->buffer().capacity() > (4u << 20) || freeWriters_.size() >= 8) {
        delete w;
        return;
    }
    w->reset();
    freeWriters_.emplace_back(w);
}

// ---- sending ------------------------------------------------------------------

void Connection::sendFrame(Writer& w) { sendFrame(w, true); }

void Connection::sendSignal(MsgKind kind) {
    Writer* w = acquireWriter();
    w->reset();
    w->putU8(kind);
    try {
        sendFrame(*w, false);
    } catch (const std::exception&) {   // a peer gone is noted by the connection
    }
    releaseWriter(w);
}

void Connection::sendFrame(Writer& w, bool owesAnswer) {
    if (dead_) throw ServerUnavailable();
    if (owesAnswer) lastOwed_ = std::chrono::steady_clock::now();
    const size_t total = w.size() - 4;
    if (total > kMaxFrame)
        throw VBError(7, QStringLiteral("Emberline"), QStringLiteral("Out of memory"));
    const uint32_t len = uint32_t(total);
    std::memcpy(w.buffer().data(), &len, 4);

    std::vector<iovec> iov;
    const auto& segs = w.segments();
    iov.reserve(segs.size() * 2 + 1);
    const char* base = w.buffer().data();
    size_t at = 0;
    for (const auto& s : segs) {
        if (s.at > at) iov.push_back({const_cast<char*>(base + at), s.at - at});
        iov.push_back({const_cast<char*>(s.data), s.size});
        at = s.at;
    }
    if (w.buffer().size() > at) iov.push_back({const_cast<char*>(base + at), w.buffer().size() - at});

    size_t first = 0;
    while (first < iov.size()) {
        msghdr msg{};
        msg.msg_iov = iov.data() + first;
        msg.msg_iovlen = std::min<size_t>(iov.size() - first, kMaxIov);
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The peer may be sending to us at the same time: keep reading
                // (without dispatching) so neither side blocks the other.
                if (side_ == Side::Server) {
                    // A client that reads nothing for the peer deadline is lost.
                    const short re = awaitPeer(POLLIN | POLLOUT, false);
                    if (dead_) throw ServerUnavailable();
                    if (re & (POLLERR | POLLHUP) && !(re & POLLOUT)) {
                        markDead(QString());
                        throw ServerUnavailable();
                    }
                    continue;
                }
                pollfd p{fd_, POLLIN | POLLOUT, 0};
                if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
                    markDead(QStringLiteral("poll failed"));
                    throw ServerUnavailable();
                }
                if (p.revents & POLLIN) readSome(false);
                if (dead_) throw ServerUnavailable();
                if (p.revents & (POLLERR | POLLHUP) && !(p.revents & POLLOUT)) {
                    markDead(QString());
                    throw ServerUnavailable();
                }
                continue;
            }
            markDead(QString());
            throw ServerUnavailable();
        }
        // Bytes that leave are a client reading: its silence counts from here.
        if (owesAnswer && n > 0) lastOwed_ = std::chrono::steady_clock::now();
        size_t left = size_t(n);
        while (left && first < iov.size()) {
            if (left >= iov[first].iov_len) {
                left -= iov[first].iov_len;
                ++first;
            } else {
                iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
                left = 0;
            }
        }
    }
    if (!queue_.empty()) schedulePump();
}

void Connection::sendReply(Writer& w) {
    if (w.sent) return;
    w.sent = true;
    sendFrame(w);
}

// ---- receiving ----------------------------------------------------------------

// Reads once (blocking or not); false when nothing could be read.
bool Connection::readSome(bool block) {
    if (dead_) return false;
    for (;;) {
        ssize_t n;
        if (bigActive_) {
            if (!growBig()) return false;
            n = ::recv(fd_, big_.data.get() + bigHave_, bigCap_ - bigHave_, block ? MSG_WAITALL : MSG_DONTWAIT);
        } else {
            if (sEnd_ == kStageSize) {
                std::memmove(stage_.get(), stage_.get() + sBeg_, sEnd_ - sBeg_);
                sEnd_ -= sBeg_;
                sBeg_ = 0;
            }
            n = ::recv(fd_, stage_.get() + sEnd_, kStageSize - sEnd_, block ? 0 : MSG_DONTWAIT);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            markDead(QString());
            return false;
        }
        if (n == 0) {
            markDead(QString());
            return false;
        }
        lastTraffic_ = std::chrono::steady_clock::now();
        if (bigActive_) {
            bigHave_ += uint32_t(n);
            if (bigHave_ == big_.len) {
                bigActive_ = false;
                queue_.push_back(std::move(big_));
                big_ = Frame();
                extractFrames();
            }
        } else {
            sEnd_ += size_t(n);
            extractFrames();
        }
        return true;
    }
}

// Makes room for more of the large frame in progress; false when out of memory.
bool Connection::growBig() {
    if (bigHave_ < bigCap_) return true;
    const uint32_t cap = uint32_t(std::min<uint64_t>(big_.len, uint64_t(bigCap_) * 2));
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[cap]);
    if (!bigger) {
        markDead(QStringLiteral("frame of %1 bytes does not fit in memory").arg(big_.len));
        return false;
    }
    std::memcpy(bigger.get(), big_.data.get(), bigHave_);
    big_.data = std::move(bigger);
    bigCap_ = cap;
    return true;
}

void Connection::feed(const char* p, size_t n) {
    while (n && !dead_) {
        if (bigActive_) {
            if (!growBig()) return;
            const size_t k = std::min<size_t>(n, bigCap_ - bigHave_);
            std::memcpy(big_.data.get() + bigHave_, p, k);
            bigHave_ += uint32_t(k);
            p += k;
            n -= k;
            if (bigHave_ == big_.len) {
                bigActive_ = false;
                queue_.push_back(std::move(big_));
                big_ = Frame();
                extractFrames();
            }
            continue;
        }
        if (sEnd_ == kStageSize) {
            std::memmove(stage_.get(), stage_.get() + sBeg_, sEnd_ - sBeg_);
            sEnd_ -= sBeg_;
            sBeg_ = 0;
        }
        const size_t k = std::min(n, kStageSize - sEnd_);
        std::memcpy(stage_.get() + sEnd_, p, k);
        sEnd_ += k;
        p += k;
        n -= k;
        extractFrames();
    }
    while (!queue_.empty() && !dead_) {
        Frame f = std::move(queue_.front());
        queue_.pop_front();
        handleFrame(std::move(f));
    }
}

void Connection::extractFrames() {
    while (!dead_ && !bigActive_ && sEnd_ - sBeg_ >= 4) {
        uint32_t len;
        std::memcpy(&len, stage_.get() + sBeg_, 4);
        if (len == 0 || len > kMaxFrame) {
            markDead(QStringLiteral("malformed frame (length %1)").arg(len));
            return;
        }
        const size_t have = sEnd_ - sBeg_ - 4;
        if (have >= len) {
            Frame f;
            f.data.reset(new char[len]);
            f.len = len;
            std::memcpy(f.data.get(), stage_.get() + sBeg_ + 4, len);
            sBeg_ += 4 + size_t(len);
            queue_.push_back(std::move(f));
        } else if (size_t(len) + 4 > kStageSize / 2) {
            // A large frame: read the rest straight into its own buffer.
            bigCap_ = std::min(len, kBigInitial);
            big_.data.reset(new (std::nothrow) char[bigCap_]);
            if (!big_.data) {
                markDead(QStringLiteral("frame of %1 bytes does not fit in memory").arg(len));
                return;
            }
            big_.len = len;
            std::memcpy(big_.data.get(), stage_.get() + sBeg_ + 4, have);
            bigHave_ = uint32_t(have);
            bigActive_ = true;
            sBeg_ = sEnd_ = 0;
        } else {
            if (sBeg_ > 0 && sBeg_ + 4 + len > kStageSize) {
                std::memmove(stage_.get(), stage_.get() + sBeg_, sEnd_ - sBeg_);
                sEnd_ -= sBeg_;
                sBeg_ = 0;
            }
            return;
        }
    }
    if (sBeg_ == sEnd_) sBeg_ = sEnd_ = 0;
}

void Connection::pump() {
    if (dead_) return;
    // Take what has arrived; a large frame in progress is read to its end.
    while (readSome(false)) {
        if (!queue_.empty()) break;
    }
    if (bigActive_ && !dead_) {
        if (side_ == Side::Server) {
            // The rest of the frame is the client's to send, within the deadline.
            while (bigActive_ && !dead_)
                if (awaitPeer(POLLIN, false) & POLLIN) readSome(false);
        } else {
            while (bigActive_ && !dead_) readSome(true);
        }
    }
    while (!queue_.empty() && !dead_) {
        Frame f = std::move(queue_.front());
        queue_.pop_front();
        handleFrame(std::move(f));
    }
}

void Connection::handleFrame(Frame f) {
    if (f.len < 1) {
        markDead(QStringLiteral("empty frame"));
        return;
    }
    const uint8_t kind = uint8_t(f.data[0]);
    try {
        switch (kind) {
        case kMsgCall:
            dispatchCall(std::move(f));
            return;
        case kMsgReply:
        case kMsgError: {
            Reader r(f.data.get(), f.len, this);
            r.getU8();
            const uint32_t callId = r.getU32();
            if (!pending_.count(callId) || replies_.count(callId))
                throw ProtocolError("reply to no pending call");
            replies_.emplace(callId, std::move(f));
            return;
        }
        case kMsgRelease: {
            Reader r(f.data.get(), f.len, this);
            r.getU8();
            handleRelease(r);
            return;
        }
        case kMsgPing:
            if (side_ != Side::Client || f.len != 1) throw ProtocolError("unexpected ping");
            sendSignal(kMsgPong);
            return;
        case kMsgPong:
            // The traffic itself is the answer (lastTraffic_).
            if (side_ != Side::Server || f.len != 1) throw ProtocolError("unexpected pong");
            return;
        case kMsgHello:
            if (side_ != Side::Client || hello_) throw ProtocolError("unexpected hello");
            hello_ = std::make_unique<Frame>(std::move(f));
            return;
        default:
            throw ProtocolError("unknown message kind " + std::to_string(int(kind)));
        }
    } catch (const ProtocolError& e) {
        markDead(QStringLiteral("malformed frame: %1").arg(QString::fromUtf8(e.what())));
    }
}

void Connection::handleRelease(Reader& r) {
    const uint32_t id = r.getU32();
    const uint32_t count = r.getU32();
    r.end();
    auto it = exports_.find(id);
    if (it == exports_.end()) throw ProtocolError("release of an unknown object");
    if (count >= it->second.refs) {
        unexport(id);
        if (id == rootId_ && onRootReleased_) onRootReleased_();
    } else {
        it->second.refs -= count;
    }
}

void Connection::dispatchCall(Frame f) {
    Reader in(f.data.get(), f.len, this);
    in.getU8();
    const uint32_t callId = in.getU32();
    const uint32_t objectId = in.getU32();
    const uint16_t member = in.getU16();

    std::shared_ptr<Connection> self = shared_from_this();   // alive across the call
    Writer* out = acquireWriter();
    out->reset();
    out->putU8(kMsgReply);
    out->putU32(callId);

    auto sendError = [&](int32_t number, const QString& source, const QString& description) {
        if (out->sent || dead_) return;
        out->reset();
        out->putU8(kMsgError);
        out->putU32(callId);
        out->putI32(number);
        out->putRawString(source);
        out->putRawString(description);
        try {
            sendReply(*out);
        } catch (const std::exception&) {
        }
    };

    try {
        auto it = exports_.find(objectId);
        if (objectId == 0 && member == kMemberCreate) {
            ServeCreate(*this, in, *out);
            sendReply(*out);
        } else if (it == exports_.end()) {
            sendError(-2147417848, QStringLiteral("Emberline"),
                      QStringLiteral("The object invoked has disconnected from its clients."));
        } else {
            // Hold the object while its member runs, whatever the peer releases
            // meanwhile; not the root, whose release ends the process at once.
            Export e = it->second;
            if (objectId == rootId_) e.keep.reset();
            if (member == kMemberAdvise) {
                const uint32_t sinkId = in.getU32();
                in.end();
                if (!e.info->adviseRemote)
                    throw VBError(-2147220992, QStringLiteral("Emberline"), QStringLiteral("The object has no events."));
                const Cookie c = e.info->adviseRemote(e.ptr, self, sinkId);
                out->putI32(c);
                sendReply(*out);
            } else if (member == kMemberUnadvise) {
                const Cookie c = in.getI32();
                in.end();
                if (e.info->unadvise) e.info->unadvise(e.ptr, c);
                sendReply(*out);
            } else {
                e.info->dispatch(e.ptr, member, in, *out);
                if (!out->sent) sendReply(*out);
            }
        }
    } catch (const ProtocolError& x) {
        releaseWriter(out);
        markDead(QStringLiteral("malformed call: %1").arg(QString::fromUtf8(x.what())));
        return;
    } catch (const VBError& x) {
        sendError(x.Number(), x.Source(), x.Description());
    } catch (const std::bad_alloc&) {
        sendError(7, QStringLiteral("Emberline"), QStringLiteral("Out of memory"));
    } catch (const std::exception& x) {
        sendError(-2147467259, QStringLiteral("Emberline"), QString::fromLocal8Bit(x.what()));
    } catch (...) {
        sendError(-2147467259, QStringLiteral("Emberline"), QStringLiteral("Unspecified error"));
    }
    releaseWriter(out);
}

// ---- calls --------------------------------------------------------------------

Frame Connection::call(Writer& w, uint32_t callId) {
    std::shared_ptr<Connection> self = shared_from_this();
    pending_.insert(callId);
    struct Done {
        Connection* c;
        uint32_t id;
        ~Done() {
            c->pending_.erase(id);
            c->replies_.erase(id);
            tellSilence(false);
        }
    } done{this, callId};
    if (asking_ && lastTraffic_ < askedAt_) {
        // A call made while the operator is asked about this server (from a
        // timer that ticks under the question): waiting for it would keep the
        // question from being answered, so it fails at once, unsent.
        throw VBError(-2147417846, QStringLiteral("Emberline"), QStringLiteral("The RPC server is not responding."));
    }
    sendFrame(w);
    const bool inLoop = waitsInEventLoop();
    auto since = std::chrono::steady_clock::now();
    bool quick = true;   // the first turn waits on the socket alone, briefly
    for (;;) {
        auto it = replies_.find(callId);
        if (it != replies_.end()) {
            Frame f = std::move(it->second);
            replies_.erase(it);
            if (!queue_.empty()) schedulePump();
            return f;
        }
        if (dead_) throw ServerUnavailable();
        if (!queue_.empty()) {
            Frame f = std::move(queue_.front());
            queue_.pop_front();
            handleFrame(std::move(f));
            continue;
        }
        if (inLoop) waitInEventLoop(since, quick);
        else if (side_ == Side::Server) awaitPeer(POLLIN, true);
        else readSome(true);
    }
}

// One turn of a server's wait for its client: the socket is polled for
// `events` beside the interrupt descriptor (whose handler runs when it is
// readable), until something happens or the client's deadline. The client
// owes an answer from the later of its last traffic and this side's last
// frame (or progress of one); when it has been silent for the deadline, the
// connection closes as lost. With askAlive a silent client is asked, a few
// times within the deadline, whether it is alive. Returns the socket's poll
// events (0 when none or closed); what is readable has been read.
short Connection::awaitPeer(short events, bool askAlive) {
    using namespace std::chrono;
    if (dead_) return 0;
    const auto limit = duration_cast<steady_clock::duration>(duration<double>(peerDeadline_));
    const auto askEvery = std::min<steady_clock::duration>(seconds(1), limit / 4);
    const auto from = std::max(lastTraffic_, lastOwed_);
    auto now = steady_clock::now();
    if (now - from >= limit) {
        peerLost_ = true;
        markDead(QStringLiteral("the client sent nothing for %1 s").arg(peerDeadline_));
        return 0;
    }
    auto wake = from + limit;
    if (askAlive) {
        if (now - std::max(from, lastAsked_) >= askEvery) {
            lastAsked_ = now;
            sendSignal(kMsgPing);
            if (dead_) return 0;
            now = steady_clock::now();
        }
        wake = std::min(wake, std::max(from, lastAsked_) + askEvery);
    }
    pollfd p[2] = {{fd_, events, 0}, {interruptFd_, POLLIN, 0}};
    const nfds_t n = interruptFd_ >= 0 ? 2 : 1;
    const long long ms = duration_cast<milliseconds>(wake - now).count() + 1;
    const int r = ::poll(p, n, int(std::clamp<long long>(ms, 1, 60000)));
    if (r <= 0) return 0;   // time up (checked on the next turn) or a signal
    if (n == 2 && (p[1].revents & POLLIN) && onInterrupt_) onInterrupt_();
    if (dead_) return 0;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) readSome(false);
    return p[0].revents;
}

bool Connection::waitsInEventLoop() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return side_ == Side::Client && notifier_ && app && QThread::currentThread() == app->thread();
}

// One turn of a client's wait: what the socket holds is read; otherwise the
// thread's events are dispatched until something happens (the socket
// notifier reads the server's frames), or until the not-responding time has
// passed since `since` or the server's last traffic, whichever is later.
void Connection::waitInEventLoop(std::chrono::steady_clock::time_point& since, bool& quick) {
    using namespace std::chrono;
    if (readSome(false) || dead_) return;
    if (quick) {
        // Most replies come within a millisecond: waiting for them on the
        // socket spares a quick call a turn of the event loop.
        quick = false;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 2);
        return;
    }
    const auto limit = duration_cast<steady_clock::duration>(duration<double>(notResponding().seconds));
    const auto from = std::max(since, lastTraffic_);
    const auto now = steady_clock::now();
    auto left = from + limit - now;
    if (left <= steady_clock::duration::zero()) {
        askNotResponding(since);
        return;
    }
    // The silence of the server: told once it has lasted, over once heard from.
    SilentServer& quiet = silentServer();
    if (quiet.handler) {
        const auto silentAfter = from + duration_cast<steady_clock::duration>(duration<double>(quiet.seconds)) - now;
        if (silentAfter <= steady_clock::duration::zero()) tellSilence(true);
        else if (!quiet.told) left = std::min(left, silentAfter);
        else tellSilence(false);
    }
    if (bigActive_) {
        // The rest of a large frame is on its way: read it without going
        // round the event loop for every piece.
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(duration_cast<milliseconds>(left).count() + 1, 100)));
        return;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(int(std::min<long long>(duration_cast<milliseconds>(left).count() + 1, 24LL * 3600 * 1000)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

void Connection::askNotResponding(std::chrono::steady_clock::time_point& since) {
    NotResponding& n = notResponding();
    if (!n.keepWaiting || n.asking) {
        // No one to ask, or the question is on screen already: its answer
        // holds for every waiting call.
        since = std::chrono::steady_clock::now();
        return;
    }
    // The question takes the place of the waiting signs while it is open.
    tellSilence(false);
    n.asking = true;
    asking_ = true;
    askedAt_ = std::chrono::steady_clock::now();
    bool keep = true;
    try {
        keep = n.keepWaiting();
    } catch (...) {
    }
    n.asking = false;
    asking_ = false;
    since = std::chrono::steady_clock::now();
    if (keep || dead_) return;
    qWarning("Emberline did not respond; ending it");
    if (childPid_ > 0) ::kill(childPid_, SIGKILL);
    markDead(QStringLiteral("the server did not respond and was ended"));
}

Frame Connection::waitHello(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (hello_) {
            Frame f = std::move(*hello_);
            hello_.reset();
            return f;
        }
        if (!queue_.empty()) {
            Frame f = std::move(queue_.front());
            queue_.pop_front();
            const uint8_t kind = f.len ? uint8_t(f.data[0]) : 0;
            if (kind == kMsgError) return f;   // the server could not make its root
            handleFrame(std::move(f));
            continue;
        }
        if (dead_) throw ServerUnavailable();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            markDead(QStringLiteral("the server did not answer"));
            throw ServerUnavailable();
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r > 0) readSome(false);
    }
}

}  // namespace Rpc
