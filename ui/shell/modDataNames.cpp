/*
 * Gives data files their fixed endings and cuts them off again. MakeDataFileName picks the endings
 * by test type, EnsureSuffix gets them from its caller, and both try EnsureKnownEnding first. They
 * part when no known ending is found: EnsureSuffix replaces a foreign extension, while
 * MakeDataFileName leaves such a name alone.
 */
#include "ui/shell/modDataNames.h"

#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "ui/shell/modFileUtils.h"

namespace modDataNames {

namespace {

struct SuffixPair {
    QString shortSuffix;
    QString fullSuffix;
};

SuffixPair PairOf(int32_t testType, bool equilibrium) {
    switch (testType) {
        case kTestResist:
            return equilibrium ? SuffixPair{QStringLiteral("_Eqx"), QStringLiteral("_Eqx.txt")}
                               : SuffixPair{QStringLiteral("_Res"), QStringLiteral("_Res.txt")};
        case kTestPulse: return {QStringLiteral("_Pul"), QStringLiteral("_Pul.txt")};
        case kTestHeatingChar: return {QStringLiteral("_Htgchar"), QStringLiteral("_Htgchar.txt")};
        case kTestPowerCycle: return {QStringLiteral("_PCyc"), QStringLiteral("_PCyc.txt")};
        default: return {};
    }
}

// Steps 1 to 3 of EnsureSuffix; false when none applies.
bool EnsureKnownEnding(const QString& name, const SuffixPair& pair, QString& result) {
    QString base;
    // The full ending must be tried before ".txt": otherwise "S1_Res.txt" would match there and
    // become "S1_Res_Res.txt".
    if (!pair.fullSuffix.isEmpty() && EndsWithSuffix(name, pair.fullSuffix, base)) {
        result = name;
        return true;
    }
    if (!pair.shortSuffix.isEmpty() && EndsWithSuffix(name, pair.shortSuffix, base)) {
        result = base + pair.fullSuffix;
        return true;
    }
    if (EndsWithSuffix(name, QStringLiteral(".txt"), base)) {
        result = base + pair.fullSuffix;
        return true;
    }
    return false;
}

}  // namespace

bool EndsWithSuffix(const QString& name, const QString& suffix, QString& base) {
    base.clear();
    const QString n = VB::Trim(name);
    if (n.isEmpty() || suffix.isEmpty()) return false;
    const int p = VB::InStrRev(n.toLower(), suffix.toLower());
    // InStrRev counts from 1, so a match at the very end starts at size - suffix + 1. For
    // "S1_Res.txt" and "_Res.txt" that is 10 - 8 + 1 = 3.
    if (p <= 0 || p != n.size() - suffix.size() + 1) return false;
    // A name made up of the suffix alone still matches, with an empty base.
    if (p > 1) base = n.left(p - 1);
    return true;
}

bool EndsWithSuffix(const QString& name, const QString& suffix) {
    QString base;
    return EndsWithSuffix(name, suffix, base);
}

QString StripSuffix(const QString& name, const QString& suffix) {
    if (VB::Trim(name).isEmpty() || VB::Trim(suffix).isEmpty()) return VB::Trim(name);
    const int p = VB::InStrRev(name, suffix, -1, VB::vbTextCompare);
    // Whatever follows the suffix goes too: "S1_Res_b" cut at "_Res" gives "S1".
    return p > 0 ? name.left(p - 1) : name;
}

QString EnsureSuffix(const QString& name, const QString& shortSuffix, const QString& fullSuffix) {
    QString result;
    if (EnsureKnownEnding(name, SuffixPair{shortSuffix, fullSuffix}, result)) return result;
    QString base, ext;
    modFileUtils::SplitFileName(name, base, ext);
    return base + fullSuffix;
}

QString MakeDataFileName(int32_t testType, const QString& name, bool equilibrium) {
    if (VB::Trim(name).isEmpty()) return VB::Trim(name);
    const SuffixPair pair = PairOf(testType, equilibrium);
    QString result;
    if (EnsureKnownEnding(name, pair, result)) return result;
    if (!modFileUtils::GetExtension(name).isEmpty()) return name;
    // Reached by names without an extension: "S1" becomes "S1_Res.txt" for kTestResist, or
    // "S1_Eqx.txt" with equilibrium set.
    return name + pair.fullSuffix;
}

}  // namespace modDataNames
