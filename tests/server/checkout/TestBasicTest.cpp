// The checkout task in the test process on the simulated analyzer: each
// operation's events and what the analyzer received.
#include "CheckoutFixture.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/generated/Records.h"
#include "server/core/checkout/clsTestBasic.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// The array counts from 1, as the operations' arguments do here: Arr({Variant(13), Variant(true)})
// holds 13 at index 1 and True at index 2. The order of the list is therefore the order of the
// arguments.
Variant Arr(std::initializer_list<Variant> items) {
    VBArray a = VBArray::Variants(1, int(items.size()));
    int i = 1;
    for (const Variant& v : items) a.set(i++, v);
    return Variant(std::move(a));
}

// The scan request of a read sequence, as the client sends it.
Variant SeqRecord(int startCh, int endCh, int nSamples, float period) {
    ExecSeqSetupInfo info;
    info.startCh = int16_t(startCh);
    info.EndCh = int16_t(endCh);
    info.nSamples = nSamples;
    info.readPeriod = period;
    return Variant(info);
}

// Holds one task object and an event sink bound to it. What the task raises is written to `events`
// as short text, so a test can compare kind, operation code, payload and order in a single list
// comparison: "C4:..." is a completion of operation 4, "P5:..." a progress message of operation 5.
class TestBasicTest : public CheckoutFixture {
protected:
    // The base fixture comes first, because the task works on the state and the simulated analyzer
    // it prepares. The handlers are in place before the sink is bound, so no event can arrive
    // without one.
    void SetUp() override {
        CheckoutFixture::SetUp();
        tb = std::make_shared<clsTestBasic>();
        sink.events().onCompleted = [this](int16_t& t, Variant& out) {
            // An empty Variant gets its own mark; without it, a completion that carries nothing
            // would look the same as one that carries an empty string.
            events << QString("C%1:%2").arg(t).arg(out.isEmpty() ? QString("<empty>") : out.toString());
        };
        sink.events().onProgress = [this](int16_t& t, QString& msg) { events << QString("P%1:%2").arg(t).arg(msg); };
        sink.Set(tb);
    }
    // Undoes SetUp in reverse: the sink lets go of the task before the task's pointer is dropped,
    // and the base fixture is torn down last.
    void TearDown() override {
        sink.Reset();
        tb.reset();
        CheckoutFixture::TearDown();
    }
    // Run one operation to its end; RUNNING is True until the tick has run.
    QStringList RunOp(int code, Variant in = Variant()) {
        events.clear();
        int16_t c = int16_t(code);
        // Run just arms the operation; the work is done in a timer tick, which comes when the
        // clock is driven below. That is why RUNNING must be True here although no event has been
        // raised yet. An operation that did its work inside Run, or left RUNNING set after a
        // failure, would fail in every test that uses this helper.
        tb->Run(c, in);
        EXPECT_TRUE(tb->RUNNING().toBool());
        Clock::RunUntilIdle();
        EXPECT_FALSE(tb->RUNNING().toBool());
        return events;
    }

    std::shared_ptr<clsTestBasic> tb;
    Rpc::WithEvents<_clsTestBasic> sink;
    QStringList events;
};

TEST_F(TestBasicTest, WriteDaSetsTheChannelOutput) {
    // Channel 0 is the current command (10 V - 2 x value), 1 the preload (-|value|).
    const struct {
        // The cases cover both signs and both formulas. On channel 0 a value of 1.5 gives 10 - 2 x
        // 1.5 = 7 V, and 0 gives the full 10 V, so a zero command does not mean a zero output
        // there. On channel 1 both 2.5 and -1.0 come out negative.
        float volts;
        int ch;
        double out;
    } cases[] = {{2.5f, 1, -2.5}, {-1.0f, 1, -1.0}, {1.5f, 0, 7.0}, {0.0f, 0, 10.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        // The value comes first in the argument array and the channel second. A successful write
        // raises one completion without a payload and no progress message.
        EXPECT_EQ(RunOp(kTestWriteDA, Arr({Variant(c.volts), Variant(int16_t(c.ch))})), QStringList({"C4:<empty>"}));
        EXPECT_NEAR(K7().AOutVolts(c.ch), c.out, 0.001);
    }
}

TEST_F(TestBasicTest, WriteDaErrorsComeAsProgress) {
    // A failed write has no completion: the error text takes its place as a progress message under
    // the same code. An unknown channel and an argument that is no array both end this way.
    EXPECT_EQ(RunOp(kTestWriteDA, Arr({Variant(1.0f), Variant(int16_t(5))})), QStringList({"P4:Unknown channel"}));
    EXPECT_EQ(RunOp(kTestWriteDA, Variant()), QStringList({"P4:Type mismatch"}));
}

TEST_F(TestBasicTest, WriteDigLineMessagesAndLine) {
    EXPECT_EQ(RunOp(kTestWriteDigLine, Arr({Variant(13), Variant(true)})),
              QStringList({"P5:Setting line 5 in bank 1 to True", "C5:<empty>", "P5:"}));
    EXPECT_TRUE((K7().Bank(1) >> 5) & 1);
    EXPECT_EQ(RunOp(kTestWriteDigLine, Arr({Variant(13), Variant(false)})).value(0),
              "P5:Setting line 5 in bank 1 to False");
    EXPECT_FALSE((K7().Bank(1) >> 5) & 1);
    // "#" shows 0 as nothing.
    EXPECT_EQ(RunOp(kTestWriteDigLine, Arr({Variant(0), Variant(true)})).value(0), "P5:Setting line  in bank  to True");
    EXPECT_TRUE(K7().Bank(0) & 1);
    EXPECT_EQ(RunOp(kTestWriteDigLine, Arr({Variant(17), Variant(true)})).value(0), "P5:Setting line 1 in bank 2 to True");
    EXPECT_TRUE((K7().Bank(2) >> 1) & 1);
}

TEST_F(TestBasicTest, WriteDigLineOutsideTheBoardReportsTheError) {
    // 99 = 12 x 8 + 3. The bank number still fits an Integer, so the announcement goes out before
    // the write fails; then comes an error text in place of the completion. The test asks for more
    // than the three characters of "P5:" and leaves the wording open.
    const QStringList ev = RunOp(kTestWriteDigLine, Arr({Variant(99), Variant(true)}));
    ASSERT_EQ(ev.size(), 2);
    EXPECT_EQ(ev[0], "P5:Setting line 3 in bank 12 to True");
    EXPECT_TRUE(ev[1].startsWith("P5:") && ev[1].size() > 3) << ev[1].toStdString();
    // An index whose bank does not fit an Integer is refused, not wrapped onto
    // bank 0 (which would switch line 13).
    const uint8_t bank0 = K7().Bank(0), bank1 = K7().Bank(1);
    EXPECT_EQ(RunOp(kTestWriteDigLine, Arr({Variant(8 * 65536 + 13), Variant(true)})), QStringList({"P5:Overflow"}));
    EXPECT_EQ(K7().Bank(0), bank0);
    EXPECT_EQ(K7().Bank(1), bank1);
}

TEST_F(TestBasicTest, ScanRelaysEndsOnRelayEightWithSenseOff) {
    EXPECT_EQ(RunOp(kTestScanRelays), QStringList());
    QStringList relays;
    // The recorder's log mixes relay bytes ("R" and a number) with the sense switching ("S+" and
    // "S-"), so the relay bytes are picked out before the sequence is compared.
    for (const QString& e : recorder->log)
        if (e.startsWith('R')) relays << e;
    QStringList want{"R255"};   // no driver
    // A selected relay is a cleared bit: relay 1 gives 255 - 1 = 254, relay 8 gives 255 - 128 =
    // 127. Each byte clears one bit, so two relays are never on together in the expected sequence.
    for (int r = 1; r <= 8; ++r) want << QString("R%1").arg(255 - (1 << (r - 1)));
    EXPECT_EQ(relays, want);
    // The sense switching encloses the scan: on before the first relay byte, off after the last.
    EXPECT_EQ(recorder->log.first(), "S+");
    EXPECT_EQ(recorder->log.last(), "S-");
    EXPECT_EQ(K7().Regs().Relay(), 8);
    EXPECT_EQ(State().Core.CurTestType, kTestBasic);
}

TEST_F(TestBasicTest, ScanChannelsEndsOnChannelOne) {
    // The register counter runs on from whatever was written earlier, so the test takes the
    // difference. At least eight writes are asked for, which leaves room for the step back to
    // channel 1.
    const int writes = K7().Regs().senseChannelWrites;
    EXPECT_EQ(RunOp(kTestScanChannels), QStringList());
    EXPECT_GE(K7().Regs().senseChannelWrites - writes, 8);
    EXPECT_EQ(K7().Regs().SenseChannel(), 1);
}

TEST_F(TestBasicTest, ServoGainScanLeavesInstrumentAtOneAndKeepsGlobal) {
    // 12 differs from the 1 the scan leaves in the instrument, so a scan that stored its own gain
    // in the shared state would be noticed.
    State().Instr.ServoGain = 12;
    const int resets = K7().Regs().servoResets;
    EXPECT_EQ(RunOp(kTestScanServoGain), QStringList());
    EXPECT_EQ(K7().Regs().servoResets - resets, 60);
    EXPECT_EQ(K7().ServoGain(), 1);
    EXPECT_EQ(State().Instr.ServoGain, 12);
}

TEST_F(TestBasicTest, ChargeDumpConfiguresDeviceRegister) {
    // cfg 1..3 by the Iport-sense selection (2, 1, 0), cfg 4..8 = 1, 0, 0, 0, 1.
    const struct {
        // cfg n is bit n - 1 of the byte. cfg 4 and cfg 8 are set in every case and give 8 + 128;
        // the selection adds one of the three low bits. Selection 0 sets cfg 3, so 4 + 8 + 128 =
        // 140; selection 1 gives 138 and selection 2 gives 137.
        int sel, byte;
    } cases[] = {{0, 4 + 8 + 128}, {1, 2 + 8 + 128}, {2, 1 + 8 + 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sel);
        EXPECT_EQ(RunOp(kTestSetChargeDump, Variant(int16_t(c.sel))), QStringList());
        EXPECT_EQ(K7().Regs().devConfigByte, c.byte);
        // The selection is also kept in the shared state, as the number itself and not as the
        // configuration byte.
        EXPECT_EQ(State().Instr.DevTypeFlags.get(1).toInteger(), c.sel);
    }
}

TEST_F(TestBasicTest, ComplianceReachesSenseRegisterAndJunctionReadAgrees) {
    // The analyzer supplies and the power enable on (line 16 low, 18 and 12
    // high): the power module passes the sense current to the selected channel.
    for (auto [line, on] : {std::pair{16, false}, {18, true}, {12, true}})
        RunOp(kTestWriteDigLine, Arr({Variant(line), Variant(on)}));
    // Going 0, 1, 0 checks the switch in both directions; a register that could be set but not
    // cleared would fail in the third round.
    for (int hi : {0, 1, 0}) {
        SCOPED_TRACE(hi);
        EXPECT_EQ(RunOp(kTestSetChannelCompliance, Variant(int16_t(hi))), QStringList());
        EXPECT_EQ(K7().Regs().LoCompliance(), hi == 0);
        // The junction voltage of the diode on channel 1 reads the same at both gains.
        const QStringList ev = RunOp(kTestExecSeqReads, Arr({SeqRecord(7, 7, 20, 0.0001f)}));
        ASSERT_EQ(ev.size(), 1);
        ASSERT_TRUE(ev[0].startsWith("C1:"));
        // The first three characters are the "C1:" prefix; the rest is the voltage as text. The
        // same text must stand in the form's label, so the label is compared as a string and not
        // as a number.
        EXPECT_NEAR(ev[0].mid(3).toDouble(), truth.channel[1].vj25, 0.002);
        EXPECT_EQ(form.lblAIData, ev[0].mid(3));
    }
}

TEST_F(TestBasicTest, ReadSequenceFailureGivesErrorText) {
    // Zero samples make the sequence fail. Unlike a failed write, this failure arrives as a
    // completion, with "error" as its payload, and the label shows the same word.
    EXPECT_EQ(RunOp(kTestExecSeqReads, Arr({SeqRecord(7, 7, 0, 0.0001f)})), QStringList({"C1:error"}));
    EXPECT_EQ(form.lblAIData, "error");
}

TEST_F(TestBasicTest, NullServoOffsetSetupAndReset) {
    const QString instr = "P11:Set the servo offset pot for a null servo output.\r\nMeasure from AGND to PSTAGE.";
    // The step is accepted as text as well as an Integer. Step 1 answers with the instruction for
    // the user, step 2 with an empty message.
    EXPECT_EQ(RunOp(kTestNullServoOffset, Variant(QString("1"))), QStringList({instr}));
    EXPECT_TRUE(K7().Line(14));    // power stage on
    EXPECT_FALSE(K7().Line(13));   // with the servo held
    EXPECT_EQ(RunOp(kTestNullServoOffset, Variant(int16_t(2))), QStringList({"P11:"}));
    EXPECT_FALSE(K7().Line(14));
    // A step number that is not known also answers with the empty message and raises no error.
    EXPECT_EQ(RunOp(kTestNullServoOffset, Variant(int16_t(7))), QStringList({"P11:"}));
    // "1.2" is converted to a whole number first, so it counts as step 1 and brings the
    // instruction back.
    EXPECT_EQ(RunOp(kTestNullServoOffset, Variant(QString("1.2"))), QStringList({instr}));
}

TEST_F(TestBasicTest, PulseTimingLogsPeriodAndCountsRuns) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RunOp(kTestSetupPulsePwr, Arr({Variant(0.1)})), QStringList({"C2:<empty>"}));
    const QStringList log = LogLines();
    // Two lines per run, so three runs give six. The last one says 3 because the count lives on in
    // the task object between runs.
    ASSERT_EQ(log.size(), 6);
    // The period is rounded to Single before its reciprocal is taken, and the expected text
    // repeats exactly that. Writing 15227 directly could differ in the last digits shown.
    const float period = float(1.0 / 15227.0);
    EXPECT_EQ(log[0], "SetupPulsePwr: ReadPeriod: " + VB::SingleText(period) + ", Freq: " + VB::SingleText(1.0f / period));
    EXPECT_EQ(log[1], "SetupPulsePwr Test completed. Test Cnt: 1");
    EXPECT_EQ(log[5], "SetupPulsePwr Test completed. Test Cnt: 3");
}

TEST_F(TestBasicTest, PulseTimingErrorIsReportedAndLogged) {
    EXPECT_EQ(RunOp(kTestSetupPulsePwr, Arr({Variant("x")})), QStringList({"P2:Type mismatch"}));
    // The whole log is compared: a run that fails on its argument leaves just the error, neither
    // the period line nor a completion count.
    EXPECT_EQ(LogLines(), QStringList({"Type mismatch"}));
}

TEST_F(TestBasicTest, OperationsWithoutHardware) {
    // An operation that reports nothing, and a code that is not known, still pass through RunOp's
    // checks: RUNNING goes True and falls back to False without any event.
    EXPECT_EQ(RunOp(kTestReadDigLines), QStringList());
    EXPECT_EQ(RunOp(99), QStringList());
    EXPECT_EQ(RunOp(kTestWriteDigLines, Arr({Variant(3)})), QStringList({"C6:<empty>"}));
    // The two failures differ in form: with an array the counter operation completes with "error",
    // while a missing argument is caught as a type mismatch and comes as a progress message.
    EXPECT_EQ(RunOp(kTestSetCounter, Arr({Variant(3)})), QStringList({"C13:error"}));
    EXPECT_EQ(form.lblAIData, "error");
    EXPECT_EQ(RunOp(kTestSetCounter, Variant()), QStringList({"P13:Type mismatch"}));
    EXPECT_EQ(recorder->log, QStringList());
}

TEST_F(TestBasicTest, CyclerExerciseReportsEmptyTextAndDrivesTheUnit) {
    State().Sys.TarnUnitCount = 0;
    // With no unit configured the answer is the same empty message as after a successful exercise.
    // The recorder's log is what tells the two apart: nothing is written at a count of 0.
    EXPECT_EQ(RunOp(kTestExecuteTarnTests), QStringList({"P14:"}));
    EXPECT_EQ(recorder->log, QStringList());
    State().Sys.TarnUnitCount = 1;
    EXPECT_EQ(RunOp(kTestExecuteTarnTests), QStringList({"P14:"}));
    // value(0) gives an empty string on an empty log, so a missing write fails the comparison and
    // does not stop the test program.
    EXPECT_EQ(recorder->log.value(0), "R224");
}

TEST_F(TestBasicTest, CyclerExerciseErrorIsReported) {
    State().Sys.TarnUnitCount = 1;
    K7().Fault().digitalWriteFails = true;
    const QStringList ev = RunOp(kTestExecuteTarnTests);
    ASSERT_EQ(ev.size(), 1);
    // "P14:" alone is four characters and means success, so anything longer carries an error text.
    EXPECT_TRUE(ev[0].startsWith("P14:") && ev[0].size() > 4) << ev[0].toStdString();
}

TEST_F(TestBasicTest, FailingScanEndsTheTaskAndIsLogged) {
    K7().Fault().digitalWriteFails = true;
    EXPECT_EQ(RunOp(kTestScanChannels), QStringList());   // RUNNING False afterwards
    const QStringList log = LogLines();
    // Must stop the test here, because last() may not be called on an empty list.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith("Error in clsTestBasic.mwTicker_Tick: ")) << log.last().toStdString();
}

TEST_F(TestBasicTest, SecondRunBeforeTheTickReplacesTheFirst) {
    int16_t c = kTestWriteDA;
    Variant a = Arr({Variant(1.0f), Variant(int16_t(1))});
    Variant b = Arr({Variant(2.0f), Variant(int16_t(1))});
    tb->Run(c, a);
    // The first request has not started yet, so the second takes its place. One completion and
    // -2.0 V show this; had both run, there would be two completions.
    tb->Run(c, b);
    Clock::RunUntilIdle();
    EXPECT_EQ(events, QStringList({"C4:<empty>"}));
    EXPECT_NEAR(K7().AOutVolts(1), -2.0, 0.001);
}

// A client request that arrives while an operation waits inside its tick
// (after `ms` of the operation).
void During(int ms, std::function<void()> request, std::vector<std::unique_ptr<Ticker>>& keep, QObject& ctx) {
    auto t = std::make_unique<Ticker>();
    Ticker* raw = t.get();
    QObject::connect(raw, &Ticker::Tick, &ctx, [raw, request] {
        raw->setEnabled(false);
        request();
    });
    raw->setInterval(ms);
    raw->setEnabled(true);
    keep.push_back(std::move(t));
}

TEST_F(TestBasicTest, RunDuringAnOperationIsRefusedAndTheNullingRestoreWaitsItsTurn) {
    int16_t scan = kTestScanChannels, da = kTestWriteDA, nul = kTestNullServoOffset;
    Variant none, in = Arr({Variant(3.0f), Variant(int16_t(1))}), restore{int16_t(kTestNull_Reset)};
    const double daBefore = K7().AOutVolts(1);
    QStringList refusals;
    bool runningAtRefusal = false;
    // Starts at a value no counter reaches, so the comparison at the end fails if the restore's
    // message never comes.
    int channelWritesAtRestore = -1;
    sink.events().onProgress = [&](int16_t& t, QString& msg) {
        events << QString("P%1:%2").arg(t).arg(msg);
        channelWritesAtRestore = K7().Regs().senseChannelWrites;
    };
    // A nulling under way: the power stage on with the servo held.
    ASSERT_EQ(RunOp(kTestNullServoOffset, Variant(int16_t(kTestNull_SetIntegrator))).size(), 1);
    ASSERT_TRUE(K7().Line(14));
    // RunOp leaves its events in the list; they are cleared so that the later comparison covers
    // just the scan and the two requests.
    events.clear();
    tb->Run(scan, none);
    QObject ctx;
    std::vector<std::unique_ptr<Ticker>> keep;
    During(300, [&] {
        try {
            tb->Run(da, in);
        } catch (const VBError& e) {
            // Number, source and description are joined in one text, so a single comparison checks
            // all three and also that there was exactly one refusal.
            refusals << QString("%1|%2|%3").arg(e.Number()).arg(e.Source(), e.Description());
            // Read inside the handler, while the scan is still under way: refusing a request must
            // not clear the flag of the operation that caused the refusal.
            runningAtRefusal = tb->RUNNING().toBool();
        }
    }, keep, ctx);
    // The restore that ends a nulling is never refused: it runs after the scan.
    During(1200, [&] { tb->Run(nul, restore); }, keep, ctx);
    Clock::RunUntilIdle();
    EXPECT_EQ(refusals, QStringList({QString("%1|clsTestBasic.Run|Another checkout operation is still running.")
                                         .arg(VB::vbObjectError + 1)}));
    EXPECT_TRUE(runningAtRefusal);
    // Neither the scan nor the refused write raises an event, so the restore's empty message
    // stands alone. A write that had been queued after all would add "C4:<empty>".
    EXPECT_EQ(events, QStringList({"P11:"}));
    // The scan had written its last channel before the restore ran.
    EXPECT_EQ(channelWritesAtRestore, K7().Regs().senseChannelWrites);
    EXPECT_EQ(K7().Regs().SenseChannel(), 1);
    EXPECT_FALSE(K7().Line(14));   // restored: the power stage off
    EXPECT_NEAR(K7().AOutVolts(1), daBefore, 0.001);   // the refused write reached nothing
    EXPECT_FALSE(tb->RUNNING().toBool());
    // Idle again: the next request runs.
    EXPECT_EQ(RunOp(kTestWriteDA, in), QStringList({"C4:<empty>"}));
    EXPECT_NEAR(K7().AOutVolts(1), -3.0, 0.001);
}

TEST_F(TestBasicTest, AnArmedRestoreIsNotReplacedByTheNextRequest) {
    // Leaving the page mid-nulling sends the restore; a request right after
    // it (before the tick) replaces nothing of it.
    int16_t nul = kTestNullServoOffset, da = kTestWriteDA;
    // The restore step is a Long here and an Integer in the test above; the task has to recognise
    // it in both types, or this one could be replaced like an ordinary request.
    Variant restore{int32_t(kTestNull_Reset)}, in = Arr({Variant(2.0f), Variant(int16_t(1))});
    EXPECT_EQ(RunOp(kTestNullServoOffset, Variant(int16_t(kTestNull_SetIntegrator))).size(), 1);
    ASSERT_TRUE(K7().Line(14));
    events.clear();
    tb->Run(nul, restore);
    tb->Run(da, in);
    Clock::RunUntilIdle();
    // Both requests run, in the order in which they came. With two ordinary writes the second
    // would have replaced the first.
    EXPECT_EQ(events, QStringList({"P11:", "C4:<empty>"}));
    EXPECT_FALSE(K7().Line(14));   // the power stage off again
    EXPECT_NEAR(K7().AOutVolts(1), -2.0, 0.001);
}

} // namespace
