// The update reminder of the start-up (90 days since the last update check):
// Yes runs the live update; "Remind me again" keeps the reminder on.
#pragma once

#include "ui/forms/Form.h"

class CheckBox;
class QLabel;
class SonicClickButton;

class frmSystemSoftwareUpdate : public Form {
    Q_OBJECT
public:
    explicit frmSystemSoftwareUpdate(QWidget* parent = nullptr);
    static frmSystemSoftwareUpdate& Instance();

    bool UpdateReminder() const { return mReminder; }
    void SetUpdateReminder(bool on) { mReminder = on; }

    QLabel* LabelBanner = nullptr;
    CheckBox* ChkBoxRemindAgain = nullptr;
    SonicClickButton* SonicClickYesBtn = nullptr;
    SonicClickButton* SonicClickCloseBtn = nullptr;

protected:
    void Form_Load() override;

private:
    bool mReminder = true;
    bool mSetting = false;
};
