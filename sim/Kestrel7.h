// The simulated Kestrel 7 analyzer behind its data-acquisition board.
//
// Digital side: three 8-bit output ports (banks 0, 1, 2 on ports 10, 11, 12).
// Every change of the outputs, whether a bit, a port or a word of a digital
// scan, goes through a decoder that behaves like the analyzer's registers: a
// bit is shifted on the rising edge of line 0 (data on line 1) into the
// register whose select line (2 sense, 3 device configuration, 4 relay, 5 sense
// channel) is high, or into the pulse-duration counter while load line 21 is
// high; a register takes its shifted value when its select (or load) line
// falls. Line 7 resets and line 6 counts the servo-gain counter, line 10 its
// range; line 20 is the pulse start strobe.
//
// Analog side: D/A channel 0 is the current command, 1 the servo preload. The
// A/D channels answer from the physical models this board consults: the
// power stage (PowerStage) drives the commanded current through the devices
// of the heating path, in series, while the supplies (line 18), the power
// enable (line 12) and the stage lines (13 and 14) are on; in pulse mode
// (line 15) with a loaded duration the current of a pulse started after the
// start strobe stops by itself after that duration (one strobe times one
// pulse). Each device's power heats its junction
// through its die and Cauer network (Device, Die, ThermalNetwork) above the
// heat sink (HeatSink). The sense channel (A/D 7) reads, through the sense amplifier
// (gain 2 at Hi compliance, 5 at Lo, offset -2 x OpAmpOffset), the junction
// voltage of the selected sense channel at the sense current the sense
// register selects (first source, or the second on its 5 mA or adjustable
// setting); with no sense current it reads SenseOpenVolts, and an open channel
// the compliance level. Ts reads the sink; Tr and Tt are thermocouples on the
// sink (Thermocouple); in pulse mode A/D 4 carries the servo output in place
// of Tt while the regulator drives. Port voltages and currents are scaled by the settings'
// amplifier and scale items, and every scanned input carries noise from one
// seeded generator (NoiseSource).
//
// Time: the board follows the platform clock, counting from its own start in
// the clock's whole microseconds. Nothing runs by itself; before
// any input changes and at every status poll the model is advanced to the
// present, and the samples of a running scan that fall in that stretch are
// written into its buffer (the stretch has constant inputs, so the thermal
// state is integrated exactly and the samples are computed in a tight loop).
#pragma once

#include "platform/clock/Clock.h"
#include "platform/daq/DaqBoard.h"
#include "sim/Bath.h"
#include "sim/CyclerUnits.h"
#include "sim/BoosterCoupling.h"
#include "sim/Device.h"
#include "sim/DeviceFailure.h"
#include "sim/HeatSink.h"
#include "sim/NoiseSource.h"
#include "sim/PowerStage.h"
#include "sim/ServoLoop.h"
#include "sim/SimSettings.h"
#include "sim/SwitchingTransient.h"
#include "sim/Thermocouple.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Sim {

// Injectable failures.
struct Faults {
    bool digitalWriteFails = false;   // cbDOut, cbDBitOut and cbDOutScan fail (USB error)
    bool scanNeverEnds = false;       // an A/D scan never completes, and a stop does not end it
    bool analyzerPowerOff = false;    // the analyzer is switched off: every input reads 0 V
    bool interlockOpen = false;       // fixture enclosure open: no current flows, and the
                                      // interlock loop drives both port-current inputs to
                                      // the top of the input range
    bool fuseBlown = false;           // the low-range shunt fuse: no current on a Lo range
    bool noPortCurrent = false;       // open device connection: no current flows
    bool noExtSupply = false;         // external supply disconnected: no current flows and
                                      // the Vport reads no supply voltage
    bool operator==(const Faults&) const = default;
};

// The registers as the analyzer received them.
struct Registers {
    int relayByte = 0;            // the relay driver register (bit r-1 drives relay r)
    int senseChannelByte = 0;     // bit c-1 set for sense channel c
    int senseBits = 0;            // 4 bits as clocked: sense off, source 2, 5 mA, Lo compliance
    int devConfigByte = 0;        // bit i-1 = cfg(i)
    int servoCount = 0;           // counter pulses since the last reset
    int pdurCount = 0;            // pulse-duration counter, 100 us units
    int relayWrites = 0, senseChannelWrites = 0, senseWrites = 0, devConfigWrites = 0;
    int pdurLoads = 0, servoResets = 0, strobes = 0;
    std::vector<int> lastRelayBits, lastSenseChannelBits, lastSenseBits, lastDevConfigBits,
        lastPdurBits;             // the bits of the last load, in the order clocked

    int Relay() const;            // 1..8 for a single driver, 0 for none, -1 for a pattern
    int SenseChannel() const;     // 1..8, 0 when none or several
    bool SenseOff() const { return (senseBits & 8) != 0; }
    bool SecondSource() const { return (senseBits & 4) != 0; }
    bool FiveMilliamp() const { return (senseBits & 2) != 0; }
    bool LoCompliance() const { return (senseBits & 1) != 0; }
};

class Kestrel7 : public Daq::IBoard, private PowerStage::Fixture {
public:
    // Throws SettingsError for settings it cannot honour.
    explicit Kestrel7(const Settings& s);
    ~Kestrel7() override;

    // --- truth, state and failures, for tests ---
    const Settings& Truth() const { return st_; }
    // Changes the truth (the model is first advanced to now).
    void SetSinkTemp(double t);
    void SetNoise(double volts);
    void SetDevice(int channel, const DeviceTruth& d);   // throws SettingsError
    // The failures in force; a change applies from the present time on.
    Faults& Fault() {
        Sync();
        elecValid_ = false;
        return faults_;
    }
    const Registers& Regs() const { return regs_; }
    uint8_t Bank(int bank) const { return banks_[size_t(bank)]; }
    bool Line(int line) const { return (banks_[size_t(line / 8)] >> (line % 8)) & 1; }
    // The analyzer supplies as the latching relay on lines 16 and 18 holds them.
    bool SuppliesOn() const { return suppliesOn_; }
    int ServoGain() const;             // 1..30 from counter and range line
    double AOutVolts(int chan) const;  // last D/A output voltage
    double CurrentCommandAmps() const; // current the command asks for
    double CommandAmpsAt(double out) const;   // the same at D/A 0 volts out
    double HeatingCurrent();           // current flowing now
    // The servo output now, volts (what A/D 4 reads while the regulator drives).
    double ServoVolts();
    // The current regulator (sim/ServoLoop) and the failure state of a device.
    const ServoLoop& Loop() {
        Sync();
        Elec();
        return stage_.Loop();
    }
    const DeviceFailure& Failure(int channel) const { return fail_[size_t(std::clamp(channel, 0, 8))]; }
    // The devices the heating current flows through, in series (bit c for
    // channel c): those of the relay drivers on, or with none on, those
    // wired straight to the power stage ([Analyzer] DirectChannel), or
    // without such wiring the selected sense channel's.
    int HeatingPath() const;
    static bool InPath(int path, int channel) { return PowerStage::InPath(path, channel); }
    // The lowest channel of the path (0 none): its device's terminals decide
    // which port carries the current.
    int PoweredChannel() const;
    double DevicePower(int channel);   // watts dissipated now
    double JunctionTemp(int channel);  // degC now
    // The case temperature of a channel's device when the sense input last
    // sampled it (NaN before it ever did): what a reading taken then saw.
    double SensedCaseTemp(int channel) const {
        return channel >= 1 && channel <= 8 ? sensedCase_[size_t(channel)] : std::nan("");
    }
    const ThermalNetwork& Network(int channel) const { return dev_[size_t(channel)].Network(); }
    double SinkTemp() const { return sink_.Temp(); }
    double AmbientTemp() const { return sink_.Ambient(); }
    // Air speed of the wind tunnel as its last command set it, ft/min (0 none).
    double AirFlow() const { return flow_; }
    // The sink-to-air resistance at the present air flow, K/W.
    double SinkToAir() const { return sink_.ToAir(flow_); }
    // Through the booster ([Booster] Coupled): the dissipation of its heat
    // sink, (Vsupply - Vport) x I, and its supply's voltage now.
    double BoosterSinkPower() { Sync(); return Elec().boosterSinkPower; }
    double BoosterSupplyVolts() { Sync(); return Elec().boosterVolts; }
    double TrTemp() const { return tr_.Temp(); }   // what the thermocouples read, degC
    double TtTemp() const { return tt_.Temp(); }
    // The oven or bath ([Bath]): its temperature, a device's case in it, and
    // whether relay driver 1 heats it now (the model is first advanced to now).
    const Bath& OvenBath() {
        Sync();
        return bath_;
    }
    bool HeaterOn() const;
    double SenseAmps() const;          // sense current through the selected channel, 0 none
    // The power-cycler units on the relay register (nullptr without units).
    const CyclerUnits* Cycler() const { return cycler_.get(); }
    long DigitalScanCount() const { return doScans_; }
    // On the platform clock's scale (Clock::Monotonic).
    double LastAiScanStart() const { return OnClock(ai_.t0); }
    double StageOnTime() const { return stageOnTime_ < 0.0 ? stageOnTime_ : OnClock(stageOnTime_); }
    long DigitalWriteCount() const { return doWrites_; }
    // Brings the model to the present time of the platform clock.
    void Sync();

    // --- IBoard ---
    QString Name() const override;
    int GetConfig(int infoType, int devNum, int item, int* value) override;
    int SetConfig(int infoType, int devNum, int item, int value) override;
    int DConfigPort(int port, int direction) override;
    int DConfigBit(int port, int bit, int direction) override;
    int DOut(int port, uint16_t value) override;
    int DBitOut(int portType, int bit, uint16_t value) override;
    int DIn(int port, uint16_t* value) override;
    int DOutScan(int port, long count, long* rate, Daq::SharedBuffer buffer, int options) override;
    int AIn(int chan, int range, uint16_t* value) override;
    int AInScan(int lowChan, int highChan, long count, long* rate, int range,
                Daq::SharedBuffer buffer, int options) override;
    int ALoadQueue(const short* chans, const short* ranges, int count) override;
    int APretrig(long* pretrigCount, long* totalCount, long* rate, int range,
                 Daq::SharedBuffer buffer, int options) override;
    int AOut(int chan, int range, uint16_t value) override;
    int SetTrigger(int trigType, uint16_t low, uint16_t high) override;
    int GetIOStatus(short* status, long* curCount, long* curIndex, int function) override;
    int StopIOBackground(int function) override;

    // Fills count samples of one channel as a scan at rate would, starting
    // now, without a buffer of the library (the benchmark's entry).
    void GenerateChannel(int chan, int range, double rate, uint16_t* dest, long count);

    struct SampleScratch;

private:
    // A channel's A/D volts over a stretch of constant inputs, t seconds into
    // it: c0 + sum_i amp[i] exp(-t / tau[i]).
    struct Exponentials {
        double c0 = 0.0;
        std::vector<double> amp, tau;
        double At(double t) const;
    };
    struct AiScan {
        bool active = false;
        bool waitExt = false;      // waiting for the external trigger
        bool pretrig = false;      // waiting for the level trigger
        std::vector<int> chans, ranges;
        std::vector<double> lo, countsPerVolt;   // each range's lower end, and counts per volt
        void SetSpans();
        long total = 0;            // samples the buffer receives
        double convRate = 0.0;     // conversions per second
        double t0 = 0.0;           // time of absolute sample 0
        long kNext = 0;            // next absolute sample to generate
        long kFirst = 0;           // absolute sample stored at buffer position posFirst
        long posFirst = 0;
        long pretrigCount = 0;
        std::vector<uint16_t> ring;
        double trigLevel = 0.0;    // volts on queue position 0
        Daq::SharedBuffer buf;
    };
    struct DoScan {
        bool active = false;
        double tEnd = 0.0;
        long count = 0;
    };

    // The board keeps time from its own start, in seconds: the platform
    // clock's reading in whole microseconds less that at the start, so the
    // same writes at the same times compute the same (the virtual clock
    // starts where the machine's own monotonic clock stands, and times of
    // that size would round the pulse's end and the scans' sample counts
    // differently from run to run).
    double Now() const { return double(Clock::MonotonicMicros() - originUs_) * 1e-6; }
    double OnClock(double t) const { return double(originUs_) * 1e-6 + t; }
    void AdvanceTo(double t);
    void ReadBench();
    double TrPlaceTemp() const;
    bool Dynamic() const;
    void Segment(double ts, double te);
    void GenerateSamples(const AiScan& sc, long kA, long kB, double ts, uint16_t* dest);
    double ChannelVolts(int chan, const Electrical& e) const;
    void ChannelModel(int chan, const Electrical& e, Exponentials* m) const;
    void SenseModel(const Electrical& e, Exponentials* m) const;
    void ThermocoupleModel(const Thermocouple& tc, double slope, double offset, Exponentials* m) const;
    // A thermocouple port (TcTypes 1 Tr, 2 Ts, 3 Tt) on the calibrator or open:
    // sets m and returns true; false when its own thermocouple is plugged in.
    bool TcPortInput(int port, const ChannelError& err, double slope, double offset, Exponentials* m) const;
    // The power stage now (sim/PowerStage), from the present lines, outputs
    // and failures.
    StageControls Controls() const;
    const Electrical& Elec();
    // Writes n samples (stride apart) of a channel that follows the
    // regulator's transient, sample by sample (lo the range's lower end, cs
    // its counts per volt).
    void GenerateLoopSamples(int chan, double lo, double cs, double tFirst, double dt, long n, long stride,
                             uint16_t* out);
    void SetBanks(uint8_t b0, uint8_t b1, uint8_t b2);
    void TriggerExt(double t);
    double PulseEnd() const;
    // A timed closing's current starts: it spends the start strobe.
    void TakeStrobe();
    // Where the thermocouples sit (the bath, else the sink) and the case of a
    // device (its place in the bath, else the sink).
    double PlaceTemp() const;
    double CaseTemp(int channel) const override;
    // The device on a channel: with cycler units, channel 1 is the units'
    // measurement line (the DUT a set-DUT command connected, else nothing).
    const Device& Dev(int channel) const override;
    bool CyclerDutOn(int channel) const { return PowerStage::CyclerDutOn(cycler_.get(), channel); }
    const Device& Mounted(int channel) const override { return dev_[size_t(channel)]; }
    DeviceFailure& FailureOf(int channel) override { return fail_[size_t(channel)]; }
    CyclerUnits* Units() const override { return cycler_.get(); }
    // The cycler's side of a register load: the engage level of the relay
    // byte, and a strobe when the sense source comes on.
    void CyclerRegisters(int oldSenseBits, bool relayLoaded, bool senseLoaded);
    // The switching transient (sim/SwitchingTransient): the heating current of
    // the devices of a path stopped at t; and the power that heats the
    // junction of a channel (heating power, or the sense current's own).
    void SwitchedOff(double t, int path);
    double JunctionPower(int channel, const Electrical& e) const;

    Settings st_;
    Faults faults_;
    std::array<Device, 9> dev_;
    std::unique_ptr<CyclerUnits> cycler_;
    Device none_;
    HeatSink sink_;
    BoosterCoupling booster_;
    double flow_ = 0.0;                 // ft/min
    struct Environment* bench_ = nullptr;   // the bench of the data root it was made in
    // Output writes refused: the in-process fault or the bench's switch.
    bool OutputsFail() const;
    uint64_t chamberGen_ = 0;           // last chamber set point taken from the bench
    bool trInAir_ = false;
    int tcCalPort_ = 0, tcOpenPorts_ = 0;   // the bench's thermocouple cabling
    bool benchSupplyOff_ = false;           // the bench's external supply switched off
    // The external supply is missing: by the failure switch or on the bench.
    bool NoExtSupply() const { return faults_.noExtSupply || benchSupplyOff_; }
    double tcCalTemp_ = 0.0;
    double calVolts_ = 0.0, calAmps_ = 0.0;   // the calibrator's dials
    Bath bath_;
    Thermocouple tr_, tt_;
    NoiseSource noise_;
    SwitchingTransient switching_;
    std::array<uint8_t, 3> banks_{0, 0, 0};
    bool suppliesOn_ = false;   // latched by lines 16 and 18
    std::array<int, 4> portDir_{0, 0, 0, 0};   // ports 10..13: 0 unset, 1 out, 2 in
    Registers regs_;
    uint32_t shift_ = 0;
    int shiftCount_ = 0;
    std::vector<int> shiftBits_;
    std::array<double, 4> aout_{0, 0, 0, 0};
    std::vector<short> queueChans_, queueRanges_;
    int trigType_ = -1;
    uint16_t trigHigh_ = 0;
    AiScan ai_;
    DoScan do_;
    const qint64 originUs_ = Clock::MonotonicMicros();
    double tNow_ = 0.0;
    double stageOnTime_ = -1.0;
    bool pulseExpired_ = false;
    // The start strobe arms the duration counter for one current pulse: a
    // closing of the stage while armed is timed, and the timed closing's
    // current, once commanded in pulse mode with a duration loaded, spends
    // the arming however that pulse then ends (run out or opened first), so
    // the stage closed again without a new strobe carries its current until
    // it is opened. A closing without current (a supply check) spends nothing.
    bool pulseArmed_ = true;
    bool stageTimed_ = false;
    // The power stage's last state (Elec), while nothing it depends on
    // changed: every change of the lines, outputs, registers and bench
    // settings, and of the devices' and places' state, marks it stale; the
    // failures (set through a reference) and the booster's bus (set by
    // another thread) are compared.
    bool elecValid_ = false;
    double elecAt_ = 0.0;
    Faults elecFaults_;
    BoosterSupply elecBooster_;
    BoosterSupply BoosterBus() const;
    std::array<DeviceFailure, 9> fail_;
    std::array<double, 9> sensedCase_ = NotSensed();
    static std::array<double, 9> NotSensed() {
        std::array<double, 9> a;
        a.fill(std::nan(""));
        return a;
    }
    long doScans_ = 0, doWrites_ = 0;
    int settleNs_ = 0;
    bool k71_ = false;                  // a K7.1: the current command unmapped
    std::unique_ptr<SampleScratch> scratch_;
    PowerStage stage_;   // last: it is wired to the settings, the booster and the devices above
};

} // namespace Sim
