#include "server/engines/calib/clsInstrCalib.h"

clsInstrCalib::clsInstrCalib() = default;
clsInstrCalib::~clsInstrCalib() = default;
