// The junction calibration on the simulated analyzer with an oil bath, run in
// the test process on the virtual clock: two devices of known K-factor in a
// bath that relay driver 1 heats, the server's folders and system parameters
// matched to the simulator, and the engine's events recorded.
#pragma once

#include "tests/server/io/DaqFixture.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "server/core/frmTestMgr.h"
#include "server/engines/calib/clsTestCalib.h"
#include "server/engines/calib/modTestCalib.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <functional>
#include <memory>

// The truth of the bath runs: what the settings make true.
struct BathRun {
    double k1 = -500.0, vj1 = 0.65, lag1 = 5.0;
    double k2 = -450.0, vj2 = 0.60, lag2 = 8.0, curv2 = 0.0;
    double startTemp = 25.0, roomTemp = 20.0, heatRate = 20.0, lossTime = 1500.0, trLag = 5.0;
};

inline Variant VArr(std::initializer_list<Variant> items, int lb = 1) {
    VBArray a = VBArray::Variants(lb, lb + int(items.size()) - 1);
    int i = lb;
    for (const Variant& v : items) a.set(i++, v);
    return Variant(std::move(a));
}

// The calibration set-up array of the set-up page.
inline Variant CalSetup(const QStringList& files, const std::vector<int>& chans, int heatingDir = 1,
                        const QString& comment = QStringLiteral("K-factor run")) {
    VBArray names = VBArray::Variants(1, 8);
    VBArray sel = VBArray::Variants(1, 8);
    for (int i = 0; i < 8; ++i) sel.set(i + 1, Variant(int16_t(0)));
    for (int i = 0; i < files.size(); ++i) names.set(i + 1, Variant(files[i]));
    for (size_t i = 0; i < chans.size(); ++i) sel.set(int(i) + 1, Variant(int16_t(chans[i])));
    VBArray s = VBArray::Variants(1, kSNumSetupFldsCalib);
    s.set(kSCFileName, Variant(names));
    s.set(kSCComment, Variant(comment));
    s.set(kSCSenseCurrent, Variant(int16_t(0)));
    s.set(kSCHeatingDir, Variant(int16_t(heatingDir)));
    s.set(kSCHeatingState, Variant(int16_t(0)));
    s.set(kSCSelActiveChs, Variant(sel));
    s.set(kSCHiSenseAmps, Variant(0.0));
    return Variant(s);
}

class CalibFixture : public DaqFixture {
protected:
    BathRun run;

    void Customize(Sim::Settings& s) override {
        s.noise = 0.0002;
        s.trLag = run.trLag;
        s.bath.present = true;
        s.bath.startTemp = run.startTemp;
        s.bath.roomTemp = run.roomTemp;
        s.bath.heatRate = run.heatRate;
        s.bath.lossTime = run.lossTime;
        s.sinkTemp = run.startTemp;
        auto dev = [&](int ch, double k, double vj, double lag, double curv) {
            Sim::DeviceTruth d;
            d.present = true;
            d.kFactor = k;
            d.vj25 = vj;
            s.channel[size_t(ch)] = d;
            s.bath.deviceLag[size_t(ch)] = lag;
            s.bath.curvature[size_t(ch)] = curv;
        };
        dev(1, run.k1, run.vj1, run.lag1, 0.0);
        dev(2, run.k2, run.vj2, run.lag2, run.curv2);
    }

    void SetUp() override {
        DaqFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(root.path() + "/TestLogs"));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/Data/Calib"));
        State().Core.TestMgrForm = &form;
        State().Core.DataDirs.at<QString>(kDirCalib) = "Calib\\";
        auto sp = [](int i, double v) { State().Sys.SysParams.set(i, Variant(v)); };
        sp(kSP_FixedSense1, 100);
        sp(kSP_FixedSense2, 500);
        sp(kSP_AdjSense, 1000);
        sp(kSP_BathTurnOffTemp, 125);
        sp(kSp_TjCalEndTemp, 25);
        ASSERT_TRUE(Init());
        // The set-up page has selected the sense current (SetSenseParams).
        State().Instr.SenseOn = true;
        State().Core.CurTestType = kTestCalib;
        modOps::SetSafeState(1);
        engine = std::make_shared<clsTestCalib>();
        sink.onProgress = [this](Variant& info, bool& bCancel, bool& bComplete) {
            ++progress;
            lastInfo = info;
            heaterDuringCooling = heaterDuringCooling || (cooling && K7().HeaterOn());
            if (!cooling && !State().Calib.HeaterRelayState && State().Calib.PtIndex >= 1) cooling = true;
            peak = std::max(peak, K7().OvenBath().Temp());
            if (onProgress) onProgress(info, bCancel, bComplete);
            // No run of these tests lasts more than six hours of bath time.
            if (Clock::Monotonic() - started > 6 * 3600.0) bCancel = true;
        };
        sink.onCompleted = [this](bool c) { events << QString("Completed:%1").arg(c); };
        sink.onAbort = [this](QString& m) { events << "Abort:" + m; };
        sink.onInfoBox = [this](QString& m) { events << "InfoBox:" + m; };
        engine->Advise(&sink, nullptr);
    }
    void TearDown() override {
        engine.reset();
        State().Core.TestMgrForm = nullptr;
        DaqFixture::TearDown();
    }

    // Stores the set-up, switches the heater as the set-up page does and runs
    // the calibration to its end; the text Run returned.
    QString RunCal(const Variant& setup, bool heaterOn) {
        engine->let_SetupParams(setup);
        engine->let_DuvirRelayState(heaterOn);
        QString err;
        started = Clock::Monotonic();
        engine->Run(err);
        if (!err.isEmpty()) return err;
        Clock::RunUntilIdle(8 * 3600.0);
        EXPECT_FALSE(engine->RUNNING()) << "the run did not end";
        return err;
    }

    QString CalFile(const QString& name) const { return root.path() + "/Data/Calib/" + name; }
    QStringList Lines(const QString& path) const {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split("\r\n");
    }
    QString LogText() const {
        QFile f(root.path() + "/TestLogs/TestLog.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    // The junction voltage the simulated device shows at a temperature.
    static double TrueVj(double k, double vj25, double curv, double t) {
        return vj25 + (t - 25.0) / k + curv * (t - 25.0) * (t - 25.0);
    }

    frmTestMgr form;
    std::shared_ptr<clsTestCalib> engine;
    clsTestCalib_Events sink;
    std::function<void(Variant&, bool&, bool&)> onProgress;
    QStringList events;
    Variant lastInfo;
    int progress = 0;
    bool cooling = false, heaterDuringCooling = false;
    double peak = 0.0, started = 0.0;
};
