/*
 * Moves settings between text files and the shared state of modGlobals. Reading goes from the
 * profile reader through ValueOr, which puts in the default text, to a conversion that raises
 * VBError on bad text; writing turns the members back into text under the same keys. The ini and
 * data files are looked for in gBaseDir and the tips in gProgramDir, so both folders must be set
 * first. ReadQuorvaneIni should run before WriteQuorvaneIni, since the writer stores whatever the
 * members hold at that moment, start values included.
 */
#include "ui/shell/modIniFiles.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modWaitUtils.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace modIniFiles {

namespace {

const QString kSection = QStringLiteral("General");

// Built anew at each call, so it follows gBaseDir, which is still empty when the program's statics
// are created.
QString QuorvaneIni() { return modGlobals::G().gBaseDir + QStringLiteral("Quorvane.ini"); }

// A setting's text, or its default when the key is missing or empty.
QString ValueOr(const QString& file, const QString& key, const QString& def) {
    const QString v = ReadIniValue(file, kSection, key);
    return v.isEmpty() ? def : v;
}

// Turns the ok flag of ParseIniBool into a raised error, which lets boolKey treat bad text and
// other conversion faults in one catch.
bool ToBool(const QString& text) {
    bool ok = false;
    const bool b = ParseIniBool(text, ok);
    if (!ok) throw VBError::TypeMismatch();
    return b;
}

// Halves round to the even neighbour: "2.5" gives 2 and "3.5" gives 4. The range is tested after
// rounding, so "32767.4" passes and "32767.5" overflows. Text without a number gives 0, not an
// error; a caller that must tell the two apart asks LeadingNumberOf first.
short ToInteger(const QString& text) {
    const double r = VB::RoundHalfEven(LeadingNumber(text));
    if (!std::isfinite(r) || r < -32768 || r > 32767) throw VBError::Overflow();
    return short(r);
}

// True when the text begins with a number (blanks before it allowed).
bool LeadingNumberOf(const QString& text) {
    // Needs a digit, or a point followed by a digit, after the optional sign, so "-" or "." alone
    // does not count as a number.
    static const QRegularExpression re(QStringLiteral("^[ \\t]*[+-]?(?:\\d|\\.\\d)"));
    return re.match(text).hasMatch();
}

QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// The number before the first occurrence of `unit` (leading-number rule).
QString RangeText(double amps) { return VB::Format(Variant(amps), QStringLiteral("0.00")) + QStringLiteral("A"); }

} // namespace

double LeadingNumber(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[ \\t]*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eEdD][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return 0;
    QString n = m.captured(1);
    n.replace(QLatin1Char('d'), QLatin1Char('e')).replace(QLatin1Char('D'), QLatin1Char('e'));
    bool ok = false;
    const double v = n.toDouble(&ok);
    return ok ? v : 0;
}

// The words are tried before the number, and a number other than 0 counts as true, so "-1" and "1"
// both mean True. When ok comes back false the returned false means nothing, and the caller must
// look at ok first.
bool ParseIniBool(const QString& text, bool& ok) {
    const QString t = text.trimmed();
    ok = true;
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    const std::optional<double> n = VB::ParseNumber(t);
    if (n) return *n != 0;
    ok = false;
    return false;
}

// A null QString is passed on as an empty one, so a member that was never set is written like one
// that was set to "".
void WriteIniValue(const QString& file, const QString& section, const QString& key, const QString& value) {
    Profile::WritePrivateProfileString(section, key, value.isNull() ? QStringLiteral("") : value, file);
}

// The size of 100 cuts longer values without notice. Texts that may be longer, such as folder
// paths, must be read through Profile directly, as ReadQuorvaneIni does for the RemoteStore keys.
QString ReadIniValue(const QString& file, const QString& section, const QString& key) {
    return Profile::GetPrivateProfileString(section, key, QString(), file, 100);
}

void ReadQuorvaneIni() {
    modGlobals::QuorvaneState& g = modGlobals::G();
    modGlobals::IniGeneral& ini = g.gIniGeneral;
    // A value that cannot be converted keeps the setting's documented default;
    // the other keys are read all the same. The failures are reported in one
    // box naming the file and each key, once per run.
    const QString file = QuorvaneIni();
    QStringList faults;
    // Only the first conversion error is kept, because the box can show one error number; the
    // texts of the others are in faults.
    std::optional<VBError> firstError;
    auto fault = [&](const VBError& e, const char* key, const QString& text, const char* def, const char* wanted) {
        const QString seen = QString::fromLatin1(key) + QLatin1Char('=') + text;
        // The key and its text together form the mark. The same bad value stays silent on the next
        // reading, but a different bad value for that key is reported again. The default is used
        // in either case.
        if (g.gIniFaultsReported.contains(seen)) return;
        g.gIniFaultsReported << seen;
        if (!firstError) firstError = e;
        faults << QString::fromLatin1(key) + QStringLiteral("=") + text + QStringLiteral(" is not ") +
                      QString::fromLatin1(wanted) + QStringLiteral("; ") + QString::fromLatin1(def) +
                      QStringLiteral(" is used.");
    };
    auto boolKey = [&](const char* key, const char* def) {
        const QString text = ValueOr(file, key, QString::fromLatin1(def));
        try {
            return ToBool(text);
        } catch (const VBError& e) {
            fault(e, key, text, def, "True or False");
            return ToBool(QString::fromLatin1(def));
        }
    };
    auto intKey = [&](const char* key, const char* def) -> short {
        const QString text = ValueOr(file, key, QString::fromLatin1(def));
        try {
            // Without this test ToInteger would turn "abc" into 0 and no fault would be noted.
            // With it, LastTip=abc falls back to 1, and so does LastTip=40000, which raises the
            // overflow in ToInteger.
            if (!LeadingNumberOf(text)) throw VBError::TypeMismatch();
            return ToInteger(text);
        } catch (const VBError& e) {
            fault(e, key, text, def, "a whole number from -32768 to 32767");
            return ToInteger(QString::fromLatin1(def));
        }
    };
    try {
        const QString today = modWaitUtils::TodayText();
        ini.TipsStatus = boolKey("TipsStatus", "True");
        ini.LastTip = intKey("LastTip", "1");
        ini.BackupStatus = boolKey("BackupStatus", "True");
        ini.BackupDate = ValueOr(file, "BackupDate", today);
        ini.UpdateStatus = boolKey("Update Status", "True");
        ini.UpdateDate = ValueOr(file, "Update Date", today);
        ini.LastBoosterCurr = intKey("LastBoosterCurr", "0");
        ini.ShareReminder = boolKey("ShareReminder", "True");
        ini.KillPrintShares = boolKey("KillPrintShares", "True");
        ini.KillFileShares = boolKey("KillFileShares", "True");
        ini.ShowSurgeTest = boolKey("ShowSurgeTest", "False");
        g.gHcAfterRtDefault = boolKey("HcAfterRtDefault", "True");
        g.gAutoSimulateJedecRjc = boolKey("AutoSimulateJEDEC_RjcOnSave", "True");
        // Folder paths are read whole: a path cut at the reader's buffer would
        // be written back cut by the next WriteQuorvaneIni and be lost.
        for (int n = 1; n <= 4; ++n)
            g.gRemoteStores[size_t(n - 1)] =
                Profile::GetPrivateProfileString(kSection, QStringLiteral("RemoteStore%1").arg(n), QString(), file);
        // Not written back: a key an administrator adds for a slow instrument.
        const double secs = LeadingNumber(ReadIniValue(file, kSection, QStringLiteral("ServerNotRespondingSeconds")));
        // Zero, a negative number, a missing key and text without a number all give 60, so the
        // waiting time is always above zero; "2.5" is kept as 2.5.
        ini.ServerNotRespondingSeconds = secs > 0 ? secs : 60;
    } catch (...) {
        // Reached by errors other than the conversion faults handled in the lambdas. The settings
        // not yet read then keep the values they had.
        modFileUtils::ErrorMsg(0, QStringLiteral("modIO.ReadQuorvaneIni"), QString());
    }
    // Stands after the try block, so faults gathered before an early end of the reading are still
    // shown.
    if (firstError)
        modFileUtils::ErrorMsg(0, QStringLiteral("modIO.ReadQuorvaneIni"),
                               QStringLiteral("In ") + Folders::Resolve(file) + QStringLiteral(", section [General]:") +
                                   QStringLiteral("\r\n") + faults.join(QStringLiteral("\r\n")),
                               *firstError);
}

// The keys and the True/False spelling must match those ReadQuorvaneIni asks for; a key renamed on
// one side only would come back as its default at the next start.
void WriteQuorvaneIni() {
    modGlobals::QuorvaneState& g = modGlobals::G();
    const modGlobals::IniGeneral& ini = g.gIniGeneral;
    try {
        const QString file = QuorvaneIni();
        // One write of the file for all keys.
        Profile::Batch batch(file);
        WriteIniValue(file, kSection, "TipsStatus", BoolText(ini.TipsStatus));
        WriteIniValue(file, kSection, "LastTip", QString::number(ini.LastTip));
        WriteIniValue(file, kSection, "BackupStatus", BoolText(ini.BackupStatus));
        WriteIniValue(file, kSection, "BackupDate", ini.BackupDate);
        WriteIniValue(file, kSection, "Update Status", BoolText(ini.UpdateStatus));
        WriteIniValue(file, kSection, "Update Date", ini.UpdateDate);
        WriteIniValue(file, kSection, "LastBoosterCurr", QString::number(ini.LastBoosterCurr));
        WriteIniValue(file, kSection, "ShareReminder", BoolText(ini.ShareReminder));
        WriteIniValue(file, kSection, "KillPrintShares", BoolText(ini.KillPrintShares));
        WriteIniValue(file, kSection, "KillFileShares", BoolText(ini.KillFileShares));
        // The value comes from the server's parameters, not from ini.ShowSurgeTest. While
        // gSysParams is still Empty the key is not written at all.
        if (g.gSysParams.isArray())
            WriteIniValue(file, kSection, "ShowSurgeTest", VB::CStr(g.gSysParams.array().get(kSP_ShowSurgeTest)));
        WriteIniValue(file, kSection, "HcAfterRtDefault", BoolText(g.gHcAfterRtDefault));
        WriteIniValue(file, kSection, "AutoSimulateJEDEC_RjcOnSave", BoolText(g.gAutoSimulateJedecRjc));
        for (int n = 1; n <= 4; ++n)
            WriteIniValue(file, kSection, QStringLiteral("RemoteStore%1").arg(n), g.gRemoteStores[size_t(n - 1)]);
        // Called inside the try, so that an error raised while the file is written ends in the box
        // below.
        batch.Flush();
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("modIO.WriteQuorvaneIni"), QString());
    }
}

// Leaves tip empty when the file cannot be read, has no lines, or LastTip is below 1. LastTip is
// reset here but never advanced; moving on to the next tip is left to the caller.
void ReadLineFile(QString& tip) {
    tip.clear();
    modGlobals::QuorvaneState& g = modGlobals::G();
    QString text;
    try {
        text = VB::ReadAllText(g.gProgramDir + QStringLiteral("tips.txt"));
    } catch (...) {
        return;
    }
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n")));
    // A file "a", "b" with a line end after each splits into "a", "b" and "". Without dropping
    // that last piece, LastTip 3 would show a blank tip instead of starting over.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();   // the end of the last line
    if (lines.isEmpty() || g.gIniGeneral.LastTip < 1) return;
    // With five tips and LastTip 6 the first tip is shown and LastTip becomes 1, which the next
    // WriteQuorvaneIni stores.
    if (g.gIniGeneral.LastTip > lines.size()) {
        g.gIniGeneral.LastTip = 1;
        tip = lines.first();
        return;
    }
    // LastTip counts from 1 and the list from 0; the checks above keep the index within 0 to size
    // - 1.
    tip = lines[g.gIniGeneral.LastTip - 1];
}

QString GetRemoteStore(int index) {
    // Index 0 to 3 stands for the keys RemoteStore1 to RemoteStore4; an index outside gives an
    // empty text instead of reaching past the array.
    if (index < 0 || index > 3) return QString();
    return modGlobals::G().gRemoteStores[size_t(index)];
}

// Changes the memory copy only; the ini file gets the folder at the next WriteQuorvaneIni.
void SetRemoteStore(int index, const QString& folder) {
    if (index < 0 || index > 3) return;
    modGlobals::G().gRemoteStores[size_t(index)] = folder;
}

void ReadHandlerDelays() {
    // The order of the keys fixes the order in gHandlerDelays, and defaults runs parallel to it,
    // so the three must be changed together.
    static const char* const keys[5] = {"Post-Test-Delay", "Post-BIN-Delay", "EOT-Duration-Delay", "Part-Change-Delay",
                                        "Post-BIN-Reset-Delay"};
    static const char* const defaults[5] = {"5", "5", "2", "5", "10"};
    modGlobals::QuorvaneState& g = modGlobals::G();
    try {
        const QString file = g.gBaseDir + QStringLiteral("HandlerDelays.ini");
        // A missing or empty key takes its default. A number outside the short range raises and
        // ends the loop: the delays before it are already new, the later ones keep their old
        // values.
        for (int k = 0; k < 5; ++k) g.gHandlerDelays[size_t(k)] = ToInteger(ValueOr(file, keys[k], defaults[k]));
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("modIO.ReadHandlerDelays"), QString());
    }
}

void ReadHiSenseSources() {
    modGlobals::QuorvaneState& g = modGlobals::G();
    const QString path = Folders::FindExisting(g.gBaseDir + QStringLiteral("$$HiSenseSource.dat"));
    if (path.isEmpty()) {
        g.gHiSenseRanges = {QStringLiteral("0.25A"), QStringLiteral("0.50A"), QStringLiteral("1.00A"),
                            QStringLiteral("2.50A")};
        return;
    }
    try {
        VB::TextFile f(path, VB::OpenMode::Input);
        // The raw texts go straight into the shared array and are rewritten in place afterwards,
        // so all four must be read before the first is brought into the "0.00A" form.
        for (size_t k = 0; k < 4; ++k) g.gHiSenseRanges[k] = f.InputString();
        f.Close();
        for (QString& r : g.gHiSenseRanges) {
            // The "m" has to be looked for before the "A", because "500mA" holds both. Its number
            // 500 times 0.001 gives "0.50A"; tested the other way round it would become "500.00A".
            const int m = r.toLower().indexOf(QLatin1Char('m'));
            if (m >= 0) {
                r = RangeText(double(float(LeadingNumber(r.left(m)) * 0.001)));
                continue;
            }
            const int a = r.toUpper().indexOf(QLatin1Char('A'));
            // "2.5A" becomes "2.50A", the same form as the built-in ranges. A text with neither
            // letter stays as it was read.
            if (a >= 0) r = RangeText(LeadingNumber(r.left(a)));
        }
    } catch (...) {
        // A damaged file keeps what was read; the rest keep their values.
    }
}

// Needs gSysParams to hold the fetched array. The parameters are in hundredths of a mA: 1000
// stands for 10 mA. A selection other than 0 or 1 means the adjustable current.
QString SenseCurrentMaText(int selection) {
    const VBArray& p = modGlobals::G().gSysParams.array();
    if (selection == 0) return VB::Format(Variant(VB::CDbl(p.get(kSP_FixedSense1)) / 100.0), QStringLiteral("#"));
    if (selection == 1) return VB::Format(Variant(VB::CDbl(p.get(kSP_FixedSense2)) / 100.0), QStringLiteral("#"));
    const float r = float(VB::CDbl(p.get(kSP_AdjSense)) / 100.0);
    // Whole currents are shown without decimals and others with one, so 1000 gives "10" and 1050
    // gives "10.5".
    if (r == std::floor(r)) return VB::Format(Variant(r), QStringLiteral("#"));
    return VB::Format(Variant(r), QStringLiteral("0.0"));
}

} // namespace modIniFiles
