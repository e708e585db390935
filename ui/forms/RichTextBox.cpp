#include "ui/forms/RichTextBox.h"

#include "common/VBFile.h"

RichTextBox::RichTextBox(const QString& name, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(name);
    connect(this, &QPlainTextEdit::textChanged, this, &RichTextBox::Change);
}

void RichTextBox::SetText(const QString& text) {
    if (text == toPlainText()) return;
    setPlainText(text);
}

void RichTextBox::LoadFile(const QString& path) {
    QString text = VB::ReadAllText(path);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    SetText(text);
}

void RichTextBox::SaveFile(const QString& path) const {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    VB::WriteAllText(path, text);
}
