// Setup files (.stp) of every test type on any bytes: read into the setup
// state, or refused as damaged; a refused file changes neither the setup
// state nor the file on disk.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "server/core/ServerState.h"
#include "server/core/config/modSetupFile.h"

#include <QFile>

namespace {

void Init() { kestrel::fuzz::InitServerState(); }

void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The first byte chooses the test type the setup is read for (0 to 7).
    const int32_t type = data[0] % 8;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString path = kestrel::fuzz::WriteInput("CommonAppData/Quorvane/Data/fuzz.stp", bytes);
    const SetupState before = State().Setup;
    const int16_t gain = State().Instr.ServoGain;
    bool rd = true;
    if (!modSetupFile::ReadWriteSetupFile("fuzz.stp", rd, Variant(), type)) {
        const SetupState& st = State().Setup;
        kestrel::fuzz::FuzzCheck(st.CurSetupName == before.CurSetupName && st.SetupTitle == before.SetupTitle &&
                                     st.SetupVals == before.SetupVals && st.ChCalData == before.ChCalData,
                                 "a refused setup file changed the setup");
        kestrel::fuzz::FuzzCheck(State().Instr.ServoGain == gain, "a refused setup file changed the servo gain");
        QFile f(path);
        kestrel::fuzz::FuzzCheck(f.open(QIODevice::ReadOnly) && f.readAll() == bytes,
                                 "a refused setup file was changed on disk");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_setup_file, Init, FuzzOne)
