/*
 * Loads and checks the interface settings and splices the interface into a Cauer ladder as one
 * more R and C pair. The check takes the ladder's stage count, so the ladder has to be read first.
 */
#include "sim/CaseInterface.h"

#include <cmath>

namespace Sim {

void ReadCaseInterfaceSettings(SimIni& ini, const QString& section, CaseInterfaceTruth& t) {
    ini.Int(section, QStringLiteral("CaseStages"), t.caseStages);
    ini.Num(section, QStringLiteral("InterfaceR"), t.interfaceR);
    ini.Num(section, QStringLiteral("InterfaceC"), t.interfaceC);
}

std::vector<SettingProblem> CheckCaseInterface(const CaseInterfaceTruth& t, size_t ladderStages,
                                               const QString& section) {
    std::vector<SettingProblem> out;
    if (t.caseStages < 0 || size_t(t.caseStages) > ladderStages)
        out.push_back({section, QStringLiteral("CaseStages"),
                       QStringLiteral("must be 0 (no interface) to %1, the stages of CauerR").arg(ladderStages)});
    if (!std::isfinite(t.interfaceR) || t.interfaceR < 0.0)
        out.push_back({section, QStringLiteral("InterfaceR"), QStringLiteral("must be a resistance of 0 K/W or more")});
    if (!std::isfinite(t.interfaceC) || t.interfaceC <= 0.0)
        out.push_back({section, QStringLiteral("InterfaceC"), QStringLiteral("must be a positive capacitance")});
    // Zero resistance passes the test above because it is valid without an interface; a stage that
    // is to be inserted needs more.
    if (t.caseStages > 0 && t.interfaceR <= 0.0)
        out.push_back({section, QStringLiteral("InterfaceR"), QStringLiteral("must be positive where CaseStages is set")});
    return out;
}

void InsertCaseInterface(const CaseInterfaceTruth& t, std::vector<double>& cauerR, std::vector<double>& cauerC) {
    if (t.caseStages <= 0 || t.interfaceR <= 0.0) return;
    const size_t at = size_t(t.caseStages);
    // Both lists are tested before either is changed, so they stay paired. A position equal to the
    // length is allowed and appends the stage at the end.
    if (at > cauerR.size() || at > cauerC.size()) return;
    // With CaseStages 2 and InterfaceR 0.5, the ladder {0.3, 0.7, 1.0} becomes {0.3, 0.7, 0.5,
    // 1.0}.
    cauerR.insert(cauerR.begin() + long(at), t.interfaceR);
    cauerC.insert(cauerC.begin() + long(at), t.interfaceC);
}

}  // namespace Sim
