/*
 * Drives the ILT950 through the RadiometerLib calls and turns their status codes into error texts.
 * PrepSpectriLightErr runs the whole sequence of open, settings, dark scan and absolute scan,
 * while Request runs single steps for a client. Two flags carry the state: mAPIOpen must be true
 * before settings or scans are accepted, and SpectroOpen in the server state is raised by a
 * complete preparation alone. A failed setting or scan closes the connection and clears both
 * flags, so the next use has to open it again.
 */
#include "server/io/radiometer/frmSpectrILightILT950.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "platform/desktop/Desktop.h"
#include "platform/radiometer/RadiometerLib.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"
#include "sim/radiometer/ILT950.h"

namespace {

QString Code(int32_t status) { return QString::number(status); }

} // namespace

// Calls the library directly instead of CloseAPI_Err, which writes to State(): the server state
// owns this object and may itself be going away. An exception must not leave a destructor, so
// everything is caught.
frmSpectrILightILT950::~frmSpectrILightILT950() {
    if (!mAPIOpen) return;
    try {
        RadiometerLib::ILT900_API_Close();
    } catch (...) {
        // Shutting down: a library that cannot be reached has nothing to close.
    }
}

// A text from the ini preparation ends the attempt before the library is touched. mAPIOpen becomes
// true on status 0 alone, while serialNum is filled from the buffer whatever the status was.
QString frmSpectrILightILT950::OpenAPI_Err(QString& serialNum) {
    try {
        const QString pre = modFiles::SpectrILightIni();
        if (!pre.isEmpty()) return pre;
        Sim::EnsureRadiometerInstalled();
        QByteArray buffer(20, '0');
        const int32_t status = RadiometerLib::ILT900_API_Open(buffer, 20);
        // The library ends the serial number with a NUL when it is shorter than the buffer.
        const qsizetype nul = buffer.indexOf('\0');
        serialNum = QString::fromLatin1(nul < 0 ? buffer : buffer.left(nul));
        if (status == 0) {
            mAPIOpen = true;
            return QString();
        }
        QString text = QStringLiteral("Error code # ") + Code(status) + QStringLiteral(" while opening SpectriLight ILT950");
        if (status == RadiometerLib::kStatusNoDevice) text += QStringLiteral("\r\nDevice not found on USB port");
        return text;
    } catch (const VBError& e) {
        return QStringLiteral("Error in OpenAPI_Err: ") + e.Description();
    }
}

QString frmSpectrILightILT950::CloseAPI_Err() {
    QString text;
    try {
        const int32_t status = RadiometerLib::ILT900_API_Close();
        if (status != 0)
            text = QStringLiteral("Error while closing the API: #") + VB::Format(Variant(int(status)), QStringLiteral("#"));
    } catch (const VBError& e) {
        text = QStringLiteral("Error in CloseAPI_Err: ") + e.Description();
    }
    // Both flags drop even when the library reports an error or throws, so a failed close still
    // leaves the object ready for a new open.
    mAPIOpen = false;
    State().Radiometer.SpectroOpen = false;
    return text;
}

// A value of 0 or less leaves that setting alone, which lets a caller change just one of the two.
// The scan average is not sent once the integration time has failed, and any failure while open
// closes the connection.
QString frmSpectrILightILT950::SetIntTimeScanAvgErr(int32_t& intTime, int32_t& scanAvg) {
    if (!mAPIOpen) return QStringLiteral("Error: cannot set int-time and scan-avg w/ SpectriLight Comm. closed.");
    QString text;
    try {
        if (intTime > 0) {
            const int32_t status = RadiometerLib::ILT900_API_SetIntTime(0, intTime);
            if (status != 0) text = QStringLiteral("Error code # ") + Code(status) + QStringLiteral(" while setting int. time");
        }
        if (text.isEmpty() && scanAvg > 0) {
            const int32_t status = RadiometerLib::ILT900_API_SetScanAvg(0, scanAvg);
            if (status != 0)
                text = QStringLiteral("Error code # ") + Code(status) + QStringLiteral(" while setting scan average");
        }
    } catch (const VBError& e) {
        text = QStringLiteral("Error in SetIntTimeScanAvgErr: ") + e.Description();
    }
    if (!text.isEmpty()) CloseAPI_Err();
    return text;
}

// Each reading is weighted with the step to the next wavelength, so the loop stops at 2047 and the
// last reading gives its wavelength but not its value. Wavelengths 400, 400.5, 401 with values
// 1000, 2000 in the first two add 500 + 1000 = 1500, giving 1.5. The sum is rounded to float after
// every step, so accumulating in double would change the last digits.
double frmSpectrILightILT950::IntegrateSpectrum(const std::vector<double>& values, const std::vector<double>& wavelengths) {
    float sum = 0.0f;
    for (int i = 1; i <= kLength - 1; ++i) {
        const double product = (wavelengths[size_t(i + 1)] - wavelengths[size_t(i)]) * values[size_t(i)];
        sum = float(double(sum) + product);
    }
    return double(sum / 1000.0f);
}

double frmSpectrILightILT950::RadiantPower(int16_t& scanType, QString& errMsg) {
    if (!mAPIOpen) {
        errMsg = QStringLiteral("Error: cannot measure radiant power with SpectriLight communication closed.");
        return 0.0;
    }
    errMsg.clear();
    double result = 0.0;
    // One element more than the readings, because indexes run from 1: the library gets the address
    // of element 1 and room for 2048 values, and element 0 stays unused.
    std::vector<double> values(size_t(kLength + 1), 0.0), wavelengths(size_t(kLength + 1), 0.0);
    try {
        int32_t status = 0;
        switch (scanType) {
        case 0:
            status = RadiometerLib::ILT900_API_DarkScan();
            if (status != 0) {
                errMsg = QStringLiteral("Error code # ") + Code(status) + QStringLiteral(" while performing dark scan");
                break;
            }
            status = RadiometerLib::ILT900_API_GetDarkData(0, &values[1], &wavelengths[1], kLength, kLength);
            if (status != 0) errMsg = QStringLiteral("Error code # ") + Code(status) + QStringLiteral(" while getting dark data");
            break;
        case 1:
            status = RadiometerLib::ILT900_API_SingleScan();
            if (status != 0) {
                errMsg = QStringLiteral("Error code of ") + Code(status) + QStringLiteral(" while performing single scan");
                break;
            }
            status = RadiometerLib::ILT900_API_GetAbsoluteData(0, &values[1], &wavelengths[1], kLength, kLength);
            if (status != 0) {
                errMsg = QStringLiteral("Error code # ") + Code(status) + QStringLiteral(" while getting absolute data");
                break;
            }
            result = IntegrateSpectrum(values, wavelengths);
            // A negative sum is reported as zero power; the illumination below is passed on as
            // read.
            if (result < 0.0) result = 0.0;
            break;
        case 2: {
            double illum = 0.0;
            status = RadiometerLib::ILT900_API_GetColor_Illum(0, illum);
            if (status != 0)
                errMsg = QStringLiteral("Error code # ") + Code(status) + QStringLiteral(" while getting illumination data");
            else
                result = illum;
            break;
        }
        default: {
            // A scan type outside 0..2 is the server's own mistake: it is
            // reported and refused, and the server keeps running.
            errMsg = QStringLiteral("Error in RadiantPower ScanType = ") + VB::Format(Variant(scanType), QStringLiteral("#"));
            modUtils::LogTest(errMsg, false);
            Desktop::MsgBox(errMsg);
            return 0.0;
        }
        }
    } catch (const VBError& e) {
        errMsg = QStringLiteral("Error in RadiantPower: ") + e.Description();
    }
    // Library errors and caught exceptions from the switch meet here and cost the connection. An
    // unknown scan type has already returned above and leaves it open.
    if (!errMsg.isEmpty()) {
        CloseAPI_Err();
        return 0.0;
    }
    return result;
}

// Returns the serial number or the error text through the same string, so the caller must test
// bError to tell them apart. Each step runs only while err is empty, and SpectroOpen stays false
// until the last one has succeeded.
QString frmSpectrILightILT950::PrepSpectriLightErr(bool& bError) {
    bError = false;
    State().Radiometer.SpectroOpen = false;
    QString serial, err;
    try {
        err = OpenAPI_Err(serial);
        if (err.isEmpty()) {
            int32_t intTime = kIntTimeMs, scanAvg = kScanAvg;
            err = SetIntTimeScanAvgErr(intTime, scanAvg);
        }
        if (err.isEmpty()) {
            int16_t dark = 0;
            // The measured value is dropped here and in the absolute scan below; only err decides
            // whether preparation goes on.
            RadiantPower(dark, err);
        }
        if (err.isEmpty()) {
            int16_t absolute = 1;
            RadiantPower(absolute, err);
        }
        if (err.isEmpty()) {
            State().Radiometer.SpectroOpen = true;
            return serial;
        }
    } catch (const VBError& e) {
        // An error text already set by a step is kept, since it names the earlier cause.
        if (err.isEmpty()) err = QStringLiteral("Program error in PrepSpectLightErr: ") + e.Description();
    }
    bError = true;
    CloseAPI_Err();
    return err;
}

// Opening through code 0 sets mAPIOpen but not SpectroOpen, so the measurement hooks still see the
// radiometer as not ready.
void frmSpectrILightILT950::Request(VBArray& retCode) {
    const int16_t code = VB::CInt(retCode.get(1));
    QString err;
    switch (code) {
    case 0: {
        QString serial;
        err = OpenAPI_Err(serial);
        retCode.set(4, Variant(serial));
        break;
    }
    case 1: {
        // The 0 for the scan average means "leave unchanged" in SetIntTimeScanAvgErr; code 2 does
        // the same with the integration time.
        int32_t intTime = kIntTimeMs, scanAvg = 0;
        err = SetIntTimeScanAvgErr(intTime, scanAvg);
        break;
    }
    case 2: {
        int32_t intTime = 0, scanAvg = kScanAvg;
        err = SetIntTimeScanAvgErr(intTime, scanAvg);
        break;
    }
    case 3: {
        int16_t type = 0;
        RadiantPower(type, err);
        break;
    }
    case 4:
    case 5: {
        int16_t type = code == 4 ? 1 : 2;
        const double v = RadiantPower(type, err);
        // Written on failure too, as a formatted 0, so the client has to look at element 3 first.
        retCode.set(4, Variant(VB::Format(Variant(v), QStringLiteral("#.0"))));
        break;
    }
    default:
        CloseAPI_Err();
        break;
    }
    retCode.set(3, Variant(err));
}

frmSpectrILightILT950& RadiometerForm() {
    std::shared_ptr<frmSpectrILightILT950>& f = State().Radiometer.Form;
    if (!f) f = std::make_shared<frmSpectrILightILT950>();
    return *f;
}

namespace modRadiometer {

// The hooks look up the state and the connection object when they are called, so installing them
// neither creates the object nor opens the device.
void InstallRadiometerHooks() {
    modOps::TestHardwareHooks& h = modOps::Hooks();
    h.radiometerOpen = [] { return State().Radiometer.SpectroOpen; };
    h.prepRadiometer = [](QString& serial, QString& errMsg) {
        bool bError = false;
        const QString text = RadiometerForm().PrepSpectriLightErr(bError);
        if (bError) {
            errMsg = text;
            return false;
        }
        serial = text;
        return true;
    };
}

} // namespace modRadiometer
