// "METS Analysis Parameters": six rows of the METS analysis parameters
// (filter length, kernel order, differentiator length, exponentials per
// decade, heuristic filter points per decade, structure-function cut-off)
// with Defaults. It edits an array and talks to no server object; the caller
// reads CurrParams after an OK.
//
// OK refuses, naming the row's range, a value outside a row's range, an even
// value in the two odd-only rows, or a text that is no number; the dialog then
// stays open.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;

class frmSystemMETSParams : public Form {
    Q_OBJECT
public:
    explicit frmSystemMETSParams(QWidget* parent = nullptr);
    ~frmSystemMETSParams() override;
    static frmSystemMETSParams& Instance();
    static bool Exists();

    Variant CurrParams() const;
    void SetCurrParams(const Variant& params);
    void SetDefaultParams(const Variant& params);
    bool OKHit() const { return mOKHit; }

    ControlArray<QLabel> lblParams{QStringLiteral("lblParams")};
    ControlArray<TextBox> txtBoxParams{QStringLiteral("txtBoxParams")};
    ControlArray<UpDown> UpDownParams{QStringLiteral("UpDownParams")};
    QLabel* LabelError = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickDefaultsBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

    void OK_Click();
    void Cancel_Click();
    void Defaults_Click();

protected:
    void Form_Activate() override;

private:
    void ShowMetsParams();
    void ReadMetsParams();
    void Spin(int row, bool up);

    Variant mCurrParams;
    Variant mDefaultParams;
    bool mOKHit = false;
};
