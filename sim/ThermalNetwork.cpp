#include "sim/ThermalNetwork.h"

#include <Eigen/Dense>

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Sim {

ThermalNetwork::ThermalNetwork(const std::vector<double>& R, const std::vector<double>& C) {
    const size_t n = R.size();
    if (n == 0 || C.size() != n)
        throw std::invalid_argument("thermal network needs as many capacitances as resistances");
    for (size_t i = 0; i < n; ++i)
        if (!(R[i] > 0.0) || !(C[i] > 0.0))
            throw std::invalid_argument("thermal network values must be positive");

    // Conductance matrix of the ladder: node i to node i+1 through R[i], the
    // last node to the sink through R[n-1].
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(Eigen::Index(n), Eigen::Index(n));
    for (size_t i = 0; i < n; ++i) {
        const double g = 1.0 / R[i];
        G(Eigen::Index(i), Eigen::Index(i)) += g;
        if (i + 1 < n) {
            G(Eigen::Index(i + 1), Eigen::Index(i + 1)) += g;
            G(Eigen::Index(i), Eigen::Index(i + 1)) -= g;
            G(Eigen::Index(i + 1), Eigen::Index(i)) -= g;
        }
    }
    // C dT/dt = -G T + e1 P; with y = C^(1/2) T the system matrix becomes the
    // symmetric M = C^(-1/2) G C^(-1/2).
    Eigen::VectorXd s = Eigen::VectorXd::Zero(Eigen::Index(n));
    for (size_t i = 0; i < n; ++i) s(Eigen::Index(i)) = 1.0 / std::sqrt(C[i]);
    const Eigen::MatrixXd M = s.asDiagonal() * G * s.asDiagonal();
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(M);
    if (es.info() != Eigen::Success) throw std::invalid_argument("thermal network is singular");

    r_.resize(n);
    tau_.resize(n);
    totalR_ = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double lambda = es.eigenvalues()(Eigen::Index(k));
        const double v1 = es.eigenvectors()(0, Eigen::Index(k));
        tau_[k] = 1.0 / lambda;
        r_[k] = v1 * v1 / (C[0] * lambda);
        totalR_ += r_[k];
    }
    x_.assign(n, 0.0);
    riseKnown_ = false;
}

double ThermalNetwork::StepResponse(double t) const {
    if (t <= 0.0) return 0.0;
    double z = 0.0;
    for (size_t i = 0; i < r_.size(); ++i) z += r_[i] * (1.0 - std::exp(-t / tau_[i]));
    return z;
}

void ThermalNetwork::Reset() {
    x_.assign(r_.size(), 0.0);
    riseKnown_ = false;
}

double ThermalNetwork::Rise() const {
    if (!riseKnown_) {
        double s = 0.0;
        for (double v : x_) s += v;
        rise_ = s;
        riseKnown_ = true;
    }
    return rise_;
}

void ThermalNetwork::Advance(double dt, double power) {
    if (dt <= 0.0) return;
    const double* decay = DecaysOver(dt).data();
    const double* r = r_.data();
    double* x = x_.data();
    for (size_t i = 0; i < r_.size(); ++i) {
        const double target = r[i] * power;
        x[i] = target + (x[i] - target) * decay[i];
    }
    riseKnown_ = false;
}

const std::vector<double>& ThermalNetwork::DecaysOver(double dt) {
    constexpr size_t kSlots = 64;
    if (decays_.empty()) decays_.resize(kSlots);
    const uint64_t h = std::bit_cast<uint64_t>(dt) * 0x9E3779B97F4A7C15ull;
    Decays& d = decays_[size_t(h >> 58)];
    if (d.dt != dt) {
        d.dt = dt;
        d.factor.resize(r_.size());
        // A term fifty of its time constants on has settled (e^-50 is below
        // a double's resolution of its value): the die's fast terms mostly.
        // It takes its target exactly (its factor 0).
        for (size_t i = 0; i < r_.size(); ++i) d.factor[i] = dt > 50.0 * tau_[i] ? 0.0 : std::exp(-dt / tau_[i]);
    }
    return d.factor;
}

} // namespace Sim
