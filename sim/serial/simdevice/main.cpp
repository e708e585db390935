// sim_serial_device: one simulated serial device in a process of its own, so
// that the server's serial layer has no way to wait for it: its replies come
// as late as they come, and when the process ends the line hangs up as it does
// when a device is unplugged or switched off.
//
//   sim_serial_device [--booster | --wind-tunnel] [--answer FRAME=REPLY]... [--delay-ms N] [--cut N]
//
//   --booster          Booster supplies behind a Prologix controller: one
//                      supply at GPIB address 5 (see BoosterBus).
//   --wind-tunnel      The wind tunnel's controller (see SimAccessory); its
//                      output is set on the bench of KESTREL_ROOT.
//   --answer F=R       Otherwise a scripted device: the frame F (cut at CR or
//                      LF, without its terminator) is answered with R; other
//                      frames get no answer. \r, \n and \\ are escapes in R.
//   --delay-ms N       Every reply goes out N ms after its frame arrived.
//   --cut N            The first reply goes out cut to its first N bytes; the
//                      device then answers nothing more.
//
// On start the program writes the path to open (a link to its pseudo-terminal)
// as one line on standard output. It runs until its standard input closes.
#include "sim/serial/BoosterBus.h"
#include "sim/serial/ScriptedDevice.h"
#include "sim/serial/SimAccessory.h"

#include <QByteArray>
#include <QHash>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

QByteArray Unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

int Usage() {
    std::fprintf(stderr, "usage: sim_serial_device [--booster | --wind-tunnel] [--answer FRAME=REPLY]... [--delay-ms N] [--cut N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool booster = false, tunnel = false;
    QHash<QByteArray, QByteArray> answers;
    int delayMs = 0;
    long cut = -1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--booster") {
            booster = true;
        } else if (a == "--wind-tunnel") {
            tunnel = true;
        } else if (a == "--answer" && hasValue) {
            const QByteArray pair = argv[++i];
            const qsizetype eq = pair.indexOf('=');
            if (eq <= 0) return Usage();
            answers.insert(pair.left(eq), Unescape(pair.mid(eq + 1)));
        } else if (a == "--delay-ms" && hasValue) {
            delayMs = std::atoi(argv[++i]);
        } else if (a == "--cut" && hasValue) {
            cut = std::atol(argv[++i]);
        } else {
            return Usage();
        }
    }

    std::unique_ptr<Sim::PtyDevice> device;
    if (booster) {
        Sim::SimSupply supply;
        supply.address = 5;
        device = std::make_unique<Sim::BoosterBus>(Sim::BoosterBus::Link::Prologix, std::vector<Sim::SimSupply>{supply});
    } else if (tunnel) {
        device = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::WindTunnel);
    } else {
        device = std::make_unique<Sim::ScriptedDevice>(
            [answers](const QByteArray& frame) { return answers.value(frame); });
    }
    device->StandAlone();
    device->SetReplyDelay(delayMs);
    if (cut >= 0) device->CutNextReply(cut);
    QString err;
    if (!device->Start(&err)) {
        std::fprintf(stderr, "sim_serial_device: %s\n", err.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", device->LinkPath().toLocal8Bit().constData());
    std::fflush(stdout);

    char buf[256];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    device->Stop();
    return 0;
}
