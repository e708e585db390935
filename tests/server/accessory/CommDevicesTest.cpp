// The chamber and wind-tunnel command lookup: link detection, the lookup
// tables, looked-up commands on the serial link to a simulated chamber, and
// the start and end command files.
#include "AccessoryFixture.h"

#include "common/VBError.h"
#include "server/io/serial/clsCommDevices.h"
#include "sim/serial/SimAccessory.h"
#include "sim/serial/SimChamber.h"

#include <cmath>

namespace {

using Sim::SimChamber;

// The tests write command files into the lookup folder and let CheckComm find them. The extension
// of the $$Init file decides the link: .232 means serial and .488 means IEEE 488. An empty file is
// enough, and without one there is no link.
class CommDevicesTest : public AccessoryFixture {};

TEST_F(CommDevicesTest, ChamberCommandsComeFromTheTemperatureTable) {
    SimChamber& chamber = Attach<SimChamber>(4);
    WriteFile(Lookup("$$Init.232"), "' start the chamber\r\nRUN&H0D&\r\n");
    WriteFile(Lookup("$$End.232"), "STOP&H0D&\r\n");
    // Keys are trimmed and kept in file order. The @ line, the comment, the line without a colon
    // and the one with an empty key are skipped, but "0:" stays as a key with a blank command,
    // which leaves three.
    WriteFile(Lookup("$$temp.232"),
              "@Units=English\r\n' set points\r\n25: TEMP 25&H0D&\r\n  -10.5:TEMP -10.5&H0D&\r\n0:\r\nno colon\r\n:x\r\n");
    clsCommDevices d;
    QString msg = QStringLiteral("x");
    ASSERT_TRUE(d.CheckComm(msg));
    EXPECT_EQ(msg, QString());
    EXPECT_EQ(d.CommType(), kCommTypeSerial);
    // The temperature table counts 1 and the wind table 2, so 3 means that both were loaded.
    EXPECT_EQ(d.CommFlags(), 1);
    EXPECT_TRUE(d.UseTempTable());
    EXPECT_FALSE(d.UseWindTable());
    const VBArray keys = d.TempKeys().array();
    // The keys are read from index 1 to 3.
    ASSERT_EQ(keys.UBound(), 3);
    EXPECT_EQ(keys.get(1), Variant(QStringLiteral("25")));
    EXPECT_EQ(keys.get(2), Variant(QStringLiteral("-10.5")));
    EXPECT_EQ(keys.get(3), Variant(QStringLiteral("0")));
    EXPECT_TRUE(d.WindKeys().isEmpty());
    EXPECT_EQ(d.GetLookupFilePath(0), Lookup("$$temp.232"));

    State().Setup.RLTempLookup = true;
    EXPECT_EQ(d.SetUp(1), QString());
    // The number is turned into the text of the key, so 25.0 finds "25" and -10.5 finds "-10.5".
    d.SetTemp(25.0f);
    // The command is sent as written in the file, its leading blank included.
    EXPECT_EQ(d.tempCmd(), QStringLiteral(" TEMP 25&H0D&"));
    Settle(chamber);
    EXPECT_EQ(chamber.SetPoint(), 25.0);
    EXPECT_TRUE(chamber.Running());
    d.SetTemp(-10.5f);
    Settle(chamber);
    EXPECT_EQ(chamber.SetPoint(), -10.5);
    // 30 has no key in the table, while 0 below has one with nothing after its colon. The two get
    // different texts, and neither sends anything.
    d.SetTemp(30.0f);
    EXPECT_EQ(d.tempCmd(), QStringLiteral("No Command"));
    d.SetTemp(0.0f);
    EXPECT_EQ(d.tempCmd(), QStringLiteral("Blank Command"));
    d.SetWindSpeed(100.0f);
    EXPECT_EQ(d.WindSpeedCmd(), QStringLiteral("No Command"));
    EXPECT_EQ(d.LookupTempCmd(Variant(-10.5f)), QStringLiteral("TEMP -10.5&H0D&"));

    QString endMsg = QStringLiteral("x");
    d.Cleanup(1, endMsg);
    EXPECT_EQ(endMsg, QString());
    Settle(chamber);
    EXPECT_FALSE(chamber.Running());
    // Each &H0D& reaches the chamber as a carriage return, and the comment in the start file is
    // not sent. The log below holds the same commands with a line feed added to each.
    EXPECT_EQ(chamber.Received(), QByteArray("RUN\r TEMP 25\rTEMP -10.5\rSTOP\r"));
    EXPECT_TRUE(chamber.Unknown().isEmpty());
    EXPECT_EQ(ReadFile(Lookup("Serial.Log")), QByteArray("RUN\r\n TEMP 25\r\nTEMP -10.5\r\nSTOP\r\n"));

    d.ClearCmds(QStringLiteral("No file"));
    EXPECT_EQ(d.tempCmd(), QStringLiteral("No file"));
    EXPECT_EQ(d.WindSpeedCmd(), QStringLiteral("No file"));
}

TEST_F(CommDevicesTest, TableUnitsAndLoadFailures) {
    WriteFile(Lookup("$$Init.232"), "");
    struct Case { QByteArray first; int units; };
    // The header must read @units=english exactly, apart from case, and be the first line. The
    // blank after the equals sign in the second case is enough to give units 1.
    const std::vector<Case> cases = {
        {"@UNITS=ENGLISH", 0},
        {"@units= english", 1},
        {"@units=metric", 1},
        {"'comment first\r\n@units=english", 0},   // not the first line: ignored
    };
    for (const Case& c : cases) {
        WriteFile(Lookup("$$wind.232"), c.first + "\r\n100:FLOW 100&H0D&\r\n");
        clsCommDevices d;
        QString msg;
        ASSERT_TRUE(d.CheckComm(msg)) << c.first.constData();
        EXPECT_EQ(d.WindUnits(), c.units) << c.first.constData();
        EXPECT_EQ(d.CommFlags(), 2);
    }
    // A key written twice (in any case) fails the whole check.
    WriteFile(Lookup("$$temp.232"), "25:A\r\nx:B\r\n25 :C\r\n");
    clsCommDevices d;
    QString msg;
    EXPECT_FALSE(d.CheckComm(msg));
    EXPECT_EQ(msg, QStringLiteral("Device Command Tables failed to load!"));
}

// A table that failed to load sends nothing, not even the entries read before
// its fault, though the flags keep what an earlier check found.
TEST_F(CommDevicesTest, ATableThatFailedToLoadSendsNothing) {
    SimChamber& chamber = Attach<SimChamber>(4);
    WriteFile(Lookup("$$Init.232"), "");
    WriteFile(Lookup("$$temp.232"), "25:TEMP 25&H0D&\r\n");
    clsCommDevices d;
    QString msg;
    ASSERT_TRUE(d.CheckComm(msg));
    ASSERT_TRUE(d.UseTempTable());
    // The entry for 25 is good and stands before the repeated 30, so a loader that kept what it
    // had read so far would still send it.
    WriteFile(Lookup("$$temp.232"), "25:TEMP 25&H0D&\r\n30:TEMP 30&H0D&\r\n30:TEMP 31&H0D&\r\n");
    EXPECT_FALSE(d.CheckComm(msg));
    EXPECT_EQ(msg, QStringLiteral("Device Command Tables failed to load!"));
    EXPECT_TRUE(d.UseTempTable());
    EXPECT_TRUE(d.TempKeys().isEmpty());
    d.SetTemp(25.0f);
    // The command text and the direct lookup below report the missing table differently: one says
    // "No File", the other returns an empty text.
    EXPECT_EQ(d.tempCmd(), QStringLiteral("No File"));
    EXPECT_EQ(d.LookupTempCmd(Variant(25.0f)), QString());
    Settle(chamber);
    EXPECT_TRUE(chamber.Received().isEmpty());
}

TEST_F(CommDevicesTest, MatrixDropsTheTemperatureTableAndListFlagsNarrow) {
    WriteFile(Lookup("$$Init.488"), "");
    WriteFile(Lookup("$$temp.488"), "25:T25\r\n");
    WriteFile(Lookup("$$wind.488"), "100:W100\r\n");
    clsCommDevices d;
    QString msg;
    ASSERT_TRUE(d.CheckComm(msg));
    EXPECT_EQ(d.CommType(), kCommTypeIEEE488);
    EXPECT_EQ(d.CommFlags(), 3);
    State().Setup.RMLookupWind = true;
    // 0 applies the matrix options (RM) and 1 the list options (RL). The matrix drops the
    // temperature table, and each call can only take tables away from what CheckComm found.
    d.SetTableLookup(0);
    EXPECT_FALSE(d.UseTempTable());
    EXPECT_TRUE(d.UseWindTable());
    State().Setup.RLWindLookup = false;
    d.SetTableLookup(1);
    EXPECT_FALSE(d.UseWindTable());
    ASSERT_TRUE(d.CheckComm(msg));   // the check sets them again
    EXPECT_TRUE(d.UseTempTable());
    EXPECT_EQ(d.GetLookupFilePath(1), Lookup("$$wind.488"));
}

TEST_F(CommDevicesTest, WithoutALinkNothingIsLookedUp) {
    clsCommDevices d;
    QString msg;
    d.SetTemp(25.0f);
    EXPECT_EQ(d.tempCmd(), QStringLiteral("No File"));
    // Having no link is a valid setup, not an error, so the check succeeds and SetUp and Cleanup
    // have nothing to report.
    ASSERT_TRUE(d.CheckComm(msg));
    EXPECT_EQ(d.CommType(), kCommTypeNone);
    EXPECT_FALSE(d.UseTempTable());
    EXPECT_FALSE(d.UseWindTable());
    EXPECT_EQ(d.GetLookupFilePath(0), QString());
    EXPECT_EQ(d.SetUp(1), QString());
    QString end;
    d.Cleanup(0, end);
    EXPECT_EQ(end, QString());
}

TEST_F(CommDevicesTest, StartFileFailureAndABadWindEndFile) {
    WriteFile(Lookup("$$Init.232"), "RUN\r\n");
    WriteFile(Lookup("$$temp.232"), "25:TEMP 25\r\n");
    clsCommDevices d;
    QString msg;
    ASSERT_TRUE(d.CheckComm(msg));
    State().Setup.RLTempLookup = true;
    // No chamber on COM4: the start file's first line fails.
    EXPECT_EQ(d.SetUp(1), QStringLiteral("COM4 RS-232 Port failed to open correctly."));
    d.SetTemp(25.0f);
    // The lookup itself worked; the text shows the command that could not be sent.
    EXPECT_EQ(d.tempCmd(), QStringLiteral("TEMP 25 failed!"));
    WriteFile(Lookup("$$WindEnd.232"), "100\r\nfast\r\n");
    QString end;
    // The second line of the end file is not a number. The error leaves Cleanup as an exception
    // and not as a text in end, so a caller has to catch it.
    EXPECT_THROW(d.Cleanup(1, end), VBError);
}

} // namespace

namespace {

using Sim::SimAccessory;

TEST_F(CommDevicesTest, AfterATestTheSerialWindTunnelIsLeftAtItsEndFlow) {
    SimAccessory& tunnel = Attach<SimAccessory>(1, SimAccessory::Kind::WindTunnel);
    clsCommDevices d;
    QString msg;
    // No link at all: the tunnel is stopped.
    ASSERT_TRUE(d.CheckComm(msg));
    d.Cleanup(0, msg);
    Settle(tunnel);
    EXPECT_EQ(tunnel.WindLevel(), 0);
    EXPECT_EQ(tunnel.WindDigital(), 0);

    // A serial link without an air-flow table: the end file's flow is set.
    Attach<SimChamber>(4);
    WriteFile(Lookup("$$Init.232"), "");
    WriteFile(Lookup("$$End.232"), "");
    // The comment line is skipped and the blanks around the number are ignored.
    WriteFile(Lookup("$$WindEnd.232"), "' end flow, ft/min\r\n  2000  \r\n");
    ASSERT_TRUE(d.CheckComm(msg));
    State().Setup.RLAirFlowUnits = 0;
    tunnel.ClearTranscript();
    d.Cleanup(1, msg);
    Settle(tunnel);
    // 2000 ft/min x 0.01 + 0.05 = 20.05: above full scale, so 255 and the digital line on.
    EXPECT_EQ(tunnel.WindLevel(), 255);
    EXPECT_EQ(tunnel.WindDigital(), 1);
    // Cleanup looks for the tunnel again, although the earlier one had found it, and sends the
    // level before the digital line.
    EXPECT_EQ(tunnel.Frames(), (QStringList{"#DO:V", "#DO:D255", "#DO:O1"}));
}

} // namespace
