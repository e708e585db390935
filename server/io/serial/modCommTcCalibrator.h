// Thermocouple calibrators on the shared serial port (part of the serial-device
// module modComm): the search for the configured calibrator and the setting of
// its output temperature, for the Unical, Martel 8001, Martel 8010 and
// Additel 221A models and the manual calibrator (type 4, no serial link).
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace modComm {

// Calibrator types (AccessoryState::TcCalType, from kSp_TcCalibratorType).
enum TcCalibratorTypes : int32_t {
    kTcCalUnical = 0,
    kTcCalMartel8001 = 1,
    kTcCalMartel8010 = 2,
    kTcCalAdditel221A = 3,
    kTcCalManual = 4,
};

// Finds the calibrator of TcCalType on the serial ports (only on the port it
// was found on last, while that port exists). message tells where it was
// found or why not.
bool InitTCCalibrator(QString& message);
// Sets the calibrator's output; message := the outcome text with the
// temperature. The manual type succeeds at once and leaves message as it was.
bool SetTCCalibratorTemp(float temperature, QString& message);

// Set-up dialogues on the open port; True when the calibrator answered as expected.
bool SetupTcCalibratorUnical();
bool SetupTcCalibratorMartel8001();
bool SetupTcCalibratorMartel8010();
bool SetupTcCalibratorAdditel221A();

// Settings on TcCalPort (False without a found calibrator).
bool SetTCCalTempUnical(float t);
bool SetTCCalTempMartel8001(float t);
bool SetTCCalTempMartel8010(float t);
bool SetTCCalTempAdditel221A(float t);

// One Unical frame: 01 hex, the code, data bytes 1..4 and the checksum (data
// index 1..5; element 5 is overwritten by the checksum). Every byte must be
// answered before the next goes out.
bool SendTCCmd(int16_t& code, std::array<int16_t, 6>& data);
// Waits up to 10 s for any answer; True when something arrived.
bool WaitTCReply(QString& reply);
// A pause on the open port before its reply is read; on the virtual clock
// a peer that is not awaited is given the real time it answers in.
void SettleLine(float seconds);
// On the virtual clock, true when the open port's device is awaited (see
// MSComm::PeerAwaited): all it answers to what was written is in, so the rest
// of a wait for more passes at once.
bool PeerHasAnswered();

} // namespace modComm
