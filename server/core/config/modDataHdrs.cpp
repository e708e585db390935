/*
 * Builds the text header of a measurement data file and writes it, together with a tab-separated
 * copy for a spreadsheet companion file. BuildDataHdrs collects the lines for the current test
 * type from the shared server state; WriteDataHdrs turns them into text and appends the companion
 * first, then the data file, so that a failure on the second can be undone in the first. Two hooks
 * let other modules supply heating values and the sense-source state, with defaults when nothing
 * is installed. For the review of a stored heating run, ReadHtgDataHdr fetches the heating lines
 * from the stored file instead of the live state.
 */
#include "server/core/config/modDataHdrs.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "server/core/ServerState.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"

#include <QFile>

#include <cmath>

namespace modDataHdrs {

// The function-local static exists from the first call on, so a supplier can assign its function
// through the returned reference at any time, whatever the start-up order of the modules. An empty
// function means that there is no supplier, and callers must test for it before calling.
std::function<HeatingHdrInfo()>& HeatingHdrHook() {
    static std::function<HeatingHdrInfo()> h;
    return h;
}
std::function<bool()>& HighSenseSourceActiveHook() {
    static std::function<bool()> h;
    return h;
}

namespace {

// Both labels are written by BuildDataHdrs and searched for by ReadHtgDataHdr. Changing a single
// character here means that heating files already stored no longer yield their lines for a review
// header.
const QString kHtgPowerLabel = QStringLiteral("Heating Power ...................................... ");
const QString kRecalLabel = QStringLiteral("Recal ..............................................");

QString F(const Variant& v, const char* pat) { return VB::Format(v, QString::fromLatin1(pat)); }
QString G(const Variant& v) { return VB::CStr(v); }

QString DateText(const QDateTime& now) { return VB::Format(Variant::Date(now), QStringLiteral("m/d/yyyy")); }
QString TimeText(const QDateTime& now) {
    // In this format "nn" is the minute. The first five characters keep hours and minutes, so
    // 14:07:35 becomes 14:07.
    return VB::Format(Variant::Date(now), QStringLiteral("hh:nn:ss")).left(5);
}

} // namespace

// Setup value 4 picks the source of the current: 0 and 1 the two fixed values, 2 the adjustable
// one. The parameters are held in hundredths of a mA, so 1000 gives 10. Any other selector gives
// an empty string.
QString SenseCurrentMAStr() {
    const auto& s = State();
    const auto& sp = s.Sys.SysParams;
    const int mag = int(VB::CDbl(s.Setup.SetupVals.get(4)));
    switch (mag) {
    case 0: return G(Variant(VB::CDbl(sp.get(kSP_FixedSense1)) / 100.0));
    case 1: return G(Variant(VB::CDbl(sp.get(kSP_FixedSense2)) / 100.0));
    case 2: {
        // A whole number is shown without a decimal and anything else with one: 2000 becomes "20",
        // 1250 becomes "12.5".
        const float a = VB::CSng(Variant(VB::CDbl(sp.get(kSP_AdjSense)) / 100.0));
        return a != std::floor(a) ? F(Variant(a), "0.0") : F(Variant(a), "#");
    }
    default: return QString();
    }
}

// The stored file's name is the part before "_HtgSim" plus "_HtgChar.txt", so "A_HtgSim.txt" reads
// "A_HtgChar.txt". A name without the marker, or one that is already a "_HtgChar" name, is
// refused. The contents of lines count only when the result is true.
bool ReadHtgDataHdr(QString& fileName, QStringList& lines) {
    lines.clear();
    const int k = fileName.indexOf(QLatin1String("_HtgSim"));
    if (k < 0 || fileName.contains(QLatin1String("_HtgChar"))) return false;
    const QString file = fileName.left(k) + QStringLiteral("_HtgChar.txt");
    if (!modFiles::FileExists(file)) return false;
    VB::TextFile f(modFiles::OpenPath(file), VB::OpenMode::Input);
    QString l;
    // Each search goes on from where the last one stopped, so the power line has to come before
    // the recal line in the file. The line found stays in l for the caller.
    auto seek = [&](const QString& label) {
        while (!f.Eof()) {
            l = f.LineInput();
            if (l.contains(label)) return true;
        }
        return false;
    };
    if (!seek(kHtgPowerLabel)) return false;
    lines << l;
    if (!seek(kRecalLabel)) return false;
    lines << l;
    // The third line is the first non-empty one after the recal line, which is where BuildDataHdrs
    // puts the date, time and serial number. A file that ends before it counts as having no
    // header.
    while (!f.Eof()) {
        l = f.LineInput();
        if (!l.isEmpty()) {
            lines << l;
            return true;
        }
    }
    lines.clear();
    return false;
}

// Adds to lines and companion without clearing them, and writes no file itself. The common block
// comes first and the block of the test type after it, so for an unknown type lines already holds
// the common part when false comes back.
bool BuildDataHdrs(const QString& path, QStringList& lines, QList<QStringList>& companion, QString& errmsg) {
    const auto& s = State();
    const auto& st = s.Setup;
    const int type = s.Core.CurTestType;
    const QString xls = modUtils::XlsFileName(path);
    // The companion needs the system option to be on, and files of the heating characterization
    // never get one. While toXls is false, companion stays empty and WriteDataHdrs leaves the
    // companion file alone.
    const bool toXls = VB::CBool(s.Sys.SysParams.get(kSp_OutputXLSdata)) &&
                       !xls.contains(QLatin1String("_HtgChar"), Qt::CaseInsensitive);
    const QString dash32(32, QLatin1Char('-'));
    // Each header line goes through here, which keeps both outputs in step. A line without "|"
    // becomes one companion cell, while "a|b|" becomes three, the last one empty. The rule of 32
    // dashes is only for the eye and stays out of the companion.
    auto line = [&](const QString& l) {
        lines << l;
        if (toXls && l != dash32) companion << l.split(QLatin1Char('|'));
    };
    auto sv = [&](int i) { return st.SetupVals.get(i); };
    // The clock is read once, so the general date line and the heating Date/Time line show the
    // same moment.
    const QDateTime now = Clock::Now();
    const Variant serial = s.Sys.SysInfo.get(kSysInfoSerialNum);
    const bool surge = type == kTestSurge;

    if (surge) line(QStringLiteral("Surge Test Data File"));
    else if (!st.DataFileComment.isEmpty()) line(st.DataFileComment);
    line(DateText(now) + QLatin1Char(' ') + TimeText(now) + QStringLiteral("   S/N:") + VB::LTrim(G(serial)) +
         QStringLiteral("  ") + s.Core.QuorvaneVersionNum);
    line(QStringLiteral("Setup File Name .................................... ") + st.CurSetupName);
    if (!st.SetupTitle.isEmpty()) line(st.SetupTitle);
    // A surge header skips the whole calibration and sensing block. Within it, a pulse test leaves
    // out the temperature offsets, and only power cycling adds the recal temperatures.
    if (!surge) {
        line(QStringLiteral("Calibrated junction slope (Channels 1 through 8), \u00B0C/volt:"));
        QString l = QStringLiteral(" ");
        for (int ch = 1; ch <= 8; ++ch) l += QStringLiteral("   ") + F(st.ChCalData.get(ch, 1), "0.0");
        line(l);
        if (type != kTestPulse) {
            line(QStringLiteral("Calibrated junction T offsets (Channels 1 through 8), \u00B0C:"));
            QString o = QStringLiteral(" ");
            for (int ch = 1; ch <= 8; ++ch) o += QStringLiteral("   ") + F(st.ChCalData.get(ch, 2), "0.0");
            line(o);
        }
        if (type == kTestPowerCycle) {
            QString r = QStringLiteral("Recals: ");
            for (int ch = 1; ch <= 8; ++ch) r += F(st.CalOffsetTemps.get(ch), "0.0") + QStringLiteral("   ");
            line(r);
            line(QString());
        }
        // The flag is a number in the setup values, so it is compared with 0.5 rather than tested
        // for equality: 0 gives LINEAR, 1 gives TABULAR.
        line(VB::CDbl(sv(3)) < 0.5 ? QStringLiteral("Tj Computation ..................................... LINEAR ")
                                   : QStringLiteral("Tj Computation ..................................... TABULAR "));
        // The first test is needed because calling an empty std::function throws. With the
        // high-current source in use the current comes from setup value 11 in A, otherwise from
        // the selector in SenseCurrentMAStr in mA.
        const bool hiSense = HighSenseSourceActiveHook() && HighSenseSourceActiveHook()();
        line(QStringLiteral("Sense Current Magnitude  ........................... ") +
             (hiSense ? F(sv(11), "0.00") + QStringLiteral("A")
                      : VB::LTrim(SenseCurrentMAStr() + QStringLiteral(" mA"))));
        line(QStringLiteral("Measurement Delay .................................. ") + G(sv(6)) +
             QStringLiteral(" \u00B5Secs"));
    }

    switch (type) {
    // These two types need nothing beyond the common block. They are listed so that they do not
    // fall into the default branch and fail as unknown.
    case kTestCalib:
    case kTestResist:
        break;
    case kTestPulse: {
        line(QStringLiteral("Pulse Setup Type ................................... Pulse Impedance Evaluation"));
        line(QStringLiteral("Pulse Duration (sec)................................ ") + G(sv(9)));
        line(QStringLiteral("Pulse Magnitude (A)................................. ") + G(sv(10)));
        // The gain the run applies (an operator's gain replaces the setup's);
        // the setup's when no gain has been applied yet.
        const int16_t runGain = s.Instr.ServoGain;
        // Both limits belong to the accepted range: 1 and 30 are printed as the run's gain, while
        // 0 or 31 leads to setup value 2.
        line(QStringLiteral("Pulse Servo Gain ................................... ") +
             (runGain >= 1 && runGain <= 30 ? QString::number(runGain) : G(sv(2))));
        line(QStringLiteral("Pulse Preload (V)................................... ") + F(sv(8), "0.000"));
        line(QString());
        break;
    }
    case kTestSurge:
        line(QStringLiteral("Surge Duration  .................................... ") +
             F(Variant(st.SurgeDuration), "#") + QStringLiteral(" msecs"));
        line(QStringLiteral("Surge Magnitude  ................................... ") +
             F(Variant(st.SurgeMagnitude), "0.0") + QStringLiteral(" amps"));
        line(QStringLiteral("Number of Repeated Surges  ......................... ") + F(Variant(st.SurgeCount), "#"));
        // The interval has a meaning only from the second surge on. The steady current is nested
        // inside for the same reason, so a single surge prints neither line.
        if (st.SurgeCount > 1) {
            line(QStringLiteral("Interval Between Surges  ........................... ") +
                 F(Variant(st.SurgeInterval), "#") + QStringLiteral(" sec"));
            if (st.SurgeSteadyCurrent > 0)
                line(QStringLiteral("Steady Current Between Surges  ..................... ") +
                     F(Variant(st.SurgeSteadyCurrent), "0.00") + QStringLiteral(" amps"));
        }
        line(QStringLiteral("Surge Servo Gain ................................... ") + G(sv(2)));
        line(QStringLiteral("Surge Preload (V)................................... ") + F(sv(8), "0.000"));
        line(QString());
        break;
    case kTestHeatingChar: {
        // Without a supplier the default info has reviewMode 0 and hcAfterRt false, so the header
        // is built from live values with setup value 17 as the power.
        const HeatingHdrInfo h = HeatingHdrHook() ? HeatingHdrHook()() : HeatingHdrInfo{};
        if (h.reviewMode != 1) {
            const Variant power = h.hcAfterRt ? Variant(h.rtPower) : sv(17);
            line(kHtgPowerLabel + F(power, "0.00") + QStringLiteral(" watts"));
            const QString recal = h.recal > 0 ? QStringLiteral("+") + F(Variant(h.recal), "0.0") + QStringLiteral("\u00B0C")
                                              : F(Variant(h.recal), "0.0");
            line(kRecalLabel + QStringLiteral(" Ch") + F(Variant(st.HeatActiveSenseCh), "#") + QStringLiteral(": ") + recal);
            line(QStringLiteral("Date/Time: ") + DateText(now) + QLatin1Char(' ') + TimeText(now) + QString(15, QLatin1Char(' ')) +
                 QStringLiteral("S/N:") + F(serial, "#") + QStringLiteral("  ") + s.Core.QuorvaneVersionNum);
        } else {
            // The reader takes a non-const reference, hence the copy of path. When the stored
            // lines cannot be found, the header goes on without them and no error is raised.
            QString p = path;
            QStringList stored;
            if (ReadHtgDataHdr(p, stored))
                for (const QString& l : stored) line(l);
        }
        line(QString());
        // The file name decides the table heading. A simulation file gets the impedance columns
        // separated by "|", which the companion splits into cells; any other name gets the sample
        // table with fixed columns.
        if (!path.contains(QLatin1String("_HtgSim.txt"))) {
            line(QStringLiteral("Samp#  Power(W)  Tj(\u00BAC)   Vj(V)    Tr(\u00BAC)   I-Rjx(\u00BAC/W)   A-Rjx(\u00BAC/W)   State"));
            line(QString(85, QLatin1Char('-')));
        } else {
            line(QStringLiteral(" Pt#| T(sec) | Z(\u00B0C/W)| Z ( % )|"));
            line(dash32);
        }
        break;
    }
    case kTestPowerCycle: {
        const auto& pc = st.PCycSetup;
        line(QStringLiteral("Pulse Duration (sec)................................ ") + G(sv(9)));
        line(QStringLiteral("Pulse Magnitude (A)................................. ") + G(sv(10)));
        line(QStringLiteral("Pulse Servo Gain ................................... ") + G(sv(2)));
        line(QStringLiteral("Pulse Preload (V) .................................. ") + F(sv(8), "0.000"));
        line(QStringLiteral("Power-Cycle Heating Current ........................ ") + F(Variant(pc.PowerI), "0.0") + QStringLiteral(" A"));
        line(QStringLiteral("Power-Cycle Heating Voltage ........................ ") + F(Variant(pc.PowerSuppV), "0.0") + QStringLiteral(" V"));
        line(QStringLiteral("Power-Cycle Device Heaing Voltage .................. ") + F(Variant(pc.DevHeatV), "0.0") + QStringLiteral(" V"));
        line(QStringLiteral("Power Cycle Power-ON Duration  ..................... ") + F(Variant(pc.Ton), "0.000") + QStringLiteral(" sec"));
        line(QStringLiteral("Power Cycle Power-ON Duty Cycle  ................... ") + F(Variant(pc.DC), "#") + QStringLiteral(" %"));
        line(QStringLiteral("Chiller Set Point Temperature  ..................... ") + F(Variant(pc.SetPt), "#") + QStringLiteral("\u00B0C"));
        line(QStringLiteral("Thermal Evaluation Interval  ....................... ") + F(Variant(pc.EvalInt), "#") + QStringLiteral(" min"));
        line(QStringLiteral("End-of-Life Relative Impedance ..................... ") + F(Variant(pc.ZmaxRel), "0.00") + QStringLiteral(" %"));
        line(QStringLiteral("Hc Test Relative Impedance-Threshold  .............. ") + F(Variant(pc.HcThreshold), "0.00") + QStringLiteral(" %"));
        line(QString());
        break;
    }
    default:
        errmsg = ErrorText::ErrorIn(QStringLiteral("WriteDataHdrs"), QStringLiteral("Unknown Test Type"));
        return false;
    }
    return true;
}

namespace {
// Appends text to a file in one write; on a failure the file is cut back to
// its old length. Raises VBError on a failure.
void AppendWhole(const QString& path, const QByteArray& bytes, qint64& oldSize) {
    QFile f(modFiles::OpenPath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw VBError(75, QString(), QStringLiteral("Path/File access error"));
    // Set only once the file is open. A caller that starts with -1 can therefore tell a file that
    // was never opened from one that was empty.
    oldSize = f.size();
    // QFile buffers its output, so a full disk may show only at the flush; both results have to be
    // checked before the write counts as done.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.resize(oldSize);
        throw VBError(61, QString(), QStringLiteral("Disk full"));
    }
    f.close();
}
// Takes back an append that succeeded earlier. An old size of 0 means that the file was new or
// empty, and it is removed; with 1200 it is cut to its first 1200 bytes.
void CutBack(const QString& path, qint64 size) {
    QFile f(modFiles::OpenPath(path));
    if (size <= 0) f.remove();
    else f.resize(size);
}
} // namespace

// fileOpened turns true just before the data file is appended to, so it tells the caller whether a
// failure came before or after that point. Errors raised while building or writing come back as
// false with errmsg.
bool WriteDataHdrs(QString& path, bool bNewFile, bool& fileOpened, QString& errmsg) {
    fileOpened = false;
    errmsg.clear();
    QString dirErr;
    if (!modFiles::DirCheck(path, dirErr)) {
        errmsg = ErrorText::ErrorIn(QStringLiteral("WriteDataHdrs"), dirErr);
        return false;
    }
    try {
        const QString xls = modUtils::XlsFileName(path);
        // For a new file the old companion has to go together with the old data file, since both
        // are opened for appending and the new header would otherwise land behind old rows.
        if (bNewFile) {
            modFiles::KillFileIfExists(path);
            modFiles::KillFileIfExists(xls);
        }
        QStringList lines;
        QList<QStringList> companion;
        if (!BuildDataHdrs(path, lines, companion, errmsg)) return false;
        // The complete text is put together in memory before either file is opened, so an error in
        // building a line leaves no half header.
        QString text;
        for (const QString& l : lines) text += l + QStringLiteral("\r\n");
        QString xlsText;
        for (const QStringList& cells : companion) {
            QStringList t;
            // The blanks that align columns in the data file are dropped here: " T(sec) " becomes
            // the cell "T(sec)".
            for (const QString& c : cells) t << VB::Trim(c);
            xlsText += t.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
        }
        // -1 stands for "not opened" and is what the handler below checks before it cuts the
        // companion back.
        qint64 xlsOld = -1, dataOld = -1;
        if (!xlsText.isEmpty()) AppendWhole(xls, VB::ToCp1252(xlsText), xlsOld);
        try {
            fileOpened = true;
            // Windows-1252 stores the degree and micro signs of the header as one byte each.
            AppendWhole(path, VB::ToCp1252(text), dataOld);
        } catch (...) {
            // The companion was written first, so it must lose its header again when the data file
            // did not get one. The rethrow lets the outer handler build the error text.
            if (xlsOld >= 0) CutBack(xls, xlsOld);
            throw;
        }
        // Runs after both appends have gone through, so the conditions of a power-cycle test are
        // handled only for a data file that has its header.
        if (State().Core.CurTestType == kTestPowerCycle) {
            bool wr = false;
            modCondFiles::ReadWritePCycTestCondDat(path, wr);
        }
        return true;
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("WriteDataHdrs"));
        return false;
    }
}

} // namespace modDataHdrs
