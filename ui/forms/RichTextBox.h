// The read-only text viewer of the pages (plain text). LoadFile reads a text
// file (UTF-8 when valid, else Windows-1252); SaveFile writes the text as a
// plain text file in the system's file format. Change runs when the text
// changes, typed or set from code.
#pragma once

#include <QPlainTextEdit>

class RichTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit RichTextBox(const QString& name, QWidget* parent = nullptr);

    QString Text() const { return toPlainText(); }
    void SetText(const QString& text);
    bool Locked() const { return isReadOnly(); }
    void SetLocked(bool locked) { setReadOnly(locked); }
    // Both throw VBError (as the file routines do) when the file cannot be
    // read or written; the text is left as it was on a failed load.
    void LoadFile(const QString& path);
    void SaveFile(const QString& path) const;

signals:
    void Change();
};
