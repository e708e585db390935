// The table of simulated serial devices shared between a test program and
// the server it drives lies in the temporary folder, where other users can
// put files: it is opened for this user alone, or refused (a refused table
// is never mapped, so no port waits for a device through it).
#include "sim/serial/SharedPeers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link is judged by its own mode and not its target's. A path that cannot be read
// gives 0, which cannot pass for the 0600 the test expects.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
}

// Creates a new file with exactly the given mode; O_EXCL makes it fail if the path already exists,
// even as a link.
bool MakeFile(const QString& path, mode_t mode) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    // The mode given to open is cut by the umask: under 022 a requested 0620 would come out as
    // 0600 and the case would test nothing. fchmod ignores the umask.
    const bool ok = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

TEST(SharedPeersTable, AMissingTableIsCreatedForTheUserAloneWhateverTheUmask) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 0 strips nothing, so surplus bits in the requested mode would show; 0277 strips the owner's
    // write bit, turning a plain 0600 into 0400.
    for (mode_t mask : {mode_t(022), mode_t(0), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        const QString path = dir.filePath(QStringLiteral("table-%1.dat").arg(mask));
        // The umask belongs to the whole process, so it is put back before the first assertion
        // that could leave the test.
        const mode_t old = ::umask(mask);
        QString why;
        const int fd = Sim::SharedPeers::OpenTableFile(path, &why);
        ::umask(old);
        ASSERT_GE(fd, 0) << why.toStdString();
        ::close(fd);
        EXPECT_EQ(ModeOf(path), mode_t(0600));
        // Opened again as it now stands.
        const int again = Sim::SharedPeers::OpenTableFile(path, &why);
        EXPECT_GE(again, 0) << why.toStdString();
        if (again >= 0) ::close(again);
    }
}

TEST(SharedPeersTable, ATableOthersCouldReachOrALinkIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.dat"));
    // The target passes every check itself, so the link to it can only be refused for being a
    // link.
    ASSERT_TRUE(MakeFile(good, 0600));
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        const char* why;
    } cases[] = {
        {"group may write", [](const QString& p) { return MakeFile(p, 0620); }, "its mode is 0620, not 0600"},
        {"anyone may write", [](const QString& p) { return MakeFile(p, 0606); }, "its mode is 0606, not 0600"},
        {"anyone may read", [](const QString& p) { return MakeFile(p, 0644); }, "its mode is 0644, not 0600"},
        {"a link to a good table", [&good](const QString& p) { return QFile::link(good, p); }, "it is a link"},
        {"a dangling link", [&dir](const QString& p) { return QFile::link(dir.filePath("none"), p); }, "it is a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '-'));
        ASSERT_TRUE(c.make(path));
        QString why;
        const int fd = Sim::SharedPeers::OpenTableFile(path, &why);
        if (fd >= 0) ::close(fd);
        EXPECT_LT(fd, 0);
        // Comparing the reason shows that the intended check refused the file, not some other
        // failure to open it.
        EXPECT_EQ(why, QString::fromLatin1(c.why));
    }
    // Nothing was created behind the dangling link.
    EXPECT_FALSE(QFile::exists(dir.filePath("none")));
}

TEST(SharedPeersTable, ATableAnotherUserOwnsIsRefused) {
    // The test then runs as root, whom file permissions do not stop, so the refusal has to come
    // from comparing owners.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("theirs.dat"));
    // With the mode already right, the owner is the only thing wrong.
    ASSERT_TRUE(MakeFile(path, 0600));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QString why;
    const int fd = Sim::SharedPeers::OpenTableFile(path, &why);
    if (fd >= 0) ::close(fd);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(why, QStringLiteral("another user owns it"));
}

} // namespace
