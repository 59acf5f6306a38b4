// NlpLanczos.h - the Lanczos store: the projected matrix T built from conjugate-gradient
// coefficients and the Lanczos vectors of a run, with the thick restart that keeps the
// Ritz vectors of the smallest Ritz values.
//
// T has order k.  While `fresh` is 1 it is tridiagonal: T_ii = diag[i], T_i,i+1 =
// offdiag[i].  After a restart (fresh 0) rows and columns 0 .. 2nev-1 are diagonal (the
// kept Ritz values), row and column 2nev carry the couplings T_i,2nev = offdiag[i] for
// i < 2nev, and from row 2nev on T continues tridiagonally with T_i,i+1 = offdiag[i].
// diag has one entry more than m: the step that fills the store computes diag[m] before
// the restart uses it.  Vectors are column-major with leading dimension n.
//
// Memory: one pool block holds offdiag, vecM, diag, matA, matB, matC, vectors and ritz;
// workN, iwork and work1 are blocks of their own.  Sizes are computed in 64 bits.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpContext;
struct NlpKrylovWork;

struct NlpLanczos {
  int32_t fresh;      // 1 while T is plain tridiagonal; the restart sets 0
  int32_t n;          // vector length; 0 means nothing is allocated
  int32_t nev;        // wanted eigenpairs kept across a restart
  int32_t m;          // maximum number of stored Lanczos vectors
  int32_t k;          // Lanczos vectors stored now; a restart leaves 2 nev + 1
  double alphaPrev;   // CG step length of the previous step
  double* diag;       // [m+1] diagonal of T
  double* offdiag;    // [m] off-diagonal of T
  double* vectors;    // [n*(m + 2 nev)] the Lanczos vectors, then room for 2 nev more
  double* matB;       // [m*m] eigenvectors of T, then the orthonormal restart factor
  double* ritz;       // [m*2nev] Ritz coefficient block of the restart
  double* matA;       // [m*m] dense T after a restart
  double* vecM;       // [m] working copy of diag (eigenvalues)
  double* matC;       // [m*m] working copy of offdiag, then restart work
  int32_t* iwork;     // [m] sort indices
  int32_t printLevel;  // 0
  double* workN;      // [n] image of the first Lanczos vector (kept by the owners)
  double* work1;      // [2m^2 + 4m] work of the small eigen-solves
  double* block;      // the pool block
};

// Fills *L (fresh 1, n, nev, m; every pointer null) and, for n > 0, allocates the block,
// workN, iwork and work1.  Returns 0, or -100 when an allocation failed (*err incremented;
// nlpLanczosFree releases what was made).  Needs m > 2 nev (checked by its users).
int32_t nlpLanczosCreate(NlpContext* ctx, int32_t n, int32_t nev, int32_t m, NlpLanczos* L,
                         int32_t* err);

// Frees every block the store holds (whatever n the owner left) and nulls the pointers.
void nlpLanczosFree(NlpContext* ctx, NlpLanczos* L);

// Stores the CG step just taken by K (its alpha, beta and normalised Lanczos vector z):
// notFirst 0 starts a new T (k := 0).  Returns -1 when K->alpha is 0 (nothing stored),
// 1 when the store was full and has been thick-restarted (k = 2 nev + 1), 0 otherwise.
int32_t nlpLanczosAddStep(NlpContext* ctx, int32_t notFirst, const NlpKrylovWork* K,
                          NlpLanczos* L);

// Thick restart of a full store (k = m): keeps 2 nev Ritz directions (the nev smallest of
// T_m and of its leading block T_m-1, orthonormalised), with K's current Lanczos vector z
// as vector 2 nev and its couplings from K's Hz.  The caller sets k := 2 nev + 1.
void nlpLanczosRestart(NlpContext* ctx, const NlpKrylovWork* K, NlpLanczos* L);

struct NlpSubspace;

// Smallest-eigenvalue estimate of H + shift M (H = S's operator B, M = S's metric) by a
// preconditioned CG run from the residual -g whose Lanczos vectors go into the store, with
// a four-vector subspace step after every CG step (the caller's step s, the curvature
// direction u, the CG direction and the store's first vector): the Rayleigh-Ritz pair of H
// over them updates u, and the trust-region step in their span replaces s when it lowers
// the model.
//   maxIter            CG step limit; tol: the run ends when ||r|| < tol
//   precSolve/Data     the CG preconditioner solve
//   L, K, S            the store (m > 2 nev), the Krylov workspace and the subspace object
//                      (keepImages 1, capacity >= 4, its small-solve iteration limit set)
//   g [n]              gradient; radius: radius of the subspace steps
//   s, Bs [n]          in/out: the current step and H s
//   u, Bu [n]          in/out: the least-curvature direction and H u (S.lambdaMin its
//                      Rayleigh quotient on return)
//   work [n]           work of the shifted operator
//   count              out: CG steps plus recomputed images of the first vector
// Returns 0; 20 when m <= 2 nev (a line "%z2*nev must me less than m." is printed), or
// the code of a failed operator, CG step (other than -800, which ends the run) or
// subspace operation.
int32_t nlpLanczosEigenEstimate(NlpContext* ctx, int32_t maxIter, double tol,
                                NlpOperation precSolve, void* precData, NlpLanczos* L,
                                NlpKrylovWork* K, NlpSubspace* S, double shift, const double* g,
                                double radius, double* s, double* Bs, double* u, double* Bu,
                                double* work, int32_t* count);
