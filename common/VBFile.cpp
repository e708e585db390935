// VB-style sequential text files.
#include "common/VBFile.h"
#include "common/NumberChars.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBString.h"

#include <QDir>
#include <QFileInfo>

namespace VB {

namespace {

// Reads and writes sequential text files in the VB manner, with Print # and Write # output on one
// side and Input # and Line Input # parsing on the other. Open in Input mode decodes the whole
// file into text_, and the readers then move pos_ through it. The output modes turn values into
// text, convert that to code page 1252 and write it at once through Emit. The print column and the
// zone flag outlive a statement, so a line can be built by several Print calls. An Output file
// replaces its target only when Close commits it, while Append flushes after each statement.
constexpr int kZoneWidth = 14;

// The file errors of the VB runtime, with its fixed descriptions.
VBError FileError(int number) {
    static const struct { int n; const char* text; } texts[] = {
        {52, "Bad file name or number"}, {53, "File not found"}, {54, "Bad file mode"},
        {57, "Device I/O error"}, {62, "Input past end of file"}, {75, "Path/File access error"},
        {76, "Path not found"},
    };
    QString d;
    for (const auto& t : texts)
        if (t.n == number) d = QString::fromLatin1(t.text);
    // A number that is not in the table still raises, with an empty description. The source starts
    // empty, so callers can add their names with Chain.
    return VBError(number, QString(), d);
}

bool IsLineEnd(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Forms the number text for both statements. With blanks set, as for Print #, the place of the
// sign is held by a blank and another blank follows: 0.5 gives " .5 " and -3 gives "-3 ". Without
// it, as for Write #, the bare text is returned.
QString NumberForFile(const Variant& v, bool blanks) {
    const auto& s = v.storage();
    QString t;
    bool neg = false;
    switch (s.index()) {
    case 3: { const int x = std::get<int16_t>(s); neg = x < 0; t = QString::number(x); break; }
    case 4: { const int x = std::get<int32_t>(s); neg = x < 0; t = QString::number(x); break; }
    case 9: t = QString::number(std::get<uint8_t>(s)); break;
    // Seven digits hide the tail that widening a Single brings out: 0.1 becomes 0.10000000149 as a
    // Double but still prints as .1.
    case 5: { const float f = std::get<float>(s); neg = f < 0; t = NumberText(double(f), 7, false); break; }
    default: { const double d = std::get<double>(s); neg = d < 0; t = NumberText(d, 15, false); break; }
    }
    if (!blanks) return t;
    return (neg ? QString() : QStringLiteral(" ")) + t + QLatin1Char(' ');
}

QString DateForWrite(double oa) {
    const DateParts p = SplitDate(oa);
    // Day zero of the date numbers is 1899-12-30, so that date means a time alone: 0.5 gives
    // #12:00:00#. Zero itself has neither part and is written as #00:00:00#, never as an empty
    // pair of hashes.
    const bool hasDate = p.date != QDate(1899, 12, 30);
    const bool hasTime = p.hour != 0 || p.minute != 0 || p.second != 0 || !hasDate;
    QString s;
    if (hasDate) s = p.date.toString(QStringLiteral("yyyy-MM-dd"));
    if (hasTime) {
        if (!s.isEmpty()) s += QLatin1Char(' ');
        s += QStringLiteral("%1:%2:%3")
                 .arg(p.hour, 2, 10, QLatin1Char('0'))
                 .arg(p.minute, 2, 10, QLatin1Char('0'))
                 .arg(p.second, 2, 10, QLatin1Char('0'));
    }
    return QLatin1Char('#') + s + QLatin1Char('#');
}

// Items written by Write # between hashes.
std::optional<Variant> HashItem(const QString& item) {
    // The size test keeps a single "#" out, since it both starts and ends with a hash. An empty
    // result tells the caller to go on and read the item as a number or plain text.
    if (item.size() < 2 || !item.startsWith(QLatin1Char('#')) || !item.endsWith(QLatin1Char('#')))
        return std::nullopt;
    const QString body = item.mid(1, item.size() - 2).trimmed();
    if (body.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return Variant(true);
    if (body.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return Variant(false);
    if (body.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return Variant::Null();
    if (auto d = ParseDate(body)) return Variant::Date(*d);
    return std::nullopt;
}

}  // namespace

QString PrintText(const Variant& v) {
    switch (v.storage().index()) {
    case 0: return QString();
    case 1: return QStringLiteral("Null");
    case 2: return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case 3: case 4: case 5: case 6: case 9: return NumberForFile(v, true);
    case 7: return CStr(v);
    case 8: return v.get<QString>();
    default: throw VBError::TypeMismatch();
    }
}

char* PrintDoubleChars(char* out, double v) {
    // Written as a negated comparison so that -0 also gets the leading blank. The buffer must have
    // room for the number and both blanks; the returned pointer stands just after the last one,
    // and no terminator is added here.
    if (!(v < 0)) *out++ = ' ';
    out = NumberChars(out, v, 15, false);
    *out++ = ' ';
    return out;
}

QString WriteText(const Variant& v) {
    switch (v.storage().index()) {
    case 0: return QString();
    case 1: return QStringLiteral("#NULL#");
    case 2: return v.get<bool>() ? QStringLiteral("#TRUE#") : QStringLiteral("#FALSE#");
    case 3: case 4: case 5: case 6: case 9: return NumberForFile(v, false);
    case 7: return DateForWrite(v.get<DateValue>().oa);
    case 8: return QLatin1Char('"') + v.get<QString>() + QLatin1Char('"');
    default: throw VBError::TypeMismatch();
    }
}

namespace {

// Print # layout with the state that carries across statements.
struct PrintState {
    int column = 1;
    bool zoneFresh = true;   // nothing written since the line start or the last zone move
};

// Builds the text of one statement and moves the state along with it. Only the last argument
// decides about the line end: a value ends the line, a separator leaves it open, and an empty list
// gives a bare line end.
QString Layout(std::initializer_list<PrintArg> args, PrintState& st) {
    QString out;
    bool endLine = true;
    for (const PrintArg& a : args) {
        endLine = true;
        if (const Variant* v = std::get_if<Variant>(&a)) {
            const QString t = PrintText(*v);
            out += t;
            st.column += int(t.size());
            // An empty text leaves the zone unused, so a comma after it still moves a full zone
            // on.
            if (!t.isEmpty()) st.zoneFresh = false;
            continue;
        }
        const PrintSep& s = std::get<PrintSep>(a);
        switch (s.kind) {
        case PrintSep::Comma: {
            const int c = st.column - 1;   // columns used so far
            int next;
            // A comma in a fresh zone skips that whole zone; otherwise it fills up to the next
            // boundary. With 5 columns used, the first comma pads to 14. A second one finds the
            // zone fresh and pads to 28, where plain rounding up would add nothing.
            if (st.zoneFresh) next = (c / kZoneWidth + 1) * kZoneWidth;
            else next = ((c + kZoneWidth - 1) / kZoneWidth) * kZoneWidth;
            out += QString(next - c, QLatin1Char(' '));
            st.column = next + 1;
            st.zoneFresh = true;
            endLine = false;
            break;
        }
        case PrintSep::Semicolon: endLine = false; break;
        case PrintSep::Tab: {
            const int target = std::max(1, s.n);
            // A target already passed is reached on a new line. From column 4, Tab 10 adds 6
            // blanks; from column 12 it breaks the line and adds 9; at column 10 it adds none.
            if (st.column > target) {
                out += QStringLiteral("\r\n");
                st.column = 1;
            }
            out += QString(target - st.column, QLatin1Char(' '));
            st.column = target;
            endLine = false;
            break;
        }
        case PrintSep::Spc: {
            const int n = std::max(0, s.n);
            out += QString(n, QLatin1Char(' '));
            st.column += n;
            endLine = false;
            break;
        }
        }
    }
    if (endLine) {
        out += QStringLiteral("\r\n");
        st.column = 1;
        st.zoneFresh = true;
    }
    return out;
}

}  // namespace

QString PrintLayout(std::initializer_list<PrintArg> args, int& column) {
    PrintState st;
    st.column = column;
    // The caller keeps only the column between calls, so the zone flag is derived from it here,
    // whereas TextFile::Print stores both.
    st.zoneFresh = column == 1;
    const QString out = Layout(args, st);
    column = st.column;
    return out;
}

// ---- TextFile ------------------------------------------------------------------

TextFile::~TextFile() {
    // An Output file not closed is dropped (QSaveFile discards it); Append data is
    // already flushed record by record.
    if (append_) append_->close();
}

// A file still open is closed first, which can raise error 57 from its commit. The path checks
// come before any reset of the reading and print state.
void TextFile::Open(const QString& path, OpenMode mode) {
    if (mode_) Close();
    const QFileInfo fi(path);
    if (path.isEmpty()) throw FileError(52);
    if (!fi.absoluteDir().exists()) throw FileError(76);
    path_ = path;
    column_ = 1;
    zoneFresh_ = true;
    text_.clear();
    pos_ = 0;
    switch (mode) {
    case OpenMode::Input: {
        if (!fi.exists()) throw FileError(53);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw FileError(75);
        text_ = DecodeText(f.readAll());
        break;
    }
    case OpenMode::Output: {
        // A read-only file stays as it is, as it does under VB.
        if (fi.isDir() || (fi.exists() && !fi.isWritable())) throw FileError(75);
        // QSaveFile writes to a temporary file, so the old content stays in place until the commit
        // in Close.
        auto f = std::make_unique<QSaveFile>(path);
        if (!f->open(QIODevice::WriteOnly)) throw FileError(75);
        save_ = std::move(f);
        break;
    }
    case OpenMode::Append: {
        if (fi.isDir() || (fi.exists() && !fi.isWritable())) throw FileError(75);
        auto f = std::make_unique<QFile>(path);
        if (!f->open(QIODevice::WriteOnly | QIODevice::Append)) throw FileError(75);
        append_ = std::move(f);
        break;
    }
    }
    // Set last, so an open that raises leaves the object in the closed state.
    mode_ = mode;
}

void TextFile::Close() {
    if (!mode_) return;
    // Cleared before the commit, and the file is moved into a local below, so the object counts as
    // closed even when the commit raises error 57.
    mode_.reset();
    text_.clear();
    pos_ = 0;
    if (save_) {
        auto f = std::move(save_);
        if (!f->commit()) throw FileError(57);
    }
    if (append_) {
        auto f = std::move(append_);
        f->close();
    }
}

// Closes without committing: the target of an Output file keeps its old content. Records already
// appended stay in their file.
void TextFile::Abandon() {
    if (save_) save_->cancelWriting();
    save_.reset();
    if (append_) append_->close();
    append_.reset();
    mode_.reset();
}

void TextFile::RequireMode(OpenMode m) const {
    if (!mode_) throw FileError(52);
    const bool writing = *mode_ != OpenMode::Input;
    // Only reading against writing is compared, so a caller that asks for Output is also let
    // through in Append mode.
    if ((m == OpenMode::Input) == writing) throw FileError(54);
}

// Needs a file open for writing, which RequireMode ensures in the callers. The count is checked
// against the converted bytes, not the characters of the text.
void TextFile::Emit(const QString& text) {
    const QByteArray bytes = ToCp1252(text);
    QFileDevice* f = save_ ? static_cast<QFileDevice*>(save_.get()) : append_.get();
    if (f->write(bytes) != bytes.size()) throw FileError(57);
    if (append_ && !append_->flush()) throw FileError(57);
}

void TextFile::Print(std::initializer_list<PrintArg> args) {
    RequireMode(OpenMode::Output);
    PrintState st;
    st.column = column_;
    st.zoneFresh = zoneFresh_;
    const QString out = Layout(args, st);
    // Both values are stored so that a statement ending in a separator is continued by the next
    // one at the right column.
    column_ = st.column;
    zoneFresh_ = st.zoneFresh;
    Emit(out);
}

void TextFile::Write(std::initializer_list<Variant> args) {
    RequireMode(OpenMode::Output);
    QString out;
    bool first = true;
    for (const Variant& v : args) {
        if (!first) out += QLatin1Char(',');
        out += WriteText(v);
        first = false;
    }
    out += QStringLiteral("\r\n");
    column_ = 1;
    zoneFresh_ = true;
    Emit(out);
}

bool TextFile::Eof() const {
    if (!mode_) throw FileError(52);
    if (*mode_ != OpenMode::Input) return true;
    // Blanks and line ends still ahead count as data. After the last item of "a,b" plus a line end
    // this is true, because EndItem has consumed that line end; an extra blank line would keep it
    // false, and the next item read would raise error 62.
    return pos_ >= text_.size();
}

bool TextFile::AtLineEnd() const { return pos_ < text_.size() && IsLineEnd(text_[pos_]); }

// Takes CR LF as one line end, as well as a lone CR or LF. At any other character it does nothing.
void TextFile::ConsumeLineEnd() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == QLatin1Char('\r')) {
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == QLatin1Char('\n')) ++pos_;
    } else if (text_[pos_] == QLatin1Char('\n')) {
        ++pos_;
    }
}

QString TextFile::LineInput() {
    RequireMode(OpenMode::Input);
    // Only the true end of the text raises; an empty line is returned as an empty string.
    if (pos_ >= text_.size()) throw FileError(62);
    const qsizetype start = pos_;
    while (pos_ < text_.size() && !IsLineEnd(text_[pos_])) ++pos_;
    const QString line = text_.mid(start, pos_ - start);
    ConsumeLineEnd();
    return line;
}

void TextFile::SkipBlanks(bool lineEnds) {
    while (pos_ < text_.size() && (IsBlank(text_[pos_]) || (lineEnds && IsLineEnd(text_[pos_])))) ++pos_;
}

// After an item: blanks, then one comma or one line end.
void TextFile::EndItem() {
    // Line ends are not skipped here, so at most one delimiter is taken. In "a,,b" the second
    // comma remains and the next read returns an empty item.
    SkipBlanks(false);
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == QLatin1Char(',')) ++pos_;
    else if (IsLineEnd(text_[pos_])) ConsumeLineEnd();
}

QString TextFile::InputString() {
    RequireMode(OpenMode::Input);
    SkipBlanks(true);
    if (pos_ >= text_.size()) throw FileError(62);
    // Commas inside quotes belong to the item: "a,b" in quotes is read as one. A missing closing
    // quote ends the item at the line end.
    if (text_[pos_] == QLatin1Char('"')) {
        ++pos_;
        const qsizetype start = pos_;
        while (pos_ < text_.size() && text_[pos_] != QLatin1Char('"') && !IsLineEnd(text_[pos_])) ++pos_;
        const QString item = text_.mid(start, pos_ - start);
        if (pos_ < text_.size() && text_[pos_] == QLatin1Char('"')) ++pos_;
        // Anything between the closing quote and the delimiter is skipped.
        while (pos_ < text_.size() && text_[pos_] != QLatin1Char(',') && !IsLineEnd(text_[pos_])) ++pos_;
        EndItem();
        return item;
    }
    const qsizetype start = pos_;
    while (pos_ < text_.size() && text_[pos_] != QLatin1Char(',') && !IsLineEnd(text_[pos_])) ++pos_;
    QString item = text_.mid(start, pos_ - start);
    while (!item.isEmpty() && IsBlank(item.back())) item.chop(1);
    EndItem();
    return item;
}

double TextFile::InputNumber() {
    RequireMode(OpenMode::Input);
    SkipBlanks(true);
    if (pos_ >= text_.size()) throw FileError(62);
    if (text_[pos_] == QLatin1Char('"')) return Val(InputString());
    const qsizetype start = pos_;
    // Unlike a text item, a number also ends at a blank, so "1 2 3" yields three numbers.
    while (pos_ < text_.size() && text_[pos_] != QLatin1Char(',') && !IsBlank(text_[pos_]) &&
           !IsLineEnd(text_[pos_]))
        ++pos_;
    const QString item = text_.mid(start, pos_ - start);
    EndItem();
    if (auto h = HashItem(item)) return CDbl(*h);
    return Val(item);
}

// The typed readers narrow the Double through the VB conversions: 2.5 gives 2 by rounding halves
// to even, and 40000 raises error 6 here but fits InputLong.
int16_t TextFile::InputInteger() { return CInt(Variant(InputNumber())); }
int32_t TextFile::InputLong() { return CLng(Variant(InputNumber())); }
float TextFile::InputSingle() { return CSng(Variant(InputNumber())); }

bool TextFile::InputBool() {
    const Variant v = InputItem();
    // An empty item, as between two commas, reads as False without going through CBool.
    if (v.isEmpty()) return false;
    return CBool(v);
}

Variant TextFile::InputItem() {
    RequireMode(OpenMode::Input);
    SkipBlanks(true);
    if (pos_ >= text_.size()) throw FileError(62);
    // Tested before reading because InputString drops the quotes. Quoted digits therefore stay
    // text, while the same digits unquoted become a Double.
    if (text_[pos_] == QLatin1Char('"')) return Variant(InputString());
    const QString item = InputString();
    if (item.isEmpty()) return Variant();
    if (auto h = HashItem(item)) return *h;
    // Comes after the hash forms and before plain text. ParseNumber takes more than digits, so
    // (12) in parentheses becomes -12.
    if (auto d = ParseNumber(item)) return Variant(*d);
    return Variant(item);
}

QString TextFile::ReadToEnd() {
    RequireMode(OpenMode::Input);
    const QString rest = text_.mid(pos_);
    // Moves to the end, so a second call returns an empty string rather than error 62.
    pos_ = text_.size();
    return rest;
}

QString ReadAllText(const QString& path) {
    TextFile f(path, OpenMode::Input);
    return f.ReadToEnd();
}

QStringList ReadAllLines(const QString& path) {
    const QString text = ReadAllText(path);
    QStringList lines;
    QString cur;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << cur;
            cur.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        } else {
            cur += c;
        }
    }
    // Adds a last line that has no line end. A line end closing the text adds no empty line after
    // it, so "a" plus a line end gives one line, and an empty file gives none.
    if (!cur.isEmpty()) lines << cur;
    return lines;
}

void WriteAllText(const QString& path, const QString& text) {
    // Lone line feeds become CR LF.
    QString t;
    t.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Looks back in the source text, so an existing CR LF is not given a second CR.
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r'))) t += QLatin1Char('\r');
        t += text[i];
    }
    TextFile f(path, OpenMode::Output);
    // The semicolon keeps Print from adding a line end of its own.
    f.Print({Variant(t), PrintSemicolon});
    // Required for the text to reach the target, since the destructor does not commit. It also
    // lets a failed commit raise to the caller.
    f.Close();
}

}  // namespace VB
