/*
 * Simulates a spectroradiometer behind the RadiometerLib interface, with a synthetic Gaussian line
 * as its spectrum. Each device call takes the mutex, logs its name and looks up an injected fault;
 * apart from Open and Close, it then requires an open device with index 0. Spectrum and dark data
 * can be read only after the matching scan since the last Open. The free functions at the end keep
 * one shared instance, install it into the library and build its settings from the ini file.
 */
#include "sim/radiometer/ILT950.h"

#include "sim/Environment.h"
#include "sim/SimSettings.h"

#include <cmath>
#include <cstdio>

namespace Sim {

namespace {

constexpr int32_t kNotOpen = 1002;
constexpr int32_t kBadDevice = 1003;
constexpr int32_t kOutOfRange = 1004;
constexpr int32_t kNoScan = 1005;
constexpr int kN = RadiometerLib::kCurveLength;

// Gaussian line scaled so that sum over i < N-1 of (w[i+1] - w[i]) x v[i],
// divided by 1000, is the radiant power in mW.
std::vector<double> LineCurve(const RadiometerSettings& s, const std::vector<double>& w) {
    std::vector<double> v(w.size());
    // A width of zero or less falls back to 1 nm, since sigma is a divisor.
    const double sigma = s.lineWidthNm > 0.0 ? s.lineWidthNm : 1.0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double x = (w[i] - s.peakNm) / sigma;
        v[i] = std::exp(-0.5 * x * x);
    }
    double sum = 0.0;
    for (size_t i = 0; i + 1 < w.size(); ++i) sum += (w[i + 1] - w[i]) * v[i];
    // For 5 mW the weighted sum is scaled to 5000. A line so far outside the wavelength range that
    // every value underflows to zero gives a flat zero curve instead of a division by zero.
    const double scale = sum > 0.0 ? s.radiantPowerMw * 1000.0 / sum : 0.0;
    for (double& x : v) x *= scale;
    return v;
}

// done is kept apart from dev because an attempt that failed on bad settings also counts as done,
// with no device to show for it.
struct Holder {
    bool done = false;
    std::shared_ptr<ILT950> dev;
};

Holder& Inst() {
    static Holder h;
    return h;
}

} // namespace

ILT950::ILT950(RadiometerSettings s) : mSettings(std::move(s)) {
    // The curve must be built from mSettings, since s has already been moved from, and after the
    // wavelengths it is computed on.
    mWavelengths = Wavelengths();
    mValues = LineCurve(mSettings, mWavelengths);
}

std::vector<double> ILT950::Wavelengths() {
    // 2048 pixels from 200 nm to 1100 nm.
    std::vector<double> w(kN);
    // Dividing by kN - 1 puts the last pixel exactly on 1100 nm; the spacing is 900 / 2047, about
    // 0.44 nm.
    for (int i = 0; i < kN; ++i) w[size_t(i)] = 200.0 + 900.0 * i / (kN - 1);
    return w;
}

std::vector<double> ILT950::Curve() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValues;
}

void ILT950::SetCurve(std::vector<double> values, std::vector<double> wavelengths) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Both arrays are brought to kN entries, because the read calls index them without checking
    // their size; short input is padded with zeros and long input cut.
    values.resize(kN, 0.0);
    wavelengths.resize(kN, 0.0);
    mValues = std::move(values);
    mWavelengths = std::move(wavelengths);
}

void ILT950::SetStatus(Call call, int32_t status) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Status 0 removes the fault. Any other status is returned by every such call until it is
    // removed.
    if (status == 0) mFaults.erase(call);
    else mFaults[call] = status;
}

void ILT950::SetConnected(bool connected) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSettings.connected = connected;
    // Unplugging also closes the device, so after reconnecting it must be opened again.
    if (!connected) mOpen = false;
}

bool ILT950::IsOpen() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOpen;
}
int32_t ILT950::IntTimeMs() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mIntTime;
}
int32_t ILT950::ScanAverage() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mScanAvg;
}
QStringList ILT950::Calls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

// The caller must already hold mMutex, which is not recursive. The name is logged before the
// lookup, so calls that fail are listed as well.
int32_t ILT950::Fault(Call call, const char* name) {
    mCalls << QString::fromLatin1(name);
    const auto it = mFaults.find(call);
    return it == mFaults.end() ? 0 : it->second;
}

int32_t ILT950::Ready(int32_t device) const {
    if (!mOpen) return kNotOpen;
    if (device != 0) return kBadDevice;
    return 0;
}

int32_t ILT950::Open(QByteArray& serial, int32_t size) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::Open, "Open")) return f;
    if (!mSettings.connected) return RadiometerLib::kStatusNoDevice;
    // The serial number goes into the caller's buffer, ended by a NUL when it fits.
    if (serial.size() < size) serial.resize(size, '0');
    const QByteArray sn = mSettings.serial.toLatin1();
    // A serial number of size characters or more is cut and gets no NUL: "ABCDE" with size 4
    // leaves "ABCD".
    const qsizetype n = std::min<qsizetype>(sn.size(), qsizetype(size));
    for (qsizetype i = 0; i < n; ++i) serial[i] = sn[i];
    if (n < size) serial[n] = '\0';
    mOpen = true;
    // Reopening discards earlier scans, while the integration time and scan average keep their
    // values.
    mDarkTaken = mScanTaken = false;
    return 0;
}

int32_t ILT950::Close() {
    std::lock_guard<std::mutex> lock(mMutex);
    // An injected fault is only reported here; the device closes all the same.
    const int32_t f = Fault(Call::Close, "Close");
    mOpen = false;
    return f;
}

int32_t ILT950::SetIntTime(int32_t device, int32_t ms) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::SetIntTime, "SetIntTime")) return f;
    if (int32_t r = Ready(device)) return r;
    if (ms < 1 || ms > 60000) return kOutOfRange;
    mIntTime = ms;
    return 0;
}

int32_t ILT950::SetScanAvg(int32_t device, int32_t scans) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::SetScanAvg, "SetScanAvg")) return f;
    if (int32_t r = Ready(device)) return r;
    if (scans < 1 || scans > 100) return kOutOfRange;
    mScanAvg = scans;
    return 0;
}

int32_t ILT950::DarkScan() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::DarkScan, "DarkScan")) return f;
    if (int32_t r = Ready(0)) return r;
    mDarkTaken = true;
    return 0;
}

int32_t ILT950::GetDarkData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                            int32_t nWavelengths) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::GetDarkData, "GetDarkData")) return f;
    if (int32_t r = Ready(device)) return r;
    // The dark level is the same for every pixel: 0.002 at 100 ms, 0.01 at 500 ms.
    if (!mDarkTaken) return kNoScan;
    // A small detector offset that grows with the integration time.
    for (int32_t i = 0; i < nValues; ++i) values[i] = 0.002 * mIntTime / 100.0;
    for (int32_t i = 0; i < nWavelengths; ++i) wavelengths[i] = mWavelengths[size_t(i)];
    return 0;
}

int32_t ILT950::SingleScan() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::SingleScan, "SingleScan")) return f;
    if (int32_t r = Ready(0)) return r;
    // A negative efficiency keeps the stored curve, whether from the constructor or SetCurve;
    // otherwise the scan overwrites it.
    if (mSettings.efficiency >= 0.0) {
        // The light of the device as it is driven now: its electrical power
        // times the efficiency (none with the power stage off).
        RadiometerSettings now = mSettings;
        // Works on a copy so that the configured radiant power survives. At efficiency 0.3 and 2 W
        // of device power the line carries 600 mW.
        now.radiantPowerMw = mSettings.efficiency * Bench().devicePower.load() * 1000.0;
        mValues = LineCurve(now, mWavelengths);
    }
    mScanTaken = true;
    return 0;
}

int32_t ILT950::GetAbsoluteData(int32_t device, double* values, double* wavelengths, int32_t nValues,
                                int32_t nWavelengths) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::GetAbsoluteData, "GetAbsoluteData")) return f;
    if (int32_t r = Ready(device)) return r;
    // The flag is not cleared by reading, so one scan serves any number of reads.
    if (!mScanTaken) return kNoScan;
    for (int32_t i = 0; i < nValues; ++i) values[i] = mValues[size_t(i)];
    for (int32_t i = 0; i < nWavelengths; ++i) wavelengths[i] = mWavelengths[size_t(i)];
    return 0;
}

int32_t ILT950::GetColorIllum(int32_t device, double& result) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (int32_t f = Fault(Call::GetColorIllum, "GetColor_Illum")) return f;
    if (int32_t r = Ready(device)) return r;
    result = mSettings.illumination;
    return 0;
}

std::shared_ptr<ILT950> InstallRadiometer(const RadiometerSettings& s) {
    Holder& h = Inst();
    h.done = true;
    h.dev = std::make_shared<ILT950>(s);
    // With the library switched off the device is still created and returned, but callers of
    // RadiometerLib find none installed.
    RadiometerLib::Install(s.library ? h.dev : nullptr);
    return h.dev;
}

void UninstallRadiometer() {
    Holder& h = Inst();
    // Clearing done lets EnsureRadiometerInstalled load the settings afresh.
    h.done = false;
    h.dev.reset();
    RadiometerLib::Install(nullptr);
}

void EnsureRadiometerInstalled() {
    if (Inst().done) return;
    try {
        InstallRadiometer(LoadRadiometerSettings(SettingsPath()));
    } catch (const SettingsError& e) {
        // Not started on settings it cannot honour: the library stays missing.
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        // Marks the failed attempt as finished, so the settings are not reloaded and the message
        // not repeated on each call.
        Inst().done = true;
        RadiometerLib::Install(nullptr);
    }
}

std::shared_ptr<ILT950> Radiometer() { return Inst().dev; }

RadiometerSettings ReadRadiometerSettings(SimIni& ini) {
    RadiometerSettings s;
    const QString sec = QStringLiteral("Radiometer");
    ini.Bool(sec, QStringLiteral("Library"), s.library);
    ini.Bool(sec, QStringLiteral("Connected"), s.connected);
    ini.Text(sec, QStringLiteral("Serial"), s.serial);
    auto positive = [&](const char* key, double& v) {
        // The negated comparison also catches NaN, which v <= 0.0 would let through.
        if (ini.Num(sec, QString::fromLatin1(key), v) && !(v > 0.0))
            ini.Add({sec, QString::fromLatin1(key), QStringLiteral("must be positive")});
    };
    if (ini.Num(sec, QStringLiteral("RadiantPower"), s.radiantPowerMw) && s.radiantPowerMw < 0.0)
        ini.Add({sec, QStringLiteral("RadiantPower"), QStringLiteral("must not be negative")});
    positive("PeakWavelength", s.peakNm);
    positive("LineWidth", s.lineWidthNm);
    ini.Num(sec, QStringLiteral("Illumination"), s.illumination);
    // A negative entry is reported here, although SingleScan gives negative values a meaning of
    // their own.
    if (ini.Num(sec, QStringLiteral("Efficiency"), s.efficiency) && !(s.efficiency >= 0.0 && s.efficiency <= 1.0))
        ini.Add({sec, QStringLiteral("Efficiency"), QStringLiteral("must be from 0 to 1")});
    return s;
}

RadiometerSettings LoadRadiometerSettings(const QString& path) {
    SimIni ini(path);
    const RadiometerSettings s = ReadRadiometerSettings(ini);
    // Checked after the whole section is read, so the problems of all keys are gathered before any
    // is raised.
    ini.ThrowIfErrors();
    return s;
}

} // namespace Sim
