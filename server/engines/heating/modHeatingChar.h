// The heating characterization module: transient data collection (junction
// readings with the measurement-delay extrapolation, the fast cooling
// captures, the repair of a captured curve's first samples, the unpowered
// equilibrium of the final cooling, the time and impedance arrays for the
// store) and the analysis driver that turns the stored curves into the
// thermal model, the RC model file and the seven result curves.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"

#include <QString>

#include <cstdint>
#include <vector>

class clsMETS;
class clsTData;

// The capture parameters of one collection.
struct TCollectParams {
    int32_t numReads = 0;        // samples of the read sequence
    float readPeriod = 0.0f;     // sample period, s
    int16_t Gain = 0;            // servo gain of the test (not read here)
    float Recal = 0.0f;          // recalibration offset, degC
    float tjInit = 0.0f;         // subtracted from every converted sample, degC
    bool bUseDigFilter = false;  // digital filtering during conversion (CollectTData)
    bool bServoToggle = false;   // terminal-mode line on during the sequence
    bool bUseLoPass = false;     // not read here
    bool bResumePwr = false;     // power back on after a powered sequence
};

namespace modHeatingChar {

// One junction-temperature reading: tj extrapolated to the start of the
// sequence, vj its junction voltage; table(active channel, 1..numReads) the
// converted samples less tjInit.
bool CollectTData(TCollectParams& params, VBArray& table, float& tj, float& vj, float& power, QString& errmsg);
// A fast cooling capture of raw junction-voltage samples into samples.
bool CollectVjDat(TCollectParams& params, VBArray& samples, float& power, QString& errmsg);
// Replaces the samples inside the measurement delay by the extrapolation and
// blends the six after it; period in s.
void BlendMeasDelay(VBArray& table, const Variant& period);
// Feeds one temperature difference of the final cooling (or resets with
// bReset); True at equilibrium, which sets the zero offset.
bool UnpoweredEquiNew(float value, bool bReset);
float GetZAdjust();
// t(0..upper), t(i) = (i + 1) dt.
std::vector<double> MakeTimeAxis(int32_t upper, float dt);
// Z(i) = (samples(active channel, i + 1) - offset) / power, i = 0..count-1.
std::vector<double> MakeZCurve(int32_t count, const VBArray& samples, float power, float offset);

// Whether the store's final cooling (set 3) had settled when it ended: fall is
// the fall of its impedance over its last kSettleWindow seconds (a straight
// line fitted there), allowed the criterion times the impedance at the start
// of the cooling (the first point of the short, else the mid, else the final
// curve), both K/W. True as well when the store holds no final cooling.
constexpr double kSettleWindow = 90.0;
bool FinalCoolingSettled(const clsTData& store, double criterion, double& fall, double& allowed);
// "... fell by <fall> °C/W ..., more than the <allowed> °C/W the equilibrium
// criterion allows" for a final cooling that had not settled.
QString UnsettledCoolingText(double fall, double allowed);

// The analysis driver: grData (0 To 6, 0 To 1) of zero-based Double arrays.
// thermR, when not Empty, is the thermal resistance to use.
bool AnalyzeTData(Variant& grData, clsMETS& mets, const clsTData& store, QString& errmsg,
                  const Variant& thermR = Variant());
bool FrameTZDecades(std::vector<double>& t, std::vector<double>& z, const Variant& nPtsPerDecade);
// The same, saying in why what keeps a curve from being framed.
bool FrameTZDecades(std::vector<double>& t, std::vector<double>& z, const Variant& nPtsPerDecade, QString& why);
// Writes the RC model file of the last analysis; raises on failure.
void SaveRcModelFile(clsMETS& mets);
QString SetHcFileName(const QString& name);
// The path (system spelling, without the model-file ending) SaveRcModelFile writes under.
QString RcModelBasePath();

}  // namespace modHeatingChar
