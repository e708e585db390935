/*
 * Sends text and bytes through one shared serial control, either as raw RS-232 or as IEEE-488
 * traffic through an adapter. A raw line reaches SendRS232 directly, from a command file or from
 * RelaySerialComm; it opens the port, writes the pieces and closes the port again. An IEEE-488
 * line goes through Send488DevCmd, which works on the port that Init488 selected and leaves it
 * open between commands. InitComm and EndComm play a start and an end file for a link type, and
 * CheckCommType finds that type from the files present. The selected port, the last open error and
 * the relay flag are shared, so two transactions must not overlap.
 */
#include "server/io/serial/modComm.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "platform/serial/MSComm.h"
#include "server/core/ServerState.h"
#include "common/VBString.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/serial/modCommTcCalibrator.h"

#include <QFile>
#include <QElapsedTimer>
#include <QHash>
#include <QFileInfo>
#include <QThread>

namespace modComm {

namespace {

constexpr int16_t kRelayPort = 4;   // command files and serial relay commands
constexpr int16_t kIEEEPort = 5;    // the IEEE-488 adapter

// In OpenCommPort these numbers skip one step instead of ending the routine. Whether the call then
// succeeds is decided by the port's open state, not by the skipped error.
bool IgnoredOpenError(int32_t n) { return n == 8002 || n == 8005 || n == 8012; }

void Log(const QString& text) { modUtils::LogTest(text, false); }

// The serial error is what is reported; every step of the safe state is
// tried, and what could not be switched is logged.
void SafeIdle() { modOps::SafeStateOrTell(0, nullptr); }

// Called from catch blocks, where a second exception would escape in place of the failure being
// handled. That is why everything is swallowed here, including the error 91 that Port() raises
// without a form.
void ClosePortQuietly() {
    try {
        if (Port().PortOpen()) Port().SetPortOpen(false);
    } catch (...) {
    }
}

QString Existing(const QString& path) { return Folders::FindExisting(path); }

// The parameter is read afresh for each command, so a changed booster setting takes effect with
// the next one. A value that cannot be read or converted counts as 0 instead of failing the
// command.
int32_t AdapterType() {
    try {
        return int32_t(VB::CDbl(State().Booster.BoosterParams.get(kBFP_AdaptType)));
    } catch (const VBError&) {
        return 0;
    }
}

} // namespace

CommState& Comm() { return State().Comm; }

// The control belongs to the form, so the reference is good only while the form exists. Callers
// fetch it anew in each routine, and those that must not throw need their own catch for error 91.
MSComm& Port() {
    frmTestMgr* form = State().Core.TestMgrForm;
    if (!form) throw VBError(91, QStringLiteral("modComm"), QStringLiteral("Object variable or With block variable not set"));
    return form->MSComm1;
}

// ---------------------------------------------------------------------------
// Serial port

bool OpenCommPort(bool& open, int16_t port) {
    bool result = false;
    // Text of the latest skipped step. It serves two checks: whether the port number was refused,
    // and why the final open did not work.
    QString lastIgnored;
    // Runs one step; an ignored error skips the step. Any other error ends the routine.
    auto step = [&](auto&& f) {
        try {
            f();
        } catch (const VBError& e) {
            if (!IgnoredOpenError(e.Number())) throw;
            lastIgnored = e.Description();
        }
    };
    try {
        // The control is closed first because a port number cannot be changed on an open port.
        // Closing one that is already closed may raise an ignored error, which step() absorbs.
        step([] { Port().SetPortOpen(false); });
        result = true;
        // With open false the routine is only a close: it leaves before the port number is looked
        // at, which is why ClosePort can omit that argument.
        if (!open) return result;
        MSComm& p = Port();
        step([&] { p.SetInputMode(0); });
        bool portSet = false;
        // The flag is set inside the step, after the call that may throw, so a refused port number
        // leaves it false.
        step([&] {
            p.SetCommPort(port);
            portSet = true;
        });
        if (!portSet && !lastIgnored.isEmpty() && !p.PortOpen()) {
            // No such port number: opening now would open the port set before.
            Comm().LastCommError = QStringLiteral("Error in OpenCommPort: ") + lastIgnored;
            Log(Comm().LastCommError);
            return false;
        }
        step([&] { p.SetSettings(QStringLiteral("9600,N,8,1")); });
        step([&] { p.SetInputLen(0); });
        step([&] { p.SetHandshaking(0); });
        // Cleared so that an ignored error from the close or the settings above is not given as
        // the reason for a failed open.
        lastIgnored.clear();
        step([&] { p.SetPortOpen(true); });
        if (!p.PortOpen()) {
            // A port that did not open is reported, not counted as opened.
            Comm().LastCommError = QStringLiteral("Error in OpenCommPort: ") +
                                   (lastIgnored.isEmpty() ? QStringLiteral("The device is not open") : lastIgnored);
            Log(Comm().LastCommError);
            result = false;
        }
    } catch (const VBError& e) {
        Comm().LastCommError = QStringLiteral("Error in OpenCommPort: ") + e.Description();
        Log(Comm().LastCommError);
    }
    return result;
}

// The flag needs a named variable because OpenCommPort takes it by non-const reference.
bool OpenPort(int16_t port) {
    bool open = true;
    return OpenCommPort(open, port);
}

void ClosePort() {
    try {
        bool open = false;
        OpenCommPort(open);
    } catch (...) {
    }
}

// Tries each number up to kMaxPort by opening and closing it. False means that none was found or
// that an unexpected error ended the scan; in the second case ports still holds those found so
// far. The control stays on the last number it accepted, so the next user must select a port
// again.
bool FindComPorts(VBArray& ports) {
    std::vector<int16_t> found;
    ports = VBArray(VarType::Integer, 0, -1);
    try {
        for (int16_t n = 1; n <= SerialPorts::kMaxPort; ++n) {
            bool closeIt = false;
            OpenCommPort(closeIt);
            try {
                Port().SetCommPort(n);
                Port().SetPortOpen(true);
                Port().SetPortOpen(false);
                // Reached only when selecting, opening and closing all worked for this number.
                found.push_back(n);
            } catch (const VBError& e) {
                const int32_t k = e.Number();
                if (k != 8002 && k != 8012 && k != 8005 && k != 8015) throw;
                // The error may have come from the close itself, so the port is closed once more
                // before the next number is selected.
                ClosePortQuietly();
            }
        }
    } catch (const VBError&) {
        ports = VBArray::From(VarType::Integer, 0, found);
        return false;
    }
    ports = VBArray::From(VarType::Integer, 0, found);
    return !found.empty();
}

// Turns an item such as "&H1B4&" into bytes. The digits "1B4" are padded to "1B40" and give 0x1B
// and 0x40. Text without the leading "&H", the final "&" or any digits gives an empty Variant,
// which SendRS232 recognises with isArray().
Variant HexItemToBytes(const QString& item) {
    if (item.size() < 3 || item[0] != QLatin1Char('&') ||
        (item[1] != QLatin1Char('H') && item[1] != QLatin1Char('h')) || !item.endsWith(QLatin1Char('&')))
        return Variant();
    QString digits = item.mid(2, item.size() - 3);
    if (digits.isEmpty()) return Variant();
    // The padding goes on the right, so a lone last digit becomes the high half of its byte:
    // "&H5&" gives 0x50.
    if (digits.size() % 2 == 1) digits += QLatin1Char('0');
    std::vector<uint8_t> bytes;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        int v = 0;
        for (qsizetype k = i; k < i + 2; ++k) {
            const char c = digits[k].toLatin1();
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            // A byte is stored for the pair in either case: "1G" gives 1, and "G1" gives 0.
            if (d < 0) break;   // only the pair's leading hex digits count
            v = v * 16 + d;
        }
        bytes.push_back(uint8_t(v));
    }
    return Variant(VBArray::From(VarType::Byte, 0, bytes));
}

void WriteSerialLog(QString& text) {
    const QString path = State().Core.LookupDir + QStringLiteral("Serial.Log");
    int32_t size = 0;
    Variant err;
    modUtils::FileSize(path, size, err);
    // The log is dropped whole once it has passed 20000 bytes, and the entry below starts a new
    // one. The size is tested before writing, so the file can exceed the limit by one entry.
    if (size > 20000) QFile::remove(path);
    QFile f(path);
    // A log that cannot be opened is passed over, so the sending goes on without it.
    if (!f.open(QIODevice::Append)) return;
    f.write(VB::ToCp1252(text) + "\r\n");
}

// Splits a line at "|" into separate writes and sends "&H...&" items as raw bytes. "AB|&H0D&|CD"
// writes "AB", then the byte 0x0D, then "CD". The port is opened and closed for each line, so
// nothing may rely on it staying open afterwards. Empty text returns false before the port is
// touched.
bool SendRS232(const QString& text) {
    if (text.isEmpty()) return false;
    bool open = true;
    if (!OpenCommPort(open, kRelayPort)) return false;
    try {
        MSComm& p = Port();
        // Text goes out in the code page of the command files, so every
        // character of a line keeps its byte.
        auto sendText = [&](QString piece) {
            p.OutputBytes(VB::ToCp1252(piece));
            WriteSerialLog(piece);
        };
        QString piece;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('|')) {
                // A bar sends the piece even when it is empty, so "A||B" also makes an empty write
                // and a blank line in the log.
                sendText(piece);
                piece.clear();
                continue;
            }
            if (c == QLatin1Char('&') && i + 1 < n && (text[i + 1] == QLatin1Char('H') || text[i + 1] == QLatin1Char('h'))) {
                const qsizetype j = text.indexOf(QLatin1Char('&'), i + 1);
                // Without a closing "&" the search gives -1, and the "&" is kept as ordinary text.
                if (j > i) {
                    // Text written before the item goes out first, then the bytes.
                    if (!piece.isEmpty()) sendText(piece);
                    piece.clear();
                    const Variant bytes = HexItemToBytes(text.mid(i, j - i + 1));
                    // An item without digits, such as "&H&", sends nothing and is left out of the
                    // output. Bytes sent here do not go through sendText, so Serial.Log shows only
                    // the text pieces.
                    if (bytes.isArray()) p.Output(bytes);
                    i = j;
                    // A "|" right after the item only separates it from what follows.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('|')) ++i;
                    continue;
                }
            }
            piece += c;
        }
        if (!piece.isEmpty()) sendText(piece);
        bool closeIt = false;
        OpenCommPort(closeIt);
        return true;
    } catch (const VBError& e) {
        SafeIdle();
        Log(QStringLiteral("Error in SendRS232: ") + e.Description());
        ClosePortQuietly();
        return false;
    }
}

// Plays a command file line by line and stops at the first line that fails. Empty lines and lines
// starting with an apostrophe are skipped. The result is read from message, so the caller must
// pass it in empty, as InitComm and EndComm do.
bool SendCommFile(int32_t link, const QString& path, QString& message) {
    try {
        const QString found = Existing(path);
        if (found.isEmpty() || !QFileInfo(found).isFile()) {
            message = QStringLiteral("Bad comm. command file: ") + path;
            return false;
        }
        const QStringList lines = VB::ReadAllLines(found);
        for (const QString& line : lines) {
            if (line.isEmpty() || line.startsWith(QLatin1Char('\''))) continue;
            // Link types other than IEEE-488 go out as RS-232.
            const bool ok = (link == kCommTypeIEEE488) ? Send488DevCmd(QString(), line) : SendRS232(line);
            if (!ok) {
                message = QStringLiteral("Command failed: ") + line;
                break;
            }
        }
        return message.isEmpty();
    } catch (const VBError& e) {
        message = e.Description();
        Log(QStringLiteral("Error in SendCommFile: ") + e.Description());
        return false;
    }
}

bool InitComm(int32_t link, QString& message) {
    message.clear();
    try {
        const QString dir = State().Core.LookupDir;
        if (link == kCommTypeIEEE488) {
            if (Init488()) return SendCommFile(link, dir + QStringLiteral("$$Init.488"), message);
            message = QStringLiteral("IEEE488 Adapter was not found or is not working!");
            return false;
        }
        if (link == kCommTypeSerial) {
            bool open = true;
            // This open shows early whether the port can be used and gives its failure a message
            // of its own. SendRS232 then closes and reopens the port for each line of the file.
            if (OpenCommPort(open, kRelayPort)) return SendCommFile(link, dir + QStringLiteral("$$Init.232"), message);
            message = QStringLiteral("COM4 RS-232 Port failed to open correctly.");
            return false;
        }
        // An unknown link type fails with an empty message.
        return false;
    } catch (const VBError& e) {
        message = e.Description();
        Log(QStringLiteral("Error in InitComm: ") + e.Description());
        return false;
    }
}

// Link types other than IEEE-488 use the ".232" file. A missing end file is a failure, because
// SendCommFile reports it as a bad command file.
bool EndComm(int32_t link, QString& message) {
    message.clear();
    try {
        const QString dir = State().Core.LookupDir;
        const QString path = dir + (link == kCommTypeIEEE488 ? QStringLiteral("$$End.488") : QStringLiteral("$$End.232"));
        return SendCommFile(link, path, message);
    } catch (const VBError& e) {
        message = e.Description();
        return false;
    }
}

// The start file that exists decides the link type; when both exist, IEEE-488 wins because it is
// tested first.
int32_t CheckCommType() {
    try {
        const QString dir = State().Core.LookupDir;
        if (!Existing(dir + QStringLiteral("$$Init.488")).isEmpty()) return kCommTypeIEEE488;
        if (!Existing(dir + QStringLiteral("$$Init.232")).isEmpty()) return kCommTypeSerial;
        return kCommTypeNone;
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in CheckCommType: ") + e.Description());
        return kCommTypeNone;
    }
}

// Kind 3 on the serial link looks for "$$temp.232", for example. Link 0 and kinds other than 1 and
// 3 give false, and a nonzero link that is not serial uses the ".488" files.
bool CheckCommFile(int32_t& kind, int32_t& link) {
    if (link == 0) return false;
    const QString ext = link == kCommTypeSerial ? QStringLiteral(".232") : QStringLiteral(".488");
    QString name;
    if (kind == 1) name = QStringLiteral("$$wind");
    else if (kind == 3) name = QStringLiteral("$$temp");
    else return false;
    return !Existing(State().Core.LookupDir + name + ext).isEmpty();
}

// Recognises a relay code and strips its prefix in place: "  232=5<0>AB" returns true with unit 5
// and code "AB". The leading spaces are removed from code even when the result is false.
bool IsSerialRelayCode(QString& code, int16_t& unit) {
    qsizetype k = 0;
    while (k < code.size() && code[k] == QLatin1Char(' ')) ++k;
    code = code.mid(k);
    if (!code.startsWith(QLatin1String("232="))) return false;
    code = code.mid(4);
    const qsizetype pos = code.indexOf(QLatin1String("<0>"));
    // Without a "<0>" marker, or with nothing before it, the code is used as it stands and unit
    // keeps the caller's value.
    if (pos <= 0) return true;
    // Two characters are taken, and Val stops at the first one that is not part of a number, so
    // "5<" reads as 5.
    unit = int16_t(VB::CInt(Variant(VB::Val(code.left(2)))));
    code = code.mid(4);
    return true;
}

// Mode 0 plays the start file, mode 1 sends a command and plays the start file first if needed,
// and mode 2 plays the end file. An empty string means success. RelayLinkOpen records that the
// start file was played, not that the port is open, since SendRS232 closes it after each line.
QString RelaySerialComm(QString& code, int16_t& mode) {
    try {
        CommLinkStateRec& link = Comm().CommLinkState;
        QString msg;
        if (mode == 0 || (mode == 1 && !link.RelayLinkOpen)) {
            link.RelayLinkOpen = InitComm(kCommTypeSerial, msg);
            if (!link.RelayLinkOpen) return QStringLiteral("Error Initializing Relay Serial Comm: ") + msg;
        }
        if (mode == 1) {
            if (!SendRS232(code))
                return QStringLiteral("Error Sending Relay Serial Command  ") + code + QStringLiteral("  in RelaySerialComm");
        } else if (mode == 2 && link.RelayLinkOpen) {
            // A failed end returns before the flag is cleared, so a later mode 2 call tries the
            // end file again. When the link was not open, mode 2 does nothing and succeeds.
            if (!EndComm(kCommTypeSerial, msg)) return QStringLiteral("Error Ending Relay Serial Command  ") + msg;
            link.RelayLinkOpen = false;
        }
        return QString();
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in RelaySerialComm: ") + e.Description());
        return e.Description();
    }
}

// ---------------------------------------------------------------------------
// IEEE-488 adapters

void SetupIEEEPort(int16_t port) {
    MSComm& p = Port();
    // For this adapter, handshaking and the RTS line are left as they stand, so values from an
    // earlier use of the shared control remain in force.
    const bool tdk = AdapterType() == kCommAdapterTDK;
    // The port must be closed by now, which Init488 sees to. Errors are not caught here but reach
    // its handler.
    p.SetCommPort(port);
    p.SetDTREnable(true);
    p.SetNullDiscard(false);
    if (!tdk) p.SetHandshaking(2);
    p.SetInBufferSize(1024);
    p.SetInputLen(0);
    p.SetInputMode(0);
    p.SetOutBufferSize(512);
    p.SetRThreshold(0);
    if (!tdk) p.SetRTSEnable(true);
    p.SetSettings(QStringLiteral("9600,N,8,1"));
    p.SetSThreshold(0);
}

bool Init488() {
    try {
        MSComm& p = Port();
        if (p.PortOpen()) p.SetPortOpen(false);
        SetupIEEEPort(kIEEEPort);
        p.SetPortOpen(true);
        modUtils::Wait(1.5f);
        const int32_t adapter = AdapterType();
        // This adapter has to name itself before it is accepted; for kCommAdapterTDK an open port
        // is enough. On success the port stays open for the commands that follow.
        if (adapter == kCommAdapterPrologix) {
            p.Output(Variant(QStringLiteral("++ver\r")));
            SettleLine(0.6f);
            if (p.InBufferCount() == 0) {
                p.SetPortOpen(false);
                return false;
            }
            const QString ver = VB::CStr(p.Input());
            return ver.left(8) == QLatin1String("Prologix");
        }
        if (adapter == kCommAdapterTDK) return p.PortOpen();
        return false;
    } catch (const VBError& e) {
        if (IgnoredOpenError(e.Number()))
            Log(QStringLiteral("Error in Init488: Comm %1 is ").arg(kIEEEPort) + e.Description());
        else
            Log(QStringLiteral("Error in Init488: ") + e.Description());
        return false;
    }
}

// Addresses the device anew for each command, so no adapter state from the previous one is relied
// on. The port number is not selected here: Init488 must have done that, since a closed port is
// simply reopened as it was last set.
bool Send488DevCmd(const QString& address, const QString& text) {
    try {
        modUtils::Wait(Comm().IEEECmdDelay);
        MSComm& p = Port();
        if (!p.PortOpen()) p.SetPortOpen(true);
        // Unread input is dropped so that an old answer cannot be taken for the reply to this
        // command.
        p.SetInBufferCount(0);
        const int32_t adapter = AdapterType();
        if (adapter == kCommAdapterPrologix) {
            // This makes the adapter read the device after each write, so a query's answer arrives
            // without a separate read command.
            p.Output(Variant(QStringLiteral("++auto 1\r")));
            p.Output(Variant(QStringLiteral("++addr ") + address + QLatin1Char('\r')));
        } else if (adapter == kCommAdapterTDK) {
            p.Output(Variant(address + QLatin1Char('\r')));
            // The address goes out as a command of its own, and the adapter gets 0.8 s before the
            // text follows.
            modUtils::Wait(0.8f);
        } else {
            // For other adapter types nothing is sent, yet the call reports success.
            return true;
        }
        auto writeOne = [&](QString cmd) {
            qsizetype k = 0;
            while (k < cmd.size() && cmd[k] == QLatin1Char(' ')) ++k;
            // Spaces after a bar are dropped: "VOLT 5| CURR 2" goes out as "VOLT 5" and "CURR 2",
            // each ended by a carriage return.
            p.Output(Variant(cmd.mid(k) + QLatin1Char('\r')));
        };
        QString rest = text;
        for (qsizetype bar = rest.indexOf(QLatin1Char('|')); bar >= 0; bar = rest.indexOf(QLatin1Char('|'))) {
            writeOne(rest.left(bar));
            rest = rest.mid(bar + 1);
        }
        // A bar at the end adds no write, but an empty part between two bars sends a lone carriage
        // return.
        if (!rest.isEmpty()) writeOne(rest);
        // On the virtual clock the command delay takes no real time, but a
        // supply that is not awaited (a simulated one has taken the command
        // once the write returns) takes its commands in real time: a new
        // setting gives it a moment, so what is read next follows it.
        static QHash<QString, QString> lastSettings;   // by address and command word
        if (Clock::IsVirtual() && !text.trimmed().endsWith(QLatin1Char('?'))) {
            // The key is the address plus the first word, while the whole text is compared. "VOLT
            // 5" followed by "VOLT 6" pauses both times; repeating "VOLT 6" does not.
            QString& last = lastSettings[address + QLatin1Char(' ') + text.trimmed().section(QLatin1Char(' '), 0, 0)];
            if (last != text && !PeerHasAnswered()) QThread::msleep(50);
            last = text;
        }
        return true;
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in Send488DevCmd: ") + e.Description());
        SafeIdle();
        return false;
    }
}

// Sends the text as it is plus a carriage return: no address goes first, bars are not split and
// waiting input is kept.
bool Send488InterfaceCmd(const QString& command) {
    try {
        modUtils::Wait(Comm().IEEECmdDelay);
        MSComm& p = Port();
        if (!p.PortOpen()) p.SetPortOpen(true);
        p.Output(Variant(command + QLatin1Char('\r')));
        return true;
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in Send488InterfaceCmd: ") + e.Description());
        SafeIdle();
        ClosePortQuietly();
        return false;
    }
}

// Returns true only for an answer that ends in a line feed. On a timeout reply still holds what
// had arrived, so callers must go by the result. Text that does not end in "?" is refused before
// the port is touched.
bool Send488DevQuery(QString& address, const QString& query, QString& reply) {
    reply.clear();
    if (!query.endsWith(QLatin1Char('?'))) return false;
    try {
        modUtils::Wait(Comm().IEEECmdDelay);
        MSComm& p = Port();
        if (!p.PortOpen()) p.SetPortOpen(true);
        p.SetInBufferCount(0);
        if (!Send488DevCmd(address, query)) return false;
        // The deadline runs on the monotonic clock, so midnight cannot stretch it.
        const double deadline = Clock::Monotonic() + 5.0;
        bool complete = false;
        // On the virtual clock an awaited supply has answered all it will by
        // the first read, so the rest of the wait passes at once; any other
        // answers in real time: it is given up to 2 s of it before the
        // deadline counts.
        const bool awaited = PeerHasAnswered();
        QElapsedTimer real;
        real.start();
        for (;;) {
            // An answer may arrive in several parts; they are joined until the line feed shows up.
            reply += VB::CStr(p.Input());
            if (reply.endsWith(QLatin1Char('\n'))) {
                complete = true;
                break;
            }
            if (awaited) {
                // Moves the clock to the deadline, as if the whole wait had passed, after a single
                // read.
                Clock::Advance(deadline - Clock::Monotonic());
                break;
            }
            if (Clock::IsVirtual() && real.elapsed() < 2000) {
                p.InBufferCount();
                QThread::usleep(500);
                continue;
            }
            if (Clock::Monotonic() > deadline) break;
            Clock::PollStep();
        }
        // Only the prefix goes: "OK12.5" with its line feed becomes "12.5" with the line feed
        // kept.
        if (reply.startsWith(QLatin1String("OK"))) reply = reply.mid(2);
        // No answer, or an answer without its line end, is a failed query.
        return complete;
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in Send488DevQuery: ") + e.Description());
        SafeIdle();
        ClosePortQuietly();
        return false;
    }
}

} // namespace modComm
