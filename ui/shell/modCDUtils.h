// Recovery of the system parameter file: from the installation disc's
// "System Specific Files" folder, or from the default copy beside it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace modCDUtils {

// Copies a file named exactly `name` from the disc's "System Specific Files/"
// into <common app data>/Quorvane/; True when copied.
bool CopySysparamFromCD(const QString& name);
// Copies the file named exactly `source` of <common app data>/Quorvane/ onto
// `target` in the same folder; True when copied.
bool CopyDefaultSysparam(const QString& source, const QString& target);
// The volume name of the first optical drive whose name contains the label
// (case ignored) and its root in `drive`; "" and drive unchanged when none.
QString FindCdDrive(const QString& label, QString& drive);
// Mount roots (ending with "/") of the optical drives that hold a disc.
QStringList ListCdDrives();

// Replaces the drive listing (tests): pairs of root and volume name.
struct CdDrive {
    QString root;
    QString volumeName;   // "" when no disc is in the drive
};
void SetCdDriveSource(std::function<QList<CdDrive>()> source);

} // namespace modCDUtils
