// The setup state and the setup services of clsSystem: the setup reset, the
// moves between a client's setup array and the setup state for every test
// type, and the setup members that load, save and delete setups.
//
// An incoming array is converted whole into a copy of the setup state and
// applied only when every field converted: a bad field raises the
// conversion's error and changes nothing.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"
#include "server/core/config/SetupState.h"

#include <QString>
#include <functional>

namespace modSetup {

// Runs the setup reset on the current setup state.
void ResetSetupData();
// The same on a given state (the items outside SetupState are left alone).
void ResetSetupInto(SetupState& st);

// clsSystem members.
void DeleteSetupFile();
void WriteSetupFile(TestTypes testType, Variant& info);
void Check4ExistingPCycFile(QString& fname, bool& bExisting);
void ReadWritePCyc4OnGoing(Variant& info, bool& bRead, VBArray& opParams);
void NewTestSupplyVset(Variant& info);
void ReadSetupFile(TestTypes testType, Variant& info, bool& bOK);
void GetSetupData(TestTypes& testType, Variant& info);

// Operating parameters (gain, preload, measurement delay) from the setup.
void LoadOpParamsFromSetup(VBArray& opParams);
// The die-attach array of field 17.
Variant DieAttachDataPack();

// The condition-file name (".._PCyc.dat") of a power-cycle data file name.
QString PCycDatFileName(const QString& name);

} // namespace modSetup
