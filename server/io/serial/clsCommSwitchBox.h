// The switch box on the accessory serial link: found on COM1 or COM2 by
// SetUp, then driven one command at a time by DoCmd.
#pragma once

#include "interface/generated/clsCommSwitchBox.h"

#include <cstdint>

class clsCommSwitchBox : public _clsCommSwitchBox {
public:
    clsCommSwitchBox();
    ~clsCommSwitchBox() override;

    // "" when the box answered (its port is kept), else "Error in Setup: " + why.
    QString SetUp() override;
    // The box's reply as received, or "Error in DoCmd: " + the error text.
    // kCommSwitchBoxSet takes the four fields of a setting (an array, or one
    // text with the fields separated by ","); kCommSwitchBoxVersion asks for
    // the identity.
    QString DoCmd(CommSwitchBoxCmds& Cmd, Variant& data) override;
    QString Cleanup() override;

private:
    int16_t mPort = 0;
};
