// Server-wide values of the heating characterization engine and its modules.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

struct HeatingState {
    bool HeatingSetupActive = false;
    // The running heating characterization was started after a resistance
    // test (the hand-over values are in ResistState); one started by the
    // power-cycling engine is flagged in OpsState.
    bool HcAfterRtActive = false;
    // The heating-review flag: the data-file header omits the power line.
    bool ReviewMode = false;
    // Graph values are in millivolts rather than degC (element 1 of the
    // heating graph packets; set by the pulse set-up).
    bool MvFlag = false;
    // Base name of the heating data given by SetHcFileName.
    QString HcFileName;

    // The unpowered-equilibrium test of the final cooling: a history of up
    // to 16 values (entry 1 the newest), their abscissae, the value count
    // and the zero offset found at equilibrium.
    std::array<float, 17> EquiHistory{};
    std::array<float, 17> EquiAbscissa{};
    int32_t EquiCount = 0;
    float ZeroOffset = 0.0f;
};
