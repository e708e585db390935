// What the operator's roads share: a fresh data root as scripts/run.sh leaves
// it (the shipped system parameters, an empty data folder) with the bench's
// Simulator.ini beside it and nothing else, the whole program as Quorvane
// starts it (every page registered, the real emberline on the simulated
// analyzer, virtual clock), the first start's Tip of the Day answered on its
// page, and small helpers that act on the pages as the operator does. The
// truth of every road is read from the very Simulator.ini the server's
// simulator reads.
#pragma once

#include "../shell/ShellTestSupport.h"

#include "DialogAnswer.h"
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

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QCheckBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace RoadSupport {

using namespace ShellTestSupport;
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

inline void Click(SonicClickButton* b) {
    QVERIFY(b);
    QVERIFY2(b->isVisible(), qPrintable(b->objectName() + " is hidden"));
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + " is greyed"));
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Clicks a check box or an option button on its box, as the operator does.
inline void Tick(QAbstractButton* b) {
    QVERIFY(b);
    QVERIFY2(b->isVisible(), qPrintable(b->objectName() + " is hidden"));
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + " is greyed"));
    QStyleOptionButton opt;
    opt.initFrom(b);
    QPoint at = b->rect().center();
    if (qobject_cast<QCheckBox*>(b)) at = b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, b).center();
    else if (qobject_cast<QRadioButton*>(b)) at = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b).center();
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Types into a box as the operator does: focus in, the keys, focus out to
// `next`.
inline void TypeInto(QWidget* box, const QString& text, QWidget* next) {
    QVERIFY(box && next);
    box->setFocus();
    QCoreApplication::processEvents();
    if (auto* c = qobject_cast<QComboBox*>(box); c && c->lineEdit()) {
        c->lineEdit()->selectAll();
        QTest::keyClick(c->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(c->lineEdit(), text);
    } else if (auto* e = qobject_cast<QLineEdit*>(box)) {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    } else {
        QFAIL(qPrintable(box->objectName() + " takes no typing"));
    }
    next->setFocus();
    QCoreApplication::processEvents();
}

// A key pressed and let go on the page in front, into its focus control.
// The window system brings the page forward after the program shows it; a
// page that stays behind is brought forward as a click on it would.
inline void PressKey(Form* page, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QVERIFY(page && page->isVisible());
    if (!Spin([page] { return QApplication::activeWindow() == page; }, 2000)) {
        page->activateWindow();
        QVERIFY2(Spin([page] { return QApplication::activeWindow() == page; }, 5000),
                 qPrintable(page->objectName() + " does not come to the front"));
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == page ? focus : page, key, modifiers);
    QCoreApplication::processEvents();
}

// Chooses an entry of a drop-down with the arrow keys, as the operator
// does who tabs to it.
inline void Choose(QComboBox* box, const QString& text) {
    QVERIFY(box);
    const int at = box->findText(text);
    QVERIFY2(at >= 0, qPrintable(box->objectName() + " offers no " + text));
    QVERIFY2(box->isEnabled(), qPrintable(box->objectName() + " is greyed"));
    box->setFocus();
    QWidget* keys = box->lineEdit() ? static_cast<QWidget*>(box->lineEdit()) : box;
    for (int guard = 0; box->currentIndex() != at && guard < 1000; ++guard)
        QTest::keyClick(keys, box->currentIndex() < at ? Qt::Key_Down : Qt::Key_Up);
    QCoreApplication::processEvents();
    QCOMPARE(box->currentIndex(), at);
}

// Clicks the entry of a list with that text.
inline void ClickItem(QListWidget* list, const QString& text) {
    QVERIFY(list);
    const auto found = list->findItems(text, Qt::MatchExactly);
    QStringList all;
    for (int i = 0; i < list->count(); ++i) all << list->item(i)->text();
    QVERIFY2(!found.isEmpty(), qPrintable(list->objectName() + " lists no " + text + ": " + all.join(", ")));
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    QCoreApplication::processEvents();
}

// Steps an up-down control with its arrows to the value.
inline void StepTo(UpDown* u, int value) {
    QVERIFY(u);
    auto* up = u->findChild<QToolButton*>(QStringLiteral("Up"));
    auto* down = u->findChild<QToolButton*>(QStringLiteral("Down"));
    QVERIFY(up && down);
    for (int guard = 0; u->Value() != value && guard < 1000; ++guard)
        QTest::mouseClick(u->Value() < value ? up : down, Qt::LeftButton);
    QCOMPARE(u->Value(), value);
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
    // A data root as scripts/run.sh installs it, with the bench's settings.
    void SetUp(const QByteArray& simulatorIni) {
        Env().SetUp();
        const QByteArray shipped = Env().DefaultSysparam();
        QVERIFY2(!shipped.isEmpty(), "the build has no share/Sysparam.dft");
        QVERIFY(QDir().mkpath(Env().AppDir() + "Data"));
        Env().WriteFile(Env().AppDir() + "sysparam.dat", shipped);
        Env().WriteFile(Env().AppDir() + "Sysparam.dft", shipped);
        Env().WriteFile(Env().AppDir() + "Simulator.ini", simulatorIni);
        mInstalled = FilesBelow(Env().AppDir());
        try {
            mTruth = Truth::SettingsOf(Env().AppDir() + "Simulator.ini");
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // Starts the program as the operator does and waits for the main page;
    // the first start's Tip of the Day is closed on its page.
    void Start() {
        auto tips = std::make_shared<bool>(false);
        WhenShown(QStringLiteral("frmSystemTips"), [tips](Form* f) {
            Click(f->findChild<SonicClickButton*>(QStringLiteral("cmdClose")));
            *tips = !f->isVisible();
        });
        QVERIFY2(modStartup::Main({}), qPrintable(Situation()));
        QVERIFY2(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage() &&
                                  FormRuntime::Instance().ActiveForm() == modPageStack::MainPage(); }, 30000),
                 qPrintable(Situation()));
        QVERIFY2(*tips, "the first start showed no Tip of the Day, or it did not close");
        QVERIFY(G().gTestMgr);
    }

    // Both: true when the program stands on its main page.
    bool Begin(const QByteArray& simulatorIni) {
        SetUp(simulatorIni);
        if (!QTest::currentTestFailed()) Start();
        return !QTest::currentTestFailed();
    }

    void TearDown() {
        kestrel::test::CloseModalWidgets();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Form*>(w); f && f->IsLoaded() && f != modPageStack::MainPage()) {
                f->Hide();
                f->Unload();
            }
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
