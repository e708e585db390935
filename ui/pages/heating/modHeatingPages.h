// What the heating characterization pages share: the rules their displays
// follow (the power box's format, the state lights, the review tags, the
// recalibration buttons, the METS rows), found here as plain functions so each
// can be checked on its own, and the registration of the pages by name with
// the main page and the other test areas.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class Form;

namespace modHeatingPages {

// The upper heating-power limit in W: maximum heating voltage times the high
// current limit (SysInfo items 13 and 8), to the nearest whole number (a half
// to the even one); 0 when either is missing.
int32_t HeatingPowerMax(const Variant& sysInfo);
// The lower limit, named 0.1 W in the caption.
constexpr float kHeatingPowerMin = 0.099f;
// The power box's text for a value: empty below the lower limit or for 0, the
// upper limit as a whole number above it, else "#" from 100 W, "0.0" above
// 10 W and "0.00" up to 10 W.
QString FormatHeatingPower(float value, float minPower, int32_t maxPower);
// " Watts  (0.1 to <max>W)".
QString HeatingPowerCaption(int32_t maxPower);

// A record's state tag read back in a review: "H<n>" heating (n 1, 2, 3 give
// states 0, 2, 4, collection 0), "S<n>" short cooling n (state 0), "M<n>"
// mid cooling (state 2), "F" final cooling (state 6); a tag of more than two
// characters is at equilibrium, eqNum the number from its third character.
// Any other first character ("D") leaves state and collection alone.
void DecodeReviewTag(const QString& tag, int32_t& state, int16_t& collect, bool& bEq, double& eqNum);

// The light lit yellow for a state and collection count (-1 all red, 6 all
// green); one-pass mode runs heating, mid cooling and final cooling only.
int StateLightIndex(int32_t state, int16_t collect, bool onePass);

// Which recalibration buttons a state enables: recal type (2 thermocouple,
// 3 manual, any other none), the entry done, the Tr reading valid, every
// entry done.
struct RecalButtons {
    bool recal = false;
    bool repeatRecal = false;
    bool beginTest = false;
};
RecalButtons RecalButtonStates(int recalType, bool entryDone, bool trValid, bool allDone);

// The six rows of the METS analysis parameters: the caption, the range and
// whether the row takes only odd whole numbers.
struct METSRow {
    const char* caption;
    double minimum;
    double maximum;
    bool oddOnly;
    bool wholeOnly;
};
const std::array<METSRow, 6>& METSRows();
// Empty when the text is a value the row takes, else the message naming the
// row's range.
QString CheckMETSValue(int row, const QString& text);

// What the run page hands the graph page "frmHeatingCharTestGraphT".
class GraphPageLink {
public:
    virtual ~GraphPageLink() = default;
    virtual Form* Page() = 0;
    virtual void SetGrSaved(bool saved) = 0;
    virtual void RestoreQuadMode(bool quad) = 0;
    virtual void UpdateData(int channel, const Variant& grData) = 0;
    virtual void UpdatePwrData(const Variant& grPwrData) = 0;
    virtual void SetSaveFName(const QString& baseName) = 0;
    virtual void SetSetupFName(const QString& setupName) = 0;
    virtual void UpdateMETSData(const Variant& analysis, const Variant& metsParams) = 0;
    virtual void SetMETSData() = 0;
    virtual void SetNeedCoolingData(bool need) = 0;
    virtual void TestCompleted() = 0;
};
using GraphPageFactory = std::function<GraphPageLink*()>;
void SetGraphPageFactory(GraphPageFactory factory);
// The graph page, made on first use; null while none is part of the program.
GraphPageLink* GraphPage();

// The heating set-up, run pages by name; the main page's Heating
// Characterization button and the other set-up pages' Heating buttons find
// the set-up page, the resistance pages the run page.
void RegisterPages();
void UnregisterPages();

}  // namespace modHeatingPages
