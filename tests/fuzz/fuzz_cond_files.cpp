// Pulse and power-cycle condition files and pulse batch files on any bytes:
// a read succeeds or fails with its error message, and a failed read leaves
// the conditions as they were.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"
#include "server/core/config/modCondFiles.h"

#include <QDir>

namespace {

void Init() {
    kestrel::fuzz::InitServerState();
    QDir().mkpath(kestrel::fuzz::DataDir() + "PowerCycle/S1");
    QDir().mkpath(kestrel::fuzz::DataDir() + "PPBatch");
    State().Sys.SysParams.set(kSp_PwrAccType, Variant(1.0));
}

// The first byte picks the reader by its remainder by 3 and the rest becomes the file: 7 gives 1,
// a pulse condition file. An empty input has no such byte and is skipped.
void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint8_t which = data[0] % 3;
    auto& pc = State().Setup.PCycSetup;
    // The setup is shared by all inputs of the process, so it is reset for each one. 50 and 5.5
    // are marks to compare after a refusal; both are exact in binary floating point, so == is
    // reliable.
    pc = PCycSetupItems{};
    pc.DC = 50;
    pc.PowerI = 5.5f;
    if (which == 0) {
        kestrel::fuzz::WriteInput("CommonAppData/Quorvane/Data/PowerCycle/S1/run1_PCyc.dat", data + 1, size - 1);
        QString path = kestrel::fuzz::DataDir() + "PowerCycle/S1/run1_PCyc.txt";
        bool rd = true;
        if (!modCondFiles::ReadWritePCycTestCondDat(path, rd)) {
            kestrel::fuzz::FuzzCheck(!pc.ErrMess.isEmpty(), "a refused condition file without a message");
            kestrel::fuzz::FuzzCheck(pc.DC == 50 && pc.PowerI == 5.5f, "a refused condition file changed the conditions");
        }
    } else if (which == 1) {
        kestrel::fuzz::WriteInput("CommonAppData/Quorvane/Data/Pulse/p1_Pul.dat", data + 1, size - 1);
        QString name = kestrel::fuzz::DataDir() + "Pulse/p1_Pul.txt";
        bool rd = true;
        (void)modCondFiles::ReadWritePPTestCondDat(name, rd);
    } else {
        kestrel::fuzz::WriteInput("CommonAppData/Quorvane/Data/PPBatch/b1.txt", data + 1, size - 1);
        QStringList sent;
        modCondFiles::SwitchBoxCommandHook() = [&](const QStringList& f) { sent = f; };
        bool load = true;
        int32_t index = 0;
        QString err;
        modCondFiles::AccessPPBatchData(load, index, err, "b1.txt");
        kestrel::fuzz::FuzzCheck(index >= 0, "a negative count of batch lines");
        if (err.isEmpty() && index > 0) {
            load = false;
            const int32_t count = index;
            for (int32_t i : {1, count}) {
                index = i;
                modCondFiles::AccessPPBatchData(load, index, err, "b1.txt");
            }
        }
        // The hook refers to the local list sent, so it must not outlive this branch.
        modCondFiles::SwitchBoxCommandHook() = nullptr;
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_cond_files, Init, FuzzOne)
