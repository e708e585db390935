/*
 * Writes calibration certificates as marked-up text and lays such text out as a PDF.
 * WriteTextCalibrationFile gets the measured data from a callback, fills a 12-field header and
 * appends the lines to a file; WritePDF reads that file back and renders it. The two halves meet
 * in the line markers that CertificateLines writes and RenderCertificate interprets, so a change
 * to a marker belongs in both. One shared state holds the file path, the header and the
 * CalibCert.ini values, and WritePDF works on the path that the last text write or SetCertFileName
 * left there.
 */
#include "ui/pages/calib/modCalCertMaker.h"

#include "common/ErrorText.h"
#include "common/VBError.h"
#include "common/VBString.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "ui/pdf/PDFPrinter.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using modGlobals::G;

namespace modCalCertMaker {

namespace {

const QString kIniName = QStringLiteral("CalibCert.ini");
const QString kGeneral = QStringLiteral("General");
const QString kInstruments = QStringLiteral("Calibration Instruments");
const QString kDefaultCertNum = QStringLiteral("101401");
// The renderer looks only at the first four characters; the dashes serve whoever reads the text
// file.
const QString kLne17 = QStringLiteral("/Lne-----------------");
const QString kLne13 = QStringLiteral("/Lne-------------");
const QChar kPlusMinus(0x00B1);
const QChar kOrdinal(0x00BA);

// An empty function until SetFormDataSource is called; the local static is built at first use, so
// it does not depend on start-up order.
FormDataSource& Source() {
    static FormDataSource s;
    return s;
}

// VB's Val of a whole-number setting: the leading number, rounded half to even.
long long WholeValue(const QString& text) {
    // "2.5" gives 2 and "3.5" gives 4.
    const double v = modIniFiles::LeadingNumber(text);
    // Converting an infinite or NaN value to an integer is undefined, so it counts as 0.
    if (!std::isfinite(v)) return 0;
    return (long long)std::nearbyint(v);
}

// Decodes a text certificate: UTF-8 when its bytes are valid UTF-8 (a file
// saved by an editor that writes UTF-8), else Windows-1252.
QString DecodeText(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the file an error too, instead of being
    // kept for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8.decode(bytes);
    // The certificates written here hold the plus-minus sign as the single byte 0xB1, which is not
    // valid UTF-8 on its own, so they take the Windows-1252 path.
    if (!utf8.hasError()) return s;
    return VB::FromCp1252(bytes);
}

// Page footer: the rule, "Page n of N" (N unknown: "Page n"), and the page
// closed.
void PageFooter(PDFPrinter& pdf, int totalPages) {
    // The rule at 730 lies below 710, the height past which RenderCertificate starts a new page.
    pdf.PDFSetLineStyle(0);
    pdf.PDFSetLineWidth(1.0);
    pdf.PDFDrawLine(70, 730, 550, 730);
    pdf.PDFSetFont(0, 8, 1);
    pdf.PDFSetTextColor(QVariant(0));
    QString page = QStringLiteral("Page ") + QString::number(pdf.PDFPageNumber());
    if (totalPages > 0) page += QStringLiteral(" of ") + QString::number(totalPages);
    pdf.PDFTextOut(page, 300, 740);
    pdf.PDFEndPage();
}

// The head of a continuation page: the certificate's number line, so that
// every page says which certificate it belongs to.
void ContinuationHeader(PDFPrinter& pdf, const QString& subtitle) {
    pdf.PDFSetFont(0, 10, 2);
    pdf.PDFSetTextColor(QVariant(0));
    pdf.PDFTextOut(subtitle + QStringLiteral("  (continued)"), 70, 40);
}

// True when the "/Eq#" line at index i (1-based) opens a box of blank lines
// only: such a box, and the heading over it, are left out.
bool EmptyEquipmentBox(const std::function<QString(int)>& line, int i, int n) {
    const QString text = line(i);
    if (!text.startsWith(QLatin1String("/Eq#"))) return false;
    long long count = WholeValue(text.mid(4));
    if (count < 0) count = 0;
    if (count > n - i) count = n - i;
    for (int k = i + 1; k <= i + count; ++k)
        if (!line(k).trimmed().isEmpty()) return false;
    // A count of 0 also ends here, as the loop has no line to test.
    return true;
}

// Page header with the subtitle; y ends at the first body line.
void PageHeader(PDFPrinter& pdf, const QString& logo, const QString& subtitle, double& y) {
    pdf.PDFImage(logo, 70, 40, 320, 70, QString());
    y = 120;
    pdf.PDFDrawLine(70, 117, 550, 117);
    pdf.PDFSetFont(0, 14, 2);
    pdf.PDFSetDrawColor(QVariant(0xFFFFFF));
    pdf.PDFSetTextColor(QVariant(0));
    pdf.PDFSetAlignement(1);   // left
    pdf.PDFSetBorder(1);
    pdf.PDFSetFill(true);
    pdf.PDFSetFont(0, 16, 2);
    pdf.PDFSetTextColor(QVariant(0));
    y = 135;
    pdf.PDFTextOut(QStringLiteral("Certificate of Calibration"), 210, 135);
    pdf.PDFSetFont(0, 12, 2);
    y = 150;
    pdf.PDFTextOut(subtitle, 235, 150);
    // Only this last value reaches the caller; the body starts 17 below the subtitle.
    y = 167;
}

}  // namespace

CertState& S() {
    static CertState s;
    return s;
}

// The callback runs at each text write, so whatever it captures must live as long as it is set
// here.
void SetFormDataSource(FormDataSource source) { Source() = std::move(source); }

void ResetForTests() {
    S() = CertState();
    Source() = {};
}

double DeviationLimit(int step) {
    switch (step) {
    case 2: return 10.0;
    case 3: return 15.0;
    case 4: return 1.5;
    default: return 0.0;
    }
}

bool AllInTolerance(const QVector<CalPoint>& points) {
    // Nothing measured is nothing found in tolerance.
    if (points.isEmpty()) return false;
    for (const CalPoint& p : points) {
        // The deviation as the certificate prints it (one decimal).
        const double shown = std::round(p.deviation * 10.0) / 10.0;
        // Judging the rounded value keeps the verdict in line with the printed figure: at step 4,
        // 1.54 shows as 1.5 and passes, 1.56 shows as 1.6 and fails. The 1e-9 absorbs binary
        // rounding at the limit, and a NaN or infinite deviation fails.
        if (!std::isfinite(shown) || std::fabs(shown) > DeviationLimit(p.step) + 1e-9) return false;
    }
    return true;
}

QString GetCalCertsFolder() {
    // Worked out anew on each call, so it follows a changed data folder. The name is joined
    // directly, so gDataDir has to end with a separator.
    S().gCalCertsFolder = G().gDataDir + QStringLiteral("CalCerts");
    return S().gCalCertsFolder;
}

QString GetOperatorName() { return S().gCertOperator; }

// Lets WritePDF work on a certificate that already exists, without writing one first.
void SetCertFileName(const QString& path) { S().gCertFile = path; }

QString CalibIniPath() { return G().gBaseDir + kIniName; }

void ReadWriteCalibIni(bool bRead) {
    CertState& s = S();
    const QString ini = CalibIniPath();
    try {
        if (bRead) {
            // Reading also empties the header; the 12 blank entries give each field number from 1
            // to 12 a place.
            s.gCertHeader = QStringList();
            for (int i = 0; i < 12; ++i) s.gCertHeader << QString();
            s.gCertOperator = modIniFiles::ReadIniValue(ini, kGeneral, QStringLiteral("Operator Name"));
            s.gNextCertNum = modIniFiles::ReadIniValue(ini, kGeneral, QStringLiteral("Next Cert Num"));
            if (s.gNextCertNum.isEmpty()) s.gNextCertNum = kDefaultCertNum;
            QString count = modIniFiles::ReadIniValue(ini, kInstruments, QStringLiteral("Number of Instruments"));
            // A missing, zero or negative count becomes 1, so the list then has one entry,
            // possibly blank.
            if (modIniFiles::LeadingNumber(count) <= 0.0) count = QStringLiteral("1");
            const long long n = WholeValue(count);
            s.gCalInstruments = QStringList();
            for (long long i = 1; i <= n; ++i)
                s.gCalInstruments << modIniFiles::ReadIniValue(ini, kInstruments, QStringLiteral("ID") + QString::number(i));
        } else {
            QDir().mkpath(QFileInfo(ini).absolutePath());
            modIniFiles::WriteIniValue(ini, kGeneral, QStringLiteral("Operator Name"), s.gCertOperator);
            modIniFiles::WriteIniValue(ini, kGeneral, QStringLiteral("Next Cert Num"), s.gNextCertNum);
            modIniFiles::WriteIniValue(ini, kInstruments, QStringLiteral("Number of Instruments"),
                                       QString::number(s.gCalInstruments.size()));
            // Keys run from ID1. IDs left from a longer list are not removed here; the smaller
            // count keeps them from being read.
            for (int i = 0; i < s.gCalInstruments.size(); ++i)
                modIniFiles::WriteIniValue(ini, kInstruments, QStringLiteral("ID") + QString::number(i + 1),
                                           s.gCalInstruments.at(i));
        }
    } catch (...) {
        // The error ends here with the message, and the caller gets no result to test. A write
        // shows nothing after "bRead=", a read shows -1.
        Desktop::MsgBox(QStringLiteral("Error in ReadWriteCalibIni") + QStringLiteral(" bRead=") +
                        (bRead ? QStringLiteral("-1") : QString()) + QStringLiteral("\n") + QStringLiteral("  Error: ") +
                        ErrorText::ToVBError(std::current_exception()).Description());
    }
}

QString CertOwnerPart(const QString& owner) {
    static const QString partSet = QStringLiteral("!@#$%^&*()+|~;:<>,.\"{}[]?/");
    QString o;
    for (const QChar c : owner)
        if (!partSet.contains(c) && c.unicode() >= 0x20 && c.unicode() != 0x7F) o += c;
    // Whatever else a file name cannot hold ("\" among them) goes too, so
    // the certificate stays inside the certificate folder.
    modFileNameRules::CleanFileName(o);
    // Cut after the cleaning, so removed characters do not use up the 12: "A/B:C" has already
    // become "ABC".
    if (o.size() > 12) o = o.left(12);
    return o;
}

QString CertFileBaseName(const QString& certNum, const QString& owner) {
    // Number 101401 and owner "A/B" give "101401-AB"; an empty owner leaves the number and the
    // dash.
    return certNum + QStringLiteral("-") + CertOwnerPart(owner);
}

QStringList CertificateLines(const QStringList& f, const QStringList& recorded) {
    // Field numbers start at 1, as in WriteTextCalibrationFile; one outside the list reads as
    // empty, so a short header still gives a full certificate.
    auto field = [&f](int i) { return i >= 1 && i <= f.size() ? f.at(i - 1) : QString(); };
    QStringList l;
    // The number line has to follow "/Beg" directly, because the renderer takes the line after
    // that marker as the page's subtitle.
    l << QStringLiteral("/Beg  ") << QStringLiteral("Certificate No. :  ") + field(1) << kLne17
      << QStringLiteral("/F**Equipment Description") << QStringLiteral("Equipment Model :  ") + field(2)
      << QStringLiteral("Equip. Manufacturer:  Brannock Labs") << QStringLiteral("Equipment Serial # :  ") + field(3)
      << QStringLiteral("Equipment Owner :  ") + field(5) << QStringLiteral("Calibration Date:     ") + field(10)
      << QStringLiteral("Calibration Interval: ") + field(11) << kLne17 << QStringLiteral("/F**As Found: ") + field(6)
      << QStringLiteral("/F**As Left:    ") + field(7) << kLne17 << QStringLiteral("/F**Environment ")
      << QStringLiteral("Lab. Temperature : ") + field(8) + QString(15, QLatin1Char(' ')) + QStringLiteral("Lab. Humidity : ") +
             field(9)
      << kLne17;
    // The standards listed in CalibCert.ini; with none listed the certificate
    // has no box for them rather than an empty one.
    QStringList standards;
    for (const QString& id : S().gCalInstruments)
        if (!id.trimmed().isEmpty()) standards << id;
    if (!standards.isEmpty()) {
        // The count must equal the lines that follow, since the renderer takes the box's contents
        // by number and not by an end marker.
        l << QStringLiteral("/F**Standards Used to Calibrate Equipment")
          << QStringLiteral("/Eq#") + QString::number(standards.size());
        l << standards;
    }
    l << QString() << QString() << QString();
    l << QStringLiteral("Calibration Performed by:  ") + field(12) + QStringLiteral("         ") + QString(27, QLatin1Char('_'));
    l << QString();
    // The data-limits block.
    l << kLne13 << QStringLiteral("/F**Data Limits and Measurement Accuracy")
      << QStringLiteral("Voltage Measurement Accuracy: ") + kPlusMinus + QStringLiteral(" 0.01%")
      << QStringLiteral("Current Measurement Accuracy: ") + kPlusMinus + QStringLiteral(" 0.02%")
      << QStringLiteral("Voltage Deviation Limit : ") + kPlusMinus + QStringLiteral(" 10 mV")
      << QStringLiteral("High-Range Current Deviation Limit:  ") + kPlusMinus + QStringLiteral(" 15 mA")
      << QStringLiteral("Low-Range Current Deviation Limit:  ") + kPlusMinus + QStringLiteral(" 1.5 mA")
      << QStringLiteral("Calibration Procedure: ") + G().gVersion << kLne13
      << QStringLiteral("/F**Measured Data and Deviations") << QStringLiteral("/End");
    // Recorded data goes after "/End", the marker that switches the renderer to the small type.
    l << recorded;
    return l;
}

// On true the file is open and the caller closes it; on false the operator has already seen a
// message.
bool okOpenFile(const QString& mode, const QString& path, QFile& file) {
    if (path.isEmpty()) {
        Desktop::MsgBox(QStringLiteral("okOpenFile was been called for a blank file name"));
        return false;
    }
    QIODevice::OpenMode m;
    // Append keeps what the file holds and creates it if absent; Output empties it.
    if (mode == QLatin1String("Append")) m = QIODevice::WriteOnly | QIODevice::Append;
    else if (mode == QLatin1String("Output")) m = QIODevice::WriteOnly | QIODevice::Truncate;
    else if (mode == QLatin1String("Input")) m = QIODevice::ReadOnly;
    else {
        Desktop::MsgBox(QStringLiteral("Error: unknown mode \"") + mode + QStringLiteral("\" in okOpenFile for filename ") +
                        path);
        return false;
    }
    file.setFileName(path);
    if (!file.open(m)) {
        Desktop::MsgBox(QStringLiteral("Error: ") + file.errorString() + QStringLiteral(" in okOpenFile for filename ") +
                        path);
        return false;
    }
    return true;
}

bool WriteTextCalibrationFile(const QString& path) {
    CertState& s = S();
    try {
        // Stored before any check, so the shared path names this file even when the write is
        // refused.
        s.gCertFile = path;
        // With no callback set the data is empty, which leads to the refusal below.
        const FormCalData d = Source() ? Source()() : FormCalData();
        // A certificate certifies measured points: none recorded, none written.
        if (d.points.isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Error in WriteTextCalibrationFile: no calibration point is recorded; ") +
                            QStringLiteral("no certificate is written."));
            return false;
        }
        // The list normally comes from ReadWriteCalibIni(true). Without an earlier read it is
        // built here, because set() writes to places 1 to 12 without a range check.
        if (s.gCertHeader.size() != 12) {
            s.gCertHeader = QStringList();
            for (int i = 0; i < 12; ++i) s.gCertHeader << QString();
        }
        // One verdict over all points, used for both "As Found" and "As Left".
        const QString tolerance =
            AllInTolerance(d.points) ? QStringLiteral("In Tolerance") : QStringLiteral("Out of Tolerance");
        auto set = [&s](int i, const QString& v) { s.gCertHeader[i - 1] = v; };
        set(3, d.serialNum);
        set(1, s.gNextCertNum);
        set(2, QStringLiteral("Kestrel 7") + QStringLiteral(" Calibrator"));
        set(6, tolerance);
        set(7, tolerance);
        set(5, d.owner);
        // The laboratory's temperature and humidity are written in by the
        // technician who measured them; only their units stand here.
        set(8, QString(kOrdinal) + QStringLiteral("C"));
        set(9, QStringLiteral(" %RH"));
        set(12, d.operatorName);
        set(10, Clock::Date().toString(QStringLiteral("MM-dd-yyyy")));
        set(11, QStringLiteral("12 months"));
        // Index 11 is field 12, the operator's name, kept for GetOperatorName and the ini file.
        s.gCertOperator = s.gCertHeader.at(11);
        // Writes the number and the instrument list as held in memory, so the ini must have been
        // read before, or its stored values are replaced by blank ones. This happens before the
        // certificate is written and stands even if that fails.
        ReadWriteCalibIni(false);

        QDir().mkpath(QFileInfo(path).absolutePath());
        const QStringList lines = CertificateLines(s.gCertHeader, d.lines);
        QString text;
        for (const QString& line : lines) text += line + QStringLiteral("\r\n");
        const QByteArray bytes = VB::ToCp1252(text);
        QFile file;
        // Append lets one file collect several certificates; each begins with "/Beg", which the
        // renderer turns into a new page.
        if (!okOpenFile(QStringLiteral("Append"), path, file)) {
            Desktop::MsgBox(QStringLiteral("Failure to OpenFile ") + path + QStringLiteral(" in okWriteCalCertHeader"));
            return false;
        }
        // One write of the whole certificate: a failed write takes back what
        // it put in the file, so the file holds whole certificates only.
        const qint64 before = file.size();
        // The flush is part of the test because write may only fill the buffer, and a full disk
        // can show up only when the buffer goes out.
        const bool ok = file.write(bytes) == bytes.size() && file.flush();
        if (!ok) {
            // Read before close, which can reset the error text.
            const QString why = file.errorString();
            file.close();
            // Cut back after close, since closing may still push buffered bytes into the file.
            QFile::resize(path, before);
            Desktop::MsgBox(QStringLiteral("Error in WriteTextCalibrationFile: ") + why);
            return false;
        }
        file.close();
        return true;
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error in WriteTextCalibrationFile: ") +
                        ErrorText::ToVBError(std::current_exception()).Description());
        return false;
    }
}

// ---------------------------------------------------------------------------
// The PDF certificate
// ---------------------------------------------------------------------------

QString PdfFileNameFromText(const QString& path) {
    // The dot stays and only the last three letters change, so "x.TXT" becomes "x.pdf". Any other
    // ending gives an empty name, which WritePDF reports as a bad file name.
    if (path.size() > 3 && path.right(4).trimmed().toLower() == QLatin1String(".txt"))
        return path.left(path.size() - 3) + QStringLiteral("pdf");
    return QString();
}

double NextLineY(double y, bool small) { return small ? y + 10 : y + 14; }

QString LogoPath() { return G().gProgramDir + QStringLiteral("Run-time Art/Logosml.jpg"); }

QString FontFolder() { return G().gProgramDir + QStringLiteral("Fonts"); }

bool ReadPDFdata(const QString& path, QStringList& lines) {
    // Cleared first, so a failed read never leaves lines of an earlier certificate.
    lines.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Desktop::MsgBox(QStringLiteral("Data file not found") + QStringLiteral("\n") + path, Desktop::vbOKOnly);
        return false;
    }
    QFile file(path);
    QString why;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        bytes = file.readAll();
        // readAll returns whatever it got before an error, so only this check tells a partial read
        // from a complete one.
        if (file.error() != QFileDevice::NoError) why = file.errorString();
        file.close();
    }
    if (!why.isEmpty()) {
        Desktop::MsgBox(QStringLiteral("Error in ReadPDFdata: ") + why + QStringLiteral(" for file ") + path,
                        Desktop::vbExclamation);
        return false;
    }
    QString text = DecodeText(bytes);
    // The pairs go first; replacing single CRs first would turn each CR LF into two line ends and
    // add blank lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = text.split(QLatin1Char('\n'));
    // Line input reads no line after the last line end.
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    // Splitting an empty text gives one empty line, which would count as content.
    if (text.isEmpty()) lines.clear();
    return true;
}

// Renders the certificate lines into `out`; the page count. totalPages 0
// writes the footers without the total.
int RenderCertificate(const QStringList& raw, const QString& logo, const QString& fonts, const QString& out, bool view,
                      int totalPages) {
    // Lines 1..n as the renderer counts them.
    const int n = int(raw.size());
    // A line number outside 1 to n reads as empty, so the loops below can look one line past the
    // end.
    const std::function<QString(int)> line = [&raw, n](int i) { return i >= 1 && i <= n ? raw.at(i - 1) : QString(); };
    auto pdf = std::make_unique<PDFPrinter>();
    pdf->PDFTitle(QStringLiteral("ED Calib. Certificate"));
    pdf->PDFfileName(out);
    pdf->PDFLoadAfm(fonts);
    pdf->PDFConfirm(false);
    pdf->PDFView(view);
    pdf->PDFFiligran(QString());
    pdf->PDFSetViewerPreferences(21);
    pdf->PDFFormatPage(QVariant(3));
    pdf->PDFOrientation(1);
    pdf->PDFSetUnit(0);
    pdf->PDFSetZoomMode(1);
    pdf->PDFSetLayoutMode(3);
    pdf->PDFUseOutlines(true);
    pdf->PDFUseThumbs(false);
    pdf->PDFBeginDoc();
    pdf->PDFSetLineStyle(0);
    pdf->PDFSetLineWidth(1.0);

    // The leading marker lines are skipped, so the first "/Beg" opens no extra page; the first
    // unmarked line, the certificate number, becomes the subtitle.
    int i = 1;
    while (i <= n && line(i).startsWith(QLatin1Char('/'))) ++i;
    double y = 0;
    bool small = false;
    QString subtitle = line(i);
    PageHeader(*pdf, logo, subtitle, y);
    bool ended = false;
    // At the top of a pass i is the last line already used, and the pass steps on before reading.
    while (i < n && !ended) {
        // Tested only between items, so an equipment box is not split over two pages. A first page
        // of plain lines starts at 167 and steps by 14: 39 lines fit, the last at 699, and the
        // next would stand at 713.
        if (y > 710) {
            pdf->PDFSetFont(1, 10, 0);
            pdf->PDFTextOut(QStringLiteral(".... data continued on next page ..."), 190, y + 3);
            PageFooter(*pdf, totalPages);
            pdf->PDFNewPage();
            pdf->PDFSetTextColor(QVariant(0));
            ContinuationHeader(*pdf, subtitle);
            // Continuation pages carry only the short number line at 40, so the body can start
            // higher than under the logo. In small type 66 lines fit, from 55 to 705.
            y = 55;
        }
        ++i;
        // A blank line is space only (no mark at the margin).
        while (line(i).trimmed().isEmpty()) {
            pdf->PDFSetFont(0, 12, 0);
            // Blank lines take the full 14 even within small type.
            y += 14;
            ++i;
            // Past the end line(i) is always blank, so without this test the loop would not stop.
            if (i > n) {
                ended = true;
                break;
            }
        }
        if (ended) break;
        // Chosen again for each line, because blank lines, headings and page breaks leave another
        // font set.
        if (small) pdf->PDFSetFont(1, 10, 0);
        else pdf->PDFSetFont(0, 12, 0);
        const QString text = line(i);
        if (!text.startsWith(QLatin1Char('/'))) {
            pdf->PDFTextOut(text, 100, y);
            y = NextLineY(y, small);
            continue;
        }
        // Sets a marker off from the small text above it; the branch that draws nothing takes the
        // 5 back.
        if (small) y += 5;
        const QString marker = text.left(4);
        const QString rest = text.mid(4);
        if (marker == QLatin1String("/Beg")) {
            // A further certificate in the same file: the open page gets its footer, and the line
            // after the marker is used up here as the new subtitle.
            PageFooter(*pdf, totalPages);
            pdf->PDFNewPage();
            ++i;
            subtitle = line(i);
            PageHeader(*pdf, logo, subtitle, y);
        } else if (marker == QLatin1String("/F**") && EmptyEquipmentBox(line, i + 1, n)) {
            // A heading over a box with nothing in it: neither is drawn
            // (the box's blank lines are passed over).
            ++i;
            long long count = std::max<long long>(0, WholeValue(line(i).mid(4)));
            // Leaves i on the box's last line, and the next pass steps past it: a heading at 40
            // with "/Eq#3" at 41 gives 44, so reading goes on at 45.
            i += int(std::min<long long>(count, n - i));
            if (small) y -= 5;
        } else if (marker == QLatin1String("/F**")) {
            pdf->PDFSetFont(0, 12, 2);
            pdf->PDFTextOut(rest, 70, y);
            y = NextLineY(y, small);
        } else if (marker == QLatin1String("/Lne")) {
            // The rule lies 9 above the next text position, in the gap after the last line, so it
            // needs only 3 more.
            pdf->PDFDrawLine(70, y - 9, 550, y - 9);
            y += 3;
        } else if (marker == QLatin1String("/Eq#")) {
            // The box holds at most the lines that remain; 0 draws none, nor
            // does a box of blank lines.
            const bool blank = EmptyEquipmentBox(line, i, n);
            long long count = WholeValue(rest);
            if (count < 0) count = 0;
            if (count > n - i) count = n - i;
            const int last = i + int(count);
            pdf->PDFSetFont(1, 8, 0);
            small = true;
            const double top = y - 10;
            double height = 0;
            while (i < last) {
                ++i;
                if (i == last) height = y - top + 5;
                pdf->PDFTextOut(line(i), 73, y);
                y += 10;
            }
            // A box of blank lines still moves y down but gets no frame.
            if (count > 0 && !blank) {
                pdf->PDFDrawLine(70, top, 550, top);
                pdf->PDFDrawLine(70, top, 70, top + height);
                pdf->PDFDrawLine(550, top, 550, top + height);
                pdf->PDFDrawLine(70, top + height, 550, top + height);
            }
            y += 5;
            // The text after the box goes back to normal size; "/End" turns the small type on
            // again for the data.
            small = false;
        } else if (marker == QLatin1String("/End")) {
            small = true;
            y += 5;
        } else {
            // A marker not listed above loses its four characters, and the rest is printed at the
            // heading margin.
            pdf->PDFTextOut(rest, 70, y);
            y = NextLineY(y, small);
        }
    }
    pdf->PDFTextOut(QStringLiteral(">>>>> End of Data <<<<<"), 210, y);
    y = NextLineY(y, small) + 5;
    PageFooter(*pdf, totalPages);
    // The last page's number is the page count, read before the document is ended.
    const int pages = pdf->PDFPageNumber();
    pdf->PDFEndDoc();
    return pages;
}

bool WritePDF() {
    const QString certFile = S().gCertFile;
    QStringList raw;
    if (!ReadPDFdata(certFile, raw)) return false;
    const QString logo = LogoPath();
    // Logo and fonts are checked before the old PDF is removed, so a missing one leaves that PDF
    // in place.
    if (!QFileInfo(logo).isFile()) {
        Desktop::MsgBox(QStringLiteral("Logo Artwork not found at ") + QStringLiteral("\n") + logo, Desktop::vbOKOnly);
        return false;
    }
    const QString fonts = FontFolder();
    if (!QFileInfo(fonts).isDir()) {
        Desktop::MsgBox(QStringLiteral("Font directory not found: ") + QStringLiteral("\n") + fonts, Desktop::vbOKOnly);
        return false;
    }
    try {
        const QString out = PdfFileNameFromText(certFile);
        // This throw and the two below land in the catch at the end, which shows the message and
        // returns false.
        if (out.isEmpty())
            throw VBError(52, QStringLiteral("WritePDF"), QStringLiteral("Bad file name or number"));
        // A PDF that cannot be removed, such as one locked by another program, stops the run
        // before anything is rendered.
        if (QFileInfo::exists(out) && !QFile::remove(out))
            throw VBError(75, QStringLiteral("WritePDF"), QStringLiteral("Path/File access error"));

        // Twice: once to count the pages, then with "Page n of N".
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw VBError(75, QStringLiteral("WritePDF"), QStringLiteral("Path/File access error"));
        // The counting copy goes to a temporary folder that is deleted with its contents at the
        // end of the block.
        const int pages = RenderCertificate(raw, logo, fonts, scratch.filePath(QStringLiteral("count.pdf")), false, 0);
        // The footer text does not affect y, so this pass breaks pages at the same lines and the
        // total fits.
        RenderCertificate(raw, logo, fonts, out, true, pages);
        return true;
    } catch (...) {
        Desktop::MsgBox(QStringLiteral("Error in WritePDF: ") + ErrorText::ToVBError(std::current_exception()).Description() +
                            QStringLiteral(" for file ") + certFile,
                        Desktop::vbExclamation);
        return false;
    }
}

}  // namespace modCalCertMaker
