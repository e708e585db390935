// The simulated analyzer with the server matched to its truth, plus what the
// instrument-operation tests look at: the power stage and analyzer supplies
// as the analyzer's decoded lines show them, and a few set-up shortcuts.
#pragma once

#include "../io/DaqFixture.h"

#include "server/io/ops/modOps.h"

#include <utility>
#include <vector>

class OpsFixture : public DaqFixture {
protected:
    // The power stage conducts only with both stage lines high.
    bool StageOn() { return K7().Line(13) && K7().Line(14); }
    bool SuppliesOn() { return K7().SuppliesOn(); }

    void SetPortReads(const std::vector<std::pair<int, float>>& values) {
        for (auto& v : values) State().Instr.PortReads.at<float>(v.first) = v.second;
    }
    float PortRead(int i) { return State().Instr.PortReads.at<float>(i); }

    void SetSys(int item, const Variant& v) { State().Sys.SysParams.at<Variant>(item) = v; }
    void SetSetup(int item, const Variant& v) { State().Setup.SetupVals.at<Variant>(item) = v; }

    // Analyzer on, device set up, relay and sense channel 1 selected.
    void PowerUp(int16_t testType) {
        ASSERT_TRUE(Init());
        State().Core.CurTestType = testType;
        modOps::SetAnalyzerPower(-1);
        modOps::InitDeviceSetup();
        modOps::SelectRelay(1, 0, 0);
        modOps::SelectSenseChannel(1);
        State().Setup.HeatActiveSenseCh = 1;
    }

    // Current command for amps, written, and the power stage on.
    void DriveCurrent(float amps) {
        float volts = 0.0f;
        bool toAmps = false, noForce = false;
        modOps::ConvertICmd(volts, amps, toAmps);
        modOps::SetDA(volts, modOps::kDAChCurrentCmd, noForce);
        modOps::SetPowerStage(-1);
    }

    // The fuse and range checks act only with the stored preference on.
    void EnableFuseChecks() {
        int16_t enable = -1, store = -1;
        modOps::EnableFuseChecks(enable, store);
    }
};
