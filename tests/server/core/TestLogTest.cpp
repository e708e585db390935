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

} // namespace
