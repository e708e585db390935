// The processes of a given name that a process started, read from /proc;
// a process's state, and whether it still runs (a zombie does not).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <vector>

#include <dirent.h>
#include <sys/types.h>

inline std::vector<pid_t> ChildrenNamed(pid_t parent, const QByteArray& name) {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const int open = s.indexOf('('), close = s.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        // After the name: state, then the parent's id.
        const QList<QByteArray> rest = s.mid(close + 2).split(' ');
        if (s.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[1].toInt() == parent)
            out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

// The state letter of a process (R, S, T stopped, Z ...), 0 when there is none.
inline char ProcessState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = stat.readAll();
    const int close = s.lastIndexOf(')');
    return close > 0 && close + 2 < s.size() ? s[close + 2] : char(0);
}

inline bool ProcessRuns(pid_t pid) {
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z';
}
