// A simulated temperature chamber on the write-only command link of the
// chamber command files: CR-terminated text commands, no answers.
//   "TEMP <degC>" sets the set point, "RUN" and "STOP" start and stop it,
//   "FLOW <value>" sets an air flow (a chamber with a fan); anything else is
//   kept as an unknown command.
// Leading blanks of a command are ignored. Every byte received is kept
// (PtyDevice::Received) for transcripts.
#pragma once

#include "sim/serial/PtyDevice.h"

#include <QList>

#include <limits>

namespace Sim {

class SimChamber : public PtyDevice {
public:
    SimChamber();
    ~SimChamber() override { Stop(); }

    double SetPoint() const;   // NaN before any TEMP
    double Flow() const;       // NaN before any FLOW
    bool Running() const;
    QList<QByteArray> Unknown() const;

protected:
    void OnFrame(const QByteArray& frame) override;

private:
    double mSetPoint = std::numeric_limits<double>::quiet_NaN();
    double mFlow = std::numeric_limits<double>::quiet_NaN();
    bool mRunning = false;
    QList<QByteArray> mUnknown;
    // The bench whose chamber it sets (that of the data root it was made in).
    struct Environment* mBench;
};

} // namespace Sim
