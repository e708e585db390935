// Condition files of the pulse ("_Pul.dat") and power-cycling ("_PCyc.dat")
// data files, the editing of a power-cycling data file and the pulse batch
// files.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace modCondFiles {

QString PulDatFileName(const QString& name);
QString PCycDatFileName(const QString& name);

// The six pulse keys of a section, read into or written from the setup values.
bool ReadWritePPCondSection(const QString& path, const QString& section, bool bRead);
bool ReadWritePPTestCondDat(QString& name, bool& bRead);
// The conditions and port data of a power-cycling data file; a failure sets
// PCycSetup.ErrMess and, on reading, leaves the state as it was.
bool ReadWritePCycTestCondDat(QString& path, bool& bRead);
// The 64 port keys; section "" means [PowerCycleConditionData].
bool ReadWritePCycPortData(QString& path, const QString& section, bool& bRead);
// Writes the current power-cycling data file, without the rows of the ports
// whose state exceeds their limit, to a new file of the same folder.
bool okEditPCycTestFile(const QString& newName, const Variant& limits, QString& newFirstLine);
// Loads a batch file (bLoad; index returns the test count) or sends the
// switch-box setting of test index.
void AccessPPBatchData(bool& bLoad, int32_t& index, QString& errmsg, const QString& fileName);

// The switch box: sends one setting (four fields). Supplied by the accessory layer.
std::function<void(const QStringList& fields)>& SwitchBoxCommandHook();

} // namespace modCondFiles
