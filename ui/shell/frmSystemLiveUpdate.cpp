/*
 * Leads the user through an update check and download with one button whose caption holds the
 * current step. Action_Click reads that caption: the first press fetches the version page, a newer
 * version turns the button into a download button, and the other completed outcomes turn it into
 * an OK that closes the window. CheckForUpdate leaves the version it found in mUpdateVersion, from
 * which DownloadUpdate builds the package name. Progress reaches the status bar through two
 * timers, which show the status text and the elapsed seconds, and each outcome is also recorded
 * through modLiveUpdate::SetLastAttempt.
 */
#include "ui/shell/frmSystemLiveUpdate.h"

#include "platform/desktop/Download.h"
#include "platform/zip/Zip.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modLiveUpdate.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modUpdateSignature.h"
#include "ui/shell/modWaitUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTimer>

namespace {
// Two minutes, applied separately to the version page, the package and its signature.
constexpr int kDownloadTimeoutMs = 120000;
}

frmSystemLiveUpdate& frmSystemLiveUpdate::Instance() {
    static frmSystemLiveUpdate* form = new frmSystemLiveUpdate();
    return *form;
}

frmSystemLiveUpdate::frmSystemLiveUpdate(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemLiveUpdate"));
    SetCaption(QStringLiteral("Brannock Labs  Live Update"));
    Twips::Move(this, 0, 0, 6600, 4800);
    auto* frame = new QGroupBox(QStringLiteral("Live Update Control Panel"), this);
    frame->setObjectName(QStringLiteral("FrameControlPanel"));
    Twips::Move(frame, 120, 120, 6300, 3700);
    modDialogParts::AddLabel(frame, "LabelCurrentVersion", QStringLiteral("Current Quorvane Version:"), 200, 360, 2700, 330);
    TxtCurrentVersion = new TextBox(QStringLiteral("TxtCurrentVersion"), frame);
    TxtCurrentVersion->SetLocked(true);
    Twips::Move(TxtCurrentVersion, 3000, 320, 1500, 360);
    modDialogParts::AddLabel(frame, "LabelUpdateVersion", QStringLiteral("Update Quorvane Version:"), 200, 820, 2700, 330);
    TxtUpdateVersion = new TextBox(QStringLiteral("TxtUpdateVersion"), frame);
    TxtUpdateVersion->SetLocked(true);
    Twips::Move(TxtUpdateVersion, 3000, 780, 1500, 360);
    Text1 = new QPlainTextEdit(frame);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Twips::Move(Text1, 200, 1300, 5900, 1400);
    SonicClickCheckForUpdateBtn = modDialogParts::AddButton(frame, "SonicClickCheckForUpdateBtn", QString(), 2200, 2900, 2000, 520);
    SonicClickCancelBtn = modDialogParts::AddButton(frame, "SonicClickCancelBtn", QStringLiteral("Cancel"), 4300, 2900, 1700, 520);
    Status = new StatusBar(this, 0);
    // Two panels are needed: the timers address them as Panels(1) and Panels(2), counted from 1.
    Status->AddPanel(sbrText);
    Status->AddPanel(sbrText);
    Twips::Move(Status, 0, 4800 - 375, 6600, 375);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    // Copies mStatusText to the first panel every 50 ms, so the other methods only assign the
    // string. The change shows once the event loop runs again.
    connect(Timer1, &QTimer::timeout, this, [this] { Status->Panels(1)->SetText(QStringLiteral("Status: ") + mStatusText); });
    // Counts timer ticks, not clock time, so it lags when the event loop is held up. The panel is
    // redrawn only on a tick; after a reset to 0 the next text shown is 1.
    connect(Timer2, &QTimer::timeout, this, [this] {
        ++mSeconds;
        Status->Panels(2)->SetText(QStringLiteral("Download Time:") + QStringLiteral(" ") + QString::number(mSeconds) +
                                   QStringLiteral(" Secs"));
    });
    connect(SonicClickCheckForUpdateBtn, &SonicClickButton::Click, this, [this] { Action_Click(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { Unload(); });
}

void frmSystemLiveUpdate::SetMessage(const QString& text) { Text1->setPlainText(text); }

// Puts the window back to its first step. Instance returns the same object each time, so the
// version, package path, counter and captions of an earlier attempt have to be cleared here.
void frmSystemLiveUpdate::Form_Load() {
    const int half = Twips::Width(this) / 2;
    Status->Panels(1)->SetWidth(half);
    Status->Panels(2)->SetWidth(half);
    mCurrentVersion = modLiveUpdate::CurrentVersion();
    TxtCurrentVersion->SetText(mCurrentVersion);
    TxtUpdateVersion->SetText(QStringLiteral("--"));
    mUpdateVersion.clear();
    mPackage.clear();
    mStatusText = QStringLiteral("Idle");
    mSeconds = 0;
    Timer2->stop();
    Timer1->start();
    SonicClickCheckForUpdateBtn->SetCaption(QStringLiteral("Check for Update!"));
    modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, true);
    modPageLayout::ToggleButtonEnabled(SonicClickCancelBtn, true);
    SetMessage(QStringLiteral("Press the 'Check for Update!' button to check the Brannock Labs Server for Quorvane updates!"));
}

// The form object outlives its closing, and running timers would go on firing for a window that is
// no longer shown.
void frmSystemLiveUpdate::Form_Unload(int& Cancel) {
    (void)Cancel;
    Timer1->stop();
    Timer2->stop();
}

void frmSystemLiveUpdate::Action_Click() {
    // The caption is the only record of the step. The literals here must stay identical to those
    // passed to SetCaption; with any other text a click does nothing.
    const QString caption = SonicClickCheckForUpdateBtn->Caption();
    if (caption == QLatin1String("Check for Update!")) CheckForUpdate();
    else if (caption == QLatin1String("Download!")) DownloadUpdate();
    else if (caption == QLatin1String("OK")) Unload();
}

// Fetches the version page and ends in one of five ways: no connection, oversized page, unreadable
// version, nothing newer, or a newer version on offer. Only the last leads on to DownloadUpdate.
void frmSystemLiveUpdate::CheckForUpdate() {
    mSeconds = 0;
    Timer2->start();
    modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, false);
    mStatusText = QStringLiteral("Checking for updates...");
    const QString folder = modLiveUpdate::Folder();
    const QString page = QDir(folder).filePath(QStringLiteral("Quorvane_Version.htm"));
    QString error;
    const bool ok = Desktop::DownloadToFile(modLiveUpdate::VersionPageUrl(), page, error, kDownloadTimeoutMs, 64 * 1024);
    modWaitUtils::Wait(1);
    if (!ok) {
        // No page: the window stays for Cancel, and says why.
        Timer2->stop();
        modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::Failed);
        mStatusText = QStringLiteral("Check failed");
        SetMessage(QStringLiteral("Unable to connect to the Brannock Labs update server! ") + error +
                   QStringLiteral(" Press 'Cancel' to continue running the current version."));
        return;
    }
    QFile f(page);
    QByteArray bytes;
    // If the file cannot be opened, bytes stays empty and passes the size test; the version
    // parsing below then decides.
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    f.close();
    // The version page is expected to be tiny: 299 bytes are accepted, 300 are not. This keeps a
    // longer reply, such as a web error page, from being parsed as a version.
    if (bytes.size() >= 300) {
        SetMessage(QStringLiteral("Invalid update file received from the Brannock Labs update server! Press 'OK' to "
                                  "continue running the current version."));
        SonicClickCheckForUpdateBtn->SetCaption(QStringLiteral("OK"));
        modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, true);
        modPageLayout::ToggleButtonEnabled(SonicClickCancelBtn, false);
        Timer2->stop();
        modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::Failed);
        return;
    }
    mUpdateVersion = modLiveUpdate::VersionFromPage(bytes);
    if (!mUpdateVersion.isEmpty()) TxtUpdateVersion->SetText(mUpdateVersion);
    // Must come before the comparison, so that CompareVersions is only given text in which version
    // numbers were found.
    if (modLiveUpdate::VersionNumbers(mUpdateVersion).isEmpty()) {
        SetMessage(QStringLiteral("Unable to connect to the Brannock Labs update server! Press 'OK' to continue running "
                                  "the current version."));
        SonicClickCheckForUpdateBtn->SetCaption(QStringLiteral("OK"));
        modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, true);
        modPageLayout::ToggleButtonEnabled(SonicClickCancelBtn, false);
        modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::Failed);
    } else if (modLiveUpdate::CompareVersions(mUpdateVersion, mCurrentVersion) <= 0) {
        // Zero or less covers an equal version and also a server that offers an older one, so this
        // window never proposes a downgrade.
        SetMessage(QStringLiteral("You have the most recent version of Quorvane. No update is required at this time. "
                                  "Press 'OK' to continue running the current version."));
        SonicClickCheckForUpdateBtn->SetCaption(QStringLiteral("OK"));
        modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, true);
        modPageLayout::ToggleButtonEnabled(SonicClickCancelBtn, false);
        modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::Done);
    } else {
        // Done records that the check succeeded, not that an update was installed.
        modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::Done);
        SetMessage(QStringLiteral("There is a newer Quorvane version available. Press 'Download!' to get it, or 'Cancel' "
                                  "to quit."));
        // This caption is what makes the next click call DownloadUpdate.
        SonicClickCheckForUpdateBtn->SetCaption(QStringLiteral("Download!"));
        modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, true);
        modPageLayout::ToggleButtonEnabled(SonicClickCancelBtn, true);
    }
    Timer2->stop();
    mStatusText = QStringLiteral("Idle");
}

// Relies on mUpdateVersion from a completed check. It fetches the package and its signature,
// checks both, and sets mPackage only when every step has passed.
void frmSystemLiveUpdate::DownloadUpdate() {
    mSeconds = 0;
    Timer2->start();
    const QString name = modLiveUpdate::PackageName(mUpdateVersion);
    SetMessage(QStringLiteral("File Download in progress. Please wait!"));
    // Set before the download starts, so after success or failure alike the next click unloads the
    // window. Another try means opening it again. Until the result is known both buttons are
    // disabled.
    SonicClickCheckForUpdateBtn->SetCaption(QStringLiteral("OK"));
    modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, false);
    modPageLayout::ToggleButtonEnabled(SonicClickCancelBtn, false);
    mStatusText = QStringLiteral("Downloading.....");
    const QString path = QDir(modLiveUpdate::Folder()).filePath(name);
    const QString sigPath = modUpdateSignature::SignaturePath(path);
    // error takes the text of the step that failed; refusal is filled only when the package itself
    // arrived but was then turned down, which separates the two messages below.
    QString error, refusal;
    // Each later step runs only while ok is still true. Verify is given just the package path, so
    // the signature must already be stored beside it under sigPath, and the archive is examined
    // only after the signature has passed. If this first download fails, the whole chain is
    // skipped and refusal stays empty.
    bool ok = Desktop::DownloadToFile(modLiveUpdate::PackageUrl(name), path, error, kDownloadTimeoutMs);
    if (ok && !Desktop::DownloadToFile(modLiveUpdate::PackageUrl(modUpdateSignature::SignatureName(name)), sigPath, error,
                                       kDownloadTimeoutMs, 64 * 1024)) {
        // The package came but its signature did not: an unsigned package.
        ok = false;
        refusal = QStringLiteral("The downloaded update package failed its signature check and was deleted: ") +
                  QStringLiteral("its signature ") + modUpdateSignature::SignatureName(name) +
                  QStringLiteral(" could not be downloaded: ") + error;
    } else if (ok && !modUpdateSignature::Verify(path, error)) {
        ok = false;
        refusal = QStringLiteral("The downloaded update package failed its signature check and was deleted: ") + error;
    } else if (ok && !Zip::CheckArchive(path, error)) {
        ok = false;
        refusal = QStringLiteral("The downloaded update package failed its integrity check and was deleted: ") + error;
    }
    // A missing signature, for example, sets refusal and clears ok: both files are deleted here,
    // and the shared failure block below then records the attempt.
    if (!refusal.isEmpty()) {
        // A damaged, unsafe or unsigned package is never kept.
        QFile::remove(path);
        QFile::remove(sigPath);
        SetMessage(refusal);
    } else if (!ok) {
        SetMessage(QStringLiteral("The update package could not be downloaded: ") + error +
                   QStringLiteral(" Press 'OK' to continue running the current version."));
    }
    // Common end for refused and undelivered packages. Only the OK button comes back; Cancel stays
    // disabled, as both would merely close the window.
    if (!ok) {
        mStatusText = QStringLiteral("Download failed");
        modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::Failed);
        modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, true);
        Timer2->stop();
        return;
    }
    // The only place that sets a path, so DownloadedPackage stays empty after a failed or refused
    // download.
    mPackage = path;
    modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::Done);
    SetMessage(QStringLiteral("Update File Download Complete! Press 'OK' to exit Quorvane and continue the update process."));
    modPageLayout::ToggleButtonEnabled(SonicClickCheckForUpdateBtn, true);
    modPageLayout::ToggleButtonEnabled(SonicClickCancelBtn, true);
    mStatusText = QStringLiteral("Idle");
}
