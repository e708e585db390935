#include "server/core/checkout/clsTestBasic.h"

clsTestBasic::clsTestBasic() = default;
clsTestBasic::~clsTestBasic() = default;
