// nlpCovCompute.cpp - the six covariance formulas over the gathered inputs.
//
// H the objective Hessian, J the m x n Jacobian of the function terms (work->jacT holds
// J'), g the term values, F the objective value, b = nObs, k = nParams:
//   df  = max(1, b - k) when dfRule is 1, else b (a df below 1 fails the formula);
//   s   = 2F/df when no scale value is given, else (v * b)/df with v truncated to an integer;
//   X   = singTol as given when >= 0, else max(absTol, relTol * max |g_i|);
//   G   = diag(g_i^2) (squared weighting), applied as |g_i| on column i of a dense J';
//   R   = diag(1/g_i) for |g_i| > X, else 0 (reciprocal weighting).
//   type 1: c H^-1 J' G J H^-1      (G = I without squared weighting), c = b/df
//   type 2: c H^-1                  c = s (squared) or b/df
//   type 3: c (J'J)^-1 | (J'RJ)^-1  c = s or 1/df
//   type 4: c H^-1 J'J H^-1 | H^-1 J'RJ H^-1, c = s or 1/df
//   type 5: c (J' G J)^-1           c = 1/df (squared) or b/df
//   type 6: c M^-1 J' G J M^-1, M = J'J and G = diag(g^2), or M = J'RJ and G = I; c = b/df
// Inverses are SPD inverses with the type's tolerance t; when one fails (not positive
// definite, or a zero pivot) the copy kept before it is pseudo-inverted instead, with the
// singularity tolerance (t when none was given).  A final eigen-decomposition flags a
// negative eigenvalue beyond that tolerance; a maximisation negates the result.
// All dense arrays are column-major with leading dimension n (NlpCovWork.h).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "eigen/NlpCovWork.h"
#include "eigen/nlpDenseADAt.h"
#include "eigen/nlpDenseSymEigen.h"
#include "linalg/nlpDenseCholesky.h"
#include "linalg/nlpSpColKernels.h"

namespace {

constexpr int32_t kCovOk = 0, kCovNumeric = 4;

void clear(double* a, int64_t count) {
  if (count > 0) std::memset(a, 0, sizeof(double) * size_t(count));
}

// a[0 .. count) *= c.
void scaleAll(double* a, int64_t count, double c) {
  for (int64_t i = 0; i < count; ++i) a[i] *= c;
}

// The formula's state: the work record and the quantities every type shares.
struct Formula {
  NlpContext* ctx;
  NlpCovWork* w;
  int32_t n, m;
  double X;   // term threshold of the reciprocal weights
  bool sq;    // squared-value weighting

  int64_t nn() const { return int64_t(n) * n; }
  int64_t nm() const { return int64_t(n) * m; }

  // M := the dense J' (n x m).
  void denseJt(double* M) const {
    nlpSpMatScatterDense(n, m, w->jacT.colPtr, w->jacT.rowInd, w->jacT.values, M);
  }
  void denseH(double* M) const {
    nlpCovSparseToDense(n, w->hess.colPtr, w->hess.rowInd, w->hess.values, M);
  }
  // Column i of the n x m A times |g_i|.
  void scaleColumns(double* A) const {
    for (int32_t i = 0; i < m; ++i) nlpBlasScal(n, std::fabs(w->termValues[i]), A + int64_t(i) * n, 1);
  }
  // R (m) into r; type 3 also flags a negative term beyond X.
  void fillR(double* r, bool flagNegative) const {
    for (int32_t i = 0; i < m; ++i) {
      const double g = w->termValues[i];
      if (std::fabs(g) > X) {
        r[i] = 1.0 / g;
        if (flagNegative && g < 0) w->negativeFlag = 1;
      } else {
        r[i] = 0.0;
        w->zeroedFlag = 1;
      }
    }
  }
  // singTol := t when it was not given (negative).
  void settle(double t) const {
    if (w->singTol < 0) w->singTol = t;
  }
  // M := M^-1 (lower triangle), by the SPD inverse with tolerance t, else (trySpd false or
  // a failing inverse) by the pseudo-inverse of the copy kept in matW.
  int32_t inv(double* M, double t, bool trySpd = true) const {
    std::memcpy(w->matW, M, sizeof(double) * size_t(nn()));
    if (trySpd && nlpDenseSPDInverse(n, M, std::max(n, 1), t) == 0) return kCovOk;
    std::memcpy(M, w->matW, sizeof(double) * size_t(nn()));
    return nlpCovPseudoInverse(ctx, w, M, w->singTol) == 0 ? kCovOk : kCovNumeric;
  }
  // B := H^-1 (full, tolerance tH) and A := the dense J', the start of types 1 and 4.
  int32_t hessInverseAndJt(double* B, double* A) const {
    const double t = nlpCovSparseTolerance(&w->hess, w->absTol, w->relTol);
    settle(t);
    denseH(B);
    denseJt(A);
    if (int32_t rc = inv(B, t)) return rc;
    nlpCovSymmetrize(n, B, B);
    return kCovOk;
  }
  // A (n x m) := B (n x n) A.
  void mult(const double* B, double* A) const {
    clear(w->matW, nm());
    if (n > 0 && m > 0)
      nlpBlasDgemm('N', 'N', n, m, n, 1.0, B, n, A, n, 0.0, w->matW, n);
    std::memcpy(A, w->matW, sizeof(double) * size_t(nm()));
  }
  // matW := lower triangle of A A' (A n x m).
  void outer(const double* A) const {
    clear(w->matW, nn());
    if (n > 0 && m > 0) nlpBlasDsyrk('L', 'N', n, m, 1.0, A, n, 0.0, w->matW, n);
  }
  // matW := lower triangle of A diag(D) A'.
  int32_t wouter(const double* A, const double* D) const {
    clear(w->matW, nn());
    if (n < 1) return 0;
    return nlpDenseADAt(n, m, A, n, 0, D, 0.0, w->matW, n, w->ldlControl);
  }
  // A (n x m in, n x n out) := A A' with least-squares terms, else A R A' with the
  // reciprocal term weights R filled into r (m); both triangles.
  void gram(double* A, double* r, bool flagNegative) const {
    if (sq) {
      outer(A);
    } else {
      fillR(r, flagNegative);
      wouter(A, r);
    }
    nlpCovSymmetrize(n, w->matW, A);
  }
  // M (n x n, both triangles) := M^-1 with the dense tolerance, as inv does.
  int32_t denseInverse(double* M, bool trySpd = true) const {
    const double t = nlpCovDenseTolerance(n, M, w->absTol, w->relTol);
    settle(t);
    if (int32_t rc = inv(M, t, trySpd)) return rc;
    nlpCovSymmetrize(n, M, M);
    return kCovOk;
  }
};

}  // namespace

double nlpCovSparseTolerance(const NlpSpMat* H, double absTol, double relTol) {
  double c = 0.0;
  for (int32_t j = 0; j < H->nCols; ++j)
    for (int32_t k = H->colPtr[j]; k < H->colPtr[j + 1]; ++k)
      if (H->rowInd[k] == j) c = std::max(c, std::fabs(H->values[k]));
  return std::max(absTol, relTol * c);
}

double nlpCovDenseTolerance(int32_t n, const double* M, double absTol, double relTol) {
  double c = 0.0;
  for (int32_t i = 0; i < n; ++i) c = std::max(c, std::fabs(M[int64_t(i) * n + i]));
  return std::max(absTol, relTol * c);
}

void nlpCovSparseToDense(int32_t n, const int32_t* colStart, const int32_t* rowInd,
                         const double* values, double* dense) {
  for (int32_t c = 0; c < n; ++c) {  // columns 0..c-1 hold their entries (and mirrors)
    double* col = dense + int64_t(c) * n;
    clear(col, n);
  }
  for (int32_t c = 0; c < n; ++c)
    for (int32_t k = colStart[c]; k < colStart[c + 1]; ++k) {
      const int32_t r = rowInd[k];
      dense[int64_t(c) * n + r] = values[k];
      if (r < c) dense[int64_t(r) * n + c] = values[k];
    }
}

void nlpCovSymmetrize(int32_t n, const double* src, double* dst) {
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) {
      const double v = src[int64_t(j) * n + i];
      dst[int64_t(j) * n + i] = v;
      dst[int64_t(i) * n + j] = v;
    }
}

int32_t nlpCovPseudoInverse(NlpContext*, NlpCovWork* w, double* M, double tau) {
  const int32_t n = w->n;
  if (nlpDenseSymEigen('V', n, M, std::max(n, 1), w->matW, w->eigWork, w->eigIWork) != 0) return 1;
  double* d = w->eigWork;  // the weights; the eigenvalues are in matW
  for (int32_t i = 0; i < n; ++i) {
    const double lambda = w->matW[i];
    if (std::fabs(lambda) > tau) {
      d[i] = 1.0 / lambda;
    } else {
      d[i] = 0.0;
      w->zeroedFlag = 1;
    }
  }
  clear(w->matW, int64_t(n) * n);
  if (n > 0 && nlpDenseADAt(n, n, M, n, 0, d, 0.0, w->matW, n, w->ldlControl) != 0) return 1;
  std::memcpy(M, w->matW, sizeof(double) * size_t(int64_t(n) * n));
  clear(w->eigWork, int64_t(n) * n);
  return 0;
}

int32_t nlpCovCompute(NlpContext* ctx, NlpCovWork* w) {
  const int32_t n = w->n, m = w->m;
  double* A = w->matA.a;
  double* B = w->matB.a;
  Formula f{ctx, w, n, m, 0.0, w->termWeighting == 1};

  // Degrees of freedom and the scale; the threshold of the reciprocal weights.
  const int32_t df = w->dfRule == 1 ? std::max(1, int32_t(int64_t(w->nObs) - w->nParams))
                                    : w->nObs;
  const double b = w->nObs;
  double s = 0.0;
  // Types 2 to 4 with squared weighting scale by s: a NaN scale value gives them no variance.
  const bool scaled = w->termWeighting == 1 && w->type >= 2 && w->type <= 4;
  if (scaled && std::isnan(w->scaleValue)) return kCovNumeric;
  // The scale value truncated toward zero to a 32-bit integer; a value beyond that range
  // stops at its end (a plain conversion would be undefined there).
  const double v = std::trunc(w->scaleValue);
  const int32_t vInt = v <= double(INT32_MIN) ? INT32_MIN
                       : v >= double(INT32_MAX) ? INT32_MAX
                                                : int32_t(v);
  if (vInt == int32_t(kNlpCovNotGiven)) {
    s = 2.0 * w->objAtX / df;
  } else {
    // The product of the integer scale value and b, in 64 bits so it cannot overflow.
    s = double(int64_t(vInt) * w->nObs) / df;
  }
  if (w->singTol >= 0) {
    f.X = w->singTol;
  } else {
    double gmax = 0.0;
    for (int32_t i = 0; i < m; ++i) gmax = std::max(gmax, std::fabs(w->termValues[i]));
    f.X = std::max(w->absTol, w->relTol * gmax);
  }
  const bool known = w->type >= 1 && w->type <= 6;
  if (known && df < 1) return kCovNumeric;  // no degrees of freedom to scale by

  double c = 1.0;
  int32_t rc = kCovOk;
  switch (w->type) {
    case 1: {
      if ((rc = f.hessInverseAndJt(B, A))) return rc;
      if (f.sq) f.scaleColumns(A);
      f.mult(B, A);
      f.outer(A);
      nlpCovSymmetrize(n, w->matW, A);
      c = b / df;
      break;
    }
    case 2: {
      const double t = nlpCovSparseTolerance(&w->hess, w->absTol, w->relTol);
      f.settle(t);
      f.denseH(A);
      if ((rc = f.inv(A, t))) return rc;
      c = f.sq ? s : b / df;
      break;
    }
    case 3: {
      f.denseJt(A);
      f.gram(A, B, true);
      if ((rc = f.denseInverse(A, w->negativeFlag == 0))) return rc;
      c = f.sq ? s : 1.0 / df;
      break;
    }
    case 4: {
      if ((rc = f.hessInverseAndJt(B, A))) return rc;
      f.mult(B, A);
      f.gram(A, B, false);
      c = f.sq ? s : 1.0 / df;
      break;
    }
    case 5: {
      f.denseJt(A);
      if (f.sq) f.scaleColumns(A);
      f.outer(A);
      nlpCovSymmetrize(n, w->matW, A);
      if ((rc = f.denseInverse(A))) return rc;
      c = f.sq ? 1.0 / df : b / df;
      break;
    }
    case 6: {
      f.denseJt(B);
      f.gram(B, A, false);
      if ((rc = f.denseInverse(B))) return rc;
      f.denseJt(A);
      if (f.sq) f.scaleColumns(A);
      f.mult(B, A);
      f.outer(A);
      nlpCovSymmetrize(n, w->matW, A);
      c = b / df;
      break;
    }
    default:
      break;  // the zero matrix
  }
  if (known) scaleAll(A, f.nn(), c);

  // Final check on a copy: the first eigenvalue beyond the tolerance that is negative.
  std::memcpy(B, A, sizeof(double) * size_t(f.nn()));
  w->negativeFlag = 0;
  const int32_t eig = nlpDenseSymEigen('V', n, B, std::max(n, 1), w->matW, w->eigWork, w->eigIWork);
  for (int32_t i = 0; i < n; ++i) {
    const double lambda = w->matW[i];
    if (std::fabs(lambda) > w->singTol && lambda < 0) {
      w->negativeFlag = 1;
      break;
    }
  }
  if (eig != 0) return kCovNumeric;
  if (ctx->problem->maximize == 1) scaleAll(A, f.nn(), -1.0);
  return kCovOk;
}
