// Quorvane under a decimal-comma locale (the program started with
// LANG=C.UTF-8 and LC_NUMERIC=de_DE.UTF-8, main.cpp). The regional-settings
// check looks at the currency format alone: the number format leaves it
// content, a whole de_DE.UTF-8 locale shows its warning, whose OK ends the
// program. The operator's resistance road from the main page (two powers
// with decimals typed into the list page's grid, the real emberline started
// under the same locale) leaves the same data files and shows the same
// texts on its run page as the road in the C locale; the pages meanwhile run
// with the C library's number locale on the comma.
#include "LocalePages.h"

#include "../roads/ResistRoad.h"

#include "DecimalCommaLocale.h"
#include "QtTestRunner.h"

#include "ui/shell/frmSystemRegionalSettingsWarning.h"

#include <QDirIterator>
#include <QLocale>
#include <QRegularExpression>

#include <clocale>

using namespace RoadSupport;
using kestrel::test::ScopedCLocale;
using kestrel::test::ScopedEnvironment;

namespace {

QList<QPair<QByteArray, QByteArray>> EnvironmentOf(const QString& text) {
    QList<QPair<QByteArray, QByteArray>> out;
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out.append({item.section(QLatin1Char('='), 0, 0).toLatin1(), item.section(QLatin1Char('='), 1).toLatin1()});
    return out;
}

// What the road leaves: the files of the data folder and what the run page
// shows in its labels.
struct RoadResult {
    QMap<QString, QString> files;
    QStringList shown;
};

} // namespace

class LocalePagesTest : public QObject {
    Q_OBJECT
    Road road;

    // The resistance road of two powers typed with decimals, the server and
    // this process as the environment and the C library's LC_NUMERIC say.
    RoadResult ResistanceRoad(const QList<QPair<QByteArray, QByteArray>>& env, const char* numeric) {
        RoadResult r;
        ScopedEnvironment scoped(env);
        ScopedCLocale c(LC_NUMERIC, numeric);
        if (!c.ok()) {
            QTest::qFail("the C library's number locale could not be set", __FILE__, __LINE__);
            return r;
        }
        road.SetUp(kResistIni);
        if (QTest::currentTestFailed()) return r;
        modEnvChecks::SetMonetaryDecimalSource({});   // the program's own regional check
        road.Start();
        if (QTest::currentTestFailed()) return r;
        RunListOfPowers(road, "RoadList", {"2.5", "4.75"});
        if (QTest::currentTestFailed()) return r;
        for (const QString& label : LabelTextsOf(RtRun())) r.shown << kestrel::test::WithoutDates(label);
        QDirIterator it(road.Data(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            r.files.insert(path.mid(road.Data().size()), kestrel::test::WithoutDates(QString::fromLatin1(ReadAll(path))));
        }
        road.TearDown();
        return r;
    }

private slots:
    void initTestCase() { QVERIFY2(LocaleError().isEmpty(), qPrintable(LocaleError())); }
    void cleanup() {
        road.TearDown();
        QLocale::setDefault(QLocale::system());
    }

    // The check reads the user's currency format (LC_ALL, else LC_MONETARY,
    // else LANG); the number format plays no part.
    void currencyFormatDecidesTheRegionalCheck_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("passes");
        QTest::newRow("decimal-comma number format") << "LC_ALL=;LC_MONETARY=;LANG=C.UTF-8;LC_NUMERIC=de_DE.UTF-8" << true;
        QTest::newRow("whole locale de_DE") << "LC_ALL=de_DE.UTF-8" << false;
        QTest::newRow("currency format de_DE") << "LC_ALL=;LANG=C.UTF-8;LC_NUMERIC=C.UTF-8;LC_MONETARY=de_DE.UTF-8" << false;
        QTest::newRow("C locale") << "LC_ALL=C" << true;
        QTest::newRow("C.UTF-8") << "LC_ALL=;LC_MONETARY=;LC_NUMERIC=;LANG=C.UTF-8" << true;
    }
    void currencyFormatDecidesTheRegionalCheck() {
        QFETCH(QString, environment);
        QFETCH(bool, passes);
        ScopedEnvironment scoped(EnvironmentOf(environment));
        QCOMPARE(modEnvChecks::CheckRegionalSettings(), passes);
    }

    // Started with the whole locale de_DE.UTF-8: the warning with its texts,
    // and its OK ends the program before anything else is set up.
    void wholeDecimalCommaLocaleShowsTheWarningAndEnds() {
        ScopedEnvironment scoped(kestrel::test::AllCommaEnvironment());
        Env().SetUp();
        modEnvChecks::SetMonetaryDecimalSource({});
        auto shown = std::make_shared<QStringList>();
        WhenShown(QStringLiteral("frmSystemRegionalSettingsWarning"), [shown](Form* f) {
            *shown << f->windowTitle() << f->findChild<QLabel*>(QStringLiteral("lblInstructions1"))->text();
            Click(f->findChild<SonicClickButton*>(QStringLiteral("cmdOK")));
        });
        QVERIFY(!modStartup::Main({}));
        QVERIFY(modStartup::ProgramEnded());
        QCOMPARE(*shown, (QStringList{"Regional Settings Warning", "System Regional Settings are incorrect."}));
        QVERIFY(G().gBaseDir.isEmpty());
        QVERIFY(!G().gTestMgr);
    }

    // The same road, files and run page under the C locale and under the
    // decimal comma.
    void resistanceRoadEndsAsInTheCLocale() {
        QLocale::setDefault(QLocale::c());
        const RoadResult c = ResistanceRoad(kestrel::test::CEnvironment(), "C");
        if (QTest::currentTestFailed()) return;
        const QString data = c.files.value(c.files.keys().filter(QStringLiteral("RoadList_Eqx.txt")).value(0));
        // The second test at the power typed with decimals, 4.75 W.
        QVERIFY2(data.contains(QRegularExpression(QStringLiteral(R"(\n 1  \|  4\.7\d\d \|)"))),
                 qPrintable(c.files.keys().join(' ') + "\n" + data.right(1500)));
        QLocale::setDefault(QLocale::system());
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        const RoadResult comma = ResistanceRoad(kestrel::test::NumericCommaEnvironment(), kestrel::test::kDecimalCommaLocale);
        if (QTest::currentTestFailed()) return;
        // The engine's reads follow the virtual clock, which moves on while
        // a program waits for the other: the runs compare within the last
        // digits (RunDifference).
        QCOMPARE(comma.files.keys(), c.files.keys());
        for (auto it = c.files.begin(); it != c.files.end(); ++it) {
            const QString d = kestrel::test::RunDifference(it.value(), comma.files.value(it.key()), false);
            QVERIFY2(d.isEmpty(), qPrintable(it.key() + QStringLiteral(": ") + d));
        }
        const QString shown = kestrel::test::RunDifference(c.shown.join('\n'), comma.shown.join('\n'), false);
        QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("run page: ") + shown));
    }
};

KESTREL_QTEST_REGISTER(LocalePagesTest);
#include "test_LocalePages.moc"
