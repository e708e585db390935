// The server's root object: creates the sixteen server objects and the hidden
// form, runs the start-up on Init and shuts the server down when released.
#pragma once

#include "interface/generated/clsTestMgr.h"

#include <functional>
#include <memory>

class frmTestMgr;
class clsSimul;
class clsRCModel;
class clsTestHeatingChar;
class clsTestPulse;
class clsTestPwrCycle;
class clsTestSurge;
class clsTestResist;
class clsTestCalib;
class clsTestSenseCh;
class clsTestBasic;
class clsInstrCalib;
class clsSystem;
class clsAuxFcns;
class clsTestDb;
class clsCommPartHandler;
class clsCommSwitchBox;

class clsTestMgr : public _clsTestMgr {
public:
    clsTestMgr();
    ~clsTestMgr() override;

    void Init(QString& errmsg, bool& bBypass) override;
    std::shared_ptr<_clsTestBasic> TestBasic() override;
    std::shared_ptr<_clsTestSenseCh> TestSenseCh() override;
    std::shared_ptr<_clsTestCalib> TestCalib() override;
    std::shared_ptr<_clsInstrCalib> InstrCalib() override;
    std::shared_ptr<_clsSystem> System() override;
    std::shared_ptr<_clsAuxFcns> TaskAuxFcns() override;
    std::shared_ptr<_clsTestResist> TestResist() override;
    std::shared_ptr<_clsTestPulse> TestPulse() override;
    std::shared_ptr<_clsTestPwrCycle> TestPwrCyc() override;
    std::shared_ptr<_clsTestSurge> TestSurge() override;
    std::shared_ptr<_clsTestHeatingChar> TestHeatingChar() override;
    std::shared_ptr<_clsRCModel> TaskRCModel() override;
    std::shared_ptr<_clsSimul> TaskSimul() override;
    std::shared_ptr<_clsTestDb> TestDb() override;
    std::shared_ptr<_clsCommPartHandler> CommPartHandler() override;
    std::shared_ptr<_clsCommSwitchBox> CommSwitchBox() override;

    // The hidden form (tests look at its labels).
    frmTestMgr* Form() const { return mForm.get(); }

    // What ends the process after the destruction; the server program sets it,
    // in-process users leave it empty.
    static void SetEndProcess(std::function<void()> endProcess);

private:
    std::shared_ptr<clsSimul> mTaskSimul;
    std::shared_ptr<clsRCModel> mTaskRCModel;
    std::shared_ptr<clsTestHeatingChar> mTestHeatingChar;
    std::shared_ptr<clsTestPulse> mTestPulse;
    std::shared_ptr<clsTestPwrCycle> mTestPwrCyc;
    std::shared_ptr<clsTestSurge> mTestSurge;
    std::shared_ptr<clsTestResist> mTestResist;
    std::shared_ptr<clsTestCalib> mTestCalib;
    std::shared_ptr<clsTestSenseCh> mTestSenseCh;
    std::shared_ptr<clsTestBasic> mTestBasic;
    std::shared_ptr<clsInstrCalib> mInstrCalib;
    std::shared_ptr<clsSystem> mSystem;
    std::shared_ptr<clsAuxFcns> mTaskAuxFcns;
    std::shared_ptr<clsTestDb> mTestDb;
    std::unique_ptr<frmTestMgr> mForm;
    std::shared_ptr<clsCommPartHandler> mCommPartHandler;
    std::shared_ptr<clsCommSwitchBox> mCommSwitchBox;
};
