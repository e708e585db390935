/*
 * Fetches one resource into a file, blocking the caller while a local event loop delivers the
 * transfer. Chunks go to a QSaveFile as they arrive, and the target changes only at the final
 * commit. The handlers for the deadline, the size limit and failed writes set a flag and abort the
 * reply; the flags then choose the error text. SetExtraCaCertificates fills a process-wide list
 * that later downloads read when they set up TLS.
 */
#include "platform/desktop/Download.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>

namespace Desktop {

namespace {

QList<QSslCertificate>& ExtraCas() {
    static QList<QSslCertificate> list;
    return list;
}

// Errors are told as sentences, whatever the network layer's own texts end in.
QString Sentence(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char('!')) || t.endsWith(QLatin1Char('?')))
        return t;
    return t + QLatin1Char('.');
}

} // namespace

void SetExtraCaCertificates(const QList<QSslCertificate>& certificates) { ExtraCas() = certificates; }

bool DownloadToFile(const QUrl& url, const QString& path, QString& error, int timeoutMs, qint64 maxBytes) {
    error.clear();
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty()) {
        error = Sentence(QStringLiteral("Only https addresses are downloaded: ") + url.toString());
        return false;
    }
    // Opened before the request, so a target that cannot be written fails without any network
    // traffic.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("The file ") + path + QStringLiteral(" cannot be written.");
        return false;
    }

    QNetworkAccessManager manager;
    manager.setCache(nullptr);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // This policy refuses a redirect from https to http, so the scheme check above also holds for
    // the addresses that follow.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities, not put in their place.
    if (!ExtraCas().isEmpty()) tls.addCaCertificates(ExtraCas());
    request.setSslConfiguration(tls);

    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false, tooBig = false, writeFailed = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        // Set before abort(), which itself ends the reply with a cancellation error and emits
        // finished.
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        // Checked before writing, so the file does not pass the limit: with maxBytes 100 and 90
        // written, a chunk of 10 is taken and one of 11 aborts.
        if (out.size() + chunk.size() > maxBytes) {
            tooBig = true;
            reply->abort();
            return;
        }
        if (out.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A reply that has already finished would not quit the loop again.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    if (!timedOut && !tooBig && !writeFailed && reply->error() == QNetworkReply::NoError) {
        // Takes bytes still buffered at the end, under the same limit.
        const QByteArray rest = reply->readAll();
        if (out.size() + rest.size() > maxBytes) tooBig = true;
        else if (out.write(rest) != rest.size()) writeFailed = true;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    // The flags come before reply->error(), because an aborted reply also reports an error that
    // would hide the real reason.
    if (timedOut) error = QStringLiteral("The server did not answer in time.");
    else if (tooBig) error = QStringLiteral("The download is larger than allowed.");
    else if (writeFailed) error = QStringLiteral("The file ") + path + QStringLiteral(" cannot be written.");
    else if (reply->error() != QNetworkReply::NoError) error = Sentence(reply->errorString());
    else if (status != 0 && (status < 200 || status > 299)) error = QStringLiteral("The server answered %1.").arg(status);
    else ok = true;
    reply->deleteLater();
    if (!ok) {
        // Drops the temporary file; a file already at the path stays as it was.
        out.cancelWriting();
        return false;
    }
    // Write errors can surface as late as the commit, so success is reported only after it.
    if (!out.commit()) {
        error = QStringLiteral("The file ") + path + QStringLiteral(" cannot be written.");
        return false;
    }
    return true;
}

} // namespace Desktop
