// "Options for Stopping Test": the small modal question of the power-cycling
// set-up page's Continue, "Initiating a New Test" or "Resuming an Existing
// Test" with the test's parameters. Yes and No tell the set-up page (its
// SetRetCode and SetOutToInitRes); closing the window otherwise answers No.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class QPlainTextEdit;
class SonicClickButton;

class frmPwrCycInitResume : public Form {
    Q_OBJECT
public:
    static frmPwrCycInitResume& Instance();
    static bool Exists();
    explicit frmPwrCycInitResume(QWidget* parent = nullptr);
    ~frmPwrCycInitResume() override;

    void SetupFormInfo(bool bNew, const QString& msg);
    // The question as it was handed over (lines separated by CR LF).
    QString Message() const { return mMsg; }
    void Yes_Click();
    void No_Click();

    QLabel* HeaderLabel = nullptr;
    QPlainTextEdit* MsgTest = nullptr;
    SonicClickButton* SonicClickYesBtn = nullptr;
    SonicClickButton* SonicClickNoBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    void Answer(bool yes);
    bool mAnswered = false;
    QString mMsg;
};
