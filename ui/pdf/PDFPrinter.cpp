/*
 * Writes a PDF file object by object and notes the byte offset of each block for the
 * cross-reference table. Drawing and text calls append operators to the buffer of the current
 * page; PDFNewPage or PDFEndDoc closes that buffer into a stream object and sends it out.
 * PDFfileName has to open the output before PDFBeginDoc, and PDFEndDoc writes the shared objects
 * in an order that the object numbers depend on. Drawing coordinates come in user units measured
 * down from the top and leave as points measured up from the bottom.
 */
#include "ui/pdf/PDFPrinter.h"

#include "common/NumberChars.h"
#include "common/VBError.h"
#include "common/VBString.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Forms the tail of the message box titles; ShowError puts the kind of error in front of it.
const QString PDFPrinter::kProductTitle = QStringLiteral("Quillmark 4.0");

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kCannotInclude = QStringLiteral("Impossible d'inclure l'image dans le fichier PDF.");
const QString kImageTitle = QStringLiteral("Fichier Image - ");

// VB's CInt: nearest whole number, halves to the even neighbour.
int CInt(double v) { return static_cast<int>(std::nearbyint(v)); }

// Latin-1 is enough for the conversion, since PdfNumber yields nothing but digits, a point and a
// minus sign.
QByteArray Num(double v, int decimals = 2) { return PDFPrinter::PdfNumber(v, decimals).toLatin1(); }
QByteArray Int(qint64 v) { return QByteArray::number(v); }

// Builds the source name carried by the errors thrown here, such as PDFPrinter.WriteRaw.
QString Src(const char* member) { return QStringLiteral("PDFPrinter.") + QLatin1String(member); }

// Glyph names of WinAnsiEncoding where it differs from the standard
// encoding of the metric files (codes 39, 96 and 128..255); null elsewhere.
const char* WinAnsiGlyph(int code) {
    // Indexed by code - 128. A null entry makes Widths keep whatever width the metric file gave
    // for that code itself.
    static const char* const high[128] = {
        "Euro", nullptr, "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
        "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", nullptr, "Zcaron", nullptr,
        nullptr, "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
        "tilde", "trademark", "scaron", "guilsinglright", "oe", nullptr, "zcaron", "Ydieresis",
        "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
        "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
        "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
        "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters",
        "questiondown",
        "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
        "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
        "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
        "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
        "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
        "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
        "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
        "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};
    // The standard encoding has the curly quotes at these two codes, where WinAnsiEncoding has the
    // straight quote and the grave accent.
    if (code == 39) return "quotesingle";
    if (code == 96) return "grave";
    if (code >= 128 && code <= 255) return high[code - 128];
    return nullptr;
}

// A double or a numeric text does not count, so PDFFormatPage refuses such a value instead of
// rounding it to a format code.
bool IsWholeNumberType(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool IsTextType(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ||
           v.typeId() == QMetaType::QChar;
}

// Qt can convert a QStringList to a variant list as well; it is ruled out so that a list of texts
// is not taken for a page size or a colour.
bool IsListType(const QVariant& v) {
    return !IsTextType(v) && v.typeId() != QMetaType::QStringList && v.canConvert<QVariantList>();
}

} // namespace

// ===================================================================== life

PDFPrinter::PDFPrinter() { PDFInit(); }

PDFPrinter::~PDFPrinter() = default;  // an unfinished document is discarded

// Puts the settings back to their defaults: centimetres, A4, black, no font chosen. The
// constructor runs it, so a new object can be used without further setup as long as the metric
// files are found.
void PDFPrinter::PDFInit() {
    mReaderFound = false;
    // The program folder is the fallback for an unset path; a folder given earlier survives a
    // later PDFInit.
    if (mAfmFolder.isEmpty())
        mAfmFolder = Folders::ProgramDir();
    try {
        PDFLoadAfm(mAfmFolder);
    } catch (const VBError&) {
        // No program folder: the font list stays empty until PDFLoadAfm.
    }
    mOffsets.clear();
    mPageContentObjs.clear();
    mPageWidths.clear();
    mPageHeights.clear();
    mFontObjNums.clear();
    mPageHasLinks.clear();
    mPageLinkCount.clear();
    // Points per user unit, here centimetres: an inch has 72 points and 2.54 cm, which makes about
    // 28.35.
    mScale = 72.0 / 2.54;
    // These indexes count from 1, so the tables are reached with index - 1.
    mNextOffsetIndex = mNextFontIndex = mNextKidIndex = mFormatIndex = 1;
    mLinkCount = 0;
    mUnderline = false;
    // 28.3465 / 28.35 is just under 1 and rounds to 1, so the default margin is 1 cm; the two -1
    // arguments below extend it to the right and bottom.
    const int defMargin = CInt(mScale / 28.35);
    PDFSetMargins(defMargin, defMargin, -1, -1);
    // Unlike the page margins this one is held in points: 1 / 10 * 28.35 = 2.83 rounds to 3.
    mCellMargin = CInt(defMargin / 10.0 * mScale);
    mX = mLeftMargin;
    mY = mTopMargin;
    mLineWidth = 0.567;
    mObjBuf.clear();
    mPageBuf.clear();
    mImageObjBuf.clear();
    // Upper-case G sets the grey for strokes and lower-case g the grey for fills. Text is painted
    // with the fill colour, hence the small letter for both others.
    mLineColorOp = "0 G";
    mTextColorOp = "0 g";
    mDrawColorOp = "0 g";
    mFormatWidths = {595.28};
    mFormatHeights = {841.89};
    mProducer.clear();
    mAuthor.clear();
    mCreator.clear();
    mKeywords.clear();
    mSubject.clear();
    mFontName.clear();
    mFontSize = 0;
}

void PDFPrinter::ShowError(const QString& prompt, const QString& kind) const {
    Desktop::MsgBox(prompt, Desktop::vbCritical + Desktop::vbOKOnly, kind + kProductTitle);
}

// ================================================================ settings

void PDFPrinter::PDFPathConfiguration(const QString& sPathConfig) { mAfmFolder = sPathConfig; }

// The number is a set of digits, not a quantity: WritePdfCatalog looks for each option's digit in
// it, so 14 and 41 both hide the toolbar and fit the window.
void PDFPrinter::PDFSetViewerPreferences(long pViewerPref) {
    mViewerPrefs = QVariant::fromValue<qlonglong>(pViewerPref);
    mViewerPrefsSet = true;
}

void PDFPrinter::PDFFiligran(const QString& sFiligran) {
    // A character that cannot be written is refused before the watermark is switched on, so a
    // failed call leaves the earlier setting in force. The drawing itself happens in
    // DrawWatermark.
    CheckCharacters(sFiligran, "PDFFiligran");
    mWatermarkOn = true;
    mWatermarkText = sFiligran;
}

// WritePdfCatalog interprets the value: 0 fits the page, 1 fits its width, 2 shows actual size,
// and another number is a percentage, so 150 becomes the factor 1.50.
void PDFPrinter::PDFSetZoomMode(long pZoomMode) { mZoomMode = QVariant::fromValue<qlonglong>(pZoomMode); }
QVariant PDFPrinter::PDFGetZoomMode() const { return mZoomMode; }
void PDFPrinter::PDFUseThumbs(bool boThumbs) { mUseThumbs = boThumbs; }
void PDFPrinter::PDFUseOutlines(bool boOutlines) { mUseOutlines = boOutlines; }

void PDFPrinter::PDFSetLayoutMode(long pLayoutMode) {
    // For 3 the catalog gets no /PageLayout entry; 0, 1 and 2 each have a name there.
    if (pLayoutMode >= 0 && pLayoutMode <= 3) {
        mLayoutMode = QVariant::fromValue<qlonglong>(pLayoutMode);
        return;
    }
    ShowError(QStringLiteral("Layout incorrect : ") + QString::number(pLayoutMode) + QStringLiteral(".") + kCrLf +
                  QStringLiteral("The Layout used will be the simple Layout."),
              QStringLiteral("Layout Mode - "));
    mLayoutMode = QVariant::fromValue<qlonglong>(0);
}

QVariant PDFPrinter::PDFGetLayoutMode() const { return mLayoutMode; }

// The scale is applied at the moment of each drawing call, so a change affects later calls and
// leaves operators already in the page buffer alone. Page margins keep their numbers: a margin of
// 1 set in centimetres counts as 1 mm after a switch to millimetres.
void PDFPrinter::PDFSetUnit(long str_Unite) {
    switch (str_Unite) {
    case 0: mScale = 1.0; break;
    case 1: mScale = 72.0 / 25.4; break;
    case 2: mScale = 72.0 / 2.54; break;
    default:
        ShowError(QStringLiteral("Incorrect unit of measure : ") + QString::number(str_Unite) + QStringLiteral(".") +
                      kCrLf + QStringLiteral("The measuring units will be centimeters."),
                  QStringLiteral("Code Unité de Mesure - "));
        mScale = 72.0 / 2.54;
    }
}

// Comparing doubles for equality works here because PDFSetUnit assigns the very same constant
// expressions.
QString PDFPrinter::PDFGetUnit() const {
    if (mScale == 1.0) return QStringLiteral("pt");
    if (mScale == 72.0 / 25.4) return QStringLiteral("mm");
    if (mScale == 72.0 / 2.54) return QStringLiteral("cm");
    return QString();
}

// Grows the size table and repeats the last size, so a page without a format of its own inherits
// that of the page before. With a single A4 entry and entries = 3, pages 2 and 3 become A4 too.
// The table is not shortened when it is already long enough.
void PDFPrinter::ExtendFormatTable(int entries) {
    while (mFormatWidths.size() < entries) {
        mFormatWidths.append(mFormatWidths.isEmpty() ? 595.28 : mFormatWidths.last());
        mFormatHeights.append(mFormatHeights.isEmpty() ? 841.89 : mFormatHeights.last());
    }
}

void PDFPrinter::PDFOrientation(long str_Orientation) {
    ExtendFormatTable(mFormatIndex);
    const int i = mFormatIndex - 1;
    // Both sizes are rounded to whole points, in portrait as well: A4 turned to landscape goes
    // from 595.28 x 841.89 to 842 x 595.
    const double w = CInt(mFormatWidths[i]);
    const double h = CInt(mFormatHeights[i]);
    // Code 0 exchanges the sizes instead of testing which is larger, so a second call with 0 turns
    // the page back.
    if (str_Orientation == 0) {
        mFormatWidths[i] = h;
        mFormatHeights[i] = w;
        return;
    }
    if (str_Orientation != 1)
        ShowError(QStringLiteral("Code orientation for page is incorrect : ") + QString::number(str_Orientation) +
                      QStringLiteral(".") + kCrLf + QStringLiteral("The orientation of the page will be portrait mode."),
                  QStringLiteral("Page Orientation Type - "));
    mFormatWidths[i] = w;
    mFormatHeights[i] = h;
}

void PDFPrinter::PDFFormatPage(const QVariant& str_FormatPage) {
    ExtendFormatTable(mFormatIndex);
    const int i = mFormatIndex - 1;
    // A list gives width and height in points. A list with fewer than two items drops through to
    // the message and A4 below, as does a format code outside 0 to 4.
    if (IsListType(str_FormatPage)) {
        const QVariantList list = str_FormatPage.value<QVariantList>();
        if (list.size() >= 2) {
            mFormatWidths[i] = list[0].toDouble();
            mFormatHeights[i] = list[1].toDouble();
            return;
        }
    } else if (IsWholeNumberType(str_FormatPage)) {
        // Widths and heights in points, portrait; code 0 is A4, 3 is US Letter and 4 is US Legal.
        static const double sizes[5][2] = {
            {595.28, 841.89}, {841.89, 1190.55}, {420.94, 595.28}, {612, 792}, {612, 1008}};
        const qlonglong code = str_FormatPage.toLongLong();
        if (code >= 0 && code <= 4) {
            mFormatWidths[i] = sizes[code][0];
            mFormatHeights[i] = sizes[code][1];
            return;
        }
    }
    const QString shown = IsListType(str_FormatPage) ? QString() : str_FormatPage.toString();
    ShowError(QStringLiteral("Format of page is incorrect : ") + shown + QStringLiteral(".") + kCrLf +
                  QStringLiteral("The page will be formatted in A4 format."),
              QStringLiteral("Page Format - "));
    mFormatWidths[i] = 595.28;
    mFormatHeights[i] = 841.89;
}

int PDFPrinter::PDFPageNumber() const { return mPageCount; }
// PDFBeginDoc gives this table one entry and WritePdfPageTree resizes it to the page count, so the
// full number is available once PDFEndDoc has run. Before a document has been begun the answer is
// -1.
int PDFPrinter::PDFNbPage() const { return mPageContentObjs.isEmpty() ? -1 : int(mPageContentObjs.size()); }

// The info texts are checked on entry because WritePdfInfo converts them to Windows-1252; a
// character outside that set is reported at the call that brought it, and the old text stays.
void PDFPrinter::PDFProducer(const QString& s) { CheckCharacters(s, "PDFProducer"); mProducer = s; }
void PDFPrinter::PDFSubject(const QString& s) { CheckCharacters(s, "PDFSubject"); mSubject = s; }
void PDFPrinter::PDFKeywords(const QString& s) { CheckCharacters(s, "PDFKeywords"); mKeywords = s; }
void PDFPrinter::PDFCreator(const QString& s) { CheckCharacters(s, "PDFCreator"); mCreator = s; }
void PDFPrinter::PDFAuthor(const QString& s) { CheckCharacters(s, "PDFAuthor"); mAuthor = s; }
void PDFPrinter::PDFTitle(const QString& s) { CheckCharacters(s, "PDFTitle"); mTitle = s; }

// Opens the output but does not throw when that fails: number and reason are stored, and
// PDFBeginDoc raises them. The error starts out as a bad file name and is cleared on the last
// lines, so an early return leaves a reason behind.
void PDFPrinter::PDFfileName(const QString& str_FileName) {
    mFileName = str_FileName;
    mOpenErrorNumber = 52;
    mOpenError = QStringLiteral("Bad file name or number");
    if (str_FileName.isEmpty())
        return;
    // Destroying an unfinished QSaveFile discards its temporary file, so naming another file
    // leaves nothing of the earlier one.
    mOutStream.reset();
    const QString path = Folders::FromSystem(str_FileName);
    // Without a slash lastIndexOf gives -1, the whole text becomes the file part and the folder
    // part is empty.
    const QString filePart = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString folderPart = path.left(path.size() - filePart.size());
    mFullPath = Folders::Resolve(folderPart.isEmpty() ? filePart : Folders::Join(folderPart, filePart));
    // Why a file cannot be written is kept for the error of PDFBeginDoc. A
    // read-only file or folder is refused by its permissions, as on the
    // instrument's own system, whoever runs the program.
    const QFileInfo target(mFullPath);
    const QFileInfo folder(target.absolutePath());
    // 76, 75 and 70 are the VB runtime numbers for path not found, path/file access error and
    // permission denied. The folder is tested before the file, since a missing folder would make
    // the file tests meaningless.
    if (!folder.isDir()) {
        mOpenErrorNumber = 76;
        mOpenError = QStringLiteral("Path not found: ") + QDir::toNativeSeparators(target.absolutePath());
        return;
    }
    if (target.isDir()) {
        mOpenErrorNumber = 75;
        mOpenError = QStringLiteral("Path/File access error: the path is a folder, not a file: ") +
                     QDir::toNativeSeparators(mFullPath);
        return;
    }
    if (target.exists() && !(target.permissions() & QFileDevice::WriteOwner)) {
        mOpenErrorNumber = 75;
        mOpenError = QStringLiteral("Path/File access error: the file is read-only: ") +
                     QDir::toNativeSeparators(mFullPath);
        return;
    }
    if (!(folder.permissions() & QFileDevice::WriteOwner)) {
        mOpenErrorNumber = 70;
        mOpenError = QStringLiteral("Permission denied: the folder cannot be written: ") +
                     QDir::toNativeSeparators(target.absolutePath());
        return;
    }
    // The document goes to a temporary file beside the target and replaces it
    // only once PDFEndDoc has completed it.
    auto file = std::make_unique<QSaveFile>(mFullPath);
    if (!file->open(QIODevice::WriteOnly)) {
        mOpenErrorNumber = 75;
        mOpenError = QStringLiteral("Path/File access error: ") + file->errorString();
        return;
    }
    // The member receives a stream after a successful open, so a non-null mOutStream tells
    // PDFBeginDoc that writing can start.
    mOutStream = std::move(file);
    mOpenErrorNumber = 0;
    mOpenError.clear();
}

QString PDFPrinter::PDFGetFileName() const { return mFileName; }
void PDFPrinter::PDFConfirm(bool boConfirm) { mConfirm = boConfirm; }
void PDFPrinter::PDFView(bool boView) { mView = boView; }

// Page sizes are in points whatever the user unit, because the table goes into /MediaBox unscaled.
void PDFPrinter::PDFPageHeight(double in_PageHeight) {
    ExtendFormatTable(mFormatIndex);
    mFormatHeights[mFormatIndex - 1] = in_PageHeight;
}

double PDFPrinter::PDFGetPageHeight() const { return PageHeight(); }

void PDFPrinter::PDFPageWidth(double in_PageWidth) {
    ExtendFormatTable(mFormatIndex);
    mFormatWidths[mFormatIndex - 1] = in_PageWidth;
}

double PDFPrinter::PDFGetPageWidth() const {
    if (mFormatWidths.isEmpty()) return 595.28;
    // Clamped to the last entry, so this const getter answers without having to grow the table.
    return mFormatWidths[std::min<qsizetype>(mFormatIndex, mFormatWidths.size()) - 1];
}

double PDFPrinter::PageHeight() const {
    if (mFormatHeights.isEmpty()) return 841.89;
    return mFormatHeights[std::min<qsizetype>(mFormatIndex, mFormatHeights.size()) - 1];
}

// Margins are whole user units with halves to the even neighbour: 1.5 and 2.5 both become 2, and
// 0.4 becomes 0.
void PDFPrinter::PDFSetLeftMargin(double v) { mLeftMargin = CInt(v); }
double PDFPrinter::PDFGetLeftMargin() const { return mLeftMargin; }
void PDFPrinter::PDFSetRightMargin(double v) { mRightMargin = CInt(v); }
double PDFPrinter::PDFGetRightMargin() const { return mRightMargin; }
void PDFPrinter::PDFSetTopMargin(double v) { mTopMargin = CInt(v); }
double PDFPrinter::PDFGetTopMargin() const { return mTopMargin; }
void PDFPrinter::PDFSetBottomMargin(double v) { mBottomMargin = CInt(v); }
double PDFPrinter::PDFGetBottomMargin() const { return mBottomMargin; }
// In points, not user units: PDFCell subtracts it directly from the cell width after scaling that
// to points.
void PDFPrinter::PDFSetCellMargin(double v) { mCellMargin = CInt(v); }
double PDFPrinter::PDFGetCellMargin() const { return mCellMargin; }

void PDFPrinter::PDFSetMargins(int left, int top, int right, int bottom) {
    mLeftMargin = left;
    mTopMargin = top;
    // -1 stands for the same margin as on the opposite side, right from left and bottom from top.
    if (right == -1) right = left;
    if (bottom == -1) bottom = top;
    mRightMargin = right;
    mBottomMargin = bottom;
}

int PDFPrinter::PDFGetX() const { return CInt(mX); }
int PDFPrinter::PDFGetY() const { return CInt(mY); }

// ========================================================== number texts

QString PDFPrinter::PdfNumber(double value, int decimals) {
    // Neither infinity nor NaN can be spelt as a PDF number, so both are written as 0; a negative
    // count of decimals gives 0 as well.
    if (!std::isfinite(value) || decimals < 0)
        value = 0;
    if (decimals < 0) decimals = 0;
    // The value's decimal digits as the runtime sees them (15 significant
    // digits), then rounded half away from zero at the last decimal kept.
    char buf[VB::kNumberCharsMax + 1];
    *VB::ScientificChars(buf, std::fabs(value), 14) = '\0';
    // Fifteen digits without the point: 12.345 gives 123450000000000 with exponent 1.
    std::string digits(1, buf[0]);
    digits.append(buf + 2, 14);  // buf[1] is the point
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // For 12.345 and 2 decimals keep is 1 + 1 + 2 = 4: n takes 1234, the next digit 5 rounds it up
    // to 1235, and the point set two places from the right makes 12.35.
    const int keep = exponent + 1 + decimals;  // significant digits up to the last decimal
    std::string n;                             // the value times 10^decimals, as digits
    // The value lies more than one place below the last decimal, so it cannot round up: 0.0001
    // with 2 decimals has keep = -1.
    if (keep < 0) {
        n = "0";
    } else if (keep == 0) {
        // The first digit stands just behind the last decimal kept and decides alone: 0.005 with 2
        // decimals has keep = 0 and becomes 0.01, while 0.004 becomes 0.00.
        n = digits[0] >= '5' ? "1" : "0";
    } else if (keep >= 15) {
        // More places are wanted than the 15 digits known, so the rest is filled with zeros.
        n = digits + std::string(keep - 15, '0');
    } else {
        n = digits.substr(0, keep);
        if (digits[keep] >= '5') {
            // The carry runs back through trailing nines. For 9.996 with 2 decimals n is 999,
            // turns to 000 and gets a 1 in front, which gives 10.00.
            int k = int(n.size()) - 1;
            while (k >= 0 && n[k] == '9') n[k--] = '0';
            if (k < 0) n.insert(n.begin(), '1');
            else ++n[k];
        }
    }
    // Makes sure one whole digit stands before the decimals: 0.05 arrives as 5 and is padded to
    // 005, which splits into 0 and 05.
    if (n.size() < size_t(decimals) + 1)
        n.insert(0, size_t(decimals) + 1 - n.size(), '0');
    // Looks for a digit other than 0 so that a value which rounds to nothing loses its sign:
    // -0.001 is written 0.00, not -0.00.
    const size_t start = n.find_first_not_of('0');
    const bool zero = start == std::string::npos;
    // drop leading zeros of the whole part, keeping one digit
    size_t intLen = n.size() - decimals;
    size_t lead = 0;
    while (lead + 1 < intLen && n[lead] == '0') ++lead;
    std::string out = n.substr(lead, intLen - lead);
    if (decimals > 0) {
        out += '.';
        out += n.substr(intLen);
    }
    if (value < 0 && !zero)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}

// Splits a VB colour number, which has red in the lowest byte and blue in the highest: 255 is pure
// red and 16711680, being 255 * 65536, is pure blue. A number that needs more than three bytes, or
// a negative one, raises an overflow error.
std::array<int, 3> PDFPrinter::ColorByte(long value) {
    if (value < 0 || value > 16777215)
        throw VBError::Overflow(Src("ColorByte"));
    const long blue = value / 65536;
    const long green = (value - blue * 65536) / 256;
    const long red = value - blue * 65536 - green * 256;
    return {int(red), int(green), int(blue)};
}

// A parenthesis or backslash has a meaning inside a PDF literal string and would end or alter it.
// The input must already be in Windows-1252, so one byte is one character.
QByteArray PDFPrinter::PdfEscape(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '(' || c == ')')
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray PDFPrinter::ToAnsi(const QString& text) { return VB::ToCp1252(text); }

void PDFPrinter::CheckCharacters(const QString& text, const char* member) {
    // Text that survives the trip to Windows-1252 and back can be written as it is. Otherwise the
    // loop below finds the first character that does not, to name it in the error.
    if (VB::FromCp1252(ToAnsi(text)) == text)
        return;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character; it is tested and reported whole, since half of it
        // would fail by itself and show nothing readable.
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString one = text.mid(i, len);
        if (VB::FromCp1252(ToAnsi(one)) != one) {
            const char32_t code = len == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
            const QString hex = QStringLiteral("%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
            throw VBError(5, Src(member),
                          QStringLiteral("Character outside the PDF character set (Windows-1252) : ") + one +
                              QStringLiteral(" (U+") + hex + QStringLiteral(")."));
        }
        i += len - 1;
    }
}

// Widths and WritePdfFonts both ask this question, which keeps the measured widths in step with
// the encoding that the font object declares.
bool PDFPrinter::HasBuiltInEncoding(const QString& fontName) {
    return fontName.startsWith(QLatin1String("Symbol")) || fontName.startsWith(QLatin1String("ZapfDingbats"));
}

// ==================================================================== fonts

void PDFPrinter::PDFSetFont(long str_Fontname, int in_FontSize, long str_Style) {
    static const char* families[5] = {"Helvetica", "Courier", "Times", "Symbol", "ZapfDingbats"};
    if (str_Fontname < 0 || str_Fontname > 4) {
        ShowError(QStringLiteral("Font name is incorrect : ") + QString::number(str_Fontname) + QStringLiteral(".") +
                      kCrLf + QStringLiteral("The font used is New Times Roman, non-bold, non-italic."),
                  QStringLiteral("Font Name - "));
        mFontName = QStringLiteral("Times-Roman");
        mFontSize = in_FontSize;
        return;
    }
    const QString family = QLatin1String(families[str_Fontname]);
    // The style is read as a set of digits: 1 is italic, 2 bold, 3 underlined. So 12 and 21 both
    // mean bold italic, and 0 is the regular face.
    const QString style = QString::number(str_Style);
    const bool italic = style.contains(QLatin1Char('1'));
    const bool bold = style.contains(QLatin1Char('2'));
    // This switches underlining on and does not switch it off; the next PDFTextOut or PDFCell
    // clears the flag after drawing.
    if (style.contains(QLatin1Char('3')))
        mUnderline = true;
    QString name;
    // The name has to match a metric file without its extension, because FontNumber and Widths
    // search by it. Times has a face called Roman and a slant called Italic; the other branch uses
    // the bare family name and Oblique. Courier with style 12 becomes Courier-BoldOblique.
    if (family == QLatin1String("Times")) {
        if (bold && italic) name = family + QStringLiteral("-BoldItalic");
        else if (bold) name = family + QStringLiteral("-Bold");
        else if (italic) name = family + QStringLiteral("-Italic");
        else name = family + QStringLiteral("-Roman");
    } else {
        if (bold && italic) name = family + QStringLiteral("-BoldOblique");
        else if (bold) name = family + QStringLiteral("-Bold");
        else if (italic) name = family + QStringLiteral("-Oblique");
        else name = family;
    }
    mFontName = name;
    mFontSize = in_FontSize;
}

// Collects the font names from the file names alone; the contents are read later, by Widths, when
// a text is measured. The place of a name in the sorted list becomes its font number in the
// document.
void PDFPrinter::PDFLoadAfm(const QString& sPathAFM) {
    const QString folder = Folders::Resolve(sPathAFM);
    QDir dir(folder);
    if (sPathAFM.isEmpty() || !dir.exists())
        throw VBError(76, Src("PDFLoadAfm"), QStringLiteral("Path not found: ") + sPathAFM);
    const QFileInfoList files = dir.entryInfoList(QDir::Files);
    QStringList fonts;
    for (const QFileInfo& fi : files) {
        if (fi.absoluteFilePath().toLower().contains(QLatin1String(".afm")))
            fonts.append(fi.fileName().left(fi.fileName().size() - 4));
    }
    // A folder without metric files is no error: the earlier font list and folder stay in use.
    if (fonts.isEmpty())
        return;
    // Name order, so that the font numbering and the file are the same on
    // every run and every file system.
    fonts.sort(Qt::CaseSensitive);
    // List and folder are replaced together, so the fonts just listed are looked up where they
    // were found.
    mAfmFonts = fonts;
    mAfmFolder = sPathAFM;
}

// This is the N of the /FN resource name. WritePdfFonts numbers the font objects in the same list
// order, so the list must not be reloaded with other fonts between drawing a text and PDFEndDoc.
int PDFPrinter::FontNumber() const {
    if (mFontName.isEmpty())
        return 1;
    return int(mAfmFonts.indexOf(mFontName)) + 1;  // 0 when not listed
}

// Gives the character widths of a font, in thousandths of the font size, indexed by Windows-1252
// code. The result refers to the one cached table, which a call for another font overwrites, so
// copy what must outlast that.
const PDFPrinter::WidthTable& PDFPrinter::Widths(const QString& fontName) {
    if (fontName.isEmpty())
        throw VBError(53, Src("PDFGetStringWidth"), QStringLiteral("No font selected"));
    const QString wanted = Folders::Join(mAfmFolder, fontName + QStringLiteral(".afm"));
    const QString path = Folders::FindExisting(wanted);
    if (path.isEmpty())
        throw VBError(53, Src("PDFGetStringWidth"), QStringLiteral("Font metric file not found: ") + wanted);
    // The key is the path that was found and not the font name, so a change of metric folder is
    // noticed. A single file is cached: text that alternates between two fonts parses a file at
    // each change.
    if (path == mWidthCacheKey)
        return mWidthCache;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw VBError(75, Src("PDFGetStringWidth"), QStringLiteral("Font metric file cannot be read: ") + path);
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();

    WidthTable w{};
    bool started = false, ended = false, endSeen = false;
    int firstCode = -1, lastCode = 0;
    QHash<QByteArray, int> byName;  // glyph name -> width, encoded or not
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.contains("StartCharMetrics")) {
            started = true;
            continue;
        }
        if (line.contains("EndCharMetrics")) {
            endSeen = true;
            break;
        }
        if (!started)
            continue;
        // A code of -1 marks a glyph that the font's own encoding leaves out. Such glyphs still
        // matter, because WinAnsiEncoding may give them a code, as it does for Aacute.
        if (line.contains("-1 ;") && !ended) {
            ended = true;  // the code table ends here; the names go on
            endSeen = true;
        }
        // A metric line such as "C 65 ; WX 667 ; N A ; B ..." yields code 65, width 667 and glyph
        // name A.
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() < 2)
            continue;
        const QList<QByteArray> c = fields[0].trimmed().simplified().split(' ');
        const QList<QByteArray> wx = fields[1].trimmed().simplified().split(' ');
        if (c.size() < 2 || wx.size() < 2)
            continue;
        bool okCode = false, okWidth = false;
        const int code = c[1].toInt(&okCode);
        const double width = wx[1].toDouble(&okWidth);
        // A glyph is a few thousand units wide at most; a width that is not a
        // number of that order (nan, inf, 1e30) is no width and would not fit
        // the table's int.
        if (!okCode || !okWidth || !std::isfinite(width) || std::fabs(width) >= 1e6)
            continue;
        if (fields.size() >= 3) {
            const QList<QByteArray> n = fields[2].trimmed().simplified().split(' ');
            if (n.size() >= 2 && n[0] == "N") byName.insert(n[1], int(std::floor(width)));
        }
        if (ended || code < 1 || code > 255)
            continue;  // only codes of the single-byte set have a width slot
        // Whole widths let PDFGetStringWidth add them up in integers.
        w[code] = int(std::floor(width));
        if (firstCode < 0) firstCode = code;
        lastCode = code;
    }
    // A file without its character metrics (empty, cut short or not a metric
    // file) would measure every text as 0 wide: it is refused like a missing one.
    if (!started || !endSeen || firstCode < 0)
        throw VBError(53, Src("PDFGetStringWidth"),
                      QStringLiteral("Font metric file is damaged (no complete character metrics): ") + path);
    for (int code = 1; code <= 255; ++code)
        if (code < firstCode || code > lastCode) w[code] = 0;
    // The standard metric files number their glyphs in the fonts' own
    // encoding, which differs from WinAnsiEncoding (the encoding the text
    // fonts are declared with) above 127 and at two quotes: those codes take
    // the width of the glyph that WinAnsiEncoding puts there. Fonts with an
    // encoding of their own (Symbol, ZapfDingbats) are declared with it and
    // keep the widths of their codes.
    if (!byName.isEmpty() && !HasBuiltInEncoding(fontName)) {
        for (int code = 1; code <= 255; ++code) {
            // Codes that both encodings treat alike give null and keep the width read above. A
            // glyph that the file does not list measures 0.
            const char* name = WinAnsiGlyph(code);
            if (name) w[code] = byName.value(QByteArray(name), 0);
        }
    }
    w[0] = 0;
    // The cache is replaced after the whole file has passed its checks, so a damaged file leaves
    // the previous widths and key intact and matching.
    mWidthCache = w;
    mWidthCacheKey = path;
    return mWidthCache;
}

// Returns the width in points: the character widths are summed, multiplied by the size and divided
// by 1000. One glyph of width 667 at size 12 gives 8004 / 1000 = 8.004. A blank font name means
// the current font; the size has no such default.
double PDFPrinter::PDFGetStringWidth(const QString& str_Txt, const QString& str_FName, int in_FSize) {
    const QString name = str_FName.isEmpty() ? mFontName : str_FName;
    CheckCharacters(str_Txt, "PDFGetStringWidth");
    const WidthTable& w = Widths(name);
    qint64 sum = 0;
    for (char b : ToAnsi(str_Txt)) {
        const int code = static_cast<unsigned char>(b);
        // Slot 0 of the table is not a character. The drawing methods turn such a text away
        // earlier, in CheckTextUsable.
        if (code == 0)
            throw VBError::SubscriptOutOfRange(Src("PDFGetStringWidth"));
        sum += w[code];
    }
    // Computed in 64 bits so that a result beyond the 32-bit range is seen and raised as an
    // overflow instead of wrapping round.
    const qint64 product = qint64(in_FSize) * sum;
    if (sum > INT32_MAX || product > INT32_MAX || product < INT32_MIN)
        throw VBError::Overflow(Src("PDFGetStringWidth"));
    return double(product) / 1000.0;
}

// The gate that texts pass before they are drawn: the metrics can be read, the font has a number,
// there is no zero character and Windows-1252 holds all of the text. Callers run it before they
// append operators, because an exception halfway would leave an unbalanced sequence in the page
// buffer.
void PDFPrinter::CheckTextUsable(const QString& text, const char* member) {
    try {
        // Called for its exceptions, with the side effect that the widths are cached for the
        // measuring that follows. Chain adds the calling member to the error.
        Widths(mFontName);
    } catch (VBError& e) {
        throw e.Chain(QLatin1String(member));
    }
    if (FontNumber() == 0)
        throw VBError(9, Src(member), QStringLiteral("Font not in the font list: ") + mFontName);
    if (text.contains(QChar(0)))
        throw VBError(5, Src(member), QStringLiteral("Character code 0 in text"));
    CheckCharacters(text, member);
}

// The font size is in points, so dividing by points per unit gives user units: 12 points are about
// 0.42 cm.
double PDFPrinter::PDFTextHeight() const { return mFontSize / mScale; }

// ========================================================== document writer

void PDFPrinter::AppendPdfLine(QByteArray& buffer, const QByteArray& line) {
    buffer += line;
    buffer += "\r\n";
}

// Notes where the next block will start. The call after the header records the start of object 1,
// the call after object 1 that of object 2, so entry k - 1 belongs to object k. This holds as long
// as each object goes out in one WriteBlock and in the order of its number.
void PDFPrinter::RecordPdfOffset() {
    if (mOffsets.size() < mNextOffsetIndex)
        mOffsets.resize(mNextOffsetIndex);
    mOffsets[mNextOffsetIndex - 1] = mFileOffset;
    ++mNextOffsetIndex;
}

void PDFPrinter::WriteRaw(const QByteArray& bytes) {
    if (!mOutStream)
        throw VBError(91, Src("WriteRaw"), QStringLiteral("No output file is open"));
    // A write the system takes only in part (a disk that fills up) is given
    // the rest again: the system then refuses it and says why.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = mOutStream->write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            throw VBError(57, Src("WriteRaw"), QStringLiteral("Device I/O error: ") + OutputErrorText());
        done += n;
    }
    // The position is counted by hand, and the cross-reference table rests on it, so document
    // bytes must reach the stream through this method.
    mFileOffset += bytes.size();
}

QString PDFPrinter::OutputErrorText() const {
    // Taken first, because the calls below could change errno before it is read.
    const int err = errno;
    if (mOutStream && mOutStream->error() != QFileDevice::NoError) {
        const QString reason = mOutStream->errorString();
        if (!reason.isEmpty() && reason != QLatin1String("Unknown error")) return reason;
    }
    // With neither a stream error nor errno set, the text falls back to that of a general I/O
    // error.
    return QString::fromLocal8Bit(std::strerror(err ? err : EIO));
}

void PDFPrinter::WriteBlock(const QByteArray& block) {
    // The additional line end separates the blocks. It is written before the offset is noted, so
    // it counts towards the block just finished.
    WriteRaw(block + "\r\n");
    RecordPdfOffset();
}

QByteArray PDFPrinter::ObjHeader(int n) const { return Int(n) + " 0 obj"; }

// Offsets in the cross-reference table have a fixed width of ten digits: 1234 becomes 0000001234.
QByteArray PDFPrinter::ZeroPad10(const QByteArray& text) {
    QByteArray t = text;
    while (t.size() < 10) t.prepend('0');
    return t;
}

void PDFPrinter::RequireDocument(const char* member) const {
    if (!mDocStarted)
        throw VBError(91, Src(member), QStringLiteral("The document has not been begun"));
}

// Starts the numbering and notes the offset of object 1. WritePdfInfo has to be the next writer,
// because the trailer names object 1 as /Info.
void PDFPrinter::WritePdfHeader() {
    WriteRaw("%PDF-1.3\r\n");
    RecordPdfOffset();
    mObjCount = 0;
}

void PDFPrinter::WritePdfInfo() {
    ++mObjCount;
    mObjBuf.clear();
    auto text = [](const QString& s) { return PdfEscape(ToAnsi(s)); };
    // A PDF comment line that opens the object blocks. Its 12 characters and the CR LF are the 14
    // bytes that WriteXref adds to an offset, so the marker has to stay first in the block and
    // keep its length.
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(mObjCount));
    AppendPdfLine(mObjBuf, "<<");
    AppendPdfLine(mObjBuf, "/Producer (" + text(mProducer) + ")");
    AppendPdfLine(mObjBuf, "/Author (" + text(mAuthor) + ")");
    AppendPdfLine(mObjBuf, "/CreationDate (D:" + Clock::Now().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + ")");
    AppendPdfLine(mObjBuf, "/Creator (" + text(mCreator) + ")");
    AppendPdfLine(mObjBuf, "/Keywords (" + text(mKeywords) + ")");
    AppendPdfLine(mObjBuf, "/Subject (" + text(mSubject) + ")");
    AppendPdfLine(mObjBuf, "/Title (" + text(mTitle) + ")");
    AppendPdfLine(mObjBuf, "/ModDate ()");
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
}

void PDFPrinter::BeginPageStream() {
    // A page takes two numbers in a row, its stream and the length of that stream. As the info
    // object is 1, page 1 uses 2 and 3, page 2 uses 4 and 5, and the content of page k is object
    // 2k; WritePdfPageTree relies on this.
    ++mObjCount;
    const int s = mObjCount;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(s));
    // The length is not known until the page is complete, so it is given as a reference to the
    // object that EndPageStream writes next.
    AppendPdfLine(mObjBuf, "<< /Length " + Int(s + 1) + " 0 R");
    AppendPdfLine(mObjBuf, " >>");
    mStreamStart = mObjBuf.size();
    AppendPdfLine(mObjBuf, "stream");
    mPageBuf.clear();
}

void PDFPrinter::EndPageStream() {
    // Measured before the buffer is merged and cleared. It counts the operators alone; the lines
    // with stream and endstream lie outside /Length.
    const qsizetype length = mPageBuf.size();
    mObjBuf += mPageBuf;
    mPageBuf.clear();
    AppendPdfLine(mObjBuf, "endstream");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);

    // This must be the number straight after the stream, which already points to it; no other
    // object may be numbered in between.
    ++mObjCount;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(mObjCount));
    AppendPdfLine(mObjBuf, Int(length));
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
}

void PDFPrinter::WritePdfFontObject(const QString& subtype, const QString& fontName, const QString& encoding) {
    ++mObjCount;
    ++mFontObjCount;
    if (mFontObjNums.size() < mNextFontIndex)
        mFontObjNums.resize(mNextFontIndex);
    // Kept at the font's position so that WritePdfResources can connect /F1, /F2 and so on with
    // the object numbers.
    mFontObjNums[mNextFontIndex - 1] = mObjCount;
    ++mNextFontIndex;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(mObjCount));
    AppendPdfLine(mObjBuf, "<< /Type /Font");
    AppendPdfLine(mObjBuf, "/Subtype /" + ToAnsi(subtype));
    AppendPdfLine(mObjBuf, "/Name /F" + Int(mFontObjCount));
    AppendPdfLine(mObjBuf, "/BaseFont /" + ToAnsi(fontName));
    if (!encoding.isEmpty())
        AppendPdfLine(mObjBuf, "/Encoding /" + ToAnsi(encoding));
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
}

// Declares the whole font list, whether or not a text used the font, since the pages share one
// resources object that names them all.
void PDFPrinter::WritePdfFonts() {
    // Symbol and ZapfDingbats keep their built-in encodings: under
    // WinAnsiEncoding their codes would name glyphs they do not have.
    for (const QString& font : std::as_const(mAfmFonts))
        WritePdfFontObject(QStringLiteral("Type1"), font,
                           HasBuiltInEncoding(font) ? QString() : QStringLiteral("WinAnsiEncoding"));
}

void PDFPrinter::WritePdfPageTree() {
    ++mObjCount;
    // The page objects are referred to before they exist, so their numbers are predicted: after
    // this object come the resources, then m images, then the pages. With this object as 20 and 2
    // images, the resources are 21, the images 22 and 23, and page 1 is 20 + 1 + 2 + 1 = 24.
    mPagesObj = mObjCount;
    const int p = mPageCount;
    const int m = mImageCount;
    mPageContentObjs.resize(p);
    mPageWidths.resize(p);
    mPageHeights.resize(p);
    // Resizing keeps the link marks that AddLinkArea set while the pages were drawn; pages without
    // an entry get false and 0.
    mPageHasLinks.resize(p);
    mPageLinkCount.resize(p);
    // A page that was not ended with PDFEndPage has no format entry of its
    // own: it takes the size of the page before it.
    ExtendFormatTable(p);
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(mPagesObj));
    AppendPdfLine(mObjBuf, "<< /Type /Pages");
    AppendPdfLine(mObjBuf, "/Kids [");
    for (mNextKidIndex = 1; mNextKidIndex <= p; ++mNextKidIndex) {
        const int k = mNextKidIndex;
        AppendPdfLine(mObjBuf, Int(mPagesObj + 1 + m + k) + " 0 R");
        // Follows from the numbering in BeginPageStream, two objects for each page after the info
        // object.
        mPageContentObjs[k - 1] = 2 * k;
        mPageWidths[k - 1] = mFormatWidths[k - 1];
        mPageHeights[k - 1] = mFormatHeights[k - 1];
    }
    AppendPdfLine(mObjBuf, "]");
    AppendPdfLine(mObjBuf, "/Count " + Int(p));
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
}

// One object serves all pages. It gives image i the number mResourcesObj + i, so the images have
// to be written directly after it and in order.
void PDFPrinter::WritePdfResources() {
    ++mObjCount;
    mResourcesObj = mObjCount;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(mResourcesObj));
    AppendPdfLine(mObjBuf, "<< /ProcSet [ /PDF /Text /ImageC]");
    AppendPdfLine(mObjBuf, "/XObject << ");
    for (int i = 1; i <= mImageCount; ++i)
        AppendPdfLine(mObjBuf, "/ImgJPEG" + Int(i) + " " + Int(mResourcesObj + i) + " 0 R");
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "/Font << ");
    for (int j = 1; j <= mAfmFonts.size(); ++j)
        AppendPdfLine(mObjBuf, "/F" + Int(j) + " " + Int(mFontObjNums.value(j - 1)) + " 0 R ");
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
}

void PDFPrinter::WritePdfPage(int k) {
    ++mObjCount;
    const int n = mObjCount;
    if (mPageObjects.size() < k)
        mPageObjects.resize(k);
    // Remembered for the opening action in the catalog and for the bookmark destinations, both of
    // which are written after the pages.
    mPageObjects[k - 1] = n;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(n));
    AppendPdfLine(mObjBuf, "<< /Type /Page");
    AppendPdfLine(mObjBuf, "/Parent " + Int(mPagesObj) + " 0 R");
    // Equals k as long as the pages are written in order from 1, as PDFEndDoc does.
    const int page = mPagesWritten + 1;
    AppendPdfLine(mObjBuf, "/MediaBox [ 0 0 " + Num(mPageWidths[page - 1]) + " " + Num(mPageHeights[page - 1]) + "]");
    AppendPdfLine(mObjBuf, "/Resources " + Int(mResourcesObj) + " 0 R");
    if (mPageHasLinks.value(page - 1)) {
        QByteArray annots = "/Annots [";
        const QVector<LinkRecord> links = mLinks.value(page - 1);
        const int count = std::min<int>(mPageLinkCount.value(page - 1), int(links.size()));
        for (int j = 0; j < count; ++j) {
            const LinkRecord& r = links[j];
            // The stored y is the upper edge, already measured from the bottom of the page, so the
            // lower edge is y - h. A border of zero width keeps the viewer from framing the link.
            annots += "<</Type /Annot /Subtype /Link /Rect [" + Num(r.x) + " " + Num(r.y) + " " + Num(r.x + r.w) +
                      " " + Num(r.y - r.h) + "] /Border [0 0 0] ";
            if (!r.target.isEmpty())
                annots += "/A <</S /URI /URI (" + PdfEscape(ToAnsi(r.target)) + ")>>>>\r\n";
            else
                annots += ">>\r\n";  // no target: the dictionary still closes
        }
        annots += "]";
        AppendPdfLine(mObjBuf, annots);
    }
    AppendPdfLine(mObjBuf, "/Contents " + Int(mPageContentObjs[page - 1]) + " 0 R");
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
    ++mPagesWritten;
}

void PDFPrinter::WritePdfCatalog() {
    ++mObjCount;
    mCatalogObj = mObjCount;
    // The first page, where a viewer is told to open the document. It is known here because the
    // pages have been written before the catalog.
    const QByteArray g = Int(mPageObjects.value(0));
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(mCatalogObj));
    AppendPdfLine(mObjBuf, "<<");
    AppendPdfLine(mObjBuf, "/Type /Catalog");
    AppendPdfLine(mObjBuf, "/Pages " + Int(mPagesObj) + " 0 R");
    // A mode that was not set counts as 0, the whole page in the window.
    const qlonglong zoom = mZoomMode.isValid() ? mZoomMode.toLongLong() : 0;
    if (zoom == 0)
        AppendPdfLine(mObjBuf, "/OpenAction [" + g + " 0 R /Fit]");
    else if (zoom == 1)
        AppendPdfLine(mObjBuf, "/OpenAction [" + g + " 0 R /FitH null]");
    else if (zoom == 2)
        AppendPdfLine(mObjBuf, "/OpenAction [" + g + " 0 R /XYZ null null 1]");
    else
        AppendPdfLine(mObjBuf, "/OpenAction [" + g + " 0 R /XYZ null null " + Num(zoom / 100.0) + "]");
    const qlonglong layout = mLayoutMode.isValid() ? mLayoutMode.toLongLong() : 0;
    if (layout == 0)
        AppendPdfLine(mObjBuf, "/PageLayout /SinglePage");
    else if (layout == 1)
        AppendPdfLine(mObjBuf, "/PageLayout /OneColumn");
    else if (layout == 2)
        AppendPdfLine(mObjBuf, "/PageLayout /TwoColumnLeft");
    if (mUseThumbs)
        AppendPdfLine(mObjBuf, "/PageMode /UseThumbs");
    if (mUseOutlines) {
        // By now mBookmarkCount no longer counts bookmarks: WritePdfOutlines has replaced it with
        // the object number of the outline root.
        if (mOutlinesWritten)
            AppendPdfLine(mObjBuf, "/Outlines " + Int(mBookmarkCount) + " 0 R");
        AppendPdfLine(mObjBuf, "/PageMode /UseOutlines");
    }
    if (mViewerPrefsSet) {
        const QString digits = QString::number(mViewerPrefs.toLongLong());
        AppendPdfLine(mObjBuf, "/ViewerPreferences<<");
        if (digits.contains(QLatin1Char('2'))) AppendPdfLine(mObjBuf, "/HideMenubar true");
        if (digits.contains(QLatin1Char('1'))) AppendPdfLine(mObjBuf, "/HideToolbar true");
        if (digits.contains(QLatin1Char('3'))) AppendPdfLine(mObjBuf, "/HideWindowUI true");
        if (digits.contains(QLatin1Char('6'))) AppendPdfLine(mObjBuf, "/DisplayDocTitle true");
        if (digits.contains(QLatin1Char('5'))) AppendPdfLine(mObjBuf, "/CenterWindow true");
        if (digits.contains(QLatin1Char('4'))) AppendPdfLine(mObjBuf, "/FitWindow true");
        AppendPdfLine(mObjBuf, ">>");
    }
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
}

void PDFPrinter::WriteXref() {
    // The catalog is the last object, so n covers objects 1 up to it plus the free entry 0 that a
    // table begins with.
    const int n = mCatalogObj + 1;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "xref");
    AppendPdfLine(mObjBuf, "0 " + Int(n));
    AppendPdfLine(mObjBuf, "0000000000 65535 f");
    // Offsets point at the start of a block, and 14 steps over its marker line to the object
    // header. The file header is 10 bytes long, so object 1 gets 0000000024. An entry with its CR
    // LF is exactly 20 bytes, the fixed length that the format demands.
    for (int obj = 1; obj < n; ++obj)
        AppendPdfLine(mObjBuf, ZeroPad10(Int(mOffsets.value(obj - 1) + 14)) + " 00000 n");
    AppendPdfLine(mObjBuf, "trailer");
    AppendPdfLine(mObjBuf, "<< /Size " + Int(n));
    AppendPdfLine(mObjBuf, "/Root " + Int(mCatalogObj) + " 0 R");
    AppendPdfLine(mObjBuf, "/Info 1 0 R");
    AppendPdfLine(mObjBuf, ">>");
    AppendPdfLine(mObjBuf, "startxref");
    // Noted after the catalog was written, this offset is the start of the block being built here,
    // the table itself. It begins with xref and has no marker line, so nothing is added.
    AppendPdfLine(mObjBuf, Int(mOffsets.value(n - 1)));
    WriteBlock(mObjBuf);
}

// Raises the reason stored by PDFfileName when there is no open output. Otherwise it resets the
// counters and tables of the document and writes the header, the info object and the opening of
// page 1. Fonts, margins, colours and info texts are left as set, but the info texts go out now,
// so later changes to them do not reach this document.
void PDFPrinter::PDFBeginDoc() {
    if (!mOutStream)
        throw VBError(mOpenErrorNumber ? mOpenErrorNumber : 52, Src("PDFBeginDoc"),
                      QStringLiteral("No output file is open: ") + mFileName + QStringLiteral(" (") +
                          (mOpenError.isEmpty() ? QStringLiteral("no file name was given") : mOpenError) +
                          QStringLiteral(")"));
    mPageCount = 1;
    mNextOffsetIndex = 1;
    mObjCount = 0;
    mFileOffset = 0;
    mImageCount = 0;
    mFontObjCount = 0;
    mPagesWritten = 0;
    mNextFontIndex = 1;
    mNextKidIndex = 1;
    mLinkCount = 0;
    mOutlinesWritten = false;
    mOffsets = {0};
    mPageContentObjs = {0};
    mPageWidths = {0};
    mPageHeights = {0};
    mFontObjNums = {0};
    mPageHasLinks = {false};
    mPageLinkCount = {0};
    mPageObjects.clear();
    mLinks.clear();
    mObjBuf.clear();
    mImageObjBuf.clear();
    mImages.clear();
    // Set before the first write and taken back on failure, so that RequireDocument turns away
    // calls on a document that was only half begun.
    mDocStarted = true;
    try {
        WritePdfHeader();
        WritePdfInfo();
        BeginPageStream();
    } catch (...) {
        mDocStarted = false;
        throw;
    }
}

void PDFPrinter::PDFEndPage() {
    // Sizes set from here on belong to the next page, whose entry starts as a copy of the current
    // size. The page stream stays open; PDFNewPage or PDFEndDoc closes it.
    ++mFormatIndex;
    ExtendFormatTable(mFormatIndex);
    DrawWatermark();
}

void PDFPrinter::PDFNewPage() {
    RequireDocument("PDFNewPage");
    mX = mLeftMargin;
    mY = mTopMargin;
    // Links are numbered within their page, so the count starts again.
    mLinkCount = 0;
    ++mPageCount;
    // The old stream has to be written first, because BeginPageStream clears the page buffer and
    // the object buffer.
    EndPageStream();
    BeginPageStream();
    DrawWatermark();
}

void PDFPrinter::PDFEndDoc() {
    RequireDocument("PDFEndDoc");
    try {
        DrawWatermark();
        EndPageStream();
        // The order is bound by object numbers. The page tree has promised numbers to the
        // resources, images and pages, so these follow it directly; the bookmarks need the page
        // objects; and the catalog names the outline root. Moving one of them, or writing an
        // object in between, makes references point at the wrong objects.
        WritePdfFonts();
        WritePdfPageTree();
        WritePdfResources();
        for (int i = 1; i <= mImageCount; ++i)
            WritePdfImage(i);
        for (int k = 1; k <= mPageCount; ++k)
            WritePdfPage(k);
        if (!mBookmarks.isEmpty())
            WritePdfOutlines();
        WritePdfCatalog();
        WriteXref();
        WriteRaw("%%EOF\r\n");
        if (!mOutStream->commit())
            throw VBError(75, Src("PDFEndDoc"), QStringLiteral("Path/File access error: ") +
                                                    QDir::toNativeSeparators(mFullPath) + QStringLiteral(" (") +
                                                    OutputErrorText() + QStringLiteral(")"));
    } catch (...) {
        // Nothing of an unfinished document replaces the named file.
        if (mOutStream)
            mOutStream->cancelWriting();
        // The stream is gone after a failure, so another attempt has to start with PDFfileName
        // again.
        mOutStream.reset();
        mDocStarted = false;
        throw;
    }
    mOutStream.reset();
    mDocStarted = false;
    mImages.clear();

    if (mConfirm)
        Desktop::MsgBox(QStringLiteral("Fichier PDF généré."), Desktop::vbOKOnly,
                        QStringLiteral("Génération du Fichier PDF - ") + kProductTitle);
    if (mView) {
        // The desktop's PDF viewer, given the document path as its one argument.
        mReaderPath.clear();
        // The answer is only recorded. The document is already complete, so a missing viewer does
        // not make the call fail.
        mReaderFound = Desktop::OpenDocument(mFullPath);
    }
}

// =============================================================== bookmarks

bool PDFPrinter::PDFSetBookmark(const QString& title, int iLevel, double y) {
    CheckCharacters(title, "PDFSetBookmark");
    // A bookmark may go one level deeper than the one before it or back up any distance: after
    // levels 0 and 1, the next may be 0, 1 or 2. Starting from -1 forces the first one to level 0.
    const int previous = mBookmarks.isEmpty() ? -1 : mBookmarks.last().level;
    if (iLevel < 0 || iLevel > previous + 1) {
        // A level must follow the one before it, or the outline has no parent for it.
        ShowError(QStringLiteral("Bookmark level is incorrect : ") + QString::number(iLevel) + QStringLiteral(".") +
                      kCrLf + QStringLiteral("The bookmark will not be added."),
                  QStringLiteral("Bookmark - "));
        return false;
    }
    BookmarkRecord b;
    b.title = title;
    b.level = iLevel;
    // -1 asks for the current vertical position, in user units from the top.
    b.y = (y == -1) ? mY : y;
    // A bookmark set before the first page exists is assigned to page 1.
    b.page = std::max(1, PDFPageNumber());
    mBookmarks.append(b);
    ++mBookmarkCount;
    return true;
}

void PDFPrinter::WritePdfOutlines() {
    // Links the entries by list index first and writes them afterwards, when an index turns into
    // an object number by adding base; index b stands for the root. For levels 0, 1, 1, 0 entry 0
    // gets first 1, last 2 and next 3, entries 1 and 2 get parent 0, and entries 0 and 3 get the
    // root as parent.
    const int b = int(mBookmarks.size());
    QVector<int> last;  // last index seen at each level
    int v = 0;
    for (int i = 0; i < b; ++i) {
        BookmarkRecord& r = mBookmarks[i];
        const int level = r.level;
        if (level == 0) {
            r.parent = b;
        } else {
            const int p = last.value(level - 1);
            r.parent = p;
            // Overwritten by each further child, so after the loop it holds the last one.
            mBookmarks[p].last = i;
            mBookmarks[p].hasLast = true;
            // One level deeper than the entry before means that this is the first child of its
            // parent.
            if (level > v) {
                mBookmarks[p].first = i;
                mBookmarks[p].hasFirst = true;
            }
        }
        // At the same level or higher up there is an earlier sibling, and last still holds it. The
        // two are chained in both directions.
        if (i >= 1 && level <= v) {
            const int s = last.value(level);
            mBookmarks[s].next = i;
            mBookmarks[s].hasNext = true;
            r.prev = s;
            r.hasPrev = true;
        }
        // Cuts off the deeper levels, so last holds just the path down to the current entry and a
        // later branch is not tied to a sibling in an earlier one.
        last.resize(level + 1);
        last[level] = i;
        v = level;
    }

    mFirstOutlineObj = mObjCount + 1;
    const int base = mFirstOutlineObj;
    for (int i = 0; i < b; ++i) {
        const BookmarkRecord& r = mBookmarks[i];
        ++mObjCount;
        mObjBuf.clear();
        AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
        AppendPdfLine(mObjBuf, ObjHeader(base + i));
        AppendPdfLine(mObjBuf, "<</Title (" + PdfEscape(ToAnsi(r.title)) + ")");
        AppendPdfLine(mObjBuf, "/Parent " + Int(r.parent + base) + " 0 R");
        if (r.hasPrev) AppendPdfLine(mObjBuf, "/Prev " + Int(r.prev + base) + " 0 R");
        if (r.hasNext) AppendPdfLine(mObjBuf, "/Next " + Int(r.next + base) + " 0 R");
        if (r.hasFirst) AppendPdfLine(mObjBuf, "/First " + Int(r.first + base) + " 0 R");
        if (r.hasLast) AppendPdfLine(mObjBuf, "/Last " + Int(r.last + base) + " 0 R");
        // A bookmark that points past the last page is put on the last page.
        const int page = std::min(r.page, mPageCount);
        ExtendFormatTable(page);
        const double height = mFormatHeights[page - 1];
        // The stored y counts in user units from the top; the destination wants points from the
        // bottom, taken with the height of the bookmark's own page.
        AppendPdfLine(mObjBuf, "/Dest [" + Int(mPageObjects.value(page - 1)) + " 0 R /XYZ 0 " +
                                   Num(height - r.y * mScale) + " null]");
        AppendPdfLine(mObjBuf, "/Count 0>>");
        AppendPdfLine(mObjBuf, "endobj");
        AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
        WriteBlock(mObjBuf);
    }
    ++mObjCount;
    // From here on the member holds the object number of the outline root, which WritePdfCatalog
    // reads.
    mBookmarkCount = base + b;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(base + b));
    AppendPdfLine(mObjBuf, "<</Type /Outlines /First " + Int(base) + " 0 R");
    // last at level 0 is the last top-level entry. That slot is not cut off, because the first
    // bookmark is at level 0.
    AppendPdfLine(mObjBuf, "/Last " + Int(last.value(0) + base) + " 0 R>>");
    AppendPdfLine(mObjBuf, "endobj");
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
    mOutlinesWritten = true;
}

// ================================================== watermark and underline

void PDFPrinter::DrawRotatedText(double x, double y, const QString& text, int angle) {
    // PDFSetRotation stores the angle with its sign turned round, and the PDFTextOut that follows
    // uses it up for this one text.
    PDFSetRotation(angle);
    PDFTextOut(text, x, y);
    PDFSetRotation(0);
}

void PDFPrinter::DrawWatermark() {
    if (!mWatermarkOn)
        return;
    // The watermark is drawn in a graphics state of its own and leaves the
    // caller's font, text colour, position and pending underline and
    // rotation as they were, so text after a page change is the caller's.
    struct Keep {
        // The initialisers copy the caller's state at the moment keep is created, before the lines
        // below change it.
        PDFPrinter& p;
        QString font = p.mFontName;
        int size = p.mFontSize;
        QByteArray colour = p.mTextColorOp;
        bool underline = p.mUnderline;
        double rotation = p.mRotation, x = p.mX, y = p.mY;
        bool stateOpen = false;
        // Runs on a normal return and on an exception alike. Q is written only if q has gone out,
        // which keeps the saved graphics states of the page balanced.
        ~Keep() {
            if (stateOpen) AppendPdfLine(p.mPageBuf, "Q");
            p.mFontName = font;
            p.mFontSize = size;
            p.mTextColorOp = colour;
            p.mUnderline = underline;
            p.mRotation = rotation;
            p.mX = x;
            p.mY = y;
        }
    } keep{*this};
    mUnderline = false;
    // Font code 0 with style digit 2 is Helvetica-Bold, so its metric file has to be available
    // whenever a watermark is on.
    PDFSetFont(0, 50, 2);
    PDFSetTextColor(QVariantList{255, 192, 203});
    const double w = PDFGetStringWidth(mWatermarkText, QString(), 50);
    const double pageH = PDFGetPageHeight();
    const double pageW = PDFGetPageWidth();
    // 45 taken as radians, as the watermark has always been placed.
    const double y = (std::sin(45.0) * w + pageH) / 2.15;
    const double x = (pageW - std::cos(45.0) * w) / 2.75;
    // The last step that can refuse the text before an operator is written; a failure up to here
    // leaves the page buffer unchanged.
    CheckTextUsable(mWatermarkText, "DrawWatermark");
    AppendPdfLine(mPageBuf, "q");
    keep.stateOpen = true;
    DrawRotatedText(x, y, mWatermarkText, 45);
}

// Returns the operators for a filled bar under a text, for the caller to append. With inCell 0, x
// and y are points from the top left without the left margin; otherwise they are final page
// coordinates, y being the baseline.
QByteArray PDFPrinter::UnderlineRect(int inCell, const QString& text, double x, double y) {
    const double u = PDFGetStringWidth(QStringLiteral("up"), mFontName, mFontSize);
    const int n = CountOccurrences(text, QStringLiteral(" "));
    // The text as drawn: its width (blanks included) and the word spacing a
    // justified cell line adds at each blank; the underline spans just that.
    const double w = PDFGetStringWidth(text, mFontName, mFontSize) + n * mWordSpacing;
    // The thickness grows with the length: a text 200 points wide gets a bar of 0.4 points. The
    // negative sign draws it downwards from cy.
    const double h = w * (-2.0 / 1000.0);
    double cx, cy;
    if (inCell == 0) {
        cx = mLeftMargin * mScale + x;  // where the text starts
        cy = PageHeight() - (y - CInt(u) / 1000.0 * mFontSize) - 2;
    } else {
        cx = x;
        cy = y - 3;
    }
    return Num(cx) + " " + Num(cy) + " " + Num(w) + " " + Num(h) + " re f";
}

// ================================================================ graphics

QByteArray PDFPrinter::PointText(double x, double y) const {
    // Turns user units from the top left into points from the bottom left: in centimetres on A4,
    // the point 1, 1 becomes 28.35 813.54.
    return Num(x * mScale) + " " + Num(PageHeight() - y * mScale);
}

QByteArray PDFPrinter::LineDashOperator(long code) {
    // Dash lengths are in points on the page, whatever the user unit.
    switch (code) {
    // The array holds drawn and blank lengths in turn, so code 1 draws 16 points and skips 8; an
    // empty array is a solid line.
    case 0: return "[] 0 d";
    case 1: return "[16 8 ] 0 d";
    case 2: return "[8 7 2 7 ] 0 d";
    case 3: return "[8 4 2 4 2 4 ] 0 d";
    default:
        ShowError(QStringLiteral("Line style code is incorrect : ") + QString::number(code) + QStringLiteral(".") +
                      kCrLf + QStringLiteral("The Line style used is solid."),
                  QStringLiteral("Line Style - "));
        return "[] 0 d";
    }
}

void PDFPrinter::PDFSetLineStyle(long pLineStyle) { mLineStyleOp = LineDashOperator(pLineStyle); }
void PDFPrinter::PDFSetLineWidth(double pLineWidth) { mLineWidth = pLineWidth; }

// The shapes read the mode as text: empty strokes the outline, D fills, and DB does both. It also
// decides which colours AppendModeColourLines writes.
void PDFPrinter::PDFSetDrawMode(long pDrawMode) {
    switch (pDrawMode) {
    case 0: mDrawMode.clear(); break;
    case 1: mDrawMode = QStringLiteral("D"); break;
    case 2: mDrawMode = QStringLiteral("DB"); break;
    default:
        ShowError(QStringLiteral("Incorrect trace code : ") + QString::number(pDrawMode) + QStringLiteral(".") + kCrLf +
                      QStringLiteral("The type of tracing used will be edge and filled."),
                  QStringLiteral("Rectangle Object - "));
        mDrawMode = QStringLiteral("DB");
    }
}

// Colour and width of a stroke, written before its path: between a path's
// construction and its painting operator no other operator may stand.
void PDFPrinter::StrokeSettings() {
    AppendPdfLine(mPageBuf, mLineColorOp);
    // The line width is in user units and is scaled here, so the same number gives a thicker line
    // in centimetres than in millimetres.
    AppendPdfLine(mPageBuf, Num(mScale * mLineWidth) + " w");
}

void PDFPrinter::PdfMoveTo(double x, double y) { AppendPdfLine(mPageBuf, PointText(x, y) + " m"); }
void PDFPrinter::PdfLineTo(double x, double y) { AppendPdfLine(mPageBuf, PointText(x, y) + " l"); }

QByteArray PDFPrinter::PdfCurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    return Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2) + " " + Num(x3) + " " + Num(y3) + " c";
}

void PDFPrinter::AppendModeColourLines() {
    // Writes the colours that the mode paints with: stroke colour for an outline, fill colour for
    // a filled shape, both for the last mode.
    if (mDrawMode.isEmpty()) {
        AppendPdfLine(mPageBuf, mLineColorOp);
    } else if (mDrawMode == QLatin1String("D")) {
        AppendPdfLine(mPageBuf, mDrawColorOp);
    } else {
        AppendPdfLine(mPageBuf, mDrawColorOp);
        AppendPdfLine(mPageBuf, mLineColorOp);
    }
}

void PDFPrinter::PDFDrawLine(double x1, double y1, double x2, double y2) {
    AppendPdfLine(mPageBuf, "%DEBUT_LN/%");
    AppendPdfLine(mPageBuf, mLineStyleOp);
    StrokeSettings();
    PdfMoveTo(x1, y1);
    PdfLineTo(x2, y2);
    AppendPdfLine(mPageBuf, "S");
    AppendPdfLine(mPageBuf, "%FIN_LN/%");
    // The current position moves to the larger x and y, whichever way the line was drawn.
    mX = std::max(x1, x2);
    mY = std::max(y1, y2);
}

namespace {
// Turns a stroke colour operator into the matching fill operator: RG becomes rg, and 0 G becomes 0
// g. The numbers in front stay as they are.
QByteArray NonStroking(const QByteArray& lineOp) {
    if (lineOp.isEmpty()) return lineOp;
    if (lineOp.endsWith("RG")) return lineOp.left(lineOp.size() - 2) + "rg";
    return lineOp.left(lineOp.size() - 1) + "g";
}
} // namespace

void PDFPrinter::PDFDrawLineHor(double x, double y, double W) {
    // The line colour is also taken over as the fill colour, so filled shapes and cells after this
    // call use it until PDFSetDrawColor is called. PDFDrawLine has no such effect.
    mDrawColorOp = NonStroking(mLineColorOp);
    AppendPdfLine(mPageBuf, "%DEBUT_LNH/%");
    AppendPdfLine(mPageBuf, mLineStyleOp);
    StrokeSettings();
    PdfMoveTo(x, y);
    PdfLineTo(x + W, y);
    AppendPdfLine(mPageBuf, "S");
    AppendPdfLine(mPageBuf, "%FIN_LNH/%");
    mX = x + W;
    mY = y;
}

void PDFPrinter::PDFDrawLineVer(double x, double y, double h) {
    // Takes over the fill colour in the same way as the horizontal line.
    mDrawColorOp = NonStroking(mLineColorOp);
    AppendPdfLine(mPageBuf, "%DEBUT_LNV/%");
    AppendPdfLine(mPageBuf, mLineStyleOp);
    StrokeSettings();
    PdfMoveTo(x, y);
    PdfLineTo(x, y + h);
    AppendPdfLine(mPageBuf, "S");
    AppendPdfLine(mPageBuf, "%FIN_LNV/%");
    mX = x;
    mY = y + h;
}

void PDFPrinter::PDFDrawRectangle(double x, double y, double W, double h, const QString& URLLink) {
    // The link is checked before anything is appended, so an unusable one leaves no half-drawn
    // rectangle behind.
    if (!URLLink.isEmpty())
        CheckTextUsable(URLLink, "PDFDrawRectangle");
    // s closes and strokes the path, f fills it, B does both.
    const char* op = mDrawMode.isEmpty() ? "s" : (mDrawMode == QLatin1String("D") ? "f" : "B");
    AppendPdfLine(mPageBuf, "%DEBUT_RECT/%");
    AppendModeColourLines();
    AppendPdfLine(mPageBuf, mLineStyleOp);
    // The width is set before the path, so the shape is painted with it.
    AppendPdfLine(mPageBuf, Num(mScale * mLineWidth) + " w");
    // y is the upper edge and page coordinates grow upwards, so the negative height makes the
    // rectangle extend down from it.
    AppendPdfLine(mPageBuf, PointText(x, y) + " " + Num(mScale * W) + " " + Num(-mScale * h) + " re " + op);
    mLinkText = QStringLiteral("LINK");
    // PDFLink learns from this member which kind of area it is called for. It is cleared again
    // below, so that a later direct PDFLink is treated as plain text.
    mLinkObject = QStringLiteral("RECTANGLE");
    mLinkWidth = CInt(W);
    CheckLinkTarget(URLLink, QStringLiteral("RECTANGLE"), std::floor(x + 5), std::floor(y + h / 2));
    AppendPdfLine(mPageBuf, "%FIN_RECT/%");
    mLinkObject.clear();
    mX = x;
    mY = y + h;
}

void PDFPrinter::PDFDrawEllipse(double x, double y, double rx, double ry, const QString& URLLink) {
    if (!URLLink.isEmpty())
        CheckTextUsable(URLLink, "PDFDrawEllipse");
    const double w = rx;
    // rx and ry are the full width and height of the box whose top left corner is x, y. A height
    // of 0 makes a circle of diameter rx.
    const double h = (ry == 0) ? w : ry;
    const double a = w / 2, b = h / 2;
    // Control points at 11/20 of the half axis bring a Bezier curve very close to a quarter of an
    // ellipse; the usual constant is about 0.5523.
    const double ka = a * 11 / 20, kb = b * 11 / 20;
    const double k = mScale, H = PageHeight();
    auto X = [&](double v) { return v * k; };
    auto Y = [&](double v) { return H - v * k; };
    const char* op = mDrawMode.isEmpty() ? "s" : (mDrawMode == QLatin1String("D") ? "h f" : "B");
    AppendModeColourLines();
    AppendPdfLine(mPageBuf, mLineStyleOp);
    AppendPdfLine(mPageBuf, Num(mScale * mLineWidth) + " w");
    // Begins at the leftmost point; the four curves pass the top, the right and the bottom and
    // come back to it.
    AppendPdfLine(mPageBuf, PointText(x, y + b) + " m");
    AppendPdfLine(mPageBuf, PdfCurveTo(X(x), Y(y + b - kb), X(x + a - ka), Y(y), X(x + a), Y(y)));
    AppendPdfLine(mPageBuf, PdfCurveTo(X(x + a + ka), Y(y), X(x + w), Y(y + b - kb), X(x + w), Y(y + b)));
    AppendPdfLine(mPageBuf, PdfCurveTo(X(x + w), Y(y + b + kb), X(x + a + ka), Y(y + h), X(x + a), Y(y + h)));
    AppendPdfLine(mPageBuf, PdfCurveTo(X(x + a - ka), Y(y + h), X(x), Y(y + b + kb), X(x), Y(y + b)));
    AppendPdfLine(mPageBuf, op);
    mLinkText = QStringLiteral("LINK");
    mLinkObject = QStringLiteral("ELLIPSE");
    CheckLinkTarget(URLLink, QStringLiteral("ELLIPSE"), std::floor(x - a), std::floor(y + b - kb));
    mLinkObject.clear();
    mX = x;
    mY = y + b;
}

void PDFPrinter::PDFDrawPolygon(const QVector<double>& pParam) {
    const qsizetype n = pParam.size() - pParam.size() % 2;  // whole vertices only
    if (n < 2)
        return;
    const char* op = mDrawMode.isEmpty() ? "s" : (mDrawMode == QLatin1String("D") ? "h f" : "B");
    AppendModeColourLines();
    AppendPdfLine(mPageBuf, "%DEBUT_POLY/%");
    AppendPdfLine(mPageBuf, mLineStyleOp);
    AppendPdfLine(mPageBuf, Num(mScale * mLineWidth) + " w");
    PdfMoveTo(pParam[0], pParam[1]);
    for (qsizetype i = 2; i <= n - 2; i += 2)
        PdfLineTo(pParam[i], pParam[i + 1]);
    // The figure is closed by a line back to the first vertex: 0, 0, 2, 0, 2, 1 draws the three
    // sides of a triangle. An odd number left over at the end of the list is ignored.
    PdfLineTo(pParam[0], pParam[1]);
    AppendPdfLine(mPageBuf, op);
    AppendPdfLine(mPageBuf, "%FIN_POLY/%");
}

// ================================================================= colours

PDFPrinter::RgbTriple PDFPrinter::HtmlColorToRgb(const QString& code, bool* ok) {
    // Keeps the last six characters, which drops the leading # of a full code. A shorter one such
    // as #F00 turns into 00#F00; the # is then no hex digit and the code is refused.
    const QString six = (QStringLiteral("000000") + code).right(6);
    RgbTriple c;
    *ok = std::all_of(six.begin(), six.end(), [](QChar ch) { return ch.isDigit() || QStringLiteral("abcdefABCDEF").contains(ch); });
    if (!*ok)
        return c;
    // The pairs stand in the order red, green, blue: #FF8800 gives 255, 136, 0.
    c.red = six.mid(0, 2).toInt(nullptr, 16);
    c.green = six.mid(2, 2).toInt(nullptr, 16);
    c.blue = six.mid(4, 2).toInt(nullptr, 16);
    return c;
}

QByteArray PDFPrinter::PdfColorOperator(const RgbTriple& colour, const QString& kind) {
    QByteArray suffix;
    // Text and filled areas take the fill operator, lines the stroke operator. Another kind gives
    // an empty operator.
    if (kind == QLatin1String("TEXT") || kind == QLatin1String("BORDER")) suffix = " rg";
    else if (kind == QLatin1String("LINE")) suffix = " RG";
    else return QByteArray();
    // Components beyond 0..255 (a list such as 300, -20) are clamped: a PDF
    // colour component lies between 0 and 1.
    auto part = [](int v) { return Num(std::clamp(v, 0, 255) / 255.0, 3); };
    // Three decimals tell the 256 steps apart: 255, 192, 203 becomes 1.000 0.753 0.796.
    return part(colour.red) + " " + part(colour.green) + " " + part(colour.blue) + suffix;
}

// Accepts three forms: a text #RRGGBB, a list of red, green and blue, or a VB colour number. A bad
// text is reported to the user and becomes black, while a number out of range throws, so callers
// see two kinds of failure.
PDFPrinter::RgbTriple PDFPrinter::ColourFromVariant(const QVariant& gColor) {
    RgbTriple c;
    if (IsTextType(gColor)) {
        const QString text = gColor.toString();
        bool ok = false;
        if (text.startsWith(QLatin1Char('#')))
            c = HtmlColorToRgb(text, &ok);
        if (!ok) {
            ShowError(QStringLiteral("HTML color code is invalid ") + text + QStringLiteral(".") + kCrLf +
                          QStringLiteral("The color used will be black."),
                      QStringLiteral("HTML Color - "));
            return RgbTriple{};
        }
        return c;
    }
    if (IsListType(gColor)) {
        const QVariantList list = gColor.value<QVariantList>();
        // Missing items of a short list count as 0, and fractions are rounded. The range is not
        // checked here; PdfColorOperator clamps it.
        c.red = CInt(list.value(0).toDouble());
        c.green = CInt(list.value(1).toDouble());
        c.blue = CInt(list.value(2).toDouble());
        return c;
    }
    // The range is tested while the value is still a double, because converting one that does not
    // fit a long is undefined.
    const double v = std::floor(gColor.toDouble());
    if (v < 0 || v > 16777215)
        throw VBError::Overflow(Src("ColorByte"));
    const auto rgb = ColorByte(long(v));
    c.red = rgb[0];
    c.green = rgb[1];
    c.blue = rgb[2];
    return c;
}

void PDFPrinter::PDFSetTextColor(const QVariant& gColor) {
    mTextColorOp = PdfColorOperator(ColourFromVariant(gColor), QStringLiteral("TEXT"));
}
QString PDFPrinter::PDFGetTextColor() const { return QString::fromLatin1(mTextColorOp); }
void PDFPrinter::PDFSetLineColor(const QVariant& gColor) {
    mLineColorOp = PdfColorOperator(ColourFromVariant(gColor), QStringLiteral("LINE"));
}
QString PDFPrinter::PDFGetLineColor() const { return QString::fromLatin1(mLineColorOp); }
void PDFPrinter::PDFSetDrawColor(const QVariant& gColor) {
    mDrawColorOp = PdfColorOperator(ColourFromVariant(gColor), QStringLiteral("BORDER"));
}
QString PDFPrinter::PDFGetDrawColor() const { return QString::fromLatin1(mDrawColorOp); }

// ================================================================== images

void PDFPrinter::RefuseImage(const QString& prompt) { ShowError(prompt, kImageTitle); }

// Judges by the name alone, and the comparison is case-sensitive, so the ending has to be in lower
// case. The contents are examined by ParseJpeg.
bool PDFPrinter::CheckImageName(const QString& fileName) {
    if (!fileName.contains(QLatin1Char('.'))) {
        RefuseImage(QStringLiteral("Le fichier image ") + fileName + QStringLiteral(" ne possède pas d'extension.") +
                    kCrLf + kCannotInclude);
        return false;
    }
    if (!fileName.endsWith(QLatin1String("jpg")) && !fileName.endsWith(QLatin1String("jpeg"))) {
        RefuseImage(QStringLiteral("Format d'image non supportée.") + kCrLf +
                    QStringLiteral("Seule les images de types JPG sont supportées.") + kCrLf + kCannotInclude);
        return false;
    }
    return true;
}

QString PDFPrinter::JpegMarkerAt(const QByteArray& bytes, qsizetype pos) {
    // pos counts from 1; the caller has checked that both bytes exist.
    const auto b1 = static_cast<unsigned char>(bytes[pos - 1]);
    const auto b2 = static_cast<unsigned char>(bytes[pos]);
    return QStringLiteral("%1%2").arg(b1, 2, 16, QLatin1Char('0')).arg(b2, 2, 16, QLatin1Char('0')).toUpper();
}

// JPEG stores its numbers with the high byte first: 01 2C is 256 + 44 = 300. The position counts
// from 1 as in JpegMarkerAt, and both bytes must exist.
int PDFPrinter::JpegWordAt(const QByteArray& bytes, qsizetype pos) {
    return 256 * static_cast<unsigned char>(bytes[pos - 1]) + static_cast<unsigned char>(bytes[pos]);
}

bool PDFPrinter::ParseJpeg(const QString& fileName) {
    // The record goes into the slot just past the accepted images. It becomes part of the document
    // when PDFImage raises mImageCount; until then the next parse overwrites it.
    mImages.resize(mImageCount + 1);
    const QString notJpeg = QStringLiteral("Fichier image non JPEG.") + kCrLf + kCannotInclude;
    const QString badMarker =
        QStringLiteral("Marqueur de début JPEG ou marqueur de fin JPEG non valide.") + kCrLf + kCannotInclude;
    const QString damaged = QStringLiteral("Fichier image JPEG endommagé.") + kCrLf + kCannotInclude;

    QByteArray data;
    {
        QFile f(Folders::Resolve(fileName));
        if (!f.open(QIODevice::ReadOnly) || f.size() < 250) {
            RefuseImage(notJpeg);
            return false;
        }
        const qint64 size = f.size();
        data = f.readAll();
        if (data.size() != size) {
            RefuseImage(notJpeg);
            return false;
        }
    }
    const qsizetype n = data.size();
    auto byteAt = [&](qsizetype pos) { return static_cast<unsigned char>(data[pos - 1]); };  // from 1
    // The file must begin with the start-of-image marker and end with the end-of-image marker, so
    // one with additional bytes after the picture is refused.
    if (JpegMarkerAt(data, 1) != QLatin1String("FFD8") || JpegMarkerAt(data, n - 1) != QLatin1String("FFD9")) {
        RefuseImage(badMarker);
        return false;
    }

    PdfImageRecord rec;
    bool haveFrame = false, haveScan = false, adobe = false;
    int components = 0;
    // p counts from 1 and stands on the FF of a marker; 3 is the byte after the start-of-image
    // marker.
    qsizetype p = 3;
    // Segments up to the start of scan; every read stays inside the file.
    while (p < n - 1) {
        if (byteAt(p) != 0xFF) {
            RefuseImage(damaged);
            return false;
        }
        if (byteAt(p + 1) == 0xFF) {  // fill bytes before a marker
            while (p + 1 < n && byteAt(p + 1) == 0xFF) ++p;
            continue;
        }
        const int marker = byteAt(p + 1);
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a segment
            p += 2;
            continue;
        }
        if (p + 3 > n) {
            RefuseImage(damaged);
            return false;
        }
        const int length = JpegWordAt(data, p + 2);
        // The length counts its own two bytes but not the two of the marker, so the segment ends
        // at p + 1 + length and the next marker is at p + length + 2. A length below 2 is
        // impossible, and one running past the file would lead to reads beyond the data.
        if (length < 2 || p + 1 + length > n) {
            RefuseImage(damaged);
            return false;
        }
        // mid counts from 0, so p + 3 is the byte after the length field. A length of 10 just
        // reaches the unit byte at p + 11.
        if (marker == 0xE0 && length >= 10 && data.mid(p + 3, 5) == QByteArray("JFIF\0", 5)) {
            const int unit = byteAt(p + 11);
            if (unit > 2) {
                RefuseImage(QStringLiteral("Erreur de résolution d'image , l'Opcode est ") + QString::number(unit) +
                            QStringLiteral("Les Opcodes valides sont  0, 1, 2.") + kCrLf + kCannotInclude);
                return false;
            }
        }
        if (marker == 0xEE && length >= 7 && data.mid(p + 3, 5) == QByteArray("Adobe"))
            adobe = true;  // Adobe's segment: four-component data is stored inverted
        // Start-of-frame markers, which carry the picture size. C4 is absent from the list because
        // it holds Huffman tables.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC3 || marker == 0xC5 ||
            marker == 0xC6 || marker == 0xC7) {
            if (length < 8) {
                RefuseImage(damaged);
                return false;
            }
            // The byte at p + 4 is the sample precision and is passed over; height comes before
            // width. The minimum length of 8 reaches exactly to the component count at p + 9.
            rec.Height = JpegWordAt(data, p + 5);
            rec.Width = JpegWordAt(data, p + 7);
            components = byteAt(p + 9);
            haveFrame = true;
        }
        if (marker == 0xDA) {  // start of scan: the compressed data follows
            haveScan = true;
            break;
        }
        p += length + 2;
    }
    if (!haveFrame) {
        RefuseImage(QStringLiteral("Aucun en-tête de trame JPEG trouvé.") + kCrLf + kCannotInclude);
        return false;
    }
    if (components != 1 && components != 3 && components != 4) {
        RefuseImage(QStringLiteral("Nombre de composantes de couleur non supporté : ") + QString::number(components) +
                    QStringLiteral(".") + kCrLf + kCannotInclude);
        return false;
    }
    if (!haveScan || rec.Width == 0 || rec.Height == 0) {
        RefuseImage(damaged);
        return false;
    }
    rec.ColorSpace = components == 1 ? QStringLiteral("DeviceGray")
                     : components == 3 ? QStringLiteral("DeviceRGB")
                                       : QStringLiteral("DeviceCMYK");
    rec.BitsPerComponent = 8;
    rec.AdobeInverted = components == 4 && adobe;
    rec.Data = data;
    mImages[mImageCount] = rec;
    return true;
}

// In pixels, not user units; 0 when the file was refused, which the user has then been told. The
// image is not added to the document, as mImageCount stays the same.
double PDFPrinter::PDFImageWidth(const QString& pFileName) {
    if (!CheckImageName(pFileName) || !ParseJpeg(pFileName))
        return 0;
    return mImages[mImageCount].Width;
}

double PDFPrinter::PDFImageHeight(const QString& pFileName) {
    if (!CheckImageName(pFileName) || !ParseJpeg(pFileName))
        return 0;
    return mImages[mImageCount].Height;
}

QSizeF PDFPrinter::PDFImage(const QString& pFileName, double x, double y, double W, double h, const QString& URLLink) {
    if (!CheckImageName(pFileName) || !ParseJpeg(pFileName))
        return QSizeF();
    if (!URLLink.isEmpty())
        CheckTextUsable(URLLink, "PDFImage");
    const double pw = mImages[mImageCount].Width;
    const double ph = mImages[mImageCount].Height;
    // Without a size one pixel becomes one point, so 300 pixels in a centimetre document are 300 /
    // 28.35 = 10.58 wide.
    if (W == 0 && h == 0) {
        W = pw / mScale;
        h = ph / mScale;
    }
    // One missing size follows from the other by the picture's proportions: 400 x 200 pixels with
    // W = 10 gives h = 200 * 10 / 400 = 5.
    if (W == 0) W = pw * h / ph;
    if (h == 0) h = ph * W / pw;
    ++mImageCount;
    const int k = mImageCount;
    // PDF paints an image into a unit square. The matrix below stretches that to W by h with its
    // lower left corner at y + h, and the saved state keeps the matrix from affecting what is
    // drawn next.
    AppendPdfLine(mPageBuf, "q");
    AppendPdfLine(mPageBuf, Num(mScale * W) + " 0 0 " + Num(mScale * h) + " " + Num(mScale * x) + " " +
                                Num(PageHeight() - mScale * (y + h)) + " cm /ImgJPEG" + Int(k) + " Do Q");
    // PDFLink takes the clickable area from these two when it is called for an image.
    mImageLinkWidth = W;
    mImageLinkHeight = h;
    CheckLinkTarget(URLLink, QStringLiteral("IMAGE"), x, y);
    mX = x + W;
    mY = y + h;
    return QSizeF(W, h);
}

// Image k has to receive the number mResourcesObj + k, which holds when the images are written
// straight after the resources.
void PDFPrinter::WritePdfImage(int k) {
    const PdfImageRecord& img = mImages[k - 1];
    ++mObjCount;
    mObjBuf.clear();
    AppendPdfLine(mObjBuf, "%DEBUT_OBJ/%");
    AppendPdfLine(mObjBuf, ObjHeader(mObjCount));
    mImageObjBuf.clear();
    AppendPdfLine(mImageObjBuf, "<</Type /XObject");
    AppendPdfLine(mImageObjBuf, "/Subtype /Image");
    AppendPdfLine(mImageObjBuf, "/Filter [/DCTDecode ]");
    AppendPdfLine(mImageObjBuf, "/Width " + Int(img.Width));
    AppendPdfLine(mImageObjBuf, "/Height " + Int(img.Height));
    AppendPdfLine(mImageObjBuf, "/ColorSpace /" + img.ColorSpace.toLatin1());
    AppendPdfLine(mImageObjBuf, "/BitsPerComponent " + Int(img.BitsPerComponent));
    if (img.AdobeInverted)
        AppendPdfLine(mImageObjBuf, "/Decode [1 0 1 0 1 0 1 0]");  // else it shows as a negative
    // The JPEG bytes are embedded unchanged, as DCTDecode lets the viewer unpack them. The CR LF
    // that AppendPdfLine puts behind them is not part of the length.
    AppendPdfLine(mImageObjBuf, "/Length " + Int(img.Data.size()));
    AppendPdfLine(mImageObjBuf, "/Name /ImgJPEG" + Int(k) + ">>");
    AppendPdfLine(mImageObjBuf, "stream");
    AppendPdfLine(mImageObjBuf, img.Data);
    AppendPdfLine(mImageObjBuf, "endstream");
    AppendPdfLine(mImageObjBuf, "endobj");
    mObjBuf += mImageObjBuf;
    AppendPdfLine(mObjBuf, "%FIN_OBJ/%");
    WriteBlock(mObjBuf);
}

// ============================================================ text, links

void PDFPrinter::PDFSetRotation(double pAngle) { mRotation = -pAngle; }

void PDFPrinter::TextMatrix(double angle, double x, double y) {
    if (angle == 0)
        return;
    // The angle arrives negated, so a request for 45 is -45 here, and the matrix 0.70711 0.70711
    // -0.70711 0.70711 makes the text climb to the right. Five decimals are kept because two would
    // distort the direction visibly.
    const double r = angle * 3.1416 / 180;
    const double c = std::cos(r), s = std::sin(r);
    AppendPdfLine(mPageBuf, Num(c, 5) + " " + Num(-s, 5) + " " + Num(s, 5) + " " + Num(c, 5) + " " +
                                Num(x * mScale) + " " + Num(PageHeight() - y * mScale) + " Tm");
}

void PDFPrinter::PDFTextOut(const QString& str_Text, double x, double y) {
    // 0 means the current position, for x and y independently, so a text can continue where the
    // last one ended.
    if (x == 0) x = mX;
    if (y == 0) y = mY;
    // Font file, font number and characters are checked before anything is
    // appended, so a failing text leaves the page as it was.
    CheckTextUsable(str_Text, "PDFTextOut");
    const int n = FontNumber();
    if (mFontSize == 0) mFontSize = 10;
    const double w = PDFGetStringWidth(str_Text, mFontName, mFontSize);
    // Worked out before the first operator is appended, because the measuring inside can throw.
    const QByteArray u = mUnderline ? UnderlineRect(0, str_Text, x * mScale, y * mScale) : QByteArray();
    if (!mTextColorOp.isEmpty())
        AppendPdfLine(mPageBuf, "q " + mTextColorOp + " ");
    AppendPdfLine(mPageBuf, "%DEBUT_TEXT/%");
    AppendPdfLine(mPageBuf, "BT");
    if (mRotation == 0) {
        // The left margin is added for level text; a rotated text is placed at x as given.
        AppendPdfLine(mPageBuf, Num((mLeftMargin + x) * mScale) + " " + Num(PageHeight() - y * mScale) + " Td");
    } else {
        TextMatrix(mRotation, x, y);
        // A rotation applies to one text and is then used up.
        mRotation = 0;
    }
    AppendPdfLine(mPageBuf, "/F" + Int(n) + " " + Num(mFontSize) + " Tf");
    AppendPdfLine(mPageBuf, "(" + PdfEscape(ToAnsi(str_Text)) + ") Tj");
    AppendPdfLine(mPageBuf, "ET");
    // The bar is a path, which may not stand inside a text object, so it follows ET. It is still
    // inside the saved state and therefore takes the text colour.
    if (mUnderline)
        AppendPdfLine(mPageBuf, u);
    if (!mTextColorOp.isEmpty())
        AppendPdfLine(mPageBuf, "Q");
    AppendPdfLine(mPageBuf, "%FIN_TEXT/%");
    mUnderline = false;
    // The advance is the text's width and the font size, in user units.
    mX = x + w / mScale;
    mY = y + mFontSize / mScale;
}

void PDFPrinter::PDFLink(double x, double y, const QString& str_Text, const QString& str_Link) {
    RequireDocument("PDFLink");
    CheckTextUsable(str_Text, "PDFLink");
    CheckCharacters(str_Link, "PDFLink");
    if (mFontSize == 0) mFontSize = 10;
    if (x == 0) x = mX;
    if (y == 0) y = mY;
    // Area sizes: text widths and the font size are in points, the sizes of
    // rectangles and images in user units.
    double w, h;
    double ax = x, ay = y;  // top-left corner of the area
    QString written;
    const double fontH = mFontSize / mScale;
    // Sizes the area by what the link belongs to, as noted by the shape methods. Image sizes are
    // cut to whole points before they return to user units.
    if (mLinkIsImage) {
        w = std::floor(mImageLinkWidth * mScale) / mScale;
        h = std::floor(mImageLinkHeight * mScale) / mScale;
    } else if (mLinkObject == QLatin1String("ELLIPSE") || mLinkObject == QLatin1String("CELL")) {
        w = std::floor(PDFGetStringWidth(mLinkText, mFontName, mFontSize)) / mScale;
        h = fontH;
    } else if (mLinkObject == QLatin1String("RECTANGLE")) {
        w = mLinkWidth;
        h = fontH;
    } else {
        w = std::floor(PDFGetStringWidth(str_Text, mFontName, mFontSize)) / mScale;
        h = fontH;
        // A direct call is the case that writes its text. For the shapes written stays empty, and
        // PDFTextOut then draws nothing visible.
        written = str_Text;
        // Around the text as it is drawn: moved right by the left margin,
        // from the ascent above the baseline to the descent below it.
        if (mRotation == 0) ax = mLeftMargin + x;
        ay = y - 0.8 * fontH;
    }
    AppendPdfLine(mPageBuf, "%DEBUT_LINK/%");
    mUnderline = true;
    const QByteArray textColour = mTextColorOp;
    if (mLinkIsImage)
        PDFSetTextColor(16711680);  // the picture's link mark is blue
    PDFTextOut(written, x, y);
    mTextColorOp = textColour;  // and later text keeps its own colour
    mLinkIsImage = false;
    mUnderline = false;
    mLinkObject.clear();
    // The shape methods hand over the address as the text and leave the link empty, so the text
    // then serves as the target.
    const QString target = str_Link.isEmpty() ? str_Text : str_Link;
    // Recorded after the drawing, so a text that fails leaves no clickable area behind.
    AddLinkArea(ax, ay, w, h, str_Text, target);
    AppendPdfLine(mPageBuf, "%FIN_LINK/%");
}

void PDFPrinter::AddLinkArea(double x, double y, double w, double h, const QString& text, const QString& target) {
    Q_UNUSED(text);
    // The count runs within the current page and starts again in PDFNewPage; the tables are
    // indexed by page and grow when a page gets its first link.
    ++mLinkCount;
    const int page = mPageCount;
    if (mLinks.size() < page) mLinks.resize(page);
    QVector<LinkRecord>& links = mLinks[page - 1];
    if (links.size() < mLinkCount) links.resize(mLinkCount);
    // Stored in points with y already measured from the bottom of the page, so WritePdfPage can
    // write the area without knowing the unit. A later change of unit does not move it.
    links[mLinkCount - 1] = LinkRecord{x * mScale, PageHeight() - y * mScale, w * mScale, h * mScale, target};
    if (mPageHasLinks.size() < page) mPageHasLinks.resize(page);
    if (mPageLinkCount.size() < page) mPageLinkCount.resize(page);
    mPageHasLinks[page - 1] = true;
    mPageLinkCount[page - 1] = mLinkCount;
}

// Starts a link for a shape, image or cell line if there is one, and clears the link state either
// way. PDFLink draws through PDFTextOut, which moves the current position, so the callers set mX
// and mY after this call.
void PDFPrinter::CheckLinkTarget(const QString& link, const QString& kind, double x, double y) {
    mLinkIsImage = (kind == QLatin1String("IMAGE"));
    if (!link.isEmpty())
        PDFLink(x, y, link, QString());
    mLinkText.clear();
    mLinkIsImage = false;
}

// =================================================================== cells

void PDFPrinter::PDFSetAlignement(long gAlignement) {
    switch (gAlignement) {
    case 0: mAlignment = QStringLiteral("C"); break;
    case 1: mAlignment = QStringLiteral("L"); break;
    case 2: mAlignment = QStringLiteral("R"); break;
    case 3: mAlignment = QStringLiteral("FJ"); break;
    default:
        ShowError(QStringLiteral("Code alignment is incorrect : ") + QString::number(gAlignement) +
                      QStringLiteral(".") + kCrLf + QStringLiteral("The alignment used will be left justification."),
                  QStringLiteral("Code Alignment - "));
        mAlignment = QStringLiteral("L");
    }
}

QString PDFPrinter::PDFGetAlignement() const {
    // Justified text has no name of its own here and is reported as Left, as is an alignment that
    // was not set.
    if (mAlignment == QLatin1String("C")) return QStringLiteral("Center");
    if (mAlignment == QLatin1String("R")) return QStringLiteral("Right");
    return QStringLiteral("Left");
}

void PDFPrinter::PDFSetBorder(long gBorder) {
    switch (gBorder) {
    case 0: mBorder = QStringLiteral("0"); return;
    case 1: mBorder = QStringLiteral("1"); return;
    case 2: mBorder = QStringLiteral("T"); return;
    case 3: mBorder = QStringLiteral("B"); return;
    case 4: mBorder = QStringLiteral("L"); return;
    case 5: mBorder = QStringLiteral("R"); return;
    default: break;
    }
    // Larger numbers are read as a set of digits, 2 top, 3 bottom, 4 left, 5 right: 23 gives TB,
    // and 2345 gives LRTB, which PDFCell treats like a full border.
    const QString digits = QString::number(gBorder);
    QString b;
    if (digits.contains(QLatin1Char('4'))) b += QLatin1Char('L');
    if (digits.contains(QLatin1Char('5'))) b += QLatin1Char('R');
    if (digits.contains(QLatin1Char('2'))) b += QLatin1Char('T');
    if (digits.contains(QLatin1Char('3'))) b += QLatin1Char('B');
    mBorder = b;
}

void PDFPrinter::PDFSetFill(bool bFill) { mFill = bFill; }

int PDFPrinter::CountOccurrences(const QString& text, const QString& part) {
    if (part.isEmpty()) return 0;
    int count = 0;
    // Advances by one character, so overlapping matches count separately; for the single blank
    // that is searched here this makes no difference.
    for (qsizetype i = text.indexOf(part); i >= 0; i = text.indexOf(part, i + 1))
        ++count;
    return count;
}

void PDFPrinter::PDFCell(const QString& str_Text, double x, double y, double W, double h, const QString& URLLink) {
    Q_UNUSED(URLLink);  // cell lines carry no link areas
    // A tab is a blank; CR LF, LF and CR each end a line of the text.
    QString text = str_Text;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // CR LF is replaced before the single CR, or it would end up as two line ends and add an empty
    // line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    CheckTextUsable(text, "PDFCell");
    if (mFontSize == 0) mFontSize = 10;
    // Free width of a line in points: the cell width less the cell margin on
    // both sides.
    const double limit = W * mScale - 2 * mCellMargin;
    const double shift = mCellMargin / mScale;  // the cell margin in user units

    // The lines, broken at blanks to the free width: a line cut inside a word
    // is drawn at x, the others at x less the cell margin; the last line of
    // each of the text's own lines keeps its words' spacing when justified.
    struct CellLine {
        QString text;
        bool cut;
        bool ends;
    };
    std::vector<CellLine> lines;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        // Positions count from 1. i is the character being measured, j the first one of the
        // current line, sep the last blank seen on it with 0 for none, and l the width so far in
        // points.
        const qsizetype nb = part.size();
        qsizetype i = 1, j = 1, sep = 0;
        int l = 0;
        auto chars = [&](qsizetype from, qsizetype to) { return part.mid(from - 1, std::max<qsizetype>(0, to - from + 1)); };
        while (i <= nb) {
            const QChar c = part[i - 1];
            if (c == QLatin1Char(' '))
                sep = i;
            // The sum is rounded to whole points after each character: three characters of 5.56
            // points give 6, 12 and 18 instead of 16.68. Line breaks depend on this, so measuring
            // the line in one go would break some texts elsewhere.
            l = CInt(l + PDFGetStringWidth(QString(c), mFontName, mFontSize));
            if (l <= limit) {
                ++i;
                continue;
            }
            // No blank to break at: the word is cut before the character that no longer fits, and
            // this one starts the next line.
            if (sep == 0) {
                if (i == j) ++i;  // a character wider than the line makes a line by itself
                lines.push_back({chars(j, i - 1), true, false});
            } else {
                // The line ends before the last blank, and measuring starts again behind it. If
                // the d of "ab cd" does not fit, sep is 3, the line is "ab" and i goes back to 4,
                // the c.
                lines.push_back({chars(j, sep - 1), false, false});
                i = sep + 1;  // the blank is written on neither line
            }
            sep = 0;
            j = i;
            l = 0;
        }
        // The rest is added even when it is empty, so a blank line in the text takes up its height
        // in the cell.
        lines.push_back({chars(j, nb), false, true});
    }

    // The callers lay out their pages: a cell that would run past the bottom
    // margin is refused whole, before any of it reaches the page.
    const double bottom = y + double(lines.size()) * h;
    // The page height is in points and the margin in user units, so the height is converted first.
    const double floor = PageHeight() / mScale - mBottomMargin;
    // The small allowance keeps a rounding error in the sum from refusing a cell that ends exactly
    // on the margin.
    if (bottom > floor + 1e-9) {
        QString start = text.left(40).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
        if (text.size() > 40) start += QStringLiteral("...");
        throw VBError(5, Src("PDFCell"),
                      QStringLiteral("The cell \"") + start + QStringLiteral("\" at ") + QString::number(x) +
                          QStringLiteral(", ") + QString::number(y) + QStringLiteral(" runs past the bottom margin of the page: its ") +
                          QString::number(lines.size()) + QStringLiteral(" lines of ") + QString::number(h) +
                          QStringLiteral(" end at ") + QString::number(bottom) + QStringLiteral(", the margin is at ") +
                          QString::number(floor) + QStringLiteral("."));
    }

    // Spreads the border over the lines so that they look like one box: the sides on each line,
    // the top on the first and the bottom on the last. Copied first, because the loop below
    // overwrites mBorder.
    const QString border = mBorder;
    QString firstBorder, followBorder;
    bool bottomSide;
    if (border == QLatin1String("1") || border == QLatin1String("LRTB")) {
        firstBorder = QStringLiteral("LRT");
        followBorder = QStringLiteral("LR");
        bottomSide = true;
    } else {
        QString middle;
        if (border.contains(QLatin1Char('L'))) middle += QLatin1Char('L');
        if (border.contains(QLatin1Char('R'))) middle += QLatin1Char('R');
        firstBorder = middle + (border.contains(QLatin1Char('T')) ? QStringLiteral("T") : QString());
        followBorder = middle;
        bottomSide = border.contains(QLatin1Char('B'));
    }

    AppendPdfLine(mPageBuf, "%DEBUT_CELL/%");
    double yy = y;
    for (size_t k = 0; k < lines.size(); ++k) {
        // Set anew for each line, since LayoutCell puts mBorder back to 0 when it has used it. A
        // single line gets both top and bottom.
        mBorder = (k == 0 ? firstBorder : followBorder) +
                  (k + 1 == lines.size() && bottomSide ? QStringLiteral("B") : QString());
        LayoutCell(lines[k].text, lines[k].cut ? x : x - shift, yy, W, h, QString(), lines[k].ends);
        // LayoutCell leaves mY at the lower edge of its line, where the next one begins.
        yy = mY;
    }
    // Cleared after the loop and not in LayoutCell, so that the underline covers all lines of the
    // cell.
    mUnderline = false;
    if (mAlignment == QLatin1String("FJ")) {
        // Word spacing stays in force from one text object to the next; without this reset, later
        // text would be stretched as well.
        AppendPdfLine(mPageBuf, "0 Tw");
        mWordSpacing = 0;
    }
    AppendPdfLine(mPageBuf, "%FIN_CELL/%");
}

void PDFPrinter::LayoutCell(const QString& text, double x, double y, double w, double h, const QString& link,
                            bool lastLine) {
    const double k = mScale, H = PageHeight();
    const QByteArray t = PdfEscape(ToAnsi(text));
    const int n = FontNumber();
    if (mFontSize == 0) mFontSize = 10;
    if (!mLineColorOp.isEmpty()) AppendPdfLine(mPageBuf, mLineColorOp.trimmed());
    if (!mDrawColorOp.isEmpty()) AppendPdfLine(mPageBuf, mDrawColorOp);
    // Collects fill and border, which are appended before the text so that they do not cover it.
    QByteArray s;
    if (mFill)
        s += Num(x * k) + " " + Num(H - y * k) + " " + Num(w * k) + " " + Num(-h * k) + " re " + "f" + "\r";
    if (mBorder != QLatin1String("0") && mBorder != QLatin1String("1")) {
        AppendPdfLine(mPageBuf, Num(mLineWidth * k) + " w");
        auto pt = [&](double px, double py) { return Num(px * k) + " " + Num(H - py * k); };
        if (mBorder.contains(QLatin1Char('L'))) s += pt(x, y) + " m " + pt(x, y + h) + " l S" + "\r";
        if (mBorder.contains(QLatin1Char('T'))) s += pt(x, y) + " m " + pt(x + w, y) + " l S " + "\r";
        if (mBorder.contains(QLatin1Char('R'))) s += pt(x + w, y) + " m " + pt(x + w, y + h) + " l S " + "\r";
        if (mBorder.contains(QLatin1Char('B'))) s += pt(x, y + h) + " m " + pt(x + w, y + h) + " l S " + "\r";
    }
    // A border holds for one cell: after PDFCell it is off until PDFSetBorder is called again.
    mBorder = QStringLiteral("0");
    if (mAlignment.isEmpty()) mAlignment = QStringLiteral("L");
    double dx = 0;
    if (mAlignment == QLatin1String("R")) {
        const int tw = CInt(PDFGetStringWidth(text, mFontName, mFontSize));
        // For a cell 200 points wide, a margin of 3 and a text of 50, the text starts 147 points
        // in; the centred case below gives (200 - 50) / 2 = 75.
        dx = CInt(w * k - mCellMargin - tw);
    } else if (mAlignment == QLatin1String("C")) {
        const int tw = CInt(PDFGetStringWidth(text, mFontName, mFontSize));
        dx = CInt((w * k - tw) / 2);
    } else if (mAlignment == QLatin1String("L")) {
        // PDFCell moves its uncut lines left by one cell margin, so two margins here place their
        // text one margin inside the cell.
        dx = 2 * mCellMargin;
    } else if (mAlignment == QLatin1String("FJ")) {
        // The blanks take up what the words leave of the line's free width
        // (the cell less its margin on either side, the width the lines were
        // broken to), so the line runs from margin to margin. The last line
        // of a cell is set at the words' own spacing.
        const int ns = CountOccurrences(text, QStringLiteral(" "));
        const double freeWidth = w * k - 2 * mCellMargin;
        // With a free width of 194 points, a text of 170 and 4 blanks, each blank is widened by 6
        // points. A line without blanks divides by 1 to avoid a division by zero.
        const double ws =
            lastLine ? 0.0 : (freeWidth - PDFGetStringWidth(text, mFontName, mFontSize)) / (ns == 0 ? 1 : ns);
        // Has to be set before UnderlineRect is called below, which adds it for each blank of the
        // text.
        mWordSpacing = ws;
        // Word spacing is in text space, which is the point here.
        AppendPdfLine(mPageBuf, Num(ws, 3) + " Tw");
        dx = 2 * mCellMargin;
    }
    if (!s.isEmpty())
        AppendPdfLine(mPageBuf, s);
    // The baseline lies 0.3 of the font size below the middle of the line, which centres the
    // letters by eye. In centimetres on A4 with y = 2, h = 1 and size 10 it is 841.89 - (70.87 +
    // 3) = 768.02.
    const double baseline = H - ((y + 0.5 * h) * k + 0.3 * mFontSize);
    const QByteArray u = mUnderline ? UnderlineRect(-1, text, x * k + dx, baseline) : QByteArray();
    if (!mTextColorOp.isEmpty()) {
        // The underline is painted inside the saved state, so it has the text's colour while the
        // fill colour of the shapes comes back afterwards.
        AppendPdfLine(mPageBuf, "q " + mTextColorOp + " ");
        if (mUnderline) AppendPdfLine(mPageBuf, u);
    }
    mLastCellX = x;
    mLastCellY = y;
    AppendPdfLine(mPageBuf, "BT");
    AppendPdfLine(mPageBuf, "/F" + Int(n) + " " + Int(mFontSize) + " Tf");
    AppendPdfLine(mPageBuf, Num(x * k + dx) + " " + Num(baseline) + " Td");
    AppendPdfLine(mPageBuf, "(" + t + ") Tj");
    AppendPdfLine(mPageBuf, "ET");
    if (!mTextColorOp.isEmpty()) AppendPdfLine(mPageBuf, "Q");
    mLinkText = text;
    mLinkObject = QStringLiteral("CELL");
    CheckLinkTarget(link, QStringLiteral("CELL"), mLastCellX, mLastCellY);
    mLinkObject.clear();
    // Set after the link handling, which may have moved the position: the right edge and the
    // bottom of this line.
    mX = x + w;
    mY = y + h;
}
