// The tip of the day, from tips.txt of the program folder; shown at start-up
// while TipsStatus is on and from the main page's Tips button.
#pragma once

#include "ui/forms/Form.h"

class CheckBox;
class QLabel;
class QPlainTextEdit;
class SonicClickButton;

class frmSystemTips : public Form {
    Q_OBJECT
public:
    explicit frmSystemTips(QWidget* parent = nullptr);
    static frmSystemTips& Instance();

    QLabel* TextDidYouKnow = nullptr;
    QLabel* PictureTips = nullptr;
    QPlainTextEdit* TextTips = nullptr;
    CheckBox* ChkBoxShowTips = nullptr;
    SonicClickButton* cmdClose = nullptr;
    SonicClickButton* cmdNextTip = nullptr;
    QString CurrentTip() const { return mTip; }

protected:
    void Form_Activate() override;
    void Form_KeyPress(int& KeyAscii) override;

private:
    void ShowTip();
    void NextTip();
    void CloseTips();
    QString mTip;
};
