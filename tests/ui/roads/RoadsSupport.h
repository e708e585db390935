// The program as a new operator meets it: a fresh data root holding only what
// scripts/run.sh installs (the shipped system parameters, or those of an
// installation with cycler units) and a Simulator.ini, the whole program's
// pages, the real emberline on the simulated analyzer (virtual clock), and
// helpers that act as the operator does.
#pragma once

#include "../resistpages/ResistPagesSupport.h"
#include "../shell/ShellTestSupport.h"

#include "interface/generated/Enums.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/pages/modProgramPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QAction>
#include <QtTest>

// A step done by a helper that checks as it goes: the road ends at its
// first failure.
#define ROAD_STEP(call)                                \
    do {                                               \
        call;                                          \
        if (QTest::currentTestFailed()) return;        \
    } while (false)

namespace RoadsSupport {

using namespace ShellTestSupport;
using modGlobals::G;

class RoadFixture {
public:
    // keys: [General] keys of the system parameter file that the
    // installation sets apart from the shipped file.
    void SetUp(const QByteArray& simulatorIni, const QList<QPair<QByteArray, QByteArray>>& keys = {}) {
        Env().SetUp();
        modProgramPages::RegisterPages();
        QByteArray sys = Env().DefaultSysparam();
        for (const auto& [key, value] : keys) {
            const QRegularExpression line("(?m)^" + QRegularExpression::escape(QString::fromLatin1(key)) + "=[^\r\n]*");
            QString text = QString::fromLatin1(sys);
            text.replace(line, QString::fromLatin1(key + "=" + value));
            sys = text.toLatin1();
        }
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        Env().WriteFile(Env().AppDir() + "Sysparam.dft", Env().DefaultSysparam());
        QDir().mkpath(Env().AppDir() + "Data");
        if (!simulatorIni.isNull()) Env().WriteFile(Env().AppDir() + "Simulator.ini", simulatorIni);
    }
    // Starts the program as a new operator does: the first start's tip of
    // the day and backup reminder are closed as they come up.
    bool Start() {
        WhenShown(QStringLiteral("frmSystemTips"),
                  [](Form* f) { emit f->findChild<SonicClickButton*>(QStringLiteral("cmdClose"))->Click(); });
        WhenShown(QStringLiteral("frmSystemBackupReminder"),
                  [](Form* f) { emit f->findChild<SonicClickButton*>(QStringLiteral("SonicClickCloseBtn"))->Click(); });
        if (!modStartup::Main({})) return false;
        return QTest::qWaitFor([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000);
    }
    void TearDown() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Form*>(w); f && f != modPageStack::MainPage() && f->IsLoaded()) f->Unload();
        Env().TearDown();
    }
};

inline bool WaitActive(Form* f, int ms = 10000) {
    return QTest::qWaitFor(
        [f] { return FormRuntime::Instance().ActiveForm() == f && QApplication::activeWindow() == f; }, ms);
}

inline Form* Active() { return modPageStack::ActivePage(); }

// The operator's click and typing, as the page suites act them.
using ResistPagesSupport::Click;
using ResistPagesSupport::TypeInto;

inline QString StatusOf(QWidget* page) {
    auto* s = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    return s && s->Panels(1) ? s->Panels(1)->Text() : QString();
}

// What the operator has been told so far: every message box.
inline QString Told() { return Env().Boxes().join(" // "); }

// A message box whose text begins so, under that title.
inline bool ToldAs(const QString& textStart, const QString& title) {
    for (const QString& b : Env().Boxes())
        if (b.startsWith(textStart) && b.endsWith("|" + title)) return true;
    return false;
}

inline QString Where() {
    Form* f = Active();
    return (f ? f->objectName() : QStringLiteral("-")) + " | status: " + (f ? StatusOf(f) : QString()) +
           " | boxes: " + Told();
}

inline bool Menu(const char* item) {
    auto* a = modPageStack::MainPage()->findChild<QAction*>(QString::fromLatin1(item));
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    QCoreApplication::processEvents();
    return true;
}

}  // namespace RoadsSupport
