/*
 * Wraps the part-handler calls of modComm as a set-up and command object; SetUp must find the port
 * before DoCmd can use it.
 */
#include "server/io/serial/clsCommPartHandler.h"

#include "server/core/ServerState.h"
#include "server/io/serial/modCommAccessory.h"

clsCommPartHandler::clsCommPartHandler() = default;
clsCommPartHandler::~clsCommPartHandler() = default;

QString clsCommPartHandler::SetUp() {
    QString text;
    modComm::InitPartsHandler(mPort, text);
    return text.isEmpty() ? QString() : QStringLiteral("Error in Setup: ") + text;
}

QString clsCommPartHandler::DoCmd(CommPartHandlerCmds& Cmd, Variant& data) {
    QString reply;
    // An empty return marks failure, and reply then holds the error text.
    const bool ok = !modComm::SendPartsHandlerCmd(mPort, Cmd, data, reply).isEmpty();
    State().Accessory.PartHandlerInUse = ok;
    return ok ? reply : QStringLiteral("Error in DoCmd: ") + reply;
}

QString clsCommPartHandler::Cleanup() { return QString(); }
