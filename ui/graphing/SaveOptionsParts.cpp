/*
 * Builds, resets and reads the controls that the graph save dialogs have in common. A dialog calls
 * AddSaveOptionsParts while it is being constructed and keeps the returned struct, which holds
 * bare pointers and frees nothing. It then calls ResetSaveOptionsParts when it is shown, and
 * AcceptSaveFileName and SelectedImageType when OK is pressed.
 */
#include "ui/graphing/SaveOptionsParts.h"

#include "platform/desktop/Desktop.h"
#include "ui/forms/Form.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/shell/modFileNameRules.h"

#include <QGroupBox>

SaveOptionsParts AddSaveOptionsParts(Form* dialog, const QString& cancelName, int top) {
  SaveOptionsParts p;
  dialog->SetCaption(QStringLiteral("Graph Save Options"));
  p.FrameFileName = new QGroupBox(QStringLiteral("File Name"), dialog);
  p.FrameFileName->setObjectName(QStringLiteral("FrameFileName"));
  p.FrameFileName->setGeometry(10, top, 300, 55);
  p.txtBoxFileName = new TextBox(QStringLiteral("txtBoxFileName"), p.FrameFileName);
  p.txtBoxFileName->setGeometry(10, 22, 280, 24);
  p.FrameImageFormat = new QGroupBox(QStringLiteral("Image Format"), dialog);
  p.FrameImageFormat->setObjectName(QStringLiteral("FrameImageFormat"));
  p.FrameImageFormat->setGeometry(10, top + 65, 300, 80);
  p.optImgType[0] = new OptionButton(QStringLiteral("optImgType"), QStringLiteral("BMP"), p.FrameImageFormat);
  p.optImgType[1] = new OptionButton(QStringLiteral("optImgType"), QStringLiteral("JPEG"), p.FrameImageFormat);
  for (int i = 0; i < 2; ++i) {
    // Both buttons are constructed under one name, so the index makes their object names distinct;
    // button 1 sits at x = 10 + 80 = 90.
    p.optImgType[i]->setObjectName(QStringLiteral("optImgType_") + QString::number(i));
    p.optImgType[i]->setGeometry(10 + 80 * i, 22, 75, 22);
  }
  p.chkBoxNegativeImage = new CheckBox(QStringLiteral("chkBoxNegativeImage"), QStringLiteral("Use White Background"),
                                       p.FrameImageFormat);
  p.chkBoxNegativeImage->setGeometry(10, 48, 200, 22);
  // OK and Cancel get neither a position nor a click handler here; the calling dialog supplies
  // both.
  p.OK = new SonicClickButton(QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), dialog);
  p.Cancel = new SonicClickButton(cancelName, QStringLiteral("Cancel"), dialog);
  return p;
}

bool AcceptSaveFileName(const QString& typed, QString& fileName) {
  QString cleaned = typed;
  modFileNameRules::CleanFileName(cleaned);
  if (cleaned.trimmed().isEmpty()) {
    Desktop::MsgBox(QStringLiteral("Please enter a filename to save to!"), Desktop::vbExclamation);
    return false;
  }
  // Written only on success. Spaces that the cleaning leaves round the name are kept, since the
  // trimmed copy serves the test alone.
  fileName = cleaned;
  return true;
}

void ResetSaveOptionsParts(SaveOptionsParts& p, const QString& fileName) {
  // Index 1 is the JPEG button, the same number SelectedImageType returns for it.
  p.optImgType[1]->SetValue(true);
  p.txtBoxFileName->SetText(fileName);
  p.txtBoxFileName->SelectAllText();
  p.txtBoxFileName->setFocus();
}

int SelectedImageType(const SaveOptionsParts& p, int current) {
  for (int i = 0; i < 2; ++i)
    if (p.optImgType[i]->Value()) return i;
  return current;
}
