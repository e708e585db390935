// libFuzzer target of the graph data file readers: arbitrary bytes are stored
// once as the XML form and once as the INI-style twin and read back. Damaged,
// truncated or oversized files must be refused with a result of False and
// never crash, hang or allocate for a count the file does not hold.
#include "platform/profile/Profile.h"
#include "ui/graphing/GraphDataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

QString gDir;

void Store(const QString& path, const uint8_t* data, size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  f.write(reinterpret_cast<const char*>(data), qint64(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QTemporaryDir dir;
  gDir = dir.path();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.isEmpty()) LLVMFuzzerInitialize(nullptr, nullptr);
  const QString xml = QDir(gDir).filePath(QStringLiteral("fuzz.xml"));
  const QString dat = QDir(gDir).filePath(QStringLiteral("fuzz.dat"));
  Store(xml, data, size);
  Store(dat, data, size);
  Profile::ClearCache();
  int graphType = 0;
  QString setup, err;
  QVector<double> x, y;
  std::vector<Variant> mets;
  if (modGraphics::ReadGraphXml(graphType, xml, setup, x, y, mets, err) && x.size() != y.size()) std::abort();
  QVector<double> dx, dy;
  if (modGraphics::GraphDatFile(true, 0, xml, QString(), dx, dy, mets, err) && dx.size() != dy.size()) std::abort();
  return 0;
}
