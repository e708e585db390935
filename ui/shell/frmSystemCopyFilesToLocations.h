// Copies everything of one test setup to the remote data stores, to one other
// folder, or to both. The window is hidden after use and keeps its choices
// until the program ends.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

#include <array>

class CheckBox;
class ComboBox;
class OptionButton;
class SonicClickButton;
class TextBox;

class frmSystemCopyFilesToLocations : public Form {
    Q_OBJECT
public:
    explicit frmSystemCopyFilesToLocations(QWidget* parent = nullptr);
    static frmSystemCopyFilesToLocations& Instance();

    // The remote stores, non-empty ones first, each ending with a separator.
    static std::array<QString, 4> GetDataStoreFolders();

    ControlArray<OptionButton> optSetupFList{QStringLiteral("optSetupFList")};
    ControlArray<ComboBox> ComboSetupFName{QStringLiteral("ComboSetupFName")};
    ControlArray<CheckBox> chkBoxCpyOpt{QStringLiteral("chkBoxCpyOpt")};
    ControlArray<CheckBox> chkBoxDataStorageOpt{QStringLiteral("chkBoxDataStorageOpt")};
    SonicClickButton* SonicClickSelectAllBtn = nullptr;
    SonicClickButton* SonicClickClearAllBtn = nullptr;
    SonicClickButton* SonicClickDataStoreBtn = nullptr;
    SonicClickButton* SonicClickDataAdHocBtn = nullptr;
    TextBox* TxtBoxOtherPath = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

    // What the last OK reported (one line per destination that failed).
    QStringList LastFailures() const { return mFailures; }

protected:
    void Form_Load() override;
    void Form_Activate() override;

private:
    void FillList(int mode);
    void ListMode_Click(int index);
    void Combo_Click(int index);
    void StorageOpt_Click(int index);
    void Other_Click();
    void OK_Click();
    void SetOtherBackground(bool ticked);
    int mListMode = 1;
    QString mLastSetup;
    QString mOtherFolder;
    int mCopyOpt[2] = {0, 0};
    int mStorageOpt[2] = {0, 0};
    bool mLoading = false;
    bool mActivating = false;
    QStringList mFailures;
};
