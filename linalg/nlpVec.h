// nlpVec.h - strided vector kernels and small dense helpers.
//
// A vector is a double (or int32) array with an explicit count n and
// increment inc: element i lives at index i*inc.  A kernel that updates a
// vector updates its last vector argument; the others are read only.  A count
// of zero or less means no work.  Dense matrices are column-major.  None of
// these routines allocates memory, prints or reports an error; divisions
// follow IEEE arithmetic except in the forms named "Safe" and "Nonzero".
#pragma once

#include <cstdint>

// ---- element-wise kernels ------------------------------------------------------

// x_i := value.
void nlpVecFill(int32_t n, double value, double* x, int32_t incx);
// Integer x_i := value.
void nlpIVecFill(int32_t n, int32_t value, int32_t* x, int32_t incx);
// x := -x.
void nlpVecNegate(int32_t n, double* x, int32_t incx);
// Integer y_i := x_i.
void nlpIVecCopy(int32_t n, const int32_t* x, int32_t incx, int32_t* y, int32_t incy);
// max_i |x_i| read with unit stride (incx is not read); 0 for n <= 0.
double nlpVecNormInf(int32_t n, const double* x, int32_t incx);
// Offset i*incx of the first smallest (largest) element; -1 for n <= 0.  A NaN
// never replaces the running best; a NaN at element 0 gives offset 0.
int32_t nlpVecArgMin(int32_t n, const double* x, int32_t incx);
int32_t nlpVecArgMax(int32_t n, const double* x, int32_t incx);
// y_i := x_i * y_i.
void nlpVecMul(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
// y_i := y_i / x_i (no guard).
void nlpVecDiv(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
// y_i := y_i / sqrt(max(x_i, 0)).
void nlpVecDivSqrt(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
// y_i := x_i * y_i where x_i != 0, else 0.
void nlpVecMulNonzero(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
// x_i := 1 / x_i where x_i != 0, else 0.
void nlpVecReciprocalSafe(int32_t n, double* x, int32_t incx);
// y_i := y_i / x_i where x_i != 0, else 0.
void nlpVecDivSafe(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
// x_i := x_i + a; nothing at all (not even a read) when a == 0.
void nlpVecAddScalar(int32_t n, double a, double* x, int32_t incx);
// x_i := 1 / x_i (no guard).
void nlpVecReciprocal(int32_t n, double* x, int32_t incx);
// x_i := sqrt(x_i) (no guard).
void nlpVecSqrt(int32_t n, double* x, int32_t incx);

// ---- dense helpers -----------------------------------------------------------------

// C (m x n, ld m) := op(A) * op(B); op(A) = A (m x k, ld m) for transA 'N', A'
// (A stored k x m, ld k) otherwise; B is k x n (ld k) for transB 'N', else B'
// (B stored n x k, ld n).  C is overwritten, never read.
void nlpDenseMatMul(int32_t m, int32_t n, int32_t k, const double* A, char transA,
                    const double* B, char transB, double* C);
// y := c*y - op(A)*x, A m x n with leading dimension lda; op(A) = A for 'N' (y
// has m entries), A' otherwise (y has n entries).  c = 0 clears y first (its old
// contents are never read); c = 1 leaves it unscaled.
void nlpDenseGemvSub(int32_t m, int32_t n, const double* A, char trans, int32_t lda,
                     const double* x, double c, double* y);
// Y := T*X, T symmetric tridiagonal with diagonal d (n) and off-diagonal e
// (n-1); X and Y are n x k with leading dimension n.
void nlpTridiagMatMul(int32_t n, int32_t k, const double* d, const double* e, const double* X,
                      double* Y);
// L n x n lower triangular (non-unit), B n x n, both ld n.  side 'L': B :=
// L^-1 B; 'R': B := B L^-T; any other letter: B := L^-T B.
void nlpDenseTriSolveChol(int32_t n, char side, const double* L, double* B);
// y := alpha*A*x + beta*y, A symmetric n x n (lower triangle read, leading
// dimension lda >= n), x and y n entries.  beta = 0 clears y first (its old
// contents are never read).
void nlpDenseSymMulVec(int32_t n, double alpha, const double* A, int32_t lda, const double* x,
                       double beta, double* y);
// w := A x (A symmetric n x n, lower triangle read, ld n); returns z'w.
double nlpDenseQuadForm(int32_t n, const double* A, const double* x, const double* z, double* w);
// Inertia and smallest eigenvalue of the block diagonal D (n x n, ld n) of a
// Bunch-Kaufman factor with pivot vector piv (n): a negative piv_i equal to
// piv_(i+1) starts a 2x2 block, any other entry is a 1x1 block.  Counts go to
// npos, nneg, nzero; minEig and v (n, in block-diagonal coordinates) describe
// the smallest eigenvalue.  orderAgain is the order passed once more by the
// callers and is not read.  Returns 1 when no eigenvalue is zero, else 0.
int32_t nlpBlockDiagInertia(int32_t orderAgain, int32_t n, const double* D, const int32_t* piv,
                            int32_t* npos, int32_t* nneg, int32_t* nzero, double* v,
                            double* minEig);
// Orthonormalizes V[0..k-1] (k pointers to n doubles, unit stride) and applies
// the same combinations to the companion list W (may be null); vectors whose
// norm after orthogonalization is at most tol are dropped (the first survives
// when it is not zero) and the survivors are compacted to the front.  Returns
// the number kept; slots kept..k-1 hold leftovers.
int32_t nlpVecGramSchmidtPair(int32_t n, int32_t k, double tol, double** V, double** W);
int32_t nlpVecGramSchmidt(int32_t n, int32_t k, double tol, double** V);
// B (n x n, ld n) := diag(b), b_i = floor when floor > |a_ii|, else |a_ii|.
void nlpDenseDiagFloor(int32_t n, const double* A, double* B, double floor);
