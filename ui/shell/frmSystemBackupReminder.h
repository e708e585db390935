// The backup reminder of the start-up: more than 30 days since the last
// backup. Backup opens the backup dialog; "Remind me again" keeps it on.
#pragma once

#include "ui/forms/Form.h"

class CheckBox;
class QPlainTextEdit;
class SonicClickButton;

class frmSystemBackupReminder : public Form {
    Q_OBJECT
public:
    explicit frmSystemBackupReminder(QWidget* parent = nullptr);
    static frmSystemBackupReminder& Instance();

    QPlainTextEdit* TextReminder = nullptr;
    CheckBox* ChkBoxRemindAgain = nullptr;
    SonicClickButton* SonicClickBackupBtn = nullptr;
    SonicClickButton* SonicClickCloseBtn = nullptr;

protected:
    void Form_Activate() override;
    void Form_KeyPress(int& KeyAscii) override;

private:
    void Backup_Click();
    void Close_Click();
};
