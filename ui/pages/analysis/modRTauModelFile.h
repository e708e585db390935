// R,Tau model files ("<base>_RTModel.txt"): a thermal network given by stage
// resistances and time constants. ReadRTauFile converts one into the RC model
// file of the same base name ("<base>_RCModel.txt"), which the model pages
// then read as any other.
#pragma once

#include <QString>

namespace modRTauModelFile {

// Most stages the reader takes (indexes 0..300).
constexpr int kMaxStages = 301;

// The stage count of a header line: the number after its "CauerRC:" or
// "FosterRC:" marker (blanks before it skipped, reading up to the first
// character that cannot continue it), to the nearest whole number, a half
// to the even one.
double HeaderStageCount(const QString& headerLine);

// Converts <base>_RTModel.txt into <base>_RCModel.txt: the header line as
// read, then each stage's R and C = tau / R. Returns "" on success, else the
// error text; on an error nothing is written and an earlier
// <base>_RCModel.txt stays as it was.
QString ReadRTauFile(const QString& basePath);

}  // namespace modRTauModelFile
