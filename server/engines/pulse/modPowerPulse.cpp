#include "server/engines/pulse/modPowerPulse.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "common/VBFile.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"

#include <QFileInfo>

#include <algorithm>

#include <cmath>

namespace modPowerPulse {

void SetPreloadLimit(const Variant& preload) { State().Pulse.OperatorPreload = VB::CSng(preload); }

QString PPParamDataStatus(float amps, bool& bUpdate) {
    auto& s = State();
    try {
        s.Pulse.ParamsFound = false;
        const VBArray& t = s.Setup.PPParamTable;
        if (t.dims() != 2 || t.UBound(2) < 1 || t.UBound(2) < t.LBound(2))
            return QStringLiteral("There is no existing pulse parameter data for this device.\r\n"
                                  "Perform a Power Pulse test at this current level to establish pulse parameters.");
        if (amps == 0.0f && s.Core.CurTestType == kTestPulse) amps = s.Pulse.CurPulseIamps;
        if (s.Sys.CurrHi == 0) throw VBError::DivisionByZero();
        if (double(amps) / double(s.Sys.CurrHi) < 0.01)
            return QStringLiteral("A pulse of ") + VB::Format(Variant(amps), QStringLiteral("0.0")) +
                   QStringLiteral(" amp is less than 1% of full-scale, too small for Surge Testing.");
        static const double kTol[] = {0.01, 0.03, 0.05, 0.07, 0.09};
        for (double tol : kTol) {
            for (int r = t.UBound(2); r >= t.LBound(2); --r) {
                const float colAmps = t.at<float>(1, r);
                if (std::fabs(double(amps) - double(colAmps)) < tol * double(amps)) {
                    const float pre = t.at<float>(2, r);
                    const float gain = t.at<float>(3, r);
                    if (bUpdate) {
                        s.Sys.Preload = pre;
                        s.Instr.ServoGain = VB::CInt(Variant(gain));
                    } else {
                        const float lim = s.Pulse.OperatorPreload;
                        if (s.Sys.BasalPreload + 0.05f > lim || lim > 5.0f) s.Sys.Preload = pre;
                        if (s.Instr.ServoGain < 1 || s.Instr.ServoGain > 30)
                            s.Instr.ServoGain = VB::CInt(Variant(gain));
                    }
                    s.Pulse.ParamsFound = true;
                    return QString();
                }
            }
        }
        return QStringLiteral("There is no existing pulse parameter data for a ") +
               VB::Format(Variant(amps), QStringLiteral("0.0")) +
               QStringLiteral(" amp pulse.\r\n Before trying to start a test, perform a Power Pulse test at "
                              "this current level to establish pulse parameters.");
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error in PPParamDataStatus:") +
                        ErrorText::ToVBError(std::current_exception()).Description());
        return QString();
    }
}

bool ResetPPParamTable(bool& force) {
    auto& s = State();
    if (!force && s.Pulse.ParamsFound) return true;
    if (force) s.Pulse.ParamsFound = false;
    s.Setup.PPParamTable = VBArray(VarType::Single, 1, 3, 0, 0);
    return s.Pulse.ParamsFound;
}

void UpdatePulseMagnitude() {
    auto& s = State();
    s.Pulse.CurPulseIamps = VB::CSng(s.Setup.SetupVals.get(10));
    s.Pulse.CurPulseFirstPulse = s.Pulse.CurPulseNumFirstPulses;
}

void WritePPPreloadLog(VBArray& lines, QString& errMsg) {
    try {
        if (lines.dims() != 1 || lines.count() < 1 || lines.get(lines.LBound()).toString().isEmpty()) return;
        auto& s = State();
        const QString folder = modFiles::DataPath(s.Core.DataDirs.get(kDirPulse).toString() +
                                                  s.Setup.CurSetupName + QStringLiteral("\\"));
        QString err;
        if (!modFiles::DirCheck(folder, err)) throw VBError(76, QStringLiteral("modPowerPulse"), err);
        const QString path = modFiles::OpenPath(folder + QStringLiteral("PPpre.txt"));
        const QFileInfo fi(path);
        const bool append = !fi.exists() || fi.size() <= 50000;
        VB::TextFile f(path, append ? VB::OpenMode::Append : VB::OpenMode::Output);
        const int last = std::min(lines.UBound(), 20);
        for (int i = lines.LBound(); i <= last; ++i) {
            const QString line = lines.get(i).toString();
            if (line.isEmpty()) break;
            f.PrintLine(line);
        }
        f.Close();
        for (int i = lines.LBound(); i <= lines.UBound(); ++i) lines.set(i, Variant(QString()));
    } catch (...) {
        errMsg = QStringLiteral("Error in modPowerPulse.WritePPPreloadLog: ") +
                 ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(errMsg);
    }
}

QString GetSortBinText() { return QString::number(State().Pulse.BinRelay); }

} // namespace modPowerPulse
