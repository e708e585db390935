// Typed numbers on every page: each numeric box of every page the program
// has, found by its type and by the page's own declarations, takes the same
// seven entries typed as an operator types them (focus in, keys, focus out):
// 0, -5, 1e30, "abc", "9,709", "12abc" and nothing. Afterwards the box shows
// what the page will use (a number its up-down holds, a number and nothing
// else, or the value it had), and the status bar says what was changed and
// why, or the page's own refusal appears where the page uses the box. One
// program start serves every row; a page is brought to where its boxes take
// typing once, and again only when a row has closed a box.
#include "../shell/ProgramPagesUnderTest.h"
#include "../shell/ShellTestSupport.h"

#include "OperatorInput.h"
#include "QtTestRunner.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/TypedText.h"
#include "ui/forms/UpDown.h"
#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmSystemMETSParams.h"
#include "ui/pages/pulse/frmPulseTestMultiTestCond.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"
#include "ui/pages/pulse/frmSurgeBatchTestRun.h"
#include "ui/pages/calib/frmInstCalibOutput.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace ShellTestSupport;
using modGlobals::G;

namespace {

// The entries every box takes.
const QStringList& Entries() {
    static const QStringList entries{"0", "-5", "1e30", "abc", "9,709", "12abc", ""};
    return entries;
}

QString TextOf(const QWidget* box) {
    if (auto* t = qobject_cast<const TextBox*>(box)) return t->Text();
    if (auto* m = qobject_cast<const MaskEdBox*>(box)) return m->Text();
    return QString();
}

QString StatusOf(QWidget* page) {
    auto* s = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    return s && s->Panels(1) ? s->Panels(1)->Text() : QString();
}

bool Reachable(const QWidget* w) {
    if (!w || !w->isVisible() || !w->isEnabled()) return false;
    auto* e = qobject_cast<const QLineEdit*>(w);
    return e && !e->isReadOnly();
}

// The text boxes of a page (TextBox and MaskEdBox) and the up-down each
// shows, when one does.
QList<QLineEdit*> BoxesOf(QWidget* page) {
    QList<QLineEdit*> out;
    for (QLineEdit* e : page->findChildren<QLineEdit*>())
        if (qobject_cast<TextBox*>(e) || qobject_cast<MaskEdBox*>(e)) out << e;
    return out;
}

UpDown* BuddyOf(QWidget* page, const QWidget* box) {
    for (UpDown* u : page->findChildren<UpDown*>())
        if (u->Buddy() == box) return u;
    return nullptr;
}

// The pages under test: the program's, and those reached only through
// their own instance that hold number boxes.
QList<PageUnderTest>& UnderTest() { return TestedPages(); }

PageUnderTest* PageNamed(const QString& name) {
    for (PageUnderTest& p : UnderTest())
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace

class TypedNumbersTest : public QObject {
    Q_OBJECT

    // Brings a page in front and to where its boxes take typing.
    Form* Bring(const QString& name) {
        PageUnderTest* p = PageNamed(name);
        if (!p) return nullptr;
        Form* page = p->open();
        if (!page) return nullptr;
        if (FormRuntime::Instance().ActiveForm() != page || !page->isVisible()) {
            if (Form* shown = FormRuntime::Instance().ActiveForm(); shown && shown != page && shown != modPageStack::MainPage())
                shown->Hide();
            page->Show();
            if (!QTest::qWaitFor([page] { return FormRuntime::Instance().ActiveForm() == page; }, 5000)) return nullptr;
            Prepare(page);
        }
        return page;
    }

    // What an operator does first on the page for its boxes to take typing:
    // a set-up page takes its entries once a setup is named; the other
    // pages open theirs with the option, box or row that the boxes follow.
    void Prepare(Form* page, const QString& target = QString()) {
        if (auto* setup = page->findChild<ComboBox*>(QStringLiteral("ComboSetupFName_1")); setup && Reachable(setup->lineEdit()))
            OperatorInput::TypeInto(setup, QStringLiteral("Typed"));
        auto choose = [page](const char* name) {
            auto* b = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
            if (b && b->isVisible() && b->isEnabled() && !b->isChecked()) OperatorInput::Click(b);
        };
        auto step = [page](const char* name, int value) {
            auto* u = page->findChild<UpDown*>(QString::fromLatin1(name));
            if (u && u->isVisible() && u->isEnabled() && u->Value() < value) OperatorInput::StepTo(u, value);
        };
        const QString name = page->objectName();
        if (name == QLatin1String("frmSurgeBatchTestSetup")) step("UpDownSurgeRepeats", 2);
        if (name == QLatin1String("frmPwrCycTestCond")) {
            // A power the cycler can set, so that each box is refused for
            // what it holds itself.
            for (auto [box, value] : {std::pair{"BoxHeatI", "2"}, {"BoxDevHeatV", "5"}})
                if (auto* e = page->findChild<QLineEdit*>(QString::fromLatin1(box));
                    e && Reachable(e) && !(e->text().toDouble() > 0))
                    OperatorInput::TypeInto(e, QString::fromLatin1(value));
        }
        if (name == QLatin1String("frmInstCalibWindTunnel")) choose("SonicClickBeginBtn");
        if (name == QLatin1String("frmResistTestCondList")) step("UpDownTestRepeats", 1);
        if (name == QLatin1String("frmResistTestCondMatrix")) choose("OptBtnHPControl_2");
        if (name == QLatin1String("frmAuxCompactRCModelGeneration")) choose("optNRC_1");
        if (name == QLatin1String("frmAuxRjcJEDEC")) choose("optCurveType_2");
        if (name == QLatin1String("frmSystemOptions")) choose("OptionEquilibriumCriterion_1");
        if (name == QLatin1String("frmPulseTestMultiTestCond"))
            for (int i = 1; i < 8; ++i) choose(qPrintable(QStringLiteral("CheckTest_%1").arg(i)));
        if (name == QLatin1String("frmPulseTestSingleTestCond") && target.startsWith(QLatin1String("TextTest"))) {
            // Repeats and die-attach criteria exclude each other.
            auto* crit = page->findChild<QAbstractButton*>(QStringLiteral("chkBoxUseDACrit"));
            if (crit && crit->isChecked()) OperatorInput::Click(crit);
            step("UpDownTestRepeats", 2);
        } else if (name == QLatin1String("frmPulseTestSingleTestCond")) {
            choose("chkBoxUseDACrit");
            // Each limit opens the next bin's row.
            for (int k = 0; k < 8; ++k) {
                auto* limit = page->findChild<QLineEdit*>(QStringLiteral("MaskEdBoxLessThan_%1").arg(k));
                if (limit && Reachable(limit) && !(modNumericEntry::WhollyNumber(limit->text()) && limit->text().toDouble() > 0))
                    OperatorInput::TypeInto(limit, QString::number(k + 1));
            }
        }
    }

private slots:
    void initTestCase() {
        // Typed numbers read "." as their decimal point whatever the
        // operator's locale: the table runs under a decimal comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Env().SetUp();
        modProgramPages::RegisterPages();
        Env().InstallSysparam();
        QVERIFY2(StartAtMainPage(), qPrintable(Env().Boxes().join(" // ")));
        QVERIFY(AppendProgramPages());
        UnderTest().append({QStringLiteral("frmPulseTestSingleTestCond"), [] { return (Form*)&frmPulseTestSingleTestCond::Instance(); }});
        UnderTest().append({QStringLiteral("frmPulseTestMultiTestCond"), [] { return (Form*)&frmPulseTestMultiTestCond::Instance(); }});
        UnderTest().append({QStringLiteral("frmHeatingCharTestRecal"), [] { return (Form*)&frmHeatingCharTestRecal::Instance(); }});
        UnderTest().append({QStringLiteral("frmSurgeBatchTestRun"), [] { return (Form*)&frmSurgeBatchTestRun::Instance(); }});
        UnderTest().append({QStringLiteral("frmInstCalibOutput"), [] { return (Form*)&frmInstCalibOutput::Instance(); }});
        UnderTest().append({QStringLiteral("frmSystemMETSParams"), [] { return (Form*)&frmSystemMETSParams::Instance(); }});
    }
    void cleanupTestCase() { Env().TearDown(); }

    // A page that repairs a stored value as it loads says nothing of it:
    // nothing has been typed (the surge set-up page once greeted every
    // opening with a note on its magnitude).
    void openingAPageSaysNothing() {
        for (const PageUnderTest& p : UnderTest()) {
            Form* page = p.open();
            if (!page || page == modPageStack::MainPage()) continue;
            if (Form* shown = FormRuntime::Instance().ActiveForm(); shown && shown != page && shown != modPageStack::MainPage())
                shown->Hide();
            page->Hide();
            page->Show();
            QVERIFY(QTest::qWaitFor([page] { return FormRuntime::Instance().ActiveForm() == page; }, 5000));
            const QString status = StatusOf(page);
            QVERIFY2(!status.contains(QLatin1String(" is used.")) && !status.contains(QLatin1String("is not a number")) &&
                         !status.contains(QLatin1String("was changed to")),
                     qPrintable(p.name + ": " + status));
        }
    }

    void everyNumericBoxShowsWhatThePageUses_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        for (const PageUnderTest& p : UnderTest()) {
            Form* page = Bring(p.name);
            if (!page) continue;
            QSet<QString> arraysSeen;
            for (QLineEdit* e : BoxesOf(page)) {
                const modNumericEntry::Spec* decl = modNumericEntry::Declared(e);
                if (decl && e->isReadOnly()) continue;   // a display the page writes
                // A member of a control array that the page's state keeps
                // closed (a port of a cycler unit not fitted) stands for its
                // array only when no member of it takes typing.
                const QString array = e->objectName().section(QLatin1Char('_'), 0, -2);
                if (decl && !array.isEmpty() && !Reachable(e)) {
                    bool sibling = false;
                    for (QLineEdit* o : BoxesOf(page))
                        if (o != e && o->objectName().section(QLatin1Char('_'), 0, -2) == array && Reachable(o)) sibling = true;
                    if (sibling || arraysSeen.contains(array)) continue;
                }
                if (!array.isEmpty()) arraysSeen.insert(array);
                const bool looksNumeric = BuddyOf(page, e) || modNumericEntry::WhollyNumber(e->text());
                if (!decl && !looksNumeric) continue;
                if (!decl && e->isReadOnly()) continue;   // a display
                if (!decl) {
                    QTest::newRow(qPrintable(p.name + "/" + e->objectName() + "/declared")) << p.name << e->objectName()
                                                                                           << QString();
                    continue;
                }
                for (const QString& typed : Entries())
                    QTest::newRow(qPrintable(p.name + "/" + e->objectName() + "/" + (typed.isEmpty() ? "empty" : typed)))
                        << p.name << e->objectName() << typed;
            }
        }
    }
    void everyNumericBoxShowsWhatThePageUses() {
        QFETCH(QString, page);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        Form* f = Bring(page);
        QVERIFY2(f, qPrintable(page + " does not come up"));
        QLineEdit* e = f->findChild<QLineEdit*>(box);
        QVERIFY(e);
        const modNumericEntry::Spec* decl = modNumericEntry::Declared(e);
        QVERIFY2(decl, qPrintable(box + " shows a number and is not under the rule of typed numbers"));
        if (!Reachable(e)) Prepare(f, box);
        // Boxes that take typing only while the server works with the page;
        // the roads of their pages reach them.
        static const QHash<QString, QString> duringARun{
            {QStringLiteral("frmResistTestRecalibration"),
             QStringLiteral("the offsets take typing in a manual recalibration of conditions the server has set up")},
            {QStringLiteral("frmResistTestRun/TextPwr"),
             QStringLiteral("the power takes typing only while a power-controlled matrix runs")},
            {QStringLiteral("frmInstCalibOutput"),
             QStringLiteral("the actual readings take typing once a calibration step has read the calibrator")},
        };
        if (!Reachable(e)) {
            const QString reason = duringARun.value(page + "/" + box, duringARun.value(page));
            if (!reason.isEmpty()) QSKIP(qPrintable(box + ": " + reason));
        }
        QVERIFY2(Reachable(e), qPrintable(box + " takes no typing after its page was prepared"));
        const QString before = TextOf(e);
        modPageLayout::SetStatusText(QString(), f);
        Env().Boxes().clear();
        QSignalSpy edits(e, &QLineEdit::textEdited);
        OperatorInput::TypeInto(e, typed);
        const QString shown = TextOf(e);
        const QString status = StatusOf(f);
        const QString why = QStringLiteral("%1 typed \"%2\" shows \"%3\" (was \"%4\"); status \"%5\"")
                                .arg(box, typed, shown, before, status);
        if (decl->identifier) {
            // An identifier keeps what was typed, less what its filter takes
            // out as it is typed; nothing is made up. A box that took none of
            // the keys (each refused as it came, typed over the selection)
            // keeps what it held.
            if (edits.isEmpty()) {
                QVERIFY2(shown == before, qPrintable(why));
                return;
            }
            int at = 0;
            for (QChar c : shown) {
                while (at < typed.size() && typed.at(at) != c) ++at;
                QVERIFY2(at < typed.size(), qPrintable(why));
                ++at;
            }
            return;
        }
        double typedValue = 0.0, shownValue = 0.0;
        const bool typedNumber = modNumericEntry::WhollyNumber(typed, &typedValue);
        const bool shownNumber = modNumericEntry::WhollyNumber(shown, &shownValue);
        if (decl->checkedBy) {
            // The page judges the box where it uses it: what the box shows
            // (the keys it took) is refused there when it is not a number. The box gets the value it had back for the
            // next box's row.
            auto restore = qScopeGuard([&] {
                if (Reachable(e) && TextOf(e) != before) OperatorInput::TypeInto(e, before);
            });
            QVERIFY2(decl->checkedBy->isVisible() && decl->checkedBy->isEnabled(), qPrintable(why));
            OperatorInput::Click(decl->checkedBy);
            if (shownNumber) return;
            QStringList refusals = Env().Boxes();
            for (QLabel* l : f->findChildren<QLabel*>())
                if (l->isVisible() && l->objectName().startsWith(QLatin1String("LabelError")) && !l->text().isEmpty())
                    refusals << l->text();
            QVERIFY2(refusals.join(QLatin1Char(' ')).contains(decl->what, Qt::CaseInsensitive),
                     qPrintable(why + ": no refusal of it at " + decl->checkedBy->objectName() + ": " + refusals.join(" // ")));
            return;
        }
        // Never a text the page reads as another number.
        QVERIFY2(shown.trimmed().isEmpty() || shownNumber, qPrintable(why));
        if (decl->spin) {
            const double scale = decl->scale ? decl->scale() : 1.0;
            QVERIFY2(shownNumber, qPrintable(why));
            QVERIFY2(std::fabs(shownValue * scale - decl->spin->Value()) <= std::max(1.0, std::fabs(shownValue * scale)) * 0.06,
                     qPrintable(why + QStringLiteral(" but its up-down holds %1").arg(decl->spin->Value())));
        }
        if (!typed.isEmpty() && !typedNumber) {
            // Refused whole: the box is back at the value it had.
            QVERIFY2(status.startsWith(QStringLiteral("\"") + typed + QStringLiteral("\" is not a number.")), qPrintable(why));
            QVERIFY2(shown == before, qPrintable(why));
            return;
        }
        const bool same = typedNumber && shownNumber && float(typedValue) == float(shownValue);
        if (same) {
            QVERIFY2(status.isEmpty(), qPrintable(why));
        } else if (!(typed.isEmpty() && shown.isEmpty())) {
            QVERIFY2(status.startsWith(decl->what + QStringLiteral(": ")), qPrintable(why));
            QVERIFY2(status.contains(typed.isEmpty() ? QStringLiteral("empty") : typed), qPrintable(why));
        }
    }

    // The power-cycling conditions page reads its current and voltage only
    // at Continue: there a text that is not a power the cycler can set is
    // refused in the page's "Bad Current Selection" box, and nothing of it
    // is stored.
    void powerCyclingConditionsRefuseWhatTheCyclerCannotSet_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString notNumber = QStringLiteral("Error: The Device Heating %1 \"%2\" is not a number!");
        const QString range = QStringLiteral("Error: The Device Heating %1 must be above 0 %2 and at most %3 %2!");
        for (const QString& t : {QStringLiteral("abc"), QStringLiteral("9,709"), QStringLiteral("12abc")}) {
            QTest::newRow(qPrintable("current " + t)) << "BoxHeatI" << t << notNumber.arg("Current", t);
            QTest::newRow(qPrintable("voltage " + t)) << "BoxDevHeatV" << t << notNumber.arg("Voltage", t);
        }
        for (const QString& t : {QStringLiteral("0"), QStringLiteral("-3"), QStringLiteral("1e30")}) {
            QTest::newRow(qPrintable("current " + t)) << "BoxHeatI" << t << range.arg("Current", "A", "%1");
            QTest::newRow(qPrintable("voltage " + t)) << "BoxDevHeatV" << t << range.arg("Voltage", "V", "10");
        }
    }
    void powerCyclingConditionsRefuseWhatTheCyclerCannotSet() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Form* page = Bring(QStringLiteral("frmPwrCycTestCond"));
        QVERIFY(page);
        Prepare(page);
        auto* e = page->findChild<QLineEdit*>(box);
        QVERIFY(e && Reachable(e));
        const QString before = TextOf(e);
        const Variant stored = modSetupPage::Field(G().gSetupData, box == "BoxHeatI" ? kSPC_PowerI : kSPC_DevHeatV);
        OperatorInput::TypeInto(e, typed);
        QCOMPARE(TextOf(e), typed);   // no repair on leaving: the page judges it at Continue
        Env().Boxes().clear();
        OperatorInput::Click(page->findChild<QWidget*>(QStringLiteral("SonicClickContinueBtn")));
        if (message.contains(QLatin1String("%1"))) message = message.arg(VB::SingleText(G().gCurrHi));
        if (box == "BoxDevHeatV") message += "\r\nNote: this is hardware setting on the Tarn Power Cycler";
        QCOMPARE(Env().Boxes().value(0), message + "|0|Bad Current Selection");
        QCOMPARE(FormRuntime::Instance().ActiveForm(), page);
        QCOMPARE(VB::CStr(modSetupPage::Field(G().gSetupData, box == "BoxHeatI" ? kSPC_PowerI : kSPC_DevHeatV)),
                 VB::CStr(stored));
        OperatorInput::TypeInto(e, before);
    }

    // A function key acts on the page as the box stands: what was typed is
    // judged first, as if the box had been left. F3 (Continue) on the surge
    // set-up page with "9,709" typed in the magnitude keeps the magnitude.
    void aFunctionKeyTakesWhatWasTypedFirst() {
        Form* page = Bring(QStringLiteral("frmSurgeBatchTestSetup"));
        QVERIFY(page);
        auto* box = page->findChild<QLineEdit*>(QStringLiteral("MaskEdBoxSPMagnitude"));
        QVERIFY(box && Reachable(box));
        OperatorInput::TypeInto(box, QStringLiteral("5"));
        const QString before = TextOf(box);
        OperatorInput::TypeKeys(box, QStringLiteral("9,709"));
        QCOMPARE(TextOf(box), QStringLiteral("9,709"));
        Env().Boxes().clear();
        OperatorInput::PressKey(page, Qt::Key_F3);
        QCOMPARE(TextOf(box), before);
        QCOMPARE(VB::CSng(modSetupPage::Field(G().gSetupData, kSSMagnitude)), 5.0f);
        if (FormRuntime::Instance().ActiveForm() == page)
            QCOMPARE(StatusOf(page), QStringLiteral("\"9,709\" is not a number. Surge-pulse magnitude stays 5."));
    }
};

KESTREL_QTEST_REGISTER(TypedNumbersTest);

// The offscreen screen is the smallest the program starts on, 1024 x 768.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!kestrel::test::UseSmallestOffscreenScreen(dir.path())) return 2;
    QApplication app(argc, argv);
    return kestrel::test::RunQtTests(argc, argv);
}

#include "test_TypedNumbers.moc"
