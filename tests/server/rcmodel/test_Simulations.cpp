// Square-wave, arbitrary-waveform and power-cycling simulations.
#include "RcTestUtil.h"

#include "common/VBFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace modModel;

namespace {

// Takes time constants first and resistances second, the order of row1 and row2 in the engine's
// model table. Both vectors must have the same length, since the loops below index row2 by the
// size of row1.
StageTable Foster(std::vector<double> tau, std::vector<double> R) {
    StageTable m;
    m.row1 = std::move(tau);
    m.row2 = std::move(R);
    return m;
}

// Periodic steady state from a cold start: the per-stage cycle map
// T -> a b T + R (1 - a) b is composed with itself 2^200 times (doubling),
// then the peak is read at the end of the pulse.
double SteadyPeakByStepping(const StageTable& m, double tp, double toff) {
    double peak = 0.0;
    for (size_t k = 0; k < m.row1.size(); ++k) {
        // a is the part of a temperature difference left after the pulse, b the part left after
        // the off time. A stage starting the pulse at T ends it at R + (T - R) a and cools to b
        // times that, which gives the map above.
        const double a = std::exp(-tp / m.row1[k]), b = std::exp(-toff / m.row1[k]);
        double alpha = a * b, beta = m.row2[k] * (1 - a) * b;
        for (int d = 0; d < 200; ++d) {
            // beta has to be updated before alpha is squared, because applying T -> alpha T + beta
            // twice gives alpha^2 T + alpha beta + beta. With alpha 0.5 and beta 1 the steps give
            // beta 1.5, then 1.875, closing in on the fixed point 1 / (1 - 0.5) = 2.
            beta = alpha * beta + beta;
            alpha = alpha * alpha;
        }
        // After the doublings beta is the stage's steady temperature at the start of a pulse. The
        // stage peaks may simply be added, since every stage is hottest at the same moment, the
        // end of the pulse.
        peak += m.row2[k] + (beta - m.row2[k]) * a;
    }
    return peak;
}

class SimEnv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ResetEngine();
        Engine().services.AppDataDir = dir.path() + "/";
        Engine().services.DataRoot = dir.path() + "/";
        // The callback holds a pointer to this fixture. The reset in TearDown drops it before the
        // fixture is destroyed.
        Engine().services.LogTest = [this](const QString& m) { logged << m; };
        QDir(dir.path()).mkpath("Waveform");
    }
    void TearDown() override { ResetEngine(); }
    // Puts the engine in the state that a square-wave run starts from: the model's own step
    // response on the standard time grid. The z vector is sized before DynaModel fills it, and the
    // first and last points are 1-based and inclusive, 1 to 169.
    void LoadGrid(const StageTable& m) {
        auto& e = Engine();
        e.record.curve.t = ModelTimeGrid();
        e.record.curve.z.assign(e.record.curve.t.size(), 0.0);
        StageTable copy = m;
        QString msg;
        DynaModel(e.record.curve.t, e.record.curve.Count(), copy, e.record.curve.z, copy.Count(), msg);
        e.firstPoint = 1;
        e.lastPoint = int16_t(e.record.curve.Count());
    }
    // The Waveform folder must exist, as SetUp ensures. The file is closed when f goes out of
    // scope, so the text is on disk before a caller has it read.
    void WriteWave(const QString& name, const QByteArray& text) {
        QFile f(dir.path() + "/Waveform/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
    QStringList logged;
};

TEST_F(SimEnv, ModelTimeGridHasTwoDigitDecades) {
    const auto g = ModelTimeGrid();
    // Twelve decades from 1e-6 to 1e6 with 14 points each, plus the end point: 12 * 14 + 1 = 169.
    // The values are compared exactly because other code looks up a grid time by equality, as
    // OneStageSquareWaveKnownPeak does with 1.0.
    ASSERT_EQ(g.size(), 169u);
    EXPECT_EQ(g.front(), 1e-6);
    EXPECT_EQ(g[1], 1.2e-6);
    EXPECT_EQ(g[14], 1e-5);
    EXPECT_EQ(g.back(), 1e6);
}

TEST_F(SimEnv, SquareWaveEqualsThePeriodicSteadyState) {
    const StageTable m = Foster({1e-3, 0.05, 2.0}, {0.3, 0.9, 1.8});
    for (int type : {0, 2}) {
        LoadGrid(m);
        // Starting at 1 makes the check for 0 below prove that SqSimulate wrote the result itself.
        int16_t err = 1;
        QString msg;
        SqSimulate(type, 1, 169, m, 3, QString(), err, msg);
        ASSERT_EQ(err, 0);
        auto& e = Engine();
        ASSERT_EQ(e.dutyFactors.size(), 10u);
        EXPECT_FLOAT_EQ(e.dutyFactors[0], 0.9f);
        // With the default list these are the duty factors 0.9, 0.5 and 0.02.
        for (int k : {0, 2, 6}) {
            const double D = e.dutyFactors[size_t(k)];
            for (int i : {20, 60, 90, 120}) {
                const double x = e.dutyResults[size_t(k)].t[size_t(i)];
                // For type 0 the time axis is the period, for type 2 the pulse duration. At x = 1
                // s and D = 0.5, type 0 means 0.5 s on and 0.5 s off, while type 2 means 1 s on
                // and 1 s off.
                const double tp = type == 0 ? x * D : x;
                const double toff = type == 0 ? x - tp : (1 - D) * tp / D;
                const double want = SteadyPeakByStepping(m, tp, toff);
                EXPECT_NEAR(e.dutyResults[size_t(k)].z[size_t(i)], want, 1e-6 * want) << type << " " << k << " " << i;
            }
        }
    }
}

TEST_F(SimEnv, OneStageSquareWaveKnownPeak) {
    const StageTable m = Foster({1.0}, {2.0});
    LoadGrid(m);
    auto& e = Engine();
    int16_t err = 1;
    QString msg;
    SqSimulate(2, 1, 169, m, 1, QString(), err, msg);
    const auto it = std::find(e.record.curve.t.begin(), e.record.curve.t.end(), 1.0);
    const size_t i = size_t(it - e.record.curve.t.begin());
    // Index 2 is the duty factor 0.5, so a pulse of 1 s is followed by 1 s off. The peak is 2 *
    // 0.63212 / 0.86466 = 1.4621.
    EXPECT_NEAR(e.dutyResults[2].z[i], 2 * (1 - std::exp(-1.0)) / (1 - std::exp(-2.0)), 1e-12);
}

TEST_F(SimEnv, CustomDutyFactorFileRules) {
    struct Case {
        QByteArray text;
        std::vector<float> want;
        QString log;
    };
    const std::vector<float> defaults{0.9f, 0.7f, 0.5f, 0.3f, 0.1f, 0.05f, 0.02f, 0.01f, 0.005f, 0.002f};
    // Comment lines and empty lines are skipped, but a line of blanks is an invalid entry. One
    // invalid entry, or fewer than five valid ones, brings back the whole default list. The limits
    // 0.0001 and 0.9999 are themselves allowed. Of the twelve entries in the last case the first
    // ten in file order are kept and then sorted, so 0.15 and 0.16 drop out although they are
    // larger than some that stay.
    const std::vector<Case> cases = {
        {"0.2\r\n'comment\r\n\r\n0.4\r\n0.1\r\n0.3\r\n0.5\r\n", {0.5f, 0.4f, 0.3f, 0.2f, 0.1f}, ""},
        {"0.2\r\n0.4\r\n0.1\r\n", defaults,
         "Custom duty factors file is has 3 valid entries.\r\nThis file must have at least 5 valid duty factors to be used."},
        {"0.2\r\n0.4\r\n1.0\r\n0.3\r\n0.5\r\n", defaults,
         "Invalid entry in Custom Duty Factor file: duty factors must be between 0.0001 and 0.9999"},
        {"0.2\r\n   \r\n0.3\r\n0.4\r\n0.5\r\n", defaults,
         "Invalid entry in Custom Duty Factor file: duty factors must be between 0.0001 and 0.9999"},
        {"0.9999\r\n0.0001\r\n0.3\r\n0.4\r\n0.5\r\n0.1\r\n0.11\r\n0.12\r\n0.13\r\n0.14\r\n0.15\r\n0.16\r\n",
         {0.9999f, 0.5f, 0.4f, 0.3f, 0.14f, 0.13f, 0.12f, 0.11f, 0.1f, 0.0001f}, ""},
    };
    for (const Case& c : cases) {
        QFile f(CustomDutyFactorFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        QString errText;
        // The count goes in as the room for 10 factors and comes back as the number in use, 5 in
        // the first case. The engine's list is cut to it before the comparison.
        int count = 10;
        okCustomDutyFactors(errText, count);
        EXPECT_EQ(errText, c.log);
        std::vector<float> got(Engine().dutyFactors.begin(), Engine().dutyFactors.begin() + count);
        EXPECT_EQ(got, c.want) << c.text.toStdString();
    }
}

TEST_F(SimEnv, ArbitraryWaveOfConstantPowerIsTheStepResponse) {
    const StageTable m = Foster({0.01, 0.5, 4.0}, {0.2, 0.7, 1.5});
    std::vector<float> result;
    int16_t cycles = 0, err = 1;
    QString msg;
    const float dt = 0.05f;
    ArbitSim(result, cycles, m, 3, 2, dt, {3.0f, 3.0f}, QString(), QString(), err, msg);
    ASSERT_EQ(err, 0) << msg.toStdString();
    ASSERT_GE(cycles, 20);
    EXPECT_EQ(cycles % 10, 0);
    for (int c = 1; c <= cycles; ++c) {
        // Under constant power the temperature keeps rising, so the peak of a cycle is its end
        // value: cycle 20 ends at 20 * 2 * 0.05 = 2 s. The step is widened from the float passed
        // to ArbitSim, so both sides use the same rounded duration.
        const double t = c * 2 * double(dt);
        double want = 0;
        for (int k = 0; k < 3; ++k) want += 3.0 * m.row2[size_t(k)] * (1 - std::exp(-t / m.row1[size_t(k)]));
        EXPECT_NEAR(result[size_t(c) - 1], want, 2e-6 * want) << c;
    }
}

TEST_F(SimEnv, ArbitraryWaveOneStageStopsAtCycle80) {
    std::vector<float> result;
    int16_t cycles = 0, err = 1;
    QString msg;
    ArbitSim(result, cycles, Foster({1.0}, {1.0}), 1, 1, 0.1f, {1.0f}, QString(), QString(), err, msg);
    EXPECT_EQ(cycles, 80);
    // Cycle 80 ends at 8 s, eight time constants, where about 0.0003 of the rise is still missing.
    // The expected value is therefore the response at 8 s and not 1.
    EXPECT_NEAR(result.back(), 1 - std::exp(-8.0), 1e-5);
}

// Peak per cycle of a wave repeated from a cold start, stepped cycle by cycle
// in double precision for as many cycles as asked.
std::vector<double> PeaksByStepping(const StageTable& m, double dt, const std::vector<double>& powers, int cycles) {
    std::vector<double> x(m.row1.size(), 0.0), decay(m.row1.size()), peaks;
    // The fraction of the remaining gap that a stage closes in one step. For 0.01 s against 1e4 s
    // it is about 1e-6, and 1 - exp(...) would lose some six digits to cancellation, an error that
    // matters over millions of cycles; expm1 keeps them.
    for (size_t i = 0; i < x.size(); ++i) decay[i] = -std::expm1(-dt / m.row1[i]);
    peaks.reserve(size_t(cycles));
    for (int c = 0; c < cycles; ++c) {
        double peak = 0.0;
        for (double p : powers) {
            double total = 0.0;
            for (size_t i = 0; i < x.size(); ++i) {
                // This update is exact for constant power during a step, so the step length brings
                // in no integration error. The stage temperatures carry over from cycle to cycle,
                // while the peak starts afresh in each.
                x[i] += (p * m.row2[i] - x[i]) * decay[i];
                total += x[i];
            }
            peak = std::max(peak, total);
        }
        peaks.push_back(peak);
    }
    return peaks;
}

TEST_F(SimEnv, ArbitraryWaveReachesTheSteadyStateOfItsSlowestStage) {
    // A fast device stage on a heat sink of 1e4 s, a 50 ms cycle of 20 ms on:
    // the sink alone needs some 1.4 million cycles to settle.
    const StageTable m = Foster({0.005, 1e4}, {1.0, 5.0});
    const std::vector<double> powers{2.0, 2.0, 0.0, 0.0, 0.0};
    std::vector<float> result;
    int16_t rows = 0, err = 1;
    QString msg;
    const QString file = dir.path() + "/arbit.txt";
    ArbitSim(result, rows, m, 2, 5, 0.01f, {2.0f, 2.0f, 0.0f, 0.0f, 0.0f}, file, QStringLiteral("w.txt"), err, msg);
    ASSERT_EQ(err, 0) << msg.toStdString();
    ASSERT_GE(rows, 20);
    ASSERT_EQ(int(result.size()), int(rows));
    const auto& cycles = Engine().waveCycles;
    // The rows of the result and the entries of waveCycles belong together by index. The row count
    // is 16 bits wide and rows are thinned out in long runs, so the cycle numbers have to be read
    // from waveCycles.
    ASSERT_EQ(int(cycles.size()), int(rows));
    const int last = int(cycles.back());
    // 4,000,000 cycles of 0.05 s are 200,000 s, twenty time constants of the sink, so the last
    // peak can stand for the steady state.
    const std::vector<double> truth = PeaksByStepping(m, 0.01, powers, 4000000);
    const double steady = truth.back();
    // The sink at the mean 0.8 W, plus the device stage's periodic peak.
    EXPECT_NEAR(steady, 0.8 * 5.0 + 2.0 * (1 - std::exp(-4.0)) / (1 - std::exp(-10.0)), 1e-3);
    // The last row is the settled peak, at the cycle where the peak settled.
    EXPECT_NEAR(result.back(), steady, 1e-3 * steady);
    // Cycles are counted from 1 and the vector from 0, hence the - 1. The next check looks at nine
    // tenths of the run, where the peak must still be outside the same tolerance, so a run that
    // goes on far too long fails as well.
    EXPECT_NEAR(truth[size_t(last) - 1], steady, 1e-3 * steady);
    EXPECT_GT(std::fabs(truth[size_t(0.9 * last) - 1] - steady), 1e-3 * steady) << "settled long before " << last;
    // The cycle reached, not the row count, goes to the client (packet
    // element 4) and into the file's heading; the last row names it too.
    EXPECT_GT(last, 1000000);
    // ArbitSim is called directly here, so the simulation type that selects the packet layout has
    // to be set by hand.
    Engine().simType = 1;
    Variant flag(std::make_shared<VBArray>(VBArray::Variants(1, 1))), packet;
    flag.array().set(1, Variant(false));
    PackSimGraphData(flag, packet);
    EXPECT_EQ(packet.array().get(4).toLong(), last);
    const QStringList lines = VB::ReadAllText(file).split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 7);
    EXPECT_EQ(lines[1], QStringLiteral("Data for Arbitrary Waveform file: w.txt"));
    EXPECT_EQ(lines[2], QStringLiteral("Cycles run: ") + QString::number(last) +
                            QStringLiteral(" (one row per cycle to cycle 5000, then rows at cycles spaced evenly in "
                                           "the logarithm)"));
    EXPECT_EQ(lines[3], QString(40, QLatin1Char('-')));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("# of Cycles  |")));
    // The table rows begin at index 6 of the split text, so the last one is at 6 + rows - 1.
    EXPECT_EQ(lines[6 + rows - 1].section('|', 0, 0).trimmed().toLongLong(), last);
    // Every row is the peak of the cycle it names, in ascending cycles.
    for (int r = 0; r < rows; r += 97) {
        // Rows are sampled at every 97th index. The tolerance is a part of the steady peak and not
        // of the row's own value, which is smaller early in the run.
        EXPECT_NEAR(result[size_t(r)], truth[size_t(cycles[size_t(r)]) - 1], 1e-4 * steady) << "row " << r;
        if (r > 0) {
            EXPECT_GT(cycles[size_t(r)], cycles[size_t(r) - 1]);
        }
    }
}

TEST_F(SimEnv, PowerCycleRequestsWithoutACycleAreRefusedWithTheReason) {
    const struct {
        const char *duty, *onTime, *power, *refTemp;
        double R;
        const char* refusal;
    } refused[] = {
        {"150", "1", "10", "25", 1.0, "The duty cycle must lie above 0 and at most 100 %"},
        {"-20", "1", "10", "25", 1.0, "The duty cycle must lie above 0 and at most 100 %"},
        {"0", "1", "10", "25", 1.0, "The duty cycle must lie above 0 and at most 100 %"},
        {"half", "1", "10", "25", 1.0, "The duty cycle must lie above 0 and at most 100 %"},
        {"50", "0", "10", "25", 1.0, "The on time must be greater than 0"},
        {"50", "1e39", "10", "25", 1.0, "The on time is not a finite number"},
        {"50", "1", "abc", "25", 1.0, "The power must be a number of watts, 0 or more"},
        {"50", "1", "", "25", 1.0, "The power must be a number of watts, 0 or more"},
        {"50", "1", "-10", "25", 1.0, "The power must be a number of watts, 0 or more"},
        {"50", "1", "1e39", "25", 1.0, "The power is not a finite number"},
        {"50", "1", "10", "abc", 1.0, "The reference temperature must be a number of \u00B0C"},
        {"50", "1", "10", " ", 1.0, "The reference temperature must be a number of \u00B0C"},
        {"50", "1", "10", "-1e39", 1.0, "The reference temperature is not a finite number"},
        {"50", "1", "3e38", "25", 10.0,
         "The temperatures are beyond a Single: the power or the model's resistances are too large"},
    };
    for (const auto& r : refused) {
        PwrCycResult out;
        PwrCycTmaxTmin(Foster({1.0}, {r.R}), 1, {r.duty, r.onTime, r.power, r.refTemp, ""}, out);
        EXPECT_EQ(out.msg, QStringLiteral("Error in PwrCycTmaxTmin: ") + r.refusal)
            << r.duty << " " << r.onTime << " " << r.power << " " << r.refTemp;
        // Even a refused request must leave finite temperatures in the result.
        EXPECT_TRUE(std::isfinite(out.tMax) && std::isfinite(out.tMin));
    }
    PwrCycResult r;
    PwrCycTmaxTmin(Foster({1.0}, {1.0}), 1, {"100", "1", "10", "25", ""}, r);
    EXPECT_EQ(r.msg, QString());
    // At 100 % there is no off time, so the temperature does not swing and both ends are the
    // steady value 25 + 10 = 35.
    EXPECT_FLOAT_EQ(r.tMax, r.tMin);
    // A number followed by its unit, a power of 0 and a temperature below 0
    // are a power cycle.
    PwrCycTmaxTmin(Foster({1.0}, {1.0}), 1, {"100", "1", "10 W", "-40", ""}, r);
    EXPECT_EQ(r.msg, QString());
    // The unit after the number is ignored, and the steady value is -40 + 10 = -30.
    EXPECT_FLOAT_EQ(r.tMax, -30.0f);
    PwrCycTmaxTmin(Foster({1.0}, {1.0}), 1, {"50", "1", "0", "25", ""}, r);
    EXPECT_EQ(r.msg, QString());
    EXPECT_FLOAT_EQ(r.tMax, 25.0f);
    EXPECT_FLOAT_EQ(r.tMin, 25.0f);
}

TEST_F(SimEnv, AbortedArbitraryWaveReportsTheAbort) {
    auto& e = Engine();
    e.simTask.registered = true;
    // A progress callback that returns false asks the simulation to stop.
    e.simTask.RaiseProgressData = [](const Variant&) { return false; };
    std::vector<float> result{7.0f};
    int16_t cycles = 0, err = 0;
    QString msg;
    ArbitSim(result, cycles, Foster({1.0}, {1.0}), 1, 1, 0.1f, {1.0f}, QString(), QString(), err, msg);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(msg, QStringLiteral("User aborted simulation."));
    // The 7 put in beforehand is still there: an aborted run leaves the caller's result as it was.
    EXPECT_EQ(result, std::vector<float>{7.0f});
}

TEST_F(SimEnv, WaveFileReading) {
    // Commas, blanks and line ends all separate items. The file announces three steps but gives
    // two powers, and the missing one is read as 0.
    WriteWave("ok.txt", "3, 0.5\r\n1 2\r\n");
    std::vector<float> p;
    int steps = 0;
    float dt = 0;
    QString msg;
    ASSERT_TRUE(ReadWaveFile(p, steps, dt, "ok.txt", msg));
    EXPECT_EQ(steps, 3);
    EXPECT_FLOAT_EQ(dt, 0.5f);
    EXPECT_EQ(p, (std::vector<float>{1.0f, 2.0f, 0.0f}));
    const struct {
        const char* name;
        const char* text;   // nullptr: no such file
        const char* error;
    } refused[] = {
        {"many.txt", "501, 0.1, 1", "More than 500 steps!"},
        {"empty.txt", "", "The file ends before the step count: it begins with the step count and the step duration (s), "
                          "then a power (W) per step"},
        {"count.txt", "2", "The file ends before the step duration: it begins with the step count and the step duration "
                           "(s), then a power (W) per step"},
        {"bad.txt", "2, 0.1, x, 1", "Item 3, the power of step 1, \"x\" is not a number"},
        {"text.txt", "two, 0.1, 1, 1", "Item 1, the step count, \"two\" is not a number"},
        {"none.txt", "0, 0.1, 1", "The step count 0 gives no step: a wave has 1 to 500 steps"},
        {"negative count.txt", "-2, 0.1, 1, 1", "The step count -2 gives no step: a wave has 1 to 500 steps"},
        {"missing.txt", nullptr, "File not found"},
        // Waves that could heat nothing.
        {"zero.txt", "2, 0, 1, 1", "The step duration must be greater than 0"},
        {"negative.txt", "2, -0.1, 1, 1", "The step duration must be greater than 0"},
        {"infinite.txt", "2, 0.1, 1, 1e39", "The power of step 2 is not a finite number"},   // beyond a Single
        {"..\\..\\etc\\passwd", nullptr, "Bad file name or number"},
    };
    for (const auto& r : refused) {
        if (r.text) WriteWave(r.name, r.text);
        EXPECT_FALSE(ReadWaveFile(p, steps, dt, r.name, msg)) << r.name;
        EXPECT_EQ(msg, QStringLiteral("Wavefile ") + r.name + " error: " + r.error);
    }
}

TEST_F(SimEnv, PowerCycleOneStage) {
    PwrCycResult r;
    // A duty cycle of "0.5" is taken as a fraction and "50" as a percentage; both mean 1 s on and
    // 1 s off.
    for (QString duty : {"0.5", "50"}) {
        PwrCycTmaxTmin(Foster({1.0}, {1.0}), 1, {duty, "1", "10", "25", ""}, r);
        EXPECT_EQ(r.msg, QString());
        // The peak is 25 + 10 * 0.63212 / 0.86466 = 32.311. One second of cooling leaves 0.36788
        // of the 7.311 K rise, so the minimum is 27.689.
        EXPECT_NEAR(r.tMax, 25 + 10 * (1 - std::exp(-1.0)) / (1 - std::exp(-2.0)), 1e-4);
        EXPECT_NEAR(r.tMin, 25 + std::exp(-1.0) * 10 * (1 - std::exp(-1.0)) / (1 - std::exp(-2.0)), 1e-4);
        // The profile covers one period with both ends included: it starts at the minimum, reaches
        // the peak at index 200, when the pulse ends, and is back at the minimum at index 400.
        ASSERT_EQ(r.profile.size(), 401u);
        EXPECT_FLOAT_EQ(r.profile[0], r.tMin);
        EXPECT_NEAR(r.profile[200], r.tMax, 1e-4);
        EXPECT_NEAR(r.profile[400], r.tMin, 1e-4);
    }
    PwrCycTmaxTmin(Foster({1.0}, {1.0}), 1, {"0", "1", "10", "25", ""}, r);
    EXPECT_EQ(r.msg, QStringLiteral("Error in PwrCycTmaxTmin: The duty cycle must lie above 0 and at most 100 %"));
}

}  // namespace
