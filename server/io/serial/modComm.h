// The serial-device module: the shared serial port of the hidden server form,
// the raw RS-232 sender and its log, the chamber and wind-tunnel command
// files, serial relay codes, the IEEE-488 adapters and the booster supplies.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"
#include "server/io/serial/CommState.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class MSComm;

namespace modComm {

CommState& Comm();
// The one serial-port control (on the hidden server form).
MSComm& Port();

// ---- serial port, command files and serial log ----
bool OpenCommPort(bool& open, int16_t port = 0);
// OpenCommPort(True, port), for the device drivers.
bool OpenPort(int16_t port);
// Closes the port; a failure to close is ignored.
void ClosePort();
bool FindComPorts(VBArray& ports);
bool SendRS232(const QString& text);
Variant HexItemToBytes(const QString& item);
void WriteSerialLog(QString& text);
bool InitComm(int32_t link, QString& message);
bool EndComm(int32_t link, QString& message);
bool SendCommFile(int32_t link, const QString& path, QString& message);
int32_t CheckCommType();
bool CheckCommFile(int32_t& kind, int32_t& link);
bool IsSerialRelayCode(QString& code, int16_t& unit);
QString RelaySerialComm(QString& code, int16_t& mode);

// ---- IEEE-488 adapters (on COM5) ----
bool Init488();
void SetupIEEEPort(int16_t port);
bool Send488DevCmd(const QString& address, const QString& text);
bool Send488InterfaceCmd(const QString& command);
bool Send488DevQuery(QString& address, const QString& query, QString& reply);

} // namespace modComm
