// The thermocouple calibrators: search, set-up and settings of each model
// against simulated calibrators, compared byte for byte.
#include "AccessoryFixture.h"

#include "common/VBConv.h"
#include "server/io/serial/modCommTcCalibrator.h"
#include "sim/serial/SimTcCalibrator.h"

namespace {

using Sim::SimTcCalibrator;
using Model = SimTcCalibrator::Model;

// Chooses the calibrator type that the modComm calls work with. In the cases below type 0 goes
// with the Unical, 1 with the Martel 8001, 2 with the Martel 8010 and 3 with the Additel 221A;
// type 4 succeeds with nothing attached.
class TcCalibratorTest : public AccessoryFixture {
protected:
    void UseType(int32_t type) { State().Accessory.TcCalType = type; }
};

// Takes ints, so values above 0x7F such as 0xFA need no cast in the lists, and appends them one by
// one, so zero bytes stay in the frame. A string literal turned into a QByteArray would end at the
// first zero.
QByteArray Bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b) out.append(char(v));
    return out;
}

const QString kDeg = QStringLiteral("\u00B0C");

// Runs search, set-up and one setting per row, with the bytes of the set-up and of the setting
// compared separately. The negative, fractional and one- to three-character temperatures show how
// the number is written in the different framings.
TEST_F(TcCalibratorTest, EachModelIsFoundAndSetWithItsFraming) {
    struct Case {
        Model model;
        int32_t type;
        float temp;
        const char* found;
        QByteArray setupWire;
        QByteArray setWire;
    };
    // Two frames of seven bytes: 0x01, a command code, four data bytes and a checksum, which is
    // the sum of the data bytes modulo 128. With data 42, 0, 0, 0 the checksum is 42.
    const QByteArray unicalSetup = Bytes({0x01, 26, 42, 0, 0, 0, 42, 0x01, 25, 2, 0, 0, 0, 2});
    const QByteArray martel8010Setup = "OUT\rTSENS_TYPE TC\rTC_TYPE T\rCJC_STATE ON\r*IDN?\r";
    const QByteArray additelSetup = "255:W:STC:7:0:0:0\r";
    // The Unical setting carries tenths of a degree as a signed 16-bit number, high byte first.
    // 25.0 gives 250 = 0x00FA, and 250 - 128 = 0x7A is the checksum. -10.0 gives -100 = 0xFF9C,
    // and 255 + 156 = 411 leaves 27 = 0x1B modulo 128.
    const std::vector<Case> cases = {
        {Model::Unical, 0, 25.0f, "Unical TC Calibrator ", unicalSetup, Bytes({0x01, 27, 0x00, 0xFA, 0, 0, 0x7A})},
        {Model::Unical, 0, -10.0f, "Unical TC Calibrator ", unicalSetup, Bytes({0x01, 27, 0xFF, 0x9C, 0, 0, 0x1B})},
        {Model::Martel8001, 1, 25.0f, "Martel 8001 Calibrator ", "dtS3Cd", "25\rd"},
        {Model::Martel8001, 1, -10.0f, "Martel 8001 Calibrator ", "dtS3Cd", "-10\rd"},
        {Model::Martel8001, 1, 100.0f, "Martel 8001 Calibrator ", "dtS3Cd", "100\rd"},
        {Model::Martel8001, 1, 7.0f, "Martel 8001 Calibrator ", "dtS3Cd", "7\rd"},
        {Model::Martel8010, 2, 25.0f, "Martel 8010 Calibrator ", martel8010Setup, "OUT 25CEL\rOUT?\r"},
        {Model::Martel8010, 2, -10.0f, "Martel 8010 Calibrator ", martel8010Setup, "OUT -10CEL\rOUT?\r"},
        // A fractional setting is confirmed by the read-back's whole value.
        {Model::Martel8010, 2, 25.5f, "Martel 8010 Calibrator ", martel8010Setup, "OUT 25.5CEL\rOUT?\r"},
        {Model::Additel221A, 3, 25.0f, "Additel 221A Calibrator ", additelSetup, "255:W:SVAL:25\r"},
        {Model::Additel221A, 3, -10.5f, "Additel 221A Calibrator ", additelSetup, "255:W:SVAL:-10.5\r"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.found) + std::to_string(c.temp);
        // Drops the port found by the previous row together with its calibrator; a remembered port
        // would narrow the next search to that port.
        State().Accessory = AccessoryState{};
        devices.clear();
        SimTcCalibrator& dev = Attach<SimTcCalibrator>(3, c.model);
        // Another type's number is rewritten by the set-up that finds the calibrator.
        UseType(c.type);
        QString msg;
        ASSERT_TRUE(modComm::InitTCCalibrator(msg)) << label;
        EXPECT_EQ(msg, QLatin1String(c.found) + QStringLiteral("found on COM Port #3")) << label;
        EXPECT_EQ(State().Accessory.TcCalPort, 3);
        Settle(dev);
        EXPECT_EQ(dev.Received(), c.setupWire) << label;
        // Without this the set-up bytes would still stand in front of the setting when the
        // transcript is compared with setWire.
        dev.ClearTranscript();
        EXPECT_TRUE(modComm::SetTCCalibratorTemp(c.temp, msg)) << label;
        EXPECT_EQ(msg, QStringLiteral("TC Calibrator command sent successfully: ") + VB::SingleText(c.temp) + kDeg);
        Settle(dev);
        EXPECT_EQ(dev.Received(), c.setWire) << label;
        // The temperatures in the table are whole or half degrees, which a float holds exactly, so
        // widening them to double brings in no difference.
        EXPECT_DOUBLE_EQ(dev.Output(), double(c.temp)) << label;
        // The port must be closed again after the command, or the next row could not start from a
        // closed one.
        EXPECT_FALSE(form->MSComm1.PortOpen()) << label;
    }
}

TEST_F(TcCalibratorTest, UnicalFramesCarryTheChecksumTheCalibratorChecks) {
    SimTcCalibrator& dev = Attach<SimTcCalibrator>(1, Model::Unical);
    UseType(0);
    QString msg;
    ASSERT_TRUE(modComm::InitTCCalibrator(msg));
    // One set-up followed by four settings on the same calibrator. 150.3 is last because the
    // output is read once, after the loop.
    for (float t : {25.0f, -10.0f, -0.05f, 150.3f}) ASSERT_TRUE(modComm::SetTCCalibratorTemp(t, msg)) << t;
    const auto frames = dev.UnicalFrames();
    // Two set-up frames come first and the four settings follow, so frames[4] is the third
    // setting, -0.05.
    ASSERT_EQ(frames.size(), 6u);
    for (const auto& f : frames) EXPECT_TRUE(f.checksumOk) << f.code;
    // Compared with the double 150.3, not with the float: the output comes from the 1503 tenths in
    // the frame, so the rounding error of 150.3f is gone.
    EXPECT_DOUBLE_EQ(dev.Output(), 150.3);
    // -0.05 rounds half to even: v = 0.
    EXPECT_EQ(frames[4].data[0], 0);
    EXPECT_EQ(frames[4].data[1], 0);
}

TEST_F(TcCalibratorTest, SearchFailuresGiveTheirTexts) {
    QString msg = QStringLiteral("kept");
    UseType(2);
    // Nothing is attached yet, which has its own message, different from a search that tried ports
    // in vain.
    EXPECT_FALSE(modComm::InitTCCalibrator(msg));
    EXPECT_EQ(msg, QStringLiteral("No comm ports available!"));

    // Silent on COM2, another instrument on COM5: not found on 2-5.
    SimTcCalibrator& silent = Attach<SimTcCalibrator>(2, Model::Martel8010);
    silent.SetBehaviour(SimTcCalibrator::Behaviour::Silent);
    Attach<SimTcCalibrator>(5, Model::Martel8010).SetBehaviour(SimTcCalibrator::Behaviour::WrongIdentity);
    State().Accessory.TcCalPort = 9;   // no longer present: every port is tried
    EXPECT_FALSE(modComm::InitTCCalibrator(msg));
    // The range names the lowest and the highest port present; COM3 and COM4 do not exist here.
    EXPECT_EQ(msg, QStringLiteral("Tc Calibrator not found on COM Ports 2-5"));
    EXPECT_EQ(State().Accessory.TcCalPort, 0);

    // The Additel set-up needs "OK" in capitals.
    UseType(3);
    // The calibrators on COM2 and COM5 are still attached, so the range in the message grows to
    // 2-7.
    Attach<SimTcCalibrator>(7, Model::Additel221A).SetBehaviour(SimTcCalibrator::Behaviour::WrongIdentity);
    EXPECT_FALSE(modComm::InitTCCalibrator(msg));
    EXPECT_EQ(msg, QStringLiteral("Tc Calibrator not found on COM Ports 2-7"));
}

TEST_F(TcCalibratorTest, AFoundPortIsTheOnlyOneTriedAgain) {
    Attach<SimTcCalibrator>(1, Model::Unical);
    SimTcCalibrator& three = Attach<SimTcCalibrator>(3, Model::Unical);
    UseType(0);
    // Stands for an earlier successful search. COM3 is present, unlike COM9 in the test above, so
    // the search stays on it although COM1 would answer.
    State().Accessory.TcCalPort = 3;
    three.SetBehaviour(SimTcCalibrator::Behaviour::Silent);
    QString msg;
    EXPECT_FALSE(modComm::InitTCCalibrator(msg));
    EXPECT_EQ(msg, QStringLiteral("Tc Calibrator not found on COM Ports 3-3"));
    // The failed search cleared the port: the next one tries all and finds COM1.
    EXPECT_TRUE(modComm::InitTCCalibrator(msg));
    EXPECT_EQ(msg, QStringLiteral("Unical TC Calibrator found on COM Port #1"));
}

TEST_F(TcCalibratorTest, SettingsThatAreNotConfirmedFail) {
    struct Case {
        Model model;
        int32_t type;
        SimTcCalibrator::Behaviour after;
        float temp;
    };
    using B = SimTcCalibrator::Behaviour;
    const std::vector<Case> cases = {
        {Model::Unical, 0, B::Silent, 25.0f},
        {Model::Martel8001, 1, B::Silent, 25.0f},
        {Model::Martel8001, 1, B::Garbled, 25.0f},
        // A silent calibrator does not confirm 0 degC either.
        {Model::Martel8010, 2, B::Silent, 0.0f},
        {Model::Martel8010, 2, B::Garbled, 25.0f},
        {Model::Additel221A, 3, B::Silent, 25.0f},
        {Model::Additel221A, 3, B::Garbled, 25.0f},
    };
    for (const Case& c : cases) {
        devices.clear();
        // The previous pass left its port here; 0 makes the search start afresh.
        State().Accessory.TcCalPort = 0;
        SimTcCalibrator& dev = Attach<SimTcCalibrator>(4, c.model);
        UseType(c.type);
        QString msg;
        ASSERT_TRUE(modComm::InitTCCalibrator(msg)) << int(c.model);
        // Changed after the set-up has succeeded, so that the failure belongs to the setting and
        // not to the search.
        dev.SetBehaviour(c.after);
        EXPECT_FALSE(modComm::SetTCCalibratorTemp(c.temp, msg)) << int(c.model);
        EXPECT_EQ(msg, QStringLiteral("Problem sending TC Calibrator command: ") + VB::SingleText(c.temp) + kDeg);
        EXPECT_FALSE(form->MSComm1.PortOpen());
    }
}

TEST_F(TcCalibratorTest, Martel8001TakesAtMostThreeKeys) {
    SimTcCalibrator& dev = Attach<SimTcCalibrator>(2, Model::Martel8001);
    UseType(1);
    QString msg;
    ASSERT_TRUE(modComm::InitTCCalibrator(msg));
    // Gives the calibrator a known output, 25, which the refused setting must leave as it is.
    // "25.5" needs four keys, while "-10" and "100" just fit into three.
    ASSERT_TRUE(modComm::SetTCCalibratorTemp(25.0f, msg));
    dev.ClearTranscript();
    // 25.5 cannot be keyed in: nothing is sent and the setting is not reported as made.
    EXPECT_FALSE(modComm::SetTCCalibratorTemp(25.5f, msg));
    EXPECT_EQ(msg, QStringLiteral("Problem sending TC Calibrator command: 25.5") + kDeg);
    Settle(dev);
    EXPECT_TRUE(dev.Received().isEmpty());
    EXPECT_DOUBLE_EQ(dev.Output(), 25.0);
}

// The Martel 8001 confirms a setting by the signed reading on its display: a
// calibrator that did not take the minus key shows 10.0 after -10 was keyed,
// which is not the setting.
TEST_F(TcCalibratorTest, Martel8001ConfirmsTheSignedReading) {
    SimTcCalibrator& dev = Attach<SimTcCalibrator>(2, Model::Martel8001);
    UseType(1);
    QString msg;
    ASSERT_TRUE(modComm::InitTCCalibrator(msg));
    EXPECT_TRUE(modComm::SetTCCalibratorTemp(-10.0f, msg)) << msg.toStdString();
    EXPECT_DOUBLE_EQ(dev.Output(), -10.0);
    // The keys 1 and 0 still arrive, so the display differs from the wanted -10 by its sign alone.
    dev.SetBehaviour(SimTcCalibrator::Behaviour::IgnoresMinusKey);
    EXPECT_FALSE(modComm::SetTCCalibratorTemp(-10.0f, msg));
    EXPECT_EQ(msg, QStringLiteral("Problem sending TC Calibrator command: -10") + kDeg);
    EXPECT_DOUBLE_EQ(dev.Output(), 10.0);
    // The calibrator still ignores the minus key, but 10 does not need it, so the same display
    // reading now confirms the setting.
    EXPECT_TRUE(modComm::SetTCCalibratorTemp(10.0f, msg)) << msg.toStdString();
}

TEST_F(TcCalibratorTest, ManualAndUnfoundCalibrators) {
    UseType(4);
    QString msg = QStringLiteral("as it was");
    // Type 4 needs no calibrator: search and setting both succeed with no port present, and the
    // caller's message is left untouched.
    EXPECT_TRUE(modComm::InitTCCalibrator(msg));
    EXPECT_TRUE(modComm::SetTCCalibratorTemp(25.0f, msg));
    EXPECT_EQ(msg, QStringLiteral("as it was"));
    UseType(0);
    // No search has been made for type 0, so there is no port to send to and the setting fails
    // with the usual text.
    EXPECT_FALSE(modComm::SetTCCalibratorTemp(-20.0f, msg));
    EXPECT_EQ(msg, QStringLiteral("Problem sending TC Calibrator command: -20") + kDeg);
}

// A calibrator that vanishes in the middle of a frame: the reply wait raises
// the port's hang-up and the setting fails with the frame's error logged.
TEST_F(TcCalibratorTest, ACalibratorThatHangsUpMidFrameFailsTheSetting) {
    SimTcCalibrator& dev = Attach<SimTcCalibrator>(1, Model::Unical);
    UseType(0);
    QString msg;
    ASSERT_TRUE(modComm::InitTCCalibrator(msg));
    // Armed after the set-up. The code is the second of the seven bytes, so the calibrator is gone
    // before the frame is complete.
    dev.HangUpOn(QByteArray(1, char(27)));   // the command code of a setting
    EXPECT_FALSE(modComm::SetTCCalibratorTemp(25.0f, msg));
    EXPECT_EQ(msg, QStringLiteral("Problem sending TC Calibrator command: 25") + kDeg);
    EXPECT_TRUE(TestLog().contains("Error in SendTCCmd: The device hung up"));
    // The port is closed on the error path too.
    EXPECT_FALSE(form->MSComm1.PortOpen());
}

TEST_F(TcCalibratorTest, ReplyWaitEndsAcrossMidnight) {
    SimTcCalibrator& dev = Attach<SimTcCalibrator>(1, Model::Unical);
    UseType(0);
    QString msg;
    ASSERT_TRUE(modComm::InitTCCalibrator(msg));
    dev.SetBehaviour(SimTcCalibrator::Behaviour::Silent);
    // A count of seconds since midnight stands at 86395 here and drops to 0 five seconds later. A
    // wait that merely compared such counts would not see its limit pass, and the silent
    // calibrator gives it no other way to end.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 16), QTime(23, 59, 55)));
    EXPECT_FALSE(modComm::SetTCCalibratorTemp(25.0f, msg));
    EXPECT_TRUE(TestLog().contains("Error in Unical SetTCCalTemp: "));
}

} // namespace
