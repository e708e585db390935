// Replays every corpus file of tests/fuzz/corpus/<target>/ through its fuzz
// target's entry function, built normally: the corpora (seeds and the inputs
// that once broke a parser) stay passing in the ordinary test run. A second
// test feeds each target seeded mutations of its corpus (the kinds libFuzzer
// makes: flipped bits, changed, erased, inserted and repeated bytes, cut
// inputs, splices of two inputs), so every test run also tries inputs nobody
// stored, without the sanitizer build scripts/fuzz.sh makes.
#include "FuzzTarget.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::vector<std::string> TargetNames() {
    std::vector<std::string> names;
    for (const auto& t : kestrel::fuzz::Targets()) names.push_back(t.name);
    return names;
}

QString CorpusDir(const std::string& target) {
    return qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fuzz/corpus/" + QString::fromStdString(target);
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

const kestrel::fuzz::Target* FindTarget(const std::string& name) {
    for (const auto& t : kestrel::fuzz::Targets())
        if (name == t.name) return &t;
    return nullptr;
}

// The corpus files of a target, sorted, with their bytes.
std::vector<std::pair<QString, QByteArray>> Corpus(const std::string& target) {
    QStringList files;
    QDirIterator it(CorpusDir(target), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    std::vector<std::pair<QString, QByteArray>> corpus;
    for (const QString& path : files) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) corpus.emplace_back(path, f.readAll());
    }
    return corpus;
}

void Feed(const kestrel::fuzz::Target& target, const QByteArray& bytes) {
    target.entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// One mutation of `in`, drawn from `rng`; `other` is a second input to splice with.
QByteArray Mutate(QByteArray in, const QByteArray& other, std::mt19937_64& rng) {
    auto below = [&rng](qsizetype n) { return n <= 0 ? qsizetype(0) : qsizetype(rng() % quint64(n)); };
    static const char kInteresting[] = {'\0', '\r', '\n', '=', ',', '|', '[', ']', '<', '>', '"', '-', '.',
                                        '9', 'e', char(0x7f), char(0x80), char(0xff), '\t', ' '};
    const int kind = int(rng() % 8);
    if (in.isEmpty() && kind != 3) return QByteArray(1, kInteresting[below(sizeof kInteresting)]);
    switch (kind) {
    case 0: {  // flip one bit
        const qsizetype i = below(in.size());
        in[i] = char(in[i] ^ (1 << (rng() % 8)));
        break;
    }
    case 1:  // a byte that means something to a text parser
        in[below(in.size())] = kInteresting[below(sizeof kInteresting)];
        break;
    case 2: {  // erase a run
        const qsizetype i = below(in.size());
        in.remove(i, 1 + below(std::min<qsizetype>(64, in.size() - i)));
        break;
    }
    case 3: {  // insert random bytes
        QByteArray bytes(1 + below(16), '\0');
        for (char& c : bytes) c = char(rng());
        in.insert(below(in.size() + 1), bytes);
        break;
    }
    case 4: {  // repeat a run (long numbers, long lines, repeated keys)
        const qsizetype i = below(in.size());
        const QByteArray run = in.mid(i, 1 + below(std::min<qsizetype>(32, in.size() - i)));
        in.insert(i, run.repeated(1 + int(below(64))));
        break;
    }
    case 5:  // cut short, as a truncated file
        in.truncate(below(in.size()));
        break;
    case 6:  // digits in place of a run: numbers out of every range
        in.replace(below(in.size()), 1, QByteArray::number(qint64(rng())) + "9999999999e999");
        break;
    default:  // splice with another input
        in = in.left(below(in.size() + 1)) + other.mid(below(other.size()));
        break;
    }
    return in.left(65536);
}

TEST_P(FuzzCorpus, EveryInputKeepsTheInvariants) {
    const kestrel::fuzz::Target* target = FindTarget(GetParam());
    ASSERT_NE(target, nullptr);
    kestrel::fuzz::CommonInit();
    target->init();
    const auto corpus = Corpus(GetParam());
    ASSERT_FALSE(corpus.empty()) << "no corpus in " << CorpusDir(GetParam()).toStdString();
    for (const auto& [path, bytes] : corpus) {
        SCOPED_TRACE(path.toStdString());
        Feed(*target, bytes);
    }
}

// The input being fed, kept where an abort can still write it out: a broken
// invariant aborts the program, and the input that broke it is what the
// developer needs (for the target's corpus once the parser is mended).
const QByteArray* gFedInput = nullptr;
char gDumpPath[4096];

extern "C" void DumpFedInput(int sig) {
    if (gFedInput != nullptr) {
        const int fd = ::open(gDumpPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, gFedInput->constData(), size_t(gFedInput->size()));
            ::close(fd);
            static const char kSaid[] = "the mutated input that broke the invariant is in ";
            n = ::write(2, kSaid, sizeof kSaid - 1);
            n = ::write(2, gDumpPath, std::strlen(gDumpPath));
            n = ::write(2, "\n", 1);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// About a thousand mutations of the corpus of each target, from a fixed seed
// per target: the same inputs in every run, so a failure is repeatable. A
// broken invariant aborts the program with the target's message, and the
// input is written to <build>/fuzz/crashes/<target>-mutation.
TEST_P(FuzzCorpus, SeededMutationsKeepTheInvariants) {
    const kestrel::fuzz::Target* target = FindTarget(GetParam());
    ASSERT_NE(target, nullptr);
    kestrel::fuzz::CommonInit();
    target->init();
    const auto corpus = Corpus(GetParam());
    ASSERT_FALSE(corpus.empty());
    const QString crashes = qEnvironmentVariable("KESTREL_BINARY_DIR", QDir::tempPath()) + "/fuzz/crashes";
    QDir().mkpath(crashes);
    const QByteArray dump = QFile::encodeName(crashes + "/" + QString::fromStdString(GetParam()) + "-mutation");
    ASSERT_LT(size_t(dump.size()), sizeof gDumpPath);
    std::memcpy(gDumpPath, dump.constData(), size_t(dump.size()) + 1);
    std::signal(SIGABRT, DumpFedInput);

    std::mt19937_64 rng(std::hash<std::string>{}(GetParam()));
    constexpr int kMutationsPerTarget = 1000;
    for (int n = 0; n < kMutationsPerTarget; ++n) {
        QByteArray input = corpus[size_t(n) % corpus.size()].second;
        const int depth = 1 + int(rng() % 4);
        for (int d = 0; d < depth; ++d) input = Mutate(input, corpus[rng() % corpus.size()].second, rng);
        gFedInput = &input;
        Feed(*target, input);
        gFedInput = nullptr;
    }
    std::signal(SIGABRT, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace
