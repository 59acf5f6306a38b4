// nlpCodes.h - the named codes every subsystem shares: algorithm codes, Hessian
// kinds (the options' HESSTYPE) and the ids of the sparse LDL^T engine's
// parameters.  Solution statuses, return codes and the shared internal codes
// (NLP_STATUS_*, NLP_RC_*, NLP_ERR_*) are in nlp_records.h, because the host
// sees them; host message-catalogue ids are in nlp_messages.h.
//
// Write these names, never the bare numbers, wherever a code is compared or set.
#pragma once

#include <cstdint>

// ---- algorithm codes (NlpOptions::algorithm) ------------------------------------------
enum : int32_t {
  NLP_ALG_LBFGS = 1,       // limited-memory BFGS, unconstrained (optional L1 term)
  NLP_ALG_TR_NEWTON = 2,   // Newton trust region, More-Sorensen subproblem
  NLP_ALG_TR_MCG = 3,      // Newton trust region, MCG subproblem
  NLP_ALG_HYBRID = 4,      // hybrid driver, or the interior-point solver alone
  NLP_ALG_IPM = 5,         // interior-point penalty-barrier ("Interior Point", default)
  NLP_ALG_ACTIVE_SET = 6,  // "Active Set"
  NLP_ALG_IPDIRECT = 7,    // Interior Point Direct
  NLP_ALG_FILTER_IP = 8,   // filter line-search interior point (announced, not built)
  NLP_ALG_CONCURRENT = 9,  // interior point against active set on threads
};

// ---- Hessian kinds (NlpOptions::HESSTYPE) ---------------------------------------------
enum : int32_t {
  NLP_HESS_EXACT = 1,       // the problem's Hessian
  NLP_HESS_PRODUCT = 2,     // Hessian-vector products from the host ("PRODUCT")
  NLP_HESS_EXACT3 = 3,      // the problem's Hessian (second form)
  NLP_HESS_DENSE_QN = 10,   // dense quasi-Newton (damped BFGS)
  NLP_HESS_LIMITED = 11,    // limited-memory quasi-Newton
  NLP_HESS_SR1 = 12,        // dense quasi-Newton, symmetric rank-one update
};

// True when the problem supplies its Hessian (kinds 1 and 3).
inline bool nlpHessIsExact(int32_t hessType) {
  return hessType == NLP_HESS_EXACT || hessType == NLP_HESS_EXACT3;
}

// ---- sparse LDL^T engine parameter ids (nlpLDLSetParam / nlpLDLGetParam) --------------
enum : int32_t {
  NLP_LDL_P_THREADS = 0,          // threads the engine may use
  NLP_LDL_P_MATRIX_TYPE = 1,      // 0..7; this system uses 2 (symmetric indefinite)
  NLP_LDL_P_ND_LABELS = 2,        // label-mode nested dissection
  NLP_LDL_P_MATCHING = 3,         // weighted-matching pre-ordering
  NLP_LDL_P_MATCHING_2BLOCK = 4,  // two-block matching pre-ordering
  NLP_LDL_P_BLOCK1_SIZE = 5,      // first block of the two-block matching
  NLP_LDL_P_OPTION6 = 6,          // stored and reported only
  NLP_LDL_P_ORDERING = 7,         // -1 auto, 0 AMD, 1 AMF, 2..4 nested dissection
  NLP_LDL_P_STRICT_MATCHING = 8,
  NLP_LDL_P_INERTIA = 9,          // compute the inertia
  NLP_LDL_P_NEG_COUNT = 10,       // output: non-positive pivots
  NLP_LDL_P_POS_COUNT = 11,       // output: positive pivots
  NLP_LDL_P_PIVOT_RATIO = 12,     // output (real)
  NLP_LDL_P_PIVOT_THRESHOLD = 13, // (real) static pivot threshold
  NLP_LDL_P_OPTION14 = 14,        // stored and reported only
  NLP_LDL_P_GMRES = 15,           // GMRES refinement
  NLP_LDL_P_REFINE_STEPS = 16,    // most refinement steps
  NLP_LDL_P_GMRES_COUNT = 17,
  NLP_LDL_P_GMRES_RESTART = 18,
  NLP_LDL_P_GMRES_MODE = 19,      // 0..2
  NLP_LDL_P_GMRES_TOL = 20,       // (real)
  NLP_LDL_P_BACKWARD_ERROR = 21,  // output (real)
  NLP_LDL_P_MATRIX_NORM = 22,     // output (real)
  NLP_LDL_P_ORDERED_FACTOR = 23,  // ordered (1) or queued (0) threaded factorization
  NLP_LDL_P_OPTION24 = 24,        // stored and reported only
  NLP_LDL_P_OPTION26 = 26,        // stored and reported only
  NLP_LDL_P_OPTION27 = 27,        // reported only
  NLP_LDL_P_OPTION28 = 28,        // reported only
  NLP_LDL_P_PRODUCT_HOOK = 29,    // the external product hook
  NLP_LDL_P_COUNT = 30,
};
