// The backward fourth-order low-pass filters, against a reference computed
// here in double precision in direct form I (a different arrangement of the
// same difference equation) and against the attenuation a low-pass must show.
#include "NumericFixture.h"

#include "interface/generated/Enums.h"
#include "server/io/numeric/modDigFilter.h"

#include <cmath>
#include <vector>

using namespace modNumeric;

namespace {

struct Section {
    double b0, b1, a2, c;
};

// Sections for the prewarped frequency w and damping factor k.
std::vector<Section> Design(double w, double k) {
    std::vector<Section> s;
    for (double d : {-0.57405 * k, -1.38585 * k}) {
        const double den = w * w + 1 - 2 * w * d;
        s.push_back({w * w / den, 2 * w * w / den, (den + 4 * w * d) / den, 2 * (1 - w * w) / den});
    }
    return s;
}

// y[n] = b0 x[n] + b1 x[n-1] + b0 x[n-2] + c y[n-1] - a2 y[n-2], run from the
// last sample to the first, the history starting at x0 (steady state).
std::vector<double> Reference(const std::vector<double>& x, double x0, const std::vector<Section>& secs) {
    std::vector<double> in(x.rbegin(), x.rend());
    for (const Section& s : secs) {
        std::vector<double> out(in.size());
        double x1 = x0, x2 = x0, y1 = x0, y2 = x0;
        for (size_t n = 0; n < in.size(); ++n) {
            const double y = s.b0 * in[n] + s.b1 * x1 + s.b0 * x2 + s.c * y1 - s.a2 * y2;
            x2 = x1;
            x1 = in[n];
            y2 = y1;
            y1 = y;
            out[n] = y;
        }
        in = out;
    }
    return std::vector<double>(in.rbegin(), in.rend());
}

// The cut-off and damping of the junction filter for a period in us and the
// maximum-frequency setting.
std::vector<Section> JunctionDesign(double periodUs, double fmax) {
    double fc = 0.5 / (periodUs * 1e-6) / 4;
    if (fc > fmax) fc = fmax;
    double k = -1.1 + (1 - (fc - 12000) / (fmax - 12000 + 10)) * (-1.5 + 1.1);
    if (k < -1.5) k = -1.5;
    return Design(std::tan(fc * 3.14159 * periodUs * 1e-6), std::fabs(k));
}

VBArray Table(int rows, const std::vector<double>& row, int filledRow) {
    VBArray a(VarType::Single, 1, rows, 1, int(row.size()));
    for (size_t i = 0; i < row.size(); ++i) a.set(filledRow, int(i) + 1, Variant(float(row[i])));
    return a;
}

std::vector<double> Row(const VBArray& a, int r, int n) {
    std::vector<double> v;
    for (int i = 1; i <= n; ++i) v.push_back(a.get(r, i).toDouble());
    return v;
}

std::vector<double> Singles(std::vector<double> v) {
    for (double& x : v) x = double(float(x));
    return v;
}

// The largest difference over the record, within tol. The filter keeps its
// coefficients and states as Singles, so it differs from the double-precision
// reference by a few parts in 10^5 at most.
void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    double worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - want[i]) > worst) worst = std::fabs(got[i] - want[i]), at = i;
    EXPECT_LE(worst, tol) << what << ": sample " << at + 1 << " is " << got[at] << ", want " << want[at];
}

class FilterTest : public NumericTest {
protected:
    void SetUp() override {
        NumericTest::SetUp();
        State().Sys.SysParams.set(kSP_TjFilterMaxFreq, Variant(int16_t(1)));
        State().Setup.SetupVals.set(3, Variant(int16_t(0)));
    }
};

TEST_F(FilterTest, StepAfterPowerOffMatchesTheReference) {
    // A record with a step: 1.2 V for the first 300 samples, then 0.6 V.
    std::vector<double> x(600);
    for (size_t i = 0; i < x.size(); ++i) x[i] = i < 300 ? 1.2 : 0.6;
    VBArray a = Table(8, x, 3);
    DigFilter(a, 3, 2.0f, 600);
    const auto want = Reference(Singles(x), 0.6, JunctionDesign(2, 12000));
    ExpectClose(Row(a, 3, 600), want, 3e-5, "step");
    // Backward in time: the edge is smeared into the samples before it, and
    // the samples after it stay at the final level.
    EXPECT_GT(a.get(3, 299).toDouble(), 0.6);
    EXPECT_LT(a.get(3, 299).toDouble(), 1.0);
    EXPECT_NEAR(a.get(3, 302).toDouble(), 0.6, 1e-5);
    EXPECT_NEAR(a.get(3, 1).toDouble(), 1.2, 1e-5);
    // Other rows are not touched.
    EXPECT_EQ(a.get(2, 50).toDouble(), 0.0);
}

TEST_F(FilterTest, SinesPassBelowAndAreCutAboveTheCutOff) {
    // 2 us period, maximum setting 1: cut-off 12 kHz, damping 1.5.
    const int n = 2000;
    for (const auto& [freq, gainLo, gainHi] : {std::tuple{500.0, 0.97, 1.0}, std::tuple{100000.0, 0.0, 0.02}}) {
        std::vector<double> x(n);
        for (int i = 0; i < n; ++i) x[size_t(i)] = 1.0 + 0.1 * std::sin(2 * M_PI * freq * i * 2e-6);
        VBArray a = Table(1, x, 1);
        DigFilter(a, 1, 2.0f, n);
        const auto got = Row(a, 1, n);
        const double x0 = (float(x[n - 1]) + float(x[n - 2]) + float(x[n - 3])) / 3.0;
        ExpectClose(got, Reference(Singles(x), x0, JunctionDesign(2, 12000)), 3e-5, "sine");
        // Amplitude in the middle of the record, away from the start-up.
        double lo = 1e9, hi = -1e9;
        for (int i = 500; i < 1500; ++i) {
            lo = std::min(lo, got[size_t(i)]);
            hi = std::max(hi, got[size_t(i)]);
        }
        const double gain = (hi - lo) / 0.2;
        EXPECT_GE(gain, gainLo) << freq;
        EXPECT_LE(gain, gainHi) << freq;
    }
}

TEST_F(FilterTest, ConstantRecordsPassUnchanged) {
    std::vector<double> x(300, 0.731);
    VBArray a = Table(2, x, 2);
    DigFilter(a, 2, 5.0f, 300);
    ExpectClose(Row(a, 2, 300), Singles(x), 1e-6, "DigFilter");

    State().Core.CurTestType = kTestResist;
    VBArray p(VarType::Single, 1, 4, 1, 300);
    VBArray init = VBArray::Singles(0, 7);
    const float level[5] = {0, 12.5f, 2.0f, 3.3f, 1.5f};
    for (int r = 1; r <= 4; ++r)
        for (int i = 1; i <= 300; ++i) p.set(r, i, Variant(level[r]));
    init.set(1, Variant(level[1]));
    init.set(2, Variant(level[2]));
    init.set(5, Variant(level[3]));
    init.set(6, Variant(level[4]));
    DigFilterCurrent(p, init, Variant(1e-4), 300);
    for (int r = 1; r <= 4; ++r) ExpectClose(Row(p, r, 300), std::vector<double>(300, level[r]), 2e-5, "current");

    VBArray w = Table(2, std::vector<double>(300, 42.0), 2);
    int16_t row = 2;
    DigFilterPower(w, row, Variant(2e-3), 300);
    ExpectClose(Row(w, 2, 300), std::vector<double>(300, 42.0), 1e-4, "power");
}

TEST_F(FilterTest, PeriodInSecondsIsTakenAsMicroseconds) {
    std::vector<double> x(200);
    for (size_t i = 0; i < x.size(); ++i) x[i] = i % 7 == 0 ? 0.9 : 0.7;
    VBArray us = Table(1, x, 1), s = Table(1, x, 1);
    DigFilter(us, 1, 5.0f, 200);
    DigFilter(s, 1, 0.000005f, 200);
    ExpectClose(Row(s, 1, 200), Row(us, 1, 200), 1e-6, "seconds");
}

TEST_F(FilterTest, TabularCalibrationKeepsEmptySamples) {
    State().Setup.SetupVals.set(3, Variant(int16_t(1)));
    std::vector<double> x(100, 0.65);
    x[40] = 0.0;
    x[41] = 0.0009;
    x[42] = 0.0011;
    VBArray a = Table(1, x, 1);
    DigFilter(a, 1, 10.0f, 100);
    EXPECT_EQ(a.get(1, 41).toSingle(), 0.0f);
    EXPECT_EQ(a.get(1, 42).toSingle(), 0.0009f);
    EXPECT_GT(a.get(1, 43).toSingle(), 0.1f);   // above 0.001: filtered
    // The filter state still ran through them: the neighbours are pulled down.
    EXPECT_LT(a.get(1, 40).toDouble(), 0.6);
    ExpectClose(Row(a, 1, 100), [&] {
        auto r = Reference(Singles(x), 0.65, JunctionDesign(10, 12000));
        r[40] = 0.0;
        r[41] = double(0.0009f);
        return r;
    }(), 3e-5, "tabular");
}

TEST_F(FilterTest, TwoTerminalBoosterFiltersTheVoltageRowsTwice) {
    State().Core.CurTestType = kTestResist;
    State().Instr.DevTypeFlags.set(3, Variant(int16_t(1)));
    State().Sys.SysParams.set(kSP_BoosterCurr, Variant(50.0));
    const int n = 120;
    const double t = 1e-4;
    VBArray p(VarType::Single, 1, 4, 1, n);
    VBArray init = VBArray::Singles(0, 7);
    std::vector<std::vector<double>> rows(5, std::vector<double>(size_t(n)));
    const double start[5] = {0, 10.0, 2.0, 3.0, 1.0};
    for (int r = 1; r <= 4; ++r)
        for (int i = 0; i < n; ++i) {
            rows[r][size_t(i)] = i < 60 ? start[r] * 1.5 : start[r];
            p.set(r, i + 1, Variant(float(rows[r][size_t(i)])));
        }
    init.set(1, Variant(float(start[1])));
    init.set(2, Variant(float(start[2])));
    init.set(5, Variant(float(start[3])));
    init.set(6, Variant(float(start[4])));
    DigFilterCurrent(p, init, Variant(t), n);

    const double fn = 0.5 / t;
    const auto first = Design(std::tan(t * (fn / 1.1) * 3.14159), 1.5);
    const auto second = Design(std::tan(t * (fn / 10) * 3.14159), 1.5);
    for (int r = 1; r <= 4; ++r) {
        auto want = Reference(Singles(rows[r]), start[r], first);
        if (r == 1 || r == 3) want = Reference(want, start[r], second);
        ExpectClose(Row(p, r, n), want, 5e-5 * start[r], "row");
    }
}

TEST_F(FilterTest, PulseCutOffIsLimitedTo5kHz) {
    State().Core.CurTestType = kTestPulse;
    const int n = 80;
    const double t = 1e-5;   // half the sample rate is 50 kHz
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[size_t(i)] = i < 30 ? 4.0 : 1.0;
    VBArray w = Table(2, x, 1);
    int16_t row = 1;
    DigFilterPower(w, row, Variant(t), n);
    const auto want = Reference(Singles(x), 1.0, Design(std::tan(t * 5000 * 3.14159), 1.5));
    ExpectClose(Row(w, 1, n), want, 1e-4, "pulse");
}

TEST_F(FilterTest, PowerFilterStartsFromTheLastTwentyColumns) {
    State().Core.CurTestType = kTestPowerCycle;
    // 100 columns; the last 20 hold 5.0, the filtered part 1..50 a ramp.
    std::vector<double> x(100, 5.0);
    for (int i = 0; i < 50; ++i) x[size_t(i)] = 2.0 + 0.01 * i;
    VBArray w = Table(1, x, 1);
    int16_t row = 1;
    const double t = 4e-3;
    DigFilterPower(w, row, Variant(t), 50);
    const double fn = 0.5 / t;
    const auto want = Reference(Singles(std::vector<double>(x.begin(), x.begin() + 50)), 5.0,
                                Design(std::tan(t * (fn / 1.2) * 3.14159), 1.5));
    ExpectClose(Row(w, 1, 50), want, 1e-4, "power");
    EXPECT_EQ(w.get(1, 51).toSingle(), 5.0f);
}

TEST_F(FilterTest, BadArgumentsLeaveTheSamplesAndAreLogged) {
    std::vector<double> x(50);
    for (int i = 0; i < 50; ++i) x[size_t(i)] = 1.0 + i;
    const std::vector<double> orig = Singles(x);

    VBArray a = Table(2, x, 1);
    DigFilterCurrent(a, VBArray::Singles(0, 7), Variant(0.0), 50);
    ExpectClose(Row(a, 1, 50), orig, 0, "zero interval");
    int16_t row = 1;
    DigFilterPower(a, row, Variant(), 50);
    ExpectClose(Row(a, 1, 50), orig, 0, "empty interval");
    DigFilter(a, 1, 0.0f, 50);
    ExpectClose(Row(a, 1, 50), orig, 0, "zero period");
    // Fewer than 20 columns for the power filter's start.
    VBArray shortRow = Table(1, std::vector<double>(x.begin(), x.begin() + 10), 1);
    DigFilterPower(shortRow, row, Variant(1e-3), 10);
    EXPECT_EQ(shortRow.get(1, 10).toSingle(), 10.0f);

    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("Error in DigFilterCurrent: Division by zero")) << log.join("|").toStdString();
    EXPECT_TRUE(log.contains("Error in DigFilterPower: Division by zero"));
    EXPECT_TRUE(log.contains("Error in DigFilter: Division by zero"));
    EXPECT_TRUE(log.contains("Error in DigFilterPower: Subscript out of range"));
}

}  // namespace
