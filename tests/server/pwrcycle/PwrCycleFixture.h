// The power cycling engine in the test process on the simulated analyzer and
// two simulated cycler units (virtual clock): a server state set up as the
// set-up pages leave it, the engine with a recorder of its events, and a loop
// that runs the aging clock until a number of evaluations is done.
#pragma once

#include "tests/server/io/DaqFixture.h"
#include "tests/support/SetupRecords.h"

#include "common/VBConv.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "server/core/frmTestMgr.h"
#include "server/engines/pulse/clsTestPwrCycle.h"
#include "server/engines/pulse/modPCycTarn.h"
#include "server/engines/pulse/modPwrCycle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <functional>
#include <memory>

// Keeps the engine's events in arrival order, so a test can check them once the virtual clock has
// stopped. Nothing here is cleared between runs: a test that starts a second run empties progress
// and zeroes completed itself.
class PwrCycleRecorder : public __clsTestPwrCycle {
public:
    QStringList userMsgs;
    std::vector<Variant> progress;
    int completed = 0;
    bool lastCanceled = false;
    // (virtual time, text) of every ON!/OFF!
    std::vector<std::pair<double, QString>> power;
    // Runs inside the engine's Completed event. RunEvaluations replaces it on each call, so a test
    // with its own handler has to call the engine's Run directly.
    std::function<void()> onCompleted;
    void UserMsg(const QString& msg, bool) override {
        userMsgs << msg;
        // Only these two exact texts are timed; the difference between neighbouring entries is the
        // length of an on or off phase in seconds.
        if (msg == QLatin1String("ON!") || msg == QLatin1String("OFF!")) power.emplace_back(Clock::Monotonic(), msg);
    }
    void Completed(Variant&, bool& bCanceled) override {
        // Counted before the callback, which compares the new total with its target.
        ++completed;
        lastCanceled = bCanceled;
        if (onCompleted) onCompleted();
    }
    void Progress(Variant& u, bool&) override { progress.push_back(u); }
};

class PwrCycleFixture : public DaqFixture {
protected:
    void Customize(Sim::Settings& s) override {
        s.cycler.units = 2;
        for (int p = 1; p <= 16; ++p) {
            s.cycler.port[size_t(p)].present = true;
            s.cycler.port[size_t(p)].device = Sim::DefaultCyclerDevice();
        }
        // Comes last so that a derived fixture can change single ports after all 16 hold the
        // default device.
        CustomizeMore(s);
    }
    virtual void CustomizeMore(Sim::Settings&) {}

    void SetUp() override {
        DaqFixture::SetUp();
        // A failed ASSERT in the base only returns from the base's own SetUp, so it has to be
        // checked here before building on that state.
        if (HasFatalFailure()) return;
        ServerState& st = State();
        auto& c = st.Core;
        c.DataDirs.set(kDirPwrCycle, Variant(QStringLiteral("PowerCycle\\")));
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Data/PowerCycle")));
        form = std::make_unique<frmTestMgr>();
        c.TestMgrForm = form.get();
        Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0)));
        ASSERT_TRUE(Init());
        st.Sys.StagePowerLimit = 85;
        st.Sys.TarnUnitCount = 2;
        st.Sys.SysParams.set(kSp_PwrCycTarnUnitCount, Variant(2.0));
        st.Sys.SysParams.set(kSp_PwrAccType, Variant(2.0));
        st.Sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
        st.Sys.SysInfo.set(kSysInfoCurrLo, Variant(st.Sys.CurrLo));
        for (int ch = 1; ch <= 8; ++ch) {
            st.Setup.ChCalData.set(ch, 1, Variant(-500.0));
            // The sum is 350, so that -500 x 0.65 + 350 gives 25.
            st.Setup.ChCalData.set(ch, 2, Variant(25.0 + 500.0 * 0.65));
        }
        st.Setup.SetupVals.set(3, Variant(int16_t(0)));
        st.Setup.SetupVals.set(6, Variant(int16_t(100)));
        st.Setup.SetupVals.set(8, Variant(0.0));
        st.Setup.SetupVals.set(9, Variant(1.0f));    // pulse duration
        st.Setup.SetupVals.set(10, Variant(5.0f));   // pulse current
        st.Setup.CurSetupName = QStringLiteral("PC1");
        st.Setup.DataFileName = QStringLiteral("Life1_PCyc.txt");
        st.Setup.DataFileAvailable = true;
        auto& pc = st.Setup.PCycSetup;
        pc.PowerI = 4.0f;
        pc.Ton = 1.0f;
        pc.DC = 50;
        pc.ZmaxRel = 150;
        // One minute between evaluations. With 1 s on at 50 % the tick is 200 ms, so an interval
        // has 300 ticks; at 5 on and 5 off that makes 30 cycles.
        pc.EvalInt = 1;
        SetActivePorts(8);
        engine = std::make_shared<clsTestPwrCycle>();
        cookie = engine->Advise(&rec, nullptr);
    }
    void TearDown() override {
        // SetUp can return early on a failed ASSERT, which leaves no engine to stop.
        if (engine) {
            engine->AbortRun();
            engine->Unadvise(cookie);
        }
        engine.reset();
        // Cleared before the form is destroyed, so the server state never holds a dangling
        // pointer.
        State().Core.TestMgrForm = nullptr;
        form.reset();
        DaqFixture::TearDown();
    }

    void SetActivePorts(int n) {
        auto& st = State();
        st.Setup.PCycSetup.ActivePortCount = int16_t(n);
        // Writes all 32 entries, so ports above n become inactive and failure states from an
        // earlier run are overwritten.
        for (int p = 1; p <= 32; ++p) st.Tables.PortStatusTable.at<int32_t>(p) = p <= n ? kPortActive : kPortInActive;
    }
    Variant TestInfo(int n) const { return PwrCycTestInfo(n); }
    Variant RunInfo(bool trial) const { return PwrCycRunInfo(trial); }
    // Returns the trimmed set-up message, empty when the engine has no objection. It does not
    // touch the port table; for more than the default 8 ports call SetActivePorts first.
    QString SetUpEngine(int ports) {
        Variant info = TestInfo(ports), answer;
        engine->SetUp(info, answer);
        return answer.array().get(kPPSetupMsg).toString().trimmed();
    }
    // Starts a run and lets the aging clock go until n evaluations are done
    // (the run is stopped after the n-th) or the deadline passes.
    bool RunEvaluations(int n, bool trial = false) {
        // Captures n by value because the handler outlives this call. Below n it engages cycling
        // again for the next interval; at n it aborts the run.
        rec.onCompleted = [this, n] {
            if (rec.completed >= n) engine->AbortRun();
            else engine->EngageTarnCycling(true);
        };
        // Remembered across calls, so a run that follows a trial does not start the power again.
        if (!powered) powered = engine->PowerStart();
        engine->EngageTarnCycling(true);
        Variant run = RunInfo(trial);
        engine->Run(run, false);
        // Limits real time, 40 s, while aging advances on the virtual clock. If completed already
        // equals n from an earlier run, the loop ends at once without evaluating.
        QDeadlineTimer deadline(40000);
        while (rec.completed < n && !deadline.hasExpired()) Clock::RunUntilIdle(600.0);
        return rec.completed >= n;
    }
    // What the run said, for a failure message.
    std::string Diagnose() const {
        QStringList m = rec.userMsgs;
        // Keeps the last 12 messages: of 20, those from index 8 on.
        if (m.size() > 12) m = m.mid(m.size() - 12);
        QStringList zs;
        for (const Variant& u : rec.progress) {
            const VBArray d = u.array().get(kPPProgTestData).array();
            zs << d.get(kPDataZ).toString() + QLatin1Char('/') + d.get(kPDataPwr).toString();
        }
        QStringList texts;
        if (!rec.progress.empty()) texts << rec.progress.back().array().get(kPPProgTestMsg).toString();
        return QStringLiteral("%1 completed, %2 progress (%4; %5), messages: %3")
            .arg(rec.completed)
            .arg(rec.progress.size())
            .arg(m.join(QLatin1String(" / ")))
            .arg(zs.join(QLatin1Char(' ')))
            .arg(texts.join(QString()))
            .toStdString();
    }
    // Must match the setup name and data file name set in SetUp.
    QString DataPath() const { return root.path() + QStringLiteral("/Data/PowerCycle/PC1/Life1_PCyc.txt"); }
    const Sim::CyclerUnits& Units() { return *K7().Cycler(); }

    std::unique_ptr<frmTestMgr> form;
    std::shared_ptr<clsTestPwrCycle> engine;
    // Destroyed before the engine, as members go in reverse order; TearDown therefore detaches it
    // and drops the engine first.
    PwrCycleRecorder rec;
    Rpc::Cookie cookie{};
    bool powered = false;
};
