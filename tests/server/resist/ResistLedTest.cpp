// The light correction of an LED-compensated device: the simulated
// radiometer reads Efficiency x the device's electrical power (nothing with
// the power stage off), that light leaves the device, and the engine takes
// it off the measured power, so the corrected resistance is the ladder's.
#include "tests/server/resist/ResistFixture.h"

#include "server/io/radiometer/frmSpectrILightILT950.h"
#include "sim/radiometer/ILT950.h"

namespace {

constexpr double kEfficiency = 0.3;

class LedResist : public ResistFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.channel[1].devType = 12;
        s.lightEfficiency = kEfficiency;
        s.trPlace = QStringLiteral("Sink");
    }
    void SetUp() override {
        ResistFixture::SetUp();
        if (HasFatalFailure()) return;
        Sim::RadiometerSettings r;
        r.efficiency = kEfficiency;
        radiometer = Sim::InstallRadiometer(r);
        modRadiometer::InstallRadiometerHooks();
        State().Setup.SetupVals.set(1, Variant(int16_t(12)));   // LED-compensated
    }
    void TearDown() override {
        modOps::Hooks().radiometerOpen = nullptr;
        modOps::Hooks().prepRadiometer = nullptr;
        ResistFixture::TearDown();
        radiometer.reset();
        Sim::UninstallRadiometer();
    }
    std::shared_ptr<Sim::ILT950> radiometer;
};

TEST_F(LedResist, LightCorrectedResistanceIsTheLaddersWithinTwoPercent) {
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    std::vector<double> light, heat, rth;
    rec.onProgress = [&](Variant& u) {
        const VBArray& a = u.array();
        const QStringList f = a.get(1).array().get(1).toString().split(QChar(9));
        light.push_back(a.get(7).toDouble());
        heat.push_back(f.value(0).trimmed().toDouble());
        rth.push_back(f.value(5).trimmed().toDouble());
    };
    RunToEnd();
    ASSERT_EQ(rec.Milestones(), QStringList({"StartTst", "EndTst+", "StartTst", "EndTst", "Completed"}))
        << rec.abortText.toStdString() << " | " << rec.userMsgs.join(" / ").toStdString();
    ASSERT_FALSE(light.empty());
    // The radiometer saw the light of the device's electrical power: the
    // corrected power is the rest of it.
    const double lightW = light.back(), heatW = heat.back();
    EXPECT_NEAR(lightW / (lightW + heatW), kEfficiency, 0.02 * kEfficiency);
    // The engine regulates the corrected power to the row's 3 W.
    EXPECT_NEAR(heatW, 3.0, 0.03);
    const double want = SumR(truth.channel[1]);
    EXPECT_NEAR(rth.back(), want, 0.02 * want);
    EXPECT_TRUE(PowerStageOff());
}

} // namespace
