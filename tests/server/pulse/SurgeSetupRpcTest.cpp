// A surge batch from a fresh bench, across the real RPC: a 3-terminal device
// (an NPN transistor) on the analyzer's external supply, a data root with
// only what scripts/run.sh installs. Before any pulse the surge set-up is
// held back for want of pulse parameters; power pulse tests at the surge
// current store them, and the surge set-up's Continue (the setup selected,
// written, its pulse parameters checked) then proceeds.
#include "tests/support/ServerModes.h"
#include "tests/support/TruthModel.h"

#include "common/VBConv.h"

#include <gtest/gtest.h>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::PulseDriver;
using kestrel::test::ServerBench;

struct Case {
    const char* name;
    const char* simulatorIni;
};
// The transistor's collector on the supply itself, and at a few volts of its
// own below it (its base still one junction above its emitter).
const Case kCases[] = {
    {"CollectorOnTheSupply", "[Channel1]\r\nDevType=3\r\n"},
    {"CollectorBelowTheSupply", "[Channel1]\r\nDevType=3\r\nHeatVolts=4\r\n"},
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr float kSurgeAmps = 1.5f;
const char* kSetup = "SG1.stp";

class SurgeSetupRpcTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        BenchConfig config;
        config.simulatorIni = QByteArray(GetParam().simulatorIni);
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        ASSERT_EQ(bench.Truth().channel[1].devType, 3);
    }
    void Device(VBArray& a) const {
        a.set(kSFileName, Variant(kSetup));
        a.set(kSFileComment, Variant("surge batch"));
        a.set(kSDevType, Variant(int16_t(3)));
        kestrel::test::SetTrueCalibration(a, bench.Truth(), bench.Truth().senseAmps1);
    }
    // The surge set-up page's Continue: its setup selected and read, the
    // page's fields written, the pulse parameters of its current checked;
    // the page goes on only when the check says nothing.
    QString SurgeContinue(float amps) {
        bench.WriteSetup(kTestSurge, [&](VBArray& a) { Device(a); });
        Variant setup = bench.SetupData(kTestSurge);
        setup.array().set(kSFileName, Variant(kSetup));
        if (!bench.ReadSetup(kTestSurge, setup)) return QStringLiteral("the surge setup was not read");
        setup.array().set(kSSDuration, Variant(int32_t(20)));
        setup.array().set(kSSMagnitude, Variant(amps));
        setup.array().set(kSSNumSurges, Variant(int32_t(5)));
        setup.array().set(kSSIntervalBetween, Variant(1.0));
        setup.array().set(kSSSteadyCurrBetween, Variant(0.5));
        bench.Sys().WriteSetupFile(kTestSurge, setup);
        QString msg;
        float magnitude = amps;
        bench.Mgr().TestSurge()->CheckPulseParams(msg, magnitude);
        return msg;
    }

    // The pulse set-up page's setup of the same name, at the surge current.
    void WritePulseSetup() {
        bench.WriteSetup(kTestPulse, [&](VBArray& a) {
            Device(a);
            a.set(kSPSetupType, Variant(int32_t(kPPSetupTypeDieAttach)));
            a.set(kSPMeasureDelay, Variant(int16_t(100)));
            a.set(kSPDur, Variant(0.05f));
            a.set(kSPMagnitude, Variant(kSurgeAmps));
            a.set(kSPDataFileName, Variant("Lot1_Pul.txt"));
            a.set(kSPDataFileComment, Variant("surge batch"));
            a.set(kSPDataFileAvail, Variant(true));
        });
    }

    ServerBench bench;
};

TEST_P(SurgeSetupRpcTest, PulseTestsAtTheCurrentLetTheSurgeSetUpProceed) {
    // A fresh bench: no pulse parameters yet.
    EXPECT_TRUE(SurgeContinue(kSurgeAmps).startsWith("There is no existing pulse parameter data"))
        << SurgeContinue(kSurgeAmps).toStdString();

    WritePulseSetup();
    PulseDriver pp(bench);
    ASSERT_EQ(pp.SetUp(PulseDriver::SetupInput({{1, 1}}, false)).toStdString(), "");
    ASSERT_TRUE(pp.Engine().PowerStart()) << pp.userMsgs.join(" | ").toStdString();
    const double watts = Truth::HeatingPower(bench.Truth(), 1, kSurgeAmps, 25.0);
    for (const char* id : {"1", "2"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(pp.RunDevice(id, 60000)) << pp.userMsgs.join(" | ").toStdString();
        ASSERT_EQ(pp.progress.size(), 1u) << pp.userMsgs.join(" | ").toStdString();
        const VBArray& u = pp.progress[0].array();
        // The device is driven without a port warning at its full power.
        const QString text = u.get(kPPProgTestMsg).toString();
        EXPECT_EQ(VB::CInt(u.get(kPPProgTestCode)), kErrPPOK) << text.toStdString();
        EXPECT_FALSE(text.contains("port")) << text.toStdString();
        for (const QString& m : pp.userMsgs) EXPECT_FALSE(m.contains("port")) << m.toStdString();
        const Variant data = u.get(kPPProgTestData);
        ASSERT_TRUE(data.isArray());
        EXPECT_NEAR(VB::Val(data.array().get(kPDataPwr).toString()), watts, 0.01 * watts);
    }
    pp.Engine().PowerFinish();

    // Continue proceeds at the pulsed current, and still stops at another.
    EXPECT_EQ(SurgeContinue(kSurgeAmps).toStdString(), "");
    EXPECT_TRUE(SurgeContinue(2.0f * kSurgeAmps).startsWith("There is no existing pulse parameter data for a 3.0 amp"))
        << SurgeContinue(2.0f * kSurgeAmps).toStdString();
}

// Runs of the pulse run page (the conditions set up anew, trial pulses on,
// then tests one after another) that store no pulse parameters: the surge
// set-up says why, until a run stores them and it proceeds.
TEST_P(SurgeSetupRpcTest, PulseTestsThatStoredNoneAreExplained) {
    WritePulseSetup();
    struct Step {
        int tests;          // Begin Tests of the run
        const char* told;   // why they stored none; nullptr: stored
    };
    const Step steps[] = {
        {1, "The last power pulse test of this setup at 1.5 A stored none: its pulses were the trial pulses that "
            "begin a run. Pulse parameters are stored by a good test that follows a good test on the same run page"},
        {2, "The last power pulse test of this setup at 1.5 A stored none: the test before it on its run page gave no "
            "good test pulse."},
        {3, nullptr},
    };
    PulseDriver pp(bench);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tests);
        ASSERT_EQ(pp.SetUp(PulseDriver::SetupInput({{1, 1}}, true)).toStdString(), "");
        ASSERT_TRUE(pp.Engine().PowerStart()) << pp.userMsgs.join(" | ").toStdString();
        for (int t = 1; t <= step.tests; ++t)
            ASSERT_TRUE(pp.RunDevice(QString::number(t), 60000)) << pp.userMsgs.join(" | ").toStdString();
        pp.Engine().PowerFinish();
        const QString told = SurgeContinue(kSurgeAmps);
        if (!step.told) {
            EXPECT_EQ(told.toStdString(), "");
            continue;
        }
        EXPECT_TRUE(told.startsWith("There is no existing pulse parameter data")) << told.toStdString();
        EXPECT_TRUE(told.contains("\r\n" + QString(step.told))) << told.toStdString();
        // Another current was not tested: nothing is said of these tests.
        EXPECT_FALSE(SurgeContinue(2.0f * kSurgeAmps).contains("stored none"));
    }
}

INSTANTIATE_TEST_SUITE_P(NpnOnTheExternalSupply, SurgeSetupRpcTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
