// The "#ID:cmd" accessories: the part handler and the switch box through
// their classes, the batch switch-box setting, the serial wind tunnel and the
// high-current sense source, against simulated devices.
#include "AccessoryFixture.h"

#include "server/core/CoreEnums.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/config/modDataHdrs.h"
#include "server/io/serial/clsCommPartHandler.h"
#include "server/io/serial/clsCommSwitchBox.h"
#include "sim/serial/SimAccessory.h"

namespace {

using Sim::SimAccessory;
using Kind = SimAccessory::Kind;
using Behaviour = SimAccessory::Behaviour;

class AccessoryProtocolTest : public AccessoryFixture {
protected:
    // Taking the arguments by value gives DoCmd named variables to work on, so the tests can pass
    // constants and temporaries.
    QString Do(clsCommPartHandler& h, CommPartHandlerCmds cmd, Variant data) { return h.DoCmd(cmd, data); }
    QString Do(clsCommSwitchBox& b, CommSwitchBoxCmds cmd, Variant data) { return b.DoCmd(cmd, data); }
};

// The search asks COM1 first, gets no answer and goes on to COM2. A port that opens but stays
// silent does not end this search, unlike the wind tunnel's.
TEST_F(AccessoryProtocolTest, PartHandlerFoundOnCom2AndDrivenCommandByCommand) {
    SimAccessory& com1 = Attach<SimAccessory>(1, Kind::PartHandler);
    com1.SetBehaviour(Behaviour::Silent);   // opens, but stays silent
    SimAccessory& dev = Attach<SimAccessory>(2, Kind::PartHandler);
    clsCommPartHandler h;
    EXPECT_EQ(h.SetUp(), QString());
    Settle(com1);
    // A silent device still records what it receives, so this shows that COM1 was really asked.
    EXPECT_EQ(com1.Frames(), QStringList{"#HI:V"});

    struct Step { CommPartHandlerCmds cmd; Variant data; const char* frame; const char* reply; };
    const std::vector<Step> steps = {
        {kCommPartHdlReset, Variant(int16_t(0)), "#HI:R", "!HI:R\r"},
        {kCommPartHdlSetBin, Variant(int16_t(0)), "#HI:B0", "!HI:B\r"},
        // A bin above the criteria's count (the reject bin) goes out as itself.
        {kCommPartHdlSetBin, Variant(int16_t(4)), "#HI:B4", "!HI:B\r"},
        {kCommPartHdlSetBin, Variant(int16_t(9)), "#HI:B9", "!HI:B\r"},
        // Any other data sends the relay of the bin the engine sorted the device into.
        {kCommPartHdlSetBin, Variant(int16_t(2)), "#HI:B7", "!HI:B\r"},
        {kCommPartHdlEndTest, Variant(int16_t(12)), "#HI:EOT12", "!HI:EOT\r"},
        {kCommPartHdlQueryReady, Variant(), "#HI:TR", "!HI:TR0\r"},
        {kCommPartHdlVersion, Variant(), "#HI:V", "!HI:V1.04\r"},
    };
    // Drops the version query of the search, so that the transcript can be compared with the steps
    // one to one.
    dev.ClearTranscript();
    // With three criteria, bins 4 and 9 are above the count and go out unchanged, and so does 0.
    // Bin 2 is not, so the relay number 7 is sent in its place.
    State().Pulse.BinRelay = 7;
    State().Pulse.CritCount = 3;
    QStringList frames;
    for (const Step& s : steps) {
        // Cleared before each step, so that each command has to set the flag itself and cannot
        // pass on the result of the one before.
        State().Accessory.PartHandlerInUse = false;
        EXPECT_EQ(Do(h, s.cmd, s.data), QLatin1String(s.reply)) << s.frame;
        EXPECT_TRUE(State().Accessory.PartHandlerInUse);
        // The accessories share this one port object, so a command must close it again before
        // another accessory can use it.
        EXPECT_FALSE(form->MSComm1.PortOpen());
        frames << QLatin1String(s.frame);
    }
    Settle(dev);
    EXPECT_EQ(dev.Frames(), frames);
    // The end-of-test, ready and version commands that follow the last bin command leave the bin
    // as it was.
    EXPECT_EQ(dev.LastBin(), QByteArray("7"));
    dev.SetBusy(true);
    // A busy handler is no failure: the reply comes back as it is, and the caller has to read the
    // last digit, 0 before and 1 now.
    EXPECT_EQ(Do(h, kCommPartHdlQueryReady, Variant()), QStringLiteral("!HI:TR1\r"));
    EXPECT_TRUE(TestLog().contains("Handler Response: !HI:TR1"));
}

TEST_F(AccessoryProtocolTest, PartHandlerFailuresCarryTheirNestedTexts) {
    // Before a successful SetUp there is no port: nothing goes to the device
    // the port was last set to (here the switch box on COM1).
    SimAccessory& box1 = Attach<SimAccessory>(1, Kind::SwitchBox);
    SimAccessory& dev = Attach<SimAccessory>(2, Kind::PartHandler);
    clsCommSwitchBox box;
    // Finding the box leaves the shared port set to COM1, which is the state the handler must not
    // use by mistake.
    ASSERT_EQ(box.SetUp(), QString());
    box1.ClearTranscript();
    clsCommPartHandler h;
    // Set beforehand, so that the failing command has to clear it.
    State().Accessory.PartHandlerInUse = true;
    // Each layer puts its own name in front of the text it got from below, so the outermost method
    // comes first and the cause last.
    EXPECT_EQ(Do(h, kCommPartHdlReset, Variant()),
              QStringLiteral("Error in DoCmd: Error in SendPartsHandlerCmd: Open Comm Port failed."));
    EXPECT_FALSE(State().Accessory.PartHandlerInUse);
    Settle(box1);
    EXPECT_TRUE(box1.Received().isEmpty());

    ASSERT_EQ(h.SetUp(), QString());
    struct Case { Behaviour b; QString text; };
    // Silence leaves nothing after the last prefix. Noise is appended as received, without the
    // "Wrong reply:" that the switch box adds.
    const std::vector<Case> cases = {
        {Behaviour::Silent, QStringLiteral("Error in DoCmd: Error in SendPartsHandlerCmd: ")},
        {Behaviour::Garbled, QStringLiteral("Error in DoCmd: Error in SendPartsHandlerCmd: ~\x7f?%\r")},
    };
    for (const Case& c : cases) {
        dev.SetBehaviour(c.b);
        State().Accessory.PartHandlerInUse = true;
        EXPECT_EQ(Do(h, kCommPartHdlQueryReady, Variant()), c.text);
        EXPECT_FALSE(State().Accessory.PartHandlerInUse);
        EXPECT_FALSE(form->MSComm1.PortOpen());
    }
    EXPECT_TRUE(TestLog().contains("Error in SendPartsHandlerCmd: "));

    // A device that answers for someone else is not the handler.
    dev.SetBehaviour(Behaviour::WrongIdentity);
    // SetUp searches again on each call and does not fall back on the port found earlier. The box
    // on COM1 does not pass for a handler either.
    EXPECT_EQ(h.SetUp(), QStringLiteral("Error in Setup: Handler not found"));
    dev.SetBehaviour(Behaviour::Silent);
    EXPECT_EQ(h.SetUp(), QStringLiteral("Error in Setup: Handler not found"));
}

// A handler that vanishes after it has taken a command: the reply read raises
// the port's hang-up, which the read logs, and the command fails; so does the
// next one, since the port does not open again.
TEST_F(AccessoryProtocolTest, AHandlerThatHangsUpFailsItsCommands) {
    SimAccessory& dev = Attach<SimAccessory>(1, Kind::PartHandler);
    clsCommPartHandler h;
    ASSERT_EQ(h.SetUp(), QString());
    // The search must come first: the device answers the version query normally and breaks the
    // line only when the reset arrives.
    dev.HangUpOn("#HI:R");
    // The caller gets the same text as for a silent handler; only the log tells the two apart.
    EXPECT_EQ(Do(h, kCommPartHdlReset, Variant()), QStringLiteral("Error in DoCmd: Error in SendPartsHandlerCmd: "));
    EXPECT_TRUE(TestLog().contains("Error in RcvHandlerData: The device hung up"));
    EXPECT_FALSE(State().Accessory.PartHandlerInUse);
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_EQ(Do(h, kCommPartHdlQueryReady, Variant()),
              QStringLiteral("Error in DoCmd: Error in SendPartsHandlerCmd: Open Comm Port failed."));
}

TEST_F(AccessoryProtocolTest, SilentHandlerReadEndsAcrossMidnight) {
    SimAccessory& dev = Attach<SimAccessory>(1, Kind::PartHandler);
    clsCommPartHandler h;
    ASSERT_EQ(h.SetUp(), QString());
    dev.SetBehaviour(Behaviour::Silent);
    // The clock stands 0.4 seconds before midnight when the command starts. A wait counted in
    // seconds of the day would see the time fall from about 86400 to 0, and a deadline set from
    // 86399.6 would then never be reached, so the read must allow for the wrap.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 16), QTime(23, 59, 59, 600)));
    EXPECT_EQ(Do(h, kCommPartHdlQueryReady, Variant()),
              QStringLiteral("Error in DoCmd: Error in SendPartsHandlerCmd: "));
}

TEST_F(AccessoryProtocolTest, SwitchBoxThroughItsClass) {
    SimAccessory& dev = Attach<SimAccessory>(2, Kind::SwitchBox);
    clsCommSwitchBox box;
    // Before SetUp has found a box there is no port to open, even though a box is attached to
    // COM2.
    EXPECT_EQ(Do(box, kCommSwitchBoxVersion, Variant()),
              QStringLiteral("Error in DoCmd: Error in SendPPSwitchBoxCmd: Open Comm Port failed."));
    ASSERT_EQ(box.SetUp(), QString());
    dev.ClearTranscript();
    EXPECT_EQ(Do(box, kCommSwitchBoxVersion, Variant()), QStringLiteral("!SU:V1.04\r"));
    // The bounds are inclusive, so this holds five fields. The box takes the first four and trims
    // each: " 3" becomes 3, "A2 " becomes A2, and the fifth is dropped.
    VBArray fields = VBArray::Variants(0, 4);
    const char* f[] = {" 3", "A2 ", "10", "x", "ignored"};
    for (int i = 0; i < 5; ++i) fields.set(i, Variant(QString::fromLatin1(f[i])));
    EXPECT_EQ(Do(box, kCommSwitchBoxSet, Variant(fields)), QStringLiteral("!SU:S\r"));
    // A text is split at its commas and trimmed in the same way, so both forms of the setting end
    // up in the same kind of frame.
    EXPECT_EQ(Do(box, kCommSwitchBoxSet, Variant(QStringLiteral("1, 2,3 ,4"))), QStringLiteral("!SU:S\r"));
    Settle(dev);
    EXPECT_EQ(dev.Frames(), (QStringList{"#SU:V", "#SU:S3,A2,10,x", "#SU:S1,2,3,4"}));

    // A setting with fewer than four fields never reaches the box.
    dev.ClearTranscript();
    // Reading the third field runs past the end of the two that were split off. This happens
    // before anything is written, so the box never gets half a setting.
    EXPECT_EQ(Do(box, kCommSwitchBoxSet, Variant(QStringLiteral("1,2"))),
              QStringLiteral("Error in DoCmd: Error in SendPPSwitchBoxCmd: Subscript out of range"));
    Settle(dev);
    EXPECT_TRUE(dev.Received().isEmpty());

    struct Case { Behaviour b; QString text; };
    // An empty reply gives an empty reason, and any other unexpected one is quoted after "Wrong
    // reply:". The last case is well formed, but its XX is not the box's SU, so the identity is
    // checked and not just the shape.
    const std::vector<Case> cases = {
        {Behaviour::Silent, QStringLiteral("Error in DoCmd: Error in SendPPSwitchBoxCmd: ")},
        {Behaviour::Garbled, QStringLiteral("Error in DoCmd: Error in SendPPSwitchBoxCmd: Wrong reply: ~\x7f?%\r")},
        {Behaviour::WrongIdentity, QStringLiteral("Error in DoCmd: Error in SendPPSwitchBoxCmd: Wrong reply: !XX:V1.04\r")},
    };
    for (const Case& c : cases) {
        dev.SetBehaviour(c.b);
        EXPECT_EQ(Do(box, kCommSwitchBoxVersion, Variant()), c.text);
    }
    // The device still answers with the wrong identity here, so the search finds no box. Cleanup
    // has to succeed after such a failed search too.
    EXPECT_EQ(box.SetUp(), QStringLiteral("Error in Setup: Switch Box not found"));
    EXPECT_EQ(box.Cleanup(), QString());
}

TEST_F(AccessoryProtocolTest, BatchSettingsReachTheSwitchBoxAndFailuresTheCaller) {
    // The first four fields of a batch line are the switch setting. The fifth and later ones, here
    // 0.5 and extra, must not appear in the frame.
    State().Setup.PPBatchSpecs.set(1, Variant(QStringLiteral(" 1 , 2,B3 ,4 ,0.5,extra")));
    State().Setup.PPBatchSpecs.set(2, Variant(QStringLiteral("5,6,7,8")));
    bool load = false;
    int32_t index = 1;
    QString err;
    // No box yet: the one search of the run fails, and the caller learns it.
    modCondFiles::AccessPPBatchData(load, index, err, QString());
    EXPECT_TRUE(err.contains(QStringLiteral("Error in SwitchBoxCommand: SwitchBox not found"))) << err.toStdString();
    // The flag records that the search was made, not that it found a box. That is what keeps the
    // following calls from searching again.
    EXPECT_TRUE(State().Accessory.SwitchBoxReady);

    // Later calls do not search again: a box attached now is not found.
    SimAccessory& dev = Attach<SimAccessory>(1, Kind::SwitchBox);
    // With the search already spent and no port found, the call goes straight to sending and fails
    // at opening the port, hence the different text.
    modCondFiles::AccessPPBatchData(load, index, err, QString());
    EXPECT_TRUE(err.contains(QStringLiteral("Error in SwitchBoxCommand: Open Comm Port failed."))) << err.toStdString();
    Settle(dev);
    EXPECT_TRUE(dev.Received().isEmpty());

    // A new run searches once and then sends each line's setting.
    State().Accessory = AccessoryState{};
    modCondFiles::AccessPPBatchData(load, index, err, QString());
    // The text still held the failure of the call before, so a successful call has to empty it.
    EXPECT_EQ(err, QString());
    index = 2;
    modCondFiles::AccessPPBatchData(load, index, err, QString());
    EXPECT_EQ(err, QString());
    Settle(dev);
    // One version query for two settings: the second call uses the port found by the first.
    EXPECT_EQ(dev.Frames(), (QStringList{"#SU:V", "#SU:S1,2,B3,4", "#SU:S5,6,7,8"}));
    EXPECT_EQ(State().Accessory.SwitchBoxPort, 1);

    // A box that answers the setting with noise is reported too.
    dev.SetBehaviour(Behaviour::Garbled);
    modCondFiles::AccessPPBatchData(load, index, err, QString());
    EXPECT_TRUE(err.contains(QStringLiteral("Error in SwitchBoxCommand: Wrong reply: "))) << err.toStdString();
}

TEST_F(AccessoryProtocolTest, WindTunnelLevelsAndDigitalLine) {
    SimAccessory& dev = Attach<SimAccessory>(1, Kind::WindTunnel);
    int16_t port = 0;
    QString text;
    ASSERT_TRUE(modComm::InitWindTunnelInterface(port, text));
    EXPECT_EQ(port, 1);
    EXPECT_EQ(text, QString());
    // The search closes the port after finding the tunnel, and each later command is given the
    // port number to use.
    EXPECT_FALSE(form->MSComm1.PortOpen());
    dev.ClearTranscript();
    struct Step { int32_t cmd; int16_t data; const char* frame; };
    // The level is padded to three digits, so 7 goes out as D007, while the digital line takes a
    // single digit.
    const std::vector<Step> steps = {
        {kCommSerialWindOut, 7, "#DO:D007"},
        {kCommSerialWindOut, 255, "#DO:D255"},
        {kCommSerialWindDigital, 1, "#DO:O1"},
        {kCommSerialWindReset, 0, "#DO:R"},
    };
    QStringList frames;
    for (const Step& s : steps) {
        QString reply;
        EXPECT_TRUE(modComm::SendSerialWindTunnelCmd(port, s.cmd, s.data, reply)) << s.frame;
        EXPECT_TRUE(reply.startsWith(QStringLiteral("!DO:"))) << reply.toStdString();
        frames << QLatin1String(s.frame);
    }
    Settle(dev);
    EXPECT_EQ(dev.Frames(), frames);
    // The simulated tunnel keeps its level and line through the final reset, so these are the
    // values of the last level and line commands.
    EXPECT_EQ(dev.WindLevel(), 255);
    EXPECT_EQ(dev.WindDigital(), 1);
    EXPECT_TRUE(TestLog().contains("From SendWindCmd, sending command: #DO:D007"));

    // On a system with a rated booster the tunnel is never driven.
    State().Sys.SysParams.set(kSP_BoosterCurr, Variant(200.0));
    dev.ClearTranscript();
    QString reply;
    EXPECT_FALSE(modComm::SendSerialWindTunnelCmd(port, kCommSerialWindOut, 9, reply));
    // The refusal gives no reason after the prefix, so the text alone does not tell it from a
    // tunnel that stayed silent.
    EXPECT_EQ(reply, QStringLiteral("Error in SendSerialWindTunnelCmd: "));
    EXPECT_FALSE(modComm::InitWindTunnelInterface(port, text));
    Settle(dev);
    // Neither the command nor the search may write to the device, not even the version query.
    EXPECT_TRUE(dev.Received().isEmpty());
}

// COM1 opens but answers with a wrong identity. The search ends there and reports failure,
// although a working tunnel waits on COM2.
TEST_F(AccessoryProtocolTest, WindTunnelSearchStopsAtTheFirstPortThatOpens) {
    Attach<SimAccessory>(1, Kind::WindTunnel).SetBehaviour(Behaviour::WrongIdentity);
    Attach<SimAccessory>(2, Kind::WindTunnel);
    // Starts at a number that is neither the result of a failed search nor a searched port, so the
    // 0 below must have been written by the search.
    int16_t port = 5;
    QString text;
    EXPECT_FALSE(modComm::InitWindTunnelInterface(port, text));
    EXPECT_EQ(text, QStringLiteral("Wind Tunnel Interface not found"));
    EXPECT_EQ(port, 0);
    devices.erase(devices.begin());   // COM1 gone: the search goes on to COM2
    // COM1 now leads to a path that does not exist. Only a port that cannot be opened lets the
    // search move on.
    SerialPorts::SetDevicePath(1, root.path() + QStringLiteral("/absent/tty1"));
    EXPECT_TRUE(modComm::InitWindTunnelInterface(port, text));
    EXPECT_EQ(port, 2);
}

// An installation without a port table has mapped no port: the search opens
// neither COM1 nor COM2 (no device of the machine is written to) and reports
// the tunnel as not found.
TEST_F(AccessoryProtocolTest, WindTunnelSearchWithoutAPortTableOpensNoDevice) {
    // The assertion also confirms that there was a table to remove; otherwise the test would not
    // show what its removal changes.
    ASSERT_TRUE(QFile::remove(SerialPorts::TablePath()));
    int16_t port = 5;
    QString text;
    EXPECT_FALSE(modComm::InitWindTunnelInterface(port, text));
    EXPECT_EQ(text, QStringLiteral("Wind Tunnel Interface not found"));
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.DevicePath(), QString());
    // One entry for each of COM1 and COM2: both were tried, and both were turned down before a
    // device was opened.
    EXPECT_EQ(TestLog().count("Error in OpenCommPort: Invalid Port Number"), 2) << TestLog().constData();
    EXPECT_FALSE(TestLog().contains("From SendWindCmd")) << TestLog().constData();
    // The search must not create the table it missed.
    EXPECT_FALSE(QFile::exists(SerialPorts::TablePath()));
}

TEST_F(AccessoryProtocolTest, HighCurrentSenseSourceGreetsAndTakesRanges) {
    SimAccessory& dev = Attach<SimAccessory>(6, Kind::HighSenseSource);
    int16_t port = 0;
    QString text;
    ASSERT_TRUE(modComm::InitHighCurrentSenseInterface(port, text));
    EXPECT_EQ(port, 6);
    EXPECT_EQ(text, QString());
    EXPECT_TRUE(State().Accessory.HighSenseSourceActive);
    // The first call fetches the hook and the second runs it. The configuration layer must get the
    // same answer as the state holds.
    EXPECT_TRUE(modDataHdrs::HighSenseSourceActiveHook()());
    QString reply;
    // The caller counts ranges from 0 and the device from 1, so 0 is sent as C:1 and 2 as C:3.
    EXPECT_TRUE(modComm::SendSerialHighSenseCurrentCmd(6, kCommUSBHighSenseCurrentOut, 0, reply));
    EXPECT_EQ(reply, QStringLiteral("!HiC:C:1\r"));
    EXPECT_TRUE(modComm::SendSerialHighSenseCurrentCmd(6, kCommUSBHighSenseCurrentOut, 2, reply));
    Settle(dev);
    EXPECT_EQ(dev.Frames(), (QStringList{"#HiC:V", "#HiC:C:1", "#HiC:C:3"}));
    EXPECT_EQ(dev.SenseRange(), 3);

    struct Case { QByteArray greeting; bool ok; };
    // The greeting is compared as a whole without regard to case: the first passes, and the second
    // fails with a line end after the same words. An empty one stands for a source that says
    // nothing.
    const std::vector<Case> cases = {
        {"usb CONNECTED msg!", true},
        {"USB Connected Msg!\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        dev.SetGreeting(c.greeting);
        dev.ClearTranscript();
        EXPECT_EQ(modComm::InitHighCurrentSenseInterface(port, text), c.ok) << c.greeting.constData();
        // The flag was true after the first case, so a failed search has to switch it off and not
        // just leave it alone.
        EXPECT_EQ(State().Accessory.HighSenseSourceActive, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("No USB communication link to High Current Sense Source\r\n")));
            // Without the greeting no command is sent.
            EXPECT_FALSE(modComm::SendSerialHighSenseCurrentCmd(6, kCommUSBHighSenseCurrentOut, 1, reply));
            Settle(dev);
            EXPECT_TRUE(dev.Received().isEmpty());
        }
    }
}

} // namespace
