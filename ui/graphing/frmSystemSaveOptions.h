#pragma once
// "Graph Save Options": file base name, picture format, white background and
// up to five graph check boxes. The caller sets CheckBoxEnables,
// CheckBoxLabels and FileName, shows the dialog modally and reads Canceled,
// then FileName, GraphSelects, ImgType and UseNegImage. Lists here are
// one-based: element 0 is not used.
#include "ui/forms/Form.h"
#include "ui/graphing/SaveOptionsParts.h"

#include <QStringList>

#include <optional>
#include <vector>

class QGroupBox;

class frmSystemSaveOptions : public Form {
  Q_OBJECT
public:
  static frmSystemSaveOptions& Instance();
  explicit frmSystemSaveOptions(QWidget* parent = nullptr);

  bool Canceled() const { return mCanceled; }
  void SetCheckBoxLabels(const std::optional<QStringList>& labels) { mLabels = labels; }
  void SetCheckBoxEnables(const std::optional<std::vector<bool>>& enables) { mEnables = enables; }
  const std::vector<bool>& GraphSelects() const { return mGraphSelects; }
  int ImgType() const { return mImgType; }
  bool UseNegImage() const { return mUseNegImage; }
  QString FileName() const { return mFileName; }
  void SetFileName(const QString& name) { mFileName = name; }

  static constexpr int kBoxes = 5;
  CheckBox* chkBoxGrType(int i) const { return mBoxes[i]; }
  const SaveOptionsParts& Parts() const { return m; }

protected:
  void Form_Activate() override;

private:
  void OK_Click();
  void Cancel_Click();
  void SelectAll();
  void ClearAll();
  SaveOptionsParts m;
  QGroupBox* mFrameSelect = nullptr;
  CheckBox* mBoxes[kBoxes] = {};
  SonicClickButton* mClearAll = nullptr;
  SonicClickButton* mSelectAll = nullptr;
  std::optional<QStringList> mLabels;
  std::optional<std::vector<bool>> mEnables;
  int mBoxCount = 0;
  std::vector<bool> mGraphSelects;
  int mImgType = 1;
  bool mUseNegImage = false;
  QString mFileName;
  bool mCanceled = false;
};
