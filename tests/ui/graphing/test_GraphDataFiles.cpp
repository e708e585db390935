// Graph data files (XML and the INI-style twin) and the curve container.
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/GraphDataFiles.h"
#include "ui/graphing/clsCurve.h"
#include "platform/profile/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "QtTestRunner.h"

using namespace modGraphics;

namespace {
// The marker text makes a file that cannot be opened show up as such in a failed comparison,
// distinct from an empty file.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return f.readAll();
}
// The file is closed when f goes out of scope, so the bytes are on disk before a reader opens the
// same path. QVERIFY returns from this helper only; the calling test carries on, already marked as
// failed.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}
// The eight values stand in the order in which both file forms write them. Element 5, the 6.5, is
// the cut-off that the readers hand back.
std::vector<Variant> Mets() {
  return {Variant(7), Variant(3), Variant(5), Variant(10), Variant(20), Variant(6.5), Variant(0.001), Variant(1.25)};
}
}  // namespace

// Exercises the XML form, the INI-style form and the pair of calls that choose between them, then
// the curve container. One temporary folder serves the whole run and files stay in it between
// tests, so each test keeps to its own file names; none.xml and nothing.xml must never be created.
class TestGraphDataFiles : public QObject {
  Q_OBJECT
  QTemporaryDir mTemp;
  QString P(const QString& n) const { return QDir(mTemp.path()).filePath(n); }

private slots:
  void init() { Profile::ClearCache(); }

  void xmlGoldenWithMetsParams() {
    const QString f = P("dev_METS.xml");
    // The leftover text shows that a successful write clears the message.
    QString err = "x";
    QVERIFY(WriteGraphXml(35, f, "Dev1", {0.5, 1e-05, 2}, {23.75, -1, 1e15}, Mets(), err));
    QCOMPARE(err, QString());
    // The comparison is byte for byte, so it fixes the element order, the single line break after
    // the declaration and the number style: 1e-05 is written as 1E-05, 1e15 as 1E+15, and whole
    // numbers carry no decimals.
    const QByteArray golden =
        "<?xml version=\"1.0\"?>\n"
        "<ThermGraph><GraphType>35</GraphType><METSAnalysisParams><LowPassFilterLen>7</LowPassFilterLen>"
        "<METSKernelOrder>3</METSKernelOrder><METSDifferentiatorLen>5</METSDifferentiatorLen>"
        "<TimeConstantsPerDecade>10</TimeConstantsPerDecade>"
        "<HeuristicFilterPtsPerDecade>20</HeuristicFilterPtsPerDecade><StructFcnCutoffLog>6.5</StructFcnCutoffLog>"
        "<RemoveBelowFractOfMaxZ>0.001</RemoveBelowFractOfMaxZ><PowerStepAmplitude>1.25</PowerStepAmplitude>"
        "</METSAnalysisParams><SetupFileName>Dev1</SetupFileName><Data><NumPts>3</NumPts><XY>0.5,23.75</XY>"
        "<XY>1E-05,-1</XY><XY>2,1E+15</XY></Data></ThermGraph>";
    QCOMPARE(ReadAll(f), golden);

    int gt = 0;
    QString setup;
    QVector<double> x, y;
    std::vector<Variant> m;
    QVERIFY(ReadGraphXml(gt, f, setup, x, y, m, err));
    QCOMPARE(gt, 35);
    QCOMPARE(setup, QString("Dev1"));
    QCOMPARE(x, (QVector<double>{0.5, 1e-05, 2}));
    QCOMPARE(y, (QVector<double>{23.75, -1, 1e15}));
    // Reading is not the mirror of writing: eight parameters go out, but two elements come back,
    // the second of them empty.
    QCOMPARE(int(m.size()), 2);
    QCOMPARE(m[0].toDouble(), 6.5);  // the cut-off in element 0
    QVERIFY(m[1].isEmpty());
  }

  void xmlWithoutMetsAndReplacedWhole() {
    const QString f = P("z.xml");
    // The old content is far longer than the new XML, so any tail left by writing over it without
    // truncation would break the comparison.
    WriteAll(f, QByteArray(5000, 'x'));
    QString err;
    QVERIFY(WriteGraphXml(36, f, "S", {1}, {2}, {}, err));
    QCOMPARE(ReadAll(f),
             QByteArray("<?xml version=\"1.0\"?>\n<ThermGraph><GraphType>36</GraphType><SetupFileName>S</SetupFileName>"
                        "<Data><NumPts>1</NumPts><XY>1,2</XY></Data></ThermGraph>"));
  }

  // A message of "*" accepts any non-empty error text, and -1 points marks rows that fail, where
  // the size is not checked.
  void xmlReaderCases_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("points");
    // Malformed XML is reported with the same message as a file that is absent.
    QTest::newRow("not xml") << QByteArray("<ThermGraph><Data>") << false << "File does not exist!" << -1;
    QTest::newRow("wrong root") << QByteArray("<Other/>") << false << "Improper Zuzedor Ararurer graph file!" << -1;
    QTest::newRow("no data") << QByteArray("<ThermGraph><GraphType>3</GraphType></ThermGraph>") << false
                             << "No data for graph!" << -1;
    // A count below zero counts as no data even though a usable XY element is present.
    QTest::newRow("negative count")
        << QByteArray("<ThermGraph><Data><NumPts>-1</NumPts><XY>1,2</XY></Data></ThermGraph>") << false
        << "No data for graph!" << -1;
    QTest::newRow("zero points fails")
        << QByteArray("<ThermGraph><Data><NumPts>0</NumPts></Data></ThermGraph>") << false << "*" << -1;
    // The array size comes from the number of XY elements, here 3, and not from the 1 in NumPts.
    QTest::newRow("count from XY elements")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ThermGraph><Data><NumPts>1</NumPts>"
                      "<XY>1,2</XY><XY>3,4</XY><XY>5,6</XY></Data></ThermGraph>")
        << true << "" << 3;
    // "1.5" has one value and "1,2,3" has three, so both are skipped without using up a slot. The
    // pair 7,8 lands in slot 0, and the arrays keep the size 3 with zeros in slots 1 and 2.
    QTest::newRow("bad XY skipped, zeros at end")
        << QByteArray("<ThermGraph><Data><NumPts>3</NumPts><XY>1.5</XY><XY>1,2,3</XY><XY>7,8</XY></Data></ThermGraph>")
        << true << "" << 3;
    QTest::newRow("non-numeric XY")
        << QByteArray("<ThermGraph><Data><NumPts>1</NumPts><XY>a,b</XY></Data></ThermGraph>") << false << "*" << -1;
  }
  void xmlReaderCases() {
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(int, points);
    const QString f = P("r.xml");
    WriteAll(f, content);
    int gt = -5;
    QString setup, err;
    QVector<double> x, y;
    std::vector<Variant> m{Variant(1)};
    QCOMPARE(ReadGraphXml(gt, f, setup, x, y, m, err), ok);
    if (message == "*") QVERIFY(!err.isEmpty());
    else QCOMPARE(err, message);
    if (ok) {
      QCOMPARE(x.size(), points);
      QCOMPARE(int(m.size()), 1);  // no METS section: the caller's array stays
    }
    // Wrapping the literal in QByteArray compares the text; two plain char pointers would be
    // compared by address.
    if (QTest::currentDataTag() == QByteArray("bad XY skipped, zeros at end")) {
      QCOMPARE(x, (QVector<double>{7, 0, 0}));
      QCOMPARE(y, (QVector<double>{8, 0, 0}));
    }
  }

  void missingXmlFile() {
    int gt = 0;
    QString s, err;
    QVector<double> x, y;
    std::vector<Variant> m;
    QVERIFY(!ReadGraphXml(gt, P("none.xml"), s, x, y, m, err));
    QCOMPARE(err, QString("File does not exist!"));
  }

  // Only an extension at the very end is replaced, in either case, and the rest of the name keeps
  // its case. Other names come back unchanged, so such a file is its own twin.
  void twinNames_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "curve.xml" << "curve.dat";
    QTest::newRow("upper case gets a twin too") << "CURVE.XML" << "CURVE.dat";
    QTest::newRow("only a final .xml") << "a.xml.bak" << "a.xml.bak";
    QTest::newRow("folder named .xml") << "runs.xml/curve.xml" << "runs.xml/curve.dat";
    QTest::newRow("no xml") << "curve.txt" << "curve.txt";
  }
  void twinNames() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(GraphDatTwinName(in), out);
  }

  void aBackupCopyKeepsItsOwnPoints() {
    // A copy of a graph file under another extension is a graph of its own:
    // writing it leaves the twin of the original alone.
    QString err;
    // The points of run.xml go to run.dat, while run.xml.bak has no separate twin and is written
    // under its own name. If ".xml" were replaced in the middle of a name, the second write could
    // land on another graph's data.
    QVERIFY(WriteGraphData(36, P("run.xml"), "A", {1, 2}, {10, 20}, {}, err));
    QVERIFY(WriteGraphData(36, P("run.xml.bak"), "B", {3}, {30}, {}, err));
    QVector<double> x, y;
    std::vector<Variant> m;
    QVERIFY(ReadGraphData(P("run.xml"), x, y, m, err));
    QCOMPARE(y, (QVector<double>{10, 20}));
    QVERIFY(ReadGraphData(P("run.xml.bak"), x, y, m, err));
    QCOMPARE(y, QVector<double>{30});
    // An XML copy is read as XML (its INI-style reading finds no graph).
    QFile::remove(P("run.xml.bak"));
    QVERIFY(WriteGraphXml(36, P("run.xml.bak"), "C", {5}, {50}, {}, err));
    QVERIFY(ReadGraphData(P("run.xml.bak"), x, y, m, err));
    QCOMPARE(y, QVector<double>{50});
    QVERIFY(ReadGraphData(P("run.xml"), x, y, m, err));
    QCOMPARE(y, (QVector<double>{10, 20}));
  }

  void datGoldenAndReadBack() {
    const QString xml = P("dev_DSF.xml");
    QVector<double> x{0.5, 1.25}, y{100, 2e-06};
    std::vector<Variant> m = Mets();
    QString err;
    // The first argument sets the direction: false writes, true reads. The caller passes the XML
    // name both ways and the twin's name is derived from it.
    QVERIFY(GraphDatFile(false, 40, xml, "Dev1", x, y, m, err));
    QVERIFY(!QFile::exists(xml));  // the XML name itself is never written
    // Lines end in CR LF, points are keyed from 0, and each value holds x and y joined by a comma.
    QCOMPARE(ReadAll(P("dev_DSF.dat")),
             QByteArray("[General]\r\nGraphType=40\r\nSetupFileName=Dev1\r\n[METSAnalysisParams]\r\n"
                        "LowPassFilterLen=7\r\nMETSKernelOrder=3\r\nMETSDifferentiatorLen=5\r\n"
                        "TimeConstantsPerDecade=10\r\nHeuristicFilterPtsPerDecade=20\r\nStructFcnCutoffLog=6.5\r\n"
                        "RemoveBelowFractOfMaxZ=0.001\r\nPowerStepAmplitude=1.25\r\n[Data]\r\nDataPoints=2\r\n"
                        "0=0.5,100\r\n1=1.25,2E-06\r\n"));
    QVector<double> rx, ry;
    std::vector<Variant> rm;
    // The type passed in is 0, yet the METS parameters are read, so the GraphType stored in the
    // file (40) decides.
    QVERIFY(GraphDatFile(true, 0, xml, QString(), rx, ry, rm, err));
    QCOMPARE(rx, x);
    QCOMPARE(ry, y);
    QCOMPARE(int(rm.size()), 2);
    QCOMPARE(rm[0].toDouble(), 6.5);
  }

  // The extension must be matched without regard to case. Otherwise KEEP.XML would be its own twin
  // and the INI-style text would replace the XML.
  void upperCaseXmlNameIsNeverOverwrittenByTheTwin() {
    const QString xml = P("KEEP.XML");
    QString err;
    QVERIFY(WriteGraphXml(36, xml, "S", {1, 2}, {3, 4}, {}, err));
    const QByteArray before = ReadAll(xml);
    QVector<double> x{9}, y{9};
    std::vector<Variant> m;
    QVERIFY(GraphDatFile(false, 36, xml, "S", x, y, m, err));
    QCOMPARE(ReadAll(xml), before);
    QVERIFY(QFile::exists(P("KEEP.dat")));
  }

  void rewriteDropsKeysOfTheEarlierGraph() {
    const QString xml = P("re.xml");
    QVector<double> x{1, 2, 3}, y{4, 5, 6};
    std::vector<Variant> m = Mets();
    QString err;
    QVERIFY(GraphDatFile(false, 35, xml, "A", x, y, m, err));
    QVector<double> x2{7}, y2{8};
    // The same eight parameters are passed again, but type 36 writes no METS section. The golden
    // text below also shows that keys 1 and 2 of the earlier three-point graph are gone.
    QVERIFY(GraphDatFile(false, 36, xml, "B", x2, y2, m, err));
    QCOMPARE(ReadAll(P("re.dat")),
             QByteArray("[General]\r\nGraphType=36\r\nSetupFileName=B\r\n[Data]\r\nDataPoints=1\r\n0=7,8\r\n"));
    QVector<double> rx, ry;
    std::vector<Variant> rm{Variant(42)};
    QVERIFY(GraphDatFile(true, 0, xml, QString(), rx, ry, rm, err));
    QCOMPARE(rx, QVector<double>{7});
    QCOMPARE(rm[0].toLong(), 42);  // type 36 reads no METS parameters
  }

  void datReadFailures_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("graph type not a number") << QByteArray("[General]\r\nGraphType=abc\r\n[Data]\r\nDataPoints=1\r\n0=1,2\r\n");
    QTest::newRow("missing point key") << QByteArray("[General]\r\nGraphType=36\r\n[Data]\r\nDataPoints=2\r\n0=1,2\r\n");
    QTest::newRow("no comma") << QByteArray("[General]\r\nGraphType=36\r\n[Data]\r\nDataPoints=1\r\n0=12\r\n");
    QTest::newRow("zero points") << QByteArray("[General]\r\nGraphType=36\r\n[Data]\r\nDataPoints=0\r\n");
    // Only key 0 stands behind the two billion points claimed, so the read has to end in an
    // ordinary failure.
    QTest::newRow("huge count") << QByteArray("[General]\r\nGraphType=36\r\n[Data]\r\nDataPoints=2000000000\r\n0=1,2\r\n");
  }
  void datReadFailures() {
    QFETCH(QByteArray, content);
    WriteAll(P("bad.dat"), content);
    // The file was written directly and not through Profile, so the cache is cleared after the
    // write and before GraphDatFile reads the same name.
    Profile::ClearCache();
    // The seeded 5 shows that the caller's array is replaced only when the whole read succeeds.
    QVector<double> x{5}, y{5};
    std::vector<Variant> m;
    QString err;
    QVERIFY(!GraphDatFile(true, 0, P("bad.xml"), QString(), x, y, m, err));
    QVERIFY(!err.isEmpty());
    QCOMPARE(x, QVector<double>{5});  // nothing half-read handed back
  }

  // An absent twin returns false and leaves the message alone, unlike bad content, which sets one,
  // and unlike ReadGraphXml, which reports the absent file.
  void datReadOfMissingFileKeepsMessage() {
    QVector<double> x, y;
    std::vector<Variant> m;
    QString err = "before";
    QVERIFY(!GraphDatFile(true, 0, P("nothing.xml"), QString(), x, y, m, err));
    QCOMPARE(err, QString("before"));
  }

  void writerFallsBackToXmlAndReaderFindsIt() {
    // The twin cannot be created (a folder stands in its place): the XML form is written.
    QVERIFY(QDir().mkpath(P("fb.dat")));
    QString err;
    QVERIFY(WriteGraphData(44, P("fb.xml"), "S", {1, 2}, {3, 4}, Mets(), err));
    QVERIFY(QFile::exists(P("fb.xml")));
    QVector<double> x, y;
    std::vector<Variant> m;
    // The folder still occupies the twin's name here, so the reader too has to get past it to the
    // XML.
    QVERIFY(ReadGraphData(P("fb.xml"), x, y, m, err));
    QCOMPARE(y, (QVector<double>{3, 4}));
  }

  // 40000 exceeds the largest 16-bit signed value, so a short used as counter or index in either
  // form would fail here. The last point, index 39999, is x = 39.999 and y = 39999 % 97 = 35.
  void moreThan32767PointsRoundTrip() {
    const int n = 40000;
    QVector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      x[i] = i * 1e-3;
      y[i] = i % 97;
    }
    QString err;
    QVERIFY(WriteGraphXml(36, P("big.xml"), "S", x, y, {}, err));
    int gt;
    QString s;
    QVector<double> rx, ry;
    std::vector<Variant> m;
    QVERIFY(ReadGraphXml(gt, P("big.xml"), s, rx, ry, m, err));
    QCOMPARE(rx.size(), n);
    QCOMPARE(ry[n - 1], y[n - 1]);
    QVERIFY(GraphDatFile(false, 36, P("big.xml"), "S", x, y, m, err));
    QVector<double> dx, dy;
    QVERIFY(GraphDatFile(true, 0, P("big.xml"), "S", dx, dy, m, err));
    QCOMPARE(dx.size(), n);
    QCOMPARE(dx[n - 1], x[n - 1]);
  }

  void writerErrors() {
    QString err;
    // Type 35 needs the full parameter set. One element is refused before the file is created, so
    // no partial file remains.
    QVERIFY(!WriteGraphXml(35, P("e.xml"), "S", {1}, {2}, {Variant(1)}, err));  // METS array too short
    QVERIFY(!err.isEmpty());
    QVERIFY(!QFile::exists(P("e.xml")));
    QVector<double> x{1, 2}, y{1};
    std::vector<Variant> m;
    QVERIFY(!GraphDatFile(false, 36, P("e2.xml"), "S", x, y, m, err));  // Y shorter than X
    QVERIFY(!err.isEmpty());
  }

  // Points are numbered from 1. An index outside the range is ignored by GetPt and DelPt, and
  // GetPt then leaves the caller's variables as they were.
  void curveContainer() {
    clsCurve c;
    QCOMPARE(c.NumPts(), short(0));
    QCOMPARE(c.Label(), QString());
    float x = -1, y = -2;
    c.GetPt(1, x, y);
    QCOMPARE(x, -1.0f);
    QVERIFY(c.AddPt(0.1f, 1));
    QVERIFY(c.AddPt(2, 3));
    QVERIFY(c.AddPt(4, 5));
    c.GetPt(1, x, y);
    QCOMPARE(x, 0.1f);  // single precision
    // 0.1f widened to double is not the double 0.1, so this shows the precision lost by keeping
    // points as float.
    QVERIFY(double(x) != 0.1);
    // With three points, 0 and 4 lie just outside the range on either side, so x keeps the 0.1
    // fetched before.
    c.GetPt(0, x, y);
    c.GetPt(4, x, y);
    QCOMPARE(x, 0.1f);
    // Deleting point 2 moves point 3 down, so index 2 then yields x = 4. The second call names no
    // existing point and changes nothing.
    c.DelPt(2);
    c.DelPt(5);
    QCOMPARE(c.NumPts(), short(2));
    c.GetPt(2, x, y);
    QCOMPARE(x, 4.0f);
    c.SetLabel("Plot 1");
    QCOMPARE(c.Label(), QString("Plot 1"));
    clsCurve full;
    // NumPts returns a short, whose largest value is 32767. One more point would make the count
    // overflow, so AddPt returns false at that limit.
    for (int i = 0; i < clsCurve::kMaxPts; ++i) QVERIFY(full.AddPt(float(i), 0));
    QVERIFY(!full.AddPt(1, 1));  // refused, the count stays representable
    QCOMPARE(full.NumPts(), short(32767));
  }
};

KESTREL_QTEST_REGISTER(TestGraphDataFiles);

#include "test_GraphDataFiles.moc"
