#include "server/engines/pulse/modPwrCycle.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"

namespace modPwrCycle {

void SelectSupplyVoltage() {
    auto& s = State();
    const auto& sp = s.Sys.SysParams;
    const double acc = sp.get(kSp_PwrAccType).isEmpty() ? 0.0 : VB::CDbl(sp.get(kSp_PwrAccType));
    float v = 0.0f;
    if (acc == 2) v = VB::CSng(sp.get(kSP_PwrCyclerV));
    else if (acc == 1 || s.Sys.IsBModel) v = VB::CSng(sp.get(kSP_3TermDevBoosterV));
    s.Setup.PCycSetup.PowerSuppV = v;
}

} // namespace modPwrCycle
