// nlpSmallEigen.cpp - symmetric and generalised symmetric-definite eigen-solvers of small
// dense matrices: Householder tridiagonalisation, then the tridiagonal QR iteration on the
// Householder Q; the generalised problem is reduced by the Cholesky factor of B.
#include <cmath>

#include "core/nlpNumeric.h"
#include "linalg/nlpVec.h"
#include "trustregion/nlpSmallEigen.h"

void nlpSmallSymEigen(NlpContext* ctx, int32_t n, double* A, double* eig, double* work,
                      double tol, int32_t maxSweeps) {
  if (n <= 0) return;
  const int64_t nn = static_cast<int64_t>(n) * n;
  double* T = work;       // [n*n] copy of A, reduced to tridiagonal form
  double* e = work + nn;  // [n] off-diagonal (the 2n tail is the reduction's scratch first)
  for (int64_t i = 0; i < nn; ++i) T[i] = A[i];
  nlpHouseholderTridiag(ctx, n, A, T, work + nn);
  double emax = 0.0;
  for (int32_t i = 0; i < n; ++i) eig[i] = T[i + static_cast<int64_t>(i) * n];
  for (int32_t i = 0; i + 1 < n; ++i) {
    e[i] = T[(i + 1) + static_cast<int64_t>(i) * n];
    emax = std::fmax(emax, std::fabs(e[i]));
  }
  // An already diagonal T: the eigenvectors are taken as the unit vectors.
  const int32_t initQ = emax < 1e-20 ? 1 : 0;
  nlpTridiagQR(ctx, n, eig, e, A, initQ, tol, maxSweeps);
}

void nlpSmallGenEigen(NlpContext* ctx, int32_t n, double* A, double* B, double* eig,
                      double* work, double tol, int32_t maxSweeps) {
  if (n <= 0) return;
  nlpDenseCholesky(n, B, n);           // B := L
  nlpDenseTriSolveChol(n, 'L', B, A);  // A := L^-1 A
  nlpDenseTriSolveChol(n, 'R', B, A);  // A := A L^-T
  nlpSmallSymEigen(ctx, n, A, eig, work, tol, maxSweeps);
  nlpDenseTriSolveChol(n, 'T', B, A);  // y := L^-T z
}
