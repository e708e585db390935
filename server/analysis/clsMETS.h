// clsMETS: the calculator of the heating characterization analysis. It merges
// the cooling captures into one impedance curve on a logarithmic time grid,
// smooths it, derives the time-constant spectrum (multi-exponential transient
// spectroscopy), groups it into discrete time constants, builds the Foster
// network and the Cauer ladder, and computes the structure functions. Each
// step keeps its result for the next one; getters hand out copies.
//
// The analysis parameters persist in METSParams.xml in the server's
// application-data folder (all-users application data + "Quorvane"), where the
// server may write; a constructor takes another path.
//
// Two faces: the members of the interface _clsMETS (arrays as VBArray, as
// they cross the RPC), and the same members on Aux_Math::DArray, which the
// server's own callers use without any conversion. The interface members lend
// the caller's double arrays to the computation (moved in and back, not
// copied) and convert only arrays of another element type.
#pragma once

#include "common/Variant.h"
#include "interface/generated/clsMETS.h"
#include "server/analysis/Aux_Math.h"

#include <QString>

#include <array>
#include <cstdint>

class clsMETS : public _clsMETS {
public:
    using DArray = Aux_Math::DArray;
    using ParamSet = std::array<Variant, kPT_NumParams>;

    // Windows of OptimalBounds: rows 1..3, columns 0 (start) and 1 (end).
    struct WindowTable {
        double t[4][2] = {};
        double& At(int row, int col) { return t[row][col]; }
        double At(int row, int col) const { return t[row][col]; }
    };

    // Error numbers raised by the computing methods.
    enum METSErrCodes : int32_t {
        kMETSErrBounds = 1001,
        kMETSErrArgument = 1002,
        kMETSErrOverlap = 1003,
        kMETSErrLBound = 1004,
        kMETSErrNegative = 1005,
        kMETSErrExpsPerDecade = 1006,
        kMETSErrWattage = 1007,
        kMETSErrTransient = 1008,
    };

    clsMETS();                                   // parameter file in the application-data folder
    explicit clsMETS(const QString& paramFile);  // parameter file at the given path
    ~clsMETS() override;
    clsMETS(const clsMETS&) = delete;
    clsMETS& operator=(const clsMETS&) = delete;

    // Full path of METSParams.xml in the application-data folder.
    static QString DefaultParamFile();

    // --- members of the interface, in interface order ---
    bool HeuristicFilter(const DArray& t1, const DArray& y1, const DArray& t2, const DArray& y2,
                         const DArray& t3, const DArray& y3, const DArray& t4, const DArray& y4,
                         bool bNoHeatData, QString& errmsg);
    bool LowPassFilter(QString& errmsg) override;
    bool METS(bool bUseLoPassData, bool bCalcThermR, QString& errmsg) override;
    bool DiscreteModel(QString& errmsg) override;
    bool Foster(bool bUseRemoveBelow, QString& errmsg) override;
    void CauerToFoster(const DArray& Rcauer, const DArray& TauCauer, DArray& RFoster, DArray& CFoster,
                       double RemoveBelow, QString& errmsg);
    bool FosterToCauer(QString& errmsg) override;
    bool StructureFunction(QString& errmsg) override;
    bool DecAdd(int16_t NumDecs, bool bZeroFill, QString& errmsg) override;
    bool RCtoTZ(const DArray& R, const DArray& C, DArray& t, DArray& z, QString& errmsg);
    bool CalcZCurve(bool bHeating, const DArray& tauFoster, const DArray& zFoster, const DArray& t,
                    DArray& retZ, QString& errmsg);
    DArray LowPassFilterData(const DArray& y, int32_t filterLen = 5);
    bool ReadTZData(const QString& pathname, DArray& t, DArray& z, QString& errmsg);
    bool WriteTZData(const QString& pathname, const DArray& t, const DArray& z, QString& errmsg);
    void GetTZData(DArray& t, DArray& z) const { t = mTZTime; z = mTZData; }
    void GetTZFilteredData(DArray& t, DArray& z) const { t = mTZTime; z = mTZFiltered; }
    void GetTZMetsData(DArray& t, DArray& z) const { t = mMetsTau; z = mMetsData; }
    void GetTZDiscreteData(DArray& t, DArray& z) const { t = mDiscreteTau; z = mDiscreteR; }
    void GetRCFoster(DArray& R, DArray& C) const { R = mFosterR; C = mFosterC; }
    void GetRCCauer(DArray& R, DArray& C) const { R = mCauerR; C = mCauerC; }
    void GetRoKStruct(DArray& ro, DArray& k) const { ro = mRoKRo; k = mRoKK; }
    void GetRoCStruct(DArray& ro, DArray& C) const { ro = mRoCRo; C = mRoCC; }
    double ThermResist() override { return mThermResist; }
    void let_ThermResist(double value) override { mThermResist = value; }
    int16_t LoPassFilterLen() override;
    void let_LoPassFilterLen(int16_t value) override { mParams[kPT_LoPassFilterLen] = Variant(value); }
    int16_t METSDiffLen() override;
    void let_METSDiffLen(int16_t value) override { mParams[kPT_LagrangeDiffLen] = Variant(value); }
    int16_t METSKernelOrder() override;
    void let_METSKernelOrder(int16_t value) override { mParams[kPT_METSKernelOrder] = Variant(value); }
    int16_t ExpsPerDecade() override;
    void let_ExpsPerDecade(int16_t value) override { mParams[kPT_ExpsPerDec] = Variant(value); }
    int16_t HFPtsPerDecade() override;
    void let_HFPtsPerDecade(int16_t value) override { mParams[kPT_HFPtsPerDec] = Variant(value); }
    double PwrStepAmplitude() override;
    void let_PwrStepAmplitude(double value) override { mParams[kPT_PwrStepAmp] = Variant(value); }
    double RemoveBelowFract() override;
    void let_RemoveBelowFract(double value) override { mParams[kPT_RemoveBelowFract] = Variant(value); }
    // Raises error 1002 (source "OptimeBounds") to the caller.
    WindowTable OptimalWindows(double& ti, double& tf, double& Dec);
    bool EvalMatch(const DArray& t1, const DArray& y1, const DArray& t2, const DArray& y2, double scaleDepth,
                   double& percentMatch, QString& errmsg);
    bool FrameTZData(int nPtsPerDecade);
    bool ParabolicFitZ(QString& errmsg) override;
    ParamSet DefaultParamSet() const { return mDefaultParams; }
    ParamSet ParamSetInForce() const { return mParams; }
    void let_ParamSet(const ParamSet& value);

    // --- the interface members on VBArray and Variant ---
    bool HeuristicFilter(VBArray& t1, VBArray& y1, VBArray& t2, VBArray& y2, VBArray& t3, VBArray& y3, VBArray& t4,
                         VBArray& y4, bool bNoHeatData, QString& errmsg) override;
    void CauerToFoster(VBArray& Rcauer, VBArray& TauCauer, VBArray& RFoster, VBArray& CFoster, double RemoveBelow,
                       QString& errmsg) override;
    bool RCtoTZ(VBArray& R, VBArray& C, VBArray& t, VBArray& z, QString& errmsg) override;
    bool CalcZCurve(bool bHeating, VBArray& tauFoster, VBArray& zFoster, VBArray& t, VBArray& retZ,
                    QString& errmsg) override;
    VBArray LowPassFilterData(VBArray& y, int32_t filterLen = 5) override;
    bool ReadTZData(const QString& pathname, VBArray& t, VBArray& z, QString& errmsg) override;
    bool WriteTZData(const QString& pathname, VBArray& t, VBArray& z, QString& errmsg) override;
    void GetTZData(VBArray& t, VBArray& z) override;
    void GetTZFilteredData(VBArray& t, VBArray& z) override;
    void GetTZMetsData(VBArray& t, VBArray& z) override;
    void GetTZDiscreteData(VBArray& t, VBArray& z) override;
    void GetRCFoster(VBArray& R, VBArray& C) override;
    void GetRCCauer(VBArray& R, VBArray& C) override;
    void GetRoKStruct(VBArray& ro, VBArray& k) override;
    void GetRoCStruct(VBArray& ro, VBArray& C) override;
    VBArray OptimalBounds(double& ti, double& tf, double& Dec) override;
    bool EvalMatch(VBArray& t1, VBArray& y1, VBArray& t2, VBArray& y2, double scaleDepth, double& percentMatch,
                   QString& errmsg) override;
    bool FrameTZData(const Variant& nPtsPerDecade) override;
    VBArray DefaultMETSParams() override;
    VBArray METSParams() override;
    void let_METSParams(VBArray& value) override;

    // --- routines shared with the heating characterization module ---
    // Cuts an impedance curve down to the decades that carry information;
    // on failure t and z are unchanged and the result is False.
    static bool FrameTZDecades(DArray& t, DArray& z, int nPtsPerDecade);
    // Raises the numbered error with its fixed description.
    [[noreturn]] static void RaiseMETSError(int32_t number, const QString& source);
    static QString METSErrorText(int32_t number);

    // --- internal operations (public for the tests) ---
    bool ReadMETSParams(ParamSet& params, QString& errmsg) const;
    static bool WriteMETSParams(const QString& path, const ParamSet& params, QString& errmsg);
    void SetAutoParams(int lowerBound, int upperBound);
    bool ParabolicFit(const DArray& y, DArray& fit, DArray& slope, QString& errmsg);
    const QString& ParamFile() const { return mParamFile; }

private:
    void SmoothJoin(int cut);
    double ParamDouble(int index) const;
    int16_t ParamInteger(int index) const;

protected:   // the state of the analysis steps (tests set it directly)

    QString mParamFile;
    double mThermResist = 0.0;
    DArray mTZTime, mTZData;
    DArray mTZFiltered;
    DArray mMetsTau, mMetsData;
    DArray mDiscreteTau, mDiscreteR;
    DArray mFosterR, mFosterC;
    DArray mCauerR, mCauerC;
    DArray mRoKRo, mRoKK;
    DArray mRoCRo, mRoCC;
    ParamSet mParams;
    ParamSet mDefaultParams;
};
