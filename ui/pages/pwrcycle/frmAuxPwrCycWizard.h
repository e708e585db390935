// "Power Cycle Wizard": estimates how far a device's junction temperature
// swings under a power cycle. The operator picks a stored Foster model (an
// RC model file, or an R,Tau file converted into one), enters ON duration,
// duty cycle, heating power and reference temperature; the server computes
// Tj max and Tj min of the steady periodic state, and Graph shows one cycle
// on the auxiliary graph page.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <map>
#include <memory>
#include <vector>

class ComboBox;
class ListBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsRCModel;

class frmAuxPwrCycWizard : public Form {
    Q_OBJECT
public:
    explicit frmAuxPwrCycWizard(QWidget* parent = nullptr);
    ~frmAuxPwrCycWizard() override;
    static frmAuxPwrCycWizard& Instance();
    static bool Exists();

    Variant PackData() const;
    QString saveFName() const { return mModelLabel; }

    void AddFile_Click();
    void Clear_Click();
    void Calculate_Click();
    void Graph_Click();
    void Home_Click();
    void Back_Click();
    // Converts base + "_RTModel.txt" into base + "_RCModel.txt"; "" on
    // success, else the message (nothing is written then).
    static QString ReadRTauFile(const QString& base);
    // The base path of the selected model ("" when none).
    QString SelectedModel() const;

    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    ComboBox* cbDataFolder = nullptr;
    ListBox* LstBoxDirFiles = nullptr;
    ListBox* LstBoxSelFiles = nullptr;
    SonicClickButton* SonicClickAddFileBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;
    QGroupBox* Frame1 = nullptr;
    ControlArray<OptionButton> optParamSelect{QStringLiteral("optParamSelect")};
    QGroupBox* FramePwrDef = nullptr;
    TextBox* BoxTon = nullptr;
    UpDown* UpDownTon = nullptr;
    TextBox* BoxDC = nullptr;
    UpDown* UpDownDutyCycle = nullptr;
    TextBox* BoxPwrCycPeriod = nullptr;
    TextBox* BoxToff = nullptr;
    TextBox* BoxPower = nullptr;
    TextBox* BoxTref = nullptr;
    QGroupBox* Frame2 = nullptr;
    TextBox* BoxTjMax = nullptr;
    TextBox* BoxTjMin = nullptr;
    TextBox* BoxDeltaTj = nullptr;
    TextBox* txtBoxGrHeader = nullptr;
    QLabel* LabelErrMsg = nullptr;
    SonicClickButton* SonicClickCalculateBtn = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;

private:
    void ClearTjResults();
    void InitFileSelection();
    void FillDataFolders();
    void ListModelFiles();
    void AddFolderFiles(const QString& folder, int& counter);
    bool CalculateTj(Variant& result, Variant& request);
    void ApplyOnTimeStep();
    void UpdateCycleTiming();
    void DutyCycle_Change();
    void ParamSelect_Click(int index);
    QString HeatingDir() const;

    std::shared_ptr<_clsRCModel> mTaskRCModel;
    bool mFirstActivate = true;
    bool mBackFromGraph = false;
    QString mSelFile;
    std::map<int, QString> mDirFiles;
    QStringList mFolders;
    QString mModelSuffix;
    bool mRTauInput = false;
    QString mModelFolder;
    QString mModelLabel;
    std::vector<double> mR, mTau;
    int mOnTimeStep = 100;
};
