/*
 * Runs one junction calibration as a single long tick: Run prepares it through modTestCalib and
 * arms the ticker, and the tick handler stays in RunLoop until the calibration completes, fails,
 * or is cancelled or aborted. Each pass asks modTestCalib whether a step is due, processes it and
 * raises progress when something changed. Client calls are served while the loop yields, so an
 * abort is just a flag that is read again after each yield. Every way out of the loop, exceptions
 * included, leads through EndRun. The heater relay's flag sits in the shared state, where the
 * destructor, the relay property and EndRun act on it.
 */
#include "server/engines/calib/clsTestCalib.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/config/modSetup.h"
#include "server/core/modUtils.h"
#include "server/engines/calib/modTestCalib.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"

#include <QCoreApplication>

clsTestCalib::clsTestCalib() {
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

clsTestCalib::~clsTestCalib() {
    mwTicker.setEnabled(false);
    // No calibration outlives its object (the client's release, or the
    // server's end without one): the bath's heater goes off with it, and the
    // safe state that follows no longer keeps its relay.
    auto& c = State().Calib;
    // Zero means the relay was already released, by EndRun or through the property, so no hardware
    // command is sent.
    if (c.HeaterRelayState == 0) return;
    c.HeaterRelayState = 0;
    // An exception leaving a destructor would end the program, so a failing relay command is only
    // logged. The flag is cleared beforehand and stays cleared even then.
    try {
        modOps::SelectRelay(0, 0, 0);
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("clsTestCalib")));
    }
}

// A trial reading comes before the set-up is accepted: when it fails, the message goes back in
// errmsg and mSetup keeps its earlier value, although the set-up data has already been reset.
void clsTestCalib::SetUp(Variant& info, Variant& errmsg) {
    modSetup::ResetSetupData();
    float tr = 0.0f, vj = 0.0f;
    bool readTr = true;
    int16_t failed = 0;
    QString msg;
    modOps::GetCalRead(tr, vj, readTr, failed, msg);
    if (failed > 0) {
        errmsg = Variant(msg);
        return;
    }
    let_SetupParams(info);
}

void clsTestCalib::Run(QString& errmsg) {
    if (mRunning) {
        errmsg = QStringLiteral("A junction calibration is already running.");
        return;
    }
    // Cleared before the start, since an abort requested after the last run had ended would
    // otherwise stop this one at its first pass.
    mAbort = false;
    int16_t status = 0;
    QString msg;
    modTestCalib::StartCal(status, msg);
    auto& s = State();
    if (status == 0) {
        // The loop starts from the ticker 55 ms later, not from here, so Run returns to its caller
        // while the calibration is still ahead.
        mwTicker.setEnabled(false);
        mwTicker.setInterval(55);
        mwTicker.setEnabled(true);
        mRunning = true;
        s.Setup.EngineRunning = true;
        return;
    }
    // After a refused start no tick will come and EndRun will not run, so its reset of this entry
    // is done here.
    s.Setup.SetupVals.set(1, Variant(int16_t(0)));
    errmsg = msg;
}

// Only leaves the request: the loop sees it after its next yield or wait, and EndRun then switches
// the hardware off.
void clsTestCalib::AbortRun() {
    State().Regs.CalRunActive = false;
    mAbort = true;
}

bool clsTestCalib::RUNNING() { return mRunning; }

Variant clsTestCalib::SetupParams() { return mSetup; }

// The file names are set on a working copy, and mSetup is replaced last. A value that is no array,
// or an exception on the way, therefore leaves the stored set-up as it was.
void clsTestCalib::let_SetupParams(const Variant& value) {
    Variant copy = value;
    if (!copy.isArray()) throw VBError::TypeMismatch(QStringLiteral("clsTestCalib.SetupParams"));
    modTestCalib::SetCalFileNames(copy);
    mSetup = copy;
}

bool clsTestCalib::DuvirRelayState() { return State().Calib.HeaterRelayState != 0; }

void clsTestCalib::let_DuvirRelayState(bool value) {
    State().Calib.HeaterRelayState = value ? -1 : 0;
    modOps::SelectRelay(value ? 1 : 0, 0, 0);
}

Variant clsTestCalib::UniqueSetups() { return modTestCalib::GetUniqueSetups(); }

// Without a stored set-up, or with an array too short to hold the entry, the result is Empty
// rather than a subscript error.
Variant clsTestCalib::ChSetups() {
    if (!mSetup.isArray()) return Variant();
    const VBArray& a = mSetup.array();
    if (kSCFileName < a.LBound() || kSCFileName > a.UBound()) return Variant();
    return a.get(kSCFileName);
}

Variant clsTestCalib::GetGrData(Variant& selChs, Variant& nMaxPlot) {
    return modTestCalib::BuildCalGrData(selChs, nMaxPlot);
}

Variant clsTestCalib::GetFileData(const QString& calFName, Variant& fileInfo, Variant& selChs, Variant& nMaxPlot) {
    return modTestCalib::ReadCalFileData(calFName, fileInfo, selChs, nMaxPlot);
}

// Disabling the ticker first makes it fire once per Run. RunLoop pumps events, so a ticker still
// enabled could enter this handler a second time. EndRun stands outside the try block so that it
// also follows an exception.
void clsTestCalib::mwTicker_Tick() {
    mwTicker.setEnabled(false);
    try {
        RunLoop();
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("clsTestCalib")));
    }
    EndRun();
}

void clsTestCalib::RunLoop() {
    // These live outside the loop so that a poll without a step repeats the last values and
    // compares equal to what was last sent.
    Variant bathTemp, nextTemp, curPt;
    bool isNewPt = false, bCancel = false, bComplete = false;
    VBArray chVolt = VBArray::Variants(1, 8);
    VBArray texts(VarType::Variant, 0, 8, 0, 4);
    const auto& table = State().Calib.SenseReadTable;
    Variant lastSent;
    bool sentAny = false;
    while (!mAbort) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (mAbort) break;
        QString msg;
        const bool due = modTestCalib::CalStepDue(msg);
        if (!msg.isEmpty()) {
            RaiseAbort(msg);
            break;
        }
        if (due) {
            // Fresh arrays for each step: a channel that has dropped out shows Empty instead of
            // its previous voltage and texts.
            chVolt = VBArray::Variants(1, 8);
            texts = VBArray(VarType::Variant, 0, 8, 0, 4);
            if (!modTestCalib::CalibProcData(bathTemp, nextTemp, curPt, isNewPt, bComplete, msg)) {
                QString m = msg.isEmpty() ? QStringLiteral("Calibration process data failure") : msg;
                RaiseAbort(m);
                break;
            }
            if (!msg.isEmpty()) RaiseInfoBox(msg);
            // An Empty point becomes -1, which lies below the table's bounds, so no channel is
            // filled in.
            const int pt = curPt.isEmpty() ? -1 : VB::CInt(curPt);
            for (int ch = 1; ch <= 8; ++ch) {
                if (pt < table.LBound(2) || pt > table.UBound(2)) break;
                const float v = table.at<float>(ch, pt);
                // Written as a negated comparison so that a NaN is skipped together with readings
                // of 0.002 or less.
                if (!(v > 0.002f)) continue;
                chVolt.set(ch, Variant(v));
                for (int col = 1; col <= 4; ++col)
                    texts.set(ch, col, Variant(State().Calib.CalResultText.at<QString>(ch, col)));
            }
        }
        VBArray info = VBArray::Variants(1, kTCalNumDataTypes);
        info.set(kTCalDTypeBathTemp, bathTemp);
        info.set(kTCalDTypeNextTemp, nextTemp);
        info.set(kTCalDTypeCurrDataPt, curPt);
        info.set(kTCalDTypeChVolt, Variant(chVolt));
        info.set(kTCalDTypeCalc, Variant(texts));
        info.set(kTCalDTypeIsNewPt, Variant(isNewPt));
        Variant updateInfo(info);
        // The listeners hear of what changed: the polls between two steps
        // bring nothing new, and an event each would be some hundred a minute.
        if (!sentAny || bComplete || !(updateInfo == lastSent)) {
            lastSent = updateInfo;
            sentAny = true;
            RaiseProgress(updateInfo, bCancel, bComplete);
            // A listener's cancel ends the loop without an Abort or Completed event; EndRun still
            // follows.
            if (bCancel) return;
        }
        if (bComplete) {
            RaiseCompleted(false);
            return;
        }
        // Steps come at most every 1.5 s: wait for the next one in the event
        // loop (client calls are served meanwhile) rather than spin.
        double left = modTestCalib::SecondsToNextStep();
        // When no step was due and no time remains, a 10 ms pause keeps the loop from spinning.
        // After a step that was due, it goes straight round again.
        if (left <= 0.0 && !due) left = 0.01;
        if (left > 0.0 && !mAbort) Clock::Wait(left);
    }
    // A failed step has raised its own message before leaving the loop; this one belongs to the
    // flag set by AbortRun.
    if (mAbort) {
        QString m = QStringLiteral("User aborted calibration process!");
        RaiseAbort(m);
    }
}

void clsTestCalib::EndRun() {
    auto& s = State();
    // The run is over: the heater's relay is no longer kept, and the safe
    // state switches it off with the rest (a board that cannot be switched
    // is told, and its safe state stays pending until it can).
    s.Calib.HeaterRelayState = 0;
    modOps::SafeStateOrTell(0, [this](const QString& failure) {
        QString m = failure;
        RaiseInfoBox(m);
    });
    s.Calib.HeaterOnTime = 0.0;
    s.Setup.SetupVals.set(1, Variant(int16_t(0)));
    s.Setup.EngineRunning = false;
    // Cleared last, so that Run keeps refusing while the shutdown above, and the info box it may
    // raise, is still in progress.
    mRunning = false;
}
