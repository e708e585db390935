// METSParams.xml on any bytes: the parameters are read; a file that is no
// XML keeps the defaults untouched (without a message); a value that does
// not fit stops the read with its message. What was read is accepted or
// refused with a VBError by the analysis it is handed to.
#include "FuzzTarget.h"

#include "common/VBError.h"
#include "server/analysis/clsMETS.h"

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    const QString path = kestrel::fuzz::WriteInput(QStringLiteral("METSParams.xml"), data, size);
    clsMETS mets(path);
    clsMETS::ParamSet p = mets.DefaultParamSet();
    QString err;
    if (mets.ReadMETSParams(p, err)) {
        try {
            mets.let_ParamSet(p);
        } catch (const VBError&) {
        }
    } else if (err.isEmpty()) {
        kestrel::fuzz::FuzzCheck(p == mets.DefaultParamSet(), "an unreadable parameter file changed the parameters");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_mets_params, Init, FuzzOne)
