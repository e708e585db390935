// Every page's banner, as the offscreen platform draws it: no button of the
// banner covers the banner's title.
#include "../shell/ProgramPagesUnderTest.h"
#include "../shell/ShellTestSupport.h"

#include "ui/graphing/frmAuxGraphT.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/frmJunctionCalibGraphT.h"
#include "ui/pages/modProgramPages.h"
#include "ui/pages/pulse/frmPulseTestGraphT.h"
#include "ui/shell/modWaitUtils.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "QtTestRunner.h"

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace ShellTestSupport;

namespace {

QRect InPage(QWidget* page, QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); }

// The box of a title's ink on its page: the pixels of the banner that change
// when the title is hidden, with the banner's buttons out of the way.
QRect InkOf(QWidget* page, QLabel* title, const QRect& banner, const QList<QAbstractButton*>& buttons) {
    for (QAbstractButton* b : buttons) b->hide();
    const QImage with = page->grab(banner).toImage().convertToFormat(QImage::Format_RGB32);
    title->hide();
    const QImage without = page->grab(banner).toImage().convertToFormat(QImage::Format_RGB32);
    title->show();
    for (QAbstractButton* b : buttons) b->show();
    QRect box;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QRgb p = with.pixel(x, y), q = without.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                box |= QRect(x, y, 1, 1);
        }
    // The grab is in device pixels; the page's coordinates are logical.
    const qreal r = with.devicePixelRatio();
    return QRect(QPoint(int(box.left() / r), int(box.top() / r)) + banner.topLeft(),
                 QSize(int(std::ceil(box.width() / r)), int(std::ceil(box.height() / r))));
}

}  // namespace

class PageBannersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        Env().SetUp();
        modProgramPages::RegisterPages();
        Env().InstallSysparam();
        QVERIFY2(StartAtMainPage(), qPrintable(Env().Boxes().join(" // ")));
        // The main page, every page the program registers by name, and the
        // pages the others open by their instance, given enough to show for
        // their banner to have its title.
        QVERIFY(AppendProgramPages());
        TestedPages().append({QStringLiteral("frmAuxGraphT"), [] {
            frmAuxGraphT& w = frmAuxGraphT::Instance();
            TcLogDataList d;
            d.Interval = 1;
            d.Temps = GrArray::Make2(1, 1, 1, 20);
            for (int p = 1; p <= 20; ++p) d.Temps(1, p) = 25 + p;
            d.Title = QStringLiteral("TC");
            w.SetTcLogData(24, d);
            return &w;
        }});
        TestedPages().append({QStringLiteral("frmTestGraphTiles"), [] {
            frmTestGraphTiles& w = frmTestGraphTiles::Instance();
            QString error;
            w.LoadRTauPairs({0.1, 0.2, 0.3}, {1e-4, 1e-3, 1e-1}, 46, QStringLiteral("RC Model Simulation"),
                            QStringLiteral("model_DSF"), error);
            return &w;
        }});
        TestedPages().append({QStringLiteral("frmHeatingCharTestGraphT"), [] { return &frmHeatingCharTestGraphT::Instance(); }});
        TestedPages().append({QStringLiteral("frmJunctionCalibGraphT"), [] {
            frmJunctionCalibGraphT& w = frmJunctionCalibGraphT::Instance();
            w.UpdateData(Variant(), Variant(), 1, Variant(QStringLiteral("Device")));
            return &w;
        }});
        TestedPages().append({QStringLiteral("frmPulseTestGraphT"), [] { return &frmPulseTestGraphT::Instance(); }});
    }
    void cleanupTestCase() { Env().TearDown(); }

    void noBannerButtonCoversTheTitle_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < TestedPages().size(); ++i) QTest::newRow(qPrintable(TestedPages()[i].name)) << i;
    }
    void noBannerButtonCoversTheTitle() {
        QFETCH(int, index);
        Form* page = TestedPages()[index].open();
        QVERIFY(page);
        if (page != modPageStack::MainPage()) page->Show();
        // Shown and activated: whatever its activation lays out is in place.
        QVERIFY(QTest::qWaitFor(
            [page] { return FormRuntime::Instance().ActiveForm() == page && QApplication::activeWindow() == page; },
            5000));
        QTest::qWait(20);
        QWidget* bar = page->findChild<QWidget*>(QStringLiteral("ShapeBannerBar"));
        if (!bar || !bar->isVisibleTo(page)) {
            if (page != modPageStack::MainPage()) page->Hide();
            QSKIP("the page has no banner");
        }
        const QRect banner = InPage(page, bar);
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(page) && InPage(page, b).intersects(banner)) buttons << b;
        // Every text of the banner is a title: the page's name, and on the
        // main page the program's.
        int titles = 0;
        for (QLabel* title : page->findChildren<QLabel*>()) {
            if (!title->isVisibleTo(page) || title->text().trimmed().isEmpty() ||
                !banner.contains(InPage(page, title).center()))
                continue;
            ++titles;
            const QRect ink = InkOf(page, title, banner, buttons);
            QVERIFY2(!ink.isEmpty(), qPrintable(title->text()));
            for (QAbstractButton* b : buttons) {
                const QRect r = InPage(page, b);
                QVERIFY2(!r.intersects(ink), qPrintable(QStringLiteral("%1 (%2,%3 %4x%5) covers \"%6\" (%7,%8 %9x%10)")
                                                            .arg(b->objectName()).arg(r.x()).arg(r.y()).arg(r.width())
                                                            .arg(r.height()).arg(title->text()).arg(ink.x()).arg(ink.y())
                                                            .arg(ink.width()).arg(ink.height())));
            }
        }
        QVERIFY2(titles > 0, "a banner without a title");
        if (page != modPageStack::MainPage()) page->Hide();
    }
};

KESTREL_QTEST_REGISTER(PageBannersTest);

// The offscreen screen is the smallest the program starts on, 1024 x 768,
// where a banner's buttons reach furthest to the left.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!kestrel::test::UseSmallestOffscreenScreen(dir.path())) return 2;
    QApplication app(argc, argv);
    return kestrel::test::RunQtTests(argc, argv);
}

#include "test_PageBanners.moc"
