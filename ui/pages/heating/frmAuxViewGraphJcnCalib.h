// "View/Graph Junction Calibration": the stored calibration results
// ("_Cal.txt" in the calibration folder, found without regard to case), all
// or the five newest; the selected file read-only or unlocked for editing,
// saved (whole, through a temporary file) before its graph; Delete removes
// the result and its ".~" point table; Graph plots the file's points.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/heating/modJcnCalibPages.h"

#include <memory>

class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class RichTextBox;
class SonicClickButton;
class _clsTestCalib;

class frmAuxViewGraphJcnCalib : public Form {
    Q_OBJECT
public:
    static frmAuxViewGraphJcnCalib& Instance();
    explicit frmAuxViewGraphJcnCalib(QWidget* parent = nullptr);
    ~frmAuxViewGraphJcnCalib() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;
    // The stored file of the visible list's entry; empty for a blank entry.
    QString SelectedCalFilePath() const;
    int ListMode() const { return mListMode; }
    bool Edited() const { return mEdited; }

    QGroupBox* frmSetupFListOpt = nullptr;
    ControlArray<OptionButton> optSetupFList{QStringLiteral("optSetupFList")};
    ControlArray<ComboBox> ComboSetupFName{QStringLiteral("ComboSetupFName")};
    QLabel* LabelCalibFileName = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    SonicClickButton* cmdBtnLock = nullptr;
    SonicClickButton* cmdBtnUnlock = nullptr;
    SonicClickButton* SonicClickDeleteBtn = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;

    // Delete as the operator presses it (shift: Shift held).
    void DeleteClick(bool shift);
    void GraphClick();
    void Home();
    void Back();

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void FillCalFileList(int mode);
    void ShowSelectedCalFile();
    void UpdateLockButtons();
    bool LoadBox(const QString& path);
    bool SaveBox(const QString& path);
    QString ListText() const;

    modJcnCalibPages::PageFrame mFrame;
    std::shared_ptr<_clsTestCalib> mTestCalib;
    int mListMode = 0;
    bool mFilling = false;
    bool mInitOnActivate = true;
    bool mEdited = false;
};
