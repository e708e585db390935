#include "sim/NoiseSource.h"

#include "sim/Vectorise.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Sim {

namespace {

using Lanes = std::array<std::array<uint32_t, NoiseSource::kLanes>, 4>;
constexpr int L = NoiseSource::kLanes;

uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// chunks x 32 normals: per chunk, the first 16 are r cos(theta), the next 16
// r sin(theta) of the same 16 pairs.
KESTREL_HOT void NormalChunks(Lanes& s, float* out, long chunks) {
    const float twoPow24 = 1.0f / 16777216.0f;
    const float ln2 = 0.693147180559945f;
    const float quarterPi = 0.785398163397448f;
    for (long c = 0; c < chunks; ++c) {
        alignas(64) uint32_t w1[L], w2[L];
        // Two steps of xoshiro128** in every lane.
        for (int l = 0; l < L; ++l) {
            uint32_t s0 = s[0][l], s1 = s[1][l], s2 = s[2][l], s3 = s[3][l];
            w1[l] = Rotl(s1 * 5u, 7) * 9u;
            uint32_t t = s1 << 9;
            s2 ^= s0; s3 ^= s1; s1 ^= s2; s0 ^= s3; s2 ^= t; s3 = Rotl(s3, 11);
            w2[l] = Rotl(s1 * 5u, 7) * 9u;
            t = s1 << 9;
            s2 ^= s0; s3 ^= s1; s1 ^= s2; s0 ^= s3; s2 ^= t; s3 = Rotl(s3, 11);
            s[0][l] = s0; s[1][l] = s1; s[2][l] = s2; s[3][l] = s3;
        }
        float* co = out + c * 2 * L;
        float* si = co + L;
        for (int l = 0; l < L; ++l) {
            // Radius from u in (0, 1): ln u = e ln 2 + ln m, m in [sqrt(1/2), sqrt(2)),
            // ln m = 2 atanh((m - 1) / (m + 1)).
            const float u = (float(w1[l] >> 8) + 0.5f) * twoPow24;
            const uint32_t bits = std::bit_cast<uint32_t>(u);
            uint32_t mb = (bits & 0x007FFFFFu) | 0x3F800000u;
            const uint32_t big = mb > 0x3FB504F3u ? 1u : 0u;   // m above sqrt(2): halve it
            mb -= big << 23;
            const float e = float(int32_t((bits >> 23) & 0xFFu) - 127 + int32_t(big));
            const float m = std::bit_cast<float>(mb);
            const float z = (m - 1.0f) / (m + 1.0f), z2 = z * z;
            const float lnm = 2.0f * z * (1.0f + z2 * (1.0f / 3 + z2 * (1.0f / 5 + z2 * (1.0f / 7 + z2 * (1.0f / 9)))));
            const float r = std::sqrt(-2.0f * (e * ln2 + lnm));
            // Angle: a quadrant from the top 2 bits, a uniform phi in
            // (-pi/4, pi/4) from the next 24.
            const uint32_t q = w2[l] >> 30;
            const float phi = ((float((w2[l] >> 6) & 0xFFFFFFu) + 0.5f) * twoPow24 - 0.5f) * (2.0f * quarterPi);
            const float p2 = phi * phi;
            const float sn = phi * (1.0f - p2 * (1.0f / 6 - p2 * (1.0f / 120 - p2 * (1.0f / 5040))));
            const float cs = 1.0f - p2 * (0.5f - p2 * (1.0f / 24 - p2 * (1.0f / 720 - p2 * (1.0f / 40320))));
            // Rotate by q quarter turns: odd turns swap (cos, sin) to (-sin, cos),
            // turns 2 and 3 negate both (the sign bit flipped).
            const float odd = float(q & 1u);
            const float cq = cs + odd * (-sn - cs), sq = sn + odd * (cs - sn);
            const uint32_t flip = (q & 2u) << 30;
            co[l] = std::bit_cast<float>(std::bit_cast<uint32_t>(r * cq) ^ flip);
            si[l] = std::bit_cast<float>(std::bit_cast<uint32_t>(r * sq) ^ flip);
        }
    }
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
    spare_.clear();
}

void NoiseSource::Fill(float* out, long n) {
    if (n <= 0) return;
    // Values left from the last call first, so no draw is wasted or repeated.
    const long fromSpare = std::min<long>(n, long(spare_.size()));
    std::copy(spare_.end() - fromSpare, spare_.end(), out);
    spare_.resize(spare_.size() - size_t(fromSpare));
    out += fromSpare;
    n -= fromSpare;
    const long whole = n / kChunk;
    NormalChunks(s_, out, whole);
    const long rest = n - whole * kChunk;
    if (rest > 0) {
        float chunk[kChunk];
        NormalChunks(s_, chunk, 1);
        std::copy(chunk, chunk + rest, out + whole * kChunk);
        spare_.assign(chunk + rest, chunk + kChunk);
    }
}

} // namespace Sim
