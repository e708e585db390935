/*
 * Declares a reusable dialog whose inputs are set before it is shown and whose results are read
 * after it hides. Labels, channel entries and a proposed name go in; a caller checks Canceled()
 * first and then reads the selections, format, background choice and name.
 */
#pragma once
// "Graph Save Options" of the thermal-resistance graph page: up to three
// graph check boxes and two channel lists (Tj and Delta-Tj graphs). Lists are
// one-based (element 0 unused); TjSelects entry i nonzero offers channel i.
#include "ui/forms/Form.h"
#include "ui/graphing/SaveOptionsParts.h"

#include "common/Variant.h"

#include <QStringList>

#include <optional>
#include <vector>

class QGroupBox;
class QListWidget;

class frmGrResistSaveOptions : public Form {
  Q_OBJECT
public:
  static frmGrResistSaveOptions& Instance();
  explicit frmGrResistSaveOptions(QWidget* parent = nullptr);

  bool Canceled() const { return mCanceled; }
  // No value disables both channel lists, whereas a list without nonzero entries leaves them
  // enabled but empty.
  void SetTjSelects(const std::optional<std::vector<Variant>>& selects) { mTjSelects = selects; }
  void SetCheckBoxLabels(const std::optional<QStringList>& labels) { mLabels = labels; }
  // The reference shows the member itself, which the next activation overwrites; copy it to keep a
  // choice longer.
  const std::vector<bool>& GraphSelects() const { return mGraphSelects; }
  const std::vector<bool>& GraphTjSelects() const { return mTjOut; }
  const std::vector<bool>& GraphDeltaTjSelects() const { return mDeltaTjOut; }
  int ImgType() const { return mImgType; }
  bool UseNegImage() const { return mUseNegImage; }
  QString FileName() const { return mFileName; }
  void SetFileName(const QString& name) { mFileName = name; }

  static constexpr int kBoxes = 3;
  CheckBox* chkBoxGrType(int i) const { return mBoxes[i]; }
  QListWidget* lstBoxTjs() const { return mLists[0]; }
  QListWidget* lstBoxDeltaTjs() const { return mLists[1]; }
  const SaveOptionsParts& Parts() const { return m; }

protected:
  void Form_Activate() override;
  // Receives events of both lists and their viewports, and passes on what it does not consume.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SelectAll();
  void ClearAll();
  void OK_Click();
  // Filled once in the constructor; the pointers stay the same across showings.
  SaveOptionsParts m;
  CheckBox* mBoxes[kBoxes] = {};
  QListWidget* mLists[2] = {};
  SonicClickButton* mClearAll = nullptr;
  SonicClickButton* mSelectAll = nullptr;
  std::optional<QStringList> mLabels;
  std::optional<std::vector<Variant>> mTjSelects;
  // Boxes in use at the moment, 0 to kBoxes; SelectAll, ClearAll and OK_Click touch no box beyond
  // it.
  int mBoxCount = 0;
  std::vector<bool> mGraphSelects, mTjOut, mDeltaTjOut;
  // Index of the format button, 0 for BMP and 1 for JPEG.
  int mImgType = 1;
  bool mUseNegImage = false;
  QString mFileName;
  bool mCanceled = false;
};
