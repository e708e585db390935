// One sequential A/D scan (channels, samples, period, trigger and the power
// switching around it) is the type library's ExecSeqSetupInfo record. Gain is
// the library range code, set by the scan routines; readPeriod is the seconds
// between conversions and, on return, the period the board used.
#pragma once

#include "interface/generated/Records.h"
