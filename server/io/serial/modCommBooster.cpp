/*
 * Drives one or two booster supplies through command words chosen by adapter type, and trims their
 * voltage to what the heat sink can dissipate. Setup488Booster fixes the addresses, opens the link
 * and calls InitPwrBooster, which resets, identifies and programs the supplies before switching
 * them on. During a test SetBoosterCurrentLimit follows the current command, while AdjustBoosterV
 * turns the power from BoosterHeatSinkPwr into a new voltage. These routines share the CommState
 * record: LastBoosterV and LastBoosterI hold the last settings, BoostersReady decides whether
 * settings are read back, and a LastBoosterV of -1 marks a failed voltage setting.
 */
#include "server/io/serial/modCommBooster.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"
#include "server/io/serial/modComm.h"

#include <algorithm>
#include <cmath>

namespace modComm {

namespace {

constexpr int32_t kObjErr = -2147221503;   // 80040001 hex

void Log(const QString& text) { modUtils::LogTest(text, false); }

double Num(const Variant& v) { return VB::CDbl(v); }
double BP(int item) { return Num(State().Booster.BoosterParams.get(item)); }
double SysParam(int item) { return Num(State().Sys.SysParams.get(item)); }
// Used here with index 6 for the current and indexes 1 and 5 for the two voltage readings that
// BoosterHeatSinkPwr compares.
float PortRead(int i) { return float(Num(State().Instr.PortReads.get(i))); }

bool TwoSupplies() { return BP(kBFP_NumSupplies) > 1.0; }
int32_t Adapter() { return int32_t(BP(kBFP_AdaptType)); }

// Division as the runtime does it: a zero divisor is an error, not infinity.
double Div(double a, double b) {
    if (b == 0.0) throw VBError::DivisionByZero();
    return a / b;
}

QString F(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }
QString FS(float v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }

// BoosterCmd takes its operation by reference, so this by-value wrapper lets callers pass plain
// numbers such as Word(9).
QString Word(int32_t op) { return BoosterCmd(op); }

// The argument is appended directly to the word. The setting words 1 and 4 therefore end in a
// space, so operation 1 with "8" gives "VOLT 8" or "PV 8".
bool DevCmd(const QString& address, int32_t op, const QString& arg = QString()) {
    return Send488DevCmd(address, Word(op) + arg);
}

} // namespace

// ---------------------------------------------------------------------------

QString BoosterCmd(int32_t& op) {
    // The adapter type alone selects the dialect: every type other than kCommAdapterTDK gets the
    // second word of each pair. An operation outside 1 to 12 gives an empty string.
    const bool tdk = Adapter() == kCommAdapterTDK;
    switch (op) {
    case 1: return tdk ? QStringLiteral("PV ") : QStringLiteral("VOLT ");
    case 2: return tdk ? QStringLiteral("PV?") : QStringLiteral("VOLT?");
    case 3: return tdk ? QStringLiteral("MV?") : QStringLiteral("MEAS:VOLT?");
    case 4: return tdk ? QStringLiteral("PC ") : QStringLiteral("CURR ");
    case 5: return tdk ? QStringLiteral("PC?") : QStringLiteral("CURR?");
    case 6: return tdk ? QStringLiteral("MC?") : QStringLiteral("MEAS:CURR?");
    case 7: return tdk ? QStringLiteral("OUT OFF") : QStringLiteral("OUTP OFF");
    case 8: return tdk ? QStringLiteral("OUT ON") : QStringLiteral("OUTP ON");
    case 9: return tdk ? QStringLiteral("RST") : QStringLiteral("*RST");
    case 10: return tdk ? QStringLiteral("IDN?") : QStringLiteral("*IDN?");
    case 11: return tdk ? QStringLiteral("RMT 0") : QStringLiteral("++loc");
    case 12: return tdk ? QStringLiteral("RMT 1") : QStringLiteral("++llo");
    default: return QString();
    }
}

// Must run before any command is sent, because the other routines take the addresses from
// CommState. The message is written only for an unsupported adapter and is not cleared on success,
// so the caller has to pass it in empty to use it as the error sign.
void SetBoosterAddresses(QString& message) {
    CommState& c = Comm();
    const int32_t adapter = Adapter();
    if (adapter == kCommAdapterPrologix) {
        c.BoosterMasterAddr = QStringLiteral("05");
        c.BoosterSlaveAddr = QStringLiteral("06");
    } else if (adapter == kCommAdapterTDK) {
        c.BoosterMasterAddr = QStringLiteral("ADR 06");
        c.BoosterSlaveAddr = QStringLiteral("ADR 07");
    } else {
        message = QStringLiteral("Unsupported booster power supply communication protocol");
    }
}

bool Setup488Booster(bool custom, float& limit, float& voltage, QString& message) {
    CommState& c = Comm();
    message.clear();
    c.BoosterSetUp = false;
    try {
        // A rating of zero means there is no booster to prepare. This counts as success, but
        // BoosterSetUp stays false and nothing is sent.
        if (SysParam(kSP_BoosterCurr) == 0.0) return true;
        SetBoosterAddresses(message);
        if (!message.isEmpty()) return false;
        c.IEEECmdDelay = modIo::GetPostIEEECmdDelay();
        if (!Init488()) {
            message = Adapter() == kCommAdapterPrologix
                          ? QStringLiteral("Prologix IEEE488 Adapter on COM5 was not found or is not working!")
                          : QStringLiteral("Booster Supply on COM5 was not found or is not working!");
            return false;
        }
        // The starting limit is 5% of the shunt size, so a shunt size of 100 gives 5 A.
        // SetBoosterCurrentLimit later adds its own margin on top.
        limit = float(BP(kBFP_ShuntSize) * 0.05);
        // A custom voltage is accepted only up to 20 V and only while LastBoosterV is not
        // negative. After a failed voltage setting has left -1 there, a non-custom set-up has to
        // run first, since InitPwrBooster puts the value back to 0.
        if (c.LastBoosterV < 0.0f || voltage > 20.0f || !custom) {
            if (custom) {
                message = QStringLiteral("Bad Custom Booster Voltage: ") + VB::SingleText(c.LastBoosterV);
                return false;
            }
            // The chosen default is written back through the reference, so the caller learns which
            // voltage was used.
            voltage = State().Instr.DevTypeFlags.at<int16_t>(3) != 0 ? 8.0f : float(SysParam(kSP_3TermDevBoosterV));
        }
        if (InitPwrBooster(voltage, limit)) {
            // From here on BoosterVSet and BoosterISet trust an accepted command and skip the
            // read-back query. The flag also survives into the next set-up, which then runs
            // without read-backs unless a failure has cleared it.
            c.BoostersReady = true;
            c.BoosterSetUp = true;
            Log(QStringLiteral("Departing from Setup488Booster"));
            return true;
        }
        // Settings are read back again once the supplies answer properly.
        c.BoostersReady = false;
        message = TwoSupplies()
                      ? QStringLiteral("Booster Initial Setup Failed: Unable to communicate with one or more Booster Power Supplies!")
                      : QStringLiteral("Booster Initial Setup Failed: Unable to communicate with Booster Power Supply on COM 2");
        message += QStringLiteral("\r\nTry turning power supply(s) OFF and then ON");
        return false;
    } catch (const VBError& e) {
        c.BoostersReady = false;
        message = QStringLiteral("Error in Setup488Booster: ") + e.Description();
        Log(message);
        return false;
    }
}

bool InitPwrBooster(float voltage, float limit) {
    CommState& c = Comm();
    try {
        const bool two = TwoSupplies();
        Log(QStringLiteral("Entering  InitPwrBooster, Adapter Type = ") + QString::number(Adapter()) +
            QStringLiteral(" @ Primary Addr: ") + c.BoosterMasterAddr);
        // The reset below discards what the supplies were set to, so the remembered settings must
        // go too. With LastBoosterI left at its old value, BoosterISet could take the new limit as
        // already set and not send it.
        c.LastBoosterV = 0.0f;
        c.HeatSinkCount = 0;
        c.LastBoosterI = 0.0f;
        // Every set-up identifies each supply again: one may have been
        // replaced or switched off since the last test.
        c.CommLinkState.BoosterIdentified = false;
        c.CommLinkState.SlaveIdentified = false;
        Log(QStringLiteral("Sending Reset Code: ") + Word(9));
        if (!DevCmd(c.BoosterMasterAddr, 9)) return false;
        if (two && !DevCmd(c.BoosterSlaveAddr, 9)) return false;
        Log(QStringLiteral("Initializing Communication Sent ..."));
        // The identity check takes its selector by reference, hence the named variable instead of
        // a literal.
        bool master = true;
        if (!okBoosterSupplyID(master)) return false;
        Log(QStringLiteral("Master Supply Identification Complete with ") +
            (Adapter() == kCommAdapterPrologix ? QStringLiteral("Prologix") : QStringLiteral("TDK-Lambda")) +
            QStringLiteral(" Comm adapter"));
        if (two) {
            bool slave = false;
            if (!okBoosterSupplyID(slave)) return false;
            Log(QStringLiteral("Slave Supply Identification Complete"));
        }
        Log(QStringLiteral("Booster voltage max-setting =") + F(BP(kBFP_MaxVoltage), "#"));
        // The detailed error text ends in this local string; the caller sees only false and builds
        // its own message.
        QString local;
        // Voltage and current limit are programmed before the output is switched on, so the output
        // does not come up on the bare reset settings.
        if (!SetBoosterVoltage(voltage, true, local)) return false;
        if (!SetBoosterCurrentLimit(limit, true, local)) return false;
        if (!DevCmd(c.BoosterMasterAddr, 8)) return false;
        Log(QStringLiteral("Master supply Output ON"));
        if (two) {
            if (!DevCmd(c.BoosterSlaveAddr, 8)) return false;
            Log(QStringLiteral("Slave supply Output ON"));
        }
        Log(QStringLiteral("Power Supply Output ON"));
        Log(QStringLiteral("Departing from InitPwrBooster"));
        return true;
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in InitPwrBooster: ") + e.Description());
        return false;
    }
}

bool okBoosterSupplyID(bool& master) {
    CommState& c = Comm();
    // A reference to the flag of the selected supply, so the assignment further down records the
    // result in CommState. A supply already identified is not queried again until InitPwrBooster
    // clears the flag.
    bool& identified = master ? c.CommLinkState.BoosterIdentified : c.CommLinkState.SlaveIdentified;
    if (identified) return true;
    try {
        QString address = master ? c.BoosterMasterAddr : c.BoosterSlaveAddr;
        const QString word = Word(10);
        Log(QStringLiteral("okBoosterSupplyID query = ") + word + QStringLiteral(" @ Addr ") + address);
        QString reply;
        if (Send488DevQuery(address, word, reply)) {
            reply = reply.toLower();
            Log(QStringLiteral("okBoosterSupplyID response = ") + reply + QStringLiteral(" @ Addr ") + address);
            if (reply.contains(QLatin1String("hewlett")) || reply.contains(QLatin1String("agilent")) ||
                reply.contains(QLatin1String("lambda"))) {
                // A matching maker name is not enough: the supply counts as identified only when
                // the interface also accepts operation 12, the counterpart of operation 11 sent by
                // ShutdownBoosters.
                if (Send488InterfaceCmd(Word(12))) {
                    identified = true;
                    return true;
                }
            }
        }
        return false;
    } catch (const VBError& e) {
        // Rethrown under this routine's name instead of returning false. InitPwrBooster catches
        // it, logs the description and reports failure.
        throw VBError(kObjErr, QStringLiteral("modComm.okBoosterSupplyID"), e.Description());
    }
}

bool SetBoosterVoltage(float voltage, bool set, QString& message) {
    CommState& c = Comm();
    message.clear();
    try {
        voltage = std::min(voltage, float(BP(kBFP_MaxVoltage)));
        // A change smaller than 0.1 V is pushed 0.1 V further in its own direction. With 8.0 V
        // set, a request for 8.05 V becomes 8.15 V and one for 7.95 V becomes 7.85 V; a request
        // for exactly 8.0 V is sent unchanged.
        const float d = voltage - c.LastBoosterV;
        if (d > 0.0f && d < 0.1f) voltage += 0.1f;
        else if (d < 0.0f && d > -0.1f) voltage -= 0.1f;
        bool master = true;
        message = BoosterVSet(voltage, master, set);
        if (!message.isEmpty()) return false;
        if (TwoSupplies()) {
            // The slave follows only after the master has succeeded, so 8 V on the master puts 10
            // V on the slave.
            float slaveV = voltage + 2.0f;
            bool slave = false;
            message = BoosterVSet(slaveV, slave, set);
            if (!message.isEmpty()) return false;
        }
        // Stores the master's voltage after clamping and nudging, and only when all supplies in
        // use succeeded. AdjustBoosterV and BoosterHeatSinkPwr calculate from this value, not from
        // the one requested.
        c.LastBoosterV = voltage;
        return true;
    } catch (const VBError& e) {
        message = e.Description();
        return false;
    }
}

// Returns an empty string on success and the error text otherwise. With set false nothing is
// programmed and the supply is only asked for its setting.
QString BoosterVSet(float& voltage, bool& master, bool& set) {
    CommState& c = Comm();
    try {
        const QString name = master ? QStringLiteral("Master ") : QStringLiteral("Slave ");
        QString address = master ? c.BoosterMasterAddr : c.BoosterSlaveAddr;
        if (set) {
            const bool sent = DevCmd(address, 1, VB::SingleText(voltage));
            Log(name + QStringLiteral("V set to: ") + VB::SingleText(voltage));
            if (!sent) {
                // -1 marks the supply voltage as unknown, which makes Setup488Booster refuse a
                // custom voltage.
                c.LastBoosterV = -1.0f;
                return name + QStringLiteral("power supply communication failed on voltage setting");
            }
            if (c.BoostersReady) return QString();
        }
        QString reply;
        const bool answered = Send488DevQuery(address, Word(2), reply);
        Log(name + QStringLiteral("reports V set to: ") + reply);
        if (!answered) {
            c.LastBoosterV = -1.0f;
            return name + QStringLiteral("power supply communication failed on voltage reporting");
        }
        const double v = VB::Val(reply);
        // The reported setting may differ by up to 0.1 V. With two supplies a master reading about
        // 2 V higher passes as well: for 8 V, both 8.05 and 10.0 are accepted.
        if (std::fabs(double(voltage) - v) <= 0.1) return QString();
        if (TwoSupplies() && master && std::fabs(double(voltage) + 2.0 - v) < 0.1) return QString();
        const QString text = QStringLiteral("Error: ") + name + QStringLiteral(" expected at") + FS(voltage, "0.0") +
                             QStringLiteral("V reports ") + reply + QStringLiteral(" V");
        Log(text);
        c.LastBoosterV = -1.0f;
        return text;
    } catch (const VBError& e) {
        return QStringLiteral("Error in BoosterVSet: ") + e.Description();
    }
}

bool SetBoosterCurrentLimit(float current, bool force, QString& message) {
    CommState& c = Comm();
    try {
        const double rating = SysParam(kSP_BoosterCurr);
        // Without a running test type or a booster rating this succeeds without sending a limit.
        if (State().Core.CurTestType == kTestNone || rating == 0.0) return true;
        float limit;
        if (c.TwoTermBooster) {
            // The margin is 4% of the booster rating here, so a rating of 200 adds 8 A to the test
            // current.
            limit = float(current + 0.04 * rating);
        } else {
            const double shunt = BP(kBFP_ShuntSize);
            // The margin is 10% of the shunt size, and unforced changes under 2.5% of it are not
            // sent. With a shunt size of 100, 50 A gives a limit of 60 A; a move to 52 A asks for
            // 62 A, only 2 A away, so 60 A stays and still leaves 8 A of headroom.
            limit = float(current + 0.1 * shunt);
            if (!force && std::fabs(double(limit) - c.LastBoosterI) < 0.025 * shunt) return true;
        }
        return BoosterISet(limit, message);
    } catch (const VBError& e) {
        message = e.Description();
        return false;
    }
}

bool BoosterISet(float limit, QString& message) {
    CommState& c = Comm();
    message.clear();
    try {
        const double shunt = BP(kBFP_ShuntSize);
        // Only a slight lowering is skipped; a higher limit is always sent, since the old one
        // could cut into the test current. With a shunt size of 100 and 60 A set, 59.5 A is left
        // out but 60.5 A goes to the supply.
        if (c.LastBoosterI >= limit && std::fabs(double(c.LastBoosterI) - limit) < 0.01 * shunt) return true;
        const bool two = TwoSupplies();
        bool ok = true;
        if (two) {
            // With two supplies the master gets the total divided by 1.9 and the slave is
            // commanded to 0, so a limit of 95 A puts 50 A on the master.
            const double share = double(limit) / 1.9;
            ok = DevCmd(c.BoosterMasterAddr, 4, VB::DoubleText(share));
            if (ok) {
                Log(QStringLiteral("Master I-limit set to: ") + F(share, "0.0") + QStringLiteral(" amps"));
                ok = DevCmd(c.BoosterSlaveAddr, 4, QStringLiteral("0"));
                if (ok) Log(QStringLiteral("Slave I-limit set to: 0 amps"));
            }
        } else {
            ok = DevCmd(c.BoosterMasterAddr, 4, VB::SingleText(limit));
            if (ok) Log(QStringLiteral("Master I-limit set to: ") + FS(limit, "0.0") + QStringLiteral(" amps"));
        }
        if (ok) {
            c.LastBoosterI = limit;
            // Pulse tests and supplies already marked ready skip the queries below. Where the
            // queries do run, the replies are logged but not compared with the limit; only a
            // missing answer counts as failure.
            if (State().Core.CurTestType == kTestPulse || c.BoostersReady) return true;
            QString reply;
            ok = Send488DevQuery(c.BoosterMasterAddr, Word(5), reply);
            if (ok) {
                Log(QStringLiteral("Master reports I-limit set to: ") + reply);
                if (two) {
                    ok = Send488DevQuery(c.BoosterSlaveAddr, Word(5), reply);
                    if (ok) Log(QStringLiteral("Slave reports I-limit set to: ") + reply);
                }
            }
            if (ok) return true;
        }
        message = QStringLiteral("Power Booster communication failed!");
        // Zero is below any positive limit, so the next call cannot be skipped as unchanged and
        // sends its value again.
        c.LastBoosterI = 0.0f;
        return false;
    } catch (const VBError& e) {
        message = e.Description();
        c.LastBoosterI = float(VB::Int(limit) + 1.0);
        return false;
    }
}

bool ShutdownBoosters() {
    CommState& c = Comm();
    try {
        // Switches the output off before the reset. LastBoosterV goes to 0 as soon as the
        // output-off command was accepted, whether or not the reset succeeds.
        auto down = [&](const QString& address) {
            if (!DevCmd(address, 7)) return false;
            const bool reset = DevCmd(address, 9);
            c.LastBoosterV = 0.0f;
            return reset;
        };
        if (!down(c.BoosterMasterAddr)) return false;
        if (TwoSupplies() && !down(c.BoosterSlaveAddr)) return false;
        // Hands the interface back to local operation last, after the supplies have received their
        // commands.
        return Send488InterfaceCmd(Word(11));
    } catch (const VBError&) {
        return false;
    }
}

// Takes the supply voltage, subtracts the device voltage and the drop in the fixed resistances,
// and multiplies the rest by the current. LastBoosterV must therefore match what the supply really
// delivers.
float BoosterHeatSinkPwr() {
    const QString src = QStringLiteral("modComm.BoosterHeatSinkPwr");
    double rating = 0.0;
    try {
        rating = SysParam(kSP_BoosterCurr);
    } catch (const VBError& e) {
        throw VBError(kObjErr, src, e.Description());
    }
    double r = 0.0;
    int n = 0;
    // The comma joins both assignments into one statement, so r and n belong to the same
    // condition. Ratings below 150 share one case, while the higher ones must match exactly: 300,
    // for example, ends in the error.
    if (rating < 150.0) r = 0.2484 / 1000.0, n = 16;
    else if (rating == 200.0) r = 0.124 / 1000.0, n = 16;
    else if (rating == 400.0) r = 0.0779 / 1000.0, n = 16;
    else if (rating == 800.0) r = 0.049 / 1000.0, n = 10;
    else if (rating == 1000.0) r = 0.021 / 1000.0, n = 12;
    else
        throw VBError(kObjErr, src,
                      QStringLiteral("Booster Size ") + F(rating, "#") + QStringLiteral("A is not supported."));
    try {
        // Total fixed resistance in ohms. For a rating and shunt size of 100 this is 16 *
        // 0.0002484 + 0.1 / 100 = 0.00497.
        const double rFix = n * r + Div(0.1, BP(kBFP_ShuntSize));
        const double i = PortRead(6);
        const double vDev = std::max(PortRead(1), PortRead(5));
        // With 8 V supplied, 3 V at the device, 50 A and 0.00497 ohms, the heat sink takes 50 * (8
        // - 3 - 0.249), about 238 W. The next line keeps the result from falling below the
        // on-resistance loss plus 5%, even when the voltage readings suggest less.
        double p = i * (Comm().LastBoosterV - vDev - rFix * i);
        p = std::max(p, 1.05 * BP(kBFP_NetRdsON) * i * i);
        return float(p);
    } catch (const VBError& e) {
        throw VBError(kObjErr, src, e.Description());
    }
}

// Splits the supply voltage into the part across the heat sink and the rest, then picks at most
// one correction. False means that message holds either an error or the dissipation warning.
bool AdjustBoosterV(QString& message) {
    CommState& c = Comm();
    message.clear();
    try {
        const int limitCount = State().Instr.PwrCtrlMode == modOps::kPwrCtrlAutoWatt ? 6 : 3;
        const float i = PortRead(6);
        const double mode = SysParam(kSP_AnalyzerMode);
        // The small-current exit also protects the divisions by the current below. Neither exit
        // touches BoosterAdjLog, which keeps its earlier text.
        if (i < 0.1f || mode == 1.0 || mode == 2.0) return true;

        const double rating = SysParam(kSP_BoosterCurr);
        const double maxPwr = BP(kBFP_MaxPwrHeatSink);
        const double rds = BP(kBFP_NetRdsON);
        const float p = BoosterHeatSinkPwr();
        // vFt is the voltage now across the heat sink, vHead what the rest of the circuit uses,
        // and vSf the most the heat sink may carry at this current. At 8 V, 50 A and 238 W with a
        // 300 W rating these are about 4.75 V, 3.25 V and 6 V.
        const float vFt = float(Div(p, i));
        const float vHead = c.LastBoosterV - vFt;
        float vSf = float(Div(maxPwr, i));
        // A copy is passed because the conversion takes its arguments as variables; icmd receives
        // the commanded current in amps.
        float icmdVolts = c.ICmdVolts, icmd = 0.0f;
        bool toAmps = true;
        modOps::ConvertICmd(icmdVolts, icmd, toAmps);
        const bool shortfall = (icmd - i) > 0.02 * rating;
        // Half the on-resistance drop is the smallest change worth sending in the pulse and
        // lowering branches; 0.01 ohms at 50 A gives 0.25 V.
        const float dVmin = float(rds * i / 2.0);

        QString& log = c.BoosterAdjLog;
        log = FS(c.LastBoosterV, "0.0") + QStringLiteral("V ") + FS(icmd, "0.00") + QStringLiteral("A ") +
              FS(p, "#") + QStringLiteral("W ") + FS(PortRead(1), "0.00") + QStringLiteral("VV ") +
              FS(PortRead(5), "0.00") + QStringLiteral("VI ") + FS(i, "0.00") + QStringLiteral("AI ") +
              FS(vFt, "0.00") + QStringLiteral("VFt ") + FS(vSf, "0.00") + QStringLiteral("VSf ");
        // Without TwoTermBooster the figures are still recorded in BoosterAdjLog, but the voltage
        // is left alone.
        if (!c.TwoTermBooster) return true;

        // A change is kept within 1 V of the last setting and never below 1 V.
        auto limitStep = [&](float& v) {
            v = std::min(v, c.LastBoosterV + 1.0f);
            v = std::max(v, c.LastBoosterV - 1.0f);
            if (v < 1.0f) v = 1.0f;
            log += FS(v, "0.00") + QStringLiteral("Vset");
        };

        if (State().Core.CurTestType == kTestPulse) {
            const double pulseDur = Num(State().Setup.SetupVals.get(9));
            // Pulses shorter than 0.4 are allowed one and a half times the steady heat-sink
            // voltage.
            if (pulseDur < 0.4) vSf = 1.5f * vSf;
            if (vFt > vSf) {
                // Aims at 85% of the allowed heat-sink voltage on top of what the circuit needs,
                // without the 1 V step limit. With vHead 3 V, vFt 10 V and vSf 9 V, the supply
                // goes from 13 V to 10.65 V.
                const float vNew = vHead + 0.85f * vSf;
                if (std::fabs(vNew - c.LastBoosterV) > 0.05f) log += QStringLiteral("//D_Cond");
                if (std::fabs(vNew - c.LastBoosterV) > dVmin) SetBoosterVoltage(vNew, true, message);
            }
        } else if (vFt > vSf) {
            // Counts overloads, not necessarily consecutive ones, since only a new set-up or the
            // lowering branch below clears it. With a limitCount of 3 the first four overloads
            // lower the voltage and the fifth gives the warning instead.
            c.HeatSinkCount = int16_t(c.HeatSinkCount + 1);
            if (c.HeatSinkCount > limitCount + 1) {
                message = QStringLiteral("Warning: Booster heatsink has exceeded rated dissipation-capacity!");
            } else {
                // Aims the whole supply voltage just below vSf, but gives 1 V back when that would
                // be a drop of more than 2 V. From 8 V with vSf at 6 V, 5.8 V becomes 6.8 V, and a
                // later pass can continue from there.
                float vNew = vSf - 0.2f;
                if (c.LastBoosterV - vNew > 2.0f) vNew += 1.0f;
                SetBoosterVoltage(vNew, true, message);
                log += QStringLiteral("//A_Cond");
            }
        } else if (shortfall) {
            // The current is lagging its command and the heat sink has room, so 15% of the spare
            // voltage is added. With 8 V set, vSf 6 V and vFt 4.75 V this gives about 8.19 V.
            float vNew = c.LastBoosterV + 0.15f * (vSf - vFt);
            limitStep(vNew);
            SetBoosterVoltage(vNew, true, message);
            log += QStringLiteral("//B_Cond");
        } else if (Div(vFt, vSf) > 0.2) {
            // Keeps the heat-sink voltage at no more than five times the on-resistance drop. With
            // 0.01 ohms, 50 A and 300 W the ratio 12 is cut to 5, so vr is 2.5 V; the target 3.25
            // + 2.5 = 5.75 V is then held to 7 V by the step limit from 8 V.
            const double k = std::min(Div(maxPwr, rds * i * i), 5.0);
            const float vr = float(k * rds * i);
            if (vr < vSf) {
                float vNew = vHead + vr;
                c.HeatSinkCount = 0;
                if (std::fabs(vNew - c.LastBoosterV) > dVmin) {
                    limitStep(vNew);
                    if (std::fabs(vNew - c.LastBoosterV) > 0.05f) log += QStringLiteral("//C_Cond");
                    SetBoosterVoltage(vNew, true, message);
                }
            }
        }
        // Only passes that end in a condition tag reach the test log; the others just leave their
        // figures in BoosterAdjLog.
        if (log.endsWith(QLatin1String("Cond"))) Log(log);
        // SetBoosterVoltage clears message at its start and fills it on failure, so its ignored
        // return value is still reflected here.
        return message.isEmpty();
    } catch (const VBError& e) {
        message = QStringLiteral("Error in AdjustBoosterV: ") + e.Description();
        return false;
    }
}

// The preparation hook runs a non-custom set-up, so the zero voltage passed in is replaced by the
// default. The current hook passes force as false, which lets small current changes go by without
// traffic to the supply.
void InstallBoosterHooks() {
    modOps::Hooks().setupBooster = [](QString& errMsg) {
        float limit = 0.0f, voltage = 0.0f;
        return Setup488Booster(false, limit, voltage, errMsg);
    };
    modOps::BoosterCurrentLimitHook() = [](float amps) {
        QString msg;
        SetBoosterCurrentLimit(amps, false, msg);
    };
}

} // namespace modComm
