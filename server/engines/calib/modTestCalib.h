// Junction calibration module: the set-up table, the oven and bath step
// machine with its heater watchdog and start check, the linear fit and the
// three result files, and the read-backs (graph data of the run, a stored
// report, the tabular calibration of the current setup).
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modTestCalib {

// ---- set-up ----
// Fills the set-up table from the stored calibration set-up (rewriting its
// file-name list to the "_Cal.txt" names), the active-channel list and the
// calibration flags, and writes the system parameter file.
void SetCalFileNames(Variant& setup);
// The trimmed report names of the set-up table (Variant 1..8, Empty after
// the last entry).
Variant GetUniqueSetups();

// ---- run ----
// Prepares a run: start check reset, tables, hardware, start temperature and
// the result files. status 0 on success, 1 with msg on failure.
void StartCal(int16_t& status, QString& msg);
// A step is due (and the heater watchdog has nothing to say in msg).
bool CalStepDue(QString& msg);
// One step; False ends the run (msg holds why, when known).
bool CalibProcData(Variant& bathTemp, Variant& nextTemp, Variant& curPt, bool& isNewPt, bool& bComplete,
                   QString& msg);
void ReadCalChannels(float& temp, int16_t pt, int16_t nCh, bool& bReadTC, int16_t& status, QString& msg);
void CheckStartTempSteady(int16_t& pos, float& tj, float& vj, bool& bReset, QString& msg);
void CheckHeaterTimeout(QString& msg, int16_t& temp);
void HeaterStopMessage(int16_t kind, QString& msg);
// Seconds until the next step is due (0 when due now or unknown).
double SecondsToNextStep();

// ---- fit and files ----
void WriteCalFile(bool bCreate);
void CreateCalFiles();
void WriteCalPoint();
void DoLinearFit();
void WriteCalSummary(const QString& msg);
void AddInitCalPoints(QString& msg);
// True when channel ch moved by 5 mV or more, so its last fit stands.
bool ChannelFitted(int ch);

// ---- read-backs ----
Variant BuildCalGrData(Variant& selChs, Variant& nMaxPlot);
// The channels of the present calibration (its active-channel list) as a
// Boolean selection 1..8.
Variant CalChannelSelection();
Variant ReadCalFileData(const QString& calFName, Variant& fileInfo, Variant& selChs, Variant& nMaxPlot);
bool ParseCalPoint(const QString& line, int32_t& ptNo, double& temp, double& volt, int32_t& ch);
bool ParseCalSummary(const QString& line, Variant& summary);
// Loads the point table of the current setup into TjCalTable (0..200 degC in
// 5 degC steps, extrapolated at both ends) and marks the channels found in
// chFlags (Boolean 1..8). Empty text on success, else the reason.
QString LoadCalTabData(Variant& chFlags);

} // namespace modTestCalib
