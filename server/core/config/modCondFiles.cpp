/*
 * Keeps test conditions in key files beside the pulse and power-cycling data files, and moves them
 * between disk and the shared State(). The .dat name is derived from the data file's name; reads
 * collect values in local copies before they replace the state, and writes are gathered in a
 * Profile::Batch whose Flush decides success. okEditPCycTestFile builds on this: it copies a
 * power-cycling data file without the selected ports, reloads the old conditions, deactivates
 * those ports and saves the conditions under the new name. AccessPPBatchData is separate and loads
 * a batch list or sends one of its lines to the switch box through a hook.
 */
#include "server/core/config/modCondFiles.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPwrCycle.h"

#include <QFile>
#include <QFileInfo>

namespace modCondFiles {

// Empty until another layer assigns it, so a caller must test it before calling.
std::function<void(const QStringList&)>& SwitchBoxCommandHook() {
    static std::function<void(const QStringList&)> h;
    return h;
}

namespace {

const QString kPCycSec = QStringLiteral("PowerCycleConditionData");
const QString kPPSec = QStringLiteral("PPTestConditionData");

// Replaces the last match of txt and whatever follows it, so an equal text in a folder name stays
// untouched. "Run1_Pul.txt" becomes "Run1_Pul.dat", and "Run1" without a match also becomes
// "Run1_Pul.dat". The match is case-sensitive.
QString DatName(const QString& name, const QString& txt, const QString& dat) {
    const int k = name.lastIndexOf(txt);
    if (k >= 0) return name.left(k) + dat;
    return name + dat;
}

QString F(const Variant& v, const char* pat) { return VB::Format(v, QString::fromLatin1(pat)); }
// Takes the number at the start of a text and gives 0 where there is none; the row loop in
// okEditPCycTestFile uses that 0 to detect the end of the data.
double Lead(const QString& t) { return VB::Val(t); }

// WriteOnly truncates, so callers first check that the file does not exist; otherwise its stored
// conditions would be lost.
void CreateEmpty(const QString& path) {
    QFile f(modFiles::OpenPath(path));
    if (!f.open(QIODevice::WriteOnly)) throw VBError(76, QString(), QStringLiteral("Path not found"));
}

// Holds both port tables, indexes 1 to 32, until the whole set has been read.
struct PortData {
    VBArray status = VBArray(VarType::Long, 1, 32);
    VBArray next = VBArray::Singles(1, 32);
};

// Every port key holds a number (the writer writes all 64).
PortData ReadPorts(const QString& path, const QString& section) {
    const modIo::FileKeys file(path);
    PortData d;
    for (int n = 1; n <= 32; ++n) {
        // The last argument marks the key as required. A bad key throws out of this function, and
        // since d is local the shared tables stay as they were.
        const double status = file.Number(section, QStringLiteral("PortStatus") + QString::number(n), modIo::NumKind::Long, true);
        const double next = file.Number(section, QStringLiteral("NextHcZrel") + QString::number(n), modIo::NumKind::Single, true);
        d.status.set(n, Variant(VB::CLng(Variant(status))));
        d.next.set(n, Variant(VB::CSng(Variant(next))));
    }
    return d;
}

// Writes from the shared tables. Both callers open a Profile::Batch on the file first and take the
// outcome from its Flush.
void WritePorts(const QString& path, const QString& section) {
    const auto& t = State().Tables;
    for (int n = 1; n <= 32; ++n) {
        modIo::WriteIniKey(path, section, QStringLiteral("PortStatus") + QString::number(n),
                           QString::number(t.PortStatusTable.at<int32_t>(n)));
        modIo::WriteIniKey(path, section, QStringLiteral("NextHcZrel") + QString::number(n),
                           VB::CStr(Variant(t.PortNextHcZrelTable.at<float>(n))));
    }
}

} // namespace

QString PulDatFileName(const QString& name) { return DatName(name, QStringLiteral("_Pul.txt"), QStringLiteral("_Pul.dat")); }
QString PCycDatFileName(const QString& name) { return DatName(name, QStringLiteral("_PCyc.txt"), QStringLiteral("_PCyc.dat")); }

// Returns false on an ordinary failure but lets FileDamaged through, so that the caller can log
// which data was bad.
bool ReadWritePPCondSection(const QString& path, const QString& section, bool bRead) {
    // item is the index in SetupVals and pat the format used for writing. Reading and writing
    // share the key texts, so a changed spelling, even of "PulseMagnetude", would no longer find
    // the values in existing files.
    static const struct {
        const char* key;
        int item;
        const char* pat;
    } kKeys[] = {{"PulseDuration", 9, "0.000"}, {"PulseMagnetude", 10, "0.000"}, {"ServoGain", 2, "#"},
                 {"Preload", 8, "0.000"},       {"MeasurementDelay", 6, "#"},    {"HC_Power", 17, "#"}};
    try {
        auto& sv = State().Setup.SetupVals;
        if (bRead) {
            const modIo::FileKeys file(path);
            // The six values go into a copy that replaces SetupVals after the last one was read,
            // so a bad key cannot leave a mix of old and new conditions.
            VBArray copy = sv;
            for (const auto& k : kKeys) {
                // The gain is a whole number of the servo; the rest are Singles of the setup.
                const auto kind = k.item == 2 ? modIo::NumKind::Integer : modIo::NumKind::Single;
                copy.set(k.item, Variant(file.Number(section, QString::fromLatin1(k.key), kind)));
            }
            sv = copy;
        } else {
            Profile::Batch batch(path);
            for (const auto& k : kKeys)
                modIo::WriteIniKey(path, section, QString::fromLatin1(k.key), F(sv.get(k.item), k.pat));
            if (!batch.Flush()) return false;
        }
        return true;
    } catch (const modIo::FileDamaged&) {
        // This handler has to precede the general one, which would reduce the damage report to a
        // plain false.
        throw;
    } catch (...) {
        return false;
    }
}

bool ReadWritePPTestCondDat(QString& name, bool& bRead) {
    try {
        const QString path = PulDatFileName(name);
        // The empty file is made only when none exists, which keeps other content of an existing
        // file. A missing file is not created for reading.
        if (!bRead && !modFiles::FileExists(path)) CreateEmpty(path);
        return ReadWritePPCondSection(path, kPPSec, bRead);
    } catch (const modIo::FileDamaged& e) {
        modUtils::LogTest(ErrorText::ErrorIn(QStringLiteral("ReadWritePPTestCondDat"), e.Description()));
        return false;
    } catch (...) {
        return false;
    }
}

// Unlike ReadWritePCycTestCondDat, this uses path as the key file itself and derives no .dat name
// from it.
bool ReadWritePCycPortData(QString& path, const QString& section, bool& bRead) {
    const QString sec = section.isEmpty() ? kPCycSec : section;
    try {
        if (bRead) {
            PortData d = ReadPorts(path, sec);   // a bad key keeps the present tables
            State().Tables.PortStatusTable = d.status;
            State().Tables.PortNextHcZrelTable = d.next;
        } else {
            Profile::Batch batch(path);
            WritePorts(path, sec);
            return batch.Flush();
        }
        return true;
    } catch (const modIo::FileDamaged& e) {
        modUtils::LogTest(ErrorText::ErrorIn(QStringLiteral("ReadWritePCycPortData"), e.Description()));
        return false;
    } catch (...) {
        return false;
    }
}

// path names the data file; the conditions go to or come from its .dat file. On reading, the
// shared setup is changed in steps and put back on failure, while the port tables are replaced
// only at the end. Both directions return false on failure.
bool ReadWritePCycTestCondDat(QString& path, bool& bRead) {
    auto& s = State();
    auto& pc = s.Setup.PCycSetup;
    const QString dat = PCycDatFileName(path);
    pc.ErrMess.clear();
    try {
        const auto put = [&](const char* k, const QString& v) { modIo::WriteIniKey(dat, kPCycSec, QString::fromLatin1(k), v); };
        if (bRead) {
            if (!modFiles::FileExists(dat)) throw VBError(53, QString(), QStringLiteral("File not found"));
            // Taken before the pulse section is read, because that call already commits six values
            // to SetupVals. ErrMess was cleared above, so a restore also brings back an empty
            // message.
            const SetupState saved = s.Setup;
            if (!ReadWritePPCondSection(dat, kPCycSec, true))
                throw VBError(75, QString(), QStringLiteral("the pulse conditions of ") + QFileInfo(dat).fileName() +
                                                 QStringLiteral(" cannot be read"));
            try {
                const modIo::FileKeys file(dat);
                using modIo::NumKind;
                const auto single = [&](const char* k) { return float(file.Number(kPCycSec, QString::fromLatin1(k))); };
                const auto whole = [&](const char* k, bool required = false) {
                    return VB::CInt(Variant(file.Number(kPCycSec, QString::fromLatin1(k), NumKind::Integer, required)));
                };
                // Starts as a copy so that ErrMess, which the file does not hold, is carried over.
                PCycSetupItems n = pc;
                n.PowerI = single("HeatingCurrent");
                n.Ton = single("OnDuration");
                n.DC = whole("DutyCycle");
                n.ZmaxRel = whole("MaximumZrelIncrease");
                n.HcThreshold = whole("HcRelativeImpedanceThreshold");
                n.EvalInt = whole("EvaluationInterval");
                n.PowerSuppV = single("PowerSupplyVoltage");
                const double dev = single("DeviceHeatingVoltage");
                // Values outside 0 to 10 count as 0: 12 becomes 0, while 10 is kept.
                n.DevHeatV = (dev < 0 || dev > 10) ? 0.0f : float(dev);
                n.SetPt = whole("ChillerSetPt");
                n.ActivePortCount = whole("ActivePCPortCount", true);
                const int16_t acc = whole("PowerAccessoryType", true);
                const PortData ports = ReadPorts(dat, kPCycSec);
                pc = n;
                // Has to follow the assignment to pc, since the selection works on the shared
                // setup and would otherwise be overwritten by n.
                if (pc.PowerSuppV == 0) modPwrCycle::SelectSupplyVoltage();
                // With a data file loaded, the accessory type stored with the test must equal the
                // present one; a stored 2 against a present 1 is refused. Without a data file name
                // the check is skipped.
                if (!s.Setup.DataFileName.isEmpty() && acc != VB::CDbl(s.Sys.SysParams.get(kSp_PwrAccType))) {
                    s.Setup = saved;
                    // Set after the restore, which would wipe the message. pc still refers to the
                    // same member, as the restore assigns in place.
                    s.Setup.PCycSetup.ErrMess =
                        QStringLiteral("A Power Cycle test cannot be resumed with a different power delivery device.  "
                                       "A NEW test must be started.");
                    return false;
                }
                // The saved copy covers Setup but not Tables, so these are assigned last, when
                // nothing can fail any more on the way to success.
                s.Tables.PortStatusTable = ports.status;
                s.Tables.PortNextHcZrelTable = ports.next;
            } catch (...) {
                s.Setup = saved;
                throw;
            }
            return true;
        }
        // Must be determined before CreateEmpty, after which the file exists. Supply voltage and
        // accessory type are written only for a new file, so later saves keep the values the test
        // began with, and the resume check above depends on that.
        const bool isNew = !modFiles::FileExists(dat);
        if (isNew) CreateEmpty(dat);
        Profile::Batch batch(dat);
        if (!ReadWritePPCondSection(dat, kPCycSec, false)) return false;
        put("HeatingCurrent", F(Variant(pc.PowerI), "0.0"));
        put("OnDuration", F(Variant(pc.Ton), "0.000"));
        put("DutyCycle", F(Variant(pc.DC), "#"));
        put("MaximumZrelIncrease", F(Variant(pc.ZmaxRel), "#"));
        put("HcRelativeImpedanceThreshold", F(Variant(pc.HcThreshold), "#"));
        put("EvaluationInterval", F(Variant(pc.EvalInt), "#"));
        if (isNew) {
            // Fills PowerSuppV in the shared setup, so it has to run before the value is written
            // on the next line.
            modPwrCycle::SelectSupplyVoltage();
            put("PowerSupplyVoltage", F(Variant(pc.PowerSuppV), "0.0"));
        }
        put("DeviceHeatingVoltage", F(Variant(pc.DevHeatV), "0.0"));
        put("ChillerSetPt", F(Variant(pc.SetPt), "#"));
        put("ActivePCPortCount", QString::number(pc.ActivePortCount));
        if (isNew) put("PowerAccessoryType", QString::number(VB::CInt(s.Sys.SysParams.get(kSp_PwrAccType))));
        WritePorts(dat, kPCycSec);
        if (!batch.Flush()) throw VBError(76, QString(), QStringLiteral("Path not found"));
        return true;
    } catch (const modIo::FileDamaged& e) {
        pc.ErrMess = ErrorText::ErrorIn(QStringLiteral("ReadWritePCycTestCondDat"), e.Description());
        modUtils::LogTest(pc.ErrMess);
        return false;
    } catch (...) {
        pc.ErrMess = ErrorText::ErrorInCurrent(QStringLiteral("ReadWritePCycTestCondDat"));
        return false;
    }
}

// Returns true without writing a file when no port exceeds its limit. limits must hold an array
// covering indexes 1 to ActivePortCount. On success the shared state holds the conditions of the
// new file, not those from before the call.
bool okEditPCycTestFile(const QString& newName, const Variant& limits, QString& newFirstLine) {
    auto& s = State();
    try {
        bool selected[33] = {};
        int count = 0;
        for (int n = 1; n <= s.Setup.PCycSetup.ActivePortCount; ++n) {
            // A port is taken out when its status is above its limit: status 5 with limit 4 is
            // selected, status 4 is not. A ninth selected port raises an error before any file is
            // touched.
            if (double(s.Tables.PortStatusTable.at<int32_t>(n)) > VB::CDbl(limits.array().get(n))) {
                if (++count > 8) throw VBError::SubscriptOutOfRange();
                selected[n] = true;
            }
        }
        if (count == 0) return true;
        // Only a bare file name is accepted, because the new file belongs in the folder of the
        // current setup.
        if (!modFiles::StaysInside(newName) || newName.contains(QLatin1Char('\\')) || newName.contains(QLatin1Char('/')))
            throw VBError(75, QString(), QStringLiteral("the name \"") + newName + QStringLiteral("\" lies outside the data folder"));
        const QString folder = s.Core.DataRoot + s.Core.DataDirs.get(kDirPwrCycle).toString() + s.Setup.CurSetupName + QStringLiteral("\\");
        QString oldPath = folder + s.Setup.DataFileName;
        QString newPath = folder + newName;
        // Compared as absolute paths and without regard to case, so "run1_PCyc.txt" and
        // "Run1_PCyc.txt" count as one file. Writing to it would replace the source of the copy.
        if (QFileInfo(modFiles::OpenPath(oldPath)).absoluteFilePath().compare(
                QFileInfo(modFiles::OpenPath(newPath)).absoluteFilePath(), Qt::CaseInsensitive) == 0)
            throw VBError(75, QString(), QStringLiteral("the new file cannot replace the file it is made from"));
        int32_t size = 0;
        Variant sizeErr;
        modUtils::FileSize(modFiles::OpenPath(oldPath), size, sizeErr);
        if (size > 9) {
            VB::TextFile in(modFiles::OpenPath(oldPath), VB::OpenMode::Input);
            VB::TextFile out(modFiles::OpenPath(newPath), VB::OpenMode::Output);   // renamed into place on Close
            const QString dashes(60, QLatin1Char('-'));
            bool first = true;
            // Copies the header up to and including the first line with 60 dashes, putting
            // newFirstLine in place of the first line. The dash test looks at the original line.
            while (!in.Eof()) {
                const QString l = in.LineInput();
                out.PrintLine(first ? newFirstLine : l);
                first = false;
                if (l.contains(dashes)) break;
            }
            int base = 0;
            while (!in.Eof()) {
                QString row = in.LineInput();
                // Rows shorter than 61 characters are left out of the copy, whereas a longer row
                // whose first field is below 1 ends it.
                if (row.size() < 61) continue;
                const QStringList f = row.split(QLatin1Char('|'));
                const double ev = Lead(f.value(0));
                if (ev < 1) break;
                const int port = VB::CInt(Variant(Lead(f.value(1))));
                // Skipped before base is set, so numbering starts from the first row that is kept.
                // A port number outside 1 to 32 is never treated as selected.
                if (port >= 1 && port <= 32 && selected[port]) continue;
                if (base == 0) base = int(ev);
                // Shifts the numbers so that the first kept row becomes 1; with base 5, rows 5, 6
                // and 8 become 1, 2 and 4, so gaps remain. A base of 1 needs no change.
                if (base > 1) {
                    const int width = int(f.value(0).size());
                    const QString num = F(Variant(ev - base + 1), "#") + QLatin1Char(' ');
                    // Keeps the column width: with base 5, a six-character field holding 14
                    // becomes "10 " padded on the left to six characters, and the rest of the row
                    // follows unchanged.
                    row = num.rightJustified(width) + row.mid(f.value(0).size());
                }
                out.PrintLine(row);
            }
            out.Close();
            bool rd = true;
            // Reloads the conditions of the old file, replacing the port tables the selection was
            // made from. That is why the choice is kept in selected, and why the ports are
            // deactivated after this call. The accessory check applies here too.
            if (!ReadWritePCycTestCondDat(oldPath, rd)) throw VBError(53, QString(), s.Setup.PCycSetup.ErrMess);
            for (int n = 1; n <= 32; ++n) {
                if (!selected[n]) continue;
                s.Tables.PortStatusTable.at<int32_t>(n) = kPortInActive;
                s.Tables.PortNextHcZrelTable.at<float>(n) = 0.0f;
            }
            bool wr = false;
            if (!ReadWritePCycTestCondDat(newPath, wr)) throw VBError(75, QString(), s.Setup.PCycSetup.ErrMess);
        }
        return true;
    } catch (...) {
        Desktop::MsgBox(ErrorText::ErrorInCurrent(QStringLiteral("okEditPCycTestFile")));
        return false;
    }
}

// When loading, index is an output; when sending, it is the test to send, from 1 to 50. Problems
// are reported in errmsg, which is empty on success.
void AccessPPBatchData(bool& bLoad, int32_t& index, QString& errmsg, const QString& fileName) {
    auto& s = State();
    errmsg.clear();
    try {
        if (bLoad) {
            if (!modFiles::StaysInside(fileName))
                throw VBError(75, QString(), QStringLiteral("the name \"") + fileName + QStringLiteral("\" lies outside the data folder"));
            const QString path = s.Core.DataRoot + s.Core.DataDirs.get(kDirPPBatch).toString() + fileName;
            if (!modFiles::FileExists(path)) {
                errmsg = QStringLiteral("File not found: ") + path;
                return;
            }
            VB::TextFile f(modFiles::OpenPath(path), VB::OpenMode::Input);
            // The loaded batch stays in place until the new file has been read completely, so a
            // file with a 51st test leaves it unchanged.
            VBArray specs = VBArray::Strings(1, 50);
            index = 0;
            if (f.Eof()) {
                errmsg = QStringLiteral("File empty: ") + path;
                return;
            }
            // The first line is a heading and is never taken as a test.
            f.LineInput();
            int n = 0;
            while (!f.Eof()) {
                const QString l = f.LineInput();
                // Short lines and lines beginning with an apostrophe get no number, so index
                // counts tests and not file lines: a test, a comment and a test give tests 1 and
                // 2.
                if (l.size() < 10 || l.startsWith(QLatin1Char('\''))) continue;
                if (n >= 50) throw VBError::SubscriptOutOfRange();
                specs.set(++n, Variant(l));
            }
            // Also done when no test was found; the batch is then empty, index is 0 and errmsg
            // says so.
            s.Setup.PPBatchSpecs = specs;
            if (n == 0) errmsg = QStringLiteral("No test specs in ") + path;
            index = n;
            return;
        }
        if (index < 1 || index > 50) throw VBError::SubscriptOutOfRange();
        const QStringList fields = s.Setup.PPBatchSpecs.at<QString>(index).split(QLatin1Char(','));
        QStringList four;
        // value(i) gives an empty string for a missing field, so the hook receives exactly four:
        // "3, 7" becomes "3", "7" and two empty ones. Further fields of the line are ignored.
        for (int i = 0; i < 4; ++i) four << VB::Trim(fields.value(i));
        // Without a hook nothing is sent and errmsg stays empty.
        if (SwitchBoxCommandHook()) SwitchBoxCommandHook()(four);
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("AccessPPBatchData"));
        modUtils::LogTest(errmsg);
    }
}

} // namespace modCondFiles
