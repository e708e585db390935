// A fresh server state in a temporary data root, on the virtual clock, with
// the hidden form set so the test log writes.
#pragma once

#include "platform/clock/Clock.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modGlobals.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class NumericTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
        Clock::UseVirtual(true);
        ResetServerState();
        ASSERT_TRUE(QDir().mkpath(mDir.path() + QStringLiteral("/CommonAppData/Quorvane/Data")));
        QString err;
        ASSERT_TRUE(modGlobals::DefineDisk(err)) << err.toStdString();
        State().Core.TestMgrForm = &mForm;
    }
    void TearDown() override {
        ResetServerState();
        qunsetenv("KESTREL_ROOT");
    }

    // The lines of the test log without their " at <date time>" stamps.
    QStringList LogLines() const {
        QFile f(State().Core.AppDataDir + QStringLiteral("TestLogs/TestLog.txt"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QString& l : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            const int k = l.lastIndexOf(QStringLiteral(" at "));
            out << (k >= 0 ? l.left(k) : l);
        }
        return out;
    }

    QTemporaryDir mDir;
    frmTestMgr mForm;
};
