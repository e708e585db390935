// The system checkout task.
#pragma once

#include "interface/generated/clsTestBasic.h"

class clsTestBasic : public _clsTestBasic {
public:
    clsTestBasic();
    ~clsTestBasic() override;
};
