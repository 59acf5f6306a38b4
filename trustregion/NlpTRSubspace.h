// NlpTRSubspace.h - the subspace trust-region step of the code-5 interior-point solver.
//
// Approximately minimises q(s) = g's + 0.5 s'As subject to sqrt(s'Ms) <= radius on the
// order-N primal-dual space with the Lanczos/subspace-CG scheme of NlpTRLanczosState, on
// three matrix-free operators: the KKT operator A, the metric M and the CG preconditioner
// solve P.  The record lives inside its owner's record; the warm start (warmStep, ritz,
// lambda, the Lanczos store) carries over between solves unless normalised.
//
// Life: nlpTRSubspaceCreate once, nlpTRSubspaceNormalize whenever the operators change
// under the object, nlpTRSubspaceSolve once or more per iteration, nlpTRSubspaceFree.
// After a solve, `step` (s or sub), sBs = step'A step, sMs = step'M step, gs = g'step and
// qSub = gs + 0.5 sBs describe the chosen step; applyCount counts its A products.
#pragma once

#include <cstdint>

#include "trustregion/NlpLinearOp.h"
#include "trustregion/NlpTRLanczosState.h"

struct NlpContext;

struct NlpTRSubspace : NlpTRLanczosState {
  NlpContext* ctx;     // the solve context, first argument of every operation
  NlpLinearOp* opA;    // the KKT operator of the current solve
  NlpLinearOp* opM;    // the metric
  NlpLinearOp* opP;    // the CG preconditioner solve
  double* g;           // [N] the gradient of the current solve
  int32_t applyCount;  // A products of the current solve
  int32_t fresh;       // 1 from create until the first clear: the vectors are still zero
};

// Fills *T (zero-filled by the owner) for order n: the operators, ctx, basisCount 6,
// maxPhases 9, maxCG 100, radius 1, step = sub, qCG = qSub = curvature = lambda = 0; the
// zero-filled vectors, the Lanczos store (nev, m; the code-5 solver passes 3 and 10), the
// Krylov workspace and the subspace object (capacity 7 on A and M).  Returns 0, or -100
// (*err incremented) when an allocation failed; the owner then calls nlpTRSubspaceFree.
int32_t nlpTRSubspaceCreate(NlpContext* ctx, NlpTRSubspace* T, NlpLinearOp* opA, NlpLinearOp* opM,
                            NlpLinearOp* opP, int32_t n, int32_t nev, int32_t m, int32_t* err);

// Frees everything create made (tolerates a partial create and null).
void nlpTRSubspaceFree(NlpContext* ctx, NlpTRSubspace* T);

// lambda = shift = applyCount = 0, and each stored direction (warmStep, sub, s, ritz,
// prevQ, the store's first vector, prevSub) divided by its infinity norm when that exceeds
// 1e-20, else zeroed: the directions keep their direction and lose their stale scale.
void nlpTRSubspaceNormalize(NlpContext* ctx, NlpTRSubspace* T);

// A fresh start for a new run: every stored vector zero (both vector blocks, so no warm
// start survives) and the small problem's shift par back to 0.  The first clear after
// create writes nothing: create zero-filled the vectors and nothing may write them
// before the first run's clear.
void nlpTRSubspaceClear(NlpTRSubspace* T);

// The bookkeeping before a subspace step on this record (see nlpTRLanczosStateProject);
// withProducts 1 recomputes the images with A.  Returns 0, 20 or an operator's code.
int32_t nlpTRSubspaceProject(NlpContext* ctx, NlpTRSubspace* T, int32_t withProducts);

// The two-pass subspace step on this record.  Returns 0 or the metric's code.
int32_t nlpTRSubspaceIterate(NlpContext* ctx, NlpTRSubspace* T);

// One solve.
//   g       [N] gradient, or null: a null g, or one whose infinity norm is below 1e-20, is
//           replaced by a generated start (g_i = (1 + i/max(1, N-1)) sigma_i, ritz_i =
//           sigma_i with sigma = +1, -1, +1, ...; warmStep from the Park-Miller sequence
//           started at 1, the same on every call)
//   radius  trust-region radius; tol residual tolerance (||g|| <= tol: return 0 at once,
//           nothing written); factor stagnation factor (the code-5 solver passes 0.001);
//           maxCG CG iteration limit
// Returns 0, 20, -900, -1000 (the residual copied into the vector step points at) or an
// operator's nonzero code (see nlpTRLanczosStateSolve).
int32_t nlpTRSubspaceSolve(NlpTRSubspace* T, NlpLinearOp* opA, NlpLinearOp* opM, NlpLinearOp* opP,
                           const double* g, double radius, double tol, double factor,
                           int32_t maxCG);
