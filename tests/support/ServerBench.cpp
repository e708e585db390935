/*
 * Gives each test a temporary data root, a server running on it and helpers that work out expected
 * values from the simulator's settings. The constructor saves and overrides the environment,
 * Prepare writes the files and loads truth_, and StartServer fills mgr_ and sys_. Reading and
 * writing setups goes through sys_, so those methods need a started server. The free functions at
 * the end need no bench: they wait for conditions, build arrays and fill in calibrations.
 */
#include "tests/support/ServerBench.h"

#include "tests/support/EmberlineStart.h"
#include "tests/support/TruthModel.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/rpc/Connection.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace kestrel::test {

namespace {

// Missing parent folders are made first; if that fails, the open fails and reports it. A short
// write counts as failure too.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The shipped file with the [General] lines of the given keys replaced (the
// line ends of the file kept).
QByteArray EditGeneral(QByteArray text, const QList<QPair<QByteArray, QByteArray>>& keys) {
    for (const auto& [key, value] : keys) {
        const QByteArray head = key + "=";
        // The key must begin a line, so "Freq=" does not match inside "TjFilterFreq=".
        const qsizetype at = text.startsWith(head) ? 0 : text.indexOf("\n" + head);
        if (at < 0) {
            // A key the text lacks goes directly below the section header, ahead of the existing
            // entries.
            text.replace("[General]\r\n", "[General]\r\n" + head + value + "\r\n");
            continue;
        }
        // A match found by indexOf sits on the preceding line feed, hence the step of one. In
        // "A=1\r\nB=22\r\n" key B gives at 4, from 5 and to 10; the carriage return at 9 is
        // spared, so four characters are replaced.
        const qsizetype from = at == 0 ? 0 : at + 1;
        qsizetype to = text.indexOf('\n', from);
        if (to < 0) to = text.size();
        const bool cr = to > from && text[to - 1] == '\r';
        text.replace(from, (cr ? to - 1 : to) - from, head + value);
    }
    return text;
}

} // namespace

namespace {
// The constructor saves these names and the destructor restores them, so a variable the bench sets
// must also be listed here.
constexpr const char* kBenchEnvironment[] = {"KESTREL_ROOT", "KESTREL_SILENT", "KESTREL_CLOCK"};
} // namespace

ServerBench::ServerBench() {
    // What the test program's own environment held comes back when the bench goes.
    for (const char* name : kBenchEnvironment)
        if (qEnvironmentVariableIsSet(name)) savedEnv_.insert(QByteArray(name), qgetenv(name));
    qputenv("KESTREL_ROOT", dir_.path().toLocal8Bit());
    qputenv("KESTREL_SILENT", "1");
    qputenv("KESTREL_CLOCK", "virtual");
    QDir().mkpath(AppDir());
    Sim::Bench().Reset();
}

// The server is stopped while its environment and folder still exist; dir_ is destroyed only after
// this body. A variable that was unset before is removed again, not left empty.
ServerBench::~ServerBench() {
    Stop();
    for (const char* name : kBenchEnvironment) {
        const auto it = savedEnv_.constFind(QByteArray(name));
        if (it != savedEnv_.constEnd()) qputenv(name, *it);
        else qunsetenv(name);
    }
}

QByteArray ServerBench::ShippedSysparam() {
    QFile f(qEnvironmentVariable("KESTREL_BINARY_DIR") + "/share/Sysparam.dft");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ServerBench::Start(const BenchConfig& config) {
    const QString err = Prepare(config);
    return err.isEmpty() ? StartServer() : err;
}

QString ServerBench::Prepare(const BenchConfig& config) {
    if (!dir_.isValid()) return QStringLiteral("no temporary data root");
    if (qEnvironmentVariable("EMBERLINE_EXE").isEmpty()) return QStringLiteral("EMBERLINE_EXE is not set");
    // What scripts/run.sh installs.
    const QByteArray shipped = ShippedSysparam();
    if (shipped.isEmpty()) return QStringLiteral("the build has no share/Sysparam.dft");
    if (!QDir().mkpath(AppDir() + "Data")) return QStringLiteral("cannot create the data folder");
    if (!WriteFile(AppDir() + "sysparam.dat", EditGeneral(shipped, config.sysparams)) ||
        !WriteFile(AppDir() + "Sysparam.dft", shipped))
        return QStringLiteral("cannot write the system parameters");
    // The test's own files.
    const QString simIni = AppDir() + "Simulator.ini";
    // A second Prepare without settings must not inherit the file of the first, so the old one
    // goes first.
    QFile::remove(simIni);
    if (config.simulatorIni && !WriteFile(simIni, *config.simulatorIni))
        return QStringLiteral("cannot write Simulator.ini");
    if (!config.serialPorts.isEmpty()) {
        QByteArray ports = "[Ports]\r\n";
        for (auto it = config.serialPorts.begin(); it != config.serialPorts.end(); ++it)
            ports += "COM" + QByteArray::number(it.key()) + "=" + it.value().toLocal8Bit() + "\r\n";
        if (!WriteFile(AppDir() + "SerialPorts.ini", ports)) return QStringLiteral("cannot write SerialPorts.ini");
    }
    // Written after the standard files, so an entry here can replace one of them, and before
    // truth_ is read, so the truth reflects it.
    for (auto it = config.files.begin(); it != config.files.end(); ++it)
        if (!WriteFile(AppDir() + it.key(), it.value())) return QStringLiteral("cannot write ") + it.key();
    try {
        truth_ = Truth::SettingsOf(simIni);
    } catch (const std::exception& e) {
        return QStringLiteral("the simulator refuses its settings: ") + QString::fromLocal8Bit(e.what());
    }
    // Kept for StartServer, so a restart after Stop uses the same mode.
    bypass_ = config.bypass;
    Sim::Bench().Reset();
    return QString();
}

// Covers COM1 to COM16; port 3, for example, leads to absent/tty3 below the data root.
QMap<int, QString> ServerBench::PortsLeadingNowhere() const {
    QMap<int, QString> ports;
    for (int n = 1; n <= 16; ++n) ports.insert(n, dir_.path() + QStringLiteral("/absent/tty%1").arg(n));
    return ports;
}

QString ServerBench::StartServer() { return StartEmberline(mgr_, sys_, bypass_); }

void ServerBench::Stop() { StopEmberline(mgr_, sys_, AppDir()); }

Truth::Read ServerBench::JunctionRead(int samples, int delayUs) const {
    Truth::Read r;
    r.samples = samples;
    r.delayUs = delayUs;
    // Read from the file at each call, so a value changed through the bench's parameters counts;
    // "2" stands in when the key is missing.
    r.filterSetting = int(VB::Val(Profile::GetPrivateProfileString("General", "TjFilterFreq", "2", AppDir() + "sysparam.dat")));
    return r;
}

QString ServerBench::AppDir() const { return dir_.path() + "/CommonAppData/Quorvane/"; }

QString ServerBench::DataDir(const QString& kind) const { return AppDir() + "Data/" + kind + "/"; }

QString ServerBench::Log() const { return TestLogText(AppDir()); }

Variant ServerBench::SetupData(TestTypes type) {
    Variant info;
    sys_->GetSetupData(type, info);
    return info;
}

bool ServerBench::ReadSetup(TestTypes type, Variant& setup) {
    // Starts false, so a call that leaves the flag alone counts as a failed read.
    bool ok = false;
    sys_->ReadSetupFile(type, setup, ok);
    return ok;
}

// The edit works on the server's own array, so fields it does not touch keep the values the server
// supplied.
void ServerBench::WriteSetup(TestTypes type, const std::function<void(VBArray&)>& edit) {
    Variant info = SetupData(type);
    edit(info.array());
    sys_->WriteSetupFile(type, info);
}

// The condition is tested before the deadline, so one that already holds succeeds even with ms at
// 0.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        if (!QCoreApplication::instance()) {
            QThread::msleep(2);
            continue;
        }
        // The events that have come are dispatched; when none has, the
        // thread waits for the next (a server's frame wakes it at once, so
        // the server is never kept waiting for the answer to its event), or
        // 2 ms at most, for conditions no event announces (a property
        // read from the server).
        QTimer turn;
        // WaitForMoreEvents has no limit of its own; without this timer a quiet event queue could
        // block the loop past its deadline.
        turn.setSingleShot(true);
        turn.start(2);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The upper bound is inclusive: three items from 1 give bounds 1 to 3, from 0 they give 0 to 2.
Variant Items(std::initializer_list<Variant> items, int lowerBound) {
    VBArray a = VBArray::Variants(lowerBound, lowerBound + int(items.size()) - 1);
    int i = lowerBound;
    for (const Variant& v : items) a.set(i++, v);
    return Variant(std::move(a));
}

// Two items give bounds 0 to 2; element 0 is never assigned here.
Variant Phase(std::initializer_list<Variant> items) {
    VBArray a = VBArray::Variants(0, int(items.size()));
    int i = 1;
    for (const Variant& v : items) a.set(i++, v);
    return Variant(std::move(a));
}

// Fills an 8 by 2 array, the line's k in column 1 and its b in column 2, and sets the compensation
// type to linear along with it.
void SetTrueCalibration(VBArray& setup, const Sim::Settings& truth, double senseAmps) {
    VBArray cal(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        // Works on a copy, so the default device put on an empty channel does not alter the
        // caller's settings.
        Sim::Settings s = truth;
        if (!s.channel[size_t(ch)].present) s.channel[size_t(ch)] = Sim::DeviceTruth{};
        const Truth::JunctionLine line = Truth::ChannelLine(s, ch, senseAmps);
        cal.set(ch, 1, Variant(line.k));
        cal.set(ch, 2, Variant(line.b));
    }
    setup.set(kSCalibArray, Variant(cal));
    setup.set(kSJTCompType, Variant(int16_t(kJTCompLinear)));
}

void SetDeviceFields(VBArray& setup, const Sim::Settings& truth, int channel, const QString& name,
                     const QString& comment) {
    setup.set(kSFileName, Variant(name));
    setup.set(kSFileComment, Variant(comment));
    setup.set(kSDevType, Variant(int16_t(truth.channel[size_t(channel)].devType)));
    SetTrueCalibration(setup, truth, truth.senseAmps1);
}

// The voltage is evaluated once, with 1.0 as its first argument, and not again for the resulting
// current. If it comes to 2.5 V, 50 W gives 20 A.
double AmpsFor(const Sim::Settings& truth, int channel, double watts) {
    return watts / Truth::DeviceOn(truth, channel).HeatingVolts(1.0, 25.0);
}

} // namespace kestrel::test
