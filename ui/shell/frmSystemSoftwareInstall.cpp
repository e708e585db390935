/*
 * Asks whether a downloaded update should be installed and, on Yes, checks and unpacks it and
 * finds its installer. Each step runs only if the one before succeeded, and a failure deletes the
 * downloads, tells the operator why and unloads the form. Success hides the form with mInstaller
 * and mUpdating set; Yes_Click does not start the installer, which is left to Launch as a separate
 * step.
 */
#include "ui/shell/frmSystemSoftwareInstall.h"

#include "platform/desktop/Desktop.h"
#include "platform/zip/Zip.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modLiveUpdate.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modUpdateSignature.h"
#include "ui/shell/modWaitUtils.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>

namespace {
// A function-local static exists from its first use, whatever the order of static initialisation.
// It starts empty, which makes Launch start a real process.
frmSystemSoftwareInstall::Launcher& TheLauncher() {
    static frmSystemSoftwareInstall::Launcher l;
    return l;
}
} // namespace

void frmSystemSoftwareInstall::SetLauncher(Launcher launcher) { TheLauncher() = std::move(launcher); }

// A launcher that has been set takes the place of the process start. Otherwise the installer runs
// detached, so it outlives this program, with its own folder as working directory; true then means
// that it started, not that it finished.
bool frmSystemSoftwareInstall::Launch(const QString& installer) {
    if (installer.isEmpty()) return false;
    if (TheLauncher()) return TheLauncher()(installer);
    return QProcess::startDetached(installer, {}, QFileInfo(installer).absolutePath());
}

QString frmSystemSoftwareInstall::ExtractFolder() { return QDir(modLiveUpdate::Folder()).filePath(QStringLiteral("Install")); }

frmSystemSoftwareInstall& frmSystemSoftwareInstall::Instance() {
    static frmSystemSoftwareInstall* form = new frmSystemSoftwareInstall();
    return *form;
}

frmSystemSoftwareInstall::frmSystemSoftwareInstall(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemSoftwareInstall"));
    SetCaption(QStringLiteral("Software Update Confirmation"));
    Twips::Move(this, 0, 0, 6000, 2600);
    LabelBanner = modDialogParts::AddLabel(
        this, "LabelBanner",
        QStringLiteral("A new Quorvane version is ready for installation. If you would like to install it now, press "
                       "'Yes'. Otherwise press 'Close' to delete the new version and continue running the current "
                       "version. "),
        240, 160, 5500, 1400);
    SonicClickYesBtn = modDialogParts::AddButton(this, "SonicClickYesBtn", QStringLiteral("Yes"), 2700, 1800, 1400, 480);
    SonicClickCloseBtn = modDialogParts::AddButton(this, "SonicClickCloseBtn", QStringLiteral("Close"), 4300, 1800, 1400, 480);
    connect(SonicClickYesBtn, &SonicClickButton::Click, this, [this] { Yes_Click(); });
    connect(SonicClickCloseBtn, &SonicClickButton::Click, this, [this] { Close_Click(); });
}

// Clears the result of an earlier showing and enables the buttons that Yes_Click disables.
void frmSystemSoftwareInstall::Form_Load() {
    mUpdating = false;
    mInstaller.clear();
    modPageLayout::ToggleButtonEnabled(SonicClickYesBtn, true);
    modPageLayout::ToggleButtonEnabled(SonicClickCloseBtn, true);
}

void frmSystemSoftwareInstall::Close_Click() {
    const QStringList left = modLiveUpdate::DeleteDownloads();
    // The list holds what could not be deleted, so a complete deletion closes the form without a
    // message.
    if (!left.isEmpty())
        Desktop::MsgBox(QStringLiteral("The new Quorvane version ") + modLiveUpdate::DeletionOutcome(left) +
                            QStringLiteral(" and will be offered again at the next start."),
                        Desktop::vbOKOnly + Desktop::vbExclamation, QStringLiteral("Quorvane"));
    Unload();
}

void frmSystemSoftwareInstall::Yes_Click() {
    LabelBanner->setText(QStringLiteral("Quorvane will now close, and the Installer for the new version will be launched!") +
                         QStringLiteral(" Please wait for the Installer to launch....!"));
    // Both buttons are disabled before the work begins, so neither can be pressed again while the
    // package is handled and the wait runs.
    modPageLayout::ToggleButtonEnabled(SonicClickYesBtn, false);
    modPageLayout::ToggleButtonEnabled(SonicClickCloseBtn, false);
    const QString package = modLiveUpdate::PendingPackage();
    const QString target = ExtractFolder();
    // Clears what an earlier attempt unpacked, so that its files do not mix with those of this
    // package.
    QDir(target).removeRecursively();
    // Holds the detailed reason, if there is one. It stays empty for a missing package or a
    // missing Setup.exe, where the head says everything.
    QString error;
    // What the operator is told when nothing is installed: what became of the
    // package (the deletion's outcome follows it), then the reason.
    QString head;
    // Its origin first: nothing of an unsigned package is even unpacked.
    if (package.isEmpty()) {
        head = QStringLiteral("The update package is missing");
    } else if (!modUpdateSignature::Verify(package, error)) {
        head = QStringLiteral("The update package failed verification");
    } else if (!modLiveUpdate::MakePrivateFolder(target)) {
        head = QStringLiteral("The update package could not be unpacked");
        error = QStringLiteral("The folder ") + target + QStringLiteral(" cannot be made.");
    } else {
        QStringList files;
        if (!Zip::ExtractFlat(package, target, error, &files)) {
            head = QStringLiteral("The update package failed verification");
        } else {
            // The bare file name is compared without regard to case: "setup.exe" matches,
            // "MySetup.exe" does not. If several files match, the last one is kept.
            for (const QString& f : files)
                if (QFileInfo(f).fileName().compare(QLatin1String("Setup.exe"), Qt::CaseInsensitive) == 0) mInstaller = f;
            // Signed and whole, but not an update: it says what is missing.
            if (mInstaller.isEmpty()) head = QStringLiteral("The update package holds no installer (Setup.exe)");
        }
    }
    // An empty head is the sign of success; every failing branch above sets it.
    if (!head.isEmpty()) {
        // Nothing of a package that fails its check is kept or started.
        const QStringList left = modLiveUpdate::DeleteDownloads();
        QDir(target).removeRecursively();
        mInstaller.clear();
        // With no package there was nothing to delete, so the outcome is added only when one was
        // found.
        if (!package.isEmpty()) head += QStringLiteral(" and ") + modLiveUpdate::DeletionOutcome(left);
        Desktop::MsgBox(head + QStringLiteral(".") +
                            (error.isEmpty() ? QString() : QStringLiteral(" ") + error),
                        Desktop::vbOKOnly + Desktop::vbExclamation, QStringLiteral("Quorvane"));
        mUpdating = false;
        Unload();
        return;
    }
    // On Unix a file needs the execute bit before it can be started. The call replaces the whole
    // set of permissions, so group and others get none.
    QFile::setPermissions(mInstaller, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The form is hidden only after this wait, which leaves the operator time to read the banner.
    modWaitUtils::Wait(5);
    Hide();
    // Set only on the path where mInstaller names an unpacked file. Form_Load clears both, so they
    // have to be read before the form is loaded again.
    mUpdating = true;
}
