// Devices in a process of their own, on the real clock: nothing tells the
// serial layer when a reply comes, so the polled reads must see late replies
// within their deadlines, give up on later ones, and judge a reply that stops
// half-way by what arrived.
#include "ProcessDevice.h"
#include "SerialFixture.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "server/io/serial/modCommAccessory.h"

namespace {

class OwnProcessDeviceTest : public SerialFixture {
protected:
    void SetUp() override {
        SerialFixture::SetUp();
        Clock::UseVirtual(false);
    }
    void TearDown() override {
        device.reset();
        SerialFixture::TearDown();
        Clock::UseVirtual(true);
    }
    // Starts the device program and puts it on COM n.
    void Start(int port, const QStringList& args) {
        device = std::make_unique<ProcessDevice>();
        QString err;
        ASSERT_TRUE(device->Start(args, &err)) << err.toStdString();
        SerialPorts::SetDevicePath(port, device->LinkPath());
    }
    std::unique_ptr<ProcessDevice> device;
};

// One way of answering, and what the exchange gives.
struct Answering {
    const char* what;
    QStringList args;   // of the device program
    bool ok;
    QString reply;
};

// An instrument behind the Prologix controller answers its query late, later
// than the query waits, or half a line and then nothing. Real time: the
// instrument stands alone in a process of its own, as hardware does, so the
// server reads it as it answers and each late case takes its delay and the
// query's wait.
TEST_F(OwnProcessDeviceTest, QueryOfAnInstrumentThatAnswersLateOrStopsHalfWay) {
    State().Booster.BoosterParams.set(kBFP_AdaptType, Variant(int16_t(kCommAdapterPrologix)));
    const QStringList volts{"--answer", "VOLT?=10.06\\n"};
    const Answering cases[] = {
        {"in time", volts, true, "10.06\n"},
        {"late, within the five seconds", volts + QStringList{"--delay-ms", "1500"}, true, "10.06\n"},
        {"after the five seconds", volts + QStringList{"--delay-ms", "6500"}, false, ""},
        {"half a line, then nothing", volts + QStringList{"--cut", "3"}, false, "10."},
    };
    for (const Answering& c : cases) {
        SCOPED_TRACE(c.what);
        Start(5, c.args);
        modComm::SetupIEEEPort(5);
        QString addr = QStringLiteral("05"), reply;
        EXPECT_EQ(modComm::Send488DevQuery(addr, QStringLiteral("VOLT?"), reply), c.ok);
        EXPECT_EQ(reply, c.reply);
        modComm::ClosePort();
    }
}

// The part handler's reads wait about a second for three characters: a reply
// within it is taken whole, a later one is missed, and a reply cut short is
// taken as it stands and refused.
TEST_F(OwnProcessDeviceTest, PartHandlerThatAnswersLateOrStopsHalfWay) {
    const QStringList version{"--answer", "#HI:V=!HI:V1.0\\r"};
    const Answering cases[] = {
        {"late, within the read", version + QStringList{"--delay-ms", "300"}, true, "!HI:V1.0\r"},
        {"after the read", version + QStringList{"--delay-ms", "2500"}, false,
         "Error in SendPartsHandlerCmd: "},
        {"half a line, then nothing", version + QStringList{"--cut", "2"}, false,
         "Error in SendPartsHandlerCmd: !H"},
    };
    for (const Answering& c : cases) {
        SCOPED_TRACE(c.what);
        Start(1, c.args);
        QString reply;
        const Variant ok = modComm::SendPartsHandlerCmd(1, kCommPartHdlVersion, Variant(int16_t(0)), reply);
        EXPECT_EQ(!ok.isEmpty() && VB::CBool(ok), c.ok);
        EXPECT_EQ(reply, c.reply);
        EXPECT_FALSE(form->MSComm1.PortOpen());
    }
}

// On the virtual clock a device in another process is awaited in real time, as
// hardware answers in real time: every wind-tunnel reply, prompt or 300 ms
// late, is read by the command that asked for it, never by the next one.
TEST_F(OwnProcessDeviceTest, WindTunnelRepliesOnTheVirtualClockBelongToTheirCommands) {
    Clock::UseVirtual(true);
    const Answering cases[] = {
        {"prompt", {"--wind-tunnel"}, true, ""},
        {"300 ms late", {"--wind-tunnel", "--delay-ms", "300"}, true, ""},
    };
    for (const Answering& c : cases) {
        SCOPED_TRACE(c.what);
        Start(1, c.args);
        // The transactions of a flow setting, one after the other.
        for (int16_t level : {7, 130, 255, 0}) {
            SCOPED_TRACE(level);
            int16_t port = 0;
            QString text, reply;
            ASSERT_TRUE(modComm::InitWindTunnelInterface(port, text)) << text.toStdString();
            EXPECT_EQ(port, 1);
            EXPECT_TRUE(modComm::SendSerialWindTunnelCmd(port, kCommSerialWindOut, level, reply));
            EXPECT_EQ(reply, "!DO:D\r");
            EXPECT_TRUE(modComm::SendSerialWindTunnelCmd(port, kCommSerialWindDigital, level > 130 ? 1 : 0, reply));
            EXPECT_EQ(reply, "!DO:O\r");
        }
        EXPECT_FALSE(form->MSComm1.PortOpen());
    }
}

// A device whose process ends while the port is open has hung the line up.
TEST_F(OwnProcessDeviceTest, ADeviceWhoseProcessEndsHangsTheLineUp) {
    Start(3, {"--answer", "PING=PONG\\r\\n"});
    MSComm& p = form->MSComm1;
    p.SetCommPort(3);
    p.SetPortOpen(true);
    device->Kill();
    int number = 0;
    try {
        p.Output(Variant(QStringLiteral("PING\r")));
    } catch (const VBError& e) {
        number = e.Number();
    }
    EXPECT_EQ(number, 8023);
    p.SetPortOpen(false);
}

} // namespace
