// nlpSymEigDeflate.cpp - rank-one tear and deflation of one divide-and-conquer
// merge.
//
// In the eigenvector basis of the two solved halves the merged matrix is
// D + rho z z' (z of unit length from the last row of Q1 and the first row of
// Q2, rho = 2|e| at the cut).  Eigenvalues whose weight rho |z_j| is at most
// tol = 8u max(|d|, |z|) are final, and of two close eigenvalues one is
// removed by a plane rotation when |(d_j - d_p) c s| <= tol.  The surviving
// K poles and weights go to the secular equation; columns of Q are grouped by
// where they can be nonzero (type 0 upper rows, 1 both, 2 lower rows, 3
// deflated) and packed so that the merge's products shrink.
// Block-relative 0-based positions; Q column-major with leading dimension ldq.
#include <algorithm>
#include <cmath>

#include "eigen/nlpSymEigDivideConquer.h"
#include "eigen/nlpSymEigTridiagQL.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

int32_t nlpSymEigDeflate(int32_t m, int32_t n1, double* d, double* Q, int32_t ldq, double* rho,
                         int32_t* perm, double* work, int32_t* iscratch) {
  const int32_t one = 1;
  const int64_t ld = ldq;
  const int32_t n2 = m - n1;
  double* z = work;
  double* poles = work + m;
  double* weights = work + 2 * static_cast<int64_t>(m);
  double* packed = work + 3 * static_cast<int64_t>(m);
  int32_t* grouped = iscratch;
  int32_t* rootpos = iscratch + m;
  int32_t* rootorder = iscratch + 2 * static_cast<int64_t>(m);
  int32_t* type = iscratch + 3 * static_cast<int64_t>(m);

  // z: last row of Q1 and first row of Q2, joined and normalised.
  dcopy_(&n1, Q + (n1 - 1), &ldq, z, &one);
  dcopy_(&n2, Q + n1 + n1 * ld, &ldq, z + n1, &one);
  if (*rho < 0.0) {
    for (int32_t i = n1; i < m; ++i) z[i] = -z[i];
  }
  for (int32_t i = 0; i < m; ++i) z[i] *= 0.7071067811865475;
  const double r = std::fabs(*rho) + std::fabs(*rho);
  *rho = r;

  // Merged ascending order of the two halves' eigenvalues.
  for (int32_t i = n1; i < m; ++i) perm[i] += n1;
  for (int32_t i = 0; i < m; ++i) poles[i] = d[perm[i]];
  nlpSymEigMergeRuns(n1, n2, poles, 1, 1, rootpos);
  for (int32_t i = 0; i < m; ++i) grouped[i] = perm[rootpos[i]];

  const int32_t imax = idamax_(&m, z, &one) - 1;
  const int32_t jmax = idamax_(&m, d, &one) - 1;
  const double tol = 4.440892098500628e-16 * std::max(std::fabs(d[jmax]), std::fabs(z[imax]));

  if (r * std::fabs(z[imax]) <= tol) {
    // Nothing to solve: sort the block physically and stop.
    for (int32_t i = 0; i < m; ++i) {
      dcopy_(&m, Q + grouped[i] * ld, &one, packed + static_cast<int64_t>(i) * m, &one);
      poles[i] = d[grouped[i]];
    }
    nlpDenseCopyBlock(m, m, packed, m, Q, ldq);
    dcopy_(&m, poles, &one, d, &one);
    return 0;
  }

  for (int32_t i = 0; i < n1; ++i) type[i] = 0;
  for (int32_t i = n1; i < m; ++i) type[i] = 2;
  int32_t K = 0;
  int32_t top = m - 1;
  int32_t i = 0;
  int32_t p = -1;
  // Leading negligible weights are final; the first significant one is pending.
  for (; i < m; ++i) {
    const int32_t j = grouped[i];
    if (r * std::fabs(z[j]) <= tol) {
      type[j] = 3;
      rootorder[top--] = j;
    } else {
      p = j;
      ++i;
      break;
    }
  }
  for (; i < m; ++i) {
    const int32_t j = grouped[i];
    if (r * std::fabs(z[j]) <= tol) {
      type[j] = 3;
      rootorder[top--] = j;
      continue;
    }
    const double h = nlpDenseHypot(z[j], z[p]);
    const double c = z[j] / h;
    const double s = -z[p] / h;
    if (std::fabs((d[j] - d[p]) * c * s) <= tol) {
      // Rotate p's weight into j; p is final.
      z[j] = h;
      z[p] = 0.0;
      if (type[j] != type[p]) type[j] = 1;
      type[p] = 3;
      drot_(&m, Q + p * ld, &one, Q + j * ld, &one, &c, &s);
      const double dp = d[p] * c * c + d[j] * s * s;
      d[j] = d[p] * s * s + d[j] * c * c;
      d[p] = dp;
      // Insert p into the deflated slots, which descend from slot top upward.
      int32_t slot = top;
      while (slot + 1 <= m - 1 && d[rootorder[slot + 1]] > d[p]) {
        rootorder[slot] = rootorder[slot + 1];
        ++slot;
      }
      rootorder[slot] = p;
      --top;
    } else {
      poles[K] = d[p];
      weights[K] = z[p];
      rootorder[K] = p;
      ++K;
    }
    p = j;
  }
  poles[K] = d[p];
  weights[K] = z[p];
  rootorder[K] = p;
  ++K;

  int32_t cnt[4] = {0, 0, 0, 0};
  for (int32_t j = 0; j < m; ++j) ++cnt[type[j]];
  K = m - cnt[3];

  // Group the columns by type, each group in root order.
  int32_t g[4] = {0, cnt[0], cnt[0] + cnt[1], cnt[0] + cnt[1] + cnt[2]};
  for (int32_t t = 0; t < m; ++t) {
    const int32_t q = rootorder[t];
    const int32_t ty = type[q];
    grouped[g[ty]] = q;
    rootpos[g[ty]] = t;
    ++g[ty];
  }
  // Pack: region 1 (n1 rows, types 0 and 1), region 2 (n2 rows, types 1 and
  // 2), region 3 (m rows, type 3); z takes the eigenvalues in grouped order.
  double* reg1 = packed;
  double* reg2 = packed + static_cast<int64_t>(n1) * (cnt[0] + cnt[1]);
  double* reg3 = reg2 + static_cast<int64_t>(n2) * (cnt[1] + cnt[2]);
  int64_t c1 = 0, c2 = 0, c3 = 0;
  for (int32_t t = 0; t < m; ++t) {
    const int32_t q = grouped[t];
    const double* col = Q + q * ld;
    switch (type[q]) {
      case 0:
        dcopy_(&n1, col, &one, reg1 + (c1++) * n1, &one);
        break;
      case 1:
        dcopy_(&n1, col, &one, reg1 + (c1++) * n1, &one);
        dcopy_(&n2, col + n1, &one, reg2 + (c2++) * n2, &one);
        break;
      case 2:
        dcopy_(&n2, col + n1, &one, reg2 + (c2++) * n2, &one);
        break;
      default:
        dcopy_(&m, col, &one, reg3 + (c3++) * m, &one);
        break;
    }
    z[t] = d[q];
  }
  // The deflated pairs are final: columns K..m-1, eigenvalues descending.
  nlpDenseCopyBlock(m, cnt[3], reg3, m, Q + K * ld, ldq);
  for (int32_t t = K; t < m; ++t) d[t] = z[t];
  for (int32_t t = 0; t < 4; ++t) type[t] = cnt[t];
  return K;
}
