/*
 * Lets the user choose a file name, picture format, background and which of up to five graphs to
 * save. Each activation rebuilds the check boxes from the labels and enables set beforehand, and
 * OK turns the boxes into a one-based list of selections. Labels and enables must therefore be set
 * before the form is shown. Both closing buttons drop the enables, while the labels stay until
 * replaced.
 */
#include "ui/graphing/frmSystemSaveOptions.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"

#include <QGroupBox>

frmSystemSaveOptions& frmSystemSaveOptions::Instance() {
  static frmSystemSaveOptions* form = new frmSystemSaveOptions();
  return *form;
}

frmSystemSaveOptions::frmSystemSaveOptions(QWidget* parent) : Form(parent) {
  setObjectName(QStringLiteral("frmSystemSaveOptions"));
  resize(330, 400);
  m = AddSaveOptionsParts(this, QStringLiteral("SonicClickCancelBtn"), 10);
  mFrameSelect = new QGroupBox(QStringLiteral("Select Graphs"), this);
  mFrameSelect->setObjectName(QStringLiteral("FrameSelectGraphs"));
  mFrameSelect->setGeometry(10, 165, 300, 170);
  for (int i = 0; i < kBoxes; ++i) {
    mBoxes[i] = new CheckBox(QStringLiteral("chkBoxGrType"), QString(), mFrameSelect);
    mBoxes[i]->setObjectName(QStringLiteral("chkBoxGrType_") + QString::number(i));
    mBoxes[i]->setGeometry(10, 22 + 24 * i, 200, 22);
  }
  mClearAll = new SonicClickButton(QStringLiteral("SonicClickClearAllBtn"), QStringLiteral("Clear All"), mFrameSelect);
  mClearAll->setGeometry(215, 22, 80, 26);
  mSelectAll = new SonicClickButton(QStringLiteral("SonicClickSelectAllBtn"), QStringLiteral("Select All"), mFrameSelect);
  mSelectAll->setGeometry(215, 54, 80, 26);
  m.OK->setGeometry(60, 350, 90, 30);
  m.Cancel->setGeometry(180, 350, 90, 30);
  connect(m.OK, &SonicClickButton::Click, this, [this] { OK_Click(); });
  connect(m.Cancel, &SonicClickButton::Click, this, [this] { Cancel_Click(); });
  connect(mClearAll, &SonicClickButton::Click, this, [this] { ClearAll(); });
  connect(mSelectAll, &SonicClickButton::Click, this, [this] { SelectAll(); });
}

void frmSystemSaveOptions::Form_Activate() {
  // Hiding all boxes first keeps those of an earlier, longer label list from showing again.
  for (CheckBox* b : mBoxes) b->setVisible(false);
  mBoxCount = 0;
  mGraphSelects.clear();
  mClearAll->setVisible(false);
  mSelectAll->setVisible(false);
  if (mLabels) {
    // Labels past the fifth are dropped: seven labels give five boxes.
    mBoxCount = std::min<int>(int(mLabels->size()), kBoxes);
    int enabled = 0;
    for (int i = 0; i < mBoxCount; ++i) {
      // A box without an entry in the enables list stays enabled.
      bool on = true;
      if (mEnables && size_t(i) < mEnables->size()) on = (*mEnables)[size_t(i)];
      mBoxes[i]->setEnabled(on);
      mBoxes[i]->SetCaption(mLabels->at(i));
      mBoxes[i]->setVisible(true);
      if (on) ++enabled;
    }
    // One extra element keeps index 0 free, so three boxes give four entries, all false until OK.
    mGraphSelects.assign(size_t(mBoxCount) + 1, false);
    mClearAll->setVisible(enabled > 1);
    mSelectAll->setVisible(enabled > 1);
  }
  ResetSaveOptionsParts(m, mFileName);
  // ClearAll also resets disabled boxes, which SelectAll skips, so only enabled boxes start
  // ticked.
  ClearAll();
  SelectAll();
  m.txtBoxFileName->SelectAllText();
  m.txtBoxFileName->setFocus();
}

void frmSystemSaveOptions::SelectAll() {
  for (int i = 0; i < mBoxCount; ++i)
    if (mBoxes[i]->isEnabled()) mBoxes[i]->SetValue(1);
}

void frmSystemSaveOptions::ClearAll() {
  for (int i = 0; i < mBoxCount; ++i) mBoxes[i]->SetValue(0);
}

void frmSystemSaveOptions::OK_Click() {
  QString name;
  if (!AcceptSaveFileName(m.txtBoxFileName->Text(), name)) return;
  mFileName = name;
  mGraphSelects.assign(size_t(mBoxCount) + 1, false);
  // A disabled box counts as not selected whatever its value; box 0 goes to entry 1.
  for (int i = 0; i < mBoxCount; ++i) mGraphSelects[size_t(i) + 1] = mBoxes[i]->Value() == 1 && mBoxes[i]->isEnabled();
  mImgType = SelectedImageType(m, mImgType);
  mUseNegImage = m.chkBoxNegativeImage->Value() == 1;
  mEnables.reset();
  mCanceled = false;
  Hide();
}

void frmSystemSaveOptions::Cancel_Click() {
  mCanceled = true;
  mEnables.reset();
  Hide();
}
