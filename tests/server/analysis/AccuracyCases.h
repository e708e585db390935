// The ladders on which the accuracy of the structure function is stated (the
// tests and bench_analysis read the same ones), and the analysis settings
// compared on them.
#pragma once

#include "LadderFixture.h"
#include "server/analysis/clsMETS.h"

#include <cstdint>

namespace AccuracyCases {

struct Case {
    const char* name;
    LadderFixture::Ladder ladder;
    uint32_t seed;   // of the noise
};

// A ladder from stage resistances (K/W) and stage time constants R C (s).
inline LadderFixture::Ladder FromTaus(std::vector<double> R, const std::vector<double>& tau) {
    LadderFixture::Ladder l;
    for (size_t i = 0; i < R.size(); ++i) l.C.push_back(tau[i] / R[i]);
    l.R = std::move(R);
    return l;
}

// Five stages from 10 us to 10 s, a decade and a quarter apart.
inline Case FiveStage() { return {"FiveStage", LadderFixture::MakeLadder(5, 1e-5, 10.0, 2.0), 5}; }
// Two stages whose time constants are only three times apart.
inline Case Close() { return {"Close", FromTaus({0.5, 1.0}, {1e-2, 3e-2}), 2}; }
// Three stages three decades apart.
inline Case Wide() { return {"Wide", FromTaus({0.3, 0.7, 1.0}, {1e-5, 1e-2, 10.0}), 3}; }

// One-second readings of the final capture (from 31 s on): long enough for
// the slowest stage of every case to settle.
constexpr int kFinalReadings = 1000;

// The analysis parameters that differ between the compared settings.
struct Settings {
    int16_t diffLen;
    int16_t order;
};
inline Settings Defaults() { return {7, 13}; }

// Puts the default parameter set with the given derivative window and METS
// order into the object's parameter file, where METS reads it.
inline void Apply(clsMETS& mets, const Settings& s) {
    VBArray p = mets.DefaultMETSParams();
    p.set(kPT_LagrangeDiffLen, Variant(s.diffLen));
    p.set(kPT_METSKernelOrder, Variant(s.order));
    mets.let_METSParams(p);
}

}  // namespace AccuracyCases
