// Typed names becoming file names (reserved endings, forbidden characters,
// tags), data-file names and suffixes, number shapes and sense-current texts.
#include "MainPageTestSupport.h"

#include "interface/generated/Enums.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modSenseCurrent.h"

#include <QtTest>

// Checks the rules that turn typed names and raw numbers into file names and captions, along with
// array copying and the sense-current warnings. Qt Test pairs a slot with the one of the same name
// plus _data and runs it once per row, so column names and types must match the QFETCH lines.
// Where a message box may appear, a local MsgBoxLog created before the call records it and can
// supply the answer. The last two slots also fill the shared modGlobals state, which the routines
// under test read and, for the high sense amps, write.
class NamesAndFormatsTest : public QObject {
    Q_OBJECT
private slots:
    // Endings match without regard to case, and surrounding blanks or a trailing dot do not hide
    // them: "  Dev1_RES  " and "Dev1_Res." are both refused as _Res. The ending must close the
    // name, so "Dev1_Res2" and "_C1" pass. An empty message column means that no box may appear.
    void reservedSuffixes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("Data file names cannot end in ' _Res ' which is a reserved file-suffix.");
        QTest::newRow("lower case") << "Dev1_res" << false << refused;
        QTest::newRow("trailing dot") << "Dev1_Res." << false << refused;
        QTest::newRow("blanks around") << "  Dev1_RES  " << false << refused;
        QTest::newRow("tag inside") << "Dev1_Res2" << true << "";
        QTest::newRow("_C alone") << "_C1" << true << "";
        QTest::newRow("_C ending")
            << "Dev_c" << false << QStringLiteral("Data file names cannot end in ' _C ' which is a reserved file-suffix.");
        // The name ends in "2", so the plain _TDat ending does not match and the message must
        // quote _TDat2.
        QTest::newRow("_TDat tested before _TDat2")
            << "Run_TDat2" << false
            << QStringLiteral("Data file names cannot end in ' _TDat2 ' which is a reserved file-suffix.");
        QTest::newRow("model") << "Fan_rcmodel" << false
                               << QStringLiteral("Data file names cannot end in ' _RCModel ' which is a reserved file-suffix.");
        // An empty name is refused without a box, so a false result does not imply that the user
        // has been told anything.
        QTest::newRow("empty") << "" << false << "";
    }
    void reservedSuffixes() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        MsgBoxLog log;
        QCOMPARE(modFileNameRules::CheckReservedSuffix(name), accepted);
        if (message.isEmpty()) {
            QVERIFY(log.boxes.isEmpty());
        } else {
            // A failed QCOMPARE returns from the slot, so this size check also guards the indexing
            // of boxes[0] below.
            QCOMPARE(log.boxes.size(), 1);
            QCOMPARE(log.boxes[0].prompt, message);
            QCOMPARE(log.boxes[0].title, QStringLiteral("Illegal File Name"));
            QCOMPARE(log.boxes[0].buttons, Desktop::vbExclamation);
        }
    }

    // Inner blanks become hyphens, outer blanks are trimmed and forbidden characters vanish: "
    // a/b\c:d?e " gives "abcde". Dots before the last one go as well, so "rev1.2.txt" becomes
    // "rev12.txt". A repaired name counts as success and shows no box.
    void illegalCharacters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dropExtension");
        QTest::addColumn<QString>("repaired");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("messages");
        QTest::newRow("blank") << "my data.txt" << false << "my-data.txt" << true << 0;
        QTest::newRow("blank drop ext") << "my data.txt" << true << "my-data" << true << 0;
        QTest::newRow("asterisk") << "a*b" << false << "ab" << true << 0;
        QTest::newRow("inner dots") << "rev1.2.txt" << false << "rev12.txt" << true << 0;
        // Here even the last dot is removed and the letters close up to "abc", unlike the ".txt"
        // cases, where the extension survives.
        QTest::newRow("short with dot") << "ab.c" << false << "abc" << true << 0;
        // Three inputs end as an empty string with different outcomes: a lone "*" fails with one
        // message, blanks alone succeed silently, and an empty name fails silently.
        QTest::newRow("one forbidden") << "*" << false << "" << false << 1;
        QTest::newRow("only blanks") << "   " << false << "" << true << 0;
        QTest::newRow("many") << " a/b\\c:d?e " << false << "abcde" << true << 0;
        QTest::newRow("path in extension") << "a\\..\\b" << false << "ab" << true << 0;
        QTest::newRow("empty") << "" << false << "" << false << 0;
    }
    void illegalCharacters() {
        QFETCH(QString, name);
        QFETCH(bool, dropExtension);
        QFETCH(QString, repaired);
        QFETCH(bool, result);
        QFETCH(int, messages);
        MsgBoxLog log;
        // The routine rewrites its argument in place, so it gets a copy, which is then compared
        // with the repaired text.
        QString n = name;
        bool drop = dropExtension;
        QCOMPARE(modFileNameRules::CheckIllegalChars(n, drop), result);
        QCOMPARE(n, repaired);
        QCOMPARE(int(log.boxes.size()), messages);
        if (messages) QCOMPARE(log.boxes[0].prompt, QStringLiteral("File name cannot contain ' * '"));
    }

    // The two checks work as a pair. Four blanks pass the character check but leave n empty, and
    // it is the suffix check that then refuses it. A caller that ran just the first would go on
    // with an empty name.
    void onlyBlanksIsThenRefusedSilently() {
        MsgBoxLog log;
        QString n = QStringLiteral("    ");
        QVERIFY(modFileNameRules::CheckIllegalChars(n));
        QVERIFY(!modFileNameRules::CheckReservedSuffix(n));
        QVERIFY(log.boxes.isEmpty());
    }

    // A tag already present in another case is neither doubled nor rewritten: "Test_res.TXT" stays
    // as typed. Removal ignores case too. A suffix that is empty, a dot with blanks, or as short
    // as "_C" leaves the name unchanged.
    void tags_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("result");
        QTest::newRow("added") << "Test" << "_Res.txt" << false << "Test_Res.txt";
        QTest::newRow("present other case") << "Test_res.TXT" << "_Res.txt" << false << "Test_res.TXT";
        QTest::newRow("removed") << "Test_res.TXT" << "_Res.txt" << true << "Test";
        QTest::newRow("dot and blanks") << "Test" << ".   " << false << "Test";
        QTest::newRow("empty suffix") << "Test" << "" << false << "Test";
        QTest::newRow("short suffix") << "Test" << "_C" << false << "Test";
    }
    void tags() {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QFETCH(bool, remove);
        QFETCH(QString, result);
        QCOMPARE(modFileNameRules::ApplySuffix(name, suffix, remove), result);
    }

    // The cut drops everything from the suffix onward, not just the suffix, so "a_RES_b" gives
    // "a". Cleaning keeps blanks, unlike the illegal-character check, but removes the dot, so the
    // extension merges into the name as "filetxt".
    void cutAndClean() {
        QCOMPARE(modFileNameRules::CutAtSuffix(QStringLiteral("a_RES_b"), QStringLiteral("_res")), QStringLiteral("a"));
        QCOMPARE(modFileNameRules::CutAtSuffix(QStringLiteral("abc"), QStringLiteral("_res")), QStringLiteral("abc"));
        QString n = QStringLiteral("my (new) file!.txt");
        modFileNameRules::CleanFileName(n);
        QCOMPARE(n, QStringLiteral("my new filetxt"));
    }

    // The test type picks the tag, and the equilibrium flag turns _Res into _Eqx for the same
    // type. A bare "_res" is completed in the standard spelling, while a full "_RES.TXT" is kept
    // as typed. A plain .txt is replaced by the tagged ending, but another extension such as .csv
    // passes through untouched. Blanks alone give an empty name.
    void dataFileNames_data() {
        QTest::addColumn<int>("testType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("equilibrium");
        QTest::addColumn<QString>("result");
        QTest::newRow("resist") << int(kTestResist) << "Dev12" << false << "Dev12_Res.txt";
        QTest::newRow("equilibrium") << int(kTestResist) << "Dev12" << true << "Dev12_Eqx.txt";
        QTest::newRow("short suffix") << int(kTestResist) << "Dev12_res" << false << "Dev12_Res.txt";
        QTest::newRow("full other case") << int(kTestResist) << "Dev12_RES.TXT" << false << "Dev12_RES.TXT";
        QTest::newRow("txt replaced") << int(kTestPulse) << "Dev12.txt" << false << "Dev12_Pul.txt";
        QTest::newRow("other extension kept") << int(kTestPulse) << "Dev12.csv" << false << "Dev12.csv";
        QTest::newRow("heating") << int(kTestHeatingChar) << "Pump" << false << "Pump_Htgchar.txt";
        QTest::newRow("power cycling") << int(kTestPowerCycle) << "Cyc" << false << "Cyc_PCyc.txt";
        QTest::newRow("blank") << int(kTestResist) << "   " << false << "";
    }
    void dataFileNames() {
        QFETCH(int, testType);
        QFETCH(QString, name);
        QFETCH(bool, equilibrium);
        QFETCH(QString, result);
        QCOMPARE(modDataNames::MakeDataFileName(testType, name, equilibrium), result);
    }

    void suffixRoutines() {
        using namespace modDataNames;
        // Unlike MakeDataFileName, which keeps "Dev12.csv", this routine replaces the foreign
        // extension.
        QCOMPARE(EnsureSuffix(QStringLiteral("Dev12.csv"), QStringLiteral("_Pul"), QStringLiteral("_Pul.txt")),
                 QStringLiteral("Dev12_Pul.txt"));
        QCOMPARE(StripSuffix(QStringLiteral("A_Res_B"), QStringLiteral("_res")), QStringLiteral("A"));
        // With an empty suffix there is nothing to cut, and just the outer blanks are trimmed.
        QCOMPARE(StripSuffix(QStringLiteral("  A_Res "), QString()), QStringLiteral("A_Res"));
        // The base starts as "x" to prove that it is overwritten. A name consisting solely of the
        // suffix matches and leaves an empty base.
        QString base = QStringLiteral("x");
        QVERIFY(EndsWithSuffix(QStringLiteral("_Res.txt"), QStringLiteral("_res.TXT"), base));
        QCOMPARE(base, QString());
        QVERIFY(EndsWithSuffix(QStringLiteral(" Run_Res.txt "), QStringLiteral("_Res.txt"), base));
        QCOMPARE(base, QStringLiteral("Run"));
        // A mismatch clears the base too: the "Run" left by the previous call must be gone.
        // Callers cannot rely on their old value after a false result.
        QVERIFY(!EndsWithSuffix(QStringLiteral("Run_Res.txt.bak"), QStringLiteral("_Res.txt"), base));
        QCOMPARE(base, QString());
    }

    void numberShapes() {
        using namespace modNumFormat;
        QCOMPARE(FormatReading(1.0f), QStringLiteral("1.000"));
        QCOMPARE(FormatReading(12.34f), QStringLiteral("12.3"));
        QCOMPARE(FormatReading(-5.0f), QStringLiteral("-5.000"));
        // Digits are cut off, not rounded: 12.3456 to four digits gives 12.34, where rounding
        // would give 12.35. The point is not counted as a digit, so 12.5 to two digits keeps it as
        // "12.", and 12345 to three digits becomes "123", losing its magnitude.
        const QList<std::tuple<double, int, QString>> digits = {
            {12.3456, 4, "12.34"}, {1.5, 4, "1.500"}, {7, 3, "7.00"}, {12345, 3, "123"}, {12.5, 2, "12."}, {0, 3, "0"}};
        for (const auto& [v, n, s] : digits) QCOMPARE(FormatToDigits(Variant(v), int16_t(n)), s);
        // Blanks pad these texts to six characters so that columns line up, except for 45000,
        // which stays at five. Negative and very small values both show as a padded zero.
        const QList<std::pair<double, QString>> sig = {{0.5, " 0.500"}, {5, "  5.00"},  {10, " 10.00"},
                                                       {100, " 100.0"}, {5000, "5000  "}, {45000, "45000"},
                                                       {0.00005, "  0   "}, {-3, "  0   "}};
        for (const auto& [v, s] : sig) QCOMPARE(FormatSigFigs(Variant(v), 3), s);
        // Values that are not negative get a leading blank in the sign's place. Halves round away
        // from zero, as -0.005 gives -0.01, and a negative value keeps its sign even when it
        // rounds to -0.000.
        const QList<std::tuple<double, int, QString>> dec = {{3.14159, 2, " 3.14"}, {-0.005, 2, "-0.01"}, {0.5, 0, " 1"},
                                                             {-0.0004, 3, "-0.000"}, {0.00000012, 8, " 0.00000012"}};
        for (const auto& [v, d, s] : dec) QCOMPARE(FormatDecimals(Variant(v), int16_t(d)), s);
    }

    void arrayCopies() {
        using namespace modNumFormat;
        VBArray src = VBArray::Variants(0, 2);
        src.set(0, Variant(1));
        src.set(1, Variant(2));
        src.set(2, Variant(3));
        Variant dst;
        TransferArray(Variant(src), dst);
        QCOMPARE(dst.array().LBound(), 0);
        QCOMPARE(dst.array().UBound(), 2);
        // The copy keeps the bounds 0 to 2 but leaves element 0 empty, although the source holds 1
        // there.
        QVERIFY(dst.array().get(0).isEmpty());
        QCOMPARE(dst.array().get(2), Variant(3));
        // A source that is not an array leaves the destination as it was.
        Variant untouched(5);
        TransferArray(Variant(7), untouched);
        QCOMPARE(untouched, Variant(5));

        // Rows 1 to 8 are the channels, and column 1 decides whether one counts as calibrated. The
        // number 2.1 and the numeric text "1.5" count, while empty, zero and "abc" do not.
        VBArray cal(VarType::Variant, 1, 8, 1, 2);
        cal.set(1, 1, Variant(2.1));
        cal.set(3, 1, Variant());
        cal.set(4, 1, Variant(0));
        cal.set(6, 1, Variant(QStringLiteral("abc")));
        cal.set(8, 1, Variant(QStringLiteral("1.5")));
        // Nine flags let the index equal the channel number; slot 0 stays false.
        std::array<bool, 9> flags{};
        QVERIFY(GetCalibratedChannels(Variant(cal), flags));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the type and the braces.
        QCOMPARE(flags, (std::array<bool, 9>{false, true, false, false, false, false, false, false, true}));
        Variant copy;
        Transfer2DArray(Variant(cal), copy);
        QCOMPARE(copy.array().get(8, 1), Variant(QStringLiteral("1.5")));
    }

    // The input counts in steps of 10 µA: 150 is 1500 µA, shown as 1.5 mA, and 100000 is 1 A. The
    // unit changes with the size of the value.
    void senseCurrentCaptions() {
        using modSenseCurrent::FormatSenseCurrent;
        QCOMPARE(FormatSenseCurrent(Variant(150)), QStringLiteral("1.5 mA"));
        QCOMPARE(FormatSenseCurrent(Variant(50)), QString::fromUtf8("500 \u00B5A"));
        QCOMPARE(FormatSenseCurrent(Variant(100000)), QStringLiteral("1 A"));
        QCOMPARE(FormatSenseCurrent(Variant(250000)), QStringLiteral("2.5 A"));
    }

    // The system parameters count in 10 µA steps, but the calibration value is in mA. Selection 2
    // gives 500, or 5 mA, against a calibration at 10 mA, hence the warning.
    void senseCurrentMismatch() {
        DataRoot root;
        auto& g = modGlobals::G();
        VBArray p = VBArray::Variants(1, 26);
        p.set(kSP_FixedSense1, Variant(100));   // 1 mA
        p.set(kSP_FixedSense2, Variant(500));   // 5 mA
        p.set(kSP_AdjSense, Variant(500));
        g.gSysParams = Variant(p);
        VBArray s = VBArray::Variants(0, 31);
        s.set(kSSenseI, Variant(2));
        s.set(kSSenseICalVal, Variant(10));
        g.gSetupData = Variant(s);
        MsgBoxLog log;
        // With true the box offers OK and Cancel, and the Cancel answer comes back as 2.
        log.answer = Desktop::vbCancel;
        QCOMPARE(modSenseCurrent::CheckSenseCurrentMatch(true), int16_t(2));
        QCOMPARE(log.boxes.size(), 1);
        QCOMPARE(log.boxes[0].prompt,
                 QStringLiteral("Warning: a sense current of 10 mA was used to calibrate this device.  The selected sense "
                                "current is now 5 mA.  This inconsistency will cause erroneous Tj data.  Set Adj Sense "
                                "Current in System Options to 10 mA and select it accordingly in the Setup file."));
        QCOMPARE(log.boxes[0].buttons, Desktop::vbExclamation | Desktop::vbOKCancel);
        // 1000 steps are 10 mA, so a fixed current now matches the calibration. The advice
        // therefore changes from setting Adj Sense to selecting another current. With false there
        // is no Cancel button and the result is 1.
        p.set(kSP_FixedSense1, Variant(1000));
        g.gSysParams = Variant(p);
        log.answer = Desktop::vbOK;
        QCOMPARE(modSenseCurrent::CheckSenseCurrentMatch(false), int16_t(1));
        QVERIFY(log.boxes[1].prompt.endsWith(QStringLiteral("  Change the selected sense current accordingly.")));
        QCOMPARE(log.boxes[1].buttons, Desktop::vbExclamation);
        // A calibration value of zero skips the comparison: the result is 1 and the box count
        // stays at 2.
        s.set(kSSenseICalVal, Variant(0));
        g.gSetupData = Variant(s);
        QCOMPARE(modSenseCurrent::CheckSenseCurrentMatch(true), int16_t(1));
        QCOMPARE(log.boxes.size(), 2);
    }

    // The amount is the text after "@:" in the comment. Reading it also stores the number in the
    // setup data, so "2.50A" leaves 2.5 there. The range index counts from zero in the table
    // above, which puts 2.50A at 3.
    void highSenseFromComment() {
        DataRoot root;
        auto& g = modGlobals::G();
        g.gHiSenseRanges = {QStringLiteral("0.25A"), QStringLiteral("0.50A"), QStringLiteral("1.00A"),
                            QStringLiteral("2.50A")};
        VBArray s = VBArray::Variants(0, 31);
        s.set(kSHiSenseAmps, Variant(0));
        g.gSetupData = Variant(s);
        QCOMPARE(modSenseCurrent::HiSenseFromComment(QStringLiteral("Die A @:2.50A")), QStringLiteral("2.50A"));
        QCOMPARE(g.gSetupData.array().get(kSHiSenseAmps).toDouble(), 2.5);
        QCOMPARE(modSenseCurrent::HiSenseRangeIndex(QStringLiteral("Die A @:2.50A")), int16_t(3));

        // Clears the 2.5 stored by the earlier lookup so that the next cases start from zero.
        g.gSetupData.array().set(kSHiSenseAmps, Variant(0));
        QCOMPARE(modSenseCurrent::HiSenseFromComment(QStringLiteral("@:A")), QString());
        // The blank after the marker stays in the returned text, yet the range lookup below still
        // finds 1.00A at index 2.
        QCOMPARE(modSenseCurrent::HiSenseFromComment(QStringLiteral("@: 1.00A")), QStringLiteral(" 1.00A"));
        g.gSetupData.array().set(kSHiSenseAmps, Variant(0));
        QCOMPARE(modSenseCurrent::HiSenseRangeIndex(QStringLiteral("@: 1.00A")), int16_t(2));
        // An amount missing from the table gives 0, which is also the index of 0.25A.
        QCOMPARE(modSenseCurrent::HiSenseRangeIndex(QStringLiteral("@:3.00A")), int16_t(0));
    }
};

// Being static, this object is constructed before main runs. The moc include after it is needed
// because a Q_OBJECT class is defined in a source file here, not in a header.
static RegisterTest<NamesAndFormatsTest> registerNames;
#include "test_NamesAndFormats.moc"
