/*
 * Reads single values as plain numbers, turning a failed lookup or conversion into 0, so an
 * unreadable mode counts as not demo.
 */
#include "server/core/SysValues.h"

#include "common/VBConv.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"

namespace SysValues {

double SysParam(int item) {
    try {
        return VB::CDbl(State().Sys.SysParams.get(item));
    } catch (...) {
        return 0.0;
    }
}

bool DemoMode() {
    // The cast truncates: 2.9 still counts as mode 2.
    const int m = int(SysParam(kSP_AnalyzerMode));
    return m == 1 || m == 2;
}

bool Booster() { return SysParam(kSP_BoosterCurr) > 0.0; }

int DevType() {
    try {
        return int(VB::CDbl(State().Setup.SetupVals.get(1)));
    } catch (...) {
        return 0;
    }
}

} // namespace SysValues
