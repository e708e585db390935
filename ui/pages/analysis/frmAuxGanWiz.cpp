/*
 * Estimates from seven typed values and the chosen fixture how accurate a measurement would be,
 * how much heating power it can use and how large the share of self-heating is. CalculateClick
 * passes the texts to ValidateInputs, which fills an Inputs record, and then that record to
 * CalculateEstimates, which returns finished texts. A change of any input or a click on a fixture
 * clears the results, so old figures do not stand beside new inputs. The arrays leave element 0
 * unused to match the boxes, which count from 1.
 */
#include "ui/pages/analysis/frmAuxGanWiz.h"
#include "ui/pages/analysis/modAnalysisPages.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"

#include <QGroupBox>
#include <QLabel>

#include <cmath>
#include <limits>

namespace {
constexpr int16_t kTaskGaNWizard = 7;

// A whole number of a 16-bit field, halves to even; false when it does not fit.
bool ToInteger(double v, int16_t& out) {
    // 32767.5 would round to the even 32768, one more than 16 bits hold, so the limit itself is
    // refused too.
    if (!std::isfinite(v) || std::fabs(v) >= 32767.5) return false;
    out = VB::CInt(Variant(v));
    return true;
}
bool ToSingle(double v, float& out) {
    // Tested before the cast, because converting a double beyond the float range is undefined in
    // C++.
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max())) return false;
    out = float(v);
    return true;
}
}  // namespace

frmAuxGanWiz::frmAuxGanWiz(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxGanWiz"), QStringLiteral("GaN MOSFET Test Wizard"), 11800, 9800, parent) {
    using namespace modPageFrame;
    QWidget* main = FrameMain;

    auto* fix = AddFrame(main, QStringLiteral("FrameFixType"), QStringLiteral("Type of Test Fixture"), 300, 100, 5600,
                         1100);
    const char* fixNames[2] = {"Rjc Liquid Fixture", "Rjb on PWB"};
    for (int i = 0; i < 2; ++i) {
        auto* o = OptFixType.Add(i, new OptionButton(QString(), QString::fromUtf8(fixNames[i]), fix));
        Twips::Move(o, 300 + 2700 * i, 450, 2500, 400);
        connect(o, &OptionButton::Click, this, [this] { ClearOutputs(); });
    }
    OptFixType(0)->SetValue(true);

    auto* inFrame = AddFrame(main, QStringLiteral("FrameInputs"), QStringLiteral("Input Parameters"), 300, 1400, 5600,
                             4600);
    const char* inNames[8] = {"",
                              "Max. Allowed Junction Temp.",
                              "Full-ON Resistance, Rds-on @ 25C",
                              "Temp. Change to Double RdsOn",
                              "Maximum Allowed Current, Ids",
                              "Estimated Device Rjc",
                              "Coolant Temperature",
                              "Selected Tj Sense Current"};
    const char* inUnits[8] = {"", "\u00B0C", "ohms", "\u00B0C", "A", "\u00B0C/W", "\u00B0C", "A"};
    AddNumberRows(inFrame, DevParams, QStringLiteral("LabelDevParam"), QStringLiteral("LabelDevUnit"), inNames, inUnits,
                  7, {200, 3200, 3500, 1100, 560});
    for (int i = 1; i <= 7; ++i) connect(DevParams(i), &TextBox::Change, this, [this] { ClearOutputs(); });

    auto* outFrame = AddFrame(main, QStringLiteral("FrameOutputs"), QStringLiteral("Estimated Test Accuracy"), 300, 6200,
                              5600, 2100);
    const char* outNames[4] = {"", " Rjc Measurement", "Maximum Heating Power", "Self-Heating Distortion"};
    const char* outUnits[4] = {"", "%", "W", "%"};
    AddNumberRows(outFrame, OutputEst, QStringLiteral("LabelOutputEst"), QStringLiteral("LabelOutputUnit"), outNames,
                  outUnits, 3, {200, 3200, 3500, 1100, 540});
    for (int i = 1; i <= 3; ++i) OutputEst(i)->SetLocked(true);

    rtfBoxInfo = AddInstructions(6300, 100, 5300, 7850);

    SonicClickCalcBtn = AddButton(main, QStringLiteral("SonicClickCalcBtn"), QStringLiteral("Calculate"), 3600, 8700,
                                  1800, 550);
    SonicClickClearBtn = AddButton(main, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), 6400, 8700, 1800,
                                   550);
    connect(SonicClickCalcBtn, &SonicClickButton::Click, this, [this] { CalculateClick(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { ClearClick(); });
}

frmAuxGanWiz::~frmAuxGanWiz() = default;

void frmAuxGanWiz::ActivatePage() {
    ToggleEnabled(SonicClickCalcBtn, true);
    rtfBoxInfo->SetTextRTF(modAnalysisPages::TaskInfoText(kTaskGaNWizard));
}

void frmAuxGanWiz::ClearOutputs() {
    // The null test covers a call that comes before the output boxes are built: the constructor
    // connects the fixture buttons and sets one of them earlier.
    for (int i = 1; i <= 3; ++i)
        if (OutputEst(i)) OutputEst(i)->SetText(QString());
}

void frmAuxGanWiz::ClearClick() {
    for (int i = 1; i <= 7; ++i) DevParams(i)->SetText(QString());
    ClearOutputs();
}

bool frmAuxGanWiz::ValidateInputs(const std::array<QString, 8>& b, Inputs& in) {
    auto val = [&](int i) { return VB::Val(b[size_t(i)]); };
    // Five degrees are held back from the typed limit, so 150 is calculated as 145 and an entry of
    // 55 just reaches the minimum of 50.
    if (!ToInteger(val(1) - 5.0, in.Tj) || in.Tj < 50) return false;
    if (!ToSingle(val(2), in.Rds) || in.Rds < 0.001f || in.Rds > 5.0f) return false;
    if (!ToInteger(val(3), in.Td) || in.Td < 50 || in.Td > 200) return false;
    if (!ToInteger(val(4), in.Ids) || in.Ids < 1) return false;
    // The limits are floats like the field. A typed 0.01 becomes a float slightly below 0.01 and
    // would fail against a double limit.
    if (!ToSingle(val(5), in.Rjc) || in.Rjc < 0.01f || in.Rjc > 50.0f) return false;
    if (!ToInteger(val(6), in.Tc) || in.Tc < 10 || in.Tc > 50) return false;
    if (!ToSingle(val(7), in.Is) || in.Is < 0.1f || in.Is > 20.0f) return false;
    // No heating power would be left: every result would divide by zero.
    if (in.Tj == in.Tc) return false;
    return true;
}

// Example for fixture 0 with Tj 145, Tc 25, Rds 0.05, Td 100, Ids 20, Rjc 0.5 and Is 1: pd is 2 *
// 400 * 0.05 * 120 / 100 = 48, pf is 120 / 1.3 = 92.3, so p is 48. Then k is 2700 and dv 0.00889,
// which gives "22.5", "48" and "0.1".
std::array<QString, 4> frmAuxGanWiz::CalculateEstimates(const Inputs& in, int fixture) {
    const float rf = fixture == 1 ? 15.0f : 0.8f;
    const double pd = 2.0 * double(in.Ids) * double(in.Ids) * double(in.Rds) * double(in.Tj - 25) / double(in.Td);
    const float pf = float(in.Tj - in.Tc) / (rf + in.Rjc);
    // The smaller of the device limit and the fixture limit counts. In the example above, fixture
    // 1 lowers pf to 120 / 15.5 = 7.7, which then sets the power.
    const double p = pd > double(pf) ? double(pf) : pd;
    const double k = 1.35 * double(in.Td) / (double(in.Rds) * double(in.Is));
    const float dv = float(p * double(in.Rjc) / k);
    std::array<QString, 4> out;
    out[1] = VB::Format(Variant(0.2 / double(dv)), QStringLiteral("0.0"));
    out[2] = VB::Format(Variant(p), QStringLiteral("#"));
    const float ratio = float(double(in.Is) * double(in.Is) * double(in.Rds) / p);
    out[3] = VB::Format(Variant(double(ratio) * 100.0), QStringLiteral("0.0"));
    return out;
}

// Input that fails the test brings a message and leaves the output boxes untouched.
void frmAuxGanWiz::CalculateClick() {
    std::array<QString, 8> boxes;
    for (int i = 1; i <= 7; ++i) boxes[size_t(i)] = DevParams(i)->Text();
    Inputs in;
    if (!ValidateInputs(boxes, in)) {
        Desktop::MsgBox(QStringLiteral("Input data is out of range"), Desktop::vbOKOnly, QStringLiteral("Invalid Data"));
        return;
    }
    const std::array<QString, 4> out = CalculateEstimates(in, OptFixType(1)->Value() ? 1 : 0);
    for (int i = 1; i <= 3; ++i) OutputEst(i)->SetText(out[size_t(i)]);
}
