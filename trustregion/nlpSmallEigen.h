// nlpSmallEigen.h - small dense symmetric eigen kernels of the trust-region toolkit.
//
// The matrices are small (Lanczos tridiagonals, projected subspace matrices of order up to
// a few tens, four-vector Rayleigh-Ritz problems).  Layout: dense, column-major, leading
// dimension equal to the order.  A symmetric tridiagonal matrix of order n is its diagonal
// d (n) and off-diagonal e (n - 1, e_i couples rows i and i+1).  Eigenvector matrices Q are
// n x n, column j belonging to the j-th diagonal entry when the iteration ends.
// Eigenvalues come back in the order the QR iteration leaves them, NOT sorted.
//
// An off-diagonal entry is negligible when |e_i| < max(2^-256, tol*(|d_i| + |d_i+1|)).
// None of these kernels reports a numerical failure: an iteration that reaches its pass
// limit returns the values it has; zero Householder columns give identity reflectors;
// tiny Cholesky pivots are replaced (nlpDenseCholesky).  Nothing allocates.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpContext;

// One implicit symmetric QR step with the Wilkinson shift on the unreduced block
// start..end (0-based, inclusive, start < end) of the tridiagonal (d, e).
//   n     order of Q (its rows); n <= 0: Q is not touched
//   Q     n x n; columns k, k+1 are rotated with every rotation of the step
//   e, d  updated in place
void nlpTridiagQRSweep(NlpContext* ctx, int32_t n, double* Q, int32_t start, int32_t end,
                       double* e, double* d);

// Tridiagonal QR eigen-solver: at most maxSweeps passes of deflation (negligible e_i := 0)
// and one nlpTridiagQRSweep on the bottom unreduced block.
//   d [n] in: diagonal; out: eigenvalues (unsorted)
//   e [n-1] off-diagonal, destroyed
//   Q [n*n] eigenvectors accumulated (Q := identity first when initQ is 1)
void nlpTridiagQR(NlpContext* ctx, int32_t n, double* d, double* e, double* Q, int32_t initQ,
                  double tol, int32_t maxSweeps);

// Householder tridiagonalisation of the symmetric A (lower triangle read): T = Q' A Q is
// left in A's diagonal and first sub-diagonal (mirrored into the first super-diagonal);
// other entries of A are scratch on return.  Q [n*n] out.  work [2n].  n < 3: Q := I,
// A unchanged.
void nlpHouseholderTridiag(NlpContext* ctx, int32_t n, double* Q, double* A, double* work);

// Symmetric eigen-solver: eigenvalues into eig [n] (unsorted), orthonormal eigenvectors
// into A's columns.  work [n*n + 2n].  tol and maxSweeps as nlpTridiagQR.
void nlpSmallSymEigen(NlpContext* ctx, int32_t n, double* A, double* eig, double* work,
                      double tol, int32_t maxSweeps);

// Generalised symmetric-definite eigen-solver A y = lambda B y: eigenvalues into eig [n],
// B-orthonormal eigenvectors into A's columns; B (full symmetric) is overwritten by its
// lower Cholesky factor.  A must hold the full symmetric matrix.  work [n*n + 2n].
void nlpSmallGenEigen(NlpContext* ctx, int32_t n, double* A, double* B, double* eig,
                      double* work, double tol, int32_t maxSweeps);

// Householder QR of the m x k block A (ld m, k <= m) in place: R on and above the
// diagonal, the tail of reflector j (its first entry 1 implied) below the diagonal of
// column j.  The reflector factor is not stored: rebuild it as 2 / (1 + ||tail||^2)
// (an identity reflector is then rebuilt as a sign flip, which keeps Q orthonormal).
// work [m].
void nlpHouseholderQR(NlpContext* ctx, int32_t m, int32_t k, double* A, double* work);

// Work doubles nlpPowerIteration needs for order n: 9n + 64.
int64_t nlpPowerIterationWorkSize(int32_t n);

// Smallest eigenpair of the symmetric operator apply (y = A x) by repeated four-vector
// Rayleigh-Ritz steps (at most 100 passes, four applications each).
//   x       [n] in: start when useStart is 1 and x is not zero, else a fixed start is
//           generated; out: the eigenvector estimate (unit 2-norm up to the last update)
//   work    [nlpPowerIterationWorkSize(n)]
//   lambda  out: the eigenvalue estimate
// Returns 0, the first nonzero code of apply, or 20 when the iterate stopped being finite
// (lambda is then not written).
int32_t nlpPowerIteration(NlpContext* ctx, int32_t n, NlpOperation apply, void* applyData,
                          int32_t useStart, double* x, double* work, double* lambda);
