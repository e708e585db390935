/*
 * Turns a command line into a listing or a run of the registered QtTest classes. RunQtTests sorts
 * the arguments into selections and options, then creates, executes and deletes one object per
 * class in turn and folds their results into one exit status. Listing reads only the meta-objects,
 * so it constructs no test object. The class list is shared state that registrations fill and
 * RunQtTests walks in order.
 */
#include "QtTestRunner.h"

#include "common/NumberLocale.h"

#include <QByteArray>
#include <QFile>
#include <QMetaMethod>
#include <QSet>
#include <QStringList>
#include <QtTest>

#include <cstdio>

namespace kestrel::test {

namespace {

// QtTest's own watchdog, set below the 60 s CTest time-out so that a hung
// function ends with its name and a stack trace instead of a bare time-out.
constexpr const char* kWatchdogMs = "55000";

// Fixture functions and data providers are private slots without arguments too, so only their
// names tell them apart: "adds" passes, "adds_data" does not.
bool IsTestFunction(const QMetaMethod& m) {
    if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private) return false;
    if (m.parameterCount() != 0) return false;
    const QByteArray name = m.name();
    static const QSet<QByteArray> fixtures{"initTestCase", "cleanupTestCase", "init", "cleanup",
                                           "initTestCase_data"};
    return !fixtures.contains(name) && !name.endsWith("_data");
}

} // namespace

// A local static is built at the first call, so registrations in other source files may append
// during static initialisation in whatever order they run.
QList<QtTestClass>& QtTestClasses() {
    static QList<QtTestClass> classes;
    return classes;
}

QStringList QtTestFunctions(const QMetaObject& meta) {
    QStringList names;
    // Starting past QObject's own methods leaves out its slots but still covers classes between
    // QObject and the test class.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (IsTestFunction(m)) {
            const QString name = QString::fromLatin1(m.name());
            // A slot declared in both a base and a derived class appears twice in the meta-object;
            // its name is kept once.
            if (!names.contains(name)) names.append(name);
        }
    }
    return names;
}

int RunQtTests(int argc, char** argv) {
    VB::PinNumberLocale();   // the application object, made before, took the user's locale
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", kWatchdogMs);

    QStringList options;    // passed on to every class
    QStringList selected;   // Class.function
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--list-tests")) list = true;
        else if (!arg.startsWith(QLatin1Char('-')) && arg.contains(QLatin1Char('.')) &&
                 !arg.contains(QLatin1Char('/')))
            selected.append(arg);
        else options.append(arg);
    }

    const QList<QtTestClass>& classes = QtTestClasses();
    if (list) {
        for (const QtTestClass& c : classes)
            for (const QString& f : QtTestFunctions(*c.meta))
                std::printf("%s.%s\n", c.meta->className(), qPrintable(f));
        std::fflush(stdout);
        return 0;
    }

    QSet<QString> unmatched(selected.begin(), selected.end());
    int status = 0;
    for (const QtTestClass& c : classes) {
        // The dot belongs to the prefix, so a selection of "PanelWide.opens" does not also match a
        // class "Panel".
        const QString prefix = QString::fromLatin1(c.meta->className()) + QLatin1Char('.');
        QStringList functions;
        for (const QString& s : selected) {
            if (s.startsWith(prefix)) {
                functions.append(s.mid(prefix.size()));
                unmatched.remove(s);
            }
        }
        // Without selections the function list stays empty and qExec runs the whole class.
        if (!selected.isEmpty() && functions.isEmpty()) continue;
        QStringList args{QString::fromLocal8Bit(argv[0])};
        args += options;
        args += functions;
        QObject* object = c.create();
        // qExec returns a failure count; OR-ing keeps a non-zero result but not a sum, so 2 and 3
        // give 3.
        status |= QTest::qExec(object, args);
        delete object;
    }
    for (const QString& s : unmatched) {
        std::fprintf(stderr, "No test function %s\n", qPrintable(s));
        status |= 1;
    }
    return status;
}

bool UseSmallestOffscreenScreen(const QString& folder) {
    const QString config = folder + QStringLiteral("/screen.json");
    QFile file(config);
    // The flush pushes buffered bytes out before the path is published; on failure the environment
    // stays unchanged.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1024, "height": 768,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0 ||
        !file.flush())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return true;
}

} // namespace kestrel::test
