// The temperature chamber and wind tunnel of a thermal resistance or heating
// test, driven by commands the user writes into lookup files of the lookup
// folder: "$$temp" and "$$wind" with the extension of the link (".488" for
// IEEE-488, ".232" for the serial link), one "key:command" line per set point.
// Finds the link, loads the tables, sends the looked-up command of a set
// point, runs the link's start and end command files and leaves the air flow
// at its end value after a test. Each test engine owns one instance.
#pragma once

#include "common/Variant.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class clsCommDevices {
public:
    enum TableType : int16_t { kTempTable = 0, kWindTable = 1 };

    QString WindSpeedCmd() const { return mWindSpeedCmd; }
    QString tempCmd() const { return mTempCmd; }
    int16_t CommType() const { return mCommType; }
    int16_t CommFlags() const { return mCommFlags; }
    // The keys of each table in file order (1-based text array), or Empty.
    Variant TempKeys() const { return mTempKeys; }
    Variant WindKeys() const { return mWindKeys; }
    int16_t WindUnits() const { return mWindUnits; }
    // False whenever no link is configured, else the flag.
    bool UseWindTable() const { return mCommType != 0 && mUseWindTable; }
    bool UseTempTable() const { return mCommType != 0 && mUseTempTable; }

    // Sets both remembered command texts.
    void ClearCmds(const QString& text);
    // Finds the link and loads the tables; False with "Device Command Tables
    // failed to load!" when a table cannot be read or repeats a key.
    bool CheckComm(QString& message);
    // LookupDir + "$$temp" or "$$wind" + the link's extension; "" without a link.
    QString GetLookupFilePath(int16_t tableType) const;
    void SetWindSpeed(float flow);
    void SetTemp(float temp);
    // Leaves the air flow at its end value and runs the end command file
    // (test mode 0 matrix, 1 list). A "$$WindEnd.232" whose last line is not
    // a number raises the conversion error to the caller.
    void Cleanup(int16_t testMode, QString& message);
    // Runs the start command file when a table is in use; "" on success.
    QString SetUp(int16_t testMode);
    // Narrows the table flags by the current list or matrix setup.
    void SetTableLookup(int16_t testMode);
    QString LookupWindCmd(const Variant& key) const;
    QString LookupTempCmd(const Variant& key) const;

private:
    struct Table {
        QHash<QString, QString> commands;   // lower-cased key -> command
    };
    bool LoadLookupTables();
    bool LoadLookupTable(int16_t tableType);
    bool LookupCmd(int16_t tableType, const Variant& key, QString& command) const;
    QString SendCommCmd(int16_t tableType, const Variant& key);

    QString mWindSpeedCmd;
    QString mTempCmd;
    int16_t mCommType = 0;
    int16_t mCommFlags = 0;
    Variant mTempKeys;
    Variant mWindKeys;
    std::optional<Table> mTempTable;   // empty until loaded
    std::optional<Table> mWindTable;
    int16_t mWindUnits = 0;
    bool mUseTempTable = false;
    bool mUseWindTable = false;
};
