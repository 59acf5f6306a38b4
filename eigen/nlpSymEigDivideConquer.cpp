// nlpSymEigDivideConquer.cpp - Cuppen's divide and conquer for the symmetric
// tridiagonal eigenproblem.
//
// T is torn into leaves of at most 25 rows (every block halved until the last
// is small enough, so leaf sizes differ by at most one) by subtracting |e| at
// each cut; leaves are solved by the QL/QR iteration and merged pairwise,
// level by level without recursion.  iwork: the leaf list from entry 0, each
// merge's four index arrays from entry L, the sort permutation at 4n+3..5n+2.
// work: each merge's vectors and packed store, then the final sorted copy.
#include <cmath>

#include "eigen/nlpSymEigDivideConquer.h"
#include "eigen/nlpSymEigTridiagQL.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

void nlpSymEigMergeRuns(int32_t n1, int32_t n2, const double* a, int32_t s1, int32_t s2,
                        int32_t* index) {
  int32_t i1 = s1 > 0 ? 0 : n1 - 1;
  int32_t i2 = s2 > 0 ? n1 : n1 + n2 - 1;
  const int32_t st1 = s1 > 0 ? 1 : -1;
  const int32_t st2 = s2 > 0 ? 1 : -1;
  int32_t left1 = n1;
  int32_t left2 = n2;
  int32_t k = 0;
  while (left1 > 0 && left2 > 0) {
    if (a[i1] <= a[i2]) {
      index[k++] = i1;
      i1 += st1;
      --left1;
    } else {
      index[k++] = i2;
      i2 += st2;
      --left2;
    }
  }
  for (; left1 > 0; --left1, i1 += st1) index[k++] = i1;
  for (; left2 > 0; --left2, i2 += st2) index[k++] = i2;
}

int32_t nlpSymEigDivideConquer(int32_t n, double* d, double* e, double* Q, int32_t ldq,
                               double* work, int32_t* iwork) {
  const int32_t one = 1;
  const int64_t ld = ldq;
  int32_t* leaf = iwork;
  int32_t* perm = iwork + 4 * static_cast<int64_t>(n) + 3;

  // Leaf sizes: halve every block until the last is 25 or less.
  leaf[0] = n;
  int32_t L = 1;
  while (leaf[L - 1] > 25) {
    for (int32_t j = L - 1; j >= 0; --j) {
      const int32_t s = leaf[j];
      leaf[2 * j + 1] = (s + 1) / 2;
      leaf[2 * j] = s / 2;
    }
    L *= 2;
  }
  for (int32_t j = 1; j < L; ++j) leaf[j] += leaf[j - 1];

  // Tear at each cut: subtract |e| from the two diagonal entries beside it.
  for (int32_t j = 0; j < L - 1; ++j) {
    const int32_t k = leaf[j];
    const double a = std::fabs(e[k - 1]);
    d[k - 1] -= a;
    d[k] -= a;
  }

  // Leaves.
  for (int32_t j = 0; j < L; ++j) {
    const int32_t s = j == 0 ? 0 : leaf[j - 1];
    const int32_t m = leaf[j] - s;
    if (nlpSymEigTridiagQL(m, d + s, e + s, Q + s + s * ld, ldq, work) > 0) return 10;
    for (int32_t i = 0; i < m; ++i) perm[s + i] = i;
  }

  // Merge levels.
  while (L > 1) {
    int32_t* iscratch = iwork + L;
    for (int32_t p = 0; p < L / 2; ++p) {
      const int32_t s = p == 0 ? 0 : leaf[2 * p - 1];
      const int32_t m = leaf[2 * p + 1] - s;
      const int32_t n1 = leaf[2 * p] - s;
      double* ds = d + s;
      double* Qs = Q + s + s * ld;
      int32_t* ps = perm + s;
      double* rho = e + s + n1 - 1;
      const int32_t K = nlpSymEigDeflate(m, n1, ds, Qs, ldq, rho, ps, work, iscratch);
      if (K == 0) {
        for (int32_t i = 0; i < m; ++i) ps[i] = i;
      } else {
        const int32_t* counts = iscratch + 3 * static_cast<int64_t>(m);
        const int32_t n2 = m - n1;
        const double* packed = work + 3 * static_cast<int64_t>(m);
        double* scratch = work + 3 * static_cast<int64_t>(m) +
                          static_cast<int64_t>(n1) * (counts[0] + counts[1]) +
                          static_cast<int64_t>(n2) * (counts[1] + counts[2]);
        if (nlpSymEigMerge(K, m, n1, ds, Qs, ldq, *rho, work + m, packed, iscratch + m, counts,
                           work + 2 * static_cast<int64_t>(m), scratch) != 0) {
          return 10;
        }
        nlpSymEigMergeRuns(K, m - K, ds, 1, -1, ps);
      }
      leaf[p] = leaf[2 * p + 1];
    }
    L /= 2;
  }

  // Final order: eigenvalues and vectors through the sort permutation.
  double* sorted = work + n;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = perm[i];
    work[i] = d[j];
    dcopy_(&n, Q + j * ld, &one, sorted + static_cast<int64_t>(i) * n, &one);
  }
  dcopy_(&n, work, &one, d, &one);
  nlpDenseCopyBlock(n, n, sorted, n, Q, ldq);
  return 0;
}
