// The server state a benchmark's engine starts from: a data root in a
// temporary folder and the system values the simulated analyzer's settings
// make true (scale factors, limits), with a set-up of one diode on channel 1.
#pragma once

#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/io/ops/modOps.h"
#include "sim/SimInstall.h"

#include <QDir>
#include <QString>

namespace BenchSystem {

// The data root under root, with folder made inside it.
inline void MatchDataRoot(const QString& root, const QString& folder) {
    ServerState& st = State();
    st.Core.AppDataDir = root + QStringLiteral("/CommonAppData/Quorvane/");
    st.Core.DataRoot = st.Core.AppDataDir + QStringLiteral("Data/");
    QDir().mkpath(st.Core.DataRoot + folder);
}

// Scale factors and limits as the analyzer's settings make them true;
// accessory is the power accessory type (0 none, 2 cycler units).
inline void MatchAnalyzer(const Sim::Settings& t, double accessory) {
    SysParamsState& sys = State().Sys;
    auto sf = [&](int i, double v) { sys.ScaleFactors.at<float>(i) = float(v); };
    sf(0, t.slopeTs); sf(1, t.vportVSense); sf(2, t.vportIHi); sf(3, t.slopeTr); sf(4, t.slopeTt);
    sf(5, t.iportVSense); sf(6, t.iportIHi); sf(8, t.vportILo); sf(9, t.vportIHi); sf(12, t.iportILo);
    sf(13, t.iportIHi); sf(18, t.icmdSlope); sf(24, t.opAmpOffset);
    sys.SysParams.set(kSP_CurrLimit, Variant(t.currLimit));
    sys.SysParams.set(kSp_AnalyzerModel, Variant(t.model));
    sys.SysParams.set(kSP_AnalyzerMode, Variant(0.0));
    sys.SysParams.set(kSP_BoosterCurr, Variant(0.0));
    sys.SysParams.set(kSp_PwrAccType, Variant(accessory));
    sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
    sys.CurrHi = int16_t(t.currLimit);
    sys.CurrLo = float(0.003 * t.currLimit);
    sys.StagePowerLimit = 85;
    sys.SysInfo.set(kSysInfoCurrLo, Variant(sys.CurrLo));
}

// A diode set-up (device type 1, sense set-up values as the fixtures use) named
// "Bench", channel 1 calibrated to the simulated device's K-factor.
inline void MatchDiodeSetup(const Sim::Settings& t) {
    ServerState& st = State();
    st.Setup.SetupVals.set(1, Variant(int16_t(1)));
    modOps::LoadDevTypeFlags();
    st.Setup.SetupVals.set(2, Variant(int16_t(20)));
    st.Setup.SetupVals.set(3, Variant(int16_t(0)));
    st.Setup.SetupVals.set(4, Variant(int16_t(0)));
    st.Setup.SetupVals.set(6, Variant(int16_t(100)));
    const Sim::DeviceTruth& d = t.channel[1];
    st.Setup.ChCalData.set(1, 1, Variant(d.kFactor));
    st.Setup.ChCalData.set(1, 2, Variant(25.0 - d.kFactor * d.vj25));
    st.Setup.CurSetupName = QStringLiteral("Bench");
}

} // namespace BenchSystem
