// The serial wind tunnel's drive with its failure: a tunnel that is found but
// does not take a command gives its error text (empty when every command was
// taken, and when no tunnel was found: SetSerialWindSpeed's silent case).
#pragma once

#include <QString>
#include <cstdint>

namespace modOps {

QString SetSerialWindSpeedChecked(float flow, int16_t units);

} // namespace modOps
