// One fuzz target: a parser of a stored file fed arbitrary bytes.
//
// Built two ways from the same source: with clang and libFuzzer
// (KESTREL_LIBFUZZER, scripts/fuzz.sh) the macro defines libFuzzer's entry
// points; in the normal build it registers the target with fuzz_corpus_tests,
// which replays every file of tests/fuzz/corpus/<target>/ through it.
//
// A target's entry function asserts its parser's invariants: the parser
// returns a value or refuses the input with a clear error (a VBError or a
// false result with a message), never crashes and never hangs; FuzzCheck
// fails the run when an invariant is broken.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::fuzz {

using Entry = void (*)(const uint8_t* data, size_t size);
using Init = void (*)();

struct Target {
    const char* name;
    Init init;
    Entry entry;
};

std::vector<Target>& Targets();

struct Registration {
    Registration(const char* name, Init init, Entry entry) { Targets().push_back({name, init, entry}); }
};

// Once per process: a Qt application object, a temporary data root
// (KESTREL_ROOT) with the program's folders, quiet logs, message boxes
// answered with their default button.
void CommonInit();
// The temporary data root.
const QString& Root();
// Writes the input into a file below the data root (parent folders made).
QString WriteInput(const QString& relativePath, const uint8_t* data, size_t size);
QString WriteInput(const QString& relativePath, const QByteArray& bytes);
// Fails the run (abort, with the message) when `ok` is false.
void FuzzCheck(bool ok, const char* what);

} // namespace kestrel::fuzz

#ifdef KESTREL_LIBFUZZER
#define KESTREL_FUZZ_TARGET(name, init, entry)                                   \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                          \
        ::kestrel::fuzz::CommonInit();                                            \
        init();                                                                   \
        return 0;                                                                 \
    }                                                                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
        entry(data, size);                                                        \
        return 0;                                                                 \
    }
#else
#define KESTREL_FUZZ_TARGET(name, init, entry) \
    static const ::kestrel::fuzz::Registration kFuzzRegistration_##name(#name, init, entry);
#endif
