// Shared helpers of the shell routine and main page tests: a fresh data root,
// answered message boxes and small file helpers.
#pragma once

#include "QtTestRunner.h"
#include "ServerFolders.h"
#include "platform/desktop/Desktop.h"
#include "platform/profile/Profile.h"
#include "platform/sound/Sound.h"
#include "ui/shell/modGlobals.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Message boxes shown during a test: their texts and titles; each is
// answered with `answer` (0: the box's default button).
struct MsgBoxLog {
    struct Box {
        QString prompt;
        int buttons;
        QString title;
    };
    QList<Box> boxes;
    int answer = 0;
    MsgBoxLog() {
        Desktop::SetMsgBoxHandler([this](const QString& p, int b, const QString& t) {
            boxes.append({p, b, t});
            return answer ? answer : Desktop::DefaultResult(b);
        });
    }
    ~MsgBoxLog() { Desktop::SetMsgBoxHandler({}); }
    QStringList Prompts() const {
        QStringList l;
        for (const Box& b : boxes) l << b.prompt;
        return l;
    }
};

// A temporary data root with the data folders the real server makes below it
// and its folder table.
struct DataRoot {
    QTemporaryDir dir;
    DataRoot() {
        qputenv("KESTREL_ROOT", dir.path().toLocal8Bit());
        Profile::ClearCache();
        Sound::ClearRecorded();
        modGlobals::ResetProgramState();
        auto& g = modGlobals::G();
        g.gBaseDir = dir.path() + QStringLiteral("/CommonAppData/Quorvane/");
        const kestrel::test::ServerFolders folders = kestrel::test::ReadServerFolders();
        if (!folders.Ok()) QTest::qFail(qPrintable(QStringLiteral("no data folders: ") + folders.Error), __FILE__, __LINE__);
        kestrel::test::UseServerFolders(folders);
        Profile::ClearCache();
    }
    ~DataRoot() {
        modGlobals::ResetProgramState();
        qunsetenv("KESTREL_ROOT");
    }
    QString Data(const QString& rel = QString()) const { return modGlobals::G().gDataDir + rel; }
};

inline void WriteFile(const QString& path, const QByteArray& bytes = QByteArray("x"),
                      const QDateTime& modified = QDateTime()) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.flush();
    if (modified.isValid()) f.setFileTime(modified, QFileDevice::FileModificationTime);
    f.close();
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// The test classes main() runs, in order.
template <class T>
struct RegisterTest : kestrel::test::QtTestRegistration<T> {};
