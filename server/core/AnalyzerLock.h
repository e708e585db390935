// The claim of one server on the analyzer: an advisory lock on a file in the
// all-users data folder, held from Init until the process ends. The kernel
// drops it when the process goes, however it goes (a kill -9 included), so
// the next server always gets it; while a server holds it, no other server
// on the same data root starts the board or switches anything.
#pragma once

#include <QString>

class AnalyzerLock {
public:
    AnalyzerLock() = default;
    ~AnalyzerLock();
    AnalyzerLock(const AnalyzerLock&) = delete;
    AnalyzerLock& operator=(const AnalyzerLock&) = delete;
    AnalyzerLock(AnalyzerLock&& other) noexcept;
    AnalyzerLock& operator=(AnalyzerLock&& other) noexcept;

    enum class Result { Taken, InUse, Failed };
    // Takes the lock on the file at `path` (created when missing; a link is
    // not followed). Taken also when this object holds it already; InUse when
    // another process holds it; Failed (with the reason in `why`) when the
    // file cannot be opened or locked.
    Result Take(const QString& path, QString& why);
    void Release();
    bool Held() const { return mFd >= 0; }

private:
    int mFd = -1;
    QString mPath;
};
