// Downloading an address to a file, for the live update: HTTPS only, with the
// server's certificate checked against the system's certificate authorities
// (never skipped), no cache, a deadline, and the file written under a
// temporary name and renamed into place only when the transfer completed.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

namespace Desktop {

// True when the whole resource is in `path`; else False with the reason in
// `error` and no file at `path` left from this call. An address that is not
// https is refused without a connection. `maxBytes` bounds the size.
bool DownloadToFile(const QUrl& url, const QString& path, QString& error, int timeoutMs = 60000,
                    qint64 maxBytes = qint64(512) * 1024 * 1024);

// Certificate authorities trusted besides the system's (tests: the loopback
// server's own authority). An empty list trusts the system's only.
void SetExtraCaCertificates(const QList<QSslCertificate>& certificates);

} // namespace Desktop
