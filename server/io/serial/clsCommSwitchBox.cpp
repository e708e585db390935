/*
 * Gives the switch box the same set-up and command steps as the part handler, but records no
 * in-use flag in the server state.
 */
#include "server/io/serial/clsCommSwitchBox.h"

#include "server/io/serial/modCommAccessory.h"

clsCommSwitchBox::clsCommSwitchBox() = default;
clsCommSwitchBox::~clsCommSwitchBox() = default;

QString clsCommSwitchBox::SetUp() {
    QString text;
    modComm::InitSwitchBox(mPort, text);
    return text.isEmpty() ? QString() : QStringLiteral("Error in Setup: ") + text;
}

QString clsCommSwitchBox::DoCmd(CommSwitchBoxCmds& Cmd, Variant& data) {
    QString reply;
    // Success is judged by the returned text, not by reply.
    const bool ok = !modComm::SendPPSwitchBoxCmd(mPort, Cmd, data, reply).isEmpty();
    return ok ? reply : QStringLiteral("Error in DoCmd: ") + reply;
}

QString clsCommSwitchBox::Cleanup() { return QString(); }
