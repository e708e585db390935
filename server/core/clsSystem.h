// The client's window on the instrument's configuration: start-up, system
// parameters, system information, operating parameters, parameter sets by
// serial number, serial numbers, thermocouple reads and the board check.
#pragma once

#include "interface/generated/clsSystem.h"

// Implements the _clsSystem interface that clients receive from clsTestMgr::System(). The manager
// creates one object in its constructor and calls Init on it from its own Init. Pairs such as
// OpParams and let_OpParams are the reading and writing side of one property. Many of the other
// calls hand results back through non-const reference arguments, so callers must pass variables
// they allow to change.
class clsSystem : public _clsSystem {
public:
    clsSystem() = default;
    // The manager drops its reference while shutting down, but a client that still holds the
    // pointer from System() delays this destructor until it lets go.
    ~clsSystem() override;

    // clsTestMgr::Init takes a non-empty errmsg as a failed start and stops there, so a successful
    // start must leave the text empty.
    void Init(QString& errmsg) override;
    Variant SysInfo() override;
    Variant OpParams() override;
    void let_OpParams(Variant& value) override;
    void DeleteSetupFile() override;
    void LoadNewSysParams(const QString& newSerialNum) override;
    void WriteSetupFile(TestTypes testType, Variant& info) override;
    void Check4ExistingPCycFile(QString& fname, bool& bExisting) override;
    void ReadWritePCyc4OnGoing(Variant& info, bool& bRead) override;
    void NewTestSupplyVset(Variant& info) override;
    void ReadSetupFile(TestTypes testType, Variant& info, bool& bOK) override;
    void GetSetupData(TestTypes& testType, Variant& info) override;
    bool HLSetupUnpack(Variant& data) override;
    bool RLSetupUnpack(Variant& data) override;
    bool HLSetupPack(Variant& data) override;
    bool RLSetupPack(Variant& data) override;
    Variant SysParamFileNames() override;
    void let_PwrAccType(Variant& value) override;
    Variant SysParams() override;
    void let_SysParams(const Variant& value) override;
    void SubstituteScaleFactors() override;
    QString GetTaskInfo(int16_t& taskType) override;
    int32_t SerialNum() override;
    void let_SerialNum(int32_t value) override;
    QString QuorvaneVersionNum() override;
    void let_QuorvaneVersionNum(const QString& value) override;
    void let_RemoteStoreLocations(const Variant& value) override;
    Variant RemoteStoreLocations() override;
    int32_t BoosterSerialNum() override;
    void let_BoosterSerialNum(int32_t value) override;
    bool CheckDasOperation(int16_t& iType, QString& initMsg) override;
    QString LoadCalTabData(Variant& retData) override;
    bool ReadTC(TcTypes eTc, bool bBeep, float& retTemp, QString& RetMsg) override;
    void ReadTCs(Variant& ArrData) override;
    bool ExportHLSetupData(const QString& sFName, const Variant& inHLData) override;
    bool ExportRLSetupData(const QString& sFName) override;
    bool ImportHLSetupData(const QString& sFName, Variant& outHLData) override;
    bool ImportRLSetupData(const QString& sFName, Variant& newRLData) override;
    bool ExportRMSetupData(const QString& sFName) override;
    bool ImportRMSetupData(const QString& sFName, Variant& newRMData) override;
    int16_t NumDevTerminals() override;
    Variant BoosterFParams() override;
    Variant GetBoosterFParams(float boosterAmps) override;

    // Declared without override, so it is reached through a clsSystem pointer and not through the
    // interface pointer that System() hands out.
    bool Initialised() const { return mInitialised; }

    // The time CheckDasOperation allows for two runs of the output sequence.
    static constexpr float kDoutBenchmarkSeconds = 0.7f;

private:
    void InitSysInfo();
    void ErrMsg(const QString& text);

    // Six Variant slots, indexes 0 to 5, kept in this object and not in the shared server state.
    VBArray mOpParams = VBArray::Variants(0, 5);
    // False from construction on, so an object that was created but not yet started reports false.
    bool mInitialised = false;
};
