// A fresh server state on a freshly simulated analyzer, with system
// parameters and scale items that match the simulator's truth, so a reading
// converted by the server gives back the simulated value.
#pragma once

#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"
#include "sim/SimInstall.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class DaqFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTREL_ROOT", root.path().toUtf8());
        Clock::UseVirtual(true);
        ResetServerState();
        truth = Sim::DefaultSettings();
        truth.noise = 0.0;
        truth.errors = Sim::NoChannelErrors();   // the instrument as calibrated
        Customize(truth);
        Sim::Install(truth);
        MatchSystemToTruth();
    }
    void TearDown() override { Sim::Uninstall(); }

    // Tests change the simulated truth here before it is installed.
    virtual void Customize(Sim::Settings&) {}

    void MatchSystemToTruth() {
        State().Core.AppDataDir = root.path() + QStringLiteral("/");
        State().Core.DataRoot = root.path() + QStringLiteral("/Data/");
        SysParamsState& sys = State().Sys;
        auto sf = [&](int i, double v) { sys.ScaleFactors.at<float>(i) = float(v); };
        sf(0, truth.slopeTs);
        sf(1, truth.vportVSense);
        sf(2, truth.vportIHi);
        sf(3, truth.slopeTr);
        sf(4, truth.slopeTt);
        sf(5, truth.iportVSense);
        sf(6, truth.iportIHi);
        sf(8, truth.vportILo);
        sf(9, truth.vportIHi);
        sf(10, truth.icmdOffset);
        sf(12, truth.iportILo);
        sf(13, truth.iportIHi);
        sf(16, truth.icmdOffset);
        sf(17, truth.icmdOffset);
        sf(18, truth.icmdSlope);
        sf(21, truth.offsetTs);
        sf(22, truth.offsetTr);
        sf(23, truth.offsetTt);
        sf(24, truth.opAmpOffset);
        sys.SysParams.at<Variant>(kSP_CurrLimit) = Variant(truth.currLimit);
        sys.SysParams.at<Variant>(kSp_AnalyzerModel) = Variant(truth.model);
        sys.SysParams.at<Variant>(kSP_AnalyzerMode) = Variant(0.0);
        sys.SysParams.at<Variant>(kSP_BoosterCurr) = Variant(0.0);
        sys.SysParams.at<Variant>(kSp_PwrAccType) = Variant(0.0);
        sys.CurrHi = int16_t(truth.currLimit);
        sys.CurrLo = float(0.003 * truth.currLimit);
        // The power stage's dissipation limit, as the server's start derives it.
        sys.StagePowerLimit = sys.CurrHi < 3 ? 30 : 85;
        SetDevType(1);
        State().Setup.SetupVals.at<Variant>(2) = Variant(int16_t(20));   // servo gain
        State().Setup.SetupVals.at<Variant>(4) = Variant(int16_t(0));    // 1 mA sense current
    }

    void SetDevType(int t) {
        State().Setup.SetupVals.at<Variant>(1) = Variant(int16_t(t));
        modOps::LoadDevTypeFlags();
    }

    bool Init() {
        QString msg;
        const bool ok = modMCcalls::InitDAS(msg);
        EXPECT_TRUE(ok) << msg.toStdString();
        return ok;
    }

    Sim::Kestrel7& K7() { return *Sim::Analyzer(); }

    QTemporaryDir root;
    Sim::Settings truth;
};
