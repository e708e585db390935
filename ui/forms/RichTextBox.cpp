/*
 * Shows plain text or RTF in a plain text edit. SetTextRTF gives text with an RTF header to
 * RtfRenderer, which reads the source once from front to back and writes into the box's own
 * document through a cursor; other text goes through SetText. The renderer holds the state of the
 * current group in one RtfState and those of the enclosing groups on a stack. mRtf keeps the
 * source last given to SetTextRTF until SetText clears it. LoadFile and SaveFile handle plain text
 * only.
 */
#include "ui/forms/RichTextBox.h"

#include "ui/forms/FormHandlers.h"

#include "common/VBFile.h"
#include "common/VBString.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

// Character and paragraph state of one RTF group.
struct RtfState {
    bool bold = false, italic = false, underline = false;
    int halfPoints = 0;   // 0: the box's own size
    int color = 0;        // index into the colour table; 0 = automatic
    Qt::Alignment align = Qt::AlignLeft;
    bool skip = false;    // inside a destination that is not shown
    int ucSkip = 1;       // characters that stand in for a \u character
};

// Destinations whose text is not part of the shown document.
bool IsSkippedDestination(const QString& word) {
    // Compared with the control word without its backslash. In a field only the instruction
    // (fldinst) is listed, so the field's result text is still shown.
    static const QStringList skipped = {
        QStringLiteral("fonttbl"),  QStringLiteral("stylesheet"), QStringLiteral("info"),
        QStringLiteral("pict"),     QStringLiteral("header"),     QStringLiteral("footer"),
        QStringLiteral("headerl"),  QStringLiteral("headerr"),    QStringLiteral("footerl"),
        QStringLiteral("footerr"),  QStringLiteral("object"),     QStringLiteral("listtable"),
        QStringLiteral("listoverridetable"), QStringLiteral("revtbl"), QStringLiteral("rsidtbl"),
        QStringLiteral("generator"), QStringLiteral("xmlnstbl"),  QStringLiteral("filetbl"),
        QStringLiteral("latentstyles"), QStringLiteral("themedata"), QStringLiteral("colorschememapping"),
        QStringLiteral("datastore"), QStringLiteral("fldinst")};
    return skipped.contains(word);
}

class RtfRenderer {
public:
    // The document belongs to the caller and must outlive the renderer; the base font supplies the
    // size where the RTF gives none.
    RtfRenderer(QTextDocument* doc, const QFont& base) : mCursor(doc), mBase(base) {}

    void Render(const QString& rtf) {
        mCursor.document()->clear();
        mCursor = QTextCursor(mCursor.document());
        mColors.clear();
        std::vector<RtfState> stack;
        RtfState st;
        bool inColorTable = false;
        int colorDepth = 0;
        int r = 0, g = 0, b = 0;
        bool colorGiven = false;
        int pendingSkip = 0;   // fallback characters still to drop after \u
        const int n = int(rtf.size());
        int i = 0;
        bool firstBlock = true;
        // Document text goes in through here, so a skipped group needs no check at the places that
        // produce text. The cleared document already has one block, whose alignment is set only
        // when the first text arrives, after the control words in front of it have been read.
        auto put = [&](const QString& text) {
            if (st.skip || text.isEmpty()) return;
            if (firstBlock) {
                ApplyBlock(st);
                firstBlock = false;
            }
            mCursor.insertText(text, Format(st));
        };
        while (i < n) {
            const QChar c = rtf.at(i);
            if (c == QLatin1Char('{')) {
                // The group starts with a copy of the outer state, skip included. In
                // "{\fonttbl{\f0 Arial;}}" the inner group therefore stays hidden too.
                stack.push_back(st);
                ++i;
                pendingSkip = 0;
                // "{\*\dest ...}": an optional destination this box does not know.
                if (i + 1 < n && rtf.at(i) == QLatin1Char('\\') && rtf.at(i + 1) == QLatin1Char('*')) st.skip = true;
                continue;
            }
            if (c == QLatin1Char('}')) {
                // Tested before the pop, because colorDepth was taken with this group's saved
                // state on the stack. A group nested inside the colour table has a greater depth
                // and does not end it.
                if (inColorTable && int(stack.size()) == colorDepth) inColorTable = false;
                // A closing brace too many finds the stack empty and leaves the state as it is.
                if (!stack.empty()) {
                    st = stack.back();
                    stack.pop_back();
                }
                ++i;
                pendingSkip = 0;
                continue;
            }
            if (c == QLatin1Char('\\')) {
                ++i;
                if (i >= n) break;
                const QChar s = rtf.at(i);
                // A backslash before a non-letter is a control symbol of one character, with no
                // number and no delimiting space to consume.
                if (!s.isLetter()) {
                    ++i;
                    if (s == QLatin1Char('\'')) {
                        const int code = rtf.mid(i, 2).toInt(nullptr, 16);
                        i += 2;
                        if (pendingSkip > 0) {
                            --pendingSkip;
                            continue;
                        }
                        put(VB::Chr(code & 0xFF));
                    } else if (s == QLatin1Char('\\') || s == QLatin1Char('{') || s == QLatin1Char('}')) {
                        if (pendingSkip > 0) {
                            --pendingSkip;
                            continue;
                        }
                        put(QString(s));
                    } else if (s == QLatin1Char('~')) {
                        put(QString(QChar(0x00A0)));
                    } else if (s == QLatin1Char('_')) {
                        put(QString(QChar(0x2011)));
                    } else if (s == QLatin1Char('\r') || s == QLatin1Char('\n')) {
                        // A backslash at the end of a source line counts as \par. After CR LF only
                        // the CR is taken here; the LF is then passed over as an ordinary line
                        // break, so one paragraph starts and not two.
                        if (!st.skip) NewParagraph(st, firstBlock);
                    }
                    continue;
                }
                int start = i;
                while (i < n && rtf.at(i).isLetter()) ++i;
                const QString word = rtf.mid(start, i - start);
                bool hasParam = false;
                int param = 0;
                // A minus sign or digit right after the word starts its number, so "\fs24" is read
                // as "fs" with 24.
                if (i < n && (rtf.at(i) == QLatin1Char('-') || rtf.at(i).isDigit())) {
                    start = i;
                    ++i;
                    while (i < n && rtf.at(i).isDigit()) ++i;
                    param = rtf.mid(start, i - start).toInt();
                    hasParam = true;
                }
                // One space after a control word only ends it and is not text; a second space
                // would be shown.
                if (i < n && rtf.at(i) == QLatin1Char(' ')) ++i;
                if (word == QLatin1String("colortbl")) {
                    inColorTable = true;
                    // The table's own group is already on the stack, so this is the depth at which
                    // its closing brace is met.
                    colorDepth = int(stack.size());
                    mColors.clear();
                    r = g = b = 0;
                    colorGiven = false;
                    st.skip = true;
                    continue;
                }
                // Inside the table control words only set colour parts; the entry is stored when
                // its semicolon comes.
                if (inColorTable) {
                    if (word == QLatin1String("red")) r = param, colorGiven = true;
                    else if (word == QLatin1String("green")) g = param, colorGiven = true;
                    else if (word == QLatin1String("blue")) b = param, colorGiven = true;
                    continue;
                }
                if (IsSkippedDestination(word)) {
                    st.skip = true;
                    continue;
                }
                if (word == QLatin1String("u") && hasParam) {
                    // RTF writes the code as a signed 16-bit number, so codes above 32767 arrive
                    // negative: -3913 becomes 61623.
                    const int code = param < 0 ? param + 65536 : param;
                    put(QString(QChar(char16_t(code))));
                    pendingSkip = st.ucSkip;
                    continue;
                }
                pendingSkip = 0;
                if (word == QLatin1String("uc")) st.ucSkip = hasParam ? param : 1;
                else if (word == QLatin1String("par")) {
                    if (!st.skip) NewParagraph(st, firstBlock);
                } else if (word == QLatin1String("line")) put(QString(QChar(0x2028)));
                else if (word == QLatin1String("tab")) put(QStringLiteral("\t"));
                else if (word == QLatin1String("emdash")) put(QString(QChar(0x2014)));
                else if (word == QLatin1String("endash")) put(QString(QChar(0x2013)));
                else if (word == QLatin1String("bullet")) put(QString(QChar(0x2022)));
                else if (word == QLatin1String("lquote")) put(QString(QChar(0x2018)));
                else if (word == QLatin1String("rquote")) put(QString(QChar(0x2019)));
                else if (word == QLatin1String("ldblquote")) put(QString(QChar(0x201C)));
                else if (word == QLatin1String("rdblquote")) put(QString(QChar(0x201D)));
                else if (word == QLatin1String("b")) st.bold = !hasParam || param != 0;
                else if (word == QLatin1String("i")) st.italic = !hasParam || param != 0;
                else if (word == QLatin1String("ul")) st.underline = !hasParam || param != 0;
                else if (word == QLatin1String("ulnone")) st.underline = false;
                else if (word == QLatin1String("fs")) st.halfPoints = hasParam ? param : 0;
                else if (word == QLatin1String("cf")) st.color = hasParam ? param : 0;
                else if (word == QLatin1String("plain")) {
                    // Resets the character state only; the paragraph's alignment stays.
                    st.bold = st.italic = st.underline = false;
                    st.halfPoints = 0;
                    st.color = 0;
                } else if (word == QLatin1String("pard")) st.align = Qt::AlignLeft;
                else if (word == QLatin1String("ql")) st.align = Qt::AlignLeft;
                else if (word == QLatin1String("qr")) st.align = Qt::AlignRight;
                else if (word == QLatin1String("qc")) st.align = Qt::AlignHCenter;
                else if (word == QLatin1String("qj")) st.align = Qt::AlignJustify;
                continue;
            }
            // Raw line breaks merely wrap the source; paragraphs come from control words.
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                ++i;
                continue;
            }
            if (inColorTable) {
                if (c == QLatin1Char(';')) {
                    // An entry without colour parts is stored as an invalid colour to keep the
                    // numbering. "\colortbl;\red255\green0\blue0;" gives the automatic colour at 0
                    // and red at 1, which \cf1 selects.
                    mColors.push_back(colorGiven ? QColor(r, g, b) : QColor());
                    r = g = b = 0;
                    colorGiven = false;
                }
                ++i;
                continue;
            }
            // A run of plain text.
            const int start = i;
            while (i < n && rtf.at(i) != QLatin1Char('\\') && rtf.at(i) != QLatin1Char('{') &&
                   rtf.at(i) != QLatin1Char('}') && rtf.at(i) != QLatin1Char('\r') && rtf.at(i) != QLatin1Char('\n'))
                ++i;
            QString text = rtf.mid(start, i - start);
            while (pendingSkip > 0 && !text.isEmpty()) {
                text.remove(0, 1);
                --pendingSkip;
            }
            put(text);
        }
    }

private:
    QTextCharFormat Format(const RtfState& st) const {
        QTextCharFormat f;
        f.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(st.italic);
        f.setFontUnderline(st.underline);
        // RTF counts in half points, so \fs21 is 10.5 points. A font sized in pixels reports no
        // positive point size, hence the last fallback.
        f.setFontPointSize(st.halfPoints > 0 ? st.halfPoints / 2.0 : mBase.pointSizeF() > 0 ? mBase.pointSizeF() : 9.0);
        // Index 0, an index past the table and an invalid entry all leave the default text colour.
        if (st.color > 0 && st.color < int(mColors.size()) && mColors[size_t(st.color)].isValid())
            f.setForeground(mColors[size_t(st.color)]);
        return f;
    }
    void ApplyBlock(const RtfState& st) {
        QTextBlockFormat bf = mCursor.blockFormat();
        bf.setAlignment(st.align);
        mCursor.setBlockFormat(bf);
    }
    void NewParagraph(const RtfState& st, bool& firstBlock) {
        // When the document opens with a paragraph break, the block already there still needs its
        // alignment before the next one is added.
        if (firstBlock) {
            ApplyBlock(st);
            firstBlock = false;
        }
        mCursor.insertBlock();
        ApplyBlock(st);
    }

    QTextCursor mCursor;
    QFont mBase;
    std::vector<QColor> mColors;
};

}  // namespace

RichTextBox::RichTextBox(const QString& name, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(name);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { FormHandlers::Run([&] { emit Change(); }); });
}

void RichTextBox::SetText(const QString& text) {
    mRtf.clear();
    // Giving the box the text it already has runs no Change, but the stored RTF is dropped first
    // in either case.
    if (text == toPlainText()) return;
    setPlainText(text);
}

void RichTextBox::SetTextRTF(const QString& rtf) {
    if (!rtf.trimmed().startsWith(QLatin1String("{\\rtf"))) {
        SetText(rtf);
        // Set after SetText, which would clear it again.
        mRtf = rtf;
        return;
    }
    mRtf = rtf;
    // Each insertion would otherwise raise textChanged; Change runs once at the end instead, when
    // the document is complete.
    blockSignals(true);
    RtfRenderer(document(), font()).Render(rtf);
    // A trailing empty paragraph (the document's last \par) is not shown.
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    // "one\par" leaves an empty second block, and deleting the character before it removes that
    // break. Just one is removed, so further blank lines at the end remain.
    if (c.block().text().isEmpty() && document()->blockCount() > 1) c.deletePreviousChar();
    blockSignals(false);
    moveCursor(QTextCursor::Start);
    FormHandlers::Run([&] { emit Change(); });
}

void RichTextBox::LoadFile(const QString& path) {
    QString text = VB::ReadAllText(path);
    // The box separates lines with a bare LF; without this SetText would compare unlike texts.
    // SaveFile turns the line ends back.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    SetText(text);
}

void RichTextBox::SaveFile(const QString& path) const {
    // Formatting is not written, and a \line break comes out as a line end like a paragraph.
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    VB::WriteAllText(path, text);
}
