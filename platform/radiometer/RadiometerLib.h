// Our layer in place of the radiometer library: the calls the server
// makes of it, each returning the library's status (0 = success). A back end
// (the simulated radiometer today) installs itself here; with none
// installed every call raises VBError 53 "File not found: SpectrILightC.dll",
// as the runtime does when the library cannot be loaded.
//
// Reading arrays: the caller passes the first element to fill and the
// number of elements (2048); the library fills that many values and
// wavelengths (nm). Status 1001: no device on the USB port.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace RadiometerLib {

constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusNoDevice = 1001;
constexpr int32_t kCurveLength = 2048;

class ILibrary {
public:
    virtual ~ILibrary();
    // serial: a buffer of size bytes, returned holding the serial number.
    virtual int32_t Open(QByteArray& serial, int32_t size) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t SetIntTime(int32_t device, int32_t ms) = 0;
    virtual int32_t SetScanAvg(int32_t device, int32_t scans) = 0;
    virtual int32_t DarkScan() = 0;
    virtual int32_t GetDarkData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                                int32_t nWavelengths) = 0;
    virtual int32_t SingleScan() = 0;
    virtual int32_t GetAbsoluteData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                                    int32_t nWavelengths) = 0;
    virtual int32_t GetColorIllum(int32_t device, double& result) = 0;
};

// Installs the back end (replacing any), or removes it (nullptr).
void Install(std::shared_ptr<ILibrary> library);
std::shared_ptr<ILibrary> Installed();

// The library calls.
int32_t ILT900_API_Open(QByteArray& serial, int32_t size);
int32_t ILT900_API_Close();
int32_t ILT900_API_SetIntTime(int32_t device, int32_t ms);
int32_t ILT900_API_SetScanAvg(int32_t device, int32_t scans);
int32_t ILT900_API_DarkScan();
int32_t ILT900_API_GetDarkData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                               int32_t nWavelengths);
int32_t ILT900_API_SingleScan();
int32_t ILT900_API_GetAbsoluteData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                                   int32_t nWavelengths);
int32_t ILT900_API_GetColor_Illum(int32_t device, double& result);

} // namespace RadiometerLib
