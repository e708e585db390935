/*
 * Manages shared folders by running the "net usershare" commands as child processes and turning
 * their text output into Share records. Current hands out the installed service and creates the
 * Samba one when there is none. Each Samba operation finds the program, runs it and blocks until
 * it ends; no listing is cached, so each List starts the program anew.
 */
#include "platform/shares/Shares.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace Shares {

namespace {

// Applies to the start and to the finish separately: with the 1 s after a kill, one call can block
// for about 31 s.
constexpr int kNetTimeoutMs = 15000;

class SambaService : public Service {
public:
    explicit SambaService(QString program) : mProgram(std::move(program)) {}

    bool Available(QString& why) override {
        const QString exe = Executable();
        if (exe.isEmpty()) {
            why = QStringLiteral("This computer has no share service (Samba's \"net\" program is not installed).");
            return false;
        }
        QString out;
        if (!Run({QStringLiteral("usershare"), QStringLiteral("info")}, out)) {
            why = QStringLiteral("This computer's Samba does not offer user shares.");
            return false;
        }
        return true;
    }

    bool List(QList<Share>& shares) override {
        // Cleared first, so that each failure below leaves an empty list.
        shares.clear();
        if (Executable().isEmpty()) return false;
        QString out;
        if (!Run({QStringLiteral("usershare"), QStringLiteral("info")}, out)) return false;
        shares = ParseUsershareInfo(out);
        return true;
    }

    bool Delete(const QString& name) override {
        if (Executable().isEmpty() || name.isEmpty()) return false;
        QString out;
        return Run({QStringLiteral("usershare"), QStringLiteral("delete"), name}, out);
    }

    bool Add(const Share& share) override {
        if (Executable().isEmpty() || share.Name.isEmpty() || share.Type != kDiskShare) return false;
        QString out;
        // The arguments go by position, so an empty remark is still passed; leaving it out would
        // move the access list into its place.
        QStringList args = {QStringLiteral("usershare"), QStringLiteral("add"), share.Name, share.Path, share.Remark};
        args << (share.Acl.isEmpty() ? QStringLiteral("Everyone:R") : share.Acl);
        args << (share.GuestOk ? QStringLiteral("guest_ok=y") : QStringLiteral("guest_ok=n"));
        return Run(args, out);
    }

private:
    QString Executable() const {
        // A name with a slash is taken as it is, without a look at the disk; if nothing is there,
        // Run fails at the start.
        if (mProgram.contains(QLatin1Char('/'))) return mProgram;
        return QStandardPaths::findExecutable(mProgram);
    }
    bool Run(const QStringList& args, QString& out) {
        QProcess p;
        p.setProgram(Executable());
        p.setArguments(args);
        // Keeps warnings on the error channel out of the text that ParseUsershareInfo reads.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start();
        if (!p.waitForStarted(kNetTimeoutMs)) return false;
        // The program sees end of input at once, so it cannot sit waiting for an answer.
        p.closeWriteChannel();
        if (!p.waitForFinished(kNetTimeoutMs)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        // Filled even when the exit code means failure; callers go by the result.
        out = QString::fromLocal8Bit(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString mProgram;
};

std::shared_ptr<Service>& Installed() {
    static std::shared_ptr<Service> s;
    return s;
}

} // namespace

// A "[name]" line starts a share and the "key=value" lines after it fill that share. Lines before
// the first header, lines without "=" and unknown keys are skipped.
QList<Share> ParseUsershareInfo(const QString& text) {
    QList<Share> out;
    static const QRegularExpression header(QStringLiteral("^\\[(.*)\\]\\s*$"));
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\r\n|\n")))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const QRegularExpressionMatch m = header.match(line);
        if (m.hasMatch()) {
            Share s;
            s.Name = m.captured(1);
            s.Type = kDiskShare;
            out.push_back(s);
            continue;
        }
        if (out.isEmpty()) continue;
        // Splits at the first "=", so a path or comment may contain more of them. One trailing
        // comma of the access list is cut: "Everyone:R," becomes "Everyone:R".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        Share& s = out.last();
        if (key == QLatin1String("path")) s.Path = value;
        else if (key == QLatin1String("comment")) s.Remark = value;
        else if (key == QLatin1String("usershare_acl")) s.Acl = value.endsWith(QLatin1Char(',')) ? value.chopped(1) : value;
        else if (key == QLatin1String("guest_ok")) s.GuestOk = value.startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
    }
    return out;
}

std::shared_ptr<Service> MakeSambaService(const QString& netProgram) { return std::make_shared<SambaService>(netProgram); }

// The reference is good only while the service stays installed: SetService may destroy the object,
// so call this afresh instead of keeping the result.
Service& Current() {
    std::shared_ptr<Service>& s = Installed();
    if (!s) s = MakeSambaService();
    return *s;
}

void SetService(std::shared_ptr<Service> service) { Installed() = std::move(service); }

} // namespace Shares
