/*
 * Judges what the operator typed into a declared number box when the box is left, and tells in the
 * status line what became of it. Declare hangs a NumericBox on the widget, which gives FormFocus
 * two callbacks. Leaving notes the typed text, puts back a refused one and settles a box with a
 * spin; Left compares the typed text with the shown one and writes the note. A ClampTextValue call
 * between the two only hands over its limits, so that one note results.
 */
#include "ui/shell/modNumericEntry.h"

#include "common/VBConv.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/TypedText.h"
#include "ui/forms/UpDown.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modPageLayout.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace modNumericEntry {

namespace {

// Widgets of other classes read as empty, and SetBoxText leaves them alone.
QString BoxText(const QWidget* box) {
    if (auto* t = qobject_cast<const TextBox*>(box)) return t->Text();
    if (auto* m = qobject_cast<const MaskEdBox*>(box)) return m->Text();
    return QString();
}

void SetBoxText(QWidget* box, const QString& text) {
    if (auto* t = qobject_cast<TextBox*>(box)) t->SetText(text);
    else if (auto* m = qobject_cast<MaskEdBox*>(box)) m->SetText(text);
}

// A limit as the notes write it: the shortest text of the single-precision
// value the pages keep their limits in.
QString LimitText(double v) { return VB::SingleText(float(v)); }

// Equal in single precision is enough: a limit of 0.1 kept as a float and widened again is not the
// double 0.1, yet must count as the same number.
bool Same(double a, double b) {
    return float(a) == float(b) || std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// Half a unit of the last decimal the text shows ("0.030": 0.0005).
double HalfLastDigit(const QString& shown) {
    const QString t = shown.trimmed();
    // With an exponent the decimals shown do not give the size of the last digit, so no rounding
    // is allowed for.
    if (t.contains(QLatin1Char('e'), Qt::CaseInsensitive)) return 0.0;
    const int point = int(t.indexOf(QLatin1Char('.')));
    const int decimals = point < 0 ? 0 : int(t.size()) - point - 1;
    return 0.5 * std::pow(10.0, -decimals);
}

QString Name(const QString& what) { return (what.isEmpty() ? QStringLiteral("The value") : what) + QStringLiteral(": "); }

QString Stays(const QString& what, const QString& kept) {
    const QString name = what.isEmpty() ? QStringLiteral("The box") : what;
    if (kept.trimmed().isEmpty()) return name + QStringLiteral(" stays empty.");
    return name + QStringLiteral(" stays ") + kept.trimmed() + QStringLiteral(".");
}

class NumericBox;
// Finds the rule of a widget. The table does not own the rules: each enters itself when made and
// takes itself out when destroyed.
QHash<const QWidget*, NumericBox*>& Rules() {
    static QHash<const QWidget*, NumericBox*> rules;
    return rules;
}

// The rule of one declared box: what was typed into it, judged as it is
// left, and the note on what the page made of it.
class NumericBox : public QObject {
public:
    NumericBox(QWidget* box, const Spec& decl) : QObject(box), mBox(box), mSpec(decl) {
        Rules().insert(box, this);
        // An identifier is only registered, so that Declared finds it; its text is not judged as a
        // number.
        if (decl.identifier) return;
        // The callbacks are held outside this object and may outlive it; the guarded pointer turns
        // them into no-ops then.
        QPointer<NumericBox> self(this);
        FormFocus::SetEntryRule(box, [self] { if (self) self->Leaving(); }, [self] { if (self) self->Left(); });
        if (decl.live && decl.spin) {
            auto live = [self] { if (self) self->TakeLive(); };
            if (auto* t = qobject_cast<TextBox*>(box)) connect(t, &TextBox::Change, this, live);
            else if (auto* m = qobject_cast<MaskEdBox*>(box)) connect(m, &MaskEdBox::Change, this, live);
        }
    }

    // The box is the parent and may itself be going down here, so the pointer serves only as a
    // key.
    ~NumericBox() override { Rules().remove(mBox); }

    const Spec& decl() const { return mSpec; }
    // True from a Leaving that found typed text until Left has run.
    bool InLeaving() const { return mActive; }
    void SawLimits(double lo, double hi) {
        mLimits = qMakePair(lo, hi);
        mHaveLimits = true;
    }

    // A repair made outside the leaving (the page gathering its values).
    void TellRepair(const QString& before, const QString& after) {
        const QPair<double, double>* limits = mHaveLimits ? &mLimits : nullptr;
        const QString note = RepairNote(mSpec.what, before, after, limits);
        if (!note.isEmpty()) modPageLayout::SetStatusText(note, mBox->window());
    }

private:
    // Spin steps to one unit of the box: at a scale of 10 a spin value of 25 shows as 2.5.
    double Scale() const { return mSpec.scale ? mSpec.scale() : 1.0; }

    // The page's own way of showing comes first, then the spin's if this box is its buddy, and
    // last the value divided by the scale.
    void ShowSpin() {
        if (mSpec.showSpin) mSpec.showSpin();
        else if (mSpec.spin->Buddy() == mBox) mSpec.spin->ShowValue();
        else SetBoxText(mBox, VB::CStr(Variant(double(mSpec.spin->Value()) / Scale())));
    }

    // The spin's range in its own steps, and as the box shows it.
    int SpinLow() const { return std::min(mSpec.spin->Min(), mSpec.spin->Max()); }
    // Min may be the larger of the two, so both ends are put in order before they are compared or
    // used for clamping.
    int SpinHigh() const { return std::max(mSpec.spin->Min(), mSpec.spin->Max()); }
    QPair<double, double> SpinRange() const {
        // A scale of 0 or less counts as 1, which keeps the division valid.
        const double s = Scale() > 0 ? Scale() : 1.0;
        return qMakePair(SpinLow() / s, SpinHigh() / s);
    }

    // While typing: a whole number the spin can hold is its value at once,
    // as if the arrows had set it.
    void TakeLive() {
        TypedText* typed = TypedText::Of(mBox);
        // Change also comes when the program sets the text, as ShowSpin does during Leaving; only
        // typing may move the spin here.
        if (!typed || !typed->Typing() || mActive) return;
        const QString text = BoxText(mBox).trimmed();
        bool ok = false;
        const int v = text.toInt(&ok);
        // Text that is not the plain form of the number, such as "07" or "+5", waits for Leaving,
        // as does any box with a scale.
        if (!ok || QString::number(v) != text || Scale() != 1.0) return;
        // With a range of 10 to 50, the "1" on the way to "15" is passed over.
        if (v < SpinLow() || v > SpinHigh() || v == mSpec.spin->Value()) return;
        mSpec.spin->SetValue(v);
    }

    void Leaving() {
        // Cleared even when nothing was typed, so that Left does not work with the state of an
        // earlier leaving.
        mActive = false;
        mHaveLimits = false;
        TypedText* record = TypedText::Of(mBox);
        if (!record || !record->Typing() || mSpec.checkedBy) return;
        mActive = true;
        mBefore = record->Before();
        mTyped = record->Typed().trimmed();
        mOutside = false;
        double v = 0.0;
        const bool number = WhollyNumber(mTyped, &v);
        // Blank text is neither a number nor refused; it has a note of its own.
        mRefused = !mTyped.isEmpty() && !number;
        if (!mSpec.spin) {
            if (mRefused) SetBoxText(mBox, mBefore);
            // A keystroke filter took some of it out: the page's repair works
            // on the number typed ("-5", "1e30"), not on what was left of it.
            else if (number && BoxText(mBox) != record->Typed()) SetBoxText(mBox, mTyped);
            return;
        }
        // The spin takes the number, and the box shows the spin.
        const QPair<double, double> range = SpinRange();
        SawLimits(range.first, range.second);
        // Refused or left empty: the value before the typing comes back to
        // the spin too (a number on the way there may have been taken live).
        if (!number && !WhollyNumber(mBefore, &v)) {
            // Neither the typed text nor the one before it is a number, so the spin keeps its
            // value and the box shows that.
            ShowSpin();
            return;
        }
        // v is the typed number or, when that was refused or blank, the one from before the
        // typing.
        double want = v * Scale();
        if (want < SpinLow() || want > SpinHigh()) {
            if (number && mSpec.refuseOutside) {
                mOutside = true;
                // For a range of 10 to 50 a typed 70 leaves the spin as it is here; without
                // refuseOutside it becomes 50.
                want = mSpec.spin->Value();
            }
            // Done in double before the conversion below, since a number like 1e30 does not fit an
            // int.
            want = std::clamp(want, double(SpinLow()), double(SpinHigh()));
        }
        const int value = int(VB::RoundHalfEven(want));
        if (value != mSpec.spin->Value()) mSpec.spin->SetValue(value);
        // Needed even when the spin did not move: at a scale of 10, "2.54" rounds to 25 steps and
        // the box must go back to 2.5.
        ShowSpin();
    }

    void Left() {
        // Nothing was typed, or checkedBy leaves the judging to others, so there is nothing to
        // tell.
        if (!mActive) return;
        mActive = false;
        const QString shown = BoxText(mBox);
        QString note;
        if (mRefused) {
            note = RefusalNote(mSpec.what, mTyped, shown);
        } else if (mOutside) {
            const QPair<double, double> r = SpinRange();
            note = Name(mSpec.what) + mTyped + QStringLiteral(" is outside ") + LimitText(r.first) + QStringLiteral(" to ") +
                   LimitText(r.second) + QStringLiteral("; it stays ") + shown.trimmed() + QStringLiteral(".");
        } else if (mTyped.isEmpty() && mSpec.spin) {
            note = Name(mSpec.what) + QStringLiteral("the box was left empty; it stays ") + shown.trimmed() +
                   QStringLiteral(".");
        } else {
            QPair<double, double> limits;
            // Limits seen in a clamp during this leaving go before the declared ones, as they are
            // those the repair used.
            const bool known = mHaveLimits || bool(mSpec.limits);
            if (mHaveLimits) limits = mLimits;
            else if (mSpec.limits) limits = mSpec.limits();
            note = RepairNote(mSpec.what, mTyped, shown, known ? &limits : nullptr);
        }
        if (!note.isEmpty()) modPageLayout::SetStatusText(note, mBox->window());
        if (TypedText* record = TypedText::Of(mBox)) record->End();
    }

    QWidget* mBox;
    Spec mSpec;
    bool mActive = false;
    bool mRefused = false;
    bool mOutside = false;
    bool mHaveLimits = false;
    QPair<double, double> mLimits;
    QString mBefore;
    QString mTyped;
};

NumericBox* RuleOf(const QWidget* box) { return Rules().value(box, nullptr); }

}  // namespace

// Takes "5.", ".5" and "-1e3" but not "1e" or a lone point. The value is 0 whenever the result is
// False.
bool WhollyNumber(const QString& text, double* value) {
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (value) *value = 0.0;
    if (!number.match(text).hasMatch()) return false;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // "1e999" fits the pattern but is beyond a double, and is refused here.
    if (!ok || !std::isfinite(v)) return false;
    if (value) *value = v;
    return true;
}

bool HoldsSpinValue(const QString& text, const UpDown* spin) {
    return spin && text.trimmed() == QString::number(spin->Value());
}

void Declare(QWidget* box, const Spec& decl) {
    // The first declaration of a box stands; a later one is ignored.
    if (!box || RuleOf(box)) return;
    // The box is the parent of the rule and deletes it.
    new NumericBox(box, decl);
}

// The pointer leads into the rule itself, so it is good only as long as the box lives.
const Spec* Declared(const QWidget* box) {
    const NumericBox* r = RuleOf(box);
    return r ? &r->decl() : nullptr;
}

void ClampTextValue(QWidget* field, float minimum, float maximum, bool quiet) {
    NumericBox* rule = RuleOf(field);
    // Read before the clamp, which may rewrite the text.
    const QString before = BoxText(field);
    modEntryFields::ClampTextValue(field, minimum, maximum, quiet);
    if (!rule) return;
    // Must come before TellRepair, which explains the repair by these limits.
    rule->SawLimits(minimum, maximum);
    if (quiet || rule->InLeaving()) return;
    rule->TellRepair(before, BoxText(field));
}

// Explains the step from the typed to the shown text, or gives "" when there is nothing to tell. A
// limit that was passed is named ahead of rounding: 10.04 with a maximum of 10, shown as "10.0",
// is reported as above the maximum although rounding would explain it too.
QString RepairNote(const QString& what, const QString& typed, const QString& shown, const QPair<double, double>* limits) {
    const QString name = (what.isEmpty() ? QStringLiteral("The value") : what) + QStringLiteral(": ");
    const QString t = typed.trimmed();
    const QString s = shown.trimmed();
    if (t == s) return QString();
    if (t.isEmpty()) return name + QStringLiteral("the box was left empty; ") + s + QStringLiteral(" is used.");
    double v = 0.0, used = 0.0;
    if (!WhollyNumber(t, &v)) return RefusalNote(what, t, s);
    const bool shownNumber = WhollyNumber(s, &used);
    const bool above = limits && v > limits->second && !Same(v, limits->second);
    const bool below = limits && v < limits->first && !Same(v, limits->first);
    auto why = [&] {
        if (above) return t + QStringLiteral(" is above its maximum of ") + LimitText(limits->second);
        if (below) return t + QStringLiteral(" is below its minimum of ") + LimitText(limits->first);
        return t + QStringLiteral(" cannot be used");
    };
    if (!shownNumber) {
        if (s.isEmpty()) return name + why() + QStringLiteral("; the box is left empty.");
        return name + why() + QStringLiteral("; ") + s + QStringLiteral(" is shown.");
    }
    // Only the writing differs, as with "5" shown as "5.0".
    if (Same(used, v)) return QString();
    // 1.23456 shown as "1.235" is off by 0.00044, within half a last digit of 0.0005. The small
    // extra factor lets an exact half pass despite floating-point error.
    if (!above && !below && std::fabs(used - v) <= HalfLastDigit(s) * (1.0 + 1e-6))
        return name + t + QStringLiteral(" is rounded to ") + s + QStringLiteral(".");
    return name + why() + QStringLiteral("; ") + s + QStringLiteral(" is used.");
}

QString RefusalNote(const QString& what, const QString& typed, const QString& kept) {
    return QStringLiteral("\"") + typed.trimmed() + QStringLiteral("\" is not a number. ") + Stays(what, kept);
}

}  // namespace modNumericEntry
