/*
 * Stores the curve of one graph on disk and reads it back in two interchangeable forms, key by key
 * in an INI-style file or as one XML document. WriteGraphData and ReadGraphData are the entry
 * points: each runs GraphDatFile first and turns to the XML function when that returns false.
 * Inside, a bad index, number or file operation is raised as an exception, and the catch at the
 * end of each file function turns it into errMsg and a false return. Both forms share the key
 * names, the "x,y" text of a point and the number conversions of the helpers below, so a change
 * there alters both.
 */
#include "ui/graphing/GraphDataFiles.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace modGraphics {

namespace {

// Position is meaning here: entry i names element i of the METS parameter array, in the order of
// ParamTypes. Both writers pair the two by index, so moving an entry would store values under the
// wrong names.
const char* const kMetsKeys[8] = {"LowPassFilterLen",       "METSKernelOrder",         "METSDifferentiatorLen",
                                  "TimeConstantsPerDecade", "HeuristicFilterPtsPerDecade", "StructFcnCutoffLog",
                                  "RemoveBelowFractOfMaxZ", "PowerStepAmplitude"};

// VBError has a description of its own, so it is tried first; any other exception gives its what()
// text.
QString Describe(const std::exception& e) {
  if (auto* vb = dynamic_cast<const VBError*>(&e)) return vb->Description();
  return QString::fromStdString(e.what());
}

// Leading number of a text rounded half to even (the readers' conversion).
int RoundedCount(const QString& text) {
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double r = VB::RoundHalfEven(VB::Val(text));
  // Written as a negated range test so that NaN, which fails every comparison, is refused as well.
  // The conversion to int below is defined only for values inside this range.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw VBError::Overflow();
  return int(r);
}

// Stricter than RoundedCount: the whole trimmed field has to parse, and text that does not raises
// a type mismatch instead of passing as some number.
double FieldNumber(const QString& text) {
  const std::optional<double> v = VB::ParseNumber(text.trimmed());
  if (!v) throw VBError::TypeMismatch();
  return *v;
}

// Raises for an index past the end, so a parameter array that is too short stops WriteGraphXml
// before it opens its output file.
QString ParamText(const std::vector<Variant>& mets, int i) {
  if (i < 0 || size_t(i) >= mets.size()) throw VBError::SubscriptOutOfRange();
  return VB::CStr(mets[size_t(i)]);
}

// Only y is checked, because the callers run i over the size of x. The comma can separate the two
// numbers since their decimal sign is a point: 0.5 and 12 become "0.5,12".
QString PointText(const QVector<double>& x, const QVector<double>& y, int i) {
  if (i >= y.size()) throw VBError::SubscriptOutOfRange();
  return GraphNumberText(x[i]) + QLatin1Char(',') + GraphNumberText(y[i]);
}

}  // namespace

bool GraphTypeHasMetsParams(int graphType) {
  return graphType == 33 || graphType == 35 || graphType == 40 || graphType == 44;
}

QString GraphNumberText(double v) { return VB::DoubleText(v); }

QString GraphDatTwinName(const QString& fileName) {
  // Only the extension names the twin: a copy such as a.xml.bak keeps a name
  // of its own, so it never shares (and overwrites) the twin of a.xml.
  static const QString kXml = QStringLiteral(".xml");
  // For a name without the extension, the INI-style form and the XML fallback therefore address
  // the same file.
  if (!fileName.endsWith(kXml, Qt::CaseInsensitive)) return fileName;
  return fileName.left(fileName.size() - kXml.size()) + QStringLiteral(".dat");
}

// Builds the whole document in memory first. Every parameter and point is converted before the
// output file is opened, so a conversion error leaves the disk untouched.
bool WriteGraphXml(int graphType, const QString& fileName, const QString& setupFileName, const QVector<double>& x,
                   const QVector<double>& y, const std::vector<Variant>& metsParams, QString& errMsg) {
  errMsg.clear();
  try {
    const QString path = Folders::Resolve(fileName);
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
    QDomElement root = doc.createElement(QStringLiteral("ThermGraph"));
    doc.appendChild(root);
    auto add = [&](QDomElement& parent, const QString& name, const QString& text) {
      QDomElement e = doc.createElement(name);
      // Going through a text node lets Qt escape characters such as & and < that a setup file name
      // may contain.
      e.appendChild(doc.createTextNode(text));
      parent.appendChild(e);
      return e;
    };
    add(root, QStringLiteral("GraphType"), QString::number(graphType));
    if (GraphTypeHasMetsParams(graphType)) {
      QDomElement mets = doc.createElement(QStringLiteral("METSAnalysisParams"));
      root.appendChild(mets);
      for (int i = 0; i < 8; ++i) add(mets, QString::fromLatin1(kMetsKeys[i]), ParamText(metsParams, i));
    }
    add(root, QStringLiteral("SetupFileName"), setupFileName);
    QDomElement data = doc.createElement(QStringLiteral("Data"));
    root.appendChild(data);
    add(data, QStringLiteral("NumPts"), QString::number(x.size()));
    for (int i = 0; i < x.size(); ++i) add(data, QStringLiteral("XY"), PointText(x, y, i));
    // Written whole under a temporary name, so a failure leaves no half file;
    // the old file is replaced only once the new one is complete.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(("Cannot create " + path).toStdString());
    // The indent of -1 writes the document without added white space. QSaveFile remembers a failed
    // write, so the commit() below returns false for it and the old file stays.
    f.write(doc.toByteArray(-1));
    if (!f.commit()) throw std::runtime_error(("Cannot write " + path).toStdString());
    return true;
  } catch (const std::exception& e) {
    errMsg = Describe(e);
    return false;
  }
}

// Results are handed over as each element is read. After a false return graphType, setupFileName
// and metsParams may already hold values from the file, while x and y are replaced only once at
// least one XY element has been found.
bool ReadGraphXml(int& graphType, const QString& fileName, QString& setupFileName, QVector<double>& x,
                  QVector<double>& y, std::vector<Variant>& metsParams, QString& errMsg) {
  errMsg.clear();
  try {
    QFile f(Folders::Resolve(fileName));
    QDomDocument doc;
    // A file that cannot be opened and one that is not well-formed XML end in the same message.
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f)) {
      errMsg = QStringLiteral("File does not exist!");
      return false;
    }
    const QDomElement root = doc.documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("ThermGraph")) {
      errMsg = QStringLiteral("Improper Zuzedor Ararurer graph file!");
      return false;
    }
    const QDomElement gt = root.firstChildElement(QStringLiteral("GraphType"));
    if (!gt.isNull()) {
      const int v = RoundedCount(gt.text());
      // The type has to fit 16 bits although it is kept in an int: 40000 passes RoundedCount and
      // is refused here.
      if (v < -32768 || v > 32767) throw VBError::Overflow();
      graphType = v;
    }
    const QDomElement sf = root.firstChildElement(QStringLiteral("SetupFileName"));
    if (!sf.isNull()) setupFileName = sf.text();
    const QDomElement mets = root.firstChildElement(QStringLiteral("METSAnalysisParams"));
    if (!mets.isNull()) {
      const QDomElement cut = mets.firstChildElement(QStringLiteral("StructFcnCutoffLog"));
      // The cut-off is written from index 5 but comes back as element 0 of a two-element array.
      // Such an array cannot go back to a writer for a type with METS parameters, which needs all
      // eight.
      if (!cut.isNull()) metsParams = {Variant(VB::Val(cut.text())), Variant()};
    }
    const QDomElement data = root.firstChildElement(QStringLiteral("Data"));
    const QDomElement numPts = data.isNull() ? QDomElement() : data.firstChildElement(QStringLiteral("NumPts"));
    // NumPts must be present and not negative, but 0 passes: a file with NumPts 0 and three XY
    // elements gives three points.
    if (numPts.isNull() || RoundedCount(numPts.text()) < 0) {
      errMsg = QStringLiteral("No data for graph!");
      return false;
    }
    // The XY elements decide the count, whatever NumPts says.
    std::vector<QDomElement> points;
    for (QDomElement e = data.firstChildElement(QStringLiteral("XY")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("XY")))
      points.push_back(e);
    const int count = int(points.size());
    if (count == 0) throw VBError::SubscriptOutOfRange();  // an empty index range
    x = QVector<double>(count, 0.0);
    y = QVector<double>(count, 0.0);
    int at = 0;
    for (const QDomElement& e : points) {
      // Exactly two fields make a point. "1,2,3" is passed over here, while the INI-style reader
      // takes 1 and 2 from it.
      const QStringList f2 = e.text().split(QLatin1Char(','));
      if (f2.size() != 2) continue;
      x[at] = FieldNumber(f2[0]);
      y[at] = FieldNumber(f2[1]);
      ++at;
    }
    return true;
  } catch (const std::exception& e) {
    errMsg = Describe(e);
    return false;
  }
}

// One function for both directions. x, y and metsParams are outputs when reading and are only read
// from when writing.
bool GraphDatFile(bool read, int graphType, const QString& fileName, const QString& setupFileName,
                  QVector<double>& x, QVector<double>& y, std::vector<Variant>& metsParams, QString& errMsg) {
  const QString name = GraphDatTwinName(fileName);
  const QString path = Folders::Resolve(name);
  const QString kGeneral = QStringLiteral("General"), kMets = QStringLiteral("METSAnalysisParams"),
                kData = QStringLiteral("Data");
  try {
    if (read) {
      // A missing twin is no error of its own: errMsg stays as it was, and ReadGraphData goes on
      // to the XML form.
      if (!QFileInfo(path).isFile()) return false;
      errMsg.clear();
      auto value = [&](const QString& section, const QString& key) {
        return Profile::GetPrivateProfileString(section, key, QString(), path, 100);
      };
      const QString gtText = value(kGeneral, QStringLiteral("GraphType"));
      // The graph type is parsed strictly, so a file whose GraphType is not a number is refused
      // before any output changes. The value itself only decides whether the METS section is read.
      const std::optional<double> gt = VB::ParseNumber(gtText.trimmed());
      if (!gt) throw VBError::TypeMismatch();
      const double gtr = VB::RoundHalfEven(*gt);
      if (!(gtr >= -2147483648.0 && gtr <= 2147483647.0)) throw VBError::Overflow();
      (void)value(kGeneral, QStringLiteral("SetupFileName"));
      if (GraphTypeHasMetsParams(int(gtr)))
        metsParams = {Variant(VB::Val(value(kMets, QStringLiteral("StructFcnCutoffLog")))), Variant()};
      // DataPoints is a key of this section too, so three points make four keys. A count of 4
      // would pass the key check below and fail in the loop, where key "3" has no text with a
      // comma.
      const int count = RoundedCount(value(kData, QStringLiteral("DataPoints")));
      if (count <= 0) throw VBError::SubscriptOutOfRange();
      // Every point has its own key: a count beyond the keys present is a
      // damaged file, refused before anything is allocated for it.
      if (count > Profile::KeyNames(kData, path).size()) throw VBError::SubscriptOutOfRange();
      // Points are collected in local arrays and handed over only when all have been read, so a
      // damaged twin leaves the caller's x and y unchanged for the XML attempt.
      QVector<double> nx(count, 0.0), ny(count, 0.0);
      for (int i = 0; i < count; ++i) {
        const QString v = value(kData, QString::number(i));
        const int comma = v.indexOf(QLatin1Char(','));
        if (comma < 0) throw VBError::SubscriptOutOfRange();
        nx[i] = FieldNumber(v.left(comma));
        const int next = v.indexOf(QLatin1Char(','), comma + 1);
        // y ends at a second comma if there is one; anything behind it is ignored.
        ny[i] = FieldNumber(next < 0 ? v.mid(comma + 1) : v.mid(comma + 1, next - comma - 1));
      }
      x = nx;
      y = ny;
      return true;
    }
    errMsg.clear();
    // These three checks come before the file is touched, so unusable input leaves an existing
    // twin as it was. A y longer than x is accepted and its surplus is not stored.
    if (x.isEmpty()) throw VBError::SubscriptOutOfRange();
    if (y.size() < x.size()) throw VBError::SubscriptOutOfRange();
    if (GraphTypeHasMetsParams(graphType) && metsParams.size() < 8) throw VBError::SubscriptOutOfRange();
    // Creating the file up front gives a failure here its own message. The QFile closes at the end
    // of this block, before the batch starts on the same path.
    if (!QFileInfo::exists(path)) {
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(("Cannot create " + path).toStdString());
    }
    bool ok = true;
    {
      Profile::Batch batch(path);
      auto put = [&](const QString& section, const QString& key, const QString& v) {
        // The write stands to the left of &&, so later keys are still attempted after one has
        // failed; ok keeps the failure.
        ok = Profile::WritePrivateProfileString(section, key, v, path) && ok;
      };
      put(kGeneral, QStringLiteral("GraphType"), QString::number(graphType));
      put(kGeneral, QStringLiteral("SetupFileName"), setupFileName);
      // The keys of the graph stored before go: its METS section and its points.
      Profile::DeleteSection(kMets, path);
      // Both sections must go before the puts below, which refill them. Storing 5 points over 9
      // would otherwise leave keys 5 to 8 behind, and deleting later would remove the new keys.
      Profile::DeleteSection(kData, path);
      if (GraphTypeHasMetsParams(graphType))
        for (int i = 0; i < 8; ++i) put(kMets, QString::fromLatin1(kMetsKeys[i]), ParamText(metsParams, i));
      put(kData, QStringLiteral("DataPoints"), QString::number(x.size()));
      for (int i = 0; i < x.size(); ++i) put(kData, QString::number(i), PointText(x, y, i));
      // Flush is called first for the same reason as in put: it has to run even when a key has
      // failed already.
      ok = batch.Flush() && ok;
    }
    if (!ok) throw std::runtime_error(("Cannot write " + path).toStdString());
    return true;
  } catch (const std::exception& e) {
    errMsg = Describe(e);
    return false;
  }
}

bool WriteGraphData(int graphType, const QString& fileName, const QString& setupFileName, const QVector<double>& x,
                    const QVector<double>& y, const std::vector<Variant>& metsParams, QString& errMsg) {
  // GraphDatFile takes these arguments by non-const reference because it also reads, so copies are
  // passed and the const inputs stay as they are for the XML attempt.
  QVector<double> cx = x, cy = y;
  std::vector<Variant> m = metsParams;
  // When both forms fail, the caller sees the message of the XML attempt, since WriteGraphXml
  // clears errMsg at its start.
  if (GraphDatFile(false, graphType, fileName, setupFileName, cx, cy, m, errMsg)) return true;
  return WriteGraphXml(graphType, fileName, setupFileName, x, y, metsParams, errMsg);
}

bool ReadGraphData(const QString& fileName, QVector<double>& x, QVector<double>& y,
                   std::vector<Variant>& metsParams, QString& errMsg) {
  // The 0 and the empty setup name only fill the parameter list; read mode does not look at them.
  if (GraphDatFile(true, 0, fileName, QString(), x, y, metsParams, errMsg)) return true;
  int gt = 0;
  QString setup;
  return ReadGraphXml(gt, fileName, setup, x, y, metsParams, errMsg);
}

}  // namespace modGraphics
