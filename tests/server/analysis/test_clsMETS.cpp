/*
 * Drives the thermal analysis step by step and checks values, error texts and the parameter file
 * it keeps. HeuristicFilter merges the captures into one curve. DecAdd, LowPassFilter and
 * ParabolicFitZ work on that curve, METS turns it or the filtered one into a spectrum, and
 * DiscreteModel, Foster, FosterToCauer and StructureFunction each take what the step before them
 * stored in the object. Because the steps share that state, a probe subclass plants the input of a
 * late step directly, without running the earlier ones. Tables of cases build a new object per
 * row, so no state passes from one row to the next except through the parameter file in the test's
 * directory.
 */
#include "LadderFixture.h"
#include "server/analysis/clsMETS.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using Aux_Math::DArray;

namespace {

// The lower bound is a parameter because several refusals concern arrays that start at index 1;
// the upper bound follows from the number of values.
DArray A(std::vector<double> v, int lb = 0) { return DArray(lb, std::move(v)); }

// clsMETS with its step state reachable, for steps whose input another step
// would otherwise have to produce.
class METSProbe : public clsMETS {
public:
    using clsMETS::clsMETS;
    // Stands in for HeuristicFilter, whose result is the input of DecAdd, LowPassFilter,
    // ParabolicFitZ and METS. The bounds are not compared here, and the DecAdd row with three
    // times and two values depends on that.
    void SetTZ(DArray t, DArray z) {
        mTZTime = std::move(t);
        mTZData = std::move(z);
    }
    // Plants the input of DiscreteModel, which METS would otherwise have to compute from a curve.
    void SetSpectrum(DArray tau, DArray m) {
        mMetsTau = std::move(tau);
        mMetsData = std::move(m);
    }
    // Plants time constants and resistances as DiscreteModel leaves them, so that Foster can be
    // run alone.
    void SetDiscrete(DArray tau, DArray r) {
        mDiscreteTau = std::move(tau);
        mDiscreteR = std::move(r);
    }
    // Plants the network that FosterToCauer reads; zero and negative elements can be put in here,
    // to reach the checks of that step.
    void SetFoster(DArray r, DArray c) {
        mFosterR = std::move(r);
        mFosterC = std::move(c);
    }
    // Plants the ladder that StructureFunction reads, so its result can be compared with
    // cumulative sums worked out from known stages.
    void SetCauer(DArray r, DArray c) {
        mCauerR = std::move(r);
        mCauerC = std::move(c);
    }
    // Returns a reference to the live member, not a copy: a later step on the same probe changes
    // what the caller sees through it.
    const DArray& TZTime() const { return mTZTime; }
    const DArray& TZData() const { return mTZData; }
};

// Gives each test a directory of its own that starts without a parameter file. That absence
// matters: objects then start from the defaults, and METS chooses its parameters from the size of
// the grid.
class METSTest : public ::testing::Test {
protected:
    // Must outlive the objects of a test, since their destructors may still rewrite the parameter
    // file in it. As a fixture member it goes only after the test body's locals are gone.
    QTemporaryDir dir;
    QString ParamPath() const { return dir.filePath("METSParams.xml"); }
    // The body is put between the root tags as it stands, so callers can pass comments and unknown
    // elements. A failing ASSERT leaves only this helper, not the test that called it. The file is
    // closed when f goes out of scope, before the caller builds its object.
    void WriteParamFile(const QString& body) {
        QFile f(ParamPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("<?xml version=\"1.0\"?>\r\n<METSParams>" + body + "</METSParams>\r\n").toUtf8());
    }
    // A file that cannot be opened gives a null string, so the checks for contained text fail
    // instead of the helper itself.
    QString ReadParamFile() const {
        QFile f(ParamPath());
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }
};

// The parameters as the interface hands them out: variants with bounds 0..7.
std::vector<double> AsNumbers(const VBArray& a) {
    // The bounds are part of what is checked, but a wrong one does not stop the function: the loop
    // runs over the bounds the array really has, and the comparison with eight values then fails
    // too.
    EXPECT_EQ(a.LBound(), 0);
    EXPECT_EQ(a.UBound(), 7);
    std::vector<double> v;
    for (int i = a.LBound(); i <= a.UBound(); ++i) v.push_back(a.get(i).toDouble());
    return v;
}

// Indexed by the kPT_ constants: element 0 is the low-pass length 19, element 1 the kernel order
// 13, element 2 the derivative length 7. The file has another order, with the derivative length
// before the kernel order, so the two must not be matched by position.
const std::vector<double> kDefaults = {19, 13, 7, 15, 15, 4, 0.05, 1.0};

// A log grid of n points at 15 per decade from t0, with z = f(t).
template <class F>
void LogCurve(int n, double t0, F f, DArray& t, DArray& z) {
    // Both outputs are sized here, so callers pass empty arrays and whatever they held is lost.
    t.ReDim(0, n - 1);
    z.ReDim(0, n - 1);
    const double q = std::pow(10.0, 1.0 / 15);
    double x = t0;
    // Each time is the one before times 10^(1/15), so fifteen steps make a decade up to rounding.
    // With n = 60 and t0 = 1e-6 the last time is 1e-6 * 10^(59/15), about 8.6e-3 s.
    for (int i = 0; i < n; ++i, x *= q) {
        t(i) = x;
        z(i) = f(x);
    }
}

}  // namespace

// --- Parameters and the parameter file -----------------------------------------

TEST_F(METSTest, NewObjectWithoutFileHasTheDefaults) {
    // The directory is still empty here, so each value must come from the built-in set. The list
    // and the single getters are both compared, because they are two ways to the same parameters
    // and must agree.
    clsMETS mets(ParamPath());
    EXPECT_EQ(AsNumbers(mets.METSParams()), kDefaults);
    EXPECT_EQ(AsNumbers(mets.DefaultMETSParams()), kDefaults);
    EXPECT_EQ(mets.LoPassFilterLen(), 19);
    EXPECT_EQ(mets.METSKernelOrder(), 13);
    EXPECT_EQ(mets.METSDiffLen(), 7);
    EXPECT_EQ(mets.ExpsPerDecade(), 15);
    EXPECT_EQ(mets.HFPtsPerDecade(), 15);
    EXPECT_EQ(mets.RemoveBelowFract(), 0.05);
    EXPECT_EQ(mets.PwrStepAmplitude(), 1.0);
    EXPECT_EQ(mets.ThermResist(), 0.0);
}

TEST_F(METSTest, FileValuesOverlayTheDefaults) {
    // The texts pin how a number is read for an integer parameter: a half goes to the even
    // neighbour (14.5 to 14, 15.5 to 16), text without a number counts as 0, and leading blanks
    // and trailing words are passed over, so " 19 points" gives 19.
    struct Case {
        QString text;
        double want;
    } cases[] = {{"14.5", 14}, {"15.5", 16}, {"abc", 0}, {" 19 points", 19}};
    for (const Case& c : cases) {
        // The comment and the unknown element surround the one known value, to show that neither
        // disturbs the reading.
        WriteParamFile("<!--x--><TimeConstantsPerDecade>" + c.text + "</TimeConstantsPerDecade><Unknown>3</Unknown>");
        clsMETS mets(ParamPath());
        std::vector<double> want = kDefaults;
        // Only this element may differ from the defaults. The default list itself must stay as it
        // was, which the last comparison of the loop checks.
        want[kPT_ExpsPerDec] = c.want;
        EXPECT_EQ(AsNumbers(mets.METSParams()), want) << c.text.toStdString();
        EXPECT_EQ(AsNumbers(mets.DefaultMETSParams()), kDefaults);
    }
}

TEST_F(METSTest, IntegerOutOfRangeStopsTheReadingWithItsMessage) {
    // The order of the elements matters: 21 is good and comes first, 99999 is beyond the 32767 of
    // a 16-bit integer, and the 5 stands behind it. Reading in file order must therefore store the
    // first, fail at the second and leave the third unread.
    WriteParamFile("<LowPassFilterLen>21</LowPassFilterLen><METSDifferentiatorLen>99999</METSDifferentiatorLen>"
                   "<METSKernelOrder>5</METSKernelOrder>");
    clsMETS mets(ParamPath());
    // Starts from the defaults so that an element that was not reached can be told from one that
    // was: the kernel order still reads 13 and not the 5 of the file.
    clsMETS::ParamSet p = mets.DefaultParamSet();
    QString err;
    EXPECT_FALSE(mets.ReadMETSParams(p, err));
    EXPECT_EQ(err, "Overflow");
    EXPECT_EQ(p[kPT_LoPassFilterLen].toDouble(), 21);     // stored before the failure
    EXPECT_EQ(p[kPT_METSKernelOrder].toDouble(), 13);     // not reached
}

TEST_F(METSTest, MalformedFileKeepsTheDefaults) {
    QFile f(ParamPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text breaks off inside a closing tag, after a complete value of 3. The object must still
    // show 19, so a value met before the break may not find its way into the parameters.
    f.write("<?xml version=\"1.0\"?><METSParams><LowPassFilterLen>3</LowPass");
    // The written bytes may still sit in the buffer of f, so it is closed before the object reads
    // the file by its path.
    f.close();
    clsMETS mets(ParamPath());
    EXPECT_EQ(AsNumbers(mets.METSParams()), kDefaults);
}

TEST_F(METSTest, ParamsLetWritesTheFileInItsOrder) {
    {
        // The object lives in its own scope, so the file read below is the one left after its
        // destructor, which rewrites an existing file, and not merely the one the setter wrote.
        clsMETS mets(ParamPath());
        VBArray p = mets.DefaultMETSParams();
        // A small fraction is used because it has to survive being turned into text and back: the
        // second object below must read exactly 1e-6.
        p.set(kPT_RemoveBelowFract, Variant(1e-6));
        p.set(kPT_PwrStepAmp, Variant(2.5));
        mets.let_METSParams(p);
    }
    const QString text = ReadParamFile();
    ASSERT_TRUE(text.startsWith("<?xml version=\"1.0\"?>"));
    EXPECT_TRUE(text.contains("<!--Parameters for the Multi-Exponential Transient Spectroscopy (METS) method.-->"));
    EXPECT_TRUE(text.contains("<!--Default is .00001.-->"));
    EXPECT_TRUE(text.contains("<LowPassFilterLen>19</LowPassFilterLen>"));
    EXPECT_TRUE(text.contains("<PowerStepAmplitude>2.5</PowerStepAmplitude>"));
    const char* order[] = {"LowPassFilterLen", "METSDifferentiatorLen", "METSKernelOrder", "TimeConstantsPerDecade",
                           "HeuristicFilterPtsPerDecade", "PowerStepAmplitude", "RemoveBelowFractOfMaxZ",
                           "StructFcnCutoffLog"};
    // Carries the position of the last name found, and each name must lie beyond it. A missing
    // name gives -1, which also fails the comparison, so this checks presence and order at once.
    int at = 0;
    for (const char* name : order) {
        const int next = text.indexOf(QString("<") + name + ">");
        EXPECT_GT(next, at) << name;
        at = next;
    }
    clsMETS again(ParamPath());
    std::vector<double> want = kDefaults;
    want[kPT_RemoveBelowFract] = 1e-6;
    want[kPT_PwrStepAmp] = 2.5;
    EXPECT_EQ(AsNumbers(again.METSParams()), want);
}

TEST_F(METSTest, DestructionRewritesOnlyAnExistingFile) {
    {
        clsMETS mets(ParamPath());
        // A single setter changes the object alone. No file exists, so the destructor must not
        // create one, and the 21 is lost with the object.
        mets.let_LoPassFilterLen(21);
    }
    EXPECT_FALSE(QFile::exists(ParamPath()));
    EXPECT_EQ(clsMETS(ParamPath()).LoPassFilterLen(), 19);
    // With a file present the same steps end differently: the destructor writes the changed value
    // back, and the next object reads 21 from it.
    WriteParamFile("<LowPassFilterLen>19</LowPassFilterLen>");
    {
        clsMETS mets(ParamPath());
        mets.let_LoPassFilterLen(21);
    }
    EXPECT_EQ(clsMETS(ParamPath()).LoPassFilterLen(), 21);
}

TEST_F(METSTest, DefaultParamFileLiesInTheServersApplicationData) {
    // The environment belongs to the whole process, so the old value is kept and put back for the
    // tests that follow. A null array means the variable was not set, which differs from an empty
    // value and is why the end of the test chooses between unsetting and setting.
    const QByteArray old = qgetenv("KESTREL_ROOT");
    qputenv("KESTREL_ROOT", dir.path().toUtf8());
    {
        // Built without a path, so the object derives its file from the environment at this point.
        // The scope ends before the variable is restored, so the destructor too runs while the
        // root still is the temporary directory.
        clsMETS mets;
        EXPECT_TRUE(mets.ParamFile().startsWith(dir.path())) << mets.ParamFile().toStdString();
        EXPECT_TRUE(mets.ParamFile().endsWith("/Quorvane/METSParams.xml"));
        VBArray p = mets.DefaultMETSParams();
        mets.let_METSParams(p);
        EXPECT_TRUE(QFile::exists(mets.ParamFile()));
    }
    if (old.isNull())
        qunsetenv("KESTREL_ROOT");
    else
        qputenv("KESTREL_ROOT", old);
}

TEST_F(METSTest, AutomaticParametersFollowTheGridSize) {
    // The bounds run from 0, so an upper bound of 88 means 89 points. Longer grids get a higher
    // order and a longer filter: 40 gives 7 and 11, 88 gives 9 and 13, 103 gives 11 and 17, and
    // 118 gives 13 and 19, the default pair.
    struct Case {
        int upper;
        double order, filterLen;
    } cases[] = {{88, 9, 13}, {118, 13, 19}, {40, 7, 11}, {103, 11, 17}};
    for (const Case& c : cases) {
        clsMETS mets(ParamPath());
        // Set to 3 so that the expected 1.0 shows that choosing automatic parameters puts the
        // remaining ones back to their defaults as well, and does not only set the order and the
        // filter length.
        mets.let_PwrStepAmplitude(3);
        mets.SetAutoParams(0, c.upper);
        const std::vector<double> want = {c.filterLen, c.order, 7, 15, 15, 4, 0.05, 1.0};
        EXPECT_EQ(AsNumbers(mets.METSParams()), want) << c.upper;
    }
}

TEST_F(METSTest, UnfilledResultsAreUnsized) {
    clsMETS mets(ParamPath());
    // The outputs go in with one element each, so a getter that left its arguments alone when it
    // has no result would be caught.
    DArray r = A({1}), c = A({1});
    mets.GetRCCauer(r, c);
    EXPECT_FALSE(r.IsSized());
    EXPECT_FALSE(c.IsSized());
}

// --- Error codes -----------------------------------------------------------------

TEST(METSErrors, CodesAndTexts) {
    const std::pair<int, const char*> table[] = {
        {1001, "Both input arrays must have the same bounds"},
        {1002, "Invalid argument"},
        {1003, "Time intervals must overlap in order to use this routine"},
        {1004, "LBound of input arrays must be zero"},
        {1005, "One of the elements in an input array has a negative value"},
        {1006, "Too many exponentials per decade compatible with the number of points per decade"},
        {1007, "Input wattage P is undefined"},
        {1008, "Invalid input transient"},
        {1009, "Unknown error"},
    };
    for (auto [number, text] : table) {
        // The function is expected to throw in each row; FAIL is reached only if it returns, and
        // it ends the test. The source text must come back as passed, and the description is
        // looked up from the number.
        try {
            clsMETS::RaiseMETSError(number, "Src");
            FAIL();
        } catch (const VBError& e) {
            EXPECT_EQ(e.Number(), number);
            EXPECT_EQ(e.Source(), "Src");
            EXPECT_EQ(e.Description(), text);
        }
    }
}

TEST_F(METSTest, BadParametersAreRejectedByTheStepsThatUseThem) {
    using namespace LadderFixture;
    // The four captures have different lengths, here 10, 200, 250 and 100 points. The rows on
    // unequal bounds pass the values of one capture with the times of another, and the different
    // lengths make the bounds clash and show in the message.
    const Captures cap = MakeCaptures(ToFoster(MakeLadder(3, 1e-4, 10, 1)), CaptureSettings{10, 10, 200, 0.01, 250, 10, 100, 200});
    // The setup brings the object into the state the step needs, the step returns its success and
    // fills the error text, and the text is compared whole. A step that fails for another reason
    // therefore does not pass for the expected one.
    struct Case {
        const char* name;
        std::function<void(METSProbe&)> setup;
        std::function<bool(METSProbe&, QString&)> step;
        const char* text;
    } cases[] = {
        {"HF points per decade 0", [](METSProbe& m) { m.let_HFPtsPerDecade(0); },
         [&](METSProbe& m, QString& e) { return m.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, false, e); },
         "Invalid argument"},
        {"power step 0", [](METSProbe& m) { m.let_PwrStepAmplitude(0); },
         [&](METSProbe& m, QString& e) { return m.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, true, e); },
         "Invalid argument"},
        {"unequal heating bounds", [](METSProbe&) {},
         [&](METSProbe& m, QString& e) { return m.HeuristicFilter(cap.t1, cap.y2, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, false, e); },
         "Both input arrays must have the same bounds: the times of the heating curve run from 0 to 9, the values of "
         "the heating curve from 0 to 199"},
        {"unequal cooling bounds", [](METSProbe&) {},
         [&](METSProbe& m, QString& e) { return m.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y3, cap.t3, cap.y3, cap.t4, cap.y4, true, e); },
         "Both input arrays must have the same bounds: the times of the short capture run from 0 to 199, the values "
         "of the short capture from 0 to 249"},
        {"DecAdd of no decade", [](METSProbe& m) { m.SetTZ(A({1, 2, 4}), A({3, 2, 1})); },
         [](METSProbe& m, QString& e) { return m.DecAdd(0, true, e); }, "Invalid argument"},
        {"DecAdd of unequal arrays", [](METSProbe& m) { m.SetTZ(A({1, 2, 4}), A({3, 2})); },
         [](METSProbe& m, QString& e) { return m.DecAdd(2, true, e); }, "Both input arrays must have the same bounds"},
        {"Foster fraction 1", [](METSProbe& m) { m.SetDiscrete(A({1e-3}), A({1})); m.let_RemoveBelowFract(1); },
         [](METSProbe& m, QString& e) { return m.Foster(true, e); }, "Invalid argument"},
        {"Foster zero capacitance", [](METSProbe& m) { m.SetFoster(A({1, 2}), A({0.1, 0})); },
         [](METSProbe& m, QString& e) { return m.FosterToCauer(e); }, "One of the elements in an input array has a negative value"},
        {"Foster negative resistance", [](METSProbe& m) { m.SetFoster(A({1, -2}), A({0.1, 0.2})); },
         [](METSProbe& m, QString& e) { return m.FosterToCauer(e); }, "One of the elements in an input array has a negative value"},
        {"Foster unequal", [](METSProbe& m) { m.SetFoster(A({1, 2}), A({0.1})); },
         [](METSProbe& m, QString& e) { return m.FosterToCauer(e); }, "Both input arrays must have the same bounds"},
        {"too many exponentials", [](METSProbe& m) {
             // The planted spectrum has about 15 points per decade, so the 20 exponentials per
             // decade asked for below would need more than one per point.
             DArray t, z;
             LogCurve(155, 1e-6, [](double) { return 1.0; }, t, z);
             m.SetSpectrum(t, z);
             m.let_ExpsPerDecade(20); },
         [](METSProbe& m, QString& e) { return m.DiscreteModel(e); },
         "Too many exponentials per decade compatible with the number of points per decade"},
        {"exponentials 0", [](METSProbe& m) { m.SetSpectrum(A({1, 2}), A({1, 1})); m.let_ExpsPerDecade(0); },
         [](METSProbe& m, QString& e) { return m.DiscreteModel(e); }, "Invalid argument"},
        {"spectrum not zero-based", [](METSProbe& m) { m.SetSpectrum(A({1, 2}, 1), A({1, 1}, 1)); },
         [](METSProbe& m, QString& e) { return m.DiscreteModel(e); }, "LBound of input arrays must be zero"},
        {"no overlap", [](METSProbe&) {},
         [](METSProbe& m, QString& e) { double p; return m.EvalMatch(A({1, 2}), A({1, 2}), A({3, 4}), A({1, 2}), 1, p, e); },
         "Time intervals must overlap in order to use this routine"},
        {"kernel order 0 in the file", [this](METSProbe& m) {
             // The file is written after the object was built, so the 0 can reach the step only
             // because METS reads the parameter file again when it runs. Without a file METS would
             // choose an order from the grid size and this row would not fail.
             WriteParamFile("<METSKernelOrder>0</METSKernelOrder>");
             DArray t, z;
             LogCurve(60, 1e-6, [](double x) { return 1 - std::exp(-x / 1e-4); }, t, z);
             m.SetTZ(t, z); },
         [](METSProbe& m, QString& e) { return m.METS(false, false, e); }, "Invalid argument"},
    };
    for (const Case& c : cases) {
        // A row may leave a parameter file behind, and the next object would start from its
        // values. Removing it before the object is built keeps the rows independent of their
        // order.
        QFile::remove(ParamPath());
        METSProbe m(ParamPath());
        c.setup(m);
        // Starts with a text so that a step that returns false without giving its reason is
        // caught.
        QString err = "stale";
        EXPECT_FALSE(c.step(m, err)) << c.name;
        EXPECT_EQ(err, c.text) << c.name;
    }
}

TEST_F(METSTest, OptimalBoundsRaisesToTheCaller) {
    clsMETS mets(ParamPath());
    // A zero overlap is the invalid value. Unlike the steps, this method has no error text to
    // fill, so the failure comes as an exception with number, source and description.
    double ti = 1e-6, tf = 1e2, dec = 0;
    try {
        mets.OptimalBounds(ti, tf, dec);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), 1002);
        EXPECT_EQ(e.Source(), "OptimeBounds");
        EXPECT_EQ(e.Description(), "Invalid argument");
    }
    dec = 1;
    const VBArray w = mets.OptimalBounds(ti, tf, dec);
    // The result is a table with windows 1 to 3 as rows, the start in column 0 and the end in
    // column 1. From 1e-6 to 1e2 are 8 decades; three windows that overlap twice by 1 decade are
    // (8 + 2) / 3 = 3.33 decades long. The first ends at 10^(-2.667) = 2.154e-3, and the second
    // starts a decade lower, at 2.154e-4.
    ASSERT_EQ(w.dims(), 2);
    EXPECT_EQ(w.LBound(1), 1);
    EXPECT_EQ(w.UBound(1), 3);
    EXPECT_EQ(w.LBound(2), 0);
    EXPECT_EQ(w.UBound(2), 1);
    EXPECT_DOUBLE_EQ(w.at<double>(1, 0), 1e-6);
    EXPECT_NEAR(w.at<double>(1, 1), 2.154e-3, 1e-6);
    EXPECT_NEAR(w.at<double>(2, 0), 2.154e-4, 1e-7);
    EXPECT_NEAR(w.at<double>(2, 1), 4.642e-1, 1e-4);
    EXPECT_NEAR(w.at<double>(3, 0), 4.642e-2, 1e-5);
    EXPECT_DOUBLE_EQ(w.at<double>(3, 1), 1e2);
}

// --- Bad transients: the method's error, never a crash -----------------------------

TEST_F(METSTest, BadTransientsFailWithAMessage) {
    using namespace LadderFixture;
    // The expected texts contain times that follow from these numbers: samples are evenly spaced
    // up to the end of their capture. The 300 mid samples end at 10 s, so point 4 lies at 5 * 10 /
    // 300 = 0.166667 s; the 300 short ones end at 0.01 s, so points 10 and 11 lie at 0.000366667 s
    // and 0.0004 s. Changing a count or an end changes the messages.
    const CaptureSettings settings{10, 10, 300, 0.01, 300, 10, 100, 200};
    const Captures good = MakeCaptures(ToFoster(MakeLadder(3, 1e-4, 10, 1)), settings);
    struct Case {
        const char* name;
        std::function<void(Captures&)> spoil;
        const char* text;
    } cases[] = {
        {"three short samples", [](Captures& c) { c.t2 = A({1e-6, 2e-6, 3e-6}); c.y2 = A({1, 1, 1}); },
         "Invalid input transient: the short capture holds 3 points, fewer than the 4 points the merge needs"},
        {"one mid sample", [](Captures& c) { c.t3 = A({1e-3}); c.y3 = A({0.5}); },
         "Invalid input transient: the mid capture holds 1 point, fewer than the 2 points the merge needs"},
        {"unsized final readings", [](Captures& c) { c.t4 = DArray(); c.y4 = DArray(); },
         "Invalid input transient: no final readings"},
        {"short capture alone",
         [](Captures& c) {
             // An unsized array stands for a capture that was not taken. The mid and the final one
             // are both absent here, and the message must name the mid capture, the first gap in
             // the sequence.
             c.t3 = c.y3 = DArray();
             c.t4 = c.y4 = DArray();
         },
         "Invalid input transient: no mid capture"},
        {"unsized heating curve", [](Captures& c) { c.t1 = c.y1 = DArray(); },
         "Invalid input transient: no heating curve"},
        {"all captures 0",
         [](Captures& c) {
             // The loop changes the three cooling captures and leaves the heating curve as it was,
             // so the refusal can only come from the cooling data.
             for (DArray* y : {&c.y2, &c.y3, &c.y4})
                 for (double& v : y->Values()) v = 0;
         },
         "Invalid input transient: no captured value lies above 0"},
        {"negated captures",
         [](Captures& c) {
             for (DArray* y : {&c.y2, &c.y3, &c.y4})
                 for (double& v : y->Values()) v = -v;
         },
         "Invalid input transient: no captured value lies above 0"},
        {"short times going back", [](Captures& c) { std::swap(c.t2(10), c.t2(11)); },
         "Invalid input transient: point 11 of the short capture: the time 0.000366667 s does not rise above the "
         "0.0004 s of point 10"},
        {"repeated mid time", [](Captures& c) { c.t3(5) = c.t3(4); },
         "Invalid input transient: point 5 of the mid capture: the time 0.166667 s does not rise above the 0.166667 s "
         "of point 4"},
        {"NaN impedance", [](Captures& c) { c.y3(7) = NAN; },
         "Invalid input transient: point 7 of the mid capture: the value nan is not a finite number"},
        {"infinite time", [](Captures& c) { c.t4(c.t4.UBound()) = INFINITY; },
         "Invalid input transient: point 99 of the final readings: the time inf is not a finite number"},
        {"NaN heating value", [](Captures& c) { c.y1(2) = NAN; },
         "Invalid input transient: point 2 of the heating curve: the value nan is not a finite number"},
        {"negative short time", [](Captures& c) { c.t2(0) = -1e-6; },
         "One of the elements in an input array has a negative value: the short capture starts at -1e-06 s; the "
         "samples follow the switch-off, above 0 s"},
        {"mid capture from time 0", [](Captures& c) { c.t3(0) = 0; },
         "One of the elements in an input array has a negative value: the mid capture starts at 0 s; the samples "
         "follow the switch-off, above 0 s"},
        {"negative final time", [](Captures& c) { c.t4(0) = -30; },
         "One of the elements in an input array has a negative value: the final readings start at -30 s; the samples "
         "follow the switch-off, above 0 s"},
        // Captures that hold no cooling: constant, with a ripple, rising.
        {"constant captures",
         [](Captures& c) {
             for (DArray* y : {&c.y2, &c.y3, &c.y4})
                 for (double& v : y->Values()) v = 1.0;
         },
         "Invalid input transient: the captures do not fall: from 1 at the first short samples to 1 at the last final "
         "reading; a cooling transient falls from its start toward 0, by a tenth of it at least"},
        {"constant captures with a ripple",
         [](Captures& c) {
             // The index runs on through the three captures, so the ripple does not restart. The
             // start level in the message is the mean of the first four short samples: the sines
             // of 0, 1.7, 3.4 and 5.1 average -0.047, which gives 1 - 0.000047 = 0.999953.
             int i = 0;
             for (DArray* y : {&c.y2, &c.y3, &c.y4})
                 for (double& v : y->Values()) v = 1.0 + 1e-3 * std::sin(1.7 * i++);
         },
         "Invalid input transient: the captures do not fall: from 0.999953 at the first short samples to 1.0007 at "
         "the last final reading; a cooling transient falls from its start toward 0, by a tenth of it at least"},
        {"rising captures",
         [](Captures& c) {
             // Mirrors the good captures, so a transient that falls toward 0 now rises toward 1.
             // The size of the change is as before; it is its direction that must be refused.
             for (DArray* y : {&c.y2, &c.y3, &c.y4})
                 for (double& v : y->Values()) v = 1.0 - v;
         },
         "Invalid input transient: the captures do not fall: from 0.183986 at the first short samples to 1 at the "
         "last final reading; a cooling transient falls from its start toward 0, by a tenth of it at least"},
        // Captures out of order, or in arrays from another index.
        {"mid capture ending before the short one", [](Captures& c) { for (double& v : c.t3.Values()) v *= 1e-4; },
         "Time intervals must overlap in order to use this routine: the mid capture ends at 0.001 s, not after the "
         "short capture, which ends at 0.01 s; each capture goes on beyond the one before it"},
        {"final readings ending before the mid capture", [](Captures& c) { for (double& v : c.t4.Values()) v *= 1e-3; },
         "Time intervals must overlap in order to use this routine: the final readings end at 0.2 s, not after the "
         "mid capture, which ends at 10 s; each capture goes on beyond the one before it"},
        {"one final reading", [](Captures& c) { c.t4 = A({50}); c.y4 = A({0.001}); },
         "Invalid input transient: the final readings hold 1 point, fewer than the 2 points the merge needs"},
        {"short capture from index 1",
         [](Captures& c) {
             // Values and lengths stay the same and only the first index moves to 1, in both
             // arrays, so the check on equal bounds is met and the one on the lower bound is what
             // answers.
             c.t2 = DArray(1, c.t2.Values());
             c.y2 = DArray(1, c.y2.Values());
         },
         "LBound of input arrays must be zero: the short capture starts at index 1"},
        {"mid capture of two lengths", [](Captures& c) { c.y3 = A({1, 2, 3}); },
         "Both input arrays must have the same bounds: the times of the mid capture run from 0 to 299, the values of "
         "the mid capture from 0 to 2"},
        {"heating curve of four points", [](Captures& c) { c.t1 = A({1, 2, 3, 4}); c.y1 = A({1, 2, 3, 3}); },
         "Invalid input transient: the heating curve holds fewer than the 5 points of its end level"},
    };
    for (const Case& c : cases) {
        // Each row spoils its own copy, so one fault does not carry over into the next row.
        Captures cap = good;
        c.spoil(cap);
        clsMETS mets(ParamPath());
        QString err;
        EXPECT_FALSE(mets.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, false, err))
            << c.name;
        EXPECT_EQ(err, c.text) << c.name;
    }
}

TEST_F(METSTest, EveryStepOnAFreshObjectSaysWhichInputIsMissing) {
    // Each row calls one step on an object that has run none before, and the text must name the
    // missing input and the step that makes it. METS has two rows because its first argument
    // chooses between the merged and the filtered curve, which come from different steps.
    const struct {
        const char* step;
        bool (*run)(clsMETS&, QString&);
        const char* text;
    } steps[] = {
        {"DecAdd", [](clsMETS& m, QString& e) { return m.DecAdd(2, true, e); },
         "No merged curve yet: HeuristicFilter makes it"},
        {"LowPassFilter", [](clsMETS& m, QString& e) { return m.LowPassFilter(e); },
         "No merged curve yet: HeuristicFilter makes it"},
        {"ParabolicFitZ", [](clsMETS& m, QString& e) { return m.ParabolicFitZ(e); },
         "No merged curve yet: HeuristicFilter makes it"},
        {"METS of the merged curve", [](clsMETS& m, QString& e) { return m.METS(false, true, e); },
         "No merged curve yet: HeuristicFilter makes it"},
        {"METS of the filtered curve", [](clsMETS& m, QString& e) { return m.METS(true, true, e); },
         "No filtered curve yet: LowPassFilter makes it"},
        {"DiscreteModel", [](clsMETS& m, QString& e) { return m.DiscreteModel(e); },
         "No time-constant spectrum yet: METS makes it"},
        {"Foster", [](clsMETS& m, QString& e) { return m.Foster(true, e); },
         "No discrete model yet: DiscreteModel makes it"},
        {"FosterToCauer", [](clsMETS& m, QString& e) { return m.FosterToCauer(e); },
         "No Foster network yet: Foster makes it"},
        {"StructureFunction", [](clsMETS& m, QString& e) { return m.StructureFunction(e); },
         "No Cauer ladder yet: FosterToCauer makes it"},
    };
    for (const auto& s : steps) {
        clsMETS m(ParamPath());
        QString err;
        EXPECT_FALSE(s.run(m, err)) << s.step;
        EXPECT_EQ(err, QString::fromUtf8(s.text)) << s.step;
    }
}

TEST_F(METSTest, LaterStepsOnTooShortOrBrokenCurvesFail) {
    METSProbe m(ParamPath());
    QString err;
    // Five points against the default window of 19. The limits differ by step, so the cases below
    // use other lengths: six points for the derivative's window of 7, and a single point for
    // DecAdd, which needs two times to form a ratio.
    m.SetTZ(A({1, 2, 3, 4, 5}), A({1, 2, 3, 4, 5}));
    EXPECT_FALSE(m.LowPassFilter(err));
    EXPECT_EQ(err, "Invalid argument: the merged curve holds 5 points, fewer than the 19 of the filter's window "
                   "(LoPassFilterLen 19); choose a shorter window or merge a longer curve");
    // This function has no error text, so too short an input is reported by an unsized result. Its
    // window is 5 when none is given, not the 19 of the parameters, and three points are fewer
    // than that.
    EXPECT_FALSE(m.LowPassFilterData(A({1, 2, 3})).IsSized());
    m.SetTZ(A({1, 2, 3, 4, 5, 6}), A({1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(m.METS(false, true, err));
    EXPECT_EQ(err, "Invalid argument: the curve holds 6 points, fewer than the 7 of the derivative's window "
                   "(METSDiffLen 7); choose a shorter window or merge a longer curve");
    m.SetTZ(A({1}), A({1}));
    EXPECT_FALSE(m.DecAdd(2, true, err));
    EXPECT_EQ(err, "Invalid argument: the merged curve holds 1 point; DecAdd goes on at the ratio of its last two "
                   "times");
    DArray t, z;
    LogCurve(60, 1e-6, [](double x) { return 1 - std::exp(-x / 1e-4); }, t, z);
    // One bad value deep inside an otherwise good curve: the message must give its index, 30, so
    // the check has to go through the whole curve and not just its ends.
    z(30) = NAN;
    m.SetTZ(t, z);
    EXPECT_FALSE(m.METS(false, true, err));
    EXPECT_EQ(err, "Invalid input transient: point 30 of the curve: the value nan is not a finite number");
    // The time axis is logarithmic, so the first time must lie above 0. The value at point 30 is
    // made finite again below, which leaves the time as the one fault.
    t(0) = 0;
    z(30) = 0.5;
    m.SetTZ(t, z);
    EXPECT_FALSE(m.METS(false, true, err));
    EXPECT_EQ(err, "One of the elements in an input array has a negative value: the curve's first time is 0 s, not "
                   "above 0");
    // A parameter stored as no number is refused by the step that reads it.
    VBArray params = m.METSParams();
    // The list holds variants, so the text is accepted when it is stored and refused only when a
    // step needs it as a number. The curve planted above has 60 points, enough for the window, so
    // length is not what fails.
    params.set(kPT_LoPassFilterLen, Variant(QStringLiteral("wide")));
    m.let_METSParams(params);
    EXPECT_FALSE(m.LowPassFilter(err));
    EXPECT_EQ(err, "the parameter LowPassFilterLen (element 0 of METSParams) is \"wide\", not a number the step can "
                   "use");
}

// --- Merge and decimation ---------------------------------------------------------

TEST_F(METSTest, MergeGridAndItsStart) {
    using namespace LadderFixture;
    const FosterNet net = ToFoster(MakeLadder(3, 1e-4, 100, 2));
    const Captures cap = MakeCaptures(net, CaptureSettings{});
    METSProbe m(ParamPath());
    // Any value that the data would not give serves here. No heating data is passed below, so the
    // merge has nothing to compute a resistance from and must leave the 7 in place.
    m.let_ThermResist(7);
    QString err;
    ASSERT_TRUE(m.HeuristicFilter(DArray(), DArray(), cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, true, err))
        << err.toStdString();
    EXPECT_EQ(m.ThermResist(), 7);   // no heating data: kept
    const DArray& t = m.TZTime();
    const DArray& z = m.TZData();
    // The merged grid has 155 points at 15 per decade from 1e-7 s, so its last time is 1e-7 *
    // 10^(154/15) = 1847.85 s.
    EXPECT_EQ(t.UBound(), 154);
    EXPECT_NEAR(t(154), 1847.85, 0.01);
    // Grid points before the first sample have no data to merge. They take the mean of the first
    // four short samples, and the comparison below is exact because the same mean must be stored
    // in each of them.
    const double start = (cap.y2(0) + cap.y2(1) + cap.y2(2) + cap.y2(3)) / 4;
    // Used as the index of the first grid point at or after the first sample: the points below it
    // hold the start level, and from it on the merged values begin.
    const int i0 = Aux_Math::SearchIndex(t, cap.t2(0));
    for (int i = 0; i < i0; ++i) EXPECT_EQ(z(i), start) << i;
    EXPECT_NE(z(i0), start);   // the first point at or after the first sample is merged
    // The merged curve follows the true cooling curve across both seams.
    for (int i = i0 + 1; i <= 150; ++i)
        EXPECT_NEAR(z(i), net.Cooling(t(i)), 0.01 * net.TotalR()) << "t = " << t(i);
}

TEST_F(METSTest, MergeWithHeatingDataSetsTheThermalResistance) {
    using namespace LadderFixture;
    const FosterNet net = ToFoster(MakeLadder(2, 1e-3, 1, 2));
    const Captures cap = MakeCaptures(net, CaptureSettings{});
    METSProbe m(ParamPath());
    // An amplitude other than the default 1, so that the amplitude has a visible share in the
    // result checked below.
    m.let_PwrStepAmplitude(2);
    QString err;
    ASSERT_TRUE(m.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, false, err));
    const int u = cap.y1.UBound();
    // The end level of the heating curve is the mean of its last five values, which is also why a
    // heating curve of four points is refused elsewhere. With a step of 2, the resistance is this
    // mean less half of the last merged value.
    const double mean5 = Aux_Math::ArrayMean(cap.y1, u - 4, u);
    EXPECT_DOUBLE_EQ(m.ThermResist(), mean5 - m.TZData()(m.TZData().UBound()) / 2);
}

TEST_F(METSTest, NegativeTailIsZeroedAndReshapedOnlyInItsWindow) {
    using namespace LadderFixture;
    // Cooling that crosses zero at about 0.1 s (a negative offset).
    FosterNet net;
    net.tau = {1e-3, 2e-2};
    net.R = {1, 1};
    CaptureSettings settings;
    Captures cap = MakeCaptures(net, settings);
    auto shift = [](DArray& t, DArray& y, double off) {
        for (int i = y.LBound(); i <= y.UBound(); ++i) y(i) -= off;
        (void)t;
    };
    // Subtracting the curve's own value at 0.1 s moves its zero crossing there. The slow term
    // gives e^(-0.1/0.02) = e^-5, about 0.0067, and the fast one e^-100, which is nothing beside
    // it. The three captures must be lowered by the same amount, or steps would appear at the
    // seams.
    const double off = net.Cooling(0.1);
    shift(cap.t2, cap.y2, off);
    shift(cap.t3, cap.y3, off);
    shift(cap.t4, cap.y4, off);
    METSProbe m(ParamPath());
    QString err;
    ASSERT_TRUE(m.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, true, err));
    const DArray& t = m.TZTime();
    const DArray& z = m.TZData();
    // Doubles as the mark for not found, which the ASSERT below relies on. The search begins at
    // point 20, inside the curve, and the first value at or below 0 ends it.
    int zero = 0;   // first zero of the tail
    for (int i = 20; i <= z.UBound(); ++i)
        if (z(i) <= 0) {
            zero = i;
            break;
        }
    ASSERT_GT(zero, 0);
    EXPECT_GT(t(zero), 0.1);   // the reshaped join reaches past the crossing
    for (int i = zero; i <= z.UBound(); ++i) EXPECT_EQ(z(i), 0) << i;
    // The join falls smoothly to zero over ten points instead of a step.
    for (int i = zero - 10; i < zero; ++i) {
        EXPECT_GT(z(i), 0) << i;
        EXPECT_GE(z(i), z(i + 1)) << i;
    }
    // It is the power law A k^a of the distance k to its end point.
    const double a1 = std::log(z(zero - 2) / z(zero - 1)) / std::log(2.0);
    const double a2 = std::log(z(zero - 10) / z(zero - 5)) / std::log(2.0);
    EXPECT_NEAR(a1, a2, 1e-3);
    // An exponent above 1 means that the slope also goes to zero at the end point, so the join
    // meets the zeros without a kink.
    EXPECT_GT(a1, 1);
    // A third distance, k = 3, checks the law off the doublings: the ratio to k = 1 must be 3^a.
    EXPECT_NEAR(z(zero - 3) / z(zero - 1), std::pow(3.0, a1), 1e-3 * std::pow(3.0, a1));
}

TEST_F(METSTest, DecAddExtendsToTwoDecadesAboveTheLastDecade) {
    // The limit is the power of ten at or below the last time, raised by the two decades asked
    // for: 300 lies in the decade from 100 and gives 1e4, 1.5 gives 100, and 0.5 lies in the
    // decade from 0.1 and gives 10.
    struct Case {
        double last, limit;
    } cases[] = {{300, 1e4}, {1.5, 100}, {0.5, 10}};
    for (const Case& c : cases) {
        METSProbe m(ParamPath());
        const DArray grid = Aux_Math::LogSpacedGrid(1e-7, c.last, 15);
        m.SetTZ(grid, DArray(0, std::vector<double>(size_t(grid.Count()), 1.0)));
        QString err;
        ASSERT_TRUE(m.DecAdd(2, true, err)) << err.toStdString();
        const DArray& t = m.TZTime();
        const DArray& z = m.TZData();
        EXPECT_GT(t.UBound(), grid.UBound());
        // Together with the next check this brackets the end: the last time may not pass the
        // limit, but one more grid step of 10^(1/15) would. The small factors allow for rounding
        // in the repeated multiplication.
        EXPECT_LE(t(t.UBound()), c.limit * 1.0001) << c.last;
        EXPECT_GT(t(t.UBound()) * std::pow(10, 1.0 / 15), c.limit * 0.999) << c.last;
        // The points added to a cooling curve are 0, and the last merged point keeps its value, so
        // the extension begins after the data and does not overwrite it.
        EXPECT_EQ(z(z.UBound()), 0);
        EXPECT_EQ(z(grid.UBound()), 1);
    }
    METSProbe keep(ParamPath());
    // Three decades at 15 per decade are 45 steps, hence bounds 0 to 45. The refused call for no
    // decades must leave this curve at its length.
    keep.SetTZ(Aux_Math::LogSpacedGrid(1e-3, 1, 15), DArray(0, 45));
    QString err;
    EXPECT_FALSE(keep.DecAdd(0, false, err));
    EXPECT_EQ(keep.TZTime().UBound(), 45);
}

TEST_F(METSTest, FramingCutsARisingCurveAtADecade) {
    const DArray grid = Aux_Math::LogSpacedGrid(1e-6, 1e6, 15);
    DArray z(0, grid.UBound());
    // Rises to 0.891 at point 99 and stays at 1 from point 100 on, so the curve has a clear start
    // of its flat part from which the cut can be judged.
    for (int i = 0; i <= grid.UBound(); ++i) z(i) = i >= 100 ? 1.0 : 0.9 * i / 100;
    DArray t = grid;
    ASSERT_TRUE(clsMETS::FrameTZDecades(t, z, 15));
    EXPECT_EQ(t(0), grid(0));
    const double top = t(t.UBound());
    // At least fifteen flat points, 100 to 114, must be left. The cut also has to fall on a power
    // of ten, and on this grid from 1e-6 those are the multiples of 15; the first one past 114 is
    // point 120, at 100.
    EXPECT_GE(t.UBound(), 114);
    EXPECT_NEAR(std::log10(top), std::round(std::log10(top)), 1e-4);
    // The framing works on the caller's arrays in place. A first time of 0 has no logarithm, so
    // the call must return false before it has changed anything.
    DArray bad = A({0, 1, 2});
    DArray badZ = A({1, 2, 3});
    EXPECT_FALSE(clsMETS::FrameTZDecades(bad, badZ, 15));
    EXPECT_EQ(bad, A({0, 1, 2}));
}

TEST_F(METSTest, LowPassFilterKeepsAStraightLine) {
    METSProbe m(ParamPath());
    DArray t(0, 59), z(0, 59);
    // The values rise evenly with the index, because the filter weighs neighbours by index and not
    // by time. Half of the window of 19 is 9 points, which is why the tolerance below is wider for
    // the first and the last nine.
    for (int i = 0; i < 60; ++i) {
        t(i) = i + 1;
        z(i) = 2 + 0.5 * i;
    }
    m.SetTZ(t, z);
    QString err;
    ASSERT_TRUE(m.LowPassFilter(err));
    DArray tt, f;
    m.GetTZFilteredData(tt, f);
    // Up to the six-decimal rounding of the weights, which the quadratic
    // continuation of the ends magnifies.
    for (int i = 0; i < 60; ++i) EXPECT_NEAR(f(i), z(i), (i < 9 || i > 50 ? 1e-3 : 1e-5) * z(i)) << i;
    // Pins the window used when none is given, 5, and that an even length of 6 is taken as the odd
    // 5, so that the window has a middle point.
    EXPECT_EQ(m.LowPassFilterData(z), m.LowPassFilterData(z, 5));
    EXPECT_EQ(m.LowPassFilterData(z, 6), m.LowPassFilterData(z, 5));
    // Five points just fill the window, and the result must keep the lower bound of its input
    // instead of starting at 0.
    EXPECT_EQ(m.LowPassFilterData(A({1, 2, 3, 4, 5}, 3)).LBound(), 3);
}

// --- Spectrum and discrete model ------------------------------------------------------

TEST_F(METSTest, SingleExponentialPeaksAtItsTimeConstant) {
    DArray t, z;
    LogCurve(150, 1e-7, [](double x) { return 2 * (1 - std::exp(-x / 1e-3)); }, t, z);
    for (bool cooling : {false, true}) {
        METSProbe m(ParamPath());
        m.let_ParamSet(m.DefaultParamSet());
        // Each pass works on its own copy. The cooling curve is 2 less the heating one, so both
        // hold the same single time constant and must give a peak at the same place.
        DArray zz = z;
        if (cooling)
            for (int i = 0; i < zz.Count(); ++i) zz(i) = 2 - z(i);
        m.SetTZ(t, zz);
        QString err;
        // The second argument lets the step take the thermal resistance from the curve itself:
        // from its last value when it rises and from its first when it falls, where the full swing
        // stands.
        ASSERT_TRUE(m.METS(false, true, err)) << err.toStdString();
        EXPECT_NEAR(m.ThermResist(), cooling ? zz(0) : zz(zz.UBound()), 1e-12);
        DArray tau, s;
        m.GetTZMetsData(tau, s);
        // The spectrum is scaled so that its sum is the thermal resistance, which the later
        // networks rely on when they share it out among their stages.
        EXPECT_NEAR(Aux_Math::SumArray(s), m.ThermResist(), 1e-9);
        int peak = 0;
        for (int i = 0; i < s.Count(); ++i)
            if (s(i) > s(peak)) peak = i;
        // The peak may be off by two grid steps, each 1/15 of a decade.
        EXPECT_NEAR(std::log10(tau(peak)), -3, 2.0 / 15) << cooling;
        // The spectrum has time constants of its own, the time divided by the kernel order, here
        // 13. Comparing a peak with the time axis of the curve would put it 13 times too high.
        EXPECT_DOUBLE_EQ(tau(40), t(40) / 13);
    }
}

TEST_F(METSTest, OrderOneSpectrumIsTheScaledDerivative) {
    DArray t, z;
    LogCurve(80, 1e-6, [](double x) { return 1 - std::exp(-x / 1e-3); }, t, z);
    // Written before the step runs, because METS would otherwise choose the order from the grid
    // size. With order 1 the time constants are the times divided by 1, so the two arrays must be
    // equal.
    WriteParamFile("<METSKernelOrder>1</METSKernelOrder>");
    METSProbe m(ParamPath());
    m.SetTZ(t, z);
    // The second argument of the call below is false, so this value is kept and not replaced by
    // one from the curve, and the spectrum must add up to 5.
    m.let_ThermResist(5);
    QString err;
    ASSERT_TRUE(m.METS(false, false, err));
    DArray tau, s;
    m.GetTZMetsData(tau, s);
    EXPECT_EQ(tau, t);
    // The mean spacing of the natural logarithm of time, about ln(10) / 15 = 0.1535, which makes
    // the derivative one by ln t and not by index.
    const double d = (std::log(t(79)) - std::log(t(0))) / 79;
    DArray deriv = Aux_Math::SavGolDerivative(z, d, 7);
    // The negatives go before the sum is formed; otherwise they would lower the divisor and the
    // scaled values would add up to more than the resistance.
    Aux_Math::ClampNegatives(deriv);
    const double sum = Aux_Math::SumArray(deriv);
    for (int i = 0; i < 80; ++i) EXPECT_NEAR(s(i), deriv(i) / sum * 5, 1e-12);
}

TEST_F(METSTest, WithoutAFileMETSChoosesAndWritesTheAutomaticSet) {
    DArray t, z;
    // 89 points have the upper bound 88, for which the automatic set is order 9 and filter length
    // 13. The step must use these and also write them to the file that was not there before.
    LogCurve(89, 1e-6, [](double x) { return 1 - std::exp(-x / 1e-3); }, t, z);
    METSProbe m(ParamPath());
    m.SetTZ(t, z);
    QString err;
    ASSERT_TRUE(m.METS(false, true, err)) << err.toStdString();
    EXPECT_EQ(m.METSKernelOrder(), 9);
    EXPECT_TRUE(ReadParamFile().contains("<LowPassFilterLen>13</LowPassFilterLen>"));
}

TEST_F(METSTest, FlatCurveHasNoSpectrum) {
    DArray t, z;
    LogCurve(60, 1e-6, [](double) { return 1.0; }, t, z);
    METSProbe m(ParamPath());
    m.SetTZ(t, z);
    QString err;
    // A curve that neither rises nor falls gives no resistance to take. With a resistance set by
    // hand the step gets further, but the derivative is 0 throughout, and a sum of 0 cannot be
    // scaled to that resistance.
    EXPECT_FALSE(m.METS(false, true, err));
    EXPECT_EQ(err, "Invalid input transient");
    m.let_ThermResist(1);
    EXPECT_FALSE(m.METS(false, false, err));
    EXPECT_EQ(err, "Sum of METS array is 0.");
}

TEST_F(METSTest, DiscreteModelGroupsBySpectrumPointsPerDecade) {
    // 155 points at 15 per decade, whose points per decade compute at or just
    // below 15.
    DArray tau(0, 154), s(0, 154);
    // The floor of 0.01 keeps each point above 0, so that each group has some resistance; the bump
    // around 1e5 makes the values differ, so a point put into the wrong group or left out would
    // change the result.
    for (int i = 0; i <= 154; ++i) {
        tau(i) = std::pow(10.0, i / 15.0);
        s(i) = 0.01 + std::exp(-std::pow(std::log10(tau(i)) - 5, 2));
    }
    const double total = Aux_Math::SumArray(s);
    // The number of groups is the number of points times E / 15: with 15 each point is a group of
    // its own and keeps its time constant, and with 10 the 155 points give 103.3, cut to 103.
    struct Case {
        int E, groups;
    } cases[] = {{15, 155}, {10, 103}};
    for (const Case& c : cases) {
        METSProbe m(ParamPath());
        m.SetSpectrum(tau, s);
        m.let_ExpsPerDecade(int16_t(c.E));
        QString err;
        ASSERT_TRUE(m.DiscreteModel(err)) << err.toStdString();
        DArray dt, dr;
        m.GetTZDiscreteData(dt, dr);
        EXPECT_EQ(dr.Count(), c.groups);
        // Grouping may move resistance between time constants but must not lose any, including the
        // points left over where the last group does not come out even.
        EXPECT_NEAR(Aux_Math::SumArray(dr), total, 1e-12);
        if (c.E == 15) {
            for (int i = 0; i < 155; ++i) EXPECT_DOUBLE_EQ(dt(i), tau(i));
        }
    }
    // A group of zeros gets the geometric mean of its end points.
    METSProbe m(ParamPath());
    DArray zeros(0, 154);
    m.SetSpectrum(tau, zeros);
    // Five exponentials at 15 points per decade put three points into a group. The first one runs
    // from point 0 to 2, and the root of the product of those two time constants is that of point
    // 1, about 1.166.
    m.let_ExpsPerDecade(5);
    QString err;
    ASSERT_TRUE(m.DiscreteModel(err));
    DArray dt, dr;
    m.GetTZDiscreteData(dt, dr);
    EXPECT_EQ(dr(0), 0);
    EXPECT_NEAR(dt(0), std::sqrt(tau(0) * tau(2)), 1e-18);
}

// --- Networks and structure functions ------------------------------------------------

TEST_F(METSTest, TermSelectionKeepsTheTotal) {
    clsMETS m(ParamPath());
    DArray rf, cf;
    QString err;
    // The 0.01 falls below the threshold and is dropped. The other two are scaled by 1.51 / 1.5,
    // so the sum stays 1.51: 1 becomes 1.0067 and 0.5 becomes 0.5033. Each capacitance shrinks by
    // the same factor, since it is the time constant divided by the resistance.
    m.CauerToFoster(A({1, 0.5, 0.01}), A({1e-3, 1e-2, 1e-1}), rf, cf, 0.05, err);
    EXPECT_TRUE(err.isEmpty());
    ASSERT_EQ(rf.Count(), 2);
    EXPECT_NEAR(rf(0), 1.0067, 1e-4);
    EXPECT_NEAR(rf(1), 0.5033, 1e-4);
    // The capacitances are rescaled with their resistances: each tau is kept.
    EXPECT_NEAR(rf(0) * cf(0), 1e-3, 1e-15);
    EXPECT_NEAR(rf(1) * cf(1), 1e-2, 1e-15);
    EXPECT_NEAR(cf(0), 0.001 * 1.5 / 1.51, 1e-15);
    METSProbe p(ParamPath());
    p.SetDiscrete(A({1e-3, 1e-2, 1e-1}), A({1, 0.5, 0.01}));
    // The flag chooses whether small terms are removed. Both calls use the same planted model, so
    // Foster must leave its input as it was, and the second call works with the default fraction
    // 0.05.
    ASSERT_TRUE(p.Foster(false, err));
    p.GetRCFoster(rf, cf);
    EXPECT_EQ(rf.Count(), 3);
    ASSERT_TRUE(p.Foster(true, err));
    p.GetRCFoster(rf, cf);
    EXPECT_EQ(rf.Count(), 2);
}

TEST_F(METSTest, StructureFunctionOfAnElevenStageLadder) {
    using namespace LadderFixture;
    // Eleven stages are enough for the smoothing, which needs a minimum number of them. The upper
    // bounds seen here fit 2n - 9: 11 stages give 13, while 4 give -1 and with it the index error
    // below.
    const Ladder lad = MakeLadder(11, 1e-5, 1e2, 4);
    METSProbe m(ParamPath());
    m.SetCauer(DArray(0, lad.R), DArray(0, lad.C));
    QString err;
    ASSERT_TRUE(m.StructureFunction(err)) << err.toStdString();
    DArray ro, k, roc, c;
    m.GetRoKStruct(ro, k);
    m.GetRoCStruct(roc, c);
    EXPECT_EQ(ro.LBound(), 0);
    EXPECT_EQ(ro.UBound(), 13);
    EXPECT_EQ(roc.UBound(), 13);
    // The abscissa is the resistance summed up from the first stage, so row 0 holds the first
    // resistance alone, and row 2 the sum of the first two.
    EXPECT_EQ(ro(0), lad.R[0]);
    EXPECT_EQ(k(0), 0);
    EXPECT_EQ(roc(2), lad.R[0] + lad.R[1]);   // the samples sit in the even rows
    EXPECT_NEAR(c(2), lad.C[0] + lad.C[1], 1e-6 * (lad.C[0] + lad.C[1]));
    // Four stages give a negative row count: the index error.
    m.SetCauer(A({1, 1, 1, 1}), A({1, 2, 3, 4}));
    EXPECT_FALSE(m.StructureFunction(err));
    EXPECT_EQ(err, "Subscript out of range");
    // Five stages give a positive row count, so the length is not at fault; the second resistance
    // of 0 is what the division meets.
    m.SetCauer(A({1, 0, 1, 1, 1}), A({1, 2, 3, 4, 5}));
    EXPECT_FALSE(m.StructureFunction(err));
    EXPECT_EQ(err, "Division by zero");   // K of a stage without resistance
}

// A curve exactly quadratic in its index (0..U), carried abscissa step * index.
void QuadraticCurve(int U, double step, DArray& v, DArray& carried) {
    v.ReDim(0, U);
    carried.ReDim(0, U);
    for (int i = 0; i <= U; ++i) {
        // Gives 7, 9.75 and 13 at the indices 4, 5 and 6. The carried array is in step with the
        // index, so a value that ends up in the wrong row shows in both columns.
        v(i) = 1 + 0.5 * i + 0.25 * i * i;
        carried(i) = step * i;
    }
}

TEST(StructureFit, SegmentsSmoothAndInterleave) {
    // Exactly quadratic in the index: the fit keeps the samples.
    DArray v, carried;
    QuadraticCurve(10, 0.1, v, carried);
    Aux_Math::FitTable table;
    int16_t count = 0;
    ASSERT_TRUE(Aux_Math::FitCurveSegments(v, carried, table, count));
    // Rows are counted as 2n - 9, which is 13 for these 11 samples and 993 for the 501 of the next
    // test.
    EXPECT_EQ(count, 13);
    // The samples keep their places in the even rows; the averaged midpoints
    // lie above a convex curve, so the second pass lifts it a little.
    for (int i = 0; i <= 10; ++i) {
        // The even rows hold the samples and the odd rows the midpoints between them, so sample i
        // is in row 2i and row 1 lies halfway between 0 and 0.1. The mean of two neighbours
        // exceeds this curve by 0.25 * 0.5^2 = 0.0625, and the second pass brings a part of that
        // into the samples.
        EXPECT_NEAR(table.At(2 * i, 1), carried(i), 1e-15);
        EXPECT_NEAR(table.At(2 * i, 2), v(i), 0.04) << i;
    }
    EXPECT_EQ(table.At(0, 2), v(0));
    EXPECT_NEAR(table.At(1, 1), 0.05, 1e-15);
    // A non-positive sample is replaced by its neighbours' mean in the first pass.
    v(5) = -1;
    ASSERT_TRUE(Aux_Math::FitCurveSegments(v, carried, table, count));
    EXPECT_GT(table.At(10, 2), 0);
    // Too many samples for the table.
    DArray big(0, 600), bigC(0, 600);
    EXPECT_FALSE(Aux_Math::FitCurveSegments(big, bigC, table, count));
}

TEST(StructureFit, AQuadraticKeepsItsValuesFarAlongALongCurve) {
    // 501 samples: the windows of the first pass start at indices up to 494,
    // where powers of the index reach 10^10; each fit still passes through
    // its samples, to the 32-bit rounding they go through.
    DArray v, carried;
    QuadraticCurve(500, 0.01, v, carried);
    Aux_Math::FitTable table;
    int16_t count = 0;
    ASSERT_TRUE(Aux_Math::FitCurveSegments(v, carried, table, count));
    EXPECT_EQ(count, 993);
    // (The midpoints of a convex curve lie above it: the second pass lifts
    // every sample by some hundredths.)
    for (int i = 3; i <= 497; i += 7) EXPECT_NEAR(table.At(2 * i, 2), v(i), 0.07 + 2e-6 * v(i)) << i;
}

// --- Model curves, match, parabolic fit, TZ files -------------------------------------

TEST_F(METSTest, ModelCurvesFromAnRCList) {
    clsMETS m(ParamPath());
    DArray t, z, retZ;
    QString err;
    // The time constant of a term is its resistance times its capacitance, 2 * 0.5 = 1 and 3 * 0.1
    // = 0.3, and the second output is the resistances unchanged.
    ASSERT_TRUE(m.RCtoTZ(A({2, 3}), A({0.5, 0.1}), t, z, err));
    EXPECT_EQ(t(0), 1);
    EXPECT_NEAR(t(1), 0.3, 1e-15);
    EXPECT_EQ(z, A({2, 3}));
    // The first argument chooses heating or cooling. For a term of 2 with time constant 1, heating
    // gives 2 * (1 - e^-1) = 1.2642 at t = 1, and cooling gives 2 * e^-1 = 0.7358. The time
    // constant is a divisor in both, so 0 is refused.
    ASSERT_TRUE(m.CalcZCurve(true, A({1}), A({2}), A({0, 1}), retZ, err));
    EXPECT_EQ(retZ(0), 0);
    EXPECT_NEAR(retZ(1), 1.2642, 1e-4);
    ASSERT_TRUE(m.CalcZCurve(false, A({1}), A({2}), A({0, 1}), retZ, err));
    EXPECT_EQ(retZ(0), 2);
    EXPECT_NEAR(retZ(1), 0.7358, 1e-4);
    EXPECT_FALSE(m.CalcZCurve(true, A({0}), A({2}), A({0, 1}), retZ, err));
    EXPECT_EQ(err, "One of the elements in an input array has a negative value: term 0: the time constant 0 s is "
                   "not above 0");
    EXPECT_FALSE(m.RCtoTZ(A({2, 3}), A({0.5}), t, z, err));
    EXPECT_EQ(err, "Both input arrays must have the same bounds: the resistances run from 0 to 1, the capacitances "
                   "from 0 to 0");
}

TEST_F(METSTest, EvalMatchOfACurveAgainstItsOwnPoints) {
    clsMETS m(ParamPath());
    DArray t1(0, 79), y1(0, 79), t2(0, 30), y2(0, 30);
    for (int i = 0; i < 80; ++i) {
        t1(i) = 0.01 * (i + 1);
        y1(i) = std::sin(0.05 * i) + 0.001 * i * i;
    }
    // The second curve is points 20 to 50 of the first. It starts more than 15 points inside it
    // and ends more than 15 points before its end, so each of its points has the full surroundings
    // the local line needs, and the match must be exactly 1.
    for (int i = 0; i <= 30; ++i) {
        t2(i) = t1(20 + i);
        y2(i) = y1(20 + i);
    }
    double pm = -1;
    QString err;
    ASSERT_TRUE(m.EvalMatch(t1, y1, t2, y2, 1, pm, err)) << err.toStdString();
    EXPECT_EQ(pm, 1);
    // Against itself its first point has no 15 points below it.
    EXPECT_FALSE(m.EvalMatch(t1, y1, t1, y1, 1, pm, err));
    EXPECT_EQ(err, "Time intervals must overlap in order to use this routine: the second curve starts at 0.01, "
                   "before the first curve's 16th point at 0.16; it must start 15 points inside the first");
}

TEST_F(METSTest, ParabolicFitRejectsSmallOrShortCurves) {
    METSProbe m(ParamPath());
    DArray y(0, 99);
    // Long enough with 100 points, but its peak is only 0.005. The 50 points further down have the
    // opposite fault, being large enough but too few, and both must end in the same text.
    for (int i = 0; i < 100; ++i) y(i) = 0.005 * std::exp(-i / 30.0);
    DArray fit, slope;
    QString err;
    EXPECT_FALSE(m.ParabolicFit(y, fit, slope, err));
    EXPECT_EQ(err, "Error in ParabolicFit:Impedance data set");
    DArray y50(0, 49);
    for (int i = 0; i < 50; ++i) y50(i) = 1;
    EXPECT_FALSE(m.ParabolicFit(y50, fit, slope, err));
    EXPECT_EQ(err, "Error in ParabolicFit:Impedance data set");
    // A smooth falling curve is kept by the sliding parabolas.
    for (int i = 0; i < 100; ++i) y(i) = std::exp(-i / 30.0);
    // The times are not filled in, because the parabolas slide along the index. The step writes
    // its fit back over the merged values, which is why the result is read from there.
    m.SetTZ(DArray(0, 99), y);
    ASSERT_TRUE(m.ParabolicFitZ(err)) << err.toStdString();
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(m.TZData()(i), y(i), 1e-3) << i;
}

TEST_F(METSTest, TZFilesRoundTrip) {
    clsMETS m(ParamPath());
    const QString path = dir.filePath("curve.txt");
    // A third has no short decimal form. The comparisons below are exact, so the file must hold
    // enough digits to bring back the same double.
    const DArray t = A({1e-7, 0.1, 1.0 / 3, 2000});
    const DArray z = A({1.25, -0.5, 3.0e-12, 7});
    // Starts with a text to show that a successful write leaves the caller's error text alone.
    QString err = "kept";
    ASSERT_TRUE(m.WriteTZData(path, t, z, err));
    EXPECT_EQ(err, "kept");
    DArray rt, rz;
    ASSERT_TRUE(m.ReadTZData(path, rt, rz, err));
    EXPECT_EQ(rt, t);
    EXPECT_EQ(rz, z);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("1e-07,1.25\r\n"));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Five numbers make two pairs and one over. The unpaired number is dropped and the reading
    // succeeds, whereas a file with a single number, below, has no pair at all and is refused.
    f.write("1,2\r\n3,4\r\n5");
    f.close();
    ASSERT_TRUE(m.ReadTZData(path, rt, rz, err));
    EXPECT_EQ(rt, A({1, 3}));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("5\r\n");
    f.close();
    EXPECT_FALSE(m.ReadTZData(path, rt, rz, err));
    EXPECT_EQ(err, "Error in ReadTZData: the file holds 1 number; a curve is pairs of a time and a Z, one pair at "
                   "least");
    EXPECT_FALSE(m.ReadTZData(dir.filePath("missing.txt"), rt, rz, err));
    EXPECT_TRUE(err.startsWith("Error in ReadTZData: "));
    // Numbers that are not numbers are refused as the reader refuses text,
    // naming their place.
    const struct {
        // The messages count numbers from 1 and points from 0, so number 3 is the time of point 1.
        // The last row also shows that a blank separates numbers: \"3 abc\" is the fourth and a
        // fifth, and a fifth that is text is refused although a lone number there would be
        // dropped.
        const char* rows;
        const char* refusal;
    } refused[] = {
        {"1,nan\r\n2,3\r\n", "number 2 (the Z of point 0), \"nan\", is not a finite number"},
        {"1,2\r\ninf,3\r\n", "number 3 (the time of point 1), \"inf\", is not a finite number"},
        {"1,2\r\n2,-infinity\r\n", "number 4 (the Z of point 1), \"-infinity\", is not a finite number"},
        {"1,2\r\n2,3 abc\r\n", "number 5 (the time of point 2), \"abc\", is not a finite number"},
    };
    for (const auto& r : refused) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.rows);
        f.close();
        EXPECT_FALSE(m.ReadTZData(path, rt, rz, err)) << r.rows;
        EXPECT_EQ(err, QStringLiteral("Error in ReadTZData: ") + r.refusal) << r.rows;
    }
}

// --- The interface face (VBArray) --------------------------------------------------------

namespace {

// Copies a curve into the array type of the interface with the same bounds, so that both faces of
// the class get equal input.
VBArray V(const DArray& d) {
    VBArray a(VarType::Double, d.LBound(), d.UBound());
    a.vec<double>() = d.Values();
    return a;
}

}  // namespace

TEST_F(METSTest, InterfaceMembersLendTheCallersArraysAndGiveResults) {
    using namespace LadderFixture;
    const Captures cap = MakeCaptures(ToFoster(MakeLadder(3, 1e-4, 10, 1)), CaptureSettings{20, 20, 300, 0.01, 300, 10, 100, 200});
    VBArray t1 = V(cap.t1), y1 = V(cap.y1), t2 = V(cap.t2), y2 = V(cap.y2), t3 = V(cap.t3), y3 = V(cap.y3),
            t4 = V(cap.t4), y4 = V(cap.y4);
    const VBArray y2Before = y2;
    clsMETS byArrays(ParamPath());
    METSProbe byDArrays(ParamPath());
    QString err;
    // Called through the interface pointer, so the calls below go to the members that take
    // VBArray. The second object gets the same data as DArray and serves as the reference for each
    // result.
    std::shared_ptr<_clsMETS> asInterface = std::make_shared<clsMETS>(ParamPath());
    ASSERT_TRUE(asInterface->HeuristicFilter(t1, y1, t2, y2, t3, y3, t4, y4, false, err)) << err.toStdString();
    // The caller's array has to come back equal to the copy taken before the call, whatever the
    // members do with it while they work.
    EXPECT_EQ(y2, y2Before);   // given back unchanged
    ASSERT_TRUE(byDArrays.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, false, err));
    VBArray t, z;
    asInterface->GetTZData(t, z);
    EXPECT_EQ(t.elemType(), VarType::Double);
    EXPECT_EQ(t.vec<double>(), byDArrays.TZTime().Values());
    EXPECT_EQ(z.vec<double>(), byDArrays.TZData().Values());
    EXPECT_EQ(asInterface->ThermResist(), byDArrays.ThermResist());
    VBArray r, c;
    asInterface->GetRCCauer(r, c);
    EXPECT_EQ(r.count(), 0);   // unsized

    // An array of variants is converted; the same array twice is fine.
    VBArray tv = VBArray::Variants(0, 79), yv = VBArray::Variants(0, 79);
    // Each element is a variant that holds a double, so the array must be converted element by
    // element. It is then passed as both curves, and the refusal must be the same as for plain
    // arrays, which shows that using one array twice does no harm.
    for (int i = 0; i < 80; ++i) {
        tv.set(i, Variant(0.01 * (i + 1)));
        yv.set(i, Variant(std::sin(0.05 * i)));
    }
    double pm = -1;
    EXPECT_FALSE(asInterface->EvalMatch(tv, yv, tv, yv, 1, pm, err));
    EXPECT_EQ(err, "Time intervals must overlap in order to use this routine: the second curve starts at 0.01, "
                   "before the first curve's 16th point at 0.16; it must start 15 points inside the first");
    VBArray R = V(A({2, 3})), C = V(A({0.5, 0.1}));
    ASSERT_TRUE(asInterface->RCtoTZ(R, C, t, z, err));
    EXPECT_EQ(z.vec<double>(), (std::vector<double>{2, 3}));
    // Output into the input array itself.
    VBArray tauF = V(A({1})), zF = V(A({2})), grid = V(A({0, 1}));
    // The times and the result are the same array here. The times must therefore be read before
    // the result is stored; the value 1.2642 at index 1 is that of time 1 and would not come out
    // of a time already overwritten.
    ASSERT_TRUE(asInterface->CalcZCurve(true, tauF, zF, grid, grid, err));
    EXPECT_NEAR(grid.at<double>(1), 1.2642, 1e-4);
    VBArray none;
    EXPECT_EQ(asInterface->LowPassFilterData(none).count(), 0);
    // Run on both objects, so that they hold the same curve when it is framed below.
    ASSERT_TRUE(asInterface->DecAdd(2, true, err));
    ASSERT_TRUE(byDArrays.DecAdd(2, true, err));
    // Refused because the text is no number. A curve changed by this refused call would differ
    // from that of the reference object at the end of the test.
    EXPECT_FALSE(asInterface->FrameTZData(Variant("fifteen")));
    EXPECT_TRUE(asInterface->FrameTZData(Variant(15.0)));
    EXPECT_TRUE(byDArrays.FrameTZData(15));
    asInterface->GetTZData(t, z);
    EXPECT_EQ(t.vec<double>(), byDArrays.TZTime().Values());
}

// --- Refusals of the caller's arrays --------------------------------------------------------

// Every member that takes arrays from its caller refuses those it cannot
// use at the door, naming the array, the element or term and the rule, and
// never with a bare run-time text. One row per member and kind of fault.
TEST_F(METSTest, EveryMemberRefusesTheCallersArraysNamingWhatAndTheRule) {
    // The call reports success as a bool. CauerToFoster is judged by its error text instead, so
    // its rows turn an empty text into true.
    struct Row {
        const char* what;
        std::function<bool(clsMETS&, QString&)> call;
        const char* refusal;
    };
    DArray t1(0, 79), y1(0, 79);
    // The times run from 0.01 to 0.80 in steps of 0.01, which fixes the limits in the EvalMatch
    // messages: the 16th point lies at 0.16, and 15 points before the end is 0.65.
    for (int i = 0; i < 80; ++i) {
        t1(i) = 0.01 * (i + 1);
        y1(i) = std::sin(0.05 * i);
    }
    DArray rf, cf, t, z, r;
    double pm = 0;
    const QString file = dir.filePath("curve.txt");
    const Row rows[] = {
        {"CauerToFoster, a negative resistance",
         [&](clsMETS& m, QString& e) {
             m.CauerToFoster(A({1, -0.5, 2}), A({1e-3, 1e-2, 1e-1}), rf, cf, 1e-6, e);
             return e.isEmpty();
         },
         "One of the elements in an input array has a negative value: term 1: the resistance -0.5 K/W is below 0"},
        {"CauerToFoster, a resistance that is no number",
         [&](clsMETS& m, QString& e) {
             m.CauerToFoster(A({1, NAN}), A({1e-3, 1e-2}), rf, cf, 1e-6, e);
             return e.isEmpty();
         },
         "Invalid argument: term 1: the resistance nan K/W is not a finite number"},
        {"CauerToFoster, a time constant of 0",
         [&](clsMETS& m, QString& e) { m.CauerToFoster(A({1, 2}), A({1e-3, 0}), rf, cf, 1e-6, e); return e.isEmpty(); },
         "One of the elements in an input array has a negative value: term 1: the time constant 0 s is not above 0"},
        {"CauerToFoster, arrays of two lengths",
         [&](clsMETS& m, QString& e) {
             m.CauerToFoster(A({1, 2}), A({1e-3, 1e-2, 1e-1}), rf, cf, 1e-6, e);
             return e.isEmpty();
         },
         "Both input arrays must have the same bounds: the resistances run from 0 to 1, the time constants from 0 "
         "to 2"},
        {"CauerToFoster, unsized",
         [&](clsMETS& m, QString& e) { m.CauerToFoster(DArray(), DArray(), rf, cf, 1e-6, e); return e.isEmpty(); },
         "Invalid argument: the resistances are unsized"},
        {"CauerToFoster, every term below the threshold",
         [&](clsMETS& m, QString& e) {
             m.CauerToFoster(A({0, 0}), A({1e-3, 1e-2}), rf, cf, 1e-6, e);
             return e.isEmpty();
         },
         "Invalid argument: no term's resistance reaches the threshold 1e-06, so no term would be kept"},
        {"RCtoTZ, arrays from index 1",
         [&](clsMETS& m, QString& e) { return m.RCtoTZ(A({1, 2}, 1), A({1e-3, 1e-2}, 1), t, z, e); },
         "LBound of input arrays must be zero: the resistances start at index 1"},
        {"RCtoTZ, unsized", [&](clsMETS& m, QString& e) { return m.RCtoTZ(DArray(), DArray(), t, z, e); },
         "Invalid argument: the resistances are unsized"},
        {"CalcZCurve, a time constant of 0",
         [&](clsMETS& m, QString& e) { return m.CalcZCurve(true, A({1, 0}), A({1, 1}), A({0, 1}), r, e); },
         "One of the elements in an input array has a negative value: term 1: the time constant 0 s is not above 0"},
        {"CalcZCurve, a negative time constant",
         [&](clsMETS& m, QString& e) { return m.CalcZCurve(false, A({-1}), A({1}), A({0, 1}), r, e); },
         "One of the elements in an input array has a negative value: term 0: the time constant -1 s is not above "
         "0"},
        {"CalcZCurve, a time constant that is no number",
         [&](clsMETS& m, QString& e) { return m.CalcZCurve(true, A({NAN}), A({1}), A({0, 1}), r, e); },
         "Invalid argument: term 0: the time constant nan s is not a finite number"},
        {"CalcZCurve, times from index 1",
         [&](clsMETS& m, QString& e) { return m.CalcZCurve(true, A({1}), A({1}), A({0, 1}, 1), r, e); },
         "LBound of input arrays must be zero: the times start at index 1"},
        {"CalcZCurve, no times",
         [&](clsMETS& m, QString& e) { return m.CalcZCurve(true, A({1}), A({1}), DArray(), r, e); },
         "Invalid argument: the times are unsized"},
        {"EvalMatch, the first curve unsized",
         [&](clsMETS& m, QString& e) { return m.EvalMatch(DArray(), DArray(), t1, y1, 1, pm, e); },
         "Invalid argument: the times of the first curve are unsized"},
        {"EvalMatch, the first curve of two lengths",
         [&](clsMETS& m, QString& e) { return m.EvalMatch(t1, A({1, 2}), t1, y1, 1, pm, e); },
         "Both input arrays must have the same bounds: the times of the first curve run from 0 to 79, the values "
         "of the first curve from 0 to 1"},
        {"EvalMatch, a first curve of fewer than 31 points",
         [&](clsMETS& m, QString& e) { return m.EvalMatch(A({1, 2, 3}), A({1, 2, 3}), A({2}), A({2}), 1, pm, e); },
         "Time intervals must overlap in order to use this routine: the first curve holds 3 points, fewer than "
         "the 31 its local line takes"},
        {"EvalMatch, a second curve from the first curve's start",
         [&](clsMETS& m, QString& e) { return m.EvalMatch(t1, y1, t1, y1, 1, pm, e); },
         "Time intervals must overlap in order to use this routine: the second curve starts at 0.01, before the "
         "first curve's 16th point at 0.16; it must start 15 points inside the first"},
        {"EvalMatch, a second curve beyond the first curve's last 15 points",
         [&](clsMETS& m, QString& e) { return m.EvalMatch(t1, y1, A({0.7, 0.75}), A({1, 1}), 1, pm, e); },
         "Time intervals must overlap in order to use this routine: the second curve starts at 0.7, not before "
         "0.65, 15 points before the first curve's end; no point of it can be compared"},
        {"WriteTZData, arrays of two lengths",
         [&](clsMETS& m, QString& e) { return m.WriteTZData(file, A({1, 2, 3}), A({1, 2}), e); },
         "Error in WriteTZData: the times and the Z values must be arrays of the same bounds, one point at least"},
        {"WriteTZData, unsized", [&](clsMETS& m, QString& e) { return m.WriteTZData(file, DArray(), DArray(), e); },
         "Error in WriteTZData: the times and the Z values must be arrays of the same bounds, one point at least"},
    };
    // Matches a message that ends in one of the bare run-time texts. It checks the table as well
    // as the class: a row whose expected refusal was itself such a text would pass the comparison
    // but fail here.
    const QRegularExpression bare(
        QStringLiteral("(Subscript out of range|Division by zero|Overflow|Type mismatch|Invalid procedure call or "
                       "argument)$"));
    for (const Row& row : rows) {
        clsMETS m(ParamPath());
        QString err;
        EXPECT_FALSE(row.call(m, err)) << row.what;
        EXPECT_EQ(err, QString::fromUtf8(row.refusal)) << row.what;
        EXPECT_FALSE(bare.match(err).hasMatch()) << row.what << ": " << err.toStdString();
    }
    // The rows for WriteTZData use this path, and a refusal has to come before the file is opened,
    // so none may exist.
    EXPECT_FALSE(QFile::exists(file));
}

// The interface face takes any array the caller's client sends: one of two
// dimensions, or an element that is no number, is refused naming the
// argument and the element.
TEST_F(METSTest, TheInterfaceRefusesArraysThatAreNoCurveNamingTheArgument) {
    // Good as an argument by itself, so that in each call below only the spoiled array can be the
    // reason. The message must give the argument's name in the interface and the index of the
    // element.
    VBArray flat = VBArray::Variants(0, 3);
    for (int i = 0; i <= 3; ++i) flat.set(i, Variant(double(i + 1)));
    VBArray texts = flat;
    texts.set(2, Variant(QStringLiteral("abc")));
    // Two rows by two columns of valid numbers: it is the number of dimensions that must be
    // refused, and R is named because it is the first of the two arguments.
    VBArray table(VarType::Double, 0, 1, 0, 1);
    std::shared_ptr<_clsMETS> m = std::make_shared<clsMETS>(ParamPath());
    QString err;
    VBArray t, z;
    EXPECT_FALSE(m->RCtoTZ(flat, texts, t, z, err));
    EXPECT_EQ(err, "element 2 of C, \"abc\", is not a number");
    EXPECT_FALSE(m->RCtoTZ(table, table, t, z, err));
    EXPECT_EQ(err, "R is an array of 2 dimensions; it takes one");
    // Empty arrays stand for absent heating data, which the merge accepts when the thermal
    // resistance is set in another way, so the refusal comes from the third argument.
    VBArray e1, e2;
    EXPECT_FALSE(m->HeuristicFilter(e1, e2, texts, flat, flat, flat, flat, flat, true, err));
    EXPECT_EQ(err, "element 2 of t2, \"abc\", is not a number");
    // Here the conversion error carries the prefix of the member, as its other errors do, while
    // the members above give the plain text.
    EXPECT_FALSE(m->WriteTZData(dir.filePath("x.txt"), flat, texts, err));
    EXPECT_EQ(err, "Error in WriteTZData: element 2 of z, \"abc\", is not a number");
}
