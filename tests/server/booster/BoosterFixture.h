// A 400 A booster configured in a fresh server state, with simulated supplies
// behind a Prologix controller or on the Tdk link at COM5.
#pragma once

#include "tests/server/serial/SerialFixture.h"

#include "interface/generated/Enums.h"
#include "server/core/CoreEnums.h"
#include "server/io/serial/modCommBooster.h"
#include "sim/serial/BoosterBus.h"

#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class BoosterFixture : public SerialFixture {
public:
    using Link = Sim::BoosterBus::Link;

protected:

    void SetUp() override {
        SerialFixture::SetUp();
        auto& s = State();
        SysParam(kSP_BoosterCurr, 400.0);
        SysParam(kSP_3TermDevBoosterV, 10.0);
        SysParam(kSP_CurrLimit, 10.0);
        Booster(kBFP_MaxVoltage, 20.0);
        Booster(kBFP_ShuntSize, 400.0);
        Booster(kBFP_MaxPwrHeatSink, 300.0);
        Booster(kBFP_NetRdsON, 0.002);
        s.Instr.DevTypeFlags.at<int16_t>(3) = 0;
        s.Sys.ScaleFactors.at<float>(20) = 1.0f;   // booster current-command slope
        s.Core.CurTestType = kTestResist;
    }
    void TearDown() override {
        bus.reset();
        SerialFixture::TearDown();
    }

    static void SysParam(int i, double v) { State().Sys.SysParams.set(i, Variant(v)); }
    static void Booster(int i, double v) { State().Booster.BoosterParams.set(i, Variant(v)); }

    // Supplies at the link's addresses (Prologix 5 and 6, Tdk 6 and 7).
    Sim::BoosterBus& Attach(Link link, int supplies) {
        Booster(kBFP_AdaptType, link == Link::Prologix ? kCommAdapterPrologix : kCommAdapterTDK);
        Booster(kBFP_NumSupplies, supplies);
        const int first = link == Link::Prologix ? 5 : 6;
        std::vector<Sim::SimSupply> list;
        for (int k = 0; k < supplies; ++k) {
            Sim::SimSupply s;
            s.address = first + k;
            list.push_back(s);
        }
        bus = std::make_unique<Sim::BoosterBus>(link, list);
        QString err;
        EXPECT_TRUE(bus->Start(&err)) << err.toStdString();
        SerialPorts::SetDevicePath(5, bus->LinkPath());
        return *bus;
    }
    int Master() const { return bus->LinkKind() == Link::Prologix ? 5 : 6; }
    int Slave() const { return Master() + 1; }

    // What one addressed device command puts on the link.
    QStringList Dev(const QString& addr, const QString& cmd) const {
        if (bus->LinkKind() == Link::Prologix) return {"++auto 1", "++addr " + addr, cmd};
        return {addr, cmd};
    }
    QString M() const { return bus->LinkKind() == Link::Prologix ? "05" : "ADR 06"; }
    QString S() const { return bus->LinkKind() == Link::Prologix ? "06" : "ADR 07"; }
    QString W(int op) const {
        int32_t o = op;
        return modComm::BoosterCmd(o);
    }

    // The frames the link received so far (after the reads have caught up).
    QStringList Frames() {
        form->MSComm1.InBufferCount();
        return bus->Frames();
    }

    // A supply's state once the device has handled what was sent.
    Sim::SimSupply Sup(int address) {
        try {
            form->MSComm1.InBufferCount();
        } catch (...) {
        }
        return bus->Supply(address);
    }

    // Forgets what the link received so far, once the device has handled it.
    void Clear() {
        try {
            form->MSComm1.InBufferCount();
        } catch (...) {
        }
        bus->ClearTranscript();
    }

    bool Setup(QString& msg, bool custom = false, float voltage = 0.0f) {
        float limit = 0.0f;
        return modComm::Setup488Booster(custom, limit, voltage, msg);
    }

    std::unique_ptr<Sim::BoosterBus> bus;
};
