#include "server/engines/calib/modInstCal.h"

#include "common/VBConv.h"
#include "platform/folders/Folders.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/modIo.h"

#include <QFileInfo>

namespace modInstCal {

namespace {
const QString kNotCalibrated = QStringLiteral("01-01-2000");
}

void ResetAnalyzerScale(float amps, float voltLimit) {
    auto& s = State().Sys;
    s.TcOffsetPresent[1] = s.TcOffsetPresent[2] = s.TcOffsetPresent[3] = false;
    s.SysInfo.set(kSysInfoTcCalOk, Variant(false));
    s.SysParams.set(kSP_CurrLimit, Variant(amps));
    auto& sf = s.ScaleFactors;
    auto set = [&](int i, float v) { sf.at<float>(i) = v; };
    set(0, 40); set(3, 40); set(4, 40);
    set(21, 0); set(22, 0); set(23, 0);
    set(24, -2.475f);
    set(7, 0.125f);
    set(10, 0);
    set(11, 1);
    set(16, 0); set(17, 0);
    set(18, 1);
    const float r = amps / 5.0f;
    set(9, r); set(13, r); set(2, r); set(6, r);
    set(8, r / 10.0f); set(12, r / 10.0f);
    float v = 5.4333f;
    if (voltLimit == 20.0f) v = 2.0f;
    else if (voltLimit == 30.0f) v = 3.003f;
    else if (voltLimit == 100.0f) v = 10.0827f;
    set(1, v); set(5, v);
}

void ResetBoosterScale(float amps) {
    auto& s = State();
    s.Sys.SysParams.set(kSP_BoosterCurr, Variant(amps));
    auto& sf = s.Sys.ScaleFactors;
    auto& bp = s.Booster.BoosterParams;
    sf.at<float>(14) = VB::CSng(bp.get(kBFP_ShuntSize)) / 5.0f;
    sf.at<float>(15) = 1.0f;
    sf.at<float>(19) = 0.0f;
    sf.at<float>(20) = 1.0f;
    bp.set(kBFP_CalDate, Variant(kNotCalibrated));
    bp.set(kBFP_PwrIPortISense, Variant(sf.at<float>(14)));
    bp.set(kBFP_NullServoBias, Variant(sf.at<float>(15)));
    bp.set(kBFP_PwrICmdOffset, Variant(sf.at<float>(19)));
    bp.set(kBFP_PwrICmdSlope, Variant(sf.at<float>(20)));
    modIo::ReadWriteBoosterFile(false, amps);
}

void ResetCalScale(int32_t resetType, const Variant& values) {
    const VBArray& a = values.array();
    const bool write = VB::CBool(a.get(1));
    const float analyzerAmps = VB::CSng(a.get(2));
    const float boosterAmps = VB::CSng(a.get(3));
    const float voltLimit = VB::CSng(a.get(4));
    auto& info = State().Sys.SysInfo;
    switch (resetType) {
    case kICResetAll:
        ResetAnalyzerScale(analyzerAmps, voltLimit);
        info.set(kSysInfoCalData, Variant(kNotCalibrated));
        ResetBoosterScale(boosterAmps);
        break;
    case kICResetAnalyzer:
        ResetAnalyzerScale(analyzerAmps, voltLimit);
        info.set(kSysInfoCalData, Variant(kNotCalibrated));
        break;
    case kICResetBooster:
        ResetBoosterScale(boosterAmps);
        break;
    case kICResetVolt:
        info.set(kSysInfoCalData, Variant(kNotCalibrated));
        break;
    default:
        break;
    }
    if (write) modIo::WriteSysParamFile();
    for (auto& st : State().Calib.CalStatus) st = 0;
}

bool SaveSerialNum() {
    try {
        const QString path = Folders::FindExisting(State().Core.AppDataDir + QStringLiteral("sysparam.dat"));
        if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
        const auto& info = State().Sys.SysInfo;
        modIo::WriteIniKey(path, QStringLiteral("Calibration"), QStringLiteral("Serial#"),
                           VB::CStr(info.get(kSysInfoSerialNum)));
        modIo::WriteIniKey(path, QStringLiteral("Calibration"), QStringLiteral("AnalyzerModel"),
                           VB::CStr(info.get(kSysInfoKs7Model)));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace modInstCal
