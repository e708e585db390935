// The instrument calibration's bookkeeping and writers in the test process:
// compare and save (what is stored, refused or reported), the status items
// and the certificate's list, the verification report's lines, the
// wind-tunnel pair and the sense-channel pass on the simulated analyzer with
// the calibrator's loads on the sense cable.
#include "tests/server/io/DaqFixture.h"
#include "tests/server/core/CoreTestSupport.h"

#include "common/VBConv.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modIo.h"
#include "server/engines/calib/clsInstrCalib.h"
#include "server/engines/calib/modInstCal.h"
#include "server/io/ops/modOps.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

class InstrCalibTest : public DaqFixture {
protected:
    void Customize(Sim::Settings& s) override {
        s.channel[1].present = false;
        s.calibrator.present = true;
        s.opAmpOffset = opAmpOffset;
        s.noise = 0.0002;
        s.extSupplyVolts = 5.0;
        s.servoBase = 1.25;   // the preload's null: 2 A per volt past it
        s.servoPerAmp = 0.5;
    }
    void SetUp() override {
        DaqFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(root.path() + "/TestLogs"));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/Data/CalCerts"));
        State().Core.TestMgrForm = &form;
        State().Core.DataDirs.at<QString>(kDirCalCerts) = "CalCerts\\";
        State().Core.QuorvaneVersionNum = "7.1.2";
        WriteSysParam();
        auto sp = [](int i, Variant v) { State().Sys.SysParams.set(i, v); };
        sp(kSP_FixedSense1, Variant(100.0));
        sp(kSP_FixedSense2, Variant(500.0));
        sp(kSP_AdjSense, Variant(1000.0));
        sp(kSp_VoltLimit, Variant(50.0));
        State().Sys.SysInfo.set(kSysInfoSerialNum, Variant(int32_t(7001)));
        State().Sys.SysInfo.set(kSysInfoKs7Model, Variant("K7"));
        State().Sys.SysInfo.set(kSysInfoCalData, Variant("12-01-2026"));
        State().Sys.StagePowerLimit = 85;
        ASSERT_TRUE(Init());
    }
    void TearDown() override {
        State().Core.TestMgrForm = nullptr;
        DaqFixture::TearDown();
    }
    void WriteSysParam() {
        QFile f(root.path() + "/sysparam.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(CanonicalSysParam());
    }
    // A command opened as the engine opens it.
    void Open(int32_t mode, int32_t cmd) {
        modInstCal::SetCmdState(mode, cmd, 4411, 2207, 808, 909, false);
        bool ready = false;
        QString text;
        int32_t c = cmd;
        modInstCal::ICalInit(mode, c, ready, text);
        ASSERT_TRUE(ready) << text.toStdString();
    }
    static float& SF(int i) { return State().Sys.ScaleFactors.at<float>(i); }
    QStringList Lines(const QString& path) const {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split("\r\n");
    }

    double opAmpOffset = -2.475;
    frmTestMgr form;
};

// ---------------------------------------------------------------------------
// Compare and save
// ---------------------------------------------------------------------------

struct CompareCase {
    const char* name;
    int32_t mode, cmd;
    float reading, entered;
    bool compareOk;
    bool stored;          // the factor changes at the save
    int index;            // the factor the compare chose
    float oldScale;       // the factor before (0: as the fixture has it)
};

const CompareCase kCompareCases[] = {
    {"accepted", kICalModeAdjust, kICalVportV, 10.0f, 10.1f, true, true, 1, 0.0f},
    {"just below 2 %", kICalModeAdjust, kICalVportV, 10.0f, 10.1999f, true, true, 1, 0.0f},
    // 50 x 10.2 / 10 is 51 in single precision: a correction of exactly 2 %.
    {"exactly 2 % is excessive", kICalModeAdjust, kICalVportV, 10.0f, 10.2f, false, false, 1, 50.0f},
    {"verify never refuses", kICalModeVerify, kICalVportV, 10.0f, 10.5f, true, false, 1, 0.0f},
    {"high range at 9.7 % of full scale", kICalModeAdjust, kICalVportCurr, 0.97f, 0.975f, true, true, 9, 0.0f},
    {"low range below it", kICalModeAdjust, kICalVportCurr, 0.969f, 0.97f, true, true, 8, 0.0f},
    {"I-port high range", kICalModeAdjust, kICalIportCurr, 5.0f, 5.02f, true, true, 13, 0.0f},
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class CompareTable : public InstrCalibTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareTable, ChoosesTheFactorRefusesExcessAndStoresOnlyInAdjustMode) {
    const CompareCase& c = GetParam();
    modInstCal::ICalSetUp();
    Open(c.mode, c.cmd);
    auto& ctx = modInstCal::Ctx();
    ctx.LastReading = c.reading;
    if (c.oldScale > 0.0f) SF(c.index) = c.oldScale;
    const float old = SF(c.index);
    QString corr, err;
    EXPECT_EQ(modInstCal::ICalCompare(Variant(c.entered), corr, err), c.compareOk) << err.toStdString();
    EXPECT_EQ(ctx.LastIndex, c.index);
    const double want = (c.entered * old / c.reading - old) * 100.0 / old;
    EXPECT_NEAR(VB::Val(corr), want, 0.0006);
    if (!c.compareOk) {
        EXPECT_EQ(err, "Excessive correction. Calibration data was not saved. ");
    }
    QString text;
    int16_t code = 9;
    modInstCal::ICalSave(text, code);
    EXPECT_EQ(code, 0) << text.toStdString();
    if (c.stored) EXPECT_FLOAT_EQ(SF(c.index), c.entered * old / c.reading);
    else EXPECT_FLOAT_EQ(SF(c.index), old);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareTable, ::testing::ValuesIn(kCompareCases));

// An entered 0 computes nothing, and a save afterwards stores nothing, not
// even the value of an earlier compare.
TEST_F(InstrCalibTest, AZeroEntryStoresNothingAfterAnEarlierCompare) {
    modInstCal::ICalSetUp();
    Open(kICalModeAdjust, kICalVportV);
    modInstCal::Ctx().LastReading = 10.0f;
    const float old = SF(1);
    QString corr, err;
    ASSERT_TRUE(modInstCal::ICalCompare(Variant(10.1f), corr, err));
    ASSERT_TRUE(modInstCal::ICalCompare(Variant(0.0f), corr, err));
    EXPECT_EQ(corr, "");
    QString text;
    int16_t code = 9;
    modInstCal::ICalSave(text, code);
    EXPECT_EQ(code, 0);
    EXPECT_FLOAT_EQ(SF(1), old);
    EXPECT_EQ(State().Calib.CalStatus[kICalStatVportV], 0);
}

// A save whose system parameter file cannot be written is a failure.
TEST_F(InstrCalibTest, ASaveThatCannotWriteTheParameterFileFails) {
    modInstCal::ICalSetUp();
    Open(kICalModeAdjust, kICalVportV);
    modInstCal::Ctx().LastReading = 10.0f;
    QString corr, err;
    ASSERT_TRUE(modInstCal::ICalCompare(Variant(10.05f), corr, err));
    ASSERT_TRUE(QFile::remove(root.path() + "/sysparam.dat"));
    QString text;
    int16_t code = 0;
    modInstCal::ICalSave(text, code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(text.startsWith("Error in ICalSave: ")) << text.toStdString();
}

// With a booster as the power accessory, saving another item leaves the
// booster current alone.
TEST_F(InstrCalibTest, OtherItemsNeverOverwriteTheBoosterCurrent) {
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(1.0));
    modInstCal::ICalSetUp();
    SF(14) = 3.0f;
    Open(kICalModeAdjust, kICalKs7BVportV);   // a port command the booster allows
    modInstCal::Ctx().LastReading = 10.0f;
    QString corr, err, text;
    ASSERT_TRUE(modInstCal::ICalCompare(Variant(10.05f), corr, err));
    int16_t code = 9;
    modInstCal::ICalSave(text, code);
    EXPECT_FLOAT_EQ(SF(14), 3.0f);
    EXPECT_EQ(State().Calib.CalStatus[kICalStatSenseChBoostI], 0);
}

// The B model's current command: without an accessory it corrects the one
// current sense the B model has (V port, I port and booster items alike);
// with a booster the reading came through the booster's sense factor, so
// that factor is corrected and the analyzer's own stays as it was.
struct BModelCurrCase {
    const char* name;
    int accType;
    int index;                  // the factor the compare chose
    std::vector<int> changed;   // factors the save sets
};

const BModelCurrCase kBModelCurrCases[] = {
    {"no accessory", 0, 2, {2, 6, 14}},
    {"booster", 1, 14, {14}},
};

void PrintTo(const BModelCurrCase& c, std::ostream* os) { *os << c.name; }

class BModelCurrTable : public InstrCalibTest, public ::testing::WithParamInterface<BModelCurrCase> {};

TEST_P(BModelCurrTable, CorrectsTheSenseTheReadingCameThrough) {
    const BModelCurrCase& c = GetParam();
    State().Sys.IsBModel = true;
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(double(c.accType)));
    if (c.accType == 1) {
        State().Sys.SysParams.set(kSP_BoosterCurr, Variant(25.0));
        QFile f(root.path() + "/$$booster25.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\r\nCommType=ieee488\r\nAdapterType=prologix\r\nNumberOfSupplies=1\r\n"
                "MaxVoltage=20\r\nShuntSize=25\r\n[Calibration]\r\nSerial#=7788\r\nCalibrationDate=02-02-2026\r\n"
                "[ScaleFactors]\r\nPwrIPortISense=40\r\nNullServoBias=0.5\r\nPwrICmdOffset=0\r\nPwrICmdSlope=1\r\n");
    }
    modInstCal::ICalSetUp();
    Open(kICalModeAdjust, kICalKs7BCurr);
    SF(2) = 5.0f;
    SF(6) = 5.0f;
    SF(14) = c.accType == 1 ? 40.0f : 5.0f;
    SF(20) = 1.0f;
    const std::array<float, 25> before = [] {
        std::array<float, 25> a{};
        for (int i = 0; i <= 24; ++i) a[size_t(i)] = SF(i);
        return a;
    }();
    // The reading is 0.5 % high.
    modInstCal::Ctx().LastReading = 20.1f;
    QString corr, err, text;
    ASSERT_TRUE(modInstCal::ICalCompare(Variant(20.0f), corr, err)) << err.toStdString();
    EXPECT_EQ(modInstCal::Ctx().LastIndex, c.index);
    EXPECT_NEAR(VB::Val(corr), -100.0 * 0.1 / 20.1, 0.001);
    int16_t code = 9;
    modInstCal::ICalSave(text, code);
    EXPECT_EQ(code, 0) << text.toStdString();
    const float want = 20.0f * before[size_t(c.index)] / 20.1f;
    for (int i = 0; i <= 24; ++i) {
        const bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
        EXPECT_FLOAT_EQ(SF(i), changed ? want : before[size_t(i)]) << i;
    }
    EXPECT_EQ(State().Calib.CalStatus[kICalStatSenseChBoostI], c.accType == 1 ? 1 : 0);
    if (c.accType == 1) {
        Profile::ClearCache();
        EXPECT_NEAR(VB::Val(Profile::GetPrivateProfileString("ScaleFactors", "PwrIPortISense", "",
                                                             root.path() + "/$$booster25.dat")),
                    want, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BModelCurrTable, ::testing::ValuesIn(kBModelCurrCases));

// ---------------------------------------------------------------------------
// Sense channels
// ---------------------------------------------------------------------------

// The amplifier's true offset is -2.479 V; the server starts from its
// nominal -2.475 V.
class SenseChannels : public InstrCalibTest {
protected:
    SenseChannels() { opAmpOffset = -2.479; }
    void SetUp() override {
        InstrCalibTest::SetUp();
        SF(24) = -2.475f;
    }
};

TEST_F(SenseChannels, AdjustFindsTheAmplifierOffsetAndLeavesTheCircuitSafe) {
    modInstCal::ICalSetUp();
    Open(kICalModeAdjust, kICalSenseCh);
    modInstCal::SenseCalGrid grid;
    QString msg;
    ASSERT_TRUE(modInstCal::ICalSenseCh(grid, msg));
    EXPECT_EQ(msg, QString("All channels within ±2% tolerance specif") + "ication. ");
    EXPECT_NEAR(SF(24), -2.479, 0.0004);
    EXPECT_EQ(State().Calib.CalStatus[kICalStatSenseChBoostI], 1);
    for (int ch = 1; ch <= 8; ++ch)
        for (int k = 1; k <= 3; ++k) {
            EXPECT_FALSE(grid[size_t(ch)][size_t(k)].OutOfTol);
            EXPECT_TRUE(grid[size_t(ch)][size_t(k)].CellText.endsWith("%"));
        }
    // The power stage off: the sense circuit is in its safe state.
    EXPECT_FALSE(K7().Line(13) && K7().Line(14));
}

// With a booster the status item is the booster current: a sense pass does
// not mark it.
TEST_F(SenseChannels, APassDoesNotMarkTheBoosterCurrent) {
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(1.0));
    modInstCal::ICalSetUp();
    Open(kICalModeAdjust, kICalSenseCh);
    modInstCal::SenseCalGrid grid;
    QString msg;
    ASSERT_TRUE(modInstCal::ICalSenseCh(grid, msg));
    EXPECT_EQ(msg, QString("All channels within ±2% tolerance specif") + "ication. ");
    EXPECT_EQ(State().Calib.CalStatus[kICalStatSenseChBoostI], 0);
}

TEST_F(SenseChannels, VerifyGradesButKeepsTheOffset) {
    modInstCal::ICalSetUp();
    Open(kICalModeVerify, kICalSenseCh);
    const float before = SF(24);
    modInstCal::SenseCalGrid grid;
    QString msg;
    ASSERT_TRUE(modInstCal::ICalSenseCh(grid, msg));
    EXPECT_FLOAT_EQ(SF(24), before);
    EXPECT_EQ(State().Calib.CalStatus[kICalStatSenseChBoostI], 0);
    EXPECT_EQ(modInstCal::VerifySensePrint(grid, msg), "");
    const QStringList lines = Lines(modInstCal::Ctx().ReportPath);
    EXPECT_TRUE(lines.contains("                  >>> Tj Sense Channels <<<"));
    EXPECT_EQ(lines.filter(QRegularExpression("^   Channel \\d deviations:")).size(), 8);
}

TEST_F(SenseChannels, UnconnectedCalibratorStopsEarly) {
    K7().Fault().analyzerPowerOff = true;   // every input reads 0 V
    modInstCal::ICalSetUp();
    Open(kICalModeAdjust, kICalSenseCh);
    const float before = SF(24);
    modInstCal::SenseCalGrid grid;
    QString msg;
    EXPECT_FALSE(modInstCal::ICalSenseCh(grid, msg));
    EXPECT_TRUE(msg.startsWith("System Fault: Readings") || msg.startsWith("Tj Amp-Offset out-of-range")) << msg.toStdString();
    EXPECT_FLOAT_EQ(SF(24), before);
}

// ---------------------------------------------------------------------------
// Verification report and certificate
// ---------------------------------------------------------------------------

// A zero reference keeps its line: the deviation in volts, no percentage.
TEST_F(InstrCalibTest, AZeroReferenceLineIsWrittenWithANote) {
    modInstCal::ICalSetUp();
    Open(kICalModeVerify, kICalVportV);
    auto& ctx = modInstCal::Ctx();
    ctx.LastReading = 0.0123f;
    ctx.Entered = 0.0f;
    QString text;
    ASSERT_TRUE(modInstCal::VerifyPrint(text)) << text.toStdString();
    ctx.LastReading = 5.0f;
    ctx.Entered = 5.01f;
    ASSERT_TRUE(modInstCal::VerifyPrint(text));
    const QStringList lines = Lines(ctx.ReportPath);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 3].contains("(reference 0: no % deviation)")) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[lines.size() - 3].endsWith("   (reference 0: no % deviation)"));
    // Three blanks, the reading and the reference (a blank for their signs),
    // the percentage right-aligned in eight, the deviation.
    EXPECT_EQ(lines[lines.size() - 2], "    5.0000          5.0100        -0.20%       -0.0100     Pass");
    // One header, one detail block.
    EXPECT_EQ(lines.filter(">>> Vport Voltage <<<").size(), 1);
    EXPECT_TRUE(ctx.ReportPath.endsWith("KS7Ver_C1.txt"));
}

// Comparison lines of every size stand under the column heads, the low
// range's five decimals as well, and each ends with its verdict against the
// deviation the block states: the port's voltage 0.2 % + 13 mV, its current
// 0.2 % of the current limit on the high range and 0.05 % on the low range
// (10 A: 20 mA and 5 mA).
struct VerifyLineCase {
    const char* name;
    int32_t cmd;
    int16_t relay;   // the range relay the reading was taken with; 0: the command's own
    float reading, entered;
    const char* verdict;
};
const VerifyLineCase kVerifyLineCases[] = {
    {"voltage within", kICalVportV, 0, 10.0f, 10.01f, "Pass"},
    {"voltage beyond", kICalVportV, 0, 5.0f, 5.1f, "Fail"},
    {"current high range within", kICalVportCurr, 0, 4.0f, 4.01f, "Pass"},
    {"current high range beyond", kICalIportCurr, 0, 5.0f, 5.03f, "Fail"},
    {"current low range within", kICalVportCurr, 251, 0.4f, 0.402f, "Pass"},
    {"current low range beyond", kICalVportCurr, 251, 0.4f, 0.41f, "Fail"},
    {"Iport low range within", kICalIportCurr, 250, 0.5f, 0.503f, "Pass"},
    {"a small current", kICalIportCurr, 250, 0.05f, 0.0505f, "Pass"},
};

TEST_F(InstrCalibTest, VerifyLinesStandInTheirColumnsWithTheirVerdict) {
    for (const VerifyLineCase& v : kVerifyLineCases) {
        SCOPED_TRACE(v.name);
        modInstCal::ICalSetUp();
        Open(kICalModeVerify, v.cmd);
        auto& ctx = modInstCal::Ctx();
        if (v.relay) ctx.RelayCode = v.relay;
        ctx.LastReading = v.reading;
        ctx.Entered = v.entered;
        QString text;
        ASSERT_TRUE(modInstCal::VerifyPrint(text)) << text.toStdString();
        const QStringList lines = Lines(ctx.ReportPath);
        ASSERT_GE(lines.size(), 4);
        const QString line = lines[lines.size() - 2];
        const QString heads = lines[lines.size() - 4];
        ASSERT_TRUE(heads.startsWith("   Reported:")) << heads.toStdString();
        const int actual = int(heads.indexOf("Actual:")), dev = int(heads.indexOf("Dev:", heads.indexOf("% Dev.:") + 7)),
                  result = int(heads.indexOf("Result:"));
        ASSERT_GT(result, dev);
        bool ok = false;
        EXPECT_FLOAT_EQ(line.mid(3, actual - 3).trimmed().toFloat(&ok), v.reading) << line.toStdString();
        EXPECT_TRUE(ok) << line.toStdString();
        EXPECT_FLOAT_EQ(line.mid(actual, heads.indexOf("% Dev.:") - actual).trimmed().toFloat(&ok), v.entered)
            << line.toStdString();
        EXPECT_TRUE(ok) << line.toStdString();
        EXPECT_TRUE(line.mid(actual, heads.indexOf("% Dev.:") - actual).startsWith(' ')) << line.toStdString();
        EXPECT_NEAR(line.mid(dev - 1, result - dev + 1).trimmed().toDouble(&ok), double(v.reading - v.entered), 1e-4)
            << line.toStdString();
        EXPECT_TRUE(ok) << line.toStdString();
        EXPECT_EQ(line.mid(result), QString(v.verdict)) << line.toStdString();
        // The percentage's sign stands under "% Dev.:".
        EXPECT_EQ(line.indexOf('%'), heads.indexOf("% Dev.:") + 6) << line.toStdString();
        QFile::remove(ctx.ReportPath);
    }
}

struct CertCase {
    const char* name;
    int accType;
    bool bModel;
    std::vector<int> listed;   // status items on the certificate
    const char* base;
};

const CertCase kCertCases[] = {
    {"analyzer", 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}, "KS7CAL"},
    {"B model", 0, true, {0, 1, 3, 4, 7, 8}, "KS7CAL"},
    {"booster", 1, false, {3, 7}, "BOOSTCAL"},
    {"power cycler", 2, false, {3, 7}, "BOOSTCAL"},
};

void PrintTo(const CertCase& c, std::ostream* os) { *os << c.name; }

class CertTable : public InstrCalibTest, public ::testing::WithParamInterface<CertCase> {};

// After a reset every item is 0; the certificate still lists only what the
// configuration requires, and is complete once those are done.
TEST_P(CertTable, ListsOnlyTheRequiredItems) {
    const CertCase& c = GetParam();
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(double(c.accType)));
    State().Sys.IsBModel = c.bModel;
    modInstCal::ICalSetUp();
    Variant reset = VBArray::Variants(1, 4);
    reset.array().set(1, Variant(false));
    reset.array().set(2, Variant(10.0f));
    reset.array().set(3, Variant(0.0f));
    reset.array().set(4, Variant(50.0f));
    modInstCal::ResetCalScale(kICResetVolt, reset);
    for (int i = 0; i <= 8; ++i) ASSERT_EQ(State().Calib.CalStatus[i], 0);
    QString path, msg;
    modInstCal::WriteCalCert(kCalTypeAnalyzer, 2207, 4411, 808, 909, 0, 0, 0, 0, "A\r\nB\r\n", "Tester", path, 55, msg);
    ASSERT_EQ(msg, "");
    EXPECT_TRUE(path.endsWith(QString(c.base) + "_C1.txt")) << path.toStdString();
    QStringList lines = Lines(path);
    const QStringList items = lines.filter(QRegularExpression("^              \\S.*\\.{3,} (>> NOT CALIBRATED <<|Calibration complete)$"));
    EXPECT_EQ(items.size(), int(c.listed.size())) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("         Calibration Certification No.:  >> incomplete calibration <<"));
    // The required items done: complete, numbered by the date code.
    for (int i : c.listed) State().Calib.CalStatus[i] = 1;
    modInstCal::WriteCalCert(kCalTypeAnalyzer, 2207, 4411, 808, 909, 0, 0, 0, 0, "A\r\nB\r\n", "Tester", path, 55, msg);
    EXPECT_TRUE(path.endsWith(QString(c.base) + "_C2.txt"));
    lines = Lines(path);
    EXPECT_EQ(lines.filter("Calibration complete").size(), int(c.listed.size()));
    EXPECT_EQ(lines.filter(QRegularExpression("^         Calibration Certification No\\.:  1\\d{6}$")).size(), 1);
    EXPECT_EQ(lines.filter("Calibration date/time:  ").size(), 1);
    EXPECT_TRUE(lines.contains("         Instrument owner:  A"));
    EXPECT_TRUE(lines.contains(QString(28, ' ') + "B"));
}

INSTANTIATE_TEST_SUITE_P(Configurations, CertTable, ::testing::ValuesIn(kCertCases));

// A status label of 13 characters gives 14 blanks, the trimmed label, a blank
// and dots to 42 characters.
TEST_F(InstrCalibTest, CertificateStatusLinesAndOwnerLayout) {
    modInstCal::ICalSetUp();
    QString path, msg;
    modInstCal::WriteCalCert(kCalTypeAnalyzer, 0, 4411, 0, 0, 0, 0, 0, 0, "Owner Co.", "Tester", path, 0, msg);
    const QStringList lines = Lines(path);
    EXPECT_TRUE(lines.contains("              Vport I, hi ................ >> NOT CALIBRATED <<"));
    EXPECT_TRUE(lines.contains("         Instrument owner:  Owner Co."));
    EXPECT_TRUE(lines.contains("         Instrument serial #:   7001 "));
    EXPECT_TRUE(lines.filter("Calibrator Serial No.").isEmpty());   // a certificate number of 0 drops them
    EXPECT_TRUE(lines.contains("         Last Calibration date:  12-01-2026  7.1.2"));
    // Kind 1 writes nothing.
    QString none;
    modInstCal::WriteCalCert(kCalTypeCalibrator, 1, 1, 1, 1, 0, 0, 0, 0, "", "", none, 0, msg);
    EXPECT_EQ(none, "");
}

// ---------------------------------------------------------------------------
// Wind tunnel
// ---------------------------------------------------------------------------

struct WindCase {
    const char* name;
    int16_t low, high;
    float readLow, readHigh;
    const char* error;   // "" accepted, else the start of the message
};

const WindCase kWindCases[] = {
    {"accepted", 200, 800, 202.0f, 802.0f, ""},
    {"slope too high", 200, 800, 200.0f, 760.0f, "Error: Air Flow Slope is out of range: "},
    {"slope too low", 200, 800, 200.0f, 860.0f, "Error: Air Flow Slope is out of range: "},
    {"offset too high", 200, 800, 190.0f, 790.0f, "Error: Air Flow Offset is out of range: "},
    {"equal readings", 200, 800, 500.0f, 500.0f, "Division by zero"},
};

void PrintTo(const WindCase& c, std::ostream* os) { *os << c.name; }

class WindTable : public InstrCalibTest, public ::testing::WithParamInterface<WindCase> {};

TEST_P(WindTable, SavesThePairOnlyWithinItsLimits) {
    const WindCase& c = GetParam();
    auto& ctx = modInstCal::Ctx();
    ctx.LowSetSpeed = c.low;
    ctx.HighSetSpeed = c.high;
    modInstCal::SetWindReading(kICWindSpeedLow, c.readLow);
    modInstCal::SetWindReading(kICWindSpeedHigh, c.readHigh);
    const QString msg = modInstCal::SaveWindCal();
    auto& b = State().Booster;
    if (QString(c.error).isEmpty()) {
        EXPECT_EQ(msg, "");
        const float slope = 0.01f * float(c.high - c.low) / (c.readHigh - c.readLow);
        EXPECT_FLOAT_EQ(b.AirFlowSlope, slope);
        // The command at the high point is kept for the flow really produced.
        EXPECT_NEAR(c.readHigh * b.AirFlowSlope + b.AirFlowOffset, c.high * 0.01 + 0.05, 1e-5);
    } else {
        EXPECT_TRUE(msg.startsWith(c.error)) << msg.toStdString();
        EXPECT_FLOAT_EQ(b.AirFlowSlope, 0.01f);
        EXPECT_FLOAT_EQ(b.AirFlowOffset, 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WindTable, ::testing::ValuesIn(kWindCases));

// ---------------------------------------------------------------------------
// The engine's members
// ---------------------------------------------------------------------------

TEST_F(InstrCalibTest, EngineReportsStatusAndIgnoresARunWhileRunning) {
    clsInstrCalib eng;
    eng.SetUp();
    VBArray st;
    eng.GetStatus(st);
    ASSERT_EQ(st.UBound(), 8);
    for (int i = 0; i <= 8; ++i) EXPECT_FALSE(VB::CBool(st.get(i)));
    // Command 13 cannot be prepared: an empty message, then Completed False.
    QStringList events;
    clsInstrCalib_Events sink;
    sink.onUserMsg = [&](QString& m) { events << "UserMsg:" + m; };
    sink.onCompleted = [&](bool c) { events << QString("Completed:%1").arg(c); };
    eng.Advise(&sink, nullptr);
    Variant runMode{int32_t(kICalRunCmd)};
    Variant data = VBArray::Variants(1, 8);
    data.array().set(1, Variant(int32_t(kICalModeAdjust)));
    data.array().set(2, Variant(int32_t(kICalCal)));
    eng.CmdSetup(runMode, data);
    Variant none;
    eng.Run(none);
    EXPECT_TRUE(eng.RUNNING());
    EXPECT_TRUE(State().Setup.EngineRunning);
    eng.Run(none);   // ignored
    Clock::RunUntilIdle(60.0);
    EXPECT_FALSE(eng.RUNNING());
    EXPECT_FALSE(State().Setup.EngineRunning);
    EXPECT_EQ(events, QStringList({"UserMsg:", "Completed:0"}));
    // A save without a result leaves the output untouched.
    Variant out(QString("untouched"));
    eng.SaveSetting(out);
    EXPECT_EQ(VB::CStr(out), "untouched");
}

} // namespace

namespace {

// The preload search on the simulated regulator: current starts to flow at
// the preload's null (ServoBase 1.25 V, 2 A/V), and 90 % of the value found
// is stored.
TEST_F(InstrCalibTest, PreloadSearchFindsTheRegulatorsNullPoint) {
    Sim::Bench().SetCalibrator(10.0, 0.0);
    modInstCal::ICalSetUp();
    modOps::SetAnalyzerPower(1);   // before the command is opened, as the engine does
    Open(kICalModeAdjust, kICalAutoCurrAlign);
    QString text;
    ASSERT_TRUE(modInstCal::ICalPreloadInit(text)) << text.toStdString();
    bool flowing = false, more = true;
    QString pre;
    int steps = 0;
    while (more && steps < 200) {
        ++steps;
        ASSERT_TRUE(modInstCal::ICalPreloadRead(flowing, pre, text))
            << text.toStdString() << " preload " << State().Sys.Preload << " I " << K7().HeatingCurrent()
            << " relay " << K7().Regs().relayByte << " stage " << K7().Line(13) << K7().Line(14)
            << " supplies " << K7().SuppliesOn() << " DA1 " << K7().AOutVolts(1)
            << " PR6 " << State().Instr.PortReads.at<float>(6);
        if (!flowing) continue;
        ASSERT_TRUE(modInstCal::ICalPreloadCheck(more, text)) << text.toStdString();
    }
    QString saved;
    ASSERT_TRUE(modInstCal::ICalPreloadSave(saved, text));
    // The last detection is within 2 x CurrLo / 2 A/V above the null point,
    // less the 8 mV back-off.
    EXPECT_NEAR(SF(11), 0.9f * 1.25f, 0.9 * 0.03) << saved.toStdString();
    EXPECT_TRUE(saved.startsWith("Servo preload value set to ")) << saved.toStdString();
    EXPECT_FLOAT_EQ(K7().AOutVolts(1), 0.0f);
}

} // namespace
