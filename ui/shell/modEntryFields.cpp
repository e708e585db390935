/*
 * Keeps numeric entry boxes and their up-down arrows in order while the operator works. The
 * filters read text and caret with ReadField, take out the last character typed when the text is
 * no number, and write the repair back with WriteField; ClampTextValue enforces the limits.
 * SetUpDownValue and AdaptUpDownStep choose the arrow increment through DecadeStep, so it grows
 * and shrinks with the value. Text boxes and masked boxes are both served; other controls are left
 * alone.
 */
#include "ui/shell/modEntryFields.h"

#include "common/VBConv.h"
#include "platform/sound/Sound.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/TypedText.h"
#include "ui/forms/UpDown.h"

#include <QEvent>
#include <QWidget>

namespace modEntryFields {

namespace {

// Set while AdaptUpDownStep changes a control, so a call that comes back in through a change
// handler returns at once. One flag serves all controls.
bool gAdaptBusy = false;

class SelectOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn)
            if (auto* box = qobject_cast<MaskEdBox*>(o)) {
                box->SetSelStart(0);
                box->SetSelLength(int(box->Text().size()) + 1);
            }
        // False passes the event on, so the box still does its own focus handling.
        return false;
    }
};

// The text and caret of a field; false for a control that is no field.
bool ReadField(QWidget* field, QString& text, int& selStart) {
    if (auto* t = qobject_cast<TextBox*>(field)) {
        text = t->Text();
        selStart = t->SelStart();
        return true;
    }
    if (auto* m = qobject_cast<MaskEdBox*>(field)) {
        text = m->Text();
        selStart = m->SelStart();
        return true;
    }
    return false;
}

void WriteText(QWidget* field, const QString& text) {
    if (auto* t = qobject_cast<TextBox*>(field)) t->SetText(text);
    else if (auto* m = qobject_cast<MaskEdBox*>(field)) m->SetText(text);
}

// A filter's repair of what the operator typed: the box keeps a record of
// the character taken out (TypedText).
void WriteField(QWidget* field, const QString& text, int selStart) {
    if (TypedText* typed = TypedText::Of(field)) {
        typed->SetFiltered(text, selStart);
        return;
    }
    WriteText(field, text);
    // The caret follows the text because it is a position in the new text.
    if (auto* t = qobject_cast<TextBox*>(field)) t->SetSelStart(selStart);
    else if (auto* m = qobject_cast<MaskEdBox*>(field)) m->SetSelStart(selStart);
}

bool ReadsAsNumber(const QString& text) { return VB::ParseNumber(text).has_value(); }

}  // namespace

// Removes the character in front of the caret and moves the caret back by one: "12a3" with the
// caret at 3 gives "123" and 2. At 0 the text stays as it is.
QString RemoveBeforeCaret(const QString& text, int& selStart) {
    const int s = selStart;
    QString out;
    if (s <= 0) out = text;
    else out = text.left(s - 1) + text.mid(s);
    selStart = s - 1 < 0 ? 0 : s - 1;
    return out;
}

void UpDownArrowKey(UpDown* upDown, int16_t keyCode) {
    if (!upDown) return;
    if (keyCode == 40) {
        if (upDown->Value() > upDown->Min()) {
            int v = upDown->Value() - upDown->Increment();
            // A step past the limit stops on it: from 3 with increment 10 and minimum 0 the value
            // becomes 0, not -7.
            if (v < upDown->Min()) v = upDown->Min();
            upDown->SetValue(v);
        }
    } else if (keyCode == 38) {
        if (upDown->Value() < upDown->Max()) {
            int v = upDown->Value() + upDown->Increment();
            if (v > upDown->Max()) v = upDown->Max();
            upDown->SetValue(v);
        }
    }
}

void FilterAllowedChars(QWidget* field, const QString& allowed) {
    QString text;
    int s = 0;
    if (!ReadField(field, text, s) || text.isEmpty()) return;
    // The character in front of the caret is taken as the one just typed; the min keeps the index
    // inside the text.
    const QChar c = s > 0 ? text.at(std::min<int>(s, int(text.size())) - 1) : text.back();
    // Both tests are needed, since an allowed character can still spoil the number, such as a
    // second decimal point.
    if (allowed.contains(c) && ReadsAsNumber(text)) return;
    const QString repaired = RemoveBeforeCaret(text, s);
    WriteField(field, repaired, s);
    Sound::AlertBeep();
}

void FilterNumericText(QWidget* field) {
    QString text;
    int s = 0;
    if (!ReadField(field, text, s) || text.isEmpty()) return;
    // A lone "-" or "." is no number yet, but without this exception "-5" and ".5" could not be
    // typed.
    if (ReadsAsNumber(text) || text == QStringLiteral("-") || text == QStringLiteral(".")) return;
    const QString repaired = RemoveBeforeCaret(text, s);
    WriteField(field, repaired, s);
    Sound::ErrorSound();
}

void ClampTextValue(QWidget* field, float minimum, float maximum, bool quiet) {
    QString text;
    int s = 0;
    if (!ReadField(field, text, s)) return;
    if (text.isEmpty()) {
        // The zero still passes the limits below, so an empty box with minimum 5 ends up showing
        // 5.
        text = QStringLiteral("0");
        WriteText(field, text);
    }
    double v = 0;
    try {
        v = VB::Val(text);
    } catch (...) {
        // A number too large for a Double lies beyond either limit.
        v = text.trimmed().startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
    }
    if (v < double(minimum)) {
        WriteText(field, VB::SingleText(minimum));
        if (!quiet) Sound::ErrorSound();
    }
    if (v > double(maximum)) {
        WriteText(field, VB::SingleText(maximum));
        if (!quiet) Sound::ErrorSound();
    }
}

void SetUpDownValue(UpDown* upDown, const Variant& value, bool adaptStep) {
    if (!upDown || value.isEmpty()) return;
    double d = 0;
    int32_t n = 0;
    try {
        d = VB::CDbl(value);
        if (d < upDown->Min() || d > upDown->Max()) {
            // A value outside the range on either side goes to the minimum, not to the nearer
            // limit: 50 in a range of 1 to 10 gives 1. The increment is not adapted then.
            upDown->SetValue(upDown->Min());
            return;
        }
        n = VB::CLng(value);
    } catch (...) {
        return;  // a stored value that is no number leaves the control as it is
    }
    if (adaptStep) upDown->SetIncrement(DecadeStep(n, true));
    upDown->SetValue(n);
}

// Gives a power of ten from 1 to 1000000. The direction matters at exact powers: 100 gives 10
// upward but 100 downward, while 250 gives 100 both ways. The cap also keeps p * 10 within 32
// bits.
int32_t DecadeStep(int32_t value, bool upward) {
    if (value < 1) return 1;
    if (value > 1000000) return 1000000;
    int32_t p = 1;
    if (upward) {
        while (p * 10 < value) p *= 10;
    } else {
        while (p * 10 <= value) p *= 10;
    }
    return p;
}

// Changes the increment as the value moves between decades; lastValue is kept by the caller
// between calls. Going up from 100 with increment 10, the target 110 gives step 100, so the
// control is set to 200 and steps by 100 from then on.
void AdaptUpDownStep(UpDown* upDown, int32_t newValue, int32_t& lastValue) {
    if (!upDown || gAdaptBusy || newValue == lastValue) return;
    // While the operator types into the buddy, the text is no step of the
    // arrows: the number typed is taken when the box is left.
    if (const TypedText* typed = TypedText::Of(upDown->Buddy()); typed && typed->Typing()) return;
    gAdaptBusy = true;
    const bool up = newValue > lastValue;
    const int32_t inc = upDown->Increment();
    // Computed in 64 bits, because the sum can exceed the 32-bit range.
    const int64_t target = up ? int64_t(lastValue) + inc : int64_t(lastValue) - inc;
    int32_t step;
    if (target != 0) {
        step = DecadeStep(int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)), up);
    } else {
        // Happens when a step would land on zero, where DecadeStep would give 1. From 100 down by
        // 100 the step becomes 10 and the value 90. An increment of 1 rounds to 0 here, which the
        // next check lifts to 1.
        step = int32_t(VB::RoundHalfEven(inc / 10.0));
    }
    if (step == 0) step = 1;
    int32_t v;
    if (step != inc) {
        int64_t w = up ? int64_t(lastValue) + step : int64_t(lastValue) - step;
        if (w > upDown->Max()) w = upDown->Max();
        if (w < upDown->Min()) w = upDown->Min();
        v = int32_t(w);
        upDown->SetValue(v);
        upDown->SetIncrement(step);
    } else {
        v = newValue;
    }
    // Stores the corrected value, not newValue, so the next call starts from what was set in the
    // control.
    lastValue = v;
    gAdaptBusy = false;
}

// The filter is a child of the field and is deleted with it.
void SelectAllOnFocus(MaskEdBox* field) { field->installEventFilter(new SelectOnFocus(field)); }

}  // namespace modEntryFields
