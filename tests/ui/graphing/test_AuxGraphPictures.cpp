// The auxiliary graph window's pictures, saved as the operator saves them (the
// Save button, the save dialog answered with its own buttons) for every graph
// type the window shows, on the data folders the real server makes and its
// folder table: each picture lands in the folder the table names for its graph
// type, holds the chart, and the SOA plot's apex file lies beside it. Where
// that folder cannot be made, the window says which picture and why.
#include "DialogAnswer.h"
#include "OperatorInput.h"
#include "QtTestRunner.h"
#include "ServerFolders.h"

#include "common/VBConv.h"
#include "common/VBFile.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace modGraphics;
using kestrel::test::ServerFolderName;

namespace {

// What a graph type's calling page hands over, where the server's table puts
// its pictures (a data folder and the folder below it) and the name saved.
struct HandOver {
  int dataDir = -1;
  QString subFolder;
  QString fileName;
};

GrArray Row(std::initializer_list<double> v) {
  GrArray a = GrArray::Make1(1, int(v.size()));
  int i = 1;
  for (double x : v) a(i++) = x;
  return a;
}

// Hands the window data of the graph type as its page does; false for a graph
// type this test has no data for (a new one: give it data here).
bool Give(frmAuxGraphT& w, int type, HandOver& h) {
  switch (type) {
    case 17: case 18: {
      GrArray t = GrArray::Make1(1, 10);
      for (int i = 1; i <= 10; ++i) t(i) = 0;
      t(1) = 150, t(2) = 125;
      w.SetPwrDeratingCurves(type == 18, 1.25f, t, QStringLiteral("Derating"));
      h = {kDirAnalysis, QStringLiteral("DerateSet"), type == 18 ? "CaseDerating.jpg" : "AmbDerating.jpg"};
      return true;
    }
    case 23: case 24: case 25: {
      TcLogDataList d;
      d.Interval = 1;
      d.Temps = GrArray::Make2(1, 2, 1, 20);
      for (int p = 1; p <= 20; ++p) d.Temps(1, p) = 25 + p, d.Temps(2, p) = 30;
      d.Title = QStringLiteral("TC");
      d.Labels = QStringList{"Tr", "Ts"};
      d.LogType = type == 24 ? 1 : 0;
      w.SetTcLogData(type, d);
      w.SaveBmpName(QStringLiteral("TcRun"));
      h = {kDirTcLogging, QString(), QStringLiteral("TcRun.jpg")};
      return true;
    }
    case 47: {
      GrArray soa = GrArray::Make2(1, 2, 0, 2);
      soa(1, 0) = 1.25, soa(2, 0) = 0;
      soa(1, 1) = 0.5, soa(2, 1) = 10;
      soa(1, 2) = 0.125, soa(2, 2) = 1;
      w.SetSOAplotting(soa, Row({150, 25, 100, 20, 0.1}), QStringLiteral("SOA"));
      h = {kDirAnalysis, QStringLiteral("SoaSet"), QStringLiteral("SOA_Plot.jpg")};
      return true;
    }
    case 52: {
      PwrCycSimResults r;
      r.TjMax = 80, r.TjMin = 40, r.TimeStep = 0.01f;
      r.Samples = GrArray::Make2(1, 1, 1, 400);
      for (int i = 1; i <= 400; ++i) r.Samples(1, i) = 40 + 40 * ((i / 50) % 2);
      w.SetPwrCycWizData(r, {Variant(), Variant("50"), Variant(), Variant("Cyc1"), Variant(2), Variant(10), Variant(25)},
                         QStringLiteral("Wizard"));
      h = {kDirPwrCycle, QString(), QStringLiteral("Cyc1_PCycSim.jpg")};
      return true;
    }
    default: return false;
  }
}

struct MsgBoxes {
  QStringList prompts;
  Desktop::MsgBoxHandler old;
  MsgBoxes() {
    old = Desktop::SetMsgBoxHandler([this](const QString& p, int b, const QString&) {
      prompts << p;
      return Desktop::DefaultResult(b);
    });
  }
  ~MsgBoxes() { Desktop::SetMsgBoxHandler(old); }
};

}  // namespace

class TestAuxGraphPictures : public QObject {
  Q_OBJECT
  QTemporaryDir mTemp;
  kestrel::test::ServerFolders mFolders;

  // The folder the server's table names for the hand-over, as it stands.
  QString Folder(const HandOver& h) const {
    QString f = modGlobals::G().gDataDir + ServerFolderName(h.dataDir);
    if (!h.subFolder.isEmpty()) f += h.subFolder + QLatin1Char('/');
    return Folders::Resolve(f);
  }

  // Save, as the operator does: the window's Save button, then the dialog's
  // format and background and its OK.
  void SaveAs(frmAuxGraphT& w, int format, bool white) {
    auto answer = kestrel::test::AnswerDialog<frmSystemSaveOptions>([format, white](frmSystemSaveOptions* d) {
      OperatorInput::Click(d->Parts().optImgType[format]);
      if ((d->Parts().chkBoxNegativeImage->Value() == 1) != white) OperatorInput::Click(d->Parts().chkBoxNegativeImage);
      OperatorInput::Click(d->Parts().OK);
    });
    OperatorInput::Click(w.findChild<SonicClickButton*>(QStringLiteral("SonicClickSaveBtn")));
    QVERIFY(QTest::qWaitFor([&] { return answer->Done(); }, 10000));
    QVERIFY(answer->Answered());
  }

  // Each case starts on the folders as the server made them, empty.
  void EmptyDataFolders() {
    const VBArray& dirs = mFolders.TestDirs.array();
    for (int k = dirs.LBound(); k <= dirs.UBound(); ++k) {
      const QString dir = Folders::Resolve(mFolders.DataDir + VB::CStr(dirs.get(k)));
      QDir(dir).removeRecursively();
      QDir().mkdir(dir);
    }
  }

private slots:
  void initTestCase() {
    mFolders = kestrel::test::ReadServerFoldersOn(mTemp.path());
    QVERIFY2(mFolders.Ok(), qPrintable(mFolders.Error));
  }
  void cleanupTestCase() { qunsetenv("KESTREL_ROOT"); }
  void init() {
    ResetGraphState();
    modGlobals::ResetProgramState();
    kestrel::test::UseServerFolders(mFolders);
    EmptyDataFolders();
    // The folder names the derating and SOA pages give, and the chart's apex
    // file writer, as the analysis pages register them.
    modDataFolders::SetAnalysisFolderSources(
        {[] { return QStringLiteral("DerateSet"); }, [] { return QStringLiteral("SoaSet"); },
         [](const QString& folder, const QString& base) { WriteSOACoords(folder, base); }});
  }
  void cleanup() {
    frmAuxGraphT::Instance().Unload();
    modDataFolders::SetAnalysisFolderSources({});
  }

  void everyGraphTypeSavesItsPicture_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("white");
    for (const frmAuxGraphT::GraphKind& k : frmAuxGraphT::GraphKinds()) {
      QTest::addRow("%d JPEG", k.GraphType) << k.GraphType << 1 << false;
      QTest::addRow("%d BMP on white", k.GraphType) << k.GraphType << 0 << true;
    }
  }
  void everyGraphTypeSavesItsPicture() {
    QFETCH(int, type);
    QFETCH(int, format);
    QFETCH(bool, white);
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    HandOver h;
    if (!Give(w, type, h)) QFAIL(qPrintable(QStringLiteral("no data for graph type %1").arg(type)));
    if (format == 0) h.fileName = h.fileName.chopped(4) + QStringLiteral(".bmp");
    MsgBoxes boxes;
    w.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.BannerText(), QString::fromUtf8(frmAuxGraphT::KindOf(type)->Banner));
    SaveAs(w, format, white);
    QCOMPARE(boxes.prompts, QStringList());
    const QString folder = Folder(h);
    QCOMPARE(w.SavedPictures(), QStringList{QDir(folder).filePath(h.fileName)});
    QVERIFY(w.GrSaved());
    const QImage picture(QDir(folder).filePath(h.fileName));
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), w.TChart1()->size());
    // A white-background picture is dark on white; the screen keeps its look.
    if (white) QCOMPARE(picture.pixelColor(2, 2), QColor(Qt::white));
    QCOMPARE(w.SchemeNo(), 4);
    if (type == 47) {
      const QStringList coords = VB::ReadAllLines(QDir(folder).filePath(QStringLiteral("SOA_Plot_Coords.txt")));
      QCOMPARE(coords.value(0), QStringLiteral("SOA Plot Apex Coordinates:"));
      QCOMPARE(coords.size(), 2 + 9);
    }
    // A second save does not overwrite the first.
    SaveAs(w, format, white);
    QCOMPARE(w.SavedPictures().size(), 1);
    QVERIFY(w.SavedPictures()[0] != QDir(folder).filePath(h.fileName));
    QVERIFY(QFileInfo::exists(w.SavedPictures()[0]));
  }

  // The picture's folder is taken by a file of that name: nothing is saved,
  // and the operator is told which picture and why.
  void aSaveThatFailsSaysWhichPictureAndWhy_data() {
    QTest::addColumn<int>("type");
    for (const frmAuxGraphT::GraphKind& k : frmAuxGraphT::GraphKinds()) QTest::addRow("%d", k.GraphType) << k.GraphType;
  }
  void aSaveThatFailsSaysWhichPictureAndWhy() {
    QFETCH(int, type);
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    HandOver h;
    if (!Give(w, type, h)) QFAIL(qPrintable(QStringLiteral("no data for graph type %1").arg(type)));
    const QString folder = Folder(h);
    const QString aside = folder.chopped(1) + QStringLiteral(".aside");
    if (QFileInfo(folder).isDir()) QVERIFY(QDir().rename(folder.chopped(1), aside));
    QFile blocker(folder.chopped(1));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MsgBoxes boxes;
    w.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SaveAs(w, 1, false);
    QFile::remove(folder.chopped(1));
    if (QFileInfo(aside).isDir()) QVERIFY(QDir().rename(aside, folder.chopped(1)));
    QCOMPARE(boxes.prompts.size(), 1);
    const QString expected = QStringLiteral("The picture ") + folder + h.fileName + QStringLiteral(" could not be saved: ");
    QVERIFY2(boxes.prompts[0].startsWith(expected), qPrintable(boxes.prompts[0]));
    QVERIFY2(boxes.prompts[0].size() > expected.size() + 5 && boxes.prompts[0].endsWith(QLatin1Char('.')),
             qPrintable(boxes.prompts[0]));
    QVERIFY(w.SavedPictures().isEmpty());
    QVERIFY(!w.GrSaved());
  }
};

KESTREL_QTEST_REGISTER(TestAuxGraphPictures);

#include "test_AuxGraphPictures.moc"
