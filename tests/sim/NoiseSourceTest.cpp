#include "sim/NoiseSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

using Sim::NoiseSource;

namespace {

std::vector<float> Draw(uint64_t seed, long n) {
    NoiseSource s(seed);
    std::vector<float> v(static_cast<size_t>(n));
    s.Fill(v.data(), n);
    return v;
}

double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

} // namespace

// A seed names one sequence of draws: the same calls give the same values,
// whether the draws come as values or are added into converter counts; split
// into calls of other sizes, a capture takes the same draws, each once (the
// values of a chunk in another order where a call takes fewer than it holds).
TEST(NoiseSource, TheSameSeedGivesTheSameDrawsEachOnce) {
    const long sizes[] = {1, 31, 32, 33, 5, 64, 100, 1, 2, 4096, 7};
    const long total = 4000 * 32;
    NoiseSource values(7), counts(7);
    std::vector<float> drawn;
    long at = 0;
    for (int i = 0; at < total; ++i) {
        const long n = std::min(sizes[i % std::size(sizes)], total - at);
        std::vector<float> z(static_cast<size_t>(n));
        values.Fill(z.data(), n);
        drawn.insert(drawn.end(), z.begin(), z.end());
        // The other source takes its draws as counts: of a value 30000.5
        // with noise of 1.5 counts, or of a ramp of values, every other one.
        std::vector<float> ramp(static_cast<size_t>(n));
        for (long j = 0; j < n; ++j) ramp[size_t(j)] = 20000.5f + float(j);
        std::vector<uint16_t> got(static_cast<size_t>(2 * n));
        const bool steady = i % 2 == 0;
        counts.AddToCounts(steady ? nullptr : ramp.data(), 30000.5f, 1.5f, n, got.data(), 2);
        for (long j = 0; j < n; ++j) {
            const float noise = 1.5f * z[size_t(j)];
            const float v = (steady ? 30000.5f : ramp[size_t(j)]) + noise;
            ASSERT_EQ(got[size_t(2 * j)], uint16_t(v)) << "draw " << at + j;
        }
        at += n;
    }
    EXPECT_NE(Draw(8, 64), Draw(7, 64));
    std::vector<float> whole = Draw(7, total);
    std::sort(whole.begin(), whole.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, whole);
    NoiseSource reseeded(99);
    std::vector<float> skip(123);
    reseeded.Fill(skip.data(), 123);
    reseeded.Seed(7);
    std::vector<float> again(4096);
    reseeded.Fill(again.data(), 4096);
    EXPECT_EQ(again, Draw(7, 4096));
}

// The draws are standard normal (the Kolmogorov-Smirnov distance to the
// normal law, the moments, the tails) and independent: neighbours, the two
// values of one Box-Muller pair (16 apart in a chunk) and the lanes.
TEST(NoiseSource, TheDrawsAreIndependentStandardNormalValues) {
    const long n = 1 << 20;
    std::vector<float> z = Draw(1, n);
    double m1 = 0, m2 = 0, m3 = 0, m4 = 0, lag1 = 0, pair = 0, lane = 0, beyond3 = 0;
    for (long i = 0; i < n; ++i) {
        const double x = z[size_t(i)];
        m1 += x;
        m2 += x * x;
        m3 += x * x * x;
        m4 += x * x * x * x;
        if (std::fabs(x) > 3.0) ++beyond3;
        if (i > 0) lag1 += x * z[size_t(i - 1)];
        if (i % 32 < 16) pair += x * z[size_t(i + 16)];
        if (i % 32 < 15) lane += x * z[size_t(i + 1)];
    }
    const double sn = std::sqrt(double(n));
    EXPECT_NEAR(m1 / n, 0.0, 5.0 / sn);
    EXPECT_NEAR(m2 / n, 1.0, 5.0 * std::sqrt(2.0) / sn);
    EXPECT_NEAR(m3 / n, 0.0, 5.0 * std::sqrt(15.0) / sn);
    EXPECT_NEAR(m4 / n, 3.0, 5.0 * std::sqrt(96.0) / sn);
    EXPECT_NEAR(beyond3 / n, 2.0 * Phi(-3.0), 5.0 * std::sqrt(0.0027 / n));
    EXPECT_NEAR(lag1 / n, 0.0, 5.0 / sn);
    EXPECT_NEAR(pair / (n / 2), 0.0, 5.0 / std::sqrt(n / 2.0));
    EXPECT_NEAR(lane / (n * 15.0 / 32.0), 0.0, 5.0 / std::sqrt(n * 15.0 / 32.0));
    // The pair's radius squared is exponential with mean 2, whatever the
    // angle's quadrant: in each octant of the circle an eighth of the pairs.
    long octant[8] = {};
    for (long i = 0; i < n; i += 32)
        for (int l = 0; l < 16; ++l) {
            const double x = z[size_t(i + l)], y = z[size_t(i + l + 16)];
            const double a = std::atan2(y, x) + M_PI;
            ++octant[std::min(7, int(a / (M_PI / 4)))];
        }
    for (long c : octant) EXPECT_NEAR(double(c) / (n / 2), 0.125, 5.0 * std::sqrt(0.125 * 0.875 / (n / 2)));
    std::sort(z.begin(), z.end());
    double d = 0.0;
    for (long i = 0; i < n; i += 97) {
        const double f = Phi(z[size_t(i)]);
        d = std::max({d, std::fabs(f - double(i) / n), std::fabs(f - double(i + 1) / n)});
    }
    EXPECT_LT(d, 1.8 / sn);   // the 0.3 % level of the distance
}

// Every build of the generator (AVX-512, AVX2, the baseline) and
// every processor computes the same values: the same seed gives the same
// noise on any machine. A change of the generator changes these (and the
// noise every seeded test meets).
TEST(NoiseSource, EveryBuildComputesTheSameDraws) {
    const std::vector<float> z = Draw(1, 100000);
    uint64_t h = 1469598103934665603ull;
    for (float v : z) {
        h ^= std::bit_cast<uint32_t>(v);
        h *= 1099511628211ull;
    }
    EXPECT_EQ(h, 0x268433dca85dc0fdull) << std::hex << h;
    EXPECT_EQ(std::bit_cast<uint32_t>(z[0]), 0xbf71bfa7u);    // -0.9443...
    EXPECT_EQ(std::bit_cast<uint32_t>(z[1]), 0x3f99d122u);    // 1.2016...
    EXPECT_EQ(std::bit_cast<uint32_t>(z[16]), 0xbf341ef9u);   // -0.7035...: z[0]'s partner
}
