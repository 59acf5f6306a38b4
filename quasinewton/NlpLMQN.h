// NlpLMQN.h - the quasi-Newton approximation B of the Hessian of the Lagrangian of the
// solvers that run without a user Hessian (record lmqn), in two kinds (the options'
// HESSTYPE):
//   11 limited memory: B = sigma I + V V' - U U' in compact form from at most
//      lm_max_history pairs (s, y), V = Y D^-1/2, U = (sigma S + Y D^-1 L') J^-T with
//      J J' = M = sigma S'S + L D^-1 L'; applied by products, formed explicitly on request,
//      and corrected for inside KKT solves by Sherman-Morrison-Woodbury;
//   10 dense: an explicit n x n matrix with damped BFGS updates.
// Square blocks of pairCount x pairCount matrices are used packed with leading dimension
// pairCount; the n x h and N x h blocks keep leading dimension n or N.  Everything the
// record points to comes from the context's pool and belongs to it.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpOptions;
struct NlpSpMat;
struct NlpKKTSystem;

// A dense block: column-major, zero-filled at creation; empty is 1 until the first write.
struct NlpQNBlock {
  int32_t rows;
  int32_t cols;
  double* data;
  int32_t ld;
  int32_t empty;
};

struct NlpLMQN {
  NlpOptions* options;
  int32_t restartPending;        // 1: the next update only records the point
  int32_t denseStarted;          // kind 10: 0 until the first real update reset B
  int32_t n;
  int32_t useDense_LBFGS;        // 1: kind 11 also forms B explicitly
  int32_t useCorrection;         // owned by the code-5 solver
  int32_t hessType;              // 10 or 11
  int32_t initialization_sigma;  // sigma rule 1..5
  double sigma;
  double sigmaMin;               // 1e-8
  double sigmaMax;               // 1e8
  double invSBs;                 // kind 10: 1/(s'Bs) of the last update
  double invSR;                  // kind 10: 1/(s'r) of the last update
  int32_t pairCount;             // k
  int32_t lm_max_history;        // h
  int32_t skipLimit;             // 2
  int32_t lm_skipped_iter;       // successive skipped updates (kept by the callers)
  double* s;                     // [n] newest step, written by the caller
  double* y;                     // [n] newest change of the Lagrangian gradient
  double* xPrev;                 // [n]
  double* gPrev;                 // [n]
  NlpSpMat* jacPrev;             // the caller's Jacobian pattern with values at xPrev
  double* work;                  // [n + extra + h*h]
  NlpQNBlock B;                  // n x n (present for kind 10 or useDense_LBFGS)
  NlpQNBlock D, Dinvsqrt;        // h x 1
  NlpQNBlock SS, M;              // h x h
  NlpQNBlock S, Y;               // n x h
  NlpQNBlock L, LD, LDJ;         // h x h
  NlpQNBlock U, V;               // n x h
  NlpQNBlock J, C;               // h x h
  int32_t m;                     // constraints
  int32_t kktOrder;              // N = max(0, primal rows - n) + n + m
  NlpQNBlock ZV, ZU, W;          // N x h
  NlpQNBlock C1, C2, L1, L2;     // h x h
  double* rhsWork;               // [N]
  double* t1;                    // [h]
  double* t2;                    // [h]
};

// Creates the record's blocks (the record is the caller's zero-filled block).  HESSTYPE 11
// takes h = options->lmHistory (a negative value is refused), 10 takes h = 1; any other
// HESSTYPE sets *err to 1 and returns -100 with nothing allocated.  jac is the caller's
// Jacobian (one column per constraint, capacity entries); only its pattern is copied.  Sizes
// are computed in 64 bits.  0, or -100 with *err raised (free what was built with
// nlpLMQNFree).
int32_t nlpLMQNCreate(NlpContext* ctx, NlpOptions* options, int32_t n, int32_t primalRows,
                      int32_t m, int32_t jacCapacity, const NlpSpMat* jac, NlpLMQN* lmqn,
                      int32_t* err, int32_t useDense_LBFGS);
// (Re)starts the approximation with sigma rule `rule`; stored pairs become invisible.
void nlpLMQNStart(NlpContext* ctx, NlpLMQN* lmqn, int32_t rule);
// Releases everything create allocated (the record block stays the caller's); tolerates a
// partly built record.
void nlpLMQNFree(NlpContext* ctx, NlpLMQN* lmqn);
// sigma from the newest pair (s, y) by initialization_sigma, clipped to [1e-8, 1e8]; left
// unchanged (and unclipped) when s'y <= 1e-8.  Returns sigma.
double nlpLMQNInitSigma(NlpContext* ctx, NlpLMQN* lmqn);

// Kind 11 update with the caller's s and y (see the calling protocol in nlpLMQNUpdate.cpp).
// x, g: [n] new point and objective gradient; jac: the Jacobian with jacPrev's pattern.
// *skipped 1 when no pair was added; *alsoSkipped always 0.
void nlpLMQNUpdate(NlpContext* ctx, NlpLMQN* lmqn, const double* x, const double* multipliers,
                   const double* g, const NlpSpMat* jac, int32_t* skipped,
                   int32_t* alsoSkipped);
void nlpLMQNUpdateLimited(NlpContext* ctx, NlpLMQN* lmqn, const double* x,
                          const double* multipliers, const double* g, const NlpSpMat* jac,
                          int32_t* skipped, int32_t* alsoSkipped);
// Kind 10: damped BFGS update of the explicit B with the caller's s and y.
void nlpQNUpdateSigmauv(NlpContext* ctx, NlpLMQN* lmqn, const double* x,
                        const double* multipliers, const double* g, const NlpSpMat* jac);

// y := B x (n-vectors, y not aliasing x).
void nlpLMQNMultVector(NlpContext* ctx, NlpLMQN* lmqn, const double* x, double* y);
// The lower triangle (diagonal included) of B into the B block (nothing without one).
void nlpLMQNFormDense(NlpContext* ctx, NlpLMQN* lmqn);
// Lower triangle of B column by column into target->values: (r, j), r >= j, at
// j n - j(j-1)/2 + (r - j).
void nlpLMQNDenseToLowerPacked(int32_t n, const NlpQNBlock* B, NlpSpMat* target);
// B(r, j), r >= j, at j + r(r+1)/2 of target->values (upper triangle by columns).
void nlpLMQNDenseToUpperPacked(int32_t n, const NlpQNBlock* B, NlpSpMat* target);
// Prepares the low-rank correction after K has been factored: 0 or the first nonzero code
// of the KKT solve.
int32_t nlpLMQNLinSysMultiVectorSolve(NlpContext* ctx, NlpLMQN* lmqn, NlpKKTSystem* K);
// x := (K + [V;0][V;0]' - [U;0][U;0]')^-1 b for N-vectors; 0 or the KKT solve's code.
int32_t nlpLMQNLinSysSolve(NlpContext* ctx, NlpLMQN* lmqn, NlpKKTSystem* K, const double* b,
                           double* x);
