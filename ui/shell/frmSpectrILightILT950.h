// The spectroradiometer test window: one button per command of the
// instrument's programming interface; the test server carries each command
// out (clsAuxFcns.RunSpectriLightTestForm) and the window shows its answer.
#pragma once

#include "common/Variant.h"
#include "ui/forms/Form.h"

#include <memory>

class SonicClickButton;
class _clsAuxFcns;

class frmSpectrILightILT950 : public Form {
    Q_OBJECT
public:
    explicit frmSpectrILightILT950(QWidget* parent = nullptr);
    static frmSpectrILightILT950& Instance();

    void EnableApiButtons(bool open);
    bool IsOpen() const { return mOpen; }

    SonicClickButton* SonicClickOpenAPIBtn = nullptr;
    SonicClickButton* SonicClickSetIntTimeBtn = nullptr;
    SonicClickButton* SonicClickSetScanAvgBtn = nullptr;
    SonicClickButton* SonicClickGetDarkDataBtn = nullptr;
    SonicClickButton* SonicClickGetAbsoluteDataBtn = nullptr;
    SonicClickButton* SonicClickGetIlluminationBtn = nullptr;
    SonicClickButton* SonicClickCloseAPIBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    void RunCommand(int code);
    std::shared_ptr<_clsAuxFcns> mAux;
    bool mOpen = false;
    QString mLastError;
};
