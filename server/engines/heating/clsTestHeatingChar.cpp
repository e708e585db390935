#include "server/engines/heating/clsTestHeatingChar.h"

clsTestHeatingChar::clsTestHeatingChar() = default;
clsTestHeatingChar::~clsTestHeatingChar() = default;
