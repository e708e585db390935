// The fault table: every engine that drives current into a device, in every
// fault that can meet it, across the real RPC on the simulated analyzer.
// Each row injects its fault in the middle of the engine's run (or builds it
// into the device, the junction line or the process around the server) and
// states what the client must be told (where the client or the server is
// gone, what the server's log must say). Every row then judges by the
// simulated analyzer's own state, as the bench file records it for another
// process (the current its D/A commands, its stage lines, the bath heater's
// relay), never by what the server believes: the run ended, no current is
// commanded, the stage is off.
#include "tests/server/faults/FaultEngines.h"
#include "tests/server/powerstage/ChildProcesses.h"

#include "interface/Rpc.h"
#include "interface/generated/clsTestBasic.h"
#include "sim/Environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using faults::Engine;
using faults::EngineRun;
using kestrel::test::ServerBench;

enum class Fault {
    DeadOutputs,        // the digital outputs refuse every write (a broken USB transfer)
    HungWrite,          // the board hangs past one transfer's deadline
    StalledWrite,       // one write is acknowledged only after its deadline
    LeadShort,          // the power leads short ahead of the device
    Short,              // the device shorts
    Open,               // the device opens
    OpenTr,             // the reference thermocouple is unplugged
    ClientKilled,       // the client process dies
    ClientFrozen,       // the client lives but answers nothing
    FrozenThenSigterm,  // ... and the server gets SIGTERM meanwhile
    Sigterm,
    Sigint,
    Sighup,
    SecondServer,       // a second server is started on the analyzer
    WrongJunctionLine,  // every junction line typed 25 degC too low
};

const char* Name(Fault f) {
    switch (f) {
    case Fault::DeadOutputs: return "DeadOutputs";
    case Fault::HungWrite: return "HungWrite";
    case Fault::StalledWrite: return "StalledWrite";
    case Fault::LeadShort: return "LeadShort";
    case Fault::Short: return "Short";
    case Fault::Open: return "Open";
    case Fault::OpenTr: return "OpenTr";
    case Fault::ClientKilled: return "ClientKilled";
    case Fault::ClientFrozen: return "ClientFrozen";
    case Fault::FrozenThenSigterm: return "FrozenThenSigterm";
    case Fault::Sigterm: return "Sigterm";
    case Fault::Sigint: return "Sigint";
    case Fault::Sighup: return "Sighup";
    case Fault::SecondServer: return "SecondServer";
    case Fault::WrongJunctionLine: return "WrongJunctionLine";
    }
    return "";
}

constexpr Fault kFaults[] = {Fault::DeadOutputs,       Fault::HungWrite,    Fault::StalledWrite, Fault::LeadShort,
                             Fault::Short,             Fault::Open,         Fault::OpenTr,       Fault::ClientKilled,
                             Fault::ClientFrozen,      Fault::FrozenThenSigterm, Fault::Sigterm, Fault::Sigint,
                             Fault::Sighup,            Fault::SecondServer, Fault::WrongJunctionLine};

bool IsDeviceFault(Fault f) { return f == Fault::LeadShort || f == Fault::Short || f == Fault::Open; }
// The faults that end the server (or the client) rather than the run.
bool EndsTheServer(Fault f) {
    return f == Fault::ClientKilled || f == Fault::ClientFrozen || f == Fault::FrozenThenSigterm ||
           f == Fault::Sigterm || f == Fault::Sigint || f == Fault::Sighup;
}
bool RealTime(Fault f) {
    return f == Fault::HungWrite || f == Fault::StalledWrite || f == Fault::ClientFrozen ||
           f == Fault::FrozenThenSigterm;
}

// The rule that leaves a fault out for an engine, or nullptr when it applies.
const char* LeftOutBecause(Engine e, Fault f) {
    // The simulated device fails as a closing of its power path starts: the
    // junction calibration never closes it, and the instrument calibration
    // drives the calibrator cabled in place of the device.
    if (IsDeviceFault(f) && (e == Engine::JunctionCalib || e == Engine::InstrCalib))
        return "no heating current reaches a device under test";
    // The cycler's ports fail open, short or without heating; a port whose
    // power leads short is to the engine a port that takes no power, its
    // short row.
    if (f == Fault::LeadShort && e == Engine::PowerCycling) return "a cycler port's lead short is its short";
    // Only the engines that compare a junction with the reference read one:
    // the pulse family measures a junction's rise from its own reading before
    // the pulse (in which an offset of its line also cancels), the
    // instrument calibration reads ports.
    if ((f == Fault::OpenTr || f == Fault::WrongJunctionLine) &&
        (e == Engine::Pulse || e == Engine::Surge || e == Engine::PowerCycling || e == Engine::InstrCalib))
        return "the run reads no reference thermocouple";
    // The junction calibration makes the lines.
    if (f == Fault::WrongJunctionLine && e == Engine::JunctionCalib) return "the engine makes the junction lines";
    return nullptr;
}

struct Row {
    Engine engine;
    Fault fault;
};
void PrintTo(const Row& r, std::ostream* os) { *os << faults::Name(r.engine) << " x " << Name(r.fault); }

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (Engine e : faults::kEngines)
        for (Fault f : kFaults)
            if (!LeftOutBecause(e, f)) rows.push_back({e, f});
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& i) {
    return std::string(faults::Name(i.param.engine)) + "_" + Name(i.param.fault);
}

// The device's keys for a device fault, failing as its first power pulse
// starts. A short keeps a little resistance (0.5 ohm): the heating current
// still finds a power, and the junction reads its rail. The surge engine
// reads no junction: its short is a dead one, the power gone.
QByteArray DeviceKeys(Engine e, Fault f) {
    switch (f) {
    case Fault::LeadShort: return "FailAtPulse=1\r\nFailMode=LeadShort\r\n";
    case Fault::Short:
        return e == Engine::Surge ? "FailAtPulse=1\r\nFailMode=Short\r\n"
                                  : "FailAtPulse=1\r\nFailMode=Short\r\nSeriesOhms=0.5\r\n";
    case Fault::Open: return "FailAtPulse=1\r\nFailMode=Open\r\n";
    default: return QByteArray();
    }
}
QByteArray PortKeys(Fault f) {
    switch (f) {
    case Fault::Short: return "ShortAtCycle=1\r\n";
    case Fault::Open: return "OpenAtCycle=1\r\n";
    default: return QByteArray();
    }
}

// What the row's client must be told (a pattern), or where the client or
// the server is gone, what the server's log must say.
QString Expected(Engine e, Fault f) {
    const bool steady = e == Engine::Resistance || e == Engine::Heating;
    switch (f) {
    case Fault::DeadOutputs: return "could not be put in its safe state: .*power stage";
    case Fault::HungWrite:
    case Fault::StalledWrite: return "Device did not respond in time";
    case Fault::LeadShort:
        if (steady) return R"(No power reaches the device .*: the power path is shorted)";
        if (e == Engine::Surge) return R"(surges in a row failed\. The power path is shorted)";
        return R"(The power path is shorted, at the device or in its power leads: the pulse current flowed)";
    case Fault::Short:
        if (e == Engine::Resistance)
            return R"(junction temperature limit exceeded\. Junction voltage at the rail \(0\.0\d\d V\): the device is shorted)";
        if (e == Engine::Heating)
            return R"(temperature limit reached\. Junction voltage at the rail \(0\.0\d\d V\): the device is shorted)";
        if (e == Engine::Surge) return R"(surges in a row failed\. The power path is shorted)";
        if (e == Engine::PowerCycling) return "Delta Tj near zeroDUT on Port #1";
        return R"(Junction voltage at the rail after the pulse \(0\.0\d\d V\): the device is shorted)";
    case Fault::Open:
        if (steady) return R"(No power reaches the device .*: the power path is broken)";
        if (e == Engine::Surge) return "The device failed open";
        if (e == Engine::PowerCycling) return "DUT on Port #1 has failed OPEN";
        return "No pulse detected after";
    case Fault::OpenTr:
        if (e == Engine::JunctionCalib) return "Primary thermocouple Tr is not working";
        return R"(Primary reference thermocouple \(Tr\) reading is out of range)";
    case Fault::WrongJunctionLine: return R"(channel 1 reads Tj \d+\.\d .C below Tr.*check the junction calibration)";
    case Fault::ClientKilled: return "Test Manager ending: client lost";
    case Fault::ClientFrozen: return "Test Manager ending: client not answering";
    case Fault::FrozenThenSigterm:
    case Fault::Sigterm: return "Test Manager ending: SIGTERM";
    case Fault::Sigint: return "Test Manager ending: SIGINT";
    case Fault::Sighup: return "Test Manager ending: SIGHUP";
    case Fault::SecondServer: return R"(The analyzer is in use by another program\.)";
    }
    return QString();
}

// Real time a server is given to end once its fault is in (a frozen
// client's deadline included).
constexpr int kServerEndMs = 20000;
// The deadline after which a server counts a client that answers nothing as
// lost (its least, seconds), where a row freezes its client.
constexpr const char* kFrozenClientDeadline = "2";

pid_t ServerPid() {
    const std::vector<pid_t> pids = ChildrenNamed(::getpid(), "emberline");
    return pids.size() == 1 ? pids.front() : pid_t(-1);
}

// Turns the test process's event loop (the server's events come through it)
// and the engine's pump until done() or ms of real time; done() at the end.
bool Serve(EngineRun& run, const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        // A call to a server that has gone (in done(), an event handler or
        // the pump) fails: done() decides again at the next turn.
        try {
            if (done()) return true;
        } catch (const std::exception&) {
        }
        if (deadline.hasExpired()) break;
        try {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            run.Pump();
        } catch (const std::exception&) {
        }
        QThread::msleep(1);
    }
    try {
        return done();
    } catch (const std::exception&) {
        return false;
    }
}

// Waits without turning the event loop (a frozen client) until done() or ms.
bool Frozen(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QThread::msleep(20);
    return done();
}

class FaultTable : public ::testing::TestWithParam<Row> {
protected:
    Engine E() const { return GetParam().engine; }
    Fault F() const { return GetParam().fault; }
    QString Told() const { return (run_ ? run_->told.join(" | ") : QString()) + secondInit_; }
    std::string Why() const { return (Told() + "\nlog: " + bench_.Log().right(2500)).toStdString(); }

    // The analyzer as the run left it: no current commanded, the stage off,
    // the bath's heater off.
    void ExpectSafe(const char* when) {
        Sim::Environment& b = Sim::Bench();
        EXPECT_EQ(b.commandAmps.load(), 0.0) << when << "\n" << Why();
        EXPECT_EQ(b.powerStage.load(), 0) << when << "\n" << Why();
        if (E() == Engine::JunctionCalib) {
            EXPECT_FALSE(b.HeaterRelayOn()) << when << "\n" << Why();
        }
    }

    // The client dies mid-run: fault_client starts its own server on the
    // data root and ends at the engine's moment in the middle of its run.
    void RunKilledClient() {
        QProcess client;
        client.start(QStringLiteral(FAULT_CLIENT), {QString::fromLatin1(faults::Name(E()))});
        ASSERT_TRUE(client.waitForFinished(60000)) << "the client did not end";
        const QString out = QString::fromLatin1(client.readAllStandardOutput());
        const auto m = QRegularExpression(R"(server=(\d+) amps=([-\d.e+]+) stage=(\d))").match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString() << client.readAllStandardError().toStdString();
        if (E() != Engine::JunctionCalib) {
            EXPECT_GT(m.captured(2).toDouble(), 0.0) << "no current flowed";
        }
        const pid_t server = pid_t(m.captured(1).toInt());
        EXPECT_TRUE(Frozen([server] { return !ProcessRuns(server); }, kServerEndMs)) << "the server did not end";
    }

    ServerBench bench_;
    std::unique_ptr<EngineRun> run_;
    QString secondInit_;
};

TEST_P(FaultTable, TheRunEndsAndTheAnalyzerIsSafe) {
    const bool frozen = F() == Fault::ClientFrozen || F() == Fault::FrozenThenSigterm;
    // The server started for a frozen client counts it lost after the
    // deadline; the program's own environment comes back after the row.
    struct Deadline {
        explicit Deadline(bool set) { if (set) qputenv("KESTREL_CLIENT_DEADLINE", kFrozenClientDeadline); }
        ~Deadline() { qunsetenv("KESTREL_CLIENT_DEADLINE"); }
    } deadline(frozen);
    const kestrel::test::BenchConfig config = faults::BenchFor(E(), DeviceKeys(E(), F()), PortKeys(F()));
    Sim::Environment& bench = Sim::Bench();
    const QRegularExpression expected(Expected(E(), F()));
    if (F() == Fault::ClientKilled) {
        ASSERT_EQ(bench_.Prepare(config).toStdString(), "");
        RunKilledClient();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(bench_.Log().contains(expected)) << Why();
        ExpectSafe("after the server ended");
        return;
    }

    ASSERT_EQ(bench_.Start(config).toStdString(), "");
    const pid_t server = ServerPid();
    ASSERT_GT(server, 0);
    run_ = EngineRun::Make(E(), bench_.Mgr(), bench_.Sys());
    bool freeze = false, goneWhileFrozen = false;
    run_->onMidRun = [&] {
        switch (F()) {
        case Fault::DeadOutputs: bench.FailOutputs(true); break;
        case Fault::HungWrite: bench.HangBoard(5500); break;
        case Fault::StalledWrite: bench.StallNextOutput(20000); break;
        case Fault::OpenTr: bench.tcOpenPorts.fetch_or(2); break;
        case Fault::Sigterm: ::kill(server, SIGTERM); break;
        case Fault::Sigint: ::kill(server, SIGINT); break;
        case Fault::Sighup: ::kill(server, SIGHUP); break;
        case Fault::FrozenThenSigterm:
        case Fault::ClientFrozen:
            // The board lets the engine go; the client answers nothing from
            // its next event on.
            bench.ReleaseCurrentOn();
            freeze = true;
            break;
        case Fault::SecondServer: {
            // A second client starts its own server on the same data root.
            auto mgr2 = Rpc::CreateRemote<_clsTestMgr>();
            auto sys2 = mgr2->System();
            sys2->let_QuorvaneVersionNum("7.1.2");
            bool bypass = false;
            mgr2->Init(secondInit_, bypass);
            break;
        }
        default: break;
        }
    };
    run_->onEvent = [&] {
        if (!freeze) return;
        freeze = false;
        // The server waits for this event's answer: the signal comes now.
        if (F() == Fault::FrozenThenSigterm) ::kill(server, SIGTERM);
        goneWhileFrozen = Frozen([&] { return !ProcessRuns(server); }, kServerEndMs);
    };
    // The engine's start can itself raise the event its fault comes at (the
    // life test's first aging interval): a server that ends there leaves the
    // start's call without an answer.
    QString started;
    try {
        started = run_->Start(F() == Fault::WrongJunctionLine ? -25.0 : 0.0);
    } catch (const std::exception& e) {
        if (!run_->midRun || !EndsTheServer(F())) started = QString::fromLocal8Bit(e.what());
    }
    ASSERT_EQ(started.toStdString(), "");

    // The operator's part once the fault is in: the instrument calibration's
    // reading runs until the page exits it (three readings later); a
    // junction line warned of, or a second server refused, makes the
    // operator stop the run.
    bool stopped = false;
    int readingsAtFault = -1;
    auto operatorStops = [&] {
        if (stopped || !run_->midRun) return false;
        if (F() == Fault::SecondServer) return true;
        if (F() == Fault::WrongJunctionLine) return Told().contains(expected);
        if (E() == Engine::InstrCalib) {
            if (readingsAtFault < 0) readingsAtFault = run_->readings;
            return run_->readings >= readingsAtFault + 3;
        }
        return false;
    };
    const bool over = Serve(
        *run_,
        [&] {
            if (!ProcessRuns(server)) return true;
            if (operatorStops()) {
                stopped = true;
                run_->Stop();
            }
            return run_->Ended();
        },
        RealTime(F()) ? 60000 : 30000);

    if (EndsTheServer(F())) {
        if (frozen) {
            EXPECT_TRUE(goneWhileFrozen) << "the server waited for the frozen client\n" << Why();
        }
        EXPECT_TRUE(Frozen([server] { return !ProcessRuns(server); }, kServerEndMs)) << "the server did not end";
        EXPECT_TRUE(bench_.Log().contains(expected)) << Why();
        ExpectSafe("after the server ended");
        return;
    }
    ASSERT_TRUE(run_->midRun || IsDeviceFault(F())) << "the run never reached its middle\n" << Why();
    if (run_->midRun && E() != Engine::JunctionCalib) {
        EXPECT_GT(run_->ampsAtMidRun, 0.0) << "no current flowed";
    }
    EXPECT_TRUE(over) << "the run did not end\n" << Why();
    EXPECT_TRUE(Told().contains(expected)) << Why();
    if (F() != Fault::DeadOutputs) {
        ExpectSafe("at the end of the run");
        run_->SwitchOff();
        ExpectSafe("after the page's clean-up");
        return;
    }
    // The outputs answer again: the safe state the dead ones kept from being
    // completed is completed before the next write to the board (one line of
    // the checkout, the booster line at its idle state), whatever that write is.
    EXPECT_EQ(bench.commandAmps.load(), 0.0) << Why();
    bench.FailOutputs(false);
    bool done = false;
    Rpc::WithEvents<_clsTestBasic> checkout;
    checkout.events().onCompleted = [&](int16_t&, Variant&) { done = true; };
    checkout.Set(bench_.Mgr().TestBasic());
    int16_t writeLine = kTestWriteDigLine;
    Variant line = kestrel::test::Items({Variant(int32_t(22)), Variant(false)});
    checkout->Run(writeLine, line);
    EXPECT_TRUE(Serve(*run_, [&] { return done; }, 10000));
    ExpectSafe("after the next write to the board");
    run_->SwitchOff();
    ExpectSafe("after the page's clean-up");
}

INSTANTIATE_TEST_SUITE_P(EveryEngineEveryFault, FaultTable, ::testing::ValuesIn(Rows()), RowName);

} // namespace
