// The hardware initialisation error dialog: shows the fault the server's
// CheckDasOperation reported; Try Again repeats the check, Quit (or OK) leaves.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmSystemWarnAnalyzerOFF : public Form {
    Q_OBJECT
public:
    static frmSystemWarnAnalyzerOFF& Instance();
    explicit frmSystemWarnAnalyzerOFF(QWidget* parent = nullptr);

    // Stores the fault type and shows the fault with the message.
    void DefineErrorType(short faultType, const QString& message);
    bool okDasOperation() const { return mOkDasOperation; }
    void setOkDasOperation(bool ok) { mOkDasOperation = ok; }
    short FaultType() const { return mFaultType; }

    // Texts shown when the server gave no message.
    static QString TextA();
    static QString TextB();
    static QString FaultTypeText(short faultType);

protected:
    void Form_Activate() override;

private:
    void ShowFault(short faultType, const QString& message);
    void cmdTryAgain_Click();
    void cmdQuit_Click();

    QLabel* lblInstructions1;
    QLabel* lblFaultType;
    QLabel* lblInstructions2;
    SonicClickButton* cmdQuit;
    SonicClickButton* cmdTryAgain;
    short mFaultType = 0;
    bool mOkDasOperation = false;
};
