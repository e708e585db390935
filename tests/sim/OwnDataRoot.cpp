// Every test process of this program gets a data root of its own before any
// test runs: the simulated board keeps its bench in a file below the data
// root, and CTest runs the tests of this program in parallel processes, which
// must not share (and reset) one bench. A fixture that sets KESTREL_ROOT
// itself takes its own and then restores this one.
#include "tests/sim/OwnDataRoot.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

QByteArray& ProcessRoot() {
    static QByteArray root;
    return root;
}

const bool kOwnRoot = [] {
    ProcessRoot() = qgetenv("KESTREL_ROOT");
    if (!ProcessRoot().isEmpty()) return false;
    static QTemporaryDir dir;
    if (!dir.isValid()) return false;
    ProcessRoot() = dir.path().toLocal8Bit();
    qputenv("KESTREL_ROOT", ProcessRoot());
    return true;
}();

}  // namespace

namespace SimTest {

void RestoreProcessDataRoot() {
    if (ProcessRoot().isEmpty()) qunsetenv("KESTREL_ROOT");
    else qputenv("KESTREL_ROOT", ProcessRoot());
}

}  // namespace SimTest
