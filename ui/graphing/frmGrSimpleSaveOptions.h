/*
 * Declares a shared save dialog that keeps its last accepted name, image type and background after
 * hiding. Callers must check Canceled first, since the other getters still return the earlier
 * values after a cancel.
 */
#pragma once
// "Graph Save Options" with file name, format and background only.
#include "ui/forms/Form.h"
#include "ui/graphing/SaveOptionsParts.h"

class frmGrSimpleSaveOptions : public Form {
  Q_OBJECT
public:
  static frmGrSimpleSaveOptions& Instance();
  explicit frmGrSimpleSaveOptions(QWidget* parent = nullptr);
  bool Canceled() const { return mCanceled; }
  int ImgType() const { return mImgType; }
  bool UseNegImage() const { return mUseNegImage; }
  QString FileName() const { return mFileName; }
  void SetFileName(const QString& name) { mFileName = name; }
  const SaveOptionsParts& Parts() const { return m; }

protected:
  void Form_Activate() override;

private:
  SaveOptionsParts m;
  int mImgType = 1;
  bool mUseNegImage = false;
  QString mFileName;
  bool mCanceled = false;
};
