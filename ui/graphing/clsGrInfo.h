#pragma once
// The five colour schemes of the graphs and the scheme a page uses now.
#include "ui/graphing/clsColorScheme.h"

#include <memory>

class ChartControl;

class clsGrInfo {
public:
  clsGrInfo();
  int ClrScheme() const { return mScheme; }
  // Makes scheme n current and applies it to the chart. Numbers outside 1..5
  // are refused with GraphError and leave the current scheme as it was.
  void SetColorScheme(int n, ChartControl& chart);
  const clsColorScheme& Scheme(int n) const;  // raises GraphError outside 1..5

private:
  int mScheme = 1;
  std::unique_ptr<clsColorScheme> mSchemes[6];
};
