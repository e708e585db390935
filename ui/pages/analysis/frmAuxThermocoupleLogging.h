// "Thermocouple Logging": the live readings of Tr, Ts and Tt once a second
// while idle; Start hands the logging parameters to the server's logger
// (linear or logarithmic spacing, optional log file in TCLogging), which
// reports every point back; a stored log can be reviewed instead, edited and
// graphed on the single-chart graph page. The page unloads when it is left.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsAuxFcns.h"
#include "platform/clock/Ticker.h"
#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QStringList>

#include <array>
#include <vector>

class CheckBox;
class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;

class frmAuxThermocoupleLogging : public AnalysisPage {
    Q_OBJECT
public:
    static frmAuxThermocoupleLogging& Instance() { return AnalysisPage::Instance<frmAuxThermocoupleLogging>(); }
    static bool Exists() { return AnalysisPage::Exists<frmAuxThermocoupleLogging>(); }
    explicit frmAuxThermocoupleLogging(QWidget* parent = nullptr);
    ~frmAuxThermocoupleLogging() override;

    // The run array (TcDataParams 1..8) of a logging start.
    static Variant BuildRunArray(const std::array<bool, 4>& sel, double interval, int32_t maxDur, const QString& fileName,
                                 const QString& comment, int16_t units, int16_t logType);
    // The elapsed-time text by the size of t (seconds).
    static QString ElapsedText(double t);
    QString DefaultLogFileName() const;

    void StartClick();
    void StopClick();
    void GraphClick();
    // F4: the Graph button's action while it is enabled.
    void Graph() override;
    void EditClick();
    // One live-reading tick (the timer's handler).
    void TimerTc_Timer();

    bool IsRunning() const { return mRunning; }
    const Variant& LastRunArray() const { return mLastRunArray; }
    int NumSel() const { return mNumSel; }
    const QStringList& TcNames() const { return mTcNames; }
    // Row k (1..mNumSel) of the logged or reviewed readings.
    const std::vector<float>& TcData(int k) const { return mTcData[size_t(k - 1)]; }
    long PointNum() const { return mPointNum; }
    bool TimerRunning() const { return TimerTc.Enabled(); }

    void mTcLogger_Progress(Variant& updateInfo, bool& bCancel);
    void mTcLogger_Completed(bool bCanceled);
    void mTcLogger_UserMsg(const QString& sMsg);

    QGroupBox* FrameTcSelect = nullptr;
    QGroupBox* FrameIntervalUnits = nullptr;
    ControlArray<CheckBox> chkBoxTc{QStringLiteral("chkBoxTc")};
    ControlArray<QLabel> lblDataTemp{QStringLiteral("lblDataTemp")};
    ControlArray<QLabel> lblDataTempFld{QStringLiteral("lblDataTempFld")};
    QLabel* lblDataPtFld = nullptr;
    QLabel* lblElapsedTimeFld = nullptr;
    ControlArray<OptionButton> optLogType{QStringLiteral("optLogType")};
    QLabel* lblSampleInterval = nullptr;
    TextBox* txtSampleInterval = nullptr;
    UpDown* UpDownSampleInterval = nullptr;
    ComboBox* cbBoxLogStartInterval = nullptr;
    ControlArray<OptionButton> optIntervalUnits{QStringLiteral("optIntervalUnits")};
    QLabel* lblSampleIntervalUnits = nullptr;
    TextBox* TextMaxHeatDuration = nullptr;
    UpDown* UpDownMaxHeatDuration = nullptr;
    ControlArray<OptionButton> optDataOutput{QStringLiteral("optDataOutput")};
    QLabel* LabelDataFileName = nullptr;
    ComboBox* ComboDataFileName = nullptr;
    QLabel* LabelDataFileComment = nullptr;
    TextBox* TextDataFileComment = nullptr;
    SonicClickButton* SonicClickEditBtn = nullptr;
    TextBox* txtBoxGrHeader = nullptr;
    SonicClickButton* SonicClickStartBtn = nullptr;
    SonicClickButton* SonicClickStopBtn = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;
    // During a recording Home and Back ask first and stop the logger; the
    // page unloads once it is left.
    bool LeavePage() override;
    void LeftPage() override { Unload(); }
    // F3 starts while Start is enabled; F2 and F4 as on every analysis page.
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void InitPage();
    void ResetReadouts();
    void SetLogTypeControls(int index);
    void SetDataOutputControls(bool on);
    void SetRunControls(bool on);
    void BuildTcNames();
    void StartLogging();
    bool ReviewTcLog();
    void FillFileList(bool selectCurrent);
    double CurrentInterval() const;

    Rpc::WithEvents<_clsAuxFcns> mTcLogger;
    Ticker TimerTc;
    bool mRunning = false;
    bool mRecording = false;
    bool mActivating = false;
    bool mInTick = false;
    QString mFileName;
    std::array<bool, 4> mTcSel{};   // 1 Tr, 2 Ts, 3 Tt
    int mNumSel = 0;
    QStringList mTcNames;
    std::vector<std::vector<float>> mTcData;   // by selected thermocouple, then point
    long mPointNum = 0;
    int32_t mLastInterval = 0;
    int32_t mLastMaxDur = 0;
    Variant mLastRunArray;
};
