#pragma once
// The controls the three graph save-options dialogs share: the file-name
// frame, the image-format frame with "Use White Background", OK and Cancel,
// and the checks of OK.
#include <QString>

class CheckBox;
class Form;
class OptionButton;
class QGroupBox;
class SonicClickButton;
class TextBox;

struct SaveOptionsParts {
  QGroupBox* FrameFileName = nullptr;
  TextBox* txtBoxFileName = nullptr;
  QGroupBox* FrameImageFormat = nullptr;
  OptionButton* optImgType[2] = {nullptr, nullptr};
  CheckBox* chkBoxNegativeImage = nullptr;
  SonicClickButton* OK = nullptr;
  SonicClickButton* Cancel = nullptr;
};

// Builds the shared controls at the top of the dialog (pixels from `top`).
SaveOptionsParts AddSaveOptionsParts(Form* dialog, const QString& cancelName, int top);

// OK's file-name check: the typed name cleaned of the characters a file name
// may not hold (so a picture always lands inside its data folder); false,
// after "Please enter a filename to save to!", when nothing is left.
bool AcceptSaveFileName(const QString& typed, QString& fileName);
// "JPEG" selected, the name shown and selected, the focus in the name box.
void ResetSaveOptionsParts(SaveOptionsParts& p, const QString& fileName);
// Index of the first selected format option, or `current` when none is.
int SelectedImageType(const SaveOptionsParts& p, int current);
