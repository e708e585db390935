// The transient data store as a review loads it (parameter file and samples
// files) on any bytes, given once as the parameter file and once as a
// samples file: each set loads or is refused with "Error in ReadTData: ...",
// a loaded set's curves have the length its parameters give (never more than
// a capture holds), and nothing the file claims is allocated beyond that.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "server/engines/heating/clsTData.h"

namespace {

void Init() { kestrel::fuzz::InitServerState(); }

const QByteArray kXml =
    "<?xml version=\"1.0\"?>\r\n<HeatingCharTest><ShortCoolingData><NumCollections>3</NumCollections>"
    "<TimeInterval>1E-06</TimeInterval><StartPt>1</StartPt><EndPt>4</EndPt></ShortCoolingData></HeatingCharTest>\r\n";
const QByteArray kSamples = " 1E-06         .5 \r\n 2E-06         .25 \r\n";

void Check(clsTData& s, const QString& err) {
    const auto loaded = s.LoadResults();
    kestrel::fuzz::FuzzCheck(!loaded[0], "the heating set loaded");
    for (int set = 1; set <= 3; ++set) {
        const auto* t = s.TDataT(set);
        const auto* z = s.TDataZ(set);
        if (!loaded[size_t(set)]) {
            kestrel::fuzz::FuzzCheck(!t && !z, "curves of a set that did not load");
            continue;
        }
        kestrel::fuzz::FuzzCheck(t && z && t->size() == z->size(), "curves of unequal length");
        const VBArray p = s.GetTParams(set);
        const int64_t n = int64_t(p.at<Variant>(clsTData::kEndPt).toLong()) -
                          int64_t(p.at<Variant>(clsTData::kStartPt).toLong()) + 1;
        kestrel::fuzz::FuzzCheck(int64_t(z->size()) == n, "curves of another length than the parameters give");
        kestrel::fuzz::FuzzCheck(n >= 1 && n <= clsTData::kMaxPoints, "a set larger than a capture");
    }
    if (!err.isEmpty()) kestrel::fuzz::FuzzCheck(err.startsWith("Error in ReadTData: "), "a refusal without its reason");
}

void LoadWith(const QByteArray& xml, const QByteArray& samples) {
    const QString dataDir = kestrel::fuzz::DataDir() + QStringLiteral("Heating/Fuzz/");
    kestrel::fuzz::WriteInput(QStringLiteral("CommonAppData/Quorvane/Data/Heating/Fuzz/f_TDat.xml"), xml);
    for (const char* suffix : {"_TDat2.txt", "_TDat3.txt", "_TDat4.txt"})
        kestrel::fuzz::WriteInput(QStringLiteral("CommonAppData/Quorvane/Data/Heating/Fuzz/f") + QLatin1String(suffix),
                                  samples);
    clsTData s;
    QString err;
    if (s.InitTData(dataDir, QStringLiteral("f"), true, false, err)) Check(s, err);
}

void FuzzOne(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    LoadWith(bytes, kSamples);
    LoadWith(kXml, bytes);
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_tdata, Init, FuzzOne)
