/*
 * Obeys the chamber's text commands without ever replying, so a test learns the outcome from the
 * accessors, which lock the state mutex. A new set point also goes straight to the bench, whether
 * or not the chamber is running.
 */
#include "sim/serial/SimChamber.h"

#include "sim/Environment.h"

namespace Sim {

SimChamber::SimChamber() : mBench(&Bench()) {}

double SimChamber::SetPoint() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mSetPoint;
}
double SimChamber::Flow() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mFlow;
}
bool SimChamber::Running() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mRunning;
}
QList<QByteArray> SimChamber::Unknown() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mUnknown;
}

void SimChamber::OnFrame(const QByteArray& frame) {
    const QByteArray cmd = frame.trimmed();
    if (cmd.isEmpty()) return;
    bool ok = false;
    if (cmd.startsWith("TEMP ")) {
        const double v = cmd.mid(5).toDouble(&ok);
        if (ok) {
            mSetPoint = v;
            mBench->SetChamber(v);
        }
    } else if (cmd.startsWith("FLOW ")) {
        const double v = cmd.mid(5).toDouble(&ok);
        if (ok) mFlow = v;
    } else if (cmd == "RUN") {
        mRunning = ok = true;
    } else if (cmd == "STOP") {
        mRunning = false;
        ok = true;
    }
    // A known command with an unreadable number, such as "TEMP abc", also ends up here, and the
    // earlier value stays.
    if (!ok) mUnknown << cmd;
}

} // namespace Sim
