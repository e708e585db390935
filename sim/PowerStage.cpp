#include "sim/PowerStage.h"

#include "sim/BoosterCalibrator.h"
#include "sim/PortCalibrator.h"

#include <algorithm>

namespace Sim {

int PowerStage::Path(int relayByte, int senseChannel) const {
    // With cycler units the relay register carries their commands.
    if (fix_.Units()) return fix_.Units()->DutPort() > 0 ? 1 << 1 : 0;
    // Each relay driver on puts the device of its channel in the path; with
    // none on, the fixture's own wiring: the devices wired straight to the
    // power stage in series (the sense channel register then only routes
    // the sense current and the amplifier), or without such wiring a
    // channel switch that carries the heating current with the sense lines.
    if (relayByte != 0) return (relayByte & 0xFF) << 1;
    if (st_.directChannels.empty()) return senseChannel > 0 ? 1 << senseChannel : 0;
    int path = 0;
    for (int ch : st_.directChannels) path |= 1 << ch;
    return path;
}

int PowerStage::Lead(int path) {
    for (int ch = 1; ch <= 8; ++ch)
        if (InPath(path, ch)) return ch;
    return 0;
}

bool PowerStage::PathPresent(int path) const {
    if (path == 0) return false;
    for (int ch = 1; ch <= 8; ++ch) {
        if (!InPath(path, ch)) continue;
        const CyclerUnits* units = fix_.Units();
        if (!fix_.Dev(ch).Present() || (CyclerDutOn(units, ch) && !units->Conducts(units->DutPort()))) return false;
    }
    return true;
}

ServoLoop::Inputs PowerStage::LoopInputs(int path, const StageControls& c) const {
    // The stage drives the devices of the heating path while the supplies
    // (line 18), the power enable (line 12) and the power stage (lines 13 and
    // 14) are on, until a pulse of set duration has run out.
    ServoLoop::Inputs in;
    const int h = Lead(path);
    const Device* d = h >= 1 ? &fix_.Dev(h) : nullptr;
    const bool present = PathPresent(path);
    in.on = c.supplies && c.Line(12) && c.Line(13) && c.Line(14) && !c.pulseExpired && present && !c.interlockOpen &&
            !c.noPortCurrent && !c.noExtSupply;
    const bool loRange = present && d->TwoTerminal() ? c.Line(9) : c.Line(8);
    if (c.fuseBlown && loRange) in.on = false;
    in.command = c.commandAmps;
    // The preload (D/A 1, driven negative) biases the drive: at no error the
    // servo output sits at the preload.
    in.bias = st_.servoPerAmp > 0.0 ? (c.preload - st_.servoBase) / st_.servoPerAmp : 0.0;
    in.gain = std::clamp(c.servoGain, 1, 45);
    if (present) {
        // The compliance: the current at which the voltage of the path's
        // devices in series reaches what the stage can hold. (Through a
        // booster its own supply sets the limit.) An open device opens the
        // path; a shorted one adds only its series resistance.
        bool open = false, conducts = false;
        double v0 = 0.0, series = 0.0;
        for (int ch = 1; ch <= 8; ++ch) {
            if (!InPath(path, ch)) continue;
            const DeviceFailure& f = fix_.FailureOf(ch);
            const Device& dv = fix_.Dev(ch);
            const DeviceTruth& t = dv.Truth();
            if (f.Open()) open = true;
            series += t.seriesOhms;
            if (f.Shorted() || f.LeadShorted()) continue;
            conducts = true;
            const double tj = fix_.CaseTemp(ch) + dv.Network().Rise();
            v0 += t.heatVolts + t.tempCoVolts * (tj - 25.0);
        }
        if (open) {
            in.limit = 0.0;
        } else if (conducts && !booster_.Coupled()) {
            const double vc = st_.servo.complianceVolts;
            if (series > 0.0) in.limit = std::max(0.0, (vc - v0) / series);
            else if (v0 > vc) in.limit = 0.0;
        }
    }
    return in;
}

double PowerStage::DeviceVolts(int h, double amps) const {
    const CyclerUnits* units = fix_.Units();
    if (CyclerDutOn(units, h)) return units->PortVolts(units->DutPort(), amps);
    const Device& d = fix_.Mounted(h);
    if (fix_.FailureOf(h).Shorted() || fix_.FailureOf(h).LeadShorted()) return d.Truth().seriesOhms * amps;
    return d.HeatingVolts(amps, fix_.CaseTemp(h) + d.Network().Rise());
}

double PowerStage::PathVolts(int path, double amps) const {
    double v = 0.0;
    for (int ch = 1; ch <= 8; ++ch)
        if (InPath(path, ch)) v += DeviceVolts(ch, amps);
    return v;
}

void PowerStage::Ports(Electrical& e, double i, double drive, const StageControls& c) const {
    e.current = i;
    e.vportV = e.vportI = e.iportV = e.iportI = 0.0;
    const int h = e.heated;
    const bool supplies = c.supplies;
    const bool stage = c.Line(13) && c.Line(14);
    const bool present = PathPresent(e.path);
    const bool ext = !c.noExtSupply;
    // The external supply stands at the Vport whenever the supplies are on,
    // whether the power stage conducts or not; only a powered 3-terminal
    // device pulls it down to its own drain voltage.
    if (supplies && ext) {
        // The supply set for the device on the heated channel (a 2-terminal
        // one's when none is there).
        int type = 1;
        const CyclerUnits* units = fix_.Units();
        if (CyclerDutOn(units, h) && units->Dut()) type = units->Dut()->Truth().devType;
        else if (h >= 1 && h <= 8 && fix_.Dev(h).Present()) type = fix_.Dev(h).Truth().devType;
        e.vportV = SupplyVolts(st_, type);
    }
    if (present && supplies && stage) {
        const Device& d = fix_.Dev(h);
        const double heatV = PathVolts(e.path, i);
        if (d.TwoTerminal()) {
            e.iportI = i;
            e.iportV = i > 0.0 ? heatV : 0.0;
            if (booster_.Coupled()) {
                // Through the booster the Vport senses the device at the port.
                e.vportV = e.iportV;
            } else if (d.Truth().devType == 11) {
                // A thermal test die sits between the supply on the Vport and
                // the I-port stage, which sinks its current: the I port reads
                // the supply less the die's drop.
                e.iportV = std::max(0.0, e.vportV - (i > 0.0 ? heatV : 0.0));
            }
        } else {
            e.vportI = i;
            e.vportV = ext ? heatV : 0.0;
            e.iportV = d.ControlVolts(e.vportV);
        }
    }
    e.servo = st_.servoBase + st_.servoPerAmp * drive;
}

const Electrical& PowerStage::Update(double now, const StageControls& c) {
    // Cheap to compute; always from the present inputs and failures. The
    // current regulator takes each change of its inputs at the present time.
    Electrical e;
    e.path = Path(c);
    e.heated = Lead(e.path);
    const int path = e.path;
    const bool present = PathPresent(path);
    for (int pass = 0; pass < 3; ++pass) {
        ServoLoop::Inputs in = LoopInputs(path, c);
        const bool changed = !(in == loop_.In()) || path != loopPath_;
        if (!changed) break;
        const bool starts = in.on && !(loop_.In().on && path == loopPath_);
        // They fail (or, after a bounded failure, conduct again) as the pulse
        // starts: the pulse starts on the devices as they now are.
        if (starts && present) {
            bool changedState = false;
            for (int ch = 1; ch <= 8; ++ch)
                if (InPath(path, ch) && fix_.FailureOf(ch).PulseStarts()) changedState = true;
            if (changedState) in = LoopInputs(path, c);
        }
        loop_.Set(now, in);
        loopPath_ = path;
        failAt_ = -1.0;
        failChannel_ = 0;
        bool failedNow = false;
        if (present && in.on) {
            // The device whose current limit the current passes first.
            for (int ch = 1; ch <= 8; ++ch) {
                const DeviceFailure& f = fix_.FailureOf(ch);
                if (!InPath(path, ch) || !(f.Truth().aboveAmps > 0.0) || f.Failed()) continue;
                const double t = loop_.FirstAbove(f.Truth().aboveAmps, now, now + 1e6);
                if (t >= 0.0 && t <= now) {
                    fix_.FailureOf(ch).Fail();
                    failedNow = true;
                } else if (t >= 0.0 && (failAt_ < 0.0 || t < failAt_)) {
                    failAt_ = t;
                    failChannel_ = ch;
                }
            }
        }
        if (failedNow) {
            failAt_ = -1.0;
            failChannel_ = 0;
            continue;
        }
        break;
    }
    e.driving = loop_.In().on;
    e.flowing = e.driving && loop_.SteadyCurrent() > 0.0;
    double i = loop_.Current(now);
    double im = loop_.MeanCurrent(now);
    if (present && booster_.Coupled()) {
        // The booster's supply, as its bus set it, and its pass stage decide
        // what of the regulated current flows.
        const BoosterSupply& supply = c.booster;
        const auto volts = [&](double a) { return PathVolts(path, a); };
        const BoosterOperating op = booster_.Operate(i, supply, volts);
        i = op.current;
        im = booster_.Operate(im, supply, volts).current;
        e.boosterSinkPower = op.sinkPower;
        e.boosterVolts = supply.output ? supply.volts : 0.0;
    }
    Ports(e, i, loop_.Drive(now), c);
    // The heat of the present stretch in each device: the current without
    // its ripple, with the ripple's share of the resistive heat. An
    // LED-compensated device sends part of its power out as light.
    if (present) {
        for (int ch = 1; ch <= 8; ++ch) {
            if (!InPath(path, ch)) continue;
            const double v = DeviceVolts(ch, im);
            // Shorted leads carry the current ahead of the device: their
            // power heats the short, not the junction.
            const bool leadShort = fix_.FailureOf(ch).LeadShorted();
            const double series =
                fix_.FailureOf(ch).Shorted() || leadShort ? v : fix_.Dev(ch).Truth().seriesOhms * im;
            const double p = im * (v + series * (loop_.RippleHeatFactor() - 1.0));
            const bool led = fix_.Dev(ch).Truth().devType == 12 && st_.lightEfficiency >= 0.0;
            e.chPower[size_t(ch)] = p;
            e.chHeat[size_t(ch)] = leadShort ? 0.0 : led ? p * (1.0 - st_.lightEfficiency) : p;
            e.power += p;
            e.heat += e.chHeat[size_t(ch)];
        }
    }
    if (CyclerUnits* units = fix_.Units()) {
        // Cycling: every conducting port carries the commanded current while
        // the power stage is on; the I-port reads one port's current and the
        // mean voltage of the ports.
        const bool cycling = c.supplies && c.Line(13) && c.Line(14) && units->Engaged() &&
                             !c.interlockOpen && !c.noPortCurrent && !c.noExtSupply;
        e.aging = cycling ? c.commandAmps : 0.0;
        units->SetAgingCurrent(e.aging);
        if (e.aging > 0.0 && e.current <= 0.0) {
            e.iportI = e.aging;
            e.iportV = units->MeanAgingVolts();
        }
    }
    if (st_.boosterCalibrator.present && booster_.Coupled()) {
        // The booster calibrator's shunt across the booster's output takes the
        // place of a device: the regulator drives the booster into it.
        const bool supplies = c.supplies;
        double drive = 0.0;
        if (supplies && c.Line(14) && !c.interlockOpen && !c.noPortCurrent)
            drive = BoosterCalibratorDrive(st_.boosterCalibrator, c.Line(13), c.commandAmps, c.preload);
        const BoosterSupply& supply = c.booster;
        const double shunt = st_.boosterCalibrator.shuntOhms;
        const BoosterOperating op = booster_.Operate(drive, supply, [shunt](double a) { return a * shunt; });
        e.current = op.current;
        e.heated = e.path = 0;
        e.chPower.fill(0.0);
        e.chHeat.fill(0.0);
        e.power = e.heat = 0.0;
        e.driving = e.flowing = op.current > 0.0;
        e.vportV = e.vportI = 0.0;
        e.iportI = op.current;
        e.iportV = supplies ? op.current * shunt : 0.0;
        e.boosterSinkPower = op.sinkPower;
        e.boosterVolts = supply.output ? supply.volts : 0.0;
        e.servo = st_.servoBase + st_.servoPerAmp * drive;
    } else if (st_.calibrator.present) {
        // The calibrator's cables take the place of a device on the ports.
        const CalibratorPorts cal = CalibratorOutputs(st_.calibrator, c.relayByte, c.calVolts, c.calAmps);
        const bool supplies = c.supplies;
        const bool stage = c.Line(13) && c.Line(14);
        double ic = 0.0;
        // Line 14 enables the I-port regulator; line 13 low holds its servo,
        // so only the preload drives it: past the preload's null (ServoBase)
        // by (preload - ServoBase) / ServoPerAmp.
        if (cal.iportLoad && supplies && c.Line(14) && !c.interlockOpen && !c.noPortCurrent) {
            const double preload = c.preload;
            const double byPreload =
                st_.servoPerAmp > 0.0 ? std::max(0.0, (preload - st_.servoBase) / st_.servoPerAmp) : 0.0;
            ic = stage ? std::max(c.commandAmps, byPreload) : byPreload;
            if (cal.iportLimit > 0.0) ic = std::min(ic, cal.iportLimit);
        }
        if (c.fuseBlown && c.Line(9)) ic = 0.0;
        e.current = ic;
        e.heated = e.path = 0;
        e.chPower.fill(0.0);
        e.chHeat.fill(0.0);
        e.power = 0.0;
        e.heat = 0.0;
        e.driving = e.flowing = ic > 0.0;
        // The external supply stands at the V port unless the calibrator's
        // voltage cable drives it (the I-port load draws its current from
        // that supply, as with a 2-terminal device).
        e.vportV = !supplies ? 0.0 : cal.vportVolts ? cal.vportV : (c.noExtSupply ? 0.0 : SupplyVolts(st_, 1));
        e.vportI = supplies ? cal.vportI : 0.0;
        e.iportV = supplies ? cal.iportV : 0.0;
        e.iportI = ic;
        e.servo = st_.servoBase + st_.servoPerAmp * ic;
    }
    elec_ = e;
    return elec_;
}

void PowerStage::FailDue() {
    failAt_ = -1.0;
    if (failChannel_ >= 1 && failChannel_ <= 8) fix_.FailureOf(failChannel_).Fail();
    failChannel_ = 0;
}

} // namespace Sim
