// RC model file, fit-curve and model-curve files, simulation result files.
#include "RcTestUtil.h"

#include "common/VBFile.h"

#include <gtest/gtest.h>

using namespace modModel;

namespace {

TEST(RCModelFile, NameDerivation) {
    // The flag decides whether the "_C" part stays in the name. A name with neither known ending
    // is kept whole, ".txt" included, and the new ending is appended to it.
    EXPECT_EQ(RCModelFileName("d/part_C_HtgSim.txt", true), QStringLiteral("d/part_C_RCModel.txt"));
    EXPECT_EQ(RCModelFileName("d/part_C_HtgSim.txt", false), QStringLiteral("d/part_RCModel.txt"));
    EXPECT_EQ(RCModelFileName("d/part_HtgChar.txt", false), QStringLiteral("d/part_RCModel.txt"));
    EXPECT_EQ(RCModelFileName("d/part.txt", false), QStringLiteral("d/part.txt_RCModel.txt"));
}

TEST(RCModelFile, LayoutAndTimeConstantToCapacitance) {
    QTemporaryDir dir;
    const QString name = dir.path() + "/part_C_HtgSim.txt";
    StageTable cauer, foster;
    // Here row1 holds the resistances and row2 the time constants, the reverse of the engine's
    // model table. The second column of the file is row2 / row1: 0.001 / 2 = .0005, 0.5 / 1 = .5
    // and 30 / 3 = 10.
    cauer.row1 = {2.0, 1.0, 3.0};
    cauer.row2 = {0.001, 0.5, 30.0};
    foster = cauer;
    WriteCauerFosterRCModelFile(cauer, foster, 3, name, true, true);
    const QString text = VB::ReadAllText(dir.path() + "/part_C_RCModel.txt");
    EXPECT_EQ(text, QStringLiteral("CauerRC:       3 \r\n 2             .0005 \r\n 1             .5 \r\n"
                                   " 3             10 \r\nFosterRC:      3 \r\n 2             .0005 \r\n"
                                   " 1             .5 \r\n 3             10 \r\n"));
}

}  // namespace
