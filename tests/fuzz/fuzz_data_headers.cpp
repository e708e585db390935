// The heating data-file header as a review reads it from the stored heating
// file (ReadHtgDataHdr) on any bytes: three lines or none, never a crash.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "common/VBError.h"
#include "server/core/config/modDataHdrs.h"

namespace {

void Init() { kestrel::fuzz::InitServerState(); }

void FuzzOne(const uint8_t* data, size_t size) {
    kestrel::fuzz::WriteInput("CommonAppData/Quorvane/Data/Heating/dev_HtgChar.txt", data, size);
    QString name = kestrel::fuzz::DataDir() + "Heating/dev_HtgSim.txt";
    QStringList lines;
    try {
        if (modDataHdrs::ReadHtgDataHdr(name, lines))
            kestrel::fuzz::FuzzCheck(lines.size() == 3, "a heating header of other than three lines");
        else
            kestrel::fuzz::FuzzCheck(lines.size() <= 2, "a refused heating header with its lines");
    } catch (const VBError&) {
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_data_headers, Init, FuzzOne)
