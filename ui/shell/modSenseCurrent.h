// Sense-current options of the set-up pages and the high-sense current
// source: the option captions, the check that a setup uses the high-sense
// source (its amps field or an "@:" marker in its comment), the source range
// to select, and the warning when the selected sense current differs from the
// one the device was calibrated with.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace modSenseCurrent {

// Caption of a sense current given in hundredths of a milliampere: " A" from
// 1000 mA, " mA" from 1 mA, else " µA".
QString FormatSenseCurrent(const Variant& value);

// 1 to go on, 2 when the operator cancelled the mismatch warning. Without an
// option index the setup's selected option is compared.
int16_t CheckSenseCurrentMatch(bool& allowCancel, std::optional<int> optionIndex = std::nullopt);
inline int16_t CheckSenseCurrentMatch(bool&& allowCancel, std::optional<int> optionIndex = std::nullopt) {
    bool a = allowCancel;
    return CheckSenseCurrentMatch(a, optionIndex);
}

// Sets gHiSenseInUse from the setup's amps field or the page's comment
// (SetupFileComment); unless quiet reminds to connect the source.
void CheckHiSenseSource(QWidget* page, bool& quiet);
inline void CheckHiSenseSource(QWidget* page, bool&& quiet) {
    bool q = quiet;
    CheckHiSenseSource(page, q);
}

// The high-sense current text ("2.50A"), empty when none; a comment marker
// stores its current into the setup's amps field.
QString HiSenseFromComment(const QString& comment);

// Captions and visibility of the page's SenseCurrent options 0..2.
void LayoutSenseCurrentOptions(QWidget* page);

// Index 0..3 of the setup's high-sense current among gHiSenseRanges (0 when
// none matches).
int16_t HiSenseRangeIndex(QString& comment);
inline int16_t HiSenseRangeIndex(const QString& comment) {
    QString c = comment;
    return HiSenseRangeIndex(c);
}

}  // namespace modSenseCurrent
