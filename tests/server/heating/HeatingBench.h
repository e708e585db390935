// A simulated device on channel 1 with a known Cauer network and a switching
// transient, and the server's instrument state matched to it, as the heating
// engine finds them: heated through the instrument operations, read through
// the server's own scans and conversions.
#pragma once

#include "tests/server/io/DaqFixture.h"

#include "interface/generated/Enums.h"
#include "server/engines/heating/modHeatingChar.h"

#include <QDir>

#include <utility>
#include <vector>

class HeatingBench : public DaqFixture {
protected:
    void Customize(Sim::Settings& s) override {
        Sim::DeviceTruth& d = s.channel[1];
        d.present = true;
        d.devType = 1;
        d.kFactor = -500.0;
        d.vj25 = 0.65;
        d.heatVolts = 1.2;
        // A die in which heat spreads as in a slab (twenty equal stages, so
        // its early cooling goes as the square root of time, as a real die's
        // does and as the measurement-delay extrapolation takes it), then the
        // attach, the case and the sink interface: 8 K/W in all.
        d.cauerR.assign(20, 0.02);
        d.cauerC.assign(20, 5e-4);
        for (double r : {1.0, 3.0, 3.6}) d.cauerR.push_back(r);
        for (double c : {0.02, 0.2, 2.0}) d.cauerC.push_back(c);
        s.noise = 0.0001;
        s.switching.amplitude = 0.01;       // 5 degC at the switch-off instant
        s.switching.timeConstant = 20e-6;
        s.switching.noise = 0.0005;
    }

    void Prepare() {
        ASSERT_TRUE(Init());
        auto& st = State();
        st.Core.CurTestType = kTestHeatingChar;
        st.Core.DataDirs.set(kDirResist, Variant(QStringLiteral("Resist\\")));
        st.Core.DataDirs.set(kDirHeating, Variant(QStringLiteral("Heating\\")));
        st.Core.DataDirs.set(kDirTcLogging, Variant(QStringLiteral("TCLogging\\")));
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Data/Heating")));
        st.Setup.HeatActiveSenseCh = 1;
        const Sim::DeviceTruth& d = truth.channel[1];
        st.Setup.ChCalData.set(1, 1, Variant(d.kFactor));
        st.Setup.ChCalData.set(1, 2, Variant(25.0 - d.kFactor * d.vj25));
        st.Setup.SetupVals.set(3, Variant(int16_t(0)));     // linear junction calibration
        st.Setup.SetupVals.set(6, Variant(int16_t(100)));   // measurement delay, us
        st.Sys.SysParams.set(kSP_EquilCrit, Variant(0.01));
        modOps::SetAnalyzerPower(-1);
        modOps::InitDeviceSetup();
        modOps::SelectRelay(1, 0, 0);
        modOps::SelectSenseChannel(1);
    }

    // Heating current on; the power the device takes.
    double HeatOn(float amps) {
        float volts = 0.0f;
        bool toAmps = false, noForce = false;
        modOps::ConvertICmd(volts, amps, toAmps);
        modOps::SetDA(volts, modOps::kDAChCurrentCmd, noForce);
        modOps::SetPowerStage(-1);
        onSince = K7().StageOnTime();
        return K7().DevicePower(1);
    }
    // The stage went off at tOff (a capture's trigger) and, when it came
    // back on, at the stage's new on time.
    void NoteOff(double tOff) {
        intervals.emplace_back(onSince, tOff);
        onSince = -1.0;
    }
    void NoteOnAgain() { onSince = K7().StageOnTime(); }

    // The junction rise at time t of the heating history P x (the on intervals).
    double Rise(double P, double t) const {
        const Sim::ThermalNetwork& net = Sim::Analyzer()->Network(1);
        double z = 0.0;
        for (const auto& [a, b] : intervals) {
            if (t > a) z += net.StepResponse(t - a);
            if (t > b) z -= net.StepResponse(t - b);
        }
        if (onSince >= 0.0 && t > onSince) z += net.StepResponse(t - onSince);
        return P * z;
    }
    double TotalR() const { return Sim::Analyzer()->Network(1).TotalR(); }

    double onSince = -1.0;
    std::vector<std::pair<double, double>> intervals;
};
