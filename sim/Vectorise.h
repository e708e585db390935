// Marks the simulator's per-sample loops: optimised fully and, on x86-64,
// built three times (AVX-512, AVX2, and the baseline) with the best one the
// processor runs chosen at load, so the plain loops over contiguous arrays
// run vectorised. No multiply and add are fused into one rounding, so every
// build computes the same values (the seeded noise among them).
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KESTREL_HOT \
    __attribute__((optimize("O3", "fp-contract=off"), target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define KESTREL_HOT
#endif
