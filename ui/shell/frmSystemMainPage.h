// The main page of Quorvane: one button per test mode, the utilities, the
// analysis tools, the system options and the exit; the calibration and
// accessory status of the instrument; the start-up reminders and the switch of
// the high-sense current source. Loaded once by the start-up and kept until
// the program ends.
#pragma once

#include "ui/forms/Form.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class SonicClickButton;
class StatusBar;
class _clsTestSenseCh;

class frmSystemMainPage : public Form {
    Q_OBJECT
public:
    explicit frmSystemMainPage(QWidget* parent = nullptr);
    ~frmSystemMainPage() override;

    // The program's one main page, created on first use.
    static frmSystemMainPage& Instance();
    // True once Instance() has created the page.
    static bool Exists();

    // Enables or greys one of the page's coloured buttons (enabled flag, tint
    // brightness 20/50, caption colour white/grey).
    void ToggleEnabled(SonicClickButton* button, bool bEnable) override;

    // Switches the high-sense current source through the sense-channel
    // object: with bTurnOff the source goes off, gHiSenseInUse is cleared and
    // the result is False; otherwise True when the source took the range.
    bool okSetHiSense(int16_t rangeCode, bool bTurnOff);

    // The instrument calibration menu item whose caption the start-up sets.
    QAction* mnuInstrumentCalibration = nullptr;

    // Where a command of the page leads: the pages of the test modes,
    // utilities and dialogs register a factory under their page name
    // ("frmResistTestSetup", "frmSystemAbout", ...). A command whose page has
    // no factory stays greyed and does nothing.
    using PageFactory = std::function<Form*()>;
    static void SetPageFactory(const QString& pageName, PageFactory factory);
    static bool HasPage(const QString& pageName);
    // The registered page of that name (made on first use), or null.
    static Form* CreatePage(const QString& pageName);
    // The names that have a factory, sorted.
    static QStringList PageNames();

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    struct Ui;
    void BuildControls();
    void RefreshMainStatus();
    void RefreshCommandStates();
    void RunCommand(const QString& pageName, bool checkAnalyzer, bool modal);
    void PopUpAt(QMenu* menu, SonicClickButton* button);
    void ShowHelpTopic(int topic);
    void StartProgram(const QString& program, const QStringList& arguments);
    void ExitClick();
    // The way out, by the Exit button or the close box: the ini file is
    // written (also when the answer is No), then the quit question.
    bool QuitAsked();
    // Tip of the day, backup reminder, share reminder and share deletion.
    void RunStartupReminders();

    std::unique_ptr<Ui> ui;
    bool mFirstActivation = false;
    bool mActivating = false;
    bool mRefreshing = false;
    std::shared_ptr<_clsTestSenseCh> mTestSenseCh;
};
