// The resistance and equilibrium data files of whole runs against golden
// files (the date and time of the wind line masked), the full-data file that
// keeps every test, and the spreadsheet twin.
#include "tests/server/resist/ResistFixture.h"

#include "common/VBFile.h"

#include <QRegularExpression>

namespace {

QString FixtureDir() { return qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/resist/"; }

// The file as stored, its date and time masked.
QString Masked(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QString text = QString::fromLatin1(f.readAll());
    text.replace(QRegularExpression(QStringLiteral("\\d\\d-\\d\\d-\\d\\d\\d\\d \\d\\d:\\d\\d")),
                 QStringLiteral("mm-dd-yyyy hh:mm"));
    return text;
}

// Compares with the golden file; a missing golden file fails and leaves the
// actual text beside the build for review.
void ExpectGolden(const QString& actualPath, const QString& goldenName) {
    const QString actual = Masked(actualPath);
    ASSERT_FALSE(actual.isEmpty()) << actualPath.toStdString();
    const QString golden = Masked(FixtureDir() + goldenName);
    if (golden != actual) {
        QFile out(qEnvironmentVariable("KESTREL_BINARY_DIR") + "/" + goldenName + ".actual");
        if (out.open(QIODevice::WriteOnly)) out.write(actual.toLatin1());
    }
    EXPECT_EQ(golden, actual) << "actual text left in " << goldenName.toStdString() << ".actual";
}

class DataFiles : public ResistFixture {
protected:
    void RunTwoRows() {
        State().Sys.SysParams.set(kSP_EquilCrit, Variant(10.0));   // ten reads a test
        LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
        Prepare();
        RunToEnd();
        ASSERT_TRUE(rec.events.contains("Completed")) << rec.Milestones().join(",").toStdString();
    }
};

TEST_F(DataFiles, EquilibriumFileHoldsOneBlockPerTestAsTheGoldenFile) {
    RunTwoRows();
    ExpectGolden(ResistFile("Run1_Eqx.txt"), "Run1_Eqx.txt");
    // Without the spreadsheet parameter no twin is written.
    EXPECT_FALSE(QFile::exists(ResistFile("Run1_Eqx.xls")));
}

TEST_F(DataFiles, FullDataFileKeepsEveryTestsHeaderAndReadings) {
    State().Setup.DataFileAvailable = true;
    State().Setup.DataFileName = QStringLiteral("Run2_Res.txt");
    State().Sys.SysParams.set(kSp_OutputXLSdata, Variant(true));
    RunTwoRows();
    const QString text = Masked(ResistFile("Run2_Res.txt"));
    EXPECT_EQ(text.count("Test #1 of 2:  simulated diode"), 1);
    EXPECT_EQ(text.count("Test #2 of 2:  simulated diode"), 1);
    // One row set and trailer per read round of each test.
    EXPECT_EQ(text.count("Power: (VportV, VportI, IportV, IportI) = "), 20);
    EXPECT_TRUE(text.contains(QStringLiteral("Ch# |Power(W)| Tj(\u00b0C) | Vj(V)  | Tr(\u00b0C) |")));
    // The twin holds the same lines cut into cells.
    const QStringList twin = VB::ReadAllLines(ResistFile("Run2_Res.xls"));
    ASSERT_FALSE(twin.isEmpty());
    EXPECT_TRUE(twin.filter(QStringLiteral("Power(W)\tTj")).size() == 2) << twin.join("\n").toStdString();
    // The equilibrium name the run derived is never a bare suffix.
    EXPECT_EQ(engine->EqxName(), "Run2_Eqx.txt");
}

TEST_F(DataFiles, AHeatingFileNameAfterATestHasItsBase) {
    State().Setup.DataFileName = QStringLiteral("Lot7_Res.txt");
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    EXPECT_EQ(engine->EqxName(), "Lot7_Eqx.txt");
}

} // namespace
