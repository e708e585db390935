/*
 * Holds the working steps of the instrument calibration and leaves their sequence to the caller. A
 * command is prepared by SetCmdState and ICalInit, which choose the item, relay code and
 * documents; ICalReadInit and ICalReadGet then take an averaged reading, ICalCompare turns the
 * entered reference into a new scale factor, and ICalSave stores it. Preload search, autocurrent
 * alignment, wind tunnel and sense channels follow the same pattern of prepare, measure, check and
 * save. The steps pass their data through the shared context from Ctx, while scale factors and
 * item statuses live in the global state. In verify mode the readings go to a report instead.
 */
#include "server/engines/calib/modInstCal.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modFiles.h"
#include "server/core/modIo.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/engines/calib/modTestCalib.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/serial/modCommBooster.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace modInstCal {

namespace {

using SysValues::SysParam;

// The date a scale reset stores in place of a real calibration date.
const QString kNotCalibrated = QStringLiteral("01-01-2000");
const QString kCrLf = QStringLiteral("\r\n");

// Returns a reference into the shared table: an assignment takes effect in memory at once, and
// reaches the disk when a parameter or booster file is written.
float& SF(int i) { return State().Sys.ScaleFactors.at<float>(i); }
// Nine items: 0 is still to be done, 1 is calibrated, -1 is not required in this configuration.
int16_t* Status() { return State().Calib.CalStatus; }
int AccType() { return int(SysParam(kSp_PwrAccType)); }
bool IsB() { return State().Sys.IsBModel; }
// A separate question from AccType: this one looks at the rated booster current, and the two are
// tested independently below.
bool BoosterRated() { return SysParam(kSP_BoosterCurr) > 0.0; }
QString Fixed(double v, int d) {
    QString t;
    modUtils::FixedDecStr(Variant(v), int16_t(d), t);
    return t;
}
QString Blanks(int n) { return QString(std::max(n, 0), QLatin1Char(' ')); }
// A text at column c of its line (c - 1 blanks before it).
QString AtColumn(int c, const QString& text) { return Blanks(c - 1) + text; }
bool Verify() { return Ctx().Mode == kICalModeVerify; }

void SetDA(float value, int16_t ch, bool raw) { modOps::SetDA(value, ch, raw); }
// Gives the control value for a current in amps; the false flag selects this direction of the
// conversion.
float DACommandFor(float amps) {
    float volts = 0.0f;
    bool toAmps = false;
    modOps::ConvertICmd(volts, amps, toAmps);
    return volts;
}
bool Acquire(QString& text) {
    const auto& c = Ctx();
    return modOps::GetResistPower(c.Samples, Variant(c.AcqParam), false, text);
}
float PortRead(int ch) { return State().Instr.PortReads.at<float>(ch); }

QString CalCertsDir() {
    const auto& core = State().Core;
    const QString dir = Folders::FromSystem(core.DataRoot + core.DataDirs.at<QString>(kDirCalCerts));
    QDir().mkpath(dir);
    return dir;
}
// The first "<base>_C<n>.txt" of the certificate folder that does not exist.
QString FirstFreeName(const QString& base) {
    const QString dir = CalCertsDir();
    // Counts up from 1 and takes the first gap: with _C1 and _C3 present the result is _C2. The
    // name is not reserved, as the file appears only when something is written to it.
    for (int n = 1;; ++n) {
        const QString p = Folders::Join(dir, base + QStringLiteral("_C") + QString::number(n) + QStringLiteral(".txt"));
        if (Folders::FindExisting(p).isEmpty()) return p;
    }
}
// The file is opened and closed on each call, so lines already reported are not held back in an
// open file while the next measurement runs.
void AppendLines(const QString& path, const QStringList& lines) {
    VB::TextFile f(path, VB::OpenMode::Append);
    for (const QString& l : lines) f.PrintLine(l);
    f.Close();
}

const char* const kLabels[9] = {"   Vport V   ", " Vport I, hi ", " Vport I, lo ", " Autocurrent ", "   Iport V   ",
                                " Iport I, hi ", " Iport I, lo ", " Sense Chans ", "Thermocouples"};

// The blanks centre the labels for display; the certificate trims them. Two places depend on the
// configuration: the B model renames item 1, and a booster takes over item 7 from the sense
// channels.
void SetStatusLabels() {
    auto& c = Ctx();
    for (int i = 0; i < 9; ++i) c.StatusLabels[size_t(i)] = QString::fromLatin1(kLabels[i]);
    if (IsB()) c.StatusLabels[1] = QStringLiteral("  Heating I  ");
    if (AccType() == 1) c.StatusLabels[7] = QStringLiteral("  Booster I  ");
}

QString BoosterEngagedMsg() {
    return QStringLiteral("This calibration cannot be performed with Power Booster engaged. ") +
           QStringLiteral("Booster can be disengaged in in System Options.");
}

// The close of the sense-channel verdicts, as the system words it.
QString TolText() { return QStringLiteral("% tolerance specif") + QStringLiteral("ication. "); }

QString TodayMDY() { return VB::Format(Variant::Date(Clock::Now()), QStringLiteral("mm-dd-yyyy")); }

} // namespace

InstrCalContext& Ctx() { return State().InstrCal; }

// ---------------------------------------------------------------------------
// Context
// ---------------------------------------------------------------------------

bool ItemRequired(int i) {
    if (i < 0 || i > 8) return false;
    // The accessory decides before the model does: with type 1 or 2 just items 3 and 7 count, even
    // on a B model. The B model alone drops 2, 5 and 6, which leaves six items.
    if (AccType() == 1 || AccType() == 2) return i == 3 || i == 7;
    if (IsB()) return !(i == 2 || i == 5 || i == 6);
    return true;
}

// Starts a session: a new report name whose header is written with the first printed line, no
// command yet, and each item marked as open or not required.
void ICalSetUp() {
    auto& c = Ctx();
    c.ReportPath = NewVerifyFileName();
    c.ReportHdrPending = true;
    c.PrevCmd = -1;
    c.CurCmd = -1;
    c.HaveNewValue = false;
    for (int i = 0; i < 9; ++i) Status()[i] = ItemRequired(i) ? 0 : -1;
    SetStatusLabels();
}

void SetCmdState(int32_t mode, int32_t cmd, int32_t calSerial, int32_t calCert, int32_t tcSerial, int32_t tcCert,
                 bool dcCheck) {
    auto& c = Ctx();
    // The old command is kept before it is overwritten. The report functions compare the two and
    // write a new section heading when they differ.
    c.PrevCmd = c.CurCmd;
    c.Mode = mode;
    c.CurCmd = cmd;
    GetCmdDocs(mode, cmd, c.MainDoc, c.RecordDoc);
    c.CalSerial = calSerial;
    c.CalCert = calCert;
    c.TcSerial = tcSerial;
    c.TcCert = tcCert;
    c.DCCheck = dcCheck;
}

void GetCmdState(int32_t& mode, int32_t& cmd, QString& mainText, QString& recordText) {
    const auto& c = Ctx();
    mode = c.Mode;
    cmd = c.CurCmd;
    mainText = c.MainDoc;
    recordText = c.RecordDoc;
}

std::vector<bool> GetCalStatus() {
    std::vector<bool> out(9);
    // An item that is not required holds -1 and so counts as done here.
    for (int i = 0; i < 9; ++i) out[size_t(i)] = Status()[i] != 0;
    return out;
}

// The full preparation goes to the safe state and sets the devices up again. The short one only
// takes the pulse-mode line down and leaves the other outputs as they are.
void PrepCalHardware(bool& full) {
    auto& s = State();
    s.Core.CurTestType = kTestInstCalib;
    if (full) {
        modOps::SetSafeState(1);
        s.Setup.SetupVals.set(1, Variant(int16_t(1)));
        s.Instr.ServoGain = 22;
        modOps::InitDeviceSetup();
    } else {
        int16_t forceOff = 0;
        modOps::SetPulseModeLine(forceOff);
    }
}

// Code 0 releases the relay in every configuration. A positive code is sent only without an
// accessory; otherwise it stays in the context and no relay moves.
void ApplyRelayCode() {
    const int16_t code = Ctx().RelayCode;
    if (code == 0) modOps::SelectRelay(0, 0, 0);
    else if (AccType() == 0 && code > 0) modOps::SelectRelay(code, 0, 1);
}

// Prepares one command and tells through ready whether the caller may go on. The steps that need
// the relay released, the hardware prepared and the old comparison forgotten come first, so an
// unknown or refused command also leaves the hardware in that prepared state.
void ICalInit(int32_t mode, int32_t& cmd, bool& ready, QString& text) {
    ready = false;
    text.clear();
    auto& c = Ctx();
    try {
        c.Mode = mode;
        // Maps a scale-factor index to its status item for ICalSave, -1 meaning none. The
        // high-range factor 9 leads to status 1 and the low-range factor 8 to status 2; on the B
        // model factor 2 takes the place of 9.
        c.ItemMap.fill(-1);
        c.ItemMap[1] = 0;
        c.ItemMap[IsB() ? 2 : 9] = 1;
        c.ItemMap[8] = 2;
        c.ItemMap[10] = 3;
        c.ItemMap[5] = 4;
        c.ItemMap[13] = 5;
        c.ItemMap[12] = 6;
        c.ItemMap[14] = 7;
        bool full = true;
        PrepCalHardware(full);
        SetStatusLabels();
        c.CurCmd = cmd;
        // Percent: a larger change of a scale factor is refused in adjust mode.
        c.MaxCorrection = 2.0f;
        c.HaveNewValue = false;
        c.RelayCode = 0;
        ApplyRelayCode();
        const bool refusedWithBooster = !IsB() && BoosterRated();
        // For the port commands that cannot run with a rated booster. When refused, item and relay
        // code are recorded but the relay is not switched, and ready stays false with the reason
        // in text.
        auto port = [&](int item, int relay) {
            c.Item = item;
            c.RelayCode = int16_t(relay);
            if (refusedWithBooster) {
                text = BoosterEngagedMsg();
                modUtils::LogTest(text);
                return;
            }
            ApplyRelayCode();
            ready = true;
        };
        auto other = [&](int item, int relay) {
            c.Item = item;
            c.RelayCode = int16_t(relay);
            ApplyRelayCode();
            ready = true;
        };
        switch (cmd) {
        case kICalVportV: port(1, 253); break;
        case kICalVportCurr: port(2, 255); break;
        case kICalIportV: port(5, 252); break;
        case kICalIportCurr: port(6, 254); break;
        case kICalBoosterCurr: other(7, 0); break;
        case kICalAutoCurrAlign:
        case kICalBoosterACAlign:
        case kICalKs7B_ACAlign: other(10, 254); break;
        case kICalSenseCh: other(8, 0); break;
        case kICalTcTemp: other(3, 0); break;
        case kICalKs7BVportV: other(1, 252); break;
        case kICalKs7BIportV: other(5, 252); break;
        case kICalKs7BCurr: other(7, 255); break;
        // Needs no port: ready stays false and there is no error text.
        case kICalCal: break;
        case kICalResetScale: ready = true; break;
        default: text = QStringLiteral("Unknown calibration command."); break;
        }
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("ICalInit"));
        modUtils::LogTest(text);
        ready = false;
    }
}

// Computes the scale factor that would make the last reading equal the entered reference, and
// keeps it in the context for ICalSave. Nothing is stored in the scale table here. False means an
// excessive correction or an error, with the reason in errText.
bool ICalCompare(const Variant& entered, QString& corrText, QString& errText) {
    corrText.clear();
    errText.clear();
    auto& c = Ctx();
    try {
        c.Entered = VB::CSng(entered);
        State().Instr.PwrCtrlMode = kPwrCtrlAutoCurr;
        // Nothing entered: nothing to store, not even an earlier compare's value.
        if (c.Entered == 0.0f) {
            c.HaveNewValue = false;
            return true;
        }
        int idx = c.Item;
        // A port current has one factor per range, and the reading tells which was in use. With
        // CurrHi at 50 the border is 4.85: a reading of 10 on item 2 corrects factor 9, a reading
        // of 3 corrects factor 8. Item 6 leads to 13 and 12 in the same way.
        if (idx == 2 || idx == 6)
            idx += c.LastReading >= float(State().Sys.CurrHi * 0.097) ? 7 : 6;
        else if (idx == 7)
            // With a booster the current was read through the booster's sense
            // factor, which is the one to correct (the B model's own current
            // sense stays as it is).
            idx = IsB() && AccType() != 1 ? 2 : 14;
        if (idx < 0 || idx > 24) throw VBError(9, QString(), QStringLiteral("Subscript out of range"));
        // A failed read leaves LastReading at 0, which ends here as an error instead of an
        // infinite factor.
        if (c.LastReading == 0.0f) throw VBError(11, QString(), QStringLiteral("Division by zero"));
        const float old = SF(idx);
        // An entered 10.1 against a reading of 10.0 turns a factor of 1.0 into 1.01, a correction
        // of 1 %.
        const float nv = c.Entered * old / c.LastReading;
        c.Correction = old > 0.0f ? (nv - old) * 100.0f / old : 0.0f;
        corrText = Fixed(c.Correction, 3);
        c.LastIndex = int16_t(idx);
        c.NewValue = Variant(nv);
        c.HaveNewValue = true;
        // The limit is not applied to item 10 nor in verify mode, where the deviation is what is
        // wanted. The computed value stays in the context, which is why ICalSave tests the limit
        // again.
        if (std::fabs(c.Correction) >= c.MaxCorrection && c.Item != 10 && c.Mode == kICalModeAdjust) {
            errText = QStringLiteral("Excessive correction. Calibration data was not saved. ");
            return false;
        }
        return true;
    } catch (...) {
        errText = ErrorText::ErrorInCurrent(QStringLiteral("ICalCompare"));
        modUtils::LogTest(errText);
        c.HaveNewValue = false;
        return false;
    }
}

// Stores the value from the last ICalCompare and marks its item as calibrated. With nothing to
// store, which covers verify mode, no compared value and an excessive correction, it returns code
// 0 and an empty text; code 1 always comes with a message.
void ICalSave(QString& text, int16_t& code) {
    code = 0;
    text.clear();
    auto& c = Ctx();
    try {
        if (Verify()) return;
        if (!c.HaveNewValue) return;   // no compare of this command computed a value
        if (std::fabs(c.Correction) >= c.MaxCorrection && c.Item != 10) return;
        const int idx = c.LastIndex;
        // The status item is looked up before the factor is touched, so an index without one
        // changes nothing.
        const int item = idx >= 1 && idx <= 14 ? c.ItemMap[size_t(idx)] : -1;
        if (item < 0) {
            text = QStringLiteral("Error in ICalSave: scale item ") + QString::number(idx) +
                   QStringLiteral(" has no calibration status; nothing was saved.");
            modUtils::LogTest(text);
            code = 1;
            return;
        }
        const float v = VB::CSng(c.NewValue);
        SF(idx) = v;
        // Without an accessory, the B model's current sense stands in three places, and one
        // calibration sets them together.
        if (idx == 2 && IsB() && AccType() == 0) {
            SF(6) = v;
            SF(14) = v;
        } else if (AccType() == 1 && c.Item == 7) {
            c.LastIndex = 14;
            SF(14) = v;
        }
        if (BoosterRated() && !SaveBoosterScale()) {
            text = QStringLiteral("Error in ICalSave: the booster file could not be written.");
            modUtils::LogTest(text);
            code = 1;
        }
        Status()[item] = 1;
        // The value is used up: a second save without a new comparison does nothing.
        c.HaveNewValue = false;
        if (!UpdateCalStatus()) {
            text = QStringLiteral("Error in ICalSave: the system parameter file could not be written; the ") +
                   QStringLiteral("calibration was not saved.");
            modUtils::LogTest(text);
            code = 1;
        }
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("ICalSave"));
        modUtils::LogTest(text);
        code = 1;
    }
}

// Marks the thermocouple item and its flag before the files are written, as both are part of what
// is saved. The result is an empty text on success or in verify mode.
QString ICalSaveTc() {
    try {
        if (Verify()) return QString();
        Status()[kICalStatTc] = 1;
        State().Sys.SysInfo.set(kSysInfoTcCalOk, Variant(true));
        if (!UpdateCalStatus())
            return QStringLiteral("Error in ICalSaveTc: the system parameter file could not be written.");
        return QString();
    } catch (...) {
        return ErrorText::ErrorInCurrent(QStringLiteral("ICalSaveTc"));
    }
}

// Writes the parameter file in any case, so that a new factor is kept even while other items are
// open. Only when no status is 0 does the calibration date change, and that needs a second write,
// of the parameter file or the booster file. Items at -1 do not hold the date back.
bool UpdateCalStatus() {
    auto& c = Ctx();
    c.NotAllDone = false;
    bool ok = modIo::WriteSysParamFile();
    for (int i = 0; i <= 8; ++i)
        if (Status()[i] == 0) {
            c.NotAllDone = true;
            return ok;
        }
    switch (AccType()) {
    case 0:
        State().Sys.SysInfo.set(kSysInfoCalData, Variant(TodayMDY()));
        ok = modIo::WriteSysParamFile() && ok;
        break;
    case 1:
        State().Booster.BoosterParams.set(kBFP_CalDate, Variant(TodayMDY()));
        ok = SaveBoosterScale() && ok;
        break;
    // Other accessory types get no calibration date.
    default: break;
    }
    return ok;
}

// Copies the booster's four scale factors into its parameter record and writes the file chosen by
// the rated current. Without a booster there is nothing to write, which counts as success.
bool SaveBoosterScale() {
    const float amps = float(SysParam(kSP_BoosterCurr));
    if (amps == 0.0f) return true;
    auto& bp = State().Booster.BoosterParams;
    bp.set(kBFP_PwrIPortISense, Variant(SF(14)));
    bp.set(kBFP_NullServoBias, Variant(SF(15)));
    bp.set(kBFP_PwrICmdOffset, Variant(SF(19)));
    // A slope near zero is replaced by 1 before it is copied, so the table and the file receive
    // the same value.
    if (SF(20) < 0.1f) SF(20) = 1.0f;
    bp.set(kBFP_PwrICmdSlope, Variant(SF(20)));
    return modIo::ReadWriteBoosterFile(false, amps);
}

QString ReadDoc(const QString& name, QString& errmsg) {
    QString text;
    errmsg.clear();
    if (name.isEmpty()) return text;
    const QString p = Folders::FindExisting(Folders::FromSystem(State().Core.DocDir + name));
    // Tells an absent document apart from an unreadable one: only the reader sets errmsg.
    if (p.isEmpty()) return text;   // a missing document is an empty text
    modFiles::RtfFileReader(name, text, errmsg);
    return text;
}

// The text shown for a command, in an adjust and a verify version where the two differ. An
// unlisted command gives an empty name and thereby an empty text.
QString GetCmdMainDoc(int32_t mode, int32_t cmd) {
    const bool adj = mode == kICalModeAdjust;
    QString name;
    switch (cmd) {
    case 0: case 2: name = adj ? "ICalPortV.rtf" : "IVerPortV.rtf"; break;
    case 1: case 3: case 11:
        // The port-current documents depend on the current limit: at 20 the adjust name is
        // ICalPortCurr20A.rtf. The trim removes blanks around the number, which would otherwise
        // end up in the file name.
        name = QString(adj ? "ICalPortCurr" : "IVerPortCurr") + VB::Trim(VB::CStr(State().Sys.SysParams.get(kSP_CurrLimit))) +
               QStringLiteral("A.rtf");
        break;
    case 4: name = "ICalBoosterCurr.rtf"; break;
    case 5: name = "ICalAutoCurrAlign.rtf"; break;
    case 6: name = "ICalSenseCh.rtf"; break;
    case 7: name = "ICalTCTemp.rtf"; break;
    case 8: name = "ICalAutoCurrAlignBooster.rtf"; break;
    case 9: case 10: name = adj ? "ICalKs7BV.rtf" : "IVerKs7BV.rtf"; break;
    case 12: name = "ICalAutoCurrAlignKs7B.rtf"; break;
    case 15: name = "ICalWindTunnel.rtf"; break;
    default: break;
    }
    QString err;
    return ReadDoc(name, err);
}

QString GetCmdRecordDoc(int32_t mode, int32_t cmd) {
    const bool adj = mode == kICalModeAdjust;
    QString name;
    switch (cmd) {
    case 0: case 2: case 9: case 10: name = "RecordVoltage.rtf"; break;
    case 1: case 3: case 11: name = "RecordCurrent.rtf"; break;
    case 5: case 8: case 12: name = adj ? "AutoCurrentCal.rtf" : "AutoCurrentVer.rtf"; break;
    case 6: name = "IcalSenseChWait.rtf"; break;
    case 7: name = adj ? "ICalTcTempDone.rtf" : "ICalTcTempDoneVer.rtf"; break;
    case 15: name = "RecordAirflow.rtf"; break;
    default: break;
    }
    QString err;
    return ReadDoc(name, err);
}

void GetCmdDocs(int32_t mode, int32_t cmd, QString& mainText, QString& recordText) {
    mainText = GetCmdMainDoc(mode, cmd);
    recordText = GetCmdRecordDoc(mode, cmd);
}

// The order matters: supplies first, then the full preparation, which goes through the safe state,
// and only then the power stage and the full current command. An earlier stage or command would
// come before that safe state.
void CertInitOutputs() {
    modOps::SetAnalyzerPower(1);
    bool full = true;
    PrepCalHardware(full);
    modOps::SetPowerStage(1);
    SetDA(float(SysParam(kSP_CurrLimit)), 0, false);
    modUtils::Wait(0.1f);
}

// Modes 0, 1 and 2 select codes 255, 253 and 251. Another mode is ignored and the relay keeps its
// position. ApplyRelayCode sends the code only when no accessory is fitted.
void CertSetMode(int32_t mode) {
    static const int16_t codes[3] = {255, 253, 251};
    if (mode < 0 || mode > 2) return;
    Ctx().RelayCode = codes[mode];
    ApplyRelayCode();
}

// Counterpart of CertInitOutputs, with the power stage going off before its command and the
// supplies are taken away.
void CertTermOutputs() {
    modOps::SetPowerStage(0);
    SetDA(0.0f, 0, false);
    modOps::SetAnalyzerPower(0);
    State().Setup.SetupVals.set(1, Variant(int16_t(0)));
}

// Changes just two keys of the existing parameter file. Without that file nothing is created, and
// the result is false, as it is after an error.
bool SaveSerialNum() {
    try {
        const QString path = Folders::FindExisting(State().Core.AppDataDir + QStringLiteral("sysparam.dat"));
        if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
        const auto& info = State().Sys.SysInfo;
        modIo::WriteIniKey(path, QStringLiteral("Calibration"), QStringLiteral("Serial#"),
                           VB::CStr(info.get(kSysInfoSerialNum)));
        modIo::WriteIniKey(path, QStringLiteral("Calibration"), QStringLiteral("AnalyzerModel"),
                           VB::CStr(info.get(kSysInfoKs7Model)));
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Readings
// ---------------------------------------------------------------------------

bool ICalReadInit(bool timed, QString& text) {
    text.clear();
    auto& c = Ctx();
    try {
        // These settings are used by each Acquire of the command that follows, so they must stand
        // before the first one.
        c.Samples = 150;
        c.AcqParam = 0.0001f;
        c.Timed = timed;
        // One acquisition with the stage not yet switched on by this function: when it fails, the
        // power stage is never switched on here.
        if (!Acquire(text)) return false;
        float value = 0.0f;
        bool raw = false;
        const int item = c.Item;
        if (IsB() && (item == 1 || item == 5)) {
            value = 5.0f;
            raw = true;
        } else if (item == 5 || item == 6) {
            value = DACommandFor(float(SysParam(kSP_CurrLimit)));
        } else if (item == 10 || item == 7) {
            value = c.CmdCurrentCmd;
        }
        modOps::SetPowerStage(1);
        SetDA(value, 0, raw);
        // The supply check is left out for the two port-current commands and when DCCheck is off.
        // A failure returns with the stage still on, so switching off is up to the caller.
        if (c.CurCmd != kICalVportCurr && c.CurCmd != kICalIportCurr && c.DCCheck) {
            // The stage is on already and stays on.
            bool switchStage = false;
            text = modOps::CheckExtSupply(switchStage);
            if (!text.isEmpty()) return false;
        }
        modUtils::Wait(0.2f);
        // A timed reading with a small command settles for 3 s in all, otherwise for 0.2 s.
        if (timed && c.CmdCurrentCmd < 0.25f) modUtils::Wait(2.8f);
        // Taken after the settling, so the waits do not use up reading time. The remainder carries
        // the deadline over midnight: 86398 + 3.5 becomes 1.5.
        c.Deadline = float(std::fmod(Clock::Timer() + 3.5, 86400.0));
        c.ReadsPerValue = 4;
        return true;
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("ICalReadInit"));
        modUtils::LogTest(text);
        return false;
    }
}

int16_t ReadingDecimals(float reading) {
    // The early return also keeps zero and negative readings away from the logarithm.
    if (reading <= 0.1f) return 5;
    // Four significant digits: 25 gives 2 decimals, 2.5 gives 3 and 0.25 gives 4. The factor 1.001
    // moves 9.995 into the next decade, so it gets 2 decimals like 10.
    return int16_t(3 - int(std::floor(std::log10(double(reading) * 1.001))));
}

bool ICalReadGet(Variant& value, Variant& valueText, QString& text) {
    value = Variant(0.0f);
    valueText = Variant(QString());
    text.clear();
    auto& c = Ctx();
    // Cleared first, so a failed read cannot leave the previous command's value for ICalCompare.
    c.LastReading = 0.0f;
    try {
        const int item = c.Item;
        // The alignment and booster items have no channel of their own; their current is read on
        // channel 6.
        const int ch = (item == 10 || item == 7) ? 6 : item;
        QString rangeText;
        // Current readings need a first acquisition before the averaged ones: it feeds the range
        // and connection check, whose codes 0 and 3 let the reading go on. Voltage and other
        // channels skip this block.
        if (ch == 2 || ch == 6) {
            State().Instr.DevTypeFlags.set(3, Variant(int16_t(ch == 2 ? 0 : 1)));
            if (!Acquire(text)) return false;
            if (item != 10) {
                int32_t code = 0, hasDetail = 0;
                QString msg, detail;
                modOps::CheckRanCon(0, c.Samples, c.DCCheck, code, msg, hasDetail, detail);
                if (code != 0 && code != 3) {
                    text = msg + (hasDetail != 0 ? detail : QString());
                    return false;
                }
            }
            if (c.Timed) modUtils::Wait(0.4f);
            if (item != 10 && item != 7) {
                const bool isHigh = SF(ch) == SF(ch + 7);
                rangeText = CurrentRangeMsg(isHigh);
                AdjustRangeRelay(isHigh, item);
            }
        }
        float sum = 0.0f;
        for (int i = 0; i < c.ReadsPerValue; ++i) {
            if (!Acquire(text)) return false;
            sum += PortRead(ch);
        }
        text = rangeText + text;
        // The mean of the acquisitions: 10.01, 9.99, 10.02 and 9.98 give 10.00. A failure part of
        // the way returns above, with LastReading still 0.
        c.LastReading = sum / float(c.ReadsPerValue);
        valueText = Variant(Fixed(c.LastReading, ReadingDecimals(c.LastReading)));
        value = Variant(c.LastReading);
        return true;
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("ICalReadGet"));
        modUtils::LogTest(text);
        return false;
    }
}

bool ReadTimeElapsed() {
    const auto& c = Ctx();
    // An untimed reading has no end of its own; the caller must stop it.
    if (!c.Timed) return false;
    return modUtils::SecondsLeft(c.Deadline) <= 0;
}

void ReadEndOutputs() {
    const auto& c = Ctx();
    // A verification or alignment switches just the power stage off. An untimed adjustment goes to
    // the full safe state. A timed adjustment leaves the outputs on.
    if (Verify() || c.Item == 10) modOps::SetPowerStage(0);
    else if (!c.Timed) modOps::SetSafeState(0);
}

QString CurrentRangeMsg(bool isHigh) {
    // The ranges meet at a tenth of the current limit: a limit of 50 shows 5 amps in both texts.
    const QString x = VB::CStr(Variant(SysParam(kSP_CurrLimit) / 10.0));
    if (isHigh)
        return QStringLiteral("High Current Sensing Range.") + kCrLf + QStringLiteral("Decrease current below  ") + x +
               QStringLiteral(" amp(s) for low range.");
    return QStringLiteral("Low Current Sensing Range.") + kCrLf + QStringLiteral("Increase current above  ") + x +
           QStringLiteral(" amp(s) for high range.");
}

// Makes the relay follow the measured range. Each port has a pair of codes, high and low: 255 and
// 251 for item 2, 254 and 250 for the others. A code outside its pair is left alone, and the relay
// is switched only on a change, so repeated readings within one range do not operate it.
void AdjustRangeRelay(bool isHigh, int32_t item) {
    auto& c = Ctx();
    int16_t next = c.RelayCode;
    if (item == 2) {
        if (c.RelayCode == 255 && !isHigh) next = 251;
        else if (c.RelayCode == 251 && isHigh) next = 255;
    } else {
        if (c.RelayCode == 254 && !isHigh) next = 250;
        else if (c.RelayCode == 250 && isHigh) next = 254;
    }
    if (next != c.RelayCode) {
        c.RelayCode = next;
        ApplyRelayCode();
    }
}

// ---------------------------------------------------------------------------
// Servo preload search
// ---------------------------------------------------------------------------

void SetCommandedCurrent(float& amps) {
    // Zero is taken as no choice and keeps the command set before.
    if (amps != 0.0f) Ctx().CmdCurrentCmd = DACommandFor(amps);
}

// Opens the preload search: high gain, no current command, stage on, servo line on. The order
// keeps the command at zero before the stage is switched on. The search itself is then run by the
// caller, with ICalPreloadRead raising the preload until current flows and ICalPreloadCheck
// deciding on another, finer pass.
bool ICalPreloadInit(QString& text) {
    text.clear();
    auto& c = Ctx();
    try {
        c.Samples = 150;
        c.AcqParam = 0.0001f;
        int16_t high = 1;
        modOps::SetServoGain(high);
        SetDA(0.0f, 0, false);
        modOps::SetPowerStage(1);
        int16_t keep = 0;
        modOps::SetServoLine(1, keep);
        modUtils::Wait(0.5f);
        if (!BoosterRated()) {
            // The stage is on already and stays on.
            bool switchStage = false;
            text = modOps::CheckExtSupply(switchStage);
            if (!text.isEmpty()) return false;
        }
        c.AnalyzerType = modOps::GetAnalyzerType();
        // Start, limit and step grow with the analyzer type. Type 1 without a booster starts at
        // 0.5, may rise to 4 and goes up by 100 thousandths per reading; a booster always starts
        // with 20.
        State().Sys.Preload = 0.5f * float(c.AnalyzerType);
        c.PreloadLimit = int16_t(4 * c.AnalyzerType);
        c.PreloadStep = BoosterRated() ? int16_t(20) : int16_t(100 * c.AnalyzerType);
        modUtils::Wait(0.2f);
        c.FirstPass = 1;
        return true;
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("ICalPreloadInit"));
        return false;
    }
}

// Raises the preload by one step and looks for current. True with flowing still false asks the
// caller to call again; false means the search has ended in a fault and the safe state has been
// set.
bool ICalPreloadRead(bool& flowing, QString& preloadText, QString& text) {
    text.clear();
    flowing = false;
    auto& c = Ctx();
    float& preload = State().Sys.Preload;
    try {
        // The step counts thousandths, so 100 adds 0.1.
        preload += float(c.PreloadStep) / 1000.0f;
        SetDA(preload, 1, false);
        modUtils::Wait(0.2f);
        preloadText = Fixed(preload, 3);
        bool ok = Acquire(text);
        if (ok) {
            QString msg;
            bool readFirst = true, onePass = true;
            ok = modOps::CheckInterlocks(msg, readFirst, onePass);
            if (!ok) text = msg;
        }
        if (!ok) {
            if (text.isEmpty()) text = QStringLiteral("Aborting the preload reading routines. ");
            modOps::SetSafeState(0);
            return false;
        }
        // The first pass wants more than twice CurrLo, the later one in the low range just more
        // than CurrLo.
        if (PortRead(6) > float(c.FirstPass + 1) * State().Sys.CurrLo) {
            flowing = true;
            return true;
        }
        // A verification does not search: it reports flow after one step, and ICalPreloadSave then
        // brings back the stored preload.
        if (Verify()) {
            flowing = true;
            return true;
        }
        if (preload < float(c.PreloadLimit)) return true;
        modOps::SetSafeState(0);
        // The limit was reached without current. On a fine step after the shift to the low range,
        // current had already flowed in an earlier pass, so the message is that of a fuse fault;
        // before that, the connections are named.
        if (c.PreloadStep < 100 * c.AnalyzerType && c.FirstPass == 0) {
            text = modOps::FuseFaultMsg(6);
        } else {
            text = QStringLiteral("No current flow; check connections.") + kCrLf +
                   (BoosterRated() ? QStringLiteral("Check Booster interface ribbon cable and output terminal connections.")
                                   : QStringLiteral("Check Calibrator ribbon cable and power cable connections."));
        }
        return false;
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("ICalPreloadRead"));
        return false;
    }
}

// Judges the preload at which current began and prepares the next pass, if one is needed. Below
// 0.7, or 0.35 with a booster, the output cannot be controlled and the search ends. Up to 1.1, or
// 0.55, a warning is given and the search goes on.
bool ICalPreloadCheck(bool& more, QString& text) {
    text.clear();
    more = false;
    auto& c = Ctx();
    float& preload = State().Sys.Preload;
    try {
        if (Verify()) return true;
        const float low = BoosterRated() ? 0.35f : 0.7f;
        const float high = BoosterRated() ? 0.55f : 1.1f;
        if (preload < low) {
            modOps::SetPowerStage(0);
            text = QStringLiteral("Current free flows and cannot be controlled. ") + QStringLiteral("Failure of the ") +
                   (BoosterRated() ? QStringLiteral("Booster") : QStringLiteral("Iport")) +
                   QStringLiteral(" output-regulator is probable.");
            modOps::SetSafeState(0);
            return false;
        }
        if (preload < high) text = QStringLiteral("Warning: preload too low. Check hardware.");
        // Goes back below the point found, so that the next pass meets it again in smaller steps:
        // with type 1 and a step of 100 this is 0.2.
        preload -= 2.0f * float(c.AnalyzerType) * float(c.PreloadStep) / 1000.0f;
        // For type 1 without a booster the passes use steps 100, 20, 20 and 4: the second 20
        // repeats the search in the low range, and a step of 5 or less is the last. With a booster
        // there is no range shift, and the steps are 20 and 4.
        if (c.PreloadStep <= 5 * c.AnalyzerType) {
            more = false;
        } else {
            more = true;
            if (c.FirstPass == 1 && !BoosterRated() && c.PreloadStep < 90 * c.AnalyzerType) {
                modOps::ShiftToLoRange(6);
                c.FirstPass = 0;
                modUtils::Wait(0.1f);
            } else {
                c.PreloadStep = int16_t(VB::RoundHalfEven(c.PreloadStep / 5.0));
            }
        }
        return true;
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("ICalPreloadCheck"));
        return false;
    }
}

// Stores a preload a little below the one found, or restores the stored one in verify mode, then
// takes the preload output to zero and the servo line off. Without a booster the factor is changed
// in memory only; this function writes no system parameter file.
bool ICalPreloadSave(QString& saveText, QString& text) {
    text.clear();
    float& preload = State().Sys.Preload;
    try {
        const int idx = BoosterRated() ? 15 : 11;
        QString label;
        if (!Verify()) {
            // Ten percent of margin: 1.2 found gives 1.08, and 1.03 on an analyzer with a 20 A
            // limit.
            float v = 0.9f * preload;
            if (!BoosterRated() && SysParam(kSP_CurrLimit) == 20.0) v -= 0.05f;
            preload = v;
            SF(idx) = v;
            label = QStringLiteral("Servo preload value set to");
        } else {
            preload = SF(idx);
            label = QStringLiteral("Using calibrated preload of");
        }
        saveText = label + Fixed(preload, 3);
        SetDA(0.0f, 1, false);
        int16_t keep = 0;
        modOps::SetServoLine(0, keep);
        if (BoosterRated() && !SaveBoosterScale()) {
            saveText = QStringLiteral("Error in ICalPreloadSave: the booster file could not be written.");
            return false;
        }
        return true;
    } catch (...) {
        saveText = ErrorText::ErrorInCurrent(QStringLiteral("ICalPreloadSave"));
        return false;
    }
}

// ---------------------------------------------------------------------------
// Autocurrent alignment
// ---------------------------------------------------------------------------

void AcAlignInit() {
    // Steps 1 to 9 belong to the low range, 10 to 18 to the high one. The step number is also the
    // column of AlignTable, with the command in row 1 and the reading in row 2.
    auto& c = Ctx();
    c.AlignTable = VBArray(VarType::Single, 1, 2, 1, 20);
    c.FitSums.fill(0.0f);
    c.AlignStep = 1;
    c.AlignLastStep = 9;
    c.FirstMeasStep = 0;
    c.LastHighStep = 0;
    c.LastReading = 0.0f;
    c.HiCorrectionPending = false;
    c.HiCorrection = 0.0f;
}

// Gives the command for the next low-range step. With done and issued both false a step was
// skipped, and the caller just calls again.
void AcLowRangeStep(bool& done, bool& issued, QString& currentText) {
    auto& c = Ctx();
    done = false;
    issued = false;
    if (c.AlignStep > c.AlignLastStep) {
        done = true;
        return;
    }
    const float limit = float(SysParam(kSP_CurrLimit));
    // A step is one percent of the current limit, or ten percent of the booster rating: step 9
    // means 4.5 A at a limit of 50, and 180 A with a 200 A booster. The B model takes the booster
    // rating as well.
    const float amps = (BoosterRated() || IsB()) ? float(c.AlignStep) / 10.0f * float(SysParam(kSP_BoosterCurr))
                                                  : float(c.AlignStep) / 100.0f * limit;
    c.CmdAmps = amps;
    // An adjustment without a booster begins at step 2; a verification keeps step 1.
    if (!Verify() && !BoosterRated() && c.AlignStep == 1) {
        c.AlignStep = 2;
        return;
    }
    currentText = Fixed(c.CmdAmps, limit > 3.0f ? 1 : 2);
    c.CmdCurrentCmd = DACommandFor(c.CmdAmps);
    issued = true;
}

// Enters the finished step in the table, or prints it in verify mode, and moves on. When printing
// fails the step number stays, so the same step is still the current one.
void AcRecordReading(QString& text, bool low) {
    text.clear();
    auto& c = Ctx();
    if (!Verify()) {
        c.AlignTable.at<float>(1, c.AlignStep) = c.CmdAmps;
        c.AlignTable.at<float>(2, c.AlignStep) = c.LastReading;
    } else if (!VerifyPrint(text)) {
        return;
    }
    if (low) {
        // The first step with a reading above CurrLo is where the later low-range fit begins;
        // steps before it are too small to measure.
        if (c.LastReading > State().Sys.CurrLo && c.FirstMeasStep == 0) c.FirstMeasStep = c.AlignStep;
    } else {
        c.LastHighStep = c.AlignStep;
    }
    ++c.AlignStep;
}

// Moves from the low range to the high one. With a booster the ladder already covered the whole
// rating, so stop is set and no range is shifted. The stored slope is taken as the starting value,
// which AcFitLine keeps for the high-range fit.
void AcStartHighRange(bool& stop, QString& text) {
    text.clear();
    stop = false;
    auto& c = Ctx();
    if (BoosterRated()) {
        if (!Verify()) c.AlignSlope = SF(20);
        stop = true;
        return;
    }
    if (!Verify()) c.AlignSlope = SF(18);
    modOps::ShiftToHiRange(6);
    // Time for the range change to settle before the first high-range reading.
    modUtils::Wait(1.1f);
    c.AlignStep = 10;
    c.AlignLastStep = 18;
}

void AcHighRangeStep(bool& done, QString& currentText) {
    auto& c = Ctx();
    done = false;
    const float limit = float(SysParam(kSP_CurrLimit));
    // The supply no longer follows the command.
    if (c.CmdAmps - c.LastReading > 0.04f * limit) {
        done = true;
        return;
    }
    if (c.AlignStep > c.AlignLastStep) {
        done = true;
        return;
    }
    // With a limit of 50, step 10 commands 7.5 A and step 18 commands 47.5 A, in steps of 5 A.
    c.CmdAmps = limit * (float(c.AlignStep) - 8.5f) / 10.0f;
    currentText = Fixed(c.CmdAmps, 1);
    c.CmdCurrentCmd = DACommandFor(c.CmdAmps);
}

// Fits a straight line through columns a to b, with the command as a function of the reading.
// Readings 1, 2, 3 for commands 1.1, 2.1, 3.1 give a slope of 1 and an offset of 0.1.
void AcFitLine(int16_t a, int16_t b, float& offset) {
    auto& c = Ctx();
    const int n = b - a + 1;
    double sm = 0, sc = 0, sp = 0, sq = 0;
    for (int i = a; i <= b; ++i) {
        const double cmd = c.AlignTable.at<float>(1, i), meas = c.AlignTable.at<float>(2, i);
        sm += meas;
        sc += cmd;
        sp += cmd * meas;
        sq += meas * meas;
    }
    c.FitSums[1] = float(sm);
    c.FitSums[2] = float(sc);
    c.FitSums[3] = float(sp);
    c.FitSums[4] = float(sq);
    const double den = n * sq - sm * sm;
    // The divisor is zero when the readings are all equal or there is a single point; no line can
    // be drawn then, and the exception goes to the caller.
    if (den == 0.0 || n <= 0) throw VBError(11, QString(), QStringLiteral("Division by zero"));
    const double m = (n * sp - sc * sm) / den;
    // A high-range fit without a booster does not replace the slope. Its offset is computed with
    // the slope already in AlignSlope, so both ranges stay on one slope.
    if (a < 10 || BoosterRated()) c.AlignSlope = float(m);
    offset = float(sc / n - sm / n * c.AlignSlope);
}

// Closes the high-range ladder, power stage first. Result 0 means usable, 1 aborted for lack of
// current, and 2 a low-range alignment with the stored high-range values kept.
void AcFinishHighRange(QString& text, int16_t& result) {
    text.clear();
    result = 0;
    auto& c = Ctx();
    modOps::SetPowerStage(0);
    // A ladder that ended early stopped because the supply fell behind on its last step, so that
    // step is left out: 16 recorded means 15 are used.
    if (c.LastHighStep < 18) --c.LastHighStep;
    if (c.LastHighStep < 11) {
        text = QStringLiteral("Power Supply is not capable of sufficient current output. ") + kCrLf +
               QStringLiteral("Autocurrent Alignment is aborted.");
        result = 1;
        return;
    }
    if (Verify()) return;
    // Steps 11 to 14 are too few for a fit of the high range. The stored offset and slope are put
    // back, and HiCorrectionPending stays false, which tells AcAlignSave to leave factor 17 alone.
    if (c.LastHighStep < 15) {
        text = QStringLiteral("Power Supply current-output is insufficient for full-range alignment. ") + kCrLf +
               QStringLiteral("If full-range alignment is desired, repeat Autocurrent Alignment using a ") + kCrLf +
               QStringLiteral("power supply with a current-limit equal to that of the thermal analyzer.");
        result = 2;
        c.HiRangeOffset = SF(17);
        c.AlignSlope = SF(18);
    } else {
        AcFitLine(10, c.LastHighStep, c.HiRangeOffset);
        // Applied to ICmdOffsetHi when the alignment is saved.
        c.HiCorrection = c.AlignSlope * c.HiRangeOffset;
        c.HiCorrectionPending = true;
    }
    if (c.AlignTable.at<float>(2, 9) > 0.93f && c.FirstMeasStep == 9) c.FirstMeasStep = 8;
}

// Turns the recorded ladder into new offsets and slope, checks them, and only then changes the
// scale factors. A refused result leaves them untouched, with code 1 and a diagnostic text.
void AcAlignSave(QString& text, int16_t& code) {
    text.clear();
    code = 0;
    auto& c = Ctx();
    try {
        if (Verify()) return;   // a verification stores nothing
        // The low-range fit runs to step 9 and needs at least two points, so the first measured
        // step must be 8 or lower.
        if (c.FirstMeasStep == 0 || c.FirstMeasStep >= 9) {
            text = QStringLiteral("Autocurrent alignment has no measurable low-range steps; nothing was saved.");
            code = 1;
            return;
        }
        float offset = 0.0f;
        AcFitLine(c.FirstMeasStep, 9, offset);
        const float m = c.AlignSlope;
        // The offset limit without a booster is 1.1 % of CurrHi, 0.55 at 50; with a booster it is
        // ten times that. The slope may be off by a fifth either way.
        const float tol = float(State().Sys.CurrHi) * 0.11f / (BoosterRated() ? 1.0f : 10.0f);
        if (m < 0.8f || m > 1.2f || std::fabs(offset) > tol) {
            text = QStringLiteral("Hardware Problem in autocurrent alignment. ") + kCrLf + QStringLiteral("Diagnostics: ") +
                   VB::Format(Variant(m), "0.00") + QStringLiteral("  ") + VB::Format(Variant(c.HiRangeOffset), "0.00") +
                   QStringLiteral("  ") + VB::Format(Variant(offset), "0.00");
            code = 1;
            return;
        }
        if (!BoosterRated()) {
            if (c.HiCorrectionPending) {
                // The high range's offset refitted with the slope just found,
                // so both ranges share one slope (the fit with the ladder's
                // starting slope would carry its error into the offset).
                float hiOffset = 0.0f;
                AcFitLine(10, c.LastHighStep, hiOffset);
                c.HiRangeOffset = hiOffset;
                SF(17) += hiOffset * SF(18);
            }
            // The fit is relative to the factors in force during the ladder, so offsets are scaled
            // by the old slope and must be added before it changes. With an old slope of 1.02, a
            // fitted 1.01 and an offset of 0.1, factor 16 grows by 0.102 and the slope becomes
            // 1.0302.
            SF(16) += offset * SF(18);
            SF(18) = m * SF(18);
            // The active offset is that of the range the I port is on.
            SF(10) = SF(6) == SF(13) ? SF(17) : SF(16);
        } else {
            // The same order holds for the booster: the offset uses the old slope.
            SF(19) += offset * SF(20);
            SF(20) = m * SF(20);
            if (!SaveBoosterScale()) {
                text = QStringLiteral("Error in AcAlignSave: the booster file could not be written.");
                code = 1;
            }
        }
        c.HiCorrectionPending = false;
        Status()[kICalStatAutoI] = 1;
        if (code == 0) text = QStringLiteral("Autocurrent alignment was successfull !!!");
        if (!UpdateCalStatus()) {
            text = QStringLiteral("Error in AcAlignSave: the system parameter file could not be written.");
            code = 1;
        }
    } catch (...) {
        text = ErrorText::ErrorInCurrent(QStringLiteral("AcAlignSave"));
        code = 1;
    }
}

// ---------------------------------------------------------------------------
// Wind tunnel
// ---------------------------------------------------------------------------

void SetCalWindSpeed(int16_t speedType, float flow) {
    auto& c = Ctx();
    // The set speed is remembered as a whole number, which SaveWindCal calculates with, while the
    // tunnel gets the value as given.
    const int16_t v = int16_t(VB::RoundHalfEven(flow));
    (speedType == kICWindSpeedLow ? c.LowSetSpeed : c.HighSetSpeed) = v;
    modOps::SetSerialWindSpeed(flow, 0);
}

void SetWindReading(int16_t speedType, float flow) {
    auto& c = Ctx();
    (speedType == kICWindSpeedLow ? c.LowReading : c.HighReading) = flow;
}

// Finds slope and offset from two set speeds and their two readings. Both are checked before
// either is stored, so an error text from a check means the old calibration still applies. An
// empty text means success.
QString SaveWindCal() {
    auto& c = Ctx();
    auto& b = State().Booster;
    try {
        const float span = c.HighReading - c.LowReading;
        if (span == 0.0f) return QStringLiteral("Division by zero");
        // Sets of 800 and 200 read as 810 and 205, with slope 0.01 and offset 0, give 0.01 * 600 /
        // 605 = 0.009917.
        const float slope = b.AirFlowSlope * float(c.HighSetSpeed - c.LowSetSpeed) / span;
        // The offset makes the high reading land on its set point: in the same example 8 - 810 *
        // 0.009917 = -0.033, which is within the limits.
        const float offset = float(c.HighSetSpeed) * b.AirFlowSlope + b.AirFlowOffset - c.HighReading * slope;
        if (slope < 0.0095f || slope > 0.010499999f)
            return QStringLiteral("Error: Air Flow Slope is out of range: ") + VB::CStr(Variant(slope));
        if (offset < -0.2f || offset > 0.05f)
            return QStringLiteral("Error: Air Flow Offset is out of range: ") + VB::CStr(Variant(offset));
        b.AirFlowSlope = slope;
        b.AirFlowOffset = offset;
        const bool ok = modIo::WriteWindTunnelCal();
        // The flag follows the file: after a failed write the new values are in use in memory, but
        // the calibration is not marked as good.
        State().Sys.SysInfo.set(kSysInfoAirFlowCalOk, Variant(ok));
        if (!ok) return QStringLiteral("Error: the wind-tunnel calibration file could not be written.");
        return QString();
    } catch (...) {
        return ErrorText::ToVBError(std::current_exception()).Description();
    }
}

bool ResetWindCal() {
    auto& b = State().Booster;
    b.AirFlowSlope = 0.01f;
    b.AirFlowOffset = 0.05f;
    return modIo::WriteWindTunnelCal();
}

// ---------------------------------------------------------------------------
// Sense channels
// ---------------------------------------------------------------------------

void ICalSenseRefs(float vd[4], float rref[4], const int16_t i[4]) {
    // Elements 1 to 3 are filled, one per sense current; element 0 is left alone. An unset
    // resistance falls back to 102.5.
    double base = SysParam(kSp_RdsOnTjFets);
    if (base == 0.0) base = 102.5;
    for (int k = 1; k <= 3; ++k) {
        // A base above 102.5 is lowered with the current: 110 at 10 mA gives 110 * 0.991 = 109.01.
        // A lower base is used as it is.
        rref[k] = base <= 102.5 ? float(base) : float(base * (1.001 - 0.001 * i[k]));
        switch (i[k]) {
        case 1: vd[k] = 0.673f; break;
        case 10: vd[k] = 0.784f; break;
        case 20: vd[k] = 0.815f; break;
        case 50: vd[k] = 0.855f; break;
        default: vd[k] = 0.75f; break;
        }
    }
}

// Calibrates one offset, factor 24, that is shared by eight channels at three sense currents. A
// coarse screen at current 2 gives a first offset, then three passes over the currents refine the
// model, refine the offset and judge the result. False means stopped early, without usable
// results; true means the grid is filled, and the message holds the verdict, which may still be a
// fault.
bool ICalSenseCh(SenseCalGrid& results, QString& msg) {
    auto& s = State();
    auto& c = Ctx();
    results.assign(9, std::vector<SenseCalCell>(4));
    s.Calib.SenseReadTable = VBArray(VarType::Single, 1, 8, 1, 3);
    VBArray& table = s.Calib.SenseReadTable;
    msg.clear();
    // Kept so that a failed or verifying pass can put it back. The early stops come before the
    // factor is changed and need no restoring.
    const float offset0 = SF(24);
    auto stopEarly = [&]() {
        modOps::SetSafeState(1);
        return false;
    };
    const double param[4] = {0, SysParam(kSP_FixedSense1), SysParam(kSP_FixedSense2), SysParam(kSP_AdjSense)};
    if (param[3] / 100.0 > 20.0) {
        msg = QStringLiteral(" Sense currents higher than 20 mA cannot be calibrated. ");
        return stopEarly();
    }
    for (int k = 1; k <= 3; ++k)
        if (param[k] < 50.0) {
            // 0 mA cannot be modelled: the nominal voltage divides by the current.
            msg = QStringLiteral(" Sense currents below 0.5 mA cannot be calibrated. ");
            return stopEarly();
        }
    const float tol = 0.02f;
    int16_t I[4];
    double Rs[4];
    for (int k = 1; k <= 3; ++k) {
        // The parameters count hundredths of a milliamp, so 1000 is 10 mA; the series resistance
        // is then 54900 / 10 = 5490.
        I[k] = int16_t(VB::RoundHalfEven(param[k] / 100.0));
        Rs[k] = 54900.0 / (param[k] / 100.0);
    }
    float Vd[4], Rref[4];
    ICalSenseRefs(Vd, Rref, I);
    float y = 0.0f;
    double Vnom[4];
    // The expected voltage is that of a divider: 56 less the diode voltage, across the series and
    // reference resistance. At 10 mA with 102.5 this is 55.216 * 102.5 / 5592.5, about 1.012 V.
    // The correction y joins the reference resistance and is still 0 at the first call.
    auto nominal = [&]() {
        for (int k = 1; k <= 3; ++k)
            Vnom[k] = double(float((56.0f - Vd[k]) * (Rref[k] + y))) / (Rs[k] + Rref[k] + y);
    };
    nominal();
    auto& active = s.Tables.ActiveChIndex;
    // An earlier SetUp may have left a shorter list, and eight entries are written below.
    if (active.UBound() < 8) active = VBArray(VarType::Integer, 1, 30);
    auto setCompliance = [&](int16_t hi) {
        s.Regs.Compliance = hi;
        bool force = false;
        modOps::SetSenseRegister(force);
    };
    auto readPoint = [&](int16_t pt) {
        float temp = 0.0f;
        bool readTc = false;
        int16_t status = 0;
        QString m;
        modTestCalib::ReadCalChannels(temp, pt, 8, readTc, status, m);
    };
    // Reads the eight channels at each current into the column of the same number. Compliance goes
    // high for an expected voltage above 1.9 and must be set before the sense register is written.
    auto readPass = [&]() {
        for (int k = 1; k <= 3; ++k) {
            s.Regs.Compliance = Vnom[k] > 1.9 ? 1 : 0;
            s.Setup.SetupVals.set(4, Variant(int16_t(k - 1)));
            bool force = false;
            modOps::SetSenseRegister(force);
            readPoint(int16_t(k));
        }
    };
    double dev[9][4] = {};
    int count[4] = {}, faults = 0;
    double E[4] = {}, F[4] = {}, EA = 0.0;
    // Compares the table with the expected voltages. A deviation within the tolerance times w goes
    // into the mean; the others count as faults and stay out of it, so one dead channel does not
    // shift the offset.
    auto evaluate = [&](double w) {
        double sum[4] = {};
        faults = 0;
        for (int k = 1; k <= 3; ++k) {
            count[k] = 0;
            for (int ch = 1; ch <= 8; ++ch) {
                dev[ch][k] = (double(table.at<float>(ch, k)) - Vnom[k]) / Vnom[k];
                if (std::fabs(dev[ch][k]) < tol * w) {
                    sum[k] += dev[ch][k];
                    ++count[k];
                } else {
                    ++faults;
                }
            }
            const double mean = count[k] > 0 ? sum[k] / count[k] : 0.0;
            // The mean deviation becomes a voltage error with a load of 100: 0.01 at 10 mA gives
            // 0.01 V. F is the same error as a resistance, here 1.
            E[k] = mean * 100.0 * I[k] / 1000.0;
            F[k] = E[k] / (I[k] / 1000.0);
        }
        double num = 0.0;
        int n = 0;
        for (int k = 1; k <= 3; ++k) {
            num += count[k] * E[k];
            n += count[k];
        }
        // The mean over the three currents, weighted by the number of good channels at each. With
        // no good channel it is 0 and the offset stays.
        EA = n > 0 ? num / n : 0.0;
    };

    // The calibrator's loads are read at the sense source's currents.
    s.Instr.SenseOn = true;
    modOps::SetSafeState(1);
    modOps::SetPowerEnableLine(0);
    for (int i = 1; i <= 8; ++i) active.at<int16_t>(i) = int16_t(i);
    s.Calib.NumActiveCh = 8;
    // Selection 1 is the second current, although the reading goes into column 1. The screens
    // below therefore compare column 1 with the expected voltage of current 2.
    s.Setup.SetupVals.set(4, Variant(int16_t(1)));
    setCompliance(1);
    readPoint(1);
    // First screen: the channels within 10 % of the nominal voltage at current 2.
    double d[9];
    int n1 = 0;
    double dsum = 0.0;
    for (int ch = 1; ch <= 8; ++ch) {
        d[ch] = std::fabs(double(table.at<float>(ch, 1)) - Vnom[2]) / Vnom[2];
        if (d[ch] < 5.0 * tol) {
            ++n1;
            dsum += d[ch];
        }
    }
    if (n1 == 0) {
        msg = QStringLiteral("System Fault: Readings are out-of-range. Check connection to Calibrator!!");
        modSounds::AlarmTone();
        return stopEarly();
    }
    // Second screen: channels within 2 % of the average deviation. A channel that passed the wide
    // limit but lies apart from the rest no longer affects the offset.
    const double a = dsum / n1;
    int n2 = 0;
    double vsum = 0.0;
    for (int ch = 1; ch <= 8; ++ch)
        if (std::fabs(a - d[ch]) < tol) {
            ++n2;
            vsum += table.at<float>(ch, 1);
        }
    if (n2 == 0) {
        msg = QStringLiteral("System Fault: Readings at ") + VB::Format(Variant(I[2]), "#") +
              QStringLiteral(" mA sense current are out-of-range.");
        modSounds::AlarmTone();
        return stopEarly();
    }
    // The offset takes up the whole difference between measured and expected voltage: -2.475 with
    // a mean of 1.022 against 1.012 gives -2.465. Outside the narrow band nothing is stored, and a
    // value near zero leads to the board message instead of the calibrator one.
    const float candidate = float(SF(24) + (vsum / n2 - Vnom[2]));
    if (candidate > -2.52f && candidate < -2.44f) {
        SF(24) = candidate;
    } else {
        msg = QStringLiteral("Tj Amp-Offset out-of-range at ") + VB::Format(Variant(candidate), "0.0000") +
              QStringLiteral(" V. ") + kCrLf +
              (candidate > -0.1f && candidate < 0.1f ? QStringLiteral("KB7 Board Failure.")
                                                      : QStringLiteral("Kestrel 7 Calibrator Failure."));
        return stopEarly();
    }
    readPass();
    // Twice the tolerance for this pass, as the model has not been refined yet.
    evaluate(2.0);
    // With more than four good channels at the third current, 90 % of its resistance error goes
    // into the model, and the expected voltages are computed again.
    if (count[3] > 4) {
        y = float(0.9 * F[3]);
        nominal();
    }
    readPass();
    evaluate(1.0);
    // The last correction is limited: with the factor 2.5 the offset moves by 0.0125 at most.
    if (std::fabs(EA) > 0.005) EA = EA > 0 ? 0.005 : -0.005;
    SF(24) = float(SF(24) + 2.5 * EA);
    // Read again because the offset has changed; this pass gives the verdict and the figures in
    // the grid.
    readPass();
    evaluate(1.0);
    const QString pct = QString::number(int(tol * 100.0f + 0.5f));
    // Eight channels at three currents make 24, so each reading failed.
    if (faults == 24) {
        msg = QStringLiteral("All channels inoperative or unconnected - check sense cable connection. ");
        modSounds::AlarmTone();
    } else if (faults == 0) {
        msg = QStringLiteral("All channels within ") + QStringLiteral("±") + pct + TolText();
        // A verification keeps the offset it found in memory only; with a
        // booster the status item is the booster current, which this pass
        // does not calibrate.
        if (c.Mode == kICalModeAdjust && AccType() != 1) {
            Status()[kICalStatSenseChBoostI] = 1;
            UpdateCalStatus();
        }
        // Eight faults, all at the third current, mean that the two fixed currents are good on
        // each channel, which points to the setting of the adjustable one.
        modSounds::DoubleRiseTone();
    } else if (count[3] == 0 && faults == 8) {
        msg = QStringLiteral("Adjustable Sense Current jumper is incorrectly set.");
        modSounds::AlarmTone();
    } else {
        msg = QStringLiteral("Sense channel faults detected. Some channels exceed ") + pct +
              TolText();
        modSounds::AlarmTone();
    }
    for (int ch = 1; ch <= 8; ++ch)
        for (int k = 1; k <= 3; ++k) {
            SenseCalCell& cell = results[size_t(ch)][size_t(k)];
            // Deviations of up to 10 % are shown with one decimal, larger ones as whole percent.
            cell.CellText = Fixed(100.0 * dev[ch][k], std::fabs(dev[ch][k]) <= 0.1 ? 1 : 0) + QStringLiteral("%");
            cell.OutOfTol = std::fabs(dev[ch][k]) > tol;
        }
    // A failed or verifying pass leaves the offset as it found it.
    if (faults > 0 || c.Mode != kICalModeAdjust) SF(24) = offset0;
    // The sense circuit ends every pass in its safe state.
    modOps::SetSafeState(1);
    return true;
}

// ---------------------------------------------------------------------------
// Verification report
// ---------------------------------------------------------------------------

QString NewVerifyFileName() { return FirstFreeName(QStringLiteral("KS7Ver")); }

// Writes the opening of the report with the instrument's identity and the calibrator numbers, a
// zero number being shown as not specified. The thermocouple calibrator is listed only without a
// booster. An error comes back as text, and VerifyPrint then leaves the header pending.
bool WriteVerifyHdr(QString& text) {
    text.clear();
    try {
        const auto& c = Ctx();
        const auto& info = State().Sys.SysInfo;
        const bool booster = BoosterRated();
        const QString stars = Blanks(3) + QString(71, QLatin1Char('*'));
        const QString prefix = booster ? QStringLiteral("   Booster ") : QStringLiteral("   Kestrel 5/6 ");
        auto num = [](int32_t v) { return v == 0 ? QStringLiteral("None specified.") : QString::number(v); };
        const QDateTime now = Clock::Now();
        QStringList lines{QString(), stars,
                          QStringLiteral("   *********   ") + QStringLiteral("Kestrel 7") +
                              QStringLiteral(" Instrument Verification of Calibration   *********"),
                          stars, QString(),
                          QStringLiteral("   Model/Serial No.: ") + VB::CStr(State().Sys.SysParams.get(kSp_AnalyzerModel)) +
                              QStringLiteral(" ") + VB::CStr(info.get(kSysInfoSerialNum)),
                          QStringLiteral("   Date/time: ") + VB::Format(Variant::Date(now), "mm-dd-yyyy") +
                              QStringLiteral(" / ") + VB::Format(Variant::Date(now), "hh:nn:ss") + QStringLiteral("  ") +
                              State().Core.QuorvaneVersionNum,
                          QStringLiteral("   Last Analyzer Calibration: ") + VB::CStr(info.get(kSysInfoCalData)),
                          prefix + QStringLiteral("Calibrator Serial No.: ") + num(c.CalSerial),
                          prefix + QStringLiteral("Calibrator Cert. No.: ") + num(c.CalCert)};
        if (!booster) {
            lines << QStringLiteral("   Thermocouple Calibrator Serial No.: ") + num(c.TcSerial);
            lines << QStringLiteral("   Thermocouple Calibrator Cert. No.: ") + num(c.TcCert);
        }
        AppendLines(c.ReportPath, lines);
        return true;
    } catch (...) {
        text = QStringLiteral("Error in modInstCal.WriteVerifyHdr: ") +
               ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

// Writes the section heading for the current item with columns to suit it: three currents for the
// sense channels, before and after for the thermocouples, and reading against reference for the
// rest. An unknown item returns false without a text.
bool WriteVerifyDetailHdr(const QString& extra, QString& text) {
    text.clear();
    try {
        const auto& c = Ctx();
        const double limit = SysParam(kSP_CurrLimit), booster = SysParam(kSP_BoosterCurr);
        const QString pm = QStringLiteral("±");
        QString title, maxDev;
        switch (c.Item) {
        case 1: title = "Vport Voltage"; maxDev = " (0.2% +.013 V)"; break;
        case 2:
        case 6:
            title = c.Item == 2 ? "Vport Current" : "Iport Current";
            // With a limit of 50 this prints 0.100 A for the high range and 0.025 A for the low
            // one, the figures MaxVerifyDeviation judges by.
            maxDev = Fixed(0.002 * limit, 3) + QStringLiteral(" A hi-range, ") + pm + Fixed(0.0005 * limit, 3) +
                   QStringLiteral(" A lo-range)");
            break;
        case 5: title = "Iport Voltage"; maxDev = " (0.2% +.013 V)"; break;
        case 7: title = "Booster Current"; maxDev = Fixed(0.002 * booster, 2) + QStringLiteral(" A)"); break;
        case 10:
            title = "Auto-Current Alignment";
            maxDev = Fixed(0.02 * (booster > 0 ? booster : limit), 2) + QStringLiteral(" A)");
            break;
        case 8: title = "Tj Sense Channels"; break;
        case 3: title = "Thermocouple Calibration"; break;
        default: return false;
        }
        QStringList lines{QString(), QString(), Blanks(18) + QStringLiteral(">>> ") + title + QStringLiteral(" <<<"),
                          QString()};
        if (c.Item == 8) {
            auto mA = [](double p) {
                // Padded and cut to eight characters, so each current stands above its column of
                // dashes.
                return (VB::Format(Variant(int32_t(VB::RoundHalfEven(p / 100.0))), "#") + QStringLiteral(" mA      ")).left(8);
            };
            lines << Blanks(3) + extra << QString()
                  << Blanks(31) + mA(SysParam(kSP_FixedSense1)) + mA(SysParam(kSP_FixedSense2)) +
                         QString::number(int32_t(VB::RoundHalfEven(SysParam(kSP_AdjSense) / 100.0))) + QStringLiteral(" mA")
                  << Blanks(31) + QStringLiteral("----    ----    ----");
        } else if (c.Item == 3) {
            lines << QStringLiteral("   ---------     -----------          -----------          -----------  ")
                  << QStringLiteral("   Reference      Tr Dev(ºC)           Ts Dev(ºC)           Tt Dev(ºC)  ")
                  << QStringLiteral("   Temp (ºC)     Pre      Post        Pre      Post        Pre      Post")
                  << QStringLiteral("   --------     -----    -----       -----    -----       -----    -----");
        } else {
            // The comparison lines end with the verdict against that deviation.
            const QString dashes = QStringLiteral("   ---------       -------       -------       ------       -------");
            lines << Blanks(9) + QStringLiteral("(Maximum specified deviation: ") + pm + maxDev << QString() << dashes
                  << (c.Item == 10 ? QStringLiteral("   Commanded:      Actual:       % Dev.:        Dev:       Result:")
                                   : QStringLiteral("   Reported:       Actual:       % Dev.:        Dev:       Result:"))
                  << dashes;
        }
        AppendLines(c.ReportPath, lines);
        return true;
    } catch (...) {
        text = QStringLiteral("Error in modInstCal.WriteVerifyDetailHdr: ") +
               ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

// The largest deviation that still passes, in the unit of the item. For a voltage it depends on
// the reference: 10 V allows 0.02 + 0.013 = 0.033 V. Current items use a fixed share of the limit
// or booster rating.
double MaxVerifyDeviation(double reference) {
    const auto& c = Ctx();
    const double limit = SysParam(kSP_CurrLimit), booster = SysParam(kSP_BoosterCurr);
    switch (c.Item) {
    case 1:
    case 5: return 0.002 * std::fabs(reference) + 0.013;
    case 2:
    case 6: {
        // The range the port measured in: its relay code.
        const bool low = c.RelayCode == (c.Item == 2 ? 251 : 250);
        return (low ? 0.0005 : 0.002) * limit;
    }
    case 7: return 0.002 * booster;
    case 10: return 0.02 * (booster > 0 ? booster : limit);
    // Without a specified deviation the limit is infinite and the comparison always passes.
    default: return HUGE_VAL;
    }
}

// Prints one comparison with its verdict. The report header is written before the first line, and
// a section heading whenever the command has changed, so the caller need not arrange either.
bool VerifyPrint(QString& text) {
    text.clear();
    auto& c = Ctx();
    if (c.ReportHdrPending) {
        if (!WriteVerifyHdr(text)) return false;
        c.ReportHdrPending = false;
    }
    if (c.CurCmd != c.PrevCmd) {
        c.PrevCmd = c.CurCmd;
        if (!WriteVerifyDetailHdr(QString(), text)) return false;
    }
    try {
        const float r = c.LastReading;
        // The alignment compares with the commanded current, the other items with the reference
        // entered by the user.
        const float a = c.Item == 10 ? c.CmdAmps : c.Entered;
        int d = 4;
        // One digit more than on display: 25 gives 3 decimals and 2.5 gives 4. Readings of 0.1 or
        // less keep 4, which avoids the logarithm of zero.
        if (r > 0.1f) d = 4 - int(std::floor(std::log10(1.001 * double(r))));
        const QString R = Fixed(r, d);
        const QString A = Fixed(a, c.Item == 10 ? 1 : d);
        const float dv = r - a;
        const QString D = Fixed(dv, 4);
        // Each value in a column of its own width, whatever its decimals,
        // so that every line stands under the column heads.
        const QString first = (c.Item == 10 ? A : R).leftJustified(16);
        const QString second = (c.Item == 10 ? R : A).leftJustified(12);
        // The small allowance keeps a deviation that sits on the limit from failing through
        // rounding. A reading of 10.02 against 10.00 deviates by 0.02, within 0.033, and passes.
        const QString verdict = std::fabs(double(dv)) <= MaxVerifyDeviation(a) + 1e-6 ? QStringLiteral("Pass")
                                                                                       : QStringLiteral("Fail");
        const int devWidth = 12;
        QString line;
        if (a == 0.0f) {
            // No reference: the deviation cannot be a percentage of it.
            line = Blanks(3) + first + second + Blanks(8) + QStringLiteral(" ") + Blanks(7) +
                   D.leftJustified(devWidth) + verdict + QStringLiteral("   (reference 0: no % deviation)");
        } else {
            const QString P = (Blanks(5) + Fixed(double(dv) * 100.0 / double(a), 2)).right(8);
            line = Blanks(3) + first + second + P + QStringLiteral("%") + Blanks(7) +
                   D.leftJustified(devWidth) + verdict;
        }
        AppendLines(c.ReportPath, {line});
        return true;
    } catch (...) {
        text = QStringLiteral("Error in modInstCal.VerifyPrint: ") +
               ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

// Prints the grid of ICalSenseCh, one line per channel, and returns an error text or an empty one.
// For a repeated command a blank line takes the place of the heading. The sizes are checked, so a
// smaller grid prints fewer lines.
QString VerifySensePrint(const SenseCalGrid& grid, const QString& text) {
    auto& c = Ctx();
    QString err;
    if (c.ReportHdrPending) {
        if (!WriteVerifyHdr(err)) return err;
        c.ReportHdrPending = false;
    }
    try {
        QStringList lines;
        if (c.CurCmd != c.PrevCmd) {
            c.PrevCmd = c.CurCmd;
            if (!WriteVerifyDetailHdr(text, err)) return err;
        } else {
            lines << QString();
        }
        for (int i = 1; i <= 8 && size_t(i) < grid.size(); ++i) {
            QString line = Blanks(3) + QStringLiteral("Channel ") + QString::number(i) + QStringLiteral(" deviations:") + Blanks(3);
            for (int j = 1; j <= 3 && size_t(j) < grid[size_t(i)].size(); ++j)
                line += Blanks(4) + grid[size_t(i)][size_t(j)].CellText;
            lines << line;
        }
        AppendLines(c.ReportPath, lines);
        return QString();
    } catch (...) {
        return QStringLiteral("Error in modInstCal.VerifySensePrint: ") +
               ErrorText::ToVBError(std::current_exception()).Description();
    }
}

// ---------------------------------------------------------------------------
// Certificate
// ---------------------------------------------------------------------------

void WriteCalCert(int16_t kind, int32_t calCert, int32_t calSerial, int32_t tcSerial, int32_t tcCert, int32_t, int32_t,
                  int32_t, int32_t, const QString& owner, const QString& performer, QString& path, int32_t boosterSerial,
                  QString& msg) {
    msg.clear();
    // This kind gets no certificate here: path stays as it was and the message is empty.
    if (kind == kCalTypeCalibrator) return;
    auto& c = Ctx();
    // Declared outside the try block so that the handler can close a file left open by an error.
    VB::TextFile f;
    try {
        c.CalSerial = calSerial;
        c.CalCert = calCert;
        QString certNo = modNumeric::GetDateCode();
        const int acc = AccType();
        const auto& info = State().Sys.SysInfo;
        const QString modelText = acc == 0
            ? QStringLiteral("Kestrel 7") + QStringLiteral(" Zuzedor Ararurer ") + QStringLiteral("(") +
                  VB::CStr(info.get(kSysInfoKs7Model)) + QStringLiteral(") ")
            : QStringLiteral("Kestrel 7") + QStringLiteral(" Zuzedor Ararurer Power Booster ") + QStringLiteral("(") +
                  VB::CStr(info.get(kSysInfoKs7Model)) + QStringLiteral(") ");
        const QString base = acc == 0 ? QStringLiteral("KS7CAL") : QStringLiteral("BOOSTCAL");
        // The analyzer's own serial number comes from the system data; a booster's is handed in by
        // the caller.
        const int32_t serial = acc == 0 ? VB::CLng(info.get(kSysInfoSerialNum)) : boosterSerial;
        // Only the items this configuration requires are listed and counted.
        bool complete = true;
        for (int i = 0; i <= 8; ++i)
            if (ItemRequired(i) && Status()[i] != 1) complete = false;
        // An incomplete calibration is still documented, but this text takes the place of the
        // certificate number.
        if (!complete) certNo = QStringLiteral(">> incomplete calibration <<");
        path = FirstFreeName(base);
        f.Open(path, VB::OpenMode::Output);
        const QString stars = Blanks(3) + QString(71, QLatin1Char('*'));
        f.PrintLine(stars);
        f.PrintLine(QStringLiteral("   ***********  C A L I B R A T I O N   C E R T I F I C A T E  ***********"));
        f.PrintLine(stars);
        f.PrintLine(QString());
        for (int i = 0; i <= 8; ++i) {
            if (!ItemRequired(i)) continue;
            // Dots fill each label up to column 42, so the results stand below one another.
            const QString head = (Blanks(14) + c.StatusLabels[size_t(i)].trimmed() + QStringLiteral(" ") + QString(50, '.')).left(42);
            f.PrintLine(head + (Status()[i] == 1 ? QStringLiteral(" Calibration complete") : QStringLiteral(" >> NOT CALIBRATED <<")));
        }
        f.PrintLine(QString());
        f.PrintLine(AtColumn(10, QStringLiteral("Instrument model:  ") + modelText));
        // A number that is not negative gets a blank where the sign would be.
        f.PrintLine(AtColumn(10, QStringLiteral("Instrument serial #:  ") + (serial < 0 ? QString::number(serial)
                                                                                       : QStringLiteral(" ") + QString::number(serial)) +
                                     QStringLiteral(" ")));
        f.PrintLine(AtColumn(10, QStringLiteral("Instrument manufacturer:  Brannock Labs Inc.")));
        const QDateTime now = Clock::Now();
        // Today's date appears only on a complete calibration. An incomplete one shows the
        // analyzer's last stored date, and for a booster no date at all.
        if (complete)
            f.PrintLine(AtColumn(10, QStringLiteral("Calibration date/time:  ") + VB::Format(Variant::Date(now), "Short Date") +
                                         QStringLiteral(" / ") + VB::Format(Variant::Date(now), "Long Time") +
                                         QStringLiteral("  ") + State().Core.QuorvaneVersionNum));
        else if (acc == 0)
            f.PrintLine(AtColumn(10, QStringLiteral("Last Calibration date:  ") + VB::CStr(info.get(kSysInfoCalData)) +
                                         QStringLiteral("  ") + State().Core.QuorvaneVersionNum));
        f.PrintLine(AtColumn(10, QStringLiteral("Calibration interval:  ") + QStringLiteral("6 months")));
        f.PrintLine(AtColumn(10, QStringLiteral("Calibration Certification No.:  ") + certNo));
        // Serial and certificate number are printed as a pair; when one of them is missing,
        // neither appears.
        if (calSerial > 0 && calCert > 0) {
            f.PrintLine(AtColumn(10, (acc == 0 ? QStringLiteral("Kestrel 7") + QStringLiteral(" Calibrator Serial No.:  ")
                                              : QStringLiteral("Booster Calibrator Serial No.:  ")) +
                                         VB::Format(Variant(calSerial), "#")));
            f.PrintLine(AtColumn(10, (acc == 0 ? QStringLiteral("Kestrel 7") + QStringLiteral(" Calibrator Cert. No.:  ")
                                              : QStringLiteral("Booster Calibrator Cert. No.:  ")) +
                                         VB::Format(Variant(calCert), "#")));
        }
        if (acc == 0 && tcSerial > 0 && tcCert > 0) {
            f.PrintLine(AtColumn(10, QStringLiteral("TC Calibrator Serial No.:  ") + VB::Format(Variant(tcSerial), "#")));
            f.PrintLine(AtColumn(10, QStringLiteral("TC Calibrator Cert. No.:  ") + VB::Format(Variant(tcCert), "#")));
        }
        if (!owner.isEmpty()) {
            // The owner may span several lines. The first follows its label, and the others start
            // at column 29, below the first one's text. A blank last piece, left by a closing line
            // break, is dropped, while blank lines in between are kept.
            const QStringList pieces = owner.split(kCrLf);
            for (int i = 0; i < pieces.size(); ++i) {
                if (i == 0) f.PrintLine(AtColumn(10, QStringLiteral("Instrument owner:  ") + pieces[0]));
                else if (i < pieces.size() - 1 || !pieces[i].isEmpty()) f.PrintLine(AtColumn(29, pieces[i]));
            }
        }
        f.PrintLine(AtColumn(10, QStringLiteral("Calibration performed by:  ") + performer));
        for (int i = 0; i < 4; ++i) f.PrintLine(QString());
        f.PrintLine(AtColumn(38, QStringLiteral("_________________________ (signed)")));
        f.PrintLine(QString());
        f.PrintLine(QString());
        f.PrintLine(QStringLiteral("          (Calibration Verifications can be attached to show cal-data)"));
        f.PrintLine(stars);
        f.Close();
    } catch (...) {
        if (f.IsOpen()) f.Close();
        msg = ErrorText::ErrorInCurrent(QStringLiteral("WriteCalCert"));
        modUtils::LogTest(msg);
    }
}

// ---------------------------------------------------------------------------
// Scale reset
// ---------------------------------------------------------------------------

void ResetAnalyzerScale(float amps, float voltLimit) {
    // Puts the analyzer's factors back to their starting values for a given current and voltage
    // limit, in memory only. The thermocouple offsets are marked as absent along with them.
    auto& s = State().Sys;
    s.TcOffsetPresent[1] = s.TcOffsetPresent[2] = s.TcOffsetPresent[3] = false;
    s.SysInfo.set(kSysInfoTcCalOk, Variant(false));
    s.SysParams.set(kSP_CurrLimit, Variant(amps));
    auto set = [&](int i, float v) { SF(i) = v; };
    set(0, 40); set(3, 40); set(4, 40);
    set(21, 0); set(22, 0); set(23, 0);
    set(24, -2.475f);
    set(7, 0.125f);
    set(10, 0);
    set(11, 1);
    set(16, 0); set(17, 0);
    set(18, 1);
    // The current factors follow the limit: 50 A gives 10 for the high ranges and 1 for the low
    // ones. The active factors 2 and 6 equal the high-range ones, which the readings take as the
    // sign of the high range.
    const float r = amps / 5.0f;
    set(9, r); set(13, r); set(2, r); set(6, r);
    set(8, r / 10.0f); set(12, r / 10.0f);
    // The voltage factor used for a limit other than 20, 30 or 100; both ports get the same one.
    float v = 5.4333f;
    if (voltLimit == 20.0f) v = 2.0f;
    else if (voltLimit == 30.0f) v = 3.003f;
    else if (voltLimit == 100.0f) v = 10.0827f;
    set(1, v); set(5, v);
}

// Sets the booster's factors back, takes its current sense from the shunt size, and writes the
// booster file at once, whatever the caller's choice about the system parameter file.
void ResetBoosterScale(float amps) {
    auto& s = State();
    s.Sys.SysParams.set(kSP_BoosterCurr, Variant(amps));
    auto& bp = s.Booster.BoosterParams;
    SF(14) = VB::CSng(bp.get(kBFP_ShuntSize)) / 5.0f;
    SF(15) = 1.0f;
    SF(19) = 0.0f;
    SF(20) = 1.0f;
    bp.set(kBFP_CalDate, Variant(kNotCalibrated));
    bp.set(kBFP_PwrIPortISense, Variant(SF(14)));
    // The record gets the factors just set, so the table and the file agree.
    bp.set(kBFP_NullServoBias, Variant(SF(15)));
    bp.set(kBFP_PwrICmdOffset, Variant(SF(19)));
    bp.set(kBFP_PwrICmdSlope, Variant(SF(20)));
    modIo::ReadWriteBoosterFile(false, amps);
}

void ResetCalScale(int32_t resetType, const Variant& values) {
    // Elements 1 to 4 hold the write flag, the analyzer current, the booster current and the
    // voltage limit. They are converted before anything is changed, so an unreadable value throws
    // with the scales still untouched.
    const VBArray& a = values.array();
    const bool write = VB::CBool(a.get(1));
    const float analyzerAmps = VB::CSng(a.get(2));
    const float boosterAmps = VB::CSng(a.get(3));
    const float voltLimit = VB::CSng(a.get(4));
    auto& info = State().Sys.SysInfo;
    switch (resetType) {
    case kICResetAll:
        ResetAnalyzerScale(analyzerAmps, voltLimit);
        info.set(kSysInfoCalData, Variant(kNotCalibrated));
        ResetBoosterScale(boosterAmps);
        break;
    case kICResetAnalyzer:
        ResetAnalyzerScale(analyzerAmps, voltLimit);
        info.set(kSysInfoCalData, Variant(kNotCalibrated));
        break;
    case kICResetBooster:
        ResetBoosterScale(boosterAmps);
        break;
    // The scale factors stay; the calibration date alone is set back.
    case kICResetVolt:
        info.set(kSysInfoCalData, Variant(kNotCalibrated));
        break;
    default:
        break;
    }
    if (write) modIo::WriteSysParamFile();
    // After each kind of reset the items count as open. Those not required get their -1 again from
    // ICalSetUp.
    for (auto& st : State().Calib.CalStatus) st = 0;
}

} // namespace modInstCal
