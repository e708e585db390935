// The case-to-sink contact of a simulated device: CaseStages, InterfaceR and
// InterfaceC put one stage into the device's Cauer ladder after the stages
// that end at the case; settings that do not fit the ladder are refused.
#include "SimFixture.h"

#include "sim/SimIni.h"

namespace {

class CaseInterface : public SimBoard {};

TEST_F(CaseInterface, TheContactFollowsTheCaseStages) {
    const Sim::Settings s = Sim::LoadSettings(WriteIni("[Channel1]\r\nCauerR=0.2,0.5,1.5\r\nCauerC=0.01,0.1,0.5\r\n"
                                                       "CaseStages=2\r\nInterfaceR=0.4\r\nInterfaceC=3\r\n"
                                                       "[Channel2]\r\nCauerR=0.2,0.5,1.5\r\nCauerC=0.01,0.1,0.5\r\n"));
    EXPECT_EQ(s.channel[1].cauerR, (std::vector<double>{0.2, 0.5, 0.4, 1.5}));
    EXPECT_EQ(s.channel[1].cauerC, (std::vector<double>{0.01, 0.1, 3.0, 0.5}));
    // Without CaseStages the ladder is as given.
    EXPECT_EQ(s.channel[2].cauerR, (std::vector<double>{0.2, 0.5, 1.5}));
}

TEST_F(CaseInterface, SettingsThatDoNotFitTheLadderAreRefused) {
    for (const char* keys : {"CaseStages=4\r\nInterfaceR=0.4\r\n", "CaseStages=1\r\nInterfaceR=0\r\n",
                             "CaseStages=1\r\nInterfaceR=0.4\r\nInterfaceC=0\r\n", "CaseStages=-1\r\n"}) {
        const QString path = WriteIni(QByteArray("[Channel1]\r\nCauerR=0.2,0.5,1.5\r\nCauerC=0.01,0.1,0.5\r\n") + keys);
        EXPECT_THROW(Sim::LoadSettings(path), Sim::SettingsError) << keys;
    }
}

}  // namespace
