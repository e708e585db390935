#include "sim/serial/PtyDevice.h"

#include "platform/serial/MSComm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <termios.h>
#include <unistd.h>

namespace Sim {
namespace {

QMutex gRegistryMutex;
QHash<QString, PtyDevice*> gRegistry;

// The links of a process's devices share one folder in the temp folder,
// which goes with its last link: a program that ran devices leaves nothing
// behind. Making and dropping a link take turns, so a folder emptied by one
// device is never removed under another's new link.
QMutex gLinkDirMutex;

bool MakeLink(const QString& target, QString& linkPath) {
    static std::atomic<int> counter{0};
    QMutexLocker lock(&gLinkDirMutex);
    const QString dir = QDir::temp().filePath(QStringLiteral("kestrel-pty-%1").arg(::getpid()));
    QDir().mkpath(dir);
    linkPath = dir + QStringLiteral("/dev%1").arg(++counter);
    QFile::remove(linkPath);
    return QFile::link(target, linkPath);
}

void DropLink(const QString& linkPath) {
    if (linkPath.isEmpty()) return;
    QMutexLocker lock(&gLinkDirMutex);
    QFile::remove(linkPath);
    QDir().rmdir(QFileInfo(linkPath).absolutePath());   // only once it is empty
}

bool PeerSync(const QString& path, quint64 written) {
    {
        QMutexLocker lock(&gRegistryMutex);
        if (PtyDevice* dev = gRegistry.value(path, nullptr)) {
            dev->SyncWith(written);
            return true;
        }
    }
    return SharedPeers::Sync(path, written);
}

// The device whose thread is the calling thread, if any.
thread_local const PtyDevice* tRunning = nullptr;

int SlaveQueued(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

} // namespace

bool AwaitSimulatedPeersWhenAsked() {
    if (qEnvironmentVariable("KESTREL_SIM_PEERS") != QLatin1String("1")) return false;
    SerialPorts::SetPeerSync(&PeerSync);
    return true;
}

PtyDevice::PtyDevice() = default;

PtyDevice::~PtyDevice() { Stop(); }

bool PtyDevice::Start(QString* error) {
    auto fail = [&](const char* what) {
        if (error) *error = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        if (mSlave >= 0) ::close(mSlave);
        if (mMaster >= 0) ::close(mMaster);
        mSlave = mMaster = -1;
        return false;
    };
    mMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (mMaster < 0) return fail("posix_openpt");
    if (::grantpt(mMaster) != 0) return fail("grantpt");
    if (::unlockpt(mMaster) != 0) return fail("unlockpt");
    const char* name = ::ptsname(mMaster);
    if (!name) return fail("ptsname");
    mSlavePath = QString::fromLocal8Bit(name);
    mSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (mSlave < 0) return fail("open slave");
    termios tio{};
    if (::tcgetattr(mSlave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(mSlave, TCSANOW, &tio);
    }
    ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);
    if (mDetectOpens) {
        // Packet mode reports the port side's flushes as control packets.
        int on = 1;
        if (::ioctl(mMaster, TIOCPKT, &on) != 0) return fail("TIOCPKT");
    }
    if (!MakeLink(mSlavePath, mLinkPath)) return fail("link");
    mStop = false;
    mHangUpRequested = false;
    mHungUp = false;
    mClosing = false;
    mMuted = false;
    // Counts of earlier devices on a reused path are not this device's.
    mConsumed = SerialPorts::BytesWritten(mSlavePath);
    if (!mStandAlone) mShared.Open(mSlavePath);
    mThread = std::thread([this] { Run(); });
    {
        QMutexLocker lock(&gRegistryMutex);
        gRegistry.insert(mSlavePath, this);
        SerialPorts::SetPeerSync(&PeerSync);
    }
    return true;
}

void PtyDevice::Stop() {
    {
        QMutexLocker lock(&gRegistryMutex);
        if (gRegistry.value(mSlavePath) == this) gRegistry.remove(mSlavePath);
    }
    mShared.Down();
    if (mThread.joinable()) {
        mStop = true;
        mThread.join();
    }
    mShared.Close();
    DropLink(mLinkPath);
    if (mSlave >= 0) ::close(mSlave);
    if (mMaster >= 0) ::close(mMaster);
    mSlave = mMaster = -1;
}

QByteArray PtyDevice::Received() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

QStringList PtyDevice::Frames() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrames;
}

QByteArray PtyDevice::Sent() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSent;
}

void PtyDevice::ClearTranscript() {
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived.clear();
    mFrames.clear();
    mSent.clear();
}

void PtyDevice::SyncWith(quint64 written, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    mCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                   [&] { return (mConsumed >= written && !mBusy) || mHungUp || mStop.load(); });
    AwaitReplyQueued(lock);
}

void PtyDevice::AwaitReplyQueued(std::unique_lock<std::mutex>& lock) {
    // The line discipline hands a reply on asynchronously: the port (which
    // reads nothing while it waits for the device) finds it readable once
    // the queue holds it.
    if (mExpectQueued < 0) return;
    while (!mHungUp && mSlave >= 0 && SlaveQueued(mSlave) < mExpectQueued &&
           std::chrono::steady_clock::now() < mExpectUntil) {
        lock.unlock();
        ::usleep(50);
        lock.lock();
    }
    mExpectQueued = -1;
}

void PtyDevice::HangUp() {
    if (tRunning == this) {
        CloseLine();
        return;
    }
    mHangUpRequested = true;
    std::unique_lock<std::mutex> lock(mMutex);
    mCond.wait_for(lock, std::chrono::seconds(2), [&] { return mHungUp || mStop.load(); });
}

bool PtyDevice::HungUp() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHungUp;
}

void PtyDevice::HangUpOn(const QByteArray& frame) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHangUpFrame = frame;
}

void PtyDevice::SetReplyDelay(int ms) { mReplyDelayMs = ms < 0 ? 0 : ms; }

void PtyDevice::HandleLate() {
    if (const int delay = mReplyDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

void PtyDevice::CutNextReply(qsizetype n) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCut = n;
    mMuted = false;
}

void PtyDevice::CloseLine() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mHungUp || mClosing) return;
        mClosing = true;
    }
    // The pseudo-terminal's number is free once the master closes: the link
    // must not lead anyone to whatever gets that number next.
    DropLink(mLinkPath);
    if (mSlave >= 0) ::close(mSlave);
    if (mMaster >= 0) ::close(mMaster);
    mSlave = mMaster = -1;
    // Hung up once the line is down: a port that waited for the device
    // finds it gone when it goes on.
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHungUp = true;
    }
    mShared.Down();
    mCond.notify_all();
}

qsizetype PtyDevice::FrameLength(const QByteArray& buf, int& termLen) const {
    for (qsizetype i = 0; i < buf.size(); ++i) {
        const char c = buf[i];
        if (c == '\r' || c == '\n') {
            termLen = (c == '\r' && i + 1 < buf.size() && buf[i + 1] == '\n') ? 2 : 1;
            return i + termLen;
        }
    }
    termLen = 0;
    return 0;
}

void PtyDevice::Reply(const QByteArray& answer) {
    if (answer.isEmpty() || mMaster < 0) return;
    QByteArray bytes = answer;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mMuted) return;
        if (mCut >= 0) {
            bytes = bytes.left(mCut);
            mCut = -1;
            mMuted = true;
        }
    }
    if (bytes.isEmpty() || mMaster < 0) return;
    const int before = SlaveQueued(mSlave);
    qsizetype off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(mMaster, bytes.constData() + off, size_t(bytes.size() - off));
        if (n > 0) {
            off += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            ::usleep(100);
        } else {
            break;
        }
    }
    // The device goes on at once: a port in another process reads the reply
    // as it comes (so the queue may never hold it whole), and a port of this
    // process waits for it in SyncWith.
    std::lock_guard<std::mutex> lock(mMutex);
    mSent += bytes.left(off);
    if (before >= 0) {
        mExpectQueued = std::max(mExpectQueued, before + int(off));
        mExpectUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    }
}

void PtyDevice::Run() {
    tRunning = this;
    char buf[4096];
    while (!mStop.load()) {
        if (mHangUpRequested.exchange(false)) CloseLine();
        if (mMaster < 0) {
            // Hung up: nothing more to read or answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p{mMaster, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r <= 0) continue;
        if (!(p.revents & POLLIN)) {
            ::usleep(1000);
            continue;
        }
        ssize_t n = ::read(mMaster, buf, sizeof buf);
        if (n <= 0) continue;
        const char* data = buf;
        if (mDetectOpens) {
            // In packet mode every read starts with a control byte.
            const unsigned char ctrl = static_cast<unsigned char>(buf[0]);
            if (ctrl != TIOCPKT_DATA) {
                if (ctrl & TIOCPKT_FLUSHREAD) {
                    {
                        std::lock_guard<std::mutex> lock(mMutex);
                        mBusy = true;
                    }
                    mShared.Took(0);
                    HandleLate();
                    {
                        std::lock_guard<std::mutex> lock(mStateMutex);
                        OnPortOpened();
                    }
                    {
                        std::unique_lock<std::mutex> lock(mMutex);
                        if (mShared.IsOpen()) AwaitReplyQueued(lock);
                        mBusy = false;
                    }
                    mShared.Idle();
                    mCond.notify_all();
                }
                continue;
            }
            ++data;
            --n;
            if (n <= 0) continue;
        }
        QByteArray chunk(data, int(n));
        std::vector<QByteArray> frames;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mBusy = true;
            mShared.Took(quint64(n));
            mConsumed += quint64(n);
            mReceived += chunk;
            mPending += chunk;
            for (;;) {
                int term = 0;
                const qsizetype len = FrameLength(mPending, term);
                if (len <= 0) break;
                const QByteArray f = mPending.left(len - term);
                mPending.remove(0, len);
                mFrames << QString::fromLatin1(f);
                frames.push_back(f);
            }
        }
        for (const QByteArray& f : frames) {
            if (mMaster < 0) break;
            HandleLate();
            if (mMaster < 0) break;
            {
                std::lock_guard<std::mutex> lock(mStateMutex);
                OnFrame(f);
            }
            bool hangUp = false;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                hangUp = !mHangUpFrame.isEmpty() && f == mHangUpFrame;
            }
            if (hangUp) CloseLine();
        }
        {
            // A port of another process waits until the reply is readable.
            std::unique_lock<std::mutex> lock(mMutex);
            if (mShared.IsOpen()) AwaitReplyQueued(lock);
            mBusy = false;
        }
        mShared.Idle();
        mCond.notify_all();
    }
    mCond.notify_all();
}

} // namespace Sim
