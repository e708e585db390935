// The analyzer's input noise: standard normal values from a seeded generator,
// so a test that names the seed sees the same noise on every run, and every
// value of every capture is a fresh draw (captures are independent).
//
// Sixteen xoshiro128** streams run side by side, seeded from the one seed by
// splitmix64, so the generator loop vectorises; pairs of uniforms become
// normals by the Box-Muller transform, with the logarithm and the sine and
// cosine computed by polynomials accurate to about 1e-7.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Sim {

class NoiseSource {
public:
    static constexpr int kLanes = 16;
    static constexpr int kChunk = 2 * kLanes;   // values one step of the lanes yields

    explicit NoiseSource(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed);
    // n standard normal values.
    void Fill(float* out, long n);

private:
    alignas(64) std::array<std::array<uint32_t, kLanes>, 4> s_{};
    std::vector<float> spare_;   // values of a chunk not yet handed out
};

} // namespace Sim
