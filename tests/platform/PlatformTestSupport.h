/*
 * Gives a test its own data root and helpers that read and write files byte for byte. SetUp saves
 * the KESTREL_ROOT of the process before replacing it, TearDown puts it back, and the folder is
 * deleted along with the fixture object.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// A fresh data root for one test: KESTREL_ROOT points at a temporary folder.
class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mOldRoot = qgetenv("KESTREL_ROOT");
        // qgetenv returns an empty array for both an unset and an empty variable, so this flag
        // tells TearDown which state to restore.
        mHadRoot = qEnvironmentVariableIsSet("KESTREL_ROOT");
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (mHadRoot)
            qputenv("KESTREL_ROOT", mOldRoot);
        else
            qunsetenv("KESTREL_ROOT");
    }
    QString Root() const { return mDir.path(); }
    QString PathOf(const QString& name) const { return mDir.path() + "/" + name; }

    static QByteArray ReadBytes(const QString& path)
    {
        QFile f(path);
        // A file that can't be opened looks the same as an empty one.
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }
    static void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // Without the Text flag, CR LF pairs reach the disk unchanged. A failed assertion leaves
        // only this helper, not the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray Fixture(const QString& name)
    {
        return ReadBytes(QString::fromLocal8Bit(qgetenv("KESTREL_SOURCE_DIR")) +
                         "/tests/fixtures/platform/" + name);
    }

private:
    QTemporaryDir mDir;
    QByteArray mOldRoot;
    bool mHadRoot = false;
};
