// The texts of the pages as the offscreen platform lays them out on the
// smallest screen the program starts on: every caption of a label, button,
// option or check box is whole inside its control, and a message box that
// brings no title of its own carries the program's name.
#include "../shell/ProgramPagesUnderTest.h"
#include "../shell/ShellTestSupport.h"

#include "DialogAnswer.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormMsgBox.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/modProgramPages.h"
#include "ui/shell/modWaitUtils.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "OperatorInput.h"
#include "QtTestRunner.h"

using namespace ShellTestSupport;
using namespace OperatorInput;

namespace {

// The widest line of a caption as the control draws it ("&&" is one "&",
// a single "&" marks the shortcut and takes no room on a button).
int TextWidth(const QFontMetrics& fm, QString text, bool mnemonic) {
    if (mnemonic) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    int w = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// What of a caption does not fit its control, empty when all of it does.
QString Clipped(QWidget* w) {
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) {
        const QString text = l->text();
        if (text.trimmed().isEmpty() || l->pixmap().isNull() == false) return QString();
        if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return QString();
        const int m = l->margin() * 2 + (l->indent() > 0 ? l->indent() : 0);
        const QRect room = l->contentsRect().adjusted(0, 0, -m, -m);
        if (l->wordWrap()) {
            const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
            if (need.height() > room.height() + 1)
                return QStringLiteral("needs %1 px of height, has %2").arg(need.height()).arg(room.height());
            return QString();
        }
        const int need = TextWidth(fm, text, false);
        const int lines = int(text.count(QLatin1Char('\n'))) + 1;
        if (need > room.width()) return QStringLiteral("needs %1 px, has %2").arg(need).arg(room.width());
        if (fm.height() * lines > room.height() + fm.leading() + 2)
            return QStringLiteral("needs %1 px of height, has %2").arg(fm.height() * lines).arg(room.height());
        return QString();
    }
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (!b || b->text().trimmed().isEmpty()) return QString();
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.rect = b->rect();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
    else if (!qobject_cast<QPushButton*>(b)) return QString();
    // A push button draws its caption centred over all of its face, inside
    // its frame; an option or check box beside its mark.
    const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
    const QRect room = contents == QStyle::SE_PushButtonContents ? b->rect().adjusted(frame, frame, -frame, -frame)
                                                                 : b->style()->subElementRect(contents, &opt, b);
    const int need = TextWidth(fm, b->text(), true);
    if (need > room.width()) return QStringLiteral("needs %1 px, has %2").arg(need).arg(room.width());
    return QString();
}

}  // namespace

class PageTextsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        Env().SetUp();
        modProgramPages::RegisterPages();
        Env().InstallSysparam();
        QVERIFY2(StartAtMainPage(), qPrintable(Env().Boxes().join(" // ")));
        QVERIFY(AppendProgramPages());
    }
    void cleanupTestCase() { Env().TearDown(); }

    void everyCaptionIsWholeInItsControl_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < TestedPages().size(); ++i) QTest::newRow(qPrintable(TestedPages()[i].name)) << i;
    }
    void everyCaptionIsWholeInItsControl() {
        QFETCH(int, index);
        Form* page = TestedPages()[index].open();
        QVERIFY(page);
        if (page != modPageStack::MainPage()) page->Show();
        QVERIFY(QTest::qWaitFor([page] { return FormRuntime::Instance().ActiveForm() == page; }, 5000));
        QTest::qWait(20);
        QStringList clipped;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page) || w->width() <= 0) continue;
            QString why = Clipped(w);
            // A control reaching beyond the box it stands in is cut by it.
            QWidget* parent = w->parentWidget();
            if (why.isEmpty() && parent && parent != page && !w->isWindow() &&
                (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)) &&
                !parent->rect().contains(w->geometry()))
                why = QStringLiteral("reaches beyond %1 (%2,%3 %4x%5 in %6x%7)")
                          .arg(parent->objectName())
                          .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                          .arg(parent->width()).arg(parent->height());
            if (!why.isEmpty())
                clipped << QStringLiteral("%1 \"%2\": %3")
                               .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                              : w->objectName(),
                                    qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text()
                                                             : static_cast<QAbstractButton*>(w)->text(),
                                    why);
        }
        // KESTREL_PAGE_SHOTS names a folder for the pictures of the pages.
        const QString shots = qEnvironmentVariable("KESTREL_PAGE_SHOTS");
        if (!shots.isEmpty()) page->grab().save(shots + QLatin1Char('/') + TestedPages()[index].name + ".png");
        if (page != modPageStack::MainPage()) page->Hide();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
    }

    // The heating run page's status line in large red letters: a short text
    // keeps the label's size, an engine's long error is shown whole in a
    // smaller one.
    void longMessagesAreShownWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ownSize");
        QTest::newRow("short") << "Test ended!" << true;
        QTest::newRow("an engine's error")
            << "Test aborted by system! Error in clsTestHeatingChar.RunTest Error in okProcessCools ShortCool: The mid "
               "capture is missing. mCurrState=3"
            << false;
        QTest::newRow("longer still")
            << QString("Test aborted by system! ").repeated(4) + "Error in clsTestHeatingChar.RunTest: the analyzer "
               "did not answer within its time."
            << false;
    }
    void longMessagesAreShownWhole() {
        QFETCH(QString, text);
        QFETCH(bool, ownSize);
        frmHeatingCharTestRun& page = frmHeatingCharTestRun::Instance();
        page.Load();
        QLabel* label = page.LabelEquilibrium;
        modPageFrame::SetFittedText(label, QStringLiteral("Test ended!"));
        const qreal own = label->font().pointSizeF();
        // The engine's abort, as the page receives it.
        Variant message{text};
        page.mTestHeatingChar_Abort(message);
        QCOMPARE(label->text(), text);
        QVERIFY2(Clipped(label).isEmpty(), qPrintable(Clipped(label)));
        if (ownSize) QCOMPARE(label->font().pointSizeF(), own);
        else QVERIFY(label->font().pointSizeF() < own && label->font().pointSizeF() >= 7.0);
    }

    // A message box with no title of its own is titled with the program's
    // name, not with the file name of the program.
    void untitledMessageBoxesCarryTheProgramsName() {
        const QString before = QCoreApplication::applicationName();
        modProgramPages::NameApplication();
        QCOMPARE(QCoreApplication::applicationName(), QString("Quorvane"));
        Desktop::SetMsgBoxHandler(&FormMsgBox::Show);
        QString title;
        const auto answered = kestrel::test::AnswerDialog<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            Click(box->button(QMessageBox::Ok));
        });
        Desktop::MsgBox(QStringLiteral("No data file."), Desktop::vbOKOnly);
        QCoreApplication::setApplicationName(before);
        QVERIFY(!answered->TimedOut());
        QCOMPARE(title, QString("Quorvane"));
    }
};

KESTREL_QTEST_REGISTER(PageTextsTest);

// The offscreen screen is the smallest the program starts on, 1024 x 768.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!kestrel::test::UseSmallestOffscreenScreen(dir.path())) return 2;
    QApplication app(argc, argv);
    return kestrel::test::RunQtTests(argc, argv);
}

#include "test_PageTexts.moc"
