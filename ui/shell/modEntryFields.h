// Numeric entry fields and their up-down controls: the keystroke filters run
// from a field's change notification, the range clamp run when the field is
// left, arrow-key stepping and the decade-sized step of an up-down.
//
// A field is a TextBox or a MaskEdBox; any other control is left untouched.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <cstdint>

class MaskEdBox;
class QWidget;
class UpDown;

namespace modEntryFields {

// 38 (Up) adds Increment up to Max, 40 (Down) subtracts it down to Min.
void UpDownArrowKey(UpDown* upDown, int16_t keyCode);

// Removes the character before the caret when it is not one of `allowed`
// (case-sensitive) or the text is no longer a number; short beep.
void FilterAllowedChars(QWidget* field, const QString& allowed);

// Removes the character before the caret when the text is no longer a number
// (a lone "-" or "." is allowed); error sound.
void FilterNumericText(QWidget* field);

// An empty text becomes "0"; a value below the minimum or above the maximum is
// replaced by that limit, with the error sound unless quiet.
void ClampTextValue(QWidget* field, float minimum, float maximum, bool quiet = false);

// Loads a stored value: Empty changes nothing; a value outside Min..Max loads
// Min; with adaptStep the Increment becomes the upward decade step.
void SetUpDownValue(UpDown* upDown, const Variant& value, bool adaptStep = false);

// Change routine of an up-down's buddy: moves by a decade-sized step in the
// direction of the change (1, 2 .. 10, 20 .. 100, 200 ...). One busy flag for
// the whole program stops the nested call that writing Value raises. A
// change the operator is typing into the buddy steps nothing.
void AdaptUpDownStep(UpDown* upDown, int32_t newValue, int32_t& lastValue);

// The power of ten at or below v (downward) or strictly below v (upward, 1 up
// to 10), from 1 to 1000000.
int32_t DecadeStep(int32_t value, bool upward);

// A masked field whose whole text is selected each time it takes the focus,
// so that typing replaces the value.
void SelectAllOnFocus(MaskEdBox* field);

// The removal of the character before caret position s shared by the filters
// (the text unchanged when s is 0); s becomes s - 1, never below 0.
QString RemoveBeforeCaret(const QString& text, int& selStart);

}  // namespace modEntryFields
