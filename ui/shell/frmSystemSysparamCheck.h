// Lets the operator pick which instrument's system parameter file to use when
// the server found several: "No Change" keeps the present one, "Change Serial #"
// chooses the selected serial number (NewSerialNum, and gSerialNum).
#pragma once

#include "common/Variant.h"
#include "ui/forms/Form.h"

class QLabel;
class QListWidget;
class SonicClickButton;

class frmSystemSysparamCheck : public Form {
    Q_OBJECT
public:
    static frmSystemSysparamCheck& Instance();
    explicit frmSystemSysparamCheck(QWidget* parent = nullptr);

    const Variant& SysparamFileNames() const { return mFileNames; }
    void SetSysparamFileNames(const Variant& names) { mFileNames = names; }
    const QString& NewSerialNum() const { return mNewSerialNum; }
    void SetNewSerialNum(const QString& s) { mNewSerialNum = s; }

protected:
    void Form_Activate() override;

private:
    void cmdChange_Click();
    void cmdNoChange_Click();
    QLabel* LabelCurrentSystemSN;
    QListWidget* LstBoxSerialNumList;
    SonicClickButton* cmdNoChange;
    SonicClickButton* cmdChange;
    Variant mFileNames;
    QString mNewSerialNum;
};
