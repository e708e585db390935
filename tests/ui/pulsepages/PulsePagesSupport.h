// The environment of the power pulse page tests: the resistance pages'
// fixture (the real program's start-up with the real emberline on the
// simulated analyzer, virtual clock) with the pulse pages registered and a
// simulated analyzer whose channel 1 holds a sound diode on a known network,
// and the steps an operator takes from the main page to a ready run page.
#pragma once

#include "../resistpages/ResistPagesSupport.h"
#include "EventSpin.h"

#include "interface/generated/clsTestPulse.h"
#include "sim/Device.h"
#include "sim/ThermalNetwork.h"
#include "ui/forms/Label.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/StatusBar.h"
#include "ui/pages/pulse/frmPulseTestAccuracyEstimate.h"
#include "ui/pages/pulse/frmPulseTestKeyMap.h"
#include "ui/pages/pulse/frmPulseTestMultiTestCond.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"
#include "ui/pages/pulse/frmSystemHardwareError.h"
#include "ui/pages/pulse/modPulsePages.h"

#include <QPlainTextEdit>

#include <csignal>

namespace PulsePagesSupport {

using namespace ResistPagesSupport;

// The sound diode of channel 1: heated at 2 V, its Cauer network behind the
// simulator's default die.
const std::vector<double> kNetR{0.5, 1.5, 3.0}, kNetC{0.02, 0.2, 2.0};
constexpr double kHeatVolts = 2.0;

inline double NetworkRise(double watts, double seconds) {
    Sim::DeviceTruth d;
    d.cauerR = kNetR;
    d.cauerC = kNetC;
    Sim::ThermalNetwork net = Sim::TrueNetwork(d);
    net.Advance(seconds, watts);
    return net.Rise();
}

class PulseFixture {
public:
    void SetUp() {
        fx.SetUp();
        modPulsePages::RegisterPages();
        Env().WriteFile(Env().AppDir() + "Simulator.ini",
                        "[Analyzer]\r\nNoise=0\r\nDirectChannel=1\r\n"
                        "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\n"
                        "CauerR=0.5,1.5,3\r\nCauerC=0.02,0.2,2\r\n");
    }
    bool Start() { return fx.Start(); }
    void TearDown() {
        // A server stopped by a test is let go before the program ends.
        if (const int pid = ServerPid()) ::kill(pid, SIGCONT);
        for (Form* f : std::initializer_list<Form*>{
                 frmPulseTestRun::Exists() ? &frmPulseTestRun::Instance() : nullptr,
                 frmPulseTestSingleTestCond::Exists() ? &frmPulseTestSingleTestCond::Instance() : nullptr,
                 frmPulseTestMultiTestCond::Exists() ? &frmPulseTestMultiTestCond::Instance() : nullptr,
                 frmPulseTestSetup::Exists() ? &frmPulseTestSetup::Instance() : nullptr,
                 frmPulseTestKeyMap::Exists() ? &frmPulseTestKeyMap::Instance() : nullptr,
                 frmPulseTestAccuracyEstimate::Exists() ? &frmPulseTestAccuracyEstimate::Instance() : nullptr,
                 frmSystemHardwareError::Exists() ? &frmSystemHardwareError::Instance() : nullptr})
            if (f && f->IsLoaded()) f->Unload();
        fx.TearDown();
        if (frmPulseTestRun::Exists()) delete &frmPulseTestRun::Instance();
        if (frmPulseTestSingleTestCond::Exists()) delete &frmPulseTestSingleTestCond::Instance();
        if (frmPulseTestMultiTestCond::Exists()) delete &frmPulseTestMultiTestCond::Instance();
        if (frmPulseTestSetup::Exists()) delete &frmPulseTestSetup::Instance();
        if (frmPulseTestKeyMap::Exists()) delete &frmPulseTestKeyMap::Instance();
        if (frmPulseTestAccuracyEstimate::Exists()) delete &frmPulseTestAccuracyEstimate::Instance();
        if (frmSystemHardwareError::Exists()) delete &frmSystemHardwareError::Instance();
        modPulsePages::UnregisterPages();
    }
    Fixture fx;
};

inline frmPulseTestSetup* SetupPage() { return &frmPulseTestSetup::Instance(); }
inline frmPulseTestSingleTestCond* SinglePage() { return &frmPulseTestSingleTestCond::Instance(); }
inline frmPulseTestMultiTestCond* MultiPage() { return &frmPulseTestMultiTestCond::Instance(); }
inline frmPulseTestRun* RunPage() { return &frmPulseTestRun::Instance(); }

inline QString StatusOf(QWidget* page) {
    auto* s = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    return s && s->Panels(1) ? s->Panels(1)->Text() : QString();
}

// The data file of a setup, as the server writes it.
inline QString DataFilePath(const QString& setup, const QString& file) {
    return G().gDataDir + "Pulse/" + setup + "/" + file;
}

// The last test row of a pulse data file, split at "|" and trimmed.
inline QStringList LastDataRow(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const QStringList fields = lines[i].split('|');
        bool num = false;
        if (fields.size() >= 10) fields[0].trimmed().toInt(&num);
        if (num) {
            QStringList out;
            for (const QString& s : fields) out << s.trimmed();
            return out;
        }
    }
    return {};
}

inline int DataRowCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    for (const QString& line : QString::fromLatin1(f.readAll()).split(QRegularExpression("\r?\n"))) {
        const QStringList fields = line.split('|');
        bool num = false;
        if (fields.size() >= 10) fields[0].trimmed().toInt(&num);
        if (num) ++n;
    }
    return n;
}

// Waits (real time, the server's events dispatched) until the run page's
// test has ended.
inline bool WaitTestEnded(int ms = 20000) { return kestrel::test::Spin([] { return !RunPage()->TestRunning(); }, ms); }

}  // namespace PulsePagesSupport
