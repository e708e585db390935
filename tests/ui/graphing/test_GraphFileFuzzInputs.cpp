// The graph data file fuzz target's entry run over its seed corpus and over
// damaged inputs that once could crash or exhaust memory; under the normal
// build this keeps the entry compiled and its inputs refused safely.
#include "tests/ui/graphing/GraphTestUtil.h"

#include <QDir>
#include <QtTest>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

class TestGraphFileFuzzInputs : public QObject {
  Q_OBJECT
private slots:
  void inputs_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QDir corpus(qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fuzz/corpus_graph");
    for (const QString& f : corpus.entryList(QDir::Files)) {
      QFile file(corpus.filePath(f));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray seed = file.readAll();
      QTest::newRow(qPrintable(f)) << seed;
      QTest::newRow(qPrintable(f + " truncated")) << seed.left(seed.size() / 2);
    }
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("huge count")
        << QByteArray("[General]\r\nGraphType=40\r\n[Data]\r\nDataPoints=2147483647\r\n0=1,2\r\n");
    QTest::newRow("count overflow") << QByteArray("[General]\r\nGraphType=1\r\n[Data]\r\nDataPoints=1E300\r\n");
    QTest::newRow("graph type overflow")
        << QByteArray("<ThermGraph><GraphType>99999999999</GraphType><Data><NumPts>1</NumPts><XY>1,2</XY></Data></ThermGraph>");
    QTest::newRow("deep nesting") << QByteArray(20000, '<');
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe[Data]\x00=\x01", 12);
  }
  void inputs() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
  }
};

int RunGraphFileFuzzInputTests(int argc, char** argv) {
  TestGraphFileFuzzInputs t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_GraphFileFuzzInputs.moc"
