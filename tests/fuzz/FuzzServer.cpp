/*
 * Gives fuzz targets a server state with simulated system values, a fixed virtual clock and data
 * folders below the fuzz root, set up once per process.
 */
#include "FuzzServer.h"

#include "FuzzTarget.h"

#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "platform/profile/Profile.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modGlobals.h"
#include "tests/support/SimulatedSystemValues.h"

#include <QDir>

namespace kestrel::fuzz {

QString AppDir() { return Root() + QStringLiteral("/CommonAppData/Quorvane/"); }
QString DataDir() { return AppDir() + QStringLiteral("Data/"); }

void InitServerState() {
    static frmTestMgr* form = nullptr;
    // Later calls return here, so changes made by earlier inputs are not reset.
    if (form) return;
    form = new frmTestMgr;
    Clock::UseVirtual(true);
    // A fixed time keeps results that depend on the clock repeatable.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
    ResetServerState();
    Profile::ClearCache();
    QDir().mkpath(DataDir());
    State().Core.TestMgrForm = form;
    QString err;
    FuzzCheck(modGlobals::DefineDisk(err), "the data folders cannot be made");
    SetSimulatedSystemValues(State());
}

} // namespace kestrel::fuzz
