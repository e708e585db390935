// The compact fit of the curve the heating characterization itself writes:
// the real emberline runs a heating characterization of a simulated device
// of a known Cauer ladder (virtual clock, simulated analyzer), analyses it
// into its "_HtgSim.txt" file, and the compact-model task fits that file
// across the real RPC. The truth is the ladder of the Simulator.ini the test
// writes, read back through the simulator's own settings reader.
#include "RealServer.h"
#include "RecoveryTable.h"
#include "tests/support/DiodeSetup.h"
#include "tests/support/SimulatorIni.h"

#include "common/VBFile.h"
#include "interface/Rpc.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "sim/Environment.h"
#include "sim/SimSettings.h"
#include "sim/ThermalNetwork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

struct Ladder {
    const char* name;
    const char* cauerR;   // Simulator.ini values, K/W
    const char* cauerC;   // J/K
};

void PrintTo(const Ladder& l, std::ostream* os) { *os << l.name; }

class FitOfHeatingRun : public RealServer, public ::testing::WithParamInterface<Ladder> {
protected:
    void SetUp() override {
        Sim::Bench().Reset();
        RealServer::SetUp();
        if (HasFatalFailure()) return;
        mSys = mMgr->System();
    }
    QByteArray SysParam() const override {
        QByteArray sys = CanonicalSysParam();
        sys.replace("EquilCriterion=0.1", "EquilCriterion=0.005");
        return sys;
    }
    QByteArray SimulatorIni() const override {
        const Ladder& l = GetParam();
        return QByteArray("[Analyzer]\r\nNoise=0.0001\r\nDirectChannel=1\r\nExtSupplyVolts=12\r\n"
                          "[Thermal]\r\nSlopeTs=40\r\nSlopeTr=40\r\nSlopeTt=40\r\nTrPlace=Sink\r\n"
                          "[Scale]\r\nVPortVSense=5.4333\r\nIPortVSense=5.4333\r\n"
                          "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\nCauerR=") +
               l.cauerR + "\r\nCauerC=" + l.cauerC + "\r\n" + QByteArray(kNoChannelErrorsIni);
    }
    bool Bypass() const override { return false; }
    void TearDown() override {
        mHc.Reset();
        mRc.Reset();
        mSys.reset();
        RealServer::TearDown();
    }
    QString HeatingDir() const { return AppDir() + "Data/Heating/HC1.stp/"; }

    // The heating characterization of the device at 4 W, analysed: the path
    // of its "_HtgSim.txt".
    QString CharacterizeAndAnalyse() {
        TestTypes type = kTestHeatingChar;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        SetDiodeSetup(a, "HC1.stp", "simulated diode");
        a.set(kSHActiveSenseCh, Variant(int16_t(1)));
        a.set(kSHMeasureDelay, Variant(int16_t(100)));
        a.set(kSHDesiredPower, Variant(4.0f));
        a.set(kSHDataFileName, Variant("Dev"));
        a.set(kSHDataFileComment, Variant("known ladder"));
        a.set(kSHDataFileAvail, Variant(true));
        mSys->WriteSetupFile(type, info);

        bool saved = false;
        mHc.events().onTestDataNowSaved = [&] { saved = true; };
        mHc.Set(mMgr->TestHeatingChar());
        mHc->let_ReviewMode(kHC_Create);
        auto phase = [&](std::initializer_list<Variant> items) {
            VBArray in = VBArray::Variants(0, int(items.size()));
            int i = 1;
            for (const Variant& v : items) in.set(i++, v);
            QString err;
            mHc->SetUp(Variant(in), err);
            EXPECT_EQ(err, "");
        };
        phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(""), Variant(",,")});
        phase({Variant(int16_t(kHtCharSetupRecal))});
        phase({Variant(int16_t(kHtCharSetupRun)), Variant(true)});
        Variant go(true);
        mHc->Run(go);
        QDeadlineTimer deadline(40000);
        while (!deadline.hasExpired() && mHc->RUNNING()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(saved) << "the heating characterization stored no data";
        Variant curves;
        QString err;
        EXPECT_TRUE(mHc->AnalyzeTData(curves, err)) << err.toStdString();
        return HeatingDir() + "Dev_HtgSim.txt";
    }

    // The truth: the Foster form of the simulated ladder.
    Sim::ThermalNetwork Truth() const {
        const Sim::Settings s = Sim::LoadSettings(AppDir() + "Simulator.ini");
        return Sim::ThermalNetwork(s.channel[1].cauerR, s.channel[1].cauerC);
    }

    std::shared_ptr<_clsSystem> mSys;
    Rpc::WithEvents<_clsTestHeatingChar> mHc;
    Rpc::WithEvents<_clsRCModel> mRc;
};

TEST_P(FitOfHeatingRun, FindsTheLaddersStageCountAndTotal) {
    const QString sim = CharacterizeAndAnalyse();
    ASSERT_TRUE(QFile::exists(sim)) << sim.toStdString();

    auto rc = mMgr->TaskRCModel();
    bool done = false, success = false;
    QStringList msgs;
    mRc.events().onUserMsg = [&](QString& m) { msgs << m; };
    mRc.events().onCompleted = [&](Variant&, bool ok) {
        done = true;
        success = ok;
    };
    mRc.Set(rc);
    QString path = sim, msg;
    ASSERT_TRUE(rc->SetUp(path, msg)) << msg.toStdString();
    Variant n(int16_t(0));
    rc->Run(n);
    ASSERT_TRUE(done);
    ASSERT_TRUE(success) << msgs.join(" / ").toStdString();

    Variant flag(VBArray::Variants(1, 1));
    flag.array().set(1, Variant(false));
    Variant packet;
    rc->GetGraphData(flag, packet);
    const int stages = packet.array().get(kHGrFld_MOrder).toInteger();
    const Sim::ThermalNetwork truth = Truth();
    EXPECT_EQ(stages, int(truth.Terms()));
    // The total: the heating curve's end value stands within a few percent
    // of the ladder's (it is extrapolated over the first microseconds and
    // ends at the equilibrium criterion), the fit within 0.5 % of the curve.
    std::vector<double> R, tau;
    ASSERT_TRUE(recovery::ReadFoster(HeatingDir() + "Dev_C_RCModel.txt", R, tau));
    EXPECT_EQ(int(R.size()), stages);
    const double ladder = truth.TotalR();
    EXPECT_NEAR(std::accumulate(R.begin(), R.end(), 0.0), ladder, 0.05 * ladder);
}

// Three-stage ladders: the cases that gave four stages before, and two more
// whose stages lie further apart.
INSTANTIATE_TEST_SUITE_P(ThreeStages, FitOfHeatingRun,
                         ::testing::Values(Ladder{"Default", "0.2,0.8,2", "0.002,0.05,1.5"},
                                           Ladder{"NarrowFirst", "0.58,0.59,1.97", "0.00351,0.0295,0.26"},
                                           Ladder{"SlowLast", "0.57,1.17,1.42", "0.00452,0.0394,0.966"},
                                           Ladder{"Engine", "0.5,1.5,3", "0.01,0.1,0.5"},
                                           Ladder{"Cycler", "0.3,0.7,1", "0.01,0.03,0.06"}));

}  // namespace
