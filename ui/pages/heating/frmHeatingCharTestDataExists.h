// "Choose Data File Option": the data file named in the heating setup exists
// already; Review replays it, Overwrite runs a new test in its place. The
// dialog hides itself and keeps its answer for the set-up page to read.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;

class frmHeatingCharTestDataExists : public Form {
    Q_OBJECT
public:
    explicit frmHeatingCharTestDataExists(QWidget* parent = nullptr);
    ~frmHeatingCharTestDataExists() override;
    static frmHeatingCharTestDataExists& Instance();
    static bool Exists();

    bool OK() const { return mOK; }
    int SelReviewMode() const { return mSelReviewMode; }
    // Shows the dialog modally over `owner` and returns when it is hidden.
    void ShowFor(Form* owner);

    QLabel* LabelDataExists = nullptr;
    QGroupBox* FrameOptions = nullptr;
    ControlArray<OptionButton> OptionTestFile{QStringLiteral("OptionTestFile")};
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

    void Continue_Click();
    void Cancel_Click();

protected:
    void Form_Activate() override;

private:
    bool mReselect = true;
    bool mOK = false;
    int mSelReviewMode = 0;
};
