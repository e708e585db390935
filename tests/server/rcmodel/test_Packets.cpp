// Model and simulation graph packets and the request entry points.
#include "RcTestUtil.h"

#include <gtest/gtest.h>

using namespace modModel;

namespace {

Variant Arr(VBArray a) { return Variant(std::make_shared<VBArray>(std::move(a))); }

// Builds the nested request: a table of 1-based columns with time constants in row 1 and
// resistances in row 2, paired with the stage count, inside the five-element request. The count n
// is passed apart from the vectors so that a test can ask for fewer stages than the table holds.
Variant ModelRequest(int n, const std::vector<double>& tau, const std::vector<double>& R, const QString& file) {
    VBArray table(VarType::Double, 1, 2, 1, int(tau.size()));
    for (int k = 1; k <= int(tau.size()); ++k) {
        table.at<double>(1, k) = tau[size_t(k) - 1];
        table.at<double>(2, k) = R[size_t(k) - 1];
    }
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, Variant(int16_t(n)));
    m.set(2, Arr(std::move(table)));
    VBArray req = VBArray::Variants(1, 5);
    req.set(1, Variant(int16_t(2)));
    req.set(2, Arr(std::move(m)));
    req.set(3, Variant(file));
    // Element 4 is the simulation type; SimulationPacketsBySimulationType overwrites it.
    req.set(4, Variant(int16_t(0)));
    req.set(5, Variant(QString()));
    return Arr(std::move(req));
}

Variant Flag(bool b) {
    VBArray a = VBArray::Variants(1, 1);
    a.set(1, Variant(b));
    return Arr(std::move(a));
}

class Packets : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }
};

TEST_F(Packets, ModelRequestUsesTheFirstNStagesOfTheTable) {
    Variant ret;
    StartModelData(ModelRequest(3, {1, 2, 3, 4, 5}, {0.5, 0.5, 1.0, 7.0, 9.0}, QString()), ret);
    EXPECT_EQ(ret.toString(), QString());
    auto& e = Engine();
    EXPECT_EQ(e.record.model.Count(), 5);
    // Only the first three resistances count: 0.5 + 0.5 + 1.0 = 2.0, without the 7 and 9, although
    // the stored table keeps all five columns.
    EXPECT_FLOAT_EQ(e.totalR, 2.0f);
    ASSERT_EQ(e.record.curve.Count(), 169);
    EXPECT_EQ(e.lastPoint, 169);
    // The last grid time is 1e6 s, so far beyond the slowest stage of 3 s that the curve has
    // reached the total resistance.
    EXPECT_NEAR(e.record.curve.z.back(), 2.0, 1e-12);
}

TEST_F(Packets, ModelPacketNormalisesOnlyWhenAsked) {
    Variant ret;
    StartModelData(ModelRequest(2, {1e-3, 1.0}, {0.5, 1.5}, QString()), ret);
    Variant packet;
    PackModelGraphData(Flag(true), packet);
    const VBArray& p = packet.array();
    ASSERT_EQ(p.UBound(), 11);
    // Each slot is held in a named Variant so that the array references taken from it below stay
    // valid while they are used.
    const Variant curveV = p.get(3), zModelV = p.get(10), textV = p.get(11);
    const VBArray& curve = curveV.array();
    const VBArray& zModel = zModelV.array();
    const auto& e = Engine();
    // The total resistance is 0.5 + 1.5 = 2. Packet columns count from 1 and the engine's vectors
    // from 0, so column 169 is compared with index 168.
    EXPECT_NEAR(curve.get(2, 169).toDouble(), e.record.curve.z[168] / 2.0, 1e-12);
    EXPECT_NEAR(zModel.get(169).toDouble(), e.modelCurve[168] / 2.0, 1e-12);
    EXPECT_TRUE(p.get(7).toBool());
    EXPECT_EQ(p.get(9).toInteger(), 2);
    const VBArray& text = textV.array();
    EXPECT_EQ(text.get(1).toString(), QStringLiteral("Imped (\u00B0C/W)    Tau (sec)"));
    EXPECT_EQ(text.get(2).toString(), QStringLiteral("  0.5000        1.000e-3"));
    // The engine keeps K/W.
    EXPECT_NEAR(e.record.curve.z[168], 2.0, 1e-12);
    // Packing again without the flag must give 2 K/W. Had the first call divided the engine's own
    // curve, this one would give 1.
    PackModelGraphData(Flag(false), packet);
    const Variant again = packet.array().get(3);
    EXPECT_NEAR(again.array().get(2, 169).toDouble(), 2.0, 1e-12);
}

TEST_F(Packets, OneStageModelPacketHasNoTextAndIgnoresNormalise) {
    Variant ret;
    StartModelData(ModelRequest(1, {1.0}, {2.0}, QString()), ret);
    Variant packet;
    PackModelGraphData(Flag(true), packet);
    EXPECT_TRUE(packet.array().get(11).isEmpty());
    const Variant curve1 = packet.array().get(3);
    // Dividing by the total resistance of 2 would have given 1 here.
    EXPECT_NEAR(curve1.array().get(2, 169).toDouble(), 2.0, 1e-12);
}

TEST_F(Packets, SimulationPacketsBySimulationType) {
    auto run = [](int type) {
        Variant req = ModelRequest(2, {1e-3, 1.0}, {0.5, 1.5}, QString());
        // The type is changed inside the request's own array before the run, and the packet layout
        // follows it: 6 elements for type 0, 9 for type 2 and an empty Variant for type 7.
        req.array().set(4, Variant(int16_t(type)));
        Variant ret;
        RunWaveSimulation(req, ret);
        Variant packet;
        PackSimGraphData(Flag(false), packet);
        return packet;
    };
    Variant p0 = run(0);
    ASSERT_TRUE(p0.isArray());
    EXPECT_EQ(p0.array().UBound(), 6);
    const Variant duty = p0.array().get(6);
    EXPECT_EQ(duty.array().UBound(), 10);
    Variant p2 = run(2);
    EXPECT_EQ(p2.array().UBound(), 9);
    Variant p7 = run(7);
    EXPECT_TRUE(p7.isEmpty());
}

TEST_F(Packets, NormalisedSquareWaveSlotsAreDividedByTheTotalResistance) {
    Variant req = ModelRequest(2, {1e-3, 1.0}, {0.5, 1.5}, QString());
    Variant ret;
    RunWaveSimulation(req, ret);
    Variant a, b;
    // Both packets come from the same run, so they can differ only by the division by 0.5 + 1.5 =
    // 2.
    PackSimGraphData(Flag(false), a);
    PackSimGraphData(Flag(true), b);
    auto slot4 = [](const Variant& p) {
        const Variant slotV = p.array().get(3);
        const Variant s4 = slotV.array().get(4);
        return s4.array().get(2, 100).toDouble();
    };
    const double za = slot4(a);
    const double zb = slot4(b);
    EXPECT_NEAR(zb, za / 2.0, 1e-12);
}

}  // namespace
