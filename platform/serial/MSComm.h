// The serial-port control: the properties and behaviour the server's serial
// routines use, on QSerialPort.
//
// Port numbers: CommPort n (1..16) names a device through the port table
// SerialPorts.ini in the all-users application-data folder of the system,
// section [Ports], keys COM1..COM16 (COM1=/dev/ttyS0). A number missing from
// the table maps to /dev/ttyS<n-1>; without the table no number names a device
// and every open is an invalid port number (8002).
//
// Errors are raised as VBError with the control's numbers:
//   380  Invalid property value            8000 Operation not valid while the port is opened
//   8002 Invalid Port Number               8005 Port already open
//   8012 The device is not open            8015 Could not set comm state
//   8020 Error reading comm device         8022 Error writing comm device
//   8023 The device hung up                8024 Timed out writing to the comm device
// A device that does not exist gives 8002, a device held by someone else
// 8005, a device that refuses its line settings 8015. A device that vanishes
// while the port is open (unplugged, switched off, the other end of a
// pseudo-terminal closed) hangs the line up: every read and write then raises
// 8023 until the port is closed. A write whose bytes cannot all leave within
// 2 s raises 8024 and drops what is still queued.
//
// Reads never use the event loop: InBufferCount and Input take whatever the
// device has sent up to the moment of the call (waiting a fraction of a
// millisecond on the descriptor when nothing is there yet), so a polling loop
// that never yields still sees the reply (see PeerSync for the virtual
// clock). Writes go out before Output returns
// (the deadline of a write runs in real time on either clock: the device is
// a peer outside the program).
// Modem-line settings (DTR, RTS) on a device without modem lines are ignored.
#pragma once

#include "common/Variant.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include <cstdint>
#include <functional>

class MSComm {
public:
    MSComm();
    ~MSComm();
    MSComm(const MSComm&) = delete;
    MSComm& operator=(const MSComm&) = delete;

    // ---- properties ----
    int16_t CommPort() const { return mCommPort; }
    void SetCommPort(int16_t port);
    QString Settings() const { return mSettings; }
    void SetSettings(const QString& settings);
    int16_t InputMode() const { return mInputMode; }   // 0 text, 1 binary
    void SetInputMode(int16_t mode);
    int16_t InputLen() const { return mInputLen; }     // 0: a read returns the whole buffer
    void SetInputLen(int16_t n);
    int16_t Handshaking() const { return mHandshaking; }   // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    void SetHandshaking(int16_t h);
    bool DTREnable() const { return mDtr; }
    void SetDTREnable(bool on);
    bool RTSEnable() const { return mRts; }
    void SetRTSEnable(bool on);
    bool NullDiscard() const { return mNullDiscard; }
    void SetNullDiscard(bool on) { mNullDiscard = on; }
    bool EOFEnable() const { return mEofEnable; }
    void SetEOFEnable(bool on) { mEofEnable = on; }
    int16_t InBufferSize() const { return mInBufferSize; }
    void SetInBufferSize(int16_t n);
    int16_t OutBufferSize() const { return mOutBufferSize; }
    void SetOutBufferSize(int16_t n);
    int16_t RThreshold() const { return mRThreshold; }
    void SetRThreshold(int16_t n) { mRThreshold = n; }
    int16_t SThreshold() const { return mSThreshold; }
    void SetSThreshold(int16_t n) { mSThreshold = n; }

    bool PortOpen() const;
    void SetPortOpen(bool open);

    // Characters received and not yet read. Setting 0 discards them.
    int16_t InBufferCount();
    void SetInBufferCount(int16_t n);
    int16_t OutBufferCount() const { return 0; }
    void SetOutBufferCount(int16_t n);

    // Text mode: a String of the received characters (one character per byte);
    // binary mode: a Byte array. At most InputLen characters when it is not 0.
    Variant Input();
    QByteArray InputBytes();
    // A String goes out as its characters (one byte each, "?" for a character
    // without one), a Byte array as its bytes.
    void Output(const Variant& data);
    void OutputBytes(const QByteArray& data);

    // The device path the port number maps to (empty before CommPort is set).
    QString DevicePath() const { return mPath; }

    // True when the open port's device is a peer that waits can be had from
    // (see SerialPorts::PeerSync): whenever a write or a read returns, all it
    // answers to what was written is readable, so nothing more comes before
    // the next write and a wait for more need not take real time.
    bool PeerAwaited();

    // Compatibility with plain port use.
    bool isOpen() const { return PortOpen(); }
    void close() { if (PortOpen()) SetPortOpen(false); }

private:
    void Pump(bool waitIfEmpty);
    // Raises 8023 when the line has hung up.
    void CheckLine();
    void ApplySettings();
    [[noreturn]] void Raise(int32_t number) const;
    void RequireOpen() const;

    QSerialPort mPort;
    QByteArray mIn;
    QString mPath;
    int16_t mCommPort = 1;
    QString mSettings = QStringLiteral("9600,N,8,1");
    int16_t mInputMode = 0;
    int16_t mInputLen = 0;
    int16_t mHandshaking = 0;
    bool mDtr = false;
    bool mRts = false;
    bool mNullDiscard = false;
    bool mEofEnable = false;
    int16_t mInBufferSize = 1024;
    int16_t mOutBufferSize = 512;
    int16_t mRThreshold = 0;
    int16_t mSThreshold = 0;
};

namespace SerialPorts {

constexpr int kMaxPort = 16;

// <all-users application data>/Quorvane/SerialPorts.ini
QString TablePath();
// The device path of COM n (1..16), from the table or the default of the
// table; empty when there is no table.
QString DevicePath(int port);
// Writes COM n = path into the table (tests point ports at simulators).
bool SetDevicePath(int port, const QString& path);

// Simulated peers (in this process or, through the simulator's shared
// entries, in another) may ask to be waited for: after every write and before
// every read the control calls the hook with the device path and the number
// of bytes written to that path so far in this process; the hook returns once
// the peer has handled them and its answer is readable, True when such a peer
// serves the path.
//
// Any other peer (real hardware, a device that stands alone) answers in real
// time: on the virtual clock a read that finds nothing waits on the descriptor
// as long as one poll step moves the clock, so virtual time does not outrun
// the peer and a reply sent within a read's deadline arrives within it.
using PeerSync = std::function<bool(const QString& path, quint64 written)>;
void SetPeerSync(PeerSync sync);
quint64 BytesWritten(const QString& path);

} // namespace SerialPorts
