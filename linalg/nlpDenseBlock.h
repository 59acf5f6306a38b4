// nlpDenseBlock.h - small dense kernels on column-major blocks.
//
// Blocks are column-major doubles: X(i, j) is at X[i + j*ldx], indices 0-based,
// dimensions and leading dimensions int32.  No kernel allocates memory or keeps
// state; all are reentrant and may run on several threads on disjoint blocks.
#pragma once

#include <cstdint>

// Triangle of C := alpha*op(A)*op(B) + beta*C for the n x n matrix C, diagonal
// included; op(A) is n x k, op(B) is k x n, op(X) = X for "N" and X' for "T".
// Every argument by address, in the manner of the BLAS.
//   uplo   "L" = lower triangle, any other letter = upper triangle
//   beta   0 (the triangle is overwritten) or 1 (the product is added); the
//          other triangle of C is never read or written
// Recursive halving down to diagonal blocks of at most 32 x 32, which are formed
// in a stack buffer; all off-diagonal work is done by general matrix products.
void nlpDenseGemmt(const char* uplo, const char* transA, const char* transB, const int32_t* n,
                   const int32_t* k, const double* alpha, const double* A, const int32_t* lda,
                   const double* B, const int32_t* ldb, const double* beta, double* C,
                   const int32_t* ldc);

// Rank-1 step of the unblocked Bunch-Kaufman kernel:
// B(r, c) -= (s*v(c))*v(r) for 0 <= c <= r < n (lower triangle with diagonal),
// then v(i) := s*v(i) for all i < n.  n <= 0: nothing.
void nlpDenseLDLRank1Step(int32_t n, double s, double* v, double* B, int32_t ldb);

// B := L^-1 B (trans false) or L^-T B (trans true) for the nrhs columns of B (leading
// dimension ldb), L the n x n unit lower triangle of A (leading dimension lda; the
// diagonal and the upper part are not read), in plain loops: a small solve costs less
// here than through the BLAS, whose calls take a process-wide lock.
void nlpDenseUnitLowerSolve(bool trans, int32_t n, int32_t nrhs, const double* A, int32_t lda,
                            double* B, int32_t ldb);

// C(i, j) := v(i)*w(j) for i < m, j < n; C has leading dimension m (both triangles).
void nlpDenseOuterProduct(int32_t m, int32_t n, const double* v, const double* w, double* C);

// out(i, j) := A(i, j)*d(j) for i < m, j < n; out has leading dimension m.
void nlpDenseScaleColumns(int32_t m, int32_t n, const double* A, int32_t lda, const double* d,
                          double* out);

// lower == 0: B(i, j) += A(i, j) for i < m, j < n.
// lower != 0: B(i, j) += A(i, j) for j <= i < n (lower triangle of the n x n
// block, diagonal included; m is not used).
void nlpDenseAddBlock(int32_t lower, int32_t m, int32_t n, const double* A, int32_t lda, double* B,
                      int32_t ldb);

// B(i, j) -= A(i, j) for i < m, j < n.
void nlpDenseSubBlock(int32_t m, int32_t n, const double* A, int32_t lda, double* B, int32_t ldb);

// B(i, j) := A(i, j) for i < m, j < n.
void nlpDenseCopyBlock(int32_t m, int32_t n, const double* A, int32_t lda, double* B, int32_t ldb);

// B(j, i) := A(i, j) for i < m, j < n (B is n x m with leading dimension ldb).
void nlpDenseTransposeBlock(int32_t m, int32_t n, const double* A, int32_t lda, double* B,
                            int32_t ldb);

// A(0..n-1, 0..n-1) := the identity.
void nlpDenseSetIdentity(int32_t n, double* A, int32_t lda);
