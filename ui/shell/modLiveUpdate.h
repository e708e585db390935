// The pieces of the live update that its windows share: the update server's
// address (a setting), the version texts and their comparison, the private
// LiveUpdate folder and the downloaded package found there.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace modLiveUpdate {

// The shipped update server (scheme and host); Quorvane.ini [General]
// "UpdateServer" replaces it.
QString DefaultServer();
QString Server();
QUrl VersionPageUrl();
QUrl PackageUrl(const QString& packageName);

// The running version, "7.0.0".
QString CurrentVersion();
// The numbers of a dotted version text of three whole numbers; empty when
// the text is not one.
QList<int> VersionNumbers(const QString& text);
// Negative, 0 or positive as a is older than, equal to or newer than b,
// component by component as numbers (2.10.0 is newer than 2.9.0). Invalid
// texts count as older than any valid one.
int CompareVersions(const QString& a, const QString& b);
// The version named on a version page: the text after the first field that
// holds "Ver. " (any case), up to the first character that is neither a digit
// nor a point; fields are separated by commas and line ends. "" when none.
QString VersionFromPage(const QByteArray& page);
// "qvu7-" + the version's numbers run together + ".zip" (2.1.4: qvu7-214.zip).
QString PackageName(const QString& version);

// gBaseDir + "LiveUpdate/", made (mode 0700) when missing and kept private.
QString Folder();
bool MakePrivateFolder(const QString& path);
// The first package "QVU7-*.zip" (any case) in the folder, or "".
QString PendingPackage();

// True once a version check reached the update server in this run.
bool CheckReachedServer();
void SetCheckReachedServer(bool reached);

} // namespace modLiveUpdate
