// The part handler on the accessory serial link.
#pragma once

#include "interface/generated/clsCommPartHandler.h"

class clsCommPartHandler : public _clsCommPartHandler {
public:
    clsCommPartHandler();
    ~clsCommPartHandler() override;
};
