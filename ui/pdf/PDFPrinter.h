// PDFPrinter: writes one uncompressed PDF 1.3 document per object.
//
// Use: create the object, make the settings, name the output file
// (PDFfileName), PDFBeginDoc, draw each page and end it with PDFEndPage,
// PDFNewPage for a further page, and after the last page PDFEndPage and
// PDFEndDoc. Positions are given in the user unit (PDFSetUnit: point,
// millimetre or centimetre) from the top-left corner of the page, y growing
// downward. Texts use the standard Type 1 fonts whose AFM metric files lie in
// the font folder (PDFLoadAfm).
//
// Bad setting codes never fail: a message box (critical icon, OK) names the
// value and the default used instead. Errors that stop a member (no output
// file, a missing or damaged font metric file, a character outside the
// files' Windows-1252 set, a failing write) are raised as VBError to the
// caller, before anything of that member reaches the page. The output is
// written to a temporary file that replaces the named file only when
// PDFEndDoc has completed it, so a failed document never leaves a truncated
// file.
#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVector>

#include <array>
#include <memory>

class QSaveFile;

class PDFPrinter {
public:
    PDFPrinter();
    ~PDFPrinter();
    PDFPrinter(const PDFPrinter&) = delete;
    PDFPrinter& operator=(const PDFPrinter&) = delete;

    // ---- settings, formats, margins ----
    void PDFPathConfiguration(const QString& sPathConfig);
    // Decimal digits: 1 hide tool bar, 2 hide menu bar, 3 hide window
    // controls, 4 fit window, 5 centre window, 6 show document title.
    void PDFSetViewerPreferences(long pViewerPref);
    // Watermark text drawn diagonally on every page (meant for the point unit).
    void PDFFiligran(const QString& sFiligran);
    // 0 whole page, 1 page width, 2 actual size, other: zoom in percent.
    void PDFSetZoomMode(long pZoomMode);
    QVariant PDFGetZoomMode() const;  // invalid when never set
    void PDFUseThumbs(bool boThumbs);
    void PDFUseOutlines(bool boOutlines);
    // 0 single page, 1 one column, 2 two columns, 3 the reader's default.
    void PDFSetLayoutMode(long pLayoutMode);
    QVariant PDFGetLayoutMode() const;
    // 0 point, 1 millimetre, 2 centimetre.
    void PDFSetUnit(long str_Unite);
    QString PDFGetUnit() const;  // "pt", "mm", "cm" or empty
    // 0 landscape, 1 portrait (swaps or keeps the current entry's sizes).
    void PDFOrientation(long str_Orientation);
    // A whole number code (0 A4, 1 A3, 2 A5, 3 Letter, 4 Legal) or a list of
    // two numbers (width, height in points).
    void PDFFormatPage(const QVariant& str_FormatPage);
    int PDFPageNumber() const;
    int PDFNbPage() const;
    void PDFProducer(const QString& str_Producer);
    void PDFSubject(const QString& str_Subject);
    void PDFKeywords(const QString& str_Keywords);
    void PDFCreator(const QString& str_Creator);
    void PDFAuthor(const QString& str_Author);
    void PDFTitle(const QString& str_Title);
    void PDFfileName(const QString& str_FileName);
    QString PDFGetFileName() const;
    void PDFConfirm(bool boConfirm);
    void PDFView(bool boView);
    void PDFPageHeight(double in_PageHeight);  // points
    double PDFGetPageHeight() const;
    void PDFPageWidth(double in_PageWidth);    // points
    double PDFGetPageWidth() const;
    void PDFSetLeftMargin(double in_left);
    double PDFGetLeftMargin() const;
    void PDFSetRightMargin(double in_right);
    double PDFGetRightMargin() const;
    void PDFSetTopMargin(double in_top);
    double PDFGetTopMargin() const;
    void PDFSetBottomMargin(double in_bottom);
    double PDFGetBottomMargin() const;
    void PDFSetCellMargin(double in_cell);
    double PDFGetCellMargin() const;
    // right −1 takes left, bottom −1 takes top.
    void PDFSetMargins(int left, int top, int right = -1, int bottom = -1);
    int PDFGetX() const;
    int PDFGetY() const;

    // ---- graphics ----
    void PDFSetLineStyle(long pLineStyle);     // 0 solid, 1 dashed, 2 dash-dot, 3 dash-dot-dot
    void PDFSetLineWidth(double pLineWidth);   // user units
    void PDFSetDrawMode(long pDrawMode);       // 0 outlined, 1 filled, 2 filled and outlined
    // Font code 0 Helvetica (Arial), 1 Courier, 2 Times, 3 Symbol,
    // 4 ZapfDingbats; style digits 1 italic, 2 bold, 3 underline.
    void PDFSetFont(long str_Fontname, int in_FontSize, long str_Style = 0);
    // Ellipse in the box (x, y, rx wide, ry high); ry 0 draws a circle.
    void PDFDrawEllipse(double x, double y, double rx, double ry, const QString& URLLink = QString());
    // Closed polygon through x0, y0, x1, y1, ...
    void PDFDrawPolygon(const QVector<double>& pParam);
    void PDFDrawLineHor(double x, double y, double W);
    void PDFDrawLineVer(double x, double y, double h);
    void PDFDrawLine(double x1, double y1, double x2, double y2);
    void PDFDrawRectangle(double x, double y, double W, double h, const QString& URLLink = QString());
    // A colour is a text "#RRGGBB", a list of three numbers (red, green,
    // blue) or a colour number red + 256 × green + 65536 × blue.
    void PDFSetTextColor(const QVariant& gColor);
    QString PDFGetTextColor() const;  // the colour operator in force
    void PDFSetLineColor(const QVariant& gColor);
    QString PDFGetLineColor() const;
    void PDFSetDrawColor(const QVariant& gColor);
    QString PDFGetDrawColor() const;

    // ---- text, cells, links ----
    void PDFSetAlignement(long gAlignement);   // 0 centre, 1 left, 2 right, 3 justified
    QString PDFGetAlignement() const;          // "Center", "Right" or "Left"
    // Writes the text underlined at (x, y) and makes it a link to str_Link
    // (to the text itself when str_Link is empty).
    void PDFLink(double x, double y, const QString& str_Text, const QString& str_Link = QString());
    double PDFTextHeight() const;              // font size in user units
    void PDFSetRotation(double pAngle);        // degrees, counter-clockwise, next text only
    // Baseline at (x, y); 0 for x or y keeps the current position. Upright
    // text is moved right by the left margin.
    void PDFTextOut(const QString& str_Text, double x = 0, double y = 0);
    // 0 none, 1 all sides, 2 top, 3 bottom, 4 left, 5 right; other codes
    // combine their digits 2..5.
    void PDFSetBorder(long gBorder);
    void PDFSetFill(bool bFill);
    // Text set into a cell (x, y, W wide, h per line) with word wrap; CR LF,
    // LF or CR starts a new line and a tab is a blank. A cell whose lines would
    // end below the page's bottom margin is refused (VBError naming the cell)
    // before any of it reaches the page: the caller lays out its pages.
    void PDFCell(const QString& str_Text, double x, double y, double W, double h,
                 const QString& URLLink = QString());

    // ---- JPEG images ----
    double PDFImageWidth(const QString& pFileName);   // pixels, 0 when refused
    double PDFImageHeight(const QString& pFileName);
    // Places a JPEG picture with its top-left corner at (x, y). W and h may be
    // 0 (the picture's size at one pixel per point, or its aspect ratio).
    // Returns the size used, in user units; an invalid size when refused.
    QSizeF PDFImage(const QString& pFileName, double x, double y, double W = 0, double h = 0,
                    const QString& URLLink = QString());

    // ---- document ----
    void PDFBeginDoc();
    void PDFEndDoc();
    void PDFEndPage();
    void PDFNewPage();

    // ---- fonts ----
    // Width in points of the text in the named font (current font when
    // empty) at the given size.
    double PDFGetStringWidth(const QString& str_Txt, const QString& str_FName = QString(), int in_FSize = 0);
    // Takes the .afm files of the folder as the font list.
    void PDFLoadAfm(const QString& sPathAFM);
    void PDFInit();
    // Bookmark at y (user units from the top; −1 the current position) of the
    // current page. Returns false (after a message) for a level that does
    // not follow the levels before it.
    bool PDFSetBookmark(const QString& title, int iLevel, double y = -1);

    // Title suffix of every message box of the writer.
    static const QString kProductTitle;

private:
    struct RgbTriple { int red = 0, green = 0, blue = 0; };
    struct PdfImageRecord {
        int Width = 0, Height = 0;
        QString ColorSpace;
        int BitsPerComponent = 0;
        bool AdobeInverted = false;  // four components stored inverted (Adobe APP14)
        QByteArray Data;
    };
    struct LinkRecord { double x = 0, y = 0, w = 0, h = 0; QString target; };
    struct BookmarkRecord {
        QString title;
        int level = 0;
        double y = 0;
        int page = 0;
        bool hasPrev = false, hasNext = false, hasFirst = false, hasLast = false;
        int first = 0, next = 0, prev = 0, last = 0, parent = 0;
    };
    using WidthTable = std::array<int, 256>;

    // document writer
    static void AppendPdfLine(QByteArray& buffer, const QByteArray& line);
    void RecordPdfOffset();
    void WriteRaw(const QByteArray& bytes);
    // Why the output file took no more: the system's reason.
    QString OutputErrorText() const;
    void WriteBlock(const QByteArray& block);
    void WritePdfHeader();
    void WritePdfInfo();
    void BeginPageStream();
    void EndPageStream();
    void WritePdfFonts();
    void WritePdfFontObject(const QString& subtype, const QString& fontName, const QString& encoding);
    void WritePdfPageTree();
    void WritePdfResources();
    void WritePdfPage(int k);
    void WritePdfCatalog();
    void WriteXref();
    void WritePdfImage(int k);
    void WritePdfOutlines();
    static QByteArray ZeroPad10(const QByteArray& text);
    QByteArray ObjHeader(int n) const;
    void RequireDocument(const char* member) const;
    void ExtendFormatTable(int entries);

    // watermark, underline
    void DrawRotatedText(double x, double y, const QString& text, int angle);
    void DrawWatermark();
    QByteArray UnderlineRect(int inCell, const QString& text, double x, double y);

    // graphics
    QByteArray LineDashOperator(long code);
    void StrokeSettings();
    void PdfMoveTo(double x, double y);
    void PdfLineTo(double x, double y);
    static QByteArray PdfCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    RgbTriple HtmlColorToRgb(const QString& code, bool* ok);
    static QByteArray PdfColorOperator(const RgbTriple& colour, const QString& kind);
    RgbTriple ColourFromVariant(const QVariant& gColor);
    void AppendModeColourLines();
    QByteArray PointText(double x, double y) const;
    double PageHeight() const;

    // images
    bool CheckImageName(const QString& fileName);
    bool ParseJpeg(const QString& fileName);
    static QString JpegMarkerAt(const QByteArray& bytes, qsizetype pos);
    static int JpegWordAt(const QByteArray& bytes, qsizetype pos);
    void RefuseImage(const QString& prompt);

    // fonts and numbers
    int FontNumber() const;
    const WidthTable& Widths(const QString& fontName);
    void CheckTextUsable(const QString& text, const char* member);
    // Raises when the text holds a character the files' single-byte set lacks.
    static void CheckCharacters(const QString& text, const char* member);
    // Symbol and ZapfDingbats: fonts with an encoding of their own.
    static bool HasBuiltInEncoding(const QString& fontName);

    // text and links
    void TextMatrix(double angle, double x, double y);
    void AddLinkArea(double x, double y, double w, double h, const QString& text, const QString& target);
    void CheckLinkTarget(const QString& link, const QString& kind, double x, double y);

    // cells
    // lastLine: the last line of the text or of one of its lines, which
    // justified text leaves unstretched.
    void LayoutCell(const QString& text, double x, double y, double w, double h, const QString& link,
                    bool lastLine);
    static int CountOccurrences(const QString& text, const QString& part);

    void ShowError(const QString& prompt, const QString& kind) const;

public:
    // Number text of every coordinate, length and size: exactly `decimals`
    // decimals, "." as separator, rounded half away from zero.
    static QString PdfNumber(double value, int decimals);
    // Splits a colour number into its red, green and blue bytes (raises an
    // overflow error outside 0..16777215).
    static std::array<int, 3> ColorByte(long value);
    // PDF string escaping: backslash doubled, a backslash before ( and ).
    static QByteArray PdfEscape(const QByteArray& text);
    // The text in the single-byte character set of the file (Windows-1252;
    // a character outside it becomes "?"). Texts from callers are checked
    // first: a member given a character outside the set raises an error.
    static QByteArray ToAnsi(const QString& text);

private:
    // files and output
    std::unique_ptr<QSaveFile> mOutStream;
    QString mFileName;
    int mOpenErrorNumber = 0;  // why the output file could not be opened
    QString mOpenError;
    QString mFullPath;
    QString mAfmFolder;
    QStringList mAfmFonts;
    QString mReaderPath;
    bool mReaderFound = false;

    // document settings
    QString mTitle, mAuthor, mCreator, mKeywords, mSubject, mProducer;
    QVariant mZoomMode;
    QVariant mLayoutMode;
    QVariant mViewerPrefs;
    bool mViewerPrefsSet = false;
    bool mUseThumbs = false, mUseOutlines = false;
    bool mConfirm = false, mView = false;
    bool mWatermarkOn = false;
    QString mWatermarkText;

    // page geometry and position (format table entry k at index k − 1)
    double mScale = 72.0 / 2.54;
    QVector<double> mFormatWidths, mFormatHeights;
    int mFormatIndex = 1;
    int mLeftMargin = 1, mTopMargin = 1, mRightMargin = 1, mBottomMargin = 1;
    int mCellMargin = 3;
    double mX = 1, mY = 1;

    // document writer state (page tables: page k at index k − 1)
    int mObjCount = 0;
    qint64 mFileOffset = 0;
    QVector<qint64> mOffsets;
    int mNextOffsetIndex = 1;
    QByteArray mObjBuf;
    QByteArray mPageBuf;
    qsizetype mStreamStart = 0;
    int mPageCount = 0;
    QVector<int> mPageContentObjs;
    QVector<double> mPageWidths, mPageHeights;
    QVector<int> mPageObjects;
    int mNextKidIndex = 1;
    int mPagesObj = 0, mResourcesObj = 0, mCatalogObj = 0;
    QVector<int> mFontObjNums;
    int mNextFontIndex = 1;
    int mFontObjCount = 0;
    int mPagesWritten = 0;
    bool mDocStarted = false;
    bool mOutlinesWritten = false;

    // outline
    QVector<BookmarkRecord> mBookmarks;
    int mBookmarkCount = 0;
    int mFirstOutlineObj = 0;

    // drawing
    QByteArray mTextColorOp = "0 g", mLineColorOp = "0 G", mDrawColorOp = "0 g";
    double mLineWidth = 0.567;
    QByteArray mLineStyleOp;
    QString mDrawMode;
    QString mLinkText;
    QString mLinkObject;
    long mLinkWidth = 0;

    // images (image k at index k − 1)
    QVector<PdfImageRecord> mImages;
    int mImageCount = 0;
    QByteArray mImageObjBuf;
    double mImageLinkWidth = 0, mImageLinkHeight = 0;

    // fonts
    QString mFontName;
    int mFontSize = 0;
    bool mUnderline = false;
    QString mWidthCacheKey;
    WidthTable mWidthCache{};

    // text and links (links of page p at index p − 1)
    double mRotation = 0;
    bool mLinkIsImage = false;
    int mLinkCount = 0;
    QVector<QVector<LinkRecord>> mLinks;
    QVector<bool> mPageHasLinks;
    QVector<int> mPageLinkCount;

    // cells
    QString mAlignment;
    QString mBorder;
    bool mFill = false;
    double mWordSpacing = 0;
    double mLastCellX = 0, mLastCellY = 0;
};
