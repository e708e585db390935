// The system parameter file sysparam.dat on any bytes: read into the system
// parameters, or refused with a VBError from ReadWriteSysParamFile; the
// limits derived from what was read are finite.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "common/VBError.h"
#include "server/core/ServerState.h"
#include "server/core/modIo.h"

namespace {

void Init() { kestrel::fuzz::InitServerState(); }

void FuzzOne(const uint8_t* data, size_t size) {
    kestrel::fuzz::WriteInput("CommonAppData/Quorvane/sysparam.dat", data, size);
    try {
        if (modIo::ReadWriteSysParamFile("sysparam.dat", true)) modIo::DeriveSysLimits();
    } catch (const VBError& e) {
        kestrel::fuzz::FuzzCheck(!e.Description().isEmpty(), "a refusal without its reason");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_sysparam, Init, FuzzOne)
