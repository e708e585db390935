#pragma once
// One colour scheme of the graphs: header text, axis line, axis labels, axis
// titles and background, as Windows colour values 0x00BBGGRR.
#include "ui/graphing/ChartControl.h"

class clsColorScheme {
public:
  // Replaces each colour c by (NOT c) AND 0xFFFFFF.
  void ComplementColorScheme();
  void SetColorScheme(OleColor title, OleColor axisPen, OleColor axisLbl, OleColor axisTitle, OleColor bkg);
  // The same from indexes of the 16-colour palette (taken modulo 16; a
  // negative remainder is refused with GraphError).
  void SetQBColorScheme(int title, int axisPen, int axisLbl, int axisTitle, int bkg);

  OleColor titleColor() const { return mColors[0]; }
  OleColor axisPenColor() const { return mColors[1]; }
  OleColor axisLblColor() const { return mColors[2]; }
  OleColor axisTitleColor() const { return mColors[3]; }
  OleColor bkgColor() const { return mColors[4]; }

  // The classic 16-colour palette; raises GraphError outside 0..15.
  static OleColor QBColor(int index);

private:
  OleColor mColors[5] = {0, 0, 0, 0, 0};
};
