// "GaN MOSFET Test Wizard": from seven device and set-up parameters, the
// largest heating power a thermal test of a GaN transistor may use, the
// expected accuracy of its junction-to-case resistance and the distortion of
// the sense current's own heating, on a liquid fixture or a circuit board.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QStringList>

#include <array>
#include <cstdint>

class OptionButton;
class QLabel;
class RichTextBox;
class SonicClickButton;
class TextBox;

class frmAuxGanWiz : public AnalysisPage {
    Q_OBJECT
public:
    static frmAuxGanWiz& Instance() { return AnalysisPage::Instance<frmAuxGanWiz>(); }
    static bool Exists() { return AnalysisPage::Exists<frmAuxGanWiz>(); }
    explicit frmAuxGanWiz(QWidget* parent = nullptr);
    ~frmAuxGanWiz() override;

    // The validated inputs of the calculation.
    struct Inputs {
        int16_t Tj = 0;   // junction limit less 5, degC
        float Rds = 0;    // ohms at 25 degC
        int16_t Td = 0;   // degC to double Rds
        int16_t Ids = 0;  // A
        float Rjc = 0;    // degC/W
        int16_t Tc = 0;   // coolant, degC
        float Is = 0;     // sense current, A
    };
    // Boxes 1..7 (element 0 unused); false at the first value out of its
    // range, or when no heating power is left (junction limit less 5 at the
    // coolant temperature).
    static bool ValidateInputs(const std::array<QString, 8>& boxes, Inputs& in);
    // Result texts 1..3 (element 0 unused) for the fixture (0 liquid, 1 PWB).
    static std::array<QString, 4> CalculateEstimates(const Inputs& in, int fixture);

    void CalculateClick();
    void ClearClick();

    ControlArray<OptionButton> OptFixType{QStringLiteral("OptFixType")};
    ControlArray<TextBox> DevParams{QStringLiteral("DevParams")};
    ControlArray<TextBox> OutputEst{QStringLiteral("OutputEst")};
    RichTextBox* rtfBoxInfo = nullptr;
    SonicClickButton* SonicClickCalcBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;

protected:
    void ActivatePage() override;

private:
    void ClearOutputs();
};
