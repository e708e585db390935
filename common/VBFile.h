// VB-style sequential text files.
//
// Written in Windows-1252 (a character outside it becomes "?") with CR LF line
// ends; read as UTF-8 when the bytes are valid UTF-8, else as Windows-1252,
// with CR LF, LF or CR line ends.
//
// Output writes the whole file through a temporary name that Close() renames
// into place, so a reader never sees half a file; a TextFile destroyed without
// Close() (or after Abandon(), the call for an error path) leaves the old file
// untouched. Append writes to the file itself and
// flushes after every Print/Write, so a crash never leaves half a record.
//
// Print # rules: a number is written with a blank (or "-") before it and a
// blank after it, without a zero before the point (" .5 "); the "," separator
// moves to the next print zone (columns 1, 15, 29, ...; the first zone start at
// or after the current column once an item was written, else the following
// one); ";" joins; Tab(n) and Spc(n) as in VB; the line ends unless the last
// argument is a separator.
//
// Write # rules: items separated by commas; strings in double quotes; numbers
// without blanks; Booleans #TRUE#/#FALSE#; dates #yyyy-mm-dd hh:mm:ss#; Null
// #NULL#; Empty writes nothing between its commas.
//
// Input # rules: blanks, tabs and line ends before an item are skipped; a
// quoted item runs to its closing quote; an unquoted text item ends at a comma
// or the end of the line (trailing blanks dropped); a number ends at a blank,
// comma or line end; the comma or line end after an item is consumed.
#pragma once

#include "common/Variant.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <memory>
#include <variant>

namespace VB {

enum class OpenMode { Input, Output, Append };

// Separators of a Print # statement.
struct PrintSep {
    enum Kind { Comma, Semicolon, Tab, Spc } kind;
    int n = 0;
};
inline constexpr PrintSep PrintComma{PrintSep::Comma, 0};       // ","
inline constexpr PrintSep PrintSemicolon{PrintSep::Semicolon, 0};   // ";"
inline PrintSep Tab(int column) { return PrintSep{PrintSep::Tab, column}; }
inline PrintSep Spc(int n) { return PrintSep{PrintSep::Spc, n}; }

using PrintArg = std::variant<Variant, PrintSep>;

// The text Print # writes for one value (" 1.5 ", "-2 ", "abc", "True").
QString PrintText(const Variant& v);
// The text Write # writes for one value ("\"abc\"", "1.5", "#TRUE#").
QString WriteText(const Variant& v);

// Lays out one Print # statement starting at `column` (1-based, updated).
// Returns the text including "\r\n" when the statement ends the line.
QString PrintLayout(std::initializer_list<PrintArg> args, int& column);

class TextFile {
public:
    TextFile() = default;
    TextFile(const QString& path, OpenMode mode) { Open(path, mode); }
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Raises VBError 53 (file not found), 76 (path not found), 75 (access error).
    void Open(const QString& path, OpenMode mode);
    bool IsOpen() const { return mode_.has_value(); }
    const QString& Path() const { return path_; }
    // Output: renames the temporary file into place (VBError 57 when that fails).
    void Close();
    // Output: drops what was written; the old file stays as it was.
    void Abandon();

    // Print #f, args  (an empty list writes an empty line).
    void Print(std::initializer_list<PrintArg> args);
    void PrintLine(const QString& line) { Print({Variant(line)}); }
    // Write #f, args  (an empty list writes an empty line).
    void Write(std::initializer_list<Variant> args);

    // Input.
    bool Eof() const;                     // VB's EOF()
    QString LineInput();                  // VBError 62 at the end of the file
    QString InputString();                // Input # into a String
    double InputNumber();                 // Input # into a Double (Val of the item)
    int16_t InputInteger();               // Input # into an Integer (CInt of the number)
    int32_t InputLong();                  // Input # into a Long (CLng of the number)
    float InputSingle();                  // Input # into a Single
    Variant InputItem();                  // Input # into a Variant
    bool InputBool();                     // Input # into a Boolean (#TRUE#, True, numbers)
    // The rest of the file from the current position.
    QString ReadToEnd();

private:
    void RequireMode(OpenMode m) const;
    void Emit(const QString& text);
    void SkipBlanks(bool lineEnds);
    void EndItem();
    bool AtLineEnd() const;
    void ConsumeLineEnd();

    std::optional<OpenMode> mode_;
    QString path_;
    std::unique_ptr<QSaveFile> save_;
    std::unique_ptr<QFile> append_;
    int column_ = 1;
    bool zoneFresh_ = true;
    QString text_;     // Input: the decoded file
    qsizetype pos_ = 0;
};

// Whole-file helpers with the same encoding rules.
QString ReadAllText(const QString& path);                   // VBError 53 when missing
// The lines of a text file as stored: CR LF, LF or CR end a line, and a
// final line end adds no empty line. VBError 53 when missing.
QStringList ReadAllLines(const QString& path);
void WriteAllText(const QString& path, const QString& text); // through a temporary name

}  // namespace VB
