// The plotting, calculating and logging tools of the analysis menu, driven
// as the operator drives them in the real program, against the real emberline
// on the simulated analyzer (virtual clock) across the real RPC: thermocouple
// logging, review and graph; resistance comparison of a file the real
// resistance engine wrote; the network, GaN, SOA and derating calculators;
// and the mended faults. Each page is rendered to /tmp/shots-aux/<page>.png.
#include "../resistpages/ResistPagesSupport.h"
#include "DialogAnswer.h"
#include "QtTestRunner.h"
#include "EventSpin.h"
#include "SimulatorIni.h"

#include "common/VBFormat.h"
#include "interface/Rpc.h"
#include "interface/generated/clsAuxFcns.h"
#include "platform/folders/Folders.h"
#include "sim/Environment.h"
#include "sim/serial/SimAccessory.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/StatusBar.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/frmAuxAnalysisMenu.h"
#include "ui/pages/analysis/frmAuxGanWiz.h"
#include "ui/pages/analysis/modAnalysisPages.h"
#include "ui/pages/analysis/frmAuxPowerDerating.h"
#include "ui/pages/analysis/frmAuxResistanceComparison.h"
#include "ui/pages/analysis/frmAuxResistanceComparisonLegends.h"
#include "ui/pages/analysis/frmAuxResistanceNetworkComputing.h"
#include "ui/pages/analysis/frmAuxSOAplot.h"
#include "ui/pages/analysis/frmAuxTcLogDataExists.h"
#include "ui/pages/analysis/frmAuxThermocoupleLogging.h"
#include "ui/pages/analysis/modAuxToolPages.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modPageStack.h"

#include <QDirIterator>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace ResistPagesSupport;

namespace {

// Tr 15 K and Tt 30 K above the 25 degC sink; Ts unplugged. The amplifiers
// match the parameter file; the inputs have no errors of their own.
QByteArray SimIni(bool tcOffsets = true) {
    // Without the offsets the Tr, Tt and Ts lines are left out, and Tr, placed on the sink, reads
    // the sink's own temperature. The thermal resistances of the device add up to 0.5 + 1.5 + 3 =
    // 5 K/W.
    return "[Analyzer]\r\nNoise=0.0001\r\nDirectChannel=1\r\n"
           "[Thermal]\r\nSinkTemp=25\r\n" +
           QByteArray(tcOffsets ? "TrDelta=15\r\nTtDelta=30\r\nTsOpen=True\r\n" : "") +
           "TrPlace=Sink\r\n"
           "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
           "CauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n" +
           QByteArray(kNoChannelErrorsIni);
}
// The sink's 25 degC plus the offsets of SimIni: 25 + 15 and 25 + 30. They hold as long as
// tcOffsets is true.
constexpr double kTr = 40.0, kTt = 55.0;

QString StatusText(Form* page) {
    // Reads panel 1 of the page's status bar, or gives an empty text when the page has no bar. A
    // message set as simple text is not seen here; the test of the timed-out abort reads that one
    // from the bar itself.
    auto* bar = page->findChild<StatusBar*>();
    return bar ? bar->Panels(1)->Text() : QString();
}

bool Spin(const std::function<bool()>& done, int timeoutMs) { return kestrel::test::Spin(done, timeoutMs); }

frmAuxThermocoupleLogging* Tc() { return &frmAuxThermocoupleLogging::Instance(); }
frmAuxResistanceNetworkComputing* Net() { return &frmAuxResistanceNetworkComputing::Instance(); }

std::array<QString, 8> GanBoxes(std::initializer_list<const char*> v) {
    // The pages number their boxes from 1, so element 0 stays empty. The array has room for seven
    // texts after it; an eighth would be written past its end.
    std::array<QString, 8> b;
    int i = 1;
    for (const char* s : v) b[size_t(i++)] = QString::fromLatin1(s);
    return b;
}

QString Shots() {
    // The folder is made on each call, so no test depends on another having run first.
    QDir().mkpath("/tmp/shots-aux");
    return "/tmp/shots-aux/";
}

}  // namespace

// Init prepares an environment, registers the pages and replaces the launcher; StartProgram then
// writes the settings and runs the real start-up. The table tests skip StartProgram and call the
// pages' static functions directly. Cleanup unloads and deletes the pages, so the next test begins
// with new ones.
class AuxPagesTest : public QObject {
    Q_OBJECT

    void StartProgram(const QByteArray& ports = {}, bool tcOffsets = true) {
        // The simulator settings, the parameter file and the ports have to be on disk before
        // modStartup::Main runs.
        Env().WriteFile(Env().AppDir() + "Simulator.ini", SimIni(tcOffsets));
        // Each resistance test ends after a fixed number of points.
        QByteArray sys = Env().ReadFile(Env().AppDir() + "sysparam.dat");
        // The replacement needs this exact text; when the parameter file has another value, the
        // call changes nothing and reports nothing.
        sys.replace("EquilCriterion=0.005", "EquilCriterion=4");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        // Without ports no such file is written. The resistance comparison passes one to connect
        // its wind tunnel.
        if (!ports.isEmpty()) Env().WriteFile(Env().AppDir() + "SerialPorts.ini", ports);
        // When start-up fails, the message boxes it showed are the best hint of the reason, so
        // they are put into the failure text.
        QVERIFY2(modStartup::Main({}), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(QTest::qWaitFor([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    }
    void Open(Form* page) {
        // The page is entered from the main page, so its back arrow leads there. As in the other
        // helpers, a failed QVERIFY returns from the helper, and the test itself runs on.
        modPageStack::GoToPage(modPageStack::MainPage(), page);
        QVERIFY(WaitActive(page));
    }
    void Shot(QWidget* page, const QString& name = {}) {
        // Pending repaints are handled before the picture is taken; without a name the page's
        // object name is used.
        QCoreApplication::processEvents();
        QVERIFY(page->grab().save(Shots() + (name.isEmpty() ? page->objectName() : name) + ".png"));
    }
    // Runs `look` on every turn of the event loop (also inside modal dialogs).
    std::unique_ptr<QTimer> Sampler(std::function<void()> look) {
        // A zero interval fires whenever the event loop has nothing else to do. The returned
        // pointer owns the timer, so whatever look refers to has to live until that pointer is
        // reset or destroyed.
        auto t = std::make_unique<QTimer>();
        t->setInterval(0);
        QObject::connect(t.get(), &QTimer::timeout, look);
        t->start();
        return t;
    }
    // An empty path is returned while the program has no data folder yet.
    QString TcLogPath(const QString& name) { return G().gDataDir.isEmpty() ? QString() : Folders::Resolve(G().gDataDir + "TCLogging/" + name); }
    // The live tick until Tr and Tt read and Ts is greyed.
    void WaitLiveReadings() {
        // The three inputs are numbered Tr 0, Ts 1 and Tt 2. A text in field 0 together with a
        // greyed box 1 shows that the live tick has handled both a connected and an open input.
        QVERIFY2(Spin([] { return !Tc()->lblDataTempFld(0)->text().isEmpty() && !Tc()->chkBoxTc(1)->isEnabled(); }, 20000),
                 qPrintable(Tc()->lblDataTempFld(0)->text()));
    }
    void StartLog(const QString& comment, int maxDur) {
        frmAuxThermocoupleLogging* p = Tc();
        // Adds Tt to the Tr that the live tick has ticked, so WaitLiveReadings has to come first.
        // Data output 1 is the choice that writes a file, and the duration is in seconds.
        TickTo(p->chkBoxTc(2), true);
        TickTo(p->optDataOutput(1), true);
        TypeInto(p->TextDataFileComment, comment);
        TypeInto(p->TextMaxHeatDuration, QString::number(maxDur));
        Click(p->SonicClickStartBtn);
    }

private slots:
    void init() {
        // The environment comes first, since the files below are written to its program folder.
        Env().SetUp();
        modShellPages::RegisterPages();
        modAuxToolPages::RegisterPages();
        Env().InstallSysparam();
        // Backup and update dates are set to the current day, so the file doesn't hold a fixed
        // date that goes stale.
        const QByteArray today = modWaitUtils::TodayText().toLatin1();
        Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                        "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                            "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
        mLaunches.clear();
        // Launches are recorded instead of carried out, and true tells the page that the program
        // started. The thermocouple test reads the recorded arguments.
        modPageFrame::SetLauncher([this](const QString& p, const QStringList& a) {
            mLaunches.append({p, a});
            return true;
        });
    }
    void cleanup() {
        // The simulated bench is shared by the tests. One of them leaves inputs open, which would
        // grey the thermocouples of the next.
        Sim::Bench().tcOpenPorts.store(0);
        // A dialog left open by a failed test has to go before the pages under it are unloaded.
        kestrel::test::CloseModalWidgets();
        // Exists is asked before Instance so that cleanup deals with the pages a test has used and
        // doesn't create the others just to unload them.
        for (Form* f : std::initializer_list<Form*>{
                 frmAuxThermocoupleLogging::Exists() ? Tc() : nullptr,
                 frmAuxTcLogDataExists::Exists() ? &frmAuxTcLogDataExists::Instance() : nullptr,
                 frmAuxResistanceComparison::Exists() ? &frmAuxResistanceComparison::Instance() : nullptr,
                 frmAuxResistanceComparisonLegends::Exists() ? &frmAuxResistanceComparisonLegends::Instance() : nullptr,
                 frmAuxSOAplot::Exists() ? &frmAuxSOAplot::Instance() : nullptr,
                 frmAuxPowerDerating::Exists() ? &frmAuxPowerDerating::Instance() : nullptr,
                 frmAuxResistanceNetworkComputing::Exists() ? Net() : nullptr,
                 frmAuxGanWiz::Exists() ? &frmAuxGanWiz::Instance() : nullptr})
            if (f && f->IsLoaded()) {
                // Pages are unloaded while the environment is still up, and their objects are
                // deleted after TearDown. Deleting them here would take them away while the
                // environment may still be running its own shutdown over them.
                f->Hide();
                f->Unload();
            }
        Env().TearDown();
        // Exists is asked again, for a page that is gone by now must neither be made anew nor
        // deleted twice.
        if (frmAuxThermocoupleLogging::Exists()) delete Tc();
        if (frmAuxTcLogDataExists::Exists()) delete &frmAuxTcLogDataExists::Instance();
        if (frmAuxResistanceComparison::Exists()) delete &frmAuxResistanceComparison::Instance();
        if (frmAuxResistanceComparisonLegends::Exists()) delete &frmAuxResistanceComparisonLegends::Instance();
        if (frmAuxSOAplot::Exists()) delete &frmAuxSOAplot::Instance();
        if (frmAuxPowerDerating::Exists()) delete &frmAuxPowerDerating::Instance();
        if (frmAuxResistanceNetworkComputing::Exists()) delete Net();
        if (frmAuxGanWiz::Exists()) delete &frmAuxGanWiz::Instance();
        // The pages are unregistered in the reverse order of init.
        modAuxToolPages::UnregisterPages();
        modShellPages::UnregisterPages();
        // The launcher holds a pointer to this object, so it's dropped along with the rest.
        modPageFrame::SetLauncher({});
    }

    // ------------------------------------------------------------ tables

    void elapsedTimeTextsBySize() {
        struct Case {
            double t;
            const char* text;
        };
        // From 1000 upward the text has an exponent and one decimal. Below that 999.4 loses its
        // fraction, and small values are written out in full, down to 0.000005, with no exponent.
        const Case cases[] = {{1000, "1.0E+03"}, {20000, "2.0E+04"}, {999.4, "999"}, {1, "1"},     {0.5, "0.5"},
                              {0.05, "0.05"},    {0.005, "0.005"},   {0.0005, "0.0005"},       {0.00005, "0.00005"},
                              {0.000005, "0.000005"}};
        for (const Case& c : cases)
            QCOMPARE(frmAuxThermocoupleLogging::ElapsedText(c.t), QString::fromLatin1(c.text));
    }

    void ganEstimatesOfBothFixtures() {
        frmAuxGanWiz::Inputs in;
        // These are the same seven inputs the page test types in, with 36.0 and 223.2 again as the
        // first results. If this test passes and the page test fails, the fault lies between the
        // boxes and the formula.
        QVERIFY(frmAuxGanWiz::ValidateInputs(GanBoxes({"105", "0.05", "100", "20", "0.5", "25", "1"}), in));
        // The second argument is the fixture, numbered like the page's two option buttons; results
        // count from 1.
        auto liquid = frmAuxGanWiz::CalculateEstimates(in, 0);
        QCOMPARE(liquid[1], QString("36.0"));
        QCOMPARE(liquid[2], QString("30"));
        QCOMPARE(liquid[3], QString("0.2"));
        auto pwb = frmAuxGanWiz::CalculateEstimates(in, 1);
        QCOMPARE(pwb[1], QString("223.2"));
        QCOMPARE(pwb[2], QString("5"));
        QCOMPARE(pwb[3], QString("1.0"));
    }

    void ganInputRanges() {
        struct Case {
            std::array<QString, 8> boxes;
            bool ok;
        };
        // Whole numbers are rounded before the check, with halves going to the even neighbour:
        // 49.5 becomes 50 and 200.5 becomes 200, while 200.6 becomes 201 and is refused. Apart
        // from the one blank box, the refused rows hold numbers, so it is the range check that
        // turns them away.
        const Case cases[] = {
            {GanBoxes({"54.4", "0.05", "100", "20", "0.5", "25", "1"}), false},  // 49.4 rounds to 49
            {GanBoxes({"54.5", "0.05", "100", "20", "0.5", "25", "1"}), true},   // 49.5 rounds to 50
            {GanBoxes({"55", "0.001", "50", "1", "0.01", "10", "0.1"}), true},   // every lower end
            {GanBoxes({"105", "5", "200.5", "20", "50", "50", "20"}), true},     // upper ends, 200.5 to 200
            {GanBoxes({"105", "0.05", "200.6", "20", "0.5", "25", "1"}), false},
            {GanBoxes({"105", "5.01", "100", "20", "0.5", "25", "1"}), false},
            {GanBoxes({"105", "0.05", "100", "0", "0.5", "25", "1"}), false},
            {GanBoxes({"105", "0.05", "100", "20", "0.5", "9", "1"}), false},
            {GanBoxes({"105", "0.05", "100", "20", "0.5", "25", "20.1"}), false},
            {GanBoxes({"", "0.05", "100", "20", "0.5", "25", "1"}), false},
            {GanBoxes({"105", "0.05", "100", "99999", "0.5", "25", "1"}), false},  // no 16-bit number
            // No heating power left: the junction limit less 5 is the coolant.
            {GanBoxes({"55", "0.05", "100", "20", "0.5", "50", "1"}), false},
        };
        // The row's position is printed on failure, as the rows have no names.
        int i = 0;
        for (const Case& c : cases) {
            frmAuxGanWiz::Inputs in;
            QVERIFY2(frmAuxGanWiz::ValidateInputs(c.boxes, in) == c.ok, qPrintable(QString::number(i)));
            ++i;
        }
    }

    void soaChecksAndTheTableHandedOver() {
        struct Case {
            std::array<QString, 6> d, z, p;
            const char* error;
        };
        // The five parameters stand at 1 to 5, with element 0 unused. The first is the highest
        // junction temperature, the second the reference temperature and the fifth the Rds-on.
        const std::array<QString, 6> good{"", "150", "-40", "100", "20", "0"};
        const std::array<QString, 6> dur{"DC", "1", "10", "", "", ""};
        const std::array<QString, 6> imp{"2.5", "0.2", "0.8", "", "", ""};
        // The pair check has to catch a gap on either side: an impedance missing beside DC, one
        // missing beside a duration, and a duration missing beside an impedance. Slots in which
        // both texts are blank are no error.
        const Case cases[] = {
            {dur, imp, good, ""},  // a reference below 0 degC and a zero Rds-on pass
            {dur, {"", "0.2", "0.8", "", "", ""}, good, "Error: matched pairs of Pulse Duration and Impedance are required."},
            {{"DC", "1", "", "", "", ""}, {"2.5", "", "", "", "", ""}, good,
             "Error: matched pairs of Pulse Duration and Impedance are required."},
            {{"DC", "", "", "", "", ""}, {"2.5", "0.3", "", "", "", ""}, good,
             "Error: matched pairs of Pulse Duration and Impedance are required."},
            {dur, imp, {"", "0", "25", "100", "20", "0"}, "Error: Invalid or zero Device Parameters"},
            {dur, imp, {"", "150", "25", "-5", "20", "0"}, "Error: Invalid or zero Device Parameters"},
            {dur, imp, {"", "150", "25", "100", "0", "0"}, "Error: Invalid or zero Device Parameters"},
            {dur, imp, {"", "100", "125", "100", "20", "0"}, "Error: Max. Junction Temp. must be greater than Max. Ref. Temp."},
            {dur, imp, {"", "125", "125", "100", "20", "0.01"}, ""},  // equal temperatures pass
        };
        for (const Case& c : cases) {
            // New arrays for each case, so a table filled by one case can't hide that the next
            // left its own empty.
            GrArray table, params;
            QCOMPARE(frmAuxSOAplot::CheckSOAData(c.d, c.z, c.p, table, params), QString::fromLatin1(c.error));
        }
        GrArray table, params;
        QCOMPARE(frmAuxSOAplot::CheckSOAData(dur, imp, good, table, params), QString());
        // The first index is 1 for impedance and 2 for duration; the second is the slot, from 0 to
        // 5. Blank slots arrive as 0, so the reader of the table can tell DC from an unused slot
        // by the impedance alone.
        QCOMPARE(table.LBound(1), 1);
        QCOMPARE(table.UBound(1), 2);
        QCOMPARE(table.LBound(2), 0);
        QCOMPARE(table.UBound(2), 5);
        const double z[6] = {2.5, 0.2, 0.8, 0, 0, 0}, d[6] = {0, 1, 10, 0, 0, 0};
        for (int i = 0; i <= 5; ++i) {
            QCOMPARE(table(1, i), z[i]);
            QCOMPARE(table(2, i), d[i]);  // "DC" is 0
        }
        QCOMPARE(params.UBound(1), 5);
        // The sign of a reference temperature below zero has to survive the conversion.
        QCOMPARE(params(2), -40.0);
        QCOMPARE(params(5), 0.0);
    }

    void deratingCurveArrayKeepsRowPositions() {
        // A row is the tick and the temperature. Rows 1 and 3 are ticked and land at positions 2
        // and 4, since the array counts from 1.
        std::vector<frmAuxPowerDerating::DerateCurve> rows{{false, 150}, {true, 125}, {false, 0}, {true, 175.5f}};
        const GrArray a = frmAuxPowerDerating::CurveArray(rows);
        QCOMPARE(a.LBound(1), 1);
        QCOMPARE(a.UBound(1), 10);
        // Unticked and absent rows are empty cells, not zeros. A zero would read as a curve at 0
        // degC, and closing the gaps would move a curve to another position.
        for (int i : {1, 3, 5, 6, 7, 8, 9, 10}) QVERIFY2(GrArray::IsEmptyCell(a(i)), qPrintable(QString::number(i)));
        QCOMPARE(a(2), 125.0);
        QCOMPARE(a(4), double(175.5f));
    }

    void plotNumbersAndCurveCollection() {
        struct Case {
            const char* text;
            bool ok;
        };
        // A number is rounded before it is compared with 1 to 5, and halves go to the even
        // neighbour. So 0.5 becomes 0 and 5.5 becomes 6, both refused, while 0.6 and 5.4 become 1
        // and 5.
        const Case cases[] = {{"None", true}, {"1", true}, {"5", true},  {"0.5", false}, {"0.6", true},
                              {"5.5", false}, {"5.4", true}, {"0", false}, {"6", false},  {"x", false},
                              {"-1", false},  {"", false}};
        for (const Case& c : cases)
            QVERIFY2(frmAuxResistanceComparison::PlotNumberAccepted(c.text) == c.ok, c.text);
        using R = frmAuxResistanceComparison::DataRecord;
        // A record is its line in the file, air speed, power, resistance, and whether the speed is
        // in m/s. The first and third rows are still air, and the last is the one metric row.
        const std::vector<R> recs{{6, 0, 2, 5.0f, false}, {7, 200, 3, 4.0f, false}, {12, 0, 2.5f, 4.8f, false},
                                  {13, 1.5f, 3.5f, 3.9f, true}};
        bool metric = false, mixed = false, ok = false;
        // Plots 1, 2, 1 spread over the file: each row on its own plot's curve.
        ResistCompareData d =
            frmAuxResistanceComparison::CollectPlotCurves(recs, {"1", "2", "1", "None"}, false, metric, mixed, ok);
        QVERIFY(ok);
        // Records 0 and 2 go to plot 1 and record 1 to plot 2, while the last is left out. That
        // gives two curves with two points and one point. In Values the indices are the curve,
        // then 1 for the horizontal and 2 for the vertical axis, then the point.
        QCOMPARE(d.NumCurves, 2);
        QCOMPARE(*d.Names, (QStringList{"Plot 1", "Plot 2"}));
        QCOMPARE(d.Counts(1), 2.0);
        QCOMPARE(d.Counts(2), 1.0);
        QCOMPARE(d.Values(1, 1, 1), 2.0);  // power, in file order
        QCOMPARE(d.Values(1, 1, 2), 2.5);
        QCOMPARE(d.Values(1, 2, 2), double(4.8f));
        // Against air flow: m/s and ft/min rows met on one axis.
        d = frmAuxResistanceComparison::CollectPlotCurves(recs, {"None", "1", "None", "2"}, true, metric, mixed, ok);
        // The collection succeeds here and reports the mixture in a flag of its own; refusing to
        // plot is left to the page.
        QVERIFY(ok && mixed);
        d = frmAuxResistanceComparison::CollectPlotCurves(recs, {"1", "None", "None", "2"}, true, metric, mixed, ok);
        QVERIFY(ok && !mixed && metric);  // still air goes with either
        d = frmAuxResistanceComparison::CollectPlotCurves(recs, {"None", "None", "None", "None"}, true, metric, mixed, ok);
        // With no row assigned there is nothing to plot: ok is false and the curve count is 0, not
        // the count of the call before.
        QVERIFY(!ok);
        QCOMPARE(d.NumCurves, 0);
    }

    // ------------------------------------------------------------ menu

    void analysisMenuOpensTheToolPages() {
        // The menu belongs to the analysis pages, which init doesn't register; they have to be
        // known before the program starts.
        modAnalysisPages::RegisterPages();
        StartProgram();
        auto* main = modPageStack::MainPage();
        auto* data = Find<SonicClickButton>(main, "SonicClickDataAnalysisBtn");
        QVERIFY(data && data->isEnabled());
        Click(data);
        frmAuxAnalysisMenu* menu = &AnalysisPage::Instance<frmAuxAnalysisMenu>();
        QVERIFY(WaitActive(menu));
        struct Case {
            SonicClickButton* button;
            Form* page;
        };
        const Case cases[] = {{menu->SonicClickThermocoupleLogging, Tc()},
                              {menu->SonicClickPlotAnalysis(0), &frmAuxSOAplot::Instance()},
                              {menu->SonicClickPlotAnalysis(1), &frmAuxPowerDerating::Instance()},
                              {menu->SonicClickPlotAnalysis(3), &frmAuxResistanceComparison::Instance()},
                              {menu->SonicClickPlotAnalysis(4), Net()},
                              {menu->SonicClickTransAnalysis(7), &frmAuxGanWiz::Instance()}};
        // GoBack has to return to the menu and not to the main page, so each round also checks
        // that the page was put on top of the menu.
        for (const Case& c : cases) {
            Click(c.button);
            QVERIFY2(WaitActive(c.page), qPrintable(c.page->objectName()));
            modPageStack::GoBack();
            QVERIFY(WaitActive(menu));
        }
        // The menu object goes before its pages are unregistered. The tool pages are registered
        // once more afterwards, so that cleanup finds them in the state it has after the other
        // tests.
        AnalysisPage::Destroy<frmAuxAnalysisMenu>();
        modAnalysisPages::UnregisterPages();
        modAuxToolPages::RegisterPages();
    }

    // ------------------------------------------------------------ network

    void networkPageComputesThroughTheServer() {
        StartProgram();
        Open(Net());
        frmAuxResistanceNetworkComputing* p = Net();
        // First activation: dimension 2, a 2 x 2 block of zeros marked, result hidden.
        QCOMPARE(p->txtBoxDimMatrix->Text(), QString("2"));
        QVERIFY(!p->gridMatrix(1)->isVisible() && !p->lblMatrixOut->isVisible());
        // The grid keeps ten rows at any dimension; the dimension decides which block of it is
        // marked and used. Column 0 is not part of the matrix, so matrix column 1 is grid column
        // 1, while rows count from 0.
        QCOMPARE(p->gridMatrix(0)->Rows(), 10);
        QCOMPARE(p->gridMatrix(0)->Columns(1).CellStyleSet(1), QString("Hilite"));
        QCOMPARE(p->gridMatrix(0)->Columns(3).CellStyleSet(0), QString());
        QCOMPARE(p->gridMatrix(0)->Columns(1).CellStyleSet(2), QString());
        struct Case {
            std::vector<std::vector<const char*>> in;
            std::vector<std::tuple<int, int, const char*>> out;
            const char* status;
        };
        const QString inf(QChar(0x221E));
        // The matrix is inverted to conductances. For 2, 1 / 1, 2 the inverse is 2/3 and -1/3: the
        // resistor between the nodes is 1 / (1/3) = 3, and the one from a node to the reference is
        // 1 / (2/3 - 1/3) = 3. In the second case row 3 of the inverse sums to 3.5 / 4.25, which
        // gives 1.214.
        const Case cases[] = {
            {{{"2", "1"}, {"1", "2"}}, {{1, 1, "3.000"}, {1, 2, "3.000"}, {2, 1, "3.000"}, {2, 2, "3.000"}}, ""},
            {{{"3", "1", "0.5"}, {"1", "2", "0.5"}, {"0.5", "0.5", "1"}},
             {{1, 1, "8.500"}, {2, 2, "4.250"}, {3, 3, "1.214"}}, ""},
            {{{"1", "2"}, {"1", "2"}}, {{1, 1, "0"}, {2, 2, "0"}}, "Error: Matrix determinant = 0 - no inverse exists!"},
            // Uncoupled nodes: no resistor joins them.
            {{{"2", "0"}, {"0", "4"}}, {{1, 1, "2.000"}, {2, 2, "4.000"}, {1, 2, "\u221E"}, {2, 1, "\u221E"}}, ""},
        };
        for (const Case& c : cases) {
            // The dimension is typed before the cells, because it sets the block they belong to.
            TypeInto(p->txtBoxDimMatrix, QString::number(c.in.size()));
            for (size_t r = 0; r < c.in.size(); ++r)
                for (size_t col = 0; col < c.in.size(); ++col)
                    TypeCell(p->gridMatrix(0), int(r), int(col) + 1, QString::fromLatin1(c.in[r][col]));
            Click(p->SonicClickCalculateBtn);
            // The last case expects an empty status right after the singular one, so a good
            // calculation also has to clear the old error.
            QCOMPARE(StatusText(p), QString::fromUtf8(c.status));
            for (const auto& [r, col, text] : c.out)
                QCOMPARE(p->gridMatrix(1)->CellText(r - 1, col), QString::fromUtf8(text));
        }
        QVERIFY(p->gridMatrix(1)->isVisible());
        // The dimension is its up-down's: a number outside its range takes
        // the nearer limit, a text that is no number keeps the dimension,
        // and the status bar says so; the grid marks that block.
        const struct {
            const char* typed;
            int dim;
            const char* note;
        } dims[] = {
            {"11", 10, "Matrix dimension: 11 is above its maximum of 10; 10 is used."},
            {"1", 2, "Matrix dimension: 1 is below its minimum of 2; 2 is used."},
            {"abc", 2, "\"abc\" is not a number. Matrix dimension stays 2."},
            {"0", 2, "Matrix dimension: 0 is below its minimum of 2; 2 is used."},
        };
        // The order of the rows matters: the text that is no number keeps whatever the row before
        // it left, which is 2.
        for (const auto& d : dims) {
            TypeInto(p->txtBoxDimMatrix, d.typed);
            QCOMPARE(p->txtBoxDimMatrix->Text(), QString::number(d.dim));
            QCOMPARE(p->updwnDimMatrix->Value(), d.dim);
            QCOMPARE(p->Dim(), d.dim);
            QCOMPARE(StatusText(p), QString::fromUtf8(d.note));
            // The far corner of the block holds a 0, and the cell just below its first column is
            // empty. For dimension 10 that cell lies beyond the last row and has to read as empty
            // too.
            QCOMPARE(p->gridMatrix(0)->Columns(d.dim).CellText(d.dim - 1), QString("0"));
            QCOMPARE(p->gridMatrix(0)->Columns(1).CellText(d.dim), QString());
        }
        // A dimension of 3 leaves room for the cell edits and the pixel check below, which look at
        // cells inside the block.
        TypeInto(p->txtBoxDimMatrix, "3");
        QCOMPARE(p->Dim(), 3);
        // An edit that is not a number is refused as the cell is left, and
        // the cell keeps its value.
        TypeCell(p->gridMatrix(0), 0, 1, "1.2.3");
        QCOMPARE(p->gridMatrix(0)->CellText(0, 1), QString("0"));
        // A key other than a digit, "-", "." or Backspace is discarded.
        TypeCell(p->gridMatrix(0), 0, 2, "a7");
        QCOMPARE(p->gridMatrix(0)->CellText(0, 2), QString("7"));
        // A pixel of the used block shows the light green of "Hilite".
        QTableWidget* t = p->gridMatrix(0)->Table();
        // The point lies a third of the cell's width to the right of the centre; on a pixel of the
        // digit itself the colour would be that of the text.
        const QRect cell = t->visualItemRect(t->item(1, 2));
        const QImage img = t->viewport()->grab().toImage();
        QCOMPARE(img.pixelColor(cell.center() + QPoint(cell.width() / 3, 0)), QColor(128, 255, 128));
        Shot(p);
        // Home, and a new visit is initialised again.
        Click(p->SonicClickHomeBtn);
        Open(p);
        // The dimension was 3 when the page was left, so 2 shows that it was set up again and not
        // just shown.
        QCOMPARE(p->txtBoxDimMatrix->Text(), QString("2"));
        QVERIFY(!p->gridMatrix(1)->isVisible());
    }

    // ------------------------------------------------------------ calculators

    void ganPageAnswersOutOfRangeAndCalculates() {
        StartProgram();
        frmAuxGanWiz* p = &frmAuxGanWiz::Instance();
        Open(p);
        QVERIFY(p->SonicClickCalcBtn->isEnabled());
        QVERIFY(p->rtfBoxInfo->TextRTF().contains("GaN MOSFET Test Wizard"));
        // Element 0 is a filler, for the boxes are numbered from 1 to 7.
        const char* v[8] = {"", "105", "0.05", "100", "20", "0.5", "25", "1"};
        for (int i = 1; i <= 7; ++i) TypeInto(p->DevParams(i), v[i]);
        Click(p->SonicClickCalcBtn);
        QCOMPARE(p->OutputEst(1)->Text(), QString("36.0"));
        TickTo(p->OptFixType(1), true);  // switching fixtures empties the results
        QCOMPARE(p->OutputEst(1)->Text(), QString());
        Click(p->SonicClickCalcBtn);
        QCOMPARE(p->OutputEst(1)->Text(), QString("223.2"));
        QCOMPARE(p->OutputEst(2)->Text(), QString("5"));
        Shot(p);
        TypeInto(p->DevParams(1), "54.4");
        Click(p->SonicClickCalcBtn);
        // A box is recorded as its text, its flags and its title, joined by bars. The results of
        // the last good calculation have to be emptied, or they would stand beside inputs they
        // don't belong to.
        QCOMPARE(Env().Boxes().last(), QString("Input data is out of range|0|Invalid Data"));
        QCOMPARE(p->OutputEst(2)->Text(), QString());
    }

    void soaPageHandsItsDataToTheGraphWindow() {
        StartProgram();
        Env().WriteFile(G().gDataDir.isEmpty() ? QString() : Folders::Resolve(G().gDataDir + "SoaSet"), "x");
        frmAuxSOAplot* p = &frmAuxSOAplot::Instance();
        Open(p);
        // Graph is offered as soon as an impedance is there, which is less than the plot needs.
        // The full check runs on the click and answers on the page's label.
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());
        QVERIFY(p->rtfBoxInfo->TextRTF().contains("SOA Plot"));
        TypeInto(p->txtBoxSOA_R(0), "2.5");  // the DC impedance alone enables Graph
        QVERIFY(p->SonicClickGraphBtn->isEnabled());
        // A duration without its impedance makes an unmatched pair; the 0.2 typed after the
        // refusal completes it.
        TypeInto(p->txtBoxSOA_T(1), "1");
        Click(p->SonicClickGraphBtn);
        QCOMPARE(p->LabelErrMsg->text(), QString("Error: matched pairs of Pulse Duration and Impedance are required."));
        TypeInto(p->txtBoxSOA_R(1), "0.2");
        const char* params[6] = {"", "150", "-40", "100", "20", "0.01"};
        for (int i = 1; i <= 5; ++i) TypeInto(p->txtBoxSOA_Parm(i), params[i]);
        // The blanks around the title are there to be cut off; the graph window is handed the bare
        // text.
        TypeInto(p->txtBoxGrHeader, "  SOA of D1  ");
        QVERIFY(p->ComboSetupFName(0)->ListCount() >= 1);
        Choose(p->ComboSetupFName(0), "SoaSet");
        QCOMPARE(p->SOAdataFolderName(), QString("SoaSet"));
        Shot(p);
        Click(p->SonicClickGraphBtn);
        QVERIFY(WaitActive(&frmAuxGraphT::Instance()));
        QCOMPARE(frmAuxGraphT::Instance().GraphType(), 47);
        QCOMPARE(p->HandedHeader(), QString("SOA of D1"));
        // First index 1 is impedance and 2 is duration. The DC slot has the duration 0 and the
        // pulse slot 1, as in the table test.
        QCOMPARE(p->HandedTable()(1, 0), 2.5);
        QCOMPARE(p->HandedTable()(2, 0), 0.0);
        QCOMPARE(p->HandedTable()(2, 1), 1.0);
        QCOMPARE(p->HandedParams()(2), -40.0);
        // The shell's graph saving puts the files in the folder picked here.
        QCOMPARE(Folders::Resolve(modDataFolders::GraphFilePath(47, "Soa", "", ".jpg", 0, "x")),
                 Folders::Resolve(G().gDataDir + "Analysis/SoaSet/") + "Soa.jpg");
        // Back on the page the folder is picked again.
        modPageStack::GoBack();
        QVERIFY(WaitActive(p));
        QCOMPARE(p->ComboSetupFName(0)->Text(), QString("SoaSet"));
        // Clear brings the fixed text DC back into the first duration box and greys Graph, because
        // the impedances are gone.
        Click(p->SonicClickClearBtn);
        QCOMPARE(p->txtBoxSOA_T(0)->Text(), QString("DC"));
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());
    }

    void deratingPageHandsItsCurvesToTheGraphWindow() {
        StartProgram();
        Env().WriteFile(Folders::Resolve(G().gDataDir + "DerateSet"), "x");
        frmAuxPowerDerating* p = &frmAuxPowerDerating::Instance();
        Open(p);
        QCOMPARE(p->SSDBGrid1->Rows(), 6);
        QVERIFY(p->rtfBoxInfo->TextRTF().contains("Power Derating"));
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());
        // Graph needs a resistance and at least one ticked curve; either of them alone leaves it
        // greyed.
        TypeInto(p->txtBoxThermResistance, "2.5");
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());  // no curve yet
        // Column 2 is the temperature and column 1 the tick. Grid rows count from 0 and the array
        // from 1, so grid rows 1 and 3 arrive as curves 2 and 4.
        TypeCell(p->SSDBGrid1, 1, 2, "150");
        TickCell(p->SSDBGrid1, 1, 1);
        TypeCell(p->SSDBGrid1, 3, 2, "125");
        TickCell(p->SSDBGrid1, 3, 1);
        // This row has a temperature but no tick, so position 5 of the array has to stay empty.
        TypeCell(p->SSDBGrid1, 4, 2, "175");  // not checked
        QVERIFY(p->SonicClickGraphBtn->isEnabled());
        TickTo(p->optGrType(1), true);
        Choose(p->ComboSetupFName(0), "DerateSet");
        Shot(p);
        Click(p->SonicClickGraphBtn);
        QVERIFY(WaitActive(&frmAuxGraphT::Instance()));
        QCOMPARE(frmAuxGraphT::Instance().GraphType(), 18);
        // The second graph type sets the case flag, and the array keeps the positions of the rows.
        QVERIFY(p->HandedCaseFlag());
        QCOMPARE(p->HandedResistance(), 2.5f);
        QCOMPARE(p->HandedCurves()(2), 150.0);
        QCOMPARE(p->HandedCurves()(4), 125.0);
        for (int i : {1, 3, 5, 6, 7, 8, 9, 10}) QVERIFY(GrArray::IsEmptyCell(p->HandedCurves()(i)));
        QCOMPARE(Folders::Resolve(modDataFolders::GraphFilePath(18, "D", "", ".jpg", 0, "x")),
                 Folders::Resolve(G().gDataDir + "Analysis/DerateSet/") + "D.jpg");
        // Back and a new visit: six empty curves, junction to ambient.
        modPageStack::GoBack();
        QVERIFY(WaitActive(p));
        // The back arrow ends the visit, unlike the return from the graph window, after which the
        // page is still the one left behind. Opening it then starts with fresh values.
        Click(p->SonicClickBackArrowBtn);
        Open(p);
        QVERIFY(p->optGrType(0)->Value());
        QCOMPARE(p->SSDBGrid1->CellText(1, 1), QString("0"));
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());
        // With a curve Graph is offered; a resistance of 0 greys it again.
        TypeCell(p->SSDBGrid1, 1, 2, "150");
        TickCell(p->SSDBGrid1, 1, 1);
        TypeInto(p->txtBoxThermResistance, "2.5");
        QVERIFY(p->SonicClickGraphBtn->isEnabled());
        TypeInto(p->txtBoxThermResistance, "0");
        QVERIFY(!p->SonicClickGraphBtn->isEnabled());
    }

    // ------------------------------------------------------------ thermocouple logging

    void thermocoupleLogRecordsReviewsAndGraphs() {
        StartProgram();
        Open(Tc());
        frmAuxThermocoupleLogging* p = Tc();
        WaitLiveReadings();
        // The live tick ticks Tr (the first that reads) and greys Ts.
        QCOMPARE(p->chkBoxTc(0)->Value(), vbChecked);
        QVERIFY(!p->chkBoxTc(1)->isEnabled() && !p->lblDataTemp(1)->isEnabled());
        QVERIFY(std::fabs(p->lblDataTempFld(0)->text().toDouble() - kTr) <= 0.1);
        QVERIFY(std::fabs(p->lblDataTempFld(2)->text().toDouble() - kTt) <= 0.1);
        // Tr and Tt are logged to a file for 20 s of the simulated clock, with x as the comment.
        StartLog("x", 20);
        // On the virtual clock the run may be over by the time the click returns, so a run that
        // has already completed is accepted as well.
        QVERIFY(p->IsRunning() || StatusText(p).contains("completed"));
        QVERIFY2(Spin([&] { return !p->IsRunning(); }, 60000), qPrintable(StatusText(p)));
        QCOMPARE(StatusText(p), QString("Thermocouple logging completed successfully."));
        // The live read-out rests during a recording and has to start again after it.
        QVERIFY(p->TimerRunning());
        // The file: the header and one line per point, readings at the truth.
        const QStringList lines = QString::fromLatin1(Env().ReadFile(TcLogPath("TrTt_TcLog.txt"))).split("\r\n", Qt::SkipEmptyParts);
        // Six lines stand before the data, so eight means at least two points.
        QVERIFY2(lines.size() >= 8, qPrintable(lines.join("|")));
        QCOMPARE(lines[0].trimmed(), QString("x"));
        QCOMPARE(lines[1].trimmed(), QString("Max Duration: 20"));
        QCOMPARE(lines[2].trimmed(), QString("Log Type: Linear"));
        QCOMPARE(lines[3].trimmed(), QString("Interval: 1000 msec"));
        QVERIFY(lines[4].contains("(Ts)") && lines[4].contains(" Tr ") && lines[4].contains(" Tt "));
        // One line is written for each point the page counted, so a lost or doubled line shows
        // here.
        QCOMPARE(lines.size() - 6, int(p->PointNum()));
        // A point every interval after each reading: some 20 points in 20 s.
        QVERIFY2(p->PointNum() >= 10 && p->PointNum() <= 21, qPrintable(QString::number(p->PointNum())));
        // A data line has five words. The third, fourth and fifth are Tr, Ts and Tt; an input that
        // isn't logged has a dash, which keeps the columns in place.
        for (int i = 6; i < lines.size(); ++i) {
            const QStringList w = lines[i].simplified().split(' ');
            QCOMPARE(w.size(), 5);
            QCOMPARE(w[3], QString("-"));
            QVERIFY2(std::fabs(w[2].toDouble() - kTr) <= 0.1, qPrintable(lines[i]));
            QVERIFY2(std::fabs(w[4].toDouble() - kTt) <= 0.1, qPrintable(lines[i]));
        }
        // TcData counts the logged thermocouples from 1, not the inputs: 1 is Tr and 2 is Tt, with
        // Ts skipped.
        QCOMPARE(p->NumSel(), 2);
        QCOMPARE(int(p->TcData(1).size()), int(p->PointNum()));
        Shot(p, "frmAuxThermocoupleLogging-logged");
        // Start again: the file exists; the dialog reviews it.
        QStringList seen;
        // The answer is set up before the click because the dialog is modal: the click may not
        // return until something closes it. The object has to stay alive until then.
        auto answer = kestrel::test::AnswerDialog<frmAuxTcLogDataExists>([&](frmAuxTcLogDataExists* d) {
            seen << d->Caption() << d->LabelDataExists->text();
            QVERIFY(d->OptionTestFile(0)->Value());
            d->grab().save(Shots() + "frmAuxTcLogDataExists.png");
            Click(d->SonicClickContinueBtn);
        });
        Click(p->SonicClickStartBtn);
        QVERIFY(Spin([&] { return answer->Answered(); }, 10000));
        QCOMPARE(seen.value(0), QString("Choose Data File Option"));
        // Reviewing reads the existing file and starts no run. The data then has as many points as
        // the file has data lines.
        QVERIFY(!p->IsRunning());
        QVERIFY(p->SonicClickGraphBtn->isEnabled());
        QCOMPARE(p->TcNames(), (QStringList{"Tr", "Tt"}));
        QCOMPARE(int(p->TcData(1).size()), lines.size() - 6);
        // The last values are compared with the truth, so a shift of the columns while reading the
        // file would be seen.
        QVERIFY(std::fabs(p->TcData(1).back() - kTr) <= 0.1);
        QVERIFY(std::fabs(p->TcData(2).back() - kTt) <= 0.1);
        QCOMPARE(p->TextDataFileComment->Text(), QString("x"));
        // Graph hands type 23 the data.
        Click(p->SonicClickGraphBtn);
        QVERIFY(WaitActive(&frmAuxGraphT::Instance()));
        QCOMPARE(frmAuxGraphT::Instance().GraphType(), 23);
        QCOMPARE(frmAuxGraphT::Instance().BaseName(), QString("TrTt_TcLog"));
        Shot(&frmAuxGraphT::Instance(), "frmAuxGraphT-tclog");
        modPageStack::GoBack();
        QVERIFY(WaitActive(p));
        // Edit opens the file in the editor, its path one argument.
        Click(p->SonicClickEditBtn);
        QVERIFY(!mLaunches.isEmpty());
        // The path is passed as a single argument, so blanks in it can't split it.
        QCOMPARE(mLaunches.last().second.size(), 1);
        QVERIFY(mLaunches.last().second.first().endsWith("TCLogging/TrTt_TcLog.txt"));
    }

    void thermocoupleRunArrayAndLogStartValues() {
        StartProgram();
        Open(Tc());
        frmAuxThermocoupleLogging* p = Tc();
        WaitLiveReadings();
        TickTo(p->chkBoxTc(2), true);
        TickTo(p->optDataOutput(1), true);
        // The proposed name is made of the ticked thermocouples, here Tr and Tt.
        QCOMPARE(p->ComboDataFileName->Text(), QString("TrTt_TcLog.txt"));
        TypeInto(p->TextDataFileComment, "x");
        Click(p->SonicClickStartBtn);
        QVERIFY(Spin([&] { return !p->IsRunning(); }, 60000));
        // The page keeps the array it passed to the logger for its last run; it is read here as
        // proof of what was sent. Elements count from 1.
        const VBArray& a = p->LastRunArray().array();
        QCOMPARE(a.LBound(), 1);
        QCOMPARE(a.UBound(), 8);
        // The Variant is held in a local of its own so that it outlives the reference taken from
        // it on the next line.
        const Variant selV = a.get(1);
        const VBArray& sel = selV.array();
        QVERIFY2(sel.get(1).toBool() && !sel.get(2).toBool() && sel.get(3).toBool(),
                 qPrintable(VB::CStr(sel.get(1)) + VB::CStr(sel.get(2)) + VB::CStr(sel.get(3))));
        // Element 2 is the interval in ms, 4 the file name, 5 the comment, and 8 the log type, 0
        // for linear and 1 for Log.
        QCOMPARE(a.get(2).toDouble(), 1000.0);
        QCOMPARE(a.get(3).toLong(), 100);
        QCOMPARE(a.get(4).toString(), QString("TrTt_TcLog.txt"));
        QCOMPARE(a.get(5).toString(), QString("x"));
        QCOMPARE(int(a.get(6).toInteger()), 1);
        QVERIFY(a.get(7).isEmpty());
        QCOMPARE(int(a.get(8).toInteger()), 0);
        // Log mode: each start value reaches the logger unchanged.
        TickTo(p->optLogType(1), true);
        TickTo(p->optDataOutput(0), true);
        // A short duration, as three runs follow, one for each start value tried.
        TypeInto(p->TextMaxHeatDuration, "2");
        for (int i = 0; i < 3; ++i) {
            ChooseAt(p->cbBoxLogStartInterval, i);
            const QString v = p->cbBoxLogStartInterval->Text();
            Click(p->SonicClickStartBtn);
            QVERIFY(Spin([&] { return !p->IsRunning(); }, 60000));
            // In Log mode element 2 carries the start value. It is compared with the text of the
            // box, so a fraction such as 0.01 must not be rounded on the way.
            QCOMPARE(p->LastRunArray().array().get(2).toDouble(), v.toDouble());
            QCOMPARE(int(p->LastRunArray().array().get(8).toInteger()), 1);
            // Without a data file the name is passed empty, although the box had one from the run
            // before.
            QVERIFY(p->LastRunArray().array().get(4).toString().isEmpty());
        }
        // A logged Log-mode file keeps its fractional start value on review.
        TickTo(p->optDataOutput(1), true);
        TypeInto(p->ComboDataFileName, "LogRun");
        ChooseAt(p->cbBoxLogStartInterval, 1);
        Click(p->SonicClickStartBtn);
        QVERIFY(Spin([&] { return !p->IsRunning(); }, 60000));
        // The typed name gets the ending _TcLog.txt during the start, and the box shows the full
        // name.
        QCOMPARE(p->ComboDataFileName->Text(), QString("LogRun_TcLog.txt"));
        QVERIFY(Env().ReadFile(TcLogPath("LogRun_TcLog.txt")).contains("Interval: 0.01 msec"));
        // Another start value and the linear type are set on purpose; the review has to bring back
        // Log and 0.01 from the file, not from what the page happens to show.
        ChooseAt(p->cbBoxLogStartInterval, 2);
        TickTo(p->optLogType(0), true);
        auto answer = kestrel::test::AnswerDialog<frmAuxTcLogDataExists>(
            [](frmAuxTcLogDataExists* d) { Click(d->SonicClickContinueBtn); });
        Click(p->SonicClickStartBtn);
        QVERIFY2(Spin([&] { return answer->Answered(); }, 10000), qPrintable(StatusText(p) + " | " + BoxPrompts().join(" // ") + " | " + p->ComboDataFileName->Text()));
        QVERIFY(p->optLogType(1)->Value());
        QCOMPARE(p->cbBoxLogStartInterval->Text(), QString("0.01"));
        Click(p->SonicClickGraphBtn);
        QVERIFY(WaitActive(&frmAuxGraphT::Instance()));
        modPageStack::GoBack();
        QVERIFY(WaitActive(p));
        // A name that leaves the folder is repaired by the file-name rules.
        TypeInto(p->ComboDataFileName, "../../evil");
        // The run is linear again. After it, the name in the box must have no slash, and a file of
        // that name has to exist in the logging folder.
        TickTo(p->optLogType(0), true);
        Click(p->SonicClickStartBtn);
        QVERIFY(Spin([&] { return !p->IsRunning(); }, 60000));
        QVERIFY(!p->ComboDataFileName->Text().contains('/'));
        QVERIFY(QFileInfo::exists(TcLogPath(p->ComboDataFileName->Text())));
        // Nothing ticked: no start. The live read-out ticks the first
        // connected thermocouple again whenever none is, so only with every
        // input open is none left ticked.
        Sim::Bench().tcOpenPorts.store(2 | 4 | 8);
        // The mask has bits 1, 2 and 3 set, one for each input. The boxes turn grey with the next
        // live ticks, so the test waits for all three.
        QVERIFY(Spin([p] { return !p->chkBoxTc(0)->isEnabled() && !p->chkBoxTc(1)->isEnabled() && !p->chkBoxTc(2)->isEnabled(); },
                     20000));
        for (int i = 0; i < 3; ++i) QCOMPARE(p->chkBoxTc(i)->Value(), vbUnchecked);
        Click(p->SonicClickStartBtn);
        QCOMPARE(Env().Boxes().last().section('|', 0, 0), QString("At least one Thermocouple must be selected."));
    }

    void leavingDuringARecordingAsksAndStopsTheLogger() {
        StartProgram();
        Open(Tc());
        frmAuxThermocoupleLogging* p = Tc();
        WaitLiveReadings();
        // Long enough that the run can't end by itself before the test leaves the page.
        TypeInto(p->TextMaxHeatDuration, "20000");
        bool asked = false;
        // The answer is prepared before the question comes up: the box is modal, and nothing could
        // be clicked while it waits.
        Env().Answer("Do you really want to stop logging data?", Desktop::vbNo);
        auto sampler = Sampler([&] {
            // Three points prove that the recording is under way. The asked flag is set before the
            // click because the click runs the event loop, in which this function is called again.
            if (!asked && frmAuxThermocoupleLogging::Exists() && p->IsRunning() && p->PointNum() >= 3) {
                asked = true;
                Click(p->SonicClickHomeBtn);  // No: logging goes on and the page stays
                QVERIFY(p->IsRunning());
                // The answer is changed to Yes, and the same button now ends the recording and
                // goes home.
                Env().Answer("Do you really want to stop logging data?", Desktop::vbYes);
                Click(p->SonicClickHomeBtn);
            }
        });
        Click(p->SonicClickStartBtn);
        QVERIFY(Spin([&] { return asked && modPageStack::ActivePage() == modPageStack::MainPage(); }, 30000));
        // The sampler uses the page and the local flag, so it's stopped before the remaining
        // checks.
        sampler.reset();
        QCOMPARE(Env().Boxes().count("Do you really want to stop logging data?|52|"), 2);
        QVERIFY(!p->IsLoaded());
        // The page being gone doesn't prove that the logger has stopped. The server's own state is
        // asked, and it may need a moment longer.
        auto aux = G().gTestMgr->TaskAuxFcns();
        QVERIFY(Spin([&] { return !aux->RUNNING(); }, 30000));
    }

    // A slow Tt input: Stop comes while Tr is read, the logger takes the
    // abort before Tt and reads Tt for 10 s more, past the page's 5-s wait.
    // Until the late Completed the page stays recording.
    // Real time: the page's wait for the engine counts real time (the engine runs in the server, a
    // process of its own, whose late answer no clock of the page can bring forward), so the test
    // takes as long as the hold it sets against that wait.
    void abortTimedOutKeepsRecordingUntilCompleted() {
        StartProgram();
        Open(Tc());
        frmAuxThermocoupleLogging* p = Tc();
        WaitLiveReadings();
        TickTo(p->chkBoxTc(2), true);  // Tr and Tt, no file
        TypeInto(p->TextMaxHeatDuration, "20000");
        Sim::Environment& bench = Sim::Bench();
        // Its destructor takes the delays away when a failed check leaves the test early; the
        // logger would otherwise go on with slow reads during cleanup.
        struct Fast {
            Sim::Environment& b;
            ~Fast() {
                b.SlowTcScans(1, 0);
                b.SlowTcScans(3, 0);
            }
        } fast{bench};
        // Five reads of 400 ms, then five of 2000 ms: a Stop during the first two seconds is
        // answered some ten seconds later, twice as long as the page waits.
        bench.SlowTcScans(1, 400);   // Tr: 5 reads, 2 s
        bench.SlowTcScans(3, 2000);  // Tt: 5 reads, 10 s
        Click(p->SonicClickStartBtn);
        QVERIFY(p->IsRunning());
        // Waits until the read of Tr is being held, so that Stop falls into it and not before the
        // sample.
        QVERIFY(Spin([&] { return bench.tcScanHeld.load() == 1; }, 10000));
        Click(p->SonicClickStopBtn);
        // This message is shown as the bar's simple text, which StatusText doesn't read.
        auto* bar = p->findChild<StatusBar*>();
        QCOMPARE(bar->SimpleText(), QString("Abort timed out."));
        // Still recording: no live readings, no new start, Stop and Help greyed.
        QVERIFY(p->IsRunning());
        QVERIFY(!p->TimerRunning());
        QVERIFY(!p->SonicClickStartBtn->isEnabled() && !p->SonicClickStopBtn->isEnabled());
        QVERIFY(!p->SonicClickHelpBtn->isEnabled());
        // The logger reads Tt after it took the abort (Tr's five reads first).
        QVERIFY2(bench.tcScansHeld.load() > 5, qPrintable(QString::number(bench.tcScansHeld.load())));
        // The key goes to the focused widget when that belongs to this page, as a real key would,
        // and else to the page itself.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyRelease(focus && focus->window() == p ? focus : p, Qt::Key_F3);  // no new start
        QVERIFY(p->IsRunning() && !p->SonicClickStopBtn->isEnabled());
        // With the answer No the page stays, though it has already asked the logger to stop; the
        // question still comes, as the recording isn't over.
        Env().Answer("Do you really want to stop logging data?", Desktop::vbNo);
        Click(p->SonicClickBackArrowBtn);
        QCOMPARE(Env().Boxes().count("Do you really want to stop logging data?|52|"), 1);
        QVERIFY(modPageStack::ActivePage() == p && p->IsRunning());
        // The late Completed: the aborted sample was taken whole, then the
        // page is idle again.
        bench.SlowTcScans(1, 0);
        bench.SlowTcScans(3, 0);
        // This wait ends with the logger's own message. The status text then speaks of the abort
        // and no longer of the wait that ran out.
        QVERIFY2(Spin([&] { return !p->IsRunning(); }, 30000), qPrintable(StatusText(p)));
        QCOMPARE(StatusText(p), QString("User aborted thermocouple logging."));
        // The abort came in the first sample, and that sample still counts. Its Tt value, read
        // after the abort, is at index 0 of the second thermocouple.
        QCOMPARE(p->PointNum(), 1L);
        QVERIFY(std::fabs(p->TcData(2).at(0) - kTt) <= 0.1);
        QVERIFY(p->SonicClickStartBtn->isEnabled() && !p->SonicClickStopBtn->isEnabled());
        QVERIFY(p->SonicClickHelpBtn->isEnabled() && p->SonicClickGraphBtn->isEnabled());
        QVERIFY(p->TimerRunning());
        // The field is emptied by hand, so the text that returns can come from a new live reading
        // alone.
        p->lblDataTempFld(0)->clear();
        QVERIFY(Spin([&] { return !p->lblDataTempFld(0)->text().isEmpty(); }, 10000));
        // Leaving asks no more.
        Click(p->SonicClickBackArrowBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        // The count is still the one question from before: an idle page is left without asking.
        QCOMPARE(Env().Boxes().count("Do you really want to stop logging data?|52|"), 1);
        QVERIFY(!p->IsLoaded());
    }

    // ------------------------------------------------------------ resistance comparison

    void resistanceComparisonOfTheEnginesFile() {
        // The wind tunnel is started first because its link path goes into the ports file, which
        // StartProgram writes as COM1.
        Sim::SimAccessory tunnel(Sim::SimAccessory::Kind::WindTunnel);
        QString err;
        QVERIFY2(tunnel.Start(&err), qPrintable(err));
        // Tr on the sink: the engine's resistances are the device's.
        StartProgram("[Ports]\r\nCOM1=" + tunnel.LinkPath().toLocal8Bit() + "\r\n", false);
        // A resistance run at two flows, written by the real engine.
        auto sys = G().gTestMgr->System();
        TestTypes type = kTestResist;
        Variant info;
        // The server fills in a complete setup array, and the lines below change some of its
        // elements in place through the reference. WriteSetupFile then gets the same Variant back.
        sys->GetSetupData(type, info);
        VBArray& a = info.array();
        a.set(kSFileName, Variant(QStringLiteral("RT1.stp")));
        a.set(kSFileComment, Variant(QStringLiteral("simulated diode")));
        a.set(kSDevType, Variant(int16_t(1)));
        VBArray cal(VarType::Variant, 1, 8, 1, 2);
        for (int ch = 1; ch <= 8; ++ch) {
            // Channel 1 has the slope -500 and the offset 350. At the simulated device's 0.65 V
            // this gives -325 + 350 = 25 degC, which matches Vj25 in SimIni.
            cal.set(ch, 1, Variant(ch == 1 ? -500.0f : 0.0f));
            cal.set(ch, 2, Variant(ch == 1 ? 350.0f : 0.0f));
        }
        a.set(kSCalibArray, Variant(cal));
        a.set(kSRMeasureDelay, Variant(int16_t(100)));
        a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
        a.set(kSRFullDataFile, Variant(false));
        a.set(kSRConditions, Variant(int32_t(kResistCondList)));
        // Four conditions: the settings 2 and 3 at a flow of 100, then the same two at 300. This
        // is why at least four records and two flows are expected later.
        a.set(kSRListSetup, PackedList({"1,2,100,,1,0,0,0,0,0,0,0,", "2,3,100,,1,0,0,0,0,0,0,0,",
                                        "3,2,300,,1,0,0,0,0,0,0,0,", "4,3,300,,1,0,0,0,0,0,0,0,"}));
        sys->WriteSetupFile(type, info);
        Rpc::WithEvents<_clsTestResist> sink;
        QStringList events;
        // The handlers just note what arrives, in order, so that a failed wait can print the whole
        // course of the run.
        sink.events().onCompleted = [&](bool) { events << "Completed"; };
        sink.events().onAbort = [&](Variant& m) { events << "Abort:" + VB::CStr(m); };
        sink.events().onUserMsg = [&](const QString& m, bool) { events << "Msg:" + m; };
        sink.events().onEndTst = [&](bool more) { events << (more ? "EndTst+" : "EndTst"); };
        sink.Set(G().gTestMgr->TestResist());
        auto phase = [&](std::initializer_list<Variant> items) {
            // The array starts at 0 but is filled from 1, so element 0 stays empty. The result is
            // the error text of SetUp, empty on success.
            VBArray in = VBArray::Variants(0, int(items.size()));
            int i = 1;
            for (const Variant& v : items) in.set(i++, v);
            QString e;
            sink->SetUp(Variant(in), e);
            return e;
        };
        // Both setup phases have to succeed, in this order, before the run is started.
        QCOMPARE(phase({Variant(int16_t(kResistSetup1)), Variant(false), Variant(int16_t(kPwrCtrlAutoWatt))}), QString());
        QCOMPARE(phase({Variant(int16_t(kResistSetup3)), Variant(false), Variant(false), Variant(int16_t(0))}), QString());
        sink->Run(false);
        // An abort ends the wait as well; the next check then fails at once and shows the events,
        // without waiting out the 55 s.
        QVERIFY2(Spin([&] { return events.contains("Completed") || events.join(",").contains("Abort"); }, 55000),
                 qPrintable(events.join(",")));
        QVERIFY2(events.contains("Completed"), qPrintable(events.join(",")));
        // Completed may arrive while the engine is still finishing, so its running flag is awaited
        // too.
        QVERIFY(Spin([&] { return !sink->RUNNING(); }, 10000));
        // The connection is dropped here, as its handlers write to a list local to this test.
        sink.Reset();

        frmAuxResistanceComparison* p = &frmAuxResistanceComparison::Instance();
        Open(p);
        // The file is loaded while the event loop runs, so both the end of loading and the
        // presence of rows are awaited.
        QVERIFY2(Spin([&] { return !p->Loading() && p->gridData->Rows() > 0; }, 20000), qPrintable(StatusText(p)));
        QVERIFY(!p->cbDataFolder->Text().isEmpty());
        QCOMPARE(p->cbDataFNames->Text(), QString("Run1_Eqx.txt"));
        const auto& recs = p->DataRecords();
        QVERIFY2(recs.size() >= 4, qPrintable(QString::number(recs.size())));
        // The grid shows all lines of the file, not just the data. A record's line counts from 1,
        // hence the - 1 for the grid row, and text lines such as the first have no plot choice.
        QCOMPARE(p->gridData->Rows(), int(p->DataLines().size()));
        QCOMPARE(p->gridData->CellText(recs[0].Line - 1, 0), QString("None"));
        QCOMPARE(p->gridData->Columns(0).CellStyleSet(recs[0].Line - 1), QString("detail"));
        QCOMPARE(p->gridData->CellText(0, 0), QString());
        // Rows of both flows to plots 1 and 3, by flow.
        QList<float> flows;
        // The first flow met goes to plot 1 and the other to plot 3. Plot 2 is left out on
        // purpose: the curves are numbered 1 and 2 without a gap, while their names keep the
        // chosen plot numbers.
        for (const auto& r : recs) {
            if (!flows.contains(r.AirSpeed)) flows << r.AirSpeed;
            ChooseInCell(p->gridData, r.Line - 1, 0, r.AirSpeed == flows.first() ? "1" : "3");
        }
        QCOMPARE(flows.size(), 2);
        // Legends cancelled: the collected labels stay.
        auto cancel = kestrel::test::AnswerDialog<frmAuxResistanceComparisonLegends>([](frmAuxResistanceComparisonLegends* d) {
            QCOMPARE(d->LblLegendPlot(0)->text(), QString("Plot 1"));
            QCOMPARE(d->LblLegendPlot(1)->text(), QString("Plot 3"));
            // Two curves were collected, so the third legend box is greyed.
            QVERIFY(!d->TxtGraphLegend(2)->isEnabled());
            // The typed text must not reach the graph, because the dialog is cancelled; the names
            // checked below are still the plots' own.
            TypeInto(d->TxtGraphLegend(0), "ignored");
            d->grab().save(Shots() + "frmAuxResistanceComparisonLegends.png");
            Click(d->SonicClickCancelBtn);
        });
        Shot(p);
        Click(p->SonicClickGraphBtn);
        QVERIFY(Spin([&] { return cancel->Answered(); }, 10000));
        QVERIFY(WaitActive(&frmTestGraphTiles::Instance()));
        // The type handed over follows the axis: 21 here against air flow, 20 further down against
        // power, and 22 in the next test for speeds in m/s.
        QCOMPARE(p->HandedType(), 21);
        const ResistCompareData& d = p->HandedData();
        QCOMPARE(d.NumCurves, 2);
        QCOMPARE(*d.Names, (QStringList{"Plot 1", "Plot 3"}));
        QCOMPARE(p->HandedSaveName(), QString("Run1_Eqx"));
        // Counts the points of curve 1 while walking the records in file order, which is the order
        // the curve has to keep.
        int k1 = 0;
        for (const auto& r : recs)
            if (r.AirSpeed == flows.first()) {
                ++k1;
                QCOMPARE(float(d.Values(1, 1, k1)), r.AirSpeed);
                QCOMPARE(float(d.Values(1, 2, k1)), r.Resistance);
            }
        QCOMPARE(int(d.Counts(1)), k1);
        Shot(&frmTestGraphTiles::Instance(), "frmTestGraphTiles-resistcompare");
        // Back: the file, grid and choices are kept; against power, legends OK.
        modPageStack::GoBack();
        QVERIFY(WaitActive(p));
        QCOMPARE(p->gridData->CellText(recs[0].Line - 1, 0), QString("1"));
        TickTo(p->optGrType(1), true);
        auto ok = kestrel::test::AnswerDialog<frmAuxResistanceComparisonLegends>([](frmAuxResistanceComparisonLegends* d) {
            TypeInto(d->TxtGraphLegend(0), "100 ft/min");
            Click(d->SonicClickOKBtn);
        });
        Click(p->SonicClickGraphBtn);
        QVERIFY(Spin([&] { return ok->Answered(); }, 10000));
        QCOMPARE(p->HandedType(), 20);
        // After OK the names are the boxes' texts as they stand. The second box was not filled in,
        // so its legend is empty and doesn't fall back to Plot 3.
        QCOMPARE(*p->HandedData().Names, (QStringList{"100 ft/min", ""}));
        // Against power the horizontal values are the records' powers, though the same rows were
        // chosen as before.
        QCOMPARE(float(p->HandedData().Values(1, 1, 1)), recs[0].Power);
        modPageStack::GoBack();
        QVERIFY(WaitActive(p));
        // A Plot # is one of the drop-down's: "None" or 1 to 5.
        ChooseInCell(p->gridData, recs[0].Line - 1, 0, "4");
        QCOMPARE(p->gridData->CellText(recs[0].Line - 1, 0), QString("4"));
        for (const QString& v : p->gridData->Columns(0).ValueList())
            QVERIFY2(v == "None" || (v.toInt() >= 1 && v.toInt() <= 5), qPrintable(v));
        // Clear puts every row back to "None"; nothing to plot then.
        Click(p->SonicClickClearBtn);
        // Clear resets the choices but keeps the file in the grid.
        QCOMPARE(p->gridData->CellText(recs[0].Line - 1, 0), QString("None"));
        Click(p->SonicClickGraphBtn);
        QCOMPARE(Env().Boxes().last().section('|', 0, 0), QString("Please select some data points to graph."));
    }

    void resistanceComparisonUnitsAndFailedLoad() {
        StartProgram();
        // Two tables of one file, in m/s and in ft/min.
        const QByteArray sep = QByteArray(75, '-') + "\r\n";
        const QByteArray head = "Ch# |Power(W)| Tj | Vj | Tr | Ts | Tt | I-Rjx | A-Rjx\r\n";
        // Builds one test table as text. The wind line is the part that varies in its unit, and
        // the page has to take the unit of the rows below from it.
        auto block = [&](const QByteArray& wind, const QByteArray& row) {
            return sep + "Test #1 of 2:  d\r\n Wind       : " + wind + "   S/N: K7:1042  7.1.2\r\n" + head + row +
                   "Power: (VportV, VportI, IportV, IportI) = 12.00V\r\n";
        };
        Env().WriteFile(Folders::Resolve(G().gDataDir + "Resist/Mix/Mix_Eqx.txt"),
                        block("1.5 m/s", " 1  |  2.000 |   35.0 |  0.630 |   25.0 |    |    |    5.000    |    5.000\r\n") +
                            block("200 ft/min", " 1  |  3.000 |   40.0 |  0.620 |   25.0 |    |    |    4.000    |    4.000\r\n"));
        // A second file of the folder, which goes before it is chosen.
        Env().WriteFile(Folders::Resolve(G().gDataDir + "Resist/Mix/Zed_Eqx.txt"),
                        block("1.5 m/s", " 1  |  2.000 |   35.0 |  0.630 |   25.0 |    |    |    5.000    |    5.000\r\n"));
        frmAuxResistanceComparison* p = &frmAuxResistanceComparison::Instance();
        Open(p);
        QVERIFY2(Spin([&] { return !p->Loading() && p->DataRecords().size() == 2; }, 20000), qPrintable(StatusText(p)));
        QCOMPARE(p->cbDataFNames->Text(), QString("Mix_Eqx.txt"));
        // A copy, since it is still needed after the later load that fails.
        const auto recs = p->DataRecords();
        QVERIFY(recs[0].Metric && !recs[1].Metric);
        // With the defaults ticked no legends dialog is expected: none is answered in this test,
        // and the handed type can be read right after the click.
        TickTo(p->ChkUseDefaults, true);
        ChooseInCell(p->gridData, recs[0].Line - 1, 0, "1");
        Click(p->SonicClickGraphBtn);
        QCOMPARE(p->HandedType(), 22);
        modPageStack::GoBack();
        QVERIFY(WaitActive(p));
        // The first row is still on plot 1, so adding the ft/min row makes the choice mixed,
        // although the two rows are on different plots.
        ChooseInCell(p->gridData, recs[1].Line - 1, 0, "2");
        // The type is noted before the click to show that the refusal hands nothing new to the
        // graph window.
        const int before = p->HandedType();
        Click(p->SonicClickGraphBtn);
        QCOMPARE(Env().Boxes().last().section('|', 0, 0),
                 QString("Rows with air speeds in m/s and in ft/min cannot be plotted together."));
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(p));
        QCOMPARE(p->HandedType(), before);
        // A file that cannot be read.
        QFile::remove(Folders::Resolve(G().gDataDir + "Resist/Mix/Zed_Eqx.txt"));
        Choose(p->cbDataFNames, "Zed_Eqx.txt");
        QVERIFY(Spin([&] { return !p->Loading(); }, 20000));
        QCOMPARE(StatusText(p), QString("File Load failed!"));
        QCOMPARE(p->gridData->CellText(recs[1].Line - 1, 0), QString("2"));  // the grid keeps its content
    }

private:
    // The program and arguments of each recorded launch, oldest first; init empties the list
    // before each test.
    QList<QPair<QString, QStringList>> mLaunches;
};

KESTREL_QTEST_MAIN(AuxPagesTest)
#include "test_AuxPages.moc"
