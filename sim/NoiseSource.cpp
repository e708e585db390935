#include "sim/NoiseSource.h"

#include "sim/Vectorise.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Sim {

namespace {

using Lanes = NoiseSource::Lanes;
constexpr int L = NoiseSource::kLanes;

uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// One chunk of 32 normals: the first 16 are r cos(theta), the next 16
// r sin(theta) of the same 16 pairs. Each lane takes two steps of
// xoshiro128++; the pair becomes two normals by the Box-Muller transform.
// Inlined into the vectorised loops of each build.
[[gnu::always_inline]] inline void NormalChunk(Lanes& s, float* co, float* si) {
    const float twoPow24 = 1.0f / 16777216.0f;
    const float ln2 = 0.693147180559945f;
    const float quarterPi = 0.785398163397448f;
    alignas(64) uint32_t w1[L], w2[L];
    // Two steps of xoshiro128++ in every lane.
    for (int l = 0; l < L; ++l) {
        uint32_t s0 = s[0][l], s1 = s[1][l], s2 = s[2][l], s3 = s[3][l];
        w1[l] = Rotl(s0 + s3, 7) + s0;
        uint32_t t = s1 << 9;
        s2 ^= s0; s3 ^= s1; s1 ^= s2; s0 ^= s3; s2 ^= t; s3 = Rotl(s3, 11);
        w2[l] = Rotl(s0 + s3, 7) + s0;
        t = s1 << 9;
        s2 ^= s0; s3 ^= s1; s1 ^= s2; s0 ^= s3; s2 ^= t; s3 = Rotl(s3, 11);
        s[0][l] = s0; s[1][l] = s1; s[2][l] = s2; s[3][l] = s3;
    }
    for (int l = 0; l < L; ++l) {
        // Radius from u in (0, 1): ln u = e ln 2 + ln m, m in [sqrt(1/2), sqrt(2)),
        // ln m = 2 atanh((m - 1) / (m + 1)). u is k / 2^24; the bits of k
        // less those of 2^24 sqrt(1/2) hold e above the mantissa's offset
        // from sqrt(1/2), so one subtraction splits them.
        const float k = float(w1[l] >> 8) + 0.5f;
        const int32_t i = int32_t(std::bit_cast<uint32_t>(k) - (0x3F3504F3u + (24u << 23)));
        const float e = float(i >> 23);
        const float m = std::bit_cast<float>((uint32_t(i) & 0x007FFFFFu) + 0x3F3504F3u);
        const float z = (m - 1.0f) / (m + 1.0f), z2 = z * z;
        // -2 ln u, the factors of two taken into the constants (exactly).
        const float r2 = e * (-2.0f * ln2) + (-4.0f * z) * (1.0f + z2 * (1.0f / 3 + z2 * (1.0f / 5 + z2 * (1.0f / 7 + z2 * (1.0f / 9)))));
        const float r = std::sqrt(r2);
        // Angle: a quadrant from the top 2 bits, a uniform phi in
        // (-pi/4, pi/4) from the next 24, taken signed so one multiply
        // scales them (the scaling by 2^-24 exact).
        const uint32_t w = w2[l];
        const float phi = (float(int32_t(w << 2) >> 8) + 0.5f) * (2.0f * quarterPi * twoPow24);
        const float p2 = phi * phi;
        const float sn = phi * (1.0f - p2 * (1.0f / 6 - p2 * (1.0f / 120 - p2 * (1.0f / 5040))));
        const float cs = 1.0f - p2 * (0.5f - p2 * (1.0f / 24 - p2 * (1.0f / 720 - p2 * (1.0f / 40320))));
        // Rotate by q quarter turns, exactly: odd turns swap (cos, sin) to
        // (-sin, cos), picked by a mask, and the signs come from the turn's
        // bits (sin negated on turns 2 and 3, cos on turns 1 and 2).
        const uint32_t odd = uint32_t(int32_t(w << 1) >> 31);   // all ones on odd turns
        const uint32_t cb = std::bit_cast<uint32_t>(cs), sb = std::bit_cast<uint32_t>(sn);
        const float a = r * std::bit_cast<float>((cb & ~odd) | (sb & odd));
        const float b = r * std::bit_cast<float>((sb & ~odd) | (cb & odd));
        const uint32_t flipSin = w & 0x80000000u, flipCos = (w ^ (w << 1)) & 0x80000000u;
        co[l] = std::bit_cast<float>(std::bit_cast<uint32_t>(a) ^ flipCos);
        si[l] = std::bit_cast<float>(std::bit_cast<uint32_t>(b) ^ flipSin);
    }
}

KESTREL_HOT void NormalChunks(Lanes& s, float* out, long chunks) {
    for (long c = 0; c < chunks; ++c) NormalChunk(s, out + c * 2 * L, out + c * 2 * L + L);
}

// A converter count of a value plus sigma times a draw: the product and the
// sum each rounded, as the converter's model takes them.
inline uint16_t NoisyCount(float v, float sigma, float z) { return CountOf(v + sigma * z); }

// The chunks' values added as they are drawn, so the counts are written in
// the same pass (a long capture is bound by its stores as much as by the
// generator): count j of out[j * stride] from values[j], or constant.
KESTREL_HOT void CountChunks(Lanes& s, const float* values, float constant, float sigma, long chunks,
                             uint16_t* out, long stride) {
    constexpr long G = 8;   // chunks drawn before they are added
    for (long c0 = 0; c0 < chunks; c0 += G) {
        const long g = std::min(G, chunks - c0);
        alignas(64) float z[G * 2 * L];
        for (long c = 0; c < g; ++c) NormalChunk(s, z + c * 2 * L, z + c * 2 * L + L);
        const long j0 = c0 * 2 * L, nv = g * 2 * L;
        uint16_t* o = out + j0 * stride;
        if (values && stride == 1)
            for (long l = 0; l < nv; ++l) o[l] = NoisyCount(values[j0 + l], sigma, z[l]);
        else if (stride == 1)
            for (long l = 0; l < nv; ++l) o[l] = NoisyCount(constant, sigma, z[l]);
        else
            for (long l = 0; l < nv; ++l) o[l * stride] = NoisyCount(values ? values[j0 + l] : constant, sigma, z[l]);
    }
}

// The counts of count values from the draws z (the spare ones, or a chunk's).
KESTREL_HOT void AddDraws(const float* values, float constant, float sigma, const float* z, long count,
                          uint16_t* out, long stride) {
    for (long j = 0; j < count; ++j) out[j * stride] = NoisyCount(values ? values[j] : constant, sigma, z[j]);
}

} // namespace

void NoiseSource::Seed(uint64_t seed) {
    uint64_t x = seed;
    for (int l = 0; l < L; ++l) {
        uint64_t a = SplitMix64(x), b = SplitMix64(x);
        if ((a | b) == 0) a = 1;   // a lane of zeros would stay zero
        s_[0][size_t(l)] = uint32_t(a);
        s_[1][size_t(l)] = uint32_t(a >> 32);
        s_[2][size_t(l)] = uint32_t(b);
        s_[3][size_t(l)] = uint32_t(b >> 32);
    }
    begin_ = end_ = 0;
}

const float* NoiseSource::TakeSpare(long n, long* taken) {
    // Values left from the last chunk first, so no draw is wasted or
    // repeated: all of them in order, or as many as asked from their end.
    const long k = std::min<long>(n, end_ - begin_);
    end_ -= int(k);
    *taken = k;
    return spare_.data() + end_;
}

const float* NoiseSource::NewSpare(long used) {
    NormalChunks(s_, spare_.data(), 1);
    begin_ = int(used);
    end_ = kChunk;
    return spare_.data();
}

// n draws in the order they are handed out: part(draws, j, count) takes
// count of them (the spare ones, or the first of a new chunk) for places
// j.., whole(j, chunks) whole chunks drawn in place for places j...
template <class Part, class Whole>
void NoiseSource::Draw(long n, Part part, Whole whole) {
    if (n <= 0) return;
    long k = 0;
    const float* spare = TakeSpare(n, &k);
    part(spare, 0, k);
    const long chunks = (n - k) / kChunk;
    whole(k, chunks);
    const long done = k + chunks * kChunk;
    if (done < n) part(NewSpare(n - done), done, n - done);
}

void NoiseSource::Fill(float* out, long n) {
    Draw(
        n, [out](const float* z, long j, long count) { std::copy(z, z + count, out + j); },
        [this, out](long j, long chunks) { NormalChunks(s_, out + j, chunks); });
}

void NoiseSource::AddToCounts(const float* values, float constant, float sigma, long n, uint16_t* out, long stride) {
    auto from = [values](long j) { return values ? values + j : nullptr; };
    Draw(
        n,
        [&](const float* z, long j, long count) { AddDraws(from(j), constant, sigma, z, count, out + j * stride, stride); },
        [&](long j, long chunks) { CountChunks(s_, from(j), constant, sigma, chunks, out + j * stride, stride); });
}

} // namespace Sim
