// The set-up fields every engine test of a simulated diode starts from: its
// name, comment, device type 1, and on all eight channels the linear
// calibration of the simulator's default diode (-500 degC/V, 0.65 V at 25 degC).
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"

inline void SetDiodeSetup(VBArray& a, const char* name, const char* comment) {
    a.set(kSFileName, Variant(name));
    a.set(kSFileComment, Variant(comment));
    a.set(kSDevType, Variant(int16_t(1)));
    VBArray cal(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        cal.set(ch, 1, Variant(-500.0));
        cal.set(ch, 2, Variant(25.0 + 500.0 * 0.65));
    }
    a.set(kSCalibArray, Variant(cal));
    a.set(kSJTCompType, Variant(int16_t(0)));
}
