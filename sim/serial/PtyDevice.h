// A simulated serial device on a pseudo-terminal. Each device runs its own
// thread: it reads what the port sends, keeps every byte it received (the
// transcript tests compare), and answers through Reply. The port side opens
// the pseudo-terminal through LinkPath(), a link that lives exactly as long
// as the device (point the port table at it): pseudo-terminal numbers are
// reused at once by other processes, so a table entry left behind by a
// device that went away must not reach another process's device.
//
// While the server waits for an answer, the serial layer asks the device
// (through SerialPorts::SetPeerSync) to finish handling what was sent, so a
// reply is readable before the server polls for it, on the real and the
// virtual clock alike. A port in another process, such as the real server
// driving a device of the test process, waits the same way through the
// device's shared entry (see SharedPeers), unless the device stands alone
// (StandAlone: an instrument nothing can wait for, whose replies come as
// late as they come).
//
// Faults of the link, settable on every device: a hang-up (the device is
// switched off or unplugged: its side of the pseudo-terminal closes, and the
// port sees the line hang up), a hang-up on receipt of a given frame (in the
// middle of a command), replies that come late, and a reply cut short after
// which the device answers nothing more.
#pragma once

#include "sim/serial/SharedPeers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Sim {

// The server's switch: when the test bench asks for it (KESTREL_SIM_PEERS=1
// in the environment, which the test programs' environment sets and an
// installation never does), makes the serial layer of this process wait for
// the simulated devices of other processes (see SharedPeers) as it waits for
// its own, and returns true; otherwise the ports never consult the shared
// table. A process that starts a device waits for it by itself.
bool AwaitSimulatedPeersWhenAsked();

class PtyDevice {
public:
    PtyDevice();
    virtual ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Creates the pseudo-terminal and starts the thread. False with a reason
    // when the pseudo-terminal cannot be made.
    bool Start(QString* error = nullptr);
    // Before Start: ports of other processes have no way to wait for the
    // device.
    void StandAlone() { mStandAlone = true; }
    // Stops the thread and closes the pseudo-terminal (also done by the destructor).
    void Stop();
    QString SlavePath() const { return mSlavePath; }
    QString LinkPath() const { return mLinkPath; }

    // Every byte received so far, and the same cut into frames by the
    // device's terminator (the frames the device has handled, without their
    // terminators).
    QByteArray Received() const;
    QStringList Frames() const;
    void ClearTranscript();
    // What the device sent back so far.
    QByteArray Sent() const;

    // Waits (real time, at most timeoutMs) until the device has handled
    // written bytes and its answer is readable on the slave side.
    void SyncWith(quint64 written, int timeoutMs = 2000);

    // Closes the device's side of the line now (callable from any thread,
    // also from inside OnFrame); the device answers nothing from then on.
    void HangUp();
    bool HungUp() const;
    // Hangs up right after handling the frame (without terminator) when it
    // arrives; an empty frame clears the setting.
    void HangUpOn(const QByteArray& frame);
    // A slow device: it handles each frame (and the port's opening) this many
    // milliseconds after it came, so its replies go out that late and the
    // settings it takes come into force that late.
    void SetReplyDelay(int ms);
    // The next reply goes out cut to its first n bytes, and the device then
    // answers nothing more; a negative n clears the setting.
    void CutNextReply(qsizetype n);

protected:
    // Splits received bytes into frames: return the length of the first
    // complete frame in buf including its terminator (0 when none is
    // complete yet), and set termLen to the terminator's length. The default
    // cuts at CR or LF (a CR LF pair is one terminator).
    virtual qsizetype FrameLength(const QByteArray& buf, int& termLen) const;
    // Handles one frame (without its terminator), on the device thread.
    virtual void OnFrame(const QByteArray& frame) = 0;
    // Sends bytes to the port (device thread only).
    void Reply(const QByteArray& bytes);
    // Devices that greet when the port opens: call before Start(); then
    // OnPortOpened runs on the device thread each time the port side opens
    // (the port flushes its buffers on opening).
    void DetectPortOpens() { mDetectOpens = true; }
    virtual void OnPortOpened() {}

    // Shared state of a subclass is guarded by this mutex (locked around OnFrame).
    mutable std::mutex mStateMutex;

private:
    void Run();
    // Until the reply the device sent last is readable on the port's side
    // (or its short deadline has passed); called with mMutex held.
    void AwaitReplyQueued(std::unique_lock<std::mutex>& lock);
    // The pause of a slow device before it handles what came (device thread).
    void HandleLate();
    // Device thread: closes both ends the device holds and removes the link.
    void CloseLine();

    bool mDetectOpens = false;
    bool mStandAlone = false;
    SharedPeers::Entry mShared;
    int mMaster = -1;
    int mSlave = -1;   // held open so the line stays up while the port is closed
    QString mSlavePath;
    QString mLinkPath;
    std::thread mThread;
    std::atomic<bool> mStop{false};

    mutable std::mutex mMutex;
    std::condition_variable mCond;
    quint64 mConsumed = 0;
    bool mBusy = false;
    QByteArray mReceived;
    QByteArray mSent;
    QStringList mFrames;
    QByteArray mPending;
    // The slave-side queue a reply of this device fills (-1: none), until when
    // an in-process port waits for it to be readable.
    int mExpectQueued = -1;
    std::chrono::steady_clock::time_point mExpectUntil;

    std::atomic<bool> mHangUpRequested{false};
    bool mHungUp = false;          // guarded by mMutex: the line is down
    bool mClosing = false;         // guarded by mMutex: CloseLine is closing it
    QByteArray mHangUpFrame;       // guarded by mMutex
    std::atomic<int> mReplyDelayMs{0};
    qsizetype mCut = -1;           // guarded by mMutex
    bool mMuted = false;           // guarded by mMutex: a cut reply went out
};

} // namespace Sim
