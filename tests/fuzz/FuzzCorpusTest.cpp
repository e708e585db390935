// Replays every corpus file of tests/fuzz/corpus/<target>/ through its fuzz
// target's entry function, built normally: the corpora (seeds and the inputs
// that once broke a parser) stay passing in the ordinary test run.
#include "FuzzTarget.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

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

TEST_P(FuzzCorpus, EveryInputKeepsTheInvariants) {
    const kestrel::fuzz::Target* target = nullptr;
    for (const auto& t : kestrel::fuzz::Targets())
        if (GetParam() == t.name) target = &t;
    ASSERT_NE(target, nullptr);
    kestrel::fuzz::CommonInit();
    target->init();
    QStringList files;
    QDirIterator it(CorpusDir(GetParam()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    ASSERT_FALSE(files.isEmpty()) << "no corpus in " << CorpusDir(GetParam()).toStdString();
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        target->entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace
