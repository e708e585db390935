// Files of the data folders: RC model files written and read back, graph file
// paths and tags, the copy of a setup's data, and the file lists of the pages.
#include "MainPageTestSupport.h"

#include "interface/generated/Enums.h"
#include "ui/forms/ComboBox.h"
#include "ui/shell/modCopySetupData.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modRcModelFiles.h"

#include <QtTest>

using namespace modRcModelFiles;

// Tests the routines that read, write, name, copy and list measurement data, mostly on real files.
// A test that needs files builds its own DataRoot, puts its files below it, calls one module and
// compares the returned text, the file contents or the entries of a combo box. Errors arrive in
// two ways, as a returned string or as a message box caught by MsgBoxLog, so several tests check
// both. Current setup, test type and comparison folder are passed through modGlobals, and two
// modules take hooks that stay installed until they are replaced with an empty value.
class DataFilesTest : public QObject {
    Q_OBJECT
private slots:
    void rcModelWrittenAndReadBack() {
        DataRoot root;
        MsgBoxLog log;
        const QString base = root.Data(QStringLiteral("Analysis/Fan"));
        // The values mix a negative number, small exponents and 8e12, because the file is text and
        // the same doubles must come back from it.
        const std::vector<double> cr{0.5, 1.25, -2e-7, 3}, cc{1e-3, 0.02, 4.5, 100};
        const std::vector<double> fr{0.1, 0.2, 0.3, 0.4}, fc{5, 6, 7, 8e12};
        WriteFosterCauerRcModelFile(base, cr, cc, fr, fc);
        QVERIFY(log.boxes.isEmpty());
        const QString path = base + QStringLiteral("_RCModel.txt");
        const QList<QByteArray> lines = ReadFile(path).split('\n');
        // Two headings and two times four stages make ten lines; split adds an empty piece after
        // the last line end, which gives 11.
        QCOMPARE(lines.size(), 11);  // ten lines, each ended by CR LF
        QVERIFY(lines[0].startsWith("CauerRC: 4"));
        QVERIFY(lines[5].startsWith("FosterRC: 4"));
        std::vector<double> r, c;
        int16_t n = 0;
        // The last argument picks the network, true for Cauer and false for Foster. The name may
        // lack the _RCModel.txt ending, as here, or be the full path, as in the second read.
        QCOMPARE(ReadRcModelFile(base, r, c, n, true), QString());
        QCOMPARE(int(n), 4);
        QCOMPARE(r, cr);
        QCOMPARE(c, cc);
        QCOMPARE(ReadRcModelFile(path, r, c, n, false), QString());
        QCOMPARE(r, fr);
        QCOMPARE(c, fc);
    }

    void rcModelUnequalNetworksAreRefused() {
        DataRoot root;
        MsgBoxLog log;
        const QString base = root.Data(QStringLiteral("Analysis/Odd"));
        // Two Cauer stages meet one Foster stage. The writer must refuse this before it leaves a
        // file behind, which the check for the missing file proves.
        WriteFosterCauerRcModelFile(base, {1, 2}, {1, 2}, {1}, {1});
        QCOMPARE(log.Prompts(), QStringList{QStringLiteral("Error in WriteFosterCauerRcModelFile: Cauer and Foster RC "
                                                           "models do not have equal numbers of stages")});
        QVERIFY(!QFile::exists(base + QStringLiteral("_RCModel.txt")));
    }

    void rcModelReadErrors_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("cauer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("stages");
        QTest::newRow("cauer only") << QByteArray("CauerRC: 3\r\n 1 2\r\n 3 4\r\n 5 6\r\n") << true << "" << 3;
        // The same file asked for its Foster network: the read names the missing network and
        // returns 0 stages rather than handing over the Cauer values.
        QTest::newRow("cauer only read as foster") << QByteArray("CauerRC: 3\r\n 1 2\r\n 3 4\r\n 5 6\r\n") << false
                                                   << "No Foster model found." << 0;
        QTest::newRow("count 0") << QByteArray("CauerRC: 0\r\n") << true << "Model file has only stages." << 0;
        // The heading promises five stages but four lines follow, so the count in the heading is
        // checked against the lines present.
        QTest::newRow("short") << QByteArray("CauerRC: 5\r\n1 2\r\n3 4\r\n5 6\r\n7 8\r\n") << true
                               << "Error: RC model file does not have 5 stages." << 0;
        // Counts beyond an int are taken as read, not wrapped round.
        QTest::newRow("count beyond an int") << QByteArray("CauerRC: 3000000000\r\n1 2\r\n") << true
                                             << "Error: RC model file does not have 3000000000 stages." << 0;
        QTest::newRow("negative count beyond an int") << QByteArray("CauerRC: -3000000000\r\n") << true
                                                      << "Model file has only-3000000000 stages." << 0;
        QTest::newRow("no sections") << QByteArray("nothing here\r\n") << true << "No Cauer or Foster models found." << 0;
        // The first read already meets the end of the file. The routine returns the run-time error
        // text, with its own name in front, instead of throwing.
        QTest::newRow("empty file") << QByteArray() << true << "Error in ReadRcModelFile: Input past end of file" << 0;
        QTest::newRow("not a number") << QByteArray("CauerRC: 1\r\n1 abc\r\n") << true
                                      << "Error in ReadRcModelFile: Type mismatch" << 0;
        // Commas separate the two values as well as blanks do, and the Foster section may stand
        // before the Cauer section.
        QTest::newRow("comma separated") << QByteArray("FosterRC: 2\r\n1,2\r\n3,4\r\nCauerRC: 2\r\n5 6\r\n7 8\r\n")
                                         << false << "" << 2;
        // The heading agrees with the 302 lines that follow, so the refusal comes from the number
        // of stages and not from missing lines.
        QByteArray big("CauerRC: 302\r\n");
        for (int i = 0; i < 302; ++i) big += "1 2\r\n";
        QTest::newRow("302 stages") << big << true << "Error in ReadRcModelFile: Subscript out of range" << 0;
    }
    void rcModelReadErrors() {
        QFETCH(QByteArray, text);
        QFETCH(bool, cauer);
        QFETCH(QString, error);
        QFETCH(int, stages);
        DataRoot root;
        const QString path = root.Data(QStringLiteral("Analysis/M_RCModel.txt"));
        WriteFile(path, text);
        std::vector<double> r, c;
        // A start value of -1 shows up a read that returns without setting the count.
        int16_t n = -1;
        QCOMPARE(ReadRcModelFile(path, r, c, n, cauer), error);
        // Count and array sizes are compared for successful reads and for the two answers that
        // name one missing network. The other error rows check the message alone; "No Cauer or
        // Foster models found." is among them, since it ends in "models found.".
        if (error.isEmpty() || error.endsWith(QLatin1String(" model found."))) {
            QCOMPARE(int(n), stages);
            QCOMPARE(int(r.size()), stages);
        }
    }

    void missingFileIsReported() {
        DataRoot root;
        std::vector<double> r, c;
        int16_t n = 0;
        QCOMPARE(ReadRcModelFile(root.Data(QStringLiteral("Analysis/None")), r, c, n, true),
                 QStringLiteral("Error in ReadRcModelFile: File not found"));
    }

    // A Foster-only file gets its Cauer section from the conversion.
    void fosterOnlyFileIsCompleted() {
        DataRoot root;
        MsgBoxLog log;
        const QString path = root.Data(QStringLiteral("Analysis/F_RCModel.txt"));
        WriteFile(path, "FosterRC: 2\r\n 1 10 \r\n 2 20 \r\n");
        // The conversion writes cr and cc by index without sizing them, so the reader must pass
        // them in with as many stages as fr. Resistances 1 and 2 become 2 and 4, capacitances 10
        // and 20 become 5 and 10; the empty string reports success.
        SetFosterToCauer([](const std::vector<double>& fr, const std::vector<double>& fc, std::vector<double>& cr,
                            std::vector<double>& cc) {
            for (size_t i = 0; i < fr.size(); ++i) {
                cr[i] = fr[i] * 2;
                cc[i] = fc[i] / 2;
            }
            return QString();
        });
        std::vector<double> r, c;
        int16_t n = 0;
        QCOMPARE(ReadRcModelFile(path, r, c, n, true), QString());
        QCOMPARE(r, (std::vector<double>{2, 4}));
        QCOMPARE(c, (std::vector<double>{5, 10}));
        // The converted section is also written back to the file, ahead of the Foster section, and
        // not just returned.
        QVERIFY(ReadFile(path).startsWith("CauerRC: 2 \r\n 2  5 \r\n"));
        QVERIFY(log.boxes.isEmpty());

        // Without a conversion the file stays as it was and asking for the
        // Cauer network is an error, not the Foster stages.
        SetFosterToCauer({});
        // The first half of the test has rewritten the file, so the Foster-only text is put back.
        WriteFile(path, "FosterRC: 2\r\n 1 10 \r\n 2 20 \r\n");
        // A left-over count of 5 and the filled arrays from the first read make sure that the
        // failing read resets all three results.
        n = 5;
        QCOMPARE(ReadRcModelFile(path, r, c, n, true), QStringLiteral("No Cauer model found."));
        QCOMPARE(int(n), 0);
        QVERIFY(r.empty() && c.empty());
        // The log was empty before this read, so the failed completion shows the operator one box
        // besides returning its error.
        QCOMPARE(log.boxes.size(), 1);
        QCOMPARE(ReadFile(path), QByteArray("FosterRC: 2\r\n 1 10 \r\n 2 20 \r\n"));
        QCOMPARE(ReadRcModelFile(path, r, c, n, false), QString());
        QCOMPARE(r, (std::vector<double>{1, 2}));
    }

    // A write that fails on its way (a capacitance missing) leaves the file
    // as it was: the sections go to a temporary file that is renamed at the end.
    void failedWriteKeepsTheOldFile() {
        DataRoot root;
        MsgBoxLog log;
        const QString base = root.Data(QStringLiteral("Analysis/Keep"));
        const QString path = base + QStringLiteral("_RCModel.txt");
        WriteFile(path, "CauerRC: 1\r\n 1 2 \r\nFosterRC: 1\r\n 3 4 \r\n");
        // Both resistance lists have two entries, so this is not the case of unequal networks. The
        // second Foster stage has no capacitance, and the write fails after earlier stages have
        // been handled.
        WriteFosterCauerRcModelFile(base, {1, 2}, {1, 2}, {5, 6}, {7});
        QCOMPARE(log.boxes.size(), 1);
        QVERIFY(log.Prompts().value(0).startsWith(QStringLiteral("Error in WriteFosterCauerRcModelFile: ")));
        QCOMPARE(ReadFile(path), QByteArray("CauerRC: 1\r\n 1 2 \r\nFosterRC: 1\r\n 3 4 \r\n"));
        // The old file must be the sole file in the folder: the failed write has to remove its
        // temporary file too.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"Keep_RCModel.txt"});
    }

    void graphTags() {
        // Several graph numbers share a tag, such as 21 and 22 or 31 and 39. An empty tag, as for
        // 0, 16 and 51, is a regular answer and no error.
        const QList<std::pair<int, QString>> tags = {{1, "_dTj"},     {5, "_Tj"},       {11, "_C_HtgSim"},
                                                     {16, ""},        {21, "_SSAir"},   {22, "_SSAir"},
                                                     {31, "_HtgSim"}, {39, "_HtgSim"},  {40, "_DSF"},
                                                     {44, "_CSF"},    {45, "_RCModel"}, {50, "_PCycZrel"},
                                                     {51, ""},        {52, "_PCycSim"}, {0, ""}};
        for (const auto& [type, tag] : tags) QCOMPARE(modDataFolders::AnalysisSuffix(type), tag);
    }

    // A path is put together from a folder chosen by graph number and test type, the base name,
    // the graph's tag, the caller's suffix and the extension. The checks run in sequence, since
    // each uses the globals as the lines before it left them.
    void graphFilePaths() {
        DataRoot root;
        auto& g = modGlobals::G();
        using modDataFolders::GraphFilePath;
        // A comparison puts the heating curve under the comparison's folder.
        g.gCompareFolder = Variant(QStringLiteral("CmpSet"));
        QCOMPARE(GraphFilePath(9, "Run", "", ".jpg", 0, "Pump"), root.Data("Heating/CmpSet/Run_Hc.jpg"));
        // Nothing in the test makes this folder, so asking for the path creates it. Callers can
        // write to the path at once.
        QVERIFY(QFileInfo(root.Data("Heating/CmpSet")).isDir());
        g.gCompareFolder = Variant(QString());
        QCOMPARE(GraphFilePath(9, "Run", "", ".jpg", 0, "Pump"), root.Data("Heating/Pump/Run_Hc.jpg"));
        // No data folder of its own for power cycling.
        g.gCurrTestType = kTestPowerCycle;
        // Graph 1 takes its parent folder from the current test type. Here the set folder lies
        // directly in the data folder, and the name is Cyc + _dTj + _Test2 + .bmp; with
        // kTestResist the same graph goes below Resist.
        QCOMPARE(GraphFilePath(1, "Cyc", "_Test2", ".bmp", 0, "Set"), root.Data("Set/Cyc_dTj_Test2.bmp"));
        g.gCurrTestType = kTestResist;
        QCOMPARE(GraphFilePath(1, "R", "", ".jpg", 0, "Set"), root.Data("Resist/Set/R_dTj.jpg"));
        // Unique names.
        WriteFile(root.Data("Resist/Run7/Run7_Tj_Ch3.jpg"));
        // The fifth argument asks for a free name. Run7_Tj_Ch3.jpg exists, so _1 is added; with 0
        // the next line gets the taken name back.
        QCOMPARE(GraphFilePath(5, "Run7", "_Ch3", ".jpg", 1, "Run7"), root.Data("Resist/Run7/Run7_Tj_Ch3_1.jpg"));
        QCOMPARE(GraphFilePath(5, "Run7", "_Ch3", ".jpg", 0, "Run7"), root.Data("Resist/Run7/Run7_Tj_Ch3.jpg"));
        // Graph 30 ignores the folder argument "x" and goes straight into Calib.
        QCOMPARE(GraphFilePath(30, "K", "", ".jpg", 0, "x"), root.Data("Calib/K.jpg"));
        // Graph 50 goes to PowerCycle although the current test type is still kTestResist: its
        // folder depends on the graph number.
        QCOMPARE(GraphFilePath(50, "P", "", ".jpg", 0, "S"), root.Data("PowerCycle/S/P_PCycZrel.jpg"));
        // The SOA page names its folder and writes its coordinates there.
        QString coords;
        // The second function supplies the folder name in place of the argument "ignored". The
        // third receives the folder with its closing slash, so folder and base can be joined
        // directly.
        modDataFolders::SetAnalysisFolderSources(
            {nullptr, [] { return QStringLiteral("SoaSet"); },
             [&coords](const QString& folder, const QString& base) { coords = folder + base; }});
        QCOMPARE(GraphFilePath(47, "Soa", "", ".jpg", 0, "ignored"), root.Data("Analysis/SoaSet/Soa.jpg"));
        QCOMPARE(coords, root.Data("Analysis/SoaSet/Soa"));
        // The hook holds a reference to the local coords, so it has to go before the method ends.
        modDataFolders::SetAnalysisFolderSources({});
    }

    void nextResistanceFileName() {
        DataRoot root;
        auto& g = modGlobals::G();
        // The file name field of the setup data says which folder below Resist is searched for
        // taken names.
        VBArray s = VBArray::Variants(0, 31);
        s.set(kSFileName, Variant(QStringLiteral("Pump")));
        g.gSetupData = Variant(s);
        using modDataFolders::NextResDataFileName;
        QCOMPARE(NextResDataFileName("Pump3_Res.txt"), QStringLiteral("Pump3_Res.txt"));
        WriteFile(root.Data("Resist/Pump/Pump3_Res.txt"));
        WriteFile(root.Data("Resist/Pump/Pump3_1_Res.txt"));
        // Pump3_Res.txt and Pump3_1_Res.txt are taken, so the counter reaches 2. It goes in front
        // of _Res, which keeps the ending by which result files are found.
        QCOMPARE(NextResDataFileName("Pump3_Res.txt"), QStringLiteral("Pump3_2_Res.txt"));
        QCOMPARE(NextResDataFileName("Pump3.txt"), QStringLiteral("Pump3.txt"));
        QCOMPARE(NextResDataFileName(""), QString());
    }

    void folderNames() {
        using namespace modDataFolders;
        // Backslashes and slashes both count as separators on whatever platform the test runs. A
        // file in the root of a drive yields "C:", a bare file name yields an empty string.
        QCOMPARE(ParentFolderName("D:\\Data\\Heating\\Pump3\\Pump3_TDat.xml"), QStringLiteral("Pump3"));
        QCOMPARE(ParentFolderName("C:\\x.txt"), QStringLiteral("C:"));
        QCOMPARE(ParentFolderName("/data/Heating/Pump3/a.xml"), QStringLiteral("Pump3"));
        QCOMPARE(ParentFolderName("x.txt"), QString());
        QString folder = "unchanged", file = "unchanged";
        SplitFolderAndName("C:\\Models\\Fan\\Fan_RCModel.txt", folder, file);
        QCOMPARE(folder, QStringLiteral("Fan"));
        QCOMPARE(file, QStringLiteral("Fan_RCModel"));
        SplitFolderAndName("C:\\Fan.txt", folder, file);
        QCOMPARE(folder, QStringLiteral("C:"));
        QCOMPARE(file, QStringLiteral("Fan"));
        // A path without a folder must leave the folder variable alone, so it is given a text that
        // would show a change.
        folder = file = "unchanged";
        SplitFolderAndName("Fan.txt", folder, file);
        QCOMPARE(folder, QStringLiteral("unchanged"));
    }

    // The data of setup Dev on real folders.
    void copySetupData() {
        DataRoot root;
        MsgBoxLog log;
        using namespace modCopySetupData;
        // This file without an extension is the setup itself; without it nothing is copied, as the
        // Ghost case below shows.
        WriteFile(root.Data("Dev"), "setup");
        WriteFile(root.Data("Calib/Dev_Cal.txt"));
        // The files that follow include ones to be left out: a .~ file, a spreadsheet and the
        // calibration of another setup.
        WriteFile(root.Data("Calib/Dev_Cal.~"));
        WriteFile(root.Data("Calib/Dev_Cal.xls"));
        WriteFile(root.Data("Calib/Other_Cal.txt"));
        WriteFile(root.Data("Resist/Dev/Dev_Res.txt"));
        WriteFile(root.Data("Resist/Dev/Dev_Res.xls"));
        WriteFile(root.Data("Resist/Dev/Dev_Tj.jpg"));
        for (const char* f : {"Dev_Htgchar.txt", "Dev_Htgchar.xls", "Dev.xml", "Dev_TDat1.txt", "Dev_TZMets.txt",
                              "Dev_Notes.xls"})
            WriteFile(root.Data(QStringLiteral("Heating/Dev/") + QString::fromLatin1(f)));
        QDir().mkpath(root.Data("Pulse/Dev"));  // an empty folder gets no copy
        WriteFile(root.Data("CalCerts/Dev/KS7CAL_C1.txt"));
        const QString dest = root.dir.path() + QStringLiteral("/Stick/");
        QDir().mkpath(dest);

        QVERIFY(CopySetupManifest("Dev", dest, {false, false, false}));
        auto listed = [&](const QString& rel) {
            QStringList l = QDir(dest + rel).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            return l;
        };
        QCOMPARE(listed("Dev"), (QStringList{"Calib", "Heating", "Resist"}));
        QCOMPARE(listed("Dev/Calib"), QStringList{"Dev_Cal.txt"});
        QCOMPARE(listed("Dev/Resist"), QStringList{"Dev_Res.txt"});
        QCOMPARE(listed("Dev/Heating"), QStringList{"Dev_Htgchar.txt"});

        // The second run goes into the same folder and must accept the files already there.
        // Spreadsheets and pictures now come along, yet Dev_Htgchar.xls stays behind while
        // Dev_Notes.xls is copied.
        QVERIFY(CopySetupManifest("Dev", dest, {false, true, true}));
        QCOMPARE(listed("Dev/Calib"), (QStringList{"Dev_Cal.txt", "Dev_Cal.xls"}));
        QCOMPARE(listed("Dev/Resist"), (QStringList{"Dev_Res.txt", "Dev_Res.xls", "Dev_Tj.jpg"}));
        QCOMPARE(listed("Dev/Heating"), (QStringList{"Dev_Htgchar.txt", "Dev_Notes.xls"}));
        QVERIFY(log.boxes.isEmpty());

        // A setup without its setup file copies nothing and says nothing.
        QVERIFY(!CopySetupManifest("Ghost", dest, {false, true, true}));
        QCOMPARE(listed("Ghost"), QStringList());
        QVERIFY(log.boxes.isEmpty());
        // An empty setup name judges calibration files by their ending alone.
        const QString other = root.dir.path() + QStringLiteral("/Other/");
        QDir().mkpath(other + "Calib");
        QVERIFY(CopySetupFolderFiles(kDirCalib, {false, false, false}, root.Data("Calib/"), other + "Calib/", ""));
        QCOMPARE(QDir(other + "Calib").entryList(QDir::Files, QDir::Name), (QStringList{"Dev_Cal.txt", "Other_Cal.txt"}));
        // A destination that cannot be created is reported.
        QVERIFY(!CopySetupManifest("Dev", root.dir.path() + QStringLiteral("/No/Such/"), {false, true, true}));
        QCOMPARE(log.boxes.size(), 1);
        QVERIFY(log.boxes[0].prompt.startsWith(QStringLiteral("CopySetupManifest Error: ")));
    }

    void recentFileList() {
        DataRoot root;
        // Fixed times one minute apart make the order by age independent of how fast the files are
        // written.
        const QDateTime t0(QDate(2026, 1, 1), QTime(8, 0));
        const QStringList names = {"Alpha", "Beta", "Gamma", "Delta", "Eps", "Zeta", "Eta"};
        for (int i = 0; i < names.size(); ++i) WriteFile(root.Data(names[i]), "s", t0.addSecs(60 * i));
        // These two are the newest files but do not have the form of a setup name, so they must
        // not take places in the list.
        WriteFile(root.Data("Eta_PPPrm.dat"), "p", t0.addSecs(3600));
        WriteFile(root.Data("Old.txt"), "x", t0.addSecs(7200));
        ComboBox recent(QStringLiteral("cboSetupFile_1"));
        // Seven setups exist and five are shown, newest first: Eta at minute 6 down to Gamma at
        // minute 2. Beta and Alpha fall out, and Delta is selected because it is among the five.
        modFileLists::FillRecentFileCombo(&recent, QString(), modFileLists::kSetupSuffix, QStringLiteral("Delta"), 0);
        QStringList shown;
        for (int i = 0; i < recent.ListCount(); ++i) shown << recent.List(i);
        QCOMPARE(shown, (QStringList{"Eta", "Zeta", "Eps", "Delta", "Gamma"}));
        QCOMPARE(recent.Text(), QStringLiteral("Delta"));
        // A current name with its suffix is not found.
        WriteFile(root.Data("Resist/Pump/Run1_Res.txt"), "r", t0);
        ComboBox all(QStringLiteral("cboDataFile_0"));
        // The full list does accept a current name with its suffix, in any case of letters:
        // Run1_res.TXT selects the entry Run1.
        modFileLists::FillFileCombo(&all, "Resist/Pump/", "_Res.txt", "Run1_res.TXT", QString(), true);
        QCOMPARE(all.ListCount(), 1);
        QCOMPARE(all.List(0), QStringLiteral("Run1"));
        QCOMPARE(all.Text(), QStringLiteral("Run1"));
        modFileLists::FillRecentFileCombo(&recent, "Resist/Pump/", "_Res.txt", "Run1_Res.txt", 10);
        QCOMPARE(recent.List(0), QStringLiteral("Run1"));
        QCOMPARE(recent.Text(), QString());
        // Exclusions and the drop-down list style.
        ComboBox list(QStringLiteral("cboList"), vbComboDropdownList);
        // The exclusion "ta" drops Beta, Delta, Zeta and Eta. The current name Beta is thus not in
        // the list, and the index stays at -1.
        modFileLists::FillFileCombo(&list, QString(), modFileLists::kSetupSuffix, QStringLiteral("Beta"), "ta");
        QStringList listed;
        for (int i = 0; i < list.ListCount(); ++i) listed << list.List(i);
        QCOMPARE(listed, (QStringList{"Alpha", "Eps", "Gamma"}));
        QCOMPARE(list.ListIndex(), -1);
    }

    void fittedDropDown() {
        ComboBox combo(QStringLiteral("cboDevice"));
        for (const char* t : {"a", "b", "c"}) combo.AddItem(QString::fromLatin1(t));
        // At 96 dots per inch a pixel is 1440 / 96 = 15 twips, so 20 pixels are 300 twips. The
        // expected 80 is four times the box height, for three entries.
        combo.resize(100, 20);  // 300 twips high
        QCOMPARE(modFileLists::FittedDropDownHeight(&combo), 80);
    }
};

// This static object is constructed before main runs, so the class is known when main calls
// RunQtTests.
static RegisterTest<DataFilesTest> registerDataFiles;
#include "test_DataFiles.moc"
