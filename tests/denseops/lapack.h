// lapack.h - LAPACK routines used as independent oracles by these tests.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
void dpotrf_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info,
             size_t luplo);
void dpotri_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info,
             size_t luplo);
void dlacn2_(const int32_t* n, double* v, double* x, int32_t* isgn, double* est, int32_t* kase,
             int32_t* isave);
void dsysv_(const char* uplo, const int32_t* n, const int32_t* nrhs, double* a,
            const int32_t* lda, int32_t* ipiv, double* b, const int32_t* ldb, double* work,
            const int32_t* lwork, int32_t* info, size_t luplo);
void dsyev_(const char* jobz, const char* uplo, const int32_t* n, double* a, const int32_t* lda,
            double* w, double* work, const int32_t* lwork, int32_t* info, size_t ljobz,
            size_t luplo);
}
