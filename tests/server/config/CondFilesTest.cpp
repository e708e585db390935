// Pulse and power-cycle condition files, the power-cycling data-file edit
// and the pulse batch files.
#include "ConfigTestSupport.h"

#include "common/VBConv.h"
#include "server/core/config/modCondFiles.h"

namespace {

// Prepares a power-cycle setup with four active ports and the folder for its files. The conditions
// are plain values in the shared state, which the tests write out, change or clear, and read
// again.
class CondFilesTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        auto& pc = State().Setup.PCycSetup;
        pc.PowerI = 5.5f;
        pc.Ton = 2.5f;
        pc.DC = 50;
        pc.ZmaxRel = 120;
        pc.HcThreshold = 0;
        pc.EvalInt = 30;
        pc.DevHeatV = 1.75f;
        pc.SetPt = 25;
        // Has to agree with the loop below, which marks ports 1 to 4 active; both values are
        // checked after the round trip.
        pc.ActivePortCount = 4;
        for (int n = 1; n <= 4; ++n) State().Tables.PortStatusTable.at<int32_t>(n) = kPortActive;
        // One port gets an impedance of its own, so the written file shows whether each value
        // lands beside the right port number.
        State().Tables.PortNextHcZrelTable.at<float>(2) = 1.25f;
        State().Sys.SysParams.set(kSp_PwrAccType, Variant(1.0));
        ASSERT_TRUE(QDir().mkpath(DataDir() + "PowerCycle/S1"));
    }
    // This is the measured data file. The condition file lies beside it and takes its name from
    // it, with "_PCyc.dat" at the end.
    QString DataPath() const { return DataDir() + "PowerCycle/S1/run1_PCyc.txt"; }
};

TEST_F(CondFilesTest, ConditionFileNames) {
    // The name is cut at the last "_PCyc.txt" and "_PCyc.dat" is added. So "run1" without the
    // ending simply gets it, and in the third case the first "_PCyc.txt" stays in the name while
    // ".old" is dropped.
    EXPECT_EQ(modCondFiles::PCycDatFileName("run1_PCyc.txt"), "run1_PCyc.dat");
    EXPECT_EQ(modCondFiles::PCycDatFileName("run1"), "run1_PCyc.dat");
    EXPECT_EQ(modCondFiles::PCycDatFileName("a_PCyc.txt_b_PCyc.txt.old"), "a_PCyc.txt_b_PCyc.dat");
    EXPECT_EQ(modCondFiles::PulDatFileName("p_Pul.txt"), "p_Pul.dat");
}

TEST_F(CondFilesTest, PowerCycleConditionsRoundTrip) {
    QString path = DataPath();
    // False writes the file and True reads it, as with the booster files.
    bool wr = false;
    ASSERT_TRUE(modCondFiles::ReadWritePCycTestCondDat(path, wr));
    const QByteArray b = ReadBytes(DataDir() + "PowerCycle/S1/run1_PCyc.dat");
    EXPECT_TRUE(b.contains("PowerSupplyVoltage=12.0\r\n")) << b.constData();
    // A threshold of 0 is written as an empty value, while a port impedance of 0 is written as
    // "0". The status and the impedance of each port stand together, port by port.
    EXPECT_TRUE(b.contains("HcRelativeImpedanceThreshold=\r\n"));
    EXPECT_TRUE(b.contains("PortStatus1=1\r\nNextHcZrel1=0\r\nPortStatus2=1\r\nNextHcZrel2=1.25\r\n"));
    // Setup and port status are cleared before reading, so the duty cycle, the port count and the
    // status of port 3 must come from the file.
    State().Setup.PCycSetup = PCycSetupItems{};
    State().Tables.PortStatusTable = VBArray(VarType::Long, 1, 32);
    bool rd = true;
    ASSERT_TRUE(modCondFiles::ReadWritePCycTestCondDat(path, rd)) << State().Setup.PCycSetup.ErrMess.toStdString();
    EXPECT_EQ(State().Setup.PCycSetup.DC, 50);
    EXPECT_EQ(State().Setup.PCycSetup.ActivePortCount, 4);
    EXPECT_EQ(State().Tables.PortStatusTable.at<int32_t>(3), kPortActive);
}

TEST_F(CondFilesTest, ExistingFileKeepsSupplyAndDeviceType) {
    QString path = DataPath();
    bool wr = false;
    ASSERT_TRUE(modCondFiles::ReadWritePCycTestCondDat(path, wr));
    // The accessory type changes between two writes to the same file. The second write must keep
    // the type 1 already recorded, since that is what a later resume is checked against.
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(2.0));
    ASSERT_TRUE(modCondFiles::ReadWritePCycTestCondDat(path, wr));
    const QByteArray b = ReadBytes(DataDir() + "PowerCycle/S1/run1_PCyc.dat");
    EXPECT_TRUE(b.contains("PowerSupplyVoltage=12.0\r\n"));
    EXPECT_TRUE(b.contains("PowerAccessoryType=1\r\n"));
    // Resuming with another power device is refused while a data file is named.
    State().Setup.DataFileName = "run1_PCyc.txt";
    // 7 marks the held setup: the file says 50, so a refused read that had already copied
    // something would show here.
    State().Setup.PCycSetup.DC = 7;
    bool rd = true;
    EXPECT_FALSE(modCondFiles::ReadWritePCycTestCondDat(path, rd));
    EXPECT_EQ(State().Setup.PCycSetup.ErrMess,
              "A Power Cycle test cannot be resumed with a different power delivery device.  A NEW test must be started.");
    EXPECT_EQ(State().Setup.PCycSetup.DC, 7);
    // With no data file named, nothing is being resumed, and the same file is read without
    // complaint.
    State().Setup.DataFileName.clear();
    EXPECT_TRUE(modCondFiles::ReadWritePCycTestCondDat(path, rd));
}

TEST_F(CondFilesTest, DamagedConditionFileChangesNothing) {
    // The file has a duty cycle of 80 while the setup holds 50. The read fails, and the 50 must
    // remain, so nothing may be taken over before the whole file has been accepted.
    WriteBytes(DataDir() + "PowerCycle/S1/run1_PCyc.dat",
               Crlf("[PowerCycleConditionData]\nPulseDuration=0.5\nDutyCycle=80\nDeviceHeatingVoltage=12.5\n"));
    State().Setup.SetupVals.set(9, Variant(0.02));
    QString path = DataPath();
    bool rd = true;
    EXPECT_FALSE(modCondFiles::ReadWritePCycTestCondDat(path, rd));
    EXPECT_TRUE(State().Setup.PCycSetup.ErrMess.startsWith("Error in ReadWritePCycTestCondDat: "));
    EXPECT_EQ(State().Setup.PCycSetup.DC, 50);
    EXPECT_EQ(VB::CDbl(State().Setup.SetupVals.get(9)), 0.02);
}

TEST_F(CondFilesTest, EditRemovesPortsAboveTheirLimitIntoANewFile) {
    auto& st = State().Setup;
    st.CurSetupName = "S1";
    st.DataFileName = "run1_PCyc.txt";
    QByteArray text = "old first line\r\nheader\r\n" + QByteArray(60, '-') + "\r\n";
    // Six rows: evaluations 3 and 4 for ports 1 to 3. Starting at 3 makes the renumbering visible,
    // because 3 must become 1 and 4 must become 2.
    for (int ev = 3; ev <= 4; ++ev)
        for (int port = 1; port <= 3; ++port)
            text += QByteArray("   ") + QByteArray::number(ev) + " |  " + QByteArray::number(port) + " | " + QByteArray(50, 'x') + "\r\n";
    WriteBytes(DataPath(), text);
    QString path = DataPath();
    bool wr = false;
    ASSERT_TRUE(modCondFiles::ReadWritePCycTestCondDat(path, wr));
    // Port 2 is the one to go. Its rows must be missing from the new file, and its status must
    // change from excess impedance to inactive.
    State().Tables.PortStatusTable.at<int32_t>(2) = kPortExcessZ;
    VBArray limits = VBArray::Variants(1, 4);
    for (int n = 1; n <= 4; ++n) limits.set(n, Variant(int16_t(1)));
    QString first = "new first line";
    // The given text replaces the first line; the header after it is copied as it stands.
    ASSERT_TRUE(modCondFiles::okEditPCycTestFile("run2_PCyc.txt", Variant(limits), first));
    const QByteArray out = ReadBytes(DataDir() + "PowerCycle/S1/run2_PCyc.txt");
    EXPECT_TRUE(out.startsWith("new first line\r\nheader\r\n"));
    EXPECT_FALSE(out.contains("|  2 |"));
    EXPECT_TRUE(out.contains("  1 |  1 | "));   // evaluations renumbered from 1
    EXPECT_TRUE(out.contains("  2 |  3 | "));
    EXPECT_EQ(ReadBytes(DataPath()), text);   // the old file is untouched
    EXPECT_EQ(State().Tables.PortStatusTable.at<int32_t>(2), kPortInActive);
    // The edit also writes a condition file for the new data file, so the pair can be used
    // together.
    EXPECT_TRUE(QFile::exists(DataDir() + "PowerCycle/S1/run2_PCyc.dat"));
    // Writing over the file being read is refused.
    State().Tables.PortStatusTable.at<int32_t>(1) = kPortShorted;
    // The name differs from the open file in case alone. It has to count as the same file, or the
    // edit would overwrite its own source.
    EXPECT_FALSE(modCondFiles::okEditPCycTestFile("RUN1_PCyc.txt", Variant(limits), first));
    EXPECT_EQ(ReadBytes(DataPath()), text);
}

TEST_F(CondFilesTest, BatchFileLoadsItsSettingLines) {
    WriteBytes(DataDir() + "PPBatch/b1.txt", "Batch title\r\n\r\n' a comment line here\r\n1,2,3,4,extra\r\n5, 6 ,7,8,more\r\n");
    bool load = true;
    // Serves two purposes: after loading it holds the number of setting lines, and when a line is
    // sent it says which one, counted from 1.
    int32_t index = 0;
    QString err;
    modCondFiles::AccessPPBatchData(load, index, err, "b1.txt");
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    // The title, the blank line and the line starting with an apostrophe do not count, so two
    // setting lines are left.
    EXPECT_EQ(index, 2);
    QStringList sent;
    // The hook receives the fields in place of a switch box. It refers to the local list `sent`,
    // so it must be taken out again before the test ends.
    modCondFiles::SwitchBoxCommandHook() = [&](const QStringList& f) { sent = f; };
    load = false;
    index = 2;
    modCondFiles::AccessPPBatchData(load, index, err, "b1.txt");
    modCondFiles::SwitchBoxCommandHook() = nullptr;
    EXPECT_EQ(sent, QStringList({"5", "6", "7", "8"}));
    WriteBytes(DataDir() + "PPBatch/b2.txt", "Only a title\r\n");
    load = true;
    modCondFiles::AccessPPBatchData(load, index, err, "b2.txt");
    // A file with a title and nothing else is an error of its own, with a different text from a
    // file that does not exist.
    EXPECT_EQ(err, "No test specs in " + State().Core.DataRoot + "PPBatch\\b2.txt");
    modCondFiles::AccessPPBatchData(load, index, err, "none.txt");
    EXPECT_TRUE(err.startsWith("File not found: "));
}

} // namespace
