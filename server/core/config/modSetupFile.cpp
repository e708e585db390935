/*
 * Loads and stores a setup as a text file of sections and keys. ReadWriteSetupFile checks the
 * name, builds the path and hands over to ReadSetup or WriteSetup; whatever they throw ends there
 * as a log entry and a result of false. Reading first checks the file's structure, then converts
 * the keys into a local copy of the setup state, which replaces the shared one only at the end.
 * Writing collects all general key texts before it touches the file, and updates the shared state
 * only once the file is written. Both directions finish with PulseParamStep, which works on the
 * shared state and so has to run after it was replaced.
 */
#include "server/core/config/modSetupFile.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "platform/profile/Profile.h"
#include "server/core/ServerState.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modLists.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"

#include <vector>

namespace modSetupFile {

namespace {

// The reader, the writer and the structure check share these section names, so a changed spelling
// would make existing files look as if they lacked the section.
const QString kGen = QStringLiteral("General");
const QString kPP = QStringLiteral("PowerPulse");
const QString kHeat = QStringLiteral("Heating");
const QString kSurge = QStringLiteral("Surge");
const QString kCal = QStringLiteral("Calibration");
const QString kOffs = QStringLiteral("CalOffsetTemps");
const QString kRes = QStringLiteral("ResistanceTest");
const QString kDA = QStringLiteral("DieAttachCriteria");

// Takes the number at the start of a text and drops what follows, so "12.5 mA" gives 12.5.
double Lead(const QString& t) { return VB::Val(t); }
// Rounds to the nearest whole number, with halves going to the even neighbour (2.5 gives 2), and
// raises an overflow error outside the 16-bit range.
int16_t NearestInt(double d) { return VB::CInt(Variant(d)); }

// Text before and after the first comma; a value without one does not convert.
void SplitAtComma(const QString& v, QString& before, QString& after) {
    // Only the first comma splits: "1,2,3" gives "1" and "2,3", and ",5" gives an empty first
    // half. The callers decide what an empty half means.
    const int p = v.indexOf(QLatin1Char(','));
    if (p < 0) throw VBError::InvalidProcedureCall();
    before = v.left(p);
    after = v.mid(p + 1);
}

bool TextNumeric(const QString& t) { return VB::IsNumeric(Variant(t)); }
// A number as Single, cut to four digits; the digit limiter sees the Single's
// own decimal digits, not its binary expansion.
float CalValue(double x) {
    // The detour through text matters: 0.1 held as a Single widens to about 0.10000000149, while
    // its text brings back 0.1 for the limiter.
    const float f = VB::CSng(Variant(x));
    return modUtils::LimitDigits(Variant(VB::Val(VB::SingleText(f))), 4);
}

// The text of a number as written to the file: "." as decimal point always.
QString Num(const Variant& v) { return VB::CStr(v); }

// An unset half is written as "0", so a pair always has two halves around its comma, as
// SplitAtComma requires on the next read.
QString CalHalf(const Variant& v) {
    if (v.isEmpty()) return QStringLiteral("0");
    const QString t = VB::CStr(v);
    return t.isEmpty() ? QStringLiteral("0") : t;
}

// The pulse-parameter step after a read or a write.
void PulseParamStep(const QString& path) {
    auto& s = State();
    // The test type looked at here is the current one in the shared state, not the one passed to
    // ReadWriteSetupFile.
    if (s.Core.CurTestType != kTestPulse && s.Core.CurTestType != kTestSurge) return;
    bool upd = true;
    const float amps = VB::CSng(s.Setup.SetupVals.get(10));
    // Any text returned for the current level in field 10 ends the step, and both fields and the
    // file keep what they have.
    if (!modPowerPulse::PPParamDataStatus(amps, upd).isEmpty()) return;
    Profile::Batch batch(path);
    // Preload and gain go from the system and instrument state into fields 8 and 2 and then into
    // the file, so memory and file agree. ReadSetup takes field 2 from DevGain in [General], not
    // from PPGain.
    s.Setup.SetupVals.set(8, Variant(s.Sys.Preload));
    modIo::WriteIniKey(path, kPP, QStringLiteral("PPPreLoad"), Num(s.Setup.SetupVals.get(8)));
    s.Setup.SetupVals.set(2, Variant(s.Instr.ServoGain));
    modIo::WriteIniKey(path, kPP, QStringLiteral("PPGain"), Num(s.Setup.SetupVals.get(2)));
}

// The section of the setup file that holds the items of a test type.
QString OwnSection(int32_t testType) {
    // Pulse and power-cycle tests share one section. An empty result tells CheckSetupFile that the
    // type has no section of its own to look for.
    switch (testType) {
    case kTestResist: return kRes;
    case kTestPulse:
    case kTestPowerCycle: return kPP;
    case kTestHeatingChar: return kHeat;
    case kTestSurge: return kSurge;
    default: return QString();
    }
}

// Refuses a file that cannot be a setup written for the test type: empty,
// not text, without [General], or, for a test type, without [Calibration]
// (with all eight channels, the section is written whole) or the type's own
// section. Such files would otherwise read as a setup of zeros.
void CheckSetupFile(const QString& name, const QString& path, int32_t testType) {
    // Both helpers only build the error; the caller throws it. Error 75 carries the file name, and
    // damaged adds the reason to the same wording.
    auto refused = [&](const QString& what) {
        return VBError(75, QString(), QStringLiteral("File ") + name + QLatin1Char(' ') + what);
    };
    auto damaged = [&](const QString& why) { return refused(QStringLiteral("is damaged: ") + why); };
    const QString file = modFiles::OpenPath(path);
    const QString bytes = modIo::TextFileDamage(file);
    if (!bytes.isEmpty()) throw refused(bytes);
    if (!modIo::HasIniSection(file, kGen)) throw damaged(QStringLiteral("it has no [General] section"));
    // Without a test type the check ends here: readable text with a [General] section is enough.
    if (testType == kTestNone) return;
    if (!modIo::HasIniSection(file, kCal)) throw damaged(QStringLiteral("it has no [Calibration] section"));
    QStringList channels;
    for (int ch = 1; ch <= 8; ++ch) channels << QStringLiteral("Data%1").arg(ch);
    // The missing key shows where the section broke off: a file cut after Data5 is reported as
    // ending before Data6.
    const QString missing = modIo::FirstMissingKey(file, kCal, channels);
    if (!missing.isEmpty()) throw damaged(QStringLiteral("its [Calibration] section ends before ") + missing);
    const QString own = OwnSection(testType);
    if (!own.isEmpty() && !modIo::HasIniSection(file, own))
        throw damaged(QStringLiteral("it has no [") + own + QStringLiteral("] section"));
    if (testType != kTestResist) return;
    // A resistance test runs from the matrix or the list, the last sections
    // written: a file without them, or with one cut short, was cut off.
    auto whole = [&](const QString& sec, const QStringList& keys) {
        if (!modIo::HasIniSection(file, sec)) throw damaged(QStringLiteral("it has no [") + sec + QStringLiteral("] section"));
        const QString gone = modIo::FirstMissingKey(file, sec, keys);
        if (!gone.isEmpty())
            throw damaged(QStringLiteral("its [") + sec + QStringLiteral("] section ends before ") + gone);
    };
    // These keys have to match what modLists writes; a key listed here that the writer leaves out
    // would refuse every resistance setup.
    QStringList matrix = {QStringLiteral("ActiveChannels"), QStringLiteral("PwrCtrlUnits"), QStringLiteral("AirFlowUnits")};
    for (int r = 1; r <= 6; ++r) matrix << QStringLiteral("TestRow%1").arg(r);
    matrix << QStringLiteral("AirFlowValues") << QStringLiteral("WindLookup");
    whole(modLists::MatrixSection(), matrix);
    QStringList list = {QStringLiteral("AirFlowUnits"), QStringLiteral("TestMode"), QStringLiteral("PowerControlMode"),
                        QStringLiteral("TempLookup"),   QStringLiteral("WindLookup"), QStringLiteral("RelayLookup"),
                        QStringLiteral("RelayFile"),    QStringLiteral("NumTests")};
    // The list section is checked twice. The first pass makes sure NumTests is there before it is
    // read; the second adds the rows it promises, so NumTests=3 also requires Test1, Test2 and
    // Test3.
    whole(modLists::ListSection(), list);
    const double rows = modIo::KeyNumber(modIo::ReadIniKey(file, modLists::ListSection(), QStringLiteral("NumTests")),
                                         modIo::NumKind::Integer, name, modLists::ListSection(), QStringLiteral("NumTests"));
    for (int i = 1; i <= int(VB::Int(rows)); ++i) list << QStringLiteral("Test%1").arg(i);
    whole(modLists::ListSection(), list);
}

bool ReadSetup(const QString& name, const QString& path, int32_t testType) {
    auto& s = State();
    // A file that does not exist gives false without an error, so nothing is logged. A file that
    // exists but is refused throws instead.
    if (!modFiles::FileExists(path)) return false;
    CheckSetupFile(name, path, testType);
    // Starts from the current setup, so items the file does not set keep their present values.
    // Until the copy is moved back, a throw leaves the shared state as it was.
    SetupState st = s.Setup;
    const modIo::FileKeys file(path, name);
    using modIo::NumKind;
    auto key = [&](const QString& sec, const QString& k) { return file.Text(sec, k); };
    // A number of the file: a text that is no number fit for its item refuses the file.
    auto num = [&](const QString& sec, const QString& k, NumKind kind = NumKind::Single) {
        return file.Number(sec, k, kind);
    };
    st.CurSetupName = name;
    st.SetupTitle = key(kGen, QStringLiteral("Title"));
    const double devType = num(kGen, QStringLiteral("DevType"));
    // Both ends of the range are allowed. A value outside it refuses the whole file rather than
    // being replaced by a default.
    if (devType < 0 || devType > 12)
        throw VBError(380, QString(), QStringLiteral("File ") + name + QStringLiteral(" is damaged: its DevType ") +
                                          VB::CStr(Variant(devType)) + QStringLiteral(" lies outside 0 to 12"));
    st.SetupVals.set(1, Variant(devType));
    const double gain = num(kGen, QStringLiteral("DevGain"), NumKind::Integer);
    st.SetupVals.set(2, Variant(gain));
    // The servo gain belongs to the instrument state, not to SetupState, so it waits in a local.
    // Converting it here lets an overflow refuse the file before anything has changed.
    const int16_t servoGain = NearestInt(gain);
    st.SetupVals.set(3, Variant(num(kGen, QStringLiteral("JcnTempComputeType"), NumKind::Integer)));
    st.SetupVals.set(4, Variant(num(kGen, QStringLiteral("SenseCurrentMagnitude"), NumKind::Integer)));
    const QStringList genKeys = Profile::KeyNames(kGen, modFiles::OpenPath(path));
    bool hasAdj = false;
    // Remembers whether the key is present, whatever its letter case, so that it can be removed
    // from the file once the read has succeeded.
    for (const QString& k : genKeys) hasAdj = hasAdj || k.compare(QLatin1String("SenseCurrentMagnitudeAdj"), Qt::CaseInsensitive) == 0;
    const QString calVal = key(kGen, QStringLiteral("SenseCurrentCalVal"));
    // SenseCurrentCalVal wins when it has text; otherwise field 7 comes from
    // SenseCurrentMagnitudeAdj. WriteSetup stores the field under SenseCurrentCalVal.
    st.SetupVals.set(7, Variant(calVal.isEmpty() ? num(kGen, QStringLiteral("SenseCurrentMagnitudeAdj"))
                                                 : num(kGen, QStringLiteral("SenseCurrentCalVal"))));
    st.SetupVals.set(11, Variant(num(kGen, QStringLiteral("HighSenseSourceAmps"))));
    double hold = num(kGen, QStringLiteral("HoldOffDuration"));
    // Values below 10 become 30, not 10: 9 turns into 30, while 10 stays.
    if (hold < 10) hold = 30;
    st.SetupVals.set(6, Variant(hold));

    (void)key(kPP, QStringLiteral("SetupType"));
    // The setup type is 0 whatever the file says; the writer likewise puts a fixed text under
    // SetupType.
    st.PulseSetupType = 0;
    const double dur = num(kPP, QStringLiteral("Duration"));
    // Durations below 0.005 are raised to that minimum.
    st.SetupVals.set(9, dur < 0.005 ? Variant(0.005f) : Variant(dur));
    st.SetupVals.set(10, Variant(num(kPP, QStringLiteral("CurrentLevel"))));
    const double pre = num(kPP, QStringLiteral("PPPreLoad"), NumKind::Double);
    // A preload outside BasalPreload to 5.0 falls back to the basal value and not to the nearer
    // limit, so 6 does not become 5. WriteSetup applies the same rule.
    st.SetupVals.set(8, (pre > 5.0 || pre < s.Sys.BasalPreload) ? Variant(s.Sys.BasalPreload) : Variant(pre));

    st.HeatActiveSenseCh = NearestInt(num(kHeat, QStringLiteral("ActiveSenseChannel"), NumKind::Integer));
    st.SetupVals.set(17, Variant(num(kHeat, QStringLiteral("HeatingWattage"))));

    st.SurgeDuration = NearestInt(num(kSurge, QStringLiteral("Duration"), NumKind::Integer));
    st.SurgeMagnitude = VB::CSng(Variant(num(kSurge, QStringLiteral("Magnitude"))));
    st.SurgeCount = NearestInt(num(kSurge, QStringLiteral("#ofSurges"), NumKind::Integer));
    st.SurgeInterval = NearestInt(num(kSurge, QStringLiteral("IntervalBetween"), NumKind::Integer));
    st.SurgeSteadyCurrent = VB::CSng(Variant(num(kSurge, QStringLiteral("SteadyCurrentBetween"))));

    // The halves of a pair "a,b" of a key: each a number of its own.
    auto half = [&](const QString& sec, const QString& k, const QString& text, NumKind kind) {
        return modIo::KeyNumber(text, kind, name, sec, k);
    };
    for (int ch = 1; ch <= st.ChCalData.UBound(1); ++ch) {
        // Both halves are cleared first, so a channel with no text does not keep the calibration
        // copied from the current setup.
        st.ChCalData.set(ch, 1, Variant(int16_t(0)));
        st.ChCalData.set(ch, 2, Variant(int16_t(0)));
        const QString k = QStringLiteral("Data") + QString::number(ch);
        const QString v = key(kCal, k);
        if (v.isEmpty()) continue;
        QString a, b;
        SplitAtComma(v, a, b);
        // An empty half leaves its 0; any other text must be a number.
        if (!a.trimmed().isEmpty()) st.ChCalData.set(ch, 1, Variant(CalValue(half(kCal, k, a, NumKind::Single))));
        if (!b.trimmed().isEmpty()) st.ChCalData.set(ch, 2, Variant(CalValue(half(kCal, k, b, NumKind::Single))));
    }
    for (int ch = 1; ch <= 8; ++ch) {
        // An Empty value means that no temperature is stored, which differs from 0. WriteSetup
        // turns it back into an empty text, so the difference survives a write and a read.
        st.CalOffsetTemps.set(ch, Variant());
        const QString k = QStringLiteral("Ch") + QString::number(ch);
        const QString v = key(kOffs, k);
        if (!v.trimmed().isEmpty()) st.CalOffsetTemps.set(ch, Variant(CalValue(half(kOffs, k, v, NumKind::Single))));
    }
    const QString cond = key(kRes, QStringLiteral("Conditions"));
    // Conditions may be a number or a word. "List", in exactly that letter case, gives 1, and any
    // other text that is not a number, including none, gives 0. WriteSetup writes the number.
    if (TextNumeric(cond)) st.ResistCondType = VB::CLng(Variant(num(kRes, QStringLiteral("Conditions"), NumKind::Long)));
    else if (cond == QLatin1String("List")) st.ResistCondType = 1;
    else st.ResistCondType = 0;

    st.DASenseType = NearestInt(num(kDA, QStringLiteral("SenseType"), NumKind::Integer));
    st.DASenseCh = NearestInt(num(kDA, QStringLiteral("SenseCh"), NumKind::Integer));
    st.DAUseCrit = NearestInt(num(kDA, QStringLiteral("UseCrit"), NumKind::Integer));
    for (int i = 1; i <= 8; ++i) {
        const QString k = QStringLiteral("Criterion") + QString::number(i);
        const QString v = key(kDA, k);
        // Unlike a calibration channel, a criterion without text is not cleared: it keeps the
        // limit and relay copied from the current setup.
        if (v.isEmpty()) continue;
        QString a, b;
        SplitAtComma(v, a, b);
        // Both halves must convert.
        st.DACriteria[i].lowLimit = VB::CSng(Variant(modIo::KeyNumber(a, NumKind::Single, name, kDA, k, true)));
        st.DACriteria[i].relay = NearestInt(modIo::KeyNumber(b, NumKind::Integer, name, kDA, k, true));
    }

    // The matrix and list sections: a bad section keeps the previous one.
    {
        // The matrix is read into a second copy, so a failure halfway through cannot leave part of
        // it in st.
        SetupState tmp = st;
        if (modLists::ReadResistMatrixInto(tmp, path, name)) st = std::move(tmp);
    }
    {
        SetupState tmp = st;
        // The list reader has more than two outcomes, and everything except Failed is accepted.
        // Its copy already includes the matrix taken over above.
        if (modLists::ReadResistListInto(tmp, path, name) != modLists::ListRead::Failed) st = std::move(tmp);
    }

    // Every key converted: the setup becomes current.
    s.Setup = std::move(st);
    s.Instr.ServoGain = servoGain;
    // Modes below -1 are reset to 0; -1 and higher stay as they are.
    if (VB::CDbl(s.Sys.SysParams.get(kSP_AnalyzerMode)) < -1) s.Sys.SysParams.set(kSP_AnalyzerMode, Variant(int16_t(0)));
    // The key is removed only after the setup was accepted, so a refused file is left unchanged.
    if (hasAdj) modIo::DeleteIniKey(path, kGen, QStringLiteral("SenseCurrentMagnitudeAdj"));

    bool rd = true;
    float zero = 0.0f;
    modFiles::ReadWritePPPrmFile(rd, zero);
    // Has to come last: it reads the setup, the test current and the servo gain from the shared
    // state that was filled just above.
    PulseParamStep(path);
    return true;
}

bool WriteSetup(const QString& path, const Variant& calData) {
    auto& s = State();
    SetupState st = s.Setup;
    // Section, key and text of each entry wait here in writing order. A value that fails to
    // convert throws while the list is being built, before the file is touched.
    std::vector<std::pair<QString, std::pair<QString, QString>>> ops;
    auto put = [&](const QString& sec, const QString& k, const QString& v) { ops.push_back({sec, {k, v}}); };

    put(kGen, QStringLiteral("Title"), st.SetupTitle);
    put(kGen, QStringLiteral("DevType"), Num(st.SetupVals.get(1)));
    // The instrument's present gain replaces the gain held in the setup, so DevGain records what
    // is in use.
    st.SetupVals.set(2, Variant(s.Instr.ServoGain));
    put(kGen, QStringLiteral("DevGain"), Num(st.SetupVals.get(2)));
    put(kGen, QStringLiteral("JcnTempComputeType"), Num(st.SetupVals.get(3)));
    put(kGen, QStringLiteral("SenseCurrentMagnitude"), Num(st.SetupVals.get(4)));
    // A zero in field 7 means that the sense current has to be worked out. SenseCurrentMAStr takes
    // no arguments, so the values being written are lent to it through the shared setup, which is
    // put back afterwards. Only the leading number of its text is kept.
    if (VB::CDbl(st.SetupVals.get(7)) == 0) {
        SetupState saved = s.Setup;
        s.Setup.SetupVals = st.SetupVals;   // the sense current of the setup being written
        const double ma = Lead(modDataHdrs::SenseCurrentMAStr());
        s.Setup = std::move(saved);
        st.SetupVals.set(7, Variant(ma));
    }
    put(kGen, QStringLiteral("SenseCurrentCalVal"), Num(st.SetupVals.get(7)));
    put(kGen, QStringLiteral("HighSenseSourceAmps"), Num(Variant(Lead(VB::CStr(st.SetupVals.get(11))))));
    // The upper limit of 2000 is applied on writing, so 2500 is stored as 2000; the lower limit of
    // 10 is applied on reading.
    if (VB::CDbl(st.SetupVals.get(6)) > 2000) st.SetupVals.set(6, Variant(int16_t(2000)));
    put(kGen, QStringLiteral("HoldOffDuration"), Num(st.SetupVals.get(6)));
    // The clock is read once for both parts of the stamp, so date and time cannot fall on
    // different sides of midnight. In the time format "nn" stands for minutes, as "m" means the
    // month.
    const QDateTime now = Clock::Now();
    put(kGen, QStringLiteral("Timestamp"),
        VB::Format(Variant::Date(now), QStringLiteral("m/d/yyyy")) + QLatin1Char(' ') +
            VB::Format(Variant::Date(now), QStringLiteral("h:nn:ss AM/PM")));

    put(kPP, QStringLiteral("SetupType"), QStringLiteral("Die Attach"));
    put(kPP, QStringLiteral("Duration"), Num(st.SetupVals.get(9)));
    put(kPP, QStringLiteral("CurrentLevel"), Num(st.SetupVals.get(10)));
    {
        const double pre = VB::CDbl(st.SetupVals.get(8));
        if (pre > 5.0 || pre < s.Sys.BasalPreload) st.SetupVals.set(8, Variant(s.Sys.BasalPreload));
    }
    put(kPP, QStringLiteral("PPPreLoad"), Num(st.SetupVals.get(8)));

    put(kHeat, QStringLiteral("ActiveSenseChannel"), Num(Variant(st.HeatActiveSenseCh)));
    put(kHeat, QStringLiteral("HeatingWattage"), Num(st.SetupVals.get(17)));

    put(kSurge, QStringLiteral("Duration"), Num(Variant(st.SurgeDuration)));
    put(kSurge, QStringLiteral("Magnitude"), Num(Variant(st.SurgeMagnitude)));
    put(kSurge, QStringLiteral("#ofSurges"), Num(Variant(st.SurgeCount)));
    put(kSurge, QStringLiteral("IntervalBetween"), Num(Variant(st.SurgeInterval)));
    put(kSurge, QStringLiteral("SteadyCurrentBetween"), Num(Variant(st.SurgeSteadyCurrent)));

    // Calibration comes from the caller's array and not from the setup state, whose ChCalData
    // stays as it is. The array needs eight rows, because CheckSetupFile asks for Data1 to Data8
    // when a test type is given.
    const VBArray& cal = calData.array();
    for (int ch = 1; ch <= cal.UBound(1); ++ch)
        put(kCal, QStringLiteral("Data") + QString::number(ch),
            CalHalf(cal.get(ch, 1)) + QLatin1Char(',') + CalHalf(cal.get(ch, 2)));
    for (int ch = 1; ch <= 8; ++ch) {
        const Variant v = st.CalOffsetTemps.get(ch);
        // An Empty temperature still gets its key, with no text after it, and the reader turns
        // that back into Empty.
        put(kOffs, QStringLiteral("Ch") + QString::number(ch), v.isEmpty() ? QString(QStringLiteral("")) : Num(v));
    }
    put(kRes, QStringLiteral("Conditions"), Num(Variant(st.ResistCondType)));
    put(kDA, QStringLiteral("SenseType"), Num(Variant(st.DASenseType)));
    put(kDA, QStringLiteral("SenseCh"), Num(Variant(st.DASenseCh)));
    put(kDA, QStringLiteral("UseCrit"), Num(Variant(st.DAUseCrit)));
    for (int i = 1; i <= 8; ++i)
        put(kDA, QStringLiteral("Criterion") + QString::number(i),
            Num(Variant(st.DACriteria[i].lowLimit)) + QLatin1Char(',') + Num(Variant(st.DACriteria[i].relay)));

    // Every value is in hand: write the file in one piece.
    {
        // The batch gathers the general keys, the matrix and the list. Those two sections go last,
        // which is why CheckSetupFile can take their absence as the sign of a file cut short.
        Profile::Batch batch(path);
        for (const auto& op : ops) modIo::WriteIniKey(path, op.first, op.second.first, op.second.second);
        modLists::WriteResistMatrix(st, path);
        modLists::WriteResistList(st, path);
        // A failed flush throws before the shared setup is replaced, so the state does not claim
        // values that never reached the file.
        if (!batch.Flush()) throw VBError(76, QString(), QStringLiteral("Path not found"));
    }
    // The adjusted values, such as the capped hold-off and the corrected preload, now become
    // current too, so memory matches the file.
    s.Setup = std::move(st);
    PulseParamStep(path);
    return true;
}

} // namespace

// The result is false both for a missing file and for any error; only an error leaves a log entry.
// calData matters only when writing and testType only when reading.
bool ReadWriteSetupFile(const QString& name, bool& bRead, const Variant& calData, int32_t testType) {
    auto& s = State();
    try {
        // The name is checked before a path is built from it, so a blank name or one that leads
        // out of the data folder never reaches the file functions.
        if (!modFiles::StaysInside(name) || name.trimmed().isEmpty())
            throw VBError(75, QString(), QStringLiteral("the name \"") + name +
                                             QStringLiteral("\" lies outside the data folder"));
        const QString path = modFiles::DataPath(name);
        return bRead ? ReadSetup(name, path, testType) : WriteSetup(path, calData);
    } catch (...) {
        // The error text has to be taken inside the handler, while the exception is still the
        // current one.
        const QString text = ErrorText::ErrorInCurrent(QStringLiteral("ReadWriteSetupFile"));
        // Before the setup's data folder exists its per-test log cannot be
        // written; the text then goes to the test log, not nowhere.
        if (!modFiles::WriteTestLog(s.Core.CurTestType, text)) modUtils::LogTest(text);
        return false;
    }
}

} // namespace modSetupFile
