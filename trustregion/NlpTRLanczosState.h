// NlpTRLanczosState.h - the Lanczos/subspace-CG scheme shared by the trust-region
// subproblem method (NlpTRLanczosWork) and the code-5 subspace step (NlpTRSubspace).
//
// Approximately minimises q(s) = g's + 0.5 s'Hs subject to sqrt(s'Ms) <= radius with two
// solvers that feed each other: a shifted preconditioned CG run on (H + shift M) s = -g
// whose coefficients also fill a Lanczos store, and a subspace step (the problem restricted
// to at most six directions: the subspace step, the smallest-curvature direction, the CG
// iterate, the current and the first Lanczos vectors, the previous Lanczos vector) solved
// densely.  The subspace step's multiplier becomes the CG shift and its smallest Ritz
// vector the curvature direction.  CG runs while it makes progress; negative curvature, a
// model change revealed by a Lanczos restart, or stagnation switch to a subspace phase (at
// most maxPhases per solve) that restarts CG from the subspace step.  The final step is
// the CG iterate or the subspace step, whichever the model prefers.
//
// Operators are NlpOperation (ctx, data, x, y): H (applyH), the metric M (applyM) and the
// CG preconditioner solve P (applyP), set by the owner before each solve with the counters
// of H products.  Vectors (n doubles each) live in one pool block.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpContext;
struct NlpKrylovWork;
struct NlpLanczos;
struct NlpSubspace;

struct NlpTRLanczosState {
  int32_t n;                 // order (owners may lower it between solves)
  NlpKrylovWork* krylov;     // the CG state
  NlpLanczos* lanczos;       // the Lanczos store
  NlpSubspace* subspace;     // subspace object of capacity 7 on H and M, images kept
  double* s;                 // the CG iterate
  double* Hs;                // H s (unshifted)
  double* sub;               // the subspace step
  double* Hsub;              // H sub
  double* ritz;              // the smallest-curvature direction (smallest Ritz vector)
  double* Hritz;             // H ritz
  double* prevSub;           // copy of sub taken at each subspace step
  double* HprevSub;          // its image
  double* Hq;                // H times the current normalised Lanczos vector
  double* Hdir;              // H times the CG direction, unshifted
  double* prevQ;             // copy of the Lanczos vector taken at each subspace step
  double* HprevQ;            // its image
  double* warmStep;          // the final step of the previous solve
  double* workN;             // work vector of the products
  double* vecBlock;          // the pool block of the vectors (and the owner's extra ones)
  int32_t maxCG;             // CG iteration limit
  int32_t interior;          // 1 when the chosen step's M-length differs from the radius
  double qCG;                // model value of s
  double qSub;               // model value of sub
  double curvature;          // smallest-curvature estimate
  double lambda;             // multiplier of the last accepted subspace step
  double shift;              // shift of the CG operator H + shift M
  double history[5];         // model decreases of the last five CG iterations
  int32_t basisCount;        // 6: directions of the subspace step's first pass
  double Z[49];              // eigenvectors of the Gram matrix V'MV, kept columns first
  double Ztmp[49];           // work of the projections
  double gramEig[7];         // eigenvalues of V'MV
  double gramWork[63];       // eigen-solver work of the Gram matrix
  double* vecList[7];        // the directions of the subspace step
  double* imgList[7];        // and their images
  int32_t redo;              // a subspace step asks for a second one
  int32_t maxPhases;         // 9: subspace phases per solve
  double radius;             // radius of the current solve
  NlpOperation applyH;       // H of the current solve
  void* dataH;
  NlpOperation applyM;       // the metric M
  void* dataM;
  NlpOperation applyP;       // the CG preconditioner solve
  void* dataP;
  int32_t* productCount;     // counter of H products of the current solve (required)
  int32_t* extraCount;       // counter of products on the store's first vector, or null
  double* step;              // the chosen step: s or sub
  double sBs;                // step'H step of the chosen step
  double sMs;                // step'M step
  double gs;                 // g'step
};

// Fills *T for order n: basisCount 6, maxPhases 9, maxCG 100, step = sub, curvature and
// lambda 0; allocates one zero-filled block of (14 + extra) n doubles (the owner's extra
// vectors start at vecBlock + 14 n), the Krylov workspace, the Lanczos store (nev, m) and
// the subspace object (capacity 7, B = applyB, M = applyM, images kept, no copy-in).
// Returns 0, or -100 when an allocation failed (*err incremented; the owner frees).
int32_t nlpTRLanczosStateCreate(NlpContext* ctx, NlpTRLanczosState* T, int32_t n, int32_t nev,
                                int32_t m, int32_t extra, NlpOperation applyB, void* dataB,
                                NlpOperation applyM, void* dataM, int32_t* err);

// The operators and counters of the next solve: H, the metric M (also the subspace
// object's B and M) and the CG preconditioner solve P; productCount (required) counts H
// products, extraCount (or null) those on the store's first vector after restarts.
void nlpTRLanczosStateBind(NlpTRLanczosState* T, NlpOperation applyH, void* dataH,
                           NlpOperation applyM, void* dataM, NlpOperation applyP, void* dataP,
                           int32_t* productCount, int32_t* extraCount);

// Frees the subspace object, the Krylov workspace and the Lanczos store (their free
// operations, then their records) and the vector block; nulls tolerated.
void nlpTRLanczosStateFree(NlpContext* ctx, NlpTRLanczosState* T);

// The bookkeeping before a subspace step: sub (and Hsub) scaled back to the radius when
// sqrt(sub'M sub) > 1.000001 radius; the direction lists loaded; with withProducts 1 the
// images of the first basisCount directions recomputed with H (zero for a zero direction),
// qSub = g'sub + 0.5 sub'Hsub and curvature = the Rayleigh quotient of ritz (ritz'M ritz
// when that is not positive), stored in the subspace object's model and lambdaMin; then
// the first basisCount directions and images copied into the subspace object.
// Returns 0, 20 when an image exceeds 2^256 in magnitude or is not a number, or an
// operator's nonzero code.
int32_t nlpTRLanczosStateProject(NlpContext* ctx, NlpTRLanczosState* T, const double* g,
                                 int32_t withProducts);

// The two-pass subspace step (six directions, then sub, ritz and the Lanczos vector).
// Returns 0 or an operator's nonzero code from the first pass or its repair (a metric
// failure in the second pass only ends the step).
int32_t nlpTRLanczosStateSubspaceStep(NlpContext* ctx, NlpTRLanczosState* T, const double* g);

// One solve with gradient g [n], the radius in T->radius and the operators and counters
// set.  tol: residual tolerance (the solve returns at once, *solved 0 and nothing
// written, when ||g|| <= tol); factor: stagnation factor (CG continues while
// factor*(-g's)*|qSub| <= the largest recent model decrease); loopFloor: the CG loop runs
// only when the starting residual norm is at least this.  On success *solved is 1, step
// points at s or sub and sBs, sMs, gs, qSub describe it; warmStep holds a copy.
// Returns 0, 20 (shift or multiplier beyond 2^256, an image beyond 2^256, r'z > 2^256,
// values that are not numbers), -900 (r'z vanished with the residual still >= tol),
// -1000 (indefinite preconditioner; the residual is copied into the vector step points
// at), or an operator's nonzero code.
int32_t nlpTRLanczosStateSolve(NlpContext* ctx, NlpTRLanczosState* T, const double* g, double tol,
                               double factor, double loopFloor, int32_t* solved);
