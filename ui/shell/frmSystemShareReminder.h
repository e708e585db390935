// The share reminder of the start-up: which share types to delete while the
// program runs, and whether to ask again at the next start.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class CheckBox;
class SonicClickButton;

class frmSystemShareReminder : public Form {
    Q_OBJECT
public:
    explicit frmSystemShareReminder(QWidget* parent = nullptr);
    static frmSystemShareReminder& Instance();

    short NumPrintShares() const { return mNumPrint; }
    void SetNumPrintShares(short n) { mNumPrint = n; }
    short NumFileShares() const { return mNumFile; }
    void SetNumFileShares(short n) { mNumFile = n; }

    ControlArray<CheckBox> chkBoxShareType{QStringLiteral("chkBoxShareType")};
    CheckBox* ChkBoxRemindAgain = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;

protected:
    void Form_Activate() override;

private:
    short mNumPrint = 0;
    short mNumFile = 0;
};
