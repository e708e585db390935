/*
 * Holds five colours that are set directly, through palette indexes, or by inverting what is
 * already stored.
 */
#include "ui/graphing/clsColorScheme.h"

#include "ui/graphing/GraphError.h"

OleColor clsColorScheme::QBColor(int index) {
  // Blue sits in the high byte and red in the low one, so index 1, 0x800000, is dark blue and
  // index 4, 0x000080, dark red.
  static const OleColor kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (index < 0 || index > 15) throw GraphError(QStringLiteral("Invalid procedure call or argument"));
  return kPalette[index];
}

void clsColorScheme::ComplementColorScheme() {
  // The mask clears the top byte that the inversion sets: 0x00FFFF becomes 0xFF0000, and a second
  // call restores it.
  for (OleColor& c : mColors) c = (~c) & 0xFFFFFF;
}

void clsColorScheme::SetColorScheme(OleColor title, OleColor axisPen, OleColor axisLbl, OleColor axisTitle,
                                    OleColor bkg) {
  mColors[0] = title;
  mColors[1] = axisPen;
  mColors[2] = axisLbl;
  mColors[3] = axisTitle;
  mColors[4] = bkg;
}

void clsColorScheme::SetQBColorScheme(int title, int axisPen, int axisLbl, int axisTitle, int bkg) {
  // Look every colour up before storing any, so a refused index changes nothing.
  const OleColor c[5] = {QBColor(title % 16), QBColor(axisPen % 16), QBColor(axisLbl % 16),
                         QBColor(axisTitle % 16), QBColor(bkg % 16)};
  SetColorScheme(c[0], c[1], c[2], c[3], c[4]);
}
