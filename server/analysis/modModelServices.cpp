/*
 * Fills the model engine's Services from the server state, so the engine itself needs no knowledge
 * of the server. The log, file and memory hooks forward to the server's own routines on each call.
 * The folders, the spreadsheet flag, the comment and the heat channel are copied, so a later
 * change in the server state reaches the engine only through another Wire.
 */
#include "server/analysis/modModelServices.h"

#include "platform/folders/Folders.h"
#include "server/analysis/modModel.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modMessages.h"
#include "server/core/modUtils.h"

namespace modModelServices {

namespace {

// An empty path stays empty instead of becoming "/", which lets Wire see that a folder is not set.
QString Folder(const QString& systemPath) {
    QString p = Folders::FromSystem(systemPath);
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString DataDir(int which) {
    try {
        return Folder(State().Core.DataDirs.get(which).toString());
    } catch (...) {
        return QString();
    }
}

}  // namespace

void Wire() {
    modModel::Services& sv = modModel::Engine().services;
    ServerState& st = State();
    sv.LogTest = [](const QString& m) { modUtils::LogTest(m); };
    sv.AppendTabbedLine = [](const QString& path, const QStringList& cells, QString& err) {
        return modFiles::AppendTabbedLine(path, cells, err);
    };
    sv.LogMemoryStatus = [](bool append) { modMessages::LogMemoryStatus(append); };
    try {
        // A parameter that cannot be read switches the spreadsheet output off instead of failing
        // the request.
        sv.OutputXLSdata = st.Sys.SysParams.get(kSp_OutputXLSdata).toBool();
    } catch (...) {
        sv.OutputXLSdata = false;
    }
    sv.DataRoot = Folder(st.Core.DataRoot);
    sv.AppDataDir = Folder(st.Core.AppDataDir);
    const QString wave = DataDir(kDirWaveform);
    const QString cyc = DataDir(kDirPwrCycle);
    sv.WaveformDir = wave.isEmpty() ? QStringLiteral("Waveform/") : wave;
    sv.PwrCycleDir = cyc.isEmpty() ? QStringLiteral("PowerCycle/") : cyc;
    sv.DataFileComment = st.Setup.DataFileComment;
    sv.HeatChannel = st.Setup.HeatActiveSenseCh;
}

}  // namespace modModelServices
