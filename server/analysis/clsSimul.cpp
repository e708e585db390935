/*
 * Runs wave simulations for a client by making this object the simulation task of the shared model
 * engine. A request has its shape and test type checked first, then a link of callbacks is
 * installed and the simulation runs inside the call. At each poll the engine pumps events and asks
 * the callbacks whether to go on; an abort that arrives with those events just sets a flag, which
 * that poll then reads. Graph data is packed afterwards from the results the engine keeps.
 */
#include "server/analysis/clsSimul.h"

#include "common/VBError.h"
#include "server/analysis/modModel.h"
#include "server/analysis/modModelServices.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"

#include <QCoreApplication>

namespace {
void PumpMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
}  // namespace

clsSimul::clsSimul() = default;

// The link's callbacks hold this object's address, so the link leaves the engine before the object
// goes. A link that another object has installed since then stays.
clsSimul::~clsSimul() {
    auto& task = modModel::Engine().simTask;
    if (task.owner == this) task = modModel::TaskLink();
}

bool clsSimul::RaiseUserMsgCb(const QString& msg) {
    QString m = msg;
    RaiseUserMsg(m);
    return !mAbort;
}

bool clsSimul::RaiseProgressDataCb(const Variant& updateInfo) {
    Variant info = updateInfo;
    bool cancel = false;
    RaiseProgressData(info, cancel);
    return !mAbort;
}

void clsSimul::AbortRun() { mAbort = true; }

bool clsSimul::RUNNING() { return mRunning; }

void clsSimul::GenerateWaveSimulation(Variant& indata, Variant& retData) {
    // Cleared for each request: a flag left set by an earlier abort would end this run at its
    // first poll.
    mAbort = false;
    modModelServices::Wire();
    try {
        const VBArray& req = modModel::RequestArray(indata, 5,
                                                    QStringLiteral("its test type, its model, its result file, its "
                                                                   "simulation type and its wave file"));
        State().Core.CurTestType = modModel::RequestTestType(req.get(1));
    } catch (const std::exception& e) {
        retData = Variant(QStringLiteral("Error in GenerateWaveSimulation: ") + modModel::ErrorDescription(e));
        return;
    }
    modModel::TaskLink link;
    link.registered = true;
    link.owner = this;
    link.Pump = PumpMessages;
    link.GetAbortFlag = [this] { return GetAbortFlag(); };
    link.RaiseUserMsg = [this](const QString& m) { return RaiseUserMsgCb(m); };
    link.RaiseProgressData = [this](const Variant& v) { return RaiseProgressDataCb(v); };
    modModel::Engine().simTask = link;
    // Whatever fails comes back as the request's message, never as an error
    // out of the call.
    try {
        modModel::RunWaveSimulation(indata, retData);
    } catch (const std::exception& e) {
        retData = Variant(QStringLiteral("Error in GenerateWaveSimulation: ") + modModel::ErrorDescription(e));
    }
}

QString clsSimul::GetTaskInfo(int16_t& simType) {
    const QString file = (simType == 0 || simType == 2) ? QStringLiteral("SimulInfo.rtf") : QStringLiteral("ArbInfo.rtf");
    QString text, err;
    if (!modFiles::RtfFileReader(file, text, err)) return QString();
    return text;
}

void clsSimul::GetGraphData(Variant& indata, Variant& retData) {
    modModelServices::Wire();
    modModel::PackSimGraphData(indata, retData);
}
