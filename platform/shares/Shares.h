// The computer's network shares, in place of the operating system's share
// service: listed, deleted and created again.
//
// The one back end of a real machine is Samba's user shares: the program
// `net` ("net usershare info", "net usershare add", "net usershare delete"),
// started with an argument list, never through a shell. A machine without
// `net`, or whose Samba has no user shares, has no share service: every
// listing is empty and Available() says why. Tests install a service of
// their own.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Shares {

constexpr int kDiskShare = 0;    // a shared folder
constexpr int kPrintShare = 1;   // a print queue

struct Share {
    QString Name;
    int Type = kDiskShare;
    int Flags = 0;
    QString Remark;
    QString Path;
    QString FullPassword;       // kept only by services that have one
    QString ReadOnlyPassword;
    bool GuestOk = false;
    QString Acl;                // Samba's access list ("Everyone:R")
    bool operator==(const Share& o) const {
        return Name == o.Name && Type == o.Type && Remark == o.Remark && Path == o.Path && GuestOk == o.GuestOk &&
               Acl == o.Acl;
    }
};

class Service {
public:
    virtual ~Service() = default;
    // False with the reason when the computer has no share service.
    virtual bool Available(QString& why) = 0;
    // False when the listing failed (the list is then empty).
    virtual bool List(QList<Share>& shares) = 0;
    virtual bool Delete(const QString& name) = 0;
    virtual bool Add(const Share& share) = 0;
};

// The installed service (Samba's user shares unless a test installed one).
Service& Current();
// Installs a service (tests); null restores the machine's.
void SetService(std::shared_ptr<Service> service);

// The Samba back end, with the program to run (default "net").
std::shared_ptr<Service> MakeSambaService(const QString& netProgram = QStringLiteral("net"));

// Parses the output of "net usershare info" (INI-style blocks).
QList<Share> ParseUsershareInfo(const QString& text);

} // namespace Shares
