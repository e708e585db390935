// A resistance run of one 2 W row on the diode of channel 1, set up as the
// run page does and started: the current flows from its first Progress on.
#pragma once

#include "tests/support/DiodeSetup.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestResist.h"

#include <initializer_list>

// The handlers of sink's events are set by the caller first; "" or the text
// of a refused set-up phase.
inline QString StartResistanceRun(_clsSystem& sys, Rpc::WithEvents<_clsTestResist>& sink,
                                  std::shared_ptr<_clsTestResist> engine) {
    TestTypes type = kTestResist;
    Variant info;
    sys.GetSetupData(type, info);
    VBArray& a = info.array();
    SetDiodeSetup(a, "RT1.stp", "simulated diode");
    a.set(kSRMeasureDelay, Variant(int16_t(100)));
    a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
    a.set(kSRFullDataFile, Variant(false));
    a.set(kSRConditions, Variant(int32_t(kResistCondList)));
    VBArray lines = VBArray::Strings(1, 1);
    lines.set(1, Variant("1,2,,,1,0,0,0,0,0,0,0,"));
    VBArray list = VBArray::Variants(1, 8);
    list.set(kRLAirFlowUnits, Variant(int16_t(0)));
    list.set(kRLTestParams, Variant(lines));
    list.set(kRLTestMode, Variant(int16_t(kTestModeMultiCh)));
    list.set(kRLLookupWind, Variant(false));
    list.set(kRLLookupTemp, Variant(false));
    list.set(kRLLookupRelay, Variant(false));
    list.set(kRLRelayFName, Variant(""));
    list.set(kRLPowerMode, Variant(int16_t(kPwrCtrlAutoWatt)));
    a.set(kSRListSetup, Variant(list));
    sys.WriteSetupFile(type, info);
    sink.Set(engine);
    auto phase = [&sink](std::initializer_list<Variant> items) {
        VBArray in = VBArray::Variants(0, int(items.size()));
        int i = 1;
        for (const Variant& v : items) in.set(i++, v);
        QString err;
        sink->SetUp(Variant(in), err);
        return err;
    };
    QString err = phase({Variant(int16_t(kResistSetup1)), Variant(false), Variant(int16_t(kPwrCtrlAutoWatt))});
    if (!err.isEmpty()) return err;
    // The external-supply check on, as the run page starts a run.
    err = phase({Variant(int16_t(kResistSetup3)), Variant(true), Variant(false), Variant(int16_t(0))});
    if (!err.isEmpty()) return err;
    sink->Run(false);
    return QString();
}
