// The serial wind tunnel set from a flow: the output byte and the digital
// line sent to a simulated tunnel.
#include "tests/server/accessory/AccessoryFixture.h"

#include "server/io/ops/modOpsPulse.h"
#include "sim/serial/SimAccessory.h"

namespace {

using Sim::SimAccessory;

class WindSpeed : public AccessoryFixture {
protected:
    void SetUp() override {
        AccessoryFixture::SetUp();
        State().Booster.AirFlowSlope = 0.01f;   // 1 V per 100 ft/min
        State().Booster.AirFlowOffset = 0.0f;
    }
};

TEST_F(WindSpeed, FlowBecomesTheTunnelsOutputByte) {
    struct Case {
        float flow;
        int16_t units;
        int level, digital;
    };
    const Case cases[] = {
        {19.216f, 0, 0, 0},      // 4.9 of 255: too low to run, sent as 0
        {196.0f, 0, 50, 0},      // 49.98 rounds to 50, not above 50
        {200.0f, 0, 51, 1},
        {1176.5f, 0, 255, 1},    // 300 of 255 is limited to 255
        {1.0f, 1, 50, 1},        // 1 m/s: 196.85 ft/min, 50.2 of 255
        {500.0f, 2, 0, 0},       // unknown units
    };
    SimAccessory& dev = Attach<SimAccessory>(1, SimAccessory::Kind::WindTunnel);
    for (const Case& c : cases) {
        modOps::SetSerialWindSpeed(c.flow, c.units);
        Settle(dev);
        EXPECT_EQ(dev.WindLevel(), c.level) << c.flow << " in units " << c.units;
        EXPECT_EQ(dev.WindDigital(), c.digital) << c.flow << " in units " << c.units;
        EXPECT_EQ(State().OpsPulse.WindTunnelPort, 1);
    }
}

TEST_F(WindSpeed, WithoutATunnelNothingIsSent) {
    modOps::SetSerialWindSpeed(400.0f, 0);
    EXPECT_EQ(State().OpsPulse.WindTunnelPort, 0);
}

} // namespace
