/*
 * Keeps a curve's points in order behind positions that start at 1, refuses growth at the limit
 * and ignores positions that hold no point.
 */
#include "ui/graphing/clsCurve.h"

bool clsCurve::AddPt(float x, float y) {
  if (int(mPoints.size()) >= kMaxPts) return false;
  auto p = std::make_unique<clsDataPoint>();
  p->setXcoord(x);
  p->setYcoord(y);
  mPoints.push_back(std::move(p));
  return true;
}

void clsCurve::GetPt(int index, float& x, float& y) const {
  if (index < 1 || index > int(mPoints.size())) return;
  x = mPoints[size_t(index - 1)]->xcoord();
  y = mPoints[size_t(index - 1)]->ycoord();
}

void clsCurve::DelPt(int index) {
  if (index < 1 || index > int(mPoints.size())) return;
  // Later points move down one position, so positions a caller remembers from before are stale.
  mPoints.erase(mPoints.begin() + (index - 1));
}
