// "End Test Request": asks whether the running heating characterization is
// really to be stopped and hands the answer to the run page.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmHeatingCharTestEndQuery : public Form {
    Q_OBJECT
public:
    explicit frmHeatingCharTestEndQuery(QWidget* parent = nullptr);
    ~frmHeatingCharTestEndQuery() override;
    static frmHeatingCharTestEndQuery& Instance();
    static bool Exists();

    // Answers No for the operator and closes the dialog (the test ended).
    void ScuttleEndQuery();
    void Answer(bool yes);

    QLabel* QueryMsg = nullptr;
    SonicClickButton* SonicClickYesBtn = nullptr;
    SonicClickButton* SonicClickNoBtn = nullptr;

protected:
    void Form_Activate() override;
};
