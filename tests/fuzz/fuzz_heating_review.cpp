// The heating data file as a review reads it (HeatingDataFileOK, CompReview)
// on any bytes: read, or refused with "Error in ...: <reason>"; the rows read
// are numbered 1 to n in order and the model has at most 8 stages.
#include "FuzzTarget.h"

#include "server/engines/heating/modHeatingIo.h"

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    using namespace modHeatingIo;
    const QString path = kestrel::fuzz::WriteInput(QStringLiteral("dev_HtgChar.txt"), data, size);
    QString err;
    if (!HeatingDataFileOK(path, err))
        kestrel::fuzz::FuzzCheck(err.startsWith("Error in HeatingDataFileOK: "), "a refusal without its reason");
    HtgReviewData rec = HtgReviewData::Empty();
    if (CompReview(path, rec, err)) {
        for (size_t i = 0; i < rec.Rows.size(); ++i)
            kestrel::fuzz::FuzzCheck(rec.Rows[i].row == int(i + 1), "rows out of order");
        kestrel::fuzz::FuzzCheck(rec.ModelCount >= 0 && rec.ModelCount <= 8, "a model count out of 0 to 8");
    } else if (!err.isEmpty()) {
        kestrel::fuzz::FuzzCheck(err.startsWith("Error in CompReview: "), "a refusal without its reason");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_heating_review, Init, FuzzOne)
