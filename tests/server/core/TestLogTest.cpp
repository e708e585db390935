#include "CoreTestSupport.h"

#include "server/core/modUtils.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

class TestLogTest : public CoreTest {
protected:
    QString Copy(int i) const { return AppDir() + QString("TestLogs/TestLog%1.txt").arg(i); }
};

TEST_F(TestLogTest, LineCarriesDateAndTimeAndCrLf) {
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 4), QTime(15, 6, 7)));
    modUtils::LogTest("Something happened");
    EXPECT_EQ(ReadBytes(LogFile()).toStdString(), "Something happened at 3/4/2026 3:06:07 PM\r\n");
}

TEST_F(TestLogTest, BlankMessageWritesNothingAndDoesNotRotate) {
    modUtils::LogTest("first");
    modUtils::LogTest("   ", true);
    modUtils::LogTest("", true);
    EXPECT_EQ(LogLines(), QStringList({"first"}));
    EXPECT_FALSE(QFile::exists(Copy(1)));
}

TEST_F(TestLogTest, SilentWithoutTheHiddenForm) {
    State().Core.TestMgrForm = nullptr;
    modUtils::LogTest("nobody hears this", true);
    EXPECT_FALSE(QFile::exists(LogFile()));
}

TEST_F(TestLogTest, RotationWithOnlyTheCurrentLog) {
    modUtils::LogTest("old run");
    modUtils::LogTest("new run", true);
    EXPECT_EQ(LogLines(Copy(1)), QStringList({"old run"}));
    EXPECT_EQ(LogLines(), QStringList({"new run"}));
}

TEST_F(TestLogTest, RotationKeepsTwentyCopies) {
    QDir().mkpath(AppDir() + "TestLogs");
    for (int i = 1; i <= 20; ++i) WriteBytes(Copy(i), QString("copy %1\r\n").arg(i).toLatin1());
    WriteBytes(LogFile(), "current\r\n");
    modUtils::LogTest("started", true);
    EXPECT_EQ(ReadBytes(Copy(1)), QByteArray("current\r\n"));
    for (int i = 2; i <= 20; ++i) EXPECT_EQ(ReadBytes(Copy(i)), QString("copy %1\r\n").arg(i - 1).toLatin1()) << i;
    EXPECT_FALSE(QFile::exists(Copy(21)));
    EXPECT_EQ(LogLines(), QStringList({"started"}));
}

TEST_F(TestLogTest, DegreeSignIsOneByte) {
    modUtils::LogTest(QString::fromUtf8("151 \u00B0C"));
    EXPECT_TRUE(ReadBytes(LogFile()).startsWith("151 \xB0" "C at "));
}

// A device reply with control bytes cannot break or garble the log's lines:
// each control byte (and the 0xFF of a serial line) is written as its hex code
// in <>; the CR LF of a message of several lines stays.
TEST_F(TestLogTest, ControlBytesAreEscapedSoALineStaysOneLine) {
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 4), QTime(15, 6, 7)));
    const QByteArray reply("12.5\r\0\xff\x01\n\x1b[K end\x7f", 17);
    modUtils::LogTest("Reply: " + QString::fromLatin1(reply) + "\tok");
    modUtils::LogTest(QString::fromUtf8("Booster \u0085 next \u00B0C\r\nsecond line\n\r"));
    EXPECT_EQ(ReadBytes(LogFile()).toStdString(),
              "Reply: 12.5<0D><00><FF><01><0A><1B>[K end<7F>\tok at 3/4/2026 3:06:07 PM\r\n"
              "Booster <85> next \xB0" "C\r\nsecond line<0A><0D> at 3/4/2026 3:06:07 PM\r\n");
}

// Lines a start logs before its start line (the warnings of a start that
// goes on) begin the new log; the old log keeps only the run before.
TEST_F(TestLogTest, LinesOfTheStartBeginTheLogItStarts) {
    modUtils::LogTest("old run");
    State().Core.StartLogMark = kStartWithoutLines;
    modUtils::LogTest("warning of the start");
    modUtils::LogTest("started", true);
    EXPECT_EQ(LogLines(Copy(1)), QStringList({"old run"}));
    EXPECT_EQ(LogLines(), QStringList({"warning of the start", "started"}));
    EXPECT_EQ(State().Core.StartLogMark, kNoStartInProgress);

    // A first start: the log holds only its own lines and stays current.
    QDir(AppDir() + "TestLogs").removeRecursively();
    State().Core.StartLogMark = kStartWithoutLines;
    modUtils::LogTest("warning of the start");
    modUtils::LogTest("started", true);
    EXPECT_FALSE(QFile::exists(Copy(1)));
    EXPECT_EQ(LogLines(), QStringList({"warning of the start", "started"}));
}

} // namespace
