// The model pages of the analysis tools driven as the operator drives them,
// against the real emberline on the simulated analyzer (virtual clock) across
// the real RPC: the R,Tau conversion, the shell's Foster-to-Cauer conversion
// through the server, the RC model file simulation page with the JEDEC
// hand-over, the compact model fit with Stop, Home and Back during the fit,
// the model view, and the waveform page's simulations, run-all sequence and
// wave files. Each page is rendered to /tmp/shots-model/<page>.png.
#include "../resistpages/ResistPagesSupport.h"
#include "QtTestRunner.h"

#include "common/VBFile.h"
#include "interface/generated/clsSimul.h"
#include "platform/folders/Folders.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsTestMgr.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/StatusBar.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/frmAuxCompactRCModelGeneration.h"
#include "ui/pages/analysis/frmAuxCompactRCModelShow.h"
#include "ui/pages/analysis/frmAuxRcModelFileSimulation.h"
#include "ui/pages/analysis/frmAuxWaveFormSimulation.h"
#include "ui/pages/analysis/modAnalysisPages.h"
#include "ui/pages/analysis/modModelGraphData.h"
#include "ui/pages/analysis/modModelPages.h"
#include "ui/pages/analysis/modRTauModelFile.h"
#include "ui/shell/modRcModelFiles.h"
#include "ui/shell/modRcModelService.h"
#include "server/analysis/modModel.h"

#include <QDirIterator>
#include <QGroupBox>
#include <QRegularExpression>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ResistPagesSupport;

namespace {

// A known Foster network of ten stages: R 0.1 .. 1.0 degC/W (5.5 in all),
// time constants from 10 us in steps of 0.9 decades.
struct Network {
    // Parallel arrays of equal length: stage i has the time constant R[i] * C[i].
    std::vector<double> R, C;
    // The sum is the impedance the heating curve settles at once all the capacitances are charged,
    // which is what the simulation checks compare with.
    double Total() const {
        double s = 0;
        for (double r : R) s += r;
        return s;
    }
};
// The capacitance follows from the chosen time constant as tau / R. For i = 2 that is R 0.3, tau
// 6.31e-4 and C 2.10e-3. A smaller n gives the same leading stages, ordered by rising time
// constant.
Network TenStages(int n = 10) {
    Network net;
    for (int i = 0; i < n; ++i) {
        const double r = 0.1 * (i + 1);
        const double tau = 1e-5 * std::pow(10.0, 0.9 * i);
        net.R.push_back(r);
        net.C.push_back(tau / r);
    }
    return net;
}

// No separator is added, so gDataDir has to end with one.
QString HeatingDir() { return G().gDataDir + "Heating/"; }

// Writes a Foster section only, which leaves the Cauer section for the program to add. Fifteen
// digits keep the rounding of the text far below the 1e-6 tolerance of the round-trip checks.
QByteArray FosterFile(const Network& net) {
    QByteArray text = "FosterRC: " + QByteArray::number(int(net.R.size())) + "\r\n";
    for (size_t i = 0; i < net.R.size(); ++i)
        text += " " + QByteArray::number(net.R[i], 'g', 15) + "  " + QByteArray::number(net.C[i], 'g', 15) + " \r\n";
    return text;
}

// The numbers of a text file's lines that hold two numbers after a header.
QList<QPair<double, double>> StageLines(const QString& path) {
    QList<QPair<double, double>> out;
    const QStringList lines = VB::ReadAllText(path).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QRegularExpression("[\\s,]+"), Qt::SkipEmptyParts);
        // Only the number of fields is checked. A second header such as "FosterRC: 3" also splits
        // into two fields and would count as a stage (0, 3), so this reader suits files with a
        // single section.
        if (f.size() != 2) continue;
        out << qMakePair(f[0].toDouble(), f[1].toDouble());
    }
    return out;
}

// The Foster network of a Cauer ladder by the server's own Cauer-to-Foster
// conversion (run in the test process), stages ordered by time constant.
Network ServerCauerToFoster(const std::vector<double>& cR, const std::vector<double>& cC) {
    // Copies, because Cr2Fstr replaces the ladder values in its arguments with the Foster ones.
    std::vector<double> R = cR, C = cC;
    QString msg;
    modModel::Cr2Fstr(R, C, false, msg);
    // A failed conversion is only logged here; the callers' size and value checks have to catch
    // it.
    if (!msg.isEmpty()) qWarning("Cr2Fstr: %s", qPrintable(msg));
    std::vector<std::pair<double, double>> st;
    // The time constant comes first in the pair, so the plain sort orders by it. The callers
    // compare stage by stage with TenStages, whose time constants rise with the index, and the
    // capacitance is recovered afterwards as tau / R.
    for (size_t i = 0; i < R.size(); ++i) st.push_back({R[i] * C[i], R[i]});
    std::sort(st.begin(), st.end());
    Network out;
    for (auto& x : st) {
        out.R.push_back(x.second);
        out.C.push_back(x.first / x.second);
    }
    return out;
}

// The pages are looked up on every call and no pointer is kept, because cleanup destroys them
// after each test.
frmAuxRcModelFileSimulation* RcPage() { return &AnalysisPage::Instance<frmAuxRcModelFileSimulation>(); }
frmAuxCompactRCModelGeneration* FitPage() { return &AnalysisPage::Instance<frmAuxCompactRCModelGeneration>(); }
frmAuxCompactRCModelShow* ModelView() { return &AnalysisPage::Instance<frmAuxCompactRCModelShow>(); }
frmAuxWaveFormSimulation* WavePage() { return &AnalysisPage::Instance<frmAuxWaveFormSimulation>(); }
frmTestGraphTiles* GraphWin() { return &frmTestGraphTiles::Instance(); }

// A page without a status bar gives an empty text, so a comparison with an expected message fails
// without a crash.
QString StatusText(Form* page) {
    auto* bar = page->findChild<StatusBar*>();
    return bar ? bar->Panels(1)->Text() : QString();
}

// Highlights the folder-file entry of that name and presses ">>".
bool Pick(ListBox* files, SonicClickButton* add, const QString& name) {
    for (int i = 0; i < files->ListCount(); ++i)
        if (files->List(i) == name) {
            SelectRow(files, i, true);
            Click(add);
            // Lets updates queued by the click run before the caller looks at the lists.
            QCoreApplication::processEvents();
            return true;
        }
    // A miss prints what the list did hold, and the false result makes the caller's QVERIFY fail
    // beside that message.
    qWarning("no entry %s among %s", qPrintable(name), qPrintable([&] {
                 QStringList all;
                 for (int i = 0; i < files->ListCount(); ++i) all << files->List(i);
                 return all.join(", ");
             }()));
    return false;
}

// Keeps the order of the list, so comparisons with the result check the order as well as the
// names.
QStringList Entries(ListBox* list) {
    QStringList all;
    for (int i = 0; i < list->ListCount(); ++i) all << list->List(i);
    return all;
}

// A missing folder gives a warning and leaves the selection alone; the caller's next check of the
// file list has to notice it.
void ChooseFolder(ComboBox* box, const QString& name) {
    for (int i = 0; i < box->ListCount(); ++i)
        if (box->List(i) == name) {
            ChooseAt(box, i);
            return;
        }
    qWarning("no folder %s", qPrintable(name));
}

// The final impedance of a heating simulation file ("n|t|Z|%" rows).
double FinalImpedance(const QString& path) {
    const QStringList lines = VB::ReadAllText(path).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    // Searches from the end, so closing lines without numbers are passed over and the last row
    // with a positive time wins: "200|1000|5.5|100" gives 5.5.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const QStringList f = lines[i].split('|');
        if (f.size() >= 3) {
            bool ok1 = false, ok2 = false;
            const double t = f[1].trimmed().toDouble(&ok1);
            const double z = f[2].trimmed().toDouble(&ok2);
            if (ok1 && ok2 && t > 0) return z;
        }
    }
    // Every comparison with NaN is false, so a file without data rows fails the callers' tolerance
    // checks.
    return std::nan("");
}

// Runs `look` on every turn of the event loop (also inside server calls).
std::unique_ptr<QTimer> Sampler(std::function<void()> look) {
    auto t = std::make_unique<QTimer>();
    // A zero interval fires each time the loop has no other events waiting, which is what lets
    // `look` run while a page waits for the server. Destroying the returned timer ends the
    // sampling.
    t->setInterval(0);
    QObject::connect(t.get(), &QTimer::timeout, look);
    t->start();
    return t;
}

// The page the JEDEC page's Save leaves from, until that page is part of the
// program here.
class JedecStandIn : public Form {
public:
    // Takes the object name of the JEDEC page, so the hand-over test can start from a form that
    // passes for it.
    JedecStandIn() { setObjectName(QStringLiteral("frmAuxRjcJEDEC")); resize(400, 300); }
};

// Simulates the heating curve of a Foster network through the server's
// RC-model task into <base>_HtgSim.txt, as a heating characterization leaves it.
QString SimulateHeating(const QString& base, const Network& net) {
    auto rc = G().gTestMgr->TaskRCModel();
    // The model builder takes time constants, not capacitances, so each one is formed as R * C
    // first.
    std::vector<double> tau;
    for (size_t i = 0; i < net.R.size(); ++i) tau.push_back(net.R[i] * net.C[i]);
    // The array starts at 1: element 2 is the model and element 3 the path of the file to write.
    // The reply is a text that is empty on success, which is what the callers compare with.
    Variant in = modModelPages::VariantArray(
        1, {Variant(int32_t(11)), modModelPages::BuildFosterModel(tau, net.R), Variant(base + "_HtgSim.txt")}), ret;
    rc->GenerateRCModelData(in, ret);
    return ret.toString();
}

// Each capacitance is written as tau / R, so the time constants can be read off as 0.01, 0.3 and 6
// s. The resistances add up to 5 degC/W.
Network ThreeStages() { return Network{{0.5, 1.5, 3.0}, {0.01 / 0.5, 0.3 / 1.5, 6.0 / 3.0}}; }

}  // namespace

class ModelPagesTest : public QObject {
    Q_OBJECT

    Fixture mFix;

    // Kept apart from init so that tests of plain file routines run without the server. A failing
    // QVERIFY returns from this helper only: the failure is recorded, but the calling slot carries
    // on.
    void Start() {
        QVERIFY(mFix.Start());
        QVERIFY(G().gTestMgr);
    }
    // Pending events are handled first so that the picture shows the finished page. The graph
    // window needs an explicit name, since its object name is the same for each graph type and the
    // pictures would overwrite one another.
    void Shot(QWidget* page, const QString& name = {}) {
        QCoreApplication::processEvents();
        QDir().mkpath("/tmp/shots-model");
        const QString file = "/tmp/shots-model/" + (name.isEmpty() ? page->objectName() : name) + ".png";
        QVERIFY(page->grab().save(file));
    }
    // Goes by way of the main page, which is therefore where Back and Home lead from the opened
    // page.
    void Open(Form* page) {
        modPageStack::GoToPage(modPageStack::MainPage(), page);
        QVERIFY(WaitActive(page));
    }
    // Returns the path without an ending. The readers and the simulation add their own, such as
    // _RCModel.txt for the model and _HtgSim.txt for the curve.
    QString WriteModel(const QString& folder, const QString& name, const Network& net) {
        const QString dir = HeatingDir() + folder + "/";
        QDir().mkpath(dir);
        Env().WriteFile(dir + name + "_RCModel.txt", FosterFile(net));
        return dir + name;
    }
    // Only presses the button; callers wait for the page they expect to return to.
    void GraphBack() {
        auto* back = GraphWin()->findChild<SonicClickButton*>("SonicClickBackArrowBtn");
        QVERIFY(back);
        Click(back);
        QCoreApplication::processEvents();
    }

private slots:
    // Qt Test runs this before each test slot, so every test starts with a new fixture and newly
    // registered pages.
    void init() {
        mFix.SetUp();
        modAnalysisPages::RegisterPages();
    }
    void cleanup() {
        // The pages go first, while the fixture and its globals are still there for whatever they
        // do on closing. TearDown and the unregistering come last.
        AnalysisPage::Destroy<frmAuxCompactRCModelShow>();
        AnalysisPage::Destroy<frmAuxCompactRCModelGeneration>();
        AnalysisPage::Destroy<frmAuxWaveFormSimulation>();
        AnalysisPage::Destroy<frmAuxRcModelFileSimulation>();
        // The graph window is not destroyed like the pages, so it is hidden and unloaded here to
        // keep a graph from reaching the next test.
        if (GraphWin()->IsLoaded()) {
            GraphWin()->Hide();
            GraphWin()->Unload();
        }
        // The JEDEC test installs a path source; left in place it would hand a path of a finished
        // test to the next one.
        modModelPages::SetRjcPathSource({});
        mFix.TearDown();
        modAnalysisPages::UnregisterPages();
    }

    // ------------------------------------------------------------ R,Tau

    void rTauHeaderGivesTheNumberAfterItsMarker() {
        // Halves round to the even neighbour, as VB's CInt does: 2.5 gives 2 and 3.5 gives 4. Text
        // before the marker and after the number is ignored, and a marker without a number gives
        // 0.
        const QPair<const char*, double> cases[] = {
            {"FosterRC: 14", 14}, {"FosterRC:14", 14}, {"CauerRC:14", 14}, {"CauerRC: 14", 14},
            {"CauerRC:3", 3},     {"CauerRC: 0", 0},   {"x FosterRC: 2.5", 2}, {"FosterRC: 3.5 stages", 4},
            {"CauerRC:", 0}};
        for (const auto& c : cases)
            QVERIFY2(modRTauModelFile::HeaderStageCount(c.first) == c.second,
                     qPrintable(QString("%1 gave %2").arg(c.first).arg(modRTauModelFile::HeaderStageCount(c.first))));
    }

    void rTauFileConvertsToRcModelFile() {
        const QString base = Env().Root() + "/m";
        // The title line pushes the marker to the second line. The reader must find it there, and
        // the converted file must begin with the header instead.
        Env().WriteFile(base + "_RTModel.txt", "model of a package\r\nFosterRC: 3\r\n0.1, 0.001\r\n0.5, 0.01\r\n1.2, 0.1\r\n");
        QCOMPARE(modRTauModelFile::ReadRTauFile(base), QString());
        const QString text = VB::ReadAllText(base + "_RCModel.txt");
        QCOMPARE(text.section("\r\n", 0, 0), QString("FosterRC: 3"));
        const auto st = StageLines(base + "_RCModel.txt");
        QCOMPARE(st.size(), 3);
        // The second column changes from time constant to capacitance, tau / R: 0.001 / 0.1 is
        // 0.01 and 0.01 / 0.5 is 0.02.
        const double R[] = {0.1, 0.5, 1.2}, C[] = {0.01, 0.02, 0.1 / 1.2};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(std::abs(st[i].first - R[i]) < 1e-12);
            QVERIFY2(std::abs(st[i].second - C[i]) < 1e-12 * C[i], qPrintable(QString::number(st[i].second, 'g', 17)));
        }
        // The R,Tau file itself stays as it was.
        QVERIFY(VB::ReadAllText(base + "_RTModel.txt").startsWith("model of a package"));
    }

    void rTauFileErrorsWriteNothing() {
        const QString base = Env().Root() + "/bad";
        // Fourteen good rows, with resistances from 0.1 to 1.4, shared by the cases that vary only
        // the header.
        QByteArray fourteen;
        for (int i = 1; i <= 14; ++i) fourteen += QByteArray::number(0.1 * i) + ", " + QByteArray::number(1e-4 * i) + "\r\n";
        struct Case {
            QByteArray text;
            QString error;  // "" = converted; a text ending in "*" = its start
            int stages;
        };
        // The header decides how many stages are used: 3 with fourteen rows writes three, while 3
        // with two rows is refused. Stage numbers in the messages count from 1, so the zero on the
        // second row is stage 2. A header of 302 fails with a subscript error and not with the
        // message about missing rows.
        const Case cases[] = {
            {"FosterRC:14\r\n" + fourteen, "", 14},
            {"CauerRC:14\r\n" + fourteen, "", 14},
            {"CauerRC:3\r\n" + fourteen, "", 3},
            {"CauerRC: 0\r\n0.1, 0.2\r\n", "Model file has zero stages.", 0},
            {"FosterRC: 3\r\n0.1, 0.001\r\n0.5, 0.01\r\n", "Error: R,Tau model file does not have 3 stages as specified.", 0},
            {"just numbers\r\n0.1, 0.001\r\n",
             "Error: This model file is missing the required Cauer or Foster model file format.", 0},
            {"FosterRC: 3\r\n0.1, 0.001\r\n0, 0.01\r\n1.2, 0.1\r\n",
             "Error: R,Tau model file stage 2 does not have a positive resistance.", 0},
            {"FosterRC: 5\r\n0.1, 0.001\r\n0.2, 0.01\r\n-1, 0.1\r\n0.3, 1\r\n0.4, 2\r\n",
             "Error: R,Tau model file stage 3 does not have a positive resistance.", 0},
            {"FosterRC: 302\r\n" + fourteen, "Error in ReadRTauFile: Subscript out of range", 0},
            {"FosterRC: 2\r\n0.1, 0.001\r\n0.5\r\n", "Error in ReadRTauFile: *", 0},
        };
        for (const Case& c : cases) {
            // An earlier converted file must survive a refused conversion.
            Env().WriteFile(base + "_RCModel.txt", "earlier");
            Env().WriteFile(base + "_RTModel.txt", c.text);
            const QString err = modRTauModelFile::ReadRTauFile(base);
            // The star marks a message whose tail is not fixed; it is cut off and only the start
            // is compared.
            if (c.error.endsWith('*')) QVERIFY2(err.startsWith(c.error.chopped(1)), qPrintable(err));
            else QCOMPARE(err, c.error);
            if (c.error.isEmpty()) {
                QCOMPARE(StageLines(base + "_RCModel.txt").size(), c.stages);
                // The header is carried over as written, so "CauerRC:14" keeps both its kind and
                // its missing space.
                QCOMPARE(VB::ReadAllText(base + "_RCModel.txt").section("\r\n", 0, 0), QString(c.text).section("\r\n", 0, 0));
            } else {
                QCOMPARE(VB::ReadAllText(base + "_RCModel.txt"), QString("earlier"));
            }
        }
        // No R,Tau file at all.
        QVERIFY(modRTauModelFile::ReadRTauFile(Env().Root() + "/none").startsWith("Error in ReadRTauFile: "));
    }

    // ------------------------------------------------- Foster to Cauer

    void fosterToCauerGoesThroughTheServerAndBack() {
        Start();
        const Network net = TenStages();
        std::vector<double> cR, cC;
        // An empty text means success; the ladder comes back in cR and cC.
        QCOMPARE(modRcModelService::FosterToCauer(net.R, net.C, cR, cC), QString());
        QCOMPARE(int(cR.size()), 10);
        // The ladder values are not known beforehand, so the check converts them back and compares
        // with the network it started from. An error in either direction shows up as a difference
        // above 1e-6.
        const Network back = ServerCauerToFoster(cR, cC);
        QCOMPARE(int(back.R.size()), 10);
        for (int i = 0; i < 10; ++i) {
            QVERIFY2(std::abs(back.R[i] / net.R[i] - 1) < 1e-6, qPrintable(QString("R%1 %2").arg(i).arg(back.R[i], 0, 'g', 12)));
            QVERIFY2(std::abs(back.C[i] / net.C[i] - 1) < 1e-6, qPrintable(QString("C%1 %2").arg(i).arg(back.C[i], 0, 'g', 12)));
        }
        // The server's refusal comes back as the error and the arrays stay.
        std::vector<double> shortC(net.C.begin(), net.C.begin() + 4), r2{7.0}, c2{8.0};
        // Ten resistances against four capacitances cannot form a network. The 7 and 8 placed in
        // the outputs are markers that show whether a result was written.
        const QString refusal = modRcModelService::FosterToCauer(net.R, shortC, r2, c2);
        QVERIFY2(!refusal.isEmpty(), "a refused conversion reported success");
        // The old marker or a cleared zero is accepted; any other value would be a result from a
        // refused conversion.
        QVERIFY(std::all_of(r2.begin(), r2.end(), [](double v) { return v == 0.0 || v == 7.0; }));
    }

    void foster_onlyFileIsCompletedWithoutThePage() {
        // No model page was ever opened: the RC model file reader still
        // completes a Foster-only file through the server.
        Start();
        QVERIFY(!AnalysisPage::Exists<frmAuxRcModelFileSimulation>());
        const QString base = WriteModel("Models", "fos", TenStages());
        std::vector<double> R, C;
        int16_t n = 0;
        // Reading changes the file here: with only a Foster section present, the reader has the
        // Cauer section worked out and stored, and the file then begins with it.
        QCOMPARE(modRcModelFiles::ReadRcModelFile(base, R, C, n, true), QString());
        QCOMPARE(int(n), 10);
        const QString text = VB::ReadAllText(base + "_RCModel.txt");
        QVERIFY(text.startsWith("CauerRC:"));
        QVERIFY(text.contains("FosterRC:"));
        // A refused conversion leaves the file alone and says why.
        const QByteArray before = Env().ReadFile(base + "_RCModel.txt");
        // Three capacitances for ten resistances provoke the refusal.
        std::vector<double> shortC(C.begin(), C.begin() + 3);
        modRcModelFiles::AppendCauerRcToFile(R, shortC, base + "_RCModel.txt");
        QCOMPARE(Env().ReadFile(base + "_RCModel.txt"), before);
        // The call's result is not looked at here, so the recorded message boxes are where the
        // refusal must show.
        QVERIFY2(!Env().Boxes().isEmpty(), "no message for a refused conversion");
    }

    // ------------------------------------------------ RC model file page

    void heatingCurveOfAStoredModelIsSimulatedAndTheModelRewritten() {
        Start();
        const Network net = TenStages();
        const QString base = WriteModel("Models", "net10", net);
        // A model in a second folder shows that the folder choice really filters: both names are
        // listed under all folders, one after choosing.
        WriteModel("Other", "elsewhere", TenStages(3));
        Open(RcPage());
        QCOMPARE(RcPage()->cbDataFolder->List(0), QString("All Heating Data Folders"));
        QCOMPARE(Entries(RcPage()->LstBoxDirFiles), (QStringList{"net10", "elsewhere"}));
        ChooseFolder(RcPage()->cbDataFolder, "Models");
        QCOMPARE(Entries(RcPage()->LstBoxDirFiles), QStringList{"net10"});
        // The choice is also written to the global, beyond this page's own combo.
        QCOMPARE(G().gLastAnalysisDir, QString("Models"));
        QVERIFY(!RcPage()->SonicClickGraphBtn->isEnabled());
        QVERIFY(Pick(RcPage()->LstBoxDirFiles, RcPage()->SonicClickAddFileBtn, "net10"));
        // The page takes one model at a time, so ">>" greys out as soon as one is selected.
        QVERIFY(!RcPage()->SonicClickAddFileBtn->isEnabled());
        Shot(RcPage());
        Click(RcPage()->SonicClickGraphBtn);
        // The curve comes from the server, hence the long wait; on a timeout the page's own error
        // text is printed.
        QVERIFY2(WaitActive(GraphWin(), 30000), qPrintable(RcPage()->LabelErrMsg->text()));
        QCOMPARE(GraphWin()->GrType(), 31);
        QCOMPARE(RcPage()->saveFName(), QString("net10"));
        Shot(GraphWin(), "frmTestGraphTiles-31");
        // The simulated curve ends at the network's total resistance.
        const double zEnd = FinalImpedance(base + "_HtgSim.txt");
        // The slowest stage has a time constant of about 1259 s and 1.0 of the 5.5 degC/W. The
        // curve has to run past some 6500 s before the rest falls below one part in a thousand, so
        // a simulation cut short fails here.
        QVERIFY2(std::abs(zEnd / net.Total() - 1) < 1e-3, qPrintable(QString::number(zEnd)));
        // Both sections now, of equal size; the Cauer ladder is the network's.
        const QString text = VB::ReadAllText(base + "_RCModel.txt");
        QVERIFY(text.contains("CauerRC: 10"));
        QVERIFY(text.contains("FosterRC: 10"));
        std::vector<double> cR, cC;
        int16_t n = 0;
        // With true as the last argument the reader returns the Cauer ladder, which is why the
        // result goes through the Cauer-to-Foster conversion before it is compared.
        QCOMPARE(modRcModelFiles::ReadRcModelFile(base, cR, cC, n, true), QString());
        const Network back = ServerCauerToFoster(cR, cC);
        QCOMPARE(int(back.R.size()), 10);
        for (int i = 0; i < 10; ++i) {
            QVERIFY2(std::abs(back.R[i] / net.R[i] - 1) < 1e-6, qPrintable(QString("R%1 %2").arg(i).arg(back.R[i], 0, 'g', 12)));
            QVERIFY2(std::abs(back.C[i] / net.C[i] - 1) < 1e-6, qPrintable(QString("C%1 %2").arg(i).arg(back.C[i], 0, 'g', 12)));
        }
        // Back from the graph: the selection is still there.
        GraphBack();
        QVERIFY(WaitActive(RcPage()));
        QCOMPARE(Entries(RcPage()->LstBoxSelFiles), QStringList{"net10"});
    }

    void structureFunctionNeedsTenStages() {
        Start();
        // Nine and ten stages lie on either side of the limit, so a limit that is off by one fails
        // one half of the test.
        WriteModel("Models", "nine", TenStages(9));
        WriteModel("Models", "ten", TenStages(10));
        Open(RcPage());
        // Choosing the structure function greys the Y axis options, which the two checks below
        // confirm.
        TickTo(RcPage()->optCurveType(1), true);
        QVERIFY(!RcPage()->chkBoxNormalizeYAxis->isEnabled());
        QVERIFY(!RcPage()->optYAxisLog(1)->isEnabled());
        QVERIFY(Pick(RcPage()->LstBoxDirFiles, RcPage()->SonicClickAddFileBtn, "nine"));
        Click(RcPage()->SonicClickGraphBtn);
        QCOMPARE(BoxPrompts(), QStringList{"This model has too few stages for structure function generation"});
        // The refusal must come before the page is left, so the operator can change the selection
        // at once.
        QCOMPARE(FormRuntime::Instance().ActiveForm(), static_cast<Form*>(RcPage()));
        // A selected model blocks ">>", so the list has to be cleared before the ten-stage model
        // can be picked.
        Click(RcPage()->SonicClickClearBtn);
        QVERIFY(Pick(RcPage()->LstBoxDirFiles, RcPage()->SonicClickAddFileBtn, "ten"));
        Click(RcPage()->SonicClickGraphBtn);
        QVERIFY(WaitActive(GraphWin(), 30000));
        QCOMPARE(GraphWin()->GrType(), 46);
        QCOMPARE(int(GraphWin()->SfCurves().size()), 1);
        QCOMPARE(GraphWin()->SfNames(), QStringList{"ten"});
        Shot(GraphWin(), "frmTestGraphTiles-46");
    }

    void rTauModelIsConvertedThenSimulated() {
        Start();
        const QString dir = HeatingDir() + "RT/";
        QDir().mkpath(dir);
        Env().WriteFile(dir + "pkg_RTModel.txt", "FosterRC: 3\r\n0.1, 0.001\r\n0.5, 0.01\r\n1.2, 0.1\r\n");
        Open(RcPage());
        // The folder holds an R,Tau file only, and the page starts with RC models, so the list
        // shows its placeholder entry.
        QCOMPARE(Entries(RcPage()->LstBoxDirFiles), QStringList{"No Datafiles Present"});
        // The placeholder is no model.
        SelectRow(RcPage()->LstBoxDirFiles, 0, true);
        Click(RcPage()->SonicClickAddFileBtn);
        QCOMPARE(RcPage()->LstBoxSelFiles->ListCount(), 0);
        // Switches the input to R,Tau files, and the same folder now offers pkg.
        TickTo(RcPage()->optParamSelect(1), true);
        QVERIFY(RcPage()->RTauInput());
        QCOMPARE(Entries(RcPage()->LstBoxDirFiles), QStringList{"pkg"});
        QVERIFY(Pick(RcPage()->LstBoxDirFiles, RcPage()->SonicClickAddFileBtn, "pkg"));
        Click(RcPage()->SonicClickGraphBtn);
        QVERIFY2(WaitActive(GraphWin(), 30000), qPrintable(RcPage()->LabelErrMsg->text()));
        // The page returns to RC model input by itself once the conversion has written
        // pkg_RCModel.txt. That file is why the list further down shows pkg and no longer the
        // placeholder.
        QVERIFY(!RcPage()->RTauInput());
        QVERIFY(QFile::exists(dir + "pkg_HtgSim.txt"));
        const double zEnd = FinalImpedance(dir + "pkg_HtgSim.txt");
        // 1.8 is the sum of the three resistances, 0.1 + 0.5 + 1.2.
        QVERIFY2(std::abs(zEnd / 1.8 - 1) < 1e-3, qPrintable(QString::number(zEnd)));
        GraphBack();
        QVERIFY(WaitActive(RcPage()));
        QCOMPARE(Entries(RcPage()->LstBoxDirFiles), QStringList{"pkg"});
        // Unlike a model picked directly, which stays selected after the graph, the R,Tau
        // selection is empty once the input has switched.
        QCOMPARE(RcPage()->LstBoxSelFiles->ListCount(), 0);
    }

    void jedecHandOverGraphsAtOnceAndReturnsPastThePage() {
        Start();
        const QString base = WriteModel("Jedec", "dut_TransRjc", TenStages());
        JedecStandIn jedec;
        // The lambda is stored beyond this statement, so it holds its own copy of the path.
        modModelPages::SetRjcPathSource([base] { return base; });
        modPageStack::GoToPage(modPageStack::MainPage(), &jedec);
        QVERIFY(WaitActive(&jedec));
        // Normalise stays off in this mode, whatever the box says (ticked
        // behind the page: the hand-over never shows it).
        RcPage()->chkBoxNormalizeYAxis->SetValue(vbChecked);
        int graphs = 0, type = 0;
        double yMax = 0;
        QStringList pictures;
        // The graph is left again without anyone pressing a button, so its type, pictures and
        // values are collected at the moment it becomes active. A look after the return could come
        // too late.
        QMetaObject::Connection c = connect(GraphWin(), &Form::Activated, this, [&] {
            ++graphs;
            type = GraphWin()->GrType();
            pictures = GraphWin()->SavedPictures();
            // A negative FullIndex is raised to 0, so the first chart is read then.
            ChartControl* chart = GraphWin()->TChart1(std::max(0, GraphWin()->FullIndex()));
            for (int s = 0; s < chart->SeriesCount(); ++s)
                for (double y : chart->Series(s).YValues()) yMax = std::max(yMax, y);
        });
        // The JEDEC page's Save opens this page by its name.
        G().gJedecRjcFlag = true;
        QVERIFY(modAnalysisPages::GoToPage(&jedec, "frmAuxRcModelFileSimulation"));
        QVERIFY2(QTest::qWaitFor([&] { return graphs == 1 && WaitActive(&jedec, 10); }, 60000),
                 qPrintable(QString("graphs %1, active %2, flag %3, %4 | %5")
                                .arg(graphs)
                                .arg(modPageStack::ActivePage() ? modPageStack::ActivePage()->objectName() : "none")
                                .arg(G().gJedecRjcFlag)
                                .arg(RcPage()->LabelErrMsg->text(), BoxPrompts().join(" // "))));
        // The handler refers to local variables while the graph window outlives this test, so the
        // connection must end here.
        disconnect(c);
        QCOMPARE(type, 31);
        // The network adds up to 5.5 degC/W. A curve normalised to 1 or to 100 would fall outside
        // this range, which shows that the ticked box had no effect.
        QVERIFY2(yMax > 5.0 && yMax < 5.6, qPrintable(QString::number(yMax)));
        QCOMPARE(pictures.size(), 1);
        QVERIFY(!G().gJedecRjcFlag);
        QVERIFY(QFile::exists(base + "_HtgSim.txt"));
        QVERIFY(VB::ReadAllText(base + "_RCModel.txt").startsWith("CauerRC: 10"));
        QCOMPARE(RcPage()->saveFName(), QString("dut_TransRjc"));
    }

    // ------------------------------------------------ compact model page

    void compactModelFitsTheSimulatedHeatingCurve() {
        Start();
        const Network net = ThreeStages();
        const QString dir = HeatingDir() + "Fit/";
        QDir().mkpath(dir);
        // Produces the page's input: the fit works from a heating curve file, not from a model
        // file.
        QCOMPARE(SimulateHeating(dir + "dev", net), QString());
        Open(FitPage());
        ChooseFolder(FitPage()->cbDataFolder, "Fit");
        QCOMPARE(Entries(FitPage()->LstBoxDirFiles), QStringList{"dev"});
        QVERIFY(Pick(FitPage()->LstBoxDirFiles, FitPage()->SonicClickAddFileBtn, "dev"));
        // Option 1 fixes the number of stages and opens the field for it; the 3 typed there
        // matches the network behind the curve.
        TickTo(FitPage()->optNRC(1), true);
        QVERIFY(FitPage()->txtFixedNRC->isEnabled());
        TypeInto(FitPage()->txtFixedNRC, "3");
        // The labels as they stand during the fit (the sampler runs inside Run).
        QStringList fits, stages;
        auto sampler = Sampler([&] {
            // Readings count only while the fit call is open, so texts left from before or after
            // it are not collected. A text is added only when it differs from the last one, which
            // turns many samples into a list of changes.
            if (!FitPage()->CallOpen()) return;
            const QString f = FitPage()->lblFitFld->text(), n = FitPage()->LabelStagesFld->text();
            if (!f.isEmpty() && (fits.isEmpty() || fits.back() != f)) fits << f;
            if (!n.isEmpty() && (stages.isEmpty() || stages.back() != n)) stages << n;
        });
        Shot(FitPage());
        Click(FitPage()->SonicClickGraphBtn);
        QVERIFY2(WaitActive(GraphWin(), 60000),
                 qPrintable(FitPage()->lblStatusFld->text() + " | " + StatusText(FitPage())));
        // The sampler stops before the results are checked, so the two lists no longer change.
        sampler.reset();
        QCOMPARE(FitPage()->SentStages(), 3);
        QCOMPARE(GraphWin()->GrType(), 11);
        QVERIFY2(!fits.isEmpty(), "no fit error shown during the fit");
        // A single entry shows that the fixed number was used throughout and no other number of
        // stages was tried.
        QCOMPARE(stages, QStringList{"3"});
        QCOMPARE(StatusText(FitPage()), QString("Compact Modeling completed successfully."));
        Shot(GraphWin(), "frmTestGraphTiles-11");
        // The compact model's total resistance is the network's.
        std::vector<double> R, C;
        int16_t n = 0;
        // The fit stores its model beside the input under the input's name with _C added.
        QCOMPARE(modRcModelFiles::ReadRcModelFile(dir + "dev_C", R, C, n, true), QString());
        double total = 0;
        for (double r : R) total += r;
        // The stages are fitted to a curve, so the total may differ by 2 percent, where a direct
        // simulation is held to 0.1 percent.
        QVERIFY2(std::abs(total / net.Total() - 1) < 0.02, qPrintable(QString::number(total)));
        // The fit result is no input; the model view shows the stages.
        GraphBack();
        QVERIFY(WaitActive(FitPage()));
        Click(FitPage()->SonicClickShowModelBtn);
        QVERIFY(WaitActive(ModelView()));
        // One row for each stage in the stored file, which ties the view to the model just fitted.
        QCOMPARE(ModelView()->GridRCParams->Rows(), int(n));
        QVERIFY(ModelView()->HasPicture());
        Shot(ModelView());
        Click(ModelView()->SonicClickBackArrowBtn);
        QVERIFY(WaitActive(FitPage()));
        QVERIFY(ModelView()->IsLoaded());
        // Choosing the folder again reads it afresh, now with the files the fit left in it.
        ChooseFolder(FitPage()->cbDataFolder, "Fit");
        QCOMPARE(Entries(FitPage()->LstBoxDirFiles), QStringList{"dev"});
    }

    void stopHomeAndBackDuringTheFit() {
        Start();
        const QString dir = HeatingDir() + "Fit/";
        QDir().mkpath(dir);
        QCOMPARE(SimulateHeating(dir + "dev", TenStages()), QString());
        // The three buttons must all end the fit in the same way; they differ only in the page the
        // operator is left on.
        for (const char* action : {"stop", "home", "back"}) {
            const QByteArray what(action);
            Open(FitPage());
            ChooseFolder(FitPage()->cbDataFolder, "Fit");
            // The page keeps the file picked on an earlier visit (its ">>" is
            // greyed then).
            if (FitPage()->SonicClickAddFileBtn->isEnabled())
                QVERIFY(Pick(FitPage()->LstBoxDirFiles, FitPage()->SonicClickAddFileBtn, "dev"));
            QCOMPARE(Entries(FitPage()->LstBoxSelFiles), QStringList{"dev"});
            TickTo(FitPage()->optNRC(0), true);
            bool pressed = false;
            // The operator presses the button while the fit's progress shows.
            auto sampler = Sampler([&] {
                // Acts once, and only when a fit error is on show. The press therefore arrives
                // while the server call is still open, which is the situation under test.
                if (pressed || !FitPage()->CallOpen() || FitPage()->lblFitFld->text().isEmpty()) return;
                pressed = true;
                if (what == "stop") Click(FitPage()->SonicClickStopTestBtn);
                else if (what == "home") Click(FitPage()->SonicClickHomeBtn);
                else Click(FitPage()->SonicClickBackArrowBtn);
            });
            Click(FitPage()->SonicClickGraphBtn);
            // The click asks for the end of the fit, and the call has to return before the final
            // state can be read.
            QVERIFY2(QTest::qWaitFor([] { return !FitPage()->CallOpen(); }, 60000), what.constData());
            sampler.reset();
            // Guards against a fit that finishes before the sampler acts, which would leave the
            // abort untried.
            QVERIFY2(pressed, what.constData());
            // Option 0 leaves the number of stages open, and that is sent as 0.
            QCOMPARE(FitPage()->SentStages(), 0);
            QCOMPARE(FitPage()->lblStatusFld->text(), QString("User abort!"));
            QCOMPARE(StatusText(FitPage()), QString("Compact Modeling abort completed."));
            QVERIFY(!FitPage()->Running());
            // An aborted fit must not offer its partial result as a model.
            QVERIFY(!FitPage()->ModelReady());
            QVERIFY(!GraphWin()->isVisible());
            if (what == "stop") {
                QCOMPARE(FormRuntime::Instance().ActiveForm(), static_cast<Form*>(FitPage()));
                QVERIFY(FitPage()->SonicClickGraphBtn->isEnabled());
                QVERIFY(!FitPage()->SonicClickStopTestBtn->isEnabled());
                // Stop leaves the operator on the fit page, so the test goes home itself to begin
                // the next round from the main page.
                modPageStack::GoHome();
                QVERIFY(WaitActive(modPageStack::MainPage()));
            } else {
                // Home and Back both lead to the main page; the page goes once
                // its call has returned.
                QVERIFY(WaitActive(modPageStack::MainPage()));
                QVERIFY2(QTest::qWaitFor([] { return !FitPage()->IsLoaded(); }, 5000), what.constData());
            }
        }
    }

    void modelViewColumnsFromTheModelLines() {
        struct Case {
            const char* line;
            const char *r, *tau, *c;
        };
        // The last column is tau / R: 0.0015 / 0.123 gives 1.220e-2 and 40 / 2.5 gives 16. A zero
        // or negative resistance has no meaningful quotient and shows "undefined", while the other
        // two columns are still filled.
        const Case cases[] = {
            {"  0.123           1.5E-03", "1.230e-1", "1.500e-3", "1.220e-2"},
            {"  0               1.5E-03", "0.000e+0", "1.500e-3", "undefined"},
            {"  -2              1", "-2.000e+0", "1.000e+0", "undefined"},
            {"  2.5             40", "2.500e+0", "4.000e+1", "1.600e+1"},
        };
        for (const Case& k : cases) {
            QString r, t, c;
            modModelPages::ModelLineColumns(k.line, r, t, c);
            QCOMPARE(QStringList({r, t, c}), QStringList({k.r, k.tau, k.c}));
        }
        frmAuxCompactRCModelShow* view = ModelView();
        // The arguments come as resistance, time constant, capacitance, but the grid shows the
        // stage number, then the time constant, then the resistance. The checks below pin that
        // exchange.
        view->UpdateModel({"1.230e-1"}, {"1.500e-3"}, {"1.220e-2"});
        QCOMPARE(view->GridRCParams->Rows(), 1);
        QCOMPARE(view->GridRCParams->CellText(0, 0), QString("1"));
        QCOMPARE(view->GridRCParams->CellText(0, 1), QString("1.500e-3"));
        QCOMPARE(view->GridRCParams->CellText(0, 2), QString("1.230e-1"));
        QCOMPARE(view->GridRCParams->CellText(0, 3), QString("1.220e-2"));
        // Empty lists must remove the row of the earlier model.
        view->UpdateModel({}, {}, {});
        QCOMPARE(view->GridRCParams->Rows(), 0);
    }

    // ---------------------------------------------------- waveform page

    void squareWaveOverTheCyclePeriod() {
        Start();
        const QString base = WriteModel("Wave", "dev", ThreeStages());
        Open(WavePage());
        // No wave file: the arbitrary waveform cannot be chosen.
        QVERIFY(!WavePage()->optSimul(1)->isEnabled());
        QVERIFY(!WavePage()->chkRunAll->isEnabled());
        ChooseFolder(WavePage()->cbDataFolder, "Wave");
        QVERIFY(Pick(WavePage()->LstBoxDirFiles, WavePage()->SonicClickAddFileBtn, "dev"));
        QCOMPARE(WavePage()->txtBoxFileName->Text(), QString("dev"));
        QVERIFY(WavePage()->chkRunAll->isEnabled());
        QVERIFY(!WavePage()->SonicClickAddFileBtn->isEnabled());
        // A typed name loses the option's ending.
        TypeInto(WavePage()->txtBoxFileName, "dev_CPSq.txt", WavePage()->cbDataFolder);
        QCOMPARE(WavePage()->txtBoxFileName->Text(), QString("dev"));
        // The square wave over the cycle period is option 1 and is chosen from the start; its
        // ending, _CPSq.txt, is the one cut from the typed name.
        QCOMPARE(WavePage()->Option(), 1);
        Shot(WavePage());
        Click(WavePage()->SonicClickSimulationBtn);
        QVERIFY2(WaitActive(GraphWin(), 60000), qPrintable(WavePage()->lblStatusFld->text()));
        QCOMPARE(GraphWin()->GrType(), 14);
        QVERIFY(!WavePage()->Running());
        // The wait cursor has to be released by the time the graph appears, or it would stay over
        // the whole program.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(QFile::exists(base + "_CPSq.txt"));
        QCOMPARE(WavePage()->saveFName(), QString("dev"));
        Shot(GraphWin(), "frmTestGraphTiles-14");
        // The graph shows the curves the server gives for this simulation.
        Variant flag = modModelPages::VariantArray(1, {Variant(false)}), curves;
        G().gTestMgr->TaskSimul()->GetGraphData(flag, curves);
        const auto rec = modModelGraphData::SimulationFromGraphData(curves);
        QVERIFY(rec);
        QCOMPARE(rec->Length, 6);
        const GrArray& c1 = rec->SimCurves.at(1);
        QVERIFY(c1.IsArray());
        ChartControl* chart = GraphWin()->TChart1(std::max(0, GraphWin()->FullIndex()));
        bool found = false;
        for (int sIdx = 0; sIdx < chart->SeriesCount() && !found; ++sIdx) {
            const QVector<double>& ys = chart->Series(sIdx).YValues();
            // FirstPt and LastPt are both included, hence the + 1. Series of another length cannot
            // be this curve and are passed over.
            if (ys.size() != rec->LastPt - rec->FirstPt + 1) continue;
            found = true;
            // The chart counts from 0 and the record from FirstPt, so the index is shifted. The
            // small absolute term keeps the comparison usable where the curve is zero.
            for (int i = rec->FirstPt; i <= rec->LastPt; ++i)
                if (std::abs(ys[i - rec->FirstPt] - c1(2, i)) > 1e-9 * std::abs(c1(2, i)) + 1e-12) found = false;
        }
        QVERIFY2(found, "no series of the graph holds the first duty factor's curve");
        GraphBack();
        QVERIFY(WaitActive(WavePage()));
        QVERIFY(WavePage()->SonicClickGraphBtn->isEnabled());
        // Home ends the page's work and any run-all.
        G().gWaveSimFlag = true;
        Click(WavePage()->SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        QVERIFY(!G().gWaveSimFlag);
    }

    void runAllSavesEightGraphsInOrder() {
        Start();
        const QString base = WriteModel("Wave", "dev", ThreeStages());
        Open(WavePage());
        ChooseFolder(WavePage()->cbDataFolder, "Wave");
        QVERIFY(Pick(WavePage()->LstBoxDirFiles, WavePage()->SonicClickAddFileBtn, "dev"));
        TickTo(WavePage()->chkRunAll, true);
        QList<int> types, saved;
        // A run-all moves from graph to graph without stopping, so each activation is noted as it
        // happens.
        QMetaObject::Connection c = connect(GraphWin(), &Form::Activated, this, [&] {
            types << GraphWin()->GrType();
            saved << int(GraphWin()->SavedPictures().size());
        });
        Click(WavePage()->SonicClickSimulationBtn);
        // The flag stays set for the length of the run-all, so its clearing together with the page
        // being active again marks the end of the sequence.
        QVERIFY2(QTest::qWaitFor([] { return !G().gWaveSimFlag && WaitActive(WavePage(), 10); }, 150000),
                 qPrintable(WavePage()->lblStatusFld->text()));
        disconnect(c);
        // Four graph types, each shown twice in a row, make up the eight graphs; a changed order
        // fails as well as a missing graph.
        QCOMPARE(types, (QList<int>{14, 14, 15, 15, 28, 28, 29, 29}));
        // One saved picture at every activation: each graph is saved, and the list does not grow
        // over the run.
        QCOMPARE(saved, (QList<int>{1, 1, 1, 1, 1, 1, 1, 1}));
        QVERIFY(QFile::exists(base + "_CPSq.txt"));
        QVERIFY(QFile::exists(base + "_PDSq.txt"));
        QVERIFY(!WavePage()->Running());
        // The box clears itself, so the next press of the button runs a single simulation.
        QCOMPARE(WavePage()->chkRunAll->Value(), int(vbUnchecked));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Each model page shows its instructions, shipped with the program: the
    // waveform page the one of the waveform chosen.
    void modelPagesShowTheirInstructions() {
        Start();
        const QString waves = G().gDataDir + "Waveform/";
        QDir().mkpath(waves);
        // The arbitrary waveform can be chosen only when a wave file exists, so one is written
        // before the waveform page opens.
        Env().WriteFile(waves + "pulse_Wav.txt", "4, 0.01\r\n5, 0, 5, 0\r\n");
        struct Case {
            Form* page;
            RichTextBox* box;
            QString title;
        };
        // The pages are opened before the table is built, because the table copies their text box
        // pointers.
        Open(RcPage());
        Open(FitPage());
        Open(WavePage());
        for (const Case& c : {Case{RcPage(), RcPage()->rtfBoxInfo, "Rjc Model Simulation"},
                              Case{FitPage(), FitPage()->rtfBoxInfo, "Compact Model Generation"},
                              Case{WavePage(), WavePage()->rtfBoxInfo, "Square Wave Simulation"}}) {
            Open(c.page);
            QVERIFY2(c.box->Text().startsWith(c.title), qPrintable(c.title + ": " + c.box->Text()));
            // Three line breaks show that instructions follow the title.
            QVERIFY2(c.box->Text().count('\n') >= 3, qPrintable(c.box->Text()));
            modPageStack::GoHome();
        }
        Open(WavePage());
        QVERIFY(WavePage()->optSimul(1)->isEnabled());
        TickTo(WavePage()->optSimul(1), true);
        QVERIFY2(WavePage()->rtfBoxInfo->Text().startsWith("Arbitrary Waveform Simulation"),
                 qPrintable(WavePage()->rtfBoxInfo->Text()));
        Shot(WavePage(), "frmAuxWaveFormSimulation-arbitrary");
        Click(WavePage()->SonicClickHomeBtn);
    }

    void waveFilesAreCheckedNamedAndEdited() {
        Start();
        WriteModel("Wave", "dev", ThreeStages());
        const QString waves = G().gDataDir + "Waveform/";
        QDir().mkpath(waves);
        // 501 values are one more than the limit of 500. The count in the first line agrees with
        // the values that follow, so the length is the only thing wrong.
        QByteArray longWave = "501, 0.001\r\n";
        for (int i = 0; i < 501; ++i) longWave += (i % 2 ? "0" : "5") + QByteArray("\r\n");
        Env().WriteFile(waves + "long_Wav.txt", longWave);
        // The values may also share one line, as here, where the long file has one on each line.
        Env().WriteFile(waves + "pulse_Wav.txt", "4, 0.01\r\n5, 0, 5, 0\r\n");
        Open(WavePage());
        QVERIFY(WavePage()->optSimul(1)->isEnabled());
        ChooseFolder(WavePage()->cbDataFolder, "Wave");
        TickTo(WavePage()->optSimul(1), true);
        QVERIFY(WavePage()->ComboWaveFiles->isEnabled());
        QVERIFY(!WavePage()->frmXAxisOpts->isEnabled());
        // The arbitrary waveform reports option 0, and the X axis choices do not apply to it.
        QCOMPARE(WavePage()->Option(), 0);
        QVERIFY(Pick(WavePage()->LstBoxDirFiles, WavePage()->SonicClickAddFileBtn, "dev"));
        TypeInto(WavePage()->ComboWaveFiles, "long_Wav.txt");
        Click(WavePage()->SonicClickSimulationBtn);
        QCOMPARE(WavePage()->lblStatusFld->text(), QString("Wavefile long_Wav.txt error: More than 500 steps!"));
        QVERIFY(!WavePage()->Running());
        // A refused file must leave the page as before the start: not running, Simulation enabled,
        // Stop greyed and no wait cursor.
        QCOMPARE(StatusText(WavePage()), QString("Simulation failed"));
        QVERIFY(WavePage()->SonicClickSimulationBtn->isEnabled());
        QVERIFY(!WavePage()->SonicClickStopBtn->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        Shot(WavePage(), "frmAuxWaveFormSimulation-error");
        // It starts again at once.
        TypeInto(WavePage()->ComboWaveFiles, "pulse_Wav.txt");
        Click(WavePage()->SonicClickSimulationBtn);
        QVERIFY2(WaitActive(GraphWin(), 60000), qPrintable(WavePage()->lblStatusFld->text()));
        QCOMPARE(GraphWin()->GrType(), 13);
        QVERIFY(QFile::exists(HeatingDir() + "Wave/dev_WavSim.txt"));
        Shot(GraphWin(), "frmTestGraphTiles-13");
        GraphBack();
        QVERIFY(WaitActive(WavePage()));
        // The editor gets the wave file's path as its one argument; a typed
        // name stays in the waveform folder.
        TypeInto(WavePage()->ComboWaveFiles, "../../secret.txt; rm x");
        // The typed text names parent folders and ends in what a command line would read as a
        // second command. It must still arrive as one argument, for a file inside the waveform
        // folder.
        Click(WavePage()->SonicClickEditBtn);
        // The fixture records the launch, so the arguments can be read back here.
        QCOMPARE(mFix.Launched().calls.size(), 1);
        const QStringList args = mFix.Launched().calls[0].second;
        QCOMPARE(args.size(), 1);
        QCOMPARE(QFileInfo(args[0]).absolutePath(), QFileInfo(Folders::Resolve(waves)).absolutePath());
        QVERIFY2(QFileInfo(args[0]).fileName().endsWith("_Wav.txt"), qPrintable(args[0]));
        // Folders and characters a file name cannot hold are dropped, and whatever ending was
        // typed becomes _Wav.txt. "a\b:c" loses "a\" as a folder and then the colon, giving
        // bc_Wav.txt. The ending is recognised in any case, and blanks stay empty instead of
        // becoming a bare ending.
        const QPair<const char*, const char*> names[] = {
            {"pulse_Wav.txt", "pulse_Wav.txt"}, {"pulse", "pulse_Wav.txt"}, {"pulse.dat", "pulse_Wav.txt"},
            {"  ", ""}, {"../up/x", "x_Wav.txt"}, {"a\\b:c", "bc_Wav.txt"}, {"P*Q?_wav.TXT", "PQ_Wav.txt"}};
        for (const auto& n : names)
            QCOMPARE(frmAuxWaveFormSimulation::CheckWaveFileName(n.first), QString(n.second));
        // Output names go the other way: blanks and the option's ending are removed, so the
        // simulation can add its own. With "dev.1" the part from the dot goes too.
        QCOMPARE(frmAuxWaveFormSimulation::CheckOutputFileName(" dev_PDSq.txt ", "_PDSq.txt"), QString("dev"));
        QCOMPARE(frmAuxWaveFormSimulation::CheckOutputFileName("dev.1", "_CPSq.txt"), QString("dev"));
    }

    void generatedCurveWithoutDataIsAnError() {
        // The packet counts from 1. Element 3 holds the curve, and elements 4 and 5 hold 1 and 3,
        // the same as its column bounds.
        VBArray packet = VBArray::Variants(1, 11);
        VBArray curve(VarType::Double, 1, 2, 1, 3);
        for (int j = 1; j <= 3; ++j) curve.at<double>(1, j) = j, curve.at<double>(2, j) = j;
        packet.set(3, Variant(curve));
        packet.set(4, Variant(int16_t(1)));
        packet.set(5, Variant(int16_t(3)));
        const Variant good(packet);
        VBArray emptyPacket = VBArray::Variants(1, 11);
        // The second packet has no curve and a 0 in element 5, which stands for a reply that
        // carries no data.
        emptyPacket.set(5, Variant(int16_t(0)));
        const Variant none(emptyPacket);
        QCOMPARE(modModelPages::GeneratedCurveError(Variant(QString()), good), QString());
        // A text from the server is passed on unchanged, even when the packet beside it holds a
        // good curve.
        QCOMPARE(modModelPages::GeneratedCurveError(Variant(QString("Error in X: disk full")), good), QString("Error in X: disk full"));
        // An empty Variant is not the same as an empty text: no reply at all counts as an error,
        // where an empty text means success.
        QVERIFY(!modModelPages::GeneratedCurveError(Variant(), good).isEmpty());
        QVERIFY(!modModelPages::GeneratedCurveError(Variant(QString()), none).isEmpty());
        // A missing packet must give a message as well, just like one without points.
        QVERIFY(!modModelPages::GeneratedCurveError(Variant(QString()), Variant()).isEmpty());
    }
};

KESTREL_QTEST_MAIN(ModelPagesTest)
#include "test_ModelPages.moc"
