// Servo preload adjustment over the first pulses of a pulse sequence.
#include "server/io/ops/modOps.h"

#include "common/VBError.h"
#include "common/VBFormat.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"

#include <algorithm>
#include <cmath>

namespace modOps {

namespace {

constexpr int32_t kErr = -2147221503;
const QString kCrLf = QStringLiteral("\r\n");

QString F(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }

using SysValues::DevType;

} // namespace

// A reference to the stored log, so ProcessPowerReads hands the writer the lines AdjPreload has
// just filled.
VBArray& PreloadLog() { return State().Ops.PreloadLog; }

// Proposes a preload from the servo readings, corrects it by how the current rose, and stores it
// with a floor at the basal preload. Needs PortReads 2, 4 and 6 from the same pulse. Returns 0, 1
// for no current or 2 for a current that does not respond; both failures leave the preload and the
// pass count as they were.
int32_t AdjPreload(float pulseI, float pulseDur, float maxServoV, float initI, float ssServoV, bool first) {
    const QString src = QStringLiteral("modOps.AdjPreload");
    OpsState& o = State().Ops;
    SysParamsState& sys = State().Sys;
    VBArray& log = o.PreloadLog;
    const int16_t pass = first ? 0 : o.PreloadPass;
    const int line = pass + 3;
    // The log holds passes 0..17; a later pass fails before anything changes.
    if (line > log.UBound(1))
        throw VBError(kErr, src,
                      QStringLiteral("Preload log is full: pass ") + QString::number(pass) +
                          QStringLiteral(" has no line (first pulse of the sequence not seen)"));
    // The current is a divisor in the response check and in both overrides.
    if (pulseI <= 0.0f)
        throw VBError(kErr, src, QStringLiteral("The pulse current is 0: no preload can be computed"));

    // With the previous current at 0, the response check further down finds nothing to compare
    // with.
    if (State().Regs.ForceRewrite) {
        o.PreloadPrevI = 0.0f;
        o.PreloadPrevPreload = 0.0f;
    }
    // Basic preload step; an analyzer type of 2 makes it 0.03.
    const float s = 0.015f * float(GetAnalyzerType());
    if (ssServoV > 5.0f) ssServoV = 5.0f;
    float& preload = sys.Preload;
    const float basal = sys.BasalPreload;
    const VBArray& pr = State().Instr.PortReads;
    const bool twoTerm = State().Instr.DevTypeFlags.at<int16_t>(3) == 1;
    const float aveI = twoTerm ? pr.at<float>(6) : pr.at<float>(2);
    const float av = pr.at<float>(4);
    const int devType = DevType();
    const bool diodeLike = devType == 1 || devType == 2 || devType == 8 || devType == 9;
    // Least distance kept below the steady servo voltage on the first pass.
    const float m = diodeLike ? 0.2f : 0.0f;

    if (first) {
        o.PreloadPass = 0;
        for (int i = log.LBound(1); i <= log.UBound(1); ++i) log.at<QString>(i).clear();
        log.at<QString>(0) = QString(96, QLatin1Char('-'));
        log.at<QString>(1) = QStringLiteral("Init AdjPreload @ PulseI: ") + F(pulseI, "0.00") +
                             QStringLiteral("A  @ ServoGain: ") + F(State().Instr.ServoGain, "0") +
                             QStringLiteral("  Device Type: ") + F(devType, "#") + QStringLiteral("  BasalPre: ") +
                             F(basal, "0.000");
        log.at<QString>(2) =
            QStringLiteral("Pass# | AvServoV  | MxServoV  | SSservoV  |  Init-I   |   Ave-I  |  NewPre   |");
    }
    QString& text = log.at<QString>(line);

    // Passes 0 and 1 start from the measured servo average, later ones from the present preload.
    // For types 3 to 7 the overshoot is taken off too: average 2.0, peak 2.3 and s 0.03 give 2.0 -
    // 0.3 - 0.03 = 1.67.
    float p;
    if (pass >= 2) p = preload;
    else if (devType == 5 || devType == 6 || devType == 7 || devType == 3 || devType == 4)
        p = av - (maxServoV - av) - s;
    else if (devType == 10) p = av - (maxServoV - av) - 2.0f * s;
    else if (diodeLike) p = pr.at<float>(6) > 1.03f * pulseI ? av - s : av;
    else p = av - s;

    // Logs the value proposed so far; overrides applied afterwards show only in the text that
    // follows.
    auto passLine = [&](float newPre) {
        text = QStringLiteral("  ") + F(pass, "0");
        for (double v : {double(av), double(maxServoV), double(ssServoV), double(initI), double(aveI), double(newPre)})
            text += QStringLiteral("   |   ") + F(v, "0.000");
        text += kCrLf;
    };

    if (first) {
        bool raised = false, cut = false;
        // Holds the first proposal between 0.5 and m below the steady servo voltage: at 3.0 V a
        // diode gets 2.5 to 2.8.
        if (ssServoV - 0.5f > p) {
            p = ssServoV - 0.5f;
            raised = true;
        } else if (ssServoV - m < p) {
            p = ssServoV - m;
            cut = true;
        }
        passLine(p);
        if (raised)
            text += QStringLiteral("NewPreload increased to ") + F(0.5, "0.00") + QStringLiteral(" less than SSservoOut ") +
                    F(p, "0.000") + kCrLf;
        else if (cut)
            text += QStringLiteral("NewPreload decreased to ") + F(m, "0.00") + QStringLiteral("less than SSservoOut ") +
                    F(p, "0.000") + kCrLf;
    } else {
        // Missing current is judged a failure only once the preload is well above basal; below
        // that it may simply need raising.
        if (preload > 1.6f * basal) {
            if (aveI < sys.CurrLo) {
                text = QStringLiteral("pulseCurr < gMinCur ... ErrAPNoCurrFlow ... ") + F(sys.CurrLo, "0.000");
                return 1;
            }
            // A preload change of 0.1 or less would make the quotient unreliable.
            if (std::fabs(preload - o.PreloadPrevPreload) > 0.1f && o.PreloadPrevI > sys.CurrLo) {
                const float didv = (aveI - o.PreloadPrevI) / (preload - o.PreloadPrevPreload);
                // Going from 2.0 to 2.2 while the current moves from 5.0 to 5.1 A gives 0.5; with
                // a 10 A pulse still 49 percent short, the result is 2.
                if (didv < 1.0f && (pulseI - aveI) / pulseI > 0.15f) {
                    text = QStringLiteral("didv = ") + F(didv, "0.000") +
                           QStringLiteral(" ... current not close and not responding to preload changes.");
                    return 2;
                }
            }
        }
        passLine(p);
        if (0.8f * pulseI > initI) {
            // The step grows with the shortfall: 6 A initial current for a 10 A pulse adds exactly
            // s.
            preload = preload + s * (pulseI - initI) * 10.0f / pulseI / 4.0f;
            p = std::max(p, preload);
            preload = p;
            text += QStringLiteral("OverRide Case#1  ");
        } else if (initI > pulseI) {
            // Too much initial current lowers the preload by at least s: 11 A for a 10 A pulse
            // takes off 3 * s.
            p = preload - s * ((initI - pulseI) * 20.0f / pulseI + 1.0f);
            text += QStringLiteral("OverRide Case#2  ");
        } else if (p == 0.0f) {
            p = preload;
        }
    }

    // Saved before the new preload is stored below; otherwise the next pass would compare the
    // preload with itself.
    o.PreloadPrevI = aveI;
    o.PreloadPrevPreload = preload;
    if (pulseDur > 0.25f && pass == 4) {
        p -= s;
        text += QStringLiteral("OverRide Case#3  ");
    }
    preload = p;
    // Comes after the last reduction so that no override can go below basal.
    if (preload < basal) {
        preload = basal;
        text += QStringLiteral("Preload limited to Basal-Preload  ");
    }
    text += QStringLiteral("Leaving AdjPreload with gPreload = ") + F(preload, "0.000");
    o.PreloadPass = int16_t(pass + 1);
    return 0;
}

} // namespace modOps
