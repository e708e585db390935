// "End Test Request": asks whether the current test, or all tests, are really
// to be stopped, and hands the answer to the run page.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmResistTestEndQuery : public Form {
    Q_OBJECT
public:
    explicit frmResistTestEndQuery(QWidget* parent = nullptr);
    ~frmResistTestEndQuery() override;
    static frmResistTestEndQuery& Instance();
    static bool Exists();

    // Called before every display: the question is about all tests when the
    // count is 2 or more and `all` is set.
    void SetQueryMess(int16_t& count, bool& all);
    // Answers No for the operator and closes the dialog (the test it asks
    // about has ended).
    void ScuttleEndQuery();
    bool AllTests() const { return mAllTests; }

    QLabel* QueryMsg = nullptr;
    SonicClickButton* SonicClickYesBtn = nullptr;
    SonicClickButton* SonicClickNoBtn = nullptr;

    void Answer(bool yes);

protected:
    void Form_Activate() override;

private:
    bool mAllTests = false;
};
