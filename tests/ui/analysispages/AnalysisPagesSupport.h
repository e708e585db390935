// The environment of the analysis page tests: the real program's start-up
// with the real emberline on the simulated analyzer (virtual clock), every
// page area registered as the program registers it, and pictures of the
// pages written to /tmp/shots-analysis/.
#pragma once

#include "../resistpages/ResistPagesSupport.h"

#include "ui/pages/analysis/modAnalysisPages.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/heating/modJcnCalibPages.h"

#include <QDir>

namespace AnalysisPagesSupport {

using namespace ResistPagesSupport;

inline void RegisterAll() {
    modShellPages::RegisterPages();
    modResistPages::RegisterPages();
    modJcnCalibPages::RegisterPages();
    modHeatingPages::RegisterPages();
    modAnalysisPages::RegisterPages();
}

inline void UnregisterAll() {
    modAnalysisPages::UnregisterPages();
    modHeatingPages::UnregisterPages();
    modJcnCalibPages::UnregisterPages();
    modResistPages::UnregisterPages();
    modShellPages::UnregisterPages();
}

// A data root with the system parameters and a settings file that asks no
// start-up questions; Simulator.ini as given (empty: the default analyzer).
inline void PrepareRoot(const QByteArray& simulatorIni = QByteArray()) {
    Env().SetUp();
    RegisterAll();
    Env().InstallSysparam();
    if (!simulatorIni.isEmpty()) Env().WriteFile(Env().AppDir() + "Simulator.ini", simulatorIni);
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
}

// Starts the program (the server with it) and waits for the main page.
inline bool StartProgram() {
    if (!modStartup::Main({})) return false;
    return QTest::qWaitFor([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 30000);
}

inline bool Shot(QWidget* page, const QString& name) {
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral("/tmp/shots-analysis"));
    return page->grab().save(QStringLiteral("/tmp/shots-analysis/") + name + QStringLiteral(".png"));
}

}  // namespace AnalysisPagesSupport
