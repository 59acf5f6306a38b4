// nlpDenseBlockReflector.cpp - compact WY kernels: recursive panel QR (after
// Elmroth and Gustavson), the triangular factor T of stored reflectors, and
// the application of Q = I - V T V' from either side.
//
// Column-major doubles with leading dimensions; int32 sizes; 0-based indices
// here.  V is unit lower trapezoidal (diagonal implied, never read); T is
// upper triangular.  Widths of 4 or less go to unrolled kernels; wider ones
// split at w1 = 4 * (int(w/4 + 1) / 2).  Nothing is allocated.
#include "eigen/nlpDenseBlockReflector.h"

#include "eigen/nlpDenseReflector.h"
#include "eigen/nlpDenseScan.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

namespace {

// Split of a recursion of width w >= 5.
int32_t splitWidth(int32_t w) { return 4 * (static_cast<int32_t>(w * 0.25 + 1.0) / 2); }

inline double* at(double* A, int32_t lda, int32_t i, int32_t j) {
  return A + i + static_cast<int64_t>(j) * lda;
}
inline const double* at(const double* A, int32_t lda, int32_t i, int32_t j) {
  return A + i + static_cast<int64_t>(j) * lda;
}

// v' * x for the reflector v whose unit lies at row r and whose tail is
// a[r+1..m-1], and x read from row r on: x[r] + a[r+1..m-1]' x[r+1..m-1].
// With x another reflector column of lower index this is the dot product of
// the two reflector vectors.
double reflDot(int32_t m, int32_t r, const double* a, const double* x) {
  const int32_t len = m - r - 1 > 0 ? m - r - 1 : 0;
  const int32_t one = 1;
  return x[r] + ddot_(&len, a + r + 1, &one, x + r + 1, &one);
}

// T12 := -T11 * (V1' V2) * T22 for the split k = k1 + k2 of m-row reflectors V
// (top-left at V, leading dimension ldv) and T (ldt).
void formT12(int32_t m, int32_t k, int32_t k1, const double* V, int32_t ldv, double* T,
             int32_t ldt) {
  const int32_t k2 = k - k1;
  double* T12 = at(T, ldt, 0, k1);
  nlpDenseTransposeBlock(k2, k1, at(V, ldv, k1, 0), ldv, T12, ldt);
  nlpBlasDtrmm('R', 'L', 'N', 'U', k1, k2, 1.0, at(V, ldv, k1, k1), ldv, T12, ldt);
  if (m > k) {
    nlpBlasDgemm('T', 'N', k1, k2, m - k, 1.0, at(V, ldv, k, 0), ldv, at(V, ldv, k, k1), ldv,
                 1.0, T12, ldt);
  }
  nlpBlasDtrmm('L', 'U', 'N', 'N', k1, k2, -1.0, T, ldt, T12, ldt);
  nlpBlasDtrmm('R', 'U', 'N', 'N', k1, k2, 1.0, at(T, ldt, k1, k1), ldt, T12, ldt);
}

}  // namespace

void nlpDenseQRSmall(int32_t m, int32_t n, double* A, int32_t lda, double* T, int32_t ldt) {
  const int32_t one = 1;
  double* a1 = A;
  nlpDenseHouseholder(m, a1, at(T, ldt, 0, 0));
  if (n == 1) return;
  const double t11 = *at(T, ldt, 0, 0);
  double* a2 = at(A, lda, 0, 1);
  // Column 1 receives H(0).
  {
    const double s = -t11 * reflDot(m, 0, a1, a2);
    const int32_t len = m - 1;
    a2[0] += s;
    daxpy_(&len, &s, a1 + 1, &one, a2 + 1, &one);
  }
  nlpDenseHouseholder(m - 1, a2 + 1, at(T, ldt, 1, 1));
  const double t22 = *at(T, ldt, 1, 1);
  const double v12 = reflDot(m, 1, a2, a1);
  *at(T, ldt, 0, 1) = t22 == 0.0 ? 0.0 : -t11 * t22 * v12;
  if (n == 2) return;
  const double t12 = *at(T, ldt, 0, 1);
  // Columns 2 (and 3) receive H(1) H(0) together: c := c - V (T' (V' c)).
  for (int32_t c = 2; c < n; ++c) {
    double* x = at(A, lda, 0, c);
    const double h1 = reflDot(m, 0, a1, x);
    const double h2 = reflDot(m, 1, a2, x);
    const double y1 = t11 * h1;
    const double y2 = t12 * h1 + t22 * h2;
    double my = -y1;
    int32_t len = m - 1;
    x[0] -= y1;
    daxpy_(&len, &my, a1 + 1, &one, x + 1, &one);
    my = -y2;
    len = m - 2;
    x[1] -= y2;
    daxpy_(&len, &my, a2 + 2, &one, x + 2, &one);
  }
  double* a3 = at(A, lda, 0, 2);
  nlpDenseHouseholder(m - 2, a3 + 2, at(T, ldt, 2, 2));
  const double t33 = *at(T, ldt, 2, 2);
  if (t33 == 0.0) {
    *at(T, ldt, 0, 2) = 0.0;
    *at(T, ldt, 1, 2) = 0.0;
  } else {
    const double v13 = reflDot(m, 2, a3, a1);
    const double v23 = reflDot(m, 2, a3, a2);
    *at(T, ldt, 0, 2) = -t33 * (t11 * v13 + t12 * v23);
    *at(T, ldt, 1, 2) = -t33 * (t22 * v23);
  }
  if (n == 3) return;
  const double t13 = *at(T, ldt, 0, 2);
  const double t23 = *at(T, ldt, 1, 2);
  double* a4 = at(A, lda, 0, 3);
  // Column 3 receives H(2).
  {
    const double s = -t33 * reflDot(m, 2, a3, a4);
    const int32_t len = m - 3;
    a4[2] += s;
    daxpy_(&len, &s, a3 + 3, &one, a4 + 3, &one);
  }
  nlpDenseHouseholder(m - 3, a4 + 3, at(T, ldt, 3, 3));
  const double t44 = *at(T, ldt, 3, 3);
  if (t44 == 0.0) {
    *at(T, ldt, 0, 3) = 0.0;
    *at(T, ldt, 1, 3) = 0.0;
    *at(T, ldt, 2, 3) = 0.0;
  } else {
    const double v14 = reflDot(m, 3, a4, a1);
    const double v24 = reflDot(m, 3, a4, a2);
    const double v34 = reflDot(m, 3, a4, a3);
    *at(T, ldt, 2, 3) = -t33 * t44 * v34;
    *at(T, ldt, 0, 3) = -t44 * (t11 * v14 + t12 * v24 + t13 * v34);
    *at(T, ldt, 1, 3) = -t44 * (t22 * v24 + t23 * v34);
  }
}

void nlpDenseQRRecursive(int32_t m, int32_t n, double* A, int32_t lda, double* T, int32_t ldt,
                         double* work) {
  if (n <= 4) {
    nlpDenseQRSmall(m, n, A, lda, T, ldt);
    return;
  }
  const int32_t n1 = splitWidth(n);
  const int32_t n2 = n - n1;
  nlpDenseQRRecursive(m, n1, A, lda, T, ldt, work);
  nlpDenseApplyBlockReflector('L', 'T', m, n2, n1, A, lda, T, ldt, at(A, lda, 0, n1), lda, work);
  nlpDenseQRRecursive(m - n1, n2, at(A, lda, n1, n1), lda, at(T, ldt, n1, n1), ldt, work);
  formT12(m, n, n1, A, lda, T, ldt);
}

void nlpDenseReflectorTSmall(int32_t m, int32_t k, const double* V, int32_t ldv,
                             const double* tau, double* T, int32_t ldt) {
  for (int32_t j = 0; j < k; ++j) *at(T, ldt, j, j) = tau[j];
  for (int32_t j = 1; j < k; ++j) {
    double* tj = at(T, ldt, 0, j);
    if (tau[j] == 0.0) {
      for (int32_t i = 0; i < j; ++i) tj[i] = 0.0;
      continue;
    }
    double dots[4];
    for (int32_t i = 0; i < j; ++i) dots[i] = reflDot(m, j, at(V, ldv, 0, j), at(V, ldv, 0, i));
    // T(0..j-1, j) = -tau_j T(0..j-1, 0..j-1) dots, T upper triangular.
    for (int32_t i = 0; i < j; ++i) {
      double s = 0.0;
      for (int32_t l = i; l < j; ++l) s += *at(T, ldt, i, l) * dots[l];
      tj[i] = -tau[j] * s;
    }
  }
}

void nlpDenseReflectorT(int32_t m, int32_t k, const double* V, int32_t ldv, const double* tau,
                        double* T, int32_t ldt) {
  if (k <= 4) {
    nlpDenseReflectorTSmall(m, k, V, ldv, tau, T, ldt);
    return;
  }
  const int32_t k1 = splitWidth(k);
  const int32_t k2 = k - k1;
  nlpDenseReflectorT(m, k1, V, ldv, tau, T, ldt);
  nlpDenseReflectorT(m - k1, k2, at(V, ldv, k1, k1), ldv, tau + k1, at(T, ldt, k1, k1), ldt);
  formT12(m, k, k1, V, ldv, T, ldt);
}

void nlpDenseApplyBlockReflector(char side, char trans, int32_t m, int32_t n, int32_t k,
                                 const double* V, int32_t ldv, const double* T, int32_t ldt,
                                 double* C, int32_t ldc, double* work) {
  const bool left = side == 'L';
  // Rows of V that matter: trailing all-zero rows below row k are dropped.
  int32_t p = left ? m : n;
  if (p > k && *at(V, ldv, p - 1, 0) == 0.0 && *at(V, ldv, p - 1, k - 1) == 0.0) {
    p = k + nlpDenseLastNonzeroRow(p - k, k, at(V, ldv, k, 0), ldv);
  }
  const double* V2 = at(V, ldv, k, 0);  // rows k..p-1 of V
  if (left) {
    const int32_t q = nlpDenseLastNonzeroColumn(p, n, C, ldc);
    if (q == 0) return;
    double* C2 = at(C, ldc, k, 0);
    if (q < 5000) {
      // W (k x q) := V' C, then T or T', then C -= V W.
      double* W = work;
      nlpDenseCopyBlock(k, q, C, ldc, W, k);
      nlpBlasDtrmm('L', 'L', 'T', 'U', k, q, 1.0, V, ldv, W, k);
      if (p > k) nlpBlasDgemm('T', 'N', k, q, p - k, 1.0, V2, ldv, C2, ldc, 1.0, W, k);
      nlpBlasDtrmm('L', 'U', trans, 'N', k, q, 1.0, T, ldt, W, k);
      if (p > k) nlpBlasDgemm('N', 'N', p - k, q, k, -1.0, V2, ldv, W, k, 1.0, C2, ldc);
      nlpBlasDtrmm('L', 'L', 'N', 'U', k, q, 1.0, V, ldv, W, k);
      nlpDenseSubBlock(k, q, W, k, C, ldc);
    } else {
      // Transposed layout W (q x k) := C' V, then T' or T, then C -= V W'.
      double* W = work;
      nlpDenseTransposeBlock(k, q, C, ldc, W, q);
      nlpBlasDtrmm('R', 'L', 'N', 'U', q, k, 1.0, V, ldv, W, q);
      if (p > k) nlpBlasDgemm('T', 'N', q, k, p - k, 1.0, C2, ldc, V2, ldv, 1.0, W, q);
      nlpBlasDtrmm('R', 'U', trans == 'T' ? 'N' : 'T', 'N', q, k, 1.0, T, ldt, W, q);
      if (p > k) nlpBlasDgemm('N', 'T', p - k, q, k, -1.0, V2, ldv, W, q, 1.0, C2, ldc);
      nlpBlasDtrmm('R', 'L', 'T', 'U', q, k, 1.0, V, ldv, W, q);
      for (int32_t j = 0; j < q; ++j) {
        double* cj = at(C, ldc, 0, j);
        for (int32_t i = 0; i < k; ++i) cj[i] -= *at(W, q, j, i);
      }
    }
  } else {
    const int32_t q = nlpDenseLastNonzeroRow(m, p, C, ldc);
    if (q == 0) return;
    double* C2 = at(C, ldc, 0, k);
    // W (q x k) := C V, then T or T', then C -= W V'.
    double* W = work;
    nlpDenseCopyBlock(q, k, C, ldc, W, q);
    nlpBlasDtrmm('R', 'L', 'N', 'U', q, k, 1.0, V, ldv, W, q);
    if (p > k) nlpBlasDgemm('N', 'N', q, k, p - k, 1.0, C2, ldc, V2, ldv, 1.0, W, q);
    nlpBlasDtrmm('R', 'U', trans, 'N', q, k, 1.0, T, ldt, W, q);
    if (p > k) nlpBlasDgemm('N', 'T', q, p - k, k, -1.0, W, q, V2, ldv, 1.0, C2, ldc);
    nlpBlasDtrmm('R', 'L', 'T', 'U', q, k, 1.0, V, ldv, W, q);
    nlpDenseSubBlock(q, k, W, q, C, ldc);
  }
}
