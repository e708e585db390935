#pragma once
// A curve kept apart from any chart: an ordered list of points (positions
// counted from 1) with a label. Coordinates are single precision.
#include <QString>

#include <memory>
#include <vector>

class clsDataPoint {
public:
  float xcoord() const { return mX; }
  void setXcoord(float x) { mX = x; }
  float ycoord() const { return mY; }
  void setYcoord(float y) { mY = y; }

private:
  float mX = 0;
  float mY = 0;
};

class clsCurve {
public:
  // The most points a curve holds (the largest count NumPts can report).
  static constexpr int kMaxPts = 32767;
  // Appends a point; false (nothing added) when the curve is full.
  bool AddPt(float x, float y);
  // Outputs are left as they are for a position outside 1..NumPts.
  void GetPt(int index, float& x, float& y) const;
  void DelPt(int index);
  short NumPts() const { return short(mPoints.size()); }
  QString Label() const { return mLabel; }
  void SetLabel(const QString& label) { mLabel = label; }

private:
  std::vector<std::unique_ptr<clsDataPoint>> mPoints;
  QString mLabel;
};
