/*
 * Checks and repairs the names an operator types, and adds or cuts the tags that mark data files.
 * The reserved-ending test only accepts or refuses, while CheckIllegalChars and CleanFileName
 * change the caller's string in place. Both of these work from the one list in ForbiddenChars, so
 * a change there affects them together. The tag functions return a new string and show no message.
 */
#include "ui/shell/modFileNameRules.h"

#include "common/VBConv.h"
#include "common/VBString.h"
#include "platform/desktop/Desktop.h"

namespace modFileNameRules {

const QString& ForbiddenChars() {
    static const QString chars = QStringLiteral("!@#$%^&*()+|~;:<>,.\"{}[]?/='\\");
    return chars;
}

// Each ending has a single underscore, at its start, so a name can match only one of them and the
// order does not affect the outcome.
const QStringList& ReservedSuffixes() {
    static const QStringList endings = {
        QStringLiteral("_Eqx"),    QStringLiteral("_Res"),   QStringLiteral("_Htgchar"), QStringLiteral("_TDat"),
        QStringLiteral("_TDat2"),  QStringLiteral("_TDat3"), QStringLiteral("_TDat4"),   QStringLiteral("_Htg"),
        QStringLiteral("_C"),      QStringLiteral("_Pul"),   QStringLiteral("_PCyc"),    QStringLiteral("_TcLog"),
        QStringLiteral("_Cal"),    QStringLiteral("_DSF"),   QStringLiteral("_CSF"),     QStringLiteral("_HtgSim"),
        QStringLiteral("_RCModel"), QStringLiteral("_RTModel")};
    return endings;
}

bool CheckReservedSuffix(const Variant& name) {
    QString text;
    try {
        text = VB::CStr(name);
    } catch (...) {
        return false;  // Null: no usable name
    }
    return CheckReservedSuffix(text);
}

bool CheckReservedSuffix(const QString& name) {
    if (name.isEmpty()) return false;
    // Works on a copy: "Run_Cal. " is tested as "Run_Cal" and refused, but the caller's text stays
    // as typed.
    QString n = VB::Trim(name);
    if (n.endsWith(QLatin1Char('.'))) n.chop(1);
    for (const QString& ending : ReservedSuffixes()) {
        if (n.size() >= ending.size() && n.right(ending.size()).compare(ending, Qt::CaseInsensitive) == 0) {
            Desktop::MsgBox(QStringLiteral("Data file names cannot end in ' ") + ending +
                                QStringLiteral(" ' which is a reserved file-suffix."),
                            Desktop::vbExclamation, QStringLiteral("Illegal File Name"));
            return false;
        }
    }
    return true;
}

// Example: "Run 1+.dat" sets ".dat" aside, turns "Run 1+" into "Run-1" and returns "Run-1.dat", or
// "Run-1" with dropExtension. The flag is only read.
bool CheckIllegalChars(QString& name, bool& dropExtension) {
    if (name.isEmpty()) return false;
    QString ext;
    const QString& forbidden = ForbiddenChars();
    // A three-letter extension is set aside; one that holds forbidden
    // characters (a path part such as ".\x") is no extension and gets cleaned.
    if (name.size() > 4 && name.at(name.size() - 4) == QLatin1Char('.')) {
        bool clean = true;
        for (const QChar c : name.right(3)) clean = clean && !forbidden.contains(c);
        if (clean) {
            ext = name.right(4);
            name.chop(4);
        }
    }
    // Each removal takes out all copies of one character and starts over, because positions have
    // shifted and an outer blank may now be exposed: "+ a" becomes " a", then "a". The name
    // shrinks at each restart, so the loop ends.
    for (;;) {
        name = VB::Trim(name);
        bool restart = false;
        for (int i = 0; i < name.size(); ++i) {
            const QChar c = name.at(i);
            if (c == QLatin1Char(' ')) {
                name[i] = QLatin1Char('-');
                continue;
            }
            if (!forbidden.contains(c)) continue;
            // Longer names can get here too: "+*" loses its "+" first. An extension set aside
            // earlier is not put back.
            if (name.size() == 1) {
                Desktop::MsgBox(QStringLiteral("File name cannot contain ' ") + c + QStringLiteral(" '"),
                                Desktop::vbExclamation, QStringLiteral("Illegal File Name"));
                name.clear();
                return false;
            }
            name.remove(c);
            restart = true;
            break;
        }
        if (!restart) break;
    }
    if (!dropExtension) name += ext;
    return true;
}

QString CutAtSuffix(const QString& name, const QString& suffix) {
    if (name.isEmpty()) return name;
    // InStr counts from 1 and gives 0 for no match: "Run_Cal" with "_Cal" gives 4, so 3 characters
    // are kept.
    const int p = VB::InStr(name, suffix, VB::vbTextCompare);
    return p > 0 ? name.left(p - 1) : name;
}

void CleanFileName(QString& name) {
    for (const QChar c : ForbiddenChars()) name.remove(c);
}

// A match anywhere counts as present: "_Cal" is added to "Run" but not to "Run_Cal2", and remove
// cuts the latter to "Run". What is searched for and added is the trimmed suffix.
QString ApplySuffix(const QString& name, const QString& suffix, bool remove) {
    if (suffix.isEmpty()) return name;
    const QString s = VB::Trim(suffix);
    if (s.size() < 4) return name;
    const int p = VB::InStr(name, s, VB::vbTextCompare);
    if (!remove) return p == 0 ? name + s : name;
    return p > 0 ? name.left(p - 1) : name;
}

}  // namespace modFileNameRules
