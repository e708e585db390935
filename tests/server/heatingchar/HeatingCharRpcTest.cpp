// The heating characterization across the real RPC: the real emberline
// simulates the analyzer (Simulator.ini in its data root) on the virtual
// clock, with a device of a known Cauer ladder and the switching transient
// at turn-off, and a client drives the engine as the heating pages do.
#include "tests/support/ServerModes.h"
#include "tests/support/SetupRecords.h"
#include "tests/support/SimulatorIni.h"

#include "common/VBFile.h"
#include "sim/Device.h"
#include "sim/Environment.h"
#include "sim/ThermalNetwork.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::HeatingDriver;
using kestrel::test::Phase;
using kestrel::test::ResistDriver;
using kestrel::test::ServerBench;
using kestrel::test::WaitUntil;

constexpr float kPower = 4.0f;
constexpr int kRunMs = 55000;

class HeatingCharRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        BenchConfig config;
        config.sysparams = {{"EquilCriterion", "0.01"}, {"SinglePassHC", "False"}, {"JcnTempLimit", TjLimit()}};
        if (Cycler()) {
            config.sysparams.push_back({"PwrCycTarnUnitCount", "1"});
            config.sysparams.push_back({"PowerAccessoryType", "2"});
            config.sysparams.push_back({"PwrCyclerV", "12"});
        }
        config.simulatorIni = QByteArray(Cycler() ? "[Cycler]\r\nUnits=1\r\n" : "") +
                              "[Analyzer]\r\nNoise=0.0001\r\nDirectChannel=1\r\n"
                              "[Thermal]\r\nTrPlace=Sink\r\n" + ThermalExtra() +
                              "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
                              "CauerR=0.5,1.5,3\r\nCauerC=0.01,0.1," + SlowestC() + "\r\n"
                              "[Transient]\r\nAmplitude=0.01\r\nTimeConstant=0.00002\r\nNoise=0.0005\r\n" +
                              QByteArray(kNoChannelErrorsIni);
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        hc.emplace(bench);
    }
    void TearDown() override {
        hc.reset();
        bench.Stop();
    }
    // One cycler unit of eight ports (the default cycler diode on each)
    // behind the analyzer.
    virtual bool Cycler() const { return false; }
    virtual QByteArray TjLimit() const { return "150"; }
    // More [Thermal] settings of a fixture.
    virtual QByteArray ThermalExtra() const { return QByteArray(); }
    // The capacitance of the ladder's last (slowest) stage, J/K.
    virtual QByteArray SlowestC() const { return "0.5"; }
    QString HeatingDir(const QString& setup = "HC1.stp") const { return bench.DataDir("Heating") + setup + "/"; }

    // The heating setup of the simulated diode at kPower, saved through clsSystem.
    void WriteHeatingSetup(const char* dataFile = "Dev1") {
        bench.WriteSetup(kTestHeatingChar, [&](VBArray& a) { FillHeatingSetup(a, kPower, dataFile, "main road"); });
    }
    QString Trace() const {
        return hc->events.join(",") + " | " + hc->states.join(",") + " | " + hc->errors.join(" / ") + " | " +
               hc->aborts.join(" / ");
    }
    // The state changes with repeats of one state in a row shown once.
    QString StateRoad() const {
        QStringList road;
        for (const QString& s : hc->states)
            if (road.isEmpty() || road.back() != s) road << s;
        return road.join(",");
    }
    // The peak resident size (VmHWM) of the emberline process this test
    // started, bytes; 0 when it cannot be found.
    static double ServerPeakBytes() {
        QDirIterator tasks("/proc/self/task", QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            QFile children(tasks.next() + "/children");
            if (!children.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& pid : children.readAll().split(' ')) {
                if (pid.trimmed().isEmpty()) continue;
                QFile exe("/proc/" + pid.trimmed() + "/comm");
                if (!exe.open(QIODevice::ReadOnly) || !exe.readAll().startsWith("emberline")) continue;
                QFile status("/proc/" + pid.trimmed() + "/status");
                if (!status.open(QIODevice::ReadOnly)) continue;
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmHWM:"))
                        return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
            }
        }
        return 0.0;
    }

    ServerBench bench;
    std::optional<HeatingDriver> hc;
    bool aborted = false;
};

TEST_F(HeatingCharRpcTest, RunsThroughEveryStateStoresTheCoolingAndAnalysesToTheNetworksTotal) {
    WriteHeatingSetup();
    hc->Run(kRunMs);
    ASSERT_TRUE(hc->events.contains("TestDataNowSaved")) << Trace().toStdString();
    EXPECT_EQ(hc->events.join(","), "StartTst,EndTst,TestDataNowSaved") << Trace().toStdString();
    // The system takes the cooling in one pass: the first equilibrium, the
    // 30-s capture at 1 us (which also gives the short curve), the final
    // cooling (raised at each of its records at equilibrium) and the end.
    EXPECT_EQ(StateRoad(), "1/0,3/0,6/0,7/0") << Trace().toStdString();
    // That capture of 30 million samples is held once, converted in place.
    const double peak = ServerPeakBytes();
    std::printf("server peak resident memory: %.0f MB, %.1f bytes per captured sample\n", peak / 1e6, peak / 30e6);
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(peak / 30e6, 12.0);
    EXPECT_GT(hc->records.size(), 10);
    EXPECT_GT(hc->powerProgress, 3);
    EXPECT_TRUE(hc->aborts.isEmpty());
    bool leaveOn = false;
    hc->Engine().CleanupTests(leaveOn);
    EXPECT_TRUE(WaitUntil([&] { return hc->events.contains("Completed"); }, 10000)) << Trace().toStdString();

    // The heating data file: header, records, closing line and the note.
    const QString data = HeatingDir() + "Dev1_HtgChar.txt";
    ASSERT_TRUE(QFile::exists(data)) << data.toStdString();
    const QStringList lines = VB::ReadAllLines(data);
    ASSERT_GT(lines.size(), 10);
    EXPECT_TRUE(lines.back().startsWith("This test data has been adjusted by ")) << lines.back().toStdString();
    EXPECT_TRUE(lines.filter("|").filter("H1EQ1").size() == 1) << lines.join("\n").toStdString();

    // The stored cooling curves, after the measurement-delay treatment, are
    // the network's response: Z(t) = Rth - Zheat(t) within 0.5 % of the rise.
    // The truth: the device's die and ladder as the settings give them.
    const Sim::ThermalNetwork net = Sim::TrueNetwork(bench.Truth().channel[1]);
    const double kTruthR = net.TotalR();
    struct Set { int index; double from; const char* name; };
    for (const Set& s : {Set{1, 100e-6, "short"}, Set{2, 0.0, "mid"}, Set{3, 0.0, "final"}}) {
        SCOPED_TRACE(s.name);
        std::vector<double> t, z;
        QString err;
        ASSERT_TRUE(hc->StoredCurve(s.index, t, z, &err)) << err.toStdString();
        ASSERT_GT(t.size(), 10u);
        double worst = 0.0, at = 0.0;
        for (size_t i = 0; i < t.size(); i += std::max<size_t>(1, t.size() / 2000)) {
            if (t[i] <= s.from) continue;
            const double e = std::fabs(z[i] - (kTruthR - net.StepResponse(t[i])));
            if (e > worst) {
                worst = e;
                at = t[i];
            }
        }
        EXPECT_LT(worst, 0.005 * kTruthR) << "at t = " << at;
    }

    // The analysis of the stored data finds the network's total within 2 %.
    Variant curves;
    QString err;
    ASSERT_TRUE(hc->Engine().AnalyzeTData(curves, err)) << err.toStdString();
    // The fast network had settled: neither the run nor the analysis says otherwise.
    EXPECT_EQ(err, "");
    EXPECT_TRUE(hc->messages.filter("settled").isEmpty()) << hc->messages.join("\n").toStdString();
    const QString model = HeatingDir() + "Dev1_RCModel.txt";
    ASSERT_TRUE(QFile::exists(model)) << model.toStdString();
    EXPECT_NEAR(HeatingDriver::ModelCauerTotal(model), kTruthR, 0.02 * kTruthR);
    EXPECT_TRUE(QFile::exists(HeatingDir() + "Dev1_HtgSim.txt"));
}

TEST_F(HeatingCharRpcTest, AbortDuringTheFinalCoolingRestoresTheDelayAndSavesNothing) {
    WriteHeatingSetup("Dev2");
    hc->onProgress = [&](const Variant& u) {
        if (u.array().get(kHtCharProgDataState).toLong() == kHCStateRampDown && !aborted) {
            aborted = true;
            hc->Engine().Abort_Run();
        }
    };
    hc->Run(kRunMs);
    ASSERT_TRUE(aborted) << Trace().toStdString();
    EXPECT_EQ(hc->aborts.join(" / "), "Test aborted by user!") << Trace().toStdString();
    EXPECT_FALSE(hc->events.contains("TestDataNowSaved"));
    EXPECT_FALSE(QFile::exists(HeatingDir() + "Dev2_TDat.xml"));
    // The measurement delay of the setup is the one it had before the run.
    EXPECT_EQ(bench.SetupData(kTestHeatingChar).array().get(kSHMeasureDelay).toInteger(), 100);
}

// The cold plate, and Tr on it, moves 7 degC during the final cooling: the
// curves are still stored, and the operator is warned that Tr is not the
// coolant's.
TEST_F(HeatingCharRpcTest, AReferenceDriftAtTheEndKeepsTheDataAndWarns) {
    WriteHeatingSetup("Dev4");
    hc->onProgress = [&](const Variant& u) {
        if (u.array().get(kHtCharProgDataState).toLong() == kHCStateRampDown && !aborted) {
            aborted = true;   // (here: the plate has been moved)
            Sim::Bench().SetChamber(32.0);
        }
    };
    hc->Run(kRunMs);
    ASSERT_TRUE(aborted) << Trace().toStdString();
    EXPECT_TRUE(hc->events.contains("TestDataNowSaved")) << Trace().toStdString();
    EXPECT_TRUE(hc->aborts.isEmpty()) << Trace().toStdString();
    ASSERT_FALSE(hc->messages.isEmpty());
    EXPECT_TRUE(hc->messages.back().startsWith("WARNING: Reference thermocouple is attached to device case"))
        << hc->messages.back().toStdString();
    EXPECT_TRUE(QFile::exists(HeatingDir() + "Dev4_TDat.xml"));
}

// A resistance list whose tests each hand over to a heating characterization
// at the test's power: the first resumes with the next test, the last ends
// the sequence. Each heating characterization writes its own files.
TEST_F(HeatingCharRpcTest, AResistanceTestHandsOverAndResumesAfterTheHeatingCharacterization) {
    bench.WriteSetup(kTestResist, [](VBArray& a) { FillResistList(a, {"1,3,,,1,0,0,0,0,0,0,0,", "2,4,,,1,0,0,0,0,0,0,0,"}); });
    ResistDriver rt(bench);
    ASSERT_EQ(rt.Prepare(kPwrCtrlAutoWatt, false).toStdString(), "");
    bool on = true;
    rt.Engine().SetHcAfterRtStatus(on);
    rt.Engine().Run(false);
    const char* bases[] = {"Run1", "Run1_1"};
    const float powers[] = {3.0f, 4.0f};
    for (size_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        WaitUntil([&] { return rt.hcPasses.size() >= n || rt.milestones.contains("Abort"); }, 50000);
        ASSERT_EQ(rt.hcPasses.size(), n) << rt.milestones.join(",").toStdString() << " " << rt.abortText.toStdString();
        WaitUntil([&] { return !rt.Engine().RUNNING(); }, 20000);
        const VBArray& pass = rt.hcPasses.back().array();
        EXPECT_EQ(pass.get(1).toInteger(), 1);
        EXPECT_EQ(pass.get(2).toString(), bases[n - 1]);
        EXPECT_NEAR(pass.get(3).toSingle(), powers[n - 1], 0.05 * powers[n - 1]);
        // The heating characterization follows at the handed-over power.
        hc->events.clear();
        hc->states.clear();
        hc->errors.clear();
        hc->Start(kRunMs);
        ASSERT_TRUE(hc->events.contains("TestDataNowSaved")) << Trace().toStdString();
        EXPECT_EQ(StateRoad(), "1/0,3/0,6/0,7/0") << Trace().toStdString();
        EXPECT_TRUE(QFile::exists(HeatingDir("RT1.stp") + bases[n - 1] + "_HtgChar.txt"));
        // Its header carries the power the resistance test handed over.
        {
            QFile f(HeatingDir("RT1.stp") + bases[n - 1] + "_HtgChar.txt");
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromLatin1(f.readAll());
            const QString label = "Heating Power ...................................... ";
            const int at = int(text.indexOf(label));
            ASSERT_GE(at, 0) << text.left(2000).toStdString();
            const QString value = text.mid(at + label.size()).section(' ', 0, 0);
            EXPECT_TRUE(text.mid(at + label.size()).startsWith(value + " watts"));
            EXPECT_NEAR(value.toDouble(), powers[n - 1], 0.05 * powers[n - 1]) << value.toStdString();
        }
        EXPECT_TRUE(QFile::exists(HeatingDir("RT1.stp") + bases[n - 1] + "_TDat.xml"));
        const bool resumed = rt.Engine().ResumeAfterHc();
        EXPECT_EQ(resumed, n == 1);
        if (resumed) rt.Engine().Run(false);
    }
    WaitUntil([&] { return rt.milestones.filter("Completed").size() >= 3; }, 10000);
    EXPECT_EQ(rt.milestones.join(","), "StartTst,Completed,StartHCafterRT,StartTst,Completed,StartHCafterRT,Completed");
}

// A junction limit the first heating passes (25 degC + 4 W x 5 K/W).
class HeatingCharTjLimitRpcTest : public HeatingCharRpcTest {
protected:
    QByteArray TjLimit() const override { return "35"; }
};

// The limit ends the heating at its first reading: the closing record is
// written, the limit is reported, and the run, which has no capture to
// store, ends with one Abort that gives the limit as its cause (not a later
// failure to process the captures that are missing) and nothing reported as
// saved.
TEST_F(HeatingCharTjLimitRpcTest, ALimitReachedBeforeAnyCaptureEndsWithOneAbortAndNothingSaved) {
    WriteHeatingSetup("Dev3");
    hc->Run(kRunMs);
    EXPECT_EQ(hc->events.filter("Abort").size(), 1) << Trace().toStdString();
    EXPECT_FALSE(hc->events.contains("TestDataNowSaved"));
    EXPECT_TRUE(hc->events.contains("EndTst"));
    EXPECT_FALSE(hc->errors.filter("temperature limit reached").isEmpty()) << Trace().toStdString();
    ASSERT_EQ(hc->aborts.size(), 1);
    EXPECT_EQ(hc->aborts[0], "Test aborted by system! Error in TakeHcTjTestReads: Test aborted: temperature limit reached.")
        << hc->aborts[0].toStdString();
    EXPECT_FALSE(QFile::exists(HeatingDir() + "Dev3_TDat.xml"));
    const QStringList lines = VB::ReadAllLines(HeatingDir() + "Dev3_HtgChar.txt");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().startsWith("-----")) << lines.back().toStdString();
}

// The reference thermocouple comes off (it reads open-circuit, far above
// 200 degC) in the first heating or in the final cooling: the run stops with
// the fault as an error, the hardware safe, nothing saved as a result and no
// record taken against the open input.
TEST_F(HeatingCharRpcTest, AnOpenReferenceThermocoupleStopsTheRunAsAnError) {
    const QString trText = "Primary reference thermocouple (Tr) reading is out of range (0 - 200 C).  Tr is required "
                           "for this procedure. ";
    struct Case { const char* name; HtCharState state; };
    const Case cases[] = {{"Dev6", kHCStateRampUp1}, {"Dev7", kHCStateRampDown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Bench().tcOpenPorts = 0;
        hc.reset();
        hc.emplace(bench);
        aborted = false;
        WriteHeatingSetup(c.name);
        hc->onProgress = [&](const Variant& u) {
            if (u.array().get(kHtCharProgDataState).toLong() == c.state && !aborted) {
                aborted = true;   // (here: Tr comes off its plate)
                Sim::Bench().tcOpenPorts = 2;
            }
        };
        hc->Run(kRunMs);
        ASSERT_TRUE(aborted) << Trace().toStdString();
        EXPECT_FALSE(hc->Engine().RUNNING());
        EXPECT_EQ(hc->aborts, QStringList{"Test aborted by system! " + trText}) << Trace().toStdString();
        EXPECT_FALSE(hc->events.contains("TestDataNowSaved")) << Trace().toStdString();
        EXPECT_TRUE(hc->errors.contains(trText)) << Trace().toStdString();
        // Said once, as an error, and no advice about the case.
        EXPECT_EQ(hc->messages.filter("Primary reference thermocouple").size(), 1) << Trace().toStdString();
        EXPECT_TRUE(hc->messages.filter("attached to device case").isEmpty()) << Trace().toStdString();
        EXPECT_EQ(Sim::Bench().powerStage.load(), 0) << "the power stage was left on";
        EXPECT_FALSE(QFile::exists(HeatingDir() + c.name + QString("_TDat.xml")));
        // No record holds the open input's reading.
        const QStringList lines = VB::ReadAllLines(HeatingDir() + c.name + QString("_HtgChar.txt"));
        ASSERT_GE(lines.filter("|").size(), 1) << lines.join("\n").toStdString();
        EXPECT_TRUE(lines.filter(QRegularExpression("\\| *(399|400)\\.")).isEmpty()) << lines.join("\n").toStdString();
    }
}

// A fault of the analyzer during the first heating ends the run, and the
// Abort and the error carry the reason: the external supply fails (the
// power check), or the analyzer stops answering its scans (the reference
// reading finds it first: no reading came back, which is not a reference
// out of range).
TEST_F(HeatingCharRpcTest, AnAnalyzerFaultEndsTheRunWithItsReasonInTheAbort) {
    struct Case { const char* name; std::atomic<int32_t>* fault; QString reason; QString error; };
    const Case cases[] = {
        {"Dev8", &Sim::Bench().extSupplyOff, "Error: No external power supply voltage detected.", "Test aborted!"},
        {"Dev9", &Sim::Bench().scansFail, "Error in GetTempRead: Channel 3 readings failed.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hc.reset();
        hc.emplace(bench);
        aborted = false;
        WriteHeatingSetup(c.name);
        hc->onProgress = [&](const Variant&) {
            if (!aborted) {
                aborted = true;
                c.fault->store(1);
            }
        };
        hc->Run(kRunMs);
        c.fault->store(0);
        ASSERT_TRUE(aborted) << Trace().toStdString();
        ASSERT_EQ(hc->aborts.size(), 1) << Trace().toStdString();
        EXPECT_TRUE(hc->aborts[0].startsWith("Test aborted by system! " + c.reason)) << Trace().toStdString();
        EXPECT_FALSE(hc->errors.filter(c.reason + (c.error.isEmpty() ? "" : " " + c.error)).isEmpty())
            << Trace().toStdString();
        EXPECT_TRUE(hc->messages.filter("Primary reference thermocouple").isEmpty()) << Trace().toStdString();
        EXPECT_FALSE(hc->events.contains("TestDataNowSaved"));
        EXPECT_EQ(Sim::Bench().powerStage.load(), 0) << "the power stage was left on";
    }
}

// A device whose slowest stage (3 K/W behind 60 J/K, minutes long) is still
// cooling when the final cooling's equilibrium test is met.
class HeatingCharSlowStageRpcTest : public HeatingCharRpcTest {
protected:
    QByteArray SlowestC() const override { return "60"; }
};

// A final cooling that ends before the device has settled is reported, with
// the fall of its last readings, in the test log, to the operator and in
// the analysis message; one that settled (the fast device) is not.
TEST_F(HeatingCharSlowStageRpcTest, AFinalCoolingThatEndsBeforeTheDeviceSettledIsReported) {
    WriteHeatingSetup("Slow");
    hc->Run(kRunMs);
    ASSERT_TRUE(hc->events.contains("TestDataNowSaved")) << Trace().toStdString();
    EXPECT_TRUE(hc->errors.isEmpty()) << Trace().toStdString();

    // The stored final cooling, 1 s a point: the fall of a line fitted to its
    // last 90 s, and the start of the cooling (the short curve's first point).
    Variant grData;
    QString err;
    hc->Engine().PackTData(grData, err);
    ASSERT_EQ(err, "");
    const Variant tv = grData.array().get(3, 0), zv = grData.array().get(3, 1), top = grData.array().get(1, 1);
    ASSERT_TRUE(tv.isArray() && zv.isArray() && top.isArray());
    const VBArray &t = tv.array(), &z = zv.array();
    const double tEnd = t.get(t.UBound()).toDouble();
    double n = 0, st = 0, sz = 0, stt = 0, stz = 0;
    for (int i = t.LBound(); i <= t.UBound(); ++i) {
        const double ti = t.get(i).toDouble(), zi = z.get(i).toDouble();
        if (ti < tEnd - 90.0) continue;
        n += 1;
        st += ti;
        sz += zi;
        stt += ti * ti;
        stz += ti * zi;
    }
    ASSERT_GT(n, 80);
    const double fall = -(n * stz - st * sz) / (n * stt - st * st) * 90.0;
    const double allowed = 0.01 * top.array().get(top.array().LBound()).toDouble();   // EquilCriterion=0.01
    // The network's slowest stage had indeed not settled: even after the
    // longest heating it still falls by more than the criterion allows.
    const Sim::ThermalNetwork net = Sim::TrueNetwork(Sim::LoadSettings(bench.AppDir() + "Simulator.ini").channel[1]);
    const double truth = net.StepResponse(tEnd) - net.StepResponse(tEnd - 90.0);
    std::printf("final cooling to %.0f s: fell %.4f K/W in its last 90 s (network at most %.4f), allowed %.4f\n", tEnd,
                fall, truth, allowed);
    ASSERT_GT(fall, allowed);
    EXPECT_LT(fall, 1.05 * truth);

    auto figure = [](const QString& text, const QString& before) {
        const int at = text.indexOf(before);
        return at < 0 ? -1.0 : text.mid(at + before.size()).section(QChar(0xB0), 0, 0).toDouble();
    };
    const QString said = "The final cooling ended before the device had settled: its last 90 s still fell by ";
    const QStringList told = hc->messages.filter(said);
    ASSERT_EQ(told.size(), 1) << hc->messages.join("\n").toStdString();
    EXPECT_NEAR(figure(told[0], "still fell by "), fall, 0.002) << told[0].toStdString();
    EXPECT_NEAR(figure(told[0], "more than the "), allowed, 0.002) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("not reliable")) << told[0].toStdString();
    EXPECT_TRUE(bench.Log().contains(said)) << bench.Log().toStdString();

    // The analysis makes the model and says what its far end follows.
    Variant curves;
    err.clear();
    ASSERT_TRUE(hc->Engine().AnalyzeTData(curves, err)) << err.toStdString();
    EXPECT_TRUE(err.startsWith("The final cooling had not settled: its last 90 s still fell by ")) << err.toStdString();
    EXPECT_NEAR(figure(err, "still fell by "), fall, 0.002) << err.toStdString();
    EXPECT_TRUE(QFile::exists(HeatingDir() + "Slow_RCModel.txt"));
}

class HeatingCharCyclerRpcTest : public HeatingCharRpcTest {
protected:
    bool Cycler() const override { return true; }
};

// The power-cycling pages' heating characterization of one cycler port: the
// port's device is selected on the unit, its curves are stored under the
// given base name, and they show the port device's own ladder.
TEST_F(HeatingCharCyclerRpcTest, OneCyclerPortIsCharacterizedUnderItsOwnName) {
    WriteHeatingSetup();
    hc->Run(kRunMs, Phase({Variant(int16_t(kHtCharSetupRun)), Variant(false), Variant("Port5"), Variant(int16_t(5)),
                          Variant("cycler port 5")}));
    ASSERT_TRUE(hc->events.contains("TestDataNowSaved")) << Trace().toStdString();
    EXPECT_TRUE(QFile::exists(HeatingDir() + "Port5_HtgChar.txt"));
    EXPECT_FALSE(QFile::exists(HeatingDir() + "Dev1_HtgChar.txt"));
    std::vector<double> t, z;
    QString err;
    ASSERT_TRUE(hc->StoredCurve(2, t, z, &err)) << err.toStdString();
    // The port's device as the settings give it (the default cycler diode).
    const Sim::ThermalNetwork port = Sim::TrueNetwork(bench.Truth().cycler.port[5].device);
    ASSERT_GT(t.size(), 1000u);
    for (size_t i = 0; i < t.size(); i += 5000)
        EXPECT_NEAR(z[i], port.TotalR() - port.StepResponse(t[i]), 0.005 * port.TotalR()) << t[i];
}

}  // namespace
