/*
 * Holds the display and input rules of the heating pages as functions that work from their
 * arguments alone, plus two pieces of wiring. The rules turn limits, values, tags and states into
 * text, light numbers and button flags, and touch no controls. The wiring keeps a replaceable
 * factory for the graph page and registers the set-up and run pages by name, so that other areas
 * can open them without knowing their classes.
 */
#include "ui/pages/heating/modHeatingPages.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modNumericEntry.h"

#include <cmath>

namespace modHeatingPages {

namespace {
// Reads a number leniently: empty, null, array or unconvertible values count as 0, so callers need
// no error handling.
double Num(const Variant& v) {
    try {
        if (v.isEmpty() || v.isNull() || v.isArray()) return 0.0;
        return VB::Val(VB::CStr(v));
    } catch (...) {
        return 0.0;
    }
}
// Gives an empty Variant unless v is a one-dimensional array that has item i; Num then turns that
// into 0.
Variant Item(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}
}  // namespace

int32_t HeatingPowerMax(const Variant& sysInfo) {
    const double volts = Num(Item(sysInfo, kSysInfoHtgVoltMax));
    const float amps = float(Num(Item(sysInfo, kSysInfoCurrHi)));
    const double p = volts * double(amps);
    // A missing item makes the product 0 and ends here, as do negative and non-finite products.
    // The cap below keeps the cast to int32_t within range.
    if (!std::isfinite(p) || p <= 0) return 0;
    if (p > 2147483647.0) return 2147483647;
    return int32_t(std::nearbyint(p));
}

// The order of the tests matters, since each branch relies on the earlier ones having failed.
// Exactly 10 gives "10.00", 10.5 gives "10.5" and 150.4 gives "150".
QString FormatHeatingPower(float value, float minPower, int32_t maxPower) {
    QString text;
    if (!std::isfinite(value) || value < minPower) text = QString();
    else if (value > float(maxPower)) text = VB::Format(Variant(int32_t(maxPower)), QStringLiteral("#"));
    else if (value >= 100.0f) text = VB::Format(Variant(value), QStringLiteral("#"));
    else if (value > 10.0f) text = VB::Format(Variant(value), QStringLiteral("0.0"));
    else text = VB::Format(Variant(value), QStringLiteral("0.00"));
    // Catches text that rounds to zero, such as 0.004 shown as "0.00" when minPower is 0, as well
    // as the empty text from above.
    if (VB::Val(text) == 0.0) return QString();
    return text;
}

QString HeatingPowerCaption(int32_t maxPower) {
    return QStringLiteral(" Watts  (0.1 to ") + VB::Format(Variant(maxPower), QStringLiteral("#")) + QStringLiteral("W)");
}

// The count is the single character after the letter, and anything from the third character on is
// the equilibrium number: "S25" gives collect 2, bEq true and eqNum 5. bEq is reset on every call,
// but eqNum keeps the caller's value for shorter tags. An "H" whose digit isn't 1, 2 or 3 clears
// collect and leaves state unchanged.
void DecodeReviewTag(const QString& tag, int32_t& state, int16_t& collect, bool& bEq, double& eqNum) {
    bEq = false;
    int n = 0;
    if (tag.size() > 1) n = int(std::nearbyint(VB::Val(tag.mid(1, 1))));
    if (tag.size() > 2) {
        bEq = true;
        eqNum = VB::Val(tag.mid(2));
    }
    if (tag.isEmpty()) return;
    switch (tag.at(0).toUpper().unicode()) {
    case 'H':
        collect = 0;
        if (n == 1) state = kHCStateRampUp1;
        else if (n == 2) state = kHCStateRampUp2;
        else if (n == 3) state = kHCStateRampUp3;
        break;
    case 'S':
        collect = int16_t(n);
        state = kHCStateRampUp1;
        break;
    case 'M':
        collect = int16_t(n);
        state = kHCStateRampUp2;
        break;
    case 'F':
        collect = 0;
        state = kHCStateRampDown;
        break;
    default: break;
    }
}

// Up to state 1 the collection count itself is the light number, so state 0 with collect 2 lights
// 2. One-pass mode ignores the count and gives 0 below state 1 and 4 at state 1.
int StateLightIndex(int32_t state, int16_t collect, bool onePass) {
    if (state < 1) return onePass ? 0 : collect;
    if (state == 1) return onePass ? 4 : collect;
    if (state <= 5) return 4;
    if (state == 6) return 5;
    return 6;
}

// Begin Test depends on allDone and not on trValid. The manual type never offers a repeat, and an
// unknown type leaves all three flags false.
RecalButtons RecalButtonStates(int recalType, bool entryDone, bool trValid, bool allDone) {
    RecalButtons b;
    if (recalType == kRecalTypeTc) {
        if (!entryDone) b.recal = trValid;
        else {
            b.repeatRecal = trValid;
            b.beginTest = allDone;
        }
    } else if (recalType == kRecalTypeManual) {
        if (!entryDone) b.recal = trValid;
        else b.beginTest = allDone;
    }
    return b;
}


// The order is fixed by use: the dialog and CheckMETSValue address these rows by index, and the
// dialog stores row i as item i of its array.
const std::array<METSRow, 6>& METSRows() {
    static const std::array<METSRow, 6> rows = {{
        {"Low-Pass Filter Length:", 3, 41, true, true},
        {"METS Kernel Order:", 3, 39, true, true},
        {"Differentiator Length:", 3, 13, false, true},
        {"Exponentials per Decade:", 1, 20, false, true},
        {"Heuristic Filter Pts/Decade:", 5, 30, false, true},
        {"Struct. Function Y-Cutoff Log:", 0, 7, false, true},
    }};
    return rows;
}

// An unknown row gives an empty string, the same answer as a valid value. For row 0 the text "4"
// gives "Error: Low-Pass Filter Length must be 3 thru 41 odd."
QString CheckMETSValue(int row, const QString& text) {
    if (row < 0 || row >= int(METSRows().size())) return QString();
    const METSRow& r = METSRows()[size_t(row)];
    QString name = QString::fromLatin1(r.caption);
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    const QString range = QStringLiteral("%1 thru %2%3")
                              .arg(int(r.minimum))
                              .arg(int(r.maximum))
                              .arg(r.oddOnly ? QStringLiteral(" odd") : QString());
    const QString message = QStringLiteral("Error: ") + name + QStringLiteral(" must be ") + range + QStringLiteral(".");
    // A text that is not wholly a number ("9," of "9,709") is none.
    double v = 0.0;
    if (!modNumericEntry::WhollyNumber(text, &v)) return message;
    // The floor comparison refuses fractions and also NaN, which never equals itself. The range
    // test has to come before the cast in the parity test, so that the cast sees small whole
    // numbers.
    if (v != std::floor(v) || v < r.minimum || v > r.maximum) return message;
    if (r.oddOnly && (int64_t(v) % 2) == 0) return message;
    return QString();
}

namespace {
// A function-local static is built on first use, so a factory may be set even while other static
// objects are still being initialised.
GraphPageFactory& GraphFactory() {
    static GraphPageFactory f;
    return f;
}
}  // namespace

void SetGraphPageFactory(GraphPageFactory factory) { GraphFactory() = std::move(factory); }
GraphPageLink* GraphPage() { return GraphFactory() ? GraphFactory()() : nullptr; }

// The lambdas delay Instance() until a page is asked for, so registering builds no page.
// UnregisterPages must clear the same three entries with empty factories.
void RegisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmHeatingCharTestSetup"),
                                      [] { return &frmHeatingCharTestSetup::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmHeatingCharTestSetup"),
                                   [] { return &frmHeatingCharTestSetup::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmHeatingCharTestRun"), [] { return &frmHeatingCharTestRun::Instance(); });
}

void UnregisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmHeatingCharTestSetup"), {});
    modResistPages::SetPageFactory(QStringLiteral("frmHeatingCharTestSetup"), {});
    modResistPages::SetPageFactory(QStringLiteral("frmHeatingCharTestRun"), {});
}

}  // namespace modHeatingPages
