/*
 * Drives the data-acquisition boards: finds them by name, sets up their lines, writes digital and
 * analog outputs, and runs background A/D scans whose counts become volts. The methods share the
 * DasState behind Das(), which holds board numbers, library buffers, the last error and an image
 * of the outputs that lets repeated writes be skipped. InitDAS has to find the analyzer and fill
 * the line tables before lines are used. A scan is started, waited for, and only then copied out
 * of its buffer. Lower layers raise VBError, while entry points such as InitDAS and ExecSeqReads
 * catch it and return false with a message.
 */
#include "server/io/daq/modMCcalls.h"
#include "sim/Vectorise.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "platform/clock/Clock.h"
#include "platform/daq/cbw.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/modMessages.h"
#include "server/core/modUtils.h"
#include "server/core/config/modFiles.h"
#include "server/io/daq/AnalogIO.h"
#include "server/io/daq/DigitalIO.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"
#include "sim/SimInstall.h"

#include <cmath>
#include <limits>
#include <cstdlib>

namespace modMCcalls {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString FmtHash(double v) { return VB::Format(Variant(v), QStringLiteral("#")); }
QString FmtZero(double v) { return VB::Format(Variant(v), QStringLiteral("0")); }
// The pattern is built from the number of decimals: 3 gives "0.000".
QString FmtFixed(float v, int decimals) {
    return VB::Format(Variant(v), QStringLiteral("0.") + QString(decimals, QLatin1Char('0')));
}

using SysValues::SysParam;

float Scale(int i) { return State().Sys.ScaleFactors.at<float>(i); }

// The one place the simulated instrument is put behind the library when
// nothing else has installed a board (there is no other driver here).
void EnsureBoards() { Sim::EnsureInstalled(); }

} // namespace

// Supplies the catch clauses that close a try block. A VBError gets the method's name chained on
// and travels further, while another std::exception is turned into a VBError with kDasErrNumber,
// so callers have one type to handle for both.
#define DAS_GUARD(name)                                                                      \
    catch (VBError & e) {                                                                    \
        e.Chain(QString::fromLatin1(name));                                                  \
        throw;                                                                               \
    }                                                                                        \
    catch (const std::exception& e) {                                                        \
        throw VBError(kDasErrNumber, QStringLiteral("modMCcalls.") + QLatin1String(name),    \
                      QString::fromLocal8Bit(e.what()));                                     \
    }

// DAS_GUARD for a handler that has work of its own to do first.
[[noreturn]] static void RethrowInLayer(const char* name) {
    // The bare throw raises again the exception now being handled, so this may be called only from
    // inside a catch block; with no exception in flight the program would terminate.
    try {
        throw;
    }
    DAS_GUARD(name)
}

DasState& Das() { return State().Das; }

// LastDasError ends up with the result of the text lookup, not with the code passed in. Where the
// failing code itself must survive in LastDasError, WriteErrText is the one to use.
QString DasErrMsg(int code) {
    char buf[ERRSTRLEN + 1] = {0};
    Das().LastDasError = cbGetErrMsg(code, buf);
    Das().LastDasErrText = QString::fromLatin1(buf);
    return Das().LastDasErrText;
}

// The library's text for a write's error, leaving LastDasError the write's
// own code: a timed-out transfer then says so, not only its number.
QString WriteErrText(int rc) {
    char buf[ERRSTRLEN + 1] = {0};
    cbGetErrMsg(rc, buf);
    return QStringLiteral(" (") + QString::fromLatin1(buf) + QStringLiteral(")");
}

void RaiseDasError(const QString& text) {
    throw VBError(kDasErrNumber, QStringLiteral("modMCcalls"), text);
}

namespace {

// An output write the board refused or gave up: noted (the first of the
// present test) for the test to end with, then raised.
[[noreturn]] void RaiseWriteError(const QString& text) {
    if (Das().WriteFailure.isEmpty()) Das().WriteFailure = text;
    RaiseDasError(text);
}

} // namespace

// =====================================================================
// Board layer
// =====================================================================

bool BoardDetected(int16_t& kind) {
    try {
        static const char* keys[] = {"", "2527", "DIO", "CTR", "TEMP"};
        static const char* messages[] = {
            "",
            "Zuzedor Ararurer USB connection is not initialized.",
            "Power Cycler USB-DIO24 connection is not initialized.",
            "Power Cycler USB-CTR connection is not initialized.",
            "Power Cycler USB-Temp connection is not initialized."};
        // The range is checked before kind indexes the two tables. This is the one case that
        // returns false: a valid kind whose board is not found raises an error with advice for the
        // user.
        if (kind < 1 || kind > 4) return false;
        EnsureBoards();
        const QString key = QString::fromLatin1(keys[kind]);
        for (int b = 0; b <= 10; ++b) {
            char name[BOARDNAMELEN + 1];
            // Filled with blanks and closed with a zero, so the buffer is a terminated string
            // before the library is given it.
            std::fill(name, name + BOARDNAMELEN, ' ');
            name[BOARDNAMELEN] = '\0';
            Das().LastDasError = cbGetBoardName(b, name);
            // A board number that gives an error is passed over, so gaps in the numbering from 0
            // to 10 do not end the search.
            if (Das().LastDasError != NOERRORS) continue;
            // The first board whose name contains the key wins, and its number is stored for later
            // calls. For kind 1 that is the first name with "2527" in it, so with two such boards
            // the lower number is used.
            if (QString::fromLatin1(name).contains(key, Qt::CaseSensitive)) {
                switch (kind) {
                case 1: Das().AnalyzerBoard = b; break;
                case 2: Das().CyclerDioBoard = b; break;
                case 3: Das().CyclerCtrBoard = b; break;
                case 4: Das().CyclerTempBoard = b; break;
                }
                return true;
            }
        }
        const QString advice = kind == 1
            ? QStringLiteral("Check USB connection to Kestrel 7 and run InstaCal.")
            : QStringLiteral("Check USB connection to Power Cycler and run InstaCal.");
        RaiseDasError(QString::fromLatin1(messages[kind]) + kCrLf + advice);
    }
    DAS_GUARD("BoardDetected")
}

bool InitDAS(QString& errMsg) {
    errMsg.clear();
    try {
        // Set before any other library call, so that failures come back as codes instead of being
        // printed or stopping the program; the checks on return codes rely on it.
        cbErrHandling(DONTPRINT, DONTSTOP);
        float rev = 6.2f;
        cbDeclareRevision(&rev);
        int16_t kind = 1;
        Das().AnalyzerFound = false;
        // The flag says only that the board was found. It is set before the set-up steps, so when
        // one of them fails the call returns false with the flag still true and the reason in
        // errMsg.
        Das().AnalyzerFound = BoardDetected(kind);
        if (Das().AnalyzerFound) {
            // The tables come first because they also reset the output image, and the bank writes
            // in DoutInitSetup then record the real state in it. In the other order the reset
            // would wipe what those writes had recorded.
            InitDoutTables();
            DoutInitSetup();
            AinOutInitSetup();
            bool stop = false;
            // Type 2 covers the digital output scan and then the analog input scan. With stop
            // false each has half a second to finish by itself before it is stopped and reported
            // as an error.
            BackgroundOpClear(2, stop);
            modMessages::LogMemoryStatus(false);
        }
        return Das().AnalyzerFound;
    } catch (const VBError& e) {
        errMsg = e.Description();
        return false;
    } catch (const std::exception& e) {
        errMsg = QString::fromLocal8Bit(e.what());
        return false;
    }
}

void DoutInitSetup() {
    try {
        float rev = 6.2f;
        cbDeclareRevision(&rev);
        const int32_t board = Das().AnalyzerBoard;
        int16_t prog = 0, defPort = 0, defBits = 0, firstBit = 0;
        const int16_t n = DigitalIO::FindPortsOfType(board, 1, prog, defPort, defBits, firstBit);
        // One output port is needed for each of the three banks in the image, so any other count
        // is treated as a missing link.
        if (n != 3)
            RaiseDasError(QStringLiteral("Kestrel 7 USB hardware-link is absent.") + kCrLf +
                          QStringLiteral("Check USB connection to Kestrel 7 and try again."));
        if (prog == 1) {
            if (cbDConfigPort(board, defPort, DIGITALOUT) != NOERRORS)
                RaiseDasError(QStringLiteral("DAS Dout Register Error: Configuration DOUT Ports Unsuccessful"));
        }
        // The earlier buffer is given back before a new one is allocated, because this set-up can
        // run again on a live server, for example through CheckAnalyzerPowered.
        ReleaseDasMemory(Das().DoutMem);
        Das().DoutMem = cbWinBufAlloc(kDoutMemWords);
        if (Das().DoutMem == 0)
            RaiseDasError(QStringLiteral("DAS Initialization Problem: cannot allocate DAS memory"));
        // Each bank is made an output before it is written. Writing 1 and then 0 ends with all
        // eight lines low, and since SetDoutBank records each successful write, the bank's image
        // is then all false and known.
        for (int16_t bank = 2; bank >= 0; --bank) {
            const int rc = cbDConfigPort(board, FIRSTPORTA + bank, DIGITALOUT);
            Das().LastDasError = rc;
            if (rc != NOERRORS)
                RaiseDasError(QStringLiteral("Error in cbDConfigPort, Digital Line Initialization: ") + DasErrMsg(rc));
            int16_t b = bank;
            SetDoutBank(b, 1);
            SetDoutBank(b, 0);
        }
    }
    DAS_GUARD("DoutInitSetup")
}

bool InitializeMCDIO(QString& errMsg) {
    errMsg.clear();
    try {
        int16_t kind = 2;
        Das().CyclerDioFound = false;
        Das().CyclerDioFound = BoardDetected(kind);
        if (Das().CyclerDioFound) {
            const int32_t b = Das().CyclerDioBoard;
            // Ports A and B are driven, while both halves of port C are read. The first refused
            // configuration ends the loop and reaches the caller as errMsg.
            const int ports[4] = {FIRSTPORTA, FIRSTPORTB, FIRSTPORTCL, FIRSTPORTCH};
            const int dirs[4] = {DIGITALOUT, DIGITALOUT, DIGITALIN, DIGITALIN};
            for (int i = 0; i < 4; ++i) {
                const int rc = cbDConfigPort(b, ports[i], dirs[i]);
                Das().LastDasError = rc;
                if (rc != NOERRORS)
                    RaiseDasError(QStringLiteral("Error in Initialize-MCDIO, Digital Line Initialization: ") +
                                  DasErrMsg(rc));
            }
        }
        return Das().CyclerDioFound;
    } catch (const VBError& e) {
        errMsg = e.Description();
        return false;
    } catch (const std::exception& e) {
        errMsg = QString::fromLocal8Bit(e.what());
        return false;
    }
}

// A zero handle means there is no buffer and is ignored. The handle is not cleared after the
// buffer is freed, so the caller has to overwrite it before it could be released or used again.
void ReleaseDasMemory(HGLOBAL& handle) {
    try {
        if (handle == 0) return;
        const int rc = cbWinBufFree(handle);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(QStringLiteral("Error in ReleaseDasMemory:") + DasErrMsg(rc));
    }
    DAS_GUARD("ReleaseDasMemory")
}

// Type 0 stands for the digital output scan, 1 for the analog input scan, and any other value for
// both in that order. With stopNow true a running operation is stopped at the first poll and this
// counts as success. A failure is raised as an error, so a normal return is true.
bool BackgroundOpClear(int16_t opType, bool& stopNow) {
    try {
        const int32_t board = Das().AnalyzerBoard;
        auto clearOne = [&](int function, const QString& name) -> bool {
            double deadline = -1.0;
            for (;;) {
                short status = 0;
                long count = 0, index = 0;
                const int rc = cbGetIOStatus(board, &status, &count, &index, function);
                Das().LastDasError = rc;
                if (rc != NOERRORS)
                    RaiseDasError(name + QStringLiteral("ErrA, cbGetStatus (brd#") + FmtZero(board) +
                                  QStringLiteral("): ") + DasErrMsg(rc));
                if (status == IDLE) return true;
                auto stop = [&]() {
                    const int src = cbStopIOBackground(board, function);
                    Das().LastDasError = src;
                    if (src != NOERRORS)
                        RaiseDasError(QStringLiteral("Error B1B in cbGetStatus (brd#:") + FmtHash(board) +
                                      QStringLiteral(") :") + DasErrMsg(src));
                };
                if (stopNow) {
                    stop();
                    return true;
                }
                const double now = Clock::Monotonic();
                // The deadline is set at the first poll that finds the operation busy, so an idle
                // board costs one status query. An operation first seen busy at 10.0 s is stopped
                // by the first poll at 10.5 s or later, and that counts as not cleared.
                if (deadline < 0.0) deadline = now + 0.5;
                else if (now >= deadline) {
                    stop();
                    return false;
                }
            }
        };
        bool ok;
        if (opType == 0) ok = clearOne(DOFUNCTION, QStringLiteral("DigOut"));
        else if (opType == 1) ok = clearOne(AIFUNCTION, QStringLiteral("AnIn"));
        else {
            ok = clearOne(DOFUNCTION, QStringLiteral("DigOut"));
            if (ok) ok = clearOne(AIFUNCTION, QStringLiteral("AnIn"));
        }
        if (!ok)
            RaiseDasError(QStringLiteral("Background Operation: ") + FmtHash(opType) + QStringLiteral(" not cleared"));
        return ok;
    }
    DAS_GUARD("BackgroundOpClear")
}

// Judges power from channel 3 and, if that is low, from channel 0. resultCode becomes 1 when
// writing or sampling failed twice, 2 when both channels read below 0.1 V, and 3 when an exception
// was caught. On success the boards are set up afresh, and an incoming resultCode of -1 is left as
// it is.
bool CheckAnalyzerPowered(int16_t& resultCode, QString& initMsg) {
    if (resultCode != -1) resultCode = 0;
    try {
        int16_t c = 3;
        for (;;) {
            bool done = false;
            for (int attempt = 1; attempt <= 2 && !done; ++attempt) {
                bool failed = false;
                const int32_t board = Das().AnalyzerBoard;
                for (int bank = 0; bank <= 1 && !failed; ++bank) {
                    // The value already in the image is written again, so the write tests the link
                    // without changing a line whose image is right. Bits 0 and 8 counted from
                    // FIRSTPORTA are the first lines of banks 0 and 1. The library is called
                    // directly, so a refusal is not noted in WriteFailure.
                    const bool on = Das().DoutImage[size_t(bank)][0];
                    const int rc = cbDBitOut(board, FIRSTPORTA, 8 * bank, on ? 1 : 0);
                    Das().LastDasError = rc;
                    if (rc != NOERRORS) failed = true;
                }
                if (!failed) {
                    ExecSeqSetupInfo info;
                    info.startCh = c;
                    info.EndCh = c;
                    info.nSamples = 300;
                    info.readPeriod = 0.0001f;
                    VBArray data;
                    QString msg;
                    if (ExecSeqReads(info, data, 1, msg)) {
                        // The average of 300 samples about 0.1 ms apart covers some 30 ms of
                        // signal. The table is indexed by the real channel number, since
                        // ExecSeqReads numbers its rows from startCh to EndCh for these channels.
                        double sum = 0.0;
                        for (int i = 1; i <= 300; ++i) sum += data.at<float>(c, i);
                        State().Instr.PortReads.at<float>(c) = float(sum / 300.0);
                        done = true;
                    }
                }
                if (!done && attempt == 2) {
                    resultCode = 1;
                    modUtils::LogTest(QStringLiteral("Power Off: second failed try with DOUT call"));
                    return false;
                }
            }
            if (State().Instr.PortReads.at<float>(c) < 0.1f) {
                // One low channel does not yet mean that power is off: channel 0 gets its own two
                // attempts, and only if it is low as well does the check fail.
                if (c == 3) {
                    c = 0;
                    continue;
                }
                resultCode = 2;
                modUtils::LogTest(QStringLiteral("Power Off: TCr voltage = ") +
                                  FmtFixed(State().Instr.PortReads.at<float>(3), 3));
                return false;
            }
            break;
        }
        int16_t one = -1;
        modOps::SetForceRewrite(one);
        if (!InitDAS(initMsg)) {
            modUtils::LogTest(QStringLiteral("Error in CheckAnalyzerPowered: ") + initMsg);
            std::_Exit(3);   // re-initialisation failed: the server stops at once
        }
        modOps::SetAnalyzerPower(0);
        int16_t zero = 0;
        modOps::SetForceRewrite(zero);
        return true;
    } catch (...) {
        resultCode = 3;
        return false;
    }
}

float ReadUsbTempCh(int16_t& channel, QString& errMsg) {
    // For other settings of this parameter no board is read and errMsg is left as the caller
    // passed it.
    if (int(SysParam(kSp_PwrAccType)) != 2) return 0.0f;
    float value = 0.0f;
    const int rc = cbTIn(Das().CyclerTempBoard, channel, CELSIUS, &value, 0);
    Das().LastDasError = rc;
    if (rc == NOERRORS) {
        errMsg.clear();
        // The deviation kept by CheckTrVsUsbTemp is added to each good reading. A failed reading
        // returns 0, so callers must look at errMsg to tell it from a true zero.
        return value + Das().TrUsbDeviation;
    }
    errMsg = DasErrMsg(rc);
    return 0.0f;
}

QString CheckTrVsUsbTemp(float& tr) {
    if (int(SysParam(kSp_PwrAccType)) != 2) return QString();
    QString text;
    bool fast = false;
    if (!modOps::GetTempRead(3, tr, text, fast))
        return QStringLiteral("Error Reading Thermocouple Tr: ") + text;
    int16_t ch0 = 0;
    // The text is the only sign of a failed reading, so whatever GetTempRead may have left in it
    // is removed first.
    text.clear();
    const float u = ReadUsbTempCh(ch0, text);
    if (!text.isEmpty()) return text + QStringLiteral(" error reading USB_Temp channel 0");
    const float d = tr - u;
    float& dev = Das().TrUsbDeviation;
    if (dev == 0.0f) dev = d;
    else if (std::fabs(d) > 0.0f) dev = dev / 2.0f + d / 2.0f;
    QString result;
    if (dev > 2.0f)
        result = QStringLiteral("Deviation of Tr to USB_Temp Chan 0 is excessive at ") + FmtFixed(dev, 1) +
                 QString::fromUtf8("°C");
    modFiles::WriteTestLog(kTestPowerCycle, QStringLiteral("Tr and PwrCyc plate #1 inlet temps: ") +
                                                FmtFixed(tr, 1) + QString::fromUtf8("°C") + QStringLiteral(" , ") +
                                                FmtFixed(u, 1) + QString::fromUtf8("°C") + QStringLiteral("  ") +
                                                VB::CStr(Variant::Date(Clock::Now().date().startOfDay())));
    return result;
}

// =====================================================================
// Digital lines
// =====================================================================

void InitDoutTables() {
    DasState& d = Das();
    for (int l = 0; l <= 22; ++l) d.DoutLineTable[size_t(l)] = {int16_t(l / 8), int16_t(l % 8)};
    for (int i = 0; i < 16; ++i) d.BitWeights[size_t(i)] = int32_t(1) << i;
    // All off and known is what the tables claim from here on; DoutInitSetup makes it true by
    // writing 0 to every bank straight afterwards.
    for (auto& bank : d.DoutImage) bank.fill(false);
    d.DoutBankUnknown.fill(false);
}

void SetDoutLine(int16_t& bank, int16_t& bit, bool& on) {
    // Guards only the indexing of the image and of the unknown flags. A bank or bit outside it is
    // still handed to the library, which decides on it. The write is made without looking at the
    // image; skipping is the task of SetDigLine.
    const bool known = bank >= 0 && bank <= 2 && bit >= 0 && bit <= 7;
    try {
        // SetDoutLine, SetDoutBank, SetDoutStack and WriteAnalogLine each make this call before
        // they write, so that anything it outputs comes before the new value and does not
        // overwrite it.
        modOps::CompletePendingSafeState();
        const int rc = cbDBitOut(Das().AnalyzerBoard, FIRSTPORTA, 8 * bank + bit, on ? 1 : 0);
        Das().LastDasError = rc;
        if (rc != NOERRORS) {
            // One failed line puts its whole bank in doubt. A later successful line write updates
            // its own bit in the image but leaves the flag standing, because it says nothing about
            // the line that failed.
            if (known) Das().DoutBankUnknown[size_t(bank)] = true;
            RaiseWriteError(QStringLiteral("DAS USB Absent: Error setting digital output line: #") + FmtHash(rc) +
                            WriteErrText(rc));
        }
        // The image follows every line written, also by callers outside SetDigLine.
        if (known) Das().DoutImage[size_t(bank)][size_t(bit)] = on;
    }
    DAS_GUARD("SetDoutLine")
}

void SetDoutBank(int16_t& bank, int32_t value) {
    const bool known = bank >= 0 && bank <= 2;
    try {
        modOps::CompletePendingSafeState();
        const int rc = cbDOut(Das().AnalyzerBoard, FIRSTPORTA + bank, uint16_t(value));
        Das().LastDasError = rc;
        if (rc != NOERRORS) {
            if (known) Das().DoutBankUnknown[size_t(bank)] = true;
            RaiseWriteError(QStringLiteral("Error from cbDOut, SetDoutBank: #") + FmtHash(rc) + WriteErrText(rc));
        }
        // The image follows every bank written, also by callers outside SetDigBank.
        if (known) {
            // Only the low eight bits are recorded: a value of 5 marks bits 0 and 2 as on and the
            // other six as off.
            for (int bit = 0; bit < 8; ++bit) Das().DoutImage[size_t(bank)][size_t(bit)] = ((value >> bit) & 1) != 0;
            // All eight lines were just written together, so nothing in the bank is in doubt any
            // longer.
            Das().DoutBankUnknown[size_t(bank)] = false;
        }
    }
    DAS_GUARD("SetDoutBank")
}

bool DoutBankUnknown(int16_t bank) { return bank >= 0 && bank <= 2 && Das().DoutBankUnknown[size_t(bank)]; }

std::vector<int16_t> RemoveRepeatedWords(const std::vector<int16_t>& words) {
    std::vector<int16_t> out;
    out.reserve(words.size());
    // Only equal neighbours are merged, so 5, 5, 7, 5 becomes 5, 7, 5. The order of the steps and
    // a later return to an earlier value are kept.
    for (size_t i = 0; i < words.size(); ++i)
        if (i == 0 || words[i] != words[i - 1]) out.push_back(words[i]);
    return out;
}

void SetDoutStack(std::vector<int16_t>& words) {
    try {
        modOps::CompletePendingSafeState();
        const std::vector<int16_t> merged = RemoveRepeatedWords(words);
        const long n = long(merged.size());
        if (n == 0) return;
        // Repeating each word brings the scan to more than 256 words however few steps there are:
        // 3 words give 256 / 3 + 1 = 86 repeats and 258 words. From 257 words on the repeat is 1.
        const long repeat = 256 / n + 1;
        std::vector<uint16_t> expanded;
        expanded.reserve(size_t(n * repeat));
        for (int16_t w : merged)
            for (long r = 0; r < repeat; ++r) expanded.push_back(uint16_t(w));
        // The aim is 90000 different words a second, with the transfer rate held at 980000, a
        // limit that applies from 11 repeats on. With 10 repeats a word lasts about 11
        // microseconds; with 86 it lasts 86 / 980000 s, about 88 microseconds.
        long rate = std::min<long>(repeat * 90000, 980000);
        bool stop = false;
        // An earlier digital scan may still be playing out of DoutMem, so it has to end before the
        // buffer is filled again.
        if (!BackgroundOpClear(0, stop))
            RaiseDasError(QStringLiteral("Background Operation 1 not done in SetDoutStack: #") +
                          FmtHash(Das().LastDasError));
        const long count = long(expanded.size());
        int rc = cbWinArrayToBuf(expanded.data(), Das().DoutMem, 0, count);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(QStringLiteral("Error in cbWinArrayToBuf, WriteDoutStack:") + DasErrMsg(rc));
        // The call returns once the scan has been started, not when it is done. Each 16-bit word
        // drives bank 0 with its low byte and bank 1 with its high byte. DoutImage is not changed
        // here, so a caller that relies on the image has to bring it in line itself.
        rc = cbDOutScan(Das().AnalyzerBoard, FIRSTPORTA, count, &rate, Das().DoutMem, BACKGROUND | WORDXFER);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseWriteError(QStringLiteral("Error in cbDOutScan, SetDoutStack:") + DasErrMsg(rc));
        // Every word carries bank 0 and the image of bank 1.
        Das().DoutBankUnknown[0] = false;
        Das().DoutBankUnknown[1] = false;
    } catch (...) {
        // A scan that failed may have played part of its words.
        Das().DoutBankUnknown[0] = true;
        Das().DoutBankUnknown[1] = true;
        RethrowInLayer("SetDoutStack");
    }
}

void SetDigLine(int16_t& line, int16_t& value) {
    try {
        if (line < 0 || line > 22) throw VBError::SubscriptOutOfRange(QStringLiteral("modMCcalls"));
        int16_t bank = Das().DoutLineTable[size_t(line)][0];
        int16_t bit = Das().DoutLineTable[size_t(line)][1];
        // Only 1 means on. Any other value, -1 included, turns the line off.
        bool wanted = (value == 1);
        // A write is saved only when the bank is known and the image already agrees. For an
        // unknown bank the line is written even if the image shows the wanted state.
        if (!Das().DoutBankUnknown[size_t(bank)] && Das().DoutImage[size_t(bank)][size_t(bit)] == wanted) return;
        SetDoutLine(bank, bit, wanted);
        Das().DoutImage[size_t(bank)][size_t(bit)] = wanted;
    }
    DAS_GUARD("SetDigLine")
}

int16_t BankByte(int16_t& bank, const std::array<std::array<bool, 8>, 3>& image) {
    int32_t v = 0;
    for (int i = 0; i < 8; ++i)
        if (image[size_t(bank)][size_t(i)]) v += int32_t(1) << i;
    return int16_t(v);
}

void SetDigBank(int16_t bank, int16_t value, bool& force) {
    try {
        if (bank < 0 || bank > 2) throw VBError::SubscriptOutOfRange(QStringLiteral("modMCcalls"));
        // The image gives a number from 0 to 255, so a value outside that range does not match and
        // is written each time. With force true the write is made even when the image already
        // agrees.
        if (!force && !Das().DoutBankUnknown[size_t(bank)] && BankByte(bank, Das().DoutImage) == value) return;
        SetDoutBank(bank, value);
        int32_t rest = value & 0xFF;
        for (int bit = 7; bit >= 0; --bit) {
            // Going down from bit 7, the higher bits have already been taken out of rest, so the
            // shift yields 0 or 1. For 5, bit 2 is set and leaves 1, bit 1 gives 0, and bit 0 is
            // set.
            const bool set = (rest >> bit) == 1;
            Das().DoutImage[size_t(bank)][size_t(bit)] = set;
            if (set) rest -= int32_t(1) << bit;
        }
    }
    DAS_GUARD("SetDigBank")
}

bool GetDoutImageBit(int16_t& bank, int16_t& bit) {
    if (bank < 0 || bank > 2 || bit < 0 || bit > 7) throw VBError::SubscriptOutOfRange(QStringLiteral("modMCcalls"));
    return Das().DoutImage[size_t(bank)][size_t(bit)];
}

// Gives the image of bank 1 as the high byte of a scan word, to be combined with a low byte for
// bank 0. Bit 0 adds 256. Bit 7 adds 32768, which is beyond a positive int16_t, so the result
// turns negative with the same bits, and SetDoutStack casts it back to unsigned.
int16_t Bank1Word() {
    int32_t v = 0;
    for (int i = 0; i < 8; ++i)
        if (Das().DoutImage[1][size_t(i)]) v += int32_t(1) << (i + 8);
    return int16_t(uint16_t(v));
}

// =====================================================================
// Analog output and scans
// =====================================================================

void AinOutInitSetup() {
    try {
        const int32_t board = Das().AnalyzerBoard;
        int16_t res = 0, range = 0, defCh = 0, trig = 0;
        QString err;
        if (AnalogIO::FindAnalogChannels(board, 1, res, range, defCh, trig, err) <= 0)
            RaiseDasError(QStringLiteral("DAS module does not have analog input channels.") + err);
        // Asks for the default size; a buffer that already has it is kept, while the pretrigger
        // buffer below is replaced at each set-up.
        SetAInMemory(0, true);
        ReleaseDasMemory(Das().PretrigMem);
        Das().PretrigMemSize = kPretrigMemDefault;
        Das().PretrigMem = cbWinBufAlloc(kPretrigMemDefault);
        if (Das().PretrigMem == 0)
            RaiseDasError(QStringLiteral("Error: unable to allocate A/D pretrigger memory in AinOutInitSetup"));
        QString err2;
        const int16_t nDa = AnalogIO::FindAnalogChannels(board, 2, res, range, defCh, trig, err2);
        bool noForce = false;
        // The analog image starts at 0, and WriteAnalogLine skips a value equal to the image, so a
        // lone 0 could leave the output unwritten. Going to 0.1 V first makes the 0 that follows a
        // real change.
        modOps::SetDA(0.1f, 0, noForce);
        modOps::SetDA(0.0f, 0, noForce);
        modOps::SetDA(0.1f, 1, noForce);
        modOps::SetDA(0.0f, 1, noForce);
        if (nDa <= 0)
            RaiseDasError(QStringLiteral("DAS module does not have analog output channels available.") + err2);
        SetADCSettlingTime(0.0f);
    }
    DAS_GUARD("AinOutInitSetup")
}

// Makes sure that the A/D buffer can hold a scan, with 2000 values to spare, or takes it back to
// the default size. Replacing it frees the old one, so no scan may be writing to it and its data
// must have been copied out before.
void SetAInMemory(int32_t samples, bool reset) {
    try {
        int32_t newSize;
        if (reset) {
            if (Das().AInMemSize == kAInMemDefault && Das().AInMem != 0) return;
            newSize = kAInMemDefault;
        } else {
            // The present buffer is kept only if it is larger than the need with its spare: for
            // 10000 samples a buffer of 12001 stays, while one of 12000 is replaced.
            if (samples + 2000 < Das().AInMemSize && Das().AInMem != 0) return;
            newSize = samples + 2000;
        }
        Das().AInMemSize = newSize;
        ReleaseDasMemory(Das().AInMem);
        Das().AInMem = 0;
        Das().AInMem = cbWinBufAlloc(newSize);
        if (Das().AInMem == 0) RaiseDasError(QStringLiteral("Error: unable to allocate A/D memory in SetAInMemory"));
    }
    DAS_GUARD("CheckAinBufferSize")
}

void SetADCSettlingTime(float seconds) {
    try {
        // The settling time follows the conversion period but is held at 200 microseconds at most,
        // so slow scans do not lengthen it without limit.
        const float s = std::min(seconds, 0.0002f);
        const float us = s * 1000000.0f;
        // Setting the same time again is skipped. The second condition lets the first request
        // through even if it is for 0, since the stored time also starts at 0.
        if (us == float(Das().SettleMicros) && Das().SettleMicros > 0) return;
        // Rounded to whole microseconds and at least 1, so a request for 0 becomes 1. The board is
        // given nanoseconds: a period of 0.0001 s becomes 100 here and 100000 in the call.
        Das().SettleMicros = std::max<int32_t>(1, int32_t(std::lround(us)));
        const int rc = cbSetConfig(BOARDINFO, Das().AnalyzerBoard, 0, BIADCSETTLETIME, Das().SettleMicros * 1000);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(QStringLiteral("Error in cbSetConfig, SetADCSettlingTime"));
    }
    DAS_GUARD("SetADCSettlingTime")
}

void WriteAnalogLine(int16_t channel, float volts) {
    try {
        if (channel < 0 || channel > 4) throw VBError::SubscriptOutOfRange(QStringLiteral("modMCcalls"));
        modOps::CompletePendingSafeState();
        // After a failed write the image holds NaN, which compares unequal to every value, so this
        // test cannot skip the write that follows.
        if (Das().AOutImage[size_t(channel)] == volts) return;
        uint16_t counts = 0;
        int rc = cbFromEngUnits(Das().AnalyzerBoard, BIP10VOLTS, volts, &counts);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(QStringLiteral("DAS Error in WriteAnalogLine"));
        bool stop = false;
        // A digital scan that is still running gets up to half a second to end before the analog
        // output is written; if it does not, an error is raised and the output is left alone.
        if (!BackgroundOpClear(0, stop))
            RaiseDasError(QStringLiteral("Digital background operation not clear in WriteAnalogLine"));
        rc = cbAOut(Das().AnalyzerBoard, channel, BIP10VOLTS, counts);
        Das().LastDasError = rc;
        if (rc != NOERRORS) {
            // The write may have reached the analyzer before the error (a
            // transfer acknowledged too late): the output is unknown, so the
            // next write to it is never skipped.
            Das().AOutImage[size_t(channel)] = std::numeric_limits<float>::quiet_NaN();
            RaiseWriteError(QStringLiteral("Error in WriteAnalogLine:") + DasErrMsg(rc));
        }
        // This keeps the last voltage that channel 0 accepted, also while the image is NaN.
        // ExecSeqReads takes it from here to restore the output after a long scan.
        if (channel == 0) Das().LastAOut0 = volts;
        Das().AOutImage[size_t(channel)] = volts;
    }
    DAS_GUARD("WriteAnalogLine")
}

// Starts a background scan into AInMem and returns at once; WaitSampling tells when the data is
// there. With silent true a failure gives false, otherwise it is raised. On success readPeriod is
// replaced by the period that the board really uses.
bool SetupSeqReads(ExecSeqSetupInfo& info, bool silent) {
    try {
        const int32_t board = Das().AnalyzerBoard;
        const int k = info.EndCh - info.startCh + 1;
        // Written as a negated comparison so that a NaN period is refused together with zero and
        // negative ones.
        if (k < 1 || info.nSamples < 1 || !(info.readPeriod > 0.0f)) {
            if (silent) return false;
            RaiseDasError(QStringLiteral("Error in SetupSeqReads, cbAinScan:") + DasErrMsg(BADCOUNT));
        }
        // The library counts conversions over all channels, so 300 samples of 2 channels are 600,
        // and the buffer is sized for that.
        const long total = long(info.nSamples) * k;
        // A running scan is stopped before its buffer may be replaced.
        bool stopNow = true;
        bool cleared = false;
        try {
            cleared = BackgroundOpClear(1, stopNow);
        } catch (const VBError&) {
            if (silent) return false;
            throw;
        }
        if (!cleared) {
            if (silent) return false;
            RaiseDasError(QStringLiteral("Background operation not done in SetupSeqReads"));
        }
        SetAInMemory(int32_t(total), false);
        SetADCSettlingTime(info.readPeriod);
        // The rate is per channel while readPeriod is the time between single conversions, so the
        // number of channels divides it: 0.0001 s with 2 channels gives 5000. A period so long
        // that the rate would round to 0 is run at 1.
        long rate = std::lround(1.0 / double(info.readPeriod) / k);
        if (rate < 1) rate = 1;
        int options = BACKGROUND;
        if (info.bExtTrig) {
            options = BACKGROUND | EXTTRIGGER;
            const int rc = cbSetTrigger(board, TRIG_NEG_EDGE, 0, 0);
            Das().LastDasError = rc;
            if (rc != NOERRORS) {
                if (silent) return false;
                RaiseDasError(QStringLiteral("Error in SetupSeqReads, cbSetTrigger:") + DasErrMsg(rc));
            }
        }
        const int rc = cbAInScan(board, info.startCh, info.EndCh, total, &rate, info.Gain, Das().AInMem, options);
        Das().LastDasError = rc;
        if (rc != NOERRORS) {
            if (silent) return false;
            RaiseDasError(QStringLiteral("Error in SetupSeqReads, cbAinScan:") + DasErrMsg(rc));
        }
        // The library may have changed rate to one it can reach. The same formula turned round
        // gives the true period, which callers need for their timeouts.
        info.readPeriod = float(1.0 / double(rate) / k);
        return true;
    } catch (VBError& e) {
        if (silent) return false;
        e.Chain(QStringLiteral("SetupSeqReads"));
        throw;
    } catch (const std::exception& e) {
        if (silent) return false;
        throw VBError(kDasErrNumber, QStringLiteral("modMCcalls.SetupSeqReads"), QString::fromLocal8Bit(e.what()));
    }
}

// Polls until the scan is idle, without pausing between polls. On an error or a timeout the scan
// is stopped and the channel queue unloaded, so that a failed wait leaves nothing running if that
// clean-up succeeds. errMsg is written only on failure.
bool WaitSampling(float timeout, QString& errMsg) {
    Das().LastDasErrText.clear();
    try {
        // Short scans still get a full second, whatever smaller timeout the caller has worked out.
        if (timeout < 1.0f) timeout = 1.0f;
        const double deadline = Clock::Monotonic() + timeout;
        bool failed = false;
        for (;;) {
            short status = 0;
            long count = 0, index = 0;
            const int rc = cbGetIOStatus(Das().AnalyzerBoard, &status, &count, &index, AIFUNCTION);
            Das().LastDasError = rc;
            if (rc != NOERRORS) {
                DasErrMsg(rc);
                failed = true;
                break;
            }
            if (status == IDLE) return true;
            if (Clock::Monotonic() >= deadline) {
                Das().LastDasErrText = QStringLiteral("Sampling not done after ") + FmtFixed(timeout, 2) +
                                       QStringLiteral(" seconds.");
                failed = true;
                break;
            }
        }
        (void)failed;
    } catch (const VBError& e) {
        Das().LastDasErrText = e.Description();
    } catch (const std::exception& e) {
        Das().LastDasErrText = QString::fromLocal8Bit(e.what());
    }
    // Copied before the clean-up, since a failure in there would replace LastDasErrText and hide
    // the first cause. Exceptions from the clean-up are dropped for the same reason.
    const QString text = Das().LastDasErrText;
    try {
        UnloadBackgroundQueue();
    } catch (...) {
    }
    errMsg = QStringLiteral("WaitSampling") + QStringLiteral("  ") + text;
    return false;
}

namespace {

// How the counts of a scan become the values of the caller's table: volts,
// or, for the junction-voltage input, the junction voltage behind the sense
// amplifier (SenseChToVj folded into the same pass).
struct CountsToValues {
    // A value in volts is lo + counts * step. When sense is set, the result is then (zero - volts)
    // / divisor.
    double lo = 0.0, step = 0.0;
    bool sense = false;
    float zero = 0.0f, divisor = 1.0f;
};

// The board buffer is copied out in blocks and converted straight into the
// table: the channels of one sample are adjacent in both, so the table's
// storage is filled in buffer order with no per-element bounds checks and no
// second buffer the size of the capture.
KESTREL_HOT void ConvertBlock(const uint16_t* raw, float* out, long n, CountsToValues c) {
    if (c.sense) {
        for (long j = 0; j < n; ++j) out[j] = (c.zero - float(c.lo + double(raw[j]) * c.step)) / c.divisor;
    } else {
        for (long j = 0; j < n; ++j) out[j] = float(c.lo + double(raw[j]) * c.step);
    }
}

bool ReadScanInto(VBArray& readData, int32_t gain, const CountsToValues* senseTransform, QString& errMsg) {
    errMsg.clear();
    const QString head = QStringLiteral("Error in GetExecSeqData") + QStringLiteral("  ");
    try {
        const int c1 = readData.LBound(1), c2 = readData.UBound(1);
        // A table that does not have two dimensions counts as having no samples and is refused
        // below, before its storage is touched.
        const int n = readData.dims() == 2 ? readData.count(2) : 0;
        if (n < 1) {
            errMsg = head + QStringLiteral("Invalid number of samples specified: ") + QString::number(n);
            return false;
        }
        double lo, hi;
        if (Daq::RangeSpan(gain, &lo, &hi) != NOERRORS) {
            errMsg = head + DasErrMsg(BADRANGE);
            return false;
        }
        CountsToValues conv;
        // A sense transform brings only its zero and divisor; lo and step depend on the range and
        // are filled in here for both kinds of read.
        if (senseTransform) conv = *senseTransform;
        conv.lo = lo;
        // The 65536 counts are spread over the range: from -10 to 10 V one step is about 0.000305
        // V, and count 32768 gives 0 V.
        conv.step = (hi - lo) / 65536.0;
        const long total = long(c2 - c1 + 1) * n;
        float* out = readData.data<float>();
        constexpr long kBlock = 1L << 15;
        std::vector<uint16_t> raw(size_t(std::min(total, kBlock)));
        // Copying in blocks of 32768 keeps the raw buffer small: 70000 values are taken as 32768,
        // 32768 and 4464. The same offset p serves source and target because both have the same
        // order.
        for (long p = 0; p < total; p += kBlock) {
            const long nb = std::min(kBlock, total - p);
            const int rc = cbWinBufToArray(Das().AInMem, raw.data(), p, nb);
            Das().LastDasError = rc;
            if (rc != NOERRORS) {
                errMsg = head + DasErrMsg(rc);
                return false;
            }
            ConvertBlock(raw.data(), out + p, nb, conv);
        }
        // This may free AInMem, so it comes only after the last block has been copied. A large
        // buffer grown for one scan is thus not kept, and a scan can be read out only once.
        SetAInMemory(0, true);
        return true;
    } catch (const VBError& e) {
        errMsg = head + e.Description();
    } catch (const std::exception& e) {
        errMsg = head + QString::fromLocal8Bit(e.what());
    }
    return false;
}

} // namespace

bool GetExecSeqData(VBArray& readData, int32_t gain, QString& errMsg) {
    return ReadScanInto(readData, gain, nullptr, errMsg);
}

bool GetSenseSamples(VBArray& readData, int32_t gain, QString& errMsg) {
    CountsToValues sense;
    sense.sense = true;
    sense.zero = -2.0f * Scale(24);
    // The divisor follows the compliance setting in force at the time of reading, so that setting
    // must still be the one the scan was taken with.
    sense.divisor = modOps::Regs().Compliance == 1 ? 2.0f : 5.0f;
    return ReadScanInto(readData, gain, &sense, errMsg);
}

// Converts one channel from volts in place, for tables read with GetExecSeqData. Values from
// GetSenseSamples are already converted and must not be passed through here again.
void SenseChToVj(VBArray& readData, int16_t h) {
    const float divisor = modOps::Regs().Compliance == 1 ? 2.0f : 5.0f;
    const float off = Scale(24);
    for (int i = readData.LBound(2); i <= readData.UBound(2); ++i) {
        float& v = readData.at<float>(h, i);
        // With an offset of 0.1, a reading of 3 V and a divisor of 5 this gives (-0.2 - 3) / 5 =
        // -0.64.
        v = (-2.0f * off - v) / divisor;
    }
}

bool ExecSeqReads(ExecSeqSetupInfo& info, VBArray& readData, int16_t hwChannel, QString& errMsg) {
    errMsg.clear();
    Das().LastDasErrText.clear();
    QString err;
    try {
        // Channel 7 is read with range code 0 and converted to junction voltage, and its row in
        // the table carries the number hwChannel instead of 7. Other channels use range code 1 and
        // keep their own numbers.
        const bool senseRead = info.startCh == 7;
        info.Gain = senseRead ? 0 : 1;
        const int k = info.EndCh - info.startCh + 1;
        if (!SetupSeqReads(info, true)) {
            err = QStringLiteral("Error in SetupSeqReads ");
        } else {
            // Uses the period the board settled on, which SetupSeqReads has just put into info.
            // Two channels of 300 samples at 0.0001 s take 0.06 s, so the wait is limited to 2.56
            // s.
            const double t = double(info.readPeriod) * info.nSamples * k;
            const bool longScan = t > 0.0015;
            const float timeout = float(t + 2.5);
            float saved = 0.0f;
            // The stage is switched only after the scan has been started or armed, so the change
            // falls within it, and a set-up that fails leaves the power as it was.
            if (info.bPreReadPwrON) {
                modOps::SetPowerStage(0);
                if (longScan) {
                    modUtils::Wait(0.001f);
                    // Saved before output 0 is set to 0 V, because that write replaces LastAOut0.
                    saved = Das().LastAOut0;
                    WriteAnalogLine(0, 0.0f);
                }
            }
            QString wmsg;
            if (!WaitSampling(timeout, wmsg)) {
                err = QStringLiteral("From WaitSampling: ") + wmsg;
            } else {
                // Power is switched back as soon as sampling has ended, before the data is copied,
                // so that a long conversion does not delay it. If the wait failed, this is left
                // out and output 0 is not restored here.
                if (info.bPostReadPwrON) {
                    modOps::SetPowerStage(-1);
                    if (longScan) WriteAnalogLine(0, saved);
                }
                // The caller's table is filled in place when it already has
                // the scan's shape (every element is written), so a long
                // capture does not allocate and fault in a new table each time.
                auto shape = [&](int c1, int c2) {
                    const bool fits = readData.dims() == 2 && readData.elemType() == VarType::Single &&
                                      readData.LBound(1) == c1 && readData.UBound(1) == c2 &&
                                      readData.LBound(2) == 1 && readData.UBound(2) == info.nSamples;
                    if (!fits) readData = VBArray(VarType::Single, c1, c2, 1, info.nSamples);
                };
                if (senseRead) {
                    if (hwChannel < 1 || hwChannel > 8) {
                        err = QStringLiteral("error hardware channel is not valid in ExecSeqReads");
                    } else {
                        shape(hwChannel, hwChannel);
                    }
                } else {
                    shape(info.startCh, info.EndCh);
                }
                if (err.isEmpty()) {
                    QString gmsg;
                    const bool ok = senseRead ? GetSenseSamples(readData, info.Gain, gmsg)
                                              : GetExecSeqData(readData, info.Gain, gmsg);
                    if (!ok) err = gmsg;
                }
            }
        }
    } catch (const VBError& e) {
        err += QStringLiteral(" / ") + e.Description();
    } catch (const std::exception& e) {
        err += QStringLiteral(" / ") + QString::fromLocal8Bit(e.what());
    }
    // Errors from each stage, exceptions included, are gathered in err, so a failure reaches the
    // caller as false with a text and is also logged.
    if (err.isEmpty()) return true;
    errMsg = err;
    Das().LastDasErrText = err;
    modUtils::LogTest(QStringLiteral("In ExecSeqReads Error: ") + errMsg);
    return false;
}

// Meant to be called twice with the same info: with start true to begin a scan, and with start
// false to fetch it. The fetch does not test whether sampling has ended, so the caller must wait
// until BgReadsDueTime has passed.
bool okBackGroundReads(ExecSeqSetupInfo& info, VBArray& readData, QString& errMsg, bool start) {
    Das().LastDasErrText.clear();
    errMsg.clear();
    info.Gain = 1;
    try {
        if (start) {
            bool stopNow = true;
            BackgroundOpClear(1, stopNow);
            if (SetupSeqReads(info, true)) {
                const int k = info.EndCh - info.startCh + 1;
                // The due time is the scan's length plus 5 ms, in seconds of the day. Past
                // midnight it wraps: 86399.9 plus 0.2 gives 0.1, so a plain comparison with the
                // clock does not hold across midnight.
                double due = Clock::Timer() + double(info.readPeriod) * info.nSamples * k + 0.005;
                if (due >= 86400.0) due -= 86400.0;
                Das().BgReadsDueTime = float(due);
                return true;
            }
            errMsg = QStringLiteral("Error in SetupSeqReads ");
        } else {
            readData = VBArray(VarType::Single, info.startCh, info.EndCh, 1, std::max<int32_t>(info.nSamples, 0));
            if (GetExecSeqData(readData, info.Gain, errMsg)) {
                Das().BgReadsDueTime = 0.0f;
                return true;
            }
        }
    } catch (const VBError& e) {
        errMsg += QStringLiteral(" / ") + e.Description();
    } catch (const std::exception& e) {
        errMsg += QStringLiteral(" / ") + QString::fromLocal8Bit(e.what());
    }
    Das().LastDasErrText = errMsg;
    // Cleared on failure as after a fetch, so that no due time stays behind for a scan that cannot
    // be read.
    Das().BgReadsDueTime = 0.0f;
    modUtils::LogTest(QStringLiteral("In okBackGroundReads Error: ") + errMsg);
    return false;
}

bool PPTjReads(ExecSeqSetupInfo& info, VBArray& readData, QString& errMsg, float& delay) {
    errMsg.clear();
    QString err;
    try {
        info.Gain = 0;
        // Not silent, so a failed start raises an error and jumps to the handlers below; that is
        // why the result needs no test here.
        SetupSeqReads(info, false);
        // Allows twice the sampling time of one channel plus half a second. For 1000 samples at
        // 0.0001 s that is 0.7 s, which WaitSampling raises to its minimum of 1 s.
        const float timeout = float(double(info.readPeriod) * info.nSamples * 2 + 0.5);
        // Delays up to 0.3 s are not waited for here; the timeout covers them. The timeout starts
        // after this wait, so a longer delay does not use it up.
        if (delay > 0.3f) modUtils::Wait(delay);
        QString text;
        if (WaitSampling(timeout, text)) {
            const int16_t h = State().Setup.HeatActiveSenseCh;
            readData = VBArray(VarType::Single, h, h, 1, info.nSamples);
            // The range code must be the one the scan was made with, here the 0 set in info.Gain
            // above, or the counts would be turned into wrong voltages.
            if (!GetExecSeqData(readData, 0, text)) err = text;
            else {
                SenseChToVj(readData, h);
                return true;
            }
        } else {
            err = QStringLiteral("Tj post-pulse sampling not done after ") + FmtFixed(timeout, 3) +
                  QStringLiteral(" seconds. ");
        }
    } catch (const VBError& e) {
        err = e.Description();
    } catch (const std::exception& e) {
        err = QString::fromLocal8Bit(e.what());
    }
    modUtils::LogTest(QStringLiteral("In PPTjReads Error: ") + err);
    try {
        // Whatever went wrong, the pulse power is switched off before returning. An error in doing
        // so is dropped, so that errMsg still names the first cause.
        modOps::SwitchPulsePowerOff();
    } catch (...) {
    }
    errMsg = err;
    return false;
}

void PollAInStatus() {
    short status = 0;
    long count = 0, index = 0;
    // Only the return code is kept; the status and counts are not passed on.
    Das().LastDasError = cbGetIOStatus(Das().AnalyzerBoard, &status, &count, &index, AIFUNCTION);
}

void LoadUnloadQueue(bool vportFirst, bool load) {
    try {
        short chans[5], ranges[5] = {1, 1, 1, 1, 1};
        if (load) {
            // Two sampling orders of the same five channels, each with the table row for every
            // position. Both send channel 1 to row 1, 2 to row 2, 5 to row 3, 6 to row 4 and 4 to
            // row 5, so the result has one layout whichever order was sampled. A change to one
            // list must be made in its partner as well.
            static const short vf[5] = {2, 5, 6, 4, 1}, vfOrder[5] = {2, 3, 4, 5, 1};
            static const short iff[5] = {6, 4, 1, 2, 5}, ifOrder[5] = {4, 5, 1, 2, 3};
            for (int q = 0; q < 5; ++q) {
                chans[q] = vportFirst ? vf[q] : iff[q];
                Das().ChanOrder[size_t(q + 1)] = vportFirst ? vfOrder[q] : ifOrder[q];
            }
            const int rc = cbALoadQueue(Das().AnalyzerBoard, chans, ranges, 5);
            Das().LastDasError = rc;
            if (rc != NOERRORS) throw VBError(kDasErrNumber, QStringLiteral("modMCcalls.LoadUnloadQueue"),
                                              QStringLiteral("cbALoadQueue failed."));
        } else {
            // A count of 0 empties the queue, and the arrays are not used then. Later scans take
            // their channels from their own arguments again. ChanOrder is left as it was.
            const int rc = cbALoadQueue(Das().AnalyzerBoard, chans, ranges, 0);
            Das().LastDasError = rc;
            if (rc != NOERRORS) throw VBError(kDasErrNumber, QStringLiteral("modMCcalls.LoadUnloadQueue"),
                                              QStringLiteral("cbALoadQueue on unload failed."));
        }
    } catch (const VBError& e) {
        throw VBError(kDasErrNumber, QStringLiteral("modMCcalls.LoadUnloadQueue"), e.Description());
    }
}

bool SetupQueuedReads(float& period, int32_t& count, bool& vportFirst) {
    try {
        // The scan below writes into PretrigMem, so the number of reads must fit that buffer. Here
        // count covers all five channels together.
        if (count > Das().PretrigMemSize)
            RaiseDasError(QStringLiteral("Pretrig memory-block allocation is insufficient for the ") +
                          FmtHash(count) + QStringLiteral(" reads requested."));
        SetAInMemory(count, false);
        LoadUnloadQueue(vportFirst, true);
        SetADCSettlingTime(period);
        // Five queued channels share the time, and the rate is set 1 % high: a period of 0.0001 s
        // gives 2000 * 1.01 = 2020. The period handed back is worked out from the rate the library
        // accepted, about 0.000099 s in this case.
        long rate = std::lround(1.0 / double(period) / 5.0 * 1.01);
        if (rate < 1) rate = 1;
        // With a queue loaded the channels come from it, so the two channel arguments of 0 have no
        // effect.
        const int rc = cbAInScan(Das().AnalyzerBoard, 0, 0, count, &rate, BIP10VOLTS, Das().PretrigMem, BACKGROUND);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(QStringLiteral("Error in SetupQueuedReads, cbAinScan:") + DasErrMsg(rc));
        period = float(1.0 / double(rate) / 5.0);
        return true;
    }
    DAS_GUARD("SetupSeqReads")
}

void PrepPreTrigPwrReads(float& level, float& period, int32_t& count, bool& vportFirst) {
    try {
        const int32_t board = Das().AnalyzerBoard;
        LoadUnloadQueue(vportFirst, true);
        SetADCSettlingTime(period);
        long rate = std::lround(1.0 / double(period) / 5.0 * 1.01);
        if (rate < 1) rate = 1;
        // Asks for 50 conversions from before the trigger, which is 10 samples of each of the five
        // channels.
        long pre = 50;
        long total = count;
        uint16_t counts = 0;
        // The trigger takes its level in counts of the range being scanned, so volts are converted
        // first: on the range of -10 to 10 V, 5 V is count 49152.
        int rc = cbFromEngUnits(board, BIP10VOLTS, level, &counts);
        if (rc == NOERRORS) rc = cbSetTrigger(board, TRIGABOVE, 0, counts);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(QStringLiteral("Error in PrePreTrigPwrReads: ") + DasErrMsg(rc));
        if (Das().PretrigMemSize < total)
            RaiseDasError(QStringLiteral("Pretrig memory-block allocation is insufficient for the ") +
                          FmtHash(total) + QStringLiteral(" reads requested."));
        rc = cbAPretrig(board, 0, 1, &pre, &total, &rate, BIP10VOLTS, Das().PretrigMem, BACKGROUND | CONVERTDATA);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(QStringLiteral("Error in PrePreTrigPwrReads: ") + DasErrMsg(rc));
        period = float(1.0 / double(rate) / 5.0);
    } catch (VBError& e) {
        Das().LastDasErrText = QStringLiteral("Error in PrepPreTrigPwrReads: ") + e.Description();
        e.Chain(QStringLiteral("PrepPreTrigPwrReads"));
        throw;
    }
}

void PrepPPpowerReads(float& pulseAmps, float& period, int32_t& count, bool& pretrigger) {
    try {
        float level;
        bool vportFirst;
        // The scale factor matches the channel that is queued first: 2 when vportFirst is true, 6
        // otherwise. The level is half the signal expected for the pulse: 20 A with a factor of 10
        // gives 20 / 10 / 2 = 1 V, well inside the rising edge.
        if (modOps::Regs().VportPowerWeight == 1) {
            level = pulseAmps / Scale(2) / 2.0f;
            vportFirst = true;
        } else {
            level = pulseAmps / Scale(6) / 2.0f;
            vportFirst = false;
        }
        if (pretrigger) PrepPreTrigPwrReads(level, period, count, vportFirst);
        else SetupQueuedReads(period, count, vportFirst);
    }
    DAS_GUARD("PrepPPpowerReads")
}

void CollectPreTrigPwrData(int32_t& count, VBArray& readData) {
    try {
        // Reads come in groups of five, one for each queued channel, so any other count would
        // shift values into the wrong rows. The scan must have ended before this is called, as it
        // is not tested here.
        if (count <= 0 || count % 5 != 0 || count > Das().PretrigMemSize)
            RaiseDasError(QStringLiteral("Invalid number of power reads: ") + QString::number(count));
        std::vector<uint16_t> raw = std::vector<uint16_t>(size_t(count));
        const int rc = cbWinBufToArray(Das().PretrigMem, raw.data(), 0, count);
        Das().LastDasError = rc;
        if (rc != NOERRORS) RaiseDasError(DasErrMsg(rc));
        const int n = int(VB::RoundHalfEven(count / 5.0));
        readData = VBArray(VarType::Single, 1, 5, 1, n);
        size_t p = 0;
        // The raw values lie in queue order, and ChanOrder turns each position into its row: when
        // channel 6 was sampled first, the first value of each group goes to row 4. ChanOrder must
        // still be the one set when this scan's queue was loaded.
        for (int j = 1; j <= n; ++j)
            for (int q = 1; q <= 5; ++q)
                readData.at<float>(Das().ChanOrder[size_t(q)], j) = float(Daq::CountsToVolts(raw[p++], -10.0, 10.0));
        // The queue would override the channels of the next ordinary scan, so it is unloaded once
        // the data is out. After a failed wait WaitSampling attempts this itself.
        LoadUnloadQueue(true, false);
    }
    DAS_GUARD("CollectPreTrigPwrData")
}

void UnloadBackgroundQueue() {
    try {
        bool stopNow = true;
        // The scan is stopped first, because it may still be taking its channels from the queue
        // that is unloaded next.
        if (!BackgroundOpClear(1, stopNow))
            RaiseDasError(QStringLiteral("Error Clearing Background Op in UnloadBackgroundQueue"));
        LoadUnloadQueue(true, false);
    }
    DAS_GUARD("UnloadBackgroundQueue")
}

} // namespace modMCcalls
