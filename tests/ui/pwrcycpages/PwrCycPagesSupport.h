// The environment of the power cycling page tests: the resistance pages'
// fixture (the real program's start-up with the real emberline on the
// simulated analyzer, virtual clock) with two simulated cycler units of
// eight ports, the power-cycling pages registered, a stand-in for the run
// page that Begin Test opens, an existing setup "PC1" with its pulse
// parameters and heating power, and the steps of an operator from the main
// page to the conditions page.
#pragma once

#include "../resistpages/ResistPagesSupport.h"

#include "interface/generated/clsTestPwrCycle.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/StatusBar.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/pwrcycle/frmPwrCycCondEdit.h"
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/pages/resist/frmResistTestKeyMap.h"

#include <QFile>
#include <QPlainTextEdit>

namespace PwrCycPagesSupport {

using namespace ResistPagesSupport;

// Ports 5 and 6 hold devices whose junction voltage at 25 degC lies off the
// calibration the setup gives every port (-500 degC/V, 350 degC): port 5 by
// 0.05 V (25 degC of offset), port 6 by 0.036 V (18 degC).
constexpr int kFarPort = 5, kNearPort = 6;
constexpr double kFarOffset = 25.0, kNearOffset = 18.0;

// Begin Test's page, until the run page is part of the program.
class RunStandIn : public Form {
public:
    RunStandIn() {
        setObjectName(QStringLiteral("frmPwrCycTestRun"));
        resize(400, 300);
    }
    int activations = 0;

protected:
    void Form_Activate() override { ++activations; }
};

class PwrCycFixture {
public:
    void SetUp(bool withRunPage = true) {
        fx.SetUp();
        modPwrCycPages::RegisterPages();
        mRun = std::make_unique<RunStandIn>();
        if (withRunPage) modResistPages::SetPageFactory(QStringLiteral("frmPwrCycTestRun"), [this] { return mRun.get(); });
        QByteArray sys = Env().DefaultSysparam();
        sys.replace("PwrCycTarnUnitCount=0", "PwrCycTarnUnitCount=2");
        sys.replace("PowerAccessoryType=0", "PowerAccessoryType=2");
        sys.replace("PwrCyclerV=0", "PwrCyclerV=12");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        Env().WriteFile(Env().AppDir() + "Simulator.ini",
                        "[Analyzer]\r\nNoise=0\r\n"
                        "[Cycler]\r\nUnits=2\r\n"
                        "[CyclerPort5]\r\nVj25=0.70\r\n"
                        "[CyclerPort6]\r\nVj25=0.686\r\n");
    }
    bool Start() {
        if (!fx.Start()) return false;
        Sim::Bench().tcOpenPorts.store(0);
        return true;
    }
    void TearDown() {
        Sim::Bench().tcOpenPorts.store(0);
        for (Form* f : std::initializer_list<Form*>{
                 frmPwrCycTestRecal::Exists() ? &frmPwrCycTestRecal::Instance() : nullptr,
                 frmPwrCycTestCond::Exists() ? &frmPwrCycTestCond::Instance() : nullptr,
                 frmPwrCycPulseSetup::Exists() ? &frmPwrCycPulseSetup::Instance() : nullptr,
                 frmPwrCycCondEdit::Exists() ? &frmPwrCycCondEdit::Instance() : nullptr,
                 frmPwrCycInitResume::Exists() ? &frmPwrCycInitResume::Instance() : nullptr, mRun.get()})
            if (f && f->IsLoaded()) f->Unload();
        fx.TearDown();
        if (frmPwrCycTestRecal::Exists()) delete &frmPwrCycTestRecal::Instance();
        if (frmPwrCycTestCond::Exists()) delete &frmPwrCycTestCond::Instance();
        if (frmPwrCycPulseSetup::Exists()) delete &frmPwrCycPulseSetup::Instance();
        if (frmPwrCycCondEdit::Exists()) delete &frmPwrCycCondEdit::Instance();
        if (frmPwrCycInitResume::Exists()) delete &frmPwrCycInitResume::Instance();
        modPwrCycPages::UnregisterPages();
        modResistPages::SetPageFactory(QStringLiteral("frmPwrCycTestRun"), {});
        modPwrCycPages::ResetState();
        mRun.reset();
    }
    RunStandIn* Run() const { return mRun.get(); }
    Fixture fx;

private:
    std::unique_ptr<RunStandIn> mRun;
};

inline frmPwrCycPulseSetup* SetupPage() { return &frmPwrCycPulseSetup::Instance(); }
inline frmPwrCycTestCond* CondPage() { return &frmPwrCycTestCond::Instance(); }
inline frmPwrCycTestRecal* RecalPage() { return &frmPwrCycTestRecal::Instance(); }

inline QString Data(const QString& rel) { return G().gDataDir + rel; }
inline QString TestFile(const QString& setup, const QString& file) { return Data("PowerCycle/" + setup + "/" + file); }

inline QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A power-cycling setup written through the server: every channel
// calibrated as the simulated diode, a 5 A pulse of 0.1 s, then (in the
// file) the heating power of an earlier characterization and the pulse
// parameters of the currents the tests use.
inline void ServerPwrCycSetup(const QString& name, double hcWatts = 15.2) {
    TestTypes type = kTestPowerCycle;
    Variant info;
    auto sys = G().gTestMgr->System();
    sys->GetSetupData(type, info);
    VBArray& a = info.array();
    a.set(kSFileName, Variant(name));
    a.set(kSFileComment, Variant(QStringLiteral("life test devices")));
    a.set(kSDevType, Variant(int16_t(1)));
    VBArray cal(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        cal.set(ch, 1, Variant(-500.0f));
        cal.set(ch, 2, Variant(350.0f));
    }
    a.set(kSCalibArray, Variant(cal));
    a.set(kSJTCompType, Variant(int32_t(0)));
    a.set(kSPDur, Variant(0.1f));
    a.set(kSPMagnitude, Variant(5.0f));
    sys->WriteSetupFile(type, info);
    Profile::WritePrivateProfileString("Heating", "HeatingWattage", QString::number(hcWatts), Data(name));
    QByteArray prm;
    for (const char* amps : {"5.0", "4.0", "2.5", "3.0"})
        prm += QByteArray("[Amps") + amps + "]\r\nPreload=1.200\r\nServoGain=20\r\n";
    Env().WriteFile(Data(name + "_PPPrm.dat"), prm);
    Profile::ClearCache();
}

inline QString StatusOf(QWidget* page) {
    auto* s = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    return s && s->Panels(1) ? s->Panels(1)->Text() : QString();
}

// The back colour a page gave a control (&HBBGGRR), -1 for its own.
inline int BackColour(QWidget* w) { return modJcnCalibPages::BackColorOf(w); }

}  // namespace PwrCycPagesSupport
