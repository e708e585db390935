// Re-adjustment of the booster voltage while a two-terminal test runs at
// power: one step per call, from the port readings, against a 400 A booster
// (300 W heat sink, 2 mOhm pass stage) with one simulated supply.
#include "BoosterFixture.h"

#include "server/io/ops/modOps.h"

#include <cmath>
#include <optional>

namespace {

class BoosterRegulationTest : public BoosterFixture {
protected:
    void SetUp() override {
        BoosterFixture::SetUp();
        State().Instr.DevTypeFlags.at<int16_t>(3) = 1;
        Attach(Link::Prologix, 1);
        QString msg;
        ASSERT_TRUE(Setup(msg)) << msg.toStdString();
        modComm::Comm().TwoTermBooster = true;
    }
    static void Reads(float vport, float iportV, float iportI) {
        VBArray& r = State().Instr.PortReads;
        r.at<float>(1) = vport;
        r.at<float>(5) = iportV;
        r.at<float>(6) = iportI;
    }
};

struct Step {
    const char* name;
    int testType;
    float pulseDur;
    int pwrCtrlMode;
    float lastV;
    float vport, iport;   // device voltage (Vport V) and current (Iport I) read
    float icmdVolts;      // current command in volts (40 A per volt here)
    int heatSinkCount;
    std::optional<double> newV;   // voltage the supply is set to, if any
    const char* logEnd;           // end of the logged adjustment line, if logged
    const char* message;
    int countAfter;
};

TEST_F(BoosterRegulationTest, OneStepPerCall) {
    const Step steps[] = {
        // Dissipation 635 W at 100 A: the supply drops to the rated 3 V headroom plus 1 V.
        {"over-dissipation lowers the voltage", kTestResist, 0, 0, 8.0f, 1.5f, 100, 0, 0, 3.8, "//A_Cond", "", 1},
        {"fifth over-dissipation step only warns", kTestResist, 0, 0, 8.0f, 1.5f, 100, 0, 4, std::nullopt, nullptr,
         "Warning: Booster heatsink has exceeded rated dissipation-capacity!", 5},
        {"automatic wattage allows more steps", kTestResist, 0, modOps::kPwrCtrlAutoWatt, 8.0f, 1.5f, 100, 0, 4, 3.8,
         "//A_Cond", "", 5},
        // 120 A commanded, 100 A delivered: the voltage rises by 15 % of the spare headroom.
        {"shortfall raises the voltage", kTestResist, 0, 0, 8.0f, 6.0f, 100, 3.0f, 2, 8.172446, "8.17Vset//B_Cond", "", 2},
        {"headroom trimmed to the pass-stage margin", kTestResist, 0, 0, 8.0f, 6.0f, 100, 0, 2, 7.14964,
         "7.15Vset//C_Cond", "", 0},
        {"short pulse allows half as much again", kTestPulse, 0.2f, 0, 8.0f, 1.5f, 100, 0, 0, 5.47464, "//D_Cond", "", 0},
        {"long pulse", kTestPulse, 1.0f, 0, 8.0f, 1.5f, 100, 0, 0, 4.19964, "//D_Cond", "", 0},
        {"small current does nothing", kTestResist, 0, 0, 8.0f, 1.5f, 0.05f, 0, 0, std::nullopt, nullptr, "", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        auto& c = modComm::Comm();
        State().Core.CurTestType = int16_t(s.testType);
        State().Setup.SetupVals.set(9, Variant(double(s.pulseDur)));
        State().Instr.PwrCtrlMode = s.pwrCtrlMode;
        c.LastBoosterV = s.lastV;
        c.HeatSinkCount = int16_t(s.heatSinkCount);
        c.ICmdVolts = s.icmdVolts;
        c.BoosterAdjLog.clear();
        Reads(s.vport, 0.0f, s.iport);
        bus->Modify(5, [](Sim::SimSupply& x) { x.volts = 8.0; });
        Clear();
        const QByteArray logBefore = TestLog();

        QString msg;
        EXPECT_EQ(modComm::AdjustBoosterV(msg), QString(s.message).isEmpty());
        EXPECT_EQ(msg, QString::fromLatin1(s.message));
        EXPECT_EQ(c.HeatSinkCount, s.countAfter);
        if (s.newV) {
            EXPECT_NEAR(Sup(5).volts, *s.newV, 1e-3);
            EXPECT_NEAR(c.LastBoosterV, *s.newV, 1e-3);
        } else {
            EXPECT_TRUE(Frames().isEmpty());
        }
        const QByteArray logged = TestLog().mid(logBefore.size());
        if (s.logEnd) {
            EXPECT_TRUE(c.BoosterAdjLog.endsWith(QString::fromLatin1(s.logEnd))) << c.BoosterAdjLog.toStdString();
            EXPECT_TRUE(logged.contains(c.BoosterAdjLog.toLatin1()));
        } else {
            EXPECT_FALSE(logged.contains("Cond"));
        }
    }
}

TEST_F(BoosterRegulationTest, OutsideTwoTerminalTestsOnlyTheReadingIsKept) {
    modComm::Comm().TwoTermBooster = false;
    modComm::Comm().LastBoosterV = 8.0f;
    Reads(1.5f, 0.0f, 100.0f);
    Clear();
    QString msg;
    EXPECT_TRUE(modComm::AdjustBoosterV(msg));
    EXPECT_EQ(modComm::Comm().BoosterAdjLog,
              "8.0V 0.00A 635W 1.50VV 0.00VI 100.00AI 6.35VFt 3.00VSf ");
    EXPECT_TRUE(Frames().isEmpty());
    // Demonstration modes leave the booster alone.
    SysParam(kSP_AnalyzerMode, 1.0);
    modComm::Comm().TwoTermBooster = true;
    modComm::Comm().BoosterAdjLog.clear();
    EXPECT_TRUE(modComm::AdjustBoosterV(msg));
    EXPECT_TRUE(modComm::Comm().BoosterAdjLog.isEmpty());
}

TEST_F(BoosterRegulationTest, HeatSinkModelByRating) {
    Reads(1.5f, 1.0f, 100.0f);
    modComm::Comm().LastBoosterV = 8.0f;
    // 16 elements of 0.0779 mOhm plus a 0.25 mOhm shunt at 100 A from 8 V to 1.5 V.
    EXPECT_NEAR(modComm::BoosterHeatSinkPwr(), 100.0 * (6.5 - 0.0014964 * 100.0), 1e-3);
    // At most the pass stage's own loss is floored.
    modComm::Comm().LastBoosterV = 1.6f;
    EXPECT_NEAR(modComm::BoosterHeatSinkPwr(), 1.05 * 0.002 * 100.0 * 100.0, 1e-3);

    SysParam(kSP_BoosterCurr, 300.0);
    QString msg;
    EXPECT_FALSE(modComm::AdjustBoosterV(msg));
    EXPECT_EQ(msg, "Error in AdjustBoosterV: Booster Size 300A is not supported.");
    SysParam(kSP_BoosterCurr, 400.0);
    Booster(kBFP_ShuntSize, 0.0);
    EXPECT_FALSE(modComm::AdjustBoosterV(msg));
    EXPECT_EQ(msg, "Error in AdjustBoosterV: Division by zero");
}

} // namespace
