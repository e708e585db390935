// The relay codes of a test fixture and the recalibration offsets of the
// sense channels per relay code. Each test engine owns one. The relay file
// (<data root><relay folder><name>.relay) holds "key:code" lines, a code
// being a relay driver number (1..255) or a serial relay command "232=...";
// the recal table keeps, per code 0..255, the recalibrations in force and
// those of the last recalibration (tenths of a degree) and the channels wired
// through the code.
#pragma once

#include "common/Variant.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

class clsRecal {
public:
    clsRecal();

    void Reinit();
    void ClearSelRelayCodes();
    void ClearCurrentRecals();
    void ClearRecalData();
    void DoRecal(int32_t type, const QString& key, const Variant& indata, Variant& retData, Variant& retMsg);
    void Recalibrate(const QString& key, VBArray& recals, int32_t thermocouple, float& tcTemp, QString& message);
    void SetTheActiveCh(int16_t channel);
    void SetActiveChannels(VBArray& activeChs, int16_t& count);
    void GetRecals(const QString& key, bool useSetupOffsets, Variant& recals);
    bool GetRelayLookups();
    void GetRelayRecals();
    void Get1ChanRecal();
    Variant RecalAll(const Variant& type, int16_t thermocouple, bool matrix, QString& message);
    void UpdateRecals();
    void UpdateCalOffsets();
    // The key's code text; a key not in the lookup raises the lookup's error.
    QString SerialRelayCmd(const QString& key) const;
    Variant SelRelayCodes() const { return mSelRelayCodes; }
    QString RelayFile() const { return mRelayFile; }
    void setRelayFile(const QString& name);
    bool RelayLookup() const { return mRelayLookup; }
    void setRelayLookup(bool on) { mRelayLookup = on; }
    int16_t RelayCode() const { return mRelayCode; }
    void setRelayCode(int16_t code) { mRelayCode = code; }
    // Code of a key; 0 for an empty key or one outside 0..255; a key not in
    // the lookup raises the lookup's error.
    int16_t GetRelayCode(const QString& key) const;
    int16_t SetRelayActiveChs(int16_t test, const VBArray& activeChs, int16_t code);
    void SetRelayActiveCh(int16_t test, int16_t channel, int16_t code);
    void AddRelayCode(int16_t n, const QString& key);
    void GetActiveChannels(const QString& key, VBArray& channels);
    void SetCalOffsets(const VBArray& selected);
    int32_t RecalType() const { return mRecalType; }
    void setRecalType(int32_t t) { mRecalType = t; }
    VBArray CurrRecals() const;
    float CurrRecal(int16_t channel) const;
    bool PrevRecal(const QString& key, bool useSetupOffsets);
    QString RelayDir() const { return mRelayDir; }
    void setRelayDir(const QString& dir) { mRelayDir = dir; }

    // What a serial relay command may hold: printable characters only and
    // at most this many of them.
    static constexpr int kMaxSerialCmdLength = 64;

private:
    struct Entry {
        std::array<float, 9> current{};    // 1..8, tenths of a degree
        std::array<float, 9> fresh{};      // 1..8, tenths of a degree
        std::array<int16_t, 9> active{};   // 1..8, -1 where wired
    };
    bool ReadRelayFile(QStringList& keys, QStringList& codes);
    void SetManualRecals(const QString& key, const Variant& values);
    // The largest manual offset a recal holds, degC (tenths in 16 bits).
    static constexpr double kMaxManualRecal = 3276.7;
    // False when a value of channels 1..8 is no number or lies beyond it.
    static bool ManualRecalsStorable(const Variant& values);
    void OffsetRecal(const VBArray& offsets, float tcTemp, QString& message);
    // The code of a key; with ignoreErrors a key not in the lookup gives 0.
    int16_t CodeOf(const QString& key, bool ignoreErrors) const;
    void SwitchRelays(int16_t code, bool lookupFlagAsPattern, QString* answer);
    static VBArray Recals18();

    int32_t mRecalType = 0;
    int16_t mRelayCode = 0;
    QString mRelayKey;
    // Lower-cased key -> code text; no value while no lookup exists.
    std::optional<QHash<QString, QString>> mLookup;
    std::array<Entry, 256> mTable{};
    bool mRelayLookup = false;
    Variant mSelRelayCodes;
    QString mRelayFile;
    std::array<float, 9> mCurrRecals{};   // degC, 1..8
    QString mRelayDir;
};
