/*
 * Runs one calibration command at a time and reports through raised events. CmdSetup fixes mode
 * and command, Run arms a ticker and returns, and the next tick does the entire job: set-up,
 * command, Completed, then boosters and power off. Long loops hand control to the event loop, so
 * calls can arrive in mid-job; AbortRun and ExitCalRead only set flags that those loops poll.
 * Measuring and storing are left to modInstCal, which keeps its own context, while this class
 * keeps the sequence, the record of what is switched on and the thermocouple results. SaveSetting
 * does nothing until a run or UpdateSetting has set mSaveEnabled.
 */
#include "server/engines/calib/clsInstrCalib.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/modIo.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/engines/calib/modInstCal.h"
#include "server/io/ops/modOps.h"
#include "server/io/serial/modCommAccessory.h"
#include "server/io/serial/modCommBooster.h"
#include "server/io/serial/modCommTcCalibrator.h"

#include <QCoreApplication>

#include <cmath>
#include <functional>

namespace {

using SysValues::SysParam;
using modInstCal::Ctx;

// Lets queued events through while a job occupies the tick, which is how an abort can get in. User
// input events stay queued. Any public method may therefore be entered in the middle of a loop
// that calls this.
void Yield() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
QString Fixed(double v, int d) {
    QString t;
    modUtils::FixedDecStr(Variant(v), int16_t(d), t);
    return t;
}
// Goes through text and Val, so a number followed by other characters still counts: "12A" gives
// 12. Empty values and conversions that throw, such as an overflow, give 0.
int32_t LongOf(const Variant& v) {
    if (v.isEmpty()) return 0;
    try {
        return VB::CLng(Variant(VB::Val(VB::CStr(v))));
    } catch (...) {
        return 0;
    }
}
const VBArray* ArrayOf(const Variant& v) { return v.isArray() ? &v.array() : nullptr; }
// A value that is not an array, or an index outside its bounds, gives an empty Variant instead of
// an error, so callers can treat a short parameter array like one with an unset slot.
Variant Element(const Variant& v, int i) {
    const VBArray* a = ArrayOf(v);
    if (!a || i < a->LBound() || i > a->UBound()) return Variant();
    return a->get(i);
}

} // namespace

clsInstrCalib::clsInstrCalib() {
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

// Stops the ticker so that no further tick starts on an object being destroyed.
clsInstrCalib::~clsInstrCalib() { mwTicker.setEnabled(false); }

void clsInstrCalib::Progress(int16_t type, VBArray& info) {
    int16_t t = type;
    Variant v(info);
    bool cancel = false;
    // The cancel answer of a handler is not read back here; a run is stopped through AbortRun.
    RaiseProgress(t, v, cancel);
}

void clsInstrCalib::UserMsg(const QString& text) {
    QString m = text;
    RaiseUserMsg(m);
}

bool clsInstrCalib::RunParamsArray(int ub) const {
    const VBArray* a = ArrayOf(mParams);
    return a && a->UBound() >= ub;
}

// ---------------------------------------------------------------------------
// Members
// ---------------------------------------------------------------------------

void clsInstrCalib::Certify(int16_t& taskCode, Variant& indata, Variant&) {
    try {
        switch (taskCode) {
        case kCertInit:
            // Both flags go up before the outputs are touched. If CertInitOutputs throws,
            // EndCertification and Cleanup still know that there is something to switch off.
            mPoweredOn = true;
            mCertOn = true;
            modInstCal::CertInitOutputs();
            break;
        case kCertSetMode: modInstCal::CertSetMode(int32_t(VB::CDbl(Element(indata, 1)))); break;
        case kCertTerm:
            mCertOn = false;
            modInstCal::CertTermOutputs();
            // Reached only when CertTermOutputs returned. If it throws, the power stays marked as
            // on and Cleanup switches it off itself.
            mPoweredOn = false;
            break;
        default: break;
        }
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("Certify")));
    }
}

void clsInstrCalib::GetState(Variant& retData) {
    int32_t mode = 0, cmd = 0;
    QString mainText, recordText;
    modInstCal::GetCmdState(mode, cmd, mainText, recordText);
    // Slots 1 to 4 carry the state; slot 0 stays empty to keep the one-based layout.
    VBArray a = VBArray::Variants(0, 4);
    a.set(1, Variant(mode));
    a.set(2, Variant(cmd));
    a.set(3, Variant(mainText));
    a.set(4, Variant(recordText));
    retData = Variant(a);
}

void clsInstrCalib::GetStatus(VBArray& retStatus) {
    // The loop below reads entries 0 to 8 without a size check, so GetCalStatus has to return at
    // least nine.
    const std::vector<bool> st = modInstCal::GetCalStatus();
    retStatus = VBArray(VarType::Boolean, 0, 8);
    for (int i = 0; i <= 8; ++i) retStatus.set(i, Variant(bool(st[size_t(i)])));
}

void clsInstrCalib::SetUp() { modInstCal::ICalSetUp(); }

void clsInstrCalib::CmdSetup(Variant& runMode, Variant& data) {
    // Thermocouple results build up over several runs, one port per run. A new set-up starts that
    // collection afresh, so calling it between two ports loses the ports already done.
    for (auto& m : mTcMeans) m[0] = m[1] = m[2] = 0.0f;
    mTcPortDone.fill(false);
    mRunMode = runMode;
    mMode = int32_t(VB::CDbl(Element(data, kICSetupP_CalMode)));
    mCmd = int32_t(VB::CDbl(Element(data, kICSetupP_CalCmd)));
    // The serial and certificate numbers may arrive as text or be left out; LongOf turns a missing
    // one into 0.
    mCalSerial = LongOf(Element(data, kICSetupP_SerNum));
    mCalCert = LongOf(Element(data, kICSetupP_CertNum));
    mTcSerial = LongOf(Element(data, kICSetupP_TCSerNum));
    mTcCert = LongOf(Element(data, kICSetupP_TCCertNum));
    const Variant dc = Element(data, kICSetupP_EnableDCCheck), rs = Element(data, kICSetupP_EnableRangeShift);
    // A missing option counts as off; the emptiness test comes first so that CBool gets a real
    // value.
    mDCCheck = !dc.isEmpty() && VB::CBool(dc);
    mRangeShift = !rs.isEmpty() && VB::CBool(rs);
    // modInstCal works from its own context, so the settings have to be handed over here as well
    // as kept in the members.
    modInstCal::SetCmdState(mMode, mCmd, mCalSerial, mCalCert, mTcSerial, mTcCert, mDCCheck);
}

void clsInstrCalib::Run(Variant& params) {
    if (mRunning) {
        // While a job is running a new Run is dropped, except after Completed has been raised. A
        // client that answers Completed by starting the next job gets that one request parked
        // until the tick ends; a second one is ignored.
        if (mWrappingUp && !mRunPending) {
            mRunPending = true;
            mPendingAbort = false;
            mPendingParams = params;
        }
        return;
    }
    mParams = params;
    // Closes saving until this run, or an UpdateSetting after it, opens it again, so a result of
    // the previous run cannot be stored by mistake.
    mSaveEnabled = false;
    // An abort or exit requested before this point does not carry over into the new run.
    mAbort = false;
    mExitRead = false;
    mwTicker.setEnabled(false);
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    mRunning = true;
    // Other clients see a test running (the set-up and parameter writers refuse).
    State().Setup.EngineRunning = true;
}

void clsInstrCalib::AbortRun() {
    mAbort = true;
    // Run clears mAbort when the parked job starts. The request is therefore noted separately, and
    // the end of the tick puts it back.
    if (mRunPending) mPendingAbort = true;
}
// Ends the reading loop without the abort text and leaves mAbort alone, so the operator can stop
// reading and go on to enter a value.
void clsInstrCalib::ExitCalRead() { mExitRead = true; }
bool clsInstrCalib::RUNNING() { return mRunning; }

// Blanks the table of points. Three entries are fewer than the n + 2 that CalibrateTcPort needs
// for its minimum of two temperatures, so the next port run always allocates it anew.
void clsInstrCalib::StartTcCal() { mTcPoints.assign(3, modTcCal::TcCalPoint{}); }

void clsInstrCalib::SaveSetting(Variant& outData) {
    // outData is left untouched here, so the caller sees no result array when there is nothing to
    // save.
    if (!mSaveEnabled) return;
    QString text;
    int16_t code = 0;
    switch (mCmd) {
    case kICalAutoCurrAlign:
    case kICalBoosterACAlign:
    case kICalKs7B_ACAlign: modInstCal::AcAlignSave(text, code); break;
    case kICalTcTemp:
        text = modInstCal::ICalSaveTc();
        // ICalSaveTc and SaveWindCal return only a text, empty on success. The code is derived
        // from it, 0 for saved and 1 for failed, so that the client gets the same two slots for
        // each command.
        code = text.isEmpty() ? 0 : 1;
        break;
    case kICalWindTunnel:
        text = modInstCal::SaveWindCal();
        code = text.isEmpty() ? 0 : 1;
        break;
    default: modInstCal::ICalSave(text, code); break;
    }
    VBArray a = VBArray::Variants(0, 2);
    a.set(1, Variant(text));
    a.set(2, Variant(code));
    outData = Variant(a);
}

void clsInstrCalib::CalibrateSetting(Variant& outData) {
    // The reading's outputs are ended before the operator is sent the document for entering the
    // measured value.
    modInstCal::ReadEndOutputs();
    QString name;
    if (mCmd == kICalVportV || mCmd == kICalIportV) name = QStringLiteral("EnterVoltage.rtf");
    else if (mCmd == kICalVportCurr || mCmd == kICalIportCurr) name = QStringLiteral("EnterCurrent.rtf");
    QString err;
    const QString doc = modInstCal::ReadDoc(name, err);
    VBArray a = VBArray::Variants(0, 2);
    a.set(1, Variant(doc));
    a.set(2, Variant(err));
    outData = Variant(a);
}

void clsInstrCalib::UpdateSetting(Variant& indata, Variant& outData) {
    VBArray out = VBArray::Variants(0, 3);
    // Slot 1 is the correction, 2 the document and 3 the error. They start as empty strings so
    // that a path which fills only some of them still returns text in all three.
    for (int i = 1; i <= 3; ++i) out.set(i, Variant(QString()));
    mSaveEnabled = true;
    try {
        Variant entered;
        if (mCmd == kICalBoosterCurr || mCmd == kICalKs7BCurr) {
            const Variant e = Element(indata, 1);
            // The two booster current commands take their entry from slot 1, the other compared
            // commands from slot 2. An entry of 0.0001 or less is treated as none and is compared
            // as 0 below.
            if (!e.isEmpty() && VB::CDbl(e) > 0.0001) entered = e;
        } else if (mCmd == kICalWindTunnel) {
            // The wind tunnel only records the reading for the speed type in slot 1. There is no
            // compare, report or document, so all three output slots stay empty.
            modInstCal::SetWindReading(int16_t(VB::CDbl(Element(indata, 1))), VB::CSng(Element(indata, 2)));
            outData = Variant(out);
            return;
        } else {
            entered = Element(indata, 2);
        }
        QString corr, err;
        const Variant value = entered.isEmpty() ? Variant(0.0f) : entered;
        if (modInstCal::ICalCompare(value, corr, err)) {
            bool ok = true;
            // A verification is written to the report before a document is offered. If that fails,
            // slot 2 stays empty and the error goes out in slot 3, next to the correction already
            // found.
            if (mMode == kICalModeVerify) ok = modInstCal::VerifyPrint(err);
            if (ok) {
                // Adjust mode keeps this document for every command. In verify mode the four port
                // voltage and current commands get their own, while the others, such as booster
                // current, stay with it.
                QString name = QStringLiteral("Update.rtf");
                if (mMode == kICalModeVerify) {
                    if (mCmd == kICalVportCurr || mCmd == kICalIportCurr) name = QStringLiteral("VerifyCurrent.rtf");
                    else if (mCmd == kICalVportV || mCmd == kICalIportV) name = QStringLiteral("VerifyVoltage.rtf");
                }
                QString docErr;
                out.set(2, Variant(modInstCal::ReadDoc(name, docErr)));
                if (!docErr.isEmpty()) err = docErr;
            }
        }
        out.set(1, Variant(corr));
        out.set(3, Variant(err));
    } catch (...) {
        // An error raised by the compare or a conversion is returned as text in slot 3, so the
        // caller still gets a complete array.
        out.set(3, Variant(ErrorText::ToVBError(std::current_exception()).Description()));
    }
    outData = Variant(out);
}

QString clsInstrCalib::CalDate() { return VB::CStr(State().Sys.SysInfo.get(kSysInfoCalData)); }

void clsInstrCalib::WriteCalCert(Variant& indata, Variant& retFile, Variant& RetMsg) {
    QString path, msg;
    try {
        auto num = [&](int i) { return LongOf(Element(indata, i)); };
        // The numbers on the certificate replace those that CmdSetup put in these members; the
        // context of modInstCal is not updated from here.
        mCalSerial = num(3);
        mCalCert = num(4);
        mTcSerial = num(5);
        mTcCert = num(6);
        modInstCal::WriteCalCert(kCalTypeAnalyzer, num(4), num(3), num(5), num(6), num(8), num(9), num(10), num(11),
                                 VB::CStr(Element(indata, 2)), VB::CStr(Element(indata, 1)), path, num(7), msg);
    } catch (...) {
        msg = ErrorText::ErrorInCurrent(QStringLiteral("WriteCalCert"));
    }
    // Set after the catch, so that a failure also returns both values: the error text, and the
    // path as far as it was filled.
    retFile = Variant(path);
    RetMsg = Variant(msg);
}

void clsInstrCalib::EndCertification() {
    if (!mCertOn) return;
    // Cleared before the outputs are switched, which makes a second call do nothing. If
    // CertTermOutputs throws, mPoweredOn stays set and the power-off in Cleanup takes over.
    mCertOn = false;
    try {
        modInstCal::CertTermOutputs();
        mPoweredOn = false;
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("EndCertification")));
    }
}

void clsInstrCalib::Cleanup() {
    EndCertification();
    mWrappingUp = true;
    try {
        // Each flag is cleared only after its switch-off has returned. When one throws, the flag
        // stays set and a later Cleanup tries again; when nothing is on, no hardware is touched.
        if (mBoosterInUse) {
            modComm::ShutdownBoosters();
            mBoosterInUse = false;
        }
        if (mPoweredOn) {
            modOps::SetAnalyzerPower(0);
            mPoweredOn = false;
        }
        State().Setup.SetupVals.set(1, Variant(int16_t(0)));
        State().Core.CurTestType = kTestNone;
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("Cleanup")));
    }
}

bool clsInstrCalib::GetCmdDoc(const Variant& indata, Variant& outData) {
    VBArray a = VBArray::Variants(0, 3);
    try {
        // Mode and command are locals, so a client can look at the documents of one command
        // without changing the one that is set up.
        const int32_t mode = int32_t(VB::CDbl(Element(indata, 1)));
        const int32_t cmd = int32_t(VB::CDbl(Element(indata, 2)));
        QString mainText, recordText;
        modInstCal::GetCmdDocs(mode, cmd, mainText, recordText);
        a.set(1, Variant(mainText));
        a.set(2, Variant(recordText));
        a.set(3, Variant(QString()));
        outData = Variant(a);
        return true;
    } catch (...) {
        // The error goes into slot 3 and the array is returned on failure too, so the caller can
        // show the text when the result is false.
        a.set(3, Variant(ErrorText::ToVBError(std::current_exception()).Description()));
        outData = Variant(a);
        return false;
    }
}

// ---------------------------------------------------------------------------
// The tick
// ---------------------------------------------------------------------------

void clsInstrCalib::mwTicker_Tick() {
    // Makes the tick a single shot. The job below hands control to the event loop, and a ticker
    // still running could start the same job again inside itself.
    mwTicker.setEnabled(false);
    // From Completed on, a Run waits for the end of the tick.
    auto complete = [this](bool canceled) {
        mWrappingUp = true;
        RaiseCompleted(canceled);
    };
    try {
        QString msg;
        if (!InitRun(msg)) {
            UserMsg(msg);
            // A failed set-up has been told by message and is completed as not canceled. Canceled
            // is true only when RunCalCmd returns false or an exception reaches this level.
            complete(false);
        } else if (int32_t(VB::CDbl(mRunMode.isEmpty() ? Variant(0) : mRunMode)) == kICalRunCmd) {
            const bool ok = RunCalCmd();
            complete(!ok);
        } else {
            // The other run modes end after InitRun: a read run has then been prepared, and a cal
            // run needs no preparation.
            complete(false);
        }
    } catch (...) {
        const QString text = ErrorText::ErrorInCurrent(QStringLiteral("clsInstrCalib.mwTicker_Tick"));
        modUtils::LogTest(text);
        // Every step of the safe state is tried; what could not be switched
        // is told on its own.
        modOps::SafeStateOrTell(0, [this](const QString& t) { UserMsg(t); });
        UserMsg(text);
        complete(true);
    }
    mWrappingUp = true;
    // Boosters and analyzer power go off whatever the other did; what failed
    // is told, not only logged, and stays marked on for Cleanup to retry.
    auto wrapUp = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            const QString text = ErrorText::ErrorInCurrent(QStringLiteral("clsInstrCalib.mwTicker_Tick"));
            modUtils::LogTest(text);
            UserMsg(text);
        }
    };
    wrapUp([this] {
        if (mBoosterInUse) {
            modComm::ShutdownBoosters();
            mBoosterInUse = false;
        }
    });
    wrapUp([this] {
        if (mPoweredOn) {
            modOps::SetAnalyzerPower(0);
            mPoweredOn = false;
        }
    });
    // These flags must be down before the parked job is started, because Run turns away or parks a
    // request while mRunning is set.
    mRunning = false;
    mWrappingUp = false;
    State().Setup.EngineRunning = false;
    if (mRunPending) {
        mRunPending = false;
        // The parameters are copied out and the parked slot emptied first, so that Run works on a
        // value that no longer belongs to the parking place.
        Variant params = mPendingParams;
        mPendingParams = Variant();
        Run(params);
        // Has to follow Run, which clears mAbort. With an abort noted, the new job finds the flag
        // set on its first tick.
        mAbort = mPendingAbort;
    }
}

bool clsInstrCalib::InitRun(QString& msg) {
    msg.clear();
    // An unset run mode counts as 0, which is kICalRunCmd.
    const int32_t rm = int32_t(VB::CDbl(mRunMode.isEmpty() ? Variant(0) : mRunMode));
    if (rm == kICalRunCmd) return InitCalCmd(msg);
    if (rm == kICalRunRead) return modInstCal::ICalReadInit(false, msg);
    return true;
}

bool clsInstrCalib::InitCalCmd(QString& msg) {
    // The wind tunnel needs neither analyzer power nor boosters nor ICalInit, so it leaves before
    // any of them is touched.
    if (mCmd == kICalWindTunnel) return true;
    State().Core.CurTestType = kTestInstCalib;
    mBoosterInUse = false;
    if (mCmd == kICalBoosterCurr || mCmd == kICalBoosterACAlign || mCmd == kICalKs7BCurr || mCmd == kICalKs7B_ACAlign) {
        // Boosters are set up only for the four booster commands, and only when the system
        // parameter gives a booster current above 0. mBoosterInUse also makes the reading and
        // alignment loops renew the booster voltage on each pass.
        if (SysParam(kSP_BoosterCurr) > 0.0) {
            float limit = 0.0f, volts = 2.5f;
            if (!modComm::Setup488Booster(true, limit, volts, msg)) return false;
            mBoosterInUse = true;
        }
    }
    // Sense-channel and thermocouple runs work without switching the analyzer on. For the others
    // mPoweredOn records the switch, and the end of the tick undoes it even if ICalInit reports
    // not ready.
    if (mCmd != kICalSenseCh && mCmd != kICalTcTemp) {
        modOps::SetAnalyzerPower(1);
        mPoweredOn = true;
    }
    int32_t cmd = mCmd;
    bool ready = false;
    modInstCal::ICalInit(mMode, cmd, ready, msg);
    return ready;
}

bool clsInstrCalib::RunCalCmd() {
    // The high range is held unless the set-up enabled range shifting, so the flag is the inverse
    // of mRangeShift. It is set before each command, since it lives in shared state.
    State().Instr.HoldHiRange = mRangeShift ? 0 : 1;
    QString text;
    switch (mCmd) {
    case kICalVportV:
    case kICalVportCurr:
    case kICalIportV:
    case kICalIportCurr:
    case kICalKs7BVportV:
    case kICalKs7BIportV:
        // An untimed reading goes on until it is aborted, exited or fails, and CalReadLoop returns
        // false for each of these. The text tells the cases apart.
        if (!CalReadLoop(false, true, text)) {
            UserMsg(text);
            return false;
        }
        return true;
    case kICalBoosterCurr:
    case kICalKs7BCurr: return DoPreloadCalRead();
    case kICalAutoCurrAlign:
    case kICalBoosterACAlign:
    case kICalKs7B_ACAlign:
        if (!DoAcAlign(text)) {
            UserMsg(text);
            modSounds::AlarmTone();
            return false;
        }
        return true;
    case kICalSenseCh: return DoSenseChCal();
    case kICalTcTemp: return DoTcCal();
    case kICalCal: return true;
    case kICalResetScale:
        modInstCal::ResetCalScale(int32_t(VB::CDbl(Element(mParams, 1))), Element(mParams, 2));
        return true;
    case kICalWindTunnel: {
        const int16_t type = int16_t(VB::CDbl(Element(mParams, 1)));
        // A reset only rewrites the stored calibration, so it does not need the tunnel to be
        // connected.
        if (type == kICWindSpeedReset) {
            if (!modInstCal::ResetWindCal()) {
                UserMsg(QStringLiteral("Error: the wind-tunnel calibration file could not be written."));
                return false;
            }
        } else {
            // A tunnel that does not answer has not been set.
            int16_t port = 0;
            QString text;
            if (!modComm::InitWindTunnelInterface(port, text)) {
                UserMsg(text.isEmpty() ? QStringLiteral("No communication with the wind tunnel.") : text);
                return false;
            }
            modInstCal::SetCalWindSpeed(type, VB::CSng(Element(mParams, 2)));
        }
        return true;
    }
    // A code without a case, kICalNoCmd included, does nothing and counts as success.
    default: return true;
    }
}

bool clsInstrCalib::CalReadLoop(bool timed, bool outputsOff, QString& msg) {
    msg.clear();
    // On failure this leaves before the loop and before the outputsOff step, with the reason in
    // msg.
    if (!modInstCal::ICalReadInit(timed, msg)) return false;
    bool result = false;
    while (!mAbort && !mExitRead) {
        Yield();
        // Checked before a reading is taken, so none starts after the deadline. This is the only
        // way to a true result, and it ends the outputs even when outputsOff is false.
        if (timed && modInstCal::ReadTimeElapsed()) {
            modInstCal::ReadEndOutputs();
            result = true;
            break;
        }
        // The booster voltage is commanded again before each reading; if that fails, the loop ends
        // with its message.
        if (mBoosterInUse && !modComm::SetBoosterVoltage(2.5f, true, msg)) break;
        Variant value, valueText;
        QString text;
        const bool ok = modInstCal::ICalReadGet(value, valueText, text);
        // Filled and sent for a failed reading too, so the client sees the error flag and text
        // before the loop ends.
        mReadInfo.set(kCalUpdInfoStatusMsg, Variant(QStringLiteral("CalReadGet.")));
        mReadInfo.set(kCalUpdInfoRetValue, valueText);
        mReadInfo.set(kCalUpdInfoMsg, Variant(text));
        mReadInfo.set(kCalUpdInfoErrFlag, Variant(!ok));
        Progress(kProgTypeCalRead, mReadInfo);
        if (!ok) {
            msg = text;
            break;
        }
    }
    if (outputsOff) modInstCal::ReadEndOutputs();
    // An abort replaces any text left by a reading that failed at the same time.
    if (mAbort) msg = QStringLiteral("User aborted test.");
    return result;
}

bool clsInstrCalib::DoSenseChCal() {
    modInstCal::SenseCalGrid grid;
    QString msg;
    // All the channels are measured in this one call. This method has no loop that polls mAbort.
    bool result = modInstCal::ICalSenseCh(grid, msg);
    QString reportErr;
    // The report is written even when the measurement failed. An error in writing it turns a good
    // result into a failure below.
    if (mMode == kICalModeVerify) reportErr = modInstCal::VerifySensePrint(grid, msg);
    VBArray info = VBArray::Variants(0, 5);
    info.set(kCalUpdInfoStatusMsg, Variant(QStringLiteral("CalChannelTest")));
    QString text = msg;
    if (!msg.isEmpty() && !reportErr.isEmpty()) text += QStringLiteral(". ");
    text += reportErr;
    if (!reportErr.isEmpty()) result = false;
    info.set(kCalUpdInfoMsg, Variant(text));
    info.set(kCalUpdInfoErrFlag, Variant(!result));
    // Channels 1 to 8 by columns 1 to 3, with row and column 0 unused. One grid carries the cell
    // texts and the other the out-of-tolerance flags for the same positions; both go out in the
    // return-value slot.
    VBArray texts(VarType::Variant, 0, 8, 0, 3), flags(VarType::Variant, 0, 8, 0, 3);
    for (int ch = 1; ch <= 8; ++ch)
        for (int k = 1; k <= 3; ++k) {
            texts.set(ch, k, Variant(grid[size_t(ch)][size_t(k)].CellText));
            flags.set(ch, k, Variant(bool(grid[size_t(ch)][size_t(k)].OutOfTol)));
        }
    VBArray both = VBArray::Variants(0, 2);
    both.set(1, Variant(texts));
    both.set(2, Variant(flags));
    info.set(kCalUpdInfoRetValue, Variant(both));
    Progress(kProgTypeSenseCh, info);
    return result;
}

// ---------------------------------------------------------------------------
// Preload and alignment
// ---------------------------------------------------------------------------

bool clsInstrCalib::DoPreload(bool commanded, QString& text) {
    VBArray& info = mPreloadInfo;
    info.set(kCalUpdInfoExtraValue, Variant(commanded));
    if (commanded) {
        // The commanded current is the first Run parameter, 0 when missing. An alignment passes
        // commanded as false and leaves the current alone.
        const Variant e = Element(mParams, 1);
        float amps = e.isEmpty() ? 0.0f : VB::CSng(e);
        modInstCal::SetCommandedCurrent(amps);
    }
    auto step = [&](const char* name, const QString& value, bool failed) {
        info.set(kCalUpdInfoStatusMsg, Variant(QString::fromLatin1(name)));
        // A null string means that the step has no value, so the one from the previous step stays
        // in the slot. An empty but non-null string does overwrite it.
        if (!value.isNull()) info.set(kCalUpdInfoRetValue, Variant(value));
        info.set(kCalUpdInfoMsg, Variant(text));
        info.set(kCalUpdInfoErrFlag, Variant(failed));
        Progress(kProgTypePreload, info);
    };
    bool ok = modInstCal::ICalPreloadInit(text);
    step("CalPreloadInit.", QString(), !ok);
    if (!ok) return false;
    // Each pass reads, and goes on to the check only once current is flowing. The check either
    // asks for another pass or lets the preload be saved. An abort is noticed at the top of the
    // next pass.
    while (!mAbort) {
        Yield();
        bool flowing = false;
        QString preloadText;
        ok = modInstCal::ICalPreloadRead(flowing, preloadText, text);
        step("CalPreloadRead.", preloadText, !ok);
        if (!ok) return false;
        // The pause comes before both outcomes, so it spaces the repeated reads and also separates
        // a flowing read from its check.
        modUtils::Wait(0.6f);
        if (!flowing) continue;
        bool more = false;
        ok = modInstCal::ICalPreloadCheck(more, text);
        step("CalPreloadCheck.", Fixed(State().Sys.Preload, 3), !ok);
        if (!ok) return false;
        if (more) continue;
        QString saveText;
        ok = modInstCal::ICalPreloadSave(saveText, text);
        step("CalPreloadSave.", saveText, !ok);
        // A failed save does not fail the preload. Its error stays on show for about three seconds
        // and the run then continues, since true is returned either way.
        if (!ok) modUtils::Wait(3.01f);
        return true;
    }
    // Reached only by an abort. No text is set for it here, which is why the callers supply one
    // when theirs is empty.
    return false;
}

bool clsInstrCalib::DoPreloadCalRead() {
    QString text;
    if (!DoPreload(true, text)) {
        UserMsg(mAbort && text.isEmpty() ? QStringLiteral("User aborted test.") : text);
        return false;
    }
    // Catches an abort that arrived during the last preload pass, when DoPreload still returned
    // true.
    if (mAbort) return false;
    // Bounds 0 to -1 make an array without elements. The message only marks the change from
    // preload to reading.
    VBArray empty = VBArray::Variants(0, -1);
    Progress(kProgTypePreloadDone, empty);
    if (!CalReadLoop(false, true, text)) {
        UserMsg(text);
        return false;
    }
    return true;
}

bool clsInstrCalib::DoAcAlign(QString& text) {
    if (!DoPreload(false, text)) {
        if (mAbort && text.isEmpty()) text = QStringLiteral("Test aborted by user!");
        return false;
    }
    // DoPreload can finish in the same pass in which an abort arrives, so the flag is tested again
    // before the alignment starts to drive the hardware.
    if (mAbort) {
        text = QStringLiteral("Test aborted by user!");
        return false;
    }
    return AcAlignProcess(text);
}

bool clsInstrCalib::AcAlignProcess(QString& text) {
    VBArray& info = mAlignInfo;
    auto send = [&](const QString& name, const Variant& value, const QString& msg, bool failed, int16_t code) {
        info.set(kCalUpdInfoStatusMsg, Variant(name));
        info.set(kCalUpdInfoRetValue, value);
        info.set(kCalUpdInfoMsg, Variant(msg));
        info.set(kCalUpdInfoErrFlag, Variant(failed));
        info.set(kCalUpdInfoExtraValue, Variant(code));
        Progress(kProgTypeAcAlignRead, info);
    };
    text.clear();
    modInstCal::AcAlignInit();
    // State 1 steps the low range, 3 the high range, and 6 records a reading. A typical path is 1,
    // 6, 1, 6, then 3, 6, 3, 6, with prevState telling state 6 where to return.
    int state = 1, prevState = 1;
    bool full = false;
    modInstCal::PrepCalHardware(full);
    // Stage 0 before stage 1 makes the alignment start from a stage that has just been off.
    modOps::SetPowerStage(0);
    modOps::SetPowerStage(1);
    int16_t endCode = kAcAlignUpdateEnd;
    bool errorEnd = false, normalEnd = false;
    while (!mAbort && !errorEnd && !normalEnd) {
        Yield();
        if (mBoosterInUse && !modComm::SetBoosterVoltage(2.5f, true, text)) {
            errorEnd = true;
            break;
        }
        bool takeReading = false;
        if (state == 6) {
            // The second argument is true for a low-range reading. Any text coming back counts as
            // an error.
            modInstCal::AcRecordReading(text, prevState == 1);
            if (!text.isEmpty()) {
                errorEnd = true;
                break;
            }
            state = prevState;
            continue;
        }
        if (state == 1) {
            bool done = false, issued = false;
            QString cur;
            modInstCal::AcLowRangeStep(done, issued, cur);
            send(QStringLiteral("CalAcAlignCmdLo."), Variant(cur), QStringLiteral("Low range AC alignment."), false,
                 kAcAlignUpdateData);
            if (done) {
                bool stop = false;
                modInstCal::AcStartHighRange(stop, text);
                if (!text.isEmpty()) {
                    errorEnd = true;
                    break;
                }
                // The high range is to be skipped. The low-range result is complete in itself, so
                // saving is opened and the run ends as a success.
                if (stop) {
                    mSaveEnabled = true;
                    send(QStringLiteral("CalAcAlignInitHi."), Variant(true),
                         QStringLiteral("Low Range is done. Skipping High Range Command. "), false, kAcAlignUpdateBtn);
                    normalEnd = true;
                    break;
                }
                state = 3;
                continue;
            }
            // Without an issued command there is nothing to measure yet; the loop comes round and
            // calls the low-range step again.
            takeReading = issued;
        } else if (state == 3) {
            bool done = false;
            QString cur;
            modInstCal::AcHighRangeStep(done, cur);
            send(QStringLiteral("CalAcAlignCmdHi"), Variant(cur), QStringLiteral("High range AC alignment."), false,
                 kAcAlignUpdateData);
            if (done) {
                int16_t result = 0;
                modInstCal::AcFinishHighRange(text, result);
                // Result 1 ends in error with saving still closed. Result 2 also ends the loop
                // normally and allows saving, but keeps its own end code so that the client can
                // tell it from a plain success.
                if (result == 1) {
                    modSounds::AlarmTone();
                    errorEnd = true;
                    break;
                }
                if (result == 2) {
                    mSaveEnabled = true;
                    endCode = kAcAlignUpdateAbortErrSave;
                }
                modSounds::DoubleRiseTone();
                mSaveEnabled = true;
                send(QStringLiteral("CalACAlignProcess1."), Variant(true), QStringLiteral("AC Alignment is done."), false,
                     kAcAlignUpdateBtn);
                normalEnd = true;
                break;
            }
            takeReading = true;
        }
        if (takeReading) {
            // The state has to be remembered before it becomes 6, or the recording step could not
            // tell the ranges apart.
            prevState = state;
            state = 6;
            QString readMsg;
            // Timed, so it ends by itself, and with outputsOff false, so that it adds no switching
            // of its own between steps. A false result without an abort means that the reading
            // failed or was exited early.
            if (!CalReadLoop(true, false, readMsg)) {
                if (mAbort) break;
                text = readMsg.isEmpty() ? QStringLiteral("The alignment reading ended early.") : readMsg;
                errorEnd = true;
                break;
            }
        }
    }
    bool result;
    bool failed = false;
    // An error overrides any end code set before. Leaving the loop with neither flag set can only
    // be an abort, and a normal end keeps the code chosen in the loop.
    if (errorEnd) {
        endCode = kAcAlignUpdateAbortError;
        failed = true;
        result = false;
    } else if (!normalEnd) {
        endCode = kAcAlignUpdateAbortUser;
        text = QStringLiteral("Test aborted by user!");
        result = false;
    } else {
        result = true;
    }
    // Each way out of the loop comes through here, so the stage is off before the client is told
    // that the test has ended. An exception bypasses this and is handled by the tick.
    modOps::SetPowerStage(0);
    send(QStringLiteral("Test ended."), Variant(0), text, failed, endCode);
    return result;
}

// ---------------------------------------------------------------------------
// Thermocouple ports
// ---------------------------------------------------------------------------

bool clsInstrCalib::DoTcCal() {
    const bool result = CalibrateTcPort();
    // One run handles one port. Saving opens once all three ports are done, so it normally stays
    // closed after the first and second.
    mSaveEnabled = AllTcPortsCalibrated();
    return result;
}

bool clsInstrCalib::AllTcPortsCalibrated() const {
    for (int p = 1; p <= 3; ++p)
        if (!mTcPortDone[size_t(p)] || !(std::fabs(mTcMeans[p][1]) < 2.0f)) return false;
    return true;
}

bool clsInstrCalib::ReadTcAtCalTemp(int16_t ch, float cmdTemp, float& reading, float& deviation, int16_t pt,
                                    int16_t port) {
    if (mAbort) {
        UserMsg(QStringLiteral("User aborted TC calibration..."));
        return false;
    }
    auto& acc = State().Accessory;
    QString msg;
    // Types 0 to 3 are sent the temperature; type 4 is set by hand and gets its request through an
    // event below.
    if (acc.TcCalType >= 0 && acc.TcCalType <= 3) {
        if (!modComm::SetTCCalibratorTemp(cmdTemp, msg)) {
            UserMsg(msg);
            return false;
        }
    }
    bool cancel = false;
    // The first point waits for the operator's go-ahead. Later points need no wait with a
    // commanded calibrator, while a manual one needs the operator to set each new temperature.
    if (pt == 1) {
        if (acc.TcCalType == 4) {
            int16_t p = port;
            RaiseTcCalManWait(p, cancel);
        } else {
            RaiseTcCalWait(cancel);
        }
        if (cancel) {
            UserMsg(QStringLiteral("Tc Calibration aborted by user."));
            return false;
        }
    } else if (acc.TcCalType == 4) {
        // The operator is given whole degrees, with halves rounded to the even number: 32.5
        // becomes 32. The deviation is still taken against the unrounded cmdTemp.
        int16_t t = int16_t(VB::RoundHalfEven(cmdTemp));
        RaiseSetManTemp(t, cancel);
        if (cancel) return false;
    }
    // Gives the temperature time to settle at the port before it is averaged.
    modUtils::Wait(3.5f);
    if (!modOps::GetAvgTempRead(ch, 15, reading, msg)) {
        UserMsg(QStringLiteral("Failed to read thermocouple. Check connections.") + QStringLiteral("\r\n") +
                QStringLiteral("Error: ") + msg);
        return false;
    }
    // Positive when the port reads high: 101.2 measured at a commanded 100 gives 1.2.
    deviation = reading - cmdTemp;
    return true;
}

bool clsInstrCalib::CalibrateTcPort() {
    try {
        if (!RunParamsArray(2)) return false;
        const float start = VB::CSng(Variant(VB::Val(VB::CStr(Element(mParams, 1)))));
        const float end = VB::CSng(Variant(VB::Val(VB::CStr(Element(mParams, 2)))));
        auto& acc = State().Accessory;
        auto& sp = State().Sys.SysParams;
        // The calibrator type is asked for until one has been accepted. A failed search leaves
        // mTcTypeKnown false, so the next run asks again and the operator can correct the choice.
        if (!mTcTypeKnown) {
            int16_t type = int16_t(SysParam(kSp_TcCalibratorType));
            bool cancel = false;
            RaiseGetCalType(type, cancel);
            if (cancel) return false;
            sp.set(kSp_TcCalibratorType, Variant(double(type)));
            acc.TcCalType = type;
        }
        int16_t port = 0, ch = 0;
        if (acc.TcCalType == 4) {
            mTcTypeKnown = true;
            // A manual calibrator cannot be searched for, so the ports are taken in fixed order
            // and the first one not yet done is next. When all are done, the round starts again at
            // kTcTr.
            for (int16_t p : {int16_t(kTcTr), int16_t(kTcTs), int16_t(kTcTt)})
                if (!mTcPortDone[size_t(p)]) {
                    port = p;
                    break;
                }
            if (port == 0) port = kTcTr;
            ch = modOps::GetTcChannel(port);
        } else {
            UserMsg(QStringLiteral("Searching for Tc Calibrator ... please wait ..."));
            QString msg;
            const bool found = modComm::InitTCCalibrator(msg);
            UserMsg(msg);
            if (!found) return false;
            mTcTypeKnown = true;
            if (!modComm::SetTCCalibratorTemp(start, msg)) {
                UserMsg(msg);
                return false;
            }
            int connected = 0;
            // A port whose temperature can be read counts as connected. All three are probed
            // because exactly one may answer; only then do port and ch surely belong to the
            // calibrator.
            for (int16_t p : {int16_t(kTcTr), int16_t(kTcTs), int16_t(kTcTt)}) {
                int16_t pp = p;
                const int16_t c = modOps::GetTcChannel(pp);
                float t = 0.0f;
                QString m;
                if (modOps::GetAvgTempRead(c, 2, t, m)) {
                    ++connected;
                    port = p;
                    ch = c;
                }
            }
            if (connected == 0) {
                UserMsg(QStringLiteral("Please connect TC Calibrator to TC port."));
                return false;
            }
            if (connected > 1) {
                UserMsg(QStringLiteral("Only the TC Calibrator should be connected to the TC ports."));
                return false;
            }
        }
        // Counts the points at 10-degree steps with both ends included: 50 to 150 gives 100 / 10 +
        // 1 = 11. Equal ends give 1 and are refused below.
        const int16_t n = int16_t(VB::RoundHalfEven((end - start) / 10.0 + 1.0));
        if (n < 2) {
            UserMsg(QStringLiteral("Error: the thermocouple calibration needs at least two temperatures 10 degrees apart."));
            return false;
        }
        // The table is kept from port to port while the start temperature is the same and it is
        // large enough, so that the columns of earlier ports stay filled. Entries 1 to n are used,
        // hence the extra room.
        if (mTcPoints.size() < 2 || mTcPoints[1].cmdTemp != start || int(mTcPoints.size()) < n + 2)
            mTcPoints.assign(size_t(n) + 2, modTcCal::TcCalPoint{});
        auto table = [&]() {
            VBArray t(VarType::Variant, 1, n + 1, 0, 6);
            for (int i = 1; i <= n; ++i) {
                const auto& r = mTcPoints[size_t(i)];
                const float cols[7] = {r.cmdTemp, r.raw[1], r.corrected[1], r.raw[2], r.corrected[2], r.raw[3], r.corrected[3]};
                // Zero stands for not measured and is shown as blank text, so ports still to come
                // have empty columns.
                for (int j = 0; j <= 6; ++j) t.set(i, j, cols[j] == 0.0f ? Variant(QString()) : Variant(cols[j]));
            }
            for (int u = 1; u <= 3; ++u) {
                // The last row holds the two means of each port under its own columns: port 2 uses
                // columns 3 and 4.
                t.set(n + 1, 2 * u - 1, Variant(mTcMeans[u][1]));
                t.set(n + 1, 2 * u, Variant(mTcMeans[u][2]));
            }
            return t;
        };
        double sum = 0.0;
        int16_t k = 0;
        // The small margin keeps the last temperature in when the float sum lands just above the
        // end, and the test on k keeps the index inside the table.
        for (float t = start; t <= end + 0.001f && k < n; t += 10.0f) {
            Yield();
            ++k;
            float reading = 0.0f, dev = 0.0f;
            // A deviation above 5 degrees may be a setting mistake, so a manual calibrator gets
            // the same point again until it agrees or the operator cancels. With the other types
            // the run ends.
            for (;;) {
                if (!ReadTcAtCalTemp(ch, t, reading, dev, k, port)) return false;
                if (std::fabs(dev) <= 5.0f) break;
                UserMsg(QStringLiteral("Error: Thermocouple port disagrees with Calibrator by more than 5 degrees") +
                        QStringLiteral("\r\n") +
                        QStringLiteral("due to operator-error, failed Tc amplifier, or failed Tc Calibrator."));
                if (acc.TcCalType != 4) return false;
            }
            mTcPoints[size_t(k)].cmdTemp = t;
            mTcPoints[size_t(k)].raw[port] = dev;
            // Only an accepted deviation is added, so repeated tries at one temperature do not
            // weigh on the mean.
            sum += dev;
            VBArray info = VBArray::Variants(1, 6);
            info.set(1, Variant(int32_t(port)));
            info.set(2, Variant(k));
            info.set(3, Variant(false));
            info.set(4, Variant(QStringLiteral("Command Temp: ") + VB::Format(Variant(t), "#0.00") + QStringLiteral(" °C") +
                                QStringLiteral("   Measured Temp: ") + VB::Format(Variant(reading), "#0.00") +
                                QStringLiteral(" °C")));
            info.set(5, Variant(table()));
            Variant v(info);
            RaiseTcProgress(v);
        }
        mTcMeans[port][1] = float(sum / n);
        // Single points may be off by up to 5 degrees, but their mean by no more than 2.
        // Deviations of opposite sign cancel out here.
        if (std::fabs(mTcMeans[port][1]) > 2.0f) {
            UserMsg(QStringLiteral("Excessive TC Error: problem with TC hardware!"));
            return false;
        }
        // A verification finds the deviations and stores nothing.
        const bool store = mMode == kICalModeAdjust;
        QString text;
        // Comes before the final table is built, so that corrected values and the second mean can
        // appear in it.
        modTcCal::ProcessTcCalData(port, ch, n, mTcPoints.data(), mTcMeans[port][2], store, text);
        if (!text.isEmpty()) {
            UserMsg(text);
            return false;
        }
        // The file is written before the port is marked as done; if writing fails, the port still
        // counts as uncalibrated and can be run again.
        if (store && !modIo::WriteSysParamFile()) {
            UserMsg(QStringLiteral("Error: the system parameter file could not be written; the thermocouple factors were not saved."));
            return false;
        }
        VBArray info = VBArray::Variants(1, 6);
        info.set(1, Variant(int32_t(port)));
        info.set(2, Variant(k));
        // True marks the port as finished. The per-point messages use the same layout with false
        // here and leave slot 6, the means of all ports, empty.
        info.set(3, Variant(true));
        info.set(4, Variant(QStringLiteral("This thermocouple port is now calibrated.") + QStringLiteral("\r\n") +
                            QStringLiteral("Connect the next Tc port to the calibrator and hit Calibrate to continue.")));
        info.set(5, Variant(table()));
        VBArray means(VarType::Single, 1, 3, 1, 2);
        for (int u = 1; u <= 3; ++u) {
            means.at<float>(u, 1) = mTcMeans[u][1];
            means.at<float>(u, 2) = mTcMeans[u][2];
        }
        info.set(6, Variant(means));
        Variant v(info);
        RaiseTcProgress(v);
        mTcPortDone[size_t(port)] = true;
        // Set only when factors were stored; a verified port is done without having an offset.
        if (store) State().Sys.TcOffsetPresent[port] = true;
        if (acc.TcCalType >= 0 && acc.TcCalType <= 3) {
            QString m;
            // Sends the calibrator back to the start temperature, ready for the next port. The
            // port is finished by now, so a failure here does not change the result.
            modComm::SetTCCalibratorTemp(start, m);
        }
        return true;
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("CalibrateTcPort")));
        return false;
    }
}
