// The booster file ($$booster<amps>.dat) and the wind-tunnel calibration
// ($$WindTunnel.dat) on any bytes: read or refused; a refused booster file
// changes none of the booster parameters and stays on disk as it was.
#include "FuzzServer.h"
#include "FuzzTarget.h"

#include "server/core/ServerState.h"
#include "server/core/modIo.h"

#include <QFile>

#include <cmath>

namespace {

void Init() { kestrel::fuzz::InitServerState(); }

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1) {
        const QString path = kestrel::fuzz::WriteInput("CommonAppData/Quorvane/$$booster200.dat", bytes);
        auto& bp = State().Booster.BoosterParams;
        bp = VBArray::Variants(1, 13);
        for (int i = 1; i <= 13; ++i) bp.set(i, Variant(double(i) * 1.5));
        const VBArray before = bp;
        if (!modIo::ReadWriteBoosterFile(true, 200.0f)) {
            for (int i = 1; i <= 13; ++i)
                kestrel::fuzz::FuzzCheck(bp.get(i) == before.get(i), "a refused booster file changed a parameter");
            kestrel::fuzz::FuzzCheck(ReadBytes(path) == bytes, "a refused booster file was changed on disk");
        }
    } else {
        kestrel::fuzz::WriteInput("CommonAppData/Quorvane/$$WindTunnel.dat", bytes);
        auto& b = State().Booster;
        (void)modIo::ReadWindTunnelCal();
        kestrel::fuzz::FuzzCheck(std::isfinite(b.AirFlowSlope) && std::isfinite(b.AirFlowOffset),
                                 "a wind-tunnel calibration that is not a number");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_booster_files, Init, FuzzOne)
