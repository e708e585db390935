// Instrument calibration module: the calibration context (opening, command
// state, status items, instruction documents), the hardware preparation and
// calibrator connection, compare and save of scale factors, the calibration
// readings, the servo preload search, the autocurrent alignment, the
// wind-tunnel air-flow calibration, the sense-channel calibration, the
// verification report and the calibration certificate, the calibrator
// certification outputs, the scale reset and the serial number save.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"
#include "server/engines/calib/InstrCalState.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace modInstCal {

// The context of the calibration in progress (one per server).
InstrCalContext& Ctx();

// ---- context ----
void ICalSetUp();
void SetCmdState(int32_t mode, int32_t cmd, int32_t calSerial, int32_t calCert, int32_t tcSerial, int32_t tcCert,
                 bool dcCheck);
void GetCmdState(int32_t& mode, int32_t& cmd, QString& mainText, QString& recordText);
// By InstrCalStatTypes 0..8: True where the item is calibrated or not required.
std::vector<bool> GetCalStatus();
// Whether the configuration requires status item i (0..8).
bool ItemRequired(int i);
void ICalInit(int32_t mode, int32_t& cmd, bool& ready, QString& text);
void PrepCalHardware(bool& full);
void ApplyRelayCode();
bool ICalCompare(const Variant& entered, QString& corrText, QString& errText);
void ICalSave(QString& text, int16_t& code);
QString ICalSaveTc();
// Writes the system parameter file and stamps the calibration date when every
// required item is done; false when a file write failed.
bool UpdateCalStatus();
bool SaveBoosterScale();
QString GetCmdMainDoc(int32_t mode, int32_t cmd);
QString GetCmdRecordDoc(int32_t mode, int32_t cmd);
void GetCmdDocs(int32_t mode, int32_t cmd, QString& mainText, QString& recordText);
// A document of the document folder (empty text when the name is empty or
// the file is missing); errmsg is set when it exists but cannot be read.
QString ReadDoc(const QString& name, QString& errmsg);
void CertInitOutputs();
void CertSetMode(int32_t mode);
void CertTermOutputs();
bool SaveSerialNum();

// ---- readings ----
bool ICalReadInit(bool timed, QString& text);
bool ICalReadGet(Variant& value, Variant& valueText, QString& text);
bool ReadTimeElapsed();
void ReadEndOutputs();
QString CurrentRangeMsg(bool isHigh);
void AdjustRangeRelay(bool isHigh, int32_t item);
// The decimals of a reading's text.
int16_t ReadingDecimals(float reading);

// ---- servo preload search ----
bool ICalPreloadInit(QString& text);
bool ICalPreloadRead(bool& flowing, QString& preloadText, QString& text);
bool ICalPreloadCheck(bool& more, QString& text);
bool ICalPreloadSave(QString& saveText, QString& text);
void SetCommandedCurrent(float& amps);

// ---- autocurrent alignment ----
void AcAlignInit();
void AcLowRangeStep(bool& done, bool& issued, QString& currentText);
void AcRecordReading(QString& text, bool low);
void AcStartHighRange(bool& stop, QString& text);
void AcHighRangeStep(bool& done, QString& currentText);
void AcFinishHighRange(QString& text, int16_t& result);
void AcFitLine(int16_t first, int16_t last, float& offset);
void AcAlignSave(QString& text, int16_t& code);

// ---- wind tunnel ----
void SetCalWindSpeed(int16_t speedType, float flow);
void SetWindReading(int16_t speedType, float flow);
QString SaveWindCal();
// Restores the default slope and offset and writes the wind-tunnel file;
// false when the file could not be written.
bool ResetWindCal();

// ---- sense channels ----
struct SenseCalCell {
    QString CellText;
    bool OutOfTol = false;
};
using SenseCalGrid = std::vector<std::vector<SenseCalCell>>;   // [1..8][1..3]
void ICalSenseRefs(float vd[4], float rref[4], const int16_t i[4]);
bool ICalSenseCh(SenseCalGrid& results, QString& msg);

// ---- verification report ----
QString NewVerifyFileName();
bool WriteVerifyHdr(QString& text);
bool WriteVerifyDetailHdr(const QString& extra, QString& text);
bool VerifyPrint(QString& text);
// The largest deviation the current command's comparison passes with, for a
// reference value (the one the report's detail block states).
double MaxVerifyDeviation(double reference);
QString VerifySensePrint(const SenseCalGrid& grid, const QString& text);

// ---- certificate ----
void WriteCalCert(int16_t kind, int32_t calCert, int32_t calSerial, int32_t tcSerial, int32_t tcCert, int32_t v6,
                  int32_t v7, int32_t v8, int32_t v9, const QString& owner, const QString& performer, QString& path,
                  int32_t boosterSerial, QString& msg);

// ---- scale reset ----
// Reset type 0 all, 1 analyzer, 2 booster, 3 calibration date only; values is
// an array 1..4: write-file flag, analyzer amps, booster amps, voltage limit.
// Errors propagate to the caller.
void ResetCalScale(int32_t resetType, const Variant& values);
void ResetAnalyzerScale(float amps, float voltLimit);
void ResetBoosterScale(float amps);

} // namespace modInstCal
