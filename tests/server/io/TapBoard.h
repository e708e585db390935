// A board that passes every call on to the simulated analyzer, records the
// A/D scans it is asked for, and can fail digital writes from a chosen moment
// on (a USB error in the middle of a pulse): either before the write reaches
// the analyzer, or after it (the analyzer took the write, the library still
// reports an error).
#pragma once

#include "platform/daq/DaqBoard.h"
#include "sim/Kestrel7.h"

#include <functional>
#include <memory>
#include <vector>

class TapBoard : public Daq::IBoard {
public:
    struct Scan {
        int lowChan = 0, highChan = 0;
        long count = 0;          // samples asked for (all channels)
        long rate = 0;           // rate the board took
        int options = 0;
        bool pretrig = false;    // a pretriggered (level-triggered) scan
        long pretrigCount = 0;
    };

    explicit TapBoard(std::shared_ptr<Sim::Kestrel7> k) : k_(std::move(k)) {}

    std::vector<Scan> scans;
    // Called after each scan is armed (the scan is already in `scans`).
    std::function<void(const Scan&)> onScan;
    // Called after each digital write that reached the analyzer.
    std::function<void()> afterDigital;
    // While above 0, each digital write fails without reaching the analyzer
    // (and counts down).
    int failDigitalWrites = 0;
    // While above 0, each digital write reaches the analyzer and then fails
    // (and counts down).
    int failAfterDigitalWrites = 0;

    QString Name() const override { return k_->Name(); }
    int GetConfig(int a, int b, int c, int* v) override { return k_->GetConfig(a, b, c, v); }
    int SetConfig(int a, int b, int c, int v) override { return k_->SetConfig(a, b, c, v); }
    int DConfigPort(int p, int d) override { return k_->DConfigPort(p, d); }
    int DConfigBit(int p, int b, int d) override { return k_->DConfigBit(p, b, d); }
    int DOut(int p, uint16_t v) override { return Failing() ? USBCOMMERR : Written(k_->DOut(p, v)); }
    int DBitOut(int t, int b, uint16_t v) override { return Failing() ? USBCOMMERR : Written(k_->DBitOut(t, b, v)); }
    int DIn(int p, uint16_t* v) override { return k_->DIn(p, v); }
    int DOutScan(int p, long n, long* r, Daq::SharedBuffer b, int o) override {
        return Failing() ? USBCOMMERR : Written(k_->DOutScan(p, n, r, std::move(b), o));
    }
    int AIn(int c, int r, uint16_t* v) override { return k_->AIn(c, r, v); }
    int AInScan(int lo, int hi, long n, long* rate, int range, Daq::SharedBuffer b, int o) override {
        const int rc = k_->AInScan(lo, hi, n, rate, range, std::move(b), o);
        Record({lo, hi, n, *rate, o, false, 0});
        return rc;
    }
    int ALoadQueue(const short* c, const short* r, int n) override { return k_->ALoadQueue(c, r, n); }
    int APretrig(long* pre, long* total, long* rate, int range, Daq::SharedBuffer b, int o) override {
        const int rc = k_->APretrig(pre, total, rate, range, std::move(b), o);
        Record({0, 0, *total, *rate, o, true, *pre});
        return rc;
    }
    int AOut(int c, int r, uint16_t v) override { return k_->AOut(c, r, v); }
    int SetTrigger(int t, uint16_t lo, uint16_t hi) override { return k_->SetTrigger(t, lo, hi); }
    int GetIOStatus(short* s, long* c, long* i, int f) override { return k_->GetIOStatus(s, c, i, f); }
    int StopIOBackground(int f) override { return k_->StopIOBackground(f); }

private:
    bool Failing() {
        if (failDigitalWrites <= 0) return false;
        --failDigitalWrites;
        return true;
    }
    int Written(int rc) {
        if (afterDigital) afterDigital();
        if (failAfterDigitalWrites > 0) {
            --failAfterDigitalWrites;
            return USBCOMMERR;
        }
        return rc;
    }
    void Record(const Scan& s) {
        scans.push_back(s);
        if (onScan) onScan(scans.back());
    }
    std::shared_ptr<Sim::Kestrel7> k_;
};
