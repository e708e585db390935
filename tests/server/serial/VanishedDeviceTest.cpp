// Devices that vanish while the port is open (the other end of the
// pseudo-terminal closes, as when a device is unplugged or switched off), and
// writes that cannot leave: the serial-port control raises the line's error,
// and the senders take their error branch instead of reporting success.
#include "SerialFixture.h"

#include "common/VBConv.h"
#include "common/VBError.h"

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kHungUp = 8023;

// Everything a pseudo-terminal master receives until nothing more comes for 0.1 s.
QByteArray DrainUntilQuiet(int master) {
    QByteArray got;
    char buf[65536];
    for (auto quietSince = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(100);) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, int(n));
            quietSince = std::chrono::steady_clock::now();
        } else {
            ::usleep(1000);
        }
    }
    return got;
}

class VanishedDeviceTest : public SerialFixture {
protected:
    void UseAdapter(int type) { State().Booster.BoosterParams.set(kBFP_AdaptType, Variant(int16_t(type))); }
};

TEST_F(VanishedDeviceTest, ReadsAndWritesOfAHungUpLineRaise) {
    Sim::ScriptedDevice& dev = Attach(3, [](const QByteArray& f) { return "got " + f + "\r\n"; });
    MSComm& p = form->MSComm1;
    p.SetCommPort(3);
    p.SetPortOpen(true);
    p.Output(Variant(QStringLiteral("PING\r")));
    EXPECT_EQ(VB::CStr(p.Input()), QStringLiteral("got PING\r\n"));
    dev.HangUp();
    EXPECT_EQ(ErrorOf([&] { p.InBufferCount(); }), kHungUp);
    EXPECT_EQ(ErrorOf([&] { p.Input(); }), kHungUp);
    EXPECT_EQ(ErrorOf([&] { p.SetInBufferCount(0); }), kHungUp);
    EXPECT_EQ(ErrorOf([&] { p.Output(Variant(QStringLiteral("PING\r"))); }), kHungUp);
    EXPECT_EQ(ErrorOf([&] { p.SetPortOpen(false); }), 0);
    // The device is gone: the port does not open again.
    EXPECT_EQ(ErrorOf([&] { p.SetPortOpen(true); }), 8002);
}

// A device that takes nothing in: the bytes of a write cannot leave within the
// write's deadline (real time, whatever the clock), the write raises, and what
// was still queued is dropped rather than sent later.
TEST_F(VanishedDeviceTest, AWriteThatCannotLeaveRaisesAndIsDropped) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    SerialPorts::SetDevicePath(2, QString::fromLocal8Bit(::ptsname(master)));
    MSComm& p = form->MSComm1;
    p.SetCommPort(2);
    p.SetPortOpen(true);
    const QByteArray big(1 << 20, 'x');
    EXPECT_EQ(ErrorOf([&] { p.OutputBytes(big); }), 8024);
    EXPECT_LT(DrainUntilQuiet(master).size(), big.size());
    // Once the device reads again, a new write goes out and nothing of the old one follows.
    p.OutputBytes("END");
    EXPECT_EQ(DrainUntilQuiet(master), QByteArray("END"));
    p.SetPortOpen(false);
    ::close(master);
}

// The raw sender's device hangs up after the first command: the next piece
// fails, the analyzer goes to its safe state, the error is logged and the
// send is reported as failed. The hang-up comes before the next piece is
// written, as when the device is unplugged between the two: the port waits
// for the device after every write only so long (2 s), so a device thread
// kept from the processor that long under load would still be taking the
// first command while the second leaves; here the wait after the first
// command's end also waits (with a deadline) for the line to close.
TEST_F(VanishedDeviceTest, RawSenderReportsADeviceThatHungUpMidCommand) {
    Sim::ScriptedDevice& dev = Attach(4);
    dev.HangUpOn("ONE");
    const quint64 firstCommand = SerialPorts::BytesWritten(dev.SlavePath()) + 4;   // "ONE" CR
    SerialPorts::SetPeerSync([&dev, firstCommand](const QString& path, quint64 written) {
        if (path != dev.SlavePath()) return false;
        dev.SyncWith(written);
        if (written >= firstCommand) {
            QDeadlineTimer deadline(30000);
            while (!dev.HungUp() && !deadline.hasExpired()) QThread::msleep(1);
        }
        return true;
    });
    struct Restore {
        // Devices started later install the usual wait again.
        ~Restore() { SerialPorts::SetPeerSync(nullptr); }
    } restore;
    EXPECT_FALSE(modComm::SendRS232(QStringLiteral("ONE&H0D&|TWO&H0D&")));
    EXPECT_TRUE(TestLog().contains("Error in SendRS232: The device hung up")) << TestLog().constData();
    EXPECT_EQ(dev.Frames(), QStringList{"ONE"});
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_EQ(ReadFile(Lookup("Serial.Log")), QByteArray("ONE\r\n"));
}

// The adapter is unplugged after it gave its version: the device command
// fails (the port stays open), so does the adapter command (which closes the
// port), and a query finds the device gone. (The hang-up comes before the
// command: one that comes while the command's lines are being written races
// with the writes, which may all have left before the line closed.)
TEST_F(VanishedDeviceTest, IeeeTransfersReportAnAdapterThatHungUp) {
    UseAdapter(kCommAdapterPrologix);
    Sim::ScriptedDevice& dev = Attach(5, [](const QByteArray& f) {
        return f == "++ver" ? QByteArray("Prologix GPIB-USB Controller version 6.107\r\n") : QByteArray();
    });
    ASSERT_TRUE(modComm::Init488());
    dev.HangUp();
    EXPECT_FALSE(modComm::Send488DevCmd(QStringLiteral("05"), QStringLiteral("OUTP OFF")));
    EXPECT_TRUE(TestLog().contains("Error in Send488DevCmd: The device hung up"));
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(dev.Frames(), QStringList{"++ver"});
    EXPECT_FALSE(modComm::Send488InterfaceCmd(QStringLiteral("++loc")));
    EXPECT_TRUE(TestLog().contains("Error in Send488InterfaceCmd: The device hung up"));
    EXPECT_FALSE(form->MSComm1.PortOpen());
    QString addr = QStringLiteral("05"), reply;
    EXPECT_FALSE(modComm::Send488DevQuery(addr, QStringLiteral("VOLT?"), reply));
    EXPECT_TRUE(TestLog().contains("Error in Send488DevQuery: "));
}

} // namespace
