// The serial fixture with the accessory hooks of the configuration layer
// installed.
#pragma once

#include "tests/server/serial/SerialFixture.h"

#include "server/io/serial/modCommAccessory.h"

class AccessoryFixture : public SerialFixture {
protected:
    void SetUp() override {
        SerialFixture::SetUp();
        modComm::InstallAccessoryHooks();
    }
};
