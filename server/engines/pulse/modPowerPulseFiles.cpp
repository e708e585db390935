// The pulse data file ("_Pul.txt"), its spreadsheet companion (".xls"), its
// condition file ("_Pul.dat"), the graph data and the preload log.
#include "server/engines/pulse/modPowerPulse.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modSetupFile.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace modPowerPulse {

namespace {

using SysValues::SysParam;

// Section of the "_Pul.dat" file shared by the read and the write half of ReadWritePulDatKeys;
// both must use the same name or a saved test is not found again.
const QString kCondSection = QStringLiteral("PPTestConditionData");
// Searched for inside a line, not compared with it whole. The underline that WriteDataHeader puts
// below the heading has 88 dashes, or 94 with the bin column, so it matches this run and the
// 77-dash run below.
const QString kDash60 = QString(60, QLatin1Char('-'));
const QString kDash77 = QString(77, QLatin1Char('-'));

PowerPulseState& P() { return State().Pulse; }

// The folder of the current setup under the pulse data directory. It ends in a backslash because
// callers append the file name directly.
QString Folder() {
    const auto& s = State();
    return modFiles::DataPath(s.Core.DataDirs.get(kDirPulse).toString() + s.Setup.CurSetupName + QStringLiteral("\\"));
}

// A name of blanks counts as no name, so both the flag and a real name are needed before counts or
// rows are tied to a file.
bool InUse() { return State().Setup.DataFileAvailable && !State().Setup.DataFileName.trimmed().isEmpty(); }

// A parameter that cannot be converted to a Boolean throws; that is taken as "no spreadsheet
// output", so a bad setting does not stop the text file from being written.
bool XlsOn() {
    try {
        return VB::CBool(State().Sys.SysParams.get(kSp_OutputXLSdata));
    } catch (...) {
        return false;
    }
}

QString Num(double v) { return VB::CStr(Variant(v)); }

// Right-aligned in width - 1 with one trailing space.
QString Field(const QString& text, int width) {
    // Text that is too long keeps its right end. With width 11, "ABCDEFGHIJKL" becomes "CDEFGHIJKL
    // " and so keeps a batch row's repeat letter, which stands last and which FirstRepeatRow looks
    // for.
    QString t = text;
    if (t.size() > width - 1) t = t.right(width - 1);
    return t.rightJustified(width - 1) + QLatin1Char(' ');
}

QString Fmt3(float v) { return VB::Format(Variant(double(v)), QStringLiteral("0.000")); }

// The word for the header's test type line. A repeat test with a negative repeat count is named
// "Single"; a count of 0 or more is named "Repeat". Unknown types also fall back to "Single".
QString TypeWord() {
    const PowerPulseState& p = P();
    switch (p.TestType) {
    case kPPTestTypeMulti: return QStringLiteral("Multiple");
    case kPPTestTypeRepeat: return p.Repeats < 0 ? QStringLiteral("Single") : QStringLiteral("Repeat");
    case kPPTestTypeBatch: return QStringLiteral("Batch");
    default: return QStringLiteral("Single");
    }
}

// A multiple test with more than one sub-test lists the channel of each, in sub-test order from
// index 1. Other tests give just the active sense channel.
QString ChannelList(const QString& sep) {
    const PowerPulseState& p = P();
    if (p.TestType == kPPTestTypeMulti && p.NumSubTests > 1) {
        QStringList chs;
        for (int i = 1; i <= p.NumSubTests; ++i) chs << QString::number(p.TestParams[size_t(i)].Ch);
        return chs.join(sep);
    }
    return QString::number(p.ActiveSenseChannel);
}

// Limits are taken from index 1 up to the first one that is not above zero, so a gap ends the
// list: 1.5, 2, 0, 4 gives "1.5" and "2". The negated test also stops at a NaN.
QStringList CriteriaLimits() {
    QStringList out;
    const PowerPulseState& p = P();
    for (int i = 1; i <= 8; ++i) {
        const float l = p.Criteria[size_t(i)].lowLimit;
        if (!(l > 0.0f)) break;
        out << VB::CStr(Variant(l));
    }
    return out;
}

// The ten columns stand in the order in which WriteData joins its fields, and GetData picks values
// by that position (7, 8 and 9 from zero). ReadDataFileInfo finds this line by its "Tst#", so a
// change here must be matched in all three.
QString Heading() {
    QString h = QStringList{QStringLiteral("Tst# "), QStringLiteral("    ID#   "), QStringLiteral(" VportV "),
                            QStringLiteral(" VportI "), QStringLiteral(" IportV "), QStringLiteral(" IportI "),
                            QStringLiteral("  P (W) "), QStringLiteral(" del Vj "), QStringLiteral(" del Tj "),
                            QString::fromUtf8(" Z \xC2\xBA" "C/W ")}
                    .join(QLatin1Char('|'));
    if (P().CritCount >= 1) h += QStringLiteral("|") + QStringLiteral(" Bin ");
    return h;
}

// Appends lines to the data file and, with spreadsheet output, each to its
// companion as "|"-separated cells.
void AppendLines(const QStringList& lines) {
    // The text file is written and closed before the companion is touched. If a companion line
    // fails, error 75 is thrown while the text file already holds all the lines.
    const QString path = DataFilePath();
    {
        VB::TextFile f(path, VB::OpenMode::Append);
        for (const QString& l : lines) f.PrintLine(l);
        f.Close();
    }
    if (!XlsOn()) return;
    for (const QString& l : lines) {
        QString err;
        if (!modFiles::AppendTabbedLine(TwinFilePath(), l.split(QLatin1Char('|')), err))
            throw VBError(75, QStringLiteral("modPowerPulse"), err);
    }
}

// Reads the whole file into memory and closes it, so a caller such as RewriteTrimmed can open the
// same path for output afterwards.
QStringList ReadLines(const QString& path) {
    QStringList out;
    VB::TextFile f(path, VB::OpenMode::Input);
    while (!f.Eof()) out << f.LineInput();
    f.Close();
    return out;
}

// Replaces an analyzer mode below -1 by the normal mode; modes of -1 and above stay as they are.
void Normalise() {
    VBArray& sp = State().Sys.SysParams;
    if (SysParam(kSP_AnalyzerMode) < -1.0) sp.set(kSP_AnalyzerMode, Variant(double(kSM_Normal)));
}

// Switches to the temporary operator mode only from mode 0, so any other mode in force is left
// alone.
void OperatorMode() {
    VBArray& sp = State().Sys.SysParams;
    if (SysParam(kSP_AnalyzerMode) == 0.0) sp.set(kSP_AnalyzerMode, Variant(double(kSM_TempOperator)));
}

// A batch row of the first repeat: its ID field ends in the repeat letter
// "A" (an "A" inside the device's own ID does not count).
bool FirstRepeatRow(const QString& line) {
    // The ID is the second field and is padded with blanks, so it is trimmed first: "12   |
    // DEV1A |..." gives "DEV1A" and counts, while "DEV1B" does not.
    const QStringList f = line.split(QLatin1Char('|'));
    return f.size() > 1 && f[1].trimmed().endsWith(QLatin1Char('A'));
}

// The tests of the data rows after the heading (each line longer than 70
// characters is a row).
int32_t CountTests(const QStringList& rows) {
    const PowerPulseState& p = P();
    int32_t n = 0;
    for (const QString& l : rows) {
        // The heading's underline is longer than 70 characters as well, so length alone would
        // count it as a test.
        if (l.size() <= 70 || l.contains(kDash77)) continue;
        // Each device of such a test writes one row per sub-test, as in 12/1, 12/2 and 12/3. Only
        // the "/1" row is counted, so three rows make one test.
        if ((p.TestType == kPPTestTypeMulti || p.TestType == kPPTestTypeRepeat) && p.NumSubTests > 1) {
            if (l.contains(QLatin1String("/1"))) ++n;
        } else if (p.TestType == kPPTestTypeBatch) {
            if (FirstRepeatRow(l)) ++n;
        } else {
            ++n;
        }
    }
    return n;
}

} // namespace

QString DataFilePath() { return modFiles::OpenPath(Folder() + State().Setup.DataFileName); }
// The extension is changed before OpenPath is applied, so the companion's path is resolved by the
// same rule as the data file's own.
QString TwinFilePath() { return modFiles::OpenPath(modUtils::XlsFileName(Folder() + State().Setup.DataFileName)); }
QString CondFilePath() {
    return modFiles::OpenPath(modCondFiles::PulDatFileName(Folder() + State().Setup.DataFileName));
}

// Moves the pulse test's layout between the state and the condition file. It returns false for a
// missing file, a damaged one or any other error. On reading, the state's test type, repeat count,
// sub-test count and sense type are replaced, and CountTests and ReadDataFileInfo then interpret
// the rows by them.
bool ReadWritePulDatKeys(const QString& dataPath, bool bRead) {
    try {
        const QString dat = modCondFiles::PulDatFileName(dataPath);
        PowerPulseState& p = P();
        if (bRead) {
            if (!modFiles::FileExists(dat)) return false;
            // An empty key keeps the value held; any other text must be a whole number.
            const modIo::FileKeys file(dat);
            auto num = [&](const char* key, double def, modIo::NumKind kind) {
                const QString k = QString::fromLatin1(key);
                if (file.Text(kCondSection, k).trimmed().isEmpty()) return def;
                return VB::RoundHalfEven(file.Number(kCondSection, k, kind));
            };
            // All four values are read before the first is stored. A damaged key throws here, so
            // the state keeps its old, matching set instead of a mix of old and new.
            const double type = num("TestType", p.TestType, modIo::NumKind::Long);
            const double repeats = num("NumberOfRepeatTests", p.Repeats, modIo::NumKind::Integer);
            const double subTests = num("NumberOfSubTests", p.NumSubTests, modIo::NumKind::Integer);
            const double sense = num("CriteraUnitType", p.SenseType, modIo::NumKind::Long);
            p.TestType = int32_t(type);
            p.Repeats = int16_t(repeats);
            p.NumSubTests = int16_t(subTests);
            p.SenseType = int32_t(sense);
            return true;
        }
        modIo::WriteIniKey(dat, kCondSection, QStringLiteral("TestType"), Num(p.TestType));
        modIo::WriteIniKey(dat, kCondSection, QStringLiteral("NumberOfRepeatTests"), Num(p.Repeats));
        modIo::WriteIniKey(dat, kCondSection, QStringLiteral("NumberOfSubTests"), Num(p.NumSubTests));
        // The channel and bin lists are written for the record; the reading half above does not
        // take them back.
        modIo::WriteIniKey(dat, kCondSection, QStringLiteral("ChannelList"), ChannelList(QStringLiteral(",")));
        modIo::WriteIniKey(dat, kCondSection, QStringLiteral("BinCriteriaList"), CriteriaLimits().join(QStringLiteral(" , ")));
        modIo::WriteIniKey(dat, kCondSection, QStringLiteral("CriteraUnitType"), Num(p.SenseType));
        return true;
    } catch (const modIo::FileDamaged& e) {
        // Damage to the file is logged by name, while other errors only show as the false result.
        modUtils::LogTest(ErrorText::ErrorIn(QStringLiteral("ReadWritePulDatKeys"), e.Description()));
        return false;
    } catch (...) {
        return false;
    }
}

// Finds out what an existing data file holds: its test layout, its number of tests and the device
// ID that follows the last row. found becomes true only when the underline of the data section is
// there. A missing file, or one under 10 bytes, returns early and leaves NumTested as it was.
void ScanDataFile(bool& found) {
    found = false;
    PowerPulseState& p = P();
    const QString path = DataFilePath();
    const QFileInfo fi(path);
    if (!fi.exists() || fi.size() < 10) return;
    QString sys = Folder() + State().Setup.DataFileName;
    bool read = true;
    // The layout must be loaded before the rows are counted, because CountTests chooses its
    // counting rule by test type and sub-test count. The pulse keys are read only when the general
    // condition data could be read.
    if (modCondFiles::ReadWritePPTestCondDat(sys, read)) ReadWritePulDatKeys(sys, true);
    p.NumTested = 0;
    const QStringList lines = ReadLines(path);
    // The data section starts after the first line with 60 dashes. Without such a line the count
    // stays at the zero set above and found stays false.
    int i = 0;
    while (i < lines.size() && !lines[i].contains(kDash60)) ++i;
    if (i >= lines.size()) return;
    found = true;
    // With the underline as the last line this list is empty: the file is found, it has 0 tests,
    // and the device IDs stay unchanged.
    const QStringList rows = lines.mid(i + 1);
    p.NumTested = CountTests(rows);
    if (rows.isEmpty()) return;
    const QString last = rows.last();
    const QStringList f = last.split(QLatin1Char('|'));
    // The letter of a batch's last repeat: 3 repeats give "C" ("A" + 2), and a count of 0 or less
    // is treated as 1 and gives "A".
    const QChar letter = QChar(QLatin1Char('A').unicode() + std::max<int>(p.Repeats, 1) - 1);
    // A blank last line, too few fields or a line without that letter leaves DevId and NextDevId
    // untouched.
    if (!last.trimmed().isEmpty() && f.size() > 3 && last.contains(letter)) {
        p.DevId = f[1].trimmed();
        // In a batch the ID column carries the repeat letter after the ID.
        QString id = p.DevId;
        // With 3 repeats, "DEV7C" becomes "DEV7" before the next ID is formed. With the letter
        // left on, NextDevIdText would be given the letter as part of the device's ID.
        if (p.TestType == kPPTestTypeBatch && id.endsWith(letter)) id.chop(1);
        p.NextDevId = NextDevIdText(id);
    }
}

// Brings the counters and the analyzer mode into line with the data file. With writeHeader false
// it only takes stock of the file and starts the run's new-test count at 0. With writeHeader true,
// which WriteData asks for at test 1, it creates the header or numbers the device after those
// already in the file.
QString InitDataFile(bool writeHeader) {
    PowerPulseState& p = P();
    // The sub-tests of one device share one header and one number, which the first of them has
    // already settled.
    if (p.TestType == kPPTestTypeMulti && p.CurSubTest > 1) return QString();
    // Without a data file there is nothing to continue from, so both counts start at zero.
    if (!InUse()) {
        p.NumNewTested = 0;
        p.NumTested = 0;
        Normalise();
        return QString();
    }
    bool found = false;
    try {
        ScanDataFile(found);
    } catch (...) {
        found = false;
    }
    if (!writeHeader) {
        p.NumNewTested = 0;
        // Earlier tests in the file put the analyzer in operator mode if it was in mode 0; an
        // empty or new file only has its mode normalised.
        if (p.NumTested > 0) {
            bool write = false;
            modSetupFile::ReadWriteSetupFile(State().Setup.CurSetupName, write, Variant(State().Setup.ChCalData));
            OperatorMode();
        } else {
            Normalise();
        }
        return QString();
    }
    // Later repeats of an executed batch skip this branch even if no data section was found, so
    // the header is not written again for the same device.
    if (!found && !(p.BatchExecute && p.RepeatCount > 1)) {
        // A new file (no data section yet): the count of this device is 1.
        p.NumTested = std::max<int32_t>(p.NumTested, 1);
        QString msg;
        WriteDataHeader(msg);
        Normalise();
    } else if (found) {
        // A file with its data section and no rows numbers its first device 1.
        // The later repeats of an executed batch are the same device: its
        // number stays.
        if (!(p.BatchExecute && p.RepeatCount > 1)) p.NumTested = std::max<int32_t>(p.NumTested + 1, 1);
        if (p.TestType == kPPTestTypeSingle) OperatorMode();
        else Normalise();
    }
    return QString();
}

// Writes everything above the first row: the common header, the pulse lines, the condition file
// and finally the heading. msg is set only on failure, and a caller that needs to tell success
// must pass it in empty.
void WriteDataHeader(QString& msg) {
    try {
        QString err;
        // The folder has to exist before the common header can create the file in it.
        if (!modFiles::DirCheck(Folder(), err)) throw VBError(76, QStringLiteral("modPowerPulse"), err);
        QString sys = Folder() + State().Setup.DataFileName;
        bool opened = false;
        QString hdrErr;
        // If the common header fails, its message is handed back and no pulse lines or heading are
        // added, so readers do not find a data section.
        if (!modDataHdrs::WriteDataHdrs(sys, true, opened, hdrErr)) {
            msg = hdrErr;
            return;
        }
        const PowerPulseState& p = P();
        QStringList lines;
        lines << QStringLiteral("Test Type  ......................................... ") + TypeWord();
        if (p.Repeats > 1 || p.NumSubTests > 1) {
            // Repeat and batch tests state their repeats here, other types their sub-tests.
            const int n = (p.TestType == kPPTestTypeRepeat || p.TestType == kPPTestTypeBatch) ? p.Repeats : p.NumSubTests;
            lines << QStringLiteral("Max SubTests ....................................... ") + QString::number(n);
        }
        if (p.TestType == kPPTestTypeMulti && p.NumSubTests > 1)
            lines << QStringLiteral("Channels     ....................................... ") +
                         ChannelList(QStringLiteral(", "));
        else
            lines << QStringLiteral("Channel      ....................................... ") +
                         QString::number(p.ActiveSenseChannel);
        if (p.CritCount >= 1)
            lines << QStringLiteral("Bin criteria (") + GetSenseUnits() + QStringLiteral(") = ") +
                         CriteriaLimits().join(QStringLiteral(" / "));
        AppendLines(lines);
        bool write = false;
        // The general condition data goes first, and the pulse keys are added to the file only if
        // that succeeded.
        if (modCondFiles::ReadWritePPTestCondDat(sys, write)) ReadWritePulDatKeys(sys, false);
        const QString h = Heading();
        // A blank line, the heading and an underline of the heading's length close the header.
        // They have to come last: ScanDataFile and GetData take what follows a dash line as rows,
        // and ReadDataFileInfo expects rows two lines below the heading.
        AppendLines({QString(), h, QString(h.size(), QLatin1Char('-'))});
    } catch (...) {
        msg = QStringLiteral("Error in modPowerPulse.WriteDataHeader: ") +
              ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(msg);
    }
}

// Formats the current result as a row and holds it until the device's last sub-test, when all rows
// go to the file together. A run stopped between sub-tests therefore leaves no partial device in
// the file.
bool WriteData(QString& msg) {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    try {
        // Must come before the number is formatted: on a file that already holds tests, this call
        // raises NumTested from 1 to the next free number.
        if (p.NumTested == 1) InitDataFile(true);
        QString num = QString::number(p.NumTested);
        // From test 1000 on the number and its sub-test fill more than the
        // field: the sub-test is kept (readers find a device's rows by it).
        if (p.NumSubTests > 1) num += QStringLiteral("/") + QString::number(p.CurSubTest);
        num = p.NumSubTests > 1 ? num.leftJustified(5) : num.leftJustified(5).left(5);
        // Every row of a device carries the ID its first row was written with.
        if (p.CurSubTest <= 1) p.RowDevId = p.NextDevId;
        QString id = p.RowDevId;
        // Repeat 1 gets "A" and repeat 3 gets "C". FirstRepeatRow and ScanDataFile rely on the
        // letter being the last character of the ID.
        if (p.BatchActive && p.RepeatCount >= 1) id += QChar(QLatin1Char('A').unicode() + int(p.RepeatCount) - 1);
        const VBArray& pr = s.Instr.PortReads;
        const bool twoTerm = s.Instr.DevTypeFlags.at<int16_t>(3) == 1;
        QStringList f;
        // The first ten fields take 80 characters and the nine separators 9, so a row has at least
        // 89. That keeps it above the 70 characters by which the readers tell rows from other
        // lines, and shorter fields would break that test.
        f << num << Field(id, 11) << Field(Fmt3(pr.at<float>(1)), 8) << Field(Fmt3(pr.at<float>(2)), 8)
          << Field(Fmt3(pr.at<float>(5)), 8)
          << (s.Sys.IsBModel && !twoTerm ? QStringLiteral("    -   ") : Field(Fmt3(pr.at<float>(6)), 8))
          << Field(p.Results.pwr, 8) << Field(p.Results.deltaVj, 8)
          << (p.DeltaVjMode ? QString(8, QLatin1Char(' ')) : Field(p.Results.deltaTj, 8))
          << (p.DeltaVjMode ? QString(8, QLatin1Char(' ')) : Field(p.Results.z, 8));
        // Two or more criteria give a bin number, exactly one gives P or F, and with none the
        // column is left out, just as Heading leaves out its title.
        if (p.CritCount >= 2) f << QStringLiteral("  B") + QString::number(p.Bin);
        else if (p.CritCount == 1) f << (p.Passed ? QStringLiteral("  P") : QStringLiteral("  F"));
        QString err;
        if (!modFiles::DirCheck(Folder(), err)) throw VBError(76, QStringLiteral("modPowerPulse"), err);
        // The buffer has slots 1 to 8, so a sub-test number outside that range is moved to the
        // nearest slot.
        const int sub = std::clamp<int>(p.CurSubTest, 1, 8);
        p.RowBuffer[size_t(sub)] = f.join(QLatin1Char('|'));
        // With a sub-test count of 0 or 1 this holds at once, and the loop still writes slot 1.
        // Slots are emptied as they are taken, so the next device does not write them again.
        if (p.CurSubTest >= p.NumSubTests) {
            QStringList rows;
            for (int i = 1; i <= std::max<int>(p.NumSubTests, 1) && i <= 8; ++i) {
                rows << p.RowBuffer[size_t(i)];
                p.RowBuffer[size_t(i)].clear();
            }
            AppendLines(rows);
        }
        return true;
    } catch (...) {
        msg = QStringLiteral("Error in WriteData: ") + ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(msg);
        return false;
    }
}

Variant ReadDataFileInfo(int32_t& headerLines) {
    headerLines = 0;
    try {
        if (!InUse()) return Variant();
        const QString path = DataFilePath();
        if (!QFileInfo::exists(path)) return Variant();
        // This also loads the stored layout into the live state, and the code below goes by that
        // test type rather than the one held before the call.
        if (!ReadWritePulDatKeys(Folder() + State().Setup.DataFileName, true)) return Variant();
        const PowerPulseState& p = P();
        VBArray info = VBArray::Variants(1, kPDFileNumItems);
        info.set(kPDFileTestType, Variant(p.TestType));
        info.set(kPDFileNumSubTests, Variant(p.NumSubTests));
        info.set(kPDFileMvFlag, Variant(false));
        const QStringList lines = ReadLines(path);
        int i = 0, heading = -1;
        for (;;) {
            // The column heading, or the dash line of the common header.
            while (i < lines.size() && !lines[i].contains(QLatin1String("Tst#"), Qt::CaseInsensitive) &&
                   !lines[i].contains(kDash77))
                ++i;
            if (i >= lines.size()) {
                if (heading < 0) return Variant();
                break;
            }
            // A dash line that is not a heading is stepped over, so the search goes on to the real
            // "Tst#" line.
            if (lines[i].contains(kDash77) && !lines[i].contains(QLatin1String("Tst#"), Qt::CaseInsensitive)) {
                ++i;
                continue;
            }
            heading = i;
            info.set(kPDFileMvFlag, Variant(lines[i].contains(QLatin1String("del Vj(mV)"))));
            headerLines = i + 1 + 2;
            if (p.TestType != kPPTestTypeRepeat) break;
            // A repeat file holds one heading per repeat block.
            if (i + 2 >= lines.size()) break;
            i += 2;
            bool more = false;
            for (int k = i; k < lines.size(); ++k)
                if (lines[k].contains(QLatin1String("Tst#"), Qt::CaseInsensitive)) more = true;
            if (!more) return Variant();
        }
        if (p.TestType == kPPTestTypeRepeat) {
            info.set(kPDFileNumTests, Variant(int32_t(0)));
        } else {
            // Skips the heading and its underline.
            const QStringList rows = lines.mid(heading + 2);
            int32_t n = 0;
            for (const QString& l : rows) {
                if (l.size() <= 70) continue;
                if (p.TestType == kPPTestTypeMulti) {
                    if (l.contains(QLatin1String("/1"))) ++n;
                } else if (p.TestType == kPPTestTypeBatch && p.NumSubTests > 1) {
                    if (FirstRepeatRow(l)) ++n;
                } else {
                    ++n;
                }
            }
            info.set(kPDFileNumTests, Variant(n));
        }
        return Variant(info);
    } catch (...) {
        return Variant();
    }
}

// Collects, for one sub-test, the impedances (element 1) and the temperature rises (element 2) of
// the rows in the file. In delta Vj mode element 2 takes the Vj column instead.
void GetData(int16_t subTest, Variant& result, QString& msg) {
    VBArray out = VBArray::Variants(1, 2);
    // Set before any early return, so a caller can index elements 1 and 2 even when there is no
    // file or no data; they are then empty.
    result = Variant(out);
    msg.clear();
    try {
        if (State().Setup.DataFileName.trimmed().isEmpty()) return;
        const QString path = DataFilePath();
        if (!QFileInfo::exists(path)) return;
        const QStringList lines = ReadLines(path);
        int i = 0;
        while (i < lines.size() && !lines[i].contains(kDash60)) ++i;
        if (i >= lines.size()) {
            msg = QStringLiteral("No data found");
            return;
        }
        QList<double> zs, ds;
        bool multi = false, first = true;
        int lastTest = -1, sub = 0;
        for (int k = i + 1; k < lines.size(); ++k) {
            const QString& l = lines[k];
            if (l.size() <= 70) continue;
            const QStringList f = l.split(QLatin1Char('|'));
            if (f.size() < 10) continue;
            if (first) {
                // The first data row decides for the whole file: "/1" in its number field means
                // that rows are grouped by sub-test.
                multi = f[0].contains(QLatin1String("/1"));
                first = false;
            }
            int thisSub = 1;
            if (multi) {
                // Only the part before the slash is used, and the sub-test is found by counting
                // rows with the same number. Rows 7/1, 7/2, 7/3, 8/1 give 1, 2, 3, 1. After 8 the
                // count returns to 1.
                const int test = VB::CInt(Variant(VB::Val(f[0].section(QLatin1Char('/'), 0, 0))));
                if (test != lastTest) {
                    lastTest = test;
                    sub = 1;
                } else {
                    sub = sub % 8 + 1;
                }
                thisSub = sub;
            }
            if (thisSub != subTest) continue;
            // Both lists grow together, so equal positions belong to the same row.
            zs << VB::Val(f[9]);
            ds << VB::Val(P().DeltaVjMode ? f[7] : f[8]);
        }
        if (zs.isEmpty()) return;
        VBArray z = VBArray::Doubles(1, int(zs.size())), d = VBArray::Doubles(1, int(ds.size()));
        for (int k = 0; k < zs.size(); ++k) {
            z.set(k + 1, Variant(zs[k]));
            d.set(k + 1, Variant(ds[k]));
        }
        out.set(1, Variant(z));
        out.set(2, Variant(d));
        result = Variant(out);
    } catch (...) {
        msg = QStringLiteral("Error in modPowerPulse.GetData: ") + ErrorText::ToVBError(std::current_exception()).Description();
    }
}

// Packs one sub-test's curves and, on request, the file's history for the graph. A sub-test or
// channel out of range leaves result untouched, so the caller must set it beforehand.
void GetPulseGraphData(int16_t subTest, bool histo, Variant& result) {
    auto& s = State();
    const PowerPulseState& p = s.Pulse;
    if (subTest < 1 || subTest > p.NumSubTests || subTest > 8) return;
    const int16_t ch = p.TestParams[size_t(subTest)].Ch;
    if (ch < 1 || ch > 8) return;
    VBArray g = VBArray::Variants(1, kPGrDataItems);
    g.set(kPGrMvFlag, Variant(p.DeltaVjMode));
    g.set(kPGrPlotCh, Variant(ch));
    g.set(kPGrSenseType, Variant(p.SenseType));
    g.set(kPGrCurrSubTest, Variant(subTest));
    g.set(kPGrNumSubTests, Variant(p.NumSubTests));
    const PulseTestData& d = p.SubTestData[size_t(subTest)];
    // After a failed pulse the tables are sent empty, so the graph does not show the curve of an
    // earlier pulse as if it were this one's.
    const bool failed = p.LastCode == kErrPPPulse && p.NumNewTested > 0;
    if (failed) {
        g.set(kPGrDeltaData, Variant(VBArray::Variants(1, 7)));
        g.set(kPGrPwrData, Variant(VBArray::Variants(1, 4)));
    } else {
        VBArray delta = VBArray::Variants(1, 8);
        // These tables are indexed by channel number, and only the plotted channel is filled.
        VBArray hi = VBArray::Variants(0, 9), lo = VBArray::Variants(0, 9), ex = VBArray::Variants(0, 9);
        VBArray on = VBArray::Variants(1, 8);
        hi.set(ch, d.Zmax);
        lo.set(ch, d.zMin);
        ex.set(ch, d.Zexp);
        on.set(ch, Variant(int16_t(1)));
        delta.set(1, d.ZData);
        delta.set(2, Variant(hi));
        delta.set(3, Variant(lo));
        delta.set(4, Variant(on));
        // With 1200 readings this gives 1200 - 151 = 1049, the same number that is used when no
        // reading count is set.
        delta.set(5, Variant(int32_t(p.CurPulse.Nreads > 0 ? p.CurPulse.Nreads - 151 : 1049)));
        delta.set(6, Variant(p.CurPulse.dt));
        delta.set(7, Variant(ex));
        delta.set(8, s.Setup.SetupVals.get(6));
        g.set(kPGrDeltaData, Variant(delta));
        VBArray pwr = VBArray::Variants(1, 4);
        pwr.set(1, d.xChs);
        pwr.set(2, d.zPow);
        pwr.set(3, Variant(p.CurPulse.numReads));
        pwr.set(4, Variant(double(p.CurPulse.PerOnReads) * 1.25));
        g.set(kPGrPwrData, Variant(pwr));
    }
    if (histo) {
        Variant lists;
        QString msg;
        GetData(subTest, lists, msg);
        VBArray h = VBArray::Variants(1, 5);
        const VBArray& l = lists.array();
        h.set(1, l.get(1));
        h.set(2, l.get(2));
        bool avail;
        if (s.Core.CurTestType == kTestPulse) {
            // The emptiness checks must come before array() is called on the element. A pulse test
            // needs at least five values for its history to be marked available; the other test
            // type below needs only a list that is not empty.
            avail = !l.get(1).isEmpty() && !l.get(2).isEmpty() && l.get(1).array().count() > 4 && msg.isEmpty() && InUse();
            VBArray lim = VBArray::Singles(1, 8);
            for (int i = 1; i <= 8; ++i) lim.set(i, Variant(p.Criteria[size_t(i)].lowLimit));
            h.set(4, Variant(lim));
        } else {
            avail = msg.isEmpty() && InUse() && !l.get(1).isEmpty();
            h.set(4, Variant(VBArray::Singles(1, 0)));
        }
        h.set(3, Variant(avail));
        h.set(5, Variant(s.Setup.DataFileName));
        g.set(kPGrHistoData, Variant(h));
    }
    result = Variant(g);
}

namespace {

// Writes the kept lines of the data file and drops the last `removed` rows of
// its spreadsheet companion. Each file is replaced whole (written beside
// itself and renamed into place), so a failure leaves it as it was.
void RewriteTrimmed(const QStringList& kept, int removed) {
    const QString path = DataFilePath();
    {
        VB::TextFile out(path, VB::OpenMode::Output);
        for (const QString& l : kept) out.PrintLine(l);
        out.Close();
    }
    const QString twin = TwinFilePath();
    // The companion may be absent, or the caller may have removed no rows; in both cases only the
    // data file is rewritten.
    if (removed > 0 && QFileInfo::exists(twin)) {
        QStringList tl = ReadLines(twin);
        int drop = removed;
        while (drop > 0 && !tl.isEmpty()) {
            // Blank lines are removed on the way but do not count. To drop 2 rows from an end of
            // "r5", "r6" and a blank line, three lines go.
            if (!tl.last().trimmed().isEmpty()) --drop;
            tl.removeLast();
        }
        while (!tl.isEmpty() && tl.last().isEmpty()) tl.removeLast();
        VB::TextFile out(twin, VB::OpenMode::Output);
        for (const QString& l : tl) out.PrintLine(l);
        out.Close();
    }
}

// A repeat run writes only some of its tests, each row under its own test
// number, so the file's row count says nothing about the last test: the
// last row goes when it is the given test.
bool TrimRepeatFile(int32_t testNum) {
    PowerPulseState& p = P();
    QStringList lines = ReadLines(DataFilePath());
    int last = -1;
    for (int k = lines.size() - 1; k >= 0 && last < 0; --k) {
        const QString& l = lines[k];
        // Reaching the underline means there are no rows, so the heading cannot be mistaken for
        // the last test.
        if (l.contains(kDash60)) break;
        if (l.size() > 70 && l.count(QLatin1Char('|')) > 3) last = k;
    }
    if (last < 0) return true;
    bool numeric = false;
    // A number field of "12/2" is read as 12. If the last row belongs to another test, or its
    // number is unreadable, the file stays as it is and the call still succeeds.
    const int32_t rowTest = lines[last].section(QLatin1Char('|'), 0, 0).section(QLatin1Char('/'), 0, 0).trimmed().toInt(&numeric);
    if (!numeric || rowTest != testNum) return true;
    // Anything after the row, such as blank lines, goes with it.
    lines.erase(lines.begin() + last, lines.end());
    RewriteTrimmed(lines, 1);
    p.NumTested = testNum - 1;
    p.NumNewTested = int16_t(std::max<int32_t>(0, p.NumNewTested - 1));
    return true;
}

} // namespace

// Takes the last test out of the data file and its companion and sets the counters back by one.
// False means that the file could not be described or an error was logged; having nothing to
// remove is a success.
bool TrimDataFile(int32_t testNum) {
    PowerPulseState& p = P();
    try {
        int32_t headerLines = 0;
        p.FileInfoCache = ReadDataFileInfo(headerLines);
        // The information of a repeat file holds no test count.
        if (p.TestType == kPPTestTypeRepeat && InUse() && QFileInfo::exists(DataFilePath())) return TrimRepeatFile(testNum);
        if (p.FileInfoCache.isEmpty()) return false;
        const int32_t count = VB::CLng(p.FileInfoCache.array().get(kPDFileNumTests));
        // A number below the file's count does not belong to the last test, so nothing is removed.
        if (count == 0 || testNum < count) return true;
        const QString path = DataFilePath();
        const QStringList lines = ReadLines(path);
        // headerLines counts from 1 and names the first row, so one less keeps everything up to
        // and including the underline, limited to what the file holds.
        const int keepHeader = std::min<int>(headerLines - 1, int(lines.size()));
        QStringList kept = lines.mid(0, keepHeader);
        const bool multi = p.TestType == kPPTestTypeMulti;
        int32_t tests = 0;
        int removed = 0;
        bool dropping = false;
        for (int k = keepHeader; k < lines.size(); ++k) {
            const QString& l = lines[k];
            const bool row = l.size() > 70;
            // In a multiple test only a "/1" row starts a new test. With a count of 5, the row 5/1
            // turns dropping on, and 5/2 and 5/3 go with it although they start nothing.
            if (row && (!multi || l.contains(QLatin1String("/1")))) {
                ++tests;
                if (tests > count - 1) dropping = true;
            }
            if (dropping) {
                // Only rows are counted, because RewriteTrimmed does not count blank lines in the
                // companion either.
                if (row) ++removed;
                continue;
            }
            kept << l;
        }
        RewriteTrimmed(kept, removed);
        p.NumTested = count - 1;
        p.NumNewTested = int16_t(std::max<int32_t>(0, p.NumNewTested - 1));
        return true;
    } catch (...) {
        modUtils::LogTest(QStringLiteral("Error in TrimDataFile: ") +
                          ErrorText::ToVBError(std::current_exception()).Description());
        return false;
    }
}

// Adds the collected lines to "PPpre.txt" in the setup's folder and then blanks them in the
// caller's array. An array whose first line is empty counts as no log, and nothing is opened.
void WritePPPreloadLog(VBArray& lines, QString& errMsg) {
    try {
        if (lines.dims() != 1 || lines.count() < 1 || lines.get(lines.LBound()).toString().isEmpty()) return;
        const QString folder = Folder();
        QString err;
        if (!modFiles::DirCheck(folder, err)) throw VBError(76, QStringLiteral("modPowerPulse"), err);
        const QString path = modFiles::OpenPath(folder + QStringLiteral("PPpre.txt"));
        const QFileInfo fi(path);
        // Above 50000 bytes the file is started afresh instead of extended, which limits its
        // growth.
        const bool append = !fi.exists() || fi.size() <= 50000;
        VB::TextFile f(path, append ? VB::OpenMode::Append : VB::OpenMode::Output);
        // Writing ends at index 20 or at the first empty line, whichever comes first.
        const int last = std::min(lines.UBound(), 20);
        for (int i = lines.LBound(); i <= last; ++i) {
            const QString line = lines.get(i).toString();
            if (line.isEmpty()) break;
            f.PrintLine(line);
        }
        f.Close();
        // The lines are blanked only after the file is closed, so an error while writing leaves
        // them in the array.
        for (int i = lines.LBound(); i <= lines.UBound(); ++i) lines.set(i, Variant(QString()));
    } catch (...) {
        errMsg = QStringLiteral("Error in modPowerPulse.WritePPPreloadLog: ") +
                 ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(errMsg);
    }
}

} // namespace modPowerPulse
