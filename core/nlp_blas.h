// nlp_blas.h - Fortran BLAS prototypes (reference calling convention).
//
// 32-bit integers, every argument by address.  Each character argument is
// followed, after all the other arguments, by its hidden length (size_t, value
// 1), which is what a gfortran-built BLAS expects and harmless for OpenBLAS.
// Call the routines through the nlpBlas* wrappers below, which supply the
// hidden lengths, never through the raw prototypes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// With a negative increment the walk starts at the far end, yet the pointer still names the lowest
// address: n = 3 and incx = -2 read x[4], x[2], x[0]. The two-vector level-1 routines here share
// this rule.
void dcopy_(const int32_t* n, const double* x, const int32_t* incx, double* y, const int32_t* incy);
double ddot_(const int32_t* n, const double* x, const int32_t* incx, const double* y,
             const int32_t* incy);
double dnrm2_(const int32_t* n, const double* x, const int32_t* incx);
// Unlike the two-vector routines, the reference version does nothing for a zero or negative incx.
void dscal_(const int32_t* n, const double* a, double* x, const int32_t* incx);
void daxpy_(const int32_t* n, const double* a, const double* x, const int32_t* incx, double* y,
            const int32_t* incy);
double dasum_(const int32_t* n, const double* x, const int32_t* incx);
int32_t idamax_(const int32_t* n, const double* x, const int32_t* incx);
void dswap_(const int32_t* n, double* x, const int32_t* incx, double* y, const int32_t* incy);
// Both vectors are overwritten: each pair (x, y) becomes (c*x + s*y, c*y - s*x), so x and y must
// not overlap.
void drot_(const int32_t* n, double* x, const int32_t* incx, double* y, const int32_t* incy,
           const double* c, const double* s);
// Fortran assumes that a written argument overlaps no other argument, so y must lie apart from a
// and x. Two inputs may share storage, as in nlpDenseCholesky, where a and x start at the same
// address.
void dgemv_(const char* trans, const int32_t* m, const int32_t* n, const double* alpha,
            const double* a, const int32_t* lda, const double* x, const int32_t* incx,
            const double* beta, double* y, const int32_t* incy, size_t ltrans);
void dsymv_(const char* uplo, const int32_t* n, const double* alpha, const double* a,
            const int32_t* lda, const double* x, const int32_t* incx, const double* beta,
            double* y, const int32_t* incy, size_t luplo);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int32_t* n,
            const double* a, const int32_t* lda, double* x, const int32_t* incx, size_t l1,
            size_t l2, size_t l3);
void dtrmv_(const char* uplo, const char* trans, const char* diag, const int32_t* n,
            const double* a, const int32_t* lda, double* x, const int32_t* incx, size_t l1,
            size_t l2, size_t l3);
// Takes no option letter and therefore has no hidden length, unlike the other matrix routines
// declared here.
void dger_(const int32_t* m, const int32_t* n, const double* alpha, const double* x,
           const int32_t* incx, const double* y, const int32_t* incy, double* a,
           const int32_t* lda);
void dsyr2_(const char* uplo, const int32_t* n, const double* alpha, const double* x,
            const int32_t* incx, const double* y, const int32_t* incy, double* a,
            const int32_t* lda, size_t luplo);
void dgemm_(const char* ta, const char* tb, const int32_t* m, const int32_t* n, const int32_t* k,
            const double* alpha, const double* a, const int32_t* lda, const double* b,
            const int32_t* ldb, const double* beta, double* c, const int32_t* ldc, size_t l1,
            size_t l2);
void dsymm_(const char* side, const char* uplo, const int32_t* m, const int32_t* n,
            const double* alpha, const double* a, const int32_t* lda, const double* b,
            const int32_t* ldb, const double* beta, double* c, const int32_t* ldc, size_t l1,
            size_t l2);
void dsyrk_(const char* uplo, const char* trans, const int32_t* n, const int32_t* k,
            const double* alpha, const double* a, const int32_t* lda, const double* beta,
            double* c, const int32_t* ldc, size_t l1, size_t l2);
void dsyr2k_(const char* uplo, const char* trans, const int32_t* n, const int32_t* k,
             const double* alpha, const double* a, const int32_t* lda, const double* b,
             const int32_t* ldb, const double* beta, double* c, const int32_t* ldc, size_t l1,
             size_t l2);
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int32_t* m, const int32_t* n, const double* alpha, const double* a,
            const int32_t* lda, double* b, const int32_t* ldb, size_t l1, size_t l2, size_t l3,
            size_t l4);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int32_t* m, const int32_t* n, const double* alpha, const double* a,
            const int32_t* lda, double* b, const int32_t* ldb, size_t l1, size_t l2, size_t l3,
            size_t l4);
}

// Thin wrappers: character options as plain chars, the hidden lengths supplied.
inline void nlpBlasDgemv(char t, int32_t m, int32_t n, double alpha, const double* a, int32_t lda,
                         const double* x, int32_t incx, double beta, double* y, int32_t incy) {
  // m and n describe A as stored, not its transpose: for 'N' x has n elements and y has m, for 'T'
  // the reverse. With beta = 0 y is written without being read, so it may start uninitialised.
  // Taking the address of the by-value parameters is enough, since the routine needs them only
  // during the call.
  dgemv_(&t, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void nlpBlasDsymv(char u, int32_t n, double alpha, const double* a, int32_t lda,
                         const double* x, int32_t incx, double beta, double* y, int32_t incy) {
  // Only the triangle named by u is read; the other half of A may hold anything, such as leftovers
  // of a factorisation.
  dsymv_(&u, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void nlpBlasDtrsv(char u, char t, char d, int32_t n, const double* a, int32_t lda,
                         double* x, int32_t incx) {
  // The right-hand side in x is replaced by the solution. No test for singularity is made, so a
  // zero on the diagonal ends in infinities or NaN rather than an error. With d = 'U' the diagonal
  // is taken as ones and not read.
  dtrsv_(&u, &t, &d, &n, a, &lda, x, &incx, 1, 1, 1);
}
inline void nlpBlasDtrmv(char u, char t, char d, int32_t n, const double* a, int32_t lda,
                         double* x, int32_t incx) {
  // The product overwrites x, so a caller that still needs the old vector must copy it first.
  dtrmv_(&u, &t, &d, &n, a, &lda, x, &incx, 1, 1, 1);
}
inline void nlpBlasDsyr2(char u, int32_t n, double alpha, const double* x, int32_t incx,
                         const double* y, int32_t incy, double* a, int32_t lda) {
  // Updates only the triangle named by u with alpha*(x*y' + y*x'). Code that later reads the whole
  // matrix has to mirror that triangle itself.
  dsyr2_(&u, &n, &alpha, x, &incx, y, &incy, a, &lda, 1);
}
inline void nlpBlasDgemm(char ta, char tb, int32_t m, int32_t n, int32_t k, double alpha,
                         const double* a, int32_t lda, const double* b, int32_t ldb, double beta,
                         double* c, int32_t ldc) {
  // m and n are the sizes of C and k is the inner size, all taken after any transposition. A 2 x 3
  // matrix times a 3 x 4 matrix needs m = 2, n = 4, k = 3. lda and ldb still follow the matrices
  // as stored, so a transposed A needs lda of at least k, not m.
  dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void nlpBlasDsymm(char side, char uplo, int32_t m, int32_t n, double alpha,
                         const double* a, int32_t lda, const double* b, int32_t ldb, double beta,
                         double* c, int32_t ldc) {
  // m and n are the sizes of B and C. The symmetric A has order m when side is 'L' and order n
  // when it is 'R', and only its uplo triangle is read.
  dsymm_(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void nlpBlasDsyrk(char u, char t, int32_t n, int32_t k, double alpha, const double* a,
                         int32_t lda, double beta, double* c, int32_t ldc) {
  // n is the order of C and k the other dimension of A: 'N' adds alpha*A*A' with A n x k, 'T' adds
  // alpha*A'*A with A k x n. Swapping the letter without swapping the shape reads the wrong
  // elements. Only triangle u of C is touched, including the scaling by beta.
  dsyrk_(&u, &t, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
inline void nlpBlasDsyr2k(char u, char t, int32_t n, int32_t k, double alpha, const double* a,
                          int32_t lda, const double* b, int32_t ldb, double beta, double* c,
                          int32_t ldc) {
  // A and B have the same shape, chosen by t as for nlpBlasDsyrk, and again only triangle u of C
  // changes.
  dsyr2k_(&u, &t, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void nlpBlasDtrmm(char side, char u, char t, char d, int32_t m, int32_t n, double alpha,
                         const double* a, int32_t lda, double* b, int32_t ldb) {
  // B is replaced by the product. The triangular A has order m for side 'L' and n for side 'R',
  // which also sets the smallest lda allowed.
  dtrmm_(&side, &u, &t, &d, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void nlpBlasDtrsm(char side, char u, char t, char d, int32_t m, int32_t n, double alpha,
                         const double* a, int32_t lda, double* b, int32_t ldb) {
  // B enters as the right-hand sides and leaves as the solution of op(A)*X = alpha*B for side 'L',
  // or X*op(A) = alpha*B for side 'R'. As with nlpBlasDtrsv, a zero diagonal element is not
  // detected.
  dtrsm_(&side, &u, &t, &d, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}

// By-value level-1 glue.
// y := alpha*x + y.
inline void nlpBlasAxpy(int32_t n, double alpha, const double* x, int32_t incx, double* y,
                        int32_t incy) {
  // x and y must be distinct vectors, because y is written while x is read.
  daxpy_(&n, &alpha, x, &incx, y, &incy);
}
// Returns x'y.
inline double nlpBlasDot(int32_t n, const double* x, int32_t incx, const double* y,
                         int32_t incy) {
  // With n <= 0 the sum is empty and the result is 0.
  return ddot_(&n, x, &incx, y, &incy);
}
// y := x.
inline void nlpBlasCopy(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  // Not a memmove: overlapping ranges break the no-alias rule of Fortran.
  dcopy_(&n, x, &incx, y, &incy);
}
// Returns the 2-norm of x.
inline double nlpBlasNrm2(int32_t n, const double* x, int32_t incx) {
  // The routine guards its sum of squares by scaling, so elements near 1e200 do not overflow as
  // the square root of nlpBlasDot(x, x) would.
  return dnrm2_(&n, x, &incx);
}
// x := alpha*x.
inline void nlpBlasScal(int32_t n, double alpha, double* x, int32_t incx) {
  // alpha = 0 is not a dependable way to clear x: implementations may multiply, and then NaN or
  // infinite elements give NaN.
  dscal_(&n, &alpha, x, &incx);
}
// 0-based index of the first element of largest magnitude; 0 when n <= 0.
inline int32_t nlpBlasIamax0(int32_t n, const double* x, int32_t incx) {
  // Fortran counts from 1 and answers 0 for an empty vector: a largest element in third place
  // comes back as 3 and becomes 2. The result 0 therefore also stands for "no element", and
  // callers must check n before reading x[0].
  int32_t i = idamax_(&n, x, &incx);
  return i > 0 ? i - 1 : 0;
}
