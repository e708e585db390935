/*
 * Holds the single state object that the pages share and fills part of it from the test server.
 * The object is created at the first call of G(). RefreshSysInfo goes through TheSystem, so
 * gTestMgr must be set before it is called.
 */
#include "ui/shell/modGlobals.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/Enums.h"

namespace modGlobals {

namespace {
QuorvaneState& Instance() {
    static QuorvaneState state;
    return state;
}
} // namespace

QuorvaneState& G() { return Instance(); }

// Assigns fresh values into the same object, so references obtained from G() earlier stay valid.
void ResetProgramState() { Instance() = QuorvaneState(); }

std::shared_ptr<_clsSystem> TheSystem() {
    if (!G().gTestMgr) throw VBError(91, "TheSystem", "Object variable or With block variable not set");
    return G().gTestMgr->System();
}

// The members are set one after another. A conversion that raises halfway leaves the earlier ones
// new and the later ones as they were.
void RefreshSysInfo() {
    QuorvaneState& g = G();
    const Variant infoV = TheSystem()->SysInfo();
    const VBArray& info = infoV.array();
    g.gCalDate = info.get(kSysInfoCalData);
    g.gModelName = VB::CStr(info.get(kSysInfoKs7Model));
    g.gModelIsB = g.gModelName.contains(QLatin1Char('B'), Qt::CaseSensitive);
    g.gSerialNum = VB::CLng(info.get(kSysInfoSerialNum));
    g.gDataDir = VB::CStr(info.get(kSysInfoDataDir));
    g.gTestDirs = info.get(kSysInfoTestDirs);
    g.gCurrLo = VB::CSng(info.get(kSysInfoCurrLo));
    g.gCurrHi = VB::CSng(info.get(kSysInfoCurrHi));
    g.gTcCalOk = VB::CBool(info.get(kSysInfoTcCalOk));
    g.gAirFlowCalOk = VB::CBool(info.get(kSysInfoAirFlowCalOk));
    g.gBoosterSerial = VB::CStr(info.get(kSysInfoBoosterSerNum));
    g.gBoosterCalDate = VB::CStr(info.get(kSysInfoBoosterCalDate));
    g.gTarnUnitCount = VB::CInt(info.get(kSysTarnUnitCountAvailable));
}

} // namespace modGlobals
