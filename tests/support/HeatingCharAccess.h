// Reaches the routines and instance state of one heating characterization
// step, so that a test can put the engine in a state and run that step alone
// (a capture, a record, the equilibrium test, a review) on the real hardware
// layer and files. The run loop itself is tested across the RPC.
#pragma once

#include "server/engines/heating/clsTestHeatingChar.h"

// Holds no state of its own: the field accessors hand out references into the H they are given, so
// a test can write a field as well as read it, and a reference is good only while that object
// lives. Members are named directly, so renaming one in the engine class stops this from
// compiling.
struct HeatingCharAccess {
    using H = clsTestHeatingChar;
    // State.
    static HtCharState& CurrState(H& h) { return h.mCurrState; }
    static int16_t& CurrCollect(H& h) { return h.mCurrCollect; }
    static bool& AtEquil(H& h) { return h.mAtEquil; }
    // This count is 16 bits wide while the record counts below are 32, so a test must keep the
    // values it stores here within 32767.
    static int16_t& EquilCount(H& h) { return h.mEquilCount; }
    static int32_t& RecordCount(H& h) { return h.mRecordCount; }
    static int32_t& LastWrittenRecord(H& h) { return h.mLastWrittenRecord; }
    static int32_t& FinalCoolCount(H& h) { return h.mFinalCoolCount; }
    static float& MeasuredPower(H& h) { return h.mMeasuredPower; }
    static float& AvgRunningPower(H& h) { return h.mAvgRunningPower; }
    static float& Tj(H& h) { return h.mTj; }
    static float& Vj(H& h) { return h.mVj; }
    static float& Tref(H& h) { return h.mTref; }
    // Writing one of these fields changes that field alone. A test that sets Tj or Tref leaves
    // DeltaT at its former value, so it has to set each field the step under test reads.
    static float& DeltaT(H& h) { return h.mDeltaT; }
    static float& TrefAtMidCapture(H& h) { return h.mTrefAtMidCapture; }
    static float& TrefAtFinalStart(H& h) { return h.mTrefAtFinalStart; }
    static float& FirstEquilDeltaT(H& h) { return h.mFirstEquilDeltaT; }
    // Assigning through the reference replaces the engine's whole array; setting an element
    // changes it in place.
    static VBArray& Zinst(H& h) { return h.mZinst; }
    static VBArray& Zavg(H& h) { return h.mZavg; }
    static int32_t& AvgWindow(H& h) { return h.mAvgWindow; }
    static float& MaxZavg(H& h) { return h.mMaxZavg; }
    static VBArray& TrefHistory(H& h) { return h.mTrefHistory; }
    static VBArray& RptTable(H& h) { return h.mRptTable; }
    static VBArray& ShortCool(H& h) { return h.mShortCool; }
    static VBArray& MidCool(H& h) { return h.mMidCool; }
    static VBArray& FinalCool(H& h) { return h.mFinalCool; }
    static TCollectParams& CollectParams(H& h) { return h.mCollectParams; }
    static bool& HeaderPending(H& h) { return h.mHeaderPending; }
    static QString& LastUserMsg(H& h) { return h.mLastUserMsg; }
    static QString& StateTag(H& h) { return h.mStateTag; }
    static QString& DataFolder(H& h) { return h.mDataFolder; }
    static QString& DataFileName(H& h) { return h.mDataFileName; }
    static QString& BaseName(H& h) { return h.mBaseName; }
    // Dereferences mTData, so the engine must already have its store when a test calls this.
    static clsTData& Store(H& h) { return *h.mTData; }
    static VBArray& ReviewLines(H& h) { return h.mReviewLines; }

    // Cooling captures and their processing.
    static void CalcCoolSampling(H& h, int32_t& n, float& period, bool bShort, bool noExtra) {
        // n and period are non-const references, so the caller passes variables of its own, not
        // literals.
        h.CalcCoolSampling(n, period, bShort, noExtra);
    }
    // The wrapper does not clear errmsg: a string reused over several calls keeps its earlier text
    // unless the routine replaces it.
    static bool TakeTjCoolingSamples(H& h, QString& errmsg) { return h.TakeTjCoolingSamples(errmsg); }
    // Returns nothing, so a test sees the effect only through the state accessors.
    static void ErrCalcZParams(H& h) { h.ErrCalcZParams(); }
    static bool okProcessCool(H& h, QString& errmsg) { return h.okProcessCool(errmsg); }
    static bool CompressMidCool(H& h, QString& errmsg) { return h.CompressMidCool(errmsg); }
    // The array's length is part of its type, so a test declares it with the same kNumSets
    // constant and follows when that changes.
    static bool WriteTData(H& h, std::array<bool, clsTData::kNumSets>& saved, QString& errmsg, float& zadj) {
        return h.WriteTData(saved, errmsg, zadj);
    }
    // Records, data file and review.
    static bool GetNewTableData(H& h, VBArray& fields) { return h.GetNewTableData(fields); }
    // Calls the engine's routine, whereas StateTag gives the stored string.
    static QString GetStateTag(H& h) { return h.GetStateTag(); }
    static void CalcZRptParams(H& h) { h.CalcZRptParams(); }
    static Variant PackGraphData(H& h, bool noSampleGraph, QString& errmsg) {
        return h.PackGraphData(noSampleGraph, errmsg);
    }
    // The two flags are both bool, so swapping them still compiles: the error flag comes first,
    // then the priority flag.
    static void SendUserMsg(H& h, const QString& msg, bool bErr, bool bPriority) { h.SendUserMsg(msg, bErr, bPriority); }
    // The return type is void and success is told through ok, so a test gives ok a known value
    // beforehand. The word final is an ordinary parameter name here, as C++ treats it specially
    // only in class and virtual function declarations.
    static void WriteDataRecord(H& h, VBArray& fields, QString& errmsg, bool final, bool& ok) {
        h.WriteDataRecord(fields, errmsg, final, ok);
    }
    static QString FormatRecordLine(H& h, const VBArray& fields) { return h.FormatRecordLine(fields); }
    static bool ReadTestData(H& h, QString& errmsg) { return h.ReadTestData(errmsg); }
    static void ReviewTest(H& h) { h.ReviewTest(); }
    static void ParseStateTag(H& h, const QString& tag) { h.ParseStateTag(tag); }
    static bool WriteModelHeatingCurve(H& h, const Variant& grData, QString& errmsg) {
        return h.WriteModelHeatingCurve(grData, errmsg);
    }
    // Impedance history and equilibrium.
    static void CalcRData(H& h) { h.CalcRData(); }
    static void CloneRData(H& h) { h.CloneRData(); }
    // Runs the equilibrium routine, while AtEquil reads the flag already stored in the engine.
    static bool IsAtEquil(H& h) { return h.IsAtEquil(); }
    static Variant GetEquilCriterion(H& h) { return h.GetEquilCriterion(); }
    // A float and an int32_t convert into each other silently, so value and index must be kept in
    // this order.
    static bool oKUpdateTrefHistory(H& h, float value, int32_t index, bool check) {
        return h.oKUpdateTrefHistory(value, index, check);
    }
};
