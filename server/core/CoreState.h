// Server-wide values of the start-up module: folders, the current test type,
// the no-hardware flag, the hidden-form reference and the client's version.
#pragma once

#include "common/Variant.h"
#include "server/core/AnalyzerLock.h"

#include <QString>
#include <cstdint>

class frmTestMgr;

// The test log's start mark (CoreState::StartLogMark) outside a start, and in
// a start that has logged nothing yet; a start that has logged holds the size
// the log had before its first line.
constexpr qint64 kNoStartInProgress = -2;
constexpr qint64 kStartWithoutLines = -1;

struct CoreState {
    bool IsNTFamily = false;
    bool BypassMode = false;
    // The hidden server form; while it is empty the test log is silent.
    frmTestMgr* TestMgrForm = nullptr;
    QString QuorvaneVersionNum;
    bool AirFlowCalOk = false;
    VBArray LogSpacingSteps = VBArray::Doubles(1, 0);
    QString SeparatorLine;
    int16_t CurTestType = 0;
    // Where the lines of the start in progress begin in TestLog.txt; the start
    // line moves them into the new log it begins (see modUtils::LogTest).
    qint64 StartLogMark = kNoStartInProgress;

    // Folders, each ending in "/".
    QString AppDataDir;
    QString DataRoot;
    QString DocDir;
    QString LookupDir;
    VBArray DataDirs = VBArray::Strings(0, 10);   // folder names, each ending in "\"

    // The client's list of remote data stores; kept, never used here.
    Variant RemoteStoreLocations;

    // This server's claim on the analyzer, taken by the start-up.
    AnalyzerLock Analyzer;
};
