// clsRCModel and clsSimul driven through their interfaces, events caught by
// function sinks.
#include "RcTestUtil.h"

#include "common/VBFile.h"
#include "server/analysis/clsRCModel.h"
#include "server/analysis/clsSimul.h"
#include "server/core/ServerState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Puts the array behind a shared pointer, the form in which these tests nest one array as an
// element of another, such as a stage table inside a model inside a request.
Variant Arr(VBArray a) { return Variant(std::make_shared<VBArray>(std::move(a))); }

QString WriteHeatingFile(const QString& dir) {
    const QString path = dir + "/dev_HtgSim.txt";
    rctest::WriteTwoStageHeatingFile(path);
    return path;
}

// Collects what the sink receives: order holds one letter per event, P for progress, U for a user
// message and C for completion. Since success starts as true, a true value means something only
// together with a C in order.
struct Recorder {
    QStringList order;
    QStringList msgs;
    int progress = 0;
    Variant answer;
    bool success = true;
};

// Gives each test a temporary folder as data root and a freshly reset server state and engine.
// Both are global, so a test that skipped the resets would see the curve, model or hooks of the
// one before it.
class Classes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The resets come before the assignments, so that the folders and the flag set below are
        // the ones the test runs with.
        ResetServerState();
        modModel::ResetEngine();
        State().Core.DataRoot = dir.path() + "/";
        State().Core.AppDataDir = dir.path() + "/";
        State().Core.DocDir = dir.path() + "/";
        // The memory report goes to the server's own log folder; not from tests.
        modModel::Engine().memoryReportDone = true;
    }
    // Drops hooks that a test placed in the global engine, such as a replaced optimizer, so they
    // do not reach the next test.
    void TearDown() override { modModel::ResetEngine(); }
    // A wave file in the waveform folder of the data root.
    void WriteWave(const QString& name, const QString& text) {
        // The folder has to exist before the file is written. Requests then name the wave file
        // alone, and the entry set below supplies its folder.
        QDir(dir.path()).mkpath("Waveform");
        VB::WriteAllText(dir.path() + "/Waveform/" + name, text);
        State().Core.DataDirs.set(5, Variant(QStringLiteral("Waveform\\")));
    }
    // Records the events of m in r. The handlers refer to r, so it has to live as long as events
    // can arrive. The model holds the same sink object that is returned, so a test can replace a
    // handler after this call and the model uses the new one.
    std::shared_ptr<clsRCModel_Events> Sink(clsRCModel& m, Recorder& r) {
        auto sink = std::make_shared<clsRCModel_Events>();
        sink->onProgressData = [&r](Variant&, bool&) { r.order << "P"; ++r.progress; };
        sink->onUserMsg = [&r](QString& s) { r.order << "U"; r.msgs << s; };
        sink->onCompleted = [&r](Variant& a, bool ok) { r.order << "C"; r.answer = a; r.success = ok; };
        m.Advise(sink.get(), sink);
        return sink;
    }
    QTemporaryDir dir;
};

TEST_F(Classes, FitRunRaisesProgressThenCompletedOnce) {
    clsRCModel m;
    Recorder r;
    auto sink = Sink(m, r);
    QString path = WriteHeatingFile(dir.path()), msg;
    ASSERT_TRUE(m.SetUp(path, msg)) << msg.toStdString();
    // SetUp derives this name from the file it is given by putting _C before the _HtgSim ending:
    // dev_HtgSim.txt becomes dev_C_HtgSim.txt. The run writes its files under the same stem.
    EXPECT_EQ(State().Setup.DataFileName, dir.path() + "/dev_C_HtgSim.txt");
    m.AbortRun();   // before Run: no effect
    // A count of 0 leaves the number of stages to the fit. The file holds a two-stage curve, so
    // the engine is expected to settle on 2 below.
    Variant n(int16_t(0));
    m.Run(n);
    EXPECT_TRUE(r.success) << r.msgs.join(";").toStdString();
    EXPECT_GT(r.progress, 5);
    EXPECT_EQ(r.order.count("C"), 1);
    EXPECT_EQ(r.order.back(), "C");
    // The completion answer is an array from 0. Element 0 is empty after a good run and carries
    // the error text after a failed one, as the test of a run without a curve shows.
    const VBArray& a = r.answer.array();
    EXPECT_EQ(a.LBound(), 0);
    EXPECT_TRUE(a.get(0).isEmpty());
    EXPECT_EQ(a.get(1).toInteger(), 1);
    EXPECT_FALSE(a.get(2).toBool());
    EXPECT_EQ(modModel::Engine().n, 2);
    EXPECT_FALSE(m.RUNNING());
    EXPECT_TRUE(QFile::exists(dir.path() + "/dev_C_HtgSim.txt"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/dev_C_RCModel.txt"));
    // The flag travels as an array from 1 with a single element, not as a bare value. Element 9 of
    // the packet must agree with the stage count the engine holds.
    Variant flag = Arr([] { VBArray f = VBArray::Variants(1, 1); f.set(1, Variant(false)); return f; }());
    Variant packet;
    m.GetGraphData(flag, packet);
    EXPECT_EQ(packet.array().get(9).toInteger(), 2);
}

TEST_F(Classes, AbortDuringTheFitEndsWithUserAbort) {
    clsRCModel m;
    Recorder r;
    auto sink = Sink(m, r);
    // Takes the place of the handler installed by Sink and still counts. The abort is raised from
    // inside the fourth progress event, so the run must notice it before it raises a fifth; the
    // count below has to stay at exactly 4.
    sink->onProgressData = [&](Variant&, bool&) {
        r.order << "P";
        if (++r.progress == 4) m.AbortRun();
    };
    QString path = WriteHeatingFile(dir.path()), msg;
    ASSERT_TRUE(m.SetUp(path, msg));
    Variant n(int16_t(0));
    m.Run(n);
    EXPECT_EQ(r.progress, 4);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.msgs, QStringList{"User abort!"});
    // The reason must arrive before the completion, because completion is the last event of a run,
    // failed or not.
    EXPECT_EQ(r.order.mid(r.order.size() - 2), (QStringList{"U", "C"}));
}

TEST_F(Classes, RunWithoutACurveEndsWithCompletedAndTheReason) {
    clsRCModel m;
    Recorder r;
    auto sink = Sink(m, r);
    Variant n(int16_t(2));
    // Nothing has called SetUp and the fixture has reset the engine, so the run has no curve. It
    // must still complete, without a single progress event, since a caller waiting for completion
    // would otherwise wait forever.
    m.Run(n);
    EXPECT_EQ(r.order, (QStringList{"U", "C"}));
    EXPECT_FALSE(r.success);
    ASSERT_EQ(r.msgs.size(), 1);
    EXPECT_EQ(r.msgs[0], QStringLiteral("Error in clsRCModel.Run: No heating curve has been set up"));
    // The reason is delivered twice, as the user message and in element 0 of the answer, and both
    // texts must be the same.
    EXPECT_EQ(r.answer.array().get(0).toString(), r.msgs[0]);
    EXPECT_EQ(r.answer.array().get(1).toInteger(), 1);
}

TEST_F(Classes, AFailedCauerConversionEndsWithCompletedAndTheReason) {
    // Places the curve in the engine directly, so this test needs neither a file nor SetUp.
    rctest::LoadCurve(rctest::FosterCurve({0.4, 1.6}, {1e-3, 1.0}, 200, 1e-6, 1e3));
    // Set once more after the curve is loaded, so the run finds it set whatever the loading did to
    // the engine.
    modModel::Engine().memoryReportDone = true;
    // An optimiser that ends with two equal stages: a network whose curve is
    // fine but whose continued fraction ends in a division by zero.
    modModel::Engine().optimizer = [](int32_t k, double* R, double* C, int32_t, const double*, const double*,
                                      double* aux) {
        // Each stage gets R = 50 and C = 2e-5, hence the same time constant of 0.001 s. Two such
        // stages act as one with their resistances added, so a ladder of two has nothing left for
        // its second step and the division fails.
        for (int j = 0; j < k; ++j) {
            R[j] = 50.0;
            C[j] = 1e-3 / 50.0;
        }
        *aux = 0.0;
        return 1.0;
    };
    clsRCModel m;
    Recorder r;
    auto sink = Sink(m, r);
    Variant n(int16_t(2));
    m.Run(n);
    EXPECT_EQ(r.order.count("C"), 1);
    EXPECT_EQ(r.order.back(), "C");
    EXPECT_FALSE(r.success);
    ASSERT_FALSE(r.msgs.isEmpty());
    EXPECT_EQ(r.msgs.back(), QStringLiteral("Error in modModel.RunCompactModel: The fitted network has no Cauer form "
                                            "(Division by zero): its stages' time constants lie too close together or "
                                            "too far apart; fit fewer stages"));
}

using rctest::ModelRequest;

TEST_F(Classes, AMalformedModelIsReportedToTheCaller) {
    clsRCModel m;
    // A text stands where the pair of stage count and stage table belongs. The refusal comes back
    // in ret, not as an event; no sink is attached here.
    Variant bad = ModelRequest(Variant(QStringLiteral("no model"))), ret;
    m.GenerateRCModelData(bad, ret);
    EXPECT_TRUE(ret.toString().startsWith(QStringLiteral("Error in SetRcModelParams: "))) << ret.toString().toStdString();

    // The power-cycling answer carries it as its message.
    VBArray req = VBArray::Variants(1, 6);
    req.set(1, Variant(QStringLiteral("50")));
    // Element 2 holds the model in this request; the other elements are filled so that the model
    // is what gets refused.
    req.set(2, Variant(QStringLiteral("no model")));
    req.set(3, Variant(QString()));
    for (int i = 4; i <= 6; ++i) req.set(i, Variant(QStringLiteral("1")));
    Variant pc = Arr(req), answer;
    m.RunPwrCycWizard(pc, answer);
    // The answer keeps its shape after a failure: it still runs to element 4, with the reason in
    // element 2.
    ASSERT_EQ(answer.array().UBound(), 4);
    EXPECT_TRUE(answer.array().get(2).toString().startsWith(QStringLiteral("Error in SetRcModelParams: ")));
}

TEST_F(Classes, ARequestOfNoTestTypeIsAnsweredWithTheReason) {
    clsRCModel m;
    VBArray req = VBArray::Variants(1, 3);
    // Only the test type is filled in and the model is left empty, so the expected text also shows
    // that the type is checked before the model.
    req.set(1, Variant(QStringLiteral("no type")));
    Variant in = Arr(req), ret;
    m.GenerateRCModelData(in, ret);
    EXPECT_EQ(ret.toString(), QStringLiteral("Error in SetRcModelParams: The test type \"no type\" is not a number"));
    clsSimul sim;
    VBArray sreq = VBArray::Variants(1, 5);
    // The same order holds for a simulation: elements 2 to 5 are empty, yet the refusal names the
    // test type. Its prefix is that of the simulation's own entry point.
    sreq.set(1, Variant(QStringLiteral("no type")));
    Variant sin = Arr(sreq);
    sim.GenerateWaveSimulation(sin, ret);
    EXPECT_EQ(ret.toString(), QStringLiteral("Error in GenerateWaveSimulation: The test type \"no type\" is not a number"));
    // A request that is not the array of its elements says which it takes.
    Variant none(2.5);
    m.GenerateRCModelData(none, ret);
    EXPECT_EQ(ret.toString(), QStringLiteral("Error in SetRcModelParams: The request is not an array of 3 elements "
                                             "from 1 (its test type, its model and its result file)"));
    VBArray simType = VBArray::Variants(1, 5);
    // The test type and the model have to be valid here, since both are checked before the
    // simulation type, which is the element under test.
    simType.set(1, Variant(int16_t(9)));
    simType.set(2, rctest::ModelVariant({1.0}, {1.0}));
    simType.set(4, Variant(QStringLiteral("square")));
    Variant st = Arr(simType);
    sim.GenerateWaveSimulation(st, ret);
    EXPECT_EQ(ret.toString(), QStringLiteral("Error in RunWaveSimulation: The simulation type \"square\" is not a number"));
}

// A model no entry point can compute with, and its refusal (after "Error in
// SetRcModelParams: "), naming the stage or the element and the rule.
struct BadModel {
    // The model comes from a function, not a stored value, so each request gets a newly built one.
    // Arrays sit behind shared pointers, and a request that changed its model could otherwise
    // affect the next.
    const char* what;
    Variant (*model)();
    const char* refusal;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description for a
// failing case instead of the bytes of the struct.
void PrintTo(const BadModel& b, std::ostream* os) { *os << b.what; }

// Builds the pair of stage count and stage table by hand, for tables of a shape or element type
// that a plain pair of number lists cannot express.
Variant Table2(VBArray t, Variant count) {
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, std::move(count));
    m.set(2, Arr(std::move(t)));
    return Arr(m);
}

// Classes already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second copy of that base.
class ModelRefused : public Classes, public ::testing::WithParamInterface<BadModel> {};

// Every request that takes a model (a model curve, the power-cycling wizard,
// both kinds of simulation) refuses it with the same text.
TEST_P(ModelRefused, ByEveryRequestThatTakesAModel) {
    // The prefix is that of the shared model check, so the text must be the same whichever entry
    // point received the model.
    const QString expected = QStringLiteral("Error in SetRcModelParams: ") + GetParam().refusal;
    clsRCModel m;
    Variant req = ModelRequest(GetParam().model()), ret;
    m.GenerateRCModelData(req, ret);
    EXPECT_EQ(ret.toString(), expected) << "model curve";
    VBArray pc = VBArray::Variants(1, 6);
    pc.set(1, Variant(QStringLiteral("50")));
    pc.set(2, GetParam().model());
    pc.set(3, Variant(QString()));
    for (int i = 4; i <= 6; ++i) pc.set(i, Variant(QStringLiteral("1")));
    Variant in = Arr(pc), answer;
    m.RunPwrCycWizard(in, answer);
    ASSERT_EQ(answer.array().UBound(), 4);
    EXPECT_EQ(answer.array().get(2).toString(), expected) << "power-cycling wizard";
    clsSimul sim;
    // Two simulation types are tried, as each must stop at the model before it gets to its own
    // work.
    for (int type : {0, 2}) {
        VBArray sq = VBArray::Variants(1, 5);
        sq.set(1, Variant(int16_t(9)));
        sq.set(2, GetParam().model());
        sq.set(3, Variant(QString()));
        sq.set(4, Variant(int16_t(type)));
        sq.set(5, Variant(QString()));
        Variant s = Arr(sq);
        sim.GenerateWaveSimulation(s, ret);
        EXPECT_EQ(ret.toString(), expected) << "simulation type " << type;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ModelRefused,
    ::testing::Values(
        BadModel{"a time constant of 0", [] { return rctest::ModelVariant({1e-3, 0.0, 1.0}, {0.5, 1.0, 2.0}); },
                 "Stage 2: the time constant 0 s is not a finite number above 0"},
        BadModel{"a negative time constant", [] { return rctest::ModelVariant({-1e-3, 0.1}, {0.5, 1.0}); },
                 "Stage 1: the time constant -0.001 s is not a finite number above 0"},
        BadModel{"a negative resistance", [] { return rctest::ModelVariant({1e-3, 0.1, 1.0}, {0.5, -1.0, 2.0}); },
                 "Stage 2: the resistance -1 K/W is not a finite number above 0"},
        BadModel{"an infinite resistance", [] { return rctest::ModelVariant({1e-3, 0.1}, {0.5, HUGE_VAL}); },
                 "Stage 2: the resistance 1.#INF K/W is not a finite number above 0"},
        BadModel{"a resistance of 0", [] { return rctest::ModelVariant({1e-3, 0.1}, {0.0, 1.0}); },
                 "Stage 1: the resistance 0 K/W is not a finite number above 0"},
        BadModel{"a time constant that is a text",
                 [] {
                     // The table holds variants because a table of doubles could not take a text.
                     // The first index is the row, 1 for time constants and 2 for resistances, and
                     // the second is the stage, so the text is the time constant of stage 2.
                     VBArray t(VarType::Variant, 1, 2, 1, 2);
                     t.set(1, 1, Variant(1e-3));
                     t.set(2, 1, Variant(1.0));
                     t.set(1, 2, Variant(QStringLiteral("slow")));
                     t.set(2, 2, Variant(1.0));
                     return Table2(std::move(t), Variant(int16_t(2)));
                 },
                 "Stage 2: the time constant \"slow\" is not a number"},
        BadModel{"more stages than the table holds",
                 [] {
                     Variant m = rctest::ModelVariant({1e-3, 1.0}, {1.0, 1.0});
                     // Changes only the count inside the finished pair, so the model claims 3
                     // stages over a table of 2 columns. Trusting the count would read past the
                     // last column.
                     m.array().set(1, Variant(int16_t(3)));
                     return m;
                 },
                 "The model has 3 stages, but its stage table holds 2: give a count of at most 2, or a column for "
                 "every stage"},
        BadModel{"no stage",
                 [] {
                     Variant m = rctest::ModelVariant({1e-3, 1.0}, {1.0, 1.0});
                     // The table itself is valid, so the count of 0 alone has to cause the
                     // refusal.
                     m.array().set(1, Variant(int16_t(0)));
                     return m;
                 },
                 "The model has 0 stages: it needs 1 stage or more"},
        BadModel{"a stage count that is a text",
                 [] {
                     Variant m = rctest::ModelVariant({1e-3, 1.0}, {1.0, 1.0});
                     m.array().set(1, Variant(QStringLiteral("two")));
                     return m;
                 },
                 "The model's stage count \"two\" is not a number"},
        BadModel{"a table of one row", [] { return Table2(VBArray::Doubles(1, 2), Variant(int16_t(2))); },
                 "The model's stage table is not a table of 2 rows (time constants in s, resistances in K/W) by a "
                 "column per stage, from column 1"},
        BadModel{"a table from column 0", [] { return Table2(VBArray(VarType::Double, 1, 2, 0, 1), Variant(int16_t(1))); },
                 "The model's stage table is not a table of 2 rows (time constants in s, resistances in K/W) by a "
                 "column per stage, from column 1"},
        BadModel{"no model at all", [] { return Variant(QStringLiteral("no model")); },
                 "The model is not the pair of its stage count (element 1) and its stage table (element 2)"}));

TEST_F(Classes, SetUpRefusesAShortFile) {
    clsRCModel m;
    // One data row between the two separator lines is well formed but too short for a curve. The
    // message shows both levels: the text of the file check, with the prefix of SetUp before it.
    VB::WriteAllText(dir.path() + "/short_HtgSim.txt", "-------------------------\r\n1|1|1\r\n-------------------------\r\n");
    QString path = dir.path() + "/short_HtgSim.txt", msg;
    EXPECT_FALSE(m.SetUp(path, msg));
    EXPECT_EQ(msg, QStringLiteral("Error in clsRCModel.Setup: Error in HeatingDataFileOK: Insufficient data in file"));
}

// A curve file SetUp refuses: how the two-stage curve of 200 points is
// spoilt, and the refusal ("*" standing for the noise figure).
struct SpoiltCurve {
    // The spoil function changes a good curve in place. Its indices count from 0 while the
    // refusals count rows from 1, so a change to t[16] is reported as row 17.
    const char* what;
    void (*spoil)(modModel::CurveTable&);
    const char* refusal;
};

void PrintTo(const SpoiltCurve& c, std::ostream* os) { *os << c.what; }

class SetUpRefuses : public Classes, public ::testing::WithParamInterface<SpoiltCurve> {};

TEST_P(SetUpRefuses, TheCurveNamingTheRowAndTheRule) {
    // The stages are 0.8 K/W at 0.001 s and 2.5 K/W at 0.5 s, so the curve climbs towards 3.3.
    // Some of the expected figures below follow from these values.
    modModel::CurveTable c = rctest::FosterCurve({0.8, 2.5}, {1e-3, 0.5}, 200, 1e-6, 1e3);
    GetParam().spoil(c);
    QString path = dir.path() + "/bad_HtgSim.txt", msg;
    rctest::WriteHeatingFile(path, c);
    clsRCModel m;
    EXPECT_FALSE(m.SetUp(path, msg));
    // A refusal without a star must match exactly. With one, the text splits into a beginning and
    // an end, and the length test makes sure that a noise figure really stands between them.
    const QStringList parts = (QStringLiteral("Error in clsRCModel.Setup: ") + GetParam().refusal).split('*');
    if (parts.size() == 1)
        EXPECT_EQ(msg, parts.front());
    else
        EXPECT_TRUE(msg.startsWith(parts.front()) && msg.endsWith(parts.back()) &&
                    msg.size() > parts.front().size() + parts.back().size())
            << msg.toStdString();
    // Nothing of it reached the engine.
    EXPECT_EQ(modModel::Engine().record.curve.Count(), 0);
}

// Each case breaks one rule. For the time running backwards, row 25 takes the time of row 23,
// 9.88496e-06 s, which lies below that of row 24. The constant curve has a noise of 0, so it is
// refused for not rising at all.
INSTANTIATE_TEST_SUITE_P(
    Rules, SetUpRefuses,
    ::testing::Values(
        SpoiltCurve{"nan time", [](modModel::CurveTable& c) { c.t[16] = std::nan(""); },
                    "Row 17: the time \"nan\" is not a finite number"},
        SpoiltCurve{"infinite Z", [](modModel::CurveTable& c) { c.z[19] = HUGE_VAL; },
                    "Row 20: Z \"inf\" is not a finite number"},
        SpoiltCurve{"time running backwards",
                    [](modModel::CurveTable& c) { c.t[24] = c.t[22]; },
                    "Row 25: the time 9.88496e-06 s does not rise above the 1.09699e-05 s of row 24"},
        SpoiltCurve{"negative time", [](modModel::CurveTable& c) { c.t[0] = -1e-6; },
                    "Row 1: the time -1e-06 s is negative"},
        SpoiltCurve{"negative Z", [](modModel::CurveTable& c) { c.z[99] = -0.5; },
                    "Row 100: Z = -0.5 lies below 0 by more than the curve's noise (*); a heating curve rises from 0"},
        SpoiltCurve{"negated curve",
                    [](modModel::CurveTable& c) {
                        // The first 14 rows go negative too, but by less than the noise allowance,
                        // so row 15 is the first to be named. There the time is about 4.3e-06 s
                        // and Z about 0.8 * 0.0043 = 0.0034 before the sign change.
                        for (double& z : c.z) z = -z;
                    },
                    "Row 15: Z = -0.00345171 lies below 0 by more than the curve's noise (*); a heating curve rises "
                    "from 0"},
        SpoiltCurve{"constant curve",
                    [](modModel::CurveTable& c) { std::fill(c.z.begin(), c.z.end(), 1.5); },
                    "The curve does not rise: Z lies between 1.5 and 1.5 in every row, its noise 0; a heating curve "
                    "rises from 0 to a steady end"},
        SpoiltCurve{"falling curve",
                    [](modModel::CurveTable& c) {
                        // Mirrors the curve: it starts at 3.3 - 0.0008 = 3.2992 and sinks to 0. No
                        // value is negative, so the rule on values below 0 does not catch it and
                        // the comparison of its end with half its peak has to.
                        for (double& z : c.z) z = 3.3 - z;
                    },
                    "The curve falls: from Z = 3.2992 at row 1 to 0, the mean of its last 5 rows, below half its peak; a "
                    "heating curve rises from 0 to a steady end"},
        SpoiltCurve{"40,000 rows", [](modModel::CurveTable& c) { c = rctest::FosterCurve({0.8, 2.5}, {1e-3, 0.5}, 40000, 1e-6, 1e3); },
                    "The curve has 40000 rows; a fit takes at most 32767"}));

TEST_F(Classes, TheLongestCurveIsFitted) {
    QString path = dir.path() + "/long_HtgSim.txt", msg;
    // 32767 rows is the largest count accepted and the largest value of a signed 16-bit integer;
    // the 40,000 rows above are refused. The whole curve must be used, so lastPoint has to equal
    // the row count.
    rctest::WriteHeatingFile(path, rctest::FosterCurve({0.8, 2.5}, {1e-3, 0.5}, 32767, 1e-6, 1e3));
    clsRCModel m;
    Recorder r;
    auto sink = Sink(m, r);
    ASSERT_TRUE(m.SetUp(path, msg)) << msg.toStdString();
    Variant n(int16_t(0));
    m.Run(n);
    ASSERT_TRUE(r.success) << r.msgs.join(";").toStdString();
    EXPECT_EQ(modModel::Engine().n, 2);
    EXPECT_EQ(modModel::Engine().lastPoint, 32767);
}

TEST_F(Classes, CauerFormOfOneStageAndOfOneBasedArrays) {
    clsRCModel m;
    Recorder r;
    auto sink = Sink(m, r);
    // With a single stage the Foster and the Cauer form are the same network, so the values must
    // come back unchanged.
    VBArray R = VBArray::Doubles(0, 0), C = VBArray::Doubles(0, 0);
    R.at<double>(0) = 2.0;
    C.at<double>(0) = 0.0005;
    VBArray io = VBArray::Variants(1, 4);
    io.set(1, Arr(R));
    io.set(2, Arr(C));
    Variant in = Arr(io), ret;
    // The result is written into elements 3 and 4 of the request itself, which is why the checks
    // read in and not ret.
    m.GetCauerForm(in, ret);
    EXPECT_NEAR(in.array().get(3).array().get(0).toDouble(), 2.0, 1e-12);
    EXPECT_NEAR(in.array().get(4).array().get(0).toDouble(), 0.0005, 1e-15);
    VBArray io1 = VBArray::Variants(1, 4);
    // These arrays run from 1 to 2, which is refused by an event while element 3 stays empty. The
    // list holds this message alone, so the one-stage call before it raised none.
    io1.set(1, Arr(VBArray::Doubles(1, 2)));
    io1.set(2, Arr(VBArray::Doubles(1, 2)));
    Variant in1 = Arr(io1);
    m.GetCauerForm(in1, ret);
    EXPECT_EQ(r.msgs, QStringList{"GetCauerForm can ONLY accept zero-based RCs"});
    EXPECT_TRUE(in1.array().get(3).isEmpty());
}

// Foster networks GetCauerForm cannot convert, and the message it raises
// (elements 3 and 4 keep what they held).
TEST_F(Classes, CauerFormRefusesANetworkItCannotConvertNamingTheStageAndTheRule) {
    clsRCModel m;
    Recorder r;
    auto sink = Sink(m, r);
    // Builds the arrays from 0 by default, the only lower bound GetCauerForm accepts, so each row
    // below fails for its own reason and not for its bounds.
    auto doubles = [](std::vector<double> v, int lb = 0) {
        VBArray a = VBArray::Doubles(lb, lb + int(v.size()) - 1);
        for (size_t i = 0; i < v.size(); ++i) a.at<double>(lb + int(i)) = v[i];
        return Arr(a);
    };
    // The first element is a valid number, so the refusal has to name the second.
    VBArray texts = VBArray::Variants(0, 1);
    texts.set(0, Variant(1.0));
    texts.set(1, Variant(QStringLiteral("1 mJ/K")));
    // Messages name the stage from 1 and the array element from 0. The stages of one time constant
    // differ in both values, but 1 * 0.001 and 2 * 0.0005 are both 0.001 s. In the last row each
    // value is valid by itself, and only the conversion shows that 1e197 s and 1 s cannot share a
    // ladder.
    const struct {
        const char* what;
        Variant R, C;
        const char* message;
    } rows[] = {
        {"a resistance of 0", doubles({0, 2}), doubles({1e-3, 0.5}),
         "Stage 1 (element 0): the resistance 0 K/W is not a finite number above 0"},
        {"a negative resistance", doubles({1, -2}), doubles({1e-3, 0.5}),
         "Stage 2 (element 1): the resistance -2 K/W is not a finite number above 0"},
        {"a capacitance that is no number", doubles({1, 2}), doubles({NAN, 0.5}),
         "Stage 1 (element 0): the capacitance -1.#IND J/K is not a finite number above 0"},
        {"a capacitance of 0", doubles({1, 2}), doubles({1e-3, 0}),
         "Stage 2 (element 1): the capacitance 0 J/K is not a finite number above 0"},
        {"two stages of one time constant", doubles({1, 2}), doubles({1e-3, 5e-4}),
         "Stages 1 and 2 share the time constant 0.001 s: a Foster network's stages each need a time constant of "
         "their own; make them one stage of their resistances added"},
        {"fewer capacitances than resistances", doubles({1, 2, 3}), doubles({1e-3, 0.5}),
         "The capacitances run from 0 to 1, the resistances from 0 to 2: give one capacitance per resistance"},
        {"a capacitance that is a text", doubles({1, 2}), Arr(texts),
         "Stage 2 (element 1): the capacitance \"1 mJ/K\" is not a number"},
        {"resistances that are no array", Variant(QStringLiteral("1, 2")), doubles({1e-3, 0.5}),
         "The Foster resistances are not an array of numbers, one per stage"},
        {"stages 200 decades apart", doubles({1e200, 2}), doubles({1e-3, 0.5}),
         "The network's continued fraction ends in Division by zero: its stages' resistances or time constants lie "
         "too many orders of magnitude apart for a Cauer ladder; leave out the stages that carry next to nothing"},
    };
    for (const auto& row : rows) {
        VBArray io = VBArray::Variants(1, 4);
        io.set(1, row.R);
        io.set(2, row.C);
        // Element 3 holds a marker and element 4 is empty, so a partly written result would show
        // in either.
        io.set(3, Variant(QStringLiteral("kept")));
        Variant in = Arr(io), ret;
        // One model and one recorder serve all rows, so the messages of the row before have to go
        // first.
        r.msgs.clear();
        m.GetCauerForm(in, ret);
        EXPECT_EQ(r.msgs, QStringList{QString::fromUtf8(row.message)}) << row.what;
        EXPECT_EQ(in.array().get(3).toString(), QStringLiteral("kept")) << row.what;
        EXPECT_TRUE(in.array().get(4).isEmpty()) << row.what;
    }
    // A request without room for the answer.
    VBArray two = VBArray::Variants(1, 2);
    // The answer goes into the request, so an array that ends at element 2 has nowhere to put it
    // and must be refused instead of written past its end.
    Variant in = Arr(two), ret;
    r.msgs.clear();
    m.GetCauerForm(in, ret);
    EXPECT_EQ(r.msgs, QStringList{QStringLiteral("The request is not an array of 4 elements from 1 (the Foster resistances "
                                                 "and capacitances, then room for the Cauer resistances and capacitances)")});
}

// The stage count of a fit: 0 (the automatic choice) or 1 to 8, the most the
// compact-model page offers; anything else ends the run with the rule.
TEST_F(Classes, RunRefusesAStageCountOutsideTheRule) {
    QString path = WriteHeatingFile(dir.path()), msg;
    // A count may come as a number or as a text that reads as one: "2" is fitted and "four" is
    // not. The value 1e6 does not fit 16 bits, and the message must show it whole, not wrapped
    // round to some other count.
    const struct {
        Variant count;
        const char* refusal;   // nullptr: fitted
    } rows[] = {
        {Variant(QStringLiteral("four")), "The stage count \"four\" is not a number"},
        {Variant(int16_t(-1)),
         "The stage count -1 is neither 0, the automatic choice of 2 to 6 stages, nor a count of 1 to 8"},
        {Variant(int16_t(9)),
         "The stage count 9 is neither 0, the automatic choice of 2 to 6 stages, nor a count of 1 to 8"},
        {Variant(1e6), "The stage count 1000000 is neither 0, the automatic choice of 2 to 6 stages, nor a count of 1 to 8"},
        {Variant(int16_t(1)), nullptr},
        {Variant(QStringLiteral("2")), nullptr},
    };
    for (const auto& row : rows) {
        clsRCModel m;
        Recorder r;
        auto sink = Sink(m, r);
        // Each row gets its own model and a fresh SetUp, so a refusal cannot come from a missing
        // curve or from the run before.
        ASSERT_TRUE(m.SetUp(path, msg)) << msg.toStdString();
        Variant n = row.count;
        m.Run(n);
        // Completion is raised once whether the count is fitted or refused.
        EXPECT_EQ(r.order.count("C"), 1);
        if (!row.refusal) {
            EXPECT_TRUE(r.success) << r.msgs.join(";").toStdString();
            continue;
        }
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.msgs, QStringList{QStringLiteral("Error in clsRCModel.Run: ") + row.refusal});
    }
}

// Builds a complete simulation request around a one-stage model of 1 s and 1 K/W: the test type in
// element 1, the model in 2, the simulation type in 4 and the wave file name in 5.
Variant SimRequest(int type, const QString& wave) {
    VBArray table(VarType::Double, 1, 2, 1, 1);
    table.at<double>(1, 1) = 1.0;
    table.at<double>(2, 1) = 1.0;
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, Variant(int16_t(1)));
    m.set(2, Arr(table));
    VBArray req = VBArray::Variants(1, 5);
    req.set(1, Variant(int16_t(9)));
    req.set(2, Arr(m));
    req.set(3, Variant(QString()));
    req.set(4, Variant(int16_t(type)));
    req.set(5, Variant(wave));
    return Arr(req);
}

TEST_F(Classes, SimulationAbortIsReportedAndNoticedAtTheNextCycle) {
    // A wave file holds the step count, the step duration in seconds and a power in watts per
    // step, so this is one step of 0.1 s at 1 W.
    WriteWave("w.txt", "1, 0.1, 1\r\n");
    clsSimul s;
    auto sink = std::make_shared<clsSimul_Events>();
    int progress = 0;
    sink->onProgressData = [&](Variant&, bool&) {
        // The abort comes from inside the third event, and the count must stay at 3, so the flag
        // is looked at before the next cycle reports progress.
        if (++progress == 3) s.AbortRun();
    };
    s.Advise(sink.get(), sink);
    s.AbortRun();   // cleared by the request
    Variant req = SimRequest(1, "w.txt"), ret;
    s.GenerateWaveSimulation(req, ret);
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(ret.toString(), QStringLiteral("User aborted simulation."));
    // The test type of the request reaches the server state even though the run was aborted.
    EXPECT_EQ(State().Core.CurTestType, 9);
    // Without a handler nothing aborts, so the same request must now run to its end: the earlier
    // abort may not linger, and the empty text replaces the abort message still in ret.
    sink->onProgressData = nullptr;
    s.GenerateWaveSimulation(req, ret);
    EXPECT_EQ(ret.toString(), QString());
    Variant flag = Arr([] { VBArray f = VBArray::Variants(1, 1); f.set(1, Variant(true)); return f; }());
    Variant packet;
    s.GetGraphData(flag, packet);
    ASSERT_EQ(packet.array().UBound(), 4);
    EXPECT_EQ(packet.array().get(4).toInteger(), 80);
}

TEST_F(Classes, ASimulationOfAMalformedModelDoesNotRunOnTheLastOne) {
    WriteWave("w.txt", "1, 0.1, 1\r\n");
    clsSimul s;
    Variant good = SimRequest(1, "w.txt"), ret;
    // A good run comes first, so that a valid model is already in place when the bad one arrives.
    // Without it, a run on leftovers could not be told from a plain failure.
    s.GenerateWaveSimulation(good, ret);
    ASSERT_EQ(ret.toString(), QString());
    VBArray req = good.array();
    VBArray m = VBArray::Variants(1, 2);
    m.set(1, Variant(int16_t(2)));   // a stage table that is not one
    m.set(2, Variant(3.5));
    // Only the model differs from the request that has just succeeded, so the refusal can come
    // from nothing else. It must not be an empty text, which would mean that the simulation ran on
    // the earlier model.
    req.set(2, Arr(m));
    Variant bad = Arr(req);
    s.GenerateWaveSimulation(bad, ret);
    EXPECT_TRUE(ret.toString().startsWith(QStringLiteral("Error in SetRcModelParams: "))) << ret.toString().toStdString();
}

TEST_F(Classes, EmptyWaveFileGivesTheReaderMessage) {
    WriteWave("empty.txt", "");
    clsSimul s;
    Variant req = SimRequest(1, "empty.txt"), ret;
    s.GenerateWaveSimulation(req, ret);
    // The message names the file as the request gave it, without its folder, and the reader's own
    // text reaches the caller through ret.
    EXPECT_EQ(ret.toString(), QStringLiteral("Wavefile empty.txt error: The file ends before the step count: it begins "
                                             "with the step count and the step duration (s), then a power (W) per step"));
}

}  // namespace
