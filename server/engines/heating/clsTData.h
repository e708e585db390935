// The transient data store of one heating characterization: the heating curve
// and the three cooling curves (time in s, Z in degC/W) with a small parameter
// array per set, kept in memory and stored as one XML file of parameters
// (base + "_TDat.xml") and one text file of samples per cooling set.
//
// Paths are in the system's spelling (dataDir ends in "\"); they are resolved
// below the data root when a file is opened.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

class clsTData {
public:
    static constexpr int kNumSets = 4;
    // Parameter entries of a set.
    enum ParamIndex { kNumCollections = 0, kStartPt, kEndPt, kTimeInterval, kAveragePower, kEquilibriumReached };
    // A stored set holds at most this many points (the one-pass capture); a
    // file that claims more is damaged and is not allocated.
    static constexpr int32_t kMaxPoints = 30'000'000;

    clsTData();

    QString dataDir() const { return mDataDir; }
    void let_dataDir(const QString& v) { mDataDir = v; }
    QString Filename() const { return mFilename; }
    void let_Filename(const QString& v) { mFilename = v; }
    std::array<bool, kNumSets> LoadResults() const { return mLoadResults; }
    std::array<bool, kNumSets> SaveResults() const { return mSaveResults; }

    // The name a damaged parameter file met by a save was kept under (system
    // spelling), empty when none; cleared by InitTData.
    QString KeptDamagedFile() const { return mKeptDamaged; }

    bool InitTData(const QString& dataDir, const QString& filename, bool bLoad, bool bKill, QString& errmsg);
    bool SaveTData(std::array<bool, kNumSets>& bSaved, QString& errmsg);
    bool LoadTData(std::array<bool, kNumSets>& bLoaded, QString& errmsg);
    // grData := (0 To 3, 0 To 1): (s, 0) the time array, (s, 1) the Z array.
    void PackTData(Variant& grData, QString& errmsg) const;

    bool SetTData(int dataType, std::vector<double> t, std::vector<double> z);
    bool SetTDataT(int dataType, std::vector<double> t);
    bool SetTDataZ(int dataType, std::vector<double> z);
    // The whole curve table as (0 To 3, 0 To 1) of zero-based Double arrays.
    Variant GetTData() const;
    // Copies of one set's arrays; VBError 9 for a bad index, 13 for an absent slot.
    std::vector<double> GetTDataT(int dataType) const;
    std::vector<double> GetTDataZ(int dataType) const;
    // Read-only views without a copy (nullptr when absent).
    const std::vector<double>* TDataT(int dataType) const;
    const std::vector<double>* TDataZ(int dataType) const;
    VBArray GetTParams(int dataType) const;
    bool SetTParams(int dataType, const VBArray& params);
    // Adds zadj to every Z of sets 1 to 3, then writes the files unless the
    // caller saves them itself right after (writeFiles false).
    void AdjustTdatFiles(float zadj, QString& errmsg, bool writeFiles = true);

    // Set names and paths.
    static QString SetName(int s);
    static QString SamplesSuffix(int s);
    QString XmlPath() const;
    QString SamplesPath(int s) const;

    // The parameters of one set from an XML text, as a load reads them
    // (false with errmsg as ReadTDataXml gives it); for tests and fuzzing.
    static bool ParseParams(const QByteArray& xml, int s, VBArray& params, QString& errmsg);
    // Reads the samples of a samples-file text into t and z (sized by the
    // caller); false when the text is empty or not numbers.
    static bool ParseSamples(const QByteArray& text, std::vector<double>& t, std::vector<double>& z);
    // The samples-file text of t and z.
    static QByteArray SamplesText(const std::vector<double>& t, const std::vector<double>& z);

private:
    bool ReadAllTData(QString& errmsg);
    bool WriteAllTData(QString& errmsg);
    bool ReadTData(int s, QString& errmsg);
    bool WriteTData(int s, QString& errmsg);
    bool KillAllTData(QString& errmsg);
    bool WriteTDataXml(int s, QString& errmsg);
    bool ReadTDataXml(int s, QString& errmsg);
    void ClearTables();

    QString mDataDir;
    QString mFilename;
    std::array<std::optional<std::vector<double>>, kNumSets> mT, mZ;
    std::array<std::optional<VBArray>, kNumSets> mParams;
    std::array<bool, kNumSets> mLoadResults{};
    std::array<bool, kNumSets> mSaveResults{};
    // A damaged XML file met by the last save, kept under this name.
    QString mKeptDamaged;
};
