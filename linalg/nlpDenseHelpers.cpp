// nlpDenseHelpers.cpp - small dense helpers over BLAS: products, a subtracted
// matrix-vector product, tridiagonal product, triangular solves with a
// Cholesky factor, a quadratic form, the inertia of a Bunch-Kaufman block
// diagonal and a diagonal floor.
//
// Column-major, 0-based, int32 dimensions; every workspace comes from the
// caller; nothing is allocated.  BLAS is called only with positive orders so
// that no dimension check of the library can trip.
//
// Products with a short inner dimension, and symmetric products of order at
// most 12, run through loops instead of DGEMM and DSYMV: an optimised BLAS
// takes a shared work buffer under a process-wide lock on every level-3 call
// and every DSYMV, which on the few rows and columns of a subspace step costs
// more than the arithmetic and queues the threads of a parallel run behind one
// lock.  The loops keep the optimised kernels' order of summation (each
// product entry in the order of the inner index with fused multiply-adds; the
// symmetric product four columns at a time, then one), so that on such a BLAS
// the results keep their bits.
#include <cmath>
#include <cstring>

#include "linalg/nlpVec.h"
#include "core/nlp_blas.h"

namespace {

constexpr int32_t kLoopInner = 7;    // longest inner dimension the product loop takes
constexpr int64_t kLoopWork = 4096;  // most multiply-adds the product loop takes
constexpr int32_t kSymvOrder = 12;   // largest order the symmetric loop takes

// C (m x n, ld m) := op(A) op(B), op as nlpDenseMatMul takes it.
void matMulLoop(int32_t m, int32_t n, int32_t k, const double* A, bool transA, const double* B,
                bool transB, double* C) {
  // op(A)(i, l) = A[i*ai + l*al], op(B)(l, j) = B[l*bl + j*bj].
  const int64_t ai = transA ? k : 1, al = transA ? 1 : m;
  const int64_t bl = transB ? n : 1, bj = transB ? 1 : k;
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < m; ++i) {
      double s = 0.0;
      for (int64_t l = 0; l < k; ++l) s = std::fma(A[i * ai + l * al], B[l * bl + j * bj], s);
      C[i + j * m] = s;
    }
  }
}

// y := y + alpha*A*x, A symmetric of order n (lower triangle, ld lda).
void symMulVecLoop(int32_t n, double alpha, const double* A, int64_t lda, const double* x,
                   double* y) {
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    // Columns j..j+3: their diagonal block, then the rows below it.
    const double* a[4] = {A + j * lda, A + (j + 1) * lda, A + (j + 2) * lda, A + (j + 3) * lda};
    double t1[4], t2[4] = {0.0, 0.0, 0.0, 0.0};
    for (int c = 0; c < 4; ++c) t1[c] = alpha * x[j + c];
    for (int c = 0; c < 4; ++c) y[j + c] += t1[c] * a[c][j + c];
    for (int c = 0; c < 3; ++c) {
      for (int64_t i = j + c + 1; i < j + 4; ++i) {
        y[i] += t1[c] * a[c][i];
        t2[c] += a[c][i] * x[i];
      }
    }
    for (int64_t i = j + 4; i < n; ++i) {
      for (int c = 0; c < 4; ++c) {
        y[i] += t1[c] * a[c][i];
        t2[c] += a[c][i] * x[i];
      }
    }
    for (int c = 0; c < 4; ++c) y[j + c] += alpha * t2[c];
  }
  for (; j < n; ++j) {
    // Column j alone: its diagonal, then the rows below it.
    const double* a = A + j * lda;
    const double t1 = alpha * x[j];
    double t2 = 0.0;
    y[j] += t1 * a[j];
    for (int64_t i = j + 1; i < n; ++i) {
      y[i] += t1 * a[i];
      t2 += a[i] * x[i];
    }
    y[j] += alpha * t2;
  }
}

}  // namespace

void nlpDenseMatMul(int32_t m, int32_t n, int32_t k, const double* A, char transA,
                    const double* B, char transB, double* C) {
  if (m <= 0 || n <= 0) return;
  const char ta = (transA == 'N' || transA == 'n') ? 'N' : 'T';
  const char tb = (transB == 'N' || transB == 'n') ? 'N' : 'T';
  if (k <= 0) {
    nlpVecFill(m * n, 0.0, C, 1);
    return;
  }
  if (k <= kLoopInner && static_cast<int64_t>(m) * n * k <= kLoopWork) {
    matMulLoop(m, n, k, A, ta == 'T', B, tb == 'T', C);
    return;
  }
  const int32_t lda = (ta == 'N') ? m : k;
  const int32_t ldb = (tb == 'N') ? k : n;
  nlpBlasDgemm(ta, tb, m, n, k, 1.0, A, lda, B, ldb, 0.0, C, m);
}

void nlpDenseGemvSub(int32_t m, int32_t n, const double* A, char trans, int32_t lda,
                     const double* x, double c, double* y) {
  const bool plain = (trans == 'N' || trans == 'n');
  const int32_t ny = plain ? m : n;
  if (ny <= 0) return;
  if (c == 0.0) {
    nlpVecFill(ny, 0.0, y, 1);  // old contents never read
  } else if (c != 1.0) {
    nlpBlasScal(ny, c, y, 1);
  }
  if (m <= 0 || n <= 0) return;
  nlpBlasDgemv(plain ? 'N' : 'T', m, n, -1.0, A, lda, x, 1, 1.0, y, 1);
}

void nlpTridiagMatMul(int32_t n, int32_t k, const double* d, const double* e, const double* X,
                      double* Y) {
  if (n <= 0) return;
  for (int32_t c = 0; c < k; ++c) {
    const double* x = X + (int64_t)c * n;
    double* y = Y + (int64_t)c * n;
    if (n == 1) {
      y[0] = d[0] * x[0];
      continue;
    }
    y[0] = d[0] * x[0] + e[0] * x[1];
    for (int32_t i = 1; i < n - 1; ++i) y[i] = e[i - 1] * x[i - 1] + d[i] * x[i] + e[i] * x[i + 1];
    y[n - 1] = e[n - 2] * x[n - 2] + d[n - 1] * x[n - 1];
  }
}

void nlpDenseTriSolveChol(int32_t n, char side, const double* L, double* B) {
  if (n <= 0) return;
  if (side == 'L' || side == 'l') {
    nlpBlasDtrsm('L', 'L', 'N', 'N', n, n, 1.0, L, n, B, n);
  } else if (side == 'R' || side == 'r') {
    nlpBlasDtrsm('R', 'L', 'T', 'N', n, n, 1.0, L, n, B, n);
  } else {
    nlpBlasDtrsm('L', 'L', 'T', 'N', n, n, 1.0, L, n, B, n);
  }
}

void nlpDenseSymMulVec(int32_t n, double alpha, const double* A, int32_t lda, const double* x,
                       double beta, double* y) {
  if (n <= 0) return;
  if (n > kSymvOrder || (beta != 0.0 && beta != 1.0)) {
    nlpBlasDsymv('L', n, alpha, A, lda, x, 1, beta, y, 1);
    return;
  }
  if (beta == 0.0) nlpVecFill(n, 0.0, y, 1);  // old contents never read
  if (alpha == 0.0) return;
  symMulVecLoop(n, alpha, A, lda, x, y);
}

double nlpDenseQuadForm(int32_t n, const double* A, const double* x, const double* z, double* w) {
  if (n <= 0) return 0.0;
  nlpDenseSymMulVec(n, 1.0, A, n, x, 0.0, w);
  return nlpBlasDot(n, z, 1, w, 1);
}

namespace {
void countSign(double lambda, int32_t* npos, int32_t* nneg, int32_t* nzero) {
  if (lambda > 0.0) {
    ++*npos;
  } else if (lambda < 0.0) {
    ++*nneg;
  } else {
    ++*nzero;
  }
}
}  // namespace

int32_t nlpBlockDiagInertia(int32_t /*orderAgain*/, int32_t n, const double* D,
                            const int32_t* piv, int32_t* npos, int32_t* nneg, int32_t* nzero,
                            double* v, double* minEig) {
  *npos = *nneg = *nzero = 0;
  *minEig = 1.7976931348623157e308;
  if (n < 1) return 1;
  const int64_t ld = n;
  for (int32_t i = 0; i < n; ++i) {
    const bool pair = piv[i] < 0 && i + 1 < n && piv[i + 1] == piv[i];
    if (!pair) {
      const double d = D[i * ld + i];
      countSign(d, npos, nneg, nzero);
      if (d < *minEig) {
        *minEig = d;
        nlpVecFill(n, 0.0, v, 1);
        v[i] = 1.0;
      }
      continue;
    }
    const double a = D[i * ld + i], b = D[i * ld + i + 1], c = D[(i + 1) * ld + i + 1];
    // The root of larger magnitude from the formula, the other as det / root:
    // (t -/+ s) / 2 alone cancels to 0 for [0 b; b c] with |c| >> |b| and
    // loses the small eigenvalue's sign.
    const double s = std::sqrt(std::fmax(0.0, 4.0 * b * b + (a - c) * (a - c)));
    const double t = a + c, det = a * c - b * b;
    double lo, hi;
    if (t >= 0.0) {
      hi = (t + s) / 2.0;
      lo = hi != 0.0 ? det / hi : (t - s) / 2.0;
    } else {
      lo = (t - s) / 2.0;
      hi = det / lo;
    }
    countSign(lo, npos, nneg, nzero);
    countSign(hi, npos, nneg, nzero);
    if (lo < *minEig) {
      *minEig = lo;
      nlpVecFill(n, 0.0, v, 1);
      const double f = std::sqrt(std::fmax(0.0, b * b + (lo - a) * (lo - a)));
      if (f > 0.0) {
        v[i] = b / f;
        v[i + 1] = (lo - a) / f;
      } else {
        v[i] = 1.0;  // b = 0 and lo = a: the block is diagonal, e_i is the vector
      }
    }
    ++i;  // the pair's second member is done
  }
  return *nzero == 0 ? 1 : 0;
}

void nlpDenseDiagFloor(int32_t n, const double* A, double* B, double floor) {
  if (n <= 0) return;
  nlpVecFill(n * n, 0.0, B, 1);
  for (int32_t i = 0; i < n; ++i) {
    const double a = std::fabs(A[(int64_t)i * n + i]);
    B[(int64_t)i * n + i] = (floor > a) ? floor : a;
  }
}
