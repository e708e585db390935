// The test modes of the server as their pages drive them, on a ServerBench:
// each driver holds its engine for its events, sends the set-up phases the
// pages send, runs, and records the events until the run ends or its
// deadline passes. The engine stays at hand (Engine()) for the calls a page
// makes after a run (curves, analysis, files).
#pragma once

#include "tests/support/ServerBench.h"

#include "interface/Rpc.h"
#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/clsTestCalib.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestPulse.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "interface/generated/clsTestResist.h"
#include "interface/generated/clsTestSenseCh.h"
#include "interface/generated/clsTestSurge.h"

#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace kestrel::test {

// Resistance tests from a condition list or matrix.
class ResistDriver {
public:
    explicit ResistDriver(ServerBench& bench);

    // The setup of a condition list (rows in the list's text form) or matrix
    // (the matrix page's array) in the given power mode, saved through
    // clsSystem with the fields of edit (device, calibration, delay...).
    void WriteListSetup(const QStringList& rows, int16_t powerMode, const std::function<void(VBArray&)>& edit);
    void WriteMatrixSetup(const Variant& matrix, const std::function<void(VBArray&)>& edit);
    // Set-up phases 1 and 3, as the condition page and the run page send
    // them (the external-supply check on); an empty text on success.
    QString Prepare(int16_t powerMode, bool checkSupply = true);
    // Runs every test of the set-up to Completed or Abort; false when the
    // deadline passed first.
    bool Run(int timeoutMs);
    // One test in list-run mode (as the run page steps through a list with
    // its accessories): the run ends with that test's EndTst, or an Abort.
    bool RunOne(int timeoutMs);

    _clsTestResist& Engine() { return *sink_.get(); }

    // StartTst, EndTst+ (more to come), EndTst, Completed, Abort,
    // StartHCafterRT (a heating characterization to follow the test)
    QStringList milestones;
    QString abortText;
    QStringList userMsgs;
    int progressEvents = 0, powerProgressEvents = 0;
    std::vector<Variant> hcPasses;   // what each StartHCafterRT handed over
    // Per ended test, the last readings of each channel (1..8) as the
    // Progress event sent them: power, Tj, Vj, Tr, raw and smoothed
    // resistance, TAB between them.
    std::vector<std::array<QString, 9>> readings;

    // A reading's field (0 power .. 5 smoothed resistance) as a number.
    double Field(size_t test, int channel, int field) const;

private:
    ServerBench& bench_;
    Rpc::WithEvents<_clsTestResist> sink_;
    std::array<QString, 9> last_;
};

// The heating characterization.
class HeatingDriver {
public:
    explicit HeatingDriver(ServerBench& bench);
    // The phases of the heating pages (review mode create, set-up, recal,
    // and the run phase: by default the analyzer's run with the supply
    // check), then Start; false when a phase was refused or the deadline
    // passed first.
    bool Run(int timeoutMs, const Variant& runPhase = Variant());
    // Run on the set-up as it stands (a characterization that follows a
    // resistance test), and the wait until the run's tick is over.
    bool Start(int timeoutMs);

    _clsTestHeatingChar& Engine() { return *sink_.get(); }
    // A stored data set (1 short, 2 mid, 3 final cooling; PackTData): time
    // and impedance arrays, empty when absent.
    bool StoredCurve(int set, std::vector<double>& t, std::vector<double>& z, QString* err = nullptr);
    // The last powered record at equilibrium, its fields: power, Tj, Vj, Tr,
    // Zinst, Zavg, its state's tag (empty when none came).
    QStringList EquilibriumRecord() const;
    // The total of the Cauer ladder in an RC model file the analysis wrote.
    static double ModelCauerTotal(const QString& rcModelFile);

    QStringList events;       // StartTst, EndTst, TestDataNowSaved, Completed, Abort
    QStringList states;       // "state/count" of ProgressState
    QStringList errors, messages, aborts;
    QStringList records;      // every record Progress sent
    int powerProgress = 0;    // ProgressPwr events
    // Sees every Progress after it is recorded (may be empty).
    std::function<void(const Variant&)> onProgress;

private:
    ServerBench& bench_;
    Rpc::WithEvents<_clsTestHeatingChar> sink_;
};

// Power pulse tests.
class PulseDriver {
public:
    explicit PulseDriver(ServerBench& bench);

    struct SubTest {
        int channel = 1;
        int relay = 1;
    };
    // The pulse page's set-up input: sub-tests, delta-Tj sensing, no bin
    // criteria, a single test, trial pulses as asked.
    static Variant SetupInput(const std::vector<SubTest>& subTests, bool trialPulses);
    // SetUp with that input; the set-up message (empty on success), the
    // set-up information in setupInfo.
    QString SetUp(const Variant& input);
    // Runs one device (in a batch: its repeat and whether the batch is
    // executed) to Completed; false when the deadline passed first.
    bool RunDevice(const QString& id, int timeoutMs, int16_t gain = 20, int32_t repeat = 1, bool execute = false);

    _clsTestPulse& Engine() { return *sink_.get(); }

    std::vector<Variant> progress;   // the Progress arrays of the last device
    QStringList userMsgs;
    Variant state;                   // the last Completed's test state
    Variant setupInfo;               // the last SetUp's answer
    bool completed = false, canceled = false;

private:
    ServerBench& bench_;
    Rpc::WithEvents<_clsTestPulse> sink_;
};

// The junction (K-factor) calibration, with the sense monitor selecting the
// sense current first as the set-up page does.
class CalibDriver {
public:
    explicit CalibDriver(ServerBench& bench);
    // The set-up page's array: one device setup file per channel, the bath
    // (heatingDir 1) or the oven (2).
    static Variant Setup(const QStringList& files, const std::vector<int>& channels, int heatingDir = 1);
    // As the set-up page begins: the maximum temperature (the heater's
    // turn-off) and the end temperature of 50 degC into the system
    // parameters, the set-up stored, the heater relay set; then runs to
    // Completed or Abort. False when the set-up was refused or the deadline
    // passed first. onProgress (may be empty) sees every Progress.
    bool Run(const Variant& setup, int maxTemp, bool heaterOn, int timeoutMs,
             const std::function<void(Variant&)>& onProgress = {});
    // A run in the oven from maxTemp down: the chamber set to maxTemp, then
    // cooled in steps to just below each target temperature the engine
    // names next, to the end at 50 degC.
    bool RunInOven(const Variant& setup, int maxTemp, int timeoutMs);
    // The line a device setup file holds for a channel (its [Calibration]).
    static bool StoredLine(const QString& setupFile, int channel, double* k, double* b);

    _clsTestCalib& Engine() { return *sink_.get(); }

    QStringList events;   // Completed:0/1, Abort:text, InfoBox:text
    QString setupError;
    int progressCount = 0;

private:
    ServerBench& bench_;
    Rpc::WithEvents<_clsTestCalib> sink_;
};

// Power cycling: the set-up of a port list, power on, cycling engaged, and a
// run of evaluations, the run page's Completed handler saving the port
// states and engaging the next interval.
class PwrCycleDriver {
public:
    explicit PwrCycleDriver(ServerBench& bench);

    // The set-up page's test information: ports 1..n in list order.
    static Variant TestInfo(int ports);
    // The run information with device names D1..D32.
    static Variant RunInfo();
    // SetUp with that input; the set-up message (empty on success), the
    // set-up information in setupInfo.
    QString SetUp(const Variant& testInfo);
    // Powers on, engages cycling and runs until `evaluations` Completed
    // events (aborting the run after the last); setup is the stored set-up
    // array (its port states are updated after each evaluation). False when
    // the power did not start or the deadline passed first.
    bool Run(Variant& setup, int evaluations, int timeoutMs);

    _clsTestPwrCycle& Engine() { return *sink_.get(); }

    struct Row {
        int eval = 0, subTest = 0;
        QString pwr, z, zrel, lapsed;
    };
    std::vector<Row> rows;      // every Progress's row
    QStringList texts;          // the Progress test messages that were not empty
    QStringList userMsgs;
    VBArray lastStates;         // the port states of the last Progress
    // Called in each Completed of an evaluation (the count so far) before
    // the port states are saved: the engine still holds its results.
    std::function<void(int)> evaluated;
    // The run page's cancel of the next aging interval: each Completed
    // answers cancelled, and nothing is saved or engaged.
    bool cancelInCompleted = false;
    Variant setupInfo;
    int completed = 0;   // Completed events since the last Run began

private:
    ServerBench& bench_;
    Rpc::WithEvents<_clsTestPwrCycle> sink_;
    std::function<void()> evaluation_;   // the running Run's own handling
};

// The instrument calibration as its pages drive it: a command of a mode,
// readings until enough have come, the value the operator enters, the save
// and the end of the reading; the thermocouple calibrator dialled to each
// set point the engine asks for.
class InstrCalibDriver {
public:
    explicit InstrCalibDriver(ServerBench& bench);

    // The set-up of a command (kICalMode..., kICalCmd...) with the
    // calibrators' serial and certificate numbers, the DC check and the
    // range shift as the page sets them.
    void Command(int32_t mode, int32_t cmd, bool dcCheck = false, bool rangeShift = true);
    // Runs with params until Completed; false when the deadline passed first.
    bool RunToEnd(const Variant& params, int timeoutMs);
    // Runs and waits for n more readings (or Completed); false at the deadline.
    bool RunForReadings(int n, int timeoutMs);
    // The operator's value: the correction and error texts UpdateSetting gives.
    QPair<QString, QString> Enter(double value);
    // SaveSetting: its message and code (-1 when nothing came back).
    QPair<QString, int> Save();
    // Ends a reading command and waits for its Completed.
    bool Exit(int timeoutMs);

    _clsInstrCalib& Engine() { return *sink_.get(); }

    int16_t calType = 4;          // the GetCalType answer (4: manual calibrator)
    int reads = 0;                // readings since the last RunForReadings
    QString lastReading, lastReadMsg, senseMsg;
    bool senseFailed = true;
    int tcPortsDone = 0;
    QStringList progressMsgs;     // the status and message of the other Progress types
    QStringList userMsgs;
    QStringList completed;        // "done" or "canceled"

private:
    ServerBench& bench_;
    Rpc::WithEvents<_clsInstrCalib> sink_;
};

} // namespace kestrel::test
