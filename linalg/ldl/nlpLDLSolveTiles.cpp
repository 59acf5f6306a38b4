// nlpLDLSolveTiles.cpp - one-thread triangular solve of a factor in the tile
// layout (NlpLDLTiles.h): panel by panel, forward in increasing supernode and
// panel order (every panel after the panels that update it), backward in the
// reverse order.  A panel's square holds the unit lower factor and D
// inverted, its pivot entries (relative to the panel) one permutation; the
// array columns after the square hold the panel's part of the rows below.
//
// Scratch: v1 (n doubles), the caller's vector in flag 0 once it has been
// gathered, the scratch argument in flag 1.  Allocates nothing.
#include <cmath>

#include "core/nlp_blas.h"
#include "linalg/nlpDenseBlock.h"
#include "linalg/ldl/NlpLDLTiles.h"

namespace {

// Largest double divided by 10^4: a solution value at or above it overflows.
constexpr double kOverflow = 1.7976931348623158e304;

}  // namespace

void nlpLDLPanelInterchange(int32_t bw, const int32_t* piv, double* y) {
  for (int32_t j = 0; j < bw;) {
    if (piv[j] >= 0) {
      if (piv[j] != j) std::swap(y[j], y[piv[j]]);
      j += 1;
    } else {
      if (-piv[j] != j + 1) std::swap(y[j + 1], y[-piv[j]]);
      j += 2;
    }
  }
}

void nlpLDLPanelInterchangeBack(int32_t bw, const int32_t* piv, double* y) {
  for (int32_t j = bw - 1; j >= 0;) {
    const int32_t p = piv[j] >= 0 ? piv[j] : -piv[j];
    if (p != j) std::swap(y[j], y[p]);
    j -= (piv[j] >= 0) ? 1 : 2;
  }
}

bool nlpLDLPanelApplyD(int32_t bw, const double* sq, const int32_t* piv, double* y) {
  for (int32_t k = 0; k < bw;) {
    if (piv[k] >= 0) {
      y[k] *= sq[k + int64_t{k} * bw];
      if (std::fabs(y[k]) >= kOverflow) return false;
      k += 1;
    } else {
      const double r = sq[k + int64_t{k + 1} * bw], p1 = sq[k + int64_t{k} * bw];
      const double q1 = sq[(k + 1) + int64_t{k + 1} * bw];
      const double delta = p1 * q1 - 1.0;
      const double u = y[k] * r, v = y[k + 1] * r;
      y[k] = (q1 * u - v) / delta;
      y[k + 1] = (p1 * v - u) / delta;
      if (std::fmax(std::fabs(y[k]), std::fabs(y[k + 1])) >= kOverflow) return false;
      k += 2;
    }
  }
  return true;
}

void nlpLDLPanelUnitSolve(bool trans, int32_t bw, const double* sq, double* y) {
  if (bw > kNlpPanelLoopWidth) {
    nlpBlasDtrsv('L', trans ? 'T' : 'N', 'U', bw, sq, bw, y, 1);
    return;
  }
  nlpDenseUnitLowerSolve(trans, bw, 1, sq, bw, y, bw);
}

bool nlpLDLPanelForward(const NlpLDLFactor* f, int32_t s, int32_t c, double* w, double* scratch,
                        int32_t split, const int32_t* map, double* out) {
  const NlpTilePanel v(f, s, c, w);
  const NlpTileDims& d = v.d;
  const int32_t bw = v.bw, p0 = v.p0;
  const double* P = v.P;
  double* y = v.y;
  if (bw > 1) {
    nlpLDLPanelInterchange(bw, v.piv, y);
    nlpLDLPanelUnitSolve(false, bw, P, y);
  }
  // Later columns of the supernode: consecutive in w, one product.
  const int32_t inCols = d.ncols - p0 - bw;
  if (inCols > 0)
    nlpBlasDgemv('T', bw, inCols, -1.0, P + int64_t{bw} * bw, bw, y, 1, 1.0, y + bw, 1);
  // Rows below the supernode: their products into the scratch, then each
  // subtracted from its row of w, or added to out at map[row] from `split` on.
  const int32_t below = d.nrows - d.ncols;
  if (below > 0) {
    const int32_t* rb = v.rows + d.ncols;
    nlpBlasDgemv('T', bw, below, 1.0, P + int64_t{d.ncols - p0} * bw, bw, y, 1, 0.0, scratch, 1);
    int32_t k = 0;
    for (; k < below && rb[k] < split; ++k) w[rb[k]] -= scratch[k];
    for (; k < below; ++k) out[map[rb[k]]] += scratch[k];
  }
  return nlpLDLPanelApplyD(bw, P, v.piv, y);
}

bool nlpLDLPanelBackward(const NlpLDLFactor* f, int32_t s, int32_t c, double* w, double* scratch) {
  const NlpTilePanel v(f, s, c, w);
  const NlpTileDims& d = v.d;
  const int32_t bw = v.bw, p0 = v.p0;
  const double* P = v.P;
  double* y = v.y;
  // Later columns of the supernode are consecutive in w; the rows below
  // are gathered.
  const int32_t inCols = d.ncols - p0 - bw;
  if (inCols > 0)
    nlpBlasDgemv('N', bw, inCols, -1.0, P + int64_t{bw} * bw, bw, y + bw, 1, 1.0, y, 1);
  const int32_t below = d.nrows - d.ncols;
  if (below > 0) {
    const int32_t* rb = v.rows + d.ncols;
    for (int32_t k = 0; k < below; ++k) scratch[k] = w[rb[k]];
    nlpBlasDgemv('N', bw, below, -1.0, P + int64_t{d.ncols - p0} * bw, bw, scratch, 1, 1.0, y, 1);
  }
  if (bw > 1) {
    nlpLDLPanelUnitSolve(true, bw, P, y);
    nlpLDLPanelInterchangeBack(bw, v.piv, y);
  }
  bool over = false;
  for (int32_t k = 0; k < bw; ++k) over = over || std::fabs(y[k]) >= kOverflow;
  return !over;
}

bool nlpLDLForwardRange(const NlpLDLFactor* f, int32_t first, int32_t last, double* w,
                        double* scratch, int32_t split, const int32_t* map, double* out) {
  for (int32_t s = first; s <= last; ++s) {
    const int32_t npan = nlpLDLTileDims(f, s).npan;
    for (int32_t c = 0; c < npan; ++c)
      if (!nlpLDLPanelForward(f, s, c, w, scratch, split, map, out)) return false;
  }
  return true;
}

bool nlpLDLBackwardRange(const NlpLDLFactor* f, int32_t first, int32_t last, double* w,
                         double* scratch) {
  for (int32_t s = last; s >= first; --s)
    for (int32_t c = nlpLDLTileDims(f, s).npan - 1; c >= 0; --c)
      if (!nlpLDLPanelBackward(f, s, c, w, scratch)) return false;
  return true;
}

int32_t nlpLDLSolveTiles(int32_t flag, double* v1, NlpLDLControl* control, NlpLDLFactor* f,
                         double* v2) {
  (void)control;
  const int32_t n = f->n;
  double* w = v2;
  if (flag == 0)
    for (int32_t i = 0; i < n; ++i) w[i] = v1[f->perm[i]];
  // Forward and block-diagonal sweep, w := D^-1 L^-1 P w, then the backward
  // sweep, w := P' L'^-1 w; v1 is the scratch of the rows below a supernode.
  if (!nlpLDLForwardRange(f, 0, f->nSuper - 1, w, v1, n, nullptr, nullptr) ||
      !nlpLDLBackwardRange(f, 0, f->nSuper - 1, w, v1))
    return NLP_LDL_SOLVE_FAILED;
  if (flag == 0)
    for (int32_t i = 0; i < n; ++i) v1[i] = w[f->iperm[i]];
  return NLP_LDL_OK;
}
