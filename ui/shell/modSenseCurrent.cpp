/*
 * Derives the sense-current captions, choices and warnings of the set-up pages from the setup data
 * and system parameters in modGlobals. For the high-sense source the setup's amps field comes
 * first; only without it is the "@:" marker of the comment read, and HiSenseFromComment then
 * stores the amps so that later calls find them in the field. LayoutSenseCurrentOptions builds on
 * this by running CheckHiSenseSource before it reads gHiSenseInUse. The calibration check stands
 * apart and compares the option's milliamperes with the setup's calibration value.
 */
#include "ui/shell/modSenseCurrent.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"

#include <QWidget>

namespace modSenseCurrent {

namespace {

// An empty Variant stands both for "no setup loaded" and for a field outside the array's bounds;
// NumberOf turns it into 0.
Variant SetupValue(int field) {
    const Variant& s = modGlobals::G().gSetupData;
    if (!s.isArray()) return Variant();
    const VBArray& a = s.array();
    if (field < a.LBound() || field > a.UBound()) return Variant();
    return a.get(field);
}

// Without a setup array, or with a field outside its bounds, the value is dropped silently.
void SetSetupValue(int field, const Variant& v) {
    Variant& s = modGlobals::G().gSetupData;
    if (!s.isArray()) return;
    VBArray& a = s.array();
    if (field < a.LBound() || field > a.UBound()) return;
    a.set(field, v);
}

// Text that is no number counts as 0, which the callers here read as "no high-sense current".
double NumberOf(const Variant& v) {
    try {
        return v.isEmpty() ? 0.0 : VB::CDbl(v);
    } catch (...) {
        return 0.0;
    }
}

double HiSenseAmps() { return NumberOf(SetupValue(kSHiSenseAmps)); }

QString AmpsText(double amps) { return VB::Format(Variant(amps), QStringLiteral("0.00")) + QStringLiteral("A"); }

// Reduced to single precision because the calibration value is a single too: the two are compared
// with ==, and 0.1 as a double differs from 0.1 as a float.
float OptionMa(int option) { return VB::CSng(Variant(VB::Val(modIniFiles::SenseCurrentMaText(option)))); }

QString CommentOf(QWidget* page) {
    if (!page) return QString();
    auto* box = page->findChild<TextBox*>(QStringLiteral("SetupFileComment"));
    return box ? box->Text() : QString();
}

}  // namespace

// Examples: 50 gives 0.5 and so "500 µA", 5000 gives "50 mA", 100000 gives 1000 and so "1 A". A
// value that CDbl rejects throws; LayoutSenseCurrentOptions catches that.
QString FormatSenseCurrent(const Variant& value) {
    const double x = VB::CDbl(value) / 100.0;
    if (x >= 1000) return VB::CStr(Variant(x / 1000.0)) + QStringLiteral(" A");
    if (x >= 1) return VB::CStr(Variant(x)) + QStringLiteral(" mA");
    return VB::CStr(Variant(x * 1000.0)) + QString::fromUtf8(" \u00B5A");
}

int16_t CheckSenseCurrentMatch(bool& allowCancel, std::optional<int> optionIndex) {
    int16_t result = 1;
    try {
        // An empty calibration value becomes 0, and 0 skips the comparison below.
        const float c = VB::CSng(SetupValue(kSSenseICalVal).isEmpty() ? Variant(0) : SetupValue(kSSenseICalVal));
        const int option = optionIndex ? *optionIndex : VB::CInt(SetupValue(kSSenseI));
        const float s = OptionMa(option);
        if (c == 0 || s == c) return 1;
        QString msg = QStringLiteral("Warning: a sense current of ") + VB::Format(Variant(c), QStringLiteral("#")) +
                      QStringLiteral(" mA was used to calibrate this device.  The selected sense current is now ") +
                      VB::Format(Variant(s), QStringLiteral("#")) +
                      QStringLiteral(" mA.  This inconsistency will cause erroneous Tj data.");
        bool offered = false;
        // The advice depends on whether one of the three options already offers the calibration
        // current: if so it need only be selected, else the adjustable current must be set first.
        for (int i = 0; i <= 2 && !offered; ++i) offered = OptionMa(i) == c;
        if (offered) msg += QStringLiteral("  Change the selected sense current accordingly.");
        else
            msg += QStringLiteral("  Set Adj Sense Current in System Options to ") + VB::CStr(Variant(c)) +
                   QStringLiteral(" mA and select it accordingly in the Setup file.");
        const int answer =
            Desktop::MsgBox(msg, Desktop::vbExclamation | (allowCancel ? Desktop::vbOKCancel : Desktop::vbOKOnly));
        result = answer == Desktop::vbOK ? 1 : 2;
    } catch (...) {
        // The check never stops a run on its own failure.
    }
    return result;
}

// Example: in "Lot 7 @:2.50A" the marker is at position 7, the rest from position 9 is "2.50A",
// and 2.5 is stored in the amps field. The text is returned as typed, whereas a later call that
// finds the stored amps returns it with two decimals.
QString HiSenseFromComment(const QString& comment) {
    const double amps = HiSenseAmps();
    if (amps > 0) return AmpsText(amps);
    const int p = VB::InStr(comment, QStringLiteral("@:"));
    // p + 1 is the position of the colon, so the difference counts the characters after the
    // marker; a current needs at least one digit and the "A".
    if (p > 0 && comment.size() - (p + 1) >= 2) {
        const QString rest = VB::Mid(comment, p + 2);
        const int a = VB::InStr(rest, QStringLiteral("A"));
        if (a >= 2) {
            const QString text = VB::Left(rest, a);
            SetSetupValue(kSHiSenseAmps, Variant(VB::Val(text)));
            return text;
        }
    }
    return QString();
}

// Not a pure check: through HiSenseFromComment it can also fill the setup's amps field. quiet
// suppresses only the message, not the flag.
void CheckHiSenseSource(QWidget* page, bool& quiet) {
    const QString comment = CommentOf(page);
    const double amps = HiSenseAmps();
    const QString t = amps > 0 ? AmpsText(amps) : HiSenseFromComment(comment);
    if (!t.isEmpty()) {
        if (!quiet)
            Desktop::MsgBox(QStringLiteral("Verify that the High Sense Current Source is connected to a USB port (COM6)"),
                            Desktop::vbExclamation);
        modGlobals::G().gHiSenseInUse = true;
    } else {
        modGlobals::G().gHiSenseInUse = false;
    }
}

void LayoutSenseCurrentOptions(QWidget* page) {
    if (!page) return;
    // Must come first: it refreshes gHiSenseInUse and stores the amps of a comment marker, which
    // the caption below reads.
    CheckHiSenseSource(page, true);
    const bool inUse = modGlobals::G().gHiSenseInUse;
    if (auto* first = ControlArrays::Find<OptionButton>(page, QStringLiteral("SenseCurrent"), 0)) {
        if (inUse) {
            Twips::SetWidth(first, 4200);
            first->SetCaption(QStringLiteral("  Hi-Sense Current: ") + AmpsText(HiSenseAmps()));
        } else {
            Twips::SetWidth(first, 1200);
            const Variant& p = modGlobals::G().gSysParams;
            QString caption;
            // A system parameter that cannot be read or converted leaves the caption empty instead
            // of breaking the page layout.
            try {
                caption = FormatSenseCurrent(p.array().get(kSP_FixedSense1));
            } catch (...) {
            }
            first->SetCaption(caption);
        }
    }
    for (int i = 1; i <= 2; ++i)
        if (auto* option = ControlArrays::Find<OptionButton>(page, QStringLiteral("SenseCurrent"), i))
            option->setVisible(!inUse);
}

// The match is on exact text: 2.5 amps becomes "2.50A" and must equal an entry of gHiSenseRanges
// character for character.
int16_t HiSenseRangeIndex(QString& comment) {
    const double amps = HiSenseAmps();
    const QString t = amps > 0 ? AmpsText(amps)
                               : VB::LTrim(VB::Mid(comment, VB::InStr(comment, QStringLiteral("@:")) + 2));
    const auto& ranges = modGlobals::G().gHiSenseRanges;
    for (int i = 0; i < int(ranges.size()); ++i)
        if (ranges[size_t(i)] == t) return int16_t(i);
    return 0;
}

}  // namespace modSenseCurrent
