// State of the radiometer connection: the connection object (created
// on first use, closing the connection when the server state goes away) and
// the ready flag of the full preparation.
#pragma once

#include <memory>

class frmSpectrILightILT950;

struct RadiometerState {
    std::shared_ptr<frmSpectrILightILT950> Form;
    bool SpectroOpen = false;   // prepared and usable for measurements
};
