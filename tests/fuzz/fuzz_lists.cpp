// Condition lists and matrices (thermal resistance list and matrix, heating
// list) on any bytes: read into a setup state or refused, never a crash.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "server/core/ServerState.h"
#include "server/core/config/modLists.h"

#include "common/VBError.h"

namespace {

void Init() { kestrel::fuzz::InitServerState(); }

void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const QString path = kestrel::fuzz::WriteInput("CommonAppData/Quorvane/Data/fuzz.lst", data + 1, size - 1);
    SetupState st = State().Setup;
    try {
    switch (data[0] % 3) {
    case 0: (void)modLists::ReadResistMatrixInto(st, path); break;
    case 1: (void)modLists::ReadResistListInto(st, path); break;
    default: (void)modLists::ReadHeatingListInto(st, path); break;
    }
    } catch (const VBError&) {
        return;
    }
    // What was read packs into the client's arrays.
    Variant packed;
    (void)modLists::RMSetupPack(st, packed);
    (void)modLists::RLSetupPack(st, packed);
    (void)modLists::HLSetupPack(st, packed);
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_lists, Init, FuzzOne)
