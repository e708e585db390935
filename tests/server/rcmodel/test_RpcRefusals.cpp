// The refusals of the analysis tasks as a client meets them: the real
// emberline across the real RPC, one kind of bad request per entry point,
// each answered with the text that names what is wrong and the rule, and the
// server serving the next request afterwards.
#include "RcTestUtil.h"
#include "RealServer.h"

#include "common/VBFile.h"
#include "interface/Rpc.h"
#include "interface/generated/clsMETS.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsSimul.h"

#include <gtest/gtest.h>

namespace {

Variant Arr(VBArray a) { return Variant(std::make_shared<VBArray>(std::move(a))); }

using rctest::ModelRequest;

class RpcRefusals : public RealServer {};

TEST_F(RpcRefusals, EveryEntryPointRefusesItsBadRequestWithTheRule) {
    auto rc = mMgr->TaskRCModel();
    auto sim = mMgr->TaskSimul();
    ASSERT_TRUE(rc && sim);
    Rpc::WithEvents<_clsRCModel> sink;
    QStringList msgs;
    bool completed = false, success = true;
    sink.events().onUserMsg = [&](QString& s) { msgs << s; };
    sink.events().onCompleted = [&](Variant&, bool ok) {
        completed = true;
        success = ok;
    };
    sink.Set(rc);

    // A model curve of a stage of no resistance, and of more stages than
    // its table holds.
    Variant in = ModelRequest(rctest::ModelVariant({1e-3, 1.0}, {0.0, 1.0})), ret;
    rc->GenerateRCModelData(in, ret);
    EXPECT_EQ(ret.toString(),
              QStringLiteral("Error in SetRcModelParams: Stage 1: the resistance 0 K/W is not a finite number above 0"));
    Variant three = rctest::ModelVariant({1e-3, 1.0}, {0.5, 1.0});
    three.array().set(1, Variant(int16_t(3)));
    in = ModelRequest(three);
    rc->GenerateRCModelData(in, ret);
    EXPECT_EQ(ret.toString(), QStringLiteral("Error in SetRcModelParams: The model has 3 stages, but its stage table holds "
                                             "2: give a count of at most 2, or a column for every stage"));

    // A power cycle of a power that is no number.
    VBArray pc = VBArray::Variants(1, 6);
    pc.set(1, Variant(QStringLiteral("50")));
    pc.set(2, rctest::ModelVariant({1.0}, {1.0}));
    pc.set(3, Variant(QString()));
    pc.set(4, Variant(QStringLiteral("1")));
    pc.set(5, Variant(QStringLiteral("abc")));
    pc.set(6, Variant(QStringLiteral("25")));
    in = Arr(pc);
    rc->RunPwrCycWizard(in, ret);
    ASSERT_TRUE(ret.isArray());
    EXPECT_EQ(ret.array().get(2).toString(),
              QStringLiteral("Error in PwrCycTmaxTmin: The power must be a number of watts, 0 or more"));

    // A wave of no step.
    VB::WriteAllText(AppDir() + "Data/Waveform/none.txt", "0, 0.1, 1\r\n");
    VBArray wave = VBArray::Variants(1, 5);
    wave.set(1, Variant(int16_t(9)));
    wave.set(2, rctest::ModelVariant({1.0}, {1.0}));
    wave.set(3, Variant(QString()));
    wave.set(4, Variant(int16_t(1)));
    wave.set(5, Variant(QStringLiteral("none.txt")));
    in = Arr(wave);
    sim->GenerateWaveSimulation(in, ret);
    EXPECT_EQ(ret.toString(),
              QStringLiteral("Wavefile none.txt error: The step count 0 gives no step: a wave has 1 to 500 steps"));

    // A falling curve, refused at SetUp.
    modModel::CurveTable c = rctest::FosterCurve({0.8, 2.5}, {1e-3, 0.5}, 100, 1e-6, 1e3);
    for (double& z : c.z) z = 3.3 - z;
    QString path = AppDir() + "Data/Heating/fall_HtgSim.txt", msg;
    rctest::WriteHeatingFile(path, c);
    EXPECT_FALSE(rc->SetUp(path, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Error in clsRCModel.Setup: The curve falls: from Z = ")))
        << msg.toStdString();
    EXPECT_TRUE(msg.endsWith(QStringLiteral("below half its peak; a heating curve rises from 0 to a steady end")))
        << msg.toStdString();

    // A Foster network of a stage of no resistance: the message comes as an
    // event.
    VBArray R = VBArray::Doubles(0, 1), C = VBArray::Doubles(0, 1);
    R.at<double>(0) = 0.0;
    R.at<double>(1) = 2.0;
    C.at<double>(0) = 1e-3;
    C.at<double>(1) = 0.5;
    VBArray io = VBArray::Variants(1, 4);
    io.set(1, Arr(R));
    io.set(2, Arr(C));
    in = Arr(io);
    msgs.clear();
    rc->GetCauerForm(in, ret);
    EXPECT_EQ(msgs, QStringList{QStringLiteral("Stage 1 (element 0): the resistance 0 K/W is not a finite number above 0")});

    // A fit of a stage count that is no number.
    path = AppDir() + "Data/Heating/dev_HtgSim.txt";
    rctest::WriteTwoStageHeatingFile(path);
    ASSERT_TRUE(rc->SetUp(path, msg)) << msg.toStdString();
    msgs.clear();
    Variant n(QStringLiteral("four"));
    rc->Run(n);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(success);
    EXPECT_EQ(msgs, QStringList{QStringLiteral("Error in clsRCModel.Run: The stage count \"four\" is not a number")});

    // The analysis calculator of captures that do not fall.
    std::shared_ptr<_clsMETS> mets = Rpc::CreateObject<_clsMETS>();
    ASSERT_TRUE(mets);
    auto flat = [](int n, double t0, double step) {
        VBArray t = VBArray::Doubles(0, n - 1), y = VBArray::Doubles(0, n - 1);
        for (int i = 0; i < n; ++i) {
            t.at<double>(i) = t0 + step * i;
            y.at<double>(i) = 1.0;
        }
        return std::pair{t, y};
    };
    auto [t2, y2] = flat(100, 1e-6, 1e-6);
    auto [t3, y3] = flat(100, 2e-4, 2e-4);
    auto [t4, y4] = flat(20, 31, 1);
    VBArray t1, y1;
    QString err;
    EXPECT_FALSE(mets->HeuristicFilter(t1, y1, t2, y2, t3, y3, t4, y4, true, err));
    EXPECT_EQ(err, QStringLiteral("Invalid input transient: the captures do not fall: from 1 at the first short samples "
                                  "to 1 at the last final reading; a cooling transient falls from its start toward 0, "
                                  "by a tenth of it at least"));

    // And the server goes on: the fit of the two-stage curve.
    ASSERT_TRUE(rc->SetUp(path, msg)) << msg.toStdString();
    completed = false;
    Variant automatic(int16_t(0));
    rc->Run(automatic);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(success);
    sink.Reset();
}

}  // namespace
