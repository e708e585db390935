// A resistance run of one 2 W row on the diode of channel 1, set up as the
// run page does and started: the current flows from its first Progress on.
#pragma once

#include "tests/support/ServerBench.h"
#include "tests/support/SetupRecords.h"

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
    FillResistList(a, {QStringLiteral("1,2,,,1,0,0,0,0,0,0,0,")});
    sys.WriteSetupFile(type, info);
    sink.Set(engine);
    auto phase = [&sink](std::initializer_list<Variant> items) {
        QString err;
        sink->SetUp(kestrel::test::Phase(items), err);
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
