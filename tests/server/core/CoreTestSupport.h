#pragma once

#include "platform/clock/Clock.h"
#include "platform/profile/Profile.h"
#include "platform/sound/Sound.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/core/modGlobals.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

// While it lives, a test run as root runs as the user nobody (the saved user
// id stays root, so it can switch back), so that file permissions apply to
// the code under test as they do to an operator. Run as any other user it
// changes nothing: the permissions apply already.
class AsUnprivileged {
public:
    AsUnprivileged() {
        if (geteuid() == 0) mSwitched = setresuid(65534, 65534, 0) == 0;
    }
    ~AsUnprivileged() {
        if (mSwitched && setresuid(0, 0, 0) != 0) std::abort();
    }
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;

private:
    bool mSwitched = false;
};

// A fresh data root (KESTREL_ROOT), fresh server state, the installed folders
// of the application-data tree, and the hidden form set so the log writes.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
        Clock::UseVirtual(true);
        ResetServerState();
        Profile::ClearCache();
        Sound::ClearRecorded();
        ASSERT_TRUE(QDir().mkpath(AppDir() + "Data"));
        if (mSetForm) State().Core.TestMgrForm = &mForm;
        QString err;
        ASSERT_TRUE(modGlobals::DefineDisk(err)) << err.toStdString();
    }
    void TearDown() override {
        ResetServerState();
        qunsetenv("KESTREL_ROOT");
    }

    QString AppDir() const { return mDir.path() + "/CommonAppData/Quorvane/"; }
    QString SysFile() const { return AppDir() + "sysparam.dat"; }
    QString LogFile() const { return AppDir() + "TestLogs/TestLog.txt"; }

    static QByteArray ReadBytes(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        return f.readAll();
    }
    static void WriteBytes(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        Profile::ClearCache();
    }
    // The lines of the test log without their " at <date time>" stamps.
    QStringList LogLines(const QString& file = QString()) const {
        const QString text = QString::fromLatin1(ReadBytes(file.isEmpty() ? LogFile() : file));
        QStringList out;
        for (const QString& l : text.split("\r\n", Qt::SkipEmptyParts)) {
            const int k = l.lastIndexOf(" at ");
            out << (k >= 0 ? l.left(k) : l);
        }
        return out;
    }

    QTemporaryDir mDir;
    frmTestMgr mForm;
    bool mSetForm = true;
};

// The system parameter file as the server writes it for a simulated Kestrel 7
// (the same text as the shipped default), with CR LF line ends.
inline QByteArray CanonicalSysParam() {
    const char* text =
        "[General]\n"
        "EquilCriterion=0.005\n"
        "TjFilterFreq=2\n"
        "JcnTempLimit=150\n"
        "CurrentLimit=10\n"
        "VoltageLimit=50\n"
        "AnalyzerMode=0\n"
        "FixedSenseCurrent1In10MicroAmpUnits=100\n"
        "FixedSenseCurrent2In10MicroAmpUnits=500\n"
        "AdjSenseCurrentIn10MicroAmpUnits=1000\n"
        "TjSenseRdsOnFets=0\n"
        "PowerAccessoryType=0\n"
        "BoosterRatedSteadyCurrent=0\n"
        "LastBoosterUsed=0\n"
        "3TermDevBoosterV=12\n"
        "PwrCyclerV=0\n"
        "PwrCycTarnUnitCount=0\n"
        "SystemPassword=\n"
        "OutputExcelData=True\n"
        "AutoAdjMeasurementDelay=False\n"
        "ShowSurgeTest=True\n"
        "AnalyzerModel=K7\n"
        "TcCalibratorType=0\n"
        "CalibBathTurnOff=150\n"
        "TjMdExtrapSqrt=True\n"
        "SinglePassHC=True\n"
        "\n"
        "[Calibration]\n"
        "Serial#=7001\n"
        "CalibrationDate=12-01-2026\n"
        "\n"
        "[ScaleData]\n"
        "Scale0=40 : SlopeTs\n"
        "Scale1=5.4333 : VPortVSense\n"
        "Scale2=2 : VPortISense\n"
        "Scale3=40 : SlopeTr\n"
        "Scale4=40 : SlopeTt\n"
        "Scale5=5.4333 : IPortVSense\n"
        "Scale6=2 : IPortISense\n"
        "Scale7=0.125 : OpAmpGain\n"
        "Scale8=0.2 : VPortILo\n"
        "Scale9=2 : VPortIHi\n"
        "Scale10=0 : DAOffset\n"
        "Scale11=1 : NullServoBias\n"
        "Scale12=0.2 : IPortILo\n"
        "Scale13=2 : IPortIHi\n"
        "Scale14=0 : BoosterCurrent\n"
        "Scale15=1 : BoosterNullServoBias\n"
        "Scale16=0 : ICmdOffsetLo\n"
        "Scale17=0 : ICmdOffsetHi\n"
        "Scale18=1 : ICmdSlope\n"
        "Scale19=0 : BoosterICmdOffset\n"
        "Scale20=1 : BoosterICmdSlope\n"
        "Scale21=0 : TsOffset\n"
        "Scale22=0 : TrOffset\n"
        "Scale23=0 : TtOffset\n"
        "Scale24=-2.475 : OpAmpOffset\n";
    return QByteArray(text).replace("\n", "\r\n");
}

// The canonical file with whole lines replaced: each pair is (line start, new
// line); an empty new line removes the line.
inline QByteArray EditLines(QByteArray text, const std::vector<std::pair<QByteArray, QByteArray>>& edits) {
    QList<QByteArray> lines = text.split('\n');
    for (const auto& [start, repl] : edits) {
        bool found = false;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(start + "=")) {
                found = true;
                if (repl.isEmpty()) lines.removeAt(i);
                else lines[i] = repl + "\r";
                break;
            }
        }
        EXPECT_TRUE(found) << start.constData();
    }
    return lines.join('\n');
}
