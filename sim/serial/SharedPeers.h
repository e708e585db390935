// The simulated serial devices of every process on the machine, for ports in
// other processes: a test program hosts the devices while the real server,
// in a process of its own, drives them (a server consults the table only when
// the test bench asks, see AwaitSimulatedPeersWhenAsked). Each device keeps
// an entry (its pseudo-terminal's path, the bytes it has taken from the line,
// whether it is handling them) in a small file of the temporary folder, the
// user's alone (see OpenTableFile), mapped shared into every process that
// uses it; a port that writes to the device adds what it
// wrote and waits, in real time, until the device has handled it and its
// answer is readable. So the server's reads see a reply of a simulated device
// as soon as it exists, on the real and the virtual clock alike, as a port of
// the device's own process does (see PtyDevice).
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace Sim::SharedPeers {

struct Slot;

// A device's entry, held from Open to Close (device side).
class Entry {
public:
    Entry() = default;
    ~Entry() { Close(); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Takes an entry for the pseudo-terminal at slavePath (an entry left by
    // a device of a process that has ended is taken over); false when the
    // file cannot be mapped or every entry is taken.
    bool Open(const QString& slavePath);
    void Close();
    bool IsOpen() const { return mSlot != nullptr; }

    // The device starts handling n more bytes it read from the line; Idle
    // once it has handled them and its answer is readable.
    void Took(quint64 n);
    void Idle();
    // The device hung up or stops: ports no longer wait for it.
    void Down();

private:
    Slot* mSlot = nullptr;
    uint64_t mOwner = 0;
};

// Opens the table file at `path` (read and write), creating it when missing,
// for this user alone: a link is not followed, and a file that another user
// owns, whose mode is not 0600 (anyone else may read or write it) or that is
// not a plain file is refused. The descriptor (closed on exec), or -1 with
// the reason in `why`. A refused table is never mapped: no device keeps an
// entry and no port waits.
int OpenTableFile(const QString& path, QString* why);

// Port side: `written` is the count of bytes this process wrote to the path
// so far (SerialPorts::BytesWritten). When a device of another process serves
// the path, waits (at most timeoutMs of real time) until it has handled what
// was written since the last call and returns true; false when none does.
bool Sync(const QString& path, quint64 written, int timeoutMs = 2000);

} // namespace Sim::SharedPeers
