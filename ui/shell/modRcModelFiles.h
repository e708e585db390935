// RC model text files as Quorvane reads and writes them: a "CauerRC:" and a
// "FosterRC:" section, each a header with the stage count and one line of
// resistance and capacitance per stage. Names without "_RCModel" get
// "_RCModel.txt" appended.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace modRcModelFiles {

constexpr int kMaxStages = 301;   // stage indexes 0..300

// The file a model name stands for.
QString RcModelFileName(const QString& name);

// Reads the Cauer (bCauer) or Foster section into R and C (indexes from 0)
// and its stage count; a Foster-only file first gets its Cauer section.
// Returns "" on success, else the error text ("No Foster model found." for a
// file without the section asked for; R and C are then empty).
QString ReadRcModelFile(const QString& fileName, std::vector<double>& R, std::vector<double>& C, int16_t& n,
                        bool bCauer);

// Writes both networks, Cauer first; networks of different sizes are refused
// with a message and nothing is written.
void WriteFosterCauerRcModelFile(const QString& fileName, const std::vector<double>& cauerR,
                                 const std::vector<double>& cauerC, const std::vector<double>& fosterR,
                                 const std::vector<double>& fosterC);

// Completes a Foster-only file (name used as given) with its Cauer section.
void AppendCauerRcToFile(const std::vector<double>& fosterR, const std::vector<double>& fosterC,
                         const QString& fileName);

// The Foster-to-Cauer conversion of the RC model file simulation page:
// fills the Cauer arrays (sized like the Foster resistances) and returns an
// error text, "" on success. That page registers it.
using FosterToCauerFn = std::function<QString(const std::vector<double>& fosterR, const std::vector<double>& fosterC,
                                              std::vector<double>& cauerR, std::vector<double>& cauerC)>;
void SetFosterToCauer(FosterToCauerFn fn);

}  // namespace modRcModelFiles
