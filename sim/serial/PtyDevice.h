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
// virtual clock alike.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Sim {

class PtyDevice {
public:
    PtyDevice();
    virtual ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Creates the pseudo-terminal and starts the thread. False with a reason
    // when the pseudo-terminal cannot be made.
    bool Start(QString* error = nullptr);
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

    bool mDetectOpens = false;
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
};

} // namespace Sim
