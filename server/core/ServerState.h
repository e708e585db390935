// All server-wide state, one struct per owning module, held in one place.
// clsTestMgr creates it; tests reset it with ResetServerState().
//
// To add a module's state: include its header and add one member below.
#pragma once

#include "server/core/BoosterState.h"
#include "server/core/CoreState.h"
#include "server/core/InstrumentState.h"
#include "server/core/MessageState.h"
#include "server/core/SysParamsState.h"
#include "server/core/TablesState.h"
#include "server/core/config/SetupState.h"
#include "server/engines/calib/CalibState.h"
#include "server/engines/calib/InstrCalState.h"
#include "server/engines/heating/HeatingState.h"
#include "server/engines/pulse/PCycTarnState.h"
#include "server/engines/pulse/PwrCycleState.h"
#include "server/engines/resist/ResistState.h"
#include "server/engines/pulse/PowerPulseState.h"
#include "server/io/daq/modDasState.h"
#include "server/io/daq/modRegistersState.h"
#include "server/io/numeric/NumericTjState.h"
#include "server/io/ops/OpsPulseState.h"
#include "server/io/ops/OpsTimingState.h"
#include "server/io/ops/OpsState.h"
#include "server/io/serial/CommState.h"
#include "server/io/radiometer/RadiometerState.h"
#include "server/io/serial/AccessoryState.h"

struct ServerState {
    CoreState Core;
    SysParamsState Sys;
    BoosterState Booster;
    TablesState Tables;
    InstrumentState Instr;
    MessageState Msg;
    SetupState Setup;
    CalibState Calib;
    InstrCalContext InstrCal;
    HeatingState Heating;
    PowerPulseState Pulse;
    DasState Das;
    RegistersState Regs;
    CommState Comm;
    RadiometerState Radiometer;
    AccessoryState Accessory;
    OpsState Ops;
    OpsPulseState OpsPulse;
    OpsTimingState OpsTiming;
    PCycTarnState Tarn;
    PwrCycleState PwrCyc;
    NumericTjState NumericTj;
    ResistState Resist;
};

// The one instance (created on first use).
ServerState& State();
// Replaces every module's state by its initial values.
void ResetServerState();
