/*
 * Turns the current measurement state into message texts and writes a memory report. The message
 * functions take flags, port readings and warning codes from the shared State and return a text
 * without showing it; TestWarningMsg chooses among them, trying NoPortCurrentMsg before
 * TestWarningCodeMsg. NoPortCurrentMsg is the one message function that also changes the state,
 * through PortMsgShown. The memory report is separate: QueryMemory fills a MemStatus from /proc
 * and getrlimit, FormatBytes words the amounts, and LogMemoryStatus assembles the lines and stores
 * them.
 */
#include "server/core/modMessages.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "common/VBString.h"
#include "server/core/modUtils.h"

#include "common/VBFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <optional>
#include <sys/resource.h>

namespace modMessages {

namespace {
const QString kDegC = QStringLiteral("\u00B0C");

int16_t Flag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }
float PR(int i) { return State().Instr.PortReads.at<float>(i); }
} // namespace

QString NoPulseMsg() {
    const auto& s = State();
    QString t = QStringLiteral("No ") +
                (s.Core.CurTestType == kTestSurge ? QStringLiteral("Surge") : QStringLiteral("Power")) +
                QStringLiteral(" Pulse Generated.");
    const float lo = s.Sys.CurrLo;
    if ((Flag(3) == 1 && PR(6) > lo) || (Flag(3) == 0 && PR(2) > lo)) {
        if (PR(1) - PR(5) < 1.0f && Flag(6) == 1)
            t += QStringLiteral(" I port voltage is limited by external supply. ");
        else if (PR(5) < 0.8f && Flag(6) == 0)
            t += QStringLiteral(" V port-to-I port voltage difference limited by external supply. ");
    }
    return t;
}

QString TjTableSpanMsg() {
    // The flags are independent bits, so several reasons can follow one another in the fixed order
    // 8, 2, 1, 4. A value of 10 (8 + 2) names the TC value and then the Tj value.
    const int f = State().Msg.TjSpanErrorFlags;
    QString t = QStringLiteral("Error: Tj lookup-table has insufficient ") +
                QStringLiteral("span for recalibration - ");
    if (f & 8) t += QStringLiteral("TC value out of range. ");
    if (f & 2) t += QStringLiteral("Tj value out of range. ");
    if (f & 1) t += QStringLiteral("Vj value out of range. ");
    if (f & 4) t += QStringLiteral("TC delta out of range. ");
    return t;
}

QString TjLimitExceededMsg(float tj) {
    return QStringLiteral("Test aborted: junction temperature limit exceeded. ") +
           QStringLiteral("Junction temperature measured at ") +
           VB::DoubleText(VB::Round(double(tj), 0)) + QStringLiteral(" ") + kDegC;
}

QString TestWarningCodeMsg() {
    // Codes 3 to 5 hand over to functions that can also be called directly; code 0 and unknown
    // codes give an empty text.
    switch (State().Msg.TestWarningCode) {
    case 1:
        return QStringLiteral("Tj measurement delay may be too high. ") +
               QStringLiteral(" Check Tj plot and correct measurement delay if necessary. ");
    case 6:
        return QStringLiteral("Tj measurement delay may be too low. ") +
               QStringLiteral(" Check Tj plot and correct measurement delay if necessary. ");
    case 2:
        return QStringLiteral("Tj reading may have excessive noise or too-low measurement delay. ") +
               QStringLiteral(" Check Tj plot, determine cause, and correct problem if necessary. ");
    case 3: return TjTableSpanMsg();
    case 4: return DeltaTjLowMsg();
    case 5: return DeltaTjLowChannelsMsg();
    default: return QString();
    }
}

QString TjChannelCorruptMsg() {
    return QStringLiteral("Tj sense channel data is corrupt (Tj < ") + QStringLiteral("-10") +
           QStringLiteral(" ") + kDegC + QStringLiteral("). ") +
           QStringLiteral("Check Tj channel connections.  Tj sense current level may be insufficient. ");
}

QString DeltaTjLowChannelsMsg() { return QStringLiteral("Warning: delta Tj is low on some channels."); }

QString DeltaTjLowMsg() {
    return QStringLiteral("Delta Tj (Tj - Tr) is low - increase power ") +
           QStringLiteral("to improve data accuracy.");
}

QString JunctionBelowReferenceMsg(float rise, int channel) {
    // The rise is negative when this message applies and is negated for display, so a rise of -0.8
    // reads as 0.8 below Tr.
    return QStringLiteral("Warning: with the power on, channel ") + QString::number(channel) + QStringLiteral(" reads Tj ") +
           VB::Format(Variant(double(-rise)), QStringLiteral("0.0")) + QStringLiteral(" ") + kDegC +
           QStringLiteral(" below Tr, which a heated junction cannot: check the junction calibration ") +
           QStringLiteral("(K-factor and offset) of the channel.");
}

QString NoPortCurrentMsg() {
    // Bits 1 and 2 of PortCurrentFlags each add their sentence, and either one sets PortMsgShown.
    // Calling this function therefore has an effect beyond its result.
    auto& m = State().Msg;
    QString t;
    if (m.PortCurrentFlags & 1) {
        t = QStringLiteral("No ") + (Flag(3) != 0 ? QStringLiteral("I") : QStringLiteral("V")) +
            QStringLiteral("port current. ") +
            QStringLiteral("Check connection to test device and external power supply.  ");
        m.PortMsgShown = true;
    }
    if (m.PortCurrentFlags & 2) {
        t += (Flag(6) == 1 ? QStringLiteral("I port voltage is limited by external supply. ")
                           : QStringLiteral("I port voltage is close to zero. ")) +
             QStringLiteral("Increase the external power supply voltage and/or current limits. ");
        m.PortMsgShown = true;
    }
    // With both bits clear, the first call after a shown message returns a single blank and resets
    // PortMsgShown; later calls return an empty text until a bit is set again.
    if ((m.PortCurrentFlags & 3) == 0) {
        t = m.PortMsgShown ? QStringLiteral(" ") : QString();
        m.PortMsgShown = false;
    }
    return t;
}

QString OscillationMsg(bool bLowestGain) {
    // Only a pulse test above the lowest gain gets the second text, which offers a retest with
    // another servo gain; the other test types get the first text whatever bLowestGain says.
    if (State().Core.CurTestType != kTestPulse || bLowestGain)
        return QStringLiteral("Power oscillations detected at lowest servo gain level. ") +
               QStringLiteral("Check device connection and powered operation. ");
    return QStringLiteral("Power oscillations detected! ") +
           QStringLiteral("Check power-on graphs; retest to modify servo gain or terminate tests. ");
}

QString OscillationDetailMsg(float t, float i) {
    QString cur;
    // FixedDecStr puts a blank in the sign position of a value that is not negative, so 2.5
    // arrives as " 2.50" and two blanks precede it in the sentence.
    modUtils::FixedDecStr(Variant(i), 2, cur);
    return QStringLiteral("Power oscillations have been detected at ") + VB::SingleText(t) +
           QStringLiteral(" seconds with a current of ") + cur + QStringLiteral(" amps and a gain of ") +
           QString::number(State().Instr.ServoGain) + QStringLiteral(". ");
}

QString TrOutOfRangeMsg() {
    return QStringLiteral("Primary reference thermocouple (Tr) reading is out of range (0 - 200 C). ") +
           QStringLiteral(" Tr is required for this procedure. ");
}

namespace {
// Int() of a Single computation; empty when it fails (zero current, overflow).
std::optional<int32_t> IntOf(float x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double f = std::floor(double(x));
    // Converting a double outside the int32_t range is undefined in C++, so the range is tested
    // before the cast. The floor goes towards minus infinity: -2.5 becomes -3.
    if (f < -2147483648.0 || f > 2147483647.0) return std::nullopt;
    return int32_t(f);
}
} // namespace

QString ExcessSupplyVoltageMsg() {
    const auto& s = State();
    // The voltage stays 0 when PR(6) is zero, when IntOf gives no number or when a conversion
    // throws, so a message is returned in these cases too.
    int32_t n = 0;
    try {
        // 90 percent of the stage power limit; divided by the current reading below, it gives the
        // voltage at which that power is reached.
        const float b = 0.9f * float(s.Sys.StagePowerLimit);
        std::optional<int32_t> r;
        const float i6 = PR(6);
        if (i6 != 0.0f) {
            if (Flag(6) == 0) {
                // With a limit of 100, b is 90; PR(6) = 4 and PR(1) - PR(5) = 5 give 22.5 + 5 =
                // 27.5, shown as 27.
                r = IntOf((PR(1) - PR(5)) + b / i6);
            } else if (VB::CInt(s.Setup.SetupVals.get(1)) == 11) {
                // This case scales the port difference by CurrHi over PR(6) and does not use b.
                // With CurrHi = 10, a difference of 4 and PR(6) = 2 it gives 20, and the 3 added
                // below makes 23.
                r = IntOf(float(s.Sys.CurrHi) * (PR(1) - PR(5)) / i6);
                if (r) {
                    *r += 3;
                    // The cap is applied after the 3 is added, so the result does not exceed the
                    // system's voltage limit; a fractional limit loses its decimals.
                    const double lim = VB::CDbl(s.Sys.SysParams.get(kSp_VoltLimit));
                    if (double(*r) > lim) r = int32_t(lim);
                }
            } else {
                // Here PR(5) itself is added instead of the port difference: b = 90, PR(6) = 4 and
                // PR(5) = 1.2 give 23.7, shown as 23.
                r = IntOf(b / i6 + PR(5));
            }
        }
        if (r) n = *r;
    } catch (...) {
        n = 0;
    }
    return QStringLiteral("External supply voltage is excessive when over ") + QString::number(n) +
           QStringLiteral("V for this power level. ") +
           QStringLiteral("Reduce power supply voltage and restart test. ");
}

QString TestWarningMsg() {
    // Port current flags take precedence: while they are set, a pending warning code is not
    // reported, even if the port text comes out empty.
    if (State().Msg.PortCurrentFlags != 0) return NoPortCurrentMsg();
    if (State().Msg.TestWarningCode != 0) return TestWarningCodeMsg();
    return QString();
}

QString GainNotSetMsg() { return QStringLiteral("Gain has not been set. Please do Resistance test first. "); }

// ---- memory report -------------------------------------------------------

QString FormatBytes(uint64_t bytes) {
    // Units step by 1024, and each limit belongs to the larger unit: 1023 stays in bytes, 1024
    // becomes 1 KB and 1536 becomes 1.5 KB. An amount of 1024^4 bytes or more gives an empty text.
    const double b = double(bytes);
    const double K = 1024.0;
    if (b < K) return QString::number(bytes) + QStringLiteral(" bytes");
    if (b < K * K) return VB::DoubleText(VB::Round(b / K, 1)) + QStringLiteral(" KB");
    if (b < K * K * K) return VB::DoubleText(VB::Round(b / (K * K), 2)) + QStringLiteral(" MB");
    if (b < K * K * K * K) return VB::DoubleText(VB::Round(b / (K * K * K), 2)) + QStringLiteral(" GB");
    return QString();
}

namespace {

// The amounts are in bytes; load is the percentage of physical memory in use.
struct MemStatus {
    uint64_t totalPhys = 0, availPhys = 0, totalVirtual = 0, availVirtual = 0;
    uint64_t totalPage = 0, availPage = 0;
    uint32_t load = 0;
};

uint64_t MeminfoKb(const QByteArray& text, const char* key) {
    // The colon is part of the match, so a key cannot match a longer name that begins with it. The
    // kB figure is returned in bytes: "MemTotal:   16000 kB" gives 16384000. A key that is absent
    // or has no readable number gives 0.
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(k)) continue;
        const QList<QByteArray> parts = line.mid(k.size()).simplified().split(' ');
        if (!parts.isEmpty()) return parts[0].toULongLong() * 1024ull;
    }
    return 0;
}

bool QueryMemory(MemStatus& m) {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray info = f.readAll();
    f.close();
    m.totalPhys = MeminfoKb(info, "MemTotal");
    m.availPhys = MeminfoKb(info, "MemAvailable");
    // Both the load below and the free percentage in LogMemoryStatus divide by this total, so a
    // zero must end the query here.
    if (m.totalPhys == 0) return false;
    // The commit limit stands for the page file: physical memory plus swap.
    m.totalPage = MeminfoKb(info, "CommitLimit");
    const uint64_t committed = MeminfoKb(info, "Committed_AS");
    // The amounts are unsigned and the kernel can commit more than its limit, so a plain
    // subtraction could wrap to a huge number; the result stops at 0 instead. The same holds for
    // the virtual memory below.
    m.availPage = m.totalPage > committed ? m.totalPage - committed : 0;
    // The process's address space and what of it is not yet mapped.
    struct rlimit rl {};
    // Without a limit on the address space, 2^47 bytes is taken as the total.
    m.totalVirtual = (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
                         ? uint64_t(rl.rlim_cur)
                         : (uint64_t(1) << 47);
    uint64_t vmSize = 0;
    QFile st(QStringLiteral("/proc/self/status"));
    if (st.open(QIODevice::ReadOnly)) vmSize = MeminfoKb(st.readAll(), "VmSize");
    m.availVirtual = m.totalVirtual > vmSize ? m.totalVirtual - vmSize : 0;
    // With 16 GB in total and 4 GB available, this is 100 - 25 = 75.
    m.load = uint32_t(std::lround(100.0 - double(m.availPhys) * 100.0 / double(m.totalPhys)));
    return true;
}

} // namespace

void LogMemoryStatus(bool bAppend) {
    constexpr int kTries = 3;   // each failing step is tried this often, then the report is dropped
    MemStatus m;
    bool ok = false;
    // Stops at the first success; after three failures no report is written and the caller is not
    // told.
    for (int t = 0; t < kTries && !ok; ++t) ok = QueryMemory(m);
    if (!ok) return;
    QStringList lines;
    lines << (bAppend ? QStringLiteral("Memory Status during RC Optimization:")
                      : QStringLiteral("Initialized DAS Memory Status:"))
          << QString(33, QLatin1Char('-'))
          << QStringLiteral("Total physical memory:  ") + FormatBytes(m.totalPhys) + QStringLiteral(" (") +
                 VB::DoubleText(VB::Round(double(m.availPhys) / double(m.totalPhys) * 100.0, 0)) +
                 QStringLiteral("% Free)")
          << QStringLiteral("Avail. physical memory: ") + FormatBytes(m.availPhys)
          << QStringLiteral("Total virtual memory:   ") + FormatBytes(m.totalVirtual)
          << QStringLiteral("Avail. virtual memory:  ") + FormatBytes(m.availVirtual)
          << QStringLiteral("Total page file:        ") + FormatBytes(m.totalPage)
          << QStringLiteral("Available page file:    ") + FormatBytes(m.availPage)
          << QStringLiteral("Memory Load:            ") + QString::number(m.load) + QStringLiteral("%")
          << QString();
    const QString dir = modUtils::TestLogDir();
    // A folder that cannot be made is not examined here; the write below then fails and uses up
    // its own tries.
    for (int t = 0; t < kTries; ++t)
        if (QDir().mkpath(dir)) break;
    // Written whole through a temporary name: an appended report goes in
    // after the reports the file holds, and a reader never sees half of one.
    const QString path = dir + QStringLiteral("MemoryInfo.txt");
    for (int t = 0; t < kTries; ++t) {
        try {
            // The text is built afresh in each try, so a failed write cannot leave the report in
            // it twice. Without bAppend the old contents are not read, and the write replaces
            // them.
            QString text = bAppend && QFileInfo::exists(path) ? VB::ReadAllText(path) : QString();
            text += lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
            VB::WriteAllText(path, text);
            return;
        } catch (...) {
            // Tried again, then the report is dropped.
        }
    }
}

} // namespace modMessages
