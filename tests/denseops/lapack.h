// lapack.h - LAPACK routines used as independent oracles by these tests
// (besides those of ldl/lapack_oracle.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ldl/lapack_oracle.h"

extern "C" {
void dpotrf_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info,
             size_t luplo);
void dpotri_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info,
             size_t luplo);
void dlacn2_(const int32_t* n, double* v, double* x, int32_t* isgn, double* est, int32_t* kase,
             int32_t* isave);
}

#include <vector>

// x := A^-1 b for the symmetric n x n column-major A (LAPACK dsysv).
inline std::vector<double> lapackSymSolve(int32_t n, std::vector<double> A,
                                          std::vector<double> b) {
  std::vector<int32_t> ipiv(n > 0 ? n : 1);
  const int32_t one = 1, lda = n > 0 ? n : 1, lwork = 64 * lda;
  std::vector<double> work(lwork);
  int32_t info = -1;
  dsysv_("L", &n, &one, A.data(), &lda, ipiv.data(), b.data(), &lda, work.data(), &lwork, &info,
         1);
  return info == 0 ? b : std::vector<double>();
}
