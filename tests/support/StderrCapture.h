#pragma once
// What the test program, and every program it starts while the capture lives
// (they inherit the stream), write to the standard error stream: the server's
// Qt warnings reach a test this way. When the capture ends the text goes on
// to the real stream, so the test's log still shows it.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kestrel::test {

class StderrCapture {
public:
    StderrCapture() {
        QByteArray name = QFile::encodeName(QDir::tempPath()) + "/kestrel-stderr-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return;
        std::fflush(stderr);
        mSaved = ::dup(STDERR_FILENO);
        if (mSaved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
            if (mSaved >= 0) ::close(mSaved);
            mSaved = -1;
            ::close(fd);
            ::unlink(name.constData());
            return;
        }
        ::close(fd);
        mPath = name;
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { End(); }

    bool Capturing() const { return mSaved >= 0; }

    // Everything written so far.
    QByteArray Text() const {
        if (mPath.isEmpty()) return QByteArray();
        std::fflush(stderr);
        QFile f(QFile::decodeName(mPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Gives the stream back, passes the text on to it and returns it. Output
    // of a started program that outlives the capture is lost: end it after
    // the programs it watched.
    QByteArray End() {
        if (!Capturing()) return QByteArray();
        const QByteArray text = Text();
        ::dup2(mSaved, STDERR_FILENO);
        ::close(mSaved);
        mSaved = -1;
        ::unlink(mPath.constData());
        mPath.clear();
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = ::write(STDERR_FILENO, text.constData() + done, size_t(text.size() - done));
            if (n <= 0) break;
            done += n;
        }
        return text;
    }

private:
    QByteArray mPath;
    int mSaved = -1;
};

}  // namespace kestrel::test
