// A fresh server state in a temporary data root, the hidden form with its
// serial-port control, the virtual clock, and every COM port of the port
// table pointing at a device that does not exist until a test attaches a
// simulator to it.
#pragma once

#include "common/VBError.h"
#include "platform/clock/Clock.h"
#include "platform/serial/MSComm.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/io/serial/modComm.h"
#include "sim/serial/ScriptedDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTREL_ROOT", root.path().toUtf8());
        Clock::UseVirtual(true);
        ResetServerState();
        CoreState& c = State().Core;
        c.AppDataDir = root.path() + QStringLiteral("/CommonAppData/Quorvane/");
        c.LookupDir = c.AppDataDir + QStringLiteral("SerialLookup/");
        ASSERT_TRUE(QDir().mkpath(c.LookupDir));
        form = std::make_unique<frmTestMgr>();
        c.TestMgrForm = form.get();
        for (int n = 1; n <= SerialPorts::kMaxPort; ++n)
            SerialPorts::SetDevicePath(n, root.path() + QStringLiteral("/absent/tty%1").arg(n));
    }
    void TearDown() override {
        State().Core.TestMgrForm = nullptr;
        form.reset();
        devices.clear();
    }

    // Starts a scripted device and puts it on COM n.
    Sim::ScriptedDevice& Attach(int port, Sim::ScriptedDevice::Responder r = {}) {
        return Attach<Sim::ScriptedDevice>(port, std::move(r));
    }
    // Starts a simulator of the given kind and puts it on COM n.
    template <class Device, class... Args>
    Device& Attach(int port, Args&&... args) {
        auto dev = std::make_unique<Device>(std::forward<Args>(args)...);
        QString err;
        EXPECT_TRUE(dev->Start(&err)) << err.toStdString();
        SerialPorts::SetDevicePath(port, dev->LinkPath());
        Device& ref = *dev;
        devices.push_back(std::move(dev));
        return ref;
    }
    // The number of the error f raises, 0 when it raises none.
    static int ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const VBError& e) {
            return e.Number();
        }
        return 0;
    }

    // Waits until the device has handled everything written to it.
    static void Settle(Sim::PtyDevice& d) { d.SyncWith(SerialPorts::BytesWritten(d.SlavePath())); }

    QString Lookup(const QString& name) const { return State().Core.LookupDir + name; }
    void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray ReadFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }
    QByteArray TestLog() { return ReadFile(State().Core.AppDataDir + QStringLiteral("TestLogs/TestLog.txt")); }

    QTemporaryDir root;
    std::unique_ptr<frmTestMgr> form;
    std::vector<std::unique_ptr<Sim::PtyDevice>> devices;
};
