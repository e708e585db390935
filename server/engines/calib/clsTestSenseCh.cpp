/*
 * Watches the eight sense channels and reports which of them carry a device. Run arms a one-shot
 * tick that stays in Monitor, where each pass calls ReadSenseMonitor, which calls
 * DetectSenseChannels, and then reads the reference temperature and raises progress. The passes
 * share their results through the global state: the read table, the packed list of active channels
 * and the compliance setting, which one pass may change for the next. SetSenseParams selects the
 * current those passes run at and may be called between them.
 */
#include "server/engines/calib/clsTestSenseCh.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/ops/modOps.h"
#include "server/io/serial/modCommAccessory.h"

#include <QCoreApplication>

#include <cmath>

namespace modTestSenseCh {

void DetectSenseChannels(int16_t& status, QString& msg) {
    status = 0;
    msg.clear();
    auto& s = State();
    // During a calibration run the channel list is in use, so it is left alone and status 0 is
    // returned.
    if (s.Regs.CalRunActive) return;
    s.Tables.ActiveChIndex = VBArray(VarType::Integer, 1, 30);
    s.Calib.NumActiveCh = 0;
    const double vMax = s.Regs.Compliance == 1 ? 4.95 : 1.9;
    int item = kSP_AdjSense;
    const int sel = int(VB::CDbl(s.Setup.SetupVals.get(4)));
    if (sel == 0) item = kSP_FixedSense1;
    else if (sel == 1) item = kSP_FixedSense2;
    // The parameter counts hundredths of a milliamp: 1000 is 10 mA, giving 0.01 A here.
    const double amps = SysValues::SysParam(item) / 100.0 / 1000.0;
    QString title = s.Setup.SetupTitle;
    // The lower limit rises with the current: at 10 mA it is 0.01 * 3.3 + 0.012 = 0.045 V. A
    // channel at or below it counts as empty.
    double vMin = amps * 3.3 + 0.012;
    try {
        if (modNumeric::ParseAdjSenseCurrent(title).size() > 1) vMin = 0.015;
    } catch (...) {
        // A title without a readable high-sense marker keeps the limit of the
        // selected current.
    }
    bool over = false;
    VBArray& table = s.Calib.SenseReadTable;
    for (int16_t i = 1; i <= 8; ++i) {
        modOps::SelectSenseChannel(i);
        float tr = 0.0f, vj = 0.0f;
        bool readTr = false;
        modOps::GetCalRead(tr, vj, readTr, status, msg);
        if (status > 0) return;
        if (vj > 1.9f) over = true;
        // Both limits are exclusive. The list is packed: with devices on channels 2 and 5 it
        // starts 2, 5 and the rest stays 0.
        if (vMin < vj && vj < vMax) {
            ++s.Calib.NumActiveCh;
            s.Tables.ActiveChIndex.at<int16_t>(s.Calib.NumActiveCh) = i;
        }
        // Stored for each channel, listed or not.
        table.at<float>(i, 0) = vj;
    }
    // A changed compliance serves the next pass, as this one's list is already made. With
    // compliance 0, a channel at 3 V exceeds the 1.9 V limit and is not listed, but it switches
    // compliance to 1, and the next pass accepts it below 4.95 V.
    if (s.Regs.Compliance != (over ? 1 : 0)) {
        s.Regs.Compliance = over ? 1 : 0;
        modOps::InitDeviceSetup();
    }
}

void ReadSenseMonitor(VBArray& texts) {
    auto& s = State();
    // Dimensioned before the detection, which writes its readings into column 0.
    s.Calib.SenseReadTable = VBArray(VarType::Single, 1, 8, 0, 50);
    s.Setup.SetupVals.set(1, Variant(int16_t(1)));
    modOps::InitDeviceSetup();
    modOps::SetPowerEnableLine(0);
    int16_t status = 0;
    QString msg;
    DetectSenseChannels(status, msg);
    texts = VBArray::Strings(0, 8);
    const VBArray& list = s.Tables.ActiveChIndex;
    for (int i = 1; i <= 8; ++i) {
        // SetUp and the detection give the list different bounds, so the index is checked; a place
        // beyond them counts as 0.
        const int ch = i >= list.LBound() && i <= list.UBound() ? list.at<int16_t>(i) : 0;
        // Texts are placed by channel number, not by list position. Element 0 becomes "-" as soon
        // as fewer than eight channels are listed.
        if (ch >= 1 && ch <= 8)
            texts.at<QString>(ch) = VB::Format(Variant(s.Calib.SenseReadTable.at<float>(ch, 0)), QStringLiteral("0.000"));
        else if (ch == 0)
            texts.at<QString>(0) = QStringLiteral("-");
    }
}

} // namespace modTestSenseCh

clsTestSenseCh::clsTestSenseCh() {
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

clsTestSenseCh::~clsTestSenseCh() { mwTicker.setEnabled(false); }

void clsTestSenseCh::SetUp() { State().Tables.ActiveChIndex = VBArray(VarType::Integer, 0, 8); }

// Takes -1 or less to turn to the external source and 5 to return to the internal one; other
// values set the current of whichever is in use. The caller's senseCurrent is set to 0 in the
// first two cases, hence the copy in v.
void clsTestSenseCh::SetSenseParams(int16_t& senseCurrent, QString& sReturnMsg) {
    auto& s = State();
    const int16_t v = senseCurrent;
    if (v <= -1) {
        s.Calib.HiSenseOn = true;
        senseCurrent = 0;
        int16_t port = 6;
        s.Calib.HiSenseOn = modComm::InitHighCurrentSenseInterface(port, sReturnMsg);
    } else if (v == 5) {
        s.Calib.HiSenseOn = false;
        senseCurrent = 0;
    }
    if (s.Calib.HiSenseOn) {
        QString reply;
        modComm::SendSerialHighSenseCurrentCmd(6, 0, senseCurrent, reply);
        sReturnMsg.clear();
    }
    // Below -1 the source has been initialised and sent a zero current, and from here on it counts
    // as off.
    if (v < -1) s.Calib.HiSenseOn = false;
    // Without hardware (bypass) there is no sense circuit to set; the source
    // above sits on its own serial link.
    if (s.Core.BypassMode) return;
    // The safe state comes before the new selection, so the sense register is written after the
    // outputs were put down.
    modOps::SetSafeState(1);
    s.Instr.SenseOn = true;
    s.Core.CurTestType = kTestCalib;
    s.Setup.SetupVals.set(4, Variant(int16_t(s.Calib.HiSenseOn ? 0 : senseCurrent)));
    bool noForce = false;
    modOps::SetSenseRegister(noForce);
}

void clsTestSenseCh::Run() {
    mAbort = false;
    mStop = false;
    mRunning = true;
    mwTicker.setEnabled(false);
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
}

void clsTestSenseCh::AbortRun() { mAbort = true; }

void clsTestSenseCh::StopRun() {
    mwTicker.setEnabled(false);
    mStop = true;
}

bool clsTestSenseCh::RUNNING() { return mRunning; }

void clsTestSenseCh::mwTicker_Tick() {
    mwTicker.setEnabled(false);
    try {
        Monitor();
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("clsTestSenseCh")));
        // Monitor resets this entry at its end, which an exception skips.
        State().Setup.SetupVals.set(1, Variant(int16_t(0)));
    }
    mRunning = false;
}

void clsTestSenseCh::Monitor() {
    auto& s = State();
    if (s.Regs.CalRunActive) {
        mRunning = false;
        return;
    }
    bool bCancel = false;
    // Zero lies in the past for practically the whole day, so the first pass starts at once.
    double nextTime = 0.0;
    while (!mAbort && !mStop) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (mAbort || mStop) break;
        if (Clock::Timer() > nextTime) {
            VBArray texts;
            modTestSenseCh::ReadSenseMonitor(texts);
            float tr = 0.0f;
            QString msg;
            bool fast = false;
            // A failed read is no temperature: the element stays Empty.
            const bool trOk = modOps::GetTempRead(3, tr, msg, fast);
            // The next pass falls on a whole second: from 100.2 the sum 100.9 gives 101, from
            // 100.9 the sum 101.6 gives 102. The remainder keeps the result within the seconds of
            // one day.
            nextTime = std::fmod(VB::RoundHalfEven(Clock::Timer() + 0.7), 86400.0);
            VBArray info = VBArray::Variants(0, 2);
            info.set(1, Variant(texts));
            if (trOk) info.set(2, Variant(tr));
            Variant updateInfo(info);
            RaiseProgress(updateInfo, bCancel);
            if (bCancel) break;
        }
        // Between passes the monitor waits in the event loop, where the
        // client's StopRun, AbortRun and SetSenseParams are served.
        const double left = nextTime - Clock::Timer();
        // The extra millisecond carries the clock past nextTime, since the test above is a strict
        // one. A remainder outside 0 to 1.5 s, as around midnight, is replaced by a 50 ms wait.
        if (!mAbort && !mStop) Clock::Wait(left > 0.0 && left <= 1.5 ? left + 0.001 : 0.05);
    }
    // An abort switches relay, power stage and supplies off. A stop leaves them as they are and is
    // reported as not cancelled, even when an abort came with it.
    if (mAbort) {
        bCancel = true;
        modOps::SelectRelay(0, 0, 0);
        modOps::SetPowerStage(0);
        modOps::SetAnalyzerPower(0);
    }
    if (mStop) bCancel = false;
    RaiseCompleted(bCancel);
    s.Setup.SetupVals.set(1, Variant(int16_t(0)));
    mRunning = false;
}
