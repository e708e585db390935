/*
 * Owns the server's objects from start to shutdown. The constructor creates them, Init then
 * publishes the hidden form and the log sink, starts clsSystem and begins a new log, and the
 * accessors hand the same instances to clients as shared interface pointers. The destructor logs
 * the stop, drops its references, unloads the form and finally runs the process-ending hook. The
 * form pointer, bypass mode and log mark live in State().Core, which other server code shares, so
 * their order of setting and clearing matters.
 */
#include "server/core/clsTestMgr.h"

#include "common/VBError.h"
#include "platform/folders/Folders.h"
#include "server/analysis/clsRCModel.h"
#include "server/analysis/clsSimul.h"
#include "server/core/ServerState.h"
#include "server/core/checkout/clsTestBasic.h"
#include "server/core/config/modFiles.h"
#include "server/core/clsSystem.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modUtils.h"
#include "server/engines/calib/clsInstrCalib.h"
#include "server/engines/calib/clsTestCalib.h"
#include "server/engines/calib/clsTestSenseCh.h"
#include "server/engines/heating/clsAuxFcns.h"
#include "server/engines/heating/clsTestDb.h"
#include "server/engines/heating/clsTestHeatingChar.h"
#include "server/engines/pulse/clsTestPulse.h"
#include "server/engines/pulse/clsTestPwrCycle.h"
#include "server/engines/pulse/clsTestSurge.h"
#include "server/engines/resist/clsTestResist.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/serial/clsCommPartHandler.h"
#include "server/io/serial/clsCommSwitchBox.h"
#include "server/io/serial/modCommAccessory.h"

#include <QFile>

namespace {

// A function-local static is built on first use, so the hook can be set before any manager exists.
// It starts empty and is shared by the whole process.
std::function<void()>& EndProcessHook() {
    static std::function<void()> f;
    return f;
}

// Drops this owner's reference; the object lives on while a client still holds it. An exception
// stops here, because one leaving the manager's destructor would terminate the process and skip
// the remaining releases.
template <class T>
void ReleaseQuietly(std::shared_ptr<T>& p) {
    try {
        p.reset();
    } catch (...) {
    }
}

} // namespace

void clsTestMgr::SetEndProcess(std::function<void()> endProcess) { EndProcessHook() = std::move(endProcess); }

// The accessors return valid pointers as soon as this has run, even before Init. If a step throws,
// the destructor does not run, so the end-process hook is not called; the members already built
// clean up after themselves.
clsTestMgr::clsTestMgr() {
    mTaskSimul = std::make_shared<clsSimul>();
    mTaskRCModel = std::make_shared<clsRCModel>();
    mTestHeatingChar = std::make_shared<clsTestHeatingChar>();
    mTestPulse = std::make_shared<clsTestPulse>();
    mTestPwrCyc = std::make_shared<clsTestPwrCycle>();
    mTestSurge = std::make_shared<clsTestSurge>();
    mTestResist = std::make_shared<clsTestResist>();
    mTestCalib = std::make_shared<clsTestCalib>();
    mTestSenseCh = std::make_shared<clsTestSenseCh>();
    mTestBasic = std::make_shared<clsTestBasic>();
    mInstrCalib = std::make_shared<clsInstrCalib>();
    mSystem = std::make_shared<clsSystem>();
    mTaskAuxFcns = std::make_shared<clsAuxFcns>();
    mTestDb = std::make_shared<clsTestDb>();
    mForm = std::make_unique<frmTestMgr>();
    mCommPartHandler = std::make_shared<clsCommPartHandler>();
    mCommSwitchBox = std::make_shared<clsCommSwitchBox>();
    modComm::InstallAccessoryHooks();
}

clsTestMgr::~clsTestMgr() {
    // A certification its client left running: the power stage goes off.
    if (mInstrCalib) mInstrCalib->EndCertification();
    try {
        modUtils::LogTest(QStringLiteral("Test Manager stopped"));
    } catch (...) {
    }
    ReleaseQuietly(mTaskSimul);
    ReleaseQuietly(mTaskRCModel);
    ReleaseQuietly(mTestResist);
    ReleaseQuietly(mTestPulse);
    ReleaseQuietly(mTestPwrCyc);
    ReleaseQuietly(mTestSurge);
    ReleaseQuietly(mTestHeatingChar);
    ReleaseQuietly(mTestCalib);
    ReleaseQuietly(mTestSenseCh);
    ReleaseQuietly(mTestBasic);
    ReleaseQuietly(mTestDb);
    ReleaseQuietly(mCommPartHandler);
    ReleaseQuietly(mCommSwitchBox);
    ReleaseQuietly(mInstrCalib);
    ReleaseQuietly(mSystem);
    ReleaseQuietly(mTaskAuxFcns);
    // Cleared only if it still points at this form, since another manager may have registered its
    // own. It has to happen before the form is deleted, or the shared raw pointer would dangle.
    if (State().Core.TestMgrForm == mForm.get()) State().Core.TestMgrForm = nullptr;
    try {
        // Should Unload throw, the reset is skipped and the unique_ptr member deletes the form
        // after the destructor body.
        if (mForm) mForm->Unload();
        mForm.reset();
    } catch (...) {
    }
    // Must stay last: the hook may not return, so nothing after it can be relied on to run.
    if (EndProcessHook()) EndProcessHook()();
}

// Failure is reported through errmsg; bBypass is only read.
void clsTestMgr::Init(QString& errmsg, bool& bBypass) {
    // Lines logged while the server starts (warnings of a start that goes on)
    // go into the log the start line begins; a failed start rotates nothing.
    auto& core = State().Core;
    core.StartLogMark = kStartWithoutLines;
    try {
        // Set before mSystem->Init so that start-up code sees the mode of this call.
        State().Core.BypassMode = bBypass;
        errmsg.clear();
        State().Core.TestMgrForm = mForm.get();
        // The lambda captures nothing, so the numeric layer can go on using it after this manager
        // is gone.
        modNumeric::State().LogTest = [](const QString& m) { modUtils::LogTest(m); };
        mForm->Load();
        mSystem->Init(errmsg);
        if (!errmsg.isEmpty()) {
            core.StartLogMark = kNoStartInProgress;
            return;
        }
    } catch (const VBError& e) {
        // Reset before LogTest, so the error line is no longer logged as part of a start in
        // progress.
        core.StartLogMark = kNoStartInProgress;
        errmsg = QStringLiteral("Error in ClsTestMgr.Init: ") + e.Description();
        modUtils::LogTest(errmsg);
        return;
    } catch (const std::exception& e) {
        core.StartLogMark = kNoStartInProgress;
        errmsg = QStringLiteral("Error in ClsTestMgr.Init: ") + QString::fromLocal8Bit(e.what());
        modUtils::LogTest(errmsg);
        return;
    }
    // Reached only after a successful start. Failing to rotate the logs does not undo that start.
    try {
        modFiles::ResetLogFiles();
    } catch (...) {
    }
    modUtils::LogTest(QStringLiteral("Test Manager (") + State().Core.QuorvaneVersionNum +
                          QStringLiteral(") started"),
                      true);
}

std::shared_ptr<_clsTestBasic> clsTestMgr::TestBasic() { return mTestBasic; }
std::shared_ptr<_clsTestSenseCh> clsTestMgr::TestSenseCh() { return mTestSenseCh; }
std::shared_ptr<_clsTestCalib> clsTestMgr::TestCalib() { return mTestCalib; }
std::shared_ptr<_clsInstrCalib> clsTestMgr::InstrCalib() { return mInstrCalib; }
std::shared_ptr<_clsSystem> clsTestMgr::System() { return mSystem; }
std::shared_ptr<_clsAuxFcns> clsTestMgr::TaskAuxFcns() { return mTaskAuxFcns; }
std::shared_ptr<_clsTestResist> clsTestMgr::TestResist() { return mTestResist; }
std::shared_ptr<_clsTestPulse> clsTestMgr::TestPulse() { return mTestPulse; }
std::shared_ptr<_clsTestPwrCycle> clsTestMgr::TestPwrCyc() { return mTestPwrCyc; }
std::shared_ptr<_clsTestSurge> clsTestMgr::TestSurge() { return mTestSurge; }
std::shared_ptr<_clsTestHeatingChar> clsTestMgr::TestHeatingChar() { return mTestHeatingChar; }
std::shared_ptr<_clsRCModel> clsTestMgr::TaskRCModel() { return mTaskRCModel; }
std::shared_ptr<_clsSimul> clsTestMgr::TaskSimul() { return mTaskSimul; }
std::shared_ptr<_clsTestDb> clsTestMgr::TestDb() { return mTestDb; }
std::shared_ptr<_clsCommPartHandler> clsTestMgr::CommPartHandler() { return mCommPartHandler; }
std::shared_ptr<_clsCommSwitchBox> clsTestMgr::CommSwitchBox() { return mCommSwitchBox; }
