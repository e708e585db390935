// The part handler on the accessory serial link: found on COM1 or COM2 by
// SetUp, then driven one command at a time by DoCmd.
#pragma once

#include "interface/generated/clsCommPartHandler.h"

#include <cstdint>

class clsCommPartHandler : public _clsCommPartHandler {
public:
    clsCommPartHandler();
    ~clsCommPartHandler() override;

    // "" when the handler answered (its port is kept), else "Error in Setup: " + why.
    QString SetUp() override;
    // The handler's reply as received, or "Error in DoCmd: " + the error text.
    // PartHandlerInUse follows the success of the command.
    QString DoCmd(CommPartHandlerCmds& Cmd, Variant& data) override;
    QString Cleanup() override;

private:
    int16_t mPort = 0;
};
