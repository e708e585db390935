// The servo preload adjustment: candidates by device type, the first-pulse
// limits, the failure results, the overrides and the pass log.
#include "OpsFixture.h"

#include "common/VBError.h"

using namespace modOps;

namespace {

// Follows the servo preload through a run of pulses, with the port reads supplied by hand.
// AdjPreload takes the pulse current, its duration, the highest servo voltage, the initial
// current, the steady servo voltage and a first-pulse flag; it adjusts Sys.Preload and returns 0,
// 1 for no current or 2 for no response. A call with the flag set starts the pass count and the
// log afresh, and later calls build on it, so their order and number decide which rules apply.
class Preload : public OpsFixture {
protected:
    void SetUp() override {
        OpsFixture::SetUp();
        State().Sys.ScaleFactors.at<float>(11) = 0.5f;   // NullServoBias: the basal preload
        // Copies the bias into BasalPreload, so the bias has to be stored first.
        SetDevType(1);
        State().Instr.ServoGain = 20;
    }
    // Servo average av; average current i on the port of the device type.
    void Reads(float av, float i) {
        // The port depends on the device type, so SetDevType must come before Reads.
        const bool twoTerm = State().Instr.DevTypeFlags.at<int16_t>(3) == 1;
        SetPortReads({{4, av}, {2, twoTerm ? 0.0f : i}, {6, twoTerm ? i : 0.0f}});
    }
    float& Pre() { return State().Sys.Preload; }
    QString Line(int i) { return PreloadLog().at<QString>(i); }
};

constexpr float s = 0.015f;   // the preload step on the standard analyzer

} // namespace

TEST_F(Preload, FirstPulseCandidateLimitedByTheSteadyServoOutput) {
    struct Case { const char* what; int type; float av, maxServo, ss, pre; };
    // For a MOSFET the overshoot is the maximum less the average: 2.0 - 0.3 - 0.015 = 1.685. With
    // both at 3.0 there is none, and 2.985 is cut to the steady 2.5. An average of 0.6 with an
    // overshoot of 0.4 falls to 0.185, below the basal 0.5, which then holds.
    const Case cases[] = {
        {"diode cut to ss - 0.2", 1, 2.95f, 3.0f, 3.0f, 2.8f},
        {"diode raised to ss - 0.5", 1, 2.0f, 3.0f, 3.0f, 2.5f},
        {"MOSFET falls by the overshoot and a step", 6, 2.0f, 2.3f, 2.0f, 2.0f - 0.3f - s},
        {"IGBT two steps", 10, 2.0f, 2.3f, 2.0f, 2.0f - 0.3f - 2 * s},
        {"undesignated one step", 0, 2.0f, 2.3f, 2.2f, 2.0f - s},
        {"MOSFET cut to ss", 6, 3.0f, 3.0f, 2.5f, 2.5f},
        {"ss above 5 V counts as 5 V", 0, 6.0f, 6.0f, 7.0f, 5.0f},
        {"never below the basal preload", 6, 0.6f, 1.0f, 0.6f, 0.5f},
    };
    for (const Case& c : cases) {
        SetDevType(c.type);
        Reads(c.av, 2.0f);
        // Differs from the expected results, so a preload left unwritten would show.
        Pre() = 1.0f;
        EXPECT_EQ(AdjPreload(2.0f, 0.01f, c.maxServo, 1.9f, c.ss, true), 0) << c.what;
        EXPECT_NEAR(Pre(), c.pre, 1e-5) << c.what;
    }
}

TEST_F(Preload, FirstPulseLog) {
    SetDevType(1);
    Reads(2.0f, 2.0f);
    ASSERT_EQ(AdjPreload(2.0f, 0.01f, 3.0f, 1.9f, 3.0f, true), 0);
    EXPECT_EQ(Line(0), QString(96, '-'));
    EXPECT_EQ(Line(1), "Init AdjPreload @ PulseI: 2.00A  @ ServoGain: 20  Device Type: 1  BasalPre: 0.500");
    EXPECT_EQ(Line(2), "Pass# | AvServoV  | MxServoV  | SSservoV  |  Init-I   |   Ave-I  |  NewPre   |");
    EXPECT_EQ(Line(3), "  0   |   2.000   |   3.000   |   3.000   |   1.900   |   2.000   |   2.500\r\n"
                       "NewPreload increased to 0.50 less than SSservoOut 2.500\r\n"
                       "Leaving AdjPreload with gPreload = 2.500");
    EXPECT_EQ(Line(4), "");
}

TEST_F(Preload, LaterPulsesReportNoCurrentAndNoResponse) {
    SetDevType(6);
    // No current flow while the preload is well above the basal one.
    Reads(2.0f, 2.0f);
    ASSERT_EQ(AdjPreload(2.0f, 0.01f, 2.1f, 1.9f, 2.0f, true), 0);
    const float before = Pre();
    ASSERT_GT(before, 1.6f * 0.5f);
    Reads(2.0f, 0.01f);
    EXPECT_EQ(AdjPreload(2.0f, 0.01f, 2.1f, 1.9f, 2.0f, false), 1);
    EXPECT_EQ(Line(4), "pulseCurr < gMinCur ... ErrAPNoCurrFlow ... 0.030");
    EXPECT_EQ(Pre(), before);

    // The preload moved by more than 0.1 V and the current barely followed.
    Pre() = before + 0.5f;
    Reads(2.0f, 1.0f);
    EXPECT_EQ(AdjPreload(2.0f, 0.01f, 2.1f, 1.9f, 2.0f, false), 2);
    EXPECT_TRUE(Line(4).startsWith("didv = ")) << Line(4).toStdString();
    EXPECT_TRUE(Line(4).endsWith(" ... current not close and not responding to preload changes."));
    EXPECT_EQ(Pre(), before + 0.5f);

    // At or below 1.6 x the basal preload neither test applies.
    Pre() = 0.8f;
    Reads(2.0f, 0.01f);
    EXPECT_EQ(AdjPreload(2.0f, 0.01f, 2.1f, 1.9f, 2.0f, false), 0);
}

TEST_F(Preload, OverridesMoveThePreloadOneWayEach) {
    SetDevType(6);
    struct Case { const char* what; float initI; bool up; bool down; };
    const Case cases[] = {
        {"case 1: starts too low, raised", 1.0f, true, false},
        {"case 2: starts too high, lowered", 2.4f, false, true},
        {"neither", 1.9f, false, false},
    };
    for (const Case& c : cases) {
        Reads(2.0f, 2.0f);
        ASSERT_EQ(AdjPreload(2.0f, 0.01f, 2.0f, 1.9f, 2.0f, true), 0);
        ASSERT_EQ(AdjPreload(2.0f, 0.01f, 2.0f, 1.9f, 2.0f, false), 0);
        // From the third pass the candidate is the present preload.
        Pre() = 1.5f;
        ASSERT_EQ(AdjPreload(2.0f, 0.01f, 2.0f, c.initI, 2.0f, false), 0) << c.what;
        // Case 1 adds 0.015 x 1.25 = 0.01875 and case 2 takes off 0.015 x 5 = 0.075, so the
        // preload ends at 1.51875 or 1.425.
        if (c.up) EXPECT_NEAR(Pre(), 1.5f + s * (2.0f - 1.0f) * 10.0f / 2.0f / 4.0f, 1e-5) << c.what;
        else if (c.down) EXPECT_NEAR(Pre(), 1.5f - s * ((2.4f - 2.0f) * 20.0f / 2.0f + 1.0f), 1e-5) << c.what;
        else EXPECT_NEAR(Pre(), 1.5f, 1e-6) << c.what;
        EXPECT_EQ(Line(5).contains("OverRide Case#1"), c.up) << c.what;
        EXPECT_EQ(Line(5).contains("OverRide Case#2"), c.down) << c.what;
    }
}

TEST_F(Preload, LongPulsesStepDownOnTheFifthPass) {
    SetDevType(6);
    Reads(2.0f, 2.0f);
    for (float dur : {0.1f, 0.3f}) {
        ASSERT_EQ(AdjPreload(2.0f, dur, 2.0f, 1.9f, 2.0f, true), 0);
        for (int pass = 1; pass <= 3; ++pass) ASSERT_EQ(AdjPreload(2.0f, dur, 2.0f, 1.9f, 2.0f, false), 0);
        const float before = Pre();
        ASSERT_EQ(AdjPreload(2.0f, dur, 2.0f, 1.9f, 2.0f, false), 0);
        EXPECT_NEAR(Pre(), dur > 0.25f ? before - s : before, 1e-6) << dur;
        EXPECT_EQ(Line(7).contains("OverRide Case#3"), dur > 0.25f);
    }
}

TEST_F(Preload, FullLogIsAnErrorUntilTheNextFirstPulse) {
    SetDevType(6);
    Reads(2.0f, 2.0f);
    ASSERT_EQ(AdjPreload(2.0f, 0.01f, 2.0f, 1.9f, 2.0f, true), 0);
    // The first pulse and these 17 fill the log.
    for (int pass = 1; pass <= 17; ++pass) ASSERT_EQ(AdjPreload(2.0f, 0.01f, 2.0f, 1.9f, 2.0f, false), 0) << pass;
    const float before = Pre();
    const int16_t count = State().Ops.PreloadPass;
    for (int again = 0; again < 2; ++again) {
        try {
            // An initial current of 1.0 would raise the preload through case 1, so the unchanged
            // value shows that a refused pass has no effect. The second try shows that the refusal
            // repeats.
            AdjPreload(2.0f, 0.01f, 2.0f, 1.0f, 2.0f, false);
            FAIL() << "no error raised";
        } catch (const VBError& e) {
            EXPECT_EQ(e.Source(), "modOps.AdjPreload");
        }
        EXPECT_EQ(Pre(), before);
        EXPECT_EQ(State().Ops.PreloadPass, count);
    }
    EXPECT_EQ(AdjPreload(2.0f, 0.01f, 2.0f, 1.9f, 2.0f, true), 0);
}
