// Tables that the start-up creates empty and the engines and instrument
// operations fill during a run.
#pragma once

#include "common/Variant.h"

struct TablesState {
    VBArray TjLookupTable = VBArray(VarType::Single, 1, 8, 0, 510);
    VBArray TjSampleTable = VBArray(VarType::Single, 1, 8, 1, 750);
    VBArray PowerReadTable = VBArray(VarType::Single, 1, 5, 1, 325);
    VBArray ActiveChIndex = VBArray(VarType::Integer, 1, 30);
    VBArray CalPointTexts = VBArray(VarType::String, 0, 20, 0, 3);
    VBArray TestChannelTable = VBArray(VarType::Integer, 1, 8, 0, 9);
    VBArray TjCalTable = VBArray(VarType::Single, 1, 8, 1, 40);
    VBArray PortStatusTable = VBArray(VarType::Long, 1, 32);
    VBArray PortNextHcZrelTable = VBArray(VarType::Single, 1, 32);
};
