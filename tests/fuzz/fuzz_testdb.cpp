// The resistance result reader (clsTestDb) on any bytes as a result file, in
// each record shape: read or refused, never a crash; a block's channel
// details never exceed 24, every row record names a line of the file, and
// the line records are one per line.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "common/VBFile.h"
#include "interface/generated/Enums.h"
#include "server/engines/heating/clsTestDb.h"

namespace {

void Init() { kestrel::fuzz::InitServerState(); }

void FuzzOne(const uint8_t* data, size_t size) {
    const QString path =
        kestrel::fuzz::WriteInput(QStringLiteral("CommonAppData/Quorvane/Data/Resist/fuzz_Res.txt"), data, size);
    QStringList lines;
    try {
        lines = VB::ReadAllLines(path);
    } catch (...) {
        return;
    }
    clsTestDb db;
    Variant rec;
    if (db.GetRecords(QStringLiteral("fuzz_Res.txt"), kRecTypeResist, rec) && rec.isArray()) {
        const VBArray& blocks = rec.array();
        for (int b = blocks.LBound(); b <= blocks.UBound(); ++b) {
            const Variant& block = blocks.at<Variant>(b);
            if (!block.isArray()) continue;
            const Variant& details = block.array().at<Variant>(13);
            kestrel::fuzz::FuzzCheck(details.isArray() && details.array().count() <= 25, "more than 24 details");
        }
    }
    if (db.GetRecords(QStringLiteral("fuzz_Res.txt"), kRecTypeResistLines, rec) && rec.isArray())
        kestrel::fuzz::FuzzCheck(rec.array().count() == lines.size(), "not one line record per line");
    if (db.GetRecords(QStringLiteral("fuzz_Res.txt"), kRecTypeResistLinesData, rec) && rec.isArray()) {
        const Variant& rows = rec.array().at<Variant>(2);
        if (rows.isArray())
            for (int r = rows.array().LBound(); r <= rows.array().UBound(); ++r) {
                const int line = rows.array().at<Variant>(r).array().at<Variant>(1).toLong();
                kestrel::fuzz::FuzzCheck(line >= 1 && line <= lines.size(), "a row record outside the file");
            }
    }
    Variant line(lines.value(0));
    Variant detail;
    db.ParseDetail(line, detail);
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_testdb, Init, FuzzOne)
