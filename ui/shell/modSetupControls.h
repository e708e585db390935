// The header every set-up page shares (setup-file combo, device-type combo,
// comment, compensation-type pair, sense-current options), its device-type and
// channel combos, and the checks that must pass before a setup is saved or a
// test is started.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <QWidget>

#include <array>

class ComboBox;

namespace modSetupControls {

// Members 1..8 (entry 0 unused; null = absent): 1 setup-file combo, 2
// device-type combo, 3 comment text box, 4 and 5 the compensation pair, 6..8
// the sense-current option buttons.
using HeaderControls = std::array<QWidget*, 9>;
// Members 1..5 (entry 0 unused): setup name, device-type index, comment,
// compensation type, sense-current option index.
using HeaderValues = std::array<Variant, 6>;

void LoadSetupHeaderControls(const HeaderControls& controls, const HeaderValues& values);
// Adds the device-type names (item data = index) without clearing, then fits
// the drop-down.
void FillDeviceTypeCombo(ComboBox* combo);
// False (with a message) for "Undesignated".
bool CheckDeviceType(const QString& deviceType);
// True when one row has a slope and an offset that are both non-zero numbers.
bool CheckSlopeOffset(const Variant& cal);
// False (with a message) when a data file is required and none is named.
bool CheckDataFileGiven(bool& required, const QString& dataFile);
inline bool CheckDataFileGiven(bool&& required, const QString& dataFile) {
    bool r = required;
    return CheckDataFileGiven(r, dataFile);
}
// The numbers of the active channels (entries 1..8); the given channel
// selected when listed, else the first.
void FillActiveChannelCombo(ComboBox* combo, const std::array<bool, 9>& active, int channel = -1);
// "1" to "8", the first selected.
void FillChannelNumbers(ComboBox* combo);

}  // namespace modSetupControls
