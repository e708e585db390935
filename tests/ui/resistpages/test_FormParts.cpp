// The form-runtime parts the condition pages brought: a group header over
// grid columns, committing a cell edit from code, the display format leaving
// the stored text alone, the drop-down editor of a value-list column, and
// enabling every control of a page but named ones and kinds.
#include "OperatorInput.h"
#include "QtTestRunner.h"

#include "platform/clock/Ticker.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

class FormPartsTest : public QObject {
    Q_OBJECT

    static SSDBGrid* MakeGrid(QWidget* parent) {
        auto* g = new SSDBGrid(QStringLiteral("SSDBGrid1"), parent);
        g->SetFieldSeparator(QStringLiteral(","));
        g->SetCols(4);
        g->resize(400, 200);
        return g;
    }
    // Opens the cell's editor as the operator does and types the text into
    // it; the edit stays under way.
    static QLineEdit* TypeInCell(SSDBGrid* g, int row, int col, const QString& text) {
        OperatorInput::OpenCell(g, row, col);
        QCoreApplication::processEvents();
        auto* editor = g->Table()->viewport()->findChild<QLineEdit*>();
        if (!editor) return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }

private slots:
    void commitEditStoresWhatWasTyped() {
        QWidget w;
        SSDBGrid* g = MakeGrid(&w);
        g->AddItem(QStringLiteral("1,2,,"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(TypeInCell(g, 0, 1, QStringLiteral("42")));
        // Before the commit the stored text is the old one.
        QCOMPARE(g->CellText(0, 1), QStringLiteral("2"));
        QVERIFY(g->CommitEdit());
        QCOMPARE(g->CellText(0, 1), QStringLiteral("42"));
        QCOMPARE(g->RowText(0), QStringLiteral("1,42,,"));
        QVERIFY(!g->CommitEdit());   // nothing under way any more
    }

    void displayFormatNeverChangesTheTextReadBack_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two decimals") << "####0.00" << "2.5" << "2.50";
        QTest::newRow("whole") << "###0" << "2.75" << "3";
        QTest::newRow("key text") << "###0.0" << "fast" << "fast";
    }
    void displayFormatNeverChangesTheTextReadBack() {
        QFETCH(QString, format);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QWidget w;
        SSDBGrid* g = MakeGrid(&w);
        g->Columns(1).SetNumberFormat(format);
        g->AddItem(QStringLiteral("1,") + stored + QStringLiteral(",,"));
        QCOMPARE(g->DisplayText(0, 1), shown);
        QCOMPARE(g->CellText(0, 1), stored);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The editor starts from the stored text, and committing it untouched
        // stores that text again, not the shown one.
        QLineEdit* editor = TypeInCell(g, 0, 1, QString());
        QVERIFY(editor);
        QVERIFY(g->CommitEdit());
        QCOMPARE(g->CellText(0, 1), stored);
    }

    void dropDownColumnEditsWithItsValueList() {
        QWidget w;
        SSDBGrid* g = MakeGrid(&w);
        g->Columns(2).SetStyle(ssStyleComboBox);
        g->Columns(2).SetValueList({QString(), QStringLiteral("K1"), QStringLiteral("K2")});
        g->AddItem(QStringLiteral("1,2,K1,"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        OperatorInput::OpenCell(g, 0, 2);
        QCoreApplication::processEvents();
        auto* combo = g->Table()->viewport()->findChild<QComboBox*>(QStringLiteral("CellDropDown"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QStringLiteral("K1"));
        // A pick from the list is the whole edit: stored at once, nothing
        // left under way.
        OperatorInput::ChooseAt(combo, 2);
        QCOMPARE(g->CellText(0, 2), QStringLiteral("K2"));
        QVERIFY(!g->CommitEdit());
    }

    void groupHeaderStandsOverItsColumns() {
        QWidget w;
        SSDBGrid* g = MakeGrid(&w);
        g->SetCols(6);
        g->resize(600, 200);
        g->Table()->verticalHeader()->setVisible(false);
        for (int c = 0; c < 6; ++c) g->Columns(c).SetWidth(1200);
        QVERIFY(!g->GroupHeaderBar()->isVisibleTo(g));
        g->SetGroupHeader(2, 4, QStringLiteral("Sense Channels"));
        QCOMPARE(g->GroupHeader(1), QString());
        QCOMPARE(g->GroupHeader(3), QStringLiteral("Sense Channels"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(g->GroupHeaderBar()->isVisible());
        const QImage img = g->GroupHeaderBar()->grab().toImage();
        const QHeaderView* h = g->Table()->horizontalHeader();
        const int x0 = g->Table()->frameWidth() + h->sectionViewportPosition(2);
        const int x1 = g->Table()->frameWidth() + h->sectionViewportPosition(4) + h->sectionSize(4);
        int inside = 0, outside = 0;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.pixelColor(x, y).lightness() < 80) (x >= x0 && x < x1 ? inside : outside)++;
        QVERIFY(inside > 10);
        QCOMPARE(outside, 0);
        // A hidden column narrows the group; removing the caption hides the bar.
        g->Columns(4).SetVisible(false);
        g->SetGroupHeader(2, 4, QString());
        QVERIFY(!g->GroupHeaderBar()->isVisible());
    }

    void setAllEnabledSparesNamedControlsAndKinds() {
        Form page;
        auto* frame = new QGroupBox(&page);
        frame->setObjectName(QStringLiteral("FrameMain"));
        auto* box = new TextBox(QStringLiteral("TextA"), frame);
        auto* kept = new TextBox(QStringLiteral("TextKept"), frame);
        ControlArray<OptionButton> opts(QStringLiteral("Opt"));
        opts.Add(0, new OptionButton(QString(), QStringLiteral("a"), frame));
        opts.Add(1, new OptionButton(QString(), QStringLiteral("b"), frame));
        auto* button = new SonicClickButton(QStringLiteral("SonicClickGoBtn"), QStringLiteral("Go"), &page);
        auto* label = new QLabel(QStringLiteral("L"), &page);
        label->setObjectName(QStringLiteral("LabelX"));
        auto* up = new UpDown(QStringLiteral("UpDownX"), &page);
        auto* ticker = new Ticker(&page);
        ticker->setObjectName(QStringLiteral("TickerX"));
        ticker->setInterval(1000);
        ticker->setEnabled(true);
        FormControls::SetAllEnabled(&page, false, {QStringLiteral("TextKept"), QStringLiteral("Opt")},
                                    {&SonicClickButton::staticMetaObject});
        QVERIFY(!frame->isEnabled());
        QVERIFY(!box->isEnabled());
        QVERIFY(kept->isEnabledTo(frame));   // spared by name (greyed only by its frame)
        QVERIFY(opts(0)->isEnabledTo(frame) && opts(1)->isEnabledTo(frame));   // an array by its name
        QVERIFY(button->isEnabled());        // spared by kind
        QVERIFY(!label->isEnabled());
        QVERIFY(!up->isEnabled());
        QVERIFY(!ticker->Enabled());         // a ticker is a control too
        // The inner parts of an up-down are not controls of their own.
        QVERIFY(!FormControls::Controls(&page).contains(up->findChild<QWidget*>()));
        FormControls::SetAllEnabled(&page, true);
        QVERIFY(box->isEnabled() && ticker->Enabled() && up->isEnabled());
        ticker->setEnabled(false);
    }
};

KESTREL_QTEST_REGISTER(FormPartsTest);
#include "test_FormParts.moc"
