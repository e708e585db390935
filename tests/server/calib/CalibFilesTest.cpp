// The fit's files and their read-backs: the report's point and summary lines
// parsed back, a stored report read as graph data, and the quadratic
// interpolation of the end of a run that started steady.
#include "CalibFixture.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// One report line and what the parser must give for it. A field the line lacks is expected as 0,
// also where ok is false, so the outputs are cleared rather than left alone.
struct PointLine {
    const char* line;
    bool ok;
    int ptNo;
    double temp, volt;
    int ch;
};

// The degree sign is one Latin-1 byte, and the literal is split after \xB0 because the C that
// follows would otherwise be read as another hex digit.
const PointLine kPointLines[] = {
    {"Pt #7 > Junction Temp. =95.0 \xB0""C  at 0.5123 volts on Tj sense channel 2", true, 7, 95.0, 0.5123, 2},
    {"Pt #12 > Junction Temp. =.5 \xB0""C  at 0.9000 volts on Tj sense channel 8", true, 12, 0.5, 0.9, 8},
    {"   ", false, 0, 0, 0, 0},
    {"Pt  #3 > Temp. =20.0", true, 0, 20.0, 0, 0},   // a doubled blank: the number is not next
};

TEST(CalibParsers, PointLinesGiveTheirFields) {
    for (const PointLine& c : kPointLines) {
        // The outputs start at -1, a value no row expects, so a field the parser leaves untouched
        // shows up even where the expected value is 0.
        int32_t pt = -1, ch = -1;
        double t = -1, v = -1;
        EXPECT_EQ(modTestCalib::ParseCalPoint(QString::fromLatin1(c.line), pt, t, v, ch), c.ok) << c.line;
        EXPECT_EQ(pt, c.ptNo) << c.line;
        EXPECT_DOUBLE_EQ(t, c.temp) << c.line;
        EXPECT_DOUBLE_EQ(v, c.volt) << c.line;
        EXPECT_EQ(ch, c.ch) << c.line;
    }
}

struct SummaryLine {
    const char* line;
    int index;   // 0: no key
    // The text of the first number column only: of -500.1 and -451.0 the parser must keep
    // "-500.1", unconverted.
    const char* value;
};

const SummaryLine kSummaryLines[] = {
    {" Slope (\xB0""C/V)    -500.1   -451.0  ", 1, "-500.1"},
    {" Offset (\xB0""C)     350.2    300.0  ", 2, "350.2"},
    {" Mean Err (\xB0""C)   0.02     0.03  ", 3, "0.02"},
    {" Max Err (\xB0""C)     0.05     0.07  ", 4, "0.05"},
    {"                Chan1  Chan2  ", 0, ""},
    {"                -----  -----  ", 0, ""},
    {"4 initial interpolated calibration points were added for 25, 30", 0, ""},
};

TEST(CalibParsers, SummaryLinesFillTheirColumn) {
    for (const SummaryLine& c : kSummaryLines) {
        // A fresh array for each line lets the loop below check that the three other slots, or all
        // four for a line without a key, stay empty.
        Variant summary(VBArray::Variants(1, 4));
        EXPECT_EQ(modTestCalib::ParseCalSummary(QString::fromLatin1(c.line), summary), c.index != 0) << c.line;
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(summary.array().get(i).toString(), i == c.index ? QString(c.value) : QString()) << c.line;
    }
    // An array bound 1 to 3 is refused even for the Slope line, whose own slot 1 would fit.
    Variant wrong(VBArray::Variants(1, 3));
    EXPECT_FALSE(modTestCalib::ParseCalSummary(QString::fromLatin1(kSummaryLines[0].line), wrong));
}

class CalibFiles : public CalibFixture {
protected:
    // Replaces the whole file and keeps the \r\n ends as given. The file is closed on return, so
    // the engine can read it at once. A failed open ends only this helper, not the calling test.
    void Write(const QString& name, const QByteArray& text) {
        QFile f(CalFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(CalibFiles, AStoredReportReadsBackAsGraphData) {
    QByteArray text =
        "\r\n      Brannock Labs Kestrel 7 Zuzedor Ararurer Calibration Results\r\n\r\n"
        "Date and time  : 12-17-2026  05:00:00\r\nSetup File Name: DevA\r\nSense current  : 1 mA\r\n\r\n\r\n";
    // Point 1 is 125.0 degC at 0.4010 V and point 7 is 95.0 degC at 0.4070 V; counting from 4000
    // keeps four decimals for each p.
    for (int p = 1; p <= 7; ++p)
        text += "Pt #" + QByteArray::number(p) + " > Junction Temp. =" + QByteArray::number(130 - 5 * p) +
                ".0 \xB0""C  at 0." + QByteArray::number(4000 + 10 * p) + " volts on Tj sense channel 3\r\n\r\n";
    // The run restarted its points: channel 5 is cut to the lower number.
    text += "Pt #4 > Junction Temp. =50.0 \xB0""C  at 0.7000 volts on Tj sense channel 5\r\n";
    text += "Pt #2 > Junction Temp. =55.0 \xB0""C  at 0.6900 volts on Tj sense channel 5\r\n";
    // Point numbers and channels outside the tables are no points.
    text += "Pt #99999999 > Junction Temp. =55.0 \xB0""C  at 0.6900 volts on Tj sense channel 5\r\n";
    text += "Pt #3 > Junction Temp. =55.0 \xB0""C  at 0.6900 volts on Tj sense channel 9\r\n";
    text += "                Chan3  \r\n                -----  \r\n"
            " Slope (\xB0""C/V)  -498.0  \r\n Offset (\xB0""C)    349.0  \r\n"
            " Mean Err (\xB0""C)  0.01  \r\n Max Err (\xB0""C)   0.03  \r\n";
    Write("DevA_Cal.txt", text);
    // nMax starts at a value that is no channel, so the 5 expected below must come from the call.
    Variant info, sel, nMax(int16_t(-7));
    const Variant gr = engine->GetFileData("DevA_Cal.txt", info, sel, nMax);
    ASSERT_TRUE(gr.isArray());
    EXPECT_EQ(info.array().get(kCalDataTitle).toString(), "Brannock Labs Kestrel 7 Zuzedor Ararurer Calibration Results");
    EXPECT_EQ(info.array().get(kCalDataDateTime).toString(), "12-17-2026  05:00:00");
    EXPECT_EQ(info.array().get(kCalDataSetupFName).toString(), "DevA");
    EXPECT_EQ(VB::CDbl(info.array().get(kCalDataSenseCurr)), 1.0);
    // The graph data is indexed by channel, then 1 for the points and 2 for the summary. Each
    // point row holds the voltage first and the temperature second, the reverse of the report's
    // order.
    const VBArray pts = gr.array().get(3, 1).array();
    EXPECT_EQ(pts.UBound(1), 7);
    EXPECT_DOUBLE_EQ(VB::CDbl(pts.get(7, 1)), 0.407);
    EXPECT_DOUBLE_EQ(VB::CDbl(pts.get(7, 2)), 95.0);
    EXPECT_EQ(gr.array().get(3, 2).array().get(1).toString(), "-498.0");
    // Point 4 came first and point 2 after it, so the table ends at 2. The line with the huge
    // point number must not stretch it again.
    EXPECT_EQ(gr.array().get(5, 1).array().UBound(1), 2);
    EXPECT_TRUE(VB::CBool(sel.array().get(3)));
    EXPECT_TRUE(VB::CBool(sel.array().get(5)));
    EXPECT_FALSE(VB::CBool(sel.array().get(1)));
    // Channel 5 reaches 0.6900 V against 0.4070 V on channel 3, so it is the channel of the
    // highest voltage.
    EXPECT_EQ(VB::CInt(nMax), 5);
    // A missing report and one cut short are no data, and nMaxPlot stays.
    Write("Short_Cal.txt", "\r\n      Brannock Labs\r\n");
    // The successful read above set nMax to 5, so the marker is put back before the failing reads.
    nMax = Variant(int16_t(-7));
    EXPECT_TRUE(engine->GetFileData("Short_Cal.txt", info, sel, nMax).isEmpty());
    EXPECT_TRUE(engine->GetFileData("None_Cal.txt", info, sel, nMax).isEmpty());
    EXPECT_TRUE(engine->GetFileData("../../etc_Cal.txt", info, sel, nMax).isEmpty());
    EXPECT_EQ(VB::CInt(nMax), -7);
}

TEST_F(CalibFiles, PointTablesAreCheckedAsTheyAreLoaded) {
    // The table's file name comes from the current set-up: DevT.stp leads to DevT_Cal.~.
    State().Setup.CurSetupName = "DevT.stp";
    Variant flags;
    EXPECT_EQ(modTestCalib::LoadCalTabData(flags), "Required file for tabular computation is missing.");
    // The first row is good and the second names channel 9, beyond the eight channels: one bad row
    // rejects the whole file.
    Write("DevT_Cal.~", "1,25.0,0.6500\r\n9,30.0,0.6400\r\n");
    EXPECT_EQ(modTestCalib::LoadCalTabData(flags), "Required file for tabular computation is damaged.");
    Write("DevT_Cal.~", "1,25.0,abc\r\n");
    EXPECT_EQ(modTestCalib::LoadCalTabData(flags), "Required file for tabular computation is damaged.");
    EXPECT_TRUE(LogText().contains("Error in LoadCalTabData: "));
    // 40 degC of data: used as it is.
    QByteArray t;
    // Nine rows for channel 1, from 40 degC at 0.6200 V to 80 degC at 0.5400 V.
    for (int i = 8; i <= 16; ++i) t += "1," + QByteArray::number(5 * i) + ".0," + QByteArray::number(0.7 - 0.01 * i, 'f', 4) + "\r\n";
    Write("DevT_Cal.~", t);
    EXPECT_EQ(modTestCalib::LoadCalTabData(flags), QString());
    // An entry's index is its temperature divided by 5, so 7 and 17 are 35 and 85 degC, the
    // neighbours just outside the data. Both stay 0: nothing is extrapolated from this span.
    EXPECT_EQ(State().Tables.TjCalTable.at<float>(1, 7), 0.0f);
    EXPECT_EQ(State().Tables.TjCalTable.at<float>(1, 17), 0.0f);
}

// The end of a run that started steady at 30 degC and stopped at its end
// temperature of 45 degC: points at 40, 35, 30 and 25 degC come from the
// quadratic through the start and the last five points.
TEST_F(CalibFiles, AStartThatWasSteadyAddsInterpolatedPointsDownTo25Degrees) {
    engine->let_SetupParams(CalSetup({"DevQ.stp"}, {2}));
    auto& c = State().Calib;
    c.SenseReadTable = VBArray(VarType::Single, 1, 8, 0, kMaxCalPoints);
    // The voltages follow an exact quadratic, so the engine's fit has to return the same curve
    // whichever points it goes through.
    auto vj = [](double t) { return 0.7 - 0.002 * (t - 25.0) + 3e-6 * (t - 25.0) * (t - 25.0); };
    // Entry 0 is a filler because the run's points count from 1. The temperatures lie slightly off
    // the 5 degC steps, as measured ones do.
    const double temps[] = {0, 64.9, 60.0, 55.0, 50.1, 44.8};
    c.PtIndex = 5;
    for (int p = 1; p <= 5; ++p) {
        c.CalPointTemps[size_t(p)] = float(temps[p]);
        c.SenseReadTable.at<float>(2, p) = float(vj(temps[p]));
    }
    c.StartCheckState = 2;
    c.StartCheckData.highest = 1;
    c.StartCheckData.count[1] = 30;
    // The start's temperature and, in slot 9, the voltage of the same curve at 30 degC: the sixth
    // point of the quadratic.
    c.StartCheckData.overall[1] = 30.0f;
    c.StartCheckData.overall[9] = float(vj(30.0));
    // The files are created before the points are added, because the checks below look for those
    // points in both the report and the point table.
    modTestCalib::CreateCalFiles();
    QString msg;
    modTestCalib::AddInitCalPoints(msg);
    // The message lists the temperatures rising, while the points are stored falling, as the run
    // cools. The 25 degC point lies below the 30 degC start, so there the quadratic is carried
    // past its data.
    EXPECT_EQ(msg, QString::fromLatin1("4 initial interpolated calibration points were added for 25, 30, 35, 40\xB0""C"));
    EXPECT_EQ(c.PtIndex, 9);
    const double want[] = {40, 35, 30, 25};
    for (int j = 6; j <= 9; ++j) {
        EXPECT_EQ(c.CalPointTemps[size_t(j)], float(want[j - 6]));
        // Half of the 0.1 mV that the stored table resolves. At 40 degC the curve gives 0.670675
        // V.
        EXPECT_NEAR(c.SenseReadTable.at<float>(2, j), vj(want[j - 6]), 5e-5) << j;
    }
    const QStringList report = Lines(CalFile("DevQ_Cal.txt"));
    // One summary block for each of the four added points.
    EXPECT_EQ(report.filter("Slope (").size(), 4);
    EXPECT_EQ(report.filter(msg).size(), 1);
    // The curve is exactly 0.7 V at 25 degC, stored with the channel first, the temperature to one
    // decimal and the voltage to four.
    EXPECT_EQ(Lines(CalFile("DevQ_Cal.~")).filter(QRegularExpression("^2,25.0,0.7000$")).size(), 1);
}

} // namespace
