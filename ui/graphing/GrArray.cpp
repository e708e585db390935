/*
 * Keeps all cells in one flat vector with the last index running fastest, and sends each element
 * access through Offset, which checks the indexes.
 */
#include "ui/graphing/GrArray.h"

#include "ui/graphing/GraphError.h"

GrArray::GrArray(std::vector<Bound> b) : mBounds(std::move(b)) {
  size_t n = 1;
  // A dimension whose upper bound lies below its lower one counts as 0, which leaves no cells at
  // all.
  for (const Bound& x : mBounds) n *= size_t(std::max(0, x.ub - x.lb + 1));
  mCells.assign(n, Empty());
}

int GrArray::LBound(int dim) const {
  if (dim < 1 || dim > Dims()) throw GraphError(QStringLiteral("Subscript out of range"));
  return mBounds[size_t(dim - 1)].lb;
}

int GrArray::UBound(int dim) const {
  if (dim < 1 || dim > Dims()) throw GraphError(QStringLiteral("Subscript out of range"));
  return mBounds[size_t(dim - 1)].ub;
}

size_t GrArray::Offset(std::initializer_list<int> idx) const {
  if (idx.size() != mBounds.size()) throw GraphError(QStringLiteral("Subscript out of range"));
  size_t off = 0;
  size_t d = 0;
  for (int i : idx) {
    const Bound& b = mBounds[d++];
    if (i < b.lb || i > b.ub) throw GraphError(QStringLiteral("Subscript out of range"));
    // With bounds 1..3 and 1..4, index (2, 3) gives 1, then 1 * 4 + 2 = 6.
    off = off * size_t(b.ub - b.lb + 1) + size_t(i - b.lb);
  }
  return off;
}

double GrArray::Get(std::initializer_list<int> idx) const { return mCells[Offset(idx)]; }
