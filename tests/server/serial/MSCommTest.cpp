// The serial-port control on pseudo-terminals: port table, settings, reads
// without the event loop, and the control's error numbers.
#include "SerialFixture.h"

#include "common/VBConv.h"
#include "common/VBError.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

using MSCommTest = SerialFixture;

TEST_F(MSCommTest, ReadsAnswerOfDeviceWithoutEventLoop) {
    Attach(3, [](const QByteArray& f) { return "got " + f + "\r\n"; });
    MSComm& p = form->MSComm1;
    p.SetCommPort(3);
    p.SetSettings(QStringLiteral("9600,N,8,1"));
    p.SetPortOpen(true);
    p.Output(Variant(QStringLiteral("PING\r")));
    QString reply;
    for (int i = 0; i < 100000 && !reply.endsWith(QLatin1Char('\n')); ++i) reply += VB::CStr(p.Input());
    EXPECT_EQ(reply, QStringLiteral("got PING\r\n"));
    EXPECT_EQ(devices[0]->Received(), QByteArray("PING\r"));
    p.SetPortOpen(false);
}

// The devices' links share a folder of the temp folder that goes with the
// last of them: a device that stops leaves the others' links working, and a
// program that ran devices leaves nothing behind.
TEST_F(MSCommTest, StoppedDevicesLeaveNoLinkFolderBehind) {
    Attach(3, [](const QByteArray& f) { return "got " + f + "\r\n"; });
    Attach(4, [](const QByteArray& f) { return "four " + f + "\r\n"; });
    const QString folder = QFileInfo(devices[0]->LinkPath()).absolutePath();
    ASSERT_EQ(QFileInfo(devices[1]->LinkPath()).absolutePath(), folder);
    devices[0].reset();
    ASSERT_TRUE(QFileInfo::exists(devices[1]->LinkPath()));
    MSComm& p = form->MSComm1;
    p.SetCommPort(4);
    p.SetPortOpen(true);
    p.Output(Variant(QStringLiteral("X\r")));
    QString reply;
    for (int i = 0; i < 100000 && !reply.endsWith(QLatin1Char('\n')); ++i) reply += VB::CStr(p.Input());
    EXPECT_EQ(reply, QStringLiteral("four X\r\n"));
    p.SetPortOpen(false);
    devices.clear();
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    // A device started afterwards makes the folder again.
    Attach(3);
    EXPECT_TRUE(QFileInfo::exists(devices[0]->LinkPath()));
}

TEST_F(MSCommTest, InputLenLimitsOneReadAndBinaryModeGivesBytes) {
    Attach(2, [](const QByteArray&) { return QByteArray("ABCDEF"); });
    MSComm& p = form->MSComm1;
    p.SetCommPort(2);
    p.SetPortOpen(true);
    p.Output(Variant(QStringLiteral("x\r")));
    p.SetInputLen(4);
    EXPECT_EQ(p.InBufferCount(), 6);
    EXPECT_EQ(VB::CStr(p.Input()), QStringLiteral("ABCD"));
    p.SetInputMode(1);
    const Variant rest = p.Input();
    ASSERT_TRUE(rest.isArray());
    EXPECT_EQ(rest.array().UBound() - rest.array().LBound() + 1, 2);
    EXPECT_EQ(VB::CByte(rest.array().get(0)), uint8_t('E'));
    p.SetPortOpen(false);
}

TEST_F(MSCommTest, DiscardingInputAndReopeningStartEmpty) {
    Attach(2, [](const QByteArray&) { return QByteArray("stale"); });
    MSComm& p = form->MSComm1;
    p.SetCommPort(2);
    p.SetPortOpen(true);
    // Each answer is let in before it is discarded, so the discarding is
    // what empties the buffer.
    auto answered = [&p] {
        QElapsedTimer waited;
        waited.start();
        while (p.InBufferCount() < 5 && waited.elapsed() < 5000) QThread::msleep(5);
        return p.InBufferCount();
    };
    p.Output(Variant(QStringLiteral("x\r")));
    ASSERT_EQ(answered(), 5);
    p.SetInBufferCount(0);
    EXPECT_EQ(p.InBufferCount(), 0);
    p.Output(Variant(QStringLiteral("y\r")));
    ASSERT_EQ(answered(), 5);
    p.SetPortOpen(false);
    p.SetPortOpen(true);
    EXPECT_EQ(p.InBufferCount(), 0);
    p.SetPortOpen(false);
}

TEST_F(MSCommTest, ErrorNumbersOfTheControl) {
    MSComm& p = form->MSComm1;
    struct Case { const char* what; std::function<void()> f; int number; };
    Attach(1);
    const std::vector<Case> cases = {
        {"absent device", [&] { p.SetCommPort(9); p.SetPortOpen(true); }, 8002},
        {"port number out of range", [&] { p.SetCommPort(17); }, 8002},
        {"bad settings text", [&] { p.SetSettings(QStringLiteral("9600,X,8,1")); }, 380},
        {"write to a closed port", [&] { p.Output(Variant(QStringLiteral("A"))); }, 8012},
        {"read of a closed port", [&] { p.Input(); }, 8012},
        {"close of a closed port", [&] { p.SetPortOpen(false); }, 8012},
        {"port number while open", [&] { p.SetCommPort(1); p.SetPortOpen(true); p.SetCommPort(2); }, 8000},
        {"open twice", [&] { p.SetPortOpen(true); }, 8005},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.f), c.number) << c.what;
    p.SetPortOpen(false);
}

// The table maps numbers; a number it does not list is the system's port
// n-1. Without the table no number names a device: an open is an invalid port
// number and touches no device of the machine.
TEST_F(MSCommTest, PortTableMapsNumbersAndDefaultsToSystemDevices) {
    QFile::remove(SerialPorts::TablePath());
    MSComm& p = form->MSComm1;
    for (int n : {1, 2, 4, 16}) {
        EXPECT_EQ(SerialPorts::DevicePath(n), QString()) << n;
        p.SetCommPort(int16_t(n));
        EXPECT_EQ(ErrorOf([&] { p.SetPortOpen(true); }), 8002) << n;
        EXPECT_FALSE(p.PortOpen());
        EXPECT_EQ(p.DevicePath(), QString()) << n;
    }
    SerialPorts::SetDevicePath(4, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(SerialPorts::DevicePath(4), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(SerialPorts::DevicePath(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialPorts::DevicePath(16), QStringLiteral("/dev/ttyS15"));
}

} // namespace
