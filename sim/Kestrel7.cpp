#include "sim/Kestrel7.h"

#include "platform/clock/Clock.h"
#include "sim/BoardStall.h"
#include "sim/Environment.h"
#include "sim/Vectorise.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sim {

namespace {

constexpr double kFull = 65536.0;
// The sense source's compliance levels (the voltage an open channel rises to).
constexpr double kComplianceHiVolts = 5.6;
constexpr double kComplianceLoVolts = 2.6;

inline uint16_t ClampCounts(double c) {
    if (c <= 0.0) return 0;
    if (c >= 65535.0) return 65535;
    return uint16_t(int(c + 0.5));
}

} // namespace

int Registers::Relay() const {
    if (relayByte == 0) return 0;
    for (int b = 0; b < 8; ++b)
        if (relayByte == (1 << b)) return b + 1;
    return -1;
}

int Registers::SenseChannel() const {
    for (int b = 0; b < 8; ++b)
        if (senseChannelByte == (1 << b)) return b + 1;
    return 0;
}

void Kestrel7::AiScan::SetSpans() {
    lo.resize(ranges.size());
    countsPerVolt.resize(ranges.size());
    for (size_t p = 0; p < ranges.size(); ++p) {
        double l, h;
        if (Daq::RangeSpan(ranges[p], &l, &h) != NOERRORS) { l = -10; h = 10; }
        lo[p] = l;
        countsPerVolt[p] = kFull / (h - l);
    }
}

double Kestrel7::Exponentials::At(double t) const {
    double v = c0;
    for (size_t i = 0; i < amp.size(); ++i) v += amp[i] * std::exp(-t / tau[i]);
    return v;
}

// What the sample kernel keeps between calls: the powers of the last terms,
// each block's term values, and the channel model of GenerateSamples.
struct Kestrel7::SampleScratch {
    std::vector<float> pwStore;
    std::vector<double> pwA;
    long pwLen = 0;
    std::vector<const float*> pw;
    std::vector<double> yBlock, aBlock;
    std::vector<float> amp;
    std::vector<long> span;
    Exponentials model;
    std::vector<double> y, tau;
    // Per place in a scan's channel queue: the terms' factors per sample,
    // exp(-dt / tau), and their logarithms, as the last scan there had them
    // (the busy reads repeat one scan and one network).
    struct Steps {
        double dt = -1.0;
        std::vector<double> tau, a, logA;
    };
    std::array<Steps, 16> steps;
};

Kestrel7::Kestrel7(const Settings& s)
    : st_(s), sink_(SinkTruth{s.sinkTemp, s.chamberLag, s.sinkMass, s.sinkToAir, s.sinkFlowRef}),
      booster_(s.booster), bath_(s.bath),
      tr_(s.trDelta, s.trLag, s.bath.present ? s.bath.startTemp : s.sinkTemp),
      tt_(s.ttDelta, s.ttLag, s.bath.present ? s.bath.startTemp : s.sinkTemp), noise_(s.noiseSeed),
      switching_(s.switching, s.noiseSeed), scratch_(std::make_unique<SampleScratch>()), stage_(st_, booster_, *this) {
    ThrowIfProblems(Check(st_));
    k71_ = st_.model.contains(QLatin1String("K7.1"));
    trInAir_ = st_.trPlace.compare(QLatin1String("Air"), Qt::CaseInsensitive) == 0;
    for (int ch = 1; ch <= 8; ++ch) SetDevice(ch, st_.channel[size_t(ch)]);
    if (st_.cycler.units > 0) cycler_ = std::make_unique<CyclerUnits>(st_.cycler);
    // What the bench was set to before this analyzer was switched on.
    bench_ = &Bench();
    calVolts_ = st_.calibrator.volts;
    calAmps_ = st_.calibrator.amps;
    chamberGen_ = bench_->chamberGeneration.load();
    tNow_ = Now();
}

Kestrel7::~Kestrel7() = default;

QString Kestrel7::Name() const { return QStringLiteral("SIM-2527"); }

void Kestrel7::Sync() {
    AdvanceTo(Now());
    ReadBench();
}

void Kestrel7::ReadBench() {
    Environment& b = *bench_;
    const int level = b.windLevel.load();
    const double flow = WindTunnelFlow(st_.Wind(), WindTunnelVolts(level));
    if (flow != flow_) {
        flow_ = flow;
        elecValid_ = false;
    }
    const uint64_t gen = b.chamberGeneration.load();
    if (gen != chamberGen_) {
        chamberGen_ = gen;
        sink_.SetTemp(b.chamberSetPoint.load());
        elecValid_ = false;
        if (!sink_.Dynamic()) {
            tr_.Advance(0.0, TrPlaceTemp());
            tt_.Advance(0.0, sink_.Temp());
        }
    }
    // The thermocouple calibrator's cabling and set point.
    const int tcPort = b.tcCalPort.load(), tcOpen = b.tcOpenPorts.load();
    const double tcTemp = b.tcCalSet.load() > 0 ? b.tcCalTemp.load() : 0.0;
    if (tcPort != tcCalPort_ || tcOpen != tcOpenPorts_ || tcTemp != tcCalTemp_) {
        tcCalPort_ = tcPort;
        tcOpenPorts_ = tcOpen;
        tcCalTemp_ = tcTemp;
        elecValid_ = false;
    }
    const bool supplyOff = b.extSupplyOff.load() != 0;
    if (supplyOff != benchSupplyOff_) {
        benchSupplyOff_ = supplyOff;
        elecValid_ = false;
    }
    const bool calSet = b.calSet.load() > 0;
    const double cv = calSet ? b.calVolts.load() : st_.calibrator.volts;
    const double ca = calSet ? b.calAmps.load() : st_.calibrator.amps;
    if (cv != calVolts_ || ca != calAmps_) {
        calVolts_ = cv;
        calAmps_ = ca;
        elecValid_ = false;
    }
    const Electrical& e = Elec();
    b.devicePower.store(e.power);
    const int h = e.heated;
    b.deviceType.store(h >= 1 && h <= 8 && Dev(h).Present() ? Dev(h).Truth().devType : 0);
}

double Kestrel7::TrPlaceTemp() const { return trInAir_ ? sink_.Ambient() : sink_.Temp(); }

bool Kestrel7::Dynamic() const {
    if (sink_.Dynamic()) return true;
    if (cycler_ && cycler_->Dynamic()) return true;
    // The sense current's own heating follows the junction voltage it heats.
    if (switching_.Truth().senseSelfHeating != 0.0 && SenseAmps() > 0.0) return true;
    const int path = HeatingPath();
    for (int ch = 1; ch <= 8; ++ch)
        if (InPath(path, ch) && Dev(ch).Present() && Dev(ch).TempDependent()) return true;
    return false;
}

void Kestrel7::SetSinkTemp(double t) {
    Sync();
    st_.sinkTemp = t;
    sink_.SetTemp(t);
    // A thermocouple without lag follows at once; the others from now on.
    tr_.Advance(0.0, TrPlaceTemp());
    tt_.Advance(0.0, sink_.Temp());
    elecValid_ = false;
}

void Kestrel7::SetNoise(double volts) {
    Sync();
    st_.noise = std::max(0.0, volts);
}

void Kestrel7::SetDevice(int channel, const DeviceTruth& d) {
    if (channel < 1 || channel > 8) return;
    ThrowIfProblems(CheckDevice(d, QStringLiteral("Channel") + QString::number(channel)));
    if (bench_) Sync();   // not while the constructor puts the devices in
    dev_[size_t(channel)] = Device(d);
    fail_[size_t(channel)] = DeviceFailure(d.failure);
    st_.channel[size_t(channel)] = d;
    elecValid_ = false;
}

int Kestrel7::ServoGain() const {
    // Line 10 high selects the low range (gains 1..14).
    return Line(10) ? regs_.servoCount + 1 : regs_.servoCount + 15;
}

double Kestrel7::AOutVolts(int chan) const {
    return chan >= 0 && chan < 4 ? aout_[size_t(chan)] : 0.0;
}

double Kestrel7::CurrentCommandAmps() const { return CommandAmpsAt(aout_[0]); }

double Kestrel7::CommandAmpsAt(double out) const {
    const bool k71 = k71_;
    double value = k71 ? out : (10.0 - out) / 2.0;
    // Through the booster the command is scaled to the booster's full scale.
    if (booster_.Coupled()) return booster_.CommandAmps(value, k71 ? 5.0 : 10.0);
    // The command input ignores less than half a millivolt (the converter
    // cannot reach the end of its range exactly).
    if (value < 0.0005) value = 0.0;
    if (st_.currLimit <= 0.0 || st_.icmdSlope == 0.0) return 0.0;
    const double k = (k71 ? 5.0 : 10.0) / st_.currLimit;
    double amps = (value / k - st_.icmdOffset) / st_.icmdSlope;
    return std::clamp(amps, 0.0, st_.currLimit);
}

StageControls Kestrel7::Controls() const {
    StageControls c;
    c.lines = uint32_t(banks_[0]) | uint32_t(banks_[1]) << 8 | uint32_t(banks_[2]) << 16;
    c.mains = st_.powered && !faults_.analyzerPowerOff;
    c.supplies = c.mains && suppliesOn_;
    c.pulseExpired = pulseExpired_;
    c.commandAmps = CurrentCommandAmps();
    c.preload = std::max(0.0, -aout_[1]);
    c.servoGain = ServoGain();
    c.relayByte = regs_.relayByte;
    c.senseChannel = regs_.SenseChannel();
    c.interlockOpen = faults_.interlockOpen;
    c.noPortCurrent = faults_.noPortCurrent;
    c.fuseBlown = faults_.fuseBlown;
    c.noExtSupply = NoExtSupply();
    c.calVolts = calVolts_;
    c.calAmps = calAmps_;
    c.booster = BoosterBus();
    return c;
}

BoosterSupply Kestrel7::BoosterBus() const {
    const Environment& b = *bench_;
    return BoosterSupply{b.boosterVolts.load(), b.boosterAmps.load(), b.boosterOutput.load() == 1};
}

const Electrical& Kestrel7::Elec() {
    // A busy poll asks for the stage several times at one instant.
    if (elecValid_ && elecAt_ == tNow_ && faults_ == elecFaults_ && BoosterBus() == elecBooster_) return stage_.Last();
    const StageControls c = Controls();
    const Electrical& e = stage_.Update(tNow_, c);
    elecAt_ = tNow_;
    elecFaults_ = faults_;
    elecBooster_ = c.booster;
    elecValid_ = true;
    return e;
}

int Kestrel7::HeatingPath() const { return stage_.Path(regs_.relayByte, regs_.SenseChannel()); }

int Kestrel7::PoweredChannel() const { return PowerStage::Lead(HeatingPath()); }

double Kestrel7::HeatingCurrent() {
    Sync();
    return Elec().current;
}

double Kestrel7::ServoVolts() {
    Sync();
    return Elec().servo;
}

double Kestrel7::DevicePower(int channel) {
    Sync();
    const Electrical& e = Elec();
    return channel >= 1 && channel <= 8 && InPath(e.path, channel) ? e.chPower[size_t(channel)] : 0.0;
}

double Kestrel7::JunctionTemp(int channel) {
    Sync();
    if (channel < 1 || channel > 8) return PlaceTemp();
    if (CyclerDutOn(channel)) return cycler_->JunctionTemp(cycler_->DutPort());
    return CaseTemp(channel) + Dev(channel).Network().Rise();
}

bool Kestrel7::HeaterOn() const {
    // Relay driver 1 switches the oven or bath heater.
    return bath_.Present() && st_.powered && !faults_.analyzerPowerOff && (regs_.relayByte & 1) != 0;
}

double Kestrel7::PlaceTemp() const { return bath_.Present() ? bath_.Temp() : sink_.Temp(); }

const Device& Kestrel7::Dev(int channel) const {
    if (cycler_ && channel == 1) {
        const Device* d = cycler_->Dut();
        return d ? *d : none_;
    }
    return dev_[size_t(channel)];
}

double Kestrel7::CaseTemp(int channel) const {
    if (CyclerDutOn(channel)) return cycler_->CaseTemp(cycler_->DutPort());
    return bath_.Present() ? bath_.DeviceTemp(channel) : sink_.Temp();
}

double Kestrel7::PulseEnd() const {
    if (!Line(15) || regs_.pdurCount <= 0 || stageOnTime_ < 0.0 || pulseExpired_ || !stageTimed_) return -1.0;
    if (!(Line(13) && Line(14))) return -1.0;
    return stageOnTime_ + regs_.pdurCount * 1e-4;
}

double Kestrel7::SenseAmps() const {
    // The sense source when it is switched on; with the power module enabled
    // (supplies and line 12) the module passes the selected sense current
    // itself whenever its heating current is off.
    const bool source = !regs_.SenseOff();
    const bool module = suppliesOn_ && Line(12);
    if (!source && !module) return 0.0;
    if (!regs_.SecondSource()) return st_.senseAmps1;
    return regs_.FiveMilliamp() ? st_.senseAmps2 : st_.senseAmpsAdj;
}

bool Kestrel7::TcPortInput(int port, const ChannelError& err, double slope, double offset, Exponentials* m) const {
    if (tcCalPort_ == port) {
        // The calibrator's voltage, linearised by the port's input stage.
        const double t = TcCalibratorPortDegrees(st_.tcCalibrator, tcCalTemp_);
        m->c0 = std::isfinite(t) ? (err.Apply(t) - offset) / slope : 10.0;
        return true;
    }
    const bool unplugged = (port == 1 && st_.trOpen) || (port == 2 && st_.tsOpen) || (port == 3 && st_.ttOpen);
    if (((tcOpenPorts_ >> port) & 1) || unplugged) {
        m->c0 = 10.0;   // an open thermocouple input drives up-scale
        return true;
    }
    return false;
}

void Kestrel7::ThermocoupleModel(const Thermocouple& tc, double slope, double offset, Exponentials* m) const {
    const int port = &tc == &tr_ ? 1 : 3;
    const ChannelError& err = &tc == &tr_ ? st_.errors.tr : st_.errors.tt;
    if (TcPortInput(port, err, slope, offset, m)) return;
    const double target = tc.Target(bath_.Present() ? PlaceTemp() : (&tc == &tr_ ? TrPlaceTemp() : sink_.Temp()));
    m->c0 = (err.Apply(target) - offset) / slope;
    if (tc.Lag() > 0.0 && tc.Temp() != target) {
        m->amp.push_back((tc.Temp() - target) * (1.0 + err.gain) / slope);
        m->tau.push_back(tc.Lag());
    }
}

void Kestrel7::SenseModel(const Electrical& e, Exponentials* m) const {
    // The sense amplifier: zero - g x Vj, gain 2 at Hi compliance, 5 at Lo.
    const bool lo = regs_.LoCompliance();
    const double g = lo ? 5.0 : 2.0;
    const double zero = -2.0 * st_.opAmpOffset;
    const int ch = regs_.SenseChannel();
    m->c0 = zero;
    if (ch < 1) return;   // no channel (or several) on the amplifier
    const double amps = SenseAmps();
    if (amps <= 0.0) {
        m->c0 = zero - g * st_.senseOpenVolts;
        return;
    }
    const ChannelError& err = st_.errors.sense[size_t(ch)];
    if (st_.calibrator.present) {
        // The calibrator's load resistor on every channel of the sense cable.
        m->c0 = zero - g * err.Apply(SenseDividerVolts(amps, st_.calibrator.loadOhms));
        return;
    }
    const Device& d = Dev(ch);
    if (CyclerDutOn(ch) && cycler_->Shorted(cycler_->DutPort())) {
        m->c0 = zero - g * err.Apply(cycler_->Truth().port[size_t(cycler_->DutPort())].shortVolts);
        return;
    }
    if (!d.Present() || fail_[size_t(ch)].Open() ||
        (CyclerDutOn(ch) && cycler_->Open(cycler_->DutPort()))) {   // the source rises to its compliance
        m->c0 = zero - g * (lo ? kComplianceLoVolts : kComplianceHiVolts);
        return;
    }
    if (fail_[size_t(ch)].Shorted()) return;   // a shorted junction reads 0 V
    // While heating current flows the channel reads the device's voltage at
    // that current.
    if (InPath(e.path, ch) && e.current > 0.0 && !fail_[size_t(ch)].LeadShorted()) {
        m->c0 = zero - g * stage_.DeviceVolts(ch, e.current);
        return;
    }
    // Tj = sink + sum_i x_i, each Foster term relaxing towards r_i P.
    double a, b;
    d.JunctionLine(amps, &a, &b);
    const ThermalNetwork& net = d.Network();
    double P = JunctionPower(ch, e);
    if (CyclerDutOn(ch) && !cycler_->Heats(cycler_->DutPort())) P = 0.0;
    double steady = 0.0;
    for (size_t i = 0; i < net.Terms(); ++i) steady += net.FosterR()[i] * P;
    // The curvature c (Tj - 25)^2 is taken about the steady junction
    // temperature for the decaying terms (their second order is dropped).
    const double tjSteady = CaseTemp(ch) + steady;
    const double c = st_.bath.curvature[size_t(ch)];
    const double slope = b + 2.0 * c * (tjSteady - 25.0);
    for (size_t i = 0; i < net.Terms(); ++i) {
        const double y = net.State()[i] - net.FosterR()[i] * P;
        if (y == 0.0) continue;
        m->amp.push_back(-g * (1.0 + err.gain) * slope * y);
        m->tau.push_back(net.FosterTau()[i]);
    }
    m->c0 = zero - g * err.Apply(a + b * tjSteady + c * (tjSteady - 25.0) * (tjSteady - 25.0));
    // The decaying error after the heating current of this device stopped.
    if (switching_.Active(ch, tNow_)) {
        m->amp.push_back(-g * (1.0 + err.gain) * switching_.ErrorAt(tNow_));
        m->tau.push_back(switching_.Truth().timeConstant);
    }
}

void Kestrel7::SwitchedOff(double t, int path) { switching_.SwitchOff(t, path); }

double Kestrel7::JunctionPower(int ch, const Electrical& e) const {
    if (InPath(e.path, ch) && e.power > 0.0) return e.chHeat[size_t(ch)];   // less what leaves as light
    if (ch != regs_.SenseChannel() || switching_.Truth().senseSelfHeating == 0.0) return 0.0;
    const Device& d = dev_[size_t(ch)];
    const double amps = SenseAmps();
    if (!d.Present() || amps <= 0.0) return 0.0;
    double a, b;
    d.JunctionLine(amps, &a, &b);
    return switching_.SelfHeatPower(amps, a + b * (CaseTemp(ch) + d.Network().Rise()));
}

void Kestrel7::ChannelModel(int chan, const Electrical& e, Exponentials* m) const {
    m->c0 = 0.0;
    m->amp.clear();
    m->tau.clear();
    if (!st_.powered || faults_.analyzerPowerOff) return;
    switch (chan) {
    case 0:
        if (!TcPortInput(2, st_.errors.ts, st_.slopeTs, st_.offsetTs, m))
            m->c0 = (st_.errors.ts.Apply(PlaceTemp()) - st_.offsetTs) / st_.slopeTs;
        return;
    case 1: m->c0 = st_.errors.vportV.Apply(e.vportV) / st_.vportVSense; return;
    case 2:
        m->c0 = faults_.interlockOpen ? 10.0
                : Line(8) ? st_.errors.vportILo.Apply(e.vportI) / st_.vportILo
                          : st_.errors.vportIHi.Apply(e.vportI) / st_.vportIHi;
        return;
    case 3: ThermocoupleModel(tr_, st_.slopeTr, st_.offsetTr, m); return;
    case 4:
        // In pulse mode (line 15) the input carries the servo output while the
        // regulator drives (an ideal one only while current flows); otherwise,
        // as in every steady-state test, it is the Tt thermocouple.
        if (Line(15) && e.driving && (stage_.Loop().Truth().present || e.current > 0.0)) m->c0 = e.servo;
        else ThermocoupleModel(tt_, st_.slopeTt, st_.offsetTt, m);
        return;
    case 5: m->c0 = st_.errors.iportV.Apply(e.iportV) / st_.iportVSense; return;
    case 6:
        m->c0 = faults_.interlockOpen ? 10.0
                : Line(9) ? st_.errors.iportILo.Apply(e.iportI) / st_.iportILo
                          : st_.errors.iportIHi.Apply(e.iportI) / st_.iportIHi;
        return;
    case 7: SenseModel(e, m); return;
    default: return;
    }
}

double Kestrel7::ChannelVolts(int chan, const Electrical& e) const {
    Exponentials m;
    ChannelModel(chan, e, &m);
    return m.At(0.0);
}

namespace {

constexpr int kBlock = 4096;
constexpr double kNegligibleCounts = 1e-6;

// One block's model values: base plus each term's amplitude times its powers
// a^j over the samples where it still counts. Plain loops over contiguous
// arrays, so the compiler vectorises them.
KESTREL_HOT void TermsKernel(float* buf, long nb, float base, const float* amp, const float* const* pw,
                             const long* len, size_t m) {
    for (long j = 0; j < nb; ++j) buf[j] = base;
    for (size_t i = 0; i < m; ++i) {
        const float ai = amp[i];
        const float* p = pw[i];
        const long n = len[i];
        for (long j = 0; j < n; ++j) buf[j] += ai * p[j];
    }
}

// The block's counts without noise: each value (buf[j], or base where no
// term counts), as the converter takes it.
KESTREL_HOT void CountsKernel(uint16_t* out, const float* buf, float base, long nb) {
    if (buf)
        for (long j = 0; j < nb; ++j) out[j] = CountOf(buf[j]);
    else
        std::fill(out, out + nb, CountOf(base));
}

// Writes n samples (stride apart) of base + scale x sum_i y_i a_i^j plus
// sigma times noise, as converter counts. Each block starts from the exact
// term values, so rounding never accumulates across a long scan.
void ThermalKernel(uint16_t* out, long stride, long n, double base, double scale, const std::vector<double>& y0,
                   const std::vector<double>& a, const std::vector<double>& logA, float sigma, NoiseSource& noise,
                   Kestrel7::SampleScratch& k) {
    const size_t m = y0.size();
    const long len = std::min<long>(n, kBlock);   // one block holds a short scan whole
    // The busy reads make millions of short scans and a long capture is
    // generated a poll at a time: the powers, which depend only on a and the
    // sample index, are kept from the last call with the same a and at least
    // this many samples; the step to the next block is only worked out when
    // there is one.
    if (m > 0 && (k.pwA != a || k.pwLen < len)) {
        k.pwA = a;
        k.pwLen = len;
        if (k.pwStore.size() < m * size_t(len)) k.pwStore.resize(m * size_t(len));
        for (size_t i = 0; i < m; ++i) {
            float* p = k.pwStore.data() + i * size_t(len);
            double v = 1.0;
            for (long j = 0; j < len; ++j) {
                p[j] = float(v);
                v *= a[i];
                if (v < 1e-30) v = 0.0;
            }
        }
    }
    if (m > 0) {
        k.pw.resize(m);
        k.yBlock.assign(y0.begin(), y0.end());
        k.aBlock.resize(m);
        k.amp.resize(m);
        k.span.resize(m);
        for (size_t i = 0; i < m; ++i) {
            k.pw[i] = k.pwStore.data() + i * size_t(k.pwLen);
            k.aBlock[i] = n > kBlock ? std::pow(a[i], double(kBlock)) : 0.0;
        }
    }
    alignas(64) float buf[kBlock];
    alignas(64) uint16_t tmp[kBlock];
    for (long j0 = 0; j0 < n; j0 += kBlock) {
        const long nb = std::min<long>(kBlock, n - j0);
        bool terms = false;
        for (size_t i = 0; i < m; ++i) {
            if (std::fabs(k.yBlock[i]) < 1e-25) k.yBlock[i] = 0.0;
            k.amp[i] = float(scale * k.yBlock[i]);
            k.yBlock[i] *= k.aBlock[i];
            // A term counts while it is above a millionth of a count: the
            // fast modes of a die are gone after a few samples.
            const double c = std::fabs(double(k.amp[i]));
            long span = nb;
            if (c < kNegligibleCounts) span = 0;
            else if (logA[i] < 0.0)
                span = long(std::min(double(nb), std::ceil(std::log(kNegligibleCounts / c) / logA[i]) + 1.0));
            k.span[i] = span;
            terms = terms || span > 0;
        }
        if (terms) TermsKernel(buf, nb, float(base), k.amp.data(), k.pw.data(), k.span.data(), m);
        uint16_t* dest = stride == 1 ? out + j0 : tmp;
        // The noise is drawn as the counts are written (a long capture is
        // bound by its stores as much as by the generator).
        if (sigma != 0.0f) noise.AddToCounts(terms ? buf : nullptr, float(base), sigma, nb, dest);
        else CountsKernel(dest, terms ? buf : nullptr, float(base), nb);
        if (stride != 1)
            for (long j = 0; j < nb; ++j) out[(j0 + j) * stride] = tmp[j];
    }
}

} // namespace

void Kestrel7::GenerateSamples(const AiScan& sc, long kA, long kB, double ts, uint16_t* dest) {
    const long nch = long(sc.chans.size());
    const Electrical& e = Elec();
    const double dtSample = double(nch) / sc.convRate;
    Exponentials& model = scratch_->model;
    std::vector<double>& y = scratch_->y;
    std::vector<double>& tau = scratch_->tau;
    const long first = kA % nch;   // the queue position of sample kA
    for (long p = 0; p < nch; ++p) {
        const long k0 = kA + (p >= first ? p - first : p - first + nch);
        if (k0 >= kB) continue;
        const double lo = sc.lo[size_t(p)], cs = sc.countsPerVolt[size_t(p)];
        const float sigma = float(st_.noise * cs);
        uint16_t* out = dest + (k0 - kA);
        const long n = (kB - 1 - k0) / nch + 1;
        const int chan = sc.chans[size_t(p)];
        const bool ports = chan == 1 || chan == 2 || chan == 4 || chan == 5 || chan == 6;
        if (ports && e.driving && (stage_.Loop().Settling(ts) || stage_.Loop().Oscillating())) {
            GenerateLoopSamples(chan, lo, cs, sc.t0 + double(k0) / sc.convRate, dtSample, n, nch, out);
            continue;
        }
        // Each term relaxes with its own exp(-dt / tau) per sample, from its
        // value at the first sample of this stretch.
        ChannelModel(chan, e, &model);
        if (chan == 7 && regs_.SenseChannel() >= 1 && regs_.SenseChannel() <= 8)
            sensedCase_[size_t(regs_.SenseChannel())] = CaseTemp(regs_.SenseChannel());
        const double t0 = std::max(0.0, sc.t0 + double(k0) / sc.convRate - ts);
        y.clear();
        tau.clear();
        for (size_t i = 0; i < model.amp.size(); ++i) {
            // A term under half the kernel's threshold from the start never
            // counts: the die's settled modes are left out at once.
            if (std::fabs(model.amp[i] * cs) < 0.5 * kNegligibleCounts) continue;
            y.push_back(model.amp[i] * std::exp(-t0 / model.tau[i]));
            tau.push_back(model.tau[i]);
        }
        SampleScratch::Steps& steps = scratch_->steps[size_t(p)];
        if (!tau.empty() && (steps.dt != dtSample || steps.tau != tau)) {
            steps.dt = dtSample;
            steps.tau = tau;
            steps.a.resize(tau.size());
            steps.logA.resize(tau.size());
            for (size_t i = 0; i < tau.size(); ++i) {
                steps.a[i] = std::exp(-dtSample / tau[i]);
                steps.logA[i] = steps.a[i] > 0.0 ? std::log(steps.a[i]) : -1e300;
            }
        }
        // Counts are rounded to the nearest step: +0.5 before truncation.
        const double base = (model.c0 - lo) * cs + 0.5;
        if (y.empty() && sigma != 0.0f)
            noise_.AddToCounts(nullptr, float(base), sigma, n, out, nch);   // a channel that holds still
        else
            ThermalKernel(out, nch, n, base, cs, y, steps.a, steps.logA, sigma, noise_, *scratch_);
        if ((chan == 2 || chan == 6) && e.current > 0.0 && CyclerDutOn(e.heated)) {
            // A port whose current oscillates around its mean.
            const int port = cycler_->DutPort();
            const double frac = cycler_->RippleFraction(port);
            const double c0 = model.c0;
            if (frac > 0.0 && c0 != 0.0) {
                const double w = 2.0 * M_PI * cycler_->RippleHz(port);
                const double tFirst = sc.t0 + double(k0) / sc.convRate;
                for (long j = 0; j < n; ++j) {
                    const double t = tFirst + double(j) * dtSample;
                    const double v = double(out[j * nch]) + frac * c0 * cs * std::sin(w * t);
                    out[j * nch] = ClampCounts(v);
                }
            }
        }
        // The switching transient's own noise, through the sense amplifier.
        if (sc.chans[size_t(p)] == 7 && switching_.Active(regs_.SenseChannel(), ts) &&
            !(InPath(e.path, regs_.SenseChannel()) && e.current > 0.0) && SenseAmps() > 0.0)
            switching_.AddNoise(out, nch, n, ts + t0, dtSample, -(regs_.LoCompliance() ? 5.0 : 2.0) * cs);
    }
}

void Kestrel7::GenerateLoopSamples(int chan, double lo, double cs, double tFirst, double dt, long n, long stride,
                                   uint16_t* out) {
    const float sigma = float(st_.noise * cs);
    Electrical ek = Elec();
    const StageControls controls = Controls();
    std::vector<float> nz(size_t(std::max<long>(n, 1)), 0.0f);
    if (sigma != 0.0f) noise_.Fill(nz.data(), n);
    for (long j = 0; j < n; ++j) {
        const double t = tFirst + double(j) * dt;
        stage_.Ports(ek, stage_.Loop().Current(t), stage_.Loop().Drive(t), controls);
        const double c = (ChannelVolts(chan, ek) - lo) * cs + 0.5 + double(sigma) * double(nz[size_t(j)]);
        out[j * stride] = ClampCounts(c - 0.5);
    }
}

void Kestrel7::GenerateChannel(int chan, int range, double rate, uint16_t* dest, long count) {
    Sync();
    AiScan sc;
    sc.chans = {chan};
    sc.ranges = {range};
    sc.SetSpans();
    sc.convRate = rate;
    sc.t0 = tNow_;
    GenerateSamples(sc, 0, count, tNow_, dest);
}

void Kestrel7::Segment(double ts, double te) {
    if (te <= ts) return;
    AiScan& sc = ai_;
    if (sc.active && !sc.waitExt && sc.buf) {
        const long nch = long(sc.chans.size());
        const double nte = (te - sc.t0) * sc.convRate;
        long kEnd = long(std::ceil(nte - 1e-9));
        if (kEnd < 0) kEnd = 0;
        if (sc.pretrig) {
            const Electrical& e = Elec();
            double lo, hi;
            if (Daq::RangeSpan(sc.ranges[0], &lo, &hi) != NOERRORS) { lo = -10; hi = 10; }
            const double v0 = ChannelVolts(sc.chans[0], e);
            const long pre = sc.pretrigCount;
            auto fillRing = [&](long kA, long kB) {
                if (kB <= kA || pre <= 0) return;
                kA = std::max(kA, kB - pre);
                std::vector<uint16_t> tmp(size_t(kB - kA));
                GenerateSamples(sc, kA, kB, ts, tmp.data());
                for (long k = kA; k < kB; ++k) sc.ring[size_t(k % pre)] = tmp[size_t(k - kA)];
            };
            if (v0 > sc.trigLevel) {
                long kTrig = long(std::ceil((ts - sc.t0) * sc.convRate - 1e-9));
                kTrig = std::max(kTrig, sc.kNext);
                kTrig = ((kTrig + nch - 1) / nch) * nch;
                kTrig = std::max(kTrig, ((pre + nch - 1) / nch) * nch);
                fillRing(sc.kNext, std::min(kTrig, kEnd));
                if (kTrig < kEnd) {
                    // Samples before kTrig that were never taken read mid-scale.
                    const long generated = std::min(kTrig, std::max(sc.kNext, std::min(kTrig, kEnd)));
                    for (long j = 0; j < pre; ++j) {
                        const long k = kTrig - pre + j;
                        (*sc.buf)[size_t(j)] = (k >= 0 && k < generated) ? sc.ring[size_t(k % pre)] : 32768;
                    }
                    sc.kFirst = kTrig;
                    sc.posFirst = pre;
                    sc.kNext = kTrig;
                    sc.pretrig = false;
                } else {
                    sc.kNext = std::max(sc.kNext, kEnd);
                }
            } else {
                fillRing(sc.kNext, kEnd);
                sc.kNext = std::max(sc.kNext, kEnd);
            }
        }
        if (!sc.pretrig) {
            const long kStop = std::min(kEnd, sc.kFirst + (sc.total - sc.posFirst));
            if (kStop > sc.kNext) {
                GenerateSamples(sc, sc.kNext, kStop, ts,
                                sc.buf->data() + sc.posFirst + (sc.kNext - sc.kFirst));
                sc.kNext = kStop;
            }
        }
    }
    // The thermal state follows the power of this stretch.
    const Electrical& e = Elec();
    for (int ch = 1; ch <= 8; ++ch) {
        if (ch == 1 && cycler_) continue;   // the units' line: its devices are theirs
        Device& d = dev_[size_t(ch)];
        if (!d.Present()) continue;
        d.Network().Advance(te - ts, JunctionPower(ch, e));
    }
    if (cycler_) cycler_->Advance(te - ts, CyclerDutOn(e.heated) ? e.power : 0.0);
    if (bath_.Present()) {
        const Decay d = bath_.Advance(te - ts, bath_.Heating(ts));
        tr_.Follow(te - ts, d);
        tt_.Follow(te - ts, d);
        elecValid_ = false;
        return;
    }
    sink_.Advance(te - ts, CyclerDutOn(e.heated) ? 0.0 : e.heat, flow_);
    tr_.Advance(te - ts, TrPlaceTemp());
    tt_.Advance(te - ts, sink_.Temp());
    // The power of a device whose voltage follows its junction, and the
    // junction above a sink that moves, change with what this stretch did.
    elecValid_ = false;
}

void Kestrel7::AdvanceTo(double t) {
    while (t > tNow_) {
        Elec();   // the regulator takes any change of its inputs now
        const double failAt = stage_.FailAt();
        if (failAt > tNow_ && failAt <= t) {
            // The driven device breaks when its current passes its limit.
            const double tf = failAt;
            Segment(tNow_, tf);
            tNow_ = tf;
            const bool wasOn = Elec().flowing;
            stage_.FailDue();
            elecValid_ = false;
            if (wasOn && !Elec().flowing) TriggerExt(tf);
            continue;
        }
        const double pe = PulseEnd();
        if (pe > tNow_ && pe <= t) {   // a pulse ending exactly at t ends now
            Segment(tNow_, pe);
            tNow_ = pe;
            const bool wasOn = Elec().flowing;
            const int wasPath = Elec().path;
            pulseExpired_ = true;
            elecValid_ = false;
            if (wasOn && !Elec().flowing) {
                SwitchedOff(pe, wasPath);
                TriggerExt(pe);
            }
            continue;
        }
        // A bath moves under a scan: its samples take the bath of their
        // second (the bath itself is integrated exactly). Where the power
        // follows the junction or the sink moves by itself, long stretches go
        // in steps short against every time constant of that feedback (the
        // sink's and the chamber's are tens of seconds).
        double step = t - tNow_;
        double change = std::numeric_limits<double>::infinity();
        if (bath_.Present()) {
            step = std::min(step, 1.0);
            // The heater's heat input changes where a switching of its relay
            // reaches the bath: a stretch ends there.
            bath_.Relay(tNow_, HeaterOn());
            change = bath_.NextChange(tNow_);
        }
        if (Dynamic()) step = std::min(step, 0.25);
        // While the regulator settles its current changes within a stretch:
        // short stretches carry the heat of the rising current.
        step = std::min(step, stage_.Loop().MaxStep(tNow_));
        const double te = std::min({t, tNow_ + step, change});
        Segment(tNow_, te);
        tNow_ = te;
    }
}

void Kestrel7::TakeStrobe() {
    // The current of a timed closing starts in pulse mode with a duration
    // loaded: this is the strobe's one pulse.
    if (stageTimed_ && Line(13) && Line(14) && Line(15) && regs_.pdurCount > 0 && CurrentCommandAmps() > 0.0)
        pulseArmed_ = false;
}

void Kestrel7::TriggerExt(double t) {
    if (ai_.active && ai_.waitExt) {
        ai_.waitExt = false;
        ai_.t0 = t;
        ai_.kNext = 0;
    }
}

void Kestrel7::SetBanks(uint8_t n0, uint8_t n1, uint8_t n2) {
    const uint8_t o0 = banks_[0], o1 = banks_[1], o2 = banks_[2];
    if (n0 == o0 && n1 == o1 && n2 == o2) return;
    const bool wasOn = Elec().flowing;
    const int wasPath = Elec().path;
    auto rise = [](uint8_t o, uint8_t n, int bit) { return !((o >> bit) & 1) && ((n >> bit) & 1); };
    auto fall = [](uint8_t o, uint8_t n, int bit) { return ((o >> bit) & 1) && !((n >> bit) & 1); };

    // A select (or load) line going high starts a fresh shift.
    for (int b = 2; b <= 5; ++b)
        if (rise(o0, n0, b)) { shift_ = 0; shiftCount_ = 0; shiftBits_.clear(); }
    if (rise(o2, n2, 5)) { shift_ = 0; shiftCount_ = 0; shiftBits_.clear(); }

    // Clock: a bit is taken on the rising edge.
    if (rise(o0, n0, 0)) {
        const int sel = (n0 >> 2) & 0x0F;
        const bool load = (n2 >> 5) & 1;
        if (sel != 0 || load) {
            const int bit = (n0 >> 1) & 1;
            shift_ = (shift_ << 1) | uint32_t(bit);
            ++shiftCount_;
            shiftBits_.push_back(bit);
        }
    }

    auto lastBits = [&](int n) {
        std::vector<int> v(shiftBits_.end() - std::min<long>(n, long(shiftBits_.size())), shiftBits_.end());
        return v;
    };
    const int oldSenseBits = regs_.senseBits;
    if (fall(o0, n0, 2)) {
        regs_.senseBits = int(shift_ & 0x0F); regs_.lastSenseBits = lastBits(4); ++regs_.senseWrites; elecValid_ = false;
        bench_->senseBits.store(regs_.senseBits);
        bench_->senseLoads.fetch_add(1);
    }
    if (fall(o0, n0, 3)) {
        regs_.devConfigByte = int(shift_ & 0xFF); regs_.lastDevConfigBits = lastBits(8); ++regs_.devConfigWrites;
        bench_->devConfigByte.store(regs_.devConfigByte);
        bench_->devConfigLoads.fetch_add(1);
    }
    if (fall(o0, n0, 4)) {
        regs_.relayByte = int(shift_ & 0xFF);
        regs_.lastRelayBits = lastBits(8);
        ++regs_.relayWrites;
        elecValid_ = false;
        bench_->relayByte.store(regs_.relayByte);
        bench_->relayLoads.fetch_add(1);
    }
    if (fall(o0, n0, 5)) {
        regs_.senseChannelByte = int(shift_ & 0xFF); regs_.lastSenseChannelBits = lastBits(8); ++regs_.senseChannelWrites; elecValid_ = false;
        bench_->senseChannelByte.store(regs_.senseChannelByte);
        bench_->senseChannelLoads.fetch_add(1);
    }
    if (cycler_) CyclerRegisters(oldSenseBits, fall(o0, n0, 4), fall(o0, n0, 2));
    if (fall(o2, n2, 5)) { regs_.pdurCount = int(shift_ & 0xFFFF); regs_.lastPdurBits = lastBits(16); ++regs_.pdurLoads; }

    // Servo-gain counter.
    if (rise(o0, n0, 7)) { regs_.servoCount = 0; ++regs_.servoResets; bench_->servoResets.fetch_add(1); }
    if (rise(o0, n0, 6)) ++regs_.servoCount;
    bench_->servoCount.store(regs_.servoCount);
    // Pulse start strobe.
    if (rise(o2, n2, 4)) {
        ++regs_.strobes;
        pulseArmed_ = true;
    }

    const bool stageWas = ((o1 >> 5) & 1) && ((o1 >> 6) & 1);
    const bool stageNow = ((n1 >> 5) & 1) && ((n1 >> 6) & 1);
    const bool closing = !stageWas && stageNow;
    if (closing) {
        stageOnTime_ = tNow_;
        pulseExpired_ = false;
        stageTimed_ = pulseArmed_;
    }
    banks_ = {n0, n1, n2};
    if (closing) TakeStrobe();
    bench_->powerStage.store(Line(13) && Line(14) ? 1 : 0);
    // The supplies sit on a latching relay: line 16 low with line 18 high
    // switches them on, line 16 high with line 18 low switches them off, and
    // any other combination (a bank reset sets both high) holds the state.
    const bool l16 = n2 & 0x01, l18 = (n2 >> 2) & 0x01;
    if (!l16 && l18) suppliesOn_ = true;
    else if (l16 && !l18) suppliesOn_ = false;
    elecValid_ = false;
    if (wasOn && !Elec().flowing) {
        SwitchedOff(tNow_, wasPath);
        TriggerExt(tNow_);
    }
}

void Kestrel7::CyclerRegisters(int oldSenseBits, bool relayLoaded, bool senseLoaded) {
    // The relay drivers invert: the units see the byte the server wrote.
    const int byte = 255 - regs_.relayByte;
    if (relayLoaded) cycler_->SetEngagedLevel((byte & 0x80) == 0);
    // The strobe: the sense source switched on (its off bit falls).
    if (senseLoaded && (oldSenseBits & 8) != 0 && !regs_.SenseOff()) {
        cycler_->Strobe(byte);
        if (bench_) {
            const uint64_t k = bench_->cyclerCmdCount.load();
            bench_->cyclerCmds[k % 32].store(byte);
            bench_->cyclerCmdCount.store(k + 1);
        }
    }
    elecValid_ = false;
}

int Kestrel7::GetConfig(int infoType, int devNum, int item, int* value) {
    if (infoType == BOARDINFO) {
        switch (item) {
        case BIBOARDTYPE: *value = 0x2527; return NOERRORS;
        case BINUMADCHANS: *value = 8; return NOERRORS;
        case BINUMDACHANS: *value = 4; return NOERRORS;
        case BIADRES: case BIDACRES: *value = 16; return NOERRORS;
        case BIDINUMDEVS: *value = std::clamp(st_.outputPorts, 0, 4); return NOERRORS;
        case BIADCSETTLETIME: *value = settleNs_; return NOERRORS;
        default: return BADCONFIGITEM;
        }
    }
    if (infoType == DIGITALINFO) {
        if (devNum < 0 || devNum >= std::clamp(st_.outputPorts, 0, 4)) return BADPORTNUM;
        switch (item) {
        case DIDEVTYPE: *value = FIRSTPORTA + devNum; return NOERRORS;
        case DINUMBITS: *value = 8; return NOERRORS;
        case DIINMASK: *value = portDir_[size_t(devNum)] == DIGITALIN ? 0xFF : 0; return NOERRORS;
        case DIOUTMASK: *value = portDir_[size_t(devNum)] == DIGITALOUT ? 0xFF : 0; return NOERRORS;
        case DICONFIG: *value = portDir_[size_t(devNum)]; return NOERRORS;
        default: return BADCONFIGITEM;
        }
    }
    return BADCONFIGTYPE;
}

int Kestrel7::SetConfig(int infoType, int, int item, int value) {
    if (infoType == BOARDINFO && item == BIADCSETTLETIME) {
        if (value < 0) return OUTOFRANGE;
        settleNs_ = value;
        return NOERRORS;
    }
    return BADCONFIGITEM;
}

bool Kestrel7::OutputsFail() const { return faults_.digitalWriteFails || bench_->OutputsFail(); }

int Kestrel7::DConfigPort(int port, int direction) {
    const int idx = port - FIRSTPORTA;
    if (idx < 0 || idx >= std::clamp(st_.outputPorts, 0, 4)) return BADPORTNUM;
    if (faults_.digitalWriteFails) return USBCOMMERR;
    portDir_[size_t(idx)] = direction;
    return NOERRORS;
}

int Kestrel7::DConfigBit(int, int, int) { return BADPORTNUM; }

int Kestrel7::DOut(int port, uint16_t value) {
    const int idx = port - FIRSTPORTA;
    if (idx < 0 || idx > 2 || idx >= st_.outputPorts) return BADPORTNUM;
    if (portDir_[size_t(idx)] != DIGITALOUT) return NOTDIGITALCONF;
    if (OutputsFail()) return USBCOMMERR;
    if (!ServeOutputStall(*bench_)) return TIMEOUTERROR;
    Sync();
    ++doWrites_;
    std::array<uint8_t, 3> b = banks_;
    b[size_t(idx)] = uint8_t(value & 0xFF);
    SetBanks(b[0], b[1], b[2]);
    return NOERRORS;
}

int Kestrel7::DBitOut(int portType, int bit, uint16_t value) {
    if (portType != FIRSTPORTA) return BADPORTNUM;
    const int idx = bit / 8;
    if (bit < 0 || idx > 2 || idx >= st_.outputPorts) return BADBITNUMBER;
    if (portDir_[size_t(idx)] != DIGITALOUT) return NOTDIGITALCONF;
    if (OutputsFail()) return USBCOMMERR;
    if (!ServeOutputStall(*bench_)) return TIMEOUTERROR;
    Sync();
    ++doWrites_;
    std::array<uint8_t, 3> b = banks_;
    if (value) b[size_t(idx)] |= uint8_t(1 << (bit % 8));
    else b[size_t(idx)] &= uint8_t(~(1 << (bit % 8)));
    SetBanks(b[0], b[1], b[2]);
    return NOERRORS;
}

int Kestrel7::DIn(int port, uint16_t* value) {
    const int idx = port - FIRSTPORTA;
    if (idx < 0 || idx > 2) return BADPORTNUM;
    *value = banks_[size_t(idx)];
    return NOERRORS;
}

int Kestrel7::DOutScan(int port, long count, long* rate, Daq::SharedBuffer buffer, int options) {
    if (port != FIRSTPORTA) return BADPORTNUM;
    if (!(options & WORDXFER)) return BADOPTION;
    if (portDir_[0] != DIGITALOUT || portDir_[1] != DIGITALOUT) return NOTDIGITALCONF;
    if (OutputsFail()) return USBCOMMERR;
    // The scan's words reach the board in a transfer of their own.
    if (!ServeOutputStall(*bench_)) return TIMEOUTERROR;
    Sync();
    if (do_.active && tNow_ < do_.tEnd) return ALREADYACTIVE;
    if (*rate > 1000000) *rate = 1000000;
    ++doScans_;
    // The words reach the registers in order; the scan as a whole takes
    // count / rate seconds.
    for (long i = 0; i < count; ++i) {
        const uint16_t w = (*buffer)[size_t(i)];
        SetBanks(uint8_t(w & 0xFF), uint8_t(w >> 8), banks_[2]);
    }
    do_.active = true;
    do_.count = count;
    do_.tEnd = tNow_ + double(count) / double(*rate);
    if (!(options & BACKGROUND)) {
        Clock::Advance(do_.tEnd - tNow_);
        Sync();
    }
    return NOERRORS;
}

int Kestrel7::AIn(int chan, int range, uint16_t* value) {
    if (chan < 0 || chan > 7) return BADADCHAN;
    double lo, hi;
    if (range != BIP5VOLTS && range != BIP10VOLTS) return BADRANGE;
    Daq::RangeSpan(range, &lo, &hi);
    Sync();
    *value = Daq::VoltsToCounts(ChannelVolts(chan, Elec()), lo, hi);
    return NOERRORS;
}

int Kestrel7::AInScan(int lowChan, int highChan, long count, long* rate, int range,
                      Daq::SharedBuffer buffer, int options) {
    Sync();
    if (bench_->scansFail.load() != 0) return USBCOMMERR;
    if (ai_.active) {
        // A scan must be stopped or finished first.
        const bool done = !ai_.waitExt && !ai_.pretrig && ai_.posFirst + (ai_.kNext - ai_.kFirst) >= ai_.total;
        if (!done || faults_.scanNeverEnds) return ALREADYACTIVE;
    }
    AiScan sc;
    if (!queueChans_.empty()) {
        sc.chans.assign(queueChans_.begin(), queueChans_.end());
        sc.ranges.assign(queueRanges_.begin(), queueRanges_.end());
    } else {
        if (lowChan < 0 || highChan > 7 || lowChan > highChan) return BADADCHAN;
        if (range != BIP5VOLTS && range != BIP10VOLTS) return BADRANGE;
        for (int c = lowChan; c <= highChan; ++c) {
            sc.chans.push_back(c);
            sc.ranges.push_back(range);
        }
    }
    const long nch = long(sc.chans.size());
    const double maxConv = 1000000.0;   // conversions per second
    if (*rate <= 0) return BADRATE;
    if (double(*rate) * double(nch) > maxConv) *rate = long(maxConv / double(nch));
    // A slow thermocouple input holds the scan's start; the scan then runs
    // from the time it is acknowledged.
    if (ServeTcScanDelay(*bench_, sc.chans)) Sync();
    sc.active = true;
    sc.SetSpans();
    sc.total = count;
    sc.convRate = double(*rate) * double(nch);
    sc.t0 = tNow_;
    sc.buf = std::move(buffer);
    sc.waitExt = (options & EXTTRIGGER) != 0;
    ai_ = std::move(sc);
    if (!(options & BACKGROUND)) {
        Clock::Advance(double(count) / ai_.convRate);
        Sync();
    }
    return NOERRORS;
}

int Kestrel7::ALoadQueue(const short* chans, const short* ranges, int count) {
    if (count == 0) {
        queueChans_.clear();
        queueRanges_.clear();
        return NOERRORS;
    }
    if (count > 16) return BADQUEUESIZE;
    std::vector<short> c(chans, chans + count), r(ranges, ranges + count);
    for (int i = 0; i < count; ++i) {
        if (c[size_t(i)] < 0 || c[size_t(i)] > 7) return BADADCHAN;
        if (r[size_t(i)] != BIP5VOLTS && r[size_t(i)] != BIP10VOLTS) return BADRANGE;
    }
    queueChans_ = c;
    queueRanges_ = r;
    return NOERRORS;
}

int Kestrel7::APretrig(long* pretrigCount, long* totalCount, long* rate, int range,
                       Daq::SharedBuffer buffer, int options) {
    if (trigType_ != TRIGABOVE) return BADTRIGTYPE;
    const long total = *totalCount;
    const long pre = *pretrigCount;
    const int rc = AInScan(0, 0, total, rate, range, buffer, options & ~EXTTRIGGER);
    if (rc != NOERRORS) return rc;
    ai_.pretrig = true;
    ai_.pretrigCount = pre;
    ai_.ring.assign(size_t(std::max<long>(pre, 1)), 32768);
    double lo, hi;
    if (Daq::RangeSpan(ai_.ranges[0], &lo, &hi) != NOERRORS) { lo = -10; hi = 10; }
    ai_.trigLevel = Daq::CountsToVolts(trigHigh_, lo, hi);
    return NOERRORS;
}

int Kestrel7::AOut(int chan, int range, uint16_t value) {
    if (chan < 0 || chan > 3) return BADDACHAN;
    if (range != BIP10VOLTS) return BADRANGE;
    if (!ServeOutputStall(*bench_)) return TIMEOUTERROR;
    const double volts = Daq::CountsToVolts(value, -10.0, 10.0);
    // The current is switched by what the command asks for, not by its volts:
    // the inverted command input of most models asks for no current at 10 V.
    const bool switchesOff = chan == 0 && CommandAmpsAt(aout_[0]) > 0.0 && CommandAmpsAt(volts) <= 0.0;
    const bool switchesOn = chan == 0 && CommandAmpsAt(aout_[0]) <= 0.0 && CommandAmpsAt(volts) > 0.0;
    if (switchesOff && !ServeCurrentOffStall(*bench_)) return TIMEOUTERROR;
    Sync();
    const bool wasOn = Elec().flowing;
    const int wasPath = Elec().path;
    aout_[size_t(chan)] = volts;
    bench_->daVolts[chan].store(aout_[size_t(chan)]);
    bench_->daWrites.fetch_add(1);
    elecValid_ = false;
    if (chan == 0) bench_->commandAmps.store(CurrentCommandAmps());
    if (switchesOn) TakeStrobe();
    if (wasOn && !Elec().flowing) {
        SwitchedOff(tNow_, wasPath);
        TriggerExt(tNow_);
    }
    // The command has taken effect; only its acknowledgement is late.
    if (switchesOn && !ServeCurrentOnHold(*bench_)) return TIMEOUTERROR;
    return NOERRORS;
}

int Kestrel7::SetTrigger(int trigType, uint16_t, uint16_t high) {
    if (trigType != TRIGABOVE && trigType != TRIGBELOW && trigType != TRIG_POS_EDGE &&
        trigType != TRIG_NEG_EDGE)
        return BADTRIGTYPE;
    trigType_ = trigType;
    trigHigh_ = high;
    return NOERRORS;
}

int Kestrel7::GetIOStatus(short* status, long* curCount, long* curIndex, int function) {
    Sync();
    *status = IDLE;
    *curCount = 0;
    *curIndex = -1;
    if (function == AIFUNCTION) {
        if (!ai_.active) return NOERRORS;
        const long have = ai_.pretrig || ai_.waitExt ? 0 : ai_.posFirst + (ai_.kNext - ai_.kFirst);
        *curCount = have;
        *curIndex = have - 1;
        if (faults_.scanNeverEnds || have < ai_.total) *status = RUNNING;
        else ai_.active = false;
    } else if (function == DOFUNCTION) {
        if (!do_.active) return NOERRORS;
        if (tNow_ < do_.tEnd) {
            *status = RUNNING;
        } else {
            do_.active = false;
        }
        *curCount = *status == RUNNING ? 0 : do_.count;
        *curIndex = *curCount - 1;
    } else if (function != AOFUNCTION && function != DIFUNCTION) {
        return BADOPTION;
    }
    return NOERRORS;
}

int Kestrel7::StopIOBackground(int function) {
    Sync();
    if (function == AIFUNCTION) {
        if (faults_.scanNeverEnds) return NOERRORS;   // a wedged converter accepts the stop and goes on
        ai_.active = false;
        ai_.buf.reset();
    } else if (function == DOFUNCTION) {
        do_.active = false;
    }
    return NOERRORS;
}

} // namespace Sim
