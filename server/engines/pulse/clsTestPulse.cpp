/*
 * Runs pulse tests for a client: it takes a set-up, measures the sub-tests of one device from a
 * timer tick, and reports through progress, user and completion messages. SetUp unpacks the
 * client's arrays into members and loads them into modPowerPulse, which keeps the state of the
 * test. Run only stores the run information and arms the ticker; the tick applies that
 * information, begins the test and lets RunDevice measure and evaluate. SetUp has to come before
 * Run, because the tick works with the sub-tests and batch settings loaded there. An abort is kept
 * in two places, mAbort here and the pulse abort in modPowerPulse, and both are set and cleared
 * together.
 */
#include "server/engines/pulse/clsTestPulse.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/serial/modCommBooster.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

using SysValues::SysParam;

// The run's flag for the setup writers; cleared however the run ends.
class EngineRunningGuard {
public:
    EngineRunningGuard() { State().Setup.EngineRunning = true; }
    ~EngineRunningGuard() { State().Setup.EngineRunning = false; }
};

// However a run ends, an error included, the pulse power is left off (written
// even where the caches say it is off already); a board that cannot switch it
// goes to its safe state, and what could not be switched is told.
class PowerOffGuard {
public:
    explicit PowerOffGuard(std::function<void(const QString&)> tell) : mTell(std::move(tell)) {}
    ~PowerOffGuard() { modOps::PowerOffOrSafeState(mTell); }

private:
    std::function<void(const QString&)> mTell;
};

// Lets queued events in between pulses, so that a call such as AbortRun can arrive while the
// measuring loop holds the thread; user input events are held back.
void Yield() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// A field that is out of bounds, or an argument that is not a one-dimensional array, reads as an
// empty Variant instead of raising an error, so a short array from the client counts as having
// missing fields.
Variant Elem(const Variant& a, int i) {
    if (!a.isArray()) return Variant();
    const VBArray& v = a.array();
    if (v.dims() != 1 || i < v.LBound() || i > v.UBound()) return Variant();
    return v.get(i);
}

bool BoosterInUse() { return SysParam(kSP_BoosterCurr) > 0.0 && State().Comm.BoosterSetUp; }

// Only b is trimmed, and a blank b adds no space: "Pass" and " low " give "Pass low", while "Pass"
// and "  " stay "Pass".
QString Join(const QString& a, const QString& b) {
    const QString t = b.trimmed();
    if (t.isEmpty()) return a;
    if (a.isEmpty()) return t;
    return a + QStringLiteral(" ") + t;
}

} // namespace

clsTestPulse::clsTestPulse() {
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

// Between Run and the end of the tick the shared running flag is up, and the guard inside the tick
// cannot clear it if the tick never comes, so it is cleared here.
clsTestPulse::~clsTestPulse() {
    mwTicker.setEnabled(false);
    if (mRunning) State().Setup.EngineRunning = false;
}

Variant clsTestPulse::pulseCurrent() { return State().Setup.SetupVals.get(10); }

// 0.6 % of the system's upper current value, so 1000 gives 6; 0 when the value cannot be read or
// converted.
Variant clsTestPulse::AutoRunStartCurr() {
    try {
        return Variant(0.006 * VB::CDbl(State().Sys.SysInfo.get(kSysInfoCurrHi)));
    } catch (...) {
        return Variant(0.0);
    }
}

::PPTestTypes clsTestPulse::PPTestType() { return ::PPTestTypes(mTestType); }
int16_t clsTestPulse::NumSubTests() { return modPowerPulse::GetNumSubTests(); }
bool clsTestPulse::RUNNING() { return mRunning; }
// After SetUp this is the count read from the batch file in a batch run, and zero or negative when
// a handler feeds the devices.
int32_t clsTestPulse::TestRepeats() { return mTestRepeats; }
int32_t clsTestPulse::TestRepeatInterval() { return mTestRepeatInterval; }

// The booster is set up before the analyzer is switched on. A refused set-up and a thrown error
// both end in the same user message and a false result.
bool clsTestPulse::PowerStart() {
    QString msg;
    try {
        float limit = 0.0f, volts = 0.0f;
        if (modComm::Setup488Booster(false, limit, volts, msg)) {
            modOps::SetAnalyzerPower(1);
            modOps::InitDeviceSetup();
            return true;
        }
    } catch (...) {
        msg = ErrorText::ErrorInCurrent(QStringLiteral("PowerStart"));
    }
    bool err = true;
    RaiseUserMsg(msg, err);
    return false;
}

void clsTestPulse::PowerFinish() {
    // Switching the analyzer off tries every step of its safe state; what
    // could not be switched is told.
    try {
        modOps::SetAnalyzerPower(0);
    } catch (...) {
        QString msg = ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(msg);
        bool err = true;
        RaiseUserMsg(msg, err);
    }
    // Reached even when switching the analyzer off threw, since that error is caught above; the
    // boosters must not stay on because of it.
    if (BoosterInUse()) modComm::ShutdownBoosters();
}

// Returns before anything is measured. Both abort marks are cleared first so that an earlier abort
// cannot cancel this run, and the running flags go up now rather than in the tick, which leaves no
// gap in which the engine looks idle.
void clsTestPulse::Run(Variant& runInfo) {
    mRunInfo = runInfo;
    mAbort = false;
    modPowerPulse::ResetPulseAbort();
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    State().Setup.EngineRunning = true;
    mRunning = true;
}

// The information is also kept for SetUp, which decides from it whether a histogram can be
// offered; call this first if that answer matters.
void clsTestPulse::GetDataFileInfo(Variant& info) {
    int32_t lines = 0;
    mDataFileInfo = modPowerPulse::ReadDataFileInfo(lines);
    info = mDataFileInfo;
}

bool clsTestPulse::TrimDataFileAt(int32_t testNum) {
    if (mRunning) return false;   // the run's rows are being written
    return modPowerPulse::TrimDataFile(testNum);
}

// The reply starts with defaults for its fields, and errors are put into its message field instead
// of being thrown, so the caller gets a complete array on every path.
void clsTestPulse::SetUp(Variant& data, Variant& setupInfo) {
    auto& s = State();
    VBArray info = VBArray::Variants(1, kPPSetupFields);
    info.set(kPPSetupMsg, Variant(QString()));
    info.set(kPPSetupPrevTested, Variant(int16_t(0)));
    info.set(kPPSetupHistoAvail, Variant(false));
    info.set(kPPSetupNextDevId, Variant(QString()));
    try {
        s.Core.CurTestType = kTestPulse;
        s.Comm.TwoTermBooster = s.Instr.DevTypeFlags.at<int16_t>(3) == 1 && SysParam(kSP_BoosterCurr) > 0.0;
        mSubTests = {};
        const Variant sub = Elem(data, kPPTestInfoData);
        if (sub.isArray() && sub.array().dims() == 2) {
            const VBArray& t = sub.array();
            // Rows count from the array's own lower bound: with a lower bound of 0, row 0 fills
            // entry 1 and row 3 fills entry 4. Rows beyond kPulseNumTests are ignored.
            const int lo = t.LBound(1), hi = std::min(t.UBound(1), t.LBound(1) + kPulseNumTests - 1);
            for (int r = lo, i = 1; r <= hi; ++r, ++i) {
                PulseTestParams& p = mSubTests[size_t(i)];
                p.active = VB::CBool(t.get(r, t.LBound(2)));
                p.relay = VB::CInt(t.get(r, t.LBound(2) + 1));
                p.Ch = VB::CInt(t.get(r, t.LBound(2) + 2));
                p.useDACrit = VB::CBool(t.get(r, t.LBound(2) + 3));
            }
        }
        mSenseMode = VB::CLng(Elem(data, kPPTestInfoSenseMode));
        const Variant crit = Elem(data, kPPTestInfoCriteria);
        if (!crit.isEmpty() && crit.isArray() && crit.array().dims() == 2) {
            const VBArray& c = crit.array();
            for (int r = c.LBound(1), i = 1; r <= c.UBound(1) && i <= kPulseNumCrit; ++r, ++i) {
                mCriteria[size_t(i)].lowLimit = VB::CSng(c.get(r, c.LBound(2)));
                mCriteria[size_t(i)].relay = VB::CInt(c.get(r, c.LBound(2) + 1));
            }
        }
        s.Setup.SetupVals.set(5, Elem(data, kPPTestInfoChanMode));
        mTestType = VB::CLng(Elem(data, kPPTestInfoTestMode));
        mTestRepeats = VB::CLng(Elem(data, kPPTestInfoTestRepeats));
        mTestRepeatInterval = VB::CLng(Elem(data, kPPTestInfoTestRepeatInterval));
        mHandlerActive = VB::CBool(Elem(data, kPPTestInfoHandlerActive));
        mBatchFile = VB::CStr(Elem(data, kPPTestInfoBatchFileName));
        mBatchActive = VB::CBool(Elem(data, kPPTestInfoBatchActive));
        if (mBatchActive) {
            bool load = true;
            int32_t count = 0;
            QString msg;
            modCondFiles::AccessPPBatchData(load, count, msg, mBatchFile);
            if (!msg.isEmpty()) {
                // Leaves before LoadPulseSetup, so modPowerPulse keeps the set-up it had.
                info.set(kPPSetupMsg, Variant(msg));
                setupInfo = Variant(info);
                return;
            }
            mTestRepeats = count;
        } else if (mHandlerActive) {
            // The sign marks a handler run for modPowerPulse; 10 and -10 both become -10. A batch
            // run takes precedence over the handler.
            mTestRepeats = -std::abs(mTestRepeats);
        }
        modPowerPulse::LoadPulseSetup(mSubTests, mSenseMode, mCriteria, mTestType, mTestRepeats);
        mTrialPulses = VB::CBool(Elem(data, kPPTestInfoTrialPulses));
        modPowerPulse::SetNumFirstPulses(5);
        modPowerPulse::SetBatchActive(mBatchActive);
        int32_t prev = 0;
        QString next, msg;
        modPowerPulse::PPInit(mTrialPulses, prev, next, msg);
        // The reply field has 16 bits, so a count of 40000 is reported as 32767 instead of
        // wrapping to a negative number.
        info.set(kPPSetupPrevTested, Variant(int16_t(std::clamp<int32_t>(prev, -32768, 32767))));
        info.set(kPPSetupNextDevId, Variant(next));
        if (!msg.trimmed().isEmpty()) info.set(kPPSetupMsg, Variant(msg));
        if (mDataFileInfo.isArray() && s.Setup.DataFileAvailable)
            info.set(kPPSetupHistoAvail, Variant(VB::CLng(mDataFileInfo.array().get(kPDFileNumTests)) >= 5));
    } catch (...) {
        info.set(kPPSetupMsg, Variant(ErrorText::ErrorInCurrent(QStringLiteral("clsTestPulse.SetUp"))));
    }
    setupInfo = Variant(info);
}

void clsTestPulse::GetGraphData(int16_t testId, bool bGetHisto, Variant& retData) {
    modPowerPulse::GetPulseGraphData(testId, bGetHisto, retData);
}

void clsTestPulse::AbortRun() {
    mAbort = true;
    modPowerPulse::RaisePulseAbort();
}

// True only when the last sub-test has been done. On false, stopped tells an error from an abort,
// which leaves stopped as it was.
bool clsTestPulse::RunDevice(bool& stopped) {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    // True for the first measurement of the device only; repeated attempts and later sub-tests
    // pass false.
    bool first = true;
    for (;;) {
        if (mAbort || stopped) return false;
        if (mBatchActive) {
            // With load false the current repeat count goes in and the count that comes back is
            // stored. This is done again for each sub-test.
            bool load = false;
            int32_t count = p.RepeatCount;
            QString msg;
            modCondFiles::AccessPPBatchData(load, count, msg, mBatchFile);
            if (!msg.isEmpty()) {
                bool err = true;
                RaiseUserMsg(msg, err);
                stopped = true;
                return false;
            }
            modPowerPulse::SetRepeatCount(count);
        }
        int16_t code = 0;
        QString mmsg;
        bool measured = false;
        // Repeats while there is neither a result nor an error code; a nonzero code or an abort
        // ends it.
        do {
            Yield();
            modPowerPulse::SelectTestRelay();
            measured = modPowerPulse::MeasurePulse(first, code, mmsg);
            first = false;
            if (s.Instr.DevTypeFlags.at<int16_t>(3) == 1 && BoosterInUse() && !mAbort) {
                QString bmsg;
                const bool adjusted = modComm::AdjustBoosterV(bmsg);
                // A message can come with a successful adjustment too; it is then raised with err
                // false.
                if (!bmsg.isEmpty()) {
                    bool err = !adjusted;
                    RaiseUserMsg(bmsg, err);
                }
                if (!adjusted) break;
            }
        } while (code == 0 && !measured && !mAbort);
        if (mAbort) return false;
        // A write to the analyzer that failed in the measurement (the pulse's
        // switch-off, which a safe state then covered, included) stops the
        // test with its error.
        const QString write = modOps::TakeWriteFailure();
        // If the code is already kErrPPPulse and the message holds the write error, nothing is
        // added, so the same text is not told twice.
        if (!write.isEmpty() && (code != kErrPPPulse || !mmsg.contains(write))) {
            code = kErrPPPulse;
            mmsg = (mmsg.isEmpty() ? QString() : mmsg + QStringLiteral(" ")) +
                   QStringLiteral("A write to the analyzer failed: ") + write;
            modUtils::LogTest(mmsg);
        }

        bool retest = false, stop = false;
        QString S = modPowerPulse::PPStartTests(Variant(code), retest, stop);
        QString P;
        Variant data, pf;
        // A failed junction-temperature processing gives nothing to
        // evaluate: the device is not evaluated and no row is written.
        if (code == kErrPPProcessTj) stop = true;
        if (!stop) {
            int16_t newCode = code;
            modPowerPulse::EvaluatePulse(newCode);
            if (newCode != code) {
                code = newCode;
                // The evaluation can change the code, for instance from good to failed, so the
                // text and the retest and stop flags are fetched again for the new one.
                S = modPowerPulse::PPStartTests(Variant(code), retest, stop);
            }
            // Trial pulses, retests and stops carry no verdict.
            if (code != kErrPPOKTrial && !retest && !stop) P = modPowerPulse::GetPassFailResult();
            modPowerPulse::GetTestData(data);
            modPowerPulse::GetPassFailData(pf);
        }
        QString msg = Join(QString(), P);
        msg = Join(msg, S);
        msg = Join(msg, mmsg);
        msg = Join(msg, modPowerPulse::GetLowRiseMsg());
        VBArray upd = VBArray::Variants(1, kPPProgressInfoItems);
        upd.set(kPPProgTestCode, Variant(code));
        upd.set(kPPProgTestMsg, Variant(msg));
        Variant state;
        modPowerPulse::GetTestState(state);
        upd.set(kPPProgTestState, state);
        upd.set(kPPProgTestData, data);
        upd.set(kPPProgTestPFData, pf);
        p.HandlerQuiet = false;
        Variant updV(upd);
        bool cancel = false;
        RaiseProgress(updV, cancel);
        // Checked only after the progress message, so the client sees the reason before the run
        // ends.
        if (stop) {
            stopped = true;
            return false;
        }
        if (mAbort) return false;
        if (!modPowerPulse::NextSubTest()) return true;
    }
}

// The ticker is switched off first to make the tick a single shot; Yield processes events during
// the run and would otherwise let a second tick start inside this one.
void clsTestPulse::mwTicker_Tick() {
    mwTicker.setEnabled(false);
    auto& s = State();
    bool stopped = false;
    {
        EngineRunningGuard running;
        // Declared after the running guard and therefore destroyed before it: the power is off
        // while the engine still counts as running, and both are done before completion is raised.
        PowerOffGuard powerOff([this](const QString& text) {
            QString msg = text;
            bool err = true;
            RaiseUserMsg(msg, err);
        });
        try {
            const Variant& ri = mRunInfo;
            const int32_t startType = VB::CLng(Elem(ri, kPPRunTestType));
            const QString devId = VB::CStr(Elem(ri, kPPRunDevId));
            int16_t gain = VB::CInt(Elem(ri, kPPRunUserGain));
            // A gain of 0 means the one from the set-up.
            s.Instr.ServoGain = gain == 0 ? VB::CInt(s.Setup.SetupVals.get(2)) : gain;
            const Variant dur = Elem(ri, kPPRunDuration);
            if (!dur.isEmpty()) {
                const double d = VB::CDbl(dur);
                // -1 or an empty field keeps the stored duration, 0 becomes 0.005, and another
                // value such as 0.02 is taken as given.
                if (d != -1.0) s.Setup.SetupVals.set(9, Variant(float(d == 0.0 ? 0.005 : d)));
            }
            const bool output = VB::CBool(Elem(ri, kPPRunOutputData));
            modPowerPulse::SetRepeatCount(VB::CLng(Elem(ri, kPPRunRepeatCnt)));
            modPowerPulse::SetBatchExecute(VB::CBool(Elem(ri, kPPRunBatchExecute)));
            bool takeAll = false;
            modPowerPulse::PPParamDataStatus(0.0f, takeAll);
            int16_t noMin = 0;
            modOps::SetServoGain(noMin);
            QString msg;
            if (!modPowerPulse::BeginPulseTest(startType, devId, output, msg)) {
                bool err = true;
                RaiseUserMsg(msg, err);
                stopped = true;
            } else {
                // The return value is not needed, as stopped and mAbort together tell how the run
                // ended.
                RunDevice(stopped);
            }
        } catch (...) {
            modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("clsTestPulse.Tick")));
            stopped = true;
        }
    }
    // Worked out before mAbort is cleared below, or an aborted run would be reported as complete.
    const bool canceled = stopped || mAbort;
    Variant state;
    modPowerPulse::GetTestState(state);
    mAbort = false;
    modPowerPulse::ResetPulseAbort();
    mRunning = false;
    s.Setup.SetupVals.set(8, Variant(s.Sys.Preload));
    // Raised last, after the flags are reset, so that a handler starting the next run from here
    // does not have its new flags cleared.
    RaiseCompleted(state, canceled);
}
