// tr_lapack.h - oracle helpers of the trust-region toolkit tests over the shared LAPACK
// declarations: eigen-decompositions, the exact trust-region optimum, small dense products.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "support/lapack.h"

// Eigenvalues (ascending) and, when Z is given, orthonormal eigenvectors of the symmetric
// n x n A (column-major) by dsyev.
inline std::vector<double> lapackSymEig(int32_t n, std::vector<double> A,
                                        std::vector<double>* Z = nullptr) {
  std::vector<double> w(n);
  const int32_t lwork = 64 * n + 64;
  std::vector<double> work(lwork);
  int32_t info = 0;
  dsyev_(Z ? "V" : "N", "L", &n, A.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  if (Z) *Z = A;
  return info == 0 ? w : std::vector<double>();
}

// Random symmetric n x n matrix, entries uniform in [-1, 1].
inline std::vector<double> randomSym(int32_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> A(static_cast<size_t>(n) * n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) A[i + j * n] = A[j + i * n] = u(rng);
  return A;
}

// C = A' B for n x n column-major matrices with k columns in B (A is n x ka).
inline std::vector<double> matTMul(int32_t n, int32_t ka, int32_t kb, const std::vector<double>& A,
                                   const std::vector<double>& B) {
  std::vector<double> C(static_cast<size_t>(ka) * kb, 0.0);
  for (int32_t j = 0; j < kb; ++j)
    for (int32_t i = 0; i < ka; ++i)
      for (int32_t l = 0; l < n; ++l) C[i + j * ka] += A[l + i * n] * B[l + j * n];
  return C;
}

// C = A B (A m x k, B k x n).
inline std::vector<double> matMul(int32_t m, int32_t k, int32_t n, const std::vector<double>& A,
                                  const std::vector<double>& B) {
  std::vector<double> C(static_cast<size_t>(m) * n, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t l = 0; l < k; ++l)
      for (int32_t i = 0; i < m; ++i) C[i + j * m] += A[i + l * m] * B[l + j * k];
  return C;
}

inline std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}


// Brute force: A y = lambda B y, Y'BY = I; in u = Y^-1 y the problem is diagonal,
// min d'u + 0.5 sum lam_i u_i^2 with ||u|| <= Delta, solved by bisection on the multiplier.
inline double trsOptimum(int32_t r, const std::vector<double>& A, const std::vector<double>& B,
                       const std::vector<double>& c, double Delta) {
  std::vector<double> Y = A, Bc = B, lam(r), work(64 * r + 64);
  int32_t itype = 1, lwork = static_cast<int32_t>(work.size()), info = 0;
  dsygv_(&itype, "V", "L", &r, Y.data(), &r, Bc.data(), &r, lam.data(), work.data(), &lwork,
         &info, 1, 1);
  if (info != 0) return NAN;
  std::vector<double> d(r);
  for (int32_t i = 0; i < r; ++i) {
    d[i] = 0.0;
    for (int32_t l = 0; l < r; ++l) d[i] += Y[l + i * r] * c[l];
  }
  auto norm = [&](double mu) {
    double s = 0.0;
    for (int32_t i = 0; i < r; ++i) s += d[i] * d[i] / ((lam[i] + mu) * (lam[i] + mu));
    return std::sqrt(s);
  };
  auto model = [&](double mu) {
    double q = 0.0;
    for (int32_t i = 0; i < r; ++i) {
      const double u = -d[i] / (lam[i] + mu);
      q += d[i] * u + 0.5 * lam[i] * u * u;
    }
    return q;
  };
  if (lam[0] > 0.0 && norm(0.0) <= Delta) return model(0.0);
  double lo = std::max(0.0, -lam[0]), hi = lo + 1.0;
  while (norm(hi) > Delta) hi *= 2.0;
  for (int32_t it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (norm(mid) > Delta ? lo : hi) = mid;
  }
  return model(hi);
}

