// R,Tau model files (<name>_RTModel.txt) on any bytes: the conversion either
// writes <name>_RCModel.txt whole, which the RC model reader then reads with
// the header's stage count, or gives its error text and writes nothing.
#include "FuzzTarget.h"

#include "ui/pages/analysis/modRTauModelFile.h"
#include "ui/shell/modRcModelFiles.h"

#include <QFile>

namespace {

void Init() {
    modRcModelFiles::SetFosterToCauer(
        [](const std::vector<double>&, const std::vector<double>&, std::vector<double>&, std::vector<double>&) {
            return QStringLiteral("no conversion while fuzzing");
        });
}

void FuzzOne(const uint8_t* data, size_t size) {
    const QString in = kestrel::fuzz::WriteInput(QStringLiteral("fuzz_RTModel.txt"), data, size);
    const QString base = in.left(in.size() - int(sizeof("_RTModel.txt") - 1));
    const QString out = base + QStringLiteral("_RCModel.txt");
    QFile::remove(out);
    const QString err = modRTauModelFile::ReadRTauFile(base);
    if (!err.isEmpty()) {
        kestrel::fuzz::FuzzCheck(!QFile::exists(out), "a refused R,Tau file left an RC model file");
        return;
    }
    kestrel::fuzz::FuzzCheck(QFile::exists(out), "a converted R,Tau file wrote no RC model file");
    std::vector<double> R, C;
    int16_t n = -1;
    // A file with only a Cauer header reads as Cauer, a Foster one asks the
    // (refusing) converter: either way the reader must not fail on the
    // stages the conversion wrote.
    const QString readErr = modRcModelFiles::ReadRcModelFile(base, R, C, n, true);
    if (readErr.isEmpty())
        kestrel::fuzz::FuzzCheck(n >= 1 && R.size() == size_t(n) && C.size() == size_t(n),
                                 "the converted model does not read back with its stages");
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_rtau_model_file, Init, FuzzOne)
