// The analyzer's register protocol as the simulated analyzer decodes it.
#include "DaqFixture.h"
#include "TapBoard.h"

#include "common/VBError.h"
#include "platform/daq/DaqBoard.h"
#include "server/core/frmTestMgr.h"

#include <QFile>

#include <functional>

using namespace modOps;

namespace {

class RegisterProtocol : public DaqFixture {
protected:
    void SetUp() override {
        DaqFixture::SetUp();
        ASSERT_TRUE(Init());
    }
};

} // namespace

TEST_F(RegisterProtocol, RelaySelectionClocksTheInvertedByteAndTheAnalyzerDecodesTheRelay) {
    SelectRelay(3, 0, 0);
    EXPECT_EQ(K7().Regs().lastRelayBits, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(K7().Regs().Relay(), 3);
    EXPECT_FALSE(K7().Line(19));
    for (int relay = 0; relay <= 8; ++relay) {
        SelectRelay(int16_t(relay), 0, 0);
        EXPECT_EQ(K7().Regs().Relay(), relay) << "relay " << relay;
    }
    SelectRelay(0x05, -1, 0);   // a pattern of drivers
    EXPECT_EQ(K7().Regs().relayByte, 0x05);
    WriteRelayRegister(250);   // raw byte as the cycler protocol sends it
    EXPECT_EQ(K7().Regs().relayByte, 255 - 250);
}

TEST_F(RegisterProtocol, RelaySelectionIsLeftToTheCyclerWhileItHasAPortSelected) {
    SelectRelay(2, 0, 0);
    const int writes = K7().Regs().relayWrites;
    Regs().CyclerDut = 3;
    SelectRelay(5, 0, 0);
    EXPECT_EQ(K7().Regs().relayWrites, writes);
    EXPECT_EQ(K7().Regs().Relay(), 2);
}

TEST_F(RegisterProtocol, SenseChannelIsWrittenOnceUnlessForced) {
    SelectSenseChannel(3);
    const int writes = K7().Regs().senseChannelWrites;
    EXPECT_EQ(K7().Regs().SenseChannel(), 3);
    EXPECT_EQ(K7().Regs().lastSenseChannelBits, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0}));
    SelectSenseChannel(3);
    EXPECT_EQ(K7().Regs().senseChannelWrites, writes);
    int16_t on = -1, off = 0;
    SetForceRewrite(on);
    SelectSenseChannel(3);
    SetForceRewrite(off);
    EXPECT_EQ(K7().Regs().senseChannelWrites, writes + 1);
}

TEST_F(RegisterProtocol, ServoGainCountsPulsesOnTheRangeTheGainBelongsTo) {
    struct Case { int gain; int pulses; bool lowRangeLine; };
    for (const Case c : {Case{1, 0, true}, Case{14, 13, true}, Case{15, 0, false}, Case{30, 15, false},
                         Case{22, 7, false}, Case{5, 4, true}}) {
        State().Instr.ServoGain = int16_t(c.gain);
        int16_t highMin = 0;
        SetServoGain(highMin);
        EXPECT_EQ(K7().Regs().servoCount, c.pulses) << "gain " << c.gain;
        EXPECT_EQ(K7().Line(10), c.lowRangeLine) << "gain " << c.gain;
        EXPECT_EQ(K7().ServoGain(), c.gain);
    }
}

TEST_F(RegisterProtocol, ServoGainWithAHighRangeMinimumIsRaisedTo16) {
    State().Instr.ServoGain = 5;
    int16_t highMin = -1;
    SetServoGain(highMin);
    EXPECT_EQ(State().Instr.ServoGain, 16);
    EXPECT_EQ(K7().Regs().servoCount, 1);
    EXPECT_EQ(K7().ServoGain(), 16);
}

TEST_F(RegisterProtocol, ServoRangeChangeDropsLine13OnlyForThreeTerminalDevices) {
    // The drop happens inside the change; afterwards line 13 is high again.
    SetAnalyzerPower(-1);   // bank reset: line 13 high
    SetDevType(3);   // NPN
    State().Instr.ServoGain = 5;
    int16_t highMin = 0;
    SetServoGain(highMin);
    State().Instr.ServoGain = 20;
    const long before = K7().DigitalWriteCount();
    SetServoGain(highMin);
    EXPECT_TRUE(K7().Line(13));
    const long threeTerminalWrites = K7().DigitalWriteCount() - before;

    SetDevType(1);   // diode, 2-terminal
    State().Instr.ServoGain = 5;
    SetServoGain(highMin);
    State().Instr.ServoGain = 20;
    const long before2 = K7().DigitalWriteCount();
    SetServoGain(highMin);
    EXPECT_TRUE(K7().Line(13));
    EXPECT_LT(K7().DigitalWriteCount() - before2, threeTerminalWrites);
}

TEST_F(RegisterProtocol, SenseRegisterOutsideCalibrationTestsWritesTheSourceOff) {
    State().Core.CurTestType = kTestResist;
    State().Instr.SenseOn = true;
    State().Setup.SetupVals.at<Variant>(4) = Variant(int16_t(1));   // 5 mA
    Regs().Compliance = 1;
    bool force = false;
    SetSenseRegister(force);
    EXPECT_TRUE(K7().Regs().SenseOff());
    EXPECT_TRUE(K7().Regs().FiveMilliamp());
    EXPECT_FALSE(K7().Regs().LoCompliance());
    force = true;
    SetSenseRegister(force);
    EXPECT_FALSE(K7().Regs().SenseOff());
}

TEST_F(RegisterProtocol, UnknownSenseMagnitudeIsWrittenAsOneMilliampAndStoredBack) {
    State().Core.CurTestType = kTestCalib;
    State().Instr.SenseOn = true;
    State().Setup.SetupVals.at<Variant>(4) = Variant(int16_t(3));
    Regs().Compliance = 0;
    bool force = false;
    SetSenseRegister(force);
    EXPECT_EQ(K7().Regs().lastSenseBits, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(State().Setup.SetupVals.at<Variant>(4).toInteger(), 0);
}

TEST_F(RegisterProtocol, DeviceConfigurationOfAPChannelMosfet) {
    SetDevType(7);
    bool force = false;
    SetDeviceConfig(0, force);
    EXPECT_EQ(K7().Regs().lastDevConfigBits, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 1}));
    const int writes = K7().Regs().devConfigWrites;
    SetDeviceConfig(0, force);
    EXPECT_EQ(K7().Regs().devConfigWrites, writes);
}

TEST_F(RegisterProtocol, PulseDurationRegisterTakesSixteenBitsWhileItsLoadLineIsHigh) {
    // Sixteen clocked bits take 48 steps, more than one stack holds: the
    // bits go out as two scans of eight while the load line stays high.
    const int count = 1234;   // 0.1234 s in 100 us units
    modMCcalls::SetDigLineTo(21, 1);
    for (int half = 1; half >= 0; --half) {
        DoutStack st{};
        int16_t n = 0;
        for (int b = 8 * half + 7; b >= 8 * half; --b) ClockBit(st, n, int16_t((count >> b) & 1));
        SendDoutStack(st, n);
        bool noStop = false;
        modMCcalls::BackgroundOpClear(0, noStop);
    }
    modMCcalls::SetDigLineTo(21, 0);
    EXPECT_EQ(K7().Regs().pdurCount, count);
    EXPECT_EQ(K7().Regs().pdurLoads, 1);
    EXPECT_EQ(K7().Regs().lastPdurBits.size(), 16u);
}

TEST_F(RegisterProtocol, LinesThroughTheImage) {
    modMCcalls::SetDigLineTo(17, 1);
    EXPECT_TRUE(K7().Line(17));
    const long writes = K7().DigitalWriteCount();
    modMCcalls::SetDigLineTo(17, 1);
    EXPECT_EQ(K7().DigitalWriteCount(), writes);
    modMCcalls::SetDigLineTo(17, -1);   // only 1 sets a line
    EXPECT_FALSE(K7().Line(17));
    bool noForce = false, force = true;
    modMCcalls::SetDigBank(2, 5, noForce);
    const long w2 = K7().DigitalWriteCount();
    modMCcalls::SetDigBank(2, 5, noForce);
    EXPECT_EQ(K7().DigitalWriteCount(), w2);
    modMCcalls::SetDigBank(2, 5, force);
    EXPECT_EQ(K7().DigitalWriteCount(), w2 + 1);
}

TEST_F(RegisterProtocol, AFailedLineWriteLeavesTheImageAndRaisesWithTheLayersSource) {
    K7().Fault().digitalWriteFails = true;
    try {
        modMCcalls::SetDigLineTo(12, 1);
        FAIL() << "no error raised";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), modMCcalls::kDasErrNumber);
        EXPECT_TRUE(e.Description().startsWith("DAS USB Absent: Error setting digital output line: #"));
        EXPECT_EQ(e.Source(), "modMCcalls.SetDoutLine.SetDigLine");
    }
    int16_t bank = 1, bit = 4;
    EXPECT_FALSE(modMCcalls::GetDoutImageBit(bank, bit));
}

// A write that reached the analyzer before the library reported an error
// leaves the hardware other than the image says: the next write to that bank
// goes out even when the image already shows the state asked for, until a
// whole-bank write has succeeded.
TEST_F(RegisterProtocol, ABankWhoseWriteFailedAfterReachingTheAnalyzerIsWrittenAgain) {
    auto tap = std::make_shared<TapBoard>(Sim::Analyzer());
    Daq::InstallBoard(Sim::kAnalyzerBoardNum, tap);
    struct Case {
        const char* what;
        std::function<void()> on, off;
        bool wholeBank;   // the second write sets the whole bank: its image is trusted again
    };
    const Case cases[] = {
        {"line", [] { modMCcalls::SetDigLineTo(14, 1); }, [] { modMCcalls::SetDigLineTo(14, 0); }, false},
        {"power stage", [] { SetPowerStage(-1); }, [] { SetPowerStage(0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPowerStage(0);
        ASSERT_FALSE(K7().Line(14));
        tap->failAfterDigitalWrites = 1;
        EXPECT_THROW(c.on(), VBError);
        EXPECT_TRUE(K7().Line(14));   // the analyzer took the write
        EXPECT_TRUE(modMCcalls::DoutBankUnknown(1));
        c.off();
        EXPECT_FALSE(K7().Line(14));
        EXPECT_FALSE(K7().Line(13));
        EXPECT_EQ(modMCcalls::DoutBankUnknown(1), !c.wholeBank);
    }
    // A scan that fails after it was played leaves banks 0 and 1 untrusted.
    tap->failAfterDigitalWrites = 1;
    EXPECT_THROW(SelectSenseChannel(4), VBError);
    EXPECT_TRUE(modMCcalls::DoutBankUnknown(0));
    EXPECT_TRUE(modMCcalls::DoutBankUnknown(1));
    SelectSenseChannel(5);
    EXPECT_EQ(K7().Regs().SenseChannel(), 5);
    EXPECT_FALSE(modMCcalls::DoutBankUnknown(0));
}

TEST_F(RegisterProtocol, SequenceBuilderRefusesLinesOutsideBankZeroAndLongStacks) {
    DoutStack st{};
    int16_t n = 0, line = 8, v = 1;
    try {
        WriteBoolArr(st, n, line, v);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description(), "Error: DLIndex is out of range in WriteBoolArr, modOps, = 8");
        EXPECT_EQ(e.Source(), "modOps.WriteBoolArr");
    }
    n = 0;
    line = 6;
    for (int i = 0; i < 33; ++i) WriteBoolArr(st, n, line, v);
    try {
        WriteBoolArr(st, n, line, v);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Source(), "modOps.WriteBoolArr");
    }
}

TEST_F(RegisterProtocol, RangeShiftOfAChannelWithoutRangesRaises) {
    int16_t ch = 4;
    bool hi = true;
    try {
        RangeShift(ch, hi);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description(), "Error: Illegal channel #: 4 ShiftHi");
        EXPECT_EQ(e.Source(), "modOps.RangeShift");
    }
    // A channel without current stays where it is; one reading current moves.
    State().Instr.PortReads.at<float>(6) = 0.0f;
    ShiftToLoRange(6);
    EXPECT_FALSE(K7().Line(9));
    State().Instr.PortReads.at<float>(6) = 0.5f;
    ShiftToLoRange(6);   // a diode on the Iport
    EXPECT_TRUE(K7().Line(9));
    EXPECT_FLOAT_EQ(State().Sys.ScaleFactors.at<float>(6), float(truth.iportILo));
    ShiftToHiRange(6);
    EXPECT_FALSE(K7().Line(9));
    EXPECT_FLOAT_EQ(State().Sys.ScaleFactors.at<float>(6), float(truth.iportIHi));
}

TEST_F(RegisterProtocol, SafeStateLeavesEverythingIdle) {
    SetAnalyzerPower(-1);
    EXPECT_TRUE(K7().Line(18));
    SetPowerStage(-1);
    EXPECT_TRUE(K7().Line(13) && K7().Line(14));
    SetSafeState(1);
    EXPECT_EQ(K7().Regs().Relay(), 0);
    EXPECT_EQ(K7().Regs().SenseChannel(), 1);
    EXPECT_EQ(K7().Bank(1) & 0x60, 0);   // power stage lines 13 and 14 low
    EXPECT_DOUBLE_EQ(K7().CurrentCommandAmps(), 0.0);
}

// An operation's error on a board whose digital outputs fail: the error and
// what could not be switched are logged, and the current command, on the
// D/A, is at no current all the same.
TEST_F(RegisterProtocol, AnOperationErrorOnFailingOutputsLogsWhatStayedOnAndCommandsNoCurrent) {
    frmTestMgr form;   // the server's log is written while its form is up
    State().Core.TestMgrForm = &form;
    struct Gone {
        ~Gone() { State().Core.TestMgrForm = nullptr; }
    } gone;
    SetAnalyzerPower(-1);
    SetPowerStage(-1);
    bool force = true;
    modOps::SetDA(2.0f, 0, force);
    ASSERT_GT(K7().CurrentCommandAmps(), 0.1);
    K7().Fault().digitalWriteFails = true;
    modOps::LogOpError(QStringLiteral("the readback did not match"), QStringLiteral("CorrectDA"));
    K7().Fault().digitalWriteFails = false;
    QFile f(root.path() + "/TestLogs/TestLog.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromLatin1(f.readAll());
    const int error = log.indexOf("Error in CorrectDA: the readback did not match");
    const int unsafe = log.indexOf("The analyzer could not be put in its safe state: power stage");
    EXPECT_GE(error, 0) << log.toStdString();
    EXPECT_GT(unsafe, error) << log.toStdString();
    EXPECT_DOUBLE_EQ(K7().CurrentCommandAmps(), 0.0);
}
