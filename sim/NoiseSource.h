// The analyzer's input noise: standard normal values from a seeded generator,
// so a test that names the seed sees the same noise on every run, and every
// value of every capture is a fresh draw (captures are independent).
//
// Sixteen xoshiro128++ streams run side by side, seeded from the one seed by
// splitmix64, so the generator loop vectorises; pairs of uniforms become
// normals by the Box-Muller transform, with the logarithm and the sine and
// cosine computed by polynomials accurate to about 1e-7. No multiply and add
// are fused, so every build and processor computes the same values.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace Sim {

// A converter count of a value in counts (already offset by half a step, so
// truncation rounds): clamped to the converter's 0..65535.
inline uint16_t CountOf(float v) {
    const int32_t i = int32_t(std::min(v, 65535.0f));
    return uint16_t(std::max(i, 0));
}

class NoiseSource {
public:
    static constexpr int kLanes = 16;
    static constexpr int kChunk = 2 * kLanes;   // values one step of the lanes yields

    explicit NoiseSource(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed);
    // n standard normal values.
    void Fill(float* out, long n);
    // n converter counts out[j * stride], each value (values[j], or constant
    // when values is null) plus sigma times the next normal value, as
    // CountOf makes them: the draws of Fill, added as they are made.
    void AddToCounts(const float* values, float constant, float sigma, long n, uint16_t* out, long stride = 1);

    using Lanes = std::array<std::array<uint32_t, kLanes>, 4>;

private:
    // The values of the last chunk not yet handed out: spare_[begin_..end_).
    // Takes up to n of them (from the end); a new chunk in their place, of
    // which the first `used` are handed out.
    const float* TakeSpare(long n, long* taken);
    const float* NewSpare(long used);
    template <class Part, class Whole>
    void Draw(long n, Part part, Whole whole);

    alignas(64) Lanes s_{};
    alignas(64) std::array<float, kChunk> spare_{};
    int begin_ = 0, end_ = 0;
};

} // namespace Sim
