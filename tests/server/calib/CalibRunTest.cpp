// The junction calibration run on the simulated bath, in the test process on
// the virtual clock: what the bath's truth makes true (each device's
// K-factor, its voltages at the 5 degC steps), what the heater relay does,
// the watchdog's limits (also across midnight) and the ways a run ends.
#include "CalibFixture.h"

#include "platform/profile/Profile.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <map>

namespace {

// The least-squares slope of T on V over the run's points, for a device whose
// voltage at point i of temperature T is vj(i, T).
template <class F>
double FitSlopeAt(F vj) {
    const auto& c = State().Calib;
    const int n = c.PtIndex;
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int i = 1; i <= n; ++i) {
        const double t = c.CalPointTemps[size_t(i)], v = vj(i, t);
        s1 += v;
        s2 += t;
        s3 += t * v;
        s4 += v * v;
    }
    return (n * s3 - s2 * s1) / (n * s4 - s1 * s1);
}

// The same for a device whose voltage at temperature T is vj(T).
template <class F>
double FitSlope(F vj) {
    return FitSlopeAt([&](int, double t) { return vj(t); });
}

class CalibRunTest : public CalibFixture {
protected:
    CalibRunTest() {
        run.lag1 = 6.0;
        run.lag2 = 5.0;
        run.curv2 = 4e-7;
    }
};

TEST_F(CalibRunTest, TwoDevicesFrom25To125DegreesGiveTheirKFactorsAndTables) {
    bool engineRunning = true;
    onProgress = [&](Variant&, bool&, bool&) { engineRunning = engineRunning && State().Setup.EngineRunning; };
    EXPECT_EQ(RunCal(CalSetup({"DevA.stp", "DevB.stp"}, {1, 2}), true), QString());
    EXPECT_TRUE(engineRunning);
    EXPECT_FALSE(State().Setup.EngineRunning);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), "Completed:0");
    for (const QString& e : events) EXPECT_FALSE(e.startsWith("Abort")) << e.toStdString();
    // Heating from 25 degC: the start is not steady, so the run ends at 25 degC.
    EXPECT_TRUE(events.first().startsWith("InfoBox:Error:  Starting cal-temperature was not steady")) << events.first().toStdString();
    // The heater goes off just above the turn-off temperature and stays off while cooling.
    EXPECT_GT(peak, 126.0);
    EXPECT_LT(peak, 128.0);
    EXPECT_FALSE(heaterDuringCooling);
    EXPECT_EQ(K7().Regs().Relay(), 0);
    const auto& c = State().Calib;
    EXPECT_NEAR(c.CalPointTemps[1], 125.0, 0.2);
    EXPECT_NEAR(c.CalPointTemps[size_t(c.PtIndex)], 25.0, 0.2);
    EXPECT_EQ(c.PtIndex, 21);

    // The linear device: K within 0.5 %.
    const double k1 = VB::CDbl(State().Setup.ChCalData.get(1, 1));
    EXPECT_NEAR(k1, run.k1, 0.005 * std::fabs(run.k1));
    // The curved device: the straight line through its true voltages at the
    // points' temperatures, within 0.5 %.
    const double k2True = FitSlope([&](double t) { return TrueVj(run.k2, run.vj2, run.curv2, t); });
    const double k2 = VB::CDbl(State().Setup.ChCalData.get(2, 1));
    EXPECT_NEAR(k2, k2True, 0.005 * std::fabs(k2True));
    EXPECT_GT(std::fabs(k2True - run.k2), 0.01 * std::fabs(run.k2));   // the curvature shows

    // Each set-up file holds its device's calibration.
    const QString a = Profile::GetPrivateProfileString("Calibration", "Data1", "", root.path() + "/Data/DevA.stp");
    const QString b = Profile::GetPrivateProfileString("Calibration", "Data2", "", root.path() + "/Data/DevB.stp");
    EXPECT_NEAR(VB::Val(a.section(',', 0, 0)), k1, 1.0) << a.toStdString();
    EXPECT_NEAR(VB::Val(b.section(',', 0, 0)), k2, 1.0) << b.toStdString();
    EXPECT_EQ(Profile::GetPrivateProfileString("Calibration", "Data2", "", root.path() + "/Data/DevA.stp"), "0,0");

    // The tabular path reproduces the curved device's voltages within the
    // noise and the point spacing, extrapolated ends included.
    State().Setup.CurSetupName = "DevB.stp";
    Variant flags;
    EXPECT_EQ(modTestCalib::LoadCalTabData(flags), QString());
    ASSERT_TRUE(flags.isArray());
    EXPECT_TRUE(VB::CBool(flags.array().get(2)));
    EXPECT_FALSE(VB::CBool(flags.array().get(1)));
    const VBArray& t = State().Tables.TjCalTable;
    // Measured entries (25..125 degC) hold the voltage a little below their
    // step (the bath cools up to 1.5 s past it); the extrapolated ends carry
    // that through the quadratic.
    for (int i = 1; i <= 29; ++i)
        EXPECT_NEAR(t.at<float>(2, i), TrueVj(run.k2, run.vj2, run.curv2, 5.0 * i), i >= 5 && i <= 25 ? 0.0003 : 0.0006)
            << "index " << i;
    // Four entries are extrapolated at each end, no more.
    EXPECT_EQ(t.at<float>(2, 0), 0.0f);
    EXPECT_EQ(t.at<float>(2, 30), 0.0f);

    // The three files of each set-up.
    const QStringList table = Lines(CalFile("DevB_Cal.~"));
    EXPECT_EQ(table.size(), 21 + 1);   // 21 points and the final line end
    EXPECT_TRUE(QRegularExpression("^2,12[45]\\.\\d,0\\.\\d{4}$").match(table[0]).hasMatch()) << table[0].toStdString();
    const QStringList xls = Lines(CalFile("DevB_Cal.xls"));
    EXPECT_EQ(xls[0], "Ch#\tTj\tVj");
    EXPECT_TRUE(QRegularExpression("^2\t12[45]\\.\\d\t0\\.\\d{4}$").match(xls[1]).hasMatch()) << xls[1].toStdString();
    EXPECT_EQ(Lines(CalFile("DevA_Cal.txt")).filter("Slope (").size(), 17);   // after points 5..21
}

struct WatchdogCase {
    const char* name;
    int heatingDir;         // 1 bath, else oven
    int startHour, startMinute;   // time of day the run starts
    const char* text;
    double limitMinutes;
};

const WatchdogCase kWatchdog[] = {
    {"Bath", 1, 10, 0, "Bath heating stopped due to less than 10 C change in 20 min.", 20},
    {"BathAcrossMidnight", 1, 23, 50, "Bath heating stopped due to less than 10 C change in 20 min.", 20},
    {"OvenAcrossMidnight", 0, 23, 30, "Oven heating stopped due to less than 10 C change in 40 min.", 40},
};

void PrintTo(const WatchdogCase& c, std::ostream* os) { *os << c.name; }

class HeaterWatchdog : public CalibFixture, public ::testing::WithParamInterface<WatchdogCase> {
protected:
    HeaterWatchdog() { run.heatRate = 0.2; }   // 4 K in 20 min
};

TEST_P(HeaterWatchdog, StopsAHeaterThatMakesNoProgress) {
    const WatchdogCase& c = GetParam();
    Clock::SetVirtualNow(QDateTime(Clock::Date(), QTime(c.startHour, c.startMinute)));
    double heaterOff = -1.0;
    onProgress = [&](Variant&, bool&, bool&) {
        if (heaterOff < 0 && !K7().HeaterOn()) heaterOff = Clock::Monotonic();
    };
    EXPECT_EQ(RunCal(CalSetup({"DevA.stp"}, {1}, c.heatingDir), true), QString());
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), QString("Abort:") + c.text);
    EXPECT_FALSE(K7().HeaterOn());
    EXPECT_EQ(K7().Regs().Relay(), 0);
    // The heater went off at the limit (counted from the start of the run).
    const double off = heaterOff < 0 ? Clock::Monotonic() : heaterOff;
    EXPECT_GE(off - started, 60.0 * c.limitMinutes);
    EXPECT_LE(off - started, 60.0 * c.limitMinutes + 5.0);
}

INSTANTIATE_TEST_SUITE_P(Limits, HeaterWatchdog, ::testing::ValuesIn(kWatchdog));

class SlowBath : public CalibFixture {
protected:
    SlowBath() {
        run.heatRate = 0.6;        // 12 K in 20 min, never the turn-off temperature
        run.lossTime = 100000.0;
    }
};

TEST_F(SlowBath, AHeaterStillOnAfter90MinutesGoesOffWithoutEndingTheRun) {
    Clock::SetVirtualNow(QDateTime(Clock::Date(), QTime(23, 0)));
    double heaterOff = -1.0;
    onProgress = [&](Variant&, bool& bCancel, bool&) {
        if (heaterOff < 0 && !K7().HeaterOn()) heaterOff = Clock::Monotonic();
        if (heaterOff > 0 && Clock::Monotonic() > heaterOff + 300.0) bCancel = true;
    };
    EXPECT_EQ(RunCal(CalSetup({"DevA.stp"}, {1}), true), QString());
    ASSERT_GT(heaterOff, 0.0);
    EXPECT_GE(heaterOff - started, 90.0 * 60.0);
    EXPECT_LE(heaterOff - started, 90.0 * 60.0 + 5.0);
    for (const QString& e : events) EXPECT_FALSE(e.startsWith("Abort") || e.startsWith("Completed")) << e.toStdString();
}

TEST_F(CalibFixture, AbortRunEndsTheRunWithTheUserTextAndTheHeaterOff) {
    onProgress = [&](Variant&, bool&, bool&) {
        if (progress == 20) engine->AbortRun();
    };
    RunCal(CalSetup({"DevA.stp"}, {1}), true);
    EXPECT_EQ(events.filter("Abort:").join("|"), "Abort:User aborted calibration process!");
    EXPECT_TRUE(events.filter("Completed").isEmpty());
    EXPECT_EQ(progress, 20);
    EXPECT_FALSE(State().Regs.CalRunActive);
    EXPECT_EQ(K7().Regs().Relay(), 0);
    EXPECT_FALSE(engine->DuvirRelayState());
}

TEST_F(CalibFixture, StepsGoOnAcrossMidnight) {
    Clock::SetVirtualNow(QDateTime(Clock::Date(), QTime(23, 59, 45)));
    double lastBath = 0.0;
    int afterMidnight = 0;
    onProgress = [&](Variant& info, bool& bCancel, bool&) {
        if (Clock::Timer() < 3600.0) ++afterMidnight;
        lastBath = VB::CDbl(info.array().get(kTCalDTypeBathTemp));
        bCancel = afterMidnight == 10;
    };
    RunCal(CalSetup({"DevA.stp"}, {1}), true);
    EXPECT_EQ(afterMidnight, 10);
    EXPECT_GT(lastBath, run.startTemp);   // the bath kept heating and steps kept coming
    EXPECT_LT(State().Calib.NextRunTime, 60.0f);
}

TEST_F(CalibFixture, PointsBeyondTheTableEndTheRun) {
    engine->let_SetupParams(CalSetup({"DevA.stp"}, {1}));
    State().Calib.PtIndex = kMaxCalPoints + 1;
    Variant bath, next, cur;
    bool isNew = false, complete = false;
    QString msg;
    EXPECT_FALSE(modTestCalib::CalibProcData(bath, next, cur, isNew, complete, msg));
    EXPECT_EQ(msg, "Calibration stopped: more than 50 calibration points.");
}

TEST_F(CalibFixture, ACancelFromTheClientEndsTheRunWithoutAnEvent) {
    onProgress = [&](Variant&, bool& bCancel, bool&) { bCancel = progress == 10; };
    RunCal(CalSetup({"DevA.stp"}, {1}), true);
    EXPECT_EQ(progress, 10);
    EXPECT_TRUE(events.filter("Completed").isEmpty());
    EXPECT_TRUE(events.filter("Abort").isEmpty());
    EXPECT_EQ(K7().Regs().Relay(), 0);
    EXPECT_FALSE(engine->RUNNING());
}

TEST_F(CalibFixture, AFailedStartReadSaysWhyAndStartsNothing) {
    K7().Fault().analyzerPowerOff = true;
    const QString err = RunCal(CalSetup({"DevA.stp"}, {1}), false);
    EXPECT_TRUE(err.startsWith("StartCal: Thermocouple reading failed: Error in GetTempRead: ")) << err.toStdString();
    EXPECT_EQ(progress, 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(engine->RUNNING());
}

TEST_F(CalibFixture, SetupsDifferingOnlyInExtensionShareOneEntry) {
    engine->let_SetupParams(CalSetup({"DevA.stp", "DevA.set", "DevB.stp"}, {3, 5, 2}));
    const Variant u = engine->UniqueSetups();
    EXPECT_EQ(u.array().get(1).toString(), "DevA_Cal.txt");
    EXPECT_EQ(u.array().get(2).toString(), "DevB_Cal.txt");
    EXPECT_TRUE(u.array().get(3).isEmpty());
    const Variant ch = engine->ChSetups();
    EXPECT_EQ(ch.array().get(1).toString(), "DevA_Cal.txt");
    EXPECT_EQ(ch.array().get(2).toString(), "DevA_Cal.txt");
    const auto& e = State().Calib.CalSetupTable[1];
    EXPECT_TRUE(e.ChFlags[3] && e.ChFlags[5] && !e.ChFlags[2]);
    EXPECT_EQ(State().Calib.NumActiveCh, 3);
    EXPECT_TRUE(State().Regs.CalRunActive);
    EXPECT_EQ(State().Setup.SetupTitle, "K-factor run");
}

// A bath already warm with the heater off: the points are taken as it cools;
// the start check has no readings to interpolate from, which is said, and a
// channel that does not move is reported and keeps its stored calibration.
class WarmBath : public CalibFixture {
protected:
    WarmBath() {
        run.startTemp = 62.0;
        run.roomTemp = 20.0;
        run.lossTime = 1200.0;
    }
    void Customize(Sim::Settings& s) override {
        CalibFixture::Customize(s);
        Sim::DeviceTruth d;
        d.present = true;
        d.kFactor = -200000.0;   // 0.5 mV over the whole run
        d.vj25 = 0.7;
        s.channel[3] = d;
    }
};

TEST_F(WarmBath, ChannelsThatDoNotMoveAreReportedAndNotStored) {
    QFile f(root.path() + "/Data/DevC.stp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\r\nTitle=Old\r\n[Calibration]\r\nData3=-412.5,310.2\r\n");
    f.close();
    EXPECT_EQ(RunCal(CalSetup({"DevA.stp", "DevC.stp"}, {1, 3}), false), QString());
    EXPECT_EQ(events.last(), "Completed:0");
    const QStringList boxes = events.filter("InfoBox:");
    EXPECT_EQ(boxes.filter("Channel 3 moved less than 5 mV: its calibration was not stored in DevC.stp.").size(), 1)
        << boxes.join("\n").toStdString();
    // The heater was off from the start: no starting readings, and the run
    // says so once, not that they were steady.
    EXPECT_EQ(boxes.first(), "InfoBox:No starting Tj and Vj readings were collected (the heater was off when the "
                             "calibration started): no initial Tj and Vj points will be interpolated.")
        << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes.filter("steady").isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes.filter("No initial interpolated calibration points were added").isEmpty());
    EXPECT_EQ(Profile::GetPrivateProfileString("Calibration", "Data3", "", root.path() + "/Data/DevC.stp"),
              "-412.5,310.2");
    EXPECT_NEAR(VB::CDbl(State().Setup.ChCalData.get(1, 1)), run.k1, 0.005 * std::fabs(run.k1));
    // No interpolated point: the run ends at its last measured point, 25 degC.
    EXPECT_NEAR(State().Calib.CalPointTemps[size_t(State().Calib.PtIndex)], 25.0, 0.2);
    EXPECT_TRUE(Lines(CalFile("DevA_Cal.txt")).filter("interpolated").isEmpty());
    // No step switched relay driver 1 on.
    EXPECT_FALSE(heaterDuringCooling);
}

// A device's case behind the bath: the points are taken as the bath cools
// through each 5 degC step, with no wait for the case to settle (only the
// run's first minute is checked for steadiness). Tr, in the bath, reads its
// temperature; the case, lagging it by BathLag while the bath cools at
// (T - RoomTemp) / LossTime, is warmer by BathLag x that rate, a lead that
// grows with T - RoomTemp. The line through the points is therefore
// steeper in V and the K-factor comes out low by BathLag / LossTime: 0.33 %
// for a case 5 s behind a bath of 1500 s. A Tr that lags as much reads the
// case's temperature and the error goes.
struct CaseLag {
    const char* name;
    double trLag, caseLag, lossTime;
    double kError;   // the K-factor's relative error the lag gives
};

void PrintTo(const CaseLag& c, std::ostream* os) { *os << c.name; }

const CaseLag kCaseLags[] = {
    {"CaseFiveSecondsBehindTheBath", 0.0, 5.0, 1500.0, -5.0 / 1500.0},
    {"TrLagsAsMuchAsTheCase", 5.0, 5.0, 1500.0, 0.0},
    {"SlowerCooling", 0.0, 5.0, 3600.0, -5.0 / 3600.0},
};

class CalibCaseLag : public CalibFixture, public ::testing::WithParamInterface<CaseLag> {
protected:
    CalibCaseLag() {
        run.trLag = GetParam().trLag;
        run.lag1 = run.lag2 = GetParam().caseLag;
        run.lossTime = GetParam().lossTime;
    }
};

TEST_P(CalibCaseLag, TheKFactorIsOffByTheCasesLagOverTheBathsTimeConstant) {
    // Each point's case temperatures, as the sense input last sampled each
    // case before the step that took the point reported it.
    std::map<int, std::array<double, 3>> caseAt;
    onProgress = [&](Variant& info, bool&, bool&) {
        const Variant pt = info.array().get(kTCalDTypeCurrDataPt);
        if (pt.isEmpty()) return;
        caseAt[VB::CInt(pt)] = {0.0, K7().SensedCaseTemp(1), K7().SensedCaseTemp(2)};
    };
    EXPECT_EQ(RunCal(CalSetup({"DevA.stp", "DevB.stp"}, {1, 2}), true), QString());
    ASSERT_EQ(events.last(), "Completed:0");
    ASSERT_EQ(State().Calib.PtIndex, 21);
    const double trueK[] = {0.0, run.k1, run.k2}, vj25[] = {0.0, run.vj1, run.vj2};
    for (int ch : {1, 2}) {
        SCOPED_TRACE(ch);
        const double k = VB::CDbl(State().Setup.ChCalData.get(ch, 1));
        // Both within 0.04 %: the stored K keeps four digits and the case's
        // lead settles in the first seconds of cooling.
        EXPECT_NEAR(k / trueK[ch] - 1.0, GetParam().kError, 0.0004);
        // The line through the cases' true voltages at the points'
        // temperatures is what the method gives: the engine finds it.
        const double method = FitSlopeAt([&](int i, double t) {
            return TrueVj(trueK[ch], vj25[ch], 0.0, caseAt.count(i) ? caseAt[i][size_t(ch)] : t);
        });
        EXPECT_NEAR(k, method, 0.0004 * std::fabs(method));
    }
}

INSTANTIATE_TEST_SUITE_P(Lags, CalibCaseLag, ::testing::ValuesIn(kCaseLags));

} // namespace
