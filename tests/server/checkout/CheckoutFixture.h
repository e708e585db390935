// The simulated analyzer with a board in front of it that records, in order,
// every relay-register and sense-register write the analyzer receives, and a
// hidden server form so the test log is written.
#pragma once

#include "tests/server/io/DaqFixture.h"

#include "platform/daq/DaqBoard.h"
#include "server/core/frmTestMgr.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

// Forwards every call to the simulator and notes the register writes each
// call caused: "R<value>" for a relay-register value (as the server wrote it,
// before the register's inversion), "S+" / "S-" for a sense-register write
// with the sense source on / off.
class RecordingBoard : public Daq::IBoard {
public:
    explicit RecordingBoard(std::shared_ptr<Sim::Kestrel7> k7) : k7_(std::move(k7)) { Mark(); }

    QStringList log;

    QString Name() const override { return k7_->Name(); }
    int GetConfig(int a, int b, int c, int* v) override { return k7_->GetConfig(a, b, c, v); }
    int SetConfig(int a, int b, int c, int v) override { return k7_->SetConfig(a, b, c, v); }
    int DConfigPort(int p, int d) override { return k7_->DConfigPort(p, d); }
    int DConfigBit(int p, int b, int d) override { return k7_->DConfigBit(p, b, d); }
    int DOut(int p, uint16_t v) override { return Note(k7_->DOut(p, v)); }
    int DBitOut(int t, int b, uint16_t v) override { return Note(k7_->DBitOut(t, b, v)); }
    int DIn(int p, uint16_t* v) override { return k7_->DIn(p, v); }
    int DOutScan(int p, long n, long* r, Daq::SharedBuffer b, int o) override {
        return Note(k7_->DOutScan(p, n, r, std::move(b), o));
    }
    int AIn(int c, int r, uint16_t* v) override { return k7_->AIn(c, r, v); }
    int AInScan(int l, int h, long n, long* r, int g, Daq::SharedBuffer b, int o) override {
        return k7_->AInScan(l, h, n, r, g, std::move(b), o);
    }
    int ALoadQueue(const short* c, const short* r, int n) override { return k7_->ALoadQueue(c, r, n); }
    int APretrig(long* p, long* t, long* r, int g, Daq::SharedBuffer b, int o) override {
        return k7_->APretrig(p, t, r, g, std::move(b), o);
    }
    int AOut(int c, int r, uint16_t v) override { return k7_->AOut(c, r, v); }
    int SetTrigger(int t, uint16_t l, uint16_t h) override { return k7_->SetTrigger(t, l, h); }
    int TIn(int c, int s, float* v, int o) override { return k7_->TIn(c, s, v, o); }
    int GetIOStatus(short* s, long* c, long* i, int f) override { return k7_->GetIOStatus(s, c, i, f); }
    int StopIOBackground(int f) override { return k7_->StopIOBackground(f); }
    int Resolution() const override { return k7_->Resolution(); }

    void Clear() {
        log.clear();
        Mark();
    }

private:
    void Mark() {
        relayWrites_ = k7_->Regs().relayWrites;
        senseWrites_ = k7_->Regs().senseWrites;
    }
    int Note(int rc) {
        const Sim::Registers& r = k7_->Regs();
        if (r.relayWrites != relayWrites_) log << QStringLiteral("R%1").arg(255 - r.relayByte);
        if (r.senseWrites != senseWrites_) log << (r.SenseOff() ? QStringLiteral("S-") : QStringLiteral("S+"));
        Mark();
        return rc;
    }

    std::shared_ptr<Sim::Kestrel7> k7_;
    int relayWrites_ = 0, senseWrites_ = 0;
};

class CheckoutFixture : public DaqFixture {
protected:
    void SetUp() override {
        DaqFixture::SetUp();
        recorder = std::make_shared<RecordingBoard>(Sim::Analyzer());
        Daq::InstallBoard(Sim::kAnalyzerBoardNum, recorder);
        ASSERT_TRUE(QDir().mkpath(root.path() + "/TestLogs"));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/Data/Pulse"));
        State().Core.TestMgrForm = &form;
        State().Core.DataDirs.at<QString>(kDirPulse) = "Pulse\\";
        ASSERT_TRUE(Init());
        // The server's start-up leaves the analyzer in its safe state.
        modOps::SetSafeState(1);
        State().Instr.SenseOn = false;
        recorder->Clear();
    }
    void TearDown() override {
        State().Core.TestMgrForm = nullptr;
        DaqFixture::TearDown();
    }

    // The lines of the test log without their " at <date time>" stamps.
    QStringList LogLines() const {
        QFile f(root.path() + "/TestLogs/TestLog.txt");
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QString& l : QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts)) {
            const int k = l.lastIndexOf(" at ");
            out << (k >= 0 ? l.left(k) : l);
        }
        return out;
    }

    frmTestMgr form;
    std::shared_ptr<RecordingBoard> recorder;
};
