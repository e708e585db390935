// The data backup dialog: copies the whole data folder into a new numbered
// folder "Data_Backup_<n>" under the destination the operator picks. Only a
// complete copy sets the date of the last backup. The dialog is hidden after
// use and remembers the chosen drive and folder until the program ends.
#pragma once

#include "ui/forms/Form.h"

#include <functional>

class DirListBox;
class DriveListBox;
class SonicClickButton;

class frmSystemBackupDataDirectory : public Form {
    Q_OBJECT
public:
    explicit frmSystemBackupDataDirectory(QWidget* parent = nullptr);
    static frmSystemBackupDataDirectory& Instance();

    // The next free folder for a backup in `folder` (base + "_" + n).
    static QString NextBackupFolder(const QString& folder);

    // Called between the files of a copy with the number copied so far; True
    // cancels the copy (the operator's Cancel of the progress window; tests).
    using CancelCheck = std::function<bool(int filesDone)>;
    static void SetCancelCheck(CancelCheck check);

    DriveListBox* drlbCopyDrive = nullptr;
    DirListBox* dlbCopyDir = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;

private:
    void Drive_Change();
    void OK_Click();
    QString mHomeDrive;
    QString mChosenDrive;
    QString mChosenFolder;
    bool mDriveChanging = false;
};
