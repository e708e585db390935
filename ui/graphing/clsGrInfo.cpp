/*
 * Fills the colour schemes once at construction and paints a chart's panel, header and four axes
 * from the one selected.
 */
#include "ui/graphing/clsGrInfo.h"

#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphError.h"

clsGrInfo::clsGrInfo() {
  // Slot 0 stays null so that scheme numbers serve as indexes; Scheme(0) passes the range test and
  // is refused by the null test.
  for (int i = 1; i <= 5; ++i) mSchemes[i] = std::make_unique<clsColorScheme>();
  mSchemes[1]->SetQBColorScheme(14, 13, 14, 14, 0);
  mSchemes[2]->SetQBColorScheme(14, 13, 14, 14, 0);
  // Scheme 2 is scheme 1 inverted: the black background 0x000000 becomes white 0xFFFFFF.
  mSchemes[2]->ComplementColorScheme();
  mSchemes[3]->SetQBColorScheme(0, 0, 0, 0, 7);
  mSchemes[4]->SetColorScheme(0, 0, 0, 0, 0);
  mSchemes[5]->SetColorScheme(0x804000, 0x804000, 0x804000, 0x804000, 0xFFFFFF);
}

const clsColorScheme& clsGrInfo::Scheme(int n) const {
  if (n < 0 || n > 5) throw GraphError(QStringLiteral("Subscript out of range"));
  if (!mSchemes[n]) throw GraphError(QStringLiteral("Object variable or With block variable not set"));
  return *mSchemes[n];
}

void clsGrInfo::SetColorScheme(int n, ChartControl& chart) {
  // Looked up before mScheme changes, so a refused number throws with both the scheme and the
  // chart untouched.
  const clsColorScheme& s = Scheme(n);
  mScheme = n;
  chart.Panel().Color = s.bkgColor();
  chart.Header().Font.Color = s.titleColor();
  for (int id : {kAxisLeft, kAxisRight, kAxisBottom, kAxisTop}) {
    ChartAxis& a = chart.Axis(id);
    a.AxisPenColor = s.axisPenColor();
    a.LabelFont.Color = s.axisLblColor();
    a.TitleFont.Color = s.axisTitleColor();
  }
}
