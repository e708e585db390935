// "Waiting For Wind Tunnel... ": holds the run page for 60 s while the wind
// tunnel settles on a new air flow. It has no button; it hides itself when
// its timer runs out, so every display waits the full time.
#pragma once

#include "platform/clock/Ticker.h"
#include "ui/forms/Form.h"

#include <memory>

class QLabel;
class _clsTestResist;

class frmResistWaitForAirflow : public Form {
    Q_OBJECT
public:
    explicit frmResistWaitForAirflow(QWidget* parent = nullptr);
    ~frmResistWaitForAirflow() override;
    static frmResistWaitForAirflow& Instance();
    static bool Exists();

    QLabel* LabelMessage = nullptr;
    QLabel* Label1 = nullptr;
    Ticker TimerTc;

    // Displays so far and how long the last one held the run (s).
    int Displays() const { return mDisplays; }
    double LastWait() const { return mLastWait; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    std::shared_ptr<_clsTestResist> mTestResist;
    int mDisplays = 0;
    double mShownAt = 0.0;
    double mLastWait = 0.0;
};
