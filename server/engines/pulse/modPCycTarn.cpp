#include "server/engines/pulse/modPCycTarn.h"

#include "common/VBError.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"

namespace modPCycTarn {

namespace {

constexpr int32_t kErr = -2147221503;   // 80040001 hex

bool NoUnit() { return State().Sys.TarnUnitCount <= 0; }

void WriteSense() {
    bool force = true;
    modOps::SetSenseRegister(force);
}

// A port number outside the 32 ports would spill into the command bits and
// send another command.
int16_t PortIndex(int16_t port, const char* routine) {
    if (port < 1 || port > 32)
        throw VBError(kErr, QStringLiteral("modPCycTarn.") + QLatin1String(routine),
                      QStringLiteral("Cycler port number out of range (1 to 32): ") + QString::number(port));
    return int16_t(port - 1);
}

} // namespace

void WriteCycCmdByte() {
    const PCycTarnState& t = State().Tarn;
    modOps::WriteRelayRegister(int16_t(t.Engaged ? t.CmdValue : t.CmdValue + 128));
}

void ReleaseCmdLatch() {
    bool& senseOn = State().Instr.SenseOn;
    if (!senseOn) return;
    senseOn = false;
    WriteSense();
    modUtils::Wait(0.8f);
}

void StrobeCmdLatch() {
    ReleaseCmdLatch();
    bool& senseOn = State().Instr.SenseOn;
    senseOn = true;
    WriteSense();
    modUtils::Wait(0.8f);
    senseOn = false;
    WriteSense();
    modUtils::Wait(0.95f);
}

void SetDUTCmd(int16_t port) {
    if (NoUnit()) return;
    const int16_t index = PortIndex(port, "SetDUTCmd");
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.Engaged = false;
    ResetDUTsCmd();
    t.Engaged = false;
    t.LastPortIndex = index;
    t.CmdValue = index;
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void SelectPortCmd(int16_t port) {
    if (NoUnit()) return;
    const int16_t index = PortIndex(port, "SelectPortCmd");
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.LastPortIndex = index;
    t.CmdValue = int16_t(index + 32);
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void ResetDUTsCmd() {
    if (NoUnit()) return;
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.CmdValue = int16_t(t.LastPortIndex + 64);
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void ResetShortsCmd() {
    if (NoUnit()) return;
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.CmdValue = int16_t(t.LastPortIndex + 96);
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void ExecuteTarnTests() {
    if (NoUnit()) return;
    ResetShortsCmd();
    ResetDUTsCmd();
    for (int i = 0; i < 5; ++i) StrobeCmdLatch();
    for (int16_t port = 1; port <= 8; ++port) {
        SelectPortCmd(port);
        modUtils::Wait(0.8f);
    }
    ResetShortsCmd();
    for (int16_t port = 1; port <= 8; ++port) {
        SelectPortCmd(port);
        modUtils::Wait(0.8f);
        ResetShortsCmd();
    }
    ResetDUTsCmd();
    for (int16_t port = 1; port <= 8; ++port) SetDUTCmd(port);
    ResetDUTsCmd();
}

} // namespace modPCycTarn
