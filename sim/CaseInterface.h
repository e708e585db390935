// The contact between a device's case and the heat sink: a thermal
// interface (dry, greased, a pad) of its own resistance and a small
// capacitance, put into the device's Cauer ladder after the stages that end at
// the case. The same device measured with two contacts (the transient
// dual-interface method) differs only in this stage.
#pragma once

#include "sim/SimIni.h"

#include <QString>

#include <vector>

namespace Sim {

struct CaseInterfaceTruth {
    int caseStages = 0;            // Cauer stages from the junction to the case (0: no interface)
    double interfaceR = 0.0;       // K/W, case to sink
    double interfaceC = 0.001;     // J/K
};

// Reads CaseStages, InterfaceR and InterfaceC of a channel section.
void ReadCaseInterfaceSettings(SimIni& ini, const QString& section, CaseInterfaceTruth& t);
// Problems of the settings against the ladder they go into.
std::vector<SettingProblem> CheckCaseInterface(const CaseInterfaceTruth& t, size_t ladderStages, const QString& section);
// The ladder with the interface stage after the first caseStages stages
// (unchanged without an interface).
void InsertCaseInterface(const CaseInterfaceTruth& t, std::vector<double>& cauerR, std::vector<double>& cauerC);

}  // namespace Sim
