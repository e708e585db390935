// Typed numbers: the one rule every numeric box of the pages follows.
//
// A box declared here is judged when the operator leaves it (or presses a
// function key or Enter in it), on what was typed into it, the characters a
// keystroke filter took out again included (the box keeps that record,
// TypedText), so "-5" and "1e30" are judged as typed, not as the "5" and
// "130" the filter left:
//  - a text that is not wholly a number ("9,709", "12abc", "abc", "1e") is
//    refused: the box goes back to the value it showed before, and the
//    status bar says so ("\"9,709\" is not a number. Pulse magnitude stays
//    0.030.");
//  - a number is handed to the page's own repair (the clamp and format its
//    LostFocus and Validate run); when the value the box then shows is not
//    the one typed, the status bar says why, in words about the value
//    ("Pulse magnitude: 1e30 is above its maximum of 10; 10.0 is used.");
//  - a box shown by an up-down reads it back: the number typed becomes the
//    up-down's value (the nearer limit outside its range), and the box shows
//    that value, so what the box shows is what the page uses.
// A repair the page makes while it loads a box (a quiet clamp) says nothing.
// A box the page has no handling of on leaving is judged where the page uses
// it (Spec::checkedBy): the page refuses it there (WhollyNumber).
#pragma once

#include <QPair>
#include <QString>

#include <functional>

class QAbstractButton;
class QWidget;
class UpDown;

namespace modNumericEntry {

// True when the text, blanks around it aside, is a number and nothing else:
// an optional sign, digits with at most one decimal point ("." whatever the
// locale), an optional exponent. No thousands separators, no unit. The value
// comes back in `value` (finite).
bool WhollyNumber(const QString& text, double* value = nullptr);

struct Spec {
    Spec(const QString& what, UpDown* spin = nullptr) : what(what), spin(spin) {}
    QString what;                      // the value as the notes name it: "Pulse magnitude"
    UpDown* spin;                      // the up-down whose value the box shows and the page uses
    std::function<double()> scale;     // spin value = typed number x scale (default 1)
    std::function<void()> showSpin;    // writes the spin's value into the box (default: the buddy's own text)
    bool live = false;                 // a whole number typed in the spin's range is its value at once
    bool refuseOutside = false;        // a number outside the spin's range is refused, not set to the limit
    std::function<QPair<double, double>()> limits;  // the range the page's own repair keeps (for the notes)
    QAbstractButton* checkedBy = nullptr;  // no handling on leaving: the page refuses the box at this button
    bool identifier = false;           // digits naming something (a device), not a value: the filter is the rule
};

// True when the text is the spin's value as its buddy shows it ("250").
bool HoldsSpinValue(const QString& text, const UpDown* spin);

// Puts the box under the rule. The box is a TextBox or a MaskEdBox.
void Declare(QWidget* box, const Spec& decl);
// The declaration of a box, null for one not declared.
const Spec* Declared(const QWidget* box);

// The clamp of the page's repair (modEntryFields::ClampTextValue). Outside
// the leaving of the box and when not quiet (the page gathering its values),
// a changed value is said in the status bar; quiet, nothing is said.
void ClampTextValue(QWidget* field, float minimum, float maximum, bool quiet = false);

// The note the status bar shows for a value typed (or held) as `typed` that
// the box now shows as `shown`; empty when the value is the one typed.
// `limits` is the range the repair kept, when known.
QString RepairNote(const QString& what, const QString& typed, const QString& shown,
                   const QPair<double, double>* limits);
// "\"9,709\" is not a number." followed by what the box keeps.
QString RefusalNote(const QString& what, const QString& typed, const QString& kept);

}  // namespace modNumericEntry
