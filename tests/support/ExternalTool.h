// Runs a command-line tool of the machine (qpdf, pdftotext, pdftoppm...)
// that checks what the program wrote, within a deadline.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kestrel::test {

// The program's exit code, its output and errors in `out`; -1 when it could
// not run or did not end in time.
inline int Tool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) return -1;
    if (out) *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace kestrel::test
