// Power and surge pulses on the simulated analyzer: the junction rise against
// the device's thermal network, the registers and scans the pulse uses, and
// the pulse power left off on every way out.
#include "tests/server/pulseops/PulseOpsFixture.h"

#include "platform/clock/Ticker.h"
#include "server/core/DaqLink.h"
#include "server/core/modMessages.h"
#include "server/io/ops/modOpsTiming.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace modOps;

namespace {

class Pulses : public PulseOpsFixture {
protected:
    // Channel 1 holds an NPN transistor: the pulse current flows through its
    // Vport at 4 V, its base drive on the Iport reads 0.7 V.
    void CustomizeMore(Sim::Settings& s) override {
        Sim::DeviceTruth& d = s.channel[1];
        d.devType = 3;
        d.heatVolts = 4.0;
        d.gateVolts = 0.7;
    }
    void SetUp() override {
        PulseOpsFixture::SetUp();
        if (HasFatalFailure()) return;
        PowerUp(kTestPulse);
        SetDevType(3);
        State().Instr.ServoGain = 20;
        SizePulseSampleTable(1);
        // A measurement delay short enough never to be reported as too long.
        State().Setup.SetupVals.set(6, Variant(int16_t(50)));
        lastStageOn = K7().StageOnTime();
        tap->afterDigital = [this] {
            const double on = K7().StageOnTime();
            if (on != lastStageOn) stageOns.push_back(on);
            lastStageOn = on;
        };
    }

    PulseData Request(float pDur, float amps) {
        PulseData pd;
        pd.pDur = pDur;
        pd.iamps = amps;
        pd.Nreads = 1000;
        pd.dt = 10.0f;   // us
        pd.bNoDigFilter = true;
        return pd;
    }

    const TapBoard::Scan* LastScan(bool pretrig) const {
        for (auto it = tap->scans.rbegin(); it != tap->scans.rend(); ++it)
            if (it->pretrig == pretrig && (pretrig || (it->lowChan == 7 && (it->options & EXTTRIGGER)))) return &*it;
        return nullptr;
    }

    // The junction rise the network predicts at time t for every current pulse
    // so far, each of the duration the analyzer's counter holds.
    double PredictedRise(double t, double power) {
        const double dur = K7().Regs().pdurCount * 1e-4;
        const Sim::ThermalNetwork& net = K7().Network(1);
        double z = 0.0;
        for (double on : stageOns) {
            if (t > on) z += net.StepResponse(t - on);
            if (t > on + dur) z -= net.StepResponse(t - on - dur);
        }
        return power * z;
    }

    // A fresh server state on a fresh analyzer, inside one test.
    void Restart() {
        TearDown();
        stageOns.clear();
        SetUp();
    }
    // A junction scan triggered by the end of the current was armed.
    bool JunctionScanTaken() const {
        for (const TapBoard::Scan& s : tap->scans)
            if (!s.pretrig && s.lowChan == 7 && (s.options & EXTTRIGGER)) return true;
        return false;
    }

    std::vector<double> stageOns;   // the current pulses of the test
    double lastStageOn = -1.0;
    int32_t failKind = -1;
    bool overLimit = true, samplingNotDone = true;
    QString msg;
};

// The junction rise after the pulse against the network's prediction at the
// same sample times, with the counter and scans the pulse asked for.
TEST_F(Pulses, JunctionRiseFollowsTheThermalNetwork) {
    struct Case {
        float pDur, amps;
        int pulses;          // current pulses: a short pulse takes a second one for its junction samples
        long powerSamples;   // power-scan samples (first pulse of a server run: no pre-trigger yet)
    };
    for (const Case c : {Case{0.1f, 5.0f, 1, 1000}, Case{0.02f, 5.0f, 2, 1005}, Case{0.5f, 3.0f, 1, 1000}}) {
        SCOPED_TRACE(testing::Message() << "pulse of " << c.pDur << " s at " << c.amps << " A");
        Restart();
        ASSERT_FALSE(HasFatalFailure());
        PulseData pd = Request(c.pDur, c.amps);
        ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
        EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
        EXPECT_EQ(failKind, 0);
        EXPECT_FALSE(overLimit);
        EXPECT_EQ(pd.noPulse, 0);
        EXPECT_TRUE(PowerOffAndZeroOutputs());

        EXPECT_EQ(K7().Regs().pdurCount, int(std::lround(c.pDur / 1e-4)));
        ASSERT_EQ(int(stageOns.size()), c.pulses);
        const TapBoard::Scan* pwr = LastScan(true);
        ASSERT_NE(pwr, nullptr);
        EXPECT_EQ(pwr->count, c.powerSamples);
        EXPECT_EQ(pwr->pretrigCount, 50);
        const TapBoard::Scan* tjScan = LastScan(false);
        ASSERT_NE(tjScan, nullptr);
        EXPECT_EQ(tjScan->count, pd.Nreads);
        EXPECT_EQ(tjScan->rate, 100000);
        EXPECT_NE(tjScan->options & EXTTRIGGER, 0);

        const double power = double(c.amps) * truth.channel[1].heatVolts;
        EXPECT_NEAR(pd.Power, power, 0.02 * power);
        EXPECT_NEAR(pd.tjInit, 25.0, 0.05);

        // Samples are rises over tjInit, from the moment the current ended.
        const double t0 = K7().LastAiScanStart();
        const double period = 1.0 / double(tjScan->rate);
        const VBArray& s = State().Tables.TjSampleTable;
        for (int i = 20; i <= pd.Nreads; i += 20) {
            const double expected = PredictedRise(t0 + (i - 1) * period, power) + 25.0 - pd.tjInit;
            EXPECT_NEAR(s.at<float>(1, i), expected, 0.02 * expected) << "sample " << i;
        }
    }
}

// The pre-trigger length of the power scan is 0 for the first pulse of a
// server run and 50 samples for every later one.
TEST_F(Pulses, LaterPulsesCountThePreTriggerSamples) {
    PulseData pd = Request(0.1f, 5.0f);
    ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
    EXPECT_EQ(LastScan(true)->count, 1000);
    EXPECT_EQ(pd.numReads, 199);
    Clock::Advance(5.0);
    ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
    EXPECT_EQ(LastScan(true)->count, 1050);
    EXPECT_EQ(pd.numReads, 209);
}

TEST_F(Pulses, WithoutJunctionSamplingOnlyThePowerIsRecorded) {
    PulseData pd = Request(0.1f, 5.0f);
    pd.bNoTjSampling = true;
    tap->scans.clear();
    ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
    EXPECT_FALSE(JunctionScanTaken());
    EXPECT_NEAR(pd.Power, 20.0, 0.4);
    EXPECT_TRUE(PowerOffAndZeroOutputs());
}

// From the third remaining first pulse on no junction samples are taken.
TEST_F(Pulses, EarlyFirstPulsesTakeNoJunctionSamples) {
    State().Sys.SysParams.set(kSP_AnalyzerMode, Variant(-1.0));
    State().Sys.BasalPreload = 0.5f;
    State().Setup.SetupVals.set(8, Variant(1.5));
    PulseData pd = Request(0.1f, 5.0f);
    pd.firstPulse = 3;
    pd.numFirstPulses = 3;
    ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
    EXPECT_FALSE(JunctionScanTaken());
    EXPECT_FLOAT_EQ(State().Sys.Preload, 1.5f);
}

TEST_F(Pulses, AGoodPulseOfAPulseTestStoresItsParameters) {
    QDir().mkpath(State().Core.DataRoot);
    State().Setup.CurSetupName = QStringLiteral("Demo7");
    State().Sys.Preload = State().Sys.BasalPreload + 0.25f;
    bool yes = true;
    SetPPParamSave(yes, yes);
    PulseData pd = Request(0.1f, 5.0f);
    ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
    EXPECT_TRUE(QFileInfo::exists(State().Core.DataRoot + QStringLiteral("Demo7_PPPrm.dat")));
}

// A pulse that must first check the external supply and finds none ends
// before any current flows.
TEST_F(Pulses, MissingExternalSupplyEndsThePulseBeforeAnyCurrent) {
    PowerUp(kTestPulse, 2);
    SetDevType(1);
    SizePulseSampleTable(2);
    K7().Fault().noExtSupply = true;   // the supply behind the rear panel is off
    double maxCurrent = 0.0;
    tap->afterDigital = [&] { maxCurrent = std::max(maxCurrent, K7().HeatingCurrent()); };
    PulseData pd = Request(0.1f, 5.0f);
    pd.noPulse = -1;
    EXPECT_FALSE(Pulse(pd, failKind, overLimit, samplingNotDone, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Error: No external power supply voltage detected. "))) << msg.toStdString();
    EXPECT_EQ(pd.noPulse, 1);
    EXPECT_EQ(maxCurrent, 0.0);
    EXPECT_TRUE(PowerOffAndZeroOutputs());
}

// With a supply present the check passes and the pulse runs; without a
// stored match for the current the preload starts from the basal one.
TEST_F(Pulses, SupplyCheckBeforeAPulse) {
    State().Sys.BasalPreload = 0.4f;
    State().Sys.Preload = 2.0f;
    PulseData pd = Request(0.1f, 5.0f);
    pd.noPulse = -1;
    ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
    EXPECT_EQ(pd.noPulse, 0);
    EXPECT_FLOAT_EQ(State().Sys.Preload, 0.4f);
}

TEST_F(Pulses, SurgeGivesThePowerOfItsPlateau) {
    PulseData pd = Request(0.01f, 4.0f);
    bool over = true;
    ASSERT_TRUE(SurgePulse(pd, over, msg)) << msg.toStdString();
    EXPECT_FALSE(over);
    EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
    EXPECT_NEAR(pd.Power, 16.0, 0.32);
    EXPECT_EQ(K7().Regs().pdurCount, 100);
    EXPECT_EQ(LastScan(true)->count, 1200);
    EXPECT_EQ(pd.numReads, 299);
    EXPECT_TRUE(PowerOffAndZeroOutputs());
}

// Failures in the middle of a pulse, raised errors included, leave the
// current off and both D/A outputs at 0 V.
TEST_F(Pulses, EveryWayOutLeavesThePowerOff) {
    struct Case {
        const char* what;
        bool surge;
        bool raised;   // the failure is a raised error, not a failure path
        std::function<void(TapBoard&, Sim::Kestrel7&, const TapBoard::Scan&)> inject;
    };
    const auto atTjScan = [](TapBoard& t, Sim::Kestrel7&, const TapBoard::Scan& s) {
        if (!s.pretrig && s.lowChan == 7 && (s.options & EXTTRIGGER)) t.failDigitalWrites = 2;
    };
    const auto atPowerScan = [](TapBoard& t, Sim::Kestrel7&, const TapBoard::Scan& s) {
        if (s.pretrig) t.failDigitalWrites = 2;
    };
    // The write that switches the power stage on reaches the analyzer, then fails.
    const auto onThenFails = [](TapBoard& t, Sim::Kestrel7&, const TapBoard::Scan& s) {
        if (s.pretrig) t.failAfterDigitalWrites = 1;
    };
    const auto scanHangs = [](TapBoard&, Sim::Kestrel7& k, const TapBoard::Scan& s) {
        if (s.pretrig) k.Fault().scanNeverEnds = true;
    };
    const Case cases[] = {
        {"USB error while the junction scan waits", false, true, atTjScan},
        {"USB error as the current is switched on", false, true, atPowerScan},
        {"current switched on, then a USB error", false, true, onThenFails},
        {"power scan never ends", false, false, scanHangs},
        {"surge: USB error as the current is switched on", true, true, atPowerScan},
        {"surge: current switched on, then a USB error", true, true, onThenFails},
        {"surge: power scan never ends", true, false, scanHangs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        ASSERT_FALSE(HasFatalFailure());
        tap->onScan = [&](const TapBoard::Scan& s) { c.inject(*tap, K7(), s); };
        PulseData pd = Request(0.5f, 5.0f);
        bool ok = true;
        if (c.surge) ok = SurgePulse(pd, overLimit, msg);
        else ok = Pulse(pd, failKind, overLimit, samplingNotDone, msg);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(msg.isEmpty());
        if (c.raised)
            EXPECT_TRUE(msg.startsWith(c.surge ? QStringLiteral("Error in SurgePulse: ") : QStringLiteral("Error in Pulse: ")))
                << msg.toStdString();
        else
            EXPECT_TRUE(msg.startsWith(QStringLiteral("No pulse detected after  "))) << msg.toStdString();
        K7().Fault().scanNeverEnds = false;
        EXPECT_TRUE(PowerOffAndZeroOutputs());
        EXPECT_FALSE(K7().Line(14));
        EXPECT_FALSE(GetPulseAbort());
        EXPECT_FALSE(State().OpsPulse.PPParamSaveFlag);
    }
}

// Requests the analyzer cannot carry out as asked are refused before any
// current flows: the duration counter reads 0 as "no end", a current above
// the full scale cannot be commanded, junction sampling needs samples and an
// interval.
TEST_F(Pulses, RequestsThatCannotBeCarriedOutAreRefusedBeforeAnyCurrent) {
    struct Case {
        const char* what;
        bool surge;
        std::function<void(PulseData&)> change;
        const char* text;   // the start of the refusal
    };
    const float over = float(State().Sys.CurrHi) + 1.0f;
    const Case cases[] = {
        {"no duration", false, [](PulseData& p) { p.pDur = 0.0f; }, "Pulse duration of 0 s is shorter than "},
        {"below the shortest pulse", false, [](PulseData& p) { p.pDur = 0.004f; }, "Pulse duration of 0.004 s"},
        {"duration not a number", false, [](PulseData& p) { p.pDur = std::nanf(""); }, "Pulse duration of "},
        {"current above full scale", false, [over](PulseData& p) { p.iamps = over; }, "Pulse current of "},
        {"negative current", false, [](PulseData& p) { p.iamps = -1.0f; }, "Pulse current of -1 A"},
        {"no junction samples", false, [](PulseData& p) { p.Nreads = 0; }, "Junction sampling needs "},
        {"no sample interval", false, [](PulseData& p) { p.dt = 0.0f; }, "Junction sampling needs "},
        {"surge without duration", true, [](PulseData& p) { p.pDur = 0.0f; }, "Pulse duration of 0 s"},
        {"surge above full scale", true, [over](PulseData& p) { p.iamps = over; }, "Pulse current of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        ASSERT_FALSE(HasFatalFailure());
        double maxCurrent = 0.0;
        bool stageOn = false;
        tap->afterDigital = [&] {
            maxCurrent = std::max(maxCurrent, K7().HeatingCurrent());
            stageOn = stageOn || K7().Line(14);
        };
        const int loads = K7().Regs().pdurLoads;
        PulseData pd = Request(0.1f, 5.0f);
        c.change(pd);
        bool ok = true;
        if (c.surge) ok = SurgePulse(pd, overLimit, msg);
        else ok = Pulse(pd, failKind, overLimit, samplingNotDone, msg);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(msg.startsWith(QLatin1String(c.text))) << msg.toStdString();
        EXPECT_EQ(pd.noPulse, 1);
        EXPECT_EQ(maxCurrent, 0.0);
        EXPECT_FALSE(stageOn);
        EXPECT_EQ(K7().Regs().pdurLoads, loads);
        EXPECT_TRUE(PowerOffAndZeroOutputs());
    }
    // Without junction sampling the sample fields are not used.
    Restart();
    PulseData pd = Request(0.1f, 5.0f);
    pd.bNoTjSampling = true;
    pd.Nreads = 0;
    pd.dt = 0.0f;
    EXPECT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
}

// An abort during the pause between the two current pulses of a short pulse
// ends the pulse without the second one.
TEST_F(Pulses, AbortDuringTheShortPulsePause) {
    Ticker ticker;
    QObject::connect(&ticker, &Ticker::Tick, [&] {
        ticker.setEnabled(false);
        SetPulseAbort(true);
    });
    PulseData pd = Request(0.01f, 5.0f);
    tap->onScan = [&](const TapBoard::Scan& s) {
        if (s.pretrig) {
            ticker.setInterval(300);
            ticker.setEnabled(true);
        }
    };
    EXPECT_FALSE(Pulse(pd, failKind, overLimit, samplingNotDone, msg));
    EXPECT_EQ(msg, QStringLiteral("Pulse aborted by user."));
    EXPECT_EQ(stageOns.size(), 1u);
    EXPECT_FALSE(GetPulseAbort());
    EXPECT_TRUE(PowerOffAndZeroOutputs());
}

TEST_F(Pulses, ResultClassification) {
    struct Case {
        const char* what;
        float power;
        int16_t noPulse;
        bool tripped;
        int16_t code;
        const char* text;   // how the text starts afterwards ("" empty)
    };
    // A pulse that took no power says what its power path is: here no
    // current flowed (the port reads 0 A), so it is broken.
    const Case cases[] = {
        {"good pulse", 20.0f, 0, false, 0, ""},
        {"power tripped", 20.0f, 0, true, 1, "earlier text"},
        {"no pulse", 20.0f, 1, false, 2, ""},
        {"power below 5 mW", 0.004f, 0, false, 5, "The power path is broken (an open device, lead or contact): no pulse current flowed (0.00 A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State().Tables.PowerReadTable = VBArray(VarType::Single, 1, 5, 1, 325);
        PulseData pd = Request(0.1f, 5.0f);
        pd.Power = c.power;
        pd.noPulse = c.noPulse;
        Regs().PowerTripped = c.tripped;
        QString text = QStringLiteral("earlier text");
        int16_t code = -1;
        ClassifyPulseResult(pd, code, text);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text.isEmpty(), *c.text == 0) << text.toStdString();
        if (*c.text) {
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.text))) << text.toStdString();
        }
    }
}

TEST_F(Pulses, ParameterSaveFlag) {
    struct Case {
        bool before, value, set, after;
    };
    for (const Case c : {Case{false, true, true, true}, Case{true, false, true, false}, Case{true, true, false, true},
                         Case{true, false, false, false}, Case{false, true, false, false}}) {
        State().OpsPulse.PPParamSaveFlag = c.before;
        bool v = c.value, s = c.set;
        SetPPParamSave(v, s);
        EXPECT_EQ(State().OpsPulse.PPParamSaveFlag, c.after);
    }
}

TEST_F(Pulses, AnalyzerType) {
    struct Case {
        double booster, limit;
        const char* model;
        int16_t type;
    };
    for (const Case c : {Case{0, 10, "K7.1", 2}, Case{0, 10, "Kestrel K7.1b", 2}, Case{0, 10, "K7", 1},
                         Case{0, 20, "K7.1", 1}, Case{50, 10, "K7.1", 1}}) {
        State().Sys.SysParams.set(kSP_BoosterCurr, Variant(c.booster));
        State().Sys.SysParams.set(kSP_CurrLimit, Variant(c.limit));
        State().Sys.SysParams.set(kSp_AnalyzerModel, Variant(QString::fromLatin1(c.model)));
        EXPECT_EQ(GetAnalyzerType(), c.type) << c.model << " " << c.limit << " A, booster " << c.booster;
    }
}

TEST_F(Pulses, ReferenceThermocoupleFaultInACalibration) {
    State().Core.CurTestType = kTestCalib;
    ASSERT_EQ(K7().Regs().Relay(), 1);
    EXPECT_EQ(TrFaultAbort(), modMessages::TrOutOfRangeMsg());
    EXPECT_EQ(K7().Regs().Relay(), 0);
}

TEST_F(Pulses, PowerDownLeavesNoCurrent) {
    float volts = 0.0f, amps = 3.0f;
    bool toAmps = false;
    ConvertICmd(volts, amps, toAmps);
    bool on = true, noForce = false;
    SwitchPulsePower(on, volts, noForce);
    ASSERT_GT(K7().HeatingCurrent(), 0.0);
    PowerDownAll();
    EXPECT_FALSE(State().Instr.SenseOn);
    EXPECT_TRUE(PowerOffAndZeroOutputs());
}

TEST_F(Pulses, OutputSpeedTestRunsOnTheAnalyzer) {
    const long before = K7().DigitalWriteCount();
    DaqLink::RunDoutSpeedTest();
    EXPECT_GE(K7().DigitalWriteCount() - before, 40);
    EXPECT_EQ(K7().CurrentCommandAmps(), 0.0);
    EXPECT_EQ(K7().AOutVolts(1), 0.0);
    EXPECT_FALSE(K7().Line(13) && K7().Line(14));
}

} // namespace
