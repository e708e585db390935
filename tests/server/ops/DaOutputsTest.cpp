// D/A outputs, the current-command conversion and correction, the device-type
// table and the device-dependent defaults, on the simulated analyzer.
#include "OpsFixture.h"

#include "common/VBError.h"

#include <cmath>

using namespace modOps;

namespace {

// Checks how a wanted current becomes a voltage at an output, and how that command is corrected
// from port reads. GetDARange gives the range and factor, ConvertICmd turns amps into volts and
// back, SetDA maps the volts to the output, and CorrectDA takes one step from PortReads. They take
// settings such as model, booster and device type from State(), so a case sets these before the
// call. Tests that look at an output or a line call Init first, directly or through PowerUp.
class DaOutputs : public OpsFixture {
protected:
    void UseModel(const char* model) { SetSys(kSp_AnalyzerModel, Variant(QString::fromLatin1(model))); }
    void UseBooster(double rating, double shunt) {
        SetSys(kSP_BoosterCurr, Variant(rating));
        State().Booster.BoosterParams.at<Variant>(kBFP_ShuntSize) = Variant(shunt);
    }
    double Out(int ch) { return K7().AOutVolts(ch); }
};

} // namespace

// On the K7, channel 0 is inverted and doubled, output = 10 - 2 x value: 5 gives 0 V, and 12 is
// first held to 10, giving -10 V. The K7.1 passes 3 through as 3 V. Channel 1 puts out minus the
// magnitude, so 2.5 and -2.5 both give -2.5 V; channel 2 keeps the sign and is held to 10 V.
TEST_F(DaOutputs, ChannelsMapTheirValuesToTheOutputVoltage) {
    ASSERT_TRUE(Init());
    struct Case { const char* model; int16_t ch; float value; double out; };
    const Case cases[] = {
        {"K7", 0, 0.0f, 10.0}, {"K7", 0, 5.0f, 0.0}, {"K7", 0, 10.0f, -10.0}, {"K7", 0, 12.0f, -10.0},
        {"K7.1", 0, 3.0f, 3.0}, {"K7", 1, 2.5f, -2.5}, {"K7", 1, -2.5f, -2.5}, {"K7", 2, -4.0f, -4.0},
        {"K7", 2, 11.0f, 10.0},
    };
    for (const Case& c : cases) {
        UseModel(c.model);
        bool force = true;
        SetDA(c.value, c.ch, force);
        EXPECT_NEAR(Out(c.ch), c.out, 0.001) << c.model << " ch " << c.ch << " value " << c.value;
    }
}

TEST_F(DaOutputs, UnknownChannelIsRaisedWithTheRoutineAsSource) {
    ASSERT_TRUE(Init());
    bool force = false;
    try {
        SetDA(1.0f, 3, force);
        FAIL() << "no error raised";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), -2147221503);
        EXPECT_EQ(e.Source(), "modOps.SetDA");
        EXPECT_EQ(e.Description(), "Unknown channel");
    }
}

TEST_F(DaOutputs, AWriteThatBypassedTheCacheForcesTheNextOne) {
    ASSERT_TRUE(Init());
    bool noForce = false;
    SetDA(3.0f, kDAChCurrentCmd, noForce);
    ASSERT_NEAR(Out(0), 4.0, 0.001);
    // A scan parks D/A 0 at 0 V behind the cache's back (half the full-scale
    // command on this model); the same request must restore the output.
    modMCcalls::WriteAnalogLine(0, 0.0f);
    // Proves that the direct write reached the output, so the last check cannot pass on the old 4
    // V.
    ASSERT_NEAR(Out(0), 0.0, 0.001);
    SetDA(3.0f, kDAChCurrentCmd, noForce);
    EXPECT_NEAR(Out(0), 4.0, 0.001);
}

// The factor is 10 / F on the K7 and 5 / F on the K7.1, where F is CurrHi, or the booster's full
// scale when its rating is not 0: 10 / 20 = 0.5, and 5 / 100 = 0.05. The K7.1 limits reach 0.1 V
// past 0 and 5 V.
TEST_F(DaOutputs, RangeFactorByModelAndBooster) {
    struct Case { const char* model; double booster, shunt; int16_t currHi; float k, mx, mn; };
    const Case cases[] = {
        {"K7", 0, 0, 10, 1.0f, 10.0f, 0.0f},
        {"K7", 0, 0, 20, 0.5f, 10.0f, 0.0f},
        {"K7", 200, 100, 10, 0.1f, 10.0f, 0.0f},   // F = 10 A x 100 / 10
        {"K7", 0, 0, 0, 1.0f, 10.0f, 0.0f},        // no full scale: factor 1
        {"K7.1", 0, 0, 10, 0.5f, 5.1f, -0.1f},
        {"K7.1", 200, 100, 10, 0.05f, 5.1f, -0.1f},
    };
    for (const Case& c : cases) {
        UseModel(c.model);
        SetSys(kSP_BoosterCurr, Variant(c.booster));
        State().Booster.BoosterParams.at<Variant>(kBFP_ShuntSize) = Variant(c.shunt);
        State().Sys.CurrHi = c.currHi;
        float mx = 0, mn = 0;
        EXPECT_FLOAT_EQ(GetDARange(mx, mn), c.k) << c.model << " " << c.booster << " " << c.currHi;
        EXPECT_FLOAT_EQ(mx, c.mx);
        EXPECT_FLOAT_EQ(mn, c.mn);
    }
}

// The K7 falls back to a factor of 1 here; the K7.1 raises an error, so callers must be ready for
// it.
TEST_F(DaOutputs, ZeroFullScaleOnTheK71IsAClearError) {
    UseModel("K7.1");
    State().Sys.CurrHi = 0;
    float mx, mn;
    try {
        GetDARange(mx, mn);
        FAIL() << "no error raised";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Source(), "modOps.GetDARange");
        EXPECT_TRUE(e.Description().contains("full-scale current is 0")) << e.Description().toStdString();
    }
}

// The flag chooses which of the two references is the result. The line is volts = 0.02 + 1.1 x
// amps, so 4 A gives 4.42 V and 4.42 V gives 4 A back.
TEST_F(DaOutputs, CurrentCommandConversion) {
    State().Sys.ScaleFactors.at<float>(10) = 0.02f;   // offset
    State().Sys.ScaleFactors.at<float>(18) = 1.1f;    // slope
    float volts = 1.0f, amps = 0.0f;
    bool toAmps = false;
    ConvertICmd(volts, amps, toAmps);
    EXPECT_EQ(volts, 0.0f) << "0 A is exactly 0 V, not the offset";
    amps = 4.0f;
    ConvertICmd(volts, amps, toAmps);
    EXPECT_NEAR(volts, 4.42f, 1e-5);
    toAmps = true;
    amps = 0.0f;
    ConvertICmd(volts, amps, toAmps);
    EXPECT_NEAR(amps, 4.0f, 1e-5);
    volts = 12.0f;   // clamped into the range first, and the clamp written back
    ConvertICmd(volts, amps, toAmps);
    EXPECT_EQ(volts, 10.0f);
    EXPECT_NEAR(amps, (10.0f - 0.02f) / 1.1f, 1e-5);
}

// The direction to amps divides by the slope, (volts - offset) / slope, so 0 must be caught first
// and the message must name the setting.
TEST_F(DaOutputs, ZeroCommandSlopeIsAClearError) {
    State().Sys.ScaleFactors.at<float>(18) = 0.0f;
    float volts = 2.0f, amps = 0.0f;
    bool toAmps = true;
    try {
        ConvertICmd(volts, amps, toAmps);
        FAIL() << "no error raised";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Source(), "modOps.ConvertICmd");
        EXPECT_TRUE(e.Description().contains("ICmdSlope")) << e.Description().toStdString();
    }
}

TEST_F(DaOutputs, DeviceTypeTable) {
    struct Row { const char* name; int flags[6]; int iw, vw; };
    const Row rows[13] = {
        {"undesignated", {1, 0, 0, 0, 0, 1}, 1, 1},       {"Diode", {1, 0, 1, 0, 0, 1}, 1, 0},
        {"Zener Diode", {1, 0, 1, 0, 0, 1}, 1, 0},        {"NPN Transistor", {1, 0, 0, 0, 0, 1}, 1, 1},
        {"PNP Transistor", {1, 0, 0, 0, 0, 0}, -1, 1},    {"P-Darlington Trans", {0, 1, 0, 1, 0, 0}, -1, 1},
        {"N-Channel MOSFET", {0, 1, 0, 0, 0, 1}, 0, 1},   {"P-Channel MOSFET", {2, 1, 0, 0, 0, 0}, 0, 1},
        {"SCR", {0, 0, 1, 0, 0, 1}, 1, 0},                {"TRIAC", {0, 0, 1, 0, 0, 1}, 1, 0},
        {"IGBT", {2, 1, 0, 1, 0, 1}, 0, 1},               {"Thermal Test Die", {1, 0, 1, 0, 0, 0}, -1, 1},
        {"LED-Compensated", {1, 0, 1, 0, 0, 1}, 1, 0},
    };
    State().Sys.ScaleFactors.at<float>(11) = 0.4f;   // NullServoBias
    State().Sys.ScaleFactors.at<float>(15) = 0.9f;   // BoosterNullServoBias
    for (int t = 0; t <= 12; ++t) {
        const QString row = DevTypeRow(t);
        EXPECT_TRUE(row.size() == 32 || row.size() == 33) << t;
        EXPECT_TRUE(row.left(22).trimmed() == QLatin1String(rows[t].name)) << row.toStdString();
        for (double booster : {0.0, 200.0}) {
            // The booster rating must be stored before SetDevType, which picks the basal preload
            // by it.
            SetSys(kSP_BoosterCurr, Variant(booster));
            SetDevType(t);
            for (int i = 1; i <= 6; ++i)
                EXPECT_EQ(State().Instr.DevTypeFlags.at<int16_t>(i), rows[t].flags[i - 1]) << t << " flag " << i;
            EXPECT_EQ(Regs().IportPowerWeight, rows[t].iw) << t;
            EXPECT_EQ(Regs().VportPowerWeight, rows[t].vw) << t;
            // Flag 3 marks the types that use the booster's own bias: a diode gets 0.9 with a
            // booster and 0.4 without, an NPN transistor 0.4 in both cases.
            const bool boosterBias = booster > 0 && rows[t].flags[2] == 1;
            EXPECT_FLOAT_EQ(State().Sys.BasalPreload, boosterBias ? 0.9f : 0.4f) << t << " booster " << booster;
        }
    }
}

// The ports carry 20 W and 1.5 W. With the weights SetDevType stores, type 5 gives 20 - 1.5 =
// 18.5, and type 12 gives 1.5 less the radiant 0.25 = 1.25. The weights do not settle every type:
// types 0 and 3 both have 1 and 1, yet type 3 gives 20.29712 and not 21.5.
TEST_F(DaOutputs, DevicePowerByType) {
    // Vport 10 V at 2 A, Iport 3 V at 0.5 A.
    struct Case { int type; double led; float power; };
    const Case cases[] = {
        {11, 0, 3.5f}, {3, 0, 20.29712f}, {4, 0, 15.29856f}, {1, 0, 1.5f}, {0, 0, 21.5f},
        {6, 0, 20.0f}, {5, 0, 18.5f}, {12, 0.25, 1.25f},
    };
    for (const Case& c : cases) {
        SetDevType(c.type);
        State().Ops.LedRadiantPower = c.led;
        SetPortReads({{1, 10.0f}, {2, 2.0f}, {5, 3.0f}, {6, 0.5f}});
        float p = 0;
        CalcDevicePower(p);
        EXPECT_NEAR(p, c.power, 1e-4) << "device type " << c.type;
    }
}

// A gain above 0 is kept unless forced, and one of 0 or less gets the default. A diode with a
// booster differs: 10 is raised to 27 even unforced, while 29 and 30 stay even when forced.
// Without a booster the defaults are 3 lower on the K7.1, 27 against 30 for the diode and 21
// against 24 for the transistor.
TEST_F(DaOutputs, DefaultServoGain) {
    struct Case { double booster; int type; const char* model; int16_t gain; bool force; int16_t expected; };
    const Case cases[] = {
        {200, 1, "K7", 10, false, 27}, {200, 1, "K7", 29, true, 29},   {200, 1, "K7", 30, true, 30},
        {200, 3, "K7", 0, false, 24},  {200, 3, "K7", 10, false, 10},  {200, 3, "K7", 10, true, 24},
        {0, 1, "K7", 0, false, 30},    {0, 1, "K7.1", 0, false, 27},   {0, 1, "K7", 12, false, 12},
        {0, 3, "K7", 5, true, 24},     {0, 3, "K7.1", 5, true, 21},    {0, 3, "K7.1", -1, false, 21},
    };
    for (const Case& c : cases) {
        SetSys(kSP_BoosterCurr, Variant(c.booster));
        UseModel(c.model);
        SetDevType(c.type);
        State().Instr.ServoGain = c.gain;
        bool force = c.force;
        SetDefaultServoGain(force);
        EXPECT_EQ(State().Instr.ServoGain, c.expected)
            << "booster " << c.booster << " type " << c.type << " " << c.model << " gain " << c.gain;
    }
}

// The voltage is (T - intercept) / slope at the end of 0 to 200 degC where it is highest: 0 for a
// falling slope, 200 for a rising one. (200 + 600) / 500 = 1.6 V still fits the low compliance,
// 2.0 V does not.
TEST_F(DaOutputs, ComplianceFollowsTheChannelCalibration) {
    PowerUp(kTestResist);
    ASSERT_EQ(Regs().Compliance, 1);
    struct Case { double slope, intercept; int16_t compliance; };
    const Case cases[] = {
        {-500, 300, 0},    // 0.6 V at 0 degC
        {-500, 1000, 1},   // 2.0 V at 0 degC
        {500, -600, 0},    // 1.6 V at 200 degC
        {500, -800, 1},    // 2.0 V at 200 degC
        {0, 5, 0},         // no slope: 0 V
    };
    for (const Case& c : cases) {
        State().Setup.ChCalData.at<Variant>(2, 1) = Variant(c.slope);
        State().Setup.ChCalData.at<Variant>(2, 2) = Variant(c.intercept);
        AutoCompliance(2);
        EXPECT_EQ(Regs().Compliance, c.compliance) << c.slope << " " << c.intercept;
        EXPECT_EQ(K7().Regs().LoCompliance(), c.compliance == 0);
    }
    // Counts writes that reach the simulated hardware, since an unchanged Compliance alone could
    // not show a needless rewrite.
    const int writes = K7().Regs().senseWrites;
    AutoCompliance(9);   // outside 1..8: ignored
    AutoCompliance(2);   // no change wanted: not written
    EXPECT_EQ(K7().Regs().senseWrites, writes);
}

// One correction step from given port reads: the new command and whether it
// reached the output (standard model: output = 10 - 2 x command).
TEST_F(DaOutputs, CorrectionStepArithmetic) {
    ASSERT_TRUE(Init());
    State().Core.CurTestType = kTestResist;
    struct Case {
        const char* what;
        int type;
        int32_t mode;
        std::vector<std::pair<int, float>> reads;
        double led;
        float target, daIn, daOut;
        bool written;
        float power;
    };
    // A step adds 0.9 of the current error: 4.0 + 0.9 x (5 - 4) = 4.9. In power mode the error is
    // divided by the port voltage to become amps. The 2-terminal square-root step goes by
    // resistance: 3 V x 0.5 A is 1.5 W, or 6 ohms, so 2 W needs sqrt(2 / 6) = 0.577 A, and 0.9 of
    // the missing 0.077 is added. A target of 0 would give 1.0 - 3.6 = -2.6, which is raised to
    // the floor of 0.015.
    const Case cases[] = {
        {"current error corrected", 3, 1, {{1, 10}, {2, 4.0f}, {5, 0.7f}, {6, 0.0048f}}, 0, 5.0f, 4.0f, 4.9f, true, 40.0f},
        {"inside the dead band", 3, 1, {{1, 10}, {2, 4.9995f}, {5, 0.7f}, {6, 0.0048f}}, 0, 5.0f, 4.9f, 4.9f, false, 49.995f},
        {"never below half the low-range command", 3, 1, {{1, 10}, {2, 4.0f}, {5, 0.7f}, {6, 0.0048f}}, 0, 0.0f, 1.0f, 0.015f, true, 40.0f},
        {"power error over the port voltage", 3, 2, {{1, 10}, {2, 1.0f}, {5, 0.7f}, {6, 0.01f}}, 0, 12.0f, 1.0f, 1.0f + 0.9f * (12.0f - 10.00312f) / 10.0f, true, 10.00312f},
        {"start kick", 1, 2, {{1, 0}, {2, 0}, {5, 0}, {6, 0}}, 0, 0.5f, 0.2f, 0.2f + 0.9f * 0.03f, true, 0.0f},
        {"2-terminal without current: floor only", 1, 2, {{1, 0}, {2, 0}, {5, 2.0f}, {6, 0.001f}}, 0, 10.0f, 0.01f, 0.015f, true, 0.002f},
        {"2-terminal square-root step, radiant power added back", 12, 2, {{1, 0}, {2, 0}, {5, 3.0f}, {6, 0.5f}}, 0.25, 2.0f, 0.5f, 0.5f + 0.9f * (std::sqrt(2.0f / 6.0f) - 0.5f), true, 1.25f},
        {"panel pot: power only", 3, 0, {{1, 10}, {2, 4.0f}, {5, 0.7f}, {6, 0.0048f}}, 0, 5.0f, 4.0f, 4.0f, false, 40.0f},
    };
    for (const Case& c : cases) {
        SetDevType(c.type);
        State().Instr.PwrCtrlMode = c.mode;
        State().Ops.LedRadiantPower = c.led;
        SetPortReads({{1, 0}, {2, 0}, {5, 0}, {6, 0}});
        SetPortReads(c.reads);
        bool force = true;
        SetDA(7.5f, kDAChCurrentCmd, force);   // a marker the step overwrites when it writes
        float da = c.daIn, power = -1;
        CorrectDA(c.target, da, power);
        EXPECT_NEAR(da, c.daOut, 1e-4) << c.what;
        EXPECT_NEAR(power, c.power, 1e-3) << c.what;
        // When written, a command of 4.9 shows as 0.2 V; when not, the marker still shows as -5 V.
        EXPECT_NEAR(Out(0), c.written ? 10.0 - 2.0 * c.daOut : 10.0 - 15.0, 2e-3) << c.what;
    }
}

// A read of 4.0 is 20 percent off the target of 5 and keeps the hold; 4.6 is 8 percent off and
// drops it.
TEST_F(DaOutputs, CorrectionReleasesTheHighRangeHoldNearTheTarget) {
    ASSERT_TRUE(Init());
    SetDevType(3);
    State().Instr.PwrCtrlMode = kPwrCtrlAutoCurr;
    struct Case { float read; int16_t hold; };
    const Case cases[] = {{4.0f, 1}, {4.6f, 0}, {4.95f, 0}};
    for (const Case& c : cases) {
        State().Instr.HoldHiRange = 1;
        SetPortReads({{2, c.read}});
        float da = 4.0f, power = 0;
        CorrectDA(5.0f, da, power);
        EXPECT_EQ(State().Instr.HoldHiRange, c.hold) << c.read;
    }
}

TEST_F(DaOutputs, LinesWrittenDirectlyKeepTheLineImageTrue) {
    ASSERT_TRUE(Init());
    // A direct line write (the checkout drives single lines this way), then the
    // image-based writer switching the same line back.
    int16_t bank = 1, bit = 5;   // line 13, a power-stage line
    bool on = true;
    modMCcalls::SetDoutLine(bank, bit, on);
    ASSERT_TRUE(K7().Line(13));
    modMCcalls::SetDigLineTo(13, 0);
    EXPECT_FALSE(K7().Line(13)) << "the image missed the direct write and skipped the switch-off";

    modMCcalls::SetDoutBank(bank, 0x60);   // lines 13 and 14: the power stage conducts
    ASSERT_TRUE(K7().Line(13) && K7().Line(14));
    SetPowerStage(0);
    EXPECT_FALSE(K7().Line(13) || K7().Line(14));
}
