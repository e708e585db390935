// State of the data-acquisition layer: the boards found, the library
// buffers, the last error, the digital-line image and the analog globals.
#pragma once

#include "platform/daq/cbw.h"

#include <QString>

#include <array>
#include <cstdint>

struct DasState {
    // Board numbers (0 until found).
    int32_t AnalyzerBoard = 0;
    int32_t CyclerDioBoard = 0;
    int32_t CyclerCtrBoard = 0;
    int32_t CyclerTempBoard = 0;
    bool AnalyzerFound = false;
    bool CyclerDioFound = false;

    int32_t LastDasError = 0;
    QString LastDasErrText;

    // Library buffers (0 when none).
    HGLOBAL DoutMem = 0;
    HGLOBAL AInMem = 0;
    int32_t AInMemSize = 0;
    HGLOBAL PretrigMem = 0;
    int32_t PretrigMemSize = 0;

    float TrUsbDeviation = 0.0f;

    // Digital lines: bank and bit of each logical line, bit weights, image.
    std::array<std::array<int16_t, 2>, 23> DoutLineTable{};
    std::array<int32_t, 16> BitWeights{};
    std::array<std::array<bool, 8>, 3> DoutImage{};
    // A bank whose last write failed may hold anything (the write can have
    // reached the analyzer before the library reported the error): its image
    // is not trusted, so no writer skips a write to it, until a whole-bank
    // write succeeds.
    std::array<bool, 3> DoutBankUnknown{false, false, false};
    // The first output write (a line, a bank, a register scan or a D/A) that
    // failed in the present test (since its set-up was applied), with the
    // library's text; empty when none did. A safe state that follows does not
    // clear it: the test still ends with it.
    QString WriteFailure;

    // Analog side.
    int32_t SettleMicros = 0;
    std::array<float, 5> AOutImage{0, 0, 0, 0, 0};
    float LastAOut0 = 0.0f;
    std::array<int16_t, 6> ChanOrder{0, 0, 0, 0, 0, 0};   // 1..5 used
    float BgReadsDueTime = 0.0f;
};
