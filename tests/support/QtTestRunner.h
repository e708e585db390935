// Runs QtTest classes of one test program, one function at a time if asked.
//
//   program --list-tests        prints Class.function, one a line, for every
//                               test function of every registered class
//   program Class.function ...  runs only those functions (each class's
//                               initTestCase/cleanupTestCase around them)
//   program [QtTest options]    runs every registered class in order
//
// Test classes are registered with KESTREL_QTEST_REGISTER(Class) in their own
// file and constructed only when they run (after the application object), or
// a single-class program uses KESTREL_QTEST_MAIN(Class) in place of QTEST_MAIN.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace kestrel::test {

struct QtTestClass {
    const QMetaObject* meta;
    std::function<QObject*()> create;
};

// The classes registered so far, in registration order.
QList<QtTestClass>& QtTestClasses();

template <class T>
struct QtTestRegistration {
    QtTestRegistration() { QtTestClasses().append({&T::staticMetaObject, [] { return new T; }}); }
};

// The test functions of a class as QtTest finds them (private slots without
// arguments, not the _data and init/cleanup functions).
QStringList QtTestFunctions(const QMetaObject& meta);

// Runs the registered classes as the arguments ask; returns the exit status.
// Sets QtTest's per-function watchdog below the CTest time-out unless
// QTEST_FUNCTION_TIMEOUT is set already.
int RunQtTests(int argc, char** argv);

// Points the offscreen platform at one screen of 1024 x 768 pixels at 96
// dots per inch, the smallest the program starts on. The screen's
// description is written into folder, which must outlive the application
// object; false when it cannot be written. Called before the application
// object is made.
bool UseSmallestOffscreenScreen(const QString& folder);

} // namespace kestrel::test

#define KESTREL_QTEST_CONCAT2(a, b) a##b
#define KESTREL_QTEST_CONCAT(a, b) KESTREL_QTEST_CONCAT2(a, b)
#define KESTREL_QTEST_REGISTER(Class)                                                    \
    static const ::kestrel::test::QtTestRegistration<Class> KESTREL_QTEST_CONCAT(         \
        kestrelQtTestRegistration_, __LINE__)

// main() of a program of one QtTest class that needs a QApplication.
#define KESTREL_QTEST_MAIN(Class)                                                        \
    KESTREL_QTEST_REGISTER(Class);                                                       \
    int main(int argc, char** argv) {                                                    \
        QApplication app(argc, argv);                                                    \
        return ::kestrel::test::RunQtTests(argc, argv);                                  \
    }
