// Server-wide flags of the heating characterization engine.
#pragma once

struct HeatingState {
    bool HeatingSetupActive = false;
};
