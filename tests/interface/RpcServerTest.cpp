// The RPC across a real server process: the test server serves clsRpcTest.
#include "common/NumberLocale.h"
#include "interface/rpc/WireCodec.h"
#include "tests/interface/clsRpcTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; startRaw passes it on so that the spawned server
// gets the environment of the test.
extern char** environ;

namespace {

const QString kServer = QStringLiteral(RPC_TEST_SERVER);

// Each test gets a server process of its own, so a test may kill it or release its root without
// disturbing the next.
class RpcServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        marker = dir.filePath(QStringLiteral("marker.txt"));
        // Set before CreateRemote, so that the server process started there inherits it.
        qputenv("RPC_TEST_MARKER", marker.toLocal8Bit());
        obj = Rpc::CreateRemote<_clsRpcTest>(kServer);
        ASSERT_TRUE(obj);
    }
    // Runs while obj is still connected. It changes only the environment of this process; the
    // running server keeps its own copy.
    void TearDown() override { qunsetenv("RPC_TEST_MARKER"); }

    // Declared before obj and so destroyed after it: the directory still exists while the release
    // of the root makes the server write its marker.
    QTemporaryDir dir;
    QString marker;
    std::shared_ptr<_clsRpcTest> obj;
};

// The call must raise exactly this error. Returning normally is a failure, and an exception of
// another type is not caught here but ends the test.
void expectUnavailable(const std::function<void()>& f) {
    try {
        f();
        ADD_FAILURE() << "the call did not fail";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), -2147023174);
        EXPECT_EQ(e.Source(), QStringLiteral("Emberline"));
        EXPECT_EQ(e.Description(), QStringLiteral("The RPC server is unavailable."));
    }
}

// Signal 0 is not delivered and only tests whether the process exists. A zombie still exists, so
// this is true only after the process has also been reaped.
bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Runs the event loop until `done` or 10 s have passed.
void RunLoopUntil(const std::function<bool()>& done) {
    // Reaching the limit is not reported, so callers check their condition again afterwards.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) {
        QEventLoop loop;
        // Ends each slice after 20 ms even if nothing else happens, so that done is looked at
        // again.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace

TEST_F(RpcServer, ByRefStringComesBackWithTheReply) {
    QString text = QStringLiteral("Error in ");
    obj->AppendText(text, QStringLiteral("ReadTC: µ°"));
    EXPECT_EQ(text, QStringLiteral("Error in ReadTC: µ°"));
}

TEST_F(RpcServer, ByRefScalarsOfEveryTypeComeBack) {
    bool b = true;
    int16_t i = 32766;
    int32_t l = -5;
    float s = 1.25f;
    double d = -0.5;
    DateValue dt{45000.25};
    uint8_t by = 254;
    // Each argument has to come back changed: the Integer and the Byte go up by one to the top of
    // their range (32766 to 32767, 254 to 255), the Single and Double are doubled, and the date
    // moves from 45000.25 to 45001.25.
    EXPECT_FALSE(obj->EchoScalars(b, i, l, s, d, dt, by));
    EXPECT_FALSE(b);
    EXPECT_EQ(i, 32767);
    EXPECT_EQ(l, -4);
    EXPECT_EQ(s, 2.5f);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(dt.oa, 45001.25);
    EXPECT_EQ(by, 255);
    RpcTestKind out = kRpcTestNone;
    EXPECT_EQ(obj->EchoKind(kRpcTestBig, out), kRpcTestBig);
    EXPECT_EQ(out, kRpcTestBig);
    EXPECT_EQ(obj->DefaultArgs(), QStringLiteral("7x"));
}

TEST_F(RpcServer, PropertyLetAndGetWithIndexAndByRefValue) {
    Variant v(QStringLiteral("abc"));
    obj->let_Value(v);
    // The server writes to the caller's variable through the by-reference argument but stores the
    // text as it was sent, so the two differ.
    EXPECT_EQ(v.toString(), QStringLiteral("abc (stored)"));
    EXPECT_EQ(obj->Value().toString(), QStringLiteral("abc"));
    obj->let_Item(2, QStringLiteral("two"));
    EXPECT_EQ(obj->Item(2), QStringLiteral("two"));
    try {
        // The index 9 and the error number 9 are equal by chance; the number belongs to "Subscript
        // out of range".
        obj->Item(9);
        ADD_FAILURE();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), 9);
        EXPECT_EQ(e.Source(), QStringLiteral("clsRpcTest.Item"));
        EXPECT_EQ(e.Description(), QStringLiteral("Subscript out of range"));
    }
}

TEST_F(RpcServer, RaisedErrorsArriveWholeAndTheServerGoesOn) {
    const struct {
        int32_t number;
        const char* source;
        const char* description;
    } cases[] = {
        {-2147221503, "modDaq.cbAIn.ReadTC", "Board error 5"},
        {13, "", "Type mismatch"},
        {5, "clsSystem.Init", "Ungültiger Prozeduraufruf °C"},
    };
    for (const auto& c : cases) {
        try {
            obj->RaiseError(c.number, QString::fromUtf8(c.source), QString::fromUtf8(c.description));
            ADD_FAILURE() << c.number;
        } catch (const VBError& e) {
            EXPECT_EQ(e.Number(), c.number);
            EXPECT_EQ(e.Source(), QString::fromUtf8(c.source));
            EXPECT_EQ(e.Description(), QString::fromUtf8(c.description));
        }
        // Asked after each error, to show that neither the link nor the server was lost with it.
        EXPECT_EQ(obj->Echo(11), 11);
    }
    try {
        // Not raised as a VBError by the test's own choice of number, yet it has to arrive as one,
        // with its text as the description.
        obj->ThrowStd(QStringLiteral("vector::_M_range_check"));
        ADD_FAILURE();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), -2147467259);
        EXPECT_EQ(e.Description(), QStringLiteral("vector::_M_range_check"));
    }
    EXPECT_EQ(obj->Echo(12), 12);
}

TEST_F(RpcServer, MillionDoublesRoundTripExactly) {
    VBArray a = VBArray::Doubles(1, 1000000);
    auto& v = a.vec<double>();
    // Gives values that use the full precision of a double, so a detour through text or Single
    // would alter them.
    for (size_t k = 0; k < v.size(); ++k) v[k] = std::sin(double(k)) * 1e3 + double(k) * 1e-7;
    v[0] = -0.0;
    v[1] = std::numeric_limits<double>::denorm_min();
    v[2] = std::numeric_limits<double>::max();
    v[3] = std::numeric_limits<double>::quiet_NaN();
    v[4] = -std::numeric_limits<double>::infinity();
    const VBArray back = obj->EchoArray(a);
    ASSERT_EQ(back.elemType(), VarType::Double);
    ASSERT_EQ(back.LBound(), 1);
    ASSERT_EQ(back.UBound(), 1000000);
    // Compares bytes because == would not do: NaN differs from itself, and -0.0 equals 0.0.
    EXPECT_EQ(std::memcmp(back.vec<double>().data(), v.data(), v.size() * sizeof(double)), 0);

    VBArray b = a;
    // Scales b, so that v still holds the values to compare with. Index 1000000 is v[999999], as
    // the lower bound is 1.
    obj->Scale(b, 2.0);
    EXPECT_EQ(b.UBound(), 1000000);
    EXPECT_EQ(b.get(1000000).toDouble(), v[999999] * 2.0);
}

TEST_F(RpcServer, NestedVariantArrayWithLowerBoundsZeroAndOne) {
    VBArray outer = VBArray::Variants(0, 2);
    VBArray one = VBArray::Doubles(1, 3);
    one.set(3, Variant(0.1));
    outer.set(0, Variant(one));
    VBArray grid(VarType::Single, 0, 1, 1, 2);
    grid.set(1, 2, Variant(7.5f));
    outer.set(1, Variant(grid));
    VBArray inner = VBArray::Variants(1, 2);
    inner.set(1, Variant(QStringLiteral("kTCalDTypeChVolt")));
    inner.set(2, Variant(VBArray::Variants(0, 0)));
    outer.set(2, Variant(inner));
    const Variant sent(outer);
    const Variant back = obj->RoundTrip(sent);
    EXPECT_TRUE(back == sent);
    // The bounds are read one by one at each level, so the test does not depend on whether ==
    // compares them.
    EXPECT_EQ(back.array().LBound(), 0);
    EXPECT_EQ(back.array().get(0).array().LBound(), 1);
    EXPECT_EQ(back.array().get(1).array().LBound(2), 1);
    EXPECT_EQ(back.array().get(2).array().get(2).array().LBound(), 0);
}

TEST_F(RpcServer, RecordByRefAndAsResult) {
    RpcTestRec r;
    r.Power = 12.5f;
    r.Flags.set(8, Variant(true));
    r.Code = QStringLiteral("1R");
    r.Kind = kRpcTestOne;
    // The server copies the record for its result before it appends "!" to the argument: the copy
    // keeps "1R" while r comes back as "1R!".
    const RpcTestRec copy = obj->EchoRecord(r);
    EXPECT_EQ(copy.Code, QStringLiteral("1R"));
    EXPECT_EQ(r.Code, QStringLiteral("1R!"));
    EXPECT_EQ(copy.Power, 12.5f);
    EXPECT_TRUE(copy.Flags.get(8).toBool());
    EXPECT_EQ(copy.Kind, kRpcTestOne);
}

TEST_F(RpcServer, ObjectsHandedOutKeepOneIdentity) {
    auto c1 = obj->Child();
    auto c2 = obj->Child();
    ASSERT_TRUE(c1);
    // While a reference is held, the same remote object has to give the same local pointer, not a
    // second proxy.
    EXPECT_EQ(c1.get(), c2.get());
    EXPECT_TRUE(c1->SameObject(c2));
    EXPECT_FALSE(obj->SameObject(c1));
    // A proxy passed as an argument has to turn back into the server's own object at the other
    // end.
    EXPECT_TRUE(obj->SameObject(obj));
    EXPECT_EQ(c1->Echo(5), 5);
    // With both references gone, the next Child must give a working object and not a leftover of
    // the released one.
    c1.reset();
    c2.reset();
    auto c3 = obj->Child();
    EXPECT_EQ(c3->Echo(6), 6);
}

TEST_F(RpcServer, HandlerThatSetsCancelIsSeenByTheServer) {
    Rpc::WithEvents<_clsRpcTest> w;
    std::vector<int> steps;
    w.events().onProgress = [&](Variant& info, bool& bCancel) {
        steps.push_back(info.array().get(1).toInteger());
        if (steps.back() == 4) bCancel = true;
    };
    w.Set(obj);
    // The flag travels back with the answer to each event, so the server stops at step 4 of 10 and
    // returns it.
    EXPECT_EQ(obj->RunProgress(10), 4);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(RpcServer, EventsReachEverySinkInConnectionOrder) {
    Rpc::WithEvents<_clsRpcTest> a, b;
    std::vector<QString> log;
    a.events().onUserMsg = [&](const QString& m) { log.push_back("a:" + m); };
    b.events().onUserMsg = [&](const QString& m) { log.push_back("b:" + m); };
    a.Set(obj);
    b.Set(obj);
    EXPECT_EQ(obj->SinkCount(), 2);
    obj->Announce(QStringLiteral("one"));
    a.Reset();
    EXPECT_EQ(obj->SinkCount(), 1);
    obj->Announce(QStringLiteral("two"));
    EXPECT_EQ(log, (std::vector<QString>{"a:one", "b:one", "b:two"}));
}

TEST_F(RpcServer, OneSinkOnTwoObjectsStaysConnectedToTheOther) {
    // Receives events by overriding the sink interface instead of through function members. It is
    // declared before a and b, so it outlives both connections.
    struct Sink : __clsRpcTest {
        QStringList got;
        void UserMsg(const QString& m) override { got << m; }
    } sink;
    auto child = obj->Child();
    Rpc::WithEvents<_clsRpcTest> a, b;
    a.Set(obj, &sink);
    b.Set(child, &sink);
    obj->Announce(QStringLiteral("root"));
    child->Announce(QStringLiteral("child"));
    // May cut only the tie between obj and the sink. A disconnect that went by the sink alone
    // would take the child's events too, and "again" would be missing.
    a.Reset();
    obj->Announce(QStringLiteral("unheard"));
    child->Announce(QStringLiteral("again"));
    EXPECT_EQ(sink.got, (QStringList{"root", "child", "again"}));
}

TEST_F(RpcServer, HandlerCallsTheServerWhileItsCallIsOpenThreeDeep) {
    Rpc::WithEvents<_clsRpcTest> w;
    std::vector<int> depths;
    std::vector<int> inner;
    // Depths are logged on the way in and results on the way out. The event at 3 calls
    // FireNested(2), whose event calls FireNested(1), whose event calls Echo(100); the calls then
    // return 100, 1 and 2, and the outermost one 3.
    w.events().onNested = [&](int16_t depth) {
        depths.push_back(depth);
        if (depth > 1) inner.push_back(w->FireNested(int16_t(depth - 1)));
        else inner.push_back(w->Echo(100));
    };
    w.Set(obj);
    EXPECT_EQ(obj->FireNested(3), 3);
    EXPECT_EQ(depths, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(inner, (std::vector<int>{100, 1, 2}));
}

TEST_F(RpcServer, CallsAreServedWhileTheServerWaitsInANestedEventLoop) {
    obj->StartTickWait(400);
    // Both polling loops share this one limit of 20 s. TickState goes from 0 to 1 when the wait
    // begins and to 2 when it is over.
    QElapsedTimer t;
    t.start();
    while (obj->TickState() == 0 && t.elapsed() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(obj->TickState(), 1);
    EXPECT_EQ(obj->Echo(42), 42);   // answered from inside the tick's wait
    while (obj->TickState() == 1 && t.elapsed() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(obj->TickState(), 2);
}

TEST_F(RpcServer, KilledServerFailsThePendingAndEveryLaterCall) {
    const int pid = obj->ProcessId();
    // Fetched before the kill, so that a second object of the same server can be seen to fail as
    // well.
    auto child = obj->Child();
    // The kill has to come from another thread, as Block holds this one; the 200 ms let the call
    // get to the server first.
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(pid, SIGKILL);
    });
    expectUnavailable([&] { obj->Block(30000); });
    killer.join();
    expectUnavailable([&] { obj->Echo(1); });
    expectUnavailable([&] { child->Echo(1); });
    Rpc::WithEvents<_clsRpcTest> w;
    // Connecting a sink needs the server too, so it fails like a call.
    expectUnavailable([&] { w.Set(obj); });
}

TEST_F(RpcServer, ReleasingTheRootRunsItsDestructionAndEndsTheServer) {
    const int pid = obj->ProcessId();
    // Held on purpose: the server must end with its root even though another of its objects is
    // still referenced.
    auto child = obj->Child();
    obj.reset();
    // Checked at once, so the release itself has to wait until the process has ended and been
    // reaped.
    EXPECT_TRUE(processGone(pid));
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("root destroyed\n"));
    expectUnavailable([&] { child->Echo(1); });
}

TEST(RpcIdle, EventsRaisedLaterArriveWhileTheClientIdlesInItsEventLoop) {
    // QCoreApplication keeps references to argc and argv, so they have to live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "interface_tests";
    static char* argv[] = {name, nullptr};
    // Made only if an earlier test has not done so, and never deleted, so later tests can go on
    // using it.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    // Has to follow the application object, whose constructor on Unix takes the locale from the
    // environment.
    VB::PinNumberLocale();
    auto obj = Rpc::CreateRemote<_clsRpcTest>(kServer);
    Rpc::WithEvents<_clsRpcTest> w;
    QStringList got;
    QEventLoop loop;
    w.events().onUserMsg = [&](const QString& m) {
        got << m;
        if (got.size() == 2) loop.quit();
    };
    w.Set(obj);
    obj->AnnounceLater(QStringLiteral("first"), 10);
    obj->AnnounceLater(QStringLiteral("second"), 30);
    // If this fires, the loop ends with fewer than two messages and the comparison below fails.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);   // guard against a hang
    loop.exec();
    EXPECT_EQ(got, (QStringList{"first", "second"}));
    bool lost = false;
    // No call is open when the server dies, so the loss has to be noticed by the event loop
    // itself.
    Rpc::SetServerLostHandler([&] { lost = true; loop.quit(); });
    ::kill(obj->ProcessId(), SIGKILL);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(lost);
    // The handler refers to locals of this test and must not outlive them.
    Rpc::SetServerLostHandler(nullptr);
}

// A client with an event loop waits for its replies in that loop: timers
// tick and the server's events arrive during a call, a server that sends
// nothing for the not-responding time is asked about, and Quit ends it.
class RpcClientWait : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "interface_tests";
        static char* argv[] = {name, nullptr};
        // Has to come before CreateRemote, which can only attach to an application that exists.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        VB::PinNumberLocale();
        obj = Rpc::CreateRemote<_clsRpcTest>(kServer);   // attached to the event loop
        ASSERT_TRUE(obj);
        // Asked for now, because a stopped server can no longer answer and the signals need the
        // number.
        pid = obj->ProcessId();
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start();
    }
    void TearDown() override {
        ticker.stop();
        // Told first and then joined, the guard ends within about 10 ms. It must be joined, as
        // destroying a thread that is still joinable ends the program.
        guardDone = true;
        if (guard.joinable()) guard.join();
        ::kill(pid, SIGCONT);
        // The handlers refer to locals of the finished test, so they are taken away before the
        // fixture's destructor releases obj. The server was set going again above, so that it can
        // take part in that release.
        Rpc::SetNotRespondingHandler(Rpc::kDefaultNotRespondingSeconds, nullptr);
        Rpc::SetServerLostHandler(nullptr);
    }
    // Stops the server process; a guard lets it go on after a while, so a
    // client that cannot tell does not hang the test.
    void StopServer() {
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        // Waits at most 1500 * 10 ms = 15 s before it lets the server go on.
        guard = std::thread([this, p = pid] {
            for (int i = 0; i < 1500 && !guardDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(p, SIGCONT);
        });
    }

    std::shared_ptr<_clsRpcTest> obj;
    int pid = 0;
    QTimer ticker;
    int ticks = 0;
    std::thread guard;
    // Atomic, as the test's thread writes it while the guard reads it.
    std::atomic<bool> guardDone{false};
};

TEST_F(RpcClientWait, StoppedServerIsAskedAboutAndKeepWaitingGetsTheReply) {
    int asked = 0;
    int ticksWhenAsked = -1;
    Rpc::SetNotRespondingHandler(0.3, [&] {
        ++asked;
        ticksWhenAsked = ticks;
        if (asked == 2) ::kill(pid, SIGCONT);   // the server goes on after the second question
        return true;                          // keep waiting
    });
    StopServer();
    // Counts from here, so ticksWhenAsked holds only the ticks that came during the call, about 15
    // in each 0.3 s.
    ticks = 0;
    EXPECT_EQ(obj->Echo(7), 7);
    // The reply arrives after the second question and before a third one falls due.
    EXPECT_EQ(asked, 2);
    EXPECT_GT(ticksWhenAsked, 0);   // the page's timer ran while the call waited
    EXPECT_EQ(obj->Echo(8), 8);     // and the link works as before
}

TEST_F(RpcClientWait, QuitEndsTheStoppedServerAndFailsEveryCall) {
    int asked = 0;
    bool lost = false;
    Rpc::SetServerLostHandler([&] { lost = true; });
    Rpc::SetNotRespondingHandler(0.3, [&] {
        ++asked;
        return false;   // quit
    });
    // Fetched while the server still answers, to show later that Quit fails the calls of its other
    // objects too.
    auto child = obj->Child();
    StopServer();
    expectUnavailable([&] { obj->Echo(1); });
    EXPECT_EQ(asked, 1);
    expectUnavailable([&] { child->Echo(1); });
    // The server process was ended (gone, or a zombie until it is reaped).
    auto ended = [p = pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        // The third field of the stat line is the process state. Splitting at spaces finds it as
        // long as the program's name has none.
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(' ').value(2) == "Z";
    };
    RunLoopUntil(ended);
    EXPECT_TRUE(ended());
    // The handler is not called from within the failed call, so the loop has to run before lost
    // can be set.
    RunLoopUntil([&] { return lost; });
    EXPECT_TRUE(lost);   // Quorvane is told, from its event loop
}

TEST_F(RpcClientWait, CallsMadeUnderTheQuestionFailAtOnceSoItCanBeAnswered) {
    int asked = 0;
    int32_t nestedError = 0;
    Rpc::SetNotRespondingHandler(0.3, [&] {
        ++asked;
        // A page timer calling the server while the question is up.
        try {
            // The outer Echo is still waiting and the server is stopped, so waiting here would
            // block the very handler that has to answer.
            obj->Echo(3);
        } catch (const VBError& e) {
            nestedError = e.Number();
        }
        ::kill(pid, SIGCONT);
        return true;
    });
    StopServer();
    EXPECT_EQ(obj->Echo(9), 9);
    // The nested call must not bring up a second question on top of the first.
    EXPECT_EQ(asked, 1);
    // Differs from the number expectUnavailable looks for: only the nested call is refused, while
    // the link and the outer call stay good.
    EXPECT_EQ(nestedError, -2147417846);
    EXPECT_EQ(obj->Echo(4), 4);   // nothing of the refused call reached the server
}

TEST_F(RpcClientWait, ProgressEventsAndTimerTicksInterleaveDuringALongCall) {
    int asked = 0;
    // Events are traffic: a server that raises them is not "not responding",
    // even though its call runs for longer than the not-responding time.
    Rpc::SetNotRespondingHandler(0.8, [&] {
        ++asked;
        return true;
    });
    Rpc::WithEvents<_clsRpcTest> w;
    std::vector<int> ticksAtEvent;
    w.events().onProgress = [&](Variant&, bool&) { ticksAtEvent.push_back(ticks); };
    w.Set(obj);
    ticks = 0;
    // 3000 over 100 makes about 30 events, and the call lasts several times the limit of 0.8 s.
    // The result is the number of events raised; the bound of 5 below leaves room for a slow
    // machine.
    const int32_t raised = obj->RunProgressFor(3000, 100);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(int(ticksAtEvent.size()), raised);
    ASSERT_GE(raised, 5);
    // The timer ticked between the events, not only once the call was over.
    EXPECT_GT(ticksAtEvent.back(), ticksAtEvent.front());
    // Already at the middle event the timer must have run, so the ticks did not all come at the
    // end.
    EXPECT_GT(ticksAtEvent[ticksAtEvent.size() / 2], 0);
}

TEST_F(RpcClientWait, HandlersCallTheServerFromInsideTheEventLoopWait) {
    Rpc::WithEvents<_clsRpcTest> w;
    std::vector<int> inner;
    w.events().onNested = [&](int16_t depth) {
        if (depth > 1) inner.push_back(w->FireNested(int16_t(depth - 1)));
        else inner.push_back(w->Echo(100));
    };
    w.Set(obj);
    EXPECT_EQ(obj->FireNested(4), 4);
    // The results come in on the way out: Echo's 100 first, then FireNested(1), (2) and (3); the
    // outermost call returns 4.
    EXPECT_EQ(inner, (std::vector<int>{100, 1, 2, 3}));
    // Events raised later still reach the idle client.
    QStringList got;
    // Set after the connection was made: the handler is looked up when an event arrives, so no new
    // Set is needed.
    w.events().onUserMsg = [&](const QString& m) { got << m; };
    obj->AnnounceLater(QStringLiteral("later"), 20);
    RunLoopUntil([&] { return !got.isEmpty(); });
    EXPECT_EQ(got, QStringList{"later"});
}

// An engine's question from its tick: the server waits inside the event for
// as long as the operator takes, serves the client's calls meanwhile, and the
// by-reference arguments pass through every sink in turn, a sink without a
// handler for the event leaving them as they came.
TEST_F(RpcClientWait, QuestionFromATickWaitsForTheAnswerAndPassesEverySink) {
    int asked = 0;
    Rpc::SetNotRespondingHandler(0.3, [&] {
        ++asked;
        return true;
    });
    Rpc::WithEvents<_clsRpcTest> before, answering, after, adding;
    std::vector<int> seen;   // updateInfo(1) as each handler found it
    answering.events().onProgress = [&](Variant& info, bool& bCancel) {
        seen.push_back(info.array().get(1).toInteger());
        // The operator takes a while; the server serves a call meanwhile.
        QEventLoop wait;
        // Five times the not-responding time. The wait is the operator's and not the server's, so
        // asked has to stay 0.
        QTimer::singleShot(1500, &wait, &QEventLoop::quit);
        wait.exec();
        Variant v(QStringLiteral("stop"));
        // A call to the server while its own event is still unanswered; the text turns up as the
        // third element of the result.
        obj->let_Value(v);
        info.array().set(1, Variant(int32_t(42)));
        bCancel = true;
    };
    adding.events().onProgress = [&](Variant& info, bool&) {
        seen.push_back(info.array().get(1).toInteger());
        info.array().set(1, Variant(int32_t(info.array().get(1).toInteger() + 1)));
    };
    // before and after get a handler for another event only, so the question passes through them
    // without one.
    before.events().onUserMsg = [](const QString&) {};
    after.events().onUserMsg = [](const QString&) {};
    // The order of these calls is the order in which the question travels: it comes as 7, passes
    // before, becomes 42 in answering, passes after, and adding makes it 43.
    before.Set(obj);
    answering.Set(obj);
    after.Set(obj);
    adding.Set(obj);
    obj->AskLater(10);
    RunLoopUntil([&] { return seen.size() == 2; });
    Variant result;
    // The result is no array until the server has its answer back from the last sink, so it is
    // polled.
    RunLoopUntil([&] {
        result = obj->AskResult();
        return result.isArray();
    });
    ASSERT_TRUE(result.isArray());
    EXPECT_EQ(seen, (std::vector<int>{7, 42}));
    EXPECT_EQ(result.array().get(1).toInteger(), 43);
    // Set by answering; adding leaves the flag alone, and it must not be reset on the way.
    EXPECT_TRUE(result.array().get(2).toBool());
    EXPECT_EQ(result.array().get(3).toString(), QStringLiteral("stop"));
    EXPECT_EQ(asked, 0);
}

TEST(RpcStart, MissingServerProgramGivesAClearError) {
    try {
        // The error has to come from here and not from the first call on an object that never
        // worked.
        Rpc::CreateRemote<_clsRpcTest>(QStringLiteral("/nonexistent/emberline"));
        ADD_FAILURE();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), 429);
        EXPECT_TRUE(e.Description().contains(QStringLiteral("/nonexistent/emberline")));
    }
}

// ---- malformed input to a real server ------------------------------------------

namespace {

// Owns nothing: the caller has to wait for pid and close fd. Either is -1 if it could not be had.
struct RawServer {
    int pid = -1;
    int fd = -1;
    QString errFile;
};

RawServer startRaw(const QString& errFile) {
    RawServer s;
    s.errFile = errFile;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return s;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Puts the child's end at descriptor 3, the number named on its command line. The copy is not
    // marked close-on-exec, while the pair itself is.
    posix_spawn_file_actions_adddup2(&fa, sv[1], 3);
    const QByteArray err = errFile.toLocal8Bit();
    // Sends the server's standard error to a file, which the test searches for the log line.
    posix_spawn_file_actions_addopen(&fa, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray exe = kServer.toLocal8Bit();
    // Arrays and not literals, as argv takes pointers to non-const char.
    char a1[] = "--rpc-fd", a2[] = "3";
    char* argv[] = {const_cast<char*>(exe.constData()), a1, a2, nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, exe.constData(), &fa, nullptr, argv, environ) == 0) s.pid = pid;
    posix_spawn_file_actions_destroy(&fa);
    ::close(sv[1]);
    // The child's end was closed in this process just before. Left open, it would keep the socket
    // alive, and readsToEnd would never see the server close it.
    s.fd = sv[0];
    return s;
}

// Reads until the peer closes; false if it stays open for a long time.
bool readsToEnd(int fd) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 20 s apply to each wait and not to the whole; a timeout or a failed poll counts as
        // still open.
        if (::poll(&p, 1, 20000) <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        // An error such as a reset also means that the peer is gone; only an interrupted call is
        // tried again.
        if (n < 0 && errno != EINTR) return true;
    }
}

// len replaces the announced length, as for a frame that claims more than it carries; -1 writes
// the true size.
std::vector<char> rawFrame(const std::vector<int>& payload, int64_t len = -1) {
    std::vector<char> f(4);
    const uint32_t n = len < 0 ? uint32_t(payload.size()) : uint32_t(len);
    std::memcpy(f.data(), &n, 4);
    for (int x : payload) f.push_back(char(x));
    return f;
}

}  // namespace

TEST(RpcMalformedInput, ServerClosesTheConnectionLogsAndEndsCleanly) {
    QTemporaryDir dir;
    // A call of Echo on the root (id 1) whose argument is cut short.
    const std::vector<std::vector<char>> cases = {
        rawFrame({1, 2, 3, 4}, int64_t(Rpc::kMaxFrame) + 100),
        rawFrame({}, 0),
        rawFrame({0x33, 0, 0}),
        rawFrame({1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, Rpc::kTagLong, 1}),
        rawFrame({1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, Rpc::kTagString, 0, 0, 0, 0}),
    };
    // The last case is a complete frame that passes a string where Echo takes a number. That
    // closes the connection too, unlike a call on an unknown object, which gets an error reply.
    for (size_t k = 0; k < cases.size(); ++k) {
        const QString err = dir.filePath(QStringLiteral("err%1.txt").arg(k));
        RawServer s = startRaw(err);
        ASSERT_GT(s.pid, 0);
        // MSG_NOSIGNAL turns writing to a server that has already gone into an error instead of a
        // SIGPIPE that would end the test program.
        ASSERT_EQ(::send(s.fd, cases[k].data(), cases[k].size(), MSG_NOSIGNAL), ssize_t(cases[k].size()));
        EXPECT_TRUE(readsToEnd(s.fd)) << "case " << k;
        int status = 0;
        ::waitpid(s.pid, &status, 0);
        // The server has to end by itself with code 0, so a crash on the bad frame fails here even
        // though the socket closed.
        EXPECT_TRUE(WIFEXITED(status)) << "case " << k;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "case " << k;
        // Read only after the process has ended, when its output is complete.
        QFile f(err);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("RPC connection closed: malformed")) << "case " << k;
        ::close(s.fd);
    }
}
