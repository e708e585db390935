/*
 * Turns wind and temperature set points into user-written device commands and sends them over
 * IEEE-488 or the serial link. CheckComm comes first: it finds the link, records which command
 * files exist and loads their tables. SetUp then narrows the table flags to the test's settings
 * and starts the link, SetWindSpeed and SetTemp look up and send, and Cleanup stops the air flow
 * or sets its end value before ending the link. The outcome of each send is kept as text in
 * mWindSpeedCmd or mTempCmd instead of being returned.
 */
#include "server/io/serial/clsCommDevices.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/serial/modComm.h"

namespace {

QString Existing(const QString& path) { return Folders::FindExisting(path); }

// The key text of a set point: its plain text form (25, 12.5, -10.5).
QString KeyText(const Variant& key) { return VB::CStr(key).toLower(); }

// Sets the serial wind tunnel to a flow in the given units.
void SerialWindSpeed(float flow, int16_t units) { modOps::SetSerialWindSpeed(flow, units); }

} // namespace

void clsCommDevices::ClearCmds(const QString& text) {
    mWindSpeedCmd = text;
    mTempCmd = text;
}

bool clsCommDevices::CheckComm(QString& message) {
    message.clear();
    mCommType = int16_t(modComm::CheckCommType());
    // A bit set: 2 for the wind table, 1 for the temperature table, so 3 means both. Without a
    // link it stays 0 and no table is loaded.
    mCommFlags = 0;
    if (mCommType != kCommTypeNone) {
        int32_t link = mCommType;
        int32_t wind = 1, temp = 3;
        if (modComm::CheckCommFile(wind, link)) mCommFlags += 2;
        if (modComm::CheckCommFile(temp, link)) mCommFlags += 1;
    }
    if (LoadLookupTables()) {
        mUseWindTable = (mCommFlags & 2) != 0;
        mUseTempTable = (mCommFlags & 1) != 0;
        return true;
    }
    message = QStringLiteral("Device Command Tables failed to load!");
    return false;
}

QString clsCommDevices::GetLookupFilePath(int16_t tableType) const {
    if (mCommType == kCommTypeNone) return QString();
    const QString ext = mCommType == kCommTypeIEEE488 ? QStringLiteral(".488") : QStringLiteral(".232");
    return State().Core.LookupDir + (tableType == kTempTable ? QStringLiteral("$$temp") : QStringLiteral("$$wind")) + ext;
}

bool clsCommDevices::LoadLookupTables() {
    mTempKeys = Variant();
    mWindKeys = Variant();
    // Both tables start present but empty, so a lookup in one that was not asked for ends in "No
    // Command"; a table whose load failed is absent and gives "No File".
    mTempTable = Table{};
    mWindTable = Table{};
    mWindUnits = kLUTableUnitsEnglish;
    if (mCommFlags == 0) return true;
    bool ok = true;
    if (mCommFlags & 1) ok = LoadLookupTable(kTempTable) && ok;
    // The load stands before "&& ok" so that it runs even when the temperature table has failed.
    // Loading wind last also makes its units line the one that remains in mWindUnits.
    if (mCommFlags & 2) ok = LoadLookupTable(kWindTable) && ok;
    return ok;
}

bool clsCommDevices::LoadLookupTable(int16_t tableType) {
    std::optional<Table>& table = tableType == kTempTable ? mTempTable : mWindTable;
    Variant& keysOut = tableType == kTempTable ? mTempKeys : mWindKeys;
    table.reset();
    keysOut = Variant();
    mWindUnits = kLUTableUnitsEnglish;
    // A table that failed to load stays unloaded: none of its entries is
    // ever sent, not even those read before the fault.
    Table loaded;
    try {
        const QString path = Existing(GetLookupFilePath(tableType));
        if (path.isEmpty()) return false;
        const QStringList lines = VB::ReadAllLines(path);
        QStringList keys;
        int count = 0;
        for (const QString& raw : lines) {
            ++count;
            const QString line = VB::LTrim(raw);
            // The units line counts only as the first line of the file. "@units=English" gives
            // english after lower-casing; any other text after the "=", even with an added space,
            // selects metric.
            if (count == 1 && line.startsWith(QLatin1Char('@'))) {
                const QString l = line.toLower();
                const qsizetype eq = l.indexOf(QLatin1Char('='));
                const QString units = eq >= 0 ? l.mid(eq + 1) : l;
                mWindUnits = units == QLatin1String("english") ? kLUTableUnitsEnglish : kLUTableUnitsMetric;
                continue;
            }
            if (line.startsWith(QLatin1Char('\''))) continue;
            // The first colon separates key and command, so a command may contain colons itself:
            // "25:SET:25" gives key "25" and command "SET:25". Lines without a colon or with a
            // blank key are skipped.
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0) continue;
            const QString key = VB::Trim(line.left(colon));
            if (key.isEmpty()) continue;
            const QString lower = key.toLower();
            // A repeated key is an error of the file, as in a keyed collection.
            if (loaded.commands.contains(lower))
                throw VBError(457, QStringLiteral("clsCommDevices"),
                              QStringLiteral("This key is already associated with an element of this collection"));
            loaded.commands.insert(lower, line.mid(colon + 1));
            keys << key;
        }
        if (!keys.isEmpty()) {
            VBArray a = VBArray::Strings(1, int(keys.size()));
            for (int i = 0; i < keys.size(); ++i) a.set(i + 1, Variant(keys[i]));
            keysOut = Variant(a);
        }
        // The member is filled only after the whole file has been read; a throw before this point
        // leaves the table absent and the keys Empty.
        table = std::move(loaded);
        return true;
    } catch (const VBError&) {
        return false;
    }
}

// Keys are compared as text, not as numbers: set point 12.5 finds the key "12.5" but not "12.50".
// Letter case does not matter, as both sides are lower-cased.
bool clsCommDevices::LookupCmd(int16_t tableType, const Variant& key, QString& command) const {
    command.clear();
    const std::optional<Table>& table = tableType == kTempTable ? mTempTable : mWindTable;
    if (!table) return false;
    const auto it = table->commands.constFind(KeyText(key));
    if (it == table->commands.constEnd()) return false;
    command = *it;
    return true;
}

// The returned text is what the callers remember: the command itself when sent, the command with "
// failed!" when the link refused it, a short reason when nothing was sent, or "" after an
// exception.
QString clsCommDevices::SendCommCmd(int16_t tableType, const Variant& key) {
    try {
        const std::optional<Table>& table = tableType == kTempTable ? mTempTable : mWindTable;
        if (!table) return QStringLiteral("No File");
        QString command;
        if (!LookupCmd(tableType, key, command)) return QStringLiteral("No Command");
        if (VB::Trim(command).isEmpty()) return QStringLiteral("Blank Command");
        const bool ok = mCommType == kCommTypeIEEE488 ? modComm::Send488DevCmd(QStringLiteral(" "), command)
                                                      : modComm::SendRS232(command);
        return ok ? command : command + QStringLiteral(" failed!");
    } catch (const VBError& e) {
        modUtils::LogTest(QStringLiteral("Error in SendCommCmd: ") + e.Description(), false);
        return QString();
    }
}

void clsCommDevices::SetWindSpeed(float flow) { mWindSpeedCmd = SendCommCmd(kWindTable, Variant(flow)); }

void clsCommDevices::SetTemp(float temp) { mTempCmd = SendCommCmd(kTempTable, Variant(temp)); }

QString clsCommDevices::LookupWindCmd(const Variant& key) const {
    QString command;
    LookupCmd(kWindTable, key, command);
    return command;
}

QString clsCommDevices::LookupTempCmd(const Variant& key) const {
    QString command;
    LookupCmd(kTempTable, key, command);
    return command;
}

// Flags can only be switched off here, so changing to a mode that needs a table again takes a new
// CheckComm first. Any mode other than 1 drops the temperature table.
void clsCommDevices::SetTableLookup(int16_t testMode) {
    const SetupState& st = State().Setup;
    if (testMode == 1) {
        mUseTempTable = mUseTempTable && st.RLTempLookup;
        mUseWindTable = mUseWindTable && st.RLWindLookup;
    } else {
        mUseTempTable = false;
        mUseWindTable = mUseWindTable && st.RMLookupWind;
    }
}

QString clsCommDevices::SetUp(int16_t testMode) {
    try {
        SetTableLookup(testMode);
        QString message;
        if (mCommType != kCommTypeNone && (mUseTempTable || mUseWindTable)) modComm::InitComm(mCommType, message);
        return message;
    } catch (const VBError& e) {
        return QStringLiteral("Error in clsCommDevices.Setup: ") + e.Description();
    }
}

void clsCommDevices::Cleanup(int16_t testMode, QString& message) {
    const SetupState& st = State().Setup;
    const int16_t units = testMode == 0 ? st.RMAirFlowCtrl : st.RLAirFlowUnits;
    if (mCommType == kCommTypeNone) {
        SerialWindSpeed(0.0f, units);
        return;
    }
    if (mUseWindTable) {
        // Sends the table's command for key "0"; if the table has no such key, nothing is sent and
        // mWindSpeedCmd reads "No Command".
        SetWindSpeed(0.0f);
    } else {
        const QString endFile = Existing(State().Core.LookupDir + QStringLiteral("$$WindEnd.232"));
        if (!endFile.isEmpty()) {
            const QStringList lines = VB::ReadAllLines(endFile);
            // The last line alone sets the final flow: a file ending in " 200 " leaves the tunnel
            // at 200 in the chosen units. An empty file yields an empty text, which goes to the
            // same conversion.
            QString last = lines.isEmpty() ? QString() : lines.last();
            if (!last.startsWith(QLatin1Char('\''))) last = VB::Trim(last);
            SerialWindSpeed(float(VB::CInt(Variant(last))), units);
        } else {
            SerialWindSpeed(0.0f, units);
        }
    }
    // Comes last because the wind command above still needs the link.
    if (mUseTempTable || mUseWindTable) modComm::EndComm(mCommType, message);
}
