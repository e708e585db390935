/*
 * Checks the clock and its Ticker in both modes, virtual and real. The VirtualClockTest fixture
 * turns the virtual clock on for its tests, where a wait moves simulated time straight to its
 * deadline and fires the tickers that fall due on the way. Those tests mostly read Monotonic or
 * GetTickCount before and after an action and compare the difference, so the starting value does
 * not matter. The real-clock tests switch the virtual mode off themselves. The last two tests are
 * a pair: one starts this same program again with other environment variables, and the other runs
 * only in that child.
 */
#include "platform/clock/Clock.h"
#include "platform/clock/Ticker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

QDateTime Today(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 14), QTime(h, m, s, ms));
}

// The mode belongs to the whole process, so TearDown goes back to the real clock for whatever test
// runs next.
class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::UseVirtual(true); }
    void TearDown() override { Clock::UseVirtual(false); }
};

TEST_F(VirtualClockTest, WaitJumpsToItsDeadline)
{
    const double t0 = Clock::Monotonic();
    const qint64 k0 = Clock::GetTickCount();
    Clock::Wait(15);
    EXPECT_NEAR(Clock::Monotonic() - t0, 15.0, 1e-6);
    EXPECT_EQ(Clock::GetTickCount() - k0, 15000);
    Clock::Wait(0);
    Clock::Wait(-1);
    EXPECT_NEAR(Clock::Monotonic() - t0, 15.0, 1e-6);
}

// A deadline kept in seconds leaves a residue far below a microsecond after
// its last step; waiting it out still moves time, so the loop ends.
TEST_F(VirtualClockTest, WaitBelowAMicrosecondStillMovesTime)
{
    const double t0 = Clock::Monotonic();
    Clock::Wait(4.5e-13);
    EXPECT_GT(Clock::Monotonic(), t0);
    for (double interval : {1.0, 0.3, 2.7, 10.0}) {
        const double end = Clock::Monotonic() + interval;
        int steps = 0;
        // Steps are at most 0.1 s, so 10 s takes about a hundred of them; the limit of 1000 turns
        // a clock that stops moving into a failure instead of an endless loop.
        for (double left; (left = end - Clock::Monotonic()) > 0 && steps < 1000; ++steps)
            Clock::Wait(std::min(0.1, left));
        EXPECT_LT(steps, 1000) << interval;
        // end - interval is the start time. The 2e-6 allows for a last step longer than the tiny
        // remainder.
        EXPECT_NEAR(Clock::Monotonic() - (end - interval), interval, 2e-6) << interval;
    }
}

TEST_F(VirtualClockTest, AllReadingsMoveTogether)
{
    Clock::SetVirtualNow(Today(10, 0, 0));
    EXPECT_EQ(Clock::Now(), Today(10, 0, 0));
    EXPECT_DOUBLE_EQ(Clock::Timer(), 36000.0);
    const qint64 k0 = Clock::GetTickCount();
    const double m0 = Clock::Monotonic();
    // The 2.5 s appear in each reading's own unit: 10:00:02.500, 36002.5 s since midnight and 2500
    // ms more ticks.
    Clock::Advance(2.5);
    EXPECT_EQ(Clock::Now(), Today(10, 0, 2, 500));
    EXPECT_DOUBLE_EQ(Clock::Timer(), 36002.5);
    EXPECT_EQ(Clock::GetTickCount() - k0, 2500);
    EXPECT_NEAR(Clock::Monotonic() - m0, 2.5, 1e-9);
    EXPECT_EQ(Clock::Date(), QDate(2026, 3, 14));
}

TEST_F(VirtualClockTest, WholeSecondWaitEndsWithHalfASecondLeft)
{
    struct Case {
        // The time waited is the request less half a second, and never below zero: 2.5 gives 2,
        // 0.6 gives 0.1, and 0.5 or less gives none.
        double request, waited;
    } cases[] = {{0.5, 0}, {0, 0}, {-1, 0}, {0.6, 0.1}, {1, 0.5}, {2.5, 2}, {5.5, 5}};
    for (const Case& c : cases) {
        const double t0 = Clock::Monotonic();
        Clock::WaitWholeSeconds(c.request);
        EXPECT_NEAR(Clock::Monotonic() - t0, c.waited, 1e-6) << c.request;
    }
}

TEST_F(VirtualClockTest, PollStepMovesTimeByASmallStep)
{
    const qint64 k0 = Clock::GetTickCount();
    // 250 calls add 250 ms, 1 ms each; a loop that polls until a timeout therefore ends on the
    // virtual clock too.
    for (int i = 0; i < 250; ++i)
        Clock::PollStep();
    EXPECT_EQ(Clock::GetTickCount() - k0, 250);
}

TEST_F(VirtualClockTest, WaitAcrossMidnight)
{
    Clock::SetVirtualNow(Today(23, 59, 59, 800));
    const double m0 = Clock::Monotonic();
    Clock::Wait(0.5);
    EXPECT_NEAR(Clock::Monotonic() - m0, 0.5, 1e-6);
    // 23:59:59.8 plus 0.5 s is 0.3 s into the next day: Timer starts again from zero at midnight,
    // while Monotonic runs on.
    EXPECT_NEAR(Clock::Timer(), 0.3, 1e-6);
    EXPECT_EQ(Clock::Date(), QDate(2026, 3, 15));
}

TEST_F(VirtualClockTest, SecondsLeftRoundsHalvesToEvenAndCrossesMidnight)
{
    // Targets are seconds since midnight, and a difference near a whole day is folded back. At
    // 23:59:58 (86398) target 3 gives 3 - 86398 + 86400 = 5, while 43190 at noon (43200) stays at
    // -10.
    struct Case {
        QTime now;
        double target;
        int expected;
    } cases[] = {
        {QTime(0, 0, 3), 86405, 2},        // target set before midnight, now after it
        {QTime(0, 0, 10), 12.5, 2},        // 2.5 -> 2
        {QTime(0, 0, 10), 13.5, 4},        // 3.5 -> 4
        {QTime(0, 0, 10), 10.5, 0},        // 0.5 -> 0
        {QTime(23, 59, 58), 3, 5},         // target after the coming midnight
        {QTime(12, 0, 0), 43190, -10},     // already passed
    };
    for (const Case& c : cases) {
        Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 14), c.now));
        EXPECT_EQ(Clock::SecondsLeft(c.target), c.expected) << c.now.toString().toStdString() << " "
                                                            << c.target;
    }
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 14), QTime(0, 0, 3)));
    // TimeLeft folds in the same way but does not round: 86405.25 - 86400 - 3 = 2.25.
    EXPECT_NEAR(Clock::TimeLeft(86405.25), 2.25, 1e-3);
}

TEST_F(VirtualClockTest, OneShotTickerFiresOnceInsideWait)
{
    Ticker ticker;
    std::vector<double> ticks;
    const double t0 = Clock::Monotonic();
    // Turning the ticker off in its handler is what makes it one-shot; left on, it would fire
    // about 18 times in the 1 s wait.
    QObject::connect(&ticker, &Ticker::Tick, [&] {
        ticker.setEnabled(false);   // as every task handler does first
        ticks.push_back(Clock::Monotonic() - t0);
    });
    ticker.setInterval(55);
    ticker.setEnabled(true);
    EXPECT_TRUE(ticks.empty());     // never from inside the call that arms it
    Clock::Wait(1);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks[0], 0.055, 1e-6);
}

TEST_F(VirtualClockTest, RepeatingTickerTicksEveryInterval)
{
    Ticker ticker;
    std::vector<double> ticks;
    const double t0 = Clock::Monotonic();
    QObject::connect(&ticker, &Ticker::Tick, [&] { ticks.push_back(Clock::Monotonic() - t0); });
    ticker.setInterval(100);
    ticker.setEnabled(true);
    // The extra 0.05 s keeps the tenth tick, due at 1.0 s, clear of the end of the wait.
    Clock::Wait(1.05);
    ASSERT_EQ(ticks.size(), 10u);
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i], 0.1 * double(i + 1), 1e-6);
    ticker.setEnabled(false);
    Clock::Wait(1);
    EXPECT_EQ(ticks.size(), 10u);
}

TEST_F(VirtualClockTest, HandlerThatWaitsAndRearmsRunsLikeASurgeBatch)
{
    Ticker ticker;
    int ticks = 0;
    QObject::connect(&ticker, &Ticker::Tick, [&] {
        ticker.setEnabled(false);
        ++ticks;
        Clock::Wait(2);              // a long step inside the tick
        if (ticks < 3)
            ticker.setEnabled(true); // next surge
    });
    ticker.setInterval(55);
    const double t0 = Clock::Monotonic();
    ticker.setEnabled(true);
    Clock::RunUntilIdle();
    EXPECT_EQ(ticks, 3);
    // Each round takes 55 ms to the tick and 2 s in its handler, since the next interval starts at
    // the re-arming: 3 * 2.055 = 6.165 s. After the third tick nothing is armed, and RunUntilIdle
    // returns.
    EXPECT_NEAR(Clock::Monotonic() - t0, 3 * 2.055, 1e-6);
}

TEST_F(VirtualClockTest, IdleEventLoopJumpsToTheTickerDeadline)
{
    Ticker ticker;
    QEventLoop loop;
    bool ticked = false;
    QObject::connect(&ticker, &Ticker::Tick, [&] {
        ticker.setEnabled(false);
        ticked = true;
        loop.quit();
    });
    // A safety net in real time, should the idle jump not happen.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    const double t0 = Clock::Monotonic();
    ticker.setInterval(6000);
    ticker.setEnabled(true);
    loop.exec();
    EXPECT_TRUE(ticked);
    EXPECT_NEAR(Clock::Monotonic() - t0, 6.0, 1e-6);
}

TEST_F(VirtualClockTest, DestroyingAnArmedTickerCancelsIt)
{
    int ticks = 0;
    {
        Ticker ticker;
        QObject::connect(&ticker, &Ticker::Tick, [&] { ++ticks; });
        ticker.setInterval(10);
        ticker.setEnabled(true);
    }
    Clock::Wait(1);
    EXPECT_EQ(ticks, 0);
}

TEST_F(VirtualClockTest, PeerThreadsWaitInRealTime)
{
    const qint64 v0 = Clock::VirtualMicros();
    qint64 realWaited = 0;
    std::thread peer([&] {
        const auto start = std::chrono::steady_clock::now();
        Clock::Wait(0.05);
        realWaited = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start).count();
    });
    peer.join();
    EXPECT_GE(realWaited, 50000);
    EXPECT_EQ(Clock::VirtualMicros(), v0);   // the main thread's time did not move
}

TEST(RealClockTest, WaitReturnsNotBeforeTheDeadlineAndKeepsTheLoopRunning)
{
    Clock::UseVirtual(false);
    int awakenings = 0;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    auto conn = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++awakenings; });
    bool timerRan = false;
    QTimer::singleShot(50, [&] { timerRan = true; });
    Ticker ticker;
    int ticks = 0;
    QObject::connect(&ticker, &Ticker::Tick, [&] {
        ticker.setEnabled(false);
        ++ticks;
    });
    ticker.setInterval(55);
    ticker.setEnabled(true);

    const double t0 = Clock::Monotonic();
    Clock::Wait(0.3);
    const double waited = Clock::Monotonic() - t0;
    // The dispatcher outlives this test, so the connection that counts into a local is cut here.
    QObject::disconnect(conn);

    EXPECT_GE(waited, 0.3);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(ticks, 1);
    // A busy loop would wake the dispatcher thousands of times.
    EXPECT_LT(awakenings, 100);
}

TEST(RealClockTest, ReadingsAgree)
{
    Clock::UseVirtual(false);
    EXPECT_FALSE(Clock::IsVirtual());
    const double timer = Clock::Timer();
    EXPECT_GE(timer, 0.0);
    EXPECT_LT(timer, 86400.0);
    const qint64 k0 = Clock::GetTickCount();
    Clock::PollStep();   // no effect on the real clock
    EXPECT_GE(Clock::GetTickCount(), k0);
}

// Runs in a child process started by the test below, so that the clock's
// first use happens here.
TEST(ClockChildProcess, EnvironmentSelectsTheVirtualClock)
{
    if (qgetenv("KESTREL_CLOCK_CHILD") != "1")
        GTEST_SKIP() << "only in the child process";
    EXPECT_TRUE(Clock::IsVirtual());
    const double t0 = Clock::Monotonic();
    // An hour on the virtual clock passes at once; were the real clock chosen, the parent's 60 s
    // limit would run out first.
    Clock::Wait(3600);
    EXPECT_NEAR(Clock::Monotonic() - t0, 3600.0, 1e-6);
}

TEST(ClockEnvironmentTest, KestrelClockVirtualIsHonouredAtFirstUse)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTREL_CLOCK", "virtual");
    env.insert("KESTREL_CLOCK_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ClockChildProcess.EnvironmentSelectsTheVirtualClock"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    // Exit code 0 is not enough: the program also returns 0 when the test was skipped or the
    // filter matched nothing, so the count of passed tests is checked.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}

} // namespace
