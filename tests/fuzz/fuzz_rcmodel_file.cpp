// RC model files (<name>_RCModel.txt) on any bytes: the Cauer or Foster
// network is read with 1 to 300 stages, or the read gives its error text;
// nothing is sized by a stage count before the count is checked.
#include "FuzzTarget.h"

#include "ui/shell/modRcModelFiles.h"

namespace {

void Init() {
    // A Foster-only file gets its Cauer section from the converter; here a
    // converter that refuses, so the file is only read.
    modRcModelFiles::SetFosterToCauer(
        [](const std::vector<double>&, const std::vector<double>&, std::vector<double>&, std::vector<double>&) {
            return QStringLiteral("no conversion while fuzzing");
        });
}

void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const QString path = kestrel::fuzz::WriteInput(QStringLiteral("fuzz_RCModel.txt"), data + 1, size - 1);
    std::vector<double> R, C;
    int16_t n = -1;
    const QString err = modRcModelFiles::ReadRcModelFile(path, R, C, n, data[0] & 1);
    if (err.isEmpty()) {
        kestrel::fuzz::FuzzCheck(n >= 1 && n < modRcModelFiles::kMaxStages, "a model with a stage count out of range");
        kestrel::fuzz::FuzzCheck(R.size() == size_t(n) && C.size() == size_t(n), "a model whose tables are not its stages");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_rcmodel_file, Init, FuzzOne)
