// "Power Cycle Test": runs the power-cycling life test on the cycler ports.
// The page hands the active ports to the engine, starts the supply, runs a
// trial evaluation or the aging (the engine ages on its own timer and
// evaluates every active port once per interval), counts the interval down
// once a second and stops on request through the termination dialog. The
// engine's events fill the measurement table (a ring of the latest 200
// passes per active port), the port labels and the message line; Completed
// decides whether the engine goes on. Heating characterizations of single
// ports interrupt the aging: on request (HC Analysis) or when a port's
// relative impedance passes its next threshold; they run on the heating
// run page and their RC model gives the Tj hi and lo estimates.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "platform/clock/Ticker.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <array>
#include <vector>

class OptionButton;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class SSDBGrid;
class SonicClickButton;
class TextBox;
class UpDown;

class frmPwrCycTestRun : public Form {
    Q_OBJECT
    Q_PROPERTY(QString HcFromPwrCycFname READ HcFromPwrCycFname)
public:
    explicit frmPwrCycTestRun(QWidget* parent = nullptr);
    ~frmPwrCycTestRun() override;
    static frmPwrCycTestRun& Instance();
    static bool Exists();

    // Public members of the page.
    bool TestIsRunning() const { return mbTestIsRunning; }
    int16_t PwrCycChannel(int i) const { return PortNum(i); }
    void SetTerminationCode(int code);
    int16_t PortNum(int i) const;
    QString HcFromPwrCycFname() const { return msHcFileName; }

    // The operator's commands.
    void BeginTest_Click();
    void TrialTest_Click();
    void StopTest_Click();
    void Graphs_Click();
    void DoHC_Click();
    void Home_Click();
    void Back_Click();
    void TimerClock_Timer();

    // Texts the page shows (tests check them directly).
    static QString CountdownText(float remaining);
    static QString OnTimeText(double seconds);
    static QString PortName(int n);
    static QString TermCodeMessage(int code);

    // What the page holds, for tests.
    QString MessageText() const;
    bool MessageRed() const { return mbMsgRed; }
    int TermCode() const { return mlTermCode; }
    bool PowerStarted() const { return mbPowerStarted; }
    bool ClockRunning() const { return TimerClock.Enabled(); }
    int ActiveCount() const { return miActiveCount; }
    int RowCount() const { return mlRowCount; }
    // Row r (1 = oldest kept) of the active-list position's column.
    QString RowText(int position, int row) const;
    int SelectedPort() const { return miPort; }
    int SelectedUnit() const { return miUnit; }
    int HcPort() const { return miHcPort; }
    int PortCount() const;
    float PortElapsedHours(int n) const;
    Variant GraphData() const { return mGraphData; }

    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* frmTestSummary = nullptr;
    TextBox* TextUnit = nullptr;
    UpDown* UpDownUnitSel = nullptr;
    QLabel* LabelChanSel = nullptr;
    ControlArray<OptionButton> optPort{QStringLiteral("optPort")};
    ControlArray<QLabel> LabPort{QStringLiteral("LabPort")};
    ControlArray<QLabel> labPortZ{QStringLiteral("labPortZ")};
    QGroupBox* frmTestControl = nullptr;
    ControlArray<TextBox> TextCond{QStringLiteral("TextCond")};
    QGroupBox* frmTestStatus = nullptr;
    QLabel* PowerOnOff = nullptr;
    TextBox* TxtDevID = nullptr;
    TextBox* txtTimeToNext = nullptr;
    TextBox* BoxLapsedHours = nullptr;
    QLabel* LabelDataFileFld = nullptr;
    QPlainTextEdit* txtBoxTestMsg = nullptr;
    SSDBGrid* GridMeasure = nullptr;
    SonicClickButton* SonicClickBeginTestBtn = nullptr;
    SonicClickButton* SonicClickTrialTestBtn = nullptr;
    SonicClickButton* SonicClickStopTestBtn = nullptr;
    SonicClickButton* SonicClickGraphsBtn = nullptr;
    SonicClickButton* SonicClickDoHCBtn = nullptr;
    Ticker TimerClock;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    void BuildControls();
    void ShowConditions();
    void BuildSetUpData();
    void StartRun(int mode);
    void SetButtonState(int mode);
    void ShowPowerOnOff(bool bOn);
    void EnableClock(bool bOn);
    void ResetRunState();
    bool RequestStop();
    void EndTest(bool bQuiet);
    bool CanLeavePage();
    void ReturnFromHc();
    void SetMessage(const QString& text);
    void SetMessageRed(bool red);

    // Engine events.
    void OnProgress(Variant& updateInfo, bool& bCancel);
    void OnCompleted(Variant& testState, bool& bCanceled);
    void OnUserMsg(const QString& msg, bool bErr);
    // The engine refused the run being started (or the automatic one after
    // an evaluation): no run is active.
    void RunRefused();

    void ListActivePorts();
    int NextActiveIndex(int start) const;
    void InitPortDisplay();
    void ShowPortImpedances();
    void ShowPortRows();
    void AddPortRow(int position, const Variant& data);
    void SetSelectedPort(int n);
    void RefreshPortView();
    void StorePortHours();
    void ShowPortClock();
    bool AllPortsFailed() const;
    bool PortStatesUnchanged();
    int PortState(int port) const;
    void OptPort_Click(int i);
    void UnitSel_Change();

    // Heating characterization during the test.
    // True when the page has left for the heating run page.
    bool RunNextPortHc();
    bool StartPortHc(int port, bool bSaveSetup, QString label);
    void EstimateTjSwing(bool bRemember, int port = 0);
    Variant PackFosterModel(const std::vector<double>& R, const std::vector<double>& tau) const;
    void FindHcDuePort(int& port, bool& bDue) const;
    void RaiseNextHcZrel(int p);
    void SavePwrCycDat();
    // Starts the due characterization (0: the next port of a sequence) once
    // the engine's event is over; resumes aging when none starts.
    void QueuePortHc(int port);
    void StartQueuedHc(int port);

    Rpc::WithEvents<_clsTestPwrCycle> mPwrCycPulseTest;

    bool mbTestIsRunning = false;
    bool mbInitOnActivate = false;
    bool mbSkipActivate = false;
    // This visit's arrival from the recalibration page has readied the page.
    bool mbArrivalReadied = false;
    bool mbActivating = false;   // Form_Activate under way
    bool mbPowerStarted = false;
    bool mbTrialRunning = false;
    bool mbDataExist = false;
    bool mbMsgRed = false;
    int mlRunMode = 0;
    int mlTermCode = 0;
    int miClockTicks = 0;
    int miIntervalSecs = 0;
    float mfIntervalMinutes = 0;
    Variant mDevIds;
    Variant mSetUpData;
    Variant mSetupInfo;
    Variant mRunInfo;
    Variant mResumeHours;
    int miPort = 1;
    int miUnit = 1;
    int miCol = 0;
    int miActiveCount = 0;
    std::vector<int> mActivePorts;              // 1..miActiveCount
    std::array<int, 33> mPortListIndex{};       // port -> list position
    std::vector<std::array<QString, 201>> mRowTable;   // per position, rows 1..200
    int mlRowCount = 0;
    int mlCurRow = 1;
    std::array<std::array<QString, 3>, 33> mLastPortValues{};
    std::array<QString, 32> mPortHours{};
    float mTrOffOn[2] = {0, 0};
    bool mbWarnShown = false;
    bool mbFatalShown = false;
    int miEvalCount = 0;
    int miEvalsThisRun = 0;
    bool mbGraphStale = false;
    Variant mGraphData;
    QString msPortStates;
    Variant mSavedSetup;
    bool mbHcRequested = false;
    bool mbInCompleted = false;
    // The engine's run: accepted and not yet ended (mbRunActive); a start
    // whose answer is awaited (mbRunStarting: an "ON!" takes it, an error
    // the engine raises instead refuses it, mbRunRefused).
    bool mbRunActive = false;
    bool mbRunStarting = false;
    bool mbRunRefused = false;
    bool mbInStartRun = false;
    int miHcPort = 0;
    QString msHcFileName;
    int miHcSeqPort = 0;
    QString msHcDataLabel;
    int miWizardPort = 0;
};
