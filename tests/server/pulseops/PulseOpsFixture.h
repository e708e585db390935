// The simulated analyzer with two diodes on sense channels 1 and 2, the
// server's junction calibration matched to them, and a tap on the board that
// records the scans the server asks for.
#pragma once

#include "tests/server/io/DaqFixture.h"
#include "tests/server/io/TapBoard.h"

#include "platform/daq/DaqBoard.h"
#include "server/io/ops/modOpsPowerReads.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsReads.h"

#include <memory>

class PulseOpsFixture : public DaqFixture {
protected:
    void Customize(Sim::Settings& s) override {
        for (int ch : {1, 2}) {
            Sim::DeviceTruth& d = s.channel[size_t(ch)];
            d.present = true;
            d.devType = 1;
            d.kFactor = ch == 1 ? -500.0 : -400.0;
            d.vj25 = ch == 1 ? 0.65 : 0.60;
            d.heatVolts = 1.2;
            d.cauerR = {0.2, 0.8, 2.0};
            d.cauerC = {0.002, 0.05, 1.5};
        }
        CustomizeMore(s);
    }
    virtual void CustomizeMore(Sim::Settings&) {}

    void SetUp() override {
        DaqFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Init());
        tap = std::make_shared<TapBoard>(Sim::Analyzer());
        Daq::InstallBoard(Sim::kAnalyzerBoardNum, tap);
        ServerState& st = State();
        st.Sys.StagePowerLimit = 85;
        for (int ch = 1; ch <= 8; ++ch) {
            const Sim::DeviceTruth& d = truth.channel[size_t(ch)];
            const double k = d.present ? d.kFactor : -500.0;
            const double vj25 = d.present ? d.vj25 : 0.65;
            st.Setup.ChCalData.set(ch, 1, Variant(k));
            st.Setup.ChCalData.set(ch, 2, Variant(25.0 - k * vj25));
        }
        st.Setup.SetupVals.set(3, Variant(int16_t(0)));     // linear junction calibration
        st.Setup.SetupVals.set(6, Variant(int16_t(100)));   // measurement delay, us
        st.Setup.SetupVals.set(8, Variant(0.0));            // pulse preload
    }

    // Analyzer on, device set up and driven on channel 1, for a test of type t.
    void PowerUp(int16_t testType, int16_t channel = 1) {
        State().Core.CurTestType = testType;
        modOps::SetAnalyzerPower(-1);
        modOps::InitDeviceSetup();
        modOps::SelectRelay(channel, 0, 0);
        State().Setup.HeatActiveSenseCh = channel;
        State().Sys.Preload = State().Sys.BasalPreload;
    }

    // The pulse engine's sample table: the one active channel by 1200 samples.
    void SizePulseSampleTable(int channel) {
        State().Tables.TjSampleTable = VBArray(VarType::Single, channel, channel, 1, 1200);
    }

    // Junction temperature the simulator predicts for a true junction voltage.
    double TrueTj(int ch, double vj) const {
        const Sim::DeviceTruth& d = truth.channel[size_t(ch)];
        return 25.0 + (vj - d.vj25) * d.kFactor;
    }

    bool PowerOffAndZeroOutputs() {
        return K7().CurrentCommandAmps() == 0.0 && K7().AOutVolts(1) == 0.0 && K7().HeatingCurrent() == 0.0 &&
               !(K7().Line(13) && K7().Line(14));
    }

    std::shared_ptr<TapBoard> tap;
};
