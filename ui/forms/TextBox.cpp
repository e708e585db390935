/*
 * Gives QLineEdit a caret and selection interface in which the start of the selection doubles as
 * the caret position, and passes text changes on as Change.
 */
#include "ui/forms/TextBox.h"

#include "ui/forms/FormHandlers.h"
#include "ui/forms/TypedText.h"

TextBox::TextBox(const QString& name, QWidget* parent) : QLineEdit(parent) {
    setObjectName(name);
    // Made before the connection below, so TypedText sees a text change before a Change handler
    // does; the box owns it.
    new TypedText(this);
    connect(this, &QLineEdit::textChanged, this, [this] { FormHandlers::Run([&] { emit Change(); }); });
}

void TextBox::SetText(const QString& t) {
    if (t == text()) return;
    setText(t);
}

int TextBox::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void TextBox::SetSelStart(int start) {
    deselect();
    setCursorPosition(std::clamp(start, 0, int(text().size())));
}

int TextBox::SelLength() const { return int(selectedText().size()); }

void TextBox::SetSelLength(int length) {
    const int start = SelStart();
    // Start 3 in a text of 5 allows at most 2.
    setSelection(start, std::clamp(length, 0, int(text().size()) - start));
}
