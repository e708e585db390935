/*
 * Checks message boxes, document opening, desktop entries and the single-instance lock without
 * needing a real desktop. Calls are caught in one of two ways: a handler set by the test answers
 * in place of the box or opener, or small shell scripts in the test's temporary folder play the
 * part of xdg-mime, xdg-open and a text editor. The scripts are found through PATH and the XDG
 * variables, and several log their arguments for the test to compare. Handlers and environment
 * variables belong to the whole process, so what a test changes has to be put back when it ends.
 */
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopEntry.h"

#include "PlatformTestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <csignal>

using namespace Desktop;

namespace {

// The handlers capture locals of the test body by reference, so they are cleared before another
// test could call them.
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
    // Taken from the front, one for each box; a further box would find the list empty, which
    // takeFirst does not allow.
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
    // Backslashes and the wrong letter case still lead to the file on disk, and the handler gets
    // the real spelling.
    EXPECT_TRUE(OpenDocument(Root() + "\\test appendix\\SCR&Triac.pdf"));
    const QString oldDir = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(Root()));
    // A relative name starting with a dash would look like an option to a program; made absolute,
    // it starts with a slash. The file does not exist, and the handler is still called.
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
        // Saved before the ASSERT below: TearDown runs even when SetUp fails, and would otherwise
        // set PATH to an empty value.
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
    // The script also exits with 0 for types it does not know, so HasDefaultHandler has to go by
    // its output.
    EXPECT_FALSE(HasDefaultHandler("text/x-unknown"));
    EXPECT_FALSE(HasDefaultHandler(""));
    // A type with shell characters reaches the program as one argument.
    EXPECT_FALSE(HasDefaultHandler("application/pdf; touch " + Root() + "/pwned"));
    EXPECT_FALSE(QFile::exists(Root() + "/pwned"));
    const QByteArray log = ReadBytes(Root() + "/args.log");
    // The line breaks on both sides show that the type was one whole argument, as the script
    // writes one per line.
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
        // Only the test's folder is on PATH, so no installed opener can answer. The scripts must
        // therefore keep to shell built-ins or full paths such as /bin/sleep.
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
    // Only exit status 0 counts as opened; statuses 3 and 4 and an end by signal do not. The first
    // case alone writes the log, so its content checked after the loop is the path that case was
    // given.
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
    // exec keeps the process id, so the number written by the shell is that of the sleep, and the
    // kill at the end reaches it. OpenDocument must answer true while the 60 s are still running.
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
    // Signal 0 is not delivered; it only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener was ended";
    ::kill(pid, SIGKILL);
}

// Exec lines of desktop entries and the command that opens one file with
// them: one argument for the file whatever it holds, no shell between.
TEST(DesktopEntryTest, ExecLinesBecomeTheCommandForOneFile)
{
    const QString file = "/data/My Notes; rm -rf ~/$HOME.txt";
    struct Case {
        const char* exec;
        bool terminal;
        QStringList command;
    };
    DesktopEntry e;
    e.Path = "/usr/share/applications/ed.desktop";
    e.Name = "Ed";
    e.Icon = "ed-icon";
    // %c becomes the name, %k the entry's path, %i the two arguments --icon and the icon, %% a
    // percent sign, and %d nothing. Inside double quotes a backslash before a quote or dollar sign
    // is removed. An unclosed quote or a blank line gives an empty command. A terminal entry puts
    // the terminal and -e in front.
    const QList<Case> cases = {
        {"gedit %U", false, {"gedit", file}},
        {"mousepad %F", false, {"mousepad", file}},
        {"kate -b %u", false, {"kate", "-b", file}},
        {"featherpad", false, {"featherpad", file}},   // no field code: the file goes last
        {"\"/opt/My Editor/bin/edit\" --new-window %f", false, {"/opt/My Editor/bin/edit", "--new-window", file}},
        {"sh -c \"echo \\\"\\$1\\\" >> log\" sh %f", false, {"sh", "-c", "echo \"$1\" >> log", "sh", file}},
        {"edit --file=%f --title=%c %i %k 100%% %d", false,
         {"edit", "--file=" + file, "--title=Ed", "--icon", "ed-icon", e.Path, "100%"}},
        {"vim %F", true, {"x-terminal-emulator", "-e", "vim", file}},
        {"edit \"unclosed %f", false, {}},
        {"   ", false, {}},
    };
    // Without TERMINAL the command starts with x-terminal-emulator; the last check sets it and
    // gets xterm instead.
    qunsetenv("TERMINAL");
    for (const Case& c : cases) {
        e.Exec = c.exec;
        e.Terminal = c.terminal;
        EXPECT_EQ(OpenCommand(e, file), c.command) << c.exec;
    }
    qputenv("TERMINAL", "xterm");
    e.Exec = "vim %F";
    e.Terminal = true;
    EXPECT_EQ(OpenCommand(e, file), (QStringList{"xterm", "-e", "vim", file}));
    qunsetenv("TERMINAL");
}

// A desktop with a text editor of the test's own: an entry in its data folder
// that records what it is given, and text/plain in its defaults.
class TextDesktop : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        SetOpenDocumentHandler(nullptr);
        // qgetenv gives an empty value for an unset variable as well, so the set flag is kept for
        // TearDown to choose between qputenv and qunsetenv.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
            mSaved.append({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        ASSERT_TRUE(QDir().mkpath(Root() + "/cfg"));
        ASSERT_TRUE(QDir().mkpath(Root() + "/data/applications/kestrel"));
        ASSERT_TRUE(QDir().mkpath(Root() + "/system/applications/kestrel"));
        qputenv("XDG_CONFIG_HOME", (Root() + "/cfg").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (Root() + "/data").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (Root() + "/system").toLocal8Bit());
        // Unset, so that the desktop the tests happen to run under does not steer the lookup.
        qunsetenv("XDG_CURRENT_DESKTOP");
        mLog = Root() + "/edited.log";
        WriteBytes(Root() + "/editor", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + mLog.toUtf8() +
                                            "'; done\n");
        QFile::setPermissions(Root() + "/editor", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        for (const auto& v : mSaved) {
            if (v.set)
                qputenv(v.name, v.value);
            else
                qunsetenv(v.name);
        }
        DesktopTest::TearDown();
    }
    void Defaults(const QByteArray& lines)
    {
        WriteBytes(Root() + "/cfg/mimeapps.list", "[Default Applications]\n" + lines);
    }
    void Entry(const QString& path, const QByteArray& exec)
    {
        // The second group has an Exec of its own, so a reader that does not stop at the group's
        // end would pick up false.
        WriteBytes(path, "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=" + exec +
                             "\nMimeType=text/plain;\n[Desktop Action other]\nExec=false\n");
    }
    // What the editor was given, once it has run.
    QStringList Edited()
    {
        // Waits up to 200 * 25 ms = 5 s for the editor, which runs in its own process. The log
        // appears with its first argument, so the 50 ms that follow leave time for the rest.
        for (int i = 0; i < 200 && !QFile::exists(mLog); ++i)
            QThread::msleep(25);
        QThread::msleep(50);
        return QString::fromUtf8(ReadBytes(mLog)).split('\n', Qt::SkipEmptyParts);
    }
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> mSaved;
    QString mLog;
};

TEST_F(TextDesktop, AnEmptyTextFileOpensWithTheTextEditor)
{
    Defaults("text/plain=kestrel-editor.desktop\n");
    Entry(Root() + "/data/applications/kestrel-editor.desktop", "\"" + (Root() + "/editor").toUtf8() + "\" --new %f");
    const QString doc = Root() + "/New Text Document.txt";
    WriteBytes(doc, "");
    DesktopEntry entry;
    ASSERT_TRUE(FindDesktopEntry(DefaultHandler("text/plain"), entry)) << DefaultHandler("text/plain").toStdString();
    EXPECT_EQ(entry.Name, "Test Editor");
    EXPECT_EQ(entry.Exec, "\"" + Root() + "/editor\" --new %f");   // the action's Exec is not the entry's
    EXPECT_TRUE(OpenDocumentAs(doc, "text/plain"));
    EXPECT_EQ(Edited(), (QStringList{"--new", doc}));
    // An id vendor-app.desktop is also found as vendor/app.desktop, the user's
    // folders before the system's.
    Entry(Root() + "/system/applications/kestrel/viewer.desktop", "system-viewer %f");
    Entry(Root() + "/data/applications/kestrel/viewer.desktop", "own-viewer %f");
    ASSERT_TRUE(FindDesktopEntry("kestrel-viewer.desktop", entry));
    EXPECT_EQ(entry.Exec, "own-viewer %f");
    EXPECT_EQ(entry.Path, Root() + "/data/applications/kestrel/viewer.desktop");
}

TEST_F(TextDesktop, WithoutAnEditorTheFileOpensAsItsContentsSay)
{
    Defaults("application/pdf=reader.desktop\n");
    DesktopEntry entry;
    EXPECT_FALSE(FindDesktopEntry(DefaultHandler("text/plain"), entry));
    // An id with a path that leaves the applications folder finds nothing.
    EXPECT_FALSE(FindDesktopEntry("../editor", entry));
    // The opener is the fallback (here one of the test's own that says no).
    const QString bin = Root() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    WriteBytes(bin + "/xdg-open", "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    WriteBytes(Root() + "/empty.txt", "");
    EXPECT_FALSE(OpenDocumentAs(Root() + "/empty.txt", "text/plain"));
    // PATH is not among the variables the fixture saves, so it is put back here; the check made
    // since it was changed is an EXPECT, which does not leave the function early.
    qputenv("PATH", path);
}

TEST_F(DesktopTest, OnlyOneInstanceHoldsTheLock)
{
    SingleInstanceLock first("Quorvane");
    SingleInstanceLock second("Quorvane");
    EXPECT_TRUE(first.TryLock());
    // Locking again through the object that holds the lock succeeds; a second object of the same
    // name is refused until Unlock, even in the same process.
    EXPECT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(first.FilePath().startsWith(Root()));
    first.Unlock();
    EXPECT_TRUE(second.TryLock());
    // Another name is another lock, free while second still holds the first name.
    SingleInstanceLock other("Emberline");
    EXPECT_TRUE(other.TryLock());
}

} // namespace
