// The heating characterization engine in the test process on the simulated
// analyzer (the device of HeatingBench: a known ladder and the switching
// transient), driven as the heating pages drive it: the ends of a run that
// the system stops before any curve exists.
#include "tests/server/heating/HeatingBench.h"

#include "common/VBConv.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modMessages.h"
#include "server/engines/heating/clsTestHeatingChar.h"
#include "server/io/daq/modOpsRegisters.h"
#include "sim/Environment.h"

#include <QStringList>

#include <memory>

namespace {

class Recorder : public __clsTestHeatingChar {
public:
    QStringList events, errors, aborts;
    void StartTst(Variant&, bool&) override { events << "StartTst"; }
    void EndTst() override { events << "EndTst"; }
    void TestDataNowSaved() override { events << "TestDataNowSaved"; }
    void UserMsg(const QString& m, bool err, bool&) override {
        if (err) errors << m;
    }
    void Abort(Variant& m) override {
        events << "Abort";
        aborts << m.toString();
    }
};

class HeatingCharRun : public HeatingBench {
protected:
    void SetUp() override {
        HeatingBench::SetUp();
        Prepare();
        auto& st = State();
        st.Core.TestMgrForm = &form;
        st.Setup.CurSetupName = QStringLiteral("HC1");
        st.Setup.DataFileName = QStringLiteral("dev1_HtgChar.txt");
        st.Setup.DataFileAvailable = true;
        st.Setup.SetupVals.set(17, Variant(2.0f));
        st.Sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
        st.Sys.SysParams.set(kSP_JcnTempLimit, Variant(150.0));
        st.Instr.ServoGain = 20;
        engine = std::make_shared<clsTestHeatingChar>();
        engine->Advise(&rec, nullptr);
    }
    void TearDown() override {
        engine.reset();
        State().Core.TestMgrForm = nullptr;
        HeatingBench::TearDown();
    }
    void Phase(std::initializer_list<Variant> items, const QString& expected = QString()) {
        VBArray in = VBArray::Variants(0, int(items.size()));
        int i = 1;
        for (const Variant& v : items) in.set(i++, v);
        QString err;
        engine->SetUp(Variant(in), err);
        EXPECT_EQ(err, expected);
    }
    void RunToEnd() {
        Variant info(true);
        engine->Run(info);
        for (int guard = 0; engine->RUNNING() && guard < 200; ++guard) Clock::RunUntilIdle(60.0);
    }

    frmTestMgr form;
    std::shared_ptr<clsTestHeatingChar> engine;
    Recorder rec;
};

// Each way the start of a run fails: the reason shown, one Abort of the
// system, nothing saved, the measurement delay as it was and the heating
// power off afterwards.
TEST_F(HeatingCharRun, AStartThatFailsEndsWithOneSystemAbortAndThePowerOff) {
    struct Row {
        const char* name;
        std::function<void()> arrange;   // after the set-up phases
        QString reason;                  // the start of the error shown
    };
    const Row rows[] = {
        {"no servo gain", [] { State().Instr.ServoGain = 0; }, modMessages::GainNotSetMsg()},
        // The reference thermocouple comes loose (the calibrator's cabling
        // unplugs every port but Ts).
        {"Tr unplugged", [] { Sim::Bench().CableTcCalibrator(2); }, QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Sim::Bench().CableTcCalibrator(0);
        rec = Recorder();
        Phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(QString()), Variant(QStringLiteral(",,"))});
        Phase({Variant(int16_t(kHtCharSetupRecal))});
        Phase({Variant(int16_t(kHtCharSetupRun)), Variant(false)});
        r.arrange();
        RunToEnd();
        EXPECT_FALSE(engine->RUNNING());
        EXPECT_FALSE(State().Setup.EngineRunning);
        EXPECT_EQ(rec.events.join(","), "Abort");
        ASSERT_EQ(rec.aborts.size(), 1);
        EXPECT_EQ(rec.aborts[0], "Test aborted by system! ");
        ASSERT_FALSE(rec.errors.isEmpty());
        if (!r.reason.isEmpty()) {
            EXPECT_EQ(rec.errors[0], r.reason);
        }
        EXPECT_EQ(modOps::Regs().PowerStageOn, 0);
        EXPECT_EQ(K7().HeatingCurrent(), 0.0);
        EXPECT_EQ(VB::CInt(State().Setup.SetupVals.get(6)), 100);
        State().Instr.ServoGain = 20;
    }
}

}  // namespace
