// NlpTROptions.h - the settings of one trust-region run, and the Hessian and
// preconditioner format codes of the trust-region family.
//
// A driver fills the record (the unconstrained driver's values are noted per field), then
// the method's setDefaults may overwrite any field.  The formats chosen by setDefaults
// stay in force from the Hessian set-up to its release: the refresh and the release
// dispatch on them.
#pragma once

#include <cstdint>

// Hessian format codes (hessFormat): what `hess` holds and what `hessVec` computes.
enum : int32_t {
  NLP_TR_HESS_SPARSE = 1,    // compressed-column copy of the user's sparse Hessian
  NLP_TR_HESS_HOST_VEC = 2,  // no store: the host's Hessian-vector callback
  NLP_TR_HESS_FD = 3,        // finite-difference Hessian object in product form
  NLP_TR_HESS_DENSE_QN = 5,  // dense quasi-Newton matrix with one stored pair
};

// Preconditioner format codes (precFormat).
enum : int32_t {
  NLP_TR_PREC_IDENTITY = 1,  // identity record of order n
  NLP_TR_PREC_DIAGONAL = 3,  // diagonal compressed-column matrix of order n
};

struct NlpTROptions {
  int32_t maxIter;          // outer iteration limit (host iteration limit)
  int32_t maxInner;         // inner Krylov iteration limit (max(40, 2n))
  double initRadius;        // radius of the first iteration (1.0)
  double shrinkRatio;       // shortened step, actual > this * predicted: radius halves (0.01)
  double expandRatio;       // full step, actual < this * predicted: radius may grow (0.1)
  double xNormLimit;        // ||x|| above it: unbounded (host objective limit)
  double gradTol;           // optimality error below it: converged (host optimality tol)
  double fLimit;            // |f| above it: unbounded (host objective limit)
  int32_t logFreq;          // a log row every logFreq iterations, 0 none (host ipLog)
  double minRadius;         // floor of the radius (1e-9)
  int32_t printLevel;       // diagnostic print level; 0 everywhere
  int32_t lineSearch;       // 1: cubic line search along each step (1)
  int32_t hessFormat;       // Hessian format code, set by the method
  int32_t precFormat;       // preconditioner format code, set by the method
  double precFloor;         // floor of diagonal scalings from the Hessian (1.0)
  int32_t fdCentral;        // 1: central differences in finite-difference products (0)
  int32_t fdDense;          // 1: finite-difference Hessian held dense (0)
  double fdStep;            // relative finite-difference step (1e-7)
  double derivTol;          // derivative-check tolerance; set, never read (1e-5)
  int32_t precLevel;        // 2 for HESSTYPE 1 and 3, else 0
  int32_t msSkipProgressTest;  // 0: the More-Sorensen method runs its progress test
  int32_t constrained;      // 1: serves the bound-constrained driver or the active-set solver
  int32_t msNewton;         // 1: More-Sorensen may run its Newton iteration on the shift
};

// precLevel for a HESSTYPE value: 2 for 1 and 3, 0 for every other value.
int32_t nlpTRPrecLevel(int32_t hessType);
