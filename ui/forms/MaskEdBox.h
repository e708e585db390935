// The masked edit box. Without a mask it is a plain text box. A mask uses the
// characters # (digit), 9 (optional digit), ? (letter), A (letter or digit),
// a (optional letter or digit), & (any character), C (optional character) and
// \x (x itself); anything else is a literal. Text shows the prompt character
// "_" in empty places; ClipText is the text without the literals and prompts.
// Change runs only when the text changes. The box keeps what the operator
// typed into it (TypedText).
#pragma once

#include <QLineEdit>

class MaskEdBox : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskEdBox(const QString& name, QWidget* parent = nullptr);

    QString Mask() const { return mMask; }
    void SetMask(const QString& mask);
    QString Text() const;
    void SetText(const QString& text);
    QString ClipText() const;
    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const { return int(selectedText().size()); }
    void SetSelLength(int length);
    QString SelText() const { return selectedText(); }

signals:
    void Change();

private:
    QString mMask;
    QString mLast;
};
