/*
 * Turns names relative to the data or document folder into real files and does small jobs on them:
 * logs, folder checks, deletion, reading texts and appending lines. Paths keep the system's
 * spelling until Folders converts them, by Resolve for opening and by FindExisting for looking up.
 * The pulse-parameter part keeps one file per setup with a section per current. It records the
 * last write and the last refused write in the shared setup state, so that repeated writes can be
 * skipped and PPPrmMissText can later explain why no parameters exist.
 */
#include "server/core/config/modFiles.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"
#include "server/core/ServerState.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "server/io/radiometer/frmSpectrILightILT950.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace modFiles {

bool StaysInside(const QString& relName) {
    const QString n = relName.trimmed();
    if (n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1Char('\\'))) return false;
    // A drive can be named without a slash, as in "C:x", which the test for a leading slash would
    // not catch.
    if (n.contains(QLatin1Char(':'))) return false;
    QString norm = n;
    norm.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& part : norm.split(QLatin1Char('/'))) {
        if (part.trimmed() == QLatin1String("..")) return false;
    }
    return true;
}

QString OutsideRootText(const QString& routine, const QString& relName) {
    return ErrorText::ErrorIn(routine, QStringLiteral("the name \"") + relName +
                                           QStringLiteral("\" lies outside the data folder"));
}

// Joins the two texts as they are. No separator is added, so DataRoot has to end in one.
QString DataPath(const QString& rel) { return State().Core.DataRoot + rel; }

QString OpenPath(const QString& systemPath) { return Folders::Resolve(systemPath); }

// A folder of that name does not count as a file.
bool FileExists(const QString& systemPath) {
    const QString p = Folders::FindExisting(Folders::FromSystem(systemPath));
    return !p.isEmpty() && QFileInfo(p).isFile();
}

// The calibration and surge logs have one folder for all setups, the other types one per setup: a
// pulse test of setup "A" logs to "Pulse\\A\\". The result ends in a separator, so a file name can
// be added directly.
QString TestLogDir(int32_t testType) {
    const QString& n = State().Setup.CurSetupName;
    switch (testType) {
    case kTestCalib: return QStringLiteral("Calib\\");
    case kTestResist: return QStringLiteral("Resist\\") + n + QStringLiteral("\\");
    case kTestPulse: return QStringLiteral("Pulse\\") + n + QStringLiteral("\\");
    case kTestSurge: return QStringLiteral("Surge\\");
    case kTestHeatingChar: return QStringLiteral("Heating\\") + n + QStringLiteral("\\");
    case kTestPowerCycle: return QStringLiteral("PowerCycle\\") + n + QStringLiteral("\\");
    default: return QString();
    }
}

// The empty name for an unknown type is the sign by which WriteTestLog knows that there is nothing
// to write.
QString TestLogName(int32_t testType) {
    switch (testType) {
    case kTestCalib: return QStringLiteral("TestCalib.log");
    case kTestResist: return QStringLiteral("TestResist.log");
    case kTestPulse: return QStringLiteral("TestPulse.log");
    case kTestSurge: return QStringLiteral("TestSurge.log");
    case kTestHeatingChar: return QStringLiteral("TestHeatingChar.log");
    case kTestPowerCycle: return QStringLiteral("TestPwrCyc.log");
    default: return QString();
    }
}

bool WriteTestLog(int32_t testType, const QString& line) {
    try {
        const QString name = TestLogName(testType);
        const QString dir = TestLogDir(testType);
        // The folder is checked because the name of the current setup is part of it.
        if (name.isEmpty() || !StaysInside(dir)) return false;
        VB::TextFile f(OpenPath(DataPath(dir + name)), VB::OpenMode::Append);
        f.PrintLine(modUtils::LogLineText(line));
        f.Close();
        return true;
    } catch (...) {
        // A missing folder loses the line.
        return false;
    }
}

// Absence is no error and exceptions are swallowed, so the caller does not learn whether a file
// was deleted. Only files are removed, not folders.
void KillFileIfExists(const QString& path) {
    try {
        const QString p = Folders::FindExisting(Folders::FromSystem(path));
        if (!p.isEmpty() && QFileInfo(p).isFile()) QFile::remove(p);
    } catch (...) {
    }
}

void ResetLogFiles() {
    const auto& c = State().Core;
    KillFileIfExists(c.AppDataDir + QStringLiteral("error.log"));
    static const char* const kLogs[] = {"Calib\\TestCalib.log",         "Resist\\TestResist.log",
                                        "Pulse\\TestPulse.log",         "Pulse\\TestPulseChar.log",
                                        "Heating\\TestHeating.log",     "Heating\\TestHeatingChar.log",
                                        "Surge\\TestSurge.log"};
    // These logs lie directly in the folders of the test types. Logs in the subfolder of a setup,
    // where TestLogDir places them for several types, are not touched.
    for (const char* l : kLogs) KillFileIfExists(c.DataRoot + QString::fromLatin1(l));
}

// Looks at the folder part of path only; whether the file itself exists plays no role. A missing
// folder is created, so a true result means that the folder is there or that path is a bare name.
bool DirCheck(const QString& path, QString& errmsg) {
    if (path.isEmpty()) {
        errmsg = QStringLiteral("Null path name in DirCheck");
        return false;
    }
    // Without any separator both searches give -1, the folder part becomes empty and the path
    // counts as a bare name. "Pulse\\A\\x.txt" gives "Pulse\\A\\".
    const int k = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString folder = path.left(k + 1);
    if (folder.isEmpty()) return true;   // a bare name: the current folder
    const QString existing = Folders::FindExisting(Folders::FromSystem(folder));
    if (!existing.isEmpty() && QFileInfo(existing).isDir()) return true;
    QString target = Folders::Resolve(folder);
    while (target.endsWith(QLatin1Char('/')) && target.size() > 1) target.chop(1);
    // mkdir creates one level only. For "Pulse\\A\\x.txt" the folder "Pulse" must already exist,
    // otherwise the call fails with the error text.
    if (!QDir().mkdir(target)) {
        errmsg = QStringLiteral("Could not create data directory: ") + folder;
        return false;
    }
    return true;
}

// A refused name, a missing file and a folder all give false, just like a deletion that fails.
bool DeleteDataFile(const QString& name) {
    if (!StaysInside(name)) return false;
    const QString p = Folders::FindExisting(Folders::FromSystem(DataPath(name)));
    if (p.isEmpty() || !QFileInfo(p).isFile()) return false;
    return QFile::remove(p);
}

bool RtfFileReader(const QString& name, QString& text, QString& errmsg) {
    text.clear();
    errmsg.clear();
    // No name means that there is no text to show, which is a success with empty text.
    if (VB::Trim(name).isEmpty()) return true;
    try {
        // Thrown rather than returned, so that a refused name takes the same way as a file that
        // cannot be opened: text cleared, error text built and logged.
        if (!StaysInside(name)) throw VBError(75, QString(), QStringLiteral("Path/File access error"));
        VB::TextFile f(OpenPath(State().Core.DocDir + name), VB::OpenMode::Input);
        while (!f.Eof()) text += f.LineInput() + QStringLiteral("\r\n");
        f.Close();
        return true;
    } catch (...) {
        // Lines read before the error are dropped, so the caller never gets part of a text
        // together with false.
        text.clear();
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("RtfFileReader"));
        modUtils::LogTest(errmsg);
        return false;
    }
}

QString SpectrILightIni() { return QString(); }

void SpectriLightRequest(VBArray& retCode) { RadiometerForm().Request(retCode); }

// ---- pulse-parameter file -------------------------------------------------

namespace {

// The setup name becomes part of the file name, which is why ReadWritePPPrmFile checks it with
// StaysInside before it asks for this path.
QString PPPrmPath() { return DataPath(State().Setup.CurSetupName + QStringLiteral("_PPPrm.dat")); }

// The section names of the file in file order, as the item-by-item read finds them.
QStringList AmpsSections(const QString& path) {
    QStringList names;
    VB::TextFile f(OpenPath(path), VB::OpenMode::Input);
    while (!f.Eof()) {
        const QString line = f.LineInput();
        for (const QString& raw : line.split(QLatin1Char(','))) {
            const QString item = raw.trimmed();
            if (!item.startsWith(QLatin1Char('['))) continue;
            // Takes off the first and last character, so "[Amps12.5]" gives "Amps12.5". Sections
            // with another beginning are passed over.
            const QString inner = item.mid(1, item.size() - 2);
            if (!inner.startsWith(QLatin1String("Amps"))) continue;
            // Checked before adding, so 300 sections are accepted and the next one raises the
            // error.
            if (names.size() >= 300) throw VBError::SubscriptOutOfRange();
            names << inner;
        }
    }
    return names;
}

} // namespace

namespace {

// The lookup of stored parameters takes a section within 9 % of a current.
bool WithinLookup(float amps, float stored) { return std::fabs(double(amps) - double(stored)) < 0.09 * double(amps); }

// The 9 % are taken from the current of the noted miss. A miss at 10 A is dropped by a store
// between 9.1 and 10.9 A, limits excluded; a miss of another setup stays.
void ClearPPPrmMiss(float amps) {
    auto& miss = State().Setup.PPPrmLastMiss;
    if (miss.setupName == State().Setup.CurSetupName && WithinLookup(miss.amps, amps)) miss = PPPrmMissRecord{};
}

} // namespace

// There is one record only, so a newer miss replaces the older one, also across setups. An empty
// reason is not recorded because PPPrmMissText reads it as "no miss known".
void NotePPPrmMiss(float amps, const QString& reason) {
    auto& s = State();
    if (s.Setup.CurSetupName.isEmpty() || reason.isEmpty()) return;
    s.Setup.PPPrmLastMiss = PPPrmMissRecord{s.Setup.CurSetupName, amps, reason};
}

QString PPPrmMissText(float amps) {
    const auto& s = State();
    const PPPrmMissRecord& miss = s.Setup.PPPrmLastMiss;
    // Here the 9 % are taken from the current asked for: at 20 A a miss noted at 18.5 A is
    // reported, one at 18.1 A is not.
    if (miss.reason.isEmpty() || amps <= 0.0f || miss.setupName != s.Setup.CurSetupName || !WithinLookup(amps, miss.amps))
        return QString();
    return QStringLiteral("\r\nThe last power pulse test of this setup at ") +
           VB::Format(Variant(miss.amps), QStringLiteral("0.0")) + QStringLiteral(" A stored none: ") + miss.reason;
}

// With bRead the file fills PPParamTable; otherwise the operating preload and gain are stored
// under amps. There is no result to test: errors go to the test log, and a write that fails or is
// refused also leaves a note for PPPrmMissText.
void ReadWritePPPrmFile(bool& bRead, float& amps) {
    auto& s = State();
    try {
        if (s.Setup.CurSetupName.isEmpty() || !StaysInside(s.Setup.CurSetupName)) return;
        const int32_t wholeAmps = VB::CLng(Variant(amps));
        auto& last = s.Setup.PPPrmLastWrite;
        // The same parameters at the same whole current are not written
        // again while the lookup finds the last section for this current;
        // another current of the same whole number gets its own section.
        if (!bRead && last.valid && last.setupName == s.Setup.CurSetupName && last.preload == s.Sys.Preload &&
            last.amps == wholeAmps && last.gain == s.Instr.ServoGain && WithinLookup(amps, last.sectionAmps)) {
            // The parameters are already in the file, so an older note about a refused write near
            // this current no longer applies.
            ClearPPPrmMiss(amps);
            return;
        }
        const QString path = PPPrmPath();
        if (bRead) {
            // The reset comes before the test for the file, so a setup without one does not keep
            // the rows of the setup before it.
            bool force = true;
            modPowerPulse::ResetPPParamTable(force);
            if (!FileExists(path)) return;
            const QStringList names = AmpsSections(path);
            if (names.isEmpty()) throw VBError::SubscriptOutOfRange();
            // Every row read before the table takes them: a damaged file leaves it empty.
            const modIo::FileKeys file(path);
            // One column per section: row 1 the current from the section name, row 2 the preload,
            // row 3 the gain. Dropping the four letters of "Amps" turns "Amps12.5" into 12.5.
            VBArray table(VarType::Single, 1, 3, 1, int(names.size()));
            for (int r = 1; r <= names.size(); ++r) {
                const QString& sec = names[r - 1];
                table.at<float>(1, r) = float(VB::Val(sec.mid(4)));
                table.at<float>(2, r) = float(file.Number(sec, QStringLiteral("Preload"), modIo::NumKind::Single, true));
                table.at<float>(3, r) = float(file.Number(sec, QStringLiteral("ServoGain"), modIo::NumKind::Integer, true));
            }
            s.Setup.PPParamTable = table;
        } else {
            // The section name carries one decimal, so 12.34 A is stored under "Amps12.3" and a
            // later write at 12.31 A goes to the same section.
            const QString sec = QStringLiteral("Amps") + VB::Format(Variant(amps), QStringLiteral("0.0"));
            // Values that fail this test or the gain test below are not stored. The reason is
            // noted instead, so a later message can say why the current has no parameters.
            if (s.Sys.Preload < s.Sys.BasalPreload) {
                NotePPPrmMiss(amps, QStringLiteral("its preload of ") + VB::Format(Variant(s.Sys.Preload), QStringLiteral("0.000")) +
                                        QStringLiteral(" V lay below the basal preload of ") +
                                        VB::Format(Variant(s.Sys.BasalPreload), QStringLiteral("0.000")) + QStringLiteral(" V."));
                return;
            }
            if (s.Instr.ServoGain < 3) {
                NotePPPrmMiss(amps, QStringLiteral("its servo gain of ") + QString::number(s.Instr.ServoGain) +
                                        QStringLiteral(" lay below 3."));
                return;
            }
            {
                // Both keys go through one batch. Its block ends before the last-write record is
                // set, so the record is not made while the batch is still open.
                Profile::Batch batch(path);
                modIo::WriteIniKey(path, sec, QStringLiteral("Preload"),
                                   VB::Format(Variant(s.Sys.Preload), QStringLiteral("0.000")));
                modIo::WriteIniKey(path, sec, QStringLiteral("ServoGain"),
                                   VB::Format(Variant(s.Instr.ServoGain), QStringLiteral("#")));
            }
            last.setupName = s.Setup.CurSetupName;
            last.preload = s.Sys.Preload;
            last.amps = wholeAmps;
            // Taken from the section name and not from amps, so the repeat check compares with the
            // rounded current in the file: 12.3 after a write at 12.34 A.
            last.sectionAmps = float(VB::Val(sec.mid(4)));
            last.gain = s.Instr.ServoGain;
            last.valid = true;
            ClearPPPrmMiss(amps);
        }
    } catch (...) {
        const QString text = ErrorText::ErrorInCurrent(QStringLiteral("ReadWritePPPrmFile"));
        modUtils::LogTest(text);
        if (!bRead) NotePPPrmMiss(amps, text);
    }
}

// ---- spreadsheet line writer ------------------------------------------------

bool AppendTabbedLine(const QString& path, const QStringList& cells, QString& errmsg) {
    try {
        QString line;
        // Tabs go between cells only, so " a " and "b" give "a", a tab and "b". The line is
        // complete before the file is opened.
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0) line += QLatin1Char('\t');
            line += VB::Trim(cells[i]);
        }
        VB::TextFile f(OpenPath(path), VB::OpenMode::Append);
        f.PrintLine(line);
        f.Close();
        return true;
    } catch (...) {
        errmsg = ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

bool AppendTabbedLine(const QString& path, const VBArray& values, QString& errmsg) {
    try {
        // Accepts a one-dimensional array that starts at 0 and refuses other shapes. The elements
        // are turned into text first and then handed to the overload for cells, which sets errmsg
        // itself when the write fails.
        if (values.dims() != 1 || values.LBound() != 0) throw VBError::SubscriptOutOfRange();
        QStringList cells;
        for (int i = 0; i <= values.UBound(); ++i) cells << VB::CStr(values.get(i));
        return AppendTabbedLine(path, cells, errmsg);
    } catch (...) {
        errmsg = ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

} // namespace modFiles
