/*
 * Loads and unloads the server form, each a no-op when repeated; unloading stops the timer before
 * closing an open serial port.
 */
#include "server/core/frmTestMgr.h"

frmTestMgr::frmTestMgr() = default;

frmTestMgr::~frmTestMgr() = default;

void frmTestMgr::Load() {
    if (mLoaded) return;
    mLoaded = true;
    lblErrMsg = QStringLiteral("Welcome to the Quillfen Test Server!");
    lblAIData = QString();
}

void frmTestMgr::Unload() {
    if (!mLoaded) return;
    Timer1.setEnabled(false);
    if (MSComm1.isOpen()) MSComm1.close();
    mLoaded = false;
}
