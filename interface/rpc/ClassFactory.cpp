// The creatable classes besides the root: the server keeps one factory per
// class it makes; the client asks the server it started to create an object
// and receives a proxy of it, which the server holds until the proxy goes.
#include "interface/Rpc.h"
#include "interface/rpc/Connection.h"
#include "interface/rpc/Marshal.h"

#include <map>

namespace Rpc {

namespace {

struct Factory {
    const InterfaceInfo* info;
    std::function<std::shared_ptr<void>()> make;
};

// Keyed by the upper-case CLSID.
std::map<QString, Factory>& factories() {
    // Built on first use, so a registration made during static initialisation finds a constructed
    // map.
    static std::map<QString, Factory> f;
    return f;
}

// Weak, so remembering the server here does not keep its connection open once the last owner lets
// go.
std::weak_ptr<Connection>& runningServer() {
    static std::weak_ptr<Connection> c;
    return c;
}

VBError CannotCreate(const QString& why) {
    return VBError(429, QStringLiteral("Emberline"), QStringLiteral("Cannot create object: %1").arg(why));
}

}  // namespace

// Registering a CLSID again replaces its earlier factory. Only the address of info is stored, so
// it must outlive the entry.
void RegisterClassFactory(const char* clsid, const InterfaceInfo& info, std::function<std::shared_ptr<void>()> make) {
    factories()[QString::fromLatin1(clsid).toUpper()] = Factory{&info, std::move(make)};
}

void NoteRunningServer(const std::shared_ptr<Connection>& conn) { runningServer() = conn; }

std::shared_ptr<void> CreateInServer(const char* clsid, const InterfaceInfo& info) {
    const std::shared_ptr<Connection> conn = runningServer().lock();
    // A connection closed by markDead can still have owners, so a successful lock alone does not
    // prove the server is reachable.
    if (!conn || conn->dead())
        throw CannotCreate(QStringLiteral("no server is running to make %1.").arg(QLatin1String(info.name)));
    // Object id 0 with kMemberCreate is the pair dispatchCall routes to ServeCreate, which reads
    // the two strings in the order written here.
    Call call(conn, 0, kMemberCreate);
    call.out().putRawString(QString::fromLatin1(clsid));
    call.out().putRawString(QString::fromLatin1(info.iid));
    Reader& in = call.invoke();
    std::shared_ptr<void> obj;
    try {
        obj = in.getObject(&info);
        in.end();
    } catch (const ProtocolError& e) {
        MalformedReply(call, e);
    }
    if (!obj) throw CannotCreate(QStringLiteral("the server made no %1.").arg(QLatin1String(info.name)));
    return obj;
}

// Runs inside dispatchCall: a VBError thrown here goes back as an error reply, while a
// ProtocolError from reading the arguments closes the connection.
void ServeCreate(Connection& conn, Reader& in, Writer& out) {
    const QString clsid = in.getRawString();
    const QString iid = in.getRawString();
    in.end();
    // dispatchCall routes creation requests on either side, so the client end has to refuse them
    // here.
    if (conn.side() != Connection::Side::Server)
        throw CannotCreate(QStringLiteral("objects are made by the server only."));
    const auto it = factories().find(clsid.toUpper());
    if (it == factories().end())
        throw CannotCreate(QStringLiteral("the server does not make the class %1.").arg(clsid));
    const InterfaceInfo* info = it->second.info;
    // Checked before make runs, so a mismatched interface never constructs an object.
    if (iid.compare(QLatin1String(info->iid), Qt::CaseInsensitive) != 0)
        throw VBError(-2147467262, QStringLiteral("Emberline"), QStringLiteral("No such interface supported"));
    std::shared_ptr<void> obj = it->second.make();
    if (!obj) throw CannotCreate(QStringLiteral("the class %1 made no object.").arg(clsid));
    out.putObject(obj.get(), nullptr, obj, info);
}

}  // namespace Rpc
