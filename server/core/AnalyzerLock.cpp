#include "server/core/AnalyzerLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

AnalyzerLock::~AnalyzerLock() { Release(); }

AnalyzerLock::AnalyzerLock(AnalyzerLock&& other) noexcept : mFd(other.mFd), mPath(std::move(other.mPath)) {
    other.mFd = -1;
}

AnalyzerLock& AnalyzerLock::operator=(AnalyzerLock&& other) noexcept {
    if (this != &other) {
        Release();
        mFd = other.mFd;
        mPath = std::move(other.mPath);
        other.mFd = -1;
    }
    return *this;
}

void AnalyzerLock::Release() {
    if (mFd >= 0) ::close(mFd);   // closing the only descriptor drops the lock
    mFd = -1;
    mPath.clear();
}

AnalyzerLock::Result AnalyzerLock::Take(const QString& path, QString& why) {
    if (mFd >= 0 && mPath == path) return Result::Taken;
    Release();
    // Read access is enough for the lock, so a file another user of the
    // instrument created serves every user; no program this server starts
    // inherits it.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Result::InUse;
        why = QString::fromLocal8Bit(std::strerror(err));
        return Result::Failed;
    }
    mFd = fd;
    mPath = path;
    return Result::Taken;
}
