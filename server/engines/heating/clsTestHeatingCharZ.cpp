// The impedance history of a heating characterization and its equilibrium
// test: Z = (Tj - Tref) / P of each 15-s reading, its weighted running
// average, and the reference temperatures of the first heating. Equilibrium
// holds when neither the newest Z nor the average moves by more than the
// equilibrium criterion.
#include "server/engines/heating/clsTestHeatingChar.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"

#include <algorithm>
#include <cmath>

namespace {

QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromLocal8Bit(e.what());
}

}  // namespace

void clsTestHeatingChar::CalcRData() {
    try {
        auto& s = State();
        // The window of the average: 5 once an equilibrium was found, else
        // growing with the record count from 5 to 8.
        int32_t n = 5;
        if (mEquilCount == 0) {
            n = int32_t(VB::RoundHalfEven(0.15 * double(mRecordCount)));
            n = std::clamp<int32_t>(n, 5, 8);
        }
        mAvgWindow = n;
        const float w = float((1.0 / double(n)) / ((double(n) - 1.0) / 2.0 + 1.0));
        auto zi = [&](int k) -> float& { return mZinst.at<float>(k); };
        auto za = [&](int k) -> float& { return mZavg.at<float>(k); };
        auto shift = [&] {
            for (int j = n; j >= 1; --j) {
                zi(j) = zi(j - 1);
                za(j) = za(j - 1);
            }
        };
        auto average = [&] {
            double sum = 0.0;
            for (int i = 1; i <= n; ++i) sum += double(i) * double(zi(n - i + 1));
            return float(double(w) * sum);
        };
        const float P = mMeasuredPower;
        if (P == 0.0f && mCurrState == kHCStateRampDown) {
            zi(0) = mDeltaT;
            shift();
            za(0) = average();
        } else if (P < 0.01f) {
            zi(0) = 0.0f;
            shift();
            za(0) = 0.0f;
        } else {
            zi(0) = mDeltaT / P;
            // Empty places of the window start from the newest value, so the
            // first average is not pulled toward 0.
            const bool afterRt = s.Heating.HcAfterRtActive;
            for (int k = 1; k <= n; ++k) {
                if (zi(k) != 0.0f) continue;
                if (afterRt) {
                    zi(k) = zi(0);
                    za(k) = zi(0);
                } else {
                    zi(k) = 0.95f * zi(0);
                }
            }
            shift();
            za(0) = average();
            if (za(0) > mMaxZavg) mMaxZavg = za(0);
        }
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error In CalcRData: ") + Describe(e));
    }
}

void clsTestHeatingChar::CloneRData() {
    try {
        mZavg.at<float>(0) = (mZinst.at<float>(0) + mZavg.at<float>(0)) / 2.0f;
        for (int k = 1; k <= mAvgWindow; ++k) {
            mZinst.at<float>(k) = mZinst.at<float>(0);
            mZavg.at<float>(k) = mZavg.at<float>(0);
        }
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error in CloneRData: ") + Describe(e));
    }
}

Variant clsTestHeatingChar::GetEquilCriterion() {
    if (State().Ops.HcForPwrCycle) return Variant(0.01f);
    float c = 0.005f;
    try {
        c = VB::CSng(State().Sys.SysParams.get(kSP_EquilCrit));
    } catch (const std::exception&) {
        c = 0.005f;
    }
    if (c == 0.01f || c == 0.005f || c == 0.0025f) return Variant(c);
    return Variant(0.005f);
}

bool clsTestHeatingChar::IsAtEquil() {
    try {
        const float zavg0 = mZavg.at<float>(0);
        if (!(zavg0 > 0.0f && mMeasuredPower > 0.01f)) return false;
        const float crit = GetEquilCriterion().toSingle();
        const float a = std::fabs((mZavg.at<float>(mAvgWindow) - zavg0) / zavg0);
        const float b = std::fabs((mZinst.at<float>(0) - zavg0) / zavg0);
        bool result = false;
        if (State().Heating.HcAfterRtActive) {
            // A characterization after a resistance test starts at
            // equilibrium: only its first equilibrium is judged here.
            result = mEquilCount == 0 && mRecordCount > 1 && b < crit && a < 2.0f * crit;
        } else if (mRecordCount > 5 && b < crit && a < 2.0f * crit) {
            float one = 1.0f;
            int32_t idx = 1;
            bool check = true;
            // Tr is judged for the first equilibrium only.
            result = oKUpdateTrefHistory(one, idx, check) || mEquilCount > 0;
        }
        if (result && mFirstEquilDeltaT == 0.0f) mFirstEquilDeltaT = mTj - mTref;
        return result;
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error in IsAtEquil: ") + Describe(e));
        return false;
    }
}

bool clsTestHeatingChar::oKUpdateTrefHistory(float& value, int32_t& index, bool& check) {
    try {
        auto T = [&](int k) -> float& { return mTrefHistory.at<float>(k); };
        if (check) return std::fabs(T(7) - T(1)) < 0.5f || std::fabs(T(10) - T(1)) < 1.0f;
        if (mEquilCount > 0) return false;
        if (index <= 1) {
            for (int k = 1; k <= kTrefHistorySize; ++k) T(k) = 0.0f;
            if (index == 1) T(1) = value;
        } else if (index <= kTrefHistorySize) {
            T(index) = value;
        } else {
            for (int k = 1; k < kTrefHistorySize; ++k) T(k) = T(k + 1);
            T(kTrefHistorySize) = value;
        }
        return false;
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error in oKUpdateTrefHistory: ") + Describe(e));
        return false;
    }
}
