/*
 * Calibrates up to eight sense channels by recording voltage against thermocouple temperature at
 * steps of 5 degrees while an oven or bath cools, and fits a straight line to each channel that
 * moved enough. SetCalFileNames builds the set-up table first, StartCal then resets the run, and
 * the caller repeats CalStepDue and CalibProcData until the latter reports completion or returns
 * false. They share State().Calib, where PtIndex names the point being taken and, at the end, the
 * number of points held. From the fifth point on, a completed point leads to a new fit, a new
 * summary and a new store of the calibrations. The functions at the end rebuild plot data from
 * memory or from the report, and load the comma-separated table for tabular use.
 */
#include "server/engines/calib/modTestCalib.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modSetupFile.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace modTestCalib {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kDeg = QString(QChar(0x00B0)) + QStringLiteral("C");

CalibState& C() { return State().Calib; }

double SP(int item) { return SysValues::SysParam(item); }
void SetSP(int item, double v) { State().Sys.SysParams.set(item, Variant(v)); }

bool HeaterOn() { return C().HeaterRelayState != 0; }
// Only the recorded state changes here, with -1 for on; the relay itself is driven through
// modOps::SelectRelay. HeaterOn accepts any nonzero value as on.
void SetHeaterOn(bool on) { C().HeaterRelayState = on ? -1 : 0; }

// Entry k of the active-channel list, 0 outside the table.
int16_t ActiveCh(int k) {
    const VBArray& a = State().Tables.ActiveChIndex;
    if (k < a.LBound() || k > a.UBound()) return 0;
    return a.at<int16_t>(k);
}

// An index outside the table reads as 0 V, so a caller cannot tell a missing entry from a reading
// of zero.
float ReadTable(int ch, int pt) {
    const VBArray& t = C().SenseReadTable;
    if (ch < t.LBound(1) || ch > t.UBound(1) || pt < t.LBound(2) || pt > t.UBound(2)) return 0.0f;
    return t.at<float>(ch, pt);
}

// Returns a reference, so callers assign through it as well as read. Index 0 passes the check
// although points are numbered from 1, and an index outside the range throws instead of being
// clamped as in ReadTable.
float& PointTemp(int pt) {
    if (pt < 0 || pt > kMaxCalPoints) throw VBError::SubscriptOutOfRange(QStringLiteral("modTestCalib"));
    return C().CalPointTemps[size_t(pt)];
}

// The value is narrowed to float before formatting, so the printed digits are those of single
// precision.
QString Fmt(double v, const char* pattern) { return VB::Format(Variant(float(v)), QString::fromLatin1(pattern)); }

QString CalDir() {
    const VBArray& d = State().Core.DataDirs;
    // The directory is joined directly to a file name, so a configured entry has to end with its
    // own separator, as the fallback does.
    QString dir = kDirCalib >= d.LBound() && kDirCalib <= d.UBound() ? d.at<QString>(kDirCalib) : QString();
    return dir.isEmpty() ? QStringLiteral("Calib\\") : dir;
}

QString CalPath(const QString& name) { return modFiles::OpenPath(modFiles::DataPath(CalDir() + name)); }

// Turns "abc_Cal.~" into "abc_Cal.xls"; a name without the ".~" ending just gets ".xls" added. The
// file is plain text with tabs between the columns.
QString XlsName(const QString& tableName) {
    QString x = tableName;
    if (x.endsWith(QLatin1String(".~"))) x.chop(2);
    return x + QStringLiteral(".xls");
}

QString Describe(std::exception_ptr p) { return ErrorText::ToVBError(p).Description(); }

// Nearest integer, halves to even.
int Round(double v) { return int(VB::RoundHalfEven(v)); }

// The heater off by the watchdog.
void WatchdogHeaterOff() {
    modOps::SelectRelay(0, 0, 0);
    SetHeaterOn(false);
    // Zero means that no heating is being timed, so CheckHeaterTimeout returns at once afterwards
    // and the switch-off is not repeated. The zero date below also disables the cooling-hours test
    // in CalibProcData, unlike the normal switch-off in ReadCalChannels, which records the time.
    C().HeaterOnTime = 0.0;
    C().HeaterOffDate = 0.0;
    modUtils::Wait(1.5f);
}

// The limit of L minutes since the heater went on has passed: the time left,
// in whole seconds on the monotonic clock, is below 0.
bool LimitPassed(double minutes) {
    // With a limit of 20 minutes, 1200.4 seconds after the start the rest is -0.4, which rounds to
    // 0 and has not passed yet; at 1200.6 seconds it rounds to -1 and has.
    const double r = C().HeaterOnTime + 60.0 * minutes - Clock::Monotonic();
    return Round(r) < 0;
}

// Channels of a set-up entry in channel order.
std::vector<int> EntryChannels(const CalSetupEntry& e) {
    std::vector<int> out;
    for (int ch = 1; ch <= 8; ++ch)
        if (e.ChFlags[size_t(ch)]) out.push_back(ch);
    return out;
}

// Text that already fills the width is returned uncut, so a long number pushes its column out
// instead of losing digits.
QString RightAlign(const QString& t, int width) {
    const QString s = t.trimmed();
    return s.size() >= width ? s : QString(width - s.size(), QLatin1Char(' ')) + s;
}

// Appends lines to a file of the calibration folder.
void AppendLines(const QString& name, const QStringList& lines) {
    // The file is opened and closed within one call, so no handle stays open between the steps of
    // a run.
    VB::TextFile f(CalPath(name), VB::OpenMode::Append);
    for (const QString& l : lines) f.PrintLine(l);
    f.Close();
}

void CreateFile(const QString& name, const QStringList& lines) {
    VB::TextFile f(CalPath(name), VB::OpenMode::Output);
    for (const QString& l : lines) f.PrintLine(l);
    f.Close();
}

// Hour boundaries between two automation dates (DateDiff "h").
long HourBoundaries(double fromOa, double toOa) {
    // Counts crossings of the full hour, not elapsed hours: 10:59 to 11:01 gives 1, while 10:01 to
    // 10:59 gives 0. The small addition keeps a time that lies exactly on an hour from falling
    // into the hour before through rounding of the date fraction.
    return long(std::floor(toOa * 24.0 + 1e-9)) - long(std::floor(fromOa * 24.0 + 1e-9));
}

// The [Calibration] value a set-up file holds for a channel ("slope,offset"),
// split into its halves; Empty halves when there is none.
void StoredCalibration(const QString& setupFile, int ch, Variant& slope, Variant& offset) {
    slope = Variant();
    offset = Variant();
    const QString path = Folders::FindExisting(modFiles::OpenPath(modFiles::DataPath(setupFile)));
    if (path.isEmpty()) return;
    const QString v = Profile::GetPrivateProfileString(QStringLiteral("Calibration"),
                                                       QStringLiteral("Data") + QString::number(ch), QString(), path);
    // The value is split at its first comma and the halves stay text. Without a comma both outputs
    // remain Empty, the same as for a missing file.
    const int p = v.indexOf(QLatin1Char(','));
    if (p < 0) return;
    slope = Variant(v.left(p).trimmed());
    offset = Variant(v.mid(p + 1).trimmed());
}

void StoreCalibrations(QString& msg) {
    auto& s = State();
    s.Setup.SetupVals.set(1, Variant(int16_t(0)));
    s.Instr.ServoGain = -1;
    s.Setup.SetupVals.set(7, Variant(VB::Val(modDataHdrs::SenseCurrentMAStr())));
    // Needs the results of DoLinearFit, since ChFitted decides between the new coefficients and
    // those already in the set-up file. One array is built for each used entry, and rows of
    // channels that do not belong to that entry stay Empty.
    for (int e = 1; e <= 8; ++e) {
        const CalSetupEntry& entry = C().CalSetupTable[size_t(e)];
        if (!entry.Used) continue;
        VBArray cal(VarType::Variant, 1, 8, 1, 2);
        for (int ch : EntryChannels(entry)) {
            if (ChannelFitted(ch)) {
                cal.set(ch, 1, s.Setup.ChCalData.get(ch, 1));
                cal.set(ch, 2, s.Setup.ChCalData.get(ch, 2));
                continue;
            }
            // A channel that did not move keeps the calibration its set-up
            // already holds; it is reported once.
            Variant a, b;
            StoredCalibration(entry.SetupFile, ch, a, b);
            cal.set(ch, 1, a);
            cal.set(ch, 2, b);
            // The flag lasts for the run and is cleared in StartCal. This function runs again
            // after each point from the fifth on, so without the flag the same message would come
            // back at every point.
            if (!C().ChStillReported[size_t(ch)]) {
                C().ChStillReported[size_t(ch)] = true;
                const QString m = QStringLiteral("Channel ") + QString::number(ch) +
                                  QStringLiteral(" moved less than 5 mV: its calibration was not stored in ") +
                                  entry.SetupFile.trimmed() + QStringLiteral(".");
                modUtils::LogTest(m);
                msg = msg.isEmpty() ? m : msg + kCRLF + m;
            }
        }
        bool write = false;
        modSetupFile::ReadWriteSetupFile(entry.SetupFile, write, Variant(cal), kTestCalib);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Set-up

void SetCalFileNames(Variant& setup) {
    auto& c = C();
    // The table is emptied first so that names, channel flags and Used marks of an earlier run
    // cannot mix with the new ones.
    for (CalSetupEntry& e : c.CalSetupTable) e = CalSetupEntry();
    VBArray& arr = setup.array();
    Variant namesV = arr.get(kSCFileName);
    const Variant chansV = arr.get(kSCSelActiveChs);
    const VBArray* chans = chansV.isArray() ? &chansV.array() : nullptr;
    auto chanAt = [&](int k) -> int {
        if (!chans || k < chans->LBound() || k > chans->UBound()) return 0;
        const Variant v = chans->get(k);
        return v.isEmpty() ? 0 : int(VB::CInt(v));
    };
    if (namesV.isArray()) {
        VBArray& names = namesV.array();
        int filled = 0;
        // Name k belongs to channel k of the selection, and equal names share one entry. Names A,
        // A, B with channels 1, 2, 5 give two entries, the first flagged for channels 1 and 2 and
        // the second for 5. The first Empty name ends the list.
        for (int k = names.LBound(); k <= names.UBound(); ++k) {
            const Variant el = names.get(k);
            if (el.isEmpty()) break;
            const QString name = VB::CStr(el);
            QString base, ext;
            // Only the last dot separates the extension: "a.b.set" gives the base "a.b" and the
            // report name "a.b_Cal.txt".
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            base = dot >= 0 ? name.left(dot) : name;
            const QString calTxt = base + QStringLiteral("_Cal.txt");
            // The caller's array receives the report name in place of the set-up name, so the
            // original name has to be kept in SetupFile for StoreCalibrations. The edited list
            // goes back into the set-up array after the loop.
            names.set(k, Variant(calTxt));
            const int ch = chanAt(k);
            int found = 0;
            for (int e = 1; e <= filled; ++e)
                if (c.CalSetupTable[size_t(e)].CalTxtName == calTxt) found = e;
            if (!found) {
                if (filled >= 8) continue;   // the table holds eight set-ups
                found = ++filled;
                CalSetupEntry& e = c.CalSetupTable[size_t(found)];
                e.SetupName = base;
                e.SetupFile = name;
                e.CalTxtName = calTxt;
                e.CalTableName = base + QStringLiteral("_Cal.~");
            }
            if (ch >= 1 && ch <= 8) c.CalSetupTable[size_t(found)].ChFlags[size_t(ch)] = true;
        }
        arr.set(kSCFileName, namesV);
    }
    auto& s = State();
    s.Setup.SetupTitle = VB::CStr(arr.get(kSCComment));
    s.Setup.SetupVals.set(11, arr.get(kSCHiSenseAmps));
    // The choice between bath and oven selects the set of time limits that CheckHeaterTimeout
    // applies.
    c.IsBath = VB::CDbl(arr.get(kSCHeatingDir)) == 1.0;
    c.NumActiveCh = 0;
    s.Regs.CalRunActive = true;
    if (chans) {
        VBArray& list = s.Tables.ActiveChIndex;
        for (int k = chans->LBound(); k <= chans->UBound(); ++k) {
            const int ch = chanAt(k);
            // The list keeps the caller's positions, zeros included, while NumActiveCh counts only
            // the nonzero channels. Later loops visit positions 1 to NumActiveCh, so the selected
            // channels have to stand at the front without gaps, such as 2, 5, 0, 0 and not 2, 0,
            // 5, 0.
            if (k >= list.LBound() && k <= list.UBound()) list.at<int16_t>(k) = int16_t(ch);
            if (ch != 0) ++c.NumActiveCh;
        }
    }
    modIo::WriteSysParamFile();
}

// Entries are filled from 1 upward without gaps, so the first blank name marks the end. The
// remaining elements of the result stay Empty.
Variant GetUniqueSetups() {
    VBArray out = VBArray::Variants(1, 8);
    for (int e = 1; e <= 8; ++e) {
        const QString n = C().CalSetupTable[size_t(e)].CalTxtName.trimmed();
        if (n.isEmpty()) break;
        out.set(e, Variant(n));
    }
    return Variant(out);
}

// ---------------------------------------------------------------------------
// Run

void StartCal(int16_t& status, QString& msg) {
    status = 0;
    msg.clear();
    auto& c = C();
    auto& s = State();
    try {
        int16_t pos = 0;
        float tj = 0, vj = 0;
        // With the reset flag set, CheckStartTempSteady only clears its record and starts
        // collecting; position, temperature and voltage are not read, so zeros will do.
        bool reset = true;
        QString m;
        CheckStartTempSteady(pos, tj, vj, reset, m);
        c.CalPointTemps.fill(0.0f);
        c.CalResultText = VBArray(VarType::String, 0, 30, 0, 6);
        // The read table belongs to whoever ran last: give the points room.
        c.SenseReadTable = VBArray(VarType::Single, 1, 8, 0, kMaxCalPoints);
        c.ChFitted.fill(false);
        c.ChStillReported.fill(false);
        c.FinalPt = false;
        s.Setup.SetupVals.set(1, Variant(int16_t(1)));
        s.Regs.Compliance = 1;
        modOps::InitDeviceSetup();
        modOps::SetPowerEnableLine(0);
        c.TargetTemp = 0;
        c.StartTemp = 0.0f;
        // A due time of zero makes the first step due at once, because the seconds since midnight
        // are never below it.
        c.NextRunTime = 0.0f;
        c.PtIndex = 1;
        c.HeaterOffDate = 0.0;
        // The heater is not switched on here; its state is taken as found. Zero is reserved for
        // "not timed", so a monotonic clock that reads 0 is raised to a tiny positive value to
        // keep the watchdog running.
        c.HeaterOnTime = HeaterOn() ? std::max(Clock::Monotonic(), 1e-6) : 0.0;
        float t = 0.0f;
        QString why;
        bool fast = false;
        if (!modOps::GetTempRead(3, t, why, fast)) {
            status = 1;
            msg = QStringLiteral("StartCal: Thermocouple reading failed: ") +
                  (why.isEmpty() ? QStringLiteral("Tr gave no reading.") : why);
            return;
        }
        c.StartTemp = t;
        // The first target is a multiple of 5 at least one degree below the start: 23.4 gives 22.4
        // / 5 = 4.48, floored to 4, so 20; 20.9 gives 3.98, floored to 3, so 15. Using floor keeps
        // this true for temperatures below zero.
        c.TargetTemp = int16_t(std::floor((double(t) - 1.0) / 5.0) * 5.0);
        // The files are made only after a good thermocouple reading, because creating them deletes
        // the results of an earlier run. It also marks the set-ups as Used, which the later
        // writers require.
        WriteCalFile(true);
    } catch (...) {
        status = 1;
        msg = ErrorText::ErrorInCurrent(QStringLiteral("StartCal"));
        modUtils::LogTest(msg);
    }
}

// Runs the heater watchdog on each poll, also between steps. The zero temperature passed along
// selects the time limits of a bath, not its temperature limit. When the watchdog has a message
// the result is false even if the step is due, so the caller has to look at msg as well.
bool CalStepDue(QString& msg) {
    msg.clear();
    int16_t t = 0;
    CheckHeaterTimeout(msg, t);
    return msg.isEmpty() && Clock::Timer() >= double(C().NextRunTime);
}

double SecondsToNextStep() {
    // A little past the due time, so a wait that ends on it finds it due.
    const double left = double(C().NextRunTime) - Clock::Timer();
    // With a step due at 100.0 and the clock at 99.2 the result is 0.801. A gap above 1.5 seconds
    // gives 0 as well, so the caller polls again instead of sleeping for a long time.
    return left > 0.0 && left <= 1.5 ? left + 0.001 : 0.0;
}

// Performs one poll of the run. Until the temperature has fallen to the target, repeated calls
// overwrite the same point; then the point is written, the target drops by 5 and PtIndex moves on.
// False means the run must stop, with the reason in msg; true with bComplete set means a normal
// end. isNewPt is set only from the fifth point on, when there is a fit to show.
bool CalibProcData(Variant& bathTemp, Variant& nextTemp, Variant& curPt, bool& isNewPt, bool& bComplete,
                   QString& msg) {
    msg.clear();
    isNewPt = false;
    bComplete = false;
    auto& c = C();
    try {
        if (c.PtIndex < 1 || c.PtIndex > kMaxCalPoints) {
            msg = QStringLiteral("Calibration stopped: more than ") + QString::number(kMaxCalPoints) +
                  QStringLiteral(" calibration points.");
            modUtils::LogTest(QStringLiteral("Error in CalibProcData: ") + msg);
            return false;
        }
        float temp = 0.0f;
        int16_t status = 0;
        bool readTc = true;
        ReadCalChannels(temp, c.PtIndex, c.NumActiveCh, readTc, status, msg);
        // Stored before the heater check below, which compares the temperature of the current
        // point with the start temperature.
        PointTemp(c.PtIndex) = temp;
        if (status > 0) return false;
        bathTemp = Variant(temp);
        nextTemp = Variant(c.TargetTemp);

        // Midnight guard: the next step is due 1.5 s after a time of day that
        // does not wrap. The spin polls as a board poll does, so it ends on
        // either clock, and never outlasts its deadline.
        if (Clock::Timer() > 86397.5) {
            const double deadline = Clock::Monotonic() + 5.0;
            while (Clock::Timer() > 0.6 && Clock::Monotonic() < deadline) Clock::PollStep();
        }
        c.NextRunTime = float(Clock::Timer() + 1.5);

        QString m;
        int16_t t = int16_t(Round(temp));
        // CheckHeaterTimeout clears the message it is given, so it gets its own string and the
        // text from ReadCalChannels survives. For a bath, a positive temperature here means that
        // only the upper temperature limit is checked.
        CheckHeaterTimeout(m, t);
        if (!m.isEmpty()) msg = msg.isEmpty() ? m : msg + kCRLF + m;

        // While cooling, relay driver 1 (the heater) stays off: the points
        // are taken as the oven or bath cools.
        if (!HeaterOn()) modOps::SelectRelay(0, 0, 0);

        // While the temperature still climbs, the series restarts at a higher target. At point 1
        // with target 20, a reading of 26.5 exceeds 20 + 1 + 5 and moves the target to 25. At
        // point 3 the target has already dropped twice, to 10, and adding 15 also leads to 25, one
        // step above the first target. From point 5 on the series is kept.
        if (c.PtIndex < 5 && double(temp) > double(c.TargetTemp) + 1.0 + 5.0 * c.PtIndex) {
            c.TargetTemp = int16_t(c.TargetTemp + 5 * c.PtIndex);
            nextTemp = Variant(c.TargetTemp);
            c.PtIndex = 1;
            c.NextRunTime = 0.0f;
            return true;
        }
        curPt = Variant(c.PtIndex);
        if (double(temp) > double(c.TargetTemp)) return true;

        c.TargetTemp = int16_t(c.TargetTemp - 5);
        nextTemp = Variant(c.TargetTemp);
        const double now = DateToOA(Clock::Now());
        // Cooling that crosses more than four full hours, for example from 10:59 to 15:01, raises
        // the end temperature by 5 so that a slow run finishes earlier. Clearing the date makes
        // this happen once for a heater switch-off.
        if (c.HeaterOffDate != 0.0 && HourBoundaries(c.HeaterOffDate, now) > 4) {
            SetSP(kSp_TjCalEndTemp, SP(kSp_TjCalEndTemp) + 5.0);
            c.HeaterOffDate = 0.0;
        }
        // The target has already been lowered, so this asks whether the next point would lie below
        // the end temperature. With an end of 25, the point taken at 30 leads to target 25 and the
        // run goes on; the point at 25 leads to 20 and ends it.
        if (SP(kSp_TjCalEndTemp) > double(c.TargetTemp)) {
            bComplete = true;
            c.FinalPt = true;
            modOps::SelectRelay(0, 0, 0);
        }
        // The point is written under the current PtIndex, so this has to come before the increment
        // at the end of the step.
        WriteCalFile(false);
        if (c.PtIndex >= 5) {
            isNewPt = true;
            DoLinearFit();
            WriteCalSummary(QString());
            // The extra points are added before the calibrations are stored, because they refit
            // the channels and the set-up files should receive that last fit.
            if (bComplete) {
                QString note;
                AddInitCalPoints(note);
                if (!note.isEmpty()) msg = note;
            }
            StoreCalibrations(msg);
        }
        // After the final point PtIndex stays on the last row holding data, since BuildCalGrData
        // takes it as the number of points to plot.
        if (!c.FinalPt) ++c.PtIndex;
        return true;
    } catch (...) {
        const QString text = ErrorText::ErrorInCurrent(QStringLiteral("CalibProcData"));
        modUtils::LogTest(text);
        // The run ends with the step's own error when it had no text of its own.
        if (msg.isEmpty()) msg = text;
        return false;
    }
}

// Reads the active channels one after another into row pt of the read table and returns the mean
// of their temperatures, so the channels of a point share one temperature. A status above 0 ends
// the pass at once, with the message of the failed reading left in msg.
void ReadCalChannels(float& temp, int16_t pt, int16_t nCh, bool& bReadTC, int16_t& status, QString& msg) {
    status = 0;
    msg.clear();
    double sum = 0.0;
    bool over = false;
    QString keep;
    auto& c = C();
    for (int16_t k = 1; k <= nCh; ++k) {
        const int16_t ch = ActiveCh(k);
        modOps::SelectSenseChannel(ch);
        float vj = 0.0f;
        modOps::GetCalRead(temp, vj, bReadTC, status, msg);
        if (status > 0) return;
        modOps::SelectSenseChannel(0);
        VBArray& t = c.SenseReadTable;
        if (ch >= t.LBound(1) && ch <= t.UBound(1) && pt >= t.LBound(2) && pt <= t.UBound(2))
            t.at<float>(ch, pt) = vj;
        QString m;
        // The start check is indexed by position in the active list, not by channel number;
        // AddInitCalPoints reads the means back by the same position.
        int16_t pos = k;
        bool reset = false;
        CheckStartTempSteady(pos, temp, vj, reset, m);
        // GetCalRead receives msg again for the next channel, so a verdict of the start check is
        // set aside here and put back after the loop.
        if (!m.isEmpty()) keep = m;
        sum += temp;
        over = over || vj > 1.9f;
    }
    if (!keep.isEmpty()) msg = keep;
    auto& r = State().Regs;
    // One channel above 1.9 V is enough to select 1 for the whole pass. The sense register is set
    // again only when the choice changes.
    if (r.Compliance != (over ? 1 : 0)) {
        r.Compliance = over ? 1 : 0;
        bool noForce = false;
        modOps::SetSenseRegister(noForce);
    }
    // Without active channels there is no mean to form, and temp keeps the value the caller passed
    // in; this also avoids a division by zero.
    if (nCh < 1) return;
    temp = float(sum / nCh);
    // With a turn-off temperature of 100 the heater stops once the mean exceeds 101. Clearing
    // HeaterOnTime ends the watchdog, and the recorded date starts the count of cooling hours used
    // in CalibProcData.
    if (HeaterOn() && double(temp) > SP(kSP_BathTurnOffTemp) + 1.0) {
        modOps::SelectRelay(0, 0, 0);
        modUtils::Wait(1.1f);
        SetHeaterOn(false);
        c.HeaterOnTime = 0.0;
        c.HeaterOffDate = DateToOA(Clock::Now());
    }
}

// Judges whether the first minute of heating gave a steady starting temperature. StartCheckState
// is 1 while collecting, 2 when the start readings may be used and 0 when not. In the record,
// element p holds temperature data and element p + 8 the voltage data of the same position. The
// verdict falls once, on the first call after the minute, since later calls find a state other
// than 1.
void CheckStartTempSteady(int16_t& pos, float& tj, float& vj, bool& bReset, QString& msg) {
    auto& c = C();
    StartCheckRec& d = c.StartCheckData;
    if (bReset) {
        d = StartCheckRec();
        // Starting at -2 drops the first two readings of each position: they bring the count to -1
        // and 0, and the third is the first one summed.
        d.count.fill(-2);
        d.steady = true;
        d.above35 = false;
        d.highest = 0;
        c.StartCheckState = 1;
        return;
    }
    if (c.StartCheckState != 1) return;
    if (pos < 1 || pos > 8) return;
    const size_t p = size_t(pos);
    if (c.HeaterOnTime > 0.0 && c.HeaterOnTime + 60.0 > Clock::Monotonic()) {
        d.count[p] = int16_t(d.count[p] + 1);
        if (d.count[p] < 1) return;
        d.sum[p] += tj;
        d.sum[p + 8] += vj;
        // The mean of the first ten counted readings is kept apart, to be compared with the mean
        // of the whole minute.
        if (d.count[p] == 10) {
            d.first10[p] = d.sum[p] / 10.0f;
            d.first10[p + 8] = d.sum[p + 8] / 10.0f;
            if (d.first10[p] > 35.0f) d.above35 = true;
        }
        d.highest = std::max<int16_t>(d.highest, pos);
        return;
    }
    // Readings are taken only in the first minute of a run started with the
    // heater on: without one of every channel there is no start to judge,
    // and none to interpolate from.
    bool everyChannelRead = c.NumActiveCh >= 1 && d.highest >= c.NumActiveCh;
    for (int q = 1; q <= c.NumActiveCh && q <= 8; ++q)
        if (d.count[size_t(q)] < 1) everyChannelRead = false;
    if (!everyChannelRead) {
        c.StartCheckState = 0;
        msg = QStringLiteral("No starting Tj and Vj readings were collected (") +
              (d.highest == 0 && c.HeaterOnTime == 0.0
                   ? QStringLiteral("the heater was off when the calibration started")
                   : QStringLiteral("not every channel was read in the first minute")) +
              QStringLiteral("): no initial Tj and Vj points will be interpolated.");
        return;
    }
    for (int q = 1; q <= d.highest; ++q) {
        const float n = float(std::max<int16_t>(d.count[size_t(q)], 1));
        d.overall[size_t(q)] = d.sum[size_t(q)] / n;
        d.overall[size_t(q) + 8] = d.sum[size_t(q) + 8] / n;
    }
    for (int q = 1; q <= d.highest; ++q) {
        const size_t i = size_t(q);
        // The first ten readings must agree with the whole minute within 0.14 degrees and 0.3 mV.
        // Means of 23.00 and 23.10 pass, 23.00 and 23.20 do not. One position that drifts rejects
        // the start for the whole run.
        if (std::fabs(d.first10[i] - d.overall[i]) > 0.14f || std::fabs(d.first10[i + 8] - d.overall[i + 8]) > 0.0003f)
            d.steady = false;
    }
    if (d.above35) d.steady = false;
    if (d.steady) {
        c.StartCheckState = 2;
        msg = QStringLiteral("Success:  Starting cal-temperature was steady enough to collect initial Tj and Vj data!");
    } else {
        c.StartCheckState = 0;
        msg = d.above35 ? QStringLiteral("Error:  Starting cal-temperature is above ") + QStringLiteral("35") +
                              QStringLiteral("C, too high to collect initial Tj and Vj data.")
                        : QStringLiteral("Error:  Starting cal-temperature was not steady enough to collect initial Tj and Vj.");
        msg += kCRLF + QStringLiteral("Calibration data collection will end at 25C without initial Tj and Vj interpolation.");
        // Without a usable start there is nothing to interpolate toward, so the end temperature is
        // set to 25 and the low points are to be measured instead.
        SetSP(kSp_TjCalEndTemp, 25.0);
    }
}

// Switches off a heater that has run too long or does not warm its load. A bath called with a
// positive temperature is tested only against 187 degrees; with 0 it is tested against 20 minutes
// without a rise and 90 minutes in total. An oven ignores temp and has 40 and 120 minutes. Only a
// missing rise before the third point gives a message; the other switch-offs leave msg empty.
void CheckHeaterTimeout(QString& msg, int16_t& temp) {
    msg.clear();
    auto& c = C();
    if (c.HeaterOnTime == 0.0) return;
    const float ptTemp = c.PtIndex >= 0 && c.PtIndex <= kMaxCalPoints ? c.CalPointTemps[size_t(c.PtIndex)] : 0.0f;
    // A rise means 10 degrees above the start, or 55 degrees reached: from a start of 22 a point
    // at 31 shows no rise, while from a start of 50 a point at 55 is enough.
    const bool noRise = double(ptTemp) < double(c.StartTemp) + 10.0 && ptTemp < 55.0f;
    if (c.IsBath) {
        if (temp > 0) {
            if (temp > 187) WatchdogHeaterOff();
            return;
        }
        if (LimitPassed(20) && noRise) {
            WatchdogHeaterOff();
            if (c.PtIndex < 3) HeaterStopMessage(1, msg);
            return;
        }
        if (LimitPassed(90)) WatchdogHeaterOff();
        return;
    }
    if (LimitPassed(40) && noRise) {
        WatchdogHeaterOff();
        if (c.PtIndex < 3) HeaterStopMessage(2, msg);
        return;
    }
    if (LimitPassed(120)) WatchdogHeaterOff();
}

// A kind other than 1 or 2 leaves msg as it was; CheckHeaterTimeout has cleared it by then.
void HeaterStopMessage(int16_t kind, QString& msg) {
    if (kind == 1) msg = QStringLiteral("Bath heating stopped due to less than 10 C change in 20 min.");
    else if (kind == 2) msg = QStringLiteral("Oven heating stopped due to less than 10 C change in 40 min.");
}

// ---------------------------------------------------------------------------
// Fit and files

void WriteCalFile(bool bCreate) {
    try {
        if (bCreate) CreateCalFiles();
        else WriteCalPoint();
    } catch (...) {
        // A failure to write is logged and goes no further, so a file error does not end a
        // calibration in progress.
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("WriteCalFile")));
    }
}

void CreateCalFiles() {
    // An empty name yields the path of the calibration folder itself, which is created with any
    // missing parents.
    QDir().mkpath(CalPath(QString()));
    const QDateTime now = Clock::Now();
    for (int e = 1; e <= 8; ++e) {
        CalSetupEntry& entry = C().CalSetupTable[size_t(e)];
        if (entry.CalTxtName.isEmpty()) continue;
        // The old report, table and tab-separated file go first, because points are later appended
        // and would otherwise follow the data of an earlier run.
        for (const QString& n : {entry.CalTxtName, entry.CalTableName, XlsName(entry.CalTableName)})
            modFiles::KillFileIfExists(modFiles::DataPath(CalDir() + n));
        CreateFile(entry.CalTxtName,
                   {QString(), QStringLiteral("      Brannock Labs ") + QStringLiteral("Kestrel 7") +
                                   QStringLiteral(" Zuzedor Ararurer Calibration Results"),
                    QString(),
                    QStringLiteral("Date and time  : ") + now.toString(QStringLiteral("MM-dd-yyyy")) +
                        QStringLiteral("  ") + now.toString(QStringLiteral("HH:mm:ss")),
                    QStringLiteral("Setup File Name: ") + entry.SetupName.trimmed(),
                    QStringLiteral("Sense current  : ") + modNumeric::SenseCurrentText(), QString(), QString()});
        // The table starts empty, without a heading, because LoadCalTabData takes each line that
        // is not blank as data.
        CreateFile(entry.CalTableName, {});
        CreateFile(XlsName(entry.CalTableName), {QStringLiteral("Ch#\tTj\tVj")});
        entry.Used = true;
    }
}

void WriteCalPoint() {
    auto& c = C();
    const int pt = c.PtIndex;
    const float t = PointTemp(pt);
    for (int e = 1; e <= 8; ++e) {
        const CalSetupEntry& entry = c.CalSetupTable[size_t(e)];
        if (!entry.Used) continue;
        QStringList report, table, xls;
        for (int ch : EntryChannels(entry)) {
            const float v = ReadTable(ch, pt);
            const QString T = Fmt(t, "#.0"), V = Fmt(v, "0.0000"), n = Fmt(pt, "#"), cs = Fmt(ch, "#");
            // ParseCalPoint looks for the words "Pt", "Temp.", "at" and "channel" and takes the
            // word after each, so these words and the spaces around them are a file format. A line
            // reads: Pt #3 > Junction Temp. =85.0, the unit, then at 0.5123 volts on Tj sense
            // channel 2.
            report << QStringLiteral("Pt #") + n + QStringLiteral(" > Junction Temp. =") + T + QStringLiteral(" ") + kDeg +
                          QStringLiteral("  at ") + V + QStringLiteral(" volts on Tj sense channel ") + cs;
            // Gives lines such as "2,85.0,0.5123", the channel, temperature and voltage order that
            // LoadCalTabData expects.
            table << cs + QLatin1Char(',') + T + QLatin1Char(',') + V;
            xls << cs + QLatin1Char('\t') + T + QLatin1Char('\t') + V;
        }
        report << QString();
        AppendLines(entry.CalTxtName, report);
        AppendLines(entry.CalTableName, table);
        AppendLines(XlsName(entry.CalTableName), xls);
    }
}

// Fits temperature as slope times voltage plus offset by least squares over points 1 to PtIndex.
// Voltages 0.70 to 0.74 in steps of 0.01 against 45 down to 25 in steps of 5 give a slope of -500
// and an offset of 35 + 0.72 * 500 = 395.
void DoLinearFit() {
    auto& c = C();
    auto& s = State();
    const int n = c.PtIndex;
    if (n < 1) return;
    for (int k = 1; k <= c.NumActiveCh; ++k) {
        const int ch = ActiveCh(k);
        if (ch < 1 || ch > 8) continue;
        double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (int i = 1; i <= n; ++i) {
            const double v = ReadTable(ch, i), t = PointTemp(i);
            s1 += v;
            s2 += t;
            s3 += t * v;
            s4 += v * v;
        }
        double slope = 0, offset = 0, meanErr = 0, maxErr = 0;
        // The first reading has to differ from the mean by at least 5 mV. Readings of 0.700 to
        // 0.708 in steps of 0.002 have a mean of 0.704 and a difference of 4 mV, so the channel
        // counts as still. The test on den below excludes a division by zero.
        const bool moved = std::fabs(double(ReadTable(ch, 1)) - s1 / n) >= 0.005;
        const double den = n * s4 - s1 * s1;
        if (moved && den != 0.0) {
            slope = (n * s3 - s2 * s1) / den;
            offset = s2 / n - (s1 / n) * slope;
            double sumErr = 0;
            for (int i = 1; i <= n; ++i) {
                const double err = std::fabs(ReadTable(ch, i) * slope + offset - PointTemp(i));
                sumErr += err;
                maxErr = std::max(maxErr, err);
            }
            meanErr = sumErr / n;
        }
        // A channel without a fit still gets slope and offset 0 in ChCalData below, so
        // ChannelFitted has to be asked before those values are used.
        c.ChFitted[size_t(ch)] = moved && den != 0.0;
        s.Setup.ChCalData.set(ch, 1, Variant(modUtils::LimitDigits(Variant(float(slope)), 4)));
        s.Setup.ChCalData.set(ch, 2, Variant(modUtils::LimitDigits(Variant(float(offset)), 4)));
        VBArray& txt = c.CalResultText;
        // Columns 1 to 4 hold slope, offset, mean error and maximum error. The labels in
        // WriteCalSummary and the indices in ParseCalSummary follow the same order.
        txt.at<QString>(ch, 1) = Fmt(slope, "#0.0");
        txt.at<QString>(ch, 2) = Fmt(offset, "#0.0");
        txt.at<QString>(ch, 3) = Fmt(meanErr, "#0.00");
        txt.at<QString>(ch, 4) = Fmt(maxErr, "#0.00");
    }
}

bool ChannelFitted(int ch) { return ch >= 1 && ch <= 8 && C().ChFitted[size_t(ch)]; }

// Appends a block with one column for each channel of the set-up. It runs after each fit, so a
// report holds several blocks and the last one carries the final values. A failure is only logged.
void WriteCalSummary(const QString& msg) {
    auto& c = C();
    try {
        // Sixteen blanks match a 14-character label plus two spaces, and a column is 7 wide: five
        // characters and two spaces. Changing one of these widths shifts the headings against the
        // numbers.
        const QString pad(16, QLatin1Char(' '));
        const QString labels[4] = {QStringLiteral(" Slope (") + kDeg + QStringLiteral("/V) "),
                                   QStringLiteral(" Offset (") + kDeg + QStringLiteral(")  "),
                                   QStringLiteral(" Mean Err (") + kDeg + QStringLiteral(")"),
                                   QStringLiteral(" Max Err (") + kDeg + QStringLiteral(") ")};
        for (int e = 1; e <= 8; ++e) {
            const CalSetupEntry& entry = c.CalSetupTable[size_t(e)];
            if (!entry.Used) continue;
            const std::vector<int> chans = EntryChannels(entry);
            QString l1 = pad, l2 = pad;
            for (int ch : chans) {
                l1 += QStringLiteral("Chan") + QString::number(ch) + QStringLiteral("  ");
                l2 += QStringLiteral("-----  ");
            }
            QStringList lines{l1, l2};
            for (int col = 1; col <= 4; ++col) {
                QString l = labels[col - 1] + QStringLiteral("  ");
                for (int ch : chans) l += RightAlign(c.CalResultText.at<QString>(ch, col), 5) + QStringLiteral("  ");
                lines << l;
            }
            lines << QString();
            if (!msg.isEmpty()) lines << msg;
            AppendLines(entry.CalTxtName, lines);
        }
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("WriteCalSummary")));
    }
}

// Fills in points below the last measured one, down to 25 degrees, from a quadratic for each
// channel through its starting means and its last five measured points. The channels are refitted
// with these points included. On an error the text goes to the log and to msg, and the run keeps
// its measured points.
void AddInitCalPoints(QString& msg) {
    auto& c = C();
    if (c.StartCheckState == 0) return;
    const StartCheckRec& d = c.StartCheckData;
    // Interpolation starts from the start check's means: without readings of
    // every channel there is nothing to start from.
    bool haveStart = c.NumActiveCh >= 1;
    for (int k = 1; k <= c.NumActiveCh && k <= 8; ++k)
        if (d.count[size_t(k)] < 1 || d.highest < k) haveStart = false;
    if (!haveStart) {
        msg = QStringLiteral("No initial interpolated calibration points were added: no starting Tj and Vj readings were collected.");
        return;
    }
    const int last = c.PtIndex;
    std::vector<int> added;
    QString fitErr;
    try {
        for (int j = last + 1;; ++j) {
            if (j > kMaxCalPoints) {
                added.clear();
                throw VBError::SubscriptOutOfRange(QStringLiteral("modTestCalib"));
            }
            // The next temperature is the nearest multiple of 5, less 5: after a last point at
            // 49.8 the rounding gives 10, so the first added point is 45, followed by 40, 35, 30
            // and 25, where the loop stops. At least one point is set before the stop is tested.
            PointTemp(j) = float((Round(PointTemp(j - 1) / 5.0) - 1) * 5);
            added.push_back(j);
            if (!(PointTemp(j) > 25.0f)) break;
        }
        // The fit below reads points last - 4 to last, which exist only when five have been
        // measured.
        if (last < 5) throw VBError::SubscriptOutOfRange(QStringLiteral("modTestCalib"));
        // Fit and evaluate every channel before anything is written.
        std::vector<std::vector<float>> newV;
        for (int k = 1; k <= c.NumActiveCh; ++k) {
            const int ch = ActiveCh(k);
            // Temperature is x and voltage is y here, the reverse of DoLinearFit, because voltages
            // are wanted at chosen temperatures. The start means are found by list position, the
            // measured voltages by channel number.
            std::vector<float> x{d.overall[size_t(k)]}, y{d.overall[size_t(k) + 8]};
            for (int p = last; p >= last - 4; --p) {
                x.push_back(PointTemp(p));
                y.push_back(ReadTable(ch, p));
            }
            modNumeric::PolyCoefTable coefs;
            modNumeric::PolynomialFit(coefs, x, y, 0, 5, 2, fitErr);
            if (!fitErr.trimmed().isEmpty() || !coefs.IsArray())
                throw VBError(VB::vbObjectError + 1, QStringLiteral("modTestCalib"),
                              QStringLiteral("the quadratic fit of channel ") + QString::number(ch) + QStringLiteral(" failed"));
            std::vector<float> vs;
            for (int j : added) {
                float v = 0, dy = 0;
                modNumeric::CalcPolyVal(coefs, PointTemp(j), v, dy, fitErr, true);
                if (!fitErr.trimmed().isEmpty())
                    throw VBError(VB::vbObjectError + 1, QStringLiteral("modTestCalib"),
                                  QStringLiteral("the quadratic of channel ") + QString::number(ch) +
                                      QStringLiteral(" could not be evaluated"));
                vs.push_back(v);
            }
            newV.push_back(vs);
        }
        // The read table changes only once all channels have been evaluated, so a failure in a
        // later channel cannot leave some channels with added points and others without.
        for (int k = 1; k <= c.NumActiveCh; ++k) {
            const int ch = ActiveCh(k);
            for (size_t i = 0; i < added.size(); ++i) {
                VBArray& t = c.SenseReadTable;
                if (ch >= 1 && ch <= 8 && added[i] <= t.UBound(2)) t.at<float>(ch, added[i]) = newV[size_t(k - 1)][i];
            }
        }
        QString note = Fmt(double(added.size()), "#") +
                       QStringLiteral(" initial interpolated calibration points were added for ");
        // The points were added from high to low and are listed in reverse, as in "25, 30, 35";
        // the last comma and space are then cut off.
        for (auto it = added.rbegin(); it != added.rend(); ++it) note += Fmt(PointTemp(*it), "#") + QStringLiteral(", ");
        note.chop(2);
        note += kDeg;
        msg = note;
        for (size_t i = 0; i < added.size(); ++i) {
            // WriteCalPoint and DoLinearFit both work from PtIndex, so it has to advance before
            // them. It ends on the last added point, which makes the added points part of the
            // final fit and of the plot. The note is written only with the last summary.
            c.PtIndex = int16_t(added[i]);
            WriteCalPoint();
            DoLinearFit();
            WriteCalSummary(i + 1 == added.size() ? msg : QString());
        }
    } catch (...) {
        QString text = QStringLiteral("Error in AddInitCalPoints: ") + Describe(std::current_exception());
        if (!fitErr.trimmed().isEmpty()) text += kCRLF + fitErr;
        modUtils::LogTest(text);
        // No point was written: the run ends at its last measured point.
        for (int j : added) PointTemp(j) = 0.0f;
        // Goes back to the last measured point, so that the plot does not count rows that were not
        // filled.
        c.PtIndex = int16_t(last);
        msg = text;
    }
}

// ---------------------------------------------------------------------------
// Read-backs

Variant BuildCalGrData(Variant& selChs, Variant& nMaxPlot) {
    // Returns a row for each of the eight channels, with the voltage and temperature pairs in
    // column 1 and the four result texts in column 2; rows of unselected channels stay Empty.
    // nMaxPlot receives the channel with the highest voltage, the lower number on a tie, or 0 when
    // no voltage is above zero. Before the first run there are no points and the result is Empty.
    auto& c = C();
    if (!selChs.isArray() || c.PtIndex == 0) return Variant();
    const VBArray& sel = selChs.array();
    const int n = std::min<int>(c.PtIndex, kMaxCalPoints);
    nMaxPlot = Variant(int16_t(0));
    double maxV = 0.0;
    VBArray result(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        if (ch < sel.LBound() || ch > sel.UBound() || !VB::CBool(sel.get(ch))) continue;
        VBArray pts(VarType::Variant, 1, n, 1, 2);
        for (int i = 1; i <= n; ++i) {
            const float v = ReadTable(ch, i);
            pts.set(i, 1, Variant(v));
            pts.set(i, 2, Variant(PointTemp(i)));
            if (double(v) > maxV) {
                maxV = v;
                nMaxPlot = Variant(int16_t(ch));
            }
        }
        result.set(ch, 1, Variant(pts));
        VBArray txt = VBArray::Variants(1, 4);
        for (int col = 1; col <= 4; ++col) txt.set(col, Variant(c.CalResultText.at<QString>(ch, col)));
        result.set(ch, 2, Variant(txt));
    }
    return Variant(result);
}

// Turns the list of active channels into flags indexed by channel number, the form BuildCalGrData
// takes as its selection: a list of 2 and 5 sets flags 2 and 5.
Variant CalChannelSelection() {
    VBArray sel(VarType::Boolean, 1, 8);
    for (int k = 1; k <= C().NumActiveCh; ++k) {
        const int16_t ch = ActiveCh(k);
        if (ch >= 1 && ch <= 8) sel.set(ch, Variant(true));
    }
    return Variant(sel);
}

// Reads back a point line written by WriteCalPoint. The first character after "Pt" and "Temp." is
// a # or = sign and is skipped, so "#3" gives 3 and "=85.0" gives 85. Only a blank line returns
// false; a field that is not found stays 0, so the caller has to check the ranges.
bool ParseCalPoint(const QString& line, int32_t& ptNo, double& temp, double& volt, int32_t& ch) {
    ptNo = 0;
    temp = 0;
    volt = 0;
    ch = 0;
    if (line.trimmed().isEmpty()) return false;
    const QStringList p = line.split(QLatin1Char(' '));
    for (int i = 0; i + 1 < p.size(); ++i) {
        const QString& w = p[i];
        const QString& next = p[i + 1];
        if (w == QLatin1String("Pt")) ptNo = int32_t(VB::RoundHalfEven(VB::Val(next.mid(1))));
        else if (w == QLatin1String("Temp.")) temp = VB::Val(next.mid(1));
        else if (w == QLatin1String("at")) volt = VB::Val(next);
        else if (w == QLatin1String("channel")) ch = int32_t(VB::RoundHalfEven(VB::Val(next)));
    }
    return true;
}

// Reads one result row of a summary and stores its first number, the value of the first channel
// column. Three words are needed: the label, the unit and the number. Heading rows have other
// first words and are refused, and summary must be an array ending at 4.
bool ParseCalSummary(const QString& line, Variant& summary) {
    if (!summary.isArray() || summary.array().UBound() != 4) return false;
    QStringList words;
    for (const QString& piece : line.split(QLatin1Char(' '))) {
        const QString w = piece.trimmed();
        if (w.isEmpty()) continue;
        // "Mean Err" and "Max Err" are joined into one word so that the unit stays second and the
        // number third, as in the slope and offset rows.
        if (words.size() == 1 && w.compare(QLatin1String("err"), Qt::CaseInsensitive) == 0) {
            words[0] += w;
            continue;
        }
        words << w;
        if (words.size() == 3) break;
    }
    if (words.size() < 3) return false;
    const QString key = words[0].toLower();
    int idx = 0;
    if (key == QLatin1String("slope")) idx = 1;
    else if (key == QLatin1String("offset")) idx = 2;
    else if (key == QLatin1String("meanerr")) idx = 3;
    else if (key == QLatin1String("maxerr")) idx = 4;
    if (!idx) return false;
    summary.array().set(idx, Variant(words[2]));
    return true;
}

// Rebuilds from a report the kind of result that BuildCalGrData makes from memory. A missing file,
// a short file or an error gives an Empty result; fileInfo may already have been set by then, so
// the return value decides.
Variant ReadCalFileData(const QString& calFName, Variant& fileInfo, Variant& selChs, Variant& nMaxPlot) {
    try {
        if (!modFiles::StaysInside(CalDir() + calFName)) return Variant();
        const QString path = Folders::FindExisting(CalPath(calFName));
        if (path.isEmpty() || !QFileInfo(path).isFile()) return Variant();
        const QStringList lines = VB::ReadAllLines(path);
        VBArray info = VBArray::Variants(1, 4);
        fileInfo = Variant(info);
        if (lines.size() < 6) return Variant();
        // Line numbers count from 1 here. The text is cut at the first colon only, so a time such
        // as 12:30:05 stays whole.
        auto after = [&](int lineNo) -> QString {
            const QString& l = lines[lineNo - 1];
            const int p = l.indexOf(QLatin1Char(':'));
            if (p < 0) throw VBError(62, QStringLiteral("modTestCalib"), QStringLiteral("Input past end of file"));
            return l.mid(p + 1).trimmed();
        };
        info.set(kCalDataTitle, Variant(lines[1].trimmed()));
        info.set(kCalDataDateTime, Variant(after(4)));
        info.set(kCalDataSetupFName, Variant(after(5)));
        info.set(kCalDataSenseCurr, Variant(VB::Val(after(6))));
        fileInfo = Variant(info);

        std::array<std::vector<std::pair<Variant, Variant>>, 9> raw;
        std::array<bool, 9> has{};
        Variant summary(VBArray::Variants(1, 4));
        for (int i = 6; i < lines.size(); ++i) {
            const QString& l = lines[i];
            if (l.contains(QLatin1String("Pt #"))) {
                int32_t ptNo = 0, ch = 0;
                double temp = 0, volt = 0;
                if (ParseCalPoint(l, ptNo, temp, volt, ch) && ch >= 1 && ch <= 8 && ptNo >= 1 && ptNo <= kMaxCalPoints) {
                    auto& r = raw[size_t(ch)];
                    // Resizing also shortens: when a run restarted its series at point 1, the
                    // points of the abandoned series fall away and the new ones replace them. A
                    // gap in the numbers leaves Empty pairs, which count as 0 V in the search for
                    // the maximum.
                    r.resize(size_t(ptNo));
                    r[size_t(ptNo - 1)] = {Variant(volt), Variant(temp)};
                    has[size_t(ch)] = true;
                }
            } else if (!l.trimmed().isEmpty()) {
                // A later summary overwrites an earlier one, so the values of the last fit remain.
                ParseCalSummary(l, summary);
            }
        }
        VBArray sel = VBArray::Variants(1, 8);
        VBArray result(VarType::Variant, 1, 8, 1, 2);
        int16_t maxCh = 0;
        double maxV = 0;
        int first = 0;
        for (int o = 1; o <= 8; ++o) {
            sel.set(o, Variant(has[size_t(o)]));
            if (!has[size_t(o)]) continue;
            if (!first) first = o;
            const auto& r = raw[size_t(o)];
            const int u = int(r.size());
            if (u < 1) continue;
            VBArray pts(VarType::Variant, 1, u, 1, 2);
            for (int k = 1; k <= u; ++k) {
                pts.set(k, 1, r[size_t(k - 1)].first);
                pts.set(k, 2, r[size_t(k - 1)].second);
                const Variant& v = r[size_t(k - 1)].first;
                const double vv = v.isEmpty() ? 0.0 : VB::CDbl(v);
                if (vv > maxV) {
                    maxV = vv;
                    maxCh = int16_t(o);
                }
            }
            result.set(o, 1, Variant(pts));
        }
        // Report columns run in channel order and ParseCalSummary keeps the first, so the values
        // belong to the lowest channel present. The other channels get no result texts.
        if (first) result.set(first, 2, summary);
        selChs = Variant(sel);
        nMaxPlot = Variant(maxCh);
        return Variant(result);
    } catch (...) {
        return Variant();
    }
}

namespace {

// Text that is not a number throws instead of counting as 0, and LoadCalTabData then reports the
// table as damaged.
double Field(const QString& text) {
    const auto v = VB::ParseNumber(text.trimmed());
    if (!v) throw VBError::TypeMismatch(QStringLiteral("modTestCalib"));
    return *v;
}

// Fits six entries starting at index `from` and writes the polynomial at the
// four indices `start`, `start + step`, ...; false when the fit failed.
bool Extend(VBArray& t, int ch, int from, int start, int step, int lo, int hi) {
    std::vector<float> x(6), y(6);
    for (int k = 0; k < 6; ++k) {
        // The fit runs over table indices, not degrees; one index stands for 5 degrees. An entry
        // without a reading enters the fit as 0 V.
        x[size_t(k)] = float(from + k);
        const int i = from + k;
        y[size_t(k)] = (i >= lo && i <= hi) ? t.at<float>(ch, i) : 0.0f;
    }
    modNumeric::PolyCoefTable coefs;
    QString err;
    modNumeric::PolynomialFit(coefs, x, y, 0, 5, 2, err);
    if (!err.trimmed().isEmpty() || !coefs.IsArray()) return false;
    for (int k = 0; k < 4; ++k) {
        const int i = start + k * step;
        // Indices beyond the table are left out, so fewer than four entries are added near its
        // ends: going down from start 1, only 1 and 0 are written.
        if (i < lo || i > hi) continue;
        float v = 0, dy = 0;
        modNumeric::CalcPolyVal(coefs, float(i), v, dy, err, true);
        if (!err.trimmed().isEmpty()) return false;
        t.at<float>(ch, i) = v;
    }
    return true;
}

} // namespace

// Loads the table file of the current set-up into TjCalTable, by channel and by temperature in
// steps of 5 degrees, and extends it at both ends. An empty string means success; otherwise the
// result is the message to show. The old table is replaced before the file is read, so a failed
// load does not bring it back.
QString LoadCalTabData(Variant& chFlags) {
    auto& s = State();
    try {
        QString base, ext;
        modUtils::SplitFileExt(s.Setup.CurSetupName, base, ext);
        // A set-up name without a dot is used whole when the split yields no base name.
        if (base.isEmpty() && !s.Setup.CurSetupName.contains(QLatin1Char('.'))) base = s.Setup.CurSetupName;
        const QString want = Folders::Join(s.Core.DataRoot, QStringLiteral("Calib\\") + base +
                                                                QStringLiteral("_Cal.~"));
        const QString path = Folders::FindExisting(want);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return QStringLiteral("Required file for tabular computation is missing.");
        const int lo = 0, hi = 40;
        VBArray& t = s.Tables.TjCalTable;
        t = VBArray(VarType::Single, 1, 8, lo, hi);
        VBArray flags(VarType::Boolean, 1, 8);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw VBError(53, QStringLiteral("modTestCalib"), QStringLiteral("File not found"));
        int highest = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromLatin1(f.readLine()).trimmed();
            if (line.isEmpty()) continue;
            const QStringList parts = line.split(QLatin1Char(','));
            if (parts.size() < 3) throw VBError(62, QStringLiteral("modTestCalib"), QStringLiteral("Input past end of file"));
            const int ch = int(VB::RoundHalfEven(Field(parts[0])));
            const double temp = Field(parts[1]);
            const float volt = float(Field(parts[2]));
            // Index 0 to 40 covers 0 to 200 degrees: 85.0 goes to index 17, and so does 87.4,
            // since 17.48 rounds down. Temperatures outside are skipped without an error, while a
            // bad channel number throws. When an index occurs twice, the later line wins.
            const double ix = VB::RoundHalfEven(temp / 5.0);
            if (ix < lo || ix > hi) continue;
            if (ch < 1 || ch > 8) throw VBError::SubscriptOutOfRange(QStringLiteral("modTestCalib"));
            t.at<float>(ch, int(ix)) = volt;
            // Relies on the ascending channel order that WriteCalPoint uses within a point: a
            // channel is flagged when its number exceeds those seen so far.
            if (ch > highest) {
                flags.at<int16_t>(ch) = -1;
                highest = ch;
            }
        }
        f.close();
        chFlags = Variant(flags);
        for (int ch = 1; ch <= 8; ++ch) {
            int first = -1, last = -1;
            for (int i = lo; i <= hi; ++i)
                if (t.at<float>(ch, i) > 0.0001f) {
                    if (first < 0) first = i;
                    last = i;
                }
            // Extension needs readings spanning at least 10 indices, or 50 degrees; a shorter
            // channel stays as read. With readings from index 5 to 17, indices 5 to 10 produce 4
            // down to 1, and indices 12 to 17 produce 18 to 21, so the range grows from 25-85 to
            // 5-105 degrees.
            if (first < 0 || last - first < 10) continue;
            // A table that cannot be extended is not a usable calibration.
            if (!Extend(t, ch, first, first - 1, -1, lo, hi) || !Extend(t, ch, last - 5, last + 1, 1, lo, hi)) {
                const QString m = QStringLiteral("The tabular calibration of channel ") + QString::number(ch) +
                                  QStringLiteral(" could not be extrapolated.");
                modUtils::LogTest(QStringLiteral("Error in LoadCalTabData: ") + m);
                return m;
            }
        }
        return QString();
    } catch (const std::exception& e) {
        const QString d = dynamic_cast<const VBError*>(&e) ? static_cast<const VBError&>(e).Description()
                                                            : QString::fromLocal8Bit(e.what());
        modUtils::LogTest(QStringLiteral("Error in LoadCalTabData: ") + d);
        return QStringLiteral("Required file for tabular computation is damaged.");
    }
}

} // namespace modTestCalib
