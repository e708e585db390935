// The read-only text viewer of the pages. LoadFile reads a text file (UTF-8
// when valid, else Windows-1252); SaveFile writes the text as a plain text
// file in the system's file format. Change runs when the text changes, typed
// or set from code.
//
// SetTextRTF shows a rich-text document as the engine writes them:
// paragraphs and line breaks, bold, italic, underline, font size, colours of
// the colour table, alignment, \'hh (Windows-1252) and \u escapes. Font and
// style tables and other destinations are skipped; a text that is not rich
// text is shown as it is.
#pragma once

#include <QPlainTextEdit>

class RichTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit RichTextBox(const QString& name, QWidget* parent = nullptr);

    QString Text() const { return toPlainText(); }
    void SetText(const QString& text);
    // The document last given to SetTextRTF (empty after SetText).
    QString TextRTF() const { return mRtf; }
    void SetTextRTF(const QString& rtf);
    bool Locked() const { return isReadOnly(); }
    void SetLocked(bool locked) { setReadOnly(locked); }
    // Both throw VBError (as the file routines do) when the file cannot be
    // read or written; the text is left as it was on a failed load.
    void LoadFile(const QString& path);
    void SaveFile(const QString& path) const;

signals:
    void Change();

private:
    QString mRtf;
};
