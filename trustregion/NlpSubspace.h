// NlpSubspace.h - the subspace object of the trust-region methods and its small problem.
//
// An NlpSubspace holds up to `capacity` basis vectors V (n doubles each, with their images
// B V under an operator B when keepImages is 1), a metric operator M, the projected
// matrices V'BV, V'MV and the projected gradient V'g, and the small-problem record
//   minimise c'y + 0.5 y'Ay  subject to  y'By <= radius^2   (order r <= capacity)
// with A, B, c pointing at V'BV, V'MV, V'g.  Projected matrices are column-major with
// leading dimension r (the current basis size), full symmetric storage.
//
// Memory: the object's block holds V'BV, V'MV, V'g, the V'MV copy, eigval, eigWork, workN
// and the basis (and images); the small record has its own block (x, w, zHard, yMin, L,
// eigvec) and a dense Bunch-Kaufman factor object of order capacity.
// Every size is computed in 64 bits; a size that does not fit fails like an allocation.
#pragma once

#include <cstdint>

#include "linalg/NlpDenseLDL.h"
#include "linalg/NlpOperator.h"

struct NlpContext;

struct NlpSubspaceProblem {
  int32_t r;            // order; capacity at create
  double* block;        // own pool block: zHard, x, w, yMin [k each], L, eigvec [k*k each]
  double* A;            // -> the object's VtBV
  double* B;            // -> the object's VtMV
  double* c;            // -> the object's Vtg
  double radius;        // trust-region radius of the small solve
  double* eigvec;       // [k*k] copy of A; eigenvectors after the generalised eigen-solve
  double* L;            // [k*k] copy of B; its lower Cholesky factor after the eigen-solve
  NlpDenseLDL* ldl;     // Bunch-Kaufman factor object of order k, for A + par*B
  double lambdaMin;     // smallest generalised eigenvalue of (A, B)
  double lambdaMax;     // largest generalised eigenvalue of (A, B)
  double* yMin;         // [k] eigenvector of lambdaMin
  double* x;            // [k] solution of the small trust-region problem
  double* zHard;        // [k] hard-case direction
  double* w;            // [k] work (A x, B x, residuals)
  double xAx, xBx, cx, q;  // x'Ax, x'Bx, c'x, q = c'x + 0.5 x'Ax
  double par;           // shift of A + par*B; 0 at create, kept between solves
  double parLow, parUp;  // safeguarding interval of par
  double parPrev, parNew;  // previous shift and the Newton candidate
  double tol;           // relative tolerance sigma of the small solve
  double qRef;          // a step whose q is below it may stop early; -DBL_MAX at create
  double relErr;        // (sqrt(x'Bx) - radius) / radius of the last factorised shift
  int32_t status;       // 0 none, 1 not positive definite, 2 interior, 3 outside
  int32_t maxIter;      // iteration limit of the small solve (set by the owner; 0 at create)
  int32_t nPos, nNeg, nZero;  // inertia of the last factorisation
  int32_t exitReason;   // 0 limit, 1 interior or below qRef, 2 boundary, 3 hard case,
                        // 4 Newton shift stalled
  int32_t nFactor;      // factorisations of the current solve
};

struct NlpSubspace {
  int32_t n;                 // vector length (may be lowered between solves)
  int32_t capacity;          // maximum number of basis vectors k
  NlpSubspaceProblem small;  // the small-problem record
  NlpSubspaceProblem* problem;  // -> small
  int32_t keepImages;        // 1: images B v_i are stored beside the basis
  int32_t copyIn;            // 1: nlpSubspaceMinimize copies the caller's vectors first
  NlpOperation applyB;       // the operator B
  void* dataB;
  NlpOperation applyM;       // the metric M
  void* dataM;
  double** basis;            // [k] -> basis vectors inside block
  double** images;           // [k] -> images (keepImages 1), else null
  double* eigval;            // [k] eigenvalues of the last small eigen-solve
  double* eigWork;           // [k*k + 2k] work of the small eigen-solves
  double lambdaMin;          // smallest Ritz value of the last minimisation; 1e20 at create
  double shift;              // multiplier of the last accepted subspace step; 1e20 at create
  double model;              // model value of the current step as the owner recorded it
  double* workN;             // [2n] two work vectors (M v and B v products)
  double* block;             // the pool block
  int32_t maxIter;           // 20: iteration limit of the Lanczos eigenvalue estimate
  double tol;                // 1e-4: tolerance of that estimate
  int32_t r;                 // current basis size after orthogonalisation or compaction
  double* VtBV;              // [k*k] projected B
  double* VtMV;              // [k*k] projected M
  double* Vtg;               // [k] projected gradient
  double* VtMVcopy;          // [k*k] copy of VtMV destroyed by the eigen-solve
};

// Fills *S (zero-filled by the owner) for vectors of length n and capacity k: the
// operators, keepImages, copyIn, lambdaMin = shift = 1e20, maxIter 20, tol 1e-4, r 0, the
// blocks and pointer arrays, and the small record (r = k, A/B/c, par 0, qRef -DBL_MAX, the
// factor object of order k).  Returns 0, or -100 as soon as an
// allocation fails (*err incremented; nlpSubspaceFree releases what was made).
int32_t nlpSubspaceCreate(NlpContext* ctx, NlpSubspace* S, int32_t n, int32_t k, NlpOperation applyB,
                          void* dataB, NlpOperation applyM, void* dataM, int32_t keepImages,
                          int32_t copyIn, int32_t* err);

// Frees everything nlpSubspaceCreate made (nulls tolerated, pointers nulled); the record
// itself belongs to the owner.
void nlpSubspaceFree(NlpContext* ctx, NlpSubspace* S);

// Smallest Rayleigh-Ritz pair of B over the span of k vectors in the metric M.
//   k          number of vectors (at most capacity)
//   g          [n] gradient, projected into Vtg
//   vecs, imgs k vectors and their images, read only when copyIn is 1 (imgs only with
//              keepImages 1); with copyIn 0 the basis (and images) are used in place
//   out        [n] out: the Ritz vector; lambdaOut: its Ritz value
//   outImage   [n] out (keepImages 1): B out, combined from the images (B not applied)
// The basis is orthonormalised (modified Gram-Schmidt, tolerance just below 1e-5) and
// trimmed from the back until the Gram matrix V'MV is well conditioned (relative
// eigenvalues above 1e-7).  Returns 0 (with r = 0 when no vector survives: out and
// lambdaOut untouched), 20 when k > capacity (nothing touched), or an operator's nonzero
// code (projected matrices then partly filled).
int32_t nlpSubspaceMinimize(NlpContext* ctx, NlpSubspace* S, int32_t k, const double* g,
                            double* const* vecs, double* out, double* lambdaOut,
                            double* const* imgs, double* outImage);

// Smallest generalised eigenpair of the small record's (A, B) (order P->r, already
// projected): L := Cholesky factor of B, eigvec := eigenvectors, yMin, lambdaMin,
// lambdaMax.  eigval [r] and eigWork [r*r + 2r] are the caller's work.
void nlpSubspaceSmallestPair(NlpContext* ctx, NlpSubspaceProblem* P, double* eigval,
                             int32_t maxSweeps, double tol, double* eigWork);

// The trust-region solve on the small record (More-Sorensen on the shift of A + par*B
// with Bunch-Kaufman inertia, the Newton step on the secular equation and the hard case).
// Needs P as nlpSubspaceMinimize or nlpSubspaceSmallestPair leave it (r, A, B, c, L,
// lambdaMin, lambdaMax, yMin) and radius, tol, maxIter, qRef set by the caller.  On return
// x is the solution, xAx, xBx, cx and q its values, and par, status, exitReason, nFactor
// describe the last iteration.  Returns 0, or 20 when the data are not finite (x := 0).
int32_t nlpSubspaceStepPair(NlpContext* ctx, NlpSubspaceProblem* P);

// The small solve with P.radius = radius, P.tol = tol and the iteration limit the record
// holds; the result is accepted only when it lowers the caller's model value
// qOld = 0.5*(*sBs) + *gs strictly: then *lambda = par, *sBs = x'Ax, *ss = x'Bx, *gs = c'x,
// S.model = qNew, S.shift = par, s = V x and (keepImages 1) Bs = (B V) x; otherwise only
// S.model = qOld.  Nothing at all when S.r is 0.  Returns 0, or 20 as the small solve does
// (nothing accepted then).
int32_t nlpSubspaceStep(NlpContext* ctx, NlpSubspace* S, double radius, double tol, double* s,
                        double* Bs, double* lambda, double* sBs, double* gs, double* ss);
