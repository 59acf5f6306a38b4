// NlpKrylovWork.h - one preconditioned conjugate-gradient run, advanced a step at a time.
//
// Every step also yields the normalised Lanczos vector of the run (z / sqrt(r'z)) and its
// image under the operator, so one run feeds a Lanczos store and the subspace objects.
// The caller owns the iterate x: a step updates the direction, the residual and the
// scalars, and the caller adds alpha*p to its x.  Operators are NlpOperation (ctx, data,
// x, y) writing y = A x; a nonzero code of an operator is returned unchanged by the step
// and leaves the record in mid-step (restart with first = 1).  The preconditioner
// operation writes z = M^-1 r.
//
// Vector layout: one pool block of 6n doubles carved as Hp, Hz, p, r, z, spare.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpContext;

struct NlpKrylovWork {
  int32_t first;           // 1 until the first successful step; callers set 1 to restart
  int32_t updateResidual;  // 1: a step does r -= alpha*Hp; 0: the caller updates r
  int32_t n;               // order of the vectors (may be lowered below nAlloc between runs)
  int32_t nAlloc;          // order the block was allocated for
  double rho;              // r'z of the last step; -1e20 at create
  double alpha;            // rho / p'Hp of the last step; -1e20 at create; -10 in the
                           // shifted step after non-positive curvature
  double beta;             // rho / rho_previous of the last step; 0 at create
  double curvature;        // p'Hp of the last step
  double* p;               // [n] search direction
  double* r;               // [n] residual, filled by the caller before the first step
  double* z;               // [n] M^-1 r; after a step the normalised Lanczos vector
  double* Hp;              // [n] H p (the shifted operator in the shifted step)
  double* Hz;              // [n] H z, scaled like z
  double* spare;           // [n] S z in the shifted step; otherwise the caller's
  double* block;           // the pool block holding the six vectors
};

// Fills *work (first 1, updateResidual 1, n, rho = alpha = -1e20, beta 0) and, for n > 0,
// allocates the 6n-double block from the context's pool and carves the vectors.  A failed
// allocation (or a size that does not fit in 64 bits) increments *err and leaves every
// vector null; the caller returns -100 and must not step with the record.
void nlpKrylovCreate(NlpContext* ctx, int32_t n, NlpKrylovWork* work, int32_t* err);

// Frees the block (whatever n the owner left in the record) and nulls the vectors.
void nlpKrylovFree(NlpContext* ctx, NlpKrylovWork* work);

// One PCG step on H: z = M^-1 r; rho = r'z; Hz = H z; p, Hp updated (p = z on the first
// step); curvature = p'Hp; alpha = rho / curvature; r -= alpha Hp when updateResidual;
// z, Hz scaled by 1/sqrt(rho).  Negative curvature is accepted (alpha < 0, code 0).
// Returns 0; -900 when rho == 0, -1000 when rho < 0 (rho stored in both cases); -800 when
// |curvature| <= 1e-20 (alpha unchanged, r not updated); 20 when rho or the curvature is
// not a number; or the nonzero code of an operator.
int32_t nlpKrylovPCGStep(NlpContext* ctx, NlpOperation applyH, void* dataH, NlpOperation applyMinv,
                         void* dataMinv, NlpKrylovWork* work);

// One PCG step on H + shift*S.  u [n] receives H z (unshifted, scaled like z) and w [n]
// H p (unshifted), kept beside Hp.  Non-positive curvature (p'Hp <= rho*1e-20) gives
// alpha = -10 and code 0 with r untouched.  Returns 0; -900 when |rho| <= 2^-256, -1000
// when rho < 0 (rho stored in both cases); 20 when rho > 2^256 or is not a number (rho not
// stored) or the curvature is not a number; or the nonzero code of H or of the
// preconditioner.  S's code is not examined.
int32_t nlpKrylovPCGStep3(NlpContext* ctx, NlpOperation applyH, void* dataH, NlpOperation applyS,
                          void* dataS, NlpOperation applyMinv, void* dataMinv, double shift,
                          double* u, double* w, NlpKrylovWork* work);
