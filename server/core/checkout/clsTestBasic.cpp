/*
 * Runs one checkout operation at a time, outside the client's call. Run only stores the request
 * and arms a ticker; the tick carries it through RunTrapped, which prepares the digital I/O, and
 * RunOperation, which picks the operation by code. Results go out as Completed or Progress events,
 * while an error an operation does not catch itself ends in the log. The operations work on the
 * shared State and on the modOps registers, so some of them leave the instrument or its flags
 * changed. Waits inside an operation let client calls in, and mExecuting and mRestoreQueued decide
 * what becomes of those.
 */
#include "server/core/checkout/clsTestBasic.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPCycTarn.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsTiming.h"

namespace {

const VBArray& InArray(const Variant& indata) { return indata.array(); }

Variant Element(const Variant& indata, int i) { return InArray(indata).get(i); }

QString ErrDescription(std::exception_ptr p) { return ErrorText::ToVBError(p).Description(); }

// The scan request of a read sequence: a record with the fields of
// ExecSeqSetupInfo, taken by name (by position where a name is missing).
ExecSeqSetupInfo ToExecSeqSetupInfo(const Variant& v) {
    const VRecord& r = v.record();
    // The name wins over the position: a record without a field named EndCh but with three or more
    // fields has its third one read as EndCh. The result refers into the record, so v must outlive
    // its use.
    auto f = [&](const char* name, size_t pos) -> const Variant& {
        const int k = r.indexOf(QLatin1String(name));
        if (k >= 0) return r.fields[size_t(k)];
        if (pos < r.fields.size()) return r.fields[pos];
        throw VBError::TypeMismatch(QStringLiteral("clsTestBasic"));
    };
    ExecSeqSetupInfo info;
    info.Gain = VB::CInt(f("Gain", 0));
    info.startCh = VB::CInt(f("startCh", 1));
    info.EndCh = VB::CInt(f("EndCh", 2));
    info.nSamples = VB::CLng(f("nSamples", 3));
    info.readPeriod = VB::CSng(f("readPeriod", 4));
    info.bExtTrig = VB::CBool(f("bExtTrig", 5));
    info.bPreReadPwrON = VB::CBool(f("bPreReadPwrON", 6));
    info.bPostReadPwrON = VB::CBool(f("bPostReadPwrON", 7));
    return info;
}

// Without an open test form the text is dropped; the operation itself does not depend on the form.
void SetAIDataCaption(const QString& text) {
    if (frmTestMgr* form = State().Core.TestMgrForm) form->lblAIData = text;
}

} // namespace

// mwTicker is sender and context at once, so the connection ends with this member and the lambda
// cannot be called on an object that is gone.
clsTestBasic::clsTestBasic() {
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

clsTestBasic::~clsTestBasic() { mwTicker.setEnabled(false); }

// Returns before the operation starts; the caller follows it through the events and RUNNING. A
// refused request throws from here and leaves the stored one untouched.
void clsTestBasic::Run(int16_t& testType, Variant& indata) {
    const bool restore = IsNullRestore(testType, indata);
    if (mExecuting) {
        // Two operations never interleave on the analyzer. The restore that
        // ends a nulling must not be lost: it waits for its turn.
        if (restore) {
            // A flag, not a count: several restores asked for during one operation lead to a
            // single run once it has ended.
            mRestoreQueued = true;
            return;
        }
        throw ErrorText::ObjectError(QStringLiteral("clsTestBasic.Run"),
                                     QStringLiteral("Another checkout operation is still running."));
    }
    // An armed request not yet started is replaced; an armed restore still runs.
    if (mRunning && IsNullRestore(mTestType, mIndata) && !restore) mRestoreQueued = true;
    // These lines overwrite the request that the test above inspects, so that test has to come
    // first.
    mIndata = indata;
    mTestType = testType;
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    mRunning = true;
}

// True from the moment Run has armed the ticker, not just while the operation executes.
Variant clsTestBasic::RUNNING() { return Variant(mRunning); }

// Reads the operation number through text and Val, the same way as NullServoOffsetTest, so both
// agree on what a restore is. Data that cannot be converted counts as no restore.
bool clsTestBasic::IsNullRestore(int16_t code, const Variant& indata) {
    if (code != kTestNullServoOffset) return false;
    try {
        return VB::CInt(Variant(VB::Val(VB::CStr(indata)))) == kTestNull_Reset;
    } catch (...) {
        return false;
    }
}

// Both flags stay set until the request and the queued restores are done. The events are raised
// inside that span, so a client that calls Run from its Completed handler is still refused, unless
// it asks for the restore.
void clsTestBasic::mwTicker_Tick() {
    // Makes the ticker one-shot. Left enabled, it could tick again during an operation's wait and
    // enter this method a second time.
    mwTicker.setEnabled(false);
    mExecuting = true;
    const Variant restoreOp{int16_t(kTestNull_Reset)};
    // A restore that was armed and then replaced by a newer request runs ahead of that request.
    if (mRestoreQueued) {
        // Cleared before the run, so that a restore asked for meanwhile sets it again and is not
        // lost.
        mRestoreQueued = false;
        RunTrapped(kTestNullServoOffset, restoreOp);
    }
    const int16_t code = mTestType;
    const Variant indata = mIndata;
    RunTrapped(code, indata);
    // A loop, because another restore can be requested while this one is running.
    while (mRestoreQueued) {
        mRestoreQueued = false;
        RunTrapped(kTestNullServoOffset, restoreOp);
    }
    mExecuting = false;
    mRunning = false;
}

// The I/O is initialised before each operation, queued restores included. If that fails, the
// operation is skipped and the error is logged.
void clsTestBasic::RunTrapped(int16_t code, const Variant& indata) {
    try {
        QString unused;
        modMCcalls::InitializeMCDIO(unused);
        RunOperation(code, indata);
    } catch (...) {
        // An operation without its own error report ends here; the task
        // still ends, so RUNNING does not stay True.
        modUtils::LogTest(ErrorText::ErrorIn(QStringLiteral("clsTestBasic.mwTicker_Tick"),
                                             ErrDescription(std::current_exception())));
    }
}

// The scans, the charge dump and the compliance setting raise no event of their own; a client
// learns of their end by polling RUNNING.
void clsTestBasic::RunOperation(int16_t code, const Variant& indata) {
    switch (code) {
    case kTestExecSeqReads: ExecSeqReadsTest(indata); break;
    case kTestSetupPulsePwr: SetupPulsePwrTest(indata); break;
    case kTestWriteDA: WriteDATest(indata); break;
    case kTestWriteDigLine: WriteDigLineTest(indata); break;
    case kTestWriteDigLines: WriteDigLinesTest(indata); break;
    case kTestScanRelays: ScanRelaysTest(); break;
    case kTestScanChannels: ScanChannelsTest(); break;
    case kTestSetChargeDump: SetChargeDumpTest(indata); break;
    case kTestSetChannelCompliance: SetChannelComplianceTest(indata); break;
    case kTestNullServoOffset: NullServoOffsetTest(indata); break;
    case kTestScanServoGain: ScanServoGainTest(); break;
    case kTestSetCounter: SetCounterTest(indata); break;
    case kTestExecuteTarnTests: ExecuteTarnTestsTest(); break;
    default: break;   // kTestReadDigLines and unknown codes: nothing to do
    }
}

void clsTestBasic::Completed(int16_t code, Variant outData) { RaiseCompleted(code, outData); }

void clsTestBasic::Progress(int16_t code, QString msg) { RaiseProgress(code, msg); }

// A failed or empty read still raises Completed, with the text "error" as its result. A request
// record that cannot be converted throws before that and ends in the log without an event.
void clsTestBasic::ExecSeqReadsTest(const Variant& indata) {
    ExecSeqSetupInfo info = ToExecSeqSetupInfo(Element(indata, 1));
    VBArray readData;
    QString err;
    QString text;
    if (modMCcalls::ExecSeqReads(info, readData, 1, err) && readData.size() > 0) {
        // The first reading of the first channel read.
        const Variant first =
            readData.dims() == 2 ? readData.get(readData.LBound(1), readData.LBound(2)) : readData.get(readData.LBound(1));
        text = VB::CStr(first);
    } else {
        text = QStringLiteral("error");
    }
    SetAIDataCaption(text);
    Completed(kTestExecSeqReads, Variant(text));
}

// Works out and logs the timing for the duration in item 1; no output is written here. The
// frequency is the reciprocal of the read period, so a period of 0.5 is logged with 2.
void clsTestBasic::SetupPulsePwrTest(const Variant& indata) {
    try {
        const float duration = VB::CSng(Element(indata, 1));
        float period = 0.0f;
        int32_t numReads = 0, totalSamples = 0;
        bool shortPulse = false;
        modOps::CalcPulseTiming(duration, period, numReads, totalSamples, shortPulse);
        modUtils::LogTest(QStringLiteral("SetupPulsePwr: ReadPeriod: ") + VB::SingleText(period) +
                          QStringLiteral(", Freq: ") + VB::SingleText(1.0f / period));
        Completed(kTestSetupPulsePwr, Variant());
        // Tested before the increment, so the 16-bit count stops at 32767; from then on the
        // overflow is reported through the handler below.
        if (SetupPulsePwrCount == INT16_MAX) throw VBError::Overflow(QStringLiteral("clsTestBasic"));
        ++SetupPulsePwrCount;
        modUtils::LogTest(QStringLiteral("SetupPulsePwr Test completed. Test Cnt: ") +
                          QString::number(SetupPulsePwrCount));
    } catch (...) {
        const QString d = ErrDescription(std::current_exception());
        Progress(kTestSetupPulsePwr, d);
        modUtils::LogTest(d);
    }
}

// Item 1 is the voltage and item 2 the channel. A conversion or output error is reported as a
// Progress text instead of Completed.
void clsTestBasic::WriteDATest(const Variant& indata) {
    try {
        const float volts = VB::CSng(Element(indata, 1));
        const int16_t channel = VB::CInt(Element(indata, 2));
        bool force = false;
        modOps::SetDA(volts, channel, force);
        Completed(kTestWriteDA, Variant());
    } catch (...) {
        Progress(kTestWriteDA, ErrDescription(std::current_exception()));
    }
}

void clsTestBasic::WriteDigLineTest(const Variant& indata) {
    try {
        const int32_t index = VB::CLng(Element(indata, 1));
        // A bank beyond the Integer range overflows rather than wrapping onto
        // a real line.
        int16_t bank = VB::CInt(Variant(int(index / 8)));
        // Lines are counted from 0, eight to a bank: index 19 gives bank 2 and bit 3.
        int16_t bit = int16_t(index - 8 * int32_t(bank));
        bool value = VB::CBool(Element(indata, 2));
        Progress(kTestWriteDigLine,
                 QStringLiteral("Setting line ") + VB::Format(Variant(bit), QStringLiteral("#")) +
                     QStringLiteral(" in bank ") + VB::Format(Variant(bank), QStringLiteral("#")) +
                     QStringLiteral(" to ") + (value ? QStringLiteral("True") : QStringLiteral("False")));
        modMCcalls::SetDoutLine(bank, bit, value);
        Completed(kTestWriteDigLine, Variant());
        // The empty text replaces the "Setting line" message as the latest progress.
        Progress(kTestWriteDigLine, QString());
    } catch (...) {
        Progress(kTestWriteDigLine, ErrDescription(std::current_exception()));
    }
}

void clsTestBasic::WriteDigLinesTest(const Variant& indata) {
    (void)VB::CDbl(Element(indata, 1));
    Completed(kTestWriteDigLines, Variant());
}

void clsTestBasic::ScanRelaysTest() {
    auto& s = State();
    bool noForce = false;
    s.Instr.SenseOn = true;
    // The checkout test type keeps the sense source on and allows relay selection.
    s.Core.CurTestType = kTestBasic;
    modOps::SetSenseRegister(noForce);
    modOps::SelectRelay(0, 0, 0);
    for (int16_t relay = 1; relay <= 8; ++relay) {
        modOps::SelectRelay(relay, 0, 0);
        // The wait lets the message loop run, so client calls can arrive between two relays;
        // mExecuting keeps them from starting a second operation.
        modUtils::Wait(1.01f);
    }
    s.Instr.SenseOn = false;
    modOps::SetSenseRegister(noForce);
}

void clsTestBasic::ScanChannelsTest() {
    for (int16_t ch = 1; ch <= 8; ++ch) {
        modOps::SelectSenseChannel(ch);
        modUtils::Wait(0.9f);
    }
    // The scan ends on channel 1, whichever channel was selected before it.
    modOps::SelectSenseChannel(1);
}

void clsTestBasic::SetChargeDumpTest(const Variant& indata) {
    VBArray& flags = State().Instr.DevTypeFlags;
    // Converted before any flag is written, so unusable data leaves the device flags as they were.
    const int16_t iportSense = VB::CInt(indata);
    const int16_t rest[] = {1, 0, 0, 0, 1};
    // Flags 2 to 6 become 1, 0, 0, 0, 1 and keep these values afterwards. With flag 3 at 0,
    // clsSystem::NumDevTerminals answers 3.
    for (int i = 2; i <= 6; ++i) flags.set(i, Variant(rest[i - 2]));
    flags.set(1, Variant(iportSense));
    modOps::SetSafeState(1);
    bool noForce = false;
    modOps::SetDeviceConfig(0, noForce);
}

// Takes a plain number, not an array. The value goes into the shared register image first, because
// SetSenseRegister is not given it as an argument.
void clsTestBasic::SetChannelComplianceTest(const Variant& indata) {
    modOps::Regs().Compliance = VB::CInt(indata);
    bool noForce = false;
    modOps::SetSenseRegister(noForce);
}

void clsTestBasic::NullServoOffsetTest(const Variant& indata) {
    const int16_t op = VB::CInt(Variant(VB::Val(VB::CStr(indata))));
    QString msg;
    // Leaves the power stage and servo line set for the measurement until kTestNull_Reset returns
    // to the safe state, which is why Run never drops a restore.
    if (op == kTestNull_SetIntegrator) {
        modOps::SetSafeState(0);
        modOps::SetPowerStage(-1);
        int16_t keep2Term = 0;
        modOps::SetServoLine(-1, keep2Term);
        msg = QStringLiteral("Set the servo offset pot for a null servo output.\r\nMeasure from AGND to PSTAGE.");
    } else if (op == kTestNull_Reset) {
        modOps::SetSafeState(0);
    }
    Progress(kTestNullServoOffset, msg);
}

void clsTestBasic::ScanServoGainTest() {
    // A reference to the shared gain: SetServoGain is not handed the gain, so each step has to be
    // stored there first. While the scan runs, clsSystem::OpParams reports the step's gain.
    int16_t& gain = State().Instr.ServoGain;
    const int16_t saved = gain;
    int16_t highMin = 0;
    for (int16_t g = 1; g <= 30; ++g) {
        gain = g;
        modOps::SetServoGain(highMin);
        modUtils::Wait(0.8f);
    }
    for (int16_t g = 30; g >= 1; --g) {
        gain = g;
        modOps::SetServoGain(highMin);
        modUtils::Wait(0.8f);
    }
    // The instrument stays at gain 1 until the next servo-gain write.
    gain = saved;
}

void clsTestBasic::SetCounterTest(const Variant& indata) {
    try {
        (void)VB::CSng(Element(indata, 1));
        SetAIDataCaption(QStringLiteral("error"));
        Completed(kTestSetCounter, Variant(QStringLiteral("error")));
    } catch (...) {
        Progress(kTestSetCounter, ErrDescription(std::current_exception()));
    }
}

// Raises one Progress either way; an empty text means that the exercise ended without an error.
void clsTestBasic::ExecuteTarnTestsTest() {
    QString err;
    try {
        modPCycTarn::ExecuteTarnTests();
    } catch (...) {
        err = ErrDescription(std::current_exception());
    }
    Progress(kTestExecuteTarnTests, err);
}
