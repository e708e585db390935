#include "platform/desktop/Desktop.h"

#include "PlatformTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <csignal>

using namespace Desktop;

namespace {

class DesktopTest : public TempRootTest {
protected:
    void TearDown() override
    {
        SetMsgBoxHandler(nullptr);
        SetOpenDocumentHandler(nullptr);
        TempRootTest::TearDown();
    }
};

TEST_F(DesktopTest, ScriptedHandlerAnswersEveryBox)
{
    struct Seen {
        QString prompt, title;
        int buttons;
    };
    QList<Seen> seen;
    QList<int> answers{vbNo, vbRetry};
    SetMsgBoxHandler([&](const QString& p, int b, const QString& t) {
        seen.push_back({p, t, b});
        return answers.takeFirst();
    });
    EXPECT_EQ(MsgBox("Are you sure you want to quit?", vbYesNo + vbQuestion, "Quorvane"), vbNo);
    EXPECT_EQ(MsgBox("Try again?", vbRetryCancel), vbRetry);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].prompt, "Are you sure you want to quit?");
    EXPECT_EQ(seen[0].title, "Quorvane");
    EXPECT_EQ(seen[0].buttons, vbYesNo + vbQuestion);
    EXPECT_EQ(IconOf(seen[0].buttons), vbQuestion);
    EXPECT_EQ(seen[1].buttons, vbRetryCancel);
}

TEST_F(DesktopTest, WithoutHandlerTheDefaultButtonAnswers)
{
    SetMsgBoxHandler(nullptr);
    EXPECT_EQ(MsgBox("Note"), vbOK);
    EXPECT_EQ(MsgBox("Quit?", vbYesNo + vbDefaultButton2), vbNo);
    EXPECT_EQ(MsgBox("Disk?", vbAbortRetryIgnore + vbCritical + vbDefaultButton3), vbIgnore);
}

TEST_F(DesktopTest, ButtonSetsAndDefaults)
{
    EXPECT_EQ(ButtonResults(vbOKOnly), (QList<int>{vbOK}));
    EXPECT_EQ(ButtonResults(vbOKCancel + vbExclamation), (QList<int>{vbOK, vbCancel}));
    EXPECT_EQ(ButtonResults(vbAbortRetryIgnore), (QList<int>{vbAbort, vbRetry, vbIgnore}));
    EXPECT_EQ(ButtonResults(vbYesNoCancel), (QList<int>{vbYes, vbNo, vbCancel}));
    EXPECT_EQ(ButtonResults(vbYesNo), (QList<int>{vbYes, vbNo}));
    EXPECT_EQ(ButtonResults(vbRetryCancel), (QList<int>{vbRetry, vbCancel}));
    EXPECT_EQ(DefaultResult(vbYesNoCancel + vbDefaultButton3), vbCancel);
    EXPECT_EQ(DefaultResult(vbYesNo + vbDefaultButton3), vbYes);   // beyond the last: the first
    EXPECT_EQ(DefaultResult(vbOKCancel + vbInformation), vbOK);
}

TEST_F(DesktopTest, OpenDocumentPassesOneAbsolutePath)
{
    QStringList opened;
    SetOpenDocumentHandler([&](const QString& p) {
        opened << p;
        return true;
    });
    ASSERT_TRUE(QDir().mkpath(Root() + "/Test Appendix"));
    WriteBytes(Root() + "/Test Appendix/SCR&Triac.pdf", "%PDF");
    EXPECT_TRUE(OpenDocument(Root() + "\\test appendix\\SCR&Triac.pdf"));
    const QString oldDir = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(Root()));
    EXPECT_TRUE(OpenDocument("-h.pdf"));
    const QString expectedRelative = QDir::current().absoluteFilePath("-h.pdf");
    QDir::setCurrent(oldDir);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], Root() + "/Test Appendix/SCR&Triac.pdf");
    EXPECT_EQ(opened[1], expectedRelative);
}

class FakeXdgMime : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        mOldPath = qgetenv("PATH");
        const QString bin = Root() + "/bin";
        ASSERT_TRUE(QDir().mkpath(bin));
        // Answers only for application/pdf and logs each argument on a line of its own.
        const QByteArray script =
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (Root() + "/args.log").toUtf8() + "\"; done\n"
            "[ \"$1\" = query ] && [ \"$2\" = default ] && [ \"$3\" = application/pdf ] && echo reader.desktop\n"
            "exit 0\n";
        WriteBytes(bin + "/xdg-mime", script);
        QFile::setPermissions(bin + "/xdg-mime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.toLocal8Bit() + ":" + mOldPath);
    }
    void TearDown() override
    {
        qputenv("PATH", mOldPath);
        DesktopTest::TearDown();
    }
    QByteArray mOldPath;
};

TEST_F(FakeXdgMime, PdfReaderIsTheDefaultApplicationForPdf)
{
    EXPECT_TRUE(HasPdfReader());
    EXPECT_FALSE(HasDefaultHandler("text/x-unknown"));
    EXPECT_FALSE(HasDefaultHandler(""));
    // A type with shell characters reaches the program as one argument.
    EXPECT_FALSE(HasDefaultHandler("application/pdf; touch " + Root() + "/pwned"));
    EXPECT_FALSE(QFile::exists(Root() + "/pwned"));
    const QByteArray log = ReadBytes(Root() + "/args.log");
    EXPECT_TRUE(log.contains("\napplication/pdf; touch " + (Root() + "/pwned\n").toUtf8())) << log.constData();
}

// The desktop's opener on PATH, a script of the test's own.
class FakeOpener : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        SetOpenDocumentHandler(nullptr);
        mOldPath = qgetenv("PATH");
        mBin = Root() + "/bin";
        ASSERT_TRUE(QDir().mkpath(mBin));
        WriteBytes(Root() + "/doc.txt", "text");
        qputenv("PATH", mBin.toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("PATH", mOldPath);
        DesktopTest::TearDown();
    }
    // xdg-open doing `body` (it gets the path as $1).
    void Opener(const QByteArray& body)
    {
        WriteBytes(mBin + "/xdg-open", "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(mBin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray mOldPath;
    QString mBin;
};

TEST_F(FakeOpener, TheOpenersExitStatusIsTheAnswer)
{
    const QByteArray log = (Root() + "/opened.log").toUtf8();
    struct Case {
        QByteArray body;
        bool opened;
    };
    const QList<Case> cases = {
        {"printf '%s' \"$1\" > '" + log + "'; exit 0", true},
        {"echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", false},
        {"exit 4", false},
        {"kill -9 $$", false},
    };
    for (const Case& c : cases) {
        Opener(c.body);
        EXPECT_EQ(OpenDocument(Root() + "/doc.txt"), c.opened) << c.body.constData();
    }
    EXPECT_EQ(ReadBytes(Root() + "/opened.log"), (Root() + "/doc.txt").toUtf8());
    // No opener at all.
    QFile::remove(mBin + "/xdg-open");
    EXPECT_FALSE(OpenDocument(Root() + "/doc.txt"));
}

TEST_F(FakeOpener, AnOpenerThatStaysIsLeftRunningAndTheLoopGoesOn)
{
    // It waits on the program it started, as some openers do.
    const QString pidFile = Root() + "/opener.pid";
    Opener("echo $$ > '" + pidFile.toUtf8() + "'; exec /bin/sleep 60");
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(50);
    EXPECT_TRUE(OpenDocument(Root() + "/doc.txt"));
    tick.stop();
    EXPECT_GT(ticks, 0);   // the event loop ran while it waited
    const int pid = ReadBytes(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener was ended";
    ::kill(pid, SIGKILL);
}

TEST_F(DesktopTest, OnlyOneInstanceHoldsTheLock)
{
    SingleInstanceLock first("Quorvane");
    SingleInstanceLock second("Quorvane");
    EXPECT_TRUE(first.TryLock());
    EXPECT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(first.FilePath().startsWith(Root()));
    first.Unlock();
    EXPECT_TRUE(second.TryLock());
    SingleInstanceLock other("Emberline");
    EXPECT_TRUE(other.TryLock());
}

} // namespace
