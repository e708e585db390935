// The JEDEC Rjc determination, its report block and the transient model cut,
// as functions, and the heating-data picker over its rule variants on a
// folder tree of its own.
#include "OperatorInput.h"
#include "QtTestRunner.h"
#include "ServerFolders.h"

#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "sim/ThermalNetwork.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/pages/analysis/HeatingDataPicker.h"
#include "ui/pages/analysis/modJedecRjc.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace modJedecRjc;
using modGlobals::G;

namespace {

// A smooth cumulative structure function: ln y = a x up to xSplit, then
// ln y rises with slope b up to xEnd.
CsfCurve Csf(double a, double xSplit, double b, double xEnd, double x0 = 0.1, double dx = 0.01) {
    CsfCurve c;
    // The slack of 1e-9 on the bound keeps the last sample, at xEnd, in the curve when the
    // repeated addition of dx has rounded x slightly above it.
    for (double x = x0; x <= xEnd + 1e-9; x += dx) {
        // The second branch starts from the value the first one ends with, so ln y has no jump at
        // xSplit. With a = 2, xSplit = 3 and b = 0.5, x = 5 gives 2 * 3 + 0.5 * 2 = 7, so y is
        // e^7.
        const double ly = x <= xSplit ? a * x : a * xSplit + b * (x - xSplit);
        c.x << x;
        c.y << std::exp(ly);
    }
    return c;
}

// Turns a Cauer ladder into a Foster model by letting the simulator's network solve for the terms.
// The network gives resistances and time constants, while the model holds resistances and
// capacitances.
FosterModel FosterOf(const std::vector<double>& cauerR, const std::vector<double>& cauerC) {
    Sim::ThermalNetwork net(cauerR, cauerC);
    FosterModel m;
    for (size_t i = 0; i < net.Terms(); ++i) {
        m.R.push_back(net.FosterR()[i]);
        // C = tau / R, so that R * C gives the time constant back.
        m.C.push_back(net.FosterTau()[i] / net.FosterR()[i]);
    }
    return m;
}

// n stages of resistance r each, time constants rising from tau0.
FosterModel Stages(int n, double r, double tau0 = 1e-4) {
    FosterModel m;
    for (int j = 0; j < n; ++j) {
        m.R.push_back(r);
        // Dividing by r makes R * C independent of r: the time constants follow from tau0 and j
        // alone. Stages(20, 0.1) totals 2 K/W, and its sixth stage has 1e-4 * 1.5^5 = 7.59e-4 s,
        // hence C = 7.59e-3.
        m.C.push_back(tau0 * std::pow(1.5, j) / r);
    }
    return m;
}

// The real server's data folders on the root (its folder table taken as the
// start-up takes it); the heating folder they name, ending with "/".
QString ServerHeatingFolder(const QTemporaryDir& root) {
    // The variable is put back after the call, whatever the call did to it. A null array means it
    // was not set at all, which differs from set but empty, so that case is restored by unsetting
    // it.
    const QByteArray saved = qgetenv("KESTREL_ROOT");
    const kestrel::test::ServerFolders folders = kestrel::test::ReadServerFoldersOn(root.path());
    if (saved.isNull()) qunsetenv("KESTREL_ROOT");
    else qputenv("KESTREL_ROOT", saved);
    // Failure is told by an empty path, with the reason in the log; the tests that call this check
    // for it before they create files.
    if (!folders.Ok()) {
        qWarning("no data folders: %s", qPrintable(folders.Error));
        return QString();
    }
    // The folder table has to be in use before gDataDir and the heating folder's name are read for
    // the path below.
    kestrel::test::UseServerFolders(folders);
    return Folders::Resolve(G().gDataDir + kestrel::test::ServerFolderName(kDirHeating));
}

// Creates an empty file together with its parent folders. The QVERIFY inside returns from this
// helper alone: the test is then marked as failed but runs on.
void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

// A slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row.
// Where a refusal is expected, the Rjc variable starts at a value other than 0, so the check for 0
// proves that the function cleared it.
class JedecRjcTest : public QObject {
    Q_OBJECT

private slots:
    // Both curves follow ln y = 2x up to 3 and then rise with slopes 2 and 0.5, so 3 is the
    // expected Rjc. The totals differ, 5 against 7, and the call is made in both orders because
    // the function has to find the shorter curve itself.
    void csfFindsWhereTheCurvesPartInEitherOrder() {
        const CsfCurve shorter = Csf(2.0, 3.0, 2.0, 5.0);    // total 5
        const CsfCurve longer = Csf(2.0, 3.0, 0.5, 7.0);     // the same up to 3, then apart
        float a = 0, b = 0;
        QCOMPARE(RjcJedecCSF(shorter, longer, a), QString());
        QCOMPARE(RjcJedecCSF(longer, shorter, b), QString());
        QCOMPARE(a, b);
        // Within 5 % of 3, that is between 2.85 and 3.15: the curves are sampled, and the parting
        // point is found by a tolerance.
        QVERIFY2(std::fabs(a - 3.0) < 0.05 * 3.0, qPrintable(QString::number(a)));
    }

    void csfOfCurvesThatNeverAgreeEnds() {
        // Apart everywhere but at their common start: no match above the
        // floor, so the tolerance widens to its limit, then the search gives up.
        auto curve = [](double a, double xEnd) {
            CsfCurve c;
            c.x = {0, 0};
            c.y = {std::exp(1.0), std::exp(1.0)};
            // The split at 99 lies beyond xEnd, so the slope is a throughout. The factor e on y
            // makes ln y = 1 + a x, which keeps the logarithm away from 0 at the start. At x = 1
            // the two curves stand at 3 and 4.5.
            const CsfCurve rest = Csf(a, 99, a, xEnd, 0.0);
            c.x << rest.x;
            for (double y : rest.y) c.y << y * std::exp(1.0);
            return c;
        };
        float rjc = 1;
        QCOMPARE(RjcJedecCSF(curve(2.0, 5.0), curve(3.5, 7.0), rjc), QString("Error: CSF curves are not sufficiently similar."));
        QCOMPARE(rjc, 0.0f);
    }

    void csfRefusesLogarithmsItCannotTake_data() {
        QTest::addColumn<int>("kind");
        // Zero and negative values have no real logarithm. A value of one has the logarithm 0, and
        // that is refused in the same way.
        QTest::newRow("zero capacitance") << 0;
        QTest::newRow("negative capacitance") << 1;
        QTest::newRow("capacitance of one") << 2;
    }
    void csfRefusesLogarithmsItCannotTake() {
        QFETCH(int, kind);
        CsfCurve c1 = Csf(2.0, 3.0, 2.0, 5.0), c2 = Csf(2.0, 3.0, 0.5, 7.0);
        // The first evaluation looks near 0.98 of the shorter curve's end.
        const int k = FindIndexAbove(c1.x, float(0.98 * c1.x.last()), 2);
        // FindIndexAbove answers 0 when it finds no index. Such a k would spoil the wrong sample,
        // and k - 1 would lie outside the array.
        QVERIFY(k > 2);
        // The negative value goes into the other curve, one sample lower, so that both curves and
        // both neighbours of the looked-up position are covered.
        if (kind == 0) c1.y[k] = 0;
        else if (kind == 1) c2.y[k - 1] = -1;
        else c1.y[k] = 1.0;
        float rjc = 5;
        const QString err = RjcJedecCSF(c1, c2, rjc);
        QVERIFY2(err.startsWith("Error in RjcJedecCSF: "), qPrintable(err));
        QCOMPARE(rjc, 0.0f);
    }

    void csfOfCurvesTooShortForItsWindow() {
        // Three samples leave no index that has two neighbours on either side. The expected answer
        // is the error text and 0, not a number drawn from so few points.
        CsfCurve c;
        c.x = {1, 2, 3};
        c.y = {2, 3, 4};
        float rjc = 1;
        QVERIFY(RjcJedecCSF(c, c, rjc).startsWith("Error in RjcJedecCSF: "));
        QCOMPARE(rjc, 0.0f);
    }

    void findIndexAboveKeepsItsMargin() {
        // With a margin of 2, seven samples leave the indices 2 to 4. For 0.5 the first larger
        // value is at 1, which is moved up to 2; for 3.5 it is at 4, which is allowed; for 4.5 it
        // is at 5, too near the end, and the answer is 0.
        const QVector<double> x{0, 1, 2, 3, 4, 5, 6};
        QCOMPARE(FindIndexAbove(x, 0.5f, 2), 2);
        QCOMPARE(FindIndexAbove(x, 3.5f, 2), 4);
        QCOMPARE(FindIndexAbove(x, 4.5f, 2), 0);
    }

    void logTimeGridHas145Rows() {
        HcTable t;
        // Row r has the time 1e-4 * 10^((r - 1) / 29). Five decades of 29 steps give 145 rows, and
        // the end time itself is left out: row 145 is at 9.24 s, and a row 146 would be at 10 s.
        BuildLogTimeGrid(t, 1e-4f, 10.0f, 30.0f);
        QCOMPARE(t.N(), 145);
        QCOMPARE(t.at(1, 1), 1e-4f);
        QVERIFY(std::fabs(t.at(145, 1) - 9.24f) < 0.01f);
        QVERIFY(std::fabs(t.at(30, 1) / t.at(1, 1) - 10.0f) < 1e-3f);   // 29 steps a decade
    }

    void alignCurveOffsetsZeroesTheMeanDifference() {
        HcTable t;
        BuildLogTimeGrid(t, 1e-4f, 10.0f, 30.0f);
        // Rows and columns count from 1. Column 4 less column 5 is -0.3 - 0.01 r, so its mean
        // depends on n: -0.355 over 10 rows and -0.505 over 40. A shift computed over the wrong
        // number of rows would show.
        for (int r = 1; r <= t.N(); ++r) {
            t.at(r, 4) = 1.0f + 0.01f * float(r);
            t.at(r, 5) = 1.3f + 0.02f * float(r);
        }
        for (int n : {10, 40}) {
            // Both values of n start from the unshifted table.
            HcTable u = t;
            QVERIFY(AlignCurveOffsets(n, u));
            double s = 0;
            for (int r = 1; r <= n; ++r) s += u.at(r, 4) - u.at(r, 5);
            QVERIFY2(std::fabs(s / n) < 1e-5, qPrintable(QString::number(s / n)));
            // Column 2 holds the difference over the whole table, beyond the n rows that set the
            // shift.
            for (int r = 1; r <= u.N(); ++r) QCOMPARE(u.at(r, 2), u.at(r, 5) - u.at(r, 4));
        }
        HcTable u = t;
        // Zero rows have no mean, so the call has to report failure.
        QVERIFY(!AlignCurveOffsets(0, u));
    }

    void heatCurvesOfEqualTotalsAreTooSimilar() {
        float rjc = 1;
        // Both models total 5 K/W, while their time constants differ by a factor of two. A
        // difference in speed alone does not count as divergence.
        QCOMPARE(RjcJedecHC_Mod(Stages(5, 1.0), Stages(5, 1.0, 2e-4), rjc),
                 QString("Error: Heating curves are less than 5% divergent - too similar for Rjc determination."));
        QCOMPARE(rjc, 0.0f);
    }

    void heatCurvesOfTwoLaddersGiveZBelowTheJunctionToCaseResistance() {
        // Junction to case 0.1 + 0.4 + 1.0 = 1.5 K/W, then the contact and the sink.
        const std::vector<double> jc{0.1, 0.4, 1.0}, jcC{0.001, 0.01, 0.05};
        // The ladders share the three stages up to the case and differ in the contact alone. Their
        // totals are 3.1 and 2.52 K/W, far enough apart to pass the 5 % check.
        auto ladder = [&](double contact) {
            std::vector<double> r = jc, c = jcC;
            r.push_back(contact);
            c.push_back(0.001);
            r.push_back(1.0);
            c.push_back(2.0);
            return std::make_pair(r, c);
        };
        const auto dry = ladder(0.6), greased = ladder(0.02);
        const FosterModel a = FosterOf(dry.first, dry.second), b = FosterOf(greased.first, greased.second);
        float r1 = 0, r2 = 0;
        QCOMPARE(RjcJedecHC_Mod(a, b, r1), QString());
        QCOMPARE(RjcJedecHC_Mod(b, a, r2), QString());
        // Exact equality is meant: swapping the models must not change the result at all. The band
        // checked below runs from 0.45 to 1.5 K/W.
        QCOMPARE(r1, r2);
        // Z a little before the curves part: below the junction-to-case
        // resistance of a distributed network.
        QVERIFY2(r1 < 1.5f && r1 > 0.3f * 1.5f, qPrintable(QString::number(r1)));
    }

    void earlyDivergenceIsNotSimilarEnough() {
        // Models that part at once: the steepest divergence before 0.5 ms.
        FosterModel a, b;
        // Both models have a single stage with a time constant of 10 us, and their resistances are
        // 1 and 2 K/W. The gap between the curves has opened almost fully after 50 us, well before
        // 0.5 ms.
        a.R = {1.0};
        a.C = {1e-5 / 1.0};
        b.R = {2.0};
        b.C = {1e-5 / 2.0};
        float rjc = 1;
        QCOMPARE(RjcJedecHC_Mod(a, b, rjc), QString("Error: Heating curves are not sufficiently similar."));
        QCOMPARE(rjc, 0.0f);
    }

    void reportBlockBytes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("computed");
        QTest::addColumn<QByteArray>("bytes");
        // The literal is split after \xBA because C is a hexadecimal digit and would otherwise be
        // read as part of the escape. The line ends are CR LF, and 1.23456 is written with four
        // decimals.
        const QByteArray tail = "              ------------------\r\n"
                                "               Rjc = 1.2346 \xBA" "C/W\r\n"
                                "              ------------------\r\n";
        QTest::newRow("structure functions") << 0 << true
                                             << QByteArray("\r\n******  JEDEC Transient Rjc Determination  ******\r\n"
                                                           "  Comparison of cumulative structure functions:\r\n"
                                                           "    ----------------------------------------\r\n"
                                                           "        A_CSF.xml\r\n"
                                                           "        B_CSF.dat\r\n") + tail;
        QTest::newRow("heating curves") << 1 << true
                                        << QByteArray("\r\n******  JEDEC Transient Rjc Determination  ******\r\n"
                                                      "         Comparison of heating curves:\r\n"
                                                      "         ----------------------------\r\n"
                                                      "        A_CSF.xml\r\n"
                                                      "        B_CSF.dat\r\n") + tail;
        // Without a computed value the override line takes the place of the two file names,
        // although the paths are still passed in. The heading of the chosen method stays.
        QTest::newRow("manual") << 0 << false
                                << QByteArray("\r\n******  JEDEC Transient Rjc Determination  ******\r\n"
                                              "  Comparison of cumulative structure functions:\r\n"
                                              "    ----------------------------------------\r\n"
                                              "    ----------- Manual Override ------------\r\n") + tail;
    }
    void reportBlockBytes() {
        QFETCH(int, mode);
        QFETCH(bool, computed);
        QFETCH(QByteArray, bytes);
        const QStringList paths{"/data/Heating/Dev/A_CSF.xml", "/data/Heating/Dev/B_CSF.dat"};
        QCOMPARE(RjcReportBlock(mode, paths, computed, 1.23456f), bytes);
        // The folder is returned with its closing slash; a bare file name gives an empty text.
        QCOMPARE(ReportFolder(paths[0]), QString("/data/Heating/Dev/"));
        QCOMPARE(ReportFolder("A.txt"), QString());
    }

    void cutModelTakesTheSmallerTotalUnlessItHasANegativeStage() {
        const FosterModel small = Stages(20, 0.1), big = Stages(20, 0.2);
        FosterModel cut;
        int chosen = 0;
        QString err;
        // The totals are 4 and 2 K/W, so the second model is taken. The number of the chosen model
        // counts from 1.
        QCOMPARE(CutTransientModel({big, small}, false, 0.55f, cut, chosen, err), CutStatus::Ok);
        QCOMPARE(chosen, 2);
        FosterModel bad = small;
        // One negative capacitance rules the smaller model out. It is tried in both positions, so
        // the choice can't rest on the order of the list.
        bad.C[3] = -1e-3;
        QCOMPARE(CutTransientModel({bad, big}, false, 0.55f, cut, chosen, err), CutStatus::Ok);
        QCOMPARE(chosen, 2);
        QCOMPARE(CutTransientModel({big, bad}, false, 0.55f, cut, chosen, err), CutStatus::Ok);
        QCOMPARE(chosen, 1);
    }

    void cutModelAddsUpToRjcAndKeepsTheCrossingTimeConstant() {
        FosterModel m = Stages(20, 0.1);
        std::reverse(m.R.begin(), m.R.end());   // time constants out of order
        std::reverse(m.C.begin(), m.C.end());
        FosterModel cut;
        int chosen = 0;
        QString err;
        QCOMPARE(CutTransientModel({m, Stages(20, 0.3)}, false, 0.55f, cut, chosen, err), CutStatus::Ok);
        // Five whole stages of 0.1 give 0.5, and a sixth supplies the missing 0.05.
        QCOMPARE(cut.Stages(), 6);
        double sum = 0;
        for (int j = 0; j < cut.Stages(); ++j) {
            sum += cut.R[size_t(j)];
            if (j > 0) QVERIFY(cut.R[size_t(j)] * cut.C[size_t(j)] >= cut.R[size_t(j - 1)] * cut.C[size_t(j - 1)]);
        }
        QVERIFY(std::fabs(sum - 0.55) < 1e-6);
        const FosterModel sorted = Stages(20, 0.1);
        const double tau = sorted.R[5] * sorted.C[5];
        // The shortened stage keeps its time constant of 7.59e-4 s: as its resistance is halved,
        // its capacitance has to double. Index 5 in both models relies on the ascending order
        // checked in the loop.
        QVERIFY(std::fabs(cut.R[5] * cut.C[5] - tau) < 1e-6 * tau);
    }

    void cutModelLimits_data() {
        QTest::addColumn<int>("stages");
        QTest::addColumn<float>("rjc");
        QTest::addColumn<int>("status");
        // The limits are inclusive: 20 stages and an Rjc of 0.001 still pass. In the last row 5.0
        // exceeds the 2 K/W of the smaller model, so there is no stage at which to cut.
        QTest::newRow("20 stages") << 20 << 0.5f << int(CutStatus::Ok);
        QTest::newRow("19 stages") << 19 << 0.5f << int(CutStatus::TooFewStages);
        QTest::newRow("Rjc 0.001") << 20 << 0.001f << int(CutStatus::Ok);
        QTest::newRow("Rjc 0.000999") << 20 << 0.000999f << int(CutStatus::RjcTooSmall);
        QTest::newRow("Rjc above the total") << 20 << 5.0f << int(CutStatus::Failed);
    }
    void cutModelLimits() {
        QFETCH(int, stages);
        QFETCH(float, rjc);
        QFETCH(int, status);
        FosterModel cut;
        int chosen = 0;
        QString err;
        // One model with too few stages is enough for the refusal; the other has 20 in all rows.
        QCOMPARE(int(CutTransientModel({Stages(stages, 0.1), Stages(20, 0.2)}, false, rjc, cut, chosen, err)), status);
        if (status == int(CutStatus::TooFewStages))
            QCOMPARE(err, QString("The original models have too few stages to create an transient Rc model"));
        if (status == int(CutStatus::Failed)) QVERIFY(err.startsWith("Error in SaveRjcModel: "));
    }

    // The picker over its rules, on Heating/A, Heating/b, Heating/List.
    void pickerListsBySuffixesAndRules_data() {
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<bool>("skipCompact");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("listed");
        // Suffixes match without regard to case, so Dev2_htgsim.TXT is listed, and names sort the
        // same way, which puts Dev2 after dev1. The files under List must not appear.
        QTest::newRow("heating, all folders")
            << QStringList{"_HtgSim.txt"} << false << HeatingDataPicker::kAllFolders
            << QStringList{"A/dev1", "A/dev1_C", "A/Dev2", "b/dev3"};
        QTest::newRow("heating without compact results")
            << QStringList{"_HtgSim.txt"} << true << HeatingDataPicker::kAllFolders
            << QStringList{"A/dev1", "A/Dev2", "b/dev3"};
        QTest::newRow("structure functions, xml then dat")
            << QStringList{"_CSF.xml", "_CSF.dat"} << false << "A" << QStringList{"A/dev1", "A/Dev2", "A/dev1"};
        QTest::newRow("no match") << QStringList{"_RCModel.txt"} << false << "b" << QStringList{};
    }
    void pickerListsBySuffixesAndRules() {
        QFETCH(QStringList, suffixes);
        QFETCH(bool, skipCompact);
        QFETCH(QString, folder);
        QFETCH(QStringList, listed);
        QTemporaryDir root;
        const QString h = ServerHeatingFolder(root);
        QVERIFY(!h.isEmpty());
        // A folder remembered from an earlier row could otherwise decide what this picker starts
        // with.
        G().gLastAnalysisDir.clear();
        for (const char* f : {"A/dev1_HtgSim.txt", "A/Dev2_htgsim.TXT", "A/dev1_C_HtgSim.txt", "A/dev1_CSF.xml",
                              "A/dev1_CSF.dat", "A/Dev2_CSF.xml", "b/dev3_HtgSim.txt", "List/old_HtgSim.txt"})
            Touch(h + f);
        HeatingDataPicker p;
        HeatingDataPicker::Rules rules;
        rules.suffixes = suffixes;
        rules.skipCompact = skipCompact;
        p.SetRules(rules);
        p.FillDataFolderList();
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QCOMPARE(p.cbDataFolder->ListCount(), 3);   // "List" is never offered
        QCOMPARE(p.cbDataFolder->List(0), HeatingDataPicker::kAllFolders);
        QCOMPARE(p.cbDataFolder->List(1), QString("A"));
        QCOMPARE(p.cbDataFolder->List(2), QString("b"));
        // The operator's choice; the page lists its files.
        OperatorInput::Choose(p.cbDataFolder, folder);
        p.FillFolderFileList();
        QStringList got;
        // A base path is the full path without its suffix. Cutting off the heating folder leaves
        // the short form used in the table, and the same base appears twice when two suffixes
        // match it.
        for (const QString& b : p.ListedBasePaths()) got << b.mid(h.size());
        QCOMPARE(got, listed);
        if (listed.isEmpty()) {
            // An empty result is shown as one row of text. Clicking that row and adding it has to
            // be turned down, or the text would enter the selection as a file.
            QCOMPARE(p.LstBoxDirFiles->ListCount(), 1);
            QCOMPARE(p.LstBoxDirFiles->List(0), HeatingDataPicker::kNoDatafiles);
            QVERIFY(!p.SonicClickAddFileBtn->isEnabled());
            OperatorInput::ClickRow(p.LstBoxDirFiles, 0);
            QCOMPARE(p.AddHighlighted(), HeatingDataPicker::AddResult::NotListed);
        } else {
            QVERIFY(p.SonicClickAddFileBtn->isEnabled());
        }
        // A single folder is remembered for the next visit, while the choice of all folders leaves
        // the memory empty.
        QCOMPARE(G().gLastAnalysisDir, folder == HeatingDataPicker::kAllFolders ? QString() : folder);
    }

    void pickerSelectionRules_data() {
        QTest::addColumn<int>("maxSelection");
        QTest::addColumn<bool>("sameDataSet");
        QTest::addColumn<int>("selected");
        // Four clicks follow. With no limit and repeats allowed, all four count. With each set
        // once the second click is refused, and a limit of two then also turns away B/other; a
        // limit of three has room for it.
        QTest::newRow("no limit, the same set twice") << 0 << true << 4;
        QTest::newRow("two at most, each set once") << 2 << false << 2;
        QTest::newRow("three at most, each set once") << 3 << false << 3;
    }
    void pickerSelectionRules() {
        QFETCH(int, maxSelection);
        QFETCH(bool, sameDataSet);
        QFETCH(int, selected);
        QTemporaryDir root;
        const QString h = ServerHeatingFolder(root);
        QVERIFY(!h.isEmpty());
        G().gLastAnalysisDir.clear();
        // One base name in two folders: two data sets.
        for (const char* f : {"A/dev_CSF.xml", "B/dev_CSF.xml", "B/other_CSF.xml"}) Touch(h + f);
        HeatingDataPicker p;
        HeatingDataPicker::Rules rules;
        rules.suffixes = {"_CSF.xml"};
        rules.maxSelection = maxSelection;
        rules.allowSameDataSet = sameDataSet;
        p.SetRules(rules);
        p.FillDataFolderList();
        p.FillFolderFileList();
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QCOMPARE(p.ListedCount(), 3);
        // A/dev, A/dev again, B/dev (same name, other folder), B/other.
        // Each highlighted by the operator's click, added by the page.
        for (int row : {0, 0, 1, 2}) {
            // Adding a file leaves it in the left list, so the row numbers stay valid from click
            // to click.
            OperatorInput::ClickRow(p.LstBoxDirFiles, row);
            p.AddHighlighted();
        }
        QCOMPARE(p.SelectedCount(), selected);
        QCOMPARE(p.LstBoxSelFiles->ListCount(), selected);
        QVERIFY(p.SelectedBasePaths().contains(h + "B/dev"));
        p.UpdateButtons();
        // Add is greyed once the limit is reached; a maximum of 0 means that there is none.
        QCOMPARE(p.SonicClickAddFileBtn->isEnabled(), maxSelection == 0 || selected < maxSelection);
        OperatorInput::ClickRow(p.LstBoxSelFiles, 0);
        QVERIFY(p.RemoveHighlighted());
        QCOMPARE(p.SelectedCount(), selected - 1);
        QCOMPARE(p.LstBoxSelFiles->ListCount(), selected - 1);
        p.ClearSelection();
        QCOMPARE(p.SelectedCount(), 0);
    }
};

KESTREL_QTEST_MAIN(JedecRjcTest)
#include "test_JedecRjc.moc"
