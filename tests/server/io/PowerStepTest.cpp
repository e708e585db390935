// A power step on the simulated device, read back through the sense channel
// with the server's own scan and conversion, against the analytic response of
// the device's thermal network.
#include "DaqFixture.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace modOps;

namespace {

class PowerStep : public DaqFixture {
protected:
    void Customize(Sim::Settings& s) override {
        Sim::DeviceTruth& d = s.channel[1];
        d.present = true;
        d.devType = 1;
        d.kFactor = -200.0;   // degC per volt (5 mV/degC)
        d.vj25 = 0.65;
        d.heatVolts = 1.2;
        d.cauerR = {0.2, 0.8, 2.0};
        d.cauerC = {0.002, 0.05, 1.5};
        // The network's response is the truth here, not the switching
        // transient after each turn-off (tests/sim covers that).
        s.switching.amplitude = 0.0;
        s.switching.noise = 0.0;
    }

    // Mean junction rise over one short sense scan, and the mean of the
    // analytic rise at the same sample times (heating from tOn; cooling from
    // tOff when tOff > tOn; less the stretches in gaps, where a read while
    // heating switched the power off). While the heating current flows the
    // sense channel reads the device's voltage at that current, so a read
    // during heating interrupts the power for the scan, as the instrument does.
    void ReadRise(double tOn, double tOff, double power, double* measured, double* expected, bool interrupt = false) {
        ExecSeqSetupInfo info;
        info.startCh = 7;
        info.EndCh = 7;
        info.nSamples = 20;
        info.readPeriod = 0.00001f;
        info.bExtTrig = interrupt;
        info.bPreReadPwrON = interrupt;
        info.bPostReadPwrON = interrupt;
        VBArray data;
        QString err;
        ASSERT_TRUE(modMCcalls::ExecSeqReads(info, data, 1, err)) << err.toStdString();
        if (interrupt) gaps.emplace_back(K7().LastAiScanStart(), K7().StageOnTime());
        const Sim::DeviceTruth& d = truth.channel[1];
        const Sim::ThermalNetwork& net = K7().Network(1);
        const double t0 = K7().LastAiScanStart();
        double m = 0.0, e = 0.0;
        for (int i = 1; i <= info.nSamples; ++i) {
            const double vj = data.at<float>(1, i);
            m += (vj - d.vj25) * d.kFactor + 25.0 - truth.sinkTemp;
            const double t = t0 + (i - 1) * double(info.readPeriod);
            double z = net.StepResponse(t - tOn);
            if (tOff > tOn && t > tOff) z -= net.StepResponse(t - tOff);
            for (const auto& [a, b] : gaps) {
                if (t > a) z -= net.StepResponse(t - a);
                if (t > b && b > a) z += net.StepResponse(t - b);
            }
            e += power * z;
        }
        *measured = m / info.nSamples;
        *expected = e / info.nSamples;
    }

    std::vector<std::pair<double, double>> gaps;   // power off during a read, from..to

    void AdvanceTo(double t) {
        const double now = Clock::Monotonic();
        if (t > now) Clock::Advance(t - now);
    }
};

} // namespace

TEST_F(PowerStep, SenseChannelFollowsTheNetworksStepResponse) {
    ASSERT_TRUE(Init());
    State().Core.CurTestType = kTestResist;
    SetAnalyzerPower(-1);
    InitDeviceSetup();
    SelectRelay(1, 0, 0);
    SelectSenseChannel(1);
    ASSERT_EQ(Regs().Compliance, 1);

    float volts = 0.0f, amps = 10.0f;
    bool toAmps = false, noForce = false;
    ConvertICmd(volts, amps, toAmps);
    SetDA(volts, kDAChCurrentCmd, noForce);
    SetPowerStage(-1);
    const double tOn = K7().StageOnTime();
    const double power = K7().DevicePower(1);
    ASSERT_NEAR(power, 10.0 * 1.2, 1e-3);

    for (double t : {0.005, 0.02, 0.1, 0.5, 2.0, 10.0}) {
        AdvanceTo(tOn + t);
        double measured = 0, expected = 0;
        ReadRise(tOn, 0.0, power, &measured, &expected, true);
        EXPECT_NEAR(measured, expected, 0.005 * expected) << "heating, t=" << t;
        EXPECT_NEAR(K7().HeatingCurrent(), 10.0, 1e-3) << "the power is back on after the read";
    }

    // While the current flows, an uninterrupted read sees the device's
    // voltage at the heating current, not the junction.
    {
        ExecSeqSetupInfo info;
        info.startCh = 7;
        info.EndCh = 7;
        info.nSamples = 20;
        info.readPeriod = 0.00001f;
        VBArray data;
        QString err;
        ASSERT_TRUE(modMCcalls::ExecSeqReads(info, data, 1, err)) << err.toStdString();
        EXPECT_NEAR(data.at<float>(1, 10), truth.channel[1].heatVolts, 2e-4);
    }

    // Cooling after the step: the superposition of the step and its removal.
    SetPowerStage(0);
    const double tOff = Clock::Monotonic();
    for (double t : {0.005, 0.05, 1.0}) {
        AdvanceTo(tOff + t);
        double measured = 0, expected = 0;
        ReadRise(tOn, tOff, power, &measured, &expected);
        EXPECT_NEAR(measured, expected, 0.005 * expected) << "cooling, t=" << t;
    }
}

TEST_F(PowerStep, NoCurrentFlowsWithoutTheRelayDriverOfAPresentDevice) {
    ASSERT_TRUE(Init());
    State().Core.CurTestType = kTestResist;
    SetAnalyzerPower(-1);
    InitDeviceSetup();
    SelectRelay(2, 0, 0);   // channel 2 holds no device
    float volts = 0.0f, amps = 5.0f;
    bool toAmps = false, noForce = false;
    ConvertICmd(volts, amps, toAmps);
    SetDA(volts, kDAChCurrentCmd, noForce);
    SetPowerStage(-1);
    EXPECT_EQ(K7().HeatingCurrent(), 0.0);
    SelectRelay(1, 0, 0);
    EXPECT_NEAR(K7().HeatingCurrent(), 5.0, 1e-3);
    K7().Fault().fuseBlown = true;
    int16_t enable = -1, store = -1;
    EnableFuseChecks(enable, store);   // the stored preference lets the range checks act
    store = 0;
    EnableFuseChecks(enable, store);
    State().Instr.PortReads.at<float>(6) = 5.0f;   // the current as read
    ShiftToLoRange(6);   // the Iport goes to its low range
    EXPECT_EQ(K7().HeatingCurrent(), 0.0);
}
