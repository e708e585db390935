#include "server/io/serial/clsCommSwitchBox.h"

clsCommSwitchBox::clsCommSwitchBox() = default;
clsCommSwitchBox::~clsCommSwitchBox() = default;
