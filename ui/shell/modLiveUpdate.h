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
// The packages "QVU7-*.zip" (names compared without regard to case) in the
// folder, in name order; PendingPackage is the first of them, or "".
QStringList PendingPackages();
QString PendingPackage();

// Deletes the downloads of the LiveUpdate folder: every package the search
// above finds, the signatures and version pages beside them (names ending in
// ".zip", ".sig" or ".htm", any case) and, with `installersToo`, what an
// installer left (".exe", ".inf"). Returns the names that could not be
// deleted (empty when everything went).
QStringList DeleteDownloads(bool installersToo = false);
// The text for a refused or declined package: "was deleted" only when it was.
QString DeletionOutcome(const QStringList& notDeleted);

// How the live update of this run went: not tried, ended as it should (the
// version is known to be current, or a newer package was downloaded, or the
// operator left before checking), or failed (no answer from the server, an
// invalid version page, a package that did not download or was refused).
enum class UpdateAttempt { None, Done, Failed };
UpdateAttempt LastAttempt();
void SetLastAttempt(UpdateAttempt attempt);

} // namespace modLiveUpdate
