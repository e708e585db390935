#include "server/io/daq/AnalogIO.h"

#include "platform/daq/cbw.h"

namespace AnalogIO {

namespace {
QString LibMessage(int code) {
    char buf[ERRSTRLEN + 1] = {0};
    cbGetErrMsg(code, buf);
    return QString::fromLatin1(buf);
}

// The first input range code that accepts a one-sample read on channel 0.
int16_t FindAInRange(int32_t board) {
    auto tryCode = [&](int code) {
        uint16_t v = 0;
        return cbAIn(board, 0, code, &v) == NOERRORS;
    };
    for (int c = 0; c <= 23; ++c) if (tryCode(c)) return int16_t(c);
    for (int c = 100; c <= 114; ++c) if (tryCode(c)) return int16_t(c);
    for (int c = 200; c <= 205; ++c) if (tryCode(c)) return int16_t(c);
    return -1;
}
} // namespace

QString AnalogIOErrText(int code) {
    return QStringLiteral("Cannot run example program - error ") + QString::number(code) +
           QStringLiteral(" occurred. (") + LibMessage(code) + QStringLiteral(")");
}

int16_t FindAnalogChannels(int32_t board, int16_t kind, int16_t& resolution, int16_t& range,
                           int16_t& defaultChannel, int16_t& trigType, QString& errText) {
    cbErrHandling(DONTPRINT, DONTSTOP);
    int n = 0, res = 0;
    const int item = kind == 1 ? BINUMADCHANS : BINUMDACHANS;
    int rc = cbGetConfig(BOARDINFO, board, 0, item, &n);
    if (rc != NOERRORS) {
        errText = AnalogIOErrText(rc);
        cbErrHandling(DONTPRINT, DONTSTOP);
        return 0;
    }
    rc = cbGetConfig(BOARDINFO, board, 0, kind == 1 ? BIADRES : BIDACRES, &res);
    resolution = rc == NOERRORS ? int16_t(res) : 0;
    defaultChannel = 0;
    trigType = 0;
    if (n > 0) {
        // Outputs are not probed with a write: a write to D/A channel 0 is a
        // current command. The board's output range is the +-10 V range.
        range = kind == 1 ? FindAInRange(board) : int16_t(BIP10VOLTS);
    }
    cbErrHandling(DONTPRINT, DONTSTOP);
    return int16_t(n);
}

} // namespace AnalogIO
