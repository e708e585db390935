// The power pulse module shared by the pulse and surge engines: the run state
// of one pulse test (PowerPulseState), the measurement of one pulse, its
// evaluation and binning, and the pulse data files.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Records.h"

#include <QString>

#include <array>
#include <cstdint>

namespace modPowerPulse {

// --- measurement (modPowerPulse.cpp) ---

// Stores the operator's preload as the pulse engine's preload limit.
void SetPreloadLimit(const Variant& preload);

// Looks the stored pulse-parameter table up for a column near amps and, on a
// match, takes its preload and servo gain (all of them with bUpdate, else
// only where the present ones are unusable). "" when found, else the reason;
// an error is never reported as found: its text is returned and logged.
QString PPParamDataStatus(float amps, bool& bUpdate);
// Empties the stored pulse-parameter table unless a match is held and force
// is clear; returns the found flag.
bool ResetPPParamTable(bool& force);
// Takes the setup's pulse current as the working current and re-arms the
// trial pulses.
void UpdatePulseMagnitude();

// Copies a set-up into the run state (sub-tests 1..8, criteria 1..8).
void LoadPulseSetup(const std::array<PulseTestParams, 9>& subTests, int32_t senseType,
                    const std::array<PulseCriterion, 9>& criteria, int32_t testType, int32_t repeats);
// Prepares a test; the message gathers the texts of its steps.
void PPInit(bool trial, int32_t& prevTested, QString& nextDevId, QString& msg);
bool BeginPulseTest(int32_t startType, const QString& devId, bool outputData, QString& msg);
void LoadPulseSettings();
// One measurement of the current sub-test; True when measured and processed.
bool MeasurePulse(bool firstCall, int16_t& code, QString& msg);
bool ProcessTjData(QString& msg);
void SimulatePulseReads();
void SelectTestRelay();
bool NextSubTest();
// The analyzer off and safe at a stop of the test; the result names what could
// not be switched, or is "".
QString PulseSafeStop();
void ResetPulseAbort();
void RaisePulseAbort();
int16_t GetNumSubTests();
float GetLastPulsePower();
void SetNumFirstPulses(int16_t n);
void SetBatchActive(bool on);
void SetBatchExecute(bool on);
void SetRepeatCount(int32_t n);

// --- evaluation (modPowerPulseEval.cpp) ---

QString PPStartTests(const Variant& code, bool& retest, bool& stop);
void EvaluatePulse(int16_t& code);
void FormatPulseData();
void FindSortBin();
void ApplyPulseResult(int16_t& code);
QString GetPassFailResult();
QString GetPassFailText();
QString GetBinResultText();
QString GetSenseUnits();
QString GetLowRiseMsg();
void GetTestState(Variant& state);
void GetTestData(Variant& data);
void GetPassFailData(Variant& data);
// The relay driver of the bin the last device was sorted into, as a plain
// integer ("0" when none).
QString GetSortBinText();
// The bin field of a part-handler BIN command for the bin the client asks
// for: "0" resets the bin, a number above the criteria's count (the reject
// bin) goes out as itself, any other the relay of the last device's bin.
QString HandlerBinText(int32_t requested);
QString NextDevIdText(const QString& id);

// --- data files (modPowerPulseFiles.cpp) ---

QString InitDataFile(bool writeHeader);
void ScanDataFile(bool& found);
void WriteDataHeader(QString& msg);
bool ReadWritePulDatKeys(const QString& dataPath, bool bRead);
bool WriteData(QString& msg);
Variant ReadDataFileInfo(int32_t& headerLines);
void GetPulseGraphData(int16_t subTest, bool histo, Variant& result);
void GetData(int16_t subTest, Variant& result, QString& msg);
// Removes the last test from the data file and its spreadsheet companion;
// each is replaced whole (written beside it, then renamed over it).
bool TrimDataFile(int32_t testNum);
// The full paths of the data file, its companion and its condition file.
QString DataFilePath();
QString TwinFilePath();
QString CondFilePath();

// Appends lines 0.. up to the first empty one (at most line 20) of the
// preload adjustment to PPpre.txt in the current setup's pulse folder, which
// starts anew once it is over 50,000 bytes; then empties the lines. Nothing
// is written when line 0 is empty. errMsg is set on failure, and the lines
// are then kept.
void WritePPPreloadLog(VBArray& lines, QString& errMsg);

} // namespace modPowerPulse
