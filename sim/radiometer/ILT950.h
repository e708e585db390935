// The simulated ILT950 radiometer behind the radiometer
// library layer (platform/radiometer). It opens on its serial number, keeps its
// integration time and scan average, takes dark and measurement scans, and
// returns calibrated readings per wavelength (a Gaussian emission line, values in
// microwatts per nanometre over 2048 wavelengths) whose integral over
// wavelength divided by 1000 is the configured radiant power in mW.
//
// Simulator.ini (the analyzer simulator's settings file), section
// [Radiometer], every key optional:
//   Library=True         the library is installed (False: every call fails to load)
//   Connected=True       the instrument is on the USB port (False: open gives 1001)
//   Serial=SIM950-0001   serial number
//   RadiantPower=25      mW of the measured light
//   PeakWavelength=450   nm, centre of the emission line
//   LineWidth=20         nm, standard deviation of the line
//   Illumination=0       value of the colour-illumination query
//
// Status codes besides 0 and 1001: 1002 not open, 1003 unknown device index,
// 1004 setting out of range, 1005 no scan taken yet.
#pragma once

#include "platform/radiometer/RadiometerLib.h"
#include "sim/SimIni.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Sim {

struct RadiometerSettings {
    bool library = true;
    bool connected = true;
    QString serial = QStringLiteral("SIM950-0001");
    double radiantPowerMw = 25.0;
    double peakNm = 450.0;
    double lineWidthNm = 20.0;
    double illumination = 0.0;
    // Radiant power per electrical power of the device the analyzer drives
    // (0..1); negative: the light is RadiantPower whatever the device does.
    double efficiency = -1.0;
};

class ILT950 : public RadiometerLib::ILibrary {
public:
    enum class Call { Open, Close, SetIntTime, SetScanAvg, DarkScan, GetDarkData, SingleScan, GetAbsoluteData, GetColorIllum };

    explicit ILT950(RadiometerSettings s = {});

    // The 2048 wavelengths (nm) and the calibrated readings the instrument measures.
    static std::vector<double> Wavelengths();
    std::vector<double> Curve() const;
    // Replaces the measured readings (2048 values and wavelengths).
    void SetCurve(std::vector<double> values, std::vector<double> wavelengths);
    // Every later call of that kind returns the status (0 clears the fault).
    void SetStatus(Call call, int32_t status);
    void SetConnected(bool connected);

    // What the instrument saw.
    bool IsOpen() const;
    int32_t IntTimeMs() const;
    int32_t ScanAverage() const;
    QStringList Calls() const;

    int32_t Open(QByteArray& serial, int32_t size) override;
    int32_t Close() override;
    int32_t SetIntTime(int32_t device, int32_t ms) override;
    int32_t SetScanAvg(int32_t device, int32_t scans) override;
    int32_t DarkScan() override;
    int32_t GetDarkData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                        int32_t nWavelengths) override;
    int32_t SingleScan() override;
    int32_t GetAbsoluteData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                            int32_t nWavelengths) override;
    int32_t GetColorIllum(int32_t device, double& result) override;

private:
    int32_t Fault(Call call, const char* name);
    int32_t Ready(int32_t device) const;

    mutable std::mutex mMutex;
    RadiometerSettings mSettings;
    std::vector<double> mValues;
    std::vector<double> mWavelengths;
    std::map<Call, int32_t> mFaults;
    QStringList mCalls;
    bool mOpen = false;
    bool mDarkTaken = false;
    bool mScanTaken = false;
    int32_t mIntTime = 100;
    int32_t mScanAvg = 1;
};

// Puts a fresh simulated instrument behind the library layer (with
// library False: none, so the library fails to load) and returns it.
std::shared_ptr<ILT950> InstallRadiometer(const RadiometerSettings& s);
void UninstallRadiometer();
// Installs from the simulator's settings file unless one was installed
// already; the server calls it before its first radiometer call. Settings it
// cannot honour are written to standard error and leave the library missing.
void EnsureRadiometerInstalled();
// The [Radiometer] section of the settings file (strictly, as the rest of
// it); LoadRadiometerSettings throws SettingsError for a value it cannot honour.
RadiometerSettings ReadRadiometerSettings(SimIni& ini);
RadiometerSettings LoadRadiometerSettings(const QString& path);
// The instrument installed last (nullptr when none).
std::shared_ptr<ILT950> Radiometer();

} // namespace Sim
