/*
 * Forwards the radiometer calls to whichever ILibrary was last passed to Install. Each call gets
 * its own shared pointer through Lib, which throws when none is installed, and returns the
 * library's status unchanged. The lock covers only the access to the slot, so calls into the
 * library are not serialized here.
 */
#include "platform/radiometer/RadiometerLib.h"

#include "common/VBError.h"

#include <mutex>

namespace RadiometerLib {

ILibrary::~ILibrary() = default;

namespace {

// A local static is built on first use, so Install also works during the start-up of other files.
std::mutex& Guard() {
    static std::mutex m;
    return m;
}

// To be touched only while Guard is held.
std::shared_ptr<ILibrary>& Slot() {
    static std::shared_ptr<ILibrary> lib;
    return lib;
}

// The returned pointer keeps the library alive for the whole call, even if Install replaces it
// meanwhile.
std::shared_ptr<ILibrary> Lib() {
    std::shared_ptr<ILibrary> lib = Installed();
    if (!lib)
        throw VBError(53, QStringLiteral("SpectrILightC"), QStringLiteral("File not found: SpectrILightC.dll"));
    return lib;
}

// The library writes nValues elements from the pointer on; a null pointer or
// a count beyond the 2048 readings is refused as the runtime refuses a bad argument.
void CheckBuffers(const double* values, const double* wavelengths, int32_t nValues, int32_t nWavelengths) {
    // A count of zero passes, but a null pointer is refused even then.
    if (!values || !wavelengths || nValues < 0 || nWavelengths < 0 || nValues > kCurveLength ||
        nWavelengths > kCurveLength)
        throw VBError::InvalidProcedureCall(QStringLiteral("SpectrILightC"));
}

} // namespace

void Install(std::shared_ptr<ILibrary> library) {
    std::lock_guard<std::mutex> lock(Guard());
    // May destroy the old library under the lock, so its destructor must not call Install or
    // Installed.
    Slot() = std::move(library);
}

std::shared_ptr<ILibrary> Installed() {
    std::lock_guard<std::mutex> lock(Guard());
    return Slot();
}

int32_t ILT900_API_Open(QByteArray& serial, int32_t size) {
    // Checked before Lib, so a negative size is reported even with no library installed.
    if (size < 0) throw VBError::InvalidProcedureCall(QStringLiteral("SpectrILightC"));
    return Lib()->Open(serial, size);
}
int32_t ILT900_API_Close() { return Lib()->Close(); }
int32_t ILT900_API_SetIntTime(int32_t device, int32_t ms) { return Lib()->SetIntTime(device, ms); }
int32_t ILT900_API_SetScanAvg(int32_t device, int32_t scans) { return Lib()->SetScanAvg(device, scans); }
int32_t ILT900_API_DarkScan() { return Lib()->DarkScan(); }
int32_t ILT900_API_GetDarkData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                               int32_t nWavelengths) {
    // Fetched before the buffers are checked, so a missing library is reported ahead of a bad
    // argument.
    auto lib = Lib();
    CheckBuffers(values, wavelengths, nValues, nWavelengths);
    return lib->GetDarkData(device, values, wavelengths, nValues, nWavelengths);
}
int32_t ILT900_API_SingleScan() { return Lib()->SingleScan(); }
int32_t ILT900_API_GetAbsoluteData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                                   int32_t nWavelengths) {
    auto lib = Lib();
    CheckBuffers(values, wavelengths, nValues, nWavelengths);
    return lib->GetAbsoluteData(device, values, wavelengths, nValues, nWavelengths);
}
int32_t ILT900_API_GetColor_Illum(int32_t device, double& result) { return Lib()->GetColorIllum(device, result); }

} // namespace RadiometerLib
