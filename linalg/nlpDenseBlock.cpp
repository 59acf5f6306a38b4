// nlpDenseBlock.cpp - dense block kernels: triangular matrix product (gemmt),
// rank-1 LDL' step, outer product, column scaling, copy, transpose, add,
// subtract and identity on column-major blocks.
//
// Layout: X(i, j) = X[i + j*ldx], 0-based, int32 dimensions.  Nothing here
// allocates; the gemmt base case uses a 32 x 32 stack buffer.  The kernels work
// on groups of four columns where that helps the compiler vectorise; the
// result does not depend on the grouping.
#include "linalg/nlpDenseBlock.h"

#include <cstddef>

#include "core/nlp_blas.h"

namespace {

constexpr int32_t kGemmtBase = 32;

inline size_t at(int32_t i, int32_t j, int32_t ld) {
  return static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(ld);
}

// Recursive triangle product on the n x n block C; see nlpDenseGemmt.
void gemmtRec(bool lower, char ta, char tb, int32_t n, int32_t k, double alpha, const double* A,
              int32_t lda, const double* B, int32_t ldb, double beta, double* C, int32_t ldc) {
  if (n <= 0) return;
  if (n <= kGemmtBase) {
    double T[kGemmtBase * kGemmtBase];
    nlpBlasDgemm(ta, tb, n, n, k, alpha, A, lda, B, ldb, 0.0, T, n);
    // Copy or add the selected triangle of T, column by column.
    for (int32_t j = 0; j < n; ++j) {
      const int32_t r0 = lower ? j : 0;
      const int32_t r1 = lower ? n : j + 1;
      double* c = C + at(0, j, ldc);
      const double* t = T + at(0, j, n);
      if (beta == 0.0) {
        for (int32_t i = r0; i < r1; ++i) c[i] = t[i];
      } else {
        for (int32_t i = r0; i < r1; ++i) c[i] += t[i];
      }
    }
    return;
  }
  const int32_t n1 = n / 2;
  const int32_t n2 = n - n1;
  // Rows n1.. of op(A) and columns n1.. of op(B).
  const double* A2 = (ta == 'T') ? A + at(0, n1, lda) : A + n1;
  const double* B2 = (tb == 'T') ? B + n1 : B + at(0, n1, ldb);
  gemmtRec(lower, ta, tb, n1, k, alpha, A, lda, B, ldb, beta, C, ldc);
  if (lower) {
    nlpBlasDgemm(ta, tb, n2, n1, k, alpha, A2, lda, B, ldb, beta, C + n1, ldc);
  } else {
    nlpBlasDgemm(ta, tb, n1, n2, k, alpha, A, lda, B2, ldb, beta, C + at(0, n1, ldc), ldc);
  }
  gemmtRec(lower, ta, tb, n2, k, alpha, A2, lda, B2, ldb, beta, C + at(n1, n1, ldc), ldc);
}

inline char upper1(const char* s) {
  const char c = *s;
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void nlpDenseGemmt(const char* uplo, const char* transA, const char* transB, const int32_t* n,
                   const int32_t* k, const double* alpha, const double* A, const int32_t* lda,
                   const double* B, const int32_t* ldb, const double* beta, double* C,
                   const int32_t* ldc) {
  gemmtRec(upper1(uplo) == 'L', upper1(transA) == 'T' ? 'T' : 'N',
           upper1(transB) == 'T' ? 'T' : 'N', *n, *k < 0 ? 0 : *k, *alpha, A, *lda, B, *ldb,
           *beta, C, *ldc);
}

void nlpDenseLDLRank1Step(int32_t n, double s, double* v, double* B, int32_t ldb) {
  int32_t c = 0;
  // Groups of four columns: column c uses s*v(c) with v(r), r >= c, still
  // unscaled; v(c) is scaled only once its column of B is done.
  for (; c + 4 <= n; c += 4) {
    const double t0 = s * v[c], t1 = s * v[c + 1], t2 = s * v[c + 2], t3 = s * v[c + 3];
    double* b0 = B + at(0, c, ldb);
    double* b1 = B + at(0, c + 1, ldb);
    double* b2 = B + at(0, c + 2, ldb);
    double* b3 = B + at(0, c + 3, ldb);
    // Triangular corner of the four columns.
    b0[c] -= t0 * v[c];
    b0[c + 1] -= t0 * v[c + 1];
    b0[c + 2] -= t0 * v[c + 2];
    b0[c + 3] -= t0 * v[c + 3];
    b1[c + 1] -= t1 * v[c + 1];
    b1[c + 2] -= t1 * v[c + 2];
    b1[c + 3] -= t1 * v[c + 3];
    b2[c + 2] -= t2 * v[c + 2];
    b2[c + 3] -= t2 * v[c + 3];
    b3[c + 3] -= t3 * v[c + 3];
    // Rows below the corner for all four columns.
    for (int32_t r = c + 4; r < n; ++r) {
      const double vr = v[r];
      b0[r] -= t0 * vr;
      b1[r] -= t1 * vr;
      b2[r] -= t2 * vr;
      b3[r] -= t3 * vr;
    }
    v[c] = t0;
    v[c + 1] = t1;
    v[c + 2] = t2;
    v[c + 3] = t3;
  }
  for (; c < n; ++c) {
    const double t = s * v[c];
    double* b = B + at(0, c, ldb);
    for (int32_t r = c; r < n; ++r) b[r] -= t * v[r];
    v[c] = t;
  }
}

void nlpDenseUnitLowerSolve(bool trans, int32_t n, int32_t nrhs, const double* A, int32_t lda,
                            double* B, int32_t ldb) {
  for (int32_t j = 0; j < nrhs; ++j) {
    double* y = B + int64_t{j} * ldb;
    if (!trans) {
      for (int32_t l = 0; l + 1 < n; ++l) {
        const double x = y[l];
        const double* col = A + int64_t{l} * lda;
        for (int32_t i = l + 1; i < n; ++i) y[i] -= col[i] * x;
      }
    } else {
      for (int32_t l = n - 2; l >= 0; --l) {
        const double* col = A + int64_t{l} * lda;
        double t = 0.0;
        for (int32_t i = l + 1; i < n; ++i) t += col[i] * y[i];
        y[l] -= t;
      }
    }
  }
}

void nlpDenseOuterProduct(int32_t m, int32_t n, const double* v, const double* w, double* C) {
  for (int32_t j = 0; j < n; ++j) {
    const double wj = w[j];
    double* c = C + at(0, j, m);
    for (int32_t i = 0; i < m; ++i) c[i] = v[i] * wj;
  }
}

void nlpDenseScaleColumns(int32_t m, int32_t n, const double* A, int32_t lda, const double* d,
                          double* out) {
  for (int32_t j = 0; j < n; ++j) {
    const double dj = d[j];
    const double* a = A + at(0, j, lda);
    double* o = out + at(0, j, m);
    for (int32_t i = 0; i < m; ++i) o[i] = a[i] * dj;
  }
}

void nlpDenseAddBlock(int32_t lower, int32_t m, int32_t n, const double* A, int32_t lda, double* B,
                      int32_t ldb) {
  for (int32_t j = 0; j < n; ++j) {
    const double* a = A + at(0, j, lda);
    double* b = B + at(0, j, ldb);
    const int32_t r0 = lower ? j : 0;
    const int32_t r1 = lower ? n : m;
    for (int32_t i = r0; i < r1; ++i) b[i] += a[i];
  }
}

void nlpDenseSubBlock(int32_t m, int32_t n, const double* A, int32_t lda, double* B, int32_t ldb) {
  for (int32_t j = 0; j < n; ++j) {
    const double* a = A + at(0, j, lda);
    double* b = B + at(0, j, ldb);
    for (int32_t i = 0; i < m; ++i) b[i] -= a[i];
  }
}

void nlpDenseCopyBlock(int32_t m, int32_t n, const double* A, int32_t lda, double* B,
                       int32_t ldb) {
  for (int32_t j = 0; j < n; ++j) {
    const double* a = A + at(0, j, lda);
    double* b = B + at(0, j, ldb);
    for (int32_t i = 0; i < m; ++i) b[i] = a[i];
  }
}

void nlpDenseTransposeBlock(int32_t m, int32_t n, const double* A, int32_t lda, double* B,
                            int32_t ldb) {
  int32_t i = 0;
  // Four rows of A at a time: each column of A feeds four columns of B.
  for (; i + 4 <= m; i += 4) {
    double* b0 = B + at(0, i, ldb);
    double* b1 = B + at(0, i + 1, ldb);
    double* b2 = B + at(0, i + 2, ldb);
    double* b3 = B + at(0, i + 3, ldb);
    for (int32_t j = 0; j < n; ++j) {
      const double* a = A + at(i, j, lda);
      b0[j] = a[0];
      b1[j] = a[1];
      b2[j] = a[2];
      b3[j] = a[3];
    }
  }
  for (; i < m; ++i) {
    double* b = B + at(0, i, ldb);
    for (int32_t j = 0; j < n; ++j) b[j] = A[at(i, j, lda)];
  }
}

void nlpDenseSetIdentity(int32_t n, double* A, int32_t lda) {
  for (int32_t j = 0; j < n; ++j) {
    double* a = A + at(0, j, lda);
    for (int32_t i = 0; i < n; ++i) a[i] = 0.0;
    a[j] = 1.0;
  }
}
