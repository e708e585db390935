// What the heating page suites share: the simulated diode, its heating setup
// written through the server, and a one-channel resistance list started with
// the heating-after option, as the operator starts it from the main page.
#pragma once

#include "../resistpages/ResistPagesSupport.h"

#include "DiodeSetup.h"
#include "EventSpin.h"
#include "SimulatorIni.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"

namespace HeatPagesSupport {

using namespace ResistPagesSupport;

// The simulated diode on channel 1 (K = -500 degC/V, 0.65 V at 25 degC) with
// a Cauer ladder of 0.5 + 1.5 + 3 K/W (its structure function ends at
// 5 K/W), the thermocouple amplifiers matched to the parameter file, no input
// errors.
inline QByteArray HeatSimIni() {
    return "[Analyzer]\r\nNoise=0.0001\r\nDirectChannel=1\r\n"
           "[Thermal]\r\nTrPlace=Sink\r\n"
           "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
           "CauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n"
           "[Transient]\r\nAmplitude=0.01\r\nTimeConstant=0.00002\r\nNoise=0.0005\r\n" +
           QByteArray(kNoChannelErrorsIni);
}

// The heating setup of the simulated diode at `power` W, written through the
// server as a page would; onlyChannel1 leaves channels 2 to 8 uncalibrated.
inline void ServerHeatingSetup(const char* name, float power, int activeCh = 1, bool onlyChannel1 = false) {
    TestTypes type = kTestHeatingChar;
    Variant info;
    auto sys = G().gTestMgr->System();
    sys->GetSetupData(type, info);
    VBArray& a = info.array();
    SetDiodeSetup(a, name, "simulated diode");
    if (onlyChannel1) {
        VBArray cal = a.get(kSCalibArray).array();
        for (int ch = 2; ch <= 8; ++ch) {
            cal.set(ch, 1, Variant(0.0));
            cal.set(ch, 2, Variant(0.0));
        }
        a.set(kSCalibArray, Variant(cal));
    }
    a.set(kSHActiveSenseCh, Variant(double(activeCh)));
    a.set(kSHMeasureDelay, Variant(int16_t(100)));
    a.set(kSHDesiredPower, Variant(power));
    a.set(kSHDataFileName, Variant(QString::fromLatin1(name) + "_Htgchar.txt"));
    a.set(kSHDataFileAvail, Variant(true));
    sys->WriteSetupFile(type, info);
}

// From the main page through the resistance set-up, list and recalibration
// pages of a one-channel list, with "heating characterization after", to
// Begin Test. The caller then waits on the resistance run page.
inline void BeginResistanceListWithHeatingAfter(const char* setupName) {
    ServerSetup(setupName, "simulated diode", {1}, kResistCondList, PackedList({"1,3,,,1,0,0,0,0,0,0,0,"}));
    auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickThermalResistanceBtn");
    QVERIFY(b && b->isEnabled());
    Click(b);
    frmResistTestSetup* rs = &frmResistTestSetup::Instance();
    QVERIFY(WaitActive(rs));
    // The resistance set-up page's Heating button finds the heating page.
    QVERIFY(rs->SonicClickHeatingBtn->isEnabled());
    Click(rs->SonicClickContinueBtn);
    QVERIFY2(WaitActive(&frmResistTestCondList::Instance()), qPrintable(BoxPrompts().join(" // ")));
    Click(frmResistTestCondList::Instance().SonicClickContinueBtn);
    frmResistTestRecalibration* rr = &frmResistTestRecalibration::Instance();
    QVERIFY2(WaitActive(rr), qPrintable(BoxPrompts().join(" // ")));
    QVERIFY(kestrel::test::Spin([rr] { return rr->TcConnected() > 0; }, 5000));
    // One channel in a list: the heating-after option is offered.
    QVERIFY(rr->ChkDoHcAfterResist->isEnabled());
    TickTo(rr->ChkDoHcAfterResist, true);
    QVERIFY(frmResistTestRecalibration::DoHcAfterResist());
    if (rr->ExtDcCheck()) {
        PressKey(rr, Qt::Key_F3, Qt::AltModifier);
    }
    Click(rr->SonicClickRecalBtn);
    Click(rr->SonicClickBeginTestBtn);
}

}  // namespace HeatPagesSupport
