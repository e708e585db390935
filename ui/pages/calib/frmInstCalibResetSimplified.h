// "Reset Scale Factors": resets the analyzer's (or the active booster's)
// calibration scale factors to values derived from the stored ratings. The
// hub opens it modally for the reset command and reads Reset afterwards.
// Reset becomes True on the engine's Completed of the reset; a reset that
// fails or is not confirmed within the wait is reported in a box.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/clsSystem.h"
#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;
class TextBox;

class frmInstCalibResetSimplified : public Form {
    Q_OBJECT
public:
    static frmInstCalibResetSimplified& Instance();
    static bool Exists();
    explicit frmInstCalibResetSimplified(QWidget* parent = nullptr);
    ~frmInstCalibResetSimplified() override;

    bool Reset() const { return mResetDone; }
    void mSystem_EmberlineErrMsg(const QString& msg);
    void OKClick();
    void CancelClick();
    // The parameters the last OK sent (tests look at them).
    const Variant& LastParams() const { return mLastParams; }

    QLabel* Label1 = nullptr;
    TextBox* Text1 = nullptr;
    QLabel* Label3 = nullptr;
    TextBox* Text2 = nullptr;
    QLabel* Label2 = nullptr;
    TextBox* Text3 = nullptr;
    QLabel* Label4 = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;

private:
    Rpc::WithEvents<_clsInstrCalib> mInstrCalib;
    Rpc::WithEvents<_clsSystem> mSystem;
    bool mResetDone = false;
    bool mWaiting = false;
    bool mCompleted = false;
    QString mEngineMsg;
    Variant mLastParams;
};
