/*
 * Configures, opens and writes a serial line through QSerialPort, but takes received bytes from
 * its descriptor with plain reads. SetPortOpen turns the port number into a device path, opens it,
 * applies the line settings and empties the buffers. Pump then fills mIn, from which InBufferCount
 * and InputBytes are served; OutputBytes waits for its bytes to leave, adds them to a count per
 * path and calls the peer hook. The hook and the counts are shared by the controls of the process
 * under one mutex, while mIn and mPath belong to a single control.
 */
#include "platform/serial/MSComm.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace SerialPorts {
namespace {
QMutex gMutex;
// Keyed by device path and not reset when a port closes, so the count goes on growing over a
// reopening.
QHash<QString, quint64> gWritten;
PeerSync gSync;
} // namespace

QString TablePath() {
    return Folders::Join(Folders::CommonAppData(), QStringLiteral("Quorvane/SerialPorts.ini"));
}

QString DevicePath(int port) {
    // Without a table this installation has mapped no port: no number names a
    // device, so nothing opens the machine's own serial lines unasked.
    const QString table = Folders::FindExisting(TablePath());
    if (table.isEmpty() || !QFileInfo(table).isFile()) return QString();
    const QString key = QStringLiteral("COM%1").arg(port);
    // Port 3 without a COM3 entry gives /dev/ttyS2; an entry that is blank after trimming gives
    // the same.
    const QString def = QStringLiteral("/dev/ttyS%1").arg(port - 1);
    const QString v = Profile::GetPrivateProfileString(QStringLiteral("Ports"), key, def, table).trimmed();
    return v.isEmpty() ? def : v;
}

// Takes effect at the next open: a port already open keeps the path that SetPortOpen looked up.
bool SetDevicePath(int port, const QString& path) {
    return Profile::WritePrivateProfileString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(port), path,
                                              TablePath());
}

void SetPeerSync(PeerSync sync) {
    QMutexLocker lock(&gMutex);
    gSync = std::move(sync);
}

quint64 BytesWritten(const QString& path) {
    QMutexLocker lock(&gMutex);
    return gWritten.value(path);
}

static void AddWritten(const QString& path, quint64 n) {
    QMutexLocker lock(&gMutex);
    gWritten[path] += n;
}

// True when an awaited peer serves the path (and has answered).
static bool SyncPeer(const QString& path) {
    PeerSync sync;
    quint64 written = 0;
    {
        // Hook and count are copied under the lock and the hook runs after its release. The mutex
        // is not recursive, so a hook that called BytesWritten or SetPeerSync while it was held
        // would deadlock.
        QMutexLocker lock(&gMutex);
        sync = gSync;
        written = gWritten.value(path);
    }
    return sync && sync(path, written);
}

} // namespace SerialPorts

namespace {

constexpr int32_t kReadError = 8020;
constexpr int32_t kWriteError = 8022;
constexpr int32_t kHungUp = 8023;
constexpr int32_t kWriteTimedOut = 8024;
// How long the bytes of one write may take to leave.
constexpr auto kWriteDeadline = std::chrono::seconds(2);

// The descriptor reports a hang-up (or an error of the line) without waiting.
bool LineDown(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A poll that fails, for instance because a signal interrupted it, says nothing about the line
    // and counts as "not down".
    if (::poll(&p, 1, 0) < 0) return false;
    // poll reports these three flags even though only POLLIN was asked for.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

QString Description(int32_t number) {
    switch (number) {
    case 380: return QStringLiteral("Invalid property value");
    case 8000: return QStringLiteral("Operation not valid while the port is opened");
    case 8002: return QStringLiteral("Invalid Port Number");
    case 8005: return QStringLiteral("Port already open");
    case 8012: return QStringLiteral("The device is not open");
    case 8015: return QStringLiteral("Could not set comm state");
    case 8020: return QStringLiteral("Error reading comm device");
    case 8022: return QStringLiteral("Error writing comm device");
    case 8023: return QStringLiteral("The device hung up");
    case 8024: return QStringLiteral("Timed out writing to the comm device");
    default: return QStringLiteral("Serial port error");
    }
}

struct LineSettings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits bits = QSerialPort::Data8;
    QSerialPort::StopBits stop = QSerialPort::OneStop;
};

// Needs exactly four fields, so "9600,N,8" fails while " 9600 , n , 8 , 1.5 " passes. Fields are
// stored as they are parsed: after a False result, out may be partly filled and must not be used.
bool ParseSettings(const QString& text, LineSettings& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    bool ok = false;
    const int baud = parts[0].trimmed().toInt(&ok);
    if (!ok || baud <= 0) return false;
    out.baud = baud;
    const QString p = parts[1].trimmed().toUpper();
    if (p == QLatin1String("N")) out.parity = QSerialPort::NoParity;
    else if (p == QLatin1String("E")) out.parity = QSerialPort::EvenParity;
    else if (p == QLatin1String("O")) out.parity = QSerialPort::OddParity;
    else if (p == QLatin1String("M")) out.parity = QSerialPort::MarkParity;
    else if (p == QLatin1String("S")) out.parity = QSerialPort::SpaceParity;
    else return false;
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8) return false;
    // The cast holds because the enumerators Data5 to Data8 have the values 5 to 8, the range just
    // checked.
    out.bits = QSerialPort::DataBits(bits);
    const QString s = parts[3].trimmed();
    if (s == QLatin1String("1")) out.stop = QSerialPort::OneStop;
    else if (s == QLatin1String("1.5")) out.stop = QSerialPort::OneAndHalfStop;
    else if (s == QLatin1String("2")) out.stop = QSerialPort::TwoStop;
    else return false;
    return true;
}

} // namespace

MSComm::MSComm() = default;

MSComm::~MSComm() {
    if (mPort.isOpen()) mPort.close();
}

void MSComm::Raise(int32_t number) const { throw VBError(number, QStringLiteral("MSComm"), Description(number)); }

void MSComm::RequireOpen() const {
    if (!mPort.isOpen()) Raise(8012);
}

void MSComm::SetCommPort(int16_t port) {
    if (mPort.isOpen()) Raise(8000);
    if (port < 1 || port > SerialPorts::kMaxPort) Raise(8002);
    mCommPort = port;
}

void MSComm::SetSettings(const QString& settings) {
    LineSettings ls;
    // Bad text is refused before it is stored, so mSettings stays parseable; ApplySettings relies
    // on that.
    if (!ParseSettings(settings, ls)) Raise(380);
    mSettings = settings;
    if (mPort.isOpen()) ApplySettings();
}

void MSComm::SetInputMode(int16_t mode) {
    if (mode != 0 && mode != 1) Raise(380);
    mInputMode = mode;
}

void MSComm::SetInputLen(int16_t n) {
    if (n < 0) Raise(380);
    mInputLen = n;
}

void MSComm::SetHandshaking(int16_t h) {
    if (h < 0 || h > 3) Raise(380);
    mHandshaking = h;
    if (mPort.isOpen()) ApplySettings();
}

void MSComm::SetDTREnable(bool on) {
    mDtr = on;
    if (mPort.isOpen()) {
        mPort.setDataTerminalReady(on);   // no modem lines: ignored
        // CheckLine and OutputBytes look at mPort.error(), so a failure left standing here could
        // be taken for a fault of a later read or write.
        mPort.clearError();
    }
}

void MSComm::SetRTSEnable(bool on) {
    mRts = on;
    // With hardware flow control (2 and 3) RTS is not ours to set; the value is only remembered,
    // for an open without it.
    if (mPort.isOpen() && mHandshaking < 2) {
        mPort.setRequestToSend(on);
        mPort.clearError();
    }
}

void MSComm::SetInBufferSize(int16_t n) {
    if (mPort.isOpen()) Raise(8000);
    if (n <= 0) Raise(380);
    mInBufferSize = n;
}

void MSComm::SetOutBufferSize(int16_t n) {
    if (mPort.isOpen()) Raise(8000);
    if (n <= 0) Raise(380);
    mOutBufferSize = n;
}

bool MSComm::PortOpen() const { return mPort.isOpen(); }

void MSComm::ApplySettings() {
    LineSettings ls;
    // The result can be ignored: mSettings is either the default or text that SetSettings has
    // parsed.
    ParseSettings(mSettings, ls);
    // The port is open whenever this runs, so each setter reaches the device and reports its
    // refusal; the chain stops at the first one.
    bool ok = mPort.setBaudRate(ls.baud) && mPort.setParity(ls.parity) && mPort.setDataBits(ls.bits) &&
              mPort.setStopBits(ls.stop);
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mHandshaking == 1) flow = QSerialPort::SoftwareControl;
    else if (mHandshaking >= 2) flow = QSerialPort::HardwareControl;
    ok = ok && mPort.setFlowControl(flow);
    if (!ok) {
        mPort.clearError();
        Raise(8015);
    }
}

void MSComm::SetPortOpen(bool open) {
    if (!open) {
        if (!mPort.isOpen()) Raise(8012);
        mPort.close();
        mPort.clearError();
        // Bytes not yet read are lost with the close.
        mIn.clear();
        return;
    }
    if (mPort.isOpen()) Raise(8005);
    mPath = SerialPorts::DevicePath(mCommPort);
    if (mPath.isEmpty()) Raise(8002);
    // A link (such as a by-id name) opens its device; counts and peer syncs
    // go by the device's own path. A dangling link is an absent device.
    const QFileInfo link(mPath);
    if (link.isSymLink()) {
        // Empty for a dangling link; mPath then keeps the link's own name and the open below fails
        // as device not found, which becomes 8002.
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty()) mPath = target;
    }
    mPort.setPortName(mPath);
    if (!mPort.open(QIODevice::ReadWrite)) {
        // Must be read before clearError, which resets it.
        const QSerialPort::SerialPortError e = mPort.error();
        mPort.clearError();
        if (e == QSerialPort::DeviceNotFoundError) Raise(8002);
        if (e == QSerialPort::PermissionError) Raise(8005);
        Raise(8015);
    }
    try {
        // Done after the open because only an open device can refuse settings. Closing on failure
        // keeps a failed open from looking open, which would answer the next attempt with 8005.
        ApplySettings();
    } catch (...) {
        mPort.close();
        throw;
    }
    mPort.setDataTerminalReady(mDtr);
    if (mHandshaking < 2) mPort.setRequestToSend(mRts);
    mPort.clearError();
    // A port opened afresh starts with an empty receive buffer.
    mPort.clear(QSerialPort::AllDirections);
    mPort.clearError();
    mIn.clear();
}

void MSComm::CheckLine() {
    // Two sources are needed: Qt records a lost device only once one of its own calls has failed,
    // while the poll sees a hang-up that no call has met yet.
    if (mPort.error() == QSerialPort::ResourceError || LineDown(int(mPort.handle()))) Raise(kHungUp);
}

// Moves what has arrived into mIn. The peer hook goes first, so that the answer it waits for is
// readable; then come the bytes Qt has already buffered, which are older than those still in the
// descriptor.
void MSComm::Pump(bool waitIfEmpty) {
    if (!mPort.isOpen()) return;
    const bool peerHere = SerialPorts::SyncPeer(mPath);
    mIn += mPort.readAll();
    const int fd = int(mPort.handle());
    if (fd < 0) return;
    int32_t failure = 0;
    // Reads until nothing is left and notes a failure instead of raising it, so that the bytes
    // read before it still reach mIn.
    auto drain = [&] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                mIn.append(buf, int(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // No data is 0 or EAGAIN (the port polls); EIO is a line that hung up.
            if (n < 0 && errno == EIO) failure = kHungUp;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failure = kReadError;
            break;
        }
    };
    drain();
    // Waits only when there is nothing to hand over, and once at most, so a caller that polls with
    // data pending is not slowed down.
    if (mIn.isEmpty() && waitIfEmpty && failure == 0) {
        pollfd p{fd, POLLIN, 0};
        // 0.2 ms; on the virtual clock, for a peer that is not awaited, the
        // real time of one poll step.
        const bool realTimePeer = Clock::IsVirtual() && !peerHere;
        const timespec ts{0, realTimePeer ? long(Clock::PollStepSeconds * 1e9) : 200000L};
        if (::ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & POLLIN)) drain();
    }
    // Keeps the newest bytes: at 65540 the first 4 are dropped.
    if (mIn.size() > 65536) mIn = mIn.right(65536);
    if (failure != 0) Raise(failure);
    // A hang-up can also show as a read of 0 bytes, which drain takes for no data.
    CheckLine();
}

bool MSComm::PeerAwaited() { return mPort.isOpen() && SerialPorts::SyncPeer(mPath); }

int16_t MSComm::InBufferCount() {
    RequireOpen();
    Pump(true);
    // Capped because 40000 would turn into -25536 in 16 bits; the bytes beyond the cap stay in
    // mIn.
    return int16_t(std::min<qsizetype>(mIn.size(), 32767));
}

void MSComm::SetInBufferCount(int16_t n) {
    RequireOpen();
    if (n != 0) Raise(380);
    // Fetches what the device has already sent, so that it is discarded too and does not turn up
    // in the next read.
    Pump(false);
    mIn.clear();
}

void MSComm::SetOutBufferCount(int16_t n) {
    RequireOpen();
    // There is nothing to discard: OutputBytes returns with an empty queue, or empties it before
    // it raises.
    if (n != 0) Raise(380);
}

QByteArray MSComm::InputBytes() {
    RequireOpen();
    Pump(true);
    QByteArray out;
    // With InputLen 10 and 25 bytes waiting, successive calls return 10, 10 and 5 bytes.
    if (mInputLen == 0 || mIn.size() <= mInputLen) {
        out.swap(mIn);
    } else {
        out = mIn.left(mInputLen);
        mIn.remove(0, mInputLen);
    }
    return out;
}

Variant MSComm::Input() {
    const QByteArray b = InputBytes();
    if (mInputMode == 0) return Variant(QString::fromLatin1(b));
    VBArray arr = VBArray::From(VarType::Byte, 0, std::vector<uint8_t>(b.begin(), b.end()));
    return Variant(arr);
}

void MSComm::Output(const Variant& data) {
    if (data.isArray()) {
        const VBArray& a = data.array();
        QByteArray b;
        // Runs from the array's own lower bound, which need not be 0.
        for (int i = a.LBound(); i <= a.UBound(); ++i) b.append(char(VB::CByte(a.get(i))));
        OutputBytes(b);
        return;
    }
    OutputBytes(VB::CStr(data).toLatin1());
}

void MSComm::OutputBytes(const QByteArray& data) {
    RequireOpen();
    // Nothing to send: the port must be open, but neither the line nor the peer is consulted.
    if (data.isEmpty()) return;
    CheckLine();
    const qint64 before = mPort.bytesToWrite();
    int32_t failure = 0;
    if (mPort.write(data) != data.size()) failure = kWriteError;
    const auto deadline = std::chrono::steady_clock::now() + kWriteDeadline;
    while (failure == 0 && mPort.bytesToWrite() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            failure = kWriteTimedOut;
            break;
        }
        // Short waits bring the loop back to the deadline check; a wait that merely times out is
        // no failure.
        if (!mPort.waitForBytesWritten(50)) {
            const QSerialPort::SerialPortError e = mPort.error();
            if (e == QSerialPort::ResourceError) failure = kHungUp;
            else if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError) failure = kWriteError;
        }
    }
    // Taken before the queue is cleared, or dropped bytes would count as sent. With an empty queue
    // before, 100 bytes given and 30 still queued at the deadline, 70 are counted.
    const qint64 sent = before + data.size() - mPort.bytesToWrite();
    if (sent > 0) SerialPorts::AddWritten(mPath, quint64(sent));
    if (failure != 0) {
        // What did not leave is dropped: it must not reach the device later,
        // out of its command.
        mPort.clear(QSerialPort::Output);
        mPort.clearError();
        // A lost line may first show as a timeout or a write error; the hang-up is the number to
        // report.
        if (failure != kHungUp && LineDown(int(mPort.handle()))) failure = kHungUp;
        Raise(failure);
    }
    mPort.clearError();
    // Comes after AddWritten, since the hook is given the total that includes this write.
    SerialPorts::SyncPeer(mPath);
}
