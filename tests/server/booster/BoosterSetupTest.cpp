// Booster set-up, current limit and shutdown against simulated supplies:
// what goes on the link, what the supplies end up with, and the failures.
#include "BoosterFixture.h"

#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"

#include <functional>

namespace {

// Expected whenever one supply is attached. The tests compare the whole text with the returned
// message, so a changed word or line break in the server fails them.
const QString kOneFailed = QStringLiteral(
    "Booster Initial Setup Failed: Unable to communicate with Booster Power Supply on COM 2\r\n"
    "Try turning power supply(s) OFF and then ON");
const QString kSomeFailed = QStringLiteral(
    "Booster Initial Setup Failed: Unable to communicate with one or more Booster Power Supplies!\r\n"
    "Try turning power supply(s) OFF and then ON");

// One combination of link and supply count. The name becomes the suffix of the test's name, so
// GoogleTest needs it unique and made of letters, digits or underscores.
struct LinkCase {
    const char* name;
    BoosterFixture::Link link;
    int supplies;
};

class BoosterSetupTest : public BoosterFixture, public ::testing::WithParamInterface<LinkCase> {};

// The set-up of a three-terminal test through either link, with one or two
// supplies: reset, identity and lock-out, voltage (slave 2 V higher) with its
// read-back, current limit with its read-back, output on.
TEST_P(BoosterSetupTest, FirstSetupTranscriptAndSupplyStates) {
    const LinkCase& p = GetParam();
    Attach(p.link, p.supplies);
    const bool two = p.supplies == 2;
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_TRUE(modComm::Comm().BoosterSetUp);

    // The expected transcript is built in sending order and compared as a whole, so an added,
    // missing or moved frame fails the test. The version query belongs to the Prologix adapter;
    // the Tdk link has no such frame.
    QStringList want;
    if (p.link == Link::Prologix) want << "++ver";
    want << Dev(M(), W(9));
    if (two) want << Dev(S(), W(9));
    // The lock-out is expected without address frames of its own. It has to follow its supply's
    // identity query directly, before the other supply is addressed.
    want << Dev(M(), W(10)) << W(12);
    if (two) want << Dev(S(), W(10)) << W(12);
    // 10 V is the three-terminal voltage from the fixture's system parameters. Each supply's
    // setting is read back before the next supply is set, unlike the current limit below, where
    // both are set before either is read.
    want << Dev(M(), W(1) + "10") << Dev(M(), W(2));
    if (two) want << Dev(S(), W(1) + "12") << Dev(S(), W(2));
    // Initial limit 5 % of the shunt plus the 10 % margin: 60 A, shared 1 : 0.9 by two supplies.
    if (two) want << Dev(M(), W(4) + "31.5789473684211") << Dev(S(), W(4) + "0") << Dev(M(), W(5)) << Dev(S(), W(5));
    else want << Dev(M(), W(4) + "60") << Dev(M(), W(5));
    // Output on comes last, after voltage and limit are in place on both supplies, so neither
    // drives the device with settings left from before.
    want << Dev(M(), W(8));
    if (two) want << Dev(S(), W(8));
    EXPECT_EQ(Frames(), want);

    const Sim::SimSupply m = Sup(Master());
    EXPECT_DOUBLE_EQ(m.volts, 10.0);
    // The 60 A total divided by 1.9 gives the master 31.5789 A. The slave is sent 0 rather than
    // the remaining 0.9 share.
    EXPECT_NEAR(m.amps, two ? 31.5789 : 60.0, 1e-3);
    EXPECT_TRUE(m.output);
    EXPECT_TRUE(m.lockedOut);
    if (two) {
        const Sim::SimSupply s = Sup(Slave());
        EXPECT_DOUBLE_EQ(s.volts, 12.0);
        EXPECT_DOUBLE_EQ(s.amps, 0.0);
        EXPECT_TRUE(s.output);
    }
    EXPECT_FLOAT_EQ(modComm::Comm().LastBoosterV, 10.0f);
    // The stored limit is the total for the booster, 60 A with one supply or two, not the master's
    // share.
    EXPECT_FLOAT_EQ(modComm::Comm().LastBoosterI, 60.0f);
}

// Once the supplies were set up, a later set-up reads nothing back but still
// identifies each supply again.
TEST_P(BoosterSetupTest, LaterSetupIdentifiesAgainWithoutReadBack) {
    const LinkCase& p = GetParam();
    Attach(p.link, p.supplies);
    const bool two = p.supplies == 2;
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    // Empties the transcript so that the comparison below sees the second set-up alone.
    Clear();
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    QStringList want;
    if (p.link == Link::Prologix) want << "++ver";
    want << Dev(M(), W(9));
    if (two) want << Dev(S(), W(9));
    want << Dev(M(), W(10)) << W(12);
    if (two) want << Dev(S(), W(10)) << W(12);
    // The same 10 V and 60 A go out again although nothing has changed since the first set-up.
    // What drops out against the first transcript are the read-backs W(2) and W(5).
    want << Dev(M(), W(1) + "10");
    if (two) want << Dev(S(), W(1) + "12");
    if (two) want << Dev(M(), W(4) + "31.5789473684211") << Dev(S(), W(4) + "0");
    else want << Dev(M(), W(4) + "60");
    want << Dev(M(), W(8));
    if (two) want << Dev(S(), W(8));
    EXPECT_EQ(Frames(), want);
}

TEST_P(BoosterSetupTest, ShutdownSwitchesOffResetsAndReturnsToLocal) {
    const LinkCase& p = GetParam();
    Attach(p.link, p.supplies);
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    Clear();
    EXPECT_TRUE(modComm::ShutdownBoosters());
    // Each supply is switched off before it is reset, and the master is finished before the slave
    // is addressed. The return to local is sent once, without an address, after the last supply.
    QStringList want = Dev(M(), W(7)) + Dev(M(), W(9));
    if (p.supplies == 2) want << Dev(S(), W(7)) << Dev(S(), W(9));
    want << W(11);
    EXPECT_EQ(Frames(), want);
    EXPECT_FALSE(Sup(Master()).output);
    // With two supplies the single return to local follows the slave's frames, so the master's
    // lock-out is checked for one supply alone.
    if (p.supplies == 1) {
        EXPECT_FALSE(Sup(Master()).lockedOut);
    }
    EXPECT_DOUBLE_EQ(Sup(Master()).volts, 0.0);
    EXPECT_FLOAT_EQ(modComm::Comm().LastBoosterV, 0.0f);
}

// A supply that was switched off, replaced by another instrument, or answers
// garbled or cut-short texts: every set-up identifies the supplies again, so
// it fails with the set-up text instead of reporting the booster ready.
TEST_P(BoosterSetupTest, FaultySupplyFailsEvenAfterAGoodSetup) {
    const LinkCase& p = GetParam();
    // A named change to a simulated supply's state, applied while the link stays up, so that the
    // adapter still answers and the supply is what fails.
    struct Fault {
        const char* name;
        std::function<void(Sim::SimSupply&)> apply;
    };
    const std::vector<Fault> faults = {
        {"switched off", [](Sim::SimSupply& s) { s.powered = false; }},
        {"replaced by another instrument", [](Sim::SimSupply& s) { s.identity = "ACME,Load 9000,1,0.1"; }},
        {"garbled answers", [](Sim::SimSupply& s) { s.garbled = true; }},
        {"answers without line end", [](Sim::SimSupply& s) { s.unterminated = true; }},
    };
    for (const Fault& f : faults) {
        // Every fault is tried on each supply in turn, which makes four rounds with one supply and
        // eight with two.
        for (int which = 0; which < p.supplies; ++which) {
            SCOPED_TRACE(std::string(f.name) + (which ? " (slave)" : " (master)"));
            Sim::BoosterBus& b = Attach(p.link, p.supplies);
            // Each round has a new bus, so the link state remembered from the previous round is
            // emptied before the first set-up.
            modComm::Comm().CommLinkState = {};
            QString msg;
            // The good set-up has to come first: it puts the server in the state where settings
            // are no longer read back, and the fault must be noticed even then.
            ASSERT_TRUE(Setup(msg)) << msg.toStdString();
            b.Modify(which ? Slave() : Master(), f.apply);
            EXPECT_FALSE(Setup(msg));
            // The text depends on how many supplies are configured, not on which one failed: a
            // dead master of two also gives kSomeFailed.
            EXPECT_EQ(msg, p.supplies == 2 ? kSomeFailed : kOneFailed);
            EXPECT_FALSE(modComm::Comm().BoosterSetUp);
            // Destroys the bus before the next round creates its own. The reference b dangles from
            // here on.
            bus.reset();
        }
    }
}

// Runs each TEST_P above for both links with one and two supplies. The last argument names the
// runs after the case, such as
// Links/BoosterSetupTest.ShutdownSwitchesOffResetsAndReturnsToLocal/TdkTwo, instead of by index.
INSTANTIATE_TEST_SUITE_P(Links, BoosterSetupTest,
                         ::testing::Values(LinkCase{"PrologixOne", BoosterFixture::Link::Prologix, 1},
                                           LinkCase{"PrologixTwo", BoosterFixture::Link::Prologix, 2},
                                           LinkCase{"TdkOne", BoosterFixture::Link::Tdk, 1},
                                           LinkCase{"TdkTwo", BoosterFixture::Link::Tdk, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

class BoosterTest : public BoosterFixture {};

// No bus is attached here, so the fixture's Frames, Sup and Clear must not be called: they
// dereference the bus pointer, which is null.
TEST_F(BoosterTest, SetupFailuresBeforeAnySupplyIsReached) {
    QString msg;
    // No booster configured: nothing to do.
    SysParam(kSP_BoosterCurr, 0.0);
    // A booster current of 0 counts as success with an empty message, so callers need no check of
    // their own for systems without a booster.
    EXPECT_TRUE(Setup(msg));
    EXPECT_TRUE(msg.isEmpty());
    SysParam(kSP_BoosterCurr, 400.0);
    // No adapter on COM5.
    Booster(kBFP_AdaptType, kCommAdapterPrologix);
    EXPECT_FALSE(Setup(msg));
    EXPECT_EQ(msg, "Prologix IEEE488 Adapter on COM5 was not found or is not working!");
    Booster(kBFP_AdaptType, kCommAdapterTDK);
    EXPECT_FALSE(Setup(msg));
    EXPECT_EQ(msg, "Booster Supply on COM5 was not found or is not working!");
    Booster(kBFP_AdaptType, kCommAdapterNone);
    EXPECT_FALSE(Setup(msg));
    EXPECT_EQ(msg, "Unsupported booster power supply communication protocol");
    EXPECT_FALSE(modComm::Comm().BoosterSetUp);
}

TEST_F(BoosterTest, TwoTerminalDeviceStartsAtEightVolts) {
    Attach(Link::Prologix, 1);
    State().Instr.DevTypeFlags.at<int16_t>(3) = 1;
    QString msg;
    // Both are passed by reference and overwritten: the 15 V put in comes back as 8 V. The limit
    // comes back as 20 A, 5 % of the 400 A shunt, without the margin that is added before it goes
    // to the supply.
    float limit = 0.0f, voltage = 15.0f;
    ASSERT_TRUE(modComm::Setup488Booster(false, limit, voltage, msg)) << msg.toStdString();
    EXPECT_FLOAT_EQ(voltage, 8.0f);
    EXPECT_FLOAT_EQ(limit, 20.0f);
    EXPECT_DOUBLE_EQ(Sup(5).volts, 8.0);
}

TEST_F(BoosterTest, CustomVoltageAndItsRefusals) {
    Sim::BoosterBus& b = Attach(Link::Prologix, 1);
    QString msg;
    ASSERT_TRUE(Setup(msg, true, 2.5f)) << msg.toStdString();
    EXPECT_DOUBLE_EQ(Sup(5).volts, 2.5);
    // 25 V is above the fixture's 20 V maximum. The number in the message is the last stored
    // voltage, here 2.5 from the accepted set-up, not the refused request.
    EXPECT_FALSE(Setup(msg, true, 25.0f));
    EXPECT_EQ(msg, "Bad Custom Booster Voltage: 2.5");
    // A read-back that disagrees fails the voltage setting and blocks custom set-ups.
    modComm::Comm().BoostersReady = false;
    b.Modify(5, [](Sim::SimSupply& s) { s.readBackOffset = 0.5; });
    // With BoostersReady cleared the setting is read back. The supply takes 10 V and reports 10.5
    // V, which is outside the tolerance.
    EXPECT_FALSE(modComm::SetBoosterVoltage(10.0f, true, msg));
    EXPECT_EQ(msg, "Error: Master  expected at10.0V reports 10.500\n V");
    // -1 marks the voltage as unknown after a failed read-back. The custom set-up below is then
    // refused with that value, although 2.5 V was accepted earlier.
    EXPECT_FLOAT_EQ(modComm::Comm().LastBoosterV, -1.0f);
    EXPECT_TRUE(TestLog().contains("Error: Master  expected at10.0V reports 10.500"));
    EXPECT_FALSE(Setup(msg, true, 2.5f));
    EXPECT_EQ(msg, "Bad Custom Booster Voltage: -1");
}

TEST_F(BoosterTest, VoltageReadBackFailures) {
    Sim::BoosterBus& b = Attach(Link::Tdk, 2);
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    modComm::Comm().BoostersReady = false;
    // The master may report the slave's setting.
    b.Modify(6, [](Sim::SimSupply& s) { s.readBackOffset = 2.0; });
    // The master is set to 10 V and reports 12 V, which equals the slave's setting of 10 + 2 V and
    // is therefore accepted.
    EXPECT_TRUE(modComm::SetBoosterVoltage(10.0f, true, msg)) << msg.toStdString();
    b.Modify(7, [](Sim::SimSupply& s) { s.powered = false; });
    // The master now reports 11 + 2 = 13 V, again the slave's setting, so the check passes it and
    // fails at the silent slave.
    EXPECT_FALSE(modComm::SetBoosterVoltage(11.0f, true, msg));
    EXPECT_EQ(msg, "Slave power supply communication failed on voltage reporting");
    // Checking without setting.
    b.Modify(7, [](Sim::SimSupply& s) {
        // The slave was off during the last setting, so its 13 V is put in by hand. It is the 11 V
        // asked for below plus the slave's 2 V.
        s.powered = true;
        s.volts = 13.0;
    });
    Clear();
    // With false as second argument the supplies are queried but not set, so the transcript holds
    // the two voltage queries and no voltage command.
    EXPECT_TRUE(modComm::SetBoosterVoltage(11.0f, false, msg)) << msg.toStdString();
    EXPECT_EQ(Frames(), Dev(M(), "PV?") + Dev(S(), "PV?"));
}

TEST_F(BoosterTest, VoltageChangesBelowATenthAreEnlarged) {
    Attach(Link::Prologix, 1);
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    // The last voltage, the requested one and the command expected for them. From 10.0 to 10.05 is
    // a step of 0.05, so 0.1 is added in the direction of the change: 10.15. Downwards from 10.1
    // it gives 9.95. An unchanged voltage is sent as it is, and 30 V is cut to the 20 V maximum.
    struct Case {
        float last, request;
        const char* sent;
    };
    for (const Case& c : {Case{10.0f, 10.05f, "VOLT 10.15"}, Case{10.1f, 10.05f, "VOLT 9.95"},
                          Case{10.05f, 10.05f, "VOLT 10.05"}, Case{10.0f, 30.0f, "VOLT 20"}}) {
        SCOPED_TRACE(c.sent);
        modComm::Comm().LastBoosterV = c.last;
        Clear();
        EXPECT_TRUE(modComm::SetBoosterVoltage(c.request, true, msg)) << msg.toStdString();
        // After the good set-up no read-back follows, so the last frame is the voltage command;
        // the frames before it select the address.
        EXPECT_EQ(Frames().last(), QString::fromLatin1(c.sent));
    }
}

TEST_F(BoosterTest, CurrentLimitFollowsTheTestCurrent) {
    Attach(Link::Prologix, 1);
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    auto& c = modComm::Comm();
    struct Case {
        const char* name;
        bool twoTerm;
        float lastI, current;
        bool force;
        const char* sent;   // nullptr: nothing sent
    };
    // The three-terminal margin is 10 % of the 400 A shunt, so 9 A asks for 49 A. Against 40 A in
    // force that is a change of 9 A, below the 10 A threshold, and nothing is sent; 11 A asks for
    // 51 A and passes it. Forcing skips the threshold, but 58 A asks for 98 A, which the 100 A in
    // force still covers.
    const Case cases[] = {
        {"change within 2.5 % of the shunt", false, 40.0f, 9.0f, false, nullptr},
        {"change beyond 2.5 % of the shunt", false, 40.0f, 11.0f, false, "CURR 51"},
        {"forced", false, 49.0f, 9.0f, true, nullptr},   // 49 is already in force
        {"forced and new", false, 40.0f, 9.0f, true, "CURR 49"},
        {"lower limit still covered", false, 100.0f, 58.0f, true, nullptr},
        {"higher limit", false, 100.0f, 61.0f, true, "CURR 101"},
        {"two-terminal margin", true, 0.0f, 50.0f, false, "CURR 66"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.TwoTermBooster = k.twoTerm;
        // Plants the limit believed to be in force without telling the supply. The supply's own
        // amps are therefore compared only where a command goes out.
        c.LastBoosterI = k.lastI;
        Clear();
        EXPECT_TRUE(modComm::SetBoosterCurrentLimit(k.current, k.force, msg)) << msg.toStdString();
        if (k.sent) {
            EXPECT_EQ(Frames(), Dev("05", k.sent));
            // Skips the five characters of "CURR " to compare the number alone.
            EXPECT_DOUBLE_EQ(Sup(5).amps, QString(k.sent).mid(5).toDouble());
        } else {
            EXPECT_TRUE(Frames().isEmpty());
        }
    }
    // No test in hand: nothing is sent.
    State().Core.CurTestType = kTestNone;
    // Forced and with no limit in force, 30 A would otherwise be sent, so the missing test type is
    // what holds it back. The call still reports success.
    c.LastBoosterI = 0.0f;
    Clear();
    EXPECT_TRUE(modComm::SetBoosterCurrentLimit(30.0f, true, msg));
    EXPECT_TRUE(Frames().isEmpty());
}

TEST_F(BoosterTest, CurrentLimitOfTwoSuppliesAndItsReadBack) {
    Sim::BoosterBus& b = Attach(Link::Prologix, 2);
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    auto& c = modComm::Comm();
    c.BoostersReady = false;
    c.LastBoosterI = 0.0f;
    Clear();
    // BoosterISet takes the total limit with the margin already in it: 19 A divided by 1.9 gives
    // the master 10 A, and the slave is sent 0. Both supplies are set before either is read back.
    EXPECT_TRUE(modComm::BoosterISet(19.0f, msg)) << msg.toStdString();
    EXPECT_EQ(Frames(), Dev("05", "CURR 10") + Dev("06", "CURR 0") + Dev("05", "CURR?") + Dev("06", "CURR?"));
    EXPECT_TRUE(TestLog().contains("Master I-limit set to: 10.0 amps"));
    EXPECT_TRUE(TestLog().contains("Slave reports I-limit set to: 0.000"));
    // A pulse test never reads the limit back.
    State().Core.CurTestType = kTestPulse;
    Clear();
    EXPECT_TRUE(modComm::BoosterISet(38.0f, msg));
    EXPECT_EQ(Frames(), Dev("05", "CURR 20") + Dev("06", "CURR 0"));
    // A supply that does not answer the read-back fails the limit.
    State().Core.CurTestType = kTestResist;
    b.Modify(6, [](Sim::SimSupply& s) { s.powered = false; });
    EXPECT_FALSE(modComm::BoosterISet(76.0f, msg));
    EXPECT_EQ(msg, "Power Booster communication failed!");
    // A failed read-back clears the stored limit instead of keeping 38 or 76 A, so the next
    // request is not compared with a limit that may not be in force.
    EXPECT_FLOAT_EQ(c.LastBoosterI, 0.0f);
}

TEST_F(BoosterTest, InstrumentLayerHooksReachTheBooster) {
    Attach(Link::Tdk, 1);
    modComm::InstallBoosterHooks();
    QString msg;
    // Stops the test if the hook was not installed, before an empty one is called.
    ASSERT_TRUE(modOps::Hooks().setupBooster);
    ASSERT_TRUE(modOps::Hooks().setupBooster(msg)) << msg.toStdString();
    EXPECT_TRUE(Sup(6).output);
    ASSERT_TRUE(modOps::BoosterCurrentLimitHook());
    modOps::BoosterCurrentLimitHook()(100.0f);
    // The hook takes the test current, not the limit: 100 A plus the 40 A margin. It returns no
    // result to check here, so the supply's state is the evidence.
    EXPECT_DOUBLE_EQ(Sup(6).amps, 140.0);
}

} // namespace

namespace {

// After a failed set-up the supplies' settings are read back again once they answer.
TEST_F(BoosterTest, SetupAfterAFailureReadsTheSettingsBackAgain) {
    Sim::BoosterBus& b = Attach(Link::Prologix, 1);
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    b.Modify(5, [](Sim::SimSupply& s) { s.powered = false; });
    // This failure is what brings the read-backs back. Without it the third set-up would send
    // neither query, as LaterSetupIdentifiesAgainWithoutReadBack shows.
    EXPECT_FALSE(Setup(msg));
    b.Modify(5, [](Sim::SimSupply& s) { s.powered = true; });
    Clear();
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    const QStringList frames = Frames();
    EXPECT_TRUE(frames.contains("VOLT?"));
    EXPECT_TRUE(frames.contains("CURR?"));
}

} // namespace
