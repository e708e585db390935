// A temporary data root with the installed folders and parameter file, and
// the real emberline started on it across the real RPC and initialised in
// bypass mode.
#pragma once

#include "tests/server/core/CoreTestSupport.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

class RealServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        ASSERT_FALSE(qEnvironmentVariable("EMBERLINE_EXE").isEmpty());
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
        qputenv("KESTREL_SILENT", "1");
        qputenv("KESTREL_CLOCK", "virtual");
        ASSERT_TRUE(QDir().mkpath(AppDir() + "Data/Heating"));
        ASSERT_TRUE(QDir().mkpath(AppDir() + "Data/Waveform"));
        QFile f(AppDir() + "sysparam.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(CanonicalSysParam());
        f.close();
        mMgr = Rpc::CreateRemote<_clsTestMgr>();
        mMgr->System()->let_QuorvaneVersionNum("7.1.2");
        QString err;
        bool bypass = true;
        mMgr->Init(err, bypass);
        ASSERT_EQ(err, "");
    }
    void TearDown() override {
        ReleaseServer();
        qunsetenv("KESTREL_ROOT");
        qunsetenv("KESTREL_SILENT");
        qunsetenv("KESTREL_CLOCK");
    }
    // Releases the root, which ends the server, and waits for its last log line.
    void ReleaseServer() {
        if (!mMgr) return;
        mMgr.reset();
        for (int i = 0; i < 200 && !QString::fromLatin1(ReadAll(AppDir() + "TestLogs/TestLog.txt"))
                                         .contains("Test Manager stopped");
             ++i)
            QThread::msleep(50);
    }
    static QByteArray ReadAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString AppDir() const { return mDir.path() + "/CommonAppData/Quorvane/"; }

    QTemporaryDir mDir;
    std::shared_ptr<_clsTestMgr> mMgr;
};
