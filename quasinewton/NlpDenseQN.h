// NlpDenseQN.h - an explicit dense quasi-Newton approximation B of a Hessian with one
// stored pair (s, y): damped self-scaling BFGS (update type 2) or symmetric rank-one (4),
// rebuilds to scaled identities, the product operation of Hessian format 5, and the
// active-set solver's combined update that also writes the evaluation record's sparse
// Hessian store.  B is n x n column-major; the updates keep its lower triangle, the rebuilds
// write the whole matrix.  All arrays come from the context's pool.
#pragma once

#include <cstdint>

#include "linalg/NlpDenseMat.h"

struct NlpContext;
struct NlpEval;

struct NlpDenseQN {
  int32_t n;             // order
  int32_t capacity;      // pair slots m (every caller uses 1)
  double* xPrev;         // [n] point of the last stored pair (or of the start)
  double* gPrev;         // [n] gradient at xPrev
  double* Y;             // [n*m] gradient changes, one column per slot
  double* S;             // [n*m] steps
  NlpDenseMat* B;        // n x n approximation
  int32_t initialType;   // update type given at creation (2 or 4)
  double* work;          // [n*m] scratch: x - xPrev, then B s or y - B s
  double* sTy;           // [m] s'y of each slot
  double gamma;          // 1 / max(1e-6, |g|inf) at the start point
  int32_t updateType;    // 2 damped BFGS, 4 SR1; reset from initialType by start
  int32_t pairCount;     // stored pairs, at most capacity
  int32_t newest;        // slot of the newest pair; -1 after start
  double shift;          // 0.001 after start
  double damping;        // c of the Powell damping, 0.08 at creation
  int32_t largeTrace;    // 1 when the last update left trace(B)/n above 1e14
  int32_t restartCount;  // 1 after start; kept by the callers as the rebuild mode
  double prevSS;         // s's of the last BFGS update (0 after a reset)
  double prevSY;         // s'y (after damping) of the last BFGS update
  int32_t shiftFlag;     // 1: add shift to B's diagonal before an active-set update
  double trustWeight;    // active-set update: max(0.001, 1/(1 + |y - B s|inf)), old B
  double gradScale;      // |g|inf of the current point, set by the callers
};

// Return code of a rejected pair or update.
enum : int32_t { NLP_DQN_REJECTED = -800 };

// Allocates the arrays and B for order n and capacity slots (the record is the caller's,
// zero-filled).  n = 0 or capacity = 0: nothing allocated, 0.  Sizes are computed in 64
// bits.  0, or -100 (*err raised; free what was made with nlpDenseQNFree).
int32_t nlpDenseQNCreate(NlpContext* ctx, int32_t n, int32_t capacity, int32_t updateType,
                         NlpDenseQN* dqn, int32_t* err);
// Releases every array and B; absent parts are skipped.
void nlpDenseQNFree(NlpContext* ctx, NlpDenseQN* dqn);
// Starts at (x, g): history cleared, S = Y = 0, gamma from |g|inf; B untouched.  0.
int32_t nlpDenseQNStart(NlpContext* ctx, NlpDenseQN* dqn, const double* x, const double* g);
// B := (1/gamma) I for update types 2 and 4.  0.
int32_t nlpDenseQNInitDiagonal(NlpContext* ctx, NlpDenseQN* dqn);
// Stores s = x - xPrev, y = g - gPrev in the next slot (pairCount and newest advance even
// when rejected).  0, or -800 for a zero step or s'y = 0 (xPrev, gPrev unchanged then).
int32_t nlpDenseQNStorePair(NlpContext* ctx, NlpDenseQN* dqn, const double* x, const double* g);
// The update of updateType with (y, s, sTy); its code (0 for other types).
int32_t nlpDenseQNUpdate(NlpContext* ctx, NlpDenseQN* dqn, double* y, const double* s,
                         double sTy);
// Damped self-scaling BFGS on B; y is replaced by the damped vector.  0 or -800.
int32_t nlpDenseQNUpdateDirect(NlpContext* ctx, NlpDenseQN* dqn, double* y, const double* s,
                               double sTy);
// SR1 on B; y is replaced by y - B s.  0.
int32_t nlpDenseQNUpdateSR1(NlpContext* ctx, NlpDenseQN* dqn, double* y, const double* s);
// mode 1 restart at max(1, gradScale) I; mode <= 0 update from slot 0 (a failed update
// restarts); mode >= 2 scaled restart at y'y/s'y I.  0.
int32_t nlpDenseQNRebuild(NlpContext* ctx, int32_t mode, NlpDenseQN* dqn);
// The active-set update (modes as the rebuild) writing ev->hess, objective scale
// ev->objScale.  0.
int32_t nlpDenseQNUpdateHessian(NlpContext* ctx, int32_t mode, NlpDenseQN* dqn, NlpEval* ev);
// y := B x (lower triangle read); operation shape with the NlpDenseQN as data.  0.
int32_t nlpDenseQNMatVec(NlpContext* ctx, void* dqn, const double* x, double* y);
