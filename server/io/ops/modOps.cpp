#include "server/io/ops/modOps.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/io/daq/modMCcalls.h"

#include <algorithm>
#include <cmath>

namespace modOps {

namespace {

constexpr int32_t kErr = -2147221503;

double SysParam(int i) {
    try {
        return State().Sys.SysParams.at<Variant>(i).toDouble();
    } catch (...) {
        return 0.0;
    }
}

QString AnalyzerModel() {
    try {
        return State().Sys.SysParams.at<Variant>(kSp_AnalyzerModel).toString();
    } catch (...) {
        return QString();
    }
}

bool IsK71() { return AnalyzerModel().contains(QLatin1String("K7.1")); }

float Scale(int i) { return State().Sys.ScaleFactors.at<float>(i); }

double BoosterShunt() {
    try {
        return State().Booster.BoosterParams.at<Variant>(kBFP_ShuntSize).toDouble();
    } catch (...) {
        return 0.0;
    }
}

// Name about centred in its field, then a blank and the six flags.
const char* const kDevTypeTable[13] = {
    "    undesignated      1,0,0,0,0,1",
    "        Diode         1,0,1,0,0,1",
    "     Zener Diode      1,0,1,0,0,1",
    "    NPN Transistor    1,0,0,0,0,1",
    "    PNP Transistor    1,0,0,0,0,0",
    "  P-Darlington Trans  0,1,0,1,0,0",
    "   N-Channel MOSFET   0,1,0,0,0,1",
    "   P-Channel MOSFET   2,1,0,0,0,0",
    "         SCR          0,0,1,0,0,1",
    "        TRIAC         0,0,1,0,0,1",
    "         IGBT         2,1,0,1,0,1",
    "   Thermal Test Die   1,0,1,0,0,0",
    "   LED-Compensated    1,0,1,0,0,1",
};

} // namespace

std::function<void(float)>& BoosterCurrentLimitHook() {
    static std::function<void(float)> h;
    return h;
}

QString DevTypeRow(int devType) {
    if (devType < 0 || devType > 12) return QString();
    return QString::fromLatin1(kDevTypeTable[devType]);
}

float GetDARange(float& maxVolts, float& minVolts) {
    const bool booster = SysParam(kSP_BoosterCurr) > 0.0;
    if (!IsK71()) {
        maxVolts = 10.0f;
        minVolts = 0.0f;
        const double f = booster ? SysParam(kSP_CurrLimit) * BoosterShunt() / 10.0 : double(State().Sys.CurrHi);
        return f == 0.0 ? 1.0f : float(10.0 / f);
    }
    maxVolts = 5.1f;
    minVolts = -0.1f;
    const double f = booster ? BoosterShunt() : double(State().Sys.CurrHi);
    // A zero full scale leaves the factor undefined; take 1 as the standard model does.
    return f == 0.0 ? 1.0f : float(5.0 / f);
}

void ConvertICmd(float& volts, float& amps, bool& toAmps) {
    const bool booster = SysParam(kSP_BoosterCurr) > 0.0;
    const float offset = booster ? Scale(19) : Scale(10);
    const float slope = booster ? Scale(20) : Scale(18);
    float mx, mn;
    const float k = GetDARange(mx, mn);
    if (!toAmps) {
        volts = amps == 0.0f ? 0.0f : (slope * amps + offset) * k;
        return;
    }
    volts = std::clamp(volts, mn, mx);
    amps = slope != 0.0f ? (volts / k - offset) / slope : 0.0f;
}

void SetDA(float value, int16_t channel, bool& force) {
    const QString src = QStringLiteral("modOps.SetDA");
    try {
        if (channel < 0 || channel > 2) throw VBError(kErr, src, QStringLiteral("Unknown channel"));
        value = std::clamp(value, -10.0f, 10.0f);
        RegisterCacheRec& c = Regs().RegisterCache;
        if (Regs().ForceRewrite) c.daValue.fill(0.0f);
        if (c.daValue[size_t(channel)] == value && !force) return;
        float out;
        if (channel == 0) out = IsK71() ? value : 10.0f - 2.0f * value;
        else if (channel == 1) out = -std::fabs(value);
        else out = value;
        if (channel == 0 && !force && SysParam(kSP_BoosterCurr) > 0.0) {
            float amps = 0.0f;
            bool toAmps = true;
            ConvertICmd(value, amps, toAmps);
            if (BoosterCurrentLimitHook()) BoosterCurrentLimitHook()(amps);
        }
        c.daValue[size_t(channel)] = value;
        modMCcalls::WriteAnalogLine(channel, out);
    } catch (const VBError& e) {
        throw VBError(kErr, src, e.Description());
    } catch (const std::exception& e) {
        throw VBError(kErr, src, QString::fromLocal8Bit(e.what()));
    }
}

void LoadDevTypeFlags() {
    int devType = 0;
    try {
        devType = int(State().Setup.SetupVals.at<Variant>(1).toDouble());
    } catch (...) {
        devType = 0;
    }
    // An unknown device type is taken as undesignated.
    if (devType < 0 || devType > 12) devType = 0;
    const QString tail = DevTypeRow(devType).right(12);
    VBArray& flags = State().Instr.DevTypeFlags;
    for (int i = 1; i <= 6; ++i) flags.at<int16_t>(i) = int16_t(tail.at(2 * i - 1).digitValue());
    RegistersState& r = Regs();
    if (devType == 6 || devType == 7 || devType == 10) r.IportPowerWeight = 0;
    else r.IportPowerWeight = flags.at<int16_t>(6) == 1 ? 1 : -1;
    r.VportPowerWeight = (devType == 1 || devType == 2 || devType == 8 || devType == 9 || devType == 12) ? 0 : 1;
    State().Sys.BasalPreload =
        (SysParam(kSP_BoosterCurr) > 0.0 && flags.at<int16_t>(3) == 1) ? Scale(15) : Scale(11);
}

float ScaleChannelRead(int16_t channel, float volts) {
    switch (channel) {
    case 3: return volts * Scale(3) + Scale(22);
    case 0: return volts * Scale(0) + Scale(21);
    case 4: return volts * Scale(4) + Scale(23);
    default: return channel >= 0 && channel <= 24 ? volts * Scale(channel) : 0.0f;
    }
}

bool GetTempRead(int16_t channel, float& temp, QString& msg, bool& fast) {
    msg.clear();
    temp = 0.0f;
    const QString head = QStringLiteral("Error in GetTempRead: ");
    try {
        ExecSeqSetupInfo info;
        info.startCh = channel;
        info.EndCh = channel;
        info.nSamples = fast ? 150 : 300;
        info.readPeriod = fast ? 0.00005f : 0.0001f;
        VBArray data;
        QString err;
        if (!modMCcalls::ExecSeqReads(info, data, 0, err)) {
            msg = head + QStringLiteral("Channel ") + QString::number(channel) + QStringLiteral(" readings failed.");
            return false;
        }
        double sum = 0.0;
        for (int i = 1; i <= info.nSamples; ++i) sum += data.at<float>(channel, i);
        const float v = ScaleChannelRead(channel, float(sum / info.nSamples));
        State().Instr.PortReads.at<float>(channel) = v;
        if (v < 3.0f || v > 200.0f) {
            msg = head + QStringLiteral("Temperature is out of range: ") + VB::SingleText(v);
            return false;
        }
        temp = v;
        return true;
    } catch (const VBError& e) {
        msg = head + e.Description();
    } catch (const std::exception& e) {
        msg = head + QString::fromLocal8Bit(e.what());
    }
    return false;
}

void SwitchPulsePower(bool& bOn, float iCmdVolts, bool& bForceZero) {
    bool noForce = false;
    if (bOn) {
        SetDA(iCmdVolts, kDAChCurrentCmd, noForce);
        SetPowerStage(-1);
        SetDA(State().Sys.Preload, kDAChPreload, noForce);
    } else {
        SetPowerStage(0);
        SetDA(0.0f, kDAChCurrentCmd, bForceZero);
        SetDA(0.0f, kDAChPreload, noForce);
    }
}

void SwitchPulsePowerOff() {
    bool off = false, force = false;
    SwitchPulsePower(off, 0.0f, force);
}

} // namespace modOps
