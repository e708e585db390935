// The power-cycling module: one test between evaluations. It walks the
// active-port list, measures each port with a pulse through the cycler,
// decides whether the port has failed and formats its results; writes and
// reads back the power-cycling data file; holds the pulse and aging power
// settings and takes the background power reading of the aging current.
#pragma once

#include "common/Variant.h"
#include "server/engines/pulse/PwrCycleState.h"

#include <QString>
#include <cstdint>

namespace modPwrCycle {

// --- power settings and the background power reading ---
// Sets the supply voltage of the power-cycle setup from the system
// parameters of the power device in use.
void SelectSupplyVoltage();
// Pulse (bPPul) or aging settings for a current from the stored pulse
// parameters; empty on success, else the reason.
QString PPParamDataStatus(float current, bool bPPul);
// The pulse (True) or aging (False) settings to the hardware.
void SetPCycPwrMode(bool bPulse);
// Starts a background power reading of the aging current, or collects the
// pending one; False with msg when it fails.
bool GetPwrCycPower(QString& msg);
// Seconds since the pending reading fell due (negative before; across
// midnight too); no reading pending gives a large negative number.
double BgReadingLate();
bool BgReadingPending();
// Drops a pending reading that cannot be collected.
void ClearBgReading();

// --- the test between evaluations ---
void InitPCyc(int16_t& prevTested, QString& msg, Variant& resume);
void SetPortLists(const std::array<int16_t, kPCycMaxPorts + 1>& list, int16_t count);
int16_t PCycNumSubTests();
bool NextActivePort(bool bRestart);
void SelectPortDevId(const Variant& devIds);
void LoadPortTable(const std::array<PCycPortParams, kPCycMaxPorts + 1>& params);
void SetPCycRunFlags(bool bTrial, bool bOutput);
void ResetPulseAbort();
void BeginEvaluation();
bool EvaluatePort(QString& msg);
bool ProcessTjData(QString& msg);
void RecordPortResult();
void FormatPulseData();
void ComputeZinit(int32_t evalNum, int16_t port, float z);
void SavePortResult();
void GetTestState(Variant& state);
void GetTestData(Variant& data);
void GetPCycGraphData(int16_t SelectedPortNum, bool bGetHisto, Variant& retData);
// The port of the current list entry (0 when the list is empty).
int16_t CurrentPort();
// The power and impedance texts of the result record.
QString PowerText(double p);
QString ImpedanceText(double z);
// Lapsed hours of a port: interval x evaluations of this run / 60 + the
// hours before a resume.
float LapsedHours(int16_t port);

// --- the data file ---
// The folder and full (system) path of the current data file.
QString DataFolder();
QString DataFilePath();
// Scans (bNewHeader False) or heads (True) the data file; returns the text of
// a scan that failed, else an empty string.
QString InitDataFile(bool bNewHeader);
void WriteDataHeader(QString& msg, bool bKill);
bool WritePwrCycleData(QString& msg, bool bWrite);
QString HeadingLine();
QString FormatPowerLine();
// Reads an existing data file back; a failure leaves the file as it is and
// its text in *error.
void ScanDataFile(bool& found, QString* error = nullptr);
void GetData(Variant& data, QString& msg);

} // namespace modPwrCycle
