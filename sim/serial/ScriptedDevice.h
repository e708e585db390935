// A serial device whose answers a function gives: each frame received (cut at
// CR or LF) is passed to the responder, and what it returns is sent back. With
// no responder the device only records (a write-only accessory, or a silent one).
#pragma once

#include "sim/serial/PtyDevice.h"

#include <functional>

namespace Sim {

class ScriptedDevice : public PtyDevice {
public:
    using Responder = std::function<QByteArray(const QByteArray& frame)>;
    explicit ScriptedDevice(Responder responder = {}) : mResponder(std::move(responder)) {}
    ~ScriptedDevice() override { Stop(); }
    void SetResponder(Responder r) {
        std::lock_guard<std::mutex> lock(mStateMutex);
        mResponder = std::move(r);
    }

protected:
    void OnFrame(const QByteArray& frame) override {
        if (!mResponder) return;
        const QByteArray answer = mResponder(frame);
        if (!answer.isEmpty()) Reply(answer);
    }

private:
    Responder mResponder;
};

} // namespace Sim
