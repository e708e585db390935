// The live-update window: asks the update server which version is current
// and, when it is newer than the running one, downloads its package into the
// private LiveUpdate folder, where the start-up offers it for installation.
// Only https is used, with the server's certificate checked; a package whose
// archive fails its integrity check is deleted at once.
#pragma once

#include "ui/forms/Form.h"

class QPlainTextEdit;
class QTimer;
class SonicClickButton;
class StatusBar;
class TextBox;

class frmSystemLiveUpdate : public Form {
    Q_OBJECT
public:
    explicit frmSystemLiveUpdate(QWidget* parent = nullptr);
    static frmSystemLiveUpdate& Instance();

    TextBox* TxtCurrentVersion = nullptr;
    TextBox* TxtUpdateVersion = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    SonicClickButton* SonicClickCheckForUpdateBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    StatusBar* Status = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    // The file the last download wrote (tests).
    QString DownloadedPackage() const { return mPackage; }

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    void Action_Click();
    void CheckForUpdate();
    void DownloadUpdate();
    void SetMessage(const QString& text);
    QString mCurrentVersion;
    QString mUpdateVersion;
    QString mStatusText;
    short mSeconds = 0;
    QString mPackage;
};
