/*
 * Sends commands to the power cycler by placing a byte on the relay register and strobing a
 * sense-register bit. The public commands go through Serialised, so one sequence finishes before
 * the next begins, while the Raw functions do the work and call one another directly. Going
 * through Serialised from inside a command would only queue the inner step until the outer one had
 * ended. Last port, command value and engaged flag live in State().Tarn, and a reset acts on the
 * port that was stored last.
 */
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
    // Port 32 gives index 31, the largest that fits bits 0 to 4. Port 33 would give 32, which is
    // the select-port command for port 1.
    if (port < 1 || port > 32)
        throw VBError(kErr, QStringLiteral("modPCycTarn.") + QLatin1String(routine),
                      QStringLiteral("Cycler port number out of range (1 to 32): ") + QString::number(port));
    return int16_t(port - 1);
}

} // namespace

void WriteCycCmdByte() {
    const PCycTarnState& t = State().Tarn;
    // Selecting port 5 gives 4 + 32 = 36 while cycling is engaged, and 36 + 128 = 164 while it is
    // not.
    modOps::WriteRelayRegister(int16_t(t.Engaged ? t.CmdValue : t.CmdValue + 128));
}

void ReleaseCmdLatch() {
    bool& senseOn = State().Instr.SenseOn;
    // Costs no wait when the bit is already low, so callers may use it freely before they change
    // the byte.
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

// The commands themselves, run while the register is ours.
void RawSetDUTCmd(int16_t port);
void RawSelectPortCmd(int16_t port);
void RawResetDUTsCmd();
void RawResetShortsCmd();
void RawExecuteTarnTests();

void RawSetDUTCmd(int16_t port) {
    if (NoUnit()) return;
    const int16_t index = PortIndex(port, "SetDUTCmd");
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.Engaged = false;
    // Runs before LastPortIndex changes, so it resets at the previous port. Going from port 3 to
    // port 5 strobes 2 + 64 + 128 = 194 first and then 4 + 128 = 132.
    RawResetDUTsCmd();
    t.Engaged = false;
    t.LastPortIndex = index;
    t.CmdValue = index;
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void RawSelectPortCmd(int16_t port) {
    if (NoUnit()) return;
    const int16_t index = PortIndex(port, "SelectPortCmd");
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.LastPortIndex = index;
    t.CmdValue = int16_t(index + 32);
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void RawResetDUTsCmd() {
    if (NoUnit()) return;
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.CmdValue = int16_t(t.LastPortIndex + 64);
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void RawResetShortsCmd() {
    if (NoUnit()) return;
    PCycTarnState& t = State().Tarn;
    ReleaseCmdLatch();
    t.CmdValue = int16_t(t.LastPortIndex + 96);
    WriteCycCmdByte();
    StrobeCmdLatch();
}

void RawExecuteTarnTests() {
    if (NoUnit()) return;
    RawResetShortsCmd();
    RawResetDUTsCmd();
    // Strobes the reset-DUTs byte that is still on the register five more times.
    for (int i = 0; i < 5; ++i) StrobeCmdLatch();
    for (int16_t port = 1; port <= 8; ++port) {
        RawSelectPortCmd(port);
        modUtils::Wait(0.8f);
    }
    RawResetShortsCmd();
    for (int16_t port = 1; port <= 8; ++port) {
        RawSelectPortCmd(port);
        modUtils::Wait(0.8f);
        RawResetShortsCmd();
    }
    RawResetDUTsCmd();
    for (int16_t port = 1; port <= 8; ++port) RawSetDUTCmd(port);
    RawResetDUTsCmd();
}


namespace {

// A command whose strobe yields to the message loop lets a client call in; a
// second command started then would change the byte under the strobe. It is
// queued instead and runs when the first is done, in the order of arrival.
void Serialised(std::function<void()> body) {
    PCycTarnState& t = State().Tarn;
    if (t.Busy) {
        // The caller returns before its command has run, and an error in it then surfaces in the
        // call that empties the queue.
        t.Pending.push_back(std::move(body));
        return;
    }
    struct Release {
        // After an error the queued commands are dropped with it.
        ~Release() {
            State().Tarn.Busy = false;
            State().Tarn.Pending.clear();
        }
    };
    {
        t.Busy = true;
        Release r;
        body();
        // The queue is looked at afresh each time, because a command being run here can yield and
        // let further ones be added.
        while (!State().Tarn.Pending.empty()) {
            auto next = std::move(State().Tarn.Pending.front());
            State().Tarn.Pending.pop_front();
            next();
        }
    }
}

} // namespace

void SetDUTCmd(int16_t port) {
    if (NoUnit()) return;
    // Checked before queuing, so a bad port number is thrown to the caller who passed it.
    PortIndex(port, "SetDUTCmd");
    Serialised([port] { RawSetDUTCmd(port); });
}
void SelectPortCmd(int16_t port) {
    if (NoUnit()) return;
    PortIndex(port, "SelectPortCmd");
    Serialised([port] { RawSelectPortCmd(port); });
}
void ResetDUTsCmd() {
    Serialised([] { RawResetDUTsCmd(); });
}
void ResetShortsCmd() {
    Serialised([] { RawResetShortsCmd(); });
}
void EngageCyclingCmd(bool bEnable) {
    if (NoUnit()) return;
    // Queued like the others, since it rewrites the register: the last command value stays and
    // only bit 7 changes.
    Serialised([bEnable] {
        State().Tarn.Engaged = bEnable;
        WriteCycCmdByte();
    });
}
void ExecuteTarnTests() {
    Serialised([] { RawExecuteTarnTests(); });
}
bool CommandBusy() { return State().Tarn.Busy; }

} // namespace modPCycTarn
