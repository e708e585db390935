/*
 * Turns Simulator.ini into one checked Settings value. LoadSettings starts from the defaults, lets
 * SimIni and the section readers write over them, and runs Check on the result once everything has
 * parsed. Check and CheckDevice collect problems in a list instead of stopping at the first, so
 * one run can report several bad values. LoadSettings hands that list to SimIni, which adds it to
 * its own errors and throws them together; settings made in code go through ThrowIfProblems
 * instead.
 */
#include "sim/SimSettings.h"

#include "sim/CaseInterface.h"
#include "sim/Device.h"

#include "sim/CyclerUnits.h"

#include "platform/folders/Folders.h"
#include "sim/radiometer/ILT950.h"

#include <cmath>

namespace Sim {

namespace {

// The bound is exclusive: a temperature of exactly -273.15 is refused.
constexpr double kAbsoluteZero = -273.15;

QString ChannelSection(int ch) { return QStringLiteral("Channel") + QString::number(ch); }

// Appends to the caller's vector through a reference, so that vector must outlive the Checker. The
// numeric tests ask for a finite value explicitly because infinity would pass a plain "greater
// than 0".
class Checker {
public:
    explicit Checker(std::vector<SettingProblem>& out) : out_(out) {}
    void Need(bool ok, const QString& section, const char* key, const char* text) {
        if (!ok) out_.push_back({section, QString::fromLatin1(key), QString::fromLatin1(text)});
    }
    void Finite(double v, const QString& section, const char* key) {
        Need(std::isfinite(v), section, key, "must be a finite number");
    }
    void Positive(double v, const QString& section, const char* key) {
        Need(std::isfinite(v) && v > 0.0, section, key, "must be a positive number");
    }
    void NotNegative(double v, const QString& section, const char* key) {
        Need(std::isfinite(v) && v >= 0.0, section, key, "must not be negative");
    }
    // NaN compares unequal to 0, so here the finite test is what refuses it. Negative values pass.
    void NotZero(double v, const QString& section, const char* key) {
        Need(std::isfinite(v) && v != 0.0, section, key, "must be a number other than 0");
    }
    void Temperature(double v, const QString& section, const char* key) {
        Need(std::isfinite(v) && v > kAbsoluteZero, section, key, "must be a temperature above -273.15 degC");
    }
    void Add(const QString& section, const char* key, const QString& text) {
        out_.push_back({section, QString::fromLatin1(key), text});
    }

private:
    std::vector<SettingProblem>& out_;
};

void CheckLadder(Checker& c, const std::vector<double>& values, const QString& section, const char* key) {
    if (values.empty()) c.Add(section, key, QStringLiteral("must hold at least one value"));
    if (values.size() > kMaxCauerStages)
        c.Add(section, key, QStringLiteral("holds %1 values, more than the %2 stages the simulator takes")
                                .arg(values.size()).arg(kMaxCauerStages));
    // Reports the first bad value and stops, counting positions from 1: for 0.2, -1, 0 the message
    // names value 2 (-1) and leaves the 0 unmentioned. The negated condition also catches NaN.
    for (size_t i = 0; i < values.size(); ++i)
        if (!(std::isfinite(values[i]) && values[i] > 0.0)) {
            c.Add(section, key, QStringLiteral("value %1 (%2) is not a positive number").arg(i + 1).arg(values[i]));
            break;
        }
}

// The plain numbers of the file, by section and key.
struct NumKey {
    const char* section;
    const char* key;
    // A pointer to member, so one loop in LoadSettings can store each key through st.*k.field.
    double Settings::*field;
};
// A row here makes LoadSettings read the key but sets no limits; those are in Check, so a new
// number usually needs a line in both places. ExtSupplyVolts and SensorGain are left out because
// one is optional and the other is converted from percent.
const NumKey kNumKeys[] = {
    {"Analyzer", "CurrentLimit", &Settings::currLimit},
    {"Analyzer", "ICmdSlope", &Settings::icmdSlope},
    {"Analyzer", "ICmdOffset", &Settings::icmdOffset},
    {"Analyzer", "OpAmpOffset", &Settings::opAmpOffset},
    {"Analyzer", "Noise", &Settings::noise},
    {"Analyzer", "ServoBase", &Settings::servoBase},
    {"Analyzer", "ServoPerAmp", &Settings::servoPerAmp},
    {"Analyzer", "SenseAmps1", &Settings::senseAmps1},
    {"Analyzer", "SenseAmps2", &Settings::senseAmps2},
    {"Analyzer", "SenseAmpsAdj", &Settings::senseAmpsAdj},
    {"Analyzer", "SenseOpenVolts", &Settings::senseOpenVolts},
    {"Thermal", "SinkTemp", &Settings::sinkTemp},
    {"Thermal", "TrDelta", &Settings::trDelta},
    {"Thermal", "TrLag", &Settings::trLag},
    {"Thermal", "TtDelta", &Settings::ttDelta},
    {"Thermal", "TtLag", &Settings::ttLag},
    {"Thermal", "ChamberLag", &Settings::chamberLag},
    {"Thermal", "SinkMass", &Settings::sinkMass},
    {"Thermal", "SinkToAir", &Settings::sinkToAir},
    {"Thermal", "SinkFlowRef", &Settings::sinkFlowRef},
    {"WindTunnel", "FtPerMinPerVolt", &Settings::windFtPerMinPerVolt},
    {"WindTunnel", "FlowOffset", &Settings::windFlowOffset},
    {"WindTunnel", "FlowCurvature", &Settings::windFlowCurvature},
    {"Thermal", "SlopeTs", &Settings::slopeTs},
    {"Thermal", "SlopeTr", &Settings::slopeTr},
    {"Thermal", "SlopeTt", &Settings::slopeTt},
    {"Thermal", "TsOffset", &Settings::offsetTs},
    {"Thermal", "TrOffset", &Settings::offsetTr},
    {"Thermal", "TtOffset", &Settings::offsetTt},
    {"Scale", "VPortVSense", &Settings::vportVSense},
    {"Scale", "IPortVSense", &Settings::iportVSense},
    {"Scale", "VPortIHi", &Settings::vportIHi},
    {"Scale", "VPortILo", &Settings::vportILo},
    {"Scale", "IPortIHi", &Settings::iportIHi},
    {"Scale", "IPortILo", &Settings::iportILo},
};

} // namespace

double SupplyVolts(const Settings& s, int devType) {
    constexpr double kThreeTerminalVolts = 12.0, kTwoTerminalVolts = 8.0;
    // Tests whether the key was given, not its value: an explicit 0 returns 0 V and does not fall
    // back to 12 or 8 V.
    if (s.extSupplyVolts) return *s.extSupplyVolts;
    return Device::TwoTerminal(devType) ? kTwoTerminalVolts : kThreeTerminalVolts;
}

Settings DefaultSettings() {
    Settings s;
    s.channel[1].present = true;
    return s;
}

std::vector<SettingProblem> CheckDevice(const DeviceTruth& d, const QString& sec) {
    std::vector<SettingProblem> out;
    Checker c(out);
    c.Need(d.devType >= 0 && d.devType <= 12, sec, "DevType", "must be a device type from 0 to 12");
    // The sign follows from Tj = K x Vj + b: at K = -500, one degree of warming lowers the
    // junction voltage by 1/500 V, or 2 mV. Zero is refused as well, since a voltage change would
    // then say nothing about temperature.
    c.Need(std::isfinite(d.kFactor) && d.kFactor < 0.0, sec, "KFactor",
           "must be a negative number of degC per volt (a junction voltage falls as the junction warms)");
    c.Positive(d.vj25, sec, "Vj25");
    c.Positive(d.senseRefAmps, sec, "SenseRefAmps");
    c.Positive(d.ideality, sec, "Ideality");
    c.Positive(d.heatVolts, sec, "HeatVolts");
    // An absent gate voltage is a valid setting, so the value is tested just when one was given.
    if (d.gateVolts) c.Finite(*d.gateVolts, sec, "GateVolts");
    c.NotNegative(d.seriesOhms, sec, "SeriesOhms");
    c.Finite(d.tempCoVolts, sec, "TempCoVolts");
    for (SettingProblem& p : CheckFailure(d.failure, sec)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckDie(d.die, sec)) out.push_back(std::move(p));
    CheckLadder(c, d.cauerR, sec, "CauerR");
    CheckLadder(c, d.cauerC, sec, "CauerC");
    // Lengths are compared when both lists hold something; an empty list has already been reported
    // by CheckLadder, and a mismatch message would repeat the same mistake.
    if (!d.cauerR.empty() && !d.cauerC.empty() && d.cauerR.size() != d.cauerC.size())
        c.Add(sec, "CauerC", QStringLiteral("holds %1 values where CauerR holds %2 (one capacitance per stage)")
                                 .arg(d.cauerC.size()).arg(d.cauerR.size()));
    return out;
}

// Returns the problems without throwing or changing the settings, so it serves both a loaded file
// and settings made in code.
std::vector<SettingProblem> Check(const Settings& s) {
    std::vector<SettingProblem> out;
    Checker c(out);
    const QString a = QStringLiteral("Analyzer"), t = QStringLiteral("Thermal"), sc = QStringLiteral("Scale");
    c.Need(!s.model.trimmed().isEmpty(), a, "Model", "must name the analyzer model");
    c.Positive(s.currLimit, a, "CurrentLimit");
    c.Positive(s.icmdSlope, a, "ICmdSlope");
    c.Finite(s.icmdOffset, a, "ICmdOffset");
    c.Finite(s.opAmpOffset, a, "OpAmpOffset");
    c.NotNegative(s.noise, a, "Noise");
    c.Finite(s.servoBase, a, "ServoBase");
    c.Finite(s.servoPerAmp, a, "ServoPerAmp");
    c.Need(s.outputPorts >= 0 && s.outputPorts <= 4, a, "OutputPorts", "must be from 0 to 4");
    {
        int seen = 0;
        bool ok = true;
        // Bit ch of seen marks a channel already listed: for 3, 3 the first entry sets bit 3 and
        // the second finds it set, so ok turns false. The range test stands before the shift so
        // that an out-of-range number never reaches it. An empty list passes, as it stands for the
        // channel switch; LoadSettings stores a lone 0 to make this check fail.
        for (int ch : s.directChannels) {
            ok = ok && ch >= 1 && ch <= 8 && !((seen >> ch) & 1);
            if (ch >= 1 && ch <= 8) seen |= 1 << ch;
        }
        c.Need(ok, a, "DirectChannel", "must be 0 or a list of distinct channels from 1 to 8");
    }
    if (s.extSupplyVolts) c.NotNegative(*s.extSupplyVolts, a, "ExtSupplyVolts");
    c.Positive(s.senseAmps1, a, "SenseAmps1");
    c.Positive(s.senseAmps2, a, "SenseAmps2");
    c.Positive(s.senseAmpsAdj, a, "SenseAmpsAdj");
    c.NotNegative(s.senseOpenVolts, a, "SenseOpenVolts");

    c.Temperature(s.sinkTemp, t, "SinkTemp");
    c.Finite(s.trDelta, t, "TrDelta");
    c.NotNegative(s.trLag, t, "TrLag");
    c.Finite(s.ttDelta, t, "TtDelta");
    c.NotNegative(s.ttLag, t, "TtLag");
    c.NotNegative(s.chamberLag, t, "ChamberLag");
    c.NotNegative(s.sinkMass, t, "SinkMass");
    c.NotNegative(s.sinkToAir, t, "SinkToAir");
    c.Positive(s.sinkFlowRef, t, "SinkFlowRef");
    // The text is accepted in any case and kept as spelt, so "sink" stays "sink" and code that
    // looks at trPlace has to ignore case too.
    c.Need(s.trPlace.compare(QLatin1String("Sink"), Qt::CaseInsensitive) == 0 ||
               s.trPlace.compare(QLatin1String("Air"), Qt::CaseInsensitive) == 0,
           t, "TrPlace", "must be Sink or Air");
    c.Positive(s.windFtPerMinPerVolt, QStringLiteral("WindTunnel"), "FtPerMinPerVolt");
    c.Finite(s.windFlowOffset, QStringLiteral("WindTunnel"), "FlowOffset");
    c.Finite(s.windFlowCurvature, QStringLiteral("WindTunnel"), "FlowCurvature");
    // The stored value is a fraction while the message speaks of the file's percentage. Both
    // limits are exclusive: 49 % is held as 0.49 and passes, 50 % is 0.5 and is refused.
    c.Need(std::isfinite(s.windSensorGain) && std::fabs(s.windSensorGain) < 0.5, QStringLiteral("WindTunnel"),
           "SensorGain", "must be a percentage between -50 and 50");
    for (SettingProblem& p : CheckChannelErrors(s.errors)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckCalibrator(s.calibrator)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckTcCalibrator(s.tcCalibrator)) out.push_back(std::move(p));
    // A slope may be negative but not 0, which would give one temperature for every amplifier
    // voltage.
    c.NotZero(s.slopeTs, t, "SlopeTs");
    c.NotZero(s.slopeTr, t, "SlopeTr");
    c.NotZero(s.slopeTt, t, "SlopeTt");
    c.Finite(s.offsetTs, t, "TsOffset");
    c.Finite(s.offsetTr, t, "TrOffset");
    c.Finite(s.offsetTt, t, "TtOffset");

    c.Positive(s.vportVSense, sc, "VPortVSense");
    c.Positive(s.iportVSense, sc, "IPortVSense");
    c.Positive(s.vportIHi, sc, "VPortIHi");
    c.Positive(s.vportILo, sc, "VPortILo");
    c.Positive(s.iportIHi, sc, "IPortIHi");
    c.Positive(s.iportILo, sc, "IPortILo");

    // The present flag is not consulted: a channel without a device must still hold valid values.
    // Index 0 of the array is skipped because channels count from 1.
    for (int ch = 1; ch <= 8; ++ch) {
        for (SettingProblem& p : CheckDevice(s.channel[size_t(ch)], ChannelSection(ch))) out.push_back(std::move(p));
    }
    for (int i = 0; i < 8; ++i) {
        // The byte array has to live through the call, since constData points into it; the Checker
        // copies the text into a QString when it records a problem.
        const QByteArray key = "UsbTemp" + QByteArray::number(i);
        c.Temperature(s.usbTemp[size_t(i)], QStringLiteral("Cycler"), key.constData());
    }
    for (SettingProblem& p : CheckBath(s.bath)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckCycler(s.cycler)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckServo(s.servo)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckBooster(s.booster)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckBoosterCalibrator(s.boosterCalibrator)) out.push_back(std::move(p));
    for (SettingProblem& p : CheckSwitching(s.switching)) out.push_back(std::move(p));
    return out;
}

// Messages carry section and key but no file or line, for example "Simulator settings: [Analyzer]
// Noise: must not be negative".
void ThrowIfProblems(const std::vector<SettingProblem>& problems) {
    if (problems.empty()) return;
    QStringList messages;
    for (const SettingProblem& p : problems)
        messages << QStringLiteral("Simulator settings: [") + p.section + QStringLiteral("] ") + p.key +
                        QStringLiteral(": ") + p.text;
    throw SettingsError(messages);
}

// Each reader overwrites a default when its key is present, and errors gather in ini until the
// end. The order is part of the logic: the external supply and the sink temperature must be read
// before the channel and bath sections that use them.
Settings LoadSettings(const QString& path) {
    Settings st = DefaultSettings();
    SimIni ini(path);

    const QString a = QStringLiteral("Analyzer"), t = QStringLiteral("Thermal"), sc = QStringLiteral("Scale");
    ini.Text(a, QStringLiteral("Model"), st.model);
    ini.Bool(a, QStringLiteral("Powered"), st.powered);
    ini.Seed(a, QStringLiteral("NoiseSeed"), st.noiseSeed);
    ini.Int(a, QStringLiteral("OutputPorts"), st.outputPorts);
    {
        std::vector<double> direct;
        // "0" gives an empty list and "3, 5" gives channels 3 and 5. "0, 3" leaves one channel
        // from two values and "2.5" is not whole, so both become {0}, which Check refuses. A value
        // such as -3 is stored as it is and refused there too.
        if (ini.List(a, QStringLiteral("DirectChannel"), direct)) {
            st.directChannels.clear();
            bool whole = true;
            for (double v : direct) {
                // Once false, whole stays false and no later value is stored. The limit of 8 also
                // keeps the conversion to int within range.
                whole = whole && std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= 8.0;
                if (whole && v != 0.0) st.directChannels.push_back(int(v));
            }
            // 0 alone is the channel switch; 0 in a list, or a value that is
            // no whole channel, is refused (Check).
            if (!whole || (direct.size() > 1 && st.directChannels.size() != direct.size())) st.directChannels = {0};
        }
    }
    ini.Text(t, QStringLiteral("TrPlace"), st.trPlace);
    ini.Bool(t, QStringLiteral("TrOpen"), st.trOpen);
    ini.Bool(t, QStringLiteral("TsOpen"), st.tsOpen);
    ini.Bool(t, QStringLiteral("TtOpen"), st.ttOpen);
    for (const NumKey& k : kNumKeys) ini.Num(QString::fromLatin1(k.section), QString::fromLatin1(k.key), st.*k.field);
    {
        // Read through a local because the reader needs a plain double; without the key the
        // optional stays empty and SupplyVolts chooses by device type.
        double supply = 0.0;
        if (ini.Num(a, QStringLiteral("ExtSupplyVolts"), supply)) st.extSupplyVolts = supply;
    }

    {
        // The file gives percent and Settings keeps a fraction: 3 becomes 0.03.
        double pct = st.windSensorGain * 100.0;
        if (ini.Num(QStringLiteral("WindTunnel"), QStringLiteral("SensorGain"), pct)) st.windSensorGain = pct / 100.0;
    }
    ReadChannelErrors(ini, st.errors);
    ReadCalibratorSettings(ini, st.calibrator);
    ReadTcCalibratorSettings(ini, st.tcCalibrator);

    // The section names that RefuseUnread accepts. A reader for a new section needs its name added
    // here, or files that use the section are refused.
    QStringList known{a, t, sc, QStringLiteral("Cycler"), QStringLiteral("Radiometer"), QStringLiteral("Bath"),
                      QStringLiteral("WindTunnel"), QStringLiteral("Servo"), QStringLiteral("Booster"),
                      QStringLiteral("ChannelErrors"), QStringLiteral("Calibrator"), QStringLiteral("TcCalibrator"),
                      QStringLiteral("Transient"), QStringLiteral("BoosterCalibrator")};
    for (int ch = 1; ch <= 8; ++ch) {
        const QString d = ChannelSection(ch);
        known << d;
        // Without a section the channel keeps its defaults, so the diode on channel 1 remains even
        // if the file describes only other channels.
        if (!ini.HasSection(d)) continue;
        DeviceTruth& dev = st.channel[size_t(ch)];
        // Naming the section is enough to place a device. This must precede the Present key, which
        // can then take the device away again while its other values stay in the file.
        dev.present = true;
        ini.Bool(d, QStringLiteral("Present"), dev.present);
        ini.Int(d, QStringLiteral("DevType"), dev.devType);
        ini.Num(d, QStringLiteral("KFactor"), dev.kFactor);
        ini.Num(d, QStringLiteral("Vj25"), dev.vj25);
        ini.Num(d, QStringLiteral("SenseRefAmps"), dev.senseRefAmps);
        ini.Num(d, QStringLiteral("Ideality"), dev.ideality);
        // DevType has to be read first, because the fallback depends on it. A 3-terminal device
        // without HeatVolts gets 12 V when no external supply is given. With ExtSupplyVolts at 0
        // it keeps the default 1.2 V, as a heating voltage of 0 would fail CheckDevice.
        const bool heatVolts = ini.Num(d, QStringLiteral("HeatVolts"), dev.heatVolts);
        // A transistor's current is set through its base or gate: its
        // collector or drain stands on the external supply.
        if (!heatVolts && !Device::TwoTerminal(dev.devType) && SupplyVolts(st, dev.devType) > 0.0)
            dev.heatVolts = SupplyVolts(st, dev.devType);
        double gate = 0.0;
        if (ini.Num(d, QStringLiteral("GateVolts"), gate)) dev.gateVolts = gate;
        ini.Num(d, QStringLiteral("SeriesOhms"), dev.seriesOhms);
        ini.Num(d, QStringLiteral("TempCoVolts"), dev.tempCoVolts);
        ini.List(d, QStringLiteral("CauerR"), dev.cauerR);
        ini.List(d, QStringLiteral("CauerC"), dev.cauerC);
        ReadDieSettings(ini, d, dev.die);
        ReadFailureSettings(ini, d, dev.failure);
        // Not stored in the device: the contact is handed on to the ladder lists and then dropped.
        CaseInterfaceTruth contact;
        ReadCaseInterfaceSettings(ini, d, contact);
        // Needs the final CauerR length, so it follows the ladder keys. The insertion below runs
        // just when no problem was found, and comes before Check, so the ladder tests there judge
        // the lists as the insertion leaves them.
        const std::vector<SettingProblem> contactProblems = CheckCaseInterface(contact, dev.cauerR.size(), d);
        for (const SettingProblem& p : contactProblems) ini.Add(p);
        if (contactProblems.empty()) InsertCaseInterface(contact, dev.cauerR, dev.cauerC);
    }

    const QString cy = QStringLiteral("Cycler");
    ini.Bool(cy, QStringLiteral("Boards"), st.cyclerBoards);
    // These keys count from 0, UsbTemp0 to UsbTemp7, unlike the channel sections, which count from
    // 1.
    for (int i = 0; i < 8; ++i) ini.Num(cy, QStringLiteral("UsbTemp") + QString::number(i), st.usbTemp[size_t(i)]);
    st.cycler = ReadCyclerSettings(ini, known);

    // The radiometer's section is read by its own model; it is checked here
    // with the rest, so one bad value anywhere stops the whole simulator.
    st.lightEfficiency = ReadRadiometerSettings(ini).efficiency;
    // Receives the sink temperature already taken from the file, or the default 25 degC, so it
    // must stay after the loop over kNumKeys.
    st.bath = ReadBathSettings(ini, st.sinkTemp);
    st.servo = ReadServoSettings(ini);
    st.booster = ReadBoosterSettings(ini);
    ReadBoosterCalibratorSettings(ini, st.boosterCalibrator);
    st.switching = ReadSwitchingSettings(ini);

    // Ranges are checked just when everything parsed: a value that failed to parse is not in st,
    // and Check would judge a number the file does not contain.
    if (ini.Errors().isEmpty())
        for (const SettingProblem& p : Check(st)) ini.Add(p);
    // Has to follow every reader, since a key counts as known once a reader has asked for it; a
    // misspelt "Niose" in [Analyzer] is refused here. It also runs after earlier errors, so those
    // and the unknown keys are thrown together.
    ini.RefuseUnread(known);
    ini.ThrowIfErrors();
    return st;
}

// Builds the path without looking for the file; when it is missing, LoadSettings returns the
// defaults.
QString SettingsPath() { return Folders::Join(Folders::CommonAppData(), "Quorvane/Simulator.ini"); }

} // namespace Sim
