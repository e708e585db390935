// The fixed endings of the data files ("_Res.txt", "_Eqx.txt", "_Pul.txt",
// "_Htgchar.txt", "_PCyc.txt"): turning a typed name into the name the data
// file bears, and cutting the ending off again for display. Endings are
// compared without regard to letter case.
#pragma once

#include <QString>

#include <cstdint>

namespace modDataNames {

// True when the trimmed name ends with the suffix; base gets the part before it.
bool EndsWithSuffix(const QString& name, const QString& suffix, QString& base);
bool EndsWithSuffix(const QString& name, const QString& suffix);
// The name cut before the last occurrence of the suffix (anywhere in it).
QString StripSuffix(const QString& name, const QString& suffix);
// The name with the full suffix: kept when it has it; a short suffix, ".txt"
// or any other extension is replaced.
QString EnsureSuffix(const QString& name, const QString& shortSuffix, const QString& fullSuffix);
// The data-file name of a test type; a name with some other extension is kept.
QString MakeDataFileName(int32_t testType, const QString& name, bool equilibrium = false);

}  // namespace modDataNames
