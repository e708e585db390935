/*
 * Lets the operator pick a drive and folder, then copies the data folder to a freshly numbered
 * folder there. Form_Load finds the home drive, Form_Activate puts the remembered choice back into
 * the two lists, and OK_Click stores the choice, runs the copy and reports the result. The drive
 * list leads the folder list through Drive_Change, and mDriveChanging keeps that handler quiet
 * while code sets the lists itself. The cancel check is shared by the whole program and not tied
 * to one window.
 */
#include "ui/shell/frmSystemBackupDataDirectory.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/DriveDirList.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modFolderCopy.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modWaitUtils.h"

#include <QApplication>
#include <QDir>
#include <QProgressDialog>

using modGlobals::G;

namespace {
// Holds the one cancel check in a function-local static, which is built at first use and so does
// not depend on the start-up order of other statics. It starts empty, meaning that no check is
// made.
frmSystemBackupDataDirectory::CancelCheck& Check() {
    static frmSystemBackupDataDirectory::CancelCheck c;
    return c;
}

// Adds a slash only where none ends the text: "/a/b" becomes "/a/b/", while "/" stays as it is and
// does not turn into "//".
QString WithSlash(const QString& f) { return f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'); }
} // namespace

// Replaces the check for all later copies. Passing an empty function removes it, since the copy
// tests for that before calling.
void frmSystemBackupDataDirectory::SetCancelCheck(CancelCheck check) { Check() = std::move(check); }

// The pointer is static but the form is never deleted here, so no widget destructor runs during
// static teardown, after QApplication may be gone.
frmSystemBackupDataDirectory& frmSystemBackupDataDirectory::Instance() {
    static frmSystemBackupDataDirectory* form = new frmSystemBackupDataDirectory();
    return *form;
}

frmSystemBackupDataDirectory::frmSystemBackupDataDirectory(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemBackupDataDirectory"));
    SetCaption(QStringLiteral("Backup Data Directory"));
    Twips::Move(this, 0, 0, 6000, 5400);
    modDialogParts::AddLabel(this, "Label1",
                             QStringLiteral("Specify the destination to backup the Quorvane data directory to:"), 240,
                             120, 5500, 500, true);
    modDialogParts::AddLabel(this, "Label2", QStringLiteral("Drive:"), 240, 720, 900, 300);
    drlbCopyDrive = new DriveListBox(QStringLiteral("drlbCopyDrive"), this);
    Twips::Move(drlbCopyDrive, 1200, 680, 4500, 330);
    modDialogParts::AddLabel(this, "Label3", QStringLiteral("Path:"), 240, 1200, 900, 300);
    dlbCopyDir = new DirListBox(QStringLiteral("dlbCopyDir"), this);
    Twips::Move(dlbCopyDir, 1200, 1200, 4500, 3000);
    SonicClickOKBtn = modDialogParts::AddButton(this, "SonicClickOKBtn", QStringLiteral("OK"), 2400, 4500, 1500, 480);
    SonicClickCancelBtn = modDialogParts::AddButton(this, "SonicClickCancelBtn", QStringLiteral("Cancel"), 4100, 4500, 1500, 480);
    SonicClickHelpBtn = modDialogParts::AddHelpButton(this, 240, 4550);
    SonicClickHelpBtn->setObjectName(QStringLiteral("SonicClickHelpBtn"));
    connect(drlbCopyDrive, &DriveListBox::Change, this, [this] { Drive_Change(); });
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OK_Click(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { Hide(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(10); });
}

void frmSystemBackupDataDirectory::Form_Load() {
    // The drive of the data folder: its volume's root on this platform.
    mHomeDrive = modFileUtils::GetDataDrive(G().gDataDir);
    // Used when the data path yields no drive name: the path is resolved first, and the root that
    // holds it serves as home.
    if (mHomeDrive.isEmpty()) mHomeDrive = DriveListBox::RootOf(Folders::Resolve(G().gDataDir));
    mChosenDrive = mHomeDrive;
    mChosenFolder = mHomeDrive;
    // Setting the drive would otherwise run Drive_Change, which can show a message box. A drive
    // that cannot be set is passed over here, and the dialog still opens.
    mDriveChanging = true;
    try {
        drlbCopyDrive->SetDrive(mHomeDrive);
        dlbCopyDir->SetPath(mHomeDrive);
    } catch (...) {
    }
    mDriveChanging = false;
}

void frmSystemBackupDataDirectory::Form_Activate() {
    mDriveChanging = true;
    try {
        drlbCopyDrive->Refresh();
        if (mChosenDrive.isEmpty()) {
            drlbCopyDrive->SetDrive(mHomeDrive);
            dlbCopyDir->SetPath(mHomeDrive);
        } else {
            drlbCopyDrive->SetDrive(mChosenDrive);
            dlbCopyDir->SetPath(mChosenFolder);
        }
    } catch (...) {
        // The remembered drive or folder may have gone since the last use, such as a removed disk.
        // The folder list then falls back to the home drive, and a second failure is ignored so
        // that activation can finish.
        try {
            dlbCopyDir->SetPath(mHomeDrive);
        } catch (...) {
        }
    }
    dlbCopyDir->Refresh();
    mDriveChanging = false;
}

void frmSystemBackupDataDirectory::Drive_Change() {
    if (mDriveChanging) return;
    mDriveChanging = true;
    try {
        // A drive that cannot be read raises a VBError here. The operator is told, and both lists
        // return to the home drive so that they do not show different drives.
        dlbCopyDir->SetPath(drlbCopyDrive->Drive());
    } catch (const VBError& e) {
        Desktop::MsgBox(QStringLiteral("Error: ") + e.Description(), Desktop::vbOKOnly);
        try {
            drlbCopyDrive->SetDrive(mHomeDrive);
            dlbCopyDir->SetPath(mHomeDrive);
        } catch (...) {
        }
    }
    mDriveChanging = false;
}

// Takes the highest number in use plus one, so gaps are not refilled: with Data_Backup_2 and
// Data_Backup_10 present the result ends in _11. An empty folder gives _1. Files and hidden
// entries count too, because they would also occupy the name.
QString frmSystemBackupDataDirectory::NextBackupFolder(const QString& folder) {
    const QString base = WithSlash(folder) + QStringLiteral("Data_Backup");
    const QDir dir(folder);
    double n = 0;
    for (const QString& e : dir.entryList({QStringLiteral("Data_Backup*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Only the digits right after the last underscore count: "Data_Backup_7old" gives 7, while
        // "Data_Backup" and "Data_Backup_3_old" give 0.
        const QString tail = e.mid(e.lastIndexOf(QLatin1Char('_')) + 1);
        int digits = 0;
        while (digits < tail.size() && tail[digits].isDigit()) ++digits;
        const double v = digits > 0 ? tail.left(digits).toDouble() : 0;
        n = std::max(n, v);
    }
    return base + QStringLiteral("_") + QString::number(qlonglong(n + 1));
}

void frmSystemBackupDataDirectory::OK_Click() {
    modGlobals::QuorvaneState& g = G();
    QString target;
    modFolderCopy::Result result = modFolderCopy::Result::Failed;
    QString error;
    {
        // The inner block ends the wait cursor and the progress window before a message box
        // appears.
        WaitCursor busy;
        const int hi = dlbCopyDir->ListIndex();
        // Index -1 is still a valid entry of the folder list; only lower values, or an empty
        // entry, fall back to the list's path. The choice is stored before the copy, so it is
        // remembered even if the copy fails.
        mChosenFolder = hi >= -1 ? dlbCopyDir->List(hi) : dlbCopyDir->Path();
        if (mChosenFolder.isEmpty()) mChosenFolder = dlbCopyDir->Path();
        mChosenDrive = drlbCopyDrive->Drive();
        target = NextBackupFolder(mChosenFolder);
        QString source = Folders::Resolve(g.gDataDir);
        while (source.size() > 1 && source.endsWith(QLatin1Char('/'))) source.chop(1);
        // The progress window lets the operator cancel between two files.
        QProgressDialog progress(QStringLiteral("Backing up the data directory..."), QStringLiteral("Cancel"), 0, 0, this);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(1000);
        result = modFolderCopy::CopyTree(source, target, error, [&progress](int done) {
            if (Check() && Check()(done)) return true;
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return progress.wasCanceled();
        });
    }
    if (result == modFolderCopy::Result::Failed) {
        Desktop::MsgBox(QStringLiteral(" Error in Data Backup: ") + error, Desktop::vbOKOnly);
    } else if (result == modFolderCopy::Result::Aborted) {
        Desktop::MsgBox(QStringLiteral("Operation Failed"), Desktop::vbOKOnly);
    } else {
        // Only a complete copy counts as a backup.
        g.gIniGeneral.BackupDate = modWaitUtils::TodayText();
    }
    // Runs after every outcome. After a failed or cancelled copy BackupDate is unchanged, so the
    // earlier backup date is what gets written.
    modIniFiles::WriteQuorvaneIni();
    Hide();
}
