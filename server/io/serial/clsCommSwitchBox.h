// The switch box on the accessory serial link.
#pragma once

#include "interface/generated/clsCommSwitchBox.h"

class clsCommSwitchBox : public _clsCommSwitchBox {
public:
    clsCommSwitchBox();
    ~clsCommSwitchBox() override;
};
