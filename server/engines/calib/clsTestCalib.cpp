#include "server/engines/calib/clsTestCalib.h"

clsTestCalib::clsTestCalib() = default;
clsTestCalib::~clsTestCalib() = default;
