// The measurement-delay extrapolation back to the power-off instant, the
// junction voltage of a temperature and the polynomial fit.
#include "NumericFixture.h"

#include "interface/generated/Enums.h"
#include "server/io/numeric/modNumeric.h"

#include <cmath>
#include <functional>

using modNumeric::CalcPolyVal;
using modNumeric::CalcTj;
using modNumeric::CalcVj;
using modNumeric::ExtrapolateMeasDelay;
using modNumeric::FitWindowEnd;
using modNumeric::GetMeasDelaySamples;
using modNumeric::PolynomialFit;

namespace {

// Feeds the numeric routines with samples made from known formulas and compares the results with
// values worked out here in double precision. ExtrapolateMeasDelay fits a straight line in i^n and
// leaves the exponent, slope and intercept in the NumericTj state, and CalcTj then evaluates that
// line at a sample number. A test therefore prepares MeasDelayExtrap and the settings before a
// fit, and calls CalcTj only after one. The polynomial tests hand their coefficients on through
// shared state in the same way.
class ExtrapolationTest : public NumericTest {
protected:
    // Channel ch of an 8 x n table holds f(i) for i = 1..n.
    static VBArray Curve(int ch, int n, const std::function<double(int)>& f) {
        // Both dimensions start at 1, and samples are rounded to Single. Line reads the same
        // rounded samples, so the reference and the tested fit start from equal data.
        VBArray a(VarType::Single, 1, 8, 1, n);
        for (int i = 1; i <= n; ++i) a.set(ch, i, Variant(float(f(i))));
        return a;
    }
    // Least-squares line through (i^n, y_i), in double precision.
    static std::pair<double, double> Line(const VBArray& a, int ch, int start, int end, double n) {
        double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        // Both ends count, so the window 10..150 holds 141 samples. The window needs at least two,
        // because with one sample m * s4 equals s1 * s1 and the slope divides by zero.
        const double m = end - start + 1;
        for (int i = start; i <= end; ++i) {
            const double x = std::pow(i, n), y = a.get(ch, i).toDouble();
            s1 += x, s2 += y, s3 += x * y, s4 += x * x;
        }
        const double slope = (m * s3 - s1 * s2) / (m * s4 - s1 * s1);
        return {slope, s2 / m - slope * s1 / m};
    }
    NumericTjState& St() { return State().NumericTj; }
};

TEST_F(ExtrapolationTest, FitWindowAndDelaySamples) {
    const struct {
        int start, end;
    } win[] = {{1, 150}, {10, 150}, {30, 150}, {31, 155}, {50, 250}, {119, 595}, {120, 600}, {200, 600}};
    // The expected end is five times the start, but at least 150 and at most 600: 30 gives 150, 31
    // gives 155, and 200 would give 1000 but is held at 600.
    for (const auto& c : win) EXPECT_EQ(FitWindowEnd(c.start), c.end) << c.start;

    // The count is delay over period, rounded half to even: 25 / 10 = 2.5 gives 2 and 35 / 10 =
    // 3.5 gives 4. A period of 0.00001 is taken as seconds and gives the same 10 samples as 10
    // microseconds. A zero, negative, empty or non-numeric delay and a zero period give 1.
    const struct {
        Variant delay;
        float period;
        int samples;
    } md[] = {{Variant(100.0), 0.00001f, 10}, {Variant(100.0), 10.0f, 10}, {Variant(0.0), 10.0f, 1},
              {Variant(), 10.0f, 1},          {Variant(25.0), 10.0f, 2},   {Variant(35.0), 10.0f, 4},
              {Variant(-50.0), 10.0f, 1},     {Variant(100.0), 0.0f, 1},   {Variant("x"), 10.0f, 1}};
    for (const auto& c : md) {
        // The delay is not an argument. The routine reads it from setup value 6, so it has to be
        // stored before the call.
        State().Setup.SetupVals.set(6, c.delay);
        EXPECT_EQ(GetMeasDelaySamples(c.period), c.samples) << c.period;
    }
}

TEST_F(ExtrapolationTest, SearchFindsTheExponentOfTheCooling) {
    // True exponents on the grid of the first pass, of the second pass, and
    // outside the searched range (the search stays within 0.5 .. 0.7).
    const struct {
        double trueN, foundN;
    } cases[] = {{0.55, 0.55}, {0.65, 0.65}, {0.537, 0.537}, {0.663, 0.663}, {0.9, 0.7}, {0.3, 0.5}};
    for (const auto& c : cases) {
        // Clears the exponent of the previous case, so a search that did not run cannot pass on an
        // old value.
        St().MeasDelayExtrap = 0;
        const VBArray a = Curve(2, 700, [&](int i) { return 80.0 - 2.5 * std::pow(i, c.trueN); });
        ExtrapolateMeasDelay(a, 2, 10, false);
        EXPECT_NEAR(St().MeasDelayExtrap, c.foundN, 1e-5) << c.trueN;
        // The reference uses the exponent that was found, not the true one. This way slope and
        // intercept can also be checked for 0.9 and 0.3, where the search stops at its limit.
        // Start 10 gives the window end 150.
        const auto [slope, intercept] = Line(a, 2, 10, 150, St().MeasDelayExtrap);
        EXPECT_NEAR(St().ExtrapCoefs[0], slope, 1e-3 * std::fabs(slope)) << c.trueN;
        EXPECT_NEAR(St().ExtrapCoefs[1], intercept, 1e-3) << c.trueN;
        // Only with the true exponent does the line reproduce the curve. At sample 0 the power
        // term vanishes and the starting value 80 remains.
        if (c.trueN == c.foundN) {
            EXPECT_NEAR(CalcTj(0), 80.0, 0.01) << c.trueN;
            EXPECT_NEAR(CalcTj(40), 80.0 - 2.5 * std::pow(40, c.trueN), 0.01) << c.trueN;
        }
    }
}

TEST_F(ExtrapolationTest, FixedExponents) {
    const VBArray a = Curve(1, 300, [](int i) { return 60.0 - 1.5 * std::pow(i, 0.55); });
    // Square-root extrapolation: 0.5 without a search.
    State().Sys.SysParams.set(kSp_MDextrapSqrt, Variant(true));
    ExtrapolateMeasDelay(a, 1, 20, false);
    EXPECT_FLOAT_EQ(St().MeasDelayExtrap, 0.5f);
    auto line = Line(a, 1, 20, 150, 0.5);
    EXPECT_NEAR(St().ExtrapCoefs[0], line.first, 1e-4);
    // Switched off again so that the setting does not force 0.5 on the fits below.
    State().Sys.SysParams.set(kSp_MDextrapSqrt, Variant(false));

    // Keeping the exponent: 0.6 when none was chosen yet, else the present one.
    St().MeasDelayExtrap = 0;
    ExtrapolateMeasDelay(a, 1, 20, true);
    EXPECT_FLOAT_EQ(St().MeasDelayExtrap, 0.6f);
    line = Line(a, 1, 20, 150, 0.6);
    EXPECT_NEAR(St().ExtrapCoefs[0], line.first, 1e-4);
    EXPECT_NEAR(St().ExtrapCoefs[1], line.second, 1e-3);
    St().MeasDelayExtrap = 0.65f;
    // Start 40 moves the window end to 5 * 40 = 200, which is why the reference below runs over
    // 40..200.
    ExtrapolateMeasDelay(a, 1, 40, true);
    EXPECT_FLOAT_EQ(St().MeasDelayExtrap, 0.65f);
    line = Line(a, 1, 40, 200, 0.65);
    EXPECT_NEAR(St().ExtrapCoefs[1], line.second, 1e-3);
}

TEST_F(ExtrapolationTest, RisingSamplesGiveAFlatLineAtTheirMean) {
    const VBArray a = Curve(4, 200, [](int i) { return 30.0 + 0.01 * i; });
    ExtrapolateMeasDelay(a, 4, 10, false);
    // A straight fit would have a positive slope here, which is not accepted for a cooling curve,
    // so the slope must be exactly 0. With a zero slope CalcTj returns the mean at sample 0 too.
    EXPECT_EQ(St().ExtrapCoefs[0], 0.0f);
    EXPECT_NEAR(St().ExtrapCoefs[1], 30.0 + 0.01 * 80, 1e-4);   // mean of samples 10..150
    EXPECT_NEAR(CalcTj(0), 30.8, 1e-4);
}

TEST_F(ExtrapolationTest, TooFewOrMissingSamplesAreLogged) {
    // Marker values: both failing fits below must leave the earlier coefficients as they are.
    St().ExtrapCoefs[0] = -1.0f;
    St().ExtrapCoefs[1] = 50.0f;
    const VBArray a = Curve(1, 700, [](int i) { return 50.0 - std::sqrt(i); });
    ExtrapolateMeasDelay(a, 1, 600, true);   // window 600..600: one sample
    // Only 100 columns, so the fit runs past the table. The subscript error is caught and logged
    // inside the routine and does not reach the caller.
    const VBArray shortTable = Curve(1, 100, [](int) { return 40.0; });
    ExtrapolateMeasDelay(shortTable, 1, 10, true);   // window reaches 150
    EXPECT_EQ(St().ExtrapCoefs[0], -1.0f);
    EXPECT_EQ(St().ExtrapCoefs[1], 50.0f);
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("Error in ExtrapolateMeasDelay: the fit window from sample 600 to 600 holds too few samples"))
        << log.join("|").toStdString();
    EXPECT_TRUE(log.contains("Error in ExtrapolateMeasDelay: Subscript out of range"));
}

TEST_F(ExtrapolationTest, PolynomialFitTable) {
    const struct {
        int order;
        std::vector<double> coefs;   // constant term first
    } cases[] = {{0, {4.25}}, {1, {-3, 0.5}}, {2, {1, -2, 0.75}}, {3, {0.5, 1, -0.25, 0.125}}};
    for (const auto& c : cases) {
        // Element 0 is unused because the fit is given the points 1..8, with x running from -0.5
        // to 3.0 in steps of 0.5.
        std::vector<float> x(9), y(9);
        for (int k = 1; k <= 8; ++k) {
            x[size_t(k)] = float(k) * 0.5f - 1.0f;
            double v = 0, p = 1;
            for (double a : c.coefs) v += a * p, p *= x[size_t(k)];
            y[size_t(k)] = float(v);
        }
        // Preset so that the check below proves a successful fit clears the text.
        QString err = "old";
        PolynomialFit(x, y, 1, 8, c.order, err);
        ASSERT_TRUE(err.isEmpty()) << c.order;
        for (size_t k = 0; k < c.coefs.size(); ++k)
            EXPECT_NEAR(modNumeric::State().PolyCoefs(int(k) + 1, 1), c.coefs[k], 1e-5) << c.order << " " << k;
        float val = 0, slope = 0;
        // Evaluates the coefficients that the fit just left in the shared state, so it must follow
        // PolynomialFit.
        CalcPolyVal(1.5f, val, slope, err, false);
        double want = 0, dwant = 0, p = 1;
        for (size_t k = 0; k < c.coefs.size(); ++k) {
            // p holds 1.5^k, which also serves the derivative term of the next coefficient. For
            // order 2 the value is 1 - 3 + 1.6875 = -0.3125 and the slope is -2 + 2 * 0.75 * 1.5 =
            // 0.25.
            want += c.coefs[k] * p;
            if (k + 1 < c.coefs.size()) dwant += double(k + 1) * c.coefs[k + 1] * p;
            p *= 1.5;
        }
        EXPECT_NEAR(val, want, 1e-4) << c.order;
        EXPECT_NEAR(slope, dwant, 1e-4) << c.order;
    }
}

TEST_F(ExtrapolationTest, JunctionVoltageOfATemperature) {
    auto& cal = State().Setup.ChCalData;
    cal.set(3, 1, Variant(-500.0));   // degC per V
    cal.set(3, 2, Variant(350.0));
    State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompLinear)));
    // The linear calibration is inverted: (50 - 350) / -500 = 0.6 V. The last argument is taken
    // off the temperature first, so 5 gives (45 - 350) / -500 = 0.61 V.
    EXPECT_NEAR(CalcVj(Variant(int16_t(3)), 50.0f, 0.0f), 0.6, 1e-6);
    EXPECT_NEAR(CalcVj(Variant(3), 50.0f, 5.0f), 0.61, 1e-6);
    // A channel without a slope: 0 and a clear log line, no infinity.
    EXPECT_EQ(CalcVj(Variant(4), 50.0f, 0.0f), 0.0f);
    EXPECT_TRUE(LogLines().contains("Error in CalcVj: the calibration slope of channel 4 is 0"));

    // Table: channel 2 falls 2 mV per degC from 0.7 V at 0 degC.
    State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompTabular)));
    cal.set(2, 1, Variant(-500.0));
    VBArray t(VarType::Single, 1, 8, 0, 40);
    // Entries are 10 mV apart, which at 2 mV per degree is 5 degC. So 50 degC is entry 10 at 0.6
    // V, 45 degC is entry 9 at 0.61 V, and the table ends at 200 degC.
    for (int i = 0; i <= 40; ++i) t.set(2, i, Variant(float(0.7 - 0.01 * i)));
    State().Tables.TjCalTable = t;
    // The flag is tried in both states: CalcVj must hand it back as it found it, set after a good
    // lookup and clear after one beyond the table.
    State().Regs.TabLookupFailed = true;
    EXPECT_NEAR(CalcVj(Variant(2), 50.0f, 0.0f), 0.6, 1e-5);
    EXPECT_TRUE(State().Regs.TabLookupFailed);
    EXPECT_NEAR(CalcVj(Variant(2), 50.0f, 5.0f), 0.61, 1e-5);
    State().Regs.TabLookupFailed = false;
    EXPECT_EQ(CalcVj(Variant(2), 500.0f, 0.0f), 0.0f);   // beyond the table
    EXPECT_FALSE(State().Regs.TabLookupFailed);
}

}  // namespace
