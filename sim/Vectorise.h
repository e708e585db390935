// Marks the simulator's per-sample loops: optimised fully and, on x86-64,
// built twice (AVX2 and the baseline) with the better one chosen at load, so
// the plain loops over contiguous arrays run vectorised.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KESTREL_HOT __attribute__((optimize("O3"), target_clones("avx2", "default")))
#else
#define KESTREL_HOT
#endif
