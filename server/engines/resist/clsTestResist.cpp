/*
 * Runs a sequence of thermal resistance tests on a heated device: it applies power, takes junction
 * readings every 15 s, works out the temperature rise per watt of each channel, and ends a test at
 * equilibrium, at a limit or on an error. SetUp must come first, phase 1 to build the plan from a
 * matrix or a list and phase 3 to prepare the run. Run then merely arms the ticker, and the whole
 * run takes place inside one tick, in RunTestLoop, which shares its passes among power checks,
 * progress reports and readings. EndCurrentTest saves a test and starts the next. Results leave
 * through the Raise events, the data files and a graph store, while tables shared with the
 * hardware routines live in ServerState.
 */
#include "server/engines/resist/clsTestResist.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modSetupFile.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/engines/resist/modProgress.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/numeric/modNumText.h"
#include "server/io/ops/modOpsWind.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsTj.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/ops/modOpsSafety.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/ops/modOpsTiming.h"
#include "server/io/serial/modComm.h"
#include "server/io/serial/modCommBooster.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

double SP(int i) { return SysValues::SysParam(i); }

// A reason that another sentence follows: with the blank between them.
QString Sentence(const QString& text) {
    // Empty text stays empty, so a message without a reason does not begin with a blank, and text
    // that already ends in white space does not get a second one.
    return text.isEmpty() || text.back().isSpace() ? text : text + QLatin1Char(' ');
}
int16_t SetupInt(int i) { return VB::CInt(State().Setup.SetupVals.get(i)); }
float Now() { return float(Clock::Timer()); }
int SecondsLeft(float t) { return modUtils::SecondsLeft(t); }
float PortRead(int i) { return State().Instr.PortReads.at<float>(i); }
QString Fmt(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }
QString FixedDec(double v, int16_t d) {
    QString t;
    modUtils::FixedDecStr(Variant(v), d, t);
    return t;
}
QString CRLF() { return QStringLiteral("\r\n"); }
int16_t DevTypeFlag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }

// Sets the setup module's running flag for as long as it lives, so no setup
// write from the client lands while the engine runs; every way out of the
// run (a return, an abort, an error) clears it.
class EngineRunningGuard {
public:
    EngineRunningGuard() { State().Setup.EngineRunning = true; }
    ~EngineRunningGuard() { State().Setup.EngineRunning = false; }
};

// A line-printing writer of one data file and its spreadsheet twin.
} // namespace

// The text file is opened at the first line, so building a writer touches nothing on disk. The
// class stands outside the unnamed namespace because WriteBlockHeader, a member of clsTestResist,
// takes it as a parameter.
class VBLineWriter {
public:
    VBLineWriter(const QString& path, const QString& twin, bool withTwin)
        : path_(path), twin_(twin), withTwin_(withTwin) {}
    // False with errmsg set when the twin cannot be appended to.
    bool Line(const QString& line, QString& errmsg) {
        // Append mode keeps the blocks of earlier tests, and lets a writer that was closed after a
        // failure go on at the end of the file.
        if (!file_.IsOpen()) file_.Open(path_, VB::OpenMode::Append);
        file_.PrintLine(line);
        if (!withTwin_) return true;
        // The column bars of the text line double as cell borders: " 1  |   10.00|" becomes three
        // cells, the last one empty. A bar added to a line therefore shifts the spreadsheet
        // columns too.
        QStringList cells = line.split(QLatin1Char('|'));
        QString err;
        if (!modFiles::AppendTabbedLine(twin_, cells, err)) {
            // The text file already holds the line at this point, so after a failure the two files
            // differ by one line.
            file_.Close();
            errmsg = QStringLiteral("Error in WriteRTData: ") + err;
            return false;
        }
        return true;
    }
    void Close() {
        if (file_.IsOpen()) file_.Close();
    }
    // A destructor that throws while another exception unwinds the stack ends the program, so a
    // failing close is swallowed here. Whoever needs to know about it must call Close first.
    ~VBLineWriter() {
        try {
            Close();
        } catch (...) {
        }
    }

private:
    QString path_, twin_;
    bool withTwin_;
    VB::TextFile file_;
};

// ---------------------------------------------------------------- object --

clsTestResist::clsTestResist() : mRecal(std::make_unique<clsRecal>()), mDevices(std::make_unique<clsCommDevices>()) {
    // The slot of this connection carries the complete test run, not one step of it. The ticker
    // serves as context object, so the connection goes away together with it.
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
    mRecal->setRelayDir(QStringLiteral("Resist\\List\\"));
    // Element 0 stands for all channels together and elements 1 to 8 for one channel each. The
    // array gets its size here so that the equilibrium queries can index it before a test has been
    // set up.
    mEquilFlags = VBArray(VarType::Integer, 0, 8);
}

// Between Run and the tick no guard object exists yet, so an engine destroyed in that gap has to
// release the setup module's flag itself; otherwise setup writes would stay refused.
clsTestResist::~clsTestResist() {
    mwTicker.setEnabled(false);
    if (mRunning) State().Setup.EngineRunning = false;
}

float clsTestResist::AutoTjPowerCap() {
    // The stage limit of the analyzer (W), or the booster's rating times the
    // current limit's voltage when a booster carries the power; 85 W when
    // the system parameters give none.
    const double stage = State().Sys.StagePowerLimit;
    // CheckTestPower applies this cap once more just before the set point goes to MonitorPower, so
    // a set point copied from the measured power is bounded as well.
    return float(stage > 0.0 ? stage : 85.0);
}

bool clsTestResist::RUNNING() { return mRunning; }
int16_t clsTestResist::TestMode() { return SetupInt(5); }
QString clsTestResist::RelayFile() { return mRecal->RelayFile(); }
void clsTestResist::let_RelayFile(const QString& value) { mRecal->setRelayFile(value); }
bool clsTestResist::RelayLookup() { return mRecal->RelayLookup(); }
int16_t clsTestResist::RecalType() { return int16_t(mRecal->RecalType()); }
void clsTestResist::let_RecalType(int16_t value) { mRecal->setRecalType(value); }
Variant clsTestResist::SelRelayKeys() { return mRecal->SelRelayCodes(); }
Variant clsTestResist::WindKeys() { return mDevices->WindKeys(); }
int16_t clsTestResist::WindUnits() { return mDevices->WindUnits(); }
Variant clsTestResist::TempKeys() { return mDevices->TempKeys(); }
Variant clsTestResist::RelayKeys() { return State().Resist.RelayKeys; }
// 0 means the plan came from the matrix, 1 that it came from the condition list. Many calls below
// choose their settings or their relay handling by this value.
int16_t clsTestResist::ConditionsType() { return mCondKind; }
bool clsTestResist::RepeatList() { return mRepeat; }
// Switching repetition on resets interval, count and pass to 1, so SetRepeatList has to come after
// it or its values are lost. Switching it off leaves the three as they are.
void clsTestResist::let_RepeatList(bool value) {
    mRepeat = value;
    if (value) mRepeatInterval = mRepeatCount = mPass = 1;
}
int16_t clsTestResist::RepeatListInterval() { return mRepeatInterval; }
int16_t clsTestResist::RepeatListCnt() { return mRepeatCount; }
bool clsTestResist::TempLookup() { return State().Setup.RLTempLookup; }
void clsTestResist::let_TempLookup(bool value) { State().Setup.RLTempLookup = value; }
// Just notes the wish; RunTestLoop sends it to the hardware between two steps. Run clears the
// note, so a gain asked for before the run starts is dropped.
void clsTestResist::let_TSServoGain(int16_t& value) {
    mReqServoGain = value;
    mGainRequested = true;
}
// Matrix and list each keep their own wind-lookup flag, and the kind of the current plan decides
// which one is read or written.
bool clsTestResist::WindLookup() { return mCondKind == 0 ? State().Setup.RMLookupWind : State().Setup.RLWindLookup; }
void clsTestResist::let_WindLookup(bool value) {
    if (mCondKind == 0) State().Setup.RMLookupWind = value;
    else State().Setup.RLWindLookup = value;
}
int16_t clsTestResist::CommType() { return mDevices->CommType(); }
int32_t clsTestResist::CommFlags() { return mDevices->CommFlags(); }
bool clsTestResist::UseWindTable() { return mDevices->UseWindTable(); }
bool clsTestResist::UseTempTable() { return mDevices->UseTempTable(); }
// Changes the set value of the running test, which the next power check and the
// junction-temperature controller pick up. Without a current test the value is ignored, and
// SetCommCmds puts the planned value back.
void clsTestResist::let_TestPwr(float value) {
    if (mCurTest >= 1 && size_t(mCurTest) < mTestPowers.size()) mTestPowers[size_t(mCurTest)] = value;
}
QString clsTestResist::GetTempLookupFilePath() {
    try {
        return mDevices->GetLookupFilePath(clsCommDevices::kTempTable);
    } catch (...) {
        return QString();
    }
}
QString clsTestResist::GetWindLookupFilePath() {
    try {
        return mDevices->GetLookupFilePath(clsCommDevices::kWindTable);
    } catch (...) {
        return QString();
    }
}
void clsTestResist::Recalibrate(const QString& sRelayCode, const Variant& RecalType, Variant& indata, Variant& retData,
                                Variant& RetMsg) {
    mRecal->DoRecal(VB::CLng(RecalType), sRelayCode, indata, retData, RetMsg);
}
// Only raises a flag. The loop looks at it at the top of each pass and again after starting a
// test, so a reading or a set-up in progress is finished first.
void clsTestResist::Abort_Run() { mAbort = true; }
void clsTestResist::GoToNextTest() { mNextTest = true; }

// Returns at once: the tests start at the first tick, some 55 ms later, once the event loop runs.
// The plan and tables that SetUp phases 1 and 3 build must exist by then.
void clsTestResist::Run(bool bListTest) {
    mListRun = bListTest;
    mAbort = false;
    mNextTest = false;
    mReqServoGain = State().Instr.ServoGain;
    mGainRequested = false;
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    // From here until the tick has finished, setup writes are refused.
    State().Setup.EngineRunning = true;
    mRunning = true;
}

void clsTestResist::GetActiveChannels(const QString& sRelayCode, VBArray& arrChan) {
    mRecal->GetActiveChannels(mCondKind == 0 ? QString() : sRelayCode, arrChan);
}
bool clsTestResist::CheckComm(QString& RetMsg) { return mDevices->CheckComm(RetMsg); }

// Item 1 of indata is the phase, and the meaning of the other items depends on it. In phase 1,
// item 2 clears the recalibrations and item 3 is the power mode, both for lists alone; in phase 3,
// items 2 to 4 are the supply check, fuse checks off, and the compliance. Errors come back as text
// in errmsg, thrown ones included.
void clsTestResist::SetUp(const Variant& indata, QString& errmsg) {
    errmsg.clear();
    try {
        ServerState& st = State();
        st.Core.CurTestType = kTestResist;
        // ResumeAfterHc comes through here with mResuming set and still needs the saved numbers;
        // any other set-up must not inherit them from an earlier run.
        if (!mResuming) st.Resist.HcSavedNumTests = 0;
        const VBArray& in = indata.array();
        const int16_t phase = VB::CInt(in.get(1));
        switch (phase) {
        case 1: {
            mRecal->setRelayLookup(st.Setup.RLRelayLookup);
            mRecal->setRelayFile(st.Setup.RLRelayFile);
            mCondKind = int16_t(st.Setup.ResistCondType == 0 ? 0 : 1);
            if (mCondKind == 1) {
                if (VB::CBool(in.get(2))) mRecal->ClearRecalData();
                st.Setup.RLPowerMode = VB::CInt(in.get(3));
                errmsg = SetupListTests();
            } else {
                errmsg = SetupMatrixTests();
            }
            // Makes phase 3 prepare the hardware itself if phase 2 is not called in between.
            modOps::Regs().HardwarePrepared = false;
            mCheckSupply = true;
            break;
        }
        case 2: {
            int16_t first = 0;
            // The hardware is prepared only after the channel check has passed; either call can
            // fill errmsg.
            if (modOps::CheckActiveChannels(first, errmsg)) modOps::PrepTestHardware(errmsg);
            break;
        }
        case 3: {
            if (!modOps::Regs().HardwarePrepared) {
                QString copy = errmsg;
                modOps::PrepTestHardware(copy);
            }
            PrepareTestRun(errmsg);
            // With an error the fuse checks and the compliance stay as they were.
            if (!errmsg.isEmpty()) return;
            mCheckSupply = VB::CBool(in.get(2));
            // These routines take flags in the style of Visual Basic, -1 for true and 0 for false.
            // Item 3 therefore works inverted: true gives 0 and switches the fuse checks off.
            int16_t en = VB::CBool(in.get(3)) ? int16_t(0) : int16_t(-1), remember = -1;
            modOps::EnableFuseChecks(en, remember);
            int16_t store = -1;
            // Kept for ResumeAfterHc, which has to restore the value of this run after the heating
            // characterization has used its own.
            mCompliance = VB::CInt(in.get(4));
            modOps::SetCompliance(mCompliance, store);
            // The automatic junction-temperature ramp keeps the fuse checks
            // on: a blown fuse while the set point triples must stop it.
            if (mCheckSupply) {
                // Here the check may switch the stage itself, as no test is heating yet. SetupTest
                // passes false for the same argument because its stage is already on.
                bool stage = true;
                errmsg = modOps::CheckExtSupply(stage);
            }
            break;
        }
        default: break;
        }
    } catch (...) {
        errmsg = ErrorText::ToVBError(std::current_exception()).Description();
    }
}

void clsTestResist::CleanupTests() {
    Cleanup();
    RaiseCompleted(false);
}

// A failed power-down is logged and reported to the client but not thrown, so the way out of a run
// can call this without protection. The inner try covers a listener that throws while it handles
// the message.
void clsTestResist::Cleanup() {
    try {
        modOps::PowerDownAll();
    } catch (...) {
        const QString text = ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(text);
        try {
            RaiseUserMsg(text, true);
        } catch (...) {
        }
    }
}

// The count is that of repeats after the first pass: with nRepeats 3 the test titles read "Life
// Test #1 of 4".
void clsTestResist::SetRepeatList(int16_t nRepeats, int16_t nInterval) {
    mRepeatCount = nRepeats;
    mRepeatInterval = nInterval;
    mPass = 1;
}

bool clsTestResist::PrevRecal(const QString& sRelayCode) { return mRecal->PrevRecal(sRelayCode, mCondKind == 0); }

// The recalibration type is the index into the names, so a new type needs its file at the same
// position. A value outside 0 to 3 or an unreadable file gives an empty text.
QString clsTestResist::GetTaskInfo(int16_t& RecalType) {
    static const char* names[] = {"RecalNone.rtf", "RecalPrevious.rtf", "RecalTC.rtf", "RecalManual.rtf"};
    if (RecalType < 0 || RecalType > 3) return QString();
    QString text, err;
    if (!modFiles::RtfFileReader(QString::fromLatin1(names[RecalType]), text, err)) return QString();
    return text;
}

void clsTestResist::SendCommCmds(float& targetTemp, float& targetWind, QString& commTempCmd, QString& commWindCmd,
                                 QString& RetMsg) {
    RetMsg = SetCommCmds(targetTemp, targetWind, commTempCmd, commWindCmd);
}

void clsTestResist::GetTestGrData(int16_t testNum, Variant& grData, Variant& grPwrData) {
    ReadTestGrData(testNum, grData, grPwrData);
}

void clsTestResist::GetRecals(const Variant& sRelayCode, Variant& vRecals) {
    mRecal->GetRecals(VB::CStr(sRelayCode), mCondKind == 0, vRecals);
}

Variant clsTestResist::RecalAll(const Variant& RecalType, int16_t tcCode, QString& RetMsg) {
    return mRecal->RecalAll(RecalType, tcCode, mCondKind == 0, RetMsg);
}

Variant clsTestResist::TestActiveChs() { return Variant(mActiveChs); }

// Counts columns 1 to 8 of the current test's row. Column 0 is left out because it holds the relay
// code, which would otherwise count as a channel.
bool clsTestResist::IsTestMultiActive(int16_t&) {
    const VBArray& t = State().Tables.TestChannelTable;
    if (mCurTest < t.LBound(1) || mCurTest > t.UBound(1)) return false;
    int n = 0;
    for (int c = 1; c <= 8; ++c)
        if (t.at<int16_t>(mCurTest, c) != 0) ++n;
    return n > 1;
}

void clsTestResist::SetHcAfterRtStatus(bool& bStatus) { State().Resist.HcAfterRtEnabled = bStatus; }

// The first failure of a run is kept and later ones do not replace it, since RunTestLoop ends the
// run with this text. The tick clears it before each run.
bool clsTestResist::EndInSafeState() {
    const QString failure = modOps::SafeStateOrTell(0, [this](const QString& text) { RaiseUserMsg(text, true); });
    if (failure.isEmpty()) return true;
    if (mSafeStateFailure.isEmpty()) mSafeStateFailure = failure;
    return false;
}

// ------------------------------------------------------------------ tick --

void clsTestResist::mwTicker_Tick() {
    // The ticker works as a one-shot. The loop below processes events, so a ticker left on could
    // fire again and start a second run inside the first.
    mwTicker.setEnabled(false);
    EngineRunningGuard running;
    mSafeStateFailure.clear();
    try {
        RunTestLoop();
    } catch (...) {
        // Nothing of a run-time error leaves the tick: the hardware goes to
        // its safe state and the run ends with Abort.
        const QString text = ErrorText::ErrorInCurrent(QStringLiteral("RunTestLoop"));
        modUtils::LogTest(text);
        EndInSafeState();
        // A run that broke off must not hand the device over to the heating characterization.
        mHcRequested = false;
        try {
            Variant msg(text + QStringLiteral("  Test aborted by system!"));
            RaiseAbort(msg);
        } catch (...) {
        }
    }
    mRunFinished = false;
    try {
        // Not done in a list run, nor with heating characterization enabled after the tests; there
        // the power-down is left to the steps that follow.
        if (!State().Resist.HcAfterRtEnabled && !mListRun) Cleanup();
    } catch (...) {
        EndInSafeState();
    }
    // Cleared before the hand-over, so a listener that asks RUNNING finds the engine idle. The
    // guard still holds the setup flag until this function returns.
    mRunning = false;
    if (mHcRequested) {
        try {
            BeginHcAfterRt();
        } catch (...) {
            modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("BeginHcAfterRt")));
        }
    }
}

// Called when a pass found nothing to do. On the real clock it sleeps for a millisecond, which
// keeps the polling from taking the whole processor.
void clsTestResist::IdleUntilDue() {
    if (!Clock::IsVirtual()) {
        Clock::Wait(0.001);
        return;
    }
    // On the virtual clock a pass that found nothing due moves time on to the
    // next due point, as the busy poll would on hardware.
    const float now = Now();
    // Zero means that no power check has been made in this run yet.
    float lastCheck = mTjCtrl.lastPowerCheck == 0.0f ? now : mTjCtrl.lastPowerCheck;
    // SecondsLeft gives whole seconds, and these offsets fit one that rounds: a check due at 0.6 s
    // with "not above zero" passes from 0.1 s on, while progress and readings, which need a
    // negative count, pass half a second after their nominal time. Change them together with the
    // conditions in CheckTestPower, IsProgressDue and IsReadDue.
    const float powerDue = std::max(modOps::GetLastReadTime(), lastCheck) + 0.1f;
    const float progressDue = mNextProgressTime + 0.5f;
    const float readDue = mNextReadTime + 0.5f;
    float target = std::min({powerDue, progressDue, readDue});
    // The small extra lands just behind the due point instead of on it. With 100.0 s now and a
    // reading due at 100.7 s, the clock moves by 0.7006 s.
    double dt = double(target) - double(now) + 0.0006;
    // A due point already in the past would give a step of zero or less and the loop would stand
    // still; the upper bound of 1 s keeps abort requests and events from waiting long.
    if (dt < Clock::PollStepSeconds) dt = Clock::PollStepSeconds;
    if (dt > 1.0) dt = 1.0;
    Clock::Advance(dt);
}

// Each pass does at most one larger job and then starts over, so the abort flag, pending events
// and the power check get their turn between jobs. Leaving the loop is the same for all endings:
// the flags and errText decide below which event closes the run.
void clsTestResist::RunTestLoop() {
    bool firstPass = true, readWarning = false, errorFlag = false;
    QString errText;
    VBArray readings = VBArray::Strings(0, 8);
    ServerState& st = State();
    for (;;) {
        if (mAbort) break;
        // Delivers calls such as Abort_Run or GoToNextTest while the loop occupies the thread;
        // mouse and keyboard events are held back.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Only a gain the client asked for is applied: the gain the set-up's
        // adjustment or the power check's step-down chose stays in force.
        if (mGainRequested && mReqServoGain != st.Instr.ServoGain) {
            // The gain goes into both the instrument state and setup item 2, so that the value
            // stored with the setup is the one in use.
            mGainRequested = false;
            st.Instr.ServoGain = mReqServoGain;
            st.Setup.SetupVals.set(2, Variant(mReqServoGain));
            int16_t noMin = 0;
            modOps::SetServoGain(noMin);
        }
        // The first test starts inside the loop, so its failure takes the same way out as a
        // failure later on.
        if (firstPass) {
            firstPass = false;
            mHcRequested = false;
            QString msg;
            // This reference temperature is compared with a new one at the end of a test, to judge
            // whether the coolant was stable enough for heating characterization.
            const bool ok = modOps::ReadTC(kTcTr, false, mTrAtStart, msg);
            // Without the start value that comparison would mean nothing, so the run stops here.
            // Plain resistance tests go on without it.
            if (!ok && st.Resist.HcAfterRtEnabled) {
                errText = QStringLiteral("Valid Tr readings are required for HC after RT ...  ");
                errorFlag = true;
                break;
            }
            if (!StartNextTest()) {
                errorFlag = true;
                mResuming = false;
                break;
            }
            mResuming = false;
        }
        // Setting up a test takes time, and the listener of the start event can set the abort
        // flag.
        if (mAbort) break;
        if (!CheckTestPower(readWarning, errText)) {
            errorFlag = true;
            break;
        }
        // A test skipped by the client is ended with force, which saves it but rules out heating
        // characterization. On false the next test is already running and the loop goes on.
        if (mNextTest) {
            mNextTest = false;
            if (EndCurrentTest(errorFlag, true)) break;
            continue;
        }
        if (IsTestDone()) {
            if (EndCurrentTest(errorFlag, false)) break;
            continue;
        }
        if (IsProgressDue()) {
            QString perr;
            Variant pwr = modProgress::PackProgressData(Variant(st.Instr.PortReads),
                                                        Variant(st.Tables.PowerReadTable), mPowerSampleCount,
                                                        mPowerSampleInterval, perr);
            // The booster voltage is re-adjusted at the pace of the progress reports. If that
            // fails the run stops before the report goes out.
            if (DevTypeFlag(3) == 1 && st.Comm.BoosterSetUp) {
                QString bmsg;
                const bool ok = modComm::AdjustBoosterV(bmsg);
                if (!bmsg.isEmpty()) RaiseUserMsg(bmsg, !ok);
                if (!ok) {
                    errText = bmsg;
                    errorFlag = true;
                    break;
                }
            }
            bool cancel = false;
            RaiseProgressPwr(pwr, cancel);
            SetNextProgressTime();
            continue;
        }
        if (!IsReadDue()) {
            IdleUntilDue();
            continue;
        }
        QString readErr;
        TakeTjTestReads(readings, readErr);
        if (!readErr.isEmpty()) {
            RaiseUserMsg(readErr, true);
            // Makes CheckTestPower hold back its routine message, so the reading error stays in
            // view until a reading succeeds.
            readWarning = true;
            // A reference or a channel out of its range makes the readings
            // meaningless: the test stops here.
            if (readErr == modMessages::TrOutOfRangeMsg() || readErr.startsWith(modMessages::TjChannelCorruptMsg())) {
                errText = readErr;
                errorFlag = true;
                break;
            }
        } else {
            readWarning = false;
            RaiseUserMsg(mBelowRefWarning.isEmpty() ? modMessages::TestWarningMsg() : mBelowRefWarning, false);
        }
        // A device that carries no current round after round (an open
        // connection) cannot reach equilibrium: the test stops instead of
        // running to the end of its table.
        if ((st.Msg.PortCurrentFlags & 1) != 0 && mDevicePower < 0.01f) ++mNoCurrentRounds;
        else mNoCurrentRounds = 0;
        // Only rounds in a row count: a single one with the flag clear or with 0.01 W or more sets
        // the counter back to zero. One round takes 15 s.
        if (mNoCurrentRounds >= kNoCurrentRoundsToStop) {
            errText = modMessages::NoPortCurrentMsg();
            errorFlag = true;
            break;
        }
        // Ends the whole run, not just this test: SaveTestResults leaves the limit text in the
        // message, and FinishTest starts no further test after a save that returned a text.
        if (mTjLimitHit) {
            if (EndCurrentTest(errorFlag, false)) break;
            continue;
        }
        // The listener finds its data by position: 1 texts of the channels, 2 equilibrium flags, 3
        // and 4 temperatures and resistances against the other two sensors, 5 the flag for all
        // channels, 6 graph data, 7 radiant power. Slot 0 stays empty.
        VBArray prog = VBArray::Variants(0, 7);
        prog.set(1, Variant(readings));
        prog.set(2, GetChEquilFlags());
        Variant temps, resists;
        GetAuxChData(temps, resists);
        prog.set(3, temps);
        prog.set(4, resists);
        prog.set(5, Variant(IsAllAtEquil()));
        QString gerr;
        prog.set(6, PackGraphData(gerr));
        prog.set(7, Variant(st.Ops.LedRadiantPower));
        Variant pv(prog);
        bool cancel = false;
        RaiseProgress(pv, cancel);
        // Comes after the progress event, so the client receives the reading that reached
        // equilibrium before it hears that the test has ended.
        if (IsAllAtEquil()) {
            const bool done = IsTestDone();
            bool noError = false;
            // Despite its name, noError turns true when the next test could not be started, and
            // then becomes the error flag of the run.
            const bool stop = EndCurrentTest(noError, false);
            errorFlag = noError;
            if (done && stop) break;
        }
    }

    // The order is that of precedence: a user abort comes before an error, an error before an
    // analyzer that could not be switched safe, and that before the temperature limit. A list run
    // that ends well raises nothing here, as RaiseEndTst has already told the client.
    if (mAbort) {
        CleanupAbort();
        Variant msg(QStringLiteral("Test aborted by user!"));
        RaiseAbort(msg);
    } else if (errorFlag) {
        // Starting a test in a sequence that is already finished counts as a normal end, not as an
        // abort.
        if (mRunFinished) {
            RaiseCompleted(false);
            return;
        }
        // A system abort leaves the hardware safe, in list-run mode too.
        EndInSafeState();
        Variant msg(Sentence(errText) + QStringLiteral("Test aborted by system!"));
        RaiseAbort(msg);
    } else if (!mSafeStateFailure.isEmpty()) {
        // A test whose end could not switch the analyzer safe did not end well.
        Variant msg(mSafeStateFailure + QStringLiteral("  Test aborted by system!"));
        RaiseAbort(msg);
    } else if (mTjLimitHit) {
        // The data file records the abort at the junction-temperature limit:
        // so does the run's end.
        Variant msg(TjLimitText());
        RaiseAbort(msg);
    } else if (!mListRun) {
        RaiseCompleted(false);
    }
    // The pass number is used in the title of a repeated list. The early return above does not
    // reach it.
    if (mRepeat && mListRun) ++mPass;
}

QString clsTestResist::TjLimitText() const {
    const QString text = QStringLiteral("Test aborted - junction temperature limit exceeded.");
    return mTjLimitCause.isEmpty() ? text : text + QStringLiteral(" ") + mTjLimitCause;
}

// Sets up the current test and, if that worked, tells the client with a block of start data. False
// means that no test is running, either because of an error that has been reported or because the
// sequence is finished.
bool clsTestResist::StartNextTest() {
    State().Resist.PowerCheckFirstRead = false;
    int16_t testNum = 0, numTests = 0;
    int32_t code = 0;
    QString msg;
    SetupTest(mCheckSupply, testNum, numTests, code, msg);
    RaiseUserMsg(msg, code != 0);
    if (code == 0) {
        VBArray sd = VBArray::Variants(0, kResistStartDataItems);
        // A finished sequence reports its last number, as mCurTest may stand elsewhere by then.
        sd.set(kResistStartCurrTest, Variant(int16_t(mRunFinished ? mNumTests : mCurTest)));
        sd.set(kResistStartNumTests, Variant(mNumTests));
        sd.set(kResistStartArrChEq, GetChEquilFlags());
        Variant temps, resists;
        GetAuxChData(temps, resists);
        sd.set(kResistStartAuxRData, resists);
        sd.set(kResistStartAuxTData, temps);
        int16_t dummy = 0;
        sd.set(kResistStartMultiActive, Variant(IsTestMultiActive(dummy)));
        QString gerr;
        sd.set(kResistStartGrData, PackGraphData(gerr));
        sd.set(kResistStartAirFlowKey, Variant(VB::SingleText(mTestFlow)));
        sd.set(kResistStartAirFlowCmd, Variant(mDevices->WindSpeedCmd()));
        sd.set(kResistStartTempKey, Variant(VB::SingleText(mTestTemp)));
        sd.set(kResistStartTempCmd, Variant(mDevices->tempCmd()));
        sd.set(kResistStartActiveChs, TestActiveChs());
        Variant data(sd);
        // The listener gets the abort flag itself by reference, so it can call the test off before
        // the first reading.
        RaiseStartTst(data, mAbort);
        if (mRunFinished) {
            CleanupTests();
            return false;
        }
        return true;
    }
    // After one of these three errors a record of the test is still saved; the other codes end
    // without one.
    if (code == kRTErrOscilEnd || code == kRTErrExcessBooster || code == kRTErrPwrCycFlowFailed) {
        bool more = false;
        FinishTest(code, more, msg, true);
    }
    return false;
}

// Returns false only when the run has to stop, with the reason filled in. Warnings are sent to the
// client and leave the result true.
bool clsTestResist::CheckTestPower(bool readWarning, QString& reason) {
    ServerState& st = State();
    if (mTjCtrl.lastPowerCheck == 0.0f) mTjCtrl.lastPowerCheck = Now();
    // Both the last reading and the last check must lie far enough back, so that a check does not
    // follow a reading at once and does not run on every pass.
    if (!(SecondsLeft(modOps::GetLastReadTime() + 0.6f) <= 0 && SecondsLeft(mTjCtrl.lastPowerCheck + 0.6f) <= 0))
        return true;
    int32_t code = 0;
    QString msg;
    float target = mCurTest >= 1 && size_t(mCurTest) < mTestPowers.size() ? mTestPowers[size_t(mCurTest)] : 0.0f;
    // In this mode the set point comes from the controller, so it is bounded again right before
    // use.
    if (st.Instr.PwrCtrlMode == kPwrCtrlAutoTj) mTjCtrlPower = std::min(mTjCtrlPower, AutoTjPowerCap());
    modOps::MonitorPower(mPowerSampleCount, mCheckSupply, target, mDevicePower, mTjCtrlPower, st.Comm.ICmdVolts, code,
                         msg);
    mTjCtrl.lastPowerCheck = Now();
    // Returns false so that the cases below can report and leave in one statement.
    auto abort = [&]() {
        reason = Sentence(msg);
        RaiseUserMsg(reason + QStringLiteral("Test aborted!"), true);
        return false;
    };
    switch (code) {
    case kRTErrOscilEnd:
    case kRTErrExcessBooster:
    case kRTErrRanConFailed:
    case kRTErrPwrCycFlowFailed: {
        bool more = false;
        // FinishTest may replace the text it is given; the copy keeps the original reason for the
        // abort message.
        QString fmsg = msg;
        FinishTest(code, more, fmsg, true);
        EndInSafeState();
        return abort();
    }
    // These faults take the hardware to its safe state straight away and save no results.
    case kRTErrExtSupply:
    case kRTErrOverWatt:
    case kRTErrBlownFuse:
        EndInSafeState();
        return abort();
    case kRTErrNone:
        // Held back while a reading error is on show or during the first reading of the
        // junction-temperature controller, so it does not overwrite a more important message.
        if (!readWarning && !st.Resist.PowerCheckFirstRead) RaiseUserMsg(modMessages::TestWarningMsg(), false);
        return true;
    default:
        RaiseUserMsg(msg, true);
        return true;
    }
}

// True tells the loop to stop. On false another test has been started and the loop can go on. The
// force argument, set when the client skips a test, bypasses the hand-over to heating
// characterization.
bool clsTestResist::EndCurrentTest(bool& errorFlag, bool force) {
    mHcRequested = false;
    bool save = true;
    QString trText, message;
    if (!force && !errorFlag && State().Resist.HcAfterRtEnabled && !mTjLimitHit && !mAbort) {
        SaveTestResults(0, message);
        // The results are on record now, so FinishTest further down must not write them a second
        // time.
        save = false;
        if (message.isEmpty()) {
            float tr = 0.0f;
            QString m;
            modOps::ReadTC(kTcTr, false, tr, m);
            // Up to 4 degrees of drift is accepted: from 25.0 at the start to 28.5 now is fine,
            // 30.0 is not. On success the function leaves before FinishTest, so the device is
            // handed over as it stands, without switching off and without an end event.
            if (std::fabs(tr - mTrAtStart) <= 4.0f) {
                mHcRequested = true;
                return true;
            }
            trText = QStringLiteral("Tr is not stable enough for Heating Characterization") + CRLF() +
                     QStringLiteral("Tr must be the coolant temperature ... test aborted.  ");
        }
    }
    errorFlag = false;
    bool more = false;
    FinishTest(0, more, message, save);
    // Goes out before the next test starts, so the client sees the end of one test before the
    // start of the next.
    RaiseEndTst(more);
    if (!trText.isEmpty() || !message.isEmpty()) RaiseUserMsg(trText + message, true);
    // A list run leaves the loop after each test, even with more to come, and needs another Run
    // for the next one.
    if (!mListRun && more) {
        if (!StartNextTest()) {
            errorFlag = true;
            return true;
        }
        return false;
    }
    return true;
}

// Switches off, saves, then moves on. The heating goes off before any file is written, so a slow
// or failing write does not prolong it. moreTests turns true only if the current test number has
// been advanced.
void clsTestResist::FinishTest(int32_t code, bool& moreTests, QString& message, bool save) {
    moreTests = false;
    try {
        // A board that could not be switched safe ends the run: the results
        // are saved, no further test starts.
        bool skip = !EndInSafeState();
        if (save) {
            SaveTestResults(code, message);
            // Whatever text the save produced ends the sequence, file errors included.
            skip = skip || !message.isEmpty();
        }
        if (!skip) {
            if (mCurTest < mNumTests) {
                modUtils::Wait(1.1f);
                State().OpsPulse.DemoStep = 0;
                ++mCurTest;
                moreTests = true;
            } else if (IsList() && SP(kSp_PwrAccType) != 2.0 && size_t(mCurTest) < mListTests.size()) {
                try {
                    // After the last test of a list the relay unit gets mode 2, where SetupTest
                    // sent mode 1 at the start. Codes that are not meant for a serial relay are
                    // left alone.
                    QString code232 = mRecal->SerialRelayCmd(mListTests[size_t(mCurTest)].relayCode);
                    int16_t unit = 0;
                    if (modComm::IsSerialRelayCode(code232, unit)) {
                        int16_t mode = 2;
                        modComm::RelaySerialComm(code232, mode);
                    }
                } catch (...) {
                    // A test without a relay key in the file switches nothing.
                }
            }
        }
        modSounds::DoubleRiseTone();
        // Between two tests the wind and temperature devices stay as they are; they are cleaned up
        // once the sequence ends.
        if (!moreTests) mDevices->Cleanup(mCondKind, message);
    } catch (...) {
        message = ErrorText::ErrorInCurrent(QStringLiteral("FinishTest"));
        EndInSafeState();
    }
}

// Writes the setup file, the data block and the curves for the graph store. The message doubles as
// the verdict, since FinishTest starts another test only if it comes back empty.
void clsTestResist::SaveTestResults(int32_t code, QString& message) {
    ServerState& st = State();
    bool write = false;
    bool wrote = false;
    try {
        wrote = modSetupFile::ReadWriteSetupFile(st.Setup.CurSetupName, write, Variant(st.Setup.ChCalData));
    } catch (...) {
        wrote = false;
    }
    if (!wrote) {
        message = QStringLiteral("Error: unsuccessful write of Setup File at end of Resistance Test");
    } else {
        // Each known code sets its own text, and success or an unlisted code clears what the
        // caller passed in.
        switch (code) {
        case 0: message.clear(); break;
        case 4: message = QStringLiteral("Power Oscillation Abort"); break;
        case 6:
            modSounds::RiseTone();
            // An interlock fault explains the shutdown better than the current limit, so that text
            // is used only when there is no such fault.
            message = modOps::InterlockFaultMsg();
            if (message.isEmpty())
                message = QStringLiteral("Power Booster is limited to ") + VB::CStr(st.Sys.SysParams.get(kSP_BoosterCurr)) +
                          QStringLiteral(" amps. ");
            break;
        // Here the text that the caller passed in stands.
        case 10: break;
        case 11:
            message = QStringLiteral("Coolant-Flow Fault");
            modSounds::RiseTone();
            break;
        default:
            message.clear();
            modSounds::RiseTone();
            break;
        }
    }
    // The limit text replaces whatever was set above, even a failed setup write, while file errors
    // further down are appended to it.
    if (mTjLimitHit) {
        message = TjLimitText();
        modSounds::AlarmTone();
    }
    QString err;
    WriteRTData(true, mTjLimitHit, err);
    if (!err.isEmpty()) message += CRLF() + err;
    // The junction-temperature controller derives the starting power of the next test from this
    // value.
    mLastTestPower = mDevicePower;
    QString gerr, perr;
    Variant gr = PackGraphData(gerr);
    if (!gerr.isEmpty()) message += CRLF() + gerr;
    Variant pwr = modProgress::PackProgressData(Variant(st.Instr.PortReads), Variant(st.Tables.PowerReadTable),
                                                mPowerSampleCount, mPowerSampleInterval, perr);
    if (!perr.isEmpty()) message += CRLF() + perr;
    // Must happen before FinishTest advances mCurTest, or the curves would be filed under the next
    // test.
    StoreTestGrData(mCurTest, gr, pwr);
}

// Each step is shielded from the failure of the one before, so the devices are cleaned up even if
// the data cannot be written. The hardware comes first because the heating must not wait for the
// disk.
void clsTestResist::CleanupAbort() {
    EndInSafeState();
    QString err;
    try {
        WriteRTData(true, mTjLimitHit, err);
    } catch (...) {
    }
    modSounds::DoubleRiseTone();
    try {
        mDevices->Cleanup(mCondKind, err);
    } catch (...) {
    }
}

bool clsTestResist::IsTestDone() {
    // This is not a pure query: for a sequence of one test the first call at equilibrium sounds
    // the tone and sets mEquilToneDone, and later calls pass this branch by.
    if (IsAllAtEquil() && !mEquilToneDone && mNumTests == 1) {
        modSounds::DoubleRiseTone();
        mEquilToneDone = true;
        return true;
    }
    const VBArray& rise = State().Resist.TjRiseTable;
    // The rise table has no column left. With 8 channels it holds 937 readings, nearly four hours
    // at 15 s each.
    if (mReadCount >= rise.UBound(2)) return true;
    const double crit = SP(kSP_EquilCrit);
    // A criterion of 1 or more is a number of readings instead of a tolerance: 40 ends the test at
    // the 40th reading, after about 10 minutes.
    if (crit >= 1.0 && mReadCount >= crit) return true;
    if (IsAllAtEquil() && (mNumTests > 1 || mRepeat)) return true;
    // Under the junction-temperature controller a test ends at its 61st reading at the latest,
    // after about a quarter of an hour.
    if (State().Instr.PwrCtrlMode == kPwrCtrlAutoTj && mReadCount > 60) return true;
    return false;
}

// The loop calls this after the progress event has been handled, so the 3 s begin when the
// listener is done.
void clsTestResist::SetNextProgressTime() { mNextProgressTime = Now() + 3.0f; }
bool clsTestResist::IsProgressDue() const { return SecondsLeft(mNextProgressTime) < 0; }
bool clsTestResist::IsReadDue() const { return SecondsLeft(mNextReadTime) < 0; }

// ----------------------------------------------------------------- reads --

void clsTestResist::TakeTjTestReads(VBArray& readings, QString& errText) {
    // One measuring round. The order matters: limits are checked on the raw junction readings,
    // then the power is computed, then the rise table is filled, from which NewTables builds the
    // resistances; WriteRTData prints those, and the controller judges their steadiness.
    errText.clear();
    ServerState& st = State();
    // Added to the old due time rather than to the current time, so the time a reading takes does
    // not push the 15 s schedule back.
    mNextReadTime += 15.0f;
    try {
        mTjReads = VBArray::Singles(0, 10);
        mVjReads = VBArray::Singles(0, 8);
        mLastReads = VBArray::Singles(0, 10);
        VBArray recals = mRecal->CurrRecals();
        VBArray active(VarType::Integer, 1, 8);
        for (int c = 1; c <= 8; ++c) active.at<int16_t>(c) = mActiveChs.get(c).toBool() ? int16_t(-1) : int16_t(0);
        bool recal = false, invert = false;
        modOps::GetResistReads(mTjReads, mVjReads, recals, mLastReads, int16_t(2 - mReadCount), active, errText, recal,
                               invert);
        const float tr = PortRead(3);
        // PortRead(3) is the reference temperature. The loop recognizes this error and stops the
        // test, because each rise is measured against that value.
        if (tr > 200.0f || tr < 0.0f) errText = modOps::TrFaultAbort();
        if (st.Msg.PortCurrentFlags == 0) st.Msg.TestWarningCode = st.OpsTiming.MeasDelayStatus;
        // A single test with the power set at the panel is exempt from the limit; in a sequence it
        // applies in that mode too.
        if (st.Instr.PwrCtrlMode != kPwrCtrlPanelPot || mNumTests > 1) {
            const double limit = SP(kSP_JcnTempLimit);
            for (int c = 1; c <= 8; ++c) {
                if (mTjReads.at<float>(c) > limit && mActiveChs.get(c).toBool()) {
                    // Returns before the round is counted, so the reading over the limit adds no
                    // column to the rise table and no line during the run.
                    mTjLimitHit = true;
                    mTjLimitCause = modOps::JunctionRailText(mVjReads.at<float>(c));
                    return;
                }
            }
        }
        modOps::CalcDevicePower(mDevicePower);
        st.Resist.MeasuredPower = mDevicePower;
        const float p = mDevicePower;
        // Chooses the decimals for about four significant digits; 2.3025851 is the natural
        // logarithm of 10. For 12.3 W the logarithm rounds down to 1, giving 2 decimals and
        // "12.30"; 0.5 W gives 4 decimals. The factor 1.001 moves values just below a power of
        // ten, such as 9.9996, up to the next step, where they would round to anyway.
        const int16_t d = p <= 0.1f ? int16_t(5) : int16_t(3 - std::floor(std::log(1.001 * p) / 2.3025851));
        mPowerText = FixedDec(p, d);
        if (p < 0.1f && mPowerText.size() >= 2) mPowerText = QStringLiteral(" ") + mPowerText.right(mPowerText.size() - 2);
        // From here on the count is the number of this round, starting at 1, and serves as its
        // column in the rise table.
        ++mReadCount;
        // SetupTest muted the port warnings for the power step. The first round lifts the mute, or
        // the second one under the junction-temperature controller, which starts at low power.
        st.Ops.PortWarnMute = st.Instr.PwrCtrlMode == kPwrCtrlAutoTj && mReadCount < 2;
        bool corrupt = false, lowRise = false;
        QString corruptCause;
        int lowestCh = 0;
        float lowest = 0.0f;
        VBArray& rise = st.Resist.TjRiseTable;
        const VBArray& idx = st.Tables.ActiveChIndex;
        const VBArray& tct = st.Tables.TestChannelTable;
        for (int c = 1; c <= 8; ++c) {
            if (tct.at<int16_t>(mCurTest, c) == 0) continue;
            const float tj = mTjReads.at<float>(c);
            // The cause is taken from the first corrupt channel; later ones do not replace it.
            if (tj < -10.0f) {
                if (!corrupt) corruptCause = modOps::JunctionRailText(mVjReads.at<float>(c));
                corrupt = true;
            }
            // The rise table has one row per active channel, not per channel number, so the row
            // must be looked up. The bounds test protects the table when its size and the index do
            // not match.
            const int pos = idx.at<int16_t>(c);
            const float r = tj - tr;
            if (pos >= rise.LBound(1) && pos <= rise.UBound(1) && mReadCount <= rise.UBound(2))
                rise.at<float>(pos, mReadCount) = r;
            if (r < 10.0f) lowRise = true;
            if (lowestCh == 0 || r < lowest) {
                lowestCh = c;
                lowest = r;
            }
            // The first reading seeds both extremes. Starting from the zeros of a new array, the
            // minimum would stay at 0 for a device that only warms up.
            if (mReadCount == 1 || r > mMaxRise.at<float>(c)) mMaxRise.at<float>(c) = r;
            if (mReadCount == 1 || r < mMinRise.at<float>(c)) mMinRise.at<float>(c) = r;
        }
        if (corrupt) {
            modSounds::AlarmTone();
            // The cause follows the fixed text, which is why the loop compares only the start of
            // the message.
            errText = modMessages::TjChannelCorruptMsg() + corruptCause;
        }
        if (lowRise && st.Instr.PwrCtrlMode != kPwrCtrlAutoTj) st.Msg.TestWarningCode = mNumActiveChs > 1 ? 5 : 4;
        // A heated junction below its reference, read after read: the warning
        // points at the channel's junction calibration, at every read while it holds.
        mBelowRefReads = lowestCh != 0 && modMessages::BelowReference(lowest) ? mBelowRefReads + 1 : 0;
        mBelowRefWarning = mBelowRefReads >= modMessages::kBelowReferenceReads
                               ? modMessages::JunctionBelowReferenceMsg(lowest, lowestCh)
                               : QString();
        // With the calibration taken from a table, readings outside the table make the resistances
        // unusable. State 1 notes that, and it is also the state a run starts in.
        if (SetupInt(3) == 1) {
            const bool out = st.Regs.TabLookupFailed;
            if (mTjTableState == 1 && !out) {
                mTjTableState = 0;
                // The readings are back inside the table: the histories start anew, so values from
                // outside do not enter the smoothing or the equilibrium test.
                mRthHist = VBArray(VarType::Single, 1, 8, 0, 21);
                mRthSmooth = VBArray(VarType::Single, 1, 8, 0, 21);
                mEquilFlags = VBArray(VarType::Integer, 0, 8);
            }
            if (out) {
                mTjTableState = 1;
                st.Msg.TestWarningCode = 3;
            }
        }
        NewTables(readings);
        // WriteRTData sets the text only on failure, so an error found above survives a successful
        // write.
        WriteRTData(false, false, errText);
        if (st.Instr.PwrCtrlMode == kPwrCtrlAutoTj) AutoTjController(errText);
        modUtils::Wait(0.02f);
    } catch (...) {
        errText = ErrorText::ErrorInCurrent(QStringLiteral("TakeTjTestReads"));
    }
}

// A proportional-integral step: e is the distance to the target, P the measured power, and the
// result is left in mTjCtrlPower. Both gains must be set and P must not be zero, since the limits
// below work with changes relative to P.
void clsTestResist::Compute(float e, float target, float P) {
    mTjCtrlPower = mTjCtrl.gainP * e + mTjCtrl.gainI * mTjCtrl.integral;
    const float r = (mTjCtrlPower - P) / P;
    // g is the part of the whole way from the reference temperature to the target that is still to
    // go, and r the relative power change asked for. With a target of 100, a reference of 25 and a
    // junction at 70, g is 30 / 75 = 0.4.
    const float g = std::fabs(e / (target - mTjCtrl.tr0));
    // Near the target, within 10 degrees or 15 percent of the full span if that is more, the fuse
    // checks are switched on.
    if (e < std::max(10.0f, (target - mTjCtrl.tj0) * 0.15f)) {
        int16_t on = -1, remember = 0;
        modOps::EnableFuseChecks(on, remember);
    }
    // Power may rise by no larger share than the share of the way still to go. With g at 0.4 and
    // 10 W measured, a request for 16 W is cut to 14 W. This keeps the junction from overshooting.
    if (e > 2.0f && r > g) {
        const float cap = (1.0f + g) * P;
        if ((mTjCtrlPower - cap) / P > 0.01f) {
            mTjCtrlPower = cap;
            // The integral is worked back so that the formula yields exactly the cut value;
            // otherwise it would go on growing and break through in the next round.
            mTjCtrl.integral = (cap - e * mTjCtrl.gainP) / mTjCtrl.gainI;
        }
    }
    // Whatever the arithmetic asks for, the set point never exceeds the
    // absolute cap of the stage.
    const float absCap = AutoTjPowerCap();
    // The negated comparison also catches a value that is not a number, which a plain "greater
    // than" would let pass.
    if (!(mTjCtrlPower <= absCap)) mTjCtrlPower = absCap;
    if (mTjCtrlPower < 0.0f) mTjCtrlPower = 0.0f;
}

// Runs once per round in one of three states. While riseRead is 0 the power ramps up until the
// junction responds; then Compute steers toward the target; once settled, the power is held and
// equilibrium can be declared.
void clsTestResist::AutoTjController(QString& errText) {
    try {
        ServerState& st = State();
        const float P = st.Resist.MeasuredPower;
        const int16_t ch = st.Setup.HeatActiveSenseCh;
        const float tj = mTjReads.at<float>(std::clamp<int>(ch, 0, 10));
        // The target is taken in whole degrees, halves to the even side: 84.5 becomes 84 and 85.5
        // becomes 86.
        const float target = float(VB::RoundHalfEven(mTestPowers[size_t(mCurTest)]));
        const float e = target - tj;
        mTjCtrl.integral += e;
        // The first test of a run records the cold junction and the reference temperature, which
        // later tests go on using. A later test that starts warm can therefore pass the ramp at
        // its first reading.
        if (mReadCount == 1) {
            if (mCurTest == 1) {
                mTjCtrl.tj0 = tj;
                mTjCtrl.tr0 = PortRead(3);
                mTjCtrl.adjLog[1] = mTjCtrl.adjLog[2] = 0;
                mTjCtrl.riseRead = 0;
                mTjCtrl.errHist[1] = e;
            } else {
                // The gains of the previous test still hold, so the integral is chosen to make the
                // formula give the starting power that SetupTest computed.
                mTjCtrl.integral = (mTjCtrlPower - e * mTjCtrl.gainP) / mTjCtrl.gainI;
            }
            mTjCtrlSettleCount = 0;
        }
        const float threshold = std::max(10.0f, (target - mTjCtrl.tj0) * 0.15f);
        if (mTjCtrl.riseRead == 0) {
            const float rise = tj - mTjCtrl.tj0;
            if (P > 0.0f && rise > 0.0f) {
                // The gains come from the observed response in watts per degree: with 5 W and a
                // rise of 20 degrees that is 0.25, so gainI is 0.125 and gainP 0.165. They are
                // refined on each round of the ramp, and the integral is set to reproduce the
                // present power at the previous error.
                mTjCtrl.gainI = 0.5f * P / rise;
                mTjCtrl.gainP = 0.66f * P / rise;
                mTjCtrl.integral = (P - mTjCtrl.gainP * mTjCtrl.errHist[1]) / mTjCtrl.gainI + e;
            }
            // The ramp ends once the rise passes 10 degrees or 15 percent of the span, whichever
            // is more. From a start at 25 to a target of 125 that takes more than 15 degrees.
            if (rise > threshold) mTjCtrl.riseRead = mReadCount;
        }
        st.Resist.PowerCheckFirstRead = mReadCount <= 1;
        if (mTjCtrl.riseRead == 0) {
            // The ramp: three times the power each round, within the cap.
            mTjCtrlPower = std::min(3.0f * P, AutoTjPowerCap());
        } else if (mTjCtrlSettling) {
            Compute(e, target, P);
        } else if (std::fabs(e) > 2.0f) {
            // The held power has let the junction drift by more than 2 degrees, so steering starts
            // again. With this integral the formula gives the measured power plus gainI times e, a
            // small correction instead of a jump.
            mTjCtrlSettleCount = 0;
            mTjCtrlSettling = true;
            mTjCtrl.integral = e + (P - e * mTjCtrl.gainP) / mTjCtrl.gainI;
            Compute(e, target, P);
        } else {
            // On target: the measured power itself becomes the set point, so the device sees
            // constant power.
            mTjCtrlPower = P;
        }
        if (ch >= 1 && ch <= 8) {
            const float h1 = mRthHist.at<float>(ch, 1), h5 = mRthHist.at<float>(ch, 5);
            // Compares the newest resistance with the one four rounds, or one minute, earlier.
            // Without a first value u is 1, which counts as unsteady.
            const float u = h1 != 0.0f ? std::fabs(h1 - h5) / h1 : 1.0f;
            if (u < 0.1f && mTjCtrlSettling) {
                // Four such rounds are needed, with the power within 2 percent and the junction
                // within 2 degrees of the target. A round that misses does not set the count back.
                if (P > 0.0f && std::fabs(mTjCtrlPower - P) / P < 0.02f && std::fabs(e) < 2.0f) ++mTjCtrlSettleCount;
                if (mTjCtrlSettleCount > 3) {
                    // Equilibrium is to be judged only from readings at held power, so the
                    // histories gathered while the power was moving are dropped.
                    mTjCtrlSettling = false;
                    mRthHist = VBArray(VarType::Single, 1, 8, 0, 21);
                    mRthSmooth = VBArray(VarType::Single, 1, 8, 0, 21);
                    mEquilFlags = VBArray(VarType::Integer, 0, 8);
                }
            }
        }
        // Shifted from the old end so that no value is overwritten before it is moved; slot 1 then
        // takes the newest error.
        for (int i = 5; i >= 2; --i) mTjCtrl.errHist[i] = mTjCtrl.errHist[i - 1];
        mTjCtrl.errHist[1] = e;
        float d[5];
        // d[1] is the newest step between two errors and d[4] the oldest.
        for (int i = 1; i <= 4; ++i) d[i] = mTjCtrl.errHist[i + 1] - mTjCtrl.errHist[i];
        // adjLog[1] counts the gain corrections of the run, at most two, and adjLog[2] holds the
        // reading of the last one. More than three readings must pass in between, so a correction
        // can show its effect first.
        if (mReadCount > 5 && mTjCtrl.riseRead > 0 && mTjCtrl.adjLog[1] < 2 && mReadCount > mTjCtrl.adjLog[2] + 3) {
            for (int k = 1; k <= 2; ++k) {
                // The first pass looks for a strong swing of more than 5 degrees between
                // successive steps, the second for one of more than 2.5. Steps of -3, 3, -3, 3
                // differ by 6 each and count as strong. Four alternating steps are required, so a
                // single jump is not taken for oscillation.
                const float t = 5.0f / float(k);
                const bool osc = (d[4] - d[3] > t && d[2] - d[3] > t && d[2] - d[1] > t) ||
                                 (d[3] - d[4] > t && d[3] - d[2] > t && d[1] - d[2] > t);
                if (!osc) continue;
                mTjCtrl.gainP *= k == 1 ? 0.5f : 0.6f;
                mTjCtrl.gainI *= 0.9f;
                modFiles::WriteTestLog(kTestResist, QStringLiteral("Final Target-Tj Gain Adj: ") + Fmt(k, "#") +
                                                        QStringLiteral("  ") + Fmt(mReadCount, "#"));
                // The errors have been shifted by now, so slot 2 holds the previous round. The
                // integral is refitted because the old one belongs to the old gains, and the set
                // point is computed again within the same round.
                mTjCtrl.integral = (P - mTjCtrl.gainP * mTjCtrl.errHist[2]) / mTjCtrl.gainI + e;
                Compute(e, target, P);
                mTjCtrl.adjLog[2] = mReadCount;
                ++mTjCtrl.adjLog[1];
                break;
            }
        }
        if (!std::isfinite(mTjCtrlPower)) mTjCtrlPower = P;
    } catch (...) {
        errText = ErrorText::ErrorInCurrent(QStringLiteral("AutoTjController"));
    }
}

// No channel counts as settled while the controller is still steering, whatever its flag says.
bool clsTestResist::IsChAtEquil(int16_t ch) const {
    if (ch < 1 || ch > 8 || mTjCtrlSettling) return false;
    return mEquilFlags.at<int16_t>(ch) == 1;
}

bool clsTestResist::IsAllAtEquil() const { return mEquilFlags.at<int16_t>(0) == 1; }

// Slots 1 to 8 match the channel numbers; slot 0 stays empty.
Variant clsTestResist::GetChEquilFlags() const {
    VBArray f = VBArray::Variants(0, 8);
    for (int16_t c = 1; c <= 8; ++c) f.set(c, Variant(IsChAtEquil(c)));
    return Variant(f);
}

// Kind 2 uses the sensor behind PortRead(0), kind 3 the one behind PortRead(4). Both texts stay
// empty for another kind or a temperature outside 0 to 200, and the callers show a blank then.
void clsTestResist::GetAuxChValue(int kind, int16_t ch, QString& temp, QString& resist) {
    temp.clear();
    resist.clear();
    float T;
    if (kind == 2) T = PortRead(0);
    else if (kind == 3) T = PortRead(4);
    else return;
    if (!(T > 0.0f && T < 200.0f)) return;
    temp = Fmt(T, "#.0");
    try {
        const float tj = mTjReads.at<float>(ch), tr = PortRead(3);
        const float R = mRthSmooth.at<float>(ch, 0);
        // Converts the smoothed resistance against the reference to the other sensor by the ratio
        // of the temperature differences. With a junction at 100, a reference at 25, the sensor at
        // 40 and 7.5 °C/W, the result is 60 * 7.5 / 75 = 6.0. If junction and reference are equal
        // the quotient is not finite and the text stays empty.
        const float x = ((tj - T) * R) / (tj - tr);
        if (std::isfinite(x)) resist = modProgress::FormatSignedValue(x);
    } catch (...) {
    }
}

// Row 1 holds the values for the sensor of kind 2 and row 2 those of kind 3, with the channel as
// column. Row 0 and column 0 are not filled.
void clsTestResist::GetAuxChData(Variant& temps, Variant& resists) {
    VBArray t(VarType::String, 0, 2, 0, 8), r(VarType::String, 0, 2, 0, 8);
    for (int16_t c = 1; c <= 8; ++c) {
        QString a, b;
        GetAuxChValue(2, c, a, b);
        t.set(1, c, Variant(a));
        r.set(1, c, Variant(b));
        GetAuxChValue(3, c, a, b);
        t.set(2, c, Variant(a));
        r.set(2, c, Variant(b));
    }
    temps = Variant(t);
    resists = Variant(r);
}

// --------------------------------------------------------- device commands --

int16_t clsTestResist::ListAirFlowUnits() const { return State().Setup.RLAirFlowUnits; }

// With a wind table the units play no part, as the table turns the value into a command. Nothing
// is reported from here; SetCommCmds is the variant that passes failures on.
void clsTestResist::SendFlow(float flow, int16_t units) {
    if (mDevices->UseWindTable()) mDevices->SetWindSpeed(flow);
    else modOps::SetSerialWindSpeed(flow, units);
}

// Takes the conditions of the current test from the plan and sends them to the devices. An empty
// result means success; a test number beyond the plan comes back as an error text through the
// bounds-checked access.
QString clsTestResist::SetCommCmds(float& targetTemp, float& targetWind, QString& tempCmd, QString& windCmd) {
    targetTemp = 0.0f;
    targetWind = 0.0f;
    tempCmd.clear();
    windCmd.clear();
    try {
        const size_t t = size_t(mCurTest);
        if (IsList()) {
            const ListTest& l = mListTests.at(t);
            // Restores the planned set value, so a change made through let_TestPwr is gone after
            // this call.
            mTestPowers.at(t) = l.pwr;
            mTestFlow = l.flow;
            mTestTemp = l.temp;
        } else {
            const MatrixTest& m = mMatrixTests.at(t);
            mTestPowers.at(t) = m.pwr;
            mTestFlow = m.flow;
            mTestTemp = 0.0f;
        }
        targetWind = mTestFlow;
        targetTemp = mTestTemp;
        mDevices->ClearCmds(QStringLiteral("No file"));
        // A device that does not take its command is reported: the test would
        // otherwise run at a condition other than its own.
        QString failure;
        const QString kFailed = QStringLiteral(" failed!");
        // Nothing is sent when a booster current is configured, or for a flow of -1, which stands
        // for no air flow.
        if (SP(kSP_BoosterCurr) == 0.0 && mTestFlow >= 0.0f) {
            if (mDevices->UseWindTable()) {
                mDevices->SetWindSpeed(mTestFlow);
                windCmd = mDevices->WindSpeedCmd();
                // The device layer marks failure only by this ending of its command text, so the
                // wording must match on both sides.
                if (windCmd.endsWith(kFailed)) failure = windCmd;
            } else {
                failure = modOps::SetSerialWindSpeedChecked(mTestFlow,
                                                            IsList() ? ListAirFlowUnits() : State().Setup.RMAirFlowCtrl);
            }
        }
        // Leaves out both the marker -1 for no temperature and a set value of zero.
        if (mTestTemp >= 0.1f) {
            mDevices->SetTemp(mTestTemp);
            tempCmd = mDevices->tempCmd();
            // An air-flow failure found first is the one reported.
            if (failure.isEmpty() && tempCmd.endsWith(kFailed)) failure = tempCmd;
        }
        return failure;
    } catch (...) {
        return ErrorText::ErrorInCurrent(QStringLiteral("SetCommCmds"));
    }
}

// ------------------------------------------------------------- hand-over --

QString clsTestResist::GetHtgCharFileName() {
    // Returns a base name without ending whose heating file does not exist yet: "Part_Eqx.txt"
    // gives "Part", then "Part_1", "Part_2" and so on. PrepareTestRun sees to it that mEqxName has
    // the ending removed here. If all the names up to 2000 are taken the result is empty.
    const ServerState& st = State();
    const QString folder = st.Core.DataRoot + st.Core.DataDirs.get(kDirHeating).toString() + st.Setup.CurSetupName +
                           QStringLiteral("\\");
    QString err;
    modFiles::DirCheck(folder, err);
    QString base;
    modNumeric::EndsWithSuffix(mEqxName, QStringLiteral("_Eqx.txt"), base);
    for (int i = 0; i <= 2000; ++i) {
        const QString cand = i == 0 ? base : base + QStringLiteral("_") + Fmt(i, "#");
        if (!modFiles::FileExists(folder + cand + QStringLiteral("_HtgChar.txt"))) return cand;
    }
    return QString();
}

// Hands the device to the heating characterization. The test number, test count and power mode are
// stored for ResumeAfterHc, and this has to be done before the event, whose listener may act at
// once.
void clsTestResist::BeginHcAfterRt() {
    ServerState& st = State();
    VBArray pass = VBArray::Variants(1, 3);
    const int16_t ch = st.Setup.HeatActiveSenseCh;
    pass.set(1, Variant(ch));
    const QString name = GetHtgCharFileName();
    pass.set(2, Variant(name));
    pass.set(3, Variant(st.Resist.MeasuredPower));
    st.Resist.HcChannel = ch;
    st.Resist.HcFileBase = name;
    st.Resist.HcPower = st.Resist.MeasuredPower;
    st.Resist.HcRecal = mRecal->CurrRecal(ch);
    st.Resist.HcSavedTest = mCurTest;
    st.Resist.HcSavedNumTests = mNumTests;
    st.Resist.HcSavedPwrMode = st.Instr.PwrCtrlMode;
    Variant pv(pass);
    RaiseStartHCafterRT(pv);
}

// True means that another test has been prepared and a Run is needed to start it. After test 2 of
// 5 the run resumes with test 3; after the last test, or if the preparation fails, the sequence is
// closed and the result is false.
bool clsTestResist::ResumeAfterHc() {
    ServerState& st = State();
    const bool resuming = st.Resist.HcSavedTest < st.Resist.HcSavedNumTests;
    // Must be set before SetUp: it keeps the saved numbers, the graph store and the full data file
    // of the run. The first pass of RunTestLoop clears it.
    mResuming = resuming;
    st.Instr.PwrCtrlMode = st.Resist.HcSavedPwrMode;
    // Phase 3 again, with the compliance of the run: the heating
    // characterization chose its own from the channel's calibration.
    VBArray a = VBArray::Variants(0, 4);
    a.set(1, Variant(int16_t(kResistSetup3)));
    a.set(2, Variant(!resuming));
    a.set(3, Variant(true));
    a.set(4, Variant(mCompliance));
    modUtils::Wait(0.5f);
    if (resuming) {
        QString err;
        SetUp(Variant(a), err);
        mCheckSupply = !resuming;
        if (!err.isEmpty()) {
            // The next test cannot be prepared: the sequence ends here.
            const QString msg = QStringLiteral("The resistance tests cannot resume after the heating "
                                               "characterization: ") + err;
            modUtils::LogTest(msg);
            RaiseUserMsg(msg, true);
            CleanupTests();
            mRunFinished = true;
            return false;
        }
    } else {
        CleanupTests();
        mRunFinished = true;
    }
    return resuming;
}

// ---------------------------------------------------------------- set-up --

float clsTestResist::TestFlowOf(int16_t t) const {
    // -1 is the marker for no air flow, so a test number past the end of the plan reads like a
    // test without flow.
    if (IsList()) return size_t(t) < mListTests.size() ? mListTests[size_t(t)].flow : -1.0f;
    return size_t(t) < mMatrixTests.size() ? mMatrixTests[size_t(t)].flow : -1.0f;
}

// Reads the matrix row by row: a row carries the power, and each ticked cell adds a test with the
// air flow of its column. A row of 5 W with two cells ticked followed by one of 10 W with none
// gives three tests.
QString clsTestResist::SetupMatrixTests() {
    ServerState& st = State();
    mListTests.assign(2, ListTest{});
    mCurTest = 0;
    mNumTests = 0;
    mCondKind = 0;
    st.Instr.PwrCtrlMode = st.Setup.RMPwrCtrl;
    // Entry 0 is a filler, so tests can be addressed by their number from 1.
    mMatrixTests.assign(1, MatrixTest{});
    for (int r = 1; r <= 6; ++r) {
        const SetupMatrixRow& row = st.Setup.RMTestRows[r];
        const float P = row.Value;
        bool S = false;
        for (int k = 1; k <= 11; ++k) {
            if (!row.Cells[k]) continue;
            mMatrixTests.push_back({P, float(VB::Val(st.Setup.RMAirFlowHdrs[k]))});
            S = true;
        }
        // With the power set at the panel the row's value does not matter; only ticked cells
        // count, and rows are not checked.
        if (st.Instr.PwrCtrlMode == kPwrCtrlPanelPot) continue;
        // The first row without power and without ticked cells ends the matrix, so rows below it
        // are not read.
        if (P <= 0.0f) {
            if (S) return QStringLiteral("Invalid Heating Power Command");
            break;
        }
        if (!S) mMatrixTests.push_back({P, -1.0f});
    }
    // Only the filler is present. With panel power a single test without air flow is still valid,
    // so one is added.
    if (mMatrixTests.size() == 1) {
        if (st.Instr.PwrCtrlMode == kPwrCtrlPanelPot) mMatrixTests.push_back({0.0f, -1.0f});
        else return QStringLiteral("Need at least 1 test");
    }
    mNumTests = int16_t(mMatrixTests.size() - 1);
    mCurTest = 1;
    // Needs mNumTests, because the channel table gets its rows from it.
    SetSelChannels(st.Setup.RMActiveChs, 8);
    mTestPowers.assign(size_t(mNumTests) + 1, 0.0f);
    for (int t = 1; t <= mNumTests; ++t) mTestPowers[size_t(t)] = mMatrixTests[size_t(t)].pwr;
    return CheckLookups();
}

// selChs is counted from 1, so it must have n + 1 elements. The matrix has one selection for all
// tests, and it is copied into each row of the table.
void clsTestResist::SetSelChannels(const bool* selChs, int n) {
    VBArray& tct = State().Tables.TestChannelTable;
    // At least 8 rows, so the bounds stay the same for small plans. Column 0 is for the relay
    // code, columns 1 to 8 for the channels.
    tct = VBArray(VarType::Integer, 1, std::max<int>(8, mNumTests), 0, 9);
    VBArray sel(VarType::Boolean, 1, n);
    for (int j = 1; j <= n; ++j) sel.set(j, Variant(bool(selChs[j])));
    mRecal->SetCalOffsets(sel);
    for (int t = tct.LBound(1); t <= tct.UBound(1); ++t)
        for (int j = 1; j <= n; ++j)
            if (selChs[j]) tct.at<int16_t>(t, j) = -1;
}

QString clsTestResist::SetupListTests() {
    ServerState& st = State();
    mCondKind = 1;
    mCurTest = 0;
    // Set before the list is checked, since the limits for the power field depend on the mode.
    st.Instr.PwrCtrlMode = st.Setup.RLPowerMode;
    const VBArray& lines = st.Setup.RLTests.array();
    mNumTests = int16_t(lines.UBound());
    mCurTest = 1;
    // The check comes before parsing: ParseTestList converts loosely and would turn a mistyped
    // field into a number.
    const QString bad = CheckTestList(lines);
    if (!bad.isEmpty()) return bad;
    ParseTestList(lines);
    FillSwArrayList();
    FillRelayCodeList();
    // Bit 0 of the flags reports the temperature table. Without it a list that asks for
    // temperatures could not command them.
    if (ListHasTemp() && (mDevices->CommFlags() & 1) == 0)
        return QStringLiteral("Temperature Lookup file is missing from SerialLookup directory.");
    return CheckLookups();
}

// Stops at the first field that breaks a rule and names line, content and what is allowed. An
// upper bound of 0 in q means that none is known.
QString clsTestResist::CheckTestList(const VBArray& lines) const {
    const ServerState& st = State();
    // The set value of the power column by power-control mode: what it is,
    // and the most the analyzer can give.
    const double amps = std::max(double(st.Sys.CurrHi), SP(kSP_BoosterCurr));
    struct Quantity { QString what; double most; QString unit; };
    Quantity q;
    switch (st.Instr.PwrCtrlMode) {
    case kPwrCtrlAutoCurr: q = {QStringLiteral("a heating current"), amps, QStringLiteral("A")}; break;
    case kPwrCtrlAutoTj: q = {QStringLiteral("a junction temperature"), SP(kSP_JcnTempLimit), QStringLiteral("°C")}; break;
    // The most power is the larger of the two current ratings times the voltage limit: 10 A and 50
    // V would allow 500 W.
    case kPwrCtrlAutoWatt: q = {QStringLiteral("a heating power"), amps * SP(kSp_VoltLimit), QStringLiteral("W")}; break;
    default: q = {QString(), 0.0, QString()}; break;   // the panel sets the power
    }
    auto number = [](const QString& field, double& v) {
        bool ok = false;
        v = field.trimmed().toDouble(&ok);
        return ok && std::isfinite(v);
    };
    auto quoted = [](const QString& t) { return QStringLiteral("\"") + t + QStringLiteral("\""); };
    for (int i = 1; i <= lines.UBound(); ++i) {
        const QString line = lines.get(i).toString();
        const QString head = QStringLiteral("Condition list line ") + QString::number(i) + QStringLiteral(" (") +
                             quoted(line) + QStringLiteral(")");
        // Empty fields are kept by the split, so a line with 12 commas has 13 fields even if some
        // are blank.
        const QStringList f = line.split(QLatin1Char(','));
        if (f.size() != kRListParamMax) {
            QString text = head + QStringLiteral(" has ") + QString::number(f.size()) +
                           QStringLiteral(" fields: it must have 13, separated by commas (test, power, air flow, "
                                          "temperature, channels 1 to 8, relay key).");
            if (f.size() > kRListParamMax)
                text += QStringLiteral(" A number written with a decimal comma splits into two fields: use a "
                                       "decimal point.");
            return text;
        }
        double v = 0.0;
        // The field constants count from 1, the list from 0.
        const QString& power = f[kRListParamPower - 1];
        if (q.what.isEmpty()) {
            if (!number(power, v))
                return head + QStringLiteral(": its power field holds ") + quoted(power) +
                       QStringLiteral("; it must be a number.");
        } else if (!number(power, v) || !(v > 0.0) || (q.most > 0.0 && v > q.most)) {
            // (Without the analyzer's ranges only the lower bound is known.)
            return head + QStringLiteral(": its power field holds ") + quoted(power) + QStringLiteral("; it must be ") +
                   q.what + QStringLiteral(" above 0") +
                   (q.most > 0.0 ? QStringLiteral(" and at most ") + VB::SingleText(float(q.most)) + QStringLiteral(" ") + q.unit
                                 : QStringLiteral(" ") + q.unit) +
                   QStringLiteral(".");
        }
        const QString& flow = f[kRListParamAirFlow - 1];
        if (!flow.isEmpty() && (!number(flow, v) || v < 0.0))
            return head + QStringLiteral(": its air-flow field holds ") + quoted(flow) +
                   QStringLiteral("; it must be empty (no air flow) or a number of 0 or more.");
        const QString& temp = f[kRListParamTemp - 1];
        if (!temp.isEmpty() && !number(temp, v))
            return head + QStringLiteral(": its temperature field holds ") + quoted(temp) +
                   QStringLiteral("; it must be empty (no chamber temperature) or a number of °C.");
        for (int c = 1; c <= 8; ++c) {
            const QString& flag = f[kRListParamCh1 - 1 + c - 1];
            // The flag is read into v before its value is compared, so the order within the
            // condition matters.
            if (!flag.trimmed().isEmpty() && (!number(flag, v) || (v != 0.0 && v != 1.0 && v != -1.0)))
                return head + QStringLiteral(": its channel ") + QString::number(c) + QStringLiteral(" field holds ") +
                       quoted(flag) + QStringLiteral("; it must be 1 or -1 (the channel takes part), 0 or empty.");
        }
    }
    return QString();
}

// Expects lines that CheckTestList has accepted. A line with too few fields raises an error
// instead of reading past its end.
void clsTestResist::ParseTestList(const VBArray& lines) {
    mListTests.assign(size_t(std::max<int>(0, mNumTests)) + 1, ListTest{});
    for (int i = 1; i <= lines.UBound(); ++i) {
        const QStringList f = lines.get(i).toString().split(QLatin1Char(','));
        if (f.size() < kRListParamMax) throw VBError::SubscriptOutOfRange(QStringLiteral("clsTestResist"));
        ListTest& t = mListTests.at(size_t(i));
        t.pwr = float(VB::Val(f[kRListParamPower - 1]));
        // An empty field becomes -1, which the rest of the code takes as "not wanted"; 0 stays a
        // real setting, shown as still air.
        t.flow = f[kRListParamAirFlow - 1].isEmpty() ? -1.0f : float(VB::Val(f[kRListParamAirFlow - 1]));
        t.temp = f[kRListParamTemp - 1].isEmpty() ? -1.0f : float(VB::Val(f[kRListParamTemp - 1]));
        for (int c = 1; c <= 8; ++c) t.ch[c] = VB::Val(f[kRListParamCh1 - 1 + c - 1]) != 0.0;
        t.relayCode = f[kRListParamRelayCode - 1];
    }
}

// Lays out a new channel table and the set values for the parsed list. FillRelayCodeList, called
// next, assigns channels and relay codes test by test.
void clsTestResist::FillSwArrayList() {
    try {
        State().Tables.TestChannelTable = VBArray(VarType::Integer, 1, std::max<int>(8, mNumTests), 0, 9);
        mTestPowers.assign(size_t(std::max<int>(0, mNumTests)) + 1, 0.0f);
        for (int i = 1; i <= mNumTests; ++i) mTestPowers[size_t(i)] = mListTests.at(size_t(i)).pwr;
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("FillSwArrayList")));
    }
}

// Without relay lookup each test gets code 0 and no key is collected.
void clsTestResist::FillRelayCodeList() {
    mRecal->ClearSelRelayCodes();
    QStringList keys;
    for (size_t t = 1; t < mListTests.size(); ++t) {
        int16_t code = 0;
        QString key;
        if (mRecal->RelayLookup()) {
            key = mListTests[t].relayCode;
            code = mRecal->GetRelayCode(key);
        }
        VBArray chs(VarType::Boolean, 1, 8);
        for (int c = 1; c <= 8; ++c) chs.set(c, Variant(bool(mListTests[t].ch[c])));
        mRecal->SetRelayActiveChs(int16_t(t), chs, code);
        // Keys are gathered once each, without regard to case, and numbered from 1 in the order of
        // their first use.
        if (mRecal->RelayLookup() && !keys.contains(key, Qt::CaseInsensitive)) {
            keys << key;
            mRecal->AddRelayCode(int16_t(keys.size()), key);
        }
    }
}

bool clsTestResist::ListHasTemp() const {
    for (int t = 1; t <= mNumTests && size_t(t) < mListTests.size(); ++t)
        if (mListTests[size_t(t)].temp != -1.0f) return true;
    return false;
}

// Looks up each planned flow and temperature before the run, so a missing table entry shows now
// and not in the middle of the sequence. An empty result means that all were found or that no
// table is in use.
QString clsTestResist::CheckLookups() {
    if (mDevices->CommType() == 0 || mDevices->CommFlags() == 0) return QString();
    // Selects the tables for matrix or list; the two queries that follow depend on it.
    mDevices->SetTableLookup(mCondKind);
    const bool wind = mDevices->UseWindTable(), temp = mDevices->UseTempTable();
    if (!wind && !temp) return QString();
    // Holds the value being looked up, so that a lookup that throws can still be named in the
    // message.
    QString last;
    try {
        auto fail = [](const char* kind, float v) {
            return QStringLiteral("Lookup of ") + QString::fromLatin1(kind) + VB::SingleText(v) + QStringLiteral(" failed.");
        };
        if (IsList()) {
            for (int t = 1; t <= mNumTests; ++t) {
                const ListTest& l = mListTests.at(size_t(t));
                if (wind && l.flow != -1.0f) {
                    last = VB::SingleText(l.flow);
                    if (mDevices->LookupWindCmd(Variant(l.flow)).isEmpty()) return fail("Airflow ", l.flow);
                }
                if (temp && l.temp != -1.0f) {
                    last = VB::SingleText(l.temp);
                    if (mDevices->LookupTempCmd(Variant(l.temp)).isEmpty()) return fail("Temperature ", l.temp);
                }
            }
        } else {
            if (!wind) return QString();
            for (int t = 1; t <= mNumTests; ++t) {
                const float f = mMatrixTests.at(size_t(t)).flow;
                if (f == -1.0f) continue;
                last = VB::SingleText(f);
                if (mDevices->LookupWindCmd(Variant(f)).isEmpty()) return fail("Airflow ", f);
            }
        }
    } catch (...) {
        return QStringLiteral("Lookup of ") + last + QStringLiteral(" failed.");
    }
    return QString();
}

// One row per active channel and one column per reading: up to 5 channels get 1500 columns, 8
// channels get 7500 / 8 = 937. The last column also limits the length of a test, through
// IsTestDone. The lower bound of 1 avoids a division by zero.
void clsTestResist::NewTestTables() {
    const int n = std::max<int>(1, mNumActiveChs);
    State().Resist.TjRiseTable = VBArray(VarType::Single, 1, n, 0, std::min(7500 / n, 1500));
    State().Tables.TjSampleTable = VBArray(VarType::Single, 1, 8, 1, 750);
}

// Readies the run as a whole, while SetupTest readies each test. It resets the measuring state,
// names the data file, takes one trial reading and sets up the devices. A text in errmsg means
// that the run must not start.
void clsTestResist::PrepareTestRun(QString& errmsg) {
    ServerState& st = State();
    errmsg.clear();
    // After a heating characterization the sequence goes on behind the saved test; the curves
    // already stored and the data file are kept.
    if (mResuming) {
        mCurTest = int16_t(st.Resist.HcSavedTest + 1);
    } else {
        mCurTest = 1;
        for (auto& kind : mGrStore)
            for (Variant& v : kind) v = Variant();
        mRunFinished = false;
    }
    mEquilToneDone = false;
    mFreshFullFile = !mResuming;
    mRecal->setRelayCode(0);
    mNumActiveChs = 0;
    if (IsList() && mRecal->RelayLookup() && size_t(mCurTest) < mListTests.size()) {
        try {
            // A key that the relay file lacks leaves the code at 0.
            mRecal->setRelayCode(mRecal->GetRelayCode(mListTests[size_t(mCurTest)].relayCode));
        } catch (...) {
        }
    }
    if (mCurTest == 1) mLastTestPower = 0.0f;
    mRecal->SetActiveChannels(mActiveChs, mNumActiveChs);
    mVjReads = VBArray::Singles(0, 9);
    mTjReads = VBArray::Singles(0, 9);
    st.Tables.TjSampleTable = VBArray(VarType::Single, 1, 8, 1, 750);
    mLastReads = VBArray::Singles(0, 10);
    mMaxRise = VBArray::Singles(1, 8);
    mMinRise = VBArray::Singles(1, 8);
    mRecal->ClearCurrentRecals();
    st.Resist.JunctionRecalFlag = false;
    // Starts as if the readings were outside the table, so the first round inside it clears the
    // histories once.
    if (SetupInt(3) == 1) mTjTableState = 1;
    mPowerSampleCount = 150;
    mPowerSampleInterval = 0.0001f;
    // The equilibrium file takes the setup's data-file name when it names
    // one; otherwise (a full-data "_Res.txt" name) its base with "_Eqx.txt",
    // so the file never has an empty base name.
    const QString dataName = st.Setup.DataFileName;
    QString base;
    if (dataName.endsWith(QLatin1String("_Eqx.txt"), Qt::CaseInsensitive)) mEqxName = dataName;
    else if (modNumeric::EndsWithSuffix(dataName, QStringLiteral("_Res.txt"), base) && !base.isEmpty())
        mEqxName = base + QStringLiteral("_Eqx.txt");
    else if (!dataName.trimmed().isEmpty()) {
        // Any other name loses its extension: "Part.dat" gives "Part_Eqx.txt". A bare "_Res.txt"
        // ends up here too and gives "_Res_Eqx.txt".
        QString b, ext;
        modUtils::SplitFileExt(dataName.trimmed(), b, ext);
        mEqxName = (b.isEmpty() ? dataName.trimmed() : b) + QStringLiteral("_Eqx.txt");
    } else {
        mEqxName = QStringLiteral("Resist_Eqx.txt");
    }
    mRecal->UpdateRecals();
    if (!IsList()) mRecal->UpdateCalOffsets();
    modOps::InitDeviceSetup();
    QString err;
    modOps::GetResistPower(10, Variant(mPowerSampleInterval), false, err);
    VBArray recals = mRecal->CurrRecals();
    VBArray active(VarType::Integer, 1, 8);
    for (int c = 1; c <= 8; ++c) active.at<int16_t>(c) = mActiveChs.get(c).toBool() ? int16_t(-1) : int16_t(0);
    bool recal = false, invert = false;
    // Local arrays, so the trial reading leaves the members at zero. Only the reference
    // temperature is judged from it, before any device gets a command.
    VBArray tj = VBArray::Singles(0, 10), vj = VBArray::Singles(0, 9), last = VBArray::Singles(0, 10);
    modOps::GetResistReads(tj, vj, recals, last, 0, active, err, recal, invert);
    const float tr = PortRead(3);
    if (tr > 200.0f || tr < 0.0f) {
        errmsg = modOps::TrFaultAbort();
        return;
    }
    errmsg = mDevices->SetUp(mCondKind);
    if (!errmsg.isEmpty()) return;
    if (!IsList() && size_t(mCurTest) < mMatrixTests.size()) {
        mTestFlow = mMatrixTests[size_t(mCurTest)].flow;
        if (mTestFlow != -1.0f) SendFlow(mTestFlow, st.Setup.RMAirFlowCtrl);
    }
    // In a list run with command devices the client sends the conditions itself through
    // SendCommCmds, and SetupTest then sends none.
    mCallerSendsCmds = mDevices->CommType() != 0 && mDevices->CommFlags() != 0 && IsList();
}

// Brings the analyzer from switched off to heating for the current test. The order is: clear the
// state, check channels, build the header, send conditions, set the relay, work out the current,
// switch on, check supply and servo. errCode 0 means that the test runs; otherwise the caller has
// to act on the code.
void clsTestResist::SetupTest(bool checkSupply, int16_t& testNum, int16_t& numTests, int32_t& errCode,
                              QString& errmsg) {
    ServerState& st = State();
    modUtils::LogTest(QStringLiteral("In clsResist,SetupTest"));
    errmsg.clear();
    errCode = 0;
    testNum = mCurTest;
    numTests = mNumTests;
    mCheckSupply = checkSupply;
    mRecal->setRelayCode(st.Tables.TestChannelTable.at<int16_t>(mCurTest, 0));
    st.Msg.PortCurrentFlags = 0;
    st.Msg.TestWarningCode = 0;
    // A test being set up: port warnings are heard again, and its first
    // junction reading searches the extrapolation exponent afresh.
    st.Ops.PortWarnMute = false;
    st.NumericTj.MeasDelayExtrap = 0.0f;
    // Leaves with code 0 so that StartNextTest still sends its start event before it closes the
    // sequence.
    if (mRunFinished) return;
    st.Resist.BoosterInUse = DevTypeFlag(3) == 1 && SP(kSP_BoosterCurr) > 0.0;
    // The booster routines (current limit, voltage re-adjustment) work on a
    // two-terminal device only through this flag, set before power is applied.
    modComm::Comm().TwoTermBooster = st.Resist.BoosterInUse;
    if (!mCallerSendsCmds) mDevices->ClearCmds(QString());
    mTjLimitHit = false;
    mTjLimitCause.clear();
    mBelowRefReads = 0;
    mBelowRefWarning.clear();
    mRecal->SetActiveChannels(mActiveChs, mNumActiveChs);
    if (mNumActiveChs == 0) {
        QString discard;
        modOps::PrepTestHardware(discard);
        errmsg = QStringLiteral("No active channels present.  Test Aborted.");
        errCode = kRTErrNoActiveCh;
        return;
    }
    NewTestTables();
    // The power line stays off while channels, relay and command are changed, and goes on again
    // further down.
    modOps::SetPowerEnableLine(0);
    if (mRepeat)
        mTestTitle = QStringLiteral("Life Test #") + QString::number(mPass) + QStringLiteral(" of ") +
                     QString::number(mRepeatCount + 1);
    else
        mTestTitle = QStringLiteral("Test #") + QString::number(mCurTest) + QStringLiteral(" of ") +
                     QString::number(mNumTests);
    // Nothing of the last test may enter the smoothing or the equilibrium test, so histories,
    // flags and counters all start at zero.
    mMaxRise = VBArray::Singles(1, 8);
    mMinRise = VBArray::Singles(1, 8);
    mRthHist = VBArray(VarType::Single, 1, 8, 0, 21);
    mRthSmooth = VBArray(VarType::Single, 1, 8, 0, 21);
    mEquilFlags = VBArray(VarType::Integer, 0, 8);
    mPowerText.clear();
    mReadCount = 0;
    mNoCurrentRounds = 0;
    if (mCurTest == 1) st.Setup.HeatActiveSenseCh = 0;
    int16_t t = mCurTest;
    if (!modOps::CheckActiveChannels(t, errmsg)) {
        if (errmsg.isEmpty()) errmsg = QStringLiteral("No active channels present.  Test Aborted.");
        errCode = kRTErrNoActiveCh;
        return;
    }
    mRecal->GetRelayRecals();
    // Header lines: one per channel of the test, then the air-flow line.
    mHeaderLines.clear();
    const VBArray& tct = st.Tables.TestChannelTable;
    for (int c = 1; c <= 8; ++c) {
        if (tct.at<int16_t>(mCurTest, c) == 0) continue;
        // Collected here and written later by WriteBlockHeader, so the block shows the calibration
        // that was in force at the start of the test.
        mHeaderLines << QStringLiteral(" [Ch") + QString::number(c) + QStringLiteral(" Cal & Recal: ") +
                            Fmt(st.Setup.ChCalData.get(c, 1).toDouble(), "0.0") + QStringLiteral(", ") +
                            Fmt(st.Setup.ChCalData.get(c, 2).toDouble(), "0.0") + QStringLiteral(", ") +
                            Fmt(mRecal->CurrRecal(int16_t(c)), "0.0") + QStringLiteral(", @") +
                            modNumeric::SenseCurrentText() + QStringLiteral("]");
    }
    int16_t units;
    if (IsList()) {
        const ListTest& l = mListTests.at(size_t(mCurTest));
        mTestFlow = l.flow;
        mTestTemp = l.temp;
        units = ListAirFlowUnits();
    } else {
        mTestFlow = mMatrixTests.at(size_t(mCurTest)).flow;
        mTestTemp = 0.0f;
        units = st.Setup.RMAirFlowCtrl;
    }
    if (!mCallerSendsCmds) {
        if (mTestFlow != -1.0f) SendFlow(mTestFlow, units);
        if (mDevices->UseTempTable() && mTestTemp > 0.0f) mDevices->SetTemp(mTestTemp);
    }
    QString flowText;
    // -1 means that no flow was asked for. Below 0.05 m/s, or 10 ft/min in the other unit, the
    // text is "still air".
    if (mTestFlow == -1.0f) flowText = QStringLiteral("none       ");
    else if (mTestFlow < (units == 1 ? 0.05f : 10.0f)) flowText = QStringLiteral("still air  ");
    else if (units == 1) flowText = Fmt(mTestFlow, "0.00") + QStringLiteral(" m/sec  ");
    else flowText = Fmt(mTestFlow, "0") + QStringLiteral(" ft/min  ");
    QString wind = QStringLiteral(" Wind       :") + QStringLiteral(" ") + flowText;
    if (mTestTemp > 0.1f) wind += QStringLiteral("@ ") + Fmt(mTestTemp, "#.#") + QStringLiteral("°C");
    // Padded and cut to 50 characters, so the date starts in the same column whatever the wind
    // text is.
    wind = (wind + QString(50, QLatin1Char(' '))).left(50);
    const QDateTime now = Clock::Now();
    wind += now.toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(" ") + now.toString(QStringLiteral("HH:mm")) +
            QStringLiteral("  S/N: ") + st.Sys.SysInfo.get(kSysInfoKs7Model).toString() + QStringLiteral(":") +
            VB::LTrim(st.Sys.SysInfo.get(kSysInfoSerialNum).toString()) + QStringLiteral("  ") +
            st.Core.QuorvaneVersionNum;
    mHeaderLines << wind;
    // The stage is off before the sense relay moves, so the contacts do not switch under load.
    modOps::SetPowerStage(0);
    mMaxRise = VBArray::Singles(1, 8);
    mTjReads = VBArray::Singles(0, 10);
    mVjReads = VBArray::Singles(0, 8);
    st.Tables.TjSampleTable = VBArray(VarType::Single, 1, 8, 1, 750);
    // Sense relay.
    if (SP(kSp_PwrAccType) == 2.0) {
        modOps::SelectRelay(st.Setup.HeatActiveSenseCh, 0, 0);
    } else if (IsList()) {
        QString code;
        try {
            code = mRecal->SerialRelayCmd(mListTests.at(size_t(mCurTest)).relayCode);
        } catch (...) {
            code.clear();
        }
        int16_t unit = 0;
        QString c = code;
        // A serial relay code goes to the relay unit; anything else, the empty text of a missing
        // key included, is switched by the analyzer itself.
        if (!code.isEmpty() && modComm::IsSerialRelayCode(c, unit)) {
            int16_t mode = 1;
            modComm::RelaySerialComm(code, mode);
        } else {
            modOps::SelectRelay(mRecal->RelayCode(), mRecal->RelayLookup() ? int16_t(-1) : int16_t(0), 0);
        }
    }
    // The heating current command of the power-control mode.
    mTjCtrlPower = 0.0f;
    st.Resist.AutoTjActive = false;
    modOps::Regs().TjCtrlStarting = false;
    float I = 0.0f;
    const float currLo = float(VB::CDbl(st.Sys.SysInfo.get(kSysInfoCurrLo)));
    switch (st.Instr.PwrCtrlMode) {
    case kPwrCtrlAutoCurr:
        if (IsList()) mTestPowers[size_t(mCurTest)] = mListTests.at(size_t(mCurTest)).pwr;
        else mTestPowers[size_t(mCurTest)] = mMatrixTests.at(size_t(mCurTest)).pwr;
        I = mTestPowers[size_t(mCurTest)];
        break;
    case kPwrCtrlAutoWatt:
        st.Resist.PowerRegulation = true;
        // Power regulation begins at twice the lowest current of the analyzer and works its way to
        // the target through the power check.
        I = 2.0f * currLo;
        break;
    case kPwrCtrlAutoTj: {
        // Starts from 60 percent of the last test's power, scaled by the two targets: 10 W at 80
        // degrees and a new target of 100 give 0.6 * 10 * 100 / 80 = 7.5 W. The first test has no
        // predecessor and starts at 0.1 W.
        float p = 0.6f * mLastTestPower;
        if (mCurTest >= 2 && mTestPowers[size_t(mCurTest) - 1] != 0.0f)
            p *= mTestPowers[size_t(mCurTest)] / mTestPowers[size_t(mCurTest) - 1];
        mTjCtrlPower = std::min(std::max(p, 0.1f), AutoTjPowerCap());
        st.Resist.PowerRegulation = true;
        mTjCtrlSettling = true;
        mTjCtrlSettleCount = 0;
        mTjCtrl.riseRead = 0;
        I = 2.0f * currLo;
        // The ramp runs with the fuse checks on: a blown fuse must stop it.
        int16_t on = -1, remember = 0;
        modOps::EnableFuseChecks(on, remember);
        st.Resist.AutoTjActive = true;
        modOps::Regs().TjCtrlStarting = true;
        break;
    }
    default:
        // The panel sets the power, so the command stays at zero and the mode line is switched
        // over.
        I = 0.0f;
        modOps::SetPwrCtrlModeLine(1);
        break;
    }
    modOps::SetPowerEnableLine(1);
    int16_t atLeast16 = -1;
    modOps::SetServoGain(atLeast16);
    QString limitMsg;
    if (!modComm::SetBoosterCurrentLimit(I, true, limitMsg)) {
        errmsg = limitMsg;
        errCode = kRTErrExtSupply;
        return;
    }
    // The power step: until the current has come up (the first reading, the
    // second under the junction-temperature controller) no port warning is
    // attached, and the current stays on its high range until the servo
    // nears its target.
    st.Ops.PortWarnMute = true;
    st.Instr.HoldHiRange = 1;
    // The heating current goes to the test's first active channel: on an
    // analyzer whose channel switch routes it with the sense lines, the
    // channel left deselected by the first reading (taken with the stage off)
    // would leave the device without current until the first read cycle.
    const VBArray& channels = st.Tables.TestChannelTable;
    for (int16_t c = 1; c <= 8; ++c)
        if (channels.at<int16_t>(mCurTest, c) != 0) {
            modOps::SelectSenseChannel(c);
            break;
        }
    modOps::SetPowerStage(-1);
    float volts = 0.0f;
    bool toAmps = false;
    // Turns the current into the voltage for the output channel; false selects this direction. The
    // preload is put out before the command.
    modOps::ConvertICmd(volts, I, toAmps);
    bool noForce = false;
    modOps::SetDA(st.Sys.BasalPreload, modOps::kDAChPreload, noForce);
    modOps::SetDA(volts, modOps::kDAChCurrentCmd, noForce);
    // The power check corrects from the command the analyzer now holds.
    st.Comm.ICmdVolts = volts;
    if (mCheckSupply) {
        // The stage is already on and must stay on: asked to switch it, the
        // check would switch it off again and the device would never heat.
        bool stage = false;
        errmsg = modOps::CheckExtSupply(stage);
        if (!errmsg.isEmpty()) {
            errCode = kRTErrExtSupply;
            return;
        }
    }
    // The servo is tuned once per sequence and not with a booster configured; later tests keep the
    // gain that was found.
    if (mCurTest == 1 && SP(kSP_BoosterCurr) == 0.0) {
        int16_t gaveUp = 0, status = 0;
        QString msg;
        modOps::AutoServoGain(gaveUp, status, msg);
        if (status != 0) errCode = kRTErrTryPowering;
        if (gaveUp == 1) {
            bool quiet = false;
            errmsg = msg + modOps::OscillationAbort(quiet);
            errCode = kRTErrOscilEnd;
            return;
        }
    }
    // The first reading comes 15 s after the power, and each later one is counted from this time.
    mNextReadTime = Now() + 15.0f;
    SetNextProgressTime();
    // The next data line of a full file is preceded by a block header.
    mStartNewFile = true;
    QString perr;
    if (!modOps::GetResistPower(mPowerSampleCount, Variant(mPowerSampleInterval), true, perr)) errCode = kRTErrOverWatt;
}

// ------------------------------------------------------------ equilibrium --

void clsTestResist::NewTables(VBArray& readings) {
    // Turns the rises of this round into resistances, raw and smoothed, updates the equilibrium
    // flags and builds the display text of each channel. It needs mReadCount, the rise table and
    // the measured power of the same round. An error is logged and does not stop the test.
    try {
        ServerState& st = State();
        // The smoothing window grows with the test: 15 percent of the readings, but at least 8 and
        // at most 20. After 100 readings it spans 15.
        int N = int(VB::RoundHalfEven(0.15 * double(mReadCount)));
        N = std::clamp(N, 8, 20);
        // Counting readings toward equilibrium starts anew for as long as the controller is
        // steering.
        if (mTjCtrlSettling) mCountModeStart = mReadCount;
        else if (mReadCount < 10) mCountModeStart = 0;
        const double C = std::fabs(SP(kSP_EquilCrit));
        const double P = st.Resist.MeasuredPower;
        const bool tabular = SetupInt(3) == 1;
        const bool outOfTable = st.Regs.TabLookupFailed;
        // A reference into the flags: it starts as 1 if conditions allow, and each channel below
        // can only take it back to 0.
        int16_t& all = mEquilFlags.at<int16_t>(0);
        if (P < 0.01) all = 0;
        else all = (mTjCtrlSettling || outOfTable) ? int16_t(0) : int16_t(1);
        const QString trText = FixedDec(PortRead(3), 1);
        // The inverse of the sum of the weights 1 to N, which is N * (N + 1) / 2; for N = 8 it is
        // 1 / 36.
        const double W = 1.0 / N / ((N - 1) / 2.0 + 1.0);
        const VBArray& tct = st.Tables.TestChannelTable;
        const VBArray& rise = st.Resist.TjRiseTable;
        const VBArray& idx = st.Tables.ActiveChIndex;
        const QChar tab(9);
        for (int c = 1; c <= 8; ++c) {
            if (tct.at<int16_t>(mCurTest, c) == 0) continue;
            QString raw, smooth;
            if (P >= 0.01) {
                const float R = float(rise.at<float>(idx.at<int16_t>(c), mReadCount) / P);
                mRthHist.at<float>(c, 0) = R;
                raw = modProgress::FormatSignedValue(R);
                // Empty slots are filled with 95 percent of the present value. At the first
                // reading the smoothed value is then (8 + 28 * 0.95) / 36, about 0.96 of the raw
                // one, so it approaches from below and a short history does not look like
                // equilibrium.
                for (int k = 1; k <= N; ++k)
                    if (mRthHist.at<float>(c, k) == 0.0f) mRthHist.at<float>(c, k) = 0.95f * R;
                float S = 0.0f;
                // Does two jobs in one sweep, from the old end to the new: it moves both histories
                // one slot on and adds up the weighted sum, in which the newest value has weight N
                // and the oldest weight 1. Afterwards slot 1 holds the present reading.
                for (int k = 1; k <= N; ++k) {
                    const int d = N - k;
                    mRthHist.at<float>(c, d + 1) = mRthHist.at<float>(c, d);
                    mRthSmooth.at<float>(c, d + 1) = mRthSmooth.at<float>(c, d);
                    S = S + float(k) * mRthHist.at<float>(c, d + 1);
                }
                mRthSmooth.at<float>(c, 0) = float(W * S);
                smooth = modProgress::FormatSignedValue(mRthSmooth.at<float>(c, 0));
            } else {
                // Below 0.01 W a resistance has no meaning: the flag is withdrawn and zeros enter
                // the histories.
                mEquilFlags.at<int16_t>(c) = 0;
                mRthHist.at<float>(c, 0) = 0.0f;
                for (int k = 1; k <= N; ++k) {
                    const int d = N - k;
                    mRthHist.at<float>(c, d + 1) = mRthHist.at<float>(c, d);
                    mRthSmooth.at<float>(c, d + 1) = mRthSmooth.at<float>(c, d);
                }
                mRthSmooth.at<float>(c, 0) = 0.0f;
                raw = smooth = QStringLiteral("  -  ");
            }
            QString tjText = FixedDec(mTjReads.at<float>(c), 1);
            // The star marks a junction temperature from outside the calibration table.
            if (tabular && outOfTable) tjText += QStringLiteral("*");
            const float vj = mVjReads.at<float>(c);
            const QString vjText = vj <= 0.001f ? QStringLiteral("  -  ") : FixedDec(vj, 3);
            readings.set(c, Variant(mPowerText + tab + tjText + tab + vjText + tab + trText + tab + raw + tab + smooth));
            const float s0 = mRthSmooth.at<float>(c, 0);
            if (P > 0.01 && s0 > 0.0f) {
                // A criterion below 1 is a relative tolerance. With 0.01 the raw value must lie
                // within 1 percent of the smoothed one, and the smoothed value must have moved by
                // less than 2 percent over the window. The first 10 readings do not count. A flag
                // that has been set stays set until the power drops out or the histories are
                // cleared.
                if (C < 1.0) {
                    const double dSmooth = std::fabs((mRthSmooth.at<float>(c, N) - s0) / s0);
                    const double dRaw = std::fabs((mRthHist.at<float>(c, 0) - s0) / s0);
                    if (mReadCount > 10 && dRaw < C && dSmooth < 2.0 * C) mEquilFlags.at<int16_t>(c) = 1;
                } else {
                    // A criterion of 1 or more is a number of readings, of which at least 10 are
                    // required: 15 sets the flag at the 15th reading if no steering came in
                    // between.
                    const int n = mReadCount - mCountModeStart;
                    const int M = int(VB::RoundHalfEven(C));
                    if (n >= M && n >= 10) mEquilFlags.at<int16_t>(c) = 1;
                }
            }
            if (mEquilFlags.at<int16_t>(c) != 1) all = 0;
        }
        if (all == 1) modFiles::WriteTestLog(kTestResist, QStringLiteral("Equilibrium detected in NewTables"));
    } catch (...) {
        modUtils::LogTest(QStringLiteral("Error In NewTables: ") +
                          ErrorText::ToVBError(std::current_exception()).Description());
    }
}

// ------------------------------------------------------------ data files --

void clsTestResist::WriteBlockHeader(VBLineWriter& w) {
    QString err;
    w.Line(QString(75, QLatin1Char('-')), err);
    w.Line(mTestTitle + QStringLiteral(":  ") + State().Setup.DataFileComment, err);
    for (const QString& h : mHeaderLines) w.Line(h, err);
    // The column order and the bars must match the lines that WriteRTData prints, as the
    // spreadsheet twin is cut into cells at the bars.
    w.Line(QStringLiteral("Ch# |Power(W)| Tj(°C) | Vj(V)  | Tr(°C) | Ts(°C) | Tt(°C) | I-Rjx(°C/W) | A-Rjx(°C/W)"), err);
}

// A full data file gets lines at each round and nothing from the final call; otherwise only the
// final call writes, one block into the equilibrium file. True also stands for "nothing to write",
// and an empty result goes with a text in errmsg.
Variant clsTestResist::WriteRTData(bool bFinal, bool bTjAbort, QString& errmsg) {
    ServerState& st = State();
    const bool full = st.Setup.DataFileAvailable;
    if (full && bFinal) return Variant(true);
    if (!full) {
        mStartNewFile = false;
        if (!bFinal) return Variant(true);
    }
    try {
        const QString folder = st.Core.DataRoot + st.Core.DataDirs.get(kDirResist).toString() + st.Setup.CurSetupName +
                               QStringLiteral("\\");
        QString derr;
        if (!modFiles::DirCheck(folder, derr)) {
            errmsg = QStringLiteral("Error in WriteRTData: ") + derr;
            return Variant();
        }
        const QString name = full ? st.Setup.DataFileName : mEqxName;
        const QString sysPath = folder + name;
        const QString path = modFiles::OpenPath(sysPath);
        const QString twin = modFiles::OpenPath(modUtils::XlsFileName(sysPath));
        const bool xls = VB::CBool(st.Sys.SysParams.get(kSp_OutputXLSdata));
        if (full && mStartNewFile) {
            // The full file of a run keeps every test's block: only the first
            // test of the run starts it anew.
            if (mFreshFullFile) {
                QFile::remove(path);
                QFile::remove(twin);
                mFreshFullFile = false;
            }
            // Lives only in this block, so the file is closed before the second writer below opens
            // the same path.
            VBLineWriter w(path, twin, xls);
            WriteBlockHeader(w);
            mStartNewFile = false;
        }
        modOps::CalcDevicePower(mDevicePower);
        const float P = mDevicePower;
        // The resistances are divided by this power, so no lines are written below 1 mW.
        if (P < 0.001f) return Variant(true);
        VBLineWriter w(path, twin, xls);
        if (bFinal) WriteBlockHeader(w);
        const VBArray& tct = st.Tables.TestChannelTable;
        const float tr = PortRead(3), ts = PortRead(0), tt = PortRead(4);
        const double crit = SP(kSP_EquilCrit);
        auto cell8 = [](const QString& s) { return modNumeric::AlignNumText(s, 8); };
        auto res = [](float x) { return modNumeric::AlignNumText(modProgress::FormatSignedValue(x), 8); };
        for (int c = 1; c <= 8; ++c) {
            if (tct.at<int16_t>(mCurTest, c) == 0) continue;
            const float tj = mTjReads.at<float>(c), vj = mVjReads.at<float>(c);
            const float smooth = mRthSmooth.at<float>(c, 0);
            const QString head = QStringLiteral(" ") + QString::number(c) + QStringLiteral("  |") + cell8(mPowerText) +
                                 QStringLiteral("|") + cell8(Fmt(tj, "#.0")) + QStringLiteral("|") +
                                 cell8(Fmt(vj, "#0.000")) + QStringLiteral("|");
            const QString blank(8, QLatin1Char(' '));
            // Kind 1: against Tr.
            QString a = (bFinal && crit >= 1.0 && crit <= 8.0) ? QStringLiteral("   -") : res(smooth);
            // In a final block that counts 1 to 8 readings the smoothed column shows a dash,
            // because the smoothing window spans at least 8 rounds.
            QString line = head + cell8(Fmt(tr, "#.0")) + QStringLiteral("|") + blank + QStringLiteral("|") + blank +
                           QStringLiteral("|  ") + res((tj - tr) / P) + QStringLiteral("   |  ") + a;
            if (mEquilFlags.at<int16_t>(c) == 1) line += QStringLiteral("<EQ");
            auto abortLine = [&]() {
                if (bFinal && bTjAbort)
                    w.Line(QStringLiteral("[[ Test aborted: Junction temperature exceeds selected limit of ") +
                               VB::CStr(st.Sys.SysParams.get(kSP_JcnTempLimit)) + QStringLiteral(" deg C ]]"),
                           errmsg);
            };
            if (!w.Line(line, errmsg)) return Variant();
            abortLine();
            // Kinds 2 and 3: against Ts and Tt.
            for (int kind = 2; kind <= 3; ++kind) {
                const float T = kind == 2 ? ts : tt;
                // The limits 0 and 200 themselves pass here but not in GetAuxChValue; its texts
                // are empty then, and the cells stay blank.
                if (!(T >= 0.0f && T <= 200.0f)) continue;
                QString tText, rText;
                GetAuxChValue(kind, int16_t(c), tText, rText);
                const QString tCell = tText.isEmpty() ? blank : cell8(tText);
                const QString rCell = rText.isEmpty() ? QString() : modNumeric::AlignNumText(rText, 8);
                QString l = head + blank + QStringLiteral("|") + (kind == 2 ? tCell : blank) + QStringLiteral("|") +
                            (kind == 3 ? tCell : blank) + QStringLiteral("|  ") + res((tj - T) / P) +
                            QStringLiteral("   |  ") + rCell;
                if (!w.Line(l, errmsg)) return Variant();
                abortLine();
            }
        }
        const float vv = PortRead(1), vi = PortRead(2), iv = PortRead(5), ii = PortRead(6);
        w.Line(QStringLiteral("Power: (VportV, VportI, IportV, IportI) = ") + Fmt(vv, "#0.00") + QStringLiteral("V, ") +
                   Fmt(vi, "#0.000") + QStringLiteral("A, ") + Fmt(iv, "#0.00") + QStringLiteral("V, ") +
                   Fmt(ii, "#0.000") + QStringLiteral("A"),
               errmsg);
        if (SetupInt(1) == 12)
            w.Line(QStringLiteral("LED Radiant Power Output: ") + Fmt(st.Ops.LedRadiantPower * 1000.0, "#") +
                       QStringLiteral(" mW"),
                   errmsg);
        // A reading stands for 15 s, or 0.25 minutes: 40 readings print as 10.00 min.
        w.Line(QStringLiteral("Meas. Delay: ") + VB::CStr(st.Setup.SetupVals.get(6)) + QStringLiteral(" µSecs") +
                   QString(8, QLatin1Char(' ')) + QStringLiteral("Test Duration: ") + Fmt(mReadCount * 0.25, "#0.00") +
                   QStringLiteral(" min."),
               errmsg);
        w.Line(QString(), errmsg);
        // Closed by hand so that an error while closing is reported through the catch below; the
        // destructor would swallow it.
        w.Close();
        return Variant(true);
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("WriteRTData"));
        return Variant();
    }
}

// ------------------------------------------------------------ graph data --

Variant clsTestResist::PackGraphData(QString& errmsg) {
    // Packs what the client's graphs need into nested arrays: item 3 is the course of the rise
    // over the test, item 4 the samples of the latest reading. The layout goes by position, and
    // the same pack is used for start, progress and stored results. An error gives an empty result
    // and a text.
    try {
        ServerState& st = State();
        VBArray g = VBArray::Variants(0, 4);
        g.set(1, Variant(st.NumericTj.PulseSenseDeltaVj));
        g.set(2, Variant(int16_t(st.Setup.HeatActiveSenseCh)));
        // Channels that take no part stay empty instead of holding 0.
        VBArray chs = VBArray::Variants(0, 8);
        const VBArray& tct = st.Tables.TestChannelTable;
        if (mCurTest >= tct.LBound(1) && mCurTest <= tct.UBound(1))
            for (int c = 1; c <= 8; ++c)
                if (tct.at<int16_t>(mCurTest, c) != 0) chs.set(c, Variant(int16_t(1)));
        VBArray e3 = VBArray::Variants(0, 7);
        e3.set(1, Variant(st.Resist.TjRiseTable));
        e3.set(2, Variant(mMaxRise));
        e3.set(3, Variant(mMinRise));
        e3.set(4, Variant(chs));
        e3.set(5, Variant(mReadCount));
        e3.set(6, Variant(int16_t(4)));
        e3.set(7, Variant(int16_t(0)));
        g.set(3, Variant(e3));
        const float period = modOps::GetTjReadPeriod();
        const VBArray& table = st.Tables.TjSampleTable;
        const int lo = table.LBound(2), hi = table.UBound(2);
        // Elements are variants, so the samples of inactive channels are empty and cannot be
        // mistaken for zeros.
        VBArray samples(VarType::Variant, 1, 8, lo, hi);
        VBArray mx = VBArray::Singles(1, 8), mn = VBArray::Singles(1, 8);
        const VBArray& idx = st.Tables.ActiveChIndex;
        // The search for extremes works on a copy and leaves the shared sample table as it is.
        VBArray tableCopy = table;
        for (int c = 1; c <= 8; ++c) {
            if (idx.at<int16_t>(c) == 0) continue;
            if (c >= table.LBound(1) && c <= table.UBound(1))
                for (int i = lo; i <= hi; ++i) samples.set(c, i, Variant(table.at<float>(c, i)));
            const int32_t S = modNumeric::GetMeasDelaySamples(period);
            float a = 0.0f, b = 0.0f;
            modOps::GetMaxMinInRange(tableCopy, int16_t(c), S, 600, a, b);
            const float tj = mTjReads.at<float>(c);
            // The range of the samples is widened to include the junction temperature itself, so
            // the graph's scale has room for it.
            mx.at<float>(c) = std::max(a, tj);
            mn.at<float>(c) = std::min(b, tj);
        }
        VBArray e4 = VBArray::Variants(0, 7);
        e4.set(1, Variant(samples));
        e4.set(2, Variant(mx));
        e4.set(3, Variant(mn));
        e4.set(4, Variant(mTjReads));
        e4.set(5, Variant(period));
        e4.set(6, Variant(int16_t(600)));
        e4.set(7, st.Setup.SetupVals.get(6));
        g.set(4, Variant(e4));
        return Variant(g);
    } catch (...) {
        errmsg = ErrorText::ToVBError(std::current_exception()).Description();
        return Variant();
    }
}

void clsTestResist::StoreTestGrData(int16_t testNum, const Variant& grData, const Variant& grPwrData) {
    // Tests above the store's size are not kept; GetTestGrData then says it
    // has none for them (it never hands out another test's curves).
    if (testNum < 1 || testNum > kGrMaxResistTests) return;
    // Row 1 holds the graph data and row 2 the power curves, as ReadTestGrData expects.
    mGrStore[1][testNum] = grData;
    mGrStore[2][testNum] = grPwrData;
}

void clsTestResist::ReadTestGrData(int16_t testNum, Variant& grData, Variant& grPwrData) {
    if (testNum < 1 || testNum > kGrMaxResistTests) {
        // A test the store does not keep: no curves, not those of another test.
        grData = Variant();
        grPwrData = Variant();
        return;
    }
    // A test that has not been run yet yields empty values, since PrepareTestRun clears the store
    // for each new sequence.
    grData = mGrStore[1][testNum];
    grPwrData = mGrStore[2][testNum];
}
