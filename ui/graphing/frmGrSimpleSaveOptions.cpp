/*
 * Runs a small save dialog: the page sets a file name, activation puts that name into the shared
 * controls, and OK copies the controls back into the members that the getters read. Cancel changes
 * only the cancelled flag, so earlier choices stay.
 */
#include "ui/graphing/frmGrSimpleSaveOptions.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"

frmGrSimpleSaveOptions& frmGrSimpleSaveOptions::Instance() {
  static frmGrSimpleSaveOptions* form = new frmGrSimpleSaveOptions();
  return *form;
}

frmGrSimpleSaveOptions::frmGrSimpleSaveOptions(QWidget* parent) : Form(parent) {
  setObjectName(QStringLiteral("frmGrSimpleSaveOptions"));
  resize(330, 210);
  m = AddSaveOptionsParts(this, QStringLiteral("SonicClickCancelSmlBtn"), 10);
  m.OK->setGeometry(60, 165, 90, 30);
  m.Cancel->setGeometry(180, 165, 90, 30);
  connect(m.OK, &SonicClickButton::Click, this, [this] {
    QString name;
    // A rejected name leaves the dialog open with no member changed.
    if (!AcceptSaveFileName(m.txtBoxFileName->Text(), name)) return;
    mFileName = name;
    mImgType = SelectedImageType(m, mImgType);
    mUseNegImage = m.chkBoxNegativeImage->Value() == 1;
    mCanceled = false;
    Hide();
  });
  connect(m.Cancel, &SonicClickButton::Click, this, [this] {
    mCanceled = true;
    Hide();
  });
}

void frmGrSimpleSaveOptions::Form_Activate() { ResetSaveOptionsParts(m, mFileName); }
