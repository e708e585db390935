// What the operator's roads share: a fresh data root as scripts/run.sh leaves
// it (the shipped system parameters, or those of an installation with cycler
// units, and an empty data folder) with the bench's Simulator.ini beside it
// (or none: the simulator as shipped) and nothing else, the whole program as
// Quorvane starts it (every page registered, the real emberline on the
// simulated analyzer, virtual clock), the first start's Tip of the Day
// answered on its page, and small helpers that act on the pages as the
// operator does. The truth of every road is read from the very Simulator.ini
// the server's simulator reads.
#pragma once

#include "../shell/ShellTestSupport.h"

#include "DialogAnswer.h"
#include "OperatorInput.h"
#include "EventSpin.h"
#include "TruthModel.h"

#include "common/VBConv.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QCheckBox>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>

// A step done by a helper that checks as it goes: the road ends at its
// first failure.
#define ROAD_STEP(call)                                \
    do {                                               \
        call;                                          \
        if (QTest::currentTestFailed()) return;        \
    } while (false)

namespace RoadSupport {

using namespace ShellTestSupport;
using namespace OperatorInput;
using modGlobals::G;

using kestrel::test::Spin;

// The page is the program's active form.
inline bool WaitActive(Form* page, int ms = 10000) {
    return Spin([page] { return page->isVisible() && FormRuntime::Instance().ActiveForm() == page; }, ms);
}

inline QString ActiveName() {
    Form* f = FormRuntime::Instance().ActiveForm();
    return f ? f->objectName() : QStringLiteral("(none)");
}

// The prompts of the message boxes shown so far.
inline QStringList Prompts() {
    QStringList out;
    for (const QString& b : Env().Boxes()) out << b.section(QLatin1Char('|'), 0, 0);
    return out;
}

inline QString StatusOf(Form* page) {
    auto* bar = page->findChild<StatusBar*>();
    return bar ? bar->Panels(1)->Text() : QString();
}

// What went on, for a failed wait.
inline QString Situation() {
    return QStringLiteral("active: ") + ActiveName() + QStringLiteral(" | boxes: ") + Prompts().join(QStringLiteral(" // "));
}

inline Form* Active() { return modPageStack::ActivePage(); }

// What the operator has been told so far: every message box.
inline QString Told() { return Env().Boxes().join(QStringLiteral(" // ")); }

// A message box whose text begins so, under that title.
inline bool ToldAs(const QString& textStart, const QString& title) {
    for (const QString& b : Env().Boxes())
        if (b.startsWith(textStart) && b.endsWith(QLatin1Char('|') + title)) return true;
    return false;
}

// An item of the main page's utilities menu, chosen from the menu its
// button opens.
inline void UtilitiesMenu(const QString& item) {
    ChooseFromMenu(modPageStack::MainPage()->findChild<SonicClickButton*>(QStringLiteral("SonicClickSystemUtilitiesBtn")),
                   item);
}

inline QString FindFile(const QString& dir, const QString& name) {
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().compare(name, Qt::CaseInsensitive) == 0) return f;
    }
    return QString();
}

inline QStringList FilesBelow(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next().mid(dir.size());
    out.sort();
    return out;
}

inline QString Ini(const QString& file, const QString& section, const QString& key) {
    Profile::ClearCache();
    return Profile::GetPrivateProfileString(section, key, QString(), file);
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The system's junction read at a measurement delay, with the Tj filter
// of the system parameters.
inline Truth::Read ReadAt(double delayUs) {
    Truth::Read read;
    read.delayUs = delayUs;
    read.filterSetting = int(VB::Val(Ini(Env().AppDir() + "sysparam.dat", "General", "TjFilterFreq")));
    return read;
}

// One road: the data root, the program, the truth.
class Road {
public:
    // A data root as scripts/run.sh installs it, with the bench's settings
    // (a null text: no Simulator.ini, the simulator as shipped). keys:
    // [General] keys of the system parameter file that the installation sets
    // apart from the shipped file.
    void SetUp(const QByteArray& simulatorIni, const QList<QPair<QByteArray, QByteArray>>& keys = {}) {
        Env().SetUp();
        const QByteArray shipped = Env().DefaultSysparam();
        QVERIFY2(!shipped.isEmpty(), "the build has no share/Sysparam.dft");
        QVERIFY(QDir().mkpath(Env().AppDir() + "Data"));
        QString sys = QString::fromLatin1(shipped);
        for (const auto& [key, value] : keys) {
            const QRegularExpression line("(?m)^" + QRegularExpression::escape(QString::fromLatin1(key)) + "=[^\r\n]*");
            QVERIFY2(sys.contains(line), key.constData());
            sys.replace(line, QString::fromLatin1(key + "=" + value));
        }
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys.toLatin1());
        Env().WriteFile(Env().AppDir() + "Sysparam.dft", shipped);
        if (!simulatorIni.isNull()) Env().WriteFile(Env().AppDir() + "Simulator.ini", simulatorIni);
        mInstalled = FilesBelow(Env().AppDir());
        try {
            mTruth = Truth::SettingsOf(Env().AppDir() + "Simulator.ini");
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // Starts the program as the operator does and waits for the main page;
    // the first start's Tip of the Day is closed on its page, and so is the
    // backup reminder where one comes.
    void Start() {
        auto tips = std::make_shared<bool>(false);
        WhenShown(QStringLiteral("frmSystemTips"), [tips](Form* f) {
            Click(f->findChild<SonicClickButton*>(QStringLiteral("cmdClose")));
            *tips = !f->isVisible();
        });
        WhenShown(QStringLiteral("frmSystemBackupReminder"),
                  [](Form* f) { Click(f->findChild<SonicClickButton*>(QStringLiteral("SonicClickCloseBtn"))); });
        QVERIFY2(modStartup::Main({}), qPrintable(Situation()));
        QVERIFY2(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage() &&
                                  FormRuntime::Instance().ActiveForm() == modPageStack::MainPage(); }, 30000),
                 qPrintable(Situation()));
        QVERIFY2(*tips, "the first start showed no Tip of the Day, or it did not close");
        QVERIFY(G().gTestMgr);
    }

    // Both: true when the program stands on its main page.
    bool Begin(const QByteArray& simulatorIni, const QList<QPair<QByteArray, QByteArray>>& keys = {}) {
        SetUp(simulatorIni, keys);
        if (!QTest::currentTestFailed()) Start();
        return !QTest::currentTestFailed();
    }

    void TearDown() {
        kestrel::test::CloseModalWidgets();
        ShellTestSupport::UnloadFormsButTheMainPage();
        Env().TearDown();
    }

    const Sim::Settings& Truth() const { return mTruth; }
    QString Data() const { return G().gDataDir; }
    // The files of the data root that the road's own steps did not make:
    // none, since the road writes nothing behind the pages.
    QStringList Installed() const { return mInstalled; }

private:
    Sim::Settings mTruth;
    QStringList mInstalled;
};

}  // namespace RoadSupport
