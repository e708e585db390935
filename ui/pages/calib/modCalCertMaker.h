// The calibrator's certificates: the settings in CalibCert.ini (operator,
// next certificate number, the standards used), the text certificate, which
// is the master copy the technician may edit, and the PDF certificate drawn
// from its lines and their markers ("/Beg", "/Lne", "/F**", "/Eq#", "/End").
//
// The text certificate is written in Windows-1252 with CR LF line ends. One
// certificate is built in memory and appended to its file in one flushed
// write, so a file holds whole certificates only. The laboratory temperature
// and humidity lines are written with their values blank: the technician who
// measured them writes them in before the PDF is made. As Found and As Left
// follow the recorded deviations and the printed limits.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QFile;

namespace modCalCertMaker {

// One recorded measurement point: the step it belongs to (2 voltage, 3
// high-range current, 4 low-range current) and its deviation as recorded
// (mV or mA).
struct CalPoint {
    int step = 0;
    double deviation = 0.0;
};

// What the certification page supplies to the text certificate.
struct FormCalData {
    QString serialNum;   // calibrator serial number
    QString owner;       // calibrator owner
    QString operatorName;
    QStringList lines;   // the recorded lines: step headings and data lines
    QVector<CalPoint> points;
};
using FormDataSource = std::function<FormCalData()>;
// The certification page registers itself here (tests may put their own).
void SetFormDataSource(FormDataSource source);

// Program-wide state.
struct CertState {
    QString gNextCertNum;
    QString gCertFile;
    QStringList gCertHeader;       // fields 1..12 at indexes 0..11
    QStringList gCalInstruments;   // ID1..IDn
    QString gCalCertsFolder;
    QString gCertOperator;
};
CertState& S();

// The deviation limits printed on the certificate, by step (mV, mA, mA).
double DeviationLimit(int step);
// True when there are points and every one lies within its step's limit.
bool AllInTolerance(const QVector<CalPoint>& points);

QString GetCalCertsFolder();
QString GetOperatorName();
void SetCertFileName(const QString& path);
// The path of CalibCert.ini (gBaseDir).
QString CalibIniPath();
void ReadWriteCalibIni(bool bRead);

// False (with its message) and nothing written when no point is recorded.
bool WriteTextCalibrationFile(const QString& path);
// The lines of one certificate, header through "/End" and the recorded lines.
QStringList CertificateLines(const QStringList& fields, const QStringList& recorded);
// Opens path in "Append", "Output" or "Input" mode; false (with its message)
// for an empty path, a file that cannot be opened or an unknown mode.
bool okOpenFile(const QString& mode, const QString& path, QFile& file);

// The PDF certificate of gCertFile, beside it; true when it was finished.
bool WritePDF();
bool ReadPDFdata(const QString& path, QStringList& lines);
QString PdfFileNameFromText(const QString& path);
double NextLineY(double y, bool small);
// The logo and font folders WritePDF uses (gProgramDir).
QString LogoPath();
QString FontFolder();

// The file name of a certificate: number, "-", the owner without the
// punctuation a file name must not hold, cut to 12 characters (that part
// alone: CertOwnerPart; an owner it leaves empty names no certificate).
QString CertFileBaseName(const QString& certNum, const QString& owner);
QString CertOwnerPart(const QString& owner);

void ResetForTests();

}  // namespace modCalCertMaker
