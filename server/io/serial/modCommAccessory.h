// The accessories that speak the "#ID:cmd" protocol on the shared serial port
// (part of the serial-device module modComm): the serial wind tunnel (DO), the
// high-current sense source (HiC), the part handler (HI) and the switch box
// (SU). Frames are "#" + id + ":" + command + argument + CR; each transaction
// closes, reopens and closes the port itself.
//
// Texts passed by reference carry the device's reply out, or the error text
// ("Error in <routine>: ..."), which is also written to the test log.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace modComm {

// ---- reply reads ----
// Polled reads: up to 1 s for the device's first characters, a short settle
// time, then the whole receive buffer. True when a whole reply arrived.
bool RcvHandlerData(QString& reply);
bool RcvSerialWindData(QString& reply);
bool RcvHighCurrentSenseData(QString& reply);
// Fixed read of the switch box: 1 s, then the whole buffer.
bool RcvSwitchBoxData(QString& reply);

// ---- one frame written, its reply read ----
bool SendHandlerCmd(const QString& frame, QString& reply);
bool SendSwitchBoxCmd(const QString& frame, QString& reply);
bool SendWindCmd(const QString& frame, QString& reply);
bool SendHighSenseCmd(const QString& frame, QString& reply);

// ---- identity probes on the open port ----
bool okPartsHandlerID();
bool okSwitchBoxID();
bool okPPSwitchBoxID();
bool okHighSenseSourceID();

// ---- port searches: port becomes the COM port, text empty on success ----
bool InitPartsHandler(int16_t& port, QString& text);
bool InitSwitchBox(int16_t& port, QString& text);
bool SwitchBoxInit(int16_t& port, QString& text);
bool InitWindTunnelInterface(int16_t& port, QString& text);
bool InitHighCurrentSenseInterface(int16_t& port, QString& text);

// ---- transactions ----
// The frame of a part-handler command; an unknown command gives "".
QString PartHandlerFrame(int32_t cmd, const Variant& data);
// Variant True on success, Empty on failure (reply holds the error text).
Variant SendPartsHandlerCmd(int16_t port, int32_t cmd, const Variant& data, QString& reply);
Variant SendPPSwitchBoxCmd(int16_t port, int32_t cmd, const Variant& data, QString& reply);
bool SendSerialWindTunnelCmd(int16_t port, int32_t cmd, int16_t data, QString& reply);
bool SendSerialHighSenseCurrentCmd(int16_t port, int32_t cmd, int16_t data, QString& reply);

// The batch path's switch-box setting: "#SU:S" + the first four fields,
// trimmed and joined by ",". The box is searched for on the first call of a
// server run. Returns "" on success, else "Error in SwitchBoxCommand: " + why
// (also logged).
QString SwitchBoxCommand(const QStringList& fields);

// Connects the configuration layer's hooks (batch switch-box setting, the
// high-current sense source flag of the data-file headers) to this module.
void InstallAccessoryHooks();

} // namespace modComm
