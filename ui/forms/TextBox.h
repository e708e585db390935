// The pages' text box. Change runs when the text changes, typed or set from
// code; setting the text it already has raises nothing. The box keeps what
// the operator typed into it (TypedText).
#pragma once

#include <QLineEdit>

class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(const QString& name, QWidget* parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString& text);
    // Caret position (characters before the caret) and selection.
    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const;
    void SetSelLength(int length);
    QString SelText() const { return selectedText(); }
    // Selects the whole text (the pages' GotFocus habit).
    void SelectAllText() { SetSelStart(0); SetSelLength(int(text().size())); }
    bool Locked() const { return isReadOnly(); }
    void SetLocked(bool locked) { setReadOnly(locked); }

signals:
    void Change();
};
