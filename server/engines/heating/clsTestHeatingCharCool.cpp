// The cooling captures of a heating characterization and their processing:
// three short captures of 0.1 s at 1 us (summed row by row and averaged), one
// mid capture of 30 s (at 10 us, or at 1 us in one-pass mode, where it also
// gives the short curve), the 1-s readings of the final cooling, and at the
// end of a run the conversion of the raw captures into junction
// temperatures, the thinning of the mid curve to 0.2 ms and the three curves
// handed to the transient data store.
//
// The one-pass capture holds 30 million samples: it is converted and thinned
// in place, and the thinned curve is moved into a table of its own size, so
// the run never holds a second copy of the capture.
#include "server/engines/heating/clsTestHeatingChar.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "server/core/ServerState.h"
#include "server/core/modMessages.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/ops/modOpsTj.h"

#include <algorithm>
#include <cmath>

namespace {

QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromLocal8Bit(e.what());
}

bool OnePass() {
    try {
        return VB::CBool(State().Sys.SysParams.get(kSp_OnePassHC));
    } catch (const std::exception&) {
        return false;
    }
}

int16_t ActiveCh() { return State().Setup.HeatActiveSenseCh; }

// Whether table holds rows 1..n of the active channel's column.
bool HoldsRows(const VBArray& table, int32_t n) {
    const int16_t ch = ActiveCh();
    return table.dims() == 2 && table.elemType() == VarType::Single && table.LBound(1) <= ch &&
           table.UBound(1) >= ch && table.LBound(2) <= 1 && table.UBound(2) >= n;
}

// Whether table is exactly (active channel, 1..n) of Singles, the shape a
// capture fills in place.
bool CaptureShape(const VBArray& table, int32_t n) {
    const int16_t ch = ActiveCh();
    return table.dims() == 2 && table.elemType() == VarType::Single && table.LBound(1) == ch &&
           table.UBound(1) == ch && table.LBound(2) == 1 && table.UBound(2) == n;
}

}  // namespace

void clsTestHeatingChar::CalcCoolSampling(int32_t& count, float& period, bool bShort, bool noExtra) {
    double duration = 30.0;
    if (bShort) {
        duration = 0.1;
        period = 1e-6f;
    } else {
        period = OnePass() ? 1e-6f : 1e-5f;
    }
    count = int32_t(VB::RoundHalfEven(duration / double(period)));
    if (!noExtra) count += 150;
}

bool clsTestHeatingChar::TakeTjCoolingSamples(QString& errmsg) {
    errmsg.clear();
    const int16_t ch = ActiveCh();
    QString msg;
    try {
        auto readTref = [&] {
            QString m;
            // A reference out of range ends the run at the loop's next pass.
            if (!modOps::GetAvgTempRead(3, 3, mTref, m)) {
                mTrFault = true;
                if (m.endsWith(QLatin1String("readings failed."))) mTrFaultText = m;
            }
        };
        if (mCurrState == kHCStateEquil1 && mCurrCollect >= 3) {
            // The three short captures become their average.
            const int32_t n = mShortCoolAccum.UBound();
            if (!HoldsRows(mShortCool, n)) mShortCool = VBArray(VarType::Single, ch, ch, 1, n);
            for (int32_t i = 1; i <= n; ++i) mShortCool.at<float>(ch, i) = mShortCoolAccum.at<float>(i) / 3.0f;
            mShortCoolAccum = VBArray::Singles(1, 0);
            mCurrState = kHCStateRampUp2;
            mCurrCollect = 0;
        } else if (mCurrState == kHCStateEquil1 && OnePass()) {
            // One pass: the mid capture at 1 us also gives the short curve.
            mCurrState = kHCStateEquil2;
            HtCharState st = mCurrState;
            int16_t zero = 0;
            RaiseProgressState(st, zero);
        } else if (mCurrState == kHCStateEquil1) {
            readTref();
            int32_t n = 0;
            float period = 0.0f;
            CalcCoolSampling(n, period, true, false);
            mCollectParams.numReads = n;
            mCollectParams.readPeriod = period;
            mCollectParams.bUseDigFilter = false;
            mCollectParams.bServoToggle = true;
            mCollectParams.bResumePwr = true;
            if (mCurrCollect == 0 || mShortCoolAccum.UBound() != n) mShortCoolAccum = VBArray::Singles(1, n);
            if (!CaptureShape(mShortCool, n)) mShortCool = VBArray(VarType::Single, ch, ch, 1, n);
            if (!modHeatingChar::CollectVjDat(mCollectParams, mShortCool, mMeasuredPower, msg)) {
                errmsg = QStringLiteral("Error in TakeTjCoolingSamples: ") + msg;
                modUtils::LogTest(errmsg);
                return false;
            }
            for (int32_t i = 1; i <= n; ++i) mShortCoolAccum.at<float>(i) += mShortCool.at<float>(ch, i);
            mCurrCollect = int16_t(mCurrCollect + 1);
            mCurrState = kHCStateRampUp1;
        }
        if (mCurrState == kHCStateEquil2) {
            readTref();
            mTrefAtMidCapture = mTref;
            mCollectParams.bUseDigFilter = false;
            mCollectParams.bServoToggle = true;
            mCollectParams.bResumePwr = false;   // the heating stays off after the capture
            int32_t n = 0;
            float period = 0.0f;
            CalcCoolSampling(n, period, false, false);
            mCollectParams.numReads = n;
            mCollectParams.readPeriod = period;
            // The capture is filled in place: a table of another size is
            // released before the new one is made, never held beside it.
            if (!CaptureShape(mMidCool, n)) mMidCool = VBArray(VarType::Single, 1, 1, 1, 0);
            if (!modHeatingChar::CollectVjDat(mCollectParams, mMidCool, mMeasuredPower, msg)) {
                errmsg = QStringLiteral("Error in TakeTjCoolingSamples: ") + msg;
                modUtils::LogTest(errmsg);
                return false;
            }
            mCurrCollect = 0;
            mCurrState = kHCStateEquil3;
            mAtEquil = false;
        }
        modOps::SetLastReadTime();
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in TakeTjCoolingSamples: ") + Describe(e);
        modUtils::LogTest(errmsg);
        return false;
    }
}

void clsTestHeatingChar::ErrCalcZParams() {
    try {
        const int32_t k = mFinalCoolCount;
        const int16_t ch = ActiveCh();
        if (mFinalCool.dims() != 2 || mFinalCool.LBound(1) != ch || mFinalCool.UBound(1) != ch) {
            VBArray grown(VarType::Single, ch, ch, 1, std::max<int32_t>(k + 200, 600));
            mFinalCool = std::move(grown);
        } else if (mFinalCool.UBound(2) < k) {
            mFinalCool.ReDimPreserve(ch, ch, 1, k + 200);
        }
        mFinalCool.at<float>(ch, k) = mTj - mTref;
        if (k == 1) mTrefAtFinalStart = mTref;
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error in ErrCalcZParams: ") + Describe(e));
    }
}

bool clsTestHeatingChar::okProcessCool(QString& errmsg) {
    const int16_t ch = ActiveCh();
    QString curve = QStringLiteral("ShortCool");
    QString msg;
    // A capture that is not there or cannot be converted fails the
    // processing with its text; the caller ends the run with one Abort.
    auto conversionFailure = [&](const QString& why) {
        errmsg += QStringLiteral("Error in okProcessCools ") + curve + QStringLiteral(": ") + why;
        modUtils::LogTest(errmsg);
        return false;
    };
    try {
        const bool onePass = OnePass();
        int32_t n = 0;
        float period = 0.0f;
        CalcCoolSampling(n, period, true, false);
        if (onePass) {
            if (!HoldsRows(mMidCool, n)) return conversionFailure(QStringLiteral("The mid capture is missing."));
            VBArray head(VarType::Single, ch, ch, 1, n);
            for (int32_t i = 1; i <= n; ++i) head.at<float>(ch, i) = mMidCool.at<float>(ch, i);
            mShortCool = std::move(head);
        }
        if (!HoldsRows(mShortCool, n)) return conversionFailure(QStringLiteral("The short capture is missing."));
        if (!modOps::ConvertVjToTj(mShortCool, period, n, msg)) return conversionFailure(msg);
        modHeatingChar::BlendMeasDelay(mShortCool, Variant(period));

        curve = QStringLiteral("MidCool");
        int32_t N = 0;
        CalcCoolSampling(N, period, false, false);
        if (!HoldsRows(mMidCool, N)) return conversionFailure(QStringLiteral("The mid capture is missing."));
        if (!modOps::ConvertVjToTj(mMidCool, period, N, msg)) return conversionFailure(msg);
        if (!CompressMidCool(msg)) {
            errmsg += QStringLiteral("Error in clsTestHeatingChar.okProcessCool: ") + msg;
            return false;
        }
        // The mid curve is referred to Tr at the mid capture; from 5 s on it
        // is moved linearly so that it ends referred to Tr at the start of the
        // final cooling, where the final curve begins.
        const int32_t rows = mMidCool.UBound(2);
        const float d = mTrefAtMidCapture - mTrefAtFinalStart;
        const int32_t i0 = int32_t(VB::RoundHalfEven(5.0 / 30.0 * 150000.0));
        for (int32_t i = i0; i <= std::min<int32_t>(rows, 150000); ++i)
            mMidCool.at<float>(ch, i) += float(double(d) * double(i - i0) / 125000.0);
        return true;
    } catch (const std::exception& e) {
        return conversionFailure(Describe(e));
    }
}

bool clsTestHeatingChar::CompressMidCool(QString& errmsg) {
    errmsg.clear();
    try {
        const int16_t ch = ActiveCh();
        int32_t N = 0;
        float period = 0.0f;
        CalcCoolSampling(N, period, false, true);
        const int32_t a = int32_t(VB::RoundHalfEven(0.0002 / double(period)));
        if (a < 1) throw VBError(5, QStringLiteral("CompressMidCool"), QStringLiteral("Invalid procedure call or argument"));
        float* col = &mMidCool.at<float>(ch, 1);
        (void)mMidCool.at<float>(ch, N);   // the whole range is there
        const size_t stride = size_t(mMidCool.count(1));
        int32_t i = 0;
        for (int32_t c = a; c <= N; c += a) col[size_t(i++) * stride] = col[size_t(c - 1) * stride];
        // The thinned curve moves into a table of its own size, which gives
        // the capture's memory back at once.
        VBArray thin(VarType::Single, ch, ch, 1, i);
        for (int32_t k = 0; k < i; ++k) thin.at<float>(ch, k + 1) = col[size_t(k) * stride];
        mMidCool = std::move(thin);
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in CompressMidCool: ") + Describe(e);
        modUtils::LogTest(errmsg);
        return false;
    }
}

bool clsTestHeatingChar::WriteTData(std::array<bool, clsTData::kNumSets>& bSaved, QString& errmsg, float& zadj) {
    errmsg.clear();
    try {
        const float P = mAvgRunningPower;
        if (P == 0.0f) {
            // Nothing can be referred to a power of 0: no set is stored.
            errmsg = QStringLiteral("Average Running Power is 0.");
        } else {
            const bool onePass = OnePass();
            if (mCurrState > kHCStateEquil1) {
                int32_t n = 0;
                float period = 0.0f;
                CalcCoolSampling(n, period, true, true);
                VBArray p = VBArray::Variants(0, 5);
                p.set(clsTData::kNumCollections, Variant(int16_t(onePass ? 1 : 3)));
                p.set(clsTData::kStartPt, Variant(int16_t(1)));
                p.set(clsTData::kEndPt, Variant(int(n)));
                p.set(clsTData::kTimeInterval, Variant(period));
                mTData->SetTParams(1, p);
                std::vector<double> z = modHeatingChar::MakeZCurve(n, mShortCool, P, mTrefAtMidCapture);
                std::vector<double> t = modHeatingChar::MakeTimeAxis(int32_t(z.size()) - 1, period);
                mTData->SetTData(1, std::move(t), std::move(z));
            }
            if (mCurrState >= kHCStateRampUp3) {
                VBArray p = VBArray::Variants(0, 5);
                p.set(clsTData::kNumCollections, Variant(int16_t(1)));
                p.set(clsTData::kStartPt, Variant(int16_t(1)));
                p.set(clsTData::kEndPt, Variant(int(150000)));
                p.set(clsTData::kTimeInterval, Variant(0.0002f));
                mTData->SetTParams(2, p);
                std::vector<double> z = modHeatingChar::MakeZCurve(150000, mMidCool, P, mTrefAtMidCapture);
                std::vector<double> t = modHeatingChar::MakeTimeAxis(int32_t(z.size()) - 1, 0.0002f);
                mTData->SetTData(2, std::move(t), std::move(z));
            }
            if (mCurrState > kHCStateEquil3) {
                VBArray p = VBArray::Variants(0, 5);
                p.set(clsTData::kNumCollections, Variant(int16_t(1)));
                p.set(clsTData::kStartPt, Variant(int16_t(1)));
                p.set(clsTData::kEndPt, Variant(int(mFinalCoolCount)));
                p.set(clsTData::kTimeInterval, Variant(int16_t(1)));
                mTData->SetTParams(3, p);
                std::vector<double> z = modHeatingChar::MakeZCurve(mFinalCoolCount, mFinalCool, P, 0.0f);
                std::vector<double> t = modHeatingChar::MakeTimeAxis(int32_t(z.size()) - 1, 1.0f);
                for (double& x : t) x += 30.0;   // the final curve starts where the mid curve ends
                mTData->SetTData(3, std::move(t), std::move(z));
                QString msg;
                mTData->AdjustTdatFiles(zadj / P, msg, false);   // SaveTData below writes them
                if (!msg.isEmpty()) {
                    errmsg = QStringLiteral("Error in WriteTData: ") + msg;
                    return false;
                }
            }
        }
        QString msg;
        if (mTData->SaveTData(bSaved, msg)) return true;
        errmsg = QStringLiteral("Error in WriteTData: ") + msg;
        return false;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in WriteTData: ") + Describe(e);
        return false;
    }
}
