// EigenFixture.h - small helpers shared by the eigensolver tests, and the
// LAPACK oracles they call (support/lapack.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "support/lapack.h"

namespace eigtest {

constexpr double kEps = 2.220446049250313e-16;

// n numbers uniform in [-1, 1].
inline std::vector<double> randomVec(size_t n, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

// Random symmetric n x n matrix (both triangles), entries uniform in [-1, 1].
inline std::vector<double> randomSymmetric(int32_t n, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) a[i + static_cast<size_t>(j) * n] = a[j + static_cast<size_t>(i) * n] = u(gen);
  return a;
}

// LAPACK dsyevd('L') eigenvalues (and vectors in A when jobz is 'V').
inline std::vector<double> oracleSyevd(char jobz, std::vector<double>& A, int32_t n) {
  std::vector<double> w(n);
  int32_t lwork = -1, liwork = -1, info = 0, qi = 0;
  double q = 0;
  dsyevd_(&jobz, "L", &n, A.data(), &n, w.data(), &q, &lwork, &qi, &liwork, &info, 1, 1);
  lwork = static_cast<int32_t>(q);
  liwork = qi;
  std::vector<double> work(lwork);
  std::vector<int32_t> iwork(liwork);
  dsyevd_(&jobz, "L", &n, A.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork,
          &info, 1, 1);
  return w;
}

// LAPACK dstedc('I') on (d, e): eigenvalues in d, vectors in Z (n x n).
inline int32_t oracleStedc(int32_t n, std::vector<double>& d, std::vector<double> e,
                           std::vector<double>& Z) {
  Z.assign(static_cast<size_t>(n) * n, 0.0);
  int32_t lwork = -1, liwork = -1, info = 0, qi = 0;
  double q = 0;
  e.resize(n > 0 ? n : 1);
  dstedc_("I", &n, d.data(), e.data(), Z.data(), &n, &q, &lwork, &qi, &liwork, &info, 1);
  lwork = static_cast<int32_t>(q);
  liwork = qi;
  std::vector<double> work(lwork);
  std::vector<int32_t> iwork(liwork);
  dstedc_("I", &n, d.data(), e.data(), Z.data(), &n, work.data(), &lwork, iwork.data(), &liwork,
          &info, 1);
  return info;
}

// max |A Z - Z diag(w)| / max(1, ||A||_max) for the full symmetric A (n x n).
inline double residual(int32_t n, const std::vector<double>& A, const double* Z, int32_t ldz,
                       const double* w) {
  double amax = 0.0, r = 0.0;
  for (double x : A) amax = std::fmax(amax, std::fabs(x));
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (int32_t k = 0; k < n; ++k) s += A[i + static_cast<size_t>(k) * n] * Z[k + static_cast<size_t>(j) * ldz];
      r = std::fmax(r, std::fabs(s - w[j] * Z[i + static_cast<size_t>(j) * ldz]));
    }
  }
  return r / std::fmax(amax, 1e-300);
}

// max |Z' Z - I| for the n x n matrix Z.
inline double orthogonality(int32_t n, const double* Z, int32_t ldz) {
  double r = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) {
      double s = 0.0;
      for (int32_t k = 0; k < n; ++k) s += Z[k + static_cast<size_t>(i) * ldz] * Z[k + static_cast<size_t>(j) * ldz];
      r = std::fmax(r, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return r;
}

// Symmetric tridiagonal matrix (d, e) as a full n x n array.
inline std::vector<double> tridiagFull(int32_t n, const std::vector<double>& d,
                                       const std::vector<double>& e) {
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) a[i + static_cast<size_t>(i) * n] = d[i];
  for (int32_t i = 0; i + 1 < n; ++i)
    a[i + 1 + static_cast<size_t>(i) * n] = a[i + static_cast<size_t>(i + 1) * n] = e[i];
  return a;
}

// Glued Wilkinson matrices: `copies` blocks W(2k+1) joined by couplings `glue`.
inline void gluedWilkinson(int32_t k, int32_t copies, double glue, std::vector<double>& d,
                           std::vector<double>& e) {
  const int32_t m = 2 * k + 1;
  const int32_t n = m * copies;
  d.assign(n, 0.0);
  e.assign(n - 1, 1.0);
  for (int32_t c = 0; c < copies; ++c) {
    for (int32_t i = 0; i < m; ++i) d[c * m + i] = std::fabs(static_cast<double>(k - i));
    if (c + 1 < copies) e[c * m + m - 1] = glue;
  }
}

}  // namespace eigtest
