// Condition lists (resistance and heating) and the condition matrix: the
// arrays in which they cross to the client, their INI sections in setup and
// definition files, and the clsSystem members that pack, unpack, import and
// export them.
//
// Every unpack and read works on a copy of the state and applies it only when
// the whole input converted, so a bad field changes nothing.
#pragma once

#include "common/Variant.h"
#include "server/core/config/SetupState.h"

#include <QString>

namespace modLists {

// Results of a list-section read.
enum class ListRead { Ok, NoRows, Failed };

// Into or out of a given setup state (no commit of their own).
bool HLSetupPack(const SetupState& st, Variant& data);
bool RLSetupPack(const SetupState& st, Variant& data);
bool RMSetupPack(const SetupState& st, Variant& data);
// Raise on a bad field, leaving st partly changed: callers pass a copy.
void HLSetupUnpackInto(SetupState& st, const Variant& data);
void RLSetupUnpackInto(SetupState& st, const Variant& data);
void RMSetupUnpackInto(SetupState& st, const Variant& data);
// False for an array of the wrong shape (nothing raised, nothing changed).
bool HLShapeOk(const Variant& data);
bool RLShapeOk(const Variant& data);
bool RMShapeOk(const Variant& data);

// The names of the matrix and resistance-list sections.
QString MatrixSection();
QString ListSection();

// Sections of a setup or definition file at path (system spelling). A key
// that holds no number fit for its item raises modIo::FileDamaged; every
// other failure is a false or Failed result.
bool ReadResistMatrixInto(SetupState& st, const QString& path, const QString& label = QString());
void WriteResistMatrix(const SetupState& st, const QString& path);
ListRead ReadResistListInto(SetupState& st, const QString& path, const QString& label = QString());
void WriteResistList(const SetupState& st, const QString& path);
ListRead ReadHeatingListInto(SetupState& st, const QString& path, const QString& label = QString());
void WriteHeatingList(const SetupState& st, const QString& path);

// The current state, committed only on success.
bool ReadWriteResistMatrix(bool& bRead, const QString& path);
bool ReadWriteResistList(bool& bRead, const QString& path);
bool ReadHeatingListFile(const QString& path);
bool WriteHeatingListFile(const QString& path);

// clsSystem members.
bool HLSetupPack(Variant& data);
bool HLSetupUnpack(Variant& data);
bool RLSetupPack(Variant& data);
bool RLSetupUnpack(Variant& data);
bool RMSetupPack(Variant& data);
bool RMSetupUnpack(Variant& data);
bool ExportHLSetupData(const QString& sFName, const Variant& inHLData);
bool ExportRLSetupData(const QString& sFName);
bool ImportHLSetupData(const QString& sFName, Variant& outHLData);
bool ImportRLSetupData(const QString& sFName, Variant& newRLData);
bool ExportRMSetupData(const QString& sFName);
bool ImportRMSetupData(const QString& sFName, Variant& newRMData);

// The matrix and list parts of the setup reset.
void ResetListsAndMatrix(SetupState& st);

} // namespace modLists
