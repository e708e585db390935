/*
 * Counts the digital ports of a board that can serve in a wanted direction, first from each
 * device's configured masks and then, where these do not settle it, by trying to configure the
 * port. Error printing and stopping are switched off in the library before the search, so a failed
 * query comes back as a code and is raised as a VBError with the library's text. Since the trial
 * really configures ports, a search can leave the board's directions changed.
 */
#include "server/io/daq/DigitalIO.h"

#include "common/VBError.h"
#include "platform/daq/cbw.h"

namespace DigitalIO {

namespace {
constexpr int32_t kErrNumber = -2147221503;

QString LibMessage(int code) {
    char buf[ERRSTRLEN + 1] = {0};
    cbGetErrMsg(code, buf);
    return QString::fromLatin1(buf);   // cut at the terminating zero
}

void SetErrorMode() {
    if (cbErrHandling(DONTPRINT, DONTSTOP) != NOERRORS)
        throw VBError(kErrNumber, QStringLiteral("DigitalIO.FindPortsOfType"),
                      QStringLiteral("cbErrHandling call failed."));
}
} // namespace

QString DigitalIOErrText(int code) {
    return QStringLiteral("Error: ") + QString::number(code) + QStringLiteral(" occurred. (") +
           LibMessage(code) + QStringLiteral(")");
}

QString PortTypeName(int16_t portType) {
    static const char* ordinals[] = {"FIRST", "SECOND", "THIRD", "FOURTH",
                                     "FIFTH", "SIXTH", "SEVENTH", "EIGHTH"};
    static const char* parts[] = {"PORTA", "PORTB", "PORTCL", "PORTCH"};
    if (portType == AUXPORT) return QStringLiteral("AUXPORT");
    // Four parts follow one another in each group, so an offset of 6 gives group 6 / 4 = 1 and
    // part 6 % 4 = 2, which is SECONDPORTCL.
    const int i = portType - FIRSTPORTA;
    if (i < 0 || i >= 32) return QStringLiteral("INVALIDPORT");
    return QString::fromLatin1(ordinals[i / 4]) + QString::fromLatin1(parts[i % 4]);
}

int16_t FindPortsOfType(int32_t board, int16_t portType, int16_t& progAbility, int16_t& defaultPort,
                        int16_t& defaultNumBits, int16_t& firstBit) {
    SetErrorMode();
    const int kindDir = (portType == 1 || portType == 5 || portType == 17) ? DIGITALOUT : DIGITALIN;
    const bool bitKind = portType == 17 || portType == 34;
    int numDevs = 0;
    int rc = cbGetConfig(BOARDINFO, board, 0, BIDINUMDEVS, &numDevs);
    if (rc != NOERRORS)
        throw VBError(kErrNumber, QStringLiteral("DigitalIO.FindPortsOfType"), DigitalIOErrText(rc));
    int16_t count = 0;
    progAbility = -1;
    defaultPort = -1;
    defaultNumBits = 0;
    firstBit = 0;
    for (int dev = 0; dev < numDevs; ++dev) {
        int inMask = 0, outMask = 0, type = 0, bits = 0;
        rc = cbGetConfig(DIGITALINFO, board, dev, DIINMASK, &inMask);
        if (rc == NOERRORS) rc = cbGetConfig(DIGITALINFO, board, dev, DIOUTMASK, &outMask);
        if (rc == NOERRORS) rc = cbGetConfig(DIGITALINFO, board, dev, DIDEVTYPE, &type);
        if (rc == NOERRORS) rc = cbGetConfig(DIGITALINFO, board, dev, DINUMBITS, &bits);
        if (rc != NOERRORS)
            throw VBError(kErrNumber, QStringLiteral("DigitalIO.FindPortsOfType"), DigitalIOErrText(rc));
        if (dev == 0 && type == FIRSTPORTCL) firstBit = 16;
        // A port is taken without being configured when its mask for the wanted direction covers
        // all its bits: with 8 bits that is (1 << 8) - 1 = 255. Its ability then stays -1.
        const int mask = kindDir == DIGITALOUT ? outMask : inMask;
        const bool overlap = (inMask & outMask) != 0;
        int16_t ability = -1;
        bool counted = false;
        if (overlap) {
            ability = 0;   // bit-programmable
            counted = true;
        } else if (mask != 0 && mask == ((1 << bits) - 1)) {
            counted = true;   // already of this kind
        } else if (bitKind && type == AUXPORT) {
            // A refused trial is no error here: the port is simply left out of the count.
            if (cbDConfigBit(board, AUXPORT, 0, kindDir) == NOERRORS) { ability = 2; counted = true; }
        } else if (cbDConfigPort(board, type, kindDir) == NOERRORS) {
            ability = 1;
            counted = true;
        }
        if (!counted) continue;
        // Later ports only raise the count. When none is counted, the outputs keep -1, -1 and 0
        // from above.
        if (count == 0) {
            progAbility = ability;
            defaultPort = int16_t(type);
            if (ability == 0) {
                int n = 0;
                // Counts the bits set in both masks, so an overlap of 0x0F gives 4.
                for (int m = outMask & inMask; m; m >>= 1) n += (m & 1);
                defaultNumBits = int16_t(n);
            } else {
                defaultNumBits = int16_t(bits);
            }
        }
        ++count;
    }
    SetErrorMode();
    return count;
}

} // namespace DigitalIO
