/*
 * Runs a series of timed surges into one device, one surge for each tick of the ticker. InitSurge
 * chooses the data file and copies the series settings, PowerStart powers the analyzer and clears
 * the abort flag, and Run arms the first tick. A tick sets up the pulse module, fires, writes a
 * data row, checks for failures and holds the steady current, then either arms the next tick or
 * reports the outcome through End. Results come back from modPowerPulse through the shared
 * State(). AbortRun can arrive in the middle of a tick through the event loop, so mAbort is tested
 * again after the steps that yield.
 */
#include "server/engines/pulse/clsTestSurge.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modFiles.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/serial/modCommBooster.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

using SysValues::SysParam;

// Holds the shared running flag for the length of one tick. It is cleared before the tick goes on
// to Run or End, and Run sets it again when another surge follows.
class EngineRunningGuard {
public:
    EngineRunningGuard() { State().Setup.EngineRunning = true; }
    ~EngineRunningGuard() { State().Setup.EngineRunning = false; }
};

// However a surge or its steady phase ends, an error included, the current
// command is at no current, the power stage off and the pulse-mode line off;
// a board that cannot switch them goes to its safe state, and what could not
// be switched is told.
class SurgePowerOffGuard {
public:
    explicit SurgePowerOffGuard(std::function<void(const QString&)> tell) : mTell(std::move(tell)) {}
    ~SurgePowerOffGuard() {
        // The pulse-mode line is written only when the power-off reported nothing; any text from
        // it ends the work here.
        if (!modOps::PowerOffOrSafeState(mTell).isEmpty()) return;
        try {
            int16_t off = -1;
            modOps::SetPulseModeLine(off);
        } catch (...) {
            // An exception that left a destructor would end the program, so a failed write of the
            // line is turned into the safe state instead.
            modOps::SafeStateOrTell(0, mTell);
        }
    }

private:
    std::function<void(const QString&)> mTell;
};

// User input stays in the queue, but timers and other events are handled, so AbortRun can be
// called while a tick waits here.
void Yield() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// Right-aligns text in width - 1 characters and adds one space. Text that is too long loses its
// left end: at width 8, "12.50" becomes two spaces, "12.50" and a space, while "DEVICE-1234"
// becomes "CE-1234" and a space.
QString Field(const QString& text, int width) {
    QString t = text;
    if (t.size() > width - 1) t = t.right(width - 1);
    return t.rightJustified(width - 1) + QLatin1Char(' ');
}

// A setting that is absent or cannot be converted counts as off, so a bad value costs the
// spreadsheet copy and not the run.
bool XlsOn() {
    try {
        return VB::CBool(State().Sys.SysParams.get(kSp_OutputXLSdata));
    } catch (...) {
        return false;
    }
}

bool BoosterInUse() { return SysParam(kSP_BoosterCurr) > 0.0 && State().Comm.BoosterSetUp; }

} // namespace

clsTestSurge::clsTestSurge() {
    // The ticker is also the context object of the connection, so the lambda, which holds this,
    // cannot be called once the member ticker is destroyed.
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

clsTestSurge::~clsTestSurge() {
    mwTicker.setEnabled(false);
    if (mRunning) State().Setup.EngineRunning = false;
}

bool clsTestSurge::RUNNING() { return mRunning; }

// Handles two situations. With a tick armed, nothing else would report the end, so the aborted
// event is raised here; with a tick in progress the ticker is already disabled, so only the flags
// are set and the tick reports the abort through End. This keeps it to one aborted event.
void clsTestSurge::AbortRun() {
    mAbort = true;
    mCount = 0;
    mPowerText.clear();
    mSteadyText.clear();
    // No surge may fire after an abort: the armed tick is cancelled and a
    // surge in hand stops at once.
    const bool armed = mwTicker.Enabled();
    mwTicker.setEnabled(false);
    modPowerPulse::RaisePulseAbort();
    // The state of the ticker was read before it was disabled; read afterwards it would tell
    // nothing about a waiting tick.
    if (armed) {
        mRunning = false;
        State().Setup.EngineRunning = false;
        // End normally lowers the pulse abort, but no tick will reach End on this path.
        modPowerPulse::ResetPulseAbort();
        RaiseAborted(QStringLiteral("User aborted the test!"));
        modSounds::DoubleRiseTone();
    }
}

// With takeAll set, a match replaces the working preload and servo gain with the stored ones. An
// empty msg means that a match was found.
void clsTestSurge::CheckPulseParams(QString& msg, float& PulseMagnitude) {
    bool takeAll = true;
    msg = modPowerPulse::PPParamDataStatus(PulseMagnitude, takeAll);
}

QString clsTestSurge::DataFilePath() const {
    return modFiles::OpenPath(mFolder + State().Setup.DataFileName);
}

void clsTestSurge::WriteHeader(QString& msg) {
    try {
        QString err;
        // Thrown only to reach the handler below, so a folder failure is worded and logged like
        // the other errors.
        if (!modFiles::DirCheck(mFolder, err)) throw VBError(76, QStringLiteral("modPowerPulse"), err);
        QString sys = mFolder + State().Setup.DataFileName;
        bool opened = false;
        QString hdrErr;
        if (!modDataHdrs::WriteDataHdrs(sys, true, opened, hdrErr)) {
            msg = hdrErr;
            return;
        }
        // The columns are 8 characters wide and the last one 12, each closed by a bar.
        // WriteSurgeData uses the same widths, so change both together.
        const QString h = QStringLiteral("  Test# |   ID#  | VportV | VportI | IportV | IportI | Power  |  SS Power  |");
        const QStringList lines{h, QString(h.size(), QLatin1Char('-'))};
        {
            // Append keeps what WriteDataHdrs has just put into the file. The block closes the
            // text file before the spreadsheet copy is written.
            VB::TextFile f(modFiles::OpenPath(sys), VB::OpenMode::Append);
            for (const QString& l : lines) f.PrintLine(l);
            f.Close();
        }
        if (XlsOn())
            for (const QString& l : lines) {
                QString e;
                modFiles::AppendTabbedLine(modFiles::OpenPath(modUtils::XlsFileName(sys)), l.split(QLatin1Char('|')), e);
            }
    } catch (...) {
        msg = QStringLiteral("Error in modPowerPulse.WriteDataHeader: ") +
              ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(msg);
    }
}

void clsTestSurge::InitSurge() {
    auto& s = State();
    QString hmsg;
    try {
        mSeries = 0;
        s.Core.CurTestType = kTestSurge;
        mFolder = modFiles::DataPath(s.Core.DataDirs.get(kDirSurge).toString() + s.Setup.CurSetupName +
                                     QStringLiteral("\\"));
        // Takes the first free number, so no existing data file is reused: with ABC1.txt and
        // ABC2.txt present the new one is ABC3.txt, and a gap in the numbering is filled first.
        for (int n = 1;; ++n) {
            const QString name = s.Setup.CurSetupName + QString::number(n) + QStringLiteral(".txt");
            if (!QFileInfo::exists(modFiles::OpenPath(mFolder + name))) {
                s.Setup.DataFileName = name;
                break;
            }
        }
        WriteHeader(hmsg);
        mCount = 0;
        mFailedSurges = 0;
        // Count, interval and steady current are copied and hold for the whole series. Magnitude
        // and duration are not: each tick reads them from the setup again through
        // LoadPulseSettings.
        mNumSurges = s.Setup.SurgeCount;
        mInterval = s.Setup.SurgeInterval;
        mSteadyAmps = s.Setup.SurgeSteadyCurrent;
    } catch (...) {
        modUtils::LogTest(QStringLiteral("Error in InitSurge: ") +
                          ErrorText::ToVBError(std::current_exception()).Description() + QStringLiteral(" ") + hmsg);
    }
}

// Only arms the ticker and returns; the surge itself runs later from the event loop. The tick also
// calls this between surges and passes mDevId, which is then assigned to itself without harm.
void clsTestSurge::Run(QString& DevID) {
    mDevId = DevID;
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    State().Setup.EngineRunning = true;
    mRunning = true;
}

bool clsTestSurge::AbortFlag() { return mAbort; }

bool clsTestSurge::PowerStart() {
    auto& s = State();
    QString msg;
    try {
        modOps::SetAnalyzerPower(1);
        modOps::InitDeviceSetup();
        s.Comm.TwoTermBooster = s.Instr.DevTypeFlags.at<int16_t>(3) == 1 && SysParam(kSP_BoosterCurr) > 0.0;
        float limit = 0.0f, volts = 0.0f;
        if (modComm::Setup488Booster(false, limit, volts, msg)) {
            // The only place that clears the abort flag. After an abort it stays set, and a tick
            // started without a successful PowerStart ends at once as aborted.
            mAbort = false;
            return true;
        }
    } catch (...) {
        msg = ErrorText::ErrorInCurrent(QStringLiteral("PowerStart"));
    }
    RaiseUserMsg(msg);
    return false;
}

void clsTestSurge::PowerFinish() {
    // Switching the analyzer off tries every step of its safe state; what
    // could not be switched is told.
    try {
        modOps::SetAnalyzerPower(0);
    } catch (...) {
        QString msg = ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(msg);
        RaiseUserMsg(msg);
    }
    // Reached even when switching the analyzer off failed, because the handler above swallows the
    // error after telling it.
    if (BoosterInUse()) modComm::ShutdownBoosters();
}

void clsTestSurge::WriteSurgeData(float power) {
    auto& s = State();
    try {
        const VBArray& pr = s.Instr.PortReads;
        QString num = QString::number(mCount);
        // The count was raised before this call, so the third of ten surges is written as "3/10";
        // a single surge shows just "1".
        if (mNumSurges > 1) num += QStringLiteral("/") + QString::number(mNumSurges);
        auto f2 = [](float v) { return VB::Format(Variant(double(v)), QStringLiteral("0.00")); };
        // The power as the pulse results format it.
        s.Pulse.CurPulse.Power = power;
        modPowerPulse::FormatPulseData();
        QStringList f;
        // Port reads 1 and 2 fill the VportV and VportI columns, 5 and 6 fill IportV and IportI.
        // The steady text is from the phase before this surge, since the next phase has not run
        // yet; the first row of a series therefore shows "--".
        f << Field(num, 8) << Field(mDevId, 8) << Field(f2(pr.at<float>(1)), 8) << Field(f2(pr.at<float>(2)), 8)
          << Field(f2(pr.at<float>(5)), 8) << Field(f2(pr.at<float>(6)), 8) << Field(s.Pulse.Results.pwr, 8)
          << (mSteadyText.isEmpty() ? QStringLiteral("      --    ") : Field(mSteadyText, 12));
        const QString row = f.join(QLatin1Char('|')) + QStringLiteral("|");
        QString err;
        if (!modFiles::DirCheck(mFolder, err)) return;
        const QString sys = mFolder + s.Setup.DataFileName;
        {
            VB::TextFile file(modFiles::OpenPath(sys), VB::OpenMode::Append);
            file.PrintLine(row);
            file.Close();
        }
        if (XlsOn()) modFiles::AppendTabbedLine(modFiles::OpenPath(modUtils::XlsFileName(sys)), f, err);
    } catch (...) {
        // A row that cannot be written is logged, and the series goes on.
        modUtils::LogTest(QStringLiteral("Error in WriteSurgeData: ") +
                          ErrorText::ToVBError(std::current_exception()).Description());
    }
}

void clsTestSurge::GetSurgeSSpower(float& amps, float& watts) {
    auto& s = State();
    QString msg;
    try {
        modOps::GetResistPower(100, Variant(0.00002), false, msg);
        modOps::CalcDevicePower(watts);
        // Two-terminal devices carry their current at port read 6, the others at read 2. It is
        // assigned last, so after an error amps still has the caller's starting value.
        amps = s.Instr.DevTypeFlags.at<int16_t>(3) == 1 ? s.Instr.PortReads.at<float>(6) : s.Instr.PortReads.at<float>(2);
    } catch (...) {
        modUtils::LogTest(QStringLiteral("Error in GetSurgeSSpower: ") +
                          ErrorText::ToVBError(std::current_exception()).Description() + QStringLiteral(" ") + msg);
    }
}

// Returns false once an abort is seen. The flag is tested on entry and again at the end, because
// both the yield and the progress event can bring in an AbortRun.
bool clsTestSurge::ReportProgress(float amps, float watts) {
    if (mAbort) return false;
    VBArray u = VBArray::Variants(0, kSDataNumFlds);
    u.set(kSDataTimeLeft, Variant(mTimeLeft));
    u.set(kSDataCurrNum, Variant(mCount));
    u.set(kSDataMax, Variant(mNumSurges));
    u.set(kSDataSS_I, Variant(amps));
    u.set(kSDataSS_P, Variant(watts));
    // One format serves both values: 150.4 A with 80.2 W gives "150A, 80W", while 5 A with 12.5 W
    // gives "5.0A, 12.5W".
    const char* fmt = (amps > 100.0f || watts > 100.0f) ? "#" : "0.0";
    mSteadyText = VB::Format(Variant(double(amps)), QString::fromLatin1(fmt)) + QStringLiteral("A, ") +
                  VB::Format(Variant(double(watts)), QString::fromLatin1(fmt)) + QStringLiteral("W");
    Yield();
    Variant uv(u);
    bool cancel = false;
    RaiseProgress(uv, cancel);
    return !mAbort;
}

bool clsTestSurge::EndsOnWriteFailure(const QString& told) {
    const QString write = modOps::TakeWriteFailure();
    if (write.isEmpty()) return false;
    QString text = QStringLiteral("The surge series stopped: a write to the analyzer failed: ") + write;
    modUtils::LogTest(text);
    if (!told.contains(write)) RaiseUserMsg(text);
    // Requested even when the user has already read the text, since the failed write leaves the
    // state of the outputs in doubt.
    modOps::SafeStateOrTell(0, [this](const QString& failure) {
        QString m = failure;
        RaiseUserMsg(m);
    });
    return true;
}

// Returns false only for an abort. An error is logged and the series continues, unless the tick's
// later check finds a failed write.
bool clsTestSurge::SteadyPhase() {
    auto& s = State();
    SurgePowerOffGuard off([this](const QString& text) {
        QString m = text;
        RaiseUserMsg(m);
    });
    QString pmsg;
    try {
        mTimeLeft = 0;
        // With a steady current of 0.01 or less the phase is a plain pause: the interval is still
        // counted down and reported, but no output is set.
        const bool steady = mSteadyAmps > 0.01f;
        if (steady) {
            // Pulse mode by the surge test's rule: on. The analyzer times only
            // the pulse after a start strobe (the surge's), so the steady
            // current flows until the stage opens.
            int16_t byRule = 0;
            modOps::SetPulseModeLine(byRule);
            int16_t noMin = 0;
            modOps::SetServoGain(noMin);
            float volts = 0.0f, amps = mSteadyAmps;
            bool toAmps = false;
            // With toAmps false the conversion goes from amps to the command voltage, which is
            // then set on the current-command channel.
            modOps::ConvertICmd(volts, amps, toAmps);
            if (!modComm::SetBoosterCurrentLimit(mSteadyAmps, false, pmsg)) return !mAbort;
            if (SysParam(kSP_BoosterCurr) > 0.0) modUtils::Wait(0.5f);
            bool noForce = false;
            // Current command and preload are on their channels before the power stage goes on, so
            // the device starts at the intended steady current and not at an earlier command.
            modOps::SetDA(volts, modOps::kDAChCurrentCmd, noForce);
            modOps::SetDA(s.Sys.BasalPreload, modOps::kDAChPreload, noForce);
            modOps::SetPowerStage(-1);
        }
        // Taken after the set-up, so its waits do not shorten the interval.
        const double target = Clock::Timer() + double(mInterval);
        mTimeLeft = mInterval;
        // The body runs before the time is tested, so even an interval of 0 gives one reading and
        // one progress report. The time left is worked out from the fixed target, so slow readings
        // do not add up.
        do {
            float amps = 0.0f, watts = 0.0f;
            if (steady) GetSurgeSSpower(amps, watts);
            if (!ReportProgress(amps, watts)) return false;
            Yield();
            modUtils::Wait(0.05f);
            mTimeLeft = int16_t(Clock::SecondsLeft(target));
        } while (mTimeLeft > 0 && !mAbort);
        return !mAbort;
    } catch (...) {
        modUtils::LogTest(QStringLiteral("Error in SurgeSteadyState: ") +
                          ErrorText::ToVBError(std::current_exception()).Description() + QStringLiteral(" ") + pmsg);
        return !mAbort;
    }
}

void clsTestSurge::End(Ending how, Variant& testInfo) {
    // The flags are reset before an event is raised, so a handler that looks at them or starts
    // another run finds this one finished.
    mRunning = false;
    State().Setup.EngineRunning = false;
    modPowerPulse::ResetPulseAbort();
    switch (how) {
    case Ending::Completed: {
        mCount = 0;
        mPowerText.clear();
        mSteadyText.clear();
        mTimeLeft = 0;
        // Sends a last progress report with count, time, current and power at zero before the
        // completed event.
        ReportProgress(0.0f, 0.0f);
        modSounds::DoubleRiseTone();
        RaiseCompleted(false, testInfo);
        break;
    }
    case Ending::Stopped: {
        modSounds::DoubleRiseTone();
        Variant empty;
        // A stopped series passes true and an empty value; a completed one passes false and the
        // code and text of its last surge.
        RaiseCompleted(true, empty);
        break;
    }
    case Ending::Aborted:
        mCount = 0;
        mPowerText.clear();
        mSteadyText.clear();
        RaiseAborted(QStringLiteral("User aborted the test!"));
        modSounds::DoubleRiseTone();
        break;
    case Ending::None: break;
    }
}

void clsTestSurge::mwTicker_Tick() {
    // Disarmed first, so the event loop cannot start a second tick inside this one while it yields
    // or waits.
    mwTicker.setEnabled(false);
    Ending how = Ending::None;
    Variant testInfo;
    bool rearm = false;
    {
        // The guards live in this inner block so that they act before anything is re-armed or
        // reported. They unwind in reverse order: the power goes off first, then the running flag.
        EngineRunningGuard running;
        SurgePowerOffGuard off([this](const QString& text) {
            QString m = text;
            RaiseUserMsg(m);
        });
        try {
            if (mAbort) {
                how = Ending::Aborted;
            } else {
                modPowerPulse::SetNumFirstPulses(5);
                int32_t prev = 0;
                QString next, msg;
                modPowerPulse::PPInit(false, prev, next, msg);
                // PPInit puts a space into msg even when all went well, so only the trimmed text
                // tells of a problem.
                if (!msg.trimmed().isEmpty()) {
                    RaiseUserMsg(msg);
                    how = Ending::Stopped;
                } else if (!modPowerPulse::BeginPulseTest(0, QString(), true, msg)) {
                    RaiseUserMsg(msg);
                    how = Ending::Stopped;
                } else {
                    // A count of 0 marks the start of a series, so texts left by an earlier one
                    // are dropped. Until a surge succeeds the count stays 0 and this repeats.
                    if (mCount == 0) {
                        mPowerText = QStringLiteral("Pulse Power:  ");
                        mSteadyText.clear();
                    }
                    Yield();
                    // Every surge is timed by the analyzer: the pulse-mode line,
                    // which the end of the previous tick switched off, goes on
                    // again before the surge (else the surge would last as long
                    // as its power scan instead of its set duration).
                    int16_t byRule = 0;
                    modOps::SetPulseModeLine(byRule);
                    int16_t code = 0;
                    QString mmsg;
                    bool fired = false;
                    // An abort that came in during the yield skips the surge altogether. Passing
                    // true resets the retry state of the pulse module for each surge.
                    if (!mAbort && modPowerPulse::MeasurePulse(true, code, mmsg)) {
                        fired = true;
                        mFailedSurges = 0;
                        // Only successful surges count. A failed one is tried again on the next
                        // tick and does not use up one of the mNumSurges.
                        ++mCount;
                        const float p = modPowerPulse::GetLastPulsePower();
                        mPowerText += VB::Format(Variant(double(p)), QStringLiteral("0.0")) + QStringLiteral("   ");
                        WriteSurgeData(p);
                        RaiseUserMsg(mPowerText);
                    }
                    if (mAbort) {
                        how = Ending::Aborted;
                    } else {
                        bool stop = false;
                        // A failed surge can come back with code 0 and only a text, so either of
                        // the two is enough to ask PPStartTests, which may also request a stop.
                        if (code != 0 || !mmsg.isEmpty()) {
                            bool retest = false;
                            const QString S = modPowerPulse::PPStartTests(Variant(code), retest, stop);
                            if (!S.isEmpty()) mmsg = mmsg.isEmpty() ? S : S + QStringLiteral(" ") + mmsg;
                            if (!mmsg.isEmpty()) RaiseUserMsg(mmsg);
                        }
                        VBArray info = VBArray::Variants(0, 4);
                        info.set(1, Variant(code));
                        info.set(2, Variant(mmsg.isEmpty() ? mPowerText : mPowerText + QStringLiteral("\r\n") + mmsg));
                        testInfo = Variant(info);
                        // A write to the analyzer that failed in the surge (its
                        // switch-off, which a safe state then covered,
                        // included) ends the series with its error.
                        if (!stop && EndsOnWriteFailure(mmsg)) stop = true;
                        // A device that no longer takes its surges (shorted,
                        // open) is not surged on for ever: a few failures in
                        // a row end the series with what the device is.
                        if (!fired && !stop && ++mFailedSurges >= kMaxFailedSurges) {
                            const QString state = mmsg.isEmpty() ? modOps::PowerlessDeviceText(State().Pulse.CurPulse.iamps)
                                                                 : mmsg;
                            QString text = QStringLiteral("The surge series stopped after ") +
                                                 QString::number(mFailedSurges) +
                                                 QStringLiteral(" surges in a row failed. ") + state;
                            modUtils::LogTest(text);
                            RaiseUserMsg(text);
                            mFailedSurges = 0;
                            modOps::SafeStateOrTell(0, [this](const QString& failure) {
                                QString m = failure;
                                RaiseUserMsg(m);
                            });
                            stop = true;
                        }
                        if (stop) {
                            how = Ending::Stopped;
                        } else if (mCount >= mNumSurges) {
                            // Tested before the steady phase, so no steady current follows the
                            // last surge: a series of three without failures has two steady
                            // phases.
                            ++mSeries;
                            mCount = 0;
                            how = Ending::Completed;
                        } else if (!SteadyPhase()) {
                            how = Ending::Aborted;
                        } else if (EndsOnWriteFailure(QString())) {
                            how = Ending::Stopped;
                        } else {
                            // Only noted here; arming now would let the guards clear the running
                            // flag that Run sets.
                            rearm = true;
                        }
                    }
                }
            }
        } catch (...) {
            // A failed tick ends the series with an event, never silently.
            modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("clsTestSurge.Tick")));
            how = Ending::Stopped;
        }
    }
    // An event raised while the guards were closing can still bring an abort, so the flag is
    // tested once more; in that case the end is reported as aborted.
    if (rearm && !mAbort) {
        Run(mDevId);
        mRunning = false;   // False between two surges of a series
        return;
    }
    if (rearm) how = Ending::Aborted;
    End(how, testInfo);
}
