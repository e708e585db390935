// A simulated serial device in a process of its own (bin/sim_serial_device):
// nothing links it to the serial layer's waits, so replies come as late as the
// device sends them, and killing the process hangs the line up as unplugging a
// device does.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

class ProcessDevice {
public:
    ProcessDevice() = default;
    ProcessDevice(const ProcessDevice&) = delete;
    ProcessDevice& operator=(const ProcessDevice&) = delete;
    ~ProcessDevice() { End(); }

    static QString Program() {
        return qEnvironmentVariable("KESTREL_BINARY_DIR") + QStringLiteral("/bin/sim_serial_device");
    }

    // Starts the device; False with a reason when it does not come up.
    bool Start(const QStringList& args, QString* error) {
        mProc.setProgram(Program());
        mProc.setArguments(args);
        mProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProc.start();
        if (!mProc.waitForStarted(5000)) {
            *error = QStringLiteral("cannot start ") + Program() + QStringLiteral(": ") + mProc.errorString();
            return false;
        }
        while (!mProc.canReadLine() && mProc.waitForReadyRead(5000)) {
        }
        mLink = QString::fromLocal8Bit(mProc.readLine()).trimmed();
        if (mLink.isEmpty()) {
            *error = QStringLiteral("the device gave no path");
            return false;
        }
        return true;
    }
    QString LinkPath() const { return mLink; }

    // Ends the process at once, as a device that loses its power.
    void Kill() {
        if (mProc.state() != QProcess::NotRunning) {
            mProc.kill();
            mProc.waitForFinished(5000);
        }
        RemoveLink();
    }

private:
    void End() {
        if (mProc.state() != QProcess::NotRunning) {
            mProc.closeWriteChannel();   // the device ends when its input closes
            if (!mProc.waitForFinished(3000)) Kill();
        }
        RemoveLink();
    }
    // A killed device leaves its link behind; the pseudo-terminal it names
    // may soon belong to another process.
    void RemoveLink() {
        if (mLink.isEmpty()) return;
        QFile::remove(mLink);
        QDir().rmdir(QFileInfo(mLink).path());
        mLink.clear();
    }

    QProcess mProc;
    QString mLink;
};
