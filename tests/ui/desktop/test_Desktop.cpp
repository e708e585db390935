// The pages on a desktop with a window manager: the program runs on an X
// server of its own (Xvfb) under openbox, whose work area leaves a 48-pixel
// strip at the bottom of the screen free, as a panel does. A page and its
// status bar must lie inside the work area with their title bar; the
// screenshot of the screen must show the status bar where the page has it.
// Where Xvfb or openbox is missing the tests are skipped and say why.
#include "../shell/ShellTestSupport.h"

#include "platform/profile/Profile.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/shell/frmSystemOptions.h"
#include "ui/shell/frmSystemOptionsPassword.h"
#include "ui/shell/modShellPages.h"
#include "ui/shell/modWaitUtils.h"

#include "OperatorInput.h"
#include "QtTestRunner.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace ShellTestSupport;
using namespace OperatorInput;

namespace {

constexpr int kPanelStrip = 48;   // pixels openbox keeps free at the bottom

// Xvfb and openbox for the life of the test program.
class DesktopSession {
public:
    ~DesktopSession() { Stop(); }

    // Starts both and points DISPLAY at the new server. Missing when they are
    // not installed, Failed when they are and did not start, with the reason.
    enum Outcome { Ok, Missing, Failed };
    Outcome Start(QString& why) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            why = QStringLiteral("Xvfb or openbox is missing (Debian packages xvfb and openbox, which "
                                 "scripts/setup.sh installs): the pages cannot be tried under a window manager here");
            return Missing;
        }
        // The server picks a free display and names it on its output.
        mX.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QByteArray display;
        const QDeadlineTimer deadline(15000);
        while (!display.contains('\n') && !deadline.hasExpired() && mX.state() != QProcess::NotRunning) {
            mX.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            display += mX.readAllStandardOutput();
        }
        display = display.trimmed();
        if (display.isEmpty()) {
            why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(mX.readAllStandardError());
            return Failed;
        }
        qputenv("DISPLAY", ":" + display);
        mConfig.reset(new QTemporaryDir);
        const QString rc = mConfig->path() + QStringLiteral("/rc.xml");
        QFile f(rc);
        if (!f.open(QIODevice::WriteOnly)) {
            why = QStringLiteral("cannot write ") + rc;
            return Failed;
        }
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                "  <margins><top>0</top><bottom>" + QByteArray::number(kPanelStrip) +
                "</bottom><left>0</left><right>0</right></margins>\n"
                "</openbox_config>\n");
        f.close();
        mWm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mWm.start(openbox, {"--config-file", rc});
        if (!mWm.waitForStarted(10000)) {
            why = QStringLiteral("openbox did not start");
            return Failed;
        }
        return Ok;
    }

    void Stop() {
        for (QProcess* p : {&mWm, &mX}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }

private:
    QProcess mX;
    QProcess mWm;
    std::unique_ptr<QTemporaryDir> mConfig;
};

// Why the tests cannot run here: skipped when the programs are missing,
// failed when they are installed but did not start.
struct NoDesktop {
    QString why;
    bool missing = false;
};
NoDesktop& Absent() {
    static NoDesktop n;
    return n;
}

QString Text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window with the frame the window manager has put around it, as the
// manager last said. QWidget::frameGeometry keeps the frame it saw at the
// last move or resize, and a window manager may change the frame without
// either: openbox frames a new window with a handle at the bottom and drops
// the handle once it has maximized it, and a page already at its maximized
// size is neither moved nor resized by that. The window reads the frame
// again whenever the manager changes it.
QRect FrameOnScreen(const QWidget* w) {
    const QWindow* window = w->windowHandle();
    return window ? window->frameGeometry() : w->frameGeometry();
}

// How long the window manager has to put a window where it stays.
constexpr int kWmDeadlineMs = 10000;

} // namespace

class DesktopPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainPageStatusBarIsOnTheScreen();
    void optionsBannerSpansThePageOnItsFirstLoad();
    void passwordPageOpensCentred();

private:
    void Start(const QString& systemPassword = QString());
    // Waits until the window manager has framed the window (one without a
    // frame: mapped it) and neither the window nor its frame has changed for
    // a while.
    static bool Settled(QWidget* w);
    // The status bar inside the work area, and the screen showing it there.
    static void CheckStatusBarOnScreen(QWidget* page, const QString& shotName);
};

void DesktopPagesTest::initTestCase() {
    if (Absent().missing) QSKIP(qPrintable(Absent().why));
    if (!Absent().why.isEmpty()) QFAIL(qPrintable(Absent().why));
    // The window manager is up once it has set the work area.
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QVERIFY2(QTest::qWaitFor([screen] { return screen->availableGeometry().height() < screen->geometry().height(); },
                             15000),
             "openbox did not set its work area");
    QCOMPARE(screen->availableGeometry().bottom(), screen->geometry().bottom() - kPanelStrip);
}

void DesktopPagesTest::init() {
    Env().SetUp();
    modShellPages::RegisterPages();
}

void DesktopPagesTest::cleanup() {
    for (Form* f : std::initializer_list<Form*>{&frmSystemOptions::Instance(), &frmSystemOptionsPassword::Instance()})
        if (f->IsLoaded()) f->Unload();
    Env().TearDown();
    modShellPages::UnregisterPages();
}

void DesktopPagesTest::Start(const QString& systemPassword) {
    Env().InstallSysparam();
    if (!systemPassword.isEmpty()) {
        QVERIFY(Profile::WritePrivateProfileString("General", "SystemPassword", systemPassword,
                                                   Env().AppDir() + "sysparam.dat"));
        Profile::ClearCache();
    }
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    QVERIFY2(modStartup::Main({}), qPrintable(Env().Boxes().join(" // ")));
}

bool DesktopPagesTest::Settled(QWidget* w) {
    if (!QTest::qWaitForWindowExposed(w, kWmDeadlineMs)) return false;
    // Framed (a title bar above the page) unless it has no frame, then for
    // 300 ms no move or resize of the window and no change of its frame.
    const bool frameless = w->windowFlags().testFlag(Qt::FramelessWindowHint);
    if (!frameless &&
        !QTest::qWaitFor([w] { return FrameOnScreen(w).top() < w->geometry().top(); }, kWmDeadlineMs))
        return false;
    auto seen = [w] { return std::pair(w->geometry(), FrameOnScreen(w)); };
    auto last = seen();
    QDeadlineTimer still(300);
    const QDeadlineTimer deadline(kWmDeadlineMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(50);
        if (seen() != last) {
            last = seen();
            still.setRemainingTime(300);
        } else if (still.hasExpired()) {
            return true;
        }
    }
    return false;
}

void DesktopPagesTest::CheckStatusBarOnScreen(QWidget* page, const QString& shotName) {
    auto* status = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    QVERIFY(status && status->isVisible());
    QScreen* screen = page->screen();
    const QRect area = screen->availableGeometry();
    // The window manager may still be busy with the window (a frame with the
    // handle of a window not maximized yet): the page must come to lie inside
    // the work area before the deadline.
    const bool inside = QTest::qWaitFor([&] { return area.contains(FrameOnScreen(page)); }, kWmDeadlineMs);
    const QRect frame = FrameOnScreen(page);
    const QRect bar(status->mapToGlobal(QPoint(0, 0)), status->size());
    QVERIFY2(inside && area.contains(frame), qPrintable("page " + Text(frame) + " outside the work area " + Text(area)));
    QVERIFY2(area.contains(bar), qPrintable("status bar " + Text(bar) + " outside the work area " + Text(area)));
    QCOMPARE(bar.width(), page->width());
    QCOMPARE(bar.bottom(), page->mapToGlobal(QPoint(0, page->height() - 1)).y());
    // Every panel (the last ones hold the date and the time) inside the bar.
    for (int i = 1; status->Panels(i); ++i) {
        const QRect panel = status->Panels(i)->geometry();
        if (!status->Panels(i)->isVisible()) continue;
        QVERIFY2(QRect(QPoint(0, 0), status->size()).contains(panel),
                 qPrintable(QStringLiteral("panel %1 at ").arg(i) + Text(panel) + " outside the status bar of width " +
                            QString::number(status->width())));
    }

    // The screen itself, where the status bar should be: the pixels the
    // status bar paints.
    QTest::qWait(100);
    const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(shotName);
    const QImage own = status->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(own.size(), bar.size());
    const QPoint origin = bar.topLeft() - screen->geometry().topLeft();
    qint64 same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb a = own.pixel(x, y), b = shot.pixel(origin.x() + x, origin.y() + y);
            if (std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
                std::abs(qBlue(a) - qBlue(b)) <= 8)
                ++same;
        }
    const double share = double(same) / double(qint64(own.width()) * own.height());
    // The clock panels may have ticked between the two pictures.
    QVERIFY2(share > 0.9, qPrintable(QStringLiteral("only %1 of the status bar's pixels are on the screen (%2)")
                                         .arg(share)
                                         .arg(shotName)));
}

// With a title bar and a panel the status bar (calibration date, days
// remaining) stays on the screen.
void DesktopPagesTest::mainPageStatusBarIsOnTheScreen() {
    Start();
    Form* main = modPageStack::MainPage();
    QVERIFY(Settled(main));
    auto* status = main->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    QVERIFY(status->Panels(1)->Text().startsWith("Calibration Date(s) - Kestrel 7: "));
    CheckStatusBarOnScreen(main, QStringLiteral("MainPageUnderWindowManager.png"));
}

// The banner is as wide as the page from the first load on.
void DesktopPagesTest::optionsBannerSpansThePageOnItsFirstLoad() {
    Start();
    Form* main = modPageStack::MainPage();
    QVERIFY(Settled(main));
    Click(main->findChild<SonicClickButton*>(QStringLiteral("SonicClickSystemOptionsBtn")));
    frmSystemOptions& page = frmSystemOptions::Instance();
    QVERIFY(QTest::qWaitFor([&page] { return page.isVisible(); }, 10000));
    QVERIFY(Settled(&page));
    QWidget* banner = page.findChild<QWidget*>(QStringLiteral("ShapeBannerBar"));
    QVERIFY(banner);
    QCOMPARE(banner->width(), page.width());
    CheckStatusBarOnScreen(&page, QStringLiteral("OptionsPageUnderWindowManager.png"));
}

void DesktopPagesTest::passwordPageOpensCentred() {
    Start("abc");
    Form* main = modPageStack::MainPage();
    QVERIFY(Settled(main));
    Click(main->findChild<SonicClickButton*>(QStringLiteral("SonicClickSystemOptionsBtn")));
    frmSystemOptionsPassword& page = frmSystemOptionsPassword::Instance();
    QVERIFY(QTest::qWaitFor([&page] { return page.isVisible(); }, 10000));
    QVERIFY(Settled(&page));
    const QRect area = page.screen()->availableGeometry();
    const QRect frame = FrameOnScreen(&page);
    const QPoint off = frame.center() - area.center();
    QVERIFY2(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2,
             qPrintable("password page " + Text(frame) + " not centred in " + Text(area)));
}

KESTREL_QTEST_REGISTER(DesktopPagesTest);

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || QByteArray(argv[i]) == "--list-tests";
    DesktopSession session;
    const DesktopSession::Outcome started = listing ? DesktopSession::Missing : session.Start(Absent().why);
    if (started == DesktopSession::Ok) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        Absent().missing = started == DesktopSession::Missing;
        session.Stop();
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        status = kestrel::test::RunQtTests(argc, argv);
    }
    session.Stop();
    return status;
}

#include "test_Desktop.moc"
