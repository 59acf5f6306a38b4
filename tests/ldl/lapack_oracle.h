// lapack_oracle.h - LAPACK prototypes used as test oracles only (hidden
// length arguments after the others, as gfortran-built LAPACK expects).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
void dsytrf_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv,
             double* work, const int32_t* lwork, int32_t* info, size_t luplo);
void dsytrs_(const char* uplo, const int32_t* n, const int32_t* nrhs, const double* a,
             const int32_t* lda, const int32_t* ipiv, double* b, const int32_t* ldb,
             int32_t* info, size_t luplo);
void dsyev_(const char* jobz, const char* uplo, const int32_t* n, double* a, const int32_t* lda,
            double* w, double* work, const int32_t* lwork, int32_t* info, size_t l1, size_t l2);
void dsysv_(const char* uplo, const int32_t* n, const int32_t* nrhs, double* a,
            const int32_t* lda, int32_t* ipiv, double* b, const int32_t* ldb, double* work,
            const int32_t* lwork, int32_t* info, size_t luplo);
}

#include <vector>

// Eigenvalues of the dense symmetric n x n matrix A (column-major, full).
inline std::vector<double> oracleEigenvalues(std::vector<double> A, int32_t n) {
  std::vector<double> w(n);
  int32_t lwork = -1, info = 0;
  double q = 0;
  dsyev_("N", "L", &n, A.data(), &n, w.data(), &q, &lwork, &info, 1, 1);
  lwork = static_cast<int32_t>(q);
  std::vector<double> work(lwork);
  dsyev_("N", "L", &n, A.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  return w;
}

// LAPACK dsytrf('L') of A (overwritten), with pivots converted to the 0-based
// marks of nlpBK.h (1x1: p; 2x2: -p in both entries).
inline std::vector<int32_t> oracleSytrf(std::vector<double>& A, int32_t n) {
  std::vector<int32_t> ipiv(n);
  int32_t lwork = -1, info = 0;
  double q = 0;
  dsytrf_("L", &n, A.data(), &n, ipiv.data(), &q, &lwork, &info, 1);
  lwork = static_cast<int32_t>(q);
  std::vector<double> work(lwork > 0 ? lwork : 1);
  dsytrf_("L", &n, A.data(), &n, ipiv.data(), work.data(), &lwork, &info, 1);
  for (auto& p : ipiv) p = p > 0 ? p - 1 : -((-p) - 1);
  return ipiv;
}
