#include "sim/SimSettings.h"

#include "platform/folders/Folders.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

namespace Sim {

namespace {

using Section = QHash<QString, QString>;   // lower-case key -> value

QHash<QString, Section> ParseIni(const QString& path) {
    QHash<QString, Section> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    QString cur;
    while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            cur = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        QString val = line.mid(eq + 1).trimmed();
        const int sc = val.indexOf(';');
        if (sc >= 0) val = val.left(sc).trimmed();
        Section& s = out[cur];
        if (!s.contains(key)) s.insert(key, val);   // first match wins
    }
    return out;
}

void Num(const Section& s, const char* key, double& v) {
    auto it = s.find(QString::fromLatin1(key).toLower());
    if (it == s.end()) return;
    bool ok = false;
    const double d = it.value().toDouble(&ok);
    if (ok) v = d;
}

void Int(const Section& s, const char* key, int& v) {
    double d = v;
    Num(s, key, d);
    v = int(d);
}

void Bool(const Section& s, const char* key, bool& v) {
    auto it = s.find(QString::fromLatin1(key).toLower());
    if (it == s.end()) return;
    const QString t = it.value().toLower();
    if (t == "true" || t == "1" || t == "yes") v = true;
    if (t == "false" || t == "0" || t == "no") v = false;
}

void Text(const Section& s, const char* key, QString& v) {
    auto it = s.find(QString::fromLatin1(key).toLower());
    if (it != s.end()) v = it.value();
}

void List(const Section& s, const char* key, std::vector<double>& v) {
    auto it = s.find(QString::fromLatin1(key).toLower());
    if (it == s.end()) return;
    std::vector<double> out;
    for (const QString& p : it.value().split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double d = p.trimmed().toDouble(&ok);
        if (!ok || !(d > 0.0)) return;   // keep the default on any bad entry
        out.push_back(d);
    }
    if (!out.empty()) v = out;
}

} // namespace

Settings DefaultSettings() {
    Settings s;
    s.channel[1].present = true;
    return s;
}

Settings LoadSettings(const QString& path) {
    Settings st = DefaultSettings();
    const auto ini = ParseIni(path);
    const Section empty;
    auto sec = [&](const char* name) -> const Section& {
        auto it = ini.find(QString::fromLatin1(name).toLower());
        return it == ini.end() ? empty : it.value();
    };

    const Section& a = sec("Analyzer");
    Text(a, "Model", st.model);
    Bool(a, "Powered", st.powered);
    Num(a, "CurrentLimit", st.currLimit);
    Num(a, "ICmdSlope", st.icmdSlope);
    Num(a, "ICmdOffset", st.icmdOffset);
    Num(a, "OpAmpOffset", st.opAmpOffset);
    Num(a, "Noise", st.noise);
    Num(a, "ServoBase", st.servoBase);
    Num(a, "ServoPerAmp", st.servoPerAmp);
    Int(a, "OutputPorts", st.outputPorts);
    Num(a, "ExtSupplyVolts", st.extSupplyVolts);

    const Section& t = sec("Thermal");
    Num(t, "SinkTemp", st.sinkTemp);
    st.trTemp = st.sinkTemp;
    Num(t, "TrTemp", st.trTemp);
    Num(t, "TtTemp", st.ttTemp);
    Num(t, "SlopeTs", st.slopeTs);
    Num(t, "SlopeTr", st.slopeTr);
    Num(t, "SlopeTt", st.slopeTt);
    Num(t, "TsOffset", st.offsetTs);
    Num(t, "TrOffset", st.offsetTr);
    Num(t, "TtOffset", st.offsetTt);

    const Section& sc = sec("Scale");
    Num(sc, "VPortVSense", st.vportVSense);
    Num(sc, "IPortVSense", st.iportVSense);
    Num(sc, "VPortIHi", st.vportIHi);
    Num(sc, "VPortILo", st.vportILo);
    Num(sc, "IPortIHi", st.iportIHi);
    Num(sc, "IPortILo", st.iportILo);

    for (int ch = 1; ch <= 8; ++ch) {
        const QByteArray name = "Channel" + QByteArray::number(ch);
        auto it = ini.find(QString::fromLatin1(name).toLower());
        if (it == ini.end()) continue;
        const Section& d = it.value();
        DeviceTruth& dev = st.channel[size_t(ch)];
        dev.present = true;
        Bool(d, "Present", dev.present);
        Int(d, "DevType", dev.devType);
        Num(d, "KFactor", dev.kFactor);
        Num(d, "Vj25", dev.vj25);
        Num(d, "HeatVolts", dev.heatVolts);
        Num(d, "GateVolts", dev.gateVolts);
        std::vector<double> r = dev.cauerR, c = dev.cauerC;
        List(d, "CauerR", r);
        List(d, "CauerC", c);
        if (r.size() == c.size()) {
            dev.cauerR = r;
            dev.cauerC = c;
        }
        if (dev.kFactor == 0.0) dev.kFactor = -500.0;
    }

    const Section& cy = sec("Cycler");
    Bool(cy, "Boards", st.cyclerBoards);
    for (int i = 0; i < 8; ++i) {
        const QByteArray key = "UsbTemp" + QByteArray::number(i);
        Num(cy, key.constData(), st.usbTemp[size_t(i)]);
    }
    return st;
}

QString SettingsPath() { return Folders::Join(Folders::CommonAppData(), "Quorvane/Simulator.ini"); }

} // namespace Sim
