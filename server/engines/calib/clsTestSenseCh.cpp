#include "server/engines/calib/clsTestSenseCh.h"

clsTestSenseCh::clsTestSenseCh() = default;
clsTestSenseCh::~clsTestSenseCh() = default;
