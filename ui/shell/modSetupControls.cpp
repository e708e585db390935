/*
 * Fills the header and channel controls shared by the set-up pages and runs the checks that
 * precede saving or starting. Stored values pass through helpers that replace a failed conversion
 * with a fallback, so a bad setup value leads to a default choice and not to an exception. The
 * device-type combo links its entries to gDeviceTypes by item data, so FillDeviceTypeCombo has to
 * fill it before LoadSetupHeaderControls can select in it. A failed check has already shown its
 * message when it returns false.
 */
#include "ui/shell/modSetupControls.h"

#include "common/VBConv.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/TextBox.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modGlobals.h"

namespace modSetupControls {

namespace {

const QString kTitle = QStringLiteral("Quorvane");

int IntOf(const Variant& v, int fallback) {
    try {
        return VB::CInt(v);
    } catch (...) {
        return fallback;
    }
}

QString TextOf(const Variant& v) {
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}

// Blank, non-numeric and zero entries are treated alike, as not given.
bool NonZeroNumber(const Variant& v) {
    if (v.isEmpty() || !VB::IsNumeric(v)) return false;
    try {
        return VB::CDbl(v) != 0;
    } catch (...) {
        return false;
    }
}

}  // namespace

void LoadSetupHeaderControls(const HeaderControls& controls, const HeaderValues& values) {
    // qobject_cast gives null for an absent control as well as for one of another type, so either
    // is skipped.
    if (auto* setups = qobject_cast<ComboBox*>(controls[1])) {
        setups->Clear();
        for (const QString& name : modFileLists::ListDataFiles(QString(), modFileLists::kSetupSuffix))
            setups->AddItem(name);
        const QString wanted = TextOf(values[1]);
        // Stays -1 when the setup file is not in the list, which leaves no entry selected. The
        // comparison is case-sensitive.
        int index = -1;
        for (int i = 0; i < setups->ListCount(); ++i)
            if (setups->List(i) == wanted) {
                index = i;
                break;
            }
        setups->SetListIndex(index);
    }
    if (auto* types = qobject_cast<ComboBox*>(controls[2])) {
        const Variant& list = modGlobals::G().gDeviceTypes;
        // Without a type list the bound is -1, so whatever index is stored becomes 0. With an
        // upper bound of 5, a stored 9 becomes 0 as well.
        const int last = list.isArray() ? list.array().UBound() : -1;
        int n = IntOf(values[2], 0);
        if (n < 0 || n > last) n = 0;
        // Searches by item data because an entry's position in the combo need not equal its
        // device-type index. Without a match the selection stays as it was.
        for (int i = 0; i < types->ListCount(); ++i)
            if (types->ItemData(i) == n) {
                types->SetListIndex(i);
                break;
            }
    }
    if (auto* comment = qobject_cast<TextBox*>(controls[3])) comment->SetText(TextOf(values[3]));
    auto* linear = qobject_cast<OptionButton*>(controls[4]);
    auto* tabular = qobject_cast<OptionButton*>(controls[5]);
    if (linear && tabular) {
        if (IntOf(values[4], 0) == 1) tabular->SetValue(true);
        else linear->SetValue(true);
    }
    auto* s0 = qobject_cast<OptionButton*>(controls[6]);
    auto* s1 = qobject_cast<OptionButton*>(controls[7]);
    auto* s2 = qobject_cast<OptionButton*>(controls[8]);
    if (s0 && s1 && s2) {
        const int k = IntOf(values[5], 0);
        // A value other than 1 or 2, including one that could not be converted, selects the first
        // option.
        OptionButton* pick = k == 1 ? s1 : k == 2 ? s2 : s0;
        if (!pick->Value()) pick->SetValue(true);
    }
}

void FillDeviceTypeCombo(ComboBox* combo) {
    if (!combo) return;
    const Variant& list = modGlobals::G().gDeviceTypes;
    if (list.isArray()) {
        const VBArray& a = list.array();
        for (int i = a.LBound(); i <= a.UBound(); ++i) {
            combo->AddItem(TextOf(a.get(i)));
            // NewIndex refers to the entry just added, so it must be read before another AddItem.
            combo->SetItemData(combo->NewIndex(), i);
        }
    }
    modFileLists::FitComboDropDown(combo);
}

bool CheckDeviceType(const QString& deviceType) {
    if (deviceType != QStringLiteral("Undesignated")) return true;
    Desktop::MsgBox(QStringLiteral("You must specify a device type to continue. \"Undesignated\" is not allowed!"),
                    Desktop::vbExclamation, kTitle);
    return false;
}

// Slope and offset are columns 1 and 2 and must both be set in the same row: a slope in row 1 and
// an offset in row 2 do not pass. A row 0 is ignored.
bool CheckSlopeOffset(const Variant& cal) {
    if (cal.isArray() && cal.array().dims() == 2) {
        const VBArray& a = cal.array();
        if (a.LBound(2) <= 1 && a.UBound(2) >= 2)
            for (int i = std::max(1, a.LBound(1)); i <= a.UBound(1); ++i)
                if (NonZeroNumber(a.get(i, 1)) && NonZeroNumber(a.get(i, 2))) return true;
    }
    Desktop::MsgBox(QStringLiteral("You must specify a calibration slope and offset for at least 1 channel to continue."),
                    Desktop::vbExclamation, kTitle);
    return false;
}

bool CheckDataFileGiven(bool& required, const QString& dataFile) {
    // A name made up only of spaces counts as missing.
    if (required && dataFile.trimmed().isEmpty()) {
        Desktop::MsgBox(QStringLiteral("No data file is specified."), Desktop::vbOKOnly, kTitle);
        return false;
    }
    return true;
}

void FillActiveChannelCombo(ComboBox* combo, const std::array<bool, 9>& active, int channel) {
    if (!combo) return;
    combo->Clear();
    for (int ch = 1; ch <= 8; ++ch)
        if (active[size_t(ch)]) combo->AddItem(QString::number(ch));
    if (combo->ListCount() == 0) {
        combo->SetListIndex(-1);
        return;
    }
    // The first entry is selected before the search, so a channel that is not listed leaves it in
    // place. Positions are not channel numbers: with channels 2 and 5 active, channel 5 is at
    // position 1.
    combo->SetListIndex(0);
    if (channel == -1) return;
    for (int i = 0; i < combo->ListCount(); ++i)
        if (combo->List(i).toInt() == channel) {
            combo->SetListIndex(i);
            return;
        }
}

void FillChannelNumbers(ComboBox* combo) {
    if (!combo) return;
    combo->Clear();
    for (int ch = 1; ch <= 8; ++ch) combo->AddItem(QString::number(ch));
    combo->SetListIndex(0);
}

}  // namespace modSetupControls
