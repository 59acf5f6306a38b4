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

int32_t nlpLDLSolveTiles(int32_t flag, double* v1, NlpLDLControl* control, NlpLDLFactor* f,
                         double* v2) {
  (void)control;
  const int32_t n = f->n;
  double* w = v2;
  double* scratch = v1;
  if (flag == 0)
    for (int32_t i = 0; i < n; ++i) w[i] = v1[f->perm[i]];
  // Forward and block-diagonal sweep: w := D^-1 L^-1 P w.
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t* rows = f->rowIndex + f->rowStart[s];
    const double* B = f->values + f->valueStart[s];
    for (int32_t c = 0; c < d.npan; ++c) {
      const int32_t bw = d.width(c), p0 = c * d.nb;
      const double* P = B + d.panelOffset(c);
      const int32_t* piv = f->pivotMarks + d.first + p0;
      double* y = w + d.first + p0;
      if (bw > 1) {
        nlpLDLPanelInterchange(bw, piv, y);
        nlpBlasDtrsv('L', 'N', 'U', bw, P, bw, y, 1);
      }
      // Rows after the square: later columns of the supernode and the rows
      // below it, each reduced by its panel row times y.
      const int32_t cnt = d.nrows - p0 - bw;
      if (cnt > 0) {
        nlpBlasDgemv('T', bw, cnt, 1.0, P + int64_t{bw} * bw, bw, y, 1, 0.0, scratch, 1);
        for (int32_t k = 0; k < cnt; ++k) w[rows[p0 + bw + k]] -= scratch[k];
      }
      if (!nlpLDLPanelApplyD(bw, P, piv, y)) return NLP_LDL_SOLVE_FAILED;
    }
  }
  // Backward sweep: w := P' L'^-1 w.
  for (int32_t s = f->nSuper - 1; s >= 0; --s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t* rows = f->rowIndex + f->rowStart[s];
    const double* B = f->values + f->valueStart[s];
    for (int32_t c = d.npan - 1; c >= 0; --c) {
      const int32_t bw = d.width(c), p0 = c * d.nb;
      const double* P = B + d.panelOffset(c);
      const int32_t* piv = f->pivotMarks + d.first + p0;
      double* y = w + d.first + p0;
      const int32_t cnt = d.nrows - p0 - bw;
      if (cnt > 0) {
        for (int32_t k = 0; k < cnt; ++k) scratch[k] = w[rows[p0 + bw + k]];
        nlpBlasDgemv('N', bw, cnt, -1.0, P + int64_t{bw} * bw, bw, scratch, 1, 1.0, y, 1);
      }
      if (bw > 1) {
        nlpBlasDtrsv('L', 'T', 'U', bw, P, bw, y, 1);
        nlpLDLPanelInterchangeBack(bw, piv, y);
      }
      for (int32_t k = 0; k < bw; ++k)
        if (std::fabs(y[k]) >= kOverflow) return NLP_LDL_SOLVE_FAILED;
    }
  }
  if (flag == 0)
    for (int32_t i = 0; i < n; ++i) v1[i] = w[f->iperm[i]];
  return NLP_LDL_OK;
}
