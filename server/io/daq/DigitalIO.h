// Discovery of a board's digital ports.
#pragma once

#include <QString>
#include <cstdint>

namespace DigitalIO {

// Port kinds: 1 output, 2 input (5 and 10 their scan kinds, 17 and 34 the bit kinds).
// Returns the number of ports of that kind, configuring ports to it where the
// board allows; progAbility, defaultPort, defaultNumBits and firstBit describe
// the first port counted. Raises VBError (source "DigitalIO.FindPortsOfType").
int16_t FindPortsOfType(int32_t board, int16_t portType, int16_t& progAbility, int16_t& defaultPort,
                        int16_t& defaultNumBits, int16_t& firstBit);
QString PortTypeName(int16_t portType);
QString DigitalIOErrText(int code);

} // namespace DigitalIO
