// The radiometer connection: opens the ILT950 through the
// radiometer library, sets integration time and scan average, takes
// dark and absolute scans, integrates the calibrated readings per wavelength into radiant
// power (mW), reads the colour illumination, and closes. One object per
// server (RadiometerForm), created on first use; destroying it closes an
// open connection. Every routine returns its error text (empty on success).
#pragma once

#include "common/Variant.h"

#include <QString>

#include <cstdint>
#include <vector>

class frmSpectrILightILT950 {
public:
    static constexpr int32_t kIntTimeMs = 500;
    static constexpr int32_t kScanAvg = 5;
    static constexpr int32_t kLength = 2048;

    frmSpectrILightILT950() = default;
    ~frmSpectrILightILT950();
    frmSpectrILightILT950(const frmSpectrILightILT950&) = delete;
    frmSpectrILightILT950& operator=(const frmSpectrILightILT950&) = delete;

    bool APIOpen() const { return mAPIOpen; }

    QString OpenAPI_Err(QString& serialNum);
    QString CloseAPI_Err();
    QString SetIntTimeScanAvgErr(int32_t& intTime, int32_t& scanAvg);
    // scanType 0 dark scan (result 0), 1 radiant power in mW, 2 colour illumination.
    double RadiantPower(int16_t& scanType, QString& errMsg);
    // Open, settings, dark scan and a first absolute scan: the serial number
    // on success, else the error text (bError True).
    QString PrepSpectriLightErr(bool& bError);

    // One operation of the client's radiometer test window: element 1
    // the operation code, element 3 receives the error text, element 4 the
    // result (0 open, 1 integration time, 2 scan average, 3 dark scan,
    // 4 radiant power, 5 illumination, any other close).
    void Request(VBArray& retCode);

    // Sum over the readings of wavelength step x value (elements 1..2048), / 1000.
    static double IntegrateSpectrum(const std::vector<double>& values, const std::vector<double>& wavelengths);

private:
    bool mAPIOpen = false;
};

// The server's one connection object (created on first use).
frmSpectrILightILT950& RadiometerForm();

namespace modRadiometer {
// Connects the connection to the test-hardware preparation of the instrument layer.
void InstallRadiometerHooks();
} // namespace modRadiometer
