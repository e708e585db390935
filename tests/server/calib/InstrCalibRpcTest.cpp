// The instrument calibration as the calibration pages drive it: the real
// emberline on its simulated analyzer (virtual clock) with the analyzer
// calibrator cabled and known errors on every input, the thermocouple
// calibrator's cable moved from port to port and its set points dialled by
// the operator, across the real RPC. An adjust-mode calibration of the ports, the sense channels
// and the thermocouples must end with scale factors that remove the errors;
// a verify-mode run afterwards must report every deviation within 0.1 % and
// leave sysparam.dat as it was, byte for byte.
#include "tests/support/ServerBench.h"
#include "tests/support/SimulatorIni.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/profile/Profile.h"
#include "interface/generated/Enums.h"
#include "platform/serial/MSComm.h"
#include "sim/Environment.h"
#include "sim/serial/BoosterBus.h"
#include "sim/serial/SimTcCalibrator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <functional>

namespace {

// The truth: each input's gain error (fraction) and offset.
constexpr double kVportVGain = 0.003, kVportIHiGain = -0.0025, kVportILoGain = 0.002;
constexpr double kIportVGain = -0.003, kIportIHiGain = 0.0035, kIportILoGain = -0.002;
constexpr double kOpAmpOffset = -2.478;
constexpr double kTsGain = 0.003, kTsOffset = 0.2, kTrGain = -0.002, kTrOffset = -0.3, kTtGain = 0.0025, kTtOffset = 0.1;
constexpr double kTcCalError = 0.02;
constexpr double kICmdSlope = 1.004, kICmdOffset = 0.01, kPreloadNull = 1.25;

const QByteArray kSimulatorIni = QByteArray(kCalibrationBenchIni) +
    "Sense4Gain=-0.1\r\n"
    "Sense5Gain=0.02\r\nSense6Gain=-0.02\r\nSense7Gain=0.08\r\nSense8Gain=-0.08\r\n"
    "TsGain=0.3\r\nTsOffset=0.2\r\nTrGain=-0.2\r\nTrOffset=-0.3\r\nTtGain=0.25\r\nTtOffset=0.1\r\n";

Variant Arr(std::initializer_list<Variant> items, int lb = 1) {
    VBArray a = VBArray::Variants(lb, lb + int(items.size()) - 1);
    int i = lb;
    for (const Variant& v : items) a.set(i++, v);
    return Variant(std::move(a));
}

class InstrCalibRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No serial device: every port leads nowhere.
        kestrel::test::BenchConfig config;
        config.simulatorIni = kSimulatorIni;
        config.serialPorts = mBench.PortsLeadingNowhere();
        Configure(config);
        ASSERT_EQ(mBench.Prepare(config), "");
        AttachAccessories();
        if (HasFatalFailure()) return;
        ASSERT_EQ(mBench.StartServer(), "");
        mMgr = mBench.MgrPtr();
        mSys = mBench.SysPtr();
        mCal = mMgr->InstrCalib();
        auto& ev = mSink.events();
        ev.onProgress = [this](int16_t& type, Variant& info, bool&) {
            if (type == kProgTypeAcAlignRead || type == kProgTypePreload)
                mAlignMsgs << VB::CStr(info.array().get(kCalUpdInfoStatusMsg)) + " " + VB::CStr(info.array().get(kCalUpdInfoMsg));
            if (type == kProgTypeCalRead) {
                ++mReads;
                mLastReadMsg = VB::CStr(info.array().get(kCalUpdInfoMsg));
                mLastReading = VB::CStr(info.array().get(kCalUpdInfoRetValue));
            } else if (type == kProgTypeSenseCh) {
                mSenseMsg = VB::CStr(info.array().get(kCalUpdInfoMsg));
                mSenseFailed = VB::CBool(info.array().get(kCalUpdInfoErrFlag));
            }
        };
        ev.onUserMsg = [this](QString& m) { mMsgs << m; };
        ev.onCompleted = [this](bool c) { mCompleted << (c ? "canceled" : "done"); };
        // The manually operated calibrator: the operator dials each set point
        // the engine asks for (the serial calibrators' replies need real time,
        // which the virtual clock of this run does not give them).
        ev.onGetCalType = [](int16_t& type, bool&) { type = 4; };
        ev.onTcCalWait = [](bool&) {};
        ev.onTcCalManWait = [](int16_t&, bool&) {};
        ev.onSetManTemp = [](int16_t& t, bool&) { DialTc(t); };
        ev.onTcProgress = [this](Variant& info) {
            if (VB::CBool(info.array().get(3))) ++mTcPortsDone;
        };
        mSink.Set(mCal);
    }
    // The data root of a test's own accessories and parameters.
    virtual void Configure(kestrel::test::BenchConfig&) {}
    // Puts simulated accessories on serial ports before the server starts.
    virtual void AttachAccessories() {}
    void TearDown() override {
        mSink.Reset();
        mCal.reset();
        mSys.reset();
        mMgr.reset();
        mBench.Stop();
    }
    QString AppDir() const { return mBench.AppDir(); }
    QString CertDir() const { return AppDir() + "Data/CalCerts/"; }
    QString Log() const { return QString::fromLatin1(Read(AppDir() + "TestLogs/TestLog.txt")); }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Serves the events until pred holds; false at the deadline.
    static bool WaitFor(const std::function<bool()>& pred, int ms = 60000) {
        QDeadlineTimer deadline(ms);
        while (!pred()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return true;
    }
    void Setup(int32_t mode, int32_t cmd) {
        Variant runMode{int32_t(kICalRunCmd)};
        Variant data = Arr({Variant(mode), Variant(cmd), Variant("4411"), Variant("2207"), Variant("808"),
                            Variant("909"), Variant(false), Variant(true)});
        mCal->CmdSetup(runMode, data);
    }
    bool RunAndWait(const Variant& params, int ms = 90000) {
        const int before = mCompleted.size();
        Variant p = params;
        mCal->Run(p);
        return WaitFor([&] { return mCompleted.size() > before; }, ms);
    }
    // One port command: the calibrator dialled to volts and amps, readings
    // until they settle, the calibrator's value entered, saved, then ended.
    // Returns the save's code (or -1 when nothing was saved).
    struct PortResult {
        QString correction, error, saveMsg;
        int code = -1;
    };
    // preAmps >= 0: the operator first turns the current down to it, so the
    // analyzer moves to its low range, then up to amps.
    PortResult Port(int32_t mode, int32_t cmd, double volts, double amps, double entered, double preAmps = -1.0) {
        PortResult r;
        Sim::Bench().SetCalibrator(volts, preAmps >= 0.0 ? preAmps : amps);
        Setup(mode, cmd);
        mReads = 0;
        const int before = mCompleted.size();
        Variant none;
        mCal->Run(none);
        EXPECT_TRUE(WaitFor([&] { return mReads >= 4 || mCompleted.size() > before; })) << cmd;
        if (preAmps >= 0.0) {
            Sim::Bench().SetCalibrator(volts, amps);
            mReads = 0;
            EXPECT_TRUE(WaitFor([&] { return mReads >= 4 || mCompleted.size() > before; })) << cmd;
        }
        Variant in = Arr({Variant(), Variant(entered)}), out;
        mCal->UpdateSetting(in, out);
        r.correction = VB::CStr(out.array().get(1));
        r.error = VB::CStr(out.array().get(3));
        Variant saved;
        mCal->SaveSetting(saved);
        if (saved.isArray()) {
            r.saveMsg = VB::CStr(saved.array().get(1));
            r.code = VB::CInt(saved.array().get(2));
        }
        mCal->ExitCalRead();
        EXPECT_TRUE(WaitFor([&] { return mCompleted.size() > before; })) << cmd;
        return r;
    }
    static void DialTc(double degC) { Sim::Bench().DialTcCalibrator(degC); }
    bool TcPorts(int32_t mode) {
        Setup(mode, kICalTcTemp);
        mCal->StartTcCal();
        mTcPortsDone = 0;
        for (int port : {kTcTr, kTcTs, kTcTt}) {
            Sim::Bench().CableTcCalibrator(port);
            DialTc(30.0);
            if (!RunAndWait(Arr({Variant("30"), Variant("100")}), 240000)) return false;
            if (mCompleted.last() != "done") return false;
        }
        Sim::Bench().CableTcCalibrator(0);
        return mTcPortsDone == 3;
    }
    double Scale(int i) const {
        const QString text = Profile::GetPrivateProfileString("ScaleData", "Scale" + QString::number(i), "", AppDir() + "sysparam.dat");
        return VB::Val(text);
    }

    kestrel::test::ServerBench mBench;
    std::shared_ptr<_clsTestMgr> mMgr;
    std::shared_ptr<_clsSystem> mSys;
    std::shared_ptr<_clsInstrCalib> mCal;
    Rpc::WithEvents<_clsInstrCalib> mSink;
    int mReads = 0, mTcPortsDone = 0;
    QString mLastReadMsg, mSenseMsg, mLastReading;
    bool mSenseFailed = true;
    QStringList mMsgs, mCompleted, mAlignMsgs;
};

// Lines equal but for their numbers, which agree within the noise of a run.
// A report line as its fields: each with its numbers written "#" and the
// column its first digit or letter stands in.
std::string LayoutOf(const QString& line) {
    static const QRegularExpression field("\\S+"), number("-?\\d*\\.?\\d+");
    std::string out;
    for (auto it = field.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        QString t = m.captured();
        const int column = int(m.capturedStart()) + (t.size() > 1 && t[0] == QLatin1Char('-') ? 1 : 0);
        out += QString::number(column).toStdString() + ":" + t.replace(number, "#").toStdString() + " ";
    }
    return out;
}

// With KESTREL_WRITE_GOLDEN set the file becomes the new golden copy.
void ExpectLikeGolden(const QString& path, const QString& goldenName) {
    const QString goldenPath = qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/instcal/" + goldenName;
    if (qEnvironmentVariableIsSet("KESTREL_WRITE_GOLDEN")) {
        QDir().mkpath(QFileInfo(goldenPath).absolutePath());
        // The tolerance sentence goes in as its placeholder (see below).
        QFile in(path), out(goldenPath);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << goldenPath.toStdString();
        out.write(in.readAll().replace(QByteArray("% tolerance specif") + "ication. ", "<tolerance text>"));
        return;
    }
    QFile g(goldenPath), f(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << goldenPath.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QRegularExpression date("\\d\\d?[-/]\\d\\d?[-/]\\d{4}( / \\d\\d?:\\d\\d:\\d\\d( [AP]M)?)?");
    const QRegularExpression code("No\\.:  1\\d{6}$");
    // A number with its sign place (a blank or "-"): the sign of a deviation
    // near zero is noise.
    const QRegularExpression num("[- ]?\\d*\\.?\\d+");
    const QStringList want = QString::fromLatin1(g.readAll()).split("\r\n");
    QString text = QString::fromLatin1(f.readAll());
    QStringList got = text.split("\r\n");
    ASSERT_EQ(got.size(), want.size()) << goldenName.toStdString() << "\n" << text.toStdString();
    for (int i = 0; i < want.size(); ++i) {
        QString a = got[i], b = want[i];
        // The report's tolerance sentence, kept out of the golden file as the
        // server keeps it out of one literal.
        b.replace("<tolerance text>", QStringLiteral("% tolerance specif") + QStringLiteral("ication. "));
        a.replace(date, "<date>").replace(code, "No.:  <code>");
        b.replace(date, "<date>").replace(code, "No.:  <code>");
        // The layout: the same words, numbers as "#", each field starting in
        // the column of the golden copy. A reading's decimals vary with the
        // noise, so a field is placed by where it starts (a minus sign stands
        // in the blank before a positive number), not by what follows it.
        EXPECT_EQ(LayoutOf(a), LayoutOf(b)) << goldenName.toStdString() << " line " << i + 1 << "\n"
                                            << a.toStdString() << "\n" << b.toStdString();
        auto ma = num.globalMatch(a), mb = num.globalMatch(b);
        while (ma.hasNext() && mb.hasNext()) {
            const double x = ma.next().captured().toDouble(), y = mb.next().captured().toDouble();
            // Deviations are checked on their own; here the layout matters.
            EXPECT_NEAR(x, y, std::max(0.2, 0.003 * std::fabs(y))) << goldenName.toStdString() << " line " << i + 1;
        }
    }
}

TEST_F(InstrCalibRpcTest, AdjustRemovesTheKnownErrorsAndVerifyReportsThemWithinATenthOfAPercent) {
    mCal->SetUp();
    // The ports: each factor's correction is the input's gain error.
    struct PortStep {
        int32_t cmd;
        double volts, amps, entered, preAmps;
        int scaleIndex;
        double truthScale, gain;
    };
    // The I-port load passes at most its current setting: 5 A of the 10 A the
    // analyzer drives, then 5 mA (the analyzer drops to its low range) and 0.5 A.
    const PortStep steps[] = {
        {kICalVportV, 10.0, 4.0, 10.0, -1.0, 1, 5.4333, kVportVGain},
        {kICalVportCurr, 10.0, 4.0, 4.0, -1.0, 9, 2.0, kVportIHiGain},
        {kICalVportCurr, 10.0, 0.4, 0.4, 0.02, 8, 0.2, kVportILoGain},
        {kICalIportV, 10.0, 4.0, 10.0, -1.0, 5, 5.4333, kIportVGain},
        {kICalIportCurr, 10.0, 5.0, 5.0, -1.0, 13, 2.0, kIportIHiGain},
        {kICalIportCurr, 10.0, 0.5, 0.5, 0.005, 12, 0.2, kIportILoGain},
    };
    for (const PortStep& s : steps) {
        const PortResult r = Port(kICalModeAdjust, s.cmd, s.volts, s.amps, s.entered, s.preAmps);
        EXPECT_EQ(r.error, "") << s.scaleIndex;
        EXPECT_EQ(r.code, 0) << s.scaleIndex << " " << r.saveMsg.toStdString();
        EXPECT_NEAR(VB::Val(r.correction), -100.0 * s.gain / (1.0 + s.gain), 0.1) << s.scaleIndex;
        // The stored factor removes the gain error within 0.1 %.
        EXPECT_NEAR(Scale(s.scaleIndex) * (1.0 + s.gain) / s.truthScale, 1.0, 0.001) << s.scaleIndex;
    }
    // The current readings say which range they are on.
    EXPECT_TRUE(mLastReadMsg.startsWith("Low Current Sensing Range.")) << mLastReadMsg.toStdString();

    // The autocurrent alignment: the preload search finds where the regulator
    // starts to conduct, the ladder the current command's slope and offset.
    Sim::Bench().SetCalibrator(10.0, 0.0);   // the load passes whatever is regulated
    Setup(kICalModeAdjust, kICalAutoCurrAlign);
    ASSERT_TRUE(RunAndWait(Variant(), 240000));
    EXPECT_EQ(mCompleted.last(), "done") << mMsgs.join("\n").toStdString() << mAlignMsgs.join("\n").toStdString();
    EXPECT_TRUE(mAlignMsgs.contains("CalACAlignProcess1. AC Alignment is done.")) << mAlignMsgs.join("\n").toStdString();
    Variant aligned;
    mCal->SaveSetting(aligned);
    ASSERT_TRUE(aligned.isArray());
    EXPECT_EQ(VB::CStr(aligned.array().get(1)), "Autocurrent alignment was successfull !!!");
    EXPECT_EQ(VB::CInt(aligned.array().get(2)), 0);
    // 90 % of the preload at which current flowed, within the search's last step.
    EXPECT_NEAR(Scale(11), 0.9 * kPreloadNull, 0.9 * 0.03);
    EXPECT_NEAR(Scale(18) / kICmdSlope, 1.0, 0.001);
    EXPECT_NEAR(Scale(16), kICmdOffset, 0.005);
    // Both ranges' offsets with the one slope found.
    EXPECT_NEAR(Scale(17), kICmdOffset, 0.005);

    // The sense channels: the amplifier offset is found.
    Setup(kICalModeAdjust, kICalSenseCh);
    ASSERT_TRUE(RunAndWait(Variant()));
    EXPECT_EQ(mSenseMsg, QString("All channels within ±2% tolerance specif") + "ication. ");
    EXPECT_FALSE(mSenseFailed);
    EXPECT_NEAR(Scale(24), kOpAmpOffset, 0.0005);

    // The thermocouple ports, one after the other against the calibrator.
    ASSERT_TRUE(TcPorts(kICalModeAdjust)) << mMsgs.join("\n").toStdString();
    Variant saved;
    mCal->SaveSetting(saved);
    ASSERT_TRUE(saved.isArray());
    EXPECT_EQ(VB::CInt(saved.array().get(2)), 0) << VB::CStr(saved.array().get(1)).toStdString();
    struct TcTruth { int slopeIdx, offIdx; double gain, offset; } tcs[] = {
        {0, 21, kTsGain, kTsOffset}, {3, 22, kTrGain, kTrOffset}, {4, 23, kTtGain, kTtOffset}};
    for (const TcTruth& t : tcs) {
        // Reads T (1 + g) + o of the calibrator's T + e: the fit inverts it.
        EXPECT_NEAR(Scale(t.slopeIdx) * (1.0 + t.gain) / 40.0, 1.0, 0.001) << t.slopeIdx;
        EXPECT_NEAR(Scale(t.offIdx), -(t.offset + kTcCalError * (1.0 + t.gain)) / (1.0 + t.gain), 0.05) << t.offIdx;
    }

    // Every item is done: the calibration date is today's.
    const QString calDate = Profile::GetPrivateProfileString("Calibration", "CalibrationDate", "", AppDir() + "sysparam.dat");
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4}$").match(calDate).hasMatch()) << calDate.toStdString();
    EXPECT_NE(calDate, "12-01-2026");
    // The certificate of the complete calibration.
    Variant cert = Arr({Variant("A. Tester"), Variant("Owner Co.\r\nTest Lab 3\r\n"), Variant("4411"), Variant("2207"),
                        Variant("808"), Variant("909"), Variant("0"), Variant("0"), Variant("0"), Variant("0"), Variant("0")});
    Variant file, msg;
    mCal->WriteCalCert(cert, file, msg);
    EXPECT_EQ(VB::CStr(msg), "");
    EXPECT_TRUE(VB::CStr(file).endsWith("KS7CAL_C1.txt")) << VB::CStr(file).toStdString();
    ExpectLikeGolden(VB::CStr(file), "KS7CAL_C1.txt");

    // Verify mode afterwards stores nothing and reports the deviations.
    const QByteArray before = Read(AppDir() + "sysparam.dat");
    mCal->SetUp();
    for (const PortStep& s : steps) {
        const PortResult r = Port(kICalModeVerify, s.cmd, s.volts, s.amps, s.entered, s.preAmps);
        EXPECT_EQ(r.error, "") << s.scaleIndex;
        EXPECT_NEAR(VB::Val(r.correction), 0.0, 0.1) << s.scaleIndex;
    }
    Sim::Bench().SetCalibrator(10.0, 0.0);
    Setup(kICalModeVerify, kICalAutoCurrAlign);
    ASSERT_TRUE(RunAndWait(Variant(), 240000));
    EXPECT_EQ(mCompleted.last(), "done") << mAlignMsgs.join("\n").toStdString();
    Setup(kICalModeVerify, kICalSenseCh);
    ASSERT_TRUE(RunAndWait(Variant()));
    EXPECT_FALSE(mSenseFailed) << mSenseMsg.toStdString();
    ASSERT_TRUE(TcPorts(kICalModeVerify)) << mMsgs.join("\n").toStdString();
    mCal->SaveSetting(saved);
    EXPECT_EQ(Read(AppDir() + "sysparam.dat"), before);

    const QString report = CertDir() + "KS7Ver_C1.txt";
    const QStringList lines = QString::fromLatin1(Read(report)).split("\r\n");
    int dataLines = 0;
    const QRegularExpression line("^\\s+(-?\\d+\\.\\d+)\\s+(-?\\d+\\.\\d+)\\s+(-?\\d+\\.\\d+)%\\s+(-?\\d+\\.\\d+)\\s+Pass$");
    for (const QString& l : lines) {
        const auto m = line.match(l);
        if (!m.hasMatch()) continue;
        ++dataLines;
        // Within 0.1 %, or within one count of the report's four decimals
        // (at the alignment's 0.1 A step one count is 0.1 %).
        const double percent = std::fabs(m.captured(3).toDouble()), count = std::fabs(m.captured(4).toDouble());
        EXPECT_TRUE(percent <= 0.1 || count <= 0.0001 + 1e-9) << l.toStdString();
    }
    // Six port comparisons and the eighteen steps of the alignment.
    EXPECT_EQ(dataLines, 24);
    ExpectLikeGolden(report, "KS7Ver_C1.txt");
}

// A client that begins the next command as soon as it sees Completed reaches
// the engine while the tick still releases the hardware: that Run starts
// once the tick is over instead of being lost.
TEST_F(InstrCalibRpcTest, RunSentFromTheCompletedHandlerStartsTheNextRun) {
    mCal->SetUp();
    Sim::Bench().SetCalibrator(10.0, 4.0);
    Setup(kICalModeAdjust, kICalVportV);
    bool again = true;
    mSink.events().onCompleted = [&](bool c) {
        mCompleted << (c ? "canceled" : "done");
        if (!again) return;
        again = false;
        mReads = 0;
        Variant none;
        mCal->Run(none);
    };
    Variant none;
    mCal->Run(none);
    ASSERT_TRUE(WaitFor([&] { return mReads >= 3; }));
    mCal->ExitCalRead();
    ASSERT_TRUE(WaitFor([&] { return mCompleted.size() == 1; }));
    // The second run reads and ends as the first did.
    ASSERT_TRUE(WaitFor([&] { return mReads >= 3; })) << "the Run sent inside Completed was dropped";
    EXPECT_TRUE(mCal->RUNNING());
    mCal->ExitCalRead();
    ASSERT_TRUE(WaitFor([&] { return mCompleted.size() == 2; }));
    // A read left without a saved value ends canceled, both times.
    EXPECT_EQ(mCompleted, QStringList({"canceled", "canceled"}));
    EXPECT_TRUE(WaitFor([&] { return !mCal->RUNNING(); }, 10000));
}

// The thermocouple calibration with a serial calibrator (the Martel 8010 on
// COM3, in this process, answering in real time) while the server runs on
// the virtual clock: the engine finds the calibrator, sets each point over the
// line and reads it back, and the port ends calibrated.
class SerialTcCalibRpcTest : public InstrCalibRpcTest {
protected:
    void AttachAccessories() override {
        mTcCal = std::make_unique<Sim::SimTcCalibrator>(Sim::SimTcCalibrator::Model::Martel8010);
        QString err;
        ASSERT_TRUE(mTcCal->Start(&err)) << err.toStdString();
        // It answers as an instrument does, some milliseconds after a command,
        // not within the one poll step a read waits on the line.
        mTcCal->SetReplyDelay(30);
        ASSERT_TRUE(SerialPorts::SetDevicePath(3, mTcCal->LinkPath()));
    }
    void TearDown() override {
        InstrCalibRpcTest::TearDown();
        mTcCal.reset();
    }
    std::unique_ptr<Sim::SimTcCalibrator> mTcCal;
};

TEST_F(SerialTcCalibRpcTest, TheSerialCalibratorIsFoundSetAndReadBackAtEveryPoint) {
    mSink.events().onGetCalType = [](int16_t& type, bool&) { type = 2; };   // Martel 8010
    int manual = 0;
    mSink.events().onSetManTemp = [&](int16_t&, bool&) { ++manual; };
    mCal->SetUp();
    Sim::Bench().CableTcCalibrator(kTcTr);
    Setup(kICalModeAdjust, kICalTcTemp);
    mCal->StartTcCal();
    mTcPortsDone = 0;
    ASSERT_TRUE(RunAndWait(Arr({Variant("30"), Variant("60")}), 60000)) << mMsgs.join("\n").toStdString();
    Sim::Bench().CableTcCalibrator(0);
    EXPECT_EQ(mCompleted.last(), "done") << mMsgs.join("\n").toStdString();
    EXPECT_TRUE(mMsgs.join("\n").contains("Martel 8010 Calibrator found on COM Port #3")) << mMsgs.join("\n").toStdString();
    EXPECT_EQ(manual, 0);
    // Every point set over the line and read back, in order.
    const QString sent = QString::fromLatin1(mTcCal->Received());
    int at = 0;
    for (const char* t : {"30", "40", "50", "60"}) {
        const int i = sent.indexOf(QString("OUT %1CEL\r").arg(t), at);
        EXPECT_GE(i, 0) << t << " not set: " << sent.toStdString();
        if (i < 0) break;
        const int q = sent.indexOf("OUT?\r", i);
        EXPECT_GT(q, i) << t << " not read back";
        at = i + 1;
    }
    EXPECT_EQ(mTcPortsDone, 1);
}

// The booster as the power accessory: a 25 A booster with one supply behind
// its Prologix controller on COM5 (in this process), the analyzer's power
// port coupled through it, and the booster calibrator's shunt across its
// output. The booster's current sense and its current command carry known
// errors; the booster-current command finds the preload where the held
// booster starts to conduct and corrects the current sense, the booster's
// alignment the current command's slope and offset.
constexpr double kBoosterSenseGain = 0.003;   // IportIHiGain, as a fraction
constexpr double kBoosterSense = 5.0;         // A per A/D volt, truth and booster file
constexpr double kBoosterICmdSlope = 1.004, kBoosterICmdOffset = 0.05;
constexpr double kBoosterNull = 0.6, kBoosterAmpsPerVolt = 100.0;

class InstrCalibBoosterRpcTest : public InstrCalibRpcTest {
protected:
    void Configure(kestrel::test::BenchConfig& config) override {
        config.sysparams = {{"PowerAccessoryType", "1"}, {"BoosterRatedSteadyCurrent", "25"}};
        config.files["$$booster25.dat"] =
              "[General]\r\nCommType=ieee488\r\nAdapterType=prologix\r\nNumberOfSupplies=1\r\n"
              "MaxVoltage=20\r\nShuntSize=25\r\nMaxPwrHeatSink=300\r\nBoosterNetRdsON=0.002\r\n"
              "[Calibration]\r\nSerial#=7788\r\nCalibrationDate=02-02-2026\r\n[ScaleFactors]\r\n"
              "PwrIPortISense=5\r\nNullServoBias=0.5\r\nPwrICmdOffset=0\r\nPwrICmdSlope=1\r\n";
        config.simulatorIni =
              "[Analyzer]\r\nNoise=0.0001\r\nNoiseSeed=11\r\nExtSupplyVolts=5\r\n"
              "[Scale]\r\nIPortIHi=5\r\n"
              "[Channel1]\r\nPresent=False\r\n"
              "[Booster]\r\nFullScaleAmps=25\r\nICmdSlope=1.004\r\nICmdOffset=0.05\r\n"
              "[BoosterCalibrator]\r\nShuntOhms=0.001\r\nPreloadNull=0.6\r\nPreloadAmpsPerVolt=100\r\n"
              "[ChannelErrors]\r\nIportIHiGain=0.3\r\n";
    }
    void AttachAccessories() override {
        Sim::SimSupply supply;
        supply.address = 5;
        mBus = std::make_unique<Sim::BoosterBus>(Sim::BoosterBus::Link::Prologix, std::vector<Sim::SimSupply>{supply});
        QString err;
        ASSERT_TRUE(mBus->Start(&err)) << err.toStdString();
        ASSERT_TRUE(SerialPorts::SetDevicePath(5, mBus->LinkPath()));
    }
    void TearDown() override {
        InstrCalibRpcTest::TearDown();
        mBus.reset();
    }
    QString BoosterFile() const { return AppDir() + "$$booster25.dat"; }
    double BoosterScale(const char* key) const {
        return VB::Val(Profile::GetPrivateProfileString("ScaleFactors", key, "", BoosterFile()));
    }
    // The booster-current command at amps: preload, readings, the meter's
    // current entered, saved (or not), the read ended. Returns the
    // correction text, and the save's code (-1 when nothing was saved).
    std::pair<QString, int> BoosterCurrent(int32_t mode, double amps, double metered) {
        Setup(mode, kICalBoosterCurr);
        mReads = 0;
        mAlignMsgs.clear();
        const int before = mCompleted.size();
        Variant params = Arr({Variant(QString::number(amps))});
        mCal->Run(params);
        EXPECT_TRUE(WaitFor([&] { return mReads >= 4 || mCompleted.size() > before; }, 120000));
        EXPECT_EQ(mCompleted.size(), before) << mMsgs.join("\n").toStdString() << mAlignMsgs.join("\n").toStdString();
        Variant in = Arr({Variant(metered)}), out;
        mCal->UpdateSetting(in, out);
        EXPECT_EQ(VB::CStr(out.array().get(3)), "") << "reading " << mLastReading.toStdString() << " "
                                                    << mLastReadMsg.toStdString();
        Variant saved;
        mCal->SaveSetting(saved);
        mCal->ExitCalRead();
        EXPECT_TRUE(WaitFor([&] { return mCompleted.size() > before; }));
        return {VB::CStr(out.array().get(1)), saved.isArray() ? VB::CInt(saved.array().get(2)) : -1};
    }
    std::unique_ptr<Sim::BoosterBus> mBus;
};

// Each command goes out as soon as the previous one's Completed has come,
// while the server still shuts the booster's supply down: the next Run is
// held until then, not dropped.
TEST_F(InstrCalibBoosterRpcTest, BoosterCurrentAndAlignmentRemoveTheBoostersKnownErrors) {
    mCal->SetUp();
    // Only the autocurrent and the booster current are required.
    {
        VBArray st;
        mCal->GetStatus(st);
        for (int i = 0; i <= 8; ++i) EXPECT_EQ(VB::CBool(st.get(i)), i != 3 && i != 7) << i;
    }

    // The booster current at 20 A: the meter shows what the booster passes,
    // its command's own error included.
    const double trueAmps = (20.0 - kBoosterICmdOffset) / kBoosterICmdSlope;
    const auto [correction, code] = BoosterCurrent(kICalModeAdjust, 20.0, trueAmps);
    EXPECT_EQ(code, 0) << mMsgs.join("\n").toStdString();
    EXPECT_NEAR(VB::Val(correction), -100.0 * kBoosterSenseGain / (1.0 + kBoosterSenseGain), 0.1);
    EXPECT_NEAR(Scale(14) * (1.0 + kBoosterSenseGain) / kBoosterSense, 1.0, 0.001);
    // The preload search ran on the held booster and stored 90 % of the
    // preload it backed off to (two of the last 4 mV steps below the first
    // current above the threshold, 2 x CurrLo = 1 A, 10 mV past the null).
    EXPECT_TRUE(mAlignMsgs.filter("CalPreloadSave.").size() == 1) << mAlignMsgs.join("\n").toStdString();
    EXPECT_NEAR(Scale(15), 0.9 * (kBoosterNull + 1.0 / kBoosterAmpsPerVolt - 0.008), 0.9 * 0.006);
    // The booster file carries the booster's factors.
    EXPECT_NEAR(BoosterScale("PwrIPortISense"), Scale(14), 1e-4);
    EXPECT_NEAR(BoosterScale("NullServoBias"), Scale(15), 1e-4);

    // The alignment with the booster: 10 % to 90 % of its rating, no high range.
    mAlignMsgs.clear();
    Setup(kICalModeAdjust, kICalBoosterACAlign);
    ASSERT_TRUE(RunAndWait(Variant(), 240000));
    EXPECT_EQ(mCompleted.last(), "done") << mMsgs.join("\n").toStdString() << mAlignMsgs.join("\n").toStdString();
    EXPECT_TRUE(mAlignMsgs.contains("CalAcAlignInitHi. Low Range is done. Skipping High Range Command. "))
        << mAlignMsgs.join("\n").toStdString();
    Variant aligned;
    mCal->SaveSetting(aligned);
    ASSERT_TRUE(aligned.isArray());
    EXPECT_EQ(VB::CStr(aligned.array().get(1)), "Autocurrent alignment was successfull !!!");
    EXPECT_EQ(VB::CInt(aligned.array().get(2)), 0);
    EXPECT_NEAR(Scale(20) / kBoosterICmdSlope, 1.0, 0.001);
    EXPECT_NEAR(Scale(19), kBoosterICmdOffset, 0.01);
    EXPECT_NEAR(BoosterScale("PwrICmdSlope"), Scale(20), 1e-4);
    EXPECT_NEAR(BoosterScale("PwrICmdOffset"), Scale(19), 1e-4);
    // Both items done: the booster's calibration date is today's.
    {
        VBArray st;
        mCal->GetStatus(st);
        for (int i = 0; i <= 8; ++i) EXPECT_TRUE(VB::CBool(st.get(i))) << i;
    }
    const QString calDate = Profile::GetPrivateProfileString("Calibration", "CalibrationDate", "", BoosterFile());
    EXPECT_NE(calDate, "02-02-2026");
    EXPECT_TRUE(QRegularExpression("^\\d\\d?[-/]\\d\\d?[-/]\\d{4}$").match(calDate).hasMatch()) << calDate.toStdString();

    // Verify mode afterwards: the corrected booster passes its command, the
    // deviation is within 0.1 %, and neither file changes.
    const QByteArray sysparam = Read(AppDir() + "sysparam.dat"), booster = Read(BoosterFile());
    mCal->SetUp();
    const auto [deviation, verifyCode] = BoosterCurrent(kICalModeVerify, 20.0, 20.0);
    EXPECT_NEAR(VB::Val(deviation), 0.0, 0.1) << deviation.toStdString();
    Q_UNUSED(verifyCode);
    EXPECT_EQ(Read(AppDir() + "sysparam.dat"), sysparam);
    EXPECT_EQ(Read(BoosterFile()), booster);
}

// A slow supply, in this process while the server runs on the virtual clock:
// every command (its output switched on among them) comes into force 100 ms
// after it was sent. The server goes on once the supply has taken each one,
// so the preload finds the booster's current flowing and the readings come.
// Real time: the supply's delay is the device's own, which the server waits
// out, so every command takes it.
TEST_F(InstrCalibBoosterRpcTest, ASlowSupplyHasTakenItsCommandsBeforeThePreloadReads) {
    mBus->SetReplyDelay(100);
    mCal->SetUp();
    const double trueAmps = (20.0 - kBoosterICmdOffset) / kBoosterICmdSlope;
    const auto [correction, code] = BoosterCurrent(kICalModeAdjust, 20.0, trueAmps);
    EXPECT_EQ(code, 0) << mMsgs.join("\n").toStdString();
    EXPECT_NEAR(VB::Val(correction), -100.0 * kBoosterSenseGain / (1.0 + kBoosterSenseGain), 0.1);
    EXPECT_TRUE(mMsgs.filter("No current flow").isEmpty()) << mMsgs.join("\n").toStdString();
}

} // namespace
