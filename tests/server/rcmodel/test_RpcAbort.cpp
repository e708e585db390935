// The compact-model and simulation tasks of the real emberline process, driven
// across the real RPC: a progress handler on the client calls AbortRun on the
// same object while the server is still inside Run (the call is dispatched
// re-entrantly), and the server goes on serving afterwards.
#include "RcTestUtil.h"
#include "RealServer.h"

#include "common/VBFile.h"
#include "interface/Rpc.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsSimul.h"

#include <gtest/gtest.h>

namespace {

Variant Arr(VBArray a) { return Variant(std::make_shared<VBArray>(std::move(a))); }

void WriteHeatingFile(const QString& path) { rctest::WriteTwoStageHeatingFile(path); }

// An arbitrary-waveform request on a one-stage model.
Variant WaveRequest(const QString& wave) {
    // One stage with a time constant of 1 s and a resistance of 1 K/W, so the temperature rise in
    // K equals the settled fraction times the power in W.
    VBArray table(VarType::Double, 1, 2, 1, 1);
    table.at<double>(1, 1) = 1.0;
    table.at<double>(2, 1) = 1.0;
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, Variant(int16_t(1)));
    m.set(2, Arr(table));
    VBArray req = VBArray::Variants(1, 5);
    req.set(1, Variant(int16_t(9)));
    req.set(2, Arr(m));
    req.set(3, Variant(QString()));
    req.set(4, Variant(int16_t(1)));
    req.set(5, Variant(wave));
    return Arr(req);
}

class RpcAbort : public RealServer {};

TEST_F(RpcAbort, ProgressHandlerAbortEndsTheFitWithUserAbortAndTheTaskRunsAgain) {
    auto rc = mMgr->TaskRCModel();
    ASSERT_TRUE(rc);
    int progress = 0;
    bool abortAt4 = true;
    QStringList order, msgs;
    bool success = true;
    Variant answer;
    Rpc::WithEvents<_clsRCModel> sink;
    // The handlers capture the test's locals by reference, so the sink must not outlive them. It
    // is declared after them and reset at the end of the test.
    sink.events().onProgressData = [&](Variant&, bool&) {
        order << "P";
        ++progress;
        // The call goes out from inside the handler, while Run below has not yet returned. The
        // count of exactly 4 checked afterwards shows that no further progress event follows the
        // abort.
        if (abortAt4 && progress == 4) rc->AbortRun();
    };
    sink.events().onUserMsg = [&](QString& s) { order << "U"; msgs << s; };
    sink.events().onCompleted = [&](Variant& a, bool ok) { order << "C"; answer = a; success = ok; };
    sink.Set(rc);

    QString path = AppDir() + "Data/Heating/dev_HtgSim.txt", msg;
    WriteHeatingFile(path);
    ASSERT_TRUE(rc->SetUp(path, msg)) << msg.toStdString();
    Variant n(int16_t(0));
    rc->Run(n);
    EXPECT_EQ(progress, 4);
    EXPECT_FALSE(success);
    EXPECT_EQ(msgs, QStringList{"User abort!"});
    // The client must hear the reason before the completion event, so the order of the last two
    // events is checked and not just their presence.
    EXPECT_EQ(order.mid(order.size() - 2), (QStringList{"U", "C"}));
    EXPECT_FALSE(rc->RUNNING());

    // The abort does not stick: the next run completes.
    abortAt4 = false;
    // The handlers add to these values, so they start afresh. More than 4 progress events then
    // show that the second run got past the point where the first one stopped.
    progress = 0;
    order.clear();
    msgs.clear();
    ASSERT_TRUE(rc->SetUp(path, msg)) << msg.toStdString();
    rc->Run(n);
    EXPECT_TRUE(success) << msgs.join(";").toStdString();
    EXPECT_GT(progress, 4);
    EXPECT_EQ(order.count("C"), 1);
    EXPECT_EQ(order.back(), "C");
    EXPECT_EQ(answer.array().get(1).toInteger(), 1);
    EXPECT_FALSE(rc->RUNNING());
    sink.Reset();
}

TEST_F(RpcAbort, ProgressHandlerAbortEndsTheWaveSimulationAndTheNextRunCompletes) {
    // One step of 0.1 s at 1 W: constant power, so the peaks of successive cycles follow the step
    // response of the model.
    VB::WriteAllText(AppDir() + "Data/Waveform/w.txt", "1, 0.1, 1\r\n");
    auto sim = mMgr->TaskSimul();
    ASSERT_TRUE(sim);
    int progress = 0;
    bool abortAt3 = true;
    Rpc::WithEvents<_clsSimul> sink;
    sink.events().onProgressData = [&](Variant&, bool&) {
        // The increment stands first in the condition, so events are still counted in the second
        // run, when abortAt3 is false.
        if (++progress == 3 && abortAt3) sim->AbortRun();
    };
    sink.Set(sim);
    sim->AbortRun();   // cleared by the request
    Variant req = WaveRequest("w.txt"), ret;
    sim->GenerateWaveSimulation(req, ret);
    // Reaching the third event also proves that the AbortRun sent before the request had no effect
    // on it.
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(ret.toString(), QStringLiteral("User aborted simulation."));
    EXPECT_FALSE(sim->RUNNING());

    abortAt3 = false;
    progress = 0;
    sim->GenerateWaveSimulation(req, ret);
    EXPECT_EQ(ret.toString(), QString());
    EXPECT_GT(progress, 3);
    // The flag asks for normalised values. The model's total resistance is 1 K/W, so the division
    // changes no number.
    Variant flag = Arr([] { VBArray f = VBArray::Variants(1, 1); f.set(1, Variant(true)); return f; }());
    Variant packet;
    sim->GetGraphData(flag, packet);
    ASSERT_EQ(packet.array().UBound(), 4);
    // Element 4 is the cycle reached. 80 cycles of 0.1 s are 8 s, eight time constants of the
    // stage.
    EXPECT_EQ(packet.array().get(4).toInteger(), 80);
    sink.Reset();
}

}  // namespace
