// The review's reader of the heating characterization data file
// (ReadTestData) on any bytes: the records read, or a refusal with
// "Error in ReadTestData: <reason>"; the records given back are one line per
// record, each of seven TAB-separated fields, and element 0 stays empty.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "server/core/ServerState.h"
#include "tests/support/HeatingCharAccess.h"

#include <memory>

namespace {

std::unique_ptr<clsTestHeatingChar> gEngine;

void Init() {
    kestrel::fuzz::InitServerState();
    gEngine = std::make_unique<clsTestHeatingChar>();
    HeatingCharAccess::DataFolder(*gEngine) = State().Core.DataRoot + QStringLiteral("Heating\\Fuzz\\");
    HeatingCharAccess::BaseName(*gEngine) = QStringLiteral("fz");
}

void FuzzOne(const uint8_t* data, size_t size) {
    using A = HeatingCharAccess;
    kestrel::fuzz::WriteInput(QStringLiteral("CommonAppData/Quorvane/Data/Heating/Fuzz/fz_HtgChar.txt"), data, size);
    clsTestHeatingChar& h = *gEngine;
    QString err;
    if (A::ReadTestData(h, err)) {
        kestrel::fuzz::FuzzCheck(err.isEmpty(), "a message with a read");
        const VBArray& lines = A::ReviewLines(h);
        kestrel::fuzz::FuzzCheck(lines.LBound() == 0 && lines.UBound() == A::RecordCount(h), "not one line a record");
        kestrel::fuzz::FuzzCheck(lines.get(0).toString().isEmpty(), "element 0 holds a line");
        for (int k = 1; k <= lines.UBound(); ++k)
            kestrel::fuzz::FuzzCheck(lines.get(k).toString().count(QLatin1Char('\t')) == 6, "a line of other than 7 fields");
        kestrel::fuzz::FuzzCheck(A::CurrState(h) >= kHCStateRampUp1 && A::CurrState(h) <= kHCStateDone,
                                 "a state out of range");
    } else {
        kestrel::fuzz::FuzzCheck(err.startsWith(QStringLiteral("Error in ReadTestData: ")), "a refusal without its reason");
    }
}

}  // namespace

KESTREL_FUZZ_TARGET(fuzz_heating_records, Init, FuzzOne)
