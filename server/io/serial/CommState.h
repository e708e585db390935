// State of the serial-device module: the last serial error, the serial links,
// the IEEE-488 post-command delay and the booster supplies.
#pragma once

#include <QString>

#include <cstdint>

struct CommLinkStateRec {
    bool RelayLinkOpen = false;       // the serial relay link has been initialised
    bool BoosterIdentified = false;   // a booster supply passed the identity check
    bool SlaveIdentified = false;     // the slave supply passed it too
};

struct CommState {
    QString LastCommError;
    CommLinkStateRec CommLinkState;
    float IEEECmdDelay = 0.0f;        // seconds waited before every IEEE-488 transfer

    // Booster supplies.
    QString BoosterMasterAddr;
    QString BoosterSlaveAddr;
    float LastBoosterV = 0.0f;
    float LastBoosterI = 0.0f;
    bool BoostersReady = false;
    bool BoosterSetUp = false;
    int16_t HeatSinkCount = 0;
    QString BoosterAdjLog;
    bool TwoTermBooster = false;
    float ICmdVolts = 0.0f;
};
