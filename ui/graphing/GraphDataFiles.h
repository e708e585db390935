#pragma once
// Graph data files: one stored curve of a graph (graph type, source setup
// name, points and, for the analysis graph types, the METS parameters that
// produced it) as an INI-style ".dat" file or an XML document with the root
// ThermGraph. Writers try the INI-style form first and fall back to XML;
// readers do the same. Point arrays are indexed from 0.
#include "common/Variant.h"

#include <QString>
#include <QVector>

#include <vector>

namespace modGraphics {

// Indexes of the METS parameter array (ParamTypes).
enum ParamTypes {
  kPT_LoPassFilterLen = 0,
  kPT_METSKernelOrder = 1,
  kPT_LagrangeDiffLen = 2,
  kPT_ExpsPerDec = 3,
  kPT_HFPtsPerDec = 4,
  kPT_SFYCutoffLog = 5,
  kPT_RemoveBelowFract = 6,
  kPT_PwrStepAmp = 7,
};

// True for the graph types whose files carry the METS parameters (33, 35, 40, 44).
bool GraphTypeHasMetsParams(int graphType);

// The general text form of a number in these files (15 significant digits,
// exponent below 1E-04 and from 1E+15 on, "." as decimal point).
QString GraphNumberText(double v);

// The name of the INI-style twin of an XML name: a final ".xml" (any case)
// becomes ".dat"; any other name is used as it is.
QString GraphDatTwinName(const QString& fileName);

bool WriteGraphXml(int graphType, const QString& fileName, const QString& setupFileName, const QVector<double>& x,
                   const QVector<double>& y, const std::vector<Variant>& metsParams, QString& errMsg);
// metsParams becomes a two-element array whose element 0 is the
// structure-function cut-off when the file has one; otherwise it is left.
bool ReadGraphXml(int& graphType, const QString& fileName, QString& setupFileName, QVector<double>& x,
                  QVector<double>& y, std::vector<Variant>& metsParams, QString& errMsg);
// Reads (read True) or writes the INI-style twin of fileName. In read mode
// the graph type and setup name are not handed back. A write replaces the
// Data and METS sections whole, so no key of an earlier graph survives.
bool GraphDatFile(bool read, int graphType, const QString& fileName, const QString& setupFileName,
                  QVector<double>& x, QVector<double>& y, std::vector<Variant>& metsParams, QString& errMsg);

// The protocol of the callers: the twin first, XML when it fails.
bool WriteGraphData(int graphType, const QString& fileName, const QString& setupFileName, const QVector<double>& x,
                    const QVector<double>& y, const std::vector<Variant>& metsParams, QString& errMsg);
bool ReadGraphData(const QString& fileName, QVector<double>& x, QVector<double>& y,
                   std::vector<Variant>& metsParams, QString& errMsg);

}  // namespace modGraphics
