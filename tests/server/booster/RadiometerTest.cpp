// The radiometer connection against the simulated ILT950.
#include "platform/radiometer/RadiometerLib.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/radiometer/frmSpectrILightILT950.h"
#include "sim/radiometer/ILT950.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Call = Sim::ILT950::Call;

// Gives each test a temporary server root, a fresh server state and a newly installed simulated
// instrument. The connection starts closed, so a test has to open or prepare it before measuring.
class RadiometerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTREL_ROOT", root.path().toUtf8());
        ResetServerState();
        // Set after the reset, so that the reset cannot replace it. The trailing slash is needed
        // where file names are appended directly.
        State().Core.AppDataDir = root.path() + QStringLiteral("/");
        dev = Sim::InstallRadiometer(Sim::RadiometerSettings{});
    }
    void TearDown() override {
        // The reset closes a connection left open, as ServerShutdownClosesTheConnection shows, so
        // it runs while the simulated instrument is still installed.
        ResetServerState();
        Sim::UninstallRadiometer();
    }
    frmSpectrILightILT950& F() { return RadiometerForm(); }
    // Type 1 gives the radiant power in mW and type 2 the illumination. On failure the result is 0
    // and err holds the text, so a 0 alone does not tell a failure from darkness.
    double Measure(int16_t type, QString& err) { return F().RadiantPower(type, err); }

    QTemporaryDir root;
    // Shared with the simulator. A test that installs another instrument has to store the new
    // pointer here, or its checks look at the old one.
    std::shared_ptr<Sim::ILT950> dev;
};

TEST_F(RadiometerTest, PreparationOpensConfiguresAndMeasures) {
    // Starts as true so that the check below proves the call clears it. The return value is the
    // serial number on success and the error text on failure, and this flag tells them apart.
    bool bError = true;
    EXPECT_EQ(F().PrepSpectriLightErr(bError), "SIM950-0001");
    EXPECT_FALSE(bError);
    EXPECT_TRUE(State().Radiometer.SpectroOpen);
    EXPECT_TRUE(F().APIOpen());
    EXPECT_EQ(dev->IntTimeMs(), 500);
    EXPECT_EQ(dev->ScanAverage(), 5);
    // The order matters: integration time and averaging are set before the dark scan, and the dark
    // data is fetched before the light scan, so both scans run with the same settings.
    EXPECT_EQ(dev->Calls(), (QStringList{"Open", "SetIntTime", "SetScanAvg", "DarkScan", "GetDarkData", "SingleScan",
                                         "GetAbsoluteData"}));
    // The simulated line carries 25 mW.
    QString err;
    EXPECT_NEAR(Measure(1, err), 25.0, 0.01);
    EXPECT_TRUE(err.isEmpty());
}

TEST_F(RadiometerTest, RadiantPowerIsTheIntegralOverWavelength) {
    struct Case {
        const char* name;
        double value;      // the same reading at every wavelength
        double expected;   // mW
    };
    // 2048 wavelengths from 380 nm in steps of 1 nm span 2047 intervals. A constant reading of 2.0
    // therefore integrates to 2047 * 2.0 / 1000 = 4.094 mW, where a plain sum over the points
    // would give 4.096. The reading of -1.5 has a negative integral, which is returned as 0
    // without an error.
    std::vector<double> nm(2048);
    for (int i = 0; i < 2048; ++i) nm[size_t(i)] = 380.0 + i;
    for (const Case& c : {Case{"constant over 1 nm steps", 2.0, 2047 * 2.0 / 1000.0}, Case{"negative integral", -1.5, 0.0}}) {
        SCOPED_TRACE(c.name);
        dev->SetCurve(std::vector<double>(2048, c.value), nm);
        QString serial;
        ASSERT_TRUE(F().OpenAPI_Err(serial).isEmpty());
        QString err;
        EXPECT_FLOAT_EQ(float(Measure(1, err)), float(c.expected));
        EXPECT_TRUE(err.isEmpty());
    }
    Sim::RadiometerSettings strong;
    strong.radiantPowerMw = 1234.5;
    strong.peakNm = 630.0;
    // Installing replaces the instrument, so the connection has to be opened again before
    // measuring.
    dev = Sim::InstallRadiometer(strong);
    QString serial, err;
    ASSERT_TRUE(F().OpenAPI_Err(serial).isEmpty());
    EXPECT_NEAR(Measure(1, err), 1234.5, 0.5);
}

TEST_F(RadiometerTest, ClosedConnectionMakesNoLibraryCall) {
    QString err;
    EXPECT_EQ(Measure(1, err), 0.0);
    EXPECT_EQ(err, "Error: cannot measure radiant power with SpectriLight communication closed.");
    int32_t t = 500, a = 5;
    EXPECT_EQ(F().SetIntTimeScanAvgErr(t, a), "Error: cannot set int-time and scan-avg w/ SpectriLight Comm. closed.");
    // The refusals come from the server's own check, before the library is reached: not even a
    // failed call is recorded.
    EXPECT_TRUE(dev->Calls().isEmpty());
}

TEST_F(RadiometerTest, MissingOrAbsentInstrument) {
    // Here the library is present and the instrument is not, so the open call itself fails with
    // code 1001. Further down the library is missing as well, and no status code is available for
    // the text.
    dev->SetConnected(false);
    bool bError = false;
    EXPECT_EQ(F().PrepSpectriLightErr(bError),
              "Error code # 1001 while opening SpectriLight ILT950\r\nDevice not found on USB port");
    EXPECT_TRUE(bError);
    EXPECT_FALSE(State().Radiometer.SpectroOpen);

    Sim::RadiometerSettings noLibrary;
    noLibrary.library = false;
    Sim::InstallRadiometer(noLibrary);
    QString serial;
    EXPECT_EQ(F().OpenAPI_Err(serial), "Error in OpenAPI_Err: File not found: SpectrILightC.dll");
    // The preparation passes the text from opening on unchanged, without adding a prefix of its
    // own.
    EXPECT_EQ(F().PrepSpectriLightErr(bError), "Error in OpenAPI_Err: File not found: SpectrILightC.dll");
    EXPECT_TRUE(bError);
}

// A failing step of the preparation gives its text and leaves the instrument closed.
TEST_F(RadiometerTest, FailingStepsCloseTheConnection) {
    struct Case {
        Call call;
        const char* text;
    };
    const Case cases[] = {
        {Call::SetIntTime, "Error code # 7 while setting int. time"},
        {Call::SetScanAvg, "Error code # 7 while setting scan average"},
        {Call::DarkScan, "Error code # 7 while performing dark scan"},
        {Call::GetDarkData, "Error code # 7 while getting dark data"},
        {Call::SingleScan, "Error code of 7 while performing single scan"},
        {Call::GetAbsoluteData, "Error code # 7 while getting absolute data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new instrument for each round drops the status planted in the round before, so that
        // exactly one step fails.
        dev = Sim::InstallRadiometer(Sim::RadiometerSettings{});
        dev->SetStatus(c.call, 7);
        bool bError = false;
        EXPECT_EQ(F().PrepSpectriLightErr(bError), c.text);
        EXPECT_TRUE(bError);
        EXPECT_FALSE(State().Radiometer.SpectroOpen);
        EXPECT_FALSE(F().APIOpen());
        // Checks the instrument as well as the server's two flags: clearing the flags without
        // closing the device would leave it open.
        EXPECT_FALSE(dev->IsOpen());
    }
    // A scan that fails on a ready connection closes it too; the caller prepares again.
    dev = Sim::InstallRadiometer(Sim::RadiometerSettings{});
    bool bError = false;
    F().PrepSpectriLightErr(bError);
    ASSERT_FALSE(bError);
    // Planted after the preparation, which does not make this call. It is reached by the type 2
    // measurement below.
    dev->SetStatus(Call::GetColorIllum, 9);
    QString err;
    EXPECT_EQ(Measure(2, err), 0.0);
    EXPECT_EQ(err, "Error code # 9 while getting illumination data");
    EXPECT_FALSE(State().Radiometer.SpectroOpen);
    EXPECT_FALSE(dev->IsOpen());
}

TEST_F(RadiometerTest, CloseReportsItsStatusAndAlwaysClears) {
    bool bError = false;
    F().PrepSpectriLightErr(bError);
    dev->SetStatus(Call::Close, 3);
    // The failed close is reported, but both open flags are cleared all the same, so the server
    // does not go on measuring over a connection in doubt.
    EXPECT_EQ(F().CloseAPI_Err(), "Error while closing the API: #3");
    EXPECT_FALSE(F().APIOpen());
    EXPECT_FALSE(State().Radiometer.SpectroOpen);
}

TEST_F(RadiometerTest, UnknownScanTypeIsRefusedWithoutEndingTheServer) {
    bool bError = false;
    F().PrepSpectriLightErr(bError);
    QString err;
    EXPECT_EQ(Measure(7, err), 0.0);
    EXPECT_EQ(err, "Error in RadiantPower ScanType = 7");
}

TEST_F(RadiometerTest, ClientRequestsOneOperationAtATime) {
    Sim::RadiometerSettings s;
    s.illumination = 1234.56;
    dev = Sim::InstallRadiometer(s);
    // The client's request array has the bounds 1 to 4: the operation code goes in slot 1, the
    // error text comes back in slot 3 and the result in slot 4. The array is changed in place.
    auto request = [&](int code) {
        VBArray r = VBArray::Variants(1, 4);
        r.set(1, Variant(int16_t(code)));
        modFiles::SpectriLightRequest(r);
        return r;
    };
    // Each code does one step, so the order of the requests matters: 0 opens and returns the
    // serial number, 1 and 2 set integration time and averaging, 4 and 5 measure, and 9 closes.
    VBArray r = request(0);
    EXPECT_EQ(r.get(3).toString(), "");
    EXPECT_EQ(r.get(4).toString(), "SIM950-0001");
    request(1);
    EXPECT_EQ(dev->IntTimeMs(), 500);
    request(2);
    EXPECT_EQ(dev->ScanAverage(), 5);
    EXPECT_EQ(request(3).get(3).toString(), "");
    r = request(4);
    EXPECT_EQ(r.get(4).toString(), "25.0");
    // Results are texts with one decimal, so 1234.56 arrives as 1234.6.
    EXPECT_EQ(request(5).get(4).toString(), "1234.6");
    r = request(9);
    EXPECT_EQ(r.get(3).toString(), "");
    EXPECT_FALSE(dev->IsOpen());
    // Measuring with the device closed passes the connection's text on.
    r = request(4);
    EXPECT_EQ(r.get(3).toString(), "Error: cannot measure radiant power with SpectriLight communication closed.");
    // The 0 of a failed measurement is formatted without a leading zero. Slot 3 has to be read to
    // recognise the failure.
    EXPECT_EQ(r.get(4).toString(), ".0");
}

TEST_F(RadiometerTest, TestHardwareHooksPrepareOnce) {
    modRadiometer::InstallRadiometerHooks();
    modOps::TestHardwareHooks& h = modOps::Hooks();
    ASSERT_TRUE(h.radiometerOpen && h.prepRadiometer);
    // Asking for the state must not open the connection, so it is still closed after the hooks are
    // installed.
    EXPECT_FALSE(h.radiometerOpen());
    QString serial, err;
    EXPECT_TRUE(h.prepRadiometer(serial, err));
    EXPECT_EQ(serial, "SIM950-0001");
    EXPECT_TRUE(h.radiometerOpen());
    F().CloseAPI_Err();
    dev->SetConnected(false);
    EXPECT_FALSE(h.prepRadiometer(serial, err));
    // Compares the beginning alone, because the library's own description follows on a second
    // line.
    EXPECT_TRUE(err.startsWith("Error code # 1001 while opening SpectriLight ILT950"));
}

TEST_F(RadiometerTest, ServerShutdownClosesTheConnection) {
    bool bError = false;
    F().PrepSpectriLightErr(bError);
    ASSERT_TRUE(dev->IsOpen());
    ResetServerState();
    // The shared pointer keeps the simulated instrument alive, so its state can still be read
    // after the server state is gone.
    EXPECT_FALSE(dev->IsOpen());
}

TEST(RadiometerSettingsTest, ReadFromTheSimulatorFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Simulator.ini";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Radiometer]\r\nConnected=False\r\nSerial=AB12\r\nRadiantPower=7.5\r\n");
    // Closing writes the buffered text to disk before the loader opens the file by its path.
    f.close();
    const Sim::RadiometerSettings s = Sim::LoadRadiometerSettings(path);
    EXPECT_FALSE(s.connected);
    // The file has no entry for the library, so the setting keeps its default of true.
    EXPECT_TRUE(s.library);
    EXPECT_EQ(s.serial, "AB12");
    EXPECT_DOUBLE_EQ(s.radiantPowerMw, 7.5);
}

} // namespace
