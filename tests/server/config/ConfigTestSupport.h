/*
 * Prepares a throwaway server environment around a single test and supplies byte-level file
 * helpers to the suites built on it. SetUp points KESTREL_ROOT at a temporary folder, resets the
 * shared State(), then lets DefineDisk and the simulated system values fill it. Tests place input
 * with WriteBytes, run server code and compare what ReadBytes returns, often through MaskDates and
 * Golden. State() and the environment outlive a test, so a derived fixture runs the base SetUp
 * first and the base TearDown last.
 */
#pragma once

#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "platform/profile/Profile.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modGlobals.h"
#include "tests/support/SimulatedSystemValues.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh data root (KESTREL_ROOT) with the data folders, fresh server state
// with the values of a simulated Kestrel 7, and a fixed virtual time.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
        Clock::UseVirtual(true);
        Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
        ResetServerState();
        Profile::ClearCache();
        ASSERT_TRUE(QDir().mkpath(AppDir() + "Data"));
        State().Core.TestMgrForm = &mForm;
        QString err;
        ASSERT_TRUE(modGlobals::DefineDisk(err)) << err.toStdString();
        SetSimulatedSystemValues(State());
    }
    void TearDown() override {
        ResetServerState();
        qunsetenv("KESTREL_ROOT");
    }

    QString AppDir() const { return mDir.path() + "/CommonAppData/Quorvane/"; }
    QString DataDir() const { return AppDir() + "Data/"; }
    QString LogFile() const { return AppDir() + "TestLogs/TestLog.txt"; }

    static QByteArray ReadBytes(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty bytes, so a test that must tell absent from
        // empty also asks QFile::exists.
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        return f.readAll();
    }
    static void WriteBytes(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        // Drops what Profile has cached, so that the next read sees these bytes and not an earlier
        // state of the file.
        Profile::ClearCache();
    }
    static QByteArray Crlf(const char* text) { return QByteArray(text).replace("\n", "\r\n"); }

    // A golden file of tests/fixtures/config; with KESTREL_UPDATE_GOLDEN set
    // the file is (re)written from the actual bytes.
    static QByteArray Golden(const QString& name, const QByteArray& actual) {
        const QString path = QString::fromLocal8Bit(qgetenv("KESTREL_SOURCE_DIR")) + "/tests/fixtures/config/" + name;
        if (!qgetenv("KESTREL_UPDATE_GOLDEN").isEmpty()) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(actual);
        }
        // After an update this returns the bytes just written, so the comparison passes. Otherwise
        // an absent golden file reads as empty and matches only empty output.
        return ReadBytes(path);
    }
    // Dates and times replaced by a mask.
    static QByteArray MaskDates(QByteArray b) {
        QString t = QString::fromLatin1(b);
        t.replace(QRegularExpression("\\d{1,2}/\\d{1,2}/\\d{4}"), "<date>");
        // Seconds and the AM/PM mark are optional: both 9:05 and 9:05:07 AM become <time>.
        t.replace(QRegularExpression("\\d{1,2}:\\d{2}(:\\d{2})?( [AP]M)?"), "<time>");
        return t.toLatin1();
    }

    QTemporaryDir mDir;
    frmTestMgr mForm;
};
