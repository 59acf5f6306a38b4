// NlpTRMSWork.h - the More-Sorensen trust-region subproblem method: an NlpTRMethod whose
// solve approximately minimises q(s) = g's + 0.5 s'Hs subject to sqrt(s'Ms) <= radius.
//
// Every solve first runs the Lanczos/subspace-CG method (NlpTRLanczosWork) as a warm
// start.  When the Hessian is the sparse copy (precLevel 2, msNewton 1) and the warm start
// makes too little progress, the safeguarded Newton iteration on the shift sigma of
// H + sigma M runs, factoring H + sigma M with the sparse LDL^T engine through the shifted
// operator SM, with the hard case handled by a null-vector estimate.  The solve ends by
// choosing among four candidates (the Newton step, the subspace step, the CG step and the
// step saved at the first Newton pass; a fifth, the completed hard-case step s + tau z,
// when the Newton iteration ended in the hard case before its test passed), each scaled to the radius or to its minimiser
// along its direction, the one with the smallest model value.
//
// SM is built in one of two forms:
//   shifted (precLevel 2 and constrained 0): H is the Hessian copy (NlpSpMat of format 1),
//     M an n x n diagonal NlpSpMat made here, an NlpLDLSystem of order n with room for
//     n + 2 nnz receives sigma M + H;
//   plain (every other case): H = the iterate's hessVec, M = its precApply, no factor.
// D is the diagonal of M.
//
// Operations (slot order of NlpTRMethod): nlpTRMSDefaults, nlpTRMSCreate, nlpReturnZero
// (no radius rule of its own), nlpTRMSSolve, nlpTRMSFree.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpContext;
struct NlpTROptions;
struct NlpTRIterate;
struct NlpTRLanczosWork;
struct NlpSpMat;

struct NlpTRMSWork {
  int32_t n;             // order (lowered by the owners that solve on free variables)
  double* step;          // [n] the method's step; after a solve the iterate's step points here
  double sigma;          // current shift; 10 at create, then the warm start's multiplier
  double sigmaL, sigmaU;  // safeguarding interval of the shift
  double sigmaNewton, sigmaPrev;  // last Newton value of the shift and the shift it replaced
  NlpOperator* SM;       // the shifted operator H + sigma M
  int32_t shiftedForm;   // 1: SM is the shifted form with its LDL^T system
  double relErr;         // (sqrt(s'Ms) - radius) / radius of the last step with decrease
  double sMs, sHs, gs;   // of the chosen step
  double normEst;        // estimate of the 1-norm of D^-1/2 H D^-1/2
  double eigMin;         // estimate of the smallest eigenvalue of D^-1/2 H D^-1/2
  double* zVec;          // [n] null-vector estimate
  double* eigVec;        // [n] best eigenvector estimate
  double* negG;          // [n] -g
  double* saved;         // [n] the candidate saved at the first Newton pass
  double* tmp1;          // [n] work vectors
  double* tmp2;
  double* tmp3;
  double* block;         // [14n + 30] pool block of the vectors above (and estimator work)
  int32_t state;         // -1 start, 1 not positive definite / no decrease, 2 interior
                         // (hard-case test), 3 outside the radius
  double tol;            // min(0.001, ||g||) * 1e-4 for the current solve
  double qBest;          // smallest model value of the steps chosen so far (0 at defaults)
  double* powWork1;      // [9216] work of the power iteration (its fixed part)
  double* powWork2;      // [96n] work of the power iteration
  NlpTRLanczosWork* lanczosWork;  // the inner Lanczos/subspace-CG method
  double fOld;           // objective at the previous progress test; 1e20 at create
  double maxChange;      // largest objective change seen by the progress test
  int32_t stallCount;    // progress-test stalls
  double qSaved, savedNorm;  // model value and M-length of saved
  NlpSpMat* shiftM;      // M of the shifted form (null in the plain form)
  int32_t haveHard;      // 1: the block's last slice holds a completed hard-case step s + tau z
};

// Defaults: tol 0.001, qBest 0; options lineSearch 1, printLevel 0, maxInner 100,
// hessFormat 1 when HESSTYPE is 1 or 3 else 2 (3, finite-difference products, and
// precLevel 0 for HESSTYPE 10 and 12 outside the active-set solver), precFormat 3,
// msSkipProgressTest 0.  Returns 0.
int32_t nlpTRMSDefaults(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);

// Builds the method after the Hessian set-up (the iterate's hess, hessVec, prec, precApply
// set): the vector block, the power-iteration work, SM in its form, the inner Lanczos
// method (maxInner 500 in the options from now on, maxCG min(n + 6, 80)), whose Krylov
// workspace, store and subspace object become the iterate's.  Returns 0, or -100 (*err
// raised) when an allocation fails, 20 when the shifted form's LDL^T system cannot be
// made; the owner then calls nlpTRMSFree.
int32_t nlpTRMSCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work,
                      int32_t* err);

// The step of one outer iteration (see the file comment).  Returns 0, -100, the warm
// start's nonzero code, or the code of the last factorisation when the Newton iteration
// ran (20 when it failed).  On return the iterate's step points at the work's step and its
// sBs, sMs, gs describe it, alpha = 1.
int32_t nlpTRMSSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);

// Releases what create built (tolerates a partial create); the work record itself belongs
// to the owner.  Returns 0.
int32_t nlpTRMSFree(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);

// y := D^-1/2 H D^-1/2 x with D the diagonal of the iterate's preconditioner matrix (the
// iterate's spare work slice as scratch); data is the NlpTRIterate.  Returns hessVec's code.
int32_t nlpTRMSScaledHessVec(NlpContext* ctx, void* data, const double* x, double* y);

// The shifted form of SM over the iterate's Hessian copy: M an n x n identity NlpSpMat,
// the LDL^T system of order n with room for n + 2 nnz.  Returns 0, -100 (*err raised) or
// 20; nlpTRShiftedFree releases a partial form (LDL^T system, M, operator work).
int32_t nlpTRShiftedCreate(NlpContext* ctx, NlpTRIterate* it, NlpOperator* SM, NlpSpMat** M,
                           int32_t* err);
void nlpTRShiftedFree(NlpContext* ctx, NlpOperator* SM, NlpSpMat** M);
