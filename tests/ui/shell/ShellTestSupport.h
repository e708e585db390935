// The environment of the shell tests: a temporary data root, the simulated
// analyzer's server, scripted message boxes, and helpers that act on modal
// dialogs while the code under test waits for them.
#pragma once

#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "platform/profile/Profile.h"
#include "platform/sound/Sound.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormRuntime.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modCDUtils.h"
#include "ui/shell/modEnvChecks.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modStartup.h"
#include "ui/shell/modWaitUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace ShellTestSupport {

class Environment {
public:
    void SetUp() {
        if (mSavedExe.isNull()) mSavedExe = qgetenv("EMBERLINE_EXE");
        qputenv("EMBERLINE_EXE", mSavedExe);
        mDir = std::make_unique<QTemporaryDir>();
        qputenv("KESTREL_ROOT", mDir->path().toLocal8Bit());
        qputenv("KESTREL_CLOCK", "virtual");
        Clock::UseVirtual(true);
        // A PDF viewer known to the desktop, whatever the machine has.
        const QString cfg = mDir->path() + "/xdg-config";
        const QString data = mDir->path() + "/xdg-data";
        QDir().mkpath(cfg);
        QDir().mkpath(data + "/applications");
        WriteFile(cfg + "/mimeapps.list", "[Default Applications]\napplication/pdf=kestrel-viewer.desktop\n");
        WriteFile(data + "/applications/kestrel-viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=application/pdf;\n");
        qputenv("XDG_CONFIG_HOME", cfg.toLocal8Bit());
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());

        modGlobals::ResetProgramState();
        modStartup::ResetForTests();
        Profile::ClearCache();
        Sound::ClearRecorded();
        mBoxes.clear();
        mAnswers.clear();
        Desktop::SetMsgBoxHandler([this](const QString& prompt, int buttons, const QString& title) {
            mBoxes << prompt + "|" + QString::number(buttons) + "|" + title;
            for (const auto& a : mAnswers)
                if (prompt.startsWith(a.first)) return a.second;
            return Desktop::DefaultResult(buttons);
        });
        Desktop::SetOpenDocumentHandler([this](const QString& path) {
            mOpened << path;
            return true;
        });
        modEnvChecks::SetScreenHeightSource([] { return 1024; });
        modEnvChecks::SetMonetaryDecimalSource([] { return QStringLiteral("."); });
        modCDUtils::SetCdDriveSource([] { return QList<modCDUtils::CdDrive>(); });
        modPageStack::SetMainPageProvider({});
    }

    void TearDown() {
        for (auto& t : mTimers)
            if (t) delete t;
        mTimers.clear();
        if (frmSystemMainPage::Exists() && frmSystemMainPage::Instance().IsLoaded())
            frmSystemMainPage::Instance().Unload();
        modStartup::AppCleanup();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Form*>(w); f && f->isVisible()) f->Hide();
        modPageStack::SetMainPageProvider({});
        modEnvChecks::SetScreenHeightSource({});
        modEnvChecks::SetMonetaryDecimalSource({});
        modCDUtils::SetCdDriveSource({});
        Desktop::SetOpenDocumentHandler({});
        Desktop::SetMsgBoxHandler({});
        modStartup::ResetForTests();
        modGlobals::ResetProgramState();
        qputenv("EMBERLINE_EXE", mSavedExe);
        qunsetenv("KESTREL_ROOT");
        mDir.reset();
        Profile::ClearCache();
    }

    QString Root() const { return mDir->path(); }
    QString AppDir() const { return mDir->path() + "/CommonAppData/Quorvane/"; }
    QStringList& Boxes() { return mBoxes; }
    QStringList& Opened() { return mOpened; }
    // Answers message boxes whose text starts with the prefix.
    void Answer(const QString& prefix, int answer) {
        for (auto& a : mAnswers)
            if (a.first == prefix) {
                a.second = answer;
                return;
            }
        mAnswers.push_back({prefix, answer});
    }

    void WriteFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        Profile::ClearCache();
    }
    QByteArray ReadFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        return f.readAll();
    }
    QByteArray DefaultSysparam() {
        return ReadFile(qEnvironmentVariable("KESTREL_BINARY_DIR") + "/share/Sysparam.dft");
    }
    // The instrument's system parameter file, as the installation leaves it.
    void InstallSysparam() { WriteFile(AppDir() + "sysparam.dat", DefaultSysparam()); }
    // Only the default copy beside the missing system parameter file.
    void InstallDefaultCopy() { WriteFile(AppDir() + "Sysparam.dft", DefaultSysparam()); }

    void Keep(QTimer* t) { mTimers.push_back(t); }

private:
    std::unique_ptr<QTemporaryDir> mDir;
    QByteArray mSavedExe;
    QStringList mBoxes;
    QStringList mOpened;
    QList<QPair<QString, int>> mAnswers;
    QList<QPointer<QTimer>> mTimers;
};

inline Environment& Env() {
    static Environment e;
    return e;
}

// Hides and unloads every loaded form but the main page (a test's end).
inline void UnloadFormsButTheMainPage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<Form*>(w); f && f->IsLoaded() && f != modPageStack::MainPage()) {
            f->Hide();
            f->Unload();
        }
}

// A Quorvane.ini that starts the program straight to its main page: no
// tips, no backup, update or share reminders.
inline void WriteQuietStartIni() {
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
}

// The program started from that ini, on its main page.
inline bool StartAtMainPage() {
    WriteQuietStartIni();
    if (!modStartup::Main({})) return false;
    return QTest::qWaitFor([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000);
}

// Runs the action once on the form of that name when it is shown.
inline void WhenShown(const QString& formName, std::function<void(Form*)> action) {
    auto* timer = new QTimer;
    Env().Keep(timer);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, formName, action] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* f = qobject_cast<Form*>(w);
            if (f && f->objectName() == formName && f->isVisible()) {
                timer->stop();
                timer->deleteLater();
                // Act once the form is the active one (its Activate has run);
                // a form that never becomes active is acted on all the same.
                (void)QTest::qWaitFor([f] { return FormRuntime::Instance().ActiveForm() == f; }, 2000);
                action(f);
                return;
            }
        }
    });
    timer->start();
}

// Runs the action on the form of that name at each of its showings while
// the answerer lives, and counts them: for a step after which the program
// may show a form more than once, or a check that it shows it once.
class EachShowing {
public:
    EachShowing(const QString& formName, std::function<void(Form*)> action) : mShown(std::make_shared<int>(0)) {
        mTimer = new QTimer;
        Env().Keep(mTimer);
        mTimer->setInterval(10);
        auto acted = std::make_shared<QPointer<Form>>();
        QObject::connect(mTimer, &QTimer::timeout, [formName, action, acted, shown = mShown] {
            if (*acted && !(*acted)->isVisible()) *acted = nullptr;
            if (*acted) return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* f = qobject_cast<Form*>(w);
                if (!f || f->objectName() != formName || !f->isVisible()) continue;
                *acted = f;
                ++*shown;
                (void)QTest::qWaitFor([f] { return FormRuntime::Instance().ActiveForm() == f; }, 2000);
                action(f);
                // A showing the action ended is over: the next one is new.
                if (!f->isVisible()) *acted = nullptr;
                return;
            }
        });
        mTimer->start();
    }
    ~EachShowing() {
        if (mTimer) delete mTimer;
    }
    EachShowing(const EachShowing&) = delete;
    EachShowing& operator=(const EachShowing&) = delete;
    int Count() const { return *mShown; }

private:
    QPointer<QTimer> mTimer;
    std::shared_ptr<int> mShown;
};

inline QStringList LabelTextsOf(QWidget* page) {
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>()) out << l->text();
    return out;
}

// A live (not yet ended) server process started by this test program, or 0.
inline int ServerPid() {
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0) continue;
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString s = QString::fromLatin1(stat.readAll());
        const int close = s.lastIndexOf(')');
        const QString comm = s.mid(s.indexOf('(') + 1, close - s.indexOf('(') - 1);
        const QStringList rest = s.mid(close + 2).split(' ');
        if (rest.size() < 2) continue;
        if (comm == "emberline" && rest[1] == self && rest[0] != "Z") return pid.toInt();
    }
    return 0;
}

// True once no live server process started by this test program is left.
inline bool NoServerLeft() {
    for (int round = 0; round < 200; ++round) {
        if (ServerPid() == 0) return true;
        QThread::msleep(50);
    }
    return false;
}

// A main page and two pages of our own for the page-stack tests.
struct Pages {
    Pages() {
        main = Make("frmMain");
        a = Make("frmA");
        b = Make("frmB");
        modPageStack::SetMainPageProvider([m = main] { return m; });
    }
    ~Pages() {
        modPageStack::SetMainPageProvider({});
        qDeleteAll(owned);
    }
    Form* Make(const QString& name) {
        auto* f = new Form;
        f->setObjectName(name);
        f->resize(300, 200);
        owned << f;
        return f;
    }
    Form* main;
    Form* a;
    Form* b;
    QList<Form*> owned;
};

} // namespace ShellTestSupport
