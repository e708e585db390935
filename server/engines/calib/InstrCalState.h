// The instrument calibration's context: what is being calibrated, in which
// mode, what was last read and entered, the compare's result, the status
// items, the report, and the fields of the readings, the preload search, the
// autocurrent alignment and the wind-tunnel calibration.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <array>
#include <cstdint>

struct InstrCalContext {
    int32_t Mode = 0;               // InstrCalModes
    int32_t CurCmd = -1;            // InstrCalCmds
    int32_t PrevCmd = -1;
    int32_t Item = 0;               // what the command calibrates (a scale index or 3, 7, 8, 10)
    QString ReportPath;
    bool ReportHdrPending = true;
    QString MainDoc, RecordDoc;
    float LastReading = 0.0f;
    float Entered = 0.0f;
    float Correction = 0.0f;
    float MaxCorrection = 2.0f;
    int16_t RelayCode = 0;
    bool NotAllDone = false;
    int16_t LastIndex = 0;
    Variant NewValue;
    // A compare of the present command computed NewValue (a save has
    // something to store).
    bool HaveNewValue = false;
    bool DCCheck = false;
    int32_t CalSerial = 0, CalCert = 0, TcSerial = 0, TcCert = 0;
    std::array<int32_t, 15> ItemMap{};   // scale index 1..14 to status item (-1 none)
    std::array<QString, 9> StatusLabels{};

    // Readings.
    int16_t Samples = 150;
    float AcqParam = 0.0001f;
    bool Timed = false;
    float Deadline = 0.0f;
    int16_t ReadsPerValue = 4;
    float CmdCurrentCmd = 0.0f;     // D/A value of the commanded current

    // Preload search.
    int16_t AnalyzerType = 1;
    int16_t PreloadLimit = 4;
    int16_t PreloadStep = 100;      // mV
    int16_t FirstPass = 1;

    // Autocurrent alignment.
    VBArray AlignTable = VBArray(VarType::Single, 1, 2, 1, 20);
    std::array<float, 6> FitSums{};   // 1 measured, 2 commanded, 3 products, 4 measured squares
    int16_t AlignStep = 1, AlignLastStep = 9, FirstMeasStep = 0, LastHighStep = 0;
    float CmdAmps = 0.0f;
    float AlignSlope = 1.0f;
    float HiRangeOffset = 0.0f;
    // The high-range correction the ladder found, applied to ICmdOffsetHi
    // only when the alignment is saved.
    bool HiCorrectionPending = false;
    float HiCorrection = 0.0f;

    // Wind tunnel.
    int16_t LowSetSpeed = 0, HighSetSpeed = 0;
    float LowReading = 0.0f, HighReading = 0.0f;
};
