// Healthy runs tell nothing that claims a fault: a resistance test of a
// healthy diode on the analyzer as it ships (no Simulator.ini: its channel
// switch routes the heating current with the selected sense channel) heats
// the device from its power step on, with no port-current warning, and
// reaches each row's power.
#include "tests/support/ServerBench.h"
#include "tests/support/ServerModes.h"

#include <gtest/gtest.h>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::ResistDriver;
using kestrel::test::ServerBench;

TEST(HealthyRunTest, AResistanceTestOfAHealthyDiodeIsHeatedFromItsPowerStepWithoutAPortWarning) {
    ServerBench bench;
    BenchConfig config;
    config.sysparams = {{"EquilCriterion", "4"}};   // four read cycles a test
    ASSERT_EQ(bench.Start(config).toStdString(), "");
    ResistDriver d(bench);
    d.WriteListSetup({"1,0.5,,,1,0,0,0,0,0,0,0,", "2,2,,,1,0,0,0,0,0,0,0,"}, int16_t(kPwrCtrlAutoWatt), [&](VBArray& a) {
        kestrel::test::SetDeviceFields(a, bench.Truth(), 1, "RT1.stp", "healthy diode");
        a.set(kSRMeasureDelay, Variant(int16_t(100)));
        a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
    });
    ASSERT_EQ(d.Prepare(int16_t(kPwrCtrlAutoWatt)).toStdString(), "");
    ASSERT_TRUE(d.Run(60000)) << d.milestones.join(",").toStdString();
    const QString told = d.userMsgs.join(" | ");
    EXPECT_EQ(d.milestones.join(","), "StartTst,EndTst+,StartTst,EndTst,Completed") << told.toStdString();
    EXPECT_FALSE(told.contains("port current")) << told.toStdString();
    ASSERT_EQ(d.readings.size(), 2u);
    EXPECT_NEAR(d.Field(0, 1, 0), 0.5, 0.005) << told.toStdString();
    EXPECT_NEAR(d.Field(1, 1, 0), 2.0, 0.02) << told.toStdString();
}

} // namespace
