// Board start-up, the analyzer power check and the read routines on the
// simulated analyzer.
#include "DaqFixture.h"

#include "common/VBError.h"

#include <cmath>

using namespace modMCcalls;

namespace {

class InitDas : public DaqFixture {};

// The port count is part of the simulated truth, which the fixture reads once in SetUp: Customize
// runs before Sim::Install, so InitDAS already meets an analyzer with two ports. Setting it in the
// test body would come after the install.
class InitDasTwoPorts : public DaqFixture {
    void Customize(Sim::Settings& s) override { s.outputPorts = 2; }
};

// Compared in full with the message of InitDAS, so the wording and the \r\n between the two
// sentences both count.
const QString kNoAnalyzer = QStringLiteral(
    "Zuzedor Ararurer USB connection is not initialized.\r\nCheck USB connection to Kestrel 7 and run InstaCal.");

} // namespace

TEST_F(InitDas, InitialisesTheSimulatedBoard) {
    ASSERT_TRUE(Init());
    EXPECT_TRUE(Das().AnalyzerFound);
    EXPECT_EQ(Das().AnalyzerBoard, Sim::kAnalyzerBoardNum);
    EXPECT_NE(Das().DoutMem, 0);
    EXPECT_EQ(Das().AInMemSize, 60000);
    EXPECT_EQ(Das().PretrigMemSize, 2000);
    EXPECT_EQ(Das().SettleMicros, 1);
    // Every bank ends at 0 (each was pulsed on bit 0), as the image says.
    for (int b = 0; b < 3; ++b) EXPECT_EQ(K7().Bank(b), 0) << "bank " << b;
    // The current command ends at zero current.
    EXPECT_DOUBLE_EQ(K7().CurrentCommandAmps(), 0.0);
}

// InitDAS is called directly here and in the other failure tests, because the fixture's Init()
// itself records a test failure when the start is refused. DoutMem must still be 0, where a
// successful start leaves it nonzero.
TEST_F(InitDas, WithoutTheBoardReportsTheConnectionMessage) {
    Sim::SetAnalyzerMissing(true);
    QString msg;
    EXPECT_FALSE(InitDAS(msg));
    EXPECT_EQ(msg, kNoAnalyzer);
    EXPECT_EQ(Das().DoutMem, 0);
}

TEST_F(InitDasTwoPorts, WrongPortCountIsAnAbsentLink) {
    QString msg;
    EXPECT_FALSE(InitDAS(msg));
    EXPECT_EQ(msg, QStringLiteral("Kestrel 7 USB hardware-link is absent.\r\n"
                                  "Check USB connection to Kestrel 7 and try again."));
}

// Needs a first start that succeeds, then a scan to get in the way of the second. The 2 in the
// expected text is the operation type of the converter scan; BackgroundOpClear below puts the type
// it was given in the same place.
TEST_F(InitDas, ABackgroundScanThatWillNotClearFailsTheStart) {
    ASSERT_TRUE(Init());
    ExecSeqSetupInfo info;
    info.startCh = 0;
    info.EndCh = 4;
    info.nSamples = 100;
    info.readPeriod = 0.0001f;
    VBArray data;
    QString err;
    ASSERT_TRUE(okBackGroundReads(info, data, err, true)) << err.toStdString();
    K7().Fault().scanNeverEnds = true;
    QString msg;
    EXPECT_FALSE(InitDAS(msg));
    EXPECT_EQ(msg, QStringLiteral("Background Operation: 2 not cleared"));
}

TEST_F(InitDas, BackgroundOpClearRaisesWithAnEmptyNumberForDigitalOutput) {
    ASSERT_TRUE(Init());
    // A digital scan that is still running after 0.5 s: the register write
    // scans end in well under a millisecond, so a stuck one is simulated by
    // a converter scan on the other function and op type 1.
    ExecSeqSetupInfo info;
    info.startCh = 3;
    info.EndCh = 3;
    info.nSamples = 100;
    info.readPeriod = 0.0001f;
    VBArray data;
    QString err;
    ASSERT_TRUE(okBackGroundReads(info, data, err, true));
    K7().Fault().scanNeverEnds = true;
    bool stop = false;
    try {
        // FAIL() returns from the test instead of throwing, so the catch below sees only an error
        // raised by BackgroundOpClear.
        BackgroundOpClear(1, stop);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description(), "Background Operation: 1 not cleared");
        EXPECT_EQ(e.Source(), "modMCcalls.BackgroundOpClear");
    }
    try {
        // The converter scan is still stuck at this point, so a return without an error shows that
        // type 0 is judged by its own function and not by the other one.
        BackgroundOpClear(0, stop);   // digital output is idle
    } catch (const VBError&) {
        FAIL();
    }
}

TEST_F(InitDas, AnalyzerPowerCheckPassesOnAPoweredAnalyzer) {
    ASSERT_TRUE(Init());
    // Starts at 5 so that the 0 expected below can only have been written by the check.
    int16_t code = 5;
    QString initMsg;
    EXPECT_TRUE(CheckAnalyzerPowered(code, initMsg));
    EXPECT_EQ(code, 0);
    // PortReads holds the reading before scaling: the reference temperature, sink plus trDelta,
    // divided by the slope in degrees per volt.
    EXPECT_NEAR(State().Instr.PortReads.at<float>(3), (truth.sinkTemp + truth.trDelta) / truth.slopeTr, 0.001);
    // Re-initialised and put in the idle state with every write forced.
    EXPECT_FALSE(modOps::Regs().ForceRewrite);
    EXPECT_TRUE(K7().Line(16));
    EXPECT_FALSE(K7().Line(18) && K7().Line(12) && K7().Line(13) && K7().Line(14));
    EXPECT_FALSE(K7().SuppliesOn());
    // A code of -1 on entry comes back as -1 after a check that passes, whereas the 5 above was
    // replaced by 0. A caller that passes -1 therefore can't read success from the code, only from
    // the return value.
    int16_t keep = -1;
    EXPECT_TRUE(CheckAnalyzerPowered(keep, initMsg));
    EXPECT_EQ(keep, -1);
}

// The fault is set after Init() so that the board start succeeds and only the power check meets
// it. Code 2 means the check ran but found no power; failing line writes give 1 in the next test.
TEST_F(InitDas, AnalyzerPowerCheckFailsOnAnUnpoweredAnalyzer) {
    ASSERT_TRUE(Init());
    K7().Fault().analyzerPowerOff = true;
    int16_t code = 0;
    QString initMsg;
    EXPECT_FALSE(CheckAnalyzerPowered(code, initMsg));
    EXPECT_EQ(code, 2);
}

TEST_F(InitDas, AnalyzerPowerCheckWithFailingLineWritesGivesCodeOne) {
    ASSERT_TRUE(Init());
    K7().Fault().digitalWriteFails = true;
    int16_t code = 0;
    QString initMsg;
    EXPECT_FALSE(CheckAnalyzerPowered(code, initMsg));
    EXPECT_EQ(code, 1);
}

TEST_F(InitDas, ThermocoupleReadGivesTheSimulatedTemperature) {
    ASSERT_TRUE(Init());
    K7().SetSinkTemp(47.25);
    float t = 0;
    QString msg;
    bool fast = false;
    ASSERT_TRUE(modOps::GetTempRead(0, t, msg, fast)) << msg.toStdString();
    EXPECT_NEAR(t, 47.25, 0.05);
    // A refused reading must also clear the result: t still holds about 47.25 from the read above,
    // and a caller that ignored the return value would otherwise go on with that old temperature.
    K7().SetSinkTemp(250.0);
    EXPECT_FALSE(modOps::GetTempRead(0, t, msg, fast));
    EXPECT_TRUE(msg.startsWith("Error in GetTempRead: Temperature is out of range: "));
    EXPECT_EQ(t, 0.0f);
}

TEST_F(InitDas, SenseReadNeedsAHardwareChannel) {
    ASSERT_TRUE(Init());
    ExecSeqSetupInfo info;
    info.startCh = 7;
    info.EndCh = 7;
    info.nSamples = 10;
    info.readPeriod = 0.0001f;
    VBArray data;
    QString err;
    // The third argument is the hardware channel behind sense input 7. 0 names none and is
    // refused, while the power step tests pass 1 for the same input.
    EXPECT_FALSE(ExecSeqReads(info, data, 0, err));
    EXPECT_EQ(err, "error hardware channel is not valid in ExecSeqReads");
}

// Works on the array alone, so no Init() is needed. The array has the single element (2, 1), and
// with the op-amp offset (scale factor 24) set to 0 a raw -1.0 must become 0.2.
TEST_F(InitDas, SenseChannelVoltsAtLoCompliance) {
    modOps::Regs().Compliance = 0;
    State().Sys.ScaleFactors.at<float>(24) = 0.0f;
    VBArray d(VarType::Single, 2, 2, 1, 1);
    d.at<float>(2, 1) = -1.0f;
    SenseChToVj(d, 2);
    EXPECT_FLOAT_EQ(d.at<float>(2, 1), 0.2f);
}

// Ten samples 0.1 ms apart would take about 1 ms, so the 2.50 seconds in the text is the limit of
// the wait, not the length of the scan. The prefix shows that ExecSeqReads passes on the error of
// WaitSampling.
TEST_F(InitDas, ScanThatNeverEndsTimesOutWithTheSamplingText) {
    ASSERT_TRUE(Init());
    K7().Fault().scanNeverEnds = true;
    ExecSeqSetupInfo info;
    info.startCh = 3;
    info.EndCh = 3;
    info.nSamples = 10;
    info.readPeriod = 0.0001f;
    VBArray data;
    QString err;
    EXPECT_FALSE(ExecSeqReads(info, data, 0, err));
    EXPECT_EQ(err, "From WaitSampling: WaitSampling  Sampling not done after 2.50 seconds.");
}

TEST_F(InitDas, PretriggerBufferRefusesMoreReadsThanItHolds) {
    ASSERT_TRUE(Init());
    float level = 1.0f, period = 0.00001f;
    // More than the 2000 that Init() leaves in PretrigMemSize, so the request must be refused
    // before any scan starts.
    int32_t count = 2500;
    bool vportFirst = false;
    try {
        PrepPreTrigPwrReads(level, period, count, vportFirst);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description(), "Pretrig memory-block allocation is insufficient for the 2500 reads requested.");
        EXPECT_EQ(e.Source(), "modMCcalls.PrepPreTrigPwrReads");
    }
}

TEST_F(InitDas, QueuedPowerScanGivesTheSameColumnsWhicheverCurrentComesFirst) {
    ASSERT_TRUE(Init());
    modOps::SetAnalyzerPower(-1);
    modOps::SelectRelay(1, 0, 0);
    bool noForce = false;
    float volts = 0, amps = 3.0f;
    bool toAmps = false;
    // With toAmps false the conversion runs from amps to volts and fills in the command for 3 A.
    // The command is set before the power stage goes on, so the stage starts at that current.
    modOps::ConvertICmd(volts, amps, toAmps);
    modOps::SetDA(volts, 0, noForce);
    modOps::SetPowerStage(-1);
    VBArray first, second;
    for (bool vportFirst : {true, false}) {
        float period = 0.00001f;
        int32_t count = 1000;
        ASSERT_TRUE(SetupQueuedReads(period, count, vportFirst));
        QString err;
        ASSERT_TRUE(WaitSampling(1.0f, err)) << err.toStdString();
        // The collector isn't told which current was queued first, yet both orders must end up in
        // the same columns. 1000 reads over 5 columns make the 200 rows expected below.
        CollectPreTrigPwrData(count, vportFirst ? first : second);
    }
    ASSERT_EQ(first.UBound(2), 200);
    ASSERT_EQ(second.UBound(2), 200);
    for (int col = 1; col <= 5; ++col)
        EXPECT_NEAR(first.at<float>(col, 100), second.at<float>(col, 100), 0.002) << "column " << col;
    // Column 4 is the Iport current of the diode.
    EXPECT_NEAR(first.at<float>(4, 100) * truth.iportIHi, 3.0, 0.01);
}

TEST_F(InitDas, CyclerDigitalBoardIsConfigured) {
    QString msg;
    ASSERT_TRUE(InitializeMCDIO(msg)) << msg.toStdString();
    EXPECT_EQ(Sim::CyclerDio()->Direction(FIRSTPORTA), DIGITALOUT);
    EXPECT_EQ(Sim::CyclerDio()->Direction(FIRSTPORTCH), DIGITALIN);
}

TEST_F(InitDas, UsbTempReadFollowsThePowerAccessory) {
    ASSERT_TRUE(Init());
    int16_t kind = 4;
    ASSERT_TRUE(BoardDetected(kind));
    EXPECT_EQ(Das().CyclerTempBoard, Sim::kCyclerTempBoardNum);
    int16_t ch = 0;
    QString msg = "kept";
    // The fixture sets accessory type 0, for which the read gives 0 and leaves the message alone.
    // With type 2 a good read clears the message and a failed one gives 0 with a text, so a 0
    // means a failure only together with a message.
    EXPECT_EQ(ReadUsbTempCh(ch, msg), 0.0f);
    EXPECT_EQ(msg, "kept");
    State().Sys.SysParams.at<Variant>(kSp_PwrAccType) = Variant(2.0);
    Sim::CyclerTemp()->temps[0] = 26.0;
    EXPECT_FLOAT_EQ(ReadUsbTempCh(ch, msg), 26.0f);
    EXPECT_TRUE(msg.isEmpty());
    Sim::CyclerTemp()->fail = true;
    EXPECT_EQ(ReadUsbTempCh(ch, msg), 0.0f);
    EXPECT_FALSE(msg.isEmpty());
}

TEST_F(InitDas, TrDeviationFromTheCyclerModuleIsKeptWhileLaterDifferencesAreZero) {
    ASSERT_TRUE(Init());
    int16_t kind = 4;
    ASSERT_TRUE(BoardDetected(kind));
    State().Sys.SysParams.at<Variant>(kSp_PwrAccType) = Variant(2.0);
    // Puts the module 3.0 degrees below the simulated Tr, which gives the 3.0 in the text and in
    // TrUsbDeviation.
    Sim::CyclerTemp()->temps[0] = truth.sinkTemp + truth.trDelta - 3.0;
    float tr = 0;
    const QString first = CheckTrVsUsbTemp(tr);
    EXPECT_EQ(first, QString::fromUtf8("Deviation of Tr to USB_Temp Chan 0 is excessive at 3.0°C"));
    const float dev = Das().TrUsbDeviation;
    EXPECT_NEAR(dev, 3.0f, 0.05f);
    EXPECT_EQ(CheckTrVsUsbTemp(tr), first);
    // Compared without a tolerance: the second call must leave the stored deviation exactly as it
    // was, not measure a slightly different one.
    EXPECT_EQ(Das().TrUsbDeviation, dev);
    Sim::CyclerTemp()->fail = true;
    EXPECT_TRUE(CheckTrVsUsbTemp(tr).endsWith(" error reading USB_Temp channel 0"));
}
