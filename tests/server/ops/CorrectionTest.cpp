// The current-command correction holding a power set point on the simulated
// device, read back through the server's own power reads.
#include "OpsFixture.h"

#include "server/io/ops/modOpsReads.h"

#include <cmath>

using namespace modOps;

namespace {

// Runs the closed loop of reading the power and correcting the current command, and checks where
// it settles. Customize builds the simulated device from devType and heatVolts. Steps repeats
// GetResistPower, whose port reads CorrectDA then works from, and carries the command da from step
// to step. The tests choose the control mode and turn the power stage on before calling Steps.
class Correction : public OpsFixture {
protected:
    void Customize(Sim::Settings& s) override {
        Sim::DeviceTruth& d = s.channel[1];
        d.present = true;
        d.devType = devType;
        d.heatVolts = heatVolts;
        d.gateVolts = 0.7;
    }
    // Power after each of up to 20 correction steps towards target watts.
    std::vector<double> Steps(float target) {
        std::vector<double> trail;
        float da = 0.0f;
        for (int step = 0; step < 20; ++step) {
            QString err;
            EXPECT_TRUE(GetResistPower(100, Variant(0.0001), false, err)) << err.toStdString();
            float power = 0.0f;
            CorrectDA(target, da, power);
            trail.push_back(K7().DevicePower(1));
        }
        return trail;
    }
    int devType = 3;
    double heatVolts = 8.0;
};

class CorrectionDiode : public Correction {
protected:
    void SetUp() override {
        // Set before the base SetUp so that Customize finds the diode's values and not the
        // defaults.
        devType = 1;
        heatVolts = 1.2;
        Correction::SetUp();
    }
};

} // namespace

TEST_F(Correction, ThreeTerminalDeviceReachesThePowerSetPoint) {
    PowerUp(kTestResist);
    SetDevType(3);
    State().Instr.PwrCtrlMode = kPwrCtrlAutoWatt;
    SetPowerStage(-1);
    const std::vector<double> trail = Steps(20.0f);
    EXPECT_NEAR(trail.back(), 20.0, 0.2);
    // 20 W at 8 V is 2.5 A.
    EXPECT_NEAR(K7().HeatingCurrent(), 2.5, 0.03);
}

TEST_F(CorrectionDiode, TwoTerminalDeviceReachesThePowerSetPoint) {
    PowerUp(kTestResist);
    SetDevType(1);
    State().Instr.PwrCtrlMode = kPwrCtrlAutoWatt;
    SetPowerStage(-1);
    const std::vector<double> trail = Steps(6.0f);
    EXPECT_NEAR(trail.back(), 6.0, 0.06);
}

TEST_F(Correction, CurrentModeReachesTheCurrentSetPoint) {
    PowerUp(kTestResist);
    SetDevType(3);
    State().Instr.PwrCtrlMode = kPwrCtrlAutoCurr;
    SetPowerStage(-1);
    // In this mode the target is in amps, not watts, so the returned powers are ignored.
    Steps(3.0f);
    EXPECT_NEAR(K7().HeatingCurrent(), 3.0, 0.01);
}
