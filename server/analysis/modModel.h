// The model engine: the one set of RC-model values that the compact-model
// fit, the model and power-cycling requests (clsRCModel) and the simulations
// (clsSimul) share, and the routines that work on it: the compact fit, the
// Cauer-to-Foster conversion, the RC model file, the fit-curve and
// model-curve files and the square-wave, arbitrary-waveform and power-cycling
// simulations.
//
// Tables are kept 0-based: element k-1 of a vector is stage (or point) k.
// Long computations report through the engine's callbacks, which the task
// objects install; without them the computations run silently and never
// abort. File and log services come through Services so that the numerics
// run on their own in tests.
#pragma once

#include "common/Variant.h"
#include "server/analysis/FosterRcOpt.h"

#include <Eigen/Dense>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace modModel {

// A stage table: row1 and row2 per stage (tau and R for a Foster model,
// R*C and R for a stored Cauer ladder).
struct StageTable {
    std::vector<double> row1;
    std::vector<double> row2;
    int Count() const { return int(row1.size()); }
    void Resize(int n) {
        row1.assign(size_t(n), 0.0);
        row2.assign(size_t(n), 0.0);
    }
};

// A curve table: time (s) and impedance (K/W) per point.
struct CurveTable {
    std::vector<double> t;
    std::vector<double> z;
    int Count() const { return int(t.size()); }
    void Resize(int n) {
        t.assign(size_t(n), 0.0);
        z.assign(size_t(n), 0.0);
    }
};

// The fields of a heating review record that the engine uses.
struct CurveRecord {
    CurveTable curve;
    StageTable model;
    int16_t modelStages = 0;
    int16_t firstRow = 1;
    int16_t lastRow = 0;
    QString resultFile;
    float maxImped = 0.0f;
};

// Server services the engine writes through.
struct Services {
    std::function<void(const QString&)> LogTest;
    // Appends the cells (trimmed, TAB-joined) as one line; false with the
    // reason in errmsg.
    std::function<bool(const QString& path, const QStringList& cells, QString& errmsg)> AppendTabbedLine;
    std::function<void(bool)> LogMemoryStatus;
    bool OutputXLSdata = false;
    QString DataRoot;          // ends in "/"
    QString AppDataDir;        // ends in "/"
    QString WaveformDir = QStringLiteral("Waveform/");
    QString PwrCycleDir = QStringLiteral("PowerCycle/");
    QString DataFileComment;   // comment line of the current data file
    bool MvFlag = false;       // millivolt display flag of the server
    int16_t HeatChannel = 0;   // active heating sense channel
};

// Task callbacks of one run mode. Each returns what the engine's callback
// returns; Pump lets pending client calls (AbortRun) run.
struct TaskLink {
    bool registered = false;
    const void* owner = nullptr;   // the task object, to unregister it
    std::function<void()> Pump;
    std::function<bool()> GetAbortFlag;
    std::function<bool(const QString&)> RaiseUserMsg;
    std::function<bool(const Variant&)> RaiseProgressData;
};

// One optimisation pass of the compact fit, in the call contract of
// FosterRcOpt::optimize_foster (stage count, R, C, point count, t, z, aux).
using OptimizePass = std::function<double(int32_t, double*, double*, int32_t, const double*, const double*, double*)>;

struct EngineState {
    int32_t runMode = 0;       // 0 model, 1 simulation, 2 power-cycle wizard
    TaskLink modelTask;
    TaskLink simTask;
    CurveRecord record;
    int16_t n = 0;
    int16_t firstPoint = 1;
    int16_t lastPoint = 0;
    CurveTable scaled;
    std::vector<double> modelCurve;
    float totalR = 0.0f;
    double finalFitError = 0.0;
    float scale = 1.0f;
    // The rounding of the digits of the curve being fitted, as the fit
    // judges its noise by (FosterRcOpt::RoundingVariance); set by TunnelBump.
    double roundingNoise = 0.0;
    std::array<float, 3> progress{0.0f, 0.0f, 0.0f};
    int16_t simType = 0;
    QString resultFile;
    std::array<CurveTable, 10> dutyResults;
    std::vector<bool> dutyFilled = std::vector<bool>(10, false);
    std::vector<float> dutyFactors;
    std::vector<float> waveResult;     // peak per row of the waveform result (row 2)
    std::vector<float> waveCycles;     // the cycle of each row (row 1)
    int32_t waveCycleReached = 0;      // the cycle of the last row
    bool memoryReportDone = false;
    OptimizePass optimizer = FosterRcOpt::optimize_foster;
    Services services;
};
EngineState& Engine();
// The description of an error: a VBError's own, else the exception's text.
QString ErrorDescription(const std::exception& e);
// Back to a fresh engine (tests).
void ResetEngine();

// --- Engine callbacks ----------------------------------------------------
bool ReportUserMsg(const QString& msg);
bool IsAbortRequested();
bool ReportFitProgress();
bool ReportSimProgress();

// --- Model curves --------------------------------------------------------
// Exchange sort of the first n stages by ascending row1; equal keep order.
void SortStagesByTau(StageTable& table, int n);
// Sum of row2 of the first n stages in single precision.
float SumStageR(int n, const StageTable& table);
// Unit-step response of the Foster model at the first N times of t; sorts
// the model's first n stages. msg "modModel.DynaModel: ..." on failure.
void DynaModel(const std::vector<double>& t, int N, StageTable& model, std::vector<double>& Z, int n,
               QString& msg);
// Texts of the engine's model table (tau in tauText, R in rText); throws
// VBError for a resistance of 10000 K/W or more.
void FormatModelTable(int n, std::vector<QString>& tauText, std::vector<QString>& rText);
// 169 times from 1e-6 s to 1e6 s, 15 per decade, two significant digits.
std::vector<double> ModelTimeGrid();

// --- Compact fit ---------------------------------------------------------
bool RunCompactModel(int16_t& n, bool& createdFlag, QString& msg);
void PrepareFitCurve(QString& msg);
void TunnelBump(const CurveTable& M, CurveTable& S, int f, int L, QString& msg);
// Fits n stages, or with n = 0 chooses 2 to 6 (each count fitted from the
// start and from the count below it with a stage added, the better kept):
// the smallest count whose stages are all their own and whose error per
// point is at the curve's own noise (its points' scatter, or the rounding of
// their digits where that is more) when some count gets there, else within
// an accuracy goal above it (modModel.cpp tells the figures); when none is,
// the six-stage fit without its stages that carry nothing, refitted, and
// accepted within the noise and the accuracy goal. A model beyond that, and
// a fit that has not converged after 50 passes, fail with their reason in
// msg.
void Fit(int16_t& n, const CurveTable& S, StageTable& model, std::vector<double>& modelCurve, QString& msg);
// Up to 50 passes of the engine's optimiser; msg "No convergence after 50
// iterations" + CR LF when the error still moved at the last one.
void RunOptimizer(int k, int P, const std::vector<double>& t, const std::vector<double>& z,
                  std::vector<double>& R, std::vector<double>& C, QString& msg, double& err, double& aux);
void PutFitData(QString& msg);

// --- Cauer to Foster -----------------------------------------------------
// Converts the ladder R, C (stage 0 at the junction) in place into the Foster
// stages, fastest first (the eigenvalues of the ladder's state matrix,
// brought to symmetric tridiagonal form, in ascending order). msg empty on
// success.
void Cr2Fstr(std::vector<double>& R, std::vector<double>& C, bool checkAbort, QString& msg);
// Stored Cauer ladder (row1 R*C, row2 R) -> Foster (row1 tau, row2 R).
void GetFosterRCmodel(const StageTable& cauer, StageTable& foster, int n, int16_t& errFlag, QString& msg);

// --- Files ---------------------------------------------------------------
QString RCModelFileName(const QString& name, bool addC);
// Tables with row1 R, row2 C (or R*C when toCapacitance, then changed to C).
// Throws VBError -2147221503 from "modModel.WriteCauerFosterRCModelFile".
void WriteCauerFosterRCModelFile(StageTable& cauer, StageTable& foster, int n, const QString& name,
                                 bool toCapacitance, bool addC);
QString WriteHCData(const QString& name, int n, bool isModelCurve);

// --- Simulations ---------------------------------------------------------
QString CustomDutyFactorFile();
void okCustomDutyFactors(QString& errText, int& count);
void SqSimulate(int simType, int first, int last, const StageTable& model, int n, const QString& fileName,
                int16_t& errFlag, QString& msg);
bool ReadWaveFile(std::vector<float>& powers, int& stepCount, float& stepDuration, const QString& waveName,
                  QString& msg);
// Peak per cycle of the wave repeated from a cold start, until the peak has
// settled at the periodic steady state (computed per stage in closed form).
// result and the engine's waveCycles hold one row per cycle; when the
// slowest stage settles only after 10000 cycles, the second half of the rows
// are cycles spaced evenly in the logarithm up to the one where it settles,
// and the file's heading tells the cycle reached. cycleCount is the number of
// rows, the engine's waveCycleReached the cycle of the last.
void ArbitSim(std::vector<float>& result, int16_t& cycleCount, const StageTable& model, int n, int stepCount,
              float stepDuration, const std::vector<float>& powers, const QString& fileName,
              const QString& waveName, int16_t& errFlag, QString& msg);

// Power-cycle request texts (as the client sent them) and results.
struct PwrCycRequest {
    QString duty, onTime, power, refTemp, name;
};
struct PwrCycResult {
    float tMax = 0.0f, tMin = 0.0f, dt = 0.0f;
    std::vector<float> profile;   // 401 values, i = 0..400
    QString msg;
};
void PwrCycTmaxTmin(const StageTable& model, int n, const PwrCycRequest& request, PwrCycResult& result);
void WritePwrCycSimData(const PwrCycResult& result, const PwrCycRequest& request, QString& errText);

// --- Checks of the client's requests ----------------------------------------
// Each refusal is a VBError whose description names the element, row or
// stage, what is wrong with it and what the request needs.
// A value as the refusal shows it (a text in quotes, a number as its text).
QString ShownValue(const Variant& v);
// The number a request element holds; `what` names it ("the test type").
double RequestNumber(const Variant& v, const QString& what);
// The client's test type of element 1 of a request (stored as the server's
// current test type): a whole number of an Integer.
int16_t RequestTestType(const Variant& v);
// The elements of a request array, one-based: refused when it is not an
// array holding at least `count` (layout tells what they are).
const VBArray& RequestArray(const Variant& v, int count, const QString& layout);
// The stage count and stage table of an RC model variant (element 1 the
// count, element 2 the table: row 1 time constants, row 2 resistances, a
// column per stage from 1), every stage in use a finite time constant and
// resistance above 0.
void ReadModelVariant(const Variant& m, StageTable& model, int16_t& n);
// A Foster network the continued fraction can turn into a ladder: every
// resistance and capacitance a finite number above 0, and the stages' time
// constants each their own.
void CheckFosterNetwork(const std::vector<double>& R, const std::vector<double>& C);

// --- Request entry points (Variant requests of the task objects) -----------
void SetRcModelTask(const TaskLink& task);
void StoreReviewData(const QString& name, const CurveRecord& record);
void StartModelData(const Variant& indata, Variant& retData);
void StartPwrCycModel(const Variant& indata, Variant& retData);
void SetRcModelParams(const Variant& indata, Variant& retData);
void RunWaveSimulation(const Variant& indata, Variant& retData);
QString CalcModelCurves(const StageTable& model, int n, CurveTable& grid, std::vector<double>& Z, int16_t& first,
                        int16_t& last, float& maximum, const QString& name);

// --- Graph packets ----------------------------------------------------------
// Compact-model packet (HeatingGrFlds layout, 1..11) and simulation packet;
// neither changes the engine. Errors propagate to the caller.
void PackModelGraphData(const Variant& indata, Variant& retData);
void PackSimGraphData(const Variant& indata, Variant& retData);

}  // namespace modModel
