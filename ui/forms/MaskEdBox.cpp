/*
 * Translates the pages' mask into a QLineEdit input mask and reads the box back through what it
 * displays. SetMask keeps the original mask in mMask, which decides whether Text gives the plain
 * or the displayed text and from which ClipText works out the input places again.
 */
#include "ui/forms/MaskEdBox.h"

#include "ui/forms/FormHandlers.h"
#include "ui/forms/TypedText.h"

namespace {

// The mask in QLineEdit's input-mask syntax, and which places take input.
QString QtMaskOf(const QString& mask, QList<bool>* inputPlaces) {
    QString out;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        QChar q;
        switch (c.unicode()) {
        case '#': q = QLatin1Char('9'); break;
        case '9': q = QLatin1Char('0'); break;
        case '?': q = QLatin1Char('A'); break;
        case 'A': q = QLatin1Char('N'); break;
        case 'a': q = QLatin1Char('n'); break;
        case '&': q = QLatin1Char('X'); break;
        case 'C': q = QLatin1Char('x'); break;
        default: break;
        }
        if (!q.isNull()) {
            out += q;
            inputPlaces->append(true);
            continue;
        }
        QChar literal = c;
        // A backslash takes the next character as it is, so the two mask characters fill one place
        // in the box.
        if (c == QLatin1Char('\\') && i + 1 < mask.size()) literal = mask.at(++i);
        // Literals that mean something to Qt need a backslash: "##H" becomes "99\H;_", where ";_"
        // sets the prompt character.
        if (QStringLiteral("90AaNnXxHhBbDd#><!\\;[]{}").contains(literal)) out += QLatin1Char('\\');
        out += literal;
        inputPlaces->append(false);
    }
    return out + QStringLiteral(";_");
}

}  // namespace

MaskEdBox::MaskEdBox(const QString& name, QWidget* parent) : QLineEdit(parent) {
    setObjectName(name);
    new TypedText(this);
    connect(this, &QLineEdit::textChanged, this, [this] {
        const QString now = Text();
        // textChanged is passed on only if the text as Text gives it differs from the last one
        // seen.
        if (now == mLast) return;
        mLast = now;
        FormHandlers::Run([&] { emit Change(); });
    });
}

void MaskEdBox::SetMask(const QString& mask) {
    mMask = mask;
    QList<bool> places;
    setInputMask(mask.isEmpty() ? QString() : QtMaskOf(mask, &places));
    // A new mask alters what Text returns, so later changes must be compared with the new form.
    mLast = Text();
}

QString MaskEdBox::Text() const { return mMask.isEmpty() ? text() : displayText(); }

void MaskEdBox::SetText(const QString& t) {
    if (t == Text()) return;
    setText(t);
}

QString MaskEdBox::ClipText() const {
    if (mMask.isEmpty()) return text();
    QList<bool> places;
    QtMaskOf(mMask, &places);
    const QString shown = displayText();
    QString clip;
    // With mask "##/##" and "12/3_" shown, the slash is no input place and the prompt is dropped,
    // which leaves "123".
    for (int i = 0; i < shown.size() && i < places.size(); ++i)
        if (places[i] && shown.at(i) != QLatin1Char('_')) clip += shown.at(i);
    return clip;
}

int MaskEdBox::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void MaskEdBox::SetSelStart(int start) {
    deselect();
    setCursorPosition(std::clamp(start, 0, int(Text().size())));
}

void MaskEdBox::SetSelLength(int length) {
    const int start = SelStart();
    // Cut to the text after the start: start 3 in 5 characters allows at most 2.
    setSelection(start, std::clamp(length, 0, int(Text().size()) - start));
}
