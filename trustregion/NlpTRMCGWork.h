// NlpTRMCGWork.h - the MCG trust-region subproblem method and its variant for dense
// quasi-Newton Hessians.
//
// MCG runs preconditioned conjugate gradients on the model q(s) = g's + 0.5 s'Bs and,
// whenever a CG direction p shows too little curvature (tau ||g|| ||p||^2 > p'Bp) or would
// lead uphill, raises the operator's curvature along it by a stored rank-one term: the
// modified operator is B_mod = (H + shift M) + V diag(w) V' with at most 6 columns (5
// modifications per solve).  tau is moved by the method's radius rule the way other
// methods move a radius (larger tau, shorter steps).  The previous step is kept as a warm
// start, and the preconditioner is one of: the iterate's precApply (mode 3, always in
// constrained mode, where the owner's preconditioner solve precInv is used), the diagonal
// diag(max(2, |h_ii|)) (mode 0), an LDL^T factor of H (+ a shift making it positive
// definite, mode 2), or the scaled identity.
//
// The variant for dense quasi-Newton Hessians (nlpTRMCGQN*) has no warm start; it enriches
// every CG iteration with a four-vector subspace (the previous subspace step, the Ritz
// vector of smallest curvature, the first Lanczos vector and the CG direction), solves a
// small trust-region problem there, and may return that subspace step.  It convexifies its
// operator with the negative curvature of the previous solve's Ritz vector.
//
// Operations (slot order of NlpTRMethod): nlpTRMCGDefaults, nlpTRMCGCreate,
// nlpTRMCGUpdateRadius, nlpTRMCGSolve, nlpTRMCGFree; and nlpTRMCGQNDefaults,
// nlpTRMCGQNCreate, nlpTRMCGQNUpdateRadius, nlpTRMCGQNSolve, nlpTRMCGQNFree.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpSubspace.h"

struct NlpContext;
struct NlpTROptions;
struct NlpTRIterate;
struct NlpLDLSystem;

// The modified operator B_mod = inner + V diag(w) V' (V n x k, column-major).
struct NlpTRMCGModOp {
  int32_t n;                 // order (lowered with the work record by reducing owners)
  int32_t k;                 // columns of V in use; 0 at the start of every solve
  int32_t capacity;          // 6
  int32_t modified;          // 1 once a solve modified the operator
  void* innerData;           // the shifted operator H + shift M
  NlpOperation innerApply;   // nlpOperatorApplyShifted
  NlpScaledIdentityPrec precData;  // scaled identity (factor 1), a fallback preconditioner
  NlpOperation precApply;    // nlpPrecondScaledIdentity
  double* V;                 // [n*6] modification directions
  double* w;                 // [6] weights (the total added along each direction)
  double* work;              // [n] work of the apply
  double* block;             // pool block of work, w, V
};

struct NlpTRMCGWork {
  int32_t n;                 // order
  double* s;                 // [n] the CG step being built
  double* Bs;                // [n] B_mod s
  double* stepOut;           // [n] the final step handed to the iterate
  double* workN;             // [n] work of the quadratic forms
  NlpKrylovWork krylov;      // PCG state
  NlpTRMCGModOp* modOp;      // the modified operator
  NlpOperation modApply;     // nlpTRMCGModifiedApply
  NlpOperator shifted;       // H + shift M, inner operator of modOp
  double resTol;             // relative residual tolerance, 1e-8
  double tau;                // curvature factor, in [1e-12, 1e12]
  double eta;                // acceptance ratio of the radius rule (expandRatio)
  double fPrev;              // objective at the last radius update
  NlpSubspace subspace;      // basis of 4 on the iterate's H and M, images kept
  NlpLanczos lanczos;        // Lanczos store, nev 3, m 10
  NlpLDLSystem* ldl;         // LDL^T of H + shift diagM, created on first need
  NlpSpMat diagM;            // n x n diagonal: identity at create, later max(2, |h_ii|)
  NlpSpMat* hessCSC;         // the Hessian copy (format 1), taken on first need
  int32_t precMode;          // 0 diagonal, 2 LDL^T, 3 the iterate's precApply, else scaled id
  int32_t ldlRequested;      // set by the end-of-solve policy
  int32_t blowUp;            // a modification produced a residual or weight above 1e12
  int32_t troubleCount;      // solves since the preconditioner policy last reset it
  NlpOperation precInvApply;  // constrained mode: the owner's preconditioner solve
  void* precInv;
  double* warmGrad;          // [n] model gradient at the warm start
  double* warmStep;          // [n] the previous solve's step
  double* warmBlock;         // pool block of warmGrad, warmStep
  double* block;             // pool block of the 9n vectors
  int32_t lastN;             // order of the previous solve (a changed order drops the warm start)
  int32_t iterations;        // CG iterations started in the last solve
  // Variant for dense quasi-Newton Hessians.
  double* ritzVec;           // [n] u, the Ritz vector of smallest curvature (kept)
  double* ritzImage;         // [n] B u
  double* lanczosImage;      // [n] B v0 of the store's first vector
  double* qnScratch;         // [n] work of the quadratic forms
  double* subStep;           // [n] the last subspace step
  double* subStepImage;      // [n] B subStep
  double* qnBlock;           // pool block of qnScratch, subStep, subStepImage
  int32_t qnVariant;         // 1: the dense quasi-Newton variant
};

// y := inner(x) + V diag(w) V'x over the first k columns; data is the NlpTRMCGModOp.
// Returns the inner code.
int32_t nlpTRMCGModifiedApply(NlpContext* ctx, void* data, const double* x, double* y);
// Frees the operator's block; the record itself is the owner's.
void nlpTRMCGOpFree(NlpContext* ctx, NlpTRMCGModOp* op);

// Defaults: resTol 1e-8, tau 1, eta = expandRatio, fPrev = the iterate's fPrev; options
// printLevel 0, maxInner min(max(40, n/2), 200), lineSearch 1, hessFormat 1 when HESSTYPE
// is 1 or 3 else 2, precFormat 1; the iterate's lsStatus 0.  Returns 0.
int32_t nlpTRMCGDefaults(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
// Builds the record for the iterate's n (after the Hessian set-up); the iterate's krylov,
// lanczos and subspace point at the record's.  precMode 0 when precLevel >= 2 else 3;
// ldlRequested 1.  Returns 0 or -100 (*err raised); the owner then calls nlpTRMCGFree.
int32_t nlpTRMCGCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work,
                       int32_t* err);
// tau by the last step's actual and predicted decrease (doubled after a failed line search
// or a poor step of a modified solve, halved after a very good one).  Returns 0.
int32_t nlpTRMCGUpdateRadius(NlpContext* ctx, NlpTRIterate* it, void* work);
// The step.  Returns 0, -100 (no memory for the LDL^T system) or a failed operator's code.
int32_t nlpTRMCGSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
// Frees every part (nulls tolerated).  Returns 0.
int32_t nlpTRMCGFree(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
// The LDL^T preconditioner build of the end-of-solve policy: 1 factor positive definite
// (possibly after a shift, kept in `shifted` for the solve), -1 still indefinite, 0 not
// built; -100 when the system cannot be allocated; 20 on a matrix failure.
int32_t nlpTRMCGBuildLDL(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                         NlpTRMCGWork* W);

// The dense quasi-Newton variant (Hessian format 5).
int32_t nlpTRMCGQNDefaults(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
int32_t nlpTRMCGQNCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work,
                         int32_t* err);
int32_t nlpTRMCGQNUpdateRadius(NlpContext* ctx, NlpTRIterate* it, void* work);
// Returns 0, 20 (a step of non-positive M-norm), -100 or a failed operation's code.
int32_t nlpTRMCGQNSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
int32_t nlpTRMCGQNFree(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);

// Shared pieces of the two solves.
// One modification of the current CG direction (K's p, Hp, rho, curvature, r from v);
// ends the loop (*counter := limit) when the columns run out.
void nlpTRMCGModify(NlpTRMCGWork* W, double gnorm, int32_t* counter, int32_t limit);
// The start of a CG run: ldlRequested 0, r := -grad, a fresh Krylov run and Lanczos store,
// no modification columns, blowUp 0.
void nlpTRMCGReset(NlpTRMCGWork* W, const double* grad);
// One CG iteration on B_mod with the preconditioner P: r into V's next column, the PCG
// step, the modification when the direction has too little curvature or leads uphill for
// the model gradient grad (*needMod), *rn := ||r||.  Returns the PCG code (0 and -800 go
// on; any other code calls for the steepest-descent recovery).
int32_t nlpTRMCGStep(NlpContext* ctx, NlpTRMCGWork* W, NlpOperation P, void* Pdata,
                     const double* grad, double gnorm, int32_t* counter, int32_t limit,
                     bool* needMod, double* rn);
// s += alpha p, Bs += alpha Hp for the workspace's last step.
void nlpTRMCGAddStep(NlpTRMCGWork* W);
// The end of a solve: stepOut := the chosen step; the iterate's step, sBs (H, unmodified),
// sMs, gs and alpha 1; then the preconditioner policy.
void nlpTRMCGFinish(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, NlpTRMCGWork* W,
                    const double* chosen, double gnorm, int32_t counter, int32_t limit);
