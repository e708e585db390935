#pragma once
// A bounded array of one to three indexes with its own lower bounds, as the
// graph data arrive from the test server (curves indexed (row, sample),
// point tables (point, column), histories (curve, point, column)). A cell may
// be empty; reading an index outside the bounds raises GraphError.
#include <QString>

#include <cmath>
#include <limits>
#include <vector>

class GrArray {
public:
  GrArray() = default;  // not an array
  static GrArray Make1(int lb, int ub) { return GrArray({{lb, ub}}); }
  static GrArray Make2(int lb1, int ub1, int lb2, int ub2) { return GrArray({{lb1, ub1}, {lb2, ub2}}); }
  static GrArray Make3(int lb1, int ub1, int lb2, int ub2, int lb3, int ub3) {
    return GrArray({{lb1, ub1}, {lb2, ub2}, {lb3, ub3}});
  }

  bool IsArray() const { return !mBounds.empty(); }
  int Dims() const { return int(mBounds.size()); }
  int LBound(int dim = 1) const;  // raises GraphError for a missing dimension
  int UBound(int dim = 1) const;

  double& operator()(int i) { return mCells[Offset({i})]; }
  double& operator()(int i, int j) { return mCells[Offset({i, j})]; }
  double& operator()(int i, int j, int k) { return mCells[Offset({i, j, k})]; }
  double operator()(int i) const { return Get({i}); }
  double operator()(int i, int j) const { return Get({i, j}); }
  double operator()(int i, int j, int k) const { return Get({i, j, k}); }

  static double Empty() { return std::numeric_limits<double>::quiet_NaN(); }
  static bool IsEmptyCell(double v) { return std::isnan(v); }

private:
  struct Bound {
    int lb, ub;
  };
  explicit GrArray(std::vector<Bound> b);
  size_t Offset(std::initializer_list<int> idx) const;
  double Get(std::initializer_list<int> idx) const;
  std::vector<Bound> mBounds;
  std::vector<double> mCells;
};
