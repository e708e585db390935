// The booster power supplies of the serial-device module: one programmable
// supply (master) or two (master and slave) behind the IEEE-488 adapter on
// COM5, set up before a test, current limit moved with the test current,
// supply voltage re-adjusted to keep the booster's heat sink within its
// rated dissipation, and shut down after the test.
#pragma once

#include <QString>

#include <cstdint>

namespace modComm {

// Before every test that may use the booster: reset, identification, voltage,
// current limit and output on. custom True takes the caller's voltage (at most
// 20 V); limit returns the initial current limit, voltage the voltage used.
bool Setup488Booster(bool custom, float& limit, float& voltage, QString& message);
bool InitPwrBooster(float voltage, float limit);
// Identity check of the master (True) or the slave (False) supply.
bool okBoosterSupplyID(bool& master);
// Sets (set True) and checks the supply voltage; the slave 2 V above the master.
bool SetBoosterVoltage(float voltage, bool set, QString& message);
QString BoosterVSet(float& voltage, bool& master, bool& set);
// The current limit for a test current, with the booster's margin.
bool SetBoosterCurrentLimit(float current, bool force, QString& message);
bool BoosterISet(float limit, QString& message);
bool ShutdownBoosters();
// One re-adjustment step of the supply voltage while a test runs at power.
bool AdjustBoosterV(QString& message);
// Present dissipation of the booster's heat sink in watts.
float BoosterHeatSinkPwr();
void SetBoosterAddresses(QString& message);
// The command word of an operation (1..12) for the adapter in use.
QString BoosterCmd(int32_t& op);

// Connects the booster to the instrument layer: the booster step of the test
// hardware preparation and the current limit of every current command.
void InstallBoosterHooks();

} // namespace modComm
