// The offer of a downloaded update package at start-up. Yes checks the
// package (its signature by the publishing key first, then the archive's
// integrity, no encrypted members, no member outside its folder, no links),
// unpacks it flat into a fresh private folder and names the installer found
// there; the start-up then starts that installer and ends. Close deletes the
// downloaded files. A package that fails its check is deleted and the program
// starts normally.
#pragma once

#include "ui/forms/Form.h"

#include <functional>

class QLabel;
class SonicClickButton;

class frmSystemSoftwareInstall : public Form {
    Q_OBJECT
public:
    explicit frmSystemSoftwareInstall(QWidget* parent = nullptr);
    static frmSystemSoftwareInstall& Instance();

    bool Updating() const { return mUpdating; }
    void SetUpdating(bool on) { mUpdating = on; }
    // The installer of the checked extraction ("" until Yes succeeded).
    QString InstallerPath() const { return mInstaller; }

    // Starts the installer as a separate process; tests replace it.
    using Launcher = std::function<bool(const QString& installer)>;
    static void SetLauncher(Launcher launcher);
    static bool Launch(const QString& installer);

    // The folder the package is unpacked into.
    static QString ExtractFolder();

    QLabel* LabelBanner = nullptr;
    SonicClickButton* SonicClickYesBtn = nullptr;
    SonicClickButton* SonicClickCloseBtn = nullptr;

protected:
    void Form_Load() override;

private:
    void Yes_Click();
    void Close_Click();
    bool mUpdating = false;
    QString mInstaller;
};
