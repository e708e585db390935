// Every test mode's road across the real RPC, once with both sides in the C
// locale and once as a user with the decimal-comma number format has them:
// the real emberline started with LANG=C.UTF-8 and LC_NUMERIC=de_DE.UTF-8,
// and this client (standing for Quorvane: the same proxies, Variants and
// conversions) with the C library's number locale on the comma the whole
// time. The events carry the same texts and numbers, and the data root ends
// up with the same files: byte for byte but for the dates and times of day
// in them where the run is deterministic (the pulse, surge, power-cycling
// and instrument calibration roads: the simulator's noise is seeded and the
// server runs on the virtual clock), else with the same layout and numbers
// within the last digits. Emberline alone, with its whole locale
// de_DE.UTF-8 (LC_ALL) and a client in the C locale, reads and writes setup
// and parameter files and runs a resistance test as in the C locale.
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/ServerModes.h"
#include "tests/support/SetupRecords.h"

#include "common/VBConv.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>

namespace {

using namespace kestrel::test;

// A value as text: scalars as CStr writes them, arrays in brackets, dates
// left out (they are the time of day of the run).
QString Dump(const Variant& v) {
    if (v.isArray()) {
        const VBArray& a = v.array();
        QStringList items;
        for (size_t k = 0; k < a.size(); ++k) items << Dump(a.getLinear(k));
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    if (v.isRecord()) return QStringLiteral("<record>");
    if (v.isNull()) return QStringLiteral("<null>");
    if (v.type() == VarType::Date) return QStringLiteral("<date>");
    return VB::CStr(v);
}

// What a road leaves: the texts its events carried and every file below the
// application-data folder (relative path and bytes).
struct RoadResult {
    QStringList texts;
    QMap<QString, QByteArray> files;
};

struct Mode {
    const char* name;
    std::function<BenchConfig()> config;
    // Drives the road to its end on a started bench, recording its texts.
    std::function<void(ServerBench&, QStringList&)> drive;
    // The same run twice gives the same bytes. The resistance, heating and
    // junction calibration engines' reads follow the virtual clock, which
    // moves on while the server waits for an event's reply in real time, so
    // two of their runs differ in the last digits (RunDifference).
    bool deterministic = true;
};

// The files the run leaves, but for the bench's own state file and the
// machine's memory figures the server logs at its start.
QMap<QString, QByteArray> FilesOf(const ServerBench& bench) {
    QMap<QString, QByteArray> out;
    QDirIterator it(bench.AppDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(bench.AppDir().size());
        if (rel == QLatin1String("SimBench.dat") || rel == QLatin1String("TestLogs/MemoryInfo.txt")) continue;
        QFile f(path);
        out.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

// One run of the road: the server started under env, this process's C
// library on clientLocale (a setlocale of LC_NUMERIC) while it lasts.
RoadResult RunRoad(const Mode& mode, const QList<QPair<QByteArray, QByteArray>>& env, const char* clientLocale) {
    RoadResult result;
    ScopedEnvironment scoped(env);
    ScopedCLocale client(LC_NUMERIC, clientLocale);
    EXPECT_TRUE(client.ok()) << clientLocale;
    ServerBench bench;
    const QString err = bench.Start(mode.config());
    EXPECT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
    if (!err.isEmpty()) return result;
    mode.drive(bench, result.texts);
    bench.Stop();
    result.files = FilesOf(bench);
    return result;
}

void ExpectSameRoad(const Mode& mode, const RoadResult& c, const RoadResult& comma) {
    ASSERT_FALSE(c.texts.isEmpty());
    EXPECT_EQ(c.texts.size(), comma.texts.size());
    for (qsizetype i = 0; i < std::min(c.texts.size(), comma.texts.size()); ++i)
        EXPECT_EQ(RunDifference(c.texts[i], comma.texts[i], mode.deterministic).toStdString(), "") << "text " << i + 1;
    EXPECT_EQ(comma.files.keys(), c.files.keys());
    for (auto it = c.files.begin(); it != c.files.end(); ++it) {
        if (!comma.files.contains(it.key())) continue;
        const QString a = WithoutDates(QString::fromLatin1(it.value()));
        const QString b = WithoutDates(QString::fromLatin1(comma.files.value(it.key())));
        EXPECT_EQ(RunDifference(a, b, mode.deterministic).toStdString(), "") << it.key().toStdString();
    }
}

// ---- the roads ----------------------------------------------------------------

const char* kDiodeIni = "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=61\r\n"
                        "[Channel1]\r\nDevType=1\r\nKFactor=-470.5\r\nVj25=0.6225\r\nHeatVolts=1.85\r\n"
                        "CauerR=0.4,1.2,2.45\r\nCauerC=0.05,0.25,2.5\r\n";

// The diode with an equilibrium criterion of 2 %, so that a test ends after
// a few reads.
BenchConfig DiodeBench() {
    BenchConfig c;
    c.simulatorIni = QByteArray(kDiodeIni);
    c.sysparams = {{"EquilCriterion", "0.02"}};
    return c;
}

void Device(ServerBench& bench, VBArray& a, const char* name) {
    SetDeviceFields(a, bench.Truth(), 1, QString::fromLatin1(name), QStringLiteral("decimal comma"));
}

// A condition list of a power with decimals in watts mode.
void ResistRoad(ServerBench& bench, QStringList& texts) {
    ResistDriver rt(bench);
    rt.WriteListSetup({"1,2.5,,,1,0,0,0,0,0,0,0,"}, kPwrCtrlAutoWatt, [&](VBArray& a) {
        Device(bench, a, "RT1.stp");
        a.set(kSRMeasureDelay, Variant(int16_t(100)));
        a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
        a.set(kSRFullDataFile, Variant(true));
    });
    ASSERT_EQ(rt.Prepare(kPwrCtrlAutoWatt).toStdString(), "");
    ASSERT_TRUE(rt.Run(20000)) << rt.milestones.join(",").toStdString();
    ASSERT_TRUE(rt.milestones.contains("Completed")) << rt.abortText.toStdString() << " " << rt.userMsgs.join(" | ").toStdString();
    ASSERT_EQ(rt.readings.size(), 1u);
    EXPECT_NEAR(rt.Field(0, 1, 0), 2.5, 0.05);
    EXPECT_NEAR(rt.Field(0, 1, 5), Truth::TotalRth(bench.Truth(), 1), 0.05 * Truth::TotalRth(bench.Truth(), 1));
    texts << rt.milestones << rt.userMsgs << rt.abortText;
    for (const auto& test : rt.readings) texts << QStringList(test.begin(), test.end()).join(QLatin1Char('|'));
}

// A characterization at 5.5 W, its stored curves and the analysis.
void HeatingRoad(ServerBench& bench, QStringList& texts) {
    bench.WriteSetup(kTestHeatingChar, [&](VBArray& a) {
        Device(bench, a, "HC1.stp");
        a.set(kSHActiveSenseCh, Variant(int16_t(1)));
        a.set(kSHMeasureDelay, Variant(int16_t(100)));
        a.set(kSHDesiredPower, Variant(5.5f));
        a.set(kSHDataFileName, Variant("Dev1"));
        a.set(kSHDataFileComment, Variant("decimal comma"));
        a.set(kSHDataFileAvail, Variant(true));
    });
    HeatingDriver hc(bench);
    ASSERT_TRUE(hc.Run(30000)) << hc.events.join(",").toStdString();
    ASSERT_TRUE(hc.events.contains("TestDataNowSaved")) << hc.errors.join(" / ").toStdString() << " " << hc.aborts.join(" / ").toStdString();
    const QStringList equil = hc.EquilibriumRecord();
    ASSERT_FALSE(equil.isEmpty());
    EXPECT_NEAR(VB::Val(equil[0]), 5.5, 0.11);
    Variant curves;
    QString err;
    ASSERT_TRUE(hc.Engine().AnalyzeTData(curves, err)) << err.toStdString();
    texts << hc.events << hc.states << hc.errors << hc.messages << hc.records << Dump(curves);
}

// A die-attach pulse of 0.1 s at 2.5 A, its rise, impedance and power.
void PulseRoad(ServerBench& bench, QStringList& texts) {
    bench.WriteSetup(kTestPulse, [&](VBArray& a) {
        Device(bench, a, "PP1.stp");
        a.set(kSPSetupType, Variant(int32_t(kPPSetupTypeDieAttach)));
        a.set(kSPMeasureDelay, Variant(int16_t(100)));
        a.set(kSPDur, Variant(0.1f));
        a.set(kSPMagnitude, Variant(2.5f));
        a.set(kSPDataFileName, Variant("Lot1_Pul.txt"));
        a.set(kSPDataFileComment, Variant("decimal comma"));
        a.set(kSPDataFileAvail, Variant(true));
    });
    PulseDriver pp(bench);
    ASSERT_EQ(pp.SetUp(PulseDriver::SetupInput({{1, 1}}, false)).toStdString(), "");
    ASSERT_TRUE(pp.Engine().PowerStart()) << pp.userMsgs.join(" | ").toStdString();
    for (const char* id : {"1", "2"}) ASSERT_TRUE(pp.RunDevice(id, 30000)) << pp.userMsgs.join(" | ").toStdString();
    ASSERT_EQ(pp.progress.size(), 1u);
    const VBArray data = pp.progress[0].array().get(kPPProgTestData).array();
    const double watts = VB::Val(data.get(kPDataPwr).toString()), rise = VB::Val(data.get(kPDataDeltaTj).toString());
    EXPECT_NEAR(watts, 2.5 * 1.85, 0.3);
    EXPECT_GT(rise, 0.5);
    EXPECT_NEAR(rise, watts * VB::Val(data.get(kPDataZ).toString()), 0.05 + 0.001 * watts);
    texts << pp.userMsgs << Dump(pp.state) << Dump(pp.setupInfo);
    for (const Variant& p : pp.progress) texts << Dump(p);
    pp.Engine().PowerFinish();
}

// Five surges of 2 A with 0.5 A between.
void SurgeRoad(ServerBench& bench, QStringList& texts) {
    bench.WriteSetup(kTestSurge, [](VBArray& a) { FillSurgeSetup(a, 2.0f); });
    Rpc::WithEvents<_clsTestSurge> surge;
    surge.Set(bench.Mgr().TestSurge());
    int completed = 0;
    QStringList aborts;
    auto& ev = surge.events();
    ev.onProgress = [&](Variant& u, bool&) { texts << Dump(u); };
    ev.onCompleted = [&](bool canceled, Variant& info) {
        ++completed;
        texts << QString::number(canceled) + Dump(info);
    };
    ev.onAborted = [&](const QString& m) { aborts << m; };
    ev.onUserMsg = [&](QString& m) { texts << m; };
    surge->InitSurge();
    ASSERT_TRUE(surge->PowerStart());
    QString dev = QStringLiteral("S1");
    surge->Run(dev);
    ASSERT_TRUE(WaitUntil([&] { return completed > 0 || !aborts.isEmpty(); }, 50000)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(aborts.isEmpty()) << aborts.join(" | ").toStdString();
    surge->PowerFinish();
    surge.Reset();
}

// A life test of eight ports on one cycler unit: two evaluations, one port
// ageing.
void PwrCycleRoad(ServerBench& bench, QStringList& texts) {
    PwrCycleDriver pc(bench);
    Variant setup = bench.SetupData(kTestPowerCycle);
    FillPowerCycleSetup(setup.array(), "one cycler unit", "decimal comma", 8, 1.0f, 5.0f);
    bench.Sys().WriteSetupFile(kTestPowerCycle, setup);
    ASSERT_EQ(pc.SetUp(PwrCycleDriver::TestInfo(8)).toStdString(), "");
    ASSERT_TRUE(pc.Run(setup, 2, 50000)) << pc.rows.size() << " rows " << pc.userMsgs.join(" | ").toStdString();
    ASSERT_EQ(pc.completed, 2);
    for (const PwrCycleDriver::Row& r : pc.rows)
        texts << QStringLiteral("%1/%2: %3|%4|%5|%6").arg(r.eval).arg(r.subTest).arg(r.pwr, r.z, r.zrel, r.lapsed);
    texts << pc.texts << pc.userMsgs << Dump(pc.setupInfo) << Dump(Variant(pc.lastStates));
    ASSERT_FALSE(pc.rows.empty());
    EXPECT_GT(VB::Val(pc.rows.front().z), 0.1);
}

BenchConfig CyclerBench() {
    BenchConfig c;
    c.sysparams = {{"PwrCycTarnUnitCount", "1"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}};
    c.simulatorIni = QByteArray("[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=62\r\n[Cycler]\r\nUnits=1\r\n"
                                "[CyclerPort2]\r\nRthRisePerKCycle=2.5\r\nVoltRisePerKCycle=0.125\r\n");
    return c;
}

// The device's K-factor in the oven from 90 degC down to 50 degC.
void JunctionCalibRoad(ServerBench& bench, QStringList& texts) {
    CalibDriver cal(bench);
    ASSERT_TRUE(cal.RunInOven(CalibDriver::Setup({"Cal1.stp"}, {1}, 2), 90, 50000))
        << cal.events.join(" | ").toStdString() << " " << cal.setupError.toStdString();
    ASSERT_FALSE(cal.events.filter("Completed:0").isEmpty()) << cal.events.join(" | ").toStdString();
    double k = 0, b = 0;
    ASSERT_TRUE(CalibDriver::StoredLine(bench.AppDir() + "Data/Cal1.stp", 1, &k, &b));
    EXPECT_NEAR(k, -470.5, 0.02 * 470.5);
    texts << cal.events << cal.setupError;
}

// The V port's voltage and low current adjusted against the calibrator and
// saved, then the sense amplifier's offset: the analyzer without noise, so
// the readings do not depend on how many came before the operator's entry.
void InstrCalibRoad(ServerBench& bench, QStringList& texts) {
    InstrCalibDriver cal(bench);
    cal.Engine().SetUp();
    struct Step { int32_t cmd; double volts, amps, entered; };
    for (const Step& s : {Step{kICalVportV, 10.0, 4.0, 9.975}, Step{kICalVportCurr, 10.0, 0.4, 0.4012}}) {
        Sim::Bench().SetCalibrator(s.volts, s.amps);
        cal.Command(kICalModeAdjust, s.cmd);
        ASSERT_TRUE(cal.RunForReadings(4, 30000)) << cal.userMsgs.join(" | ").toStdString();
        const auto [correction, error] = cal.Enter(s.entered);
        EXPECT_EQ(error.toStdString(), "");
        const auto [saveMsg, code] = cal.Save();
        EXPECT_EQ(code, 0) << saveMsg.toStdString();
        ASSERT_TRUE(cal.Exit(30000));
        texts << cal.lastReading << cal.lastReadMsg << correction << error << saveMsg;
    }
    cal.Command(kICalModeAdjust, kICalSenseCh);
    ASSERT_TRUE(cal.RunToEnd(Variant(), 30000));
    EXPECT_FALSE(cal.senseFailed) << cal.senseMsg.toStdString();
    texts << cal.senseMsg << cal.progressMsgs << cal.userMsgs << cal.completed;
    EXPECT_NEAR(VB::Val(Profile::GetPrivateProfileString("ScaleData", "Scale1", "", bench.AppDir() + "sysparam.dat")),
                5.4333 * 9.975 / (10.0 * 1.0025), 0.002);
}

BenchConfig CalibratorBench() {
    BenchConfig c;
    c.simulatorIni = QByteArray("[Analyzer]\r\nNoise=0\r\nOpAmpOffset=-2.4875\r\nServoBase=1.25\r\nServoPerAmp=0.5\r\n"
                                "ExtSupplyVolts=5\r\n[Transient]\r\nNoise=0\r\n[Channel1]\r\nPresent=False\r\n"
                                "[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n"
                                "[ChannelErrors]\r\nVportVGain=0.25\r\nVportILoGain=-0.3\r\n");
    for (int n = 1; n <= 16; ++n) c.serialPorts[n] = QStringLiteral("/nonexistent/tty%1").arg(n);
    return c;
}

const Mode kModes[] = {
    {"Resistance", DiodeBench, ResistRoad, false},
    {"HeatingCharacterization", DiodeBench, HeatingRoad, false},
    {"Pulse", DiodeBench, PulseRoad},
    {"Surge", DiodeBench, SurgeRoad},
    {"PowerCycling", CyclerBench, PwrCycleRoad},
    {"JunctionCalibration", DiodeBench, JunctionCalibRoad, false},
    {"InstrumentCalibration", CalibratorBench, InstrCalibRoad},
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class LocaleRoadTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        const QString error = UseDecimalCommaLocale();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
};

TEST_P(LocaleRoadTest, TheRoadUnderADecimalCommaEndsAsInTheCLocale) {
    const RoadResult c = RunRoad(GetParam(), CEnvironment(), "C");
    ASSERT_FALSE(HasFailure());
    const RoadResult comma = RunRoad(GetParam(), NumericCommaEnvironment(), kDecimalCommaLocale);
    ASSERT_FALSE(HasFailure());
    ExpectSameRoad(GetParam(), c, comma);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, LocaleRoadTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

// ---- emberline alone under LC_ALL ---------------------------------------------

// The setups of every test type, each with numbers that have decimals,
// written through clsSystem and read back, and the system parameters with
// decimals that Init reads and rewrites.
void SetupFilesRoad(ServerBench& bench, QStringList& texts) {
    const Sim::Settings& truth = bench.Truth();
    struct Kind { TestTypes type; std::function<void(VBArray&)> fill; };
    const Kind kinds[] = {
        {kTestResist, [&](VBArray& a) { FillResistList(a, {"1,2.5,,,1,0,0,0,0,0,0,0,", "2,0.125,,,1,0,0,0,0,0,0,0,"}); }},
        {kTestHeatingChar, [&](VBArray& a) { FillHeatingSetup(a, 5.25f, "Dev1", "decimal comma"); }},
        {kTestPulse, [&](VBArray& a) { FillDieAttachPulse(a, "decimal comma", 0.015f, 2.75f); }},
        {kTestSurge, [&](VBArray& a) { FillSurgeSetup(a, 1.5f); }},
        {kTestPowerCycle, [&](VBArray& a) { FillPowerCycleSetup(a, "decimal comma", "life", 4, 0.5f, 3.25f); }},
    };
    for (const Kind& k : kinds) {
        bench.WriteSetup(k.type, [&](VBArray& a) {
            k.fill(a);
            SetTrueCalibration(a, truth, 0.001);
        });
        Variant read = bench.SetupData(k.type);
        ASSERT_TRUE(bench.ReadSetup(k.type, read)) << int(k.type);
        texts << Dump(read);
    }
    texts << Dump(bench.Sys().SysParams());
}

BenchConfig DecimalParameters() {
    BenchConfig c = DiodeBench();
    c.sysparams = {{"EquilCriterion", "0.0075"}, {"PwrCyclerV", "11.75"}, {"3TermDevBoosterV", "12.5"}};
    return c;
}

TEST(EmberlineAloneTest, ReadsAndWritesFilesUnderLcAllAsInTheCLocale) {
    const QString error = UseDecimalCommaLocale();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Mode files{"SetupFiles", DecimalParameters, SetupFilesRoad};
    const Mode resist{"Resistance", DiodeBench, ResistRoad, false};
    for (const Mode& m : {files, resist}) {
        SCOPED_TRACE(m.name);
        const RoadResult c = RunRoad(m, CEnvironment(), "C");
        ASSERT_FALSE(HasFailure());
        // The client stays in the C locale: the server alone has the comma.
        const RoadResult comma = RunRoad(m, AllCommaEnvironment(), "C");
        ASSERT_FALSE(HasFailure());
        ExpectSameRoad(m, c, comma);
    }
}

} // namespace
